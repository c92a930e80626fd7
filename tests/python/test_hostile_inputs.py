"""Inputs that the fuzz targets (tests/fuzz) found to crash, hang or allocate without bound,
each now ending in a clear error: one row per finding, in the table of its parser."""
import functools
import json
import os
import re
import subprocess
import sys

import pyarrow as pa
import pytest

DATA = pa.record_batch({"x": [1.5, None, -0.0, 3.0], "g": ["a", "b", "a", None]})


# ---------------------------------------------------------------- transform chains (transforms_json)

@pytest.mark.parametrize("transforms, message", [
    # a bootstrap resample count that no vector can hold
    ([{"type": "error_extent", "field": "x", "method": "ci", "n_boot": 2**64 - 1}],
     "stat_error_extent: n_boot = 18446744073709551615 resamples is more than the limit of 1000000"),
    # one that would draw for hours
    ([{"type": "error_extent", "field": "x", "method": "ci", "n_boot": 61000000524}],
     "stat_error_extent: n_boot = 61000000524 resamples is more than the limit of 1000000"),
    ([{"type": "summary", "field": "x", "groupby": ["g"], "error_fn": "ci", "ci": 0.9, "n_boot": 1000001}],
     "stat_summary: n_boot = 1000001 resamples is more than the limit of 1000000"),
])
def test_transform_chain_refused(testing, transforms, message):
    with pytest.raises(ValueError) as info:
        testing.run_chain(DATA, transforms_json=json.dumps(transforms))
    assert str(info.value) == message


@pytest.mark.parametrize("transforms", [
    [{"type": "error_extent", "field": "x", "method": "ci", "n_boot": 1000000}],  # at the limit
    [{"type": "error_extent", "field": "x", "method": "stdev", "n_boot": 2**64 - 1}],  # unused
    [{"type": "summary", "field": "x", "error_fn": "stdev", "ci": 0.9, "n_boot": 2**64 - 1}],
])
def test_transform_chain_accepted(testing, transforms):
    out = testing.run_chain(DATA, transforms_json=json.dumps(transforms))
    assert pa.record_batch(out["__final__"]).num_rows >= 1


# An iterative fit read from a stored chart takes its max_iter and tol as written: its max_iter
# is a cap, and under a tolerance never met the fit stops at the limit of iterations, at once,
# and says so.
FIT = pa.record_batch({"x": [0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0], "y": [0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 1.0, 1.0]})


@pytest.mark.parametrize("kind, start, extra", [
    ("robust", "Robust: the Huber iterations stopped at the limit of 10000 solves",
     {"huber_c": 678.0, "output": "fitted", "inject_zero_ref": True, "inject_metrics": True}),
    ("logistic", "Logistic: IRLS stopped at the limit of 10000 iterations", {}),
    ("glm", "Glm: IRLS stopped at the limit of 10000 iterations", {"family": "gaussian", "link": "identity"}),
])
def test_a_stored_fit_of_endless_iterations_stops_at_the_limit_at_once(testing, kind, start, extra):
    fit = {"type": kind, "x": "x", "y": "y", "n_grid": 5, "max_iter": 7331574580866239343, "tol": -0.0, **extra}
    out = pa.record_batch(testing.run_chain(FIT, transforms_json=json.dumps([fit]))["__final__"])
    assert out.num_rows == 5
    warning = out.schema.metadata[b"warning"].decode()
    assert warning.startswith(start + " (max_iter = 7331574580866239343) without converging: the last ")
    assert warning.endswith(" (tol -0); the last iterate is used")


# A bootstrap draws each group's values once per resample: the resamples times the rows of the
# groups it resamples are bounded, and the refusal, before any draw, names both.
@pytest.mark.parametrize("kind", ["error_extent", "summary"])
@pytest.mark.parametrize("n_boot, rows, per_group, draws", [
    (1000, 1000, None, None),  # far within
    (1000, 268_436, None, 268_436_000),  # just past the limit of 2**28
    (1_000_000, 269, None, 269_000_000),
    (1_000_000, 300, 1, None),  # groups of one value are not resampled
    (1_000_000, 400, 2, 400_000_000),  # groups of two are
])
def test_bootstrap_draws_bounded(testing, kind, n_boot, rows, per_group, draws):
    data = pa.record_batch({"x": [float(i % 7) for i in range(rows)],
                            "g": [str(i // per_group) if per_group else "a" for i in range(rows)]})
    step = ({"type": "error_extent", "field": "x", "groupby": ["g"], "method": "ci", "n_boot": n_boot}
            if kind == "error_extent" else
            {"type": "summary", "field": "x", "groupby": ["g"], "error_fn": "ci", "ci": 0.9, "n_boot": n_boot})
    if draws is None:
        out = pa.record_batch(testing.run_chain(data, transforms_json=json.dumps([step]))["__final__"])
        assert out.num_rows == rows // (per_group or rows)
        return
    with pytest.raises(ValueError) as info:
        testing.run_chain(data, transforms_json=json.dumps([step]))
    assert str(info.value) == (f"stat_{kind}: n_boot = {n_boot} resamples of {rows} rows are {draws} draws, "
                               "more than the limit of 268435456")


# ---------------------------------------------------------------- a render's bounds over its panels

# Violin's outline points and Contour's crossings count over every facet panel of a render: a
# few rows a panel cannot multiply their bound by the panels, and the refusal comes before any
# panel's work (each child below runs under a memory cap of 512 MB beyond what it holds). The
# panels hold the same 10 rows each.
BOUNDED_CHILD = """
import json, re, resource, warnings
import numpy as np
import pyarrow as pa
import tarvex._core as core
warnings.simplefilter("ignore")
panels, kind, size = {panels}, "{kind}", {size}
rng = np.random.default_rng(7)
x, v = rng.normal(size=10), rng.normal(size=10)
t = pa.table({{"x": np.tile(x, panels), "v": np.tile(v, panels), "k": [f"g{{i % 5}}" for i in range(10 * panels)],
              "p": [f"p{{i // 10}}" for i in range(10 * panels)]}})
if kind == "violin":
    doc = {{"mark": "polygon", "encoding": {{"x": {{"field": "violin_x"}}, "y": {{"field": "violin_y"}}}},
           "transforms": [{{"type": "violin", "field": "v", "groupby": ["k"], "n": size}}]}}
else:
    doc = {{"mark": "segment", "encoding": {{"x": {{"field": "contour_x"}}, "y": {{"field": "contour_y"}},
                                            "x2": {{"field": "contour_x2"}}, "y2": {{"field": "contour_y2"}}}},
           "transforms": [{{"type": "kde2_d", "x": "x", "y": "v", "n": 16}}, {{"type": "contour", "thresholds": size}}]}}
if panels > 1:
    doc["facet"] = {{"field": "p", "mode": {{"kind": "wrap", "ncols": 4}}}}
spec = core.ChartSpec.from_json(json.dumps(doc))
vm = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + (512 << 20), resource.RLIM_INFINITY))
try:
    core.render_svg(spec, t, viewport=(800.0, 600.0))
    print("drawn")
except ValueError as e:
    print(e)
"""
LIMIT = 16_777_216
CROSSINGS = re.compile(r"transform failed: ValueError: stat_contour: (\d+) levels crossing the grid cells (\d+) times"
                       r" with up to (\d+) vertices(?: over (\d+) facet panels)? exceeds the limit of 16777216 "
                       r"crossings and vertices")


@functools.cache  # (the contour probe is the same for every panel count: one child a worker)
def bounded(panels, kind, size):
    script = BOUNDED_CHILD.format(panels=panels, kind=kind, size=size)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr[-2000:]
    return run.stdout.strip()


@pytest.mark.parametrize("panels", [1, 2, 8])
@pytest.mark.parametrize("kind, size", [("violin", 1000), ("violin", "past"), ("contour", 20), ("contour", "past")])
def test_render_bounds_count_over_panels(panels, kind, size):
    if size in (20, 1000):  # far within
        assert bounded(panels, kind, size) == "drawn"
    elif kind == "violin":
        # 5 outlines a panel of n points, n just past the limit's share of a panel
        n = LIMIT // (10 * panels) + 1
        over = f" over {panels} facet panels" if panels > 1 else ""
        assert bounded(panels, kind, n) == (f"transform failed: ValueError: stat_violin: outlines of {5 * panels} x 2 "
                                            f"x {n} points{over} exceeds the limit of {LIMIT} points")
    else:
        # the levels whose crossings and vertices in a panel come to some 3/4 of the limit (found
        # from a panel of many more): a panel alone is drawn, two or more are refused
        probe = CROSSINGS.fullmatch(bounded(1, kind, 10_000_000))
        assert probe and probe.group(4) is None  # (one panel: its call's own bound)
        levels = int(10_000_000 * 0.75 * LIMIT / (int(probe.group(2)) + int(probe.group(3))))
        if panels == 1:
            return
        said = bounded(panels, kind, levels)
        m = CROSSINGS.fullmatch(said)
        assert m and int(m.group(1)) == levels and int(m.group(4)) == panels, said
        made = int(m.group(2)) + int(m.group(3))
        assert made % panels == 0 and LIMIT // panels < made // panels <= LIMIT


# ---------------------------------------------------------------- every group's grid

# The bound of a grid counts every group's grid: a grouped density (or curve) whose grids
# together pass it is refused at once, with the sizes, before any grid is made (16 groups of
# Kde2D's 4096 x 4096 ran out of memory at 4.3 GB). One child draws each chart in turn under a
# memory cap of half a gigabyte beyond what it holds, and prints what each render said and how
# long it took.
GROUPED_CHILD = """
import json, re, resource, time, warnings
import numpy as np
import pyarrow as pa
import tarvex._core as core
warnings.simplefilter("ignore")
cases = json.loads({cases!r})
rng = np.random.default_rng(3)
x, y = rng.normal(size=200), rng.normal(size=200)
vm = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + (512 << 20), resource.RLIM_INFINITY))
for doc, groups in cases:
    t = pa.table({{"x": x, "y": y, "g": [f"g{{i % groups}}" for i in range(200)]}})
    start = time.perf_counter()
    try:
        core.render_svg(core.ChartSpec.from_json(json.dumps(doc)), t, viewport=(400.0, 300.0))
        said = "drawn"
    except ValueError as e:
        said = str(e)
    print(json.dumps([said, time.perf_counter() - start]))
"""
CONTOURS = {"mark": "segment", "encoding": {"x": {"field": "contour_x"}, "y": {"field": "contour_y"},
                                            "x2": {"field": "contour_x2"}, "y2": {"field": "contour_y2"},
                                            "color": {"field": "g"}}}
CURVE = {"mark": "line", "encoding": {"x": {"field": "value"}, "y": {"field": "density"}, "color": {"field": "g"}}}
SMOOTH = {"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "g"}}}


def kde_2d(n):
    return dict(CONTOURS, transforms=[{"type": "kde2_d", "x": "x", "y": "y", "n": n, "groupby": "g"},
                                      {"type": "contour", "thresholds": 2}])


GROUPED_GRIDS = [
    (kde_2d(4096), 16, "stat_kde_2d: 16 groups' grids of 4096 x 4096 cells are 268435456 cells, more than the limit "
                       "of 16777216 cells"),
    (kde_2d(4096), 2, "stat_kde_2d: 2 groups' grids of 4096 x 4096 cells are 33554432 cells, more than the limit of "
                      "16777216 cells"),
    (kde_2d(1025), 16, "stat_kde_2d: 16 groups' grids of 1025 x 1025 cells are 16810000 cells, more than the limit of "
                       "16777216 cells"),
    (kde_2d(256), 16, "drawn"),
    (dict(CURVE, transforms=[{"type": "kde", "field": "x", "n": 2_000_000, "groupby": "g"}]), 9,
     "stat_kde: 9 groups' grids of 2000000 points are 18000000 points, more than the limit of 16777216 points"),
    (dict(CURVE, transforms=[{"type": "density_data", "field": "x", "steps": 2_000_000, "groupby": ["g"]}]), 9,
     "data_density: 9 groups' grids of 2000000 points are 18000000 points, more than the limit of 16777216 points"),
    (dict(SMOOTH, transforms=[{"type": "smooth", "x": "x", "y": "y", "method": "lm", "n": 1_000_000,
                               "groupby": "g"}]), 11,
     "stat_smooth: 11 groups' grids of 1000000 points are 11000000 points, more than the limit of 10000000 points"),
]


def test_the_bound_of_a_grid_counts_every_groups_grid():
    script = GROUPED_CHILD.format(cases=json.dumps([[doc, groups] for doc, groups, _ in GROUPED_GRIDS]))
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    for (_, _, said), line in zip(GROUPED_GRIDS, run.stdout.splitlines(), strict=True):
        text, seconds = json.loads(line)
        assert text == (said if said == "drawn" else "transform failed: ValueError: " + said)
        if said != "drawn":
            assert seconds < 0.5  # (at once: no grid made)


# ---------------------------------------------------------------- Contour's work and output

# What Contour makes, the (level, cell) pairs it visits and the vertices it writes, filled or
# not, counts against one limit over the render, before any of it is made: a chart within it is
# drawn, one past it refused before its contours are made (each child runs under a memory cap of
# a gigabyte beyond what it holds and a timeout). The panels hold `rows` normal rows each.
CONTOUR_CHILD = """
import json, re, resource, warnings
import numpy as np
import pyarrow as pa
import tarvex._core as core
warnings.simplefilter("ignore")
rows, levels, fill, panels, n = {rows}, {levels}, {fill}, {panels}, {n}
rng = np.random.default_rng(rows)
x, y = (rng.normal(size=rows), rng.normal(size=rows)) if rows > 2 else ([0.0, 1.0], [0.0, 1.0])
t = pa.table({{"x": np.tile(x, panels), "y": np.tile(y, panels), "p": [f"p{{i // rows}}" for i in range(rows * panels)]}})
enc = {{"x": {{"field": "contour_x"}}, "y": {{"field": "contour_y"}}}}
if fill:
    doc = {{"mark": "polygon", "encoding": {{**enc, "color": {{"field": "level_value"}}}}, "mark_style": {{"detail": "level_id"}}}}
else:
    doc = {{"mark": "segment", "encoding": {{**enc, "x2": {{"field": "contour_x2"}}, "y2": {{"field": "contour_y2"}}}}}}
doc["transforms"] = [{{"type": "kde2_d", "x": "x", "y": "y", "n": n}}, {{"type": "contour", "thresholds": levels, "fill": fill}}]
if panels > 1:
    doc["facet"] = {{"field": "p", "mode": {{"kind": "wrap", "ncols": 3}}}}
spec = core.ChartSpec.from_json(json.dumps(doc))
vm = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + {cap}, resource.RLIM_INFINITY))
try:
    svg = core.render_svg(spec, t, viewport=(400.0, 300.0))
    # (the vertices drawn: two a segment, each point of a polygon's path)
    print("drawn", 2 * svg.count("<line") if not fill else len(re.findall(r"[ML] [-0-9.e]+ [-0-9.e]+", svg)))
except ValueError as e:
    print(e)
"""
MADE = re.compile(r"transform failed: ValueError: stat_contour: (\d+) levels crossing the grid cells (\d+) times with "
                  r"up to (\d+) vertices(?: over (\d+) facet panels)? exceeds the limit of 16777216 crossings and "
                  r"vertices")


def contour_child(rows, levels, fill, panels, n):
    # (a gigabyte beyond what the child holds: a 4096 x 4096 surface's refusal holds about half of
    # it, the drawing it refuses more than all of it; the sanitizers' redzones and quarantine take
    # some four times as much)
    cap = (4 if os.environ.get("TARVEX_SANITIZED") else 1) << 30
    script = CONTOUR_CHILD.format(rows=rows, levels=levels, fill=fill, panels=panels, n=n, cap=cap)
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    return run.stdout.strip()


@pytest.mark.parametrize("panels", [1, 3])
@pytest.mark.parametrize("fill", [False, True])
@pytest.mark.parametrize("levels", [10, 20_000])
@pytest.mark.parametrize("rows", [2, 50, 500])
def test_contour_work_and_output_stay_within_the_limit(rows, levels, fill, panels):
    # (a 512 x 512 surface: 20,000 levels cross it at least twice the limit's count)
    said = contour_child(rows, levels, fill, panels, 512)
    if levels == 10:
        drawn = re.fullmatch(r"drawn (\d+)", said)
        assert drawn and 0 < int(drawn.group(1)) <= LIMIT, said
        return
    m = MADE.fullmatch(said)
    assert m and int(m.group(1)) == levels and int(m.group(4) or 1) == panels, said
    assert int(m.group(2)) + int(m.group(3)) > LIMIT


@pytest.mark.parametrize("rows, fill, panels, n, made", [
    # two rows on a 4096 x 4096 surface, 1000 levels: lines wrote a 537 MB SVG, filled regions
    # 100 MB in 13 s (1.2 GB resident)
    (2, False, 1, 4096, (5709798, 11419596)),
    (2, True, 1, 4096, (15729056, 7620917)),
    # 8 panels of 64 rows on 1024 x 1024 surfaces: a 1.5 GB SVG
    (64, False, 8, 1024, None),
])
def test_contours_of_a_few_rows_past_the_limit_are_refused_at_once(rows, fill, panels, n, made):
    said = contour_child(rows, 1000, fill, panels, n)
    m = MADE.fullmatch(said)
    assert m and int(m.group(4) or 1) == panels, said
    if made:
        assert (int(m.group(2)), int(m.group(3))) == made


# ---------------------------------------------------------------- labelled cells outside a domain

LABELLED_CELLS_CHILD = """
import json, sys, warnings
import pyarrow as pa
from lxml import etree
import tarvex._core as core
warnings.simplefilter("ignore")
day = 86_400_000
tables = {
    "numbers": pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 2.0, 3.0]}),
    "times": pa.table({"x": pa.array([0, day, 2 * day], pa.timestamp("ms")), "y": [1.0, 2.0, 3.0]}),
    "categories": pa.table({"x": ["a", "b", "c"], "y": ["p", "q", "r"]}),
}
for line in sys.stdin:
    table, doc = json.loads(line)
    svg = core.render_svg(core.ChartSpec.from_json(json.dumps(doc)), tables[table], viewport=(300.0, 200.0),
                          config={"embed_fonts": False})
    (plot,) = etree.fromstring(svg.encode()).xpath("//s:g[@clip-path]", namespaces={"s": "http://www.w3.org/2000/svg"})
    print(json.dumps([[etree.QName(el).localname, el.text] + [float(el.get(a, 0)) for a in ("x", "y", "width", "height")]
                      for el in plot.iter() if etree.QName(el).localname in ("rect", "text")]))
"""


@pytest.mark.parametrize("layered", [False, True])
def test_labelled_cells_outside_a_coordinate_domain_draw_in_a_child(layered):
    # (cells outside the domain were left out and their labels read the cells' styles by the
    # positions of all the rows: a read past the end, and a segmentation fault)
    day = 86_400_000
    cases = [  # (table, coord, the cells drawn, each with its own label)
        ("numbers", {"kind": "cartesian", "x_domain": [2.5, 8.0]}, 2),
        ("numbers", {"kind": "cartesian", "x_domain": [-8.0, 1.5]}, 3),
        ("numbers", {"kind": "cartesian", "x_domain": [20.0, 30.0]}, 0),
        ("numbers", {"kind": "cartesian", "y_domain": [2.5, 8.0], "clip": False}, 3),  # (cut to the canvas)
        ("numbers", {"kind": "cartesian", "x_domain": [2.5, 8.0], "y_domain": [-9.0, -5.0]}, 0),
        ("times", {"kind": "cartesian", "x_domain": [1.5 * day, 9 * day]}, 2),
        ("categories", {"kind": "cartesian", "x_domain": [2.5, 8.0]}, 0),
    ]
    lines = []
    for table, coord, _ in cases:
        text = {"field": "y"}
        doc = {"mark": "rect", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "text": text}, "coord": coord}
        if layered:  # (the cells' labels, and a text layer's texts over them)
            doc = {"mark": "rect", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}, "coord": coord,
                   "layers": [{"mark": "rect", "encoding": {"text": text}}, {"mark": "text", "encoding": {"text": text}}]}
        lines.append(json.dumps([table, doc]))
    run = subprocess.run([sys.executable, "-c", LABELLED_CELLS_CHILD], input="\n".join(lines), capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    for (table, coord, cells), line in zip(cases, run.stdout.strip().splitlines(), strict=True):
        drawn = json.loads(line)
        rects = [d for d in drawn if d[0] == "rect"]
        labels = [d for d in drawn if d[0] == "text"][:len(rects)]  # (the cells' own, before a text layer's)
        assert len(rects) == cells and len(labels) == cells, (table, coord, drawn)
        # each label follows its own cell and stands at its middle across the axis without a domain
        for k, (_, text, x, y, w, h) in enumerate(rects):
            _, label, lx, ly, _, _ = drawn[2 * k + 1]
            assert drawn[2 * k + 1][0] == "text", (table, coord, drawn)
            assert (y <= ly <= y + h) if "x_domain" in coord else (x <= lx <= x + w), (table, coord, drawn)
