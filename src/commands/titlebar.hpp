#pragma once
// Title-bar colours of a window (applied only where the native window supports them).
#include <cstdint>

#include "host/app.hpp"
#include "host/dwm.hpp"

namespace mivra::commands {

// The colours that "main" gets at start.
inline constexpr host::dwm::ColorRef kSetupCaptionColor = host::dwm::color_ref(10, 14, 19);
inline constexpr host::dwm::ColorRef kSetupTextColor = host::dwm::color_ref(255, 255, 255);
// The title text chosen for light and for dark captions.
inline constexpr host::dwm::ColorRef kDarkTextColor = host::dwm::color_ref(9, 13, 20);
inline constexpr host::dwm::ColorRef kLightTextColor = host::dwm::color_ref(255, 255, 255);

// Perceived brightness of a colour from 0 to 1, in single precision.
float caption_luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// Dark text on a caption brighter than 0.55, light text otherwise.
host::dwm::ColorRef readable_text_color(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The command: colours the calling window's title bar; always answers null.
void set_titlebar_color(const host::Window& window, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        host::dwm::Api& dwm = host::dwm::system_api());

// The start colours of "main"; nothing when it is missing or not a Win32 window.
void apply_setup_titlebar_colors(const host::ApplicationHandle& app,
                                 host::dwm::Api& dwm = host::dwm::system_api());

}  // namespace mivra::commands
