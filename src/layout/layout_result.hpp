// The layout engine's output: panels, axes with ticks, legends, chart title, warnings;
// and its compact JSON text (the dict that compute_layout returns).
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "layout/theme.hpp"

namespace tvx::layout {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class AxisOrient { Top, Bottom, Left, Right };
enum class SymbolKind { Square, Circle, Line };
std::string_view to_text(AxisOrient o);
std::string_view to_text(SymbolKind k);

struct FacetKey {
  std::string field, value;
  friend bool operator==(const FacetKey&, const FacetKey&) = default;
};

struct StripTitle {
  std::string text;
  std::pair<double, double> anchor{0, 0};
  TextAnchor align = TextAnchor::Middle;
  double font_size = 0;
  friend bool operator==(const StripTitle&, const StripTitle&) = default;
};

struct PanelLayout {
  Rect plot_area;
  std::optional<FacetKey> facet_key;
  std::uint32_t row = 0, col = 0;
  std::optional<StripTitle> strip_title;
  std::optional<StripTitle> row_strip_title;
  std::optional<FacetKey> row_facet_key;
  // The room left between the strip title's band and the plot for the texts of text marks.
  double text_room = 0;
  friend bool operator==(const PanelLayout&, const PanelLayout&) = default;
};

struct AxisTick {
  double position = 0;
  std::string label;
  double label_angle = 0;
  bool elided = false;
  bool culled = false;
  std::optional<double> label_font_size;
  bool is_major = true;
  // The tick's place in tick steps from the axis's anchor, where the axis has one: the value 0
  // on evenly stepped numbers (value / step, 0 a tick or not), the first day named on a time
  // axis below a day. Thinning keeps the labels at multiples of its stride. Not written out.
  std::optional<std::int64_t> steps_from_anchor;
  friend bool operator==(const AxisTick&, const AxisTick&) = default;
};

// The major ticks of an axis: an immutable list, shared by the axes that show the same
// ticks (the x axes of one facet column, the y axes of one facet row), so that a facet
// grid does not hold one copy of every tick label per panel. Reads like a vector.
class TickList {
 public:
  TickList() = default;
  TickList(std::vector<AxisTick> ticks)  // NOLINT: implicit, a list is built as a vector
      : ticks_(std::make_shared<const std::vector<AxisTick>>(std::move(ticks))) {}

  std::size_t size() const { return ticks_ ? ticks_->size() : 0; }
  bool empty() const { return size() == 0; }
  const AxisTick& operator[](std::size_t i) const { return (*ticks_)[i]; }
  const AxisTick* begin() const { return ticks_ ? ticks_->data() : nullptr; }
  const AxisTick* end() const { return ticks_ ? ticks_->data() + ticks_->size() : nullptr; }
  // The same list object (not merely equal ticks).
  bool shares(const TickList& o) const { return ticks_ && ticks_ == o.ticks_; }
  // Identifies the list object: equal for lists that share, null for an empty default list.
  const void* identity() const { return ticks_.get(); }
  friend bool operator==(const TickList& a, const TickList& b) {
    return a.ticks_ == b.ticks_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::shared_ptr<const std::vector<AxisTick>> ticks_;
};

struct AxisTitle {
  std::string text;
  double anchor_x = 0, anchor_y = 0, angle = 0;
  friend bool operator==(const AxisTitle&, const AxisTitle&) = default;
};

struct AxisLayout {
  AxisOrient orient = AxisOrient::Bottom;
  std::uint64_t panel_index = 0;
  Rect axis_line;
  TickList ticks;
  TickList minor_ticks;
  std::optional<AxisTitle> title;
  bool show_labels = true, show_ticks = true, show_domain = true, show_grid = true;
  std::optional<double> title_font_size;
  std::optional<Color> title_color_rgba;
  std::optional<double> label_padding;
  friend bool operator==(const AxisLayout&, const AxisLayout&) = default;
};

// The length of a legend's line key (a plain line, or a dash pattern's shorter than this).
inline constexpr double kKeyLine = 12;

struct LegendEntryLayout {
  std::string label;
  double label_anchor_x = 0, label_anchor_y = 0;
  double symbol_anchor_x = 0, symbol_anchor_y = 0;
  SymbolKind symbol_kind = SymbolKind::Circle;
  std::optional<double> symbol_radius;
  std::optional<std::string> shape_name;
  std::optional<std::string> color_hex;
  std::optional<double> opacity;  // the symbol's opacity (an opacity's key)
  // The dash pattern of the entry's line (symbol_kind Line) for a dash channel's category
  // (empty: a solid line), and the length of that line: one full period of the longest pattern
  // of its legend at least (dash_key_length).
  std::optional<std::vector<double>> dash;
  std::optional<double> stroke_width;  // the line's width (a stroke width's key)
  double line_length = kKeyLine;
  friend bool operator==(const LegendEntryLayout&, const LegendEntryLayout&) = default;
};

struct LegendTitle {
  std::string text;
  double x = 0, y = 0;
  friend bool operator==(const LegendTitle&, const LegendTitle&) = default;
};

struct ColorbarTick {
  std::string label;
  double y = 0;
  // Set on a bar that lies horizontally (a legend at the top or bottom): the tick's place along
  // the bar; `y` is then the bar's lower edge, where the tick starts.
  std::optional<double> x;
  // The label's place in steps of the bar's evenly stepped values from 0 (value / step), where
  // they are so: thinning keeps the multiples of one stride, as an axis's. Not written out.
  std::optional<std::int64_t> steps_from_zero;
  friend bool operator==(const ColorbarTick&, const ColorbarTick&) = default;
};

struct ColorbarLayout {
  Rect bar_rect;
  std::vector<std::pair<double, std::string>> stops;
  std::vector<ColorbarTick> ticks;
  friend bool operator==(const ColorbarLayout&, const ColorbarLayout&) = default;
};

struct LegendLayout {
  Rect rect;
  LegendOrient orient = LegendOrient::Right;
  LegendDirection direction = LegendDirection::Vertical;
  std::vector<LegendEntryLayout> entries;
  std::optional<LegendTitle> title;
  std::optional<ColorbarLayout> colorbar;
  friend bool operator==(const LegendLayout&, const LegendLayout&) = default;
};

struct ChartTitleLayout {
  std::string text;
  std::optional<std::string> subtitle;
  double x = 0, y = 0;
  std::optional<double> subtitle_y;
  TextAnchor anchor = TextAnchor::Start;
  friend bool operator==(const ChartTitleLayout&, const ChartTitleLayout&) = default;
};

// Non-fatal layout outcomes, in the order the phases record them.
struct PanelCollapsed {
  std::uint64_t panel_index = 0;
  friend bool operator==(const PanelCollapsed&, const PanelCollapsed&) = default;
};
struct LabelsElided {
  std::uint64_t axis = 0;
  std::uint32_t count = 0;
  friend bool operator==(const LabelsElided&, const LabelsElided&) = default;
};
struct LegendOverflowed {
  std::uint32_t entries_dropped = 0;
  friend bool operator==(const LegendOverflowed&, const LegendOverflowed&) = default;
};
struct PanelsDropped {
  std::uint32_t count = 0;
  std::vector<std::string> keys;
  friend bool operator==(const PanelsDropped&, const PanelsDropped&) = default;
};
struct EmptyPartitions {
  std::vector<std::string> keys;
  friend bool operator==(const EmptyPartitions&, const EmptyPartitions&) = default;
};
using LayoutWarning =
    std::variant<PanelCollapsed, LabelsElided, LegendOverflowed, PanelsDropped, EmptyPartitions>;

// "PanelCollapsed { panel_index: 3 }"
std::string debug_text(const LayoutWarning& w);

struct LayoutResult {
  Rect viewport;
  std::vector<PanelLayout> panels;
  std::vector<AxisLayout> axes;
  std::optional<LegendLayout> legend;
  std::vector<LegendLayout> aux_legends;
  std::optional<ChartTitleLayout> chart_title;
  std::vector<LayoutWarning> warnings;
  // Whether the band of a second y axis (AxesLayoutInput::right_band) is kept beside each plot:
  // a chart without room for its plots gives it up last, and its second axis is then not drawn.
  bool secondary_axis_band = true;
  // How many names (category labels of the axes, strip titles) the layout left out for want of
  // room, where they would have kept nothing but "…" or read as another name: layout_chart reads
  // it to give up the legends before names. Not written out.
  std::uint64_t names_left_out = 0;
  // Of these, the strip titles (the renderer counts them in a warning; an axis counts its own in
  // LabelsElided). Not written out.
  std::uint64_t strips_left_out = 0;
  // The axis titles left out for room (one for each axis the chart titles; the renderer counts
  // them with the strips). Not written out.
  std::uint64_t titles_left_out = 0;
  // Whether a facet panel's y (x) axis shows its labels and keeps fewer than two of them, though
  // its scale has two or more, or is a span of values: a panel whose scale cannot be read. Not
  // written out.
  bool y_scales_unread = false, x_scales_unread = false;
};

// Compact JSON form (key order fixed; absent optionals and empty optional lists left out).
void serialize_legend_layout(std::string& out, const LegendLayout& legend);
// The objects of a rectangle ({"x","y","w","h"}), a facet key ({"field","value"}) and a
// tick ("label_font_size" only when set), also written by the interactive export.
void write_rect(std::string& out, const Rect& r);
void write_facet_key(std::string& out, const FacetKey& k);
void write_tick(std::string& out, const AxisTick& t);
std::string layout_result_to_json(const LayoutResult& r);

// The JSON form with every shared tick list written once: an axis whose ticks are the same
// list as an earlier axis's gets "ticks": [] and a (axis index, earlier axis index) pair in
// `shared_ticks`, for the reader to put the one list in both places.
struct SharedLayoutJson {
  std::string text;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> shared_ticks;
};
SharedLayoutJson layout_result_to_shared_json(const LayoutResult& r);

}  // namespace tvx::layout
