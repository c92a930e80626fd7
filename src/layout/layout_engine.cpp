// layout_chart: viewport check, facet check, padding, chart title band, legends, axis bands,
// plot rectangle, facet panel grid with strips and per-panel axes.
#include "layout/layout_engine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/panic.hpp"
#include "json/number_text.hpp"

namespace tvx::layout {

std::string invalid_viewport_text(double width, double height) {
  const bool above_zero = width > 0 && height > 0;
  return "invalid viewport: width=" + tvx::message_number(width) + ", height=" + tvx::message_number(height) +
         (above_zero ? " (both must be at most " + tvx::message_number(limits::kCanvasSide) + ")"
                     : std::string(" (both must be > 0)"));
}

std::string LayoutError::text() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, InvalidViewport>) {
          return invalid_viewport_text(e.width, e.height);
        } else if constexpr (std::is_same_v<T, InvalidFacetSpec>) {
          return "invalid facet spec: " + e.message;
        } else if constexpr (std::is_same_v<T, PaddingExceedsViewport>) {
          return "padding " + tvx::message_number(e.padding) + " exceeds viewport dimension " +
                 tvx::message_number(e.dimension) + ": a chart this small takes less padding, as theme={\"padding\": 0}";
        } else if constexpr (std::is_same_v<T, EmptyFacetGroups>) {
          return "facet specified but facet_groups input is empty";
        } else {
          return "layout too large: the axes of the panels would hold more than " +
                 std::to_string(kMaxLayoutTicks) + " ticks";
        }
      },
      kind);
}

Status<LayoutError> check_layout_request(const ChartLayoutFacts& chart, const ThemeInputs& theme, double width,
                                         double height, const FacetGroups* facet_groups) {
  // 1. viewport
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
    return err(LayoutError{InvalidViewport{width, height}});
  // 2. facet request
  if (chart.facet) {
    if (const auto* w = std::get_if<FacetWrap>(&chart.facet->mode)) {
      if (w->ncols == 0) return err(LayoutError{InvalidFacetSpec{"ncols must be > 0"}});
    } else {
      const auto& g = std::get<FacetGrid>(chart.facet->mode);
      if (g.nrows == 0 || g.ncols == 0)
        return err(LayoutError{InvalidFacetSpec{"nrows and ncols must be > 0"}});
    }
    if (facet_groups && facet_groups->count == 0) return err(LayoutError{EmptyFacetGroups{}});
  }
  // 3. padding (a second y axis's band, known once the axes are, may take more: layout_chart
  // checks that)
  const double inner_w = width - theme.padding_left.value_or(theme.padding) - theme.padding_right.value_or(theme.padding);
  const double inner_h = height - theme.padding_top.value_or(theme.padding) - theme.padding_bottom.value_or(theme.padding);
  if (!(inner_h > 0) || !(inner_w > 0))
    return err(LayoutError{PaddingExceedsViewport{theme.padding, std::min(width, height)}});
  return ok();
}

FacetGroups facet_groups_of(std::vector<FacetGroup> groups) {
  FacetGroups out;
  out.count = groups.size();
  for (const FacetGroup& g : groups)
    if (g.n_rows == 0) out.empty.push_back(g);
  out.leading = std::move(groups);
  return out;
}

FacetCells facet_cells(const ChartLayoutFacts& chart, const FacetGroups& groups) {
  FacetCells out;
  if (!chart.facet) return out;
  if (const auto* g = std::get_if<FacetGrid>(&chart.facet->mode)) {
    out.columns = std::max<std::uint64_t>(g->ncols, 1);
    out.rows = std::max<std::uint64_t>(g->nrows, 1);
    if (groups.grid_columns > 0 && groups.grid_rows > 0) {
      out.columns = std::min(out.columns, groups.grid_columns);
      out.rows = std::min(out.rows, groups.grid_rows);
    }
  } else {
    out.columns = std::max<std::uint64_t>(std::get<FacetWrap>(chart.facet->mode).ncols, 1);
    out.rows = std::max<std::uint64_t>((groups.count + out.columns - 1) / out.columns, 1);
  }
  return out;
}

std::size_t facet_panels_laid_out(const ChartLayoutFacts& chart, const FacetGroups& groups) {
  if (chart.facet && std::holds_alternative<FacetGrid>(chart.facet->mode)) {
    const FacetCells cells = facet_cells(chart, groups);
    return static_cast<std::size_t>(std::min(groups.count, cells.columns * cells.rows));
  }
  return static_cast<std::size_t>(groups.count);
}

namespace {

// The cells of a facet whose panels would fall below the least panel (least_panel): at
// most `columns` columns and `rows` rows (0: no bound). A wrap wraps after fewer columns and a
// grid of groups in a list is a smaller grid, both keeping their first groups in their order; a
// grid that knows its column values keeps them all (its groups are laid out row by row, one
// column per value, and its panels' own scales follow that order) and keeps its first rows.
FacetCells facet_cells_within(const ChartLayoutFacts& chart, const FacetGroups& groups, std::uint64_t columns,
                              std::uint64_t rows) {
  FacetCells out = facet_cells(chart, groups);
  if (!chart.facet) return out;
  const bool known_columns =
      std::holds_alternative<FacetGrid>(chart.facet->mode) && groups.grid_columns > 0 && groups.grid_rows > 0;
  if (columns > 0 && !known_columns) out.columns = std::min(out.columns, columns);
  if (std::holds_alternative<FacetWrap>(chart.facet->mode))
    out.rows = std::max<std::uint64_t>((groups.count + out.columns - 1) / out.columns, 1);
  if (rows > 0) out.rows = std::min(out.rows, rows);
  return out;
}

std::size_t facet_panels_within(const FacetGroups& groups, const FacetCells& cells) {
  return static_cast<std::size_t>(std::min(groups.count, cells.columns * cells.rows));
}

constexpr double kCos30 = 0.8660254037844387, kSin30 = 0.49999999999999994;
constexpr double kCos45 = 0.7071067811865476, kSin45 = 0.7071067811865475;
constexpr double kCos60 = 0.5000000000000001, kSin60 = 0.8660254037844386;
constexpr double kCos90 = 6.123233995736766e-17;

// The band of an axis title: all its lines and the gap before them.
double title_band(const AxisLayoutInput& in, const ThemeInputs& t, const TextMetrics& m) {
  if (!in.title) return 0;
  double size = in.title_font_size.value_or(t.title_font_size);
  double gap = in.title_padding.value_or(t.axis_title_padding);
  return m.line(size) + further_lines_height(*in.title, size) + gap;
}

// Axis titles of several lines keep the lines that fit in half the inner side across them
// (the height below an x axis, the width beside a y axis), less a line of tick labels: the
// last line kept ends with "…" when lines remain. Whether a title was cut.
bool cap_title_lines(AxisLayoutInput& in, const ThemeInputs& t, const TextMetrics& m, double side) {
  if (!in.title || in.title->find('\n') == std::string::npos) return false;
  const double size = in.title_font_size.value_or(t.title_font_size);
  const double room = 0.5 * side - m.line(t.font_size) - in.title_padding.value_or(t.axis_title_padding);
  const double lines = 1 + std::max(std::floor((room - m.line(size)) / (1.2 * size)), 0.0);
  std::string capped = wrap_title(*in.title, m, kUnboundedLabels, size, lines);
  if (capped == *in.title) return false;
  in.title = std::move(capped);
  return true;
}

double widest_of(const std::vector<std::string>& labels, const TextMetrics& m, double fs) {
  double w = 0;
  for (const auto& l : labels) w = std::max(w, widest_line(l, m, fs));
  return w;
}

// The widest label of an axis, of its own ticks or of a coarser level it may take.
double widest_label(const AxisLayoutInput& in, const TextMetrics& m, double fs) {
  double w = widest_of(in.tick_labels, m, fs);
  for (const TickLevel& level : in.coarser) w = std::max(w, widest_of(level.labels, m, fs));
  return w;
}

// Room below the plot for the x tick labels: straight, wrapped or rotated.
double x_label_band(const AxisLayoutInput& x_in, double W, double y_label_w, double y_title_band,
                    const TextMetrics& m, double fs) {
  std::optional<AxisLayoutInput> held;
  const AxisLayoutInput& x = axis_at_level(x_in, W - y_label_w - y_title_band, false, m, fs, held);
  const double lh = m.line(fs);
  const std::size_t n = x.tick_labels.size();
  const double slot = (W - y_label_w - y_title_band) / static_cast<double>(std::max<std::size_t>(n, 1));
  // A label of several lines (a time label with its year under the day) counts its widest line
  // and its lines' depth.
  double widest = 0, breaks = 0;
  for (const auto& l : x.tick_labels) {
    widest = std::max(widest, widest_line(l, m, fs));
    breaks = std::max(breaks, static_cast<double>(std::count(l.begin(), l.end(), '\n')));
  }
  double height;
  if (x.label_angle && n > 0) {
    double a = *x.label_angle * (M_PI / 180.0);
    height = std::fabs(std::cos(a)) * lh + std::fabs(std::sin(a)) * widest;
  } else if (n == 0 || widest <= 0.9 * slot || x.straight) {
    height = lh + 1.2 * fs * breaks;
  } else {
    const bool values = x.tick_fractions && !x.tick_fractions->major.empty() && !x.tick_fractions->categories;
    if (auto wrapped = wrap_axis_labels(x.tick_labels, m, 0.9 * slot, fs, values)) {
      std::size_t max_lines = 0;
      for (const auto& w : *wrapped) max_lines = std::max(max_lines, static_cast<std::size_t>(std::count(w.begin(), w.end(), '\n')) + 1);
      height = lh * static_cast<double>(max_lines);
    } else if (kCos30 * widest <= slot && (values || std::min(widest / kCos30, lh / kSin30) <= slot)) {  // (turned apart, as the axis turns them)
      height = widest * kSin30 + lh * kCos30;
    } else if (kCos45 * widest <= slot && (values || std::min(widest / kCos45, lh / kSin45) <= slot)) {
      height = widest * kSin45 + lh * kCos45;
    } else if (kCos60 * widest <= slot && (values || std::min(widest / kCos60, lh / kSin60) <= slot)) {
      height = widest * kSin60 + lh * kCos60;
    } else if (slot < widest * kCos90) {
      height = widest + 2;
    } else {
      height = widest * 1 + lh * kCos90;
    }
  }
  if (x.label_padding) height += *x.label_padding - 2;
  return height;
}

// The x labels of values laid straight on one line (the lines of a time label joined by a space),
// neither wrapped nor turned: those that would meet are thinned. False when there are none.
bool straight_values(const AxesLayoutInput& axes, AxesLayoutInput& out) {
  auto values = [](const AxisLayoutInput& in) { return in.tick_fractions && !in.label_angle && !in.straight; };
  if (!axes.show_x || !values(axes.x)) return false;
  out = axes;
  auto straighten = [&](AxisLayoutInput& in) {
    if (!values(in)) return;
    for (auto& l : in.tick_labels) std::replace(l.begin(), l.end(), '\n', ' ');
    for (auto& level : in.coarser)
      for (auto& l : level.labels) std::replace(l.begin(), l.end(), '\n', ' ');
    in.straight = true;
  };
  straighten(out.x);
  for (auto& p : out.panel_x) straighten(p);
  return true;
}

std::string key_text(const std::string& f, const std::string& v) { return f + "=" + v; }

struct Slot {
  std::optional<FacetKey> facet_key;
  Rect rect;
  std::uint32_t row = 0, col = 0;
  std::optional<FacetKey> row_facet_key;
  bool strip = true;  // whether the panel carries the strip of its facet value
};

}  // namespace

namespace {

// The texts a layout may leave out (layout_chart leaves them out when the chart lacks room).
struct Kept {
  bool legends = true;
  bool strips = true;  // the strip titles of a facet's panels
  // A facet axis shared by the panels labels every column (y) and row (x), not only the first
  // column and the last row.
  bool repeated_labels = true;
  // Values (the labels an axis places by its scale's ticks) take the room they need; when not,
  // those that need more than the names' share are left out (never cut).
  bool long_values = true;
  bool secondary_axis_band = true;  // the band of a second y axis beside each plot
  // The facet's columns and rows at most (0: as many as it asks), where its panels would fall
  // below the least panel: the panels past them are dropped (and named).
  std::uint64_t facet_columns = 0, facet_rows = 0;
};

// The x labels of facet columns side by side stay clear of each other; those of the outer
// columns stay on the canvas, clear of a legend beside the panels. A column's labels may reach
// past the middle of the gap to the next column as far as the next column's labels leave free (a
// turned label hangs towards the column before it, whose labels end at their ticks); where both
// columns' labels reach past the middle, each keeps its side of it. Labels that would cross are
// left out, the same in every panel of a column. `axes` holds the x axes of the panels as
// (index in `all`, column).
void keep_x_labels_of_columns_apart(std::vector<AxisLayout>& all,
                                    const std::vector<std::pair<std::size_t, std::uint32_t>>& axes,
                                    const std::vector<Slot>& slots, const TextMetrics& m, double fs,
                                    double left_bound, double right_bound) {
  if (axes.empty()) return;
  std::uint32_t columns = 0;
  for (const Slot& s : slots) columns = std::max(columns, s.col + 1);
  const double inf = std::numeric_limits<double>::infinity();
  // How far each column's labels reach (over its panels), and the middle of the gap after it.
  std::vector<std::pair<double, double>> reach(columns, {inf, -inf});
  std::vector<double> middle(columns, std::numeric_limits<double>::quiet_NaN());
  for (const auto& [a, col] : axes) {
    const auto [left, right] = x_label_reach(all[a], m, fs);
    reach[col] = {std::min(reach[col].first, left), std::max(reach[col].second, right)};
  }
  for (const Slot& s : slots)
    for (const Slot& o : slots)
      if (o.col == s.col + 1) middle[s.col] = (s.rect.x + s.rect.w + o.rect.x) * 0.5;
  // A list the panels of a column share is cut once (also where a panel draws no labels), and
  // the cut list is shared in turn.
  std::map<const void*, std::pair<TickList, TickList>> cut;  // (the list as laid out, as cut)
  for (const auto& [a, col] : axes) {
    AxisLayout& axis = all[a];
    const void* laid = axis.ticks.identity();
    if (auto done = cut.find(laid); laid && done != cut.end()) {
      axis.ticks = done->second.second;
      continue;
    }
    double from = left_bound, to = right_bound;
    if (col > 0 && !std::isnan(middle[col - 1])) {
      const double before = reach[col - 1].second, mid = middle[col - 1];
      from = std::max(left_bound, std::isfinite(before) ? std::min(mid, before) : mid);
    }
    if (col + 1 < columns && !std::isnan(middle[col])) {
      const double after = reach[col + 1].first, mid = middle[col];
      to = std::min(right_bound, std::isfinite(after) ? std::max(mid, after) : mid);
    }
    TickList as_laid = axis.ticks;
    const bool shown = axis.show_labels;
    axis.show_labels = true;
    leave_out_x_labels_past(axis, m, fs, from, to);
    axis.show_labels = shown;
    if (laid) cut.emplace(laid, std::pair{std::move(as_laid), axis.ticks});
  }
}

// One layout of the chart with the texts it keeps.
Result<LayoutResult, LayoutError> layout_pass(const ChartLayoutFacts& chart, const ThemeInputs& theme,
                                              const AxesLayoutInput& axes,
                                              const FacetGroups& facet_groups,
                                              const std::vector<LegendEntryInput>& legend_entries, double width,
                                              double height, std::optional<std::string> legend_title,
                                              const std::optional<ColorbarInput>& colorbar, const TextMetrics& m,
                                              const LegendOptions& legend_options,
                                              const std::vector<AuxLegendInput>& aux_legends, const Kept& texts) {
  const bool strips = texts.strips;
  // Whether every column draws the y labels, every row the x labels.
  const bool column_labels = texts.repeated_labels || !axes.panel_y.empty();
  const bool row_labels = texts.repeated_labels || !axes.panel_x.empty();
  // 1.-3. viewport, facet request, padding
  TVX_TRY(check_layout_request(chart, theme, width, height, &facet_groups));
  double pt = theme.padding_top.value_or(theme.padding);
  double pr = theme.padding_right.value_or(theme.padding);
  double pb = theme.padding_bottom.value_or(theme.padding);
  double pl = theme.padding_left.value_or(theme.padding);
  // The band of a second y axis (right of each plot), and the part of it the right padding
  // does not hold.
  const double axis_band = texts.secondary_axis_band && axes.right_band > 0 ? axes.right_band : 0.0;
  const double band_past_padding = std::max(axis_band - pr, 0.0);
  InnerRect in{pl, pt, width - pl - pr, height - pt - pb};
  if (!(in.h > 0) || !(in.w - band_past_padding > 0))
    return err(LayoutError{PaddingExceedsViewport{theme.padding, std::min(width, height)}});

  LayoutResult out;
  out.viewport = Rect{0, 0, width, height};
  out.secondary_axis_band = texts.secondary_axis_band;

  // 4. chart title band (over the width left of the band where the padding does not hold it)
  if (chart.title) {
    in.w -= band_past_padding;
    const TitleFacts& t = *chart.title;
    double fs = t.font_size.value_or(theme.title_font_size);
    double offset = t.offset.value_or(theme.title_offset);
    TextAnchor anchor = theme.title_anchor;
    if (t.anchor) anchor = title_anchor_of(*t.anchor);
    double title_line = m.line(fs);
    double sub_line = 0;
    const double sub_fs = t.subtitle_font_size.value_or(0.85 * fs);
    if (t.subtitle) sub_line = m.line(sub_fs);
    double x = anchor == TextAnchor::Middle ? in.left + in.w * 0.5
               : anchor == TextAnchor::End  ? in.left + in.w
                                            : in.left;
    // A title or subtitle wider than the inner width is broken into lines (one line height
    // apart) between words. The band grows by the further lines while it stays within half
    // the inner height (the title's lines first); the last line that fits ends with "…" when
    // text remains.
    const double room = std::max(0.5 * in.h, offset + title_line + sub_line);
    ChartTitleLayout ct;
    ct.text = wrap_title(t.text, m, in.w, fs, std::floor((room - offset - sub_line) / title_line));
    const auto title_lines = static_cast<double>(std::count(ct.text.begin(), ct.text.end(), '\n') + 1);
    double sub_lines = 0;
    if (t.subtitle) {
      ct.subtitle = wrap_title(*t.subtitle, m, in.w, sub_fs,
                               std::floor((room - offset - title_line * title_lines) / sub_line));
      sub_lines = static_cast<double>(std::count(ct.subtitle->begin(), ct.subtitle->end(), '\n') + 1);
    }
    ct.x = x;
    ct.y = in.top + title_line;
    if (t.subtitle) ct.subtitle_y = ct.y + title_line * (title_lines - 1) + sub_line;
    ct.anchor = anchor;
    double band = std::max(std::min(offset + title_line * title_lines + sub_line * sub_lines, in.h), 0.0);
    in.top += band;
    in.h -= band;
    in.w += band_past_padding;
    out.chart_title = std::move(ct);
  }

  // 5. legends
  const double right_edge = in.left + in.w;
  layout_legends(in, theme, legend_entries, legend_title, colorbar, m, legend_options, aux_legends,
                 out);
  // The band of a second y axis stands between the plots and what the legends took at the right
  // (row strips take it in the facet grid, below).
  const bool row_strips = chart.facet && chart.facet->row && strips;
  if (axis_band > 0 && !row_strips)
    in.w = std::max(in.w - (in.left + in.w < right_edge - 1e-9 ? axis_band : band_past_padding), 0.0);
  if (axis_band > 0 && axes.top_band > 0 && !chart.facet) {
    const double top = std::min(axes.top_band, std::max(in.h, 0.0));
    in.top += top;
    in.h -= top;
  }

  // 6. axis bands and plot rectangle
  const double fs = theme.font_size;
  double y_title = title_band(axes.y, theme, m);
  // The panels' own labels count for the panels laid out (a grid keeps as many as it has cells).
  const FacetCells facet_grid = facet_cells_within(chart, facet_groups, texts.facet_columns, texts.facet_rows);
  const std::size_t shown =
      chart.facet ? facet_panels_within(facet_groups, facet_grid) : facet_panels_laid_out(chart, facet_groups);
  double y_label_w = widest_label(axes.y, m, fs);
  for (std::size_t i = 0; i < axes.panel_y.size() && i < shown; ++i)
    y_label_w = std::max(y_label_w, widest_label(axes.panel_y[i], m, fs));
  double x_title = title_band(axes.x, theme, m);
  // The x axis of each panel with its own, measured as the shared one.
  const std::size_t own_x = axes.show_x ? std::min(axes.panel_x.size(), shown) : 0;
  // The plot keeps a fair share of the room the legends left: the y labels with the y title
  // take at most half of its width, the x labels with the x title at most half of its height.
  // Names that would take more are shortened with "…" to fit (by the axis layout). Values (the
  // labels of an axis placed by its scale's ticks) are never cut: a number or date cut short
  // reads as another value or as none, and their formats keep them short (on a canvas too
  // small for them, layout_chart has those that need more room than names left out).
  // A facet whose columns each draw their y labels (in the gap before every column after the
  // first) keeps that share in every panel: the labels with the y title take at most half of a
  // column's part of the width.
  double y_share = in.w;
  if (chart.facet && axes.show_y && axes.y.show_labels && !axes.y.tick_labels.empty() && column_labels) {
    const auto cols = static_cast<double>(facet_grid.columns);
    if (cols > 1) {
      const double padding = axes.y.label_padding ? std::max(*axes.y.label_padding, 0.0) : 2.0;
      const double gaps =
          std::max(chart.facet->spacing.value_or(theme.column_padding), 0.0) + theme.tick_size + padding + axis_band;
      const double strip = chart.facet->row && strips ? m.line(theme.strip_text_size) + 2 * theme.strip_padding : 0.0;
      y_share = (in.w - std::max(strip, 0.0) - gaps * (cols - 1)) / cols;
    }
  }
  const double y_label_room = axes.y.tick_fractions && texts.long_values ? kUnboundedLabels
                                                                        : std::max(0.5 * y_share - y_title, 0.0);
  y_label_w = std::min(y_label_w, y_label_room);
  double x_band_room = axes.x.tick_fractions && texts.long_values ? kUnboundedLabels : 0.5 * in.h - x_title;
  // A facet whose rows each draw their x labels (in the gap under every row but the last) keeps
  // that share in every row: the labels take at most what leaves each panel's plot half of its
  // row's part of the height (less its strip and the gap between rows).
  if (chart.facet && axes.show_x && axes.x.show_labels && !axes.x.tick_labels.empty() && row_labels &&
      x_band_room < kUnboundedLabels) {
    const auto rows = static_cast<double>(facet_grid.rows);
    if (rows > 1) {
      const double strip = strips ? m.line(theme.strip_text_size) + 2 * theme.strip_padding : 0.0;
      const double gap = std::max(chart.facet->spacing.value_or(theme.row_padding), 0.0);
      const double cell = (in.h - x_title - gap * (rows - 1)) / rows;
      x_band_room = std::min(x_band_room, 0.5 * cell - std::max(strip, 0.0));
    }
  }
  const double x_label_room = x_band_room - (axes.x.label_padding ? *axes.x.label_padding - 2 : 0.0);
  double x_band = axes.show_x ? x_label_band(axes.x, in.w, y_label_w, y_title, m, fs) : 0.0;
  for (std::size_t i = 0; i < own_x; ++i)
    x_band = std::max(x_band, x_label_band(axes.panel_x[i], in.w, y_label_w, y_title, m, fs));
  // A band cut to its room is fitted to the labels laid out in it (below), also when they need less.
  const bool x_band_cut = x_band > std::max(x_band_room, 0.0);
  if (x_band_cut) x_band = std::max(x_band_room, 0.0);
  Rect plot;
  double plot_w = in.w - (y_title + y_label_w);
  if (plot_w > 0) {
    double plot_h = in.h - (x_band + x_title);
    if (plot_h > 0) plot = Rect{in.left + y_title + y_label_w, in.top, plot_w, plot_h};
  }

  // The band above is estimated from the whole width; the labels that a panel draws (over
  // its own width and tick places) may need more room. Measured on the panel's x extent, the
  // band grows to hold them, so that the x title stays below them and inside the chart.
  auto fit_x_band = [&](double x, double w) {
    if (!axes.show_x || !(w > 0) || plot.w <= 0 || axes.x.tick_labels.size() > kMaxLayoutTicks) return;
    auto depth = [&](const AxisLayoutInput& input) {
      XAxisResult probe = layout_x_axis(input, Rect{x, 0, w, 1}, 0, theme.cull_threshold, m, fs,
                                        theme.title_font_size, theme.axis_title_padding, nullptr,
                                        x_label_room);
      return x_label_depth(probe.axis, m, fs);
    };
    double need = depth(axes.x);
    for (std::size_t i = 0; i < own_x; ++i)
      if (axes.panel_x[i].tick_labels.size() <= kMaxLayoutTicks) need = std::max(need, depth(axes.panel_x[i]));
    if (axes.x.label_padding) need += *axes.x.label_padding - 2;
    if (!(need > x_band + 1e-6) && !x_band_cut) return;
    x_band = need;
    double plot_h = in.h - (x_band + x_title);
    plot = plot_h > 0 ? Rect{plot.x, plot.y, plot.w, plot_h} : Rect{};
  };

  // The x labels stay on the canvas, clear of a legend beside the plot: where those at the
  // plot's ends would reach past the canvas's left or right edge, or into a legend on that side
  // (a rotated label hangs left of its tick, a straight one is centred on it), the plot is
  // narrowed at that end by what they reach past it (laid out again over the narrower plot, a
  // few times at most). In a facet the first column's labels are measured on the left and the
  // last column's on the right. Labels that still would, where the plot has no room to give,
  // are left out (leave_out_x_labels_past).
  const double left_bound = in.left > pl + 0.5 ? in.left : 0.0;
  const double right_bound = in.left + in.w < width - pr - 0.5 ? in.left + in.w : width;
  // `cells()` gives the first column's left end, a column's width and the last column's left end.
  auto keep_x_labels_on_canvas = [&](auto cells) {
    if (!axes.show_x || plot.w <= 0 || axes.x.tick_labels.size() > kMaxLayoutTicks) return;
    for (int pass = 0; pass < 3; ++pass) {
      const auto [first, w, last] = cells();
      if (!(w > 1)) return;
      XAxisResult probe = layout_x_axis(axes.x, Rect{first, 0, w, 1}, 0, theme.cull_threshold, m, fs,
                                        theme.title_font_size, theme.axis_title_padding, nullptr, x_label_room);
      const auto [left, right] = x_label_reach(probe.axis, m, fs);
      const double before = std::max(left_bound - left, 0.0), after = std::max(right + (last - first) - right_bound, 0.0);
      if (!(before + after > 0)) return;
      if (!(plot.w - before - after > 1)) return;  // (a plot kept narrow rather than none)
      plot.x += before;
      plot.w -= before + after;
    }
  };

  // 7. facet panel grid
  std::vector<Slot> slots;
  const FacetFacts* facet = chart.facet ? &*chart.facet : nullptr;
  double row_band = 0;
  if (!facet) {
    if (const double reach = chart.mark_text_left + chart.mark_text_right; reach > 0 && plot.w > 0) {
      const double keep = std::min(1.0, 0.5 * plot.w / reach);
      plot.x += chart.mark_text_left * keep;
      plot.w -= reach * keep;
    }
    keep_x_labels_on_canvas([&] { return std::tuple{plot.x, plot.w, plot.x}; });
    fit_x_band(plot.x, plot.w);
    slots.push_back(Slot{std::nullopt, plot, 0, 0, std::nullopt});
  } else {
    const std::size_t n = facet_groups.count;
    double col_gap = facet->spacing.value_or(theme.column_padding);
    double row_gap = facet->spacing.value_or(theme.row_padding);
    const FacetCells& cells = facet_grid;
    const std::uint64_t ncols = cells.columns, rows = cells.rows;
    // A grid of column and row values names each column once, over its first row: the band of
    // those strips is taken above the grid.
    const bool top_strips = std::holds_alternative<FacetGrid>(facet->mode) && facet_groups.grid_columns > 0 &&
                            facet_groups.grid_rows > 0 && strips;
    const double top_band = top_strips ? m.line(theme.strip_text_size) + 2 * theme.strip_padding : 0.0;
    // Every column after the first draws its y labels (tick, padding and the widest label)
    // left of its plot: the column gap grows by that band, so they stay out of the
    // neighbouring panel, as the row gap grows by the x label band.
    if (ncols > 1 && axes.show_y && axes.y.show_labels && !axes.y.tick_labels.empty() && column_labels) {
      const double padding = axes.y.label_padding ? std::max(*axes.y.label_padding, 0.0) : 2.0;
      col_gap += theme.tick_size + padding + y_label_w;
    }
    // Every column but the last holds its second y axis in the gap after it.
    if (ncols > 1) col_gap += axis_band;
    col_gap = std::max(col_gap, 0.0);
    // Right of the last column: its second y axis, then the row strips.
    double strip_side = 0.0;
    if (facet->row && strips) {
      row_band = m.line(theme.strip_text_size) + 2 * theme.strip_padding;
      strip_side = std::max(row_band, 0.0) + axis_band;
    }
    const double dcols = static_cast<double>(ncols), drows = static_cast<double>(rows);
    keep_x_labels_on_canvas([&] {
      const double w = std::max(plot.w - strip_side, 0.0);
      const double cell = std::max((w - col_gap * (dcols - 1)) / dcols, 0.0);
      return std::tuple{plot.x, cell, plot.x + (col_gap + cell) * (dcols - 1)};
    });
    const double pw = std::max(plot.w - strip_side, 0.0);
    double cell_w = std::max((pw - col_gap * (dcols - 1)) / dcols, 0.0);
    fit_x_band(plot.x, cell_w);
    if (rows > 1 && axes.show_x && row_labels) row_gap += x_band;
    row_gap = std::max(row_gap, 0.0);
    double cell_h = std::max((plot.h - top_band - row_gap * (drows - 1)) / drows, 0.0);
    const std::size_t kept = shown;
    const std::vector<FacetGroup>& leading = facet_groups.leading;
    TVX_ASSERT(leading.size() >= std::min<std::uint64_t>(n, kept + limits::kWarningKeys),
               "layout_chart: the facet groups must hold those laid out and the dropped ones named");
    // Each warning names the first groups only (limits::kWarningKeys); PanelsDropped counts them all.
    // A grid's group is named by its column and its row value.
    auto group_key = [](const FacetGroup& g) {
      std::string k = key_text(g.field, g.value);
      if (g.row_field) k += ", " + key_text(*g.row_field, g.row_value.value_or(""));
      return k;
    };
    if (kept < n) {
      PanelsDropped pd;
      pd.count = static_cast<std::uint32_t>(std::min<std::size_t>(n - kept, UINT32_MAX));
      const std::size_t named = std::min<std::size_t>(n - kept, limits::kWarningKeys);
      pd.keys.reserve(named);
      for (std::size_t i = kept; i < kept + named; ++i) pd.keys.push_back(group_key(leading[i]));
      out.warnings.push_back(std::move(pd));
    }
    if (facet->row && !facet_groups.empty.empty()) {
      EmptyPartitions ep;
      const std::size_t named = std::min<std::size_t>(facet_groups.empty.size(), limits::kWarningKeys);
      ep.keys.reserve(named);
      for (std::size_t i = 0; i < named; ++i) ep.keys.push_back(group_key(facet_groups.empty[i]));
      out.warnings.push_back(std::move(ep));
    }
    // Cells too small to draw: every panel collapses, without strips or axes. The panels are
    // recorded straight away, each with its warning, and nothing per panel is worked out.
    if (cell_w <= 1.0 || cell_h <= 1.0) {
      out.panels.reserve(kept);
      for (std::size_t i = 0; i < kept; ++i) {
        const FacetGroup& g = leading[i];
        PanelLayout p;
        p.facet_key = FacetKey{g.field, g.value};
        p.row = static_cast<std::uint32_t>(i / ncols);
        p.col = static_cast<std::uint32_t>(i % ncols);
        if (g.row_field) p.row_facet_key = FacetKey{*g.row_field, g.row_value.value_or("")};
        p.plot_area = Rect{};
        out.panels.push_back(std::move(p));
        out.warnings.push_back(PanelCollapsed{i});
      }
      return out;
    }
    for (std::size_t i = 0; i < kept; ++i) {
      const FacetGroup& g = leading[i];
      Slot s;
      s.facet_key = FacetKey{g.field, g.value};
      s.row = static_cast<std::uint32_t>(i / ncols);
      s.col = static_cast<std::uint32_t>(i % ncols);
      s.rect = Rect{plot.x + (col_gap + cell_w) * s.col, plot.y + top_band + (row_gap + cell_h) * s.row,
                    cell_w, cell_h};
      if (g.row_field) s.row_facet_key = FacetKey{*g.row_field, g.row_value.value_or("")};
      // (the first row's cells reach up over the band of the strips, which they cut off below)
      if (top_strips) {
        s.strip = s.row == 0;
        if (s.strip) {
          s.rect.y -= top_band;
          s.rect.h += top_band;
        }
      }
      slots.push_back(std::move(s));
    }
  }

  std::uint32_t min_col = UINT32_MAX, max_col = 0, max_row = 0;
  std::map<std::uint32_t, std::uint32_t> column_bottom;  // (the lowest row of each column's panels)
  for (const auto& s : slots) {
    min_col = std::min(min_col, s.col);
    max_col = std::max(max_col, s.col);
    max_row = std::max(max_row, s.row);
    column_bottom[s.col] = std::max(column_bottom[s.col], s.row);
  }
  // (the labels a panel's axis keeps: its scale is read from two of them at least, where it has
  // two or more, or is a span of values that its length gave one tick; decided once the labels
  // of the columns are kept apart)
  std::vector<std::size_t> read_from;  // (the facet's axes that show labels, by index)
  auto to_read = [&](const AxisLayout& a, const AxisLayoutInput& in) {
    const bool values = in.tick_fractions && !in.tick_fractions->categories;
    if (facet && a.show_labels && in.tick_labels.size() >= (values ? 1u : 2u)) read_from.push_back(out.axes.size());
  };
  std::set<std::string> seen_row_values;
  const Rect zero{};
  // Panels over the same extent along an axis show the same ticks: the first one's are
  // shared with the others (keys are the extent's bit patterns, so NaN is a key as well).
  using Extent = std::pair<std::uint64_t, std::uint64_t>;
  auto extent = [](double a, double b) {
    return Extent{std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)};
  };
  // The strip titles drawn, each with its panel and the room it had: kept apart below.
  std::vector<std::pair<std::size_t, double>> column_strips, row_strip_titles;
  std::map<Extent, AxisLayout> y_ticks_of;
  std::map<Extent, XAxisResult> x_ticks_of;
  std::vector<std::pair<std::size_t, std::uint32_t>> x_axis_columns;  // (x axis in out.axes, its column)
  std::uint64_t ticks_held = 0;  // over the distinct tick lists
  auto hold = [&](const AxisLayoutInput& in) {
    ticks_held += in.tick_labels.size() + (in.tick_fractions ? in.tick_fractions->minor.size() : 0);
    return ticks_held <= kMaxLayoutTicks;
  };
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& s = slots[i];
    Rect r = s.rect;
    if (r.w <= 1.0 || r.h <= 1.0) {
      r = zero;
      out.warnings.push_back(PanelCollapsed{i});
    }
    PanelLayout p;
    p.facet_key = s.facet_key;
    p.row = s.row;
    p.col = s.col;
    p.row_facet_key = s.row_facet_key;
    if (s.facet_key && s.strip && r != zero && strips) {
      double band = m.line(theme.strip_text_size) + 2 * theme.strip_padding;
      // Centred on its panel, a title wider than the panel ends with "…" at the panel's width:
      // it stays over its own panel, clear of its neighbours' strips and of the legend (left
      // out where not a character of it would stay).
      std::string text = fit_label(s.facet_key->value, m, r.w, theme.strip_text_size);
      if (reads_nothing(text) && !s.facet_key->value.empty()) {
        ++out.names_left_out;
        ++out.strips_left_out;
      } else {
        column_strips.push_back({out.panels.size(), r.w});
        p.strip_title = StripTitle{std::move(text),
                                   {r.x + r.w * 0.5, r.y + theme.strip_padding + theme.strip_text_size},
                                   TextAnchor::Middle,
                                   theme.strip_text_size};
      }
      r.y += band;
      r.h = std::max(r.h - band, 0.0);
    } else if (s.facet_key && s.strip && r != zero) {
      ++out.strips_left_out;  // (the strips given up for the plots' room)
    }
    if (s.row_facet_key && s.col == max_col) {
      bool fresh = seen_row_values.insert(s.row_facet_key->value).second;
      if (fresh && row_band > 0 && r != zero) {
        // (left out where not a character of it would stay)
        std::string text = fit_label(s.row_facet_key->value, m, r.h, theme.strip_text_size);
        if (reads_nothing(text) && !s.row_facet_key->value.empty()) {
          ++out.names_left_out;
          ++out.strips_left_out;
        } else {
          row_strip_titles.push_back({out.panels.size(), r.h});
          p.row_strip_title = StripTitle{std::move(text),
                                         {r.x + r.w + axis_band + row_band * 0.5, r.y + r.h * 0.5},
                                         TextAnchor::Middle,
                                         theme.strip_text_size};
        }
      } else if (fresh && !strips && r != zero) {
        ++out.strips_left_out;
      }
    }
    // Room above the plot (below its strip) for the texts of text marks, keeping half its height.
    if (chart.mark_text_top > 0 && r != zero) {
      const double lower = chart.mark_text_top * std::min(1.0, 0.5 * r.h / chart.mark_text_top);
      r.y += lower;
      r.h -= lower;
      p.text_room = lower;
    }
    if (chart.fixed_ratio && *chart.fixed_ratio > 0 && r != zero) {
      double ratio = *chart.fixed_ratio;
      if (r.w / r.h <= ratio) {
        r.y += (r.h - r.w / ratio) * 0.5;
        r.h = r.w / ratio;
      } else {
        r.x += (r.w - ratio * r.h) * 0.5;
        r.w = ratio * r.h;
      }
    }
    p.plot_area = r;
    out.panels.push_back(std::move(p));
    if (r == zero) continue;
    // A panel's own axis is laid out from its own input; the shared one's ticks are shared.
    if (axes.show_y) {
      const bool own = i < axes.panel_y.size();
      const AxisLayoutInput& y = own ? axes.panel_y[i] : axes.y;
      auto seen = own ? y_ticks_of.end() : y_ticks_of.find(extent(r.y, r.h));
      if (seen == y_ticks_of.end() && !hold(y)) return err(LayoutError{TooManyTicks{}});
      AxisLayout ya = layout_y_axis(y, r, i, m, fs, theme.title_font_size, theme.axis_title_padding,
                                    seen == y_ticks_of.end() ? nullptr : &seen->second, y_label_room);
      // (names, as values are not, are counted where they are cut or left out for room)
      const bool names = !y.tick_fractions || y.tick_fractions->categories;
      const auto y_elided = static_cast<std::uint32_t>(
          std::min<std::size_t>(std::count_if(ya.ticks.begin(), ya.ticks.end(),
                                              [&](const AxisTick& t) { return t.elided || (names && t.culled); }),
                                UINT32_MAX));
      if (facet && s.col > min_col) ya.title.reset();
      if (!own && seen == y_ticks_of.end()) y_ticks_of.emplace(extent(r.y, r.h), ya);
      if (facet && s.col > min_col && !column_labels) ya.show_labels = false;
      to_read(ya, y);
      if (y_elided > 0) out.warnings.push_back(LabelsElided{out.axes.size(), y_elided});
      out.axes.push_back(std::move(ya));
    }
    if (axes.show_x) {
      const bool own = i < axes.panel_x.size();
      const AxisLayoutInput& x = own ? axes.panel_x[i] : axes.x;
      auto seen = own ? x_ticks_of.end() : x_ticks_of.find(extent(r.x, r.w));
      if (seen == x_ticks_of.end() && !hold(x)) return err(LayoutError{TooManyTicks{}});
      XAxisResult xr = layout_x_axis(x, r, i, theme.cull_threshold, m, fs, theme.title_font_size,
                                     theme.axis_title_padding,
                                     seen == x_ticks_of.end() ? nullptr : &seen->second, x_label_room);
      if (facet && s.row < max_row) xr.axis.title.reset();
      // (on the canvas and clear of a legend beside the plot, as the plot was narrowed for; in a
      // facet, once every column's labels are laid out)
      if (!facet) leave_out_x_labels_past(xr.axis, m, fs, left_bound, right_bound);
      if (!own && seen == x_ticks_of.end()) x_ticks_of.emplace(extent(r.x, r.w), xr);
      // (a panel with none below it in its column keeps its labels: the column's scale is read there)
      if (facet && s.row < column_bottom[s.col] && !row_labels) xr.axis.show_labels = false;
      to_read(xr.axis, x);
      if (xr.elided_count > 0) out.warnings.push_back(LabelsElided{out.axes.size(), xr.elided_count});
      if (facet) x_axis_columns.emplace_back(out.axes.size(), s.col);
      out.axes.push_back(std::move(xr.axis));
    }
  }
  if (facet) keep_x_labels_of_columns_apart(out.axes, x_axis_columns, slots, m, fs, left_bound, right_bound);
  for (std::size_t k : read_from) {
    const AxisLayout& a = out.axes[k];
    const auto kept = std::count_if(a.ticks.begin(), a.ticks.end(),
                                    [](const AxisTick& t) { return !t.culled && !reads_nothing(t.label); });
    if (a.show_labels && kept < 2)
      (a.orient == AxisOrient::Left || a.orient == AxisOrient::Right ? out.y_scales_unread : out.x_scales_unread) = true;
  }
  // Strip titles cut to one text though their values differ are cut again where they part, as
  // an axis's names are; those that still read as another are left out (and counted).
  auto keep_strips_apart = [&](const std::vector<std::pair<std::size_t, double>>& strips_drawn, bool rows) {
    std::vector<std::string> shown, values;
    std::vector<double> rooms;
    for (const auto& [panel, room] : strips_drawn) {
      PanelLayout& p = out.panels[panel];
      shown.push_back(rows ? p.row_strip_title->text : p.strip_title->text);
      values.push_back(rows ? p.row_facet_key->value : p.facet_key->value);
      rooms.push_back(room);
    }
    const auto still = keep_cut_labels_apart(shown, values, rooms, m, theme.strip_text_size, false);
    for (std::size_t k = 0; k < strips_drawn.size(); ++k) {
      PanelLayout& p = out.panels[strips_drawn[k].first];
      (rows ? p.row_strip_title : p.strip_title)->text = std::move(shown[k]);
    }
    for (std::size_t k : still) {
      PanelLayout& p = out.panels[strips_drawn[k].first];
      (rows ? p.row_strip_title : p.strip_title).reset();
      ++out.names_left_out;
      ++out.strips_left_out;
    }
  };
  keep_strips_apart(column_strips, false);
  keep_strips_apart(row_strip_titles, true);
  // The names left out (a list the axes share counted once): cut to nothing, or cut and then
  // left out where they would reach past their room.
  std::set<const void*> counted;
  for (const AxisLayout& a : out.axes)
    if (a.show_labels && (!a.ticks.identity() || counted.insert(a.ticks.identity()).second))
      out.names_left_out += static_cast<std::uint64_t>(
          std::count_if(a.ticks.begin(), a.ticks.end(), [](const AxisTick& t) { return t.elided && t.culled; }));
  return out;
}

// The least panel that shows its marks: a line of tick labels high and wide, the least room in
// which an axis labels two of its values (one at each end) a line apart, as the labels of a
// colour bar stand at least, so that the marks are read against a scale.
double least_panel(const ThemeInputs& theme, const TextMetrics& m) { return m.line(theme.font_size); }

// The room of a panel's marks: its plot, and the room above it for the texts of text marks.
Rect marks_room(const PanelLayout& p) {
  return {p.plot_area.x, p.plot_area.y - p.text_room, p.plot_area.w, p.plot_area.h + p.text_room};
}

// Whether a facet's panel is narrower or lower than the least panel.
bool below_least_panel(const LayoutResult& r, double least) {
  return std::any_of(r.panels.begin(), r.panels.end(), [&](const PanelLayout& p) {
    const Rect a = marks_room(p);
    return a.w < least || a.h < least;
  });
}

// Whether the plot lacks room: a panel collapsed, a facet's panel below the `least` panel (0:
// none is) or whose scale cannot be read (LayoutResult::y_scales_unread), or a plot (of a chart
// without a fixed ratio) narrower or shorter than an eighth of its cell's part of the inner
// rectangle.
bool plot_lacks_room(const LayoutResult& r, const ChartLayoutFacts& chart, double inner_w, double inner_h,
                     double least) {
  if (std::any_of(r.warnings.begin(), r.warnings.end(),
                  [](const LayoutWarning& w) { return std::holds_alternative<PanelCollapsed>(w); }))
    return true;
  if (chart.facet && (below_least_panel(r, least) || r.y_scales_unread || r.x_scales_unread)) return true;
  if (chart.fixed_ratio) return false;
  std::uint32_t rows = 0, cols = 0;
  for (const auto& p : r.panels) {
    rows = std::max(rows, p.row + 1);
    cols = std::max(cols, p.col + 1);
  }
  constexpr double kLeast = 0.125;
  return std::any_of(r.panels.begin(), r.panels.end(), [&](const PanelLayout& p) {
    return p.plot_area.w < kLeast * inner_w / cols || p.plot_area.h < kLeast * inner_h / rows;
  });
}

// Whether the legends lack room: a legend of entries with room for none of them (its title
// alone), or a vertical colour bar shorter than its labels need (two closer than a line).
bool legends_lack_room(const LayoutResult& r, double label_line) {
  if (r.legend && !r.legend->colorbar && r.legend->entries.empty()) return true;
  if (!r.legend || !r.legend->colorbar || r.legend->direction != LegendDirection::Vertical) return false;
  const auto& ticks = r.legend->colorbar->ticks;
  for (std::size_t i = 1; i < ticks.size(); ++i)
    if (std::fabs(ticks[i].y - ticks[i - 1].y) + 1e-9 < label_line) return true;
  return false;
}

}  // namespace

Result<LayoutResult, LayoutError> layout_chart(const ChartLayoutFacts& chart,
                                               const ThemeInputs& theme,
                                               const AxesLayoutInput& axes_in,
                                               const FacetGroups& facet_groups,
                                               const std::vector<LegendEntryInput>& legend_entries,
                                               double width, double height,
                                               std::optional<std::string> legend_title,
                                               const std::optional<ColorbarInput>& colorbar,
                                               const TextMetrics& m,
                                               const LegendOptions& legend_options,
                                               const std::vector<AuxLegendInput>& aux_legends) {
  // Titles of several lines cut to their share of the inner rectangle, once for every pass.
  const double inner_w = width - theme.padding_left.value_or(theme.padding) -
                         std::max(theme.padding_right.value_or(theme.padding), axes_in.right_band);
  const double inner_h = height - theme.padding_top.value_or(theme.padding) - theme.padding_bottom.value_or(theme.padding);
  std::optional<AxesLayoutInput> capped;
  {
    // (the labels are copied only when a title is cut)
    auto cut = [&](const AxisLayoutInput& a, double side) {
      AxisLayoutInput t;
      t.title = a.title;
      t.title_font_size = a.title_font_size;
      t.title_padding = a.title_padding;
      return cap_title_lines(t, theme, m, side);
    };
    bool any = cut(axes_in.x, inner_h) || cut(axes_in.y, inner_w);
    for (const auto& a : axes_in.panel_x) any = any || cut(a, inner_h);
    for (const auto& a : axes_in.panel_y) any = any || cut(a, inner_w);
    if (any) {
      capped = axes_in;
      cap_title_lines(capped->x, theme, m, inner_h);
      cap_title_lines(capped->y, theme, m, inner_w);
      for (auto& a : capped->panel_x) cap_title_lines(a, theme, m, inner_h);
      for (auto& a : capped->panel_y) cap_title_lines(a, theme, m, inner_w);
    }
  }
  const AxesLayoutInput& axes = capped ? *capped : axes_in;
  const double least = least_panel(theme, m);
  // The layout of the chart with at most `facet_columns` columns and `facet_rows` rows of panels
  // (0: as many as it asks), with the texts it has room for; where `floored`, a panel below the
  // least panel has no room either.
  auto settle = [&](std::uint64_t facet_columns, std::uint64_t facet_rows,
                    bool floored) -> Result<LayoutResult, LayoutError> {
    Kept kept;
    kept.facet_columns = facet_columns;
    kept.facet_rows = facet_rows;
    auto pass = [&](const AxesLayoutInput& a) {
      auto r = kept.legends ? layout_pass(chart, theme, a, facet_groups, legend_entries, width, height, legend_title,
                                          colorbar, m, legend_options, aux_legends, kept)
                            : layout_pass(chart, theme, a, facet_groups, {}, width, height, std::nullopt,
                                          std::nullopt, m, legend_options, {}, kept);
      if (r.ok() && !kept.legends && !legend_entries.empty())
        r.value().warnings.push_back(LegendOverflowed{
            static_cast<std::uint32_t>(std::min<std::size_t>(legend_entries.size(), UINT32_MAX))});
      return r;
    };
    auto laid = pass(axes);
    // A chart whose one plot the x labels of its values would leave no room (labels wrapped or
    // turned, a time label with its year under its day, on a short or narrow chart) lays them
    // straight on one line instead, thinned where they would meet, when that keeps the plot.
    auto collapsed = [](const LayoutResult& r) {
      return std::any_of(r.warnings.begin(), r.warnings.end(),
                         [](const LayoutWarning& w) { return std::holds_alternative<PanelCollapsed>(w); });
    };
    AxesLayoutInput straight;
    bool straightened = false;
    if (!chart.facet && laid.ok() && collapsed(laid.value()) && straight_values(axes, straight)) {
      auto again = pass(straight);
      if (again.ok() && !collapsed(again.value())) {
        laid = std::move(again);
        straightened = true;
      }
    }
    const AxesLayoutInput& start = straightened ? straight : axes;
    const double label_line = m.line(legend_options.label_font_size.value_or(theme.font_size));
    auto plot_cramped = [&] { return laid.ok() && plot_lacks_room(laid.value(), chart, inner_w, inner_h, floored ? least : 0.0);
    };
    // A chart without room (a thumbnail) leaves texts out until its plot and legends have room:
    // the axis titles first, then the labels a facet repeats on every column and row of a shared
    // axis, then the legends, then the strip titles, then the values wider (y) or deeper (x) than
    // the names' share, then the band of a second y axis (its series stays, drawn without the
    // axis); the other tick labels stay (thinned and cut as their room asks).
    AxesLayoutInput bare;
    bool untitled = false;
    std::uint64_t titles_cut = 0;  // (one for each axis titled: x, y)
    auto untitle = [&] {
      bare = start;
      bool x_titled = false, y_titled = false;
      auto cut = [&](AxisLayoutInput& a, bool& titled) {
        titled = titled || a.title.has_value();
        a.title.reset();
      };
      cut(bare.x, x_titled);
      cut(bare.y, y_titled);
      for (auto& a : bare.panel_x) cut(a, x_titled);
      for (auto& a : bare.panel_y) cut(a, y_titled);
      untitled = untitled || x_titled || y_titled;
      titles_cut = std::max<std::uint64_t>(titles_cut, std::uint64_t{x_titled} + std::uint64_t{y_titled});
    };
    if (plot_cramped()) {
      untitle();
      if (untitled) laid = pass(bare);
    }
    auto used = [&]() -> const AxesLayoutInput& { return untitled ? bare : start; };
    if (plot_cramped() && chart.facet) {
      kept.repeated_labels = false;
      laid = pass(used());
    }
    const bool legends = !legend_entries.empty() || colorbar || !aux_legends.empty();
    if (legends && (plot_cramped() || (laid.ok() && legends_lack_room(laid.value(), label_line)))) {
      kept.legends = false;
      laid = pass(used());
    }
    // Names (category labels, strip titles) the plots have no room for, where they would keep
    // nothing but "…", take room from the other texts: the axis titles yield first, then the labels
    // a facet repeats on every row and column, then the legends, until the names have room (a
    // legend of a grid that cannot hold its names and the legend both yields); all stay when that
    // keeps no more names.
    if (const std::uint64_t lost = laid.ok() ? laid.value().names_left_out : 0; lost > 0) {
      const Kept as_kept = kept;
      const bool was_untitled = untitled;
      std::optional<Result<LayoutResult, LayoutError>> trial;
      auto held = [&] { return trial && trial->ok() && trial->value().names_left_out == 0; };
      if (!untitled) {
        untitle();
        if (untitled) trial = pass(used());
      }
      if (!held() && chart.facet && kept.repeated_labels) {
        kept.repeated_labels = false;
        trial = pass(used());
      }
      if (!held() && legends && kept.legends) {
        kept.legends = false;
        trial = pass(used());
      }
      if (trial && trial->ok() && trial->value().names_left_out < lost) {
        laid = std::move(*trial);
      } else {
        kept = as_kept;
        untitled = was_untitled;
      }
    }
    if (plot_cramped() && chart.facet) {
      kept.strips = false;
      laid = pass(used());
    }
    if (plot_cramped() && (start.x.tick_fractions || start.y.tick_fractions)) {
      kept.long_values = false;
      laid = pass(used());
    }
    if (plot_cramped() && axes_in.right_band > 0) {
      kept.secondary_axis_band = false;
      laid = pass(used());
    }
    if (untitled && laid.ok()) laid.value().titles_left_out = titles_cut;
    return laid;
  };
  auto laid = settle(0, 0, false);
  // (a panel below the least, or whose scale cannot be read)
  auto short_of_room = [&](const LayoutResult& r) {
    return below_least_panel(r, least) || r.y_scales_unread || r.x_scales_unread;
  };
  if (!chart.facet || !laid.ok() || !short_of_room(laid.value())) return laid;
  // A facet whose panels fall below the least panel (or whose scales cannot be read: an axis
  // keeps fewer than two labels) leaves out texts as a chart without room does (in the same
  // order) while a panel is below it; then, where one still is, lays out as
  // many panels as fit at it, in their order, and names the rest (PanelsDropped), as a grid too
  // small for its groups does; where not even one panel fits at it, the panels stay as they are
  // (collapsed where they have no room at all).
  laid = settle(0, 0, true);
  if (!laid.ok() || !short_of_room(laid.value())) return laid;
  struct Extents {
    std::uint64_t columns = 0, rows = 0;
    double narrowest = INFINITY, lowest = INFINITY;
    double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
  };
  auto extents = [](const LayoutResult& r) {
    Extents e;
    for (const PanelLayout& p : r.panels) {
      e.columns = std::max<std::uint64_t>(e.columns, p.col + 1);
      e.rows = std::max<std::uint64_t>(e.rows, p.row + 1);
      const Rect a = marks_room(p);
      e.narrowest = std::min(e.narrowest, a.w);
      e.lowest = std::min(e.lowest, a.h);
      if (a.w > 0 && a.h > 0) {
        e.left = std::min(e.left, a.x);
        e.right = std::max(e.right, a.x + a.w);
        e.top = std::min(e.top, a.y);
        e.bottom = std::max(e.bottom, a.y + a.h);
      }
    }
    return e;
  };
  // As many as fit at the least panel across `n` panels of the least `side`, the gap between
  // them (their strips and labels) kept as it is; where nothing was laid out, over the inner
  // rectangle.
  auto fitting = [&](std::uint64_t n, double from, double to, double side, double inner) {
    const double span = to > from ? to - from : inner;
    const double dn = static_cast<double>(n);
    const double gap = n > 1 && to > from ? std::max((span - side * dn) / (dn - 1.0), 0.0) : 0.0;
    return static_cast<std::uint64_t>(std::clamp(std::floor((span + gap) / (least + gap)), 1.0, std::max(dn, 1.0)));
  };
  const auto as_asked = laid;
  std::optional<Result<LayoutResult, LayoutError>> sized;
  std::uint64_t columns = 0, rows = 0;
  for (int tries = 0; tries < 64; ++tries) {
    const Extents e = extents(laid.value());
    // (each try lays out fewer columns or rows: an estimate that keeps them all is taken down
    // one; panels whose y or x scale cannot be read take fewer rows or columns likewise)
    const bool y_unread = laid.value().y_scales_unread, x_unread = laid.value().x_scales_unread;
    const std::uint64_t c =
        e.narrowest < least || x_unread
            ? std::min(fitting(e.columns, e.left, e.right, e.narrowest, inner_w), e.columns - (e.columns > 1))
            : columns;
    const std::uint64_t w =
        e.lowest < least || y_unread ? std::min(fitting(e.rows, e.top, e.bottom, e.lowest, inner_h), e.rows - (e.rows > 1))
                                     : rows;
    const FacetCells now = facet_cells_within(chart, facet_groups, columns, rows);
    const FacetCells next = facet_cells_within(chart, facet_groups, c, w);
    if (next.columns == now.columns && next.rows == now.rows) break;  // (one panel, or columns it must keep)
    columns = c;
    rows = w;
    laid = settle(columns, rows, true);
    if (!laid.ok()) return sized ? std::move(*sized) : as_asked;
    if (!short_of_room(laid.value())) return laid;
    // (the first layout whose panels reach the least panel, where no scale may be read)
    if (!sized && !below_least_panel(laid.value(), least)) sized = laid;
  }
  return sized ? std::move(*sized) : as_asked;
}

}  // namespace tvx::layout
