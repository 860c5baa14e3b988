// System-wide key grabs against a real X server (under xvfb-run), with a second X client as
// "another program" and xdotool as the keyboard.
#include "host/gtk/key_grabs.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "host/gtk/gtk_backend.hpp"

// Xlib last: its macros (None, Status, ...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace mivra::host::gtk {
namespace {

using facilities::global_shortcut::Accelerator;
using facilities::global_shortcut::kControl;
using facilities::global_shortcut::Key;
using facilities::global_shortcut::kNoModifier;
using facilities::global_shortcut::ShortcutEvent;
using facilities::global_shortcut::ShortcutState;

class KeyGrabsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(open_display()) << "no X display"; }

  // Runs the GTK loop until `count` events came or a generous time has passed.
  void pump_until(std::size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events.size() < count && std::chrono::steady_clock::now() < end)
      g_main_context_iteration(nullptr, FALSE);
    // Anything that would follow (a repeated press) has arrived by the time the X server
    // answered a round trip after the last key.
    gdk_display_sync(gdk_display_get_default());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::vector<ShortcutEvent> events;
  KeyGrabs grabs{[this](const ShortcutEvent& e) { events.push_back(e); }};
};

TEST_F(KeyGrabsTest, AHeldKeyIsOnePressAndOneRelease) {
  Accelerator f11{kNoModifier, Key::F11};
  ASSERT_TRUE(grabs.grab(f11));
  // Held down long enough for the keyboard to repeat it.
  ASSERT_EQ(std::system("xdotool keydown F11 sleep 1 keyup F11"), 0);
  pump_until(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, f11.id());
  EXPECT_EQ(events[0].state, ShortcutState::Pressed);
  EXPECT_EQ(events[1].state, ShortcutState::Released);
  EXPECT_TRUE(grabs.ungrab(f11));
}

TEST_F(KeyGrabsTest, ModifiersMustMatchButLockKeysDoNot) {
  Accelerator ctrl_f8{kControl, Key::F8};
  ASSERT_TRUE(grabs.grab(ctrl_f8));
  // F8 alone is not the combination; with Num Lock on, Control+F8 still is.
  ASSERT_EQ(std::system("xdotool key F8 key Num_Lock key ctrl+F8 key Num_Lock"), 0);
  pump_until(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, ctrl_f8.id());
  EXPECT_EQ(events[0].state, ShortcutState::Pressed);
  EXPECT_EQ(events[1].state, ShortcutState::Released);
}

TEST_F(KeyGrabsTest, ScrollLockIsALockKeyOnWhicheverModifierTheServerGivesIt) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode scroll_lock = XKeysymToKeycode(other, XK_Scroll_Lock);
  Accelerator f7{kNoModifier, Key::F7};
  for (int modifier : {Mod3MapIndex, Mod5MapIndex}) {
    SCOPED_TRACE(modifier);
    XModifierKeymap* map = XInsertModifiermapEntry(XGetModifierMapping(other), scroll_lock, modifier);
    ASSERT_EQ(XSetModifierMapping(other, map), MappingSuccess);
    XSync(other, False);
    ASSERT_TRUE(grabs.grab(f7));
    // Alone and together with the other two lock keys.
    ASSERT_EQ(std::system("xdotool key Scroll_Lock key F7 key Caps_Lock Num_Lock key F7 "
                          "key Caps_Lock Num_Lock Scroll_Lock"),
              0);
    pump_until(4);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_TRUE(grabs.ungrab(f7));
    events.clear();
    map = XDeleteModifiermapEntry(map, scroll_lock, modifier);
    XSetModifierMapping(other, map);
    XFreeModifiermap(map);
    XSync(other, False);
  }
  XCloseDisplay(other);
}

TEST_F(KeyGrabsTest, ACombinationThatAnotherProgramHoldsIsRefusedAsHeldElsewhere) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeyCode f10 = XKeysymToKeycode(other, XK_F10);
  XGrabKey(other, f10, 0, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  auto refused = grabs.grab(Accelerator{kNoModifier, Key::F10});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, GrabError::HeldElsewhere);
  // Nothing of the refused grab is left behind: the other program's grab is all there is.
  EXPECT_TRUE(grabs.grab(Accelerator{kNoModifier, Key::F12}));
  XCloseDisplay(other);
  EXPECT_TRUE(grabs.grab(Accelerator{kNoModifier, Key::F10}));
}

}  // namespace
}  // namespace mivra::host::gtk
