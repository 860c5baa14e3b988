#pragma once
// What the host keeps for pages under resource ids (images, updates, downloaded bytes), and
// the one page command on them: close. A page reaches only what its own web view was given.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/facilities/command_table.hpp"

namespace mivra::host::facilities {

class ResourceTable {
 public:
  template <class T>
  std::uint32_t add(std::string_view owner, std::shared_ptr<T> value) {
    std::lock_guard guard(lock_);
    std::uint32_t rid = next_++;
    entries_.emplace(rid, Entry{std::string(owner), std::any(std::move(value))});
    return rid;
  }
  // Nothing when the id is unknown, belongs to another web view, or holds another type.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid, std::string_view owner) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.owner != owner) return nullptr;
    auto* value = std::any_cast<std::shared_ptr<T>>(&it->second.value);
    return value ? *value : nullptr;
  }
  bool close(std::uint32_t rid, std::string_view owner);

 private:
  struct Entry {
    std::string owner;
    std::any value;
  };
  mutable std::mutex lock_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Entry> entries_;
};

class ResourcesFacility : public TableFacility {
 public:
  ResourcesFacility();
  ResourceTable& table() { return table_; }

 private:
  ResourceTable table_;
};

std::string invalid_resource(std::uint32_t rid);

// The table of the running application (every application has the resources facility).
ResourceTable& resources_of(const ApplicationHandle& app);

}  // namespace mivra::host::facilities
