#include "support/base64.hpp"

#include <array>

namespace mivra::support {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kTable = make_table();

std::string invalid_symbol(unsigned char byte, std::size_t offset) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  // Everything before the first '=' must be alphabet; after it, only '=' may follow.
  std::size_t symbols = n;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      symbols = i;
      break;
    }
    if (kTable[c] == kInvalid) return std::unexpected(invalid_symbol(c, i));
  }
  if (symbols < n) {
    // Padding completes the last group, after two or three symbols; anywhere else (an earlier
    // group, or a run long enough to reach into another group) it is out of place.
    const std::size_t last_group = n % 4 ? n - n % 4 : (n >= 4 ? n - 4 : 0);
    if (symbols % 4 < 2 || symbols < last_group)
      return std::unexpected(invalid_symbol('=', symbols));
    for (std::size_t i = symbols; i < n; ++i)
      if (text[i] != '=') return std::unexpected(invalid_symbol('=', symbols));
  }
  // A lone symbol in the last group carries only six bits: no byte can come of it.
  if (symbols % 4 == 1) return std::unexpected("Invalid input length: " + std::to_string(symbols));
  if (n % 4 != 0) return std::unexpected("Invalid padding");

  std::vector<std::uint8_t> out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    bits = (bits << 6) | kTable[static_cast<unsigned char>(text[i])];
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  // A canonical encoding leaves the unused low bits of the last symbol at zero.
  if (held > 0 && bits != 0) {
    auto last = static_cast<unsigned char>(text[symbols - 1]);
    return std::unexpected("Invalid last symbol " + std::to_string(last) + ", offset " +
                           std::to_string(symbols - 1) + ".");
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                      static_cast<unsigned char>(bytes[i + 1]) << 8 |
                      static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace mivra::support
