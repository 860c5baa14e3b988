#pragma once
// Update packages: what kind a package is and how its installer reaches the disk.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::host::facilities::updater {

enum class PackageKind { Zip, Nsis, Msi };

// Recognised from the first bytes; nothing for an unknown kind.
std::optional<PackageKind> package_kind(std::span<const std::uint8_t> package);

struct InstallerFile {
  std::filesystem::path path;
  bool msi = false;
  bool bare = false;  // written by us as one file (not extracted), so removed again on failure
};

// Creates "{product}-{version}-updater-XXXXXX" (six random characters) in `temp_root`.
std::expected<std::filesystem::path, std::string> create_update_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version);

// Puts the installer into `folder`: a bare installer as "{product}-{version}-installer.exe"
// (or ".msi"); an archive extracted whole, its installer the top-level ".exe" or ".msi" file
// first in name order. Entries that would land outside the folder refuse the whole archive.
std::expected<InstallerFile, std::string> put_installer_on_disk(
    std::span<const std::uint8_t> package, PackageKind kind, const std::filesystem::path& folder,
    std::string_view product, std::string_view version);

}  // namespace mivra::host::facilities::updater
