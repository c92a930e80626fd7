// Kde: one-dimensional kernel density estimates of a Float64 column, per group of a Utf8
// column, on an evenly spaced grid; also the bandwidth rules shared with Kde2D and Violin.
#include <algorithm>
#include <cmath>
#include <string>

#include "numeric/stats.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

constexpr double kSqrt2Pi = 2.5066282746310002;

std::string quoted(std::string_view kernel, std::string_view fmt, std::string_view name) {
  return std::string(kernel) + ": " + fill_message(fmt, {name});
}

// Sum of K((g - x) / h) over the values for one grid point, starting at -0.0.
template <class K>
double bounded_sum(std::span<const double> values, double g, double h, K k) {
  double s = -0.0;
  for (double x : values) {
    const double u = (g - x) / h;
    s = s + (std::fabs(u) > 1.0 ? 0.0 : k(u));
  }
  return s;
}

}  // namespace

double kde_bandwidth(std::span<const double> values, const spec::BandwidthSpec& rule) {
  if (const auto* f = std::get_if<spec::BandwidthSpec::Fixed>(&rule.v)) return f->value;
  const double m = static_cast<double>(values.size());
  double sum = 0.0;
  for (double v : values) sum += v;
  const double mean = sum / m;
  // The deviations are taken at a largest magnitude in [0.5, 1) by one power of two, so that
  // their squares neither pass the largest double (values of 1e200) nor vanish (1e-200).
  double largest = 0.0;
  for (double v : values) largest = std::max(largest, std::fabs(v - mean));
  const double unit = numeric::unit_factor(numeric::unit_exponent(largest));
  double ss = 0.0;
  for (double v : values) {
    const double t = (v - mean) * unit;
    ss += t * t;
  }
  const double sd = std::sqrt(ss / (m - 1.0)) / unit;
  const double factor = std::pow(m, -0.2);
  if (std::holds_alternative<spec::BandwidthSpec::Scott>(rule.v)) return sd * factor;
  // Silverman: the smaller of the deviation and the interquartile range over 1.34; where the
  // middle half of the values is one value (zero-inflated data) the range says nothing of the
  // spread and the deviation alone serves.
  std::vector<double> sorted(values.begin(), values.end());
  sort_f64_ascending(sorted);
  double iqr = std::nan("");
  if (!sorted.empty()) iqr = interpolate_sorted(sorted, 0.75) - interpolate_sorted(sorted, 0.25);
  return 0.9 * (iqr > 0.0 ? std::fmin(sd, iqr / 1.34) : sd) * factor;
}

std::vector<double> kde_density_on_grid(std::span<const double> values, std::span<const double> grid,
                                        std::string_view kernel, double h) {
  const double m = static_cast<double>(values.size());
  std::vector<double> out(grid.size());
  if (kernel != "epanechnikov" && kernel != "epan" && kernel != "tophat" && kernel != "uniform" &&
      kernel != "cosine") {
    const std::vector<double> sums = gaussian_kernel_sums(values, grid, h);
    const double c = 1.0 / (h * m * kSqrt2Pi);
    for (size_t i = 0; i < grid.size(); ++i) out[i] = c * sums[i];
    return out;
  }
  const double c = 1.0 / (h * m);
  const int which = (kernel == "epanechnikov" || kernel == "epan") ? 0 : (kernel == "cosine" ? 2 : 1);
  parallel_chunks(grid.size(), m * static_cast<double>(grid.size()) * 4.0, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      double s;
      switch (which) {
        case 0: s = bounded_sum(values, grid[i], h, [](double u) { return 0.75 * (1.0 - u * u); }); break;
        case 2:
          s = bounded_sum(values, grid[i], h,
                          [](double u) { return 0.7853981633974483 * std::cos(1.5707963267948966 * u); });
          break;
        default: s = bounded_sum(values, grid[i], h, [](double) { return 0.5; }); break;
      }
      out[i] = c * s;
    }
  });
  return out;
}

std::optional<std::pair<double, double>> finite_column_extent(const arrow::RecordBatch& batch,
                                                              size_t column) {
  if (column >= batch.columns.size()) return std::nullopt;
  const arrow::ArrayRef numbers = numbers_column(batch.columns[column]);
  if (numbers->type.id != TypeId::Float64) return std::nullopt;
  // (over the finite values: the estimates leave the others out)
  RowsLeftOut left;
  const std::vector<double> values = float64_finite_values(*numbers, nullptr, left);
  if (values.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  if (*lo < *hi) return std::make_pair(*lo, *hi);
  return std::nullopt;
}

Result<KdeCurve> kde_curve(std::span<const double> values, double lo, double hi, const spec::KdeSpec& spec) {
  TVX_TRY(check_grid_points(spec.n, "stat_kde"));
  KdeCurve curve;
  curve.grid = linear_grid(lo, hi, static_cast<size_t>(spec.n));
  const std::vector<double>& grid = curve.grid;
  std::vector<double>& density = curve.density;

  double h = std::nan("");
  if (values.size() >= 2) h = kde_bandwidth(values, spec.bandwidth) * spec.bw_adjust;
  curve.no_spread = values.size() >= 2 && h == 0.0;
  if (values.size() >= 2 && std::isfinite(h) && h > 0.0)
    density = kde_density_on_grid(values, grid, spec.kernel, h);
  else
    density.assign(grid.size(), std::nan(""));

  if (spec.cumulative) {
    // Running trapezoid integral over the grid, starting at 0.
    std::vector<double> c(1, 0.0);
    c.reserve(grid.size());
    for (size_t i = 0; i + 1 < grid.size(); ++i)
      c.push_back(c.back() + (grid[i + 1] - grid[i]) * ((density[i + 1] + density[i]) * 0.5));
    density = std::move(c);
  }
  return curve;
}

namespace {

// The column of spec.field read as numbers (numbers_column): "column '{}' not found",
// "column '{}' must hold numbers, dates or times", "expected Float64Array for column '{}'".
Result<arrow::ArrayRef> kde_value_column(const spec::KdeSpec& spec, const arrow::RecordBatch& batch) {
  const auto idx = batch.schema->find(spec.field);
  if (!idx) return err(quoted("stat_kde", "column '{}' not found", spec.field));
  if (!reads_as_numbers(batch.schema->fields[*idx].type))
    return err(quoted("stat_kde", "column '{}' must hold numbers, dates or times", spec.field));
  arrow::ArrayRef col = numbers_column(batch.columns[*idx]);
  if (col->type.id != TypeId::Float64)
    return err(quoted("stat_kde", "expected Float64Array for column '{}'", spec.field));
  return col;
}

// The curve of the column's finite values at the rows (every row when null), over the spec's
// extent or else the values' own range; `left` counts the rows left out.
Result<KdeCurve> kde_curve_of_rows(const spec::KdeSpec& spec, const arrow::ArrayData& col,
                                   const std::vector<int64_t>* rows, RowsLeftOut& left) {
  const std::vector<double> values = float64_finite_values(col, rows, left);
  double lo = 0.0, hi = 0.0;
  if (spec.extent) {
    std::tie(lo, hi) = *spec.extent;
  } else if (!values.empty()) {
    lo = hi = values[0];
    for (double v : values) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return kde_curve(values, lo, hi, spec);
}

// The estimate's warnings: the rows left out, and the groups (`of` of them) whose values have no
// spread, so that no bandwidth follows from them and their densities are NaN.
arrow::RecordBatch with_kde_warnings(arrow::RecordBatch out, const spec::KdeSpec& spec, const RowsLeftOut& left,
                                     size_t no_spread, size_t of) {
  const std::string field = "'" + spec.field + "'";
  out = with_rows_left_out(std::move(out), "stat_kde", left, field);
  if (no_spread > 0) {
    std::string m = "stat_kde: the values of " + field;
    if (of > 1) m += " in " + std::to_string(no_spread) + (no_spread == 1 ? " group" : " groups");
    m += no_spread == 1 ? " are all equal, so no bandwidth follows from them and the density is NaN"
                        : " are all equal, so no bandwidth follows from them and the densities are NaN";
    m += "; give a fixed bandwidth to draw them";
    out = with_warning(std::move(out), std::move(m));
  }
  return out;
}

}  // namespace

BatchResult kde_for_rows(const spec::KdeSpec& spec, const arrow::RecordBatch& batch,
                         const std::vector<int64_t>* rows) {
  TVX_TRY_ASSIGN(const arrow::ArrayRef col, kde_value_column(spec, batch));
  RowsLeftOut left;
  TVX_TRY_ASSIGN(KdeCurve curve, kde_curve_of_rows(spec, *col, rows, left));
  const auto n = static_cast<int64_t>(curve.grid.size());
  TVX_TRY_ASSIGN(arrow::RecordBatch out,
                 assemble_batch({arrow::field("value", f64_type(), false), arrow::field("density", f64_type(), true)},
                                {f64_column(curve.grid), f64_column(curve.density)}, n, "stat_kde"));
  return with_kde_warnings(std::move(out), spec, left, curve.no_spread ? 1 : 0, 1);
}

BatchResult stat_kde(const spec::KdeSpec& spec, const arrow::RecordBatch& batch) {
  if (!spec.groupby) return kde_for_rows(spec, batch, nullptr);

  const std::string& gname = *spec.groupby;
  const auto gidx = batch.schema->find(gname);
  if (!gidx) return err(quoted("stat_kde", "groupby column '{}' not found", gname));
  TVX_TRY_ASSIGN(const auto gtypes, check_groupby_columns(*batch.schema, std::span(&gname, 1), "stat_kde"));
  const arrow::ArrayData& gcol = *batch.columns[*gidx];

  const FirstAppearanceGroups groups = groups_by_first_appearance(gcol);

  spec::KdeSpec group_spec = spec;
  group_spec.groupby.reset();
  if (!spec.extent && spec.shared_extent) {
    if (const auto vidx = batch.schema->find(spec.field)) group_spec.extent = finite_column_extent(batch, *vidx);
  }

  std::vector<double> values, densities;
  std::vector<size_t> counts;
  // The value column is only looked at when there is a group to estimate; every group's grid
  // counts against the bound of one.
  arrow::ArrayRef col;
  if (!groups.keys.empty()) {
    TVX_TRY_ASSIGN(col, kde_value_column(spec, batch));
    TVX_TRY(check_grid_points(spec.n, "stat_kde"));
    TVX_TRY(check_group_grids(groups.keys.size(), spec.n, std::nullopt, "stat_kde"));
  }
  RowsLeftOut left;
  size_t no_spread = 0;
  for (size_t g = 0; g < groups.keys.size(); ++g) {
    TVX_TRY_ASSIGN(const KdeCurve curve, kde_curve_of_rows(group_spec, *col, &groups.rows[g], left));
    no_spread += curve.no_spread ? 1 : 0;
    values.insert(values.end(), curve.grid.begin(), curve.grid.end());
    densities.insert(densities.end(), curve.density.begin(), curve.density.end());
    counts.push_back(curve.grid.size());
  }
  auto gout = repeated_group_keys(groups, counts, gcol);
  if (!gout.ok()) return err("stat_kde: " + gout.error());
  const arrow::ArrayRef group_col = std::move(gout).value();
  TVX_TRY_ASSIGN(arrow::RecordBatch out,
                 assemble_batch({arrow::field("value", f64_type(), false), arrow::field("density", f64_type(), true),
                                 arrow::field(gname, group_col->type, true)},
                                {f64_column(values), f64_column(densities), group_col},
                                static_cast<int64_t>(values.size()), "stat_kde"));
  return with_kde_warnings(std::move(out), spec, left, no_spread, groups.keys.size());
}

}  // namespace tvx::transform
