#include "host/download_place.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "support/file_descriptor.hpp"
#include "support/os_error.hpp"
#include "support/system_file.hpp"

namespace mivra::host {
namespace {

namespace fs = std::filesystem;

// A file name holds at most 255 bytes; a cleaned name leaves room for " (n)" with any n that
// place_download tries, and for what the engine adds to it while it writes.
constexpr std::size_t kMaxNameBytes = 240;
constexpr std::size_t kMaxExtensionBytes = 32;
constexpr unsigned kMaxNumber = 9999;

// A download's own folder: the prefix, then the six characters that mkdtemp chooses.
constexpr std::string_view kStagingPrefix = ".mivra-download-";
constexpr std::size_t kStagingNameSize = kStagingPrefix.size() + 6;
// The mark of the process that made it, inside it. A cleaned download name never starts with
// a dot, so no download takes its place.
constexpr const char* kOwnerMark = ".mivra-owner";
constexpr std::size_t kMaxMarkBytes = 256;
// Where /proc/PID/stat holds the tick at which the process started, after its name.
constexpr std::size_t kStartField = 19;

std::string owner_text(const DownloadOwner& owner) {
  return owner.boot + " " + std::to_string(owner.pid) + " " + std::to_string(owner.started) + "\n";
}

std::optional<DownloadOwner> parse_owner(const std::string& text) {
  std::istringstream in(text);
  DownloadOwner owner;
  if (!(in >> owner.boot >> owner.pid >> owner.started) || owner.pid <= 0) return std::nullopt;
  return owner;
}

bool still_runs(const DownloadOwner& owner, const DownloadOwner& self) {
  if (owner.boot != self.boot) return false;
  // This very process in an earlier image: the image that sweeps has made no download yet.
  if (owner == self) return false;
  return support::process_stat_number(owner.pid, kStartField) == owner.started;
}

// The names in an open folder, "." and ".." left out. The descriptor stays open.
std::vector<std::string> names_in(int folder) {
  std::vector<std::string> names;
  int copy = ::dup(folder);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Removes every entry of `parent`/`name` that is not a folder (a link goes, never what it
// leads to), then that folder, which stays when something is left in it.
void empty_and_remove(int parent, const std::string& name) {
  support::FileDescriptor own(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!own) return;
  for (const std::string& entry : names_in(own.get())) {
    struct stat info{};
    if (::fstatat(own.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode))
      ::unlinkat(own.get(), entry.c_str(), 0);
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

bool before(const struct timespec& time, std::chrono::system_clock::time_point limit) {
  auto at = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
  return at < limit;
}

// The owner that the mark in `parent`/`name` names, when that entry is a real folder of this
// user's, for the user alone, last changed before `started`, and its mark a file of this
// user's as well.
std::optional<DownloadOwner> marked_owner(int parent, const std::string& name,
                                          std::chrono::system_clock::time_point started) {
  struct stat info{};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0 ||
      !before(info.st_mtim, started))
    return std::nullopt;
  support::FileDescriptor own(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!own) return std::nullopt;
  support::FileDescriptor mark(
      ::openat(own.get(), kOwnerMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat mark_info{};
  if (!mark || ::fstat(mark.get(), &mark_info) != 0 || !S_ISREG(mark_info.st_mode) ||
      mark_info.st_uid != ::geteuid())
    return std::nullopt;
  char text[kMaxMarkBytes];
  ssize_t n = ::read(mark.get(), text, sizeof text);
  if (n <= 0) return std::nullopt;
  return parse_owner(std::string(text, static_cast<std::size_t>(n)));
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Where the extension starts ("notes.odt" at ".odt"), or the end when there is none. A name
// never starts with a dot once cleaned.
std::size_t extension_start(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// The longest start of `text` of at most `bytes` bytes that ends between two characters.
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

}  // namespace

fs::path download_folder(const std::optional<fs::path>& configured, const fs::path& home) {
  if (configured && is_folder(*configured)) return *configured;
  if (fs::path downloads = home / "Downloads"; is_folder(downloads)) return downloads;
  return home;
}

std::string clean_download_name(std::string_view suggested) {
  std::string name;
  for (char c : suggested) {
    auto byte = static_cast<unsigned char>(c);
    name += c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F ? '_' : c;
  }
  auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  name.erase(name.find_last_not_of(' ') + 1);
  if (name.empty()) return "download";
  if (name.size() <= kMaxNameBytes) return name;
  std::string_view whole = name;
  std::string_view extension = whole.substr(extension_start(whole));
  if (extension.size() > kMaxExtensionBytes) extension = {};
  std::string_view stem = whole.substr(0, whole.size() - extension.size());
  std::string cut(cut_at_character(stem, kMaxNameBytes - extension.size()));
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut + std::string(extension);
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  std::size_t dot = extension_start(name);
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(dot));
}

DownloadOwner this_process() {
  DownloadOwner self;
  std::string boot = support::read_system_file("/proc/sys/kernel/random/boot_id");
  self.boot = boot.substr(0, boot.find_first_of(" \n"));
  self.pid = ::getpid();
  self.started = support::process_stat_number(self.pid, kStartField).value_or(0);
  return self;
}

std::expected<StagedDownload, std::string> stage_download(const fs::path& folder,
                                                          std::string_view suggested,
                                                          const DownloadOwner& owner) {
  std::string pattern = (folder / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(support::os_error_text(errno));
  StagedDownload staged{folder, fs::path(pattern), clean_download_name(suggested)};
  support::FileDescriptor own(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  support::FileDescriptor mark(own ? ::openat(own.get(), kOwnerMark,
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                              0600)
                                   : -1);
  const std::string text = owner_text(owner);
  if (!mark || ::write(mark.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    const int error = errno;
    discard_download(staged);
    return std::unexpected(support::os_error_text(error));
  }
  return staged;
}

std::expected<fs::path, std::string> place_download(const StagedDownload& staged) {
  support::FileDescriptor from(::open(staged.staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from) return std::unexpected(support::os_error_text(errno));
  support::FileDescriptor to(::open(staged.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!to) return std::unexpected(support::os_error_text(errno));
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = numbered_name(staged.name, n);
    // The name is taken only when nothing, not even a dangling link, holds it, and in one step.
    int done =
        ::renameat2(from.get(), staged.name.c_str(), to.get(), candidate.c_str(), RENAME_NOREPLACE);
    if (done != 0 && errno == EINVAL) {
      // A file system without that kind of rename: a new link fails as well on any name that
      // something holds.
      done = ::linkat(from.get(), staged.name.c_str(), to.get(), candidate.c_str(), 0);
      if (done == 0) ::unlinkat(from.get(), staged.name.c_str(), 0);
    }
    if (done == 0) {
      ::unlinkat(from.get(), kOwnerMark, 0);
      ::rmdir(staged.staging.c_str());
      return staged.folder / candidate;
    }
    if (errno != EEXIST) return std::unexpected(support::os_error_text(errno));
  }
  return std::unexpected("every name from \"" + staged.name + "\" to \"" +
                         numbered_name(staged.name, kMaxNumber) + "\" is taken");
}

void discard_download(const StagedDownload& staged) {
  support::FileDescriptor folder(
      ::open(staged.staging.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) empty_and_remove(folder.get(), staged.staging.filename().string());
}

std::size_t sweep_download_leftovers(const fs::path& folder, const DownloadOwner& self,
                                     std::chrono::system_clock::time_point started) {
  support::FileDescriptor at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) return 0;
  std::size_t removed = 0;
  for (const std::string& name : names_in(at.get())) {
    if (!name.starts_with(kStagingPrefix) || name.size() != kStagingNameSize) continue;
    auto owner = marked_owner(at.get(), name, started);
    if (!owner || still_runs(*owner, self)) continue;
    empty_and_remove(at.get(), name);
    struct stat gone{};
    if (::fstatat(at.get(), name.c_str(), &gone, AT_SYMLINK_NOFOLLOW) != 0) ++removed;
  }
  return removed;
}

}  // namespace mivra::host
