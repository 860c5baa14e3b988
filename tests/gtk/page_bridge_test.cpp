// The desktop page bridge in a real web view: every frame's document calls under a name of its
// own, hears what the host sends to that name, and is let go when its frame is removed.
#include "host/gtk/page_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/bridge.hpp"
#include "host/gtk/gtk_backend.hpp"
#include "run_until.hpp"

namespace mivra::host::gtk {
namespace {

using test_loop::run_until;

using nlohmann::json;

// Each document says hello with its callback, and calls "heard" with whatever reaches that
// callback. The top document also removes the frame "a" when it is told to.
constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
const kTricky = '7:{"cmd":"x"}\n0123456789abcdef0123456789abcdef\u0000\u00e9\u2028:';
const script = (who) => `
  const b = window.__MIVRA_BRIDGE__;
  const id = b.registerCallback((payload) => {
    if (payload === 'remove a') document.getElementById('a').remove();
    b.invoke('heard', {who: '${who}', payload});
  });
  b.invoke('hello', {who: '${who}', id});`;
for (const name of ['a', 'b']) {
  const frame = document.createElement('iframe');
  frame.id = name;
  frame.srcdoc = '<script>' + script(name) + '<' + '/script>';
  document.body.appendChild(frame);
}
eval(script('top'));
// A text with what a framing could trip on travels both ways as it is.
const b = window.__MIVRA_BRIDGE__;
b.invoke('echo', {text: kTricky}).then((value) => b.invoke('echoed', {who: 'top', payload: value}));
// The top document keeps the bridge of a same-origin frame's document, which calls with it;
// once the frame shows another document (one without scripts), the kept bridge calls no more.
const c = document.createElement('iframe');
c.srcdoc = '<p>c</p>';
c.onload = () => {
  const kept = c.contentWindow.__MIVRA_BRIDGE__;
  kept.invoke('fresh', {who: 'top'}).then(() => {
    c.onload = () => {
      try { kept.invoke('stale', {who: 'top'}).catch(() => {}); } catch (error) {}
      b.invoke('after', {who: 'top'});
    };
    c.sandbox = '';
    c.srcdoc = '<p>next</p>';
  });
};
document.body.appendChild(c);
</script></body></html>)HTML";

// A page whose own origin may call, with a frame (its own document, "about:srcdoc") that may
// make no call at all: the frame calls at once, several calls before the host has said what it
// may do and one after, and with texts that are no calls; it hands its answers to the page,
// which passes them on with a large call of its own.
constexpr const char* kRefusedFramePage = R"HTML(<!doctype html><html><body><script>
const framed = async () => {
  const b = window.__MIVRA_BRIDGE__;
  const settle = (p) => p.then((value) => ({ok: true, value}), (error) => String(error));
  const first = await Promise.all([
    settle(b.invoke('get_app_version')),
    settle(b.invoke('plugin:event|emit', {event: 'x', payload: 'a'.repeat(1 << 22)})),
    settle(b.invoke('x"\\\u0001\u00e9')),
  ]);
  const then = await settle(b.invoke('toggle_overlay'));
  const write = JSON.stringify;
  const texts = ['not json', '{"cmd":""}', '{"cmd":"x","payload":' + '['.repeat(600) + ']'.repeat(600) + '}',
                 '{"cmd":"a","cmd":"b","payload":1}'];
  const odd = [];
  for (const text of texts) {
    JSON.stringify = () => text;
    let sent;
    try { sent = b.invoke('y'); } finally { JSON.stringify = write; }
    odd.push(await settle(sent));
  }
  parent.postMessage(JSON.stringify({first, then, odd}), '*');
};
const b = window.__MIVRA_BRIDGE__;
addEventListener('message', (event) => b.invoke('answers', {text: event.data}));
const frame = document.createElement('iframe');
frame.srcdoc = '<script>(' + framed + ')()<' + '/script>';
document.body.appendChild(frame);
b.invoke('large', {payload: 'b'.repeat(1 << 22)});
</script></body></html>)HTML";

struct Call {
  std::string frame;
  std::string cmd;
  json payload;
};

class FramedPage : public ::testing::Test {
 protected:
  virtual const char* page() const { return kPage; }
  // Whether a page of that origin may make any call.
  virtual bool may_call(const PageOrigin&) const { return true; }
  static void SetUpTestSuite() {
    ASSERT_TRUE(open_display()) << "no X display";
    auto module = use_page_bridge_module(webkit_web_context_get_default());
    ASSERT_TRUE(module) << module.error();
  }

  void SetUp() override {
    BridgeHooks hooks{
        .deliver =
            [this](PageOrigin, std::string frame, std::string text,
                   std::function<void(std::string)> reply) {
              auto message = bridge::parse_page_message(text);
              if (message) calls_.push_back({frame, message->cmd, message->payload});
              if (message && message->cmd == "echo")
                reply(R"({"ok":true,"value":)" + message->payload["text"].dump() + "}");
              else
                reply(R"({"ok":true,"value":null})");
            },
        .may_call =
            [this](const PageOrigin& origin) {
              asked_.push_back(origin);
              return may_call(origin);
            },
        .frame_ended = [this](std::string frame) { ended_.push_back(frame); },
        .post =
            [](std::function<void()> work) {
              g_idle_add_full(
                  G_PRIORITY_DEFAULT,
                  [](gpointer p) -> gboolean {
                    (*static_cast<std::function<void()>*>(p))();
                    return G_SOURCE_REMOVE;
                  },
                  new std::function<void()>(std::move(work)),
                  [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
              return true;
            },
        .on_loop_thread = [] { return true; },
    };
    auto* manager = make_content_manager({bridge::transport_script(send_function(), "main", "main"),
                                          std::string(bridge::bridge_script())},
                                         std::move(hooks));
    window_ = gtk_offscreen_window_new();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    connect_bridge(view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    webkit_web_view_load_html(view_, page(), "http://top.test/");
  }

  void TearDown() override { gtk_widget_destroy(window_); }


  const Call* find(const std::string& cmd, const std::string& who, const json& payload = {}) {
    for (const auto& call : calls_)
      if (call.cmd == cmd && call.payload["who"] == who &&
          (payload.is_null() || call.payload["payload"] == payload))
        return &call;
    return nullptr;
  }

  bool send(const std::string& frame, std::uint32_t callback, const json& payload) {
    return deliver_to_frame(view_, frame,
                            json{{"callback", callback}, {"payload", payload}}.dump());
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<Call> calls_;
  std::vector<std::string> ended_;
  std::vector<PageOrigin> asked_;
};

class RefusedFrame : public FramedPage {
 protected:
  const char* page() const override { return kRefusedFramePage; }
  bool may_call(const PageOrigin& origin) const override { return origin.url.host == "top.test"; }
};

TEST_F(FramedPage, EachDocumentHearsWhatIsSentToItAndIsLetGoWithItsFrame) {
  ASSERT_TRUE(
      run_until([&] { return find("hello", "top") && find("hello", "a") && find("hello", "b"); }));
  std::map<std::string, std::pair<std::string, std::uint32_t>> documents;  // who -> name, callback
  for (const char* who : {"top", "a", "b"}) {
    const Call* hello = find("hello", who);
    documents[who] = {hello->frame, hello->payload["id"].get<std::uint32_t>()};
  }
  EXPECT_NE(documents["top"].first, documents["a"].first);
  EXPECT_NE(documents["top"].first, documents["b"].first);
  EXPECT_NE(documents["a"].first, documents["b"].first);

  // A text sent to a name reaches that document's callback, whichever frame it sits in.
  for (const char* who : {"a", "b", "top"})
    EXPECT_TRUE(send(documents[who].first, documents[who].second, std::string("to ") + who));
  ASSERT_TRUE(run_until([&] {
    return find("heard", "a", "to a") && find("heard", "b", "to b") &&
           find("heard", "top", "to top");
  }));
  for (const char* who : {"a", "b", "top"})
    EXPECT_EQ(find("heard", who)->frame, documents[who].first) << who;

  // A text for one document never reaches another, even one that has the callback it names.
  EXPECT_TRUE(send(documents["b"].first, documents["a"].second, "misaddressed"));
  EXPECT_TRUE(send(documents["a"].first, documents["a"].second, "after"));
  ASSERT_TRUE(run_until([&] { return find("heard", "a", "after") != nullptr; }));
  EXPECT_EQ(find("heard", "a", "misaddressed"), nullptr);

  // Removing the frame "a" ends its document: the host hears of it, and nothing more goes there.
  EXPECT_TRUE(send(documents["top"].first, documents["top"].second, "remove a"));
  auto ended = [&](const char* who) {
    return std::find(ended_.begin(), ended_.end(), documents[who].first) != ended_.end();
  };
  ASSERT_TRUE(run_until([&] { return ended("a"); }));
  EXPECT_FALSE(ended("top"));
  EXPECT_FALSE(ended("b"));
  EXPECT_FALSE(send(documents["a"].first, documents["a"].second, "late"));
  EXPECT_TRUE(send(documents["b"].first, documents["b"].second, "still here"));
  EXPECT_TRUE(run_until([&] { return find("heard", "b", "still here") != nullptr; }));
  // A name that no document gave reaches nobody.
  EXPECT_FALSE(send("0123456789abcdef0123456789abcdef", documents["b"].second, "forged"));
}

TEST_F(FramedPage, CallTextsAndRepliesTravelExactly) {
  const std::string tricky =
      std::string("7:{\"cmd\":\"x\"}\n0123456789abcdef0123456789abcdef") + '\0' + "\u00e9\u2028:";
  ASSERT_TRUE(run_until([&] { return find("echoed", "top") != nullptr; }));
  const Call* echo = nullptr;
  for (const auto& call : calls_)
    if (call.cmd == "echo") echo = &call;
  ASSERT_NE(echo, nullptr);
  EXPECT_EQ(echo->payload["text"], tricky);
  EXPECT_EQ(find("echoed", "top")->payload["payload"], tricky);
  // A kept bridge calls under its own document while the frame shows it, and not after.
  ASSERT_TRUE(run_until([&] { return find("after", "top") != nullptr; }));
  ASSERT_NE(find("fresh", "top"), nullptr);
  EXPECT_NE(find("fresh", "top")->frame, find("after", "top")->frame);
  EXPECT_EQ(find("stale", "top"), nullptr);
}

// A document that may make no call gets the host's own answers from its web process, and
// nothing of its calls reaches the host; the page around it calls as before.
TEST_F(RefusedFrame, IsAnsweredInItsOwnWebProcessAsTheHostWould) {
  ASSERT_TRUE(run_until([&] {
    return std::ranges::any_of(calls_, [](const Call& c) { return c.cmd == "answers"; });
  }));
  const Call* large = nullptr;
  const Call* answers = nullptr;
  for (const auto& call : calls_) {
    if (call.cmd == "large") large = &call;
    if (call.cmd == "answers") answers = &call;
    EXPECT_TRUE(call.cmd == "large" || call.cmd == "answers") << call.cmd;
  }
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->payload["payload"], std::string(1 << 22, 'b'));
  EXPECT_EQ(answers->frame, large->frame);
  auto got = json::parse(answers->payload["text"].get<std::string>());
  auto refusal = [](const std::string& key) { return "Command " + key + " not allowed by ACL"; };
  EXPECT_EQ(got["first"], json({refusal("get_app_version"), refusal("plugin:event|emit"),
                                refusal("x\"\\\x01\u00e9")}));
  EXPECT_EQ(got["then"], refusal("toggle_overlay"));
  EXPECT_EQ(got["odd"],
            json({"invalid page message: not a JSON object", "invalid page message: no command",
                  "invalid page message: JSON nested deeper than 512 levels", refusal("b")}));
  // The host was asked about each address once: the page's own and the frame's.
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0].url.host, "top.test");
  EXPECT_NE(asked_[1].url.host, "top.test");
}

}  // namespace
}  // namespace mivra::host::gtk
