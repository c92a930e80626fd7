// The colours of a continuous scheme that stand apart from the page they are drawn on: the
// stretch of the scheme a colour scale draws from, and the neutral middle of a scheme through one.
#pragma once
#include <optional>

#include "color/color.hpp"
#include "color/scheme.hpp"

namespace tvx::color {

// A mark's colour stands out from the page when their contrast (as the WCAG measure it) is at
// least this: a lightness apart of about 25 (CIELAB L*) on a light page and on a dark one, which
// a point a few pixels across shows. (The 3 the WCAG ask of graphics read on their own would keep
// less than half of a light scheme on a light page, and leave its steps hard to tell apart.)
inline constexpr double kMarkContrastFloor = 2.0;
// The neutral middle of a diverging scheme stands apart from the page by this contrast at least:
// a grey a reader tells from the page, and from both halves, without reading it as a value of
// either side.
inline constexpr double kNeutralContrastFloor = 1.25;

// The stretch of a scheme a colour scale draws from: its positions [0, 0.5] onto
// [low_from, low_to] and (0.5, 1] onto [high_from, high_to]; the whole scheme by default. A
// scheme through a neutral middle has `middle`, the grey its position 0.5 takes: each half then
// runs from that grey to its end, straight from the grey to the first colour of the half that
// stands out from the page (its inner end), and along the scheme from there.
struct SchemeStretch {
  double low_from = 0, low_to = 0.5, high_from = 0.5, high_to = 1;
  std::optional<Color> middle{};
  // With a middle: the scheme's own colours at 0.5 and at the inner ends of the halves' stretches,
  // looked up once (scheme_stretch) for every value drawn.
  Color own_middle{}, low_inner{}, high_inner{};
  bool whole() const {
    return low_from == 0 && low_to == 0.5 && high_from == 0.5 && high_to == 1 && !middle;
  }
  // The scheme's position for a scale's position t, outside a neutral middle's run (NaN stays NaN).
  double at(double t) const;
  // The colour of a scale's position t (0 to 1) drawn from `scheme` through this stretch.
  Color colour(const ContinuousScheme& scheme, double t) const;
};

// The stretch of a built-in scheme a colour draws from on the page `page` (an unpainted or
// see-through one laid over white): where its colours stand out from the page (a contrast of
// kMarkContrastFloor at least), in the scheme's order. A scheme through a neutral middle
// (`halves`) keeps each half's own stretch and takes as its middle the grey of its middle's
// lightness, moved off the page to a contrast of kNeutralContrastFloor where it is nearer. The
// whole scheme where no colour of it stands out.
SchemeStretch scheme_stretch(const ContinuousScheme& scheme, bool halves, Color page);

}  // namespace tvx::color
