/*
 * Reads one structural element of a chart from JSON into the variant that holds a secondary axis,
 * a broken axis or an inset. The "type" tag is resolved to an index first, and the index selects
 * the table by which the remaining members are read. Names, switch cases and variant alternatives
 * therefore share one order. Small readers for gaps, places and bounds serve the tables, and two
 * of them are also offered to callers that already hold a parsed value.
 */
#include "spec/structural.hpp"

#include "base/panic.hpp"
#include "json/record.hpp"
#include "spec/annotation.hpp"

namespace tvx::spec {

using json::Absent;
using json::field;
using json::RecordDesc;
using json::Src;
using json::Value;

// The position of a name is the case number in StructuralSpec::deserialize, so a new kind goes at
// the end together with a new case.
const std::vector<std::string_view>& structural_kind_names() {
  static const std::vector<std::string_view> n{"secondary_y", "break_axis", "inset"};
  return n;
}

json::JResult<std::size_t> structural_kind_from_json(Src s) {
  return json::read_variant_identifier(s, structural_kind_names());
}

namespace {

// (each end of a break a number in the data's units, or on a time axis a date text: read_place)
json::JResult<std::vector<std::pair<GapEnd, GapEnd>>> read_gaps(Src s) {
  // The outer list may have any length, but each item must be a pair; [[1, 2], [5, 8]] gives two
  // gaps, in written order. Whether a gap's start lies below its end is not looked at here.
  return json::read_list(s, [](Src e) { return json::read_pair(e, read_place, "an array of length 2"); });
}

// A place of the plot, x and y: numbers in the data's units, or dates on a time axis.
json::JResult<std::pair<coord_value::Data, coord_value::Data>> read_place_pair(Src s) {
  return json::read_pair(s, read_place, "an array of length 2");
}

json::JResult<std::array<double, 4>> read_bounds(Src s) {
  // The tuple reader is asked for exactly four numbers, which is what lets the next line index
  // v[0] to v[3]. On failure the macro returns the error from this function.
  TVX_TRY_ASSIGN(std::vector<double> v, json::read_tuple(s, 4, "an array of length 4", json::read_f64));
  return std::array<double, 4>{v[0], v[1], v[2], v[3]};
}

// No member is required: an element with nothing but its tag is read with an empty field name,
// mark "line" and neither colour nor opacity.
const RecordDesc<SecondaryYSpec>& secondary_y_desc() {
  using R = SecondaryYSpec;
  static const RecordDesc<R> d{"struct SecondaryYSpec",
                               {
                                   field("field", &R::field, json::read_string, Absent::Default),
                                   field("mark", &R::mark, json::read_string, Absent::Default),
                                   field("color", &R::color, json::opt(json::read_string), Absent::Default),
                                   field("opacity", &R::opacity, json::opt(json::read_f64), Absent::Default),
                               }};
  return d;
}

// "axis" and "gaps" must be given; without the other two the struct's 12.0 and "slash" remain. The
// axis name is taken as any string.
const RecordDesc<BreakAxisSpec>& break_axis_desc() {
  using R = BreakAxisSpec;
  static const RecordDesc<R> d{"struct BreakAxisSpec",
                               {
                                   field("axis", &R::axis, json::read_string, Absent::Required),
                                   field("gaps", &R::gaps, read_gaps, Absent::Required),
                                   field("break_size", &R::break_size, json::read_f64, Absent::Default),
                                   field("break_style", &R::break_style, json::read_string, Absent::Default),
                               }};
  return d;
}

// The optional members of an inset may be missing from its object form but must stand in
// its array form (null for absent); only connect_style may be left off the array's end.
const RecordDesc<InsetSpec>& inset_desc() {
  using R = InsetSpec;
  // Members marked Absent::Default keep the struct's initial value when their key is missing:
  // border true, colour "#999999", no shadow, connect style "lines".
  static const RecordDesc<R> d{
      "struct InsetSpec",
      {
          field("svg", &R::svg, json::read_string, Absent::Required),
          field("bounds", &R::bounds, read_bounds, Absent::Required),
          field("border", &R::border, json::read_bool, Absent::Default),
          field("border_color", &R::border_color, json::read_string, Absent::Default),
          field("border_dash", &R::border_dash, json::opt(json::list(json::read_f64)), Absent::None),
          field("background", &R::background, json::opt(json::read_string), Absent::None),
          field("shadow", &R::shadow, json::read_bool, Absent::Default),
          field("connect_to", &R::connect_to, json::opt(read_place_pair), Absent::None),
          field("connect_style", &R::connect_style, json::read_string, Absent::Default),
      }};
  return d;
}

}  // namespace

// Gives the private reader to callers with a parsed value; the Value converts to a Src on the way
// in.
json::JResult<std::vector<std::pair<GapEnd, GapEnd>>> gap_pairs_from_content(const Value& v) { return read_gaps(v); }

json::JResult<std::array<double, 4>> bounds_from_content(const Value& v) { return read_bounds(v); }

json::JResult<StructuralSpec> StructuralSpec::deserialize(Src s) {
  TVX_TRY_ASSIGN(json::Tagged tagged,
                 json::read_tagged(s, "type", structural_kind_names(), "internally tagged enum StructuralSpec"));
  // A reference into tagged, which lives to the end of the function and so outlasts the reads
  // below.
  const Value& rest = tagged.rest;
  switch (tagged.variant) {
    case 0: return json::read_alternative<StructuralSpec>(json::Src(rest), secondary_y_desc());
    case 1: return json::read_alternative<StructuralSpec>(json::Src(rest), break_axis_desc());
    case 2: return json::read_alternative<StructuralSpec>(json::Src(rest), inset_desc());
  }
  // Reached only if the tag index has no case, as when a name is added to structural_kind_names()
  // without one.
  tvx::panic("StructuralSpec::deserialize: tag index out of range");
}

}  // namespace tvx::spec
