/*
 * Refuses each launch with a fixed error and builds the msiexec path from the environment.
 */
#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/facilities/updater/launcher.hpp"

namespace mivra::host::facilities::updater {
namespace {

// A Windows installer cannot run on this system; refusing keeps the program running.
class UnsupportedLauncher final : public InstallerLauncher {
 public:
  std::expected<void, std::string> launch(const std::filesystem::path&,
                                          const std::string&) override {
    // ENOEXEC gives the refusal the same "(os error N)" ending that a system failure has.
    return std::unexpected("Windows installers cannot be started on this system (os error " +
                           std::to_string(ENOEXEC) + ")");
  }
};

}  // namespace

std::shared_ptr<InstallerLauncher> system_installer_launcher() {
  return std::make_shared<UnsupportedLauncher>();
}

// Joined as plain text with backslashes, because the path operator would insert "/" here.
// "C:\Windows" gives "C:\Windows\System32\msiexec.exe".
std::filesystem::path msiexec_path() {
  if (const char* root = std::getenv("SYSTEMROOT"); root && *root)
    return std::string(root) + "\\System32\\msiexec.exe";
  return "msiexec.exe";
}

}  // namespace mivra::host::facilities::updater
