#pragma once
// What a backend can tell about a window and the screens beyond the window operations: the
// window facility answers the pages' queries from it.
#include <optional>
#include <string>

#include "host/window.hpp"

namespace mivra::host {

struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// A window's changing state, in physical pixels. What the program never changes (title,
// decorations, resizability, ...) comes from the window's definition instead.
struct WindowSnapshot {
  PhysicalPosition inner_position, outer_position;
  PhysicalSize inner_size, outer_size;
  double scale_factor = 1.0;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool operator==(const WindowSnapshot&) const = default;
};

struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

}  // namespace mivra::host
