/*
 * Keeps the list of page listeners and matches each emission against it. Pages add and remove
 * entries through the listen and unlisten commands; emissions come from the emit commands and from
 * the window listener that setup installs, and both go through emit. There event_reaches picks the
 * listeners and the bridge delivers to their pages. The list and the id counter are guarded by
 * lock_, which is released before any page is called.
 */
#include "host/facilities/event/event.hpp"

#include <algorithm>

#include "host/app_state.hpp"
#include "host/bridge.hpp"
#include "host/facilities/window/window.hpp"

namespace mivra::host::facilities {
namespace {

// Looked up by exact spelling, so "window" in lower case is refused as an unknown kind.
constexpr std::pair<std::string_view, EventTarget::Kind> kTargetKinds[] = {
    {"Any", EventTarget::Any},         {"AnyLabel", EventTarget::AnyLabel},
    {"App", EventTarget::App},         {"Window", EventTarget::Window},
    {"Webview", EventTarget::Webview}, {"WebviewWindow", EventTarget::WebviewWindow},
};

// AnyLabel counts as a window here and as a web view below, so under an equal label it matches
// every kind that carries one.
bool names_window(EventTarget::Kind k) {
  return k == EventTarget::Window || k == EventTarget::WebviewWindow || k == EventTarget::AnyLabel;
}
bool names_webview(EventTarget::Kind k) {
  return k == EventTarget::Webview || k == EventTarget::WebviewWindow || k == EventTarget::AnyLabel;
}

}  // namespace

std::expected<EventTarget, std::string> parse_event_target(const nlohmann::json& value) {
  // A null target means Any, which is how a call that leaves the target out is read.
  if (value.is_null()) return EventTarget{};
  if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string())
    return std::unexpected(invalid_argument("target", "an event target"));
  const auto& kind = value["kind"].get_ref<const std::string&>();
  auto it =
      std::ranges::find(kTargetKinds, kind, &std::pair<std::string_view, EventTarget::Kind>::first);
  if (it == std::end(kTargetKinds))
    return std::unexpected(invalid_argument("target", "a known target kind"));
  EventTarget target{it->second, {}};
  // Any and App are complete without a label; a label sent along with them is ignored.
  if (target.kind != EventTarget::Any && target.kind != EventTarget::App) {
    auto label = value.find("label");
    if (label == value.end() || !label->is_string())
      return std::unexpected(invalid_argument("target", "a target with a label"));
    target.label = label->get<std::string>();
  }
  return target;
}

bool event_reaches(const EventTarget& emitted, const EventTarget& wanted, std::string_view page) {
  if (emitted.kind == EventTarget::Any) return true;
  // A listener on all still doesn't hear an emission to App, nor one labelled for another page: an
  // emission to Window "main" reaches it only when its own page is "main".
  if (wanted.kind == EventTarget::Any)
    return emitted.kind != EventTarget::App && emitted.label == page;
  // App matches App alone, and labels play no part in it.
  if (emitted.kind == EventTarget::App || wanted.kind == EventTarget::App)
    return emitted.kind == wanted.kind;
  if (emitted.label != wanted.label) return false;
  // With equal labels, the two kinds must share a side. Window reaches WebviewWindow because both
  // name a window, but Window doesn't reach Webview, since one names only a window and the other
  // only a web view.
  return (names_window(emitted.kind) && names_window(wanted.kind)) ||
         (names_webview(emitted.kind) && names_webview(wanted.kind));
}

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

// An empty name tells the listener made in setup to drop the event, so a new kind stays unheard by
// pages until it gets a name here.
std::string_view window_event_name(WindowEvent::Kind kind) {
  switch (kind) {
    case WindowEvent::CloseRequested:
      return "mivra://close-requested";
    case WindowEvent::Destroyed:
      return "mivra://destroyed";
    case WindowEvent::Focused:
      return "mivra://focus";
    case WindowEvent::Unfocused:
      return "mivra://blur";
    case WindowEvent::Moved:
      return "mivra://move";
    case WindowEvent::Resized:
      return "mivra://resize";
    case WindowEvent::TrayIconGone:
      return "";
  }
  return "";
}

EventFacility::EventFacility() : TableFacility("event") {
  add("listen", [this](const ApplicationHandle&, CommandCall& call) { return listen(call); });
  add("unlisten", [this](const ApplicationHandle&, CommandCall& call) { return unlisten(call); });
  // One body serves both commands; the flag decides whether the target argument is read or stays
  // at Any.
  auto emit_command = [this](bool targeted) {
    return [this, targeted](const ApplicationHandle& app, CommandCall& call) -> Result {
      auto event = required_arg<std::string>(call, "event");
      if (!event) return std::unexpected(event.error());
      if (!valid_event_name(*event))
        return std::unexpected(invalid_argument("event", "an event name"));
      EventTarget target;
      if (targeted) {
        // The default for an absent target is null, so emit_to without one reaches every listener
        // of that name. Calling value needs an object, which args_of guarantees.
        auto parsed = parse_event_target(args_of(call).value("target", nlohmann::json()));
        if (!parsed) return std::unexpected(parsed.error());
        target = *parsed;
      }
      emit(app, *event, target, args_of(call).value("payload", nlohmann::json()));
      return nullptr;
    };
  };
  add("emit", emit_command(false));
  add("emit_to", emit_command(true));
}

std::expected<void, std::string> EventFacility::setup(const ApplicationHandle& app) {
  // A window's own events reach the pages that listen on that window.
  std::weak_ptr<AppState> weak = app.state();
  // The state holds this callback, so capturing a shared pointer to it would form a cycle that
  // keeps the state alive; hence the weak one. The facility itself is captured as a plain pointer
  // and must outlive the callback.
  app.state()->listeners.push_back([this, weak](const Window& window, const WindowEvent& event) {
    auto state = weak.lock();
    std::string_view name = window_event_name(event.kind);
    if (!state || name.empty()) return;
    ApplicationHandle handle(state);
    nlohmann::json payload = nullptr;
    if (event.kind == WindowEvent::Moved || event.kind == WindowEvent::Resized) {
      // Without a snapshot of the window the event still goes out, with a null payload.
      if (auto s = window_snapshot(handle, window.label())) {
        payload =
            event.kind == WindowEvent::Moved
                ? nlohmann::json{{"x", s->outer_position.x}, {"y", s->outer_position.y}}
                : nlohmann::json{{"width", s->inner_size.width}, {"height", s->inner_size.height}};
      }
    }
    emit(handle, name, {EventTarget::Window, window.label()}, payload);
  });
  return {};
}

Result EventFacility::listen(const CommandCall& call) {
  auto event = required_arg<std::string>(call, "event");
  if (!event) return std::unexpected(event.error());
  if (!valid_event_name(*event)) return std::unexpected(invalid_argument("event", "an event name"));
  auto target = parse_event_target(args_of(call).value("target", nlohmann::json()));
  if (!target) return std::unexpected(target.error());
  auto handler = bridge::callback_arg(call, "handler");
  if (!handler) return std::unexpected(invalid_argument("handler", "a callback id"));
  std::lock_guard guard(lock_);
  // Ids come from one counter across all pages and events, starting at 1. Taking the id and
  // storing the entry under the same lock keeps two concurrent calls from sharing one.
  std::uint32_t id = next_id_++;
  listeners_.push_back({id, *event, *target, call.webview, *handler});
  return id;
}

Result EventFacility::unlisten(const CommandCall& call) {
  auto event = required_arg<std::string>(call, "event");
  if (!event) return std::unexpected(event.error());
  auto id = required_arg<std::uint32_t>(call, "eventId");
  if (!id) return std::unexpected(id.error());
  // An id that matches nothing is no error: the answer is null either way.
  std::lock_guard guard(lock_);
  // A document removes only its own listeners.
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == *id && l.event == *event && l.page == call.webview;
  });
  return nullptr;
}

void EventFacility::emit(const ApplicationHandle& app, std::string_view event,
                         const EventTarget& target, const nlohmann::json& payload) {
  // Matching listeners are copied under the lock and called after its release. The mutex isn't
  // recursive, so a delivery that led back into listen or unlisten on this thread while it was
  // held would deadlock. A listener removed in between may still get this event.
  std::vector<Listener> reached;
  {
    std::lock_guard guard(lock_);
    for (const auto& l : listeners_)
      if (l.event == event && event_reaches(target, l.target, l.page.webview_label))
        reached.push_back(l);
  }
  for (const auto& l : reached) {
    // Built anew for each listener, because the id differs and the body is moved into the call.
    nlohmann::json body = nlohmann::json::object();
    body["event"] = event;
    body["id"] = l.id;
    body["payload"] = payload;
    bridge::call_page(app, l.page, l.handler, std::move(body));
  }
}

void EventFacility::forget(const bridge::EndedDocuments& ended) {
  std::lock_guard guard(lock_);
  std::erase_if(listeners_, [&](const Listener& l) { return ended.cover(l.page); });
}

}  // namespace mivra::host::facilities
