// The scene: every visible element of one rendered chart as positioned nodes with their
// paint, grouped by panel and by layer, plus the chart-level furniture and the settings an
// interactive viewer needs. Plain records owned by value; the writers read it unchanged.
// Canvas pixels, origin top-left, y downwards; angles in degrees.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/boxed.hpp"
#include "base/default_init.hpp"
#include "color/color.hpp"
#include "layout/layout_result.hpp"
#include "spec/chart.hpp"

namespace tvx::render {

using color::Color;
using layout::Rect;
using layout::TextAnchor;

// ---------------------------------------------------------------- paints
enum class StrokeCap : std::uint8_t { Butt, Round, Square };
enum class StrokeJoin : std::uint8_t { Miter, Round, Bevel };

// Paint of rect, circle, path and polygon nodes.
struct ShapeStyle {
  std::optional<Color> fill;
  std::optional<Color> stroke;
  double stroke_width = 0;
  double opacity = 1;
  Boxed<std::vector<double>> stroke_dash;
  double stroke_opacity = 1;
  double fill_opacity = 1;
  double angle = 0;
  bool operator==(const ShapeStyle&) const = default;
};

// Paint of line and polyline nodes.
struct LineStyle {
  Color color;
  double width = 1;
  double opacity = 1;
  Boxed<std::vector<double>> dash;
  std::optional<StrokeCap> stroke_cap;
  std::optional<StrokeJoin> stroke_join;
  double stroke_opacity = 1;
  bool operator==(const LineStyle&) const = default;
};

struct FontWeight {
  enum class Kind : std::uint8_t { Normal, Bold, Custom } kind = Kind::Normal;
  std::string custom;  // Custom only
  bool operator==(const FontWeight&) const = default;
};

struct TextBaseline {
  enum class Kind : std::uint8_t { Top, Middle, Bottom, Alphabetic, Custom } kind = Kind::Alphabetic;
  std::string custom;  // Custom only
  bool operator==(const TextBaseline&) const = default;
};

struct TextStyle {
  double font_size = 11;
  FontWeight font_weight;
  TextAnchor anchor = TextAnchor::Start;
  TextBaseline baseline;
  double angle = 0;
  Color color;
  double opacity = 1;
  std::string font_family;
  bool operator==(const TextStyle&) const = default;
};

// ---------------------------------------------------------------- path commands
namespace path {
struct MoveTo {
  double x, y;
};
struct LineTo {
  double x, y;
};
struct QuadTo {
  double cx, cy, x, y;
};
struct CubicTo {
  double c1x, c1y, c2x, c2y, x, y;
};
struct HLineTo {
  double x;
};
struct VLineTo {
  double y;
};
struct ArcTo {
  double rx, ry, rotation;
  bool large_arc, sweep;
  double x, y;
};
struct Close {};
}  // namespace path
using PathCommand = std::variant<path::MoveTo, path::LineTo, path::QuadTo, path::CubicTo, path::HLineTo,
                                 path::VLineTo, path::ArcTo, path::Close>;

// ---------------------------------------------------------------- nodes
enum class ImageMime : std::uint8_t { Png, Jpeg };
struct InlineImage {
  std::vector<std::uint8_t> bytes;
  ImageMime mime = ImageMime::Png;
};
// A URL text used unchanged, or an encoded image file written as a data URL.
using ImageData = std::variant<std::string, InlineImage>;

enum class RawAnchor : std::uint8_t { Chrome, Data };

struct SceneNode;

struct RectNode {
  double x, y, w, h, corner_radius;
  ShapeStyle style;
};
struct CircleNode {
  double cx, cy, r;
  ShapeStyle style;
};
struct LineNode {
  double x1, y1, x2, y2;
  LineStyle style;
};
struct PathNode {
  std::vector<PathCommand> commands;
  bool closed = false;  // the closing is then a Close command
  ShapeStyle style;
};
struct TextNode {
  double x, y;
  std::string content;     // a line feed starts a new line 1.2 em lower
  Boxed<TextStyle> style;  // always set; boxed to keep every node small
};
struct ImageNode {
  double x, y, w, h;
  Boxed<ImageData> data;  // always set
  // Drawn over the whole box whatever its picture's proportions (a raster grid turned under a flip).
  bool stretched;
};
struct PolygonNode {
  std::vector<std::vector<std::pair<double, double>>> rings;  // even-odd filled, implicitly closed
  ShapeStyle style;
};
struct PolylineNode {
  std::vector<std::pair<double, double>> points;
  LineStyle style;
};
struct GroupNode {
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<SceneNode> children;
};
struct RawNode {
  std::string svg;  // well-formed markup, written verbatim
  RawAnchor anchor = RawAnchor::Chrome;
};

struct SceneNode {
  std::variant<RectNode, CircleNode, LineNode, PathNode, TextNode, ImageNode, PolygonNode, PolylineNode,
               GroupNode, RawNode>
      v;
  template <class T>
  SceneNode(T n) : v(std::move(n)) {}  // NOLINT: implicit by design
};

// The ten words the interactive export writes as a node's "type".
std::string_view scene_node_type_name(const SceneNode& n);

// ---------------------------------------------------------------- mark groups
enum class SceneMarkKind : std::uint8_t {
  Point, Line, Bar, Area, Rule, Text, Label, Tick, Rect, Polygon, Image, Ribbon, Segment, Arc,
};
std::string_view scene_mark_kind_name(SceneMarkKind k);

struct TooltipField {
  std::string name;
  std::string value;
};
struct Tooltip {
  std::vector<TooltipField> fields;
};

enum class BlendMode : std::uint8_t { Normal, Additive };

// Circle marks held as columns instead of one node each: mark i is the circle
// CircleNode{cx[i], cy[i], r[i], styles[style[i]]}. A mark paints with the entry of the mark
// before it whenever their paints are equal, so a run of alike marks holds one entry (and a
// group painted by colour category alone one entry per colour).
struct CircleColumns {
  // Left unset by a resize: the builder writes every entry.
  std::vector<double, DefaultInitAllocator<double>> cx, cy, r;
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> style;
  std::vector<ShapeStyle> styles;
  std::size_t size() const { return cx.size(); }
};

// Rectangle marks held as columns: mark i is the rectangle
// RectNode{x[i], y[i], w[i], h[i], corner_radius, styles[style[i]]}, paints shared as above.
// Cells may carry labels: label k is the node TextNode{label_x[k], label_y[k], label_text[k],
// label_style_of(k)}, right after the node of rectangle label_after[k] (ascending).
struct RectColumns {
  std::vector<double> x, y, w, h;
  double corner_radius = 0;
  std::vector<std::uint32_t> style;
  std::vector<ShapeStyle> styles;
  std::vector<std::uint32_t> label_after;
  std::vector<double> label_x, label_y;
  std::vector<std::string> label_text;
  TextStyle label_style;
  std::vector<Color> label_color;  // each label's colour, or empty when all take label_style's
  TextStyle label_style_of(std::size_t k) const {
    if (label_color.empty()) return label_style;
    TextStyle s = label_style;
    s.color = label_color[k];
    return s;
  }
  std::size_t size() const { return x.size(); }
  // The nodes: the rectangles and their labels.
  std::size_t node_count() const { return x.size() + label_after.size(); }
  // Node j of the group: label `index` or rectangle `index`.
  struct NodeAt {
    bool label;
    std::size_t index;
  };
  NodeAt node_at(std::size_t j) const;
};

// Line marks (rules, ticks, segments) held as columns: mark i is the line
// LineNode{x1[i], y1[i], x2[i], y2[i], styles[style[i]]}, strokes shared as paints are above.
struct LineColumns {
  std::vector<double> x1, y1, x2, y2;
  std::vector<std::uint32_t> style;
  std::vector<LineStyle> styles;
  std::size_t size() const { return x1.size(); }
  // Appends a line, with the stroke entry of the line before it when the strokes are equal.
  void push(double ax, double ay, double bx, double by, LineStyle s) {
    if (styles.empty() || !(styles.back() == s)) styles.push_back(std::move(s));
    x1.push_back(ax), y1.push_back(ay), x2.push_back(bx), y2.push_back(by);
    style.push_back(static_cast<std::uint32_t>(styles.size() - 1));
  }
};

// Text marks held as columns: mark i is the text node
// TextNode{x[i], y[i], content[i], styles[style[i]]}, styles shared as paints are above. Placed
// labels may each have a leader line: then node 2i is text i and node 2i + 1 its line
// LineNode{leader_x1[i], leader_y1[i], leader_x2[i], leader_y2[i], leader_style}.
struct TextColumns {
  std::vector<double> x, y;
  std::vector<std::string> content;
  std::vector<std::uint32_t> style;
  std::vector<TextStyle> styles;
  bool leaders = false;
  std::vector<double> leader_x1, leader_y1, leader_x2, leader_y2;
  LineStyle leader_style;
  std::size_t size() const { return x.size(); }
  std::size_t node_count() const { return leaders ? 2 * x.size() : x.size(); }
  // Appends a text, with the style entry of the text before it when the styles are equal.
  void push(double px, double py, std::string text, TextStyle s) {
    if (styles.empty() || !(styles.back() == s)) styles.push_back(std::move(s));
    x.push_back(px), y.push_back(py), content.push_back(std::move(text));
    style.push_back(static_cast<std::uint32_t>(styles.size() - 1));
  }
};

enum class PointShape : std::uint8_t { Circle, Square, Cross, Diamond, TriangleUp, TriangleDown, VLine, HLine };

// The square symbol of size s centred at (cx, cy): its corner and side, the square as large as
// the circle of radius s (a side of s times the root of pi).
struct SymbolSquare {
  double x, y, side;
};
inline SymbolSquare symbol_square(double cx, double cy, double s) {
  const double a = 1.7724538509055159 * s;
  return {cx - a / 2, cy - a / 2, a};
}

// One drawn part of a point symbol: a circle (p: cx cy r), a rectangle (p: x y width height),
// a line stroked `width` wide in the symbol's fill colour (p: x1 y1 x2 y2) or a closed polygon
// (`corners` x, y pairs in p).
struct SymbolPart {
  enum class Kind : std::uint8_t { Circle, Rect, Line, Polygon };
  Kind kind;
  std::uint8_t corners;
  double width;
  double p[8];
};
// The parts of the point symbol of `shape` centred at (cx, cy) with size s, in drawing order
// (two for a cross, else one); returns their count. Every symbol covers the area of the circle
// of radius s (pi s^2): a symbol of one size weighs as much as any other of that size.
int symbol_parts(PointShape shape, double cx, double cy, double s, SymbolPart out[2]);
// The stroke of a symbol's line part of width `width`: the symbol's fill colour, else (a symbol
// drawn as an outline) its stroke's, else black; opaque.
LineStyle symbol_line_style(const ShapeStyle& style, double width);

// The one or two nodes of the point symbol of `shape` centred at (cx, cy) with size s and
// paint `style`, appended to `out`: its parts (symbol_parts), a square as a rect, a cross as
// two lines, the diamond and triangles as closed paths.
void append_symbol_nodes(std::vector<SceneNode>& out, PointShape shape, const ShapeStyle& style, double cx,
                         double cy, double s);

// The nodes append_symbol_nodes makes of one symbol: two for a cross, else one.
inline std::size_t symbol_node_count(PointShape shape) { return shape == PointShape::Cross ? 2 : 1; }
// Whether a symbol's one part is a closed polygon: the diamond's and the triangles'.
inline bool symbol_is_polygon(PointShape shape) {
  return shape == PointShape::Diamond || shape == PointShape::TriangleUp || shape == PointShape::TriangleDown;
}

// Point marks of any shape held as columns: mark i is the symbol of shape[i] centred at
// (cx[i], cy[i]) with size r[i] and paint styles[style[i]], the nodes append_symbol_nodes
// makes of it (a cross is two, so a group may hold more nodes than marks); paints shared as
// for circles.
struct SymbolColumns {
  std::vector<double> cx, cy, r;
  std::vector<PointShape> shape;
  std::vector<std::uint32_t> style;
  std::vector<ShapeStyle> styles;
  std::size_t size() const { return cx.size(); }
  // The nodes of the marks, in mark order.
  std::size_t node_count() const;
  // The nodes of mark i, appended to `out`.
  void append_nodes(std::vector<SceneNode>& out, std::size_t i) const {
    append_symbol_nodes(out, shape[i], styles[style[i]], cx[i], cy[i], r[i]);
  }
};

struct SceneMarkGroup {
  SceneMarkKind kind = SceneMarkKind::Point;
  std::vector<SceneNode> nodes;
  // When one is set, the group's marks are these circles, rectangles, lines, texts or symbols
  // and `nodes` is empty (holds_columns). The writers read the columns; any other reader first turns them into nodes
  // (materialize_mark_nodes).
  std::optional<CircleColumns> circles;
  std::optional<RectColumns> rects;
  std::optional<LineColumns> lines;
  std::optional<TextColumns> texts;
  std::optional<SymbolColumns> symbols;
  // The rows of the layer's batch behind the nodes, in node order (a series node contributes
  // all its rows). Always present from the mark builders.
  std::optional<std::vector<std::uint64_t>> data_indices;
  // Per-row lists: entry r belongs to row r of the layer's batch (the arc builders fill one
  // entry per node instead and leave node_rows unset).
  std::optional<std::vector<Tooltip>> tooltips;
  std::optional<std::vector<std::optional<std::string>>> hrefs;
  std::optional<std::vector<std::optional<std::string>>> descriptions;
  // The batch row each node was drawn from (a series node: its first row), one per node; set
  // by the builders whenever one of the three lists is present. The writers pair node i with
  // the list entries of row node_rows[i], so skipped rows never shift an entry onto another
  // node; without it they pair by position.
  std::optional<std::vector<std::uint64_t>> node_rows;
  std::optional<std::vector<std::string>> keys;
  BlendMode blend = BlendMode::Normal;
  std::optional<StrokeCap> stroke_cap;
  std::optional<StrokeJoin> stroke_join;
  std::optional<std::string> packed_instances;
};

// Whether the group's marks are held as columns.
inline bool holds_columns(const SceneMarkGroup& g) {
  return g.circles || g.rects || g.lines || g.texts || g.symbols;
}
// The number of nodes of a group: its columns' marks (a symbol's nodes) or its nodes.
std::size_t mark_node_count(const SceneMarkGroup& g);
// Each node of the group in order: its column marks as the nodes they stand for (made one at a
// time), or its nodes.
void visit_mark_nodes(const SceneMarkGroup& g, const std::function<void(const SceneNode&)>& visit);
// The group's column marks as nodes, in mark order (nothing when it holds none).
void materialize_mark_nodes(SceneMarkGroup& g);

// ---------------------------------------------------------------- panels
struct CartesianCoord {
  std::optional<std::pair<double, double>> x_domain, y_domain;
  bool expand = true;
  bool clip = true;
};
struct FixedCoord {
  double ratio = 1;
  std::optional<std::pair<double, double>> x_domain, y_domain;
  bool expand = true;
  bool clip = true;
};
struct PolarCoord {
  spec::ThetaAxis theta = spec::ThetaAxis::X;
  double start_angle = 0;
  spec::PolarDirection direction = spec::PolarDirection::Clockwise;
  double inner_radius = 0;
  double outer_radius = 0;
};
struct GeoCoord {
  spec::GeoProjection projection = spec::GeoProjection::Mercator;
};
using PanelCoord = std::variant<CartesianCoord, FixedCoord, PolarCoord, GeoCoord>;

struct ScenePanel {
  std::uint64_t id = 0;
  Rect plot_area;
  Rect clip;
  PanelCoord coord;
  std::vector<SceneNode> grid;
  std::vector<SceneMarkGroup> marks;
  std::vector<SceneNode> axes;
  std::vector<SceneNode> annotations;
  std::vector<SceneNode> strip_title;
};

// ---------------------------------------------------------------- interaction
struct TickLevelTick {
  double value = 0;
  std::string label;
  double pixel = 0;
};
struct TickLevel {
  double min_zoom = 0, max_zoom = 0;
  std::vector<TickLevelTick> ticks;
};
struct PanelTickLevels {
  std::uint64_t panel_id = 0;
  std::vector<TickLevel> x_levels, y_levels;
};
enum class ParamBindingRole : std::uint8_t { Domain, Filter, Legend };
struct ParamBinding {
  std::string param;
  ParamBindingRole role = ParamBindingRole::Domain;
  std::optional<std::uint64_t> panel;
  std::optional<std::string> channel;
};
struct SceneInteraction {
  bool zoom_enabled = false;
  bool pan_enabled = false;
  std::vector<spec::ConditionalEncoding> conditionals;
  std::vector<std::vector<std::uint64_t>> linked_panels;
  std::vector<PanelTickLevels> tick_levels;
  bool toolbar = true;
  std::vector<spec::ParameterSpec> params;
  std::vector<ParamBinding> param_bindings;
};

struct Scene {
  double width = 0, height = 0;
  std::optional<Color> background;
  std::vector<SceneNode> title;
  std::vector<ScenePanel> panels;
  std::vector<SceneNode> legend;
  std::vector<SceneNode> decorations;
  std::vector<spec::SelectionSpec> selections;
  SceneInteraction interaction;
  std::optional<std::string> chart_description;
};

}  // namespace tvx::render
