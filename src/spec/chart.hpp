// The chart description (ChartSpec): its sixteen members, the whole-text readers of the
// chart document and of the lists that the constructor takes as JSON text, the writer,
// and the check that refuses non-finite numbers before they reach the JSON form.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"
#include "spec/coord.hpp"
#include "spec/data_ref.hpp"
#include "spec/encoding.hpp"
#include "spec/encoding_value.hpp"
#include "spec/facet.hpp"
#include "spec/layer.hpp"
#include "spec/mark_style.hpp"
#include "spec/position.hpp"
#include "spec/selection.hpp"
#include "spec/title.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::spec {

struct ChartSpec {
  DataRef data;
  MarkType mark = MarkType::Point;
  Encoding encoding;
  std::vector<TransformSpec> transforms;
  std::optional<FacetSpec> facet;
  std::optional<std::vector<Layer>> layers;  // absent differs from empty
  std::optional<CoordKind> coord;
  std::optional<MarkKwargsSpec> mark_style;
  std::optional<PositionAdjust> position;
  std::optional<TitleSpec> title;
  std::optional<bool> axis_x;
  std::optional<bool> axis_y;
  std::vector<SelectionSpec> selections;
  std::vector<ConditionalEncoding> conditionals;
  std::vector<ParameterSpec> params;
  std::optional<std::string> chart_description;
  // Keys of its JSON form (or of the dicts it was made from) that nothing reads: a render warns
  // of them.
  json::UnreadKeys unread;
  bool operator==(const ChartSpec&) const = default;
};

// One ChartSpec value from a positioned reader (object or array form).
json::JResult<ChartSpec> read_chart_spec(json::Src s);
// Whole texts: the value, then only whitespace; keys no field reads are kept in `unread`.
json::JResult<ChartSpec> chart_spec_from_json_str(std::string_view text);

// A stored type word of no set that its channel's time format had read as temporal
// (chart_spec_from_json_str), where the column it names `holds_texts` (of the data as given; a
// layer drawing a data_source of its own is left as it is): no time axis places texts, so the
// channel falls back to its column's type, its format is left unread, and the word's UnreadKeys
// entry says so. The chart so changed, or none when no channel is.
std::optional<ChartSpec> time_formats_over_texts_unread(const ChartSpec& c,
                                                       const std::function<bool(const std::string&)>& holds_texts);

// The compact JSON document.
void write_chart_spec(std::string& out, const ChartSpec& c);
std::string to_json(const ChartSpec& c);

// Name of the first member holding NaN or an infinity ("title.font_size",
// "encoding.x.scale.domain", "layers[1].position.width", "transforms[0].bandwidth", ...),
// or none. The JSON form writes such numbers as null, which does not read back, so
// constructors refuse them with this name.
std::optional<std::string> first_non_finite_member(const ChartSpec& c);

// The first number drawn as a width, size or dash length that is below zero, as the message
// that refuses it: of the mark styles (the chart's own, then its layers'), their stroke_width,
// stroke_dash entries, font_size, size, band_size, width and height, then the title's font
// sizes, then a polar coordinate system's inner_radius.
// "mark_style.stroke_width must not be negative, got -2" (a layer's named
// "layers[1].mark_style.stroke_width", a dash entry "mark_style.stroke_dash[0]"), or none.
// A stroke has no negative width, a text no negative size and a ring no negative radius.
std::optional<std::string> negative_drawn_number(const ChartSpec& c);

// The first number outside the range where it can be drawn, as the message that refuses it: a
// scale's ("encoding.y.scale.base must be above 0 and not 1, got 1", unsound_number of the
// channel set; a layer's "layers[0].encoding.y.scale.base ..."), a dodge's padding (the chart's, then each layer's) below 0 or from
// 0.5 on, "position.padding must be at least 0 and below 0.5, got 5", then a fixed
// coordinate system's ratio at or below 0, "coord.ratio must be above 0, got 0"; or none.
std::optional<std::string> unsound_number(const ChartSpec& c);

// The stray words of a chart (StrayWord), in order: its channels', its mark style's, its
// title's anchor and font weight, then each layer's channels' and mark style's. ChartSpec's
// Python constructor refuses the first; a chart read from JSON keeps them, and a render names
// them all in its warning of unread keys.
std::vector<StrayWord> stray_words(const ChartSpec& c);

}  // namespace tvx::spec
