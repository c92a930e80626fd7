/*
 * Pins the number formatting, linear ticks and input checks used by the scale code. The formatting
 * tests fix two distinct number styles. The tick tests cover step choice, direction, degenerate
 * spans and limits on the count, and the last two tests fix the check messages along with the
 * order in which the rules are applied. Most expected values are exact doubles, so a change in the
 * arithmetic can fail a test even when the ticks look the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scale/nice_ticks.hpp"
#include "scale/num_text.hpp"

using namespace tvx::scale;

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Multiplies by the index instead of adding the step repeatedly, so rounding errors do not build
// up in the expected values.
std::vector<double> seq(double first, double step, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * i);
  return v;
}
}  // namespace

TEST(NumText, ShortestDecimal) {
  // In this style whole numbers have no decimal point, and a large exponent is written with its
  // plus sign.
  struct Case {
    double v;
    const char* want;
  } cases[] = {{1.0, "1"},     {0.5, "0.5"}, {1e21, "1e+21"}, {kNan, "NaN"}, {kInf, "inf"},
               {-kInf, "-inf"}, {-1.5, "-1.5"}, {0.0, "0"}, {86400000.0, "86400000"}, {0.1, "0.1"}};
  for (const auto& c : cases) EXPECT_EQ(fmt_num(c.v), c.want) << c.want;
}

TEST(NumText, DebugForm) {
  // The debug style keeps ".0" on whole numbers and writes exponents without a plus. The rows
  // straddle the switch to exponents: 9.999e15 is written out and 1e16 is not, 1e-4 is written out
  // and 0.00001 is not.
  struct Case {
    double v;
    const char* want;
  } cases[] = {{1.0, "1.0"},    {0.5, "0.5"},  {0.00001, "1e-5"}, {1e16, "1e16"}, {1.5e-5, "1.5e-5"},
               {kNan, "NaN"},    {-kInf, "-inf"}, {0.0, "0.0"},      {1e-4, "0.0001"}, {-2.5e20, "-2.5e20"},
               {9.999e15, "9999000000000000.0"}};
  for (const auto& c : cases) EXPECT_EQ(fmt_debug_num(c.v), c.want) << c.want;
  EXPECT_EQ(fmt_debug_str("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

TEST(LinearTicks, Table) {
  EXPECT_EQ(linear_ticks(10, 0, 100), seq(0, 10, 11));
  EXPECT_EQ(linear_ticks(5, 0, 100), seq(0, 20, 6));
  // The count is a target, not a promise: asking for 3 gives the same step of 20, and so six
  // ticks, as asking for 5.
  EXPECT_EQ(linear_ticks(3, 0, 100), seq(0, 20, 6));
  auto t = linear_ticks(10, 0, 1);
  ASSERT_EQ(t.size(), 11u);
  // These are the doubles produced by index times step, 3 * 0.1 and 6 * 0.1, so the ticks are not
  // rounded to tidy decimals.
  EXPECT_EQ(t[3], 0.30000000000000004);
  EXPECT_EQ(t[6], 0.6000000000000001);
  // Ticks are multiples of the step inside the span: with step 2, the first at or above -7 is -6
  // and the last is 22.
  EXPECT_EQ(linear_ticks(10, -7, 23), seq(-6, 2, 15));
  EXPECT_EQ(linear_ticks(10, 100, 0), seq(100, -10, 11));
  // No multiple of the chosen step lies between 0.1 and 0.9, so the list is empty even though the
  // span is valid.
  EXPECT_TRUE(linear_ticks(1, 0.1, 0.9).empty());
  EXPECT_EQ(linear_ticks(10, 3, 3), std::vector<double>{3});
  EXPECT_TRUE(linear_ticks(0, 0, 1).empty());
  EXPECT_TRUE(linear_ticks(10, 0, kInf).empty());
  EXPECT_TRUE(linear_ticks(10, kNan, 1).empty());
  // overflowing span gives the lower end alone
  EXPECT_EQ(linear_ticks(10, -1.7e308, 1.7e308), std::vector<double>{-1.7e308});
}

TEST(LinearTicks, Step) {
  // Degenerate input gives a number instead of an error: an empty span has step 0, NaN passes
  // through, and a count of 0 gives infinity.
  EXPECT_EQ(linear_tick_step(10, 0, 100), 10.0);
  EXPECT_EQ(linear_tick_step(10, 5, 5), 0.0);
  EXPECT_TRUE(std::isnan(linear_tick_step(10, kNan, 1)));
  EXPECT_EQ(linear_tick_step(0, 0, 1), kInf);
}

TEST(LinearTicks, HugeCountIsBounded) {
  // The limit itself is allowed; the first refused count is 10001.
  EXPECT_EQ(check_tick_count(10000).ok(), true);
  auto r = check_tick_count(10001);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "tick count must be <= 10000; got 10001");
  // the generator caps the count instead of allocating without end
  EXPECT_LE(linear_ticks(UINT64_MAX, 0, 1).size(), 20001u);
}

TEST(NiceLinear, Table) {
  // Ends move outward to multiples of the step: with step 2, -3.7 goes to -4 and 12.1 to 14. A
  // descending domain stays descending, and equal ends are left alone.
  struct Case {
    double d0, d1, w0, w1;
  } cases[] = {{0.3, 97.2, 0, 100}, {97.2, 0.3, 100, 0}, {-3.7, 12.1, -4, 14}, {0, 1, 0, 1}, {1, 10, 1, 10}, {5, 5, 5, 5}};
  for (const auto& c : cases) {
    auto [a, b] = nice_linear_domain(c.d0, c.d1);
    EXPECT_EQ(a, c.w0);
    EXPECT_EQ(b, c.w1);
  }
}

TEST(Checks, ContinuousDomain) {
  // Rows that break several rules fix the order: {5, 5} with an infinite range reports the range,
  // so equal ends are checked after finiteness.
  struct Case {
    std::vector<double> d, r;
    const char* want;
  } cases[] = {
      {{0, 1, 2}, {0, 1}, "domain must have length 2; got 3"},
      {{0, 1}, {0}, "range must have length 2; got 1"},
      {{1, kNan}, {0, 1}, "domain must contain only finite values; found NaN"},
      {{5, 5}, {0, kInf}, "range must contain only finite values; found inf"},
      {{5, 5}, {0, 1}, "domain endpoints must differ (lo != hi)"},
  };
  for (const auto& c : cases) {
    auto r = check_continuous_domain(c.d, c.r);
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error(), c.want);
  }
  // Only the domain needs distinct ends. A descending domain and a range collapsed to one value
  // both pass.
  EXPECT_TRUE(check_continuous_domain({1, 0}, {3, 3}).ok());
}

TEST(Checks, CategoryDomain) {
  // The empty domain comes with a padding of 5, which fixes that emptiness is reported before the
  // padding.
  struct Case {
    std::vector<std::string> d;
    double p;
    const char* want;
  } cases[] = {
      {{"a", "b", "a"}, 0, "duplicate category in domain: 'a'"},
      {{}, 5, "domain must be non-empty"},
      {{"a"}, 1.5, "padding must be in [0, 1]; got 1.5"},
      {{"a"}, kNan, "padding must be in [0, 1]; got NaN"},
  };
  for (const auto& c : cases) {
    auto r = check_category_domain(c.d, c.p);
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error(), c.want);
  }
  EXPECT_TRUE(check_category_domain({"a"}, 1.0).ok());
  auto f = check_finite_values("bins", {1, kInf});
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "bins must contain only finite values; found inf");
  EXPECT_TRUE(check_finite_values("x", {}).ok());
}
