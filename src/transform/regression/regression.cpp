// Steps shared by the regression kernels: the x/y column lookup, the gathering of
// observations, the centred and scaled frame of x and the Float64 output batches.
#include "transform/regression/regression.hpp"

#include <algorithm>
#include <cmath>

#include "json/number_text.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

std::string grid_limit_message(std::string_view prefix, std::string_view what, uint64_t n) {
  return std::string(prefix) + ": " + std::string(what) + " = " + std::to_string(n) +
         " grid points is more than the limit of " + std::to_string(kMaxGridPoints);
}

uint64_t fit_iterations(uint64_t max_iter) { return std::clamp<uint64_t>(max_iter, 1, kMaxFitIterations); }

std::string not_converged_warning(std::string_view prefix, std::string_view what, std::string_view unit,
                                  uint64_t run, uint64_t max_iter, std::string_view measure, double change,
                                  double tol) {
  std::string out = std::string(prefix) + ": " + std::string(what);
  if (max_iter <= kMaxFitIterations) {
    out += " did not converge in " + std::to_string(run) + " " + std::string(unit);
  } else {
    out += " stopped at the limit of " + std::to_string(run) + " " + std::string(unit) + " (max_iter = " +
           std::to_string(max_iter) + ") without converging: the last " + std::string(unit.substr(0, unit.size() - 1)) +
           " changed " + std::string(measure) + " by " +
           message_number(change) + " (tol " + message_number(tol) + ")";
  }
  return out + "; the last iterate is used";
}

TransformResult<std::pair<arrow::ArrayRef, arrow::ArrayRef>> float64_xy_columns(
    const arrow::RecordBatch& batch, const std::string& x, const std::string& y, std::string_view not_found,
    std::string_view not_float) {
  if (!batch.schema) panic("float64_xy_columns: record batch without schema");
  const auto xi = batch.schema->find(x);
  if (!xi) return err(fill_message(not_found, {x}));
  const auto yi = batch.schema->find(y);
  if (!yi) return err(fill_message(not_found, {y}));
  if (!reads_as_numbers(batch.schema->fields[*xi].type)) return err(fill_message(not_float, {x}));
  if (!reads_as_numbers(batch.schema->fields[*yi].type)) return err(fill_message(not_float, {y}));
  return std::make_pair(numbers_column(batch.columns[*xi]), numbers_column(batch.columns[*yi]));
}

XFrame centred_frame(std::span<const double> xs) {
  XFrame f;
  if (xs.empty()) return f;
  double sum = 0.0;
  for (double x : xs) sum += x;
  f.centre = sum / static_cast<double>(xs.size());
  double spread = 0.0;
  for (double x : xs) spread = std::max(spread, std::abs(x - f.centre));
  f.scale = spread > 0.0 && std::isfinite(spread) ? spread : 1.0;
  return f;
}

Observations gather_observations(const arrow::ArrayData& x, const arrow::ArrayData& y,
                                 const std::vector<size_t>* rows) {
  Observations o;
  const auto take = [&](size_t r) {
    const auto i = static_cast<int64_t>(r);
    if (i >= x.length || i >= y.length || x.is_null(i) || y.is_null(i)) return;
    const double xv = x.value<double>(i), yv = y.value<double>(i);
    if (std::isnan(xv) || std::isnan(yv)) return;
    if (std::isinf(xv) || std::isinf(yv)) {
      ++o.infinite;
      return;
    }
    o.x.push_back(xv);
    o.y.push_back(yv);
  };
  if (rows) {
    o.x.reserve(rows->size());
    o.y.reserve(rows->size());
    for (size_t r : *rows) take(r);
  } else {
    const auto n = static_cast<size_t>(std::min(x.length, y.length));
    o.x.reserve(n);
    o.y.reserve(n);
    for (size_t r = 0; r < n; ++r) take(r);
  }
  return o;
}

BatchResult with_infinite_rows_warning(BatchResult out, std::string_view kernel, size_t infinite,
                                      const std::string& x, const std::string& y) {
  if (!out.ok() || infinite == 0) return out;
  return with_warning(std::move(out).value(), infinite_rows_left_out(kernel, infinite, "'" + x + "' or '" + y + "'"));
}

BatchResult float64_batch(const std::vector<std::string>& names, std::vector<std::vector<double>> columns,
                          bool nullable, std::string_view prefix, const std::optional<std::string>& warning) {
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> arrays;
  const int64_t rows = columns.empty() ? 0 : static_cast<int64_t>(columns[0].size());
  for (size_t i = 0; i < names.size(); ++i) {
    schema->fields.push_back(arrow::field(names[i], arrow::make_type(arrow::TypeId::Float64), nullable));
    arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
    b.reserve(static_cast<int64_t>(columns[i].size()));
    for (double v : columns[i]) b.append(v);
    arrays.push_back(b.finish());
  }
  if (warning) schema->metadata.emplace_back(kWarningMetadataKey, *warning);
  auto batch = arrow::make_batch(std::move(schema), std::move(arrays), rows);
  if (!batch.ok()) return err(std::string(prefix) + ": " + batch.error());
  return std::move(batch).value();
}

}  // namespace tvx::transform
