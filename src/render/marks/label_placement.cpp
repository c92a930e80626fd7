#include "render/marks/label_placement.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <unordered_map>

#include "base/clamped.hpp"
#include "base/limits.hpp"
#include "base/parallel.hpp"

namespace tvx::render {

namespace {

// The columns of a row's counts per grid column (at most limits::kLabelRowColumns a row).
constexpr std::size_t kColumnsPerCell = 4;

// Labels whose counts against the grid one worker takes at a time, and the most labels of one
// block (blocks double from the first size up to this).
constexpr std::size_t kChunkLabels = 64;
constexpr std::size_t kMaxBlock = 2048;
// How far past the fewest overlaps with the labels before a block a candidate is still counted
// exactly there (past it, the labels of the block seldom make it the choice).
constexpr std::size_t kBlockSlack = 1;

// A placed box as the overlap rule reads it: left, top, right = left + width and
// bottom = top + height (sums as computed once), and how many placed labels share it exactly.
struct Entry {
  double x, y, r, b;
  std::size_t count;
};

// The overlap rule: open rectangles, so boxes that only touch do not overlap. NaN overlaps nothing.
// The count of the entry when it overlaps, else 0 (without branches: the scan is the hot loop).
std::size_t overlapping(double left, double right, double top, double bottom, const Entry& e) {
  const bool hit = (left < e.r) & (right > e.x) & (top < e.b) & (bottom > e.y);
  return e.count & (std::size_t{0} - static_cast<std::size_t>(hit));
}

// The index of the first of n (> 0) ascending values that `past` holds for (n when none): the
// values for which it holds must come after those for which it does not.
template <class T, class Past>
std::size_t first_past(const T* v, std::size_t n, Past past) {
  const T* base = v;
  while (n > 1) {
    const std::size_t half = n / 2;
    base = past(base[half - 1]) ? base : base + half;
    n -= half;
  }
  return static_cast<std::size_t>(base - v) + (past(*base) ? 0 : 1);
}

// Values in order, each with how many placed labels hold it or a smaller one, so that the labels
// with a value below (or not above) a threshold are counted by halving.
struct Tally {
  struct Entry {
    double value;
    std::size_t upto;
  };
  std::vector<Entry> e;

  void add(double value) {
    const auto at = static_cast<std::size_t>(
        std::lower_bound(e.begin(), e.end(), value, [](const Entry& a, double v) { return a.value < v; }) - e.begin());
    if (at == e.size() || e[at].value != value)
      e.insert(e.begin() + static_cast<std::ptrdiff_t>(at), Entry{value, at == 0 ? 0 : e[at - 1].upto});
    for (std::size_t j = at; j < e.size(); ++j) ++e[j].upto;
  }
  // Labels with a value below t, and with a value not above t (t not NaN).
  std::size_t below(double t) const {
    if (e.empty()) return 0;
    const std::size_t at = first_past(e.data(), e.size(), [t](const Entry& a) { return !(a.value < t); });
    return at == 0 ? 0 : e[at - 1].upto;
  }
  std::size_t at_most(double t) const {
    if (e.empty()) return 0;
    const std::size_t at = first_past(e.data(), e.size(), [t](const Entry& a) { return a.value > t; });
    return at == 0 ? 0 : e[at - 1].upto;
  }
};

// The placed boxes of one cell that have one width (past the group budget of a cell, the last
// group takes every other width), in the order of their tops. All boxes are one line high, so
// their bottoms come in that order too: the boxes whose rows meet a query are a run of the
// group, found by halving, and counted at once when the query spans the group's columns.
struct Group {
  std::uint64_t width = 0;
  std::vector<double> x, y, r, b;
  std::vector<std::size_t> count;      // how many placed labels share the box exactly
  std::vector<std::size_t> before{0};  // labels of the boxes before each place (one more place)
  double min_x = HUGE_VAL, max_x = -HUGE_VAL, min_r = HUGE_VAL, max_r = -HUGE_VAL;

  void add(double bx, double by, double br, double bb) {
    const auto at = static_cast<std::size_t>(std::lower_bound(y.begin(), y.end(), by) - y.begin());
    std::size_t i = at;
    while (i < y.size() && y[i] == by && !(x[i] == bx && r[i] == br && b[i] == bb)) ++i;
    if (i < y.size() && y[i] == by) {
      ++count[i];
    } else {
      i = at;
      const auto pos = static_cast<std::ptrdiff_t>(i);
      x.insert(x.begin() + pos, bx);
      y.insert(y.begin() + pos, by);
      r.insert(r.begin() + pos, br);
      b.insert(b.begin() + pos, bb);
      count.insert(count.begin() + pos, 1);
      before.insert(before.begin() + pos + 1, before[i]);
      min_x = std::min(min_x, bx);
      max_x = std::max(max_x, bx);
      min_r = std::min(min_r, br);
      max_r = std::max(max_r, br);
    }
    for (std::size_t j = i + 1; j < before.size(); ++j) ++before[j];
  }

  // How many of the group's boxes overlap the query (edges not NaN).
  std::size_t overlaps(double left, double right, double top, double bottom) const {
    if (left >= max_r || right <= min_x) return 0;
    // The run of rows: bottoms past the query's top, tops short of its bottom.
    const std::size_t n = y.size();
    const std::size_t i0 = top < b[0] ? 0 : first_past(b.data(), n, [top](double v) { return v > top; });
    const std::size_t i1 = bottom > y[n - 1] ? n : first_past(y.data(), n, [bottom](double v) { return !(v < bottom); });
    if (i0 >= i1) return 0;
    if (left < min_r && right > max_x) return before[i1] - before[i0];
    std::size_t hits = 0;
    for (std::size_t i = i0; i < i1; ++i) {
      const bool hit = (left < r[i]) & (right > x[i]);
      hits += count[i] & (std::size_t{0} - static_cast<std::size_t>(hit));
    }
    return hits;
  }
};

// One grid cell: its groups and the bounds of what they hold, so that a query can count a cell
// as a whole when all or none of its boxes overlap.
struct Cell {
  std::vector<Group> groups;
  double min_x = HUGE_VAL, max_x = -HUGE_VAL, min_r = HUGE_VAL, max_r = -HUGE_VAL;
  double min_y = HUGE_VAL, max_y = -HUGE_VAL, min_b = HUGE_VAL, max_b = -HUGE_VAL;
  std::size_t total = 0;
};

struct EntryKey {
  std::uint64_t x, y, r, b;
  bool operator==(const EntryKey&) const = default;
};
struct EntryKeyHash {
  std::size_t operator()(const EntryKey& k) const {
    std::uint64_t h = k.x * 0x9E3779B97F4A7C15ULL;
    h = (h ^ (h >> 29) ^ k.y) * 0xBF58476D1CE4E5B9ULL;
    h = (h ^ (h >> 31) ^ k.r) * 0x94D049BB133111EBULL;
    h = (h ^ (h >> 30) ^ k.b) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};

// The low and high quantile of finite values (the grid's extent: a few far points then fall in
// the edge cells instead of stretching every cell).
std::pair<double, double> core_range(std::vector<double> v) {
  if (v.empty()) return {0, 0};
  const std::size_t cut = v.size() / 200;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(cut), v.end());
  const double lo = v[cut];
  const std::size_t top = v.size() - 1 - cut;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(top), v.end());
  return {lo, v[top]};
}

// The value nine tenths of the way up the (non-empty) values.
double tail_value(std::vector<double> v) {
  const std::size_t at = v.size() - 1 - v.size() / 10;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return v[at];
}

// The bounds of the boxes of one row of cells.
struct Row {
  double min_y = HUGE_VAL, max_y = -HUGE_VAL, min_b = HUGE_VAL, max_b = -HUGE_VAL;
};

// Placed boxes, all of one height, on a grid keyed by their top-left corner. A cell index is a
// monotone function of the coordinate (clamped to the grid), so every box that can overlap a
// query lies in the cell range spanned by the query widened by the largest placed width and the
// height. When no width is negative, each row also counts its boxes by the column of their left
// edge and by the column of their right edge: a query that spans a row's boxes in height meets
// those whose left edge is short of its right less those whose right edge is not past its left
// (each of these is short of it too), two counts read from the row and two cells.
class PlacedBoxes {
 public:
  PlacedBoxes(double x0, double y0, double cell_w, double cell_h, std::size_t nx, std::size_t ny, double height,
              std::size_t columns)
      : x0_(x0), y0_(y0), cell_w_(cell_w), cell_h_(cell_h), height_(height), nx_(nx), ny_(ny), cells_(nx * ny),
        rows_(ny), nc_(columns),
        column_w_(cell_w * static_cast<double>(nx) / static_cast<double>(std::max<std::size_t>(columns, 1))) {
    if (nc_ > 0) {
      lefts_.resize(ny * nc_);
      rights_.resize(ny * nc_);
      lefts_before_.assign(ny * (nc_ + 1), 0);
      rights_before_.assign(ny * (nc_ + 1), 0);
    }
  }

  void add(double x, double y, double w) {
    const double r = x + w, b = y + height_;
    // A box with a NaN among the sums it is read by overlaps nothing, ever.
    if (std::isnan(x) || std::isnan(y) || std::isnan(r) || std::isnan(b)) return;
    ++total_;
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(height_))) {
      // Boxes placed exactly alike share an entry.
      const EntryKey key{std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y),
                         std::bit_cast<std::uint64_t>(r), std::bit_cast<std::uint64_t>(b)};
      auto [it, fresh] = odd_index_.emplace(key, odd_.size());
      if (fresh) odd_.push_back(Entry{x, y, r, b, 0});
      ++odd_[it->second].count;
      return;
    }
    max_w_ = std::max(max_w_, w);
    add_in_row(cell_y(y), x, y, r, b, w);
  }

  // Boxes (left, top, width) placed together, taken row by row of the grid (each row in the
  // order of the boxes), so that a row's edge counts go up once for all its new boxes.
  struct Box {
    double x, y, w;
  };
  void add_all(const std::vector<Box>& boxes) {
    struct InRow {
      std::size_t row, at;
    };
    std::vector<InRow> in_rows;
    in_rows.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Box& q = boxes[i];
      const double r = q.x + q.w, b = q.y + height_;
      if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(r) || std::isnan(b)) continue;
      if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.w) && std::isfinite(height_))) {
        add(q.x, q.y, q.w);
        continue;
      }
      ++total_;
      max_w_ = std::max(max_w_, q.w);
      in_rows.push_back(InRow{cell_y(q.y), i});
    }
    std::sort(in_rows.begin(), in_rows.end(),
              [](const InRow& a, const InRow& b) { return a.row != b.row ? a.row < b.row : a.at < b.at; });
    std::vector<std::size_t> runs;  // where each row's boxes start, and the end
    for (std::size_t j = 0; j < in_rows.size(); ++j)
      if (j == 0 || in_rows[j].row != in_rows[j - 1].row) runs.push_back(j);
    runs.push_back(in_rows.size());
    // The edge counts of a row go up once for all its new boxes.
    std::vector<std::size_t> added(nc_ > 0 ? 2 * (nc_ + 1) : 0);
    for (std::size_t run = 0; run + 1 < runs.size(); ++run) {
      const std::size_t cy = in_rows[runs[run]].row;
      for (std::size_t j = runs[run]; j < runs[run + 1]; ++j) {
        const Box& q = boxes[in_rows[j].at];
        add_in_row(cy, q.x, q.y, q.x + q.w, q.y + height_, q.w, nc_ > 0 ? added.data() : nullptr);
      }
      if (nc_ == 0) continue;
      std::size_t* lb = lefts_before_.data() + cy * (nc_ + 1);
      std::size_t* rb = rights_before_.data() + cy * (nc_ + 1);
      std::size_t more_l = 0, more_r = 0;
      for (std::size_t j = 0; j <= nc_; ++j) {
        more_l += added[j];
        more_r += added[nc_ + 1 + j];
        lb[j] += more_l;
        rb[j] += more_r;
        added[j] = added[nc_ + 1 + j] = 0;
      }
    }
  }

 private:
  // A box with finite coordinates and size, in grid row cy.
  // With `added` (2 x (nc + 1) counts, nought), the counts of the row's edges before each
  // column are left to the caller, and `added` holds one more in the column after each edge's
  // (left edges first, then right ones).
  void add_in_row(std::size_t cy, double x, double y, double r, double b, double w, std::size_t* added = nullptr) {
    const std::size_t cx = cell_x(x);
    Cell& c = cells_[cy * nx_ + cx];
    Row& row = rows_[cy];
    row.min_y = std::min(row.min_y, y);
    row.max_y = std::max(row.max_y, y);
    row.min_b = std::min(row.min_b, b);
    row.max_b = std::max(row.max_b, b);
    if (nc_ > 0) {
      const std::size_t kx = column(x), kr = column(r);
      lefts_[cy * nc_ + kx].add(x);
      rights_[cy * nc_ + kr].add(r);
      if (added) {
        ++added[kx + 1];
        ++added[nc_ + 1 + kr + 1];
      } else {
        std::size_t* lb = lefts_before_.data() + cy * (nc_ + 1);
        std::size_t* rb = rights_before_.data() + cy * (nc_ + 1);
        for (std::size_t j = kx + 1; j <= nc_; ++j) ++lb[j];
        for (std::size_t j = kr + 1; j <= nc_; ++j) ++rb[j];
      }
    }
    const auto width = std::bit_cast<std::uint64_t>(w);
    Group* g = nullptr;
    for (Group& h : c.groups)
      if (h.width == width) g = &h;
    if (!g) {
      if (c.groups.size() < limits::kLabelCellGroups) {
        c.groups.emplace_back();
        c.groups.back().width = width;
      }
      g = &c.groups.back();
    }
    g->add(x, y, r, b);
    ++c.total;
    c.min_x = std::min(c.min_x, x);
    c.max_x = std::max(c.max_x, x);
    c.min_r = std::min(c.min_r, r);
    c.max_r = std::max(c.max_r, r);
    c.min_y = std::min(c.min_y, y);
    c.max_y = std::max(c.max_y, y);
    c.min_b = std::min(c.min_b, b);
    c.max_b = std::max(c.max_b, b);
  }

 public:
  // A query rectangle, with the cells it cuts (filled by inside()).
  struct Query {
    double left = 0, right = 0, top = 0, bottom = 0;
    std::vector<const Cell*> cut;  // the first `cuts` of these
    std::size_t cuts = 0;
  };

  // The boxes of the cells wholly inside the query plus those without a cell that overlap it: a
  // lower bound of the count, which finish() completes from the cells the query cuts.
  std::size_t inside(Query& q) const {
    q.cuts = 0;
    const double left = q.left, right = q.right, top = q.top, bottom = q.bottom;
    // With a NaN edge the overlap rule holds for no box.
    if (std::isnan(left) || std::isnan(right) || std::isnan(top) || std::isnan(bottom)) return 0;
    std::size_t n = 0;
    for (const Entry& e : odd_) n += overlapping(left, right, top, bottom, e);
    if (total_ == 0) return n;
    std::size_t cx0 = 0, cx1 = nx_ - 1, cy0 = 0, cy1 = ny_ - 1;
    if (std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom)) {
      // A box overlapping the query has x < right and x + w > left with w <= max_w_, so x lies
      // above left - max_w_ less the rounding of the sum (the margin covers it).
      cx0 = cell_x(widened(left, max_w_));
      cx1 = cell_x(right);
      cy0 = cell_y(widened(top, std::max(height_, 0.0)));
      cy1 = cell_y(bottom);
    }
    // A query whose bottom is above its top (or right left of its left) spans no cell.
    if (cx1 < cx0 || cy1 < cy0) return n;
    const std::size_t span = (cy1 - cy0 + 1) * (cx1 - cx0 + 1);
    if (q.cut.size() < span) q.cut.resize(span);
    const Cell** cut = q.cut.data();
    std::size_t m = 0;
    const bool by_rows = nc_ > 0 && left < right;
    const std::size_t kl = column(left), kr = column(right);
    for (std::size_t cy = cy0; cy <= cy1; ++cy) {
      const Row& row = rows_[cy];
      // A row none of whose boxes meets the query's height (an empty one too) adds nothing.
      if ((top >= row.max_b) | (bottom <= row.min_y)) continue;
      if (by_rows & (top < row.min_b) & (bottom > row.max_y)) {
        const std::size_t* lb = lefts_before_.data() + cy * (nc_ + 1);
        const std::size_t* rb = rights_before_.data() + cy * (nc_ + 1);
        n += (lb[kr] + lefts_[cy * nc_ + kr].below(right)) - (rb[kl] + rights_[cy * nc_ + kl].at_most(left));
        continue;
      }
      // Without branches: whether a cell is missed, whole or cut is as good as random.
      for (std::size_t cx = cx0; cx <= cx1; ++cx) {
        const Cell& c = cells_[cy * nx_ + cx];
        // An empty cell's bounds are missed by every query.
        const bool miss = (left >= c.max_r) | (right <= c.min_x) | (top >= c.max_b) | (bottom <= c.min_y);
        const bool whole = (left < c.min_r) & (right > c.max_x) & (top < c.min_b) & (bottom > c.max_y);
        n += c.total & (std::size_t{0} - static_cast<std::size_t>(whole & !miss));
        cut[m] = &c;
        m += static_cast<std::size_t>(!(miss | whole));
      }
    }
    q.cuts = m;
    return n;
  }

  // The count of the query from its lower bound: exact, or some number not below `limit` once
  // it reaches that.
  std::size_t finish(const Query& q, std::size_t n, std::size_t limit) const {
    for (std::size_t j = 0; j < q.cuts; ++j) {
      for (const Group& g : q.cut[j]->groups) {
        if (n >= limit) return n;
        n += g.overlaps(q.left, q.right, q.top, q.bottom);
      }
    }
    return n;
  }

  // The exact count of the query.
  std::size_t count(Query& q) const { return finish(q, inside(q), SIZE_MAX); }

  static double widened(double edge, double extent) {
    const double margin = (std::fabs(edge) + 2 * extent) * 0x1p-48;
    return (edge - extent) - margin;
  }
  static std::size_t clamp_index(double t, std::size_t n) {
    if (!(t >= 0)) return 0;
    if (t >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(t);
  }

 private:
  std::size_t cell_x(double x) const { return clamp_index((x - x0_) / cell_w_, nx_); }
  std::size_t cell_y(double y) const { return clamp_index((y - y0_) / cell_h_, ny_); }
  std::size_t column(double x) const { return clamp_index((x - x0_) / column_w_, nc_); }

  double x0_, y0_, cell_w_, cell_h_, height_;
  std::size_t nx_, ny_;
  std::vector<Cell> cells_;
  std::vector<Row> rows_;
  // The rows' own columns (none when a width is negative): per row and column the left edges of
  // the boxes whose left edge falls in it, and apart the right edges likewise; per row, nc + 1
  // counts of the boxes whose left (right) edge lies in a column before each.
  std::size_t nc_;
  double column_w_;
  std::vector<Tally> lefts_, rights_;
  std::vector<std::size_t> lefts_before_, rights_before_;
  std::unordered_map<EntryKey, std::size_t, EntryKeyHash> odd_index_;  // looked up only, never walked
  std::vector<Entry> odd_;  // boxes with an infinite coordinate or size
  std::size_t total_ = 0;
  double max_w_ = 0;
};

// The boxes placed so far in the current block of labels, while the grid holds only those placed
// before the block: a coarse grid of lists over the same extent, keyed by the top-left corner
// like the grid, with cells at least as wide as the widest label and a line high, so that a
// try looks at a few cells of the block's own boxes. Cleared cell by cell for the next block.
class BlockBoxes {
 public:
  BlockBoxes(double x0, double y0, double cell_w, double cell_h, std::size_t nx, std::size_t ny, double height)
      : x0_(x0), y0_(y0), cell_w_(cell_w), cell_h_(cell_h), height_(height), nx_(nx), ny_(ny),
        head_(nx * ny, kNone) {}

  void add(double x, double y, double w) {
    const double r = x + w, b = y + height_;
    if (std::isnan(x) || std::isnan(y) || std::isnan(r) || std::isnan(b)) return;
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(height_))) {
      odd_.push_back(Entry{x, y, r, b, 1});
      all_.push_back(odd_.back());
      return;
    }
    max_w_ = std::max(max_w_, w);
    const std::size_t cell = cell_y(y) * nx_ + cell_x(x);
    boxes_.push_back(Entry{x, y, r, b, 1});
    next_.push_back(head_[cell]);
    cells_.push_back(static_cast<std::uint32_t>(cell));
    head_[cell] = static_cast<std::uint32_t>(boxes_.size() - 1);
    all_.push_back(boxes_.back());
  }

  // How many of the block's boxes overlap the rectangle.
  std::size_t count(double left, double right, double top, double bottom) const {
    if (std::isnan(left) || std::isnan(right) || std::isnan(top) || std::isnan(bottom)) return 0;
    std::size_t n = 0;
    if (!(std::isfinite(left) && std::isfinite(right) && std::isfinite(top) && std::isfinite(bottom))) {
      for (const Entry& e : all_) n += overlapping(left, right, top, bottom, e);
      return n;
    }
    for (const Entry& e : odd_) n += overlapping(left, right, top, bottom, e);
    if (boxes_.empty()) return n;
    const std::size_t cx0 = cell_x(PlacedBoxes::widened(left, max_w_)), cx1 = cell_x(right);
    const std::size_t cy0 = cell_y(PlacedBoxes::widened(top, std::max(height_, 0.0))), cy1 = cell_y(bottom);
    for (std::size_t cy = cy0; cy <= cy1; ++cy)
      for (std::size_t cx = cx0; cx <= cx1; ++cx)
        for (std::uint32_t j = head_[cy * nx_ + cx]; j != kNone; j = next_[j])
          n += overlapping(left, right, top, bottom, boxes_[j]);
    return n;
  }

  void clear() {
    for (const std::uint32_t cell : cells_) head_[cell] = kNone;
    boxes_.clear();
    next_.clear();
    cells_.clear();
    odd_.clear();
    all_.clear();
    max_w_ = 0;
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::size_t cell_x(double x) const { return PlacedBoxes::clamp_index((x - x0_) / cell_w_, nx_); }
  std::size_t cell_y(double y) const { return PlacedBoxes::clamp_index((y - y0_) / cell_h_, ny_); }

  double x0_, y0_, cell_w_, cell_h_, height_;
  std::size_t nx_, ny_;
  std::vector<std::uint32_t> head_;  // per cell the last of its boxes, linked back by next_
  std::vector<Entry> boxes_;
  std::vector<std::uint32_t> next_, cells_;
  std::vector<Entry> odd_;  // boxes with an infinite coordinate or size
  std::vector<Entry> all_;  // every box, for a query with an infinite edge
  double max_w_ = 0;
};

}  // namespace

// The grid: over the core of the boxes' corners (a few far boxes then fall in the edge cells),
// with about as many cells as boxes, square ones no smaller than nine boxes in ten.
LabelObstacles::LabelObstacles(std::vector<Box> boxes) {
  std::erase_if(boxes, [](const Box& b) {
    return !(std::isfinite(b.left) && std::isfinite(b.top) && std::isfinite(b.right) && std::isfinite(b.bottom));
  });
  if (boxes.empty()) return;
  std::vector<double> xs, ys, extents;
  xs.reserve(boxes.size());
  ys.reserve(boxes.size());
  extents.reserve(boxes.size());
  for (const Box& b : boxes) {
    xs.push_back(b.left);
    ys.push_back(b.top);
    const double w = std::max(b.right - b.left, 0.0), h = std::max(b.bottom - b.top, 0.0);
    max_w_ = std::max(max_w_, w);
    max_h_ = std::max(max_h_, h);
    extents.push_back(std::max(w, h));
  }
  const auto [xlo, xhi] = core_range(std::move(xs));
  const auto [ylo, yhi] = core_range(std::move(ys));
  const double span_x = xhi - xlo, span_y = yhi - ylo;
  const std::size_t target = std::clamp<std::size_t>(boxes.size(), 1, limits::kLabelGridCells);
  const double least = std::max(tail_value(std::move(extents)), 1.0);
  const double side =
      std::max(least, std::sqrt(std::max(span_x, least) * std::max(span_y, least) / static_cast<double>(target)));
  if (std::isfinite(span_x) && std::isfinite(span_y) && std::isfinite(side)) {
    x0_ = xlo;
    y0_ = ylo;
    cell_w_ = cell_h_ = side;
    nx_ = clamped<std::size_t>(std::ceil(span_x / side), 1, target, 1);
    ny_ = clamped<std::size_t>(std::ceil(span_y / side), 1, std::max<std::size_t>(target / nx_, 1), 1);
  }
  // The boxes cell by cell (a counting sort by the cell of the top-left corner).
  std::vector<std::size_t> cell(boxes.size());
  start_.assign(nx_ * ny_ + 1, 0);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    cell[i] = cell_y(boxes[i].top) * nx_ + cell_x(boxes[i].left);
    ++start_[cell[i] + 1];
  }
  for (std::size_t c = 0; c + 1 < start_.size(); ++c) start_[c + 1] += start_[c];
  std::vector<std::size_t> at(start_.begin(), start_.end() - 1);
  boxes_.resize(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) boxes_[at[cell[i]]++] = boxes[i];
}

std::size_t LabelObstacles::cell_x(double x) const { return PlacedBoxes::clamp_index((x - x0_) / cell_w_, nx_); }
std::size_t LabelObstacles::cell_y(double y) const { return PlacedBoxes::clamp_index((y - y0_) / cell_h_, ny_); }

bool LabelObstacles::hit(double left, double right, double top, double bottom, double own_x, double own_y) const {
  if (boxes_.empty() || std::isnan(left) || std::isnan(right) || std::isnan(top) || std::isnan(bottom)) return false;
  // A box overlapping the rectangle has its left edge short of `right` and past `left` less
  // the widest box (its top likewise): the cells of those corners.
  const std::size_t cx0 = cell_x(PlacedBoxes::widened(left, max_w_)), cx1 = cell_x(right);
  const std::size_t cy0 = cell_y(PlacedBoxes::widened(top, max_h_)), cy1 = cell_y(bottom);
  for (std::size_t cy = cy0; cy <= cy1; ++cy)
    for (std::size_t cx = cx0; cx <= cx1; ++cx) {
      const std::size_t c = cy * nx_ + cx;
      for (std::size_t j = start_[c]; j < start_[c + 1]; ++j) {
        const Box& b = boxes_[j];
        if (left < b.right && right > b.left && top < b.bottom && bottom > b.top &&
            !(b.left <= own_x && own_x <= b.right && b.top <= own_y && own_y <= b.bottom))
          return true;
      }
    }
  return false;
}

LabelOffset label_candidate(double width, double line, int k) {
  const double L = line, M = L + 4, h = width / 2, s = h + 4;
  switch (k) {
    case 0: return {0, -M};
    case 1: return {0, M};
    case 2: return {s, -0.5 * L};
    case 3: return {-s, -0.5 * L};
    case 4: return {0.7 * s, -0.7 * M};
    case 5: return {-0.7 * s, -0.7 * M};
    case 6: return {0.7 * s, 0.7 * L + 4};
    default: return {-0.7 * s, 0.7 * L + 4};
  }
}

std::vector<std::uint8_t> place_labels(const std::vector<LabelRequest>& labels, double line, std::size_t first_block,
                                       const LabelBounds& within, const LabelKeepOff* keep_off) {
  if (keep_off && (!keep_off->marks || keep_off->marks->empty() || keep_off->widths.size() != labels.size()))
    keep_off = nullptr;
  const double L = line;
  std::vector<std::uint8_t> out(labels.size(), 0);
  if (labels.empty()) return out;

  // The grid: over the core of the points, widened by the widest label, with cells half a line
  // high and a line or a quarter of a long label wide (fewer, larger ones when that would pass
  // the cell budget). Rows are counted by columns of their own, finer ones.
  std::vector<double> xs, ys, widths;
  xs.reserve(labels.size());
  ys.reserve(labels.size());
  widths.reserve(labels.size());
  double widest = 0;
  bool negative_width = false;
  for (const LabelRequest& q : labels) {
    if (std::isfinite(q.px)) xs.push_back(q.px);
    if (std::isfinite(q.py)) ys.push_back(q.py);
    if (std::isfinite(q.width)) {
      widest = std::max(widest, q.width);
      widths.push_back(q.width);
    }
    negative_width = negative_width || q.width < 0;
  }
  const double reach = std::isfinite(L) ? std::fabs(L) * 2 + 8 : 0;
  auto [xlo, xhi] = core_range(std::move(xs));
  auto [ylo, yhi] = core_range(std::move(ys));
  const double long_width = widths.empty() ? 0 : tail_value(std::move(widths));
  xlo -= widest + reach;
  xhi += reach;
  ylo -= reach;
  yhi += reach;
  const double span_x = xhi - xlo, span_y = yhi - ylo;
  const std::size_t budget = std::clamp<std::size_t>(labels.size(), 1024, limits::kLabelGridCells);
  const double unit = std::isfinite(L) && L > 0 ? L : 1.5;
  double cell_h = unit / 2, cell_w = std::max(unit, long_width / 4);
  std::size_t nx = 1, ny = 1;
  if (std::isfinite(span_x) && std::isfinite(span_y)) {
    const double area = std::max(span_x, cell_w) * std::max(span_y, cell_h);
    const double ratio = area / (cell_w * cell_h) / static_cast<double>(budget);
    if (ratio > 1) {
      cell_w *= std::sqrt(ratio);
      cell_h *= std::sqrt(ratio);
    }
    nx = clamped<std::size_t>(std::ceil(span_x / cell_w), 1, budget, 1);
    ny = clamped<std::size_t>(std::ceil(span_y / cell_h), 1, std::max<std::size_t>(budget / nx, 1), 1);
  } else {
    xlo = ylo = 0;
  }
  const std::size_t columns =
      negative_width ? 0 : std::clamp<std::size_t>(std::min(budget / ny, nx * kColumnsPerCell), 1, limits::kLabelRowColumns);
  PlacedBoxes placed(xlo, ylo, cell_w, cell_h, nx, ny, L, columns);


  // The rule: the first candidate that overlaps no placed label, else none (the label is left
  // out); found as the first of those with the fewest overlaps, when that is none. Overlaps add up: a
  // candidate's count is its count against the labels placed before the label's block, read
  // from the grid (for all labels of a block at once, on the worker pool, as the grid does not
  // change meanwhile), plus its count against the labels of the block placed before it. The
  // first part is exact for the candidates that can still win on the grid's counts alone, give
  // or take kBlockSlack overlaps, and a lower bound for the others (nought for all but the
  // first when nothing of the grid can overlap the first). The candidate that comes first on
  // the sums of those is the choice once its own sum is exact; else its count is completed and
  // the candidates compared again. Blocks grow from `first_block` labels up to kMaxBlock; the
  // choice is the same for any sizes, and with one thread.
  struct Counts {
    std::size_t low[8];
    std::uint8_t exact;  // bit k: low[k] is the count of candidate k
    std::uint8_t fits;   // bit k: candidate k is a place for the label (make_tries)
  };
  std::vector<Counts> counts;
  std::vector<PlacedBoxes::Box> block_placed;
  PlacedBoxes::Query tries[8];
  // The boxes of a label's candidates, and which of them lie within the bounds clear of the
  // marks labels keep off (bit k).
  const auto make_tries = [&](const LabelRequest& q, PlacedBoxes::Query* t, bool marks = true) {
    const double W = q.width, h = W / 2;
    unsigned fits = 0;
    for (int k = 0; k < 8; ++k) {
      const LabelOffset c = label_candidate(W, L, k);
      t[k].left = q.px + c.dx - h;
      t[k].right = q.px + c.dx + h;
      t[k].bottom = q.py + c.dy;
      t[k].top = t[k].bottom - L;
      if (!(t[k].left < within.left || t[k].right > within.right || t[k].top < within.top ||
            t[k].bottom > within.bottom))
        fits |= 1u << k;
    }
    if (keep_off && marks) {
      const double ink = keep_off->widths[static_cast<std::size_t>(&q - labels.data())] / 2;
      for (int k = 0; k < 8; ++k) {
        if (!(fits >> k & 1u)) continue;
        const LabelOffset c = label_candidate(W, L, k);
        const double x = q.px + c.dx, y = q.py + c.dy;
        if (keep_off->marks->hit(x - ink, x + ink, y - keep_off->above, y + keep_off->below, q.px, q.py))
          fits &= ~(1u << k);
      }
    }
    return fits;
  };
  if (worker_count() <= 1) {
    // One thread: each label against the grid of all before it, where a candidate is counted
    // out only while it can still win: taken in the order of their lower bounds, with fewer
    // overlaps than the best so far, or as many and an earlier place among the candidates.
    std::size_t bounds[8];
    int order[8];
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const LabelRequest& q = labels[i];
      const unsigned fits = make_tries(q, tries);
      std::size_t best = kLabelLeftOut, best_cost = SIZE_MAX;
      bounds[0] = fits & 1u ? placed.inside(tries[0]) : SIZE_MAX;
      if (bounds[0] == 0 && tries[0].cuts == 0) {
        best = 0;
        best_cost = 0;
      } else {
        for (int k = 0; k < 8; ++k) {
          if (k > 0) bounds[k] = fits >> k & 1u ? placed.inside(tries[k]) : SIZE_MAX;
          order[k] = k;
        }
        std::sort(order, order + 8,
                  [&](int a, int b) { return bounds[a] != bounds[b] ? bounds[a] < bounds[b] : a < b; });
        for (int j = 0; j < 8; ++j) {
          const auto k = static_cast<std::size_t>(order[j]);
          if (!(fits >> k & 1u)) continue;
          const std::size_t limit = best_cost == SIZE_MAX ? SIZE_MAX : k < best ? best_cost + 1 : best_cost;
          if (bounds[k] >= limit) continue;
          const std::size_t cost = placed.finish(tries[k], bounds[k], limit);
          if (cost < limit) {
            best = k;
            best_cost = cost;
          }
        }
      }
      // (a label whose every place overlaps one placed before it is left out)
      if (best_cost != 0) best = kLabelLeftOut;
      out[i] = static_cast<std::uint8_t>(best);
      if (best == kLabelLeftOut) continue;
      const double W = q.width, h = W / 2;
      const LabelOffset o = label_candidate(W, L, static_cast<int>(best));
      placed.add(q.px + o.dx - h, q.py + o.dy - L, W);
    }
    return out;
  }
  // The block index: cells a line high (at least) and as wide as the widest label (at least).
  const double fx = std::ceil(widest / cell_w), fy = std::ceil(std::fabs(L) / cell_h);
  const std::size_t bx = fx >= 1 && fx <= static_cast<double>(nx) ? static_cast<std::size_t>(fx) : fx < 1 ? 1 : nx;
  const std::size_t by = fy >= 1 && fy <= static_cast<double>(ny) ? static_cast<std::size_t>(fy) : fy < 1 ? 1 : ny;
  BlockBoxes block_boxes(xlo, ylo, cell_w * static_cast<double>(bx), cell_h * static_cast<double>(by),
                         (nx + bx - 1) / bx, (ny + by - 1) / by, L);
  std::size_t block = std::max<std::size_t>(first_block, 1);
  for (std::size_t start = 0; start < labels.size();) {
    const std::size_t end = start + std::min(block, labels.size() - start);
    counts.resize(end - start);
    parallel_for(end - start, kChunkLabels, [&](std::size_t b, std::size_t e) {
      PlacedBoxes::Query t[8];
      int order[8];
      for (std::size_t i = b; i < e; ++i) {
        Counts& c = counts[i];
        const unsigned fits = make_tries(labels[start + i], t);
        c.fits = static_cast<std::uint8_t>(fits);
        const std::size_t b0 = fits & 1u ? placed.inside(t[0]) : SIZE_MAX;
        if (b0 == 0 && t[0].cuts == 0) {
          std::fill(c.low, c.low + 8, 0);
          c.exact = 1;
          continue;
        }
        c.low[0] = b0;
        for (int k = 1; k < 8; ++k) c.low[k] = fits >> k & 1u ? placed.inside(t[k]) : SIZE_MAX;
        for (int k = 0; k < 8; ++k) order[k] = k;
        std::sort(order, order + 8, [&](int x, int y) { return c.low[x] != c.low[y] ? c.low[x] < c.low[y] : x < y; });
        c.exact = 0;
        std::size_t best = SIZE_MAX;
        for (const int k : order) {
          if (!(fits >> k & 1u)) continue;
          const std::size_t limit = best == SIZE_MAX ? SIZE_MAX : best + kBlockSlack + 1;
          if (c.low[k] >= limit) continue;
          c.low[k] = placed.finish(t[k], c.low[k], limit);
          if (c.low[k] < limit) {
            c.exact = static_cast<std::uint8_t>(c.exact | (1u << k));
            best = std::min(best, c.low[k]);
          }
        }
      }
    });
    for (std::size_t i = start; i < end; ++i) {
      const LabelRequest& q = labels[i];
      Counts& c = counts[i - start];
      make_tries(q, tries, false);  // (the boxes again; the places were found on the pool)
      const unsigned fits = c.fits;
      if (!fits) {
        out[i] = kLabelLeftOut;
        continue;
      }
      // Sums of lower bounds: the count before the block, and that of the block once known.
      std::size_t in_block[8] = {}, sum[8];
      unsigned in_known = 0;
      std::copy(c.low, c.low + 8, sum);
      const auto first_fit = static_cast<std::size_t>(std::countr_zero(fits));
      std::size_t best = first_fit;
      for (;;) {
        best = first_fit;
        for (std::size_t k = first_fit + 1; k < 8; ++k)
          if (fits >> k & 1u && sum[k] < sum[best]) best = k;
        const unsigned bit = 1u << best;
        if (!(in_known & bit)) {
          const PlacedBoxes::Query& t = tries[best];
          in_block[best] = block_boxes.count(t.left, t.right, t.top, t.bottom);
          in_known |= bit;
        } else if (!(c.exact & bit)) {
          c.low[best] = placed.count(tries[best]);
          c.exact = static_cast<std::uint8_t>(c.exact | bit);
        } else {
          break;
        }
        sum[best] = c.low[best] + in_block[best];
      }
      if (sum[best] != 0) {
        out[i] = kLabelLeftOut;
        continue;
      }
      const double W = q.width, h = W / 2;
      const LabelOffset o = label_candidate(W, L, static_cast<int>(best));
      block_boxes.add(q.px + o.dx - h, q.py + o.dy - L, W);
      out[i] = static_cast<std::uint8_t>(best);
    }
    block_placed.clear();
    for (std::size_t i = start; i < end; ++i) {
      if (out[i] == kLabelLeftOut) continue;
      const LabelRequest& q = labels[i];
      const double W = q.width, h = W / 2;
      const LabelOffset o = label_candidate(W, L, out[i]);
      block_placed.push_back(PlacedBoxes::Box{q.px + o.dx - h, q.py + o.dy - L, W});
    }
    placed.add_all(block_placed);
    block_boxes.clear();
    start = end;
    block = std::min(block * 2, kMaxBlock);
  }
  return out;
}

}  // namespace tvx::render
