// A running sum that keeps its digits far from zero.
#pragma once
#include <cmath>

namespace tvx::numeric {

// A running sum that carries the rounding error of each addition apart (compensated
// summation, the error of each addition found exactly without a branch): its total is good to
// about one rounding of the exact sum whatever the count and however far the values lie from 0
// against their spread, where a plain running sum loses a rounding of the running total per
// value. Its chain of dependent additions is no longer than the plain sum's. A total that is
// not finite, or that no rounding touched, is the plain sum's, so sums of zeros keep their sign.
struct CompensatedSum {
  double sum = -0.0;
  double carry = 0.0;

  void add(double x) {
    const double t = sum + x;
    const double x_part = t - sum;
    carry += (sum - (t - x_part)) + (x - x_part);
    sum = t;
  }
  double value() const { return carry != 0.0 && std::isfinite(sum) ? sum + carry : sum; }
};

}  // namespace tvx::numeric
