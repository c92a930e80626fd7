// Impute: missing values (null or NaN) of one Float64 column replaced by a fill value, per
// group when the spec has group-by columns; with a key column, every group also gets a row
// for each key value that occurs in the data but not in the group. A group without a present
// value has nothing to compute a mean, median, minimum or maximum from: its missing values
// stay as they are (an added row's value is null).
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "arrow/compute.hpp"
#include "base/limits.hpp"
#include "base/panic.hpp"
#include "json/read.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::ArrayRef;
using arrow::TypeId;

enum class Method { Value, Mean, Median, Min, Max };

// Group and key combinations above this many are refused rather than allocated.
constexpr size_t kMaxImputeCombinations = limits::kImputeCombinations;

std::optional<Method> method_of(std::string_view m) {
  if (m == "value") return Method::Value;
  if (m == "mean") return Method::Mean;
  if (m == "median") return Method::Median;
  if (m == "min") return Method::Min;
  if (m == "max") return Method::Max;
  return std::nullopt;
}

// The fill value of a group, none when the method computes it from the present values and
// there are none.
std::optional<double> fill_value(Method m, std::optional<double> value, std::vector<double>& present) {
  if (m != Method::Value && present.empty()) return std::nullopt;
  switch (m) {
    case Method::Value: return value ? *value : 0.0;
    case Method::Mean: {
      double s = 0.0;
      for (double v : present) s += v;
      return s / static_cast<double>(present.size());
    }
    case Method::Median: {
      sort_f64_ascending(present);
      const size_t k = present.size();
      return k % 2 ? present[k / 2] : (present[k / 2 - 1] + present[k / 2]) / 2.0;
    }
    case Method::Min: {
      double r = std::numeric_limits<double>::infinity();
      for (double v : present) r = std::min(r, v);
      return r;
    }
    case Method::Max: {
      double r = -std::numeric_limits<double>::infinity();
      for (double v : present) r = std::max(r, v);
      return r;
    }
  }
  panic("impute method out of range");
}

}  // namespace

BatchResult data_impute(const spec::ImputeSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_impute";
  if (!batch.schema) panic("data_impute: record batch without schema");
  const auto pos = batch.schema->find(spec.field);
  if (!pos) return err("data_impute: column '" + spec.field + "' not found");
  const arrow::ArrayRef read = numbers_column(batch.columns[*pos]);
  const ArrayData& col = *read;
  if (!reads_as_numbers(batch.schema->fields[*pos].type) || col.type.id != TypeId::Float64)
    return err("data_impute: column '" + spec.field + "' must hold numbers, dates or times");
  const auto method = method_of(spec.method);
  if (!method)
    return err("data_impute: unknown method '" + spec.method + "'; expected value|mean|median|min|max" +
               json::closest_word_note_in(spec.method, "value mean median min max"));
  std::optional<size_t> key_pos;
  if (spec.key) {
    key_pos = batch.schema->find(*spec.key);
    if (!key_pos) return err("data_impute: key column '" + *spec.key + "' not found");
    const arrow::DataType& kt = batch.schema->fields[*key_pos].type;
    if (!is_groupby_column_type(kt)) return err(unsupported_key_type_message(kernel, "key", *spec.key, kt));
  }
  const std::vector<std::string> groupby = spec.groupby ? *spec.groupby : std::vector<std::string>{};
  auto index = index_groups(batch, groupby, kernel);
  if (!index.ok()) return err(std::move(index).error());
  const GroupIndex& groups = index.value();
  const int64_t n = batch.num_rows;
  const size_t ng = groups.keys.size();

  auto missing = [&](int64_t i) { return !col.is_valid(i) || std::isnan(col.value<double>(i)); };
  std::vector<std::vector<double>> present(ng);
  for (int64_t i = 0; i < n; ++i)
    if (!missing(i)) present[groups.group_of(i)].push_back(col.value<double>(i));
  std::vector<std::optional<double>> fill(ng);
  for (size_t g = 0; g < ng; ++g) fill[g] = fill_value(*method, spec.value, present[g]);

  // A missing value without a fill keeps its null or NaN.
  std::vector<double> values(static_cast<size_t>(n));
  std::vector<bool> valid(static_cast<size_t>(n), true);
  bool nulls_stay = false;
  for (int64_t i = 0; i < n; ++i) {
    const auto at = static_cast<size_t>(i);
    const std::optional<double>& f = fill[groups.group_of(i)];
    if (!missing(i) || f) {
      values[at] = missing(i) ? *f : col.value<double>(i);
    } else if (col.is_valid(i)) {
      values[at] = col.value<double>(i);  // NaN
    } else {
      values[at] = std::numeric_limits<double>::quiet_NaN();
      valid[at] = false;
      nulls_stay = true;
    }
  }

  // Rows to add: for each group (ascending) and each key value (in order of first
  // appearance) that the group lacks, the group's first row and the key's first row.
  struct Added {
    uint32_t group;
    int64_t key_row;
  };
  std::vector<Added> added;
  if (key_pos && n > 0) {
    const std::string key_name[] = {*spec.key};
    auto keys = index_groups(batch, key_name, kernel);
    if (!keys.ok()) return err(std::move(keys).error());
    const GroupIndex& kx = keys.value();
    const std::vector<size_t> key_order = non_null_groups_by_first_row(kx);
    if (!kx.keys.empty() && ng > kMaxImputeCombinations / kx.keys.size())
      return err("data_impute: " + std::to_string(ng) + " groups by " + std::to_string(kx.keys.size()) +
                 " key values exceed the limit of " + std::to_string(kMaxImputeCombinations) + " combinations");
    std::vector<uint8_t> seen(ng * kx.keys.size(), 0);
    for (int64_t i = 0; i < n; ++i) seen[groups.group_of(i) * kx.keys.size() + kx.group_of(i)] = 1;
    for (size_t g = 0; g < ng; ++g)
      for (size_t k : key_order)
        if (!seen[g * kx.keys.size() + k]) added.push_back({static_cast<uint32_t>(g), kx.group_first_row[k]});
  }

  std::vector<arrow::Field> fields = batch.schema->fields;
  std::vector<ArrayRef> columns = batch.columns;
  for (const Added& a : added) {
    const std::optional<double>& f = fill[a.group];
    values.push_back(f ? *f : std::numeric_limits<double>::quiet_NaN());
    valid.push_back(f.has_value());
    nulls_stay = nulls_stay || !f;
  }
  fields[*pos] = arrow::field(spec.field, arrow::make_type(TypeId::Float64), nulls_stay);
  columns[*pos] = nulls_stay ? f64_column(values, valid) : f64_column(values);
  if (added.empty()) return assemble_batch(std::move(fields), std::move(columns), n, kernel);

  // Every other column: its rows, then for each added row the group's value in a group
  // column, the key in the key column, and null elsewhere.
  const int64_t total = n + static_cast<int64_t>(added.size());
  if (total > kMaxRows32) return err(too_many_rows_message(kernel, total));
  // One index array per kind of column (the key, a group column, any other), built when
  // the first column of its kind needs it.
  enum Kind { KeyColumn, GroupColumn, OtherColumn };
  std::array<ArrayRef, 3> index_arrays;
  auto index_of = [&](Kind kind) -> const ArrayRef& {
    if (index_arrays[kind]) return index_arrays[kind];
    arrow::PrimitiveBuilder<int64_t> idx(arrow::make_type(TypeId::Int64));
    idx.reserve(total);
    for (int64_t i = 0; i < n; ++i) idx.append(i);
    for (const Added& a : added) {
      if (kind == KeyColumn)
        idx.append(a.key_row);
      else if (kind == GroupColumn)
        idx.append(groups.group_first_row[a.group]);
      else
        idx.append_null();
    }
    index_arrays[kind] = idx.finish();
    return index_arrays[kind];
  };
  for (size_t p = 0; p < columns.size(); ++p) {
    if (p == *pos) continue;
    const bool is_group = std::find(groups.columns.begin(), groups.columns.end(), p) != groups.columns.end();
    const bool is_key = p == *key_pos;
    const Kind kind = is_key ? KeyColumn : is_group ? GroupColumn : OtherColumn;
    auto taken = arrow::take(columns[p], *index_of(kind));
    if (!taken.ok()) return err("data_impute: " + taken.error());
    columns[p] = std::move(taken).value();
    if (!is_key && !is_group) fields[p].nullable = true;
  }
  return assemble_batch(std::move(fields), std::move(columns), total, kernel);
}

}  // namespace tvx::transform
