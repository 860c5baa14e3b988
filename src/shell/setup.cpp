/*
 * Builds the tray menu, puts it on a tray icon when the application has an icon, then applies the
 * title bar colours and registers the default overlay shortcut. A failure in the menu or the tray
 * returns at once with its error, so the later steps do not run.
 */
#include <array>

#include "commands/overlay_toggle.hpp"
#include "commands/titlebar.hpp"
#include "shell/handlers.hpp"
#include "shell/tray.hpp"

namespace mivra::shell {

std::expected<void, std::string> setup_app(const host::ApplicationHandle& app) {
  std::vector<host::MenuItem> items;
  for (auto [id, text] :
       std::array{std::pair{kShowMainId, kShowMainText},
                  std::pair{kToggleOverlayId, kToggleOverlayText}, std::pair{kQuitId, kQuitText}}) {
    // The ids must match what handle_tray_menu_event expects.
    auto item = host::MenuItem::create(id, text, true, std::nullopt);
    if (!item) return std::unexpected(item.error());
    items.push_back(std::move(*item));
  }
  auto menu = host::Menu::create(std::move(items));
  if (!menu) return std::unexpected(menu.error());

  // The application's own icon serves in the tray; without one the program runs without a
  // tray icon.
  if (auto icon = app.default_window_icon()) {
    // The pixels are copied, so the tray image owns its bytes.
    host::TrayImage image{{icon->rgba.begin(), icon->rgba.end()}, icon->width, icon->height};
    auto tray = host::TrayIconBuilder()
                    .icon(std::move(image))
                    .menu(std::move(*menu))
                    .tooltip(std::string(kTrayTooltip))
                    .on_menu_event(handle_tray_menu_event)
                    .on_tray_icon_event(handle_tray_icon_event)
                    .build(app);
    if (!tray) return std::unexpected(tray.error());
  }

  // Reached with or without a tray icon.
  commands::apply_setup_titlebar_colors(app);
  commands::register_default_overlay_shortcut(app);
  return {};
}

}  // namespace mivra::shell
