/*
 * Answers the pages' questions about windows, monitors and the cursor, and toggles maximizing.
 * Live state comes from window_snapshot, which asks the backend and falls back to single
 * operations and the configured definition; fixed traits come from the definition alone. The
 * constructor registers each command in the table, using two local helpers for the queries that
 * differ only in the field they read. Positions and sizes are in physical pixels.
 */
#include "host/facilities/window/window.hpp"

#include "support/saturate.hpp"

namespace mivra::host::facilities {
namespace {

// Null when the configuration has no window of that label. The pointer refers into the
// configuration's own list, so it must not outlive it.
const config::WindowDefinition* definition_of(const ApplicationHandle& app,
                                              std::string_view label) {
  for (const auto& def : app.context().configuration.app.windows)
    if (def.label == label) return &def;
  return nullptr;
}

// Definitions hold logical sizes: a width of 800 at scale 1.5 gives 1200 physical pixels. The
// saturating conversion covers products that std::uint32_t cannot hold.
std::uint32_t to_physical(double logical, double scale) {
  return support::saturating_round<std::uint32_t>(logical * scale);
}

nlohmann::json monitor_json(const MonitorInfo& m) {
  return {
      {"name", m.name ? nlohmann::json(*m.name) : nlohmann::json(nullptr)},
      {"size", size_json(m.size)},
      {"position", position_json(m.position)},
      {"workArea",
       {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}},
      {"scaleFactor", m.scale_factor}};
}

// The left and top edges belong to the monitor, the right and bottom ones do not, so neighbours
// never both claim a shared edge. With a monitor at x 0 and width 1920, x 1919 is inside and x
// 1920 belongs to the next one. Widening the size to double keeps the sum right for monitors at
// negative positions.
bool contains(const MonitorInfo& m, double x, double y) {
  return x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
         y < m.position.y + double(m.size.height);
}

std::string window_not_found(std::string_view label) {
  return "window not found: " + std::string(label);
}

// The window a query is about: the one it names, else the caller's own.
std::string target_label(const CommandCall& call) {
  auto label = optional_arg<std::string>(call, "label");
  return label && *label ? **label : call.webview.window_label;
}

using SnapshotQuery = std::function<nlohmann::json(const WindowSnapshot&)>;
using DefinitionQuery = std::function<nlohmann::json(const config::WindowDefinition&)>;

}  // namespace

// These two are outside the unnamed namespace because the web view facility builds its answers
// with them too.
nlohmann::json position_json(const PhysicalPosition& p) { return {{"x", p.x}, {"y", p.y}}; }
nlohmann::json size_json(const PhysicalSize& s) {
  return {{"width", s.width}, {"height", s.height}};
}

// Nothing means that the backend has no such window. Otherwise there is always a snapshot, though
// a backend that cannot give one whole gets it pieced together here, with fields that no source
// fills left at their defaults.
std::optional<WindowSnapshot> window_snapshot(const ApplicationHandle& app,
                                              std::string_view label) {
  Backend& backend = app.backend();
  if (!backend.has_window(label)) return std::nullopt;
  if (auto s = backend.window_snapshot(label)) return s;
  const auto* def = definition_of(app, label);
  WindowSnapshot s;
  // Read first, because the sizes below are multiplied by it. An operation that fails or answers
  // with another type leaves the default in place, as in the two reads that follow.
  if (auto v = backend.window_op(label, WindowOp::get_scale_factor());
      v && std::holds_alternative<double>(*v))
    s.scale_factor = std::get<double>(*v);
  // The fallback does not tell frame from content: the outer position serves as the inner one too,
  // and below both sizes are the same.
  if (auto v = backend.window_op(label, WindowOp::get_outer_position());
      v && std::holds_alternative<PhysicalPosition>(*v))
    s.outer_position = s.inner_position = std::get<PhysicalPosition>(*v);
  if (auto v = backend.window_op(label, WindowOp::is_visible());
      v && std::holds_alternative<bool>(*v))
    s.visible = std::get<bool>(*v);
  // These are the values the window was configured with, not its present state: a definition of
  // 800 by 600 at scale 2 reports 1600 by 1200 even after a resize. A window without a definition
  // keeps the defaults.
  if (def) {
    s.inner_size = s.outer_size = {to_physical(def->width, s.scale_factor),
                                   to_physical(def->height, s.scale_factor)};
    s.fullscreen = def->fullscreen;
    s.maximized = def->maximized;
    s.always_on_top = def->always_on_top;
  }
  return s;
}

WindowFacility::WindowFacility() : TableFacility("window") {
  // The stored handler captures `read` by value, because this helper and its arguments are gone by
  // the time a page sends the command.
  auto snapshot_query = [this](std::string command, SnapshotQuery read) {
    add(std::move(command), [read](const ApplicationHandle& app, CommandCall& call) -> Result {
      auto label = target_label(call);
      auto s = window_snapshot(app, label);
      if (!s) return std::unexpected(window_not_found(label));
      return read(*s);
    });
  };
  auto definition_query = [this](std::string command, DefinitionQuery read) {
    add(std::move(command), [read](const ApplicationHandle& app, CommandCall& call) -> Result {
      auto label = target_label(call);
      const auto* def = definition_of(app, label);
      // Needs both a definition and a live window. A window that the backend has but the
      // configuration lacks is therefore "not found" here, although the snapshot queries can
      // answer for it.
      if (!def || !app.backend().has_window(label)) return std::unexpected(window_not_found(label));
      return read(*def);
    });
  };

  snapshot_query("scale_factor", [](const WindowSnapshot& s) { return s.scale_factor; });
  snapshot_query("inner_position",
                 [](const WindowSnapshot& s) { return position_json(s.inner_position); });
  snapshot_query("outer_position",
                 [](const WindowSnapshot& s) { return position_json(s.outer_position); });
  snapshot_query("inner_size", [](const WindowSnapshot& s) { return size_json(s.inner_size); });
  snapshot_query("outer_size", [](const WindowSnapshot& s) { return size_json(s.outer_size); });
  snapshot_query("is_fullscreen", [](const WindowSnapshot& s) { return s.fullscreen; });
  snapshot_query("is_minimized", [](const WindowSnapshot& s) { return s.minimized; });
  snapshot_query("is_maximized", [](const WindowSnapshot& s) { return s.maximized; });
  snapshot_query("is_focused", [](const WindowSnapshot& s) { return s.focused; });
  snapshot_query("is_visible", [](const WindowSnapshot& s) { return s.visible; });
  snapshot_query("is_always_on_top", [](const WindowSnapshot& s) { return s.always_on_top; });

  // What the program never changes after creation is read from the definition.
  definition_query("is_decorated", [](const config::WindowDefinition& d) { return d.decorations; });
  definition_query("is_resizable", [](const config::WindowDefinition& d) { return d.resizable; });
  definition_query("is_maximizable",
                   [](const config::WindowDefinition& d) { return d.maximizable; });
  definition_query("is_minimizable",
                   [](const config::WindowDefinition& d) { return d.minimizable; });
  definition_query("is_closable", [](const config::WindowDefinition& d) { return d.closable; });
  // The answer is constant, but going through the helper still gives an error for an unknown
  // label.
  definition_query("is_enabled", [](const config::WindowDefinition&) { return true; });
  definition_query("title", [](const config::WindowDefinition& d) { return d.title; });
  // Only two answers are possible: each theme setting other than Dark is reported as "light".
  definition_query("theme", [](const config::WindowDefinition& d) {
    return d.theme == config::Theme::Dark ? "dark" : "light";
  });
  // Mobile notions: a desktop window has neither.
  definition_query("activity_name", [](const config::WindowDefinition&) { return nullptr; });
  definition_query("scene_identifier", [](const config::WindowDefinition&) { return nullptr; });

  // Walks the configured windows and keeps those the backend has, so the labels come in
  // configuration order and a window without a definition is not listed.
  add("get_all_windows", [](const ApplicationHandle& app, CommandCall&) -> Result {
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& def : app.context().configuration.app.windows)
      if (app.backend().has_window(def.label)) labels.push_back(def.label);
    return labels;
  });
  add("available_monitors", [](const ApplicationHandle& app, CommandCall&) -> Result {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& m : app.backend().monitors()) list.push_back(monitor_json(m));
    return list;
  });
  add("primary_monitor", [](const ApplicationHandle& app, CommandCall&) -> Result {
    auto monitors = app.backend().monitors();
    // The first monitor in the backend's list is taken as the primary one; with no monitors the
    // answer is null, not an error.
    return monitors.empty() ? nlohmann::json(nullptr) : monitor_json(monitors.front());
  });
  add("monitor_from_point", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto x = required_arg<double>(call, "x");
    if (!x) return std::unexpected(x.error());
    auto y = required_arg<double>(call, "y");
    if (!y) return std::unexpected(y.error());
    // The first match wins where monitors overlap, as mirrored ones do. A point outside them all
    // gives null.
    for (const auto& m : app.backend().monitors())
      if (contains(m, *x, *y)) return monitor_json(m);
    return nullptr;
  });
  add("current_monitor", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto label = target_label(call);
    auto s = window_snapshot(app, label);
    if (!s) return std::unexpected(window_not_found(label));
    // The centre decides for a window that spans two monitors: at x 1800 with width 400 it lies at
    // 2000, so with monitors starting at 0 and 1920, each 1920 wide, the second is chosen.
    // Dividing by 2.0 keeps the half pixel of odd sizes.
    auto monitors = app.backend().monitors();
    // The monitor that holds the window's centre, else the first.
    double cx = s->outer_position.x + s->outer_size.width / 2.0;
    double cy = s->outer_position.y + s->outer_size.height / 2.0;
    for (const auto& m : monitors)
      if (contains(m, cx, cy)) return monitor_json(m);
    return monitors.empty() ? nlohmann::json(nullptr) : monitor_json(monitors.front());
  });
  // The host's double-click action on a drag region: maximize the caller's own window, or
  // restore it when it is maximized. A window that may not change size stays as it is.
  add("internal_toggle_maximize", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    // Takes the caller's window directly and not through target_label, so a `label` argument has
    // no effect here.
    const std::string& label = call.webview.window_label;
    const auto* def = definition_of(app, label);
    auto window = app.get_window(label);
    auto s = window_snapshot(app, label);
    // All three are needed: the definition for the permissions, the window to receive the
    // operation and the snapshot for the state to invert.
    if (!def || !window || !s) return std::unexpected(window_not_found(label));
    // Answers null just as a completed toggle does, so the page cannot tell from the reply that
    // nothing changed.
    if (!def->resizable || !def->maximizable) return nullptr;
    if (auto done = send_window_op(*window, WindowOp::set_maximized(!s->maximized)); !done)
      return std::unexpected(platform_error_text(done.error()));
    return nullptr;
  });
  add("cursor_position", [](const ApplicationHandle& app, CommandCall&) -> Result {
    auto p = app.backend().cursor_position();
    if (!p) return std::unexpected("the cursor position is not available");
    return position_json(*p);
  });
}

}  // namespace mivra::host::facilities
