// Small helpers shared by the continuous scales (linear, log, symlog, pow, time).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "base/result.hpp"
#include "scale/nice_ticks.hpp"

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

// The constructor steps shared by the scales with a linear domain (linear, pow, sqrt,
// symlog): padding, clamp, the checked domain (niced when asked) and the range.
template <class S>
Status<> fill_linear_domain_scale(S& s, const std::optional<std::vector<double>>& domain, const RangeArg& r,
                                  bool clamp, bool nice_flag, std::optional<double> padding) {
  s.padding = padding;
  s.clamp = clamp;
  s.range_given = r.given;
  if (domain) {
    TVX_TRY(check_continuous_domain(*domain, r.values));
    s.domain = {(*domain)[0], (*domain)[1]};
    s.domain_given = true;
    if (nice_flag) {
      auto [a, b] = nice_linear_domain(s.domain[0], s.domain[1]);
      s.domain = {a, b};
    }
  } else {
    TVX_TRY(check_range_pair(r.values));
  }
  s.range = {r.values[0], r.values[1]};
  return ok();
}

}  // namespace tvx::scale
