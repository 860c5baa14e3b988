#pragma once
// What a window shows when its page cannot be shown: a failed navigation or a web process that
// ended for good. It is made of the program's own widgets laid over the web view, not of a
// document, so no page script, page bridge or permission ever comes with it; and it covers the
// whole window, so that a transparent window never stands empty in front of the player.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mivra::host::gtk {

struct NoticeContent {
  std::string title;
  std::string detail;
  // The button that tries again (none when the text is empty), and what it does.
  std::string action;
  std::function<void()> on_action;
  // A second button that takes the notice away, for a page that still lives beneath it.
  bool closable = false;
};

class Notice {
 public:
  // Lays the notice, hidden, over the child of `overlay`, which owns its widgets.
  explicit Notice(GtkOverlay* overlay);
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;

  void show(NoticeContent content);
  void hide();
  // What is on show: the title and the detail, one line each; the action's text (empty when
  // there is none); whether it can be taken away.
  struct Shown {
    std::string text;
    std::string action;
    bool closable = false;
  };
  std::optional<Shown> shown() const;

 private:
  static void on_action(GtkButton*, gpointer self);
  static void on_close(GtkButton*, gpointer self);

  GtkWidget* root_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* detail_ = nullptr;
  GtkWidget* action_ = nullptr;
  GtkWidget* close_ = nullptr;
  std::function<void()> on_action_;
};

// A text from outside (an address, an engine message) as a notice shows it: valid UTF-8, and
// no longer than `limit` bytes, cut at a character and marked with an ellipsis.
std::string shown_text(std::string_view text, std::size_t limit = 400);

}  // namespace mivra::host::gtk
