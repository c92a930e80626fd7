// Ribbon marks: per series, one closed outline along the y values in x order and back along
// the y2 values.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "color/palette.hpp"
#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

// Band centres of labels on an ordinal scale (NaN where a label has no band).
std::vector<double> band_centres(const arrow::OptStrings& labels, const ResolvedScale& s, std::size_t n) {
  std::vector<double> pos(n, std::nan(""));
  for (std::size_t i = 0; i < n && i < labels.size(); ++i)
    if (labels[i])
      if (auto c = s.map_category(*labels[i])) pos[i] = *c;
  return pos;
}

}  // namespace

SceneMarkGroup build_ribbon_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  // Under a flip the chart's x values lie along y and its bands (y to y2) along x: the ribbon is
  // built in the chart's terms (positions along, values across) and its points exchanged.
  const bool flip = ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord);
  const spec::EncodingSlot &along = flip ? e.y : e.x, &value = flip ? e.x : e.y, &value2 = flip ? e.x2 : e.y2;
  const ResolvedScale &along_scale = flip ? ctx.scales.y : ctx.scales.x, &value_scale = flip ? ctx.scales.x : ctx.scales.y;
  auto ys = read_f64(ctx.batch, value), y2s = read_f64(ctx.batch, value2);
  if (!ys || !y2s) return empty_group(SceneMarkKind::Ribbon);
  const std::size_t n = std::min(ys->size(), y2s->size());

  // Through rows beyond the domain, a ribbon reaches the edge of the plot.
  const bool beyond = draws_beyond_domain(ctx);
  auto map = [beyond](const ResolvedScale& s, double v) { return map_position(s, v, beyond); };
  // x positions: band centres in data order on an ordinal scale, else numbers sorted per
  // series, else text labels at band centres in data order.
  std::vector<double> xpos;
  // Numbers placed beyond the double range (NaN in `xpos`), by row.
  std::unordered_map<std::size_t, numeric::Wide> far_x;
  bool numeric = false;
  std::optional<arrow::OptStrings> labels;
  if (along_scale.is_ordinal()) labels = read_category_strings(ctx.batch, along);
  if (labels) {
    xpos = band_centres(*labels, along_scale, n);
  } else if (auto xs = read_f64(ctx.batch, along)) {
    numeric = true;
    xpos.assign(std::min(n, xs->size()), std::nan(""));
    for (std::size_t i = 0; i < xpos.size(); ++i)
      if (auto v = present_at(xs, i)) {
        if (auto p = map(along_scale, *v)) xpos[i] = *p;
        else if (beyond)
          if (auto w = wide_beyond_domain(along_scale, *v)) far_x.emplace(i, *w);
      }
  } else if (auto texts = read_strings(ctx.batch, along)) {
    xpos = band_centres(*texts, along_scale, std::min(n, texts->size()));
  } else {
    return empty_group(SceneMarkKind::Ribbon);
  }
  const std::size_t rows = std::min(n, xpos.size());

  // Series by colour value, as a line's (a null value is a series of its own).
  const RowColours colours = series_row_colours(ctx);
  const std::vector<Series> series = split_series(ctx, rows, false, false);
  auto [x_offsets, y_offsets] = read_position_offsets(ctx.batch);
  const std::vector<double>& xo = flip ? y_offsets : x_offsets;
  const std::vector<double>& yo = flip ? x_offsets : y_offsets;
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());

  // A point on the canvas of a position along and a value across.
  auto at = [flip](double a, double v) { return flip ? std::pair(v, a) : std::pair(a, v); };
  auto at_wide = [flip](numeric::Wide a, numeric::Wide v) { return flip ? WidePoint(v, a) : WidePoint(a, v); };
  SceneMarkGroup g = empty_group(SceneMarkKind::Ribbon);
  std::vector<std::uint64_t> node_rows;
  auto x_wide = [&](std::size_t i) {
    auto it = far_x.find(i);
    return it == far_x.end() ? numeric::Wide::of(xpos[i]) : it->second;
  };
  // A ribbon breaks at a row without a place across: each run of a series (in its order along)
  // between such rows is drawn alone (`lone`: the run is the whole series).
  const auto placed = [&](std::size_t i) {
    auto v = finite_at(ys, i), v2 = finite_at(y2s, i);
    if (!v || !v2) return false;
    if (map(value_scale, *v) && map(value_scale, *v2)) return true;
    return beyond && wide_beyond_domain(value_scale, *v) && wide_beyond_domain(value_scale, *v2);
  };
  struct Run {
    const Series* s;
    std::vector<std::size_t> kept;
    bool lone;
  };
  std::vector<Run> runs;
  for (const Series& s : series) {
    std::vector<std::size_t> ordered;
    for (std::size_t i : s.rows)
      if (!std::isnan(xpos[i]) || far_x.count(i)) ordered.push_back(i);
    if (numeric && far_x.empty())
      std::stable_sort(ordered.begin(), ordered.end(), [&](std::size_t a, std::size_t b) { return xpos[a] < xpos[b]; });
    else if (numeric)
      std::stable_sort(ordered.begin(), ordered.end(), [&](std::size_t a, std::size_t b) { return x_wide(a) < x_wide(b); });
    std::vector<std::vector<std::size_t>> cut = placed_runs(ordered, placed);
    const bool whole = cut.size() == 1 && cut.front().size() == s.rows.size();
    for (std::vector<std::size_t>& kept : cut) runs.push_back(Run{&s, std::move(kept), whole});
  }
  for (const Run& run : runs) {
    const Series& s = *run.s;
    const std::vector<std::size_t>& kept = run.kept;
    struct Outline {
      double x, y, y2;
    };
    std::vector<Outline> pts;
    // The outline's ends, top then bottom, when one of them lies beyond the double range.
    WidePoints top_w, low_w;
    pts.reserve(kept.size());
    for (std::size_t i : kept) {
      const double yv = *(*ys)[i], y2v = *(*y2s)[i];
      auto a = map(value_scale, yv), b = map(value_scale, y2v);
      const bool far_row = far_x.count(i) || !a || !b;
      if (far_row || !top_w.empty()) {
        auto wa = a ? std::optional(numeric::Wide::of(*a)) : wide_beyond_domain(value_scale, yv);
        auto wb = b ? std::optional(numeric::Wide::of(*b)) : wide_beyond_domain(value_scale, y2v);
        if (!beyond || !wa || !wb) continue;
        if (top_w.empty())
          for (const Outline& o : pts) {
            top_w.push_back(at_wide(numeric::Wide::of(o.x), numeric::Wide::of(o.y)));
            low_w.push_back(at_wide(numeric::Wide::of(o.x), numeric::Wide::of(o.y2)));
          }
        const numeric::Wide x = x_wide(i) + numeric::Wide::of(xo[i]), dy = numeric::Wide::of(yo[i]);
        top_w.push_back(at_wide(x, *wa + dy));
        low_w.push_back(at_wide(x, *wb + dy));
        pts.push_back(Outline{INFINITY, INFINITY, INFINITY});  // never within any rectangle
        continue;
      }
      pts.push_back(Outline{xpos[i] + xo[i], *a + yo[i], *b + yo[i]});
    }
    // (a series of one placed row, or a row between rows without a place: a ribbon spans two at least)
    if (kept.size() == 1)
      ctx.left_out(kept.front(), run.lone ? LeftOutWhy::LoneAreaRow : LeftOutWhy::LoneRunRow, flip ? "y" : "x",
                   along->field);
    if (pts.size() < 2) continue;
    PathNode node;
    node.commands.reserve(2 * pts.size() + 1);
    const auto [x0, y0] = at(pts[0].x, pts[0].y);
    node.commands.push_back(path::MoveTo{x0, y0});
    for (std::size_t k = 1; k < pts.size(); ++k) {
      const auto [x, y] = at(pts[k].x, pts[k].y);
      node.commands.push_back(path::LineTo{x, y});
    }
    for (std::size_t k = pts.size(); k-- > 0;) {
      const auto [x, y] = at(pts[k].x, pts[k].y2);
      node.commands.push_back(path::LineTo{x, y});
    }
    if (!top_w.empty()) {
      WidePoints outline = top_w;
      for (std::size_t k = low_w.size(); k-- > 0;) outline.push_back(low_w[k]);
      Points cut = cut_polygon(outline, reach(ctx, st.stroke_width));
      if (cut.size() < 3) continue;  // nothing of it comes near the panel
      node.commands.clear();
      node.commands.push_back(path::MoveTo{cut[0].first, cut[0].second});
      for (std::size_t k = 1; k < cut.size(); ++k) node.commands.push_back(path::LineTo{cut[k].first, cut[k].second});
    } else if (beyond) {
      Points outline;
      outline.reserve(2 * pts.size());
      for (const Outline& o : pts) outline.push_back(at(o.x, o.y));
      for (std::size_t k = pts.size(); k-- > 0;) outline.push_back(at(pts[k].x, pts[k].y2));
      if (const Rect far = reach(ctx, st.stroke_width); !all_within(outline, far)) {
        outline = cut_polygon(outline, far);
        if (outline.size() < 3) continue;  // nothing of it comes near the panel
        node.commands.clear();
        node.commands.push_back(path::MoveTo{outline[0].first, outline[0].second});
        for (std::size_t k = 1; k < outline.size(); ++k)
          node.commands.push_back(path::LineTo{outline[k].first, outline[k].second});
      }
    }
    node.commands.push_back(path::Close{});
    node.closed = true;
    const Color fill = series_colour(ctx, colours, s, st.color);
    node.style =
        make_shape_style(style_fill(st, fold_opacity(fill, st.opacity)), st.stroke, std::nullopt, st.stroke_width, 1);
    g.nodes.push_back(std::move(node));
    for (std::size_t i : kept) g.data_indices->push_back(i);
    node_rows.push_back(kept.front());
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

}  // namespace tvx::render
