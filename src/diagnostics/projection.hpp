// Linear projections of a table's rows: principal component analysis and classical
// (Torgerson) multidimensional scaling.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::diag {

// The PCA functions fail with "pca: the data hold NaN or infinity" on such data, and
// mds_classical with "mds_classical: the data hold NaN or infinity".
struct PcaResult {
  std::vector<std::vector<double>> scores;  // k components, n_rows scores each
  size_t n_components = 0;
  std::vector<double> explained_variance_ratio;
};
Result<PcaResult> pca(const arrow::RecordBatch& x_table, std::optional<uint64_t> n_components);
// The same analysis of a row-major n x d buffer (n, d >= 1), keeping min(k, n, d) components.
Result<PcaResult> pca_of_rows(std::span<const double> data, size_t n, size_t d, size_t k);

// "dim_0" .. "dim_{k-1}".
Result<arrow::RecordBatch> pca_scores(const arrow::RecordBatch& x_table, std::optional<uint64_t> n_components);
// "component", "explained_variance_ratio", "cumulative_variance_ratio".
Result<arrow::RecordBatch> pca_variance(const arrow::RecordBatch& x_table, std::optional<uint64_t> n_components);

// "dim_0" .. "dim_{k-1}", k = min(n, n_components).
Result<arrow::RecordBatch> mds_classical(const arrow::RecordBatch& x_table, uint64_t n_components,
                                         const std::string& input_type, const std::string& metric);

}  // namespace tvx::diag
