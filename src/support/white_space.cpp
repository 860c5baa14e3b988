#include "support/white_space.hpp"

#include <cstdint>
#include <optional>

namespace mivra::support {
namespace {

bool is_white_space(char32_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Every white-space character is below U+10000, so one to three bytes of UTF-8.
struct Encoded {
  char32_t code;
  std::size_t length;
};

std::optional<Encoded> decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  auto continuation = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  std::uint8_t b = byte(i);
  if (b < 0x80) return Encoded{b, 1};
  // Overlong forms are not characters: a space spelt in two bytes is not a space.
  if ((b & 0xE0) == 0xC0 && continuation(i + 1)) {
    char32_t c = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    if (c >= 0x80) return Encoded{c, 2};
  } else if ((b & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
    char32_t c = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    if (c >= 0x800) return Encoded{c, 3};
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    auto c = decode_at(text, 0);
    if (!c || !is_white_space(c->code)) break;
    text.remove_prefix(c->length);
  }
  while (!text.empty()) {
    // Step back over continuation bytes to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 3 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    auto c = decode_at(text, start);
    if (!c || start + c->length != text.size() || !is_white_space(c->code)) break;
    text.remove_suffix(c->length);
  }
  return text;
}

}  // namespace mivra::support
