// The render road end to end: a chart (its mark, every channel, layers, a facet, a position
// adjustment, a coordinate system) over a small table of every column type, drawn as SVG and,
// as the input asks, as PNG and as the interactive scene. A PNG is the rasterised SVG, byte
// for byte.
//
// The input, byte by byte (a byte past the end reads as 0):
//   rows (1 + b % 8); for each of the six columns c0..c5 its type (b % 6: float64, int64, text,
//   timestamp, boolean, date32) and one value byte per row (0x80: null; huge values at a few
//   bytes of the number columns: 2^62, 2^53 + 1 and the int64 ends, 1e300 and -1e300, so that a
//   table of one row holds a single huge value);
//   the chart: mark (b % 15), one byte per channel in the channel set's order (1..30: column
//   (b - 1) % 6 with type (b - 1) / 6, none, quantitative, nominal, ordinal, temporal; else
//   unset), position (b % 5: none, identity, dodge, jitter, stack);
//   layers (b % 4; 0: none), each as the chart's mark, channels and position;
//   facet (b % 4: none, wrap, grid over a second column, wrap with independent axes), its
//   column byte, its row column byte, its column count byte;
//   coordinates (b % 4: cartesian, flip, polar, cartesian with domains), for the last a byte of
//   which domains (b % 4: x, y, both, x without clip) and of their unit (b % 2: the halves of the
//   number columns, the days of the time columns) and two value bytes each; canvas (b % 3: 240 x 180,
//   400 x 300, 90 x 60); outputs (b % 4: bit 0 PNG, bit 1 the interactive scene);
//   a grouped density in place of that chart (b % 4: none, Kde2D then Contour's lines, its
//   filled regions, Kde), its x, y and group column bytes (any type), its grid byte (n = 2 + b %
//   32) and its levels byte (1 + b % 6), the density coloured by its group.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "fuzz.hpp"
#include "layout/theme.hpp"
#include "output/interactive.hpp"
#include "output/svg_render.hpp"
#include "raster/rasterize.hpp"
#include "render/request.hpp"
#include "spec/chart.hpp"

namespace {

using tvx::fuzz::Bytes;
namespace arrow = tvx::arrow;

constexpr int kColumns = 6;
constexpr uint8_t kNull = 0x80;

arrow::ArrayRef column(Bytes& b, size_t rows) {
  const unsigned kind = b.u8() % 6;
  std::vector<uint8_t> raw(rows);
  for (auto& v : raw) v = b.u8();
  auto each = [&](auto value) {
    std::vector<std::optional<decltype(value(0))>> out;
    for (uint8_t v : raw) out.push_back(v == kNull ? std::nullopt : std::optional(value(static_cast<int8_t>(v))));
    return out;
  };
  switch (kind) {
    case 0:  // halves; 0x7f is NaN, 0x7e, 0x7d and 0x7c huge
      return arrow::make_primitive<double>(arrow::make_type(arrow::TypeId::Float64), each([](int8_t v) {
        switch (v) {
          case 127: return std::nan("");
          case 126: return 0x1p62;
          case 125: return 1e300;
          case 124: return -1e300;
          default: return v / 2.0;
        }
      }));
    case 1:  // 0x81 .. 0x84 huge
      return arrow::make_primitive<int64_t>(arrow::make_type(arrow::TypeId::Int64), each([](int8_t v) {
        switch (v) {
          case -127: return int64_t{1} << 62;
          case -126: return (int64_t{1} << 53) + 1;
          case -125: return std::numeric_limits<int64_t>::max();
          case -124: return std::numeric_limits<int64_t>::min();
          default: return static_cast<int64_t>(v);
        }
      }));
    case 2: {
      static const char* const kTexts[] = {"a", "b", "c", "d", "e <&> \"f\""};
      return arrow::make_strings(each([](int8_t v) { return std::string(kTexts[static_cast<uint8_t>(v) % 5]); }));
    }
    case 3:  // days from 2023-11-14, in milliseconds
      return arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Millisecond),
                                            each([](int8_t v) { return 1700000000000 + v * int64_t{86400000}; }));
    case 4: return arrow::make_bool(each([](int8_t v) { return (v & 1) != 0; }));
    default:
      return arrow::make_primitive<int32_t>(arrow::make_type(arrow::TypeId::Date32),
                                            each([](int8_t v) { return 19000 + static_cast<int32_t>(v); }));
  }
}

std::string name(unsigned c) { return "c" + std::to_string(c); }

// "mark":..., "encoding":{...}, "position":... of the chart or of a layer.
void mark_and_channels(Bytes& b, std::string& out) {
  const auto& marks = tvx::spec::mark_type_names();
  out += "\"mark\":\"" + std::string(marks[b.below(marks.size())]) + "\",\"encoding\":{";
  static const char* const kTypes[] = {nullptr, "quantitative", "nominal", "ordinal", "temporal"};
  bool first = true;
  for (const auto& slot : tvx::spec::encoding_channel_slots()) {
    const unsigned v = b.u8();
    if (v < 1 || v > 30) continue;
    if (!first) out += ',';
    first = false;
    out += "\"" + std::string(slot.key) + "\":{\"field\":\"" + name((v - 1) % kColumns) + "\"";
    if (const char* type = kTypes[(v - 1) / kColumns]) out += std::string(",\"type\":\"") + type + "\"";
    out += '}';
  }
  out += '}';
  static const char* const kPositions[] = {
      nullptr, R"({"type":"identity"})", R"({"type":"dodge"})", R"({"type":"jitter","axis":"both","width":0.4,"seed":7})",
      R"({"type":"stack"})"};
  if (const char* p = kPositions[b.below(5)]) out += std::string(",\"position\":") + p;
}

// A grouped density: Kde2D (or Kde) of columns over the groups of a column of any type, then
// Contour's lines or filled regions, coloured by the group; none for b % 4 = 0.
std::optional<std::string> grouped_density_json(Bytes& b) {
  const unsigned kind = b.below(4);
  const std::string x = name(b.below(kColumns)), y = name(b.below(kColumns)), g = name(b.below(kColumns));
  const std::string n = std::to_string(2 + b.below(32)), levels = std::to_string(1 + b.below(6));
  if (kind == 0) return std::nullopt;
  if (kind == 3)
    return R"({"mark":"line","encoding":{"x":{"field":"value"},"y":{"field":"density"},"color":{"field":")" + g +
           R"("}},"transforms":[{"type":"kde","field":")" + x + R"(","n":)" + n + R"(,"groupby":")" + g + R"("}]})";
  const std::string kde = R"({"type":"kde2_d","x":")" + x + R"(","y":")" + y + R"(","n":)" + n + R"(,"groupby":")" +
                          g + R"("})";
  const bool fill = kind == 2;
  const std::string contour =
      R"({"type":"contour","thresholds":)" + levels + R"(,"fill":)" + (fill ? "true" : "false") + "}";
  const std::string ends = fill ? "" : R"(,"x2":{"field":"contour_x2"},"y2":{"field":"contour_y2"})";
  return std::string(R"({"mark":")") + (fill ? "polygon" : "segment") +
         R"(","encoding":{"x":{"field":"contour_x"},"y":{"field":"contour_y"})" + ends + R"(,"color":{"field":")" + g +
         R"("}})" + (fill ? R"(,"mark_style":{"detail":"level_id"})" : "") + R"(,"transforms":[)" + kde + "," +
         contour + "]}";
}

std::string chart_json(Bytes& b) {
  std::string out = "{";
  mark_and_channels(b, out);
  if (const unsigned layers = b.below(4)) {
    out += ",\"layers\":[";
    for (unsigned i = 0; i < layers; ++i) {
      out += i ? ",{" : "{";
      mark_and_channels(b, out);
      out += '}';
    }
    out += ']';
  }
  const unsigned facet = b.below(4);
  const std::string field = name(b.below(kColumns)), row = name(b.below(kColumns));
  const std::string ncols = std::to_string(1 + b.below(3));
  if (facet == 1) out += ",\"facet\":{\"field\":\"" + field + "\",\"mode\":{\"kind\":\"wrap\",\"ncols\":" + ncols + "}}";
  if (facet == 2)
    out += ",\"facet\":{\"field\":\"" + field + "\",\"row\":\"" + row +
           "\",\"mode\":{\"kind\":\"grid\",\"nrows\":2,\"ncols\":" + ncols + "}}";
  if (facet == 3)
    out += ",\"facet\":{\"field\":\"" + field + "\",\"mode\":{\"kind\":\"wrap\",\"ncols\":" + ncols +
           "},\"resolve\":{\"x\":\"independent\",\"y\":\"independent\"}}";
  const unsigned coord = b.below(4);
  if (coord == 1) out += R"(,"coord":{"kind":"flip"})";
  if (coord == 2) out += R"(,"coord":{"kind":"polar"})";
  if (coord == 3) {
    // (rows outside a given domain are left out or drawn beyond it: a mark arm's lists then
    // hold fewer entries than the rows)
    const unsigned which = b.u8();
    const bool days = (which / 4) % 2 == 1;
    auto domain = [&](const char* key) {
      const auto lo = static_cast<int8_t>(b.u8()), hi = static_cast<int8_t>(b.u8());
      auto at = [&](int8_t v) {
        return days ? std::to_string(1700000000000 + v * int64_t{86400000}) : std::to_string(v / 2.0);
      };
      out += std::string(",\"") + key + "\":[" + at(lo) + "," + at(hi) + "]";
    };
    out += R"(,"coord":{"kind":"cartesian")";
    if (which % 4 != 1) domain("x_domain");
    if (which % 4 == 1 || which % 4 == 2) domain("y_domain");
    if (which % 4 == 3) out += R"(,"clip":false)";
    out += '}';
  }
  out += '}';
  return out;
}

}  // namespace

int fuzz_one(const uint8_t* data, size_t size) {
  using namespace tvx;
  Bytes b(data, size);
  const size_t rows = 1 + b.below(8);
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> arrays;
  for (unsigned c = 0; c < kColumns; ++c) {
    arrays.push_back(column(b, rows));
    schema->fields.push_back(arrow::field(name(c), arrays.back()->type));
  }
  auto batch = arrow::make_batch(schema, arrays, static_cast<int64_t>(rows));
  FUZZ_CHECK(batch.ok(), "the table must be made");

  std::string text = chart_json(b);
  static const std::array<std::pair<double, double>, 3> kCanvas{{{240, 180}, {400, 300}, {90, 60}}};
  const auto [w, h] = kCanvas[b.below(kCanvas.size())];
  const unsigned outputs = b.below(4);
  if (auto density = grouped_density_json(b)) text = std::move(*density);
  auto chart = spec::chart_spec_from_json_str(text);
  FUZZ_CHECK(chart.ok(), "the chart must read: " + text);
  // (what the ChartSpec constructor refuses never reaches a render)
  if (spec::first_non_finite_member(chart.value()) || spec::negative_drawn_number(chart.value()) ||
      spec::unsound_number(chart.value()))
    return 0;

  render::RenderConfig config;
  config.scale = 1.0;
  auto request = render::make_render_request(layout::ThemeInputs::default_theme(), config, spec::ChartConfig{}, w, h);
  FUZZ_CHECK(request.ok(), "the request must be made");

  auto svg = output::render_spec_to_svg(chart.value(), batch.value(), request.value());
  if (!svg.ok()) {
    (void)svg.error().text();
    return 0;
  }
  for (const auto& warning : svg.value().warnings) (void)warning.debug_text();
  FUZZ_CHECK(svg.value().svg.rfind("<svg", 0) == 0, "an SVG document: " + text);
  if (outputs & 1) {
    auto png = output::render_spec_to_png(chart.value(), batch.value(), request.value());
    FUZZ_CHECK(png.ok(), "a chart drawn as SVG is drawn as PNG: " + text);
    auto raster = raster::rasterize_svg_png(std::string(svg.value().svg), config.scale);
    FUZZ_CHECK(raster.ok() && raster.value() == png.value().png, "the PNG is the rasterised SVG: " + text);
  }
  if (outputs & 2) {
    auto scene = output::render_interactive_scene(chart.value(), batch.value(), request.value());
    FUZZ_CHECK(scene.ok(), "a chart drawn as SVG is drawn as a scene: " + text);
  }
  return 0;
}
