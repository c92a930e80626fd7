// Line and area marks: one node per series of rows (split by colour and detail), rows joined
// in data order with the layer's interpolation.
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "color/palette.hpp"
#include "render/marks/marks.hpp"
#include "render/position.hpp"
#include "render/style.hpp"

namespace tvx::render {

namespace {

// StepY: a step halfway along y (a flipped chart's "step").
enum class Interp { Linear, Step, StepAfter, StepBefore, StepY };
// The interpolation as drawn: under a flip the x values lie along y, so a step is taken along y
// (holding the value until the next y where step-after holds it until the next x).
Interp interp_of(const std::optional<std::string>& s, bool along_y) {
  if (!s) return Interp::Linear;
  if (*s == "step") return along_y ? Interp::StepY : Interp::Step;
  if (*s == "step-after") return along_y ? Interp::StepBefore : Interp::StepAfter;
  if (*s == "step-before") return along_y ? Interp::StepAfter : Interp::StepBefore;
  return Interp::Linear;
}

bool flipped_coord(const MarkBuildContext& ctx) {
  return ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord);
}

// The points of a path of moves and straight lines (a closing command adds none).
Points path_points(const std::vector<PathCommand>& cmds) {
  Points out;
  out.reserve(cmds.size());
  for (const PathCommand& c : cmds) {
    if (const auto* m = std::get_if<path::MoveTo>(&c)) out.emplace_back(m->x, m->y);
    else if (const auto* l = std::get_if<path::LineTo>(&c)) out.emplace_back(l->x, l->y);
  }
  return out;
}

std::vector<PathCommand> polyline_path(const Points& pts) {
  std::vector<PathCommand> cmds;
  cmds.reserve(pts.size() + 1);
  for (std::size_t k = 0; k < pts.size(); ++k) {
    if (k == 0) cmds.push_back(path::MoveTo{pts[k].first, pts[k].second});
    else cmds.push_back(path::LineTo{pts[k].first, pts[k].second});
  }
  return cmds;
}

// Where an area without its own base closes: the pixel of 0 on a numeric y scale whose
// domain holds 0; otherwise the plot edge on the side where 0 lies (the bottom when the
// domain lies above 0, the top when it lies below; the bottom on a time or ordinal scale).
double area_base(const ResolvedScale& y, const Rect& plot) {
  const double top = plot.y, bottom = plot.y + plot.h;
  const bool numeric = std::holds_alternative<scale::LinearScale>(y.v) || std::holds_alternative<scale::LogScale>(y.v) ||
                       std::holds_alternative<scale::SymlogScale>(y.v) || std::holds_alternative<scale::PowScale>(y.v);
  auto d = y.domain();
  if (!numeric || !d) return bottom;
  const double lo = std::fmin(d->first, d->second), hi = std::fmax(d->first, d->second);
  if (lo <= 0 && 0 <= hi)
    if (auto z = y.map_value(0.0)) return std::min(std::max(*z, top), bottom);
  if (!(hi < 0)) return bottom;
  // The domain lies below 0: the edge its top end is drawn nearer to.
  auto p_hi = y.map_value(hi), p_lo = y.map_value(lo);
  if (!p_hi || !p_lo) return bottom;
  return *p_hi <= *p_lo ? top : bottom;
}

// The same for an area laid along x (a flipped chart over two continuous axes): the pixel of 0
// on a numeric x scale whose domain holds 0, otherwise the plot edge on the side where 0 lies.
double area_base_x(const ResolvedScale& x, const Rect& plot) {
  const double left = plot.x, right = plot.x + plot.w;
  const bool numeric = std::holds_alternative<scale::LinearScale>(x.v) || std::holds_alternative<scale::LogScale>(x.v) ||
                       std::holds_alternative<scale::SymlogScale>(x.v) || std::holds_alternative<scale::PowScale>(x.v);
  auto d = x.domain();
  if (!numeric || !d) return left;
  const double lo = std::fmin(d->first, d->second), hi = std::fmax(d->first, d->second);
  if (lo <= 0 && 0 <= hi)
    if (auto z = x.map_value(0.0)) return std::min(std::max(*z, left), right);
  auto p_lo = x.map_value(lo), p_hi = x.map_value(hi);
  if (!p_lo || !p_hi) return left;
  // the end of the domain nearest 0, and the plot edge beyond it
  const double near = 0 < lo ? *p_lo : *p_hi, far = 0 < lo ? *p_hi : *p_lo;
  return near <= far ? left : right;
}

// The corners of a line through points some of which lie beyond the double range, as
// append_area_path makes them for the interpolation.
WidePoints wide_corners(const WidePoints& pts, Interp ip) {
  using numeric::Wide;
  if (ip == Interp::Linear || pts.empty()) return pts;
  WidePoints out;
  out.reserve(pts.size() * 3);
  out.push_back(pts[0]);
  for (std::size_t k = 1; k < pts.size(); ++k) {
    const auto& [px, py] = pts[k - 1];
    const auto& [x, y] = pts[k];
    if (ip == Interp::Step) {
      const Wide mid = (px + x) * Wide::of(0.5);
      out.emplace_back(mid, py);
      out.emplace_back(mid, y);
    } else if (ip == Interp::StepY) {
      const Wide mid = (py + y) * Wide::of(0.5);
      out.emplace_back(px, mid);
      out.emplace_back(x, mid);
    } else if (ip == Interp::StepAfter) {
      out.emplace_back(x, py);
    } else {
      out.emplace_back(px, y);
    }
    out.emplace_back(x, y);
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::size_t>> placed_runs(const std::vector<std::size_t>& rows,
                                                  const std::function<bool(std::size_t)>& placed) {
  std::vector<std::vector<std::size_t>> runs(1);
  for (std::size_t i : rows) {
    if (placed(i)) runs.back().push_back(i);
    else if (!runs.back().empty()) runs.emplace_back();
  }
  if (runs.back().empty()) runs.pop_back();
  return runs;
}

// The top edge of an area (and the outline of a step line through line_to only).
std::vector<PathCommand> append_area_path(const Points& pts, const std::optional<std::string>& interpolate,
                                          bool along_y) {
  std::vector<PathCommand> cmds;
  if (pts.empty()) return cmds;
  cmds.reserve(pts.size() * 2);
  const Interp ip = interp_of(interpolate, along_y);
  cmds.push_back(path::MoveTo{pts[0].first, pts[0].second});
  for (std::size_t k = 1; k < pts.size(); ++k) {
    auto [px, py] = pts[k - 1];
    auto [x, y] = pts[k];
    switch (ip) {
      case Interp::Step:
        cmds.push_back(path::LineTo{(px + x) / 2, py});
        cmds.push_back(path::LineTo{(px + x) / 2, y});
        cmds.push_back(path::LineTo{x, y});
        break;
      case Interp::StepY:
        cmds.push_back(path::LineTo{px, (py + y) / 2});
        cmds.push_back(path::LineTo{x, (py + y) / 2});
        cmds.push_back(path::LineTo{x, y});
        break;
      case Interp::StepAfter:
        cmds.push_back(path::LineTo{x, py});
        cmds.push_back(path::LineTo{x, y});
        break;
      case Interp::StepBefore:
        cmds.push_back(path::LineTo{px, y});
        cmds.push_back(path::LineTo{x, y});
        break;
      case Interp::Linear:
        cmds.push_back(path::LineTo{x, y});
        break;
    }
  }
  return cmds;
}

SceneMarkGroup build_line_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  const auto n = static_cast<std::size_t>(ctx.batch.num_rows);
  const bool beyond = draws_beyond_domain(ctx);
  auto xs = place_channel(ctx.batch, e.x, ctx.scales.x, beyond);
  auto ys = place_channel(ctx.batch, e.y, ctx.scales.y, beyond);
  if (!xs || !ys || xs->rows != n || ys->rows != n) return empty_group(SceneMarkKind::Line);
  auto stroke_opacities = read_f64(ctx.batch, e.stroke_opacity);
  auto stroke_widths = read_f64(ctx.batch, e.stroke_width);
  const RowDashes dashes = read_row_dashes(ctx);
  const RowOpacities opacities = read_row_opacities(ctx);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());
  const bool path_mode = st.interpolate && *st.interpolate != "linear";
  const bool along_y = flipped_coord(ctx);
  const Interp ip = interp_of(st.interpolate, along_y);

  SceneMarkGroup g;
  g.kind = SceneMarkKind::Line;
  g.data_indices.emplace();
  g.data_indices->reserve(n);
  std::vector<std::uint64_t> node_rows;
  // Rows placed beyond the double range, by row (kept apart from `pts`, in `wide`).
  const std::unordered_map<std::size_t, numeric::Wide> far_x(xs->far.begin(), xs->far.end());
  const std::unordered_map<std::size_t, numeric::Wide> far_y(ys->far.begin(), ys->far.end());
  auto far_at = [](const std::unordered_map<std::size_t, numeric::Wide>& far, std::size_t i) {
    auto it = far.find(i);
    return it == far.end() ? std::optional<numeric::Wide>() : std::optional<numeric::Wide>(it->second);
  };
  const RowColours colours = series_row_colours(ctx);
  // (a row placed beyond the double range has its place)
  const auto placed = [&](std::size_t i) {
    return (!std::isnan(xs->pos[i]) || far_x.count(i)) && (!std::isnan(ys->pos[i]) || far_y.count(i));
  };
  // A line breaks at a row without a place: each run of a series between such rows is drawn
  // alone, in the style of the series' first row drawn.
  struct Run {
    Series s;
    std::size_t series;
  };
  std::vector<Run> runs;
  std::size_t series_count = 0;
  for (const Series& series : split_series(ctx, n, true, true)) {
    for (std::vector<std::size_t>& run : placed_runs(series.rows, placed))
      runs.push_back(Run{Series{series.key, std::move(run), series.null_key}, series_count});
    ++series_count;
  }
  std::vector<std::optional<std::size_t>> first_drawn(series_count);
  for (const Run& run : runs) {
    const Series& s = run.s;
    Points pts;
    WidePoints wide;  // all the points, when one of them lies beyond the double range
    std::vector<std::size_t> drawn;
    pts.reserve(s.rows.size());
    drawn.reserve(s.rows.size());
    for (std::size_t i : s.rows) {
      const double x = xs->pos[i], y = ys->pos[i];
      if (std::isnan(x) || std::isnan(y)) {
        if (far_x.empty() && far_y.empty()) continue;
        const auto fx = std::isnan(x) ? far_at(far_x, i) : numeric::Wide::of(x);
        const auto fy = std::isnan(y) ? far_at(far_y, i) : numeric::Wide::of(y);
        if (!fx || !fy) continue;
        if (wide.empty())
          for (const auto& [px, py] : pts) wide.emplace_back(numeric::Wide::of(px), numeric::Wide::of(py));
        wide.emplace_back(*fx, *fy);
        pts.emplace_back(INFINITY, INFINITY);  // never within any rectangle
      } else {
        if (!wide.empty()) wide.emplace_back(numeric::Wide::of(x), numeric::Wide::of(y));
        pts.emplace_back(x, y);
      }
      drawn.push_back(i);
    }
    if (pts.empty()) continue;
    if (!first_drawn[run.series]) first_drawn[run.series] = drawn.front();
    const std::size_t r = *first_drawn[run.series];
    const double so = clamp01(finite_at(stroke_opacities, r).value_or(1));
    double width = st.stroke_width;
    if (auto w = present_at(stroke_widths, r); w && (*w == 0 || (*w > 0 && std::isfinite(*w)))) width = *w;
    const std::optional<std::vector<double>> dash = dashes.at(r, st.stroke_dash);
    const double op = row_opacity(ctx, opacities, r, st.opacity);
    Color c = (s.key || s.null_key) && ctx.scales.color ? series_colour(ctx, colours, s, st.color)
                                                         : st.stroke.value_or(st.color);
    c = style_line(st, fold_opacity(c, op));
    // A series (or a run) of one row has no line to draw: it stands as a dot of the line's colour.
    if (pts.size() == 1) {
      const auto [x, y] = pts[0];
      if (!std::isfinite(x) || !std::isfinite(y) || (beyond && !all_within(pts, reach(ctx, width)))) continue;
      ShapeStyle dot = make_shape_style(c, std::nullopt, std::nullopt, 0, 1);
      dot.fill_opacity = so;
      g.nodes.push_back(CircleNode{x, y, std::max(1.5 * width, 2.0), std::move(dot)});
      g.data_indices->push_back(drawn.front());
      node_rows.push_back(drawn.front());
      continue;
    }
    // Through rows beyond the domain, the line is cut where it runs far off the panel.
    std::optional<Points> cut;
    // (a step's corners pair the coordinates of its points, so they lie within a rectangle
    // that holds the points)
    if (const Rect r = reach(ctx, width); beyond && !wide.empty()) {
      cut = cut_polyline(wide_corners(wide, path_mode ? ip : Interp::Linear), r);
      if (cut->size() < 2) continue;  // nothing of it comes near the panel
    } else if (beyond && !all_within(pts, r)) {
      cut = cut_polyline(path_mode ? path_points(append_area_path(pts, st.interpolate, along_y)) : pts, r);
      if (cut->size() < 2) continue;  // nothing of it comes near the panel
    }
    if (cut && path_mode) {
      PathNode node;
      node.commands = polyline_path(*cut);
      node.style = make_shape_style(std::nullopt, c, dash, width, 1);
      node.style.stroke_opacity = so;
      g.nodes.push_back(std::move(node));
    } else if (cut) {
      LineStyle ls = make_line_style(c, dash, st.stroke_cap, st.stroke_join, width, 1);
      ls.stroke_opacity = so;
      g.nodes.push_back(PolylineNode{std::move(*cut), std::move(ls)});
    } else if (path_mode) {
      PathNode node;
      node.commands.reserve(pts.size() * 2);
      node.commands.push_back(path::MoveTo{pts[0].first, pts[0].second});
      for (std::size_t k = 1; k < pts.size(); ++k) {
        auto [px, py] = pts[k - 1];
        auto [x, y] = pts[k];
        switch (ip) {
          case Interp::Step:
            node.commands.push_back(path::HLineTo{(px + x) / 2});
            node.commands.push_back(path::VLineTo{y});
            node.commands.push_back(path::HLineTo{x});
            break;
          case Interp::StepY:
            node.commands.push_back(path::VLineTo{(py + y) / 2});
            node.commands.push_back(path::HLineTo{x});
            node.commands.push_back(path::VLineTo{y});
            break;
          case Interp::StepAfter:
            node.commands.push_back(path::HLineTo{x});
            node.commands.push_back(path::VLineTo{y});
            break;
          case Interp::StepBefore:
            node.commands.push_back(path::VLineTo{y});
            node.commands.push_back(path::HLineTo{x});
            break;
          case Interp::Linear:
            node.commands.push_back(path::LineTo{x, y});
            break;
        }
      }
      node.style = make_shape_style(std::nullopt, c, dash, width, 1);
      node.style.stroke_opacity = so;
      g.nodes.push_back(std::move(node));
    } else {
      LineStyle ls = make_line_style(c, dash, st.stroke_cap, st.stroke_join, width, 1);
      ls.stroke_opacity = so;
      g.nodes.push_back(PolylineNode{std::move(pts), std::move(ls)});
    }
    for (std::size_t i : drawn) g.data_indices->push_back(i);
    node_rows.push_back(drawn.front());
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

SceneMarkGroup build_area_marks(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  const ResolvedMarkStyle& st = ctx.style;
  const auto n = static_cast<std::size_t>(ctx.batch.num_rows);
  const bool x_continuous = !ctx.scales.x.is_ordinal();
  // On categories the rows stand at their bands' centres, as a line's do.
  std::optional<AxisPlacement> x_bands;
  if (!x_continuous) {
    x_bands = place_channel(ctx.batch, e.x, ctx.scales.x, false);
    if (!x_bands || x_bands->rows != n) return empty_group(SceneMarkKind::Area);
  }
  // Under a flip the values lie along x (over numbers or categories on y): the area closes on x = 0,
  // or on x2, the chart's y2 (a band laid along x).
  const bool along_x = !e.y2 && ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord) && x_continuous;
  // Its steps are taken along y under a flip, where the chart's x values lie.
  const bool along_y = flipped_coord(ctx);
  // The channel of the area's own low end: y2, or x2 laid along x.
  const spec::EncodingSlot& low_channel = along_x ? e.x2 : e.y2;
  std::optional<AxisPlacement> y_bands;
  if (along_x && ctx.scales.y.is_ordinal()) {
    y_bands = place_channel(ctx.batch, e.y, ctx.scales.y, false);
    if (!y_bands || y_bands->rows != n) return empty_group(SceneMarkKind::Area);
  }
  auto xv = x_continuous ? read_f64(ctx.batch, e.x) : std::nullopt;
  auto yv = y_bands ? std::nullopt : read_f64(ctx.batch, e.y);
  if ((x_continuous && !xv) || (!y_bands && !yv)) return empty_group(SceneMarkKind::Area);
  auto y2v = read_f64(ctx.batch, low_channel);
  const double bottom = along_x ? area_base_x(ctx.scales.x, ctx.plot) : area_base(ctx.scales.y, ctx.plot);
  const ResolvedScale& low_scale = along_x ? ctx.scales.x : ctx.scales.y;
  auto [xo, yo] = read_position_offsets(ctx.batch);
  std::optional<arrow::OptF64s> base;
  if (auto b = ctx.batch.column_by_name(STACK_BASE_COLUMN); b && b->type.id == arrow::TypeId::Float64)
    base = arrow::collect_f64_options(*b);
  std::optional<arrow::OptF64s> other_base;
  if (auto b = ctx.batch.column_by_name(STACK_OTHER_BASE_COLUMN); base && !low_channel && b &&
                                                                  b->type.id == arrow::TypeId::Float64)
    other_base = arrow::collect_f64_options(*b);
  const double default_opacity = base ? 1.0 : st.opacity;
  const RowOpacities opacities = read_row_opacities(ctx);
  auto fill_opacities = read_f64(ctx.batch, e.fill_opacity);
  RowAnnotations notes = read_row_annotations(e, ctx.own_values());

  SceneMarkGroup g;
  g.kind = SceneMarkKind::Area;
  g.data_indices.emplace();
  std::vector<std::uint64_t> node_rows;
  const bool beyond = draws_beyond_domain(ctx);
  auto map = [beyond](const ResolvedScale& sc, double v) { return map_position(sc, v, beyond); };
  using numeric::Wide;
  // A position beyond the double range (a row far beyond the domain), else none.
  auto far_pos = [beyond](const ResolvedScale& sc, double v) -> std::optional<Wide> {
    if (!beyond || sc.is_ordinal()) return std::nullopt;
    return sc.extended_position_wide(v);
  };
  const std::optional<arrow::OptF64s>& values = along_x ? xv : yv;
  // Whether a stacked row stands below zero: its end below its start.
  auto below_zero = [&](std::size_t i) -> std::optional<bool> {
    auto v = finite_at(values, i);
    auto b = present_at(base, i);
    if (!v || !b) return std::nullopt;
    return *v < *b;
  };
  const RowColours colours = series_row_colours(ctx);
  // An area breaks at a row without a place: each run of a series between such rows is drawn
  // alone (`lone`: the run is the whole series).
  const auto placed = [&](std::size_t i) {
    const auto at = [&](const std::optional<AxisPlacement>& bands, const std::optional<arrow::OptF64s>& v,
                        const ResolvedScale& sc) {
      if (bands) return std::isfinite(bands->pos[i]);
      auto x = finite_at(v, i);
      return x && (map(sc, *x) || far_pos(sc, *x));
    };
    return at(x_bands, xv, ctx.scales.x) && at(y_bands, yv, ctx.scales.y);
  };
  struct Run {
    Series s;
    bool lone;
  };
  std::vector<Run> runs;
  for (const Series& series : split_series(ctx, n, true, false)) {
    std::vector<std::vector<std::size_t>> cut = placed_runs(series.rows, placed);
    const bool whole = cut.size() == 1 && cut.front().size() == series.rows.size();
    for (std::vector<std::size_t>& run : cut)
      runs.push_back(Run{Series{series.key, std::move(run), series.null_key}, whole});
  }
  for (const Run& run : runs) {
    const Series& s = run.s;
    // A stacked series with values of both signs is drawn in two parts, as its bars would stand:
    // its values at or above zero stacked up from zero, those below down from it, each part as
    // thick as the row's value where the row is of its sign and flat on the other side's stack
    // elsewhere (part 1 above, part -1 below; part 0 the series whole).
    std::vector<int> parts{0};
    if (other_base) {
      bool up = false, down = false;
      for (std::size_t i : s.rows)
        if (auto b = below_zero(i)) (*b ? down : up) = true;
      if (up && down) parts = {1, -1};
    }
    bool drawn = false;
    std::vector<std::size_t> series_rows;
    for (const int part : parts) {
      // The row's value and low end in this part: a row of the other sign lies flat on the stack
      // of this part's side.
      auto flat_here = [&](std::size_t i) {
        if (part == 0) return false;
        auto b = below_zero(i);
        return b && *b != (part < 0) && present_at(other_base, i);
      };
      Points top, low;
      // The same points, when one of them lies beyond the double range.
      WidePoints top_w, low_w;
      auto widen = [&] {
        if (!top_w.empty() || top.empty()) return;
        for (const auto& [x, y] : top) top_w.emplace_back(Wide::of(x), Wide::of(y));
        for (const auto& [x, y] : low) low_w.emplace_back(Wide::of(x), Wide::of(y));
      };
      std::vector<std::size_t> used;
      for (std::size_t i : s.rows) {
        std::optional<double> px, py;
        std::optional<Wide> fx, fy;
        if (y_bands) {
          if (!std::isfinite(y_bands->pos[i])) continue;
          py = y_bands->pos[i];
        } else {
          auto y = finite_at(yv, i);
          if (!y) continue;
          if (!along_x && flat_here(i)) y = present_at(other_base, i);
          if (!(py = map(ctx.scales.y, *y)) && !(fy = far_pos(ctx.scales.y, *y))) continue;
        }
        if (x_bands) {
          if (!std::isfinite(x_bands->pos[i])) continue;
          px = x_bands->pos[i];
        } else {
          auto x = finite_at(xv, i);
          if (!x) continue;
          if (along_x && flat_here(i)) x = present_at(other_base, i);
          if (!(px = map(ctx.scales.x, *x)) && !(fx = far_pos(ctx.scales.x, *x))) continue;
        }
        // the low end: a number of the y2 (x2) or stack base column, or the bottom
        std::optional<double> lv;
        if (low_channel) lv = finite_at(y2v, i);
        else if (base) lv = present_at(flat_here(i) ? other_base : base, i);
        std::optional<double> pl;
        std::optional<Wide> fl;
        if (lv && !(pl = map(low_scale, *lv))) fl = far_pos(low_scale, *lv);
        if (fx || fy || fl) widen();
        const bool wide = fx || fy || fl || !top_w.empty();
        // the y2 (x2) end moves with the row's offset, the base does not
        const double ly = e.y2 ? yo[i] : 0.0, lx = along_x && e.x2 ? xo[i] : 0.0;
        if (!wide) {
          const double ax = *px + xo[i];
          top.emplace_back(ax, *py + yo[i]);
          if (along_x && (e.x2 || base)) low.emplace_back(pl.value_or(bottom) + lx, *py + yo[i]);
          else if (e.y2 || base) low.emplace_back(ax, pl.value_or(bottom) + ly);
        } else {
          const Wide ax = (px ? Wide::of(*px) : *fx) + Wide::of(xo[i]);
          const Wide ay = (py ? Wide::of(*py) : *fy) + Wide::of(yo[i]);
          top_w.emplace_back(ax, ay);
          const Wide lw = fl ? *fl : Wide::of(pl.value_or(bottom));
          if (along_x && (e.x2 || base)) low_w.emplace_back(lw + Wide::of(lx), ay);
          else if (e.y2 || base) low_w.emplace_back(ax, lw + Wide::of(ly));
          top.emplace_back(INFINITY, INFINITY);  // never within any rectangle
        }
        used.push_back(i);
      }
      if (top.size() < 2) {
        // (a series of one row, or a row between rows without a place, has no area: counted, named
        // by the channel its steps are taken along)
        const spec::EncodingSlot& steps = along_y ? e.y : e.x;
        if (parts.size() == 1 && used.size() == 1 && steps)
          ctx.left_out(used.front(), run.lone ? LeftOutWhy::LoneAreaRow : LeftOutWhy::LoneRunRow, along_y ? "y" : "x",
                       steps->field);
        continue;
      }
      const std::size_t r = used.front();
      const double op = row_opacity(ctx, opacities, r, default_opacity);
      const double fo = finite_at(fill_opacities, r) ? clamp01(*finite_at(fill_opacities, r)) : 1.0;
      const Color edge = (s.key || s.null_key) && ctx.scales.color ? series_colour(ctx, colours, s, st.color) : st.color;
      const Color fill = fold_opacity(edge, op);
      PathNode area;
      area.commands = append_area_path(top, st.interpolate, along_y);
      // A stacked area's low edge is the top of the one under it: it steps as that one does.
      const bool stacked = base && !low_channel;
      if (!low.empty()) {
        const Points edge_back = stacked ? path_points(append_area_path(low, st.interpolate, along_y)) : low;
        for (std::size_t k = edge_back.size(); k-- > 0;)
          area.commands.push_back(path::LineTo{edge_back[k].first, edge_back[k].second});
      } else if (along_x) {
        area.commands.push_back(path::LineTo{bottom, top.back().second});
        area.commands.push_back(path::LineTo{bottom, top.front().second});
      } else {
        area.commands.push_back(path::LineTo{top.back().first, bottom});
        area.commands.push_back(path::LineTo{top.front().first, bottom});
      }
      // Through rows beyond the domain, the outline and its edges are cut where they run far
      // off the panel.
      const Rect far = reach(ctx, std::max(st.stroke_width, 1.0));
      const Interp ip = interp_of(st.interpolate, along_y);
      if (!top_w.empty()) {
        // the outline of points beyond the double range: the top, then the low side back
        WidePoints outline = wide_corners(top_w, ip);
        if (!low_w.empty()) {
          const WidePoints edge_back = stacked ? wide_corners(low_w, ip) : low_w;
          for (std::size_t k = edge_back.size(); k-- > 0;) outline.push_back(edge_back[k]);
        } else if (along_x) {
          outline.emplace_back(Wide::of(bottom), top_w.back().second);
          outline.emplace_back(Wide::of(bottom), top_w.front().second);
        } else {
          outline.emplace_back(top_w.back().first, Wide::of(bottom));
          outline.emplace_back(top_w.front().first, Wide::of(bottom));
        }
        Points kept = cut_polygon(outline, far);
        if (kept.size() < 3) continue;  // nothing of it comes near the panel
        area.commands = polyline_path(kept);
      } else if (beyond) {
        if (Points outline = path_points(area.commands); !all_within(outline, far)) {
          Points kept = cut_polygon(outline, far);
          if (kept.size() < 3) continue;  // nothing of it comes near the panel
          area.commands = polyline_path(kept);
        }
      }
      area.commands.push_back(path::Close{});
      area.closed = true;
      area.style = make_shape_style(style_fill(st, fill), st.stroke, std::nullopt, st.stroke_width, 1);
      area.style.fill_opacity = fo;
      g.nodes.push_back(std::move(area));
      node_rows.push_back(r);
      auto edge_node = [&](std::vector<PathCommand> cmds, const WidePoints& wide) {
        if (!wide.empty()) cmds = polyline_path(cut_polyline(wide, far));
        else if (beyond)
          if (Points pts = path_points(cmds); !all_within(pts, far)) cmds = polyline_path(cut_polyline(pts, far));
        if (cmds.size() < 2) return;
        PathNode p;
        p.commands = std::move(cmds);
        p.style = make_shape_style(std::nullopt, style_line(st, edge), std::nullopt, std::max(st.stroke_width, 1.0), 1);
        g.nodes.push_back(std::move(p));
        node_rows.push_back(r);
      };
      const WidePoints top_edge = top_w.empty() ? WidePoints() : wide_corners(top_w, ip);
      // The top edge; a part of a series of both signs draws it only where it is thick, not
      // between rows of the other sign or of 0, where it lies flat on the stack of others.
      auto top_line = [&] {
        if (part == 0 || !top_w.empty()) {
          edge_node(append_area_path(top, st.interpolate, along_y), top_edge);
          return;
        }
        auto thin = [&](std::size_t i) {
          auto v = finite_at(values, i);
          auto b = present_at(base, i);
          return flat_here(i) || (v && b && *v == *b);
        };
        std::size_t from = 0;
        for (std::size_t k = 0; k + 1 <= top.size(); ++k) {
          const bool flat_step = k + 1 == top.size() || (thin(used[k]) && thin(used[k + 1]));
          if (!flat_step) continue;
          if (k > from) edge_node(append_area_path(Points(top.begin() + from, top.begin() + k + 1), st.interpolate,
                                                   along_y), {});
          from = k + 1;
        }
      };
      if (st.line.value_or(false)) top_line();
      if (st.borders.value_or(false)) {
        top_line();
        if (low_channel && (!low.empty() || !low_w.empty())) {
          edge_node(append_area_path(low, st.interpolate, along_y), low_w.empty() ? WidePoints() : wide_corners(low_w, ip));
        } else if (top_w.empty()) {
          if (along_x) edge_node({path::MoveTo{bottom, top.front().second}, path::LineTo{bottom, top.back().second}}, {});
          else edge_node({path::MoveTo{top.front().first, bottom}, path::LineTo{top.back().first, bottom}}, {});
        } else if (along_x) {
          edge_node({}, {{Wide::of(bottom), top_w.front().second}, {Wide::of(bottom), top_w.back().second}});
        } else {
          edge_node({}, {{top_w.front().first, Wide::of(bottom)}, {top_w.back().first, Wide::of(bottom)}});
        }
      }
      drawn = true;
      series_rows = std::move(used);
    }
    if (drawn)
      for (std::size_t i : series_rows) g.data_indices->push_back(i);
  }
  attach_row_annotations(g, std::move(notes), std::move(node_rows));
  return g;
}

}  // namespace tvx::render
