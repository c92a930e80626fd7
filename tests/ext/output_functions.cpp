// Test access to the PNG encoder of raster marks, to svg_to_png at an explicit size, to the
// worker pool's thread cap and to the interactive export of a scene given as JSON.
#include "base/parallel.hpp"
#include "json/read.hpp"
#include "output/interactive.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "raster/png.hpp"
#include "raster/rasterize.hpp"
#include "spec/encoding_value.hpp"
#include "spec/selection.hpp"
#include "testing_module.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace tvx::py::testing {
namespace {

// Lets Python drive the PNG encoder, the SVG rasteriser, the worker pool and the scene export
// directly. The raster calls convert their arguments, call the library and return bytes, with a
// failed result raised as ValueError. Most of the code reads a scene back from JSON: small typed
// readers for numbers, texts and arrays are combined into readers for styles, nodes, panels and at
// last the scene. They report a bad place by throwing, and export_scene_body catches that and
// raises ValueError. The finished scene is first packed into a byte buffer and then written as
// JSON, and both are returned together.
PyObject* bytes_of(const std::vector<std::uint8_t>& v) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()), static_cast<Py_ssize_t>(v.size()));
}

// encode_rgba_png(width, height, pixels: bytes) -> bytes
PyObject* encode_rgba_png_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "encode_rgba_png", {"width", "height", "pixels"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::uint64_t w = 0, h = 0;
  if (!to_u64(s[0], "width", w) || !to_u64(s[1], "height", h)) return nullptr;
  // The type is tested before the buffer is taken, so that a wrong argument gives a
  // TypeError-style message naming bytes.
  if (!PyBytes_Check(s[2])) return raise_downcast(s[2], "bytes");
  // Points into the bytes object itself; nothing is copied here. The caller's argument keeps that
  // object alive until the encoder has returned.
  const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(s[2]));
  std::size_t len = static_cast<std::size_t>(PyBytes_Size(s[2]));
  return bytes_of(raster::encode_rgba_png(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {data, len}));
}

// svg_to_png(svg, width, height, scale) -> bytes; ValueError with the rasteriser's message
PyObject* svg_to_png_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "svg_to_png", {"svg", "width", "height", "scale"}, 0, 4, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string svg;
  std::uint64_t w = 0, h = 0;
  double scale = 0;
  if (!to_text(s[0], "svg", svg) || !to_u64(s[1], "width", w) || !to_u64(s[2], "height", h) ||
      !to_f64(s[3], "scale", scale))
    return nullptr;
  auto png = raster::svg_to_png(svg, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), scale);
  // The rasteriser returns an error as part of its result, so it must be tested before value() is
  // read.
  if (!png.ok()) return raise(PyExc_ValueError, png.error().message());
  return bytes_of(png.value());
}

// pixel_size(length, scale) -> int
PyObject* pixel_size_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "pixel_size", {"length", "scale"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double l = 0, sc = 0;
  if (!to_f64(s[0], "length", l) || !to_f64(s[1], "scale", sc)) return nullptr;
  return PyLong_FromUnsignedLong(raster::pixel_size(l, sc));
}

// rasterize_svg(svg, scale) -> bytes: the rasteriser of this module, whose worker pool
// set_worker_limit caps (tarvex._core has a pool of its own).
PyObject* rasterize_svg_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "rasterize_svg", {"svg", "scale"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string svg;
  double scale = 0;
  if (!to_text(s[0], "svg", svg) || !to_f64(s[1], "scale", scale)) return nullptr;
  // The SVG text is moved because it is not used again here.
  auto png = raster::rasterize_svg_png(std::move(svg), scale);
  if (!png.ok()) return raise(PyExc_ValueError, png.error().message());
  return bytes_of(png.value());
}

// set_worker_limit(n): caps the threads of this module's worker pool (0: no cap).
PyObject* set_worker_limit_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "set_worker_limit", {"n"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::uint64_t n = 0;
  if (!to_u64(s[0], "n", n)) return nullptr;
  tvx::set_worker_limit(static_cast<std::size_t>(n));
  Py_RETURN_NONE;
}

// pool_probe(n) -> (worker_count, off_caller): runs n chunks of about 200 microseconds each
// on this module's worker pool; how many threads the pool runs, and how many chunks ran on a
// thread other than the caller's.
PyObject* pool_probe_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "pool_probe", {"n"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::uint64_t n = 0;
  if (!to_u64(s[0], "n", n)) return nullptr;
  // Taken on the calling thread before the run, so that each chunk can compare its own thread with
  // it.
  const auto caller = std::this_thread::get_id();
  // Several chunks may add to the count at the same moment, so it has to be atomic for no
  // increment to be lost.
  std::atomic<std::size_t> off{0};
  // Releases the interpreter lock, so other Python threads can run meanwhile. The chunk body must
  // therefore not touch a Python object.
  Py_BEGIN_ALLOW_THREADS
  tvx::parallel_chunks(static_cast<std::size_t>(n), [&](std::size_t) {
    // Waits by spinning instead of sleeping, which keeps a thread busy with its chunk and leaves
    // the others to the rest of the pool. The steady clock is not moved by changes of the system
    // time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
    }
    // Counts chunks, not threads: with 8 chunks of which 3 ran on the caller, the result is 5.
    if (std::this_thread::get_id() != caller) off.fetch_add(1);
  });
  // The lock must be held again before the result tuple is built.
  Py_END_ALLOW_THREADS
  return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(tvx::worker_count()), static_cast<Py_ssize_t>(off.load()));
}

// ---------------------------------------------------------------- scenes from JSON
// A scene written in the export's own JSON form (plus the group key "node_rows"), read back
// into the scene records; a malformed text is a ValueError naming the first bad place.

using namespace render;
using json::Value;

// Thrown by the readers below at the first bad place and caught in export_scene_body. It carries
// only the message for the ValueError.
struct SceneReadError {
  std::string what;
};

// Looks a key up by a linear scan; if a key occurs twice, the first one is used. The result refers
// into the parsed tree, so that tree must outlive it.
const Value& member(const Value& o, std::string_view key) {
  // One shared null serves for each missing key and, being static, can be returned by reference. A
  // missing key and an explicit null therefore look alike to callers; has() tells them apart.
  static const Value null;
  if (o.kind != Value::Kind::Object) throw SceneReadError{"expected an object for " + std::string(key)};
  for (const auto& [k, v] : o.members)
    if (k == key) return v;
  return null;
}
// Used for keys that may be left out, where the field should then keep its default.
bool has(const Value& o, std::string_view key) {
  for (const auto& [k, v] : o.members)
    if (k == key) return true;
  return false;
}
double num(const Value& v) {
  // Null reads as NaN. As member() gives null for a missing key, a number that is left out becomes
  // NaN too and raises no error.
  if (v.is_null()) return std::nan("");
  if (v.kind == Value::Kind::String) {
    // JSON has no literal for these values, so they are accepted as words. Another string falls
    // through to the error below.
    if (v.s == "NaN") return std::nan("");
    if (v.s == "Infinity") return HUGE_VAL;
    if (v.s == "-Infinity") return -HUGE_VAL;
  }
  if (!v.is_number()) throw SceneReadError{"expected a number"};
  return v.as_f64();
}
double num(const Value& o, std::string_view key) { return num(member(o, key)); }
std::string text(const Value& v) {
  if (v.kind != Value::Kind::String) throw SceneReadError{"expected a string"};
  return v.s;
}
std::string text(const Value& o, std::string_view key) { return text(member(o, key)); }
bool flag(const Value& o, std::string_view key) {
  const Value& v = member(o, key);
  // A flag has no default: a missing key arrives as null and is rejected here.
  if (v.kind != Value::Kind::Bool) throw SceneReadError{"expected a boolean for " + std::string(key)};
  return v.b;
}
std::uint64_t whole(const Value& v) {
  // Only values the parser stored as unsigned integers pass, so -1 is rejected, and so is null.
  if (v.kind != Value::Kind::U64) throw SceneReadError{"expected an unsigned integer"};
  return v.u;
}
// Returns a reference to the array inside the tree, without a copy. Null is not taken as an empty
// array, so a missing list is an error unless the caller tests for it first.
const std::vector<Value>& items(const Value& v) {
  if (v.kind != Value::Kind::Array) throw SceneReadError{"expected an array"};
  return v.items;
}
Color colour(const Value& v) {
  // All four channels are required, since whole() rejects the null of a missing one. The braces
  // below evaluate them in the order r, g, b, a, so the first bad one is reported.
  auto c = [&](const char* k) { return static_cast<std::uint8_t>(whole(member(v, k))); };
  return Color{c("r"), c("g"), c("b"), c("a")};
}
std::optional<Color> opt_colour(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return colour(v);
}
Boxed<std::vector<double>> dash(const Value& v) {
  // Null means no dash at all; an empty array gives a dash that is set and has no entries.
  if (v.is_null()) return std::nullopt;
  std::vector<double> d;
  for (const auto& x : items(v)) d.push_back(num(x));
  return d;
}
// Maps a word to an enum by its position in the list, so the words must stand in the enumerators'
// order. With butt, round, square the word "round" has index 1 and gives the enumerator with value
// 1. Null gives an empty optional, and an unknown word throws.
template <class E>
std::optional<E> opt_word(const Value& v, std::initializer_list<const char*> words) {
  if (v.is_null()) return std::nullopt;
  std::string w = text(v);
  int i = 0;
  for (const char* x : words) {
    if (w == x) return static_cast<E>(i);
    ++i;
  }
  throw SceneReadError{"unknown word " + w};
}
ShapeStyle shape_style(const Value& v) {
  ShapeStyle s;
  s.fill = opt_colour(member(v, "fill"));
  s.stroke = opt_colour(member(v, "stroke"));
  s.stroke_width = num(v, "stroke_width");
  s.opacity = num(v, "opacity");
  s.stroke_dash = dash(member(v, "stroke_dash"));
  // These three keys are optional. Without the has() test a missing one would overwrite the
  // default with NaN.
  if (has(v, "stroke_opacity")) s.stroke_opacity = num(v, "stroke_opacity");
  if (has(v, "fill_opacity")) s.fill_opacity = num(v, "fill_opacity");
  if (has(v, "angle")) s.angle = num(v, "angle");
  return s;
}
LineStyle line_style(const Value& v) {
  LineStyle s;
  s.color = colour(member(v, "color"));
  s.width = num(v, "width");
  s.opacity = num(v, "opacity");
  s.dash = dash(member(v, "dash"));
  s.stroke_cap = opt_word<StrokeCap>(member(v, "stroke_cap"), {"butt", "round", "square"});
  s.stroke_join = opt_word<StrokeJoin>(member(v, "stroke_join"), {"miter", "round", "bevel"});
  if (has(v, "stroke_opacity")) s.stroke_opacity = num(v, "stroke_opacity");
  return s;
}
TextStyle text_style(const Value& v) {
  TextStyle s;
  s.font_size = num(v, "font_size");
  const Value& w = member(v, "font_weight");
  // An object stands for a weight outside the two plain words and carries its text under "custom";
  // the baseline below follows the same scheme.
  if (w.kind == Value::Kind::Object) s.font_weight = FontWeight{FontWeight::Kind::Custom, text(w, "custom")};
  else s.font_weight.kind = text(w) == "bold" ? FontWeight::Kind::Bold : FontWeight::Kind::Normal;
  s.anchor = *opt_word<TextAnchor>(member(v, "anchor"), {"start", "middle", "end"});
  const Value& b = member(v, "baseline");
  if (b.kind == Value::Kind::Object) s.baseline = TextBaseline{TextBaseline::Kind::Custom, text(b, "custom")};
  else s.baseline.kind = *opt_word<TextBaseline::Kind>(b, {"top", "middle", "bottom", "alphabetic"});
  s.angle = num(v, "angle");
  s.color = colour(member(v, "color"));
  s.opacity = num(v, "opacity");
  s.font_family = text(v, "font_family");
  return s;
}
std::pair<double, double> point(const Value& v) {
  const auto& p = items(v);
  // Exactly two items are accepted, so a third coordinate is an error and is not dropped.
  if (p.size() != 2) throw SceneReadError{"expected a point"};
  return {num(p[0]), num(p[1])};
}
// Declared ahead because a group node holds child nodes: node() and nodes() call each other.
std::vector<SceneNode> nodes(const Value& v);
// Chooses the record by the "type" text and throws for an unknown one. The braced lists read their
// fields from left to right, so the first bad field is the one reported.
SceneNode node(const Value& v) {
  std::string type = text(v, "type");
  if (type == "rect")
    return RectNode{num(v, "x"), num(v, "y"), num(v, "w"), num(v, "h"), num(v, "corner_radius"),
                    shape_style(member(v, "style"))};
  if (type == "circle") return CircleNode{num(v, "cx"), num(v, "cy"), num(v, "r"), shape_style(member(v, "style"))};
  if (type == "line")
    return LineNode{num(v, "x1"), num(v, "y1"), num(v, "x2"), num(v, "y2"), line_style(member(v, "style"))};
  if (type == "path") {
    PathNode n;
    // The commands are read in document order, which matters because each one continues from where
    // the last ended.
    for (const auto& c : items(member(v, "commands"))) {
      std::string op = text(c, "op");
      // Reads from the current command, not from the node, so each op asks only for the
      // coordinates it needs: h_line_to has no y and v_line_to no x.
      auto f = [&](const char* k) { return num(c, k); };
      if (op == "move_to") n.commands.push_back(path::MoveTo{f("x"), f("y")});
      else if (op == "line_to") n.commands.push_back(path::LineTo{f("x"), f("y")});
      else if (op == "quad_to") n.commands.push_back(path::QuadTo{f("cx"), f("cy"), f("x"), f("y")});
      else if (op == "cubic_to")
        n.commands.push_back(path::CubicTo{f("c1x"), f("c1y"), f("c2x"), f("c2y"), f("x"), f("y")});
      else if (op == "h_line_to") n.commands.push_back(path::HLineTo{f("x")});
      else if (op == "v_line_to") n.commands.push_back(path::VLineTo{f("y")});
      else if (op == "arc_to")
        n.commands.push_back(path::ArcTo{f("rx"), f("ry"), f("rotation"), flag(c, "large_arc"), flag(c, "sweep"),
                                         f("x"), f("y")});
      else if (op == "close") n.commands.push_back(path::Close{});
      else throw SceneReadError{"unknown path op " + op};
    }
    n.style = shape_style(member(v, "style"));
    n.closed = flag(v, "closed");
    return n;
  }
  if (type == "text") return TextNode{num(v, "x"), num(v, "y"), text(v, "content"), text_style(member(v, "style"))};
  if (type == "image") {
    const Value& d = member(v, "data");
    ImageData data;
    // An image holds either a link or its own bytes. The kind "url" selects the text form, and
    // another kind is read as inline data.
    if (text(d, "kind") == "url") {
      data = text(d, "url");
    } else {
      InlineImage img;
      // The bytes are written as a JSON array with one whole number for each byte.
      for (const auto& b : items(member(d, "bytes"))) img.bytes.push_back(static_cast<std::uint8_t>(whole(b)));
      // "png" is the only word tested; another text selects JPEG.
      img.mime = text(d, "mime") == "png" ? ImageMime::Png : ImageMime::Jpeg;
      data = std::move(img);
    }
    return ImageNode{num(v, "x"), num(v, "y"), num(v, "w"), num(v, "h"), std::move(data)};
  }
  if (type == "polygon") {
    PolygonNode n;
    for (const auto& ring : items(member(v, "rings"))) {
      // The ring is added empty and then filled in place, so a ring without points still counts as
      // a ring.
      n.rings.emplace_back();
      for (const auto& p : items(ring)) n.rings.back().push_back(point(p));
    }
    n.style = shape_style(member(v, "style"));
    return n;
  }
  if (type == "polyline") {
    PolylineNode n;
    for (const auto& p : items(member(v, "points"))) n.points.push_back(point(p));
    n.style = line_style(member(v, "style"));
    return n;
  }
  if (type == "group") {
    GroupNode n;
    for (const auto& a : items(member(v, "attrs"))) {
      // An attribute is an array with the name first and the value second, which keeps the
      // attributes in document order.
      const auto& pair = items(a);
      n.attrs.emplace_back(text(pair.at(0)), text(pair.at(1)));
    }
    // Recurses into the children, so the call depth follows the nesting of the groups.
    n.children = nodes(member(v, "children"));
    return n;
  }
  if (type == "raw")
    return RawNode{text(v, "svg"), text(v, "anchor") == "data" ? RawAnchor::Data : RawAnchor::Chrome};
  throw SceneReadError{"unknown node type " + type};
}
std::vector<SceneNode> nodes(const Value& v) {
  std::vector<SceneNode> out;
  for (const auto& n : items(v)) out.push_back(node(n));
  return out;
}
// Applies f to each item. Null gives an empty optional while [] gives a list that is set but
// empty, so the two stay distinct in the scene.
template <class T, class F>
std::optional<std::vector<T>> opt_list(const Value& v, F f) {
  if (v.is_null()) return std::nullopt;
  std::vector<T> out;
  for (const auto& x : items(v)) out.push_back(f(x));
  return out;
}
std::optional<std::pair<double, double>> domain(const Value& v) {
  // A null domain means that none is set; otherwise it is read as a point, with the lower index
  // first in the pair.
  if (v.is_null()) return std::nullopt;
  return point(v);
}
// The kind decides which record fills the variant, and so which keys are required.
PanelCoord coord(const Value& v) {
  std::string kind = text(v, "kind");
  if (kind == "cartesian")
    return CartesianCoord{domain(member(v, "x_domain")), domain(member(v, "y_domain")), flag(v, "expand"),
                          flag(v, "clip")};
  if (kind == "fixed")
    return FixedCoord{num(v, "ratio"), domain(member(v, "x_domain")), domain(member(v, "y_domain")),
                      flag(v, "expand"), flag(v, "clip")};
  if (kind == "polar") {
    PolarCoord c;
    // Only "y" is tested, so another word selects X; the direction below works the same way, with
    // counterclockwise as the other choice.
    c.theta = text(v, "theta") == "y" ? spec::ThetaAxis::Y : spec::ThetaAxis::X;
    c.start_angle = num(v, "start_angle");
    c.direction = text(v, "direction") == "clockwise" ? spec::PolarDirection::Clockwise
                                                      : spec::PolarDirection::CounterClockwise;
    c.inner_radius = num(v, "inner_radius");
    c.outer_radius = num(v, "outer_radius");
    return c;
  }
  // Each kind not matched above is read as a map projection. The word list must follow the order
  // of GeoProjection; an unknown projection throws.
  GeoCoord g;
  g.projection = *opt_word<spec::GeoProjection>(
      member(v, "projection"),
      {"mercator", "albers_usa", "equal_earth", "natural_earth", "orthographic", "equirectangular"});
  return g;
}
Rect rect(const Value& v) { return Rect{num(v, "x"), num(v, "y"), num(v, "w"), num(v, "h")}; }
SceneMarkGroup group(const Value& v) {
  SceneMarkGroup g;
  // The list must follow the order of SceneMarkKind: "point" is 0, "bar" is 2 and "arc" is 13. A
  // kind added in the middle of the enum has to be added at the same place here.
  g.kind = *opt_word<SceneMarkKind>(member(v, "kind"), {"point", "line", "bar", "area", "rule", "text", "label",
                                                        "tick", "rect", "polygon", "image", "ribbon", "segment",
                                                        "arc"});
  g.nodes = nodes(member(v, "nodes"));
  // Stays unset when the key is missing or null, as do the other optional lists of the group.
  g.data_indices = opt_list<std::uint64_t>(member(v, "data_indices"), [](const Value& x) { return whole(x); });
  g.tooltips = opt_list<Tooltip>(member(v, "tooltips"), [](const Value& t) {
    Tooltip tip;
    for (const auto& f : items(member(t, "fields")))
      tip.fields.push_back(TooltipField{text(f, "name"), text(f, "value")});
    return tip;
  });
  // Lets single entries be null inside a list that may itself be null: ["a", null] gives two
  // entries, the second unset.
  auto nullable = [](const Value& x) -> std::optional<std::string> {
    if (x.is_null()) return std::nullopt;
    return text(x);
  };
  g.hrefs = opt_list<std::optional<std::string>>(member(v, "hrefs"), nullable);
  g.descriptions = opt_list<std::optional<std::string>>(member(v, "descriptions"), nullable);
  g.keys = opt_list<std::string>(member(v, "keys"), [](const Value& x) { return text(x); });
  g.node_rows = opt_list<std::uint64_t>(member(v, "node_rows"), [](const Value& x) { return whole(x); });
  // The key must hold a string, since a missing one throws; a word other than "additive" gives
  // normal blending.
  g.blend = text(v, "blend") == "additive" ? BlendMode::Additive : BlendMode::Normal;
  g.stroke_cap = opt_word<StrokeCap>(member(v, "stroke_cap"), {"butt", "round", "square"});
  g.stroke_join = opt_word<StrokeJoin>(member(v, "stroke_join"), {"miter", "round", "bevel"});
  if (has(v, "packed_instances")) g.packed_instances = text(v, "packed_instances");
  return g;
}
std::vector<TickLevel> levels(const Value& v) {
  std::vector<TickLevel> out;
  for (const auto& l : items(v)) {
    TickLevel t;
    // The limits go through num(), so an open end can be written as "Infinity".
    t.min_zoom = num(l, "min_zoom");
    t.max_zoom = num(l, "max_zoom");
    for (const auto& k : items(member(l, "ticks")))
      t.ticks.push_back(TickLevelTick{num(k, "value"), text(k, "label"), num(k, "pixel")});
    out.push_back(std::move(t));
  }
  return out;
}
// Builds the scene from the parsed tree, while selections, conditionals and parameters come from
// three separate texts with readers of their own. Those three are not looked up in the tree.
Scene scene(const Value& v, std::string_view selections, std::string_view conditionals, std::string_view params) {
  Scene sc;
  sc.width = num(v, "width");
  sc.height = num(v, "height");
  sc.background = opt_colour(member(v, "background"));
  sc.title = nodes(member(v, "title"));
  // Each panel is filled completely and then moved into the scene, so a throw in the middle leaves
  // no partial panel in the list.
  for (const auto& p : items(member(v, "panels"))) {
    ScenePanel panel;
    panel.id = whole(member(p, "id"));
    panel.plot_area = rect(member(p, "plot_area"));
    panel.clip = rect(member(p, "clip"));
    panel.coord = coord(member(p, "coord"));
    panel.grid = nodes(member(p, "grid"));
    for (const auto& g : items(member(p, "marks"))) panel.marks.push_back(group(g));
    panel.axes = nodes(member(p, "axes"));
    panel.annotations = nodes(member(p, "annotations"));
    panel.strip_title = nodes(member(p, "strip_title"));
    sc.panels.push_back(std::move(panel));
  }
  sc.legend = nodes(member(v, "legend"));
  sc.decorations = nodes(member(v, "decorations"));
  auto sel = spec::vec_selection_spec_from_json_str(selections);
  // The prefix tells the caller which of the texts was malformed, as each has its own parser and
  // error.
  if (!sel.ok()) throw SceneReadError{"selections: " + json::display(sel.error())};
  sc.selections = std::move(sel.value());
  const Value& in = member(v, "interaction");
  sc.interaction.zoom_enabled = flag(in, "zoom_enabled");
  sc.interaction.pan_enabled = flag(in, "pan_enabled");
  auto cond = spec::vec_conditional_encoding_from_json_str(conditionals);
  if (!cond.ok()) throw SceneReadError{"conditionals: " + json::display(cond.error())};
  sc.interaction.conditionals = std::move(cond.value());
  // A list of lists of panel ids: [[0, 1], [2]] gives two groups, the first with two panels.
  for (const auto& g : items(member(in, "linked_panels"))) {
    sc.interaction.linked_panels.emplace_back();
    for (const auto& id : items(g)) sc.interaction.linked_panels.back().push_back(whole(id));
  }
  for (const auto& t : items(member(in, "tick_levels")))
    sc.interaction.tick_levels.push_back(
        PanelTickLevels{whole(member(t, "panel_id")), levels(member(t, "x_levels")), levels(member(t, "y_levels"))});
  sc.interaction.toolbar = flag(in, "toolbar");
  auto par = spec::vec_parameter_spec_from_json_str(params);
  if (!par.ok()) throw SceneReadError{"params: " + json::display(par.error())};
  sc.interaction.params = std::move(par.value());
  // This key may be missing altogether, whereas the interaction lists above are required.
  if (has(in, "param_bindings"))
    for (const auto& b : items(member(in, "param_bindings"))) {
      ParamBinding pb;
      pb.param = text(b, "param");
      pb.role = *opt_word<ParamBindingRole>(member(b, "role"), {"domain", "filter", "legend"});
      // Panel and channel keep their defaults when the key is absent. An explicit null is not the
      // same: it reaches whole() or text() and throws.
      if (has(b, "panel")) pb.panel = whole(member(b, "panel"));
      if (has(b, "channel")) pb.channel = text(b, "channel");
      sc.interaction.param_bindings.push_back(std::move(pb));
    }
  if (has(v, "chart_description")) sc.chart_description = text(v, "chart_description");
  return sc;
}

// export_scene(scene_json, selections_json="[]", conditionals_json="[]", params_json="[]")
//   -> (json, buffer): the packing pass and the JSON writer over the scene given.
PyObject* export_scene_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // One required name is followed by three keyword-only ones, so the slots run from 0 to 3 in this
  // order.
  static const Params p{nullptr, "export_scene", {"scene_json"}, 0, 1,
                        {{"selections_json", false}, {"conditionals_json", false}, {"params_json", false}}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  // The array is parallel to the slots. An argument that is left out keeps its "[]", which its
  // reader parses as an empty list.
  std::string texts[4] = {"", "[]", "[]", "[]"};
  for (int i = 0; i < 4; ++i)
    if (s[i] && !to_text(s[i], s.name(i), texts[i])) return nullptr;
  // The parsed tree stays alive in v while the readers below hold references into it.
  auto v = json::parse(texts[0]);
  if (!v.ok()) return raise(PyExc_ValueError, json::display(v.error()));
  // Declared outside the try block so that it is still there for the packing and writing below.
  Scene sc;
  // A C++ exception must not pass through the interpreter's C frames, so the readers' error is
  // turned into a Python one here.
  try {
    sc = scene(v.value(), texts[1], texts[2], texts[3]);
  } catch (const SceneReadError& e) {
    return raise(PyExc_ValueError, e.what);
  }
  // Packing has to come before writing: both work on the same scene, and the JSON is written from
  // it as the packing pass leaves it.
  auto buffer = output::pack_scene_instances(sc);
  std::string out = output::write_scene_json(sc);
  // The length is passed explicitly. If the text is not valid UTF-8, Python sets an exception and
  // the null is caught below.
  Ref str = Ref::steal(PyUnicode_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
  Ref bytes = Ref::steal(bytes_of(buffer));
  if (!str || !bytes) return nullptr;
  // PyTuple_Pack takes references of its own, so str and bytes can drop theirs on return.
  return PyTuple_Pack(2, str.get(), bytes.get());
}

// push_rgba_f32(colour or None, factor) -> bytes
PyObject* push_rgba_f32_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "push_rgba_f32", {"colour", "factor"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::optional<Color> c;
  // None leaves the colour unset, and the empty optional is passed on to the packing function.
  if (s[0] != Py_None) {
    std::uint64_t v[4];
    for (int i = 0; i < 4; ++i) {
      // Works for a list as well as a tuple and returns a new reference, which item releases. A
      // sequence with fewer than four entries gives Python's IndexError; entries after the fourth
      // are not read.
      Ref item = Ref::steal(PySequence_GetItem(s[0], i));
      if (!item || !to_u64(item.get(), "colour", v[i])) return nullptr;
    }
    c = Color{static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(v[2]),
              static_cast<std::uint8_t>(v[3])};
  }
  double factor = 0;
  if (!to_f64(s[1], "factor", factor)) return nullptr;
  std::vector<std::uint8_t> buf;
  // The function appends to the buffer. It starts empty here, so the result holds just this one
  // colour.
  output::push_rgba_f32(buf, c, factor);
  return bytes_of(buf);
}

// The row of nulls ends the table for Python, so new entries go before it.
PyMethodDef g_output_functions[] = {
    {"set_worker_limit", as_cfunction<&set_worker_limit_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"pool_probe", as_cfunction<&pool_probe_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"rasterize_svg", as_cfunction<&rasterize_svg_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"export_scene", as_cfunction<&export_scene_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"push_rgba_f32", as_cfunction<&push_rgba_f32_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"encode_rgba_png", as_cfunction<&encode_rgba_png_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"svg_to_png", as_cfunction<&svg_to_png_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"pixel_size", as_cfunction<&pixel_size_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Hands out a pointer to static storage, which stays valid for the function objects Python builds
// from it.
PyMethodDef* output_functions() { return g_output_functions; }

}  // namespace tvx::py::testing
