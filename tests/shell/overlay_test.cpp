/*
 * Checks showing and hiding the overlay, and the global shortcut that does so, by comparing the
 * window operations recorded by the headless backend and the window state they leave. OverlayTest
 * starts with a hidden overlay and no setup; ShortcutCommandTest runs setup_app first, so F9 is
 * already registered when its tests begin. Key presses are fed to the backend and travel through
 * the application's shortcut handling to the toggle. Recorded operations pile up, so tests clear
 * them before the step they want to judge.
 */
#include <gtest/gtest.h>

#include "commands/overlay_toggle.hpp"
#include "shell/handlers.hpp"
#include "common/headless_app.hpp"

namespace mivra::shell {
namespace {

using host::WindowOp;
using host::headless::RecordedOp;
using testing::shortcut;

const std::string kNotFound = "Fen\u00eatre overlay introuvable";
const std::string kInvalid = "Format de touche invalide (ex: F9, Control+F9, Alt+O)";

// Puts the overlay label on each operation, so that one sent to another window makes the
// comparison fail.
std::vector<RecordedOp> overlay_ops(std::initializer_list<WindowOp> ops) {
  std::vector<RecordedOp> out;
  for (const auto& op : ops) out.push_back({"overlay", op});
  return out;
}

// Showing asks for visibility first and focuses last. The lists are compared as vectors, so a
// changed order fails as well as a missing step.
const auto kShowSteps =
    overlay_ops({WindowOp::is_visible(), WindowOp::show(), WindowOp::unminimize(),
                 WindowOp::set_always_on_top(true), WindowOp::focus()});

// The flag is cleared here so that finding it true after a toggle proves that showing the window
// set it.
class OverlayTest : public ::testing::Test {
 protected:
  OverlayTest() {
    // As at start: the hidden overlay is neither on top nor focused yet.
    t.window("overlay").always_on_top = false;
  }
  testing::HeadlessApp t;
};

TEST_F(OverlayTest, ToggleShowsAHiddenOverlayAndHidesAVisibleOne) {
  // A minimized start gives the unminimize step something to change.
  t.window("overlay").minimized = true;
  // The answer can also hold an error; comparing it with true fails in that case too.
  EXPECT_EQ(commands::toggle_overlay(t.app()), true);
  EXPECT_EQ(t.backend().ops(), kShowSteps);
  auto& overlay = t.window("overlay");
  EXPECT_TRUE(overlay.visible && overlay.always_on_top && overlay.focused);
  EXPECT_FALSE(overlay.minimized);

  t.backend().clear_ops();
  EXPECT_EQ(commands::toggle_overlay(t.app()), false);
  EXPECT_EQ(t.backend().ops(), overlay_ops({WindowOp::is_visible(), WindowOp::hide()}));
  EXPECT_FALSE(overlay.visible);
  EXPECT_TRUE(t.window("main").visible);  // the main window is left alone
}

// Refuses one step per round. A failed visibility query counts as hidden, so even that round goes
// on to show the window and answers true.
TEST_F(OverlayTest, EveryShowStepIsSentWhateverFails) {
  for (auto failing : {WindowOp::IsVisible, WindowOp::Show, WindowOp::Unminimize,
                       WindowOp::SetAlwaysOnTop, WindowOp::Focus}) {
    SCOPED_TRACE(std::string(host::window_op_name(failing)));
    // The round before may have left the overlay visible, which would turn this toggle into a
    // hide.
    t.window("overlay").visible = false;
    t.backend().clear_ops();
    // Without this the refusals would add up and later rounds would test several at once.
    t.backend().clear_failures();
    t.backend().fail_op("overlay", failing, {host::PlatformError::Os, "refused"});
    EXPECT_EQ(commands::toggle_overlay(t.app()), true);
    EXPECT_EQ(t.backend().ops(), kShowSteps);
  }
  // A failed hide still answers the hidden state that was asked for.
  t.backend().clear_failures();
  t.window("overlay").visible = true;
  t.backend().fail_op("overlay", WindowOp::Hide, {host::PlatformError::Os, "refused"});
  EXPECT_EQ(commands::toggle_overlay(t.app()), false);
}

TEST_F(OverlayTest, AClosedOverlayIsNotFoundAndTheShortcutStaysQuiet) {
  t.backend().destroy_window("overlay");
  EXPECT_EQ(commands::toggle_overlay(t.app()).error(), kNotFound);
  // Setup must succeed with the overlay gone; the shortcut is registered and its press simply
  // finds no window to act on.
  ASSERT_TRUE(setup_app(t.app()));
  t.backend().clear_ops();
  t.backend().press_shortcut(shortcut("F9"));
  EXPECT_TRUE(t.backend().ops().empty());
}

TEST_F(OverlayTest, APressTogglesOnceWhileHeldAndAReleaseDoesNothing) {
  ASSERT_TRUE(setup_app(t.app()));
  auto f9 = shortcut("F9");
  t.backend().press_shortcut(f9);
  EXPECT_TRUE(t.window("overlay").visible);
  t.backend().press_shortcut(f9);  // key repeat while held
  t.backend().press_shortcut(f9);
  EXPECT_TRUE(t.window("overlay").visible);
  t.backend().clear_ops();
  t.backend().release_shortcut(f9);
  EXPECT_TRUE(t.backend().ops().empty());
  // The release ended the hold, so this press counts as a new one and hides the visible overlay.
  t.backend().press_shortcut(f9);
  EXPECT_FALSE(t.window("overlay").visible);

  // The handler itself: a release never toggles.
  t.backend().clear_ops();
  // Calling the handler directly goes around the backend, so the check for a release has to be in
  // the handler itself.
  handle_overlay_shortcut(t.app(), f9,
                          {f9.id(), host::facilities::global_shortcut::ShortcutState::Released});
  EXPECT_TRUE(t.backend().ops().empty());
}

class ShortcutCommandTest : public OverlayTest {
 protected:
  // EXPECT is used because GoogleTest's fatal assertions cannot be used in a constructor.
  ShortcutCommandTest() { EXPECT_TRUE(setup_app(t.app())); }
  std::vector<host::facilities::global_shortcut::Accelerator> grabbed() {
    return t.backend().grabbed_shortcuts();
  }
};

TEST_F(ShortcutCommandTest, ANewCombinationReplacesF9) {
  EXPECT_EQ(commands::register_overlay_shortcut(t.app(), "Control+F9"), true);
  EXPECT_EQ(grabbed(), std::vector{shortcut("Control+F9")});
  // Registering replaced the old grab, so F9 no longer reaches the overlay.
  t.backend().press_shortcut(shortcut("F9"));
  EXPECT_FALSE(t.window("overlay").visible);
  t.backend().press_shortcut(shortcut("Control+F9"));
  EXPECT_TRUE(t.window("overlay").visible);

  // Letter case and spaces around the plus sign are ignored: this text gives the same accelerator
  // as Alt+O.
  EXPECT_EQ(commands::register_overlay_shortcut(t.app(), " alt + o "), true);
  EXPECT_EQ(grabbed(), std::vector{shortcut("Alt+O")});
  EXPECT_EQ(commands::register_overlay_shortcut(t.app(), "F9"), true);
  EXPECT_EQ(grabbed(), std::vector{shortcut("F9")});
}

TEST_F(ShortcutCommandTest, EmptyOrBlankTextLeavesNoShortcut) {
  // The last text is an ideographic space and a no-break space, so blank covers more than ASCII.
  // Control+F9 is registered before each text so that an empty list proves a removal.
  for (const char* text : {"", " ", "\t\n", "\u3000\u00a0"}) {
    ASSERT_TRUE(commands::register_overlay_shortcut(t.app(), "Control+F9"));
    EXPECT_EQ(commands::register_overlay_shortcut(t.app(), text), true);
    EXPECT_TRUE(grabbed().empty());
  }
  t.backend().press_shortcut(shortcut("F9"));
  EXPECT_FALSE(t.window("overlay").visible);
}

TEST_F(ShortcutCommandTest, AnInvalidTextPutsF9Back) {
  // Covers empty parts, a key before its modifier, modifiers without a key, unknown names and two
  // keys. Spaces are accepted around a plus sign but not within a key, so F 9 fails.
  for (const char* text : {"Control++F9", "Control+F9+", "+F9", "F9+Control", "Control+Shift",
                           "Alt", "Hyper+O", "F25", "Control+F9 F10", "F 9"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(commands::register_overlay_shortcut(t.app(), "Control+F9"));
    EXPECT_EQ(commands::register_overlay_shortcut(t.app(), text).error(), kInvalid);
    EXPECT_EQ(grabbed(), std::vector{shortcut("F9")});
  }
  // F9 held elsewhere too: the answer stays the format error and nothing is registered.
  t.backend().hold_elsewhere(shortcut("F9"));
  EXPECT_EQ(commands::register_overlay_shortcut(t.app(), "F9+").error(), kInvalid);
  EXPECT_TRUE(grabbed().empty());
}

// A well-formed combination that the system refuses is treated differently from an invalid text:
// F9 is not put back, and no shortcut remains.
TEST_F(ShortcutCommandTest, ARefusedRegistrationIsAnsweredAndLeavesNone) {
  auto held = shortcut("Control+F9");
  t.backend().hold_elsewhere(held);
  auto answer = commands::register_overlay_shortcut(t.app(), "Control+F9");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "HotKey already registered: Control+F9 (id " + std::to_string(held.id()) + ")");
  EXPECT_TRUE(grabbed().empty());
  t.backend().press_shortcut(shortcut("F9"));
  EXPECT_FALSE(t.window("overlay").visible);

  // Other grab failures get a different prefix, followed by the backend's own message.
  t.backend().refuse_grab(shortcut("F24"),
                          {host::GrabError::Unsupported, "Unknown keysym for F24"});
  EXPECT_EQ(commands::register_overlay_shortcut(t.app(), "F24").error(),
            "Unable to register hotkey: Unknown keysym for F24");
}

TEST_F(ShortcutCommandTest, AFailedUnregisterDoesNotStopTheNewRegistration) {
  // The old shortcut cannot be released here, yet the new one must still be registered and work.
  t.backend().fail_ungrab("X server refused");
  EXPECT_EQ(commands::register_overlay_shortcut(t.app(), "Alt+O"), true);
  t.backend().press_shortcut(shortcut("Alt+O"));
  EXPECT_TRUE(t.window("overlay").visible);
}

}  // namespace
}  // namespace mivra::shell
