/*
 * Settles whether a page may make a call, from the grants that a PermissionAuthority holds.
 * check_page_call looks at the key's denied entries first and at its allowed entries after that,
 * gathering scope values as it goes; may_call_any asks the broader question over the allowed
 * entries of every key. Both rest on entry_matches, where the origin has to fit and then either
 * the web view's label or the window's. Both take the read lock before they reach for the grants.
 */
#include "host/acl/check.hpp"

#include <algorithm>

namespace mivra::host::acl {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool origin_matches(const config::GrantEntry& entry, const PageOrigin& origin) {
  if (std::holds_alternative<config::LocalOrigin>(entry.origin))
    return origin.kind == PageOrigin::Local;
  return origin.kind == PageOrigin::Remote &&
         std::get<UrlPattern>(entry.origin).matches(origin.url);
}

bool entry_matches(const config::GrantEntry& entry, const CallingWebview& webview,
                   const PageOrigin& origin) {
  if (!origin_matches(entry, origin)) return false;
  auto matches = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [label](const auto& p) { return p.matches(label); });
  };
  return matches(entry.webviews, webview.webview_label) ||
         matches(entry.windows, webview.window_label);
}

void append(std::vector<nlohmann::json>& to, const std::vector<config::ScopeValue>& values) {
  to.insert(to.end(), values.begin(), values.end());
}

}  // namespace

CheckResult check_page_call(const config::PermissionAuthority& authority, std::string_view key,
                            const CallingWebview& webview, const PageOrigin& origin) {
  auto lock = authority.read_lock();
  const config::ResolvedGrants& grants = authority.grants();
  const bool app_command = !key.starts_with(kPluginPrefix);
  // An unchecked application command returns here with an empty scope, before denied entries are
  // looked at.
  if (app_command && origin.kind == PageOrigin::Local && !grants.app_command_check)
    return {true, {}};

  auto any_match = [&](const std::vector<config::GrantEntry>& entries) {
    return std::ranges::any_of(entries,
                               [&](const auto& e) { return entry_matches(e, webview, origin); });
  };
  // One matching denied entry settles the call, however many allowed entries match.
  if (auto denied = grants.denied.find(key);
      denied != grants.denied.end() && any_match(denied->second))
    return {false, {}};
  auto granted = grants.allowed.find(key);
  if (granted == grants.allowed.end()) return {false, {}};

  CheckResult result;
  // The loop does not stop at the first match, because each matching entry may add its own scope.
  // The values are copied into the result, so they outlast the lock.
  for (const config::GrantEntry& entry : granted->second) {
    if (!entry_matches(entry, webview, origin)) continue;
    result.allowed = true;
    if (!entry.scope_id) continue;
    if (auto scope = grants.command_scopes.find(*entry.scope_id);
        scope != grants.command_scopes.end()) {
      append(result.scope.allow, scope->second.allowed);
      append(result.scope.deny, scope->second.denied);
    }
  }
  if (!result.allowed || app_command) return result;

  std::string_view facility = key.substr(kPluginPrefix.size());
  // "plugin:fs|read" gives "fs"; without a "|" the whole rest of the key is the name.
  facility = facility.substr(0, facility.find('|'));
  if (auto global = grants.global_scopes.find(facility); global != grants.global_scopes.end()) {
    append(result.scope.allow, global->second.allowed);
    append(result.scope.deny, global->second.denied);
  }
  return result;
}

bool may_call_any(const config::PermissionAuthority& authority, const CallingWebview& webview,
                  const PageOrigin& origin) {
  auto lock = authority.read_lock();
  const config::ResolvedGrants& grants = authority.grants();
  // The application's commands pass without a grant for the program's own pages.
  if (origin.kind == PageOrigin::Local && !grants.app_command_check) return true;
  // Denied entries are not consulted, so true only means that check_page_call still has to decide.
  return std::ranges::any_of(grants.allowed, [&](const auto& grant) {
    return std::ranges::any_of(grant.second,
                               [&](const auto& e) { return entry_matches(e, webview, origin); });
  });
}

}  // namespace mivra::host::acl
