/*
 * Runs the program's windows, tray, shortcuts and downloads on one GLib main loop. open_display
 * comes before a backend that has a display, and init before the other calls, since it sets the
 * application state and the loop they use. run_loop then blocks until quit_loop, and both it and
 * end_before_exec close the queue of posted jobs. Windows are kept by label; what they report
 * comes back through the WindowObserver methods, which pass it on as application events, while
 * page messages arrive through the hooks given to each window. The mutex covers only the job ids,
 * the finished flag and the exit code.
 */
#include "host/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "host/acl/check.hpp"
#include "host/app_state.hpp"
#include "host/bridge.hpp"
#include "host/gtk/downloads.hpp"
#include "host/gtk/engine_processes.hpp"
#include "host/gtk/key_grabs.hpp"
#include "host/gtk/local_scheme.hpp"
#include "host/gtk/native_window.hpp"
#include "host/gtk/page_bridge.hpp"
#include "host/gtk/script_dialogs.hpp"
#include "host/gtk/tray.hpp"

namespace mivra::host::gtk {
namespace {

class GtkBackend;

// Work posted to the loop. Destroyed whether or not it ran, so whatever it holds (a promise
// that a query waits on) is released when the loop drops it.
struct Job {
  // Gives the static run_job its way to the lock and the pending ids.
  GtkBackend* backend = nullptr;
  std::function<void()> work;
  // Zero until GLib has returned the id; run_job takes this id out of pending_.
  guint source = 0;
};

// In the backend made without a display, context_ and loop_ stay null, so teardown checks both
// before it lets go of them.
class GtkBackend final : public Backend, public WindowObserver {
 public:
  // The web engine starts here, before the application's context is ready: that is the
  // slowest step of start-up, and nothing in it needs the context.
  GtkBackend() : context_(webkit_web_context_new()) {}
  // A backend for a start without a display: its build fails with the reason.
  explicit GtkBackend(std::string no_display) : no_display_(std::move(no_display)) {}

  // Downloads go first because their destructor still disconnects a handler from context_. The
  // windows go before the context reference too. After end_before_exec the members are already
  // empty and these steps do nothing for them.
  ~GtkBackend() override {
    downloads_.reset();
    keys_.reset();
    tray_.reset();
    windows_.clear();
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_object_unref(context_);
  }

  // The calling thread becomes the loop thread. The application must be held by a shared_ptr, as
  // later calls use shared_from_this on it.
  std::expected<void, std::string> init(AppState& app) override {
    // Must stay ahead of the engine calls below: context_ is null in this case.
    if (!no_display_.empty()) return std::unexpected(no_display_);
    app_ = &app;
    loop_thread_ = std::this_thread::get_id();
    loop_ = g_main_loop_new(nullptr, FALSE);
    if (auto module = use_page_bridge_module(context_); !module) return module;
    register_local_scheme(context_, app.context.assets);
    // Needed before the first window, since create_window uses downloads_ without a check.
    downloads_ = std::make_unique<Downloads>(context_);
    return {};
  }

  bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

  // The work runs in a later turn of the loop, even when posted from the loop thread. False means
  // that it was not queued and will never run.
  bool post(std::function<void()> work) override {
    std::lock_guard guard(lock_);
    if (finished_) return false;
    // The source owns the job from here: GLib calls drop_job when the source goes, after its run
    // or by g_source_remove. Default priority, rather than idle, keeps redraws from holding posted
    // work back.
    auto* job = new Job{this, std::move(work), 0};
    // The lock is held until the id is known, so a job that runs at once still finds it.
    job->source = g_idle_add_full(G_PRIORITY_DEFAULT, run_job, job, drop_job);
    // Under the same lock, so that run_job's erase cannot come before this insert and leave the id
    // of a finished source behind.
    pending_.insert(job->source);
    return true;
  }

  // g_main_loop_run forgets a quit made before it started, so a code already set is looked at
  // first and the loop is then skipped.
  int run_loop() override {
    bool quit_early;
    {
      std::lock_guard guard(lock_);
      quit_early = exit_code_.has_value();
    }
    if (!quit_early) g_main_loop_run(loop_);
    stop_taking_work();
    // The program ends with the loop: a download under way now would never be finished.
    if (downloads_) downloads_->end_all();
    std::lock_guard guard(lock_);
    // Zero when the loop ended without a code from quit_loop.
    return exit_code_.value_or(0);
  }

  // Call it on the loop thread, as the wait at the end runs the loop's context. Work is stopped
  // first, so no posted job runs during that wait with the windows gone.
  void end_before_exec() override {
    stop_taking_work();
    keys_.reset();
    tray_.reset();
    windows_.clear();
    // Downloads under way end here, before the engine that writes them: nothing of them is
    // left behind for the new image.
    downloads_.reset();
    // The last reference: the engine now ends its web and network processes.
    if (context_) g_object_unref(context_), context_ = nullptr;
    // An exec keeps the process id and its children, so helpers still running would otherwise stay
    // on under the new image.
    await_engine_processes_end();
  }

  // The first code wins: quit_loop(3) followed by quit_loop(0) makes run_loop return 3.
  void quit_loop(int code) override {
    {
      std::lock_guard guard(lock_);
      if (!exit_code_) exit_code_ = code;
    }
    g_main_loop_quit(loop_);
  }

  // The window enters the map last, so a failed creation leaves nothing under its label and the
  // label can be tried again.
  std::expected<void, std::string> create_window(const config::WindowDefinition& def) override {
    if (windows_.contains(def.label))
      return std::unexpected("a window with label `" + def.label + "` already exists");
    WindowParts parts;
    parts.context = context_;
    parts.content = make_content_manager(
        bridge::document_start_scripts(
            handle(), bridge::transport_script(send_function(), def.label, def.label)),
        bridge_hooks(def.label));
    parts.icon = app_->context.default_window_icon;
    parts.observer = this;
    // Holds a reference into the application's context, which must therefore outlive the window.
    parts.offers_own_retry = [&assets = app_->context.assets](std::string_view address) {
      return is_start_page(assets, address);
    };
    // A page of the program's own becomes a local address; the other kind already holds a full
    // one.
    parts.start_url = std::visit(
        [](const auto& url) -> std::string {
          if constexpr (std::is_same_v<std::decay_t<decltype(url)>, config::OwnPage>)
            return local_page_url(url.path.generic_string());
          else
            return url.href();
        },
        def.url);
    auto window = NativeWindow::create(def, std::move(parts));
    if (!window) return std::unexpected(window.error());
    connect_bridge((*window)->view());
    // A view that is not watched has no record of its navigations, and its downloads would then be
    // refused.
    downloads_->watch((*window)->view());
    show_script_dialogs((*window)->view());
    windows_.emplace(def.label, std::move(*window));
    return {};
  }

  bool has_window(std::string_view label) const override {
    return windows_.find(label) != windows_.end();
  }

  // create_window gives the window and its webview the same label, so one lookup by either finds
  // both.
  bool webviews_share_label(std::string_view) const override { return true; }

  WindowOpResult window_op(std::string_view label, const WindowOp& op) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::unexpected(PlatformError{PlatformError::NoAnswer, {}});
    return it->second->op(op);
  }

  // The address is copied because a string_view need not end in a null byte, which GLib's call
  // needs.
  std::expected<void, std::string> open_url(std::string_view url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "the address could not be opened";
    if (error) g_error_free(error);
    return std::unexpected(text);
  }

  // The tray is made with the first icon and reused for later ones. Its hooks hold the application
  // weakly: they do not keep it alive, and an event that comes after its end is dropped.
  std::expected<void, std::string> create_tray_icon(const TrayIconDescription& icon) override {
    if (!tray_) {
      std::weak_ptr<AppState> weak = app_->shared_from_this();
      tray_ = std::make_unique<TrayIcons>(
          TrayHooks{.icon_event =
                        [weak](const TrayIconEvent& event) {
                          if (auto app = weak.lock())
                            ApplicationHandle(app).emit_tray_icon_event(event);
                        },
                    .menu_event =
                        [weak](const std::string& tray, const std::string& item) {
                          if (auto app = weak.lock())
                            ApplicationHandle(app).emit_menu_event(tray, item);
                        },
                    .area_gone = [this] { tell_every_window(WindowEvent::TrayIconGone); }});
    }
    return tray_->add(icon);
  }

  bool tray_icon_shown() const override { return tray_ && tray_->shown(); }

  std::expected<void, GrabError> grab_shortcut(
      const facilities::global_shortcut::Accelerator& shortcut) override {
    if (!keys_) {
      std::weak_ptr<AppState> weak = app_->shared_from_this();
      keys_ = std::make_unique<KeyGrabs>(
          [weak](const facilities::global_shortcut::ShortcutEvent& event) {
            if (auto app = weak.lock()) ApplicationHandle(app).emit_shortcut_event(event);
          });
    }
    return keys_->grab(shortcut);
  }

  std::expected<void, std::string> ungrab_shortcut(
      const facilities::global_shortcut::Accelerator& shortcut) override {
    // Without keys_ no grab is held, so there is nothing to undo and this counts as success.
    if (!keys_) return {};
    return keys_->ungrab(shortcut);
  }

  // False when the window is gone. The webview's label serves as the key because it equals the
  // window's.
  bool deliver_to_page(const CallingWebview& page, const std::string& message) override {
    auto it = windows_.find(page.webview_label);
    if (it == windows_.end()) return false;
    return deliver_to_frame(it->second->view(), page.frame, message);
  }

  std::optional<WindowSnapshot> window_snapshot(std::string_view label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second->snapshot();
  }

  // GDK reports logical units, and each value is multiplied by its own monitor's scale. A
  // 1920x1080 area at x 1920 with scale 2 becomes 3840x2160 at x 3840.
  std::vector<MonitorInfo> monitors() override {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      int scale = gdk_monitor_get_scale_factor(monitor);
      GdkRectangle area{}, work{};
      gdk_monitor_get_geometry(monitor, &area);
      gdk_monitor_get_workarea(monitor, &work);
      // Clamped at zero, since a negative value would turn into a huge unsigned one.
      auto size = [scale](int v) { return static_cast<std::uint32_t>(std::max(0, v * scale)); };
      MonitorInfo info;
      if (const char* model = gdk_monitor_get_model(monitor)) info.name = model;
      info.position = {area.x * scale, area.y * scale};
      info.size = {size(area.width), size(area.height)};
      info.work_area_position = {work.x * scale, work.y * scale};
      info.work_area_size = {size(work.width), size(work.height)};
      info.scale_factor = scale;
      out.push_back(std::move(info));
    }
    return out;
  }

  std::optional<PhysicalPosition> cursor_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer) return std::nullopt;
    GdkScreen* screen = nullptr;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, &screen, &x, &y);
    // Scaled by the root window's factor: a pointer at 100,50 with factor 2 gives 200,100. Without
    // a screen the factor is 1.
    int scale = screen ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
    return PhysicalPosition{x * scale, y * scale};
  }

  // WindowObserver
  void documents_gone(const std::string& label) override {
    // Only the view's frames need the window; the bridge is told even when the label is no longer
    // in the map.
    if (auto it = windows_.find(label); it != windows_.end()) forget_frames(it->second->view());
    bridge::document_started(handle(), label);
  }

  // A listener answers through the pointer to the local flag, which is valid only during this
  // call. The flag stays false, and the close goes on, unless one sets it.
  bool close_requested(const std::string& label) override {
    bool prevented = false;
    handle().emit_window_event(label, WindowEvent{WindowEvent::CloseRequested, &prevented});
    return prevented;
  }

  void window_event(const std::string& label, WindowEvent::Kind kind) override {
    handle().emit_window_event(label, WindowEvent{kind, nullptr});
  }

  void destroyed(const std::string& label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Taken out of the map before it is deleted, so a lookup during its destructor or in a
    // Destroyed listener no longer finds it, and a second report for the label returns above.
    auto gone = std::move(it->second);
    windows_.erase(it);
    gone.reset();
    // Its documents went with it: what they registered or made is let go of.
    bridge::document_started(handle(), label);
    handle().emit_window_event(label, WindowEvent{WindowEvent::Destroyed, nullptr});
  }

 private:
  static gboolean run_job(gpointer data) {
    auto* job = static_cast<Job*>(data);
    {
      std::lock_guard guard(job->backend->lock_);
      // Erased before the work runs: a job that itself stops the queue must not remove its own
      // running source.
      job->backend->pending_.erase(job->source);
    }
    // Runs without the lock, which is not recursive: work that posts more work would otherwise
    // block itself.
    job->work();
    return G_SOURCE_REMOVE;
  }

  static void drop_job(gpointer data) { delete static_cast<Job*>(data); }

  // Work that will never run is dropped, which releases every query that waits on it, and no
  // more is taken.
  void stop_taking_work() {
    std::set<guint> dropped;
    {
      std::lock_guard guard(lock_);
      // Set together with the swap under one lock, so no job can be added between the two and be
      // missed.
      finished_ = true;
      dropped.swap(pending_);
    }
    // Removing a source destroys its job at once. That happens outside the lock, because what the
    // job holds may call back into post as it goes.
    for (guint source : dropped) g_source_remove(source);
  }

  ApplicationHandle handle() const { return ApplicationHandle(app_->shared_from_this()); }

  void tell_every_window(WindowEvent::Kind kind) {
    // A listener may close a window meanwhile: the labels are taken first.
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    for (const auto& label : labels)
      if (windows_.contains(label)) window_event(label, kind);
  }

  // The hooks copy the label and hold the application weakly, but post and on_loop_thread use this
  // backend directly, so the hooks must not be called after it is gone.
  BridgeHooks bridge_hooks(const std::string& label) {
    std::weak_ptr<AppState> weak = app_->shared_from_this();
    return BridgeHooks{
        .deliver =
            [weak, label](PageOrigin origin, std::string frame, std::string text,
                          std::function<void(std::string)> reply) {
              auto app = weak.lock();
              // The page still gets a reply, so its call is not left waiting.
              if (!app) return reply(R"({"ok":false,"error":"the program is ending"})");
              bridge::handle_page_message(ApplicationHandle(app),
                                          CallingWebview{label, label, std::move(frame)},
                                          std::move(origin), text, std::move(reply));
            },
        .may_call =
            [weak, label](const PageOrigin& origin) {
              auto app = weak.lock();
              // With the application gone this says yes, and the message then gets the error reply
              // from deliver.
              return !app || acl::may_call_any(app->context.authority, CallingWebview{label, label},
                                               origin);
            },
        .frame_ended =
            [weak, label](std::string frame) {
              if (auto app = weak.lock())
                bridge::frame_ended(ApplicationHandle(app),
                                    CallingWebview{label, label, std::move(frame)});
            },
        .post = [this](std::function<void()> work) { return post(std::move(work)); },
        .on_loop_thread = [this] { return on_loop_thread(); },
    };
  }

  std::string no_display_;
  AppState* app_ = nullptr;
  std::thread::id loop_thread_;
  GMainLoop* loop_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  // The transparent comparison lets a string_view label be looked up without building a string.
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
  std::unique_ptr<TrayIcons> tray_;
  std::unique_ptr<KeyGrabs> keys_;
  std::unique_ptr<Downloads> downloads_;

  std::mutex lock_;
  // Ids of the jobs that are queued and have not begun to run.
  std::set<guint> pending_;
  bool finished_ = false;
  std::optional<int> exit_code_;
};

// Why no display could be opened, on one line: the display's name comes from outside and is
// shown with its control characters escaped.
std::string no_display_reason(const char* name) {
  if (!name || !*name) return "cannot open display: DISPLAY is not set";
  std::string shown;
  // Read as unsigned: a byte from 0x80 up would be negative as a signed char and count as below
  // 0x20. So UTF-8 text passes unchanged, while a newline is shown as \x0a.
  for (unsigned char c : std::string_view(name)) {
    if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return "cannot open display \"" + shown + "\"";
}

}  // namespace

// The choice of backend only counts before GTK opens the display. gtk_init_check returns false on
// failure, where gtk_init would end the program.
bool open_display() {
  // Global shortcuts and the window operations are written for X11; on a Wayland desktop
  // GTK then goes through its X server.
  gdk_set_allowed_backends("x11");
  g_set_prgname("mivra-tracker");
  g_set_application_name("Mivra-Tracker");
  return gtk_init_check(nullptr, nullptr);
}

// Expects open_display to have succeeded already.
std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

// Returns a backend in either case; without a display the reason comes out later, as init's error.
std::unique_ptr<Backend> make_desktop_backend() {
  if (open_display()) return make_backend();
  return std::make_unique<GtkBackend>(no_display_reason(std::getenv("DISPLAY")));
}

}  // namespace mivra::host::gtk
