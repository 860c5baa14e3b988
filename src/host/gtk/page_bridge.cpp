#include "host/gtk/page_bridge.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "host/gtk/local_scheme.hpp"

namespace mivra::host::gtk {
namespace {

constexpr const char* kWorld = "mivra-bridge";
constexpr const char* kHandler = "mivraIpc";

// In the isolated world of every frame: takes the calls that page code of this frame
// dispatches, posts each with this frame's own address, and hands the reply back. Page code
// cannot reach this world's globals, so neither the address nor the handler can be forged.
constexpr const char* kIsolatedScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.mivraIpc;
  const stringify = JSON.stringify, parse = JSON.parse;
  const answer = (id, reply) => window.dispatchEvent(
      new CustomEvent('mivra-ipc:reply', {detail: stringify({id, reply})}));
  window.addEventListener('mivra-ipc:request', (event) => {
    if (typeof event.detail !== 'string') return;
    let request;
    try { request = parse(event.detail); } catch (_) { return; }
    if (!request || typeof request.id !== 'number' || typeof request.text !== 'string') return;
    event.stopImmediatePropagation();
    handler.postMessage(stringify({href: String(location.href), text: request.text})).then(
        (reply) => answer(request.id, String(reply)),
        (error) => answer(request.id, stringify({ok: false, error: String(error && error.message || error)})));
  }, true);
})();
)JS";

// In the page's own world: text -> Promise of the reply text, through the isolated world.
constexpr std::string_view kSendFunction = R"JS((function () {
  const pending = new Map();
  const stringify = JSON.stringify, parse = JSON.parse;
  let next = 1;
  window.addEventListener('mivra-ipc:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let message;
    try { message = parse(event.detail); } catch (_) { return; }
    const resolve = pending.get(message && message.id);
    if (!resolve) return;
    pending.delete(message.id);
    resolve(String(message.reply));
  });
  return function (text) {
    return new Promise((resolve) => {
      const id = next++;
      pending.set(id, resolve);
      window.dispatchEvent(new CustomEvent('mivra-ipc:request',
          {detail: stringify({id, text: String(text)})}));
    });
  };
})())JS";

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

std::shared_ptr<PendingReply> hold(WebKitScriptMessageReply* reply, JSCValue* value,
                                   const BridgeHooks& hooks) {
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  auto release = [](PendingReply* p) {
    webkit_script_message_reply_unref(p->reply);
    g_object_unref(p->context);
    delete p;
  };
  return std::shared_ptr<PendingReply>(pending, [release, hooks](PendingReply* p) {
    if (hooks.on_loop_thread()) {
      release(p);
      return;
    }
    // Released where it was made; once the loop has ended nothing is left to release it.
    (void)hooks.post([release, p] { release(p); });
  });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto& hooks = *static_cast<BridgeHooks*>(data);
  auto pending = hold(reply, value, hooks);
  auto answer = [pending, hooks](std::string text) {
    if (hooks.on_loop_thread())
      send_now(*pending, text);
    else
      (void)hooks.post([pending, text = std::move(text)] { send_now(*pending, text); });
  };
  nlohmann::json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!message.is_object() || !message["href"].is_string() || !message["text"].is_string()) {
    answer(R"({"ok":false,"error":"invalid page message"})");
    return TRUE;
  }
  hooks.deliver(PageOrigin::of_frame(message["href"].get<std::string>()),
                message["text"].get<std::string>(), std::move(answer));
  return TRUE;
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

std::string_view send_function() { return kSendFunction; }

WebKitUserContentManager* make_content_manager(const std::vector<std::string>& scripts,
                                               BridgeHooks hooks) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_script(manager, kIsolatedScript, kWorld);
  for (const std::string& text : scripts) add_script(manager, text.c_str(), nullptr);
  auto* owned = new BridgeHooks(std::move(hooks));
  g_object_set_data_full(G_OBJECT(manager), "mivra-bridge", owned,
                         [](gpointer p) { delete static_cast<BridgeHooks*>(p); });
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler, kWorld);
  g_signal_connect(manager, "script-message-with-reply-received::mivraIpc", G_CALLBACK(on_message),
                   owned);
  return manager;
}

}  // namespace mivra::host::gtk
