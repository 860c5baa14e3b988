/*
 * Recognises a package by its leading bytes, makes a fresh folder for it and puts an installer
 * there. A bare installer is written as one file, while an archive is unpacked in two passes: the
 * first checks names and picks the installer, the second writes. Files are created only where none
 * exists, so nothing is overwritten. Failures come back as text from the system or from libzip,
 * and the open archive is released on every path.
 */
#include "host/facilities/updater/package.hpp"

#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "support/os_error.hpp"

namespace mivra::host::facilities::updater {
namespace {

using support::os_error_text;

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> head) {
  // The length is tested first because the comparison reads as many bytes as the head has; a
  // shorter or empty package simply does not match.
  return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

std::string random_suffix(std::size_t length) {
  static constexpr std::string_view chars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (std::size_t i = 0; i < length; ++i)
    out += chars[randombytes_uniform(static_cast<std::uint32_t>(chars.size()))];
  return out;
}

std::expected<void, std::string> write_file(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  // The "x" makes opening fail when the file already exists, instead of truncating it.
  std::FILE* f = _wfopen(path.c_str(), L"wbx");
#else
  std::FILE* f = std::fopen(path.c_str(), "wbx");
#endif
  if (!f) return std::unexpected(os_error_text(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // errno is saved before fclose can change it.
  int err = errno;
  // Closing flushes buffered bytes, so a full disk may show up only here. An earlier write error
  // is kept, as it is the first cause.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return std::unexpected(os_error_text(err));
  return {};
}

std::expected<void, std::string> make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  // Directories that already exist are no error, so the result is judged by the error code and not
  // by the returned bool.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(os_error_text(ec.value()));
  return {};
}

// An archive entry's name as path pieces inside the folder, or nothing when the name would
// lead outside it (absolute, a drive, "..") — Windows reads both slashes as separators.
std::optional<std::vector<std::string>> safe_entry_parts(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  if (name.size() >= 2 && name[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound includes the size itself, so a name ending in a slash gets one last empty piece,
  // which is dropped. "a/./b//c.txt" gives "a", "b" and "c.txt".
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    std::string_view part =
        name.substr(start, end == std::string_view::npos ? name.npos : end - start);
    // Refused wherever it stands, so "a/../b" fails although it would stay inside the folder.
    if (part == "..") return std::nullopt;
    // On Windows a drive inside a piece would replace the folder when the path is joined.
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // May be empty, for a name such as "./". That differs from the empty optional, which refuses the
  // archive.
  return parts;
}

struct ZipCloser {
  // Discarding closes the archive without trying to write anything back.
  void operator()(zip_t* z) const { zip_discard(z); }
};

std::string take_zip_error(zip_error_t* error) {
  // The message belongs to the error object, so it is copied before the object is released.
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

std::expected<InstallerFile, std::string> extract_archive(std::span<const std::uint8_t> package,
                                                          const std::filesystem::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads from the package's memory directly, which
  // must therefore stay valid until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (!source) return std::unexpected(take_zip_error(&error));
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // An archive that opened owns its source; after a failed open the source is still ours to
    // free.
    zip_source_free(source);
    return std::unexpected(take_zip_error(&error));
  }
  zip_error_fini(&error);

  struct Entry {
    zip_uint64_t index;
    std::filesystem::path target;
    bool directory;
  };
  std::vector<Entry> entries;
  std::optional<std::string> installer;  // top-level name, first in name order
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Every name is checked before anything is written, so a bad archive leaves no files.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), 0);
    if (!raw) return std::unexpected(zip_strerror(archive.get()));
    std::string_view name(raw);
    auto parts = safe_entry_parts(name);
    if (!parts)
      return std::unexpected("the archive entry `" + std::string(name) +
                             "` would be written outside the update folder");
    if (parts->empty()) continue;
    // The split pieces no longer show a trailing slash, so a directory is recognised from the
    // original name.
    bool directory = name.back() == '/' || name.back() == '\\';
    std::filesystem::path target = folder;
    for (const auto& p : *parts) target /= p;
    // One piece means top level: "./setup.exe" qualifies and "bin/setup.exe" does not. With
    // "b.exe" and "a.msi" the latter wins. Names compare by byte value, so capitals sort before
    // small letters, and the extension must be in lower case.
    if (!directory && parts->size() == 1) {
      const std::string& file = parts->front();
      if ((file.ends_with(".exe") || file.ends_with(".msi")) && (!installer || file < *installer))
        installer = file;
    }
    entries.push_back({static_cast<zip_uint64_t>(i), std::move(target), directory});
  }

  for (const auto& entry : entries) {
    if (entry.directory) {
      if (auto r = make_dirs(entry.target); !r) return std::unexpected(r.error());
      continue;
    }
    // An archive may list a file without listing its folder, so the parent is created here as
    // well.
    if (auto r = make_dirs(entry.target.parent_path()); !r) return std::unexpected(r.error());
    // Declared after the archive, so it is closed before the archive is discarded on every return.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index(archive.get(), entry.index, 0), zip_fclose);
    if (!file) return std::unexpected(zip_strerror(archive.get()));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64 * 1024];
    while (true) {
      zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
      if (n < 0) return std::unexpected(zip_file_strerror(file.get()));
      // Zero marks the end of the entry. The entry is gathered in memory in full before its file
      // is created, so a read error leaves no partial file for it.
      if (n == 0) break;
      bytes.insert(bytes.end(), buffer, buffer + n);
    }
    // Two entries that resolve to the same path, such as "a.txt" and "./a.txt", fail here on the
    // second, because write_file does not replace files.
    if (auto r = write_file(entry.target, bytes); !r) return std::unexpected(r.error());
  }
  if (!installer) return std::unexpected("binary for the current target not found in the archive");
  return InstallerFile{folder / *installer, installer->ends_with(".msi"), false};
}

}  // namespace

// The heads tested for the three kinds begin with different bytes, so the order of the tests does
// not affect the answer. Only the head is examined: a match says nothing about whether the rest is
// intact.
std::optional<PackageKind> package_kind(std::span<const std::uint8_t> p) {
  if (starts_with(p, {0x50, 0x4B, 0x03, 0x04}) || starts_with(p, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with(p, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with(p, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
    return PackageKind::Zip;
  if (starts_with(p, {0x4D, 0x5A})) return PackageKind::Nsis;
  if (starts_with(p, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::Msi;
  return std::nullopt;
}

std::expected<std::filesystem::path, std::string> create_update_folder(
    const std::filesystem::path& temp_root, std::string_view product, std::string_view version) {
  const std::string stem = std::string(product) + "-" + std::string(version) + "-updater-";
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto folder = temp_root / (stem + random_suffix(6));
    // True means that this call made the folder, so it is not shared with another run. False
    // without an error means the name was taken, and another suffix is tried. The parent must
    // already exist, since only one level is created.
    if (std::filesystem::create_directory(folder, ec)) return folder;
    if (ec) return std::unexpected(os_error_text(ec.value()));
  }
  // Reached only when all 100 names were taken.
  return std::unexpected(os_error_text(EEXIST));
}

// The kind is taken as given and not checked against the bytes. For a bare installer the folder
// must already exist, because write_file creates no directories. Product "App" with version
// "1.2.0" gives "App-1.2.0-installer.exe".
std::expected<InstallerFile, std::string> put_installer_on_disk(
    std::span<const std::uint8_t> package, PackageKind kind, const std::filesystem::path& folder,
    std::string_view product, std::string_view version) {
  if (kind == PackageKind::Zip) return extract_archive(package, folder);
  const bool msi = kind == PackageKind::Msi;
  auto path = folder / (std::string(product) + "-" + std::string(version) + "-installer" +
                        (msi ? ".msi" : ".exe"));
  if (auto r = write_file(path, package); !r) {
    // A half-written installer must not stay behind (the full disk that stopped it, say).
    std::error_code ignored;
    // A failed removal is ignored so that the caller sees the write error, which is the real
    // cause.
    std::filesystem::remove(path, ignored);
    return std::unexpected(r.error());
  }
  return InstallerFile{path, msi, true};
}

}  // namespace mivra::host::facilities::updater
