/*
 * Reads and writes one chart layer and the words for its mark and blend mode. A static record
 * table drives reading, with the nested parts handed to the readers of their own types;
 * write_layer emits the members in the table's order. The finiteness check walks the nested parts
 * in that same order and returns the path of the first bad number. Enum values double as indexes
 * into the word lists, for reading as well as writing.
 */
#include "spec/layer.hpp"

#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::opt;
using json::RecordDesc;

// The words stand in the order of MarkType, Point at 0 to Geoshape at 14. Reading casts an index
// from here to the enum and mark_type_name does the reverse, so one word out of place would rename
// marks in both directions.
const std::vector<std::string_view>& mark_type_names() {
  static const std::vector<std::string_view> n{"point", "line",    "bar",     "area", "rule",
                                               "text",  "tick",    "rect",    "polygon", "image",
                                               "ribbon", "segment", "arc",    "label", "geoshape"};
  return n;
}
std::string_view mark_type_name(MarkType m) { return mark_type_names()[static_cast<std::size_t>(m)]; }

std::string layer_output_form(MarkType m) {
  return ", as name=\"out\" on the chart's last transform and {\"mark\": \"" + std::string(mark_type_name(m)) +
         "\", \"data_source\": \"out\"} in the layer";
}

const std::vector<std::string_view>& blend_mode_names() {
  static const std::vector<std::string_view> n{"normal", "additive"};
  return n;
}

namespace {

// (a stored word of no blend mode: blended as by default)
const auto read_blend = detail::optional_word_reader<BlendMode>(blend_mode_names, "blended as by default");

// "mark" is the only key a layer must have. The encoding is filled in place through field_into,
// where the other members are produced as values by their readers.
const RecordDesc<Layer>& layer_desc() {
  static const RecordDesc<Layer> d{
      "struct Layer",
      {
          field("mark", &Layer::mark, read_mark_type, Absent::Required),
          json::field_into("encoding", &Layer::encoding, read_encoding_into, Absent::Default),
          field("transforms", &Layer::transforms, read_transform_list, Absent::Default),
          field("mark_style", &Layer::mark_style, opt(read_mark_kwargs_spec), Absent::Default),
          field("data_source", &Layer::data_source, opt(json::read_string), Absent::Default),
          field("position", &Layer::position, opt(read_position_adjust), Absent::Default),
          field("blend", &Layer::blend, read_blend, Absent::Default),
          field("name", &Layer::name, opt(json::read_string), Absent::Default),
      }};
  return d;
}

}  // namespace

json::JResult<MarkType> read_mark_type(json::Src s) {
  auto i = json::read_name(s, mark_type_names());
  if (!i.ok()) return tvx::err(std::move(i).error());
  // The cast is valid because the index comes from mark_type_names, whose order is that of the
  // enum.
  return static_cast<MarkType>(i.value());
}

json::JResult<Layer> read_layer(json::Src s) { return json::read_record(s, layer_desc()); }
// Members the input leaves out are not reset here, so leftovers in `l` would pass for values that
// were read.
json::JStatus read_layer_into(json::Src s, Layer& l) { return json::read_record_into(s, layer_desc(), l); }

json::JResult<Layer> layer_from_json_str(std::string_view text) { return json::read_whole(text, read_layer); }

void serialize_field_mark(json::ObjectWriter& w, MarkType m) { json::serialize_field_str(w, "mark", mark_type_name(m)); }

void serialize_field_transforms(json::ObjectWriter& w, const std::vector<TransformSpec>& list) {
  w.key("transforms");
  write_transform_list(w.out, list);
}

void write_layer(std::string& out, const Layer& l) {
  json::ObjectWriter w(out);
  serialize_field_mark(w, l.mark);
  serialize_field_encoding(w, l.encoding);
  // An empty list is dropped and reads back as empty, since the key may be absent. The encoding
  // above is written even when it sets nothing.
  if (!l.transforms.empty()) serialize_field_transforms(w, l.transforms);
  if (l.mark_style) serialize_field_mark_style(w, *l.mark_style);
  detail::put_opt_str(w, "data_source", l.data_source);
  // serialize_field_position writes null for an absent position; this test keeps the key out
  // altogether.
  if (l.position) serialize_field_position(w, l.position);
  if (l.blend) json::serialize_field_str(w, "blend", blend_mode_names()[static_cast<std::size_t>(*l.blend)]);
  detail::put_opt_str(w, "name", l.name);
  w.end();
}

std::string layer_to_json(const Layer& l) {
  std::string out;
  write_layer(out, l);
  return out;
}

// Each call picks the overload for the part's own type, and the part's name is put in front of
// what it returns. For the third transform the path starts with "transforms[2].", counting from
// zero.
std::optional<std::string> first_non_finite_member(const Layer& l) {
  if (auto m = first_non_finite_member(l.encoding)) return detail::nested("encoding", m);
  for (std::size_t i = 0; i < l.transforms.size(); ++i) {
    if (auto m = first_non_finite_member(l.transforms[i])) {
      return "transforms[" + std::to_string(i) + "]." + *m;
    }
  }
  if (l.mark_style) {
    if (auto m = first_non_finite_member(*l.mark_style)) return detail::nested("mark_style", m);
  }
  if (l.position) {
    if (auto m = first_non_finite_member(*l.position)) return detail::nested("position", m);
  }
  return std::nullopt;
}

}  // namespace tvx::spec
