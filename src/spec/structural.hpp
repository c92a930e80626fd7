// Structural elements of a chart configuration: a secondary y axis, a broken axis and an
// inset picture. Read from JSON only, never written.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "spec/annotation.hpp"

namespace tvx::spec {

// A second y axis on the right of the plot, drawing one more column of the data.
struct SecondaryYSpec {
  std::string field;  // the column plotted against the secondary axis
  std::string mark = "line";
  std::optional<std::string> color;
  std::optional<double> opacity;
  bool operator==(const SecondaryYSpec&) const = default;
};

// One end of a gap: a value in the data's units, with the date text it was read from (on a time
// axis), as an annotation's place keeps it.
using GapEnd = coord_value::Data;

// Stretches of an axis' data domain left out of the axis.
struct BreakAxisSpec {
  std::string axis;                                // required
  std::vector<std::pair<GapEnd, GapEnd>> gaps;     // required; data values, in written order
  double break_size = 12.0;                        // pixels
  std::string break_style = "slash";
  bool operator==(const BreakAxisSpec&) const = default;
};

// A separate SVG picture shown inside the chart.
struct InsetSpec {
  std::string svg;                   // required: the inset's SVG markup
  std::array<double, 4> bounds{};    // required: x0, y0, x1, y1
  bool border = true;
  std::string border_color = "#999999";
  std::optional<std::vector<double>> border_dash;
  std::optional<std::string> background;
  bool shadow = false;
  std::optional<std::pair<coord_value::Data, coord_value::Data>> connect_to;  // x and y; dates on a time axis
  std::string connect_style = "lines";
  bool operator==(const InsetSpec&) const = default;
};

// One structural element, tagged by "type": secondary_y, break_axis, inset (variant order).
struct StructuralSpec : std::variant<SecondaryYSpec, BreakAxisSpec, InsetSpec> {
  using SecondaryY = SecondaryYSpec;
  using BreakAxis = BreakAxisSpec;
  using Inset = InsetSpec;
  using Base = std::variant<SecondaryYSpec, BreakAxisSpec, InsetSpec>;
  using Base::Base;

  const Base& base() const { return *this; }
  // One element of the "structural" array: an object tagged by "type" (anywhere among its
  // keys) or an array whose first element is the tag.
  static json::JResult<StructuralSpec> deserialize(json::Src s);
  bool operator==(const StructuralSpec&) const = default;
};

// "secondary_y", "break_axis", "inset".
const std::vector<std::string_view>& structural_kind_names();

// The value of a structural element's "type": a string naming a kind; its index (0 to 2).
json::JResult<std::size_t> structural_kind_from_json(json::Src s);

// "gaps" of a broken axis: an array of arrays of exactly two numbers (or, on a time axis, dates).
json::JResult<std::vector<std::pair<GapEnd, GapEnd>>> gap_pairs_from_content(const json::Value& v);
// "bounds" of an inset: an array of exactly four numbers.
json::JResult<std::array<double, 4>> bounds_from_content(const json::Value& v);

}  // namespace tvx::spec
