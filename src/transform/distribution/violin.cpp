// Violin: per group, the Gaussian density of the group's values over its own range, scaled
// to a fixed half-width and written as the vertices of a polygon mirrored about the centre.
#include <algorithm>
#include <cmath>
#include <limits>

#include "transform/distribution/distribution.hpp"
#include "arrow/compute.hpp"
#include "json/number_text.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

namespace {

// Each group's values and range (a group with a spread gets an outline of 2n points).
struct GroupValues {
  std::vector<double> values;
  double lo = 0, hi = 0;
};

// The groups of the value column's finite values (the rows left out added to `left`), and how
// many have a spread (apart ends). The column is Float64 (numbers_column).
uint64_t group_values(const arrow::ArrayData& col, const RowGroups& groups, std::vector<GroupValues>& per_group,
                      RowsLeftOut& left) {
  per_group.assign(groups.keys.size(), GroupValues{});
  uint64_t outlined = 0;
  for (size_t g = 0; g < groups.keys.size(); ++g) {
    GroupValues& gv = per_group[g];
    gv.values = float64_finite_values(col, &groups.rows[g], left);
    if (gv.values.empty()) continue;
    gv.lo = gv.hi = gv.values[0];
    for (double v : gv.values) {
      gv.lo = std::min(gv.lo, v);
      gv.hi = std::max(gv.hi, v);
    }
    if (gv.hi > gv.lo) ++outlined;
  }
  return outlined;
}

}  // namespace

std::optional<std::string> violin_limit_error(const spec::ViolinSpec& spec, uint64_t outlines, size_t panels,
                                              uint64_t before) {
  uint64_t points = 0;
  if (outlines == 0 || (spec.n <= kMaxGridCells && !__builtin_mul_overflow(2 * spec.n, outlines, &points) &&
                        points <= kMaxGridCells - std::min(before, kMaxGridCells)))
    return std::nullopt;
  std::string m = "stat_violin: outlines of ";
  append_u64(m, outlines);
  m += " x 2 x ";
  append_u64(m, spec.n);
  m += " points";
  return m + past_render_limit(panels, before, "points", "outlines");
}

uint64_t violin_outlines(const spec::ViolinSpec& spec, const arrow::RecordBatch& batch) {
  const auto vi = batch.schema->find(spec.field);
  if (!vi || !reads_as_numbers(batch.schema->fields[*vi].type) || batch.num_rows == 0) return 0;
  if (!check_groupby_columns(*batch.schema, spec.groupby, "stat_violin").ok()) return 0;
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  if (numbers->type.id != arrow::TypeId::Float64) return 0;
  auto groups = group_rows(batch, spec.groupby, "stat_violin");
  if (!groups.ok()) return 0;
  std::vector<GroupValues> per_group;
  RowsLeftOut left;
  return group_values(*numbers, groups.value(), per_group, left);
}

BatchResult stat_violin(const spec::ViolinSpec& spec, const arrow::RecordBatch& batch, bool has_plot_size,
                        uint32_t plot_width, RenderAllowance* allowance) {
  using arrow::TypeId;
  const auto vi = batch.schema->find(spec.field);
  if (!vi) return err("stat_violin: " + fill_message("column '{}' not found", {spec.field}));
  if (!reads_as_numbers(batch.schema->fields[*vi].type))
    return err("stat_violin: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  TVX_TRY_ASSIGN(const auto types, check_groupby_columns(*batch.schema, spec.groupby, "stat_violin"));

  std::vector<uint32_t> group_id;
  std::vector<arrow::GroupKey> drawn_keys;  // the key of each group drawn, in order
  std::vector<int64_t> drawn_of_row;        // for each output row, its group's place in drawn_keys
  std::vector<arrow::ArrayRef> dictionaries;  // of the groups, once indexed
  std::vector<double> vx, vy;
  auto build = [&](double pixels_per_group) -> BatchResult {
    std::vector<arrow::Field> fields = {arrow::field("group_id", arrow::make_type(TypeId::UInt32), false)};
    std::vector<arrow::Field> key_fields;
    TVX_TRY_ASSIGN(std::vector<arrow::ArrayRef> keys,
                   group_key_columns(drawn_keys, spec.groupby, types, dictionaries, key_fields));
    fields.insert(fields.end(), key_fields.begin(), key_fields.end());
    // (each list is let go once its column is made: an outline may have millions of points)
    const auto rows = static_cast<int64_t>(vx.size());
    std::vector<arrow::ArrayRef> cols = {u32_column(group_id)};
    std::vector<uint32_t>().swap(group_id);
    // (each key once, then repeated over its group's rows: a key per row would take far more
    // memory than the outline itself)
    for (const arrow::ArrayRef& k : keys) {
      auto repeated = arrow::take(k, drawn_of_row);
      if (!repeated.ok()) return err("stat_violin: " + repeated.error());
      cols.push_back(std::move(repeated).value());
    }
    std::vector<int64_t>().swap(drawn_of_row);
    for (const char* name : {"violin_x", "violin_y", "__pos_x_offset__"}) fields.push_back(arrow::field(name, f64_type(), false));
    cols.push_back(f64_column(vx));
    cols.push_back(f64_column(vy));
    std::vector<double>().swap(vy);
    for (double& x : vx) x *= pixels_per_group;  // the offsets
    cols.push_back(f64_column(vx));
    std::vector<double>().swap(vx);
    return assemble_batch(std::move(fields), std::move(cols), rows, "stat_violin");
  };
  if (batch.num_rows == 0) return build(100.0);

  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& col = *numbers;
  if (col.type.id != TypeId::Float64) return err(std::string("stat_violin: expected Float64Array for value column"));
  TVX_TRY_ASSIGN(RowGroups groups, group_rows(batch, spec.groupby, "stat_violin"));
  dictionaries = groups.dictionaries;
  double pixels_per_group = 100.0;
  if (has_plot_size && plot_width != 0)
    pixels_per_group = static_cast<double>(plot_width) / static_cast<double>(std::max<size_t>(groups.keys.size(), 1));

  spec::KdeSpec kspec;  // the estimate's settings (kde_curve reads no column or extent)
  kspec.bandwidth = spec.bandwidth;
  kspec.bw_adjust = spec.bw_adjust;
  kspec.n = spec.n;
  kspec.cumulative = false;
  kspec.kernel = spec::KdeSpec::default_kernel();
  // Each group's values and range; a group with a spread gets an outline of 2n points, and the
  // outlines of all groups together (and of the render's other outlines) are bounded as a
  // density grid is, before any is drawn.
  std::vector<GroupValues> per_group;
  RowsLeftOut left;  // rows left out: a point at infinity (or of no value) has no place on an outline
  const uint64_t outlined = group_values(col, groups, per_group, left);
  const uint64_t before = allowance ? allowance->outline_points : 0;
  if (auto e = violin_limit_error(spec, outlined, 1, before)) return err(std::move(*e));
  const uint64_t points = 2 * spec.n * outlined;  // of all outlines
  if (allowance) allowance->outline_points += points;
  // (the rows at most: 2n for each outline, 4 for each group without a spread)
  const size_t most = static_cast<size_t>(points) + 4 * (groups.keys.size() - outlined);
  group_id.reserve(most);
  drawn_of_row.reserve(most);
  vx.reserve(most);
  vy.reserve(most);
  for (size_t g = 0; g < groups.keys.size(); ++g) {
    const std::vector<double>& values = per_group[g].values;
    if (values.empty()) continue;
    const double lo = per_group[g].lo, hi = per_group[g].hi;
    const auto gid = static_cast<uint32_t>(g);
    bool keyed = false;
    auto emit = [&](double x, double y) {
      if (!keyed) {
        drawn_keys.push_back(groups.keys[g]);
        keyed = true;
      }
      group_id.push_back(gid);
      drawn_of_row.push_back(static_cast<int64_t>(drawn_keys.size() - 1));
      vx.push_back(x);
      vy.push_back(y);
    };
    if (hi <= lo) {
      for (int k = 0; k < 4; ++k) emit(0.0, lo);
      continue;
    }
    TVX_TRY_ASSIGN(const KdeCurve curve, kde_curve(values, lo, hi, kspec));
    auto density_at = [&](size_t i) {
      const double d = curve.density[i];
      return std::isfinite(d) ? d : 0.0;
    };
    double m = -std::numeric_limits<double>::infinity();
    for (double d : curve.density)
      if (std::isfinite(d)) m = std::max(m, d);
    if (!(std::isfinite(m) && m > 0.0)) continue;
    const double s = spec.width / m;
    const size_t n = curve.grid.size();
    for (size_t i = 0; i < n; ++i) emit(density_at(i) * s, curve.grid[i]);
    for (size_t i = n; i-- > 0;) emit(density_at(i) * (-s), curve.grid[i]);
  }
  TVX_TRY_ASSIGN(arrow::RecordBatch out, build(pixels_per_group));
  return with_rows_left_out(std::move(out), "stat_violin", left, "'" + spec.field + "'");
}

}  // namespace tvx::transform
