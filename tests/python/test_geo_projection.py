"""Map projections and GeoJSON geometries: the standard projections against pyproj on a unit
sphere, the two polynomial ones against a transcription of their formulas."""
import json
import math

import numpy as np
import pyproj
import pytest

LONS = np.linspace(-179.0, 179.0, 23)
LATS = np.linspace(-80.0, 80.0, 17)
GRID = [(float(lo), float(la)) for lo in LONS for la in LATS]


def ours(testing, projection, points):
    return np.array([testing.project_lon_lat(projection, lon, lat) for lon, lat in points])


def reference(proj4, points):
    p = pyproj.Proj(proj4)
    lon, lat = np.array(points).T
    x, y = p(lon, lat)
    return np.column_stack([x, y])


@pytest.mark.parametrize("projection, proj4", [
    ("mercator", "+proj=merc +R=1"),
    ("equirectangular", "+proj=eqc +R=1"),
])
def test_cylindrical_projections_match_pyproj(testing, projection, proj4):
    np.testing.assert_allclose(ours(testing, projection, GRID), reference(proj4, GRID), rtol=0, atol=1e-12)


def test_orthographic_matches_pyproj_on_the_near_side(testing):
    near = [(lon, lat) for lon, lat in GRID
            if math.cos(math.radians(lon)) * math.cos(math.radians(lat)) >= 0]
    far = [(lon, lat) for lon, lat in GRID
           if math.cos(math.radians(lon)) * math.cos(math.radians(lat)) < 0]
    assert near and far
    np.testing.assert_allclose(ours(testing, "orthographic", near), reference("+proj=ortho +R=1", near),
                               rtol=0, atol=1e-12)
    assert np.isnan(ours(testing, "orthographic", far)).all()
    assert all(math.isnan(v) for v in testing.project_lon_lat("orthographic", 120.0, 0.0))


def box(lons, lats, n=7):
    return [(float(a), float(b)) for a in np.linspace(*lons, n) for b in np.linspace(*lats, n)]


@pytest.mark.parametrize("points, proj4, placed", [
    # the lower 48 states: one conic, unmoved
    (box((-125.0, -67.0), (25.0, 49.0)),
     "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=38 +lon_0=-96 +R=1", lambda x, y: (x, y)),
    # Alaska: its own conic, shrunk and moved to the lower left
    (box((-170.0, -130.0), (52.0, 71.0)),
     "+proj=aea +lat_1=55 +lat_2=65 +lat_0=50 +lon_0=-154 +R=1", lambda x, y: (0.35 * x - 2, 0.35 * y - 0.9)),
    # Hawaii: its own conic, moved beside the lower 48
    (box((-160.0, -154.5), (18.5, 23.5)),
     "+proj=aea +lat_1=8 +lat_2=18 +lat_0=13 +lon_0=-157 +R=1", lambda x, y: (x + 0.4, y - 1.3)),
])
def test_albers_usa_parts_match_pyproj(testing, points, proj4, placed):
    ref = reference(proj4, points)
    expected = np.array([placed(x, y) for x, y in ref])
    np.testing.assert_allclose(ours(testing, "albers_usa", points), expected, rtol=0, atol=1e-9)


@pytest.mark.parametrize("lon, lat, part", [
    (-150.0, 61.0, "alaska"), (-157.0, 21.0, "hawaii"), (-160.0, 55.0, "alaska"), (-96.0, 23.0, "lower48"),
    (-127.5, 60.0, "lower48"), (-154.0, 20.0, "lower48"), (-155.0, 24.0, "lower48"),
])
def test_albers_usa_chooses_its_conic(testing, lon, lat, part):
    proj4 = {"lower48": "+proj=aea +lat_1=29.5 +lat_2=45.5 +lat_0=38 +lon_0=-96 +R=1",
             "alaska": "+proj=aea +lat_1=55 +lat_2=65 +lat_0=50 +lon_0=-154 +R=1",
             "hawaii": "+proj=aea +lat_1=8 +lat_2=18 +lat_0=13 +lon_0=-157 +R=1"}[part]
    x, y = pyproj.Proj(proj4)(lon, lat)
    x, y = {"lower48": (x, y), "alaska": (0.35 * x - 2, 0.35 * y - 0.9), "hawaii": (x + 0.4, y - 1.3)}[part]
    assert testing.project_lon_lat("albers_usa", lon, lat) == pytest.approx((x, y), abs=1e-9)


def equal_earth(lon, lat):
    lam, phi = lon * math.pi / 180, lat * math.pi / 180
    t = math.asin(0.8660254037844386 * math.sin(phi))
    return (lam * (1.340264 - 0.081106 * t ** 2 + 0.000893 * t ** 4 + 0.003796 * t ** 6 - 0.001722 * t ** 8),
            t * 1.5707963267948966)


def natural_earth(lon, lat):
    lam, phi = lon * math.pi / 180, lat * math.pi / 180
    return (lam * (0.8707 - 0.131 * phi ** 2 + 0.0772 * phi ** 4),
            phi * (1.007226 + 0.015085 * phi ** 2 - 0.044475 * phi ** 4 + 0.028874 * phi ** 6
                   - 0.005916 * phi ** 8))


@pytest.mark.parametrize("projection, formula", [("equal_earth", equal_earth), ("natural_earth", natural_earth)])
def test_polynomial_projections_follow_their_formulas(testing, projection, formula):
    points = GRID + [(180.0, 90.0), (-180.0, -90.0), (0.0, 0.0)]
    np.testing.assert_allclose(ours(testing, projection, points), np.array([formula(*p) for p in points]),
                               rtol=0, atol=1e-14)


def test_projection_edge_values(testing):
    assert testing.project_lon_lat("mercator", 0.0, 90.0) == testing.project_lon_lat("mercator", 0.0, 85.05112934)
    assert testing.project_lon_lat("mercator", 0.0, -90.0) == testing.project_lon_lat("mercator", 0.0, -85.05112934)
    assert testing.project_lon_lat("mercator", 180.0, 0.0) == pytest.approx((math.pi, 0.0), abs=1e-15)
    assert testing.project_lon_lat("equirectangular", 90.0, 45.0) == (math.pi / 2, math.pi / 4)


def project(testing, projection, geometry):
    text = geometry if isinstance(geometry, str) else json.dumps(geometry)
    return testing.project_geojson(projection, text)


def close(got, expected):
    np.testing.assert_allclose(np.array(got, dtype=float), np.array(expected, dtype=float), rtol=0, atol=1e-15)


def test_geometry_kinds(testing):
    eq = "equirectangular"
    r = math.pi / 180
    point = project(testing, eq, {"type": "Point", "coordinates": [10, 20]})
    assert point["polygons"] == [] and point["lines"] == []
    close(point["points"], [(10 * r, 20 * r)])
    # a third number (an altitude) changes nothing; a single number is no position
    close(project(testing, eq, {"type": "Point", "coordinates": [10, 20, 300]})["points"], [(10 * r, 20 * r)])
    assert project(testing, eq, {"type": "Point", "coordinates": [10]})["points"] == []
    close(project(testing, eq, {"type": "MultiPoint", "coordinates": [[1, 2], [3], [5, 6]]})["points"],
          [(1 * r, 2 * r), (5 * r, 6 * r)])
    # a line of one usable position is dropped
    assert project(testing, eq, {"type": "LineString", "coordinates": [[0, 0], [1]]})["lines"] == []
    lines = project(testing, eq, {"type": "MultiLineString", "coordinates": [[[0, 0], [1, 1]], [[2, 2]]]})["lines"]
    assert len(lines) == 1
    close(lines[0], [(0.0, 0.0), (r, r)])
    holed = project(testing, eq, {"type": "Polygon", "coordinates": [
        [[0, 0], [10, 0], [10, 10], [0, 0]], [], [[2, 2], [3, 2], [3, 3], [2, 2]]]})["polygons"]
    assert len(holed) == 1 and [len(ring) for ring in holed[0]] == [4, 4]  # the empty ring is dropped
    multi = project(testing, eq, {"type": "MultiPolygon", "coordinates": [
        [[[0, 0], [1, 0], [1, 1]]], [[[5, 5], [6, 5], [6, 6]]]]})["polygons"]
    close([p[0][0] for p in multi], [(0.0, 0.0), (5 * r, 5 * r)])
    both = project(testing, eq, {"type": "GeometryCollection", "geometries": [
        {"type": "Point", "coordinates": [1, 1]},
        {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1]]]}]})
    assert len(both["points"]) == 1 and len(both["polygons"]) == 1 and both["lines"] == []


def test_far_side_rings_and_polygons_vanish(testing):
    far = [[120, 0], [130, 0], [130, 10], [120, 0]]
    near = [[0, 0], [10, 0], [10, 10], [0, 0]]
    assert project(testing, "orthographic", {"type": "Polygon", "coordinates": [far]})["polygons"] == []
    kept = project(testing, "orthographic", {"type": "Polygon", "coordinates": [near, far]})["polygons"]
    assert len(kept) == 1 and len(kept[0]) == 1


@pytest.mark.parametrize("text", [
    "not json",
    '{"type": "Point", "coordinates": [1, 2]} trailing',
    json.dumps({"type": "Feature", "geometry": {"type": "Point", "coordinates": [1, 2]}, "properties": {}}),
    json.dumps({"type": "FeatureCollection", "features": []}),
    json.dumps({"type": "point", "coordinates": [1, 2]}),
    json.dumps({"type": "Point"}),
    json.dumps({"type": "Point", "coordinates": ["1", 2]}),
    json.dumps({"type": "Point", "coordinates": [[1, 2]]}),
    json.dumps({"type": "Polygon", "coordinates": [[1, 2], [3, 4]]}),
    json.dumps({"type": "MultiPolygon", "coordinates": [[[1, 2]]]}),
    json.dumps({"type": "GeometryCollection", "geometries": [{"type": "Feature"}]}),
    json.dumps({"type": "GeometryCollection"}),
    json.dumps([1, 2]),
    "null",
])
def test_texts_that_are_no_geometry(testing, text):
    assert project(testing, "mercator", text) is None


def test_nested_collections_are_bounded(testing):
    inner = {"type": "Point", "coordinates": [1, 2]}
    for _ in range(30):
        inner = {"type": "GeometryCollection", "geometries": [inner]}
    assert project(testing, "mercator", inner)["points"] == [testing.project_lon_lat("mercator", 1.0, 2.0)]
    deep = '{"type":"GeometryCollection","geometries":[' * 5000 + "]}" * 5000
    assert project(testing, "mercator", deep) is None  # past the reader's nesting budget, no crash


def test_other_members_are_ignored(testing):
    g = {"type": "LineString", "bbox": [0, 0, 1, 1], "crs": {"type": "name"}, "coordinates": [[0, 0], [1, 1]]}
    assert len(project(testing, "mercator", g)["lines"]) == 1
