#include "host/app.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>

#include "host/acl/check.hpp"
#include "host/app_state.hpp"
#include "host/facilities/builtin.hpp"
#include "host/session_end.hpp"
#include "support/command_line.hpp"
#include "support/numbered_entries.hpp"

namespace mivra::host {

std::string_view window_op_name(WindowOp::Kind kind) {
  static constexpr std::string_view names[] = {
      "Show",           "Hide",          "Unminimize",      "Focus",     "SetAlwaysOnTop",
      "SetLogicalSize", "SetLogicalPosition", "GetOuterPosition", "GetScaleFactor",
      "IsVisible",      "SetClickThrough",    "BeginDrag",        "GetNativeHandle",
      "SetMaximized",   "Minimize"};
  return names[kind];
}

std::string platform_error_text(const PlatformError& error) {
  switch (error.kind) {
    case PlatformError::EventLoopClosed:
      return "runtime error: failed to send message to the webview";
    case PlatformError::NoAnswer:
      return "runtime error: failed to receive message from webview";
    case PlatformError::Os:
      break;
  }
  return error.message;
}

ApplicationHandle Window::app() const { return ApplicationHandle(app_); }

namespace {

// Runs a query on the loop's thread and waits for its answer; nothing when the loop ended
// before answering.
template <class F>
auto query_on_loop(Backend& backend, F query) -> std::optional<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  if (backend.on_loop_thread()) return query();
  auto answer = std::make_shared<std::promise<T>>();
  auto result = answer->get_future();
  if (!backend.post([answer, query] { answer->set_value(query()); })) return std::nullopt;
  try {
    return result.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace

bool Window::webviews_share_label() const {
  Backend& backend = *app_->backend;
  return query_on_loop(backend, [&backend, label = label_] {
           return backend.webviews_share_label(label);
         }).value_or(true);
}

WindowOpResult send_window_op(const Window& window, const WindowOp& op) {
  Backend& backend = *window.app_->backend;
  if (backend.on_loop_thread()) return backend.window_op(window.label_, op);
  if (!op.is_query()) {
    bool posted = backend.post([&backend, label = window.label_, op] {
      (void)backend.window_op(label, op);
    });
    if (!posted) return std::unexpected(PlatformError{PlatformError::EventLoopClosed, {}});
    return WindowValue{};
  }
  auto answer = std::make_shared<std::promise<WindowOpResult>>();
  auto result = answer->get_future();
  if (!backend.post([answer, &backend, label = window.label_, op] {
        answer->set_value(backend.window_op(label, op));
      }))
    return std::unexpected(PlatformError{PlatformError::EventLoopClosed, {}});
  try {
    return result.get();
  } catch (const std::future_error&) {
    // The loop ended before it carried the query out.
    return std::unexpected(PlatformError{PlatformError::NoAnswer, {}});
  }
}

std::optional<Window> ApplicationHandle::get_window(std::string_view label) const {
  Backend& backend = *state_->backend;
  bool exists = query_on_loop(backend, [&backend, name = std::string(label)] {
                  return backend.has_window(name);
                }).value_or(false);
  if (!exists) return std::nullopt;
  return Window(state_, std::string(label));
}

void ApplicationHandle::run_on_loop(std::function<void()> work) const {
  if (state_->backend->on_loop_thread())
    work();
  else
    state_->backend->post(std::move(work));
}

bool ApplicationHandle::on_loop_thread() const { return state_->backend->on_loop_thread(); }

bool ApplicationHandle::tray_icon_shown() const {
  Backend& backend = *state_->backend;
  return query_on_loop(backend, [&backend] { return backend.tray_icon_shown(); })
      .value_or(false);
}

void ApplicationHandle::exit_application(int code) const {
  auto state = state_;
  run_on_loop([state, code] { state->backend->quit_loop(code); });
}

namespace {

// Marks every descriptor above the standard streams to close when the new image starts. The
// web engine and the libraries under it leave some open without that mark (random sources,
// the memory monitor's files); each restart would carry them into the next image, and on.
void close_descriptors_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // Kernels before 5.11 do not know the flag: one by one then.
  for (int fd : support::numbered_entries("/proc/self/fd")) {
    if (fd <= 2) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

void ApplicationHandle::restart() const {
  auto state = state_;
  run_on_loop([state] {
    // The session may end at any time meanwhile, when the loop no longer takes the quit.
    hold_session_end_for_restart();
    ApplicationHandle(state).run_before_exit();
    auto args = support::own_command_line();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The new image starts with nothing of this one: the backend ends its helper processes
    // (nothing in the new image would reap them) and no descriptor is passed on.
    state->backend->end_before_exec();
    close_descriptors_on_exec();
    std::fflush(nullptr);
    if (!session_end_signalled()) ::execv("/proc/self/exe", argv.data());
    // The session ended, or the new program could not be started: this one ends all the same.
    state->backend->quit_loop(0);
  });
}

const config::ApplicationContext& ApplicationHandle::context() const { return state_->context; }

const config::PackageInformation& ApplicationHandle::package_info() const {
  return state_->context.package_info;
}

std::optional<assets::DefaultWindowIcon> ApplicationHandle::default_window_icon() const {
  return state_->context.default_window_icon;
}

TaskRuntime& ApplicationHandle::runtime() const { return *state_->runtime; }

Backend& ApplicationHandle::backend() const { return *state_->backend; }

std::expected<void, std::string> ApplicationHandle::open_url(std::string_view url) const {
  // The system's opener reads the address up to its first NUL: what follows would be cut
  // off and another address than the one asked for would open.
  if (url.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulRefusal));
  return backend().open_url(url);
}

Facility* ApplicationHandle::facility(std::string_view name) const {
  for (auto& f : state_->facilities)
    if (f->name() == name) return f.get();
  return nullptr;
}

std::vector<Facility*> ApplicationHandle::facilities() const {
  std::vector<Facility*> out;
  for (auto& f : state_->facilities) out.push_back(f.get());
  return out;
}

void ApplicationHandle::emit_window_event(std::string_view label, const WindowEvent& event) const {
  Window window(state_, std::string(label));
  for (auto& listener : state_->listeners) listener(window, event);
}

void ApplicationHandle::handle_page_call(PageCall page_call) const {
  const std::string key = page_call.key;
  auto check = acl::check_page_call(state_->context.authority, key, page_call.webview,
                                    page_call.origin);
  if (!check.allowed) {
    page_call.reply.answer(CommandReply::error(acl::not_allowed_text(key)));
    return;
  }
  CommandCall call{.webview = std::move(page_call.webview),
                   .name = key,
                   .args = std::move(page_call.args),
                   .headers = {},
                   .reply = page_call.reply,
                   .scope = std::move(check.scope),
                   .app = state_};
  bool taken = false;
  try {
    constexpr std::string_view prefix = "plugin:";
    if (key.starts_with(prefix)) {
      auto bar = key.find('|');
      if (bar != std::string::npos) {
        std::string_view name = std::string_view(key).substr(prefix.size(), bar - prefix.size());
        std::string_view command = std::string_view(key).substr(bar + 1);
        call.name = std::string(command);
        if (Facility* f = facility(name)) taken = f->handle_command(*this, command, call);
      }
    } else if (state_->command_handler) {
      taken = state_->command_handler(call);
    }
  } catch (const std::exception& e) {
    page_call.reply.answer(CommandReply::error(e.what()));
    return;
  } catch (...) {
    // Whatever a handler throws, its page still gets its one answer.
    page_call.reply.answer(CommandReply::error("unknown failure"));
    return;
  }
  if (!taken) page_call.reply.answer(CommandReply::error("Command " + key + " not found"));
}

void ApplicationHandle::add_before_exit(std::function<void()> hook) const {
  std::lock_guard guard(state_->before_exit_lock);
  state_->before_exit.push_back(std::move(hook));
}

void ApplicationHandle::run_before_exit() const {
  for (const auto& def : state_->context.configuration.app.windows)
    if (auto w = get_window(def.label)) (void)send_window_op(*w, WindowOp::hide());
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard guard(state_->before_exit_lock);
    hooks = state_->before_exit;
  }
  for (auto& hook : hooks) hook();
}

int Application::run() {
  ApplicationHandle app(state_);
  // The session's end is taken while the windows are made as well: the loop then ends as
  // soon as it starts.
  Backend* backend = state_->backend.get();
  SessionEndWatch session_end([backend] { backend->post([backend] { backend->quit_loop(0); }); });
  for (const auto& def : state_->context.configuration.app.windows) {
    if (!def.create) continue;
    if (auto created = state_->backend->create_window(def); !created) {
      std::cerr << "Failed to setup app: " << created.error() << std::endl;
      return 101;
    }
  }
  if (state_->setup) {
    if (auto done = state_->setup(app); !done) {
      std::cerr << "Failed to setup app: error encountered during setup hook: " << done.error()
                << std::endl;
      return 101;
    }
  }
  return state_->backend->run_loop();
}

AppBuilder::AppBuilder() : state_(std::make_shared<AppState>()) {
  // The first thing of a start, before any thread: a restart may have held the session's end.
  end_if_session_ended_during_restart();
  // The host's own facilities come first, so that they are set up before the registered ones.
  state_->facilities = facilities::builtin_facilities();
}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::register_facility(std::unique_ptr<Facility> facility) {
  state_->facilities.push_back(std::move(facility));
  return *this;
}

AppBuilder& AppBuilder::set_command_handler(CommandHandler handler) {
  state_->command_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::set_setup(SetupStep setup) {
  state_->setup = std::move(setup);
  return *this;
}

AppBuilder& AppBuilder::add_window_event_listener(WindowEventListener listener) {
  state_->listeners.push_back(std::move(listener));
  return *this;
}

namespace {

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

}  // namespace

std::expected<void, std::string> apply_fixed_runtime_folder(
    const config::WebviewInstallMode& mode, const std::optional<std::filesystem::path>& exe_path) {
  if (mode.kind != config::WebviewInstallMode::Kind::FixedRuntime || !mode.fixed_runtime_path)
    return {};
  if (!exe_path || !exe_path->has_parent_path()) return {};
  auto folder = exe_path->parent_path() / *mode.fixed_runtime_path;
  if (::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str(), 1) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

std::expected<Application, std::string> AppBuilder::build(config::ApplicationContext context,
                                                          std::unique_ptr<Backend> backend) && {
  auto state = std::move(state_);
  state->context = std::move(context);
  if (auto r = apply_fixed_runtime_folder(
          state->context.configuration.bundle.windows.webview_install_mode, running_executable());
      !r)
    return std::unexpected(r.error());
  state->backend = std::move(backend);
  state->runtime = std::make_unique<TaskRuntime>();
  if (auto r = state->backend->init(*state); !r) return std::unexpected(r.error());
  ApplicationHandle handle(state);
  for (auto& f : state->facilities)
    if (auto r = f->setup(handle); !r) return std::unexpected(r.error());
  return Application(state);
}

}  // namespace mivra::host
