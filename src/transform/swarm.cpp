// Swarm: beeswarm displacements that keep the points of one category apart, optionally in
// side-by-side dodge groups.
//
// Placement follows the slot rule: points of a category in ascending value order, each at
// the first candidate 0, +s, -s, +2s, -2s, ... (one side only for Left / Right) that lies at
// least 2s from every point placed before it. Only placed points whose value is closer than
// 2s can collide, and they form a suffix of the placed list (values ascend), so each point
// looks at that window alone: every window point blocks at most a handful of slots around
// its own, the blocked slots are collected and the nearest free slot on each side is read
// off them. The work per point is proportional to its window rather than to all points
// times all candidate slots.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "arrow/compute.hpp"
#include "arrow/group_key.hpp"
#include "transform/distribution.hpp"
#include "transform/numeric_util.hpp"
#include "transform/stats.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

// Lays out beeswarm points and appends swarm_x, swarm_y and an offset column to the input.
// stat_swarm checks the sizes, then lays out the whole batch or, with a dodge column, splits it
// into groups, runs swarm_layout_undodged on each and shifts the offsets before joining the parts.
// Within a layout, rows are gathered per category, and place_category writes their displacements
// into a shared Placement indexed by input row. A row that is not placed keeps displacement 0 and
// a false flag, and the flags become the validity of swarm_x and swarm_y.
struct Placement {
  std::vector<double> d;     // displacement per row (layout units)
  std::vector<bool> placed;  // per row
};

// Displacements of one category's points (row, value), sorted here by value then row.
void place_category(std::vector<std::pair<int64_t, double>>& pts, double s, spec::SwarmSide side,
                    Placement& out) {
  // Rows arrive in ascending order, so a stable sort leaves equal values in row order. The window
  // below relies on ascending values.
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  const auto n = static_cast<int64_t>(pts.size());
  // In exact arithmetic an earlier point blocks at most three slots, its own and one on each side,
  // so K slots per side leave a free one: with n = 3, two earlier points block at most 6 of 16.
  const int64_t K = 4 * n + 4;
  const double lim = (2.0 * s) * (2.0 * s);
  auto candidate = [s](int64_t k) { return k >= 0 ? static_cast<double>(k) * s : -(static_cast<double>(-k) * s); };
  struct Placed {
    double d, v;
  };
  std::vector<Placed> placed;
  placed.reserve(pts.size());
  size_t start = 0;
  std::vector<int64_t> blocked;
  for (size_t i = 0; i < pts.size(); ++i) {
    const double v = pts[i].second;
    double disp = 0.0;
    if (i > 0) {
      // Values ascend, so a point 2s or more below this one is out of reach of the later ones too,
      // and start never moves back. The negated test stops on NaN, which keeps equal infinities in
      // the window.
      while (start < placed.size()) {
        const double dv = v - placed[start].v;
        if (!(dv * dv >= lim)) break;
        ++start;
      }
      blocked.clear();
      bool all_blocked = false;
      for (size_t w = start; w < placed.size() && !all_blocked; ++w) {
        const double dv = v - placed[w].v;
        const double dv2 = dv * dv;
        if (std::isnan(dv2)) {  // equal infinite values: no candidate clears the test
          all_blocked = true;
          break;
        }
        const double kc = placed[w].d / s;
        // The test fails for NaN too, so the casts below only see numbers that fit in int64_t.
        if (!(std::fabs(kc) <= static_cast<double>(K) + 4.0)) continue;
        // Three slots to each side cover the reach of 2s with room for rounding. For s = 1, a
        // placed d of 2 and a value difference of 1, slots -1 to 5 are tested and 1, 2 and 3 are
        // blocked: slot 1 gives 1 + 1 < 4, but slot 0 gives 4 + 1.
        const auto k0 = std::max<int64_t>(static_cast<int64_t>(std::floor(kc)) - 3, -K);
        const auto k1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(kc)) + 3, K);
        for (int64_t k = k0; k <= k1; ++k) {
          const double diff = candidate(k) - placed[w].d;
          if (!(diff * diff + dv2 >= lim)) blocked.push_back(k);
        }
      }
      std::sort(blocked.begin(), blocked.end());
      blocked.erase(std::unique(blocked.begin(), blocked.end()), blocked.end());
      auto is_blocked = [&](int64_t k) { return std::binary_search(blocked.begin(), blocked.end(), k); };
      // Smallest k >= 1 whose candidate (sign +1 or -1) is free; K + 1 when none up to K.
      auto first_free = [&](int sign) {
        int64_t k = 1;
        while (k <= K && is_blocked(sign * k)) ++k;
        return k;
      };
      const double fallback = static_cast<double>(K) * s;
      // From the second point on, equal infinite values all get the same displacement, K * s,
      // negative for Left.
      if (all_blocked) {
        disp = side == spec::SwarmSide::Left ? -fallback : fallback;
      } else if (!is_blocked(0)) {
        disp = 0.0;
      } else if (side == spec::SwarmSide::Right) {
        const int64_t kp = first_free(1);
        disp = kp <= K ? candidate(kp) : fallback;
      } else if (side == spec::SwarmSide::Left) {
        const int64_t km = first_free(-1);
        disp = km <= K ? candidate(-km) : -fallback;
      } else {
        // Both sides are searched and a tie goes to the positive one. Take three equal values with
        // s = 1: the first gets 0; the second finds -1 to 1 blocked, so kp = km = 2 and it gets
        // +2; the third finds 1 to 3 blocked as well, so kp = 4, km = 2 and it gets -2.
        const int64_t kp = first_free(1), km = first_free(-1);
        if (kp <= K && kp <= km)
          disp = candidate(kp);
        else if (km <= K)
          disp = candidate(-km);
        else
          disp = fallback;
      }
    }
    placed.push_back({disp, v});
    out.d[static_cast<size_t>(pts[i].first)] = disp;
    out.placed[static_cast<size_t>(pts[i].first)] = true;
  }
}

const char* offset_name(const spec::SwarmSpec& spec) {
  return spec.orient == spec::SwarmOrient::Vertical ? "__pos_x_offset__" : "__pos_y_offset__";
}

// The input columns followed by swarm_x, swarm_y and the offset column.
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

// Lays out the batch with one step s for all categories. Rows keep their input order, and those
// with a null or NaN value or a null category stay in the output unplaced.
BatchResult swarm_layout_undodged(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                                  const TransformContext& context) {
  const arrow::Schema& schema = *batch.schema;
  const auto ci = schema.find(spec.category);
  if (!ci) return err("stat_swarm: " + fill_message("column '{}' not found", {spec.category}));
  if (!is_groupby_column_type(schema.fields[*ci].type))
    return err("stat_swarm: " +
               fill_message("category column '{}' has unsupported dtype {}; supported: Utf8/LargeUtf8, "
                            "Float64/Float32, Int8/Int16/Int32/Int64, UInt8/UInt16/UInt32/UInt64, Boolean",
                            {spec.category, arrow::type_text(schema.fields[*ci].type)}));
  const auto vi = schema.find(spec.value);
  if (!vi) return err("stat_swarm: " + fill_message("column '{}' not found", {spec.value}));
  if (schema.fields[*vi].type.id != TypeId::Float64)
    return err("stat_swarm: " + fill_message("value column '{}' must be Float64", {spec.value}));
  const arrow::ArrayData& vc = *batch.columns[*vi];
  if (vc.type.id != TypeId::Float64)
    return err("stat_swarm: " + fill_message("expected Float64Array for value column '{}'", {spec.value}));
  const arrow::ArrayData& cc = *batch.columns[*ci];

  const auto rows = static_cast<size_t>(batch.num_rows);
  auto usable = [&](int64_t r) { return vc.is_valid(r) && !std::isnan(vc.value<double>(r)); };
  // With no usable row the range becomes -infinity, which fails the range > 0 test below and
  // leaves s and scale at 1. Rows with a null category still count towards the range.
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
      // s is in units of the value axis, so displacements and value differences can share one
      // distance test; scale turns them into plot units. For a range of 10 over 200, size 4 and
      // spacing 1, s is 0.05 * 5 = 0.25 and scale is 20, so one step is an offset of 5.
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

  std::vector<double> values(rows, 0.0), offset(rows, 0.0);
  for (size_t r = 0; r < rows; ++r) {
    // An unplaced row may hold null or NaN, so its value is not read and stays 0.
    if (!p.placed[r]) continue;
    values[r] = vc.value<double>(static_cast<int64_t>(r));
    offset[r] = p.d[r] * scale;
  }
  return with_swarm_columns(spec, batch, p.d, values, p.placed, offset);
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
  if (batch.schema->fields[*di].type.id != TypeId::Utf8)
    return err("stat_swarm: " + fill_message("dodge column '{}' must be Utf8", {dname}));
  const arrow::ArrayData& dc = *batch.columns[*di];
  if (dc.type.id != TypeId::Utf8)
    return err("stat_swarm: " + fill_message("dodge column '{}' is Utf8 but downcast failed", {dname}));

  // The key order decides the side-by-side order of the groups, and less<> lets find take a
  // string_view without building a string.
  std::map<std::string, std::vector<int64_t>, std::less<>> groups;  // ascending bytes
  std::vector<int64_t> no_group;
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    if (!dc.is_valid(r)) {
      no_group.push_back(r);
      continue;
    }
    const std::string_view text = dc.string_at(r);
    auto it = groups.find(text);
    if (it == groups.end()) it = groups.emplace(std::string(text), std::vector<int64_t>{}).first;
    it->second.push_back(r);
  }
  if (groups.empty()) return err(std::string("stat_swarm: dodge produced no output"));

  const double group_count = static_cast<double>(groups.size());
  const std::string off_name = offset_name(spec);
  std::vector<arrow::RecordBatch> parts;
  size_t i = 0;
  for (const auto& [text, rows] : groups) {
    auto sub = take_rows(batch, rows);
    if (!sub.ok()) return err("stat_swarm dodge filter: " + sub.error());
    // Each group is laid out from its own rows alone, so s and scale follow that group's value
    // range.
    auto laid = swarm_layout_undodged(spec, sub.value(), context);
    if (!laid.ok()) return laid;
    arrow::RecordBatch out = std::move(laid).value();
    const auto oi = out.schema->find(off_name);
    if (!oi) return err("stat_swarm: " + fill_message("offset col '{}' missing", {off_name}));
    const arrow::ArrayData& oc = *out.columns[*oi];
    if (oc.type.id != TypeId::Float64)
      return err("stat_swarm: " + fill_message("offset col '{}' not Float64", {off_name}));
    // Group centres sit point_size + spacing apart around zero: size 4, spacing 1 and three groups
    // give -5, 0 and 5; two groups give -2.5 and 2.5. Only the offset column moves, and the
    // group's unplaced rows move with it.
    const double shift = (spec.point_size + spec.spacing) * (static_cast<double>(i) - (group_count - 1.0) * 0.5);
    std::vector<double> shifted(static_cast<size_t>(oc.length));
    for (int64_t r = 0; r < oc.length; ++r) shifted[static_cast<size_t>(r)] = oc.value<double>(r) + shift;
    out.columns[*oi] = f64_column(shifted);
    auto rebuilt = arrow::make_batch(out.schema, out.columns, out.num_rows);
    if (!rebuilt.ok()) return err("stat_swarm dodge shift: " + rebuilt.error());
    parts.push_back(std::move(rebuilt).value());
    ++i;
  }
  // Rows without a dodge text are kept, unplaced, after the groups.
  if (!no_group.empty()) {
    // with_swarm_columns gives these rows the same added columns as the groups, so the parts can
    // be joined. They get no shift and do not count in group_count.
    auto sub = take_rows(batch, no_group);
    if (!sub.ok()) return err("stat_swarm dodge filter: " + sub.error());
    const size_t n = no_group.size();
    auto rest = with_swarm_columns(spec, sub.value(), std::vector<double>(n, 0.0), std::vector<double>(n, 0.0),
                                   std::vector<bool>(n, false), std::vector<double>(n, 0.0));
    if (!rest.ok()) return rest;
    parts.push_back(std::move(rest).value());
  }
  // Output rows come group by group, in input order within each, so the order of batch is not kept
  // overall.
  auto joined = arrow::concat_batches(parts);
  if (!joined.ok()) return err("stat_swarm dodge concat: " + joined.error());
  return std::move(joined).value();
}

}  // namespace

// Both sizes are checked before either path because their sum sets the step: spacing may be 0 but
// point_size may not, which keeps the sum above zero.
BatchResult stat_swarm(const spec::SwarmSpec& spec, const arrow::RecordBatch& batch,
                       const TransformContext& context) {
  // A record from a chain's JSON form has not been through the constructor's checks.
  if (!(std::isfinite(spec.point_size) && spec.point_size > 0.0))
    return err(std::string("Swarm: point_size must be a positive finite number"));
  if (!(std::isfinite(spec.spacing) && spec.spacing >= 0.0))
    return err(std::string("Swarm: spacing must be a non-negative finite number"));
  if (spec.dodge) return swarm_dodged(spec, batch, context);
  return swarm_layout_undodged(spec, batch, context);
}

}  // namespace tvx::transform
