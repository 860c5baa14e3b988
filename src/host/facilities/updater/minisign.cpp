/*
 * Decides whether a downloaded package may be accepted under a given public key and announced
 * version. Key and signature are each decoded from base64 to text, split into lines and cut into
 * fixed-size fields. The signature over the data is then checked, followed by the one over the
 * trusted comment. The version inside that comment is compared last, because it means nothing
 * until the comment itself is proven. Every step returns its own error, and the first failure ends
 * the check.
 */
#include "host/facilities/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "support/base64.hpp"
#include "support/semver.hpp"
#include "support/utf8.hpp"

namespace mivra::host::facilities::updater {
namespace {

constexpr const char* kInvalidEncoding = "Invalid encoding in minisign data";
constexpr const char* kUnsupported =
    "This signature algorithm is not supported by this implementation";
constexpr const char* kVerificationFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of a text as a line reader sees them: "\n" ends a line, a "\r" before it goes too.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\v\f";
  auto first = s.find_first_not_of(space);
  // Text of nothing but white space ends here; otherwise npos would enter the length sum below.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line,
                                                     std::size_t expected_size) {
  auto bytes = support::base64_decode(trim(line));
  // The exact size is what keeps the fixed offsets used by the parsers inside the buffer.
  if (!bytes || bytes->size() != expected_size) return std::nullopt;
  return std::move(*bytes);
}

// Does no bounds check: the caller must make sure that from + N does not pass the end. For the
// signature field that is 10 + 64 = 74, the size decode_line demanded.
template <std::size_t N>
std::array<std::uint8_t, N> slice(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
  return out;
}

bool sodium_ready() {
  // The local static runs the initialisation once, even when several threads arrive together.
  // libsodium answers 1 when it was already initialised, so only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// A key or signature travels as the base64 of its file, and the file is text.
std::expected<std::string, std::string> decode_file_text(std::string_view base64) {
  auto bytes = support::base64_decode(base64);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (!support::is_valid_utf8(text))
    return std::unexpected("The signature " + std::string(base64) +
                           " could not be decoded as text. It must be the base64 form of the "
                           "contents of the minisign signature file made when the package was "
                           "signed.");
  return text;
}

// The version that the trusted comment names, if any: the first tab-separated piece that
// begins with "version:".
std::optional<std::string_view> signed_version(std::string_view comment) {
  while (true) {
    auto tab = comment.find('\t');
    std::string_view piece = comment.substr(0, tab);
    // 8 is the length of "version:". From "file:a.exe\tversion:1.2.3" the second piece matches and
    // "1.2.3" is returned, as a view into the comment.
    if (piece.starts_with("version:")) return piece.substr(8);
    if (tab == std::string_view::npos) return std::nullopt;
    comment.remove_prefix(tab + 1);
  }
}

bool same_version(std::string_view signed_text, std::string_view announced) {
  auto a = support::parse_semver(signed_text);
  auto b = support::parse_semver(announced);
  // Parsed versions are compared by value. If either text does not parse, only identical text
  // counts as equal.
  if (a && b) return *a == *b;
  return signed_text == announced;
}

}  // namespace

// The first line is not examined. The second holds 42 bytes: 2 for the algorithm, 8 for the key id
// from offset 2, and 32 for the key from offset 10.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() < 2) return std::unexpected(kInvalidEncoding);
  auto bytes = decode_line(lines[1], 42);
  if (!bytes) return std::unexpected(kInvalidEncoding);
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(kUnsupported);
  return MinisignPublicKey{slice<8>(*bytes, 2), slice<32>(*bytes, 10)};
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  // Four lines are needed: one that is not examined, the signature, the trusted comment and the
  // global signature. Lines after these are ignored.
  if (lines.size() < 4) return std::unexpected(kInvalidEncoding);
  auto sig = decode_line(lines[1], 74);
  if (!sig || !lines[2].starts_with(kTrustedPrefix)) return std::unexpected(kInvalidEncoding);
  auto global = decode_line(lines[3], 64);
  if (!global) return std::unexpected(kInvalidEncoding);
  MinisignSignature out;
  // The letter's case matters: "Ed" means the data itself was signed, "ED" its hash. Layout errors
  // are reported before this, so the unsupported message appears only for text that is otherwise
  // well formed.
  if ((*sig)[0] != 'E') return std::unexpected(kUnsupported);
  if ((*sig)[1] == 'd')
    out.prehashed = false;
  else if ((*sig)[1] == 'D')
    out.prehashed = true;
  else
    return std::unexpected(kUnsupported);
  out.key_id = slice<8>(*sig, 2);
  out.signature = slice<64>(*sig, 10);
  // The comment is kept byte for byte, without trimming, because the global signature covers
  // exactly these bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  out.global_signature = slice<64>(*global, 0);
  return out;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
  // Matching ids prove nothing about the data. The comparison gives a wrong key its own message
  // before any signature work is done.
  if (key.key_id != signature.key_id)
    return std::unexpected("The signature was created with a different key than the one provided");
  if (!sodium_ready()) return std::unexpected(kVerificationFailed);
  bool good;
  if (signature.prehashed) {
    // The hash must have the full 64 bytes, as that is the message that was signed. The null key
    // with length 0 makes it an unkeyed hash.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    good = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                       key.key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                       key.key.data()) == 0;
  }
  if (!good) return std::unexpected(kVerificationFailed);
  // The signed message is the 64 signature bytes followed directly by the comment, with no prefix
  // or separator. This ties the comment to this one signature, so a comment taken from another
  // file fails.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return std::unexpected(kVerificationFailed);
  return {};
}

std::expected<void, std::string> verify_update_signature(std::string_view pubkey_base64,
                                                         std::string_view signature_base64,
                                                         std::span<const std::uint8_t> data,
                                                         std::string_view announced_version) {
  auto key_text = decode_file_text(pubkey_base64);
  if (!key_text) return std::unexpected(key_text.error());
  auto key = parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());
  auto sig_text = decode_file_text(signature_base64);
  if (!sig_text) return std::unexpected(sig_text.error());
  auto signature = parse_minisign_signature(*sig_text);
  if (!signature) return std::unexpected(signature.error());
  if (auto ok = verify_minisign(*key, *signature, data); !ok) return ok;
  // A genuine signature holds for its package whatever version is announced, so the version needs
  // its own comparison: one signed for 1.2.0 and announced as 1.3.0 is refused. This must stay
  // behind verify_minisign, which proves the comment.
  if (auto version = signed_version(signature->trusted_comment);
      version && !same_version(*version, announced_version))
    return std::unexpected("The update was signed for version " + std::string(*version) +
                           " but the update endpoint announced version " +
                           std::string(announced_version) +
                           ". The endpoint response may have been tampered with to force "
                           "installing a different release.");
  return {};
}

}  // namespace mivra::host::facilities::updater
