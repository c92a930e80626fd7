// Broken axes. The gaps are placed on the unbroken axis through the scale's own curve (so a
// log axis breaks where its values are drawn), merged, and the remaining pieces share the
// axis length less one break size per gap. Every finished node is then moved piece by piece;
// a stroke that runs into a gap is cut at the gap's edge, a filled outline is pulled onto it.
#include "render/axis_break.hpp"

#include <algorithm>
#include <cmath>

#include "base/clamped.hpp"
#include "layout/format.hpp"
#include "render/style.hpp"

namespace tvx::render {

// ---------------------------------------------------------------- the map

namespace {

// The segment whose unbroken stretch holds v (binary search: the stretches are disjoint and
// follow the axis, ascending on x, descending on y).
const BreakSegment* segment_of(const AxisBreak& b, double v) {
  const auto& s = b.segments;
  if (s.empty()) return nullptr;
  auto lo = [](const BreakSegment& g) { return std::min(g.from_start, g.from_end); };
  auto hi = [](const BreakSegment& g) { return std::max(g.from_start, g.from_end); };
  const bool ascending = lo(s.front()) <= lo(s.back());
  auto it = ascending ? std::partition_point(s.begin(), s.end(), [&](const BreakSegment& g) { return hi(g) < v; })
                      : std::partition_point(s.begin(), s.end(), [&](const BreakSegment& g) { return lo(g) > v; });
  if (it == s.end() || lo(*it) > v || hi(*it) < v) return nullptr;
  return &*it;
}

const std::pair<double, double>* gap_of(const AxisBreak& b, double v) {
  auto it = std::partition_point(b.gaps.begin(), b.gaps.end(), [&](const auto& g) { return g.second < v; });
  if (it == b.gaps.end() || it->first > v) return nullptr;
  return &*it;
}

}  // namespace

std::optional<double> AxisBreak::map(double v) const {
  if (std::isnan(v)) return std::nullopt;
  const double lo = std::min(extent_start, extent_end), hi = std::max(extent_start, extent_end);
  if (v < lo || v > hi) return v;
  const BreakSegment* s = segment_of(*this, v);
  if (!s) return std::nullopt;
  const double f = s->from_end == s->from_start ? 0.5 : (v - s->from_start) / (s->from_end - s->from_start);
  return s->pixel_start + f * (s->pixel_end - s->pixel_start);
}

std::optional<double> AxisBreak::edge_toward(double v, double toward) const {
  const auto* g = gap_of(*this, v);
  if (!g || std::isnan(toward) || (g->first <= toward && toward <= g->second)) return std::nullopt;
  const double edge = toward < v ? g->first : g->second;
  if (!map(edge)) return std::nullopt;
  return edge;
}

std::optional<double> AxisBreak::nearest_edge(double v) const {
  const auto* g = gap_of(*this, v);
  if (!g) return std::nullopt;
  const bool lo_ok = map(g->first).has_value(), hi_ok = map(g->second).has_value();
  if (lo_ok && (!hi_ok || v - g->first <= g->second - v)) return g->first;
  if (hi_ok) return g->second;
  return std::nullopt;
}

double AxisBreak::place(double v) const {
  if (moves_nothing()) return v;
  if (auto m = map(v)) return *m;
  if (auto e = nearest_edge(v)) return *map(*e);
  return v;
}

double place_through_breaks(double v, bool vertical, const std::vector<AxisBreak>& breaks) {
  for (const AxisBreak& b : breaks)
    if (b.vertical == vertical) v = b.place(v);
  return v;
}

// ---------------------------------------------------------------- preparation

namespace {

LineStyle marker_line(const layout::ThemeInputs& theme) {
  LineStyle l;
  l.color = theme.axis_line_color;
  l.width = theme.axis_line_width;
  return l;
}

PathNode marker_path(std::vector<PathCommand> commands, const layout::ThemeInputs& theme) {
  PathNode p;
  p.commands = std::move(commands);
  p.style = make_shape_style(std::nullopt, theme.axis_line_color, std::nullopt, theme.axis_line_width, 1);
  return p;
}

void add_markers(std::vector<SceneNode>& out, const spec::BreakAxisSpec& spec, bool vertical, const Rect& plot,
                 double p, const layout::ThemeInputs& theme) {
  const double s = spec.break_size;
  // on the axis line, where the axis is broken (the left edge for y, the bottom edge for x)
  const double c = vertical ? plot.x : plot.y + plot.h;
  auto at = [&](double along, double across) {
    return vertical ? std::pair{across, along} : std::pair{along, across};
  };
  if (spec.break_style == "zigzag") {
    std::vector<PathCommand> cmds;
    auto [mx, my] = at(p - s / 2, c - 5);
    cmds.push_back(path::MoveTo{mx, my});
    const double across[] = {c - 5, c + 5, c - 5, c + 5, c - 5};
    for (int k = 0; k < 5; ++k) {
      auto [x, y] = at(p - s / 2 + 0.25 * k * s, across[k]);
      cmds.push_back(path::LineTo{x, y});
    }
    out.push_back(marker_path(std::move(cmds), theme));
  } else if (spec.break_style == "wave") {
    std::vector<PathCommand> cmds;
    auto [mx, my] = at(p - s / 2, c);
    cmds.push_back(path::MoveTo{mx, my});
    for (int k = 1; k <= 20; ++k) {
      auto [x, y] = at(p - s / 2 + s * k / 20.0, c + 4 * std::sin(2 * M_PI * k / 20.0));
      cmds.push_back(path::LineTo{x, y});
    }
    out.push_back(marker_path(std::move(cmds), theme));
  } else if (spec.break_style == "gap") {
    // the empty stretch is the marker
  } else if (vertical) {
    out.push_back(LineNode{c - 3, p - s / 2, c + 3, p + s / 2, marker_line(theme)});
    out.push_back(LineNode{c + 3, p - s / 2, c + 9, p + s / 2, marker_line(theme)});
  } else {
    out.push_back(LineNode{p - s / 2, c - 3, p + s / 2, c + 3, marker_line(theme)});
    out.push_back(LineNode{p - s / 2, c + 3, p + s / 2, c + 9, marker_line(theme)});
  }
}

}  // namespace

PreparedBreak prepare_axis_break(const spec::BreakAxisSpec& spec, const Rect& plot, const ResolvedScale& x,
                                 const ResolvedScale& y, const layout::ThemeInputs& theme) {
  PreparedBreak out;
  AxisBreak& b = out.axis_break;
  b.vertical = spec.axis == "y";
  const ResolvedScale& s = b.vertical ? y : x;
  const double p_start = b.vertical ? plot.y + plot.h : plot.x;
  const double p_end = b.vertical ? plot.y : plot.x + plot.w;
  b.extent_start = p_start;
  b.extent_end = p_end;
  const double span = std::fabs(p_end - p_start);
  const double sign = std::signbit(p_end - p_start) ? -1.0 : 1.0;
  const double ext_lo = std::min(p_start, p_end), ext_hi = std::max(p_start, p_end);

  // A categorical axis has no numeric domain: its gaps are fractions of the axis.
  b.movable = !s.is_ordinal();
  const auto dom = s.domain().value_or(std::pair{0.0, 1.0});
  auto position = [&](double v) { return b.movable ? s.extended_position(v) : p_start + v * (p_end - p_start); };
  const double d_lo = std::fmin(dom.first, dom.second), d_hi = std::fmax(dom.first, dom.second);

  // The gaps on the unbroken axis, clipped to the domain; one that reaches a domain end also
  // takes the plot's margin beyond that end.
  std::vector<std::pair<double, double>> gaps;
  for (const auto& [a_end, z_end] : spec.gaps) {
    const double a = a_end.value, z = z_end.value;
    if (std::isnan(a) || std::isnan(z)) continue;  // no number, no gap
    const double ca = std::fmax(a, d_lo), cz = std::fmin(z, d_hi);
    if (!(cz > ca)) continue;
    double pa = position(ca), pz = position(cz);
    if (!std::isfinite(pa) || !std::isfinite(pz)) continue;
    if (ca <= d_lo) pa = pa <= pz ? ext_lo : ext_hi;
    if (cz >= d_hi) pz = pz >= pa ? ext_hi : ext_lo;
    const double lo = std::max(std::min(pa, pz), ext_lo), hi = std::min(std::max(pa, pz), ext_hi);
    if (hi > lo) gaps.emplace_back(lo, hi);
  }
  std::stable_sort(gaps.begin(), gaps.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  for (const auto& g : gaps) {
    if (!b.gaps.empty() && g.first <= b.gaps.back().second) b.gaps.back().second = std::max(b.gaps.back().second, g.second);
    else b.gaps.push_back(g);
  }
  if (b.gaps.empty()) {
    b.segments.push_back(BreakSegment{p_start, p_end, p_start, p_end});
    return out;
  }

  // The visible pieces of the unbroken axis, between the gaps (whose edges they share
  // exactly), then put in axis order: each runs from its end nearer the axis start.
  const double k = static_cast<double>(b.gaps.size());
  std::vector<std::pair<double, double>> pieces;
  double cursor = ext_lo;
  for (const auto& [lo, hi] : b.gaps) {
    if (cursor < lo) pieces.emplace_back(cursor, lo);
    cursor = hi;
  }
  if (cursor < ext_hi) pieces.emplace_back(cursor, ext_hi);
  if (sign < 0) {
    std::reverse(pieces.begin(), pieces.end());
    for (auto& [a, z] : pieces) std::swap(a, z);
  }
  const double size = std::fmax(spec.break_size, 0.0);  // a negative or NaN size frees nothing
  // The pieces share the axis by the stretch of the domain each shows. The margins the
  // unbroken scale keeps beyond the domain's ends stay as they are, at the plot's edges (unless
  // a gap takes them): the domain's first end is drawn where the unbroken axis draws it.
  double dom_lo = ext_lo, dom_hi = ext_hi;
  if (b.movable) {
    const double q0 = position(d_lo), q1 = position(d_hi);
    if (std::isfinite(q0) && std::isfinite(q1)) {
      dom_lo = std::max(std::min(q0, q1), ext_lo);
      dom_hi = std::min(std::max(q0, q1), ext_hi);
    }
  }
  auto shown = [&](double a, double z) {  // (a, z) in axis order: the part within the domain
    const double lo = std::max(std::min(a, z), dom_lo), hi = std::min(std::max(a, z), dom_hi);
    return hi > lo ? hi - lo : 0.0;
  };
  double total = 0;
  for (const auto& [a, z] : pieces) total += shown(a, z);
  const bool by_domain = total > 0;
  if (!by_domain)
    for (const auto& [a, z] : pieces) total += std::fabs(z - a);
  // The margins at the axis start and end (unbroken pixels), kept when a piece reaches them.
  const double start_edge = sign > 0 ? ext_lo : ext_hi, end_edge = sign > 0 ? ext_hi : ext_lo;
  const double start_margin = by_domain && pieces.front().first == start_edge
                                  ? (sign > 0 ? dom_lo - ext_lo : ext_hi - dom_hi) : 0.0;
  const double end_margin = by_domain && pieces.back().second == end_edge
                                ? (sign > 0 ? ext_hi - dom_hi : dom_lo - ext_lo) : 0.0;
  const double available = std::max(span - size * k - start_margin - end_margin, 1.0);
  const double n = static_cast<double>(pieces.size());
  double pos = start_margin;  // distance from the axis start
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto [a, z] = pieces[i];
    const double len = by_domain ? shown(a, z) : std::fabs(z - a);
    const double fraction = total > 0 ? len / total : 1 / n;
    const double end = pos + available * fraction;
    if (by_domain && len > 0) {
      // the margin before the domain's first end, as it is; the shown part from pos to end;
      // the margin after the domain's last end, as it is
      const double in_a = sign > 0 ? std::max(std::min(a, z), dom_lo) : std::min(std::max(a, z), dom_hi);
      const double in_z = sign > 0 ? std::min(std::max(a, z), dom_hi) : std::max(std::min(a, z), dom_lo);
      if (a != in_a) b.segments.push_back(BreakSegment{a, in_a, p_start + sign * (pos - std::fabs(in_a - a)),
                                                       p_start + sign * pos});
      b.segments.push_back(BreakSegment{in_a, in_z, p_start + sign * pos, p_start + sign * end});
      if (z != in_z)
        b.segments.push_back(
            BreakSegment{in_z, z, p_start + sign * end, p_start + sign * (end + std::fabs(z - in_z))});
    } else if (by_domain) {
      b.segments.push_back(BreakSegment{a, z, p_start + sign * pos, p_start + sign * pos});
    } else {
      b.segments.push_back(BreakSegment{a, z, p_start + sign * pos, p_start + sign * end});
    }
    if (i + 1 < pieces.size()) b.break_positions.push_back(p_start + sign * (end + size / 2));
    pos = i + 1 < pieces.size() ? end + size : end;
  }
  for (double p : b.break_positions) add_markers(out.markers, spec, b.vertical, plot, p, theme);
  return out;
}

// ---------------------------------------------------------------- moving nodes

namespace {

struct Pt {
  double x, y;
};

class Mover {
 public:
  explicit Mover(const AxisBreak& b) : b_(b) {}

  double along(const Pt& p) const { return b_.vertical ? p.y : p.x; }
  Pt with_along(Pt p, double v) const {
    (b_.vertical ? p.y : p.x) = v;
    return p;
  }
  bool visible(double v) const { return b_.map(v).has_value(); }

  // A single coordinate: moved, or out of sight when it lies in a gap.
  double point(double v) const { return b_.map(v).value_or(kHiddenCoordinate); }
  // A vertex of an outline: moved, pulled onto the nearer edge of its gap when in one.
  double vertex(double v) const {
    if (auto m = b_.map(v)) return *m;
    if (auto e = b_.nearest_edge(v)) return *b_.map(*e);
    return kHiddenCoordinate;
  }

  // The visible part of a straight stroke from p to q, moved; an end in a gap is cut back to
  // the gap's edge on the side of the other end (the other coordinate follows the stroke).
  struct Cut {
    Pt a, b;
    bool cut_a = false, cut_b = false;
  };
  std::optional<Cut> segment(Pt p, Pt q) const {
    const double va = along(p), vb = along(q);
    Cut c{p, q};
    double a = va, z = vb;
    if (!visible(va)) {
      auto e = b_.edge_toward(va, vb);
      if (!e) return std::nullopt;
      a = *e;
      c.cut_a = true;
    }
    if (!visible(vb)) {
      auto e = b_.edge_toward(vb, va);
      if (!e) return std::nullopt;
      z = *e;
      c.cut_b = true;
    }
    auto across = [&](double v) {
      const double t = vb == va ? 0 : (v - va) / (vb - va);
      return b_.vertical ? p.x + t * (q.x - p.x) : p.y + t * (q.y - p.y);
    };
    if (c.cut_a) c.a = b_.vertical ? Pt{across(a), a} : Pt{a, across(a)};
    if (c.cut_b) c.b = b_.vertical ? Pt{across(z), z} : Pt{z, across(z)};
    c.a = with_along(c.a, *b_.map(a));
    c.b = with_along(c.b, *b_.map(z));
    return c;
  }

  // An extent [p, p + e] along the axis: both edges moved, an edge in a gap cut back.
  void extent(double& p, double& e) const {
    auto c = segment(b_.vertical ? Pt{0, p} : Pt{p, 0}, b_.vertical ? Pt{0, p + e} : Pt{p + e, 0});
    if (!c) {
      p = kHiddenCoordinate;
      e = 0;
      return;
    }
    const double m1 = along(c->a), m2 = along(c->b);
    p = std::min(m1, m2);
    e = std::fabs(m2 - m1);
  }

  void node(SceneNode& n) const {
    if (auto* pl = std::get_if<PolylineNode>(&n.v)) {
      if (auto g = split_polyline(*pl)) n = SceneNode(std::move(*g));
      return;
    }
    std::visit([&](auto& v) { move(v); }, n.v);
  }

 private:
  void move(RectNode& r) const { b_.vertical ? extent(r.y, r.h) : extent(r.x, r.w); }
  void move(ImageNode& r) const { b_.vertical ? extent(r.y, r.h) : extent(r.x, r.w); }
  void move(CircleNode& c) const { (b_.vertical ? c.cy : c.cx) = point(b_.vertical ? c.cy : c.cx); }
  void move(TextNode& t) const { (b_.vertical ? t.y : t.x) = point(b_.vertical ? t.y : t.x); }
  void move(RawNode&) const {}
  void move(PolylineNode&) const {}  // handled by node()
  void move(GroupNode& g) const {
    for (SceneNode& c : g.children) node(c);
  }
  void move(LineNode& l) const {
    auto c = segment({l.x1, l.y1}, {l.x2, l.y2});
    if (!c) {
      (b_.vertical ? l.y1 : l.x1) = kHiddenCoordinate;
      (b_.vertical ? l.y2 : l.x2) = kHiddenCoordinate;
      return;
    }
    l.x1 = c->a.x, l.y1 = c->a.y, l.x2 = c->b.x, l.y2 = c->b.y;
  }
  void move(PolygonNode& p) const {
    for (auto& ring : p.rings)
      for (auto& [x, y] : ring) (b_.vertical ? y : x) = vertex(b_.vertical ? y : x);
  }
  void move(PathNode& p) const;
  std::optional<GroupNode> split_polyline(PolylineNode& pl) const;
  std::vector<PathCommand> split_path(const std::vector<PathCommand>& commands) const;

  const AxisBreak& b_;
};

// A polyline that runs into a gap becomes a group of the polylines on either side of it.
std::optional<GroupNode> Mover::split_polyline(PolylineNode& pl) const {
  bool all = true;
  for (const auto& pt : pl.points) all = all && visible(b_.vertical ? pt.second : pt.first);
  if (all || pl.points.size() < 2) {
    for (auto& [x, y] : pl.points) (b_.vertical ? y : x) = point(b_.vertical ? y : x);
    return std::nullopt;
  }
  std::vector<std::vector<std::pair<double, double>>> runs;
  bool open = false;
  for (std::size_t i = 1; i < pl.points.size(); ++i) {
    auto c = segment({pl.points[i - 1].first, pl.points[i - 1].second}, {pl.points[i].first, pl.points[i].second});
    if (!c) {
      open = false;
      continue;
    }
    if (!open || c->cut_a) runs.push_back({{c->a.x, c->a.y}});
    runs.back().emplace_back(c->b.x, c->b.y);
    open = !c->cut_b;
  }
  if (runs.size() == 1) {
    pl.points = std::move(runs.front());
    return std::nullopt;
  }
  GroupNode g;
  for (auto& r : runs) g.children.push_back(PolylineNode{std::move(r), pl.style});
  return g;
}

template <class F>
void for_each_along(const PathCommand& cmd, bool vertical, F&& f) {
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, path::MoveTo> || std::is_same_v<T, path::LineTo> ||
                      std::is_same_v<T, path::ArcTo>) {
          f(vertical ? c.y : c.x);
        } else if constexpr (std::is_same_v<T, path::QuadTo>) {
          f(vertical ? c.cy : c.cx), f(vertical ? c.y : c.x);
        } else if constexpr (std::is_same_v<T, path::CubicTo>) {
          f(vertical ? c.c1y : c.c1x), f(vertical ? c.c2y : c.c2x), f(vertical ? c.y : c.x);
        } else if constexpr (std::is_same_v<T, path::HLineTo>) {
          if (!vertical) f(c.x);
        } else if constexpr (std::is_same_v<T, path::VLineTo>) {
          if (vertical) f(c.y);
        }
      },
      cmd);
}

// Every coordinate along the axis of one command through `m`.
template <class F>
void map_along(PathCommand& cmd, bool vertical, F&& m) {
  std::visit(
      [&](auto& c) {
        using T = std::decay_t<decltype(c)>;
        auto at = [&](double& x, double& y) { (vertical ? y : x) = m(vertical ? y : x); };
        if constexpr (std::is_same_v<T, path::MoveTo> || std::is_same_v<T, path::LineTo> ||
                      std::is_same_v<T, path::ArcTo>) {
          at(c.x, c.y);
        } else if constexpr (std::is_same_v<T, path::QuadTo>) {
          at(c.cx, c.cy), at(c.x, c.y);
        } else if constexpr (std::is_same_v<T, path::CubicTo>) {
          at(c.c1x, c.c1y), at(c.c2x, c.c2y), at(c.x, c.y);
        } else if constexpr (std::is_same_v<T, path::HLineTo>) {
          if (!vertical) c.x = m(c.x);
        } else if constexpr (std::is_same_v<T, path::VLineTo>) {
          if (vertical) c.y = m(c.y);
        }
      },
      cmd);
}

// A path: moved coordinate by coordinate when nothing lies in a gap; a filled or closed
// outline has its vertices in gaps pulled onto the gap edges; an open stroke is cut at the
// gaps into sub-paths.
void Mover::move(PathNode& p) const {
  bool all = true;
  for (const auto& cmd : p.commands) for_each_along(cmd, b_.vertical, [&](double v) { all = all && visible(v); });
  if (all) {
    for (auto& cmd : p.commands) map_along(cmd, b_.vertical, [&](double v) { return *b_.map(v); });
  } else if (p.closed || p.style.fill) {
    for (auto& cmd : p.commands) map_along(cmd, b_.vertical, [&](double v) { return vertex(v); });
  } else {
    p.commands = split_path(p.commands);
  }
}

std::vector<PathCommand> Mover::split_path(const std::vector<PathCommand>& commands) const {
  std::vector<PathCommand> out;
  Pt cur{0, 0}, start{0, 0};
  bool pen = false;     // the output's current point is `cur`, moved
  bool intact = false;  // the sub-path so far is drawn whole from its start
  auto moved = [&](Pt q) { return with_along(q, *b_.map(along(q))); };
  auto stroke_to = [&](Pt q) {
    auto c = segment(cur, q);
    if (!c) {
      pen = intact = false;
    } else {
      if (!pen || c->cut_a) out.push_back(path::MoveTo{c->a.x, c->a.y});
      out.push_back(path::LineTo{c->b.x, c->b.y});
      if (c->cut_a || c->cut_b) intact = false;
      pen = !c->cut_b;
    }
    cur = q;
  };
  for (const PathCommand& cmd : commands) {
    if (const auto* m = std::get_if<path::MoveTo>(&cmd)) {
      cur = start = {m->x, m->y};
      pen = intact = visible(along(cur));
      if (pen) {
        Pt q = moved(cur);
        out.push_back(path::MoveTo{q.x, q.y});
      }
    } else if (const auto* l = std::get_if<path::LineTo>(&cmd)) {
      stroke_to({l->x, l->y});
    } else if (const auto* h = std::get_if<path::HLineTo>(&cmd)) {
      stroke_to({h->x, cur.y});
    } else if (const auto* v = std::get_if<path::VLineTo>(&cmd)) {
      stroke_to({cur.x, v->y});
    } else if (std::holds_alternative<path::Close>(cmd)) {
      if (pen && intact) {
        out.push_back(path::Close{});
        cur = start;
      } else {
        stroke_to(start);
      }
    } else {
      // a curve: kept when its end is visible (control points pulled out of the gaps); the
      // pen starts afresh at its end when it comes out of a gap
      Pt end{0, 0};
      std::visit(
          [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, path::QuadTo> || std::is_same_v<T, path::CubicTo> ||
                          std::is_same_v<T, path::ArcTo>)
              end = {c.x, c.y};
          },
          cmd);
      if (!visible(along(end))) {
        pen = intact = false;
      } else if (pen) {
        PathCommand c = cmd;
        bool whole = true;
        for_each_along(c, b_.vertical, [&](double v) { whole = whole && visible(v); });
        intact = intact && whole;
        map_along(c, b_.vertical, [&](double v) { return vertex(v); });
        out.push_back(std::move(c));
      } else {
        Pt q = moved(end);
        out.push_back(path::MoveTo{q.x, q.y});
        pen = true;
      }
      cur = end;
    }
  }
  return out;
}

}  // namespace

void remap_node_through_break(SceneNode& node, const AxisBreak& b) {
  if (b.moves_nothing()) return;
  Mover(b).node(node);
}

void apply_axis_breaks(SceneMarkGroup& marks, const std::vector<AxisBreak>& breaks) {
  for (const AxisBreak& b : breaks) {
    if (b.moves_nothing()) continue;
    const Mover m(b);
    materialize_mark_nodes(marks);
    for (SceneNode& n : marks.nodes) m.node(n);
  }
}

void piece_ticks(layout::AxisLayout& axis, const std::vector<AxisBreak>& breaks, const ResolvedScale& scale,
                 const std::optional<std::string>& label_format, const layout::TextMetrics& metrics,
                 double font_size, double room) {
  const bool vertical = axis.orient == layout::AxisOrient::Left || axis.orient == layout::AxisOrient::Right;
  const auto* lin = std::get_if<scale::LinearScale>(&scale.v);
  if (!lin) return;
  const AxisBreak* only = nullptr;
  for (const AxisBreak& b : breaks) {
    if (b.moves_nothing() || b.vertical != vertical) continue;
    if (only) return;  // two breaks on one axis: the moved ticks stay
    only = &b;
  }
  if (!only) return;
  const double d0 = lin->domain[0], d1 = lin->domain[1], r0 = lin->range[0], r1 = lin->range[1];
  if (!(r1 != r0) || !std::isfinite(d0) || !std::isfinite(d1)) return;
  const double d_lo = std::min(d0, d1), d_hi = std::max(d0, d1);
  auto data_at = [&](double px) { return std::clamp(d0 + (d1 - d0) * ((px - r0) / (r1 - r0)), d_lo, d_hi); };
  // (the ticks' look from the axis' first tick, when one is left; an axis without tick
  // labels stays without)
  const layout::AxisTick like = axis.ticks.empty() ? layout::AxisTick{} : axis.ticks[0];
  bool labelled = axis.ticks.empty();
  for (const layout::AxisTick& t : axis.ticks) labelled = labelled || !t.label.empty();
  std::vector<layout::AxisTick> out;
  std::vector<double> values;
  for (const BreakSegment& g : only->segments) {
    const double u = data_at(g.from_start), v = data_at(g.from_end);
    if (!(u != v)) continue;
    auto px = [&](double value) {
      const double unbroken = r0 + (value - d0) / (d1 - d0) * (r1 - r0);
      return g.pixel_start + (unbroken - g.from_start) / (g.from_end - g.from_start) * (g.pixel_end - g.pixel_start);
    };
    const double pu = px(u), pv = px(v);
    const auto count = clamped<std::uint64_t>(std::floor(std::fabs(pv - pu) / 40.0), 2, 10, 2);
    ResolvedScale piece{scale::make_linear_scale({u, v}, {pu, pv}, false, false)};
    for (const auto& t : piece.labeled_ticks(count)) {
      layout::AxisTick k = like;
      k.position = t.position;
      k.label = labelled ? t.label : std::string();
      k.culled = false;
      k.elided = false;
      k.is_major = true;
      k.steps_from_anchor = std::nullopt;
      out.push_back(std::move(k));
      values.push_back(t.value);
    }
  }
  if (out.empty()) return;
  if (labelled) {
    // One run of labels over every piece, in value order (a value at the end of one piece and
    // the start of the next is one tick's value twice: it reads the same).
    std::vector<std::size_t> order(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<double> sorted;
    for (std::size_t i : order)
      if (sorted.empty() || sorted.back() != values[i]) sorted.push_back(values[i]);
    const bool numbered = label_format && label_format->find('%') == std::string::npos;
    std::vector<std::string> texts;
    if (numbered) {
      const layout::NumberFormatSpec spec = layout::NumberFormatSpec::parse(*label_format);
      for (double v : sorted) texts.push_back(layout::format_number(spec, v));
    } else {
      texts = layout::format_number_ticks(sorted);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto at = std::lower_bound(sorted.begin(), sorted.end(), values[i]) - sorted.begin();
      out[i].label = texts[static_cast<std::size_t>(at)];
      // (past the room the axis was laid out for: its own ticks, moved, stay)
      if (metrics.width(out[i].label, out[i].label_font_size.value_or(font_size)) > room) return;
    }
  }
  axis.ticks = layout::TickList(std::move(out));
}

bool break_axis_ticks(layout::AxisLayout& axis, const std::vector<AxisBreak>& breaks) {
  const bool vertical = axis.orient == layout::AxisOrient::Left || axis.orient == layout::AxisOrient::Right;
  bool moved = false;
  for (const AxisBreak& b : breaks) {
    if (b.moves_nothing() || b.vertical != vertical) continue;
    moved = true;
    auto move = [&](const layout::AxisTick* first, const layout::AxisTick* last) {
      std::vector<layout::AxisTick> kept;
      for (const auto* t = first; t != last; ++t)
        if (auto p = b.map(t->position)) {
          kept.push_back(*t);
          kept.back().position = *p;
        }
      return kept;
    };
    axis.ticks = layout::TickList(move(axis.ticks.begin(), axis.ticks.end()));
    axis.minor_ticks = layout::TickList(move(axis.minor_ticks.begin(), axis.minor_ticks.end()));
  }
  return moved;
}

}  // namespace tvx::render
