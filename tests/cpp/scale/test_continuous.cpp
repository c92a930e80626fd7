/*
 * Pins the arithmetic of the linear, log, symlog and power scales. Constructors check their input
 * and return a result holding either a scale or an error text; the tests then pass the scale to
 * free functions that map, invert, list ticks, round the domain and print it. Without clamping,
 * input outside the domain or range comes back as NaN. Many expectations use exact equality on
 * doubles, so reordering the arithmetic in a scale can break them even when the formula stays the
 * same.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "scale/linear.hpp"
#include "scale/log.hpp"
#include "scale/nice_ticks.hpp"
#include "scale/pow.hpp"
#include "scale/symlog.hpp"

using namespace tvx::scale;
using V = std::vector<double>;

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// Turns a success into the text "<ok>", so a constructor that wrongly accepts its input shows up
// as a plain text mismatch and error() isn't asked of a success.
template <class R>
std::string err_of(const R& r) {
  return r.ok() ? std::string("<ok>") : r.error();
}

// Takes the value without checking, so it is meant for valid input; bad input goes through err_of.
// Nice rounding is off and no padding is set, which leaves the ends as given.
LinearScale lin(V d, V r, bool clamp = false) { return new_linear_scale(d, r, clamp, false, std::nullopt).value(); }
LogScale logs(V d, V r, bool clamp = false, double base = 10) {
  return new_log_scale(d, r, base, clamp, false, std::nullopt).value();
}
// Raises 10 to each exponent with std::pow, so fractional exponents work too and the result can be
// compared exactly with log ticks.
V pows10(V exps) {
  V out;
  for (double e : exps) out.push_back(std::pow(10.0, e));
  return out;
}
}  // namespace

TEST(Linear, MapInvertClamp) {
  auto s = lin({0, 10}, {0, 100});
  EXPECT_EQ(scale(s, 5), 50.0);
  EXPECT_EQ(scale(s, 10), 100.0);
  EXPECT_TRUE(std::isnan(scale(s, 11)));
  EXPECT_TRUE(std::isnan(scale(s, kInf)));
  EXPECT_EQ(invert(s, 25), 2.5);
  EXPECT_TRUE(std::isnan(invert(s, 150)));
  // Clamping sends even the infinities to the nearest end, but NaN has no nearest end and stays
  // NaN.
  auto c = lin({0, 10}, {0, 100}, true);
  EXPECT_EQ(scale(c, 11), 100.0);
  EXPECT_EQ(scale(c, -1), 0.0);
  EXPECT_EQ(scale(c, kInf), 100.0);
  EXPECT_EQ(scale(c, -kInf), 0.0);
  EXPECT_TRUE(std::isnan(scale(c, kNan)));
  EXPECT_EQ(invert(c, 150), 10.0);
  auto rr = lin({0, 10}, {400, 0});
  EXPECT_EQ(scale(rr, 2.5), 300.0);
  // Clamping follows the domain, not the size of the output: 20 lies past the end at 10 and takes
  // that end's position, 0, although 400 is the larger number.
  auto rrc = lin({0, 10}, {400, 0}, true);
  EXPECT_EQ(scale(rrc, 20), 0.0);
  EXPECT_EQ(scale(rrc, -5), 400.0);
  // With a reversed domain the fraction is (2 - 10) / (0 - 10) = 0.8, hence 80.
  auto rd = lin({10, 0}, {0, 100});
  EXPECT_EQ(scale(rd, 2), 80.0);
  EXPECT_TRUE(std::isnan(scale(rd, -1)));
  // When both range ends are 5, every domain value maps there, so no single value can be
  // recovered, not even from 5 itself. With clamping, 6 lies beyond the range and gives the
  // domain's far end, 10.
  auto flat = lin({0, 10}, {5, 5});
  EXPECT_EQ(scale(flat, 3), 5.0);
  EXPECT_TRUE(std::isnan(invert(flat, 5)));
  EXPECT_TRUE(std::isnan(invert(flat, 6)));
  EXPECT_EQ(invert(lin({0, 10}, {5, 5}, true), 6), 10.0);
}

TEST(Linear, DefaultsNiceRepr) {
  // Missing ends behave as 0 to 1, yet the scale remembers that they weren't given, and repr
  // prints None for them.
  auto s = new_linear_scale(std::nullopt, std::nullopt, false, false, std::nullopt).value();
  EXPECT_FALSE(s.domain_given);
  EXPECT_FALSE(s.range_given);
  EXPECT_EQ(scale(s, 0.25), 0.25);
  EXPECT_EQ(ticks(s).value().size(), 11u);
  EXPECT_EQ(repr(s), "LinearScale(domain=None, range=None, clamp=False)");
  EXPECT_EQ(repr(lin({0, 100}, {0, 400})), "LinearScale(domain=[0, 100], range=[0, 400], clamp=False)");
  // Rounding moves the ends outwards to round numbers and keeps the direction: 97.2 down to 0.3
  // becomes 100 down to 0.
  auto n = new_linear_scale(V{0.3, 97.2}, std::nullopt, false, true, std::nullopt).value();
  EXPECT_EQ(n.domain, (Pair{0, 100}));
  auto nd = new_linear_scale(V{97.2, 0.3}, std::nullopt, false, true, std::nullopt).value();
  EXPECT_EQ(nd.domain, (Pair{100, 0}));
  // Rounding a default domain must not mark it as given.
  auto nn = new_linear_scale(std::nullopt, std::nullopt, false, true, std::nullopt).value();
  EXPECT_FALSE(nn.domain_given);
  // nice returns a new scale and leaves the one it was called on unchanged.
  auto orig = lin({0.3, 97.2}, {0, 1});
  EXPECT_EQ(nice(orig).domain, (Pair{0, 100}));
  EXPECT_EQ(orig.domain, (Pair{0.3, 97.2}));
  // The two flags are clamp, then nice. This builder marks both domain and range as given and sets
  // no padding.
  auto m = make_linear_scale({0.3, 97.2}, {0, 10}, true, true);
  EXPECT_EQ(m.domain, (Pair{0, 100}));
  EXPECT_TRUE(m.domain_given && m.range_given && m.clamp && !m.padding);
  EXPECT_EQ(err_of(ticks(orig, 10001)), "tick count must be <= 10000; got 10001");
}

TEST(Linear, Errors) {
  // An absent d or r means the default applies; want is the full error text.
  struct Case {
    std::optional<V> d, r;
    const char* want;
  } cases[] = {
      {V{1, 1}, std::nullopt, "domain endpoints must differ (lo != hi)"},
      {V{0, 1}, V{0, 1, 2}, "range must have length 2; got 3"},
      {std::nullopt, V{0}, "range must have length 2; got 1"},
      {std::nullopt, V{0, kNan}, "range must contain only finite values; found NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(err_of(new_linear_scale(c.d, c.r, false, false, std::nullopt)), c.want);
}

TEST(Linear, Equality) {
  // Negative padding is accepted and kept as it is.
  auto p = new_linear_scale(std::nullopt, std::nullopt, false, false, -3.0).value();
  EXPECT_EQ(*p.padding, -3.0);
  auto q = new_linear_scale(std::nullopt, std::nullopt, false, false, 2.0).value();
  EXPECT_FALSE(p == q);
  // Padding takes part in equality under floating-point rules, so a scale with NaN padding isn't
  // equal even to itself.
  auto nanpad = new_linear_scale(std::nullopt, std::nullopt, false, false, kNan).value();
  EXPECT_FALSE(nanpad == nanpad);
  auto a = new_linear_scale(V{0, 1}, std::nullopt, false, false, std::nullopt).value();
  auto b = new_linear_scale(std::nullopt, std::nullopt, false, false, std::nullopt).value();
  EXPECT_FALSE(a == lin({0.0, 1.0}, {0, 1}));  // range_given differs
  EXPECT_TRUE(a == new_linear_scale(V{0.0, 1.0}, std::nullopt, false, false, std::nullopt).value());
  // Both domains are 0 to 1, and the sole difference is that one was given and the other is the
  // default.
  EXPECT_FALSE(a == b);
}

// Positions are linear in the logarithm: 100 is two of the four decades from 1 to 10000, so it
// lands halfway, at 200. Zero and negative values lie outside a positive domain.
TEST(Log, MapInvert) {
  auto s = logs({1, 10000}, {0, 400});
  EXPECT_EQ(scale(s, 100), 200.0);
  EXPECT_EQ(scale(s, 1), 0.0);
  EXPECT_EQ(scale(s, 10000), 400.0);
  EXPECT_TRUE(std::isnan(scale(s, 0)));
  EXPECT_TRUE(std::isnan(scale(s, -5)));
  auto c = logs({1, 10000}, {0, 400}, true);
  // Zero has no logarithm, so clamping has to settle it before the logarithm is taken; it goes to
  // the low end.
  EXPECT_EQ(scale(c, 0), 0.0);
  EXPECT_EQ(scale(c, 1e6), 400.0);
  // A domain below zero works on magnitudes with the sign kept. -100 is halfway between -10000 and
  // -1, and a positive value is outside.
  auto n = logs({-10000, -1}, {0, 400});
  EXPECT_EQ(scale(n, -100), 200.0);
  EXPECT_TRUE(std::isnan(scale(n, 5)));
  EXPECT_NEAR(invert(s, 200), 100.0, 1e-9);
  EXPECT_TRUE(std::isnan(invert(s, 500)));
  EXPECT_EQ(invert(c, 500), 10000.0);
}

TEST(Log, Ticks) {
  V p13;
  for (int i = 0; i <= 12; ++i) p13.push_back(std::pow(10.0, i));
  auto t = ticks(logs({1, 1e12}, {0, 1})).value();
  ASSERT_EQ(t.size(), 13u);
  for (size_t i = 0; i < t.size(); ++i) EXPECT_DOUBLE_EQ(t[i], p13[i]);
  // The eleven ticks are the powers of two from 2^0 to 2^10.
  auto t2 = ticks(logs({1, 1024}, {0, 1}, false, 2)).value();
  ASSERT_EQ(t2.size(), 11u);
  EXPECT_EQ(t2.front(), 1.0);
  EXPECT_EQ(t2.back(), 1024.0);
  // Over few decades the ticks are linear ticks of the exponent, raised back to powers, so some
  // may fall between whole powers of ten.
  EXPECT_EQ(ticks(logs({1, 10000}, {0, 1})).value(), pows10(linear_ticks(10, 0, 4)));
  auto dflt = new_log_scale(std::nullopt, std::nullopt, 10, false, false, std::nullopt).value();
  EXPECT_EQ(ticks(dflt).value().size(), 11u);
  auto t1000 = ticks(logs({1, 1000}, {0, 1})).value();
  // (log10(1000) rounds to just below 3: the top of the domain stays a tick)
  EXPECT_EQ(t1000, pows10(linear_ticks(10, 0, 3)));
  EXPECT_EQ(t1000.back(), 1000.0);
  // A count of 0 or 1 still yields the whole powers and not an empty list.
  EXPECT_EQ(ticks(logs({1, 1000}, {0, 1}), 0).value(), (V{1, 10, 100, 1000}));
  EXPECT_EQ(ticks(logs({1, 1000}, {0, 1}), 1).value(), (V{1, 10, 100, 1000}));
  // Ticks follow the domain's direction, so a descending domain gives the same values in reverse.
  // A negative domain mirrors them: -1000 comes first and -1 last.
  auto desc = ticks(logs({1000, 1}, {0, 1})).value();
  EXPECT_EQ(desc, V(t1000.rbegin(), t1000.rend()));
  auto neg = ticks(logs({-1000, -1}, {0, 1})).value();
  ASSERT_EQ(neg.size(), t1000.size());
  EXPECT_EQ(neg.front(), -t1000.back());
  EXPECT_EQ(neg.back(), -1.0);
}

TEST(Log, BoundedWork) {
  // a base next to 1 puts ~1e15 whole powers between the ends: thinned, not walked
  LogView v{1, 1e10, 0, 1, 1.0000000000001, false};
  // A LogView is a plain bundle that starts with the domain ends, range ends and base. It can be
  // filled in without the constructor's checks, so log_ticks has to cope with whatever it holds.
  auto t = log_ticks(v, 10);
  EXPECT_FALSE(t.empty());
  EXPECT_LE(t.size(), 20u);
  for (double x : t) EXPECT_TRUE(x >= 1 * (1 - 1e-9) && x <= 1e10 * (1 + 1e-9)) << x;
  // views that no constructor would accept give no ticks
  for (LogView bad : {LogView{0, 10, 0, 1, 10, false}, LogView{-1, 10, 0, 1, 10, false},
                      LogView{1, kInf, 0, 1, 10, false}, LogView{1, 10, 0, 1, 1, false},
                      LogView{1, 10, 0, 1, kNan, false}}) {
    EXPECT_TRUE(log_ticks(bad, 10).empty());
    // check_log_view names the reason for views on which log_ticks merely returns nothing.
    EXPECT_FALSE(check_log_view(bad).ok());
  }
  EXPECT_EQ(err_of(check_log_view({0, 10, 0, 1, 10, false})), "log scale domain must not contain 0");
  EXPECT_EQ(err_of(check_log_view({1, 10, 0, 1, 1, false})), "base must be finite, > 0, and != 1; got 1");
  // Asked through ticks, a count above 10000 is an error; log_ticks called directly keeps the
  // output bounded instead.
  EXPECT_EQ(err_of(ticks(logs({1, 10}, {0, 1}), 20000)), "tick count must be <= 10000; got 20000");
  // a huge count on a wide domain stays within the cap
  EXPECT_LE(log_ticks({1e-300, 1e300, 0, 1, 10, false}, UINT64_MAX).size(), 20001u);
}

TEST(Log, AxisLevels) {
  using L = std::vector<V>;
  // 1, 2 and 5 times the powers, then the powers; below a decade 1 to 9 times them; far apart,
  // the powers; in the domain's order and sign; other bases, their powers
  EXPECT_EQ(log_tick_levels({1, 1000, 0, 1, 10, false}, 10),
            (L{{1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}, {1, 10, 100, 1000}}));
  // 20 to 80 is less than a decade and holds no power of ten, so there is one level and no second
  // one of powers.
  EXPECT_EQ(log_tick_levels({20, 80, 0, 1, 10, false}, 10), (L{{20, 30, 40, 50, 60, 70, 80}}));
  // The first tick is the domain's first end, with its sign, even though the magnitudes grow from
  // there.
  EXPECT_EQ(log_tick_levels({-0.001, -1e9, 0, 1, 10, false}, 3).front().front(), -0.001);
  // Twelve decades are too many for multiples, which leaves one level holding the 13 powers from
  // 1e12 down to 1.
  EXPECT_EQ(log_tick_levels({1e12, 1, 0, 1, 10, false}, 5).size(), 1u);
  EXPECT_EQ(log_tick_levels({1e12, 1, 0, 1, 10, false}, 5).front().size(), 13u);
  // From 0.005 to 0.05 is exactly one decade, and that already gets the 1, 2, 5 pattern.
  EXPECT_EQ(log_tick_levels({0.005, 0.05, 0, 1, 10, false}, 10).front(), (V{0.005, 0.01, 0.02, 0.05}));
  EXPECT_EQ(log_tick_levels({1, 64, 0, 1, 2, false}, 10), (L{{1, 2, 4, 8, 16, 32, 64}}));
  // Between 22 and 28 there isn't even a multiple of ten, so evenly spaced steps of 2 take over.
  EXPECT_EQ(log_tick_levels({22, 28, 0, 1, 10, false}, 4), (L{{22, 24, 26, 28}}));
  EXPECT_TRUE(log_tick_levels({0, 10, 0, 1, 10, false}, 10).empty());
}

// The ends move outwards to whole powers of the base: 3 to 4000 becomes 1 to 10000. Ends that miss
// a power by a rounding error snap to it rather than gaining a decade. Base 0.5 has the same
// powers as base 2, so 5 to 100 becomes 4 to 128 for both.
TEST(Log, Nice) {
  struct Case {
    double d0, d1, base, w0, w1;
  } cases[] = {{3, 4000, 10, 1, 10000},     {4000, 3, 10, 10000, 1},       {-4000, -3, 10, -10000, -1},
               {0.999999999999, 1000.0000000001, 10, 1, 1000}, {5, 100, 2, 4, 128},
               {5, 100, 0.5, 4, 128},       {100, 5, 0.5, 128, 4}};
  for (const auto& c : cases) {
    auto [a, b] = nice_log_domain(c.d0, c.d1, c.base);
    EXPECT_DOUBLE_EQ(a, c.w0);
    EXPECT_DOUBLE_EQ(b, c.w1);
  }
  // unusable domains come back unchanged instead of looping
  auto [a, b] = nice_log_domain(0, 10, 10);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 10.0);
  // a base below 1 still gets ticks inside the domain
  auto half = log_ticks({3, 100, 0, 1, 0.5, false}, 3);
  ASSERT_FALSE(half.empty());
  for (double x : half) EXPECT_TRUE(x >= 3 * (1 - 1e-12) && x <= 100 * (1 + 1e-12)) << x;
  // Ticks stay inside the domain, unlike rounded ends: between 3 and 100 the powers run from 4 to
  // 64, leaving out 2 and 128.
  EXPECT_EQ(log_ticks({3, 100, 0, 1, 0.5, false}, 1), (V{4, 8, 16, 32, 64}));
  EXPECT_EQ(log_ticks({100, 3, 0, 1, 0.5, false}, 1), (V{64, 32, 16, 8, 4}));
  // The powers of this base lie 300 decades apart, and the one above 1e308 would be 1e600, which a
  // double can't hold. The ends must stay finite all the same.
  auto [c, d] = nice_log_domain(1e-300, 1e308, 1e-300);
  EXPECT_TRUE(std::isfinite(c) && std::isfinite(d));
}

TEST(Log, ErrorsRepr) {
  // The cases also fix the order of checks. The first has a bad base and equal ends and must
  // report the base. Negative zero counts as 0, both as a base and in a domain.
  struct Case {
    std::optional<V> d;
    double base;
    const char* want;
  } cases[] = {
      {V{5, 5}, 1, "base must be finite, > 0, and != 1; got 1"},
      {V{1, 10}, 0, "base must be finite, > 0, and != 1; got 0"},
      {V{1, 10}, -2, "base must be finite, > 0, and != 1; got -2"},
      {V{1, 10}, kInf, "base must be finite, > 0, and != 1; got inf"},
      {V{1, 10}, kNan, "base must be finite, > 0, and != 1; got NaN"},
      {V{1, 10}, -0.0, "base must be finite, > 0, and != 1; got -0"},
      {V{0, 10}, 10, "log scale domain must not contain 0"},
      {V{-0.0, 10}, 10, "log scale domain must not contain 0"},
      {V{-1, 10}, 10, "log scale domain endpoints must have the same sign"},
      {V{5, 5}, 10, "domain endpoints must differ (lo != hi)"},
  };
  for (const auto& c : cases) EXPECT_EQ(err_of(new_log_scale(c.d, std::nullopt, c.base, false, false, {})), c.want);
  // The default domain is 1 to 10, because a log scale can't start at 0.
  auto s = new_log_scale(std::nullopt, std::nullopt, 10, false, false, std::nullopt).value();
  EXPECT_EQ(s.domain, (Pair{1, 10}));
  EXPECT_EQ(repr(s), "LogScale(domain=None, range=None, base=10, clamp=False)");
  auto n = new_log_scale(V{3, 4000}, std::nullopt, 10, false, true, std::nullopt).value();
  EXPECT_EQ(n.domain, (Pair{1, 10000}));
  EXPECT_EQ(nice(logs({3, 4000}, {0, 1})).domain, (Pair{1, 10000}));
}

// A value x maps through sign(x) * log(1 + |x| / constant), which is defined at 0 and symmetric
// around it. Zero therefore lands in the middle of -1000 to 1000, at 200.
TEST(Symlog, MapInvert) {
  auto s = new_symlog_scale(V{-1000, 1000}, V{400, 0}, 1, false, false, std::nullopt).value();
  EXPECT_EQ(scale(s, 0), 200.0);
  EXPECT_EQ(scale(s, 1000), 0.0);
  EXPECT_EQ(scale(s, -1000), 400.0);
  EXPECT_TRUE(std::isnan(scale(s, 2000)));
  EXPECT_EQ(scale(s, -0.0), scale(s, 0.0));
  EXPECT_EQ(invert(s, 200), 0.0);
  // The round trip through log and exp loses the last digit, and this exact result is pinned. With
  // clamping, as below, a position beyond the range yields exactly 1000.
  EXPECT_EQ(invert(s, 0), 999.9999999999999);
  EXPECT_TRUE(std::isnan(invert(s, -10)));
  auto c = new_symlog_scale(V{-1000, 1000}, V{400, 0}, 1, true, false, std::nullopt).value();
  EXPECT_EQ(scale(c, 2000), 0.0);
  EXPECT_EQ(invert(c, -10), 1000.0);
  // log(1 + 9) is half of log(1 + 99), so 9 lands at 50.
  auto h = new_symlog_scale(V{0, 99}, V{0, 100}, 1, false, false, std::nullopt).value();
  EXPECT_DOUBLE_EQ(scale(h, 9), 50.0);
  // The default domain is -1 to 1, which puts 0 at 0.5. For 0.5 the position is (1 + log2(1.5)) /
  // 2, which equals log(3) / log(4).
  auto d = new_symlog_scale(std::nullopt, std::nullopt, 1, false, false, std::nullopt).value();
  EXPECT_EQ(scale(d, 0), 0.5);
  EXPECT_DOUBLE_EQ(scale(d, 0.5), std::log(3.0) / std::log(4.0));
  EXPECT_EQ(ticks(d).value().size(), 11u);
  EXPECT_EQ(ticks(d).value().front(), -1.0);
  EXPECT_EQ(repr(d), "SymlogScale(domain=None, range=None, constant=1, clamp=False)");
  // Ticks are plain linear ticks of the data values, here 200 apart; the constant doesn't shift
  // them.
  auto t = ticks(s).value();
  EXPECT_EQ(t, linear_ticks(10, -1000, 1000));
  EXPECT_EQ(t[1], -800.0);
  auto n = new_symlog_scale(V{-3.7, 12.1}, std::nullopt, 1, false, true, std::nullopt).value();
  EXPECT_EQ(n.domain, (Pair{-4, 14}));
  // The scales differ in nothing but the constant, which is enough to make them unequal.
  auto c2 = new_symlog_scale(V{-1000, 1000}, V{400, 0}, 2, false, false, std::nullopt).value();
  EXPECT_FALSE(c2 == s);
}

TEST(Symlog, Errors) {
  struct Case {
    double c;
    const char* want;
  } cases[] = {{0, "constant must be finite and > 0; got 0"},
               {-1, "constant must be finite and > 0; got -1"},
               {kInf, "constant must be finite and > 0; got inf"},
               {kNan, "constant must be finite and > 0; got NaN"}};
  // The domain is invalid as well, which shows that the constant is checked first. The same domain
  // with a good constant then gives the domain error.
  for (const auto& c : cases) EXPECT_EQ(err_of(new_symlog_scale(V{2, 2}, std::nullopt, c.c, false, false, {})), c.want);
  EXPECT_EQ(err_of(new_symlog_scale(V{2, 2}, std::nullopt, 1, false, false, {})),
            "domain endpoints must differ (lo != hi)");
}

// The fraction is taken between powered values: 5 squared over 10 squared is 0.25, so 5 maps to
// 25.
TEST(Pow, MapInvert) {
  auto s = new_pow_scale(V{0, 10}, V{0, 100}, 2, false, false, std::nullopt).value();
  EXPECT_EQ(scale(s, 5), 25.0);
  EXPECT_EQ(scale(s, 10), 100.0);
  EXPECT_TRUE(std::isnan(scale(s, 11)));
  EXPECT_EQ(invert(s, 25), 5.0);
  EXPECT_TRUE(std::isnan(invert(s, 150)));
  auto c = new_pow_scale(V{0, 10}, V{0, 100}, 2, true, false, std::nullopt).value();
  EXPECT_EQ(scale(c, 11), 100.0);
  EXPECT_EQ(scale(c, -1), 0.0);
  EXPECT_EQ(invert(c, 150), 10.0);
  // A square-root scale wraps a power scale with exponent 0.5. The root of 25 is half the root of
  // 100, hence 5.
  auto q = new_sqrt_scale(V{0, 100}, V{0, 10}, false, false, std::nullopt).value();
  EXPECT_EQ(scale(q, 25), 5.0);
  EXPECT_EQ(invert(q, 5), 25.0);
  EXPECT_EQ(q.inner.exponent, 0.5);
  // The sign is put back after raising the magnitude, so an even exponent doesn't fold negative
  // values onto positive ones. -5 becomes -25, and (-25 + 100) / 200 = 0.375.
  auto z = new_pow_scale(V{-10, 10}, V{0, 1}, 2, false, false, std::nullopt).value();
  EXPECT_EQ(scale(z, -5), 0.375);
  EXPECT_EQ(scale(z, 0), 0.5);
  EXPECT_EQ(scale(z, 5), 0.625);
  EXPECT_EQ(invert(z, 0.375), -5.0);
  // The same rule keeps a fractional exponent from taking the root of a negative number: -2.5 is
  // handled as -sqrt(2.5), half of -sqrt(10), which gives 0.25.
  auto h = new_pow_scale(V{-10, 10}, V{0, 1}, 0.5, false, false, std::nullopt).value();
  EXPECT_DOUBLE_EQ(scale(h, -2.5), 0.25);
  // Reversed ends are powered too: (25 - 100) / (0 - 100) = 0.75.
  auto r = new_pow_scale(V{10, 0}, V{0, 100}, 2, false, false, std::nullopt).value();
  EXPECT_EQ(scale(r, 5), 75.0);
  EXPECT_EQ(ticks(new_pow_scale(V{0, 100}, std::nullopt, 2, false, false, {}).value()).value(), linear_ticks(10, 0, 100));
  // Here the exponent is the last argument, whereas new_pow_scale takes it right after the range.
  // The expected value is sqrt(1) / sqrt(4) * 2 = 1.
  auto m = make_pow_scale({0, 4}, {0, 2}, false, 0.5);
  EXPECT_EQ(pow_map(m, 1), 1.0);
}

TEST(Pow, ErrorsReprEquality) {
  // The case with equal ends and exponent 0 must report the exponent, so that check runs before
  // the domain's.
  struct Case {
    std::optional<V> d, r;
    double e;
    const char* want;
  } cases[] = {
      {std::nullopt, std::nullopt, 0, "exponent must be finite and > 0; got 0"},
      {std::nullopt, std::nullopt, -1, "exponent must be finite and > 0; got -1"},
      {std::nullopt, std::nullopt, -1.5, "exponent must be finite and > 0; got -1.5"},
      {std::nullopt, std::nullopt, kNan, "exponent must be finite and > 0; got NaN"},
      {std::nullopt, std::nullopt, kInf, "exponent must be finite and > 0; got inf"},
      {V{1, 1}, std::nullopt, 0, "exponent must be finite and > 0; got 0"},
      {std::nullopt, V{5.0}, 2, "range must have length 2; got 1"},
      {std::nullopt, V{0, kNan}, 2, "range must contain only finite values; found NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(err_of(new_pow_scale(c.d, c.r, c.e, false, false, {})), c.want);
  // The lower bound is strictly zero: even a subnormal exponent is accepted.
  EXPECT_TRUE(new_pow_scale(std::nullopt, std::nullopt, 1e-320, false, false, {}).ok());
  // Rounding works on the data values, so the exponent has no influence on the resulting ends.
  for (double e : {2.0, 0.5, 3.0}) {
    auto n = new_pow_scale(V{0.3, 97.2}, std::nullopt, e, false, true, {}).value();
    EXPECT_EQ(n.domain, (Pair{0, 100}));
  }
  EXPECT_FALSE(new_pow_scale(std::nullopt, std::nullopt, 2, false, true, {}).value().domain_given);
  EXPECT_EQ(repr(new_pow_scale(std::nullopt, std::nullopt, 2, false, false, {}).value()),
            "PowScale(domain=None, range=None, exponent=2, clamp=False)");
  EXPECT_EQ(repr(new_pow_scale(V{1, 1000}, V{0, 1}, 0.5, true, false, {}).value()),
            "PowScale(domain=[1, 1000], range=[0, 1], exponent=0.5, clamp=True)");
  // A square-root scale prints under its own name and leaves out the exponent.
  EXPECT_EQ(repr(new_sqrt_scale(V{0, 100}, V{0, 20}, false, false, {}).value()),
            "SqrtScale(domain=[0, 100], range=[0, 20], clamp=False)");
  auto a = new_pow_scale(std::nullopt, std::nullopt, 2, false, false, {}).value();
  EXPECT_FALSE(a == new_pow_scale(std::nullopt, std::nullopt, 3, false, false, {}).value());
  EXPECT_FALSE(a == new_pow_scale(std::nullopt, std::nullopt, 2, false, false, 0.1).value());
  auto np = new_pow_scale(std::nullopt, std::nullopt, 2, false, false, kNan).value();
  EXPECT_FALSE(np == np);
  auto sq = new_sqrt_scale(std::nullopt, std::nullopt, false, false, {}).value();
  // Without a given domain there is nothing to round, so nice returns an equal scale.
  EXPECT_TRUE(sq == nice(sq));
}
