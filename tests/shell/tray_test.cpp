/*
 * Drives tray setup, icon events and menu choices against a headless host, then compares the
 * window operations the backend recorded and the state the windows are left in. Events go either
 * through the backend, which needs the icon that setup built, or straight to the shell's handlers,
 * which do not. Recorded operations are compared as whole ordered lists, so an extra, missing or
 * swapped step fails a test. The record grows until it is cleared, which matters when one test
 * acts twice.
 */
#include "shell/tray.hpp"

#include <gtest/gtest.h>

#include "commands/overlay_toggle.hpp"
#include "host/app_state.hpp"
#include "shell/handlers.hpp"
#include "common/headless_app.hpp"

namespace mivra::shell {
namespace {

using host::WindowOp;
using host::headless::RecordedOp;

class TrayTest : public ::testing::Test {
 protected:
  // The kind defaults to a plain click, so a test names it only when the kind itself is under
  // test.
  host::TrayIconEvent click(host::MouseButton button, host::MouseButtonState state,
                            host::TrayIconEvent::Kind kind = host::TrayIconEvent::Click) {
    host::TrayIconEvent e;
    e.kind = kind;
    e.button = button;
    e.button_state = state;
    return e;
  }
  // Calls the handler directly with an icon handle made for id "1", so these tests run without
  // setup_app and start with an empty operation record.
  void on_icon(host::TrayIconEvent e) {
    handle_tray_icon_event(host::TrayIcon(t.app().state(), "1"), std::move(e));
  }
  // Builds the full expected record for "main". An operation sent to "overlay" would also break
  // the comparison, since the label is part of what is compared.
  std::vector<RecordedOp> main_ops(std::initializer_list<WindowOp> ops) {
    std::vector<RecordedOp> out;
    for (const auto& op : ops) out.push_back({"main", op});
    return out;
  }

  // GoogleTest constructs a new fixture for each test, so failures, destroyed windows and recorded
  // operations do not carry over.
  testing::HeadlessApp t;
};

TEST_F(TrayTest, SetupBuildsTheMenuTheIconAndRegistersF9) {
  ASSERT_TRUE(setup_app(t.app()));
  auto icons = t.backend().tray_icons();
  ASSERT_EQ(icons.size(), 1u);
  const auto& icon = icons[0];
  auto own = t.app().default_window_icon();
  ASSERT_TRUE(own);
  // The tray shows the same pixels as the application's default window icon, copied into a vector
  // so that the two can be compared.
  EXPECT_EQ(icon.image.rgba, std::vector<std::uint8_t>(own->rgba.begin(), own->rgba.end()));
  EXPECT_EQ(icon.image.width, 32u);
  EXPECT_EQ(icon.image.height, 32u);
  EXPECT_EQ(icon.tooltip, "Mivra-Tracker \u2014 Actif en arri\u00e8re-plan");
  EXPECT_TRUE(icon.menu_on_left_click);
  ASSERT_TRUE(icon.menu);
  EXPECT_EQ(icon.menu->items,
            (std::vector<host::MenuItem>{
                {"show_main", "Afficher Mivra-Tracker", true, std::nullopt},
                {"toggle_overlay", "Afficher / Masquer l'Overlay (F9)", true, std::nullopt},
                {"quit", "Quitter l'application", true, std::nullopt}}));
  EXPECT_EQ(t.backend().grabbed_shortcuts(), std::vector{testing::shortcut("F9")});

  // The icon's handlers are the shell's: a left click hides "main", the menu toggles.
  t.backend().click_tray_icon(icon.id, host::MouseButton::Left);
  EXPECT_FALSE(t.window("main").visible);
  // Because menu_on_left_click is set, the single click above both hides "main" and opens the menu
  // once.
  EXPECT_EQ(t.backend().tray_menu_openings(icon.id), 1);
  ASSERT_TRUE(t.backend().choose_menu_item(icon.id, "toggle_overlay"));
  EXPECT_TRUE(t.window("overlay").visible);
}

TEST_F(TrayTest, SetupFailsWithTheTrayErrorBeforeColoursAndShortcut) {
  // The failure has to be armed before setup_app, which is where the icon is created.
  t.backend().fail_tray_icon("no notification area on this display");
  auto done = setup_app(t.app());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "no notification area on this display");
  EXPECT_TRUE(t.backend().grabbed_shortcuts().empty());
  EXPECT_TRUE(t.backend().ops().empty());  // not even the title bar's handle was asked for
}

TEST_F(TrayTest, SetupSucceedsWhenF9IsHeldElsewhereOrThereIsNoIcon) {
  // Unlike a tray that fails to build, a shortcut held by another program and an absent icon image
  // are both tolerated: setup succeeds with neither an icon nor a grabbed key.
  t.backend().hold_elsewhere(testing::shortcut("F9"));
  t.app().state()->context.default_window_icon.reset();
  ASSERT_TRUE(setup_app(t.app()));
  EXPECT_TRUE(t.backend().tray_icons().empty());
  EXPECT_TRUE(t.backend().grabbed_shortcuts().empty());
  // The overlay is still reachable from the menu's handler and the pages.
  handle_tray_menu_event(t.app(), {"toggle_overlay"});
  EXPECT_TRUE(t.window("overlay").visible);
}

TEST_F(TrayTest, LeftReleaseHidesAVisibleOrMinimizedMainAndShowsAHiddenOne) {
  t.window("main").minimized = true;  // minimized still counts as visible
  on_icon(click(host::MouseButton::Left, host::MouseButtonState::Up));
  EXPECT_EQ(t.backend().ops(), main_ops({WindowOp::is_visible(), WindowOp::hide()}));
  EXPECT_FALSE(t.window("main").visible);

  // Without this the second comparison would also see the is_visible and hide of the first click.
  t.backend().clear_ops();
  on_icon(click(host::MouseButton::Left, host::MouseButtonState::Up));
  // "main" is still minimized from the start of the test, so show alone would leave it on the task
  // bar; unminimize and then focus complete the return.
  EXPECT_EQ(t.backend().ops(), main_ops({WindowOp::is_visible(), WindowOp::show(),
                                         WindowOp::unminimize(), WindowOp::focus()}));
  EXPECT_TRUE(t.window("main").visible);
  EXPECT_FALSE(t.window("main").minimized);
  EXPECT_TRUE(t.window("main").focused);
  EXPECT_FALSE(t.window("main").always_on_top);
}

TEST_F(TrayTest, UnreadableVisibilityAndFailedStepsStillShowMain) {
  // With the visibility query failing, the handler cannot tell that "main" is hidden and takes the
  // showing path. The refused show does not stop the two steps after it, and the refused
  // operations are recorded as well.
  t.window("main").visible = false;
  t.backend().fail_op("main", WindowOp::IsVisible, {host::PlatformError::Os, "no answer"});
  t.backend().fail_op("main", WindowOp::Show, {host::PlatformError::Os, "refused"});
  on_icon(click(host::MouseButton::Left, host::MouseButtonState::Up));
  EXPECT_EQ(t.backend().ops(), main_ops({WindowOp::is_visible(), WindowOp::show(),
                                         WindowOp::unminimize(), WindowOp::focus()}));
}

TEST_F(TrayTest, EveryOtherIconEventChangesNothing) {
  using K = host::TrayIconEvent;
  using B = host::MouseButton;
  using S = host::MouseButtonState;
  // The cases differ from the accepted event, a left-button click on release, in the button, the
  // state or the kind. The last four keep the left button and its release, so the kind alone has
  // to rule them out.
  for (const auto& e : {click(B::Left, S::Down), click(B::Right, S::Up), click(B::Right, S::Down),
                        click(B::Middle, S::Up), click(B::Left, S::Up, K::DoubleClick),
                        click(B::Left, S::Up, K::Enter), click(B::Left, S::Up, K::Move),
                        click(B::Left, S::Up, K::Leave)})
    on_icon(e);
  EXPECT_TRUE(t.backend().ops().empty());
  EXPECT_TRUE(t.window("main").visible);
}

TEST_F(TrayTest, MenuIdsAreMatchedExactly) {
  // Near misses in letter case and surrounding spaces, plus an empty id and a plausible synonym:
  // the handler neither trims nor folds case.
  for (const char* id : {"Quit", "quit ", " quit", "QUIT", "Show_main", "show_main ",
                         "toggle_overlay ", "Toggle_overlay", "", "exit"})
    handle_tray_menu_event(t.app(), {id});
  EXPECT_TRUE(t.backend().ops().empty());
  t.backend().quit_loop(5);  // nothing asked the loop to end before this
  // Getting 5 back shows that none of the ids above was taken for "quit", which ends the loop with
  // 0.
  EXPECT_EQ(t.backend().run_loop(), 5);
}

TEST_F(TrayTest, QuitEndsTheProgramWithCodeZero) {
  // The request comes before the loop runs and is kept: run_loop then returns at once with its
  // code.
  handle_tray_menu_event(t.app(), {"quit"});
  EXPECT_EQ(t.backend().run_loop(), 0);
}

// Unlike a click on the icon, this menu item does not ask for visibility first, so choosing it can
// never hide the window. The refused unminimize still lets focus follow.
TEST_F(TrayTest, ShowMainSendsItsThreeStepsEvenToAVisibleWindowAndThroughFailures) {
  t.backend().fail_op("main", WindowOp::Unminimize, {host::PlatformError::Os, "refused"});
  handle_tray_menu_event(t.app(), {"show_main"});
  EXPECT_EQ(t.backend().ops(),
            main_ops({WindowOp::show(), WindowOp::unminimize(), WindowOp::focus()}));
  EXPECT_TRUE(t.window("main").visible);
}

TEST_F(TrayTest, MenuItemsWithTheirWindowGoneDoNothing) {
  // Both windows go before the handlers run. Each handler has to cope with a failed lookup, and
  // not even a visibility query is recorded.
  t.backend().destroy_window("overlay");
  t.backend().destroy_window("main");
  handle_tray_menu_event(t.app(), {"toggle_overlay"});
  handle_tray_menu_event(t.app(), {"show_main"});
  on_icon(click(host::MouseButton::Left, host::MouseButtonState::Up));
  EXPECT_TRUE(t.backend().ops().empty());
}

}  // namespace
}  // namespace mivra::shell
