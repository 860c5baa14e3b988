#include "update/powershell.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "support/system_paths.hpp"
#include "windows_helpers.hpp"

namespace mivra::windows_test {
namespace {

using update::download_with_powershell;
using update::launch_install_script;
using update::powershell_arguments;

// Windows PowerShell where Windows keeps it, in the system folder.
fs::path system_powershell() {
  wchar_t folder[MAX_PATH];
  // On success the count leaves out the closing NUL, so it is the exact length of the text.
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return fs::path(std::wstring(folder, n)) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

std::vector<std::string> after_program(const Record& record) {
  return {record.args.begin() + 1, record.args.end()};
}

// Every awkward text once as the URL and once inside a path, for both scripts: the five
// arguments reach PowerShell exactly, the script whole as the fifth.
TEST(WindowsPowershell, TheFiveArgumentsArriveExactly) {
  for (const auto& text : awkward_texts()) {
    const std::string url = "https://cdn.example/" + text;
    const std::string path = "C:\\Users\\" + text + "\\AppData\\Local\\Temp\\" + text;
    {
      // Each start has a block and a run of its own, so a record left by the download can't be
      // taken for one from the install.
      StandInRun run;
      auto code = download_with_powershell(url, path);
      ASSERT_TRUE(code) << code.error();
      auto record = run.record();
      ASSERT_TRUE(record);
      EXPECT_EQ(folded(record->program), folded(system_powershell()));
      // The expected list is built with the same script functions, so this checks the passing on
      // of the script and not its wording.
      EXPECT_EQ(after_program(*record), powershell_arguments(update::download_script(url, path)))
          << text;
    }
    {
      StandInRun run;
      ASSERT_TRUE(launch_install_script(path, path + "\\Mivra-Tracker.exe"));
      // The launch gives no exit code to wait for here; record() waits until the file appears.
      auto record = run.record();
      ASSERT_TRUE(record);
      EXPECT_EQ(folded(record->program), folded(system_powershell()));
      EXPECT_EQ(after_program(*record),
                powershell_arguments(update::install_script(path, path + "\\Mivra-Tracker.exe")))
          << text;
    }
  }
}

TEST(WindowsPowershell, TheDownloadAnswersTheScriptsExitCodeOrTheStartsError) {
  // A code other than 0 is still an answer, not an error. 0xC0000005 has its top bit set and must
  // come back as 3221225477, not as a negative number.
  for (std::uint32_t code : {0u, 1u, 0xC0000005u}) {
    StandInRun run(code);
    auto answer = download_with_powershell("https://cdn.example/setup.exe", "C:\\t\\x.exe");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, code);
  }
  StandInRun run;
  // The length is given because the text holds a NUL at index 21; without it the string would end
  // there, at 21 characters instead of 23.
  const std::string nul("https://cdn.example/a\0b", 23);
  auto refused = download_with_powershell(nul, "C:\\t\\x.exe");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("nul byte found in provided data at position: "))
      << refused.error();
  EXPECT_FALSE(launch_install_script(nul, "C:\\t\\x.exe"));
  // One run spans both refused calls, so this shows that neither of them started the program.
  EXPECT_FALSE(run.ran());
}

// A "powershell.exe" in the current folder (a downloads folder, say) is never the one started.
TEST(WindowsPowershell, APowershellInTheCurrentFolderIsNeverStarted) {
  Scratch folder;
  const fs::path planted = folder.path() / "powershell.exe";
  copy_stand_in(planted);
  const fs::path before = fs::current_path();
  fs::current_path(folder.path());
  // Declared after the scratch folder and so destroyed before it: the process must leave the
  // folder first, since Windows won't remove a current folder. It also runs when an assertion ends
  // the test early.
  struct Restore {
    fs::path path;
    ~Restore() { fs::current_path(path); }
  } restore{before};

  {
    // The trap is real: a bare name would start the planted copy.
    StandInRun run;
    ASSERT_TRUE(support::run_and_wait("powershell", {}));
    auto record = run.record();
    ASSERT_TRUE(record);
    ASSERT_EQ(folded(record->program), folded(planted));
  }
  {
    StandInRun run;
    ASSERT_TRUE(download_with_powershell("https://cdn.example/setup.exe", "C:\\t\\x.exe"));
    auto record = run.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(folded(record->program), folded(system_powershell()));
  }
  {
    StandInRun run;
    ASSERT_TRUE(launch_install_script("C:\\t\\x.exe", "C:\\t\\app.exe"));
    auto record = run.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(folded(record->program), folded(system_powershell()));
  }
}

}  // namespace
}  // namespace mivra::windows_test
