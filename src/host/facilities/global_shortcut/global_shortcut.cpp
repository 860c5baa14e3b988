/*
 * Keeps the system-wide key combinations that are grabbed at the moment and passes their key
 * events to one handler. setup() must run first, since it stores the backend that grabs and
 * releases them. Registering and releasing change a table keyed by combination id; an incoming
 * event is checked against that table and against the set of ids now held down before the handler
 * sees it.
 */
#include "host/facilities/global_shortcut/global_shortcut.hpp"

namespace mivra::host::facilities::global_shortcut {

std::expected<void, std::string> GlobalShortcutFacility::setup(const ApplicationHandle& app) {
  backend_ = &app.backend();
  return {};
}

std::expected<void, std::string> GlobalShortcutFacility::on_loop() const {
  // Tested first, as the next check already calls through this pointer, which stays null until
  // setup() has run.
  if (!backend_) return std::unexpected(std::string("the global-shortcut facility is not set up"));
  if (!backend_->on_loop_thread())
    return std::unexpected(std::string("global shortcuts are changed on the event loop's thread"));
  return {};
}

namespace {

std::string describe(const Accelerator& shortcut) {
  // For Control+F9 the id is 65580: Control is bit 0, shifted to 1 << 16 = 65536, and F9 is key
  // number 44.
  return shortcut.text() + " (id " + std::to_string(shortcut.id()) + ")";
}

}  // namespace

std::expected<void, std::string> GlobalShortcutFacility::register_shortcut(
    const Accelerator& shortcut) {
  if (auto ready = on_loop(); !ready) return ready;
  if (registered_.contains(shortcut.id()))
    return std::unexpected("HotKey already registered: " + describe(shortcut));
  if (auto grabbed = backend_->grab_shortcut(shortcut); !grabbed) {
    const GrabError& e = grabbed.error();
    switch (e.kind) {
      case GrabError::HeldElsewhere:
        return std::unexpected("HotKey already registered: " + describe(shortcut));
      case GrabError::Unsupported:
        return std::unexpected("Unable to register hotkey: " + e.message);
      case GrabError::Os:
        return std::unexpected(e.message);
    }
  }
  // Recorded after the grab, so that a refused combination leaves no entry behind.
  registered_.emplace(shortcut.id(), shortcut);
  return {};
}

std::expected<void, std::string> GlobalShortcutFacility::unregister_all() {
  if (auto ready = on_loop(); !ready) return ready;
  std::expected<void, std::string> result;
  for (auto it = registered_.begin(); it != registered_.end();) {
    if (auto released = backend_->ungrab_shortcut(it->second); !released) {
      // Still grabbed: it stays registered, and the next release tries again.
      if (result) result = std::unexpected(released.error());
      ++it;
      continue;
    }
    // Forgetting the press as well lets the combination, once registered again, report its next
    // press instead of losing it as key repeat.
    held_.erase(it->first);
    it = registered_.erase(it);
  }
  return result;
}

bool GlobalShortcutFacility::is_registered(const Accelerator& shortcut) const {
  return registered_.contains(shortcut.id());
}

std::vector<Accelerator> GlobalShortcutFacility::registered() const {
  std::vector<Accelerator> out;
  // The map is ordered by id, so the list is sorted by modifier bits and then by key, not by time
  // of registration.
  for (const auto& [id, shortcut] : registered_) out.push_back(shortcut);
  return out;
}

void GlobalShortcutFacility::deliver(const ApplicationHandle& app, const ShortcutEvent& event) {
  auto it = registered_.find(event.id);
  if (it == registered_.end()) return;  // released before the event came
  if (event.state == ShortcutState::Pressed) {
    // insert() tells whether the id was new: Pressed, Pressed, Released reaches the handler as one
    // press and one release.
    if (!held_.insert(event.id).second) return;  // key repeat
  } else if (held_.erase(event.id) == 0) {
    return;  // went down before it was registered
  }
  // A copy: the handler may unregister the combination.
  Accelerator shortcut = it->second;
  if (handler_) handler_(app, shortcut, event);
}

}  // namespace mivra::host::facilities::global_shortcut

namespace mivra::host {

// Defined beside the facility so that the host's core does not depend on it.
void ApplicationHandle::emit_shortcut_event(
    const facilities::global_shortcut::ShortcutEvent& event) const {
  // Without the facility the event is dropped.
  if (auto* f = facility<facilities::global_shortcut::GlobalShortcutFacility>())
    f->deliver(*this, event);
}

}  // namespace mivra::host
