#pragma once
// The resolved grants: the command keys that pages may call, each from the program's own
// pages and the four allowed remote origins, in the windows "main" and "overlay".
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions/authority.hpp"

namespace mivra::config {

// "toggle_overlay" for the program's own commands (no facility), "plugin:NAME|cmd" otherwise.
std::string command_key(std::string_view facility, std::string_view command);

// The granted commands of one facility ("" for the program's own), as the data lists them.
struct GrantedCommands {
  std::string_view facility;
  std::span<const std::string_view> commands;
};
std::span<const GrantedCommands> granted_commands();

// The resolved grants: 115 keys with the common entries, no denied grant, no command scope,
// the opener's global scope, and the check of the program's own commands set.
ResolvedGrants build_resolved_grants(const PermissionConstants& constants);

}  // namespace mivra::config
