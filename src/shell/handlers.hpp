#pragma once
// The shell's handlers that start-up installs on the host.
#include <expected>
#include <string>

#include "host/app.hpp"
#include "host/facilities/global_shortcut/accelerator.hpp"

namespace mivra::shell {

// Runs once when the loop starts, after both windows exist.
std::expected<void, std::string> setup_app(const host::ApplicationHandle& app);

// Close-to-tray: a close request of "main" hides it instead while a notification area shows
// the tray icon, and minimizes it while none does; "overlay" closes. When the area goes while
// "main" is hidden, "main" comes back minimized.
void handle_window_event(const host::Window& window, const host::WindowEvent& event);

// The command dispatcher: true when the name is one of the program's commands.
bool dispatch_command(host::CommandCall& call);

// The global-shortcut facility's handler: a press of any registered combination toggles the
// overlay; a release does nothing.
void handle_overlay_shortcut(const host::ApplicationHandle& app,
                             const host::facilities::global_shortcut::Accelerator& shortcut,
                             const host::facilities::global_shortcut::ShortcutEvent& event);

}  // namespace mivra::shell
