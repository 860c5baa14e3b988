/*
 * Checks the overlay commands by the window operations they send, the replies they give and the
 * state the window ends in. A test stages the window by writing to overlay() or by making an
 * operation fail, then uses call(), which empties the operation log, dispatches from the main
 * window and returns the reply. ops() therefore shows what the latest call sent and has to be read
 * before the next one. The window holds its outer position in physical pixels while pages speak in
 * logical ones, so most expected numbers come from a division or multiplication by the scale
 * factor.
 */
#include "commands/overlay_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "common/headless_app.hpp"
#include "host/facilities/window/window.hpp"

namespace mivra::commands {
namespace {

using host::PlatformError;
using host::WindowOp;
using host::headless::RecordedOp;
using nlohmann::json;
using testing::err;
using testing::HeadlessApp;
using testing::ok;

class OverlayCommands : public ::testing::Test {
 protected:
  // The lookup is dereferenced unchecked, so this must not be used once the overlay has been
  // destroyed.
  host::headless::WindowState& overlay() { return app.window("overlay"); }
  // Dispatches from the main window's page and gives the one answer.
  host::CommandReply call(const char* name, json args = json::object()) {
    // Without this, the exact comparisons with ops() would also see the operations of earlier
    // calls.
    app.backend().clear_ops();
    auto outcome = app.dispatch(name, std::move(args));
    EXPECT_TRUE(outcome.taken);
    EXPECT_EQ(outcome.replies.size(), 1u) << name;
    // ASSERT_EQ cannot be used in a function that returns a value, so a missing reply is reported
    // above and an empty one returned here instead of indexing an empty vector.
    return outcome.replies.empty() ? host::CommandReply{} : outcome.replies[0];
  }
  std::vector<RecordedOp> ops() { return app.backend().ops(); }
  static RecordedOp on_overlay(WindowOp op) { return {"overlay", op}; }

  // GoogleTest builds a new fixture object for every test, so failures and window state set in one
  // test do not reach the next.
  HeadlessApp app;
};

TEST_F(OverlayCommands, SizeIsRaisedToTheMinimumSideBySide) {
  // Each side is raised on its own: 800 by 100 becomes 800 by 260, and -5 by 900 becomes 360 by
  // 900. The inputs are json values so that whole numbers and fractions both reach the argument
  // reader.
  struct Case {
    json width, height;
    double sent_width, sent_height;
  } cases[] = {
      {100, 100, 360, 260}, {360, 260, 360, 260},
      {800, 100, 800, 260}, {-5, 900, 360, 900},
      {0, 0, 360, 260},     {359.5, 260.25, 360, 260.25},
      {800, 600, 800, 600}, {100000, 50000, 100000, 50000},
      // No size at all counts as below the minimum; no upper bound here.
      {NAN, -INFINITY, 360, 260},   {INFINITY, 3e9, INFINITY, 3e9},
  };
  for (const auto& c : cases) {
    // NaN and the infinities print as null here, as JSON has no text for them.
    SCOPED_TRACE(c.width.dump() + "x" + c.height.dump());
    EXPECT_EQ(call("set_overlay_size", {{"width", c.width}, {"height", c.height}}), ok("null"));
    EXPECT_EQ(ops(),
              std::vector{on_overlay(WindowOp::set_logical_size(c.sent_width, c.sent_height))});
    EXPECT_EQ(overlay().width, c.sent_width);
    EXPECT_EQ(overlay().height, c.sent_height);
  }
}

TEST_F(OverlayCommands, PositionIsPhysicalDividedByTheScaleFactor) {
  // 101 / 1.25 gives 80.8 and -101 / 2 gives -50.5, so fractions and signs are kept. The answers
  // are compared as text, so a whole number has to keep its ".0". The row with both 32-bit limits
  // needs double precision: a float would turn 2147483647 into 2147483648.
  struct Case {
    double scale;
    host::PhysicalPosition outer;
    const char* answer;
  } cases[] = {
      {1.5, {300, 150}, "[200.0,100.0]"},
      {1.25, {101, 0}, "[80.8,0.0]"},
      {1.0, {-1920, -300}, "[-1920.0,-300.0]"},  // a monitor left of and above the primary
      {2.0, {-101, -3}, "[-50.5,-1.5]"},
      {1.0, {2147483647, -2147483648}, "[2147483647.0,-2147483648.0]"},
      // A factor that could not be divided by counts as 1.0.
      {0.0, {300, 150}, "[300.0,150.0]"},
      {-1.5, {300, 150}, "[300.0,150.0]"},
      {NAN, {300, 150}, "[300.0,150.0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    overlay().scale_factor = c.scale;
    overlay().outer = c.outer;
    EXPECT_EQ(call("get_overlay_position"), ok(c.answer));
    // The order is part of the check: scale factor first, then position. The extra parentheses
    // keep the comma between the braces from splitting the macro's arguments.
    EXPECT_EQ(ops(), (std::vector{on_overlay(WindowOp::get_scale_factor()),
                                  on_overlay(WindowOp::get_outer_position())}));
  }
}

TEST_F(OverlayCommands, PositionsPastThePlatformsRangeEndAtItsEdge) {
  // At scale 2 a logical coordinate doubles on its way to the platform's 32-bit pixels.
  overlay().scale_factor = 2.0;
  // The 32-bit limits in logical units at scale 2: 2147483647 / 2 and -2147483648 / 2.
  const char* edges = "[1073741823.5,-1073741824.0]";
  // Doubling the most negative double overflows to minus infinity, which must still end at the
  // edge. For the last row, 20.25 * 2 is 40.5, which becomes pixel 41 and reads back as 20.5.
  struct Case {
    json x, y;
    const char* answer;
  } cases[] = {
      {3e9, -3e9, edges},
      {1e300, -1.7976931348623157e308, edges},
      {INFINITY, -INFINITY, edges},
      {NAN, NAN, "[0.0,0.0]"},
      {-1000, 20.25, "[-1000.0,20.5]"},  // inside the range: whole physical pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x.dump() + ", " + c.y.dump());
    EXPECT_EQ(call("set_overlay_position", {{"x", c.x}, {"y", c.y}}), ok("null"));
    EXPECT_EQ(call("get_overlay_position"), ok(c.answer));
    // Moving on from there by more than the range holds stays at the edge.
    EXPECT_EQ(call("move_overlay_window", {{"deltaX", 1e308}, {"deltaY", -1e308}}), ok("null"));
    EXPECT_EQ(call("get_overlay_position"), ok(edges));
  }
}

TEST_F(OverlayCommands, SizesPastThePlatformsRangeEndAtItsEdge) {
  overlay().scale_factor = 2.0;
  // 3e9 alone would fit in 32 unsigned bits; doubled to 6e9 by the scale factor it no longer does.
  for (double side : {3e9, 1e300, double(INFINITY)}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(call("set_overlay_size", {{"width", side}, {"height", side}}), ok("null"));
    auto seen = host::facilities::window_snapshot(app.handle(), "overlay");
    // A fatal check, because the snapshot is dereferenced on the next line.
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->inner_size, (host::PhysicalSize{UINT32_MAX, UINT32_MAX}));
  }
}

TEST_F(OverlayCommands, MoveAddsTheDeltaToTheLogicalPosition) {
  overlay().scale_factor = 1.5;
  overlay().outer = {300, 150};
  // 300 / 1.5 + 10 is 210 and 150 / 1.5 - 20 is 80. The delta is added after the division, so it
  // counts in logical units.
  EXPECT_EQ(call("move_overlay_window", {{"deltaX", 10}, {"deltaY", -20}}), ok("null"));
  EXPECT_EQ(ops(), (std::vector{on_overlay(WindowOp::get_scale_factor()),
                                on_overlay(WindowOp::get_outer_position()),
                                on_overlay(WindowOp::set_logical_position(210.0, 80.0))}));

  overlay().scale_factor = 1.25;
  overlay().outer = {101, 0};
  EXPECT_EQ(call("move_overlay_window", json::parse(R"({"deltaX": 0.5, "deltaY": -0.25})")),
            ok("null"));
  // Written as the same calculation, not as 81.3, because the doubles are compared exactly.
  EXPECT_EQ(ops().back(), on_overlay(WindowOp::set_logical_position(101 / 1.25 + 0.5, -0.25)));
}

TEST_F(OverlayCommands, UnreadableScaleFactorUsesThePhysicalCoordinates) {
  overlay().scale_factor = 2.0;
  overlay().outer = {300, 150};
  // The stored factor of 2.0 stays in place to expose a command that ignores the failure: it would
  // answer 150 and 75 instead of 300 and 150.
  app.backend().fail_op("overlay", WindowOp::GetScaleFactor, {PlatformError::Os, "no monitor"});
  EXPECT_EQ(call("get_overlay_position"), ok("[300.0,150.0]"));
  EXPECT_EQ(call("move_overlay_window", {{"deltaX", 1}, {"deltaY", 1}}), ok("null"));
  EXPECT_EQ(ops().back(), on_overlay(WindowOp::set_logical_position(301, 151)));
}

TEST_F(OverlayCommands, UnreadableOuterPositionFailsTheReadButNotTheMove) {
  const host::PhysicalPosition where{40, 50};
  overlay().outer = where;
  // An Os error carries its own text; the other two kinds come with an empty one and are answered
  // with a fixed sentence.
  struct Case {
    PlatformError error;
    const char* text;
  } cases[] = {
      {{PlatformError::Os, "the window system said no"}, "the window system said no"},
      {{PlatformError::NoAnswer, {}}, "runtime error: failed to receive message from webview"},
      {{PlatformError::EventLoopClosed, {}},
       "runtime error: failed to send message to the webview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    app.backend().fail_op("overlay", WindowOp::GetOuterPosition, c.error);
    EXPECT_EQ(call("get_overlay_position"), err(c.text));
    EXPECT_EQ(call("move_overlay_window", {{"deltaX", 10}, {"deltaY", 10}}), ok("null"));
    // The move stops after the two reads. With no starting point to add the delta to, it sends no
    // new position and still answers null.
    EXPECT_EQ(ops(), (std::vector{on_overlay(WindowOp::get_scale_factor()),
                                  on_overlay(WindowOp::get_outer_position())}));
    EXPECT_EQ(overlay().outer, where);
  }
}

TEST_F(OverlayCommands, OtherOperationsSendTheirValuesUnchanged) {
  EXPECT_EQ(call("set_overlay_position", {{"x", 1e7}, {"y", -123456.75}}), ok("null"));
  // A single operation: setting a position asks for neither the scale factor nor the old position.
  EXPECT_EQ(ops(), std::vector{on_overlay(WindowOp::set_logical_position(1e7, -123456.75))});

  EXPECT_EQ(call("start_drag_window"), ok("null"));
  EXPECT_EQ(ops(), std::vector{on_overlay(WindowOp::begin_drag())});
  EXPECT_TRUE(overlay().dragging);

  // The loop has to end on true, since the check after the hide expects click-through to be still
  // on.
  for (bool enabled : {true, false, true}) {
    EXPECT_EQ(call("set_overlay_click_through", {{"enabled", enabled}}), ok("null"));
    EXPECT_EQ(ops(), std::vector{on_overlay(WindowOp::set_click_through(enabled))});
    EXPECT_EQ(overlay().click_through, enabled);
  }
  // Hiding leaves click-through as the page set it.
  EXPECT_EQ(call("emergency_close_overlay"), ok("null"));
  EXPECT_TRUE(overlay().click_through);
  // The main window is never touched.
  for (const auto& op : app.backend().ops()) EXPECT_EQ(op.label, "overlay");
}

TEST_F(OverlayCommands, FailedOperationsAnswerThePlatformsText) {
  struct Case {
    const char* name;
    json args;
    // The operation made to fail. For the move it is the last of three, so both reads succeed and
    // the error comes from sending the new position.
    WindowOp::Kind failing;
  } cases[] = {
      {"start_drag_window", json::object(), WindowOp::BeginDrag},
      {"set_overlay_size", {{"width", 500}, {"height", 500}}, WindowOp::SetLogicalSize},
      {"set_overlay_position", {{"x", 1}, {"y", 2}}, WindowOp::SetLogicalPosition},
      {"move_overlay_window", {{"deltaX", 1}, {"deltaY", 2}}, WindowOp::SetLogicalPosition},
      {"set_overlay_click_through", {{"enabled", true}}, WindowOp::SetClickThrough},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the failure of the previous case, so the error can come from this case's operation
    // alone.
    app.backend().clear_failures();
    app.backend().fail_op("overlay", c.failing, {PlatformError::EventLoopClosed, {}});
    EXPECT_EQ(call(c.name, c.args), err("runtime error: failed to send message to the webview"));
  }
}

TEST_F(OverlayCommands, EmergencyCloseHidesAndAnswersNullEvenWhenTheHideFails) {
  // The overlay's definition starts it hidden, so it is shown first; otherwise the check for false
  // could pass without any hide.
  overlay().visible = true;
  EXPECT_EQ(call("emergency_close_overlay"), ok("null"));
  EXPECT_EQ(ops(), std::vector{on_overlay(WindowOp::hide())});
  EXPECT_FALSE(overlay().visible);

  overlay().visible = true;
  app.backend().fail_op("overlay", WindowOp::Hide, {PlatformError::Os, "refused"});
  EXPECT_EQ(call("emergency_close_overlay"), ok("null"));
  // The window really is still on screen, though the page got the same null as after a successful
  // hide.
  EXPECT_TRUE(overlay().visible);
}

TEST_F(OverlayCommands, WithTheOverlayGoneEveryCommandSaysSoAfterReadingItsArguments) {
  app.backend().destroy_window("overlay");
  struct Case {
    const char* name;
    // nullptr becomes a JSON null, so the commands without arguments are called here without even
    // an empty object.
    json args;
  } cases[] = {
      {"start_drag_window", nullptr},
      {"set_overlay_size", {{"width", 1}, {"height", 1}}},
      {"move_overlay_window", {{"deltaX", 1}, {"deltaY", 1}}},
      {"set_overlay_position", {{"x", 1}, {"y", 1}}},
      {"get_overlay_position", nullptr},
      {"set_overlay_click_through", {{"enabled", false}}},
      {"emergency_close_overlay", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), err("Overlay window not found"));
  EXPECT_TRUE(ops().empty());
  // An argument error still comes first.
  EXPECT_EQ(call("set_overlay_size", {{"width", 1}}),
            err("invalid args `height` for command `set_overlay_size`: command set_overlay_size "
                "missing required key height"));
}

}  // namespace
}  // namespace mivra::commands
