#include "shell/handlers.hpp"

namespace mivra::shell {

void handle_window_event(const host::Window& window, const host::WindowEvent& event) {
  if (event.kind != host::WindowEvent::CloseRequested || window.label() != "main") return;
  // A hidden window comes back only through the tray icon: while no notification area shows
  // it, the window is minimized instead, and the task bar still brings it back.
  bool tray = window.app().tray_icon_shown();
  (void)host::send_window_op(window, tray ? host::WindowOp::hide() : host::WindowOp::minimize());
  event.cancel_close();
}

}  // namespace mivra::shell
