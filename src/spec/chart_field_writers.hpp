// Field writers shared by the chart document, the scene export and the layout export:
// each appends one member (a comma unless first, the key, a colon, the value) to an
// object being written. The style, tick, rectangle and facet-key shapes they read are
// declared here as plain records.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/writer.hpp"
#include "spec/encoding_value.hpp"
#include "spec/json_value.hpp"

namespace tvx::spec {

// Stroke cap: 0 butt, 1 round, 2 square, 3 not set. Stroke join: 0 miter, 1 round,
// 2 bevel, 3 not set.
using StrokeCap = std::uint8_t;
using StrokeJoin = std::uint8_t;
inline constexpr std::uint8_t kStrokeNotSet = 3;

struct ShapeStyle {
  std::optional<Color> fill;
  std::optional<Color> stroke;
  double stroke_width = 0;
  double opacity = 1;
  std::optional<std::vector<double>> stroke_dash;
  double stroke_opacity = 1;  // left out at 1
  double fill_opacity = 1;    // left out at 1
  double angle = 0;           // left out at 0
  bool operator==(const ShapeStyle&) const = default;
};

struct LineStyle {
  Color color;
  double width = 1;
  double opacity = 1;
  std::optional<std::vector<double>> dash;
  StrokeCap stroke_cap = kStrokeNotSet;
  StrokeJoin stroke_join = kStrokeNotSet;
  double stroke_opacity = 1;  // left out at 1
  bool operator==(const LineStyle&) const = default;
};

struct AxisTick {
  double position = 0;
  std::string label;
  double label_angle = 0;
  bool elided = false;
  bool culled = false;
  std::optional<double> label_font_size;
  bool is_major = true;
  bool operator==(const AxisTick&) const = default;
};

struct ZoomTick {
  double value = 0;
  std::string label;
  double pixel = 0;
  bool operator==(const ZoomTick&) const = default;
};
struct ZoomTickLevel {
  double min_zoom = 0;
  double max_zoom = 0;
  std::vector<ZoomTick> ticks;
  bool operator==(const ZoomTickLevel&) const = default;
};

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct FacetKey {
  std::string field;
  std::string value;
  bool operator==(const FacetKey&) const = default;
};

// A finite number in its shortest form; NaN, Infinity and -Infinity as JSON strings.
void serialize_f64_nonfinite_as_string(std::string& out, double v);

void serialize_field_style(json::ObjectWriter& w, const ShapeStyle& s);
void serialize_field_line_style(json::ObjectWriter& w, const LineStyle& s);
void serialize_field_axis_ticks(json::ObjectWriter& w, std::string_view key, const std::vector<AxisTick>& ticks);
void serialize_field_tick_levels(json::ObjectWriter& w, std::string_view key, const std::vector<ZoomTickLevel>& levels);
void serialize_field_rect(json::ObjectWriter& w, std::string_view key, const Rect& r);
void serialize_field_facet_key(json::ObjectWriter& w, std::string_view key, const std::optional<FacetKey>& k);
void serialize_field_opt_string_list(json::ObjectWriter& w, std::string_view key,
                                     const std::optional<std::vector<std::string>>& v);
void serialize_field_opt_nullable_strings(json::ObjectWriter& w, std::string_view key,
                                          const std::optional<std::vector<std::optional<std::string>>>& v);
void serialize_field_stroke_cap(json::ObjectWriter& w, StrokeCap c);
void serialize_field_stroke_join(json::ObjectWriter& w, StrokeJoin j);

// An array of nodes, each appended by `write_node(out, node)` (the scene-node writer).
template <class Node, class WriteNode>
void serialize_field_nodes(json::ObjectWriter& w, std::string_view key, const std::vector<Node>& nodes,
                           WriteNode write_node) {
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const auto& n : nodes) {
    a.element();
    write_node(w.out, n);
  }
  a.end();
}

}  // namespace tvx::spec
