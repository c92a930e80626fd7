// Fit-quality annotation and zero-reference columns that the Smooth and Robust transforms
// append after their own columns: `_metrics_text` and `_metrics_y` (R², RMSE and MAE of the
// fit, anchored at the rightmost row) and `_ref_zero` (a 0 in the first row, for residual
// plots).
#pragma once
#include <span>
#include <string>
#include <vector>

#include "arrow/array.hpp"

namespace tvx::transform {

struct ResidualMetrics {
  double r2 = 0.0;    // 1 - SSE/SST (0 when y is constant)
  double rmse = 0.0;  // root mean squared residual
  double mae = 0.0;   // mean absolute residual
};

// The metrics of a fit from the observed y it used and its residuals. Non-finite residuals
// are left out; when none is finite nothing was measured and all three are NaN.
ResidualMetrics residual_metrics(std::span<const double> observed_y, std::span<const double> residuals);

// "R² {}\nRMSE {}\nMAE {}", each number fixed with three decimals (NaN, inf, -inf as such).
std::string metrics_text(const ResidualMetrics& m);

// Appends `_metrics_text` (Utf8) and `_metrics_y` (Float64), one row per element of x, null
// except at the anchor: the row of the largest finite x (the last of equal ones), holding the
// text and the largest finite value of y (0 when none). No finite x: both all null.
void append_metrics_columns(std::vector<arrow::Field>& fields, std::vector<arrow::ArrayRef>& columns,
                            std::span<const double> x, std::span<const double> y,
                            const ResidualMetrics& metrics);

// Appends `_ref_zero` (Float64): 0.0 in the first row, null in the others.
void append_zero_ref_column(std::vector<arrow::Field>& fields, std::vector<arrow::ArrayRef>& columns,
                            size_t row_count);

}  // namespace tvx::transform
