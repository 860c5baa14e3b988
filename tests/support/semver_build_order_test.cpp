/*
 * Holds the order of versions in which build metadata breaks the ties left by precedence, by
 * comparing neighbours in one ascending list.
 */
#include <gtest/gtest.h>

#include "support/semver.hpp"

namespace mivra::support {
namespace {

// Numeric build parts rank by value and before words: 5, then 10, then build. At equal value the
// spelling with a leading zero comes later, so +5 precedes +05.
TEST(SemVerOrder, PrecedenceThenBuildMetadata) {
  // Each version ranks strictly below the next one.
  const char* ascending[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.0+5",          "1.0.0+05",     "1.0.0+10",
      "1.0.0+10.a",  "1.0.0+build",   "1.0.0+build.5",    "1.0.1-beta.1", "1.0.1",
      "1.1.0",       "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parse_semver(ascending[i]);
    auto b = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_TRUE(a->precedence_then_build(*b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(b->precedence_then_build(*a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // The list has no equal neighbours, so a result of zero needs its own check.
  auto same = parse_semver("1.0.0+build.5");
  EXPECT_TRUE(same->precedence_then_build(*parse_semver("1.0.0+build.5")) == 0);
}

}  // namespace
}  // namespace mivra::support
