#include <gtest/gtest.h>

#include "host/facilities/updater/installer_parameters.hpp"
#include "host/facilities/updater/launcher.hpp"
#include "support/system_paths.hpp"
#include "support/system_text_windows.hpp"
#include "windows_helpers.hpp"

namespace mivra::windows_test {
namespace {

using namespace host::facilities::updater;
using support::path_text;

// The NSIS installer gets its list item by item, the program's own arguments among them
// however awkward they are.
TEST(WindowsInstallerLaunch, AnNsisInstallerReceivesItsParameterListExactly) {
  Scratch temp;
  const fs::path installer =
      temp.path() / "Mivra-Tracker-1.0.1-updater-aB3dE9" / "Mivra-Tracker-1.0.1-installer.exe";
  copy_stand_in(installer);
  // Made before the launch and kept until the record is read: it owns the folder that the record
  // is written to.
  StandInRun run;
  const auto& own = awkward_texts();
  auto launched = system_installer_launcher()->launch(
      installer, join_parameters(nsis_parameters(InstallMode::Passive, own, {})));
  ASSERT_TRUE(launched) << launched.error();
  auto record = run.record();
  ASSERT_TRUE(record);
  EXPECT_EQ(folded(record->program), folded(installer));
  std::vector<std::string> expected = {"/P", "/UPDATE", "/R", "/ARGS"};
  expected.insert(expected.end(), own.begin(), own.end());
  // The first argument is the program's own name, so the comparison starts at the second. An empty
  // text in the list must arrive as an empty argument, not vanish.
  EXPECT_EQ(std::vector(record->args.begin() + 1, record->args.end()), expected);
}

// msiexec comes from SYSTEMROOT and gets the parameter text unchanged after its own name; the
// package's path, blanks and all, is one argument.
TEST(WindowsInstallerLaunch, AnMsiPackageGoesToMsiexecWithItsPathInQuotes) {
  Scratch temp;
  const fs::path root = temp.path() / L"Windows \u00e9";
  const fs::path msiexec = root / "System32" / "msiexec.exe";
  copy_stand_in(msiexec);
  ScopedVariable system_root(L"SYSTEMROOT", root.native());
  // This stops the test before the launch if SYSTEMROOT was not followed; otherwise the system's
  // real msiexec could be started.
  ASSERT_EQ(folded(msiexec_path()), folded(msiexec));

  const fs::path package =
      temp.path() / "Mivra-Tracker-1.0.1-updater-aB3dE9" / "Mivra-Tracker-1.0.1-installer.msi";
  const std::vector<std::string> own = {"one", "two words"};
  const std::string parameters =
      join_parameters(msi_parameters(InstallMode::Passive, package, own, {}));
  StandInRun run;
  auto launched = system_installer_launcher()->launch(msiexec_path(), parameters);
  ASSERT_TRUE(launched) << launched.error();
  auto record = run.record();
  ASSERT_TRUE(record);
  EXPECT_EQ(folded(record->program), folded(msiexec));
  EXPECT_TRUE(record->command_line.ends_with(" " + parameters)) << record->command_line;
  // The end is exclusive, so this takes arguments 1 to 5. The program's own arguments come later
  // and are covered by the comparison of the raw text above.
  const std::vector<std::string> head(record->args.begin() + 1, record->args.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"/i", path_text(package), "/passive", "/promptrestart",
                                            "AUTOLAUNCHAPP=True"}));
}

// An unset variable and an empty one are separate cases with the same result, the bare name. A
// root with a lone surrogate also falls back to it, while other letters beyond ASCII are kept.
TEST(WindowsInstallerLaunch, MsiexecPathFromSystemRoot) {
  struct Case {
    std::optional<std::wstring> root;
    std::wstring expected;
  } cases[] = {
      {std::nullopt, L"msiexec.exe"},
      {L"", L"msiexec.exe"},
      {L"C:\\Windows", L"C:\\Windows\\System32\\msiexec.exe"},
      {L"D:\\Syst\u00e8me \u6f22", L"D:\\Syst\u00e8me \u6f22\\System32\\msiexec.exe"},
      {std::wstring(L"C:\\Win") + wchar_t(0xD800), L"msiexec.exe"},  // not valid text
  };
  for (const auto& c : cases) {
    // Lives for one pass only, so the former SYSTEMROOT is back before the next case begins.
    ScopedVariable root(L"SYSTEMROOT", c.root);
    EXPECT_EQ(msiexec_path().native(), c.expected) << support::narrow(c.expected);
  }
}

TEST(WindowsInstallerLaunch, AFailedStartIsTheSystemsLastError) {
  Scratch temp;
  // The folder exists and only the file is missing, which makes the error "file not found" and not
  // "path not found".
  auto launched = system_installer_launcher()->launch(temp.path() / "gone.exe", "/P /UPDATE");
  ASSERT_FALSE(launched);
  const std::string tail = " (os error " + std::to_string(ERROR_FILE_NOT_FOUND) + ")";
  // The text must be longer than the tail, so a bare " (os error 2)" without a message in front
  // fails.
  EXPECT_TRUE(launched.error().size() > tail.size() && launched.error().ends_with(tail))
      << launched.error();
}

}  // namespace
}  // namespace mivra::windows_test
