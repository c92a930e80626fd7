/*
 * Maps numbers of either sign onto a range through a signed logarithm, and chooses the round
 * values that label such an axis. Mapping and inversion share fwd for the domain ends, and back
 * undoes it. The tick levels are built separately from powers of ten on each side of zero, from
 * the densest level to the sparsest, and symlog_power_steps numbers the powers so they can be
 * thinned evenly. The plain ticks and nicing treat the domain as linear.
 */
#include "scale/symlog.hpp"

#include <algorithm>
#include <cmath>

#include "scale/log.hpp"
#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

namespace {

double sign_of(double v) { return std::signbit(v) ? -1.0 : 1.0; }
// Adding 1 inside the logarithm makes the curve pass through 0, and log1p stays exact for values
// much smaller than c, where the result is close to v / c.
double fwd(double v, double c) { return sign_of(v) * std::log1p(std::fabs(v) / c); }
// Inverts fwd: with c = 1, fwd turns 9 into ln 10, and back turns that into 10 - 1 = 9.
double back(double h, double c) { return sign_of(h) * c * (std::exp(std::fabs(h)) - 1.0); }

}  // namespace

Result<SymlogScale> new_symlog_scale(const std::optional<std::vector<double>>& domain,
                                     const std::optional<std::vector<double>>& range, double constant, bool clamp,
                                     bool nice_flag, std::optional<double> padding) {
  RangeArg r = range_arg(range);
  // fwd divides by the constant, so zero or a negative value cannot be accepted.
  if (!std::isfinite(constant) || !(constant > 0.0)) {
    return tvx::err("constant must be finite and > 0; got " + fmt_num(constant));
  }
  SymlogScale s;
  s.constant = constant;
  TVX_TRY(fill_linear_domain_scale(s, domain, r, clamp, nice_flag, padding));
  return s;
}

double symlog_map(const SymlogView& v, double x) {
  if (std::isnan(x)) return x;
  double f0 = fwd(v.d0, v.constant), f1 = fwd(v.d1, v.constant);
  // With constant 1 and domain 0 to 99, x = 9 gives ln 10 / ln 100 = 0.5, the middle of the range.
  double t = v.r0 + (v.r1 - v.r0) * ((fwd(x, v.constant) - f0) / (f1 - f0));
  return finish_map(t, v.clamp, x, v.d0, v.d1, v.r0, v.r1);
}

double scale(const SymlogScale& s, double x) { return symlog_map(symlog_view(s), x); }

double invert(const SymlogScale& s, double y) {
  if (std::isnan(y)) return y;
  double f0 = fwd(s.domain[0], s.constant), f1 = fwd(s.domain[1], s.constant);
  double h = f0 + ((y - s.range[0]) / (s.range[1] - s.range[0])) * (f1 - f0);
  double t = back(h, s.constant);
  // The range is the input interval here and the domain the output, the reverse of symlog_map.
  return finish_map(t, s.clamp, y, s.range[0], s.range[1], s.domain[0], s.domain[1]);
}

namespace {

// The exponent n of t when |t| is m x 10^n for a whole m from 1 to 9 (a round value); none else.
std::optional<std::pair<int, std::int64_t>> round_parts(double t) {
  const double a = std::fabs(t);
  if (!(a > 0) || !std::isfinite(a)) return std::nullopt;
  auto n = static_cast<std::int64_t>(std::floor(std::log10(a)));
  // Tries the neighbouring exponents too, as log10 can round across a whole number. The equality
  // test is exact, so t must equal what times_power_of_ten produces for that m and e.
  for (std::int64_t e : {n - 1, n, n + 1})
    for (int m = 1; m <= 9; ++m)
      if (times_power_of_ten(m, e) == a) return std::pair{m, e};
  return std::nullopt;
}

}  // namespace

std::vector<std::vector<double>> symlog_tick_levels(const SymlogView& v, std::uint64_t count) {
  if (!std::isfinite(v.d0) || !std::isfinite(v.d1) || v.d0 == v.d1 || !(v.constant > 0) || count == 0) return {};
  count = std::min(count, k_max_tick_count);
  const double lo = std::min(v.d0, v.d1), hi = std::max(v.d0, v.d1);
  // (an end the rounding of the data leaves a hair inside a round value keeps that value)
  auto inside = [&](double t) {
    return t >= lo - 1e-10 * std::fabs(lo) && t <= hi + 1e-10 * std::fabs(hi);
  };
  // The small offset keeps a rounding error in log10 from pushing an exact power up by one. A
  // constant of 1 gives 0, and a constant of 2 gives 1.
  const double first_power = std::ceil(std::log10(v.constant) - 1e-10);
  // The exponents of each side's round values (none: the side holds no value), from the
  // side's smallest magnitude within the domain (0 where it reaches 0) to its largest.
  struct Side {
    double sign, from, to;
  };
  std::vector<Side> sides;
  for (double sign : {-1.0, 1.0}) {
    // Works in magnitudes: on the negative side the farthest value is -lo and the nearest -hi, or
    // 0 where the domain reaches zero.
    const double far = sign > 0 ? hi : -lo, near = sign > 0 ? std::max(lo, 0.0) : std::max(-hi, 0.0);
    if (!(far > 0)) continue;
    const double top = std::floor(std::log10(far) + 1e-10);
    // Rounds down so that multiples of the power below the near end are considered too; inside
    // later drops those out of the domain. For -500 to 20 with constant 1, the exponents run 0 to
    // 2 on the negative side and 0 to 1 on the positive.
    const double from = near > 0 ? std::floor(std::log10(near)) : std::min(first_power, top);
    // Bounds the loops below: a side spanning too many powers falls back to one level of linear
    // ticks.
    if (top - from > static_cast<double>(k_max_log_powers)) return {linear_ticks(count, v.d0, v.d1)};
    sides.push_back(Side{sign, from, top});
  }
  const bool zero = lo <= 0 && 0 <= hi;
  auto multiples = [&](std::initializer_list<int> of) {
    std::vector<double> out;
    if (zero) out.push_back(0.0);
    for (const Side& s : sides)
      for (auto n = static_cast<std::int64_t>(s.from); n <= static_cast<std::int64_t>(s.to); ++n)
        for (int m : of)
          if (const double t = s.sign * times_power_of_ten(m, n); inside(t)) out.push_back(t);
    std::sort(out.begin(), out.end());
    drop_repeats(out);
    return out;
  };
  std::vector<std::vector<double>> levels;
  std::vector<double> round = multiples({1, 2, 5});
  // For -500 to 20 this holds 15 values, nine negative, five positive and 0, so a count of 10
  // accepts it, as 15 is at most 20. A denser set is skipped, and the powers alone are tried next.
  if (round.size() >= 3 && round.size() <= 2 * count) {
    levels.push_back(std::move(round));
  } else if (round.size() < 3) {
    if (std::vector<double> all = multiples({1, 2, 3, 4, 5, 6, 7, 8, 9}); all.size() >= 3) levels.push_back(std::move(all));
  }
  // Each further level must hold fewer ticks than the one before it. In the same example the
  // powers are -100, -10, -1, 0, 1 and 10.
  if (std::vector<double> powers = multiples({1}); powers.size() >= 2 && (levels.empty() || powers.size() < levels.back().size()))
    levels.push_back(std::move(powers));
  if (levels.empty()) return {linear_ticks(count, v.d0, v.d1)};
  // Then every k-th of the powers from 0 outward (0, 10, 1000 ... for k = 2), three at least:
  // an axis too short for them all keeps its labels straight.
  if (const std::vector<std::int64_t> steps = symlog_power_steps(levels.back()); !steps.empty()) {
    // Must be a copy, because pushing new levels can reallocate the vector and also changes which
    // level is last. The steps match this list index by index.
    const std::vector<double> powers = levels.back();
    for (std::int64_t k = 2; k <= static_cast<std::int64_t>(powers.size()); ++k) {
      std::vector<double> kept;
      for (std::size_t i = 0; i < powers.size(); ++i)
        if (steps[i] % k == 0) kept.push_back(powers[i]);
      // The example's steps are -3 to 2, so k = 2 keeps -10, 0 and 10, while k = 3 leaves two
      // ticks and ends the thinning.
      if (kept.size() < 3) break;
      if (kept.size() < levels.back().size()) levels.push_back(std::move(kept));
    }
  }
  // The levels are built ascending, so a descending domain needs them turned round at the end.
  if (v.d0 > v.d1)
    for (auto& level : levels) std::reverse(level.begin(), level.end());
  return levels;
}

std::vector<std::int64_t> symlog_power_steps(const std::vector<double>& ticks) {
  // The smallest exponent of each side, which takes the first step from 0 outward.
  std::optional<std::int64_t> least[2];
  for (double t : ticks) {
    if (t == 0) continue;
    const auto parts = round_parts(t);
    // One tick that is neither 0 nor a power of ten makes the whole list unsuitable.
    if (!parts || parts->first != 1) return {};
    auto& l = least[t > 0 ? 1 : 0];
    l = l ? std::min(*l, parts->second) : parts->second;
  }
  // (without 0, the powers of one side by their exponents, as a log axis counts them)
  const bool zero = std::find(ticks.begin(), ticks.end(), 0.0) != ticks.end();
  std::vector<std::int64_t> out;
  out.reserve(ticks.size());
  for (double t : ticks) {
    if (t == 0) {
      out.push_back(0);
      continue;
    }
    // The first loop has already returned for ticks without round parts, so this dereference holds
    // a value.
    const std::int64_t n = round_parts(t)->second;
    // Adds 1 because 0 itself takes step 0: the ticks 0, 10, 100 get 0, 1, 2, while 10, 100
    // without 0 keep their exponents 1, 2.
    const std::int64_t k = n - *least[t > 0 ? 1 : 0] + 1;
    out.push_back(!zero ? n : t > 0 ? k : -k);
  }
  // Neighbours must differ by one step in a single direction; 1 and 100 without 10 give 0 and 2,
  // and so an empty result.
  for (std::size_t i = 1; i < out.size(); ++i)
    if (std::abs(out[i] - out[i - 1]) != 1 || (out[i] - out[i - 1]) != (out[1] - out[0])) return {};
  return out;
}

Result<std::vector<double>> ticks(const SymlogScale& s, std::uint64_t count) {
  TVX_TRY(check_tick_count(count));
  return linear_ticks(count, s.domain[0], s.domain[1]);
}

// Widening concerns the domain alone; the constant and range are copied as they are.
SymlogScale nice(const SymlogScale& s) {
  SymlogScale out = s;
  auto [a, b] = nice_linear_domain(s.domain[0], s.domain[1]);
  out.domain = {a, b};
  return out;
}

std::string repr(const SymlogScale& s) {
  return "SymlogScale(domain=" + fmt_pair_or_none(s.domain_given, s.domain[0], s.domain[1]) +
         ", range=" + fmt_pair_or_none(s.range_given, s.range[0], s.range[1]) +
         ", constant=" + fmt_num(s.constant) + ", clamp=" + fmt_bool(s.clamp) + ")";
}

}  // namespace tvx::scale
