// Record batches for the render tests: named columns of numbers or texts.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrow/array.hpp"

namespace tvx::render::testing {

// The array brings its own type and length, which batch() reads, so a test states neither
// separately.
struct Col {
  std::string name;
  arrow::ArrayRef array;
};

inline Col f64(std::string name, std::vector<std::optional<double>> v) {
  return {std::move(name), arrow::make_primitive<double>(arrow::make_type(arrow::TypeId::Float64), v)};
}
inline Col i64(std::string name, std::vector<std::optional<std::int64_t>> v) {
  return {std::move(name), arrow::make_primitive<std::int64_t>(arrow::make_type(arrow::TypeId::Int64), v)};
}
inline Col str(std::string name, std::vector<std::optional<std::string>> v, arrow::TypeId id = arrow::TypeId::Utf8) {
  return {std::move(name), arrow::make_strings(v, id)};
}

inline arrow::RecordBatch batch(std::vector<Col> cols) {
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> arrays;
  // The row count comes from the first column alone, so all columns passed together need the same
  // length; an empty list gives 0 rows.
  int64_t rows = cols.empty() ? 0 : cols[0].array->length;
  for (auto& c : cols) {
    // Field and array are appended in the same pass, so index i in the schema and in arrays means
    // the same column.
    schema->fields.push_back(arrow::field(c.name, c.array->type));
    arrays.push_back(c.array);
  }
  return std::move(arrow::make_batch(schema, arrays, rows).value());
}

}  // namespace tvx::render::testing
