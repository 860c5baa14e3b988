#include "host/download_place.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_files.hpp"
#include "support/utf8.hpp"

namespace mivra::host {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(DownloadPlace, SuggestedNamesStayOneFileNameInTheFolder) {
  using namespace std::string_literals;
  struct Case {
    std::string suggested;
    std::string cleaned;
  };
  const Case cases[] = {
      {"notes.odt", "notes.odt"},
      {"Résumé 2024.pdf", "Résumé 2024.pdf"},
      {"../../.bashrc", "_.._.bashrc"},
      {"dir/sub/name.txt", "dir_sub_name.txt"},
      {"..\\..\\win.ini", "_.._win.ini"},
      {"/etc/passwd", "_etc_passwd"},
      {"notes.odt\0.sh"s, "notes.odt_.sh"},
      {"line\nbreak\t\x7f.txt", "line_break__.txt"},
      // Nothing hidden: a download never becomes a dot-file among the user's settings.
      {".profile", "profile"},
      {" . .hidden ", "hidden"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"   ", "download"},
      {"\0"s, "_"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clean_download_name(c.suggested), c.cleaned) << "suggested: " << c.suggested;
}

TEST(DownloadPlace, LongNamesAreCutAtACharacterAndKeepTheirExtension) {
  struct Case {
    std::string why;
    std::string suggested;
    std::string cleaned;
  };
  std::string e_acute = "\u00e9";  // two bytes
  std::string many_e;
  for (int i = 0; i < 150; ++i) many_e += e_acute;
  std::string cut_e;
  for (int i = 0; i < 117; ++i) cut_e += e_acute;
  const Case cases[] = {
      {"extension kept", std::string(300, 'a') + ".odt", std::string(236, 'a') + ".odt"},
      {"cut between characters", "x" + many_e + ".txt", "x" + cut_e + ".txt"},
      {"an extension too long to be one", "a." + std::string(300, 'b'),
       "a." + std::string(238, 'b')},
      {"just fits", std::string(240, 'c'), std::string(240, 'c')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string cleaned = clean_download_name(c.suggested);
    EXPECT_EQ(cleaned, c.cleaned);
    EXPECT_TRUE(support::is_valid_utf8(cleaned));
    // Every numbered form fits a file name, and the name with what the engine adds to it
    // while it writes.
    EXPECT_LE(numbered_name(cleaned, 9999).size(), 255u);
    EXPECT_LE(cleaned.size() + std::string(".wkdownload").size(), 255u);
  }
}

TEST(DownloadPlace, NumberedNamesGoBeforeTheExtension) {
  EXPECT_EQ(numbered_name("notes.odt", 0), "notes.odt");
  EXPECT_EQ(numbered_name("notes.odt", 1), "notes (1).odt");
  EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_name("README", 12), "README (12)");
}

TEST(DownloadPlace, TheFolderIsTheUsersDownloadFolderThenDownloadsThenHome) {
  struct Case {
    std::string why;
    bool configured_set, configured_exists, downloads_exists;
    std::string expected;  // "configured", "Downloads" or "home"
  };
  const Case cases[] = {
      {"configured and there", true, true, true, "configured"},
      {"configured but missing", true, false, true, "Downloads"},
      {"configured, missing, no Downloads", true, false, false, "home"},
      {"not configured", false, false, true, "Downloads"},
      {"nothing", false, false, false, "home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir home("mivra-download-home");
    fs::path configured = home.path() / "Téléchargements";
    if (c.configured_exists) fs::create_directory(configured);
    if (c.downloads_exists) fs::create_directory(home.path() / "Downloads");
    fs::path expected = c.expected == "configured"  ? configured
                        : c.expected == "Downloads" ? home.path() / "Downloads"
                                                    : home.path();
    EXPECT_EQ(
        download_folder(c.configured_set ? std::optional(configured) : std::nullopt, home.path()),
        expected);
  }
  // A file where the folder should be is no folder.
  TempDir home("mivra-download-home");
  write_file(home.path() / "Downloads", "not a folder");
  EXPECT_EQ(download_folder(home.path() / "Downloads", home.path()), home.path());
}

// Puts a finished download named `name` into a folder that already holds `existing`.
struct Placement {
  std::string why;
  std::vector<std::string> existing;  // files; "link:" a dangling link, "dir:" a folder
  std::string placed;
};

TEST(DownloadPlace, AFinishedDownloadTakesTheFirstFreeNameAndReplacesNothing) {
  const Placement cases[] = {
      {"a free name", {}, "notes.odt"},
      {"the name is taken", {"notes.odt"}, "notes (1).odt"},
      {"taken by a file, a dangling link and a folder",
       {"notes.odt", "link:notes (1).odt", "dir:notes (2).odt"},
       "notes (3).odt"},
      {"a gap is used", {"notes.odt", "notes (2).odt"}, "notes (1).odt"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir folder("mivra-download");
    for (const std::string& entry : c.existing) {
      if (entry.starts_with("link:"))
        fs::create_symlink(folder.path() / "nowhere", folder.path() / entry.substr(5));
      else if (entry.starts_with("dir:"))
        fs::create_directory(folder.path() / entry.substr(4));
      else
        write_file(folder.path() / entry, "precious " + entry);
    }
    auto staged = stage_download(folder.path(), "notes.odt", this_process());
    ASSERT_TRUE(staged) << staged.error();
    EXPECT_EQ(staged->staging.parent_path(), folder.path());
    write_file(staged->file(), "downloaded");

    auto placed = place_download(*staged);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, folder.path() / c.placed);
    EXPECT_EQ(read_file(*placed), "downloaded");
    EXPECT_FALSE(fs::exists(staged->staging));
    for (const std::string& entry : c.existing) {
      if (entry.starts_with("link:"))
        EXPECT_TRUE(fs::is_symlink(folder.path() / entry.substr(5)));
      else if (entry.starts_with("dir:"))
        EXPECT_TRUE(fs::is_directory(folder.path() / entry.substr(4)));
      else
        EXPECT_EQ(read_file(folder.path() / entry), "precious " + entry);
    }
    // The dangling link still leads nowhere: nothing was written through it.
    EXPECT_FALSE(fs::exists(folder.path() / "nowhere"));
  }
}

TEST(DownloadPlace, AFailedDownloadRemovesOnlyWhatItWrote) {
  TempDir folder("mivra-download");
  write_file(folder.path() / "notes.odt", "precious");
  auto staged = stage_download(folder.path(), "notes.odt", this_process());
  ASSERT_TRUE(staged) << staged.error();
  write_file(staged->file(), "part");
  write_file(staged->file().string() + ".wkdownload", "part");
  discard_download(*staged);
  EXPECT_FALSE(fs::exists(staged->staging));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{folder.path() / "notes.odt"});
  EXPECT_EQ(read_file(folder.path() / "notes.odt"), "precious");
}

TEST(DownloadPlace, NoFolderNoDownload) {
  TempDir home("mivra-download-home");
  auto staged = stage_download(home.path() / "missing", "notes.odt", this_process());
  ASSERT_FALSE(staged);
  EXPECT_NE(staged.error().find("No such file or directory"), std::string::npos) << staged.error();
}

// What the folder holds, by name.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// A process that has ended and been reaped: its id names no process any more (until the
// system gives it out again, which a test run never waits for).
DownloadOwner ended_process() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  DownloadOwner owner = this_process();
  owner.pid = child;
  ::waitpid(child, nullptr, 0);
  return owner;
}

TEST(DownloadPlace, EachDownloadFolderIsMarkedWithItsProcess) {
  TempDir folder("mivra-download");
  const DownloadOwner self = this_process();
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_FALSE(self.boot.empty());
  EXPECT_GT(self.started, 0u);
  auto staged = stage_download(folder.path(), "notes.odt", self);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged->staging.filename().string().rfind(".mivra-download-", 0), 0u);
  EXPECT_EQ(fs::status(staged->staging).permissions(), fs::perms::owner_all);
  // The mark goes with a placed download: nothing of its folder stays.
  write_file(staged->file(), "downloaded");
  ASSERT_TRUE(place_download(*staged));
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"notes.odt"});
}

TEST(DownloadPlace, ASweepRemovesOnlyTheProgramsOwnLeftFolders) {
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
  const DownloadOwner self = this_process();
  struct Case {
    std::string why;
    DownloadOwner owner;  // who made it
    bool removed;
  };
  DownloadOwner other_boot = self;
  other_boot.boot = "another-boot";
  // An id that a later process took (the test's parent): it started at another tick.
  DownloadOwner reused = self;
  reused.pid = ::getppid();
  reused.started = 1;
  const Case cases[] = {
      {"made by a process that ended", ended_process(), true},
      {"made in an earlier boot", other_boot, true},
      {"made by an earlier image of this process", self, true},
      {"its id now names another process", reused, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir folder("mivra-download");
    auto staged = stage_download(folder.path(), "big.iso", c.owner);
    ASSERT_TRUE(staged) << staged.error();
    write_file(staged->file(), "part");
    write_file(staged->file().string() + ".wkdownload", "part");
    EXPECT_EQ(sweep_download_leftovers(folder.path(), self, later), c.removed ? 1u : 0u);
    EXPECT_EQ(fs::exists(staged->staging), !c.removed);
  }
}

TEST(DownloadPlace, ASweepLeavesWhatIsNotProvablyALeftOverOfOurs) {
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
  const auto earlier = std::chrono::system_clock::now() - std::chrono::hours(1);
  const DownloadOwner self = this_process();
  TempDir folder("mivra-download");
  TempDir elsewhere("mivra-download-elsewhere");
  write_file(elsewhere.path() / "precious", "precious");

  // A running copy of the program (the test's parent stands in for it) is downloading.
  DownloadOwner running = self;
  running.pid = ::getppid();
  running.started = 0;
  {
    std::string stat = read_file("/proc/" + std::to_string(::getppid()) + "/stat");
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 0; i < 19; ++i) rest >> field;
    rest >> running.started;
  }
  auto under_way = stage_download(folder.path(), "a.iso", running);
  ASSERT_TRUE(under_way);
  write_file(under_way->file(), "part");

  // Named as ours, but without a mark; with a mark that is no file; with a garbled mark.
  fs::create_directory(folder.path() / ".mivra-download-nomark");
  fs::permissions(folder.path() / ".mivra-download-nomark", fs::perms::owner_all);
  fs::create_directory(folder.path() / ".mivra-download-dirmrk");
  fs::permissions(folder.path() / ".mivra-download-dirmrk", fs::perms::owner_all);
  fs::create_directory(folder.path() / ".mivra-download-dirmrk" / ".mivra-owner");
  fs::create_directory(folder.path() / ".mivra-download-garble");
  fs::permissions(folder.path() / ".mivra-download-garble", fs::perms::owner_all);
  write_file(folder.path() / ".mivra-download-garble" / ".mivra-owner", "garbled");
  // A link named as ours, to a folder elsewhere that holds a valid mark of a dead process.
  DownloadOwner dead = ended_process();
  auto bait = stage_download(elsewhere.path(), "bait", dead);
  ASSERT_TRUE(bait);
  write_file(bait->file(), "kept");
  fs::create_directory_symlink(bait->staging, folder.path() / ".mivra-download-linked");
  // A mark that is a link to a mark elsewhere.
  fs::create_directory(folder.path() / ".mivra-download-lnkmrk");
  fs::permissions(folder.path() / ".mivra-download-lnkmrk", fs::perms::owner_all);
  fs::create_symlink(bait->staging / ".mivra-owner",
                     folder.path() / ".mivra-download-lnkmrk" / ".mivra-owner");
  // A folder that others may write in; a dead one with a folder inside; a name of another form.
  auto open = stage_download(folder.path(), "open", dead);
  ASSERT_TRUE(open);
  fs::permissions(open->staging, fs::perms::all);
  auto nested = stage_download(folder.path(), "nested", dead);
  ASSERT_TRUE(nested);
  fs::create_directory(nested->staging / "inner");
  write_file(nested->staging / "inner" / "kept", "kept");
  fs::create_directory(folder.path() / ".mivra-download-longer-name");
  write_file(folder.path() / ".mivra-download-longer-name" / ".mivra-owner",
             dead.boot + " " + std::to_string(dead.pid) + " " + std::to_string(dead.started));
  // A dead one that changed after the start: not left over from before it.
  auto recent = stage_download(folder.path(), "recent", dead);
  ASSERT_TRUE(recent);
  const auto before = names_in(folder.path());

  EXPECT_EQ(sweep_download_leftovers(folder.path(), self, earlier), 0u);
  EXPECT_EQ(names_in(folder.path()), before);
  EXPECT_EQ(read_file(bait->file()), "kept");
  EXPECT_EQ(read_file(under_way->file()), "part");
  EXPECT_EQ(read_file(nested->staging / "inner" / "kept"), "kept");
  EXPECT_EQ(read_file(elsewhere.path() / "precious"), "precious");

  // From a later start, the dead ones go; the nested one loses its files, not its folder.
  EXPECT_EQ(sweep_download_leftovers(folder.path(), self, later), 1u);
  EXPECT_FALSE(fs::exists(recent->staging));
  EXPECT_TRUE(fs::exists(nested->staging / "inner" / "kept"));
  EXPECT_TRUE(fs::exists(open->staging));
  EXPECT_TRUE(fs::exists(under_way->file()));
  EXPECT_TRUE(fs::exists(bait->file()));
  EXPECT_TRUE(fs::is_symlink(folder.path() / ".mivra-download-linked"));
  fs::permissions(open->staging, fs::perms::owner_all);
}

}  // namespace
}  // namespace mivra::host
