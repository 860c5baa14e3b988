#include "host/dwm.hpp"

#ifdef _WIN32
// windows.h first: the attribute header builds on its types.
#include <windows.h>
//
#include <dwmapi.h>
#endif

namespace mivra::host::dwm {
namespace {

class SystemApi : public Api {
 public:
  std::int32_t set_window_attribute(std::uintptr_t hwnd, std::uint32_t attribute, const void* value,
                                    std::uint32_t size) override {
#ifdef _WIN32
    return DwmSetWindowAttribute(reinterpret_cast<HWND>(hwnd), attribute, value, size);
#else
    (void)hwnd;
    (void)attribute;
    (void)value;
    (void)size;
    return static_cast<std::int32_t>(0x80004001);  // not implemented
#endif
  }
};

}  // namespace

Api& system_api() {
  static SystemApi api;
  return api;
}

void set_color(Api& api, const NativeHandle& window, Attribute attribute, ColorRef color) {
  if (window.kind != NativeHandleKind::Win32) return;
  (void)api.set_window_attribute(window.value, attribute, &color, sizeof color);
}

}  // namespace mivra::host::dwm
