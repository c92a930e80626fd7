// Kde2D: a two-dimensional Gaussian density of (x, y) points on an n x n grid, one surface
// row per group of a Utf8 column.
#include <algorithm>
#include <cmath>
#include <string>

#include "numeric/stats.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

struct Surface {
  std::vector<double> gx, gy, density, extent;
};

// What the surfaces leave out: the rows with a null, NaN or infinite x or y, and the groups whose
// x or y have no spread (no bandwidth follows from them: their densities stay 0).
struct LeftOut {
  RowsLeftOut rows;
  size_t no_spread = 0;
};

TransformResult<Surface> surface_for_rows(const spec::Kde2DSpec& spec, const arrow::RecordBatch& batch,
                                          const std::vector<int64_t>* rows,
                                          const std::optional<spec::F64Quad>& extent_override, LeftOut& left) {
  const arrow::Schema& schema = *batch.schema;
  size_t idx[2];
  const std::string* names[2] = {&spec.x, &spec.y};
  for (int a = 0; a < 2; ++a) {
    const auto i = schema.find(*names[a]);
    if (!i) return err("stat_kde_2d: " + fill_message("column '{}' not found", {*names[a]}));
    if (!reads_as_numbers(schema.fields[*i].type))
      return err("stat_kde_2d: " + fill_message("column '{}' must hold numbers, dates or times", {*names[a]}));
    idx[a] = *i;
  }
  const arrow::ArrayRef read[2] = {numbers_column(batch.columns[idx[0]]), numbers_column(batch.columns[idx[1]])};
  for (int a = 0; a < 2; ++a)
    if (read[a]->type.id != TypeId::Float64)
      return err("stat_kde_2d: " + fill_message("expected Float64Array for column '{}'", {*names[a]}));
  const arrow::ArrayData& xc = *read[0];
  const arrow::ArrayData& yc = *read[1];

  std::vector<double> xs, ys;
  auto take = [&](int64_t r) {
    const bool x_valid = xc.is_valid(r), y_valid = yc.is_valid(r);
    const double x = x_valid ? xc.value<double>(r) : 0.0, y = y_valid ? yc.value<double>(r) : 0.0;
    // A point at infinity (or of no value) has no place on the grid and would make the box infinite.
    if (!left.rows.keep(x_valid, x, y_valid, y)) return;
    xs.push_back(x);
    ys.push_back(y);
  };
  if (rows) {
    for (int64_t r : *rows) take(r);
  } else {
    for (int64_t r = 0; r < batch.num_rows; ++r) take(r);
  }
  const size_t m = xs.size();

  spec::F64Quad box;
  if (extent_override) {
    box = *extent_override;
  } else if (spec.extent) {
    box = *spec.extent;
  } else if (m > 0) {
    const auto [x0, x1] = std::minmax_element(xs.begin(), xs.end());
    const auto [y0, y1] = std::minmax_element(ys.begin(), ys.end());
    box = {*x0, *x1, *y0, *y1};
  }
  const uint64_t n = spec.n;
  Surface s;
  s.gx = linear_grid(box.xmin, box.xmax, static_cast<size_t>(n));
  s.gy = linear_grid(box.ymin, box.ymax, static_cast<size_t>(n));
  s.density.assign(static_cast<size_t>(n * n), 0.0);
  s.extent = {box.xmin, box.xmax, box.ymin, box.ymax};
  if (m < 2) return s;
  const double hx = kde_bandwidth(xs, spec.bandwidth);
  const double hy = kde_bandwidth(ys, spec.bandwidth);
  if (hx == 0.0 || hy == 0.0) ++left.no_spread;
  if (!(std::isfinite(hx) && hx > 0.0 && std::isfinite(hy) && hy > 0.0)) return s;
  // The normaliser from the bandwidths at unit magnitude (powers of two, exact), which the
  // densities take back: a product of bandwidths near 1e-155 or 1e155 would leave the normal
  // doubles (or all of them) where the densities themselves do not.
  const int ex = std::max(numeric::unit_exponent(hx), -1022), ey = std::max(numeric::unit_exponent(hy), -1022);
  const double norm = (((hx * numeric::unit_factor(ex) * static_cast<double>(m)) * (hy * numeric::unit_factor(ey))) * 2.0) *
                      3.141592653589793;
  const int density_exponent = -(ex + ey);
  const size_t nn = static_cast<size_t>(n);
  s.density = gaussian_2d_sums(xs, ys, s.gx, s.gy, hx, hy);
  // The greatest density at unit magnitude: whether the densities themselves are doubles.
  double peak = 0.0;
  for (size_t c = 0; c < nn * nn; ++c) {
    const double unit = s.density[c] / norm;
    peak = std::max(peak, unit);
    s.density[c] = std::ldexp(unit, density_exponent);
  }
  // Points so close together (or so far apart) that their densities lie past the largest double
  // (or below the least) have no density column to go in: said, not written as inf or 0.
  if (peak > 0.0) {
    const double top = std::ldexp(peak, density_exponent);
    if (std::isinf(top) || top == 0.0) {
      const auto decade = static_cast<long long>(
          std::floor(std::log10(peak) + static_cast<double>(density_exponent) * 0.30102999566398120));
      return err("stat_kde_2d: densities of about 1e" + std::to_string(decade) +
                 (top == 0.0 ? " lie below the least" : " lie past the largest") +
                 " 64-bit float; give x and y in a " + (top == 0.0 ? "smaller" : "larger") + " unit");
    }
  }
  return s;
}

}  // namespace

BatchResult stat_kde_2d(const spec::Kde2DSpec& spec, const arrow::RecordBatch& batch) {
  TVX_TRY(checked_grid_cells(spec.n, spec.n, "stat_kde_2d"));

  std::vector<std::vector<double>> gx, gy, density, extent;
  FirstAppearanceGroups groups;
  const arrow::ArrayData* gcol = nullptr;
  auto add = [&](Surface&& s) {
    gx.push_back(std::move(s.gx));
    gy.push_back(std::move(s.gy));
    density.push_back(std::move(s.density));
    extent.push_back(std::move(s.extent));
  };
  std::string gname;
  LeftOut left;
  if (!spec.groupby) {
    TVX_TRY_ASSIGN(Surface s, surface_for_rows(spec, batch, nullptr, std::nullopt, left));
    add(std::move(s));
  } else {
    gname = *spec.groupby;
    const auto gi = batch.schema->find(gname);
    if (!gi) return err("stat_kde_2d: " + fill_message("groupby column '{}' not found", {gname}));
    TVX_TRY(check_groupby_columns(*batch.schema, std::span(&gname, 1), "stat_kde_2d"));
    gcol = batch.columns[*gi].get();
    groups = groups_by_first_appearance(*gcol);
    // (every group's grid counts: 16 groups of 4096 x 4096 would hold 4 GB of densities)
    TVX_TRY(check_group_grids(groups.keys.size(), spec.n, spec.n, "stat_kde_2d"));
    for (size_t g = 0; g < groups.keys.size(); ++g) {
      TVX_TRY_ASSIGN(Surface s, surface_for_rows(spec, batch, &groups.rows[g], spec.extent, left));
      add(std::move(s));
    }
  }

  const auto rows = static_cast<int64_t>(gx.size());
  const auto list_type = arrow::list_of(TypeId::List, arrow::field("item", f64_type(), true));
  const auto u32 = arrow::make_type(TypeId::UInt32);
  std::vector<arrow::Field> fields = {arrow::field("grid_x", list_type, false), arrow::field("grid_y", list_type, false),
                                      arrow::field("density", list_type, false), arrow::field("nx", u32, false),
                                      arrow::field("ny", u32, false), arrow::field("extent", list_type, false)};
  std::vector<arrow::ArrayRef> cols;
  for (const auto* lists : {&gx, &gy, &density}) {
    auto c = f64_list_column(*lists);
    if (!c.ok()) return err("stat_kde_2d: " + c.error());
    cols.push_back(std::move(c).value());
  }
  const std::vector<uint32_t> sizes(gx.size(), static_cast<uint32_t>(spec.n));
  cols.push_back(u32_column(sizes));
  cols.push_back(u32_column(sizes));
  auto ext = f64_list_column(extent);
  if (!ext.ok()) return err("stat_kde_2d: " + ext.error());
  cols.push_back(std::move(ext).value());
  if (spec.groupby) {
    auto g = repeated_group_keys(groups, std::vector<size_t>(groups.keys.size(), 1), *gcol);
    if (!g.ok()) return err("stat_kde_2d: " + g.error());
    fields.push_back(arrow::field(gname, g.value()->type, true));
    cols.push_back(std::move(g).value());
  }
  TVX_TRY_ASSIGN(arrow::RecordBatch out, assemble_batch(std::move(fields), std::move(cols), rows, "stat_kde_2d"));
  const std::string xy = "'" + spec.x + "' or '" + spec.y + "'";
  out = with_rows_left_out(std::move(out), "stat_kde_2d", left.rows, xy);
  if (left.no_spread > 0) {
    std::string m = "stat_kde_2d: the values of " + xy;
    if (spec.groupby) m += " in " + std::to_string(left.no_spread) + (left.no_spread == 1 ? " group" : " groups");
    m += " are all equal, so no bandwidth follows from them and the density is 0; give a fixed bandwidth to draw them";
    out = with_warning(std::move(out), std::move(m));
  }
  return out;
}

}  // namespace tvx::transform
