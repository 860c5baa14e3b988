/*
 * Expands the table of granted command groups into one map entry per command key.
 * build_resolved_grants chooses the origins, forms and sorts the keys, compiles the origin and
 * window patterns into a common list of entries, and gives each key a copy of that list. A command
 * is therefore granted in every one of these contexts or in none. A pattern that fails to compile
 * throws before any grant is stored.
 */
#include "config/permissions/grants.hpp"

#include <algorithm>

#include "config/build_settings.hpp"
#include "config/context.hpp"
#include "config/permissions/catalogue.hpp"
#include "config/permissions/command_lists.hpp"

namespace mivra::config {
namespace {

// clang-format off
// What each default set named by the program's permission data allows, written out as
// constants: the grants never depend on reading the manifests at run time. Where a set
// allows every command of its facility, the facility's command list serves.
constexpr std::string_view kAppFacility[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", kHostVersionCommand, "version"};
// open_path is left out, so "plugin:opener|open_path" gets no key.
constexpr std::string_view kOpener[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view kWebview[] = {"get_all_webviews", "internal_toggle_devtools",
                                         "webview_position", "webview_size"};
constexpr std::string_view kWindow[] = {
    "activity_name", "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};

// The empty facility marks the program's own commands, whose keys carry no "plugin:" prefix. The
// groups add up to the 115 keys that the header states, so adding a command changes that count.
constexpr GrantedCommands kGranted[] = {
    {"", kAppAclCommands},   {"app", kAppFacility},         {"event", kEventCommands},
    {"image", kImageCommands}, {"menu", kMenuCommands},     {"opener", kOpener},
    {"path", kPathCommands}, {"process", kProcessCommands}, {"resources", kResourcesCommands},
    {"tray", kTrayCommands}, {"updater", kUpdaterCommands}, {"webview", kWebview},
    {"window", kWindow}};
// clang-format on

template <class T>
T compiled(std::expected<T, std::string> pattern) {
  // The error text of the failed compile is carried into the exception, so the message says what
  // was wrong with the pattern.
  if (!pattern) throw ContextPanic("invalid permission pattern: " + pattern.error());
  return std::move(*pattern);
}

// The five contexts every granted key holds: the program's own pages, then each remote
// origin. Compiled once: the keys hold copies, which share what was compiled.
std::vector<GrantEntry> common_grant(const PermissionConstants& constants,
                                     const std::vector<std::string>& origins) {
  // Called once for each entry, so that each owns its list of label patterns; with the default
  // labels that is two patterns per entry.
  auto windows = [&] {
    std::vector<host::acl::LabelPattern> patterns;
    for (const auto& label : constants.window_labels)
      patterns.push_back(compiled(host::acl::LabelPattern::compile(label)));
    return patterns;
  };
  std::vector<GrantEntry> entries;
  // The local entry comes first and does not depend on the origins. The webview list stays empty
  // and no scope id is set, here and in the remote entries.
  entries.push_back({LocalOrigin{}, windows(), {}, std::nullopt});
  for (const auto& origin : origins)
    entries.push_back(
        {compiled(host::acl::UrlPattern::compile(origin)), windows(), {}, std::nullopt});
  return entries;
}

}  // namespace

std::vector<std::string> remote_origin_patterns() {
  return {std::string("https://") + build::online_host + "/*",
          std::string("https://") + build::second_online_host + "/*", "http://localhost:3000/*",
          "http://127.0.0.1:3000/*"};
}

std::string command_key(std::string_view facility, std::string_view command) {
  if (facility.empty()) return std::string(command);
  // Facility "window" and command "title" give "plugin:window|title".
  return "plugin:" + std::string(facility) + "|" + std::string(command);
}

std::span<const GrantedCommands> granted_commands() { return kGranted; }

ResolvedGrants build_resolved_grants(const PermissionConstants& constants) {
  // An empty list selects the built-in origins, so it cannot be used to ask for local pages only.
  const std::vector<std::string> origins =
      constants.remote_origins.empty() ? remote_origin_patterns() : constants.remote_origins;
  std::vector<std::string> keys;
  for (const auto& group : kGranted)
    for (std::string_view command : group.commands)
      keys.push_back(command_key(group.facility, command));
  std::ranges::sort(keys);

  const std::vector<GrantEntry> common = common_grant(constants, origins);
  ResolvedGrants grants;
  // Each key is moved out of the list, while the entries are copied. A key that occurred twice
  // would keep its first entry.
  for (auto& key : keys) grants.allowed.emplace(std::move(key), common);
  // Uses the same function as the opener's manifest, so the two scopes agree; the denied list is
  // empty.
  grants.global_scopes.emplace("opener", GlobalScope{default_url_scope(), {}});
  grants.app_command_check = true;
  return grants;
}

}  // namespace mivra::config
