/*
 * Reads the chart_config JSON text into a ChartConfig and refuses values that cannot be drawn.
 * Static tables tie each key to a member and a reader, and the sections nest by using each other's
 * readers. Both entry points go through read_config, which reads the text, stores the unread keys,
 * and then runs negative_drawn_number, unparsed_colour and unknown_word, failing with the first
 * message. dated_places is not part of that path: it lists, for a caller, the axis places that
 * were given as date texts.
 */
#include "spec/chart_config.hpp"

#include "color/color.hpp"
#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "json/number_text.hpp"
#include "json/caller_words.hpp"
#include "json/record.hpp"
#include "spec/chart_json_util.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::RecordDesc;
using json::Src;

// ---------------------------------------------------------------- value readers
json::JResult<std::optional<double>> option_f64_from_json(Src s) { return json::read_optional(s, json::read_f64); }
// Like its neighbours, pairs read_optional with one value reader: null gives an unset member, and
// anything else has to satisfy the reader.
json::JResult<std::optional<std::uint32_t>> option_u32_from_json(Src s) {
  return json::read_optional(s, json::read_u32);
}
json::JResult<std::optional<bool>> option_bool_from_json(Src s) { return json::read_optional(s, json::read_bool); }
json::JResult<std::optional<std::string>> option_string_from_json(Src s) {
  return json::read_optional(s, json::read_string);
}
// The optional keeps a missing list apart from an empty one: null leaves the member unset, while
// [] gives a list without entries.
json::JResult<std::optional<std::vector<double>>> option_vec_f64_from_json(Src s) {
  return json::read_optional(s, json::list(json::read_f64));
}
// (a place on an axis: a number in its units, or on a time axis a date text)
json::JResult<std::optional<double>> option_f64_or_date_from_json(Src s) {
  // The result is a number whichever way the place was written, so a date text given for
  // domain_min or domain_max is not kept, and dated_places cannot list it.
  return json::read_optional(s, read_number_or_date);
}
// Keeps each place as coord_value::Data rather than a bare number, so a date text survives the
// read. dated_places relies on this for tick_values.
json::JResult<std::optional<std::vector<coord_value::Data>>> option_places_from_json(Src s) {
  return json::read_optional(s, json::list(read_place));
}
json::JResult<std::optional<std::vector<std::string>>> option_string_list_from_json(Src s) {
  return json::read_optional(s, json::read_string_list);
}
// Used for the colour domain, whose entries stay JSON values, so the list is not bound to one
// type.
json::JResult<std::optional<std::vector<JsonValue>>> option_json_value_list_from_json(Src s) {
  return json::read_optional(s, json::list(read_json_value));
}

// Not optional: a config without the key keeps an empty vector, so the checks below loop over it
// without testing for presence.
json::JResult<std::vector<AnnotationSpec>> annotation_list_from_json(Src s) {
  return json::read_list(s, AnnotationSpec::deserialize);
}
json::JResult<std::vector<StructuralSpec>> structural_list_from_json(Src s) {
  return json::read_list(s, StructuralSpec::deserialize);
}

// ---------------------------------------------------------------- sections
// Every section field may be missing in both forms: a short array leaves the rest unset.
namespace {

// Fixes Absent::Default for every entry of the tables below, so no key of a config is required.
// The reader has to yield the type of the member it is paired with.
template <class R, class T, class F>
json::FieldDesc<R> key(std::string_view name, T R::*member, F reader) {
  return field(name, member, reader, Absent::Default);
}

// One table serves `axis`, `axis_x` and `axis_y`, so a key added here is taken by all three. A
// section may also be given as an array, whose values go to these entries by position; a key put
// in the middle would shift all later values of such an array.
const RecordDesc<AxisConfigSpec>& axis_desc() {
  using R = AxisConfigSpec;
  static const RecordDesc<R> d{"struct AxisConfigSpec",
                               {
                                   key("label_angle", &R::label_angle, option_f64_from_json),
                                   key("label_font_size", &R::label_font_size, option_f64_from_json),
                                   key("label_color", &R::label_color, option_string_from_json),
                                   key("label_format", &R::label_format, option_string_from_json),
                                   key("label_overlap", &R::label_overlap, option_string_from_json),
                                   key("tick_count", &R::tick_count, option_u32_from_json),
                                   key("tick_size", &R::tick_size, option_f64_from_json),
                                   key("domain", &R::domain, option_bool_from_json),
                                   key("domain_color", &R::domain_color, option_string_from_json),
                                   key("domain_width", &R::domain_width, option_f64_from_json),
                                   key("grid", &R::grid, option_bool_from_json),
                                   key("grid_color", &R::grid_color, option_string_from_json),
                                   key("grid_dash", &R::grid_dash, option_vec_f64_from_json),
                                   key("grid_width", &R::grid_width, option_f64_from_json),
                                   key("domain_min", &R::domain_min, option_f64_or_date_from_json),
                                   key("domain_max", &R::domain_max, option_f64_or_date_from_json),
                                   key("nice", &R::nice, option_bool_from_json),
                                   key("zero", &R::zero, option_bool_from_json),
                                   key("tick_values", &R::tick_values, option_places_from_json),
                                   key("title_font_size", &R::title_font_size, option_f64_from_json),
                                   key("title_color", &R::title_color, option_string_from_json),
                                   key("title_padding", &R::title_padding, option_f64_from_json),
                                   key("label_format_raw", &R::label_format_raw, option_string_from_json),
                                   key("label_padding", &R::label_padding, option_f64_from_json),
                               }};
  return d;
}

// The table does not look at ranges or colour texts. Width, dash and opacity are checked later by
// negative_drawn_number, color and band_colors by unparsed_colour.
const RecordDesc<GridConfigSpec>& grid_desc() {
  using R = GridConfigSpec;
  static const RecordDesc<R> d{"struct GridConfigSpec",
                               {
                                   key("x", &R::x, option_bool_from_json),
                                   key("y", &R::y, option_bool_from_json),
                                   key("color", &R::color, option_string_from_json),
                                   key("width", &R::width, option_f64_from_json),
                                   key("dash", &R::dash, option_vec_f64_from_json),
                                   key("opacity", &R::opacity, option_f64_from_json),
                                   key("band_colors", &R::band_colors, option_string_list_from_json),
                               }};
  return d;
}

// orient and direction come in as plain text here and are held to their word lists in
// unknown_word, after the whole config has been read.
const RecordDesc<LegendConfigSpec>& legend_desc() {
  using R = LegendConfigSpec;
  static const RecordDesc<R> d{"struct LegendConfigSpec",
                               {
                                   key("orient", &R::orient, option_string_from_json),
                                   key("direction", &R::direction, option_string_from_json),
                                   key("columns", &R::columns, option_u32_from_json),
                                   key("title_font_size", &R::title_font_size, option_f64_from_json),
                                   key("label_font_size", &R::label_font_size, option_f64_from_json),
                                   key("symbol_size", &R::symbol_size, option_f64_from_json),
                                   key("offset", &R::offset, option_f64_from_json),
                                   key("padding", &R::padding, option_f64_from_json),
                                   key("symbol_type", &R::symbol_type, option_string_from_json),
                                   key("gradient_length", &R::gradient_length, option_f64_from_json),
                               }};
  return d;
}

// The members of this section are checked in three places after the read: font_size in
// negative_drawn_number, color in unparsed_colour, anchor and font_weight in unknown_word.
const RecordDesc<TitleConfigSpec>& title_desc() {
  using R = TitleConfigSpec;
  static const RecordDesc<R> d{"struct TitleConfigSpec",
                               {
                                   key("font_size", &R::font_size, option_f64_from_json),
                                   key("font_weight", &R::font_weight, option_string_from_json),
                                   key("anchor", &R::anchor, option_string_from_json),
                                   key("color", &R::color, option_string_from_json),
                                   key("offset", &R::offset, option_f64_from_json),
                               }};
  return d;
}

// Schemes and range colours are kept as the texts they were given as; unparsed_colour later only
// tests that they can be resolved.
const RecordDesc<ColorConfigSpec>& color_desc() {
  using R = ColorConfigSpec;
  static const RecordDesc<R> d{"struct ColorConfigSpec",
                               {
                                   key("scheme", &R::scheme, option_string_from_json),
                                   key("sequential_scheme", &R::sequential_scheme, option_string_from_json),
                                   key("diverging_scheme", &R::diverging_scheme, option_string_from_json),
                                   key("domain", &R::domain, option_json_value_list_from_json),
                                   key("range", &R::range, option_string_list_from_json),
                               }};
  return d;
}

// The JSON key is "auto", but the member is auto_, because `auto` is a keyword in C++.
const RecordDesc<PaddingConfigSpec>& padding_desc() {
  using R = PaddingConfigSpec;
  static const RecordDesc<R> d{"struct PaddingConfigSpec",
                               {
                                   key("top", &R::top, option_f64_from_json),
                                   key("right", &R::right, option_f64_from_json),
                                   key("bottom", &R::bottom, option_f64_from_json),
                                   key("left", &R::left, option_f64_from_json),
                                   key("auto", &R::auto_, option_bool_from_json),
                               }};
  return d;
}

// A section: null gives unset, anything else the record.
template <class R>
json::JResult<std::optional<R>> option_section(Src s, const RecordDesc<R>& d) {
  // The tables passed in are function-local statics, so the references to them stay valid for the
  // rest of the run.
  return json::read_optional(s, json::record(d));
}

// The root of the config. The three axis entries use option_axis_config_from_json because
// AxisConfigSpec::deserialize gives a plain record, whereas the deserialize functions of the other
// sections already give an optional.
const RecordDesc<ChartConfig>& chart_config_desc() {
  using R = ChartConfig;
  static const RecordDesc<R> d{"struct ChartConfig",
                               {
                                   key("axis", &R::axis, option_axis_config_from_json),
                                   key("axis_x", &R::axis_x, option_axis_config_from_json),
                                   key("axis_y", &R::axis_y, option_axis_config_from_json),
                                   key("legend", &R::legend, LegendConfigSpec::deserialize),
                                   key("grid", &R::grid, GridConfigSpec::deserialize),
                                   key("padding", &R::padding, PaddingConfigSpec::deserialize),
                                   key("color", &R::color, ColorConfigSpec::deserialize),
                                   key("title", &R::title, TitleConfigSpec::deserialize),
                                   key("annotations", &R::annotations, annotation_list_from_json),
                                   key("structural", &R::structural, structural_list_from_json),
                               }};
  return d;
}

}  // namespace

// Gives the record itself, so there is no unset result here; a caller that wants null to mean
// unset takes option_axis_config_from_json.
json::JResult<AxisConfigSpec> AxisConfigSpec::deserialize(Src s) { return json::read_record(s, axis_desc()); }
json::JResult<std::optional<AxisConfigSpec>> option_axis_config_from_json(Src s) {
  return option_section(s, axis_desc());
}
// Here and in the four functions after it, deserialize returns an optional, so a section given as
// null reads as unset, the same as a section left out.
json::JResult<std::optional<GridConfigSpec>> GridConfigSpec::deserialize(Src s) {
  return option_section(s, grid_desc());
}
json::JResult<std::optional<LegendConfigSpec>> LegendConfigSpec::deserialize(Src s) {
  return option_section(s, legend_desc());
}
json::JResult<std::optional<TitleConfigSpec>> TitleConfigSpec::deserialize(Src s) {
  return option_section(s, title_desc());
}
json::JResult<std::optional<ColorConfigSpec>> ColorConfigSpec::deserialize(Src s) {
  return option_section(s, color_desc());
}
json::JResult<std::optional<PaddingConfigSpec>> PaddingConfigSpec::deserialize(Src s) {
  return option_section(s, padding_desc());
}

json::JResult<ChartConfig> ChartConfig::deserialize(Src s) {
  // Starts from the defaults and fills in what the text holds, so a missing key leaves its default
  // in place. On an error TVX_TRY returns at once and the partly filled config is dropped.
  ChartConfig out;
  TVX_TRY(json::read_record_into(s, chart_config_desc(), out));
  return out;
}

// ---------------------------------------------------------------- drawn numbers
namespace {

// "{name} must not be negative, got {v}" for a width, size or dash length below zero.
std::optional<std::string> negative(const std::string& name, const std::optional<double>& v) {
  // Zero passes, and an unset value has nothing to check. NaN passes as well, since its comparison
  // with 0 is false.
  if (!v || !(*v < 0)) return std::nullopt;
  return name + " must not be negative, got " + message_number(*v);
}
// Names the entry at fault: a grid dash of [4, -2] gives "grid.dash[1] must not be negative, got
// -2".
std::optional<std::string> negative_dash(const std::string& name, const std::optional<std::vector<double>>& dash) {
  if (!dash) return std::nullopt;
  for (std::size_t i = 0; i < dash->size(); ++i)
    if (auto e = negative(name + "[" + std::to_string(i) + "]", (*dash)[i])) return e;
  return std::nullopt;
}

// `key` is the section's name without a dot, so the same code reports "axis.grid_width" and
// "axis_x.grid_width". label_angle is not among the numbers tested: an angle of -45 is read as it
// stands.
std::optional<std::string> negative_in_axis(const std::optional<AxisConfigSpec>& a, const std::string& key) {
  if (!a) return std::nullopt;
  if (auto e = negative(key + ".label_font_size", a->label_font_size)) return e;
  if (auto e = negative(key + ".domain_width", a->domain_width)) return e;
  if (auto e = negative_dash(key + ".grid_dash", a->grid_dash)) return e;
  if (auto e = negative(key + ".grid_width", a->grid_width)) return e;
  return negative(key + ".title_font_size", a->title_font_size);
}

std::optional<std::string> negative_in_annotation(const AnnotationSpec& a, const std::string& at) {
  // The branch is picked at compile time from the kind of annotation, so each one touches only
  // members that its kind has. The cast at the end hands std::visit the variant that
  // AnnotationSpec derives from.
  return std::visit(
      [&](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        // `at` already ends in a dot, so the member's name follows directly, as in
        // "annotations[1].font_size".
        if constexpr (std::is_same_v<T, annotation::Text>) {
          return negative(at + "font_size", v.font_size);
        } else if constexpr (std::is_same_v<T, annotation::Arrow>) {
          if (auto e = negative(at + "stroke_width", v.stroke_width)) return e;
          return negative(at + "head_size", v.head_size);
        } else if constexpr (std::is_same_v<T, annotation::Line>) {
          if (auto e = negative(at + "stroke_width", v.stroke_width)) return e;
          return negative_dash(at + "dash", v.dash);
        } else if constexpr (std::is_same_v<T, annotation::Image>) {
          if (auto e = negative(at + "width", v.width)) return e;
          return negative(at + "height", v.height);
        } else if constexpr (requires { v.opacity; }) {
          // Reached by the kinds that are not named above and have an opacity. Both ends of the
          // range are allowed: 0 and 1 pass, 50 is refused.
          if (v.opacity < 0 || v.opacity > 1) return at + "opacity must be from 0 to 1, got " + message_number(v.opacity);
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      static_cast<const AnnotationSpec::variant&>(a));
}

// The first message `check("annotations[1].", annotation)` gives over the annotations, or none.
template <class Check>
std::optional<std::string> first_in_annotations(const ChartConfig& c, Check check) {
  // `check` is called with the concrete kind, not with the variant, so it must accept every kind
  // and return an optional string for each. The search ends at the first annotation that gives a
  // message.
  for (std::size_t i = 0; i < c.annotations.size(); ++i) {
    const std::string at = "annotations[" + std::to_string(i) + "].";
    if (auto e = std::visit([&](const auto& k) { return check(at, k); }, c.annotations[i].base())) return e;
  }
  return std::nullopt;
}

// "{name}: invalid color string: ..." for a colour text that is no colour.
std::optional<std::string> unparsed(const std::string& name, const std::optional<std::string>& text) {
  // An unset colour asks for nothing and passes. A parsed colour is dropped again: only success
  // counts here, and the config keeps the text.
  if (!text) return std::nullopt;
  auto c = color::parse_color(*text);
  if (c.ok()) return std::nullopt;
  return name + ": " + color::fmt_invalid_color_message(c.error());
}
// The same for a fill, stroke or background, which "none" and "transparent" leave unpainted.
std::optional<std::string> unparsed_paint(const std::string& name, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // parse_paint takes the place of parse_color, and the message comes from the matching paint
  // formatter, so the refusal speaks of paints.
  auto c = color::parse_paint(*text);
  if (c.ok()) return std::nullopt;
  return name + ": " + color::fmt_invalid_paint_message(c.error());
}
// A list of colours; with `gaps`, a list of paints (grid bands: "none" or "transparent" is a gap).
std::optional<std::string> unparsed_list(const std::string& name, const std::optional<std::vector<std::string>>& texts,
                                         bool gaps = false) {
  if (!texts) return std::nullopt;
  for (std::size_t i = 0; i < texts->size(); ++i) {
    // The index becomes part of the name, so a bad third colour in the range is reported as
    // "color.range[2]".
    const std::string at = name + "[" + std::to_string(i) + "]";
    if (auto e = gaps ? unparsed_paint(at, (*texts)[i]) : unparsed(at, (*texts)[i])) return e;
  }
  return std::nullopt;
}
// Stops at the first bad colour of the section, in the order label, domain, grid, title.
std::optional<std::string> unparsed_in_axis(const std::optional<AxisConfigSpec>& a, const std::string& key) {
  if (!a) return std::nullopt;
  if (auto e = unparsed(key + ".label_color", a->label_color)) return e;
  if (auto e = unparsed(key + ".domain_color", a->domain_color)) return e;
  if (auto e = unparsed(key + ".grid_color", a->grid_color)) return e;
  return unparsed(key + ".title_color", a->title_color);
}

}  // namespace

// Gives the message for the first colour or scheme that cannot be resolved, in the order axes,
// grid, title, color section, annotations, structural entries. read_config turns it into an error,
// so a single bad colour keeps the whole config from being read.
std::optional<std::string> unparsed_colour(const ChartConfig& c) {
  if (auto e = unparsed_in_axis(c.axis, "axis")) return e;
  if (auto e = unparsed_in_axis(c.axis_x, "axis_x")) return e;
  if (auto e = unparsed_in_axis(c.axis_y, "axis_y")) return e;
  if (c.grid) {
    if (auto e = unparsed("grid.color", c.grid->color)) return e;
    // The last argument switches the list to paints, so a band may be left unpainted; color.range
    // below goes without it and takes colours only.
    if (auto e = unparsed_list("grid.band_colors", c.grid->band_colors, true)) return e;
  }
  if (c.title)
    if (auto e = unparsed("title.color", c.title->color)) return e;
  if (c.color) {
    if (auto e = unparsed_list("color.range", c.color->range)) return e;
    // A categorical scheme takes a palette's name, or a continuous scheme's (as an encoding's does).
    const auto& s = c.color->scheme;
    // Refused only when the name is in neither set, so a palette and a continuous scheme are both
    // accepted here.
    if (s && !color::is_categorical_palette_name(*s) && !color::is_continuous_scheme_name(*s))
      return "color.scheme: " + color::unknown_scheme_message(*s);
    // These two have to name a colour map, so a name that color.scheme accepts only as a
    // categorical palette is refused here.
    for (const auto& [name, text] : {std::pair{"color.sequential_scheme", &c.color->sequential_scheme},
                                     std::pair{"color.diverging_scheme", &c.color->diverging_scheme}})
      if (*text && !color::colormap_from_name(**text))
        return std::string(name) + ": " + color::unknown_scheme_message(**text, true);
  }
  // The `requires` tests ask whether a kind has a member of that name. A new kind with a color,
  // stroke or fill is therefore covered without a change, but a colour under another name needs a
  // branch of its own, as the callout's background and border have.
  if (auto e = first_in_annotations(c, [](const std::string& at, const auto& k) -> std::optional<std::string> {
          using K = std::decay_t<decltype(k)>;
          if constexpr (requires { k.color; })
            if (auto e = unparsed(at + "color", k.color)) return e;
          // (a stroke, fill, background or border that is "none" or "transparent" is left unpainted)
          if constexpr (requires { k.stroke; })
            if (auto e = unparsed_paint(at + "stroke", k.stroke)) return e;
          if constexpr (requires { k.fill; })
            if (auto e = unparsed_paint(at + "fill", k.fill)) return e;
          if constexpr (std::is_same_v<K, AnnotationSpec::Callout>) {
            if (auto e = unparsed_paint(at + "background", k.background)) return e;
            return unparsed_paint(at + "border_color", k.border_color);
          }
          return std::nullopt;
        }))
    return e;
  // An entry holds one kind, so at most one of the two lookups succeeds; other kinds have no
  // colour tested here. An inset's border and background are paints and may be left unpainted,
  // while the secondary axis must have a real colour if it has one at all.
  for (std::size_t i = 0; i < c.structural.size(); ++i) {
    const std::string at = "structural[" + std::to_string(i) + "].";
    if (const auto* y = std::get_if<SecondaryYSpec>(&c.structural[i]))
      if (auto e = unparsed(at + "color", y->color)) return e;
    if (const auto* inset = std::get_if<InsetSpec>(&c.structural[i])) {
      if (auto e = unparsed_paint(at + "border_color", inset->border_color)) return e;
      if (auto e = unparsed_paint(at + "background", inset->background)) return e;
    }
  }
  return std::nullopt;
}

// Does more than its name says: besides negative sizes, widths and dash lengths it refuses
// opacities outside 0 to 1, in the grid, in annotations and on a secondary axis. The first finding
// wins, in the order axes, legend, grid, title, annotations, structural entries.
std::optional<std::string> negative_drawn_number(const ChartConfig& c) {
  if (auto e = negative_in_axis(c.axis, "axis")) return e;
  if (auto e = negative_in_axis(c.axis_x, "axis_x")) return e;
  if (auto e = negative_in_axis(c.axis_y, "axis_y")) return e;
  // Sections are optional, so each is tested for presence before its members are read; a section
  // left out has nothing to refuse.
  if (c.legend) {
    if (auto e = negative("legend.title_font_size", c.legend->title_font_size)) return e;
    if (auto e = negative("legend.label_font_size", c.legend->label_font_size)) return e;
    if (auto e = negative("legend.gradient_length", c.legend->gradient_length)) return e;
  }
  if (c.grid) {
    if (auto e = negative("grid.width", c.grid->width)) return e;
    if (auto e = negative_dash("grid.dash", c.grid->dash)) return e;
    // (an opacity is a share from 0 to 1: 50 is no opacity, a percentage would be 0.5)
    if (const auto& o = c.grid->opacity; o && (*o < 0 || *o > 1))
      return "grid.opacity must be from 0 to 1, got " + message_number(*o);
  }
  if (c.title) {
    if (auto e = negative("title.font_size", c.title->font_size)) return e;
  }
  for (std::size_t i = 0; i < c.annotations.size(); ++i)
    if (auto e = negative_in_annotation(c.annotations[i], "annotations[" + std::to_string(i) + "].")) return e;
  for (std::size_t i = 0; i < c.structural.size(); ++i) {
    const std::string at = "structural[" + std::to_string(i) + "].";
    // The opacity is optional here, so it is tested for presence before its value is read; an
    // unset one passes, as do 0 and 1.
    if (const auto* y = std::get_if<SecondaryYSpec>(&c.structural[i]); y && y->opacity && (*y->opacity < 0 || *y->opacity > 1))
      return at + "opacity must be from 0 to 1, got " + message_number(*y->opacity);
    // A break has its size checked and an inset the entries of its dash, each under the path of
    // its structural entry, as in "structural[0].break_size".
    if (const auto* b = std::get_if<BreakAxisSpec>(&c.structural[i])) {
      if (auto e = negative(at + "break_size", b->break_size)) return e;
    } else if (const auto* inset = std::get_if<InsetSpec>(&c.structural[i])) {
      if (auto e = negative_dash(at + "border_dash", inset->border_dash)) return e;
    }
  }
  return std::nullopt;
}

// Lists only places that hold a text; a place given as a number adds no entry. The channel is 'x',
// 'y' or, for tick values of the shared "axis" section, '*'. That last case is told by the fifth
// character of the section's name: in "axis_x" it is '_' and the next one is the channel, while in
// "axis" it is the terminating zero.
std::vector<DatedPlace> dated_places(const ChartConfig& c) {
  std::vector<DatedPlace> out;
  // Every entry is added through here. `in_gap` is true only for the two ends of an axis break's
  // gap, so a caller can tell them from other places.
  auto dated = [&](const std::string& where, char channel, const CoordValue::Data& d, bool in_gap) {
    if (d.text) out.push_back({where, channel, *d.text, in_gap});
  };
  auto note = [&](const std::string& where, char channel, const CoordValue& v) {
    // A CoordValue may hold something other than a data place; those alternatives carry no date
    // and are passed over.
    if (const auto* d = std::get_if<CoordValue::Data>(&v.base())) dated(where, channel, *d, false);
  };
  for (std::size_t i = 0; i < c.annotations.size(); ++i) {
    const std::string at = "annotations[" + std::to_string(i) + "].";
    std::visit(
        [&](const auto& k) {
          // (in the order the kinds declare their places: x, y, x2, y2 or x1, y1, x2, y2)
          if constexpr (requires { k.x; }) note(at + "x", 'x', k.x);
          // Each test is settled at compile time by the members a kind has, so a kind with x1, y1,
          // x2 and y2 adds up to four entries and a kind with only x and y up to two.
          if constexpr (requires { k.x1; }) note(at + "x1", 'x', k.x1);
          if constexpr (requires { k.y; }) note(at + "y", 'y', k.y);
          if constexpr (requires { k.y1; }) note(at + "y1", 'y', k.y1);
          if constexpr (requires { k.x2; }) note(at + "x2", 'x', k.x2);
          if constexpr (requires { k.y2; }) note(at + "y2", 'y', k.y2);
          if constexpr (requires { k.start; }) {
            // Both ends of a span lie on the one axis it names, so they share a channel. Any text
            // but "x" counts as 'y' here, the reverse of the rule for breaks below.
            const char channel = k.axis == "x" ? 'x' : 'y';  // (a span's other text is vertical)
            note(at + "start", channel, k.start);
            note(at + "end", channel, k.end);
          }
          if constexpr (requires { k.text_x; }) {
            // The two text places are optional and tested one by one, as either may be set without
            // the other.
            if (k.text_x) note(at + "text_x", 'x', *k.text_x);
            if (k.text_y) note(at + "text_y", 'y', *k.text_y);
          }
        },
        c.annotations[i].base());
  }
  // Breaks and insets have a loop each, so in the result all gaps come before all connect_to
  // places, whatever their order in the config. The index in the path is still the entry's place
  // in the whole structural list.
  for (std::size_t i = 0; i < c.structural.size(); ++i) {
    const auto* b = std::get_if<BreakAxisSpec>(&c.structural[i].base());
    if (!b) continue;
    const char channel = b->axis == "y" ? 'y' : 'x';  // (a break's other text breaks x)
    for (std::size_t g = 0; g < b->gaps.size(); ++g) {
      const std::string at = "structural[" + std::to_string(i) + "].gaps[" + std::to_string(g) + "]";
      // A gap is a pair of ends, written as [0] and [1] in the path: the second end of the first
      // gap is "structural[0].gaps[0][1]".
      dated(at + "[0]", channel, b->gaps[g].first, true);
      dated(at + "[1]", channel, b->gaps[g].second, true);
    }
  }
  for (std::size_t i = 0; i < c.structural.size(); ++i) {
    const auto* inset = std::get_if<InsetSpec>(&c.structural[i].base());
    if (!inset || !inset->connect_to) continue;
    const std::string at = "structural[" + std::to_string(i) + "].connect_to";
    // The pair is a point, x first and y second, so its halves go to different channels, unlike
    // the two ends of a gap.
    dated(at + "[0]", 'x', inset->connect_to->first, false);
    dated(at + "[1]", 'y', inset->connect_to->second, false);
  }
  // (the values given to an axis; the one section of both axes places its dates on either)
  for (const auto& [name, axis] : {std::pair{"axis", &c.axis}, std::pair{"axis_x", &c.axis_x}, std::pair{"axis_y", &c.axis_y}})
    if (*axis && (*axis)->tick_values)
      for (std::size_t k = 0; k < (*axis)->tick_values->size(); ++k)
        dated(std::string(name) + ".tick_values[" + std::to_string(k) + "]", name[4] == '_' ? name[5] : '*',
              (*(*axis)->tick_values)[k], false);
  return out;
}

// Within the body, unknown_word means the helper from `detail`, brought in by the
// using-declaration and called with a name, a word and the accepted words. The function gives the
// first message in the order legend, title, annotations, structural entries. The lists repeat what
// the drawing code understands, so a new word has to be added here too, or read_config refuses it.
std::optional<std::string> unknown_word(const ChartConfig& c) {
  using detail::unknown_word;
  if (c.legend) {
    if (auto e = unknown_word("legend.orient", c.legend->orient, {"right", "left", "top", "bottom"})) return e;
    if (auto e = unknown_word("legend.direction", c.legend->direction, {"vertical", "horizontal"})) return e;
  }
  if (c.title) {
    if (auto e = unknown_word("title.anchor", c.title->anchor, {"start", "left", "middle", "center", "end", "right"}))
      return e;
    if (auto e = detail::unknown_font_weight("title.font_weight", c.title->font_weight)) return e;
  }
  // (synonyms are read alike: start and left, middle and center, end and right)
  const std::initializer_list<std::string_view> anchors = {"start", "left", "middle", "center", "end", "right"};
  // The lambda is compiled once for each kind, and the chain of `if constexpr` gives it the checks
  // of that kind. Kinds without a branch have no fixed words checked and pass. `anchors` is
  // captured by reference and outlives the call, so texts and images share one list.
  if (auto e = first_in_annotations(c, [&](const std::string& at, const auto& k) -> std::optional<std::string> {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, AnnotationSpec::Text>) {
            if (auto e = unknown_word(at + "anchor", k.anchor, anchors)) return e;
            return unknown_word(at + "baseline", k.baseline,
                                {"top", "hanging", "text-before-edge", "middle", "center", "central", "alphabetic",
                                 "bottom", "ideographic"});
          } else if constexpr (std::is_same_v<K, AnnotationSpec::Image>) {
            return unknown_word(at + "anchor", k.anchor, anchors);
          } else if constexpr (std::is_same_v<K, AnnotationSpec::Span>) {
            // The axis is checked before the label position, so when both are wrong the axis is
            // the one named.
            if (auto e = unknown_word(at + "axis", k.axis, {"x", "y"})) return e;
            return unknown_word(at + "label_position", k.label_position, {"top", "center", "middle", "bottom"});
          } else if constexpr (std::is_same_v<K, AnnotationSpec::Bracket>) {
            return unknown_word(at + "direction", k.direction, {"up", "down", "left", "right"});
          } else if constexpr (std::is_same_v<K, AnnotationSpec::Callout>) {
            return unknown_word(at + "arrow", k.arrow, {"curved", "straight", "none"});
          } else {
            return std::nullopt;
          }
        }))
    return e;
  for (std::size_t i = 0; i < c.structural.size(); ++i) {
    const std::string at = "structural[" + std::to_string(i) + "].";
    // Looks at the words of three kinds of structural entry; an entry of another kind passes
    // through the loop untouched.
    if (const auto* y = std::get_if<SecondaryYSpec>(&c.structural[i]))
      if (auto e = unknown_word(at + "mark", y->mark, {"line", "point", "circle", "bar", "rect", "area"}))
        return e;
    if (const auto* b = std::get_if<BreakAxisSpec>(&c.structural[i])) {
      if (auto e = unknown_word(at + "axis", b->axis, {"x", "y"})) return e;
      if (auto e = unknown_word(at + "break_style", b->break_style, {"slash", "zigzag", "wave", "gap"})) return e;
    }
    if (const auto* inset = std::get_if<InsetSpec>(&c.structural[i]))
      if (auto e = unknown_word(at + "connect_style", inset->connect_style, {"lines", "none"})) return e;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- whole texts
namespace {

// The work behind both entry points. `callers_words` changes only how an error of the JSON read is
// put: in the words of a Python caller, or as the reader displays it. The messages of the three
// checks are the same either way. Every error starts by naming chart_config.
Result<ChartConfig> read_config(std::string_view json_text, bool callers_words) {
  // Has to exist before the read starts, since the unread keys are taken from it afterwards.
  json::KeyWatch watch;
  // The lambda limits the life of the KeyStep to the read itself, so the step is gone before the
  // errors are handled and the keys are taken.
  json::JResult<ChartConfig> r = [&] {
    json::KeyStep step("chart_config");
    return json::read_whole(json_text, ChartConfig::deserialize);
  }();
  if (!r.ok()) {
    // Asked first, so a text refused for its nesting gets that message in place of the reader's
    // own error, whichever wording the caller chose.
    if (auto deep = json::nesting_refusal(json_text, r.error())) return err("chart_config: " + *deep);
    return err(callers_words ? json::in_callers_words(r.error(), "chart_config", json::Origin::Python)
                             : "chart_config: " + json::display(r.error()));
  }
  // Keys that nothing reads do not fail the read: they travel with the config, and only the checks
  // below can still refuse it.
  r.value().unread = watch.take();
  // The checks need the finished config and run in this order. With a grid width of -1 and a grid
  // colour that does not parse, the result is "chart_config: grid.width must not be negative, got
  // -1", and the colour is not reported until the width is put right.
  if (auto e = negative_drawn_number(r.value())) return err("chart_config: " + *e);
  if (auto e = unparsed_colour(r.value())) return err("chart_config: " + *e);
  if (auto e = unknown_word(r.value())) return err("chart_config: " + *e);
  return std::move(r).value();
}

}  // namespace

// Takes the text as given, with no case for a missing one, and puts read errors in the words of a
// Python caller.
Result<ChartConfig> read_chart_config(std::string_view json_text) { return read_config(json_text, true); }

Result<ChartConfig> chart_config_from_json(std::optional<std::string_view> json_text) {
  // A missing text means a default config, not an error. An empty text is not a missing one: it
  // goes to the reader like any other.
  if (!json_text) return ChartConfig{};
  return read_config(*json_text, false);
}

}  // namespace tvx::spec
