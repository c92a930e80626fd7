#include "raster/svg_document.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "raster/css.hpp"
#include "raster/svg_values.hpp"

namespace tvx::raster::svg {

namespace {

// <stop> elements of one gradient (cairo takes each stop in a time that grows with the stops
// before it): more fail the parse with "a gradient has more than 1024 stops".
constexpr std::size_t kMaxGradientStops = 1024;
// The work the style sheets of one document may cost: each rule looked at for an element (and
// each class it names) and each declaration applied counts one, at most this many plus
// kStyleWorkPerElement per element; more fail the parse with "style sheet rules match too many
// elements". (An element looks only at the rules of its id, its classes and its type.)
constexpr std::uint64_t kStyleWork = std::uint64_t{1} << 22;
constexpr std::uint64_t kStyleWorkPerElement = 64;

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

double to_px(const Length& l, const Viewport& vp, Axis axis, double font_size) {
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

std::optional<double> length_px(std::string_view s, const Viewport& vp, Axis axis, double font_size) {
  auto l = parse_length(s);
  if (!l) return std::nullopt;
  double v = to_px(*l, vp, axis, font_size);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

float opacity_value(std::string_view s, float fallback) {
  auto l = parse_length(s);
  if (!l) return fallback;
  double v = l->unit == Unit::Percent ? l->value / 100 : l->value;
  if (!(v >= 0)) return 0;
  return static_cast<float>(std::min(v, 1.0));
}

// The first entry of a text position list (x, y, dx, dy) of `n`; nullopt when absent or invalid.
std::optional<double> first_length_px(pugi::xml_node n, const char* name, const Viewport& vp, Axis axis,
                                      double font_size) {
  pugi::xml_attribute a = n.attribute(name);
  if (!a) return std::nullopt;
  std::string_view v = trim(a.value());
  std::size_t sp = v.find_first_of(" ,\t\r\n");
  return length_px(v.substr(0, sp), vp, axis, font_size);
}

// The id a local url(#id) reference names; empty for anything else. When `s` is a complete
// url(...), `*after` (if given) receives the text after its closing parenthesis.
std::string_view url_id(std::string_view s, std::optional<std::string_view>* after = nullptr) {
  s = trim(s);
  if (s.substr(0, 4) != "url(") return {};
  std::size_t close = s.find(')');
  if (close == std::string_view::npos) return {};
  if (after) *after = s.substr(close + 1);
  std::string_view ref = trim(s.substr(4, close - 4));
  if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') && ref.back() == ref.front())
    ref = trim(ref.substr(1, ref.size() - 2));
  if (ref.empty() || ref.front() != '#') return {};
  return ref.substr(1);
}

std::optional<PaintSpec> parse_paint(std::string_view s, const PaintSpec& inherited) {
  s = trim(s);
  PaintSpec p;
  if (s == "none") return p;
  if (s == "inherit") return inherited;
  if (s == "currentColor" || s == "currentcolor") {
    p.kind = PaintSpec::Kind::CurrentColor;
    return p;
  }
  if (s.substr(0, 4) == "url(") {
    // Only local references resolve; any other URL names nothing (and is never fetched).
    std::optional<std::string_view> after;
    p.url = url_id(s, &after);
    if (!after) return std::nullopt;
    p.kind = PaintSpec::Kind::Url;
    std::string_view fb = trim(*after);
    if (!fb.empty()) {
      if (fb == "none") {
        p.fallback = PaintSpec::Kind::None;
      } else if (fb == "currentColor" || fb == "currentcolor") {
        p.fallback = PaintSpec::Kind::CurrentColor;
      } else if (auto c = parse_svg_color(fb)) {
        p.fallback = PaintSpec::Kind::Color;
        p.fallback_color = *c;
      }
    }
    return p;
  }
  auto c = parse_svg_color(s);
  if (!c) return std::nullopt;
  p.kind = PaintSpec::Kind::Color;
  p.color = *c;
  return p;
}

std::optional<Blend> parse_blend(std::string_view s) {
  static const std::pair<const char*, Blend> kBlends[] = {
      {"normal", Blend::Normal},         {"multiply", Blend::Multiply},     {"screen", Blend::Screen},
      {"overlay", Blend::Overlay},       {"darken", Blend::Darken},         {"lighten", Blend::Lighten},
      {"color-dodge", Blend::ColorDodge}, {"color-burn", Blend::ColorBurn}, {"hard-light", Blend::HardLight},
      {"soft-light", Blend::SoftLight},  {"difference", Blend::Difference}, {"exclusion", Blend::Exclusion},
      {"hue", Blend::Hue},               {"saturation", Blend::Saturation}, {"color", Blend::Color},
      {"luminosity", Blend::Luminosity}};
  s = trim(s);
  for (const auto& [name, b] : kBlends)
    if (s == name) return b;
  return std::nullopt;
}

std::optional<Baseline> parse_baseline(std::string_view s) {
  s = trim(s);
  if (s == "auto") return Baseline::Auto;
  if (s == "alphabetic") return Baseline::Alphabetic;
  if (s == "hanging") return Baseline::Hanging;
  if (s == "central") return Baseline::Central;
  if (s == "middle") return Baseline::Middle;
  if (s == "text-after-edge" || s == "after-edge" || s == "text-bottom") return Baseline::TextAfterEdge;
  if (s == "text-before-edge" || s == "before-edge" || s == "text-top") return Baseline::TextBeforeEdge;
  if (s == "ideographic") return Baseline::Ideographic;
  if (s == "mathematical") return Baseline::Mathematical;
  return std::nullopt;
}

// One presentation property (attribute or CSS declaration). Unknown names are ignored.
void apply_property(std::string_view name, std::string_view value, Inherited& in, Local& lo, const Viewport& vp) {
  value = trim(value);
  if (value == "inherit") return;  // the inherited value is already in place
  switch (name.empty() ? 0 : name[0]) {
    case 'f':
      if (name == "fill") {
        if (auto p = parse_paint(value, in.fill)) in.fill = *p;
      } else if (name == "fill-opacity") {
        in.fill_opacity = opacity_value(value, in.fill_opacity);
      } else if (name == "fill-rule") {
        if (value == "evenodd") in.fill_rule = FillRule::EvenOdd;
        else if (value == "nonzero") in.fill_rule = FillRule::NonZero;
      } else if (name == "font-size") {
        auto l = parse_length(value);
        if (l && l->value >= 0) {
          double v = l->unit == Unit::Percent ? l->value / 100 * in.font_size
                     : l->unit == Unit::Em    ? l->value * in.font_size
                                              : to_px(*l, vp, Axis::Diag, in.font_size);
          if (std::isfinite(v)) in.font_size = v;
        }
      } else if (name == "font-weight") {
        if (value == "bold" || value == "bolder") in.bold = true;
        else if (value == "normal" || value == "lighter") in.bold = false;
        else if (auto n = parse_number(value)) in.bold = *n >= 600;
      } else if (name == "font") {
        // Only the weight and size of the shorthand matter with one font.
        in.bold = value.find("bold") != std::string_view::npos;
      }
      break;
    case 's':
      if (name == "stroke") {
        if (auto p = parse_paint(value, in.stroke)) in.stroke = *p;
      } else if (name == "stroke-width") {
        auto l = parse_length(value);
        if (l && l->value >= 0) {
          double v = to_px(*l, vp, Axis::Diag, in.font_size);
          if (std::isfinite(v)) in.stroke_width = v;
        }
      } else if (name == "stroke-opacity") {
        in.stroke_opacity = opacity_value(value, in.stroke_opacity);
      } else if (name == "stroke-linecap") {
        if (value == "butt") in.cap = LineCap::Butt;
        else if (value == "round") in.cap = LineCap::Round;
        else if (value == "square") in.cap = LineCap::Square;
      } else if (name == "stroke-linejoin") {
        if (value == "miter" || value == "miter-clip" || value == "arcs") in.join = LineJoin::Miter;
        else if (value == "round") in.join = LineJoin::Round;
        else if (value == "bevel") in.join = LineJoin::Bevel;
      } else if (name == "stroke-miterlimit") {
        if (auto n = parse_number(value); n && *n >= 1) in.miter = *n;
      } else if (name == "stroke-dasharray") {
        if (value == "none") {
          in.dash.clear();
        } else {
          std::vector<double> d;
          bool ok = true;
          const char* p = value.data();
          const char* end = p + value.size();
          while (p < end) {
            const char* s0 = p;
            while (p < end && *p != ',' && !is_wsp(*p)) ++p;
            std::string_view item(s0, static_cast<std::size_t>(p - s0));
            if (!item.empty()) {
              auto l = parse_length(item);
              double v = l ? to_px(*l, vp, Axis::Diag, in.font_size) : -1;
              if (!(v >= 0) || !std::isfinite(v)) ok = false;
              d.push_back(v);
            }
            while (p < end && (*p == ',' || is_wsp(*p))) ++p;
          }
          double sum = 0;
          for (double v : d) sum += v;
          if (!ok || !(sum > 0)) d.clear();
          if (d.size() % 2 == 1) {
            std::size_t n = d.size();
            for (std::size_t i = 0; i < n; ++i) d.push_back(d[i]);
          }
          in.dash = std::move(d);
        }
      } else if (name == "stroke-dashoffset") {
        if (auto l = parse_length(value)) in.dash_offset = to_px(*l, vp, Axis::Diag, in.font_size);
      }
      break;
    case 'o':
      if (name == "opacity") lo.opacity = opacity_value(value, 1);
      break;
    case 'c':
      if (name == "color") {
        if (auto c = parse_svg_color(value)) in.color = *c;
      } else if (name == "clip-path") {
        lo.clip = url_id(value);
      } else if (name == "clip-rule") {
        if (value == "evenodd") in.clip_rule = FillRule::EvenOdd;
        else if (value == "nonzero") in.clip_rule = FillRule::NonZero;
      }
      break;
    case 'd':
      if (name == "display") {
        lo.display_none = value == "none";
      } else if (name == "dominant-baseline") {
        if (auto b = parse_baseline(value)) in.baseline = *b;
      }
      break;
    case 'a':
      if (name == "alignment-baseline") {
        if (auto b = parse_baseline(value)) in.baseline = *b;
      }
      break;
    case 'm':
      if (name == "mix-blend-mode") {
        if (auto b = parse_blend(value)) lo.blend = *b;
      }
      break;
    case 't':
      if (name == "text-anchor") {
        if (value == "start") in.anchor = Anchor::Start;
        else if (value == "middle") in.anchor = Anchor::Middle;
        else if (value == "end") in.anchor = Anchor::End;
      }
      break;
    case 'v':
      if (name == "visibility") in.visible = value == "visible";
      break;
    case 'x':
      if (name == "xml:space") in.preserve_space = value == "preserve";
      break;
    default:
      break;
  }
}

// Geometry and structure attributes, read in the same pass as the presentation attributes.
enum Slot : std::uint8_t {
  kX, kY, kWidth, kHeight, kRx, kRy, kCx, kCy, kR, kX1, kY1, kX2, kY2, kD, kPoints, kTransform, kHref, kXlinkHref,
  kViewBox, kAspect, kOverflow, kSlotCount
};

struct Attrs {
  const char* v[kSlotCount] = {};
  const char* get(Slot s) const { return v[s]; }
  std::string_view text(Slot s) const { return v[s] ? std::string_view(v[s]) : std::string_view{}; }
  std::string_view href() const { return v[kHref] ? text(kHref) : text(kXlinkHref); }
};

int slot_of(std::string_view n) {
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
    case 19: return n == "preserveAspectRatio" ? kAspect : -1;
    default: return -1;
  }
}

bool same_paint(const PaintSpec& a, const PaintSpec& b) {
  return a.kind == b.kind && a.color == b.color && a.url.data() == b.url.data() && a.url.size() == b.url.size() &&
         a.fallback == b.fallback && a.fallback_color == b.fallback_color;
}

// Whether two inherited states paint alike (the fields a PaintStyle is made of).
bool same_paint_state(const Inherited& a, const Inherited& b) {
  return same_paint(a.fill, b.fill) && same_paint(a.stroke, b.stroke) && a.fill_opacity == b.fill_opacity &&
         a.stroke_opacity == b.stroke_opacity && a.fill_rule == b.fill_rule && a.stroke_width == b.stroke_width &&
         a.cap == b.cap && a.join == b.join && a.miter == b.miter && a.dash == b.dash &&
         a.dash_offset == b.dash_offset && a.color == b.color;
}

std::string_view local_name(const char* name) {
  std::string_view s(name);
  std::size_t colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

std::optional<AspectRatio> parse_aspect(std::string_view s) {
  s = trim(s);
  AspectRatio a;
  if (s.substr(0, 5) == "defer") s = trim(s.substr(5));
  std::size_t sp = s.find_first_of(" \t\r\n");
  std::string_view align = s.substr(0, sp);
  std::string_view rest = sp == std::string_view::npos ? std::string_view{} : trim(s.substr(sp));
  static const char* kAligns[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                  "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
  bool found = false;
  for (std::uint8_t i = 0; i < 10; ++i)
    if (align == kAligns[i]) a.align = i, found = true;
  if (!found) return std::nullopt;
  if (rest == "slice") a.slice = true;
  else if (!rest.empty() && rest != "meet") return std::nullopt;
  return a;
}

// The transform that maps a view box onto a viewport.
Transform view_box_transform(const double vb[4], const AspectRatio& a, double x, double y, double w, double h) {
  double sx = w / vb[2], sy = h / vb[3];
  if (a.align == 0) return Transform{sx, 0, 0, sy, x - vb[0] * sx, y - vb[1] * sy};
  double s = a.slice ? std::max(sx, sy) : std::min(sx, sy);
  int ax = (a.align - 1) % 3, ay = (a.align - 1) / 3;
  double tx = x - vb[0] * s, ty = y - vb[1] * s;
  double extra_w = w - vb[2] * s, extra_h = h - vb[3] * s;
  tx += ax == 1 ? extra_w / 2 : ax == 2 ? extra_w : 0;
  ty += ay == 1 ? extra_h / 2 : ay == 2 ? extra_h : 0;
  return Transform{s, 0, 0, s, tx, ty};
}

bool parse_view_box(std::string_view s, double vb[4]) {
  auto v = parse_number_list(s);
  if (v.size() != 4 || !(v[2] > 0) || !(v[3] > 0)) return false;
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(v[i])) return false;
    vb[i] = v[i];
  }
  return true;
}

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
bool circle_draws(const double g[6]) { return g[2] > 0; }

// A rectangle's corner radii from its rx and ry (negative: not given), cut to half its sides;
// whether it draws.
bool finish_rect(double g[6]) {
  auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : hi < v ? hi : v; };
  double rx = g[4], ry = g[5];
  if (rx < 0) rx = ry;
  if (ry < 0) ry = rx;
  g[4] = clamp(rx, 0.0, g[2] / 2);
  g[5] = clamp(ry, 0.0, g[3] / 2);
  return g[2] > 0 && g[3] > 0;
}

// A direct shape's node geometry (zeros past the shape's own) and whether it draws, as
// shape_geometry finds them from the shape's element (a path's data is direct_path's).
bool direct_geometry(const DirectShape& s, double g[6]) {
  // The first `n` values, the rest zeros (element by element: a call for so few is dearer).
  auto take = [&](int n) {
    for (int k = 0; k < 6; ++k) g[k] = k < n ? s.g[k] : 0.0;
  };
  switch (s.kind) {
    case NodeKind::Circle: take(3); return circle_draws(g);
    case NodeKind::Rect: take(6); return finish_rect(g);
    case NodeKind::Line: take(4); return true;
    default: take(0); return s.corners >= 1;  // a move, lines and a close: two verbs at least
  }
}

// A drawn direct polygon (a corner at least) as polygon i of the store: the path parse_path_data
// reads from "M x y L x y ... Z".
void direct_polygon(const DirectShape& s, Polygons& store, std::uint32_t i) {
  store.put(i, std::min<std::uint8_t>(s.corners, 4), s.g);
}

// The element a direct shape stands for.
std::string_view direct_tag(NodeKind kind) {
  switch (kind) {
    case NodeKind::Circle: return "circle";
    case NodeKind::Rect: return "rect";
    case NodeKind::Line: return "line";
    default: return "path";
  }
}

// The ` name="value"` pairs of a direct shape's paint text (as the SVG writer writes them:
// no entities, no line breaks or tabs in values).
std::vector<std::pair<std::string, std::string>> split_paint(std::string_view t) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  for (;;) {
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size()) break;
    std::size_t eq = t.find('=', i);
    if (eq == std::string_view::npos || eq + 1 >= t.size() || t[eq + 1] != '"') tvx::panic("direct shape paint text");
    std::size_t close = t.find('"', eq + 2);
    if (close == std::string_view::npos) tvx::panic("direct shape paint text");
    std::string_view value = t.substr(eq + 2, close - eq - 2);
    if (value.find_first_of("&<\t\n\r") != std::string_view::npos) tvx::panic("direct shape paint text");
    out.emplace_back(std::string(t.substr(i, eq - i)), std::string(value));
    i = close + 1;
  }
  return out;
}

// ---------------------------------------------------------------- the converter

// A points text this long (about a thousand points) is read on the worker pool.
constexpr std::size_t kLongPointsText = 16384;

class Converter {
 public:
  explicit Converter(Document& doc, std::vector<DirectShapeRun>* runs = nullptr) : doc_(doc), runs_(runs) {}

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

std::uint32_t Converter::add_transform(const Transform& t) {
  doc_.transforms.push_back(t);
  return static_cast<std::uint32_t>(doc_.transforms.size() - 1);
}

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

void Converter::index_css() {
  for (std::uint32_t i = 0; i < css_.size(); ++i) {
    const CssRule& r = css_[i];
    if (!r.id.empty()) css_by_id_[r.id].push_back(i);
    else if (!r.classes.empty()) css_by_class_[r.classes.front()].push_back(i);
    else if (!r.tag.empty()) css_by_tag_[r.tag].push_back(i);
    else css_any_.push_back(i);
  }
}

void Converter::apply_css(std::string_view tag, std::string_view id, std::string_view cls, Inherited& in, Local& lo,
                          const Viewport& vp) {
  if (css_over_limit_) return;
  std::vector<std::string_view>& classes = css_classes_;
  classes.clear();
  for (std::size_t i = 0; i < cls.size();) {
    while (i < cls.size() && is_wsp(cls[i])) ++i;
    std::size_t j = i;
    while (j < cls.size() && !is_wsp(cls[j])) ++j;
    if (j > i) classes.push_back(cls.substr(i, j - i));
    i = j;
  }
  std::sort(classes.begin(), classes.end());
  classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
  // The candidates: every rule keyed by the element's id, one of its classes or its type.
  std::vector<std::uint32_t>& cand = css_candidates_;
  cand.assign(css_any_.begin(), css_any_.end());
  auto take = [&](const std::unordered_map<std::string_view, std::vector<std::uint32_t>>& by, std::string_view key) {
    if (by.empty() || css_over_limit_) return;
    auto it = by.find(key);
    if (it == by.end()) return;
    css_work_ += it->second.size();
    if (css_work_ > css_work_limit_) {
      css_over_limit_ = true;
      return;
    }
    cand.insert(cand.end(), it->second.begin(), it->second.end());
  };
  css_work_ += cand.size() + classes.size();
  if (!tag.empty()) take(css_by_tag_, tag);
  if (!id.empty()) take(css_by_id_, id);
  for (std::string_view c : classes) take(css_by_class_, c);
  if (css_work_ > css_work_limit_) css_over_limit_ = true;
  if (css_over_limit_) return;
  // In cascade order (specificity, then document order): later rules win.
  std::sort(cand.begin(), cand.end());
  for (std::uint32_t k : cand) {
    const CssRule& r = css_[k];
    css_work_ += r.classes.size();
    if (css_work_ > css_work_limit_) {
      css_over_limit_ = true;
      return;
    }
    if (!r.tag.empty() && r.tag != tag) continue;
    if (!r.id.empty() && r.id != id) continue;
    bool all = true;
    for (std::string_view c : r.classes)
      if (!std::binary_search(classes.begin(), classes.end(), c)) {
        all = false;
        break;
      }
    if (!all) continue;
    css_work_ += r.declarations.size();
    if (css_work_ > css_work_limit_) {
      css_over_limit_ = true;
      return;
    }
    for (const auto& [name, value] : r.declarations) apply_property(name, value, in, lo, vp);
  }
}

void Converter::compute_style(pugi::xml_node n, std::string_view tag, Inherited& in, Local& lo,
                              const Viewport& vp, Attrs* attrs) {
  compute_style_from(
      [&](auto&& f) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
          f(std::string_view(a.name()), a.value());
      },
      tag, in, lo, vp, attrs);
}

Paint Converter::resolve_paint(const PaintSpec& p, const Inherited& in) {
  Paint out;
  using K = PaintSpec::Kind;
  auto simple = [&](K k, color::Color c) {
    Paint q;
    if (k == K::Color) q.kind = Paint::Kind::Color, q.color = c;
    if (k == K::CurrentColor) q.kind = Paint::Kind::Color, q.color = in.color;
    return q;
  };
  if (p.kind != K::Url) return simple(p.kind, p.color);
  std::int64_t g = gradient(p.url);
  if (g >= 0) {
    const Gradient& gr = doc_.gradients[static_cast<std::size_t>(g)];
    if (gr.stops.size() == 1) {
      out.kind = Paint::Kind::Color;
      out.color = gr.stops[0].color;
    } else if (!gr.stops.empty()) {
      out.kind = Paint::Kind::Gradient;
      out.gradient = static_cast<std::uint32_t>(g);
    }
    return out;
  }
  // A missing or unusable reference paints the fallback, or nothing.
  if (p.fallback == K::Url) return out;
  return simple(p.fallback, p.fallback_color);
}

std::uint32_t Converter::intern_style(const Inherited& in) {
  if (last_style_ != UINT32_MAX && same_paint_state(in, last_state_)) return last_style_;
  last_state_ = in;
  last_style_ = intern_resolved(in);
  return last_style_;
}

std::uint32_t Converter::intern_resolved(const Inherited& in) {
  PaintStyle s;
  s.fill = resolve_paint(in.fill, in);
  s.fill_opacity = in.fill_opacity;
  s.fill_rule = in.fill_rule;
  s.stroke = resolve_paint(in.stroke, in);
  s.stroke_opacity = in.stroke_opacity;
  s.stroke_width = in.stroke_width;
  if (!(s.stroke_width > 0)) s.stroke.kind = Paint::Kind::None;
  if (s.stroke.kind != Paint::Kind::None) {
    s.cap = in.cap;
    s.join = in.join;
    s.miter_limit = in.miter;
    s.dash = in.dash;
    s.dash_offset = s.dash.empty() ? 0 : in.dash_offset;
  } else {
    s.stroke_width = 1;
    s.stroke_opacity = 1;
  }
  auto [it, inserted] = style_index_.try_emplace(s, static_cast<std::uint32_t>(doc_.styles.size()));
  if (inserted) doc_.styles.push_back(std::move(s));
  return it->second;
}

std::int64_t Converter::gradient(std::string_view id) {
  auto found = gradient_index_.find(id);
  if (found != gradient_index_.end()) return found->second;
  gradient_index_[id] = -1;
  pugi::xml_node el = by_id(id);
  if (!el) return -1;
  std::string_view tag = local_name(el.name());
  if (tag != "linearGradient" && tag != "radialGradient") return -1;
  Gradient g;
  g.radial = tag == "radialGradient";
  // Attributes and stops may come from gradients referenced by href, nearest first.
  std::vector<pugi::xml_node> chain;
  for (pugi::xml_node cur = el; cur && chain.size() < 16;) {
    if (std::find(chain.begin(), chain.end(), cur) != chain.end()) break;
    std::string_view t = local_name(cur.name());
    if (t != "linearGradient" && t != "radialGradient") break;
    chain.push_back(cur);
    pugi::xml_attribute href = cur.attribute("href");
    if (!href) href = cur.attribute("xlink:href");
    std::string_view h = trim(href.value());
    if (h.empty() || h.front() != '#') break;
    cur = by_id(h.substr(1));
  }
  auto attr = [&](const char* name) -> std::string_view {
    for (const auto& c : chain)
      if (pugi::xml_attribute a = c.attribute(name)) return a.value();
    return {};
  };
  g.user_space = trim(attr("gradientUnits")) == "userSpaceOnUse";
  std::string_view spread = trim(attr("spreadMethod"));
  g.spread = spread == "reflect" ? Gradient::Spread::Reflect
             : spread == "repeat" ? Gradient::Spread::Repeat
                                  : Gradient::Spread::Pad;
  if (auto t = parse_transform(attr("gradientTransform"))) g.transform = *t;
  Viewport unit_vp{1, 1};
  Viewport vp = g.user_space ? Viewport{doc_.width, doc_.height} : unit_vp;
  auto coord = [&](const char* name, double def, Axis axis) {
    std::string_view v = attr(name);
    if (v.empty()) return def;
    auto l = parse_length(v);
    if (!l) return def;
    if (!g.user_space && l->unit == Unit::Percent) return l->value / 100;
    double px = to_px(*l, vp, axis, 16);
    return std::isfinite(px) ? px : def;
  };
  if (g.radial) {
    double hx = g.user_space ? vp.w / 2 : 0.5, hy = g.user_space ? vp.h / 2 : 0.5;
    g.cx = coord("cx", hx, Axis::X);
    g.cy = coord("cy", hy, Axis::Y);
    g.r = coord("r", g.user_space ? vp.diag() / 2 : 0.5, Axis::Diag);
    g.fx = coord("fx", g.cx, Axis::X);
    g.fy = coord("fy", g.cy, Axis::Y);
  } else {
    g.x1 = coord("x1", 0, Axis::X);
    g.y1 = coord("y1", 0, Axis::Y);
    g.x2 = coord("x2", g.user_space ? vp.w : 1, Axis::X);
    g.y2 = coord("y2", 0, Axis::Y);
  }
  for (const auto& c : chain) {
    bool any = false;
    double last = 0;
    for (pugi::xml_node s = c.first_child(); s; s = s.next_sibling()) {
      if (s.type() != pugi::node_element || local_name(s.name()) != "stop") continue;
      any = true;
      GradientStop stop{0, color::Color{0, 0, 0, 255}};
      float op = 1;
      auto apply = [&](std::string_view k, std::string_view v) {
        v = trim(v);
        if (k == "offset") {
          auto l = parse_length(v);
          if (l) stop.offset = l->unit == Unit::Percent ? l->value / 100 : l->value;
        } else if (k == "stop-color") {
          if (auto col = parse_svg_color(v)) stop.color = *col;
        } else if (k == "stop-opacity") {
          op = opacity_value(v, 1);
        }
      };
      for (pugi::xml_attribute a = s.first_attribute(); a; a = a.next_attribute()) {
        std::string_view k(a.name());
        if (k == "style") {
          std::vector<Declaration> decls;
          parse_declarations(a.value(), decls);
          for (const auto& [dk, dv] : decls) apply(dk, dv);
        } else {
          apply(k, a.value());
        }
      }
      stop.offset = std::clamp(std::isfinite(stop.offset) ? stop.offset : 0.0, 0.0, 1.0);
      stop.offset = std::max(stop.offset, last);
      last = stop.offset;
      stop.color.a = static_cast<std::uint8_t>(std::lround(stop.color.a * op));
      g.stops.push_back(stop);
    }
    if (any) break;
  }
  doc_.gradients.push_back(std::move(g));
  std::int64_t index = static_cast<std::int64_t>(doc_.gradients.size() - 1);
  gradient_index_[id] = index;
  return index;
}

std::uint32_t Converter::viewport_clip(double x, double y, double w, double h) {
  ClipPath cp;
  ClipShape s;
  s.kind = NodeKind::Rect;
  s.g[0] = x, s.g[1] = y, s.g[2] = w, s.g[3] = h;
  cp.shapes.push_back(s);
  doc_.clips.push_back(std::move(cp));
  return static_cast<std::uint32_t>(doc_.clips.size());
}

std::int64_t Converter::clip(std::string_view id, const Viewport& vp) {
  auto found = clip_index_.find(id);
  if (found != clip_index_.end()) return found->second;
  pugi::xml_node n = by_id(id);
  if (!n || local_name(n.name()) != "clipPath") return clip_index_[id] = -1;
  if (!clips_in_progress_.insert(id).second) return -1;  // a clip path that clips itself
  ClipPath cp;
  cp.object_bbox = trim(n.attribute("clipPathUnits").value()) == "objectBoundingBox";
  if (auto t = parse_transform(n.attribute("transform").value())) cp.transform = *t;
  Frame f;
  Local lo;
  compute_style(n, "clipPath", f.in, lo, vp);
  f.vp = vp;
  if (!lo.clip.empty()) {
    std::int64_t inner = clip(lo.clip, vp);
    if (inner >= 0) cp.clip = static_cast<std::uint32_t>(inner + 1);
  }
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    pugi::xml_node shape = c;
    Transform t;
    std::string_view tag = local_name(c.name());
    if (tag == "use") {
      pugi::xml_attribute href = c.attribute("href");
      if (!href) href = c.attribute("xlink:href");
      std::string_view h = trim(href.value());
      if (h.empty() || h.front() != '#') continue;
      pugi::xml_node target = by_id(h.substr(1));
      if (!target) continue;
      if (auto ut = parse_transform(c.attribute("transform").value())) t = *ut;
      double ux = length_px(c.attribute("x").value(), vp, Axis::X, 16).value_or(0);
      double uy = length_px(c.attribute("y").value(), vp, Axis::Y, 16).value_or(0);
      t = Transform::translate(ux, uy).then(t);
      shape = target;
      tag = local_name(shape.name());
    }
    Frame sf = f;
    Local slo;
    Attrs at;
    compute_style(shape, tag, sf.in, slo, vp, &at);
    if (slo.display_none || !sf.in.visible) continue;
    ClipShape s;
    if (!shape_geometry(at, tag, sf, s.kind, s.g, s.path)) continue;
    if (auto st = parse_transform(shape.attribute("transform").value())) t = st->then(t);
    s.transform = t;
    s.rule = sf.in.clip_rule;
    cp.shapes.push_back(s);
  }
  clips_in_progress_.erase(id);
  doc_.clips.push_back(std::move(cp));
  std::int64_t index = static_cast<std::int64_t>(doc_.clips.size() - 1);
  clip_index_[id] = index;
  return index;
}

// Geometry of a basic shape or path; false when the element draws nothing.
bool Converter::shape_geometry(const Attrs& at, std::string_view tag, const Frame& f, NodeKind& kind, double g[6],
                               std::uint32_t& path) {
  const Viewport& vp = f.vp;
  double fs = f.in.font_size;
  auto len = [&](Slot slot, Axis axis, double def) {
    const char* v = at.get(slot);
    if (!v) return def;
    return length_px(v, vp, axis, fs).value_or(def);
  };
  if (tag == "circle") {
    kind = NodeKind::Circle;
    g[0] = len(kCx, Axis::X, 0);
    g[1] = len(kCy, Axis::Y, 0);
    g[2] = len(kR, Axis::Diag, 0);
    return circle_draws(g);
  }
  if (tag == "ellipse") {
    kind = NodeKind::Ellipse;
    g[0] = len(kCx, Axis::X, 0);
    g[1] = len(kCy, Axis::Y, 0);
    double rx = len(kRx, Axis::X, -1), ry = len(kRy, Axis::Y, -1);
    if (rx < 0) rx = ry;
    if (ry < 0) ry = rx;
    g[2] = rx;
    g[3] = ry;
    return rx > 0 && ry > 0;
  }
  if (tag == "rect") {
    kind = NodeKind::Rect;
    g[0] = len(kX, Axis::X, 0);
    g[1] = len(kY, Axis::Y, 0);
    g[2] = len(kWidth, Axis::X, 0);
    g[3] = len(kHeight, Axis::Y, 0);
    g[4] = len(kRx, Axis::X, -1);
    g[5] = len(kRy, Axis::Y, -1);
    return finish_rect(g);
  }
  if (tag == "line") {
    kind = NodeKind::Line;
    g[0] = len(kX1, Axis::X, 0);
    g[1] = len(kY1, Axis::Y, 0);
    g[2] = len(kX2, Axis::X, 0);
    g[3] = len(kY2, Axis::Y, 0);
    return true;
  }
  if (tag == "path" || tag == "polyline" || tag == "polygon") {
    kind = NodeKind::Path;
    PathData pd;
    if (tag == "path") {
      parse_path_data(at.text(kD), pd);  // what parsed before an error is drawn
    } else if (!take_read_points(at.get(kPoints), pd)) {
      auto v = parse_number_list(at.text(kPoints));
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
        if (i == 0) pd.move(v[i], v[i + 1]);
        else pd.line(v[i], v[i + 1]);
      }
      if (tag == "polygon" && !pd.verbs.empty()) pd.close();
    }
    if (pd.verbs.size() < 2) return false;
    doc_.paths.push_back(std::move(pd));
    path = static_cast<std::uint32_t>(doc_.paths.size() - 1);
    return true;
  }
  return false;
}

void Converter::convert_children(pugi::xml_node n, const Frame& f, int depth) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) convert(c, f, depth + 1);
}

// White space of text content: line feeds removed, tabs as blanks, runs of blanks collapsed
// (unless xml:space="preserve"); `last_space` carries the state across runs of one text.
void append_text(std::string& out, std::string_view s, bool preserve, bool& last_space) {
  for (char c : s) {
    if (c == '\n' || c == '\r') {
      if (preserve) c = ' ';
      else continue;
    }
    if (c == '\t') c = ' ';
    if (c == ' ' && !preserve) {
      if (last_space) continue;
      last_space = true;
    } else {
      last_space = false;
    }
    out += c;
  }
}

void Converter::convert_text(pugi::xml_node n, const Frame& f, std::uint32_t node_index) {
  Text text;
  bool last_space = true;  // leading blanks of the element are dropped
  // Walks the text element and its tspans; `pending` carries positions until the next run.
  struct Pending {
    std::optional<double> x, y;
    double dx = 0, dy = 0;
  };
  std::function<void(pugi::xml_node, const Frame&, Pending&, int)> walk;
  walk = [&](pugi::xml_node el, const Frame& fr, Pending& pending, int depth) {
    for (pugi::xml_node c = el.first_child(); c; c = c.next_sibling()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
        TextRun run;
        append_text(run.text, c.value(), fr.in.preserve_space, last_space);
        if (run.text.empty()) continue;
        run.x = pending.x;
        run.y = pending.y;
        run.dx = pending.dx;
        run.dy = pending.dy;
        pending = Pending{};
        run.font_size = fr.in.font_size;
        run.bold = fr.in.bold;
        run.anchor = fr.in.anchor;
        run.baseline = fr.in.baseline;
        if (!fr.in.visible) {
          // An invisible run still takes its room: drawn with no paint.
          Inherited none = fr.in;
          none.fill = PaintSpec{};
          none.stroke = PaintSpec{};
          run.style = intern_style(none);
        } else {
          run.style = intern_style(fr.in);
        }
        text.runs.push_back(std::move(run));
      } else if (c.type() == pugi::node_element && depth < 32) {
        std::string_view tag = local_name(c.name());
        if (tag != "tspan" && tag != "a") continue;
        Frame cf = fr;
        Local lo;
        compute_style(c, tag, cf.in, lo, cf.vp);
        if (lo.display_none) continue;
        auto first = [&](const char* name, Axis axis) {
          return first_length_px(c, name, cf.vp, axis, cf.in.font_size);
        };
        if (auto x = first("x", Axis::X)) pending.x = *x;
        if (auto y = first("y", Axis::Y)) pending.y = *y;
        if (auto dx = first("dx", Axis::X)) pending.dx += *dx;
        if (auto dy = first("dy", Axis::Y)) pending.dy += *dy;
        walk(c, cf, pending, depth + 1);
      }
    }
  };
  Pending start;
  auto first = [&](const char* name, Axis axis) { return first_length_px(n, name, f.vp, axis, f.in.font_size); };
  start.x = first("x", Axis::X).value_or(0);
  start.y = first("y", Axis::Y).value_or(0);
  start.dx = first("dx", Axis::X).value_or(0);
  start.dy = first("dy", Axis::Y).value_or(0);
  walk(n, f, start, 0);
  // Trailing blanks of the element are dropped.
  if (!f.in.preserve_space) {
    for (auto it = text.runs.rbegin(); it != text.runs.rend(); ++it) {
      while (!it->text.empty() && it->text.back() == ' ') it->text.pop_back();
      if (!it->text.empty()) break;
    }
  }
  if (text.runs.empty()) return;
  doc_.texts.push_back(std::move(text));
  doc_.nodes[node_index].data = static_cast<std::uint32_t>(doc_.texts.size() - 1);
}

void Converter::convert(pugi::xml_node n, const Frame& parent, int depth) {
  std::string_view tag = local_name(n.name());
  enum class K { Skip, Group, Svg, Use, Shape, Text, Image, Switch } k = K::Skip;
  if (tag == "g" || tag == "a") k = K::Group;
  else if (tag == "svg") k = K::Svg;
  else if (tag == "use") k = K::Use;
  else if (tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" || tag == "path" ||
           tag == "polyline" || tag == "polygon")
    k = K::Shape;
  else if (tag == "text") k = K::Text;
  else if (tag == "image") k = K::Image;
  else if (tag == "switch") k = K::Switch;
  if (k == K::Skip) return;  // defs, clipPath, gradients, style, title, desc, unknown elements
  if (k == K::Group && runs_ && direct_run_marker(n, parent, depth)) return;
  // Content repeated by <use> counts its nesting too: recursion stays within the limit.
  if (doc_.nodes.size() >= node_budget_ || depth > kMaxNesting) return;

  Frame f{parent.in, parent.vp};
  Local lo;
  Attrs at;
  compute_style(n, tag, f.in, lo, f.vp, &at);
  if (lo.display_none) return;

  std::uint32_t index = static_cast<std::uint32_t>(doc_.nodes.size());
  doc_.nodes.emplace_back();
  auto node = [&]() -> Node& { return doc_.nodes[index]; };
  node().opacity = lo.opacity;
  node().blend = lo.blend;
  if (const char* ta = at.get(kTransform)) {
    if (auto t = parse_transform(ta)) {
      if (!t->is_identity()) {
        node().has_transform = true;
        node().transform = add_transform(*t);
      }
    }
  }
  if (!lo.clip.empty()) {
    std::int64_t c = clip(lo.clip, f.vp);
    if (c >= 0) node().clip = static_cast<std::uint32_t>(c + 1);
  }
  auto finish_group = [&] {
    node().kind = NodeKind::Group;
    node().end = static_cast<std::uint32_t>(doc_.nodes.size());
  };
  auto drop = [&] { doc_.nodes.resize(index); };

  switch (k) {
    case K::Group:
      convert_children(n, f, depth);
      finish_group();
      return;
    case K::Switch:
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        std::size_t before = doc_.nodes.size();
        convert(c, f, depth + 1);
        if (doc_.nodes.size() != before) break;
      }
      finish_group();
      return;
    case K::Svg: {
      // A nested viewport: clipped to its rectangle, children in its view box.
      double x = length_px(n.attribute("x").value(), f.vp, Axis::X, f.in.font_size).value_or(0);
      double y = length_px(n.attribute("y").value(), f.vp, Axis::Y, f.in.font_size).value_or(0);
      pugi::xml_attribute wa = n.attribute("width"), ha = n.attribute("height");
      double w = wa ? length_px(wa.value(), f.vp, Axis::X, f.in.font_size).value_or(f.vp.w) : f.vp.w;
      double h = ha ? length_px(ha.value(), f.vp, Axis::Y, f.in.font_size).value_or(f.vp.h) : f.vp.h;
      if (!(w > 0) || !(h > 0)) {
        drop();
        return;
      }
      std::string_view overflow = trim(n.attribute("overflow").value());
      if (overflow != "visible" && overflow != "auto" && !node().clip) node().clip = viewport_clip(x, y, w, h);
      Frame inner = f;
      double vb[4];
      Transform vt = Transform::translate(x, y);
      if (parse_view_box(n.attribute("viewBox").value(), vb)) {
        auto a = parse_aspect(n.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
        vt = view_box_transform(vb, a, x, y, w, h);
        inner.vp = Viewport{vb[2], vb[3]};
      } else {
        inner.vp = Viewport{w, h};
      }
      // The viewport transform goes on an inner group, below the clip.
      if (!vt.is_identity()) {
        std::uint32_t inner_index = static_cast<std::uint32_t>(doc_.nodes.size());
        doc_.nodes.emplace_back();
        doc_.nodes[inner_index].has_transform = true;
        doc_.nodes[inner_index].transform = add_transform(vt);
        convert_children(n, inner, depth);
        doc_.nodes[inner_index].end = static_cast<std::uint32_t>(doc_.nodes.size());
      } else {
        convert_children(n, inner, depth);
      }
      finish_group();
      return;
    }
    case K::Use: {
      pugi::xml_attribute href = n.attribute("href");
      if (!href) href = n.attribute("xlink:href");
      std::string_view h = trim(href.value());
      pugi::xml_node t = h.size() > 1 && h.front() == '#' ? by_id(h.substr(1)) : pugi::xml_node();
      if (!t || uses_in_progress_.size() >= 16 || uses_in_progress_.count(t.internal_object())) {
        drop();
        return;
      }
      double x = length_px(n.attribute("x").value(), f.vp, Axis::X, f.in.font_size).value_or(0);
      double y = length_px(n.attribute("y").value(), f.vp, Axis::Y, f.in.font_size).value_or(0);
      uses_in_progress_.insert(t.internal_object());
      std::string_view ttag = local_name(t.name());
      std::uint32_t inner_index = static_cast<std::uint32_t>(doc_.nodes.size());
      doc_.nodes.emplace_back();
      if (x != 0 || y != 0) {
        doc_.nodes[inner_index].has_transform = true;
        doc_.nodes[inner_index].transform = add_transform(Transform::translate(x, y));
      }
      if (ttag == "symbol") {
        Frame sf = f;
        Local slo;
        compute_style(t, ttag, sf.in, slo, sf.vp);
        double w = length_px(n.attribute("width").value(), f.vp, Axis::X, f.in.font_size).value_or(f.vp.w);
        double hh = length_px(n.attribute("height").value(), f.vp, Axis::Y, f.in.font_size).value_or(f.vp.h);
        double vb[4];
        if (!slo.display_none && w > 0 && hh > 0) {
          std::uint32_t vb_index = static_cast<std::uint32_t>(doc_.nodes.size());
          doc_.nodes.emplace_back();
          if (parse_view_box(t.attribute("viewBox").value(), vb)) {
            auto a = parse_aspect(t.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
            doc_.nodes[vb_index].has_transform = true;
            doc_.nodes[vb_index].transform = add_transform(view_box_transform(vb, a, 0, 0, w, hh));
            sf.vp = Viewport{vb[2], vb[3]};
          }
          convert_children(t, sf, depth + 1);
          doc_.nodes[vb_index].end = static_cast<std::uint32_t>(doc_.nodes.size());
        }
      } else if (depth + 1 < kMaxNesting) {
        convert(t, f, depth + 1);
      }
      doc_.nodes[inner_index].end = static_cast<std::uint32_t>(doc_.nodes.size());
      uses_in_progress_.erase(t.internal_object());
      finish_group();
      return;
    }
    case K::Shape: {
      if (!f.in.visible) {
        drop();
        return;
      }
      Node& nd = node();
      if (!shape_geometry(at, tag, f, nd.kind, nd.g, nd.data)) {
        drop();
        return;
      }
      Inherited in = f.in;
      if (tag == "line" || tag == "polyline") {
        // Open shapes: lines never fill; polylines fill as usual.
        if (tag == "line") in.fill = PaintSpec{};
      }
      node().style = intern_style(in);
      node().end = index + 1;
      return;
    }
    case K::Text:
      node().kind = NodeKind::Text;
      node().end = index + 1;
      node().data = UINT32_MAX;
      convert_text(n, f, index);
      if (node().data == UINT32_MAX) drop();
      return;
    case K::Image: {
      if (!f.in.visible) {
        drop();
        return;
      }
      pugi::xml_attribute href = n.attribute("href");
      if (!href) href = n.attribute("xlink:href");
      auto decoded = decode_image_data_url(href.value());
      if (!decoded) {
        drop();
        return;
      }
      Image img;
      img.aspect = parse_aspect(n.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
      std::string_view rendering = trim(n.attribute("image-rendering").value());
      if (rendering.empty()) {
        std::vector<Declaration> decls;
        parse_declarations(n.attribute("style").value(), decls);
        for (const auto& [k2, v2] : decls)
          if (k2 == "image-rendering") rendering = v2;
      }
      img.smooth = !(rendering == "pixelated" || rendering == "optimizeSpeed" || rendering == "crisp-edges");
      double iw = decoded->width, ih = decoded->height;
      Node& nd = node();
      nd.kind = NodeKind::Image;
      nd.g[0] = length_px(n.attribute("x").value(), f.vp, Axis::X, f.in.font_size).value_or(0);
      nd.g[1] = length_px(n.attribute("y").value(), f.vp, Axis::Y, f.in.font_size).value_or(0);
      pugi::xml_attribute wa = n.attribute("width"), ha = n.attribute("height");
      // A missing side follows the picture's aspect ratio; both missing, its own size.
      double w = 0, h = 0;
      bool has_w = false, has_h = false;
      if (auto v = wa ? length_px(wa.value(), f.vp, Axis::X, f.in.font_size) : std::nullopt) w = *v, has_w = true;
      if (auto v = ha ? length_px(ha.value(), f.vp, Axis::Y, f.in.font_size) : std::nullopt) h = *v, has_h = true;
      nd.g[2] = has_w ? w : has_h ? h * iw / ih : iw;
      nd.g[3] = has_h ? h : has_w ? w * ih / iw : ih;
      nd.end = index + 1;
      if (!(nd.g[2] > 0) || !(nd.g[3] > 0)) {
        drop();
        return;
      }
      img.pixels = std::make_shared<const DecodedImage>(std::move(*decoded));
      doc_.images.push_back(std::move(img));
      node().data = static_cast<std::uint32_t>(doc_.images.size() - 1);
      return;
    }
    case K::Skip:
      return;
  }
}

// The marker of the next run of direct shapes: its shapes go where the marker stands, as the
// elements they stand for would (the marker itself makes no node).
bool Converter::direct_run_marker(pugi::xml_node n, const Frame& parent, int depth) {
  pugi::xml_attribute a = n.first_attribute();
  if (!a || std::strcmp(a.name(), kDirectRunAttr) != 0 || a.next_attribute() || n.first_child()) return false;
  if (next_run_ >= runs_->size() || std::to_string(next_run_) != a.value()) return false;
  DirectShapeRun& run = (*runs_)[next_run_++];
  if (convert_direct_run_in_bulk(run, parent, depth)) return true;
  // The wrappers: <a href> (whose link changes nothing drawn) and <g>, without attributes
  // that style anything.
  static constexpr std::string_view kWrapperTags[2][2] = {{"g", ""}, {"a", "g"}};
  Frame frames[2];
  for (std::size_t j = 0; j < run.size(); ++j) {
    const DirectShape s = run.shape(j);
    std::uint32_t wrapper[2];
    const Frame* f = &parent;
    int open = 0;
    bool drawn = true;
    for (int w = 0; w < s.wrappers; ++w) {
      if (doc_.nodes.size() >= node_budget_ || depth + w > kMaxNesting) {
        drawn = false;
        break;
      }
      frames[w] = Frame{f->in, f->vp};
      Local lo;
      if (!css_.empty())
        compute_style_from([](auto&&) {}, kWrapperTags[s.wrappers - 1][w], frames[w].in, lo, frames[w].vp, nullptr);
      if (lo.display_none) {
        drawn = false;
        break;
      }
      wrapper[w] = static_cast<std::uint32_t>(doc_.nodes.size());
      doc_.nodes.emplace_back();
      doc_.nodes[wrapper[w]].opacity = lo.opacity;
      doc_.nodes[wrapper[w]].blend = lo.blend;
      if (!lo.clip.empty()) {
        std::int64_t c = clip(lo.clip, frames[w].vp);
        if (c >= 0) doc_.nodes[wrapper[w]].clip = static_cast<std::uint32_t>(c + 1);
      }
      f = &frames[w];
      ++open;
    }
    if (drawn) convert_direct_shape(run, s, *f, depth + s.wrappers);
    while (open-- > 0) doc_.nodes[wrapper[open]].end = static_cast<std::uint32_t>(doc_.nodes.size());
  }
  return true;
}

// Shapes of a run below this count go one by one (a bare run of more is one MarkRun node).
constexpr std::size_t kBulkDirectShapes = 16;
// Shapes per chunk of the worker pool.
constexpr std::size_t kDirectShapeGrain = 16384;
// Circles of one paint in a row taken at once by a bulk run (fewer go one by one).
constexpr std::size_t kMemoCircleRun = 64;

// What a bulk run's pass in shape order reads of a shape: its paint, kind and wrappers, and
// whether its geometry draws.
struct ShapeBrief {
  std::uint32_t paint;
  NodeKind kind;
  std::uint8_t wrappers;
  bool draws;
};
ShapeBrief brief_of(const DirectShape& s) {
  double g[6];
  return ShapeBrief{s.paint, s.kind, s.wrappers, direct_geometry(s, g)};
}
// The same of part j of a run held as columns (whose geometry columns are the node's: a rect
// part has no corner radii).
ShapeBrief brief_of_part(const DirectShapeRun& run, std::size_t j) {
  const NodeKind kind = run.part_kind[j];
  bool draws = true;
  if (kind == NodeKind::Path) {
    draws = run.polygons.corners[run.part_polygon[j]] >= 1;
  } else if (kind != NodeKind::Line) {
    double g[6] = {run.part_g[0][j], run.part_g[1][j], run.part_g[2][j], run.part_g[3][j], -1, -1};
    draws = kind == NodeKind::Circle ? circle_draws(g) : finish_rect(g);
  }
  return ShapeBrief{run.shape_paint[j], kind, 0, draws};
}

// A run of kBulkDirectShapes shapes or more without a style sheet, all of it within the node
// budget and the nesting limit: the paints are resolved in shape order here, exactly as convert_direct_shape
// resolves them (the same styles, transforms, clips and paths, made in the same order), then
// the nodes are written on the worker pool, each shape's wrappers and node at the place the
// one by one conversion gives them. False (nothing done) when the run does not qualify.
bool Converter::convert_direct_run_in_bulk(DirectShapeRun& run, const Frame& parent, int depth) {
  const std::size_t n = run.size();
  if (!css_.empty() || n < kBulkDirectShapes) return false;
  // The wrappers of the run's shapes, counted in chunks on the worker pool; with them, for a
  // run of shapes (not circle columns), what the loop below reads of each shape.
  std::vector<std::size_t> wrappers((n + kDirectShapeGrain - 1) / kDirectShapeGrain, 0);
  std::vector<char> deep(wrappers.size(), 0);
  std::vector<ShapeBrief, DefaultInitAllocator<ShapeBrief>> briefs(run.circle_paint.empty() ? n : 0);
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    std::size_t count = 0;
    std::uint8_t most = 0;
    for (std::size_t j = begin; j < end; ++j) {
      if (run.parts()) {
        briefs[j] = brief_of_part(run, j);
      } else if (!briefs.empty()) {
        briefs[j] = brief_of(run.shapes[j]);
        if (!run.shape_paint.empty()) briefs[j].paint = run.shape_paint[j];
      }
      const std::uint8_t w = run.wrappers(j);
      count += w;
      most = std::max(most, w);
    }
    wrappers[begin / kDirectShapeGrain] = count;
    deep[begin / kDirectShapeGrain] = depth + most > kMaxNesting;
  });
  std::size_t total = n;
  for (std::size_t c = 0; c < wrappers.size(); ++c) {
    if (deep[c]) return false;
    total += wrappers[c];
  }
  const std::size_t base = doc_.nodes.size();
  if (base + total > node_budget_ || base + total >= UINT32_MAX) return false;
  // (A polygon's index stays below the data's polygon bit.)
  if (doc_.polygons.size() + (run.parts() ? run.polygons.size() : total) >= kPolygonData) return false;

  // How a drawn shape's node looks apart from its geometry; consecutive shapes share one.
  struct Look {
    float opacity;
    Blend blend;
    bool has_transform;
    std::uint32_t transform, clip, style;
    bool operator==(const Look&) const = default;
  };
  constexpr std::uint32_t kNotDrawn = UINT32_MAX;
  std::vector<Look> looks;
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> look_of(n);
  // Each shape's first node (every entry is set below).
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> first(n);
  // The path data of each drawn path shape (entries of other shapes are not read): its
  // polygon's place is taken in shape order, its corners are written on the worker pool below.
  // A run held as columns hands its polygons to the document's store whole instead, once it is
  // read (shape() reads them till then), from `polygon_base` on.
  std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>> path_of;
  const auto polygon_base = static_cast<std::uint32_t>(doc_.polygons.size());
  auto part_path = [&](std::size_t j) { return kPolygonData | (polygon_base + run.part_polygon[j]); };
  struct HandOver {
    Polygons* from;  // none: the run is not held as columns
    Polygons& to;
    ~HandOver() {
      if (from) to.append(std::move(*from));
    }
  } hand_over{run.parts() ? &run.polygons : nullptr, doc_.polygons};
  // The kinds of the drawn shapes: all circles, all of one kind, or mixed.
  const NodeKind first_kind = run.shape(0).kind;
  bool one_kind = true;
  // Polygons of drawn shapes not yet made in doc_.polygons (they are made together, in shape
  // order, before anything else may add one).
  std::size_t unmade_paths = 0;
  auto make_paths = [&] {
    doc_.polygons.add(unmade_paths);
    unmade_paths = 0;
  };
  auto drawn = [&](std::size_t j, NodeKind kind, const Look& look) {
    if (looks.empty() || !(looks.back() == look)) looks.push_back(look);
    look_of[j] = static_cast<std::uint32_t>(looks.size() - 1);
    if (kind == NodeKind::Path) {
      if (path_of.empty()) path_of.resize(n);
      path_of[j] = run.parts() ? part_path(j) : kPolygonData | static_cast<std::uint32_t>(doc_.polygons.size() + unmade_paths++);
    }
    one_kind = one_kind && kind == first_kind;
  };
  std::size_t next = base;
  const bool plain_circles = !run.circle_paint.empty() && run.circle_wrappers.empty();
  // A run of shapes of a few paints, each paint's shapes alike in wrappers and in being lines or
  // not, none with a transform or a clip: the loop below works each paint out once, at its
  // first shape that draws, and takes every later shape of it from the memo. That is done here
  // instead: the paints in the order of those shapes, then the shapes placed in chunks on the
  // worker pool. Else (false) the loop does it all; what was done here is what it does first.
  auto place_by_paint = [&]() -> bool {
    const std::size_t paints = run.paints.size();
    if (briefs.empty() || paints > kRunPaintSlots) return false;
    constexpr std::uint32_t kNone = UINT32_MAX;
    constexpr std::uint8_t kUnseen = 0xff, kMixed = 0xfe;
    const std::size_t chunks = (n + kDirectShapeGrain - 1) / kDirectShapeGrain;
    // Per chunk and paint: its first shape that draws, and its shapes' wrappers and whether they
    // are lines, in one byte.
    std::vector<std::uint32_t> chunk_first(chunks * paints, kNone);
    std::vector<std::uint8_t> chunk_form(chunks * paints, kUnseen);
    std::vector<char> chunk_bad(chunks, 0);
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      const std::size_t c = begin / kDirectShapeGrain;
      std::uint32_t* first_of = chunk_first.data() + c * paints;
      std::uint8_t* form_of = chunk_form.data() + c * paints;
      for (std::size_t j = begin; j < end; ++j) {
        const ShapeBrief& b = briefs[j];
        if (b.paint >= paints) {
          chunk_bad[c] = 1;
          return;
        }
        const auto form = static_cast<std::uint8_t>(b.wrappers << 1 | (b.kind == NodeKind::Line ? 1 : 0));
        std::uint8_t& seen = form_of[b.paint];
        seen = seen == kUnseen || seen == form ? form : kMixed;
        if (b.draws && first_of[b.paint] == kNone) first_of[b.paint] = static_cast<std::uint32_t>(j);
      }
    });
    std::vector<std::uint32_t> paint_first(paints, kNone);
    for (std::size_t c = 0; c < chunks; ++c) {
      if (chunk_bad[c]) return false;
      for (std::size_t p = 0; p < paints; ++p) {
        const std::uint8_t form = chunk_form[c * paints + p];
        if (form == kMixed) return false;
        if (form != kUnseen && chunk_form[p] != kUnseen && form != chunk_form[p]) return false;
        if (chunk_form[p] == kUnseen) chunk_form[p] = form;  // chunk 0's row: the paint's form
        paint_first[p] = std::min(paint_first[p], chunk_first[c * paints + p]);
      }
    }
    std::vector<std::uint32_t> order;  // the paints with a shape that draws, by that shape
    for (std::size_t p = 0; p < paints; ++p)
      if (paint_first[p] != kNone) order.push_back(static_cast<std::uint32_t>(p));
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return paint_first[a] < paint_first[b]; });
    // Each paint's look, worked out at its first shape that draws as the loop works it out
    // there (none: no shape of the paint is shown). Equal looks of paints apart are held once,
    // in the order of their first shapes.
    std::vector<std::uint32_t> look_index(paints, kNone);
    std::vector<Look> held;  // the run's looks once it is placed here
    for (const std::uint32_t p : order) {
      const DirectShape s = run.shape(paint_first[p]);
      const DirectStyle ds = direct_style(run, s, parent, true);
      if (ds.lo.display_none) continue;
      if (ds.transform || !ds.lo.clip.empty()) return false;
      if (!direct_inherited(ds).visible) continue;
      const std::uint32_t style = ds.memo ? ds.slot->style : intern_direct_style(ds, s);
      if (!ds.memo) remember_direct_style(ds, s, style);
      const Look look{ds.lo.opacity, ds.lo.blend, false, 0, 0, style};
      const auto same = std::find(held.begin(), held.end(), look);
      look_index[p] = static_cast<std::uint32_t>(same - held.begin());
      if (same == held.end()) held.push_back(look);
    }
    // Per chunk: its nodes and paths, and whether its drawn shapes are all of the run's first
    // kind.
    struct Count {
      std::size_t nodes = 0, paths = 0;
      bool one_kind = true;
    };
    std::vector<Count> counts(chunks);
    auto look_at = [&](const ShapeBrief& b) { return b.draws ? look_index[b.paint] : kNone; };
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      Count& k = counts[begin / kDirectShapeGrain];
      for (std::size_t j = begin; j < end; ++j) {
        const ShapeBrief& b = briefs[j];
        k.nodes += b.wrappers;
        if (look_at(b) == kNone) continue;
        ++k.nodes;
        k.paths += b.kind == NodeKind::Path;
        k.one_kind = k.one_kind && b.kind == first_kind;
      }
    });
    // Where each chunk starts: its first node and path.
    struct Start {
      std::size_t node, path;
    };
    std::vector<Start> starts(chunks);
    const std::size_t first_path = doc_.polygons.size();
    std::size_t node = base, path = first_path;
    for (std::size_t c = 0; c < chunks; ++c) {
      const Count& k = counts[c];
      starts[c] = Start{node, path};
      node += k.nodes;
      path += k.paths;
      one_kind = one_kind && k.one_kind;
    }
    if (path > first_path) path_of.resize(n);
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      Start at = starts[begin / kDirectShapeGrain];
      for (std::size_t j = begin; j < end; ++j) {
        const ShapeBrief& b = briefs[j];
        first[j] = static_cast<std::uint32_t>(at.node);
        at.node += b.wrappers;
        const std::uint32_t l = look_at(b);
        look_of[j] = l == kNone ? kNotDrawn : l;
        if (l == kNone) continue;
        if (b.kind == NodeKind::Path) path_of[j] = run.parts() ? part_path(j) : kPolygonData | static_cast<std::uint32_t>(at.path++);
        ++at.node;
      }
    });
    looks = std::move(held);
    if (!run.parts()) doc_.polygons.add(path - first_path);
    next = node;
    return true;
  };
  const bool placed = place_by_paint();
  for (std::size_t j = 0; j < n && !placed; ++j) {
    const RunPaint* memo = plain_circles ? &paint_slot(run.circle_paint[j]) : nullptr;
    std::size_t j1 = j;  // the end of the circles from j on with j's paint
    if (memo && known_paint(*memo, run.circle_paint[j]) && memo->wrappers == 0 && !memo->line &&
        !memo->transform && memo->lo.clip.empty()) {
      while (j1 < n && run.circle_paint[j1] == memo->index) ++j1;
    }
    if (j1 - j >= kMemoCircleRun) {
      const RunPaint& known = *memo;
      // The circles from j on with the memo's paint, in a run held as columns without
      // wrappers: each taken as the memo's way below takes it, in chunks on the worker pool
      // (a circle is drawn when its radius is above 0, all with the one look).
      const bool shown = !known.lo.display_none && known.in.visible;
      const std::size_t m = j1 - j, chunks = (m + kDirectShapeGrain - 1) / kDirectShapeGrain;
      std::vector<std::size_t> at(chunks, 0);  // drawn circles per chunk, then the node of its first
      parallel_for(m, kDirectShapeGrain, [&](std::size_t b0, std::size_t b1) {
        std::size_t count = 0;
        if (shown)
          for (std::size_t i = j + b0; i < j + b1; ++i) count += run.circle_r[i] > 0;
        at[b0 / kDirectShapeGrain] = count;
      });
      std::size_t drawn_circles = 0;
      for (std::size_t& c : at) {
        const std::size_t count = c;
        c = next + drawn_circles;
        drawn_circles += count;
      }
      std::uint32_t look = kNotDrawn;
      if (drawn_circles) {
        const Look memo{known.lo.opacity, known.lo.blend, false, 0, 0, known.style};
        if (looks.empty() || !(looks.back() == memo)) looks.push_back(memo);
        look = static_cast<std::uint32_t>(looks.size() - 1);
      }
      parallel_for(m, kDirectShapeGrain, [&](std::size_t b0, std::size_t b1) {
        std::size_t node = at[b0 / kDirectShapeGrain];
        for (std::size_t i = j + b0; i < j + b1; ++i) {
          const bool draws = shown && run.circle_r[i] > 0;
          first[i] = static_cast<std::uint32_t>(node);
          look_of[i] = draws ? look : kNotDrawn;
          node += draws;
        }
      });
      next += drawn_circles;
      j = j1 - 1;
      continue;
    }
    // What the memo's way reads of the shape.
    const ShapeBrief b = briefs.empty() ? brief_of(run.shape(j)) : briefs[j];
    look_of[j] = kNotDrawn;
    first[j] = static_cast<std::uint32_t>(next);
    next += b.wrappers;
    const RunPaint& rp = paint_slot(b.paint);
    if (known_paint(rp, b.paint) && rp.wrappers == b.wrappers && rp.line == (b.kind == NodeKind::Line) &&
        !rp.transform && rp.lo.clip.empty()) {
      // The paint of the shape before, worked out: what the steps below give a shape whose
      // style is the memo's (no transform, no clip), without them.
      if (rp.lo.display_none || !rp.in.visible || !b.draws) continue;
      drawn(j, b.kind, Look{rp.lo.opacity, rp.lo.blend, false, 0, 0, rp.style});
      ++next;
      continue;
    }
    make_paths();
    const DirectShape s = run.shape(j);
    // Without a style sheet the wrappers' frames are the parent's.
    const DirectStyle ds = direct_style(run, s, parent, true);
    const Local& lo = ds.lo;
    if (lo.display_none) continue;
    Look look{lo.opacity, lo.blend, false, 0, 0, 0};
    if (ds.transform) {
      if (auto t = parse_transform(ds.transform)) {
        if (!t->is_identity()) {
          look.has_transform = true;
          look.transform = add_transform(*t);
        }
      }
    }
    if (!lo.clip.empty()) {
      std::int64_t c = clip(lo.clip, parent.vp);
      if (c >= 0) look.clip = static_cast<std::uint32_t>(c + 1);
    }
    double g[6];
    if (!direct_inherited(ds).visible || !direct_geometry(s, g)) continue;
    look.style = ds.memo ? ds.slot->style : intern_direct_style(ds, s);
    if (!ds.memo) remember_direct_style(ds, s, look.style);
    drawn(j, s.kind, look);
    ++next;
  }
  make_paths();
  if (!path_of.empty() && !run.parts()) {
    parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        if (look_of[j] == kNotDrawn) continue;
        const DirectShape s = run.shape(j);
        if (s.kind == NodeKind::Path) direct_polygon(s, doc_.polygons, path_of[j] & ~kPolygonData);
      }
    });
  }
  if (total == n && next > base && std::all_of(looks.begin(), looks.end(), [](const Look& l) {
        return !l.has_transform && l.clip == 0 && l.blend == Blend::Normal;
      })) {
    std::vector<MarkRun::Look> run_looks;
    run_looks.reserve(looks.size());
    for (const Look& l : looks) run_looks.push_back(MarkRun::Look{l.opacity, l.style});
    write_mark_run(run, one_kind ? first_kind : NodeKind::Group, std::move(run_looks), look_of, first, path_of,
                   base, next - base);
    return true;
  }
  // The nodes, each shape's where its first node goes.
  doc_.nodes.reserve(next);
  for (std::size_t k = base; k < next; ++k) doc_.nodes.emplace_back(LeaveUnset{});
  Node* nodes = doc_.nodes.data();
  parallel_for(n, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t j = begin; j < end; ++j) {
      const DirectShape s = run.shape(j);
      const bool drawn = look_of[j] != kNotDrawn;
      const std::uint32_t at = first[j];
      const std::uint32_t stop = at + s.wrappers + (drawn ? 1 : 0);
      for (std::uint32_t w = 0; w < s.wrappers; ++w) {
        nodes[at + w] = Node{};
        nodes[at + w].end = stop;
      }
      if (!drawn) continue;
      const Look& look = looks[look_of[j]];
      Node node;
      node.kind = s.kind;
      node.blend = look.blend;
      node.opacity = look.opacity;
      node.has_transform = look.has_transform;
      node.transform = look.transform;
      node.clip = look.clip;
      node.style = look.style;
      direct_geometry(s, node.g);
      if (s.kind == NodeKind::Path) node.data = path_of[j];
      node.end = stop;
      nodes[at + s.wrappers] = node;
    }
  });
  return true;
}

// The drawn shapes of a bulk run without wrappers, with looks that need no transform, clip or
// blend: one MarkRun node stands for the `drawn` leaf nodes they would make from index `base`
// on (shape j's at first[j], its path path_of[j]), all of `kind` (Group: of mixed kinds). The
// node budget is charged for all of them.
void Converter::write_mark_run(DirectShapeRun& run, NodeKind kind, std::vector<MarkRun::Look> looks,
                               std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& look_of,
                               const std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& first,
                               const std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>& path_of,
                               std::size_t base, std::size_t drawn) {
  constexpr std::uint32_t kNotDrawn = UINT32_MAX;
  MarkRun mr;
  const bool mixed = kind == NodeKind::Group;
  mr.kind = mixed ? NodeKind::Circle : kind;
  mr.stride = kind == NodeKind::Circle ? 3 : run.parts() ? 4 : 6;
  mr.looks = std::move(looks);
  if (kind == NodeKind::Circle && !run.circle_paint.empty() && drawn == run.size()) {
    // Every circle of a run held as columns is drawn, each as the node after the one before:
    // the run's geometry columns are the MarkRun's as they stand, and are taken over (the
    // reader meets each run once) instead of copied.
    mr.look_of = std::move(look_of);
    mr.col[0] = std::move(run.circle_cx);
    mr.col[1] = std::move(run.circle_cy);
    mr.col[2] = std::move(run.circle_r);
    run.circle_paint = {};
  } else if (run.parts() && drawn == run.size()) {
    // Every part of a run held as columns is drawn, each as the node after the one before:
    // its geometry columns and kinds are the MarkRun's as they stand, taken over like a run of
    // circles'.
    mr.look_of = std::move(look_of);
    for (std::size_t i = 0; i < mr.stride; ++i) mr.col[i] = std::move(run.part_g[i]);
    if (mixed) mr.kind_of = std::move(run.part_kind);
    if (!path_of.empty()) {
      mr.data_of.resize(drawn);
      parallel_for(drawn, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
        for (std::size_t j = begin; j < end; ++j)
          mr.data_of[j] = (mixed ? mr.kind_of[j] : kind) == NodeKind::Path ? path_of[j] : 0;
      });
    }
    run.part_kind = {};
  } else {
    mr.look_of.resize(drawn);
    const std::size_t stride = mr.stride;
    for (std::size_t i = 0; i < stride; ++i) mr.col[i].resize(drawn);
    if (mixed) mr.kind_of.resize(drawn);
    if (!path_of.empty()) mr.data_of.resize(drawn);
    parallel_for(run.size(), kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j) {
        if (look_of[j] == kNotDrawn) continue;
        const DirectShape s = run.shape(j);
        const std::size_t k = first[j] - base;
        double g[6];
        direct_geometry(s, g);
        mr.look_of[k] = look_of[j];
        for (std::size_t i = 0; i < stride; ++i) mr.col[i][k] = g[i];
        if (mixed) mr.kind_of[k] = s.kind;
        if (!mr.data_of.empty()) mr.data_of[k] = s.kind == NodeKind::Path ? path_of[j] : 0;
      }
    });
  }
  doc_.mark_runs.push_back(std::move(mr));
  Node node;
  node.kind = NodeKind::MarkRun;
  node.data = static_cast<std::uint32_t>(doc_.mark_runs.size() - 1);
  node.end = static_cast<std::uint32_t>(base + 1);
  doc_.nodes.push_back(node);
  node_budget_ -= drawn - 1;
}

void Converter::convert_direct_shape(const DirectShapeRun& run, const DirectShape& s, const Frame& parent, int depth) {
  if (doc_.nodes.size() >= node_budget_ || depth > kMaxNesting) return;
  // Without a style sheet the shape's style follows from its paint and the run's frame alone.
  const DirectStyle ds = direct_style(run, s, parent, css_.empty());
  const Local& lo = ds.lo;
  const char* transform = ds.transform;
  if (lo.display_none) return;
  std::uint32_t index = static_cast<std::uint32_t>(doc_.nodes.size());
  doc_.nodes.emplace_back();
  Node& nd = doc_.nodes[index];
  nd.opacity = lo.opacity;
  nd.blend = lo.blend;
  if (transform) {
    if (auto t = parse_transform(transform)) {
      if (!t->is_identity()) {
        nd.has_transform = true;
        nd.transform = add_transform(*t);
      }
    }
  }
  if (!lo.clip.empty()) {
    std::int64_t c = clip(lo.clip, parent.vp);
    if (c >= 0) doc_.nodes[index].clip = static_cast<std::uint32_t>(c + 1);
  }
  Node& node = doc_.nodes[index];
  node.kind = s.kind;
  if (!direct_inherited(ds).visible || !direct_geometry(s, node.g)) {
    doc_.nodes.resize(index);
    return;
  }
  if (s.kind == NodeKind::Path) {
    if (doc_.polygons.size() + 1 >= kPolygonData) {
      doc_.nodes.resize(index);
      return;
    }
    const std::uint32_t i = doc_.polygons.add(1);
    direct_polygon(s, doc_.polygons, i);
    node.data = kPolygonData | i;
  }
  if (ds.memo) {
    node.style = ds.slot->style;
  } else {
    node.style = intern_direct_style(ds, s);
    if (css_.empty()) remember_direct_style(ds, s, node.style);
  }
  node.end = index + 1;
}

std::uint32_t Converter::intern_direct_style(const DirectStyle& ds, const DirectShape& s) {
  if (s.kind != NodeKind::Line) return intern_style(direct_inherited(ds));
  Inherited in = direct_inherited(ds);
  in.fill = PaintSpec{};
  return intern_style(in);
}

Converter::DirectStyle Converter::direct_style(const DirectShapeRun& run, const DirectShape& s, const Frame& parent,
                                               bool memo_allowed) {
  RunPaint& rp = paint_slot(s.paint);
  if (rp.run != next_run_ || rp.index != s.paint) {
    rp.attrs = split_paint(run.paints[s.paint]);
    rp.run = next_run_;
    rp.index = s.paint;
    rp.known = false;
  }
  DirectStyle ds;
  ds.slot = &rp;
  ds.memo = memo_allowed && rp.known && rp.wrappers == s.wrappers && rp.line == (s.kind == NodeKind::Line);
  if (ds.memo) {
    ds.lo = rp.lo;
    ds.transform = rp.transform;
    return ds;
  }
  ds.frame.emplace(Frame{parent.in, parent.vp});
  Attrs at;
  const std::string_view tag = direct_tag(s.kind);
  compute_style_from(
      [&](auto&& apply) {
        for (const auto& [name, value] : rp.attrs) apply(std::string_view(name), value.c_str());
      },
      tag, ds.frame->in, ds.lo, ds.frame->vp, &at);
  ds.transform = at.get(kTransform);
  return ds;
}

void Converter::remember_direct_style(const DirectStyle& ds, const DirectShape& s, std::uint32_t style) {
  RunPaint& rp = *ds.slot;
  rp.in = ds.frame->in;
  rp.lo = ds.lo;
  rp.transform = ds.transform;
  rp.style = style;
  rp.wrappers = s.wrappers;
  rp.line = s.kind == NodeKind::Line;
  rp.known = true;
}

// The next element after `n` in document order within `root` (null at the end); `depth`
// follows the moves.
pugi::xml_node next_element(pugi::xml_node n, pugi::xml_node root, int& depth) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) {
      ++depth;
      return c;
    }
  while (n != root) {
    for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling())
      if (s.type() == pugi::node_element) return s;
    n = n.parent();
    --depth;
  }
  return pugi::xml_node();
}

pugi::xml_node Converter::by_id(std::string_view id) {
  auto it = ids_.find(id);
  if (it != ids_.end()) return it->second;
  // The walk over the document goes only as far as the first element with that id.
  while (id_walk_) {
    pugi::xml_node n = id_walk_;
    id_walk_ = next_element(n, root_, id_walk_depth_);
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      const char* name = a.name();
      if (name[0] == 'i' && name[1] == 'd' && name[2] == 0) {
        auto [pos, inserted] = ids_.try_emplace(std::string_view(a.value()), n);
        if (inserted && pos->first == id) return n;
      }
    }
  }
  return pugi::xml_node();
}

bool Converter::take_read_points(const char* text, PathData& out) {
  auto it = std::lower_bound(long_points_.begin(), long_points_.end(), text, [](const ReadPoints& r, const char* t) {
    return std::less<const char*>()(r.text, t);
  });
  if (!text || it == long_points_.end() || it->text != text || it->taken) return false;
  out = std::move(it->path);
  it->taken = true;
  return true;
}

Result<Unit, std::string> Converter::run(const pugi::xml_document& xml) {
  pugi::xml_node root = xml.document_element();
  root_ = root;
  id_walk_ = root;
  if (!root || local_name(root.name()) != "svg") return err(std::string("the root element is not <svg>"));

  // One pass over the whole tree (iterative): nesting depth and style sheets.
  int depth = 1;
  std::size_t markers = 0;
  for (pugi::xml_node n = root; n; n = next_element(n, root, depth)) {
    if (depth > kMaxNesting)
      return err("elements are nested deeper than " + std::to_string(kMaxNesting) + " levels");
    ++element_count_;
    const char* name = n.name();
    // A run of direct shapes counts as the elements it stands for, at their depths.
    if (runs_ && markers < runs_->size() && name[0] == 'g' && name[1] == 0) {
      pugi::xml_attribute a = n.first_attribute();
      if (a && std::strcmp(a.name(), kDirectRunAttr) == 0 && std::to_string(markers) == a.value()) {
        const DirectShapeRun& run = (*runs_)[markers++];
        --element_count_;
        if (run.parts() || (!run.circle_paint.empty() && run.circle_wrappers.empty() && run.circle_elements.empty())) {
          element_count_ += run.size();  // one element each, at the marker's depth
          continue;
        }
        // Counted in chunks on the worker pool: each chunk's elements and deepest wrappers.
        const std::size_t count = run.size(), chunks = (count + kDirectShapeGrain - 1) / kDirectShapeGrain;
        std::vector<std::size_t> elements(chunks, 0);
        std::vector<std::uint8_t> wrappers(chunks, 0);
        parallel_for(count, kDirectShapeGrain, [&](std::size_t begin, std::size_t end) {
          std::size_t sum = 0;
          std::uint8_t most = 0;
          if (run.circle_paint.empty()) {
            for (std::size_t j = begin; j < end; ++j) {
              sum += run.shapes[j].elements;
              most = std::max(most, run.shapes[j].wrappers);
            }
          } else {
            for (std::size_t j = begin; j < end; ++j) {
              sum += run.circle_elements.empty() ? 1 : run.circle_elements[j];
              most = std::max<std::uint8_t>(most, run.circle_wrappers.empty() ? 0 : run.circle_wrappers[j]);
            }
          }
          elements[begin / kDirectShapeGrain] = sum;
          wrappers[begin / kDirectShapeGrain] = most;
        });
        for (std::size_t c = 0; c < chunks; ++c) {
          element_count_ += elements[c];
          if (depth + wrappers[c] > kMaxNesting)
            return err("elements are nested deeper than " + std::to_string(kMaxNesting) + " levels");
        }
      }
    }
    if (name[0] == 'l' || name[0] == 'r' || std::strchr(name, ':')) {
      const std::string_view tag = local_name(name);
      if (tag == "linearGradient" || tag == "radialGradient") {
        std::size_t stops = 0;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
          if (c.type() == pugi::node_element && local_name(c.name()) == "stop") ++stops;
        if (stops > kMaxGradientStops)
          return err("a gradient has more than " + std::to_string(kMaxGradientStops) + " stops");
      }
    }
    if (name[0] == 'p' || std::strchr(name, ':')) {
      const std::string_view tag = local_name(name);
      if (tag == "polyline" || tag == "polygon") {
        const char* text = n.attribute("points").value();
        if (std::strlen(text) >= kLongPointsText)
          long_points_.push_back(ReadPoints{text, tag == "polygon", false, PathData{}});
      }
    }
    if (name[0] == 's' || std::strchr(name, ':')) {
      if (local_name(name) == "style") {
        std::string text;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
          if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
        css_text_.push_back(std::move(text));
      }
    }
  }
  // Long point lists read side by side, as shape_geometry reads them.
  parallel_chunks(long_points_.size(), [&](std::size_t k) {
    ReadPoints& r = long_points_[k];
    const std::vector<double> v = parse_number_list(r.text);
    r.path.verbs.reserve(v.size() / 2 + 1);
    r.path.pts.reserve(v.size() & ~std::size_t(1));
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
      if (i == 0) r.path.move(v[i], v[i + 1]);
      else r.path.line(v[i], v[i + 1]);
    }
    if (r.polygon && !r.path.verbs.empty()) r.path.close();
  });
  std::sort(long_points_.begin(), long_points_.end(),
            [](const ReadPoints& a, const ReadPoints& b) { return std::less<const char*>()(a.text, b.text); });
  for (const auto& t : css_text_) parse_stylesheet(t, css_);
  for (std::size_t i = 0; i < css_.size(); ++i) css_[i].order = static_cast<std::uint32_t>(i);
  std::sort(css_.begin(), css_.end(), [](const CssRule& a, const CssRule& b) {
    return a.specificity != b.specificity ? a.specificity < b.specificity : a.order < b.order;
  });
  index_css();
  css_work_limit_ = kStyleWork + kStyleWorkPerElement * element_count_;
  // <use> may repeat content; the document never grows beyond this many nodes.
  node_budget_ = std::max<std::size_t>(4 * element_count_ + 16, std::size_t(1) << 20);
  // (A path's index stays below the data's polygon bit: a path is at most a node.)
  node_budget_ = std::min<std::size_t>(node_budget_, kPolygonData - 1);
  // With shapes handed over as values the marks are nearly all the document: its nodes are
  // counted (an element makes at most one node outside <use>) instead of grown by doubling.
  if (runs_) doc_.nodes.reserve(element_count_ + 1);

  // The intrinsic size: width and height, else the view box, else 100 × 100.
  Frame f;
  Local lo;
  double vb[4];
  bool has_vb = parse_view_box(root.attribute("viewBox").value(), vb);
  Viewport base{100, 100};
  auto size = [&](const char* name, Axis axis) -> std::optional<double> {
    pugi::xml_attribute a = root.attribute(name);
    if (!a) return std::nullopt;
    auto l = parse_length(a.value());
    if (!l || l->unit == Unit::Percent) return std::nullopt;
    return to_px(*l, base, axis, 16);
  };
  auto w = size("width", Axis::X), h = size("height", Axis::Y);
  if (w && (!std::isfinite(*w) || *w < 0)) return err(std::string("the root <svg> has an invalid width"));
  if (h && (!std::isfinite(*h) || *h < 0)) return err(std::string("the root <svg> has an invalid height"));
  if (!w && !h) {
    w = has_vb ? vb[2] : 100;
    h = has_vb ? vb[3] : 100;
  } else if (!w) {
    w = has_vb ? *h * vb[2] / vb[3] : 100;
  } else if (!h) {
    h = has_vb ? *w * vb[3] / vb[2] : 100;
  }
  doc_.width = *w;
  doc_.height = *h;

  f.vp = has_vb ? Viewport{vb[2], vb[3]} : Viewport{*w, *h};
  compute_style(root, "svg", f.in, lo, f.vp);
  doc_.styles.reserve(16);
  doc_.nodes.reserve(element_count_ + 4);
  doc_.nodes.emplace_back();  // the root group
  doc_.nodes[0].opacity = lo.opacity;
  doc_.nodes[0].blend = lo.blend;
  if (!lo.display_none) {
    if (has_vb && *w > 0 && *h > 0) {
      auto a = parse_aspect(root.attribute("preserveAspectRatio").value()).value_or(AspectRatio{});
      Transform t = view_box_transform(vb, a, 0, 0, *w, *h);
      if (!t.is_identity()) {
        doc_.nodes[0].has_transform = true;
        doc_.nodes[0].transform = add_transform(t);
      }
    }
    if (!lo.clip.empty()) {
      std::int64_t c = clip(lo.clip, f.vp);
      if (c >= 0) doc_.nodes[0].clip = static_cast<std::uint32_t>(c + 1);
    }
    convert_children(root, f, 1);
  }
  if (css_over_limit_) return err(std::string("style sheet rules match too many elements"));
  doc_.nodes[0].end = static_cast<std::uint32_t>(doc_.nodes.size());
  return Unit{};
}

}  // namespace

namespace {

Result<Document, std::string> convert_xml(const pugi::xml_document& xml, const pugi::xml_parse_result& r,
                                          std::vector<DirectShapeRun>* runs = nullptr) {
  if (!r) return err(std::string(r.description()) + " at offset " + std::to_string(r.offset));
  Document doc;
  Converter c(doc, runs);
  auto ok = c.run(xml);
  if (!ok.ok()) return err(std::move(ok).error());
  return doc;
}

// No DOCTYPE node, no entity expansion beyond the five predefined ones and character
// references; white-space-only text kept (blanks between tspans count).
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;

}  // namespace

Result<Document, std::string> parse_svg(std::string_view text) {
  pugi::xml_document xml;
  pugi::xml_parse_result r = xml.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return convert_xml(xml, r);
}

Result<Document, std::string> parse_svg_in_place(std::string& text) {
  pugi::xml_document xml;
  pugi::xml_parse_result r = xml.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return convert_xml(xml, r);
}

Result<Document, std::string> parse_svg_in_place(std::string& text, std::vector<DirectShapeRun>& runs) {
  pugi::xml_document xml;
  pugi::xml_parse_result r = xml.load_buffer_inplace(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  return convert_xml(xml, r, &runs);
}

}  // namespace tvx::raster::svg
