// Bin2D: counts of two Float64 columns on a rectangular grid, one bin rule per axis.
#include <algorithm>
#include <cmath>
#include <limits>

#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"
#include "transform/record_checks.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;
using Axis = spec::BinSpec2DAxis;

// Casting a double outside the integer's range is undefined, so the ends are clamped first. The
// negated test also sends NaN to 0, and the upper bound is 2^64, the first value that no longer
// fits.
uint64_t saturating_u64(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(v);
}

// The lower test is strict because -2^63 itself fits, whereas 2^63 does not and saturates.
int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// ceil(log2(m) + 1) bins: 100 points give log2 = 6.64, plus 1 is 7.64, so 8. Zero points would
// take the logarithm of 0 and get one bin instead.
uint64_t sturges(size_t m) {
  if (m == 0) return 1;
  return std::max<uint64_t>(saturating_u64(std::ceil(std::log2(static_cast<double>(m)) + 1.0)), 1);
}

// Linear interpolation between the two neighbours of position (size - 1) * p. For {1, 2, 3, 4} and
// p = 0.75 the position is 2.25, giving 0.75 * 3 + 0.25 * 4 = 3.25. The input must be sorted and
// not empty, or size() - 1 wraps around.
double fd_quartile(const std::vector<double>& sorted, double p) {
  const double pos = static_cast<double>(sorted.size() - 1) * p;
  const auto i0 = static_cast<size_t>(std::floor(pos));
  const auto i1 = static_cast<size_t>(std::ceil(pos));
  if (i0 == i1) return sorted[i0];
  return (static_cast<double>(i1) - pos) * sorted[i0] + (pos - static_cast<double>(i0)) * sorted[i1];
}

// Turns an axis rule into a bin count of at least 1, or an error for an unusable Fixed or Width
// value. The case numbers are positions in the Axis variant, so reordering its alternatives means
// renumbering them here.
TransformResult<uint64_t> axis_bin_count(const Axis& rule, const std::vector<double>& coords, double lo,
                                         double hi) {
  const size_t m = coords.size();
  switch (rule.v.index()) {
    case 2: {  // Fixed
      const uint64_t n = std::get<Axis::Fixed>(rule.v).n;
      if (n < 1) return err(std::string("Bin2D: Fixed bin count must be >= 1"));
      return n;
    }
    case 3: {  // Width
      const double w = std::get<Axis::Width>(rule.v).w;
      if (!(std::isfinite(w) && w > 0.0)) return err(std::string("Bin2D: Width must be a positive finite number"));
      // The width asked for only sets the count; the caller divides the range evenly again. A
      // range of 10 with w = 3 gives 4 bins, each then 2.5 wide.
      return std::max<uint64_t>(saturating_u64(std::ceil((hi - lo) / w)), 1);
    }
    case 1: {  // FreedmanDiaconis
      if (m <= 3) return sturges(m);
      // Sorts a copy: coords[k] must stay paired with the other axis's value of the same point.
      std::vector<double> sorted = coords;
      sort_f64_ascending(sorted);
      // Twice the interquartile range over the cube root of m: 8 points with a range of 3 give 0.5
      // * 6 = 3.
      const double width =
          std::pow(static_cast<double>(m), -0.3333333333333333) * ((fd_quartile(sorted, 0.75) - fd_quartile(sorted, 0.25)) * 2.0);
      // When the middle half of the points coincide the width is 0, which cannot divide the range,
      // so Sturges decides.
      if (std::isfinite(width) && width > 0.0)
        return std::max<uint64_t>(saturating_u64(std::ceil((hi - lo) / width)), 1);
      return sturges(m);
    }
    default: return sturges(m);
  }
}

}  // namespace

// Validates columns and extents, gathers the usable points, fixes each axis's range and bin count,
// then counts into a dense grid and emits one row per cell, y as the outer loop.
BatchResult stat_bin_2d(const spec::Bin2DSpec& spec, const arrow::RecordBatch& batch) {
  const arrow::Schema& schema = *batch.schema;
  size_t col_idx[2];
  const std::string* names[2] = {&spec.x, &spec.y};
  for (int a = 0; a < 2; ++a) {
    const auto idx = schema.find(*names[a]);
    if (!idx)
      return err("stat_bin_2d: " + fill_message("column '{}' not found; available: {}",
                                                {*names[a], column_names_debug(schema)}));
    if (!reads_as_numbers(schema.fields[*idx].type))
      return err("stat_bin_2d: " + fill_message("column '{}' must hold numbers, dates or times; got {}",
                                                {*names[a], arrow::type_text(schema.fields[*idx].type)}));
    col_idx[a] = *idx;
  }
  if (auto fault = check_bin_2d_extents(spec, "stat_bin_2d")) return err(std::move(*fault));

  // The loop below reads value<double>, so both columns are converted first.
  const arrow::ArrayRef x_values = numbers_column(batch.columns[col_idx[0]]);
  const arrow::ArrayRef y_values = numbers_column(batch.columns[col_idx[1]]);
  const arrow::ArrayData& xc = *x_values;
  const arrow::ArrayData& yc = *y_values;
  std::vector<double> xs, ys;
  RowsLeftOut left;
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    const bool x_valid = xc.is_valid(r), y_valid = yc.is_valid(r);
    // 0.0 only fills in for a null slot; the validity flags passed to keep() tell it from a real
    // zero.
    const double x = x_valid ? xc.value<double>(r) : 0.0, y = y_valid ? yc.value<double>(r) : 0.0;
    // A point at infinity (or of no value) has no cell on a finite grid (and would make the
    // range infinite).
    if (!left.keep(x_valid, x, y_valid, y)) continue;
    // Extents include both ends. A point outside on either axis is dropped whole and counted once.
    if ((spec.extent_x && (x < spec.extent_x->first || x > spec.extent_x->second)) ||
        (spec.extent_y && (y < spec.extent_y->first || y > spec.extent_y->second))) {
      ++left.outside;
      continue;
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  const size_t m = xs.size();
  std::vector<double> x_lo, x_hi, y_lo, y_hi;
  std::vector<int64_t> counts;
  // Captures by reference, so it sees the vectors as they stand when called: empty for the early
  // return, filled at the end. Both results thus share one schema.
  auto build = [&]() -> BatchResult {
    const int64_t rows = static_cast<int64_t>(counts.size());
    TVX_TRY_ASSIGN(arrow::RecordBatch out,
                   assemble_batch({arrow::field("x_lo", f64_type(), false), arrow::field("x_hi", f64_type(), false),
                                   arrow::field("y_lo", f64_type(), false), arrow::field("y_hi", f64_type(), false),
                                   arrow::field("count", arrow::make_type(TypeId::Int64), false)},
                                  {f64_column(x_lo), f64_column(x_hi), f64_column(y_lo), f64_column(y_hi),
                                   i64_column(counts)},
                                  rows, "stat_bin_2d"));
    return with_rows_left_out(std::move(out), "stat_bin_2d", left, "'" + spec.x + "' or '" + spec.y + "'");
  };
  // Must come before the ranges are taken, since minmax_element on an empty vector returns end
  // iterators that cannot be dereferenced.
  if (m == 0) return build();

  auto range = [](const std::optional<spec::F64Pair>& extent, const std::vector<double>& v) {
    if (extent) return *extent;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return spec::F64Pair{*lo, *hi};
  };
  const auto [xlo, xhi] = range(spec.extent_x, xs);
  const auto [ylo, yhi] = range(spec.extent_y, ys);
  uint64_t nx = 1, ny = 1;
  double wx = 1.0, wy = 1.0;
  // A range of zero length skips the bin rule and keeps one cell of width 1: if every x is 5, the
  // cell runs from 5 to 6.
  if (xlo != xhi) {
    TVX_TRY_ASSIGN(nx, axis_bin_count(spec.bins_x, xs, xlo, xhi));
    wx = (xhi - xlo) / static_cast<double>(nx);
  }
  if (ylo != yhi) {
    TVX_TRY_ASSIGN(ny, axis_bin_count(spec.bins_y, ys, ylo, yhi));
    wy = (yhi - ylo) / static_cast<double>(ny);
  }
  // Runs before the allocation, so a grid it rejects returns an error instead of being allocated.
  TVX_TRY_ASSIGN(const uint64_t cells, checked_grid_cells(nx, ny, "stat_bin_2d"));

  std::vector<int64_t> grid(static_cast<size_t>(cells), 0);
  // The cell whose edges as drawn (lo + w i) hold v, a value on an edge in the cell that starts
  // there (the last edge in the last cell): the quotient rounds, and may name the cell beside it.
  auto cell_of = [](double v, double lo, double w, uint64_t n) {
    // The top edge lands one past the end: with lo = 0, w = 2.5 and n = 4, v = 10 gives 4 and is
    // pulled back to 3.
    int64_t i = saturating_i64(std::floor((v - lo) / w));
    if (i < 0) i = 0;
    if (static_cast<uint64_t>(i) > n - 1) i = static_cast<int64_t>(n - 1);
    auto c = static_cast<uint64_t>(i);
    while (c > 0 && v < lo + w * static_cast<double>(c)) --c;
    while (c + 1 < n && v >= lo + w * static_cast<double>(c + 1)) ++c;
    return c;
  };
  // Row-major with x running fastest: for nx = 4, ix = 1 and iy = 2 the slot is 2 * 4 + 1 = 9.
  for (size_t k = 0; k < m; ++k)
    ++grid[static_cast<size_t>(cell_of(ys[k], ylo, wy, ny) * nx + cell_of(xs[k], xlo, wx, nx))];
  if (spec.cumulative) {
    // The first row has nothing above it, so it is a plain running sum; the later rows build on
    // it.
    for (uint64_t ix = 1; ix < nx; ++ix) grid[ix] += grid[ix - 1];
    for (uint64_t iy = 1; iy < ny; ++iy) {
      const size_t row = static_cast<size_t>(iy * nx), above = static_cast<size_t>((iy - 1) * nx);
      grid[row] += grid[above];
      // In place, so the order matters: the cell above and the one to the left are already totals,
      // while this one still holds its own count. The overlap is subtracted once. Counts 1, 2 over
      // 3, 4 end as 3 + 4 + 4 - 1 = 10.
      for (uint64_t ix = 1; ix < nx; ++ix)
        grid[row + ix] = grid[above + ix] + grid[row + ix - 1] + grid[row + ix] - grid[above + ix - 1];
    }
  }
  for (uint64_t iy = 0; iy < ny; ++iy) {
    for (uint64_t ix = 0; ix < nx; ++ix) {
      const int64_t c = grid[static_cast<size_t>(iy * nx + ix)];
      // Empty cells are left out of plain counts; a cumulative result lists all nx * ny cells,
      // zeros included.
      if (c == 0 && !spec.cumulative) continue;
      // Edges use the same lo + w * i formula as cell_of, so a point's cell agrees with the edges
      // printed, and one cell's upper edge equals the next one's lower edge exactly.
      x_lo.push_back(xlo + wx * static_cast<double>(ix));
      x_hi.push_back(xlo + wx * static_cast<double>(ix + 1));
      y_lo.push_back(ylo + wy * static_cast<double>(iy));
      y_hi.push_back(ylo + wy * static_cast<double>(iy + 1));
      counts.push_back(c);
    }
  }
  return build();
}

}  // namespace tvx::transform
