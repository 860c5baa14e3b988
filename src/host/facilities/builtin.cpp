/*
 * Builds the host's own set of facilities and hands their ownership to the caller as base-class
 * pointers. Each call makes new objects, so state kept inside one, such as registered listeners,
 * isn't shared with the objects of another call.
 */
#include "host/facilities/builtin.hpp"

#include "host/facilities/app/app.hpp"
#include "host/facilities/event/event.hpp"
#include "host/facilities/image/image.hpp"
#include "host/facilities/path/path.hpp"
#include "host/facilities/resources/resources.hpp"
#include "host/facilities/webview/webview.hpp"
#include "host/facilities/window/window.hpp"

namespace mivra::host::facilities {

std::vector<std::unique_ptr<Facility>> builtin_facilities() {
  std::vector<std::unique_ptr<Facility>> list;
  list.push_back(std::make_unique<AppFacility>());
  list.push_back(std::make_unique<EventFacility>());
  list.push_back(std::make_unique<ImageFacility>());
  list.push_back(std::make_unique<PathFacility>());
  list.push_back(std::make_unique<ResourcesFacility>());
  list.push_back(std::make_unique<WebviewFacility>());
  list.push_back(std::make_unique<WindowFacility>());
  return list;
}

}  // namespace mivra::host::facilities
