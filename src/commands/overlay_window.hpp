#pragma once
// The page's handles on the overlay window: drag it, size it, place it, read where it stands,
// let the mouse through, hide it in an emergency. Each finds the window "overlay" anew.
#include <expected>
#include <string>

#include "host/app.hpp"

namespace mivra::commands {

// The overlay's outer top-left corner in logical pixels.
struct OverlayPosition {
  double x = 0, y = 0;
  bool operator==(const OverlayPosition&) const = default;
};

inline constexpr double kMinOverlayWidth = 360.0;
inline constexpr double kMinOverlayHeight = 260.0;
inline constexpr const char* kOverlayNotFound = "Overlay window not found";

using OverlayResult = std::expected<void, std::string>;

OverlayResult start_drag_window(const host::ApplicationHandle& app);
// Raises each side to its minimum (a NaN too); no upper bound here, the platform has its own.
OverlayResult set_overlay_size(const host::ApplicationHandle& app, double width, double height);
// Moves by a logical delta from where the window stands; does nothing (and reports nothing)
// when that position cannot be read.
OverlayResult move_overlay_window(const host::ApplicationHandle& app, double delta_x,
                                  double delta_y);
OverlayResult set_overlay_position(const host::ApplicationHandle& app, double x, double y);
std::expected<OverlayPosition, std::string> get_overlay_position(
    const host::ApplicationHandle& app);
OverlayResult set_overlay_click_through(const host::ApplicationHandle& app, bool enabled);
// Hides the overlay, ignoring a failure of the hide.
OverlayResult emergency_close_overlay(const host::ApplicationHandle& app);

}  // namespace mivra::commands
