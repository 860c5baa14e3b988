#pragma once
// Where a download that a page starts is saved: the folder, a file name cleaned of whatever a
// page could use to reach past that folder, and a free name in it, taken so that no file that
// is already there is ever replaced, truncated or removed.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mivra::host {

// The user's download folder (`configured`, from the desktop's settings) when it is a folder;
// otherwise "Downloads" in the home folder when that is one; otherwise the home folder.
std::filesystem::path download_folder(const std::optional<std::filesystem::path>& configured,
                                      const std::filesystem::path& home);

// A name that a page suggested, made into one plain file name: separators and control
// characters (NUL among them) become "_", leading dots and spaces go (no "..", no hidden
// file), an empty name becomes "download", and a long one is cut at a character's edge,
// keeping its extension, so that every numbered form still fits a file name.
std::string clean_download_name(std::string_view suggested);

// The n-th name tried for a download: the name itself for 0, then "name (n).ext".
std::string numbered_name(std::string_view name, unsigned n);

// The process that made a download's own folder, as the system tells one process from every
// other across its life: the boot it ran in, its id, and the clock tick at which it started (a
// later process under the same id starts at another tick). A restart keeps all three: the
// program's image changes, the process stays.
struct DownloadOwner {
  std::string boot;
  long pid = 0;
  unsigned long long started = 0;
  bool operator==(const DownloadOwner&) const = default;
};

// This process.
DownloadOwner this_process();

// A download on its way: the engine writes it into a folder of its own, made for it inside
// the download folder, where no other file can be in its way; it reaches the download folder
// itself only when it is complete. The folder holds a mark of the process that made it, by
// which a later start of the program knows it as its own.
struct StagedDownload {
  std::filesystem::path folder;   // where it is to land
  std::filesystem::path staging;  // its own folder inside `folder`
  std::string name;               // the cleaned name, the file's name in `staging`
  std::filesystem::path file() const { return staging / name; }
};

// Makes the download's own folder (hidden, for the user alone) in `folder`, marked as made by
// `owner`. The error is the system's text.
std::expected<StagedDownload, std::string> stage_download(const std::filesystem::path& folder,
                                                          std::string_view suggested,
                                                          const DownloadOwner& owner);

// Moves the finished file into the download folder under its name, or under the first
// numbered form of it that nothing there holds; a file or link that exists, or appears
// meanwhile, is never replaced. Then removes the download's own folder. The final path, or
// the system's text (the file then stays where it was).
std::expected<std::filesystem::path, std::string> place_download(const StagedDownload& staged);

// For a download that failed or was cancelled: removes what it left in its own folder, and
// that folder. Nothing outside it is touched.
void discard_download(const StagedDownload& staged);

// Removes from `folder` the own folders of downloads that an earlier run (or image) of the
// program left when it was cut short (a restart, a kill, the session's end): those marked as
// made by a process that no longer runs, or by `self` itself (whose image at start has made
// none yet), and last changed before `started`. Only a real folder of the user's own with a
// mark of the user's own is taken; no link is followed, no folder inside one is entered, and
// a folder that holds one is left. The number removed.
std::size_t sweep_download_leftovers(const std::filesystem::path& folder, const DownloadOwner& self,
                                     std::chrono::system_clock::time_point started);

}  // namespace mivra::host
