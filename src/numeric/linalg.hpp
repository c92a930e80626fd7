// Dense linear algebra shared by the regression, clustering and diagnostics kernels: a
// column-major matrix (Eigen underneath), its construction from row-major buffers, products
// through strided views, Cholesky factor and solve, least squares by pivoted QR, leverages
// (the diagonal of the hat matrix), the correlation matrix of columns, and the condensed
// vector of pairwise distances between the rows of a row-major buffer.
//
// Everything here is pure computation over the arguments: no state, no I/O, no randomness.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "base/limits.hpp"
#include "base/result.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::numeric {

// An owned nrows x ncols matrix of f64, column-major: element (i, j) at i + j * nrows.
using DenseMatrix = Eigen::MatrixXd;

// A non-owning strided window over matrix memory: element (i, j) at
// data + i * row_stride + j * col_stride (Eigen's inner stride is the row stride, its outer
// stride the column stride).
using MatrixView =
    Eigen::Map<const Eigen::MatrixXd, Eigen::Unaligned, Eigen::Stride<Eigen::Dynamic, Eigen::Dynamic>>;

// The whole matrix as a view, and its transpose as a view (no copy): the ncols x nrows view
// with row stride nrows and column stride 1.
MatrixView view_of(const DenseMatrix& m);
MatrixView transposed_view(const DenseMatrix& m);

// Copies a row-major buffer (element (i, j) at data[i * ncols + j]) into a new matrix.
// Failure: "mat_from_flat: data length mismatch — expected {} ({}×{}), got {}".
Result<DenseMatrix> mat_from_flat(std::span<const double> data, size_t nrows, size_t ncols);

// lhs * rhs as a new lhs.rows() x rhs.cols() matrix; lhs.cols() must equal rhs.rows().
DenseMatrix mat_mul(const MatrixView& lhs, const DenseMatrix& rhs);

// The lower-triangular L with a = L * L^T (entries above the diagonal zero), or none when a
// is not positive definite. a must be square.
std::optional<DenseMatrix> cholesky_factor(const DenseMatrix& a);
// Z with (L * L^T) * Z = b, by forward substitution with L then backward with L^T.
DenseMatrix cholesky_solve(const DenseMatrix& l, const DenseMatrix& b);

// Leverages h_i = x_i^T (X^T X)^-1 x_i of the rows of a design matrix, in row order, clamped
// to [0, 0.999999999999] (a NaN stays NaN). n zeros when X has no row or no column, or when
// X^T X is not positive definite (fewer rows than columns, collinear or zero columns).
std::vector<double> hat_diagonal(const DenseMatrix& x);

// Leverages of the design [1 | x]: an intercept column of ones, then the n x p columns of x,
// in row order. The intercept gives each row 1/n and the rest comes from a pivoted QR of the
// columns of x less their means (centre_on_mean), each scaled to length 1: exact to rounding
// however far the columns stand from zero against their spread (epoch microseconds a few
// apart), where the products X^T X of hat_diagonal lose every digit of the spread. Clamped to
// [0, 0.999999999999] like hat_diagonal's. n zeros when the design has no full column rank: a
// column whose values are all equal, columns collinear under kRankTolerance (once each is
// scaled to length 1), fewer rows than design columns. n NaN when x holds NaN or infinity (or
// values too large to centre).
std::vector<double> intercept_leverages(const DenseMatrix& x);

// The p x p Pearson correlations between the columns of an n x p matrix, clamped to [-1, 1],
// from the columns less their means (centre_on_mean): exact to rounding at any offset.
// A column that does not vary (its values all equal, or no rows) has NaN correlations, with
// itself too; so has a column holding NaN or infinity.
DenseMatrix correlation_matrix(const DenseMatrix& x);

// Relative rank tolerance of least_squares_qr: a pivot of R below this fraction of the
// largest one counts as zero.
inline constexpr double kRankTolerance = 1e-11;

// Least squares solution of X b = y by column-pivoting Householder QR.
struct LeastSquares {
  std::vector<double> coefficients;  // p values, in the column order of X
  DenseMatrix cov_unscaled;          // (X^T X)^-1, p x p
  double sse = 0.0;                  // sum of squared residuals
};
// None when X has no column, fewer rows than columns, a non-finite entry in X or y, or
// numerical rank below p under the relative tolerance.
std::optional<LeastSquares> least_squares_qr(const DenseMatrix& x, std::span<const double> y,
                                             double rank_tolerance = kRankTolerance);

// ---- pairwise distances

// "euclidean", "manhattan", "cosine", "correlation", "chebyshev" (exact, lower case).
std::optional<spec::DistanceMetric> distance_metric_from_name(std::string_view name);
const char* distance_metric_name(spec::DistanceMetric metric);

// Largest number of pairwise distances condensed_distances computes (2^28 values, 2 GiB):
// above it the request fails instead of exhausting memory.
inline constexpr size_t kMaxCondensedDistances = limits::kCondensedDistances;

// Position of the pair (i, j), i < j, of n rows in the condensed vector.
inline size_t condensed_index(size_t n, size_t i, size_t j) {
  return i * n - i * (i + 1) / 2 + (j - i - 1);
}

// The n(n-1)/2 distances between the rows of a row-major n x d buffer, pairs in the order
// (0,1), (0,2), ..., (0,n-1), (1,2), ..., (n-2,n-1). Metrics:
//   Euclidean   sqrt(sum (a_k - b_k)^2)
//   Manhattan   sum |a_k - b_k|
//   Cosine      1 - a.b / (|a| |b|), at least 0; 0 when either row is all zeros
//   Correlation 1 - r (Pearson r of the two rows), at least 0; 0 when either row is constant
//   Chebyshev   the largest |a_k - b_k|, NaN differences skipped
// n = 0 or 1 gives an empty vector; d = 0 gives zeros. Fails when data holds fewer than
// n * d values or when the pair count exceeds kMaxCondensedDistances.
Result<std::vector<double>> condensed_distances(std::span<const double> data, size_t n, size_t d,
                                                spec::DistanceMetric metric);

}  // namespace tvx::numeric
