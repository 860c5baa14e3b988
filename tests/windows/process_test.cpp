#include "support/process.hpp"

#include <gtest/gtest.h>

#include "support/process_windows.hpp"
#include "support/system_paths.hpp"
#include "support/system_text_windows.hpp"
#include "windows_helpers.hpp"

namespace mivra::windows_test {
namespace {

using support::path_text;

void expect_system_error(const std::string& text, DWORD code) {
  const std::string tail = " (os error " + std::to_string(code) + ")";
  EXPECT_TRUE(text.size() > tail.size() && text.ends_with(tail)) << text;
}

// Every exit code comes back whole, as the 32 bits that the process ended with, and the
// arguments arrive as they were given, by Windows' own reading of the command line.
TEST(WindowsProcess, ArgumentsArriveExactlyAndTheExitCodeComesBack) {
  for (std::uint32_t code : {0u, 1u, 0xC0000005u}) {
    StandInRun run(code);
    auto waited = support::run_and_wait(path_text(stand_in()), awkward_texts());
    ASSERT_TRUE(waited) << waited.error();
    EXPECT_EQ(static_cast<std::uint32_t>(*waited), code);
    auto record = run.record();
    ASSERT_TRUE(record);
    EXPECT_EQ(std::vector(record->args.begin() + 1, record->args.end()), awkward_texts());
  }
}

TEST(WindowsProcess, CapturesBothStreamsAndTheExitCode) {
  StandInRun run(3);
  const std::vector<std::string> args = {"one", "t w o"};
  auto captured = support::run_and_capture(path_text(stand_in()), args);
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(captured->out, "one\nt w o\n");
  EXPECT_EQ(captured->err, "stand-in");
  EXPECT_EQ(captured->exit_code, 3);
}

TEST(WindowsProcess, AFailedStartIsTheSystemsError) {
  StandInRun run;
  auto missing = support::run_and_wait(path_text(here() / "no such program.exe"), {});
  ASSERT_FALSE(missing);
  expect_system_error(missing.error(), ERROR_FILE_NOT_FOUND);

  const std::vector<std::string> nul = {std::string("a\0b", 3)};
  auto refused = support::run_and_wait(path_text(stand_in()), nul);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "nul byte found in provided data at position: 1");
  EXPECT_FALSE(run.ran());
}

// A handle that may not be waited on, or whose exit code may not be read, fails the wait with
// the system's error: nothing reads as an exit code that was never read.
TEST(WindowsProcess, AFailedWaitOrExitCodeReadIsTheSystemsError) {
  StandInRun run(7);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::wstring line = L"\"" + stand_in().native() + L"\"";
  ASSERT_TRUE(CreateProcessW(stand_in().c_str(), line.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child));
  struct Case {
    DWORD access;
    bool succeeds;
  } cases[] = {
      {PROCESS_QUERY_LIMITED_INFORMATION, false},  // may read the code, may not wait
      {SYNCHRONIZE, false},                        // may wait, may not read the code
      {SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, true},
  };
  for (const auto& c : cases) {
    HANDLE limited = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), child.hProcess, GetCurrentProcess(), &limited,
                                c.access, FALSE, 0));
    auto code = support::wait_for_exit(limited);
    CloseHandle(limited);
    ASSERT_EQ(code.has_value(), c.succeeds) << c.access;
    if (c.succeeds)
      EXPECT_EQ(*code, 7u);
    else
      expect_system_error(code.error(), ERROR_ACCESS_DENIED);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

}  // namespace
}  // namespace mivra::windows_test
