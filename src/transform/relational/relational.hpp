// Kernels of the relational transforms, one file each: aggregate, data_aggregate (with
// join_aggregate), bin, data_bin, data_stack, fold, pivot, unpivot, flatten, impute,
// time_unit, data_window, top_k, sample and reorder. Each takes its record and the input batch
// and returns a new batch (columns passed through are shared) or the message of its failure,
// prefixed with the kernel's name.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "base/limits.hpp"
#include "transform/batch_columns.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

// Aggregate: one row per group (ascending keys): the key columns, then one Float64 column
// per op.
BatchResult stat_aggregate(const spec::AggregateSpec& spec, const arrow::RecordBatch& batch);
// DataAggregate: as Aggregate, with its own checks; a non-count aggregate over a column that
// is not Float64 gives NaN.
BatchResult data_aggregate(const spec::DataAggregateSpec& spec, const arrow::RecordBatch& batch);
// JoinAggregate: every input row with its group's aggregates appended.
BatchResult data_join_aggregate(const spec::JoinAggregateSpec& spec, const arrow::RecordBatch& batch);

// The largest number of bins a histogram may have (Bin and Bin2D).
inline constexpr uint64_t kMaxBinCount = limits::kBinCount;
// Bin over the listed rows (all rows when absent): bin_start, bin_end, count, density.
BatchResult stat_bin(const spec::BinSpec& spec, const arrow::RecordBatch& batch,
                     std::optional<std::span<const int64_t>> rows = std::nullopt);
// Bin per value of the group-by column (groups in order of first appearance, null rows
// left out), the group column appended.
BatchResult stat_bin_grouped(const spec::BinSpec& spec, const arrow::RecordBatch& batch);
// Bin as the dispatcher runs it: grouped when the spec has a group-by column.
BatchResult bin_transform(const spec::BinSpec& spec, const arrow::RecordBatch& batch);

BatchResult data_bin(const spec::DataBinSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_stack(const spec::DataStackSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_fold(const spec::FoldSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_pivot(const spec::PivotSpec& spec, const arrow::RecordBatch& batch);
// The operations of DataPivot: "sum|mean|count|min|max|first|last".
const char* pivot_op_choices();
bool is_pivot_op(std::string_view op);
BatchResult stat_unpivot(const spec::UnpivotSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_flatten(const spec::FlattenSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_impute(const spec::ImputeSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_timeunit(const spec::TimeUnitSpec& spec, const arrow::RecordBatch& batch);
// The units of TimeUnit: "year|quarter|month|week|day|day_of_week|hour|minute|second".
const char* time_unit_choices();
bool is_time_unit(std::string_view unit);
BatchResult data_window(const spec::DataWindowSpec& spec, const arrow::RecordBatch& batch);
BatchResult data_top_k(const spec::TopKSpec& spec, const arrow::RecordBatch& batch);
// The scoring operations of TopK ("count|mean|sum|min|max") and its orders: "ascending" or
// "asc" ranks the lowest scores first, "descending" or "desc" the highest; none for another text.
const char* top_k_op_choices();
bool is_top_k_op(std::string_view op);
std::optional<bool> top_k_ascending(std::string_view sort);
BatchResult data_sample(const spec::SampleSpec& spec, const arrow::RecordBatch& batch);
// Reorder: the index column from the input, or from the named output `from` of the
// context (none: the from-without-context error).
BatchResult stat_reorder(const spec::ReorderSpec& spec, const arrow::RecordBatch& batch,
                         const TransformContext* context);

// ---- shared by these kernels

// A Float64 column reduced per group with `fn`, null and NaN entries skipped (one value per
// group of the index, rows 0..n-1).
std::vector<double> reduce_float64_groups(const arrow::ArrayData& column, const GroupIndex& groups,
                                          int64_t n, spec::AggregateFn fn);
// The number of non-null entries of any column per group.
std::vector<double> count_valid_groups(const arrow::ArrayData& column, const GroupIndex& groups,
                                       int64_t n);
// An aggregate of a column per group: reduce_float64_groups over Float64; for Count, the
// entries that are neither null nor NaN over Float32 and count_valid_groups over any other
// type; none for another fn over another type.
std::optional<std::vector<double>> aggregate_column_groups(const arrow::ArrayData& column,
                                                           const GroupIndex& groups, int64_t n,
                                                           spec::AggregateFn fn);
// Whether the three aggregate transforms (Aggregate, DataAggregate, JoinAggregate) read a column
// of this type with `fn`: count every column; distinct every column of single values (not a
// list, struct, map or union); the others numbers, dates and times as the transforms read them
// (reads_as_numbers) and Booleans as 0 and 1.
bool aggregate_fn_reads(spec::AggregateFn fn, const arrow::DataType& type);
// Whether an aggregate of the three transforms counts its group's rows and names no column: a
// count whose field is empty or "*".
bool counts_rows(spec::AggregateFn fn, std::string_view field);
// Their refusal of an aggregate's `field` that names no column: "{kernel}: column '{field}' not
// found", and for "*" with another function than count, that "*" is the rows of a count alone.
std::string aggregate_column_missing(std::string_view kernel, std::string_view field);
// Their refusal of a column `fn` does not read: "{kernel}: {fn} cannot read column '{field}' of
// dtype {type}; ...", saying what it reads.
std::string aggregate_fn_refusal(std::string_view kernel, spec::AggregateFn fn, std::string_view field,
                                 const arrow::DataType& type);
// An aggregate per group of a column `fn` reads (aggregate_fn_reads): Count as
// aggregate_column_groups counts it; Distinct over an integer or time column counts its
// different stored values, over a text its different texts, over any other column of neither
// numbers nor Booleans its different stored bytes; any other fn (and Distinct over floats and
// Booleans) over the column read as numbers, a Boolean as 0 and 1.
std::vector<double> aggregate_any_column_groups(const arrow::ArrayRef& column, const GroupIndex& groups,
                                                int64_t n, spec::AggregateFn fn);
// A grouped result, one row per key: the key columns of `keys` under key_fields (over the
// index's dictionaries), then the value columns under nullable Float64 fields of the names; a
// failure is returned as it stands.
BatchResult grouped_float64_batch(std::string_view kernel, const GroupIndex& index,
                                  const std::vector<arrow::GroupKey>& keys,
                                  std::span<const std::string> names,
                                  std::vector<arrow::ArrayRef> value_columns);

// The value type of stacked columns (DataFold, Unpivot): their type when all are equal, else
// Float64 when all are integers or Float32/Float64; none otherwise.
std::optional<arrow::DataType> common_stacking_type(std::span<const arrow::DataType> types);
// Utf8: each name repeated n times, in order.
Result<arrow::ArrayRef> repeated_names_column(std::span<const std::string> names, int64_t n);

// The input's fields and columns followed by the new ones.
BatchResult append_columns(std::string_view kernel, const arrow::RecordBatch& batch,
                           std::vector<arrow::Field> fields, std::vector<arrow::ArrayRef> columns);

}  // namespace tvx::transform
