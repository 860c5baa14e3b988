#include <gtest/gtest.h>

#include "commands/overlay_toggle.hpp"
#include "shell/handlers.hpp"
#include "common/headless_app.hpp"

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
  EXPECT_EQ(t.backend().ops(),
            (std::vector<host::headless::RecordedOp>{{"main", host::WindowOp::minimize()},
                                                     {"main", host::WindowOp::hide()},
                                                     {"main", host::WindowOp::minimize()}}));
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
        host::WindowEvent::Moved, host::WindowEvent::Resized})
    handle_window_event(t.get("main"), host::WindowEvent{kind, &prevented});
  EXPECT_FALSE(prevented);
  EXPECT_TRUE(t.backend().ops().empty());
}

}  // namespace
}  // namespace mivra::shell
