/*
 * Checks saturating_round against tables that pair a double with the expected integers. The first
 * test leaves the limits to the result type, the second passes them in, and both trace the input
 * value so that a failure names its row.
 */
#include "support/saturate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace mivra::support {
namespace {

using I32 = std::numeric_limits<std::int32_t>;
using I64 = std::numeric_limits<std::int64_t>;
using U32 = std::numeric_limits<std::uint32_t>;

TEST(SaturatingRound, RoundsInsideAndHoldsAtTheEndsOfTheType) {
  struct Case {
    double value;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
  } cases[] = {
      {0.5, 1, 1, 1},
      {-0.5, -1, 0, -1},
      {2.4999, 2, 2, 2},
      {-7.5, -8, 0, -8},
      {2147483647.4, I32::max(), 2147483647u, 2147483647},
      {2147483647.5, I32::max(), 2147483648u, 2147483648},
      {-2147483648.6, I32::min(), 0, -2147483649},
      {4294967295.5, I32::max(), U32::max(), 4294967296},
      // 2^63 is the first double past the 64-bit range; the one below it still fits.
      {9223372036854775808.0, I32::max(), U32::max(), I64::max()},
      {9223372036854774784.0, I32::max(), U32::max(), 9223372036854774784},
      {-9223372036854775808.0, I32::min(), 0, I64::min()},
      {1e300, I32::max(), U32::max(), I64::max()},
      {INFINITY, I32::max(), U32::max(), I64::max()},
      {-INFINITY, I32::min(), 0, I64::min()},
      {NAN, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(saturating_round<std::int32_t>(c.value), c.i32);
    EXPECT_EQ(saturating_round<std::uint32_t>(c.value), c.u32);
    EXPECT_EQ(saturating_round<std::int64_t>(c.value), c.i64);
  }
}

// NaN turns into the value of the range that is nearest to zero: 1 for 1 to 1920, and -10 for -20
// to -10.
TEST(SaturatingRound, HoldsInsideAGivenRangeAndANaNStaysInsideItToo) {
  struct Case {
    double value;
    int lo, hi, expected;
  } cases[] = {
      {40000, -32768, 32767, 32767}, {-1e9, -32768, 32767, -32768}, {123.4, -32768, 32767, 123},
      {0, 1, 1920, 1},               {3e9, 1, 1920, 1920},          {NAN, 1, 1920, 1},
      {NAN, -20, -10, -10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(saturating_round(c.value, c.lo, c.hi), c.expected);
  }
}

}  // namespace
}  // namespace mivra::support
