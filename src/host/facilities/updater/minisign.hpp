#pragma once
// minisign signatures: public-key and signature files, Ed25519 over the data (legacy) or over
// its BLAKE2b-512 hash (prehashed), and the global signature over the trusted comment.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace mivra::host::facilities::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The texts of a public-key file and of a signature file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// The key identifiers must match, the signature must hold for the data, and the global
// signature for the signature together with the trusted comment.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);

// The whole check of an update package: both texts arrive as base64 of their files; the
// version that the trusted comment names (a "version:" piece between tabs), when there is
// one, must be the announced version.
std::expected<void, std::string> verify_update_signature(std::string_view pubkey_base64,
                                                         std::string_view signature_base64,
                                                         std::span<const std::uint8_t> data,
                                                         std::string_view announced_version);

}  // namespace mivra::host::facilities::updater
