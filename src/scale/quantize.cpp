/*
 * Cuts an interval into equal-width bins and returns the text of the bin a number falls in. The
 * builder guarantees two finite, differing ends and at least one text, which the later divisions
 * and indexing depend on. The lookup goes through bin_index, while thresholds lists the inner bin
 * edges separately.
 */
#include "scale/quantize.hpp"

#include <cmath>

#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

Result<QuantizeScale> new_quantize_scale(const std::vector<double>& domain, const std::vector<std::string>& range) {
  if (domain.size() != 2) return tvx::err("domain must have length 2; got " + std::to_string(domain.size()));
  TVX_TRY(check_finite_values("domain", domain));
  if (domain[0] == domain[1]) return tvx::err("domain endpoints must differ (lo != hi)");
  if (range.empty()) return tvx::err("range must be non-empty");
  return QuantizeScale{{domain[0], domain[1]}, range};
}

std::optional<std::size_t> bin_index(const QuantizeScale& s, double x) {
  if (std::isnan(x)) return std::nullopt;
  constexpr double k_below_one = 0.9999999999999998;  // 1 - 2^-52
  // Gives the position as a fraction of the domain, which also works for a descending domain,
  // where both differences change sign.
  double t = (x - s.domain[0]) / (s.domain[1] - s.domain[0]);
  if (t < 0.0) t = 0.0;
  // Keeps the fraction below 1 so that the upper end joins the last bin. With domain 0 to 10 and
  // four texts, x = 10 gives bin 3, and x = 5 gives bin 2.
  if (t > k_below_one) t = k_below_one;
  const std::size_t n = s.range.size();
  double b = std::floor(t * static_cast<double>(n));
  // saturating conversion: NaN (an overflowing span over an infinite x) gives bin 0
  std::size_t bin = !(b > 0.0) ? 0 : b >= static_cast<double>(n) ? n - 1 : static_cast<std::size_t>(b);
  return std::min(bin, n - 1);
}

std::optional<std::string> scale(const QuantizeScale& s, double x) {
  auto i = bin_index(s, x);
  if (!i) return std::nullopt;
  return s.range[*i];
}

std::vector<double> thresholds(const QuantizeScale& s) {
  const std::size_t n = s.range.size();
  std::vector<double> out;
  if (n < 2) return out;
  // Four bins over 0 to 10 give a step of 2.5 and edges at 2.5, 5 and 7.5; a single bin has no
  // inner edge.
  double st = (s.domain[1] - s.domain[0]) / static_cast<double>(n);
  for (std::size_t i = 1; i < n; ++i) out.push_back(s.domain[0] + st * static_cast<double>(i));
  return out;
}

QuantizeScale nice(const QuantizeScale& s) { return s; }

std::string repr(const QuantizeScale& s) {
  return "QuantizeScale(domain=[" + fmt_num(s.domain[0]) + ", " + fmt_num(s.domain[1]) +
         "], range=" + fmt_debug_str_list(s.range) + ")";
}

}  // namespace tvx::scale
