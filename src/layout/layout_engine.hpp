// The layout engine: viewport + chart facts + measured axis inputs + facet groups + legend
// inputs + theme + text metrics -> LayoutResult or LayoutError.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/limits.hpp"
#include "base/result.hpp"
#include "layout/layout_result.hpp"
#include "layout/text_metrics.hpp"
#include "layout/theme.hpp"

namespace tvx::layout {

// ---------------------------------------------------------------- chart facts
// The few facts of a chart that layout reads. Filled from the chart specification by one
// adapter (render::layout_chart_facts, shared by compute_layout and the render driver).
struct FacetWrap {
  std::uint32_t ncols = 0;
};
struct FacetGrid {
  std::uint32_t nrows = 0, ncols = 0;
};
using FacetMode = std::variant<FacetWrap, FacetGrid>;

struct FacetFacts {
  std::string field;
  std::optional<std::string> row;
  FacetMode mode = FacetWrap{};
  std::optional<double> spacing;
};

struct TitleFacts {
  std::string text;
  std::optional<std::string> subtitle;
  std::optional<std::string> anchor;
  std::optional<double> offset;
  std::optional<double> font_size;
  std::optional<double> subtitle_font_size;
};

struct ChartLayoutFacts {
  std::optional<FacetFacts> facet;
  std::optional<TitleFacts> title;
  std::optional<double> fixed_ratio;  // set when the coordinate system is the fixed kind
  // The room the texts of text marks need past the plot's left and right ends to stay whole on
  // the canvas (a chart without facets): the plot narrows by it, keeping half its width.
  double mark_text_left = 0, mark_text_right = 0;
  // The room they need above the plot, clear of a title, a legend or a strip title above it and
  // on the canvas: each panel's plot lowers by it, keeping half its height.
  double mark_text_top = 0;
};

// ---------------------------------------------------------------- inputs
struct TickFractions {
  std::vector<double> major;
  std::vector<double> minor;
  double inset = 0;
  // One per `major` entry where the axis has an anchor: each tick's place in tick steps from it
  // (AxisTick::steps_from_anchor); empty otherwise (categories, logarithms, values given).
  std::vector<std::int64_t> steps_from_anchor;
  // The middles of the categories of a band or point scale, placed by its padding: labels of
  // categories still (elided rather than left out), not of values.
  bool categories = false;
};

// Ticks an axis may take in place of its own: their labels and fractions.
struct TickLevel {
  std::vector<std::string> labels;
  TickFractions fractions;
};

struct AxisLayoutInput {
  std::optional<double> label_angle;
  std::optional<double> title_font_size;
  std::optional<double> title_padding;
  std::optional<double> label_padding;
  std::vector<std::string> tick_labels;
  std::optional<std::string> title;
  // Carried for the record's other readers; layout only copies them.
  std::optional<std::string> label_format;
  std::optional<std::string> label_format_type;
  std::optional<std::vector<double>> tick_values;
  // The time format the labels of a time axis are written in (values given to the axis are
  // written in it too); none: the calendar's own labels.
  std::optional<std::string> time_format;
  std::optional<std::string> extra;
  std::optional<TickFractions> tick_fractions;
  bool show_labels = true, show_ticks = true, show_domain = true, show_grid = true;
  std::optional<Color> title_color_rgba;
  AxisOrient orient = AxisOrient::Bottom;
  // Set by layout for values it lays straight on one line where their cascade would leave the
  // plot no room: an x axis neither wraps nor turns them, and thins those that would meet.
  bool straight = false;
  // Coarser ticks of the axis's scale, finest first (the calendar steps of a time axis, the
  // powers alone of a log axis): where the labels of `tick_labels` would not stand apart over
  // the axis's length, the axis takes the first of them whose labels do (axis_at_level).
  std::vector<TickLevel> coarser;
};

struct AxesLayoutInput {
  AxisLayoutInput x;
  AxisLayoutInput y;
  // Where a facet resolves an axis per panel: the input of each panel's own axis (panel i
  // of the facet groups is entry i, for the panels laid out), made as `x` and `y` are but from
  // the panel's scale; empty for an axis the panels share. Panel i lays out its axis from its entry, and the bands
  // beside and below the plots hold these labels as well as those of `x` and `y`.
  std::vector<AxisLayoutInput> panel_x, panel_y;
  // The band a second y axis takes right of each panel's plot (its ticks and labels, and a gap):
  // in the gap after every column of a facet, and before a legend or row strips that stand right
  // of the plots; the right padding holds it where nothing does. 0: none.
  double right_band = 0;
  // Under a flip the second y axis runs along the plot's top: the band its labels take above the
  // plot (of a chart without facets), under the chart's title and a legend above. 0: none.
  double top_band = 0;
  bool show_x = true;
  bool show_y = true;
};

struct FacetGroup {
  std::string field;
  std::string value;
  std::optional<std::string> row_field;
  std::optional<std::string> row_value;
  std::uint64_t n_rows = 0;
};

// A facet's groups as layout reads them. A grid over a facet field and a row field has a group
// for every pair of their values and lays out only some of them, and the warnings name at most
// limits::kWarningKeys groups each; so the record need not hold every group: `leading` holds
// the groups laid out in panel order, then the next groups in group order (every group, or at
// least those laid out and the next limits::kWarningKeys), `empty` the first groups without
// rows in group order (every one, or at least limits::kWarningKeys), `count` the number of all
// groups. A grid made from data knows how many column values (`grid_columns`) and row values
// (`grid_rows`) it has: it lays out one column per column value and one row per row value (at
// most ncols and nrows of them), the cells row by row, and names each column and row once; 0
// when unknown (groups given as a list), when the grid lays out its first nrows x ncols groups
// row by row in their order.
struct FacetGroups {
  std::vector<FacetGroup> leading;
  std::vector<FacetGroup> empty;
  std::uint64_t count = 0;
  std::uint64_t grid_columns = 0, grid_rows = 0;
};
// The record of every group of a list.
FacetGroups facet_groups_of(std::vector<FacetGroup> groups);

struct LegendEntryInput {
  std::string label;
  SymbolKind kind = SymbolKind::Circle;
  // The point shape the entry's category takes when the shape channel names the colour's field
  // too: the entry shows that shape (in its colour) instead of a circle.
  std::optional<std::string> shape_name;
  // The dash pattern the entry's category takes when the dash channel names the colour's field
  // too (empty: a solid line): the entry shows a line of it (kind Line) in its colour.
  std::optional<std::vector<double>> dash;
  // The opacity the entry's category takes when the opacity channel names the colour's field too.
  std::optional<double> opacity;
};

// A label at a place of its own along a colour bar: `at` from 0 (bottom) to 1 (top).
struct ColorbarTickInput {
  double at = 0;
  std::string label;
};
struct ColorbarInput {
  std::vector<std::pair<double, std::string>> stops;
  std::vector<std::string> tick_labels;
  // Where each of `tick_labels` stands along the bar, from 0 (bottom, left end) to 1 (top, right
  // end): at its value; none (labels given by the chart) spaces them evenly.
  std::vector<double> tick_at;
  // One per `tick_labels` entry where the labelled values are evenly stepped round values: each
  // one's place in steps from 0 (ColorbarTick::steps_from_zero); empty otherwise.
  std::vector<std::int64_t> tick_steps;
  // A diverging scale's midpoint, labelled among the computed labels: it takes the place of an
  // inner label less than a line away, and is left out less than a line from an end label.
  std::optional<ColorbarTickInput> mid_tick;
  // The computed labels (and the midpoint's) written in fewer characters, for a bar beside the
  // plot whose labels would take more than its share of the width; empty when there are none.
  std::vector<std::string> short_labels;
  std::optional<std::string> short_mid_label;
};

struct LegendOptions {
  std::optional<std::uint64_t> tick_count;
  std::optional<double> label_font_size;
  std::optional<double> gradient_length;
  std::optional<double> gradient_thickness;
  std::optional<std::vector<std::string>> values;
  std::optional<std::string> type;
  std::optional<std::string> symbol_type;
  std::optional<LegendDirection> direction;
};

struct AuxSizeEntry {
  std::string label;
  std::optional<std::string> color;
  double radius = 0;
  std::optional<double> opacity;  // a key of an opacity legend: its symbol at this opacity
};
struct AuxShapeEntry {
  std::string label;
  std::string shape_name;
  // An entry of a dash channel's legend: a line of this pattern (empty: solid) instead of a shape.
  std::optional<std::vector<double>> dash;
  // An entry of a stroke width's legend: a line this wide.
  std::optional<double> stroke_width;
};
struct AuxLegendInput {
  enum class Kind : std::uint8_t { Size = 0, Shape = 1 };
  Kind kind = Kind::Size;
  std::optional<std::string> title;
  std::vector<AuxSizeEntry> size_entries;    // kind Size
  std::vector<AuxShapeEntry> shape_entries;  // kind Shape
};

// ---------------------------------------------------------------- errors
struct InvalidViewport {
  double width, height;
};
struct InvalidFacetSpec {
  std::string message;
};
struct PaddingExceedsViewport {
  double padding, dimension;
};
struct EmptyFacetGroups {};
// The axes of all panels would hold more than kMaxLayoutTicks ticks (a list shared by
// several panels counts once): a facet grid of many panels in one row or one column with
// many labels each, whose result would grow with panels x labels.
struct TooManyTicks {};
inline constexpr std::uint64_t kMaxLayoutTicks = limits::kLayoutTicks;
struct LayoutError {
  std::variant<InvalidViewport, InvalidFacetSpec, PaddingExceedsViewport, EmptyFacetGroups, TooManyTicks>
      kind;
  std::string text() const;
};

// A side of the canvas a caller may ask for: above 0 and at most limits::kCanvasSide (NaN and
// the infinities are neither). The render request and compute_layout test their viewports with
// it before the engine runs, and refuse with its InvalidViewport; the engine itself refuses
// only sides that are not finite and above 0.
inline bool canvas_side_ok(double v) { return v > 0 && v <= limits::kCanvasSide; }
// The whole text of a refused viewport: "invalid viewport: width={}, height={}" and its reason,
// " (both must be > 0)" when a side is not above 0 (NaN included), else the bound of the
// largest canvas, " (both must be at most 16777216)".
std::string invalid_viewport_text(double width, double height);

// ---------------------------------------------------------------- engine
// The refusals of layout_chart that need only the chart's facts, the theme and the viewport (a
// refused viewport, a grid or wrap without columns or rows, padding that leaves nothing), in
// layout_chart's order; given the facet groups, their emptiness in its place too. A render
// checks them before it builds anything, layout_chart again.
Status<LayoutError> check_layout_request(const ChartLayoutFacts& chart, const ThemeInputs& theme, double width,
                                         double height, const FacetGroups* facet_groups = nullptr);
// The columns and rows of a facet's panels: a wrap's ncols and as many rows as its groups
// fill; a grid's ncols and nrows, or, for a grid that knows its column and row values, one
// column per column value and one row per row value, at most ncols and nrows of them. At least
// one of each.
struct FacetCells {
  std::uint64_t columns = 1, rows = 1;
};
FacetCells facet_cells(const ChartLayoutFacts& chart, const FacetGroups& groups);
// How many of a facet's groups layout_chart lays out as panels (the first of `leading`): the
// cells of a grid, every group of a wrap.
std::size_t facet_panels_laid_out(const ChartLayoutFacts& chart, const FacetGroups& groups);

Result<LayoutResult, LayoutError> layout_chart(const ChartLayoutFacts& chart,
                                               const ThemeInputs& theme,
                                               const AxesLayoutInput& axes,
                                               const FacetGroups& facet_groups,
                                               const std::vector<LegendEntryInput>& legend_entries,
                                               double width, double height,
                                               std::optional<std::string> legend_title,
                                               const std::optional<ColorbarInput>& colorbar,
                                               const TextMetrics& metrics,
                                               const LegendOptions& legend_options,
                                               const std::vector<AuxLegendInput>& aux_legends);

// ---------------------------------------------------------------- labels and axes
// Split a label into lines that each fit max_width; nullopt when it cannot be wrapped.
std::optional<std::string> wrap_label(std::string_view label, const TextMetrics& m,
                                      double max_width, double font_size);
// Longest fitting prefix followed by "…".
std::string truncate_label(std::string_view label, const TextMetrics& m, double max_width,
                           double font_size);
// Labels cut to their room so that one loses the part where it parts from the others of its
// guide ("Category …" for "Category 00" beside "Category 01", or "site …" for "site 04") are cut
// again where they part, by one rule for the whole guide: every label that parts from the others
// after its first word (whole ones too) keeps the word where it parts, after "…", with the rest
// of the label where it fits (else that word, at least to the character where it parts, and
// "…"), and before it the same number of words of its start for every label, as many as the
// room of each holds ("…0, …1, …2" for "panel 0", "panel 1", "panel 2"). `shown[i]` is label i as
// shown, `labels[i]` the label itself, `rooms[i]` the room it had. A label that still reads as
// another or still lost its part (one that parts in its first word, whose start is cut already,
// or whose word has no room) is written whole with `whole` where it reads as another, else left
// as it was cut; their indices are returned (the caller leaves them out). The one rule by which
// axes, legends and strips keep a set of names apart.
std::vector<std::size_t> keep_cut_labels_apart(std::vector<std::string>& shown, const std::vector<std::string>& labels,
                                               const std::vector<double>& rooms, const TextMetrics& m, double fs,
                                               bool whole);
// A chart title or subtitle wider than max_width broken into lines ("\n") between words, each
// at most max_width wide, at most max_lines of them (at least one); when text remains, or a
// word alone is wider, the last line ends with "…" after its last whole word that leaves room
// for it (a word alone too wide is cut itself). A text that fits is returned as it is.
std::string wrap_title(std::string_view text, const TextMetrics& m, double max_width, double font_size,
                       double max_lines);
// The label itself when it is at most max_width wide, else truncate_label of it.
std::string fit_label(std::string_view label, const TextMetrics& m, double max_width, double font_size);
// fit_label line by line: each line of a text of several lines cut to the width.
std::string fit_lines(std::string_view label, const TextMetrics& m, double max_width, double font_size);

// Whether no line of a text keeps a character: each is empty or "…" alone (a label cut to
// nothing, which a reader cannot read).
bool reads_nothing(std::string_view text);

// An axis title along a side of the plot `side` long: itself when it fits, else cut with "…" to
// that length; nullopt (the title is left out) when not one character of it fits beside "…".
std::optional<std::string> fit_axis_title(std::string_view title, const TextMetrics& m, double side,
                                          double font_size);

// No bound on the room of an axis's labels across the axis.
inline constexpr double kUnboundedLabels = std::numeric_limits<double>::infinity();

// The x labels of an axis wrapped to lines of at most `max_w`: names each as it fits
// (wrap_label); values (`alike`: the labels a scale's ticks give, such as a time axis's "Jan 4"
// and "Jan 10") all alike, each word of a label's first line on a line of its own (the day or
// year a label names under it stays whole), so that one axis never shows some labels on one
// line and others on two. None unless every label wraps and every line fits.
std::optional<std::vector<std::string>> wrap_axis_labels(const std::vector<std::string>& labels, const TextMetrics& m,
                                                         double max_w, double fs, bool alike);

struct XAxisResult {
  AxisLayout axis;
  bool labels_elided = false;
  std::uint32_t elided_count = 0;
  double label_depth = 0;  // x_label_depth of the axis, measured when it has a title
};
// The ticks of an axis depend on its input, on the plot's extent along the axis (x and width
// for the x axis, y and height for the y axis) and on the room of its labels only. `same_ticks`,
// when given, is an axis laid out from the same input over the same extent and room: its ticks
// (the one shared list), minor ticks and elision count are taken over instead of computed again.
// The room: the x labels that would reach deeper than `max_label_depth` below the label line
// (x_label_depth), after the label cascade, are shortened to reach no deeper (values, placed by
// the scale's tick fractions, are left out instead: culled); the y labels wider than
// `max_label_width` are cut to it with "…" (values left out). A shortened label's tick is
// `elided`. An axis title
// longer than the plot's side is cut to it (fit_axis_title). `cull_threshold` is no longer
// consulted: labels that would overlap are thinned however few they are.
XAxisResult layout_x_axis(const AxisLayoutInput& in, const Rect& plot, std::uint64_t panel_index,
                          std::uint32_t cull_threshold, const TextMetrics& m,
                          double label_font_size, double default_title_font_size,
                          double default_title_padding, const XAxisResult* same_ticks = nullptr,
                          double max_label_depth = kUnboundedLabels);
AxisLayout layout_y_axis(const AxisLayoutInput& in, const Rect& plot, std::uint64_t panel_index,
                         const TextMetrics& m, double label_font_size,
                         double default_title_font_size, double default_title_padding,
                         const AxisLayout* same_ticks = nullptr, double max_label_width = kUnboundedLabels);
std::vector<AxisTick> layout_minor_ticks(const AxisLayoutInput& in, double start, double end);
// The ticks an axis of `length` pixels takes: its own when it has no coarser levels, or a label
// angle, a label format or tick values of its own; else the first of its own and its coarser
// levels whose labels show unturned along it: along x side by side with a tenth of their room
// to spare (laid straight), or as the x label cascade shows them unturned (wrapped, smaller);
// along y a line apart. Else the last level (its labels turned or thinned as their room asks).
// `held` keeps a level taken.
const AxisLayoutInput& axis_at_level(const AxisLayoutInput& in, double length, bool vertical, const TextMetrics& m,
                                     double label_font_size, std::optional<AxisLayoutInput>& held);
// The labels of a continuous axis that would print over one another, measured at their
// positions (one line apart along a left or right axis; by width, or across the text when
// rotated, along a bottom or top one), are marked culled: one stride k along the axis, the
// smallest that keeps each kept label clear of the next. Ticks that carry their steps from an
// anchor keep the labels at multiples of k steps from it (0 and the rounder values of a
// number axis, the first day named on a time axis); others keep every k-th from where the
// scale starts (left, bottom), and the last when it fits.
void thin_tick_labels(std::vector<AxisTick>& ticks, AxisOrient orient, const TextMetrics& m,
                      double label_font_size);

// Tick labels below an axis are drawn from the label line: the axis line moved down by the
// tick length and the label padding. A label's box runs from `font_size` above its first
// baseline to the end of its block, `block_height` = the line height + 1.2 x font size per
// further line. A horizontal label's first baseline lies `font_size` below the label line.
// A rotated label hangs from its tick: the end of its text nearest the plot stands at the
// tick (text anchor end for negative angles, start for positive ones), the box's centre line
// runs through the tick and the box's highest corner touches the label line. `dx` and `dy`
// move the anchor of the first line from (tick, label line); line i moves 1.2 x font size
// further along the box's downward side.
struct RotatedLabelPlace {
  double dx = 0, dy = 0;
  TextAnchor anchor = TextAnchor::Middle;
};
RotatedLabelPlace rotated_label_place(double angle_degrees, double font_size, double block_height);
// How far below the label line the labels that an x axis draws reach (culled labels are not
// drawn): the largest height of a label's box, rotation applied; at least one line height.
double x_label_depth(const AxisLayout& axis, const TextMetrics& m, double label_font_size);
// The leftmost and rightmost points that the labels an x axis draws reach on the canvas (a
// rotated label hangs from its tick, a straight one is centred on it); +infinity and -infinity
// when it draws none.
std::pair<double, double> x_label_reach(const AxisLayout& axis, const TextMetrics& m, double label_font_size);
// The labels of an x axis that would reach left of `from` or right of `to` on the canvas (its
// edges, a legend's, the middle of the gap to a neighbouring panel: where no room is left to
// move the plot for them) are left out: marked culled.
void leave_out_x_labels_past(AxisLayout& axis, const TextMetrics& m, double label_font_size, double from, double to);
// The width of the widest line of a text (lines split at "\n").
double widest_line(std::string_view s, const TextMetrics& m, double fs);
// The height that the lines of a text after its first take: 1.2 x fs each.
double further_lines_height(std::string_view s, double fs);

// Legend phase: shrinks the inner rectangle (left, top, W, H) and fills legend/aux legends.
struct InnerRect {
  double left, top, w, h;
};
void layout_legends(InnerRect& inner, const ThemeInputs& theme,
                    const std::vector<LegendEntryInput>& entries,
                    const std::optional<std::string>& legend_title,
                    const std::optional<ColorbarInput>& colorbar, const TextMetrics& m,
                    const LegendOptions& options, const std::vector<AuxLegendInput>& aux,
                    LayoutResult& out);

}  // namespace tvx::layout
