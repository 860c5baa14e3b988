#pragma once
// The web-view application host as the shell uses it: a builder that registers facilities and
// handlers, a cheap application handle, windows by label, and the event loop.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"
#include "host/backend.hpp"
#include "host/facility.hpp"
#include "host/ipc.hpp"
#include "host/runtime.hpp"
#include "host/window.hpp"

namespace mivra::host {

class AppState;
class ApplicationHandle;

// A window by label. Holds no native resource: every operation finds the window again.
class Window {
 public:
  Window(std::shared_ptr<AppState> app, std::string label)
      : app_(std::move(app)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  ApplicationHandle app() const;
  // True when every web view in the window bears the window's own label.
  bool webviews_share_label() const;

 private:
  friend WindowOpResult send_window_op(const Window&, const WindowOp&);
  std::shared_ptr<AppState> app_;
  std::string label_;
};

// Carries an operation out at once on the event loop's thread; from any other thread it is
// posted to the loop and, for a query, waited for. The loop never posts to itself.
WindowOpResult send_window_op(const Window& window, const WindowOp& op);

// Returns true when the call was taken (answered now or later by a task); false gives the
// call back unanswered.
using CommandHandler = std::function<bool(CommandCall&)>;
using SetupStep = std::function<std::expected<void, std::string>(const ApplicationHandle&)>;
using WindowEventListener = std::function<void(const Window&, const WindowEvent&)>;

// Why an address (or a path to show) that holds a NUL is refused: the system reads it only up
// to the NUL, so something other than what was asked for would open.
inline constexpr std::string_view kNulRefusal =
    "the address contains a NUL character and was not opened";

class ApplicationHandle {
 public:
  explicit ApplicationHandle(std::shared_ptr<AppState> state) : state_(std::move(state)) {}

  std::optional<Window> get_window(std::string_view label) const;
  // Ends the program with this exit code. Carried out by the loop; posted from other threads.
  void exit_application(int code) const;
  // Starts the program again, then ends this one.
  void restart() const;
  // Runs work on the loop's thread: at once when already there, posted otherwise.
  void run_on_loop(std::function<void()> work) const;
  bool on_loop_thread() const;

  const config::ApplicationContext& context() const;
  const config::PackageInformation& package_info() const;
  std::optional<assets::DefaultWindowIcon> default_window_icon() const;
  TaskRuntime& runtime() const;

  Facility* facility(std::string_view name) const;
  template <class T>
  T* facility() const {
    for (Facility* f : facilities())
      if (auto* t = dynamic_cast<T*>(f)) return t;
    return nullptr;
  }
  std::vector<Facility*> facilities() const;

  // Emits a window event to every listener (backends call this on the loop's thread).
  void emit_window_event(std::string_view label, const WindowEvent& event) const;
  // Native input that backends report on the loop's thread: the pointer over a tray icon, a
  // menu item chosen in a tray icon's menu, and a grabbed key combination going down or up.
  void emit_tray_icon_event(const TrayIconEvent& event) const;
  void emit_menu_event(std::string_view tray_id, std::string_view item_id) const;
  void emit_shortcut_event(const facilities::global_shortcut::ShortcutEvent& event) const;
  // A page's call, before the permission check. Every call is answered exactly once.
  void handle_page_call(PageCall call) const;
  // Work to do before the process ends (the signed install hides the windows first).
  void add_before_exit(std::function<void()> hook) const;
  void run_before_exit() const;

  // True while a notification area shows one of the program's tray icons, so that the user
  // can bring a hidden window back through it.
  bool tray_icon_shown() const;

  // Opens an address with the system's default handler for its scheme; an address that
  // holds a NUL is refused and nothing is opened.
  std::expected<void, std::string> open_url(std::string_view url) const;

  Backend& backend() const;
  const std::shared_ptr<AppState>& state() const { return state_; }

 private:
  std::shared_ptr<AppState> state_;
};

class Application {
 public:
  ApplicationHandle handle() const { return ApplicationHandle(state_); }
  // Creates the windows, runs the setup step, then the event loop. Returns the exit code
  // (101 with a line on standard error when the windows or the setup step fail). The end of
  // the user's session ends the loop meanwhile, with 0.
  int run();
  explicit Application(std::shared_ptr<AppState> s) : state_(std::move(s)) {}

 private:
  std::shared_ptr<AppState> state_;
};

class AppBuilder {
 public:
  AppBuilder();
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& register_facility(std::unique_ptr<Facility> facility);
  AppBuilder& set_command_handler(CommandHandler handler);
  AppBuilder& set_setup(SetupStep setup);
  AppBuilder& add_window_event_listener(WindowEventListener listener);
  // Builds the application around the context: the fixed-runtime folder variable, the
  // backend's loop, then each facility's setup in order. The first failure is the error.
  std::expected<Application, std::string> build(config::ApplicationContext context,
                                                std::unique_ptr<Backend> backend) &&;

 private:
  std::shared_ptr<AppState> state_;
};

// The web-engine folder rule for a fixed runtime: the folder of the executable joined with
// the configured path. Returns nothing when the mode is not fixed-runtime or the executable's
// folder is unknown; an error when the variable cannot be set.
std::expected<void, std::string> apply_fixed_runtime_folder(
    const config::WebviewInstallMode& mode, const std::optional<std::filesystem::path>& exe_path);

}  // namespace mivra::host
