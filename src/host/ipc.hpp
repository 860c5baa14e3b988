#pragma once
// A page's call of a native command, and the one answer that goes back.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/url.hpp"

namespace mivra::host {

struct CommandReply {
  bool ok = true;
  // Success: the JSON text of the result. Error: a JSON value, here always a string.
  std::string json;

  static CommandReply success(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandReply error(std::string_view text) {
    return {false,
            nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  // The error text of an error reply (the decoded JSON string).
  std::string error_text() const;
  bool operator==(const CommandReply&) const = default;
};

// Where a call's answer goes. Takes exactly one answer, from any thread; a later one is
// dropped. A call whose channel is dropped unanswered stays unanswered (the only such call is
// the successful signed install, where the program ends first).
class ReplyChannel {
 public:
  using Deliver = std::function<void(CommandReply)>;
  ReplyChannel() = default;
  explicit ReplyChannel(Deliver deliver);
  // Returns false when the channel was already answered (or never had a receiver).
  bool answer(CommandReply reply) const;
  bool answered() const;

 private:
  struct Slot {
    std::mutex lock;
    Deliver deliver;
  };
  std::shared_ptr<Slot> slot_;
};

// The origin from which the host serves the program's own pages ("mivra://localhost/..."):
// a scheme of the host's own, which no page from the network can share.
inline constexpr std::string_view kLocalScheme = "mivra";
inline constexpr std::string_view kLocalHost = "localhost";

// Where the calling page came from, as the host knows it (never as the page says).
struct PageOrigin {
  enum Kind { Local, Remote };
  Kind kind = Local;
  support::Url url;  // the page's URL as the host saw it (for Remote)
  static PageOrigin local() { return {Local, {}}; }
  static PageOrigin remote(support::Url url) { return {Remote, std::move(url)}; }
  // The origin of the frame that made a call, from that frame's URL as the web engine reports
  // it; backends build every call's origin this way, from nothing the page sends. Local for
  // the local origin only; every other URL is remote, and one that does not parse is a remote
  // origin that no grant matches.
  static PageOrigin of_frame(std::string_view frame_url);
};

using RawBytes = std::vector<std::uint8_t>;
using CallPayload = std::variant<nlohmann::json, RawBytes>;

struct CallingWebview {
  std::string window_label;
  std::string webview_label;
  // The document that called, in the backend's own naming: one web view holds a document per
  // frame, and what a document registers is delivered to that document alone. Empty for a
  // backend with one document per web view.
  std::string frame = {};
  bool operator==(const CallingWebview&) const = default;
};

class ApplicationHandle;
class AppState;

// The permission scope values that apply to a call (for facility commands): the values of the
// granting permissions' "allow" and "deny" scopes, and the facility's global scope.
struct CallScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// A call as the host hands it to the command handler or a facility.
struct CommandCall {
  CallingWebview webview;
  std::string name;
  CallPayload args = nlohmann::json::object();
  std::vector<std::pair<std::string, std::string>> headers;
  ReplyChannel reply;
  CallScope scope;
  // The application the call reached (the host fills it; commands read it as `app`).
  std::shared_ptr<AppState> app;
};

// A call as a backend receives it from a page, before the permission check.
struct PageCall {
  CallingWebview webview;
  PageOrigin origin;
  std::string key;  // "toggle_overlay" or "plugin:NAME|cmd"
  CallPayload args = nlohmann::json::object();
  ReplyChannel reply;
};

}  // namespace mivra::host
