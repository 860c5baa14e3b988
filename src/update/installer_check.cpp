#include "update/installer_check.hpp"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on
#ifdef _MSC_VER
#pragma comment(lib, "wintrust")
#endif
#else
#include <cstdlib>
#include <string_view>
#include <vector>

#include "support/process.hpp"
#endif

namespace mivra::update {

#ifdef _WIN32

std::expected<void, std::string> verify_installer_signature(const std::filesystem::path& file) {
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = file.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (status != ERROR_SUCCESS)
    return std::unexpected("signature refused (status " + std::to_string(status) + ")");
  return {};
}

#else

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

#endif

}  // namespace mivra::update
