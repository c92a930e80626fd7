// Mark builders: one layer of one panel becomes one SceneMarkGroup. The dispatch over the
// mark kinds, the inputs every builder shares, the layer's resolved mark style, the per-row
// annotations (tooltips, links, descriptions) and the optional column readers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "base/default_init.hpp"
#include "color/scheme.hpp"
#include "numeric/wide.hpp"
#include "layout/layout_result.hpp"
#include "layout/theme.hpp"
#include "render/row_ledger.hpp"
#include "render/scale_resolve/resolved.hpp"
#include "render/scene.hpp"
#include "spec/chart.hpp"

namespace tvx::render {

// ---------------------------------------------------------------- mark style
struct ResolvedMarkStyle {
  std::optional<double> font_size, dx, dy, angle, limit, band_size, width, height;
  std::optional<std::vector<double>> stroke_dash;
  std::optional<std::string> font_weight, align, baseline, detail, cmap, interpolate, stroke_cap, stroke_join, shape;
  double stroke_width = 0;
  double opacity = 1;
  double size = 36;
  double corner_radius = 0;
  Color color;
  std::optional<Color> stroke;
  bool stroke_explicit = false;
  bool fill_explicit = false;     // the chart's mark style sets the fill
  // The chart's mark style leaves the fill or stroke unpainted ("none", "transparent"): shapes
  // are drawn without it, and lines (whose stroke is the mark) and texts are not seen.
  bool fill_none = false, stroke_none = false;
  bool opacity_explicit = false;  // the chart's mark style sets the opacity
  std::optional<bool> filled, line, borders, leader_line;
};

ResolvedMarkStyle resolve_mark_style(spec::MarkType mark, const std::optional<spec::MarkKwargsSpec>& style,
                                     const layout::ThemeInputs& theme);

// ---------------------------------------------------------------- build context
class LabelObstacles;
struct MarkBuildContext {
  const spec::Encoding& encoding;                 // the layer's channels
  const std::optional<spec::CoordKind>& coord;    // the chart's coordinate system
  Rect plot;                                      // the panel's plot area
  const layout::ThemeInputs& theme;
  const ResolvedScales& scales;
  const arrow::RecordBatch& batch;                // after position adjustment
  const ResolvedMarkStyle& style;
  // Where the image builder reports the sources and rasters it leaves out; none drops them.
  std::vector<RenderWarning>* warnings = nullptr;
  // The layer's rows before position adjustment (the same rows in the same order); none when
  // they are `batch` itself. A stack writes the end of each segment into the value column and
  // a jitter moves the values it spreads: a row's text, tooltip, link and description show
  // its own values, read here.
  const arrow::RecordBatch* unadjusted = nullptr;
  const arrow::RecordBatch& own_values() const { return unadjusted ? *unadjusted : batch; }
  // The stacking the layer's rows went through, if any (its anchor says which point of each
  // segment the value column holds).
  const spec::position::Stack* stack = nullptr;
  // The rectangle the panel's marks are cut to: the plot, or the canvas when the coordinate
  // system does not clip. None: the plot.
  std::optional<Rect> clip;
  // Whether the layer's rows were dodged: the pixel offsets then set the rows of one category
  // side by side, each in a slot of its band.
  bool dodged = false;
  // Whether the layer asks for the identity position: its marks stand where their rows put them,
  // over each other where they meet, as asked (no warning says so).
  bool identity = false;
  // Across facet panels (chart_rows set), the dodge's padding and its number of groups over the
  // chart's rows: the slots every panel's band is cut into.
  double dodge_padding = 0;
  std::size_t dodge_groups = 0;
  // Whether the chart draws sectors (arcs, or bars in polar coordinates) that its texts label.
  bool labels_sectors = false;
  // The layer's rows across every facet panel sharing its position axes, adjusted as `batch`
  // is (none: `batch` holds them all). Bars of a computed width take their width from the
  // gaps between these positions too, so that every panel draws them alike.
  const arrow::RecordBatch* chart_rows = nullptr;
  // The points the other layers of the panel draw, which placed labels keep off (none: the
  // labels keep off no marks).
  const LabelObstacles* label_obstacles = nullptr;
  // Whether the colour channel paints a text mark's texts: a chart whose own mark is text, or a
  // layer naming its own colour. A text layer that only inherits the chart's colour is printed
  // in the theme's font colour; the channel's colours then tell what lies under its texts.
  bool texts_take_colour = true;
  // Where such a layer's texts stand on the cells of a rect layer coloured by the same channel
  // (a heat map's labels), the opacity those cells are drawn at: each text then takes the
  // contrast colour cell labels take over the colour of its own row's cell.
  std::optional<double> texts_on_cells = std::nullopt;
  // The ledger of the layer's rows in this panel: an arm tells it the rows it leaves out for a
  // reason their values alone do not show (a pie's share, a label without room); the rows it
  // draws are read from its group's row list (none: nothing is told).
  PanelRows* rows = nullptr;
  void left_out(std::size_t row, LeftOutWhy why, std::string_view channel = {}, std::string_view field = {}) const {
    if (rows) rows->left_out(row, why, channel, field);
  }
};

// The slots a dodge cut a band into along the band axis (y when `along_y`): their number (one
// slot per distinct offset of the layer's rows; across facet panels, one per group of the
// chart's rows) and the distance between neighbouring slots, which no mark of one slot may span
// beyond. One slot without a bound when the layer was not dodged.
struct DodgeSlots {
  std::size_t count = 1;
  double spacing = std::numeric_limits<double>::infinity();
  // The extent across the band of a mark that spans `extent` undodged: its share of one slot,
  // at most the slots' spacing.
  double fit(double extent) const { return std::min(extent / static_cast<double>(count), spacing); }
};
DodgeSlots dodge_slots(const MarkBuildContext& ctx, bool along_y);

// Never fails: missing channels, unreadable columns and unsupported coordinate systems give
// an empty group of the mark's kind; rows that cannot be placed are skipped.
SceneMarkGroup build_layer_marks(spec::MarkType mark, const MarkBuildContext& ctx);

// ---------------------------------------------------------------- row annotations
struct TooltipColumn {
  std::string name;
  arrow::OptStrings values;
};
struct RowAnnotations {
  std::vector<TooltipColumn> tooltip_columns;
  std::optional<arrow::OptStrings> hrefs;  // links with an unsafe scheme already dropped
  std::optional<arrow::OptStrings> descriptions;
  bool any() const { return !tooltip_columns.empty() || hrefs || descriptions; }
};
RowAnnotations read_row_annotations(const spec::Encoding& encoding, const arrow::RecordBatch& batch);
// Entry r for row r of the batch (the lists of a group); takes the link and description texts.
void set_row_annotation_lists(SceneMarkGroup& group, RowAnnotations&& a);
// Entry k for row rows[k].
void set_row_annotation_lists_at(SceneMarkGroup& group, const RowAnnotations& a, const std::vector<std::uint64_t>& rows);
// When the layer has any tooltip, link or description: the per-row lists and the row each
// node was drawn from, so the writers pair every entry with its own node. Otherwise nothing.
void attach_row_annotations(SceneMarkGroup& group, RowAnnotations&& a, std::vector<std::uint64_t>&& node_rows);

// A link target kept only when it is a relative reference, a fragment, or uses the http,
// https or mailto scheme.
std::optional<std::string> safe_link(std::string_view target);

// The outline of an annular sector (angles in radians, clockwise from straight up).
std::vector<PathCommand> annular_sector_path(double cx, double cy, double r_in, double r_out, double a0, double a1);
// The top edge of an area through its points with the interpolation; with `along_y` (a flipped
// chart, whose x values lie along y) the steps are taken along y.
std::vector<PathCommand> append_area_path(const std::vector<std::pair<double, double>>& points,
                                          const std::optional<std::string>& interpolate, bool along_y = false);

// ---------------------------------------------------------------- shared helpers
// Optional column readers: an absent channel or an unreadable column is none.
std::optional<arrow::OptF64s> read_f64(const arrow::RecordBatch& b, const spec::EncodingSlot& ch);
std::optional<arrow::OptStrings> read_strings(const arrow::RecordBatch& b, const spec::EncodingSlot& ch);
// The text of each row of a channel's column, as texts, tooltips, labels and descriptions
// print it: texts as they are, Boolean as true and false, numbers in the channel's number
// format (else their default text), dates and timestamps in the channel's time format (its
// format when that holds a '%' directive) else as their categories read (the time, as finely
// as the column's values need), and numbers of the format type "time" or of a temporal channel
// as times of epoch milliseconds likewise; times of day as times ("01:00:00", or in a time
// format), durations as their counts with their unit ("90 s"). None when the column is missing
// or has no text (a column preparation refuses for these channels); a null (or, for numbers,
// non-finite) value has none.
std::optional<arrow::OptStrings> channel_value_texts(const arrow::RecordBatch& b, const spec::EncodingSpec& ch);
// The text channel's channel_value_texts; none when the channel is absent.
std::optional<arrow::OptStrings> text_channel_contents(const arrow::RecordBatch& b, const spec::EncodingSlot& ch);
std::optional<arrow::OptStrings> read_category_strings(const arrow::RecordBatch& b, const spec::EncodingSlot& ch);
std::optional<std::vector<std::string>> read_category_or_null(const arrow::RecordBatch& b,
                                                              const spec::EncodingSlot& ch);
// A channel's column as category codes: any column with a value text, or (string_codes)
// string columns and string dictionaries only.
std::optional<arrow::CategoryCodes> read_category_codes(const arrow::RecordBatch& b, const spec::EncodingSlot& ch);
std::optional<arrow::CategoryCodes> read_string_codes(const arrow::RecordBatch& b, const spec::EncodingSlot& ch);

// The value of row i of an optional numeric column, when present and finite.
inline std::optional<double> finite_at(const std::optional<arrow::OptF64s>& col, std::size_t i) {
  if (!col || i >= col->size() || !(*col)[i] || !std::isfinite(*(*col)[i])) return std::nullopt;
  return *(*col)[i];
}
inline std::optional<double> present_at(const std::optional<arrow::OptF64s>& col, std::size_t i) {
  if (!col || i >= col->size() || !(*col)[i]) return std::nullopt;
  return *(*col)[i];
}
// Whether row i lacks a value of a channel read (as `col`) for a scale without a neutral value
// (size, opacity): any value drawn would read as data, so the row is left out.
inline bool missing_at(const std::optional<arrow::OptF64s>& col, std::size_t i) { return col && !finite_at(col, i); }
// Whether row i has no place on the scale `s` that reads `col` (size, opacity): it lacks a value
// (missing_at), or the scale has no place for it (a log scale's 0, or a value of the other sign
// than its domain's), where any value drawn would read as one of the domain's.
inline bool unplaced_at(const std::optional<arrow::OptF64s>& col, std::size_t i, const ResolvedScale* s) {
  if (missing_at(col, i)) return true;
  return col && s && s->off_log_domain(*(*col)[i]);
}
inline double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// A layer's opacity channel as its marks read it: each row's number, or, on an opacity scale of
// categories, each row's opacity there (none for a row without a category, or of one the scale
// lacks); none without the channel.
struct RowOpacities {
  std::optional<arrow::OptF64s> values;
  bool of_categories = false;  // `values` are the categories' opacities
  explicit operator bool() const { return values.has_value(); }
};
RowOpacities read_row_opacities(const MarkBuildContext& ctx);
// The opacity of row i: its value on the chart's opacity scale, the one every mark and its
// legend read (a layer's own channel, which no scale reads, as opacities clamped to [0, 1]), or
// its category's; `fallback` (the style's) for a row without a value.
double row_opacity(const MarkBuildContext& ctx, const RowOpacities& o, std::size_t i, double fallback);
// Whether row i is left out for want of an opacity value on the chart's opacity scale
// (unplaced_at: any opacity drawn would read as one): points, rects, arcs and polygons, whose
// opacity is their whole paint.
inline bool opacity_missing(const MarkBuildContext& ctx, const RowOpacities& o, std::size_t i) {
  if (!ctx.scales.opacity) return false;
  return o.of_categories ? missing_at(o.values, i) : unplaced_at(o.values, i, &*ctx.scales.opacity);
}
// Whether row i's opacity value has no place on the chart's log scale of opacities (a 0, or a
// value of the other sign than its domain's): such a row is left out by every mark. Bars, rules,
// ticks, segments and texts draw a row without a value at the style's opacity.
inline bool opacity_off_scale(const MarkBuildContext& ctx, const RowOpacities& o, std::size_t i) {
  if (!ctx.scales.opacity || o.of_categories) return false;
  const std::optional<double> v = finite_at(o.values, i);
  return v && ctx.scales.opacity->off_log_domain(*v);
}

// Positions of one channel's rows on its scale: continuous scales map numbers, the ordinal
// scale maps category labels to band centres. None when the column cannot be read.
using PositionColumn = std::vector<double, DefaultInitAllocator<double>>;
struct AxisPlacement {
  // NaN where a row has no position; left unset by a resize (the reader writes every entry).
  PositionColumn pos;
  std::size_t rows = 0;
  // Placed beyond the domain (`beyond_domain`): the rows whose position lies beyond the double
  // range (NaN in `pos`), in row order, with that position.
  std::vector<std::pair<std::size_t, numeric::Wide>> far;
};
// With `beyond_domain`, a number outside an unclamped domain is placed along the scale's
// curve beyond it (ResolvedScale::extended_position) instead of having no position.
std::optional<AxisPlacement> place_channel(const arrow::RecordBatch& b, const spec::EncodingSlot& ch,
                                           const ResolvedScale& scale, bool beyond_domain = false);

// ---------------------------------------------------------------- beyond the domain
// Lines, areas, ribbons, rules, segments, bars and rects are drawn through their rows outside an
// explicit domain, to the edge of the plot, where the panel's clip (or the canvas) cuts them. Such a row's position is the scale's extension beyond
// its domain, which can lie as far off as the data: the shape is then cut to `reach`, the
// clip widened by more than its strokes can reach (`stroke_width`, its joins and ends), so
// every coordinate stays near the canvas. Cutting keeps all that lies within that rectangle as
// it is and replaces each part beyond it by a way along its edges, never seen.
using Points = std::vector<std::pair<double, double>>;
// The position of a number: map_value, else (outside an unclamped domain) the extension;
// none for the ordinal variant and where neither is finite.
std::optional<double> map_beyond_domain(const ResolvedScale& scale, double v);
// map_beyond_domain when `beyond`, else map_value.
inline std::optional<double> map_position(const ResolvedScale& scale, double v, bool beyond) {
  return beyond ? map_beyond_domain(scale, v) : scale.map_value(v);
}
// Whether marks of this context are drawn beyond the domain (not projected later).
bool draws_beyond_domain(const MarkBuildContext& ctx);
Rect reach(const MarkBuildContext& ctx, double stroke_width);
bool all_within(const Points& pts, const Rect& r);
// An open polyline cut to `r`: one piece, empty when nothing of it lies within.
Points cut_polyline(const Points& pts, const Rect& r);
// A closed outline cut to `r` (its last point joins its first).
Points cut_polygon(const Points& pts, const Rect& r);
// The same for points of which some lie beyond the double range (a row far beyond the domain,
// AxisPlacement::far): each segment is cut along its own line, and what is kept is near `r`.
using WidePoint = std::pair<numeric::Wide, numeric::Wide>;
using WidePoints = std::vector<WidePoint>;
Points cut_polyline(const WidePoints& pts, const Rect& r);
Points cut_polygon(const WidePoints& pts, const Rect& r);
// The part of the segment (x1, y1)-(x2, y2) within `r`; false when none.
bool cut_segment(double& x1, double& y1, double& x2, double& y2, const Rect& r);
// The part of the rectangle (x, y, w, h) within `r`; false when none.
bool cut_rect(double& x, double& y, double& w, double& h, const Rect& r);
// The position of a number beyond the domain, also where it passes the double range
// (ResolvedScale::extended_position_wide); none where map_beyond_domain has none for another
// reason.
std::optional<numeric::Wide> wide_beyond_domain(const ResolvedScale& scale, double v);
// The part of the segment a-b within `r`, as doubles; false when none.
bool cut_segment(const WidePoint& a, const WidePoint& b, const Rect& r, double& x1, double& y1, double& x2,
                 double& y2);

// Colour of each row from the colour channel and scale (the style's colour where none).
// The colour of each row through the colour scale; a row without a colour value (null, NaN,
// or a column of nulls) takes the null colour, a label the scale does not know none.
struct RowColours {
  std::optional<arrow::CategoryCodes> categories;  // categorical scale
  std::vector<std::optional<Color>> category_colours;  // the colour of each category label
  std::optional<arrow::OptF64s> values;             // continuous scale
  bool all_null = false;                            // a column of the Null type
  std::optional<Color> null_colour;                 // set when rows are coloured by a scale
  std::optional<Color> at(const ResolvedScales& s, std::size_t i) const;
};
RowColours read_row_colours(const MarkBuildContext& ctx);

// The series of a line, area or ribbon layer: its rows split by their colour values (of any
// column type: a number is a series of its own, as a category is), by a detail column and the
// values of an area's opacities (`by_detail`), and by the values of a line's dash, width and
// opacities (`by_dash`; a channel of the colour's field parts nothing more), each in row order;
// series in order of first occurrence. Without a colour scale the colour values split nothing.
struct Series {
  std::optional<std::string> key;  // colour key (the value's category text)
  std::vector<std::size_t> rows;
  bool null_key = false;  // split by colour, its rows have no colour value
};
std::vector<Series> split_series(const MarkBuildContext& ctx, std::size_t n, bool by_detail, bool by_dash);
// The runs of rows a line, an area or a ribbon joins: `rows` in their order, cut at each row
// without a place (`placed` false), which stands in none: the mark ends before such a row and
// starts again after it.
std::vector<std::vector<std::size_t>> placed_runs(const std::vector<std::size_t>& rows,
                                                  const std::function<bool(std::size_t)>& placed);
// The colour of a series split by colour: its value's on the colour scale (a number's on a
// continuous scale, through `colours`, as its first row's), the null colour for rows without
// one; `fallback` for a series not split by colour or a value the scale does not know.
Color series_colour(const MarkBuildContext& ctx, const RowColours& colours, const Series& s, Color fallback);
// The row colours series_colour reads: those of a continuous colour scale (none otherwise).
RowColours series_row_colours(const MarkBuildContext& ctx);

// The dash of each row from the stroke_dash channel: a number is a dash code (dash_pattern), a
// category (text, Boolean, time) takes its pattern on the chart's dash scale, rows without a
// value that of its "null" entry.
struct RowDashes {
  std::optional<arrow::OptF64s> codes;
  std::optional<arrow::CategoryCodes> categories;
  std::vector<std::vector<double>> category_patterns;  // of each category label
  std::vector<double> null_pattern;
  bool any() const { return codes || categories; }
  // The dash of row i: its own, else `fallback` (the mark style's); none for a solid line.
  std::optional<std::vector<double>> at(std::size_t i, const std::optional<std::vector<double>>& fallback) const;
};
RowDashes read_row_dashes(const MarkBuildContext& ctx);

// A shape's fill of colour `c`, or none where the mark style leaves it unpainted.
inline std::optional<Color> style_fill(const ResolvedMarkStyle& st, Color c) {
  return st.fill_none ? std::nullopt : std::optional<Color>(c);
}
// A line's colour `c`, of no alpha where the mark style leaves its stroke unpainted (a text's
// where it leaves its fill so, `fill`).
inline Color style_line(const ResolvedMarkStyle& st, Color c, bool fill = false) {
  if (fill ? st.fill_none : st.stroke_none) c.a = 0;
  return c;
}

// `font`, or `ground` where that one reads better over `fill` as it is seen over an opaque
// `ground` (a label on a dark cell or bar under a dark font): by their contrast with it.
Color readable_over(const Color& fill, const Color& font, const Color& ground);

// The continuous scheme a raster-like mark colours its values with: the layer's colour map,
// else the theme's sequential scheme, else viridis.
color::ContinuousScheme raster_scheme(const MarkBuildContext& ctx);

// make_line_style: cap and join by their exact names.
LineStyle make_line_style(Color color, const std::optional<std::vector<double>>& dash,
                          const std::optional<std::string>& cap, const std::optional<std::string>& join, double width,
                          double opacity);
std::optional<StrokeCap> stroke_cap_from(const std::optional<std::string>& s);
std::optional<StrokeJoin> stroke_join_from(const std::optional<std::string>& s);

// Labels fitted to their cells (heat-map cells; the category bands of text on bars): a label
// fits its cell when its measured width and line height, kLabelPad inside each side, lie in
// the cell. Label i has the set font size size[i] and spans extent_x[i] across and extent_y[i]
// down at that size (its box turned by its angle). The labels that fit at the readable size
// kReadableFontSize (their set size when that is smaller) share one fraction of their set
// sizes, the largest at which all of them fit and at most 1, none drawn below that readable
// size; the others are left out. Returns each label's drawn size, 0 when it is left out.
inline constexpr double kReadableFontSize = 8;
inline constexpr double kLabelPad = 1;
std::vector<double> fit_label_sizes(const std::vector<double>& size, const std::vector<double>& extent_x,
                                    const std::vector<double>& extent_y, double cell_w, double cell_h);
// The same with a cell of its own for each label: cell(i) is (width, height) of label i's cell
// (the segments of a stack).
std::vector<double> fit_label_sizes(const std::vector<double>& size, const std::vector<double>& extent_x,
                                    const std::vector<double>& extent_y,
                                    const std::function<std::pair<double, double>(std::size_t)>& cell);
// Whether marks are drawn where they are built: not projected later onto polar or map
// coordinates.
bool built_in_place(const MarkBuildContext& ctx);
// Whether a text layer of a polar chart is placed by its builder, each text in the sector of
// its row (its slice of the angular channel's total, or its category's slot), rather than
// projected from the plot afterwards: when the chart draws sectors and the layer's angular
// channel is set.
bool texts_on_polar_sectors(const MarkBuildContext& ctx);
// The channel whose values a layer of arcs under `coord` (none: a polar system's defaults) cuts
// a turn into, each row's slice its share of their positive total (a pie); none when its arcs
// take explicit angles or a slot per category.
const spec::EncodingSlot* pie_share_channel(const spec::Encoding& encoding, const std::optional<spec::CoordKind>& coord,
                                            const ResolvedScales& scales);

// The builders of the mark families.
SceneMarkGroup build_point_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_line_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_area_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_rule_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_tick_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_segment_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_bar_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_rect_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_text_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_label_marks(const MarkBuildContext& ctx);
// The texts and labels of a panel's groups (cartesian, in drawing order) read on what they
// stand on: one running from its place across the end of a bar or cell moves the least way that
// puts it wholly beside the mark (within the plot) or inside it (where it fits), and one on a
// mark whose colour reads at less than 3:1 on a large share of what it stands on (bars, cells,
// points, the page) takes the first of the theme's font and page colours, black and white that
// reads at 3:1 on all of it, else the one that reads best.
void read_texts_over_marks(std::vector<SceneMarkGroup>& groups, const Rect& plot, const layout::ThemeInputs& theme);
SceneMarkGroup build_image_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_ribbon_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_polygon_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_arc_marks(const MarkBuildContext& ctx);
SceneMarkGroup build_geoshape_marks(const MarkBuildContext& ctx);

// Polar geometry of the arc builders: the centre of the plot, the radii in pixels and the
// angles in radians (clockwise from straight up).
struct PolarFrame {
  double cx = 0, cy = 0, inner = 0, outer = 0, start = 0, pad = 0;
  bool counter_clockwise = false;
  // The screen angles (clockwise from the top; first < second when drawn) of the sweep from t0
  // to t1 (t0 <= t1) along the system's direction from its start, each end drawn in by half of
  // `pad`.
  std::pair<double, double> sweep(double t0, double t1, double pad) const {
    if (counter_clockwise) return {start - t1 + pad / 2, start - t0 - pad / 2};
    return {start + t0 + pad / 2, start + t1 - pad / 2};
  }
};
// A polar chart's ring (from its hole out to its outer radius, where the sectors grow with their
// values) keeps this share of the outer radius at least: a hole given wider is drawn narrower,
// so that a sector's outer radius grows with its value at every size.
inline constexpr double kPolarRingShare = 0.25;
// The radius of the hole drawn for a hole given of `inner` inside a circle of `outer`.
double polar_hole(double inner, double outer);
// The frame of a polar chart on a plot: the centre, the outer radius given or half the plot's
// smaller side, and the hole (polar_hole).
PolarFrame polar_frame(const spec::coord::Polar& polar, const Rect& plot);
// The sectors of an angular channel of categories take one slot each, in order of first
// appearance: slot k of n spans (a0, a1), the n equal slots running along the system's direction
// from the start angle, each narrowed by the pad angle (a thousandth of a radian for one slot
// without one).
std::pair<double, double> category_slot(const PolarFrame& f, std::size_t k, std::size_t n);
// The categories of a channel in the order of their slots (texts of the present rows, each at
// its first appearance); none when the column cannot be read.
std::optional<std::vector<std::string>> category_slots(const arrow::RecordBatch& batch, const spec::EncodingSlot& ch);
// Whether the sectors of an arc layer stand in the slots of its angular channel's categories
// (build_polar_category_arcs): the channel holds categories by its type, or without one by its
// scale, and the layer gives no second angle or radius.
bool arcs_in_category_slots(const spec::Encoding& e, const spec::coord::Polar& polar, const ResolvedScales& scales);
// Sectors of an arc layer whose angular channel holds categories: equal slots in order of
// first appearance, each sector reaching out by the radial value.
SceneMarkGroup build_polar_category_arcs(const MarkBuildContext& ctx, const PolarFrame& frame,
                                         const spec::EncodingSlot& theta, const spec::EncodingSlot& radial,
                                         const ResolvedScale& radial_scale);

// An image source that may be written into the output: a data URL of a PNG or JPEG picture
// (media type compared without regard to case).
bool is_safe_image_source(std::string_view url);

inline SceneMarkGroup empty_group(SceneMarkKind k) {
  SceneMarkGroup g;
  g.kind = k;
  g.data_indices.emplace();
  return g;
}

}  // namespace tvx::render
