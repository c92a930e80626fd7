/*
 * Splits a numeric sample into bins at its quantiles and gives each bin one output number. The
 * builder sorts the sample and computes the cut-points once; lookups, inverse lookups and ticks
 * then read those stored cut-points. They rely on the cut-points being ascending and one fewer
 * than the outputs, so the fields must change together.
 */
#include "scale/quantile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

Result<QuantileScale> new_quantile_scale(const std::vector<double>& domain, const std::vector<double>& range) {
  if (range.empty()) return tvx::err("range must be non-empty");
  if (domain.size() < 2) {
    return tvx::err("domain (sample) must have length >= 2; got " + std::to_string(domain.size()));
  }
  // Must come before the sort, since a NaN would break the ordering that std::stable_sort
  // requires.
  TVX_TRY(check_finite_values("domain", domain));
  TVX_TRY(check_finite_values("range", range));
  QuantileScale s;
  s.domain = domain;
  std::stable_sort(s.domain.begin(), s.domain.end(), [](double a, double b) { return a < b; });
  s.range = range;
  const std::size_t n = s.domain.size(), k = range.size();
  s.quantiles.reserve(k - 1);
  for (std::size_t j = 1; j < k; ++j) {
    // Finds the fractional index of the j-th cut in the sorted sample. For 10, 20, 30, 40 and two
    // outputs, pos = 3 * 0.5 = 1.5, and halfway between 20 and 30 lies the cut 25.
    double pos = static_cast<double>(n - 1) * (static_cast<double>(j) / static_cast<double>(k));
    double fl = std::floor(pos);
    double lower = s.domain[static_cast<std::size_t>(fl)];
    double upper = s.domain[std::min(n - 1, static_cast<std::size_t>(std::ceil(pos)))];
    double frac = pos - fl;
    s.quantiles.push_back((1.0 - frac) * lower + frac * upper);
  }
  return s;
}

double scale(const QuantileScale& s, double x) {
  if (std::isnan(x)) return x;
  // Counts the cuts at or below x, so a value equal to a cut falls in the upper bin. The count is
  // at most range.size() - 1, a valid index.
  auto i = std::upper_bound(s.quantiles.begin(), s.quantiles.end(), x) - s.quantiles.begin();
  return s.range[static_cast<std::size_t>(i)];
}

std::pair<double, double> invert_extent(const QuantileScale& s, double y) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  if (std::isnan(y)) return {nan, nan};
  // Matches y exactly, and where outputs repeat the first bin wins.
  auto it = std::find(s.range.begin(), s.range.end(), y);
  if (it == s.range.end()) return {nan, nan};
  auto i = static_cast<std::size_t>(it - s.range.begin());
  // The outermost bins have no cut on their outer side and so extend to infinity.
  double lower = i == 0 ? -inf : s.quantiles[i - 1];
  double upper = i < s.quantiles.size() ? s.quantiles[i] : inf;
  return {lower, upper};
}

std::vector<double> ticks(const QuantileScale& s, std::optional<std::uint64_t> count) {
  std::uint64_t f;
  if (count) {
    f = *count;
  } else {
    // Sturges' rule sets the default count from the sample size: 100 samples give ceil(6.64 + 1) =
    // 8.
    double sturges = std::ceil(std::log2(static_cast<double>(s.domain.size())) + 1.0);
    f = std::max<std::uint64_t>(static_cast<std::uint64_t>(sturges), 1);
  }
  const std::size_t g = s.quantiles.size();
  if (f >= g) return s.quantiles;
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(f));
  // Thins the cuts by taking the middle of each of f equal stretches. Nine cuts and f = 3 give a
  // ratio of 3 and the indices 1, 4 and 7. A count of 0 skips the loop and gives no ticks.
  double ratio = static_cast<double>(g) / static_cast<double>(f);
  for (std::uint64_t i = 0; i < f; ++i) {
    out.push_back(s.quantiles[static_cast<std::size_t>(std::floor(ratio * (static_cast<double>(i) + 0.5)))]);
  }
  return out;
}

QuantileScale nice(const QuantileScale& s) { return s; }

std::string repr(const QuantileScale& s) {
  return "QuantileScale(domain=<" + std::to_string(s.domain.size()) + " samples>, range=" +
         fmt_debug_num_list(s.range) + ", quantiles=" + fmt_debug_num_list(s.quantiles) + ")";
}

}  // namespace tvx::scale
