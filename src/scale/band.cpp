/*
 * Places text categories at equal steps along a numeric range and gives the width of the band in
 * each step. The constructor rejects bad paddings and alignment with an error text; a BandScale
 * filled in by hand skips those checks. Positions, step and width come from one layout function
 * that works from the stored fields at each call, so nothing is cached.
 */
#include "scale/band.hpp"

#include <algorithm>
#include <cmath>

#include "scale/num_text.hpp"

namespace tvx::scale {

std::optional<Pair> stored_range(const std::optional<std::vector<double>>& range) {
  if (!range) return std::nullopt;
  if (range->size() < 2) return Pair{0.0, 1.0};
  return Pair{(*range)[0], (*range)[1]};
}

long find_label(const std::vector<std::string>& labels, const std::string& value) {
  auto it = std::find(labels.begin(), labels.end(), value);
  return it == labels.end() ? -1 : static_cast<long>(it - labels.begin());
}

Result<BandScale> new_band_scale(const std::optional<std::vector<std::string>>& domain, double padding,
                                 std::optional<double> padding_inner, std::optional<double> padding_outer,
                                 double align, const std::optional<std::vector<double>>& range) {
  BandScale s;
  s.domain = domain.value_or(std::vector<std::string>{});
  s.padding_inner = padding_inner.value_or(padding);
  s.padding_outer = padding_outer.value_or(padding);
  s.align = align;
  s.range = stored_range(range);
  double pi = s.padding_inner, po = s.padding_outer;
  // The isfinite test catches NaN, which would slip through both comparisons. Inner padding stays
  // below 1 because bandwidth multiplies the step by 1 minus it.
  if (!std::isfinite(pi) || pi < 0.0 || pi >= 1.0) return tvx::err("padding_inner must be in [0, 1); got " + fmt_num(pi));
  if (!std::isfinite(po) || po < 0.0) return tvx::err("padding_outer must be >= 0; got " + fmt_num(po));
  if (!std::isfinite(align) || align < 0.0 || align > 1.0) return tvx::err("align must be in [0, 1]; got " + fmt_num(align));
  return s;
}

namespace {

struct Layout {
  double start, step;
};

Layout layout(const BandScale& s) {
  Pair r = s.range.value_or(Pair{0.0, 1.0});
  double n = static_cast<double>(s.domain.size());
  double pi = s.padding_inner, po = s.padding_outer;
  double span = r[1] - r[0];
  // With 3 categories, both paddings 0.1, align 0.5 and range 0 to 300, k is 2.9 + 0.2 = 3.1, the
  // step about 96.8 and the start about 9.7. A descending range gives a negative span, and so a
  // negative step and bandwidth.
  double k = (n - pi) + (po + po);
  // The floor of 1 keeps the step within the span when k is small, and avoids dividing by zero or
  // less for an empty domain.
  double st = span / std::max(k, 1.0);
  double start = r[0] + (span - st * (n - pi)) * s.align;
  return {start, st};
}

}  // namespace

double scale(const BandScale& s, const std::string& value) {
  long i = find_label(s.domain, value);
  // An unknown category has no position. A repeated one takes the place of its first occurrence,
  // though each repeat still takes up a step.
  if (i < 0) return std::nan("");
  Layout l = layout(s);
  return l.start + l.step * static_cast<double>(i);
}

double step(const BandScale& s) { return layout(s).step; }

double bandwidth(const BandScale& s) {
  if (s.domain.empty()) return 0.0;
  return (1.0 - s.padding_inner) * layout(s).step;
}

std::vector<std::string> ticks(const BandScale& s) { return s.domain; }
BandScale nice(const BandScale& s) { return s; }

std::string repr(const BandScale& s) {
  return "BandScale(domain=" + fmt_debug_str_list(s.domain) + ", padding_inner=" + fmt_num(s.padding_inner) +
         ", padding_outer=" + fmt_num(s.padding_outer) + ", align=" + fmt_num(s.align) + ")";
}

}  // namespace tvx::scale
