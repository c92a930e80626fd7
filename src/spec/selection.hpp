// Interactive selections (point, interval) and named parameters of a chart, with their
// JSON form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"
#include "spec/encoding_value.hpp"
#include "spec/json_value.hpp"

namespace tvx::spec {

// The values double as indexes into selection_trigger_names(), so a new event needs its name at
// the same position, and "custom" stays after the last of them.
enum class TriggerEvent : std::uint8_t { Click, Mouseout, Mouseover, ShiftKey, Dblclick };
struct CustomTrigger {
  // Free text, not compared with the known event names when read.
  std::string text;
  bool operator==(const CustomTrigger&) const = default;
};
// click, mouseout, mouseover, shift_key, dblclick, or custom with a free text.
using SelectionTrigger = std::variant<TriggerEvent, CustomTrigger>;
const std::vector<std::string_view>& selection_trigger_names();

// The values index selection_resolve_names(); reorder both together.
enum class SelectionResolve : std::uint8_t { Global, Union, Intersect };
const std::vector<std::string_view>& selection_resolve_names();

// Used as an interval's mark. The zeros apply to a style built in code; the JSON reader demands
// all three numbers.
struct SelectionMarkStyle {
  std::optional<Color> fill;
  std::optional<Color> stroke;
  double fill_opacity = 0;
  double stroke_opacity = 0;
  double stroke_width = 0;
  // Empty optional and empty list are different states and are written differently, as null and
  // [].
  std::optional<std::vector<double>> stroke_dash;
  bool operator==(const SelectionMarkStyle&) const = default;
};

namespace selection {
// The initial values serve points made in code. From JSON, the name, "nearest", the three triggers
// and "resolve" have to be given.
struct Point {
  std::string name;
  std::optional<std::vector<std::string>> fields;
  // No value and an empty list are kept apart here too, in comparison as well as in JSON.
  std::optional<std::vector<Channel>> encodings;
  bool nearest = false;
  SelectionTrigger toggle = TriggerEvent::Click;
  SelectionTrigger on = TriggerEvent::Click;
  SelectionTrigger clear = TriggerEvent::Click;
  SelectionResolve resolve = SelectionResolve::Global;
  bool operator==(const Point&) const = default;
};
// Shares name, fields, encodings and resolve with Point, but has no triggers and is the only kind
// with a mark.
struct Interval {
  std::string name;
  std::optional<std::vector<std::string>> fields;
  std::optional<std::vector<Channel>> encodings;
  bool translate = false;
  bool zoom = false;
  std::optional<SelectionMarkStyle> mark;
  SelectionResolve resolve = SelectionResolve::Global;
  bool operator==(const Interval&) const = default;
};
}  // namespace selection
// Tag "type": point, interval.
using SelectionSpec = std::variant<selection::Point, selection::Interval>;

// The values index parameter_kind_names(). Point and Interval here are kinds of a parameter,
// separate from the selection structs of the same names.
enum class ParameterKind : std::uint8_t { Variable, Point, Interval };
const std::vector<std::string_view>& parameter_kind_names();

// Only name and kind are required in JSON; a member without a value has no key in the output.
struct ParameterSpec {
  std::string name;
  ParameterKind kind = ParameterKind::Variable;
  std::optional<JsonValue> value;
  std::optional<JsonValue> bind;
  std::optional<JsonValue> select;
  bool operator==(const ParameterSpec&) const = default;
};

// ---------------------------------------------------------------- JSON form
json::JResult<SelectionSpec> read_selection_spec(json::Src s);
json::JResult<std::vector<SelectionSpec>> selection_list_from_json(json::Src s);
// Takes the text of a whole JSON array, where selection_list_from_json takes a source that is
// already open.
json::JResult<std::vector<SelectionSpec>> vec_selection_spec_from_json_str(std::string_view text);
json::JResult<ParameterSpec> read_parameter_spec(json::Src s);
json::JResult<std::vector<ParameterSpec>> parameter_list_from_json(json::Src s);
json::JResult<std::vector<ParameterSpec>> vec_parameter_spec_from_json_str(std::string_view text);

// "selections":[...] and "params":[...]
void serialize_field_selections(json::ObjectWriter& w, const std::vector<SelectionSpec>& list);
void serialize_field_params(json::ObjectWriter& w, const std::vector<ParameterSpec>& list);
// Writes key and value into an object the caller has opened and will end; the same holds for the
// other serialize_field functions.
void serialize_field_encodings(json::ObjectWriter& w, const std::optional<std::vector<Channel>>& v);
void serialize_field_trigger(json::ObjectWriter& w, std::string_view key, const SelectionTrigger& t);
void serialize_field_resolve(json::ObjectWriter& w, SelectionResolve r);

// Returns the path of the first NaN or infinity, or nullopt when there is none. JSON has no number
// form for these.
std::optional<std::string> first_non_finite_member(const SelectionSpec& s);
std::optional<std::string> first_non_finite_member(const ParameterSpec& p);

}  // namespace tvx::spec
