// DensityData: a Gaussian density of a Float64 column over a grid that by default reaches
// three bandwidths past the data, per group of the groupby columns.
#include <algorithm>
#include <cmath>

#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

// Turns one column into density curves, one for the whole batch or one per group. The column is
// converted to numbers once, then density_for_group picks a bandwidth, lays out a grid and
// evaluates the Gaussian sums on it. Each group gets its own bandwidth and range unless the spec
// fixes them. The calls share one count of left-out rows, which is read only after the curves are
// made.
constexpr const char* kPrefix = "data_density";

struct Curve {
  std::vector<double> grid, density;
};

// The curve of the finite values at the rows; `left` counts the rows left out.
TransformResult<Curve> density_for_group(const spec::DensityDataSpec& spec, const arrow::ArrayData& col,
                                         const std::vector<int64_t>* rows, RowsLeftOut& left) {
  if (col.type.id != TypeId::Float64)
    return err("data_density: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  std::vector<double> values = float64_finite_values(col, rows, left);
  Curve c;
  const size_t m = values.size();
  // A group without finite values adds no output rows; the mean and values[0] below need at least
  // one value.
  if (m == 0) return c;
  const uint64_t steps = spec.steps.value_or(200);
  // Checked before the grid is reserved, so an oversized request fails without allocating.
  TVX_TRY(check_grid_points(steps, "data_density"));
  const double dm = static_cast<double>(m);
  double h;
  if (spec.bandwidth) {
    h = *spec.bandwidth;
  } else {
    double sum = 0.0;
    for (double v : values) sum += v;
    const double mean = sum / dm;
    double ss = 0.0;
    for (double v : values) ss += (v - mean) * (v - mean);
    // Rule of thumb 1.06 * sd * m^(-1/5), with the sd divided by m, not m - 1: 32 values with sd 2
    // give 0.5 * 2.12 = 1.06.
    h = std::pow(dm, -0.2) * (std::sqrt(ss / dm) * 1.06);
  }
  double lo, hi;
  if (spec.extent) {
    std::tie(lo, hi) = *spec.extent;
  } else {
    double mn = values[0], mx = values[0];
    for (double v : values) {
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    lo = mn - 3.0 * h;
    hi = mx + 3.0 * h;
  }
  // Both ends are grid points, so 5 steps over 0 to 10 lie 2.5 apart; the max keeps a single step
  // from dividing by zero.
  const double step = (hi - lo) / static_cast<double>(std::max<uint64_t>(steps - 1, 1));
  c.grid.reserve(static_cast<size_t>(steps));
  for (uint64_t j = 0; j < steps; ++j) c.grid.push_back(lo + static_cast<double>(j) * step);
  // The constant is sqrt(2 pi), so each value's kernel has area 1/m and the whole curve area 1.
  const double norm = 1.0 / (h * dm * 2.5066282746310002);
  c.density = scaled_gaussian_kernel_sums(values, c.grid, h, norm);
  if (spec.cumulative) {
    double run = 0.0;
    for (size_t j = 0; j < c.density.size(); ++j) {
      // A running sum of whole rectangles, the first included: step 0.5 with densities 0.2 and 0.4
      // gives 0.1, then 0.3.
      run = j == 0 ? step * c.density[0] : run + step * c.density[j];
      c.density[j] = run;
    }
  }
  return c;
}

}  // namespace

BatchResult data_density(const spec::DensityDataSpec& spec, const arrow::RecordBatch& batch) {
  const auto vidx = batch.schema->find(spec.field);
  if (!vidx) return err("data_density: " + fill_message("column '{}' not found", {spec.field}));
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vidx]);
  const arrow::ArrayData& col = *numbers;
  auto value_field = [&] { return arrow::field(spec.as_.first, f64_type(), false); };
  auto density_field = [&] { return arrow::field(spec.as_.second, f64_type(), false); };

  RowsLeftOut left;
  auto warned = [&](BatchResult out) -> BatchResult {
    return with_rows_left_out(std::move(out), kPrefix, left, "'" + spec.field + "'");
  };
  if (!spec.groupby || spec.groupby->empty()) {
    auto c = density_for_group(spec, col, nullptr, left);
    if (!c.ok()) return err(std::move(c).error());
    const int64_t n = static_cast<int64_t>(c.value().grid.size());
    return warned(assemble_batch({value_field(), density_field()},
                                 {f64_column(c.value().grid), f64_column(c.value().density)}, n, kPrefix));
  }

  // The last argument lets the total grid size be checked before any curve is made, so its default
  // must match the one in density_for_group.
  return warned(columns_per_group(
      batch, *spec.groupby, {spec.as_.first, spec.as_.second}, kPrefix,
      [&](const std::vector<int64_t>& rows) -> TransformResult<std::vector<std::vector<double>>> {
        auto c = density_for_group(spec, col, &rows, left);
        if (!c.ok()) return err(std::move(c).error());
        // Same order as the names passed above: grid first, then density.
        return std::vector<std::vector<double>>{std::move(c.value().grid), std::move(c.value().density)};
      },
      spec.steps.value_or(200)));
}

}  // namespace tvx::transform
