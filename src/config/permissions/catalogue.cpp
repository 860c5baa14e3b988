/*
 * Turns constant tables into the map of permission manifests, keyed by manifest name. For each row
 * of the catalogue table, build_manifests has facility_manifest make an allow and a deny
 * permission per command and attach the row's default set. The members of a default set are plain
 * identifier texts that nothing here checks against the permissions made, so a command renamed in
 * command_lists.hpp must be renamed here too. No state is kept between calls: each call builds a
 * new map.
 */
#include "config/permissions/catalogue.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "config/permissions/command_lists.hpp"

namespace mivra::config {
namespace {

using Names = std::span<const std::string_view>;

// clang-format off
// ---- The default sets, members in their stored order ------------------------------------

constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};
// Members are written with hyphens while the commands use underscores: "allow-bundle-type" stands
// for bundle_type. Commands left out, such as app_hide, still get their own permissions in the
// manifest.
constexpr std::string_view kAppDefault[] = {
    "allow-version", "allow-name", "allow-toolkit-version", "allow-identifier",
    "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
    "allow-supports-multiple-windows"};
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                              "allow-emit-to"};
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path",
                                              "allow-rgba", "allow-size"};
constexpr std::string_view kMenuDefault[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp", "allow-set-as-help-menu-for-nsapp", "allow-is-checked",
    "allow-set-checked", "allow-set-icon"};
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"};
constexpr std::string_view kResourcesDefault[] = {"allow-close"};
constexpr std::string_view kTrayDefault[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click"};
constexpr std::string_view kWebviewDefault[] = {"allow-get-all-webviews", "allow-webview-position",
                                                "allow-webview-size",
                                                "allow-internal-toggle-devtools"};
// Commands such as close and set_size are left out. The grants repeat this selection as bare
// command names in kWindow, so a change here does not reach the granted keys by itself.
constexpr std::string_view kWindowDefault[] = {
    "allow-get-all-windows", "allow-scale-factor", "allow-inner-position",
    "allow-outer-position", "allow-inner-size", "allow-outer-size", "allow-is-fullscreen",
    "allow-is-minimized", "allow-is-maximized", "allow-is-focused", "allow-is-decorated",
    "allow-is-resizable", "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable",
    "allow-is-visible", "allow-is-enabled", "allow-title", "allow-current-monitor",
    "allow-primary-monitor", "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position", "allow-theme", "allow-is-always-on-top", "allow-activity-name",
    "allow-scene-identifier", "allow-internal-toggle-maximize"};
constexpr std::string_view kLogDefault[] = {"allow-log"};
// "allow-default-urls" comes from no command; facility_manifest adds that permission separately.
// The command open_path has no member here.
constexpr std::string_view kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls"};
constexpr std::string_view kProcessDefault[] = {"allow-exit", "allow-restart"};
constexpr std::string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};

// clang-format on

// A facility's catalogue: an allow and a deny permission for each command, a default set.
struct Catalogue {
  // Becomes the map key. facility_manifest also compares it with "opener", so renaming that row
  // alone would lose the URL scope permission.
  std::string_view manifest;
  Names commands;
  // When absent, the manifest has no default set at all. Names{} instead gives a set named
  // "default" with an empty member list, as for global-shortcut.
  std::optional<Names> default_set;  // present, possibly with no member
};

// In the order of the manifest names, after "__app-acl__" and "core".
const Catalogue kCatalogues[] = {
    {"core:app", kAppCommands, kAppDefault},
    {"core:event", kEventCommands, kEventDefault},
    {"core:image", kImageCommands, kImageDefault},
    {"core:menu", kMenuCommands, kMenuDefault},
    {"core:path", kPathCommands, kPathDefault},
    {"core:resources", kResourcesCommands, kResourcesDefault},
    {"core:tray", kTrayCommands, kTrayDefault},
    {"core:webview", kWebviewCommands, kWebviewDefault},
    {"core:window", kWindowCommands, kWindowDefault},
    {"global-shortcut", kGlobalShortcutCommands, Names{}},
    {"log", kLogCommands, kLogDefault},
    {"opener", kOpenerCommands, kOpenerDefault},
    {"process", kProcessCommands, kProcessDefault},
    {"updater", kUpdaterCommands, kUpdaterDefault},
};

std::vector<std::string> owned(Names names) { return {names.begin(), names.end()}; }

PermissionSet default_set(Names members) { return {"default", "", owned(members)}; }

// The one rule that every facility permission follows: it allows or denies one command.
Permission command_permission(std::string_view prefix, std::string_view command) {
  Permission p;
  // Only the identifier is hyphenated; the command keeps its underscores. "deny" with "emit_to"
  // gives the identifier "deny-emit-to" and puts "emit_to" in commands_denied.
  p.identifier = permission_identifier(prefix, command);
  (prefix == "allow" ? p.commands_allowed : p.commands_denied).emplace_back(command);
  return p;
}

void insert(ByteOrderMap<Permission>& map, Permission permission) {
  // The key has to be a copy of its own, because the permission that holds the identifier is moved
  // into the map in the same call.
  std::string key = permission.identifier;
  // A repeated identifier replaces the earlier permission rather than being ignored.
  map.insert_or_assign(std::move(key), std::move(permission));
}

PermissionManifest app_acl_manifest() {
  PermissionManifest m;
  Permission p;
  p.identifier = "allow-app-commands";
  // One permission covers all fifteen commands, in list order. This manifest has no deny
  // permission and no default set.
  p.commands_allowed = owned(kAppAclCommands);
  insert(m.permissions, std::move(p));
  return m;
}

PermissionManifest facility_manifest(const Catalogue& catalogue) {
  PermissionManifest m;
  if (catalogue.default_set) m.default_set = default_set(*catalogue.default_set);
  // The opener's URL scope is a permission of its own that names no command; by identifier
  // it comes first.
  if (catalogue.manifest == "opener") {
    Permission urls;
    urls.identifier = "allow-default-urls";
    urls.scope_allowed = default_url_scope();
    insert(m.permissions, std::move(urls));
  }
  // A facility with n commands gets 2n permissions here: "log" gets allow-log and deny-log, and
  // the opener's three commands give six beside its URL scope.
  for (std::string_view prefix : {"allow", "deny"})
    for (std::string_view command : catalogue.commands)
      insert(m.permissions, command_permission(prefix, command));
  return m;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id = std::string(prefix) + "-" + std::string(command);
  // Two commands that differ only in "_" and "-" would end with the same identifier, and the later
  // one would replace the earlier in the manifest.
  std::ranges::replace(id, '_', '-');
  return id;
}

std::vector<ScopeValue> default_url_scope() {
  std::vector<ScopeValue> values;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    // Each address becomes an object of its own, such as {"url": "tel:*"}. The same values serve
    // the opener's manifest and its global scope in the resolved grants, so a change alters both.
    ScopeValue value = ScopeValue::object();
    value["url"] = url;
    values.push_back(std::move(value));
  }
  return values;
}

ManifestMap build_manifests() {
  ManifestMap manifests;
  manifests.emplace("__app-acl__", app_acl_manifest());
  PermissionManifest core;
  // This manifest holds no permissions; its set names the default sets of the nine "core:"
  // manifests added below.
  core.default_set = default_set(kCoreDefault);
  manifests.emplace("core", std::move(core));
  // emplace keeps the first entry for a key, so a second row with the same manifest name would be
  // dropped without an error.
  for (const Catalogue& catalogue : kCatalogues)
    manifests.emplace(std::string(catalogue.manifest), facility_manifest(catalogue));
  return manifests;
}

}  // namespace mivra::config
