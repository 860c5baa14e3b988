/*
 * Drives command dispatch on the headless application: a name is matched to a command, its
 * arguments are read from the page's payload, and the answer is compared as JSON or error text on
 * the reply channel. Commands that answer at once are mostly run through app.dispatch, whose
 * outcome holds the taken flag and the replies so far. Commands that answer from a task are built
 * with app.call, handed to dispatch_command and then waited for through their Replies. The last
 * test leaves the commands aside and races threads on a bare ReplyChannel to hold it to a single
 * answer.
 */
#include "shell/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <set>
#include <thread>

#include "common/headless_app.hpp"

namespace mivra::shell {
namespace {

using nlohmann::json;
using testing::err;
using testing::HeadlessApp;
using testing::ok;
using testing::Replies;

TEST(MatchCommand, EveryNameMatchesItselfOnly) {
  std::set<std::size_t> lengths;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    // The cast walks the enumerators by number, so Command has to run from 0 to kCommandCount - 1
    // without gaps.
    auto command = static_cast<Command>(i);
    EXPECT_EQ(match_command(command_name(command)), command) << command_name(command);
    lengths.insert(command_name(command).size());
  }
  // The set holds distinct lengths, so names of equal length count once: set_overlay_size and
  // check_app_update both give 16. A command whose name has a new length fails here until the list
  // is extended.
  EXPECT_EQ(lengths, (std::set<std::size_t>{12, 14, 15, 16, 17, 18, 19, 20, 21, 23, 25, 29}));
  // Matching has to stay usable in constant expressions; otherwise this line no longer compiles.
  static_assert(match_command("set_overlay_size") == Command::SetOverlaySize);
}

TEST(MatchCommand, NearMissesMatchNothing) {
  // Several of these have the length of a real name, so length alone must not decide:
  // get_app_versio has 14 bytes and check_app_updatE has 16, both in the set above. 0123456789abc
  // has 13, a length no command has, and the last entry has 30, one more than the longest name.
  for (const char* name :
       {"", "Toggle_overlay", "TOGGLE_OVERLAY", "toggle_overlay ", " toggle_overlay",
        "toggle_overla", "toggle_overlayy", "toggle-overlay", "get_app_versio", "0123456789abc",
        "check_app_updatE", "plugin:opener|open_url", "is_valorant_running_",
        "download_and_launch_installerX"}) {
    EXPECT_EQ(match_command(name), std::nullopt) << name;
  }
  // The explicit lengths keep the NUL byte inside the view. Here it takes the place of the final
  // r, giving 12 bytes, just as many as open_browser.
  EXPECT_EQ(match_command(std::string_view("open_browse\0", 12)), std::nullopt);
  // Read as a plain C string this would stop at the NUL and match open_browser; as 13 bytes it
  // must not.
  EXPECT_EQ(match_command(std::string_view("open_browser\0", 13)), std::nullopt);
}

// An unknown name leaves the reply channel untouched, so whoever made the call can still answer
// it.
TEST(Dispatch, UnknownNamesAreGivenBackUnanswered) {
  HeadlessApp app;
  for (const char* name : {"", "toggle_overlay ", "Toggle_overlay", "13-bytes-name", "nope"}) {
    auto outcome = app.dispatch(name);
    EXPECT_FALSE(outcome.taken) << name;
    EXPECT_TRUE(outcome.replies.empty()) << name;
  }
  // Two of the names differ from toggle_overlay by just a space or a capital; neither may have
  // toggled the window.
  EXPECT_FALSE(app.window("overlay").visible);
}

TEST(Dispatch, SynchronousCommandsAnswerOnceBeforeReturning) {
  HeadlessApp app;
  // The null payload does no harm because this command reads no arguments. The expected reply is
  // JSON text, hence the quotes inside the string.
  auto outcome = app.dispatch("get_app_version", json(nullptr));
  EXPECT_TRUE(outcome.taken);
  EXPECT_EQ(outcome.replies, std::vector{ok("\"1.0.0\"")});
}

TEST(Dispatch, PageCallsReachItThroughTheHostWithTheirApplication) {
  HeadlessApp app;
  Replies version, moved;
  // These calls enter through the host's page-call entry instead of dispatch_command, so they also
  // prove that the builder connected the dispatcher to the host.
  app.handle().handle_page_call({.webview = {"main", "main"},
                                 .origin = host::PageOrigin::local(),
                                 .key = "get_app_version",
                                 .args = json::object(),
                                 .reply = version.channel()});
  app.handle().handle_page_call({.webview = {"overlay", "overlay"},
                                 .origin = host::PageOrigin::local(),
                                 .key = "set_overlay_position",
                                 .args = json{{"x", 5}, {"y", 6}},
                                 .reply = moved.channel()});
  EXPECT_EQ(version.all(), std::vector{ok("\"1.0.0\"")});
  EXPECT_EQ(moved.all(), std::vector{ok("null")});
  // The overlay starts at 30,30, so finding it at 5,6 shows that the call reached this
  // application's window and not merely that it was answered.
  EXPECT_EQ(app.window("overlay").outer, (host::PhysicalPosition{5, 6}));
}

TEST(Dispatch, ArgumentErrorsAreAnsweredAndTheBodyDoesNotRun) {
  HeadlessApp app;
  // One bad call: the command name, the payload sent and the full error text expected back.
  // Arguments are read in order and the first bad one ends the reading: with r as 300 and g as a
  // string, the error names r. A payload that is an array or null is reported as a missing key,
  // while raw bytes get a message of their own.
  struct Case {
    const char* name;
    host::CallPayload args;
    const char* error;
  } cases[] = {
      {"open_browser", json::object(),
       "invalid args `url` for command `open_browser`: command open_browser missing required key "
       "url"},
      {"open_browser", json{{"url", 7}},
       "invalid args `url` for command `open_browser`: invalid type: integer `7`, expected a "
       "string"},
      {"open_browser", host::RawBytes{'h', 't'},
       "invalid args `url` for command `open_browser`: command open_browser expected a value for "
       "key url but the IPC call used a bytes payload"},
      {"set_titlebar_color", json{{"r", 300}, {"g", "x"}},
       "invalid args `r` for command `set_titlebar_color`: invalid value: integer `300`, expected "
       "u8"},
      {"set_titlebar_color", json::parse(R"({"r": 12.5})"),
       "invalid args `r` for command `set_titlebar_color`: invalid type: floating point `12.5`, "
       "expected u8"},
      {"set_titlebar_color", json{{"r", 255}, {"g", 0}},
       "invalid args `b` for command `set_titlebar_color`: command set_titlebar_color missing "
       "required key b"},
      {"set_overlay_size", json{{"width", nullptr}, {"height", 100}},
       "invalid args `width` for command `set_overlay_size`: invalid type: unit value, expected "
       "f64"},
      {"set_overlay_size", json::array({800, 600}),
       "invalid args `width` for command `set_overlay_size`: command set_overlay_size missing "
       "required key width"},
      {"set_overlay_size", json(nullptr),
       "invalid args `width` for command `set_overlay_size`: command set_overlay_size missing "
       "required key width"},
      {"set_overlay_size", json{{"width", 800}},
       "invalid args `height` for command `set_overlay_size`: command set_overlay_size missing "
       "required key height"},
      {"move_overlay_window", json{{"deltax", 1}, {"deltaY", 1}},
       "invalid args `deltaX` for command `move_overlay_window`: command move_overlay_window "
       "missing required key deltaX"},
      {"set_overlay_click_through", json{{"enabled", "true"}},
       "invalid args `enabled` for command `set_overlay_click_through`: invalid type: string "
       "\"true\", expected a boolean"},
      {"register_overlay_shortcut", json{{"shortcut", nullptr}},
       "invalid args `shortcut` for command `register_overlay_shortcut`: invalid type: unit "
       "value, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Operations are cleared for each case so that the emptiness check below speaks for this call
    // alone.
    app.backend().clear_ops();
    auto outcome = app.dispatch(c.name, c.args);
    // A call with bad arguments still counts as taken: the name was known, and the error is its
    // one answer.
    EXPECT_TRUE(outcome.taken);
    EXPECT_EQ(outcome.replies, std::vector{err(c.error)});
    EXPECT_TRUE(app.backend().ops().empty());
  }
  // open_browser would leave its trace in the opened URLs and not among the window operations, so
  // it needs this separate check.
  EXPECT_TRUE(app.backend().opened_urls().empty());
}

TEST(Dispatch, CommandsWithoutPageArgumentsRunWhateverTheArgumentsAre) {
  HeadlessApp app;
  for (host::CallPayload args : {host::CallPayload(json::array()), host::CallPayload(json(nullptr)),
                                 host::CallPayload(host::RawBytes{0xff})}) {
    EXPECT_EQ(app.dispatch("get_app_version", args).replies, std::vector{ok("\"1.0.0\"")});
    // The coordinates are answered as floating-point JSON, so 30 is written 30.0.
    EXPECT_EQ(app.dispatch("get_overlay_position", args).replies, std::vector{ok("[30.0,30.0]")});
  }
}

TEST(Dispatch, SetTitlebarColorReadsTheCallingWindowAndAnswersNull) {
  HeadlessApp app;
  for (const char* window : {"main", "overlay"}) {
    auto outcome = app.dispatch("set_titlebar_color", json{{"r", 255}, {"g", 0}, {"b", 0}}, window);
    EXPECT_EQ(outcome.replies, std::vector{ok("null")}) << window;
  }
  Replies replies;
  auto call = app.call("set_titlebar_color", json{{"r", 1}, {"g", 2}, {"b", 3}}, replies);
  // The webview label is changed after the call is built, so it no longer names a webview window
  // of the application. The call is still taken and gets an error as its answer.
  call.webview.webview_label = "other";
  EXPECT_TRUE(dispatch_command(call));
  EXPECT_EQ(replies.all(), std::vector{err("current webview is not a WebviewWindow")});
}

TEST(Dispatch, UpdateCommandsAreTakenAtOnceAndTheirTaskAnswersArgumentErrors) {
  HeadlessApp app;
  for (const char* name : {"apply_in_place_update", "download_and_launch_installer"}) {
    Replies replies;
    // Keys are case-sensitive: URL does not stand in for url, so the task stops at its arguments
    // and never uses the address.
    auto call = app.call(name, json{{"URL", "https://x.example/setup.exe"}}, replies);
    EXPECT_TRUE(dispatch_command(call));
    // Being taken only means the task was started; its answer may come later, so the test has to
    // wait before looking.
    auto answers = replies.wait();
    // Fatal on purpose: without an answer, reading answers[0] below would be out of range.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], err("invalid args `url` for command `" + std::string(name) +
                              "`: command " + name + " missing required key url"));
  }
}

TEST(Dispatch, TwoUpdateTasksInQuickSuccessionAnswerTheirOwnCallsOnce) {
  HeadlessApp app;
  Replies first, second;
  // The two payloads fail in different ways, null as a missing key and raw bytes as a wrong
  // payload kind, so an answer sent to the wrong call would show.
  auto a = app.call("apply_in_place_update", json(nullptr), first);
  auto b = app.call("download_and_launch_installer", host::RawBytes{}, second);
  EXPECT_TRUE(dispatch_command(a));
  EXPECT_TRUE(dispatch_command(b));
  first.wait();
  second.wait();
  EXPECT_EQ(first.all(),
            std::vector{err("invalid args `url` for command `apply_in_place_update`: command "
                            "apply_in_place_update missing required key url")});
  EXPECT_EQ(second.all(),
            std::vector{err("invalid args `url` for command `download_and_launch_installer`: "
                            "command download_and_launch_installer expected a value for key url "
                            "but the IPC call used a bytes payload")});
}

TEST(Dispatch, TwoUpdateChecksRunAsIndependentTasksEachAnsweredOnce) {
  // Both Replies are declared outside the block so that they outlive the application and its
  // tasks. The counts are read after it has ended, when a second answer from either task would
  // already be included.
  Replies first, second;
  {
    HeadlessApp app;
    auto a = app.call("check_app_update", json::object(), first);
    auto b = app.call("check_app_update", json::object(), second);
    EXPECT_TRUE(dispatch_command(a));
    EXPECT_TRUE(dispatch_command(b));
    first.wait();
    second.wait();
  }  // the application ends only once both tasks have let go of their calls
  EXPECT_EQ(first.all().size(), 1u);
  EXPECT_EQ(second.all().size(), 1u);
}

// Eight threads answer the same channel in each of 200 rounds. One answer may reach the callback,
// and one thread may be told that its answer was accepted.
TEST(ReplyChannel, TakesExactlyOneAnswerWhenThreadsRace) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> delivered = 0;
    host::ReplyChannel channel([&](host::CommandReply) { ++delivered; });
    std::atomic<int> accepted = 0;
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        // The barrier lets the threads go once all eight have arrived; without it the first could
        // finish before the last was even created, and there would be little to race.
        start.arrive_and_wait();
        if (channel.answer(ok(std::to_string(i)))) ++accepted;
      });
    // Joining comes before the checks because the counters are final only then, and because the
    // threads hold references to the channel and counters of this round.
    for (auto& t : threads) t.join();
    ASSERT_EQ(delivered, 1);
    ASSERT_EQ(accepted, 1);
    ASSERT_TRUE(channel.answered());
  }
}

}  // namespace
}  // namespace mivra::shell
