/*
 * Finds each row's nearest neighbours by comparing all pairs of rows in blocks of matrix products,
 * so the work grows with the square of the row count. Products give fast but rounded squared
 * distances, which only pick a shortlist; plain distances on the caller's data then set the final
 * order. The resulting table, with one value per slot, goes to the union step, which emits each
 * link in both directions, sorts and merges them into compressed rows. Rescaling is separate: the
 * search does not call it, so a caller wanting it passes the scaled copy in.
 */
#include "diagnostics/knn.hpp"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <utility>

#include "diagnostics/parallel.hpp"
#include "numeric/stats.hpp"

namespace tvx::diag {

std::vector<double> spread_to_unit(std::span<const double> data, size_t n, size_t d) {
  std::vector<double> mean(d, 0.0);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < d; ++c) mean[c] += data[i * d + c];
  for (double& m : mean) m /= static_cast<double>(n);
  double spread = 0.0;
  // std::max keeps its first argument when the second is NaN, so a column holding a NaN, whose
  // mean is NaN too, adds nothing to the spread.
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < d; ++c) spread = std::max(spread, std::fabs(data[i * d + c] - mean[c]));
  const int e = numeric::unit_exponent(spread);
  if (e >= -64 && e <= 64) return {};
  const double f = numeric::unit_factor(e);
  std::vector<double> out(data.begin(), data.end());
  for (double& v : out) v *= f;
  return out;
}

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstRowMap = Eigen::Map<const RowMatrix>;

// A full block's product is 128 x 2048 doubles, 2 MiB for each running task.
constexpr size_t kRowBlock = 128;
constexpr size_t kColBlock = 2048;
// Candidates kept beyond k before the exact distances decide the final order.
constexpr size_t kSpare = 8;

struct Candidate {
  double d2;
  uint32_t j;
};
// The index breaks ties, so the kept set does not depend on the order of the scan.
inline bool candidate_less(const Candidate& a, const Candidate& b) {
  return a.d2 < b.d2 || (a.d2 == b.d2 && a.j < b.j);
}

double exact_distance(const double* a, const double* b, size_t d) {
  double acc = 0.0;
  for (size_t c = 0; c < d; ++c) {
    const double t = a[c] - b[c];
    acc += t * t;
  }
  return std::sqrt(acc);
}

}  // namespace

NeighbourTable exact_knn(std::span<const double> data, size_t n, size_t d, size_t k) {
  NeighbourTable out;
  out.k = k;
  out.index.assign(n * k, 0);
  out.distance.assign(n * k, 0.0);
  if (n == 0 || k == 0) return out;
  // Each row meets n - 1 others, so its heap ends with exactly this many entries, and k below n
  // makes the first k readable. With n = 10 and k = 3 it is min(9, 11) = 9.
  const size_t keep = std::min(n - 1, k + kSpare);
  // The blocked search reads |a|^2 + |b|^2 - 2 a.b, which loses the digits of the spread when
  // the rows stand far from 0 against it (times as epoch milliseconds): it runs on the rows
  // taken from their column means, so that the candidates do not depend on the origin.
  std::vector<double> centred(data.begin(), data.end());
  for (size_t c = 0; c < d; ++c) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += data[i * d + c];
    const double mean = sum / static_cast<double>(n);
    // Subtracting an infinite or NaN mean would spoil the column for every row, so it stays
    // uncentred.
    if (!std::isfinite(mean)) continue;
    for (size_t i = 0; i < n; ++i) centred[i * d + c] -= mean;
  }
  const ConstRowMap x(centred.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(d));
  std::vector<double> norms(n);
  for (size_t i = 0; i < n; ++i) norms[i] = x.row(static_cast<Eigen::Index>(i)).squaredNorm();

  const size_t row_blocks = (n + kRowBlock - 1) / kRowBlock;
  parallel_chunks(row_blocks, [&](size_t rb) {
    const size_t r0 = rb * kRowBlock;
    const size_t rows = std::min(kRowBlock, n - r0);
    // Per row, a max-heap of the best candidates so far (by squared distance, then index).
    std::vector<std::vector<Candidate>> heaps(rows);
    for (auto& h : heaps) h.reserve(keep + 1);
    RowMatrix g;
    for (size_t c0 = 0; c0 < n; c0 += kColBlock) {
      const size_t cols = std::min(kColBlock, n - c0);
      g.noalias() = x.middleRows(static_cast<Eigen::Index>(r0), static_cast<Eigen::Index>(rows)) *
                    x.middleRows(static_cast<Eigen::Index>(c0), static_cast<Eigen::Index>(cols)).transpose();
      for (size_t r = 0; r < rows; ++r) {
        const size_t i = r0 + r;
        auto& heap = heaps[r];
        const double* grow = g.data() + r * cols;
        for (size_t c = 0; c < cols; ++c) {
          const size_t j = c0 + c;
          if (j == i) continue;
          // Rounding can leave this slightly below 0, which is harmless because it only ranks
          // candidates.
          double d2 = norms[i] + norms[j] - 2.0 * grow[c];
          if (std::isnan(d2)) d2 = HUGE_VAL;  // keeps the order total
          Candidate cand{d2, static_cast<uint32_t>(j)};
          if (heap.size() < keep) {
            heap.push_back(cand);
            std::push_heap(heap.begin(), heap.end(), candidate_less);
          } else if (candidate_less(cand, heap.front())) {
            // The front is the worst kept candidate; popping moves it to the back, where the new
            // one replaces it.
            std::pop_heap(heap.begin(), heap.end(), candidate_less);
            heap.back() = cand;
            std::push_heap(heap.begin(), heap.end(), candidate_less);
          }
        }
      }
    }
    for (size_t r = 0; r < rows; ++r) {
      const size_t i = r0 + r;
      auto& heap = heaps[r];
      for (auto& cand : heap) {
        // From here d2 holds the distance itself, not its square, taken from the uncentred rows.
        cand.d2 = exact_distance(&data[i * d], &data[cand.j * d], d);
        if (std::isnan(cand.d2)) cand.d2 = HUGE_VAL;
      }
      std::sort(heap.begin(), heap.end(), candidate_less);
      for (size_t t = 0; t < k; ++t) {
        // Each task writes only the slots of its own rows, so no lock is needed.
        out.index[i * k + t] = heap[t].j;
        out.distance[i * k + t] = heap[t].d2;
      }
    }
  });
  return out;
}

// If row 0 lists 1 with 0.8 but row 1 does not list 0, entry (0, 1) gets combine(0.8, 0) and (1,
// 0) gets combine(0, 0.8); the values are symmetric only if combine is.
SparseRows symmetric_union(const NeighbourTable& nn, size_t n, std::span<const double> values,
                           const std::function<double(double, double)>& combine, bool drop_non_positive) {
  const size_t k = nn.k;
  struct Entry {
    uint32_t i, j;
    double v;
    bool reverse;
  };
  std::vector<Entry> e;
  e.reserve(2 * n * k);
  for (size_t i = 0; i < n; ++i)
    for (size_t t = 0; t < k; ++t) {
      const uint32_t j = nn.index[i * k + t];
      e.push_back({static_cast<uint32_t>(i), j, values[i * k + t], false});
      e.push_back({j, static_cast<uint32_t>(i), values[i * k + t], true});
    }
  // Sorting puts both directions of a pair side by side for the merge and leaves columns ascending
  // within each row.
  std::sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) {
    return a.i != b.i ? a.i < b.i : (a.j != b.j ? a.j < b.j : a.reverse < b.reverse);
  });
  SparseRows s;
  s.start.assign(n + 1, 0);
  for (size_t a = 0; a < e.size();) {
    double forward = 0.0, backward = 0.0;
    size_t b = a;
    while (b < e.size() && e[b].i == e[a].i && e[b].j == e[a].j) {
      (e[b].reverse ? backward : forward) = e[b].v;
      ++b;
    }
    const double v = combine(forward, backward);
    if (!drop_non_positive || v > 0.0) {
      s.col.push_back(e[a].j);
      s.val.push_back(v);
      ++s.start[e[a].i + 1];
    }
    a = b;
  }
  // Turns counts into offsets: rows with 2, 0 and 3 entries give 0, 2, 2, 5.
  for (size_t i = 0; i < n; ++i) s.start[i + 1] += s.start[i];
  return s;
}

}  // namespace tvx::diag
