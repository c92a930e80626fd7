/*
 * Turns the JSON form of an annotation into an AnnotationSpec, and reads the dates that may stand
 * for a position. AnnotationSpec::deserialize reads the "type" tag to an index, picks that kind's
 * record description, and has the description read the remaining fields. Coordinates among those
 * fields go through CoordValue::deserialize, which tries pixels, then a plot fraction, then a
 * number, then a date text. Date texts are parsed by time_of_text. read_place and
 * read_number_or_date share that parsing for positions that take no pixel or fraction form, which
 * is why the error wording depends on the caller.
 */
#include "spec/annotation.hpp"

#include <charconv>

#include "base/panic.hpp"
#include "json/record.hpp"
#include "scale/calendar.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::RecordDesc;
using json::Src;
using json::Value;

// The position of a name here is its variant's index in AnnotationSpec and its case in
// AnnotationSpec::deserialize. A new kind must therefore take the same place in all three;
// reordering only this list would read one kind with the fields of another.
const std::vector<std::string_view>& annotation_kind_names() {
  static const std::vector<std::string_view> n{"text", "arrow", "rect", "line", "span", "bracket", "callout", "image"};
  return n;
}

// Uses the same list as AnnotationSpec::deserialize, so both give the same index for a name, such
// as 3 for "line".
json::JResult<std::size_t> annotation_kind_from_json(Src s) {
  return json::read_variant_identifier(s, annotation_kind_names());
}

namespace {

// The number under `key` of an object that holds exactly one such entry; none when the
// value is no object, the entry is missing or repeated, or it holds no number. Other
// entries are ignored whatever they hold.
std::optional<double> keyed_number(const Value& v, std::string_view key) {
  // CoordValue::deserialize calls this before it knows the kind of the value, so a number or a
  // string must end here as none, not as an error.
  if (v.kind != Value::Kind::Object) return std::nullopt;
  std::optional<double> found;
  for (const auto& [k, val] : v.members) {
    if (!json::same_name(k, key)) continue;
    // The scan goes on after a match so that a repeat is noticed: {"px": 1, "px": 2} gives none
    // instead of either number.
    if (found || !val.is_number()) return std::nullopt;
    found = val.as_f64();
  }
  return found;
}

// A coordinate field. Records of annotations are read from buffered values; a coordinate
// read from the text is buffered first.
json::JResult<CoordValue> read_coord(Src s) { return json::read_buffered<CoordValue>(s, &CoordValue::deserialize); }

// Short names for the readers that the descriptions below use. The plain ones serve members that
// must hold a value, the read_opt ones members that are std::optional.
constexpr auto read_text = json::read_string;
constexpr auto read_num = json::read_f64;
const auto read_opt_text = json::opt(json::read_string);
const auto read_opt_coord = json::opt(read_coord);
// An empty list stays a present, empty dash, distinct from no dash at all.
const auto read_opt_dash = json::opt(json::list(json::read_f64));

// Built once, on the first call, and returned by reference, as are the seven descriptions after
// it. The order of the entries is the order of the array form and follows the struct, so a field
// put in the middle shifts the meaning of every later position in an annotation written as an
// array.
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

// Here stroke is optional, unlike in Arrow and Line where it is plain text: a rectangle can be
// without an outline colour.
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

// The axis is read as any text; no check here limits it to particular names.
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

// The label is read with read_text because its member is a plain string, so null is refused,
// whereas Span's label is optional.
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

// text_x and text_y are optional one by one, so a callout may give either without the other.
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

namespace {

// Reads `n` digits at `t` into `out`; false when they are not there.
bool digits(std::string_view& t, std::size_t n, int& out) {
  // The length is tested first, so the loop can index t freely. On failure t is not advanced, but
  // out may already hold a partial number; the callers give up at that point and never use it.
  if (t.size() < n) return false;
  out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    out = out * 10 + (t[i] - '0');
  }
  t.remove_prefix(n);
  return true;
}

// Consumes c only when it is the next character. The result tells time_of_text whether an optional
// part follows.
bool skip(std::string_view& t, char c) {
  if (t.empty() || t[0] != c) return false;
  t.remove_prefix(1);
  return true;
}

}  // namespace

// Parses from left to right, each step removing what it has read from the front of t. Parts not
// given keep the starting values below, so "2024-03" is midnight UTC on 1 March and "2024" is 1
// January.
std::optional<double> time_of_text(std::string_view t) {
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  if (!digits(t, 4, year)) return std::nullopt;
  if (skip(t, '-')) {
    if (!digits(t, 2, month) || month < 1 || month > 12) return std::nullopt;
    // A '-' after the month always starts a day, so a negative offset can follow only a day or a
    // time. The limit of 31 is a first check; the month's own length is tested once the whole text
    // is read.
    if (skip(t, '-') && (!digits(t, 2, day) || day < 1 || day > 31)) return std::nullopt;
  }
  if (!t.empty() && (t[0] == 'T' || t[0] == ' ')) {
    t.remove_prefix(1);
    // An hour needs its minutes: "T12" is refused. The chain stops at the first part that fails,
    // so the ranges are tested only on numbers that were fully read.
    if (!digits(t, 2, hour) || !skip(t, ':') || !digits(t, 2, minute) || hour > 23 || minute > 59) return std::nullopt;
    if (skip(t, ':')) {
      if (!digits(t, 2, second) || second > 59) return std::nullopt;
      if (skip(t, '.')) {
        double scale = 0.1;
        std::size_t n = 0;
        while (n < t.size() && t[n] >= '0' && t[n] <= '9') {
          // Each digit adds a tenth of the weight of the one before: ".25" gives 2 * 0.1 + 5 *
          // 0.01 = 0.25 seconds, or 250 ms in the result. Any number of digits is taken.
          fraction += (t[n] - '0') * scale;
          scale /= 10;
          ++n;
        }
        // A point must be followed by at least one digit, so "12:30:15." is refused.
        if (n == 0) return std::nullopt;
        t.remove_prefix(n);
      }
    }
  }
  int offset_minutes = 0;
  // Nothing to do beyond consuming the letter: the offset is already 0, which also stands for a
  // text without any offset.
  if (skip(t, 'Z')) {
  } else if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    const int sign = t[0] == '-' ? -1 : 1;
    t.remove_prefix(1);
    int oh = 0, om = 0;
    if (!digits(t, 2, oh) || oh > 23) return std::nullopt;
    // The colon is optional, and so are the minutes: "+02:00", "+0200" and "+02" all give 120.
    skip(t, ':');
    if (!t.empty() && !digits(t, 2, om)) return std::nullopt;
    offset_minutes = sign * (oh * 60 + om);
  }
  // Whatever is left over makes the whole text unreadable, such as a fifth digit of the year or a
  // zone name after the time.
  if (!t.empty()) return std::nullopt;
  // (the day must be one of its month: a date the calendar rolls over is refused)
  if (scale::civil_from_days(scale::days_from_civil(year, month, day)).day != day) return std::nullopt;
  // The offset is subtracted because a clock ahead of UTC shows a later hour. For
  // "2024-03-01T12:30:00+02:00", 750 - 120 = 630 minutes, so 37,800,000 ms are added to the start
  // of the day, which is 10:30 UTC.
  return scale::ms_of_date(year, month, day) +
         ((hour * 60.0 + minute - offset_minutes) * 60.0 + second + fraction) * 1000.0;
}

std::string unread_time_text(std::string_view text, bool of_the_plot) {
  // (whatever axis it is given for: a number in quotes is said to be one)
  double number = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The number must take up the whole text: "12.5" earns the hint about quotes, "12px" does not.
  const bool numeric = !text.empty() && fault == std::errc() && end == text.data() + text.size();
  return "'" + json::echo_cut(text) + "' is not a date" +
         (numeric ? " (a number is written without quotes, as " + json::echo_cut(text) + ")" : std::string()) +
         ": a place is a number in the data's units" +
         (of_the_plot ? ", {\"px\": 10} pixels or {\"norm\": 0.5} of the plot," : std::string()) +
         " and on a time axis also a date or a date and time, as \"2024-03-01\", \"2024-03-01T12:30\" or "
         "\"2024-03-01T12:30:00+02:00\" (a Python date or datetime is written so)";
}

// The text is copied into the result, so the view need not outlive the call.
json::JResult<coord_value::Data> data_of_time_text(std::string_view text, bool of_the_plot) {
  if (auto ms = time_of_text(text)) return coord_value::Data{*ms, std::string(text)};
  return json::fail(unread_time_text(text, of_the_plot));
}

json::JResult<coord_value::Data> read_place(Src s) {
  // Only looks at the first character or the node's kind, leaving the value unread for the reader
  // chosen. Everything but a string goes to read_f64, so null or an object gets that reader's
  // verdict.
  if (s.is_text() ? s.text->peek_ws() != '"' : s.node->kind != Value::Kind::String) {
    TVX_TRY_ASSIGN(double v, json::read_f64(s));
    return coord_value::Data{v, std::nullopt};
  }
  TVX_TRY_ASSIGN(std::string text, json::read_string(s));
  return data_of_time_text(text);
}

// Accepts and refuses exactly what read_place does: "2024-03-01" gives 1709251200000.
json::JResult<double> read_number_or_date(Src s) {
  TVX_TRY_ASSIGN(coord_value::Data d, read_place(s));
  return d.value;
}

json::JResult<CoordValue> CoordValue::deserialize(const Value& v) {
  // The order decides for an object with both keys: {"px": 10, "norm": 0.5} is 10 pixels. If px
  // holds no number, norm still gets its turn.
  if (auto px = keyed_number(v, "px")) return CoordValue(Pixel{*px});
  if (auto norm = keyed_number(v, "norm")) return CoordValue(Norm{*norm});
  if (v.is_number()) return CoordValue(Data{v.as_f64(), std::nullopt});
  if (v.kind == Value::Kind::String) {
    // A text that is no date fails here with the message naming the accepted forms, rather than
    // falling through to the general mismatch below. The true adds the pixel and fraction forms,
    // which are valid in this place.
    TVX_TRY_ASSIGN(Data d, data_of_time_text(v.s, true));
    return CoordValue(std::move(d));
  }
  return json::fail(json::untagged_mismatch("CoordValue", v));
}

json::JResult<AnnotationSpec> AnnotationSpec::deserialize(Src s) {
  TVX_TRY_ASSIGN(json::Tagged tagged,
                 json::read_tagged(s, "type", annotation_kind_names(), "internally tagged enum AnnotationSpec"));
  // A reference into tagged, which must stay alive until the chosen description has read its
  // fields.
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
  // Reached only if the list of names grows without a case being added above.
  tvx::panic("AnnotationSpec::deserialize: tag index out of range");
}

}  // namespace tvx::spec
