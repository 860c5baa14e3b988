/*
 * Compiles label patterns into tokens and matches labels against them, one code point at a time.
 * Text without wildcards keeps no tokens, and matches() then compares it directly with the label.
 * Otherwise matches_wildcards walks label and tokens together, asking Token::accepts about single
 * characters and handling stars itself.
 */
#include "host/acl/label_pattern.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace mivra::host::acl {

bool LabelPattern::Token::accepts(char32_t c) const {
  switch (kind) {
    case Char:
      return c == ch;
    case AnyChar:
      return true;
    case Class: {
      bool in = std::ranges::any_of(ranges, [c](auto r) { return r.first <= c && c <= r.second; });
      return in != negated;
    }
    // A star takes a run, not one character, so matches_wildcards never asks about it here.
    case AnyRun:
      break;
  }
  return false;
}

std::expected<LabelPattern, std::string> LabelPattern::compile(std::string_view text) {
  auto token = [](Token::Kind kind, char32_t ch = 0) {
    Token t;
    t.kind = kind;
    t.ch = ch;
    return t;
  };
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  const std::u32string chars = support::decode_utf8_lossy(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == '*') {
      // A run of stars is one star.
      if (pattern.tokens_.empty() || pattern.tokens_.back().kind != Token::AnyRun)
        pattern.tokens_.push_back(token(Token::AnyRun));
      pattern.literal_ = false;
    } else if (c == '?') {
      pattern.tokens_.push_back(token(Token::AnyChar));
      pattern.literal_ = false;
    } else if (c == '[') {
      Token set = token(Token::Class);
      std::size_t j = i + 1;
      if (j < chars.size() && chars[j] == '!') {
        set.negated = true;
        ++j;
      }
      // A "]" right after the opening (and its "!") belongs to the set.
      std::size_t first = j;
      while (j < chars.size() && (chars[j] != ']' || j == first)) {
        char32_t lo = chars[j];
        // A hyphen makes a range only when a character other than "]" follows it: "[a-c]" is one
        // range, while "[a-]" holds "a" and "-".
        if (j + 2 < chars.size() && chars[j + 1] == '-' && chars[j + 2] != ']') {
          char32_t hi = chars[j + 2];
          if (hi < lo)
            return std::unexpected("invalid range in label pattern \"" + pattern.text_ + "\"");
          set.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          set.ranges.emplace_back(lo, lo);
          ++j;
        }
      }
      if (j >= chars.size())
        return std::unexpected("unclosed character class in label pattern \"" + pattern.text_ +
                               "\"");
      pattern.tokens_.push_back(std::move(set));
      pattern.literal_ = false;
      // i now stands on the closing "]", and the loop's own step moves past it.
      i = j;
    } else {
      pattern.tokens_.push_back(token(Token::Char, c));
    }
  }
  if (pattern.literal_) pattern.tokens_ = {};
  return pattern;
}

bool LabelPattern::matches_wildcards(std::string_view label) const {
  // Single-character tokens and stars: walk forward, and on a mismatch let the last star
  // take one more character.
  const std::u32string chars = support::decode_utf8_lossy(label);
  std::size_t p = 0, s = 0;
  std::size_t star = std::u32string::npos, mark = 0;
  const std::size_t m = tokens_.size();
  while (s < chars.size()) {
    if (p < m && tokens_[p].kind != Token::AnyRun && tokens_[p].accepts(chars[s])) {
      ++p;
      ++s;
    } else if (p < m && tokens_[p].kind == Token::AnyRun) {
      star = p++;
      mark = s;
    } else if (star != std::u32string::npos) {
      // Going back to the last star is enough, as the tokens before it have already matched. For
      // "*ab" on "aab", "b" fails at the second "a"; the star then takes the first "a" and "ab"
      // matches the rest.
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < m && tokens_[p].kind == Token::AnyRun) ++p;
  return p == m;
}

}  // namespace mivra::host::acl
