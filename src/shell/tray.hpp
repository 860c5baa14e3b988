#pragma once
// The tray icon's menu and the handlers of the icon and its menu.
#include <string_view>

#include "host/app.hpp"
#include "host/tray.hpp"

namespace mivra::shell {

inline constexpr std::string_view kShowMainId = "show_main";
inline constexpr std::string_view kToggleOverlayId = "toggle_overlay";
inline constexpr std::string_view kQuitId = "quit";
inline constexpr std::string_view kShowMainText = "Afficher Mivra-Tracker";
inline constexpr std::string_view kToggleOverlayText = "Afficher / Masquer l'Overlay (F9)";
inline constexpr std::string_view kQuitText = "Quitter l'application";
inline constexpr std::string_view kTrayTooltip = "Mivra-Tracker — Actif en arrière-plan";

// The release of a left click hides "main" when it is visible (minimized counts), and
// otherwise shows, restores and focuses it. Every other event is left alone.
void handle_tray_icon_event(const host::TrayIcon& tray, host::TrayIconEvent event);

// "show_main", "toggle_overlay" and "quit", matched exactly; any other id does nothing.
void handle_tray_menu_event(const host::ApplicationHandle& app, host::MenuEvent event);

}  // namespace mivra::shell
