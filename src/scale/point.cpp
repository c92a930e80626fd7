/*
 * Places each label of a categorical domain on an evenly spaced point of a numeric range. The
 * builder checks the two layout numbers and fills the record, and each position is then worked out
 * afresh from that record, so there is no stored step to keep in line with it.
 */
#include "scale/point.hpp"

#include <algorithm>
#include <cmath>

#include "scale/band.hpp"
#include "scale/num_text.hpp"

namespace tvx::scale {

Result<PointScale> new_point_scale(const std::optional<std::vector<std::string>>& domain, double padding,
                                   double align, bool reverse, const std::optional<std::vector<double>>& range) {
  if (!std::isfinite(padding) || padding < 0.0) return tvx::err("padding must be >= 0; got " + fmt_num(padding));
  if (!std::isfinite(align) || align < 0.0 || align > 1.0) return tvx::err("align must be in [0, 1]; got " + fmt_num(align));
  PointScale s;
  s.domain = domain.value_or(std::vector<std::string>{});
  s.range = stored_range(range);
  s.padding = padding;
  s.align = align;
  s.reverse = reverse;
  return s;
}

double scale(const PointScale& s, const std::string& value) {
  long i = find_label(s.domain, value);
  if (i < 0) return std::nan("");
  Pair r = s.range.value_or(Pair{0.0, 1.0});
  std::size_t n = s.domain.size();
  // A lone label sits in the middle of the range, whatever padding, align and reverse say.
  if (n == 1) return (r[1] + r[0]) * 0.5;
  double p = s.padding;
  double span = r[1] - r[0];
  // Counts the gaps between points plus the padding at both ends, in steps. Three labels with
  // padding 0.5 over 0 to 300 give k = 3, a step of 100 and points at 50, 150 and 250.
  double k = static_cast<double>(n - 1) + (p + p);
  double st = span / k;
  double leftover = span - k * st;
  leftover = std::isnan(leftover) ? 0.0 : std::max(leftover, 0.0);
  double pos = ((r[0] + p * st) + s.align * leftover) + st * static_cast<double>(i);
  // Mirrors the point within the range: 50 in 0 to 300 becomes 250.
  return s.reverse ? r[1] - (pos - r[0]) : pos;
}

std::vector<std::string> ticks(const PointScale& s) { return s.domain; }
PointScale nice(const PointScale& s) { return s; }

std::string repr(const PointScale& s) {
  return "PointScale(domain=" + fmt_debug_str_list(s.domain) + ", padding=" + fmt_num(s.padding) +
         ", align=" + fmt_num(s.align) + ", reverse=" + fmt_bool(s.reverse) + ")";
}

}  // namespace tvx::scale
