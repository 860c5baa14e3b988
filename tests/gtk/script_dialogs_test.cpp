// The program's script dialogs: what they keep of a page's text, and that a dialog whose
// window, view or web process goes away answers the page and leaves nothing behind.
#include "host/gtk/script_dialogs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/gtk/gtk_backend.hpp"
#include "run_until.hpp"

namespace mivra::host::gtk {
namespace {

using test_loop::run_until;

std::string times(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ScriptDialogText, KeepsWholeCharactersUpToTheLimit) {
  const std::size_t n = kDialogTextLimit;
  const std::string cut = "…";
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"", ""},
      {"Go on?\nReally?", "Go on?\nReally?"},
      {times("a", n), times("a", n)},
      {times("a", n + 1), times("a", n) + cut},
      {times("é", n + 1), times("é", n) + cut},  // two bytes each
      {times("€", n + 1), times("€", n) + cut},  // three
      {times("🙂", n), times("🙂", n)},      // four, exactly the limit
      {times("🙂", n + 1), times("🙂", n) + cut},
      {times("a", n - 1) + "🙂b", times("a", n - 1) + "🙂" + cut},
      // Ill-formed bytes read as U+FFFD, one for each maximal ill-formed run.
      {"a\xff"
       "b\xf0\x9f"
       "c\xed\xa0\x80",
       "a\uFFFDb\uFFFDc\uFFFD\uFFFD\uFFFD"},
      {times("a", n - 1) + "\xf0\x9f\x99", times("a", n - 1) + "\uFFFD"},
      {times("\xff", n + 5), times("\uFFFD", n) + cut},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shortened_dialog_text(c.text.c_str()), c.shown) << c.text.substr(0, 40);
  EXPECT_EQ(shortened_dialog_text(nullptr), "");
  std::string huge(64 << 20, 'p');
  EXPECT_EQ(shortened_dialog_text(huge.c_str()), times("p", n) + cut);
}

// A page in a real window that asks with a script dialog when it loads and writes the answer
// into its title.
class DialogPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_display());
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    show_script_dialogs(view_);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<DialogPage*>(self)->window_ = nullptr;
                     }),
                     this);
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    run_until([] { return false; }, std::chrono::milliseconds(200));
  }

  void ask(const std::string& question) {
    std::string page =
        "<!doctype html><title>asking</title><script>onload = () => "
        "setTimeout(() => { const r = " +
        question + "; document.title = 'answer:' + JSON.stringify(r); });</script>";
    webkit_web_view_load_html(view_, page.c_str(), "http://page.test/");
  }


  // A click of the first button in the view, as GTK hands one to it.
  void click() {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = event->button.y = 20;
      event->button.button = 1;
      gdk_event_set_device(event, pointer);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
  }

  // The program's dialogs on screen.
  static std::vector<GtkWindow*> dialogs() {
    std::vector<GtkWindow*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        found.push_back(GTK_WINDOW(l->data));
    g_list_free(all);
    return found;
  }

  std::string title() const {
    const char* t = webkit_web_view_get_title(view_);
    return t ? t : "";
  }

  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

TEST_F(DialogPage, IsModalToItsOwnWindowAloneAndAnswersThePage) {
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(other);
  ask("prompt('Name?', 'seven')");
  ASSERT_TRUE(run_until([&] { return dialogs().size() == 1; }));
  GtkWindow* dialog = dialogs()[0];
  EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(window_));
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_STREQ(gtk_window_get_title(dialog), "JavaScript - http://page.test/");
  // Its grab holds its own window, not the program's other windows.
  EXPECT_EQ(gtk_window_get_group(dialog), gtk_window_get_group(GTK_WINDOW(window_)));
  EXPECT_NE(gtk_window_get_group(dialog), gtk_window_get_group(GTK_WINDOW(other)));
  gtk_widget_destroy(other);

  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(run_until([&] { return title() != "asking"; }));
  EXPECT_EQ(title(), "answer:\"seven\"");
  EXPECT_TRUE(dialogs().empty());
}

// The before-unload question: "Stay on Page" keeps the page, "Leave Page" lets it go. The engine
// asks only a page that a person has used, so the page is clicked first.
TEST_F(DialogPage, BeforeUnloadStaysOrLeaves) {
  bool closed = false;
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                   }),
                   &closed);
  webkit_web_view_load_html(view_,
                            "<!doctype html><title>ready</title><body style='height:100vh' "
                            "onclick=\"document.title = 'used'\"><script>onbeforeunload = (e) => "
                            "{ e.preventDefault(); e.returnValue = 'unsaved'; };</script>",
                            "http://page.test/");
  ASSERT_TRUE(run_until([&] { return title() == "ready"; }));
  ASSERT_TRUE(run_until([&] {
    click();
    return title() == "used";
  }));
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
    webkit_web_view_try_close(view_);
    ASSERT_TRUE(run_until([&] { return dialogs().size() == 1; })) << response;
    gtk_dialog_response(GTK_DIALOG(dialogs()[0]), response);
    EXPECT_EQ(run_until([&] { return closed; }, std::chrono::seconds(2)),
              response == GTK_RESPONSE_OK);
    EXPECT_TRUE(dialogs().empty());
  }
}

// The window closes, or the web process ends, while a page waits for its answer: the dialog
// goes, and the page is answered as cancelled (the program neither crashes nor keeps it).
TEST_F(DialogPage, GoesWithItsWindow) {
  ask("confirm('Go on?')");
  ASSERT_TRUE(run_until([&] { return dialogs().size() == 1; }));
  gtk_widget_destroy(window_);
  EXPECT_TRUE(run_until([&] { return dialogs().empty(); }));
}

TEST_F(DialogPage, GoesWithItsView) {
  ask("confirm('Go on?')");
  ASSERT_TRUE(run_until([&] { return dialogs().size() == 1; }));
  gtk_widget_destroy(GTK_WIDGET(view_));
  EXPECT_TRUE(run_until([&] { return dialogs().empty(); }));
  EXPECT_NE(window_, nullptr);
}

TEST_F(DialogPage, GoesWithItsWebProcessAndThePageGoesOnAfterReload) {
  ask("confirm('Go on?')");
  ASSERT_TRUE(run_until([&] { return dialogs().size() == 1; }));
  webkit_web_view_terminate_web_process(view_);
  EXPECT_TRUE(run_until([&] { return dialogs().empty(); }));
  ask("confirm('Again?')");
  ASSERT_TRUE(run_until([&] { return dialogs().size() == 1; }));
  gtk_dialog_response(GTK_DIALOG(dialogs()[0]), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return title() == "answer:false"; })) << title();
}

}  // namespace
}  // namespace mivra::host::gtk
