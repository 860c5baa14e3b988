#pragma once
// The pages' queries on the program's windows (state, geometry, monitors and the cursor) and
// the maximize toggle of a page's drag region.
#include <optional>
#include <string_view>

#include "host/facilities/command_table.hpp"
#include "host/window_info.hpp"

namespace mivra::host::facilities {

// The window's state as the backend reports it, or rebuilt from the window operations and
// its definition where the backend cannot tell. Nothing when the window does not exist.
// Loop thread.
std::optional<WindowSnapshot> window_snapshot(const ApplicationHandle& app, std::string_view label);

nlohmann::json position_json(const PhysicalPosition& p);
nlohmann::json size_json(const PhysicalSize& s);

class WindowFacility : public TableFacility {
 public:
  WindowFacility();
};

}  // namespace mivra::host::facilities
