/*
 * Runs the page commands that open links, report the version and look for a running game, mostly
 * through the dispatcher on a headless application. The link tests check two things together: the
 * reply to the page and the list of addresses the backend recorded as opened, so a refusal has to
 * show in both. The process tests start a real shell script. The fixture puts its own directory
 * first on PATH, install() writes a `tasklist` there, and the command under test finds that one
 * before any other. PATH belongs to the whole process, so it is saved in SetUp and put back in
 * TearDown.
 */
#include "commands/link_version_game.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/headless_app.hpp"

namespace mivra::commands {
namespace {

using nlohmann::json;
using testing::err;
using testing::HeadlessApp;
using testing::ok;

TEST(OpenBrowser, WebMailAndPhoneLinksReachTheOpenerUnchanged) {
  HeadlessApp app;
  const std::vector<std::string> links = {
      "https://tracker.mivra.example/match?id=42&tab=stats&q=a%20b%26c#round-3",
      "http://localhost:3000/",
      "HTTPS://Tracker.Mivra.Example/",
      "mailto:support@mivra.example?subject=Bug%20report&body=x",
      "tel:+33123456789",
  };
  for (const auto& url : links)
    EXPECT_EQ(app.dispatch("open_browser", json{{"url", url}}).replies, std::vector{ok("null")});
  // The list keeps call order, so one comparison shows that no link was dropped, repeated or
  // rewritten: the upper-case scheme and host, the %20 and the fragment must survive as written.
  EXPECT_EQ(app.backend().opened_urls(), links);
}

TEST(OpenBrowser, AddressesThatCouldStartProgramsAreRefused) {
  HeadlessApp app;
  // Several entries are near misses. A bare prefix test for "http" would let httpx through,
  // trimming would let the address with a leading space through, and "https" alone has no colon to
  // end a scheme.
  for (const char* url :
       {"file:///usr/bin/xterm", "FILE:///C:/Windows/System32/calc.exe", "calc.exe",
        "C:\\Windows\\System32\\calc.exe", "/usr/bin/xterm", "ms-settings:", "steam://run/1",
        "javascript:alert(1)", "smb://host/share", "httpx://a.example", " https://a.example",
        "https", "", "//a.example/path", "search-ms:query=x"}) {
    EXPECT_EQ(app.dispatch("open_browser", json{{"url", url}}).replies,
              std::vector{err(kRefusedLink)})
        << url;
  }
  EXPECT_TRUE(app.backend().opened_urls().empty());
}

TEST(OpenBrowser, AnAddressWithANulIsRefusedAndNothingOpens) {
  using namespace std::string_literals;
  HeadlessApp app;
  // The system's opener would stop at the NUL and open another address than the page's.
  for (const std::string& url :
       {"https://tracker.mivra.example/\0.evil.example/"s, "mailto:a@mivra.example\0"s}) {
    // The `s` suffix keeps the bytes from the NUL on. Built from a plain char pointer, the first
    // address would end at `.example/` and be an ordinary link.
    EXPECT_EQ(app.dispatch("open_browser", json{{"url", url}}).replies,
              std::vector{err("the address contains a NUL character and was not opened")});
  }
  EXPECT_TRUE(app.backend().opened_urls().empty());
}

TEST(OpenBrowser, ARefusalOfTheSystemIsAnsweredWithItsText) {
  HeadlessApp app;
  app.backend().fail_open_url("Failed to open URI “https://a.example/”: no handler");
  EXPECT_EQ(app.dispatch("open_browser", json{{"url", "https://a.example/"}}).replies,
            std::vector{err("Failed to open URI “https://a.example/”: no handler")});
}

TEST(AppVersion, IsThePackageVersionText) {
  HeadlessApp app;
  // A successful reply holds JSON text, so the version comes with its quotes.
  EXPECT_EQ(app.dispatch("get_app_version").replies, std::vector{ok("\"1.0.0\"")});
}

// A directory put first on PATH for the test, holding a stand-in `tasklist`.
class StandInTasklist : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("mivra-tasklist-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a directory left by a killed run could otherwise bring in an old
    // script.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const char* path = std::getenv("PATH");
    // Copied before setenv runs, as changing the environment may invalidate the pointer getenv
    // gave.
    old_path_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // A stand-in that records its arguments, one a line, and prints these bytes.
  void install(const std::string& out, const std::string& extra = "", mode_t mode = 0755) {
    // The bytes go through a file that the script prints with cat, so quotes, percent signs and
    // invalid UTF-8 need no shell escaping.
    std::ofstream(dir_ / "out", std::ios::binary) << out;
    // `extra` runs after the output is printed, so an `exit 1` there sets the status without
    // cutting the text short. The temporary stream closes at the end of this statement; a script
    // still open for writing could not be started.
    std::ofstream(dir_ / "tasklist")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir_ / "args").string() << "'\ncat '"
        << (dir_ / "out").string() << "'\n"
        << extra;
    ::chmod((dir_ / "tasklist").c_str(), mode);
  }
  std::string args() {
    std::ifstream in(dir_ / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // With PATH holding nothing but the empty test directory.
  void only_test_directory_on_path() { ::setenv("PATH", dir_.c_str(), 1); }

  std::filesystem::path dir_;
  std::string old_path_;
};

TEST_F(StandInTasklist, GetsExactlyItsThreeArguments) {
  install("VALORANT.exe                 12345 Console                    1  1 234 567 K\r\n");
  HeadlessApp app;
  EXPECT_EQ(app.dispatch("is_valorant_running").replies, std::vector{ok("true")});
  // The filter contains spaces and still fills one line, which shows that it arrives as a single
  // argument.
  EXPECT_EQ(args(), "/FI\nIMAGENAME eq VALORANT.exe\n/NH\n");
}

TEST_F(StandInTasklist, SearchesTheLowerCasedOutputInAnyLanguageOrEncoding) {
  // The literal with \xff is split in two because a hex escape takes every hex digit after it, and
  // the A of ANT is one.
  struct Case {
    std::string out;
    bool running;
  } cases[] = {
      {"valorant.exe 1 Console 1 10 K\n", true},
      {"\r\nVaLoRaNt.ExE  4711 Console  1  2 048 K\r\n", true},
      {"INFO: No tasks are running which match the specified criteria.\r\n", false},
      {"INFO : Aucune tâche en service ne correspond aux critères spécifiés.\r\n", false},
      {"INFORMATION: Es werden keine Tasks mit den angegebenen Kriterien ausgeführt.\r\n", false},
      // A console code page, not UTF-8: still searched.
      {"Informaci\xa2n: VALORANT.exe \x82\x85\xff 1234\r\n", true},
      {"Informaci\xa2n: ning\xa3n proceso\r\n", false},
      // A replaced byte inside the name breaks it.
      {"VALOR\xff"
       "ANT.exe\r\n",
       false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    install(c.out);
    EXPECT_EQ(is_valorant_running(), c.running);
  }
}

TEST_F(StandInTasklist, ExitCodeAndStandardErrorAreNotLookedAt) {
  install("VALORANT.exe 1 Console 1 10 K\n", "exit 1\n");
  EXPECT_TRUE(is_valorant_running());
  // Here the name appears on standard error alone and the status is 0, the reverse of the case
  // above.
  install("", "echo VALORANT.exe >&2\nexit 0\n");
  EXPECT_FALSE(is_valorant_running());
}

TEST_F(StandInTasklist, NoTasklistToStartMeansNotRunning) {
  // Cutting PATH down keeps a real `tasklist` out. Nothing is installed yet, so the first check
  // meets an empty directory.
  only_test_directory_on_path();
  EXPECT_FALSE(is_valorant_running());
  install("VALORANT.exe\n", "", 0644);  // there, but not executable
  EXPECT_FALSE(is_valorant_running());
  HeadlessApp app;
  // A program that cannot be started is answered as a successful false, not as an error.
  EXPECT_EQ(app.dispatch("is_valorant_running").replies, std::vector{ok("false")});
}

}  // namespace
}  // namespace mivra::commands
