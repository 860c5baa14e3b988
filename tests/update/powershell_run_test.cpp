#include <gtest/gtest.h>

#include "in_place_helpers.hpp"
#include "update/powershell.hpp"

namespace mivra::update {
namespace {

using namespace in_place_test;

const std::vector<std::string> kFixedArgs = {"-NoProfile", "-WindowStyle", "Hidden", "-Command"};

// The stand-in reads the target back from the script and writes there, so a path with an
// apostrophe or a typographic quote lands at exactly the right place or not at all; the size
// judgement (strictly more than 1000 bytes) is the script's.
TEST(PowershellRun, DownloadRunsFiveArgumentsAndReturnsTheScriptsExitCode) {
  FakePowershell ps;
  TempDir dir("mivra-i9-l'atelier");
  const fs::path fixture = dir.path() / "fixture";
  ps.set_fixture(fixture);
  const std::string target = (dir.path() / "l\u2019update.exe").string();
  const std::string url = "https://h/\u2018setup\u201B'.exe";

  struct Case {
    std::size_t size;
    std::uint32_t code;
  };
  for (const Case c : {Case{1000, 1}, Case{1001, 0}, Case{0, 1}}) {
    // The target of the round before must go: in the last round nothing is copied, and the 1001
    // bytes left over would make the script exit with 0.
    fs::remove(target);
    if (c.size)
      write_file(fixture, std::string(c.size, 'x'));
    else
      fs::remove(fixture);
    auto code = download_with_powershell(url, target);
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, c.code) << c.size;
    // A file of 1000 bytes fails the size test but stays on disk, as the script judges the file
    // without deleting it.
    EXPECT_EQ(fs::exists(target), c.size > 0) << c.size;
  }
  auto runs = ps.runs("download");
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::string> expected = kFixedArgs;
  expected.push_back(download_script(url, target));
  EXPECT_EQ(runs[0], expected);
}

TEST(PowershellRun, InstallScriptIsStartedAndLeftRunning) {
  FakePowershell ps;
  const std::string installer = "/tmp/l'atelier/mivra_internal_update.exe";
  const std::string program = "/opt/l\u2019app/mivra-tracker";
  ASSERT_TRUE(launch_install_script(installer, program));
  ASSERT_TRUE(ps.wait_for_runs("install", 1));
  std::vector<std::string> expected = kFixedArgs;
  expected.push_back(install_script(installer, program));
  EXPECT_EQ(ps.runs("install").front(), expected);
}

TEST(PowershellRun, MissingPowershellAndNulAreErrorsOfTheStart) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path().string());
  auto download = download_with_powershell("https://h/x.exe", "/tmp/x.exe");
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error(), "No such file or directory (os error 2)");
  auto install = launch_install_script("/tmp/x.exe", "/opt/app");
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), "No such file or directory (os error 2)");

  FakePowershell ps;
  // The explicit length keeps the NUL, which is the twelfth character; built from the literal
  // alone, the string would end after "a".
  const std::string url("https://h/a\0b", 12);
  auto nul = download_with_powershell(url, "/tmp/x.exe");
  ASSERT_FALSE(nul);
  // The position is counted in the whole script, not in the URL, because the script is the
  // argument that cannot be passed on.
  EXPECT_EQ(nul.error(), "nul byte found in provided data at position: " +
                             std::to_string(download_script(url, "/tmp/x.exe").find('\0')));
  EXPECT_TRUE(ps.runs("download").empty());
}

}  // namespace
}  // namespace mivra::update
