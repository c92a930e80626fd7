// Broken axes: stretches of an axis' data domain left out, the freed length shared by the
// remaining pieces, a marker at every break. The panel is built with its ordinary scales; the
// break is applied afterwards in pixel space, by moving the finished nodes along the axis
// (and the axis' ticks before they are drawn).
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layout/layout_result.hpp"
#include "layout/text_metrics.hpp"
#include "layout/theme.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "render/scene.hpp"
#include "spec/structural.hpp"

namespace tvx::render {

// Where a point that falls into a gap goes: far outside any canvas.
inline constexpr double kHiddenCoordinate = -99999.0;

// One visible piece of the axis: the stretch [from_start, from_end] of the unbroken axis
// (pixels, as the panel's scale draws it) is drawn over [pixel_start, pixel_end].
struct BreakSegment {
  double from_start = 0, from_end = 0;
  double pixel_start = 0, pixel_end = 0;
};

struct AxisBreak {
  bool vertical = false;        // the y axis (the element's `axis` exactly "y"); else the x axis
  bool movable = true;          // false on a categorical axis: markers only, nothing moves
  double extent_start = 0;      // the plot's extent along the axis, from the axis start
  double extent_end = 0;        // (x to x + w; y + h to y)
  std::vector<BreakSegment> segments;             // from the axis start onwards
  std::vector<std::pair<double, double>> gaps;    // left-out stretches (unbroken pixels, lo < hi), ascending
  std::vector<double> break_positions;            // one between each two segments

  bool moves_nothing() const { return !movable || gaps.empty(); }
  // The new position of an unbroken coordinate along the axis; none when it lies in a gap (or
  // is not a number). Coordinates beyond the plot's extent stay where they are.
  std::optional<double> map(double v) const;
  // For v in a gap: the unbroken position of that gap's edge on the side of `toward`, when
  // that edge is visible and `toward` does not lie in the same gap.
  std::optional<double> edge_toward(double v, double toward) const;
  // For v in a gap: the nearer visible edge of its gap.
  std::optional<double> nearest_edge(double v) const;
  // A point placed by data value (an annotation, a connector's end): moved, or onto the
  // nearer edge of the gap it falls into; unchanged when the break moves nothing.
  double place(double v) const;
};

// `v` placed through every break along the axis (`vertical` for the y axis).
double place_through_breaks(double v, bool vertical, const std::vector<AxisBreak>& breaks);

struct PreparedBreak {
  AxisBreak axis_break;
  std::vector<SceneNode> markers;
};

// One break from its specification (with the gaps of any further specification on the same
// axis merged in by the caller), the panel's plot rectangle and scales.
PreparedBreak prepare_axis_break(const spec::BreakAxisSpec& spec, const Rect& plot, const ResolvedScale& x,
                                 const ResolvedScale& y, const layout::ThemeInputs& theme);

// The break pass over one finished mark group: every node moves along the axis of each break.
void apply_axis_breaks(SceneMarkGroup& marks, const std::vector<AxisBreak>& breaks);
// One node (groups descended); exposed for tests.
void remap_node_through_break(SceneNode& node, const AxisBreak& b);

// An axis' ticks and minor ticks moved through the breaks along it (ticks in gaps dropped),
// before the axis and its grid lines are drawn; true when a break moved them.
bool break_axis_ticks(layout::AxisLayout& axis, const std::vector<AxisBreak>& breaks);
// The major ticks of an axis of numbers broken once, made afresh piece by piece: each piece
// its own ticks and labels over the stretch of the domain it shows (about one per 40 pixels,
// two at least). The labels of all pieces read as one run along the axis: in the axis' number
// `label_format` when it has one, else with as many digits as tell neighbours apart, in one form.
// Labels wider than `room` (the widest label the layout gave the axis room for, and some slack)
// would leave that room: the axis then keeps its own ticks, moved. Other scales, and axes broken
// twice or not at all, keep their ticks.
void piece_ticks(layout::AxisLayout& axis, const std::vector<AxisBreak>& breaks, const ResolvedScale& scale,
                 const std::optional<std::string>& label_format, const layout::TextMetrics& metrics,
                 double font_size, double room);

}  // namespace tvx::render
