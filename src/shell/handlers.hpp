#pragma once
// The shell's handlers that start-up installs on the host.
#include <expected>
#include <string>

#include "host/app.hpp"

namespace mivra::shell {

// Runs once when the loop starts, after both windows exist.
std::expected<void, std::string> setup_app(const host::ApplicationHandle& app);

// Close-to-tray: a close request of "main" hides it instead; "overlay" closes.
void handle_window_event(const host::Window& window, const host::WindowEvent& event);

// The command dispatcher: true when the name is one of the program's commands.
bool dispatch_command(host::CommandCall& call);

}  // namespace mivra::shell
