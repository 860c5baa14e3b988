/*
 * Runs the global shortcut facility against the headless backend, which plays the system: it keeps
 * the grabs, refuses a grab or a release when told to, and sends presses. Registrations go from
 * the facility to the backend, and key events come back to the one handler given when the facility
 * was made, which notes them in `seen_`. Many checks compare the facility's own list with the
 * backend's grabs, because the two must agree even after a refusal or a failed release.
 */
#include "host/facilities/global_shortcut/global_shortcut.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/test_app.hpp"

namespace mivra::host::facilities::global_shortcut {
namespace {

// The text must be a valid accelerator, since the parse result is dereferenced without a check.
Accelerator key(std::string_view text) { return *parse_accelerator(text); }

// Keeps the id of the accelerator and the id in the event side by side, so a test can see that
// they agree. The defaulted equality lets whole sequences be compared at once.
struct Seen {
  std::uint32_t shortcut_id;
  std::uint32_t event_id;
  ShortcutState state;
  bool operator==(const Seen&) const = default;
};

class GlobalShortcutTest : public ::testing::Test {
 protected:
  GlobalShortcutTest() {
    AppBuilder builder;
    // The facility has to be registered before the builder is moved into the app. The handler
    // captures the fixture and adds to `seen_` in the order of the events.
    builder.register_facility(std::make_unique<GlobalShortcutFacility>(
        [this](const ApplicationHandle&, const Accelerator& s, const ShortcutEvent& e) {
          seen_.push_back({s.id(), e.id, e.state});
        }));
    t_ = testing::make_test_app(std::move(builder), false);
    // Both pointers are borrowed from the app held in `t_` and are good only as long as it lives.
    backend_ = t_.backend;
    facility_ = t_.app.facility<GlobalShortcutFacility>();
  }

  testing::TestApp t_;
  headless::HeadlessBackend* backend_ = nullptr;
  GlobalShortcutFacility* facility_ = nullptr;
  std::vector<Seen> seen_;
};

TEST_F(GlobalShortcutTest, RegistersThroughTheBackendAndReleasesEverything) {
  ASSERT_TRUE(facility_->register_shortcut(key("F9")));
  ASSERT_TRUE(facility_->register_shortcut(key("Control+Shift+O")));
  EXPECT_TRUE(facility_->is_registered(key("F9")));
  // Compares the contents and the order of both lists, not just their sizes.
  EXPECT_EQ(backend_->grabbed_shortcuts(), facility_->registered());
  EXPECT_EQ(backend_->grabbed_shortcuts().size(), 2u);

  ASSERT_TRUE(facility_->unregister_all());
  EXPECT_TRUE(backend_->grabbed_shortcuts().empty());
  EXPECT_FALSE(facility_->is_registered(key("F9")));
}

TEST_F(GlobalShortcutTest, RefusalsCarryTheTextThePageReceives) {
  auto f9 = key("F9");
  ASSERT_TRUE(facility_->register_shortcut(f9));
  // The id in the text is computed from the accelerator, so the test does not depend on how ids
  // are made.
  EXPECT_EQ(facility_->register_shortcut(f9).error(),
            "HotKey already registered: F9 (id " + std::to_string(f9.id()) + ")");

  auto held = key("Control+F9");
  // A combination held by another program gives the same text as one registered twice here, so a
  // page cannot tell the two cases apart.
  backend_->hold_elsewhere(held);
  EXPECT_EQ(facility_->register_shortcut(held).error(),
            "HotKey already registered: Control+F9 (id " + std::to_string(held.id()) + ")");

  // The kind of the error chooses the wording: Unsupported gets the prefix "Unable to register
  // hotkey: ", while the Os error below passes through as it is.
  backend_->refuse_grab(key("F24"), {GrabError::Unsupported, "Unknown keysym for F24"});
  EXPECT_EQ(facility_->register_shortcut(key("F24")).error(),
            "Unable to register hotkey: Unknown keysym for F24");

  backend_->refuse_grab(key("Alt+O"),
                        {GrabError::Os, "BadAccess (attempt to access private resource denied)"});
  EXPECT_EQ(facility_->register_shortcut(key("Alt+O")).error(),
            "BadAccess (attempt to access private resource denied)");

  // Nothing refused is kept.
  EXPECT_EQ(facility_->registered(), std::vector{f9});
}

TEST_F(GlobalShortcutTest, AFailedReleaseIsReportedAndTheRestAreReleasedAllTheSame) {
  ASSERT_TRUE(facility_->register_shortcut(key("F9")));
  ASSERT_TRUE(facility_->register_shortcut(key("F10")));
  // Without a key, the failure applies to every release, so both shortcuts are still registered
  // for the second attempt below.
  backend_->fail_ungrab("X server gone");
  EXPECT_EQ(facility_->unregister_all().error(), "X server gone");

  backend_->clear_ungrab_failures();
  // Only F9 fails now. It was registered first, and F10 is released all the same, which leaves F9
  // as the only grab.
  backend_->fail_ungrab(key("F9"), "BadValue");
  EXPECT_EQ(facility_->unregister_all().error(), "BadValue");
  EXPECT_EQ(backend_->grabbed_shortcuts(), std::vector{key("F9")});
}

TEST_F(GlobalShortcutTest, AShortcutWhoseReleaseFailedStaysRegisteredUntilAReleaseSucceeds) {
  auto f9 = key("F9");
  ASSERT_TRUE(facility_->register_shortcut(f9));
  backend_->fail_ungrab(f9, "BadValue");
  ASSERT_FALSE(facility_->unregister_all());
  // Still grabbed, so still registered: its presses still come, and a second registration
  // of it is refused as held.
  EXPECT_EQ(facility_->registered(), std::vector{f9});
  backend_->press_shortcut(f9);
  EXPECT_EQ(seen_, (std::vector<Seen>{{f9.id(), f9.id(), ShortcutState::Pressed}}));
  EXPECT_FALSE(facility_->register_shortcut(f9));

  // The next release tries again.
  backend_->clear_ungrab_failures();
  EXPECT_TRUE(facility_->unregister_all());
  EXPECT_TRUE(facility_->registered().empty());
  EXPECT_TRUE(backend_->grabbed_shortcuts().empty());
}

// Seven key calls give four entries: the two repeated presses of F9 and the second release of
// Alt+O are dropped, and each combination keeps its own pressed state.
TEST_F(GlobalShortcutTest, EveryPressAndReleaseReachesTheOneHandlerWithoutKeyRepeat) {
  auto f9 = key("F9"), alt_o = key("Alt+O");
  ASSERT_TRUE(facility_->register_shortcut(f9));
  ASSERT_TRUE(facility_->register_shortcut(alt_o));
  backend_->press_shortcut(f9);
  backend_->press_shortcut(f9);  // held down: the keyboard repeats
  backend_->press_shortcut(f9);
  backend_->release_shortcut(f9);
  backend_->press_shortcut(alt_o);
  backend_->release_shortcut(alt_o);
  backend_->release_shortcut(alt_o);
  EXPECT_EQ(seen_, (std::vector<Seen>{{f9.id(), f9.id(), ShortcutState::Pressed},
                                      {f9.id(), f9.id(), ShortcutState::Released},
                                      {alt_o.id(), alt_o.id(), ShortcutState::Pressed},
                                      {alt_o.id(), alt_o.id(), ShortcutState::Released}}));

  // Once released, a combination reports nothing, even if the system still sends it.
  seen_.clear();
  ASSERT_TRUE(facility_->unregister_all());
  // Goes straight to the app, past the backend's grabs, so the event has to be dropped on the
  // host's side for `seen_` to stay empty.
  t_.app.emit_shortcut_event({f9.id(), ShortcutState::Pressed});
  EXPECT_TRUE(seen_.empty());
}

TEST_F(GlobalShortcutTest, ChangesAreRefusedOffTheLoopThread) {
  std::expected<void, std::string> result;
  // Joining before the result is read makes the other thread's write visible here, so no lock is
  // needed.
  std::thread([&] { result = facility_->register_shortcut(key("F9")); }).join();
  EXPECT_EQ(result.error(), "global shortcuts are changed on the event loop's thread");
  // The refusal comes before the backend is asked: no grab is left behind.
  EXPECT_TRUE(backend_->grabbed_shortcuts().empty());
}

}  // namespace
}  // namespace mivra::host::facilities::global_shortcut
