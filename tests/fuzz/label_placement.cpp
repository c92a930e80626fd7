// Label placement over extreme ranges: place_labels itself over labels, lines, bounds and the
// marks they keep off at any double (huge, tiny, infinite, NaN), and label charts whose scales
// map their values onto ranges of any finite size, drawn as SVG and, as the input asks, as PNG
// (the positions, the placement grid's cells and the pixels all come from those doubles).
//
// The input, byte by byte (a byte past the end reads as 0): the road (b % 2: placement, chart);
// a double is one byte indexing a table of extreme values, or, past the table, eight more
// bytes taken as its bits.
//   placement: labels (1 + b % 64), the line height, the first block (1 + b % 300), bounds (b % 2:
//   all of the plane, or four doubles), each label's x, y and width; the marks kept off (b % 17
//   boxes of four doubles; none: no keep-off), the ink above and below, a width per label.
//   chart: rows (1 + b % 8), x and y of each row; for x and y a scale (b % 4: none, a range of
//   two doubles, a domain of two doubles, both), its type (b % 3: linear, log, none given);
//   the canvas (b % 3: 240 x 180, 400 x 300, 90 x 60); PNG too (b % 2).
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "arrow/array.hpp"
#include "fuzz.hpp"
#include "layout/theme.hpp"
#include "output/svg_render.hpp"
#include "render/marks/label_placement.hpp"
#include "render/request.hpp"
#include "spec/chart.hpp"

namespace {

using tvx::fuzz::Bytes;
namespace arrow = tvx::arrow;
namespace render = tvx::render;

double extreme(Bytes& b) {
  static const double kTable[] = {0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 12.0, 1e-300, -1e-300, 1e300, -1e300,
                                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(), 1e15, -1e15, 0x1p53, 0x1p63,
                                  -0x1p63, 0x1p64, 4.3e9, -4.3e9, 2.30082e150, 1e308,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
  constexpr unsigned kCount = sizeof kTable / sizeof kTable[0];
  const unsigned k = b.u8();
  if (k < kCount) return kTable[k];
  double v;
  const uint64_t bits = b.u64();
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double finite(Bytes& b) {
  const double v = extreme(b);
  return std::isfinite(v) ? v : 0.0;
}

std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

void placement(Bytes& b) {
  const size_t n = 1 + b.below(64);
  const double line = extreme(b);
  const size_t first_block = 1 + b.below(300);
  render::LabelBounds within;
  if (b.below(2)) within = {extreme(b), extreme(b), extreme(b), extreme(b)};
  std::vector<render::LabelRequest> labels(n);
  for (auto& q : labels) q = {extreme(b), extreme(b), extreme(b)};
  const size_t marks = b.below(17);
  std::vector<render::LabelObstacles::Box> boxes(marks);
  for (auto& m : boxes) m = {extreme(b), extreme(b), extreme(b), extreme(b)};
  const render::LabelObstacles obstacles(boxes);
  render::LabelKeepOff keep_off{&obstacles, {}, extreme(b), extreme(b)};
  for (size_t i = 0; i < n; ++i) keep_off.widths.push_back(extreme(b));
  const auto chosen = render::place_labels(labels, line, first_block, within, marks ? &keep_off : nullptr);
  FUZZ_CHECK(chosen.size() == n, "a choice per label");
  for (const uint8_t c : chosen) FUZZ_CHECK(c <= render::kLabelLeftOut, "a candidate or left out");
}

std::string scale(Bytes& b) {
  const unsigned form = b.below(4), type = b.below(3);
  if (form == 0) return "";
  std::string s = ",\"scale\":{";
  if (type == 0) s += "\"type\":\"linear\",";
  if (type == 1) s += "\"type\":\"log\",";
  if (form & 1) s += "\"range\":[" + number(finite(b)) + "," + number(finite(b)) + "],";
  if (form & 2) s += "\"domain\":[" + number(finite(b)) + "," + number(finite(b)) + "],";
  s.back() = '}';
  return s;
}

void chart(Bytes& b) {
  using namespace tvx;
  const size_t rows = 1 + b.below(8);
  std::vector<std::optional<double>> xs, ys;
  std::vector<std::optional<std::string>> names;
  for (size_t i = 0; i < rows; ++i) {
    xs.emplace_back(extreme(b));
    ys.emplace_back(extreme(b));
    names.emplace_back(std::string(1, static_cast<char>('a' + i)) + "label");
  }
  auto schema = std::make_shared<arrow::Schema>();
  const std::vector<arrow::ArrayRef> arrays = {arrow::make_primitive<double>(arrow::make_type(arrow::TypeId::Float64), xs),
                                               arrow::make_primitive<double>(arrow::make_type(arrow::TypeId::Float64), ys),
                                               arrow::make_strings(names)};
  for (const char* name : {"x", "y", "name"})
    schema->fields.push_back(arrow::field(name, arrays[schema->fields.size()]->type));
  auto batch = arrow::make_batch(schema, arrays, static_cast<int64_t>(rows));
  FUZZ_CHECK(batch.ok(), "the table must be made");
  const std::string sx = scale(b), sy = scale(b);
  const std::string text = "{\"mark\":\"label\",\"encoding\":{\"x\":{\"field\":\"x\"" + sx + "},\"y\":{\"field\":\"y\"" +
                           sy + "},\"text\":{\"field\":\"name\"}}}";
  auto spec = spec::chart_spec_from_json_str(text);
  FUZZ_CHECK(spec.ok(), "the chart must read: " + text);
  // (what the ChartSpec constructor refuses never reaches a render)
  if (spec::first_non_finite_member(spec.value()) || spec::negative_drawn_number(spec.value()) ||
      spec::unsound_number(spec.value()))
    return;
  static const double kCanvas[3][2] = {{240, 180}, {400, 300}, {90, 60}};
  const auto& canvas = kCanvas[b.below(3)];
  render::RenderConfig config;
  config.scale = 1.0;
  auto request = render::make_render_request(layout::ThemeInputs::default_theme(), config, spec::ChartConfig{},
                                             canvas[0], canvas[1]);
  FUZZ_CHECK(request.ok(), "the request must be made");
  auto svg = output::render_spec_to_svg(spec.value(), batch.value(), request.value());
  if (!svg.ok()) {
    (void)svg.error().text();
    return;
  }
  FUZZ_CHECK(svg.value().svg.rfind("<svg", 0) == 0, "an SVG document: " + text);
  if (b.below(2)) {
    auto png = output::render_spec_to_png(spec.value(), batch.value(), request.value());
    FUZZ_CHECK(png.ok(), "a chart drawn as SVG is drawn as PNG: " + text);
  }
}

}  // namespace

int fuzz_one(const uint8_t* data, size_t size) {
  Bytes b(data, size);
  if (b.below(2) == 0) placement(b);
  else chart(b);
  return 0;
}
