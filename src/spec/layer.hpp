// Mark kinds, blend modes and one layer of a chart, with their JSON form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"
#include "spec/encoding.hpp"
#include "spec/mark_style.hpp"
#include "spec/position.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::spec {

enum class MarkType : std::uint8_t {
  Point,
  Line,
  Bar,
  Area,
  Rule,
  Text,
  Tick,
  Rect,
  Polygon,
  Image,
  Ribbon,
  Segment,
  Arc,
  Label,
  Geoshape,
};
const std::vector<std::string_view>& mark_type_names();
std::string_view mark_type_name(MarkType m);
// How a layer of mark `m` draws the output of the chart's transforms: ", as name=\"out\" on the
// chart's last transform and {\"mark\": \"line\", \"data_source\": \"out\"} in the layer".
std::string layer_output_form(MarkType m);

enum class BlendMode : std::uint8_t { Normal, Additive };
const std::vector<std::string_view>& blend_mode_names();

struct Layer {
  MarkType mark = MarkType::Point;
  Encoding encoding;
  std::vector<TransformSpec> transforms;
  std::optional<MarkKwargsSpec> mark_style;
  std::optional<std::string> data_source;
  std::optional<PositionAdjust> position;
  std::optional<BlendMode> blend;
  std::optional<std::string> name;
  bool operator==(const Layer&) const = default;
};

json::JResult<MarkType> read_mark_type(json::Src s);
json::JResult<Layer> read_layer(json::Src s);
// read_layer into `l`, which holds the defaults (a value-initialised Layer).
json::JStatus read_layer_into(json::Src s, Layer& l);
json::JResult<Layer> layer_from_json_str(std::string_view text);
void write_layer(std::string& out, const Layer& l);
std::string layer_to_json(const Layer& l);

// "mark":"point"
void serialize_field_mark(json::ObjectWriter& w, MarkType m);
// "transforms":[...] (called only with a list that is not empty)
void serialize_field_transforms(json::ObjectWriter& w, const std::vector<TransformSpec>& list);

std::optional<std::string> first_non_finite_member(const Layer& l);

}  // namespace tvx::spec
