#pragma once
// RFC 3339 date-times with their offset, as update manifests carry them.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace mivra::support {

struct OffsetDateTime {
  int year = 0;
  unsigned month = 1, day = 1;
  unsigned hour = 0, minute = 0, second = 0;
  std::uint32_t nanosecond = 0;
  int offset_seconds = 0;  // east of UTC
  bool operator==(const OffsetDateTime&) const = default;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; the error says which piece is wrong.
std::expected<OffsetDateTime, std::string> parse_rfc3339(std::string_view text);

// The display form, in the offset given: "2025-11-20 18:30:00.25 +01:00:00" (hour without a
// leading zero, the fraction's trailing zeros dropped but at least one digit kept).
std::string format_offset_date_time(const OffsetDateTime& value);

}  // namespace mivra::support
