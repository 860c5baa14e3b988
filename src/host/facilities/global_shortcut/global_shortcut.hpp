#pragma once
// The global-shortcut facility: system-wide key combinations, all reported to one handler.
// The native grab is the backend's; this keeps what is registered and drops key repeat.
#include <expected>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/app.hpp"
#include "host/facilities/global_shortcut/accelerator.hpp"

namespace mivra::host::facilities::global_shortcut {

// The one handler: every press and every release of every registered combination.
using ShortcutHandler =
    std::function<void(const ApplicationHandle&, const Accelerator&, const ShortcutEvent&)>;

class GlobalShortcutFacility : public Facility {
 public:
  explicit GlobalShortcutFacility(ShortcutHandler handler) : handler_(std::move(handler)) {}

  std::string_view name() const override { return "global-shortcut"; }
  std::expected<void, std::string> setup(const ApplicationHandle& app) override;

  // The operations below are made on the event loop's thread.
  // Grabs the combination. Errors: "HotKey already registered: ..." when it is held already,
  // here or by another program; "Unable to register hotkey: ..." when it cannot be grabbed;
  // otherwise the window system's text.
  std::expected<void, std::string> register_shortcut(const Accelerator& shortcut);
  // Releases every combination registered here; the first failure is the error, and the
  // others are released all the same. One whose release failed stays registered (it is still
  // grabbed), so that the next call tries again.
  std::expected<void, std::string> unregister_all();
  bool is_registered(const Accelerator& shortcut) const;
  std::vector<Accelerator> registered() const;

  // A grabbed combination went down or up (ApplicationHandle::emit_shortcut_event).
  void deliver(const ApplicationHandle& app, const ShortcutEvent& event);

 private:
  std::expected<void, std::string> on_loop() const;

  ShortcutHandler handler_;
  Backend* backend_ = nullptr;
  std::map<std::uint32_t, Accelerator> registered_;
  std::set<std::uint32_t> held_;  // pressed and not yet released
};

}  // namespace mivra::host::facilities::global_shortcut
