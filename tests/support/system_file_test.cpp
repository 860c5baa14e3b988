#include "support/system_file.hpp"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mivra::support {
namespace {

// A process may name itself with the characters that end the name field and part the others.
TEST(ProcessStat, FieldsAreCountedAfterANameThatLooksLikeFields) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "x) S 1 2 (y", 0, 0, 0);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(process_stat_number(child, 1), static_cast<unsigned long long>(::getpid()));
  auto started = process_stat_number(child, 19);
  EXPECT_TRUE(started.has_value());
  EXPECT_EQ(process_stat_number(child, 10000), std::nullopt);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Gone and reaped: nothing to read.
  EXPECT_EQ(process_stat_number(child, 1), std::nullopt);
  EXPECT_GE(started.value_or(0), process_stat_number(::getpid(), 19).value_or(0));
}

}  // namespace
}  // namespace mivra::support
