// The real start-up, run as a whole process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The -1 lies outside the 0 to 255 that a normal exit can report, so it cannot be mistaken for
// one.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// popen hands back only standard output, so standard error goes to a file named after the mode.
// Mode and probe path enter the shell command unquoted and must not hold spaces or shell
// characters.
Outcome run_probe(const std::string& mode, const std::string& probe = MIVRA_STARTUP_PROBE) {
  std::string err_file = ::testing::TempDir() + "probe-" + mode + ".err";
  std::string cmd = probe + " " + mode + " 2>" + err_file;
  Outcome o;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) o.out.append(buf.data(), n);
  // Waits for the command to end, so the error file is complete before it is read below.
  int status = ::pclose(p);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* e = std::fopen(err_file.c_str(), "r")) {
    while ((n = std::fread(buf.data(), 1, buf.size(), e)) > 0) o.err.append(buf.data(), n);
    std::fclose(e);
  }
  return o;
}

TEST(Startup, NormalStartShowsMainHidesOverlayRunsSetupOnceAndExitsWithZero) {
  auto o = run_probe("normal");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // Comparing the whole output also proves that setup ran once: a second run would print a second
  // line.
  EXPECT_EQ(o.out, "setup main=visible overlay=hidden\n");
}

TEST(Startup, TheSessionsEndEndsTheLoopAndTheProgramWithZero) {
  for (const char* mode : {"raise-SIGTERM", "raise-SIGINT", "raise-SIGHUP"}) {
    auto o = run_probe(mode);
    EXPECT_EQ(o.exit_code, 0) << mode << ": " << o.err;
    EXPECT_EQ(o.out, "setup\n") << mode;
    EXPECT_EQ(o.err, "") << mode;
  }
}

TEST(Startup, AnExitCodeTheSystemCannotCarryEndsTheProcessAs255NeverAsASuccess) {
  // A process status keeps only the low eight bits. Passed on unchanged, 256, 512 and -256 would
  // read as 0, a false success, and 257 as 1. Codes outside 0 to 255 are therefore expected as
  // 255.
  struct Case {
    const char* code;
    int status;
  } cases[] = {{"0", 0},     {"3", 3},    {"255", 255},  {"256", 255},        {"512", 255},
               {"257", 255}, {"-1", 255}, {"-256", 255}, {"2147483647", 255}, {"-2147483648", 255}};
  for (const auto& c : cases) {
    auto o = run_probe(std::string("exit=") + c.code);
    EXPECT_EQ(o.exit_code, c.status) << "exit with " << c.code << ": " << o.err;
  }
}

TEST(Startup, ContextThreadRunsOnAnEightMebibyteStack) {
  auto o = run_probe("stack");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  unsigned long size = 0;
  ASSERT_EQ(std::sscanf(o.out.c_str(), "stack %lu", &size), 1) << o.out;
  // The size may exceed 8388608 bytes by less than 1 MiB, which leaves room for rounding.
  EXPECT_GE(size, 8ul * 1024 * 1024);
  EXPECT_LT(size, 9ul * 1024 * 1024);
}

TEST(Startup, FailuresEndWith101AndOneLineOnStandardError) {
  // Only the start is compared, because the rest may depend on the system's own error text. For
  // "setup-fail" the start includes the newline, so with the count of one newline below it fixes
  // the whole output.
  struct Case {
    const char* mode;
    const char* line_start;
  };
  const Case cases[] = {
      {"panic",
       "thread 'gen-app-context' panicked while creating the generated application context: "
       "invalid development URL: "},
      {"no-stack", "unable to create thread with 8MiB stack: "},
      {"setup-fail",
       "Failed to setup app: error encountered during setup hook: tray icon could not be "
       "created\n"},
  };
  for (const auto& c : cases) {
    auto o = run_probe(c.mode);
    EXPECT_EQ(o.exit_code, 101) << c.mode;
    EXPECT_TRUE(o.err.starts_with(c.line_start)) << c.mode << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "") << c.mode;
  }
}

TEST(Startup, UpdateLibrariesAreLoadedOnlyWhenTheFirstUpdateFunctionRuns) {
  auto o = run_probe("update-stack");
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // The libraries appear only after the status text was asked for, so a run that never updates
  // does not load them.
  EXPECT_EQ(o.out, "at start: none\n404 Not Found\nafter: libcurl libsodium libzip\n");
}

TEST(Startup, WithoutTheUpdateModuleTheProgramRunsAndUpdateWorkFailsWithTheReason) {
  // The module is looked for beside the executable, so a copy of the probe alone in its own folder
  // finds none.
  auto folder = std::filesystem::path(::testing::TempDir()) / "probe-without-update-module";
  // Clears what an interrupted run may have left; copy_file fails when its target already exists.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto probe = folder / "startup_probe";
  std::filesystem::copy_file(MIVRA_STARTUP_PROBE, probe);
  auto o = run_probe("update-stack", probe.string());
  EXPECT_EQ(o.exit_code, 0) << o.err;
  // The message must name the full path that was tried; the reason that follows it is left open.
  EXPECT_TRUE(o.out.starts_with("at start: none\nerror: the update module could not be opened: " +
                                (folder / "mivra-update-stack.so").string()))
      << o.out;
  EXPECT_TRUE(o.out.ends_with("\nafter: none\n")) << o.out;
  std::filesystem::remove_all(folder);
}

}  // namespace
