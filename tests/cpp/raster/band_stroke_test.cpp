#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/limits.hpp"
#include "raster/band_stroke.hpp"

using namespace tvx::raster;

namespace {

constexpr int kW = 64, kH = 48;

struct Pt {
  double x, y;
};

BandStrokeStyle style(double half_width, bool miter = true, double limit = 4) {
  return BandStrokeStyle{1, 0, 0, half_width, miter, limit};
}

std::vector<std::uint8_t> stroke(const std::vector<Pt>& pts, const BandStrokeStyle& st, int rows = kH) {
  std::vector<double> flat;
  for (const Pt& p : pts) flat.insert(flat.end(), {p.x, p.y});
  const PolylineRun run{1, pts.size()};
  std::vector<std::uint8_t> band(static_cast<std::size_t>(kW) * rows, 0);
  EXPECT_TRUE(stroke_band(flat.data(), &run, 1, st, band.data(), kW, rows, kW));
  return band;
}

// Whether p lies in the convex polygon q (either turning order).
bool inside(const std::vector<Pt>& q, Pt p) {
  int pos = 0, neg = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const Pt a = q[i], b = q[(i + 1) % q.size()];
    const double c = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    pos += c > 0, neg += c < 0;
  }
  return pos == 0 || neg == 0;
}

// The stroke as shapes, written out from its definition: a rectangle on each segment, and at
// each join the wedge between the two outer corners (out to the miter tip when the miter is
// within the limit).
std::vector<std::vector<Pt>> stroke_shapes(const std::vector<Pt>& pts, double hw, double limit) {
  std::vector<std::vector<Pt>> shapes;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const Pt a = pts[i - 1], b = pts[i];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const Pt n{-(b.y - a.y) / len * hw, (b.x - a.x) / len * hw};
    shapes.push_back({{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}});
    if (i + 1 == pts.size()) break;
    const Pt c = pts[i + 1];
    const double len2 = std::hypot(c.x - b.x, c.y - b.y);
    const Pt d1{(b.x - a.x) / len, (b.y - a.y) / len}, d2{(c.x - b.x) / len2, (c.y - b.y) / len2};
    const double cross = d1.x * d2.y - d1.y * d2.x, dot = d1.x * d2.x + d1.y * d2.y;
    if (cross == 0) continue;
    const double s = cross > 0 ? -hw : hw;
    const Pt p1{b.x - d1.y * s, b.y + d1.x * s}, p2{b.x - d2.y * s, b.y + d2.x * s};
    // The angle between the segments from the join, and the miter's length over the width.
    const double angle = std::acos(std::clamp(-dot, -1.0, 1.0));
    if (1 / std::sin(angle / 2) <= limit) {
      const double far = hw / std::cos((M_PI - angle) / 2);
      const Pt mid{(p1.x + p2.x) / 2 - b.x, (p1.y + p2.y) / 2 - b.y};
      const double m = std::hypot(mid.x, mid.y);
      shapes.push_back({b, p1, {b.x + mid.x / m * far, b.y + mid.y / m * far}, p2});
    } else {
      shapes.push_back({b, p1, p2});
    }
  }
  return shapes;
}

// Coverage from kS x kS samples a pixel of the union of the shapes.
std::vector<double> reference(const std::vector<std::vector<Pt>>& shapes, int kS = 64) {
  std::vector<double> out(static_cast<std::size_t>(kW) * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::vector<const std::vector<Pt>*> near;  // the shapes whose bounds meet the pixel
      for (const auto& q : shapes) {
        double x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
        for (const Pt& p : q) {
          x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
          y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        if (x1 >= x && x0 <= x + 1 && y1 >= y && y0 <= y + 1) near.push_back(&q);
      }
      if (near.empty()) continue;
      int hits = 0;
      for (int sy = 0; sy < kS; ++sy)
        for (int sx = 0; sx < kS; ++sx) {
          const Pt p{x + (sx + 0.5) / kS, y + (sy + 0.5) / kS};
          hits += std::any_of(near.begin(), near.end(), [&](const auto* q) { return inside(*q, p); });
        }
      out[static_cast<std::size_t>(y) * kW + x] = hits / double(kS * kS);
    }
  return out;
}

}  // namespace

TEST(BandStroke, StraightLinesCoverTheirRowsAndColumns) {
  // A horizontal stroke 3 pixels wide from x 2.5 to 40.25 at y 10.3: rows 8.8 .. 11.8.
  auto band = stroke({{2.5, 10.3}, {20, 10.3}, {40.25, 10.3}}, style(1.5));
  auto at = [&](int x, int y) { return int(band[static_cast<std::size_t>(y) * kW + x]); };
  EXPECT_EQ(at(10, 7), 0);
  EXPECT_NEAR(at(10, 8), 51, 1);
  EXPECT_EQ(at(10, 9), 255);
  EXPECT_EQ(at(10, 10), 255);
  EXPECT_NEAR(at(10, 11), 204, 1);
  EXPECT_EQ(at(10, 12), 0);
  EXPECT_EQ(at(1, 10), 0);
  EXPECT_EQ(at(2, 10), 128);  // butt end half way across the pixel
  EXPECT_EQ(at(40, 10), 64);
  EXPECT_EQ(at(41, 10), 0);
  // A square turn: the miter fills the outer corner square [8, 10] x [8, 10]; the bevel cuts
  // it on the diagonal from (8, 10) to (10, 8).
  auto miter = stroke({{10, 40}, {10, 10}, {40, 10}}, style(2));
  auto bevel = stroke({{10, 40}, {10, 10}, {40, 10}}, style(2, false));
  EXPECT_EQ(miter[8 * kW + 8], 255);
  EXPECT_EQ(miter[9 * kW + 9], 255);
  EXPECT_EQ(miter[7 * kW + 8], 0);
  EXPECT_EQ(bevel[8 * kW + 8], 0);
  EXPECT_EQ(bevel[8 * kW + 9], 128);
  EXPECT_EQ(bevel[9 * kW + 8], 128);
  EXPECT_EQ(bevel[9 * kW + 9], 255);
}

TEST(BandStroke, CoverageOfJaggedPolylinesMatchesSupersampling) {
  // Spikes past and within the miter limit, shallow and steep segments, widths thin and thick;
  // the rows are sampled 15 times, so a pixel is off by at most about a fifteenth.
  std::mt19937 rng(11);
  std::normal_distribution<double> step(0, 6);
  for (const double hw : {0.75, 1.5, 4.0}) {
    for (const bool miter : {true, false}) {
      std::vector<Pt> pts;
      double y = 24;
      for (double x = 4; x < 60; x += 1.7) {
        pts.push_back({x, y});
        y = std::clamp(y + step(rng), 6.0, 42.0);
      }
      const auto band = stroke(pts, style(hw, miter));
      const auto ref = reference(stroke_shapes(pts, hw, miter ? 4 : 0));
      double worst = 0, sum = 0;
      for (std::size_t i = 0; i < ref.size(); ++i) {
        const double d = std::abs(band[i] / 255.0 - ref[i]);
        worst = std::max(worst, d), sum += d;
        if (ref[i] == 0 || ref[i] == 1) {
          EXPECT_LE(d, 1 / 255.0 + 1e-9) << i;  // off the edges: exact
        }
      }
      EXPECT_LE(worst, 16 / 255.0) << hw << " " << miter;
      EXPECT_LE(sum / ref.size(), 1 / 255.0) << hw << " " << miter;
    }
  }
}

TEST(BandStroke, BandsOfAStrokeJoinUpAndFarPointsAreRefused) {
  // The same stroke drawn whole and as two bands (the second moved up by its first row) gives
  // the same rows.
  const std::vector<Pt> pts{{3, 5}, {30, 40}, {33, 2}, {60, 30}, {61, 29.5}, {62, 44}};
  const auto whole = stroke(pts, style(2.25));
  BandStrokeStyle lower = style(2.25);
  lower.dy = -20;
  const auto top = stroke(pts, style(2.25), 20), bottom = stroke(pts, lower, kH - 20);
  EXPECT_TRUE(std::equal(top.begin(), top.end(), whole.begin()));
  EXPECT_TRUE(std::equal(bottom.begin(), bottom.end(), whole.begin() + 20 * kW));
  // A point at no finite pixel, or too far: nothing drawn, false.
  const double bad[] = {1, 1, NAN, 3, 5, 5, 1e300, 2};
  std::vector<std::uint8_t> band(kW * kH, 0);
  for (const PolylineRun run : {PolylineRun{1, 3}, PolylineRun{3, 4}}) {
    EXPECT_FALSE(stroke_band(bad, &run, 1, style(1), band.data(), kW, kH, kW));
    EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](std::uint8_t v) { return v == 0; }));
  }
}

TEST(BandStroke, APolylineCrossingItselfInEveryRowGivesTheCoverageOfItsUnion) {
  // Each segment crosses the whole band on a slant of its own, so a run of a sample row seldom
  // meets the one before it (as many crossings as the runs the stroker may hold, and more),
  // and a scribble of random points fills the band. The coverage is that of the union of the
  // shapes, whatever their order: the points reversed, and the line drawn there and back
  // again (the same shapes twice), give the same bytes; and so do the band's rows drawn one
  // by one (too few runs in a row for the rows to be settled and skipped).
  const std::size_t rows_runs = std::size_t(kH) * kBandSubRows;
  const std::size_t n = tvx::limits::kBandStrokeRuns / rows_runs + 64;
  std::vector<Pt> slants, scribble;
  for (std::size_t i = 0; i <= n; ++i) slants.push_back({4.0 + double(i * 7 % 56), i % 2 ? kH + 5.0 : -5.0});
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> ux(-3, kW + 3), uy(-3, kH + 3);
  for (int i = 0; i < 250; ++i) scribble.push_back({ux(rng), uy(rng)});
  for (const auto* pts : {&slants, &scribble}) {
    for (const double hw : pts == &slants ? std::vector<double>{0.5} : std::vector<double>{0.5, 1.5}) {
      const auto once = stroke(*pts, style(hw));
      EXPECT_TRUE(std::any_of(once.begin(), once.end(), [](std::uint8_t v) { return v == 255; }));
      std::vector<Pt> back(pts->rbegin(), pts->rend()), twice = *pts;
      twice.insert(twice.end(), back.begin() + 1, back.end());
      EXPECT_EQ(stroke(back, style(hw)), once) << hw;
      EXPECT_EQ(stroke(twice, style(hw)), once) << hw;
      if (pts == &scribble) {
        for (int r = 0; r < kH; ++r) {
          BandStrokeStyle row = style(hw);
          row.dy = -r;
          const auto one = stroke(*pts, row, 1);
          EXPECT_TRUE(std::equal(one.begin(), one.end(), once.begin() + r * kW)) << hw << " row " << r;
        }
      }
    }
  }
}

TEST(BandStroke, RunsKeptApartBeyondTheLimitAreLeftToCairo) {
  // Upright segments a few 256ths of a pixel wide, each across all the band's rows, side by
  // side with a gap between them: every sample row holds a run per segment, none of which
  // meet, beyond the limit.
  constexpr int kRows = 96;
  const std::size_t n = tvx::limits::kBandStrokeRuns / (std::size_t(kRows) * kBandSubRows) + 64;
  std::vector<double> pts;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 4 + (3.0 * double(i) + 1) / 256, top = -5, bottom = kRows + 5;
    pts.insert(pts.end(), {x, i % 2 ? bottom : top, x, i % 2 ? top : bottom});
  }
  const BandStrokeStyle thin = style(0.6 / 256);
  const PolylineRun run{1, 2 * n};
  std::vector<std::uint8_t> band(static_cast<std::size_t>(kW) * kRows, 0);
  EXPECT_FALSE(stroke_band(pts.data(), &run, 1, thin, band.data(), kW, kRows, kW));
  EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](std::uint8_t v) { return v == 0; }));
  // A few of them are drawn (each a 128th of a pixel wide), and the next band starts afresh.
  const PolylineRun few{1, 16};
  EXPECT_TRUE(stroke_band(pts.data(), &few, 1, thin, band.data(), kW, kRows, kW));
  EXPECT_EQ(band[10 * kW + 4], 16);  // 8 runs of 2 steps in each sample row: 16 of 256
}

namespace {

// The polygon of the part of the circle of radius r about c between the angles a0 and a1
// (a1 > a0), with its centre when `pie`: fine enough that its edge is within 2e-3 of the arc.
std::vector<Pt> arc(Pt c, double r, double a0, double a1, bool pie) {
  std::vector<Pt> q;
  if (pie) q.push_back(c);
  const int n = 48;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + (a1 - a0) * i / n;
    q.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return q;
}

// The stroke with round joins (or miter joins) and round or square ends, from its definition:
// the rectangles, the pie of each turn's outer side, and a half circle or half square beyond
// each end.
std::vector<std::vector<Pt>> rounded_shapes(const std::vector<Pt>& pts, double hw, bool round_join, BandCap cap) {
  auto shapes = stroke_shapes(pts, hw, round_join ? 0 : 4);
  if (round_join) {
    // The bevels stroke_shapes adds are inside the pies: add the pies.
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
      const Pt a = pts[i - 1], b = pts[i], c = pts[i + 1];
      double a_in = std::atan2(b.y - a.y, b.x - a.x), a_out = std::atan2(c.y - b.y, c.x - b.x);
      // The outer side runs from the normal of the way in to that of the way out, the short way.
      double turn = std::remainder(a_out - a_in, 2 * M_PI);
      const double from = turn > 0 ? a_in - M_PI / 2 : a_out + M_PI / 2;
      shapes.push_back(arc(b, hw, from, from + std::abs(turn), true));
    }
  }
  auto end = [&](Pt p, Pt toward) {  // the end at p of a segment coming from `toward`
    const double a = std::atan2(p.y - toward.y, p.x - toward.x);
    if (cap == BandCap::Round) shapes.push_back(arc(p, hw, a - M_PI / 2, a + M_PI / 2, false));
    if (cap == BandCap::Square) {
      const Pt d{std::cos(a) * hw, std::sin(a) * hw}, n{-d.y, d.x};
      shapes.push_back({{p.x + n.x, p.y + n.y}, {p.x + n.x + d.x, p.y + n.y + d.y},
                        {p.x - n.x + d.x, p.y - n.y + d.y}, {p.x - n.x, p.y - n.y}});
    }
  };
  end(pts.front(), pts[1]);
  end(pts.back(), pts[pts.size() - 2]);
  return shapes;
}

}  // namespace

TEST(BandStroke, RoundJoinsAndRoundOrSquareEndsMatchSupersampling) {
  struct Case {
    double hw;
    BandCap cap;
    bool round_join;
  };
  std::mt19937 rng(5);
  std::normal_distribution<double> step(0, 7);
  for (const Case& c : {Case{0.75, BandCap::Round, true}, Case{3.5, BandCap::Round, true},
                        Case{3.5, BandCap::Square, false}, Case{1.5, BandCap::Butt, true},
                        Case{2.5, BandCap::Round, false}}) {
    std::vector<Pt> pts;
    double y = 24;
    for (double x = 9; x < 56; x += 2.3) {
      pts.push_back({x, y});
      y = std::clamp(y + step(rng), 9.0, 39.0);
    }
    BandStrokeStyle st = style(c.hw, !c.round_join);
    st.round_join = c.round_join;
    st.cap = c.cap;
    const auto band = stroke(pts, st);
    const auto ref = reference(rounded_shapes(pts, c.hw, c.round_join, c.cap), 32);
    double worst = 0, sum = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      const double d = std::abs(band[i] / 255.0 - ref[i]);
      worst = std::max(worst, d), sum += d;
      if (ref[i] == 0 || ref[i] == 1) {
        EXPECT_LE(d, 1 / 255.0 + 1e-9) << i;
      }
    }
    EXPECT_LE(worst, 20 / 255.0) << c.hw << " " << int(c.cap) << " " << c.round_join;
    EXPECT_LE(sum / ref.size(), 1 / 255.0) << c.hw << " " << int(c.cap) << " " << c.round_join;
  }
}

TEST(BandStroke, ARunOfNoLengthIsADotUnderRoundEndsOnly) {
  for (const BandCap cap : {BandCap::Butt, BandCap::Round, BandCap::Square}) {
    BandStrokeStyle st = style(3);
    st.cap = cap;
    const auto band = stroke({{20.5, 20.5}, {20.5, 20.5}, {20.5, 20.5}}, st);
    double area = 0;
    for (std::uint8_t v : band) area += v / 255.0;
    if (cap == BandCap::Round) {
      EXPECT_NEAR(area, M_PI * 9, 0.2);
    } else {
      EXPECT_EQ(area, 0);
    }
  }
}

TEST(BandStroke, CrossingsCountThePairsWhoseOrderChangesOverTheBand) {
  const BandStrokeStyle st = style(1, false);  // reaching 2 rows beyond its points
  auto crossings = [&](const std::vector<double>& pts, std::vector<PolylineRun> runs, int rows = 10,
                       std::uint64_t most = 1000000) {
    return band_crossings(pts.data(), runs.data(), runs.size(), st, rows, most);
  };
  // An X over the band, two segments side by side, a V (they meet at a point), and a zigzag
  // across the band's width whose segments all cross (the pairs of one going right and one
  // going left, continued up and down from their ends).
  EXPECT_EQ(crossings({0, 0, 10, 10, 10, 0, 0, 10}, {{1, 2}, {3, 4}}), 1u);
  EXPECT_EQ(crossings({0, 0, 10, 10, 5, 0, 15, 10}, {{1, 2}, {3, 4}}), 0u);
  EXPECT_EQ(crossings({0, 0, 5, 10, 10, 0}, {{1, 3}}), 0u);
  EXPECT_EQ(crossings({0, 0, 10, 10, 20, 0}, {{1, 3}}, 5), 0u);  // beyond the band's 5 rows they turn
  std::vector<double> zig;
  for (int i = 0; i < 41; ++i) zig.insert(zig.end(), {i % 2 ? 60.0 : 0.0, 2 + i * 0.1});
  EXPECT_EQ(crossings(zig, {{1, 41}}), 20u * 20u);
  EXPECT_EQ(crossings(zig, {{1, 41}}, 10, 7), 7u);  // counted up to `most`
  // Segments beyond the band's rows and the stroke's reach count for nothing; within the reach
  // they count.
  EXPECT_EQ(crossings({0, 20, 10, 30, 10, 20, 0, 30}, {{1, 2}, {3, 4}}), 0u);
  EXPECT_EQ(crossings({0, 10.5, 10, 11.5, 10, 10.5, 0, 11.5}, {{1, 2}, {3, 4}}), 1u);
  // Random segments against every pair compared.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-5, 15);
  std::vector<double> pts;
  std::vector<PolylineRun> runs;
  for (int i = 0; i < 300; ++i) {
    pts.insert(pts.end(), {u(rng), u(rng), u(rng), u(rng)});
    runs.push_back({std::size_t(2 * i + 1), std::size_t(2 * i + 2)});
  }
  struct E {
    double top, bottom;
  };
  std::vector<E> ends;
  for (int i = 0; i < 300; ++i) {
    Pt a{pts[4 * i], pts[4 * i + 1]}, b{pts[4 * i + 2], pts[4 * i + 3]};
    if (a.y > b.y) std::swap(a, b);
    if (!(b.y >= -2 && a.y < 12)) continue;
    auto x_at = [&](double y) { return a.x + (std::clamp(y, a.y, b.y) - a.y) / (b.y - a.y) * (b.x - a.x); };
    ends.push_back({x_at(-2), x_at(12)});
  }
  std::uint64_t pairs = 0;
  for (std::size_t i = 0; i < ends.size(); ++i)
    for (std::size_t j = i + 1; j < ends.size(); ++j)
      pairs += (ends[i].top - ends[j].top) * (ends[i].bottom - ends[j].bottom) < 0;
  EXPECT_GT(pairs, 1000u);
  EXPECT_EQ(crossings(pts, runs), pairs);
}

TEST(BandStroke, OverlapsCountThePairsWhoseStrokesMeetOverTheBand) {
  const BandStrokeStyle st = style(1, false);  // reaching 2 rows and columns beyond its points
  auto overlaps = [&](const std::vector<double>& pts, std::vector<PolylineRun> runs, int rows = 10,
                      std::uint64_t most = 1000000) {
    return band_overlaps(pts.data(), runs.data(), runs.size(), st, rows, most);
  };
  // Two upright segments 3 columns apart meet (their strokes reach 2 each way), 5 apart they
  // don't; segments beyond the band's rows and the reach count for nothing.
  EXPECT_EQ(overlaps({0, 0, 0, 10, 3, 0, 3, 10}, {{1, 2}, {3, 4}}), 1u);
  EXPECT_EQ(overlaps({0, 0, 0, 10, 5, 0, 5, 10}, {{1, 2}, {3, 4}}), 0u);
  EXPECT_EQ(overlaps({0, 20, 0, 30, 1, 20, 1, 30}, {{1, 2}, {3, 4}}), 0u);
  // A dense series: 41 points a tenth of a column apart, up and down the band; every pair of its
  // 40 segments meets, though none crosses another.
  std::vector<double> dense;
  for (int i = 0; i < 41; ++i) dense.insert(dense.end(), {i * 0.1, i % 2 ? 9.0 : 1.0});
  EXPECT_EQ(overlaps(dense, {{1, 41}}), 40u * 39u / 2);
  EXPECT_EQ(overlaps(dense, {{1, 41}}, 10, 7), 7u);  // counted up to `most`
  // Random segments against every pair compared.
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-5, 40);
  std::vector<double> pts;
  std::vector<PolylineRun> runs;
  std::vector<std::pair<double, double>> spans;
  for (int i = 0; i < 300; ++i) {
    Pt a{u(rng), u(rng) / 3}, b{u(rng), u(rng) / 3};
    pts.insert(pts.end(), {a.x, a.y, b.x, b.y});
    runs.push_back({std::size_t(2 * i + 1), std::size_t(2 * i + 2)});
    if (a.y > b.y) std::swap(a, b);
    if (!(b.y >= -2 && a.y < 12)) continue;
    auto x_at = [&](double y) { return a.x + (std::clamp(y, a.y, b.y) - a.y) / (b.y - a.y) * (b.x - a.x); };
    spans.push_back({std::min(x_at(-2), x_at(12)) - 2, std::max(x_at(-2), x_at(12)) + 2});
  }
  std::uint64_t pairs = 0;
  for (std::size_t i = 0; i < spans.size(); ++i)
    for (std::size_t j = i + 1; j < spans.size(); ++j)
      pairs += spans[i].first <= spans[j].second && spans[j].first <= spans[i].second;
  EXPECT_GT(pairs, 1000u);
  EXPECT_LT(pairs, spans.size() * (spans.size() - 1) / 2);
  EXPECT_EQ(overlaps(pts, runs), pairs);
}
