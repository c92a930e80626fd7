// Unpivot (melt): the value columns stacked into a variable column and a value column, the
// identifier columns repeated alongside; every other column is dropped.
#include <algorithm>

#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

// Casts the value columns to one shared type and concatenates them, so n rows and k value columns
// give k * n output rows: a full run of n rows for one value column, then the next. The name
// column and the repeated identifier columns have to follow that same order for the rows to line
// up. Bad columns, types or sizes return an error, while a batch without a schema panics.
BatchResult stat_unpivot(const spec::UnpivotSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "stat_unpivot";
  if (!batch.schema) panic("stat_unpivot: record batch without schema");
  std::vector<std::string> value_vars;
  // An explicit list is used as given, even where it overlaps id_vars; such a column is then both
  // repeated and stacked.
  if (spec.value_vars) {
    value_vars = *spec.value_vars;
  } else {
    for (const auto& f : batch.schema->fields)
      if (std::find(spec.id_vars.begin(), spec.id_vars.end(), f.name) == spec.id_vars.end())
        value_vars.push_back(f.name);
  }
  if (value_vars.empty())
    return err(std::string("stat_unpivot: no value_vars to melt (id_vars covers all columns)"));
  auto types = lookup_column_types(*batch.schema, value_vars, "stat_unpivot: column '{}' not found");
  if (!types.ok()) return err(std::move(types).error());
  const auto common = common_stacking_type(types.value());
  if (!common) {
    std::string list;
    for (size_t i = 0; i < types.value().size(); ++i) {
      if (i) list += ", ";
      list += arrow::type_text(types.value()[i]);
    }
    return err("stat_unpivot: value_vars have heterogeneous non-numeric types: [" + list +
               "]; cast to a common type before unpivot");
  }
  auto cast = cast_columns(batch, value_vars, *common, "stat_unpivot: cast '{}': {}",
                           "stat_unpivot: value column vanished");
  if (!cast.ok()) return err(std::move(cast).error());
  auto values = arrow::concat(cast.value());
  if (!values.ok()) return err("stat_unpivot: concat: " + values.error());
  const int64_t n = batch.num_rows;
  const auto k = static_cast<int64_t>(value_vars.size());
  // Dividing avoids overflow in the test, and n > 0 avoids a division by zero. With a limit of 100
  // and n = 30, 100 / 30 is 3, so k = 3 passes and k = 4 is refused.
  if (n > 0 && k > kMaxRows32 / n) return err(too_many_rows_message(kernel, k * n));
  auto names = repeated_names_column(value_vars, n);
  if (!names.ok()) return err("stat_unpivot: " + names.error());
  auto ids = replicate_columns(batch, spec.id_vars, static_cast<uint64_t>(k),
                               "stat_unpivot: id_var '{}' not found", "stat_unpivot: id-replicate: {}");
  if (!ids.ok()) return err(std::move(ids).error());

  std::vector<arrow::Field> fields = copy_fields_by_name(*batch.schema, spec.id_vars);
  // Fields must be in the order of the columns below: identifiers, names, values.
  fields.push_back(arrow::field(spec.var_name, arrow::make_type(arrow::TypeId::Utf8), false));
  fields.push_back(arrow::field(spec.value_name, *common, true));
  std::vector<arrow::ArrayRef> columns = std::move(ids).value();
  columns.push_back(std::move(names).value());
  columns.push_back(std::move(values).value());
  return assemble_batch(std::move(fields), std::move(columns), k * n, kernel);
}

}  // namespace tvx::transform
