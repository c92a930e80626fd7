// Image marks: one picture per row from a data URL held in the data, or one raster (a grid of
// values coloured through a colormap, encoded as PNG) stretched over its data rectangle.
#include <cmath>
#include <cstring>

#include "base/limits.hpp"
#include "color/scheme.hpp"
#include "raster/png.hpp"
#include "render/marks/marks.hpp"

namespace tvx::render {

namespace {

// Largest raster drawn: 4096 × 4096 pixels (a 64 MiB colour buffer).
constexpr std::uint64_t kMaxRasterPixels = limits::kRasterMarkPixels;

bool starts_with_folded(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t k = 0; k < lower_prefix.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(s[k])) != lower_prefix[k]) return false;
  return true;
}

// The group of a table the arm cannot read as its input at all: no row of it is data it reads.
SceneMarkGroup no_rows_read(const MarkBuildContext& ctx) {
  if (ctx.rows) ctx.rows->none_read();
  return empty_group(SceneMarkKind::Image);
}

SceneMarkGroup picture_rows(const MarkBuildContext& ctx) {
  const spec::Encoding& e = ctx.encoding;
  if (ctx.batch.num_rows == 0 || !e.x || !e.y) return empty_group(SceneMarkKind::Image);
  auto xs = read_f64(ctx.batch, e.x), ys = read_f64(ctx.batch, e.y);
  if (!xs || !ys) return empty_group(SceneMarkKind::Image);
  auto urls = read_strings(ctx.batch, e.url);
  if (!urls) return no_rows_read(ctx);
  std::optional<arrow::OptF64s> widths, heights;
  if (auto w = arrow::column_as_f64(ctx.batch, "width"); w.ok()) widths = std::move(w.value());
  if (auto h = arrow::column_as_f64(ctx.batch, "height"); h.ok()) heights = std::move(h.value());
  const double default_w = ctx.style.width.value_or(32), default_h = ctx.style.height.value_or(32);

  SceneMarkGroup g = empty_group(SceneMarkKind::Image);
  std::uint64_t rejected = 0;
  const auto n = static_cast<std::size_t>(ctx.batch.num_rows);
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<std::string>& url = i < urls->size() ? (*urls)[i] : std::nullopt;
    if (!url || url->empty()) {
      ctx.left_out(i, LeftOutWhy::NoValue, "url", e.url->field);
      continue;
    }
    if (!is_safe_image_source(*url)) {
      ++rejected;
      ctx.left_out(i, LeftOutWhy::SaidApart);
      continue;
    }
    auto x = present_at(xs, i), y = present_at(ys, i);
    if (!x || !y) continue;
    auto px = ctx.scales.x.map_value(*x), py = ctx.scales.y.map_value(*y);
    if (!px || !py) continue;
    const double w = present_at(widths, i).value_or(default_w);
    const double h = present_at(heights, i).value_or(default_h);
    g.nodes.push_back(ImageNode{*px - w / 2, *py - h / 2, w, h, ImageData(*url), false});
    g.data_indices->push_back(i);
  }
  if (rejected > 0 && ctx.warnings)
    ctx.warnings->push_back(RenderWarning{warning_kind::ImageSourceRejected{"mark_image", rejected}});
  return g;
}

const arrow::ArrayData* typed_column(const arrow::RecordBatch& b, std::string_view name, arrow::TypeId id) {
  auto c = b.column_by_name(name);
  if (!c || c->type.id != id || c->length < 1 || c->is_null(0)) return nullptr;
  return c.get();
}

SceneMarkGroup raster(const MarkBuildContext& ctx) {
  using arrow::TypeId;
  const arrow::RecordBatch& b = ctx.batch;
  // (a table that is no raster record, of another shape, draws nothing: it holds no rows of data)
  if (b.num_rows != 1) return no_rows_read(ctx);
  const auto* x_min = typed_column(b, "x_min", TypeId::Float64);
  const auto* x_max = typed_column(b, "x_max", TypeId::Float64);
  const auto* y_min = typed_column(b, "y_min", TypeId::Float64);
  const auto* y_max = typed_column(b, "y_max", TypeId::Float64);
  const auto* width = typed_column(b, "width", TypeId::UInt32);
  const auto* height = typed_column(b, "height", TypeId::UInt32);
  const auto* pixels = typed_column(b, "pixel_data", TypeId::Binary);
  if (!x_min || !x_max || !y_min || !y_max || !width || !height || !pixels) return no_rows_read(ctx);
  const std::uint64_t w = width->value<std::uint32_t>(0), h = height->value<std::uint32_t>(0);
  if (w == 0 || h == 0) return no_rows_read(ctx);
  const std::uint64_t count = w * h;  // both below 2^32: no overflow
  if (count > kMaxRasterPixels) {
    // (said here, once: the ledger does not count it again)
    if (ctx.warnings) ctx.warnings->push_back(RenderWarning{warning_kind::RasterTooLarge{w, h, kMaxRasterPixels}});
    ctx.left_out(0, LeftOutWhy::SaidApart);
    return empty_group(SceneMarkKind::Image);
  }
  const std::string_view data = pixels->string_at(0);
  if (data.size() % 8 != 0 || data.size() / 8 != count) return no_rows_read(ctx);
  // Under a flip the grid's x extent lies along y and its y extent along x: the grid is turned so
  // that its largest y stands right and its largest x at the top.
  const bool flip = ctx.coord && std::holds_alternative<spec::coord::Flip>(*ctx.coord);
  const arrow::ArrayData *across_min = flip ? y_min : x_min, *across_max = flip ? y_max : x_max;
  const arrow::ArrayData *up_min = flip ? x_min : y_min, *up_max = flip ? x_max : y_max;
  auto left = ctx.scales.x.map_value(across_min->value<double>(0));
  auto right = ctx.scales.x.map_value(across_max->value<double>(0));
  auto bottom = ctx.scales.y.map_value(up_min->value<double>(0));
  auto top = ctx.scales.y.map_value(up_max->value<double>(0));
  if (!left || !right || !bottom || !top) return empty_group(SceneMarkKind::Image);

  const color::ContinuousScheme scheme = raster_scheme(ctx);
  std::vector<std::uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(count) * 4);
  // The pixel drawn k-th: rows from the top, each from the left; turned, the drawn pixel at row
  // r and column c is the grid's pixel at row h - 1 - c and column w - 1 - r.
  const std::uint64_t drawn_w = flip ? h : w;
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t at = flip ? (h - 1 - k % drawn_w) * w + (w - 1 - k / drawn_w) : k;
    std::uint64_t bits = 0;
    for (int byte = 7; byte >= 0; --byte)
      bits = bits << 8 | static_cast<unsigned char>(data[static_cast<std::size_t>(at * 8) + byte]);
    double v;
    std::memcpy(&v, &bits, 8);
    if (std::isnan(v)) {
      rgba.insert(rgba.end(), {0, 0, 0, 0});
      continue;
    }
    const Color c = scheme.sample(v);
    rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
  }
  InlineImage img;
  img.bytes = raster::encode_rgba_png(static_cast<std::uint32_t>(flip ? h : w), static_cast<std::uint32_t>(flip ? w : h),
                                     rgba);
  img.mime = ImageMime::Png;
  SceneMarkGroup g = empty_group(SceneMarkKind::Image);
  g.nodes.push_back(
      ImageNode{*left, *top, std::fabs(*right - *left), std::fabs(*bottom - *top), ImageData(std::move(img)), flip});
  g.data_indices->push_back(0);
  return g;
}

}  // namespace

bool is_safe_image_source(std::string_view url) {
  if (url.substr(0, 5) != "data:") return false;
  const std::string_view rest = url.substr(5);
  for (std::string_view type : {std::string_view("image/png"), std::string_view("image/jpeg")}) {
    if (!starts_with_folded(rest, type)) continue;
    if (rest.size() > type.size() && (rest[type.size()] == ';' || rest[type.size()] == ',')) return true;
  }
  return false;
}

SceneMarkGroup build_image_marks(const MarkBuildContext& ctx) {
  if (ctx.encoding.url) return picture_rows(ctx);
  return raster(ctx);
}

}  // namespace tvx::render
