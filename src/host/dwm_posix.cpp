#include "host/dwm.hpp"

namespace mivra::host::dwm {
namespace {

// No window manager here takes these attributes.
class NoDwm : public Api {
 public:
  std::int32_t set_window_attribute(std::uintptr_t, std::uint32_t, const void*,
                                    std::uint32_t) override {
    return static_cast<std::int32_t>(0x80004001);  // not implemented
  }
};

}  // namespace

Api& system_api() {
  static NoDwm api;
  return api;
}

}  // namespace mivra::host::dwm
