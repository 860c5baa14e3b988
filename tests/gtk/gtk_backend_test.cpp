// The desktop backend on a real X server (the test runs under xvfb-run): the loop, posted work,
// queries from other threads, and the window operations on real windows.
#include "host/gtk/gtk_backend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "config/context.hpp"
#include "host/app.hpp"
#include "host/app_state.hpp"
#include "host/gtk/local_scheme.hpp"
#include "host/gtk/page_bridge.hpp"

namespace mivra::host::gtk {
namespace {

class GtkBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(open_display()) << "no X display"; }

  // An application with only the window "main" (hidden), on the desktop backend.
  Application build(AppBuilder builder) {
    auto context = config::create_context(assets::static_asset_table());
    auto& windows = context.configuration.app.windows;
    std::erase_if(windows, [](const auto& w) { return w.label != "main"; });
    windows.front().visible = false;
    windows.front().center = false;
    auto app = std::move(builder).build(std::move(context), make_backend());
    EXPECT_TRUE(app.has_value());
    return std::move(*app);
  }
};

TEST_F(GtkBackendTest, OperationsFromAnotherThreadAreCarriedOutOnTheLoop) {
  AppBuilder builder;
  std::thread worker;
  std::vector<WindowOpResult> answers;
  builder.set_setup([&](const ApplicationHandle& app) -> std::expected<void, std::string> {
    worker = std::thread([&answers, app] {
      auto main = app.get_window("main");
      if (!main) return app.exit_application(1);
      EXPECT_FALSE(app.on_loop_thread());
      for (const auto& op :
           {WindowOp::set_logical_size(500, 400), WindowOp::set_logical_position(100, 120),
            WindowOp::get_outer_position(), WindowOp::show(), WindowOp::is_visible(),
            WindowOp::get_scale_factor(), WindowOp::set_click_through(true),
            WindowOp::get_native_handle(), WindowOp::hide(), WindowOp::is_visible()})
        answers.push_back(send_window_op(*main, op));
      app.exit_application(7);
    });
    return {};
  });
  EXPECT_EQ(build(std::move(builder)).run(), 7);
  worker.join();
  ASSERT_EQ(answers.size(), 10u);
  for (const auto& answer : answers) EXPECT_TRUE(answer.has_value());
  // The position asked for is the one read back, before the X server has confirmed it.
  EXPECT_EQ(std::get<PhysicalPosition>(*answers[2]), (PhysicalPosition{100, 120}));
  EXPECT_TRUE(std::get<bool>(*answers[4]));
  EXPECT_EQ(std::get<double>(*answers[5]), 1.0);
  auto handle = std::get<NativeHandle>(*answers[7]);
  EXPECT_EQ(handle.kind, NativeHandleKind::X11);
  EXPECT_NE(handle.value, 0u);
  EXPECT_FALSE(std::get<bool>(*answers[9]));
}

// Work the loop will never run is dropped when it ends, so whatever waits on it is released.
TEST_F(GtkBackendTest, WorkLeftWhenTheLoopEndsIsReleasedAndLaterWorkRefused) {
  AppBuilder builder;
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto ran = std::make_shared<std::atomic<bool>>(false);
  Backend* backend = nullptr;
  builder.set_setup([&](const ApplicationHandle& app) -> std::expected<void, std::string> {
    backend = &app.backend();
    app.backend().post([app, released, ran] {
      app.backend().quit_loop(3);
      // Posted while this one runs: the loop has ended before it comes round.
      struct Guard {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Guard() { *flag = true; }
      };
      auto guard = std::make_shared<Guard>(Guard{released});
      app.backend().post([guard, ran] { *ran = true; });
    });
    return {};
  });
  Application app = build(std::move(builder));
  EXPECT_EQ(app.run(), 3);
  EXPECT_TRUE(*released);
  EXPECT_FALSE(*ran);
  EXPECT_FALSE(backend->post([] {}));
}

TEST_F(GtkBackendTest, ExitRequestedBeforeTheLoopRunsEndsItAtOnce) {
  AppBuilder builder;
  builder.set_setup([](const ApplicationHandle& app) -> std::expected<void, std::string> {
    app.exit_application(5);
    return {};
  });
  EXPECT_EQ(build(std::move(builder)).run(), 5);
}

// A page may ask for a drag while its window is hidden (the overlay page runs hidden): nothing
// follows the pointer, and the answer is a plain success.
TEST_F(GtkBackendTest, ADragOfAHiddenWindowDoesNothing) {
  AppBuilder builder;
  std::optional<WindowOpResult> drag, visible;
  builder.set_setup([&](const ApplicationHandle& app) -> std::expected<void, std::string> {
    auto main = app.get_window("main");
    if (!main) return std::unexpected("no main window");
    drag = send_window_op(*main, WindowOp::begin_drag());
    visible = send_window_op(*main, WindowOp::is_visible());
    app.exit_application(0);
    return {};
  });
  EXPECT_EQ(build(std::move(builder)).run(), 0);
  ASSERT_TRUE(drag && visible);
  ASSERT_TRUE(drag->has_value()) << platform_error_text(drag->error());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(**drag));
  EXPECT_EQ(*visible, WindowOpResult(false));
}

TEST(PageOrigin, TheFramesOwnAddressDecides) {
  EXPECT_EQ(PageOrigin::of_frame("mivra://localhost/index.html").kind, PageOrigin::Local);
  auto remote = PageOrigin::of_frame("http://localhost:3001/frame?x=1");
  EXPECT_EQ(remote.kind, PageOrigin::Remote);
  EXPECT_EQ(remote.url.origin(), "http://localhost:3001");
  // A page cannot pass for a local one by naming the scheme elsewhere in its address.
  EXPECT_EQ(PageOrigin::of_frame("http://evil.test/mivra://localhost/").kind, PageOrigin::Remote);
  EXPECT_EQ(PageOrigin::of_frame("mivra-other://x/").kind, PageOrigin::Remote);
  // An address that does not parse matches no allowed origin.
  auto odd = PageOrigin::of_frame("about:blank");
  EXPECT_EQ(odd.kind, PageOrigin::Remote);
  EXPECT_EQ(PageOrigin::of_frame("::not a url").url.origin(), "null");
}

TEST(LocalScheme, OwnPagesLiveOnTheLocalOrigin) {
  EXPECT_EQ(local_page_url("index.html"), "mivra://localhost/index.html");
  EXPECT_EQ(local_page_url("/overlay.html"), "mivra://localhost/overlay.html");
  EXPECT_EQ(PageOrigin::of_frame(local_page_url("index.html")).kind, PageOrigin::Local);
  // The overlay start page goes online only for addresses that contain "online".
  EXPECT_EQ(std::string(kLocalOrigin).find("online"), std::string::npos);
}

}  // namespace
}  // namespace mivra::host::gtk
