// Channel values and conditional encodings: a channel of the marks tied to a selection,
// with one value inside the selection and one outside; with the JSON forms of Channel,
// Color and EncodingValue.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "color/color.hpp"
#include "json/read.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

using Color = tvx::color::Color;

enum class Channel : std::uint8_t {
  X,
  Y,
  Color,
  Size,
  Shape,
  Opacity,
  StrokeWidth,
  StrokeOpacity,
  StrokeDash,
  FillOpacity,
  Angle,
};
const std::vector<std::string_view>& channel_names();
std::string_view channel_name(Channel c);

namespace encoding_value {
struct Color {
  tvx::color::Color value;
  bool operator==(const Color&) const = default;
};
struct Opacity {
  double value = 0;
  bool operator==(const Opacity&) const = default;
};
struct Size {
  double value = 0;
  bool operator==(const Size&) const = default;
};
struct StrokeWidth {
  double value = 0;
  bool operator==(const StrokeWidth&) const = default;
};
struct StrokeDash {
  std::vector<double> value;
  bool operator==(const StrokeDash&) const = default;
};
struct StrokeOpacity {
  double value = 0;
  bool operator==(const StrokeOpacity&) const = default;
};
struct FillOpacity {
  double value = 0;
  bool operator==(const FillOpacity&) const = default;
};
struct Angle {
  double value = 0;
  bool operator==(const Angle&) const = default;
};
struct Field {
  std::string name;
  bool operator==(const Field&) const = default;
};
}  // namespace encoding_value

// Tag "kind": color, opacity, size, stroke_width, stroke_dash, stroke_opacity,
// fill_opacity, angle, field (variant order).
using EncodingValue =
    std::variant<encoding_value::Color, encoding_value::Opacity, encoding_value::Size, encoding_value::StrokeWidth,
                 encoding_value::StrokeDash, encoding_value::StrokeOpacity, encoding_value::FillOpacity,
                 encoding_value::Angle, encoding_value::Field>;

struct ConditionalEncoding {
  std::string selection_name;
  Channel channel = Channel::X;
  EncodingValue if_selected;
  EncodingValue if_not;
  bool operator==(const ConditionalEncoding&) const = default;
};

// ---------------------------------------------------------------- JSON form
json::JResult<Channel> read_channel(json::Src s);
// The numeric record {r,g,b,a} or [r,g,b,a].
json::JResult<Color> read_color(json::Src s);
json::JResult<EncodingValue> read_encoding_value(json::Src s);
json::JResult<ConditionalEncoding> read_conditional_encoding(json::Src s);
json::JResult<std::vector<ConditionalEncoding>> conditional_encodings_from_json(json::Src s);
json::JResult<std::vector<ConditionalEncoding>> vec_conditional_encoding_from_json_str(std::string_view text);

// {"r":..,"g":..,"b":..,"a":..}
void write_color(std::string& out, const Color& c);
// The key and the colour object, or null when absent.
void serialize_field_opt_color(json::ObjectWriter& w, std::string_view key, const std::optional<Color>& c);
void write_channel(std::string& out, Channel c);
void serialize_field_encoding_value(json::ObjectWriter& w, std::string_view key, const EncodingValue& v);
// "conditionals":[...]
void serialize_field_conditionals(json::ObjectWriter& w, const std::vector<ConditionalEncoding>& list);

std::optional<std::string> first_non_finite_member(const EncodingValue& v);
std::optional<std::string> first_non_finite_member(const ConditionalEncoding& c);

}  // namespace tvx::spec
