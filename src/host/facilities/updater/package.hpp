#pragma once
// Update packages: what kind a package is, how its installer reaches the disk, and the
// parameters that the installer is started with.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/facilities/updater/settings.hpp"

namespace mivra::host::facilities::updater {

enum class PackageKind { Zip, Nsis, Msi };

// Recognised from the first bytes; nothing for an unknown kind.
std::optional<PackageKind> package_kind(std::span<const std::uint8_t> package);

struct InstallerFile {
  std::filesystem::path path;
  bool msi = false;
  bool bare = false;  // written by us as one file (not extracted), so removed again on failure
};

// The system's message and code for an errno value: "{} (os error {})".
std::string os_error_text(int code);

// Creates "{product}-{version}-updater-XXXXXX" (six random characters) in `temp_root`.
std::expected<std::filesystem::path, std::string> create_update_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version);

// Puts the installer into `folder`: a bare installer as "{product}-{version}-installer.exe"
// (or ".msi"); an archive extracted whole, its installer the top-level ".exe" or ".msi" file
// first in name order. Entries that would land outside the folder refuse the whole archive.
std::expected<InstallerFile, std::string> put_installer_on_disk(
    std::span<const std::uint8_t> package, PackageKind kind, const std::filesystem::path& folder,
    std::string_view product, std::string_view version);

// The parameters of an NSIS installer: mode switch, "/UPDATE", then the restart request with
// the program's own arguments quoted for the command line, then the extra installer arguments.
std::vector<std::string> nsis_parameters(InstallMode mode, std::span<const std::string> own_args,
                                         std::span<const std::string> installer_args,
                                         bool restart_after_install = true);

// The parameters for msiexec: "/i", the package's path in double quotes, the mode switch,
// "/promptrestart", the extra installer arguments, then the relaunch request.
std::vector<std::string> msi_parameters(InstallMode mode, const std::filesystem::path& installer,
                                        std::span<const std::string> own_args,
                                        std::span<const std::string> installer_args,
                                        bool restart_after_install = true);

// One program argument as it must appear inside the MSI property LAUNCHAPPARGS="...".
std::string escape_msi_argument(std::string_view arg);

// The msiexec program: %SYSTEMROOT%\System32\msiexec.exe, or "msiexec.exe" without it.
std::filesystem::path msiexec_path();

// Items joined with single spaces.
std::string join_parameters(std::span<const std::string> items);

}  // namespace mivra::host::facilities::updater
