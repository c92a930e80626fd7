#include "render/marks/label_placement.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <unordered_map>

#include "base/limits.hpp"

namespace tvx::render {

namespace {

// The columns of a row's counts per grid column, and at most per row (each label placed adds
// one to the counts of the columns right of its own).
constexpr std::size_t kColumnsPerCell = 4;
constexpr std::size_t kRowColumns = 1024;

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
    const std::size_t cy = cell_y(y), cx = cell_x(x);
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
      std::size_t* lb = lefts_before_.data() + cy * (nc_ + 1);
      std::size_t* rb = rights_before_.data() + cy * (nc_ + 1);
      for (std::size_t j = kx + 1; j <= nc_; ++j) ++lb[j];
      for (std::size_t j = kr + 1; j <= nc_; ++j) ++rb[j];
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

 private:
  static double widened(double edge, double extent) {
    const double margin = (std::fabs(edge) + 2 * extent) * 0x1p-48;
    return (edge - extent) - margin;
  }
  static std::size_t clamp_index(double t, std::size_t n) {
    if (!(t >= 0)) return 0;
    if (t >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<std::size_t>(t);
  }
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

}  // namespace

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

std::vector<std::uint8_t> place_labels(const std::vector<LabelRequest>& labels, double line) {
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
    nx = static_cast<std::size_t>(std::clamp(std::ceil(span_x / cell_w), 1.0, static_cast<double>(budget)));
    ny = std::max<std::size_t>(1, std::min(budget / nx, static_cast<std::size_t>(std::max(std::ceil(span_y / cell_h), 1.0))));
  } else {
    xlo = ylo = 0;
  }
  const std::size_t columns =
      negative_width ? 0 : std::clamp<std::size_t>(std::min(budget / ny, nx * kColumnsPerCell), 1, kRowColumns);
  PlacedBoxes placed(xlo, ylo, cell_w, cell_h, nx, ny, L, columns);

  // The rule: the first candidate that overlaps no placed label, else the first of those that
  // overlap the fewest. When nothing can overlap the first candidate (most labels of a sparse
  // chart) it is taken at once; otherwise the candidates are taken in the order of their lower
  // bounds, and a candidate is counted out only while it can still win: with fewer overlaps
  // than the best so far, or as many and an earlier place among the candidates.
  PlacedBoxes::Query tries[8];
  std::size_t bounds[8];
  int order[8];
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const LabelRequest& q = labels[i];
    const double W = q.width, h = W / 2;
    for (int k = 0; k < 8; ++k) {
      const LabelOffset c = label_candidate(W, L, k);
      PlacedBoxes::Query& t = tries[k];
      t.left = q.px + c.dx - h;
      t.right = q.px + c.dx + h;
      t.bottom = q.py + c.dy;
      t.top = t.bottom - L;
    }
    std::size_t best = 8, best_cost = SIZE_MAX;
    bounds[0] = placed.inside(tries[0]);
    if (bounds[0] == 0 && tries[0].cuts == 0) {
      best = 0;
      best_cost = 0;
    } else {
      for (int k = 0; k < 8; ++k) {
        if (k > 0) bounds[k] = placed.inside(tries[k]);
        order[k] = k;
      }
      std::sort(order, order + 8,
                [&](int a, int b) { return bounds[a] != bounds[b] ? bounds[a] < bounds[b] : a < b; });
      for (int j = 0; j < 8; ++j) {
        const auto k = static_cast<std::size_t>(order[j]);
        const std::size_t limit = best_cost == SIZE_MAX ? SIZE_MAX : k < best ? best_cost + 1 : best_cost;
        if (bounds[k] >= limit) continue;
        const std::size_t cost = placed.finish(tries[k], bounds[k], limit);
        if (cost < limit) {
          best = k;
          best_cost = cost;
        }
      }
    }
    const LabelOffset o = label_candidate(W, L, static_cast<int>(best));
    placed.add(q.px + o.dx - h, q.py + o.dy - L, W);
    out[i] = static_cast<std::uint8_t>(best);
  }
  return out;
}

}  // namespace tvx::render
