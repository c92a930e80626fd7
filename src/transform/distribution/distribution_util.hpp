// Helpers shared by the distribution transforms: list scaling, evenly spaced grid segments,
// normalisation by a maximum, the grid-size limit of the 2-D binners, the Gaussian kernel
// sums of the density estimates (vectorised exp, split over worker threads), the seeded
// bootstrap of the summary statistics and the standard normal quantile; the column and batch
// builders the kernels assemble their outputs with come from batch_columns.hpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/group_key.hpp"
#include "base/limits.hpp"
#include "base/result.hpp"
#include "base/rng.hpp"
#include "transform/batch_columns.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

// ---- numeric helpers of the distribution transforms

// Each value times k, in order.
std::vector<double> scale_values(std::span<const double> values, double k);

// Points i0 .. i1 - 1 of the n-point grid from lo to hi: lo + ((hi - lo) * i) / (n - 1), in
// that order of operations; every point is lo when n = 1. An empty range gives an empty list.
std::vector<double> linspace_segment(uint64_t n, double lo, double hi, uint64_t i0, uint64_t i1);

// Each value v as NaN when it is not finite, 0 when max <= 0, else v / max clamped to [0, 1]
// (a NaN max leaves the ratio NaN).
std::vector<double> normalize_by_max(std::span<const double> values, double max);
// Each value v as NaN when it is not finite, else its place in the range of the finite values,
// (v - least) / (greatest - least) in [0, 1]; 1 for every finite value when they are all equal.
std::vector<double> normalize_to_range(std::span<const double> values);

// ---- grid limit of the 2-D binners

// Largest number of cells a Bin2D, Raster or Kde2D grid may hold (4096 x 4096), and the bound of
// the other density sizes (limits::kGridCells).
inline constexpr uint64_t kMaxGridCells = limits::kGridCells;

// The cell count w * h, or the error "{kernel}: grid of {w} x {h} cells exceeds the limit of
// 16777216 cells" when it is above the limit (the product is checked, never wrapped).
Result<uint64_t> checked_grid_cells(uint64_t w, uint64_t h, std::string_view kernel);

// The same limit for the point count of a one-dimensional grid: the error "{kernel}: grid of
// {n} points exceeds the limit of 16777216 points" above it.
Status<> check_grid_points(uint64_t n, std::string_view kernel);

// The same limit over the grids of every group of a grouped estimate, `groups` grids of w x h
// cells (without h: of w points each) together, checked before any grid is made: "{kernel}: 16
// groups' grids of 4096 x 4096 cells are 268435456 cells, more than the limit of 16777216
// cells" ("... grids of 2000000 points are ..."). A limit other than kMaxGridCells may be given
// (a curve's grid points).
Status<> check_group_grids(uint64_t groups, uint64_t w, std::optional<uint64_t> h, std::string_view kernel,
                           uint64_t limit = kMaxGridCells);

// The end of the message of work past that limit counted over a render (RenderAllowance):
// "[ over {panels} facet panels][, beside {before} {unit} of the chart's other {others},] exceeds
// the limit of 16777216 {unit}".
std::string past_render_limit(size_t panels, uint64_t before, std::string_view unit, std::string_view others);

// ---- Gaussian kernel sums

// exp(x) for every element, accurate to about one unit in the last place; NaN stays NaN,
// arguments below -745.5 give 0. The same operations run on every processor, so results do
// not depend on the vector width in use.
void exp_into(std::span<const double> x, std::span<double> out);

// Runs body(begin, end) over [0, n) split into consecutive chunks, on the shared worker pool
// (tvx::parallel_for) when `work` (an estimate of the elementary steps) is large enough;
// every index is visited by exactly one call. Results that depend only on the index are the
// same for any split.
void parallel_chunks(size_t n, double work, const std::function<void(size_t, size_t)>& body);

// For every grid point g: the sum over the data values x in their order, starting at -0.0,
// of exp(u * (u * -0.5)) with u = (g - x) / h.
std::vector<double> gaussian_kernel_sums(std::span<const double> data, std::span<const double> grid,
                                         double h);
// For every grid point g: the sum over the data values x in their order, starting at 0, of
// c * exp((u * u) * -0.5) with u = (g - x) / h.
std::vector<double> scaled_gaussian_kernel_sums(std::span<const double> data, std::span<const double> grid,
                                                double h, double c);

// The sums of the 2-D Gaussian estimate over a grid, row-major (gy.size() rows of gx.size()):
// cell (i, j) holds the sum over the points k of exp((a * a) * -0.5) * exp((b * b) * -0.5),
// a = (gx[j] - xs[k]) / hx and b = (gy[i] - ys[k]) / hy: the product of a matrix of the
// points' 1-D weights at the grid y and one of their weights at the grid x ((nx + ny) m
// exponentials and nx ny m products). The points are summed in fixed chunks on the worker
// pool, so the sums do not depend on the thread count.
std::vector<double> gaussian_2d_sums(std::span<const double> xs, std::span<const double> ys,
                                     std::span<const double> gx, std::span<const double> gy, double hx,
                                     double hy);

// ---- seeded draws

// Uniform index below n (n >= 1) from 64-bit draws by the widening multiply: accept a draw x
// when the low half of x * n is at most (n << clz(n)) - 1, the index being the high half.
uint64_t draw_index_below(ChaCha8& rng, uint64_t n);

// Percentile bootstrap of the mean: a fresh generator keyed by `key` draws `n_boot`
// resamples of the values (indices by draw_index_below, each mean the sum of the drawn
// values' deviations from the values' mean, in draw order from -0.0, over the count), sorts
// the means ascending, interpolates at the positions lower_level * (B - 1) and
// upper_level * (B - 1) as a[lo] * (1 - f) + a[hi] * f, and adds the values' mean back (the
// values themselves are drawn when their mean is 0 or not finite). Needs at least one value
// and n_boot >= 1.
// "{prefix}: n_boot = {n} resamples is more than the limit of 1000000" when n_boot is above
// limits::kBootstrapResamples (the kernels refuse it before drawing), else none.
std::optional<std::string> bootstrap_limit_error(std::string_view prefix, uint64_t n_boot);
// "{prefix}: n_boot = {n} resamples of {rows} rows are {n * rows} draws, more than the limit of
// 268435456" when the resamples draw more than limits::kBootstrapDraws values in all (`rows`:
// the values of every group that is resampled), else none.
std::optional<std::string> bootstrap_draws_error(std::string_view prefix, uint64_t n_boot, uint64_t rows);
// The finite values of each group of a Float64 column (the rows left out added to `left`), and
// the values a bootstrap of them resamples: those of every group of two or more.
struct BootstrapGroups {
  std::vector<std::vector<double>> values;
  uint64_t resampled = 0;
};
BootstrapGroups bootstrap_groups(const arrow::ArrayData& col, const RowGroups& groups, RowsLeftOut& left);
std::pair<double, double> bootstrap_mean_interval(std::span<const double> values, uint64_t n_boot,
                                                  const std::array<uint32_t, 8>& key,
                                                  double lower_level, double upper_level);

// ---- distributions

// Standard normal quantile by Wichura's algorithm AS 241 (PPND16); -inf at p <= 0, +inf at
// p >= 1.
double normal_quantile_ppnd16(double p);

// ---- grouping columns

// Each name in order: looked up ("{kernel}: groupby column '{}' not found"), then its type
// checked ("{kernel}: groupby column '{}' has unsupported dtype {}; supported: ..."). Gives the
// types in list order.
Result<std::vector<arrow::DataType>> check_groupby_columns(const arrow::Schema& schema,
                                                           std::span<const std::string> names,
                                                           std::string_view kernel);

// Rows of a group column of any type a group key reads (is_groupby_column_type: texts of every
// layout, numbers, Boolean, dates and timestamps) grouped by value: the distinct keys in order
// of first appearance and, for each, its rows in row order. Null rows (and rows whose
// dictionary entry is null) form a group of their own, with a null key, as Aggregate keeps them.
struct FirstAppearanceGroups {
  std::vector<arrow::KeyValue> keys;
  std::vector<std::vector<int64_t>> rows;
};
FirstAppearanceGroups groups_by_first_appearance(const arrow::ArrayData& column);
// The group column of a result that holds counts[g] rows of group g in turn: each group's key
// repeated, as a column of the type the grouping transforms give a group column (`column` is the
// input's): an ordered dictionary stays that dictionary (its order is its categories'), other
// dictionaries and Utf8View become Utf8, every other type stays itself.
Result<arrow::ArrayRef> repeated_group_keys(const FirstAppearanceGroups& groups, std::span<const size_t> counts,
                                            const arrow::ArrayData& column);

// The key columns of a grouped result: component i of every key as a column of types[i] (a
// null component as null; over dictionaries[i] when the groups keep a dictionary there); the
// materialisation's error is returned unchanged. With the fields (name, type, nullable)
// appended to `fields`.
Result<std::vector<arrow::ArrayRef>> group_key_columns(const std::vector<arrow::GroupKey>& keys,
                                                       std::span<const std::string> names,
                                                       std::span<const arrow::DataType> types,
                                                       std::span<const arrow::ArrayRef> dictionaries,
                                                       std::vector<arrow::Field>& fields);

// The Float64 columns of a kernel run once per group of the non-empty list of groupby columns,
// with the groups' key columns after them: `columns_of(rows)` gives one column per name, all of
// one length, for the rows of a group (in row order). Groups come in ascending key order with a
// null value a key of its own, as Aggregate groups them (the lookup and type failures are
// index_groups', under `kernel`). Each group's columns follow the previous group's under fields
// of the names that are not nullable; the key columns keep their input names and take the type
// the grouping transforms give them (nullable), each group's key repeated along its rows. A
// failure of `columns_of` is returned unchanged. A kernel that lays a grid of `grid_points`
// points over each group has every group's grid counted against the limit (check_group_grids)
// before any group runs.
using ColumnsOfRows = std::function<TransformResult<std::vector<std::vector<double>>>(const std::vector<int64_t>& rows)>;
BatchResult columns_per_group(const arrow::RecordBatch& batch, std::span<const std::string> groupby,
                              const std::vector<std::string>& names, std::string_view kernel,
                              const ColumnsOfRows& columns_of, std::optional<uint64_t> grid_points = std::nullopt);

}  // namespace tvx::transform
