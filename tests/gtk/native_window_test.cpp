// A window of the desktop backend when its page cannot be shown: a navigation that fails, and
// a web process that ends, in a real web view on a real X server.
#include "host/gtk/native_window.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "host/assets/asset_table.hpp"
#include "host/gtk/engine_processes.hpp"
#include "host/gtk/gtk_backend.hpp"
#include "host/gtk/local_scheme.hpp"
#include "run_until.hpp"

namespace mivra::host::gtk {
namespace {

using test_loop::run_until;

using namespace std::chrono_literals;

// Written so that the engine keeps the address as it is.
constexpr const char* kFirstPage =
    "data:text/html;base64,PHRpdGxlPmZpcnN0PC90aXRsZT48cD5maXJzdDwvcD4=";

struct Observer : WindowObserver {
  int gone = 0;
  bool close_requested(const std::string&) override { return false; }
  void window_event(const std::string&, WindowEvent::Kind) override {}
  void documents_gone(const std::string&) override { ++gone; }
  void destroyed(const std::string&) override {}
};


// A loopback socket: listening but never answering (the navigation stays under way), or closed
// again at once (the connection is refused).
struct Port {
  int fd = -1;
  int number = 0;
  explicit Port(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      number = ntohs(address.sin_port);
    if (listening) {
      listen(fd, 4);
    } else {
      close(fd);
      fd = -1;
    }
  }
  ~Port() {
    if (fd >= 0) close(fd);
  }
  std::string url(const char* path = "/gone") const {
    return "http://127.0.0.1:" + std::to_string(number) + path;
  }
};

class FailingPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(open_display()) << "no X display"; }

  void SetUp() override { context_ = webkit_web_context_new(); }
  void TearDown() override {
    window_.reset();
    g_object_unref(context_);
  }

  void open(std::function<bool(std::string_view)> offers_own_retry = {}) {
    config::WindowDefinition def;
    def.label = "test";
    def.visible = false;
    WindowParts parts;
    parts.context = context_;
    parts.content = webkit_user_content_manager_new();
    parts.start_url = kFirstPage;
    parts.observer = &observer_;
    parts.offers_own_retry = std::move(offers_own_retry);
    auto made = NativeWindow::create(def, std::move(parts));
    ASSERT_TRUE(made) << made.error();
    window_ = std::move(*made);
    g_signal_connect(window_->view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       auto* self = static_cast<FailingPage*>(data);
                       if (event == WEBKIT_LOAD_COMMITTED) ++self->commits_;
                       if (event == WEBKIT_LOAD_FINISHED) ++self->finished_;
                     }),
                     this);
    ASSERT_TRUE(run_until([this] { return finished_ == 1; })) << "the first page did not load";
  }

  // Loads `address` and waits until that load has ended, in failure or not.
  void load_and_wait(const std::string& address) {
    int before = finished_;
    webkit_web_view_load_uri(window_->view(), address.c_str());
    ASSERT_TRUE(run_until([&] { return finished_ > before; })) << address << " did not end";
  }

  // The title of the document on screen, read by running a script in it.
  std::string title() {
    std::string title;
    bool done = false;
    struct Read {
      std::string* title;
      bool* done;
    } read{&title, &done};
    webkit_web_view_evaluate_javascript(
        window_->view(), "document.title", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Read*>(data);
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view),
                                                                           result, nullptr)) {
            gchar* text = jsc_value_to_string(value);
            *r->title = text;
            g_free(text);
            g_object_unref(value);
          }
          *r->done = true;
        },
        &read);
    run_until([&] { return done; });
    return title;
  }

  WebKitWebContext* context_ = nullptr;
  Observer observer_;
  std::unique_ptr<NativeWindow> window_;
  int commits_ = 0;
  int finished_ = 0;
};

TEST_F(FailingPage, AFailedNavigationSaysWhatFailedOverThePageThatAsked) {
  open();
  EXPECT_FALSE(window_->notice());
  Port refused(false);
  load_and_wait(refused.url());
  auto notice = window_->notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->text.find("Page inaccessible"), std::string::npos) << notice->text;
  EXPECT_NE(notice->text.find(refused.url()), std::string::npos) << notice->text;
  EXPECT_EQ(notice->action, "Réessayer");
  EXPECT_TRUE(notice->closable) << "the page beneath lives";
  // No other document came: neither the engine's error page nor one of the address's.
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(title(), "first");

  // A page that arrives takes the notice away.
  load_and_wait("data:text/html,<title>second</title>");
  EXPECT_FALSE(window_->notice());
  EXPECT_EQ(title(), "second");
}

TEST_F(FailingPage, StoppedNavigationsAndStartPagesShowNoNotice) {
  // Stopped before the answer came: nothing failed.
  open();
  Port silent(true);
  int before = finished_;
  webkit_web_view_load_uri(window_->view(), silent.url().c_str());
  run_until([] { return false; }, 300ms);
  webkit_web_view_stop_loading(window_->view());
  ASSERT_TRUE(run_until([&] { return finished_ > before; }));
  EXPECT_FALSE(window_->notice());

  // A page that offers its own retry stays on screen as it is, and only while it is shown.
  std::string asked_about;
  window_.reset();
  finished_ = 0;
  open([&asked_about](std::string_view address) {
    asked_about = address;
    return address.starts_with("data:");
  });
  Port refused(false);
  load_and_wait(refused.url());
  EXPECT_FALSE(window_->notice());
  EXPECT_EQ(asked_about, kFirstPage);
  EXPECT_EQ(title(), "first");
}

TEST_F(FailingPage, OnlyAnAddressThatAPageCouldAskForIsTriedAgain) {
  // The engine refuses a local file that does not exist; the notice says so without offering
  // to open it from the program.
  open();
  load_and_wait("file:///nonexistent/mivra-test");
  auto notice = window_->notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->text.find("file:///nonexistent/mivra-test"), std::string::npos) << notice->text;
  EXPECT_EQ(notice->action, "");
  Port refused(false);
  load_and_wait(refused.url());
  EXPECT_EQ(window_->notice()->action, "Réessayer");
}

std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  for (pid_t pid : engine_processes()) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (text.find("WebKitWebProcess") != std::string::npos) found.push_back(pid);
  }
  return found;
}

TEST_F(FailingPage, AnEndedWebProcessIsReplacedAFewTimesThenTheWindowSaysSo) {
  open();
  for (int replaced = 1; replaced <= kReplacementsPerSpan; ++replaced) {
    int gone = observer_.gone;
    auto pids = web_processes();
    ASSERT_FALSE(pids.empty());
    for (pid_t pid : pids) kill(pid, SIGKILL);
    ASSERT_TRUE(run_until([&] { return commits_ == 1 + replaced; }))
        << "not loaded again after end " << replaced;
    // Its documents ended with the process, then the new one came.
    EXPECT_EQ(observer_.gone, gone + 2);
    EXPECT_EQ(title(), "first");
  }
  for (pid_t pid : web_processes()) kill(pid, SIGKILL);
  ASSERT_TRUE(run_until([&] { return window_->notice().has_value(); }));
  EXPECT_NE(window_->notice()->text.find("La page s'est arrêtée"), std::string::npos);
  EXPECT_NE(window_->notice()->text.find(kFirstPage), std::string::npos);
  EXPECT_EQ(window_->notice()->action, "Recharger");
  EXPECT_FALSE(window_->notice()->closable) << "nothing lives beneath";
  run_until([] { return false; }, 1000ms);
  EXPECT_EQ(commits_, 1 + kReplacementsPerSpan) << "loaded again past the limit";
}

TEST(StartPages, OnlyTheStartPagesOfTheLocalOriginOfferTheirOwnRetry) {
  auto table = assets::static_asset_table();
  struct Case {
    const char* address;
    bool start_page;
  };
  const Case cases[] = {
      {"mivra://localhost/index.html", true},
      {"mivra://localhost/index-online.html", true},
      {"mivra://localhost/index-local.html", true},
      {"mivra://localhost/index-local", true},
      {"mivra://localhost/", true},
      {"mivra://localhost", true},
      {"mivra://localhost?x=1#y", true},
      {"mivra://localhost/index.html?x=1#y", true},
      {"mivra://localhost/names-nothing", true},  // served the online start page
      {"mivra://localhost/overlay.html", false},
      {"mivra://localhost/overlay", false},
      {"mivra://localhost/icon.png", false},
      {"mivra://localhostevil/index.html", false},
      {"mivra://localhost.evil/index.html", false},
      {"http://localhost/index.html", false},
      {"http://localhost:3000/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_start_page(table, c.address), c.start_page) << c.address;
}

TEST(NoticeText, OutsideTextIsShownValidAndBounded) {
  EXPECT_EQ(shown_text("http://localhost:3000/overlay"), "http://localhost:3000/overlay");
  EXPECT_EQ(shown_text(std::string(500, 'x'), 10), std::string(10, 'x') + "…");
  // Cut before a character that would not fit whole.
  EXPECT_EQ(shown_text("abc\u00e9", 4), "abc…");
  EXPECT_EQ(shown_text("ab\u00e9", 4), "ab\u00e9");
  EXPECT_EQ(shown_text("a\xff"
                       "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(shown_text(""), "");
  // Only the head of a long text decides what shows.
  EXPECT_EQ(shown_text("abc\U0001F642" + std::string(1 << 20, 'x'), 5), "abc…");
  EXPECT_EQ(shown_text("abcd\xff" + std::string(1 << 20, 'x'), 5), "abcd…");
  EXPECT_EQ(shown_text("abcd\xff", 5), "abcd…");
}

}  // namespace
}  // namespace mivra::host::gtk
