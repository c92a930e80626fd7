// Dense matrices, leverages, correlations, least squares and pairwise distances.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <Eigen/LU>

#include "numeric/linalg.hpp"

namespace tvx::numeric {
namespace {

using spec::DistanceMetric;
const double kNaN = std::nan("");

// Unwraps the result for the tests below. It uses EXPECT because gtest's ASSERT macros need a
// function returning void; on failure the caller gets an empty list. Distances come in pair order
// (0,1), (0,2), (1,2) and so on.
std::vector<double> distances(std::vector<double> data, size_t n, size_t d, DistanceMetric m) {
  auto r = condensed_distances(data, n, d, m);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : std::vector<double>{};
}

TEST(Linalg, MatFromFlat) {
  auto bad = mat_from_flat(std::vector<double>{1, 2, 3, 4, 5}, 2, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "mat_from_flat: data length mismatch \xE2\x80\x94 expected 6 (2\xC3\x97" "3), got 5");
  // Zero rows is valid, and the column count survives although there is no data to infer it from.
  auto empty = mat_from_flat({}, 0, 3);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->rows(), 0);
  EXPECT_EQ(empty->cols(), 3);
  auto m = mat_from_flat(std::vector<double>{1, 2, 3, 4, 5, 6}, 2, 3);
  ASSERT_TRUE(m.ok());
  // The flat data is row by row: the third value ends row 0 and the fourth starts row 1.
  EXPECT_EQ((*m)(0, 2), 3.0);
  EXPECT_EQ((*m)(1, 0), 4.0);
}

TEST(Linalg, ViewsAndProduct) {
  auto m = mat_from_flat(std::vector<double>{1, 2, 3, 4, 5, 6}, 2, 3).value();
  const MatrixView t = transposed_view(m);
  EXPECT_EQ(t.rows(), 3);
  EXPECT_EQ(t(2, 1), 6.0);
  // Entry (i, j) is the dot product of columns i and j of m, so g(0, 0) is 1*1 + 4*4 = 17.
  const DenseMatrix g = mat_mul(t, m);  // 3 x 3 Gram matrix
  EXPECT_EQ(g(0, 0), 17.0);
  EXPECT_EQ(g(2, 1), 3.0 * 2.0 + 6.0 * 5.0);
  const DenseMatrix same = mat_mul(view_of(m), DenseMatrix::Identity(3, 3));
  EXPECT_EQ(same, m);
}

TEST(Linalg, CholeskyFactorAndSolve) {
  DenseMatrix a(2, 2);
  a << 4, 2, 2, 3;
  auto l = cholesky_factor(a);
  ASSERT_TRUE(l.has_value());
  // The upper triangle must be a true zero, since the product on the next line uses the whole
  // matrix.
  EXPECT_EQ((*l)(0, 1), 0.0);
  EXPECT_NEAR(((*l) * l->transpose() - a).norm(), 0.0, 1e-14);
  DenseMatrix b(2, 1);
  b << 2, 1;
  // The solver takes the factor, not a itself. Here the solution is (0.5, 0): 4*0.5 = 2 and 2*0.5
  // = 1.
  const DenseMatrix z = cholesky_solve(*l, b);
  EXPECT_NEAR((a * z - b).norm(), 0.0, 1e-14);
  DenseMatrix singular(2, 2);
  // After the first column the second pivot is 1 - 1*1 = 0, so the matrix is not positive definite
  // and there is no factor.
  singular << 1, 1, 1, 1;
  EXPECT_FALSE(cholesky_factor(singular).has_value());
}

TEST(Linalg, HatDiagonal) {
  auto x = mat_from_flat(std::vector<double>{1, 1, 1, 2, 1, 3}, 3, 2).value();
  const auto h = hat_diagonal(x);
  ASSERT_EQ(h.size(), 3u);
  // With an intercept and x = 1, 2, 3 the leverage is 1/3 + (x - 2)^2 / 2, which gives 5/6, 1/3
  // and 5/6.
  EXPECT_NEAR(h[0], 5.0 / 6.0, 1e-12);
  EXPECT_NEAR(h[1], 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(h[2], 5.0 / 6.0, 1e-12);
  auto zero_col = mat_from_flat(std::vector<double>{1, 0, 1, 0, 1, 0}, 3, 2).value();
  // An all-zero column makes the Gram matrix singular, and the answer is then zeros for every row,
  // not an error.
  EXPECT_EQ(hat_diagonal(zero_col), std::vector<double>(3, 0.0));
  EXPECT_EQ(hat_diagonal(DenseMatrix(4, 0)), std::vector<double>(4, 0.0));
  auto one = mat_from_flat(std::vector<double>{1.0}, 1, 1).value();
  // The exact leverage is 1. The result is capped just below it, which keeps 1 - h above zero for
  // code that divides by it.
  EXPECT_EQ(hat_diagonal(one), std::vector<double>{0.999999999999});
}

TEST(Linalg, CorrelationMatrix) {
  auto same = mat_from_flat(std::vector<double>{0, 0, 1, 2, 1, 2, 0, 0}, 4, 2).value();
  const DenseMatrix r = correlation_matrix(same);
  // The second column is twice the first, and the result must be exactly 1, with no rounding error
  // left over.
  EXPECT_EQ(r(0, 1), 1.0);
  EXPECT_EQ(r(1, 0), 1.0);
  auto opposite = mat_from_flat(std::vector<double>{0, 1, 1, 0, 1, 0, 0, 1}, 4, 2).value();
  EXPECT_EQ(correlation_matrix(opposite)(0, 1), -1.0);
  auto constant = mat_from_flat(std::vector<double>{0, 5, 1, 5, 1, 5, 0, 5}, 4, 2).value();
  const DenseMatrix rc = correlation_matrix(constant);  // a column that does not vary: NaN, itself too
  EXPECT_EQ(rc(0, 0), 1.0);
  EXPECT_TRUE(std::isnan(rc(0, 1)) && std::isnan(rc(1, 0)) && std::isnan(rc(1, 1)));
  EXPECT_TRUE(correlation_matrix(DenseMatrix(0, 3)).array().isNaN().all());
}

TEST(Linalg, LeastSquaresQr) {
  // y = 1 + 2x on three points: exact, zero SSE, covariance (X^T X)^-1.
  auto x = mat_from_flat(std::vector<double>{1, 0, 1, 1, 1, 2}, 3, 2).value();
  const std::vector<double> y{1, 3, 5};
  auto fit = least_squares_qr(x, y);
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->coefficients[0], 1.0, 1e-14);
  EXPECT_NEAR(fit->coefficients[1], 2.0, 1e-14);
  EXPECT_NEAR(fit->sse, 0.0, 1e-24);
  // X^T X is [[3, 3], [3, 5]] with determinant 6, so the expected inverse is [[5/6, -1/2], [-1/2,
  // 1/2]].
  const DenseMatrix expected = (x.transpose() * x).inverse();
  EXPECT_NEAR((fit->cov_unscaled - expected).norm(), 0.0, 1e-12);
  // A repeated column is rank deficient; a non-finite value refuses the fit.
  auto dup = mat_from_flat(std::vector<double>{1, 1, 2, 2, 3, 3}, 3, 2).value();
  EXPECT_FALSE(least_squares_qr(dup, y).has_value());
  EXPECT_FALSE(least_squares_qr(x, std::vector<double>{1, kNaN, 5}).has_value());
  // One observation cannot determine two coefficients, so fewer rows than columns is refused.
  EXPECT_FALSE(least_squares_qr(DenseMatrix(1, 2), std::vector<double>{1}).has_value());
}

TEST(Linalg, CondensedDistances) {
  const std::vector<double> rows{0, 0, 3, 4, 0, 0};
  // The rows are (0,0), (3,4), (0,0), so the middle distance compares two equal points and is 0.
  EXPECT_EQ(distances(rows, 3, 2, DistanceMetric::Euclidean), (std::vector<double>{5, 0, 5}));
  EXPECT_EQ(distances(rows, 3, 2, DistanceMetric::Manhattan), (std::vector<double>{7, 0, 7}));
  EXPECT_EQ(distances(rows, 3, 2, DistanceMetric::Chebyshev), (std::vector<double>{4, 0, 4}));
  // A zero vector has no direction; the cosine distance is defined as 0 here rather than NaN. The
  // constant row under Correlation below is treated the same way, unlike in correlation_matrix.
  EXPECT_EQ(distances({1, 0, 0, 0}, 2, 2, DistanceMetric::Cosine), std::vector<double>{0});
  EXPECT_EQ(distances({1, 0, -1, 0}, 2, 2, DistanceMetric::Cosine), std::vector<double>{2});
  EXPECT_EQ(distances({1, 0, 2, 0}, 2, 2, DistanceMetric::Cosine), std::vector<double>{0});
  EXPECT_EQ(distances({1, 2, 3, 3, 2, 1}, 2, 3, DistanceMetric::Correlation), std::vector<double>{2});
  EXPECT_EQ(distances({1, 2, 3, 5, 5, 5}, 2, 3, DistanceMetric::Correlation), std::vector<double>{0});
  EXPECT_TRUE(distances({1, 2}, 1, 2, DistanceMetric::Euclidean).empty());
  // Rows without features still form 3 pairs, each at distance 0.
  EXPECT_EQ(distances({}, 3, 0, DistanceMetric::Correlation), std::vector<double>(3, 0.0));
  EXPECT_EQ(condensed_index(4, 0, 1), 0u);
  // Row 0 of 4 takes slots 0 to 2 for its pairs, so (1, 2) lands in slot 3, and (2, 3) in 5, the
  // last of 6.
  EXPECT_EQ(condensed_index(4, 1, 2), 3u);
  EXPECT_EQ(condensed_index(4, 2, 3), 5u);
}

TEST(Linalg, NanFeatures) {
  const std::vector<double> rows{kNaN, 1, 1, 2, 3, 5};
  for (auto m : {DistanceMetric::Euclidean, DistanceMetric::Manhattan, DistanceMetric::Cosine,
                 DistanceMetric::Correlation}) {
    const auto d = distances(rows, 3, 2, m);
    EXPECT_TRUE(std::isnan(d[0]) && std::isnan(d[1]));
    EXPECT_FALSE(std::isnan(d[2]));
  }
  // Chebyshev skips the NaN feature instead of spreading it: rows 0 and 1 differ by |1 - 2| = 1 in
  // the other feature, rows 0 and 2 by 4.
  const auto c = distances(rows, 3, 2, DistanceMetric::Chebyshev);
  EXPECT_EQ(c, (std::vector<double>{1, 4, 3}));
}

TEST(Linalg, DistanceLimits) {
  auto short_data = condensed_distances(std::vector<double>{1, 2, 3}, 2, 2, DistanceMetric::Euclidean);
  EXPECT_FALSE(short_data.ok());
  // Too many rows is refused before anything is allocated.
  const size_t huge = size_t{1} << 20;
  // With d = 0 the empty span has the right length, so the refusal must come from the row count:
  // 2^20 rows would need 549,755,289,600 distances.
  auto big = condensed_distances(std::span<const double>(static_cast<const double*>(nullptr), 0), huge, 0,
                                 DistanceMetric::Euclidean);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("more than the limit"), std::string::npos);
}

TEST(Linalg, MetricNames) {
  for (auto m : {DistanceMetric::Euclidean, DistanceMetric::Manhattan, DistanceMetric::Cosine,
                 DistanceMetric::Correlation, DistanceMetric::Chebyshev})
    EXPECT_EQ(distance_metric_from_name(distance_metric_name(m)), m);
  // Names are case-sensitive, so the capitalised form is not recognised.
  EXPECT_FALSE(distance_metric_from_name("Euclidean").has_value());
}

}  // namespace
}  // namespace tvx::numeric
