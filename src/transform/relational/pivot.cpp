// DataPivot: the distinct values of one column become Float64 columns, named by the values'
// texts (as a category axis prints them), filled per group with an aggregate of a value column.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "base/limits.hpp"
#include "base/panic.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

enum class PivotOp { Sum, Mean, Count, Min, Max, First, Last };

// The single list of accepted names: is_pivot_op and data_pivot both go through it, so they cannot
// disagree.
std::optional<PivotOp> pivot_op(std::string_view op) {
  if (op == "sum") return PivotOp::Sum;
  if (op == "mean") return PivotOp::Mean;
  if (op == "count") return PivotOp::Count;
  if (op == "min") return PivotOp::Min;
  if (op == "max") return PivotOp::Max;
  if (op == "first") return PivotOp::First;
  if (op == "last") return PivotOp::Last;
  return std::nullopt;
}

// Cells above this many are refused rather than allocated.
constexpr uint64_t kMaxPivotCells = limits::kPivotCells;

// Running state of one group and pivot text. Every aggregate is kept up in a single pass, and the
// operation only matters when result reads the cell.
struct Cell {
  // Negative zero leaves any added value unchanged, where 0.0 + -0.0 would give 0.0; a cell of
  // only -0.0 values thus sums to -0.0.
  double sum = -0.0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double first = 0.0, last = 0.0;
  int64_t count = 0;
  void add(double v) {
    // Relies on count still being the number of earlier values, so the increment has to stay last.
    if (count == 0) first = v;
    last = v;
    sum = sum + v;
    min = std::fmin(min, v);
    max = std::fmax(max, v);
    ++count;
  }
  double result(PivotOp op) const {
    // A cell without values is NaN for every operation, count included, which gives NaN rather
    // than 0. This also keeps the starting infinities and a division by zero out of the output.
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    switch (op) {
      case PivotOp::Sum: return sum;
      case PivotOp::Mean: return sum / static_cast<double>(count);
      case PivotOp::Count: return static_cast<double>(count);
      case PivotOp::Min: return min;
      case PivotOp::Max: return max;
      case PivotOp::First: return first;
      case PivotOp::Last: return last;
    }
    return sum;
  }
};

}  // namespace

const char* pivot_op_choices() { return "sum|mean|count|min|max|first|last"; }
bool is_pivot_op(std::string_view op) { return pivot_op(op).has_value(); }

BatchResult data_pivot(const spec::PivotSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_pivot";
  if (!batch.schema) panic("data_pivot: record batch without schema");
  const auto op = pivot_op(spec.op);
  // An unknown operation panics instead of returning an error, so the name has to be checked with
  // is_pivot_op before the call.
  if (!op) panic("data_pivot: an operation the record's checks let through");
  const auto fpos = batch.schema->find(spec.field);
  if (!fpos) return err("data_pivot: column '" + spec.field + "' not found");
  if (!is_groupby_column_type(batch.schema->fields[*fpos].type))
    return err(unsupported_key_type_message(kernel, "pivot", spec.field, batch.schema->fields[*fpos].type));
  const auto vpos = batch.schema->find(spec.value);
  if (!vpos) return err("data_pivot: column '" + spec.value + "' not found");
  if (!reads_as_numbers(batch.schema->fields[*vpos].type))
    return err("data_pivot: column '" + spec.value + "' must hold numbers, dates or times");
  const std::vector<std::string> groupby = spec.groupby ? *spec.groupby : std::vector<std::string>{};
  auto index = index_groups(batch, groupby, kernel);
  if (!index.ok()) return err(std::move(index).error());
  const GroupIndex& groups = index.value();
  const ArrayData& field = *batch.columns[*fpos];
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vpos]);
  const ArrayData& value = *numbers;
  const int64_t n = batch.num_rows;

  // Pivot texts in order of first appearance, the first `limit` kept.
  std::vector<std::string> kept;
  std::vector<int64_t> row_slot(static_cast<size_t>(n), -2);  // -2: null text; -1: not kept
  if (arrow::is_text(field.type)) {
    // The map's keys are views into the column, valid while the batch lives; kept holds its own
    // copies.
    std::unordered_map<std::string_view, int64_t> text_slot;
    for (int64_t i = 0; i < n; ++i) {
      if (!arrow::text_valid(field, i)) continue;
      const std::string_view t = field.text_at(i);
      // A text first met after the limit is reached keeps -1 for its later rows too. With limit 2,
      // the rows a, b, c, a get slots 0, 1, -1, 0.
      auto [it, added] = text_slot.try_emplace(t, -1);
      if (added && (!spec.limit || kept.size() < *spec.limit)) {
        it->second = static_cast<int64_t>(kept.size());
        kept.emplace_back(t);
      }
      row_slot[static_cast<size_t>(i)] = it->second;
    }
  } else {
    // Numbers, Booleans and times by the texts their categories print, in order of first
    // appearance.
    // (a category reading orders numbers and times by value: the slots are numbered here as
    // the rows first show them)
    arrow::CategoryCodes categories = arrow::category_codes_of(field);
    // Here -2 means a code no row has shown yet, unlike in row_slot, where it marks a null.
    std::vector<int64_t> code_slot(categories.labels.size(), -2);
    for (int64_t i = 0; i < n; ++i) {
      const int32_t code = categories.codes[static_cast<size_t>(i)];
      if (code == arrow::CategoryCodes::kNull) continue;
      int64_t& slot = code_slot[static_cast<size_t>(code)];
      if (slot == -2) {
        slot = !spec.limit || kept.size() < *spec.limit ? static_cast<int64_t>(kept.size()) : -1;
        // Moving the label out is fine because slot is no longer -2 afterwards, so this branch
        // runs once per code.
        if (slot >= 0) kept.push_back(std::move(categories.labels[static_cast<size_t>(code)]));
      }
      row_slot[static_cast<size_t>(i)] = slot;
    }
  }
  // Output groups: those holding a row with a pivot text, ascending.
  std::vector<int64_t> out_row(groups.keys.size(), -1);
  // A row past the limit (-1) still brings its group out; only null texts do not. With limit 1 and
  // rows (g0, a), (g1, b), (g2, null), g0 and g1 are output, g1 with a NaN cell, and g2 is
  // dropped.
  std::vector<arrow::GroupKey> keys;
  for (int64_t i = 0; i < n; ++i)
    if (row_slot[static_cast<size_t>(i)] != -2) out_row[groups.group_of(i)] = 0;
  for (size_t g = 0; g < out_row.size(); ++g)
    if (out_row[g] == 0) {
      // Turns the marks into consecutive output rows: {0, -1, 0} becomes {0, -1, 1}. Each entry is
      // visited once, so row number 0 is not mistaken for a mark.
      out_row[g] = static_cast<int64_t>(keys.size());
      keys.push_back(groups.keys[g]);
    }
  // Division avoids overflowing the product. kept is empty when all texts are null or the limit is
  // 0, and the table then has no cells.
  if (!kept.empty() && keys.size() > kMaxPivotCells / kept.size())
    return err("data_pivot: " + std::to_string(keys.size()) + " groups by " + std::to_string(kept.size()) +
               " pivot columns exceed the limit of " + std::to_string(kMaxPivotCells) + " cells");
  // Row by row: output row r and text t meet at r * kept.size() + t, so with 3 texts, row 2 and
  // text 1 are at 7.
  std::vector<Cell> table(keys.size() * kept.size());
  for (int64_t i = 0; i < n; ++i) {
    const int64_t slot = row_slot[static_cast<size_t>(i)];
    // Skips nulls and texts past the limit. Any row that remains marked its group above, so its
    // out_row is not negative.
    if (slot < 0) continue;
    // Nulls become NaN so that one test drops both; first and last therefore mean the first and
    // last present values in batch row order.
    const double v = value.is_valid(i) ? value.value<double>(i) : std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(v)) continue;
    table[static_cast<size_t>(out_row[groups.group_of(i)]) * kept.size() + static_cast<size_t>(slot)].add(v);
  }

  std::vector<arrow::ArrayRef> columns;
  std::vector<double> col(keys.size());
  for (size_t t = 0; t < kept.size(); ++t) {
    for (size_t r = 0; r < keys.size(); ++r) col[r] = table[r * kept.size() + t].result(*op);
    columns.push_back(f64_column(col));
  }
  // The parts match by position: columns[t] is named kept[t], and its entry r belongs to keys[r].
  return grouped_float64_batch(kernel, groups, keys, kept, std::move(columns));
}

}  // namespace tvx::transform
