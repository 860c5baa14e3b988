/*
 * Turns page messages into application calls and sends replies, callbacks and channel messages
 * back as JSON text. An incoming text is parsed, handed to the application with the caller's
 * labels and origin, and answered through a reply channel that wraps the result in an envelope.
 * Outgoing traffic goes through call_page, which reaches the backend on the loop's thread;
 * PageChannel adds numbering and an end mark, kept in state that its copies share under a lock.
 * The start scripts must run before any of this, and when documents end, the facilities drop what
 * those documents registered.
 */
#include "host/bridge.hpp"

#include <array>

#include "host/call_key.hpp"
#include "host/facilities/app/app.hpp"
#include "host/facilities/event/event.hpp"
#include "host/facilities/resources/resources.hpp"
#include "support/json_read.hpp"

namespace mivra::host {
namespace embedded {
// Generated at build time from bridge.js and the facilities' .js files.
extern const std::array<std::string_view, 3> kHostScripts;
}  // namespace embedded

namespace bridge {
namespace {

// The replace handler turns bytes that are not UTF-8 into U+FFFD; with the default handler dump()
// would throw on them.
std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every facility that keeps registrations or resources of pages lets go of those of the ended
// documents.
void forget_documents(const ApplicationHandle& app, const EndedDocuments& ended) {
  // A facility that the application does not have comes back as null and is skipped.
  if (auto* events = app.facility<facilities::EventFacility>()) events->forget(ended);
  if (auto* a = app.facility<facilities::AppFacility>()) a->forget(ended);
  if (auto* r = app.facility<facilities::ResourcesFacility>()) r->forget(ended);
}

}  // namespace

std::string_view bridge_script() { return embedded::kHostScripts[0]; }

std::string transport_script(std::string_view send_function, std::string_view window_label,
                             std::string_view webview_label) {
  // The send function goes in as code while the labels go through json_text, so a quote in a label
  // cannot end its string early.
  return "Object.defineProperty(window, '__MIVRA_TRANSPORT__', {configurable: true, value: "
         "{send: " +
         std::string(send_function) + ", windowLabel: " + json_text(window_label) +
         ", webviewLabel: " + json_text(webview_label) + "}});\n";
}

std::string relay_transport_script(std::string_view window_label, std::string_view webview_label) {
  // The scripts are picked by position, here 2 and in bridge_script 0, so the generated array must
  // keep its order.
  return transport_script(embedded::kHostScripts[2], window_label, webview_label);
}

std::vector<std::string> document_start_scripts(const ApplicationHandle& app,
                                                std::string_view transport) {
  // The transport comes first because the bridge takes its send function and labels from it.
  std::vector<std::string> scripts{std::string(transport), std::string(bridge_script())};
  const auto& context = app.context();
  if (context.configuration.app.with_global_interface && context.page_scripts)
    for (std::string_view s : *context.page_scripts) scripts.emplace_back(s);
  for (Facility* f : app.facilities())
    for (std::string_view s : f->page_scripts()) scripts.emplace_back(s);
  return scripts;
}

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  // A call without arguments, as the page's bridge writes it, is told without the parser.
  constexpr std::string_view head = R"({"cmd":)", tail = R"(,"payload":{},"options":{}})";
  // The size test keeps head and tail from overlapping and leaves at least one character between
  // them: {"cmd":"ping","payload":{},"options":{}} leaves "ping" with its quotes. Whatever this
  // path does not accept, an empty command included, goes on to the full parser.
  if (text.size() > head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail)) {
    auto cmd = support::plain_json_string(
        text.substr(head.size(), text.size() - head.size() - tail.size()));
    if (cmd && !cmd->empty()) return PageMessage{std::string(*cmd), nlohmann::json::object()};
  }
  auto read = support::read_json(text);
  // These error texts must stay the same as those of call_key, which judges the same message
  // elsewhere.
  if (!read && read.error().too_deep)
    return std::unexpected(std::string(kInvalidMessage) + read.error().text);
  if (!read || !read->is_object()) return std::unexpected(std::string(kNotAnObject));
  nlohmann::json& value = *read;
  auto cmd = value.find("cmd");
  if (cmd == value.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty())
    return std::unexpected(std::string(kNoCommand));
  PageMessage message{cmd->get<std::string>(), nlohmann::json::object()};
  // A missing or null payload stays an empty object; any other value, even an array or a number,
  // passes through unchanged, so readers of the arguments check the type themselves.
  if (auto payload = value.find("payload"); payload != value.end() && !payload->is_null())
    message.payload = std::move(*payload);
  return message;
}

std::string encode_reply(const CommandReply& reply) {
  // The reply already holds JSON text that the program wrote; it is placed as the envelope's
  // value as it stands, never evaluated. A text that is not JSON (no command writes one) is
  // sent as null, so that the page can always read the envelope.
  std::string_view value = reply.json;
  if (!support::is_json_text(value)) value = "null";
  std::string out;
  // The envelope adds 20 bytes on success and 21 on error, so 24 spares a second allocation.
  out.reserve(value.size() + 24);
  if (reply.ok) {
    out.append(R"({"ok":true,"value":)").append(value).append("}");
  } else {
    // Members in the order the JSON writer puts them.
    out.append(R"({"error":)").append(value).append(R"(,"ok":false})");
  }
  return out;
}

void handle_page_message(const ApplicationHandle& app, CallingWebview webview, PageOrigin origin,
                         std::string_view text, std::function<void(std::string)> reply) {
  // The channel is made before parsing so that a parse error leaves in the same envelope as a
  // command's answer.
  ReplyChannel channel([reply = std::move(reply)](CommandReply r) { reply(encode_reply(r)); });
  auto message = parse_page_message(text);
  if (!message) {
    channel.answer(CommandReply::error(message.error()));
    return;
  }
  app.handle_page_call(PageCall{.webview = std::move(webview),
                                .origin = std::move(origin),
                                .key = std::move(message->cmd),
                                .args = std::move(message->payload),
                                .reply = channel});
}

bool call_page(const ApplicationHandle& app, const CallingWebview& page, std::uint32_t callback,
               nlohmann::json payload) {
  nlohmann::json message = nlohmann::json::object();
  message["callback"] = callback;
  message["payload"] = std::move(payload);
  auto text = json_text(message);
  // True means that the loop took the message, not that the document still existed: the result of
  // deliver_to_page is dropped on both paths. The posted work holds its own copies of app and
  // page, since the caller's references may be gone when it runs.
  if (app.on_loop_thread()) {
    app.backend().deliver_to_page(page, text);
    return true;
  }
  return app.backend().post(
      [app, page, text = std::move(text)] { app.backend().deliver_to_page(page, text); });
}

void document_started(const ApplicationHandle& app, std::string_view webview_label) {
  forget_documents(app, {std::string(webview_label), std::nullopt});
}

void frame_ended(const ApplicationHandle& app, const CallingWebview& page) {
  forget_documents(app, {page.webview_label, page.frame});
}

PageChannel::PageChannel(ApplicationHandle app, CallingWebview page, std::uint32_t id)
    : app_(std::move(app)), page_(std::move(page)), id_(id), state_(std::make_shared<State>()) {}

// The index is taken and the message handed on under one lock, so that a close on another
// thread either comes after this message or refuses it, and deliveries leave in index order.
bool PageChannel::send(nlohmann::json message) const {
  // The lock is not recursive and is held through call_page, which on the loop's thread delivers
  // at once, so a delivery must not call back into the same channel.
  std::lock_guard guard(state_->lock);
  if (state_->closed) return false;
  nlohmann::json payload = nlohmann::json::object();
  // The index is used up even when call_page then returns false.
  payload["index"] = state_->next++;
  payload["message"] = std::move(message);
  return call_page(app_, page_, id_, std::move(payload));
}

bool PageChannel::close() const {
  std::lock_guard guard(state_->lock);
  if (state_->closed) return false;
  // Set before the end mark is handed over, so the channel stays closed even if the loop refuses
  // it. After messages 0 and 1 the end mark carries index 2.
  state_->closed = true;
  nlohmann::json payload = nlohmann::json::object();
  payload["index"] = state_->next;
  payload["end"] = true;
  return call_page(app_, page_, id_, std::move(payload));
}

std::optional<std::uint32_t> callback_arg(const CommandCall& call, std::string_view key) {
  const auto* args = std::get_if<nlohmann::json>(&call.args);
  if (!args || !args->is_object()) return std::nullopt;
  auto it = args->find(key);
  // Negative numbers, fractions and texts are refused here. The range check below comes before the
  // cast, which would otherwise turn 4294967296 into 0.
  if (it == args->end() || !it->is_number_unsigned()) return std::nullopt;
  auto id = it->get<std::uint64_t>();
  if (id == 0 || id > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(id);
}

std::optional<PageChannel> channel_arg(const ApplicationHandle& app, const CommandCall& call,
                                       std::string_view key) {
  const auto* args = std::get_if<nlohmann::json>(&call.args);
  if (!args || !args->is_object()) return std::nullopt;
  auto it = args->find(key);
  if (it == args->end() || !it->is_object()) return std::nullopt;
  // The inner object is wrapped as a call of its own so that callback_arg applies the same id
  // rules: for {"__channel__": 7} the id is 7.
  CommandCall inner;
  inner.args = *it;
  auto id = callback_arg(inner, "__channel__");
  if (!id) return std::nullopt;
  // Each call starts a fresh state at index 0, so read a channel argument once and copy the
  // result; two reads would number their messages separately.
  return PageChannel(app, call.webview, *id);
}

}  // namespace bridge
}  // namespace mivra::host
