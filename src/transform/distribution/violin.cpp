// Violin: per group, the Gaussian density of the group's values over its own range, scaled
// to a fixed half-width and written as the vertices of a polygon mirrored about the centre.
#include <cmath>
#include <limits>

#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

BatchResult stat_violin(const spec::ViolinSpec& spec, const arrow::RecordBatch& batch, bool has_plot_size,
                        uint32_t plot_width) {
  using arrow::TypeId;
  const auto vi = batch.schema->find(spec.field);
  if (!vi) return err("stat_violin: " + fill_message("column '{}' not found", {spec.field}));
  if (!reads_as_numbers(batch.schema->fields[*vi].type))
    return err("stat_violin: " + fill_message("column '{}' must hold numbers, dates or times", {spec.field}));
  TVX_TRY_ASSIGN(const auto types, check_groupby_columns(*batch.schema, spec.groupby, "stat_violin"));

  std::vector<uint32_t> group_id;
  std::vector<arrow::GroupKey> row_keys;
  std::vector<arrow::ArrayRef> dictionaries;  // of the groups, once indexed
  std::vector<double> vx, vy;
  auto build = [&](double pixels_per_group) -> BatchResult {
    std::vector<arrow::Field> fields = {arrow::field("group_id", arrow::make_type(TypeId::UInt32), false)};
    std::vector<arrow::Field> key_fields;
    TVX_TRY_ASSIGN(std::vector<arrow::ArrayRef> keys, group_key_columns(row_keys, spec.groupby, types, dictionaries, key_fields));
    fields.insert(fields.end(), key_fields.begin(), key_fields.end());
    std::vector<arrow::ArrayRef> cols = {u32_column(group_id)};
    cols.insert(cols.end(), keys.begin(), keys.end());
    std::vector<double> offset(vx.size());
    for (size_t i = 0; i < vx.size(); ++i) offset[i] = vx[i] * pixels_per_group;
    for (const char* name : {"violin_x", "violin_y", "__pos_x_offset__"}) fields.push_back(arrow::field(name, f64_type(), false));
    cols.push_back(f64_column(vx));
    cols.push_back(f64_column(vy));
    cols.push_back(f64_column(offset));
    return assemble_batch(std::move(fields), std::move(cols), static_cast<int64_t>(vx.size()), "stat_violin");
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
  for (size_t g = 0; g < groups.keys.size(); ++g) {
    const std::vector<double> values = float64_valid_values(col, &groups.rows[g]);
    if (values.empty()) continue;
    double lo = values[0], hi = values[0];
    for (double v : values) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
    const auto gid = static_cast<uint32_t>(g);
    auto emit = [&](double x, double y) {
      group_id.push_back(gid);
      row_keys.push_back(groups.keys[g]);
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
  return build(pixels_per_group);
}

}  // namespace tvx::transform
