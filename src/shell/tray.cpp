/*
 * Turns clicks on the tray icon and choices from its menu into operations on the window labelled
 * "main", on the overlay or on the whole application. Both handlers look the window up afresh for
 * each event and share show_main; if there is no such window, nothing is shown or hidden.
 */
#include "shell/tray.hpp"

#include "commands/overlay_toggle.hpp"
#include "commands/window_steps.hpp"

namespace mivra::shell {
namespace {

void show_main(const host::Window& main) {
  commands::send_each(
      main, {host::WindowOp::show(), host::WindowOp::unminimize(), host::WindowOp::focus()});
}

}  // namespace

void handle_tray_icon_event(const host::TrayIcon& tray, host::TrayIconEvent event) {
  // Acting on the release alone keeps the press and release of one click from toggling the window
  // twice.
  if (event.kind != host::TrayIconEvent::Click || event.button != host::MouseButton::Left ||
      event.button_state != host::MouseButtonState::Up)
    return;
  auto main = tray.app().get_window("main");
  if (!main) return;
  if (commands::reads_visible(*main))
    (void)host::send_window_op(*main, host::WindowOp::hide());
  else
    show_main(*main);
}

void handle_tray_menu_event(const host::ApplicationHandle& app, host::MenuEvent event) {
  if (event.id == kQuitId) {
    app.exit_application(0);
  } else if (event.id == kToggleOverlayId) {
    (void)commands::toggle_overlay(host::ApplicationHandle(app));
  } else if (event.id == kShowMainId) {
    if (auto main = app.get_window("main")) show_main(*main);
  }
}

}  // namespace mivra::shell
