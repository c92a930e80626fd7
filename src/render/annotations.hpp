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
// that counts them. Positions given as data values follow the panel's broken axes.
std::vector<SceneNode> build_annotation_nodes(const std::vector<spec::AnnotationSpec>& annotations, const Rect& plot,
                                              const ResolvedScale& x, const ResolvedScale& y,
                                              const std::vector<AxisBreak>& breaks,
                                              std::vector<RenderWarning>& warnings);

// A data value placed along a panel axis: through the scale (beyond its domain along the
// scale's own curve); the plot's centre on a categorical axis or where the curve gives no
// position. `vertical` for the y axis.
double annotation_data_position(double v, const ResolvedScale& s, const Rect& plot, bool vertical);

}  // namespace tvx::render
