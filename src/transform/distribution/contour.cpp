// Contour: iso-lines (marching squares, one segment per crossing) or filled bands of the
// density surfaces of a Kde2D output. Lines are handled cell by cell: segments are not joined.
// Filled, each level gives the region at or above it, the parts of the cells there joined
// into the rings that bound it: drawn from the lowest level up they show the bands between
// adjacent levels, the top one reaching the peak.
//
// Every segment, or every level's region (all its rings), gets the next identifier in output order, so
// ids never repeat within one result however many pieces a level has.
//
// Work follows the output, not the number of levels: each cell finds by bisection the run of
// levels that cross it (lines, and filled the cells away from the grid's border: inside a
// level's region a cell bounds nothing) or that its part of a region reaches (filled, on the
// border: the levels at or below its top corner), the (level, cell) pairs are ordered level by
// level, and each level visits only its cells. What a surface makes, the pairs it visits (the
// work) and the vertices it writes (the output), counts against one bound, limits::kGridCells,
// before any of it is made: a surface whose pairs and vertices with those of the surfaces before
// it pass the bound is refused before it is contoured.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <unordered_map>
#include <utility>

#include "arrow/compute.hpp"
#include "json/number_text.hpp"
#include "numeric/stats.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

constexpr double kEps = 2.220446049250313e-16;

// The smallest change of density along a cell edge that places a crossing by interpolation:
// 2^-52 of the largest density of the surface, as a density scales with the inverse of the
// spreads of x and y. A smaller change (or none) takes the edge's first corner.
double flat_edge(double lo, double hi) { return kEps * std::max(std::fabs(lo), std::fabs(hi)); }

struct Output {
  bool fill;
  std::vector<uint32_t> id;
  std::vector<double> level, x, y, x2, y2;
  std::vector<int64_t> surface_row;  // of each row made, when the surfaces are grouped
  uint64_t next_id = 0;
};

struct Pt {
  double x, y, v;
};

// The items of the List<Float64> cell at row r.
std::vector<double> list_cell(const arrow::ArrayData& col, int64_t r) {
  const auto* offs = reinterpret_cast<const int32_t*>(col.buffers[1].data);
  const int64_t b = offs[col.offset + r], e = offs[col.offset + r + 1];
  const arrow::ArrayData& child = *col.children[0];
  std::vector<double> out;
  out.reserve(static_cast<size_t>(e - b));
  for (int64_t i = b; i < e; ++i) out.push_back(child.value<double>(i));
  return out;
}

Status<> check_list(const arrow::ArrayData& col, const std::string& name) {
  if (col.type.id != TypeId::List)
    return err("stat_contour: " + fill_message("column '{}' must be List<Float64>", {name}));
  if (col.children.empty() || col.children[0]->type.id != TypeId::Float64)
    return err("stat_contour: " + fill_message("column '{}' inner type must be Float64", {name}));
  return ok();
}

double along(double base, double to, double lv, double from_v, double to_v, double flat) {
  const double dv = to_v - from_v;
  if (dv == 0.0 || std::fabs(dv) < flat) return base;
  return base + ((lv - from_v) / dv) * (to - base);
}

Status<> take_id(Output& out, uint32_t& id) {
  if (out.next_id > std::numeric_limits<uint32_t>::max())
    return err(std::string("stat_contour: more than 4294967296 contour pieces"));
  id = static_cast<uint32_t>(out.next_id++);
  return ok();
}

Status<> segment(Output& out, double level, double x1, double y1, double x2, double y2) {
  uint32_t id;
  TVX_TRY(take_id(out, id));
  out.id.push_back(id);
  out.level.push_back(level);
  out.x.push_back(x1);
  out.y.push_back(y1);
  out.x2.push_back(x2);
  out.y2.push_back(y2);
  return ok();
}

// The segments of level L in the cell (i, j) (x from gx[i] to gx[i + 1], y from gy[j] to gy[j + 1]).
Status<> march_cell(Output& out, const std::vector<double>& gx, const std::vector<double>& gy,
                    const std::vector<double>& w, size_t i, size_t j, double L, double flat) {
  const size_t nx = gx.size();
  const double a = w[j * nx + i], b = w[j * nx + i + 1], c = w[(j + 1) * nx + i + 1], d = w[(j + 1) * nx + i];
  const int idx = 8 * (a >= L) + 4 * (b >= L) + 2 * (c >= L) + (d >= L);
  if (idx == 0 || idx == 15) return ok();
  const double x0 = gx[i], x1 = gx[i + 1], y0 = gy[j], y1 = gy[j + 1];
  const double sx = along(x0, x1, L, a, b, flat);  // S: on y = y0
  const double ey = along(y0, y1, L, b, c, flat);  // E: on x = x1
  const double nxp = along(x0, x1, L, d, c, flat); // N: on y = y1
  const double wy = along(y0, y1, L, a, d, flat);  // W: on x = x0
  const double S[2] = {sx, y0}, E[2] = {x1, ey}, N[2] = {nxp, y1}, W[2] = {x0, wy};
  auto seg = [&](const double* p, const double* q) { return segment(out, L, p[0], p[1], q[0], q[1]); };
  const bool centre_in = (((a + b) + c) + d) * 0.25 >= L;
  switch (idx) {
    case 1: TVX_TRY(seg(W, N)); break;
    case 2: TVX_TRY(seg(N, E)); break;
    case 3: TVX_TRY(seg(W, E)); break;
    case 4: TVX_TRY(seg(S, E)); break;
    case 5:
      if (centre_in) {
        TVX_TRY(seg(S, W));
        TVX_TRY(seg(N, E));
      } else {
        TVX_TRY(seg(S, E));
        TVX_TRY(seg(N, W));
      }
      break;
    case 6: TVX_TRY(seg(S, N)); break;
    case 7: TVX_TRY(seg(W, S)); break;
    case 8: TVX_TRY(seg(W, S)); break;
    case 9: TVX_TRY(seg(S, N)); break;
    case 10:
      if (centre_in) {
        TVX_TRY(seg(S, E));
        TVX_TRY(seg(N, W));
      } else {
        TVX_TRY(seg(S, W));
        TVX_TRY(seg(N, E));
      }
      break;
    case 11: TVX_TRY(seg(S, E)); break;
    case 12: TVX_TRY(seg(W, E)); break;
    case 13: TVX_TRY(seg(N, E)); break;
    case 14: TVX_TRY(seg(W, N)); break;
    default: break;
  }
  return ok();
}

// The point of a cell side at level z, interpolated from the side's first corner (its left or
// lower one), as marching squares places it: the two cells that share a side find the same
// point on it.
std::pair<double, double> side_point(const Pt& first, const Pt& second, double z, double flat) {
  if (first.x == second.x) return {first.x, along(first.y, second.y, z, first.v, second.v, flat)};
  return {along(first.x, second.x, z, first.v, second.v, flat), first.y};
}

using Point = std::pair<double, double>;

struct PointHash {
  size_t operator()(const Point& p) const {
    const size_t a = std::hash<double>{}(p.first), b = std::hash<double>{}(p.second);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

// The part of one cell whose values are at or above A, as the cell's corners and the points
// of its sides at A, walked counter-clockwise from (x_i, y_j): each side gives its first
// corner when at or above A, then its crossing. Values vary linearly along a side, so the part
// of a side at or above A is one stretch, and two cells that share a side walk the same
// stretch both ways.
void cell_part(const Pt (&c)[4], double A, double flat, std::vector<Point>& out) {
  out.clear();
  for (int k = 0; k < 4; ++k) {
    const Pt& p = c[k];
    const Pt& q = c[(k + 1) % 4];
    if (p.v >= A) out.emplace_back(p.x, p.y);
    // (sides 0 and 1 run from their first corner, sides 2 and 3 back to it)
    if ((p.v < A && A < q.v) || (q.v < A && A < p.v))
      out.push_back(k < 2 ? side_point(p, q, A, flat) : side_point(q, p, A, flat));
  }
  // (a crossing placed on a corner of a nearly flat side repeats it)
  size_t kept = 0;
  for (size_t k = 0; k < out.size(); ++k)
    if (kept == 0 || out[k] != out[kept - 1]) out[kept++] = out[k];
  while (kept > 1 && out[kept - 1] == out[0]) --kept;
  out.resize(kept);
}

// The cells of a surface every corner of which lies at or above a level, away from the grid's
// border: each holds a whole square of the level's region, whose sides the cells around it walk
// the other way, so it bounds nothing and its part is left unmade (a NaN corner counts as
// below every level). `w` holds the surface's values, row by row.
struct InnerCells {
  const std::vector<double>* w = nullptr;  // none: every cell is made
  size_t cells_x = 0, cells_y = 0;
  bool inner(size_t i, size_t j, double A) const {
    if (!w || i == 0 || j == 0 || i + 1 >= cells_x || j + 1 >= cells_y) return false;
    const double* low = w->data() + j * (cells_x + 1) + i;
    const double* high = low + cells_x + 1;
    return low[0] >= A && low[1] >= A && high[0] >= A && high[1] >= A;
  }
};

// What level_region did: the region drawn, or nothing (`Unsure`) when a cell beside one of the
// inner cells left unmade does not walk their shared side exactly as a whole side (a crossing
// placed on a corner, a part of no area): the level is then drawn again with every cell made.
enum class Region : std::uint8_t { Drawn, Unsure };

// The region of one surface at or above level A as the rings that bound it: the parts of all
// cells joined by leaving out the sides that two parts share (each walks it the other way),
// then the remaining edges chained into closed rings (outer rings counter-clockwise, holes
// around lower ground clockwise), without the corners that lie on a straight side between
// their neighbours. Every ring is written as its points followed by its first point once
// more; the rings of the region share one id, and filled even-odd they cover the region and
// nothing else. Drawn from the lowest level up, each region over the one before, the regions
// show the bands between adjacent levels, meeting without a gap (the top band reaches the peak).
//
// `cells` lists the cells (j * (nx - 1) + i) that reach A, row by row, but for those `inner`
// leaves unmade (the others hold no part of the region); a side a made cell shares with an
// unmade one is left out as that cell's walk back along it would leave it out, so the rings are
// those of every cell made. `along` is the surface's list of sides, all -1, and is left so.
TransformResult<Region> level_region(Output& out, const std::vector<double>& gx, const std::vector<double>& gy,
                                     const std::vector<double>& w, std::span<const uint32_t> cells, double A,
                                     double flat, std::vector<int64_t>& along, const InnerCells& inner,
                                     uint64_t most_rows, const std::function<std::string()>& past) {
  const size_t nx = gx.size(), ny = gy.size();
  std::vector<std::pair<Point, Point>> edges;
  std::vector<uint8_t> alive;
  // The edge last laid along each side of the grid (vertical sides at x_i between rows j and
  // j + 1, then horizontal ones at y_j between columns i and i + 1): the next one along the same
  // side, from the cell across it, walks it back, and the two leave each other out.
  std::vector<size_t> laid;  // the sides set, to be cleared once the level is done
  auto vertical = [&](size_t i, size_t j) { return j * nx + i; };
  auto horizontal = [&](size_t i, size_t j) { return nx * (ny - 1) + j * (nx - 1) + i; };
  auto unsure = [&] {
    for (const size_t side : laid) along[side] = -1;
    return Region::Unsure;
  };
  std::vector<Point> part;
  for (const uint32_t cell : cells) {
    const size_t i = cell % (nx - 1), j = cell / (nx - 1);
    const Pt c[4] = {{gx[i], gy[j], w[j * nx + i]},
                     {gx[i + 1], gy[j], w[j * nx + i + 1]},
                     {gx[i + 1], gy[j + 1], w[(j + 1) * nx + i + 1]},
                     {gx[i], gy[j + 1], w[(j + 1) * nx + i]}};
    // The cell's sides (bottom, right, top, left, as it walks them) shared with an unmade cell.
    const bool beside[4] = {j > 0 && inner.inner(i, j - 1, A), i + 2 < nx && inner.inner(i + 1, j, A),
                            j + 2 < ny && inner.inner(i, j + 1, A), i > 0 && inner.inner(i - 1, j, A)};
    const bool any_beside = beside[0] || beside[1] || beside[2] || beside[3];
    cell_part(c, A, flat, part);
    if (part.size() <= 2) {
      if (any_beside) return unsure();
      continue;
    }
    int on_beside[4] = {0, 0, 0, 0};  // edges laid along each such side
    for (size_t k = 0; k < part.size(); ++k) {
      const Point& p = part[k];
      const Point& q = part[(k + 1) % part.size()];
      size_t side = along.size();
      int walked = -1;  // which of the cell's sides
      if (p.first == q.first && (p.first == gx[i] || p.first == gx[i + 1])) {
        walked = p.first == gx[i] ? 3 : 1;
        side = vertical(p.first == gx[i] ? i : i + 1, j);
      } else if (p.second == q.second && (p.second == gy[j] || p.second == gy[j + 1])) {
        walked = p.second == gy[j] ? 0 : 2;
        side = horizontal(i, p.second == gy[j] ? j : j + 1);
      }
      if (walked >= 0 && beside[walked]) {
        // (the whole side from its first corner to its last, as the unmade cell walks it back)
        const Pt& from = c[walked];
        const Pt& to = c[(walked + 1) % 4];
        if (++on_beside[walked] > 1 || p != Point{from.x, from.y} || q != Point{to.x, to.y}) return unsure();
        continue;
      }
      const size_t e = edges.size();
      edges.emplace_back(p, q);
      alive.push_back(1);
      if (side == along.size()) continue;  // a crossing inside the cell
      const int64_t before = along[side];
      if (before >= 0 && alive[static_cast<size_t>(before)] && edges[static_cast<size_t>(before)].first == q &&
          edges[static_cast<size_t>(before)].second == p) {
        alive[static_cast<size_t>(before)] = alive[e] = 0;
        along[side] = -1;
      } else {
        along[side] = static_cast<int64_t>(e);
        laid.push_back(side);
      }
    }
    for (int k = 0; k < 4; ++k)
      if (beside[k] && on_beside[k] != 1) return unsure();
  }
  for (const size_t side : laid) along[side] = -1;
  if (edges.empty()) return Region::Drawn;
  std::unordered_map<Point, std::vector<size_t>, PointHash> leaving;
  for (size_t k = 0; k < edges.size(); ++k)
    if (alive[k]) leaving[edges[k].first].push_back(k);
  uint32_t id = 0;
  bool first_ring = true;
  std::vector<Point> ring;
  for (size_t k = 0; k < edges.size(); ++k) {
    if (!alive[k]) continue;
    ring.clear();
    const Point start = edges[k].first;
    size_t e = k;
    for (;;) {
      alive[e] = 0;
      ring.push_back(edges[e].first);
      const Point& to = edges[e].second;
      if (to == start) break;
      const auto it = leaving.find(to);
      size_t next = edges.size();
      if (it != leaving.end())
        for (size_t cand : it->second)
          if (alive[cand]) {
            next = cand;
            break;
          }
      if (next == edges.size()) break;  // (never met: every point is left as often as reached)
      e = next;
    }
    // corners between two neighbours on one straight side of the grid or of a cell say nothing
    std::vector<Point> kept;
    kept.reserve(ring.size());
    for (size_t m = 0; m < ring.size(); ++m) {
      const Point& a = ring[(m + ring.size() - 1) % ring.size()];
      const Point& p = ring[m];
      const Point& b = ring[(m + 1) % ring.size()];
      if ((a.first == p.first && p.first == b.first) || (a.second == p.second && p.second == b.second)) continue;
      kept.push_back(p);
    }
    if (kept.size() < 3) continue;
    if (first_ring) {
      if (auto taken = take_id(out, id); !taken.ok()) return err(std::move(taken).error());
      first_ring = false;
    }
    for (size_t m = 0; m <= kept.size(); ++m) {
      const Point& p = kept[m % kept.size()];
      out.id.push_back(id);
      out.level.push_back(A);
      out.x.push_back(p.first);
      out.y.push_back(p.second);
    }
    if (out.level.size() > most_rows) return err(past());
  }
  return Region::Drawn;
}

}  // namespace

// (named, not in an anonymous namespace: the plan of a weighed Contour holds them)
namespace contour_parts {

// The levels of one surface: L_k = lo + ((hi - lo) * k) / (T + 1) for k = 1 .. T, in that order
// of operations. Each operation rounds monotonically, so L_k never decreases as k grows. Up to
// kLevelTable levels are computed once into a table (the same values), more at each look.
constexpr uint64_t kLevelTable = uint64_t{1} << 20;
struct Levels {
  double lo, hi;
  uint64_t T;
  std::vector<double> table;  // L_1 .. L_T when T <= kLevelTable, else empty
  Levels(double lo_, double hi_, uint64_t T_) : lo(lo_), hi(hi_), T(T_) {
    if (T > kLevelTable) return;
    table.resize(static_cast<size_t>(T));
    for (uint64_t k = 1; k <= T; ++k) table[static_cast<size_t>(k - 1)] = computed(k);
  }
  double computed(uint64_t k) const {
    return lo + ((hi - lo) * static_cast<double>(k)) / static_cast<double>(T + 1);
  }
  double at(uint64_t k) const { return table.empty() ? computed(k) : table[static_cast<size_t>(k - 1)]; }
  // The first k in [1, T + 1) with L_k > v; T + 1 when none.
  uint64_t first_above(double v) const {
    if (!table.empty()) return static_cast<uint64_t>(std::upper_bound(table.begin(), table.end(), v) - table.begin()) + 1;
    uint64_t a = 1, b = T + 1;  // the answer lies in [a, b]
    while (a < b) {
      const uint64_t m = a + (b - a) / 2;
      if (computed(m) > v) b = m;
      else a = m + 1;
    }
    return a;
  }
};

}  // namespace contour_parts
using contour_parts::kLevelTable;
using contour_parts::Levels;

namespace {

// The levels k (1 .. T) that reach one cell whose corners' greatest value is `top` (NaN corners
// left out; -inf when all are NaN) and least `bottom` (-inf when a corner is NaN, as a NaN corner
// counts as below every level), as the run [first, end):
// - lines: the levels neither above every corner nor at or below all of them, bottom < L_k <=
//   top (exactly the cells whose case is neither 0 nor 15);
// - filled: the levels at or below the top corner, L_k <= top (exactly the cells that hold a
//   part of the level's region: above the top no corner is kept and no side crosses); a filled
//   cell away from the border takes the run of lines (see InnerCells).
std::pair<uint64_t, uint64_t> crossing_run(const Levels& L, bool fill, double top, double bottom) {
  const uint64_t past_top = L.first_above(top);  // the first level above every corner
  return {fill ? 1 : L.first_above(bottom), past_top};
}

// Whether a grid's lines are finite and run one way, each apart from the next.
bool strictly_monotone(const std::vector<double>& g) {
  for (double v : g)
    if (!std::isfinite(v)) return false;
  bool up = true, down = true;
  for (size_t k = 1; k < g.size(); ++k) up = up && g[k - 1] < g[k], down = down && g[k - 1] > g[k];
  return up || down;
}

// Corner extremes of the cell (i, j) for crossing_run.
std::pair<double, double> cell_extremes(const std::vector<double>& w, size_t nx, size_t i, size_t j) {
  const double v[4] = {w[j * nx + i], w[j * nx + i + 1], w[(j + 1) * nx + i + 1], w[(j + 1) * nx + i]};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double top = -kInf, bottom = kInf;
  for (double c : v) {
    if (std::isnan(c)) {
      bottom = -kInf;
      continue;
    }
    top = std::max(top, c);
    bottom = std::min(bottom, c);
  }
  return {top, bottom};
}

// The columns of a Kde2D output that Contour reads.
struct SurfaceColumns {
  const arrow::ArrayData *cx, *cy, *cd, *cnx, *cny;
};

TransformResult<SurfaceColumns> surface_columns(const arrow::RecordBatch& batch) {
  size_t idx[5];
  const char* required[6] = {"grid_x", "grid_y", "density", "nx", "ny", "extent"};
  for (int k = 0; k < 6; ++k) {
    const auto i = batch.schema->find(required[k]);
    if (!i)
      return err("stat_contour: " + fill_message("input must be a Kde2D output (missing column '{}')", {required[k]}));
    if (k < 5) idx[k] = *i;
  }
  return SurfaceColumns{batch.columns[idx[0]].get(), batch.columns[idx[1]].get(), batch.columns[idx[2]].get(),
                        batch.columns[idx[3]].get(), batch.columns[idx[4]].get()};
}

}  // namespace

namespace contour_parts {

// One surface ready to contour: its grid lines, its density at unit magnitude (smoothed when
// asked), the range of the density there and the power of two that takes it back.
struct Surface {
  std::vector<double> gx, gy, w;
  size_t nx = 0, ny = 0;
  double lo = 0, hi = 0;
  int exponent = 0;
};

}  // namespace contour_parts
using contour_parts::Surface;

namespace {

// The surface of row r, or none when it has no levels to draw (fewer than two lines a way, or
// no spread of finite densities); the input's faults.
TransformResult<std::optional<Surface>> surface_at(const spec::ContourSpec& spec, const SurfaceColumns& c,
                                                   int64_t r) {
  TVX_TRY(check_list(*c.cx, "grid_x"));
  TVX_TRY(check_list(*c.cy, "grid_y"));
  TVX_TRY(check_list(*c.cd, "density"));
  if (c.cnx->type.id != TypeId::UInt32) return err(std::string("stat_contour: column 'nx' must be UInt32"));
  if (c.cny->type.id != TypeId::UInt32) return err(std::string("stat_contour: column 'ny' must be UInt32"));
  Surface s;
  s.gx = list_cell(*c.cx, r), s.gy = list_cell(*c.cy, r);
  std::vector<double> dens = list_cell(*c.cd, r);
  const uint32_t nx = c.cnx->value<uint32_t>(r), ny = c.cny->value<uint32_t>(r);
  if (nx != s.gx.size() || ny != s.gy.size() || dens.size() != s.gx.size() * s.gy.size())
    return err("stat_contour: row " + std::to_string(r) + ": dimension mismatch (nx=" + std::to_string(nx) +
               ", ny=" + std::to_string(ny) + ", grid_x.len=" + std::to_string(s.gx.size()) +
               ", grid_y.len=" + std::to_string(s.gy.size()) + ", density.len=" + std::to_string(dens.size()) + ")");
  if (nx < 2 || ny < 2) return std::optional<Surface>{};
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : dens) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) return std::optional<Surface>{};
  // The surface is taken at unit magnitude by a power of two (exact), which the levels take
  // back as they are written: the smoothing's sums of the largest densities do not pass the
  // largest double, nor do the smallest lose their digits below the smallest normal one.
  const int exponent = std::max(numeric::unit_exponent(std::max(std::fabs(lo), std::fabs(hi))), -1022);
  if (exponent != 0) {
    const double f = numeric::unit_factor(exponent);
    for (double& v : dens) v *= f;
    lo *= f;
    hi *= f;
  }
  if (!(spec.smooth && nx >= 3 && ny >= 3)) {
    s.w = std::move(dens);
  } else {
    s.w = dens;
    auto at = [&](size_t i, size_t j) { return dens[j * nx + i]; };
    for (size_t j = 1; j + 1 < ny; ++j) {
      for (size_t i = 1; i + 1 < nx; ++i) {
        const double v = at(i - 1, j - 1) + (at(i, j - 1) + at(i, j - 1)) + at(i + 1, j - 1) +
                         (at(i - 1, j) + at(i - 1, j)) + 4.0 * at(i, j) + (at(i + 1, j) + at(i + 1, j)) +
                         at(i - 1, j + 1) + (at(i, j + 1) + at(i, j + 1)) + at(i + 1, j + 1);
        s.w[j * nx + i] = v * 0.0625;
      }
    }
  }
  s.nx = nx, s.ny = ny, s.lo = lo, s.hi = hi, s.exponent = exponent;
  return std::optional<Surface>(std::move(s));
}

// Whether a filled surface leaves its inner cells unmade (InnerCells): when its grid's lines
// run in order (else every cell is made).
bool inner_cells_of(const spec::ContourSpec& spec, const Surface& s) {
  return spec.fill && strictly_monotone(s.gx) && strictly_monotone(s.gy);
}

// For each cell, row by row: f(i, j, top, bottom, first, end) with [first, end) the levels it is
// visited for (crossing_run; filled, a cell away from the border with inner cells: the run of
// lines, see InnerCells).
template <class F>
void cell_runs(const spec::ContourSpec& spec, const Surface& s, const Levels& levels, bool inner_cells, F&& f) {
  const size_t cells_x = s.nx - 1, cells_y = s.ny - 1;
  for (size_t j = 0; j < cells_y; ++j)
    for (size_t i = 0; i < cells_x; ++i) {
      const auto [top, bottom] = cell_extremes(s.w, s.nx, i, j);
      const bool border = i == 0 || j == 0 || i + 1 == cells_x || j + 1 == cells_y;
      const auto [first, end] = crossing_run(levels, spec.fill && !(inner_cells && !border), top, bottom);
      f(i, j, top, bottom, first, end);
    }
}

}  // namespace

std::optional<std::string> contour_limit_error(const spec::ContourSpec& spec, uint64_t crossings, uint64_t vertices,
                                               size_t panels, uint64_t before) {
  if (add_saturated(crossings, vertices) <= kMaxGridCells - std::min(before, kMaxGridCells)) return std::nullopt;
  std::string m = "stat_contour: ";
  append_u64(m, spec.thresholds);
  m += " levels crossing the grid cells ";
  append_u64(m, crossings);
  m += " times with up to ";
  append_u64(m, vertices);
  m += " vertices";
  return m + past_render_limit(panels, before, "crossings and vertices", "contours");
}

namespace contour_parts {

// One surface row of a Kde2D output planned for contouring: its surface, levels and the (level,
// cell) pairs to visit, level by level (none listed past the room it was planned with), and the
// most vertices they write.
struct ContourRow {
  int64_t r = 0;
  Surface surface;
  Levels levels;
  uint64_t crossings = 0;
  uint64_t vertices = 0;
  bool listed = true;
  bool inner = false;  // (filled: inner cells left unmade, see InnerCells)
  std::vector<uint64_t> pairs;
};

}  // namespace contour_parts
using contour_parts::ContourRow;

struct ContourPlan {
  std::vector<ContourRow> rows;  // the rows that hold levels, in order
  uint64_t crossings = 0;
  uint64_t vertices = 0;
  uint64_t bytes = 0;
};

namespace {

// The segments marching squares draws in the cell whose corners are a, b, c, d (as march_cell
// names them) at the levels of `run` ([first, end): the levels that cross it): one a level, two
// at a level that only two opposite corners reach (a saddle).
uint64_t segments_of_cell(const Levels& L, uint64_t first, uint64_t end, double a, double b, double c, double d) {
  if (end <= first) return 0;
  // (levels in (lo, hi]; a NaN corner counts as below every level)
  auto between = [&](double lo, double hi) -> uint64_t {
    if (!(hi > lo) || std::isnan(lo)) return 0;
    return L.first_above(hi) - L.first_above(lo);
  };
  auto below = [](double u, double v) {  // the greater of two corners under a level
    constexpr double kLow = -std::numeric_limits<double>::infinity();
    return std::max(std::isnan(u) ? kLow : u, std::isnan(v) ? kLow : v);
  };
  auto above = [](double u, double v) {  // the lesser of two corners at or above it (none with a NaN)
    return std::isnan(u) || std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : std::min(u, v);
  };
  return (end - first) + between(below(b, d), above(a, c)) + between(below(a, c), above(b, d));
}

// What filled regions write along the grid's border at the levels of a surface: for a side of
// a cell on the border (corners p and q), the levels crossing it, where a ring turns from inside
// the grid onto the border (a NaN corner is crossed by none); for a corner of the grid (value p),
// the levels at or below it, where a ring turns along the border.
uint64_t levels_crossing_side(const Levels& L, double p, double q) {
  if (std::isnan(p) || std::isnan(q) || p == q) return 0;
  return L.first_above(std::max(p, q)) - L.first_above(std::min(p, q));
}
uint64_t levels_below_corner(const Levels& L, double p) { return std::isnan(p) ? 0 : L.first_above(p) - 1; }

// Row r planned: its surface, and its (level, cell) pairs and the most vertices they write
// counted and, while together they stay within `room`, the pairs listed (a refusal holds at most
// the limit's pairs; a pass of its own to count them would cost the ordinary chart a third more);
// none when the row holds no levels.
// Vertices: lines write two a segment. Filled, the edges of the cells' parts that no other part
// walks back are the crossing edges inside the cells (as many as marching squares draws segments
// there, or fewer) and the stretches along the grid's border; a ring keeps the first vertex of
// each crossing edge, and of a run along the border where it turns onto the border (at a
// crossing of a side of the border, or at a corner of the grid); each ring of three vertices or
// more adds its first once more.
TransformResult<std::optional<ContourRow>> plan_row(const spec::ContourSpec& spec, const SurfaceColumns& columns,
                                                    int64_t r, uint64_t room) {
  TVX_TRY_ASSIGN(std::optional<Surface> surface, surface_at(spec, columns, r));
  if (!surface) return std::optional<ContourRow>{};
  const uint64_t T = spec.thresholds;
  ContourRow row{r, std::move(*surface), Levels(0, 0, 0), 0, 0, true, false, {}};
  const Surface& s = row.surface;
  row.levels = Levels(s.lo, s.hi, T);
  const Levels& L = row.levels;
  // Filled, a cell away from the grid's border is listed only for the levels it crosses: at the
  // levels at or below its least corner it lies inside the region and bounds nothing
  // (InnerCells), when the grid's lines run in order (else every cell is made).
  const size_t nx = s.nx, cells_x = s.nx - 1, cells_y = s.ny - 1;
  row.inner = inner_cells_of(spec, s);
  uint64_t count = 0, edges = 0;
  const std::vector<double>& w = s.w;
  cell_runs(spec, s, L, row.inner, [&](size_t i, size_t j, double top, double bottom, uint64_t first, uint64_t end) {
    if (end <= first) return;
    const double a = w[j * nx + i], b = w[j * nx + i + 1], c = w[(j + 1) * nx + i + 1], d = w[(j + 1) * nx + i];
    // (the levels that cross the cell: its run, but for a filled cell listed at every level up to its top)
    const bool border = i == 0 || j == 0 || i + 1 == cells_x || j + 1 == cells_y;
    const uint64_t cross = spec.fill && (border || !row.inner) ? L.first_above(bottom) : first;
    uint64_t made = segments_of_cell(L, cross, end, a, b, c, d);
    if (spec.fill && border) {
      if (j == 0) made += levels_crossing_side(L, a, b);
      if (i + 1 == cells_x) made += levels_crossing_side(L, b, c);
      if (j + 1 == cells_y) made += levels_crossing_side(L, c, d);
      if (i == 0) made += levels_crossing_side(L, d, a);
      if (i == 0 && j == 0) made += levels_below_corner(L, a);
      if (i + 1 == cells_x && j == 0) made += levels_below_corner(L, b);
      if (i + 1 == cells_x && j + 1 == cells_y) made += levels_below_corner(L, c);
      if (i == 0 && j + 1 == cells_y) made += levels_below_corner(L, d);
    }
    count = add_saturated(count, end - first);
    edges = add_saturated(edges, made);
    if (add_saturated(count, spec.fill ? edges : add_saturated(edges, edges)) > room) return;
    for (uint64_t k = first; k < end; ++k) row.pairs.push_back((k << 32) | (j * cells_x + i));
  });
  row.crossings = count;
  row.vertices = spec.fill ? add_saturated(edges, edges / 3) : add_saturated(edges, edges);
  if (add_saturated(row.crossings, row.vertices) > room) {
    row.listed = false;
    std::vector<uint64_t>().swap(row.pairs);
    return std::optional<ContourRow>(std::move(row));
  }
  // Level by level, and within one the cells row by row, as they were listed: by count when the
  // levels are few, else by sorting the numbers.
  std::vector<uint64_t>& pairs = row.pairs;
  if (T <= kLevelTable) {
    std::vector<uint64_t> start(static_cast<size_t>(T) + 2, 0);
    for (const uint64_t pair : pairs) ++start[static_cast<size_t>(pair >> 32) + 1];
    for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<uint64_t> ordered(pairs.size());
    for (const uint64_t pair : pairs) ordered[start[static_cast<size_t>(pair >> 32)]++] = pair;
    pairs.swap(ordered);
  } else {
    std::sort(pairs.begin(), pairs.end());
  }
  return std::optional<ContourRow>(std::move(row));
}

// What one call has made of its room (what the render's other contours leave it, having made
// `before`): the (level, cell) pairs visited and the vertices planned, each counted before it is
// made.
struct Ledger {
  uint64_t before = 0, room = 0;
  uint64_t crossings = 0, vertices = 0;
  bool fits(uint64_t more_crossings, uint64_t more_vertices) const {
    return add_saturated(add_saturated(crossings, more_crossings), add_saturated(vertices, more_vertices)) <= room;
  }
};

// The pieces of one planned row into `out`: a level drawn again with every cell made is counted
// in `ledger` first, and refused past its room; the rows `out` holds stay within `most_rows` (what
// the room leaves them), `past` giving the refusal past them.
Status<> draw_row(Output& out, const spec::ContourSpec& spec, const ContourRow& row, uint64_t most_rows,
                  Ledger& ledger, const std::function<std::string()>& past) {
  const Surface& s = row.surface;
  const std::vector<double>&gx = s.gx, &gy = s.gy, &w = s.w;
  const size_t nx = s.nx, ny = s.ny, cells_x = nx - 1, cells_y = ny - 1;
  const double flat = flat_edge(s.lo, s.hi);
  const size_t before = out.level.size();
  if (!spec.fill) {
    for (const uint64_t pair : row.pairs) {
      const size_t cell = static_cast<size_t>(pair & 0xffffffffu);
      TVX_TRY(march_cell(out, gx, gy, w, cell % cells_x, cell / cells_x, row.levels.at(pair >> 32), flat));
      // (a cell gives up to two segments)
      if (out.level.size() > most_rows) return err(past());
    }
  } else {
    std::vector<int64_t> along(nx * cells_y + cells_x * ny, -1);
    std::vector<uint32_t> cells;
    const InnerCells inner{row.inner ? &w : nullptr, cells_x, cells_y};
    for (size_t p = 0; p < row.pairs.size();) {
      const uint64_t k = row.pairs[p] >> 32;
      const double A = row.levels.at(k);
      cells.clear();
      for (; p < row.pairs.size() && row.pairs[p] >> 32 == k; ++p) cells.push_back(static_cast<uint32_t>(row.pairs[p]));
      TVX_TRY_ASSIGN(const Region drawn, level_region(out, gx, gy, w, cells, A, flat, along, inner, most_rows, past));
      if (drawn == Region::Drawn) continue;
      // (every cell that reaches the level, made: counted as the level's pairs before they are)
      cells.clear();
      for (size_t j = 0; j < cells_y; ++j)
        for (size_t i = 0; i < cells_x; ++i)
          if (A <= cell_extremes(w, nx, i, j).first) cells.push_back(static_cast<uint32_t>(j * cells_x + i));
      if (!ledger.fits(cells.size(), 0))
        return err(*contour_limit_error(spec, add_saturated(ledger.crossings, cells.size()), ledger.vertices, 1,
                                        ledger.before));
      ledger.crossings += cells.size();
      TVX_TRY(level_region(out, gx, gy, w, cells, A, flat, along, InnerCells{}, most_rows, past));
    }
  }
  if (s.exponent != 0)
    for (size_t k = before; k < out.level.size(); ++k) out.level[k] = std::ldexp(out.level[k], s.exponent);
  return ok();
}

}  // namespace

TransformResult<std::shared_ptr<const ContourPlan>> plan_contour(const spec::ContourSpec& spec,
                                                                 const arrow::RecordBatch& batch, uint64_t room) {
  TVX_TRY_ASSIGN(const SurfaceColumns columns, surface_columns(batch));
  auto plan = std::make_shared<ContourPlan>();
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    const uint64_t used = add_saturated(plan->crossings, plan->vertices);
    TVX_TRY_ASSIGN(std::optional<ContourRow> row, plan_row(spec, columns, r, room - std::min(room, used)));
    if (!row) continue;
    plan->crossings = add_saturated(plan->crossings, row->crossings);
    plan->vertices = add_saturated(plan->vertices, row->vertices);
    const ContourRow& made = *row;
    plan->bytes += 8 * (made.surface.gx.size() + made.surface.gy.size() + made.surface.w.size() + made.pairs.size() +
                        made.levels.table.size());
    if (!made.listed) {
      // (past the room: the rest only counted)
      plan->rows.clear();
      for (++r; r < batch.num_rows; ++r) {
        TVX_TRY_ASSIGN(std::optional<ContourRow> rest, plan_row(spec, columns, r, 0));
        if (rest) {
          plan->crossings = add_saturated(plan->crossings, rest->crossings);
          plan->vertices = add_saturated(plan->vertices, rest->vertices);
        }
      }
      break;
    }
    plan->rows.push_back(std::move(*row));
  }
  return std::shared_ptr<const ContourPlan>(std::move(plan));
}

uint64_t contour_plan_crossings(const ContourPlan& plan) { return plan.crossings; }
uint64_t contour_plan_vertices(const ContourPlan& plan) { return plan.vertices; }
uint64_t contour_plan_bytes(const ContourPlan& plan) { return plan.bytes; }

BatchResult stat_contour(const spec::ContourSpec& spec, const arrow::RecordBatch& batch, RenderAllowance* allowance,
                         const ContourPlan* plan) {
  const arrow::Schema& schema = *batch.schema;
  TVX_TRY_ASSIGN(const SurfaceColumns columns, surface_columns(batch));

  Output out;
  out.fill = spec.fill;
  const auto build = [&](const arrow::Field* group) -> BatchResult {
    const auto f64 = f64_type();
    std::vector<arrow::Field> fields = {arrow::field("level_id", arrow::make_type(TypeId::UInt32), false),
                                        arrow::field("level_value", f64, false), arrow::field("contour_x", f64, false),
                                        arrow::field("contour_y", f64, false)};
    std::vector<arrow::ArrayRef> cols = {u32_column(out.id), f64_column(out.level), f64_column(out.x), f64_column(out.y)};
    if (!out.fill) {
      fields.push_back(arrow::field("contour_x2", f64, false));
      fields.push_back(arrow::field("contour_y2", f64, false));
      cols.push_back(f64_column(out.x2));
      cols.push_back(f64_column(out.y2));
    }
    if (group) {
      auto g = arrow::take(batch.columns[6], out.surface_row);
      if (!g.ok()) return err("stat_contour: " + g.error());
      fields.push_back(*group);
      cols.push_back(std::move(g).value());
    }
    return assemble_batch(std::move(fields), std::move(cols), static_cast<int64_t>(out.id.size()), "stat_contour");
  };
  if (batch.num_rows == 0) return build(nullptr);

  // A grouped Kde2D's group column, of whatever type, follows its surfaces' rows.
  const bool grouped = schema.fields.size() > 6;
  // What the render's other contours made before this call (their pairs and vertices), and what
  // that leaves this one.
  const uint64_t before = allowance ? allowance->contour_made : 0;
  Ledger ledger{before, kMaxGridCells - std::min(kMaxGridCells, before)};
  const uint64_t per_row = spec.fill ? 1 : 2;  // vertices a row of the output holds
  // (past the rows the room leaves, with the vertices made so far: the plan counts no fewer)
  const auto past = [&] {
    return *contour_limit_error(spec, ledger.crossings, static_cast<uint64_t>(out.level.size()) * per_row, 1, before);
  };

  // Row by row: each planned (its pairs and vertices counted before any is made), then drawn; or
  // the rows a plan made before the call holds (weighed with the render's other panels), when it
  // listed them.
  if (plan && !ledger.fits(plan->crossings, plan->vertices)) plan = nullptr;
  std::size_t planned = 0;
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    std::optional<ContourRow> own;
    const ContourRow* row = nullptr;
    if (plan) {
      if (planned == plan->rows.size() || plan->rows[planned].r != r) continue;
      row = &plan->rows[planned++];
    } else {
      const uint64_t used = add_saturated(ledger.crossings, ledger.vertices);
      TVX_TRY_ASSIGN(own, plan_row(spec, columns, r, ledger.room - std::min(ledger.room, used)));
      if (!own) continue;
      row = &*own;
    }
    if (!row->listed || !ledger.fits(row->crossings, row->vertices))
      return err(*contour_limit_error(spec, add_saturated(ledger.crossings, row->crossings),
                                      add_saturated(ledger.vertices, row->vertices), 1, before));
    ledger.crossings += row->crossings;
    ledger.vertices += row->vertices;
    const size_t first = out.level.size();
    TVX_TRY(draw_row(out, spec, *row, (ledger.room - ledger.crossings) / per_row, ledger, past));
    if (grouped) out.surface_row.insert(out.surface_row.end(), out.level.size() - first, r);
  }
  if (allowance)
    allowance->contour_made =
        add_saturated(allowance->contour_made, add_saturated(ledger.crossings, out.level.size() * per_row));
  return build(grouped ? &schema.fields[6] : nullptr);
}

}  // namespace tvx::transform
