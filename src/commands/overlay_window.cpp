#include "commands/overlay_window.hpp"

#include <cmath>
#include <variant>

namespace mivra::commands {
namespace {

constexpr std::string_view kOverlayLabel = "overlay";

std::expected<host::Window, std::string> overlay(const host::ApplicationHandle& app) {
  if (auto window = app.get_window(kOverlayLabel)) return std::move(*window);
  return std::unexpected(kOverlayNotFound);
}

// Sends an operation that answers nothing; a failure becomes the platform's text.
OverlayResult send(const host::ApplicationHandle& app, const host::WindowOp& op) {
  auto window = overlay(app);
  if (!window) return std::unexpected(std::move(window.error()));
  if (auto done = host::send_window_op(*window, op); !done)
    return std::unexpected(host::platform_error_text(done.error()));
  return {};
}

// The scale factor, 1.0 when it cannot be read. A factor that is not positive and normal
// would make the division meaningless, so it falls back to 1.0 as well.
double scale_factor(const host::Window& window) {
  auto answer = host::send_window_op(window, host::WindowOp::get_scale_factor());
  const double* factor = answer ? std::get_if<double>(&*answer) : nullptr;
  if (!factor || !std::isnormal(*factor) || *factor < 0) return 1.0;
  return *factor;
}

// The outer position in logical pixels, or the platform's error text.
std::expected<OverlayPosition, std::string> logical_position(const host::Window& window) {
  double factor = scale_factor(window);
  auto answer = host::send_window_op(window, host::WindowOp::get_outer_position());
  if (!answer) return std::unexpected(host::platform_error_text(answer.error()));
  const auto* outer = std::get_if<host::PhysicalPosition>(&*answer);
  if (!outer)
    return std::unexpected(host::platform_error_text({host::PlatformError::NoAnswer, {}}));
  return OverlayPosition{static_cast<double>(outer->x) / factor,
                         static_cast<double>(outer->y) / factor};
}

}  // namespace

OverlayResult start_drag_window(const host::ApplicationHandle& app) {
  return send(app, host::WindowOp::begin_drag());
}

OverlayResult set_overlay_size(const host::ApplicationHandle& app, double width, double height) {
  // fmax, unlike a comparison, also gives the minimum for a NaN, which is no size at all.
  return send(app, host::WindowOp::set_logical_size(std::fmax(width, kMinOverlayWidth),
                                                    std::fmax(height, kMinOverlayHeight)));
}

OverlayResult move_overlay_window(const host::ApplicationHandle& app, double delta_x,
                                  double delta_y) {
  auto window = overlay(app);
  if (!window) return std::unexpected(std::move(window.error()));
  auto from = logical_position(*window);
  if (!from) return {};  // nowhere to move from: the window stays, and the page is not told
  if (auto done = host::send_window_op(
          *window, host::WindowOp::set_logical_position(from->x + delta_x, from->y + delta_y));
      !done)
    return std::unexpected(host::platform_error_text(done.error()));
  return {};
}

OverlayResult set_overlay_position(const host::ApplicationHandle& app, double x, double y) {
  return send(app, host::WindowOp::set_logical_position(x, y));
}

std::expected<OverlayPosition, std::string> get_overlay_position(
    const host::ApplicationHandle& app) {
  auto window = overlay(app);
  if (!window) return std::unexpected(std::move(window.error()));
  return logical_position(*window);
}

OverlayResult set_overlay_click_through(const host::ApplicationHandle& app, bool enabled) {
  return send(app, host::WindowOp::set_click_through(enabled));
}

OverlayResult emergency_close_overlay(const host::ApplicationHandle& app) {
  auto window = overlay(app);
  if (!window) return std::unexpected(std::move(window.error()));
  (void)host::send_window_op(*window, host::WindowOp::hide());
  return {};
}

}  // namespace mivra::commands
