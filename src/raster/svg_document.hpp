// Our SVG document model: what the rasteriser draws. `parse_svg` reads SVG text (pugixml,
// no DTD, no entity expansion, no external resources) into a flat, pre-ordered node list
// whose styles are already resolved (inheritance, presentation attributes, <style> rules,
// style attributes, currentColor), with paths in absolute move/line/cubic/close form. (The
// reader itself: svg_reader.hpp and the files it names; shapes given as values beside the text:
// svg_direct_runs.hpp.)
#pragma once
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/default_init.hpp"
#include "base/limits.hpp"
#include "base/result.hpp"
#include "color/color.hpp"
#include "raster/image_decode.hpp"

namespace tvx::raster::svg {

// Elements nested deeper than this make the document fail to parse.
inline constexpr int kMaxNesting = limits::kSvgNesting;

struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;  // x' = a x + c y + e, y' = b x + d y + f
  bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
  Transform then(const Transform& outer) const;  // this first, then `outer`
  static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };
enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };
enum class Anchor : std::uint8_t { Start, Middle, End };
enum class Baseline : std::uint8_t {
  Auto, Alphabetic, Hanging, Central, Middle, TextAfterEdge, TextBeforeEdge, Ideographic, Mathematical
};
// The blend modes of `mix-blend-mode`.
enum class Blend : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
  Difference, Exclusion, Hue, Saturation, Color, Luminosity
};

struct Paint {
  enum class Kind : std::uint8_t { None, Color, Gradient };
  Kind kind = Kind::None;
  color::Color color;        // Color
  std::uint32_t gradient = 0;  // Gradient: index into Document::gradients
  bool operator==(const Paint&) const = default;
};

// The paint of one shape or text run; shared by every element that paints alike.
struct PaintStyle {
  Paint fill;
  float fill_opacity = 1;
  FillRule fill_rule = FillRule::NonZero;
  Paint stroke;
  float stroke_opacity = 1;
  double stroke_width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter_limit = 4;
  std::vector<double> dash;  // empty: solid
  double dash_offset = 0;
  bool operator==(const PaintStyle&) const = default;
};

struct GradientStop {
  double offset;
  color::Color color;  // stop-opacity folded into the alpha
};

struct Gradient {
  bool radial = false;
  bool user_space = false;  // gradientUnits="userSpaceOnUse"
  enum class Spread : std::uint8_t { Pad, Reflect, Repeat } spread = Spread::Pad;
  double x1 = 0, y1 = 0, x2 = 1, y2 = 0;           // linear
  double cx = 0.5, cy = 0.5, r = 0.5, fx = 0.5, fy = 0.5;  // radial
  Transform transform;
  std::vector<GradientStop> stops;
};

// An elliptical arc of a path as written (radii, the x axis's rotation in degrees, the flags
// and the end point), and the cubics its points are held as: verbs [verb, verb + count).
// Drawn, it is cairo's arc of a circle under the ellipse's own scale and rotation, its curves
// flattened finely, as cairo draws an arc the way the SVG reader of its own draws it; its cubics
// give the path's bounds.
struct PathArc {
  std::uint32_t verb, count;
  double rx, ry, rotation;
  bool large, sweep;
  double x, y;
  double reach;  // the greater radius of the ellipse the arc lies on (radii too short grown)
};

// Absolute path: verbs with their points (move 1, line 1, cubic 3, close 0).
struct PathData {
  enum Verb : std::uint8_t { Move, Line, Cubic, Close };
  std::vector<Verb> verbs;
  std::vector<double> pts;  // x, y pairs
  std::vector<PathArc> arcs;  // in the order of their verbs
  void move(double x, double y) { verbs.push_back(Move), pts.push_back(x), pts.push_back(y); }
  void line(double x, double y) { verbs.push_back(Line), pts.push_back(x), pts.push_back(y); }
  void cubic(double a, double b, double c, double d, double x, double y) {
    verbs.push_back(Cubic);
    pts.insert(pts.end(), {a, b, c, d, x, y});
  }
  // The quadratic from (x0, y0) through control (qx, qy) to (x, y), as the equal cubic.
  void quad(double x0, double y0, double qx, double qy, double x, double y) {
    cubic(x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), x, y);
  }
  void close() { verbs.push_back(Close); }
};

// A path as the renderer reads it: a PathData's verbs, points and arcs, or a polygon's of the
// document's polygon store.
struct PathView {
  std::span<const PathData::Verb> verbs;
  std::span<const double> pts;
  std::span<const PathArc> arcs;
  PathView() = default;
  PathView(const PathData& p) : verbs(p.verbs), pts(p.pts), arcs(p.arcs) {}  // (implicit: any PathData reads as one)
  PathView(std::span<const PathData::Verb> v, std::span<const double> p) : verbs(v), pts(p) {}
};

// The closed polygons of at most 4 corners of the large runs of direct shapes, held without a
// PathData each: polygon i has corners[i] corners (1 to 4), its x y pairs at pts[8 i] on. A
// path node names polygon i by the data kPolygonData | i (else its PathData in `paths`).
inline constexpr std::uint32_t kPolygonData = 0x80000000u;
struct Polygons {
  std::vector<double, DefaultInitAllocator<double>> pts;
  std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>> corners;
  std::size_t size() const { return corners.size(); }
  // Room for `more` polygons, written by the caller (the index of the first).
  std::uint32_t add(std::size_t more) {
    const std::size_t first = corners.size();
    corners.resize(first + more);
    pts.resize(8 * (first + more));
    return static_cast<std::uint32_t>(first);
  }
  // Polygon i: n corners (1 to 4) at the x y pairs of xy, zeros after them.
  void put(std::uint32_t i, std::uint8_t n, const double xy[8]) {
    corners[i] = n;
    std::copy_n(xy, 8, pts.data() + 8 * std::size_t{i});
  }
  // The polygons of `more` after these (taken over when there are none yet).
  void append(Polygons&& more) {
    if (size() == 0) {
      *this = std::move(more);
      return;
    }
    pts.insert(pts.end(), more.pts.begin(), more.pts.end());
    corners.insert(corners.end(), more.corners.begin(), more.corners.end());
  }
  // Polygon i as a path: a move, a line to each further corner and a close.
  PathView path(std::uint32_t i) const {
    using V = PathData::Verb;
    static constexpr V kClosed[4][5] = {{V::Move, V::Close},
                                        {V::Move, V::Line, V::Close},
                                        {V::Move, V::Line, V::Line, V::Close},
                                        {V::Move, V::Line, V::Line, V::Line, V::Close}};
    const std::size_t c = corners[i];
    return PathView(std::span<const PathData::Verb>(kClosed[c - 1], c + 1),
                    std::span<const double>(pts.data() + 8 * std::size_t{i}, 2 * c));
  }
};

// MarkRun: the drawn shapes of a run of direct shapes, held as columns (data: mark_runs).
enum class NodeKind : std::uint8_t { Group, Circle, Ellipse, Rect, Line, Path, Text, Image, MarkRun };

// One element, in pre-order. Geometry `g`: Circle cx cy r; Ellipse cx cy rx ry; Rect x y w h
// rx ry; Line x1 y1 x2 y2; Image x y w h.
struct Node {
  NodeKind kind = NodeKind::Group;
  Blend blend = Blend::Normal;
  bool has_transform = false;
  float opacity = 1;
  std::uint32_t end = 0;        // one past the last descendant (self + 1 for leaves)
  std::uint32_t transform = 0;  // into Document::transforms when has_transform
  std::uint32_t clip = 0;       // 0 none, else Document::clips index + 1
  std::uint32_t style = 0;      // into Document::styles (shapes)
  std::uint32_t data = 0;       // Path: paths, Text: texts, Image: images
  double g[6] = {0, 0, 0, 0, 0, 0};
};

// A clip shape of a clipPath (its own transform, the clip-rule of the shape).
struct ClipShape {
  NodeKind kind = NodeKind::Rect;
  Transform transform;
  FillRule rule = FillRule::NonZero;
  std::uint32_t path = 0;
  double g[6] = {0, 0, 0, 0, 0, 0};
};

struct ClipPath {
  bool object_bbox = false;  // clipPathUnits="objectBoundingBox"
  Transform transform;
  std::vector<ClipShape> shapes;
  std::uint32_t clip = 0;  // the clip-path of the clipPath itself (0 none, else index + 1)
};

struct TextRun {
  std::string text;  // white space already processed
  std::optional<double> x, y;
  double dx = 0, dy = 0;
  std::uint32_t style = 0;
  double font_size = 16;
  bool bold = false;
  Anchor anchor = Anchor::Start;
  Baseline baseline = Baseline::Auto;
};

struct Text {
  std::vector<TextRun> runs;
};

struct AspectRatio {
  // align: 0 none, else x in {min, mid, max} = (align-1) % 3, y = (align-1) / 3.
  std::uint8_t align = 5;  // xMidYMid
  bool slice = false;
};

struct Image {
  std::shared_ptr<const DecodedImage> pixels;
  AspectRatio aspect;
  bool smooth = true;
};

// A run of shapes that stands for as many sibling leaf nodes, one per drawn shape, in order:
// shape k is the node of kind `kind` (kind_of[k] when the kinds differ), geometry
// col[0][k] .. col[stride - 1][k] (the rest zeros), path data_of[k] (paths only; 0 without)
// and the look looks[look_of[k]]; no look has a transform, a clip or a blend mode.
struct MarkRun {
  struct Look {
    float opacity;
    std::uint32_t style;
    bool operator==(const Look&) const = default;
  };
  NodeKind kind = NodeKind::Circle;
  // The geometry columns used: 3 for circles alone (cx cy r), 4 for shapes whose rects have no
  // corner radii, 6 for anything else (a rect's x y w h rx ry; a line's x1 y1 x2 y2 and zeros;
  // a path's zeros).
  std::uint32_t stride = 3;
  std::vector<Look> looks;
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> look_of;
  std::vector<double, DefaultInitAllocator<double>> col[6];  // the first `stride` are used
  std::vector<NodeKind, DefaultInitAllocator<NodeKind>> kind_of;         // empty: all `kind`
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> data_of;  // empty: no paths
  std::size_t size() const { return look_of.size(); }
  // Shape k as the leaf node it stands for (`end` as if it sat at index k).
  void node(std::size_t k, Node& out) const {
    const Look& l = looks[look_of[k]];
    out.kind = kind_of.empty() ? kind : kind_of[k];
    out.blend = Blend::Normal;
    out.has_transform = false;
    out.opacity = l.opacity;
    out.end = static_cast<std::uint32_t>(k + 1);
    out.transform = 0;
    out.clip = 0;
    out.style = l.style;
    out.data = data_of.empty() ? 0 : data_of[k];
    for (std::uint32_t i = 0; i < 6; ++i) out.g[i] = i < stride ? col[i][k] : 0.0;
  }
};

struct Document {
  double width = 0, height = 0;  // intrinsic size, pixels
  std::vector<Node, DefaultInitAllocator<Node>> nodes;  // nodes[0] is the root group
  std::vector<Transform> transforms;
  std::vector<PaintStyle> styles;
  std::vector<Gradient> gradients;
  std::vector<PathData> paths;
  Polygons polygons;
  std::vector<ClipPath> clips;
  std::vector<Text> texts;
  std::vector<Image> images;
  std::vector<MarkRun> mark_runs;
  // The path a path node's data names.
  PathView path(std::uint32_t data) const {
    return data & kPolygonData ? polygons.path(data & ~kPolygonData) : PathView(paths[data]);
  }
};

// The error is the parser's own message (without any prefix).
Result<Document, std::string> parse_svg(std::string_view text);
// The same, parsing inside `text` (which it overwrites) instead of a copy of it.
Result<Document, std::string> parse_svg_in_place(std::string& text);

// Value parsers, exposed for tests.
std::optional<Transform> parse_transform(std::string_view s);
bool parse_path_data(std::string_view d, PathData& out);  // false: an error stopped it (what came before is kept)
std::optional<color::Color> parse_svg_color(std::string_view s);

}  // namespace tvx::raster::svg
