/*
 * Holds the bare command names that two readers share: the catalogue makes allow and deny
 * permissions from them, and the grants make command keys from them. A name added to a list that
 * the grants use whole, such as kMenuCommands, becomes a granted key as well as a catalogued
 * command. A name added to kAppCommands, kOpenerCommands, kWebviewCommands or kWindowCommands gets
 * permissions only, because the grants select from those facilities by lists of their own. Both
 * readers put their results in sorted maps, so the order within a facility's list does not change
 * the outcome.
 */
#pragma once
// The commands of each facility, in the order of its manifest (the byte order of their
// permission identifiers).
#include <string_view>

#include "config/permissions/catalogue.hpp"

namespace mivra::config {

// clang-format off
inline constexpr std::string_view kAppCommands[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", kHostVersionCommand,
    "version"};
// Granted whole: "emit_to" becomes the key "plugin:event|emit_to".
inline constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
inline constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// The order holds for the hyphenated form too: "remove" precedes "remove_at" because a prefix
// sorts first, and "set_as_window_menu" precedes "set_as_windows_menu_for_nsapp" because "-" sorts
// before "s".
inline constexpr std::string_view kMenuCommands[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
inline constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};
inline constexpr std::string_view kResourcesCommands[] = {"close"};
// The default set lists these twelve commands in another order, but names every one, so the grants
// can use this list as it stands.
inline constexpr std::string_view kTrayCommands[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
// Of these eighteen commands the grants take four: get_all_webviews, internal_toggle_devtools,
// webview_position and webview_size.
inline constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};
// A new name here is not callable by pages until it is also added to kWindow in the grants; its
// default set in the catalogue is a third, separate list.
inline constexpr std::string_view kWindowCommands[] = {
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
// The granted groups leave this facility out and its default set is empty, so these names yield
// ten permissions but no command key.
inline constexpr std::string_view kGlobalShortcutCommands[] = {"is_registered", "register", "register_all",
                                                        "unregister", "unregister_all"};
// Catalogued with a default set, but without a granted group, so "plugin:log|log" is not among the
// granted keys.
inline constexpr std::string_view kLogCommands[] = {"log"};
// open_path is catalogued only; the other two are granted.
inline constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
inline constexpr std::string_view kProcessCommands[] = {"exit", "restart"};
// Granted whole, so a command added here can be called from the remote origins as well as from the
// program's own pages.
inline constexpr std::string_view kUpdaterCommands[] = {"check", "download", "download_and_install",
                                                 "install"};

// The program's own commands that pages may call, in the permission's order.
inline constexpr std::string_view kAppAclCommands[] = {
    "open_browser", "set_titlebar_color", "check_app_update", "install_app_update",
    "apply_in_place_update", "download_and_launch_installer", "register_overlay_shortcut",
    "toggle_overlay", "start_drag_window", "set_overlay_size", "move_overlay_window",
    "set_overlay_position", "get_overlay_position", "set_overlay_click_through",
    "get_app_version"};
// clang-format on

}  // namespace mivra::config
