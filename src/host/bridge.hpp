#pragma once
// The page bridge, host end. Every backend carries the same three things and nothing else:
//
// 1. At the start of every document of every web view it runs, in order, the scripts of
//    document_start_scripts(): its own transport script, the bridge, the page-side
//    interface, then the facilities' scripts.
// 2. A page call arrives as one text, {"cmd": key, "payload": {...}, "options": {...}}; the
//    backend hands it to handle_page_message() with the labels and origin that the host
//    itself knows for the calling document, and gives the reply text back to the page as the
//    result of its send() promise: {"ok": true, "value": v} or {"ok": false, "error": text}.
// 3. deliver_to_page() hands a text {"callback": id, "payload": v} to the document that
//    registered the callback (its web view and frame, as the backend named them in the call),
//    which the backend passes, as a string, to that document's window.__MIVRA_BRIDGE__.receive().
//    No other document, of that web view or another, gets it.
//
// Nothing travels as script text built from values.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.hpp"
#include "host/ipc.hpp"

namespace mivra::host::bridge {

// The bridge script itself (runs right after the transport script).
std::string_view bridge_script();

// A transport script: leaves the send function and the document's labels where the bridge
// takes them. send_function is a JS function expression (text -> Promise<text>) of the
// backend's own; the labels are written as JSON strings.
std::string transport_script(std::string_view send_function, std::string_view window_label,
                             std::string_view webview_label);

// A relay transport: sends through window.__MIVRA_IPC__(key, args), which whoever hosts the
// document puts there before these scripts, and which settles with the command's value or the
// error text. The page pipe of the script tests uses it; the desktop backend has its own send
// function (gtk/page_bridge).
std::string relay_transport_script(std::string_view window_label, std::string_view webview_label);

// Everything a document of this web view runs at its start, in order.
std::vector<std::string> document_start_scripts(const ApplicationHandle& app,
                                                std::string_view transport);

struct PageMessage {
  std::string cmd;
  nlohmann::json payload = nlohmann::json::object();
};

std::expected<PageMessage, std::string> parse_page_message(std::string_view text);
std::string encode_reply(const CommandReply& reply);

// Runs one page call: permission check, routing, and exactly one reply text to `reply`
// (possibly later, from another thread). A text that is not a call is answered with an error.
void handle_page_message(const ApplicationHandle& app, CallingWebview webview, PageOrigin origin,
                         std::string_view text, std::function<void(std::string)> reply);

// Calls a callback of the document `page` by id with a payload. Safe from any thread: the
// delivery runs on the loop. Returns false when the loop no longer takes work.
bool call_page(const ApplicationHandle& app, const CallingWebview& page, std::uint32_t callback,
               nlohmann::json payload);

// Documents that are gone, whose registrations go with them: every document of a web view
// (its top document was replaced) or the one document of a frame.
struct EndedDocuments {
  std::string webview_label;
  std::optional<std::string> frame;  // none: every frame of the web view
  bool cover(const CallingWebview& page) const {
    return page.webview_label == webview_label && (!frame || page.frame == *frame);
  }
};

// A new top document started in this web view: what the previous ones registered, in any
// frame, is forgotten.
void document_started(const ApplicationHandle& app, std::string_view webview_label);
// The document of one frame ended (the frame navigated or was removed): what it registered is
// forgotten.
void frame_ended(const ApplicationHandle& app, const CallingWebview& page);

// An ordered channel to a page: each message carries the next index, and close() sends the
// end mark with the index after the last message. Copies share the index and may be used from
// any thread: every message sent before the close is numbered below the end mark, and a send
// or close after the close is refused (false), since the page no longer listens.
class PageChannel {
 public:
  PageChannel(ApplicationHandle app, CallingWebview page, std::uint32_t id);
  std::uint32_t id() const { return id_; }
  // The document that the messages go to.
  const CallingWebview& page() const { return page_; }
  bool send(nlohmann::json message) const;
  bool close() const;

 private:
  struct State {
    std::mutex lock;
    std::uint64_t next = 0;
    bool closed = false;
  };
  ApplicationHandle app_;
  CallingWebview page_;
  std::uint32_t id_;
  std::shared_ptr<State> state_;
};

// The channel that a call's argument names ({"__channel__": id}), for the calling document.
std::optional<PageChannel> channel_arg(const ApplicationHandle& app, const CommandCall& call,
                                       std::string_view key);

// The callback id that a call's argument names (a plain number).
std::optional<std::uint32_t> callback_arg(const CommandCall& call, std::string_view key);

}  // namespace mivra::host::bridge
