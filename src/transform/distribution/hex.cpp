// Hex: hexagonal binning (pointy side up) of two Float64 columns with a per-cell aggregate;
// six corner rows per occupied cell. The default size is worked out per axis (the plot's
// shape from the context), so that default hexagons stand about round on the plot.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "numeric/stats.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"
#include "transform/record_checks.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

struct Cell {
  uint64_t count = 0;
  double sum = 0.0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  std::vector<double> values;  // median, variance and standard deviation only
};

int64_t to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The axial cell of a point relative to the origin, by cube rounding (halves away from zero).
std::pair<int64_t, int64_t> hex_cell(double dx, double dy, double s) {
  const double q = (dx * 0.5773502691896257 + dy / -3.0) / s;
  const double r = (dy * 0.6666666666666666) / s;
  const double t = -q - r;
  double rq = std::round(q), rr = std::round(r);
  const double rt = std::round(t);
  const double dq = std::fabs(rq - q), dr = std::fabs(rr - r), dt = std::fabs(rt - t);
  if (dq > dr && dq > dt) {
    rq = -rt - rr;
  } else if (dt > dr) {
    // q and r stay
  } else {
    rr = -rq - rt;
  }
  return {to_i64(rq), to_i64(rr)};
}

double cell_value(const std::string& agg, Cell& c) {
  const double n = static_cast<double>(c.count);
  if (agg == "count") return n;
  if (agg == "sum") return c.sum;
  if (agg == "mean") return c.sum / n;
  if (agg == "min") return c.min;
  if (agg == "max") return c.max;
  if (agg == "var" || agg == "std") {
    if (c.count < 2) return std::nan("");
    double var = numeric::squares_about_mean(c.values, c.sum / n) / (n - 1.0);
    if (!(var >= 0.0)) var = 0.0;
    return agg == "var" ? var : std::sqrt(var);
  }
  // median
  sort_f64_ascending(c.values);
  const size_t k = c.values.size();
  if (k % 2 == 1) return c.values[k / 2];
  return (c.values[k / 2 - 1] + c.values[k / 2]) * 0.5;
}

}  // namespace

BatchResult stat_hex(const spec::HexSpec& spec, const arrow::RecordBatch& batch, const TransformContext& context) {
  const arrow::Schema& schema = *batch.schema;
  auto lookup = [&](const std::string& name) -> TransformResult<size_t> {
    const auto idx = schema.find(name);
    if (!idx) return err("stat_hex: " + fill_message("column '{}' not found", {name}));
    if (!reads_as_numbers(schema.fields[*idx].type))
      return err("stat_hex: " + fill_message("column '{}' must hold numbers, dates or times", {name}));
    return *idx;
  };
  TVX_TRY_ASSIGN(const size_t xi, lookup(spec.x));
  TVX_TRY_ASSIGN(const size_t yi, lookup(spec.y));
  if (auto fault = check_hex_aggregate(spec, CheckVoice::Run)) return err(std::move(*fault));
  const bool counting = spec.aggregate == "count";
  const arrow::ArrayData* fcol = nullptr;
  arrow::ArrayRef field_values;
  if (spec.field) {
    TVX_TRY_ASSIGN(const size_t fi, lookup(*spec.field));
    field_values = numbers_column(batch.columns[fi]);
    fcol = field_values.get();
    if (fcol->type.id != TypeId::Float64)
      return err("stat_hex: " + fill_message("expected Float64Array for field column '{}'", {*spec.field}));
  }
  const arrow::ArrayRef x_values = numbers_column(batch.columns[xi]), y_values = numbers_column(batch.columns[yi]);
  const arrow::ArrayData& xc = *x_values;
  const arrow::ArrayData& yc = *y_values;
  if (xc.type.id != TypeId::Float64) return err("stat_hex: " + fill_message("expected Float64Array for column '{}'", {spec.x}));
  if (yc.type.id != TypeId::Float64) return err("stat_hex: " + fill_message("expected Float64Array for column '{}'", {spec.y}));

  struct Point {
    double x, y, v;
  };
  std::vector<Point> points;
  RowsLeftOut left;  // points left out: a point at infinity (or of no value) has no cell
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    const bool x_valid = xc.is_valid(r), y_valid = yc.is_valid(r);
    const double x = x_valid ? xc.value<double>(r) : 0.0, y = y_valid ? yc.value<double>(r) : 0.0;
    const bool v_valid = counting || fcol->is_valid(r);
    const double v = counting || !v_valid ? 0.0 : fcol->value<double>(r);
    if (!left.keep(x_valid, x, y_valid, y, v_valid, v)) continue;
    points.push_back({x, y, v});
  }

  std::vector<double> hx, hy, value;
  std::vector<int64_t> ids;
  auto build = [&]() -> BatchResult {
    TVX_TRY_ASSIGN(arrow::RecordBatch out,
                   assemble_batch({arrow::field("hex_x", f64_type(), false), arrow::field("hex_y", f64_type(), false),
                                   arrow::field("hex_id", arrow::make_type(TypeId::Int64), false),
                                   arrow::field("value", f64_type(), false)},
                                  {f64_column(hx), f64_column(hy), i64_column(ids), f64_column(value)},
                                  static_cast<int64_t>(ids.size()), "stat_hex"));
    return with_rows_left_out(std::move(out), "stat_hex", left,
                              spec.field ? "'" + spec.x + "', '" + spec.y + "' or '" + *spec.field + "'"
                                         : "'" + spec.x + "' or '" + spec.y + "'");
  };
  if (points.empty()) return build();

  double xmin = points[0].x, xmax = points[0].x, ymin = points[0].y, ymax = points[0].y;
  for (const Point& p : points) {
    xmin = std::min(xmin, p.x);
    xmax = std::max(xmax, p.x);
    ymin = std::min(ymin, p.y);
    ymax = std::max(ymax, p.y);
  }
  // The size along each axis, in its own units: a given bin_size on both; by default a
  // thirtieth of the x range across, and along y a thirtieth of the y range times the width of
  // the plot over its height (the canvas's, when the chart is drawn; else alike), so that the
  // hexagons stand about round on the plot whatever the units of the two axes.
  double sx = 1.0, sy = 1.0;
  if (spec.bin_size) {
    sx = sy = *spec.bin_size;
  } else {
    if (xmin != xmax) sx = (xmax - xmin) / 30.0;
    const auto& plot = context.plot_size;
    const double across = plot && plot->width > 0 && plot->height > 0
                              ? static_cast<double>(plot->width) / static_cast<double>(plot->height)
                              : 1.0;
    sy = ymin != ymax ? (ymax - ymin) / 30.0 * across : sx;
  }
  if (!(std::isfinite(sx) && sx > 0.0 && std::isfinite(sy) && sy > 0.0)) {
    if (spec.bin_size) return err(std::string("stat_hex: bin_size must be a positive finite number"));
    // (finite points whose range passes the largest double)
    return err("stat_hex: the points of '" + spec.x + "' and '" + spec.y +
               "' span more than the largest 64-bit float; give a bin_size");
  }
  // (x is measured in sizes along y, so that one size serves the cell arithmetic)
  const double x_in_y = sy / sx;

  std::map<std::pair<int64_t, int64_t>, Cell> cells;
  for (const Point& p : points) {
    Cell& c = cells[hex_cell((p.x - xmin) * x_in_y, p.y - ymin, sy)];
    ++c.count;
    if (counting) continue;
    c.sum += p.v;
    if (p.v < c.min) c.min = p.v;
    if (p.v > c.max) c.max = p.v;
    if (spec.aggregate == "median" || spec.aggregate == "var" || spec.aggregate == "std") c.values.push_back(p.v);
  }

  // Identifiers q * 65536 + r name a cell uniquely only while |r| < 32768; a grid that reaches
  // further numbers its cells in output order instead.
  bool packed_ids = true;
  for (const auto& [qr, cell] : cells) {
    const auto [q, r] = qr;
    if (r <= -32768 || r >= 32768 || q <= -(int64_t{1} << 46) || q >= (int64_t{1} << 46)) packed_ids = false;
  }
  const size_t rows = cells.size() * 6;
  hx.reserve(rows);
  hy.reserve(rows);
  ids.reserve(rows);
  value.reserve(rows);
  int64_t ordinal = 0;
  for (auto& [qr, cell] : cells) {
    const auto [q, r] = qr;
    const double v = cell_value(spec.aggregate, cell);
    const double cx = xmin + sx * (static_cast<double>(q) * 1.7320508075688772 + static_cast<double>(r) * 0.8660254037844386);
    const double cy = ymin + sy * (static_cast<double>(r) * 1.5);
    const int64_t id = packed_ids ? q * 65536 + r : ordinal;
    ++ordinal;
    for (int corner = 0; corner < 6; ++corner) {
      const double angle = (static_cast<double>(30 + 60 * corner) * 3.141592653589793) / 180.0;
      hx.push_back(cx + sx * std::cos(angle));
      hy.push_back(cy + sy * std::sin(angle));
      ids.push_back(id);
      value.push_back(v);
    }
  }
  return build();
}

}  // namespace tvx::transform
