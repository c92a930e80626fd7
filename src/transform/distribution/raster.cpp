// Raster: (x, y) points binned onto a uniform pixel grid and aggregated per pixel; one row
// holding the extent, the grid size and the normalised pixels as little-endian doubles.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "transform/buffer_pool.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/record_checks.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

// The pixel doubles are copied out with memcpy, so their byte order is the machine's own. On a
// big-endian target the column would come out reversed, hence a failed build rather than wrong
// data.
static_assert(std::endian::native == std::endian::little, "pixel bytes are written in memory order");

// Casting a NaN or out-of-range double to an integer is undefined behaviour, so those cases are
// settled first. The upper test uses >= because 2^63 is one past the largest int64_t, while -2^63
// itself fits and needs only a strict <.
int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Maps v to one of n equal bins over lo to hi. With lo 0, hi 10 and n 5, v = 5 gives floor(2.5) =
// bin 2, while v = 10 gives 5 and is clamped to 4, so the greatest value shares the last bin.
// Needs n > 0: with n = 0 the clamp yields -1, which wraps to a huge index.
uint64_t bin_index(double v, double lo, double hi, uint32_t n) {
  int64_t i = saturating_i64(std::floor(((v - lo) / (hi - lo)) * static_cast<double>(n)));
  if (i < 0) i = 0;
  if (i >= static_cast<int64_t>(n)) i = static_cast<int64_t>(n) - 1;
  return static_cast<uint64_t>(i);
}

}  // namespace

BatchResult stat_raster(const spec::RasterSpec& spec, const arrow::RecordBatch& batch,
                        const TransformContext& context) {
  const arrow::Schema& schema = *batch.schema;
  size_t idx[2];
  const std::string* names[2] = {&spec.x, &spec.y};
  for (int a = 0; a < 2; ++a) {
    const auto i = schema.find(*names[a]);
    if (!i) return err("stat_raster: " + fill_message("column '{}' not found", {*names[a]}));
    if (!reads_as_numbers(schema.fields[*i].type))
      return err("stat_raster: " + fill_message("column '{}' must hold numbers, dates or times", {*names[a]}));
    idx[a] = *i;
  }
  if (auto fault = check_raster_aggregate(spec, "stat_raster")) return err(std::move(*fault));
  // When this is true the binning pass reads fcol without testing for null, so mean and sum depend
  // on a field column being set by then.
  const bool summing = spec.aggregate == "mean" || spec.aggregate == "sum";
  const arrow::ArrayData* fcol = nullptr;
  arrow::ArrayRef field_values;
  if (spec.field) {
    const auto fi = schema.find(*spec.field);
    if (!fi) return err("stat_raster: " + fill_message("column '{}' not found", {*spec.field}));
    if (!reads_as_numbers(schema.fields[*fi].type))
      return err("stat_raster: " + fill_message("column '{}' must hold numbers, dates or times", {*spec.field}));
    field_values = numbers_column(batch.columns[*fi]);
    // A borrowed pointer: field_values owns the converted column and has to outlive every use of
    // fcol. A null fcol means no field was given.
    fcol = field_values.get();
    if (fcol->type.id != TypeId::Float64)
      return err("stat_raster: " + fill_message("expected Float64Array for field column '{}'", {*spec.field}));
  }

  if (auto fault = check_raster_resolution(spec, "stat_raster")) return err(std::move(*fault));
  // These sizes stand when the resolution is "screen" and the context carries no plot size.
  uint32_t W = 256, H = 256;
  switch (spec.resolution.v.index()) {
    case 1: W = H = std::get<spec::ResolutionSpec::Fixed>(spec.resolution.v).n; break;
    case 2:
      W = std::get<spec::ResolutionSpec::Xy>(spec.resolution.v).width;
      H = std::get<spec::ResolutionSpec::Xy>(spec.resolution.v).height;
      break;
    default:  // "screen"
      if (context.plot_size) {
        W = context.plot_size->width;
        H = context.plot_size->height;
      }
  }
  // Settled before any per-pixel vector is allocated. The count is held in 64 bits because a
  // product of two uint32_t values can wrap.
  TVX_TRY_ASSIGN(const uint64_t cells, checked_grid_cells(W, H, "stat_raster"));

  // Keeps the converted columns alive for the rest of the function, since xc and yc are references
  // into them.
  const arrow::ArrayRef read[2] = {numbers_column(batch.columns[idx[0]]), numbers_column(batch.columns[idx[1]])};
  for (int a = 0; a < 2; ++a)
    if (read[a]->type.id != TypeId::Float64)
      return err("stat_raster: " + fill_message("expected Float64Array for column '{}'", {*names[a]}));
  const arrow::ArrayData& xc = *read[0];
  const arrow::ArrayData& yc = *read[1];

  // Kept points: both coordinates valid and finite (a point at infinity has no pixel), and
  // with a field, a valid, non-NaN field value. One pass finds the extent, a second bins.
  const bool no_nulls = xc.null_count == 0 && yc.null_count == 0 && (!fcol || fcol->null_count == 0);
  // Both passes go through this one test, so N, the extent and the pixel counts describe the same
  // points. An infinite field value is kept; only null or NaN drops the row.
  auto kept = [&](int64_t r) {
    if (!no_nulls && (!xc.is_valid(r) || !yc.is_valid(r) || (fcol && !fcol->is_valid(r)))) return false;
    if (!std::isfinite(xc.value<double>(r)) || !std::isfinite(yc.value<double>(r))) return false;
    return !fcol || !std::isnan(fcol->value<double>(r));
  };
  size_t N = 0;
  int64_t first_kept = 0;
  // The bounds start inverted, so the first kept point replaces all four.
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
  RowsLeftOut left;  // points left out: a point at infinity (or of no value) has no pixel
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    if (!kept(r)) {
      left.keep(xc.is_valid(r), xc.value<double>(r), yc.is_valid(r), yc.value<double>(r), !fcol || fcol->is_valid(r),
                fcol ? fcol->value<double>(r) : 0.0);
      continue;
    }
    const double x = xc.value<double>(r), y = yc.value<double>(r);
    if (N++ == 0) first_kept = r;
    xmin = std::min(xmin, x);
    xmax = std::max(xmax, x);
    ymin = std::min(ymin, y);
    ymax = std::max(ymax, y);
  }
  if (N == 0) {
    // With no point kept, a unit extent stands in for the infinities, and every pixel stays NaN.
    xmin = 0.0, xmax = 1.0, ymin = 0.0, ymax = 1.0;
  } else {
    // bin_index divides by the extent, so a zero width would give 0 / 0. If every x is 5, the
    // extent becomes 5 to 6 and all points fall in column 0.
    if (xmin == xmax) xmax = xmin + 1.0;
    if (ymin == ymax) ymax = ymin + 1.0;
  }

  // A pixel no point reaches keeps this NaN, which tells it apart from a computed 0.
  std::vector<double> values(static_cast<size_t>(cells), std::nan(""));
  if (cells > 0) {
    std::vector<uint64_t> count(static_cast<size_t>(cells), 0);
    // The field's values are summed as deviations from the first one kept: values far from 0
    // against their spread keep the digits of that spread (plain sums of the values would not).
    const double first = summing && N > 0 ? fcol->value<double>(first_kept) : 0.0;
    // An infinite origin would turn the deviation of an equal infinity into NaN, so 0 is used and
    // the sums are then plain ones.
    const double origin = std::isfinite(first) ? first : 0.0;
    std::vector<double> sum(summing ? static_cast<size_t>(cells) : 0, 0.0);
    for (int64_t r = 0; r < batch.num_rows && N > 0; ++r) {
      if (!kept(r)) continue;
      // Row-major, with row 0 at the smallest y: for W = 4, y bin 2 and x bin 3 give index 11. The
      // multiplication is done in 64 bits because bin_index returns uint64_t.
      const size_t p = static_cast<size_t>(bin_index(yc.value<double>(r), ymin, ymax, H) * W +
                                           bin_index(xc.value<double>(r), xmin, xmax, W));
      ++count[p];
      if (summing) sum[p] += fcol->value<double>(r) - origin;
    }
    // One pixel's area in data units, used by density. An extent of 10 by 5 on a 5 x 5 grid gives
    // 2 x 1 = 2; a pixel with 3 of 6 points then gets 3 / (2 * 6) = 0.25.
    const double area = ((ymax - ymin) / static_cast<double>(H)) * ((xmax - xmin) / static_cast<double>(W));
    const std::string& agg = spec.aggregate;
    for (size_t p = 0; p < values.size(); ++p) {
      const uint64_t k = count[p];
      if (k == 0) continue;
      const double dk = static_cast<double>(k);
      double v;
      if (agg == "count") {
        v = dk;
      } else if (agg == "sum") {
        // Puts the origin back once per point: values 100 and 102 with origin 100 leave a
        // deviation sum of 2, so the sum is 200 + 2 = 202 and the mean 100 + 2 / 2 = 101.
        v = origin * dk + sum[p];
      } else if (agg == "mean") {
        v = origin + sum[p] / dk;
      } else if (agg == "any") {
        v = 1.0;
      } else {  // density
        v = (area == 0.0 || N == 0) ? 0.0 : dk / (area * static_cast<double>(N));
      }
      // Masked before normalising, so a sparse pixel looks empty and cannot set the maximum.
      if (spec.min_count && k < *spec.min_count) v = std::nan("");
      // Adding 1 keeps 0 at 0 and avoids the logarithm of 0; negative sums or means become 0.
      if (spec.log_scale && !std::isnan(v)) v = v < 0.0 ? 0.0 : std::log(v + 1.0);
      values[p] = v;
    }
  }
  std::vector<double> norm;
  if (summing) {
    // Sums and means span their own range, least to greatest: an offset or a negative value
    // keeps the contrast between pixels (an image of one value is drawn at the top).
    norm = normalize_to_range(values);
  } else {
    // Stays 0 when no pixel holds a finite value above 0.
    double M = 0.0;
    for (double v : values)
      if (std::isfinite(v) && v > M) M = v;
    norm = normalize_by_max(values, M);
  }

  // Rows from the top of the grid (largest y) down, each from the left.
  const size_t bytes = static_cast<size_t>(cells) * 8;
  auto mem = acquire_buffer(bytes);
  // norm runs from the smallest y upwards, so rows are copied in reverse: with H = 3, output row 0
  // takes norm row 2.
  for (uint32_t row = 0; row < H; ++row)
    std::memcpy(mem.get() + static_cast<size_t>(row) * W * 8, norm.data() + static_cast<size_t>(H - 1 - row) * W,
                static_cast<size_t>(W) * 8);
  auto pixels = std::make_shared<arrow::ArrayData>();
  pixels->type = arrow::make_type(TypeId::Binary);
  pixels->length = 1;
  // Binary offsets are 32-bit, so the byte count must fit int32_t, which means at most 268,435,455
  // pixels.
  const int32_t offsets[2] = {0, static_cast<int32_t>(bytes)};
  // Arrow's order for a Binary array: validity (empty, as nothing is null), offsets, then data.
  // The single value spans the whole image.
  pixels->buffers = {arrow::Buffer{}, i32_column(offsets)->buffers[1], as_arrow_buffer(mem)};

  const auto f64 = f64_type();
  const auto u32 = arrow::make_type(TypeId::UInt32);
  const double ext[4] = {xmin, xmax, ymin, ymax};
  const uint32_t size[2] = {W, H};
  TVX_TRY_ASSIGN(arrow::RecordBatch out,
                 assemble_batch({arrow::field("x_min", f64, false), arrow::field("x_max", f64, false),
                                 arrow::field("y_min", f64, false), arrow::field("y_max", f64, false),
                                 arrow::field("width", u32, false), arrow::field("height", u32, false),
                                 arrow::field("pixel_data", arrow::make_type(TypeId::Binary), false)},
                                {f64_column(std::span(ext, 1)), f64_column(std::span(ext + 1, 1)),
                                 f64_column(std::span(ext + 2, 1)), f64_column(std::span(ext + 3, 1)),
                                 u32_column(std::span(size, 1)), u32_column(std::span(size + 1, 1)), pixels},
                                1, "stat_raster"));
  return with_rows_left_out(std::move(out), "stat_raster", left,
                            fcol ? "'" + spec.x + "', '" + spec.y + "' or '" + *spec.field + "'"
                                 : "'" + spec.x + "' or '" + spec.y + "'");
}

}  // namespace tvx::transform
