/*
 * Flips the overlay window between hidden and shown, and swaps the global shortcut bound to it.
 * Toggling reads the current visibility and sends the matching window operations, whose failures
 * are dropped, so the answer is the intended state. Changing the shortcut first releases the
 * registered ones, then parses and registers the new text, with the default as the way back when
 * parsing fails.
 */
#include "commands/overlay_toggle.hpp"

#include "commands/window_steps.hpp"
#include "host/facilities/global_shortcut/global_shortcut.hpp"
#include "support/white_space.hpp"

namespace mivra::commands {

namespace gs = host::facilities::global_shortcut;

std::expected<bool, std::string> toggle_overlay(const host::ApplicationHandle& app) {
  auto overlay = app.get_window("overlay");
  if (!overlay) return std::unexpected(std::string(kToggleOverlayMissing));
  // Unreadable visibility counts as hidden: showing is the way out for the player.
  if (reads_visible(*overlay)) {
    (void)host::send_window_op(*overlay, host::WindowOp::hide());
    return false;
  }
  send_each(*overlay, {host::WindowOp::show(), host::WindowOp::unminimize(),
                       host::WindowOp::set_always_on_top(true), host::WindowOp::focus()});
  return true;
}

namespace {

// Start-up registers the facility before anything can call this; without it there is no
// overlay shortcut to change.
gs::GlobalShortcutFacility* shortcuts(const host::ApplicationHandle& app) {
  return app.facility<gs::GlobalShortcutFacility>();
}

}  // namespace

void register_default_overlay_shortcut(const host::ApplicationHandle& app) {
  auto* facility = shortcuts(app);
  auto f9 = gs::parse_accelerator(kDefaultOverlayShortcut);
  if (facility && f9) (void)facility->register_shortcut(*f9);
}

std::expected<bool, std::string> register_overlay_shortcut(const host::ApplicationHandle& app,
                                                           std::string_view shortcut) {
  auto* facility = shortcuts(app);
  if (!facility) return std::unexpected(std::string("global-shortcut facility not registered"));
  (void)facility->unregister_all();
  std::string_view text = support::trim_white_space(shortcut);
  // Blank text is a valid request for no shortcut: the old ones are already released and nothing
  // replaces them.
  if (text.empty()) return true;
  auto parsed = gs::parse_accelerator(text);
  // The previous shortcut is gone by now, so F9 is put back before the error is reported.
  if (!parsed) {
    register_default_overlay_shortcut(app);
    return std::unexpected(std::string(kInvalidShortcut));
  }
  if (auto registered = facility->register_shortcut(*parsed); !registered)
    return std::unexpected(registered.error());
  return true;
}

}  // namespace mivra::commands
