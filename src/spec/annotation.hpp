// Annotations of a chart configuration: texts, arrows, rectangles, lines, spans, brackets,
// callouts and images placed by hand over the data, each position a CoordValue (data
// units, pixels or a fraction of the plot area). Read from JSON only, never written.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"

namespace tvx::spec {

// ---------------------------------------------------------------- coordinates
namespace coord_value {
// {"px": n}: pixels from the plot area's left (horizontal) or top (vertical) edge.
struct Pixel {
  double px = 0;
  bool operator==(const Pixel&) const = default;
};
// {"norm": n}: that fraction of the plot area's width or height from the same edge.
struct Norm {
  double norm = 0;
  bool operator==(const Norm&) const = default;
};
// A plain number: a value in the units of the data, placed through the panel's scale. A date
// text is kept beside the instant it reads (`text`): a date places only on a time axis, and the
// render refuses it on another in the words it was given.
struct Data {
  double value = 0;
  std::optional<std::string> text;  // the date text it was read from; none for a number
  bool operator==(const Data&) const = default;
};
}  // namespace coord_value

// One coordinate of an annotation. Untagged: the forms are tried in variant order.
struct CoordValue : std::variant<coord_value::Pixel, coord_value::Norm, coord_value::Data> {
  using Pixel = coord_value::Pixel;
  using Norm = coord_value::Norm;
  using Data = coord_value::Data;
  using Base = std::variant<Pixel, Norm, Data>;
  using Base::Base;

  const Base& base() const { return *this; }
  // From a buffered value; "data did not match any variant of untagged enum CoordValue".
  static json::JResult<CoordValue> deserialize(const json::Value& v);
  bool operator==(const CoordValue&) const = default;
};

// A date or a date and time as ISO 8601 writes it ("2024-03-01", "2024-03", "2024-03-01T12:30",
// "2024-03-01 12:30:15.250", with "Z" or an offset as "+02:00"; no offset is UTC) as the
// milliseconds since 1970 UTC a time axis places; none for another text. (A place on a time axis
// is given so, as Python's datetime.isoformat() writes it.)
std::optional<double> time_of_text(std::string_view text);
// What a place given as a text reads: "'{text}' is not a date ...", naming the forms (the pixels
// and fractions of the plot where the place takes them: an annotation's).
std::string unread_time_text(std::string_view text, bool of_the_plot = false);
// A place given as a text reads as a date: its instant, with the text kept (an error naming the
// forms for a text that is no date).
json::JResult<coord_value::Data> data_of_time_text(std::string_view text, bool of_the_plot = false);
// A place on an axis read from JSON: a number in the data's units, or a date text read as
// data_of_time_text reads it (every place that takes a position on a time axis reads so).
json::JResult<coord_value::Data> read_place(json::Src s);
// The same place's number alone (the milliseconds of a date), where the text is kept nowhere.
json::JResult<double> read_number_or_date(json::Src s);

// ---------------------------------------------------------------- the eight kinds
// Fields in declaration order (the order of the array form); required fields first.
namespace annotation {

struct Text {
  CoordValue x;  // horizontal
  CoordValue y;  // vertical
  std::string text;
  double font_size = 12.0;
  std::string color = "#333333";
  std::string anchor = "middle";
  std::string baseline = "middle";
  double angle = 0.0;
  double dx = 0.0;
  double dy = 0.0;
  std::string z = "front";  // stacking layer
  bool operator==(const Text&) const = default;
};

struct Arrow {
  CoordValue x;
  CoordValue y;
  CoordValue x2;
  CoordValue y2;
  std::string stroke = "#333333";
  double stroke_width = 1.5;
  double head_size = 8.0;
  std::string curve = "straight";
  bool operator==(const Arrow&) const = default;
};

struct Rect {
  CoordValue x1;
  CoordValue y1;
  CoordValue x2;
  CoordValue y2;
  std::string fill = "#cccccc";
  double opacity = 0.3;
  double corner_radius = 0.0;
  std::optional<std::string> stroke;
  bool operator==(const Rect&) const = default;
};

struct Line {
  CoordValue x1;
  CoordValue y1;
  CoordValue x2;
  CoordValue y2;
  std::string stroke = "#333333";
  double stroke_width = 1.5;
  std::optional<std::vector<double>> dash;  // an empty list is present
  bool operator==(const Line&) const = default;
};

struct Span {
  std::string axis;  // exactly "x": along the horizontal axis; any other text: vertical
  CoordValue start;
  CoordValue end;
  std::string fill = "#cccccc";
  double opacity = 0.2;
  std::string label_position = "center";
  std::optional<std::string> label;
  bool operator==(const Span&) const = default;
};

struct Bracket {
  CoordValue x1;
  CoordValue y1;
  CoordValue x2;
  CoordValue y2;
  std::string label;  // not optional: null is refused
  std::string direction = "up";
  std::string stroke = "#333333";
  double tip_length = 6.0;
  bool operator==(const Bracket&) const = default;
};

struct Callout {
  CoordValue x;
  CoordValue y;
  std::string text;
  std::string arrow = "curved";
  double padding = 4.0;
  std::string background = "#ffffff";
  std::string border_color = "#333333";
  double border_radius = 0.0;
  std::optional<CoordValue> text_x;  // horizontal position of the text
  std::optional<CoordValue> text_y;  // vertical position of the text
  bool operator==(const Callout&) const = default;
};

struct Image {
  CoordValue x;
  CoordValue y;
  std::string src;
  double width = 50.0;
  double height = 50.0;
  std::string anchor = "middle";
  bool operator==(const Image&) const = default;
};

}  // namespace annotation

// One annotation, tagged by "type": text, arrow, rect, line, span, bracket, callout, image
// (variant order).
struct AnnotationSpec : std::variant<annotation::Text, annotation::Arrow, annotation::Rect, annotation::Line,
                                     annotation::Span, annotation::Bracket, annotation::Callout,
                                     annotation::Image> {
  using Text = annotation::Text;
  using Arrow = annotation::Arrow;
  using Rect = annotation::Rect;
  using Line = annotation::Line;
  using Span = annotation::Span;
  using Bracket = annotation::Bracket;
  using Callout = annotation::Callout;
  using Image = annotation::Image;
  using Base = std::variant<Text, Arrow, Rect, Line, Span, Bracket, Callout, Image>;
  using Base::Base;

  const Base& base() const { return *this; }
  // One element of the "annotations" array: an object tagged by "type" (anywhere among its
  // keys) or an array whose first element is the tag.
  static json::JResult<AnnotationSpec> deserialize(json::Src s);
  bool operator==(const AnnotationSpec&) const = default;
};

// "text", "arrow", "rect", "line", "span", "bracket", "callout", "image".
const std::vector<std::string_view>& annotation_kind_names();

// The value of an annotation's "type": a string naming a kind; the kind's index (0 to 7).
json::JResult<std::size_t> annotation_kind_from_json(json::Src s);

}  // namespace tvx::spec
