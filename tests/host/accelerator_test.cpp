/*
 * Feeds accepted and refused texts to parse_accelerator, then turns built combinations into text
 * and back. An accepted text must give an exact modifier mask and key, and a refused one an exact
 * error message. The last test closes the circle: what text() writes must parse to an equal
 * Accelerator, and id() must differ between the combinations tried.
 */
#include "host/facilities/global_shortcut/accelerator.hpp"

#include <gtest/gtest.h>

#include <set>

namespace mivra::host::facilities::global_shortcut {
namespace {

struct Valid {
  std::string_view text;
  std::uint8_t modifiers;
  Key key;
};

TEST(Accelerator, ReadsModifiersAliasesAndKeyNamesWithoutRegardToCase) {
  // Modifiers collect as bits, so a repeat changes nothing: Control+Ctrl+F9 ends as kControl
  // alone, and option+super+cmd+command+F1 as kAlt | kSuper. Here cmd by itself means kSuper,
  // while CmdOrCtrl means kControl. Space around a part is dropped, the wide U+3000 and U+00A0
  // included.
  const Valid cases[] = {
      {"F9", kNoModifier, Key::F9},
      {"Control+F9", kControl, Key::F9},
      {"Alt+O", kAlt, Key::KeyO},
      {" alt + o ", kAlt, Key::KeyO},
      {"\u3000Alt\t+\u00a0o\n", kAlt, Key::KeyO},
      {"CONTROL+f9", kControl, Key::F9},
      {"ctrl+shift+F9", kControl | kShift, Key::F9},
      {"Control+Ctrl+F9", kControl, Key::F9},
      {"option+super+cmd+command+F1", kAlt | kSuper, Key::F1},
      {"CmdOrCtrl+K", kControl, Key::KeyK},
      {"commandorcontrol+KeyA", kControl, Key::KeyA},
      {"CMDORCONTROL+keyz", kControl, Key::KeyZ},
      {"CommandOrCtrl+7", kControl, Key::Digit7},
      {"Shift+Digit0", kShift, Key::Digit0},
      {"F24", kNoModifier, Key::F24},
      {"Alt+,", kAlt, Key::Comma},
      {"Control+/", kControl, Key::Slash},
      {"Control+=", kControl, Key::Equal},
      {"Control+-", kControl, Key::Minus},
      {"Control+[", kControl, Key::BracketLeft},
      {"Control+\\", kControl, Key::Backslash},
      {"Control+`", kControl, Key::Backquote},
      {"Control+;", kControl, Key::Semicolon},
      {"Control+'", kControl, Key::Quote},
      {"Control+.", kControl, Key::Period},
      {"Space", kNoModifier, Key::Space},
      {"Escape", kNoModifier, Key::Escape},
      {"Esc", kNoModifier, Key::Escape},
      {"PageUp", kNoModifier, Key::PageUp},
      {"Home", kNoModifier, Key::Home},
      {"Up", kNoModifier, Key::ArrowUp},
      {"ArrowLeft", kNoModifier, Key::ArrowLeft},
      {"Num5", kNoModifier, Key::Numpad5},
      {"Numpad0", kNoModifier, Key::Numpad0},
      {"NumAdd", kNoModifier, Key::NumpadAdd},
      {"NumpadMultiply", kNoModifier, Key::NumpadMultiply},
      {"MediaPlayPause", kNoModifier, Key::MediaPlayPause},
      {"MediaTrackNext", kNoModifier, Key::MediaTrackNext},
      {"VolumeUp", kNoModifier, Key::AudioVolumeUp},
      {"AudioVolumeMute", kNoModifier, Key::AudioVolumeMute},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

TEST(Accelerator, RefusesMalformedTexts) {
  // Only the last part may be a key. F9+Control therefore reports the misplaced F9, and not
  // Control as an unknown key. Space inside a part stays, so "F9 F10" is looked up as one name.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "empty part"},
      {"   ", "empty part"},
      {"+", "empty part"},
      {"Control++F9", "empty part"},
      {"Control+ +F9", "empty part"},
      {"Control+F9+", "empty part"},
      {"+F9", "empty part"},
      {"F9+Control", "the key `F9` must be the last part"},
      {"O+Alt+F9", "the key `O` must be the last part"},
      {"Control+Shift", "no main key"},
      {"Alt", "no main key"},
      {"Hyper+F9", "unknown modifier `Hyper`"},
      {"Control+F25", "unknown key `F25`"},
      {"F0", "unknown key `F0`"},
      {"KeyAA", "unknown key `KeyAA`"},
      {"Control+F9 F10", "unknown key `F9 F10`"},
      {"Control+é", "unknown key `é`"},
  };
  for (const auto& [text, why] : cases) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    // The message quotes the text as it was given, with its spaces and case.
    EXPECT_EQ(parsed.error(),
              "invalid accelerator `" + std::string(text) + "`: " + std::string(why));
  }
}

TEST(Accelerator, TextReadsBackAndIdsTellCombinationsApart) {
  std::set<std::uint32_t> ids;
  for (int k = 0; k <= static_cast<int>(Key::MediaTrackPrevious); ++k) {
    // Between them the two non-empty masks set each of the four modifiers once.
    for (std::uint8_t m : {0, kControl | kShift, kAlt | kSuper}) {
      Accelerator acc{m, static_cast<Key>(k)};
      auto back = parse_accelerator(acc.text());
      ASSERT_TRUE(back) << acc.text();
      EXPECT_EQ(*back, acc);
      // The set outlives both loops, so an id repeated under another key or mask fails here too.
      EXPECT_TRUE(ids.insert(acc.id()).second) << acc.text();
    }
  }
  // Reading back accepts any spelling the parser knows, so the exact one is pinned here.
  EXPECT_EQ((Accelerator{kControl | kShift, Key::F9}.text()), "Control+Shift+F9");
}

}  // namespace
}  // namespace mivra::host::facilities::global_shortcut
