#include "color/stretch.hpp"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <vector>

#include "color/palette.hpp"

namespace tvx::color {

namespace {

// Positions of a scheme looked at to find where it stands out, and the halvings that find each
// end of that stretch between two of them.
constexpr int kStretchSamples = 256, kStretchHalvings = 30;

// The longest stretch of [a, b] whose colours stand out from `page` (of two alike, the one nearer
// `outer`, the end of the scheme it reaches toward), its ends found between the positions looked
// at; none (`found` false) when no colour of it stands out. With a `side`, only colours lighter
// than the page (above 0) or darker (below 0) count.
struct Stretch {
  double from = 0, to = 0;
  bool found = false;
  double length() const { return found ? to - from : 0.0; }
};
Stretch standing_out(const ContinuousScheme& scheme, const Color& page, double a, double b, double outer,
                     int side = 0) {
  const int n = kStretchSamples;
  const double page_light = relative_luminance(page);
  auto at = [&](int k) { return a + (b - a) * k / n; };
  auto shows = [&](double t) {
    const Color c = scheme.sample(t);
    if (side != 0 && (relative_luminance(c) >= page_light ? 1 : -1) != side) return false;
    return contrast_ratio(c, page) >= kMarkContrastFloor;
  };
  std::vector<bool> seen(n + 1);
  for (int k = 0; k <= n; ++k) seen[k] = shows(at(k));
  int best_from = -1, best_to = -1;
  const bool from_b = outer == b;
  for (int k = 0; k <= n;) {
    if (!seen[k]) {
      ++k;
      continue;
    }
    int j = k;
    while (j + 1 <= n && seen[j + 1]) ++j;
    const int len = j - k, best = best_to - best_from;
    if (best_from < 0 || len > best || (len == best && from_b)) best_from = k, best_to = j;
    k = j + 1;
  }
  if (best_from < 0) return Stretch{};
  // (each end between the last position that shows and the first that does not)
  auto edge = [&](double in, double out) {
    for (int h = 0; h < kStretchHalvings; ++h) {
      const double m = 0.5 * (in + out);
      (shows(m) ? in : out) = m;
    }
    return in;
  };
  const double from = best_from == 0 ? a : edge(at(best_from), at(best_from - 1));
  const double to = best_to == n ? b : edge(at(best_to), at(best_to + 1));
  return Stretch{from, to, true};
}

Color grey(int level) {
  const auto v = static_cast<std::uint8_t>(level);
  return Color{v, v, v, 255};
}

// A grey this many levels or fewer from the null colour's would read as a missing value.
constexpr int kNullGreyApart = 24;

// The grey of `c`'s lightness (the level whose luminance is nearest its), moved away from the
// page, a level at a time, until their contrast is kNeutralContrastFloor at least: toward the
// side of the page `toward` names (lighter when above 0, darker below; else the side it lies
// on), or the other where that side has no room. Moved past the null colour's grey, which a
// value never takes.
Color neutral_apart(const Color& c, const Color& page, int toward) {
  const double target = relative_luminance(c);
  int level = 0;
  for (int v = 1; v <= 255; ++v)
    if (std::fabs(relative_luminance(grey(v)) - target) < std::fabs(relative_luminance(grey(level)) - target))
      level = v;
  const double page_light = relative_luminance(page);
  const int side = toward != 0 ? toward : relative_luminance(grey(level)) >= page_light ? 1 : -1;
  for (int dir : {side, -side}) {
    auto apart = [&](int v) {
      return (relative_luminance(grey(v)) >= page_light ? 1 : -1) == dir &&
             contrast_ratio(grey(v), page) >= kNeutralContrastFloor && std::abs(v - k_null_color.r) > kNullGreyApart;
    };
    for (int v = level; v >= 0 && v <= 255; v += dir)
      if (apart(v)) return grey(v);
  }
  return grey(level);
}

std::uint8_t blend_channel(std::uint8_t a, std::uint8_t b, double s) {
  return static_cast<std::uint8_t>(std::lround(static_cast<double>(a) + s * (static_cast<double>(b) - a)));
}

}  // namespace

double SchemeStretch::at(double t) const {
  if (whole() || std::isnan(t)) return t;
  if (t <= 0.5) return low_from + 2 * std::max(t, 0.0) * (low_to - low_from);
  return high_from + 2 * (std::min(t, 1.0) - 0.5) * (high_to - high_from);
}

Color SchemeStretch::colour(const ContinuousScheme& scheme, double t) const {
  if (!middle || std::isnan(t)) return scheme.sample(at(t));
  t = std::clamp(t, 0.0, 1.0);
  if (t == 0.5) return *middle;
  // (the scheme's position the share of the half from the middle reaches, and the inner end
  // of the half's stretch: nearer the middle a straight run from the grey takes its place)
  const bool low = t < 0.5;
  const double share = 2 * std::fabs(t - 0.5);
  const double p = low ? 0.5 - share * (0.5 - low_from) : 0.5 + share * (high_to - 0.5);
  const double inner = low ? low_to : high_from;
  const Color at_p = scheme.sample(p);
  if (inner == 0.5) {
    // A half that stands out up to its middle: the scheme's colours, moved by what the grey
    // differs from the scheme's own middle, wholly at the middle and not at all at the end.
    const Color& own = own_middle;
    auto moved = [&](std::uint8_t c, std::uint8_t grey, std::uint8_t mid) {
      const double v = c + (1 - share) * (static_cast<double>(grey) - mid);
      return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return Color{moved(at_p.r, middle->r, own.r), moved(at_p.g, middle->g, own.g), moved(at_p.b, middle->b, own.b),
                 at_p.a};
  }
  if (low ? p <= inner : p >= inner) return at_p;
  const double s = (p - 0.5) / (inner - 0.5);
  const Color& to = low ? low_inner : high_inner;
  return Color{blend_channel(middle->r, to.r, s), blend_channel(middle->g, to.g, s), blend_channel(middle->b, to.b, s),
               blend_channel(middle->a, to.a, s)};
}

SchemeStretch scheme_stretch(const ContinuousScheme& scheme, bool halves, Color page) {
  if (page.a != 255) page = composite_over(page, Color{255, 255, 255, 255});
  SchemeStretch s;
  if (halves) {
    // Both halves, and the grey between them, on one side of the page (lighter or darker, the
    // side where the halves' stretches together are longest): the runs from the grey to their
    // inner ends then stand apart from the page all the way. (A half with nothing on that side
    // is drawn whole.)
    int side = 0;
    Stretch low, high;
    for (int sd : {-1, 1}) {
      const Stretch l = standing_out(scheme, page, 0, 0.5, 0, sd), h = standing_out(scheme, page, 0.5, 1, 1, sd);
      if ((l.found || h.found) && (side == 0 || l.length() + h.length() > low.length() + high.length()))
        side = sd, low = l, high = h;
    }
    if (low.found) s.low_from = low.from, s.low_to = low.to;
    if (high.found) s.high_from = high.from, s.high_to = high.to;
    s.own_middle = scheme.sample(0.5);
    s.middle = neutral_apart(s.own_middle, page, side);
    s.low_inner = scheme.sample(s.low_to);
    s.high_inner = scheme.sample(s.high_from);
  } else {
    const Stretch r = standing_out(scheme, page, 0, 1, 0);
    if (!r.found || (r.from == 0 && r.to == 1)) return s;
    s = SchemeStretch{r.from, 0.5 * (r.from + r.to), 0.5 * (r.from + r.to), r.to};
  }
  return s;
}

}  // namespace tvx::color
