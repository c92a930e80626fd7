// Chart annotations: the texts, arrows, rectangles, lines, spans, brackets, callouts and
// images of the chart configuration, placed in data values, pixels or plot fractions, as
// scene nodes of the first drawn panel.
#pragma once
#include <vector>

#include "render/axis_break.hpp"
#include "render/error.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "render/scene.hpp"
#include "spec/annotation.hpp"

namespace tvx::render {

// Never fails; an annotation that cannot be placed is dropped or drawn with fallbacks. Images
// whose source is not a PNG or JPEG data URL are dropped, with one ImageSourceRejected warning
// that counts them. Positions given as data values follow the panel's broken axes. `x` and `y`
// are the panel's horizontal and vertical scales; `flip` when the chart's coordinates are
// flipped (the annotations' x coordinates then lie along the vertical axis). The texts an
// annotation does not colour (a text's default colour, a span's or bracket's label, a callout's
// text) are dark grey, or where that would not read on the chart's background `ground` (or a
// callout's box) the one that reads best of it, the theme's font colour `font` and the background.
std::vector<SceneNode> build_annotation_nodes(const std::vector<spec::AnnotationSpec>& annotations, const Rect& plot,
                                              const ResolvedScale& x, const ResolvedScale& y,
                                              const std::vector<AxisBreak>& breaks, bool flip, const Color& ground,
                                              const Color& font, std::vector<RenderWarning>& warnings);

// Under a flip, a plot fraction along the axis of scale `s` of a channel's coordinate given as it
// stands on the unflipped chart: read from the far end of a continuous axis (low values run up
// and to the right, a continuous y's top end lies right), from the same end of a categorical one.
double flipped_plot_fraction(double f, const ResolvedScale& s);

// A data value placed along a panel axis: through the scale (beyond its domain along the
// scale's own curve); the plot's centre on a categorical axis or where the curve gives no
// position. `vertical` for the y axis.
double annotation_data_position(double v, const ResolvedScale& s, const Rect& plot, bool vertical);

}  // namespace tvx::render
