#include "commands/window_steps.hpp"
#include "shell/handlers.hpp"

namespace mivra::shell {

void handle_window_event(const host::Window& window, const host::WindowEvent& event) {
  if (window.label() != "main") return;
  if (event.kind == host::WindowEvent::CloseRequested) {
    // A hidden window comes back only through the tray icon: while no notification area shows
    // it, the window is minimized instead, and the task bar still brings it back.
    bool tray = window.app().tray_icon_shown();
    (void)host::send_window_op(window, tray ? host::WindowOp::hide() : host::WindowOp::minimize());
    event.cancel_close();
  } else if (event.kind == host::WindowEvent::TrayIconGone) {
    // The area that held the way back went (its panel ended or restarts): a window hidden to
    // the tray comes back minimized, on the task bar, without taking the screen.
    if (window.app().tray_icon_shown() || commands::reads_visible(window)) return;
    commands::send_each(window, {host::WindowOp::minimize(), host::WindowOp::show()});
  }
}

}  // namespace mivra::shell
