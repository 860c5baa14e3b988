#pragma once
// The running application as pages may ask about it: name, version, identifier, bundle type,
// the host's own version, and the registry of listeners of application events (this program
// raises none).
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/bridge.hpp"
#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

// The host's own version, which pages ask for under "toolkit_version".
inline constexpr std::string_view kToolkitVersion = "1.0.0";

class AppFacility : public TableFacility {
 public:
  AppFacility();
  void forget(const bridge::EndedDocuments& ended);

 private:
  struct Listener {
    std::string event;
    bridge::PageChannel channel;
  };
  std::mutex lock_;
  std::vector<Listener> listeners_;
};

}  // namespace mivra::host::facilities
