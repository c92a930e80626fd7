#include "transform/relational/aggregate_fn.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/panic.hpp"
#include "numeric/stats.hpp"
#include "numeric/sum.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {

namespace {

constexpr std::array<const char*, 11> kNames = {"mean",     "sum",   "count", "min", "max",     "median",
                                                "variance", "stdev", "q1",    "q3",  "distinct"};
constexpr std::array<const char*, 11> kDisplayNames = {"Mean",     "Sum",   "Count", "Min", "Max",     "Median",
                                                       "Variance", "Stdev", "Q1",    "Q3",  "Distinct"};

size_t index_of(AggregateFn fn) {
  const auto i = static_cast<size_t>(fn);
  if (i >= kNames.size()) panic("aggregate function out of range");
  return i;
}

// The sum in slice order, its rounding errors carried apart (so a mean keeps the digits of
// values far from 0 against their spread).
double sequential_sum(std::span<const double> v) {
  numeric::CompensatedSum s;
  for (double x : v) s.add(x);
  return s.value();
}

// The mean of the values, from a compensated sum in four lanes: as good as the sum in slice
// order, in less time than a plain sum.
double laned_mean(std::span<const double> v) {
  numeric::LanedSum s;
  s.add(v.data(), static_cast<int64_t>(v.size()));
  return s.value() / static_cast<double>(v.size());
}

// The sum of squared deviations from the mean, in slice order, as `ss` times 4^exponent.
// Where the squares neither pass the largest double nor fall to where doubles lose digits the
// exponent is 0. Otherwise the values are taken at unit magnitude, and their deviations from
// the mean at unit magnitude too, each by a power of two (exact): values near 1e200, or with
// deviations of 1e155 or of 1e-200, keep the spread they have.
struct ScaledSquares {
  double ss = 0.0;
  int exponent = 0;
};
ScaledSquares squared_deviations(std::span<const double> v) {
  const double ss = numeric::squares_about_mean(v, laned_mean(v));
  constexpr double kSmallest = 0x1p-900;  // squares above this keep their digits
  if ((std::isfinite(ss) && ss >= kSmallest) || ss == 0.0) {
    bool equal = true;
    for (double x : v) equal = equal && x == v[0];
    if (ss != 0.0 || equal) return {ss, 0};
  }
  double largest = 0.0;
  for (double x : v) largest = std::max(largest, std::fabs(x));
  if (!std::isfinite(largest)) return {ss, 0};
  const int e1 = numeric::unit_exponent(largest);
  const double f1 = numeric::unit_factor(e1);
  std::vector<double> w(v.begin(), v.end());
  for (double& x : w) x *= f1;
  const double mean = laned_mean(w);
  double spread = 0.0;
  for (double x : w) spread = std::max(spread, std::fabs(x - mean));
  const int e2 = numeric::unit_exponent(spread);
  const double f2 = numeric::unit_factor(e2);
  const double scaled = numeric::squares_about_mean(w.size(), mean * f2, [&](size_t i) { return w[i] * f2; });
  return {scaled, (e1 < -1022 ? -1022 : e1) + (e2 < -1022 ? -1022 : e2)};
}

std::vector<double> sorted_copy(std::span<const double> v) {
  std::vector<double> copy(v.begin(), v.end());
  sort_f64_ascending(copy);
  return copy;
}

double interpolated_quantile(std::span<const double> v, double p) {
  const std::vector<double> s = sorted_copy(v);
  if (s.size() == 1) return s[0];
  const double h = p * static_cast<double>(s.size() - 1);
  const double lo = std::floor(h);
  const double hi = std::ceil(h);
  const double a = s[static_cast<size_t>(lo)];
  const double b = s[static_cast<size_t>(hi)];
  return a + (h - lo) * (b - a);
}

double median(std::span<const double> v) {
  const std::vector<double> s = sorted_copy(v);
  const size_t n = s.size();
  if (n % 2 == 1) return s[n / 2];
  return (s[n / 2 - 1] + s[n / 2]) * 0.5;
}

// Values equal as group keys count once: -0.0 with 0.0, and every NaN with every other.
double distinct_values(std::span<const double> v) {
  std::vector<uint64_t> keys;
  keys.reserve(v.size());
  for (double x : v) keys.push_back(f64_order_key(x));
  std::sort(keys.begin(), keys.end());
  return static_cast<double>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

}  // namespace

const char* aggregate_fn_name(AggregateFn fn) { return kNames[index_of(fn)]; }
const char* aggregate_fn_display_name(AggregateFn fn) { return kDisplayNames[index_of(fn)]; }

std::optional<AggregateFn> aggregate_fn_from_python_name(std::string_view name) {
  if (name == "var") return AggregateFn::Variance;
  for (size_t i = 0; i < kNames.size(); ++i)
    if (name == kNames[i]) return static_cast<AggregateFn>(i);
  return std::nullopt;
}

const char* aggregate_fn_choices() { return "mean|sum|count|min|max|median|variance|stdev|q1|q3|distinct"; }

double aggregate_fn_apply(AggregateFn fn, std::span<const double> values) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const size_t n = values.size();
  if (n == 0) return fn == AggregateFn::Count || fn == AggregateFn::Distinct ? 0.0 : kNaN;
  switch (fn) {
    case AggregateFn::Sum: return sequential_sum(values);
    case AggregateFn::Mean: return sequential_sum(values) / static_cast<double>(n);
    case AggregateFn::Count: return static_cast<double>(n);
    case AggregateFn::Min: {
      double m = kInf;
      for (double x : values) m = std::fmin(m, x);
      return m;
    }
    case AggregateFn::Max: {
      double m = -kInf;
      for (double x : values) m = std::fmax(m, x);
      return m;
    }
    case AggregateFn::Median: return median(values);
    case AggregateFn::Variance: {
      if (n == 1) return kNaN;
      const ScaledSquares s = squared_deviations(values);
      return std::ldexp(s.ss / static_cast<double>(n - 1), 2 * s.exponent);
    }
    case AggregateFn::Stdev: {
      if (n == 1) return kNaN;
      const ScaledSquares s = squared_deviations(values);
      return std::ldexp(std::sqrt(s.ss / static_cast<double>(n - 1)), s.exponent);
    }
    case AggregateFn::Q1: return interpolated_quantile(values, 0.25);
    case AggregateFn::Q3: return interpolated_quantile(values, 0.75);
    case AggregateFn::Distinct: return distinct_values(values);
  }
  panic("aggregate function out of range");
}

}  // namespace tvx::transform
