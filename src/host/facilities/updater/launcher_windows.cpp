#include <windows.h>
// windows.h first: shellapi.h relies on its macros.
#include <shellapi.h>

#include "host/facilities/updater/launcher.hpp"
#include "support/system_text_windows.hpp"

namespace mivra::host::facilities::updater {
namespace {

// The shell starts the installer, so that it may ask for elevation as installers do.
class ShellLauncher final : public InstallerLauncher {
 public:
  std::expected<void, std::string> launch(const std::filesystem::path& file,
                                          const std::string& parameters) override {
    const std::wstring params = support::widen(parameters);
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), params.c_str(), nullptr, SW_SHOW));
    if (result > 32) return {};
    return std::unexpected(support::system_error_text(GetLastError()));
  }
};

}  // namespace

std::shared_ptr<InstallerLauncher> system_installer_launcher() {
  return std::make_shared<ShellLauncher>();
}

// Read as UTF-16, so that a Windows folder with any letters in its name is kept whole.
std::filesystem::path msiexec_path() {
  std::wstring root(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetEnvironmentVariableW(L"SYSTEMROOT", root.data(), static_cast<DWORD>(root.size()));
    if (n == 0) return L"msiexec.exe";
    if (n < root.size()) {
      root.resize(n);
      break;
    }
    root.resize(n);  // the size needed, terminator included
  }
  if (!support::valid_utf16(root)) return L"msiexec.exe";
  return root + L"\\System32\\msiexec.exe";
}

}  // namespace mivra::host::facilities::updater
