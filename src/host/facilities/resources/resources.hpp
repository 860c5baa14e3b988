#pragma once
// What the host keeps for pages under resource ids (images, updates, downloaded bytes), and
// the one page command on them: close. A resource belongs to the document that made it: no
// other document, in another frame of the same web view or after a navigation, reaches it, and
// it is let go when that document ends, so that a page that keeps navigating leaves nothing
// behind.
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/bridge.hpp"
#include "host/facilities/command_table.hpp"
#include "host/ipc.hpp"

namespace mivra::host::facilities {

class ResourceTable {
  struct Entry {
    CallingWebview owner;
    std::any value;  // empty while the place is held for work still under way
  };
  struct State {
    mutable std::mutex lock;
    std::uint32_t next = 1;
    std::map<std::uint32_t, Entry> entries;
  };

 public:
  // The place of a resource that work of a document makes later, on another thread (an update
  // found, bytes downloaded). It is taken while the document calls, so that the document's end
  // lets go of it too: the value goes in only while the document lasts. Copies share the
  // place; one that was never filled is given back when the last copy goes.
  class Place {
   public:
    // The id under which the value is now kept, or nothing when the document ended (or closed
    // the id) meanwhile; the table then keeps nothing of the value.
    template <class T>
    std::optional<std::uint32_t> fill(std::shared_ptr<T> value) const {
      return fill_any(std::any(std::move(value)));
    }

   private:
    friend class ResourceTable;
    struct Held;
    explicit Place(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    std::optional<std::uint32_t> fill_any(std::any value) const;
    std::shared_ptr<Held> held_;
  };

  template <class T>
  std::uint32_t add(const CallingWebview& owner, std::shared_ptr<T> value) {
    std::lock_guard guard(state_->lock);
    std::uint32_t rid = state_->next++;
    state_->entries.emplace(rid, Entry{owner, std::any(std::move(value))});
    return rid;
  }
  // Nothing when the id is unknown, belongs to another document, or holds another type.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid, const CallingWebview& owner) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->entries.find(rid);
    if (it == state_->entries.end() || it->second.owner != owner) return nullptr;
    auto* value = std::any_cast<std::shared_ptr<T>>(&it->second.value);
    return value ? *value : nullptr;
  }
  bool close(std::uint32_t rid, const CallingWebview& owner);
  Place reserve(const CallingWebview& owner);
  // Lets go of everything that the ended documents own. Work still under way that holds one
  // of these values keeps its own reference and finishes with it.
  void forget(const bridge::EndedDocuments& ended);
  // How many ids are held, places included.
  std::size_t size() const;

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class ResourcesFacility : public TableFacility {
 public:
  ResourcesFacility();
  ResourceTable& table() { return table_; }
  void forget(const bridge::EndedDocuments& ended) { table_.forget(ended); }

 private:
  ResourceTable table_;
};

std::string invalid_resource(std::uint32_t rid);

// The table of the running application (every application has the resources facility).
ResourceTable& resources_of(const ApplicationHandle& app);

}  // namespace mivra::host::facilities
