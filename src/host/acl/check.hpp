#pragma once
// The permission check of every page call: may this page, in this window, call this key?
#include <optional>
#include <string>
#include <string_view>

#include "config/permissions/authority.hpp"
#include "host/acl/refusal.hpp"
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

// Whether some call of this page in this window may pass at all. When none may, every key that
// the page calls is refused, whatever it is, and its call can be answered without being read
// any further than its key.
bool may_call_any(const config::PermissionAuthority& authority, const CallingWebview& webview,
                  const PageOrigin& origin);

}  // namespace mivra::host::acl
