#pragma once
// An in-process backend without a display: windows are plain state, the event loop is a queue.
// Every operation sent is recorded in order and any of them can be made to fail, so the
// shell's rules can be tested, and the program run, where there is no screen.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/backend.hpp"
#include "host/ipc.hpp"

namespace mivra::host::headless {

struct WindowState {
  config::WindowDefinition definition;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool always_on_top = false;
  bool click_through = false;
  bool dragging = false;
  double width = 0, height = 0;  // logical inner size
  PhysicalPosition outer;        // physical outer position
  double scale_factor = 1.0;
  NativeHandle native_handle{NativeHandleKind::None, 0};
  bool webviews_share_label = true;
};

struct RecordedOp {
  std::string label;
  WindowOp op;
  bool operator==(const RecordedOp&) const = default;
};

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();

  // Backend
  std::expected<void, std::string> init(AppState& app) override;
  bool on_loop_thread() const override;
  bool post(std::function<void()> work) override;
  int run_loop() override;
  void quit_loop(int code) override;
  std::expected<void, std::string> create_window(const config::WindowDefinition& def) override;
  bool has_window(std::string_view label) const override;
  bool webviews_share_label(std::string_view label) const override;
  WindowOpResult window_op(std::string_view label, const WindowOp& op) override;
  std::expected<void, std::string> open_url(std::string_view url) override;
  bool deliver_to_page(const CallingWebview& page, const std::string& message) override;
  std::optional<WindowSnapshot> window_snapshot(std::string_view label) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<PhysicalPosition> cursor_position() override;
  std::expected<void, std::string> create_tray_icon(const TrayIconDescription& icon) override;
  bool tray_icon_shown() const override;
  std::expected<void, GrabError> grab_shortcut(
      const facilities::global_shortcut::Accelerator& shortcut) override;
  std::expected<void, std::string> ungrab_shortcut(
      const facilities::global_shortcut::Accelerator& shortcut) override;

  // What a test sees and steers. Call these on the loop's thread (or before the loop runs).
  WindowState* window(std::string_view label);
  std::vector<RecordedOp> ops() const;
  void clear_ops();
  // Makes every later operation of this kind on this window fail with the error.
  void fail_op(std::string_view label, WindowOp::Kind kind, PlatformError error);
  void clear_failures();
  void fail_window_creation(std::string_view label, std::string error);
  // The user asks to close the window: listeners may cancel, otherwise it is destroyed.
  void request_close(std::string_view label);
  // The window is gone, as after a close.
  void destroy_window(std::string_view label);
  std::vector<std::string> opened_urls() const;
  void fail_open_url(std::string error);
  // Runs what was posted so far on the calling thread (tests that never start the loop).
  void drain();

  // The page transport without a page: carries one message text, as a document of this
  // window with this origin would send it, and hands the reply text to on_reply (at once or,
  // for a task, later). A window's top document is the frame "", and a test names any other
  // frame's document as it likes. What the host sends to each document is kept in
  // page_messages().
  void page_message(std::string_view window_label, PageOrigin origin, std::string_view text,
                    std::function<void(std::string)> on_reply, std::string_view frame = {});
  std::vector<std::string> page_messages(std::string_view window_label,
                                         std::string_view frame = {}) const;
  // What every document of this window runs at its start; a new top document (load_document)
  // runs them again and the host forgets what the previous ones, in every frame, registered.
  std::vector<std::string> document_scripts(std::string_view window_label) const;
  void load_document(std::string_view window_label);
  // The document of one frame ends (the frame navigates or is removed).
  void end_frame(std::string_view window_label, std::string_view frame);
  // The tray: icons shown so far, and the user's pointer and menu.
  std::vector<TrayIconDescription> tray_icons() const;
  void fail_tray_icon(std::string error);
  // Whether the desktop has a notification area (it has one at first): the icons built show
  // in it while it is there, and none shows without it. It may come and go at any time; when
  // it goes while it showed an icon, every window hears TrayIconGone.
  void set_notification_area(bool present);
  // A click on the icon: the button goes down, then up. Reports both, and opens the menu on
  // the release of a right click (and of a left click when the icon asks for it).
  void click_tray_icon(std::string_view id, MouseButton button);
  // Reports one event on the icon as it is (kind, button, state); the id is filled in.
  void send_tray_icon_event(std::string_view id, TrayIconEvent event);
  // Times a menu was opened on the icon.
  int tray_menu_openings(std::string_view id) const;
  // Chooses an item of the icon's menu; false when the menu has no such enabled item.
  bool choose_menu_item(std::string_view tray_id, std::string_view item_id);

  // Global shortcuts: what is grabbed, and the keyboard.
  std::vector<facilities::global_shortcut::Accelerator> grabbed_shortcuts() const;
  // Another program holds the combination: a grab is refused as held elsewhere.
  void hold_elsewhere(const facilities::global_shortcut::Accelerator& shortcut);
  // Any grab of the combination is refused with this error.
  void refuse_grab(const facilities::global_shortcut::Accelerator& shortcut, GrabError error);
  // Releases fail with this error (and the combinations stay grabbed): every release, or
  // only that of one combination, until the failures are cleared.
  void fail_ungrab(std::string error);
  void fail_ungrab(const facilities::global_shortcut::Accelerator& shortcut, std::string error);
  void clear_ungrab_failures();
  // The user presses or releases the combination. Reported only while it is grabbed, as a
  // real keyboard would; a second press without a release is what key repeat sends.
  void press_shortcut(const facilities::global_shortcut::Accelerator& shortcut);
  void release_shortcut(const facilities::global_shortcut::Accelerator& shortcut);

 private:
  AppState* app_ = nullptr;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool finished_ = false;
  std::optional<int> exit_code_;
  std::thread::id loop_thread_;

  std::map<std::string, WindowState, std::less<>> windows_;
  std::vector<RecordedOp> ops_;
  std::map<std::pair<std::string, WindowOp::Kind>, PlatformError> failures_;
  std::map<std::string, std::string, std::less<>> creation_failures_;
  std::vector<std::string> opened_urls_;
  std::optional<std::string> open_url_failure_;
  // By web view and frame.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>, std::less<>>
      page_messages_;
  std::map<std::string, std::vector<std::string>, std::less<>> document_scripts_;

  struct ShownTrayIcon {
    TrayIconDescription description;
    int menu_openings = 0;
  };
  std::vector<ShownTrayIcon> tray_icons_;
  std::optional<std::string> tray_failure_;
  bool notification_area_ = true;
  std::map<std::uint32_t, facilities::global_shortcut::Accelerator> grabbed_;
  std::map<std::uint32_t, GrabError> grab_refusals_;
  std::optional<std::string> ungrab_failure_;
  std::map<std::uint32_t, std::string> ungrab_failures_;
  void emit_shortcut(const facilities::global_shortcut::Accelerator& shortcut,
                     facilities::global_shortcut::ShortcutState state);
};

}  // namespace mivra::host::headless
