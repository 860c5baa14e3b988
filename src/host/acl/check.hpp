#pragma once
// The permission check of every page call: may this page, in this window, call this key?
#include <optional>
#include <string>
#include <string_view>

#include "config/permissions/authority.hpp"
#include "host/ipc.hpp"

namespace mivra::host::acl {

struct CheckResult {
  bool allowed = false;
  // What the facility that takes the call may use: the scope values of the matching entries'
  // command scopes, then the facility's global scope (allowed and denied values in order).
  CallScope scope;
};

// Decides on the host's own knowledge of the calling page (origin and labels), never on
// anything the page sent besides the key. Holds the authority's lock while it reads.
CheckResult check_page_call(const config::PermissionAuthority& authority, std::string_view key,
                            const CallingWebview& webview, const PageOrigin& origin);

std::string not_allowed_text(std::string_view key);

}  // namespace mivra::host::acl
