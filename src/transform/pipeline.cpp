#include "transform/pipeline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <type_traits>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "arrow/type_visit.hpp"
#include "base/code_map.hpp"
#include "base/limits.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "expr/expr.hpp"
#include "json/read.hpp"
#include "spec/transform_fields.hpp"
#include "transform/buffer_pool.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/numeric_util.hpp"
#include "transform/record_checks.hpp"
#include "transform/regression/regression.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

// The six kernels that read the context: violin (plot width and the render's allowance),
// contour (the allowance alone), raster, hex and swarm (the whole context) and reorder (the
// context when there is one). `context` is null only for a reorder reached without a pipeline.
BatchResult context_arm(const spec::TransformSpec& spec, const arrow::RecordBatch& batch,
                        const TransformContext* context) {
  switch (spec.tag()) {
    case 9:  // violin
      return stat_violin(std::get<9>(spec.v), batch, context->plot_size.has_value(),
                         context->plot_size ? context->plot_size->width : 0, context->allowance);
    case 11:  // contour (its allowance, and its plan when it was weighed)
      return stat_contour(std::get<11>(spec.v), batch, context->allowance, context->contour_plan.get());
    case 14:  // raster
      return stat_raster(std::get<14>(spec.v), batch, *context);
    case 15:  // hex
      return stat_hex(std::get<15>(spec.v), batch, *context);
    case 16:  // swarm
      return stat_swarm(std::get<16>(spec.v), batch, *context);
    case 18:  // reorder
      return stat_reorder(std::get<18>(spec.v), batch, context);
    default: panic("context_arm: not a context transform");
  }
}

}  // namespace

std::string transform_not_available_message(std::size_t tag) {
  return std::string(spec::transform_tag_name(tag)) + ": transform not available yet";
}

// ---------------------------------------------------------------- dispatch

namespace {

BatchResult kernel_arm(const spec::TransformSpec& spec, const arrow::RecordBatch& batch);

}  // namespace

// A record read from a chain's JSON form comes here unchecked: the record's checks run before
// its kernel, which trusts the record it is given.
BatchResult apply_transform_with_context(const spec::TransformSpec& spec,
                                         const arrow::RecordBatch& batch,
                                         const TransformContext& context) {
  if (auto fault = check_for_run(spec)) return err(std::move(*fault));
  switch (spec.tag()) {
    case 9:   // violin
    case 11:  // contour
    case 14:  // raster
    case 15:  // hex
    case 16:  // swarm
    case 18:  // reorder
      return context_arm(spec, batch, &context);
    default: return kernel_arm(spec, batch);
  }
}

BatchResult apply_transform(const spec::TransformSpec& spec, const arrow::RecordBatch& batch) {
  if (auto fault = check_for_run(spec)) return err(std::move(*fault));
  return kernel_arm(spec, batch);
}

namespace {

BatchResult kernel_arm(const spec::TransformSpec& spec, const arrow::RecordBatch& batch) {
  static_assert(spec::kTransformCount == 42, "one arm per transform tag");
  switch (spec.tag()) {
    case 0:  // bin
      return bin_transform(std::get<0>(spec.v), batch);
    case 1:  // bin_2d
      return stat_bin_2d(std::get<1>(spec.v), batch);
    case 2:  // kde
      return stat_kde(std::get<2>(spec.v), batch);
    case 3:  // smooth
      return smooth_transform(std::get<3>(spec.v), batch);
    case 4:  // aggregate
      return stat_aggregate(std::get<4>(spec.v), batch);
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
      return linkage(std::get<13>(spec.v), batch);
    case 14: {  // raster: an empty context, dropped after the call
      const TransformContext empty;
      return context_arm(spec, batch, &empty);
    }
    case 15: {  // hex: an empty context, dropped after the call
      const TransformContext empty;
      return context_arm(spec, batch, &empty);
    }
    case 16: {  // swarm: an empty context, dropped after the call
      const TransformContext empty;
      return context_arm(spec, batch, &empty);
    }
    case 17:  // unpivot
      return stat_unpivot(std::get<17>(spec.v), batch);
    case 18:  // reorder: no context at all
      return context_arm(spec, batch, nullptr);
    case 19:  // reference_line
      return stat_reference_line(std::get<19>(spec.v), batch);
    case 20:  // letter_value
      return stat_letter_value(std::get<20>(spec.v), batch);
    case 21:  // logistic
      return stat_logistic(std::get<21>(spec.v), batch);
    case 22:  // glm
      return stat_glm(std::get<22>(spec.v), batch);
    case 23:  // robust
      return stat_robust(std::get<23>(spec.v), batch);
    case 24:  // identity
      return identity_transform(std::get<24>(spec.v), batch);
    case 25:  // filter
      return data_filter(std::get<25>(spec.v), batch);
    case 26:  // calculate
      return data_calculate(std::get<26>(spec.v), batch);
    case 27:  // fold
      return data_fold(std::get<27>(spec.v), batch);
    case 28:  // pivot
      return data_pivot(std::get<28>(spec.v), batch);
    case 29:  // join_aggregate
      return data_join_aggregate(std::get<29>(spec.v), batch);
    case 30:  // data_window
      return data_window(std::get<30>(spec.v), batch);
    case 31:  // density_data
      return data_density(std::get<31>(spec.v), batch);
    case 32:  // regression_data
      return data_regression(std::get<32>(spec.v), batch);
    case 33:  // loess_data
      return data_loess(std::get<33>(spec.v), batch);
    case 34:  // impute
      return data_impute(std::get<34>(spec.v), batch);
    case 35:  // flatten
      return data_flatten(std::get<35>(spec.v), batch);
    case 36:  // sample
      return data_sample(std::get<36>(spec.v), batch);
    case 37:  // top_k
      return data_top_k(std::get<37>(spec.v), batch);
    case 38:  // data_stack
      return data_stack(std::get<38>(spec.v), batch);
    case 39:  // time_unit
      return data_timeunit(std::get<39>(spec.v), batch);
    case 40:  // data_bin
      return data_bin(std::get<40>(spec.v), batch);
    case 41:  // data_aggregate
      return data_aggregate(std::get<41>(spec.v), batch);
  }
  panic("apply_transform: transform tag out of range");
}

}  // namespace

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
    case 13:  // linkage: merge table, leaf order, node coordinates, arm segments
      return linkage_secondary_outputs(std::get<13>(spec.v), output);
    case 20:  // letter_value
      return stat_letter_value_secondary_outputs(std::get<20>(spec.v), input, output);
    default: return out;
  }
}

// ---------------------------------------------------------------- named chain

namespace {

// `field` named at `argument` and missing from `input`, with the closest column or the columns.
StepColumn missing_column(std::string argument, const std::string& field, const arrow::RecordBatch& input) {
  StepColumn f;
  f.argument = std::move(argument);
  f.field = field;
  std::vector<std::string_view> names;
  for (const auto& c : input.schema->fields) names.push_back(c.name);
  if (!names.empty()) {
    const std::string_view close = json::close_name(field, names);
    f.closest = close.empty() ? "; the columns are " + json::names_list(names)
                              : "; closest column: '" + std::string(close) + "'";
  }
  return f;
}

// The arguments of a step's record that name columns of its input: texts and lists of texts
// under the keys below (a sort only as a list of columns: a top-k's sort is a word), and the
// field of each of its operations.
struct ColumnArgumentsOf {
  std::vector<ColumnArgument>& out;
  std::string prefix;

  static bool names_columns(std::string_view key) {
    for (std::string_view k : {"field", "x", "y", "groupby", "group", "category", "value", "dodge", "fields",
                               "id_vars", "value_vars", "by", "key", "sort", "ops", "aggregates"})
      if (key == k) return true;
    return false;
  }
  void add(std::string argument, const std::string& column) {
    if (column.empty() || column == "*") return;  // (a count of the rows names no column)
    out.push_back({prefix + argument, column});
  }
  void take(std::string_view key, const std::string& column) {
    if (key != "sort") add(std::string(key), column);
  }
  void take(std::string_view key, const std::optional<std::string>& column) {
    if (column) take(key, *column);
  }
  void take(std::string_view key, const std::vector<std::string>& columns) {
    for (std::size_t i = 0; i < columns.size(); ++i) add(std::string(key) + "[" + std::to_string(i) + "]", columns[i]);
  }
  void take(std::string_view key, const std::optional<std::vector<std::string>>& columns) {
    if (columns) take(key, *columns);
  }
  template <class Op>
    requires(std::is_same_v<Op, spec::AggregateOp> || std::is_same_v<Op, spec::AggSpec> ||
             std::is_same_v<Op, spec::WindowOp>)
  void take(std::string_view key, const std::vector<Op>& ops) {
    for (std::size_t i = 0; i < ops.size(); ++i)
      ColumnArgumentsOf{out, prefix + std::string(key) + "[" + std::to_string(i) + "]."}.record(ops[i]);
  }
  template <class T>
  void take(std::string_view, const T&) {}

  template <class R>
  void record(const R& r) {
    auto visit = [&](std::string_view key, auto member, auto...) {
      if (names_columns(key)) take(key, r.*member);
    };
    spec::fields_detail::fields(visit, static_cast<const R*>(nullptr));
  }
};

}  // namespace

std::vector<ColumnArgument> column_arguments(const spec::TransformSpec& spec) {
  std::vector<ColumnArgument> out;
  // (a reorder's index comes from the named output it names, when it names one)
  if (const auto* r = std::get_if<spec::ReorderSpec>(&spec.v); r && r->from) return out;
  std::visit([&](const auto& r) { ColumnArgumentsOf{out, {}}.record(r); }, spec.v);
  return out;
}

std::optional<StepColumn> unknown_expression_field(const char* argument, std::string_view text,
                                                   const arrow::RecordBatch& input) {
  if (!input.schema) return std::nullopt;
  for (const expr::ExprFieldRef& ref : expr::expr_field_refs(text)) {
    if (input.schema->find(ref.name)) continue;
    StepColumn f = missing_column(argument, ref.name, input);
    f.position = ref.position;
    return f;
  }
  return std::nullopt;
}

std::optional<StepColumn> unknown_step_column(const spec::TransformSpec& spec, const arrow::RecordBatch& input) {
  if (const auto* f = std::get_if<spec::FilterSpec>(&spec.v))
    return unknown_expression_field("predicate", f->predicate, input);
  if (const auto* c = std::get_if<spec::CalculateSpec>(&spec.v))
    return unknown_expression_field("expr", c->expr, input);
  if (!input.schema) return std::nullopt;
  for (const ColumnArgument& a : column_arguments(spec))
    if (!input.schema->find(a.column)) return missing_column(a.argument, a.column, input);
  return std::nullopt;
}

std::string unknown_expression_field_message(std::string_view kernel, const StepColumn& f) {
  return std::string(kernel) + ": unknown column '" + json::echo_cut(f.field) + "' referenced by the " + f.argument +
         " at position " + std::to_string(f.position.value_or(0)) + f.closest;
}

Status<TransformError> run_chain_steps(std::span<const spec::TransformSpec> transforms, std::size_t first,
                                       std::size_t last, ChainState& state, const TransformContext& context) {
  NamedOutputs& outputs = state.outputs;
  arrow::RecordBatch& current = state.current;
  for (std::size_t k = first; k < last; ++k) {
    const spec::TransformSpec& t = transforms[k];
    TransformContext step;
    step.outputs = outputs;
    step.plot_size = context.plot_size;
    step.allowance = context.allowance;
    if (k == first) step.contour_plan = context.contour_plan;
    auto result = apply_transform_with_context(t, current, step);
    if (!result.ok()) {
      if (context.unknown_field)
        if (auto f = unknown_step_column(t, current)) {
          f->step = k;
          *context.unknown_field = std::move(f);
        }
      return err(std::move(result).error());
    }
    if (context.warnings)
      for (const auto& [key, text] : result.value().schema->metadata)
        if (key == kWarningMetadataKey) context.warnings->push_back(StepWarning{k, text});
    auto extras = secondary_transform_outputs(t, current, result.value());
    if (!extras.ok()) return err(std::move(extras).error());
    for (auto& [name, table] : extras.value()) outputs.insert_or_assign(name, std::move(table));
    if (const auto& name = t.name()) {
      outputs.insert_or_assign(*name, std::move(result).value());
    } else {
      current = std::move(result).value();
    }
  }
  return ok();
}

TransformResult<NamedOutputs> apply_transforms_named(std::span<const spec::TransformSpec> transforms,
                                                     const arrow::RecordBatch& batch,
                                                     const TransformContext& context) {
  ChainState state{{}, batch};
  TVX_TRY(run_chain_steps(transforms, 0, transforms.size(), state, context));
  state.outputs.insert_or_assign(FINAL_OUTPUT_KEY, std::move(state.current));
  return std::move(state.outputs);
}

std::size_t first_allowance_step(std::span<const spec::TransformSpec> transforms) {
  for (std::size_t k = 0; k < transforms.size(); ++k)
    if (transforms[k].get_if<spec::ViolinSpec>() || transforms[k].get_if<spec::ContourSpec>()) return k;
  return transforms.size();
}

WeighedStep weigh_step(const spec::TransformSpec& step, const arrow::RecordBatch& input,
                       const RenderAllowance& allowance, uint64_t bytes) {
  WeighedStep w;
  if (check_for_run(step)) return w;  // (refused when it runs)
  if (const auto* violin = step.get_if<spec::ViolinSpec>()) w.count = violin_outlines(*violin, input);
  if (const auto* contour = step.get_if<spec::ContourSpec>()) {
    // (the crossings listed within the room the allowance leaves and the bytes given, 16 a
    // crossing as they are ordered; past either, only counted, and no plan kept)
    const uint64_t room = limits::kGridCells - std::min(allowance.contour_made, limits::kGridCells);
    auto plan = plan_contour(*contour, input, std::min(room, bytes / 16));
    if (!plan.ok()) return w;
    w.count = contour_plan_crossings(*plan.value());
    w.vertices = contour_plan_vertices(*plan.value());
    if (add_saturated(w.count, w.vertices) > std::min(room, bytes / 16)) return w;
    w.bytes = contour_plan_bytes(*plan.value());
    w.contour_plan = std::move(plan).value();
  }
  return w;
}

std::optional<TransformError> allowance_refusal(const spec::TransformSpec& step, std::span<const WeighedStep> weighed,
                                                const RenderAllowance& allowance) {
  uint64_t total = 0, vertices = 0;
  for (const WeighedStep& w : weighed) total = add_saturated(total, w.count), vertices = add_saturated(vertices, w.vertices);
  if (const auto* violin = step.get_if<spec::ViolinSpec>())
    return violin_limit_error(*violin, total, weighed.size(), allowance.outline_points);
  if (const auto* contour = step.get_if<spec::ContourSpec>())
    return contour_limit_error(*contour, total, vertices, weighed.size(), allowance.contour_made);
  return std::nullopt;
}

// ---------------------------------------------------------------- grouping

arrow::RecordBatch with_warning(arrow::RecordBatch batch, std::string text) {
  auto schema = std::make_shared<arrow::Schema>(*batch.schema);
  schema->metadata.emplace_back(kWarningMetadataKey, std::move(text));
  batch.schema = std::move(schema);
  return batch;
}

std::string rows_left_out(std::string_view kernel, uint64_t rows, std::string_view what, std::string_view reason) {
  std::string m(kernel);
  m += ": left out ";
  m += std::to_string(rows);
  m += rows == 1 ? " row whose " : " rows whose ";
  m += what;
  m += " is ";
  m += reason;
  return m;
}

std::vector<StepWarning> join_panel_warnings(std::span<const std::vector<StepWarning>> panels) {
  // A text of rows left out read back: what comes before its count, the count, and what comes
  // after "row whose " or "rows whose ".
  struct Counted {
    std::size_t step;
    std::string head, tail;
    uint64_t rows;
  };
  const auto counted = [](const StepWarning& w) -> std::optional<Counted> {
    const std::string_view t = w.text, mark = ": left out ";
    const std::size_t at = t.find(mark);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t end = at + mark.size();
    uint64_t rows = 0;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9' && rows < UINT64_MAX / 10)
      rows = rows * 10 + static_cast<uint64_t>(t[end++] - '0');
    for (std::string_view unit : {" row whose ", " rows whose "})
      if (end > at + mark.size() && t.substr(end, unit.size()) == unit)
        return Counted{w.step, std::string(t.substr(0, at + mark.size())), std::string(t.substr(end + unit.size())), rows};
    return std::nullopt;
  };
  std::vector<StepWarning> out;
  std::vector<std::pair<Counted, std::size_t>> sums;  // each counted text's sum and its place in `out`
  for (const auto& panel : panels)
    for (const StepWarning& w : panel) {
      if (auto c = counted(w)) {
        auto same = std::find_if(sums.begin(), sums.end(), [&](const auto& s) {
          return s.first.step == c->step && s.first.head == c->head && s.first.tail == c->tail;
        });
        if (same == sums.end()) {
          sums.emplace_back(*c, out.size());
          out.push_back(StepWarning{w.step, {}});
        } else {
          same->first.rows = add_saturated(same->first.rows, c->rows);
        }
      } else if (std::find_if(out.begin(), out.end(), [&](const StepWarning& o) {
                   return o.step == w.step && o.text == w.text;
                 }) == out.end()) {
        out.push_back(w);
      }
    }
  for (const auto& [c, at] : sums)
    out[at].text = c.head + std::to_string(c.rows) + (c.rows == 1 ? " row whose " : " rows whose ") + c.tail;
  return out;
}

arrow::RecordBatch with_rows_left_out(arrow::RecordBatch batch, std::string_view kernel, const RowsLeftOut& left,
                                      std::string_view what) {
  const std::pair<uint64_t, const char*> reasons[] = {
      {left.null, "null"}, {left.nan, "NaN"}, {left.infinite, "infinite"}, {left.outside, "outside the given extent"}};
  for (const auto& [rows, reason] : reasons)
    if (rows > 0) batch = with_warning(std::move(batch), rows_left_out(kernel, rows, what, reason));
  return batch;
}

BatchResult with_rows_left_out(BatchResult out, std::string_view kernel, const RowsLeftOut& left,
                               std::string_view what) {
  if (!out.ok() || left.total() == 0) return out;
  return with_rows_left_out(std::move(out).value(), kernel, left, what);
}

std::string too_many_rows_message(std::string_view kernel, int64_t rows) {
  return std::string(kernel) + ": input has " + std::to_string(rows) + " rows; at most " +
         std::to_string(kMaxRows32) + " rows are supported";
}

arrow::DataType group_key_output_type(const arrow::DataType& type) {
  if (type.id == arrow::TypeId::Utf8View || (type.id == arrow::TypeId::Dictionary && !type.dict_ordered))
    return arrow::make_type(arrow::TypeId::Utf8);
  return type;
}

namespace {

using arrow::ArrayData;
using arrow::KeyValue;
using arrow::TypeId;

constexpr uint32_t kNoCode = UINT32_MAX;
// Integer columns whose values span at most this many slots are coded through a table.
constexpr uint64_t kDirectRange = uint64_t{1} << 22;
// Group columns whose value counts multiply to at most this many combinations are indexed
// through a table of every combination.
constexpr uint64_t kDenseSlots = uint64_t{1} << 16;

// One column's values coded densely: code of each row, and the key of each code.
struct ColumnCodes {
  std::shared_ptr<uint8_t> memory;  // holds the codes when they are this record's own
  uint32_t* code = nullptr;         // one per row
  std::vector<KeyValue> values;
  uint32_t null_code = kNoCode;
  uint32_t null() {
    if (null_code == kNoCode) {
      null_code = static_cast<uint32_t>(values.size());
      values.push_back(KeyValue::null());
    }
    return null_code;
  }
};

inline bool valid_at(const uint8_t* bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Rows coded through a hash map of a 64-bit key per value (key_of), in order of first
// appearance; value_of gives a new code's key value.
template <class T, class KeyOf, class ValueOf>
void code_hashed(const ArrayData& a, ColumnCodes& out, KeyOf key_of, ValueOf value_of) {
  const int64_t n = a.length;
  const T* v = reinterpret_cast<const T*>(a.buffers[1].data) + a.offset;
  const uint8_t* bits = a.null_count > 0 && a.buffers[0].data ? a.buffers[0].data : nullptr;
  CodeMap<uint64_t> map;
  std::vector<uint32_t> to_value;
  for (int64_t i = 0; i < n; ++i) {
    if (bits && !valid_at(bits, a.offset + i)) {
      out.code[i] = out.null();
      continue;
    }
    const uint64_t key = key_of(v[i]);
    const uint32_t c = map.code(key, mix64(key));
    if (c == to_value.size()) {
      to_value.push_back(static_cast<uint32_t>(out.values.size()));
      out.values.push_back(value_of(v[i]));
    }
    out.code[i] = to_value[c];
  }
}

// Integer columns: through a table over [min, max] when the range is small, else hashed.
template <class T>
void code_integers(const ArrayData& a, ColumnCodes& out) {
  const int64_t n = a.length;
  const T* v = reinterpret_cast<const T*>(a.buffers[1].data) + a.offset;
  const uint8_t* bits = a.null_count > 0 && a.buffers[0].data ? a.buffers[0].data : nullptr;
  auto make_key = [](T x) {
    if constexpr (std::is_signed_v<T>) return KeyValue::from_i64(static_cast<int64_t>(x));
    else return KeyValue::from_u64(static_cast<uint64_t>(x));
  };
  bool any = false;
  T lo{}, hi{};
  for (int64_t i = 0; i < n; ++i) {
    if (bits && !valid_at(bits, a.offset + i)) continue;
    if (!any) {
      lo = hi = v[i];
      any = true;
    } else {
      lo = std::min(lo, v[i]);
      hi = std::max(hi, v[i]);
    }
  }
  if (!any) {
    for (int64_t i = 0; i < n; ++i) out.code[i] = out.null();
    return;
  }
  const uint64_t range = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  // The table is kept to a few entries per row, so that short runs of rows (the chunks of
  // code_column_chunked) do not clear a table far larger than themselves.
  if (range < kDirectRange && range <= 2 * static_cast<uint64_t>(n) + 1024) {
    std::vector<uint32_t> table(static_cast<size_t>(range) + 1, kNoCode);
    for (int64_t i = 0; i < n; ++i) {
      if (bits && !valid_at(bits, a.offset + i)) {
        out.code[i] = out.null();
        continue;
      }
      uint32_t& c = table[static_cast<size_t>(static_cast<uint64_t>(v[i]) - static_cast<uint64_t>(lo))];
      if (c == kNoCode) {
        c = static_cast<uint32_t>(out.values.size());
        out.values.push_back(make_key(v[i]));
      }
      out.code[i] = c;
    }
    return;
  }
  code_hashed<T>(a, out, [](T x) { return static_cast<uint64_t>(x); }, make_key);
}

// Float columns by the key's normalised bit pattern (-0 as 0, every NaN as one).
template <class T>
void code_floats(const ArrayData& a, ColumnCodes& out) {
  auto value_of = [](T x) { return KeyValue::from_f64(static_cast<double>(x)); };
  code_hashed<T>(a, out, [&](T x) { return value_of(x).bits; }, value_of);
}

void code_booleans(const ArrayData& a, ColumnCodes& out) {
  const int64_t n = a.length;
  uint32_t codes[2] = {kNoCode, kNoCode};
  for (int64_t i = 0; i < n; ++i) {
    if (!a.is_valid(i)) {
      out.code[i] = out.null();
      continue;
    }
    const bool b = a.bool_value(i);
    uint32_t& c = codes[b];
    if (c == kNoCode) {
      c = static_cast<uint32_t>(out.values.size());
      out.values.push_back(KeyValue::from_bool(b));
    }
    out.code[i] = c;
  }
}

uint64_t text_hash(std::string_view s) { return XXH3_64bits(s.data(), s.size()); }

// The longest text coded as a number (its bytes and its length in one 64-bit key).
constexpr size_t kShortText = 7;
// Slots of the cache of recent short texts.
constexpr unsigned kRecentBits = 8;
constexpr size_t kRecentTexts = size_t{1} << kRecentBits;

// The key of a text of at most kShortText bytes: its bytes in the low bytes of a number and
// its length in the top one (read as one 8-byte load when 8 bytes may be read).
inline uint64_t short_text_key(const char* text, size_t len, bool can_read_8) {
  uint64_t bytes = 0;
  if (std::endian::native == std::endian::little && can_read_8) {
    std::memcpy(&bytes, text, 8);
    bytes &= (uint64_t{1} << (8 * len)) - 1;
  } else {
    for (size_t j = 0; j < len; ++j) bytes |= uint64_t{static_cast<uint8_t>(text[j])} << (8 * j);
  }
  return bytes | (static_cast<uint64_t>(len) << 56);
}

// Codes of short texts by their keys: the last key seen in each of a few slots and its code,
// looked at first, then a map from key to the column's code.
class ShortTexts {
 public:
  uint32_t code(uint64_t key, const char* text, size_t len, ColumnCodes& out) {
    const Recent& r = recent_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
    return r.key == key ? r.code : miss(key, text, len, out);
  }

 private:
  // A key never has 0xFF as its top byte, so a slot starts empty.
  struct Recent {
    uint64_t key = ~uint64_t{0};
    uint32_t code = 0;
  };

  [[gnu::noinline]] uint32_t miss(uint64_t key, const char* text, size_t len, ColumnCodes& out) {
    const uint32_t c = map_.code(key, mix64(key));
    if (c == to_value_.size()) {
      to_value_.push_back(static_cast<uint32_t>(out.values.size()));
      out.values.push_back(KeyValue::from_str(std::string(text, len)));
    }
    Recent& r = recent_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kRecentBits)];
    r.key = key;
    r.code = to_value_[c];
    return r.code;
  }

  std::array<Recent, kRecentTexts> recent_{};
  CodeMap<uint64_t> map_;
  std::vector<uint32_t> to_value_;  // map code -> code of the column
};

// Texts: every string layout, and dictionaries over them (a dictionary entry is looked up
// once, on its first use; a null entry, or a null dictionary value, is the null key).
void code_texts(const ArrayData& a, ColumnCodes& out) {
  const int64_t n = a.length;
  CodeMap<std::string_view> map;
  std::vector<uint32_t> to_value;
  auto value_code = [&](std::string_view s) {
    const uint32_t c = map.code(s, text_hash(s));
    if (c == to_value.size()) {
      to_value.push_back(static_cast<uint32_t>(out.values.size()));
      out.values.push_back(KeyValue::from_str(std::string(s)));
    }
    return to_value[c];
  };
  if (a.type.id == TypeId::Dictionary) {
    const ArrayData& dict = *a.dictionary;
    std::vector<uint32_t> entry(static_cast<size_t>(dict.length), kNoCode);
    for (int64_t i = 0; i < n; ++i) {
      if (!a.is_valid(i)) {
        out.code[i] = out.null();
        continue;
      }
      const int64_t k = a.dict_index_at(i);
      if (k < 0 || k >= dict.length) panic("group key: dictionary index out of range");
      uint32_t& c = entry[static_cast<size_t>(k)];
      if (c == kNoCode) c = dict.is_valid(k) ? value_code(dict.string_at(k)) : out.null();
      out.code[i] = c;
    }
    return;
  }
  const bool nulls = a.null_count > 0;
  // A text of at most 7 bytes is coded by one number, its bytes and its length, without a
  // text hash or a comparison of texts; longer texts go through the text map. The two never
  // hold the same text, so every text still has one code, given on its first appearance.
  ShortTexts short_texts;
  auto offsets_loop = [&](auto tag) {
    using O = decltype(tag);
    const O* off = reinterpret_cast<const O*>(a.buffers[1].data) + a.offset;
    const char* chars = reinterpret_cast<const char*>(a.buffers[2].data);
    const O end = off[n];  // the texts of these rows lie before it
    uint32_t* const code = out.code;
    for (int64_t i = 0; i < n; ++i) {
      if (nulls && !a.is_valid(i)) {
        code[i] = out.null();
        continue;
      }
      const O at = off[i];
      const size_t len = static_cast<size_t>(off[i + 1] - at);
      if (len > kShortText) {
        code[i] = value_code(std::string_view(chars + at, len));
        continue;
      }
      const uint64_t key = short_text_key(chars + at, len, end - at >= 8);
      code[i] = short_texts.code(key, chars + at, len, out);
    }
  };
  if (a.type.id == TypeId::Utf8) return offsets_loop(int32_t{});
  if (a.type.id == TypeId::LargeUtf8) return offsets_loop(int64_t{});
  for (int64_t i = 0; i < n; ++i) out.code[i] = !nulls || a.is_valid(i) ? value_code(a.string_at(i)) : out.null();
}

// Codes the rows of `a` into code[0 .. a.length).
ColumnCodes code_column(const ArrayData& a, uint32_t* code) {
  ColumnCodes out;
  out.code = code;
  if (a.type.id == TypeId::Boolean) {
    code_booleans(a, out);
  } else if (arrow::is_numeric(a.type.id)) {
    arrow::visit_numeric(a.type.id, [&](auto tag) {
      using T = decltype(tag);
      if constexpr (std::is_floating_point_v<T>)
        code_floats<T>(a, out);
      else
        code_integers<T>(a, out);
    });
  } else if (arrow::is_calendar_time(a.type.id)) {
    // by the stored count (days, milliseconds or the timestamp's unit), as group keys read it
    if (arrow::fixed_bit_width(a.type) == 32)
      code_integers<int32_t>(a, out);
    else
      code_integers<int64_t>(a, out);
  } else if (arrow::is_string(a.type.id) || a.type.id == TypeId::Dictionary) {
    code_texts(a, out);
  } else {
    panic("group key: column type was not checked: " + arrow::type_text(a.type));
  }
  return out;
}

// Rows per chunk when a column is coded on the worker pool, and the most chunks x codes of
// the per-chunk group counts (fixed bounds: nothing depends on the number of threads).
constexpr int64_t kCodeChunkRows = int64_t{1} << 17;
constexpr size_t kCodeCountTable = size_t{1} << 22;

// code_column on the worker pool: each chunk of rows is coded on its own (its values in order
// of first appearance in the chunk), then the chunks' values join in chunk order, so that every
// value gets the code of its first appearance in the column, as in one pass.
ColumnCodes code_column_chunked(const ArrayData& a) {
  const int64_t n = a.length;
  const size_t chunks = static_cast<size_t>((n + kCodeChunkRows - 1) / kCodeChunkRows);
  std::shared_ptr<uint8_t> memory = acquire_buffer(static_cast<size_t>(n) * sizeof(uint32_t));
  uint32_t* const code = reinterpret_cast<uint32_t*>(memory.get());
  if (chunks < 2 || worker_count() < 2) {
    ColumnCodes out = code_column(a, code);
    out.memory = std::move(memory);
    return out;
  }
  // each chunk codes its rows in place, then its codes are renumbered into the column's
  std::vector<ColumnCodes> local(chunks);
  parallel_chunks(chunks, [&](size_t c) {
    ArrayData slice = a;
    slice.offset = a.offset + static_cast<int64_t>(c) * kCodeChunkRows;
    slice.length = std::min(kCodeChunkRows, n - static_cast<int64_t>(c) * kCodeChunkRows);
    local[c] = code_column(slice, code + c * static_cast<size_t>(kCodeChunkRows));
  });
  ColumnCodes out;
  out.memory = std::move(memory);
  out.code = code;
  CodeMap<uint64_t> numbers;
  CodeMap<std::string_view> texts;
  std::vector<uint32_t> to_value;  // map code -> code of the column
  std::vector<std::vector<uint32_t>> remap(chunks);
  std::vector<uint8_t> renumbered(chunks, 0);  // some code of the chunk changes
  for (size_t c = 0; c < chunks; ++c) {
    for (const KeyValue& v : local[c].values) {
      uint32_t column_code;
      if (v.is_null()) {
        column_code = out.null();
      } else {
        const uint32_t m = v.kind == KeyValue::Kind::Str ? texts.code(v.str, text_hash(v.str))
                                                         : numbers.code(v.bits, mix64(v.bits));
        if (m == to_value.size()) {
          to_value.push_back(static_cast<uint32_t>(out.values.size()));
          out.values.push_back(v);
        }
        column_code = to_value[m];
      }
      if (column_code != remap[c].size()) renumbered[c] = 1;
      remap[c].push_back(column_code);
    }
  }
  parallel_chunks(chunks, [&](size_t c) {
    if (!renumbered[c]) return;
    const uint32_t* from = remap[c].data();
    uint32_t* to = code + c * static_cast<size_t>(kCodeChunkRows);
    const size_t rows = static_cast<size_t>(std::min(kCodeChunkRows, n - static_cast<int64_t>(c) * kCodeChunkRows));
    for (size_t i = 0; i < rows; ++i) to[i] = from[to[i]];
  });
  return out;
}

// Group columns with few value combinations (slots: the product of their value counts): each
// column's values are placed in ascending order, and a row's slot is the number whose digits
// are its values' places (the first column the most significant), so slots ascend as the keys
// do and the slots that occur, in order, are the groups. One pass over the rows; a second one
// renumbers them only when some combination does not occur.
void index_combinations(const std::vector<ColumnCodes>& cols, int64_t n, size_t slots, GroupIndex& g) {
  const size_t m = cols.size();
  std::vector<std::vector<uint32_t>> sorted(m), place(m);  // place of a code, code at a place
  std::vector<uint32_t> base(m), stride(m, 1);
  for (size_t k = 0; k < m; ++k) {
    const std::vector<KeyValue>& values = cols[k].values;
    base[k] = static_cast<uint32_t>(values.size());
    sorted[k].resize(values.size());
    for (size_t v = 0; v < values.size(); ++v) sorted[k][v] = static_cast<uint32_t>(v);
    std::sort(sorted[k].begin(), sorted[k].end(), [&](uint32_t a, uint32_t b) { return values[a] < values[b]; });
    place[k].resize(values.size());
    for (size_t p = 0; p < values.size(); ++p) place[k][sorted[k][p]] = static_cast<uint32_t>(p);
  }
  for (size_t k = m; k-- > 1;) stride[k - 1] = stride[k] * base[k];
  const uint32_t* digit0 = cols[0].code;
  const uint32_t* digit1 = cols[1].code;
  const uint32_t* place0 = place[0].data();
  const uint32_t* place1 = place[1].data();
  const uint32_t base1 = base[1];
  auto slot_of = [&](int64_t i) {
    uint32_t s = place0[digit0[i]] * base1 + place1[digit1[i]];
    for (size_t k = 2; k < m; ++k) s = s * base[k] + place[k][cols[k].code[i]];
    return s;
  };

  const size_t chunks = static_cast<size_t>((n + kCodeChunkRows - 1) / kCodeChunkRows);
  const size_t table_chunks = chunks >= 2 && worker_count() >= 2 && chunks * slots <= kCodeCountTable ? chunks : 1;
  const int64_t rows_per = table_chunks == 1 ? n : kCodeChunkRows;
  std::vector<uint32_t> row_group(static_cast<size_t>(n));
  std::vector<int64_t> size(table_chunks * slots), first(table_chunks * slots);
  parallel_chunks(table_chunks, [&](size_t c) {
    // counted apart from the other chunks' tables (no cache line shared while counting)
    std::vector<int64_t> sz(slots, 0), fr(slots, -1);
    const int64_t r0 = static_cast<int64_t>(c) * rows_per, r1 = std::min(n, r0 + rows_per);
    for (int64_t i = r0; i < r1; ++i) {
      const uint32_t s = slot_of(i);
      row_group[i] = s;
      if (sz[s]++ == 0) fr[s] = i;
    }
    std::copy(sz.begin(), sz.end(), size.begin() + static_cast<std::ptrdiff_t>(c * slots));
    std::copy(fr.begin(), fr.end(), first.begin() + static_cast<std::ptrdiff_t>(c * slots));
  });

  std::vector<uint32_t> group_of_slot(slots, kNoCode);
  for (size_t s = 0; s < slots; ++s) {
    int64_t total = 0, first_row = -1;
    for (size_t c = 0; c < table_chunks; ++c) {
      total += size[c * slots + s];
      if (first_row < 0) first_row = first[c * slots + s];
    }
    if (total == 0) continue;
    group_of_slot[s] = static_cast<uint32_t>(g.keys.size());
    g.group_size.push_back(total);
    g.group_first_row.push_back(first_row);
    arrow::GroupKey key;
    key.reserve(m);
    for (size_t k = 0; k < m; ++k) key.push_back(cols[k].values[sorted[k][s / stride[k] % base[k]]]);
    g.keys.push_back(std::move(key));
  }
  if (g.keys.size() < slots) {
    const size_t renumber_chunks = chunks >= 2 && worker_count() >= 2 ? chunks : 1;
    const int64_t per = renumber_chunks == 1 ? n : kCodeChunkRows;
    parallel_chunks(renumber_chunks, [&](size_t c) {
      const int64_t r0 = static_cast<int64_t>(c) * per, r1 = std::min(n, r0 + per);
      for (int64_t i = r0; i < r1; ++i) row_group[i] = group_of_slot[row_group[i]];
    });
  }
  g.row_group = std::move(row_group);
}

}  // namespace

TransformResult<GroupIndex> index_groups(const arrow::RecordBatch& batch,
                                         std::span<const std::string> groupby,
                                         std::string_view kernel) {
  if (!batch.schema) panic("index_groups: record batch without schema");
  GroupIndex g;
  auto positions = lookup_column_indices(*batch.schema, groupby, groupby_not_found_message(kernel));
  if (!positions.ok()) return err(std::move(positions).error());
  auto types = check_groupby_column_types(*batch.schema, positions.value(), groupby, kernel);
  if (!types.ok()) return err(std::move(types).error());
  g.columns = std::move(positions).value();
  for (size_t k = 0; k < g.columns.size(); ++k) {
    g.fields.push_back(arrow::field(groupby[k], group_key_output_type(types.value()[k]), true));
    const bool dictionary = g.fields.back().type.id == arrow::TypeId::Dictionary;
    g.dictionaries.push_back(dictionary ? batch.columns[g.columns[k]]->dictionary : nullptr);
  }
  const int64_t n = batch.num_rows;
  if (g.columns.empty()) {
    g.keys.emplace_back();
    g.group_size.push_back(n);
    g.group_first_row.push_back(n > 0 ? 0 : -1);
    return g;
  }
  if (n == 0) return g;
  if (n > kMaxRows32) return err(too_many_rows_message(kernel, n));
  for (size_t c : g.columns)
    if (!batch.columns[c] || batch.columns[c]->length < n)
      panic("index_groups: group column shorter than its record batch");

  std::vector<ColumnCodes> cols;
  cols.reserve(g.columns.size());
  for (size_t c : g.columns) cols.push_back(code_column_chunked(*batch.columns[c]));
  const size_t chunks = static_cast<size_t>((n + kCodeChunkRows - 1) / kCodeChunkRows);
  const bool on_pool = chunks >= 2 && worker_count() >= 2;

  uint64_t slots = 1;
  for (const ColumnCodes& c : cols) slots = std::min<uint64_t>(slots * c.values.size(), kDenseSlots + 1);
  if (cols.size() >= 2 && slots <= kDenseSlots && slots <= 2 * static_cast<uint64_t>(n) + 1024) {
    index_combinations(cols, n, static_cast<size_t>(slots), g);
    return g;
  }

  // Codes of the first column, then of each further column combined with the codes so far.
  uint32_t* const code = cols[0].code;  // the combined codes, written over the first column's
  size_t count = cols[0].values.size();
  std::vector<std::vector<uint32_t>> parts(1);  // component codes of each combined code
  parts[0].resize(count);
  for (size_t v = 0; v < count; ++v) parts[0][v] = static_cast<uint32_t>(v);
  for (size_t k = 1; k < cols.size(); ++k) {
    const uint32_t* next = cols[k].code;
    CodeMap<uint64_t> map;
    std::vector<std::vector<uint32_t>> combined(k + 1);
    for (int64_t i = 0; i < n; ++i) {
      const uint64_t key = (uint64_t{code[i]} << 32) | next[i];
      const uint32_t c = map.code(key, mix64(key));
      if (c == combined[0].size()) {
        for (size_t p = 0; p < k; ++p) combined[p].push_back(parts[p][code[i]]);
        combined[k].push_back(next[i]);
      }
      code[i] = c;
    }
    parts = std::move(combined);
    count = parts[0].size();
  }

  // Keys of the codes, sorted; each row's code becomes its group's rank.
  std::vector<arrow::GroupKey> keys(count);
  for (size_t c = 0; c < count; ++c) {
    keys[c].reserve(cols.size());
    for (size_t p = 0; p < cols.size(); ++p) keys[c].push_back(cols[p].values[parts[p][c]]);
  }
  std::vector<uint32_t> order(count);
  for (size_t c = 0; c < count; ++c) order[c] = static_cast<uint32_t>(c);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  std::vector<uint32_t> rank(count);
  g.keys.reserve(count);
  for (size_t r = 0; r < count; ++r) {
    rank[order[r]] = static_cast<uint32_t>(r);
    g.keys.push_back(std::move(keys[order[r]]));
  }
  g.group_size.assign(count, 0);
  g.group_first_row.assign(count, -1);
  std::vector<uint32_t> row_group(static_cast<size_t>(n));
  if (on_pool && chunks * count <= kCodeCountTable) {
    // Chunks of rows on the pool, each with counts and first rows of its own, joined in chunk
    // order.
    std::vector<int64_t> size(chunks * count, 0), first(chunks * count, -1);
    parallel_chunks(chunks, [&](size_t c) {
      // counted apart from the other chunks' tables (no cache line shared while counting)
      std::vector<int64_t> sz(count, 0), fr(count, -1);
      const int64_t r0 = static_cast<int64_t>(c) * kCodeChunkRows, r1 = std::min(n, r0 + kCodeChunkRows);
      for (int64_t i = r0; i < r1; ++i) {
        const uint32_t r = rank[code[i]];
        row_group[i] = r;
        if (sz[r]++ == 0) fr[r] = i;
      }
      std::copy(sz.begin(), sz.end(), size.begin() + static_cast<std::ptrdiff_t>(c * count));
      std::copy(fr.begin(), fr.end(), first.begin() + static_cast<std::ptrdiff_t>(c * count));
    });
    for (size_t c = 0; c < chunks; ++c)
      for (size_t r = 0; r < count; ++r) {
        g.group_size[r] += size[c * count + r];
        if (g.group_first_row[r] < 0) g.group_first_row[r] = first[c * count + r];
      }
  } else {
    for (int64_t i = 0; i < n; ++i) {
      const uint32_t r = rank[code[i]];
      row_group[i] = r;
      if (g.group_size[r]++ == 0) g.group_first_row[r] = i;
    }
  }
  g.row_group = std::move(row_group);
  return g;
}

std::vector<std::vector<int64_t>> group_row_lists(const GroupIndex& index, int64_t num_rows) {
  std::vector<std::vector<int64_t>> rows(index.keys.size());
  for (size_t k = 0; k < rows.size(); ++k) rows[k].reserve(static_cast<size_t>(index.group_size[k]));
  for (int64_t r = 0; r < num_rows; ++r) rows[index.group_of(r)].push_back(r);
  return rows;
}

std::vector<size_t> groups_by_first_row(const GroupIndex& index) {
  std::vector<size_t> order(index.keys.size());
  for (size_t g = 0; g < order.size(); ++g) order[g] = g;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return index.group_first_row[a] < index.group_first_row[b]; });
  return order;
}

std::vector<size_t> non_null_groups_by_first_row(const GroupIndex& index) {
  std::vector<size_t> order = groups_by_first_row(index);
  std::erase_if(order, [&](size_t g) { return index.keys[g][0].is_null(); });
  return order;
}

TransformResult<RowGroups> group_rows(const arrow::RecordBatch& batch,
                                      std::span<const std::string> groupby,
                                      std::string_view kernel) {
  auto index = index_groups(batch, groupby, kernel);
  if (!index.ok()) return err(std::move(index).error());
  GroupIndex& ix = index.value();
  RowGroups g;
  g.rows = group_row_lists(ix, batch.num_rows);
  g.columns = std::move(ix.columns);
  g.fields = std::move(ix.fields);
  g.dictionaries = std::move(ix.dictionaries);
  g.keys = std::move(ix.keys);
  return g;
}

TransformResult<std::vector<arrow::ArrayRef>> materialize_group_columns(
    const std::vector<arrow::Field>& fields, const std::vector<arrow::GroupKey>& keys,
    std::string_view kernel, std::span<const arrow::ArrayRef> dictionaries) {
  std::vector<arrow::ArrayRef> out;
  out.reserve(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    auto col = arrow::materialize_group_key_column(keys, k, fields[k].type,
                                                   k < dictionaries.size() ? dictionaries[k] : nullptr);
    if (!col.ok()) return err(std::string(kernel) + ": " + col.error());
    out.push_back(std::move(col).value());
  }
  return out;
}

TransformResult<std::vector<arrow::ArrayRef>> materialize_group_columns(const RowGroups& groups,
                                                                        std::string_view kernel) {
  return materialize_group_columns(groups.fields, groups.keys, kernel, groups.dictionaries);
}

}  // namespace tvx::transform
