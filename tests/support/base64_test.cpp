/*
 * Checks that base64 decoding is strict: canonical text decodes to its bytes and encodes back to
 * the same text, while other input is refused with an exact message. Those messages give a symbol
 * as its decimal character code and its offset counted from zero.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

namespace mivra::support {
namespace {

std::string text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(Base64, DecodesCanonicalInputAndRoundTrips) {
  struct Case {
    // The cases cover both padding lengths, no padding, and the two symbols that are neither
    // letters nor digits: "+/8=" gives the bytes fb ff.
    std::string encoded, decoded;
  } cases[] = {{"", ""},        {"Zg==", "f"},          {"Zm8=", "fo"},
               {"Zm9v", "foo"}, {"Zm9vYmFy", "foobar"}, {"+/8=", "\xfb\xff"}};
  for (const auto& c : cases) {
    auto r = base64_decode(c.encoded);
    ASSERT_TRUE(r) << c.encoded << ": " << r.error();
    EXPECT_EQ(text(*r), c.decoded);
    EXPECT_EQ(base64_encode(c.decoded), c.encoded);
  }
}

TEST(Base64, RefusesWithTheDecodersTexts) {
  // In "Zh==" the h stands for 33, binary 100001, and its last four bits fit in no byte. They must
  // be zero, as in "Zg==", so h, code 104, is refused.
  struct Case {
    std::string input, error;
  } cases[] = {
      {"Zm9v YmFy", "Invalid symbol 32, offset 4."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Zg=a", "Invalid symbol 61, offset 2."},
      {"Zg======", "Invalid symbol 61, offset 2."},
      {"Zg=====", "Invalid symbol 61, offset 2."},
      {"Zm8=====", "Invalid symbol 61, offset 3."},
      {"Zg===", "Invalid symbol 61, offset 2."},
      {"Zg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY=", "Invalid symbol 61, offset 5."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode(c.input);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
  }
}

}  // namespace
}  // namespace mivra::support
