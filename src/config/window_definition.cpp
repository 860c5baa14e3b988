/*
 * Fills in the two windows' definitions, setting only what differs from the defaults in
 * WindowDefinition. Their labels match the default window labels in PermissionConstants, so
 * renaming one here means renaming it there.
 */
#include "config/window_definition.hpp"

namespace mivra::config {

WindowDefinition main_window_definition() {
  WindowDefinition w;
  w.label = "main";
  w.url = OwnPage{"index.html"};
  w.title = "Mivra-Tracker \u2014 Valorant Performance Tracker";
  // The std::string is needed because two character pointers cannot be joined with "+". The text
  // ends in "(MivraHost)".
  w.user_agent = std::string(
                     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                     "Gecko) Chrome/120.0.0.0 Safari/537.36 Mivra-Tracker-Desktop/1.0.0 (") +
                 kHostShortName + ")";
  w.center = true;
  w.width = 1380;
  w.height = 880;
  w.min_width = 1024;
  w.min_height = 680;
  w.theme = Theme::Dark;
  return w;
}

WindowDefinition overlay_window_definition() {
  WindowDefinition w;
  w.label = "overlay";
  w.url = OwnPage{"overlay.html"};
  w.title = "Mivra-Tracker In-Game Overlay";
  w.x = 30;
  w.y = 30;
  w.width = 780;
  w.height = 490;
  w.transparent = true;
  // Starts hidden, unlike the main window.
  w.visible = false;
  w.decorations = false;
  w.shadow = false;
  w.always_on_top = true;
  w.skip_taskbar = true;
  return w;
}

}  // namespace mivra::config
