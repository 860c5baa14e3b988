#pragma once
// Window attributes of the Windows Desktop Window Manager, such as title-bar colours. Only a
// Win32 window handle takes them; for any other native window nothing is applied.
#include <cstdint>

#include "host/window.hpp"

namespace mivra::host::dwm {

// 0x00BBGGRR: red in the low byte.
using ColorRef = std::uint32_t;
constexpr ColorRef color_ref(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return ColorRef{r} | ColorRef{g} << 8 | ColorRef{b} << 16;
}

enum Attribute : std::uint32_t {
  kCaptionColor = 35,  // background of the title bar
  kTextColor = 36,     // title text
};

// The system's attribute call. The result is the system's status code, which callers here
// never need; it is there for what a future caller may.
class Api {
 public:
  virtual ~Api() = default;
  virtual std::int32_t set_window_attribute(std::uintptr_t hwnd, std::uint32_t attribute,
                                            const void* value, std::uint32_t size) = 0;
};

// The Desktop Window Manager itself on Windows; elsewhere every call is refused.
Api& system_api();

// Sets a colour attribute when the handle is a Win32 window; does nothing otherwise.
// The system's answer is not looked at: a Windows version that does not know the attribute
// just keeps its own colours.
void set_color(Api& api, const NativeHandle& window, Attribute attribute, ColorRef color);

}  // namespace mivra::host::dwm
