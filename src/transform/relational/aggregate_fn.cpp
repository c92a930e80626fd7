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

// Sum of squared deviations from the mean, in slice order (the mean from a compensated sum in
// four lanes: as good as the sum in slice order, in less time than a plain sum).
double squared_deviations(std::span<const double> v) {
  numeric::LanedSum s;
  s.add(v.data(), static_cast<int64_t>(v.size()));
  return numeric::squares_about_mean(v, s.value() / static_cast<double>(v.size()));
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
    case AggregateFn::Variance:
      return n == 1 ? kNaN : squared_deviations(values) / static_cast<double>(n - 1);
    case AggregateFn::Stdev:
      return n == 1 ? kNaN : std::sqrt(squared_deviations(values) / static_cast<double>(n - 1));
    case AggregateFn::Q1: return interpolated_quantile(values, 0.25);
    case AggregateFn::Q3: return interpolated_quantile(values, 0.75);
    case AggregateFn::Distinct: return distinct_values(values);
  }
  panic("aggregate function out of range");
}

}  // namespace tvx::transform
