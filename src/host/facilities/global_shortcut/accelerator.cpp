/*
 * Turns shortcut text such as "Ctrl+Shift+A" into a set of modifier bits and one key, and back
 * into a single canonical spelling. parse_accelerator splits at each plus sign, upper-cases the
 * parts and looks them up, first as modifiers and, for the last part, as a key. Key names live in
 * a table indexed by the Key value, so the table and the enumeration must keep the same order; the
 * assertion below it checks only the count.
 */
#include "host/facilities/global_shortcut/accelerator.hpp"

#include <array>
#include <optional>
#include <vector>

#include "support/white_space.hpp"

namespace mivra::host::facilities::global_shortcut {
namespace {

// Canonical names, in the order of the Key enumeration.
// clang-format off
constexpr auto kKeyNames = std::to_array<std::string_view>({
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK",
    "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV",
    "KeyW", "KeyX", "KeyY", "KeyZ", "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
    "Digit6", "Digit7", "Digit8", "Digit9", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
    "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22",
    "F23", "F24", "Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal",
    "Minus", "Period", "Quote", "Semicolon", "Slash", "Backspace", "CapsLock", "Enter", "Space",
    "Tab", "Escape", "Delete", "End", "Home", "Insert", "PageDown", "PageUp", "PrintScreen",
    "ScrollLock", "Pause", "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "NumLock",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
    "Numpad8", "Numpad9", "NumpadAdd", "NumpadDecimal", "NumpadDivide", "NumpadEnter",
    "NumpadEqual", "NumpadMultiply", "NumpadSubtract", "AudioVolumeDown", "AudioVolumeMute",
    "AudioVolumeUp", "MediaPlay", "MediaPause", "MediaPlayPause", "MediaStop", "MediaTrackNext",
    "MediaTrackPrevious"});
// clang-format on
static_assert(kKeyNames.size() == static_cast<std::size_t>(Key::MediaTrackPrevious) + 1);

// Relies on the letters, the digits and the numpad digits each being consecutive in Key.
Key offset(Key first, int n) { return static_cast<Key>(static_cast<std::uint16_t>(first) + n); }

// Changes ASCII letters only, whatever the locale; other bytes pass through as they are.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::optional<std::uint8_t> modifier_named(const std::string& name) {
  if (name == "CONTROL" || name == "CTRL") return kControl;
  if (name == "ALT" || name == "OPTION") return kAlt;
  if (name == "SHIFT") return kShift;
  if (name == "SUPER" || name == "CMD" || name == "COMMAND") return kSuper;
  // "Command or Control" in its four spellings: Control on this system.
  for (std::string_view cmd : {"CMD", "COMMAND"})
    for (std::string_view ctrl : {"CTRL", "CONTROL"})
      if (name == std::string(cmd) + "OR" + std::string(ctrl)) return kControl;
  return std::nullopt;
}

// Names other than the canonical ones (compared in upper case).
struct Alias {
  // Has to be written in upper case, since a part is upper-cased before the comparison and a
  // lower-case letter here would never match.
  std::string_view name;
  Key key;
};
// clang-format off
constexpr Alias kAliases[] = {
    {"`", Key::Backquote},   {"\\", Key::Backslash},     {"[", Key::BracketLeft},
    {"]", Key::BracketRight}, {",", Key::Comma},          {"=", Key::Equal},
    {"-", Key::Minus},       {".", Key::Period},          {"'", Key::Quote},
    {";", Key::Semicolon},   {"/", Key::Slash},           {"ESC", Key::Escape},
    {"RETURN", Key::Enter},  {"DEL", Key::Delete},        {"UP", Key::ArrowUp},
    {"DOWN", Key::ArrowDown}, {"LEFT", Key::ArrowLeft},   {"RIGHT", Key::ArrowRight},
    {"NUMADD", Key::NumpadAdd},           {"NUMDECIMAL", Key::NumpadDecimal},
    {"NUMDIVIDE", Key::NumpadDivide},     {"NUMENTER", Key::NumpadEnter},
    {"NUMEQUAL", Key::NumpadEqual},       {"NUMMULTIPLY", Key::NumpadMultiply},
    {"NUMSUBTRACT", Key::NumpadSubtract}, {"VOLUMEDOWN", Key::AudioVolumeDown},
    {"VOLUMEMUTE", Key::AudioVolumeMute}, {"VOLUMEUP", Key::AudioVolumeUp},
};
// clang-format on

std::optional<Key> key_named(const std::string& name) {
  // A single letter or digit is found by its distance from the first: "C" is KeyA plus 2, KeyC,
  // and "7" is Digit0 plus 7. Other single characters go on to the aliases.
  if (name.size() == 1) {
    char c = name[0];
    if (c >= 'A' && c <= 'Z') return offset(Key::KeyA, c - 'A');
    if (c >= '0' && c <= '9') return offset(Key::Digit0, c - '0');
  }
  // "NUM0" .. "NUM9" beside the canonical "NUMPAD0" .. "NUMPAD9".
  if (name.size() == 4 && name.starts_with("NUM") && name[3] >= '0' && name[3] <= '9')
    return offset(Key::Numpad0, name[3] - '0');
  for (const Alias& a : kAliases)
    if (name == a.name) return a.key;
  // The position in the table is the Key value itself, so a name out of order would yield the
  // wrong key.
  for (std::size_t i = 0; i < kKeyNames.size(); ++i)
    if (name == upper(kKeyNames[i])) return static_cast<Key>(i);
  return std::nullopt;
}

std::string invalid(std::string_view text, std::string_view why) {
  return "invalid accelerator `" + std::string(text) + "`: " + std::string(why);
}

}  // namespace

// The key indexes the table unchecked, so it must be one of the enumerators.
std::string_view key_name(Key key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// Modifiers come out in a fixed order, whatever order they were typed in: "shift+ctrl+a" parses to
// an accelerator whose text is "Control+Shift+KeyA". Parsing that text again gives the same
// accelerator.
std::string Accelerator::text() const {
  std::string out;
  if (modifiers & kControl) out += "Control+";
  if (modifiers & kAlt) out += "Alt+";
  if (modifiers & kShift) out += "Shift+";
  if (modifiers & kSuper) out += "Super+";
  out += key_name(key);
  return out;
}

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    // At the last part plus is npos, and substr cuts the oversized count at the end of the text.
    // "Ctrl+A" gives "Ctrl" from 0 to 4, then "A" from 5. Empty text, or a trailing plus sign,
    // leaves an empty part that the next loop refuses. A plus sign therefore can't name a key
    // itself.
    parts.push_back(support::trim_white_space(text.substr(start, plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  for (auto part : parts)
    if (part.empty()) return std::unexpected(invalid(text, "empty part"));
  Accelerator acc;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string name = upper(parts[i]);
    bool last = i + 1 == parts.size();
    if (!last) {
      // Bits are joined with OR, so a repeated modifier changes nothing.
      if (auto m = modifier_named(name)) {
        acc.modifiers |= *m;
        continue;
      }
      // Separates a misplaced key from an unknown word, for a clearer error: "A+Ctrl" reports that
      // A must be the last part.
      if (key_named(name))
        return std::unexpected(
            invalid(text, "the key `" + std::string(parts[i]) + "` must be the last part"));
      return std::unexpected(invalid(text, "unknown modifier `" + std::string(parts[i]) + "`"));
    }
    if (auto k = key_named(name)) {
      acc.key = *k;
      return acc;
    }
    // A modifier in last place, as in "Ctrl+Shift", means that the key is missing rather than
    // unknown.
    if (modifier_named(name)) return std::unexpected(invalid(text, "no main key"));
    return std::unexpected(invalid(text, "unknown key `" + std::string(parts[i]) + "`"));
  }
  return std::unexpected(invalid(text, "no main key"));  // not reached: there is a last part
}

}  // namespace mivra::host::facilities::global_shortcut
