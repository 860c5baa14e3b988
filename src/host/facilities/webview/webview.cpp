/*
 * Answers the pages' web view queries from window data, since a web view shares its window's label
 * and area. The position and size commands resolve their target through `holder`, which relies on
 * window_snapshot from the window facility.
 */
#include "host/facilities/webview/webview.hpp"

#include "host/facilities/window/window.hpp"

namespace mivra::host::facilities {
namespace {

// Takes the `label` argument if there is one, else the calling web view; an unknown label becomes
// the error text.
std::expected<WindowSnapshot, std::string> holder(const ApplicationHandle& app,
                                                  const CommandCall& call) {
  auto label = optional_arg<std::string>(call, "label");
  std::string name = label && *label ? **label : call.webview.webview_label;
  auto s = window_snapshot(app, name);
  if (!s) return std::unexpected("web view not found: " + name);
  return *s;
}

}  // namespace

WebviewFacility::WebviewFacility() : TableFacility("webview") {
  add("get_all_webviews", [](const ApplicationHandle& app, CommandCall&) -> Result {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& def : app.context().configuration.app.windows)
      if (app.backend().has_window(def.label))
        list.push_back({{"windowLabel", def.label}, {"label", def.label}});
    return list;
  });
  add("webview_position", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto s = holder(app, call);
    if (!s) return std::unexpected(s.error());
    // Relative to the window, which the web view fills, so it is the origin. The lookup above
    // still matters: it rejects unknown labels.
    return position_json({0, 0});
  });
  add("webview_size", [](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto s = holder(app, call);
    if (!s) return std::unexpected(s.error());
    return size_json(s->inner_size);
  });
}

}  // namespace mivra::host::facilities
