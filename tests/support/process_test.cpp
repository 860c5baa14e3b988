/*
 * Runs real child processes through the support functions and checks what comes back: captured
 * streams, exit codes, error texts, or a file left by a detached child. It relies on sh, printf
 * and head being found by name.
 */
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/reaped_children.hpp"

namespace mivra::support {
namespace {

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  std::vector<std::string> args = {"-c", "printf 'a b'; printf err >&2; exit 3"};
  auto r = run_and_capture("sh", args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "a b");
  EXPECT_EQ(r->err, "err");
  // A non-zero exit code is part of a successful result; the error side is kept for runs that
  // could not be started or waited for.
  EXPECT_EQ(r->exit_code, 3);
}

TEST(Process, PassesArgumentsUnchangedWithoutAShell) {
  // A shell would expand $HOME and split at the semicolon; here both must come back as literal
  // text.
  std::vector<std::string> args = {"$HOME; echo x", "it's \"quoted\"", ""};
  auto r = run_and_capture("printf", std::vector<std::string>{"%s|%s|%s", args[0], args[1], args[2]});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "$HOME; echo x|it's \"quoted\"|");
}

TEST(Process, LargeOutputOnBothStreamsDoesNotBlock) {
  // 300000 bytes overfill a default Linux pipe of 65536. Reading one stream to its end before the
  // other would leave the child blocked on the second while the parent waits on the first.
  std::vector<std::string> args = {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"};
  auto r = run_and_capture("sh", args);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 300000u);
}

TEST(Process, ReportsAMissingProgramAndRefusesNul) {
  auto missing = run_and_capture("mivra-no-such-program", {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);

  // The explicit length keeps the NUL, at which a plain C string would end.
  std::vector<std::string> args = {std::string("a\0b", 3)};
  auto nul = run_and_wait("true", args);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "nul byte found in provided data at position: 1");
}

// The child ran and ended, but its status was never read: that must not pass for exit code 0.
TEST(Process, AFailedWaitIsAnErrorNotAnExitCode) {
  testing::ChildrenReapedElsewhere reaped;
  const std::string no_child = "No child processes (os error 10)";
  std::vector<std::string> args = {"-c", "echo out; exit 0"};
  auto waited = run_and_wait("sh", args);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), no_child);
  auto captured = run_and_capture("sh", args);
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error(), no_child);
}

TEST(Process, DetachedChildOutlivesTheCall) {
  char dir[] = "/tmp/mivra-detach-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string marker = std::string(dir) + "/done";
  // The first argument after the script becomes $0 in sh -c, so the path needs no quoting inside
  // the script.
  std::vector<std::string> args = {"-c", "sleep 0.2; touch \"$0\"", marker};
  ASSERT_TRUE(spawn_detached("sh", args));
  // Polls for up to about five seconds, 100 times 50 ms, and stops as soon as the marker exists.
  for (int i = 0; i < 100 && access(marker.c_str(), F_OK) != 0; ++i) usleep(50000);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace mivra::support
