#include "config/permissions/catalogue.hpp"

#include <optional>
#include <span>

namespace mivra::config {
namespace {

using Names = std::span<const std::string_view>;

// clang-format off
// ---- The commands of each facility, in the manifest's order ------------------------------

constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", kHostVersionCommand,
    "version"};
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view kPathCommands[] = {"basename",  "dirname", "extname", "is_absolute",
                                              "join",      "normalize", "resolve",
                                              "resolve_directory"};
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};
constexpr std::string_view kWindowCommands[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
    "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
    "title", "toggle_maximize", "unmaximize", "unminimize"};
constexpr std::string_view kGlobalShortcutCommands[] = {"is_registered", "register", "register_all",
                                                        "unregister", "unregister_all"};
constexpr std::string_view kLogCommands[] = {"log"};
constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
constexpr std::string_view kProcessCommands[] = {"exit", "restart"};
constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install",
                                                 "install"};

// ---- The default sets, members in their stored order ------------------------------------

constexpr std::string_view kCoreDefault[] = {
    "core:path:default",  "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};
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
constexpr std::string_view kOpenerDefault[] = {"allow-open-url", "allow-reveal-item-in-dir",
                                               "allow-default-urls"};
constexpr std::string_view kProcessDefault[] = {"allow-exit", "allow-restart"};
constexpr std::string_view kUpdaterDefault[] = {"allow-check", "allow-download", "allow-install",
                                                "allow-download-and-install"};

// The program's own commands that pages may call, in the permission's order.
constexpr std::string_view kAppAclCommands[] = {
    "open_browser", "set_titlebar_color", "check_app_update", "install_app_update",
    "apply_in_place_update", "download_and_launch_installer", "register_overlay_shortcut",
    "toggle_overlay", "start_drag_window", "set_overlay_size", "move_overlay_window",
    "set_overlay_position", "get_overlay_position", "set_overlay_click_through",
    "get_app_version"};

// clang-format on

// A facility's catalogue: an allow and a deny permission for each command, a default set.
struct Catalogue {
  std::string_view manifest;
  Names commands;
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
  p.identifier = permission_identifier(prefix, command);
  (prefix == "allow" ? p.commands_allowed : p.commands_denied).emplace_back(command);
  return p;
}

void insert(ByteOrderMap<Permission>& map, Permission permission) {
  std::string key = permission.identifier;
  map.insert_or_assign(std::move(key), std::move(permission));
}

PermissionManifest app_acl_manifest() {
  PermissionManifest m;
  Permission p;
  p.identifier = "allow-app-commands";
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
  for (std::string_view prefix : {"allow", "deny"})
    for (std::string_view command : catalogue.commands)
      insert(m.permissions, command_permission(prefix, command));
  return m;
}

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id = std::string(prefix) + "-" + std::string(command);
  std::ranges::replace(id, '_', '-');
  return id;
}

std::vector<ScopeValue> default_url_scope() {
  std::vector<ScopeValue> values;
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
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
  core.default_set = default_set(kCoreDefault);
  manifests.emplace("core", std::move(core));
  for (const Catalogue& catalogue : kCatalogues)
    manifests.emplace(std::string(catalogue.manifest), facility_manifest(catalogue));
  return manifests;
}

}  // namespace mivra::config
