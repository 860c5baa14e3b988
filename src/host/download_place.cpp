#include "host/download_place.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/file_descriptor.hpp"
#include "support/os_error.hpp"

namespace mivra::host {
namespace {

namespace fs = std::filesystem;

// A file name holds at most 255 bytes; a cleaned name leaves room for " (n)" with any n that
// place_download tries, and for what the engine adds to it while it writes.
constexpr std::size_t kMaxNameBytes = 240;
constexpr std::size_t kMaxExtensionBytes = 32;
constexpr unsigned kMaxNumber = 9999;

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

std::expected<StagedDownload, std::string> stage_download(const fs::path& folder,
                                                          std::string_view suggested) {
  std::string pattern = (folder / ".mivra-download-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return std::unexpected(support::os_error_text(errno));
  return StagedDownload{folder, fs::path(pattern), clean_download_name(suggested)};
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
      ::rmdir(staged.staging.c_str());
      return staged.folder / candidate;
    }
    if (errno != EEXIST) return std::unexpected(support::os_error_text(errno));
  }
  return std::unexpected("every name from \"" + staged.name + "\" to \"" +
                         numbered_name(staged.name, kMaxNumber) + "\" is taken");
}

void discard_download(const StagedDownload& staged) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(staged.staging, ec))
    if (!entry.is_directory(ec)) ::unlink(entry.path().c_str());
  ::rmdir(staged.staging.c_str());
}

}  // namespace mivra::host
