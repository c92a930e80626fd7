// Rect marks: free rectangles between two corners, heat-map cells of two category bands (with
// optional centred labels), and bars of a given extent across category bands.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/clamped.hpp"
#include "layout/format.hpp"
#include "layout/text_metrics.hpp"
#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

// The cell labels of a grid, by one rule for the whole grid: all drawn at one size at which each
// fits its cell, or none (each left out with its node's row) where one does not fit at the
// readable size. Returns how many are left out.
std::size_t fit_cell_labels(RectColumns& cols, double cw, double ch, std::vector<std::uint64_t>& node_rows,
                            const std::vector<std::size_t>& label_nodes) {
  const std::size_t n = cols.label_text.size();
  if (n == 0) return 0;
  const layout::FontMetrics fm{&layout::load_builtin_font()};
  const layout::TextMetrics m = fm.metrics();
  const double set = cols.label_style.font_size;
  const std::vector<double> size(n, set), height(n, m.line(set));
  std::vector<double> width(n);
  for (std::size_t k = 0; k < n; ++k) width[k] = m.width(cols.label_text[k], set);
  std::vector<double> drawn = fit_label_sizes(size, width, height, cw, ch);
  // (one left out leaves them all out: a grid labels every cell or none)
  if (std::find(drawn.begin(), drawn.end(), 0.0) != drawn.end()) std::fill(drawn.begin(), drawn.end(), 0.0);
  // the labels kept share one size
  const auto first_kept = std::find_if(drawn.begin(), drawn.end(), [](double d) { return d > 0; });
  const double common = first_kept == drawn.end() ? set : *first_kept;
  if (common == set && std::find(drawn.begin(), drawn.end(), 0.0) == drawn.end()) return 0;
  cols.label_style.font_size = common;
  std::vector<bool> dropped_node(node_rows.size(), false);
  std::size_t j = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!(drawn[k] > 0)) {
      dropped_node[label_nodes[k]] = true;
      continue;
    }
    if (j != k) {
      cols.label_after[j] = cols.label_after[k];
      cols.label_x[j] = cols.label_x[k];
      cols.label_y[j] = cols.label_y[k];
      cols.label_text[j] = std::move(cols.label_text[k]);
    }
    ++j;
  }
  cols.label_after.resize(j), cols.label_x.resize(j), cols.label_y.resize(j), cols.label_text.resize(j);
  std::size_t r = 0;
  for (std::size_t q = 0; q < node_rows.size(); ++q)
    if (!dropped_node[q]) node_rows[r++] = node_rows[q];
  node_rows.resize(r);
  return n - j;
}

// Cell labels in the theme's font colour, or in its background colour on a cell against which
// that one reads better (a dark cell under a dark font): each by the contrast with its own cell
// as it is seen over the background.
void contrast_cell_labels(RectColumns& cols, const layout::ThemeInputs& theme) {
  const Color font = cols.label_style.color, ground = theme.background_color;
  if (ground.a != 255 || cols.label_after.empty()) return;
  std::vector<Color> chosen(cols.label_after.size(), font);
  bool differ = false;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const ShapeStyle& s = cols.styles[cols.style[cols.label_after[k]]];
    if (!s.fill) continue;
    Color fill = *s.fill;
    fill.a = clamped<std::uint8_t>(std::round(fill.a * std::clamp(s.fill_opacity, 0.0, 1.0)));
    chosen[k] = readable_over(fill, font, ground);
    differ = differ || chosen[k] != font;
  }
  if (differ) cols.label_color = std::move(chosen);
}

struct RectWalk {
  const MarkBuildContext& ctx;
  bool categorical_only;  // the range layouts colour by categories only
  RowColours colours;
  RowOpacities opacity;
  std::optional<arrow::OptF64s> fill_opacity, stroke_width;
  std::pair<std::vector<double>, std::vector<double>> offsets;
  RowAnnotations notes;
  SceneMarkGroup g = empty_group(SceneMarkKind::Rect);
  std::vector<std::uint64_t> node_rows;
  RectColumns* cols = nullptr;  // the rectangles (and cell labels), held as columns
  // Rects through values beyond an explicit domain reach the edge of the plot, cut where they
  // run far off it.
  bool beyond = false;
  Rect far;

  RectWalk(const MarkBuildContext& c, bool range_layout)
      : ctx(c),
        categorical_only(range_layout),
        colours(read_row_colours(c)),
        opacity(c.scales.opacity ? read_row_opacities(c) : RowOpacities{}),
        fill_opacity(read_f64(c.batch, c.encoding.fill_opacity)),
        stroke_width(read_f64(c.batch, c.encoding.stroke_width)),
        offsets(read_position_offsets(c.batch)),
        notes(read_row_annotations(c.encoding, c.own_values())) {
    if (categorical_only && !(c.scales.color && c.scales.color->is_categorical())) colours = RowColours{};
    cols = &g.rects.emplace();
    cols->corner_radius = c.style.corner_radius;
    beyond = draws_beyond_domain(c);
    far = reach(c, c.style.stroke_width);
  }
  std::optional<double> map(const ResolvedScale& s, double v) const { return map_position(s, v, beyond); }
  // A row without an opacity value has none on the scale: it is left out (preparation says so).
  bool left_out(std::size_t i) const { return opacity_missing(ctx, opacity, i); }
  double xo(std::size_t i) const { return offsets.first[i]; }
  double yo(std::size_t i) const { return offsets.second[i]; }

  ShapeStyle style_of(std::size_t i) const {
    const ResolvedMarkStyle& st = ctx.style;
    Color c = colours.at(ctx.scales, i).value_or(st.color);
    const double op = row_opacity(ctx, opacity, i, st.opacity);
    c = fold_opacity(c, op);
    std::optional<Color> stroke = st.stroke;
    double width = st.stroke_width;
    if (stroke_width) {
      if (auto w = finite_at(stroke_width, i); w && *w >= 0) width = *w;
      if (width > 0 && !st.stroke && !st.stroke_none) stroke = c;
    }
    ShapeStyle s = make_shape_style(style_fill(st, c), stroke, st.stroke_dash, width, op);
    if (auto f = finite_at(fill_opacity, i)) s.fill_opacity = clamp01(*f);
    return s;
  }
  // Whether the rect is drawn: one that never comes near the plot is not.
  bool rect(std::size_t i, double x, double y, double w, double h) {
    if (beyond && !cut_rect(x, y, w, h, far)) return false;
    ShapeStyle style = style_of(i);
    if (cols->styles.empty() || !(cols->styles.back() == style)) cols->styles.push_back(std::move(style));
    cols->x.push_back(x);
    cols->y.push_back(y);
    cols->w.push_back(w);
    cols->h.push_back(h);
    cols->style.push_back(static_cast<std::uint32_t>(cols->styles.size() - 1));
    g.data_indices->push_back(i);
    node_rows.push_back(i);
    return true;
  }
  SceneMarkGroup finish() {
    attach_row_annotations(g, std::move(notes), std::move(node_rows));
    return std::move(g);
  }
};

// The step of the data along a continuous axis: the smallest gap between the distinct values of
// the layer's rows (in every facet panel); none for fewer than two distinct values.
std::optional<double> data_step(const MarkBuildContext& ctx, const spec::EncodingSlot& ch) {
  auto own = read_f64(ctx.chart_rows ? *ctx.chart_rows : ctx.batch, ch);
  if (!own) return std::nullopt;
  std::vector<double> v;
  for (const auto& x : *own)
    if (x && std::isfinite(*x)) v.push_back(*x);
  std::sort(v.begin(), v.end());
  double step = INFINITY;
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i] > v[i - 1]) step = std::min(step, v[i] - v[i - 1]);
  if (!std::isfinite(step)) return std::nullopt;
  return step;
}

// Where a row's cell stands along one axis: on a band axis its category's band (as wide as the
// band), on a continuous one centred on its value, a step of the data wide (the whole axis when
// the data hold one value, as one category's band is).
struct CellAxis {
  const ResolvedScale& scale;
  bool bands = false;
  std::optional<std::vector<std::string>> labels;  // band axis
  std::optional<arrow::OptF64s> values;            // continuous axis
  std::optional<double> step;
  double band = 0;  // a band's size in pixels
  bool beyond = false;

  CellAxis(const MarkBuildContext& ctx, const spec::EncodingSlot& ch, const ResolvedScale& s, double band_size)
      : scale(s), bands(s.is_ordinal()), band(band_size), beyond(draws_beyond_domain(ctx)) {
    if (bands) {
      labels = read_category_or_null(ctx.batch, ch);
    } else {
      values = read_f64(ctx.batch, ch);
      step = data_step(ctx, ch);
    }
  }
  bool readable() const { return labels || values; }
  std::size_t size() const { return labels ? labels->size() : values ? values->size() : 0; }
  struct Place {
    double centre, lo, size;  // pixels: the cell's centre, its lower edge and its size
    bool band;
    // The cell's lower edge moved by `offset`.
    double start(double offset) const { return band ? centre + offset - size / 2 : lo + offset; }
  };
  std::optional<Place> at(std::size_t i) const {
    if (labels) {
      auto c = scale.map_category((*labels)[i]);
      if (!c) return std::nullopt;
      return Place{*c, *c - band / 2, band, true};
    }
    auto v = finite_at(values, i);
    if (!v) return std::nullopt;
    auto c = map_position(scale, *v, beyond);
    if (!c) return std::nullopt;
    double a, b;
    if (step) {
      auto pa = map_position(scale, *v - *step / 2, beyond), pb = map_position(scale, *v + *step / 2, beyond);
      // (an edge off the scale's curve, below 0 on a log scale: the cell as wide on both sides)
      if (!pa && !pb) return std::nullopt;
      a = pa ? *pa : 2 * *c - *pb;
      b = pb ? *pb : 2 * *c - *pa;
    } else {
      std::tie(a, b) = scale.range_ends();
    }
    return Place{*c, std::min(a, b), std::fabs(b - a), false};
  }
};

// Rectangles on two continuous axes (numbers or times): along an axis with a second end each
// stands from its value to that end; along one without, it is a cell of the data's step
// centred on its value, as a heat map's cell is.
// Along an axis the rows give no position (a span from x to x2 alone), each stands over the
// plot's whole extent.
SceneMarkGroup extent_rects(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedScale &sx = ctx.scales.x, &sy = ctx.scales.y;
  const bool whole_x = !e.x && !e.x2, whole_y = !e.y && !e.y2;
  auto x = read_f64(ctx.batch, e.x), y = read_f64(ctx.batch, e.y);
  std::optional<arrow::OptF64s> x2, y2;
  std::optional<CellAxis> cx, cy;
  if (e.x2) x2 = read_f64(ctx.batch, e.x2);
  else if (!whole_x) cx.emplace(ctx, e.x, sx, 0);
  if (e.y2) y2 = read_f64(ctx.batch, e.y2);
  else if (!whole_y) cy.emplace(ctx, e.y, sy, 0);
  if ((!x && !whole_x) || (!y && !whole_y) || (e.x2 && !x2) || (e.y2 && !y2)) return empty_group(SceneMarkKind::Rect);
  const std::size_t n = x ? x->size() : y ? y->size() : 0;
  if ((x && x->size() != n) || (x2 && x2->size() != n) || (y && y->size() != n) || (y2 && y2->size() != n))
    return empty_group(SceneMarkKind::Rect);
  RectWalk w(ctx, false);
  // (the lower edge and the size of a row's rect along one axis)
  auto extent = [&w](const ResolvedScale& s, const std::optional<arrow::OptF64s>& v,
                     const std::optional<arrow::OptF64s>& v2, const std::optional<CellAxis>& cell,
                     std::size_t i) -> std::optional<std::pair<double, double>> {
    if (cell) {
      auto c = cell->at(i);
      if (!c) return std::nullopt;
      return std::pair(c->lo, c->size);
    }
    auto a = finite_at(v, i), a2 = finite_at(v2, i);
    if (!a || !a2) return std::nullopt;
    auto P = w.map(s, *a), P2 = w.map(s, *a2);
    if (!P || !P2) return std::nullopt;
    return std::pair(std::min(*P, *P2), std::max(std::fabs(*P - *P2), 0.5));
  };
  const Rect& p = ctx.plot;
  for (std::size_t i = 0; i < n; ++i) {
    if (w.left_out(i)) continue;
    auto X = whole_x ? std::optional(std::pair(p.x, p.w)) : extent(sx, x, x2, cx, i);
    auto Y = whole_y ? std::optional(std::pair(p.y, p.h)) : extent(sy, y, y2, cy, i);
    if (!X || !Y) continue;
    w.rect(i, X->first + (whole_x ? 0 : w.xo(i)), Y->first + (whole_y ? 0 : w.yo(i)), X->second, Y->second);
  }
  return w.finish();
}

SceneMarkGroup cells(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  // Each cell fills the band of its categories (the scale's, which a facet panel holding some of
  // them shares with the others; a band request's band is a share of its step).
  const double cw =
      ctx.scales.x.is_ordinal()
          ? dodge_slots(ctx, false).fit(ctx.scales.x.band_width().value_or(ctx.scales.x.band_step()))
          : 0;
  const double ch = ctx.scales.y.is_ordinal() ? ctx.scales.y.band_width().value_or(ctx.scales.y.band_step()) : 0;
  const CellAxis ax(ctx, e.x, ctx.scales.x, cw), ay(ctx, e.y, ctx.scales.y, ch);
  if (!ax.readable() || !ay.readable() || ax.size() != ay.size()) return empty_group(SceneMarkKind::Rect);
  auto labels = text_channel_contents(ctx.own_values(), e.text);
  RectWalk w(ctx, false);
  RectColumns& cols = *w.cols;
  if (labels)
    cols.label_style = make_text_style(ctx.theme.font_color, TextAnchor::Middle, ctx.theme.font_family, std::nullopt,
                                       "central", ctx.style.font_size.value_or(11), 0, 1);
  std::vector<std::size_t> label_nodes;  // each label's entry in node_rows
  // (the labels fit the smallest cell)
  double fit_w = INFINITY, fit_h = INFINITY;
  for (std::size_t i = 0; i < ax.size(); ++i) {
    auto px = ax.at(i), py = ay.at(i);
    if (!px || !py || w.left_out(i)) continue;
    // (a cell cut away beyond the domain has no label: a label stands after its own cell)
    if (!w.rect(i, px->start(w.xo(i)), py->start(w.yo(i)), px->size, py->size)) continue;
    fit_w = std::min(fit_w, px->size), fit_h = std::min(fit_h, py->size);
    if (labels && i < labels->size() && (*labels)[i] && !(*labels)[i]->empty()) {
      cols.label_after.push_back(static_cast<std::uint32_t>(cols.size() - 1));
      cols.label_x.push_back(px->centre + w.xo(i));
      cols.label_y.push_back(py->centre + w.yo(i));
      cols.label_text.push_back(*(*labels)[i]);
      label_nodes.push_back(w.node_rows.size());
      w.node_rows.push_back(i);  // the label shares its cell's tooltip and link
    }
  }
  if (built_in_place(ctx) && std::isfinite(fit_w))
    if (const std::size_t lost = fit_cell_labels(cols, fit_w, fit_h, w.node_rows, label_nodes); lost > 0 && ctx.rows)
      ctx.rows->labels_left_out(lost);
  contrast_cell_labels(cols, ctx.theme);
  return w.finish();
}

// Bars from a value to a second value across the bands of the other axis's categories.
SceneMarkGroup range_bars(const MarkBuildContext& ctx, bool horizontal) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedScale& band_scale = horizontal ? ctx.scales.y : ctx.scales.x;
  const ResolvedScale& value_scale = horizontal ? ctx.scales.x : ctx.scales.y;
  auto cats = read_category_or_null(ctx.batch, horizontal ? e.y : e.x);
  auto a = read_f64(ctx.batch, horizontal ? e.x : e.y), b = read_f64(ctx.batch, horizontal ? e.x2 : e.y2);
  if (!cats || !a || !b || a->size() != cats->size() || b->size() != cats->size())
    return empty_group(SceneMarkKind::Rect);
  RectWalk w(ctx, true);
  const double t =
      dodge_slots(ctx, horizontal)
          .fit(band_scale.band_width().value_or(ctx.style.band_size.value_or(0.6) * band_scale.band_step()));
  for (std::size_t i = 0; i < cats->size(); ++i) {
    auto v = finite_at(a, i), v2 = finite_at(b, i);
    if (!v || !v2 || w.left_out(i)) continue;
    auto c = band_scale.map_category((*cats)[i]);
    if (!c) continue;
    auto P = w.map(value_scale, *v), P2 = w.map(value_scale, *v2);
    if (!P || !P2) continue;
    const double lo = std::min(*P, *P2), extent = std::max(std::fabs(*P - *P2), 1.0);
    if (horizontal) w.rect(i, lo + w.xo(i), *c + w.yo(i) - t / 2, extent, t);
    else w.rect(i, *c + w.xo(i) - t / 2, lo + w.yo(i), t, extent);
  }
  return w.finish();
}

}  // namespace

SceneMarkGroup build_rect_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedScale &sx = ctx.scales.x, &sy = ctx.scales.y;
  // (a span from x to x2 alone, or from y to y2 alone, along a continuous axis)
  if ((e.x && e.x2 && !e.y && !e.y2 && !sx.is_ordinal()) || (e.y && e.y2 && !e.x && !e.x2 && !sy.is_ordinal()))
    return extent_rects(ctx);
  if (!e.x || !e.y) return empty_group(SceneMarkKind::Rect);
  if ((e.x2 || e.y2) && !sx.is_ordinal() && !sy.is_ordinal()) return extent_rects(ctx);
  if (!e.x2 && !e.y2) return cells(ctx);
  if (!sx.is_ordinal() && sy.is_ordinal() && e.x2) return range_bars(ctx, true);
  if (sx.is_ordinal() && e.y2) return range_bars(ctx, false);
  return empty_group(SceneMarkKind::Rect);
}

}  // namespace tvx::render
