// The eleven reductions: empty and single-value inputs, exact numerics, names.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "transform/relational/aggregate_fn.hpp"

namespace tvx::transform {
namespace {

using F = AggregateFn;
// This list is kept by hand. A new reduction must be added here, or the empty and single-value
// tests will pass without trying it.
constexpr F kAll[] = {F::Mean,     F::Sum,   F::Count, F::Min, F::Max,     F::Median,
                      F::Variance, F::Stdev, F::Q1,    F::Q3,  F::Distinct};

// Takes the vector by value so that tests can pass braced lists directly.
double apply(F fn, std::vector<double> v) { return aggregate_fn_apply(fn, v); }

// Only the two counting reductions have an answer for no values, namely 0. The others, Sum
// included, give NaN, which needs `isnan` because it never compares equal.
TEST(AggregateFn, EmptyInput) {
  for (F fn : kAll) {
    const double r = apply(fn, {});
    if (fn == F::Count || fn == F::Distinct)
      EXPECT_EQ(r, 0.0) << aggregate_fn_name(fn);
    else
      EXPECT_TRUE(std::isnan(r)) << aggregate_fn_name(fn);
  }
}

// Variance divides by n - 1, which is 0 for one value, so it and Stdev give NaN.
TEST(AggregateFn, SingleValue) {
  for (F fn : kAll) {
    const double r = apply(fn, {4.5});
    if (fn == F::Variance || fn == F::Stdev)
      EXPECT_TRUE(std::isnan(r));
    else if (fn == F::Count || fn == F::Distinct)
      EXPECT_EQ(r, 1.0);
    else
      EXPECT_EQ(r, 4.5) << aggregate_fn_name(fn);
  }
}

TEST(AggregateFn, FourValues) {
  const std::vector<double> v{4.0, 1.0, 3.0, 2.0};
  EXPECT_EQ(aggregate_fn_apply(F::Median, v), 2.5);
  // Quartiles interpolate between sorted values. For 1, 2, 3, 4 the position is 0.25 * 3 = 0.75,
  // which gives 1.75; Q3 sits at 2.25, which gives 3.25.
  EXPECT_EQ(aggregate_fn_apply(F::Q1, v), 1.75);
  EXPECT_EQ(aggregate_fn_apply(F::Q3, v), 3.25);
  // The squared distances from 2.5 add up to 5, divided by n - 1 = 3.
  EXPECT_EQ(aggregate_fn_apply(F::Variance, v), 5.0 / 3.0);
  EXPECT_EQ(aggregate_fn_apply(F::Stdev, v), std::sqrt(5.0 / 3.0));
  EXPECT_EQ(aggregate_fn_apply(F::Mean, v), 2.5);
  EXPECT_EQ(aggregate_fn_apply(F::Min, v), 1.0);
  EXPECT_EQ(aggregate_fn_apply(F::Max, v), 4.0);
  EXPECT_EQ(v, (std::vector<double>{4.0, 1.0, 3.0, 2.0}));  // the input is not reordered
}

TEST(AggregateFn, SignedZerosAndNaN) {
  EXPECT_EQ(apply(F::Distinct, {0.0, -0.0}), 1.0);  // one value, as group keys tell them
  EXPECT_EQ(apply(F::Distinct, {5.0, 5.0}), 1.0);
  // sum starts from -0.0, so a sum of negative zeros stays negative
  EXPECT_TRUE(std::signbit(apply(F::Sum, {-0.0, -0.0})));
  EXPECT_FALSE(std::signbit(apply(F::Sum, {-0.0, 0.0})));
  const double nan = std::nan("");
  // NaN is skipped, so with nothing else in the input the result is the starting value, infinity.
  EXPECT_EQ(apply(F::Min, {nan}), std::numeric_limits<double>::infinity());
  EXPECT_EQ(apply(F::Max, {nan, 2.0}), 2.0);
}

TEST(AggregateFn, SequentialSum) {
  // the rounding errors are carried: (1e16 + 1) + 1 keeps both ones, as 1 + 1 + 1e16 does
  EXPECT_EQ(apply(F::Sum, {1e16, 1.0, 1.0}), 1e16 + 2.0);
  EXPECT_EQ(apply(F::Sum, {1.0, 1.0, 1e16}), 1e16 + 2.0);
  // Plain addition would lose the first 1.0, because doubles near 1e16 are 2 apart.
  EXPECT_EQ(apply(F::Mean, {1e16, 1.0, 1.0, 2.0}), (1e16 + 4.0) / 4.0);
  // zeros keep their sign, infinities stay
  EXPECT_TRUE(std::signbit(apply(F::Sum, {-0.0, -0.0})));
  // Carrying an error term through an infinity could compute inf - inf and turn the sum into NaN.
  // Only infinities of opposite sign may do that.
  EXPECT_EQ(apply(F::Sum, {1.0, std::numeric_limits<double>::infinity(), 1.0}), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(apply(F::Sum, {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})));
}

TEST(AggregateFn, Names) {
  EXPECT_STREQ(aggregate_fn_name(F::Q3), "q3");
  EXPECT_STREQ(aggregate_fn_display_name(F::Variance), "Variance");
  EXPECT_EQ(aggregate_fn_from_python_name("var"), F::Variance);  // the constructor's short name
  EXPECT_EQ(aggregate_fn_from_python_name("distinct"), F::Distinct);
  // Lookup is case-sensitive, and an unknown name gives an empty optional.
  EXPECT_EQ(aggregate_fn_from_python_name("Mean"), std::nullopt);
}

}  // namespace
}  // namespace tvx::transform
