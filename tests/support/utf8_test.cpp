#include "support/utf8.hpp"

#include <gtest/gtest.h>

namespace mivra::support {
namespace {

TEST(DecodeUtf8Lossy, ReplacesEachMaximalIllFormedSubsequence) {
  struct Case {
    std::string bytes;
    std::u32string text;
  } cases[] = {
      {"", U""},
      {"plain ASCII", U"plain ASCII"},
      {"t\xc3\xa2"
       "che \xe2\x9c\x93 \xf0\x9f\x8e\xae",
       U"tâche ✓ 🎮"},
      {"\x82\x85", U"\uFFFD\uFFFD"},                      // lone continuation bytes
      {"\xc0\x80", U"\uFFFD\uFFFD"},                      // overlong form of NUL
      {"\xe0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xe2\x82"
       "A",
       U"\uFFFDA"},                 // truncated, then a valid character
      {"\xf0\x9f\x98", U"\uFFFD"},  // truncated at the end
      {"a\xff"
       "b\xfe",
       U"a\uFFFDb\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text) << c.bytes;
}

TEST(ToLower, UsesTheUnicodeMapping) {
  EXPECT_EQ(to_lower(U"VALORANT.EXE"), U"valorant.exe");
  EXPECT_EQ(to_lower(U"ÀÉÎÕÜ ΣΑΣ ДОТА"), U"àéîõü σασ дота");
  EXPECT_EQ(to_lower(U"\u212A"), U"k");  // Kelvin sign
  EXPECT_EQ(to_lower(U"\uFFFD 123 ✓"), U"\uFFFD 123 ✓");
}

}  // namespace
}  // namespace mivra::support
