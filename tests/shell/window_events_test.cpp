#include <gtest/gtest.h>

#include "commands/overlay_toggle.hpp"
#include "common/headless_app.hpp"
#include "shell/handlers.hpp"

namespace mivra::shell {
namespace {

TEST(WindowEvents, ClosingMainHidesItToTheTrayAndKeepsItAlive) {
  testing::HeadlessApp t;
  ASSERT_TRUE(setup_app(t.app()));
  t.backend().clear_ops();
  t.backend().request_close("main");
  ASSERT_NE(t.backend().window("main"), nullptr);
  EXPECT_FALSE(t.window("main").visible);
  EXPECT_EQ(t.backend().ops(),
            (std::vector<host::headless::RecordedOp>{{"main", host::WindowOp::hide()}}));

  // A failed hide still keeps the window, as it was.
  t.window("main").visible = true;
  t.backend().fail_op("main", host::WindowOp::Hide, {host::PlatformError::Os, "refused"});
  t.backend().request_close("main");
  ASSERT_NE(t.backend().window("main"), nullptr);
  EXPECT_TRUE(t.window("main").visible);
}

TEST(WindowEvents, WithoutAShownTrayIconClosingMainMinimizesIt) {
  // Whether an icon shows is asked at each close: the area may come and go meanwhile.
  struct Case {
    const char* why;
    bool icon_built;
    bool area;
    host::WindowOp expected;
  };
  const Case cases[] = {
      {"no notification area", true, false, host::WindowOp::minimize()},
      {"no tray icon built", false, true, host::WindowOp::minimize()},
      {"neither", false, false, host::WindowOp::minimize()},
      {"the icon shows", true, true, host::WindowOp::hide()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::HeadlessApp t;
    if (c.icon_built) {
      ASSERT_TRUE(setup_app(t.app()));
    }
    t.backend().set_notification_area(c.area);
    t.backend().clear_ops();
    t.backend().request_close("main");
    ASSERT_NE(t.backend().window("main"), nullptr);
    EXPECT_EQ(t.backend().ops(), (std::vector<host::headless::RecordedOp>{{"main", c.expected}}));
    EXPECT_EQ(t.window("main").visible, c.expected.kind == host::WindowOp::Minimize);
    EXPECT_EQ(t.window("main").minimized, c.expected.kind == host::WindowOp::Minimize);
  }
}

TEST(WindowEvents, AnAreaThatComesOrGoesCountsAtTheNextClose) {
  testing::HeadlessApp t;
  ASSERT_TRUE(setup_app(t.app()));
  t.backend().set_notification_area(false);
  t.backend().clear_ops();
  t.backend().request_close("main");
  t.backend().set_notification_area(true);
  t.backend().request_close("main");
  t.backend().set_notification_area(false);
  t.backend().request_close("main");
  // The area went while main was hidden to it: main came back to the task bar first.
  EXPECT_EQ(t.backend().ops(),
            (std::vector<host::headless::RecordedOp>{{"main", host::WindowOp::minimize()},
                                                     {"main", host::WindowOp::hide()},
                                                     {"main", host::WindowOp::is_visible()},
                                                     {"main", host::WindowOp::minimize()},
                                                     {"main", host::WindowOp::show()},
                                                     {"main", host::WindowOp::minimize()}}));
}

TEST(WindowEvents, WhenTheAreaGoesAMainHiddenToTheTrayComesBackMinimized) {
  using host::WindowOp;
  struct Case {
    const char* why;
    bool hidden_to_tray;  // closed while the icon showed
    bool minimized;       // minimized by the user, still on the task bar
    std::vector<host::headless::RecordedOp> expected;
  };
  const std::vector<host::headless::RecordedOp> brought_back{
      {"main", WindowOp::is_visible()}, {"main", WindowOp::minimize()}, {"main", WindowOp::show()}};
  const std::vector<host::headless::RecordedOp> left{{"main", WindowOp::is_visible()}};
  const Case cases[] = {
      {"hidden to the tray", true, false, brought_back},
      {"shown", false, false, left},
      {"minimized", false, true, left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testing::HeadlessApp t;
    ASSERT_TRUE(setup_app(t.app()));
    if (c.hidden_to_tray) t.backend().request_close("main");
    t.window("main").minimized = c.minimized;
    t.backend().clear_ops();
    t.backend().set_notification_area(false);
    EXPECT_EQ(t.backend().ops(), c.expected);
    EXPECT_TRUE(t.window("main").visible);
    EXPECT_EQ(t.window("main").minimized, c.hidden_to_tray || c.minimized);
    EXPECT_FALSE(t.window("overlay").visible) << "the overlay stays hidden";

    // An area that comes back shows the icon again: a close hides main to it as before.
    t.backend().set_notification_area(true);
    t.backend().clear_ops();
    t.backend().request_close("main");
    EXPECT_EQ(t.backend().ops(),
              (std::vector<host::headless::RecordedOp>{{"main", WindowOp::hide()}}));
  }
}

TEST(WindowEvents, NoTrayIconGoneWhileTheIconStillShowsOrNeverShowed) {
  using host::WindowOp;
  // Never shown (no icon built): an area that goes takes no way back with it.
  testing::HeadlessApp never;
  never.window("main").visible = false;
  never.backend().set_notification_area(false);
  EXPECT_TRUE(never.backend().ops().empty());
  EXPECT_FALSE(never.window("main").visible);

  // A late report while the icon shows again: main stays in the tray.
  testing::HeadlessApp late;
  ASSERT_TRUE(setup_app(late.app()));
  late.backend().request_close("main");
  late.backend().clear_ops();
  handle_window_event(late.get("main"),
                      host::WindowEvent{host::WindowEvent::TrayIconGone, nullptr});
  EXPECT_TRUE(late.backend().ops().empty());
  EXPECT_FALSE(late.window("main").visible);

  // A visibility that cannot be read counts as hidden: bringing back a shown window is harmless.
  testing::HeadlessApp unreadable;
  ASSERT_TRUE(setup_app(unreadable.app()));
  unreadable.backend().fail_op("main", WindowOp::IsVisible, {host::PlatformError::Os, "refused"});
  unreadable.backend().clear_ops();
  unreadable.backend().set_notification_area(false);
  EXPECT_EQ(unreadable.backend().ops(),
            (std::vector<host::headless::RecordedOp>{{"main", WindowOp::is_visible()},
                                                     {"main", WindowOp::minimize()},
                                                     {"main", WindowOp::show()}}));
}

TEST(WindowEvents, ClosingTheOverlayClosesItForTheRestOfTheRun) {
  testing::HeadlessApp t;
  t.backend().request_close("overlay");
  EXPECT_EQ(t.backend().window("overlay"), nullptr);
  EXPECT_TRUE(t.backend().ops().empty());
  EXPECT_EQ(commands::toggle_overlay(t.app()).error(), "Fen\u00eatre overlay introuvable");
}

TEST(WindowEvents, OtherEventsAreLeftToTheHost) {
  testing::HeadlessApp t;
  bool prevented = false;
  for (auto kind :
       {host::WindowEvent::Destroyed, host::WindowEvent::Focused, host::WindowEvent::Unfocused,
        host::WindowEvent::Moved, host::WindowEvent::Resized}) {
    handle_window_event(t.get("main"), host::WindowEvent{kind, &prevented});
    handle_window_event(t.get("overlay"), host::WindowEvent{kind, &prevented});
  }
  // The overlay is no window of the tray's: losing the area leaves it as it is.
  t.window("overlay").visible = false;
  t.backend().set_notification_area(false);
  handle_window_event(t.get("overlay"),
                      host::WindowEvent{host::WindowEvent::TrayIconGone, nullptr});
  EXPECT_FALSE(prevented);
  EXPECT_TRUE(t.backend().ops().empty());
}

}  // namespace
}  // namespace mivra::shell
