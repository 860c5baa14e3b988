#pragma once
// Key combinations as texts ("F9", "Control+F9", "Alt+O") and as values that a native backend
// grabs system-wide.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mivra::host::facilities::global_shortcut {

// Modifier keys, combined as bits.
enum Modifier : std::uint8_t {
  kNoModifier = 0,
  kControl = 1 << 0,
  kAlt = 1 << 1,
  kShift = 1 << 2,
  kSuper = 1 << 3,  // the Windows (logo) key
};

// Physical keys by their position on a US keyboard (the names of the UI Events "code" values).
// clang-format off
enum class Key : std::uint16_t {
  // KeyA .. KeyZ and Digit0 .. Digit9 are contiguous so that letters and digits map by offset.
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  // F1 .. F24, contiguous.
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Backquote, Backslash, BracketLeft, BracketRight, Comma, Equal, Minus, Period, Quote,
  Semicolon, Slash,
  Backspace, CapsLock, Enter, Space, Tab, Escape,
  Delete, End, Home, Insert, PageDown, PageUp, PrintScreen, ScrollLock, Pause,
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  NumLock,
  // Numpad0 .. Numpad9, contiguous.
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadDecimal, NumpadDivide, NumpadEnter, NumpadEqual, NumpadMultiply,
  NumpadSubtract,
  AudioVolumeDown, AudioVolumeMute, AudioVolumeUp,
  MediaPlay, MediaPause, MediaPlayPause, MediaStop, MediaTrackNext, MediaTrackPrevious,
};
// clang-format on

// The canonical name of a key ("F9", "KeyO", "ArrowUp").
std::string_view key_name(Key key);

struct Accelerator {
  std::uint8_t modifiers = kNoModifier;
  Key key = Key::F9;

  // Identifies the combination: equal combinations have equal ids, different ones differ.
  std::uint32_t id() const {
    return (std::uint32_t{modifiers} << 16) | static_cast<std::uint32_t>(key);
  }
  // "Control+Shift+F9"
  std::string text() const;
  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator text: parts separated by "+", each trimmed of white space and
// compared without regard to case; every part but the last a modifier, the last one key.
// The error says what is wrong with the text.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

// A key of a grabbed combination went down or came up.
enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  std::uint32_t id = 0;  // Accelerator::id() of the combination
  ShortcutState state = ShortcutState::Pressed;
};

}  // namespace mivra::host::facilities::global_shortcut
