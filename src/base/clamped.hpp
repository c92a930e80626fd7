// A double as an integer, for counts, cells, pixels and indices worked out in floating point: a
// value past the integer's range (a position at 1e300, an infinity) is held to its ends, where a
// bare conversion would be undefined behaviour.
#pragma once
#include <concepts>
#include <limits>

namespace tvx {

// v truncated toward zero, held to [lo, hi] (the whole range of I when not given); NaN gives `nan`.
template <std::integral I>
constexpr I clamped(double v, I lo = std::numeric_limits<I>::min(), I hi = std::numeric_limits<I>::max(), I nan = 0) {
  if (v != v) return nan;
  // (the bounds as doubles round to the nearest double; a value at or past one gives that end)
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<I>(v);
}

}  // namespace tvx
