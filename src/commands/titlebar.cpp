#include "commands/titlebar.hpp"

#include <optional>

namespace mivra::commands {
namespace {

// The window's native handle; none when it cannot be read.
std::optional<host::NativeHandle> native_handle(const host::Window& window) {
  auto value = host::send_window_op(window, host::WindowOp::get_native_handle());
  if (!value) return std::nullopt;
  if (auto* handle = std::get_if<host::NativeHandle>(&*value)) return *handle;
  return std::nullopt;
}

void apply_colors(const host::Window& window, host::dwm::ColorRef caption, host::dwm::ColorRef text,
                  host::dwm::Api& dwm) {
  auto handle = native_handle(window);
  if (!handle) return;
  host::dwm::set_color(dwm, *handle, host::dwm::kCaptionColor, caption);
  host::dwm::set_color(dwm, *handle, host::dwm::kTextColor, text);
}

}  // namespace

float caption_luminance(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Each step rounded to single precision on its own, so that the grey at the threshold
  // falls on the same side on every machine.
  const float red = static_cast<float>(r) * 0.299f;
  const float green = static_cast<float>(g) * 0.587f;
  const float blue = static_cast<float>(b) * 0.114f;
  const float red_green = red + green;
  const float sum = red_green + blue;
  return sum / 255.0f;
}

host::dwm::ColorRef readable_text_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return caption_luminance(r, g, b) > 0.55f ? kDarkTextColor : kLightTextColor;
}

void set_titlebar_color(const host::Window& window, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        host::dwm::Api& dwm) {
  apply_colors(window, host::dwm::color_ref(r, g, b), readable_text_color(r, g, b), dwm);
}

void apply_setup_titlebar_colors(const host::ApplicationHandle& app, host::dwm::Api& dwm) {
  if (auto main = app.get_window("main"))
    apply_colors(*main, kSetupCaptionColor, kSetupTextColor, dwm);
}

}  // namespace mivra::commands
