#include <gtest/gtest.h>

#include "commands/overlay_toggle.hpp"
#include "shell/handlers.hpp"
#include "common/headless_app.hpp"

namespace mivra::shell {
namespace {

TEST(WindowEvents, ClosingMainHidesItAndKeepsItAlive) {
  testing::HeadlessApp t;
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
