// DataFold: the named columns stacked into a key column and a value column, the other
// columns repeated alongside.
#include <algorithm>

#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

std::optional<arrow::DataType> common_stacking_type(std::span<const arrow::DataType> types) {
  // Needed before types[0] is read: all_of is true for an empty span. An empty field list
  // therefore ends in data_fold's incompatible-types error, and k there is at least 1.
  if (types.empty()) return std::nullopt;
  // Tested before the numeric case so that two Int64 columns stay Int64; only a mix such as Int64
  // with Float64 goes on to become Float64.
  if (std::all_of(types.begin(), types.end(),
                  [&](const arrow::DataType& t) { return arrow::type_equals(t, types[0]); }))
    return types[0];
  if (std::all_of(types.begin(), types.end(),
                  [](const arrow::DataType& t) { return arrow::is_numeric(t.id); }))
    return arrow::make_type(arrow::TypeId::Float64);
  return std::nullopt;
}

Result<arrow::ArrayRef> repeated_names_column(std::span<const std::string> names, int64_t n) {
  arrow::StringBuilder b;
  // Names outermost: {a, b} with n = 2 gives a, a, b, b, the order in which data_fold concatenates
  // the value columns.
  for (const auto& name : names)
    for (int64_t r = 0; r < n; ++r) TVX_TRY(b.append(name));
  return b.finish();
}

BatchResult data_fold(const spec::FoldSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_fold";
  if (!batch.schema) panic("data_fold: record batch without schema");
  auto positions = lookup_column_indices(*batch.schema, spec.fields, "data_fold: column '{}' not found");
  if (!positions.ok()) return err(std::move(positions).error());
  // The keys follow spec.fields and the values follow these positions, so both must be in the same
  // order.
  const std::vector<size_t>& fold = positions.value();
  std::vector<arrow::DataType> types;
  for (size_t p : fold) types.push_back(batch.schema->fields[p].type);
  const auto common = common_stacking_type(types);
  if (!common)
    return err(std::string("data_fold: fold fields have incompatible types; all must be numeric or same type"));
  std::vector<size_t> carried;
  for (size_t p = 0; p < batch.schema->fields.size(); ++p)
    if (std::find(fold.begin(), fold.end(), p) == fold.end()) carried.push_back(p);

  const int64_t n = batch.num_rows;
  const auto k = static_cast<int64_t>(fold.size());
  // Dividing keeps the test itself from overflowing, and n > 0 guards the division. With a limit
  // of 10 and n = 4, 10 / 4 = 2, so k = 3 (12 rows) is refused.
  if (n > 0 && k > kMaxRows32 / n) return err(too_many_rows_message(kernel, k * n));
  auto keys = repeated_names_column(spec.fields, n);
  if (!keys.ok()) return err("data_fold: " + keys.error());
  auto cast = cast_columns(batch, fold, *common, "data_fold: cast: {}");
  if (!cast.ok()) return err(std::move(cast).error());
  auto values = arrow::concat(cast.value());
  if (!values.ok()) return err("data_fold: concat: " + values.error());
  // Row i of fold column c lands at c * n + i, so the carried columns have to repeat as whole
  // blocks (1, 2, 1, 2) to stay beside their values.
  auto repeated = replicate_columns(batch, carried, static_cast<uint64_t>(k), "data_fold: replicate: {}");
  if (!repeated.ok()) return err(std::move(repeated).error());

  std::vector<arrow::Field> fields = copy_fields_by_index(*batch.schema, carried);
  fields.push_back(arrow::field(spec.as_.first, arrow::make_type(arrow::TypeId::Utf8), false));
  fields.push_back(arrow::field(spec.as_.second, *common, true));
  std::vector<arrow::ArrayRef> columns = std::move(repeated).value();
  // Same order as the fields above: carried, key, value.
  columns.push_back(std::move(keys).value());
  columns.push_back(std::move(values).value());
  return assemble_batch(std::move(fields), std::move(columns), k * n, kernel);
}

}  // namespace tvx::transform
