#pragma once
// Showing and hiding the overlay window on the player's demand, and its keyboard shortcut.
#include <expected>
#include <string>
#include <string_view>

#include "host/app.hpp"

namespace mivra::commands {

inline constexpr std::string_view kToggleOverlayMissing = "Fenêtre overlay introuvable";
inline constexpr std::string_view kInvalidShortcut =
    "Format de touche invalide (ex: F9, Control+F9, Alt+O)";
// The overlay shortcut at every start, and after a text that does not parse.
inline constexpr std::string_view kDefaultOverlayShortcut = "F9";

// Shows the overlay when hidden, hides it when visible; the new visibility, or
// "Fenêtre overlay introuvable".
std::expected<bool, std::string> toggle_overlay(const host::ApplicationHandle& app);

// Replaces the overlay shortcut; answers true or the failure text.
std::expected<bool, std::string> register_overlay_shortcut(const host::ApplicationHandle& app,
                                                           std::string_view shortcut);

// Registers F9 with the global-shortcut facility; a failure is dropped, since the overlay
// stays reachable from the tray menu and the pages.
void register_default_overlay_shortcut(const host::ApplicationHandle& app);

}  // namespace mivra::commands
