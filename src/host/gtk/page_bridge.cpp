#include "host/gtk/page_bridge.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "host/web_process/page_messages.hpp"
#include "support/system_paths.hpp"

namespace mivra::host::gtk {
namespace {

namespace messages = web_process;

// One call waiting for its reply. The engine's message is touched on the loop's thread only.
struct PendingReply {
  WebKitUserMessage* message = nullptr;
};

// A text as the messages carry it: its UTF-8 bytes, copied.
GVariant* bytes_variant(std::string_view text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

void send_now(const PendingReply& pending, const std::string& text) {
  webkit_user_message_send_reply(pending.message,
                                 webkit_user_message_new(messages::kReply, bytes_variant(text)));
}

std::shared_ptr<PendingReply> hold(WebKitUserMessage* message,
                                   std::shared_ptr<const BridgeHooks> hooks) {
  auto* pending = new PendingReply{WEBKIT_USER_MESSAGE(g_object_ref(message))};
  auto release = [](PendingReply* p) {
    g_object_unref(p->message);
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

// What is known of the frame addresses that pages called from lately: each one's origin, and
// whether a page there may make any call in this web view's window, so that an address is read
// and weighed once rather than on every call. Few addresses call at all; a page that makes up
// many is held to a small bound by starting afresh. Loop thread only.
class CallerCache {
 public:
  struct Caller {
    PageOrigin origin;
    std::optional<bool> may_call;
  };
  Caller& of(std::string_view address) {
    if (auto it = callers_.find(address); it != callers_.end()) return it->second;
    if (callers_.size() >= kBound) callers_.clear();
    return callers_.emplace(std::string(address), Caller{PageOrigin::of_frame(address), {}})
        .first->second;
  }

 private:
  static constexpr std::size_t kBound = 32;
  std::map<std::string, Caller, std::less<>> callers_;
};

// What the content manager keeps for its pages. The hooks are shared with the replies still
// under way, which may outlive the content manager.
struct Bridge {
  std::shared_ptr<const BridgeHooks> hooks;
  // The documents that have called and have not ended: only they can be sent to.
  std::set<std::string, std::less<>> documents;
  CallerCache callers;
};

constexpr const char* kBridgeKey = "mivra-bridge";

std::string_view bytes_of(GVariant* value) {
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(value, &size, 1);
  return data ? std::string_view(static_cast<const char*>(data), size) : std::string_view();
}

void on_call(Bridge& bridge, WebKitUserMessage* message, GVariant* parameters) {
  auto pending = hold(message, bridge.hooks);
  auto answer = [pending, hooks = bridge.hooks](std::string text) {
    if (hooks->on_loop_thread())
      send_now(*pending, text);
    else
      (void)hooks->post([pending, text = std::move(text)] { send_now(*pending, text); });
  };
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kCallType)))
    return answer(R"({"ok":false,"error":"invalid page message"})");
  // Read by hand: the format-string reader costs several times as much.
  GVariant* parts[] = {g_variant_get_child_value(parameters, 0),
                       g_variant_get_child_value(parameters, 1),
                       g_variant_get_child_value(parameters, 2)};
  const char* document = g_variant_get_string(parts[0], nullptr);
  if (!bridge.documents.contains(std::string_view(document))) bridge.documents.emplace(document);
  bridge.hooks->deliver(bridge.callers.of(g_variant_get_string(parts[1], nullptr)).origin, document,
                        std::string(bytes_of(parts[2])), std::move(answer));
  for (GVariant* part : parts) g_variant_unref(part);
}

void on_rights(Bridge& bridge, WebKitUserMessage* message, GVariant* parameters) {
  // Without a readable address the module is told to send every call: the host then weighs
  // each one itself.
  bool may_call = true;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::kRightsType))) {
    auto& caller = bridge.callers.of(g_variant_get_string(parameters, nullptr));
    if (!caller.may_call)
      caller.may_call = !bridge.hooks->may_call || bridge.hooks->may_call(caller.origin);
    may_call = *caller.may_call;
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(messages::kRights, g_variant_new_boolean(may_call)));
}

void on_ended(Bridge& bridge, GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return;
  std::string document = g_variant_get_string(parameters, nullptr);
  bridge.documents.erase(document);
  if (bridge.hooks->frame_ended) bridge.hooks->frame_ended(std::move(document));
}

gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto& bridge = *static_cast<Bridge*>(data);
  std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == messages::kCall)
    on_call(bridge, message, parameters);
  else if (name == messages::kRights)
    on_rights(bridge, message, parameters);
  else if (name == messages::kEnded)
    on_ended(bridge, parameters);
  else
    return FALSE;
  return TRUE;
}

Bridge* bridge_of(WebKitWebView* view) {
  auto* manager = webkit_web_view_get_user_content_manager(view);
  return manager ? static_cast<Bridge*>(g_object_get_data(G_OBJECT(manager), kBridgeKey)) : nullptr;
}

}  // namespace

std::expected<void, std::string> use_page_bridge_module(WebKitWebContext* context) {
  auto program = support::program_path();
  if (!program)
    return std::unexpected("the page bridge module cannot be found: " + program.error());
  auto folder = program->parent_path() / messages::kModuleFolder;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(folder / messages::kModuleFile, ec))
    return std::unexpected("the page bridge module is missing: " +
                           support::path_text(folder / messages::kModuleFile));
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  return {};
}

std::string_view send_function() {
  static const std::string text = std::string("(() => { const send = window.") +
                                  messages::kSendGlobal + "; delete window." +
                                  messages::kSendGlobal + "; return send; })()";
  return text;
}

WebKitUserContentManager* make_content_manager(const std::vector<std::string>& scripts,
                                               BridgeHooks hooks) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const std::string& text : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  auto* owned = new Bridge{std::make_shared<const BridgeHooks>(std::move(hooks)), {}, {}};
  g_object_set_data_full(G_OBJECT(manager), kBridgeKey, owned,
                         [](gpointer p) { delete static_cast<Bridge*>(p); });
  return manager;
}

void connect_bridge(WebKitWebView* view) {
  if (auto* bridge = bridge_of(view))
    g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), bridge);
}

bool deliver_to_frame(WebKitWebView* view, const std::string& frame, const std::string& text) {
  auto* bridge = bridge_of(view);
  if (!bridge || !bridge->documents.contains(frame)) return false;
  GVariant* parts[] = {g_variant_new_string(frame.c_str()), bytes_variant(text)};
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(messages::kDeliver, g_variant_new_tuple(parts, 2)), nullptr,
      nullptr, nullptr);
  return true;
}

void forget_frames(WebKitWebView* view) {
  if (auto* bridge = bridge_of(view)) bridge->documents.clear();
}

}  // namespace mivra::host::gtk
