/*
 * Builds linear scales and evaluates them in both directions. A value first becomes a fraction of
 * its source interval, the fraction becomes a point of the target interval, and finish_map then
 * gets that point with the input and both intervals. Inverting is the same path with domain and
 * range swapped. Tick choice and nicing are left to the shared tick routines, and a scale passed
 * in is never changed.
 */
#include "scale/linear.hpp"

#include <cmath>

#include "base/panic.hpp"
#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

Result<LinearScale> new_linear_scale(const std::optional<std::vector<double>>& domain,
                                     const std::optional<std::vector<double>>& range, bool clamp, bool nice_flag,
                                     std::optional<double> padding) {
  RangeArg r = range_arg(range);
  LinearScale s;
  TVX_TRY(fill_linear_domain_scale(s, domain, r, clamp, nice_flag, padding));
  return s;
}

LinearScale make_linear_scale(const std::vector<double>& domain, const std::vector<double>& range, bool clamp,
                              bool nice_flag) {
  // Guards the indexing below; entries after the second are ignored.
  TVX_ASSERT(domain.size() >= 2 && range.size() >= 2, "make_linear_scale needs two domain and range entries");
  LinearScale s;
  s.domain = {domain[0], domain[1]};
  if (nice_flag) {
    auto [a, b] = nice_linear_domain(s.domain[0], s.domain[1]);
    s.domain = {a, b};
  }
  s.range = {range[0], range[1]};
  s.clamp = clamp;
  s.range_given = true;
  s.domain_given = true;
  return s;
}

namespace {

// (x - a) / (b - a). When a difference leaves the double range (ends near ±1.8e308 on both
// sides of 0), everything is halved first, which is exact and keeps the differences finite.
double fraction_of(double x, double a, double b) {
  // For x = 5 between 0 and 10 this is 0.5, and point_at(100, 300, 0.5) then gives 200.
  double num = x - a, den = b - a;
  if (std::isfinite(num) && std::isfinite(den)) return num / den;
  return (x * 0.5 - a * 0.5) / (b * 0.5 - a * 0.5);
}

// a + (b - a) * t, halved the same way when b - a overflows.
double point_at(double a, double b, double t) {
  // Ends of -1.5e308 and 1.5e308 make the span infinite; their halves differ by 1.5e308, which
  // still fits.
  double span = b - a;
  if (std::isfinite(span)) return a + span * t;
  return 2.0 * (a * 0.5 + (b * 0.5 - a * 0.5) * t);
}

}  // namespace

double affine_map(double x, Pair d, Pair r, bool clamp) {
  // NaN leaves here, so neither the clamp nor the interval test in finish_map has to deal with it.
  if (std::isnan(x)) return x;
  double t = point_at(r[0], r[1], fraction_of(x, d[0], d[1]));
  return finish_map(t, clamp, x, d[0], d[1], r[0], r[1]);
}

void affine_map_span(double* v, std::size_t n, Pair d, Pair r, bool clamp) {
  for (std::size_t i = 0; i < n; ++i) v[i] = affine_map(v[i], d, r, clamp);
}

double affine_invert(double y, Pair d, Pair r, bool clamp) {
  if (std::isnan(y)) return y;
  // With domain [0, 10] and range [0, 200], y = 50 is the fraction 0.25 and gives 2.5.
  double t = point_at(d[0], d[1], fraction_of(y, r[0], r[1]));
  return finish_map(t, clamp, y, r[0], r[1], d[0], d[1]);
}

double scale(const LinearScale& s, double x) { return affine_map(x, s.domain, s.range, s.clamp); }
double invert(const LinearScale& s, double y) { return affine_invert(y, s.domain, s.range, s.clamp); }

Result<std::vector<double>> ticks(const LinearScale& s, std::uint64_t count) {
  // Too large a count is refused here, while linear_ticks alone would quietly cap it.
  TVX_TRY(check_tick_count(count));
  return linear_ticks(count, s.domain[0], s.domain[1]);
}

LinearScale nice(const LinearScale& s) {
  LinearScale out = s;
  auto [a, b] = nice_linear_domain(s.domain[0], s.domain[1]);
  // domain_given is copied as it was, so a niced default domain still prints as None.
  out.domain = {a, b};
  return out;
}

std::string repr(const LinearScale& s) {
  return "LinearScale(domain=" + fmt_pair_or_none(s.domain_given, s.domain[0], s.domain[1]) +
         ", range=" + fmt_pair_or_none(s.range_given, s.range[0], s.range[1]) + ", clamp=" + fmt_bool(s.clamp) +
         ")";
}

}  // namespace tvx::scale
