#include <windows.h>
// windows.h first: the attribute header builds on its types.
#include <dwmapi.h>

#include "host/dwm.hpp"

namespace mivra::host::dwm {
namespace {

class SystemApi : public Api {
 public:
  std::int32_t set_window_attribute(std::uintptr_t hwnd, std::uint32_t attribute, const void* value,
                                    std::uint32_t size) override {
    return DwmSetWindowAttribute(reinterpret_cast<HWND>(hwnd), attribute, value, size);
  }
};

}  // namespace

Api& system_api() {
  static SystemApi api;
  return api;
}

}  // namespace mivra::host::dwm
