/*
 * Plays the platform in memory: windows, tray icons and shortcuts are plain records, and no screen
 * is touched. Calls from the host change these records or fail with an error set beforehand, while
 * other methods act the user's or a page's part and send the resulting events into the app through
 * an ApplicationHandle. Posted work waits in a queue that run_loop() or drain() empties. lock_
 * guards the queue and the loop's state between threads; the windows and the other records are
 * used without it, so they belong to one thread. Without init() there is no app, and most events
 * are silently dropped.
 */
#include "host/headless/headless_backend.hpp"

#include <cmath>

#include "host/app_state.hpp"
#include "host/bridge.hpp"
#include "support/saturate.hpp"

namespace mivra::host::headless {

HeadlessBackend::HeadlessBackend() : loop_thread_(std::this_thread::get_id()) {}

std::expected<void, std::string> HeadlessBackend::init(AppState& app) {
  app_ = &app;
  // Until run_loop() takes over, possibly on another thread, the thread that calls init counts as
  // the loop's thread.
  loop_thread_ = std::this_thread::get_id();
  return {};
}

bool HeadlessBackend::on_loop_thread() const {
  std::lock_guard guard(lock_);
  return std::this_thread::get_id() == loop_thread_;
}

// Work may be posted before the loop runs and waits for it. After the loop has ended the work is
// refused, and false tells the caller that it will not run.
bool HeadlessBackend::post(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    if (finished_) return false;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
  return true;
}

int HeadlessBackend::run_loop() {
  {
    std::lock_guard guard(lock_);
    loop_thread_ = std::this_thread::get_id();
    running_ = true;
  }
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [&] { return exit_code_.has_value() || !queue_.empty(); });
      // Looked at before the queue, so quitting wins over waiting work: if the first of three
      // tasks quits, the other two never run. finished_ is set under the same lock that clears the
      // queue, so no post can slip in behind it.
      if (exit_code_) {
        finished_ = true;
        running_ = false;
        queue_.clear();  // what was posted and not run is dropped; waiting queries fail
        return *exit_code_;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Run with the lock released, since the work may itself call post(), quit_loop() or
    // on_loop_thread(), which take it.
    work();
  }
}

void HeadlessBackend::quit_loop(int code) {
  {
    std::lock_guard guard(lock_);
    // The first code stays: quit_loop(3) and then quit_loop(0) make run_loop return 3. A code
    // given before the loop starts ends it at once.
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_all();
}

// Runs the queue on the calling thread, including work that this work posts, and returns when it
// is empty. It neither looks at the exit code nor ends the loop, so post() still takes work
// afterwards.
void HeadlessBackend::drain() {
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard guard(lock_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

std::expected<void, std::string> HeadlessBackend::create_window(
    const config::WindowDefinition& def) {
  // A failure set for the label comes before the check for a duplicate, and no window is recorded.
  if (auto f = creation_failures_.find(def.label); f != creation_failures_.end())
    return std::unexpected(f->second);
  if (windows_.contains(def.label))
    return std::unexpected("a window with label `" + def.label + "` already exists");
  WindowState w;
  w.definition = def;
  w.visible = def.visible;
  w.focused = def.visible && def.focus;
  w.always_on_top = def.always_on_top;
  w.width = def.width;
  w.height = def.height;
  // An 800 by 600 window goes to (560, 240). One larger than the screen gets a negative position:
  // a width of 2000 gives x -40.
  if (def.center) {
    // A 1920 by 1080 screen at scale 1.
    w.outer = {static_cast<std::int32_t>(std::lround((1920 - def.width) / 2)),
               static_cast<std::int32_t>(std::lround((1080 - def.height) / 2))};
  } else {
    w.outer = {static_cast<std::int32_t>(std::lround(def.x.value_or(0))),
               static_cast<std::int32_t>(std::lround(def.y.value_or(0)))};
  }
  windows_.emplace(def.label, std::move(w));
  if (app_) {
    // The page transport here is a direct call, which no document script can make.
    ApplicationHandle app(app_->shared_from_this());
    // Kept apart from the window record: destroying the window leaves the scripts readable, and a
    // new window of that label replaces them.
    document_scripts_[def.label] = bridge::document_start_scripts(
        app, bridge::transport_script("function () { return Promise.reject('no page transport'); }",
                                      def.label, def.label));
  }
  return {};
}

bool HeadlessBackend::has_window(std::string_view label) const {
  return windows_.find(label) != windows_.end();
}

// A label without a window counts as sharing.
bool HeadlessBackend::webviews_share_label(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() || it->second.webviews_share_label;
}

// Each call is recorded first, even one that then fails or names no window. A failure set with
// fail_op comes next, ahead of the window lookup, and leaves the window's state as it was.
WindowOpResult HeadlessBackend::window_op(std::string_view label, const WindowOp& op) {
  ops_.push_back({std::string(label), op});
  if (auto f = failures_.find({std::string(label), op.kind}); f != failures_.end())
    return std::unexpected(f->second);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(PlatformError{PlatformError::NoAnswer, {}});
  WindowState& w = it->second;
  switch (op.kind) {
    case WindowOp::Show:
      w.visible = true;
      break;
    // Hiding takes the focus away, and a later Show does not give it back; that needs a Focus of
    // its own. Minimize and Unminimize work the same way, but leave `visible` alone.
    case WindowOp::Hide:
      w.visible = false;
      w.focused = false;
      break;
    case WindowOp::Unminimize:
      w.minimized = false;
      break;
    case WindowOp::Focus:
      w.focused = true;
      break;
    case WindowOp::SetAlwaysOnTop:
      w.always_on_top = op.flag;
      break;
    case WindowOp::SetLogicalSize:
      w.width = op.x;
      w.height = op.y;
      break;
    // The position comes in logical units and is kept in physical ones: x 10 at scale 1.5 is
    // stored as 15. The size above stays logical and is scaled only in window_snapshot().
    case WindowOp::SetLogicalPosition:
      // This platform's coordinates are 32-bit physical pixels.
      w.outer = {support::saturating_round<std::int32_t>(op.x * w.scale_factor),
                 support::saturating_round<std::int32_t>(op.y * w.scale_factor)};
      break;
    case WindowOp::GetOuterPosition:
      return w.outer;
    case WindowOp::GetScaleFactor:
      return w.scale_factor;
    case WindowOp::IsVisible:
      return w.visible;
    case WindowOp::SetClickThrough:
      w.click_through = op.flag;
      break;
    case WindowOp::BeginDrag:
      w.dragging = true;
      break;
    case WindowOp::GetNativeHandle:
      return w.native_handle;
    case WindowOp::SetMaximized:
      w.maximized = op.flag;
      break;
    case WindowOp::Minimize:
      w.minimized = true;
      w.focused = false;
      break;
  }
  // Operations that only change state answer with an empty value; the getters have returned theirs
  // above.
  return WindowValue{};
}

std::expected<void, std::string> HeadlessBackend::open_url(std::string_view url) {
  if (open_url_failure_) return std::unexpected(*open_url_failure_);
  opened_urls_.emplace_back(url);
  return {};
}

// Null when there is no such window. The pointer leads into windows_ and ends with the window.
WindowState* HeadlessBackend::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

std::vector<RecordedOp> HeadlessBackend::ops() const { return ops_; }
void HeadlessBackend::clear_ops() { ops_.clear(); }

// Holds for every later call of this kind on this label until clear_failures(); setting it again
// replaces the error.
void HeadlessBackend::fail_op(std::string_view label, WindowOp::Kind kind, PlatformError error) {
  failures_[{std::string(label), kind}] = std::move(error);
}

// Failures of window creation, set with fail_window_creation(), are kept.
void HeadlessBackend::clear_failures() { failures_.clear(); }

void HeadlessBackend::fail_window_creation(std::string_view label, std::string error) {
  creation_failures_[std::string(label)] = std::move(error);
}

// The event carries a pointer to a local flag, so a handler has to set it before emit_window_event
// returns. If a handler destroys the window itself, destroy_window() finds nothing and sends no
// second Destroyed.
void HeadlessBackend::request_close(std::string_view label) {
  if (!has_window(label) || !app_) return;
  bool prevented = false;
  WindowEvent event{WindowEvent::CloseRequested, &prevented};
  ApplicationHandle(app_->shared_from_this()).emit_window_event(label, event);
  if (!prevented) destroy_window(label);
}

void HeadlessBackend::destroy_window(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Erased before the app hears of it, so handlers of Destroyed no longer find the window and may
  // create one with the same label. The label is read again below and must not point into the
  // erased record.
  windows_.erase(it);
  if (!app_) return;
  ApplicationHandle app(app_->shared_from_this());
  // Its documents went with it: what they registered or made is let go of.
  bridge::document_started(app, label);
  app.emit_window_event(label, WindowEvent{WindowEvent::Destroyed, nullptr});
}

// Only the window is checked, not the frame: a message to a frame that never called is stored
// under its name all the same.
bool HeadlessBackend::deliver_to_page(const CallingWebview& page, const std::string& message) {
  if (!has_window(page.webview_label)) return false;
  page_messages_[{page.webview_label, page.frame}].push_back(message);
  return true;
}

std::optional<WindowSnapshot> HeadlessBackend::window_snapshot(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  const WindowState& w = it->second;
  // A window of 800 by 600 at scale 1.5 measures 1200 by 900 here.
  PhysicalSize size{support::saturating_round<std::uint32_t>(w.width * w.scale_factor),
                    support::saturating_round<std::uint32_t>(w.height * w.scale_factor)};
  // No frame: the inner rectangle is the outer one.
  return WindowSnapshot{.inner_position = w.outer,
                        .outer_position = w.outer,
                        .inner_size = size,
                        .outer_size = size,
                        .scale_factor = w.scale_factor,
                        .visible = w.visible,
                        .focused = w.focused,
                        .minimized = w.minimized,
                        .maximized = w.maximized,
                        .fullscreen = w.definition.fullscreen,
                        .always_on_top = w.always_on_top};
}

// The same screen that create_window() centers on; a change of its size has to be made in both
// places.
std::vector<MonitorInfo> HeadlessBackend::monitors() {
  return {MonitorInfo{.name = "headless",
                      .position = {0, 0},
                      .size = {1920, 1080},
                      .work_area_position = {0, 0},
                      .work_area_size = {1920, 1080},
                      .scale_factor = 1.0}};
}

std::optional<PhysicalPosition> HeadlessBackend::cursor_position() { return PhysicalPosition{}; }

// Needs init() first, as app_ is used unchecked. The one label stands for both the window and its
// web view.
void HeadlessBackend::page_message(std::string_view window_label, PageOrigin origin,
                                   std::string_view text, std::function<void(std::string)> on_reply,
                                   std::string_view frame) {
  ApplicationHandle app(app_->shared_from_this());
  bridge::handle_page_message(
      app, {std::string(window_label), std::string(window_label), std::string(frame)},
      std::move(origin), text, std::move(on_reply));
}

std::vector<std::string> HeadlessBackend::page_messages(std::string_view window_label,
                                                        std::string_view frame) const {
  auto it = page_messages_.find(std::pair{std::string(window_label), std::string(frame)});
  return it == page_messages_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> HeadlessBackend::document_scripts(std::string_view window_label) const {
  auto it = document_scripts_.find(window_label);
  return it == document_scripts_.end() ? std::vector<std::string>{} : it->second;
}

// A new top document takes all frames with it, so the messages of every frame in this window go,
// whereas end_frame() drops those of one frame.
void HeadlessBackend::load_document(std::string_view window_label) {
  std::erase_if(page_messages_,
                [&](const auto& entry) { return entry.first.first == window_label; });
  if (app_) bridge::document_started(ApplicationHandle(app_->shared_from_this()), window_label);
}

void HeadlessBackend::end_frame(std::string_view window_label, std::string_view frame) {
  page_messages_.erase(std::pair{std::string(window_label), std::string(frame)});
  if (app_)
    bridge::frame_ended(ApplicationHandle(app_->shared_from_this()),
                        {std::string(window_label), std::string(window_label), std::string(frame)});
}

std::vector<std::string> HeadlessBackend::opened_urls() const { return opened_urls_; }
void HeadlessBackend::fail_open_url(std::string error) { open_url_failure_ = std::move(error); }

}  // namespace mivra::host::headless

namespace mivra::host::headless {

namespace gs = facilities::global_shortcut;

std::expected<void, std::string> HeadlessBackend::create_tray_icon(
    const TrayIconDescription& icon) {
  if (tray_failure_) return std::unexpected(*tray_failure_);
  tray_icons_.push_back({icon, 0});
  return {};
}

std::vector<TrayIconDescription> HeadlessBackend::tray_icons() const {
  std::vector<TrayIconDescription> out;
  for (const auto& shown : tray_icons_) out.push_back(shown.description);
  return out;
}

void HeadlessBackend::fail_tray_icon(std::string error) { tray_failure_ = std::move(error); }

// Reports only the step from shown to not shown: without an icon, or when the area was already
// away, no event is sent.
void HeadlessBackend::set_notification_area(bool present) {
  bool was_shown = tray_icon_shown();
  notification_area_ = present;
  if (!was_shown || tray_icon_shown() || !app_) return;
  ApplicationHandle app(app_->shared_from_this());
  // The labels are copied first because a handler may create or destroy windows, which would
  // change windows_ during the loop.
  std::vector<std::string> labels;
  for (const auto& [label, state] : windows_) labels.push_back(label);
  for (const auto& label : labels)
    app.emit_window_event(label, WindowEvent{WindowEvent::TrayIconGone, nullptr});
}

bool HeadlessBackend::tray_icon_shown() const { return notification_area_ && !tray_icons_.empty(); }

// The id and the rectangle of the given event are overwritten. The click position (1890, 1060)
// lies inside this rectangle, which spans 1880 to 1904 and 1050 to 1074.
void HeadlessBackend::send_tray_icon_event(std::string_view id, TrayIconEvent event) {
  if (!app_) return;
  event.id = std::string(id);
  event.rect = {{1880, 1050}, 24, 24};
  ApplicationHandle(app_->shared_from_this()).emit_tray_icon_event(event);
}

void HeadlessBackend::click_tray_icon(std::string_view id, MouseButton button) {
  TrayIconEvent event;
  event.kind = TrayIconEvent::Click;
  event.position = {1890, 1060};
  event.button = button;
  event.button_state = MouseButtonState::Down;
  send_tray_icon_event(id, event);
  event.button_state = MouseButtonState::Up;
  send_tray_icon_event(id, event);
  // Counted after both events, as the menu follows the release. A middle click opens none, and a
  // left click only when the description allows it.
  for (auto& shown : tray_icons_)
    if (shown.description.id == id && shown.description.menu &&
        (button == MouseButton::Right ||
         (button == MouseButton::Left && shown.description.menu_on_left_click)))
      ++shown.menu_openings;
}

int HeadlessBackend::tray_menu_openings(std::string_view id) const {
  for (const auto& shown : tray_icons_)
    if (shown.description.id == id) return shown.menu_openings;
  return 0;
}

// True only when the event was sent. An unknown or disabled item gives false, as does an icon
// without a menu.
bool HeadlessBackend::choose_menu_item(std::string_view tray_id, std::string_view item_id) {
  for (const auto& shown : tray_icons_) {
    if (shown.description.id != tray_id || !shown.description.menu) continue;
    const MenuItem* item = shown.description.menu->find(item_id);
    if (!item || !item->enabled || !app_) return false;
    ApplicationHandle(app_->shared_from_this()).emit_menu_event(tray_id, item_id);
    return true;
  }
  return false;
}

// A refused grab leaves grabbed_ untouched. Grabbing a shortcut that is already held succeeds and
// keeps a single entry, since entries go by id.
std::expected<void, GrabError> HeadlessBackend::grab_shortcut(const gs::Accelerator& shortcut) {
  if (auto refusal = grab_refusals_.find(shortcut.id()); refusal != grab_refusals_.end())
    return std::unexpected(refusal->second);
  grabbed_[shortcut.id()] = shortcut;
  return {};
}

// The general failure comes before one set for this shortcut. After either, the shortcut stays
// grabbed and its presses still arrive; releasing one that is not held succeeds.
std::expected<void, std::string> HeadlessBackend::ungrab_shortcut(const gs::Accelerator& shortcut) {
  if (ungrab_failure_) return std::unexpected(*ungrab_failure_);
  if (auto f = ungrab_failures_.find(shortcut.id()); f != ungrab_failures_.end())
    return std::unexpected(f->second);
  grabbed_.erase(shortcut.id());
  return {};
}

std::vector<gs::Accelerator> HeadlessBackend::grabbed_shortcuts() const {
  std::vector<gs::Accelerator> out;
  for (const auto& [id, shortcut] : grabbed_) out.push_back(shortcut);
  return out;
}

void HeadlessBackend::hold_elsewhere(const gs::Accelerator& shortcut) {
  refuse_grab(shortcut, GrabError{GrabError::HeldElsewhere, {}});
}

// Affects later grabs only: a shortcut that is already grabbed stays so.
void HeadlessBackend::refuse_grab(const gs::Accelerator& shortcut, GrabError error) {
  grab_refusals_[shortcut.id()] = std::move(error);
}

void HeadlessBackend::fail_ungrab(std::string error) { ungrab_failure_ = std::move(error); }

void HeadlessBackend::fail_ungrab(const gs::Accelerator& shortcut, std::string error) {
  ungrab_failures_[shortcut.id()] = std::move(error);
}

// Clears both the general failure and those of single shortcuts; refusals to grab remain.
void HeadlessBackend::clear_ungrab_failures() {
  ungrab_failure_.reset();
  ungrab_failures_.clear();
}

// Only a grabbed shortcut reaches the app. If it is ungrabbed between press and release, no
// Released event follows.
void HeadlessBackend::emit_shortcut(const gs::Accelerator& shortcut, gs::ShortcutState state) {
  if (!app_ || !grabbed_.contains(shortcut.id())) return;
  ApplicationHandle(app_->shared_from_this()).emit_shortcut_event({shortcut.id(), state});
}

void HeadlessBackend::press_shortcut(const gs::Accelerator& shortcut) {
  emit_shortcut(shortcut, gs::ShortcutState::Pressed);
}

void HeadlessBackend::release_shortcut(const gs::Accelerator& shortcut) {
  emit_shortcut(shortcut, gs::ShortcutState::Released);
}

}  // namespace mivra::host::headless
