#pragma once
// Shell-style patterns for window and web-view labels: "*" stands for any run of characters,
// "?" for one character, "[...]" for one character of a set ("[!...]" for one outside it,
// "a-z" for a range). Any other character stands for itself, so "main" matches "main" only.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::host::acl {

class LabelPattern {
 public:
  // Fails on a "[" that is never closed.
  static std::expected<LabelPattern, std::string> compile(std::string_view text);

  bool matches(std::string_view label) const {
    return literal_ ? label == text_ : matches_wildcards(label);
  }
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind : std::uint8_t { Char, AnyChar, AnyRun, Class } kind = Char;
    bool negated = false;
    char32_t ch = 0;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // for Class
    bool accepts(char32_t c) const;
  };

  bool matches_wildcards(std::string_view label) const;

  std::string text_;
  bool literal_ = true;  // no wildcard at all: a plain comparison
  std::vector<Token> tokens_;
};

}  // namespace mivra::host::acl
