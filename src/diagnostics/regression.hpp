// Per-observation diagnostics of a fitted regression: leverages, internally studentized
// residuals and Cook's distances.
#pragma once
#include <optional>
#include <span>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::diag {

// With leverages h: r_i / (s * sqrt(1 - h_i)); without: r_i divided by the residuals'
// sample standard deviation. A NaN among the leverages makes every value NaN, in both
// functions.
std::vector<double> studentized_residuals(std::span<const double> y_true, std::span<const double> y_pred,
                                          std::optional<std::span<const double>> leverages);
std::vector<double> cooks_distances(std::span<const double> y_true, std::span<const double> y_pred,
                                    std::span<const double> leverages);

// "studentized_residual", "cooks_distance", "leverage" of an OLS design with intercept
// (numeric::intercept_leverages): all NaN when a predictor holds NaN or infinity.
Result<arrow::RecordBatch> hat_matrix_stats(const arrow::RecordBatch& x_table, const arrow::ArrayRef& y_true,
                                            const arrow::ArrayRef& y_pred);
Result<arrow::ArrayRef> studentized_residual_no_x(const arrow::ArrayRef& y_true, const arrow::ArrayRef& y_pred);

}  // namespace tvx::diag
