#include "shell/handlers.hpp"

namespace mivra::shell {

void handle_window_event(const host::Window& window, const host::WindowEvent& event) {
  if (event.kind != host::WindowEvent::CloseRequested || window.label() != "main") return;
  (void)host::send_window_op(window, host::WindowOp::hide());
  event.cancel_close();
}

}  // namespace mivra::shell
