#pragma once
// The one way a number that came from outside becomes a whole number for the system: rounded
// to the nearest, and held at the ends of the range instead of wrapping or overflowing.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>

namespace mivra::support {

// Rounds half away from zero and saturates at [lo, hi]; the infinities go to the end they
// point at, and a NaN, which has no side, counts as 0 (held inside the range as well).
template <std::integral T>
constexpr T saturating_round(double value, T lo = std::numeric_limits<T>::min(),
                             T hi = std::numeric_limits<T>::max()) {
  if (std::isnan(value)) return std::clamp(T{0}, lo, hi);
  const double rounded = std::round(value);
  // Compared in double: whatever passes both tests lies inside T, so the cast is defined.
  if (rounded <= static_cast<double>(lo)) return lo;
  if (rounded >= static_cast<double>(hi)) return hi;
  return static_cast<T>(rounded);
}

}  // namespace mivra::support
