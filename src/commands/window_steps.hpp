#pragma once
// Small sequences of window operations whose failures the caller does not act on.
#include <initializer_list>

#include "host/app.hpp"

namespace mivra::commands {

// True only when the window answers that it is visible (a minimized window is); a failed
// query counts as not visible.
bool reads_visible(const host::Window& window);

// Sends each operation in order; one that fails does not stop the next.
void send_each(const host::Window& window, std::initializer_list<host::WindowOp> ops);

}  // namespace mivra::commands
