#include "host/facilities/resources/resources.hpp"

#include <stdexcept>
#include <vector>

namespace mivra::host::facilities {

// The place's id, and the table it is in: the table may end before work that holds a place
// (the work may hold the last owner of the application).
struct ResourceTable::Place::Held {
  std::weak_ptr<State> table;
  std::uint32_t rid = 0;

  Held(std::weak_ptr<State> table, std::uint32_t rid) : table(std::move(table)), rid(rid) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    auto state = table.lock();
    if (!state) return;
    std::lock_guard guard(state->lock);
    auto it = state->entries.find(rid);
    if (it != state->entries.end() && !it->second.value.has_value()) state->entries.erase(it);
  }
};

std::optional<std::uint32_t> ResourceTable::Place::fill_any(std::any value) const {
  auto state = held_->table.lock();
  if (!state) return std::nullopt;
  {
    std::lock_guard guard(state->lock);
    auto it = state->entries.find(held_->rid);
    if (it != state->entries.end() && !it->second.value.has_value()) {
      it->second.value = std::move(value);
      return held_->rid;
    }
  }
  // The value that the table does not take is let go of here, outside the lock.
  return std::nullopt;
}

ResourceTable::Place ResourceTable::reserve(const CallingWebview& owner) {
  std::uint32_t rid;
  {
    std::lock_guard guard(state_->lock);
    rid = state_->next++;
    state_->entries.emplace(rid, Entry{owner, std::any()});
  }
  return Place(std::make_shared<Place::Held>(state_, rid));
}

// The values that leave the table are destroyed after the lock is released: the last reference
// to one may be the table's, and what its destructor does must not run under the lock.
bool ResourceTable::close(std::uint32_t rid, const CallingWebview& owner) {
  std::any released;
  std::lock_guard guard(state_->lock);
  auto it = state_->entries.find(rid);
  if (it == state_->entries.end() || it->second.owner != owner) return false;
  released = std::move(it->second.value);
  state_->entries.erase(it);
  return true;
}

void ResourceTable::forget(const bridge::EndedDocuments& ended) {
  std::vector<std::any> released;
  std::lock_guard guard(state_->lock);
  for (auto it = state_->entries.begin(); it != state_->entries.end();) {
    if (ended.cover(it->second.owner)) {
      released.push_back(std::move(it->second.value));
      it = state_->entries.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ResourceTable::size() const {
  std::lock_guard guard(state_->lock);
  return state_->entries.size();
}

std::string invalid_resource(std::uint32_t rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

ResourcesFacility::ResourcesFacility() : TableFacility("resources") {
  add("close", [this](const ApplicationHandle&, CommandCall& call) -> Result {
    auto rid = required_arg<std::uint32_t>(call, "rid");
    if (!rid) return std::unexpected(rid.error());
    if (!table_.close(*rid, call.webview)) return std::unexpected(invalid_resource(*rid));
    return nullptr;
  });
}

ResourceTable& resources_of(const ApplicationHandle& app) {
  auto* facility = app.facility<ResourcesFacility>();
  if (!facility) throw std::logic_error("the resources facility is missing");
  return facility->table();
}

}  // namespace mivra::host::facilities
