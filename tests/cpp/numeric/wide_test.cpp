// The wide number against long double (whose range holds every case here) and the double range.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "numeric/wide.hpp"

namespace tvx::numeric {
namespace {

constexpr double kMax = DBL_MAX;

long double exact(Wide w) { return std::ldexp(static_cast<long double>(w.m), static_cast<int>(w.e)); }

TEST(Wide, OperationsBeyondTheDoubleRange) {
  const Wide max = Wide::of(kMax), two = Wide::of(2), tiny = Wide::of(1e-300);
  struct Case {
    Wide got;
    long double want;
  };
  const Case cases[] = {
      {max * two, static_cast<long double>(kMax) * 2},
      {max + max, static_cast<long double>(kMax) * 2},
      {(max * max) / max, static_cast<long double>(kMax)},
      {max / tiny, static_cast<long double>(kMax) / 1e-300L},
      {(max * two) - max, static_cast<long double>(kMax)},
      {Wide::of(0.25) + max * max, static_cast<long double>(kMax) * kMax},  // the smaller is lost
      {Wide::of(-3) * max, -3.0L * kMax},
  };
  for (const Case& c : cases) EXPECT_NEAR(static_cast<double>(exact(c.got) / c.want), 1.0, 1e-15);
  // within the double range a value comes back as it went in
  for (double v : {0.0, 1.5, -2.25e-300, 7e307, -kMax}) EXPECT_EQ(Wide::of(v).value(), v);
  EXPECT_EQ((max * two).value(), INFINITY);
  EXPECT_TRUE(Wide::of(-1) < Wide::of(0.5));
  EXPECT_TRUE(Wide::of(-1) * max * max < Wide::of(-kMax));
  EXPECT_FALSE(max * two < max);
  EXPECT_TRUE(wide_abs_less(Wide::of(-kMax), max * two));
}

}  // namespace
}  // namespace tvx::numeric
