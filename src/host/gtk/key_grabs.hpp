#pragma once
// System-wide key combinations on X11: a passive grab on the root window for each one.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <vector>

#include "host/backend.hpp"
#include "host/facilities/global_shortcut/accelerator.hpp"

namespace mivra::host::gtk {

class KeyGrabs {
 public:
  using Report = std::function<void(const facilities::global_shortcut::ShortcutEvent&)>;
  explicit KeyGrabs(Report report);
  ~KeyGrabs();
  KeyGrabs(const KeyGrabs&) = delete;
  KeyGrabs& operator=(const KeyGrabs&) = delete;

  std::expected<void, GrabError> grab(const facilities::global_shortcut::Accelerator& shortcut);
  // A release that fails keeps the combination known, so that a later call tries again.
  std::expected<void, std::string> ungrab(const facilities::global_shortcut::Accelerator& shortcut);

  // Called with every X event of the root window; true when it was one of ours.
  bool handle(void* xevent);

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    std::vector<unsigned> variants;  // the lock-key mixtures it was grabbed with
    bool down = false;
  };
  Report report_;
  std::map<std::uint32_t, Grab> grabs_;
  bool filtering_ = false;
};

}  // namespace mivra::host::gtk
