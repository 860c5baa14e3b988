#pragma once
// One window of the program: a GTK toplevel holding one web view, made from its definition.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/window_definition.hpp"
#include "host/assets/asset_table.hpp"
#include "host/gtk/notice.hpp"
#include "host/window.hpp"
#include "host/window_info.hpp"

namespace mivra::host::gtk {

// What a window reports to its owner, on the loop's thread.
class WindowObserver {
 public:
  virtual ~WindowObserver() = default;
  // The user asks to close the window; true keeps it open.
  virtual bool close_requested(const std::string& label) = 0;
  virtual void window_event(const std::string& label, WindowEvent::Kind kind) = 0;
  // The documents of the window's web view are gone: a new document replaced them, or their
  // web process ended.
  virtual void documents_gone(const std::string& label) = 0;
  // The native window is gone; the observer may delete the NativeWindow now.
  virtual void destroyed(const std::string& label) = 0;
};

struct WindowParts {
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;  // taken over by the window
  std::optional<assets::DefaultWindowIcon> icon;
  std::string start_url;
  WindowObserver* observer = nullptr;
  // Whether a page at this address offers its own retry when a navigation that it asked for
  // fails, so that it stays on screen as it is (the program's start pages).
  std::function<bool(std::string_view address)> offers_own_retry;
};

// How often a window replaces a web process that ended: a page that ends its process on every
// load is loaded again at most this many times within the span, then the window says so.
inline constexpr int kReplacementsPerSpan = 3;
inline constexpr auto kReplacementSpan = std::chrono::seconds(60);

class NativeWindow {
 public:
  static std::expected<std::unique_ptr<NativeWindow>, std::string> create(
      const config::WindowDefinition& def, WindowParts parts);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  WindowOpResult op(const WindowOp& op);
  WindowSnapshot snapshot() const;
  const std::string& label() const { return label_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return GTK_WINDOW(window_); }
  // What the window says in place of its page, if it says anything.
  std::optional<Notice::Shown> notice() const;

 private:
  NativeWindow() = default;
  void connect_signals();
  void apply_click_through();
  PhysicalPosition outer_position() const;
  int scale() const;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);
  static void on_style_updated(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  void load(const std::string& address);
  void show_notice(NoticeContent content);
  void show_load_failure(const std::string& address, const GError* error);
  void show_process_ended(WebKitWebProcessTerminationReason reason);

  std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowObserver* observer_ = nullptr;
  GtkOverlay* layers_ = nullptr;
  std::unique_ptr<Notice> notice_;
  std::string start_url_;
  // The address of the document on screen, as it was when it arrived.
  std::string shown_address_;
  std::function<bool(std::string_view)> offers_own_retry_;
  // When the window last replaced an ended web process, the latest last.
  std::deque<std::chrono::steady_clock::time_point> replacements_;
  bool destroyed_ = false;
  bool dark_frame_ = false;
  bool shadow_ = true;
  bool click_through_ = false;
  bool always_on_top_ = false;

  // The window manager applies a move some time after it was asked; until it reports it,
  // the asked position is the one that counts (a drag by deltas reads it back at once).
  struct PendingMove {
    int x = 0, y = 0;  // logical
    std::chrono::steady_clock::time_point asked;
  };
  std::optional<PendingMove> pending_move_;

  // The last button press on the page: a move drag starts from it.
  struct Press {
    guint button = 1;
    double x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  };
  std::optional<Press> last_press_;
};

}  // namespace mivra::host::gtk
