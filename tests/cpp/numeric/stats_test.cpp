// Special functions and distribution quantiles (wider grids are checked against scipy from
// Python, tests/python/test_regression_stats.py).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numeric/stats.hpp"

namespace tvx::numeric {
namespace {

// Checks the normal, Student t, chi-square, beta and gamma functions against reference constants,
// closed forms and round trips. EXPECT_EQ is kept for results that must be exact, such as zero at
// a median or an infinite end point; the other tolerances are absolute. The tests share only this
// constant.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Stats, AcklamNormalQuantile) {
  EXPECT_EQ(inverse_normal_cdf(0.5), 0.0);
  EXPECT_NEAR(inverse_normal_cdf(0.975), 1.959963984540054, 1e-8);
  EXPECT_NEAR(inverse_normal_cdf(0.01), -2.3263478740408408, 1e-8);
  EXPECT_EQ(inverse_normal_cdf(0.0), -kInf);
  EXPECT_TRUE(std::isnan(inverse_normal_cdf(1.5)));
}

TEST(Stats, ExactNormal) {
  EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-15);
  EXPECT_NEAR(normal_quantile(1e-10), -6.361340902404056, 1e-13);
  // Not the mirror of the line above: 1.0 - 1e-10 rounds to a double whose upper tail is about
  // 1.00000008e-10, which moves the quantile by 1.3e-8, more than the tolerance.
  EXPECT_NEAR(normal_quantile(1.0 - 1e-10), 6.361340889697422, 1e-8);
  EXPECT_NEAR(normal_cdf(1.959963984540054), 0.975, 1e-15);
}

TEST(Stats, StudentT) {
  // The exact two-sided critical values (the Cornish-Fisher approximation gave 7.15 at df 1).
  EXPECT_NEAR(student_t_quantile(0.95, 1), 12.706204736174707, 1e-11);
  EXPECT_NEAR(student_t_quantile(0.95, 2), 4.302652729749464, 1e-12);
  EXPECT_NEAR(student_t_quantile(0.95, 3), 3.182446305284263, 1e-12);
  EXPECT_NEAR(student_t_quantile(0.95, 10), 2.228138851986274, 1e-12);
  EXPECT_NEAR(student_t_quantile(0.99, 30), 2.7499956535672254, 1e-12);
  // With this many degrees of freedom the value has to settle at the normal 1.95996398.
  EXPECT_NEAR(student_t_quantile(0.95, 1e9), 1.959963986, 1e-8);
  EXPECT_NEAR(student_t_ppf(0.3, 7.5), -0.5474128775812613, 1e-12);
  EXPECT_EQ(student_t_ppf(0.5, 4), 0.0);
  EXPECT_TRUE(std::isnan(student_t_ppf(0.9, 0.0)));
  EXPECT_NEAR(student_t_cdf(2.228138851986274, 10), 0.975, 1e-14);
  EXPECT_NEAR(student_t_cdf(-12.706204736174707, 1), 0.025, 1e-14);
}

TEST(Stats, ChiSquare) {
  // With one degree of freedom this is the squared normal quantile, 1.959964^2 = 3.841459.
  EXPECT_NEAR(chi_square_ppf(0.95, 1), 3.841458820694124, 1e-11);
  EXPECT_NEAR(chi_square_ppf(0.05, 10), 3.9402991361190605, 1e-11);
  EXPECT_NEAR(chi_square_cdf(3.841458820694124, 1), 0.95, 1e-14);
  EXPECT_EQ(chi_square_ppf(1.0, 3), kInf);
  EXPECT_EQ(chi_square_cdf(-1.0, 3), 0.0);
}

TEST(Stats, IncompleteBetaAndGamma) {
  // Chance of at least 2 successes in 4 trials at 0.4: 1 - 0.1296 - 0.3456 = 0.5248.
  EXPECT_NEAR(regularized_beta(2, 3, 0.4), 0.5248, 1e-14);
  EXPECT_NEAR(inverse_regularized_beta(2, 3, 0.5248), 0.4, 1e-13);
  EXPECT_NEAR(regularized_gamma_p(1, 2), 1.0 - std::exp(-2.0), 1e-15);
  EXPECT_NEAR(regularized_gamma_q(3, 0.5) + regularized_gamma_p(3, 0.5), 1.0, 1e-15);
  EXPECT_NEAR(inverse_regularized_gamma_p(2.5, regularized_gamma_p(2.5, 1.7)), 1.7, 1e-12);
}

}  // namespace
}  // namespace tvx::numeric
