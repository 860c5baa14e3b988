#include "shell/dispatch.hpp"

#include <optional>
#include <tuple>
#include <utility>

#include "commands/link_version_game.hpp"
#include "commands/overlay_toggle.hpp"
#include "commands/overlay_window.hpp"
#include "commands/titlebar.hpp"
#include "shell/answer.hpp"
#include "shell/arguments.hpp"
#include "shell/handlers.hpp"
#include "update/update_commands.hpp"

namespace mivra::shell {
namespace {

using host::ApplicationHandle;
using host::CommandCall;
using host::CommandReply;

template <class T>
struct Arg {
  std::string_view key;
};
constexpr Arg<ApplicationHandle> kApp{"app"};
constexpr Arg<host::Window> kWindow{"window"};
constexpr Arg<double> number(std::string_view key) { return {key}; }
constexpr Arg<std::uint8_t> byte(std::string_view key) { return {key}; }
constexpr Arg<std::string> text(std::string_view key) { return {key}; }
constexpr Arg<bool> flag(std::string_view key) { return {key}; }

// Reads the arguments in the order given. The first one that cannot be read is answered as
// the call's error, nothing after it is read, and nothing is returned.
template <class... T>
std::optional<std::tuple<T...>> read_arguments(const CommandCall& call, std::string_view command,
                                               Arg<T>... args) {
  std::tuple<std::optional<T>...> values;
  std::string error;
  auto read_one = [&]<class V>(Arg<V> arg, std::optional<V>& slot) {
    auto value = read_command_argument<V>(call, command, arg.key);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    slot.emplace(std::move(*value));
    return true;
  };
  bool all_read = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (read_one(args, std::get<I>(values)) && ...);
  }
  (std::index_sequence_for<T...>{});
  if (!all_read) {
    call.reply.answer(CommandReply::error(error));
    return std::nullopt;
  }
  return std::apply([](auto&... v) { return std::tuple<T...>(std::move(*v)...); }, values);
}

// Reads the arguments, runs the body with them and answers its result.
template <class Body, class... T>
void run(const CommandCall& call, std::string_view command, Body body, Arg<T>... args) {
  if (auto values = read_arguments(call, command, args...))
    answer_command(call.reply, std::apply(body, std::move(*values)));
}

template <class T>
std::expected<T, std::string> always(T value) {
  return value;
}

void run_synchronous(const CommandCall& call, Command command) {
  const std::string_view name = command_name(command);
  switch (command) {
    case Command::OpenBrowser:
      return run(
          call, name,
          [&](std::string url) { return commands::open_browser(ApplicationHandle(call.app), url); },
          text("url"));
    case Command::SetTitlebarColor:
      return run(
          call, name,
          [](host::Window window, std::uint8_t r, std::uint8_t g,
             std::uint8_t b) -> std::expected<void, std::string> {
            commands::set_titlebar_color(window, r, g, b);
            return {};
          },
          kWindow, byte("r"), byte("g"), byte("b"));
    case Command::RegisterOverlayShortcut:
      return run(
          call, name,
          [](ApplicationHandle app, std::string shortcut) {
            return commands::register_overlay_shortcut(app, shortcut);
          },
          kApp, text("shortcut"));
    case Command::ToggleOverlay:
      return run(call, name, commands::toggle_overlay, kApp);
    case Command::StartDragWindow:
      return run(call, name, commands::start_drag_window, kApp);
    case Command::SetOverlaySize:
      return run(call, name, commands::set_overlay_size, kApp, number("width"), number("height"));
    case Command::MoveOverlayWindow:
      return run(call, name, commands::move_overlay_window, kApp, number("deltaX"),
                 number("deltaY"));
    case Command::SetOverlayPosition:
      return run(call, name, commands::set_overlay_position, kApp, number("x"), number("y"));
    case Command::GetOverlayPosition:
      return run(call, name, commands::get_overlay_position, kApp);
    case Command::SetOverlayClickThrough:
      return run(call, name, commands::set_overlay_click_through, kApp, flag("enabled"));
    case Command::GetAppVersion:
      return run(
          call, name, [](ApplicationHandle app) { return always(commands::get_app_version(app)); },
          kApp);
    case Command::EmergencyCloseOverlay:
      return run(call, name, commands::emergency_close_overlay, kApp);
    case Command::IsValorantRunning:
      return run(call, name, [] { return always(commands::is_valorant_running()); });
    default:
      return;
  }
}

// Runs on a blocking thread of the task runtime: reads the arguments as a synchronous command
// would and answers once when the body ends.
void run_update_task(const CommandCall& call, Command command) {
  const std::string_view name = command_name(command);
  switch (command) {
    case Command::CheckAppUpdate:
      return run(call, name, update::check_app_update, kApp);
    case Command::InstallAppUpdate:
      // Success ends the program before any answer could reach the page.
      if (auto values = read_arguments(call, name, kApp))
        if (auto done = std::apply(update::install_app_update, *values); !done)
          call.reply.answer(CommandReply::error(done.error()));
      return;
    case Command::ApplyInPlaceUpdate:
      return run(call, name, update::apply_in_place_update, kApp, text("url"));
    case Command::DownloadAndLaunchInstaller:
      return run(call, name, update::download_and_launch_installer, kApp, text("url"));
    default:
      return;
  }
}

bool is_update_command(Command command) {
  return command == Command::CheckAppUpdate || command == Command::InstallAppUpdate ||
         command == Command::ApplyInPlaceUpdate || command == Command::DownloadAndLaunchInstaller;
}

// Moves the whole call, arguments unread, into a task; the handle is dropped, so nothing
// waits for the task and nothing cancels it. Every update command waits for the network or a
// child process for as long as they take, so the task is blocking work: a thread of its own,
// never a worker that other calls need.
void spawn_command_task(CommandCall& call, Command command) {
  (void)host::TaskRuntime::spawn_blocking([call = std::move(call), command] {
    try {
      run_update_task(call, command);
    } catch (const std::exception& e) {
      // A body that throws still owes its page an answer (a second one would be dropped).
      call.reply.answer(CommandReply::error(e.what()));
    } catch (...) {
      call.reply.answer(CommandReply::error("unknown failure"));
    }
  });
}

}  // namespace

bool dispatch_command(CommandCall& call) {
  std::optional<Command> command = match_command(call.name);
  if (!command) return false;
  if (is_update_command(*command))
    spawn_command_task(call, *command);
  else
    run_synchronous(call, *command);
  return true;
}

}  // namespace mivra::shell
