// Test helpers: read a whole text with one of the chart readers and give back either the
// written JSON of the value or the error's display text.
#pragma once
#include <string>
#include <string_view>

#include "json/read.hpp"
#include "spec/chart.hpp"

namespace tvx::spec::testing {

// Gives the specification tests one call that reads a text as a chosen kind of record and returns
// a string they can compare. outcome picks the reader and the writer for the kind, and written
// runs the writer only if the read succeeded, otherwise returning the error's display text. Both
// results are plain strings, so a caller must tell success from failure by the text itself. A new
// kind needs an enumerator here and a case in outcome.
enum class Kind {
  Chart, Layer, Encoding, EncodingSpec, EncodingSpecList, Axis, Legend, JsonValue, Scale, Coord, Position,
  Facet, MarkStyle, Title, DataRef, Selections, Params, Conditionals, Transforms,
};

// W is anything callable as write(out, value) that adds to out, so plain functions and lambdas
// both fit.
template <class T, class W>
std::string written(const json::JResult<T>& r, W write) {
  if (!r.ok()) return json::display(r.error());
  std::string out;
  write(out, r.value());
  return out;
}


inline std::string outcome(Kind k, std::string_view text) {
  switch (k) {
    case Kind::Chart: return written(chart_spec_from_json_str(text), write_chart_spec);
    case Kind::Layer: return written(layer_from_json_str(text), write_layer);
    case Kind::Encoding:
      // serialize_field_encoding puts its members into an object that is already open, so the
      // lambda supplies that object and ends it before the text is returned.
      return written(json::read_whole(text, read_encoding), [](std::string& out, const Encoding& e) {
        json::ObjectWriter w(out);
        serialize_field_encoding(w, e);
        w.end();
      });
    case Kind::EncodingSpec: return written(encoding_spec_from_json_str(text), write_encoding_spec);
    case Kind::EncodingSpecList:
      return written(vec_encoding_spec_from_json_str(text), [](std::string& out, const auto& v) {
        json::ArrayWriter a(out);
        for (const auto& e : v) {
          a.element();
          write_encoding_spec(out, e);
        }
        a.end();
      });
    case Kind::Axis:
      return written(axis_spec_from_json_str(text), [](std::string& out, const AxisSpec& a) { write_json_object(out, a.entries); });
    case Kind::Legend:
      return written(legend_spec_from_json_str(text),
                     [](std::string& out, const LegendSpec& a) { write_json_object(out, a.entries); });
    case Kind::JsonValue: return written(json_value_from_json_str(text), write_json_value);
    case Kind::Scale: return written(scale_spec_from_json_str(text), write_scale_spec);
    case Kind::Coord: return written(coord_kind_from_json_str(text), write_coord_kind);
    case Kind::Position: return written(position_adjust_from_json_str(text), write_position_adjust);
    case Kind::Facet: return written(facet_spec_from_json_str(text), write_facet_spec);
    case Kind::MarkStyle: return written(mark_kwargs_spec_from_json_str(text), write_mark_kwargs_spec);
    case Kind::Title: return written(title_spec_from_json_str(text), write_title_spec);
    case Kind::DataRef: return written(json::read_whole(text, read_data_ref), write_data_ref);
    // This kind, like Params and Conditionals below, is read from a bare list but written as part
    // of an enclosing object, so the output does not have the shape of the input.
    case Kind::Selections:
      return written(vec_selection_spec_from_json_str(text), [](std::string& out, const auto& v) {
        json::ObjectWriter w(out);
        serialize_field_selections(w, v);
        w.end();
      });
    case Kind::Params:
      return written(vec_parameter_spec_from_json_str(text), [](std::string& out, const auto& v) {
        json::ObjectWriter w(out);
        serialize_field_params(w, v);
        w.end();
      });
    case Kind::Conditionals:
      return written(vec_conditional_encoding_from_json_str(text), [](std::string& out, const auto& v) {
        json::ObjectWriter w(out);
        serialize_field_conditionals(w, v);
        w.end();
      });
    case Kind::Transforms:
      return written(vec_transform_spec_from_json_str(text), write_transform_list);
  }
  // The switch handles each enumerator and has no default, which lets a compiler warn about a
  // forgotten one; this return is left for values outside the enum.
  return "?";
}

}  // namespace tvx::spec::testing
