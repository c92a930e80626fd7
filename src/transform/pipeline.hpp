// The transform pipeline: one transform applied to a record batch (the dispatcher, one arm
// per TransformSpec tag), the extra tables a step publishes beside its result, the named
// chain that runs a list of transforms, and the grouping shared by the grouping kernels.
//
// Kernel contract: a kernel takes its variant's record and the input batch by reference and
// returns a new batch (columns it passes through are shared, never copied) or a
// TransformError. A TransformError is the message text raised to Python as ValueError;
// every message starts with the kernel's prefix ("data_filter: ...").
#pragma once
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/group_key.hpp"
#include "base/result.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::transform {

// The message of a failed transform step.
using TransformError = std::string;
template <class T>
using TransformResult = Result<T, TransformError>;
using BatchResult = TransformResult<arrow::RecordBatch>;

// Key under which the chain always publishes its final batch.
inline constexpr const char* FINAL_OUTPUT_KEY = "__final__";

// Named outputs of a run: output name -> batch (batches share their columns).
using NamedOutputs = std::map<std::string, arrow::RecordBatch, std::less<>>;

struct PlotSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PlotSize&, const PlotSize&) = default;
};

// A column that a chain's step names and the step's input lacks: in one of its arguments
// ("groupby[0]", "ops[1].field"), or in the expression of a filter or a calculation.
struct StepColumn {
  std::size_t step = 0;        // the step's place in the chain
  std::string argument;        // "predicate", "expr", "field", "groupby[0]", ...
  std::string field;
  std::optional<std::size_t> position;  // of the name in the expression, for an expression's
  std::string closest;         // "; closest column: 'day'" or "; the columns are ..."
};

// What the kernels of one render make together, over all its steps and facet panels: the
// bounds one call of Violin (its outline points) and of Contour (its (level, cell) crossings and
// the vertices it writes, together) is held to, limits::kGridCells each, count over the whole
// render when its context carries this. Each kernel adds what it made.
struct RenderAllowance {
  uint64_t outline_points = 0;
  uint64_t contour_made = 0;
};

// a + b, or the largest count when the sum would pass it (counts of work weighed against a bound).
inline uint64_t add_saturated(uint64_t a, uint64_t b) {
  uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// Contour's plan of its input (its surfaces and crossings), made when the step is weighed before
// it runs.
struct ContourPlan;

// The warning text of a step's output (a fit that did not converge, rows left out), with the
// step's place in the chain that ran it.
struct StepWarning {
  std::size_t step = 0;
  std::string text;
};

// What every step of a chain receives: the outputs published so far in the run and the pixel
// size of the panel being drawn (absent when the caller does not know it).
struct TransformContext {
  NamedOutputs outputs;
  std::optional<PlotSize> plot_size;
  // When set, the render's allowance, which Violin and Contour draw on (else each call is
  // bounded on its own).
  RenderAllowance* allowance = nullptr;
  // Contour's plan of the batch the first step apply_transforms_named runs reads, made when it
  // was weighed (allowance_refusal), for that step alone.
  std::shared_ptr<const ContourPlan> contour_plan;
  // When set, apply_transforms_named appends the warning text of every step whose output
  // carries one (a fit that did not converge), in step order.
  std::vector<StepWarning>* warnings = nullptr;
  // When set, apply_transforms_named says here which column a failed step names that its input
  // lacks, before it returns the step's error.
  std::optional<StepColumn>* unknown_field = nullptr;
};

// The first column the expression `text` (the `argument` of a step) names that `input` lacks,
// or none; its step is 0.
std::optional<StepColumn> unknown_expression_field(const char* argument, std::string_view text,
                                                   const arrow::RecordBatch& input);
// "{kernel}: unknown column 'dya' referenced by the predicate at position 6; closest column: 'day'".
std::string unknown_expression_field_message(std::string_view kernel, const StepColumn& f);

// A column a step names in its arguments: the argument's place ("field", "groupby[1]",
// "ops[0].field") and the column.
struct ColumnArgument {
  std::string argument;
  std::string column;
};
// The columns a step names in its arguments, in the order of its arguments (a count's "*" and
// a reorder's index from a named output are none of its input's).
std::vector<ColumnArgument> column_arguments(const spec::TransformSpec& spec);
// The first column a step names (in its expression or its arguments) that `input` lacks, or
// none; its step is 0.
std::optional<StepColumn> unknown_step_column(const spec::TransformSpec& spec, const arrow::RecordBatch& input);

// ---- dispatch

// The text of an arm whose kernel is not built yet: "{tag name}: transform not available yet".
std::string transform_not_available_message(std::size_t tag);

// Runs the kernel of the spec's tag. The context kernels (violin, contour, raster, hex, swarm,
// reorder) receive the context (violin only its plot width and allowance, contour its
// allowance); every other tag goes to apply_transform.
BatchResult apply_transform_with_context(const spec::TransformSpec& spec,
                                         const arrow::RecordBatch& batch,
                                         const TransformContext& context);
// The dispatcher proper, without a context (the context kernels get an empty one; reorder none).
BatchResult apply_transform(const spec::TransformSpec& spec, const arrow::RecordBatch& batch);

// ---- secondary outputs

using SecondaryOutputs = std::vector<std::pair<std::string, arrow::RecordBatch>>;

// Extra (name, batch) tables of one successful step, in publication order: "qq_line" for a
// QQ step with emit_line, the outlier and depth tables of a letter-value step; the linkage
// tables once that kernel exists.
TransformResult<SecondaryOutputs> secondary_transform_outputs(const spec::TransformSpec& spec,
                                                              const arrow::RecordBatch& input,
                                                              const arrow::RecordBatch& output);

// The one-row QQ reference line from a QQ output (column 0 theoretical, column 1 sample);
// none when no row has a finite theoretical value.
TransformResult<std::optional<arrow::RecordBatch>> qq_reference_line(
    const arrow::RecordBatch& qq_output);

// ---- warnings

// Schema metadata key of a step's warning text (a usable result with a caveat: a fit that did
// not converge, rows left out of an estimate); apply_transforms_named hands each one on.
inline constexpr const char* kWarningMetadataKey = "warning";
// The batch with `text` among its schema's warnings (the schema copied, the columns shared).
arrow::RecordBatch with_warning(arrow::RecordBatch batch, std::string text);
// The rows an estimate leaves out, by the reason their values show: a null, a NaN or an
// infinite value (a point at infinity has no place on a grid or a curve). A row is counted once,
// under the first of these its values hold.
struct RowsLeftOut {
  uint64_t null = 0, nan = 0, infinite = 0;
  // Finite values outside an extent the transform was given (a bin's `extent`).
  uint64_t outside = 0;
  // Whether a valid value `v` is kept (it is finite); else counted as NaN or as infinite.
  bool keep(double v) {
    if (v - v == 0.0) return true;
    ++(v != v ? nan : infinite);
    return false;
  }
  // Whether the row of a valid value `v` is kept, counted as null when `valid` is false.
  bool keep(bool valid, double v) {
    if (valid) return keep(v);
    ++null;
    return false;
  }
  // Whether a point (x, y) is kept: counted under the first reason either value shows. A value
  // `v` it carries (to add up in its cell) leaves it out as well when null or NaN.
  bool keep(bool x_valid, double x, bool y_valid, double y, bool v_valid = true, double v = 0.0) {
    if (!x_valid || !y_valid || !v_valid) return keep(false, 0.0);
    if (x != x || y != y || v != v) return keep(std::numeric_limits<double>::quiet_NaN());
    return keep(x) && keep(y);
  }
  uint64_t total() const { return null + nan + infinite + outside; }
  RowsLeftOut& operator+=(const RowsLeftOut& o) {
    null += o.null;
    nan += o.nan;
    infinite += o.infinite;
    outside += o.outside;
    return *this;
  }
};
// The warning of `rows` rows an estimate left out for a `reason` their values show: "{kernel}:
// left out 1 row whose {what} is {reason}", "... 3 rows whose ..."; `what` names the columns
// ("'x'", "'x' or 'y'").
std::string rows_left_out(std::string_view kernel, uint64_t rows, std::string_view what, std::string_view reason);
// The warnings of the facet panels' runs of one chain, in order, each text of a step once; those
// of rows left out (rows_left_out) by one step for one reason are one, of the rows of every panel
// (the panels hold rows apart): "left out 1 row whose 'v' is null" in two panels is "left out 2
// rows ...".
std::vector<StepWarning> join_panel_warnings(std::span<const std::vector<StepWarning>> panels);
// The batch with one warning for each reason its estimate left rows out (null, NaN, infinite,
// outside the given extent, in that order), none for a reason that left none out.
arrow::RecordBatch with_rows_left_out(arrow::RecordBatch batch, std::string_view kernel, const RowsLeftOut& left,
                                      std::string_view what);
BatchResult with_rows_left_out(BatchResult out, std::string_view kernel, const RowsLeftOut& left,
                               std::string_view what);

// ---- named chain

// A chain between two of its steps: the outputs published so far and the batch the next step
// reads.
struct ChainState {
  NamedOutputs outputs;
  arrow::RecordBatch current;
};

// Steps [first, last) of the chain run on `state`, as apply_transforms_named runs them (a
// step's number is its place in the whole chain); the first failing step's error.
Status<TransformError> run_chain_steps(std::span<const spec::TransformSpec> transforms, std::size_t first,
                                       std::size_t last, ChainState& state, const TransformContext& context);

// The place of the first step of the chain whose kernel draws on the render's allowance
// (Violin, Contour), or the chain's length.
std::size_t first_allowance_step(std::span<const spec::TransformSpec> transforms);

// Such a step weighed on the batch it reads in one facet panel: its work (Violin's outlines,
// Contour's crossings and vertices), counted without doing it, and what the count made that the
// step's run takes again (Contour's plan, when it listed the crossings within the allowance and
// about `bytes`) and about its bytes. An input its kernel refuses weighs nothing: it says so when
// it runs.
struct WeighedStep {
  uint64_t count = 0;
  uint64_t vertices = 0;
  std::shared_ptr<const ContourPlan> contour_plan;
  uint64_t bytes = 0;
};
WeighedStep weigh_step(const spec::TransformSpec& step, const arrow::RecordBatch& input,
                       const RenderAllowance& allowance, uint64_t bytes);
// The refusal of that step over the panels weighed, when together they would take more than the
// allowance leaves (before any of them runs); none when they fit.
std::optional<TransformError> allowance_refusal(const spec::TransformSpec& step, std::span<const WeighedStep> weighed,
                                                const RenderAllowance& allowance);

// Runs the transforms in order. A named step publishes its result under its name and the
// next step reads the same input again; an unnamed step's result becomes the current batch.
// Secondary outputs are published after each step, before the step's own name. The final
// batch is always published under FINAL_OUTPUT_KEY. The first failing step's error is
// returned unchanged. The context's outputs are not read; its plot size and allowance reach every
// step.
TransformResult<NamedOutputs> apply_transforms_named(std::span<const spec::TransformSpec> transforms,
                                                     const arrow::RecordBatch& batch,
                                                     const TransformContext& context);

// ---- grouping convention of the grouping kernels
// Every grouping kernel groups through these helpers, so every kernel accepts the same
// key columns (is_groupby_column_type: numbers, Boolean, and every string layout, plain or
// dictionary-encoded, as Polars exports them) and orders groups the same way.

// Largest row count the grouping helpers (and the kernels that keep 32-bit row or group
// numbers) accept.
inline constexpr int64_t kMaxRows32 = 4294967295;
// "{kernel}: input has {} rows; at most 4294967295 rows are supported"
std::string too_many_rows_message(std::string_view kernel, int64_t rows);

// The type of a group column rebuilt from keys: Utf8View and unordered string dictionaries
// come back as Utf8, every other accepted type (an ordered dictionary, whose order its
// categories keep) as itself.
arrow::DataType group_key_output_type(const arrow::DataType& type);

// Each row's group, with the groups in ascending key order. A null value is a key component
// of its own; keys compare component by component in KeyValue order.
struct GroupIndex {
  std::vector<size_t> columns;            // schema positions of the group columns
  std::vector<arrow::Field> fields;       // output key fields (input name, output type, nullable)
  // Of each group column whose output is a dictionary, the input's dictionary; else null.
  std::vector<arrow::ArrayRef> dictionaries;
  std::vector<arrow::GroupKey> keys;      // one per group, ascending
  std::vector<uint32_t> row_group;        // group of each row; empty without group columns
  std::vector<int64_t> group_size;        // rows of each group
  std::vector<int64_t> group_first_row;   // first row of each group (-1 for an empty group)
  // Group of row r (0 when there is no group column).
  uint32_t group_of(int64_t r) const { return row_group.empty() ? 0 : row_group[static_cast<size_t>(r)]; }
};

// Looks up every name ("{kernel}: groupby column '{}' not found"), then checks every type
// ("{kernel}: groupby column '{}' has unsupported dtype {}; supported: ..."), then indexes
// the rows (a batch of more than kMaxRows32 rows with group columns: too_many_rows_message).
// An empty list gives one group with the empty key holding every row, even over an empty
// batch; a non-empty list over an empty batch gives no group. Hashes each column's values
// once; integer columns of a small range are indexed directly.
TransformResult<GroupIndex> index_groups(const arrow::RecordBatch& batch,
                                         std::span<const std::string> groupby,
                                         std::string_view kernel);

// Rows grouped by the values of the groupby columns: groups in ascending key order, the rows
// of each group in input order.
struct RowGroups {
  std::vector<size_t> columns;              // schema positions of the group columns
  std::vector<arrow::Field> fields;         // their fields as output key fields (nullable)
  std::vector<arrow::ArrayRef> dictionaries;  // as GroupIndex's
  std::vector<arrow::GroupKey> keys;        // one per group, ascending
  std::vector<std::vector<int64_t>> rows;   // rows of each group
};

// The rows of each group of an index, ascending.
std::vector<std::vector<int64_t>> group_row_lists(const GroupIndex& index, int64_t num_rows);
// The groups of an index in order of first appearance.
std::vector<size_t> groups_by_first_row(const GroupIndex& index);
// The groups of a one-column index whose key is not null, in order of first appearance.
std::vector<size_t> non_null_groups_by_first_row(const GroupIndex& index);

// index_groups with the rows listed per group.
TransformResult<RowGroups> group_rows(const arrow::RecordBatch& batch,
                                      std::span<const std::string> groupby,
                                      std::string_view kernel);

// The group columns rebuilt from the keys, one row per group, each with the input column's
// name and its output type (a dictionary over the one of `dictionaries` at its place); a
// failure is "{kernel}: {}" with the library's text.
TransformResult<std::vector<arrow::ArrayRef>> materialize_group_columns(
    const std::vector<arrow::Field>& fields, const std::vector<arrow::GroupKey>& keys,
    std::string_view kernel, std::span<const arrow::ArrayRef> dictionaries);
TransformResult<std::vector<arrow::ArrayRef>> materialize_group_columns(const RowGroups& groups,
                                                                        std::string_view kernel);

// ---- kernels of this subsystem

// Identity: the input batch itself (schema and columns shared).
BatchResult identity_transform(const spec::IdentitySpec& spec, const arrow::RecordBatch& batch);
// DataFilter: the rows whose predicate is truthy, in input order.
BatchResult data_filter(const spec::FilterSpec& spec, const arrow::RecordBatch& batch);
// DataCalculate: the batch with the calculated column, replacing a column of the same name
// in place (the first one) or appended after the input's columns.
BatchResult data_calculate(const spec::CalculateSpec& spec, const arrow::RecordBatch& batch);

}  // namespace tvx::transform
