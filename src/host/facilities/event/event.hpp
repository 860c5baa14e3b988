#pragma once
// Events between pages: listeners that pages register by name and target, emissions to all of
// them or to one target, delivered to each listening page through the bridge.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge.hpp"
#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

// Whom an emission is for, or which emissions a listener wants.
struct EventTarget {
  enum Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Any;
  std::string label;
};

std::expected<EventTarget, std::string> parse_event_target(const nlohmann::json& value);
// True when an emission to `emitted` reaches a listener that listens on `wanted` from the page
// of web view `page` (whose window bears the same label). An emission to all reaches every
// listener; a listener on all hears what is emitted to its own page.
bool event_reaches(const EventTarget& emitted, const EventTarget& wanted, std::string_view page);
bool valid_event_name(std::string_view name);

class EventFacility : public TableFacility {
 public:
  EventFacility();
  std::expected<void, std::string> setup(const ApplicationHandle& app) override;
  // Delivers an event to every listener that it reaches.
  void emit(const ApplicationHandle& app, std::string_view event, const EventTarget& target,
            const nlohmann::json& payload);
  void forget(const bridge::EndedDocuments& ended);

 private:
  struct Listener {
    std::uint32_t id;
    std::string event;
    EventTarget target;
    CallingWebview page;
    std::uint32_t handler;
  };
  Result listen(const CommandCall& call);
  Result unlisten(const CommandCall& call);

  std::mutex lock_;
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

// The names under which a window's own events reach its pages; empty for one that no page
// hears.
std::string_view window_event_name(WindowEvent::Kind kind);

}  // namespace mivra::host::facilities
