// Contour: iso-lines (marching squares, one segment per crossing) or filled bands (each grid
// cell clipped to the band) of the density surfaces of a Kde2D output. Cells are handled one
// by one: segments are not joined and band polygons are not merged.
//
// Every segment or polygon of the output gets the next identifier in output order, so ids
// never repeat within one result however many pieces a level has.
#include <algorithm>
#include <cmath>
#include <limits>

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
  std::vector<std::string> group;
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

Status<> march(Output& out, const std::vector<double>& gx, const std::vector<double>& gy,
               const std::vector<double>& w, double L, double flat) {
  const size_t nx = gx.size(), ny = gy.size();
  for (size_t j = 0; j + 1 < ny; ++j) {
    for (size_t i = 0; i + 1 < nx; ++i) {
      const double a = w[j * nx + i], b = w[j * nx + i + 1], c = w[(j + 1) * nx + i + 1], d = w[(j + 1) * nx + i];
      const int idx = 8 * (a >= L) + 4 * (b >= L) + 2 * (c >= L) + (d >= L);
      if (idx == 0 || idx == 15) continue;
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
    }
  }
  return ok();
}

Pt crossing(const Pt& p, const Pt& q, double z, double flat) {
  const double dv = q.v - p.v;
  const double t = dv != 0.0 && std::fabs(dv) >= flat ? (z - p.v) / dv : 0.0;
  return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.v + (q.v - p.v) * t};
}

// Sutherland-Hodgman against one level: keeps v >= z (above) or v <= z (below).
void clip(const std::vector<Pt>& in, double z, bool above, double flat, std::vector<Pt>& out) {
  out.clear();
  auto inside = [&](const Pt& p) { return above ? p.v >= z : p.v <= z; };
  for (size_t k = 0; k < in.size(); ++k) {
    const Pt& p = in[k];
    const Pt& q = in[(k + 1) % in.size()];
    if (inside(p)) {
      out.push_back(p);
      if (!inside(q)) out.push_back(crossing(p, q, z, flat));
    } else if (inside(q)) {
      out.push_back(crossing(p, q, z, flat));
    }
  }
}

Status<> bands(Output& out, const std::vector<double>& gx, const std::vector<double>& gy,
               const std::vector<double>& w, double A, double B, double flat) {
  const size_t nx = gx.size(), ny = gy.size();
  std::vector<Pt> cell(4), first, second;
  for (size_t j = 0; j + 1 < ny; ++j) {
    for (size_t i = 0; i + 1 < nx; ++i) {
      cell[0] = {gx[i], gy[j], w[j * nx + i]};
      cell[1] = {gx[i + 1], gy[j], w[j * nx + i + 1]};
      cell[2] = {gx[i + 1], gy[j + 1], w[(j + 1) * nx + i + 1]};
      cell[3] = {gx[i], gy[j + 1], w[(j + 1) * nx + i]};
      clip(cell, A, true, flat, first);
      if (first.size() <= 2) continue;
      clip(first, B, false, flat, second);
      if (second.size() <= 2) continue;
      uint32_t id;
      TVX_TRY(take_id(out, id));
      for (size_t k = 0; k <= second.size(); ++k) {
        const Pt& p = second[k % second.size()];
        out.id.push_back(id);
        out.level.push_back(A);
        out.x.push_back(p.x);
        out.y.push_back(p.y);
      }
    }
  }
  return ok();
}

}  // namespace

BatchResult stat_contour(const spec::ContourSpec& spec, const arrow::RecordBatch& batch) {
  const uint64_t T = spec.thresholds;
  const arrow::Schema& schema = *batch.schema;
  size_t idx[6];
  const char* required[6] = {"grid_x", "grid_y", "density", "nx", "ny", "extent"};
  for (int k = 0; k < 6; ++k) {
    const auto i = schema.find(required[k]);
    if (!i)
      return err("stat_contour: " + fill_message("input must be a Kde2D output (missing column '{}')", {required[k]}));
    idx[k] = *i;
  }

  Output out;
  out.fill = spec.fill;
  const auto build = [&](bool with_group, const std::string& group_name) -> BatchResult {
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
    if (with_group) {
      auto g = utf8_column(out.group);
      if (!g.ok()) return err("stat_contour: " + g.error());
      fields.push_back(arrow::field(group_name, arrow::make_type(TypeId::Utf8), false));
      cols.push_back(std::move(g).value());
    }
    return assemble_batch(std::move(fields), std::move(cols), static_cast<int64_t>(out.id.size()), "stat_contour");
  };
  if (batch.num_rows == 0) return build(false, "");

  const bool grouped = schema.fields.size() > 6 && schema.fields[6].type.id == TypeId::Utf8;
  const arrow::ArrayData* gcol = grouped ? batch.columns[6].get() : nullptr;
  const arrow::ArrayData& cx = *batch.columns[idx[0]];
  const arrow::ArrayData& cy = *batch.columns[idx[1]];
  const arrow::ArrayData& cd = *batch.columns[idx[2]];
  const arrow::ArrayData& cnx = *batch.columns[idx[3]];
  const arrow::ArrayData& cny = *batch.columns[idx[4]];

  for (int64_t r = 0; r < batch.num_rows; ++r) {
    TVX_TRY(check_list(cx, "grid_x"));
    TVX_TRY(check_list(cy, "grid_y"));
    TVX_TRY(check_list(cd, "density"));
    if (cnx.type.id != TypeId::UInt32) return err(std::string("stat_contour: column 'nx' must be UInt32"));
    if (cny.type.id != TypeId::UInt32) return err(std::string("stat_contour: column 'ny' must be UInt32"));
    const std::vector<double> gx = list_cell(cx, r), gy = list_cell(cy, r);
    std::vector<double> dens = list_cell(cd, r);
    const uint32_t nx = cnx.value<uint32_t>(r), ny = cny.value<uint32_t>(r);
    if (nx != gx.size() || ny != gy.size() || dens.size() != gx.size() * gy.size())
      return err("stat_contour: row " + std::to_string(r) + ": dimension mismatch (nx=" + std::to_string(nx) +
                 ", ny=" + std::to_string(ny) + ", grid_x.len=" + std::to_string(gx.size()) +
                 ", grid_y.len=" + std::to_string(gy.size()) + ", density.len=" + std::to_string(dens.size()) + ")");
    if (nx < 2 || ny < 2) continue;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : dens) {
      if (std::isnan(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi)) continue;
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

    std::vector<double> w = dens;
    if (spec.smooth && nx >= 3 && ny >= 3) {
      auto at = [&](size_t i, size_t j) { return dens[j * nx + i]; };
      for (size_t j = 1; j + 1 < ny; ++j) {
        for (size_t i = 1; i + 1 < nx; ++i) {
          const double s = at(i - 1, j - 1) + (at(i, j - 1) + at(i, j - 1)) + at(i + 1, j - 1) +
                           (at(i - 1, j) + at(i - 1, j)) + 4.0 * at(i, j) + (at(i + 1, j) + at(i + 1, j)) +
                           at(i - 1, j + 1) + (at(i, j + 1) + at(i, j + 1)) + at(i + 1, j + 1);
          w[j * nx + i] = s * 0.0625;
        }
      }
    }
    auto level = [&](uint64_t k) {
      return lo + ((hi - lo) * static_cast<double>(k)) / static_cast<double>(T + 1);
    };
    const size_t before = out.level.size();
    const double flat = flat_edge(lo, hi);
    if (!spec.fill) {
      for (uint64_t k = 0; k < T; ++k) TVX_TRY(march(out, gx, gy, w, level(k + 1), flat));
    } else {
      for (uint64_t k = 0; k + 1 < T; ++k) TVX_TRY(bands(out, gx, gy, w, level(k + 1), level(k + 2), flat));
    }
    if (exponent != 0)
      for (size_t k = before; k < out.level.size(); ++k) out.level[k] = std::ldexp(out.level[k], exponent);
    if (grouped) out.group.insert(out.group.end(), out.level.size() - before, std::string(gcol->string_at(r)));
  }
  return build(grouped, grouped ? schema.fields[6].name : std::string());
}

}  // namespace tvx::transform
