/*
 * Answers pages' questions about the running application from a command table filled once, in the
 * constructor. Most bodies read the application handle or a constant and touch no member. The two
 * listener commands and forget share listeners_, and each takes lock_ before touching it. An entry
 * leaves the list when its own page removes it or when its document has ended.
 */
#include "host/facilities/app/app.hpp"

namespace mivra::host::facilities {

AppFacility::AppFacility() : TableFacility("app") {
  add("name",
      [](const ApplicationHandle& app, CommandCall&) -> Result { return app.package_info().name; });
  add("version", [](const ApplicationHandle& app, CommandCall&) -> Result {
    return app.package_info().version_text;
  });
  add("identifier", [](const ApplicationHandle& app, CommandCall&) -> Result {
    return app.context().configuration.identifier;
  });
  // The program runs as installed files, not from a bundle that the host knows.
  add("bundle_type", [](const ApplicationHandle&, CommandCall&) -> Result { return nullptr; });
  add("toolkit_version", [](const ApplicationHandle&, CommandCall&) -> Result {
    return std::string(kToolkitVersion);
  });
  add("supports_multiple_windows",
      [](const ApplicationHandle&, CommandCall&) -> Result { return true; });
  add("register_listener", [this](const ApplicationHandle& app, CommandCall& call) -> Result {
    auto event = required_arg<std::string>(call, "event");
    if (!event) return std::unexpected(event.error());
    auto channel = bridge::channel_arg(app, call, "handler");
    if (!channel) return std::unexpected(invalid_argument("handler", "a channel"));
    // Both arguments are read before this point, so a bad one returns with the list untouched.
    // Registering the same event and channel twice keeps two entries, which a single
    // remove_listener call erases together.
    std::lock_guard guard(lock_);
    listeners_.push_back({*event, *channel});
    return nullptr;
  });
  add("remove_listener", [this](const ApplicationHandle&, CommandCall& call) -> Result {
    auto event = required_arg<std::string>(call, "event");
    if (!event) return std::unexpected(event.error());
    auto id = required_arg<std::uint32_t>(call, "channelId");
    if (!id) return std::unexpected(id.error());
    std::lock_guard guard(lock_);
    // The calling page must match too, so an id that belongs to another page's channel removes
    // nothing.
    auto removed = std::erase_if(listeners_, [&](const Listener& l) {
      return l.event == *event && l.channel.id() == *id && l.channel.page() == call.webview;
    });
    if (removed == 0) return std::unexpected("no listener for `" + *event + "` under that id");
    return nullptr;
  });
}

void AppFacility::forget(const bridge::EndedDocuments& ended) {
  std::lock_guard guard(lock_);
  std::erase_if(listeners_, [&](const Listener& l) { return ended.cover(l.channel.page()); });
}

}  // namespace mivra::host::facilities
