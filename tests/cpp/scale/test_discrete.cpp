/*
 * Pins the numbers and messages of the discrete and colour scales. A typical test builds a scale
 * through its factory, unwraps it with value(), then passes it to free functions such as scale,
 * invert_extent, ticks, nice and repr. Bad input goes through the same factories in small tables,
 * and error() is compared with the exact text, so rewording a message or reordering checks fails
 * here. The sequential and diverging factories, and make_ordinal_scale, hand back the scale
 * directly with no result to unwrap. Tests share nothing but the constants and two helpers below.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "scale/band.hpp"
#include "scale/bin_ordinal.hpp"
#include "scale/diverging.hpp"
#include "scale/ordinal.hpp"
#include "scale/point.hpp"
#include "scale/quantile.hpp"
#include "scale/quantize.hpp"
#include "scale/sequential.hpp"
#include "scale/threshold.hpp"

using namespace tvx::scale;
using V = std::vector<double>;
using S = std::vector<std::string>;

namespace {
const double kInfD = std::numeric_limits<double>::infinity();
const double kNanD = std::numeric_limits<double>::quiet_NaN();
using Extent = std::pair<double, double>;
// Treats two NaN ends as equal, which plain == would not. invert_extent answers an unknown output
// with a pair of NaNs, so the tests need this to compare that answer.
bool same_extent(Extent a, Extent b) {
  auto eq = [](double x, double y) { return (std::isnan(x) && std::isnan(y)) || x == y; };
  return eq(a.first, b.first) && eq(a.second, b.second);
}
// Both ends are included: iota(1, 10) holds ten values, and iota(0, 19) holds twenty.
V iota(int a, int b) {
  V v;
  for (int i = a; i <= b; ++i) v.push_back(i);
  return v;
}
}  // namespace

TEST(Quantile, CutPointsAndMapping) {
  auto s = new_quantile_scale({1, 2, 3, 4}, {0, 1}).value();
  // The cut sits at rank (4 - 1) * 1/2 = 1.5 of the sorted samples, halfway between 2 and 3. A
  // value equal to the cut belongs to the upper bin, so 2.5 gives 1 and 2.4 gives 0.
  EXPECT_EQ(s.quantiles, V{2.5});
  EXPECT_EQ(scale(s, 2.5), 1.0);
  EXPECT_EQ(scale(s, 2.4), 0.0);
  EXPECT_EQ(repr(s), "QuantileScale(domain=<4 samples>, range=[0.0, 1.0], quantiles=[2.5])");
  auto t = new_quantile_scale(iota(1, 10), {0, 0.5, 1}).value();
  // Ten samples and three outputs put the cuts at ranks 9/3 = 3 and 18/3 = 6, which are the
  // samples 4 and 7.
  EXPECT_EQ(t.quantiles, (V{4.0, 7.0}));
  EXPECT_EQ(scale(t, 4.0), 0.5);
  EXPECT_EQ(scale(t, 3.9), 0.0);
  EXPECT_EQ(scale(t, 7.0), 1.0);
  EXPECT_EQ(scale(t, -kInfD), 0.0);
  EXPECT_EQ(scale(t, kInfD), 1.0);
  EXPECT_TRUE(std::isnan(scale(t, kNanD)));
  // Ranks that fall between samples are interpolated: 9 * 0.25 = 2.25 lies a quarter of the way
  // from 3 to 4, giving 3.25.
  EXPECT_EQ(new_quantile_scale(iota(1, 10), {0, 1, 2, 3}).value().quantiles, (V{3.25, 5.5, 7.75}));
  // The samples arrive unsorted and are stored sorted, so scales built from the same samples in
  // another order compare equal.
  auto u = new_quantile_scale({3, 1, 2}, {0, 1, 2, 3}).value();
  EXPECT_EQ(u.quantiles, (V{1.5, 2.0, 2.5}));
  EXPECT_EQ(u.domain, (V{1, 2, 3}));
  EXPECT_TRUE(u == new_quantile_scale({2, 3, 1}, {0, 1, 2, 3}).value());
  EXPECT_TRUE(same_extent(invert_extent(t, 0), {-kInfD, 4.0}));
  EXPECT_TRUE(same_extent(invert_extent(t, 0.5), {4.0, 7.0}));
  EXPECT_TRUE(same_extent(invert_extent(t, 1), {7.0, kInfD}));
  // The inverse looks up an output value exactly. 0.25 lies between the outputs 0 and 0.5 but is
  // not one of them, so it has no extent.
  EXPECT_TRUE(same_extent(invert_extent(t, 0.25), {kNanD, kNanD}));
  EXPECT_TRUE(same_extent(invert_extent(t, kNanD), {kNanD, kNanD}));
  // A single output needs no cuts: every x maps to it, there are no ticks, and its extent is the
  // whole line.
  auto one = new_quantile_scale({1, 2}, {5}).value();
  EXPECT_EQ(scale(one, 123), 5.0);
  EXPECT_TRUE(ticks(one, std::nullopt).empty());
  EXPECT_TRUE(same_extent(invert_extent(one, 5), {-kInfD, kInfD}));
  // Repeated samples can make cuts coincide. Ranks 4/3 and 8/3 both land on 1, so x = 1 passes
  // both cuts at once and takes the third output, leaving the middle bin empty.
  auto eq = new_quantile_scale({1, 1, 1, 1, 5}, {0, 1, 2}).value();
  EXPECT_EQ(eq.quantiles, (V{1, 1}));
  EXPECT_EQ(scale(eq, 1), 2.0);
  EXPECT_TRUE(nice(t) == t);
}

TEST(Quantile, Ticks) {
  auto s = new_quantile_scale(iota(1, 100), iota(0, 19)).value();
  // Stops the test before the loop below indexes up to quantiles[17].
  ASSERT_EQ(s.quantiles.size(), 19u);
  V want;
  // Without a count the 19 cuts are thinned to eight, evenly spread. The expected indices agree
  // with floor((i + 0.5) * 19 / 8): i = 0 gives 1, i = 3 gives 8, i = 7 gives 17.
  for (int i : {1, 3, 5, 8, 10, 13, 15, 17}) want.push_back(s.quantiles[i]);
  EXPECT_EQ(ticks(s, std::nullopt), want);
  // Ticks are drawn from the existing cuts, so a count above 19 returns those 19 and nothing is
  // interpolated to reach 30.
  EXPECT_EQ(ticks(s, 30), s.quantiles);
  EXPECT_TRUE(ticks(s, 0).empty());
  EXPECT_EQ(ticks(s, UINT64_MAX), s.quantiles);
}

TEST(Quantile, Errors) {
  // The first row breaks two rules, an empty range and a sample of one. It fixes that the range is
  // checked first.
  struct Case {
    V d, r;
    const char* want;
  } cases[] = {{{1}, {}, "range must be non-empty"},
               {{1}, {0, 1}, "domain (sample) must have length >= 2; got 1"},
               {{1, kNanD}, {0, 1}, "domain must contain only finite values; found NaN"},
               {{1, 2}, {0, kInfD}, "range must contain only finite values; found inf"}};
  for (const auto& c : cases) EXPECT_EQ(new_quantile_scale(c.d, c.r).error(), c.want);
}

TEST(Band, LayoutInsideRange) {
  // pi 0.5, po 0.25, [0, 100]: k = 2, step 50, bands centred: [12.5, 37.5] and [62.5, 87.5]
  auto s = new_band_scale(S{"a", "b"}, 0.1, 0.5, 0.25, 0.5, V{0, 100}).value();
  EXPECT_EQ(scale(s, "a"), 12.5);
  EXPECT_EQ(scale(s, "b"), 62.5);
  // The bandwidth is step * (1 - inner) = 50 * 0.5. The shared padding of 0.1 has no effect here
  // because inner and outer padding are both given.
  EXPECT_EQ(bandwidth(s), 25.0);
  // A descending range keeps its direction: the bandwidth is negative, and scale returns the edge
  // where the band starts, so "a" runs from 87.5 down to 62.5.
  auto r = new_band_scale(S{"a", "b"}, 0.1, 0.5, 0.25, 0.5, V{100, 0}).value();
  EXPECT_EQ(scale(r, "a"), 87.5);
  EXPECT_EQ(scale(r, "b"), 37.5);
  EXPECT_EQ(bandwidth(r), -25.0);
  // pi 0.5, po 0 on [0, 150]: the last band ends at the range end, not past it
  auto e = new_band_scale(S{"a", "b"}, 0.1, 0.5, 0.0, 0.5, V{0, 150}).value();
  // The step is 150 / (2 - 0.5) = 100 and the band is half of it, so "b" covers 100 to 150
  // exactly.
  EXPECT_EQ(scale(e, "a"), 0.0);
  EXPECT_EQ(scale(e, "b"), 100.0);
  EXPECT_EQ(bandwidth(e), 50.0);
  EXPECT_LE(scale(e, "b") + bandwidth(e), 150.0);
  // With neither inner nor outer padding given, both fall back to the shared padding, here 0, and
  // the bands touch.
  auto z = new_band_scale(S{"a", "b"}, 0.0, std::nullopt, std::nullopt, 0.5, V{0, 100}).value();
  EXPECT_EQ(scale(z, "a"), 0.0);
  EXPECT_EQ(scale(z, "b"), 50.0);
  EXPECT_EQ(bandwidth(z), 50.0);
  // one band with k < 1: step is the span and align places the band
  struct Case {
    double align, want;
  } one[] = {{0.5, 25.0}, {0.0, 0.0}, {1.0, 50.0}};
  // The step is 100, so the band is 100 * (1 - 0.5) = 50 wide and leaves 50 spare. Align is the
  // share of that space placed before the band: 0.5 * 50 = 25.
  for (const auto& c : one) {
    auto o = new_band_scale(S{"a"}, 0.1, 0.5, 0.0, c.align, V{0, 100}).value();
    EXPECT_EQ(scale(o, "a"), c.want);
    EXPECT_EQ(bandwidth(o), 50.0);
  }
  // every band inside the range over a table of paddings and alignments
  for (double pi : {0.0, 0.2, 0.9}) {
    for (double po : {0.0, 0.3, 2.0}) {
      for (double al : {0.0, 0.5, 1.0}) {
        // One band with inner padding above 0 and no outer padding brings in the k < 1 case
        // handled separately above.
        for (int n : {1, 2, 7}) {
          S dom;
          for (int i = 0; i < n; ++i) dom.push_back(std::to_string(i));
          auto b = new_band_scale(dom, 0.1, pi, po, al, V{10, 250}).value();
          for (const auto& l : dom) {
            // The slack of 1e-9 absorbs rounding in the step. The range ascends, so the bandwidth
            // is positive and the band's far end is start plus bandwidth.
            EXPECT_GE(scale(b, l), 10.0 - 1e-9);
            EXPECT_LE(scale(b, l) + bandwidth(b), 250.0 + 1e-9);
          }
        }
      }
    }
  }
}

TEST(Band, DefaultsErrorsRepr) {
  // A scale with no domain is legal: any lookup gives NaN and the bandwidth is 0. The absent range
  // stays absent instead of being stored as a default.
  auto d = new_band_scale(std::nullopt, 0.1, std::nullopt, std::nullopt, 0.5, std::nullopt).value();
  EXPECT_TRUE(std::isnan(scale(d, "x")));
  EXPECT_EQ(bandwidth(d), 0.0);
  EXPECT_FALSE(d.range.has_value());
  EXPECT_EQ(repr(d), "BandScale(domain=[], padding_inner=0.1, padding_outer=0.1, align=0.5)");
  // A range of one value is replaced by [0, 1], while a longer one keeps its first two values.
  // Neither is an error.
  EXPECT_EQ(new_band_scale(S{"a"}, 0.1, {}, {}, 0.5, V{5}).value().range, (Pair{0, 1}));
  EXPECT_EQ(new_band_scale(S{"a"}, 0.1, {}, {}, 0.5, V{1, 2, 3}).value().range, (Pair{1, 2}));
  // The first row gives only the shared padding, yet the message names padding_inner, because the
  // check runs on the value after the fallback. Inner padding excludes 1, while outer padding has
  // no such upper limit.
  struct Case {
    double padding;
    std::optional<double> pi, po;
    double align;
    const char* want;
  } cases[] = {{1, {}, {}, 0.5, "padding_inner must be in [0, 1); got 1"},
               {0.1, {}, -0.5, 0.5, "padding_outer must be >= 0; got -0.5"},
               {0.1, {}, {}, 1.5, "align must be in [0, 1]; got 1.5"},
               {0.1, {}, {}, kNanD, "align must be in [0, 1]; got NaN"},
               {0.1, kInfD, {}, 0.5, "padding_inner must be in [0, 1); got inf"}};
  for (const auto& c : cases) EXPECT_EQ(new_band_scale(S{}, c.padding, c.pi, c.po, c.align, {}).error(), c.want);
  // The shared padding of 1 would fail as inner padding, but the explicit 0.2 takes its place.
  // Only the outer padding falls back to 1, which is allowed.
  auto ok = new_band_scale(S{}, 1, 0.2, {}, 0.5, {}).value();
  EXPECT_EQ(ok.padding_outer, 1.0);
  // Negative zero compares equal to 0, so it passes the >= 0 check.
  EXPECT_TRUE(new_band_scale(S{}, 0.1, {}, -0.0, 0.5, {}).ok());
  // Duplicates are accepted here, unlike in the ordinal scale. Each entry still takes a slot, so
  // the bandwidth is 30 / 3 = 10, and looking up "a" finds its first slot.
  auto dup = new_band_scale(S{"a", "b", "a"}, 0, {}, {}, 0.5, V{0, 30}).value();
  EXPECT_EQ(scale(dup, "a"), 0.0);
  EXPECT_EQ(bandwidth(dup), 10.0);
  EXPECT_TRUE(nice(dup) == dup);
  // Quotes and backslashes inside a category are escaped, so the printed domain stays unambiguous.
  EXPECT_EQ(repr(new_band_scale(S{"a\"b", "c\\"}, 0.1, {}, {}, 0.5, {}).value()),
            "BandScale(domain=[\"a\\\"b\", \"c\\\\\"], padding_inner=0.1, padding_outer=0.1, align=0.5)");
  // Band ranges are not checked for finite values. Equality compares the stored numbers, so a NaN
  // makes a scale unequal even to itself.
  auto nanr = new_band_scale(S{}, 0.1, {}, {}, 0.5, V{kNanD, 1}).value();
  EXPECT_FALSE(nanr == nanr);
}

TEST(Point, Positions) {
  // The step is 90 / (3 - 1 + 2 * 0.5) = 30 and the first point sits half a step in, at 15.
  auto s = new_point_scale(S{"a", "b", "c"}, 0.5, 0.5, false, V{0, 90}).value();
  EXPECT_EQ(scale(s, "a"), 15.0);
  EXPECT_EQ(scale(s, "b"), 45.0);
  EXPECT_EQ(scale(s, "c"), 75.0);
  // Reversing swaps the order of the points and leaves the set of positions as it was.
  auto r = new_point_scale(S{"a", "b", "c"}, 0.5, 0.5, true, V{0, 90}).value();
  EXPECT_EQ(scale(r, "a"), 75.0);
  EXPECT_EQ(scale(r, "c"), 15.0);
  // Without a range the points fall on [0, 1]: one sixth, one half and five sixths.
  auto n = new_point_scale(S{"a", "b", "c"}, 0.5, 0.5, false, std::nullopt).value();
  EXPECT_EQ(scale(n, "a"), 0.16666666666666666);
  EXPECT_EQ(scale(n, "b"), 0.5);
  EXPECT_EQ(scale(n, "c"), 0.8333333333333333);
  auto p0 = new_point_scale(S{"a", "b"}, 0, 0.5, false, V{0, 100}).value();
  EXPECT_EQ(scale(p0, "a"), 0.0);
  EXPECT_EQ(scale(p0, "b"), 100.0);
  // Padding counts in steps at each end: 30 / (1 + 2 * 1) = 10, so the points are one step in from
  // 0 and 30.
  auto p1 = new_point_scale(S{"a", "b"}, 1, 0.5, false, V{0, 30}).value();
  EXPECT_EQ(scale(p1, "a"), 10.0);
  EXPECT_EQ(scale(p1, "b"), 20.0);
  // Align has no influence on these points: 0 and 1 give the same centred layout, with a step of
  // 100/3 and a first point half a step in.
  for (double al : {0.0, 1.0}) {
    auto a = new_point_scale(S{"a", "b", "c"}, 0.5, al, false, V{0, 100}).value();
    EXPECT_EQ(scale(a, "a"), 16.666666666666668);
    EXPECT_EQ(scale(a, "b"), 50.0);
    EXPECT_EQ(scale(a, "c"), 83.33333333333334);
  }
  // A lone category lands on the middle of the range whatever the padding, align or direction.
  for (bool rev : {false, true}) {
    auto o = new_point_scale(S{"a"}, 3, 0, rev, V{10, 20}).value();
    EXPECT_EQ(scale(o, "a"), 15.0);
  }
  EXPECT_TRUE(std::isnan(scale(s, "z")));
  EXPECT_TRUE(std::isnan(scale(new_point_scale({}, 0.5, 0.5, false, {}).value(), "a")));
}

TEST(Point, ErrorsRepr) {
  // Infinity is refused with the same wording as a negative padding, so the check covers more than
  // its text says.
  struct Case {
    double p, a;
    const char* want;
  } cases[] = {{-1, 0.5, "padding must be >= 0; got -1"},
               {kInfD, 0.5, "padding must be >= 0; got inf"},
               {0.5, 2, "align must be in [0, 1]; got 2"}};
  for (const auto& c : cases) EXPECT_EQ(new_point_scale({}, c.p, c.a, false, {}).error(), c.want);
  EXPECT_EQ(new_point_scale(S{}, 0.5, 0.5, false, V{7}).value().range, (Pair{0, 1}));
  auto d = new_point_scale(std::nullopt, 0.5, 0.5, false, std::nullopt).value();
  EXPECT_EQ(repr(d), "PointScale(domain=[], padding=0.5, align=0.5, reverse=False)");
  EXPECT_TRUE(nice(d) == d);
}

TEST(Ordinal, MapInvert) {
  using R = std::vector<OrdinalRangeValue>;
  // An ordinal scale returns the centre of a band, not its start: bands of 100 have their centres
  // at 50, 150 and 250.
  auto s = new_ordinal_scale(S{"A", "B", "C"}, R{0.0, 300.0}, 0).value();
  EXPECT_EQ(scale(s, "A"), 50.0);
  EXPECT_EQ(scale(s, "B"), 150.0);
  EXPECT_EQ(scale(s, "C"), 250.0);
  // An edge shared by two bands belongs to the later one, so 200 is "C". The two ends of the
  // range, 0 and 300, give no category, nor do NaN and infinity.
  struct Inv {
    double y;
    std::optional<std::string> want;
  } inv[] = {{150, "B"}, {199.9, "B"}, {200, "C"}, {299.9, "C"}, {0, std::nullopt}, {300, std::nullopt},
             {kNanD, std::nullopt}, {kInfD, std::nullopt}};
  for (const auto& c : inv) EXPECT_EQ(invert(s, c.y), c.want) << c.y;
  // Padding opens gaps that invert to nothing: 175 still hits "B", while 180 lies between "B" and
  // "C".
  auto p = new_ordinal_scale(S{"A", "B", "C"}, R{0.0, 300.0}, 0.5).value();
  EXPECT_EQ(invert(p, 170), "B");
  EXPECT_EQ(invert(p, 175), "B");
  EXPECT_EQ(invert(p, 180), std::nullopt);
  auto r = new_ordinal_scale(S{"A", "B", "C"}, R{300.0, 0.0}, 0).value();
  EXPECT_EQ(scale(r, "A"), 250.0);
  EXPECT_EQ(scale(r, "C"), 50.0);
  // In a descending range 100 is the edge between "B" and "C". As in the ascending case, the
  // category later in the domain gets it.
  EXPECT_EQ(invert(r, 100), "C");
  // Colours carry no positions, so the layout falls back to [0, 1]. The strings stay available in
  // supplied_range.
  auto col = new_ordinal_scale(S{"A", "B", "C"}, R{std::string("red"), std::string("#00f"), std::string("green")}, 0)
                 .value();
  EXPECT_EQ(scale(col, "A"), 0.16666666666666666);
  EXPECT_EQ(scale(col, "B"), 0.5);
  EXPECT_EQ(scale(col, "C"), 0.8333333333333333);
  EXPECT_EQ(col.supplied_range->size(), 3u);
  EXPECT_EQ(repr(col), "OrdinalScale(domain=[\"A\", \"B\", \"C\"], range=[0, 1], padding=0)");
  // Text entries are skipped when the extent is found, so 0 and 300 remain and the single centre
  // is 150.
  auto mix = new_ordinal_scale(S{"A"}, R{0.0, std::string("red"), 300.0}, 0).value();
  EXPECT_EQ(scale(mix, "A"), 150.0);
  // The extent is the first and last number, not the smallest and largest: 0, 100, 50 gives [0,
  // 50] with its centre at 25.
  auto mid = new_ordinal_scale(S{"A"}, R{0.0, 100.0, 50.0}, 0).value();
  EXPECT_EQ(scale(mid, "A"), 25.0);
  EXPECT_EQ(repr(mid), "OrdinalScale(domain=[\"A\"], range=[0, 50], padding=0)");
  // An empty range is laid out on [0, 1], yet it is remembered as supplied, so it differs from a
  // scale that was given none.
  auto empty = new_ordinal_scale(S{"A"}, R{}, 0).value();
  auto none = new_ordinal_scale(S{"A"}, std::nullopt, 0).value();
  EXPECT_EQ(scale(empty, "A"), 0.5);
  EXPECT_TRUE(empty.supplied_range && empty.supplied_range->empty());
  EXPECT_FALSE(empty == none);
  EXPECT_TRUE(std::isnan(scale(s, "Z")));
  // There are two categories but one output, so "b" reuses the 7. An unknown category gives no
  // value instead of a default.
  auto m = make_ordinal_scale(S{"a", "b"}, V{7}, 0);
  EXPECT_EQ(ordinal_map(m, "b"), 7.0);
  EXPECT_EQ(ordinal_map(m, "q"), std::nullopt);
  EXPECT_TRUE(nice(s) == s);
}

TEST(Ordinal, Errors) {
  using R = std::vector<OrdinalRangeValue>;
  // The count in the first message covers numbers only, so 10 with "red" counts as 1. The last row
  // breaks two rules and fixes that the domain is checked before the range.
  struct Case {
    S d;
    std::optional<R> r;
    double p;
    const char* want;
  } cases[] = {
      {S{"A"}, R{10.0, std::string("red")}, 0, "range must have length >= 2 (extent endpoints); got 1"},
      {S{"A"}, R{0.0, kInfD}, 0, "range must contain only finite values; found inf"},
      {S{}, std::nullopt, 0, "domain must be non-empty"},
      {S{"a", "a"}, std::nullopt, 0, "duplicate category in domain: 'a'"},
      {S{"a"}, std::nullopt, 1.5, "padding must be in [0, 1]; got 1.5"},
      {S{}, R{10.0}, 0, "domain must be non-empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(new_ordinal_scale(c.d, c.r, c.p).error(), c.want);
  // The upper bound of padding is included, unlike the inner padding of a band scale.
  EXPECT_TRUE(new_ordinal_scale(S{"a"}, std::nullopt, 1.0).ok());
}

TEST(Quantize, Bins) {
  S out{"q0", "q1", "q2", "q3"};
  auto s = new_quantize_scale({0, 100}, out).value();
  // The bin is the position along the domain times four, rounded down: 24.999 gives 0 and 25 gives
  // 1. The result is held within the outputs, so 100, which would be bin 4, gives "q3".
  struct Case {
    double x;
    const char* want;
  } cases[] = {{0, "q0"}, {-5, "q0"}, {24.999, "q0"}, {25, "q1"}, {50, "q2"},
               {99.99, "q3"}, {100, "q3"}, {150, "q3"}, {kInfD, "q3"}, {-kInfD, "q0"}};
  for (const auto& c : cases) EXPECT_EQ(scale(s, c.x), std::optional<std::string>(c.want)) << c.x;
  EXPECT_EQ(scale(s, kNanD), std::nullopt);
  EXPECT_EQ(thresholds(s), (V{25, 50, 75}));
  // A descending domain counts bins from its first end: 50 is (50 - 100) / (0 - 100) = 0.5 of the
  // way, which is bin 2. The thresholds then descend as well.
  auto r = new_quantize_scale({100, 0}, out).value();
  EXPECT_EQ(scale(r, 100), "q0");
  EXPECT_EQ(scale(r, 50), "q2");
  EXPECT_EQ(scale(r, 0), "q3");
  EXPECT_EQ(thresholds(r), (V{75, 50, 25}));
  EXPECT_TRUE(thresholds(new_quantize_scale({0, 1}, S{"x"}).value()).empty());
  auto wide = new_quantize_scale({-1.7e308, 1.7e308}, out).value();
  EXPECT_EQ(scale(wide, kInfD), "q0");  // inf / inf: the saturating conversion gives bin 0
  // The span of this domain overflows to infinity, so the finite offset of 0 divided by it is 0,
  // which selects the first bin.
  EXPECT_EQ(scale(wide, 0), "q0");
  EXPECT_EQ(thresholds(new_quantize_scale({0, 1}, S{"x", "y", "z"}).value()),
            (V{0.3333333333333333, 0.6666666666666666}));
  EXPECT_EQ(repr(new_quantize_scale({0, 100}, S{"a", "b"}).value()), "QuantizeScale(domain=[0, 100], range=[\"a\", \"b\"])");
  struct Err {
    V d;
    S r;
    const char* want;
  } errs[] = {{{0, 1, 2}, {"a"}, "domain must have length 2; got 3"},
              {{5, 5}, {"a"}, "domain endpoints must differ (lo != hi)"},
              {{0, kInfD}, {"a"}, "domain must contain only finite values; found inf"},
              {{0, 1}, {}, "range must be non-empty"}};
  for (const auto& e : errs) EXPECT_EQ(new_quantize_scale(e.d, e.r).error(), e.want);
}

TEST(Threshold, MapInvert) {
  auto s = new_threshold_scale({0.0, 0.5}, {-1.0, 0.0, 1.0}).value();
  EXPECT_EQ(scale(s, -0.1), -1.0);
  // A value equal to a cut goes to the bin above it, so 0 gives the second output and 0.5 the
  // third.
  EXPECT_EQ(scale(s, 0), 0.0);
  EXPECT_EQ(scale(s, 0.25), 0.0);
  EXPECT_EQ(scale(s, 0.5), 1.0);
  EXPECT_TRUE(std::isnan(scale(s, kNanD)));
  EXPECT_TRUE(same_extent(invert_extent(s, 0.0), {0.0, 0.5}));
  EXPECT_TRUE(same_extent(invert_extent(s, -1.0), {-kInfD, 0.0}));
  EXPECT_TRUE(same_extent(invert_extent(s, 1.0), {0.5, kInfD}));
  EXPECT_TRUE(same_extent(invert_extent(s, 2.0), {kNanD, kNanD}));
  EXPECT_EQ(repr(s), "ThresholdScale(domain=[0.0, 0.5], range=[-1.0, 0.0, 1.0])");
  // No cuts and one output is the smallest valid scale, and the one bin is unbounded on both
  // sides.
  auto one = new_threshold_scale({}, {7.0}).value();
  EXPECT_EQ(scale(one, 1e300), 7.0);
  EXPECT_TRUE(same_extent(invert_extent(one, 7.0), {-kInfD, kInfD}));
  // When an output repeats, the extent of its first bin is returned. The bins are not merged, so
  // the upper end is 0, not 10.
  auto rep = new_threshold_scale({0, 10}, {1, 1, 2}).value();
  EXPECT_TRUE(same_extent(invert_extent(rep, 1.0), {-kInfD, 0.0}));
  EXPECT_EQ(ticks(s), (V{0.0, 0.5}));
  // An empty range is reported as such even though it also breaks the length rule.
  struct Err {
    V d, r;
    const char* want;
  } errs[] = {{{0}, {}, "range must be non-empty"},
              {{0, 1}, {1, 2}, "range length must equal domain length + 1; got domain=2, range=2"},
              {{1, 1}, {1, 2, 3}, "domain must be strictly sorted ascending"},
              {{kNanD, 1}, {1, 2, 3}, "domain must contain only finite values; found NaN"},
              {{0, 1}, {1, 2, -kInfD}, "range must contain only finite values; found -inf"}};
  for (const auto& e : errs) EXPECT_EQ(new_threshold_scale(e.d, e.r).error(), e.want);
}

TEST(ColourScales, BinOrdinal) {
  auto s = new_bin_ordinal_scale({0, 10, 100}, std::nullopt).value();
  // The result is the number of edges at or below x: 10 passes two edges and gives 2. Infinities
  // fall in the outer bins, while NaN has no bin.
  struct Case {
    double x;
    std::optional<std::uint64_t> want;
  } cases[] = {{-5, 0}, {0, 1}, {9.99, 1}, {10, 2}, {100, 3}, {1e9, 3}, {kNanD, std::nullopt}, {-kInfD, 0}, {kInfD, 3}};
  for (const auto& c : cases) EXPECT_EQ(scale(s, c.x), c.want) << c.x;
  EXPECT_EQ(num_bins(s), 4u);
  EXPECT_EQ(ticks(s), (V{0, 10, 100}));
  EXPECT_TRUE(nice(s) == s);
  EXPECT_EQ(repr(s), "BinOrdinalScale(bins=[0.0, 10.0, 100.0], scheme=None)");
  EXPECT_EQ(repr(new_bin_ordinal_scale({1}, std::string("viridis")).value()),
            "BinOrdinalScale(bins=[1.0], scheme=Some(\"viridis\"))");
  struct Err {
    V b;
    const char* want;
  } errs[] = {{{1, 1}, "bins must be strictly sorted ascending"},
              {{}, "bins must be non-empty"},
              {{1, kInfD}, "bins must contain only finite values; found inf"}};
  for (const auto& e : errs) EXPECT_EQ(new_bin_ordinal_scale(e.b, std::nullopt).error(), e.want);
}

TEST(ColourScales, SequentialDiverging) {
  // A domain of one value becomes [0, 1] and a longer one keeps its first two, even if they
  // descend. An absent domain stays absent.
  EXPECT_EQ(new_sequential_scale(std::nullopt, V{5}, false).domain, (Pair{0, 1}));
  EXPECT_EQ(new_sequential_scale(std::nullopt, V{3, 1, 9}, false).domain, (Pair{3, 1}));
  EXPECT_FALSE(new_sequential_scale(std::nullopt, std::nullopt, false).domain);
  EXPECT_EQ(repr(new_sequential_scale(std::nullopt, V{0, 100}, false)),
            "SequentialScale(scheme=None, domain=Some((0.0, 100.0)), reverse=False)");
  EXPECT_EQ(repr(new_sequential_scale(std::string("viridis"), std::nullopt, true)),
            "SequentialScale(scheme=Some(\"viridis\"), domain=None, reverse=True)");
  // NaN is accepted as a domain end, which makes two scales built from the same input compare
  // unequal.
  auto n1 = new_sequential_scale(std::nullopt, V{kNanD, 1}, false);
  EXPECT_FALSE(n1 == new_sequential_scale(std::nullopt, V{kNanD, 1}, false));
  // Two values are widened to three by putting their mean in the middle: (-2 + 6) / 2 = 2.
  auto d = new_diverging_scale(std::nullopt, V{-2, 6}, std::nullopt);
  EXPECT_EQ(*d.domain, (std::array<double, 3>{-2, 2, 6}));
  // An empty list gives the default domain. The given midpoint is stored beside it and does not
  // replace the 0.5.
  auto e = new_diverging_scale(std::nullopt, V{}, 3.0);
  EXPECT_EQ(*e.domain, (std::array<double, 3>{0, 0.5, 1}));
  EXPECT_EQ(*e.domain_mid, 3.0);
  // Values after the third are dropped without an error.
  EXPECT_EQ(repr(new_diverging_scale(std::nullopt, V{-1, 0, 1, 7}, std::nullopt)),
            "DivergingScale(scheme=None, domain=Some((-1.0, 0.0, 1.0)), domain_mid=None)");
  EXPECT_EQ(repr(e), "DivergingScale(scheme=None, domain=Some((0.0, 0.5, 1.0)), domain_mid=Some(3.0))");
}
