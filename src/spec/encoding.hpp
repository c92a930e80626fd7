// Channel bindings (EncodingSpec), the channel set of a chart or layer (Encoding), the
// open axis and legend options, their JSON form and the merging of a layer's channel
// with the chart's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/boxed.hpp"
#include "json/read.hpp"
#include "json/writer.hpp"
#include "spec/json_value.hpp"
#include "spec/scale_spec.hpp"

namespace tvx::spec {

enum class FieldType : std::uint8_t { Quantitative, Nominal, Ordinal, Temporal };
std::string_view field_type_name(FieldType t);  // "quantitative", ...
const std::vector<std::string_view>& field_type_names();

// Open maps from option name to JSON value, ordered by key.
struct AxisSpec {
  JsonObject entries;
  bool operator==(const AxisSpec&) const = default;
};
struct LegendSpec {
  JsonObject entries;
  bool operator==(const LegendSpec&) const = default;
};

struct EncodingSpec {
  std::string field;
  std::optional<FieldType> type;
  std::optional<ScaleSpec> scale;
  std::optional<std::string> title;
  std::optional<AxisSpec> axis;
  std::optional<LegendSpec> legend;
  std::optional<JsonValue> sort;
  std::optional<std::string> stack;
  std::optional<JsonValue> condition;
  std::optional<JsonValue> impute;
  std::optional<std::string> scheme;
  std::optional<std::string> format;
  std::optional<std::string> format_type;  // "formatType"
  // Keys of its scale, axis and legend dicts that nothing reads, when made from Python
  // ("scale.nic"); read from JSON, they are the chart's or layer's.
  json::UnreadKeys unread;
  bool operator==(const EncodingSpec&) const = default;
};

// One channel of a channel set: an optional EncodingSpec kept on the heap (a channel set
// holds twenty of them).
using EncodingSlot = Boxed<EncodingSpec>;

// The channel set; declaration order is the JSON order.
struct Encoding {
  EncodingSlot x, y, color, size, shape, opacity, x2, y2, text, tooltip;
  std::optional<std::vector<EncodingSpec>> tooltip_fields;
  EncodingSlot href, description, key, url, stroke_width, stroke_opacity, stroke_dash, angle,
      fill_opacity;
  bool operator==(const Encoding&) const = default;
};

// The nineteen single-channel slots in declaration order, with their keys.
struct ChannelSlot {
  std::string_view key;
  EncodingSlot Encoding::*member;
};
const std::vector<ChannelSlot>& encoding_channel_slots();

// The axis and legend options that rendering reads (render/prepare, render/options), each with
// the type it takes: a flag (true or false), a number, a count (a whole number, 0 or more), a
// text, a list (of any values) or a list of texts. Other keys are kept, and noted as unread when
// read from JSON; a value of another type is a stray word of the channel (stray_words).
enum class OptionKind : std::uint8_t { Flag, Number, Count, Text, List, Texts };
struct OptionKey {
  std::string_view key;
  OptionKind kind;
};
const std::vector<OptionKey>& axis_option_table();
const std::vector<OptionKey>& legend_option_table();
// Their keys, in table order.
const std::vector<std::string_view>& axis_option_keys();
const std::vector<std::string_view>& legend_option_keys();

// ---------------------------------------------------------------- JSON form
json::JResult<EncodingSpec> read_encoding_spec(json::Src s);
json::JResult<Encoding> read_encoding(json::Src s);
// read_encoding into `e`, which holds the defaults (an empty channel set).
json::JStatus read_encoding_into(json::Src s, Encoding& e);
json::JResult<AxisSpec> read_axis_spec(json::Src s);
json::JResult<LegendSpec> read_legend_spec(json::Src s);
// An array of EncodingSpec ("a sequence" otherwise).
json::JResult<std::vector<EncodingSpec>> vec_encoding_spec_from_json(json::Src s);
// Whole texts (only whitespace after the value).
json::JResult<std::vector<EncodingSpec>> vec_encoding_spec_from_json_str(std::string_view text);
json::JResult<EncodingSpec> encoding_spec_from_json_str(std::string_view text);
json::JResult<AxisSpec> axis_spec_from_json_str(std::string_view text);
json::JResult<LegendSpec> legend_spec_from_json_str(std::string_view text);
json::JResult<JsonValue> json_value_from_json_str(std::string_view text);

void write_encoding_spec(std::string& out, const EncodingSpec& e);
std::string encoding_spec_to_json(const EncodingSpec& e);
// "encoding":{...} with the present channels in declaration order.
void serialize_field_encoding(json::ObjectWriter& w, const Encoding& e);

// First member holding a non-finite float ("scale.domain", "sort", ...), if any.
std::optional<std::string> first_non_finite_member(const EncodingSpec& e);
// "x.scale.domain", "tooltip_fields[2].sort", ...
std::optional<std::string> first_non_finite_member(const Encoding& e);

// The first number of a channel's scale that no scale of its kind can use, as the message that
// refuses it (unsound_number of the scale): "scale.base must be above 0 and not 1, got 1"; of a
// channel set, "y.scale.base ..." ("tooltip_fields[0].scale.base ..."); or none.
std::optional<std::string> unsound_number(const EncodingSpec& e);
std::optional<std::string> unsound_number(const Encoding& e);

// ---------------------------------------------------------------- stray words
// A word of a fixed set that names none of it (or a colour, scheme or font weight that is none),
// such as a chart's stored JSON may hold: a chart made from Python arguments refuses it with
// `refusal`; one read from JSON keeps it and draws what the word's fallback draws, and a render
// names it in its one warning of unread keys with `entry`.
struct StrayWord {
  std::string refusal;  // "encoding.y.stack must be one of [zero, normalize, center], got 'none'"
  std::string entry;    // "'none' in encoding.y.stack (not one of [zero, normalize, center]: ...)"
};
// The stray words of a channel (an axis or legend option of a type its key does not take, its
// stack, format type, and the label format type, orient, direction and type of its axis and
// legend options), each named under `where` ("" for the channel alone, "encoding.y"), appended
// to `out` in that order.
void stray_words(const EncodingSpec& e, const std::string& where, std::vector<StrayWord>& out);
// Of a channel set: its tooltip fields, then its channels in their order; of its colour also
// the scheme it reads when that names no scheme of either kind (refused as "color: unknown
// scheme ..."; drawn in the default colours), and the first text of its ordinal range that is no
// colour (refused as "color.scale.range[i]: invalid color string ..."; the range is not read).
void stray_words(const Encoding& e, const std::string& where, std::vector<StrayWord>& out);

// The scheme a colour channel names: its own, else its scale request's (a sequential or
// diverging one's, or a continuous kind's); or none. A categorical colour reads only its own.
std::optional<std::string> colour_scheme_name(const EncodingSpec& e);

// ---------------------------------------------------------------- merging
// Completes the layer's channel `target` from the chart's channel `source`: an empty
// target becomes a copy of the source; with the same field, unset scale, title, scheme,
// type, axis, legend, format and format_type are copied; otherwise nothing changes.
void merge_encoding_spec(EncodingSlot& target, const EncodingSlot& source);
// Every single-channel slot of `layer` from `chart` (x, y, x2, y2 left out when
// `skip_position`); tooltip_fields is not merged.
void merge_encoding(Encoding& layer, const Encoding& chart, bool skip_position);

}  // namespace tvx::spec
