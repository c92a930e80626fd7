// Scores of a clustering of a table's rows by integer labels: silhouettes and the
// Calinski-Harabasz ratio.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::diag {

// The silhouette of every row. A row alone in its cluster scores 0. Fails unless the labels
// name between 2 and n - 1 clusters.
Result<std::vector<double>> silhouette_values(std::span<const double> data, size_t n, size_t d,
                                              std::span<const int64_t> labels, spec::DistanceMetric metric);

// The table's checks, then "Column {} must not contain NaN" and "Column {} must not contain
// infinity" (the first such cell, column by column), then the labels'.
Result<double> silhouette_score(const arrow::RecordBatch& x_table, const arrow::ArrayRef& labels,
                                const std::string& metric);
Result<arrow::ArrayRef> silhouette_samples(const arrow::RecordBatch& x_table, const arrow::ArrayRef& labels,
                                           const std::string& metric);
// +inf when the clusters have no spread within them but lie apart; NaN when every point is at
// one place (no spread within or between: the ratio is undefined).
Result<double> calinski_harabasz_score(const arrow::RecordBatch& x_table, const arrow::ArrayRef& labels);

}  // namespace tvx::diag
