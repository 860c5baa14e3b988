/*
 * Turns RFC 3339 text into an OffsetDateTime and writes one back for display. The parser walks the
 * text once, left to right, through a Reader that holds the position; each step moves past its
 * piece or ends the parse with an error text, so the order of the steps is the grammar. The
 * formatter works from the fields alone, so a parsed time prints in its own offset and is not
 * moved to UTC.
 */
#include "support/rfc3339.hpp"

#include <cstdio>
#include <cstdlib>

namespace mivra::support {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Exactly `width` digits, within [low, high].
  std::expected<unsigned, std::string> number(unsigned width, unsigned low, unsigned high,
                                              const char* what) {
    // pos_ never passes the end, so the subtraction cannot wrap; the test also keeps the loop
    // below inside the text.
    if (text_.size() - pos_ < width) return std::unexpected(bad(what));
    unsigned value = 0;
    for (unsigned i = 0; i < width; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::unexpected(bad(what));
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < low || value > high)
      return std::unexpected(std::string("the '") + what + "' component is out of range");
    pos_ += width;
    return value;
  }

  // Takes one character out of `options`, not the whole string, and keeps it for last(), so the
  // caller can tell which of Z, z, + and - it was.
  std::expected<void, std::string> literal(std::string_view options, const char* what) {
    if (pos_ < text_.size() && options.find(text_[pos_]) != std::string_view::npos) {
      last_ = text_[pos_++];
      return {};
    }
    return std::unexpected(std::string("the '") + what + "' component could not be parsed");
  }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  // Has no bounds check: call it only after peek() or digit() has returned true.
  char take() { return text_[pos_++]; }
  char last() const { return last_; }
  bool done() const { return pos_ == text_.size(); }

 private:
  static std::string bad(const char* what) {
    return std::string("the '") + what + "' component could not be parsed";
  }
  std::string_view text_;
  std::size_t pos_ = 0;
  char last_ = 0;
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; the parser checks that range first.
unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

}  // namespace

std::expected<OffsetDateTime, std::string> parse_rfc3339(std::string_view text) {
  Reader in(text);
  OffsetDateTime v;
  auto fail = [](std::string e) { return std::unexpected(std::move(e)); };
  auto year = in.number(4, 0, 9999, "year");
  if (!year) return fail(year.error());
  if (auto r = in.literal("-", "separator"); !r) return fail(r.error());
  auto month = in.number(2, 1, 12, "month");
  if (!month) return fail(month.error());
  if (auto r = in.literal("-", "separator"); !r) return fail(r.error());
  auto day = in.number(2, 1, 31, "day");
  if (!day) return fail(day.error());
  v.year = static_cast<int>(*year);
  v.month = *month;
  v.day = *day;
  // number() lets 31 through whatever the month; here year and month are known too, so 2023-02-29
  // stops while 2024-02-29 passes.
  if (v.day > days_in_month(v.year, v.month)) return fail("the 'day' component is out of range");
  if (auto r = in.literal("Tt", "separator"); !r) return fail(r.error());
  auto hour = in.number(2, 0, 23, "hour");
  if (!hour) return fail(hour.error());
  if (auto r = in.literal(":", "separator"); !r) return fail(r.error());
  auto minute = in.number(2, 0, 59, "minute");
  if (!minute) return fail(minute.error());
  if (auto r = in.literal(":", "separator"); !r) return fail(r.error());
  auto second = in.number(2, 0, 59, "second");
  if (!second) return fail(second.error());
  v.hour = *hour;
  v.minute = *minute;
  v.second = *second;
  if (in.peek('.')) {
    in.take();
    if (!in.digit()) return fail("the 'subsecond' component could not be parsed");
    // The weight of the first digit in nanoseconds. For .25 the sum is 2 * 100000000 + 5 *
    // 10000000 = 250000000; after nine digits the weight is 0, so the sum stays below one second
    // however long the fraction is.
    std::uint32_t scale = 100'000'000;
    while (in.digit()) {
      // Digits past the nanosecond add nothing that can be kept.
      std::uint32_t d = static_cast<std::uint32_t>(in.take() - '0');
      v.nanosecond += d * scale;
      scale /= 10;
    }
  }
  if (auto r = in.literal("Zz+-", "offset hour"); !r) return fail(r.error());
  if (in.last() != 'Z' && in.last() != 'z') {
    int sign = in.last() == '-' ? -1 : 1;
    auto oh = in.number(2, 0, 23, "offset hour");
    if (!oh) return fail(oh.error());
    if (auto r = in.literal(":", "separator"); !r) return fail(r.error());
    auto om = in.number(2, 0, 59, "offset minute");
    if (!om) return fail(om.error());
    // The sign covers hours and minutes together: -01:30 gives -(3600 + 1800) = -5400. The cast
    // comes before the sign because the sum is unsigned.
    v.offset_seconds = sign * static_cast<int>(*oh * 3600 + *om * 60);
  }
  if (!in.done()) return fail("unexpected trailing characters");
  return v;
}

std::string format_offset_date_time(const OffsetDateTime& v) {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(v.nanosecond));
  std::string_view digits(fraction, 9);
  while (digits.size() > 1 && digits.back() == '0') digits.remove_suffix(1);
  // The parts come from the absolute value and the sign is printed apart: -5400 gives 1, 30 and 0,
  // so -01:30:00.
  const int offset = std::abs(v.offset_seconds);
  char out[96];
  std::snprintf(out, sizeof out, "%s%04d-%02u-%02u %u:%02u:%02u.%.*s %c%02d:%02d:%02d",
                v.year < 0 ? "-" : "", std::abs(v.year), v.month, v.day, v.hour, v.minute, v.second,
                static_cast<int>(digits.size()), digits.data(), v.offset_seconds < 0 ? '-' : '+',
                offset / 3600, offset / 60 % 60, offset % 60);
  return out;
}

}  // namespace mivra::support
