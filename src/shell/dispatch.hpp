/*
 * Ties each command to its wire name in both directions. The enumerator's value is the index into
 * the name table, so command_name is a plain lookup, and match_command goes back from a name by
 * its length and then a full comparison. A new command therefore needs an enumerator, a name at
 * the same index, the raised count and an entry under its length.
 */
#pragma once
// The program's command names and how the dispatcher recognises them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace mivra::shell {

enum class Command : std::uint8_t {
  OpenBrowser,
  SetTitlebarColor,
  CheckAppUpdate,
  InstallAppUpdate,
  ApplyInPlaceUpdate,
  DownloadAndLaunchInstaller,
  RegisterOverlayShortcut,
  ToggleOverlay,
  StartDragWindow,
  SetOverlaySize,
  MoveOverlayWindow,
  SetOverlayPosition,
  GetOverlayPosition,
  SetOverlayClickThrough,
  GetAppVersion,
  EmergencyCloseOverlay,
  IsValorantRunning,
};

// Must equal the number of enumerators. Set too high, it leaves empty names at the end of the
// table; set too low, the table's initialiser no longer compiles.
inline constexpr std::size_t kCommandCount = 17;

// In the order of the enumerators: SetTitlebarColor has value 1 and so takes the second name.
inline constexpr std::string_view kCommandNames[kCommandCount] = {
    "open_browser",
    "set_titlebar_color",
    "check_app_update",
    "install_app_update",
    "apply_in_place_update",
    "download_and_launch_installer",
    "register_overlay_shortcut",
    "toggle_overlay",
    "start_drag_window",
    "set_overlay_size",
    "move_overlay_window",
    "set_overlay_position",
    "get_overlay_position",
    "set_overlay_click_through",
    "get_app_version",
    "emergency_close_overlay",
    "is_valorant_running",
};

constexpr std::string_view command_name(Command command) {
  return kCommandNames[static_cast<std::size_t>(command)];
}

// The command that bears exactly this name. The length picks at most two candidates, which
// are then compared whole; nothing is allocated.
constexpr std::optional<Command> match_command(std::string_view name) {
  auto is = [name](Command c) { return name == command_name(c); };
  auto either = [&](Command a, Command b) -> std::optional<Command> {
    if (is(a)) return a;
    if (is(b)) return b;
    return std::nullopt;
  };
  auto only = [&](Command a) -> std::optional<Command> {
    if (is(a)) return a;
    return std::nullopt;
  };
  // A renamed command must move to the case of its new length, or it is no longer recognised.
  // toggle_overlay has 14 characters, so only that one is compared.
  switch (name.size()) {
    case 12:
      return only(Command::OpenBrowser);
    case 14:
      return only(Command::ToggleOverlay);
    case 15:
      return only(Command::GetAppVersion);
    case 16:
      return either(Command::CheckAppUpdate, Command::SetOverlaySize);
    case 17:
      return only(Command::StartDragWindow);
    case 18:
      return either(Command::SetTitlebarColor, Command::InstallAppUpdate);
    case 19:
      return either(Command::MoveOverlayWindow, Command::IsValorantRunning);
    case 20:
      return either(Command::SetOverlayPosition, Command::GetOverlayPosition);
    case 21:
      return only(Command::ApplyInPlaceUpdate);
    case 23:
      return only(Command::EmergencyCloseOverlay);
    case 25:
      return either(Command::RegisterOverlayShortcut, Command::SetOverlayClickThrough);
    case 29:
      return only(Command::DownloadAndLaunchInstaller);
    default:
      return std::nullopt;
  }
}

}  // namespace mivra::shell
