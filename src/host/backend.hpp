#pragma once
// What a native backend implements under the host: the event loop, native windows and the
// few system services that need one. Everything else (permission check, routing, replies,
// facilities) lives above it, in the application.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/window_definition.hpp"
#include "host/facilities/global_shortcut/accelerator.hpp"
#include "host/ipc.hpp"
#include "host/tray.hpp"
#include "host/window.hpp"
#include "host/window_info.hpp"

namespace mivra::host {

class AppState;

// Why a system-wide key grab was refused.
struct GrabError {
  enum Kind {
    HeldElsewhere,  // another program holds the combination
    Unsupported,    // the key or combination cannot be grabbed here; message says why
    Os,             // the window system refused; message is its text
  };
  Kind kind = Os;
  std::string message;
  bool operator==(const GrabError&) const = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once while the application is built, on the thread that will run the loop.
  virtual std::expected<void, std::string> init(AppState& app) = 0;

  // The event loop. run_loop returns the exit code passed to quit_loop.
  virtual bool on_loop_thread() const = 0;
  // Queues work for the loop's thread; false when the loop no longer takes work.
  virtual bool post(std::function<void()> work) = 0;
  virtual int run_loop() = 0;
  virtual void quit_loop(int code) = 0;
  // Called on the loop's thread just before the program replaces its own image with a fresh
  // start of itself: ends what this backend started that the new image would otherwise
  // inherit, above all helper processes, which are ended and reaped here because nothing in
  // the new image knows them. The loop is not run again afterwards.
  virtual void end_before_exec() {}

  // Windows; every call below is made on the loop's thread.
  virtual std::expected<void, std::string> create_window(const config::WindowDefinition& def) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual bool webviews_share_label(std::string_view label) const = 0;
  virtual WindowOpResult window_op(std::string_view label, const WindowOp& op) = 0;

  // Opens an address in the system's default handler for its scheme.
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;

  // Shows a tray icon until the program ends (called on the loop's thread). The backend
  // reports the pointer over the icon (clicks with button and state, double clicks, enter,
  // move, leave) through ApplicationHandle::emit_tray_icon_event, and a chosen menu item
  // through ApplicationHandle::emit_menu_event. A backend without a tray refuses.
  virtual std::expected<void, std::string> create_tray_icon(const TrayIconDescription& icon) {
    (void)icon;
    return std::unexpected(std::string("this backend has no notification area"));
  }

  // True while a notification area shows one of the tray icons. The area may appear or go
  // at any time, so the answer is the present one (loop thread). A backend without a tray
  // never shows one.
  virtual bool tray_icon_shown() const { return false; }

  // System-wide key grabs for the global-shortcut facility (called on the loop's thread).
  // Every press and release of a grabbed combination is reported through
  // ApplicationHandle::emit_shortcut_event with the accelerator's id. Key repeat must not
  // show as releases: a held combination reports presses only (the facility drops a press
  // that comes without a release before it), then one release. A release that fails leaves
  // the combination grabbed, and releasing it again tries anew.
  virtual std::expected<void, GrabError> grab_shortcut(
      const facilities::global_shortcut::Accelerator& shortcut) {
    (void)shortcut;
    return std::unexpected(GrabError{GrabError::Unsupported, "this backend cannot grab keys"});
  }
  virtual std::expected<void, std::string> ungrab_shortcut(
      const facilities::global_shortcut::Accelerator& shortcut) {
    (void)shortcut;
    return {};
  }

  // The page bridge's way back: hands one message text to the bridge of the document `page`
  // (its web view and frame, as this backend named them in that document's calls), as data to
  // its receive function, and to no other document. False when there is no such document.
  // Loop thread.
  virtual bool deliver_to_page(const CallingWebview& page, const std::string& message) {
    (void)page;
    (void)message;
    return false;
  }

  // For the pages' window queries; loop thread. A backend that cannot tell answers nothing,
  // and the host falls back on the window operations and the window's definition.
  virtual std::optional<WindowSnapshot> window_snapshot(std::string_view label) {
    (void)label;
    return std::nullopt;
  }
  virtual std::vector<MonitorInfo> monitors() { return {}; }
  virtual std::optional<PhysicalPosition> cursor_position() { return std::nullopt; }
};

}  // namespace mivra::host
