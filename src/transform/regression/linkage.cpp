// Linkage: hierarchical clustering of the rows (or the columns of numbers, dates or times) of
// a batch, with the merge table as output and the dendrogram's leaf order, node coordinates and
// arm segments as secondary tables.
#include <algorithm>
#include <array>
#include <cmath>

#include "arrow/columns.hpp"
#include "base/panic.hpp"
#include "numeric/linalg.hpp"
#include "numeric/stats.hpp"
#include "transform/numeric_util.hpp"
#include "transform/regression/regression.hpp"

namespace tvx::transform {

using spec::LinkageAxis;
using spec::LinkageMethod;

namespace {

// A name's position is the numeric value of its LinkageMethod: linkage_method_name and
// linkage_method_from_name cast between index and enumerator. The two orders must change together,
// or methods would silently trade names.
constexpr std::array<const char*, 7> kMethodNames = {"single",   "complete", "average", "weighted",
                                                     "centroid", "median",   "ward"};

// Cell (r, c) moves from index r * cols + c to c * rows + r, so every former column becomes
// contiguous. In a 2 x 3 matrix, cell (0, 2) goes from index 2 to index 4.
std::vector<double> transpose_row_major(const std::vector<double>& m, size_t rows, size_t cols) {
  std::vector<double> t(m.size());
  for (size_t r = 0; r < rows; ++r)
    for (size_t c = 0; c < cols; ++c) t[c * rows + r] = m[r * cols + c];
  return t;
}

// z-score each row: (v - mean) / sample sd; a constant (or NaN) row stays as it is. The row is
// read at unit magnitude (a power of two, exact; the z-scores have no unit), so that values near
// 1e200, whose squares pass the largest double, have their z-scores too.
void z_score_rows(std::vector<double>& m, size_t rows, size_t cols) {
  for (size_t r = 0; r < rows; ++r) {
    double* row = m.data() + r * cols;
    double largest = 0.0;
    // NaN and infinite cells are kept out of the magnitude, so the scale factor comes from the
    // finite values alone.
    for (size_t c = 0; c < cols; ++c)
      if (std::isfinite(row[c])) largest = std::max(largest, std::fabs(row[c]));
    const double f = numeric::unit_factor(numeric::unit_exponent(largest));
    double sum = 0.0;
    // NaN is not skipped here: a single NaN cell makes the sum, the mean and the variance NaN, and
    // the check on the variance then leaves the whole row as it was.
    for (size_t c = 0; c < cols; ++c) sum += row[c] * f;
    const double mean = sum / static_cast<double>(cols);
    double ss = 0.0;
    for (size_t c = 0; c < cols; ++c) ss += (row[c] * f - mean) * (row[c] * f - mean);
    // The divisor is cols - 1, held at 1 or more, so a row with a single cell does not divide by
    // zero; its variance is 0 and the row stays.
    const double var = ss / static_cast<double>(std::max<size_t>(cols, 2) - 1);
    // Written as a negation so that a NaN variance is caught along with a zero one.
    if (!(var > 0.0)) continue;
    const double sd = std::sqrt(var);
    // The mean and deviation are in the scaled unit, so the cell is scaled by f here too. A row 1,
    // 2, 3 becomes -1, 0, 1 whatever f is.
    for (size_t c = 0; c < cols; ++c) row[c] = (row[c] * f - mean) / sd;
  }
}

// Min-max scale each row onto [0, 1] (NaN ignored for the extent); a flat row stays.
void standard_scale_rows(std::vector<double>& m, size_t rows, size_t cols) {
  for (size_t r = 0; r < rows; ++r) {
    double* row = m.data() + r * cols;
    // The inverted start makes the first number set both ends. A row with nothing but NaN keeps lo
    // = inf and hi = -inf, so its span is -inf and the row is skipped below.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (size_t c = 0; c < cols; ++c) {
      if (std::isnan(row[c])) continue;
      lo = std::min(lo, row[c]);
      hi = std::max(hi, row[c]);
    }
    const double span = hi - lo;
    if (!(span > 0.0)) continue;
    // NaN cells stay NaN; the others map linearly, so 2, 4, 6 becomes 0, 0.5, 1.
    for (size_t c = 0; c < cols; ++c) row[c] = (row[c] - lo) / span;
  }
}

// Runs a row-wise step along either axis. For columns the matrix is transposed, the step gets the
// two dimensions swapped, and a second transpose restores the layout, so the caller's dimensions
// hold again afterwards.
template <class Step>
void along(std::vector<double>& m, size_t rows, size_t cols, LinkageAxis axis, Step step) {
  if (axis == LinkageAxis::Rows) {
    step(m, rows, cols);
  } else {
    m = transpose_row_major(m, rows, cols);
    step(m, cols, rows);
    m = transpose_row_major(m, cols, rows);
  }
}

arrow::ArrayRef i64_array(const std::vector<int64_t>& v) {
  arrow::PrimitiveBuilder<int64_t> b(arrow::make_type(arrow::TypeId::Int64));
  b.reserve(static_cast<int64_t>(v.size()));
  for (int64_t x : v) b.append(x);
  return b.finish();
}

// No slot is ever null, which fits the non-nullable fields these arrays are put under.
arrow::ArrayRef f64_array(const std::vector<double>& v) {
  arrow::PrimitiveBuilder<double> b(arrow::make_type(arrow::TypeId::Float64));
  b.reserve(static_cast<int64_t>(v.size()));
  for (double x : v) b.append(x);
  return b.finish();
}

// Appends the leaves under `node` in drawing order: the left child's leaves first.
void leaf_order(const std::vector<std::pair<int64_t, int64_t>>& merges, int64_t n, int64_t node,
                std::vector<int64_t>& out) {
  // Left children recurse, right children loop; the recursion depth is bounded by the tree's
  // left depth, so an explicit stack keeps deep (chain-like) trees off the call stack.
  std::vector<int64_t> pending{node};
  // A label below n is a leaf; a label v >= n stands for merge v - n. With n = 3 and merges (0,
  // 1), (2, 3), node 4 sets 3 aside and emits 2, then node 3 sets 1 aside and emits 0, then 1
  // follows: 2, 0, 1. The loop ends because children have smaller labels than their parent, which
  // the caller checks.
  while (!pending.empty()) {
    int64_t v = pending.back();
    pending.pop_back();
    while (v >= n) {
      const auto& m = merges[static_cast<size_t>(v - n)];
      pending.push_back(m.second);
      v = m.first;
    }
    out.push_back(v);
  }
}

}  // namespace

const char* linkage_method_name(LinkageMethod m) { return kMethodNames[static_cast<size_t>(m)]; }

// The match is exact, including case; an unknown name gives nullopt and leaves the error to the
// caller.
std::optional<LinkageMethod> linkage_method_from_name(std::string_view name) {
  for (size_t i = 0; i < kMethodNames.size(); ++i)
    if (name == kMethodNames[i]) return static_cast<LinkageMethod>(i);
  return std::nullopt;
}

// Gathers the features into a matrix with one observation per row, scales it, computes condensed
// distances and clusters them. Unusable input comes back as an error, while a broken internal
// assumption panics.
BatchResult linkage(const spec::LinkageSpec& spec, const arrow::RecordBatch& batch) {
  if (!batch.schema) panic("linkage: record batch without schema");
  // The features: every column of numbers, dates or times, read as the encodings read them.
  std::vector<size_t> features;
  for (size_t i = 0; i < batch.schema->fields.size(); ++i)
    if (reads_as_numbers(batch.schema->fields[i].type)) features.push_back(i);
  if (features.empty()) return err(std::string("linkage: input must have at least one column of numbers, dates or times"));

  // Row-major R x C; a null cell counts as NaN (its slot holds no defined value).
  const auto rows = static_cast<size_t>(batch.num_rows);
  size_t cols = features.size();
  std::vector<double> m(rows * cols);
  for (size_t c = 0; c < cols; ++c) {
    const arrow::ArrayData& col = *batch.columns[features[c]];
    // Float64 cells are read directly from the column; the other accepted types go through
    // array_as_f64 below.
    if (col.type.id == arrow::TypeId::Float64) {
      for (size_t r = 0; r < rows; ++r) {
        const auto i = static_cast<int64_t>(r);
        m[r * cols + c] = col.is_null(i) ? std::numeric_limits<double>::quiet_NaN() : col.value<double>(i);
      }
      continue;
    }
    const std::optional<arrow::OptF64s> read = arrow::array_as_f64(col);
    // The column passed reads_as_numbers above, so a failed read means the two functions disagree
    // and is not an input error.
    if (!read) panic("linkage: a feature column is not read as numbers");
    for (size_t r = 0; r < rows; ++r)
      m[r * cols + c] = (*read)[r] ? *(*read)[r] : std::numeric_limits<double>::quiet_NaN();
  }
  size_t n = rows;
  // From here on a row of m is an observation. For the column axis the batch's columns become the
  // n observations and its rows become their features, hence the exchange of the counts.
  if (spec.axis == LinkageAxis::Columns) {
    m = transpose_row_major(m, rows, cols);
    n = cols;
    cols = rows;
  }
  if (n < 2) return err("linkage: need at least 2 observations to cluster");
  const std::string metric = numeric::distance_metric_name(spec.metric);
  // The axis given to each scaling refers to m as it is now laid out, after any transpose above.
  // When both scalings are asked for, the min-max step works on the z-scores.
  if (spec.z_score) along(m, n, cols, *spec.z_score, z_score_rows);
  if (spec.standard_scale) along(m, n, cols, *spec.standard_scale, standard_scale_rows);
  // The features at unit magnitude by a power of two (exact), the heights brought back by it:
  // features near 1e200 (whose squared differences pass the largest double) or 1e-200 (whose
  // squares vanish) cluster as they do in any other unit. (The cosine and correlation
  // distances have no unit.)
  double largest = 0.0;
  for (double v : m)
    if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));
  // The exponent is held at -1022, that of the smallest normal double, so tiny features are scaled
  // up by at most 2^1022.
  const int unit = std::max(numeric::unit_exponent(largest), -1022);
  if (unit != 0)
    for (double& v : m) v = std::ldexp(v, -unit);
  const bool unitless = spec.metric == spec::DistanceMetric::Cosine || spec.metric == spec::DistanceMetric::Correlation;

  auto dist = numeric::condensed_distances(m, n, cols, spec.metric);
  if (!dist.ok()) return err("linkage: " + dist.error());
  std::vector<double> d = std::move(dist).value();
  // This has to come before clustering: NaN compares false with everything, so the minimum
  // searches there would pass over such pairs instead of failing.
  for (double v : d)
    if (!std::isfinite(v))
      return err("linkage: the " + metric +
                 " distances between observations include NaN or infinite values (from NaN, infinite or null "
                 "inputs); clustering needs finite distances");
  m = {};
  // The clustering overwrites d with squared or updated distances, so d must not be read as the
  // original distances after this call.
  std::vector<Merge> merges = hierarchical_clustering(d, n, spec.method);
  // Cosine and correlation heights did not change with the scaling, so multiplying them back would
  // falsify them.
  if (!unitless && unit != 0)
    for (Merge& g : merges) {
      // Scaling back can overflow even though the clustering itself stayed finite, so each height
      // is checked right after.
      g.height = std::ldexp(g.height, unit);
      if (std::isinf(g.height))
        return err("linkage: the " + metric +
                   " distances between observations pass the largest 64-bit float; give the features in a smaller "
                   "unit");
    }

  const size_t q = merges.size();
  std::vector<int64_t> node(q), left(q), right(q), size(q);
  std::vector<double> height(q);
  // Row k describes the node labelled n + k, since labels below n are the observations. With n = 3
  // the two rows are nodes 3 and 4, and left is the smaller child label.
  for (size_t k = 0; k < q; ++k) {
    node[k] = static_cast<int64_t>(n + k);
    left[k] = static_cast<int64_t>(merges[k].a);
    right[k] = static_cast<int64_t>(merges[k].b);
    height[k] = merges[k].height;
    size[k] = static_cast<int64_t>(merges[k].size);
  }
  auto schema = std::make_shared<arrow::Schema>();
  const auto i64 = arrow::make_type(arrow::TypeId::Int64), f64 = arrow::make_type(arrow::TypeId::Float64);
  // linkage_secondary_outputs reads left, right and distance by position (1, 2, 3), so this order
  // must not change on its own.
  schema->fields = {arrow::field("node_id", i64, false), arrow::field("left", i64, false),
                    arrow::field("right", i64, false), arrow::field("distance", f64, false),
                    arrow::field("n_obs", i64, false)};
  auto out = arrow::make_batch(schema, {i64_array(node), i64_array(left), i64_array(right), f64_array(height),
                                        i64_array(size)},
                               static_cast<int64_t>(q));
  if (!out.ok()) return err("linkage: " + out.error());
  return std::move(out).value();
}

// Rebuilds the tree from the merge table alone and derives the leaf order, the node coordinates
// and the segments from it. The order comes first because the leaf positions fix the x of every
// other node.
TransformResult<SecondaryOutputs> linkage_secondary_outputs(const spec::LinkageSpec& spec,
                                                            const arrow::RecordBatch& merges) {
  // Gives nullptr for a column that is absent or of another type, so each caller can report which
  // one it expected.
  const auto column = [&](size_t i, arrow::TypeId id) -> const arrow::ArrayData* {
    if (merges.columns.size() <= i || !merges.columns[i] || merges.columns[i]->type.id != id) return nullptr;
    return merges.columns[i].get();
  };
  const arrow::ArrayData* lc = column(1, arrow::TypeId::Int64);
  if (!lc) return err("linkage secondary: expected Int64 'left' column");
  const arrow::ArrayData* rc = column(2, arrow::TypeId::Int64);
  if (!rc) return err("linkage secondary: expected Int64 'right' column");
  const arrow::ArrayData* dc = column(3, arrow::TypeId::Float64);
  if (!dc) return err("linkage secondary: expected Float64 'distance' column");

  const int64_t q = merges.num_rows;
  // Each merge reduces the number of clusters by one, so q merges join q + 1 leaves. An empty
  // table yields a single leaf, 0, which is also the root.
  const int64_t n = q + 1;
  std::vector<std::pair<int64_t, int64_t>> pairs(static_cast<size_t>(q));
  std::vector<double> dist(static_cast<size_t>(q));
  for (int64_t k = 0; k < q; ++k) {
    // The range check also protects what follows: it keeps the indexing in bounds, makes
    // leaf_order descend to ever smaller labels, and lets the coordinates be filled in one pass.
    const int64_t a = lc->value<int64_t>(k), b = rc->value<int64_t>(k);
    // Children carry smaller labels than their parent; anything else is not a merge table.
    if (a < 0 || b < 0 || a >= n + k || b >= n + k) panic("linkage secondary: merge labels out of range");
    pairs[static_cast<size_t>(k)] = {a, b};
    dist[static_cast<size_t>(k)] = dc->value<double>(k);
  }

  std::vector<int64_t> order;
  order.reserve(static_cast<size_t>(n));
  // The last merge, labelled n + q - 1, is the root.
  leaf_order(pairs, n, n + q - 1, order);
  // A count other than n shows that some leaf was missed or repeated under the root.
  if (order.size() != static_cast<size_t>(n)) panic("linkage secondary: the merges do not form one tree");
  std::vector<int64_t> positions(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) positions[static_cast<size_t>(j)] = j;

  const auto i64 = arrow::make_type(arrow::TypeId::Int64), f64 = arrow::make_type(arrow::TypeId::Float64);
  SecondaryOutputs out;
  // With the name "a" the keys are "a_linkage", "a_order" and so on; without a name they are the
  // bare words.
  const auto key = [&](const char* word) { return spec.name ? *spec.name + "_" + word : std::string(word); };
  out.emplace_back(key("linkage"), merges);

  auto order_schema = std::make_shared<arrow::Schema>();
  order_schema->fields = {arrow::field("original_idx", i64, false), arrow::field("new_idx", i64, false)};
  auto order_batch = arrow::make_batch(order_schema, {i64_array(order), i64_array(positions)}, n);
  if (!order_batch.ok()) return err("linkage order: " + order_batch.error());
  out.emplace_back(key("order"), std::move(order_batch).value());

  const size_t nodes = static_cast<size_t>(2 * n - 1);
  std::vector<double> x(nodes), y(nodes, 0.0);
  std::vector<int64_t> ids(nodes);
  // order[j] is the leaf drawn at place j, so this stores the inverse: each leaf's x is its place.
  // Leaves keep y = 0.
  for (int64_t j = 0; j < n; ++j) x[static_cast<size_t>(order[static_cast<size_t>(j)])] = static_cast<double>(j);
  // Merges run in ascending order so both children already have an x. For the order 2, 0, 1 and
  // merges (0, 1), (2, 3), leaves 0 and 1 sit at 1 and 2, node 3 at 1.5, and node 4 at (0 + 1.5) /
  // 2 = 0.75.
  for (int64_t k = 0; k < q; ++k) {
    const auto& [a, b] = pairs[static_cast<size_t>(k)];
    x[static_cast<size_t>(n + k)] = (x[static_cast<size_t>(a)] + x[static_cast<size_t>(b)]) * 0.5;
    y[static_cast<size_t>(n + k)] = dist[static_cast<size_t>(k)];
  }
  for (size_t v = 0; v < nodes; ++v) ids[v] = static_cast<int64_t>(v);
  auto coords_schema = std::make_shared<arrow::Schema>();
  coords_schema->fields = {arrow::field("node_id", i64, false), arrow::field("x", f64, false),
                           arrow::field("y", f64, false)};
  auto coords = arrow::make_batch(coords_schema, {i64_array(ids), f64_array(x), f64_array(y)},
                                  static_cast<int64_t>(nodes));
  if (!coords.ok()) return err("linkage coords: " + coords.error());
  out.emplace_back(key("coords"), std::move(coords).value());

  std::vector<double> sx, sy, sx2, sy2;
  const size_t segs = static_cast<size_t>(3 * q);
  sx.reserve(segs);
  sy.reserve(segs);
  sx2.reserve(segs);
  sy2.reserve(segs);
  const auto segment = [&](double a, double b, double c, double d) {
    sx.push_back(a);
    sy.push_back(b);
    sx2.push_back(c);
    sy2.push_back(d);
  };
  for (int64_t k = 0; k < q; ++k) {
    const auto& [a, b] = pairs[static_cast<size_t>(k)];
    double xl = x[static_cast<size_t>(a)], yl = y[static_cast<size_t>(a)];
    double xr = x[static_cast<size_t>(b)], yr = y[static_cast<size_t>(b)];
    // The heights are swapped along with the positions, so each arm still ends at its own child.
    if (!(xl <= xr)) {
      std::swap(xl, xr);
      std::swap(yl, yr);
    }
    const double d = dist[static_cast<size_t>(k)];
    // Three segments per merge: from the left child to the merge height, across, and on to the
    // right child. Leaves at x = 1 and 2 merged at height 5 give (1, 0)-(1, 5), (1, 5)-(2, 5) and
    // (2, 5)-(2, 0). Centroid and median heights can fall below a child's, and the arms then run
    // the other way.
    segment(xl, yl, xl, d);
    segment(xl, d, xr, d);
    segment(xr, d, xr, yr);
  }
  auto seg_schema = std::make_shared<arrow::Schema>();
  seg_schema->fields = {arrow::field("x", f64, false), arrow::field("y", f64, false), arrow::field("x2", f64, false),
                        arrow::field("y2", f64, false)};
  auto seg_batch = arrow::make_batch(seg_schema, {f64_array(sx), f64_array(sy), f64_array(sx2), f64_array(sy2)},
                                     static_cast<int64_t>(segs));
  if (!seg_batch.ok()) return err("linkage segments: " + seg_batch.error());
  out.emplace_back(key("segments"), std::move(seg_batch).value());
  return out;
}

}  // namespace tvx::transform
