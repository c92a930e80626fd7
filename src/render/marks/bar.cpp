// Bar marks: one rectangle per drawn row (an annular sector in polar coordinates), in one of
// five layouts chosen from the coordinate system and the ordinal position scales.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

std::optional<arrow::OptF64s> stack_base(const arrow::RecordBatch& b) {
  if (!b.column_by_name(STACK_BASE_COLUMN)) return std::nullopt;
  auto r = arrow::column_as_f64(b, STACK_BASE_COLUMN);
  if (!r.ok()) return std::nullopt;
  return std::move(r.value());
}

struct StyleColumns {
  RowOpacities opacity;
  std::optional<arrow::OptF64s> stroke_opacity, stroke_width;
  RowDashes stroke_dash;
  std::optional<arrow::OptF64s> angle, fill_opacity;
};

StyleColumns read_style_columns(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const arrow::RecordBatch& b = ctx.batch;
  return StyleColumns{read_row_opacities(ctx), read_f64(b, e.stroke_opacity), read_f64(b, e.stroke_width),
                      read_row_dashes(ctx),     read_f64(b, e.angle),          read_f64(b, e.fill_opacity)};
}

ShapeStyle bar_row_style(const MarkBuildContext& ctx, const StyleColumns& c, Color fill, const ResolvedMarkStyle& st,
                         std::size_t i) {
  ShapeStyle s;
  s.fill = style_fill(st, fill);
  s.stroke_width = st.stroke_width;
  if (auto w = finite_at(c.stroke_width, i); w && *w >= 0) s.stroke_width = *w;
  s.stroke = st.stroke;
  if (c.stroke_width && s.stroke_width > 0 && !st.stroke && !st.stroke_none) s.stroke = fill;
  s.stroke_dash = c.stroke_dash.at(i, st.stroke_dash);
  s.opacity = st.opacity;
  s.stroke_opacity = finite_at(c.stroke_opacity, i) ? clamp01(*finite_at(c.stroke_opacity, i)) : 1.0;
  if (auto f = finite_at(c.fill_opacity, i)) s.fill_opacity = clamp01(*f);
  else s.fill_opacity = row_opacity(ctx, c.opacity, i, 1);
  s.angle = finite_at(c.angle, i).value_or(0);
  return s;
}

// Where a bar without its own base starts: the pixel of the value 0 on a continuous scale,
// clamped to the plot's extent [lo, hi] along that axis (the plot edge on the side where 0
// lies when the domain does not reach it).
double zero_line(const ResolvedScale& s, double lo, double hi) {
  auto clampv = [&](double v) { return std::min(std::max(v, lo), hi); };
  if (auto z = s.map_value(0.0)) return clampv(*z);
  auto d = s.domain();
  if (!d) return hi;
  const double dmin = std::fmin(d->first, d->second), dmax = std::fmax(d->first, d->second);
  auto p_min = s.map_value(dmin), p_max = s.map_value(dmax);
  if (!p_min || !p_max || *p_min == *p_max) return hi;
  // 0 lies beyond the end nearest to it; the zero line is the plot edge on that side.
  const bool below = 0 < dmin;
  const double near = below ? *p_min : *p_max, far = below ? *p_max : *p_min;
  return near > far ? hi : lo;
}

// Where a bar of a continuous position starts along its value axis: its stacked base (moved
// by the row's offset along that axis) when it has one, else the zero line.
double base_pixel(const ResolvedScale& s, const std::optional<arrow::OptF64s>& base, std::size_t i, double zero,
                  double offset, bool beyond) {
  if (auto bv = finite_at(base, i))
    if (auto m = map_position(s, *bv, beyond)) return *m + offset;
  return zero;
}

// The positions of the layer's rows in the chart's other facet panels, added to a panel's own
// (a bar's computed width comes from the gaps between them all).
void add_chart_positions(std::vector<double>& v, const MarkBuildContext& ctx, const spec::EncodingSlot& ch) {
  if (!ctx.chart_rows) return;
  if (auto all = read_f64(*ctx.chart_rows, ch))
    for (const auto& x : *all)
      if (x && std::isfinite(*x)) v.push_back(*x);
}

double min_positive_gap(const std::vector<double>& sorted) {
  double best = INFINITY;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    double g = std::fabs(sorted[i] - sorted[i - 1]);
    if (std::isnan(g) || g == 0) continue;
    best = std::min(best, g);
  }
  return best;
}

struct Walk {
  const MarkBuildContext& ctx;
  SceneMarkGroup g = empty_group(SceneMarkKind::Bar);
  RowColours colours;
  StyleColumns style_cols;
  std::vector<std::uint64_t> node_rows;
  RowAnnotations notes;

  // Bars through values beyond an explicit domain reach the edge of the plot: a bar is cut
  // where it runs far off it, and left out where it never comes near it.
  bool beyond;
  Rect far;

  explicit Walk(const MarkBuildContext& c)
      : ctx(c), colours(read_row_colours(c)), style_cols(read_style_columns(c)),
        notes(read_row_annotations(c.encoding, c.own_values())), beyond(draws_beyond_domain(c)),
        far(reach(c, c.style.stroke_width)) {}

  std::optional<double> map(const ResolvedScale& s, double v) const { return map_position(s, v, beyond); }

  ShapeStyle style_of(std::size_t i) const {
    Color c = colours.at(ctx.scales, i).value_or(ctx.style.color);
    c = fold_opacity(c, ctx.style.opacity);
    return bar_row_style(ctx, style_cols, c, ctx.style, i);
  }
  // A bar: the group's rectangles are held as columns (no other node joins them).
  void rect(std::size_t i, double x, double y, double w, double h) {
    if (opacity_off_scale(ctx, style_cols.opacity, i)) return;
    if (beyond && !cut_rect(x, y, w, h, far)) return;
    if (!g.rects) g.rects.emplace().corner_radius = ctx.style.corner_radius;
    RectColumns& c = *g.rects;
    ShapeStyle style = style_of(i);
    if (c.styles.empty() || !(c.styles.back() == style)) c.styles.push_back(std::move(style));
    c.x.push_back(x);
    c.y.push_back(y);
    c.w.push_back(w);
    c.h.push_back(h);
    c.style.push_back(static_cast<std::uint32_t>(c.styles.size() - 1));
    g.data_indices->push_back(i);
    node_rows.push_back(i);
  }
  SceneMarkGroup finish() {
    attach_row_annotations(g, std::move(notes), std::move(node_rows));
    return std::move(g);
  }
};

// Stacked bars over spans of a continuous axis: a stack piles bars of equal ends, so a bar whose
// span overlaps a span of other ends stands over another; the ledger is told how many do.
void tell_stacked_spans_over_others(const MarkBuildContext& ctx, const SceneMarkGroup& g,
                                    const std::optional<arrow::OptF64s>& from, const std::optional<arrow::OptF64s>& to,
                                    const std::optional<arrow::OptF64s>& base) {
  if (!ctx.rows || !base || !from || !to || !g.data_indices || g.data_indices->size() < 2) return;
  using Span = std::pair<double, double>;
  std::vector<Span> spans;
  spans.reserve(g.data_indices->size());
  for (std::uint64_t r : *g.data_indices) {
    auto a = finite_at(from, r), b = finite_at(to, r);
    if (a && b) spans.emplace_back(std::min(*a, *b), std::max(*a, *b));
  }
  std::vector<Span> distinct = spans;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct.size() < 2) return;
  // (sorted by start: a span overlaps another when one before it reaches past its start, or
  // the next starts before its end)
  std::vector<Span> over;
  double reach = -INFINITY;
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    const auto [lo, hi] = distinct[k];
    if (reach > lo || (k + 1 < distinct.size() && distinct[k + 1].first < hi)) over.push_back(distinct[k]);
    reach = std::max(reach, hi);
  }
  if (over.empty()) return;
  std::uint64_t count = 0;
  for (const Span& s : spans) count += std::binary_search(over.begin(), over.end(), s) ? 1 : 0;
  ctx.rows->drawn_over(DrawnOverWhy::OtherEdges, count);
}

SceneMarkGroup vertical_category_bars(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  auto labels = read_category_or_null(ctx.batch, e.x);
  auto values = read_f64(ctx.batch, e.y);
  if (!labels || !values || labels->size() != values->size()) return empty_group(SceneMarkKind::Bar);
  auto y2 = e.y2 ? read_f64(ctx.batch, e.y2) : std::nullopt;
  std::optional<arrow::OptF64s> base = stack_base(ctx.batch);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  const DodgeSlots slots = dodge_slots(ctx, false);
  const auto band = ctx.scales.x.band_width();
  const double bw = std::min(band ? *band / static_cast<double>(slots.count)
                                  : 0.8 * (ctx.scales.x.band_step() / static_cast<double>(slots.count)),
                             slots.spacing);
  const double zero = zero_line(ctx.scales.y, ctx.plot.y, ctx.plot.y + ctx.plot.h);
  Walk w(ctx);
  for (std::size_t i = 0; i < values->size(); ++i) {
    auto v = finite_at(values, i);
    if (!v) continue;
    auto cx = ctx.scales.x.map_category((*labels)[i]);
    if (!cx) continue;
    auto yv = w.map(ctx.scales.y, *v);
    if (!yv) continue;
    double b = zero;
    const std::optional<arrow::OptF64s>& from = y2 ? y2 : base;
    if (from)
      if (auto bv = finite_at(from, i))
        if (auto m = w.map(ctx.scales.y, *bv)) b = *m;
    w.rect(i, *cx + xo[i] - bw / 2, std::min(*yv, b) + yo[i], bw, std::fabs(b - *yv));
  }
  return w.finish();
}

SceneMarkGroup horizontal_category_bars(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  auto labels = read_category_or_null(ctx.batch, e.y);
  auto values = read_f64(ctx.batch, e.x);
  if (!labels || !values || labels->size() != values->size()) return empty_group(SceneMarkKind::Bar);
  auto x2 = e.x2 ? read_f64(ctx.batch, e.x2) : std::nullopt;
  // Under a flip coordinate system stacking leaves the x bases here.
  std::optional<arrow::OptF64s> base = stack_base(ctx.batch);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  const DodgeSlots slots = dodge_slots(ctx, true);
  const auto band = ctx.scales.y.band_width();
  const double t = std::min(band ? *band / static_cast<double>(slots.count)
                                 : 0.8 * (ctx.scales.y.band_step() / static_cast<double>(slots.count)),
                            slots.spacing);
  const double zero = zero_line(ctx.scales.x, ctx.plot.x, ctx.plot.x + ctx.plot.w);
  Walk w(ctx);
  for (std::size_t i = 0; i < values->size(); ++i) {
    auto v = finite_at(values, i);
    if (!v) continue;
    auto cy = ctx.scales.y.map_category((*labels)[i]);
    if (!cy) continue;
    auto xv = w.map(ctx.scales.x, *v);
    if (!xv) continue;
    const double xa = *xv + xo[i];
    double xb = zero;
    if (x2) {
      auto v2 = finite_at(x2, i);
      auto m = v2 ? w.map(ctx.scales.x, *v2) : std::nullopt;
      if (!m) continue;
      xb = *m + xo[i];
    } else if (base) {
      if (auto bv = finite_at(base, i))
        if (auto m = w.map(ctx.scales.x, *bv)) xb = *m + xo[i];
    }
    w.rect(i, std::min(xa, xb), *cy + yo[i] - t / 2, std::fabs(xa - xb), t);
  }
  return w.finish();
}

// The thickness of bars of a computed width across a continuous scale: 0.8 of the smallest gap
// between distinct values (at least a pixel; the values of the layer's rows in every facet
// panel), measured along the scale's line, also where a dodge moved the values past the
// domain; `fallback` for fewer than two values.
double computed_thickness(const arrow::OptF64s& values, const MarkBuildContext& ctx, const spec::EncodingSlot& ch,
                          const ResolvedScale& s, double fallback) {
  std::vector<double> v;
  for (const auto& x : values)
    if (x && std::isfinite(*x)) v.push_back(*x);
  add_chart_positions(v, ctx, ch);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  const double g = v.size() >= 2 ? min_positive_gap(v) : INFINITY;
  if (!std::isfinite(g)) return fallback;
  const double a = s.extended_position(v.front() + g), b = s.extended_position(v.front());
  return std::isfinite(a - b) ? std::max(0.8 * std::fabs(a - b), 1.0) : fallback;
}

SceneMarkGroup horizontal_interval_bars(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  auto xs = read_f64(ctx.batch, e.x), ys = read_f64(ctx.batch, e.y), y2s = read_f64(ctx.batch, e.y2);
  if (!xs || !ys || !y2s || xs->size() != ys->size() || ys->size() != y2s->size())
    return empty_group(SceneMarkKind::Bar);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  const double zero = zero_line(ctx.scales.x, ctx.plot.x, ctx.plot.x + ctx.plot.w);
  // A stacked segment starts at its base.
  const std::optional<arrow::OptF64s> base = stack_base(ctx.batch);
  Walk w(ctx);
  for (std::size_t i = 0; i < xs->size(); ++i) {
    auto x = finite_at(xs, i), y = finite_at(ys, i), y2 = finite_at(y2s, i);
    if (!x || !y || !y2) continue;
    auto xv = w.map(ctx.scales.x, *x), yv = w.map(ctx.scales.y, *y), y2v = w.map(ctx.scales.y, *y2);
    if (!xv || !yv || !y2v) continue;
    const double xa = *xv + xo[i];
    const double ya = *yv + yo[i], yb = *y2v + yo[i];
    const double from = base_pixel(ctx.scales.x, base, i, zero, xo[i], w.beyond);
    w.rect(i, std::min(xa, from), std::min(ya, yb), std::fabs(xa - from), std::max(std::fabs(ya - yb), 1.0));
  }
  tell_stacked_spans_over_others(ctx, w.g, ys, y2s, base);
  return w.finish();
}

// Bars laid along x at the positions of a continuous y (a flipped chart of bars over a
// continuous axis): each from 0 (or its stacked base) to its value, as thick as 0.8 of the
// smallest gap between the y values.
SceneMarkGroup horizontal_point_bars(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  auto xs = read_f64(ctx.batch, e.x), ys = read_f64(ctx.batch, e.y);
  if (!xs || !ys || xs->size() != ys->size()) return empty_group(SceneMarkKind::Bar);
  const double bh = computed_thickness(*ys, ctx, e.y, ctx.scales.y, 0.2 * ctx.plot.h);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  const double zero = zero_line(ctx.scales.x, ctx.plot.x, ctx.plot.x + ctx.plot.w);
  const std::optional<arrow::OptF64s> base = stack_base(ctx.batch);
  Walk w(ctx);
  for (std::size_t i = 0; i < xs->size(); ++i) {
    auto x = finite_at(xs, i), y = finite_at(ys, i);
    if (!x || !y) continue;
    auto xv = w.map(ctx.scales.x, *x), yv = w.map(ctx.scales.y, *y);
    if (!xv || !yv) continue;
    const double tx = *xv + xo[i];
    const double from = base_pixel(ctx.scales.x, base, i, zero, xo[i], w.beyond);
    w.rect(i, std::min(tx, from), *yv + yo[i] - bh / 2, std::fabs(from - tx), bh);
  }
  return w.finish();
}

SceneMarkGroup vertical_interval_bars(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  auto xs = read_f64(ctx.batch, e.x), ys = read_f64(ctx.batch, e.y);
  if (!xs || !ys || xs->size() != ys->size()) return empty_group(SceneMarkKind::Bar);
  std::optional<arrow::OptF64s> x2s;
  if (e.x2) {
    x2s = read_f64(ctx.batch, e.x2);
    if (x2s && x2s->size() != xs->size()) return empty_group(SceneMarkKind::Bar);
  }
  const double bw = x2s ? 0.0 : computed_thickness(*xs, ctx, e.x, ctx.scales.x, 0.2 * ctx.plot.w);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  const double zero = zero_line(ctx.scales.y, ctx.plot.y, ctx.plot.y + ctx.plot.h);
  // A stacked segment starts at its base.
  const std::optional<arrow::OptF64s> base = stack_base(ctx.batch);
  Walk w(ctx);
  for (std::size_t i = 0; i < xs->size(); ++i) {
    auto x = finite_at(xs, i), y = finite_at(ys, i);
    if (!x || !y) continue;
    auto yv = w.map(ctx.scales.y, *y), xv = w.map(ctx.scales.x, *x);
    if (!yv || !xv) continue;
    const double ty = *yv + yo[i];
    const double from = base_pixel(ctx.scales.y, base, i, zero, yo[i], w.beyond);
    const double top = std::min(ty, from), h = std::fabs(from - ty);
    if (!x2s) {
      w.rect(i, *xv + xo[i] - bw / 2, top, bw, h);
    } else {
      auto v2 = finite_at(x2s, i);
      auto m = v2 ? w.map(ctx.scales.x, *v2) : std::nullopt;
      if (!m) continue;
      const double xa = *xv + xo[i], xb = *m + xo[i];
      w.rect(i, std::min(xa, xb), top, std::max(std::fabs(xa - xb), 1.0), h);
    }
  }
  tell_stacked_spans_over_others(ctx, w.g, xs, x2s, base);
  return w.finish();
}

SceneMarkGroup radial_bars(const MarkBuildContext& ctx, const spec::coord::Polar& polar) {
  const spec::Encoding& e = ctx.encoding;
  const bool theta_x = polar.theta == spec::ThetaAxis::X;
  const spec::EncodingSlot& theta_ch = theta_x ? e.x : e.y;
  const spec::EncodingSlot& radial_ch = theta_x ? e.y : e.x;
  const ResolvedScale& radial = theta_x ? ctx.scales.y : ctx.scales.x;
  if (!theta_ch || !radial_ch) return empty_group(SceneMarkKind::Bar);
  auto cats = read_category_strings(ctx.batch, theta_ch);
  auto values = read_f64(ctx.batch, radial_ch);
  if (!cats || !values || cats->size() != values->size()) return empty_group(SceneMarkKind::Bar);
  std::optional<arrow::OptF64s> base = stack_base(ctx.batch);
  std::unordered_map<std::string_view, std::size_t> slot;
  for (const auto& c : *cats)
    if (c) slot.emplace(*c, slot.size());
  const std::size_t n = slot.size();
  const PolarFrame f = polar_frame(polar, ctx.plot);
  const double R = f.outer, r0 = f.inner, E = R - r0;
  double vmax = 1;
  if (auto d = radial.domain()) vmax = std::max({d->first, d->second, 0.0});
  Walk w(ctx);
  w.g.kind = SceneMarkKind::Arc;
  const char* radial_name = theta_x ? "y" : "x";
  for (std::size_t i = 0; i < values->size(); ++i) {
    // (a row without a category has no slot around the circle)
    if (!(*cats)[i]) {
      ctx.left_out(i, LeftOutWhy::NoValue, theta_x ? "x" : "y", theta_ch->field);
      continue;
    }
    // A bar reaches out from the centre by its value: a negative or missing one has no length.
    auto v = finite_at(values, i);
    if (!v || (*v < 0 && !radial.is_ordinal())) {
      ctx.left_out(i, LeftOutWhy::NoBar, radial_name, radial_ch->field);
      continue;
    }
    const auto [a0, a1] = category_slot(f, slot.at(*(*cats)[i]), n);
    if (!(a0 < a1)) continue;
    double inner, outer;
    if (!radial.is_ordinal() && vmax <= 0) {
      inner = outer = R;
    } else {
      const double b = finite_at(base, i).value_or(0);
      inner = r0 + E * clamp01(b / vmax);
      outer = r0 + E * clamp01(*v / vmax);
    }
    PathNode node;
    node.commands = annular_sector_path(f.cx, f.cy, inner, outer, a0, a1);
    node.closed = true;
    node.style = w.style_of(i);
    w.g.nodes.push_back(std::move(node));
    if (ctx.rows) ctx.rows->sector(MarkBox{a0, a1, inner, outer});
    w.g.data_indices->push_back(i);
    w.node_rows.push_back(i);
  }
  return w.finish();
}

}  // namespace

std::vector<PathCommand> annular_sector_path(double cx, double cy, double r_in, double r_out, double a0, double a1) {
  auto P = [&](double r, double a) { return std::pair{cx + r * std::sin(a), cy - r * std::cos(a)}; };
  std::vector<PathCommand> c;
  const double span = std::fabs(a1 - a0);
  auto [sx, sy] = P(r_out, a0);
  c.push_back(path::MoveTo{sx, sy});
  if (span >= 6.283185306179586) {
    auto [hx, hy] = P(r_out, a0 + M_PI);
    c.push_back(path::ArcTo{r_out, r_out, 0, false, true, hx, hy});
    c.push_back(path::ArcTo{r_out, r_out, 0, false, true, sx, sy});
    if (r_in > 0) {
      auto [ex, ey] = P(r_in, a1);
      c.push_back(path::LineTo{ex, ey});
      auto [ix, iy] = P(r_in, a0 + M_PI);
      c.push_back(path::ArcTo{r_in, r_in, 0, false, false, ix, iy});
      auto [jx, jy] = P(r_in, a0);
      c.push_back(path::ArcTo{r_in, r_in, 0, false, false, jx, jy});
    } else {
      c.push_back(path::LineTo{cx, cy});
    }
    c.push_back(path::Close{});
    return c;
  }
  const bool large = span > M_PI;
  auto [ex, ey] = P(r_out, a1);
  c.push_back(path::ArcTo{r_out, r_out, 0, large, true, ex, ey});
  if (r_in > 0) {
    auto [ix, iy] = P(r_in, a1);
    c.push_back(path::LineTo{ix, iy});
    auto [jx, jy] = P(r_in, a0);
    c.push_back(path::ArcTo{r_in, r_in, 0, large, false, jx, jy});
  } else {
    c.push_back(path::LineTo{cx, cy});
  }
  c.push_back(path::Close{});
  return c;
}

SceneMarkGroup build_bar_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  if (ctx.coord)
    if (const auto* polar = std::get_if<spec::coord::Polar>(&*ctx.coord)) return radial_bars(ctx, *polar);
  if (!e.x || !e.y) return empty_group(SceneMarkKind::Bar);
  if (ctx.scales.x.is_ordinal()) return vertical_category_bars(ctx);
  if (ctx.scales.y.is_ordinal()) return horizontal_category_bars(ctx);
  if (!e.x2 && e.y2) return horizontal_interval_bars(ctx);
  if (!e.x2 && ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord)) return horizontal_point_bars(ctx);
  return vertical_interval_bars(ctx);
}

}  // namespace tvx::render
