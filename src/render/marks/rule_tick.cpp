// Rule, tick and segment marks: one straight line per drawn row, held as line columns.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

struct LineStyleColumns {
  std::optional<arrow::OptF64s> stroke_opacity, stroke_width;
  RowDashes stroke_dash;
  RowOpacities opacity;
  RowColours colours;
};

LineStyleColumns read_line_columns(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  return LineStyleColumns{read_f64(ctx.batch, e.stroke_opacity), read_f64(ctx.batch, e.stroke_width),
                          read_row_dashes(ctx), read_row_opacities(ctx), read_row_colours(ctx)};
}

Color base_line_colour(const MarkBuildContext& ctx, const RowColours& colours, std::size_t i) {
  const ResolvedMarkStyle& st = ctx.style;
  std::optional<Color> row = st.stroke_explicit ? std::nullopt : colours.at(ctx.scales, i);
  if (row) return *row;
  return style_line(st, st.stroke.value_or(st.color));
}

// The mark style's cap and join, which the style's lines are drawn with.
void take_caps(LineStyle& l, const ResolvedMarkStyle& st) {
  l.stroke_cap = stroke_cap_from(st.stroke_cap);
  l.stroke_join = stroke_join_from(st.stroke_join);
}

LineStyle row_line_style(const MarkBuildContext& ctx, const LineStyleColumns& c, std::size_t i) {
  const ResolvedMarkStyle& st = ctx.style;
  LineStyle l;
  take_caps(l, st);
  l.stroke_opacity = clamp01(finite_at(c.stroke_opacity, i).value_or(1));
  const double op = row_opacity(ctx, c.opacity, i, st.opacity);
  l.width = st.stroke_width;
  if (auto w = present_at(c.stroke_width, i); w && (*w == 0 || (*w > 0 && std::isfinite(*w)))) l.width = *w;
  l.dash = c.stroke_dash.at(i, st.stroke_dash);
  l.color = fold_opacity(base_line_colour(ctx, c.colours, i), op);
  l.opacity = 1;
  return l;
}

std::size_t distinct_labels(const arrow::OptStrings& labels) {
  std::unordered_set<std::string_view> seen;
  for (const auto& l : labels)
    if (l) seen.insert(*l);
  return std::max<std::size_t>(seen.size(), 1);
}

// One end of a segment or rule along an axis: on a band or point axis the middle of its row's
// category (the rows' categories read as the axis reads them), on a continuous one its number.
class SegmentEnds {
 public:
  SegmentEnds(const MarkBuildContext& ctx, const spec::EncodingSlot& ch, const ResolvedScale& scale)
      : scale_(&scale) {
    if (!ch) return;
    if (scale.is_ordinal()) centres_ = place_channel(ctx.batch, ch, scale);
    else numbers_ = read_f64(ctx.batch, ch);
  }
  bool readable() const { return centres_ || numbers_; }
  std::size_t size() const { return centres_ ? centres_->rows : numbers_ ? numbers_->size() : 0; }
  // Whether row i has a value: a finite number, or a category of the axis.
  bool present(std::size_t i) const {
    return centres_ ? !std::isnan(centres_->pos[i]) : finite_at(numbers_, i).has_value();
  }
  std::optional<double> at(std::size_t i, bool beyond) const {
    if (centres_) return std::isnan(centres_->pos[i]) ? std::nullopt : std::optional<double>(centres_->pos[i]);
    auto v = finite_at(numbers_, i);
    return v ? map_position(*scale_, *v, beyond) : std::nullopt;
  }
  // As the end of a rule, which runs along one axis: a number whose place lies beyond the double
  // range (far beyond an explicit domain) is moved along the axis to the largest double, which
  // the cut takes to the plot's edge as it would the end itself.
  std::optional<double> rule_at(std::size_t i, bool beyond) const {
    if (auto p = at(i, beyond); p || centres_ || !beyond) return p;
    auto v = finite_at(numbers_, i);
    auto w = v ? scale_->extended_position_wide(*v) : std::nullopt;
    if (!w) return std::nullopt;
    return std::copysign(std::numeric_limits<double>::max(), w->m);
  }
  // The same beyond the double range (a number far beyond an explicit domain).
  std::optional<numeric::Wide> wide_at(std::size_t i) const {
    if (centres_) return std::isnan(centres_->pos[i]) ? std::nullopt : std::optional(numeric::Wide::of(centres_->pos[i]));
    auto v = finite_at(numbers_, i);
    return v ? wide_beyond_domain(*scale_, *v) : std::nullopt;
  }

 private:
  const ResolvedScale* scale_;
  std::optional<AxisPlacement> centres_;
  std::optional<arrow::OptF64s> numbers_;
};

}  // namespace

SceneMarkGroup build_rule_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const Rect& p = ctx.plot;
  SceneMarkGroup g = empty_group(SceneMarkKind::Rule);
  g.lines.emplace();
  LineStyleColumns cols = read_line_columns(ctx);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());
  std::vector<std::uint64_t> node_rows;
  // A rule through values beyond the domain reaches the edge of the plot; one that runs far
  // off it is cut, and one that never comes near it is left out.
  const bool beyond = draws_beyond_domain(ctx);
  auto emit = [&](std::size_t i, double x1, double y1, double x2, double y2) {
    if (opacity_off_scale(ctx, cols.opacity, i)) return;
    LineStyle l = row_line_style(ctx, cols, i);
    if (beyond)
      if (const Rect far = reach(ctx, l.width); !all_within({{x1, y1}, {x2, y2}}, far) && !cut_segment(x1, y1, x2, y2, far))
        return;
    g.lines->push(x1, y1, x2, y2, std::move(l));
    g.data_indices->push_back(i);
    node_rows.push_back(i);
  };
  const ResolvedScale &sx = ctx.scales.x, &sy = ctx.scales.y;
  // (rows that every end read has: the columns of one batch)
  auto rows = [](std::initializer_list<const SegmentEnds*> ends) {
    std::size_t n = std::numeric_limits<std::size_t>::max();
    for (const SegmentEnds* s : ends) n = std::min(n, s->readable() ? s->size() : 0);
    return n;
  };
  if (e.x && !e.y) {
    // Across the plot at x (at a category, its band's middle).
    const SegmentEnds xs(ctx, e.x, sx);
    for (std::size_t i = 0, n = rows({&xs}); i < n; ++i)
      if (auto x = xs.rule_at(i, beyond)) emit(i, *x + xo[i], p.y, *x + xo[i], p.y + p.h);
  } else if (e.x && e.y && e.y2 && (sx.is_ordinal() || !e.x2)) {
    // An error bar: the segment stands at x, from y to y2.
    const SegmentEnds xs(ctx, e.x, sx), ys(ctx, e.y, sy), y2s(ctx, e.y2, sy);
    for (std::size_t i = 0, n = rows({&xs, &ys, &y2s}); i < n; ++i) {
      auto x = xs.rule_at(i, beyond), y = ys.rule_at(i, beyond), y2 = y2s.rule_at(i, beyond);
      if (x && y && y2) emit(i, *x + xo[i], *y + yo[i], *x + xo[i], *y2 + yo[i]);
    }
  } else if (e.x && e.x2 && e.y && (sy.is_ordinal() || !e.y2)) {
    // The same laid along x: the segment runs level at y, from x to x2.
    const SegmentEnds ys(ctx, e.y, sy), xs(ctx, e.x, sx), x2s(ctx, e.x2, sx);
    for (std::size_t i = 0, n = rows({&ys, &xs, &x2s}); i < n; ++i) {
      auto y = ys.rule_at(i, beyond), x = xs.rule_at(i, beyond), x2 = x2s.rule_at(i, beyond);
      if (y && x && x2) emit(i, *x + xo[i], *y + yo[i], *x2 + xo[i], *y + yo[i]);
    }
  } else if (e.x && e.x2 && e.y && e.y2) {
    // Both ends given (on two continuous axes): the rule runs from (x, y) to (x2, y2).
    const SegmentEnds xs(ctx, e.x, sx), x2s(ctx, e.x2, sx), ys(ctx, e.y, sy), y2s(ctx, e.y2, sy);
    for (std::size_t i = 0, n = rows({&xs, &x2s, &ys, &y2s}); i < n; ++i) {
      auto x = xs.rule_at(i, beyond), x2 = x2s.rule_at(i, beyond);
      auto y = ys.rule_at(i, beyond), y2 = y2s.rule_at(i, beyond);
      if (x && x2 && y && y2) emit(i, *x + xo[i], *y + yo[i], *x2 + xo[i], *y2 + yo[i]);
    }
  } else if (e.x && e.y && !e.x2 && !e.y2 && !(sx.is_ordinal() && sy.is_ordinal())) {
    // A stick at each x (a category's middle) from 0 to its y, as a bar would stand (a lollipop's);
    // laid level from 0 to x where y holds the categories (or, over two continuous axes, under a
    // flip). Where 0 has no place on the value axis (a log), from the axis's foot.
    const bool level = sy.is_ordinal() || (!sx.is_ordinal() && ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord));
    const SegmentEnds at(ctx, level ? e.y : e.x, level ? sy : sx), to(ctx, level ? e.x : e.y, level ? sx : sy);
    const double zero = (level ? sx : sy).map_value(0).value_or(level ? p.x : p.y + p.h);
    for (std::size_t i = 0, n = rows({&at, &to}); i < n; ++i) {
      auto a = at.rule_at(i, beyond), v = to.rule_at(i, beyond);
      if (!a || !v) continue;
      if (level) emit(i, zero + xo[i], *a + yo[i], *v + xo[i], *a + yo[i]);
      else emit(i, *a + xo[i], zero + yo[i], *a + xo[i], *v + yo[i]);
    }
  } else if (e.y && !e.y2) {
    // Across the plot at y.
    const SegmentEnds ys(ctx, e.y, sy);
    for (std::size_t i = 0, n = rows({&ys}); i < n; ++i)
      if (auto y = ys.rule_at(i, beyond)) emit(i, p.x, *y + yo[i], p.x + p.w, *y + yo[i]);
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

SceneMarkGroup build_tick_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  const Rect& p = ctx.plot;
  SceneMarkGroup g = empty_group(SceneMarkKind::Tick);
  if (!e.x && !e.y) return g;
  g.lines.emplace();
  const double T = ctx.theme.tick_size;
  const double b = st.band_size.value_or(0.3);
  // (each row in its colour, as a rule's and a segment's)
  const RowColours colours = read_row_colours(ctx);
  auto widths = read_f64(ctx.batch, e.stroke_width);
  const RowOpacities opacities = read_row_opacities(ctx);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());
  std::vector<std::uint64_t> node_rows;
  auto emit = [&](std::size_t i, double x1, double y1, double x2, double y2) {
    if (opacity_off_scale(ctx, opacities, i)) return;
    LineStyle l;
    take_caps(l, st);
    l.color = base_line_colour(ctx, colours, i);
    l.width = present_at(widths, i).value_or(std::max(st.stroke_width, 1.0));
    l.opacity = l.stroke_opacity = row_opacity(ctx, opacities, i, st.opacity);
    g.lines->push(x1, y1, x2, y2, std::move(l));
    g.data_indices->push_back(i);
    node_rows.push_back(i);
  };
  const bool x_ord = e.x && ctx.scales.x.is_ordinal();
  const bool y_ord = e.y && ctx.scales.y.is_ordinal();
  auto labels_of = [&](const spec::EncodingSlot& ch) { return read_category_strings(ctx.batch, ch); };
  // The categories of a channel counted over the layer's rows in every panel that shares the
  // axes, so that ticks are alike in every panel.
  auto categories_of = [&](const spec::EncodingSlot& ch, const arrow::OptStrings& own) {
    if (ctx.chart_rows)
      if (auto all = read_category_strings(*ctx.chart_rows, ch)) return static_cast<double>(distinct_labels(*all));
    return static_cast<double>(distinct_labels(own));
  };
  auto numbers_of = [&](const spec::EncodingSlot& ch) { return read_f64(ctx.batch, ch); };
  auto mapped = [](const ResolvedScale& s, const std::optional<arrow::OptF64s>& col, std::size_t i) {
    auto v = finite_at(col, i);
    return v ? s.map_value(*v) : std::nullopt;
  };
  // (a row without a category stands at the axis's "null" one)
  auto centre = [](const ResolvedScale& s, const arrow::OptStrings& l, std::size_t i) -> std::optional<double> {
    return s.map_category(l[i] ? std::string_view(*l[i]) : arrow::kNullCategory);
  };
  if (!e.x && y_ord) {
    auto ls = labels_of(e.y);
    if (!ls) return g;
    const double n = categories_of(e.y, *ls);
    for (std::size_t i = 0; i < ls->size(); ++i)
      if (auto yc = centre(ctx.scales.y, *ls, i)) emit(i, p.x + xo[i], *yc + yo[i], p.x + xo[i] + 2 * b * p.w / n, *yc + yo[i]);
  } else if (!e.x) {
    auto ys = numbers_of(e.y);
    if (!ys) return g;
    for (std::size_t i = 0; i < ys->size(); ++i)
      if (auto y = mapped(ctx.scales.y, ys, i)) emit(i, p.x + xo[i], *y + yo[i], p.x + xo[i] + 2 * T, *y + yo[i]);
  } else if (x_ord && e.y) {
    auto ls = labels_of(e.x);
    auto ys = numbers_of(e.y);
    if (!ls || !ys) return g;
    const double n = categories_of(e.x, *ls);
    const DodgeSlots slots = dodge_slots(ctx, false);
    const double half = std::min(b * p.w / n / static_cast<double>(slots.count), slots.spacing / 2);
    for (std::size_t i = 0; i < ls->size() && i < ys->size(); ++i) {
      auto xc = centre(ctx.scales.x, *ls, i);
      auto y = mapped(ctx.scales.y, ys, i);
      if (xc && y) emit(i, *xc - half + xo[i], *y + yo[i], *xc + half + xo[i], *y + yo[i]);
    }
  } else if (x_ord) {
    auto ls = labels_of(e.x);
    if (!ls) return g;
    const double n = categories_of(e.x, *ls);
    const double base = p.y + p.h;
    for (std::size_t i = 0; i < ls->size(); ++i)
      if (auto xc = centre(ctx.scales.x, *ls, i))
        emit(i, *xc + xo[i], base + yo[i], *xc + xo[i], base + yo[i] - 2 * b * p.h / n);
  } else if (!y_ord && e.y) {
    // Numbers on both axes: a tick across x at each row's place, as long as a rug's.
    auto xs = numbers_of(e.x);
    auto ys = numbers_of(e.y);
    if (!xs || !ys) return g;
    for (std::size_t i = 0; i < xs->size() && i < ys->size(); ++i) {
      auto x = mapped(ctx.scales.x, xs, i);
      auto y = mapped(ctx.scales.y, ys, i);
      if (x && y) emit(i, *x + xo[i], *y + yo[i] + T, *x + xo[i], *y + yo[i] - T);
    }
  } else if (!y_ord) {
    auto xs = numbers_of(e.x);
    if (!xs) return g;
    const double base = p.y + p.h;
    for (std::size_t i = 0; i < xs->size(); ++i)
      if (auto x = mapped(ctx.scales.x, xs, i)) emit(i, *x + xo[i], base + yo[i], *x + xo[i], base + yo[i] - 2 * T);
  } else {
    auto xs = numbers_of(e.x);
    auto ls = labels_of(e.y);
    if (!xs || !ls) return g;
    const double n = categories_of(e.y, *ls);
    const DodgeSlots slots = dodge_slots(ctx, true);
    const double half = std::min(b * p.h / n / static_cast<double>(slots.count), slots.spacing / 2);
    for (std::size_t i = 0; i < xs->size() && i < ls->size(); ++i) {
      auto x = mapped(ctx.scales.x, xs, i);
      auto yc = centre(ctx.scales.y, *ls, i);
      if (x && yc) emit(i, *x + xo[i], *yc - half + yo[i], *x + xo[i], *yc + half + yo[i]);
    }
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

SceneMarkGroup build_segment_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  SegmentEnds x(ctx, e.x, ctx.scales.x), y(ctx, e.y, ctx.scales.y);
  SegmentEnds x2(ctx, e.x2, ctx.scales.x), y2(ctx, e.y2, ctx.scales.y);
  // A segment with one end channel of a pair stands upright at x (from y to y2), or runs
  // level at y (from x to x2).
  if (!e.x2 && e.y2) x2 = x;
  if (!e.y2 && e.x2) y2 = y;
  if (!x.readable() || !y.readable() || !x2.readable() || !y2.readable()) return empty_group(SceneMarkKind::Segment);
  LineStyleColumns cols = read_line_columns(ctx);
  auto [xo, yo] = read_position_offsets(ctx.batch);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());
  SceneMarkGroup g = empty_group(SceneMarkKind::Segment);
  g.lines.emplace();
  const bool beyond = draws_beyond_domain(ctx);
  std::vector<std::uint64_t> node_rows;
  const std::size_t n = std::min({x.size(), y.size(), x2.size(), y2.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (!x.present(i) || !y.present(i) || !x2.present(i) || !y2.present(i) || opacity_off_scale(ctx, cols.opacity, i))
      continue;
    auto px = x.at(i, beyond), px2 = x2.at(i, beyond);
    auto py = y.at(i, beyond), py2 = y2.at(i, beyond);
    // An end beyond the double range: the segment is cut along its own line.
    std::optional<std::pair<WidePoint, WidePoint>> wide;
    if (beyond && (!px || !px2 || !py || !py2)) {
      auto wx = x.wide_at(i), wx2 = x2.wide_at(i), wy = y.wide_at(i), wy2 = y2.wide_at(i);
      if (!wx || !wx2 || !wy || !wy2) continue;
      const numeric::Wide dx = numeric::Wide::of(xo[i]), dy = numeric::Wide::of(yo[i]);
      wide.emplace(WidePoint(*wx + dx, *wy + dy), WidePoint(*wx2 + dx, *wy2 + dy));
    } else if (!px || !px2 || !py || !py2) {
      continue;
    }
    LineStyle l;
    take_caps(l, st);
    l.dash = st.stroke_dash;
    l.width = present_at(cols.stroke_width, i).value_or(st.stroke_width);
    l.opacity = l.stroke_opacity = row_opacity(ctx, cols.opacity, i, st.opacity);
    l.color = base_line_colour(ctx, cols.colours, i);
    double x1 = 0, y1 = 0, x2p = 0, y2p = 0;
    if (wide) {
      if (!cut_segment(wide->first, wide->second, reach(ctx, l.width), x1, y1, x2p, y2p)) continue;
    } else {
      x1 = *px + xo[i], y1 = *py + yo[i], x2p = *px2 + xo[i], y2p = *py2 + yo[i];
    }
    // Like a rule: beyond the domain to the edge of the plot, cut where it runs far off.
    if (beyond && !wide)
      if (const Rect far = reach(ctx, l.width);
          !all_within({{x1, y1}, {x2p, y2p}}, far) && !cut_segment(x1, y1, x2p, y2p, far))
        continue;
    g.lines->push(x1, y1, x2p, y2p, std::move(l));
    g.data_indices->push_back(i);
    node_rows.push_back(i);
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

}  // namespace tvx::render
