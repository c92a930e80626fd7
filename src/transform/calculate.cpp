// DataCalculate: one column computed by an expression per row.
#include "base/panic.hpp"
#include "expr/expr.hpp"
#include "expr/expr_batch.hpp"
#include "json/value.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

BatchResult data_calculate(const spec::CalculateSpec& spec, const arrow::RecordBatch& batch) {
  if (!batch.schema) panic("data_calculate: record batch without schema");
  auto parsed = expr::parse_expr(spec.expr);
  if (!parsed.ok()) {
    // (an output name that reads as an expression: the two arguments were given the other way round)
    const bool swapped = expr::parse_expr(spec.as_field).ok() && spec.as_field.find("datum") != std::string::npos;
    return err("data_calculate: invalid expression '" + json::echo_cut(spec.expr) + "': " + parsed.error().display() +
               (swapped ? "; the output name '" + json::echo_cut(spec.as_field) +
                              "' reads as an expression: the arguments may be swapped, the expression comes first, as "
                              "DataCalculate('" + json::echo_cut(spec.as_field) + "', '" + json::echo_cut(spec.expr) + "')"
                        : std::string()) +
               "; " + expr::kExprLanguage);
  }
  // A column the expression names and the input lacks would read as null in every row.
  if (auto unknown = unknown_expression_field("expr", spec.expr, batch))
    return err(unknown_expression_field_message("data_calculate", *unknown));
  auto column = expr::evaluate_expr_column(parsed.value(), batch);
  if (!column.ok()) return err("data_calculate: " + column.error());
  arrow::Field field = arrow::field(spec.as_field, column.value()->type, true);

  // A column of the same name is replaced where it stands (the first of that name), so that
  // lookups by name see the new values; otherwise the new column comes last. The output
  // schema carries no schema-level metadata.
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = batch.schema->fields;
  std::vector<arrow::ArrayRef> columns = batch.columns;
  if (const auto pos = batch.schema->find(spec.as_field)) {
    schema->fields[*pos] = std::move(field);
    columns[*pos] = std::move(column).value();
  } else {
    schema->fields.push_back(std::move(field));
    columns.push_back(std::move(column).value());
  }
  auto out = arrow::make_batch(std::move(schema), std::move(columns), batch.num_rows);
  if (!out.ok()) return err("data_calculate: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
