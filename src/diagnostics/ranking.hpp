// Feature ranking of a table's columns (one score per column, or one association per pair
// of columns), the Shapiro-Wilk W statistic and tie-averaged ranks.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::diag {

// "feature", "score", "rank".
Result<arrow::RecordBatch> py_rank1d(const arrow::RecordBatch& x_table, const std::string& algorithm,
                                     std::optional<uint64_t> top_k);
Result<arrow::RecordBatch> py_rank1d_with_y(const arrow::RecordBatch& x_table, const arrow::ArrayRef& y,
                                            const std::string& algorithm, std::optional<uint64_t> top_k);
// "feature_x", "feature_y", "correlation": every ordered pair of columns, row-major.
Result<arrow::RecordBatch> py_rank2d(const arrow::RecordBatch& x_table, const std::string& algorithm);
Result<double> py_shapiro_w(const arrow::ArrayRef& x);
Result<arrow::ArrayRef> py_rankdata_average(const arrow::ArrayRef& x);

// W by Royston's approximation of the Shapiro-Wilk coefficients; NaN for fewer than 3 values
// or any NaN. The same for the values times any positive factor, however large or small.
double shapiro_wilk_w(std::span<const double> x);
// Expected normal order statistics by Blom's positions (i - 0.375) / (n + 0.25).
std::vector<double> normal_scores(size_t n);
// Population variance of each column of row-major data.
std::vector<double> column_variances(std::span<const double> data, size_t n_rows, size_t n_cols);

}  // namespace tvx::diag
