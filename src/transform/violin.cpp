// Violin: per group, the Gaussian density of the group's values over its own range, scaled
// to a fixed half-width and written as the vertices of a polygon mirrored about the centre.
#include <cmath>
#include <limits>

#include "transform/distribution.hpp"
#include "transform/numeric_util.hpp"
#include "transform/distribution_util.hpp"

namespace tvx::transform {

BatchResult stat_violin(const spec::ViolinSpec& spec, const arrow::RecordBatch& batch, bool has_plot_size,
                        uint32_t plot_width) {
  using arrow::TypeId;
  const auto vi = batch.schema->find(spec.field);
  if (!vi) return err("stat_violin: " + fill_message("column '{}' not found", {spec.field}));
  if (batch.schema->fields[*vi].type.id != TypeId::Float64)
    return err("stat_violin: " + fill_message("column '{}' must be Float64", {spec.field}));
  // Runs before the empty-batch return, so a bad groupby column is reported even when there are no
  // rows. build reuses types for the key columns.
  TVX_TRY_ASSIGN(const auto types, check_groupby_columns(*batch.schema, spec.groupby, "stat_violin"));

  // These four vectors run in parallel, one entry per polygon vertex. emit appends to all of them
  // together, and build relies on their equal lengths.
  std::vector<uint32_t> group_id;
  std::vector<arrow::GroupKey> row_keys;
  std::vector<double> vx, vy;
  // Turns the collected vertices into the output batch. fields and cols are filled separately and
  // must keep the same order: group_id, the group keys, then x, y and the pixel offset.
  auto build = [&](double pixels_per_group) -> BatchResult {
    std::vector<arrow::Field> fields = {arrow::field("group_id", arrow::make_type(TypeId::UInt32), false)};
    std::vector<arrow::Field> key_fields;
    TVX_TRY_ASSIGN(std::vector<arrow::ArrayRef> keys, group_key_columns(row_keys, spec.groupby, types, key_fields));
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
  // With no vertices collected, this gives a batch of zero rows that still has the full set of
  // columns.
  if (batch.num_rows == 0) return build(100.0);

  const arrow::ArrayData& col = *batch.columns[*vi];
  // The earlier check looked at the schema; this one looks at the array itself, whose buffer is
  // read as doubles below.
  if (col.type.id != TypeId::Float64) return err(std::string("stat_violin: expected Float64Array for value column"));
  TVX_TRY_ASSIGN(RowGroups groups, group_rows(batch, spec.groupby, "stat_violin"));
  double pixels_per_group = 100.0;
  // Groups that end up drawing nothing still count here. A width of 600 with 3 groups gives 200
  // pixels per group, so a vertex at x 0.4 gets an offset of 80. The max with 1 prevents a
  // division by zero.
  if (has_plot_size && plot_width != 0)
    pixels_per_group = static_cast<double>(plot_width) / static_cast<double>(std::max<size_t>(groups.keys.size(), 1));

  // Set up once for the whole loop; the extent alone changes from group to group.
  spec::KdeSpec kspec;
  kspec.field = spec.field;
  kspec.bandwidth = spec.bandwidth;
  kspec.bw_adjust = spec.bw_adjust;
  kspec.n = spec.n;
  kspec.cumulative = false;
  kspec.shared_extent = false;
  kspec.kernel = spec::KdeSpec::default_kernel();
  std::vector<double> values;
  for (size_t g = 0; g < groups.keys.size(); ++g) {
    values.clear();
    for (int64_t r : groups.rows[g]) {
      if (!col.is_valid(r)) continue;
      const double v = col.value<double>(r);
      if (!std::isnan(v)) values.push_back(v);
    }
    // A skipped group leaves a gap in the ids, because gid is the group's index: if group 1 of
    // three is empty, the output has ids 0 and 2.
    if (values.empty()) continue;
    double lo = values[0], hi = values[0];
    for (double v : values) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // One infinite value drops the whole group, as no finite range could hold the density grid.
    if (!std::isfinite(lo) || !std::isfinite(hi)) continue;
    const auto gid = static_cast<uint32_t>(g);
    auto emit = [&](double x, double y) {
      group_id.push_back(gid);
      row_keys.push_back(groups.keys[g]);
      vx.push_back(x);
      vy.push_back(y);
    };
    // Equal values have no range to estimate over. Four coincident vertices on the centre line
    // keep the group in the output.
    if (hi <= lo) {
      for (int k = 0; k < 4; ++k) emit(0.0, lo);
      continue;
    }
    // The column takes the name in kspec.field so that the KDE can find it. It can be declared
    // non-nullable because nulls were dropped above.
    auto synth = assemble_batch({arrow::field(spec.field, f64_type(), false)}, {f64_column(values)},
                                static_cast<int64_t>(values.size()), "stat_violin: synth batch");
    if (!synth.ok()) return err(std::move(synth).error());
    kspec.extent = spec::F64Pair{lo, hi};
    TVX_TRY_ASSIGN(arrow::RecordBatch dens, kde_for_rows(kspec, synth.value(), nullptr));
    const auto gi = dens.schema->find("value");
    if (!gi) return err(std::string("stat_violin: KDE output missing 'value' column"));
    if (dens.columns[*gi]->type.id != TypeId::Float64)
      return err(std::string("stat_violin: expected Float64Array for KDE 'value' column"));
    const auto di = dens.schema->find("density");
    if (!di) return err(std::string("stat_violin: KDE output missing 'density' column"));
    if (dens.columns[*di]->type.id != TypeId::Float64)
      return err(std::string("stat_violin: expected Float64Array for KDE 'density' column"));
    const arrow::ArrayData& gv = *dens.columns[*gi];
    const arrow::ArrayData& dv = *dens.columns[*di];
    // A null or non-finite density becomes 0, which puts the vertex on the centre line.
    auto density_at = [&](int64_t i) {
      if (!dv.is_valid(i)) return 0.0;
      const double d = dv.value<double>(i);
      return std::isfinite(d) ? d : 0.0;
    };
    double m = -std::numeric_limits<double>::infinity();
    for (int64_t i = 0; i < dv.length; ++i)
      if (dv.is_valid(i) && std::isfinite(dv.value<double>(i))) m = std::max(m, dv.value<double>(i));
    // Also catches a grid without a finite density, where m is still minus infinity. Past this
    // point the division by m is well defined.
    if (!(std::isfinite(m) && m > 0.0)) continue;
    // Makes the peak reach exactly the half-width: width 0.4 and peak 0.2 give s = 2, so a density
    // of 0.1 lands at x 0.2.
    const double s = spec.width / m;
    const int64_t n = dens.num_rows;
    // One side is written in grid order and the mirrored side backwards, so the outline does not
    // cross itself. Three grid points g0, g1, g2 give six vertices with y g0, g1, g2, g2, g1, g0.
    for (int64_t i = 0; i < n; ++i) emit(density_at(i) * s, gv.value<double>(i));
    for (int64_t i = n - 1; i >= 0; --i) emit(density_at(i) * (-s), gv.value<double>(i));
  }
  return build(pixels_per_group);
}

}  // namespace tvx::transform
