/*
 * Builds applications on a headless backend and drives them through setup, window operations,
 * close requests, page calls and shutdown, with no real display. The window tests turn on which
 * thread calls: the loop thread gets its result at once, while another thread needs run_loop to be
 * running. Further tests cover the environment variable for a fixed web runtime, and when the
 * worker threads of TaskRuntime start and end.
 */
#include "host/app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "common/test_app.hpp"
#include "host/app_state.hpp"

namespace mivra::host {
namespace {

using testing::make_test_app;

// Writes its name to a log shared with the test, so the log shows which setups ran and in what
// order. The log is borrowed and must outlive the facility.
class NamedFacility : public Facility {
 public:
  NamedFacility(std::string name, std::vector<std::string>* log, bool fail = false)
      : name_(std::move(name)), log_(log), fail_(fail) {}
  std::string_view name() const override { return name_; }
  std::expected<void, std::string> setup(const ApplicationHandle&) override {
    // Logged before the failure is returned, so a facility that fails still leaves its name.
    log_->push_back(name_);
    if (fail_) return std::unexpected(name_ + " failed");
    return {};
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool fail_;
};

TEST(App, FacilitiesAreSetUpInOrderAndTheFirstFailureEndsTheBuild) {
  std::vector<std::string> log;
  AppBuilder ok;
  ok.register_facility(std::make_unique<NamedFacility>("opener", &log))
      .register_facility(std::make_unique<NamedFacility>("process", &log));
  auto t = make_test_app(std::move(ok));
  EXPECT_EQ(log, (std::vector<std::string>{"opener", "process"}));
  EXPECT_NE(t.app.facility("process"), nullptr);
  EXPECT_EQ(t.app.facility("updater"), nullptr);

  log.clear();
  AppBuilder failing;
  failing.register_facility(std::make_unique<NamedFacility>("a", &log, true))
      .register_facility(std::make_unique<NamedFacility>("b", &log));
  // The second facility would log "b" if its setup ran. A log of just "a" shows that the build
  // stopped at the first error, whose text is passed on unchanged.
  auto built = std::move(failing).build(config::create_context(assets::static_asset_table()),
                                        std::make_unique<headless::HeadlessBackend>());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "a failed");
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

TEST(App, WindowsByLabelAndOperationsOnTheLoopThreadRunAtOnce) {
  auto t = make_test_app();
  auto overlay = t.app.get_window("overlay");
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(t.app.get_window("main2"));
  // Nothing runs the loop in this test, so a result here, and the visible flag two lines below,
  // show that the operation was carried out inside the call.
  EXPECT_EQ(send_window_op(*overlay, WindowOp::is_visible()).value(), WindowValue{false});
  ASSERT_TRUE(send_window_op(*overlay, WindowOp::show()));
  EXPECT_TRUE(t.backend->window("overlay")->visible);
  t.backend->destroy_window("overlay");
  EXPECT_FALSE(t.app.get_window("overlay"));
  // The handle was taken before the window went. It stays usable, but its operations now end in an
  // error.
  auto gone = send_window_op(*overlay, WindowOp::get_scale_factor());
  ASSERT_FALSE(gone);
  EXPECT_EQ(platform_error_text(gone.error()),
            "runtime error: failed to receive message from webview");
}

TEST(App, OtherThreadsPostOperationsAndWaitForQueries) {
  auto t = make_test_app();
  t.backend->window("overlay")->outer = {300, 150};
  Application app(t.keep);
  // The worker starts before run_loop below, and its query waits until the loop answers it. Its
  // exit_application(0) is what makes run_loop return 0.
  std::thread worker([&] {
    auto overlay = t.app.get_window("overlay");
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(t.app.on_loop_thread());
    EXPECT_TRUE(send_window_op(*overlay, WindowOp::set_logical_position(10, 20)));
    // The move was posted first, so the query behind it reads {10, 20} and no longer {300, 150}.
    // Logical and physical positions agree here because the window's scale factor is 1.
    auto pos = send_window_op(*overlay, WindowOp::get_outer_position());
    ASSERT_TRUE(pos);
    EXPECT_EQ(std::get<PhysicalPosition>(*pos), (PhysicalPosition{10, 20}));
    t.app.exit_application(0);
  });
  EXPECT_EQ(t.backend->run_loop(), 0);
  worker.join();
  // The loop has ended: operations from other threads can no longer be sent.
  std::thread late([&] {
    // This fails at sending, since no loop takes the message. A window that is gone while the loop
    // thread asks gives the "receive" text instead.
    auto r = send_window_op(Window(t.keep, "main"), WindowOp::hide());
    ASSERT_FALSE(r);
    EXPECT_EQ(platform_error_text(r.error()),
              "runtime error: failed to send message to the webview");
  });
  late.join();
}

TEST(App, CloseRequestsReachEveryListenerAndCanBeCancelled) {
  std::vector<std::string> seen;
  AppBuilder b;
  b.add_window_event_listener([&](const Window& w, const WindowEvent& e) {
    if (e.kind == WindowEvent::CloseRequested) seen.push_back("first:" + w.label());
  });
  b.add_window_event_listener([&](const Window& w, const WindowEvent& e) {
    if (e.kind != WindowEvent::CloseRequested) return;
    seen.push_back("second:" + w.label());
    // Cancelling applies to one request: main stays open, while the request for overlay goes
    // through and closes it. The listener that ran earlier has no say in this, as it only records.
    if (w.label() == "main") e.cancel_close();
  });
  auto t = make_test_app(std::move(b));
  t.backend->request_close("main");
  t.backend->request_close("overlay");
  EXPECT_EQ(seen, (std::vector<std::string>{"first:main", "second:main", "first:overlay",
                                            "second:overlay"}));
  EXPECT_TRUE(t.app.get_window("main"));
  EXPECT_FALSE(t.app.get_window("overlay"));
}

TEST(App, PageCallsAreAnsweredExactlyOnce) {
  AppBuilder b;
  b.set_command_handler([](CommandCall& call) {
    // Returning false leaves the call unhandled, and the application then answers it with an error
    // itself.
    if (call.name != "get_app_version") return false;
    call.reply.answer(CommandReply::success("1"));
    call.reply.answer(CommandReply::success("2"));  // dropped: one answer per call
    return true;
  });
  auto t = make_test_app(std::move(b));
  // Gathers every reply given before handle_page_call returns. A list rather than a single value
  // lets the checks tell no answer, one answer and two answers apart.
  auto call = [&](std::string key, PageOrigin origin) {
    std::vector<CommandReply> replies;
    t.app.handle_page_call(PageCall{{"main", "main"},
                                    std::move(origin),
                                    std::move(key),
                                    nlohmann::json::object(),
                                    ReplyChannel([&](CommandReply r) { replies.push_back(r); })});
    return replies;
  };
  EXPECT_EQ(call("get_app_version", PageOrigin::local()),
            (std::vector<CommandReply>{CommandReply::success("1")}));
  auto unknown = call("plugin:nobody|thing", PageOrigin::local());
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_FALSE(unknown[0].ok);
  // The same command succeeded above for the local origin, so the refusal comes from the origin
  // alone.
  auto remote =
      call("get_app_version", PageOrigin::remote(*support::parse_url("https://evil.test/")));
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].error_text(), "Command get_app_version not allowed by ACL");
}

TEST(App, FixedRuntimeFolderIsSetOnlyInThatMode) {
  ::setenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "inherited", 1);
  // The default mode must leave a value inherited from the environment as it is.
  config::WebviewInstallMode normal;
  ASSERT_TRUE(apply_fixed_runtime_folder(normal, "/opt/app/mivra"));
  EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "inherited");

  // A relative folder is taken from the executable's directory: /opt/app/mivra with "runtime"
  // gives /opt/app/runtime. Without an executable path there is nothing to resolve against, so the
  // call succeeds and changes nothing.
  config::WebviewInstallMode fixed{config::WebviewInstallMode::Kind::FixedRuntime, "runtime"};
  ASSERT_TRUE(apply_fixed_runtime_folder(fixed, std::nullopt));  // no executable path: nothing
  EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "inherited");
  ASSERT_TRUE(apply_fixed_runtime_folder(fixed, "/opt/app/mivra"));
  EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "/opt/app/runtime");

  // An absolute folder is used as it stands, and it replaces the value set just before.
  config::WebviewInstallMode absolute{config::WebviewInstallMode::Kind::FixedRuntime, "/srv/wv"};
  ASSERT_TRUE(apply_fixed_runtime_folder(absolute, "/opt/app/mivra"));
  EXPECT_STREQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), "/srv/wv");
  ::unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
}

}  // namespace
}  // namespace mivra::host

namespace mivra::host {
namespace {

// The runtime's worker threads in this process, as the kernel lists them.
std::size_t worker_threads() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    // On Linux comm holds the thread's name, cut to 15 bytes, so kWorkerName can match only if it
    // is no longer than that.
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == TaskRuntime::kWorkerName) ++count;
  }
  return count;
}

TEST(TaskRuntime, WorkersStartOnlyWhenTasksNeedThem) {
  auto t = testing::make_test_app();
  // The count covers the whole process, so a worker still alive from another runtime would show up
  // here as well.
  EXPECT_EQ(worker_threads(), 0u) << "workers started with the application";

  // Each task holds its worker until released, so the second one finds the first worker busy.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // Each latch opens from inside its task, so the thread count is taken when that worker surely
  // exists and is held at the gate.
  std::latch first_runs(1), second_runs(1);
  auto first = t.app.runtime().spawn([&] {
    first_runs.count_down();
    gate.wait();
  });
  first_runs.wait();
  EXPECT_EQ(worker_threads(), 1u);
  auto second = t.app.runtime().spawn([&] {
    second_runs.count_down();
    gate.wait();
  });
  second_runs.wait();
  EXPECT_EQ(worker_threads(), 2u);
  release.set_value();
  // The tasks use the gate and latches by reference, so both must finish before these locals go
  // away.
  first.wait();
  second.wait();
}

TEST(TaskRuntime, ATaskMayReleaseTheLastOwnerOfItsRuntime) {
  // Either thread may drop its owner last, and which one does depends on timing. The rounds give
  // both orders a chance to occur.
  for (int round = 0; round < 50; ++round) {
    auto runtime = std::make_shared<TaskRuntime>(2);
    std::promise<void> released;
    auto done = released.get_future();
    // The task holds the only owner once this thread lets go: the runtime ends on its worker.
    runtime->spawn([keep = runtime, &released]() mutable {
      // If this is the last owner, the runtime's destructor runs here on one of its own workers,
      // and a thread cannot join itself. Reaching set_value shows that the destructor returned.
      keep.reset();
      released.set_value();
    });
    runtime.reset();
    done.wait();
  }
}

}  // namespace
}  // namespace mivra::host
