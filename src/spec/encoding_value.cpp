/*
 * Reads and writes, as JSON, the values that a conditional encoding gives a channel, and finds
 * non-finite numbers in them. An encoding value is a variant stored as an object whose "kind"
 * selects the alternative; a conditional encoding pairs a selection name and a channel with two
 * such values. Reading goes from the list to the record, then to the tagged value and its one
 * payload member, and errors are returned as results. Writing appends to one shared string through
 * nested writers. Both directions use the same name tables, so the order of those tables ties the
 * JSON to the C++ types.
 */
#include "spec/encoding_value.hpp"

#include "base/panic.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::RecordDesc;

// The position of a name is the numeric value of its Channel: channel_name indexes with the
// enumerator and read_channel casts the index back. Reordering one side alone would silently swap
// channels.
const std::vector<std::string_view>& channel_names() {
  static const std::vector<std::string_view> n{"x",           "y",          "color",          "size",
                                               "shape",       "opacity",    "stroke_width",   "stroke_opacity",
                                               "stroke_dash", "fill_opacity", "angle"};
  return n;
}
// There is no range check, so `c` must be a declared enumerator that has an entry in the table.
std::string_view channel_name(Channel c) { return channel_names()[static_cast<std::size_t>(c)]; }

namespace {

// This order has to match two others: the case numbers in read_encoding_value and the alternatives
// of EncodingValue, whose index() picks the tag when writing. "stroke_dash" is entry 4, so it is
// read by case 4 and written for index 4. It is not the order of channel_names, where
// "stroke_dash" is entry 8.
const std::vector<std::string_view>& value_tags() {
  static const std::vector<std::string_view> n{"color",          "opacity",      "size",  "stroke_width", "stroke_dash",
                                               "stroke_opacity", "fill_opacity", "angle", "field"};
  return n;
}

// Alpha is required like the other three components, so a colour without "a" is an error and not
// taken as opaque.
const RecordDesc<Color>& color_desc() {
  static const RecordDesc<Color> d{"struct Color",
                                   {
                                       field("r", &Color::r, json::read_u8, Absent::Required),
                                       field("g", &Color::g, json::read_u8, Absent::Required),
                                       field("b", &Color::b, json::read_u8, Absent::Required),
                                       field("a", &Color::a, json::read_u8, Absent::Required),
                                   }};
  return d;
}

// Reads an alternative that has a single required member. The description is built anew on each
// call, since the name, key and member pointer come from the caller, unlike the static ones for
// fixed records.
template <class V, class T, class F>
json::JResult<EncodingValue> read_one(const json::Value& rest, std::string name, std::string_view key,
                                      T V::*member, F reader) {
  const RecordDesc<V> d{"struct variant EncodingValue::" + name, {field(key, member, reader, Absent::Required)}};
  return json::read_alternative<EncodingValue>(json::Src(rest), d);
}

const RecordDesc<ConditionalEncoding>& conditional_desc() {
  using C = ConditionalEncoding;
  static const RecordDesc<C> d{"struct ConditionalEncoding",
                               {
                                   field("selection_name", &C::selection_name, json::read_string, Absent::Required),
                                   field("channel", &C::channel, read_channel, Absent::Required),
                                   field("if_selected", &C::if_selected, read_encoding_value, Absent::Required),
                                   field("if_not", &C::if_not, read_encoding_value, Absent::Required),
                               }};
  return d;
}

}  // namespace

json::JResult<Channel> read_channel(json::Src s) {
  auto i = json::read_name(s, channel_names());
  if (!i.ok()) return tvx::err(std::move(i).error());
  return static_cast<Channel>(i.value());
}

json::JResult<Color> read_color(json::Src s) { return json::read_record(s, color_desc()); }

json::JResult<EncodingValue> read_encoding_value(json::Src s) {
  namespace ev = encoding_value;
  // Takes "kind" off the object and leaves the other members in `rest`. `tagged` must outlive the
  // switch, because `rest` refers into it.
  auto tagged = json::read_tagged(s, "kind", value_tags(), "internally tagged enum EncodingValue");
  if (!tagged.ok()) return tvx::err(std::move(tagged).error());
  const json::Value& rest = tagged.value().rest;
  switch (tagged.value().variant) {
    case 0: return read_one(rest, "Color", "value", &ev::Color::value, read_color);
    case 1: return read_one(rest, "Opacity", "value", &ev::Opacity::value, json::read_f64);
    case 2: return read_one(rest, "Size", "value", &ev::Size::value, json::read_f64);
    case 3: return read_one(rest, "StrokeWidth", "value", &ev::StrokeWidth::value, json::read_f64);
    case 4: return read_one(rest, "StrokeDash", "value", &ev::StrokeDash::value, json::list(json::read_f64));
    case 5: return read_one(rest, "StrokeOpacity", "value", &ev::StrokeOpacity::value, json::read_f64);
    case 6: return read_one(rest, "FillOpacity", "value", &ev::FillOpacity::value, json::read_f64);
    case 7: return read_one(rest, "Angle", "value", &ev::Angle::value, json::read_f64);
    // Field is the one kind whose payload key is "name" rather than "value"; the writer makes the
    // same exception.
    case 8: return read_one(rest, "Field", "name", &ev::Field::name, json::read_string);
  }
  // Reached only when value_tags has an entry without a case here, so a new kind needs both.
  tvx::panic("read_encoding_value: tag index out of range");
}

json::JResult<ConditionalEncoding> read_conditional_encoding(json::Src s) {
  return json::read_record(s, conditional_desc());
}

json::JResult<std::vector<ConditionalEncoding>> conditional_encodings_from_json(json::Src s) {
  return json::read_list(s, read_conditional_encoding);
}

json::JResult<std::vector<ConditionalEncoding>> vec_conditional_encoding_from_json_str(std::string_view text) {
  return json::read_whole(text, conditional_encodings_from_json);
}

void write_color(std::string& out, const Color& c) {
  json::ObjectWriter w(out);
  json::serialize_field_u32(w, "r", c.r);
  json::serialize_field_u32(w, "g", c.g);
  json::serialize_field_u32(w, "b", c.b);
  json::serialize_field_u32(w, "a", c.a);
  w.end();
}

// The key is written even without a colour, with null as its value, so the member is present in
// either case.
void serialize_field_opt_color(json::ObjectWriter& w, std::string_view key, const std::optional<Color>& c) {
  w.key(key);
  if (c) {
    write_color(w.out, *c);
  } else {
    w.out += "null";
  }
}

void write_channel(std::string& out, Channel c) { json::append_json_string(out, channel_name(c)); }

void serialize_field_encoding_value(json::ObjectWriter& w, std::string_view key, const EncodingValue& v) {
  namespace ev = encoding_value;
  w.key(key);
  // The nested object appends to the same string as `w`, so it must be ended before `w` writes its
  // next key.
  json::ObjectWriter o(w.out);
  json::serialize_field_str(o, "kind", value_tags()[v.index()]);
  std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, ev::Color>) {
          o.key("value");
          write_color(w.out, x.value);
        } else if constexpr (std::is_same_v<X, ev::StrokeDash>) {
          json::serialize_field_f64_list(o, "value", x.value);
        } else if constexpr (std::is_same_v<X, ev::Field>) {
          json::serialize_field_str(o, "name", x.name);
        } else {
          // Catches the remaining kinds, which hold one number in `value`. A new alternative with
          // another payload needs its own branch above.
          json::serialize_field_f64(o, "value", x.value);
        }
      },
      v);
  o.end();
}

void serialize_field_conditionals(json::ObjectWriter& w, const std::vector<ConditionalEncoding>& list) {
  w.key("conditionals");
  // An empty list still writes the key, followed by an empty array.
  json::ArrayWriter a(w.out);
  for (const auto& c : list) {
    a.element();
    json::ObjectWriter o(w.out);
    json::serialize_field_str(o, "selection_name", c.selection_name);
    o.key("channel");
    write_channel(w.out, c.channel);
    serialize_field_encoding_value(o, "if_selected", c.if_selected);
    serialize_field_encoding_value(o, "if_not", c.if_not);
    o.end();
  }
  a.end();
}

// Colours hold integers and fields hold text, so neither can be non-finite. The other kinds,
// including the list of dashes, are tested through `value`, and the result names that member.
std::optional<std::string> first_non_finite_member(const EncodingValue& v) {
  namespace ev = encoding_value;
  return std::visit(
      [](const auto& x) -> std::optional<std::string> {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, ev::Color> || std::is_same_v<X, ev::Field>) {
          return std::nullopt;
        } else {
          if (detail::non_finite(x.value)) return "value";
          return std::nullopt;
        }
      },
      v);
}

// Reports only the first hit: when both values are non-finite, the one under if_selected is named.
std::optional<std::string> first_non_finite_member(const ConditionalEncoding& c) {
  if (auto m = first_non_finite_member(c.if_selected)) return detail::nested("if_selected", m);
  if (auto m = first_non_finite_member(c.if_not)) return detail::nested("if_not", m);
  return std::nullopt;
}

}  // namespace tvx::spec
