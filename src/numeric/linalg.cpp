/*
 * Matrix kernels and row distances, each worked out from its arguments alone with nothing kept
 * between calls. Products of columns go through a transposed view into mat_mul; hat_diagonal then
 * solves them through the Cholesky pair, while intercept_leverages and least_squares_qr factor the
 * columns themselves and let the pivoted rank decide whether an answer exists. Bad sizes come back
 * as errors, a missing factor or fit as an empty optional, and undefined leverages or correlations
 * as zeros or NaN. The distance code is separate: it checks sizes first, then fills one
 * preallocated vector pair by pair.
 */
#include "numeric/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/QR>

#include "numeric/stats.hpp"

namespace tvx::numeric {

namespace {

using Stride = Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>;

}  // namespace

MatrixView view_of(const DenseMatrix& m) {
  return MatrixView(m.data(), m.rows(), m.cols(), Stride(m.outerStride(), 1));
}

MatrixView transposed_view(const DenseMatrix& m) {
  // Eigen's Stride takes the outer stride first, so swapping the two strides along with the
  // dimensions transposes without copying. For a 2 x 3 matrix, view element (2, 0) reads data[2 *
  // 2], which is m(0, 2). The view borrows m's memory, so m must outlive it.
  return MatrixView(m.data(), m.cols(), m.rows(), Stride(1, m.outerStride()));
}

Result<DenseMatrix> mat_from_flat(std::span<const double> data, size_t nrows, size_t ncols) {
  size_t expected = 0;
  if (__builtin_mul_overflow(nrows, ncols, &expected) || data.size() != expected) {
    // An overflowing product cannot match any buffer; report the wrapped product as is.
    return err("mat_from_flat: data length mismatch \xE2\x80\x94 expected " + std::to_string(nrows * ncols) +
               " (" + std::to_string(nrows) + "\xC3\x97" + std::to_string(ncols) + "), got " +
               std::to_string(data.size()));
  }
  DenseMatrix m = DenseMatrix::Zero(static_cast<Eigen::Index>(nrows), static_cast<Eigen::Index>(ncols));
  // Row-major input lands in column-major storage, so this cannot be one block copy: with 2 x 3
  // data, data[1] is element (0, 1) and is stored at offset 2.
  for (size_t i = 0; i < nrows; ++i)
    for (size_t j = 0; j < ncols; ++j)
      m(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = data[i * ncols + j];
  return m;
}

DenseMatrix mat_mul(const MatrixView& lhs, const DenseMatrix& rhs) {
  DenseMatrix out = DenseMatrix::Zero(lhs.rows(), rhs.cols());
  // noalias writes straight into out without a temporary, which is allowed because out is new and
  // overlaps neither operand. The += relies on the zero fill above.
  out.noalias() += lhs * rhs;
  return out;
}

std::optional<DenseMatrix> cholesky_factor(const DenseMatrix& a) {
  Eigen::LLT<DenseMatrix> llt(a);
  if (llt.info() != Eigen::Success) return std::nullopt;
  // matrixL() is a triangular view; assigning it to a dense matrix writes the zeros above the
  // diagonal.
  DenseMatrix l = llt.matrixL();
  return l;
}

DenseMatrix cholesky_solve(const DenseMatrix& l, const DenseMatrix& b) {
  DenseMatrix z = l.triangularView<Eigen::Lower>().solve(b);
  // Overwrites z, the result of the forward step, so the two solves must stay in this order.
  l.transpose().triangularView<Eigen::Upper>().solveInPlace(z);
  return z;
}

std::vector<double> hat_diagonal(const DenseMatrix& x) {
  const Eigen::Index n = x.rows(), p = x.cols();
  std::vector<double> h(static_cast<size_t>(n), 0.0);
  if (n == 0 || p == 0) return h;
  const DenseMatrix gram = mat_mul(transposed_view(x), x);
  const auto l = cholesky_factor(gram);
  if (!l) return h;
  const DenseMatrix xt = transposed_view(x);
  const DenseMatrix z = cholesky_solve(*l, xt);  // (X^T X)^-1 X^T, p x n
  for (Eigen::Index i = 0; i < n; ++i) {
    double v = 0.0;
    // Only the diagonal is wanted, so row i of x meets column i of z and the n x n hat matrix is
    // never formed.
    for (Eigen::Index k = 0; k < p; ++k) v += x(i, k) * z(k, i);
    // Both comparisons are false for NaN, so it passes through. The upper cap keeps 1 - h above
    // zero.
    if (v < 0.0) v = 0.0;
    if (v > 0.999999999999) v = 0.999999999999;
    h[static_cast<size_t>(i)] = v;
  }
  return h;
}

std::vector<double> intercept_leverages(const DenseMatrix& x) {
  const Eigen::Index n = x.rows(), p = x.cols();
  std::vector<double> h(static_cast<size_t>(n), 0.0);
  if (n == 0) return h;
  const auto unknown = [n] {
    return std::vector<double>(static_cast<size_t>(n), std::numeric_limits<double>::quiet_NaN());
  };
  // Tested before the row count, so non-finite input gives NaN even where the rank would give
  // zeros.
  if (!x.allFinite()) return unknown();
  if (n <= p) return h;  // fewer rows than the p + 1 design columns
  const double nf = static_cast<double>(n);
  DenseMatrix c(n, p);
  for (Eigen::Index j = 0; j < p; ++j) {
    // A column whose values are all equal adds nothing to the intercept; one whose values
    // differ at all, however little against their size, is read by the differences it has.
    bool varies = false;
    for (Eigen::Index i = 1; i < n && !varies; ++i) varies = x(i, j) != x(0, j);
    if (!varies) return h;
    centre_on_mean(x.col(j).data(), c.col(j).data(), static_cast<size_t>(n));
    // Finite values can still overflow while their mean is summed, hence a second check after
    // centring.
    if (!c.col(j).allFinite()) return unknown();
    // Unit length makes the rank test below independent of each column's units; stableNorm avoids
    // overflow and underflow in the squares.
    c.col(j) /= c.col(j).stableNorm();
  }
  DenseMatrix q;
  if (p > 0) {
    Eigen::ColPivHouseholderQR<DenseMatrix> qr(c);
    qr.setThreshold(kRankTolerance);
    if (qr.rank() < p) return h;
    q = qr.householderQ() * DenseMatrix::Identity(n, p);  // the thin Q, n x p
  }
  for (Eigen::Index i = 0; i < n; ++i) {
    // Centred columns are orthogonal to the intercept, so their share simply adds to 1/n. For the
    // single column 0, 1, 2 the unit column is (-1, 0, 1) / sqrt(2), giving 5/6, 1/3, 5/6, which
    // sum to the 2 design columns. With p = 0 only 1/n remains.
    double v = 1.0 / nf;
    for (Eigen::Index k = 0; k < p; ++k) v += q(i, k) * q(i, k);
    h[static_cast<size_t>(i)] = std::clamp(v, 0.0, 0.999999999999);
  }
  return h;
}

DenseMatrix correlation_matrix(const DenseMatrix& x) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Eigen::Index n = x.rows(), p = x.cols();
  if (n == 0 || p == 0) return DenseMatrix::Constant(p, p, kNaN);
  DenseMatrix xc(n, p);
  for (Eigen::Index j = 0; j < p; ++j) {
    centre_on_mean(x.col(j).data(), xc.col(j).data(), static_cast<size_t>(n));
    double largest = 0.0;
    // std::max keeps its first argument when the second is NaN, so a NaN entry never becomes the
    // scale.
    for (Eigen::Index i = 0; i < n; ++i) largest = std::max(largest, std::fabs(xc(i, j)));
    // A correlation does not depend on the scale of a column.
    scale_by_power_of_two(static_cast<size_t>(n), largest,
                          [&](size_t i) -> double& { return xc(static_cast<Eigen::Index>(i), j); });
  }
  const DenseMatrix c = mat_mul(transposed_view(xc), xc);
  // A column whose values are all equal does not vary: its correlation with any column, itself
  // included, is undefined, whatever rounding its mean left in the centred values.
  std::vector<double> s(static_cast<size_t>(p));
  for (Eigen::Index j = 0; j < p; ++j) {
    bool varies = false;
    // Written as a negated equality so that NaN counts as varying; its NaN sum of squares then
    // fails the > 0 tests below and yields NaN.
    for (Eigen::Index i = 1; i < n && !varies; ++i) varies = !(x(i, j) == x(0, j));
    s[static_cast<size_t>(j)] = varies ? std::sqrt(c(j, j)) : 0.0;
  }
  DenseMatrix r = DenseMatrix::Zero(p, p);
  for (Eigen::Index t = 0; t < p; ++t) {
    r(t, t) = s[static_cast<size_t>(t)] > 0.0 ? 1.0 : kNaN;
    for (Eigen::Index u = t + 1; u < p; ++u) {
      const double b = s[static_cast<size_t>(t)] * s[static_cast<size_t>(u)];
      double v = kNaN;
      if (b > 0.0) {
        v = c(t, u) / b;
        // Rounding can push the quotient slightly past 1 in size.
        if (v < -1.0) v = -1.0;
        if (v > 1.0) v = 1.0;
      }
      r(t, u) = v;
      r(u, t) = v;
    }
  }
  return r;
}

std::optional<LeastSquares> least_squares_qr(const DenseMatrix& x, std::span<const double> y,
                                             double rank_tolerance) {
  const Eigen::Index n = x.rows(), p = x.cols();
  if (p == 0 || n < p || static_cast<size_t>(n) != y.size()) return std::nullopt;
  if (!x.allFinite()) return std::nullopt;
  for (double v : y)
    if (!std::isfinite(v)) return std::nullopt;
  Eigen::ColPivHouseholderQR<DenseMatrix> qr(x);
  qr.setThreshold(rank_tolerance);
  // Full rank also guarantees a nonzero diagonal in R, which the triangular solve below divides
  // by.
  if (qr.rank() < p) return std::nullopt;
  const Eigen::Map<const Eigen::VectorXd> yv(y.data(), n);
  const Eigen::VectorXd b = qr.solve(yv);
  if (!b.allFinite()) return std::nullopt;
  LeastSquares out;
  out.coefficients.assign(b.data(), b.data() + p);
  // X P = Q R, so (X^T X)^-1 = P R^-1 R^-T P^T.
  const DenseMatrix r = qr.matrixR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
  // Solving against the identity gives R^-1 without forming X^T X, whose condition number is the
  // square of X's.
  const DenseMatrix r_inv =
      r.triangularView<Eigen::Upper>().solve(DenseMatrix::Identity(p, p));
  const DenseMatrix inner = r_inv * r_inv.transpose();
  // The permutation on both sides returns rows and columns from pivot order to the column order of
  // x, matching the coefficients.
  out.cov_unscaled = qr.colsPermutation() * inner * qr.colsPermutation().transpose();
  const Eigen::VectorXd resid = yv - x * b;
  out.sse = resid.squaredNorm();
  return out;
}

// ---------------------------------------------------------------- distances

std::optional<spec::DistanceMetric> distance_metric_from_name(std::string_view name) {
  using M = spec::DistanceMetric;
  if (name == "euclidean") return M::Euclidean;
  if (name == "manhattan") return M::Manhattan;
  if (name == "cosine") return M::Cosine;
  if (name == "correlation") return M::Correlation;
  if (name == "chebyshev") return M::Chebyshev;
  return std::nullopt;
}

const char* distance_metric_name(spec::DistanceMetric metric) {
  switch (metric) {
    case spec::DistanceMetric::Euclidean: return "euclidean";
    case spec::DistanceMetric::Manhattan: return "manhattan";
    case spec::DistanceMetric::Cosine: return "cosine";
    case spec::DistanceMetric::Correlation: return "correlation";
    case spec::DistanceMetric::Chebyshev: return "chebyshev";
  }
  // Reached only when metric matches none of the cases.
  return "euclidean";
}

namespace {

// One loop over the pairs per metric, so that the inner loop is the metric's own. The
// distance gets both rows and their indices (for sums kept per row).
template <class Dist>
void fill_pairs(std::span<const double> data, size_t n, size_t d, std::vector<double>& out, Dist dist) {
  // i + 1 < n rather than i < n - 1, which would wrap for n = 0. The push order is the one
  // condensed_index assumes: with n = 4, pair (1, 2) is the fourth pushed and its index is 4 - 1 +
  // 0 = 3.
  for (size_t i = 0; i + 1 < n; ++i) {
    const double* a = data.data() + i * d;
    for (size_t j = i + 1; j < n; ++j) out.push_back(dist(a, data.data() + j * d, i, j));
  }
}

}  // namespace

Result<std::vector<double>> condensed_distances(std::span<const double> data, size_t n, size_t d,
                                                spec::DistanceMetric metric) {
  std::vector<double> out;
  if (n < 2) return out;
  size_t cells = 0;
  // The overflow test runs first, so a wrapped product is never compared with the buffer size. A
  // longer buffer is accepted and its tail ignored.
  if (__builtin_mul_overflow(n, d, &cells) || data.size() < cells)
    return err("pairwise distances: the data hold " + std::to_string(data.size()) +
               " values, fewer than " + std::to_string(n) + " rows of " + std::to_string(d));
  // Halves whichever factor is even, so the division is exact: n = 4 gives 2 * 3 = 6, n = 5 gives
  // 5 * 2 = 10.
  const size_t pairs = n % 2 == 0 ? (n / 2) * (n - 1) : n * ((n - 1) / 2);
  // The row bound comes first because the pair count could itself wrap for larger n. It matters
  // for d = 0, where no buffer size limits n.
  if (n > (size_t{1} << 32) || pairs > kMaxCondensedDistances)
    return err("pairwise distances: " + std::to_string(n) + " rows need " + std::to_string(pairs) +
               " distances, more than the limit of " + std::to_string(kMaxCondensedDistances));
  out.reserve(pairs);
  switch (metric) {
    case spec::DistanceMetric::Euclidean:
      fill_pairs(data, n, d, out, [d](const double* a, const double* b, size_t, size_t) {
        double s = 0.0;
        for (size_t k = 0; k < d; ++k) {
          const double t = a[k] - b[k];
          s += t * t;
        }
        return std::sqrt(s);
      });
      break;
    case spec::DistanceMetric::Manhattan:
      fill_pairs(data, n, d, out, [d](const double* a, const double* b, size_t, size_t) {
        double s = 0.0;
        for (size_t k = 0; k < d; ++k) s += std::abs(a[k] - b[k]);
        return s;
      });
      break;
    case spec::DistanceMetric::Cosine: {
      // Each row's sum of squares once, summed in the same order as beside the dot product.
      std::vector<double> sq(n, 0.0);
      for (size_t i = 0; i < n; ++i) {
        const double* a = data.data() + i * d;
        for (size_t k = 0; k < d; ++k) sq[i] += a[k] * a[k];
      }
      fill_pairs(data, n, d, out, [d, &sq](const double* a, const double* b, size_t i, size_t j) {
        double dot = 0.0;
        for (size_t k = 0; k < d; ++k) dot += a[k] * b[k];
        const double aa = sq[i], bb = sq[j];
        if (aa != 0.0 && bb != 0.0) {
          // Taking the roots separately keeps the product of two large sums of squares from
          // overflowing. Rows (1, 0) and (2, 0) give 1 - 2 / (1 * 2) = 0.
          const double v = 1.0 - dot / (std::sqrt(aa) * std::sqrt(bb));
          // Rounding below zero becomes 0, while NaN fails the test and is returned.
          return v <= 0.0 ? 0.0 : v;
        }
        return 0.0;
      });
      break;
    }
    case spec::DistanceMetric::Correlation: {
      if (d == 0) {
        out.assign(pairs, 0.0);
        break;
      }
      // Each row centred on its mean, with its sum of squares, once.
      std::vector<double> centred(n * d), sq(n, 0.0);
      for (size_t i = 0; i < n; ++i) {
        double* u = centred.data() + i * d;
        centre_on_mean(data.data() + i * d, u, d);
        for (size_t k = 0; k < d; ++k) sq[i] += u[k] * u[k];
      }
      // Passes the centred rows, not data. Rows (1, 2, 3) and (3, 2, 1) become (-1, 0, 1) and (1,
      // 0, -1), so the result is 1 - (-2) / sqrt(2 * 2) = 2, the far end of the range.
      fill_pairs(centred, n, d, out, [d, &sq](const double* u, const double* v, size_t i, size_t j) {
        double sab = 0.0;
        for (size_t k = 0; k < d; ++k) sab += u[k] * v[k];
        const double saa = sq[i], sbb = sq[j];
        if (saa * sbb != 0.0) {
          const double r = 1.0 - sab / std::sqrt(saa * sbb);
          return r <= 0.0 ? 0.0 : r;
        }
        return 0.0;
      });
      break;
    }
    case spec::DistanceMetric::Chebyshev:
      fill_pairs(data, n, d, out, [d](const double* a, const double* b, size_t, size_t) {
        double m = 0.0;
        for (size_t k = 0; k < d; ++k) {
          const double v = std::abs(a[k] - b[k]);
          // False when v is NaN, so m keeps its value; a pair with only NaN differences gives 0.
          if (m <= v) m = v;
        }
        return m;
      });
      break;
  }
  return out;
}

}  // namespace tvx::numeric
