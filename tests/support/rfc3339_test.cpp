/*
 * Checks that a date-time with an offset is parsed and written in the display form, and that
 * incomplete, out-of-range or loosely written input is refused.
 */
#include "support/rfc3339.hpp"

#include <gtest/gtest.h>

namespace mivra::support {
namespace {

TEST(Rfc3339, DisplayFormInTheGivenOffset) {
  // The hour loses its leading zero, and the fraction loses trailing zeros but keeps one digit:
  // .250 becomes .25 and none becomes .0. A tenth fraction digit is cut off, not rounded.
  struct Case {
    std::string input, shown;
  } cases[] = {
      {"2025-03-04T05:06:07Z", "2025-03-04 5:06:07.0 +00:00:00"},
      {"2025-11-20T18:30:00.250+01:00", "2025-11-20 18:30:00.25 +01:00:00"},
      {"2025-01-02T03:04:05.123456789-05:30", "2025-01-02 3:04:05.123456789 -05:30:00"},
      {"0099-12-31t23:59:59.000000001z", "0099-12-31 23:59:59.000000001 +00:00:00"},
      {"2024-02-29T00:00:00-00:00", "2024-02-29 0:00:00.0 +00:00:00"},
      {"2025-06-01T12:00:00.1234567891+14:00", "2025-06-01 12:00:00.123456789 +14:00:00"},
  };
  for (const auto& c : cases) {
    auto r = parse_rfc3339(c.input);
    ASSERT_TRUE(r) << c.input << ": " << r.error();
    EXPECT_EQ(format_offset_date_time(*r), c.shown);
  }
}

TEST(Rfc3339, RefusesWhatIsNotADateTimeWithOffset) {
  // The refused 29 February is in 2025, no leap year; the same day in 2024 is accepted above.
  for (const char* bad :
       {"", "2025-03-04", "2025-03-04T05:06:07", "2025-03-04 05:06:07Z", "2025-13-01T00:00:00Z",
        "2025-02-29T00:00:00Z", "2025-01-01T24:00:00Z", "2025-01-01T00:60:00Z",
        "2025-01-01T00:00:60Z", "2025-01-01T00:00:00.Z", "2025-01-01T00:00:00+0100",
        "2025-01-01T00:00:00Z ", "25-01-01T00:00:00Z", "2025-1-01T00:00:00Z"})
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
}

}  // namespace
}  // namespace mivra::support
