/*
 * Maps numbers through a signed power and then linearly onto a range, and back again. The builders
 * fill a PowScale, and pow_map and pow_invert do the arithmetic on it. The square-root scale wraps
 * such a record and forwards to the same two functions, so a change to the power arithmetic
 * reaches both scales. Ticks and nicing work on the plain domain values, not on the powered ones.
 */
#include "scale/pow.hpp"

#include <cmath>

#include "base/panic.hpp"
#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

namespace {

// Raises the magnitude and puts the sign back, because std::pow gives NaN for a negative base with
// a fractional exponent. With k = 0.5, -9 becomes -3.
double spow(double v, double k) {
  if (std::isnan(v)) return v;
  return (std::signbit(v) ? -1.0 : 1.0) * std::pow(std::fabs(v), k);
}

}  // namespace

Result<PowScale> new_pow_scale(const std::optional<std::vector<double>>& domain,
                               const std::optional<std::vector<double>>& range, double exponent, bool clamp,
                               bool nice_flag, std::optional<double> padding) {
  RangeArg r = range_arg(range);
  // The exponent must be above zero because pow_invert raises to 1 / exponent.
  if (!std::isfinite(exponent) || !(exponent > 0.0)) {
    return tvx::err("exponent must be finite and > 0; got " + fmt_num(exponent));
  }
  PowScale s;
  s.exponent = exponent;
  TVX_TRY(fill_linear_domain_scale(s, domain, r, clamp, nice_flag, padding));
  return s;
}

Result<SqrtScale> new_sqrt_scale(const std::optional<std::vector<double>>& domain,
                                 const std::optional<std::vector<double>>& range, bool clamp, bool nice_flag,
                                 std::optional<double> padding) {
  // An exponent of 0.5 passes the exponent check, so an error from here concerns the other
  // arguments.
  TVX_TRY_ASSIGN(PowScale p, new_pow_scale(domain, range, 0.5, clamp, nice_flag, padding));
  return SqrtScale{p};
}

// Entries after the first two are ignored, and the exponent is taken unchecked, so the caller must
// pass a usable one.
PowScale make_pow_scale(const std::vector<double>& domain, const std::vector<double>& range, bool clamp,
                        double exponent) {
  TVX_ASSERT(domain.size() >= 2 && range.size() >= 2, "make_pow_scale needs two domain and range entries");
  PowScale s;
  s.domain = {domain[0], domain[1]};
  s.range = {range[0], range[1]};
  s.clamp = clamp;
  s.exponent = exponent;
  s.range_given = true;
  s.domain_given = true;
  return s;
}

double pow_map(const PowScale& s, double x) {
  if (std::isnan(x)) return x;
  double k = s.exponent;
  // The domain ends go through the same power as x, so they land on the range ends. With exponent
  // 2, domain 0 to 10 and range 0 to 100, x = 5 gives 25 / 100 and so 25.
  double tx = spow(x, k), t0 = spow(s.domain[0], k), t1 = spow(s.domain[1], k);
  double p = s.range[0] + (s.range[1] - s.range[0]) * ((tx - t0) / (t1 - t0));
  return finish_map(p, s.clamp, x, s.domain[0], s.domain[1], s.range[0], s.range[1]);
}

double pow_invert(const PowScale& s, double y) {
  if (std::isnan(y)) return y;
  double k = s.exponent;
  // Undoes pow_map in reverse order: y = 25 in that example gives u = 0.25, then v = 25, then x =
  // 5.
  double u = (y - s.range[0]) / (s.range[1] - s.range[0]);
  double t0 = spow(s.domain[0], k), t1 = spow(s.domain[1], k);
  double v = t0 + u * (t1 - t0);
  double x = spow(v, 1.0 / k);
  // The range now takes the place of the input interval and the domain that of the output, the
  // opposite of pow_map.
  return finish_map(x, s.clamp, y, s.range[0], s.range[1], s.domain[0], s.domain[1]);
}

double scale(const PowScale& s, double x) { return pow_map(s, x); }
double invert(const PowScale& s, double y) { return pow_invert(s, y); }

Result<std::vector<double>> ticks(const PowScale& s, std::uint64_t count) {
  TVX_TRY(check_tick_count(count));
  return linear_ticks(count, s.domain[0], s.domain[1]);
}

// Replaces the domain in a copy; the exponent, range and flags carry over.
PowScale nice(const PowScale& s) {
  PowScale out = s;
  auto [a, b] = nice_linear_domain(s.domain[0], s.domain[1]);
  out.domain = {a, b};
  return out;
}

std::string repr(const PowScale& s) {
  return "PowScale(domain=" + fmt_pair_or_none(s.domain_given, s.domain[0], s.domain[1]) +
         ", range=" + fmt_pair_or_none(s.range_given, s.range[0], s.range[1]) +
         ", exponent=" + fmt_num(s.exponent) + ", clamp=" + fmt_bool(s.clamp) + ")";
}

double scale(const SqrtScale& s, double x) { return pow_map(s.inner, x); }
double invert(const SqrtScale& s, double y) { return pow_invert(s.inner, y); }
Result<std::vector<double>> ticks(const SqrtScale& s, std::uint64_t count) { return ticks(s.inner, count); }
SqrtScale nice(const SqrtScale& s) { return SqrtScale{nice(s.inner)}; }

std::string repr(const SqrtScale& s) {
  const PowScale& p = s.inner;
  return "SqrtScale(domain=" + fmt_pair_or_none(p.domain_given, p.domain[0], p.domain[1]) +
         ", range=" + fmt_pair_or_none(p.range_given, p.range[0], p.range[1]) + ", clamp=" + fmt_bool(p.clamp) +
         ")";
}

}  // namespace tvx::scale
