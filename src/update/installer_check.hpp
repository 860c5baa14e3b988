#pragma once
// Whether a downloaded installer may be run: its embedded Authenticode signature must match
// the file's contents and chain to a certificate authority that the system trusts.
#include <expected>
#include <filesystem>
#include <string>

namespace mivra::update {

// Nothing when the signature is accepted; otherwise why not. Any doubt refuses the file: no
// signature, a broken one, an untrusted chain, or no way to verify at all. May block.
std::expected<void, std::string> verify_installer_signature(const std::filesystem::path& file);

}  // namespace mivra::update
