#pragma once
// Reads UTF-8 one character at a time; a byte that does not start a well-formed sequence reads
// as U+FFFD on its own, so any input can be walked safely.
#include <string_view>
#include <vector>

namespace mivra::host::acl {

inline char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  char32_t cp = len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
  bool ok = len != 0 && c <= 0xf4 && i + len <= s.size();
  for (std::size_t k = 1; ok && k < len; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) ok = false;
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
             (len == 4 && (cp < 0x10000 || cp > 0x10ffff))))
    ok = false;
  if (!ok) {
    ++i;
    return 0xfffd;
  }
  i += len;
  return cp;
}

inline std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_code_point(s, i));
  return out;
}

}  // namespace mivra::host::acl
