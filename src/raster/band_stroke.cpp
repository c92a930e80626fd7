#include "raster/band_stroke.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/clamped.hpp"
#include "base/limits.hpp"

namespace tvx::raster {

namespace {

// Points farther from the band than this (in pixels) are left to cairo.
constexpr double kBandStrokeGuard = 4194304;
// Steps of a pixel's width in the coverage sums.
constexpr int kCellSteps = 256;
// The deepest sliver (pixels) the round ends of two pieces of a dashed segment may leave
// uncovered between them at the stroke's sides for the two to be drawn as one, and how far
// (pixels) the next piece may start behind or beside the last one's end.
constexpr double kPieceSliver = 1.0 / 4096;
constexpr double kPieceSlack = 1.0 / 128;

struct Span {
  double lo, hi;
};

// A covered run of a sample row in whole steps of a pixel's width, cut to the row's pixels:
// [first, end) packed as first << 32 | end, so runs sort by their first step.
using Run = std::uint64_t;

struct Point {
  double x, y;
};

// Per thread, kept from band to band: the covered runs of each sample row and the sums of a
// row of pixels.
struct Scratch {
  std::vector<std::vector<Run>> done;   // per sample row: runs no longer open, any order
  std::vector<Span> open;               // per sample row: the run the last shapes grew
  std::vector<std::uint32_t> merged;    // per sample row: the length of its list's merged head
  std::vector<std::uint64_t> full;      // per pixel row, a bit per pixel: covered whole in
                                        // each of its sample rows by the runs merged so far
  std::vector<std::uint8_t> full_any;   // per pixel row: a bit of `full` is set
  std::vector<std::uint8_t> hidden_any; // per pixel row: a pixel of it is hidden
  std::vector<std::uint64_t> row_full;  // per sample row, a bit per pixel: covered whole
  std::vector<Run> merging;             // a list being merged
  std::vector<std::int32_t> cells;      // per pixel of a row (and one past): coverage steps
  std::vector<std::uint64_t> touched;   // a bit per cell of the row: the cells changed
  std::vector<double> sample_ys;        // sample_y of each sample row, as far as a band reached
};

thread_local Scratch t_scratch;

constexpr double kLevel = 1e-9;  // an edge rising less than this (pixels) is level
constexpr double kFar = 1e300;

// The first sample row at or below y (sample j lies at (j + 0.5) / kBandSubRows).
int sample_at(double y) {
  // (the ceiling of the value kept to [-1, 1e9], which is that of the value cut to those whole
  // bounds: its integer part, up one when below it)
  const double s = std::clamp(y * kBandSubRows - 0.5, -1.0, 1e9);
  const int i = clamped<int>(s);  // (NaN: 0)
  return i + (static_cast<double>(i) < s);
}
double sample_y(int j) { return (j + 0.5) * (1.0 / kBandSubRows); }

// The edges of a convex polygon of up to four corners (either turning order) by the side of
// the shape they bound: going round with the area positive (y down), edges going down bound it
// from the right, edges going up from the left. A sample row's run lies right of every left
// line and left of every right line. Edges (near) level bound nothing the rows do not.
// The lines are kept in pairs, a left one beside a right one taken negative (-x at y is the
// negated line's value exactly, as rounding is the same either side of zero), so that one
// pair of sums and one greatest of pairs give both ends of a run: the left end, the greatest
// of the left lines, and the right end, the least of the right lines, negated. A side with
// fewer lines than the other is filled with lines that lie at -kFar.
struct ConvexEdges {
  typedef double Pair __attribute__((vector_size(16)));
  Pair x[3], y[3], slope[3];
  int pairs = 0;

  // False when the shape covers nothing: no area, or a side of level edges alone (thinner than
  // kLevel).
  bool make(const Point* p, int n) {
    double area = 0;
    for (int i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[i + 1 < n ? i + 1 : 0];
      area += a.x * b.y - b.x * a.y;
    }
    if (!(area != 0)) return false;
    int nl = 0, nr = 0;
    for (int i = 0; i < 3; ++i) x[i] = Pair{-kFar, -kFar}, y[i] = Pair{0, 0}, slope[i] = Pair{0, 0};
    for (int i = 0; i < n; ++i) {
      const Point& a = p[i];
      const Point& b = p[i + 1 < n ? i + 1 : 0];
      const double dy = b.y - a.y;
      if (!(std::abs(dy) > kLevel)) continue;
      const double s = (b.x - a.x) / dy;
      if ((dy > 0) == (area > 0)) {
        if (nr == 3) return false;  // (a side of a convex shape of four corners has at most three)
        x[nr][1] = -a.x, y[nr][1] = a.y, slope[nr][1] = -s, ++nr;
      } else {
        if (nl == 3) return false;
        x[nl][0] = a.x, y[nl][0] = a.y, slope[nl][0] = s, ++nl;
      }
    }
    pairs = std::max(nl, nr);
    return nl > 0 && nr > 0;
  }

  // The shape's run at height y (empty when lo >= hi).
  Span run(double at) const { return pairs <= 2 ? run<2>(at) : run<3>(at); }
  // The same for a shape of at most P pairs.
  template <int P>
  Span run(double at) const {
    const Pair v{at, at};
    Pair m = x[0] + (v - y[0]) * slope[0];
    for (int k = 1; k < P; ++k) {  // (pairs past `pairs` lie at -kFar)
      const Pair e = x[k] + (v - y[k]) * slope[k];
      m = m > e ? m : e;
    }
    return Span{m[0], -m[1]};
  }
};

class Filler {
 public:
  // `apart`: the shapes never lie on each other (the pieces of one dashed segment): the pixels
  // they cover whole are not looked for (the lists are still merged as they fill).
  Filler(Scratch& s, int width, int rows, const BandClip* clip, const std::uint64_t* hidden, bool apart = false)
      : s_(s), width_(width), rows_(rows), samples_(rows * kBandSubRows), words_((width + 63) / 64),
        hidden_(hidden),
        settle_runs_(apart ? std::numeric_limits<std::size_t>::max()
                           : std::max<std::size_t>(kSettleRuns, std::size_t(samples_) * kSettleRunsPerRow)) {
    s_.hidden_any.assign(rows_, 0);
    for (int r = 0; hidden_ && r < rows_; ++r)
      for (int w = 0; w < words_ && !s_.hidden_any[r]; ++w) s_.hidden_any[r] = hidden_[r * words_ + w] != 0;
    if (clip) {
      xlo_ = std::clamp(clip->x0, 0.0, double(width_)), xhi_ = std::clamp(clip->x1, xlo_, double(width_));
      jlo_ = std::clamp(sample_at(clip->y0), 0, samples_), jhi_ = std::clamp(sample_at(clip->y1), jlo_, samples_);
    }
    if (s_.done.size() < static_cast<std::size_t>(samples_)) s_.done.resize(samples_);
    s_.open.assign(samples_, Span{kEmptyLo, kEmptyHi});
    s_.merged.assign(samples_, 0);
    s_.full_any.assign(rows_, 0);  // `full` and `row_full` are laid out by the first settling
    if (s_.cells.size() < static_cast<std::size_t>(width_) + 2) s_.cells.assign(width_ + 2, 0);
    s_.touched.assign((width_ + 2 + 63) / 64, 0);
    for (int j = static_cast<int>(s_.sample_ys.size()); j < samples_; ++j) s_.sample_ys.push_back(sample_y(j));
  }

  // A convex polygon of up to four corners, in either turning order.
  void convex(const Point* p, int n) {
    double ymin = p[0].y, ymax = p[0].y, xmin = p[0].x, xmax = p[0].x;
    for (int i = 1; i < n; ++i) {
      ymin = std::min(ymin, p[i].y), ymax = std::max(ymax, p[i].y);
      xmin = std::min(xmin, p[i].x), xmax = std::max(xmax, p[i].x);
    }
    const int j0 = std::max(jlo_, sample_at(ymin)), j1 = std::min(jhi_, sample_at(ymax));
    if (j0 >= j1) return;
    ConvexEdges edges;
    if (!edges.make(p, n)) return;
    if (fresh_ >= settle_runs_) settle();
    if (edges.pairs <= 2) convex_rows<2>(edges, p, n, j0, j1, xmin, xmax);
    else convex_rows<3>(edges, p, n, j0, j1, xmin, xmax);
  }

  // Sample rows j0 .. j1 - 1 of a convex shape of at most P pairs of edges, whose corners p
  // lie within xmin .. xmax.
  template <int P>
  void convex_rows(const ConvexEdges& edges, const Point* p, int n, int j0, int j1, double xmin, double xmax) {
    const double* ys = s_.sample_ys.data();
    auto run_at = [&](int j) { return edges.run<P>(ys[j]); };
    for (int r = j0 / kBandSubRows; r * kBandSubRows < j1; ++r) {
      const int a = std::max(j0, r * kBandSubRows), b = std::min(j1, (r + 1) * kBandSubRows);
      if (marked(r)) {
        if (covered(r, xmin - kSlack, xmax + kSlack)) continue;
        // The shape's runs in these sample rows lie between the least of its left ends and
        // the greatest of its right ends. The left end, the greatest of lines, is least at
        // the first or last row or at a corner between (and the right end alike), and the
        // runs of the first and last rows are those the loop below finds. When every pixel
        // there is covered whole in every sample row of the pixel row, the runs add nothing.
        const Span first = run_at(a), last = run_at(b - 1);
        double lo = std::min(first.lo, last.lo), hi = std::max(first.hi, last.hi);
        const double ya = ys[a], yb = ys[b - 1];
        for (int i = 0; i < n; ++i)
          if (p[i].y > ya && p[i].y < yb) lo = std::min(lo, p[i].x), hi = std::max(hi, p[i].x);
        if (covered(r, lo - kSlack, hi + kSlack)) continue;
      }
      for (int j = a; j < b; ++j) {
        const Span run = run_at(j);
        add(j, run.lo, run.hi);
      }
    }
  }

  // The part of the disc of radius r about c on the inner side of each line through c whose
  // normal (pointing inside) is one of `normals`: a whole disc, a half disc or a pie.
  void disc(Point c, double r, const Point* normals, int n) {
    const int j0 = std::max(jlo_, sample_at(c.y - r)), j1 = std::min(jhi_, sample_at(c.y + r));
    if (j0 >= j1) return;
    if (fresh_ >= settle_runs_ || idle_ >= settle_idle_) settle();
    idle_ += j1 - j0;
    double reach = r;  // half the disc's widest chord among the pixel row's sample rows
    for (int j = j0; j < j1; ++j) {
      // A pixel row covered whole across the disc's columns gains nothing from it (the dabs of
      // a fine dash pattern's round ends lie on each other), nor does a sample row whose run
      // the shapes before grew over them.
      if (j == j0 || j % kBandSubRows == 0) {
        const int row = j / kBandSubRows;
        const int last = std::min(j1, (row + 1) * kBandSubRows) - 1;
        const double near = std::clamp(c.y, sample_y(j), sample_y(last)) - c.y;
        reach = std::sqrt(std::max(0.0, r * r - near * near));
        if (marked(row) && covered(row, c.x - reach - kSlack, c.x + reach + kSlack)) {
          j = (row + 1) * kBandSubRows - 1;
          continue;
        }
      }
      if (s_.open[j].lo <= c.x - reach && s_.open[j].hi >= c.x + reach) continue;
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
  void finish(std::uint8_t* band, std::ptrdiff_t stride, std::int32_t* spans) {
    std::int32_t* cells = s_.cells.data();
    std::uint64_t* touched = s_.touched.data();
    const std::uint8_t* level = levels();
    for (int r = 0; r < rows_; ++r) {
      lo_word_ = static_cast<int>(s_.touched.size()), hi_word_ = -1;
      for (int j = r * kBandSubRows; j < (r + 1) * kBandSubRows; ++j) {
        std::vector<Run>& list = s_.done[j];
        if (s_.open[j].lo < s_.open[j].hi) keep(list, s_.merged[j], s_.open[j]);
        if (!list.empty()) {
          // (those of a line going one way across the band mostly come sorted)
          merged_runs(list, s_.merged[j], [&](Run run) {
            cover(static_cast<std::int32_t>(run >> 32), static_cast<std::int32_t>(run));
          });
        }
        release(list);
      }
      // The running sum of the cells is the coverage of each pixel: constant from one
      // changed cell to the next. The cells and their bits are left zero.
      std::uint8_t* out = band + r * stride;
      std::int32_t sum = 0;
      int x = -1;  // the last changed cell
      int first = width_, end = 0;  // the pixels written
      for (int wd = lo_word_; wd <= hi_word_; ++wd) {
        std::uint64_t bits = touched[wd];
        touched[wd] = 0;
        while (bits) {
          const int next = wd * 64 + __builtin_ctzll(bits);
          bits &= bits - 1;
          if (sum && x < width_) {
            const int stop = std::min(next, width_);
            std::memset(out + x, level[sum], stop - x);
            first = std::min(first, x), end = stop;
          }
          sum += cells[next];
          cells[next] = 0;
          x = next;
        }
      }
      if (spans) spans[2 * r] = first < end ? first : 0, spans[2 * r + 1] = first < end ? end : 0;
    }
  }

 private:
  static constexpr double kEmptyLo = std::numeric_limits<double>::infinity();
  static constexpr double kEmptyHi = -std::numeric_limits<double>::infinity();
  static constexpr std::int32_t kFull = kCellSteps * kBandSubRows;
  static constexpr std::size_t kKeptRuns = 1024;  // per sample row, kept from band to band
  static constexpr std::size_t kMergedRuns = 64;  // a list at least this long is merged when full
  // The lists are settled after this many runs kept, and at least this many per sample row.
  static constexpr std::size_t kSettleRuns = 4096, kSettleRunsPerRow = 32;
  // ... or after discs reached this many sample rows per sample row of the band (round ends
  // and joins lying on each other, as those of a fine dash pattern on a wide stroke do): the
  // pixels they cover whole are marked, and the shapes after them left out there.
  static constexpr std::size_t kSettleIdlePerRow = 32;
  // Pixels of margin around the least and greatest ends of a shape's runs (for the rounding
  // of the lines they are found on).
  static constexpr double kSlack = 1.0 / 64;


  // The run [lo, hi) of sample row j covered, merged with the run the shapes before it grew
  // when the two meet (the shapes of a polyline come in order, so most runs meet the last).
  // A run that meets none goes to the row's list. A full list is first merged (a line that
  // crosses itself fills its rows with runs that mostly overlap), and a run within the
  // merged head of the list is dropped, so the list holds about the separate runs of the
  // row, not one per shape.
  void add(int j, double lo, double hi) {
    if (!(lo < hi)) return;
    Span& o = s_.open[j];
    if (lo <= o.hi && hi >= o.lo) {
      o.lo = std::min(o.lo, lo), o.hi = std::max(o.hi, hi);
      return;
    }
    if (o.lo < o.hi) {
      std::vector<Run>& list = s_.done[j];
      std::uint32_t& head = s_.merged[j];
      if (list.size() == list.capacity() && list.size() >= kMergedRuns) {
        const std::size_t before = list.size();
        merge(list, head);
        held_ -= before - list.size();
      }
      if (held_ >= limits::kBandStrokeRuns) {
        over_ = true;
        return;
      }
      const std::size_t kept = keep(list, head, o);
      held_ += kept, fresh_ += kept;
    }
    o = Span{lo, hi};
  }

  // Every list merged, and the pixels each pixel row has covered whole in all its sample rows
  // marked (the marks only grow: the runs do).
  void settle() {
    fresh_ = 0, idle_ = 0;
    if (!settled_) {
      settled_ = true;
      s_.full.resize(static_cast<std::size_t>(rows_) * words_);  // read only where full_any is set
      s_.row_full.assign(static_cast<std::size_t>(samples_) * words_, 0);
    }
    for (int r = 0; r < rows_; ++r) {
      bool changed = false;
      for (int j = r * kBandSubRows; j < (r + 1) * kBandSubRows; ++j) {
        std::vector<Run>& list = s_.done[j];
        std::uint64_t* row = s_.row_full.data() + static_cast<std::size_t>(j) * words_;
        // A row with few runs beside its merged head waits (its marks are fewer, not wrong).
        if (list.size() - s_.merged[j] > s_.merged[j] / 4) {
          const std::size_t before = list.size();
          merge(list, s_.merged[j]);
          held_ -= before - list.size();
          std::fill(row, row + words_, 0);
          for (const Run run : list) mark_full(row, run);
          changed = true;
        }
        // The run the last shapes grew covers its pixels too (the runs only grow, so the
        // marks stay true when it goes to the list).
        const Span& o = s_.open[j];
        if (o.lo < o.hi) {
          const double lo = std::clamp(o.lo, xlo_, xhi_), hi = std::clamp(o.hi, xlo_, xhi_);
          if (lo < hi) {
            mark_full(row, Run{static_cast<std::uint32_t>(lo * kCellSteps + 0.5)} << 32 |
                               static_cast<std::uint32_t>(hi * kCellSteps + 0.5));
            changed = true;
          }
        }
      }
      if (!changed) continue;
      std::uint64_t* full = s_.full.data() + static_cast<std::size_t>(r) * words_;
      const std::uint64_t* rows = s_.row_full.data() + static_cast<std::size_t>(r) * kBandSubRows * words_;
      std::uint64_t any = 0;
      for (int w = 0; w < words_; ++w) {
        std::uint64_t bits = rows[w];
        for (int j = 1; j < kBandSubRows; ++j) bits &= rows[static_cast<std::size_t>(j) * words_ + w];
        full[w] = bits, any |= bits;
      }
      s_.full_any[r] = any != 0;
    }
  }

  // The pixels a run (in steps) covers whole set in a row of words.
  static void mark_full(std::uint64_t* row, Run run) {
    const auto a = static_cast<std::uint32_t>(run >> 32), b = static_cast<std::uint32_t>(run);
    set_bits(row, static_cast<int>((a + kCellSteps - 1) / kCellSteps), static_cast<int>(b / kCellSteps));
  }

  // Bits [p0, p1) of a row of words set.
  static void set_bits(std::uint64_t* row, int p0, int p1) {
    if (p0 >= p1) return;
    const int w0 = p0 >> 6, w1 = (p1 - 1) >> 6;
    const std::uint64_t first = ~std::uint64_t(0) << (p0 & 63);
    const std::uint64_t last = ~std::uint64_t(0) >> (63 - ((p1 - 1) & 63));
    if (w0 == w1) {
      row[w0] |= first & last;
      return;
    }
    row[w0] |= first;
    for (int w = w0 + 1; w < w1; ++w) row[w] = ~std::uint64_t(0);
    row[w1] |= last;
  }

  // Whether pixel row r has a pixel covered whole or hidden.
  bool marked(int r) const { return s_.full_any[r] || s_.hidden_any[r]; }

  // Whether pixel row r has every pixel that [lo, hi] reaches within the row covered whole or
  // hidden.
  bool covered(int r, double lo, double hi) const {
    if (!(lo <= hi)) return false;
    if (hi <= xlo_ || lo >= xhi_) return true;  // nothing is drawn there
    lo = std::max(lo, xlo_), hi = std::min(hi, xhi_);
    // The pixels [floor(lo), ceil(hi)) within the row (for lo > 0, truncation is floor).
    const int p0 = lo <= 0 ? 0 : static_cast<int>(lo);
    int p1 = width_;
    if (hi < width_) {
      p1 = static_cast<int>(hi);
      p1 += p1 < hi;
    }
    if (p0 >= p1) return true;
    const std::uint64_t* full = s_.full_any[r] ? s_.full.data() + static_cast<std::size_t>(r) * words_ : nullptr;
    const std::uint64_t* hid = s_.hidden_any[r] ? hidden_ + static_cast<std::size_t>(r) * words_ : nullptr;
    auto bits = [&](int w) { return (full ? full[w] : 0) | (hid ? hid[w] : 0); };
    const int w0 = p0 >> 6, w1 = (p1 - 1) >> 6;
    const std::uint64_t first = ~std::uint64_t(0) << (p0 & 63);
    const std::uint64_t last = ~std::uint64_t(0) >> (63 - ((p1 - 1) & 63));
    if (w0 == w1) return (bits(w0) & first & last) == (first & last);
    if ((bits(w0) & first) != first || (bits(w1) & last) != last) return false;
    for (int w = w0 + 1; w < w1; ++w)
      if (bits(w) != ~std::uint64_t(0)) return false;
    return true;
  }

  // The covered run s of a sample row, cut to the row's pixels and in whole steps, into the
  // list (nothing when it covers no step or lies within a run of the list's merged head of
  // `head` runs); how many runs it added. Rounding each run's ends and taking the union gives
  // the steps that rounding the ends of their union gives: the rounding keeps the order of
  // the ends, so runs that meet still meet (or touch) once rounded, and runs apart stay apart
  // or touch.
  std::size_t keep(std::vector<Run>& list, std::uint32_t head, Span s) const {
    const double lo = std::clamp(s.lo, xlo_, xhi_), hi = std::clamp(s.hi, xlo_, xhi_);
    if (!(lo < hi)) return 0;
    const auto a = static_cast<std::uint32_t>(lo * kCellSteps + 0.5);
    const auto b = static_cast<std::uint32_t>(hi * kCellSteps + 0.5);
    if (a >= b) return 0;
    const Run run = Run{a} << 32 | b;
    if (head) {
      // The last merged run starting at or before a.
      const Run* at = std::upper_bound(list.data(), list.data() + head, Run{a} << 32 | 0xffffffffu);
      if (at != list.data() && static_cast<std::uint32_t>(at[-1]) >= b) return 0;
    }
    list.push_back(run);
    return 1;
  }

  // The runs of a list in order, those that meet or touch made one, each handed to f: the
  // merged head of `head` runs (sorted and apart) and the rest, sorted first where it is not.
  template <class F>
  static void merged_runs(std::vector<Run>& list, std::uint32_t head, F&& f) {
    if (!std::is_sorted(list.begin() + head, list.end())) std::sort(list.begin() + head, list.end());
    const Run* x = list.data();
    const Run *xe = x + head, *y = xe, *ye = x + list.size();
    auto next = [&] { return y == ye || (x != xe && *x <= *y) ? *x++ : *y++; };
    Run cur = next();
    while (x != xe || y != ye) {
      const Run run = next();
      if ((run >> 32) <= (cur & 0xffffffffu)) {
        cur = std::max(cur, (cur & ~Run{0xffffffffu}) | (run & 0xffffffffu));
      } else {
        f(cur);
        cur = run;
      }
    }
    f(cur);
  }

  // The runs of a list sorted, and those that meet or touch made one: its merged head (runs
  // sorted and apart) grows to the whole list.
  void merge(std::vector<Run>& list, std::uint32_t& head) {
    if (list.size() == head) return;
    std::vector<Run>& out = s_.merging;
    out.resize(list.size());
    Run* o = out.data();
    merged_runs(list, head, [&](Run run) { *o++ = run; });
    list.assign(out.data(), o);
    head = static_cast<std::uint32_t>(list.size());
    release(out);
  }

  // One covered run [a, b) of a sample row (in steps, a < b, within the row) into the cells
  // of the row: each pixel it covers whole gains kCellSteps, the pixels at its ends their
  // covered part.
  void cover(std::int32_t a, std::int32_t b) {
    static_assert(kCellSteps == 256);
    std::int32_t* cells = s_.cells.data();
    // (a and b are not negative: shifts and masks give the quotients and remainders)
    const int ia = a >> 8, fa = a & 255, ib = b >> 8, fb = b & 255;
    cells[ia] += kCellSteps - fa;
    cells[ia + 1] += fa;
    cells[ib] -= kCellSteps - fb;
    cells[ib + 1] -= fb;
    mark(ia), mark(ia + 1), mark(ib), mark(ib + 1);
    lo_word_ = std::min(lo_word_, ia >> 6), hi_word_ = std::max(hi_word_, (ib + 1) >> 6);  // (ia <= ib)
  }
  void mark(int cell) { s_.touched[cell >> 6] |= std::uint64_t(1) << (cell & 63); }

  // Empties a row's runs, keeping the room of an ordinary band for the next one.
  static void release(std::vector<Run>& list) {
    if (list.capacity() > kKeptRuns) std::vector<Run>().swap(list);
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
  const int width_, rows_, samples_, words_;
  const std::uint64_t* hidden_;  // per pixel row, a bit per pixel: its paint does not matter
  // The columns and sample rows drawn in: the band's, or those within its clip.
  double xlo_ = 0, xhi_ = width_;
  int jlo_ = 0, jhi_ = samples_;
  const std::size_t settle_runs_;  // runs kept between two settlings
  std::size_t held_ = 0;           // runs in s_.done
  std::size_t fresh_ = 0;          // runs kept since the last settling
  std::size_t idle_ = 0;           // sample rows discs reached since the last settling
  const std::size_t settle_idle_ = std::size_t(samples_) * kSettleIdlePerRow;  // settle at so many
  bool settled_ = false;           // settle() ran
  bool over_ = false;              // more runs than kBandStrokeRuns were asked for
  int lo_word_ = 0, hi_word_ = -1;  // the words of s_.touched the current row set bits in
};

// Each segment of the shares that reaches the rows a band's paint can come from (its own and
// the greatest reach of the shares' strokes above and below them), by where it meets the top
// and the bottom of those rows (its upper end's x above the segment, its lower end's below):
// f(x at the top, x at the bottom, the reach of its stroke).
template <class F>
void band_segment_ends(const BandShare* shares, std::size_t n, int rows, F&& f) {
  double reach = 0;
  for (std::size_t s = 0; s < n; ++s) reach = std::max(reach, band_stroke_reach(shares[s].style));
  const double y_top = -reach, y_bottom = rows + reach;
  for (std::size_t s = 0; s < n; ++s) {
    const BandStrokeStyle& st = shares[s].style;
    const double* pts = shares[s].pts;
    const double own = band_stroke_reach(st);
    for (std::size_t k = 0; k < shares[s].n_runs; ++k)
      for (std::size_t i = shares[s].runs[k].begin; i < shares[s].runs[k].end; ++i) {
        Point a{st.scale * pts[2 * i - 2] + st.dx, st.scale * pts[2 * i - 1] + st.dy};
        Point b{st.scale * pts[2 * i] + st.dx, st.scale * pts[2 * i + 1] + st.dy};
        if (a.y > b.y) std::swap(a, b);
        if (!(b.y >= y_top && a.y < y_bottom) || !std::isfinite(a.x + b.x + a.y + b.y)) continue;
        const double dy = b.y - a.y;
        auto x_at = [&](double y) {
          return dy > 0 ? a.x + (std::clamp(y, a.y, b.y) - a.y) / dy * (b.x - a.x) : (y <= a.y ? a.x : b.x);
        };
        f(x_at(y_top), x_at(y_bottom), own);
      }
  }
}

// The points of a stroke in the band's pixels, on the grid of 1/256 of a pixel, as cairo holds
// them (the joins cairo would draw at a sharp spike of a few short segments turn on that
// rounding).
struct GridPoints {
  const double* pts;
  const BandStrokeStyle& st;
  Point operator()(std::size_t i) const {
    return Point{on_grid(st.scale * pts[2 * i] + st.dx), on_grid(st.scale * pts[2 * i + 1] + st.dy)};
  }
  static double on_grid(double v) {
    // (to the nearest whole number, ties to even, as nearbyint rounds: adding and taking away
    // 1.5 * 2^52 rounds a value below 2^51 so, its sign kept for a zero; larger ones go to
    // nearbyint)
    const double s = v * kCellSteps;
    constexpr double kRound = 6755399441055744.0;
    const double r = std::fabs(s) < 2251799813685248.0 ? std::copysign((s + kRound) - kRound, s) : std::nearbyint(s);
    return r / kCellSteps;
  }
  // Whether a point lies within kBandStrokeGuard of a band of width x rows pixels (strokes
  // reaching farther are left to cairo).
  static bool near(Point p, int width, int rows) {
    const double far = kBandStrokeGuard;
    return p.x > -far && p.x < width + far && p.y > -far && p.y < rows + far;
  }
  // The same of every point of the runs.
  bool near(const PolylineRun* runs, std::size_t n_runs, int width, int rows) const {
    for (std::size_t k = 0; k < n_runs; ++k)
      for (std::size_t i = runs[k].begin - 1; i < runs[k].end; ++i)
        if (!near((*this)(i), width, rows)) return false;
    return true;
  }
};

}  // namespace

double band_stroke_reach(const BandStrokeStyle& style) {
  double k = 1;
  if (style.miter && !style.round_join) k = std::max(k, style.miter_limit);
  if (style.cap == BandCap::Square) k = std::max(k, M_SQRT2);
  return style.half_width * k + 1;
}

std::uint64_t band_crossings(const BandShare* shares, std::size_t n, int rows, std::uint64_t most) {
  // A pair of segments crosses over the band when the order of the two at the bottom of its
  // rows differs from their order at the top.
  struct Ends {
    double top, bottom;
  };
  thread_local std::vector<Ends> ends;  // (kept from call to call, as the vectors below)
  ends.clear();
  band_segment_ends(shares, n, rows, [&](double top, double bottom, double) { ends.push_back(Ends{top, bottom}); });
  // (the segments of a line in x order come sorted, and their bottoms too: no crossing)
  const auto by_top = [](const Ends& p, const Ends& q) { return p.top < q.top || (p.top == q.top && p.bottom < q.bottom); };
  if (!std::is_sorted(ends.begin(), ends.end(), by_top)) std::sort(ends.begin(), ends.end(), by_top);
  // The inversions of the bottoms, by a merge sort from runs of one up.
  thread_local std::vector<double> v, tmp;
  v.resize(ends.size());
  tmp.resize(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) v[i] = ends[i].bottom;
  if (std::is_sorted(v.begin(), v.end())) return 0;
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

std::uint64_t band_crossings(const double* pts, const PolylineRun* runs, std::size_t n_runs,
                             const BandStrokeStyle& st, int rows, std::uint64_t most) {
  const BandShare share{pts, runs, n_runs, st};
  return band_crossings(&share, 1, rows, most);
}

std::uint64_t band_overlaps(const BandShare* shares, std::size_t n, int rows, std::uint64_t most) {
  // Each segment's stroke by the columns it spans over the band: two meet unless one lies
  // wholly left of the other, and those apart are counted by the left ends past each right.
  thread_local std::vector<double> left, right;  // (kept from call to call)
  left.clear();
  right.clear();
  band_segment_ends(shares, n, rows, [&](double top, double bottom, double reach) {
    left.push_back(std::min(top, bottom) - reach);
    right.push_back(std::max(top, bottom) + reach);
  });
  // (the segments of a line in x order come sorted)
  if (!std::is_sorted(left.begin(), left.end())) std::sort(left.begin(), left.end());
  if (!std::is_sorted(right.begin(), right.end())) std::sort(right.begin(), right.end());
  const std::uint64_t count = left.size();
  std::uint64_t apart = 0;
  std::size_t j = 0;
  for (double r : right) {  // the segments that begin right of this one's right end
    while (j < left.size() && !(left[j] > r)) ++j;
    apart += left.size() - j;
  }
  const std::uint64_t pairs = count > 1 ? count * (count - 1) / 2 : 0;
  return std::min(pairs - std::min(pairs, apart), most);
}

std::uint64_t band_overlaps(const double* pts, const PolylineRun* runs, std::size_t n_runs,
                            const BandStrokeStyle& st, int rows, std::uint64_t most) {
  const BandShare share{pts, runs, n_runs, st};
  return band_overlaps(&share, 1, rows, most);
}

void band_inner(const double* pts, const PolylineRun* runs, std::size_t n_runs, const BandStrokeStyle& st,
                const double* dirs, int width, int rows, std::uint64_t* mask) {
  if (width <= 0 || rows <= 0 || !(st.half_width > 0)) return;
  const GridPoints at{pts, st};
  if (!at.near(runs, n_runs, width, rows)) return;
  const int words = (width + 63) / 64;
  const double hw = st.half_width;
  for (std::size_t k = 0; k < n_runs; ++k) {
    Point a = at(runs[k].begin - 1);
    for (std::size_t i = runs[k].begin; i < runs[k].end; a = at(i), ++i) {
      // The segment's side as stroke_band draws it.
      const Point b = at(i);
      if (a.x == b.x && a.y == b.y) continue;
      Point d;
      if (dirs) {
        d = Point{dirs[2 * i], dirs[2 * i + 1]};
        if (!std::isfinite(d.x + d.y) || !(d.x != 0 || d.y != 0)) continue;
      } else {
        const double vx = b.x - a.x, vy = b.y - a.y, len = std::sqrt(vx * vx + vy * vy);
        d = Point{vx / len, vy / len};
      }
      const Point n{-d.y * hw, d.x * hw};
      const Point quad[4] = {
          {a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}};
      ConvexEdges edges;
      if (!edges.make(quad, 4)) continue;
      double ymin = quad[0].y, ymax = quad[0].y;
      for (const Point& q : quad) ymin = std::min(ymin, q.y), ymax = std::max(ymax, q.y);
      const int r0 = std::max(0, static_cast<int>(std::floor(std::max(ymin, -1.0)))),
                r1 = std::min(rows, static_cast<int>(std::ceil(std::min(ymax, rows + 1.0))));
      for (int r = r0; r < r1; ++r) {
        // Every sample row of the pixel row within the shape: its run there holds the runs'
        // greatest left end and least right end, which (the left end the greatest of lines,
        // the right end the least) lie at its first or last sample row.
        const int j0 = r * kBandSubRows, j1 = j0 + kBandSubRows - 1;
        if (!(sample_y(j0) >= ymin && sample_y(j1) < ymax)) continue;
        const Span f = edges.run(sample_y(j0)), l = edges.run(sample_y(j1));
        const double lo = std::max(f.lo, l.lo), hi = std::min(f.hi, l.hi);
        const int p0 = static_cast<int>(std::ceil(std::clamp(lo, 0.0, double(width))));
        const int p1 = static_cast<int>(std::floor(std::clamp(hi, 0.0, double(width))));
        std::uint64_t* row = mask + static_cast<std::size_t>(r) * words;
        for (int x = p0; x < p1;) {
          const int w = x >> 6, e = std::min(p1, (w + 1) * 64);
          const std::uint64_t ones = e - x == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (e - x)) - 1) << (x & 63);
          row[w] |= ones;
          x = e;
        }
      }
    }
  }
}

bool stroke_band(const double* pts, const PolylineRun* runs, std::size_t n_runs, const BandStrokeStyle& st,
                 std::uint8_t* band, int width, int rows, std::ptrdiff_t stride, const double* dirs,
                 const BandClip* clip, const std::uint64_t* hidden, std::int32_t* spans) {
  if (width <= 0 || rows <= 0 || !(st.half_width > 0)) {
    for (int r = 0; spans && r < rows; ++r) spans[2 * r] = spans[2 * r + 1] = 0;
    return true;
  }
  const GridPoints at{pts, st};
  // The pieces of one dashed segment (every segment along one direction, butt ends) lie apart.
  bool apart = dirs && st.cap == BandCap::Butt && n_runs > 0;
  for (std::size_t k = 0; apart && k < n_runs; ++k)
    for (std::size_t i = runs[k].begin; apart && i < runs[k].end; ++i)
      apart = dirs[2 * i] == dirs[2 * runs[0].begin] && dirs[2 * i + 1] == dirs[2 * runs[0].begin + 1];
  Filler fill(t_scratch, width, rows, clip, hidden, apart);
  // A point beyond the guard (found as the points come) ends the stroke with nothing written.
  const auto far = [&](Point p) { return !at.near(p, width, rows); };
  const double hw = st.half_width;
  // Miters up to the limit: 1 / sin(half the angle between the segments) <= limit, which is
  // limit^2 * (1 + din . dout) >= 2 for the unit directions into and out of the join.
  const double ml2 = st.miter_limit * st.miter_limit;
  const double reach = band_stroke_reach(st);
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
  // Pieces of one segment of a dashed line, one after the other, whose ends cover the gaps
  // between them (square ends when a gap is at most the width; round ends when the sliver two
  // ends leave uncovered at the stroke's sides is less than kPieceSliver deep) are drawn as one
  // piece from the first one's start to the last one's end: the pixels they cover together,
  // at the cost of one (a fine pattern on a wide stroke costs about what the solid stroke
  // costs). Only a sample row through such a sliver may differ, by less than its depth.
  const double max_gap = st.cap == BandCap::Square  ? 2 * hw
                         : st.cap == BandCap::Round ? std::sqrt(8 * hw * kPieceSliver)
                                                    : -1.0;
  struct Piece {
    Point a{}, b{}, d{};
    bool open = false;
  } piece;
  auto draw_piece = [&] {
    if (!piece.open) return;
    piece.open = false;
    const Point a = piece.a, b = piece.b, d = piece.d, n{-d.y * hw, d.x * hw};
    if (a.x != b.x || a.y != b.y) {
      const Point quad[4] = {
          {a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}};
      fill.convex(quad, 4);
    }
    cap(a, Point{-d.x, -d.y});
    cap(b, d);
  };
  for (std::size_t k = 0; k < n_runs && !fill.over(); ++k) {
    if (dirs && max_gap >= 0 && runs[k].end - runs[k].begin == 1) {
      const std::size_t i = runs[k].begin;
      const Point d{dirs[2 * i], dirs[2 * i + 1]};
      if (std::isfinite(d.x + d.y) && (d.x != 0 || d.y != 0)) {
        const Point a = at(i - 1), b = at(i);
        if (far(a) || far(b)) {
          fill.discard();
          return false;
        }
        if (piece.open && d.x == piece.d.x && d.y == piece.d.y) {
          const Point v{a.x - piece.b.x, a.y - piece.b.y};
          const double along = v.x * d.x + v.y * d.y, across = std::abs(v.x * d.y - v.y * d.x);
          const double ahead = (b.x - piece.b.x) * d.x + (b.y - piece.b.y) * d.y;
          if (along >= -kPieceSlack && along <= max_gap && across <= kPieceSlack && ahead >= 0) {
            piece.b = b;
            continue;
          }
        }
        draw_piece();
        piece = Piece{a, b, d, true};
        continue;
      }
    }
    draw_piece();
    Point a = at(runs[k].begin - 1);
    if (far(a)) {
      fill.discard();
      return false;
    }
    const Point first = a;
    Point din{0, 0};
    bool turned = false;  // a segment came before (din is its direction)
    for (std::size_t i = runs[k].begin; i < runs[k].end && !fill.over(); ++i) {
      const Point b = at(i);
      if (far(b)) {
        fill.discard();
        return false;
      }
      Point d;
      if (dirs) {
        d = Point{dirs[2 * i], dirs[2 * i + 1]};
        if (!std::isfinite(d.x + d.y) || !(d.x != 0 || d.y != 0)) continue;
      } else {
        const double vx = b.x - a.x, vy = b.y - a.y, len = std::sqrt(vx * vx + vy * vy);
        if (!(len > 0)) continue;  // a segment of no length draws nothing and joins nothing
        d = Point{vx / len, vy / len};
      }
      // (the segment's side, the join at a and the end there lie within the stroke's reach of
      // its points: beyond it above or below the band, they draw nothing there)
      if (std::max(a.y, b.y) < -reach || std::min(a.y, b.y) > rows + reach) {
        din = d;
        turned = true;
        a = b;
        continue;
      }
      const Point n{-d.y * hw, d.x * hw};
      if (a.x != b.x || a.y != b.y) {
        const Point quad[4] = {
            {a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}};
        fill.convex(quad, 4);
      }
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
  draw_piece();
  if (fill.over()) {
    fill.discard();
    return false;
  }
  fill.finish(band, stride, spans);
  return true;
}

}  // namespace tvx::raster
