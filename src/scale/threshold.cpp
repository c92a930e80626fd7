/*
 * Assigns one output number to each interval between explicit breaks. The builder enforces the
 * order and the lengths that the binary search and the indexing in the other functions rely on,
 * and these repeat none of its checks. Ticks are the breaks themselves.
 */
#include "scale/threshold.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

Result<ThresholdScale> new_threshold_scale(const std::vector<double>& domain, const std::vector<double>& range) {
  if (range.empty()) return tvx::err("range must be non-empty");
  // n breaks make n + 1 intervals, counting the two open-ended ones, so an empty domain needs
  // exactly one output.
  if (range.size() != domain.size() + 1) {
    return tvx::err("range length must equal domain length + 1; got domain=" + std::to_string(domain.size()) +
                    ", range=" + std::to_string(range.size()));
  }
  TVX_TRY(check_finite_values("domain", domain));
  TVX_TRY(check_finite_values("range", range));
  for (std::size_t i = 1; i < domain.size(); ++i) {
    // Equal breaks are refused as well, since they would enclose an empty interval.
    if (!(domain[i] > domain[i - 1])) return tvx::err("domain must be strictly sorted ascending");
  }
  return ThresholdScale{domain, range};
}

double scale(const ThresholdScale& s, double x) {
  if (std::isnan(x)) return x;
  // A value equal to a break belongs to the interval above it. With breaks 0, 10 and outputs 1, 2,
  // 3, x = 10 gives 3.
  auto i = std::upper_bound(s.domain.begin(), s.domain.end(), x) - s.domain.begin();
  return s.range[static_cast<std::size_t>(i)];
}

std::pair<double, double> invert_extent(const ThresholdScale& s, double y) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  if (std::isnan(y)) return {nan, nan};
  // The first of several equal outputs decides the interval. In the example above y = 2 gives 0 to
  // 10, and y = 1 gives minus infinity to 0.
  auto it = std::find(s.range.begin(), s.range.end(), y);
  if (it == s.range.end()) return {nan, nan};
  auto i = static_cast<std::size_t>(it - s.range.begin());
  return {i == 0 ? -inf : s.domain[i - 1], i < s.domain.size() ? s.domain[i] : inf};
}

std::vector<double> ticks(const ThresholdScale& s) { return s.domain; }
ThresholdScale nice(const ThresholdScale& s) { return s; }

std::string repr(const ThresholdScale& s) {
  return "ThresholdScale(domain=" + fmt_debug_num_list(s.domain) + ", range=" + fmt_debug_num_list(s.range) + ")";
}

}  // namespace tvx::scale
