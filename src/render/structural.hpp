// Structural elements of the chart configuration, built per panel: a secondary y axis with its
// own series, broken axes and inset pictures.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "arrow/array.hpp"
#include "layout/theme.hpp"
#include "render/axis_break.hpp"
#include "render/error.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "render/scene.hpp"
#include "spec/encoding.hpp"
#include "spec/structural.hpp"

namespace tvx::render {

struct StructuralElements {
  std::vector<SceneNode> axis_nodes;          // appended to the panel's axes
  std::vector<SceneMarkGroup> mark_groups;    // appended to the panel's marks
  std::vector<SceneNode> annotation_nodes;    // appended to the panel's annotations
  std::vector<AxisBreak> axis_breaks;         // applied to the panel's ticks and marks
};

struct StructuralInputs {
  const arrow::RecordBatch& batch;            // the panel's rows
  const ResolvedScale& x;
  const ResolvedScale& y;
  Rect plot;
  const layout::ThemeInputs& theme;
  const spec::EncodingSlot& x_channel;       // the chart's x, of the panel's effective encoding
  std::uint64_t panel_id = 0;                 // names the panel's inset ids
  bool breaks = true;                         // false in polar and geographic panels
  bool report = true;                         // warnings only once per chart (its first panel)
  bool secondary_axis = true;                 // false where layout gave up the second axis' band
  bool flip = false;                          // flipped coordinates: the chart's x along the vertical axis
  const ResolvedColorScale* colour = nullptr;  // the chart's colour scale (its palette), if any
  bool polar = false;                         // a polar panel: no second y axis beside it
};

// Never fails: a problem inside one element makes it contribute less or nothing. Break
// elements on the same axis are merged into one break (their gaps together; the first one's
// style and size).
StructuralElements build_structural_elements(const std::vector<spec::StructuralSpec>& elements,
                                             const StructuralInputs& in, std::vector<RenderWarning>& warnings);

void build_secondary_y_axis(const spec::SecondaryYSpec& spec, const StructuralInputs& in, StructuralElements& out);

// The value extent [lo, hi] of a secondary axis as it is drawn: bars and rects stand on 0, so
// their axis reaches it.
inline void secondary_axis_extent_as_drawn(const spec::SecondaryYSpec& spec, double& lo, double& hi) {
  if (spec.mark == "bar" || spec.mark == "rect") lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
}

// The ticks of a secondary axis over the extent [lo, hi] as drawn: the round values the first
// axis takes over such an extent (about ten), and their labels in one form.
struct SecondaryAxisTicks {
  std::vector<double> values;
  std::vector<std::string> labels;
};
SecondaryAxisTicks secondary_axis_ticks(double lo, double hi);

// `index` is the element's place in the structural list (part of the inset's id prefix); the
// connector point follows the panel's `breaks`.
void build_inset(const spec::InsetSpec& spec, std::size_t index, const StructuralInputs& in,
                 const std::vector<AxisBreak>& breaks, StructuralElements& out, std::vector<RenderWarning>& warnings);

}  // namespace tvx::render
