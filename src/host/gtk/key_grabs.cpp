/*
 * Takes key combinations from the whole X11 desktop by passive grabs on the root window, and
 * reports when each one goes down and comes up. grab() turns the key into a keycode, asks the
 * server for it once per lock-key mixture, and records what it asked for in grabs_ under the
 * shortcut's id. A GDK filter on the root window then passes X events to handle(), which looks
 * them up in grabs_ and calls report_. ungrab() and the destructor release from that same record,
 * so it must match what the server was asked for.
 */
#include "host/gtk/key_grabs.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <vector>

namespace mivra::host::gtk {
namespace {

using facilities::global_shortcut::Accelerator;
using facilities::global_shortcut::Key;
using facilities::global_shortcut::ShortcutEvent;
using facilities::global_shortcut::ShortcutState;

// The four ranges count from their first key, so they need Key to list letters, digits, function
// keys and numpad digits in unbroken order, as the keysyms do: F13 is 12 past F1, and XK_F1 + 12
// is XK_F13. A key with no case here gives NoSymbol, which grab() turns into Unsupported.
KeySym keysym_of(Key key) {
  auto at = [](Key first, Key k) { return static_cast<int>(k) - static_cast<int>(first); };
  if (key >= Key::KeyA && key <= Key::KeyZ) return XK_a + at(Key::KeyA, key);
  if (key >= Key::Digit0 && key <= Key::Digit9) return XK_0 + at(Key::Digit0, key);
  if (key >= Key::F1 && key <= Key::F24) return XK_F1 + at(Key::F1, key);
  if (key >= Key::Numpad0 && key <= Key::Numpad9) return XK_KP_0 + at(Key::Numpad0, key);
  switch (key) {
    case Key::Backquote:
      return XK_grave;
    case Key::Backslash:
      return XK_backslash;
    case Key::BracketLeft:
      return XK_bracketleft;
    case Key::BracketRight:
      return XK_bracketright;
    case Key::Comma:
      return XK_comma;
    case Key::Equal:
      return XK_equal;
    case Key::Minus:
      return XK_minus;
    case Key::Period:
      return XK_period;
    case Key::Quote:
      return XK_apostrophe;
    case Key::Semicolon:
      return XK_semicolon;
    case Key::Slash:
      return XK_slash;
    case Key::Backspace:
      return XK_BackSpace;
    case Key::CapsLock:
      return XK_Caps_Lock;
    case Key::Enter:
      return XK_Return;
    case Key::Space:
      return XK_space;
    case Key::Tab:
      return XK_Tab;
    case Key::Escape:
      return XK_Escape;
    case Key::Delete:
      return XK_Delete;
    case Key::End:
      return XK_End;
    case Key::Home:
      return XK_Home;
    case Key::Insert:
      return XK_Insert;
    case Key::PageDown:
      return XK_Page_Down;
    case Key::PageUp:
      return XK_Page_Up;
    case Key::PrintScreen:
      return XK_Print;
    case Key::ScrollLock:
      return XK_Scroll_Lock;
    case Key::Pause:
      return XK_Pause;
    case Key::ArrowDown:
      return XK_Down;
    case Key::ArrowLeft:
      return XK_Left;
    case Key::ArrowRight:
      return XK_Right;
    case Key::ArrowUp:
      return XK_Up;
    case Key::NumLock:
      return XK_Num_Lock;
    case Key::NumpadAdd:
      return XK_KP_Add;
    case Key::NumpadDecimal:
      return XK_KP_Decimal;
    case Key::NumpadDivide:
      return XK_KP_Divide;
    case Key::NumpadEnter:
      return XK_KP_Enter;
    case Key::NumpadEqual:
      return XK_KP_Equal;
    case Key::NumpadMultiply:
      return XK_KP_Multiply;
    case Key::NumpadSubtract:
      return XK_KP_Subtract;
    case Key::AudioVolumeDown:
      return XF86XK_AudioLowerVolume;
    case Key::AudioVolumeMute:
      return XF86XK_AudioMute;
    case Key::AudioVolumeUp:
      return XF86XK_AudioRaiseVolume;
    case Key::MediaPlay:
      return XF86XK_AudioPlay;
    case Key::MediaPause:
      return XF86XK_AudioPause;
    case Key::MediaPlayPause:
      // The same keysym as MediaPlay, so both keys lead to one keycode.
      return XF86XK_AudioPlay;
    case Key::MediaStop:
      return XF86XK_AudioStop;
    case Key::MediaTrackNext:
      return XF86XK_AudioNext;
    case Key::MediaTrackPrevious:
      return XF86XK_AudioPrev;
    default:
      return NoSymbol;
  }
}

// Alt and Super are taken as Mod1 and Mod4, a fixed choice; only the lock keys are looked up in
// the server's mapping.
unsigned x_modifiers(std::uint8_t modifiers) {
  using namespace facilities::global_shortcut;
  unsigned mask = 0;
  if (modifiers & kControl) mask |= ControlMask;
  if (modifiers & kAlt) mask |= Mod1Mask;
  if (modifiers & kShift) mask |= ShiftMask;
  if (modifiers & kSuper) mask |= Mod4Mask;
  return mask;
}

// What handle() keeps of an event's state before comparing. Control with Num Lock on Mod2 arrives
// as 0x14, and the mask leaves 0x04, plain Control.
constexpr unsigned kRelevantModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

GdkDisplay* display() { return gdk_display_get_default(); }
Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(display()); }
Window root() { return DefaultRootWindow(xdisplay()); }

// Removing an event ends GDK's handling of it; the others go on to GTK as usual. The data is the
// KeyGrabs itself, and the destructor must pass the same pointer to take the filter off.
GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  return static_cast<KeyGrabs*>(data)->handle(xevent) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// The modifier bits that the server's mapping gives to the keys carrying this symbol. Which
// bit Num Lock and Scroll Lock set differs between servers, and Scroll Lock may set none.
unsigned modifier_bits_of(XModifierKeymap* map, KeySym symbol) {
  unsigned bits = 0;
  // The map is eight rows of max_keypermod keycodes, in the order of the modifier bits, with 0 for
  // an empty slot. Num Lock found in row 4 gives 1 << 4, which is Mod2Mask.
  for (int modifier = 0; modifier < 8; ++modifier)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
          code != 0 && XkbKeycodeToKeysym(xdisplay(), code, 0, 0) == symbol)
        bits |= 1u << modifier;
  return bits;
}

// A lock key that is on changes nothing about which combination the user pressed, yet the
// server matches a grab on every modifier bit: the combination is grabbed once for each
// mixture of Caps Lock, Num Lock and Scroll Lock.
std::vector<unsigned> lock_variants() {
  XModifierKeymap* map = XGetModifierMapping(xdisplay());
  std::vector<unsigned> locks{LockMask};
  if (map) {
    locks.push_back(modifier_bits_of(map, XK_Num_Lock));
    locks.push_back(modifier_bits_of(map, XK_Scroll_Lock));
    XFreeModifiermap(map);
  }
  // Each lock doubles the list: with Caps Lock on 2, Num Lock on 16 and Scroll Lock on none, {0}
  // becomes {0, 2}, then {0, 2, 16, 18}.
  std::vector<unsigned> variants{0};
  for (unsigned lock : locks) {
    lock &= ~kRelevantModifiers;  // a lock on a modifier of our own would change the combination
    // The length is read before the loop, as the body appends to the list it walks; indexes stay
    // good when the vector reallocates. A lock without a bit is skipped, since it would only
    // repeat the list.
    for (std::size_t i = 0, n = variants.size(); lock != 0 && i < n; ++i)
      variants.push_back(variants[i] | lock);
  }
  // Two locks on one bit give repeats, and unique drops only neighbours, hence the sort.
  std::ranges::sort(variants);
  auto repeated = std::ranges::unique(variants);
  variants.erase(repeated.begin(), repeated.end());
  return variants;
}

// Releasing a combination that this client does not hold is no error in X, so this also serves
// after a grab that was only partly granted.
void ungrab_variants(unsigned keycode, unsigned modifiers, const std::vector<unsigned>& variants) {
  for (unsigned variant : variants)
    XUngrabKey(xdisplay(), static_cast<int>(keycode), modifiers | variant, root());
}

}  // namespace

KeyGrabs::KeyGrabs(Report report) : report_(std::move(report)) {}

KeyGrabs::~KeyGrabs() {
  if (!GDK_IS_X11_DISPLAY(display())) return;
  for (const auto& [id, grab] : grabs_) ungrab_variants(grab.keycode, grab.modifiers, grab.variants);
  // The filter holds a bare pointer to this object, so it must not outlive it.
  if (filtering_) gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
}

std::expected<void, GrabError> KeyGrabs::grab(const Accelerator& shortcut) {
  if (!GDK_IS_X11_DISPLAY(display()))
    return std::unexpected(GrabError{GrabError::Os, "global shortcuts need an X11 display"});
  // A combination already held succeeds without asking the server again, and keeps its pressed
  // state.
  if (grabs_.contains(shortcut.id())) return {};
  KeySym keysym = keysym_of(shortcut.key);
  // Keycode 0 means that no key of the current keyboard carries the symbol. It must stop here,
  // because XGrabKey reads 0 as AnyKey.
  KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay(), keysym);
  if (keycode == 0)
    return std::unexpected(GrabError{
        GrabError::Unsupported,
        "Unknown keycode for " + std::string(facilities::global_shortcut::key_name(shortcut.key))});
  if (!filtering_) {
    // Held keys then repeat as presses alone, without a release between them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(xdisplay(), True, &detectable);
    gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
    filtering_ = true;
  }
  unsigned modifiers = x_modifiers(shortcut.modifiers);
  // Kept with the grab: the server's modifier mapping may change before the release, which must
  // name the same mixtures.
  std::vector<unsigned> variants = lock_variants();
  // X errors arrive later than the requests that caused them, and outside a trap GDK's handler
  // would end the program. XSync makes the server answer every grab before the trap is popped.
  gdk_x11_display_error_trap_push(display());
  for (unsigned variant : variants)
    XGrabKey(xdisplay(), keycode, modifiers | variant, root(), False, GrabModeAsync, GrabModeAsync);
  XSync(xdisplay(), False);
  int error = gdk_x11_display_error_trap_pop(display());
  if (error != 0) {
    // Release whatever part of it was taken.
    gdk_x11_display_error_trap_push(display());
    ungrab_variants(keycode, modifiers, variants);
    XSync(xdisplay(), False);
    gdk_x11_display_error_trap_pop_ignored(display());
    // Another client already holds at least one of the mixtures.
    if (error == BadAccess) return std::unexpected(GrabError{GrabError::HeldElsewhere, {}});
    char text[256] = {};
    XGetErrorText(xdisplay(), error, text, sizeof text);
    return std::unexpected(GrabError{GrabError::Os, text});
  }
  grabs_[shortcut.id()] = Grab{keycode, modifiers, std::move(variants), false};
  return {};
}

std::expected<void, std::string> KeyGrabs::ungrab(const Accelerator& shortcut) {
  auto it = grabs_.find(shortcut.id());
  // Releasing an unknown combination counts as done.
  if (it == grabs_.end()) return {};
  gdk_x11_display_error_trap_push(display());
  ungrab_variants(it->second.keycode, it->second.modifiers, it->second.variants);
  XSync(xdisplay(), False);
  int error = gdk_x11_display_error_trap_pop(display());
  if (error != 0) {
    // The grab may still hold: it stays known, so that releasing it can be tried again.
    char text[256] = {};
    XGetErrorText(xdisplay(), error, text, sizeof text);
    return std::unexpected(std::string(text));
  }
  grabs_.erase(it);
  return {};
}

bool KeyGrabs::handle(void* raw) {
  auto* event = static_cast<XEvent*>(raw);
  if (event->type != KeyPress && event->type != KeyRelease) return false;
  const XKeyEvent& key = event->xkey;
  if (event->type == KeyRelease) {
    // The modifiers may have come up first: the key alone ends the press.
    for (auto& [id, grab] : grabs_) {
      if (grab.keycode != key.keycode || !grab.down) continue;
      // The state changes before the report and the loop ends right after it, so a callback that
      // grabs or releases does not upset the walk over grabs_.
      grab.down = false;
      report_(ShortcutEvent{id, ShortcutState::Released});
      return true;
    }
    return false;
  }
  unsigned modifiers = key.state & kRelevantModifiers;
  for (auto& [id, grab] : grabs_) {
    // The modifiers must match exactly: Control+Shift+K does not set off a grab of Control+K.
    if (grab.keycode != key.keycode || grab.modifiers != modifiers) continue;
    // A held key repeats its press; only the first one counts.
    if (grab.down) return true;
    grab.down = true;
    report_(ShortcutEvent{id, ShortcutState::Pressed});
    return true;
  }
  return false;
}

}  // namespace mivra::host::gtk
