#include "support/white_space.hpp"

#include <gtest/gtest.h>

namespace mivra::support {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"  Alt+O  ", "Alt+O"},
      {"\u00a0\u2003F9\u3000\u2029", "F9"},  // no-break, em and ideographic spaces
      {"\u0085F9\u1680", "F9"},              // next line, ogham space mark
      {"a b", "a b"},                        // inside stays
      {"\u200bF9\u200b", "\u200bF9\u200b"},  // zero width space is not white space
      {"\u00e9 ", "\u00e9"},                 // a two-byte letter at the end stays
      {"\xc0\xa0"
       "F9",
       "\xc0\xa0"
       "F9"},                          // an overlong space is not a space
      {"F9 \xe3\x80", "F9 \xe3\x80"},  // a cut-off character is kept
      {"\x80 F9", "\x80 F9"},          // a stray continuation byte is kept
  };
  for (const auto& [text, trimmed] : cases) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

}  // namespace
}  // namespace mivra::support
