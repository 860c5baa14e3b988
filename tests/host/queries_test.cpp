// The application, window and web-view facilities answer from the host's own state.
#include <gtest/gtest.h>

#include "host/app_state.hpp"
#include "page_host.hpp"

namespace mivra::test {
namespace {

using nlohmann::json;

TEST(AppFacility, AnswersTheProgramsIdentity) {
  PageHost host;
  struct Case {
    const char* key;
    json value;
  } cases[] = {
      {"plugin:app|name", "Mivra-Tracker"},
      {"plugin:app|version", "1.0.0"},
      {"plugin:app|identifier", "com.mivra.tracker"},
      {"plugin:app|toolkit_version", "1.0.0"},
      {"plugin:app|bundle_type", nullptr},
      {"plugin:app|supports_multiple_windows", true},
  };
  // The overlay asks here, which shows that these answers are not reserved for the main window.
  for (const auto& c : cases) {
    auto reply = host.call_local("overlay", c.key);
    EXPECT_TRUE(reply.ok) << c.key;
    EXPECT_EQ(reply.value, c.value) << c.key;
  }
  // These two are refused; the test looks only at the failure and not at its wording.
  for (const char* key : {"plugin:app|app_hide", "plugin:app|set_app_theme"})
    EXPECT_FALSE(host.call_local("main", key).ok);
}

TEST(AppFacility, ListenersAreRegisteredAndRemovedByTheirPage) {
  PageHost host;
  // The handler is an object that carries channel number 9. The removal below names the same
  // listener by its event and that number as "channelId".
  json args = {{"event", "back-button"}, {"handler", {{"__channel__", 9}}}};
  EXPECT_TRUE(host.call_local("main", "plugin:app|register_listener", args).ok);
  // A bare number is not accepted as a handler, even though it is the same 9.
  EXPECT_FALSE(
      host.call_local("main", "plugin:app|register_listener", {{"event", "x"}, {"handler", 9}}).ok);
  json removal = {{"event", "back-button"}, {"channelId", 9}};
  // Event and channel both match, but the overlay did not register this listener. Had the refused
  // removal taken effect anyway, the owner's own removal further down would fail.
  EXPECT_FALSE(host.call_local("overlay", "plugin:app|remove_listener", removal).ok);
  // Nor does another frame's document in the same window.
  EXPECT_FALSE(
      host.call("main", host::PageOrigin::local(), "plugin:app|remove_listener", removal, "inner")
          .ok);
  EXPECT_TRUE(host.call_local("main", "plugin:app|remove_listener", removal).ok);
  // The first removal used the listener up, so repeating it is an error.
  EXPECT_FALSE(host.call_local("main", "plugin:app|remove_listener", removal).ok);
}

TEST(WindowFacility, AnswersQueriesOnTheProgramsWindows) {
  PageHost host;
  struct Case {
    const char* command;
    // The calls below come from the overlay, so a row with nullptr describes the overlay and must
    // expect its values, such as undecorated and always on top.
    const char* label;  // nullptr: the caller's own window
    json value;
  } cases[] = {
      {"get_all_windows", nullptr, {"main", "overlay"}},
      {"scale_factor", "overlay", 1.0},
      {"outer_position", "overlay", {{"x", 30}, {"y", 30}}},
      {"inner_position", "overlay", {{"x", 30}, {"y", 30}}},
      {"inner_size", "overlay", {{"width", 780}, {"height", 490}}},
      {"outer_size", nullptr, {{"width", 780}, {"height", 490}}},
      {"is_visible", "overlay", false},
      {"is_visible", "main", true},
      {"is_always_on_top", nullptr, true},
      {"is_decorated", nullptr, false},
      {"is_decorated", "main", true},
      {"is_fullscreen", nullptr, false},
      {"is_minimized", nullptr, false},
      {"is_maximized", nullptr, false},
      {"is_focused", nullptr, false},
      {"is_enabled", nullptr, true},
      {"is_closable", "main", true},
      {"theme", nullptr, "light"},
      {"activity_name", nullptr, nullptr},
      {"scene_identifier", nullptr, nullptr},
      {"cursor_position", nullptr, {{"x", 0}, {"y", 0}}},
  };
  for (const auto& c : cases) {
    // Without a label the call carries an empty object and leaves the key out, rather than sending
    // a null label.
    json args = c.label ? json{{"label", c.label}} : json::object();
    auto reply = host.call_local("overlay", std::string("plugin:window|") + c.command, args);
    EXPECT_TRUE(reply.ok) << c.command << " " << reply.value;
    EXPECT_EQ(reply.value, c.value) << c.command;
  }
  auto title = host.call_local("main", "plugin:window|title");
  // The expected title is read from the configuration instead of being written out, so changing
  // the title there does not break this test. It relies on the main window being the first one
  // defined.
  EXPECT_EQ(title.value, host.app().context().configuration.app.windows[0].title);
  auto missing = host.call_local("main", "plugin:window|is_visible", {{"label", "settings"}});
  // An unknown label is answered with an error that names it, not with a default such as false.
  EXPECT_EQ(missing.value, "window not found: settings");
}

TEST(WindowFacility, FollowsTheWindowAsItChanges) {
  PageHost host;
  // Points at the backend's own window record, so the writes below change what the next query
  // finds without any command being sent.
  auto* overlay = host.backend().window("overlay");
  overlay->visible = true;
  overlay->scale_factor = 1.5;
  overlay->width = 400;
  EXPECT_EQ(host.call_local("main", "plugin:window|is_visible", {{"label", "overlay"}}).value,
            true);
  // Sizes are reported in physical pixels, the logical size times the scale factor: 400 * 1.5 =
  // 600, and the untouched height 490 * 1.5 = 735.
  EXPECT_EQ(host.call_local("main", "plugin:window|inner_size", {{"label", "overlay"}}).value,
            json({{"width", 600}, {"height", 735}}));
}

constexpr const char* kToggleMaximize = "plugin:window|internal_toggle_maximize";

TEST(WindowFacility, TheMaximizeToggleMaximizesTheCallersWindowThenRestoresIt) {
  PageHost host;
  // Always asks from the main window and names the target by label. The query follows its label,
  // unlike the toggle, so both windows can be watched from one page.
  auto maximized = [&](const char* label) {
    return host.call_local("main", "plugin:window|is_maximized", {{"label", label}}).value;
  };
  // A label in the call does not redirect it: the caller's own window changes.
  auto first = host.call_local("overlay", kToggleMaximize, {{"label", "main"}});
  EXPECT_TRUE(first.ok) << first.value;
  EXPECT_EQ(first.value, nullptr);
  EXPECT_EQ(maximized("overlay"), true);
  EXPECT_EQ(maximized("main"), false);
  // The same command sent again reverses the first, since it acts on the window's present state.
  EXPECT_EQ(host.call_local("overlay", kToggleMaximize).value, nullptr);
  EXPECT_EQ(maximized("overlay"), false);

  // Makes the next attempt to maximize the main window fail in the backend, to show that the
  // platform's error reaches the page as text instead of being answered with null.
  host.backend().fail_op("main", host::WindowOp::SetMaximized,
                         {host::PlatformError::EventLoopClosed, {}});
  EXPECT_EQ(host.call_local("main", kToggleMaximize).value,
            "runtime error: failed to send message to the webview");
}

TEST(WindowFacility, AWindowThatMayNotChangeSizeIsNotMaximized) {
  struct Case {
    // Both flags must be true for the toggle to act, so the three rows cover each combination in
    // which at least one is false.
    bool resizable, maximizable;
  } cases[] = {{false, true}, {true, false}, {false, false}};
  for (const auto& c : cases) {
    PageHost host;
    // The definitions are changed after the host was built, so this works only as long as the
    // toggle looks at the configuration held in the state when it is called. Changing all windows
    // saves searching for the main one.
    for (auto& def : host.app().state()->context.configuration.app.windows) {
      def.resizable = c.resizable;
      def.maximizable = c.maximizable;
    }
    auto reply = host.call_local("main", kToggleMaximize);
    // Declining to maximize is not an error. The page gets the same null as after a real change,
    // so the window itself has to be inspected.
    EXPECT_TRUE(reply.ok) << reply.value;
    EXPECT_EQ(reply.value, nullptr);
    EXPECT_FALSE(host.backend().window("main")->maximized)
        << "resizable " << c.resizable << ", maximizable " << c.maximizable;
  }
}

TEST(WindowFacility, ReportsTheMonitors) {
  PageHost host;
  // The one monitor that the queries below must agree on. Its work area equals its full size, as
  // nothing is set aside for panels.
  json monitor = {
      {"name", "headless"},
      {"size", {{"width", 1920}, {"height", 1080}}},
      {"position", {{"x", 0}, {"y", 0}}},
      {"workArea",
       {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1080}}}}},
      {"scaleFactor", 1.0}};
  EXPECT_EQ(host.call_local("main", "plugin:window|available_monitors").value,
            json::array({monitor}));
  EXPECT_EQ(host.call_local("main", "plugin:window|primary_monitor").value, monitor);
  EXPECT_EQ(host.call_local("main", "plugin:window|current_monitor").value, monitor);
  // The point (10, 10) lies within the 1920 by 1080 area that starts at (0, 0).
  EXPECT_EQ(
      host.call_local("main", "plugin:window|monitor_from_point", {{"x", 10}, {"y", 10}}).value,
      monitor);
  // A point left of the monitor gives null; the nearest monitor is not offered in its place.
  EXPECT_EQ(
      host.call_local("main", "plugin:window|monitor_from_point", {{"x", -5}, {"y", 10}}).value,
      nullptr);
}

TEST(WebviewFacility, EachWindowHoldsOneWebViewFillingIt) {
  PageHost host;
  EXPECT_EQ(host.call_local("main", "plugin:webview|get_all_webviews").value,
            json::parse(R"([{"label":"main","windowLabel":"main"},
                            {"label":"overlay","windowLabel":"overlay"}])"));
  // The size equals the overlay's inner size, 780 by 490 at scale factor 1.
  EXPECT_EQ(host.call_local("overlay", "plugin:webview|webview_size").value,
            json({{"width", 780}, {"height", 490}}));
  EXPECT_EQ(
      host.call_local("overlay", "plugin:webview|webview_position", {{"label", "main"}}).value,
      json({{"x", 0}, {"y", 0}}));
  // The developer tools toggle is answered like an unknown command.
  EXPECT_EQ(host.call_local("main", "plugin:webview|internal_toggle_devtools").value,
            "Command plugin:webview|internal_toggle_devtools not found");
}

// A page cannot build menus or tray icons by command. The reply repeats the whole key, prefix
// included, so the expected text is put together from the key itself.
TEST(MenuAndTray, AreAnsweredAsCommandsNoFacilityTakes) {
  PageHost host;
  for (const char* key :
       {"plugin:menu|new", "plugin:menu|popup", "plugin:tray|new", "plugin:tray|set_tooltip"})
    EXPECT_EQ(host.call_local("main", key).value, std::string("Command ") + key + " not found");
}

}  // namespace
}  // namespace mivra::test
