// Scale requests of a channel: fourteen kinds tagged by "type", with their JSON form.
#pragma once
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

// Members shared by the continuous kinds, read and written inside the kind's own object.
struct ScaleCommon {
  std::optional<std::vector<double>> domain;
  std::optional<std::vector<double>> range;
  bool clamp = false;
  std::optional<double> padding;
  std::optional<std::string> scheme;
  std::optional<std::string> domain_param;  // "domainParam"
  bool operator==(const ScaleCommon&) const = default;
};

// One element of an ordinal range: a number or a text.
using OrdinalRangeValue = std::variant<double, std::string>;

namespace scale {
struct Linear {
  ScaleCommon common;
  bool nice = false;
  bool zero = false;
  // Given as a request without a "type": the channel's own kind of scale is meant (a time
  // scale for instants, the categories' for categories), with these members where it has them.
  bool untyped = false;
  bool operator==(const Linear&) const = default;
};
struct Log {
  double base = 10.0;
  ScaleCommon common;
  bool nice = false;
  bool operator==(const Log&) const = default;
};
struct Time {
  ScaleCommon common;
  bool nice = false;
  bool operator==(const Time&) const = default;
};
struct Symlog {
  double constant = 1.0;
  ScaleCommon common;
  bool nice = false;
  bool operator==(const Symlog&) const = default;
};
struct Ordinal {
  std::optional<std::vector<std::string>> domain;
  std::optional<std::vector<OrdinalRangeValue>> range;
  double padding = 0.0;
  // Given as a request without a "type" whose domain or range holds texts: the scale of a
  // channel of categories, which may name the palette of a colour's categories (`scheme`).
  bool untyped = false;
  std::optional<std::string> scheme;
  bool operator==(const Ordinal&) const = default;
};
struct Pow {
  double exponent = 2.0;
  ScaleCommon common;
  bool operator==(const Pow&) const = default;
};
struct Sqrt {
  ScaleCommon common;
  bool operator==(const Sqrt&) const = default;
};
struct Utc {
  ScaleCommon common;
  bool nice = false;
  bool operator==(const Utc&) const = default;
};
struct Band {
  std::optional<std::vector<std::string>> domain;
  double padding = 0.1;
  std::optional<double> padding_inner;  // "paddingInner"
  std::optional<double> padding_outer;  // "paddingOuter"
  double align = 0.5;
  bool operator==(const Band&) const = default;
};
struct Point {
  std::optional<std::vector<std::string>> domain;
  double padding = 0.5;
  double align = 0.5;
  bool reverse = false;
  bool operator==(const Point&) const = default;
};
struct Sequential {
  std::optional<std::string> scheme;
  std::optional<std::vector<double>> domain;
  bool reverse = false;
  bool operator==(const Sequential&) const = default;
};
struct Diverging {
  std::optional<std::string> scheme;
  std::optional<std::vector<double>> domain;
  std::optional<double> domain_mid;  // "domainMid"
  bool operator==(const Diverging&) const = default;
};
struct Quantize {
  std::optional<std::vector<double>> domain;
  std::optional<std::vector<std::string>> range;
  bool operator==(const Quantize&) const = default;
};
struct BinOrdinal {
  std::optional<std::vector<double>> bins;
  std::optional<std::string> scheme;
  bool operator==(const BinOrdinal&) const = default;
};
}  // namespace scale

// Variant order is the tag order: linear, log, time, symlog, ordinal, pow, sqrt, utc,
// band, point, sequential, diverging, quantize, bin-ordinal.
using ScaleSpec = std::variant<scale::Linear, scale::Log, scale::Time, scale::Symlog, scale::Ordinal, scale::Pow,
                               scale::Sqrt, scale::Utc, scale::Band, scale::Point, scale::Sequential,
                               scale::Diverging, scale::Quantize, scale::BinOrdinal>;

// The fourteen tag values in variant order.
const std::vector<std::string_view>& scale_tags();

json::JResult<ScaleSpec> read_scale_spec(json::Src s);
// null gives no scale.
json::JResult<std::optional<ScaleSpec>> option_scale_spec_from_json(json::Src s);
json::JResult<ScaleSpec> scale_spec_from_json_str(std::string_view text);
// Appends one compact object.
void write_scale_spec(std::string& out, const ScaleSpec& s);
std::string scale_spec_to_json(const ScaleSpec& s);

// The keys a request gives, in its kind's order: its optional members that are set (a list
// that is not empty) and its other members that are not their defaults.
std::vector<std::string_view> scale_keys_given(const ScaleSpec& s);

// Name of the first non-finite float member ("domain", "padding", ...), if any.
std::optional<std::string> first_non_finite_member(const ScaleSpec& s);

// A number no scale of its kind can use, as the message that refuses it: a log scale's base
// at or below 0 or equal to 1, "base must be above 0 and not 1, got 1"; or none.
std::optional<std::string> unsound_number(const ScaleSpec& s);

}  // namespace tvx::spec
