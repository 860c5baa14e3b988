/*
 * Checks how an emitted event finds its listeners, first by the matching rule alone, then through
 * listen, emit and unlisten calls sent by the pages of a headless host. A listen call leaves a
 * listener in one document of a window, an emission sends messages to the documents it reaches,
 * and the tests read those back by their callback numbers. Messages to a document add up until it
 * is replaced, so a later expectation also counts what earlier emissions sent. Where a test has
 * several listeners, each gets its own handler number, which tells them apart.
 */
#include "host/facilities/event/event.hpp"

#include <gtest/gtest.h>

#include "host/bridge.hpp"
#include "page_host.hpp"

namespace mivra::test {
namespace {

using host::facilities::EventTarget;
using nlohmann::json;

TEST(EventTargets, AnEmissionReachesTheListenersItNames) {
  // The default-made target names no label. As an emission it reaches both listeners tried with
  // it; as a listener's wish it is judged by the page the listener lives in.
  const EventTarget any{}, app{EventTarget::App, ""}, main_window{EventTarget::Window, "main"},
      main_view{EventTarget::Webview, "main"}, main_label{EventTarget::AnyLabel, "main"},
      overlay_window{EventTarget::Window, "overlay"}, main_both{EventTarget::WebviewWindow, "main"};
  // A row reads: an emission to `emitted` meets a listener that asked for `wanted` and lives in
  // `page`. The page decides only where the listener asked for no label: main_window reaches `any`
  // in "main" but not in "overlay", while a listener in "overlay" that asked for the window "main"
  // does hear it. Kinds must agree, so main_view misses main_window, but AnyLabel and
  // WebviewWindow cross over to the kinds tried here.
  struct Case {
    EventTarget emitted, wanted;
    const char* page;
    bool reaches;
  } cases[] = {
      {any, overlay_window, "overlay", true},
      {any, any, "main", true},
      {main_window, any, "main", true},
      {main_window, any, "overlay", false},
      {main_window, main_window, "overlay", true},
      {main_window, overlay_window, "main", false},
      {main_label, main_view, "main", true},
      {main_view, main_window, "main", false},
      {main_both, main_view, "main", true},
      {main_both, main_window, "main", true},
      {app, app, "main", true},
      {app, main_window, "main", false},
      {app, any, "main", false},
  };
  // The targets are printed on failure because all the rows share one assertion.
  for (const auto& c : cases)
    EXPECT_EQ(host::facilities::event_reaches(c.emitted, c.wanted, c.page), c.reaches)
        << c.emitted.kind << c.emitted.label << " -> " << c.wanted.kind << c.wanted.label << " in "
        << c.page;
}

// GoogleTest builds a new fixture for each test, so no listener or message carries over from one
// test to the next.
class Events : public ::testing::Test {
 protected:
  // Returns the listener's id, which unlisten later takes as `eventId`. A null target is sent on
  // as JSON null.
  json listen(const std::string& window, const std::string& event, json target, int handler,
              const std::string& frame = {}) {
    auto reply = host.call(window, host::PageOrigin::local(), "plugin:event|listen",
                           {{"event", event}, {"target", target}, {"handler", handler}}, frame);
    // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(reply.ok) << reply.value;
    return reply.value;
  }
  // The handlers that the host called in one document of a window, in order.
  std::vector<int> heard(const std::string& window, const std::string& frame = {}) {
    std::vector<int> out;
    for (const auto& message : host.received(window, frame)) out.push_back(message["callback"]);
    return out;
  }
  // Sent from the page of "overlay", without target or payload, so what the documents of "main"
  // hear has crossed from another window.
  void emit(const std::string& event) {
    EXPECT_TRUE(host.call_local("overlay", "plugin:event|emit", {{"event", event}}).ok);
  }
  PageHost host;
};

TEST_F(Events, EmitReachesEveryListenerAndEmitToOnlyItsTarget) {
  auto main_id = listen("main", "score", {{"kind", "Window"}, {"label", "main"}}, 11);
  listen("overlay", "score", {{"kind", "Any"}}, 22);
  // This listener waits for a different event and must stay silent; a call to 33 would break the
  // count of two messages for "overlay" below.
  listen("overlay", "other", {{"kind", "Any"}}, 33);

  // Without a target the event goes to both "score" listeners, though one asked for the window
  // "main" and the other for Any.
  EXPECT_TRUE(
      host.call_local("overlay", "plugin:event|emit", {{"event", "score"}, {"payload", 5}}).ok);
  // Now the page of "main" sends to the window "overlay". Handler 22 asked for Any and lives
  // there, so it hears the 6; handler 11 does not, even though its own page is the sender.
  EXPECT_TRUE(host.call_local("main", "plugin:event|emit_to",
                              {{"target", {{"kind", "Window"}, {"label", "overlay"}}},
                               {"event", "score"},
                               {"payload", 6}})
                  .ok);
  // The whole list is compared, which fixes the shape of a message and also shows that payload 6
  // never came to "main".
  EXPECT_EQ(
      host.received("main"),
      (std::vector<json>{
          {{"callback", 11}, {"payload", {{"event", "score"}, {"id", main_id}, {"payload", 5}}}}}));
  auto overlay = host.received("overlay");
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(overlay.size(), 2u);
  EXPECT_EQ(overlay[0]["payload"]["payload"], 5);
  EXPECT_EQ(overlay[1]["payload"]["payload"], 6);
  EXPECT_EQ(overlay[1]["callback"], 22);
}

TEST_F(Events, AttachingALoggerListensForLogRecords) {
  // What the log member sends when a page attaches a logger; nothing emits the event.
  auto id = listen("overlay", "log://log", {{"kind", "Any"}}, 4);
  // The JSON parser stores a whole number without a minus sign as unsigned, so a string, a
  // fraction or a negative id would fail here.
  EXPECT_TRUE(id.is_number_unsigned());
  EXPECT_TRUE(
      host.call_local("overlay", "plugin:event|unlisten", {{"event", "log://log"}, {"eventId", id}})
          .ok);
}

TEST_F(Events, UnlistenStopsDeliveryForItsOwnPageOnly) {
  auto id = listen("main", "score", nullptr, 11);
  auto foreign =
      host.call_local("overlay", "plugin:event|unlisten", {{"event", "score"}, {"eventId", id}});
  // The call succeeds although it removed nothing, so `ok` does not tell a page that a listener is
  // gone. Only the next emission shows that the listener of "main" is still there.
  EXPECT_TRUE(foreign.ok);
  host.call_local("overlay", "plugin:event|emit", {{"event", "score"}});
  EXPECT_EQ(host.received("main").size(), 1u);
  host.call_local("main", "plugin:event|unlisten", {{"event", "score"}, {"eventId", id}});
  host.call_local("overlay", "plugin:event|emit", {{"event", "score"}});
  // Still one message: the second emission came after the listener's own page had removed it.
  EXPECT_EQ(host.received("main").size(), 1u);
}

TEST_F(Events, ANewDocumentForgetsTheListenersOfTheOldOne) {
  listen("main", "score", nullptr, 11);
  host.backend().load_document("main");
  host.call_local("overlay", "plugin:event|emit", {{"event", "score"}});
  // Nothing was sent before the load, so the empty list means that the old document's listener was
  // not called.
  EXPECT_TRUE(host.received("main").empty());
}

TEST_F(Events, EachFrameHearsWhatItRegisteredAndNothingElse) {
  // The window's top document and two frames in it; the frame "quiet" registers nothing.
  listen("main", "score", nullptr, 11);
  // The same event in the same window, but registered by the frame "ally"; the id is kept to try
  // its removal from each document in turn.
  auto framed = listen("main", "score", nullptr, 22, "ally");
  emit("score");
  EXPECT_EQ(heard("main"), std::vector<int>{11});
  EXPECT_EQ(heard("main", "ally"), std::vector<int>{22});
  EXPECT_EQ(heard("main", "quiet"), std::vector<int>{});

  // No other document of the window removes the frame's listener.
  for (const char* other : {"", "quiet"})
    host.call("main", host::PageOrigin::local(), "plugin:event|unlisten",
              {{"event", "score"}, {"eventId", framed}}, other);
  emit("score");
  // The second 22 shows that the attempts from the top document and from "quiet" left the listener
  // in place.
  EXPECT_EQ(heard("main", "ally"), (std::vector<int>{22, 22}));
  host.call("main", host::PageOrigin::local(), "plugin:event|unlisten",
            {{"event", "score"}, {"eventId", framed}}, "ally");
  emit("score");
  EXPECT_EQ(heard("main", "ally"), (std::vector<int>{22, 22}));
  // The top document heard all three emissions, so removing the frame's listener did not touch its
  // own.
  EXPECT_EQ(heard("main"), (std::vector<int>{11, 11, 11}));
}

TEST_F(Events, AFramesEndForgetsItsListenersAndANewTopDocumentForgetsEveryFrames) {
  listen("main", "score", nullptr, 11);
  listen("main", "score", nullptr, 22, "ally");
  listen("main", "score", nullptr, 33, "other");
  // Ends one frame only; the sibling frame and the top document must still hear the emission that
  // follows.
  host.backend().end_frame("main", "ally");
  emit("score");
  EXPECT_EQ(heard("main", "ally"), std::vector<int>{});
  EXPECT_EQ(heard("main", "other"), std::vector<int>{33});
  EXPECT_EQ(heard("main"), std::vector<int>{11});

  // Loading a top document also clears what was recorded for the window: the 11 and 33 seen above
  // are gone from the lists below, and the emission after the load adds nothing.
  host.backend().load_document("main");
  emit("score");
  EXPECT_EQ(heard("main", "other"), std::vector<int>{});
  EXPECT_EQ(heard("main"), std::vector<int>{});
}

TEST_F(Events, RefusesBadNamesTargetsAndHandlers) {
  // One fault to a row: a space in the name, a handler that is no number, a Window target without
  // its label, an unknown kind, an empty name, and a target that is no object.
  struct Case {
    const char* cmd;
    json args;
  } cases[] = {
      {"plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}},
      {"plugin:event|listen", {{"event", "ok"}, {"handler", "x"}}},
      {"plugin:event|listen", {{"event", "ok"}, {"handler", 1}, {"target", {{"kind", "Window"}}}}},
      {"plugin:event|listen", {{"event", "ok"}, {"handler", 1}, {"target", {{"kind", "Planet"}}}}},
      {"plugin:event|emit", {{"event", ""}}},
      {"plugin:event|emit_to", {{"event", "ok"}, {"target", 3}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(host.call_local("main", c.cmd, c.args).ok) << c.args;
}

TEST_F(Events, AWindowsOwnEventsReachItsListeners) {
  listen("overlay", "mivra://close-requested", {{"kind", "Window"}, {"label", "overlay"}}, 5);
  listen("overlay", "mivra://move", {{"kind", "Window"}, {"label", "overlay"}}, 6);
  // The test gives no coordinates here; the x and y of 30 expected below are filled in by the
  // host.
  host.app().emit_window_event("overlay", {host::WindowEvent::Moved, nullptr});
  host.backend().request_close("overlay");
  auto got = host.received("overlay");
  ASSERT_EQ(got.size(), 2u);
  // Messages come in the order of the events, not of the registrations: the move (6) was raised
  // before the close request (5), though its listener was added second.
  EXPECT_EQ(got[0]["callback"], 6);
  EXPECT_EQ(got[0]["payload"]["payload"], json({{"x", 30}, {"y", 30}}));
  EXPECT_EQ(got[1]["callback"], 5);
  EXPECT_EQ(got[1]["payload"]["event"], "mivra://close-requested");
}

// The tray's going is the program's own business: no page hears of it.
TEST_F(Events, NoPageHearsThatTheTrayIconWent) {
  // The page listens for six window events, so a tray event passed on under any of these names
  // would show up as a message.
  int id = 1;
  for (const char* name : {"mivra://close-requested", "mivra://destroyed", "mivra://focus",
                           "mivra://blur", "mivra://move", "mivra://resize"})
    listen("main", name, {{"kind", "Window"}, {"label", "main"}}, id++);
  host.app().emit_window_event("main", {host::WindowEvent::TrayIconGone, nullptr});
  EXPECT_TRUE(host.received("main").empty());
}

}  // namespace
}  // namespace mivra::test
