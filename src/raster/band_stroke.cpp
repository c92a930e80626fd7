#include "raster/band_stroke.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/limits.hpp"

namespace tvx::raster {

namespace {

// Points farther from the band than this (in pixels) are left to cairo.
constexpr double kBandStrokeGuard = 4194304;
// Steps of a pixel's width in the coverage sums.
constexpr int kCellSteps = 256;

struct Span {
  double lo, hi;
};

struct Point {
  double x, y;
};

// Per thread, kept from band to band: the covered runs of each sample row and the sums of a
// row of pixels.
struct Scratch {
  std::vector<std::vector<Span>> done;  // per sample row: runs no longer open, any order
  std::vector<Span> open;               // per sample row: the run the last shapes grew
  std::vector<std::int32_t> cells;      // per pixel of a row (and one past): coverage steps
  std::vector<std::uint64_t> touched;   // a bit per cell of the row: the cells changed
};

thread_local Scratch t_scratch;

class Filler {
 public:
  Filler(Scratch& s, int width, int rows) : s_(s), width_(width), rows_(rows), samples_(rows * kBandSubRows) {
    if (s_.done.size() < static_cast<std::size_t>(samples_)) s_.done.resize(samples_);
    s_.open.assign(samples_, Span{kEmptyLo, kEmptyHi});
    if (s_.cells.size() < static_cast<std::size_t>(width_) + 2) s_.cells.assign(width_ + 2, 0);
    s_.touched.assign((width_ + 2 + 63) / 64, 0);
  }

  // A convex polygon of up to four corners, in either turning order.
  void convex(const Point* p, int n) {
    double ymin = p[0].y, ymax = p[0].y;
    for (int i = 1; i < n; ++i) ymin = std::min(ymin, p[i].y), ymax = std::max(ymax, p[i].y);
    const int j0 = std::max(0, sample_at(ymin)), j1 = std::min(samples_, sample_at(ymax));
    if (j0 >= j1) return;
    double area = 0;
    for (int i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[i + 1 < n ? i + 1 : 0];
      area += a.x * b.y - b.x * a.y;
    }
    if (!(area != 0)) return;
    // Each edge bounds the shape by its line: going round with the area positive (y down),
    // edges going down from the right, edges going up from the left. A sample row's run lies
    // right of every left line and left of every right line. Edges (near) level bound nothing
    // the rows do not.
    struct Line {
      double x, y, slope;
    };
    Line left[4], right[4];
    int nl = 0, nr = 0;
    for (int i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[i + 1 < n ? i + 1 : 0];
      const double dy = b.y - a.y;
      if (!(std::abs(dy) > kLevel)) continue;
      const Line line{a.x, a.y, (b.x - a.x) / dy};
      if ((dy > 0) == (area > 0)) right[nr++] = line;
      else left[nl++] = line;
    }
    for (int j = j0; j < j1; ++j) {
      const double y = sample_y(j);
      double lo = -kFar, hi = kFar;
      for (int k = 0; k < nl; ++k) lo = std::max(lo, left[k].x + (y - left[k].y) * left[k].slope);
      for (int k = 0; k < nr; ++k) hi = std::min(hi, right[k].x + (y - right[k].y) * right[k].slope);
      add(j, lo, hi);
    }
  }

  // The part of the disc of radius r about c on the inner side of each line through c whose
  // normal (pointing inside) is one of `normals`: a whole disc, a half disc or a pie.
  void disc(Point c, double r, const Point* normals, int n) {
    const int j0 = std::max(0, sample_at(c.y - r)), j1 = std::min(samples_, sample_at(c.y + r));
    for (int j = j0; j < j1; ++j) {
      const double dy = sample_y(j) - c.y, h2 = r * r - dy * dy;
      if (!(h2 > 0)) continue;
      const double half = std::sqrt(h2);
      double lo = c.x - half, hi = c.x + half;
      bool empty = false;
      for (int k = 0; k < n; ++k) {
        // normal . (x - c.x, dy) >= 0
        const double nx = normals[k].x, ny = normals[k].y;
        if (nx > 0) lo = std::max(lo, c.x - ny * dy / nx);
        else if (nx < 0) hi = std::min(hi, c.x - ny * dy / nx);
        else empty = empty || ny * dy < 0;
      }
      if (!empty) add(j, lo, hi);
    }
  }

  bool over() const { return over_; }

  // Lets the runs go without drawing them.
  void discard() {
    for (int j = 0; j < samples_; ++j) release(s_.done[j]);
  }

  // The coverage of every row into the band.
  void finish(std::uint8_t* band, std::ptrdiff_t stride) {
    std::int32_t* cells = s_.cells.data();
    std::uint64_t* touched = s_.touched.data();
    const std::uint8_t* level = levels();
    for (int r = 0; r < rows_; ++r) {
      lo_word_ = static_cast<int>(s_.touched.size()), hi_word_ = -1;
      for (int j = r * kBandSubRows; j < (r + 1) * kBandSubRows; ++j) {
        std::vector<Span>& list = s_.done[j];
        if (s_.open[j].lo < s_.open[j].hi) list.push_back(s_.open[j]);
        if (list.empty()) continue;
        if (list.size() > 1)
          std::sort(list.begin(), list.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
        Span cur = list[0];
        for (std::size_t k = 1; k < list.size(); ++k) {
          if (list[k].lo <= cur.hi) {
            cur.hi = std::max(cur.hi, list[k].hi);
          } else {
            cover(cur);
            cur = list[k];
          }
        }
        cover(cur);
        release(list);
      }
      // The running sum of the cells is the coverage of each pixel: constant from one
      // changed cell to the next. The cells and their bits are left zero.
      std::uint8_t* out = band + r * stride;
      std::int32_t sum = 0;
      int x = -1;  // the last changed cell
      for (int wd = lo_word_; wd <= hi_word_; ++wd) {
        std::uint64_t bits = touched[wd];
        touched[wd] = 0;
        while (bits) {
          const int next = wd * 64 + __builtin_ctzll(bits);
          bits &= bits - 1;
          if (sum && x < width_) std::memset(out + x, level[sum], std::min(next, width_) - x);
          sum += cells[next];
          cells[next] = 0;
          x = next;
        }
      }
    }
  }

 private:
  static constexpr double kEmptyLo = std::numeric_limits<double>::infinity();
  static constexpr double kEmptyHi = -std::numeric_limits<double>::infinity();
  static constexpr std::int32_t kFull = kCellSteps * kBandSubRows;
  static constexpr double kLevel = 1e-9;  // an edge rising less than this (pixels) is level
  static constexpr double kFar = 1e300;
  static constexpr std::size_t kKeptRuns = 1024;  // per sample row, kept from band to band

  // The first sample row at or below y (sample j lies at (j + 0.5) / kBandSubRows).
  static int sample_at(double y) {
    const double s = std::ceil(y * kBandSubRows - 0.5);
    return static_cast<int>(std::clamp(s, -1.0, 1e9));
  }
  static double sample_y(int j) { return (j + 0.5) * (1.0 / kBandSubRows); }

  // The run [lo, hi) of sample row j covered, merged with the run the shapes before it grew
  // when the two meet (the shapes of a polyline come in order, so most runs meet the last).
  void add(int j, double lo, double hi) {
    if (!(lo < hi)) return;
    Span& o = s_.open[j];
    if (lo <= o.hi && hi >= o.lo) {
      o.lo = std::min(o.lo, lo), o.hi = std::max(o.hi, hi);
      return;
    }
    if (o.lo < o.hi) {
      if (held_ >= limits::kBandStrokeRuns) {
        over_ = true;
        return;
      }
      s_.done[j].push_back(o);
      ++held_;
    }
    o = Span{lo, hi};
  }

  // One covered run of a sample row into the cells of the row: each pixel it covers whole
  // gains kCellSteps, the pixels at its ends their covered part.
  void cover(Span s) {
    const double w = width_;
    const double lo = std::clamp(s.lo, 0.0, w), hi = std::clamp(s.hi, 0.0, w);
    if (!(lo < hi)) return;
    const auto a = static_cast<std::int32_t>(lo * kCellSteps + 0.5);
    const auto b = static_cast<std::int32_t>(hi * kCellSteps + 0.5);
    if (a >= b) return;
    std::int32_t* cells = s_.cells.data();
    const int ia = a / kCellSteps, fa = a % kCellSteps, ib = b / kCellSteps, fb = b % kCellSteps;
    cells[ia] += kCellSteps - fa;
    cells[ia + 1] += fa;
    cells[ib] -= kCellSteps - fb;
    cells[ib + 1] -= fb;
    mark(ia), mark(ia + 1), mark(ib), mark(ib + 1);
  }
  void mark(int cell) {
    s_.touched[cell >> 6] |= std::uint64_t(1) << (cell & 63);
    lo_word_ = std::min(lo_word_, cell >> 6), hi_word_ = std::max(hi_word_, cell >> 6);
  }

  // Empties a row's runs, keeping the room of an ordinary band for the next one.
  static void release(std::vector<Span>& list) {
    if (list.capacity() > kKeptRuns) std::vector<Span>().swap(list);
    else list.clear();
  }

  // The byte of each coverage sum: its share of kFull, rounded.
  static const std::uint8_t* levels() {
    static const auto table = [] {
      std::vector<std::uint8_t> t(kFull + 1);
      for (std::int32_t c = 0; c <= kFull; ++c) t[c] = static_cast<std::uint8_t>((c * 255 + kFull / 2) / kFull);
      return t;
    }();
    return table.data();
  }

  Scratch& s_;
  const int width_, rows_, samples_;
  std::size_t held_ = 0;  // runs in s_.done
  bool over_ = false;     // more runs than kBandStrokeRuns were asked for
  int lo_word_ = 0, hi_word_ = -1;  // the words of s_.touched the current row set bits in
};

}  // namespace

double band_stroke_reach(const BandStrokeStyle& style) {
  double k = 1;
  if (style.miter && !style.round_join) k = std::max(k, style.miter_limit);
  if (style.cap == BandCap::Square) k = std::max(k, M_SQRT2);
  return style.half_width * k + 1;
}

std::uint64_t band_crossings(const double* pts, const PolylineRun* runs, std::size_t n_runs,
                             const BandStrokeStyle& st, int rows, std::uint64_t most) {
  // Each segment by where it meets the band's top and bottom rows (its upper end's x above
  // the segment, its lower end's below): a pair crosses over the band when the order of the
  // two at the bottom differs from their order at the top.
  struct Ends {
    double top, bottom;
  };
  std::vector<Ends> ends;
  // The rows the band's paint can come from: its own and the stroke's reach above and below.
  const double y_top = -band_stroke_reach(st), y_bottom = rows + band_stroke_reach(st);
  for (std::size_t k = 0; k < n_runs; ++k)
    for (std::size_t i = runs[k].begin; i < runs[k].end; ++i) {
      Point a{st.scale * pts[2 * i - 2] + st.dx, st.scale * pts[2 * i - 1] + st.dy};
      Point b{st.scale * pts[2 * i] + st.dx, st.scale * pts[2 * i + 1] + st.dy};
      if (a.y > b.y) std::swap(a, b);
      if (!(b.y >= y_top && a.y < y_bottom) || !std::isfinite(a.x + b.x + a.y + b.y)) continue;
      const double dy = b.y - a.y;
      auto x_at = [&](double y) {
        return dy > 0 ? a.x + (std::clamp(y, a.y, b.y) - a.y) / dy * (b.x - a.x) : (y <= a.y ? a.x : b.x);
      };
      ends.push_back(Ends{x_at(y_top), x_at(y_bottom)});
    }
  std::sort(ends.begin(), ends.end(),
            [](const Ends& p, const Ends& q) { return p.top < q.top || (p.top == q.top && p.bottom < q.bottom); });
  // The inversions of the bottoms, by a merge sort from runs of one up.
  std::vector<double> v(ends.size()), tmp(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) v[i] = ends[i].bottom;
  std::uint64_t count = 0;
  for (std::size_t width = 1; width < v.size(); width *= 2) {
    for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      std::size_t i = lo, j = mid, o = lo;
      while (i < mid && j < hi) {
        if (v[j] < v[i]) {
          count += mid - i;  // v[j] goes before every one left in the first half
          tmp[o++] = v[j++];
        } else {
          tmp[o++] = v[i++];
        }
      }
      while (i < mid) tmp[o++] = v[i++];
      while (j < hi) tmp[o++] = v[j++];
    }
    v.swap(tmp);
    if (count > most) return most;
  }
  return std::min(count, most);
}

bool stroke_band(const double* pts, const PolylineRun* runs, std::size_t n_runs, const BandStrokeStyle& st,
                 std::uint8_t* band, int width, int rows, std::ptrdiff_t stride) {
  if (width <= 0 || rows <= 0 || !(st.half_width > 0)) return true;
  // Points on the grid of 1/256 of a pixel, as cairo holds them (the joins cairo would draw
  // at a sharp spike of a few short segments turn on that rounding).
  auto on_grid = [](double v) { return std::nearbyint(v * kCellSteps) / kCellSteps; };
  auto at = [&](std::size_t i) {
    return Point{on_grid(st.scale * pts[2 * i] + st.dx), on_grid(st.scale * pts[2 * i + 1] + st.dy)};
  };
  const double far = kBandStrokeGuard;
  for (std::size_t k = 0; k < n_runs; ++k)
    for (std::size_t i = runs[k].begin - 1; i < runs[k].end; ++i) {
      const Point p = at(i);
      if (!(p.x > -far && p.x < width + far && p.y > -far && p.y < rows + far)) return false;
    }
  Filler fill(t_scratch, width, rows);
  const double hw = st.half_width;
  // Miters up to the limit: 1 / sin(half the angle between the segments) <= limit, which is
  // limit^2 * (1 + din . dout) >= 2 for the unit directions into and out of the join.
  const double ml2 = st.miter_limit * st.miter_limit;
  // The end of a run at p whose segment there goes in direction d away from the run.
  auto cap = [&](Point p, Point d) {
    if (st.cap == BandCap::Round) {
      fill.disc(p, hw, &d, 1);
    } else if (st.cap == BandCap::Square) {
      const Point n{-d.y * hw, d.x * hw}, e{d.x * hw, d.y * hw};
      const Point half[4] = {{p.x + n.x, p.y + n.y}, {p.x + n.x + e.x, p.y + n.y + e.y},
                             {p.x - n.x + e.x, p.y - n.y + e.y}, {p.x - n.x, p.y - n.y}};
      fill.convex(half, 4);
    }
  };
  for (std::size_t k = 0; k < n_runs; ++k) {
    Point a = at(runs[k].begin - 1);
    const Point first = a;
    Point din{0, 0};
    bool turned = false;  // a segment came before (din is its direction)
    for (std::size_t i = runs[k].begin; i < runs[k].end && !fill.over(); ++i) {
      const Point b = at(i);
      const double vx = b.x - a.x, vy = b.y - a.y, len = std::sqrt(vx * vx + vy * vy);
      if (!(len > 0)) continue;  // a segment of no length draws nothing and joins nothing
      const Point d{vx / len, vy / len};
      const Point n{-d.y * hw, d.x * hw};
      const Point quad[4] = {
          {a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}};
      fill.convex(quad, 4);
      if (!turned) cap(a, Point{-d.x, -d.y});
      if (turned && st.round_join) {
        // The pie of the turn's outer side: ahead of the segment in, behind the segment out.
        const Point sides[2] = {din, {-d.x, -d.y}};
        fill.disc(a, hw, sides, 2);
      } else if (turned) {
        // The join at a, on the outer side of the turn: a bevel triangle, or the miter's kite.
        const double cross = din.x * d.y - din.y * d.x, dot = din.x * d.x + din.y * d.y;
        if (cross != 0) {
          const double side = cross > 0 ? -hw : hw;
          const Point o1{-din.y * side, din.x * side}, o2{-d.y * side, d.x * side};
          const Point p1{a.x + o1.x, a.y + o1.y}, p2{a.x + o2.x, a.y + o2.y};
          if (st.miter && ml2 * (1 + dot) >= 2) {
            const Point tip{a.x + (o1.x + o2.x) / (1 + dot), a.y + (o1.y + o2.y) / (1 + dot)};
            const Point kite[4] = {a, p1, tip, p2};
            fill.convex(kite, 4);
          } else {
            const Point tri[3] = {a, p1, p2};
            fill.convex(tri, 3);
          }
        }
      }
      din = d;
      turned = true;
      a = b;
    }
    if (turned) cap(a, din);
    else if (st.cap == BandCap::Round) fill.disc(first, hw, nullptr, 0);  // a dot
  }
  if (fill.over()) {
    fill.discard();
    return false;
  }
  fill.finish(band, stride);
  return true;
}

}  // namespace tvx::raster
