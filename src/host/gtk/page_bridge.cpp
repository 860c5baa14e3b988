#include "host/gtk/page_bridge.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "host/gtk/local_scheme.hpp"

namespace mivra::host::gtk {
namespace {

constexpr const char* kWorld = "mivra-bridge";
constexpr const char* kHandler = "mivraIpc";

// In the isolated world of every frame: takes requests that page code of this frame
// dispatches, posts them with this frame's own address, and hands the answer back. Page code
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
    if (!request || typeof request.id !== 'number' || typeof request.key !== 'string' ||
        typeof request.args !== 'string') return;
    event.stopImmediatePropagation();
    handler.postMessage(stringify({href: String(location.href), key: request.key, args: request.args}))
      .then((reply) => answer(request.id, String(reply)),
            (error) => answer(request.id, stringify({ok: false, value: String(error && error.message || error)})));
  }, true);
})();
)JS";

// In the page's own world: the transport that the page-side interface calls. Resolves with
// the command's JSON value or rejects with the host's error text.
constexpr const char* kTransportScript = R"JS((() => {
  if (Object.prototype.hasOwnProperty.call(window, '__MIVRA_IPC__')) return;
  const pending = new Map();
  const stringify = JSON.stringify, parse = JSON.parse;
  let next = 1;
  window.addEventListener('mivra-ipc:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let message, reply;
    try { message = parse(event.detail); } catch (_) { return; }
    const waiting = pending.get(message && message.id);
    if (!waiting) return;
    pending.delete(message.id);
    try { reply = parse(message.reply); } catch (_) { waiting.reject('invalid reply'); return; }
    if (reply && reply.ok === true) waiting.resolve(reply.value);
    else waiting.reject(reply ? reply.value : 'invalid reply');
  });
  const invoke = (key, args) => new Promise((resolve, reject) => {
    const id = next++;
    let text;
    try { text = stringify(args === undefined ? {} : args); } catch (e) { reject(String(e)); return; }
    pending.set(id, {resolve, reject});
    window.dispatchEvent(new CustomEvent('mivra-ipc:request',
        {detail: stringify({id, key: String(key), args: text})}));
  });
  Object.defineProperty(window, '__MIVRA_IPC__',
      {value: Object.freeze(invoke), writable: false, enumerable: false, configurable: false});
})();
)JS";

struct Bridge {
  std::string label;
  BridgeHooks hooks;
};

// One pending answer to a page. The engine's reply object is touched on the loop's thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
};

std::string envelope(const CommandReply& reply) {
  return std::string(R"({"ok":)") + (reply.ok ? "true" : "false") + R"(,"value":)" + reply.json +
         "}";
}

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
  auto* bridge = static_cast<Bridge*>(data);
  auto pending = hold(reply, value, bridge->hooks);
  BridgeHooks hooks = bridge->hooks;
  ReplyChannel channel([pending, hooks](CommandReply answer) {
    auto text = envelope(answer);
    if (hooks.on_loop_thread())
      send_now(*pending, text);
    else
      (void)hooks.post([pending, text] { send_now(*pending, text); });
  });

  nlohmann::json message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
  }
  if (!message.is_object() || !message["href"].is_string() || !message["key"].is_string() ||
      !message["args"].is_string()) {
    channel.answer(CommandReply::error("invalid page call"));
    return TRUE;
  }
  auto args = nlohmann::json::parse(message["args"].get<std::string>(), nullptr, false);
  if (args.is_discarded()) {
    channel.answer(CommandReply::error("invalid page call"));
    return TRUE;
  }
  PageCall call{.webview = {bridge->label, bridge->label},
                .origin = origin_of_frame(message["href"].get<std::string>()),
                .key = message["key"].get<std::string>(),
                .args = std::move(args),
                .reply = channel};
  bridge->hooks.deliver(std::move(call));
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

PageOrigin origin_of_frame(std::string_view href) {
  if (is_local_url(href)) return PageOrigin::local();
  auto url = support::parse_url(href);
  // An address that does not parse matches no allowed origin.
  return PageOrigin::remote(url ? std::move(*url) : support::Url{});
}

WebKitUserContentManager* make_content_manager(const std::vector<std::string_view>& scripts,
                                               std::string label, BridgeHooks hooks) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_script(manager, kIsolatedScript, kWorld);
  add_script(manager, kTransportScript, nullptr);
  for (std::string_view text : scripts) add_script(manager, std::string(text).c_str(), nullptr);
  auto* bridge = new Bridge{std::move(label), std::move(hooks)};
  g_object_set_data_full(G_OBJECT(manager), "mivra-bridge", bridge,
                         [](gpointer p) { delete static_cast<Bridge*>(p); });
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler, kWorld);
  g_signal_connect(manager, "script-message-with-reply-received::mivraIpc", G_CALLBACK(on_message),
                   bridge);
  return manager;
}

}  // namespace mivra::host::gtk
