#include "spec/annotation.hpp"

#include "base/panic.hpp"
#include "json/record.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::RecordDesc;
using json::Src;
using json::Value;

const std::vector<std::string_view>& annotation_kind_names() {
  static const std::vector<std::string_view> n{"text", "arrow", "rect", "line", "span", "bracket", "callout", "image"};
  return n;
}

json::JResult<std::size_t> annotation_kind_from_json(Src s) {
  return json::read_variant_identifier(s, annotation_kind_names());
}

namespace {

// The number under `key` of an object that holds exactly one such entry; none when the
// value is no object, the entry is missing or repeated, or it holds no number. Other
// entries are ignored whatever they hold.
std::optional<double> keyed_number(const Value& v, std::string_view key) {
  if (v.kind != Value::Kind::Object) return std::nullopt;
  std::optional<double> found;
  for (const auto& [k, val] : v.members) {
    if (!json::same_name(k, key)) continue;
    if (found || !val.is_number()) return std::nullopt;
    found = val.as_f64();
  }
  return found;
}

// A coordinate field. Records of annotations are read from buffered values; a coordinate
// read from the text is buffered first.
json::JResult<CoordValue> read_coord(Src s) { return json::read_buffered<CoordValue>(s, &CoordValue::deserialize); }

constexpr auto read_text = json::read_string;
constexpr auto read_num = json::read_f64;
const auto read_opt_text = json::opt(json::read_string);
const auto read_opt_coord = json::opt(read_coord);
const auto read_opt_dash = json::opt(json::list(json::read_f64));

const RecordDesc<annotation::Text>& text_desc() {
  using R = annotation::Text;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Text",
                               {
                                   field("x", &R::x, read_coord, Absent::Required),
                                   field("y", &R::y, read_coord, Absent::Required),
                                   field("text", &R::text, read_text, Absent::Required),
                                   field("font_size", &R::font_size, read_num, Absent::Default),
                                   field("color", &R::color, read_text, Absent::Default),
                                   field("anchor", &R::anchor, read_text, Absent::Default),
                                   field("baseline", &R::baseline, read_text, Absent::Default),
                                   field("angle", &R::angle, read_num, Absent::Default),
                                   field("dx", &R::dx, read_num, Absent::Default),
                                   field("dy", &R::dy, read_num, Absent::Default),
                                   field("z", &R::z, read_text, Absent::Default),
                               }};
  return d;
}

const RecordDesc<annotation::Arrow>& arrow_desc() {
  using R = annotation::Arrow;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Arrow",
                               {
                                   field("x", &R::x, read_coord, Absent::Required),
                                   field("y", &R::y, read_coord, Absent::Required),
                                   field("x2", &R::x2, read_coord, Absent::Required),
                                   field("y2", &R::y2, read_coord, Absent::Required),
                                   field("stroke", &R::stroke, read_text, Absent::Default),
                                   field("stroke_width", &R::stroke_width, read_num, Absent::Default),
                                   field("head_size", &R::head_size, read_num, Absent::Default),
                                   field("curve", &R::curve, read_text, Absent::Default),
                               }};
  return d;
}

const RecordDesc<annotation::Rect>& rect_desc() {
  using R = annotation::Rect;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Rect",
                               {
                                   field("x1", &R::x1, read_coord, Absent::Required),
                                   field("y1", &R::y1, read_coord, Absent::Required),
                                   field("x2", &R::x2, read_coord, Absent::Required),
                                   field("y2", &R::y2, read_coord, Absent::Required),
                                   field("fill", &R::fill, read_text, Absent::Default),
                                   field("opacity", &R::opacity, read_num, Absent::Default),
                                   field("corner_radius", &R::corner_radius, read_num, Absent::Default),
                                   field("stroke", &R::stroke, read_opt_text, Absent::Default),
                               }};
  return d;
}

const RecordDesc<annotation::Line>& line_desc() {
  using R = annotation::Line;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Line",
                               {
                                   field("x1", &R::x1, read_coord, Absent::Required),
                                   field("y1", &R::y1, read_coord, Absent::Required),
                                   field("x2", &R::x2, read_coord, Absent::Required),
                                   field("y2", &R::y2, read_coord, Absent::Required),
                                   field("stroke", &R::stroke, read_text, Absent::Default),
                                   field("stroke_width", &R::stroke_width, read_num, Absent::Default),
                                   field("dash", &R::dash, read_opt_dash, Absent::Default),
                               }};
  return d;
}

const RecordDesc<annotation::Span>& span_desc() {
  using R = annotation::Span;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Span",
                               {
                                   field("axis", &R::axis, read_text, Absent::Required),
                                   field("start", &R::start, read_coord, Absent::Required),
                                   field("end", &R::end, read_coord, Absent::Required),
                                   field("fill", &R::fill, read_text, Absent::Default),
                                   field("opacity", &R::opacity, read_num, Absent::Default),
                                   field("label_position", &R::label_position, read_text, Absent::Default),
                                   field("label", &R::label, read_opt_text, Absent::Default),
                               }};
  return d;
}

const RecordDesc<annotation::Bracket>& bracket_desc() {
  using R = annotation::Bracket;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Bracket",
                               {
                                   field("x1", &R::x1, read_coord, Absent::Required),
                                   field("y1", &R::y1, read_coord, Absent::Required),
                                   field("x2", &R::x2, read_coord, Absent::Required),
                                   field("y2", &R::y2, read_coord, Absent::Required),
                                   field("label", &R::label, read_text, Absent::Default),
                                   field("direction", &R::direction, read_text, Absent::Default),
                                   field("stroke", &R::stroke, read_text, Absent::Default),
                                   field("tip_length", &R::tip_length, read_num, Absent::Default),
                               }};
  return d;
}

const RecordDesc<annotation::Callout>& callout_desc() {
  using R = annotation::Callout;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Callout",
                               {
                                   field("x", &R::x, read_coord, Absent::Required),
                                   field("y", &R::y, read_coord, Absent::Required),
                                   field("text", &R::text, read_text, Absent::Required),
                                   field("arrow", &R::arrow, read_text, Absent::Default),
                                   field("padding", &R::padding, read_num, Absent::Default),
                                   field("background", &R::background, read_text, Absent::Default),
                                   field("border_color", &R::border_color, read_text, Absent::Default),
                                   field("border_radius", &R::border_radius, read_num, Absent::Default),
                                   field("text_x", &R::text_x, read_opt_coord, Absent::Default),
                                   field("text_y", &R::text_y, read_opt_coord, Absent::Default),
                               }};
  return d;
}

const RecordDesc<annotation::Image>& image_desc() {
  using R = annotation::Image;
  static const RecordDesc<R> d{"struct variant AnnotationSpec::Image",
                               {
                                   field("x", &R::x, read_coord, Absent::Required),
                                   field("y", &R::y, read_coord, Absent::Required),
                                   field("src", &R::src, read_text, Absent::Required),
                                   field("width", &R::width, read_num, Absent::Default),
                                   field("height", &R::height, read_num, Absent::Default),
                                   field("anchor", &R::anchor, read_text, Absent::Default),
                               }};
  return d;
}

}  // namespace

json::JResult<CoordValue> CoordValue::deserialize(const Value& v) {
  if (auto px = keyed_number(v, "px")) return CoordValue(Pixel{*px});
  if (auto norm = keyed_number(v, "norm")) return CoordValue(Norm{*norm});
  if (v.is_number()) return CoordValue(Data{v.as_f64()});
  return json::fail(json::untagged_mismatch("CoordValue"));
}

json::JResult<AnnotationSpec> AnnotationSpec::deserialize(Src s) {
  TVX_TRY_ASSIGN(json::Tagged tagged,
                 json::read_tagged(s, "type", annotation_kind_names(), "internally tagged enum AnnotationSpec"));
  const Value& rest = tagged.rest;
  switch (tagged.variant) {
    case 0: return json::read_alternative<AnnotationSpec>(json::Src(rest), text_desc());
    case 1: return json::read_alternative<AnnotationSpec>(json::Src(rest), arrow_desc());
    case 2: return json::read_alternative<AnnotationSpec>(json::Src(rest), rect_desc());
    case 3: return json::read_alternative<AnnotationSpec>(json::Src(rest), line_desc());
    case 4: return json::read_alternative<AnnotationSpec>(json::Src(rest), span_desc());
    case 5: return json::read_alternative<AnnotationSpec>(json::Src(rest), bracket_desc());
    case 6: return json::read_alternative<AnnotationSpec>(json::Src(rest), callout_desc());
    case 7: return json::read_alternative<AnnotationSpec>(json::Src(rest), image_desc());
  }
  tvx::panic("AnnotationSpec::deserialize: tag index out of range");
}

}  // namespace tvx::spec
