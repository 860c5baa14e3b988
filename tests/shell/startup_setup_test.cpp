// The real start-up, in a process of its own, on the headless backend.
#include <gtest/gtest.h>

#include <iostream>

#include "common/headless_app.hpp"
#include "host/headless/headless_backend.hpp"
#include "shell/handlers.hpp"
#include "shell/startup.hpp"

namespace mivra::shell {
namespace {

class StartupSetupTest : public ::testing::Test {
 protected:
  // The threadsafe style runs the test binary again for each death test, so the child starts fresh
  // instead of as a fork of a process that may already have threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupSetupTest, ATrayIconThatCannotBeBuiltEndsStartUpWith101) {
  StartSeams seams;
  seams.make_backend = [] {
    auto backend = std::make_unique<host::headless::HeadlessBackend>();
    backend->fail_tray_icon("no notification area on this display");
    return backend;
  };
  // Should setup wrongly succeed, this ends the program with 0, so the test fails on the exit code
  // instead of waiting in the event loop.
  seams.after_setup = [](const host::ApplicationHandle& app) { app.exit_application(0); };
  // The pattern is anchored at both ends, so other output on the error stream fails the test too.
  EXPECT_EXIT(run(seams), ::testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: no notification area "
              "on this display\n$");
}

TEST_F(StartupSetupTest, AWindowThatCannotBeCreatedEndsStartUpWith101BeforeSetup) {
  StartSeams seams;
  seams.make_backend = [] {
    auto backend = std::make_unique<host::headless::HeadlessBackend>();
    backend->fail_window_creation("overlay", "no visual for a transparent window");
    return backend;
  };
  // Replaces the real setup with one that leaves a line on the error stream; had it run, the
  // anchored pattern below would not match.
  seams.setup = [](const host::ApplicationHandle&) -> std::expected<void, std::string> {
    std::cerr << "setup ran" << std::endl;
    return {};
  };
  EXPECT_EXIT(run(seams), ::testing::ExitedWithCode(101),
              "^Failed to setup app: no visual for a transparent window\n$");
}

TEST_F(StartupSetupTest, F9HeldByAnotherProgramStillLetsTheProgramStart) {
  StartSeams seams;
  seams.make_backend = [] {
    auto backend = std::make_unique<host::headless::HeadlessBackend>();
    backend->hold_elsewhere(testing::shortcut("F9"));
    return backend;
  };
  seams.after_setup = [](const host::ApplicationHandle& app) {
    // The cast holds because make_backend above created this very type.
    auto& backend = static_cast<host::headless::HeadlessBackend&>(app.backend());
    // The program runs in a child process, so its state can be checked by the parent only through
    // what it prints here and its exit code.
    std::cerr << "tray icons: " << backend.tray_icons().size()
              << ", shortcuts: " << backend.grabbed_shortcuts().size() << std::endl;
    // Code 7 is neither the 101 of a failed start nor a plain 0, so it shows that this hook was
    // reached.
    app.exit_application(7);
  };
  EXPECT_EXIT(run(seams), ::testing::ExitedWithCode(7), "^tray icons: 1, shortcuts: 0\n$");
}

// The shortcut facility comes after the opener, process and updater facilities, and its one
// handler toggles the overlay.
TEST(StartupFacilities, TheGlobalShortcutFacilityIsRegisteredLastWithTheOverlayHandler) {
  testing::HeadlessApp t;
  auto facilities = t.app().facilities();
  // Calling back() on an empty list would be undefined, so the test stops here in that case.
  ASSERT_FALSE(facilities.empty());
  EXPECT_EQ(facilities.back()->name(), "global-shortcut");
  // The event carries an id that no registration has, so the handler must not be reached.
  t.app().emit_shortcut_event({0, host::facilities::global_shortcut::ShortcutState::Pressed});
  EXPECT_FALSE(t.window("overlay").visible);  // nothing registered yet
  ASSERT_TRUE(setup_app(t.app()));
  t.backend().press_shortcut(testing::shortcut("F9"));
  EXPECT_TRUE(t.window("overlay").visible);
}

}  // namespace
}  // namespace mivra::shell
