/*
 * Builds menu items and menus from their parts, stopping at the first problem with an error text
 * in place of the value.
 */
#include "host/menu.hpp"

namespace mivra::host {

std::expected<MenuItem, std::string> MenuItem::create(std::string_view id, std::string_view text,
                                                      bool enabled,
                                                      std::optional<std::string_view> accelerator) {
  if (id.empty()) return std::unexpected(std::string("a menu item needs an id"));
  MenuItem item{std::string(id), std::string(text), enabled, std::nullopt};
  if (accelerator) {
    auto parsed = facilities::global_shortcut::parse_accelerator(*accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    item.accelerator = *parsed;
  }
  return item;
}

std::expected<Menu, std::string> Menu::create(std::vector<MenuItem> items) {
  Menu menu;
  for (auto& item : items) {
    // Looks only among the items already moved in, so the ids a, b, a fail at the third.
    if (menu.find(item.id)) return std::unexpected("two menu items have the id `" + item.id + "`");
    menu.items.push_back(std::move(item));
  }
  return menu;
}

// The pointer leads into items: it dangles once that vector reallocates or the menu is gone.
const MenuItem* Menu::find(std::string_view id) const {
  for (const auto& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace mivra::host
