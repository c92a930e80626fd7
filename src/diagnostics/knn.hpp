// Exact k-nearest neighbours under the Euclidean distance, and the symmetric union of the
// neighbour relation, for the embedding kernels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tvx::diag {

struct NeighbourTable {
  size_t k = 0;                  // neighbours per row (the row itself excluded)
  std::vector<uint32_t> index;   // n * k, row i at [i * k, (i + 1) * k)
  std::vector<double> distance;  // the matching Euclidean distances, ascending per row
};

// The features of a row-major n x d buffer times the power of two (exact) that brings their
// spread (the largest deviation from a column's mean) to [0.5, 1), when that spread lies
// outside [2^-64, 2^64]; nothing otherwise. The embeddings calibrate their neighbourhoods from
// distances of about 1 by halving and doubling, and take features of any unit to this one.
std::vector<double> spread_to_unit(std::span<const double> data, size_t n, size_t d);

// The k nearest other rows of every row of a row-major n x d buffer; ties broken by the lower
// row index. k must be below n. Distances are recomputed exactly for the chosen candidates,
// so they do not carry the cancellation of the blocked search.
NeighbourTable exact_knn(std::span<const double> data, size_t n, size_t d, size_t k);

// A sparse n x n matrix in compressed rows: row i's entries at [start[i], start[i + 1]),
// columns ascending.
struct SparseRows {
  std::vector<size_t> start;  // n + 1
  std::vector<uint32_t> col;
  std::vector<double> val;
  size_t n() const { return start.size() - 1; }
};

// The symmetric union of the neighbour relation of an n-row table: row i holds column j when
// j is among i's neighbours or i among j's, valued combine(forward, backward), where forward
// is the value of j in i's list and backward the value of i in j's list (`values` parallel
// to nn.index; 0 for a direction that is absent). With `drop_non_positive`, only values
// above 0 are kept.
SparseRows symmetric_union(const NeighbourTable& nn, size_t n, std::span<const double> values,
                           const std::function<double(double forward, double backward)>& combine,
                           bool drop_non_positive);

}  // namespace tvx::diag
