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

// Coverage from 64 x 64 samples a pixel of the union of the shapes.
std::vector<double> reference(const std::vector<std::vector<Pt>>& shapes) {
  std::vector<double> out(static_cast<std::size_t>(kW) * kH, 0);
  constexpr int kS = 64;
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
