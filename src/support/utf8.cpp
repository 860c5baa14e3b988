#include "support/utf8.hpp"

#include <locale.h>
#include <wctype.h>

#include <optional>
#include <utility>

namespace mivra::support {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The Unicode character tables of the C library, whatever locale the program runs in. Null
// when the system has no UTF-8 locale; only ASCII letters are mapped then.
locale_t unicode_ctype() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

// The character that starts at `i` and the bytes it spans; no character for a maximal
// ill-formed subsequence.
std::pair<std::optional<char32_t>, std::size_t> decode_one(std::string_view bytes, std::size_t i) {
  auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {std::nullopt, 1};
  }
  std::size_t taken = 1;
  for (; taken < length && i + taken < bytes.size(); ++taken) {
    auto c = static_cast<unsigned char>(bytes[i + taken]);
    if (taken == 1 ? (c < low || c > high) : !continuation(c)) break;
    code = (code << 6) | (c & 0x3F);
  }
  if (taken != length) return {std::nullopt, taken};
  return {code, taken};
}

}  // namespace

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    auto [code, taken] = decode_one(bytes, i);
    out.push_back(code.value_or(kReplacement));
    i += taken;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    auto [code, taken] = decode_one(bytes, i);
    if (!code) return false;
    i += taken;
  }
  return true;
}

std::u32string to_lower(std::u32string text) {
  locale_t locale = unicode_ctype();
  for (char32_t& c : text) {
    if (locale)
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
    else if (c >= U'A' && c <= U'Z')
      c += U'a' - U'A';
  }
  return text;
}

}  // namespace mivra::support
