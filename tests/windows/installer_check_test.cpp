#include "update/installer_check.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "windows_helpers.hpp"

namespace mivra::windows_test {
namespace {

// The system's trust check refuses what carries no signature, what is no program, what is not
// there, and a signed program whose bytes were changed after signing. The signed copies are
// made by the test set-up (a self-made certificate, osslsigncode), in "signed" beside the tests.
TEST(WindowsInstallerCheck, RefusesWhatIsNotSignedIntact) {
  Scratch temp;
  const fs::path text = temp.path() / "notes.exe";
  std::ofstream(text) << "not a program";
  const fs::path tampered = here() / "signed" / "tampered.exe";
  ASSERT_TRUE(fs::exists(tampered)) << "made by the Windows tests' set-up";

  for (const fs::path& file : {stand_in(), text, temp.path() / "missing.exe", tampered}) {
    auto verdict = update::verify_installer_signature(file);
    EXPECT_FALSE(verdict) << file.string();
  }
}

}  // namespace
}  // namespace mivra::windows_test
