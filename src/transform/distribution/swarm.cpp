// Swarm: beeswarm displacements that keep the points of one category apart, optionally in
// side-by-side dodge groups.
//
// Placement follows the slot rule: the points of a category in ascending value order, each at
// the first candidate 0, +s, -s, +2s, -2s, ... (one side only for Left / Right) that lies at
// least 2s from every point placed before it, distance measured as
// (c - d)^2 + (v - v')^2 >= (2s)^2 in floating point.
//
// Rather than testing every candidate against every placed point, each placed point records
// the few slots it blocks (those within 2s of its displacement, at most five) in a tree of
// per-slot counts, and for each such slot the exact smallest value from which it no longer
// blocks it (the test is monotone in the value, so that value is found by bisection over the
// doubles). Points come in ascending value order, so before each point the expired blocks are
// released from a queue, and the nearest free slot on each side is read off the tree. Each
// point costs O(log n): n log n for a category, however dense.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <queue>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "arrow/group_key.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

struct Placement {
  std::vector<double> d;     // displacement per row (layout units)
  std::vector<bool> placed;  // per row
};

// Counts of blocking points per slot 0 .. size - 1, with the first and last free slot of a range.
class SlotTree {
 public:
  explicit SlotTree(size_t size) : n_(std::bit_ceil(std::max<size_t>(size, 1))), min_(2 * n_, 0) {
    for (size_t i = size; i < n_; ++i) min_[n_ + i] = 1;  // padding is never free
    for (size_t i = n_ - 1; i >= 1; --i) min_[i] = std::min(min_[2 * i], min_[2 * i + 1]);
  }
  void add(size_t slot, int delta) {
    size_t i = n_ + slot;
    min_[i] += delta;
    for (i /= 2; i >= 1; i /= 2) min_[i] = std::min(min_[2 * i], min_[2 * i + 1]);
  }
  bool free(size_t slot) const { return min_[n_ + slot] == 0; }
  // First (or last) free slot in [lo, hi]; none when every slot there is blocked.
  std::optional<size_t> first_free(size_t lo, size_t hi) const { return find(1, 0, n_ - 1, lo, hi, true); }
  std::optional<size_t> last_free(size_t lo, size_t hi) const { return find(1, 0, n_ - 1, lo, hi, false); }

 private:
  std::optional<size_t> find(size_t node, size_t b, size_t e, size_t lo, size_t hi, bool leftmost) const {
    if (hi < b || e < lo || min_[node] != 0) return std::nullopt;
    if (b == e) return b;
    const size_t mid = b + (e - b) / 2;
    if (leftmost) {
      if (auto r = find(2 * node, b, mid, lo, hi, true)) return r;
      return find(2 * node + 1, mid + 1, e, lo, hi, true);
    }
    if (auto r = find(2 * node + 1, mid + 1, e, lo, hi, false)) return r;
    return find(2 * node, b, mid, lo, hi, false);
  }
  size_t n_;
  std::vector<int32_t> min_;
};

// Doubles mapped to integers in the same order (-0.0 just below +0.0).
int64_t ordered(double x) {
  const auto b = std::bit_cast<int64_t>(x);
  return b >= 0 ? b : std::numeric_limits<int64_t>::min() - b - 1;
}
double from_ordered(int64_t k) {
  return std::bit_cast<double>(k >= 0 ? k : std::numeric_limits<int64_t>::min() - k - 1);
}

// Displacements of one category's points (row, value), sorted here by value then row.
void place_category(std::vector<std::pair<int64_t, double>>& pts, double s, spec::SwarmSide side,
                    Placement& out) {
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const auto n = static_cast<int64_t>(pts.size());
  const int64_t K = 4 * n + 4;
  const double lim = (2.0 * s) * (2.0 * s);
  auto candidate = [s](int64_t k) { return k >= 0 ? static_cast<double>(k) * s : -(static_cast<double>(-k) * s); };
  const double fallback = side == spec::SwarmSide::Left ? -(static_cast<double>(K) * s) : static_cast<double>(K) * s;

  SlotTree tree(static_cast<size_t>(2 * K + 1));  // slot k at k + K
  struct Expiry {
    double value;  // the slot is free for points of this value and above
    int64_t slot;
    bool operator>(const Expiry& o) const { return value > o.value; }
  };
  std::priority_queue<Expiry, std::vector<Expiry>, std::greater<>> expiries;
  bool placed_pos_inf = false, placed_neg_inf = false;

  for (size_t i = 0; i < pts.size(); ++i) {
    const double v = pts[i].second;
    double disp = 0.0;
    if (std::isinf(v)) {
      // An infinite value is infinitely far from every finite one; against an equal infinite
      // value the distance is NaN, so every candidate collides.
      bool& seen = v > 0 ? placed_pos_inf : placed_neg_inf;
      disp = (i > 0 && seen) ? fallback : 0.0;
      seen = true;
    } else {
      while (!expiries.empty() && expiries.top().value <= v) {
        tree.add(static_cast<size_t>(expiries.top().slot + K), -1);
        expiries.pop();
      }
      const size_t zero = static_cast<size_t>(K), top = static_cast<size_t>(2 * K);
      if (i == 0 || tree.free(zero)) {
        disp = 0.0;
      } else {
        const auto up = tree.first_free(zero + 1, top);
        const auto down = tree.last_free(0, zero - 1);
        const int64_t kp = up ? static_cast<int64_t>(*up) - K : K + 1;
        const int64_t km = down ? K - static_cast<int64_t>(*down) : K + 1;
        if (side == spec::SwarmSide::Right) {
          disp = kp <= K ? candidate(kp) : fallback;
        } else if (side == spec::SwarmSide::Left) {
          disp = km <= K ? candidate(-km) : fallback;
        } else if (kp <= K && kp <= km) {
          disp = candidate(kp);
        } else if (km <= K) {
          disp = candidate(-km);
        } else {
          disp = fallback;
        }
      }
      // The slots this point blocks for the points to come, and until which value.
      const double kc = disp / s;
      if (std::fabs(kc) <= static_cast<double>(K) + 4.0) {
        const auto k0 = std::max<int64_t>(static_cast<int64_t>(std::floor(kc)) - 3, -K);
        const auto k1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(kc)) + 3, K);
        for (int64_t k = k0; k <= k1; ++k) {
          const double diff = candidate(k) - disp;
          const double dd = diff * diff;
          if (!(dd < lim)) continue;
          auto blocked = [&](double w) {
            const double dv = w - v;
            return dd + dv * dv < lim;
          };
          // Smallest value w >= v with the slot free: from the estimate v + sqrt(lim - dd), steps
          // of doubling length over the ordered doubles bracket it, then bisection. (Positions
          // are 128-bit so that differences of far-apart keys cannot overflow.)
          using Key = __int128;
          const Key floor_key = ordered(v), inf_key = ordered(std::numeric_limits<double>::infinity());
          auto value_at = [](Key k) { return from_ordered(static_cast<int64_t>(k)); };
          Key lo = floor_key, hi = inf_key;
          const double guess = v + std::sqrt(lim - dd);
          if (guess > v) {
            const Key g = ordered(guess);
            if (blocked(guess)) {
              lo = g;
              for (Key step = 1;; step *= 2) {
                const Key c = std::min(lo + step, inf_key);
                if (!blocked(value_at(c))) {
                  hi = c;
                  break;
                }
                lo = c;
              }
            } else {
              hi = g;
              for (Key step = 1; hi - floor_key > 1; step *= 2) {
                const Key c = std::max(hi - step, floor_key);
                if (blocked(value_at(c))) {
                  lo = c;
                  break;
                }
                hi = c;
              }
            }
          }
          while (hi - lo > 1) {
            const Key mid = lo + (hi - lo) / 2;
            if (blocked(value_at(mid))) lo = mid; else hi = mid;
          }
          const double expiry = value_at(hi);
          tree.add(static_cast<size_t>(k + K), 1);
          expiries.push({expiry, k});
        }
      }
    }
    out.d[static_cast<size_t>(pts[i].first)] = disp;
    out.placed[static_cast<size_t>(pts[i].first)] = true;
  }
}

const char* offset_name(const spec::SwarmSpec& spec) {
  return spec.orient == spec::SwarmOrient::Vertical ? "__pos_x_offset__" : "__pos_y_offset__";
}

// The input columns followed by swarm_x, swarm_y and the offset column.
// The displacement, value, placement and pixel offset of every row of a batch.
struct SwarmColumns {
  std::vector<double> d, values;
  std::vector<bool> placed;
  std::vector<double> offset;
};

BatchResult with_swarm_columns(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                               const std::vector<double>& d, const std::vector<double>& v,
                               const std::vector<bool>& placed, const std::vector<double>& offset) {
  std::vector<arrow::Field> fields = batch.schema->fields;
  std::vector<arrow::ArrayRef> columns = batch.columns;
  fields.push_back(arrow::field("swarm_x", f64_type(), true));
  fields.push_back(arrow::field("swarm_y", f64_type(), true));
  fields.push_back(arrow::field(offset_name(spec), f64_type(), false));
  columns.push_back(f64_column(d, placed));
  columns.push_back(f64_column(v, placed));
  columns.push_back(f64_column(offset));
  return assemble_batch(std::move(fields), std::move(columns), batch.num_rows, "stat_swarm");
}

Result<SwarmColumns> swarm_layout(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                                  const TransformContext& context) {
  const arrow::Schema& schema = *batch.schema;
  const auto ci = schema.find(spec.category);
  if (!ci) return err("stat_swarm: " + fill_message("column '{}' not found", {spec.category}));
  if (!is_groupby_column_type(schema.fields[*ci].type))
    return err(unsupported_key_type_message("stat_swarm", "category", spec.category, schema.fields[*ci].type));
  const auto vi = schema.find(spec.value);
  if (!vi) return err("stat_swarm: " + fill_message("column '{}' not found", {spec.value}));
  if (!reads_as_numbers(schema.fields[*vi].type))
    return err("stat_swarm: " + fill_message("value column '{}' must hold numbers, dates or times", {spec.value}));
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& vc = *numbers;
  if (vc.type.id != TypeId::Float64)
    return err("stat_swarm: " + fill_message("expected Float64Array for value column '{}'", {spec.value}));
  const arrow::ArrayData& cc = *batch.columns[*ci];

  const auto rows = static_cast<size_t>(batch.num_rows);
  auto usable = [&](int64_t r) { return vc.is_valid(r) && !std::isnan(vc.value<double>(r)); };
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    if (!usable(r)) continue;
    lo = std::min(lo, vc.value<double>(r));
    hi = std::max(hi, vc.value<double>(r));
  }
  const double range = hi - lo;
  double s = 1.0, scale = 1.0;
  if (context.plot_size) {
    const uint32_t dim = spec.orient == spec::SwarmOrient::Vertical ? context.plot_size->height
                                                                    : context.plot_size->width;
    if (dim != 0 && range > 0.0 && std::isfinite(range)) {
      const double step = (range / static_cast<double>(dim)) * (spec.point_size + spec.spacing);
      if (std::isfinite(step) && step > 0.0) {
        s = step;
        scale = static_cast<double>(dim) / range;
      }
    }
  }

  std::map<arrow::KeyValue, std::vector<std::pair<int64_t, double>>> categories;
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    if (!usable(r)) continue;
    auto key = arrow::group_key_value_at(cc, r);
    if (!key || key->is_null()) continue;
    categories[std::move(*key)].emplace_back(r, vc.value<double>(r));
  }
  Placement p;
  p.d.assign(rows, 0.0);
  p.placed.assign(rows, false);
  for (auto& [key, pts] : categories) place_category(pts, s, spec.side, p);

  SwarmColumns out;
  out.values.assign(rows, 0.0);
  out.offset.assign(rows, 0.0);
  for (size_t r = 0; r < rows; ++r) {
    if (!p.placed[r]) continue;
    out.values[r] = vc.value<double>(static_cast<int64_t>(r));
    out.offset[r] = p.d[r] * scale;
  }
  out.d = std::move(p.d);
  out.placed = std::move(p.placed);
  return out;
}

BatchResult swarm_layout_undodged(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                                  const TransformContext& context) {
  TVX_TRY_ASSIGN(const SwarmColumns c, swarm_layout(spec, batch, context));
  return with_swarm_columns(spec, batch, c.d, c.values, c.placed, c.offset);
}

Result<arrow::RecordBatch> take_rows(const arrow::RecordBatch& batch, const std::vector<int64_t>& rows) {
  std::vector<arrow::ArrayRef> cols;
  cols.reserve(batch.columns.size());
  for (const auto& c : batch.columns) {
    auto t = arrow::take(c, rows);
    if (!t.ok()) return err(std::move(t).error());
    cols.push_back(std::move(t).value());
  }
  return arrow::make_batch(batch.schema, std::move(cols), static_cast<int64_t>(rows.size()));
}

BatchResult swarm_dodged(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                         const TransformContext& context) {
  const std::string& dname = *spec.dodge;
  const auto di = batch.schema->find(dname);
  if (!di) return err("stat_swarm: " + fill_message("dodge column '{}' not found", {dname}));
  if (!is_groupby_column_type(batch.schema->fields[*di].type))
    return err(unsupported_key_type_message("stat_swarm", "dodge", dname, batch.schema->fields[*di].type));
  // Groups as Aggregate forms them, in ascending key order (texts by bytes, numbers and times
  // by value); the rows of a null key come first there.
  const std::string one[] = {dname};
  TVX_TRY_ASSIGN(const GroupIndex index, index_groups(batch, one, "stat_swarm"));
  std::vector<std::vector<int64_t>> groups = group_row_lists(index, batch.num_rows);
  std::vector<int64_t> no_group;
  if (!groups.empty() && index.keys[0][0].is_null()) {
    no_group = std::move(groups[0]);
    groups.erase(groups.begin());
  }
  if (groups.empty()) return err(std::string("stat_swarm: dodge produced no output"));

  const double group_count = static_cast<double>(groups.size());
  std::vector<arrow::RecordBatch> parts;
  size_t i = 0;
  for (const std::vector<int64_t>& rows : groups) {
    auto sub = take_rows(batch, rows);
    if (!sub.ok()) return err("stat_swarm dodge filter: " + sub.error());
    TVX_TRY_ASSIGN(SwarmColumns c, swarm_layout(spec, sub.value(), context));
    // Each dodge group moves sideways by its slot about the centre.
    const double shift = (spec.point_size + spec.spacing) * (static_cast<double>(i) - (group_count - 1.0) * 0.5);
    for (double& o : c.offset) o = o + shift;
    TVX_TRY_ASSIGN(arrow::RecordBatch out, with_swarm_columns(spec, sub.value(), c.d, c.values, c.placed, c.offset));
    parts.push_back(std::move(out));
    ++i;
  }
  // Rows without a dodge value are kept, unplaced, after the groups.
  if (!no_group.empty()) {
    auto sub = take_rows(batch, no_group);
    if (!sub.ok()) return err("stat_swarm dodge filter: " + sub.error());
    const size_t n = no_group.size();
    auto rest = with_swarm_columns(spec, sub.value(), std::vector<double>(n, 0.0), std::vector<double>(n, 0.0),
                                   std::vector<bool>(n, false), std::vector<double>(n, 0.0));
    if (!rest.ok()) return rest;
    parts.push_back(std::move(rest).value());
  }
  auto joined = arrow::concat_batches(parts);
  if (!joined.ok()) return err("stat_swarm dodge concat: " + joined.error());
  return std::move(joined).value();
}

}  // namespace

BatchResult stat_swarm(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                       const TransformContext& context) {
  if (spec.dodge) return swarm_dodged(spec, batch, context);
  return swarm_layout_undodged(spec, batch, context);
}

}  // namespace tvx::transform
