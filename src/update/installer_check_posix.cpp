// Away from Windows the Authenticode check is osslsigncode's, against the system's
// certificate authorities.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "support/process.hpp"
#include "update/installer_check.hpp"

namespace mivra::update {
namespace {

// The system's trusted authorities, where OpenSSL looks for them: the bundle named by
// SSL_CERT_FILE when set, otherwise Debian's bundle of the system store.
std::string trusted_authorities() {
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) return file;
  return "/etc/ssl/certs/ca-certificates.crt";
}

}  // namespace

std::expected<void, std::string> verify_installer_signature(const std::filesystem::path& file) {
  const std::vector<std::string> args = {"verify", "-in", file.string(), "-CAfile",
                                         trusted_authorities()};
  // Without the tool nothing can be verified, and an unverified installer is never run.
  auto result = support::run_and_capture("osslsigncode", args);
  if (!result) return std::unexpected("osslsigncode: " + result.error());
  if (result->exit_code != 0)
    return std::unexpected("signature refused: " +
                           (result->err.empty() ? result->out : result->err));
  return {};
}

}  // namespace mivra::update
