// Label placement through the grid of placed boxes against the plain rule it must keep: every
// candidate within the bounds in order counted against every label placed before, the first
// with no overlap (a label with none such left out), and with marks to keep off, those whose
// ink overlaps none of them; for any block size and thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/parallel.hpp"
#include "render/marks/label_placement.hpp"

namespace tvx::render {
namespace {

// Marks to keep off, as the plain rule reads them: every box but those holding the labelled
// point, for each candidate's ink.
struct ScanKeepOff {
  std::vector<LabelObstacles::Box> marks;
  std::vector<double> widths;
  double above = 0, below = 0;
  bool hit(std::size_t i, const LabelRequest& q, double x, double y) const {
    const double l = x - widths[i] / 2, r = x + widths[i] / 2, t = y - above, b = y + below;
    for (const LabelObstacles::Box& m : marks)
      if (l < m.right && r > m.left && t < m.bottom && b > m.top &&
          !(m.left <= q.px && q.px <= m.right && m.top <= q.py && q.py <= m.bottom))
        return true;
    return false;
  }
};

std::vector<std::uint8_t> place_by_scanning(const std::vector<LabelRequest>& labels, double L,
                                            const LabelBounds& within = {}, const ScanKeepOff* keep_off = nullptr) {
  struct Box {
    double x, y, w, h;
  };
  std::vector<Box> placed;
  std::vector<std::uint8_t> out;
  for (const LabelRequest& q : labels) {
    const double W = q.width, h = W / 2;
    std::size_t best = kLabelLeftOut, best_cost = SIZE_MAX;
    for (int k = 0; k < 8; ++k) {
      const LabelOffset c = label_candidate(W, L, k);
      const double left = q.px + c.dx - h, right = q.px + c.dx + h;
      const double bottom = q.py + c.dy, top = bottom - L;
      if (left < within.left || right > within.right || top < within.top || bottom > within.bottom) continue;
      if (keep_off && keep_off->hit(out.size(), q, q.px + c.dx, q.py + c.dy)) continue;
      std::size_t cost = 0;
      for (const Box& b : placed)
        if (left < b.x + b.w && right > b.x && top < b.y + b.h && bottom > b.y) ++cost;
      if (cost < best_cost) {
        best = static_cast<std::size_t>(k);
        best_cost = cost;
      }
      if (cost == 0) break;
    }
    if (best_cost != 0) best = kLabelLeftOut;  // no place clear of the labels before it
    out.push_back(static_cast<std::uint8_t>(best));
    if (best == kLabelLeftOut) continue;
    const LabelOffset o = label_candidate(W, L, static_cast<int>(best));
    placed.push_back(Box{q.px + o.dx - h, q.py + o.dy - L, W, L});
  }
  return out;
}

struct Case {
  const char* name;
  std::size_t n;
  double spread_x, spread_y;  // points uniform over this area
  double font;                // label line = 1.2 x font, width = chars x 0.6 x font
  int max_chars;
  double snap;      // > 0: points rounded to this step (many exact repeats)
  double outliers;  // share of points thrown far away
  int min_chars = 0;
};

class LabelPlacement : public ::testing::TestWithParam<Case> {};

TEST_P(LabelPlacement, MatchesTheScanOverEveryPlacedLabel) {
  const Case c = GetParam();
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937_64 gen(seed * 7919 + c.n);
    std::uniform_real_distribution<double> ux(0, c.spread_x), uy(0, c.spread_y), u01(0, 1);
    std::uniform_int_distribution<int> chars(c.min_chars, c.max_chars);
    std::vector<LabelRequest> labels(c.n);
    for (auto& q : labels) {
      q.px = ux(gen);
      q.py = uy(gen);
      if (c.snap > 0) {
        q.px = std::round(q.px / c.snap) * c.snap;
        q.py = std::round(q.py / c.snap) * c.snap;
      }
      if (u01(gen) < c.outliers) {
        q.px *= 1e12;
        q.py = -q.py * 1e15;
      }
      q.width = chars(gen) * c.font * 0.6;
    }
    const double L = 1.2 * c.font;
    const std::vector<std::uint8_t> expected = place_by_scanning(labels, L);
    EXPECT_EQ(place_labels(labels, L), expected) << c.name << " seed " << seed;
    // Blocks of one label, of odd sizes, and one block of all: the same, on one thread and on all;
    // and so within a plot of the inner four fifths of the points' area.
    const LabelBounds plot{0.1 * c.spread_x, 0.1 * c.spread_y, 0.9 * c.spread_x, 0.9 * c.spread_y};
    const std::vector<std::uint8_t> within = place_by_scanning(labels, L, plot);
    // Kept off a marker at every labelled point and as many elsewhere, some far larger, with
    // ink a little narrower than the label's box.
    ScanKeepOff scan{{}, {}, 0.97 * c.font, 0.24 * c.font};
    std::uniform_real_distribution<double> radius(0, c.font / 2);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const double r = radius(gen) * (i % 50 == 0 ? 20 : 1), x = i % 2 ? ux(gen) : labels[i].px;
      const double y = i % 2 ? uy(gen) : labels[i].py;
      scan.marks.push_back({x - r, y - r, x + r, y + r});
      scan.widths.push_back(0.9 * labels[i].width);
    }
    const LabelObstacles marks(scan.marks);
    const LabelKeepOff keep_off{&marks, scan.widths, scan.above, scan.below};
    const std::vector<std::uint8_t> kept_off = place_by_scanning(labels, L, plot, &scan);
    for (const std::size_t threads : {std::size_t{1}, std::size_t{0}}) {
      set_worker_limit(threads);
      for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{300}, c.n}) {
        EXPECT_EQ(place_labels(labels, L, block), expected)
            << c.name << " seed " << seed << " block " << block << " threads " << threads;
        EXPECT_EQ(place_labels(labels, L, block, plot), within)
            << c.name << " within, seed " << seed << " block " << block << " threads " << threads;
        EXPECT_EQ(place_labels(labels, L, block, plot, &keep_off), kept_off)
            << c.name << " kept off, seed " << seed << " block " << block << " threads " << threads;
      }
    }
    set_worker_limit(0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelPlacement,
    ::testing::Values(Case{"sparse", 400, 2000, 1500, 11, 6, 0, 0}, Case{"dense", 1500, 400, 300, 11, 8, 0, 0},
                      Case{"very dense", 1500, 60, 40, 11, 5, 0, 0}, Case{"repeats", 1500, 200, 100, 11, 3, 10, 0},
                      Case{"one point", 1500, 0, 0, 11, 4, 0, 0}, Case{"wide texts", 800, 500, 300, 9, 120, 0, 0},
                      Case{"empty texts", 800, 100, 100, 11, 0, 0, 0}, Case{"outliers", 1200, 300, 200, 11, 6, 0, 0.02},
                      Case{"tiny font", 2000, 50, 50, 0.01, 6, 0, 0}, Case{"zero font", 1000, 50, 50, 0, 6, 0, 0},
                      Case{"negative font", 1000, 80, 80, -11, 6, 0, 0},
                      Case{"huge font", 500, 300, 300, 1e305, 6, 0, 0},
                      Case{"crowded few widths", 2000, 150, 100, 11, 6, 0, 0},
                      Case{"one row", 1500, 300, 0, 11, 5, 0, 0}, Case{"one column", 1500, 0, 300, 11, 5, 0, 0},
                      Case{"rows of repeats", 2000, 400, 30, 11, 4, 0.5, 0},
                      Case{"crowded", 2000, 50, 35, 11, 7, 0, 0, 2}, Case{"few points", 2000, 100, 100, 11, 6, 50, 0},
                      Case{"long texts", 2000, 800, 600, 11, 60, 0, 0, 30},
                      Case{"crowded long texts", 2000, 150, 100, 11, 60, 0, 0, 30},
                      Case{"short and long texts", 2500, 300, 200, 11, 90, 0, 0.01}),
    [](const auto& info) {
      std::string s = info.param.name;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST(LabelPlacement, FirstLabelTakesTheFirstCandidateAndEmptyInputGivesNothing) {
  EXPECT_TRUE(place_labels({}, 13.2).empty());
  EXPECT_EQ(place_labels({LabelRequest{10, 10, 30}}, 13.2), std::vector<std::uint8_t>{0});
  // Two labels on one point: the second goes below the first.
  EXPECT_EQ(place_labels({LabelRequest{10, 10, 30}, LabelRequest{10, 10, 30}}, 13.2),
            (std::vector<std::uint8_t>{0, 1}));
}

TEST(LabelPlacement, LabelsStayWithinTheBoundsOrAreLeftOut) {
  const LabelBounds plot{0, 0, 200, 100};
  // At the top edge the label goes below its point; at the left edge, right of it; a label
  // wider than the plot has no place and is left out, and the next one does not count it.
  EXPECT_EQ(place_labels({LabelRequest{100, 5, 30}, LabelRequest{5, 50, 30}, LabelRequest{100, 50, 400},
                          LabelRequest{150, 50, 30}},
                         13.2, kFirstLabelBlock, plot),
            (std::vector<std::uint8_t>{1, 2, kLabelLeftOut, 0}));
}

TEST(LabelPlacement, LabelsKeepOffMarksAndBoxesOffTheCanvasAreNone) {
  // A marker where the first candidate's ink goes (above the point): the label goes below; with
  // markers above and below, right of it. Boxes that only touch the ink are clear of it.
  const std::vector<LabelRequest> one{LabelRequest{100, 50, 30}};
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  const LabelObstacles above({{95, 25, 105, 30}, {-inf, 0, 0, 1}, {nan, 0, 1, 1}});
  const LabelKeepOff keep_above{&above, {30}, 10, 2};
  EXPECT_EQ(place_labels(one, 13.2, kFirstLabelBlock, {}, &keep_above), std::vector<std::uint8_t>{1});
  const LabelObstacles both({{95, 25, 105, 30}, {95, 60, 105, 70}});
  const LabelKeepOff keep_both{&both, {30}, 10, 2};
  EXPECT_EQ(place_labels(one, 13.2, kFirstLabelBlock, {}, &keep_both), std::vector<std::uint8_t>{2});
  // (the first candidate's ink: x 85 .. 115, baseline 32.8, from 22.8 to 34.8)
  const LabelObstacles touching({{115, 20, 120, 40}, {90, 34.8, 110, 40}});
  const LabelKeepOff keep_touching{&touching, {30}, 10, 2};
  EXPECT_EQ(place_labels(one, 13.2, kFirstLabelBlock, {}, &keep_touching), std::vector<std::uint8_t>{0});
  // The labelled point's own marker, however large, and markers under the point are not kept
  // off: the label stands where it would without them.
  const LabelObstacles own({{60, 10, 140, 90}, {99, 49, 101, 51}});
  const LabelKeepOff keep_own{&own, {30}, 10, 2};
  EXPECT_EQ(place_labels(one, 13.2, kFirstLabelBlock, {}, &keep_own), std::vector<std::uint8_t>{0});
  EXPECT_FALSE(touching.hit(nan, 200, 0, 100));
  EXPECT_TRUE(touching.hit(-inf, inf, -inf, inf));
}

}  // namespace
}  // namespace tvx::render
