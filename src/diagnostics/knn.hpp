// Exact k-nearest neighbours under the Euclidean distance, for the embedding kernels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tvx::diag {

struct NeighbourTable {
  size_t k = 0;                  // neighbours per row (the row itself excluded)
  std::vector<uint32_t> index;   // n * k, row i at [i * k, (i + 1) * k)
  std::vector<double> distance;  // the matching Euclidean distances, ascending per row
};

// The k nearest other rows of every row of a row-major n x d buffer; ties broken by the lower
// row index. k must be below n. Distances are recomputed exactly for the chosen candidates,
// so they do not carry the cancellation of the blocked search.
NeighbourTable exact_knn(std::span<const double> data, size_t n, size_t d, size_t k);

}  // namespace tvx::diag
