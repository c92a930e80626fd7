#include "scale/symlog.hpp"

#include <cmath>

#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

namespace {

double sign_of(double v) { return std::signbit(v) ? -1.0 : 1.0; }
double fwd(double v, double c) { return sign_of(v) * std::log1p(std::fabs(v) / c); }
double back(double h, double c) { return sign_of(h) * c * (std::exp(std::fabs(h)) - 1.0); }

}  // namespace

Result<SymlogScale> new_symlog_scale(const std::optional<std::vector<double>>& domain,
                                     const std::optional<std::vector<double>>& range, double constant, bool clamp,
                                     bool nice_flag, std::optional<double> padding) {
  RangeArg r = range_arg(range);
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
  double t = v.r0 + (v.r1 - v.r0) * ((fwd(x, v.constant) - f0) / (f1 - f0));
  return finish_map(t, v.clamp, x, v.d0, v.d1, v.r0, v.r1);
}

double scale(const SymlogScale& s, double x) { return symlog_map(symlog_view(s), x); }

double invert(const SymlogScale& s, double y) {
  if (std::isnan(y)) return y;
  double f0 = fwd(s.domain[0], s.constant), f1 = fwd(s.domain[1], s.constant);
  double h = f0 + ((y - s.range[0]) / (s.range[1] - s.range[0])) * (f1 - f0);
  double t = back(h, s.constant);
  return finish_map(t, s.clamp, y, s.range[0], s.range[1], s.domain[0], s.domain[1]);
}

Result<std::vector<double>> ticks(const SymlogScale& s, std::uint64_t count) {
  TVX_TRY(check_tick_count(count));
  return linear_ticks(count, s.domain[0], s.domain[1]);
}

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
