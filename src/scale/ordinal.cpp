/*
 * Maps category labels to the centres of equal bands and positions back to labels. Both directions
 * derive the band width from the first and last numeric range entries and the number of labels. An
 * unknown label is an empty optional from ordinal_map and NaN from scale. Padding does not move
 * the centres; it only narrows the part of a band that invert accepts.
 */
#include "scale/ordinal.hpp"

#include <cmath>

#include "scale/band.hpp"
#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

Result<OrdinalScale> new_ordinal_scale(const std::vector<std::string>& domain,
                                       const std::optional<std::vector<OrdinalRangeValue>>& range, double padding) {
  OrdinalScale s;
  if (range) {
    for (const auto& v : *range) {
      // Texts are passed over here but stay in supplied_range, which keeps the argument whole.
      if (const double* d = std::get_if<double>(&v)) s.numeric_range.push_back(*d);
    }
  }
  TVX_TRY(check_category_domain(domain, padding));
  // Also reached when a range was supplied that holds texts only.
  if (s.numeric_range.empty()) {
    s.numeric_range = {0.0, 1.0};
  } else if (s.numeric_range.size() == 1) {
    return tvx::err("range must have length >= 2 (extent endpoints); got 1");
  } else {
    TVX_TRY(check_finite_values("range", s.numeric_range));
  }
  s.domain = domain;
  s.padding = padding;
  s.supplied_range = range;
  return s;
}

OrdinalScale make_ordinal_scale(const std::vector<std::string>& domain, const std::vector<double>& range,
                                double padding) {
  OrdinalScale s;
  s.domain = domain;
  s.numeric_range = range;
  s.padding = padding;
  s.supplied_range.emplace(range.begin(), range.end());
  return s;
}

std::optional<double> ordinal_map(const OrdinalScale& s, const std::string& label) {
  long i = find_label(s.domain, label);
  if (i < 0 || s.numeric_range.empty()) return std::nullopt;
  double r0 = s.numeric_range.front(), rl = s.numeric_range.back();
  // Four labels over 0 to 200 have width 50, so index 1 lands on 75. A descending range makes the
  // width negative and the bands run backwards. A label was found, so the divisor is not 0.
  double st = (rl - r0) / static_cast<double>(s.domain.size());
  return st * static_cast<double>(i) + (r0 + st * 0.5);
}

double scale(const OrdinalScale& s, const std::string& label) {
  auto v = ordinal_map(s, label);
  return v ? *v : std::nan("");
}

std::optional<std::string> invert(const OrdinalScale& s, double y) {
  if (std::isnan(y) || s.numeric_range.empty() || s.domain.empty()) return std::nullopt;
  double r0 = s.numeric_range.front(), rl = s.numeric_range.back();
  auto n = static_cast<std::int64_t>(s.domain.size());
  double st = (rl - r0) / static_cast<double>(n);
  // Equal range ends put all centres on one point, and the division below would be by zero.
  if (st == 0.0) return std::nullopt;
  double c0 = r0 + st * 0.5;
  // Picks the nearest centre. Rounding saturates, so a far-off y becomes a large index that the
  // bounds test rejects.
  std::int64_t g = round_half_away_i64((y - c0) / st);
  if (g < 0 || g >= n) return std::nullopt;
  // With width 50 and padding 0.2 a label accepts positions up to 20 from its centre: around 75,
  // 95 matches and 96 does not.
  if (std::fabs(y - (c0 + st * static_cast<double>(g))) <= std::fabs(st) * (1.0 - s.padding) * 0.5) {
    return s.domain[static_cast<std::size_t>(g)];
  }
  return std::nullopt;
}

std::vector<std::string> ticks(const OrdinalScale& s) { return s.domain; }
// Categories have no ends to round, so this is a plain copy.
OrdinalScale nice(const OrdinalScale& s) { return s; }

std::string repr(const OrdinalScale& s) {
  // An empty range prints as [0, 1], although ordinal_map and invert return nothing for it.
  double r0 = s.numeric_range.empty() ? 0.0 : s.numeric_range.front();
  double rl = s.numeric_range.empty() ? 1.0 : s.numeric_range.back();
  return "OrdinalScale(domain=" + fmt_debug_str_list(s.domain) + ", range=[" + fmt_num(r0) + ", " + fmt_num(rl) +
         "], padding=" + fmt_num(s.padding) + ")";
}

}  // namespace tvx::scale
