#include "host/acl/check.hpp"

namespace mivra::host::acl {

CheckResult check_page_call(const config::PermissionAuthority&, std::string_view,
                            const CallingWebview& webview, const PageOrigin& origin) {
  // Until the permission data is in place only the program's own pages in its windows pass.
  bool known_window = webview.window_label == "main" || webview.window_label == "overlay";
  return {origin.kind == PageOrigin::Local && known_window, {}};
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace mivra::host::acl
