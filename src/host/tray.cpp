/*
 * Collects an icon's picture, menu, tooltip and handlers in a builder, then shows it through the
 * backend and files the handlers in the application state under a new id. Events that come back
 * later carry that id, which is looked up to find the handler to run. The setters may be called in
 * any order before the build.
 */
#include "host/tray.hpp"

#include "host/app_state.hpp"

namespace mivra::host {

ApplicationHandle TrayIcon::app() const { return ApplicationHandle(app_); }

TrayIconBuilder& TrayIconBuilder::icon(TrayImage image) {
  description_.image = std::move(image);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
  description_.menu = std::move(menu);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::tooltip(std::string text) {
  description_.tooltip = std::move(text);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
  entry_.on_menu_event = std::move(handler);
  return *this;
}

TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconHandler handler) {
  entry_.on_icon_event = std::move(handler);
  return *this;
}

std::expected<TrayIcon, std::string> TrayIconBuilder::build(const ApplicationHandle& app) {
  if (!app.on_loop_thread())
    return std::unexpected(std::string("a tray icon is built on the event loop's thread"));
  const TrayImage& image = description_.image;
  // A builder that was given no image has 0 by 0 pixels and 0 bytes, which the size comparison
  // alone would accept. Widening to size_t comes before the multiplication; 16 by 16 pixels need
  // 1024 bytes.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != std::size_t{image.width} * image.height * 4)
    return std::unexpected("invalid tray icon image: " + std::to_string(image.rgba.size()) +
                           " bytes for " + std::to_string(image.width) + " by " +
                           std::to_string(image.height) + " RGBA pixels");
  AppState& state = *app.state();
  // Ids count up from the icons already kept: with two in the list, the next is "3".
  description_.id = std::to_string(state.tray_icons.size() + 1);
  // Nothing is stored until the backend succeeds, so a failed build leaves no entry and its number
  // goes to the next icon.
  if (auto shown = state.backend->create_tray_icon(description_); !shown)
    return std::unexpected(shown.error());
  entry_.id = description_.id;
  state.tray_icons.push_back(std::move(entry_));
  return TrayIcon(app.state(), description_.id);
}

namespace {

// The pointer goes into the vector and holds only until an icon is added; an unknown id gives
// null.
const TrayIconEntry* find_icon(const AppState& state, std::string_view id) {
  for (const auto& entry : state.tray_icons)
    if (entry.id == id) return &entry;
  return nullptr;
}

}  // namespace

// Defined beside the tray so that the host's core does not depend on it.
void ApplicationHandle::emit_tray_icon_event(const TrayIconEvent& event) const {
  const TrayIconEntry* entry = find_icon(*state_, event.id);
  if (!entry || !entry->on_icon_event) return;
  // A copy: the handler may build another icon, which moves the entries.
  auto handler = entry->on_icon_event;
  handler(TrayIcon(state_, event.id), event);
}

void ApplicationHandle::emit_menu_event(std::string_view tray_id, std::string_view item_id) const {
  const TrayIconEntry* entry = find_icon(*state_, tray_id);
  if (!entry || !entry->on_menu_event) return;
  auto handler = entry->on_menu_event;
  handler(*this, MenuEvent{std::string(item_id)});
}

}  // namespace mivra::host
