// The page bridge inside each web process of the program's web views.
//
// Page code cannot be trusted to say where it comes from. So this module gives the page's world
// of every document one function that carries a call to the host together with the document's
// own address, which the engine gives when the document is created; page code hands over only
// the call's text. The address is never read back from the frame, which moves to the address
// that it loads as soon as a navigation starts, and keeps it when that navigation is stopped,
// answered without content or fails. A cross-origin iframe therefore calls with its own origin,
// never with that of the page around it, and a page that starts a navigation to an allowed
// origin goes on calling as itself.
//
// Only a document that the host's own first script takes the function in can call: one that is
// hidden (pagehide, unload) calls no more until the engine shows it again from its page cache,
// a function kept from a document that its frame no longer shows is refused, and a frame's first
// empty document, in which the host's scripts never run, gets no function at all.
//
// Before a document's first call goes out, the module asks the host, once, whether a document
// at its address may make any call at all in the page's window; its calls wait for the answer.
// The calls of a document that may make none are answered here, as the host would answer them,
// and nothing of them reaches the host: a page that no grant names cannot make the program read
// what it sends, however much that is. The address asked about is the document's own, so the
// answer belongs to that document alone.
//
// The other way, the host sends a text to a document by the name that the document's calls
// carry; the module hands it to that document's bridge (its receive function), as data, and
// to no other document.
#include <webkit2/webkit-web-extension.h>
#include <webkitdom/webkitdom.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/acl/refusal.hpp"
#include "host/call_key.hpp"
#include "host/web_process/page_messages.hpp"

namespace {

using namespace mivra::host::web_process;

WebKitWebExtension* g_extension = nullptr;

// One document of one frame. The functions that it gives the page hold it, so it lasts as long
// as the document's window object; the tables below only point at it.
struct Document {
  std::string name;
  // The document's own address, as the engine gave it when the document was created.
  std::string address;
  guint64 page = 0;
  guint64 frame_id = 0;
  WebKitFrame* frame = nullptr;
  // The document's script context, held while it is shown. Without it the engine's wrapper of
  // the context is made and dropped again around every call, and each drop tells the
  // collector that an object graph was abandoned: the collector then all but stops collecting
  // the calls' garbage, and the web process grows until a full collection.
  JSCContext* context = nullptr;
  bool called = false;  // the host has heard of it
  bool ended = false;   // it is hidden or gone, and the host has been told
  // Whether the host lets a document at its address make any call: not yet asked, asked, or
  // its answer.
  enum class Rights { Unknown, Asked, Some, None } rights = Rights::Unknown;
  // Calls made while the host's answer is under way, in order: each one's text and the
  // function that settles it.
  std::vector<std::pair<GBytes*, JSCValue*>> waiting;

  Document(std::string address, guint64 page, WebKitFrame* frame)
      : address(std::move(address)),
        page(page),
        frame_id(webkit_frame_get_id(frame)),
        frame(WEBKIT_FRAME(g_object_ref(frame))) {
    char text[33];
    std::snprintf(text, sizeof text, "%08x%08x%08x%08x", g_random_int(), g_random_int(),
                  g_random_int(), g_random_int());
    name = text;
  }
  ~Document() {
    let_go();
    for (auto [bytes, resolve] : waiting) {
      g_bytes_unref(bytes);
      g_object_unref(resolve);
    }
    g_object_unref(frame);
  }
  // Lets go of the script context, so that the window object can go once nothing else holds
  // it (the functions that hold the document belong to that window object).
  void let_go() {
    if (context) g_object_unref(std::exchange(context, nullptr));
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

using Held = std::shared_ptr<Document>;

// The documents that the host may reach, by name, and which one each frame of each page shows.
std::map<std::string, std::weak_ptr<Document>, std::less<>> g_named;
std::map<std::pair<guint64, guint64>, std::string> g_shown;

void show(const Held& document, JSCContext* context) {
  document->ended = false;
  if (!document->context) document->context = JSC_CONTEXT(g_object_ref(context));
  g_named[document->name] = document;
  g_shown[{document->page, document->frame_id}] = document->name;
}

// The document is hidden or gone: it calls no more, and the host lets go of what it keeps for
// it.
void end(Document& document) {
  if (document.ended) return;
  document.ended = true;
  document.let_go();
  g_named.erase(document.name);
  auto shown = g_shown.find({document.page, document.frame_id});
  if (shown != g_shown.end() && shown->second == document.name) g_shown.erase(shown);
  if (!document.called) return;
  if (auto* page = webkit_web_extension_get_page(g_extension, document.page))
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kEnded, g_variant_new_string(document.name.c_str())), nullptr,
        nullptr, nullptr);
}

// Whether the frame shows the document whose function runs now: the function's own window
// object must be the one that the frame has now.
bool shown_now(const Document& document) {
  JSCContext* now = webkit_frame_get_js_context_for_script_world(document.frame,
                                                                 webkit_script_world_get_default());
  bool same = now && now == jsc_context_get_current();
  if (now) g_object_unref(now);
  return same;
}

// The one JSON text that the module writes itself, an error answer. Written by hand: the JSON
// library would triple the size of a module that every web process loads.
void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[7];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Settles a call with the reply text (a string value of the call's document).
void settle(JSCValue* resolve, JSCValue* reply) {
  JSCValue* result = jsc_value_function_call(resolve, JSC_TYPE_VALUE, reply, G_TYPE_NONE);
  if (result) g_object_unref(result);
  jsc_context_clear_exception(jsc_value_get_context(resolve));
}

void settle_with_error(JSCValue* resolve, std::string_view error) {
  std::string text = R"({"ok":false,"error":)";
  append_json_string(text, error);
  text += '}';
  JSCValue* reply = jsc_value_new_string(jsc_value_get_context(resolve), text.c_str());
  settle(resolve, reply);
  g_object_unref(reply);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* resolve = static_cast<JSCValue*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyType))) {
    GBytes* bytes = g_variant_get_data_as_bytes(parameters);
    JSCValue* text = jsc_value_new_string_from_bytes(jsc_value_get_context(resolve), bytes);
    settle(resolve, text);
    g_object_unref(text);
    g_bytes_unref(bytes);
  } else {
    settle_with_error(resolve, error ? error->message : "the host answered nothing");
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  g_object_unref(resolve);
}

// Carries one call of the document to the host and settles it with the reply text.
void send_call(Document& document, WebKitWebPage* page, GBytes* bytes, JSCValue* resolve) {
  document.called = true;
  // Built by hand: the format-string constructor costs several times as much.
  GVariant* parts[] = {g_variant_new_string(document.name.c_str()),
                       g_variant_new_string(document.address.c_str()),
                       g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE)};
  GVariant* call = g_variant_new_tuple(parts, 3);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(kCall, call), nullptr,
                                       on_reply, g_object_ref(resolve));
}

// Answers the call of a document that may make none as the host would: a text that is no call
// with the host's reason, any other with the refusal of its key.
void refuse_call(GBytes* bytes, JSCValue* resolve) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  auto key = mivra::host::bridge::call_key(std::string_view(data ? data : "", size));
  settle_with_error(resolve, key ? mivra::host::acl::not_allowed_text(*key) : key.error());
}

// Settles the calls that waited for the host's answer about the document.
void on_rights(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Held> held(static_cast<Held*>(data));
  Document& document = **held;
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  std::string failure;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kRightsReplyType))) {
    document.rights =
        g_variant_get_boolean(parameters) ? Document::Rights::Some : Document::Rights::None;
  } else {
    // Asked again on the next call.
    document.rights = Document::Rights::Unknown;
    failure = error ? error->message : "the host answered nothing";
  }
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
  auto* page = webkit_web_extension_get_page(g_extension, document.page);
  for (auto [bytes, resolve] : std::exchange(document.waiting, {})) {
    if (!failure.empty())
      settle_with_error(resolve, failure);
    else if (document.rights == Document::Rights::None)
      refuse_call(bytes, resolve);
    // The host has heard that it ended, or never heard of it: nothing goes out for it now.
    else if (document.ended)
      settle_with_error(resolve, "the document is no longer shown");
    else if (!page)
      settle_with_error(resolve, "the page is gone");
    else
      send_call(document, page, bytes, resolve);
    g_bytes_unref(bytes);
    g_object_unref(resolve);
  }
}

// post(text, resolve): carries one call of this document to the host and settles it with the
// reply text. Only the module's own send function calls it.
void on_post(JSCValue* text, JSCValue* resolve, gpointer data) {
  const Held& document = *static_cast<Held*>(data);
  if (!jsc_value_is_function(resolve)) return;
  // Hidden (its own pagehide and unload handlers run then) or replaced in its frame.
  if (document->ended || !shown_now(*document))
    return settle_with_error(resolve, "the document is no longer shown");
  if (!jsc_value_is_string(text)) return settle_with_error(resolve, "invalid page message");
  auto* page = webkit_web_extension_get_page(g_extension, document->page);
  if (!page) return settle_with_error(resolve, "the page is gone");
  GBytes* bytes = jsc_value_to_string_as_bytes(text);
  switch (document->rights) {
    case Document::Rights::Some:
      send_call(*document, page, bytes, resolve);
      break;
    case Document::Rights::None:
      refuse_call(bytes, resolve);
      break;
    case Document::Rights::Unknown:
      document->rights = Document::Rights::Asked;
      webkit_web_page_send_message_to_view(
          page, webkit_user_message_new(kRights, g_variant_new_string(document->address.c_str())),
          nullptr, on_rights, new Held(document));
      [[fallthrough]];
    case Document::Rights::Asked:
      document->waiting.emplace_back(g_bytes_ref(bytes), JSC_VALUE(g_object_ref(resolve)));
      break;
  }
  g_bytes_unref(bytes);
}

// shown(yes): the document was hidden (a trusted pagehide), or shown again from the engine's
// page cache (a trusted pageshow that says so).
void on_shown(gboolean yes, gpointer data) {
  const Held& document = *static_cast<Held*>(data);
  if (!yes)
    end(*document);
  else if (document->ended && shown_now(*document))
    show(document, jsc_context_get_current());
}

// Run in the page's world of each new document before any other script: follows whether the
// document is shown, and gives the send function for the host's first script. The listeners
// come first on the window, so no page listener can stop them.
constexpr const char* kSetUpScript = R"JS((post, shown) => {
  addEventListener('pagehide', (event) => { if (event.isTrusted) shown(false); }, true);
  addEventListener('pageshow', (event) => {
    if (event.isTrusted && event.persisted) shown(true);
  }, true);
  return (text) => new Promise((resolve) => post(text, resolve));
})JS";

// The document that a new window object (`global`) holds, as the engine itself has it (page
// code cannot stand in for the engine's own document object or its fields). Its address when
// it is at its start, which is when the host's scripts run in it; nothing for a document that
// is already built, such as a frame's first empty document, whose window object is made only
// when some script first reaches for it.
std::optional<std::string> address_at_start(JSCValue* global) {
  std::optional<std::string> address;
  JSCValue* value = jsc_value_object_get_property(global, "document");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitDOMNode* node = value ? webkit_dom_node_for_js_value(value) : nullptr;
  if (node && WEBKIT_DOM_IS_DOCUMENT(node)) {
    WebKitDOMDocument* document = WEBKIT_DOM_DOCUMENT(node);
    gchar* state = webkit_dom_document_get_ready_state(document);
    if (g_strcmp0(state, "loading") == 0 && !webkit_dom_document_get_document_element(document)) {
      gchar* url = webkit_dom_document_get_url(document);
      address = url ? url : "";
      g_free(url);
    }
    g_free(state);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (value) g_object_unref(value);
  return address;
}

void drop_held(gpointer data) { delete static_cast<Held*>(data); }

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  guint64 page_id = webkit_web_page_get_id(page);
  if (auto it = g_shown.find({page_id, webkit_frame_get_id(frame)}); it != g_shown.end()) {
    auto named = g_named.find(it->second);
    if (auto before = named != g_named.end() ? named->second.lock() : nullptr)
      end(*before);
    else
      g_shown.erase(it);
  }
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  JSCValue* global = jsc_context_get_global_object(context);
  auto address = address_at_start(global);
  if (!address) {
    g_object_unref(global);
    g_object_unref(context);
    return;
  }
  auto document = std::make_shared<Document>(std::move(*address), page_id, frame);
  show(document, context);
  JSCValue* post =
      jsc_value_new_function(context, nullptr, G_CALLBACK(on_post), new Held(document), drop_held,
                             G_TYPE_NONE, 2, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* shown =
      jsc_value_new_function(context, nullptr, G_CALLBACK(on_shown), new Held(document), drop_held,
                             G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
  JSCValue* set_up = jsc_context_evaluate(context, kSetUpScript, -1);
  JSCValue* send =
      jsc_value_function_call(set_up, JSC_TYPE_VALUE, post, JSC_TYPE_VALUE, shown, G_TYPE_NONE);
  // Defined from here, not by a script: a window object that an earlier document of the same
  // origin left behind may hold that document's replacements of the script functions.
  if (send && jsc_value_is_function(send))
    jsc_value_object_define_property_data(global, kSendGlobal, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                          send);
  jsc_context_clear_exception(context);
  for (JSCValue* value : {send, set_up, shown, post, global})
    if (value) g_object_unref(value);
  g_object_unref(context);
}

// Hands a text from the host to the bridge of the document of that name, if this page's frame
// still shows it.
void deliver(WebKitWebPage* page, GVariant* parameters) {
  GVariant* first = g_variant_get_child_value(parameters, 0);
  const char* name = g_variant_get_string(first, nullptr);
  GVariant* text = g_variant_get_child_value(parameters, 1);
  auto named = g_named.find(std::string_view(name));
  auto document = named != g_named.end() ? named->second.lock() : nullptr;
  auto shown = document ? g_shown.find({document->page, document->frame_id}) : g_shown.end();
  if (document && !document->ended && document->page == webkit_web_page_get_id(page) &&
      shown != g_shown.end() && shown->second == document->name) {
    JSCContext* context = document->context;
    JSCValue* bridge = context ? jsc_context_get_value(context, "__MIVRA_BRIDGE__") : nullptr;
    JSCValue* receive = bridge && jsc_value_is_object(bridge)
                            ? jsc_value_object_get_property(bridge, "receive")
                            : nullptr;
    if (receive && jsc_value_is_function(receive)) {
      GBytes* bytes = g_variant_get_data_as_bytes(text);
      JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
      JSCValue* result = jsc_value_function_call(receive, JSC_TYPE_VALUE, value, G_TYPE_NONE);
      if (result) g_object_unref(result);
      g_object_unref(value);
      g_bytes_unref(bytes);
    }
    if (context) jsc_context_clear_exception(context);
    for (JSCValue* value : {receive, bridge})
      if (value) g_object_unref(value);
  }
  g_variant_unref(text);
  g_variant_unref(first);
}

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kDeliver) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kDeliverType)))
    deliver(page, parameters);
  return TRUE;
}

// A page that goes takes its documents with it.
void on_page_gone(gpointer data, GObject*) {
  auto page = static_cast<guint64>(reinterpret_cast<guintptr>(data));
  std::erase_if(g_shown, [page](const auto& entry) { return entry.first.first == page; });
  std::erase_if(g_named, [page](const auto& entry) {
    auto document = entry.second.lock();
    if (!document) return true;
    if (document->page != page) return false;
    document->let_go();
    return true;
  });
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
  g_object_weak_ref(
      G_OBJECT(page), on_page_gone,
      reinterpret_cast<gpointer>(static_cast<guintptr>(webkit_web_page_get_id(page))));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
