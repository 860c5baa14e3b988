#pragma once
// The permission catalogues: one manifest for the program's own commands and one for each
// facility that pages can reach.
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions/records.hpp"

namespace mivra::config {

// The application facility's query of the host's own version ("plugin:app|toolkit_version").
inline constexpr std::string_view kHostVersionCommand = "toolkit_version";

// "allow-" or "deny-" and the command with every "_" written "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The opener's URL scope: mail and telephone links and every http and https address.
std::vector<ScopeValue> default_url_scope();

// All sixteen manifests, built in the order of their names.
ManifestMap build_manifests();

}  // namespace mivra::config
