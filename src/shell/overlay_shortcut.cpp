#include "commands/overlay_toggle.hpp"
#include "shell/handlers.hpp"

namespace mivra::shell {

void handle_overlay_shortcut(const host::ApplicationHandle& app,
                             const host::facilities::global_shortcut::Accelerator&,
                             const host::facilities::global_shortcut::ShortcutEvent& event) {
  if (event.state != host::facilities::global_shortcut::ShortcutState::Pressed) return;
  // Any registered combination toggles; with no overlay left there is nothing to report to.
  (void)commands::toggle_overlay(host::ApplicationHandle(app));
}

}  // namespace mivra::shell
