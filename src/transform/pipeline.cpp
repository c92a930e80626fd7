#include "transform/pipeline.hpp"

#include <cmath>
#include <map>

#include "base/panic.hpp"
#include "transform/distribution.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

namespace {

BatchResult not_available(const spec::TransformSpec& spec) {
  return err(transform_not_available_message(spec.tag()));
}

// The four kernels that read the context: violin (plot width only), raster and swarm (the
// whole context) and reorder (the context when there is one). `context` is null only for a
// reorder reached without a pipeline.
BatchResult context_arm(const spec::TransformSpec& spec, const arrow::RecordBatch& batch,
                        const TransformContext* context) {
  (void)batch;
  (void)context;
  switch (spec.tag()) {
    case 9:  // violin
      return stat_violin(std::get<9>(spec.v), batch, context->plot_size.has_value(),
                         context->plot_size ? context->plot_size->width : 0);
    case 14:  // raster
      return stat_raster(std::get<14>(spec.v), batch, *context);
    case 16:  // swarm
      return stat_swarm(std::get<16>(spec.v), batch, *context);
    case 18:  // reorder
      return not_available(spec);
    default: panic("context_arm: not a context transform");
  }
}

}  // namespace

std::string transform_not_available_message(std::size_t tag) {
  return std::string(spec::transform_tag_name(tag)) + ": transform not available yet";
}

// ---------------------------------------------------------------- dispatch

BatchResult apply_transform_with_context(const spec::TransformSpec& spec,
                                         const arrow::RecordBatch& batch,
                                         const TransformContext& context) {
  switch (spec.tag()) {
    case 9:   // violin
    case 14:  // raster
    case 16:  // swarm
    case 18:  // reorder
      return context_arm(spec, batch, &context);
    default: return apply_transform(spec, batch);
  }
}

BatchResult apply_transform(const spec::TransformSpec& spec, const arrow::RecordBatch& batch) {
  static_assert(spec::kTransformCount == 42, "one arm per transform tag");
  switch (spec.tag()) {
    case 0:  // bin
      return not_available(spec);
    case 1:  // bin_2d
      return stat_bin_2d(std::get<1>(spec.v), batch);
    case 2:  // kde
      return stat_kde(std::get<2>(spec.v), batch);
    case 3:  // smooth
      return not_available(spec);
    case 4:  // aggregate
      return not_available(spec);
    case 5:  // summary
      return stat_summary(std::get<5>(spec.v), batch);
    case 6:  // outliers
      return stat_outliers(std::get<6>(spec.v), batch);
    case 7:  // error_extent
      return stat_error_extent(std::get<7>(spec.v), batch);
    case 8:  // box_stats
      return stat_box_stats(std::get<8>(spec.v), batch);
    case 9: {  // violin: an empty context, dropped after the call
      const TransformContext empty;
      return context_arm(spec, batch, &empty);
    }
    case 10:  // kde2_d
      return stat_kde_2d(std::get<10>(spec.v), batch);
    case 11:  // contour
      return stat_contour(std::get<11>(spec.v), batch);
    case 12:  // qq
      return stat_qq(std::get<12>(spec.v), batch);
    case 13:  // linkage
      return not_available(spec);
    case 14: {  // raster: an empty context, dropped after the call
      const TransformContext empty;
      return context_arm(spec, batch, &empty);
    }
    case 15:  // hex
      return stat_hex(std::get<15>(spec.v), batch);
    case 16: {  // swarm: an empty context, dropped after the call
      const TransformContext empty;
      return context_arm(spec, batch, &empty);
    }
    case 17:  // unpivot
      return not_available(spec);
    case 18:  // reorder: no context at all
      return context_arm(spec, batch, nullptr);
    case 19:  // reference_line
      return not_available(spec);
    case 20:  // letter_value
      return stat_letter_value(std::get<20>(spec.v), batch);
    case 21:  // logistic
      return not_available(spec);
    case 22:  // glm
      return not_available(spec);
    case 23:  // robust
      return not_available(spec);
    case 24:  // identity
      return identity_transform(std::get<24>(spec.v), batch);
    case 25:  // filter
      return data_filter(std::get<25>(spec.v), batch);
    case 26:  // calculate
      return data_calculate(std::get<26>(spec.v), batch);
    case 27:  // fold
      return not_available(spec);
    case 28:  // pivot
      return not_available(spec);
    case 29:  // join_aggregate
      return not_available(spec);
    case 30:  // data_window
      return not_available(spec);
    case 31:  // density_data
      return data_density(std::get<31>(spec.v), batch);
    case 32:  // regression_data
      return not_available(spec);
    case 33:  // loess_data
      return not_available(spec);
    case 34:  // impute
      return not_available(spec);
    case 35:  // flatten
      return not_available(spec);
    case 36:  // sample
      return not_available(spec);
    case 37:  // top_k
      return not_available(spec);
    case 38:  // data_stack
      return not_available(spec);
    case 39:  // time_unit
      return not_available(spec);
    case 40:  // data_bin
      return not_available(spec);
    case 41:  // data_aggregate
      return not_available(spec);
  }
  panic("apply_transform: transform tag out of range");
}

// ---------------------------------------------------------------- secondary outputs

namespace {

// Linear-interpolation quantile over values in the order given (the QQ kernel writes its
// columns ascending).
double qq_quantile(const std::vector<double>& v, double p) {
  const size_t m = v.size();
  if (m == 1) return v[0];
  const double pos = static_cast<double>(m - 1) * p;
  const double lo_f = std::floor(pos);
  const size_t lo = static_cast<size_t>(lo_f);
  const size_t hi = std::min(static_cast<size_t>(std::ceil(pos)), m - 1);
  const double frac = pos - lo_f;
  return (1.0 - frac) * v[lo] + frac * v[hi];
}

arrow::ArrayRef one_f64(double v) {
  arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
  b.append(v);
  return b.finish();
}

}  // namespace

TransformResult<std::optional<arrow::RecordBatch>> qq_reference_line(
    const arrow::RecordBatch& qq_output) {
  using arrow::TypeId;
  if (qq_output.columns.empty() || !qq_output.columns[0] ||
      qq_output.columns[0]->type.id != TypeId::Float64)
    return err(std::string("stat_qq: secondary expected theoretical Float64"));
  if (qq_output.columns.size() < 2 || !qq_output.columns[1] ||
      qq_output.columns[1]->type.id != TypeId::Float64)
    return err(std::string("stat_qq: secondary expected sample Float64"));
  const arrow::ArrayData& t = *qq_output.columns[0];
  const arrow::ArrayData& s = *qq_output.columns[1];
  if (s.length < t.length) panic("qq output columns differ in length");
  std::vector<double> tv, sv;
  for (int64_t i = 0; i < t.length; ++i) {
    const double x = t.value<double>(i);
    if (!std::isfinite(x)) continue;
    tv.push_back(x);
    sv.push_back(s.value<double>(i));
  }
  if (tv.empty()) return std::optional<arrow::RecordBatch>{};
  const double tq1 = qq_quantile(tv, 0.25), tq2 = qq_quantile(tv, 0.5), tq3 = qq_quantile(tv, 0.75);
  const double sq1 = qq_quantile(sv, 0.25), sq2 = qq_quantile(sv, 0.5), sq3 = qq_quantile(sv, 0.75);
  const double slope = (tq3 - tq1) != 0.0 ? (sq3 - sq1) / (tq3 - tq1) : 0.0;
  const double intercept = sq2 - tq2 * slope;
  double x_start = tv[0], x_end = tv[0];
  for (double x : tv) {
    x_start = std::min(x_start, x);
    x_end = std::max(x_end, x);
  }
  const double y_start = intercept + slope * x_start;
  const double y_end = intercept + slope * x_end;
  auto schema = std::make_shared<arrow::Schema>();
  for (const char* name : {"qq_line_x_start", "qq_line_x_end", "qq_line_y_start", "qq_line_y_end"})
    schema->fields.push_back(arrow::field(name, arrow::make_type(TypeId::Float64), false));
  auto batch = arrow::make_batch(
      schema, {one_f64(x_start), one_f64(x_end), one_f64(y_start), one_f64(y_end)}, 1);
  if (!batch.ok()) return err("stat_qq: qq_line: " + batch.error());
  return std::optional<arrow::RecordBatch>(std::move(batch).value());
}

TransformResult<SecondaryOutputs> secondary_transform_outputs(const spec::TransformSpec& spec,
                                                              const arrow::RecordBatch& input,
                                                              const arrow::RecordBatch& output) {
  SecondaryOutputs out;
  switch (spec.tag()) {
    case 12: {  // qq
      if (!std::get<12>(spec.v).emit_line) return out;
      auto line = qq_reference_line(output);
      if (!line.ok()) return err(std::move(line).error());
      if (line.value()) out.emplace_back("qq_line", std::move(*line.value()));
      return out;
    }
    case 13:  // linkage: its tables come with its kernel, whose arm fails until then
      return out;
    case 20:  // letter_value
      return stat_letter_value_secondary_outputs(std::get<20>(spec.v), input, output);
    default: return out;
  }
}

// ---------------------------------------------------------------- named chain

TransformResult<NamedOutputs> apply_transforms_named(std::span<const spec::TransformSpec> transforms,
                                                     const arrow::RecordBatch& batch,
                                                     const TransformContext& context) {
  NamedOutputs outputs;
  arrow::RecordBatch current = batch;
  for (const spec::TransformSpec& t : transforms) {
    TransformContext step;
    step.outputs = outputs;
    step.plot_size = context.plot_size;
    auto result = apply_transform_with_context(t, current, step);
    if (!result.ok()) return err(std::move(result).error());
    auto extras = secondary_transform_outputs(t, current, result.value());
    if (!extras.ok()) return err(std::move(extras).error());
    for (auto& [name, table] : extras.value()) outputs.insert_or_assign(name, std::move(table));
    if (const auto& name = t.name()) {
      outputs.insert_or_assign(*name, std::move(result).value());
    } else {
      current = std::move(result).value();
    }
  }
  outputs.insert_or_assign(FINAL_OUTPUT_KEY, std::move(current));
  return outputs;
}

// ---------------------------------------------------------------- grouping

TransformResult<RowGroups> group_rows(const arrow::RecordBatch& batch,
                                      std::span<const std::string> groupby,
                                      std::string_view kernel) {
  if (!batch.schema) panic("group_rows: record batch without schema");
  RowGroups g;
  auto positions = lookup_column_indices(*batch.schema, groupby, groupby_not_found_message(kernel));
  if (!positions.ok()) return err(std::move(positions).error());
  auto types = check_groupby_column_types(*batch.schema, positions.value(), groupby, kernel);
  if (!types.ok()) return err(std::move(types).error());
  g.columns = std::move(positions).value();
  for (size_t k = 0; k < g.columns.size(); ++k)
    g.fields.push_back(arrow::field(groupby[k], types.value()[k], true));
  if (g.columns.empty()) {
    g.keys.emplace_back();
    g.rows.emplace_back();
    g.rows.back().reserve(static_cast<size_t>(batch.num_rows));
    for (int64_t r = 0; r < batch.num_rows; ++r) g.rows.back().push_back(r);
    return g;
  }
  std::map<arrow::GroupKey, std::vector<int64_t>> groups;
  arrow::GroupKey key;
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    key.clear();
    for (size_t c : g.columns) {
      const arrow::ArrayData& col = *batch.columns[c];
      std::optional<arrow::KeyValue> v;
      if (r < col.length) v = arrow::group_key_value_at(col, r);
      if (!v)
        return err(std::string(kernel) + ": internal error extracting groupby key at row " +
                   std::to_string(r));
      key.push_back(std::move(*v));
    }
    groups[key].push_back(r);
  }
  g.keys.reserve(groups.size());
  g.rows.reserve(groups.size());
  for (auto& [k, rows] : groups) {
    g.keys.push_back(k);
    g.rows.push_back(std::move(rows));
  }
  return g;
}

TransformResult<std::vector<arrow::ArrayRef>> materialize_group_columns(const RowGroups& groups,
                                                                        std::string_view kernel) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(groups.fields.size());
  for (size_t k = 0; k < groups.fields.size(); ++k) {
    auto col = arrow::materialize_group_key_column(groups.keys, k, groups.fields[k].type);
    if (!col.ok()) return err(std::string(kernel) + ": " + col.error());
    out.push_back(std::move(col).value());
  }
  return out;
}

}  // namespace tvx::transform
