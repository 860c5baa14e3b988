/*
 * Wraps window operations so that callers get a plain yes or no, or nothing, instead of having to
 * handle each platform error.
 */
#include "commands/window_steps.hpp"

namespace mivra::commands {

bool reads_visible(const host::Window& window) {
  auto visible = host::send_window_op(window, host::WindowOp::is_visible());
  return visible && std::holds_alternative<bool>(*visible) && std::get<bool>(*visible);
}

void send_each(const host::Window& window, std::initializer_list<host::WindowOp> ops) {
  for (const auto& op : ops) (void)host::send_window_op(window, op);
}

}  // namespace mivra::commands
