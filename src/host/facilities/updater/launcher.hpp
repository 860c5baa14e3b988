#pragma once
// Starting the downloaded installer. On Windows the shell starts it; elsewhere a Windows
// installer cannot run, and the stand-in says so.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace mivra::host::facilities::updater {

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Starts `file` with the parameter text. The error is the system's message and code,
  // "{} (os error {})".
  virtual std::expected<void, std::string> launch(const std::filesystem::path& file,
                                                  const std::string& parameters) = 0;
};

// The launcher of the system this program runs on.
std::shared_ptr<InstallerLauncher> system_installer_launcher();

// The program that installs an MSI package: %SYSTEMROOT%\System32\msiexec.exe, or
// "msiexec.exe" when SYSTEMROOT is missing, empty or not valid text.
std::filesystem::path msiexec_path();

}  // namespace mivra::host::facilities::updater
