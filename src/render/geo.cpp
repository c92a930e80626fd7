/*
 * Reads GeoJSON geometries into a variant of shapes and projects those shapes onto a plane.
 * Reading is all or nothing: one malformed coordinate or collection member makes the whole result
 * none. Projection is lenient and drops just the positions that are incomplete or have no finite
 * image. Coordinates stay in degrees until project_lon_lat converts them, and project_geometry
 * appends to its output, so several geometries can be gathered into one ProjectedGeometry.
 */
#include "render/geo.hpp"

#include <algorithm>
#include <cmath>

#include "json/read.hpp"

namespace tvx::render::geo {

using json::Value;

// ---------------------------------------------------------------- GeoJSON

namespace {

// The last member of that name (a repeated key: the later one counts, as in most readers).
const Value* member(const Value& obj, std::string_view key) {
  // No early exit, since a later duplicate must replace an earlier one. The pointer refers into
  // `obj` and is valid only as long as that value is.
  const Value* found = nullptr;
  for (const auto& [k, v] : obj.members)
    if (k == key) found = &v;
  return found;
}

std::optional<Position> read_position(const Value& v) {
  if (v.kind != Value::Kind::Array) return std::nullopt;
  Position p;
  // Walks past the second item although nothing more is stored, so that a non-number anywhere
  // rejects the position: [10, 50, "x"] gives none, while [10] is kept with `complete` false.
  for (std::size_t k = 0; k < v.items.size(); ++k) {
    const Value& n = v.items[k];
    if (!n.is_number()) return std::nullopt;
    if (k == 0) p.lon = n.as_f64();
    if (k == 1) p.lat = n.as_f64();
  }
  p.complete = v.items.size() >= 2;
  return p;
}

// An empty array gives an empty list, not none; one bad position rejects the whole list.
std::optional<PositionList> read_positions(const Value& v) {
  if (v.kind != Value::Kind::Array) return std::nullopt;
  PositionList out;
  out.reserve(v.items.size());
  for (const Value& item : v.items) {
    auto p = read_position(item);
    if (!p) return std::nullopt;
    out.push_back(*p);
  }
  return out;
}

// One nesting level above read_positions, used for both the lines of a MultiLineString and the
// rings of a Polygon.
std::optional<std::vector<PositionList>> read_position_lists(const Value& v) {
  if (v.kind != Value::Kind::Array) return std::nullopt;
  std::vector<PositionList> out;
  out.reserve(v.items.size());
  for (const Value& item : v.items) {
    auto l = read_positions(item);
    if (!l) return std::nullopt;
    out.push_back(std::move(*l));
  }
  return out;
}

}  // namespace

std::optional<Geometry> read_geometry(const Value& v) {
  if (v.kind != Value::Kind::Object) return std::nullopt;
  const Value* type = member(v, "type");
  if (!type || type->kind != Value::Kind::String) return std::nullopt;
  const std::string& t = type->s;
  // Handled before "coordinates" is looked up, because a collection carries "geometries" instead
  // and would be rejected there.
  if (t == "GeometryCollection") {
    const Value* members = member(v, "geometries");
    if (!members || members->kind != Value::Kind::Array) return std::nullopt;
    shape::GeometryCollection c;
    c.geometries.reserve(members->items.size());
    for (const Value& m : members->items) {
      auto g = read_geometry(m);  // depth bounded by the JSON reader's nesting budget
      if (!g) return std::nullopt;
      c.geometries.push_back(std::move(*g));
    }
    return Geometry{std::move(c)};
  }
  const Value* coords = member(v, "coordinates");
  if (!coords) return std::nullopt;
  if (t == "Point") {
    auto p = read_position(*coords);
    if (!p) return std::nullopt;
    return Geometry{shape::Point{*p}};
  }
  // The two types share one coordinate nesting, so the name decides only which shape wraps the
  // list.
  if (t == "MultiPoint" || t == "LineString") {
    auto l = read_positions(*coords);
    if (!l) return std::nullopt;
    if (t == "MultiPoint") return Geometry{shape::MultiPoint{std::move(*l)}};
    return Geometry{shape::LineString{std::move(*l)}};
  }
  if (t == "MultiLineString" || t == "Polygon") {
    auto ls = read_position_lists(*coords);
    if (!ls) return std::nullopt;
    if (t == "Polygon") return Geometry{shape::Polygon{std::move(*ls)}};
    return Geometry{shape::MultiLineString{std::move(*ls)}};
  }
  // One level deeper than Polygon: [[[[0,0],[1,0],[1,1],[0,0]]]] is one polygon with one ring of
  // four positions.
  if (t == "MultiPolygon") {
    if (coords->kind != Value::Kind::Array) return std::nullopt;
    shape::MultiPolygon mp;
    mp.polygons.reserve(coords->items.size());
    for (const Value& item : coords->items) {
      auto rings = read_position_lists(item);
      if (!rings) return std::nullopt;
      mp.polygons.push_back(std::move(*rings));
    }
    return Geometry{std::move(mp)};
  }
  // Reached by other type names that do have "coordinates". The comparison is case-sensitive, so
  // "point" ends here.
  return std::nullopt;
}

std::optional<Geometry> parse_geometry(std::string_view text) {
  auto v = json::parse(text);
  if (!v.ok()) return std::nullopt;
  return read_geometry(v.value());
}

// ---------------------------------------------------------------- projections

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kHalfPi = 1.5707963267948966;
// Degrees of latitude at which Mercator y reaches about pi, the same distance as longitude 180,
// which makes the world square.
constexpr double kMercatorLimit = 85.05112934;

// `lambda0` is in radians and is added to the longitude, so it is positive for a western meridian:
// 96 degrees west is stored as 1.6755.
struct Conic {
  double n, two_n, c, rho0, lambda0;
};
// The three Albers equal-area conics of the composite United States projection, centred
// on the meridians 96, 154 and 157 degrees west.
constexpr Conic kLower48{0.6028370046288243, 1.2056740092576486, 1.3512213254178989, 1.294450091731516,
                         1.6755160819145563};
constexpr Conic kAlaska{0.8627299156628209, 1.7254598313256417, 1.742403876506104, 0.751748660421638,
                        2.6878070480712677};
constexpr Conic kHawaii{0.22409504766750643, 0.44819009533501286, 1.0430068533565204, 4.331477558601054,
                        2.740166925631097};

// `theta` is the angle around the cone's apex and `rho` the distance from it. On the central
// meridian theta is 0, so x is 0 and y is rho0 - rho. For the lower 48, longitude -96 and latitude
// 38 land at about (0, 0).
std::pair<double, double> conic(const Conic& k, double lambda, double phi) {
  const double theta = k.n * (lambda + k.lambda0);
  // The clamp keeps sqrt from returning NaN for constants that let the difference go negative.
  // With the three conics here it stays positive even at the north pole: 1.3512 - 1.2057 = 0.1455
  // for the lower 48.
  const double rho = std::sqrt(std::max(k.c - k.two_n * std::sin(phi), 0.0)) / k.n;
  return {rho * std::sin(theta), k.rho0 - rho * std::cos(theta)};
}

}  // namespace

std::pair<double, double> project_lon_lat(spec::GeoProjection projection, double lon, double lat) {
  const double lambda = lon * kPi / 180;
  const double phi = lat * kPi / 180;
  using P = spec::GeoProjection;
  switch (projection) {
    case P::Mercator: {
      // Clamped in degrees before the conversion, because y grows without bound towards the poles.
      // Latitude 90 is drawn at the limit instead of being dropped.
      const double clamped = std::min(std::max(lat, -kMercatorLimit), kMercatorLimit);
      const double phic = clamped * kPi / 180;
      return {lambda, std::log(std::tan(phic / 2 + kQuarterPi))};
    }
    case P::AlbersUsa: {
      // The inset boxes are tested on the unprojected degrees. Alaska is shrunk to 0.35 and moved
      // left and down: longitude -154, latitude 50 projects to about (0, 0) and ends near (-2,
      // -0.9). Hawaii is moved but not scaled.
      if (lon < -127.5 && lat > 49.5) {
        auto [x, y] = conic(kAlaska, lambda, phi);
        return {0.35 * x - 2, 0.35 * y - 0.9};
      }
      if (lon < -154 && lat > 18 && lat < 24) {
        auto [x, y] = conic(kHawaii, lambda, phi);
        return {x + 0.4, y - 1.3};
      }
      // Takes whatever falls outside the two boxes, places outside the United States included.
      return conic(kLower48, lambda, phi);
    }
    case P::EqualEarth: {
      const double theta = std::asin(0.8660254037844386 * std::sin(phi));
      const double t2 = theta * theta, t4 = t2 * t2, t6 = t4 * t2, t8 = t4 * t4;
      return {lambda * (1.340264 - 0.081106 * t2 + 0.000893 * t4 + 0.003796 * t6 - 0.001722 * t8),
              theta * kHalfPi};
    }
    case P::NaturalEarth: {
      const double p2 = phi * phi, p4 = p2 * p2, p6 = p4 * p2, p8 = p4 * p4;
      return {lambda * (0.8707 - 0.131 * p2 + 0.0772 * p4),
              phi * (1.007226 + 0.015085 * p2 - 0.044475 * p4 + 0.028874 * p6 - 0.005916 * p8)};
    }
    case P::Orthographic: {
      // The product is the cosine of the angular distance from (0, 0), the centre of the view, and
      // is negative beyond the horizon. Longitude 120 on the equator gives -0.5, hence NaN, which
      // the isfinite tests below use to drop the point; longitude 60 gives x = 0.866.
      if (std::cos(lambda) * std::cos(phi) < 0) return {std::nan(""), std::nan("")};
      return {std::cos(phi) * std::sin(lambda), std::sin(phi)};
    }
    case P::Equirectangular:
      return {lambda, phi};
  }
  // Reached only by a value that is none of the enumerators above; it gets the equirectangular
  // result.
  return {lambda, phi};
}

// The result can be shorter than the input, so its indices do not match those of `positions`, and
// the neighbours of a dropped position become adjacent.
std::vector<std::pair<double, double>> project_positions(spec::GeoProjection projection,
                                                         const PositionList& positions) {
  std::vector<std::pair<double, double>> out;
  out.reserve(positions.size());
  for (const Position& p : positions) {
    if (!p.complete) continue;
    auto xy = project_lon_lat(projection, p.lon, p.lat);
    if (std::isfinite(xy.first) && std::isfinite(xy.second)) out.push_back(xy);
  }
  return out;
}

namespace {

void add_point(const Position& p, spec::GeoProjection projection, ProjectedGeometry& out) {
  if (!p.complete) return;
  auto xy = project_lon_lat(projection, p.lon, p.lat);
  if (std::isfinite(xy.first) && std::isfinite(xy.second)) out.points.push_back(xy);
}

void add_line(const PositionList& l, spec::GeoProjection projection, ProjectedGeometry& out) {
  Ring pts = project_positions(projection, l);
  // The length is tested after projection, so a line that has lost all but one of its positions
  // disappears.
  if (pts.size() >= 2) out.lines.push_back(std::move(pts));
}

void add_polygon(const std::vector<PositionList>& rings, spec::GeoProjection projection, ProjectedGeometry& out) {
  std::vector<Ring> kept;
  for (const PositionList& r : rings) {
    Ring pts = project_positions(projection, r);
    // A ring survives with a single point: rings are neither closed nor held to a minimum length
    // here. Dropping an empty one shifts the index of those after it.
    if (!pts.empty()) kept.push_back(std::move(pts));
  }
  if (!kept.empty()) out.polygons.push_back(std::move(kept));
}

}  // namespace

void project_geometry(const Geometry& g, spec::GeoProjection projection, ProjectedGeometry& out) {
  // The branch is chosen at compile time for each shape. The final else assumes a `geometries`
  // member, so a shape added to the variant needs a branch of its own to compile.
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, shape::Point>) {
          add_point(s.position, projection, out);
        } else if constexpr (std::is_same_v<T, shape::MultiPoint>) {
          for (const Position& p : s.positions) add_point(p, projection, out);
        } else if constexpr (std::is_same_v<T, shape::LineString>) {
          add_line(s.positions, projection, out);
        } else if constexpr (std::is_same_v<T, shape::MultiLineString>) {
          for (const PositionList& l : s.lines) add_line(l, projection, out);
        } else if constexpr (std::is_same_v<T, shape::Polygon>) {
          add_polygon(s.rings, projection, out);
        } else if constexpr (std::is_same_v<T, shape::MultiPolygon>) {
          for (const auto& p : s.polygons) add_polygon(p, projection, out);
        } else {
          // Recurses into the same `out`, so nested collections are flattened. Order is kept
          // within points, lines and polygons, but not between these kinds.
          for (const Geometry& member : s.geometries) project_geometry(member, projection, out);
        }
      },
      g.v);
}

}  // namespace tvx::render::geo
