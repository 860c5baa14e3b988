/*
 * Describes a window as plain data, with a default for every setting, so that a definition needs
 * to state only its differences. The two functions declared at the end each return a fresh
 * definition by value, and a caller can change its copy without affecting later calls. The small
 * value types support equality so that whole definitions can be compared member by member.
 */
#pragma once
// One window's definition: what the host needs to create it. Sizes and positions are logical
// pixels. Optional fields are absent when unset, never empty texts or zeros.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/url.hpp"

namespace mivra::config {

// A page of the program's own (a path among the built-in pages) or an outside URL.
struct OwnPage {
  std::filesystem::path path;
  bool operator==(const OwnPage&) const = default;
};
using WindowUrl = std::variant<OwnPage, support::Url>;

// The other choice in PreventOverflow beside a plain bool; both sides start at zero.
struct OverflowMargin {
  std::uint32_t width = 0, height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// The default value has zero alpha as well as zero colour, so a colour meant to be seen must set a
// too.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

// Effects and state are free texts here; nothing in this type checks their spelling.
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
  bool operator==(const WindowEffects&) const = default;
};

// Stays in place unless a definition sets its own title, as both windows of the program do.
inline constexpr const char* kPlaceholderTitle = "Mivra host window";

struct WindowDefinition {
  // Every new definition starts as "main", so a further window must set its own label or it will
  // share that one.
  std::string label = "main";
  bool create = true;
  WindowUrl url = OwnPage{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  // x and y are separate and can be set singly. The main window leaves both absent and sets
  // center; the overlay sets both to 30.
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  // Each limit is optional by itself, and nothing here checks that a minimum is below its maximum
  // or that the starting size lies between them.
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // Three cases must be told apart: absent, a bool, and a margin with a width and a height.
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = kPlaceholderTitle;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<support::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  // Absent is distinct from false, so test whether a value is present before reading it.
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::filesystem::path> data_directory;
  // When present, always exactly sixteen bytes.
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  // Covers new fields without further work, provided their types can be compared; a field whose
  // type has no equality would leave this operator deleted. Sizes and positions are compared as
  // exact doubles, with no tolerance.
  bool operator==(const WindowDefinition&) const = default;
};

// The host's short name, written at the end of the main window's user agent.
inline constexpr const char* kHostShortName = "MivraHost";

WindowDefinition main_window_definition();
WindowDefinition overlay_window_definition();

}  // namespace mivra::config
