// Test access to the map projections and to the projection of GeoJSON geometries.
#include <cmath>

#include "python/args.hpp"
#include "python/functions.hpp"
#include "render/geo.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

// Gives Python two ways into the renderer's map projections: one projects a single longitude and
// latitude, the other parses a GeoJSON text and projects the whole geometry. Both bind their
// arguments, turn the projection name into its enum value through a shared lookup, call the
// renderer and rebuild its coordinates as plain tuples and lists. A failed conversion returns null
// with the Python exception already set.
bool projection_of(PyObject* o, spec::GeoProjection& out) {
  std::string name;
  if (!to_text(o, "projection", name)) return false;
  const auto& names = spec::geo_projection_names();
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) {
      // The position in the name table is the enum value, so the table must keep the enumerators'
      // order: a name found at index 2 becomes the enumerator with value 2.
      out = static_cast<spec::GeoProjection>(k);
      return true;
    }
  raise(PyExc_ValueError, "unknown projection " + name);
  return false;
}

PyObject* pair_of(const std::pair<double, double>& p) { return Py_BuildValue("(dd)", p.first, p.second); }

PyObject* points_of(const std::vector<std::pair<double, double>>& pts) {
  PyObject* l = PyList_New(0);
  // PyList_Append takes a reference of its own, so the new tuple's first reference is dropped by
  // the temporary Ref.
  for (const auto& p : pts) PyList_Append(l, Ref::steal(pair_of(p)).get());
  return l;
}

// project_lon_lat(projection, lon, lat) -> (x, y)
PyObject* project_lon_lat_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "project_lon_lat", {"projection", "lon", "lat"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  spec::GeoProjection proj;
  double lon = 0, lat = 0;
  // The chain stops at the first failure, so proj is read only after the lookup has filled it.
  if (!projection_of(s[0], proj) || !to_f64(s[1], "lon", lon) || !to_f64(s[2], "lat", lat)) return nullptr;
  return pair_of(render::geo::project_lon_lat(proj, lon, lat));
}

// project_geojson(projection, text) -> None for a text that is no geometry, else
// {"polygons": [[ring, ...], ...], "lines": [line, ...], "points": [(x, y), ...]}
PyObject* project_geojson_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "project_geojson", {"projection", "text"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  spec::GeoProjection proj;
  std::string text;
  if (!projection_of(s[0], proj) || !to_text(s[1], "text", text)) return nullptr;
  auto g = render::geo::parse_geometry(text);
  if (!g) Py_RETURN_NONE;
  render::geo::ProjectedGeometry out;
  render::geo::project_geometry(*g, proj, out);
  PyObject* polygons = PyList_New(0);
  for (const auto& poly : out.polygons) {
    PyObject* rings = PyList_New(0);
    for (const auto& ring : poly) PyList_Append(rings, Ref::steal(points_of(ring)).get());
    PyList_Append(polygons, Ref::steal(rings).get());
  }
  PyObject* lines = PyList_New(0);
  for (const auto& line : out.lines) PyList_Append(lines, Ref::steal(points_of(line)).get());
  // The N codes hand each list's reference to the dict, so nothing is released here.
  return Py_BuildValue("{sNsNsN}", "polygons", polygons, "lines", lines, "points", points_of(out.points));
}

PyMethodDef g_geo_functions[] = {
    {"project_lon_lat", as_cfunction<&project_lon_lat_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"project_geojson", as_cfunction<&project_geojson_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* geo_functions() { return g_geo_functions; }

}  // namespace tvx::py::testing
