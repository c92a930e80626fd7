// Geographic shapes: GeoJSON geometries read from their JSON text, the six map projections,
// and the projection of a geometry into plane points, lines and polygons.
#pragma once
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "spec/coord.hpp"

namespace tvx::render::geo {

// ---------------------------------------------------------------- GeoJSON geometries
// A position as written: longitude first, latitude second, in degrees. A position with
// fewer than two numbers is kept (and skipped by the projection); further numbers (an
// altitude) are not kept.
struct Position {
  double lon = 0, lat = 0;
  bool complete = false;  // at least two numbers
};
using PositionList = std::vector<Position>;

struct Geometry;
namespace shape {
struct Point {
  Position position;
};
struct MultiPoint {
  PositionList positions;
};
struct LineString {
  PositionList positions;
};
struct MultiLineString {
  std::vector<PositionList> lines;
};
struct Polygon {
  std::vector<PositionList> rings;
};
struct MultiPolygon {
  std::vector<std::vector<PositionList>> polygons;
};
struct GeometryCollection {
  std::vector<Geometry> geometries;
};
}  // namespace shape

struct Geometry {
  std::variant<shape::Point, shape::MultiPoint, shape::LineString, shape::MultiLineString, shape::Polygon,
               shape::MultiPolygon, shape::GeometryCollection>
      v;
};

// A bare GeoJSON geometry object: "type" one of the seven geometry types, with its
// "coordinates" (or, for a collection, its "geometries") nested as the type asks and made of
// numbers. Other members are ignored; anything else (a Feature, a wrong nesting, a
// non-number coordinate) gives none. Collections nest no deeper than the JSON reader's
// nesting budget.
std::optional<Geometry> read_geometry(const json::Value& v);
// The same from JSON text; none when the text is not one JSON value.
std::optional<Geometry> parse_geometry(std::string_view text);

// ---------------------------------------------------------------- projections
// Plane coordinates of one longitude/latitude pair (degrees): x grows eastwards, y
// northwards; (NaN, NaN) for an orthographic point on the far hemisphere.
std::pair<double, double> project_lon_lat(spec::GeoProjection projection, double lon, double lat);

// The projections of the complete positions whose two coordinates are both finite, in order.
std::vector<std::pair<double, double>> project_positions(spec::GeoProjection projection,
                                                         const PositionList& positions);

using Ring = std::vector<std::pair<double, double>>;
struct ProjectedGeometry {
  std::vector<std::vector<Ring>> polygons;  // each a list of rings
  std::vector<std::pair<double, double>> points;
  std::vector<Ring> lines;
};

// Appends the projected parts of a geometry (of every member of a collection, in order):
// points that project to finite coordinates, lines of at least two points, polygons of their
// non-empty rings.
void project_geometry(const Geometry& g, spec::GeoProjection projection, ProjectedGeometry& out);

}  // namespace tvx::render::geo
