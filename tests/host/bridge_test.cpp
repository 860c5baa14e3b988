/*
 * Checks the bridge between page and host from the outside: which scripts a document gets, how
 * message text turns into a command or an error, how replies and channel messages are written
 * back, and which keys the ACL refuses. A test that needs a running host builds its own PageHost,
 * acts in the name of a window, then reads the replies or what that window received. send_text
 * posts a raw message and drains the backend before it returns, while the channel race drains by
 * itself before it reads. The script comparisons read the source tree through source_file, so they
 * need the sources where MIVRA_SOURCE_DIR points.
 */
#include "host/bridge.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "common/deep_json.hpp"
#include "config/scripts/page_scripts.hpp"
#include "host/acl/check.hpp"
#include "host/call_key.hpp"
#include "host/facilities/opener/opener.hpp"
#include "host/facilities/process/process.hpp"
#include "page_host.hpp"

namespace mivra::test {
namespace {

using nlohmann::json;

host::AppBuilder with_opener_and_process() {
  host::AppBuilder builder;
  builder.register_facility(std::make_unique<host::facilities::OpenerFacility>());
  builder.register_facility(std::make_unique<host::facilities::ProcessFacility>());
  return builder;
}

// Binary mode keeps line endings as they are, so a comparison is byte for byte. A file that cannot
// be opened gives an empty string, not an error.
std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(MIVRA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(PageBridge, EmbedsTheScriptsByteForByteInTheirOrder) {
  auto scripts = config::page_scripts();
  const char* files[] = {"core.js",   "global_shortcut.js", "log.js",
                         "opener.js", "process.js",         "updater.js"};
  // Stops the test here on another count, since the loop below indexes up to 5.
  ASSERT_EQ(scripts.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(scripts[i], source_file(std::string("src/config/scripts/") + files[i])) << files[i];
  EXPECT_EQ(host::bridge::bridge_script(), source_file("src/host/bridge.js"));
}

TEST(PageBridge, EveryDocumentRunsTransportBridgeInterfaceThenFacilityScripts) {
  PageHost host(with_opener_and_process());
  auto scripts = host::bridge::document_start_scripts(host.app(), "TRANSPORT");
  auto page = config::page_scripts();
  // One transport script, one bridge script, the page scripts and a single facility script: with
  // six page scripts that makes 9. The opener supplies the last one, so the process facility must
  // add none.
  ASSERT_EQ(scripts.size(), 2 + page.size() + 1);
  EXPECT_EQ(scripts[0], "TRANSPORT");
  EXPECT_EQ(scripts[1], host::bridge::bridge_script());
  for (std::size_t i = 0; i < page.size(); ++i) EXPECT_EQ(scripts[2 + i], page[i]);
  EXPECT_EQ(scripts.back(), source_file("src/host/facilities/opener/link_click.js"));
}

TEST(PageBridge, BothWindowsGetTheScriptsForEveryDocument) {
  PageHost host(with_opener_and_process());
  for (const char* window : {"main", "overlay"}) {
    auto scripts = host.backend().document_scripts(window);
    // The transport script differs from window to window, so the host's own first script is fed
    // back in and this comparison covers the rest of the list and its order. The check after it
    // looks at the transport script itself, which must hold the window's label in quotes.
    auto expected = host::bridge::document_start_scripts(host.app(), scripts.at(0));
    EXPECT_EQ(scripts, expected) << window;
    EXPECT_NE(scripts[0].find(std::string("\"") + window + "\""), std::string::npos);
  }
}

TEST(PageBridge, TransportScriptWritesLabelsAsData) {
  auto script = host::bridge::relay_transport_script("ma\"in</script>", "main");
  // The quote inside the label must come out escaped, so that it cannot end the string literal
  // early; the closing tag stays as it was.
  EXPECT_NE(script.find("\"ma\\\"in</script>\""), std::string::npos) << script;
  EXPECT_NE(script.find(source_file("src/host/relay_send.js")), std::string::npos);
}

TEST(PageBridge, ReadsPageMessages) {
  struct Case {
    const char* text;
    const char* cmd;  // nullptr: refused
    json payload;
  } cases[] = {
      {R"({"cmd":"toggle_overlay","payload":{},"options":{}})", "toggle_overlay", json::object()},
      {R"({"cmd":"set_overlay_size","payload":{"width":1}})", "set_overlay_size", {{"width", 1}}},
      {R"({"cmd":"x","payload":null})", "x", json::object()},
      // Calls without arguments in the bridge's own shape, and texts that only look like it.
      {R"({"cmd":"get_app_version","payload":{},"options":{}})", "get_app_version", json::object()},
      {R"({"cmd":"a\"b","payload":{},"options":{}})", "a\"b", json::object()},
      {R"({"cmd":"x","payload":{"a":1},"cmd":"y","payload":{},"options":{}})", "y", json::object()},
      {R"({"cmd":"x","payload":{},"options":{}} )", "x", json::object()},
      {R"({"cmd":"","payload":{},"options":{}})", nullptr, {}},
      {R"({"cmd":1,"payload":{},"options":{}})", nullptr, {}},
      {R"({"cmd":"x"}{"cmd":"y","payload":{},"options":{}})", nullptr, {}},
      {R"({"cmd":"caf\u00e9","payload":{},"options":{}})", "caf\u00e9", json::object()},
      {R"({"cmd":""})", nullptr, {}},
      {R"({"payload":{}})", nullptr, {}},
      {R"(["cmd"])", nullptr, {}},
      {"not json", nullptr, {}},
  };
  // Where a key occurs twice the last one counts: the text with "x" and then "y" yields "y" with
  // the second, empty payload. A null payload is read as an empty object.
  for (const auto& c : cases) {
    auto message = host::bridge::parse_page_message(c.text);
    // An assertion rather than an expectation, because the lines below dereference the message.
    // Refused cases leave the loop body right after it, so their payload column is not looked at.
    ASSERT_EQ(message.has_value(), c.cmd != nullptr) << c.text;
    if (!c.cmd) continue;
    EXPECT_EQ(message->cmd, c.cmd);
    EXPECT_EQ(message->payload, c.payload);
  }
}

// The page bridge module reads the key of a call that it refuses itself with call_key: every
// text must come out as the host's own reader has it, the key or the very error text.
TEST(PageBridge, ReadsCallKeysAsTheHostReadsThem) {
  using testing::nested_json;
  using testing::Nesting;
  // The message object around a payload adds one level and an array one more. The 511 objects
  // therefore make 512 levels in one text and 513 in the other, on either side of the limit, while
  // the 513 arrays are too deep on their own.
  const std::string deep = nested_json(513), at_limit = nested_json(511, Nesting::Objects);
  // Two of the texts hold a zero byte and give their length explicitly, 12 and 13, because a
  // string built from the bare literal would end at that byte.
  const std::string texts[] = {
      R"({"cmd":"get_app_version","payload":{},"options":{}})",
      R"({"cmd":"plugin:event|emit","payload":{"event":"x","payload":"aaaa"},"options":{}})",
      R"({"cmd":"x","payload":{"a":1},"cmd":"y","payload":{},"options":{}})",
      R"({"cmd":"x","cmd":1})",
      R"({"cmd":1,"cmd":"x"})",
      R"({"cmd":"x","cmd":{"cmd":"y"}})",
      R"({"cmd":"x","cmd":["y"]})",
      R"({"cmd":"x","cmd":null})",
      R"({"cmd":"x","cmd":""})",
      R"({"payload":{"cmd":"inner"}})",
      R"({"a":[{"cmd":"inner"}],"cmd":"outer"})",
      R"({"\u0063md":"escaped key"})",
      R"({"cmd":"caf\u00e9 \"q\" \n","payload":{}})",
      R"({"cmd":"\ud800"})",
      "{\"cmd\":\"\xff\"}",
      "{\"cmd\":\"\xc3\xa9\"}",
      R"({"cmd":"x"} )",
      R"( {"cmd":"x"})",
      R"({"cmd":"x"}{"cmd":"y"})",
      R"({"cmd":"x"},)",
      R"({"cmd":"x","payload":1e999999})",
      R"({"cmd":"x","payload":-0.0e-0,"n":18446744073709551616})",
      R"({"cmd":"x","payload":tru})",
      R"({"cmd":"x","payload":)",
      R"({"cmd":""})",
      R"({"Cmd":"x"})",
      R"({})",
      R"([{"cmd":"x"}])",
      R"("cmd")",
      "null",
      "",
      "not json",
      std::string("{\"cmd\":\"x\"}\0", 12),
      std::string("{\"cmd\":\"x\0y\"}", 13),
      R"({"cmd":"x","payload":)" + deep + "}",
      R"({"cmd":"x","payload":)" + at_limit + "}",
      R"({"cmd":"x","payload":[)" + at_limit + "]}",
      deep,
      // A syntax error before the nesting passes the limit, and one after it.
      R"({"cmd":"x","payload":[}])" + deep,
      R"({"cmd":"x","payload":)" + deep + "!",
      "[" + std::string(600, '{'),
  };
  for (const auto& text : texts) {
    auto key = host::bridge::call_key(text);
    auto message = host::bridge::parse_page_message(text);
    // Both readers must agree on success first; only then is it valid to read the key, or the
    // error, from both. The text is cut to 80 characters to keep failure output readable, as some
    // inputs are long.
    ASSERT_EQ(key.has_value(), message.has_value()) << text.substr(0, 80);
    if (key)
      EXPECT_EQ(*key, message->cmd) << text.substr(0, 80);
    else
      EXPECT_EQ(key.error(), message.error()) << text.substr(0, 80);
  }
  // The loop proves only that the two readers agree, which they would also do if both gave the
  // same wrong text. These three lines pin the exact wording for too deep, unfinished and
  // commandless input.
  EXPECT_EQ(host::bridge::call_key(R"({"cmd":"x","payload":)" + deep + "}").error(),
            "invalid page message: JSON nested deeper than 512 levels");
  EXPECT_EQ(host::bridge::call_key("{").error(), "invalid page message: not a JSON object");
  EXPECT_EQ(host::bridge::call_key("{}").error(), "invalid page message: no command");
}

TEST(PageBridge, RepliesTravelAsJsonValues) {
  // success takes text that is already JSON and places it as a value, while error takes plain text
  // and turns it into a JSON string. The comparison is of text, so the order of the keys counts
  // too.
  EXPECT_EQ(host::bridge::encode_reply(host::CommandReply::success("[1,2]")),
            R"({"ok":true,"value":[1,2]})");
  EXPECT_EQ(host::bridge::encode_reply(host::CommandReply::error("Overlay window not found")),
            R"({"error":"Overlay window not found","ok":false})");
  EXPECT_EQ(host::bridge::encode_reply(host::CommandReply::success(R"("1.0.0")")),
            R"({"ok":true,"value":"1.0.0"})");
  EXPECT_EQ(host::bridge::encode_reply(host::CommandReply::success(R"("a\"b")")),
            R"({"ok":true,"value":"a\"b"})");
  // A text that is not JSON never reaches the page as it is.
  EXPECT_EQ(host::bridge::encode_reply(host::CommandReply::success(R"("a"b")")),
            R"({"ok":true,"value":null})");
  // The explicit length of 4 keeps the zero byte and the bracket after it. A reader that stopped
  // at the zero byte would see the valid number 20, so the null shows that the whole text is
  // judged.
  EXPECT_EQ(host::bridge::encode_reply(host::CommandReply::success(std::string("20\0[", 4))),
            R"({"ok":true,"value":null})");
}

TEST(PageBridge, EveryCallGetsExactlyOneAnswer) {
  PageHost host;
  int answers = 0;
  std::string last;
  host.backend().page_message("main", host::PageOrigin::local(), "{broken",
                              [&](std::string r) { ++answers, last = r; });
  // Nothing is drained before this check, so the answer to an unreadable message must have come by
  // the time page_message returns.
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(json::parse(last)["ok"], false);

  // A granted key that no facility takes: the facility exists but lacks the command.
  auto unknown = host.call_local("main", "plugin:webview|internal_toggle_devtools");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Command plugin:webview|internal_toggle_devtools not found");
}

// Sends one page message as its text and returns every reply it got.
std::vector<json> send_text(PageHost& host, const std::string& window, const std::string& text) {
  // The callback holds a reference to this local vector, which is why the backend is drained
  // before the function returns. Collecting into a list lets callers notice a missing answer as
  // well as a second one.
  std::vector<json> replies;
  host.backend().page_message(window, host::PageOrigin::local(), text,
                              [&](std::string r) { replies.push_back(json::parse(r)); });
  host.backend().drain();
  return replies;
}

TEST(PageBridge, TextsNestedPastTheLimitAreAnsweredOnceAndGoNoFurther) {
  PageHost host;
  // The main window has to listen first: without a listener, the later check that it received
  // nothing would hold even if a refused event had gone through.
  ASSERT_TRUE(host.call_local("main", "plugin:event|listen",
                              {{"event", "deep"}, {"target", {{"kind", "Any"}}}, {"handler", 7}})
                  .ok);
  // Messages are put together as text, so the 200,000 levels are never built as a json value on
  // the test's side.
  auto call = [](const std::string& cmd, const std::string& payload) {
    return R"({"cmd":")" + cmd + R"(","payload":)" + payload + R"(,"options":{}})";
  };
  auto emit = [&](const std::string& cmd, const std::string& payload) {
    // Only emit_to gets a target. For emit with the payload 1 the result is
    // {"event":"deep","payload":1}, which call then wraps as the command's payload.
    std::string target = cmd == "plugin:event|emit_to" ? R"("target":{"kind":"Any"},)" : "";
    return call(cmd, R"({"event":"deep",)" + target + R"("payload":)" + payload + "}");
  };
  using testing::nested_json;
  using testing::Nesting;
  const std::string kTooDeep = "invalid page message: JSON nested deeper than 512 levels";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"the message itself", nested_json(200'000)},
      {"a command's argument",
       call("plugin:window|inner_size", R"({"label":)" + nested_json(200'000) + "}")},
      {"an event's payload of arrays", emit("plugin:event|emit", nested_json(200'000))},
      {"an event's payload of objects",
       emit("plugin:event|emit", nested_json(200'000, Nesting::Objects))},
      {"a targeted event's payload", emit("plugin:event|emit_to", nested_json(200'000))},
  };
  for (const auto& c : cases) {
    auto replies = send_text(host, "overlay", c.text);
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0], json({{"ok", false}, {"error", kTooDeep}})) << c.name;
  }
  EXPECT_TRUE(host.received("main").empty());

  // Deep but within the limit, a payload reaches its listener whole.
  const std::string within = nested_json(500, Nesting::Objects);
  auto replies = send_text(host, "overlay", emit("plugin:event|emit", within));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["ok"], true) << replies[0];
  auto got = host.received("main");
  ASSERT_EQ(got.size(), 1u);
  // The outer payload is the event as handed to the listener's callback; the inner one is what the
  // sender emitted.
  EXPECT_EQ(got[0]["payload"]["payload"], json::parse(within));
}

TEST(PageBridge, AHandlerThatThrowsAnythingStillAnswersOnce) {
  // Not derived from std::exception, so a handler that catches only that base would miss it, as it
  // would the thrown number. Neither has a message to pass on, hence the fixed text "unknown
  // failure".
  struct NotAnError {};
  struct Case {
    const char* name;
    std::function<void(host::CommandCall&)> body;
    json reply;
  } cases[] = {
      {"a standard exception",
       [](host::CommandCall&) { throw std::runtime_error("broken"); },
       {{"ok", false}, {"error", "broken"}}},
      {"a number",
       [](host::CommandCall&) { throw 42; },
       {{"ok", false}, {"error", "unknown failure"}}},
      {"an object of its own",
       [](host::CommandCall&) { throw NotAnError{}; },
       {{"ok", false}, {"error", "unknown failure"}}},
      {"after its answer",
       [](host::CommandCall& call) {
         // The answer given before the throw must stand as the only one; the failure afterwards
         // may neither replace it nor add a second.
         call.reply.answer(host::CommandReply::success("1"));
         throw 42;
       },
       {{"ok", true}, {"value", 1}}},
  };
  for (const auto& c : cases) {
    host::AppBuilder builder;
    // Each body in the table throws, so control does not get as far as the return. The lambda
    // refers to the current case, and the host built from this builder lives only for that round
    // of the loop.
    builder.set_command_handler([&](host::CommandCall& call) -> bool {
      c.body(call);
      return true;
    });
    PageHost host(std::move(builder));
    auto replies =
        send_text(host, "main", R"({"cmd":"get_app_version","payload":{},"options":{}})");
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0], c.reply) << c.name;
  }
}

TEST(PageBridge, ARefusedKeyRejectsWithTheHostsText) {
  PageHost host;
  // Two separate reasons for a refusal: here the window is known but the origin is remote, and
  // below the origin is local but the window is "settings". Both give the same form of text.
  auto refused = host.call("main", remote("https://elsewhere.example/"), "toggle_overlay");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Command toggle_overlay not allowed by ACL");
  auto other_window = host.call_local("settings", "plugin:app|name");
  EXPECT_EQ(other_window.value, "Command plugin:app|name not allowed by ACL");
}

// These keys pass only a check that knows the permission data.
bool permission_data_present(const host::ApplicationHandle& app) {
  // Probes with a key that is refused once the data is there: if the check allows it, the data is
  // missing and the test below skips itself instead of failing.
  return !host::acl::check_page_call(app.context().authority, "plugin:log|log", {"main", "main"},
                                     host::PageOrigin::local())
              .allowed;
}

TEST(PageBridge, LogAndGlobalShortcutKeysAreRefusedEverywhere) {
  PageHost host(with_opener_and_process());
  if (!permission_data_present(host.app())) GTEST_SKIP() << "the permission data is not built yet";
  // Six keys, two origins and two windows make 24 calls. The exact text matters, since a key that
  // passed the ACL but had no command behind it would be answered with "not found" instead.
  for (const char* key :
       {"plugin:log|log", "plugin:global-shortcut|register", "plugin:global-shortcut|unregister",
        "plugin:global-shortcut|unregister_all", "plugin:global-shortcut|is_registered",
        "plugin:opener|open_path"})
    for (const auto& origin : {host::PageOrigin::local(), remote("http://localhost:3000/")})
      for (const char* window : {"main", "overlay"}) {
        auto reply = host.call(window, origin, key, {{"shortcuts", {"F9"}}});
        EXPECT_EQ(reply.value, std::string("Command ") + key + " not allowed by ACL");
      }
}

TEST(PageBridge, ChannelsNumberTheirMessagesAndEndAfterTheLast) {
  PageHost host;
  host::bridge::PageChannel channel(host.app(), {"overlay", "overlay"}, 77);
  // The copy shares the numbering and the closed state with the original: its message gets index 1
  // after the original's 0, and closing the original also makes the copy refuse to send.
  auto copy = channel;
  channel.send("a");
  copy.send({{"n", 2}});
  channel.close();
  auto got = host.received("overlay");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], json({{"callback", 77}, {"payload", {{"index", 0}, {"message", "a"}}}}));
  EXPECT_EQ(got[1]["payload"], json({{"index", 1}, {"message", {{"n", 2}}}}));
  // The end mark uses up an index of its own, the one after the last message, so the page can tell
  // how many messages come before it.
  EXPECT_EQ(got[2]["payload"], json({{"index", 2}, {"end", true}}));
  // The page stopped listening at the end mark: nothing more goes out.
  EXPECT_FALSE(copy.send("late"));
  EXPECT_FALSE(channel.close());
  // received returns what has come in since the start, not just what is new, so an unchanged 3
  // means that the refused calls sent nothing.
  EXPECT_EQ(host.received("overlay").size(), 3u);
}

TEST(PageBridge, AChannelFromAFramesCallReachesThatFrameAlone) {
  PageHost host;
  host::CommandCall call;
  // The third label names the frame. channel_arg takes the channel's number from the named
  // argument and the receiver from the call, so the messages go to the frame and not to the window
  // around it.
  call.webview = {"main", "main", "inner"};
  call.args = json::parse(R"({"onEvent": {"__channel__": 5}})");
  auto channel = host::bridge::channel_arg(host.app(), call, "onEvent");
  ASSERT_TRUE(channel);
  channel->send("progress");
  channel->close();
  // The progress message and the end mark.
  EXPECT_EQ(host.received("main", "inner").size(), 2u);
  EXPECT_TRUE(host.received("main").empty());
  EXPECT_TRUE(host.received("overlay").empty());
}

TEST(PageBridge, ChannelSendsRacingACloseComeBeforeTheEndMarkOrAreRefused) {
  PageHost host;
  host::bridge::PageChannel channel(host.app(), {"overlay", "overlay"}, 9);
  constexpr int kSenders = 8;
  // An upper bound, so that the senders finish even if the channel never refuses them.
  constexpr int kMostSends = 100000;
  // Holds the closing thread back until 2000 sends were taken, so that the close falls among
  // senders that are already running.
  std::atomic<int> accepted_so_far{0};
  // What each sender saw: the messages that were taken, and whether one was refused.
  std::vector<std::vector<int>> taken(kSenders);
  // Each thread writes its own element without a lock. That works for an array of bool, but not
  // for std::vector<bool>, which packs neighbouring elements into shared bits.
  std::array<bool, kSenders> refused{};
  {
    // The jthreads join when this block ends, so the results below are read only after the last
    // sender and the closer have finished.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kSenders; ++t)
      threads.emplace_back([&, t] {
        // Each sender keeps going until the channel refuses it.
        for (int i = 0; i < kMostSends && !refused[t]; ++i) {
          // The braces make a JSON array of sender and number, such as [3,17], from which the
          // message is traced back to its sender later.
          if (channel.send({t, i})) {
            taken[t].push_back(i);
            ++accepted_so_far;
          } else {
            refused[t] = true;
          }
        }
      });
    threads.emplace_back([&] {
      while (accepted_so_far < 2000) std::this_thread::yield();
      EXPECT_TRUE(channel.close());
    });
  }
  host.backend().drain();

  std::optional<std::uint64_t> end;
  std::map<std::uint64_t, json> by_index;
  for (const auto& message : host.received("overlay")) {
    const auto& payload = message["payload"];
    auto index = payload["index"].get<std::uint64_t>();
    if (payload.contains("end")) {
      EXPECT_FALSE(end) << "a second end mark";
      end = index;
    } else {
      // emplace reports false when the index is already there, which is how a number given out
      // twice shows up.
      EXPECT_TRUE(by_index.emplace(index, payload["message"]).second)
          << "index " << index << " twice";
    }
  }
  ASSERT_TRUE(end);
  // Every message the page gets lies before the end mark, with no gap: none is dropped.
  ASSERT_FALSE(by_index.empty());
  // Together with the size check this rules out gaps: with an end at 3, the indices 0, 1 and 2
  // pass, while 0 and 2 meet this line but give a size of 2.
  EXPECT_EQ(by_index.rbegin()->first + 1, *end);
  EXPECT_EQ(by_index.size(), *end);
  // And they are exactly the sends that were taken; every other send was refused.
  std::vector<std::vector<int>> delivered(kSenders);
  // The map is walked by rising index, so each sender's list is in channel order. Comparing it
  // with taken therefore also checks that no sender's messages overtook one another.
  for (const auto& [index, message] : by_index)
    delivered[message[0].get<int>()].push_back(message[1].get<int>());
  for (int t = 0; t < kSenders; ++t) {
    EXPECT_EQ(delivered[t], taken[t]) << "sender " << t;
    // A sender that ran out of its sends before the close would not have raced it, so a refusal is
    // required from each.
    EXPECT_TRUE(refused[t]) << "sender " << t << " was never refused";
  }
}

}  // namespace
}  // namespace mivra::test
