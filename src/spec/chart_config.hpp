// The chart configuration of a render call (the `chart_config` dict): optional sections for
// the axes, legend, grid, padding, colour and title, and the lists of annotations and
// structural elements. The reader fixes the shape and the kind of every value and nothing
// more (no defaults, no aliases, no ranges but one: a width, size or dash length that is drawn
// is not negative). What it leaves unset is taken at render time
// from the theme; what it sets replaces the theme's setting of the same role for one chart.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/read.hpp"
#include "spec/annotation.hpp"
#include "spec/json_value.hpp"
#include "spec/structural.hpp"

namespace tvx::spec {

// ---------------------------------------------------------------- sections
// Every field is optional and unset unless the JSON sets it. Members are in declaration
// order, which is the order of the array form.

// The "axis", "axis_x" and "axis_y" sections. "shared" marks settings laid over the theme's
// axis style, which both axes use; "per axis" marks settings of the axis the section
// concerns; "unused" marks keys read and checked but not applied.
struct AxisConfigSpec {
  std::optional<double> label_angle;             // per axis
  std::optional<double> label_font_size;         // shared
  std::optional<std::string> label_color;        // shared; colour name or hex form, others ignored
  std::optional<std::string> label_format;       // per axis, when label_format_raw is unset
  std::optional<std::string> label_overlap;      // unused (named in the unread keys warning)
  std::optional<std::uint32_t> tick_count;       // per axis: its tick count when its channel gives none
  std::optional<double> tick_size;               // shared
  std::optional<bool> domain;                    // shared: whether the domain line is drawn
  std::optional<std::string> domain_color;       // shared; colour name or hex form
  std::optional<double> domain_width;            // shared
  std::optional<bool> grid;                      // shared: whether grid lines are drawn
  std::optional<std::string> grid_color;         // shared; colour name or hex form
  std::optional<std::vector<double>> grid_dash;  // shared; an empty list is a value
  std::optional<double> grid_width;              // shared
  std::optional<double> domain_min;              // unused (named in the unread keys warning); a date reads as its instant
  std::optional<double> domain_max;              // unused (named in the unread keys warning); a date reads as its instant
  std::optional<bool> nice;                      // unused (named in the unread keys warning)
  std::optional<bool> zero;                      // unused (named in the unread keys warning)
  std::optional<std::vector<coord_value::Data>> tick_values;  // per axis; dates on a time axis
  std::optional<double> title_font_size;         // per axis
  std::optional<std::string> title_color;        // per axis; colour name or hex form
  std::optional<double> title_padding;           // per axis
  std::optional<std::string> label_format_raw;   // per axis; wins over label_format
  std::optional<double> label_padding;           // per axis

  // The record (object or array form); null is not accepted here (see
  // option_axis_config_from_json).
  static json::JResult<AxisConfigSpec> deserialize(json::Src s);
  bool operator==(const AxisConfigSpec&) const = default;
};

// The "grid" section.
struct GridConfigSpec {
  std::optional<bool> x;                         // grid switch, with y (see the overlay)
  std::optional<bool> y;
  std::optional<std::string> color;              // colour name or hex form
  std::optional<double> width;
  std::optional<std::vector<double>> dash;       // an empty list replaces the theme's pattern
  std::optional<double> opacity;
  std::optional<std::vector<std::string>> band_colors;  // band fills used in turn

  // null gives an unset section.
  static json::JResult<std::optional<GridConfigSpec>> deserialize(json::Src s);
  bool operator==(const GridConfigSpec&) const = default;
};

// The "legend" section.
struct LegendConfigSpec {
  std::optional<std::string> orient;             // "right", "left", "top", "bottom"; others ignored
  std::optional<std::string> direction;          // "vertical", "horizontal"; others ignored
  std::optional<std::uint32_t> columns;
  std::optional<double> title_font_size;
  std::optional<double> label_font_size;         // the theme's label font size
  std::optional<double> symbol_size;             // unused (named in the unread keys warning)
  std::optional<double> offset;                  // unused (named in the unread keys warning)
  std::optional<double> padding;                 // unused (named in the unread keys warning)
  std::optional<std::string> symbol_type;        // taken as written; a word no symbol has is named as unread
  std::optional<double> gradient_length;         // colour-bar length

  static json::JResult<std::optional<LegendConfigSpec>> deserialize(json::Src s);
  bool operator==(const LegendConfigSpec&) const = default;
};

// The "title" section: the chart title's text style and placement.
struct TitleConfigSpec {
  std::optional<double> font_size;
  std::optional<std::string> font_weight;        // a CSS weight word or a number from 1 to 1000
  std::optional<std::string> anchor;             // "middle" or "center", "end" or "right"; else start
  std::optional<std::string> color;              // colour name or hex form
  std::optional<double> offset;

  static json::JResult<std::optional<TitleConfigSpec>> deserialize(json::Src s);
  bool operator==(const TitleConfigSpec&) const = default;
};

// The "color" section.
struct ColorConfigSpec {
  std::optional<std::string> scheme;             // a palette's or a continuous scheme's name
  std::optional<std::string> sequential_scheme;  // unchecked
  std::optional<std::string> diverging_scheme;   // unchecked
  std::optional<std::vector<JsonValue>> domain;  // any JSON values; the numbers matter
  std::optional<std::vector<std::string>> range;  // colour names or hex forms; others skipped

  static json::JResult<std::optional<ColorConfigSpec>> deserialize(json::Src s);
  bool operator==(const ColorConfigSpec&) const = default;
};

// The "padding" section: padding on each side in place of the theme's.
struct PaddingConfigSpec {
  std::optional<double> top;
  std::optional<double> right;
  std::optional<double> bottom;
  std::optional<double> left;
  std::optional<bool> auto_;  // the key "auto"; unused (named in the unread keys warning)

  static json::JResult<std::optional<PaddingConfigSpec>> deserialize(json::Src s);
  bool operator==(const PaddingConfigSpec&) const = default;
};

// ---------------------------------------------------------------- the configuration
struct ChartConfig {
  std::optional<AxisConfigSpec> axis;    // both axes
  std::optional<AxisConfigSpec> axis_x;  // the x axis
  std::optional<AxisConfigSpec> axis_y;  // the y axis
  std::optional<LegendConfigSpec> legend;
  std::optional<GridConfigSpec> grid;
  std::optional<PaddingConfigSpec> padding;
  std::optional<ColorConfigSpec> color;
  std::optional<TitleConfigSpec> title;
  std::vector<AnnotationSpec> annotations;  // never unset: absent is empty; JSON order
  std::vector<StructuralSpec> structural;   // never unset: absent is empty; JSON order
  json::UnreadKeys unread;                  // keys no field reads ("chart_config.legend")

  // Reads exactly one value (object or array form) and leaves the reader behind it.
  static json::JResult<ChartConfig> deserialize(json::Src s);
  bool operator==(const ChartConfig&) const = default;
};

// ---------------------------------------------------------------- value readers
// Each reads one value; null gives unset.
json::JResult<std::optional<double>> option_f64_from_json(json::Src s);          // "f64"
json::JResult<std::optional<std::uint32_t>> option_u32_from_json(json::Src s);   // "u32"
json::JResult<std::optional<bool>> option_bool_from_json(json::Src s);           // "a boolean"
json::JResult<std::optional<std::string>> option_string_from_json(json::Src s);  // "a string"
json::JResult<std::optional<std::vector<double>>> option_vec_f64_from_json(json::Src s);
json::JResult<std::optional<std::vector<std::string>>> option_string_list_from_json(json::Src s);
json::JResult<std::optional<std::vector<JsonValue>>> option_json_value_list_from_json(json::Src s);
// An axis section: null gives unset, anything else AxisConfigSpec::deserialize.
json::JResult<std::optional<AxisConfigSpec>> option_axis_config_from_json(json::Src s);
// The two lists: a JSON array (null refused: "a sequence"), elements in order.
json::JResult<std::vector<AnnotationSpec>> annotation_list_from_json(json::Src s);
json::JResult<std::vector<StructuralSpec>> structural_list_from_json(json::Src s);

// The first number drawn as a width, size or dash length that is below zero, as the message
// that refuses it, "axis_x.domain_width must not be negative, got -1" (an annotation's named
// "annotations[0].stroke_width", a dash entry "grid.dash[0]"), or none.
std::optional<std::string> negative_drawn_number(const ChartConfig& c);
// The first colour text of a section that is no colour, as the message that refuses it,
// "axis_x.title_color: invalid color string: '#zzz' (expected ...)" ("color.range[1]: ..."), or none.
// A fill, stroke, background or border (of an annotation or inset) and a grid band's colour are
// paints: "none" and "transparent" leave them unpainted.
std::optional<std::string> unparsed_colour(const ChartConfig& c);
// The first word of a fixed set (a legend's orient, an annotation's anchor, a break's style, ...)
// that names none of it, as the message that refuses it, "legend.orient must be one of [right,
// left, top, bottom], got 'lfet'", or none.
std::optional<std::string> unknown_word(const ChartConfig& c);

// A place of the configuration given as a date text: where it stands ("annotations[0].x",
// "structural[1].gaps[0][1]"), the chart channel whose axis places it ('x' or 'y': a span's and
// a break's by their "axis", as the render reads it; '*' either, for the values the "axis"
// section gives both axes) and the text. A break's gap ends are
// `in_gap` (on a categorical axis they are shares of the axis, not places).
struct DatedPlace {
  std::string where;
  char channel = 'x';
  std::string text;
  bool in_gap = false;
};
// Every place given as a date, in the order of the configuration.
std::vector<DatedPlace> dated_places(const ChartConfig& c);

// ---------------------------------------------------------------- whole texts
// Reads the chart_config JSON text (the dict as json.dumps wrote it): one value, then only
// whitespace. A reading failure is said in the caller's words (json::in_callers_words,
// "chart_config.legend.orient: ..."); chart_config_from_json says it as the reader does,
// "chart_config: {message} at line {l} column {c}". A negative drawn
// number, "chart_config: {negative_drawn_number}"; a colour that is none, "chart_config: {unparsed_colour}";
// a word that names nothing, "chart_config: {unknown_word}".
Result<ChartConfig> read_chart_config(std::string_view json_text);
// No text (the argument absent or None): every section unset, both lists empty.
Result<ChartConfig> chart_config_from_json(std::optional<std::string_view> json_text);

}  // namespace tvx::spec
