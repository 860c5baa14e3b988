#pragma once
// Showing and hiding the overlay window on the player's demand, and its keyboard shortcut.
#include <expected>
#include <string>
#include <string_view>

#include "host/app.hpp"

namespace mivra::commands {

// Shows the overlay when hidden, hides it when visible; the new visibility, or
// "Fenêtre overlay introuvable".
std::expected<bool, std::string> toggle_overlay(const host::ApplicationHandle& app);

// Replaces the overlay shortcut; answers true or the failure text.
std::expected<bool, std::string> register_overlay_shortcut(const host::ApplicationHandle& app,
                                                           std::string_view shortcut);

}  // namespace mivra::commands
