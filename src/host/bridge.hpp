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
// 3. deliver_to_page() hands the page a text {"callback": id, "payload": v}, which the
//    backend passes, as a string argument, to window.__MIVRA_BRIDGE__.receive().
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

// Calls a page callback by id with a payload. Safe from any thread: the delivery runs on the
// loop. Returns false when the loop no longer takes work.
bool call_page(const ApplicationHandle& app, std::string_view webview_label, std::uint32_t callback,
               nlohmann::json payload);

// A new document started in this web view: what the previous one registered is forgotten.
void document_started(const ApplicationHandle& app, std::string_view webview_label);

// An ordered channel to a page: each message carries the next index, and close() sends the
// end mark with the index after the last message. Copies share the index and may be used from
// any thread: every message sent before the close is numbered below the end mark, and a send
// or close after the close is refused (false), since the page no longer listens.
class PageChannel {
 public:
  PageChannel(ApplicationHandle app, std::string webview_label, std::uint32_t id);
  std::uint32_t id() const { return id_; }
  const std::string& webview_label() const { return webview_label_; }
  bool send(nlohmann::json message) const;
  bool close() const;

 private:
  struct State {
    std::mutex lock;
    std::uint64_t next = 0;
    bool closed = false;
  };
  ApplicationHandle app_;
  std::string webview_label_;
  std::uint32_t id_;
  std::shared_ptr<State> state_;
};

// The channel that a call's argument names ({"__channel__": id}), for the calling web view.
std::optional<PageChannel> channel_arg(const ApplicationHandle& app, const CommandCall& call,
                                       std::string_view key);

// The callback id that a call's argument names (a plain number).
std::optional<std::uint32_t> callback_arg(const CommandCall& call, std::string_view key);

}  // namespace mivra::host::bridge
