#include "host/gtk/page_bridge.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/gtk/local_scheme.hpp"

namespace mivra::host::gtk {
namespace {

constexpr const char* kWorld = "mivra-bridge";
constexpr const char* kHandler = "mivraIpc";
constexpr const char* kWaitHandler = "mivraWait";
constexpr const char* kEndHandler = "mivraEnd";

// Both worlds tell each other things through events on the window. One event object per kind
// is set up anew for each text (the engine allows it once a dispatch is over), so that a call
// allocates no event; while that event is still being dispatched (a listener that calls at
// once), a text gets an event of its own. After its dispatch the event lets go of the text.
constexpr std::string_view kTeller = R"JS(
  const teller = (type) => {
    let event = null;
    return (detail) => {
      if (event === null) event = new CustomEvent(type);
      else if (event.eventPhase !== 0) return window.dispatchEvent(new CustomEvent(type, {detail}));
      event.initCustomEvent(type, false, false, detail);
      try {
        window.dispatchEvent(event);
      } finally {
        event.initCustomEvent(type, false, false, null);
      }
    };
  };
)JS";

// In the isolated world of every frame: takes the calls that page code of this frame
// dispatches, posts each with this frame's own address and this document's name, and hands
// the reply back. Once the document has called, it keeps one message waiting for what the
// host sends it, and hands each text to the page's bridge. Page code cannot reach this
// world's globals, so neither the address, the name nor the handlers can be forged.
//
// A call comes as "id:text" and is posted as it came; the host answers "id:reply". The id is
// the page's own number for the call, which the host echoes as it came, so that a reply is
// handed back without being read here. The host gets one string: the name (32 hex digits),
// the address up to the first line break, then the call; the call comes last, so nothing in
// it can pass for the address or the name.
constexpr std::string_view kIsolatedHead = R"JS((() => {
  const handlers = window.webkit.messageHandlers;
  const handler = handlers.mivraIpc, waiting = handlers.mivraWait, ending = handlers.mivraEnd;
  const stringify = JSON.stringify, isArray = Array.isArray;
  const words = crypto.getRandomValues(new Uint32Array(4));
  const frame = Array.from(words, (w) => w.toString(16).padStart(8, '0')).join('');)JS";
constexpr std::string_view kIsolatedBody = R"JS(
  const reply = teller('mivra-ipc:reply'), deliver = teller('mivra-ipc:deliver');
  let listening = false, ended = false;
  // The host answers with the texts that came for this document, or with none when it has let
  // go of it; a document that is still here then waits again.
  const listen = () => {
    if (listening || ended) return;
    listening = true;
    waiting.postMessage(frame).then((texts) => {
      listening = false;
      if (isArray(texts)) for (const text of texts) deliver(String(text));
      listen();
    }, () => { listening = false; });
  };
  window.addEventListener('pagehide', (event) => {
    if (!event.isTrusted || ended) return;
    ended = true;
    ending.postMessage(frame);
  }, true);
  const fail = (call, error) => reply(call.slice(0, call.indexOf(':') + 1) +
      stringify({ok: false, error: String(error && error.message || error)}));
  window.addEventListener('mivra-ipc:request', (event) => {
    const call = event.detail;
    if (typeof call !== 'string' || call.indexOf(':') < 1) return;
    event.stopImmediatePropagation();
    listen();
    const href = location.href;
    // A serialised address never holds a line break; one that did could not be told apart.
    if (href.indexOf('\n') >= 0) return fail(call, 'invalid frame address');
    handler.postMessage(frame + href + '\n' + call).then(reply, (error) => fail(call, error));
  }, true);
})();
)JS";

// In the page's own world: text -> Promise of the reply text, through the isolated world.
constexpr std::string_view kSendHead = R"JS((function () {
  const pending = new Map();
  let next = 1;)JS";
constexpr std::string_view kSendBody = R"JS(
  const request = teller('mivra-ipc:request');
  window.addEventListener('mivra-ipc:reply', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    const colon = detail.indexOf(':');
    const id = colon > 0 ? Number(detail.slice(0, colon)) : 0;
    const resolve = pending.get(id);
    if (!resolve) return;
    pending.delete(id);
    resolve(detail.slice(colon + 1));
  });
  window.addEventListener('mivra-ipc:deliver', (event) => {
    const bridge = window.__MIVRA_BRIDGE__;
    if (typeof event.detail === 'string' && bridge) bridge.receive(event.detail);
  });
  return function (text) {
    return new Promise((resolve) => {
      const id = next++;
      pending.set(id, resolve);
      request(id + ':' + text);
    });
  };
})())JS";

const std::string& isolated_script() {
  static const std::string text =
      std::string(kIsolatedHead).append(kTeller).append(kIsolatedBody);
  return text;
}

// One pending answer to a page. The engine's reply object is touched on the loop's thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
};

void send_now(const PendingReply& pending, const std::string& text) {
  JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
}

// Answers a document's waiting message with the texts that came for it, as an array of
// strings: each is handed to the page as it is, never read on the way.
void send_texts(const PendingReply& pending, const std::vector<std::string>& texts) {
  std::vector<const char*> list;
  list.reserve(texts.size() + 1);
  for (const auto& text : texts) list.push_back(text.c_str());
  list.push_back(nullptr);
  JSCValue* value =
      jsc_value_new_array_from_strv(pending.context, const_cast<const char* const*>(list.data()));
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
}

std::shared_ptr<PendingReply> hold(WebKitScriptMessageReply* reply, JSCValue* value,
                                   std::shared_ptr<const BridgeHooks> hooks) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  auto release = [](PendingReply* p) {
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->context);
    delete p;
  };
  return std::shared_ptr<PendingReply>(pending, [release, hooks](PendingReply* p) {
    if (hooks->on_loop_thread()) {
      release(p);
      return;
    }
    // Released where it was made; once the loop has ended nothing is left to release it.
    (void)hooks->post([release, p] { release(p); });
  });
}

// What waits for each document of one web view. Loop thread only.
class Mailboxes {
 public:
  // The document waits for what comes for it: answered at once when something already has.
  void wait(const std::string& frame, std::shared_ptr<PendingReply> reply) {
    Box& box = boxes_[frame];
    // A document waits once at a time; an earlier wait under the name is refused, so that
    // it does not wait again.
    if (box.waiting)
      webkit_script_message_reply_return_error_message(box.waiting->reply, "replaced");
    box.waiting.reset();
    if (box.queued.empty()) {
      box.waiting = std::move(reply);
      return;
    }
    send_texts(*reply, box.queued);
    box.queued.clear();
  }

  // Kept for the document until it waits again, if it is not waiting now.
  bool deliver(const std::string& frame, const std::string& text) {
    auto it = boxes_.find(frame);
    if (it == boxes_.end()) return false;
    Box& box = it->second;
    if (!box.waiting) {
      box.queued.push_back(text);
      return true;
    }
    send_texts(*box.waiting, {text});
    box.waiting.reset();
    return true;
  }

  void forget(const std::string& frame) {
    auto it = boxes_.find(frame);
    if (it == boxes_.end()) return;
    if (it->second.waiting) send_texts(*it->second.waiting, {});
    boxes_.erase(it);
  }

  void forget_all() {
    for (auto& [frame, box] : boxes_)
      if (box.waiting) send_texts(*box.waiting, {});
    boxes_.clear();
  }

 private:
  struct Box {
    std::shared_ptr<PendingReply> waiting;
    std::vector<std::string> queued;
  };
  std::map<std::string, Box> boxes_;
};

// The origins of the frame addresses that pages called from lately, so that an address is
// read once rather than on every call. Few addresses call at all; a page that makes up many is
// held to a small bound by starting afresh. Loop thread only.
class OriginCache {
 public:
  const PageOrigin& of(std::string_view address) {
    if (auto it = origins_.find(address); it != origins_.end()) return it->second;
    if (origins_.size() >= kBound) origins_.clear();
    return origins_.emplace(std::string(address), PageOrigin::of_frame(address)).first->second;
  }

 private:
  static constexpr std::size_t kBound = 32;
  std::map<std::string, PageOrigin, std::less<>> origins_;
};

// What the content manager keeps for its pages. The hooks are shared with the replies still
// under way, which may outlive the content manager.
struct Bridge {
  std::shared_ptr<const BridgeHooks> hooks;
  Mailboxes mail;
  OriginCache origins;
};

constexpr const char* kBridgeKey = "mivra-bridge";

// The UTF-8 bytes of a string value, exactly (a NUL inside stays), or none for any other value.
class Utf8 {
 public:
  explicit Utf8(JSCValue* value)
      : bytes_(value && jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value)
                                                    : nullptr) {}
  ~Utf8() {
    if (bytes_) g_bytes_unref(bytes_);
  }
  Utf8(const Utf8&) = delete;
  Utf8& operator=(const Utf8&) = delete;
  explicit operator bool() const { return bytes_ != nullptr; }
  std::string_view view() const {
    gsize size = 0;
    const void* data = bytes_ ? g_bytes_get_data(bytes_, &size) : nullptr;
    return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
  }

 private:
  GBytes* bytes_;
};

// A call as a frame's world posts it: the document's name, the frame's address up to a line
// break, then the page's number for the call up to a colon (kept with the colon, as the
// reply's head) and the call's text.
struct PostedCall {
  std::string_view frame, href, id, text;
};

constexpr std::size_t kFrameNameSize = 32;

std::optional<PostedCall> read_posted_call(std::string_view message) {
  if (message.size() < kFrameNameSize) return std::nullopt;
  auto end = message.find('\n', kFrameNameSize);
  if (end == std::string_view::npos) return std::nullopt;
  auto colon = message.find(':', end + 1);
  if (colon == std::string_view::npos || colon == end + 1) return std::nullopt;
  return PostedCall{message.substr(0, kFrameNameSize),
                    message.substr(kFrameNameSize, end - kFrameNameSize),
                    message.substr(end + 1, colon - end), message.substr(colon + 1)};
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  auto pending = hold(reply, value, bridge->hooks);
  Utf8 message(value);
  auto call = message ? read_posted_call(message.view()) : std::nullopt;
  // The reply goes back under the call's number; a message without one has no page to reach.
  auto answer = [pending, hooks = bridge->hooks,
                 id = std::string(call ? call->id : std::string_view())](std::string text) {
    text.insert(0, id);
    if (hooks->on_loop_thread())
      send_now(*pending, text);
    else
      (void)hooks->post([pending, text = std::move(text)] { send_now(*pending, text); });
  };
  if (!call) {
    answer(R"({"ok":false,"error":"invalid page message"})");
    return TRUE;
  }
  bridge->hooks->deliver(bridge->origins.of(call->href), std::string(call->frame),
                         std::string(call->text), std::move(answer));
  return TRUE;
}

// The name that a document's world sends with its waiting and ending messages.
std::string frame_name(JSCValue* value) { return std::string(Utf8(value).view()); }

gboolean on_wait(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  auto frame = frame_name(value);
  if (frame.empty())
    webkit_script_message_reply_return_error_message(reply, "no document name");
  else
    bridge->mail.wait(frame, hold(reply, value, bridge->hooks));
  return TRUE;
}

gboolean on_end(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  auto frame = frame_name(value);
  if (!frame.empty()) {
    bridge->mail.forget(frame);
    if (bridge->hooks->frame_ended) bridge->hooks->frame_ended(frame);
  }
  JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, none);
  g_object_unref(none);
  return TRUE;
}

Bridge* bridge_of(WebKitWebView* view) {
  auto* manager = webkit_web_view_get_user_content_manager(view);
  return manager ? static_cast<Bridge*>(g_object_get_data(G_OBJECT(manager), kBridgeKey)) : nullptr;
}

void add_script(WebKitUserContentManager* manager, const char* source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::string_view send_function() {
  static const std::string text = std::string(kSendHead).append(kTeller).append(kSendBody);
  return text;
}

WebKitUserContentManager* make_content_manager(const std::vector<std::string>& scripts,
                                               BridgeHooks hooks) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_script(manager, isolated_script().c_str(), kWorld);
  for (const std::string& text : scripts) add_script(manager, text.c_str(), nullptr);
  auto* owned = new Bridge{std::make_shared<const BridgeHooks>(std::move(hooks)), {}, {}};
  g_object_set_data_full(G_OBJECT(manager), kBridgeKey, owned,
                         [](gpointer p) { delete static_cast<Bridge*>(p); });
  for (const char* name : {kHandler, kWaitHandler, kEndHandler})
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, kWorld);
  g_signal_connect(manager, "script-message-with-reply-received::mivraIpc", G_CALLBACK(on_message),
                   owned);
  g_signal_connect(manager, "script-message-with-reply-received::mivraWait", G_CALLBACK(on_wait),
                   owned);
  g_signal_connect(manager, "script-message-with-reply-received::mivraEnd", G_CALLBACK(on_end),
                   owned);
  return manager;
}

bool deliver_to_frame(WebKitWebView* view, const std::string& frame, const std::string& text) {
  auto* bridge = bridge_of(view);
  return bridge && bridge->mail.deliver(frame, text);
}

void forget_frames(WebKitWebView* view) {
  if (auto* bridge = bridge_of(view)) bridge->mail.forget_all();
}

}  // namespace mivra::host::gtk
