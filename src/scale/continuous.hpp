// Small helpers shared by the continuous scales (linear, log, symlog, pow, time).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tvx::scale {

using Pair = std::array<double, 2>;

// t limited to [min(a, b), max(a, b)]; a NaN t stays NaN.
inline double clamp_between(double t, double a, double b) {
  double lo = std::min(a, b), hi = std::max(a, b);
  if (t < lo) return lo;
  if (t > hi) return hi;
  return t;
}

// x outside [min(a, b), max(a, b)].
inline bool outside(double x, double a, double b) { return x > std::max(a, b) || x < std::min(a, b); }

// Finish a forward or inverse mapping: clamp into the target interval, or NaN
// when the input lies outside its own interval.
inline double finish_map(double t, bool clamp, double x, double in0, double in1, double out0, double out1) {
  if (clamp) return clamp_between(t, out0, out1);
  if (outside(x, in0, in1)) return std::nan("");
  return t;
}

// Resolve an optional range for a constructor: absent -> [0, 1] with given = false.
struct RangeArg {
  std::vector<double> values;
  bool given;
};
inline RangeArg range_arg(const std::optional<std::vector<double>>& range) {
  if (range) return {*range, true};
  return {{0.0, 1.0}, false};
}

}  // namespace tvx::scale
