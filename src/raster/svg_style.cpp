// The style values of the SVG reader: presentation properties read from attributes and
// declarations into the inherited and local state, and the paints and styles an element is drawn
// with, resolved and interned.
#include "raster/svg_reader.hpp"

namespace tvx::raster::svg::reader {

namespace {

// The id a local url(#id) reference names; empty for anything else. When `s` is a complete
// url(...), `*after` (if given) receives the text after its closing parenthesis.
std::string_view url_id(std::string_view s, std::optional<std::string_view>* after = nullptr) {
  s = trim(s);
  if (s.substr(0, 4) != "url(") return {};
  // The first ')' ends the reference. Without one, `*after` stays unset, which is how parse_paint
  // tells a malformed url( from a well-formed one that names nothing local.
  std::size_t close = s.find(')');
  if (close == std::string_view::npos) return {};
  // Set before the reference is checked, so a non-local URL still hands its fallback text to the
  // caller: "url(#a) red" gives the id "a" and " red".
  if (after) *after = s.substr(close + 1);
  std::string_view ref = trim(s.substr(4, close - 4));
  // Quotes come off only as a matching pair; the size test keeps a lone quote from counting as
  // both ends.
  if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') && ref.back() == ref.front())
    ref = trim(ref.substr(1, ref.size() - 2));
  if (ref.empty() || ref.front() != '#') return {};
  return ref.substr(1);
}

// Returns nullopt for text that is no paint, so apply_property keeps the paint already in place.
// An url paint is only recorded here; resolve_paint looks the id up when the style is interned.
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
    // An unreadable fallback does not reject the paint: the url is kept and `fallback` stays at
    // its default.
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

}  // namespace

// Percentages are divided by 100, any other unit counts by its number alone, and the result is
// clamped to 0..1: "50%" gives 0.5, "1.7" gives 1, "-0.2" gives 0. Only text that is not a length
// yields `fallback`.
float opacity_value(std::string_view s, float fallback) {
  auto l = parse_length(s);
  if (!l) return fallback;
  double v = l->unit == Unit::Percent ? l->value / 100 : l->value;
  // Written as a negation so that NaN lands on 0 too.
  if (!(v >= 0)) return 0;
  return static_cast<float>(std::min(v, 1.0));
}

// One presentation property (attribute or CSS declaration). Unknown names are ignored.
void apply_property(std::string_view name, std::string_view value, Inherited& in, Local& lo, const Viewport& vp) {
  value = trim(value);
  if (value == "inherit") return;  // the inherited value is already in place
  // The first letter narrows the comparisons to a few names, so a new property must go under the
  // case of its own first letter. An empty name takes the default branch.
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
          // Percent and em scale the size in place, which is the parent's until this runs: "150%"
          // of 20 gives 30. Applying the same declaration twice would compound it to 45. The other
          // lengths here are converted with in.font_size as it stands at that moment, so the order
          // of application matters.
          double v = l->unit == Unit::Percent ? l->value / 100 * in.font_size
                     : l->unit == Unit::Em    ? l->value * in.font_size
                                              : to_px(*l, vp, Axis::Diag, in.font_size);
          if (std::isfinite(v)) in.font_size = v;
        }
      } else if (name == "font-weight") {
        // The relative keywords are treated as absolute, whatever the inherited weight; numeric
        // weights count as bold from 600 up.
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
        // A negative width is ignored, but zero is accepted and makes intern_resolved drop the
        // stroke.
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
        // Limits below 1 are ignored and the inherited one stays.
        if (auto n = parse_number(value); n && *n >= 1) in.miter = *n;
      } else if (name == "stroke-dasharray") {
        if (value == "none") {
          in.dash.clear();
        } else {
          // The list is built aside, then checked, made even and shortened before it replaces the
          // inherited dashes.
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
              // An unreadable entry becomes -1, so the next test rejects it together with negative
              // lengths.
              double v = l ? to_px(*l, vp, Axis::Diag, in.font_size) : -1;
              if (!(v >= 0) || !std::isfinite(v)) ok = false;
              d.push_back(v);
            }
            while (p < end && (*p == ',' || is_wsp(*p))) ++p;
          }
          double sum = 0;
          for (double v : d) sum += v;
          // One bad entry or an all-zero list empties the pattern, giving a solid stroke; the
          // inherited dashes are not kept, unlike most invalid values here.
          if (!ok || !(sum > 0)) d.clear();
          // An odd list is repeated once so that dashes and gaps pair up: "5 3 2" becomes "5 3 2 5
          // 3 2". The count is taken first because `d` grows in the loop.
          if (d.size() % 2 == 1) {
            std::size_t n = d.size();
            for (std::size_t i = 0; i < n; ++i) d.push_back(d[i]);
          }
          // (a list that repeats a shorter one is that one, "1 2 1 2" is "1 2": the same
          // dashes, walked as cheaply as the short list)
          for (std::size_t unit = 2; unit < d.size(); unit += 2) {
            // Only even units that divide the length are tried, shortest first, so the result
            // keeps whole dash and gap pairs. "5 3 2 5 3 2" therefore stays at six entries, though
            // it repeats after three.
            if (d.size() % unit) continue;
            std::size_t i = unit;
            while (i < d.size() && d[i] == d[i - unit]) ++i;
            if (i == d.size()) {
              d.resize(unit);
              break;
            }
          }
          in.dash = std::move(d);
        }
      } else if (name == "stroke-dashoffset") {
        if (auto l = parse_length(value)) in.dash_offset = to_px(*l, vp, Axis::Diag, in.font_size);
      }
      break;
    case 'o':
      // Opacity belongs to the element alone, so invalid text falls back to opaque and not to an
      // inherited value.
      if (name == "opacity") lo.opacity = opacity_value(value, 1);
      break;
    case 'c':
      if (name == "color") {
        if (auto c = parse_svg_color(value)) in.color = *c;
      } else if (name == "clip-path") {
        // Anything but a local reference, "none" included, stores an empty id and so replaces an
        // earlier clip.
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
        // Shares the inherited field with dominant-baseline, so whichever of the two is applied
        // last wins.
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
      // Every value other than "visible" hides. The flag is inherited, so a child can switch
      // itself back on.
      if (name == "visibility") in.visible = value == "visible";
      break;
    case 'x':
      if (name == "xml:space") in.preserve_space = value == "preserve";
      break;
    default:
      break;
  }
}

std::optional<AspectRatio> parse_aspect(std::string_view s) {
  s = trim(s);
  AspectRatio a;
  if (s.substr(0, 5) == "defer") s = trim(s.substr(5));
  std::size_t sp = s.find_first_of(" \t\r\n");
  std::string_view align = s.substr(0, sp);
  // The npos test is needed because substr throws when its start lies past the end.
  std::string_view rest = sp == std::string_view::npos ? std::string_view{} : trim(s.substr(sp));
  static const char* kAligns[] = {"none",     "xMinYMin", "xMidYMin", "xMaxYMin", "xMinYMid",
                                  "xMidYMid", "xMaxYMid", "xMinYMax", "xMidYMax", "xMaxYMax"};
  bool found = false;
  // The index is the encoding view_box_transform decodes: 0 for none, otherwise 1 + column + 3 *
  // row. The table order must not change.
  for (std::uint8_t i = 0; i < 10; ++i)
    if (align == kAligns[i]) a.align = i, found = true;
  if (!found) return std::nullopt;
  if (rest == "slice") a.slice = true;
  else if (!rest.empty() && rest != "meet") return std::nullopt;
  return a;
}

// The transform that maps a view box onto a viewport.
Transform view_box_transform(const double vb[4], const AspectRatio& a, double x, double y, double w, double h) {
  // Needs a positive view box width and height, which parse_view_box guarantees for the boxes it
  // accepts.
  double sx = w / vb[2], sy = h / vb[3];
  if (a.align == 0) return Transform{sx, 0, 0, sy, x - vb[0] * sx, y - vb[1] * sy};
  // Slice takes the larger scale and covers the viewport; meet takes the smaller and fits inside
  // it.
  double s = a.slice ? std::max(sx, sy) : std::min(sx, sy);
  // Column and row, each 0 for min, 1 for mid, 2 for max: xMaxYMid is 6, giving ax 2 and ay 1.
  int ax = (a.align - 1) % 3, ay = (a.align - 1) / 3;
  double tx = x - vb[0] * s, ty = y - vb[1] * s;
  // The room left over, negative under slice, where it becomes the overhang. A 10 by 20 box in a
  // 100 by 100 viewport scales by 5 and leaves 50 across, so xMid shifts it by 25.
  double extra_w = w - vb[2] * s, extra_h = h - vb[3] * s;
  tx += ax == 1 ? extra_w / 2 : ax == 2 ? extra_w : 0;
  ty += ay == 1 ? extra_h / 2 : ay == 2 ? extra_h : 0;
  return Transform{s, 0, 0, s, tx, ty};
}

bool parse_view_box(std::string_view s, double vb[4]) {
  auto v = parse_number_list(s);
  if (v.size() != 4 || !(v[2] > 0) || !(v[3] > 0)) return false;
  // `vb` is filled while checking, so its contents count only when the result is true.
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(v[i])) return false;
    vb[i] = v[i];
  }
  return true;
}

void Converter::compute_style(pugi::xml_node n, std::string_view tag, Inherited& in, Local& lo,
                              const Viewport& vp, Attrs* attrs) {
  // Hands compute_style_from a callable that visits the node's attributes in document order, so
  // that function need not know where they come from.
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
  // currentColor is resolved against in.color here, so the same PaintSpec can give different
  // paints on different elements.
  if (p.kind != K::Url) return simple(p.kind, p.color);
  std::int64_t g = gradient(p.url);
  if (g >= 0) {
    const Gradient& gr = doc_.gradients[static_cast<std::size_t>(g)];
    // A gradient with one stop is a plain colour. One with no stops paints nothing and does not
    // use the fallback, since the reference itself was found.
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
  // Successive elements often share their state, so the last result is tried before resolving
  // anything. same_paint_state has to cover every field intern_resolved reads, or a stale index
  // would be returned.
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
  // A zero, negative or NaN width means no stroke.
  if (!(s.stroke_width > 0)) s.stroke.kind = Paint::Kind::None;
  if (s.stroke.kind != Paint::Kind::None) {
    s.cap = in.cap;
    s.join = in.join;
    s.miter_limit = in.miter;
    // (a pattern the stroker cannot walk from its offset strokes solid)
    if (dash_pattern_usable(in.dash, in.dash_offset)) {
      s.dash = in.dash;
      s.dash_offset = in.dash_offset;
    }
  } else {
    // Without a stroke, its width and opacity get fixed values and the other stroke fields keep
    // their defaults, so styles that differ only in unused stroke settings share one entry.
    s.stroke_width = 1;
    s.stroke_opacity = 1;
  }
  // The candidate index is the position the style would take in doc_.styles. Appending only on
  // insertion keeps map and vector in step; the map copies `s` as its key, so moving it afterwards
  // is fine.
  auto [it, inserted] = style_index_.try_emplace(s, static_cast<std::uint32_t>(doc_.styles.size()));
  if (inserted) doc_.styles.push_back(std::move(s));
  return it->second;
}

}  // namespace tvx::raster::svg::reader
