/*
 * Checks is_valid_utf8 with well-formed strings and with broken ones, such as truncated, overlong
 * and surrogate sequences.
 */
#include <gtest/gtest.h>

#include "support/utf8.hpp"

namespace mivra::support {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  // The last string is an encoded U+FFFD: valid input, although lossy decoding also produces that
  // character for broken bytes.
  for (const char* good : {"", "plain",
                           "t\xc3\xa2"
                           "che \xe2\x9c\x93 \xf0\x9f\x8e\xae",
                           "\xef\xbf\xbd"})
    EXPECT_TRUE(is_valid_utf8(good)) << good;
  for (const char* bad : {"\x82", "\xc0\x80", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xe2\x82", "a\xff", "\xf0\x9f\x98"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace mivra::support
