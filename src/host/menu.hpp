#pragma once
// Native menus as plain values: the host hands them to the backend, which shows them and
// reports the item that the user chose.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/facilities/global_shortcut/accelerator.hpp"

namespace mivra::host {

struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  // Shown beside the text; the key combination it names is not grabbed.
  std::optional<facilities::global_shortcut::Accelerator> accelerator;

  // Fails for an empty id or an accelerator text that does not parse.
  static std::expected<MenuItem, std::string> create(std::string_view id, std::string_view text,
                                                     bool enabled,
                                                     std::optional<std::string_view> accelerator);
  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::vector<MenuItem> items;

  // Fails when two items share an id: a choice must name exactly one item.
  static std::expected<Menu, std::string> create(std::vector<MenuItem> items);
  const MenuItem* find(std::string_view id) const;
  bool operator==(const Menu&) const = default;
};

// The user chose a menu item.
struct MenuEvent {
  std::string id;
};

}  // namespace mivra::host
