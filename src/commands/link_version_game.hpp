#pragma once
// Three small commands: open a link outside the program, tell the page the program's version,
// and tell whether the game is running.
#include <expected>
#include <string>
#include <string_view>

#include "host/app.hpp"

namespace mivra::commands {

// Only these schemes leave the program: web links, mail and phone. Anything else (file:,
// bare paths, schemes that start local programs) could make a page launch software.
inline constexpr std::string_view kOpenableSchemes[] = {"http", "https", "mailto", "tel"};
inline constexpr const char* kRefusedLink =
    "Lien refusé : seules les adresses http, https, mailto et tel peuvent être ouvertes.";

// True when the text starts with one of the openable schemes followed by ':'.
bool is_openable_link(std::string_view url);

// Hands the address, unchanged, to the system's opener and does not wait for it. An address
// that holds a NUL is refused.
std::expected<void, std::string> open_browser(const host::ApplicationHandle& app,
                                              std::string_view url);

// The package version as text ("1.0.0").
std::string get_app_version(const host::ApplicationHandle& app);

// Asks `tasklist` for the game's process; false whenever that cannot be answered.
bool is_valorant_running();

}  // namespace mivra::commands
