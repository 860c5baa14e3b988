#include "host/facilities/resources/resources.hpp"

#include <stdexcept>

namespace mivra::host::facilities {

bool ResourceTable::close(std::uint32_t rid, std::string_view owner) {
  std::lock_guard guard(lock_);
  auto it = entries_.find(rid);
  if (it == entries_.end() || it->second.owner != owner) return false;
  entries_.erase(it);
  return true;
}

std::string invalid_resource(std::uint32_t rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

ResourcesFacility::ResourcesFacility() : TableFacility("resources") {
  add("close", [this](const ApplicationHandle&, CommandCall& call) -> Result {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (!table_.close(*rid, call.webview.webview_label))
      return std::unexpected(invalid_resource(*rid));
    return nullptr;
  });
}

ResourceTable& resources_of(const ApplicationHandle& app) {
  auto* facility = app.facility<ResourcesFacility>();
  if (!facility) throw std::logic_error("the resources facility is missing");
  return facility->table();
}

}  // namespace mivra::host::facilities
