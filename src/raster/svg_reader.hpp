// The SVG reader's converter, shared by the files that read for it: the style values it works out
// (paints as specified, the inherited and local properties, lengths in their viewport) and the
// Converter, which walks the parsed XML into a Document. Each concern is read in a file of its
// own: svg_document.cpp the walk over the elements, their shapes and the entry points;
// svg_style.cpp the style values, presentation properties and paints; svg_defs.cpp what the
// elements refer to (gradients, clip paths) and the style sheets' rules; svg_text.cpp the texts;
// svg_direct_runs.cpp the runs of shapes given as values, with their polygons. Internal to the
// raster folder: nothing outside it includes this header.
#pragma once
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/default_init.hpp"
#include "base/result.hpp"
#include "raster/css.hpp"
#include "raster/svg_direct_runs.hpp"
#include "raster/svg_document.hpp"
#include "raster/svg_values.hpp"

namespace tvx::raster::svg::reader {

// ---------------------------------------------------------------- style values

// A paint as specified: resolved to a Paint on each element that paints.
struct PaintSpec {
  enum class Kind : std::uint8_t { None, Color, Url, CurrentColor } kind = Kind::None;
  color::Color color;
  std::string_view url;  // element id
  // Fallback after url(...): None, Color or CurrentColor; Url means "no fallback given".
  Kind fallback = Kind::Url;
  color::Color fallback_color;
};

struct Inherited {
  PaintSpec fill{PaintSpec::Kind::Color, color::Color{0, 0, 0, 255}, {}, PaintSpec::Kind::Url, {}};
  PaintSpec stroke;
  float fill_opacity = 1, stroke_opacity = 1;
  FillRule fill_rule = FillRule::NonZero, clip_rule = FillRule::NonZero;
  double stroke_width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter = 4;
  std::vector<double> dash;
  double dash_offset = 0;
  color::Color color{0, 0, 0, 255};
  double font_size = 16;
  bool bold = false;
  Anchor anchor = Anchor::Start;
  Baseline baseline = Baseline::Auto;
  bool preserve_space = false;
  bool visible = true;
};

struct Local {
  float opacity = 1;
  Blend blend = Blend::Normal;
  std::string_view clip;  // clip-path id
  bool display_none = false;
};

struct Viewport {
  double w = 100, h = 100;
  double diag() const { return std::sqrt((w * w + h * h) / 2); }
};

enum class Axis { X, Y, Diag };

inline double to_px(const Length& l, const Viewport& vp, Axis axis, double font_size) {
  switch (l.unit) {
    case Unit::None:
    case Unit::Px: return l.value;
    case Unit::Pt: return l.value * 4.0 / 3.0;
    case Unit::Pc: return l.value * 16.0;
    case Unit::Mm: return l.value * 96.0 / 25.4;
    case Unit::Cm: return l.value * 96.0 / 2.54;
    case Unit::In: return l.value * 96.0;
    case Unit::Em: return l.value * font_size;
    case Unit::Ex: return l.value * font_size / 2;
    case Unit::Percent: {
      double base = axis == Axis::X ? vp.w : axis == Axis::Y ? vp.h : vp.diag();
      return l.value / 100.0 * base;
    }
  }
  return l.value;
}

inline std::optional<double> length_px(std::string_view s, const Viewport& vp, Axis axis, double font_size) {
  auto l = parse_length(s);
  if (!l) return std::nullopt;
  double v = to_px(*l, vp, axis, font_size);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// A number or percentage as an opacity in [0, 1]; `fallback` when it is neither.
float opacity_value(std::string_view s, float fallback);

// One presentation property (attribute or CSS declaration). Unknown names are ignored.
void apply_property(std::string_view name, std::string_view value, Inherited& in, Local& lo, const Viewport& vp);

// Geometry and structure attributes, read in the same pass as the presentation attributes.
enum Slot : std::uint8_t {
  kX, kY, kWidth, kHeight, kRx, kRy, kCx, kCy, kR, kX1, kY1, kX2, kY2, kD, kPoints, kTransform, kHref, kXlinkHref,
  kViewBox, kAspect, kOverflow, kDirectPoints, kSlotCount
};

struct Attrs {
  const char* v[kSlotCount] = {};
  const char* get(Slot s) const { return v[s]; }
  std::string_view text(Slot s) const { return v[s] ? std::string_view(v[s]) : std::string_view{}; }
  std::string_view href() const { return v[kHref] ? text(kHref) : text(kXlinkHref); }
};

inline int slot_of(std::string_view n) {
  switch (n.size()) {
    case 1:
      return n[0] == 'x' ? kX : n[0] == 'y' ? kY : n[0] == 'r' ? kR : n[0] == 'd' ? kD : -1;
    case 2:
      if (n == "cx") return kCx;
      if (n == "cy") return kCy;
      if (n == "rx") return kRx;
      if (n == "ry") return kRy;
      if (n == "x1") return kX1;
      if (n == "y1") return kY1;
      if (n == "x2") return kX2;
      if (n == "y2") return kY2;
      return -1;
    case 4: return n == "href" ? kHref : -1;
    case 5: return n == "width" ? kWidth : -1;
    case 6:
      if (n == "height") return kHeight;
      if (n == "points") return kPoints;
      return -1;
    case 7: return n == "viewBox" ? kViewBox : -1;
    case 8: return n == "overflow" ? kOverflow : -1;
    case 9: return n == "transform" ? kTransform : -1;
    case 10: return n == "xlink:href" ? kXlinkHref : -1;
    case 18: return n == kDirectPointsAttr ? kDirectPoints : -1;
    case 19: return n == "preserveAspectRatio" ? kAspect : -1;
    default: return -1;
  }
}

inline bool same_paint(const PaintSpec& a, const PaintSpec& b) {
  return a.kind == b.kind && a.color == b.color && a.url.data() == b.url.data() && a.url.size() == b.url.size() &&
         a.fallback == b.fallback && a.fallback_color == b.fallback_color;
}

// Whether two inherited states paint alike (the fields a PaintStyle is made of).
inline bool same_paint_state(const Inherited& a, const Inherited& b) {
  return same_paint(a.fill, b.fill) && same_paint(a.stroke, b.stroke) && a.fill_opacity == b.fill_opacity &&
         a.stroke_opacity == b.stroke_opacity && a.fill_rule == b.fill_rule && a.stroke_width == b.stroke_width &&
         a.cap == b.cap && a.join == b.join && a.miter == b.miter && a.dash == b.dash &&
         a.dash_offset == b.dash_offset && a.color == b.color;
}

inline std::string_view local_name(const char* name) {
  std::string_view s(name);
  std::size_t colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

std::optional<AspectRatio> parse_aspect(std::string_view s);
// The transform that maps a view box onto a viewport.
Transform view_box_transform(const double vb[4], const AspectRatio& a, double x, double y, double w, double h);
bool parse_view_box(std::string_view s, double vb[4]);

struct StyleHash {
  std::size_t operator()(const PaintStyle& s) const {
    auto mix = [](std::size_t h, std::uint64_t v) { return (h ^ v) * 0x100000001b3ull; };
    auto bits = [](double d) {
      std::uint64_t u;
      std::memcpy(&u, &d, 8);
      return u;
    };
    auto paint = [&](std::size_t h, const Paint& p) {
      h = mix(h, static_cast<std::uint64_t>(p.kind));
      h = mix(h, (std::uint64_t(p.color.r) << 24) | (p.color.g << 16) | (p.color.b << 8) | p.color.a);
      return mix(h, p.gradient);
    };
    std::size_t h = 0xcbf29ce484222325ull;
    h = paint(h, s.fill);
    h = paint(h, s.stroke);
    h = mix(h, bits(s.fill_opacity) ^ (bits(s.stroke_opacity) << 1));
    h = mix(h, bits(s.stroke_width));
    h = mix(h, static_cast<std::uint64_t>(s.fill_rule) | (static_cast<std::uint64_t>(s.cap) << 8) |
                   (static_cast<std::uint64_t>(s.join) << 16));
    for (double d : s.dash) h = mix(h, bits(d));
    return h;
  }
};

// Whether a circle (cx, cy, r) draws.
inline bool circle_draws(const double g[6]) { return g[2] > 0; }

// A rectangle's corner radii from its rx and ry (negative: not given), cut to half its sides;
// whether it draws.
inline bool finish_rect(double g[6]) {
  auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : hi < v ? hi : v; };
  double rx = g[4], ry = g[5];
  if (rx < 0) rx = ry;
  if (ry < 0) ry = rx;
  g[4] = clamp(rx, 0.0, g[2] / 2);
  g[5] = clamp(ry, 0.0, g[3] / 2);
  return g[2] > 0 && g[3] > 0;
}

// Shapes per chunk of the worker pool, for the runs of shapes given as values.
inline constexpr std::size_t kDirectShapeGrain = 16384;

// ---------------------------------------------------------------- the converter

class Converter {
 public:
  explicit Converter(Document& doc, std::vector<DirectShapeRun>* runs = nullptr,
                     const std::vector<PathData>* polylines = nullptr)
      : doc_(doc), runs_(runs), polylines_(polylines) {}

  Result<Unit, std::string> run(const pugi::xml_document& xml);

 private:
  struct Frame {
    Inherited in;
    Viewport vp;
  };

  Document& doc_;
  std::unordered_map<std::string_view, pugi::xml_node> ids_;
  pugi::xml_node root_;
  pugi::xml_node id_walk_;  // where the walk that collects ids goes on
  int id_walk_depth_ = 0;
  // The element of an id (the first one in document order); null when there is none. The
  // map is built on the first lookup.
  pugi::xml_node by_id(std::string_view id);
  std::vector<CssRule> css_;
  std::vector<std::string> css_text_;
  // The rules of css_ (by index, in cascade order) under the one key each is looked at for:
  // its id, else its first class, else its type; css_any_ the rules of any element. An
  // element looks only at the rules of its id, its classes and its type.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> css_by_id_, css_by_class_, css_by_tag_;
  std::vector<std::uint32_t> css_any_;
  std::vector<std::uint32_t> css_candidates_;  // scratch of apply_css
  std::vector<std::string_view> css_classes_;  // scratch of apply_css
  // The work the style sheets cost so far, and the most they may (see kStyleWork).
  std::uint64_t css_work_ = 0, css_work_limit_ = 0;
  bool css_over_limit_ = false;
  void index_css();
  // Applies the declarations of the rules that match an element, in cascade order.
  void apply_css(std::string_view tag, std::string_view id, std::string_view cls, Inherited& in, Local& lo,
                 const Viewport& vp);
  std::unordered_map<PaintStyle, std::uint32_t, StyleHash> style_index_;
  Inherited last_state_;  // the state of the last interned style, and its index
  std::uint32_t last_style_ = UINT32_MAX;
  std::unordered_map<std::string_view, std::int64_t> gradient_index_;  // -1: not a gradient
  std::unordered_map<std::string_view, std::int64_t> clip_index_;      // -1: not a clip path
  std::unordered_set<std::string_view> clips_in_progress_;
  std::unordered_set<const void*> uses_in_progress_;
  std::size_t element_count_ = 0;
  std::size_t node_budget_ = 0;
  // The points of long polylines and polygons, read on the worker pool before the walk: by the
  // attribute's text, each taken once (a second use of the element reads its text again).
  struct ReadPoints {
    const char* text;
    bool polygon;
    bool taken = false;
    PathData path;
  };
  std::vector<ReadPoints> long_points_;
  bool take_read_points(const char* text, PathData& out);
  // Runs of shapes given as values, taken in order at their marker elements.
  std::vector<DirectShapeRun>* runs_ = nullptr;
  // Polylines handed over as values with the runs (kDirectPointsAttr names one): the path of a
  // polyline that names one (a copy: the element may be drawn again).
  const std::vector<PathData>* polylines_ = nullptr;
  bool direct_points(const Attrs& at, std::string_view tag, PathData& out) const;
  std::size_t next_run_ = 0;
  // Paints of the current run, split, and what they gave under the run's frame (no style
  // sheet: every shape of the run then starts from that frame): a memo of a few slots, paint
  // p in slot p % kRunPaintSlots, each holding the last paint worked out there.
  struct RunPaint {
    std::size_t run = SIZE_MAX;  // the run (next_run_ while it is read) and paint held
    std::uint32_t index = UINT32_MAX;
    std::uint8_t wrappers = 0;
    bool line = false;  // the memo's style is a line's (no fill)
    std::vector<std::pair<std::string, std::string>> attrs;
    bool known = false;  // the fields below are set
    Inherited in;
    Local lo;
    const char* transform = nullptr;
    std::uint32_t style = 0;
  };
  static constexpr std::size_t kRunPaintSlots = 64;
  std::vector<RunPaint> run_paints_ = std::vector<RunPaint>(kRunPaintSlots);
  // The slot of paint p, and whether it holds p's memo.
  RunPaint& paint_slot(std::uint32_t p) { return run_paints_[p % kRunPaintSlots]; }
  bool known_paint(const RunPaint& rp, std::uint32_t p) const { return rp.run == next_run_ && rp.index == p && rp.known; }

  template <class EachAttribute>
  void compute_style_from(EachAttribute each, std::string_view tag, Inherited& in, Local& lo, const Viewport& vp,
                          Attrs* attrs);
  void compute_style(pugi::xml_node n, std::string_view tag, Inherited& in, Local& lo, const Viewport& vp,
                     Attrs* attrs = nullptr);
  bool direct_run_marker(pugi::xml_node n, const Frame& parent, int depth);
  // A direct shape's own style: taken from the run's memo when `memo_allowed` and its paint
  // was worked out before for as many wrappers, else worked out from its paint in a frame of
  // its own (`frame`). `slot` is its paint's memo slot.
  struct DirectStyle {
    RunPaint* slot = nullptr;
    bool memo = false;
    std::optional<Frame> frame;
    Local lo;
    const char* transform = nullptr;
  };
  DirectStyle direct_style(const DirectShapeRun& run, const DirectShape& s, const Frame& parent, bool memo_allowed);
  // The inherited style the shape is drawn with.
  const Inherited& direct_inherited(const DirectStyle& ds) const { return ds.frame ? ds.frame->in : ds.slot->in; }
  // Keeps a worked-out style (and its interned index) as the run's memo.
  void remember_direct_style(const DirectStyle& ds, const DirectShape& s, std::uint32_t style);
  // The style a direct shape is drawn with, interned: a line never fills.
  std::uint32_t intern_direct_style(const DirectStyle& ds, const DirectShape& s);
  bool convert_direct_run_in_bulk(DirectShapeRun& run, const Frame& parent, int depth);
  void convert_direct_shape(const DirectShapeRun& run, const DirectShape& s, const Frame& parent, int depth);
  void write_mark_run(DirectShapeRun& run, NodeKind kind, std::vector<MarkRun::Look> looks,
                      std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& look_of,
                      const std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& first,
                      const std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& path_of,
                      std::size_t base, std::size_t drawn);
  Paint resolve_paint(const PaintSpec& p, const Inherited& in);
  std::uint32_t intern_style(const Inherited& in);
  std::uint32_t intern_resolved(const Inherited& in);
  std::int64_t gradient(std::string_view id);
  std::int64_t clip(std::string_view id, const Viewport& vp);
  std::uint32_t add_transform(const Transform& t);
  void convert_children(pugi::xml_node n, const Frame& f, int depth);
  void convert(pugi::xml_node n, const Frame& parent, int depth);
  void convert_text(pugi::xml_node n, const Frame& f, std::uint32_t node_index);
  bool shape_geometry(const Attrs& a, std::string_view tag, const Frame& f, NodeKind& kind, double g[6],
                      std::uint32_t& path);
  std::uint32_t viewport_clip(double x, double y, double w, double h);
};

// `each(f)` calls f(name, value) for every attribute of the element, in order.
template <class EachAttribute>
void Converter::compute_style_from(EachAttribute each, std::string_view tag, Inherited& in, Local& lo,
                                   const Viewport& vp, Attrs* attrs) {
  const char* style = nullptr;
  std::string_view id, cls;
  each([&](std::string_view name, const char* value) {
    if (int slot = slot_of(name); slot >= 0) {
      if (attrs) attrs->v[slot] = value;
    } else if (name == "style") {
      style = value;
    } else if (name == "class") {
      cls = value;
    } else {
      if (name == "id") id = value;
      apply_property(name, value, in, lo, vp);
    }
  });
  if (!css_.empty()) apply_css(tag, id, cls, in, lo, vp);
  if (style) {
    std::vector<Declaration> decls;
    parse_declarations(style, decls);
    for (const auto& [k, v] : decls) apply_property(k, v, in, lo, vp);
  }
}

}  // namespace tvx::raster::svg::reader
