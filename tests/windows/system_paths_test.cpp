#include "support/system_paths.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"
#include "windows_helpers.hpp"

namespace mivra::windows_test {
namespace {

using support::path_text;

// The folder comes from TMP as the system reads it; a lone surrogate, which has no text form,
// becomes U+FFFD in the path's text.
TEST(WindowsSystemPaths, TheTemporaryFolderIsReadWhole) {
  struct Case {
    std::wstring tmp;
    std::string text;
  } cases[] = {
      {L"C:\\Temp", "C:\\Temp\\"},
      {L"C:\\Users\\l'atelier\\Temp dossier \u00e9t\u00e9 \u6f22\\",
       "C:\\Users\\l'atelier\\Temp dossier \u00e9t\u00e9 \u6f22\\"},
      {L"C:\\Temp \U0001F600\\", "C:\\Temp \U0001F600\\"},
      {std::wstring(L"C:\\t") + wchar_t(0xD800) + L"x\\", "C:\\t\uFFFDx\\"},
  };
  for (const auto& c : cases) {
    ScopedVariable tmp(L"TMP", c.tmp);
    auto folder = support::temp_folder();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->native(), c.tmp.ends_with(L"\\") ? c.tmp : c.tmp + L"\\");
    EXPECT_EQ(path_text(*folder), c.text);
  }
}

// A copy of the stand-in in a folder with blanks and letters beyond ASCII reports its own path.
TEST(WindowsSystemPaths, TheProgramPathIsReadWhole) {
  Scratch temp;
  const fs::path copy =
      temp.path() / L"Programme d'essai \u00e9 \u6f22 \U0001F600" / L"Mivra Tracker.exe";
  copy_stand_in(copy);
  StandInRun run;
  ASSERT_TRUE(support::run_and_wait(path_text(copy), {}));
  auto record = run.record();
  ASSERT_TRUE(record);
  EXPECT_EQ(folded(record->program), folded(copy));
  EXPECT_EQ(record->args.at(0), path_text(copy));
}

}  // namespace
}  // namespace mivra::windows_test
