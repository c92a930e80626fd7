// Coordinate systems of a chart: five kinds tagged by "kind", with their JSON form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/writer.hpp"
#include "spec/annotation.hpp"

namespace tvx::spec {

// The domain a cartesian or fixed coordinate system gives an axis: its two ends, each a number in
// the data's units or, on a time axis, a date text (read_place: the instant, its text kept).
using CoordDomain = std::optional<std::pair<coord_value::Data, coord_value::Data>>;
// A domain's numbers (a date's milliseconds); none for none.
std::optional<std::pair<double, double>> domain_numbers(const CoordDomain& d);

enum class ThetaAxis : std::uint8_t { X, Y };
enum class PolarDirection : std::uint8_t { Clockwise, CounterClockwise };
enum class GeoProjection : std::uint8_t { Mercator, AlbersUsa, EqualEarth, NaturalEarth, Orthographic, Equirectangular };
const std::vector<std::string_view>& theta_axis_names();
const std::vector<std::string_view>& polar_direction_names();
const std::vector<std::string_view>& geo_projection_names();

namespace coord {
struct Cartesian {
  CoordDomain x_domain;
  CoordDomain y_domain;
  bool expand = true;
  bool clip = true;
  bool operator==(const Cartesian&) const = default;
};
struct Flip {
  bool operator==(const Flip&) const = default;
};
struct Fixed {
  double ratio = 1.0;
  CoordDomain x_domain;
  CoordDomain y_domain;
  bool expand = true;
  bool clip = true;
  bool operator==(const Fixed&) const = default;
};
struct Polar {
  ThetaAxis theta = ThetaAxis::X;
  double start_angle = 0.0;
  PolarDirection direction = PolarDirection::Clockwise;
  double inner_radius = 0.0;
  std::optional<double> outer_radius;
  double pad_angle = 0.0;
  bool operator==(const Polar&) const = default;
};
struct Geo {
  GeoProjection projection = GeoProjection::Mercator;
  bool operator==(const Geo&) const = default;
};
}  // namespace coord

// Variant order: cartesian, flip, fixed, polar, geo.
using CoordKind = std::variant<coord::Cartesian, coord::Flip, coord::Fixed, coord::Polar, coord::Geo>;
const std::vector<std::string_view>& coord_kind_tags();

json::JResult<CoordKind> read_coord_kind(json::Src s);
json::JResult<CoordKind> coord_kind_from_json_str(std::string_view text);
void write_coord_kind(std::string& out, const CoordKind& c);
std::string coord_kind_to_json(const CoordKind& c);
void serialize_field_projection(json::ObjectWriter& w, GeoProjection p);
void serialize_field_direction(json::ObjectWriter& w, PolarDirection d);

std::optional<std::string> first_non_finite_member(const CoordKind& c);

// The x and y domains of a cartesian or fixed coordinate system; none for another kind.
std::optional<std::pair<const CoordDomain*, const CoordDomain*>> coord_domains(const CoordKind& c);

}  // namespace tvx::spec
