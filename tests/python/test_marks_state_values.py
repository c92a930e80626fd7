"""Marks that state their values, read back from the SVG: areas closed on 0 and bars of a computed
width kept whole (lengths and bases through the axis ticks), bars under a broken axis, rows a log
scale cannot place, and colours that agree with their legend (the colour bar's stops, the null
colour, a later layer's colour field)."""
import base64
import datetime
import io
import math
import re
import struct
import warnings

import numpy as np
import pyarrow as pa
import pytest
from lxml import etree
from PIL import Image

import tarvex
import tarvex._core as core
from render_helpers import NS, SVG, after_marks, chart, f, marks, plot_rect, render, tree

AXIS = "#6b7280"
NULL_GREY = "#888888"


def number(text):
    try:
        return float(text.replace(",", "").replace("\u2212", "-"))
    except ValueError:
        return None


def axis_pairs(root, axis):
    """(value, pixel) of every labelled tick of an axis: each label with its nearest tick mark."""
    lines = [el for el in root.iter(SVG + "line") if el.get("stroke") == AXIS]
    if axis == "y":
        ticks = [float(el.get("y1")) for el in lines
                 if el.get("y1") == el.get("y2") and float(el.get("x2")) < float(el.get("x1"))]
        labels = [(el.text, float(el.get("y"))) for el in root.iter(SVG + "text") if el.get("text-anchor") == "end"]
    else:
        ticks = [float(el.get("x1")) for el in lines
                 if el.get("x1") == el.get("x2") and float(el.get("y2")) - float(el.get("y1")) == pytest.approx(4)]
        labels = [(el.text, float(el.get("x"))) for el in root.iter(SVG + "text")
                  if el.get("text-anchor") == "middle" and el.text and number(el.text) is not None]
    pairs = []
    for text, at in labels:
        v = number(text or "")
        if v is None or not ticks:
            continue
        pairs.append((v, min(ticks, key=lambda t: abs(t - at))))
    return pairs


def axis_map(pairs, log=False):
    """The value -> pixel map the ticks show (a straight line through them, on log10 for a log axis)."""
    vs = np.array([math.log10(v) if log else v for v, _ in pairs])
    ps = np.array([p for _, p in pairs])
    slope, icept = np.polyfit(vs, ps, 1)
    assert np.allclose(slope * vs + icept, ps, atol=0.01)  # the ticks themselves lie on it
    return lambda v: slope * (math.log10(v) if log else v) + icept


def rects(root):
    return [(float(r.get("x")), float(r.get("y")), float(r.get("width")), float(r.get("height")))
            for r in marks(root, "rect")]


def path_points(d):
    return [tuple(map(float, p.split())) for p in re.findall(r"[ML] ?([-\d.e]+[ ,][-\d.e]+)", d)]


# ---------------------------------------------------------------- areas on 0, whole bars

YEARS = [float(y) for y in range(2000, 2012)]
ANOMALY = [-0.4, -0.2, 0.1, 0.3, -0.1, 0.5, 0.7, 0.2, 0.9, 1.1, 0.6, 0.8]


@pytest.mark.parametrize("ys, y_scale, base, flip", [
    (ANOMALY, None, 0.0, False),                                # 0 inside the domain: closed on 0
    ([v + 2 for v in ANOMALY], None, 0.0, False),               # positive data: the domain takes in 0
    ([-v - 2 for v in ANOMALY], None, 0.0, False),              # negative data: likewise
    ([v + 2 for v in ANOMALY], {"type": "linear", "domain": [1, 4]}, "low", False),   # 0 below the domain
    ([-v - 2 for v in ANOMALY], {"type": "linear", "domain": [-4, -1]}, "high", False),  # 0 above it
    (ANOMALY, None, 0.0, True),                                 # flipped: the values lie along x
    ([v + 2 for v in ANOMALY], None, 0.0, True),
    ([-v - 2 for v in ANOMALY], None, 0.0, True),
    ([v + 2 for v in ANOMALY], {"type": "linear", "domain": [1, 4]}, "low", True),
    ([-v - 2 for v in ANOMALY], {"type": "linear", "domain": [-4, -1]}, "high", True),
], ids=["anomalies", "positive", "negative", "domain-above-0", "domain-below-0", "flipped-anomalies",
        "flipped-positive", "flipped-negative", "flipped-domain-above-0", "flipped-domain-below-0"])
@pytest.mark.parametrize("xs", [YEARS, [f"m{k:02d}" for k in range(12)]], ids=["years", "categories"])
def test_an_area_closes_on_zero_or_on_the_edge_nearest_it(ys, y_scale, base, flip, xs):
    y = {"field": "y", **({"scale": y_scale} if y_scale else {})}
    root = tree(render(chart({"mark": "area", "encoding": {"x": {"field": "x"}, "y": y},
                              **({"coord": {"kind": "flip"}} if flip else {})}),
                       pa.table({"x": xs, "y": ys}), viewport=(480.0, 320.0)))
    (area,) = marks(root, "path")
    pts = path_points(area.get("d"))
    top, closing = pts[:len(ys)], pts[len(ys):]
    k = 0 if flip else 1  # the coordinate along the value axis
    to_px = axis_map(axis_pairs(root, "x" if flip else "y"))
    X, Y, W, H = plot_rect(root)
    low, high = (X, X + W) if flip else (Y + H, Y)
    want = to_px(base) if base == 0.0 else (low if base == "low" else high)
    assert [p[k] for p in closing] == pytest.approx([want] * 2, abs=0.01)
    # the closing runs along the value axis' 0 from the last position back to the first
    assert [p[1 - k] for p in closing] == pytest.approx([top[-1][1 - k], top[0][1 - k]], abs=1e-9)
    # the top edge states every value, the lowest vertex the lowest value
    assert [p[k] for p in top] == pytest.approx([to_px(v) for v in ys], abs=0.01)
    lowest = min if flip else max
    assert lowest(p[k] for p in top) == pytest.approx(to_px(min(ys)), abs=0.01)


@pytest.mark.parametrize("offset, flip, xs", [
    ("zero", False, [1.0, 2, 4, 5]), ("zero", True, [1.0, 2, 4, 5]), ("normalize", True, [1.0, 2, 4, 5]),
    ("center", True, [1.0, 2, 4, 5]),
    # over categories: each at its band's centre, upright and laid along x
    ("zero", False, ["Jan", "Feb", "Mar", "Apr"]), ("zero", True, ["Jan", "Feb", "Mar", "Apr"]),
])
def test_stacked_areas_are_as_thick_as_their_values_in_either_orientation(offset, flip, xs):
    series = {"a": [3.0, 1, 4, 2], "b": [2.0, 5, 1, 3]}
    t = pa.table({"x": xs * 2, "s": ["a"] * 4 + ["b"] * 4, "v": series["a"] + series["b"]})
    root = tree(render(chart({"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "v"},
                                                           "color": {"field": "s"}},
                              "position": {"type": "stack", "offset": offset},
                              **({"coord": {"kind": "flip"}} if flip else {})}), t, viewport=(480.0, 320.0)))
    to_px = axis_map(axis_pairs(root, "x" if flip else "y"))
    unit = abs(to_px(1) - to_px(0))
    k = 0 if flip else 1
    areas = [p for p in marks(root, "path") if p.get("fill") not in (None, "none")]
    assert len(areas) == 2
    totals = [a + b for a, b in zip(series["a"], series["b"])]
    for path, name in zip(areas, ("a", "b")):
        pts = path_points(path.get("d"))
        top, low = pts[:4], pts[4:][::-1]
        # the band runs along the positions and is as thick as the value (its share, normalized)
        assert [p[1 - k] for p in top] == pytest.approx([p[1 - k] for p in low], abs=1e-9)
        want = [v / tot if offset == "normalize" else v for v, tot in zip(series[name], totals)]
        assert [abs(p[k] - q[k]) / unit for p, q in zip(top, low)] == pytest.approx(want, abs=0.01)


@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("xs", [[1.0, 2, 3], ["q1", "q2", "q3"]], ids=["numbers", "categories"])
def test_stacked_areas_of_both_signs_split_as_bars_do(flip, xs):
    # b crosses zero between the second and third position, c stays below: positives stack up
    # from 0 and negatives down, each series as thick as its value and clear of every other
    series = {"a": [5.0, 3, 4], "b": [-3.0, -4, 2], "c": [-1.0, 0, -2]}
    t = pa.table({"x": xs * 3, "s": [s for s in series for _ in xs], "v": sum(series.values(), [])})
    root = tree(render(chart({"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "v"},
                                                           "color": {"field": "s"}},
                              "position": {"type": "stack"}, **({"coord": {"kind": "flip"}} if flip else {})}),
                       t, viewport=(480.0, 320.0)))
    to_px = axis_map(axis_pairs(root, "x" if flip else "y"))
    unit, zero = to_px(1) - to_px(0), to_px(0)
    k = 0 if flip else 1
    paths = {}
    for p in marks(root, "path"):
        paths.setdefault(p.get("fill"), []).append(path_points(p.get("d")))
    assert [len(p) for p in paths.values()] == [1, 2, 2]  # a whole, b and c in two parts
    spans = {}  # (series, step along the positions, in halves) -> its stretches in values
    for (fill, parts), name in zip(paths.items(), series):
        for pts in parts:
            top, low = pts[:3], pts[3:][::-1]
            assert [p[1 - k] for p in top] == pytest.approx([p[1 - k] for p in low], abs=1e-9)
            ends = [sorted(((p[k] - zero) / unit, (q[k] - zero) / unit)) for p, q in zip(top, low)]
            for h in range(5):  # the positions and halfway between them
                a, b = ends[h // 2], ends[(h + 1) // 2]
                spans.setdefault((name, h), []).append(((a[0] + b[0]) / 2, (a[1] + b[1]) / 2))
    for h in range(5):
        both = []
        for name, values in series.items():
            v = (values[h // 2] + values[(h + 1) // 2]) / 2
            parts = spans[(name, h)]
            # the part above 0 and the part below it together state the value
            assert sum(hi - lo for lo, hi in parts if lo >= -0.01) - sum(
                hi - lo for lo, hi in parts if lo < -0.01) == pytest.approx(v, abs=0.01)
            assert all(lo >= -0.01 or hi <= 0.01 for lo, hi in parts)
            both += [s for s in parts if s[1] - s[0] > 0.01]
        both.sort()
        assert all(p[1] <= q[0] + 0.01 for p, q in zip(both, both[1:]))  # no two overlap


@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_stepped_stacked_areas_of_both_signs_cover_their_values(flip):
    # in steps each part covers its value over its half steps, and a stretch of the other sign nothing
    series = {"a": [5.0, 3, 4], "b": [-3.0, -4, 2], "c": [-1.0, 0, -2]}
    xs = [1.0, 2, 3]
    t = pa.table({"x": xs * 3, "s": [s for s in series for _ in xs], "v": sum(series.values(), [])})
    root = tree(render(chart({"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "v"},
                                                           "color": {"field": "s"}},
                              "mark_style": {"interpolate": "step"}, "position": {"type": "stack"},
                              **({"coord": {"kind": "flip"}} if flip else {})}), t, viewport=(480.0, 320.0)))
    value = axis_map(axis_pairs(root, "x" if flip else "y"))
    where = axis_map(axis_pairs(root, "y" if flip else "x"))
    unit = abs(value(1) - value(0)) * abs(where(1) - where(0))
    paths = {}
    for p in marks(root, "path"):
        pts = path_points(p.get("d"))
        area = abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]))) / 2 / unit
        paths.setdefault(p.get("fill"), []).append(area)
    widths = [0.5, 1.0, 0.5]  # each row's stretch along x between the steps
    for (fill, areas), values in zip(paths.items(), series.values()):
        up = sum(max(v, 0) * w for v, w in zip(values, widths))
        down = sum(max(-v, 0) * w for v, w in zip(values, widths))
        assert sorted(areas) == pytest.approx(sorted(a for a in (up, down) if a or len(areas) == 2), abs=0.01)


MONTHS = [datetime.datetime(2024, m, 1) for m in range(1, 13)]
SALES = [float(10 + 3 * i) for i in range(12)]


@pytest.mark.parametrize("doc, horizontal", [
    ({"mark": "bar", "encoding": {"x": {"field": "month"}, "y": {"field": "sales"}}}, False),
    ({"mark": "bar", "encoding": {"x": {"field": "day"}, "y": {"field": "sales"}}}, False),
    ({"mark": "bar", "coord": {"kind": "flip"}, "encoding": {"x": {"field": "month"}, "y": {"field": "sales"}}},
     True),
], ids=["temporal-x", "numeric-x", "flipped"])
def test_bars_of_a_computed_width_keep_their_whole_width(doc, horizontal):
    t = pa.table({"month": pa.array(MONTHS, pa.timestamp("ms")), "day": [float(3 * i) for i in range(12)],
                  "sales": SALES})
    root = tree(render(chart(doc), t, viewport=(480.0, 320.0)))
    X, Y, W, H = plot_rect(root)
    bars = rects(root)
    assert len(bars) == 12
    across = [(b[1], b[3]) if horizontal else (b[0], b[2]) for b in bars]
    for start, size in across:  # whole, inside the plot, all of one size
        assert start >= (Y if horizontal else X) - 1e-6
        assert start + size <= (Y + H if horizontal else X + W) + 1e-6
        assert size == pytest.approx(across[0][1], abs=1e-3)
    # the bars' lengths are the values, from the 0 of the value axis
    to_px = axis_map(axis_pairs(root, "x" if horizontal else "y"))
    for (x, y, w, h), v in zip(bars, SALES):
        if horizontal:
            assert (x, x + w) == pytest.approx((to_px(0), to_px(v)), abs=0.01)
        else:
            assert (y + h, y) == pytest.approx((to_px(0), to_px(v)), abs=0.01)


# ---------------------------------------------------------------- broken axes under bars

BROKEN = pa.table({"k": ["a", "b", "c", "d", "e"], "v": [820.0, 910, 23500, 870, 950]})


@pytest.mark.parametrize("axis", ["y", "x"])
def test_bars_under_a_broken_axis_stand_on_zero_and_each_piece_has_its_ticks(axis):
    enc = {"x": {"field": "k"}, "y": {"field": "v"}} if axis == "y" else {"x": {"field": "v"}, "y": {"field": "k"}}
    config = {"structural": [{"type": "break_axis", "axis": axis, "gaps": [[1200, 23000]]}]}
    root = tree(render(chart({"mark": "bar", "encoding": enc}), BROKEN, viewport=(480.0, 320.0),
                       chart_config=config))
    X, Y, W, H = plot_rect(root)
    pairs = axis_pairs(root, axis)
    lower = [(v, p) for v, p in pairs if v <= 1200]
    upper = [(v, p) for v, p in pairs if v >= 23000]
    assert len(lower) >= 2 and len(upper) >= 2  # each piece labelled on its own
    low_px, up_px = axis_map(lower), axis_map(upper)
    # the lower piece starts at the plot's edge: 0 where the unbroken axis has it, its inset
    inset = min(0.05 * (H if axis == "y" else W), 8.0)
    assert low_px(0) == pytest.approx(Y + H - inset if axis == "y" else X + inset, abs=0.01)
    for (x, y, w, h), v in zip(rects(root), BROKEN["v"].to_pylist()):
        base, end = (y + h, y) if axis == "y" else (x, x + w)
        assert base == pytest.approx(low_px(0), abs=0.01)
        assert end == pytest.approx((low_px if v <= 1200 else up_px)(v), abs=0.01)
    # the marker sits on the axis line, between the two pieces
    lines = [el for el in after_marks(root) if el.tag == SVG + "line" and el.get("stroke") == AXIS]
    assert len(lines) == 2
    gap = sorted([low_px(1200), up_px(23000)])
    for el in lines:
        along = [float(el.get("y1")), float(el.get("y2"))] if axis == "y" else [float(el.get("x1")),
                                                                                float(el.get("x2"))]
        across = [float(el.get("x1")), float(el.get("x2"))] if axis == "y" else [float(el.get("y1")),
                                                                                 float(el.get("y2"))]
        assert gap[0] - 0.01 <= min(along) and max(along) <= gap[1] + 0.01
        line = X if axis == "y" else Y + H
        assert min(across) <= line + 9.01 and max(across) >= line - 9.01


# ---------------------------------------------------------------- rows a log scale cannot place

@pytest.mark.parametrize("values, drawn, left_out", [
    ([52000.0, 8100, 640, 0], [52000.0, 8100, 640], 1),
    ([52000.0, -5, 640, float("nan"), None], [52000.0, 640], 2),
    ([-52000.0, -8100, 0, -640], [-52000.0, -8100, -640], 1),
    ([0.0, 52000.0, -3], [52000.0], 2),                 # one value alone: a decade to either side
    ([-640.0, float("nan")], [-640.0], 1),
], ids=["a-zero", "negative-nan-null", "negative-domain", "one-value", "one-negative-value"])
def test_a_log_scale_leaves_out_the_rows_it_cannot_place(values, drawn, left_out):
    t = pa.table({"x": [float(i) for i in range(len(values))], "n": pa.array(values, pa.float64())})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "n", "scale": {"type": "log"}}}})
    with pytest.warns(UserWarning, match=rf'LogScaleRowsLeftOut {{ channel: "y", field: "n", count: {left_out}, '
                                         r'reason: "a log scale of .* has no place for 0'):
        root = tree(render(spec, t, viewport=(480.0, 320.0)))
    circles = marks(root, "circle")
    assert len(circles) == len(drawn)
    pairs = [(abs(v), p) for v, p in axis_pairs(root, "y")]
    assert len(pairs) >= 2
    to_px = axis_map(pairs, log=True)
    assert [float(c.get("cy")) for c in circles] == pytest.approx([to_px(abs(v)) for v in drawn], abs=0.01)


def test_log_bars_of_the_rows_it_can_place():
    t = pa.table({"w": ["the", "of", "whale", "zebra"], "n": [52000.0, 8100, 640, 0]})
    spec = chart({"mark": "bar", "encoding": {"x": {"field": "w"}, "y": {"field": "n", "scale": {"type": "log"}}}})
    with pytest.warns(UserWarning, match="LogScaleRowsLeftOut .*count: 1"):
        root = tree(render(spec, t, viewport=(480.0, 320.0)))
    to_px = axis_map(axis_pairs(root, "y"), log=True)
    bars = rects(root)
    assert [y for _, y, _, _ in bars] == pytest.approx([to_px(v) for v in (52000.0, 8100, 640)], abs=0.01)


# ---------------------------------------------------------------- colours and their legend

def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def colour_bar(root):
    """The colour bar as a function of the value: its stops, along the values its labels state
    where they stand (`at.ends`: the values at its ends)."""
    stops = [(float(s.get("offset")), hex_rgb(s.get("stop-color")))
             for s in root.xpath("//s:linearGradient/s:stop", namespaces=NS)]
    (bar,) = [r for r in root.iter(SVG + "rect") if r.get("fill", "").startswith("url(#tarvex-colorbar")]
    bottom, height = f(bar, "y") + f(bar, "height"), f(bar, "height")
    placed = sorted(((bottom - (f(el, "y") - 0.35 * 11)) / height, float(el.text)) for el in root.iter(SVG + "text")
                    if el.get("text-anchor") == "start" and el.text and number(el.text) is not None)
    (o0, v0), (o1, v1) = placed[0], placed[-1]
    lo, hi = v0 - (v1 - v0) * o0 / (o1 - o0), v0 + (v1 - v0) * (1 - o0) / (o1 - o0)

    def at(v):
        t = (v - lo) / (hi - lo)
        offs = [o for o, _ in stops]
        return tuple(np.interp(t, offs, [c[k] for _, c in stops]) for k in range(3))
    at.ends = (lo, hi)
    return at, stops


def hexagon_tiles(values):
    rows = {"id": [], "x": [], "y": [], "value": []}
    for i, v in enumerate(values):
        cx, cy = (i % 4) * 1.5, (i // 4) * 1.8 + (i % 2) * 0.9
        for k in range(6):
            rows["id"].append(i)
            rows["x"].append(cx + math.cos(math.pi / 3 * k))
            rows["y"].append(cy + math.sin(math.pi / 3 * k))
            rows["value"].append(v)
    return pa.table(rows)


@pytest.mark.parametrize("scheme", ["magma", "viridis", "blues"])
def test_polygons_take_the_colours_the_colour_bar_shows(scheme):
    values = [1.0, 2.6, 4.2, 5.0, 7.4, 9.0, 3.4, 1.8]  # on the bar's stops (a tenth of 1..9 apart)
    spec = chart({"mark": "polygon", "mark_style": {"detail": "id"},
                  "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                               "color": {"field": "value", "scale": {"type": "sequential", "scheme": scheme}}}})
    root = tree(render(spec, hexagon_tiles(values), viewport=(480.0, 320.0)))
    at, _ = colour_bar(root)
    polys = marks(root, "path")
    assert len(polys) == len(values)
    for p, v in zip(polys, values):  # in identifier order, opaque
        assert p.get("fill").startswith("#") and len(p.get("fill")) == 7 and p.get("opacity") is None
        assert hex_rgb(p.get("fill")) == pytest.approx(at(v), abs=1)


def test_hexagons_are_coloured_from_the_colour_bar():
    rng = np.random.default_rng(1)
    x = rng.normal(size=400)
    y = 0.5 * x + rng.normal(size=400)
    spec = core.ChartSpec(mark="polygon", x="hex_x", y="hex_y", mark_style={"detail": "hex_id"},
                          color=core.EncodingSpec("value", scale={"type": "sequential", "scheme": "magma"}),
                          transforms=[tarvex.Hex("x", "y")])
    root = tree(render(spec, pa.table({"x": x, "y": y}), viewport=(480.0, 320.0)))
    _, stops = colour_bar(root)
    fills = {p.get("fill") for p in marks(root, "path")}
    assert len(fills) > 3
    curve = np.array([np.interp(np.linspace(0, 1, 401), [o for o, _ in stops], [c[k] for _, c in stops])
                      for k in range(3)]).T
    for f in fills:  # every drawn colour lies on the colour bar
        assert np.abs(curve - np.array(hex_rgb(f))).max(axis=1).min() <= 6


@pytest.mark.parametrize("viewport", [(400.0, 300.0), (560.0, 360.0), (1600.0, 1000.0)])
def test_default_hexagons_are_visible_and_about_round(viewport):
    # x in tens, y in thousands: each axis has a default size of its own
    rng = np.random.default_rng(5)
    t = pa.table({"bill": rng.normal(44, 5, 300), "mass": rng.normal(4200, 800, 300)})
    spec = core.ChartSpec(mark="polygon", x="hex_x", y="hex_y", color="value", mark_style={"detail": "hex_id"},
                          transforms=[tarvex.Hex("bill", "mass")])
    polys = marks(tree(render(spec, t, viewport=viewport)), "path")
    assert len(polys) > 30
    for p in polys:
        pts = np.array(path_points(p.get("d")))
        w, h = np.ptp(pts, axis=0)
        assert h >= viewport[1] / 40 and 0.65 <= w / h <= 1.05  # a regular one: 0.87


def two_clusters():
    rng = np.random.default_rng(3)
    return pa.table({"x": np.concatenate([rng.normal(40, 2, 150), rng.normal(48, 2, 150)]),
                     "y": np.concatenate([rng.normal(3700, 300, 150), rng.normal(5000, 300, 150)])})


@pytest.mark.parametrize("viewport", [(400.0, 300.0), (560.0, 360.0), (1600.0, 1000.0)])
def test_filled_contours_reach_their_peaks_without_seams(viewport):
    kde = tarvex.Kde2D("x", "y", n=60)
    spec = core.ChartSpec(mark="polygon", x="contour_x", y="contour_y", color="level_value",
                          mark_style={"detail": "level_id"}, transforms=[kde, tarvex.Contour(thresholds=6, fill=True)])
    lines = core.ChartSpec(mark="segment", x="contour_x", y="contour_y", x2="contour_x2", y2="contour_y2",
                           color="level_value", transforms=[kde, tarvex.Contour(thresholds=6)])
    root = tree(render(spec, two_clusters(), viewport=viewport))
    # one shape per level, coloured from the colour bar, whose top is the top line level's
    polys = marks(root, "path")
    assert len(polys) == 6
    at, _ = colour_bar(root)
    top = colour_bar(tree(render(lines, two_clusters(), viewport=viewport)))[0].ends[1]
    assert at.ends[1] == pytest.approx(top, rel=1e-3)
    # on the picture, from the page to each peak, every band is darker than the one around it:
    # no lighter seam where two bands meet
    png = Image.open(io.BytesIO(core.render_png(spec, two_clusters(), viewport=viewport))).convert("RGB")
    scale = png.width / viewport[0]
    x0, y0, w, h = plot_rect(root)
    to_x = axis_map(axis_pairs(root, "x"))
    to_y = axis_map(axis_pairs(root, "y"))
    lightest, darkest = hex_rgb(polys[0].get("fill")), hex_rgb(polys[-1].get("fill"))
    for cx, cy in ((40, 3700), (48, 5000)):
        row = round(to_y(cy) * scale)
        pixels = [png.getpixel((c, row)) for c in range(round(x0 * scale) + 1, round(to_x(cx) * scale))]
        first = next(k for k, p in enumerate(pixels) if max(abs(a - b) for a, b in zip(p, lightest)) <= 2)
        light = [sum(p) for p in pixels[first:]]
        assert all(b <= a + 3 for a, b in zip(light, light[1:]))
        assert png.getpixel((round(to_x(cx) * scale), row)) == pytest.approx(darkest, abs=2)


def drawn_fills(root, tag):
    return [el.get("stroke") if tag == "polyline" else el.get("fill") for el in marks(root, tag)]


@pytest.mark.parametrize("doc, column, tag, want, listed", [
    ({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}, "color": {"field": "c"}}},
     pa.array(["A", None, "B", "A"]), "circle", ["#2563eb", NULL_GREY, "#dc2626", "#2563eb"], True),
    ({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "x"}, "color": {"field": "c"}}},
     pa.array(["A", None, "B", "A"]), "rect", ["#2563eb", NULL_GREY, "#dc2626", "#2563eb"], True),
    ({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}, "color": {"field": "c"}}},
     pa.nulls(4), "circle", [NULL_GREY] * 4, True),
    ({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}, "color": {"field": "c"}}},
     pa.nulls(4, pa.int64()), "circle", [NULL_GREY] * 4, False),  # a colour bar: no list
    ({"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}, "color": {"field": "c"}}},
     pa.array(["A", "A", None, None]), "polyline", ["#2563eb", NULL_GREY], True),
], ids=["points", "bars", "null-typed", "int-nulls", "line-series"])
def test_a_null_colour_is_grey_and_listed_as_null(doc, column, tag, want, listed):
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "k": ["p", "q", "r", "s"], "c": column})
    root = tree(render(chart(doc), t, viewport=(480.0, 320.0)))
    assert drawn_fills(root, tag) == want
    if not listed:
        return
    # the legend lists "null" last, its swatch in the same grey
    legend = [el for el in root.iter(SVG + "text") if el.get("text-anchor") == "start"]
    assert legend[-1].text == "null"
    swatch = legend[-1].getprevious()
    assert swatch.get("fill") == NULL_GREY


@pytest.mark.parametrize("mark, values", [
    ("rect", [10.0, 250.0, None, 130.0]),
    ("rect", [10.0, 250.0, float("nan"), 130.0]),
    ("point", [10.0, 250.0, None, 130.0]),
])
def test_a_missing_number_on_a_colour_scale_is_grey(mark, values):
    t = pa.table({"a": ["p", "q", "p", "q"], "b": ["r", "r", "s", "s"], "v": pa.array(values, pa.float64())})
    root = tree(render(chart({"mark": mark, "encoding": {"x": {"field": "a"}, "y": {"field": "b"},
                                                         "color": {"field": "v"}}}), t, viewport=(480.0, 320.0)))
    fills = drawn_fills(root, "rect" if mark == "rect" else "circle")
    at, _ = colour_bar(root)
    assert fills[2] == NULL_GREY
    for f, v in zip(fills, values):
        if v is not None and not math.isnan(v):
            assert hex_rgb(f) == pytest.approx(at(v), abs=6)
    assert NULL_GREY not in {s.get("stop-color") for s in root.xpath("//s:stop", namespaces=NS)}


LAYERED = pa.table({"x": [1.0, 2, 3, 4], "y": [1.0, 3, 2, 4], "g": ["a", "b", "a", "b"], "h": ["u", "u", "v", "v"]})


@pytest.mark.parametrize("doc, fields", [
    ({"layers": [{"mark": "line"}, {"mark": "point", "encoding": {"color": {"field": "g"}}}]}, ["g"]),
    ({"encoding": {"color": {"field": "h"}},
      "layers": [{"mark": "line"}, {"mark": "point", "encoding": {"color": {"field": "g"}}},
                 {"mark": "point", "encoding": {"color": {"field": "h"}}}]}, ["g", "h"]),
    ({"layers": [{"mark": "line"}, {"mark": "point"}, {"mark": "point", "encoding": {"color": {"field": "h"}}}]},
     [None, "h"]),
    ({"layers": [{"mark": "line", "encoding": {"color": {"field": "g"}}},
                 {"mark": "point", "encoding": {"color": {"field": "g"}}}]}, ["g"]),
    ({"encoding": {"color": {"field": "g"}}, "layers": [{"mark": "line"}, {"mark": "point"}]}, ["g"]),
], ids=["later-layer", "differs-from-chart", "third-layer", "same-as-first", "chart-wide"])
def test_each_layers_colour_is_drawn_from_its_own_field(doc, fields):
    # (a later layer's own colour field was left uncoloured, with LayerColorIgnored)
    base = {"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}
    full = {**base, **doc, "encoding": {**base["encoding"], **doc.get("encoding", {})}}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart(full), LAYERED))
    assert [str(w.message) for w in caught] == []
    fills = [c.get("fill") for c in marks(root, "circle")]
    assert len(fills) == 4 * len(fields)
    seen = {}
    for k, field in enumerate(fields):  # each point layer's circles, in row order
        drawn = fills[4 * k:4 * k + 4]
        if field is None:
            assert set(drawn) == {"#2563eb"}
            continue
        values = LAYERED[field].to_pylist()
        assert len(set(drawn)) == len(set(values))
        for v, fill in zip(values, drawn):  # one colour a value, and no value of another field's
            assert seen.setdefault((field, v), fill) == fill
    assert len(set(seen.values())) == len(seen)


# Layered charts: every layer draws what it names, or a warning says why.
DOSES = pa.table({"dose": [0.1, 1.0, 10.0], "arm": ["a", "b", "c"],
                  "day": pa.array([datetime.datetime(2024, 1, d) for d in (1, 8, 29)], pa.timestamp("ms")),
                  "mean": [2.0, 3.0, 5.0], "lo": [1.5, 2.2, 4.0], "hi": [2.6, 3.9, 6.1]})


def lines_of(root):
    return [tuple(f(el, a) for a in ("x1", "y1", "x2", "y2")) for el in marks(root, "line")]


def centres(root):
    return [(f(c, "cx"), f(c, "cy")) for c in marks(root, "circle")]


def rendered(doc, data, viewport=(480.0, 320.0)):
    """The SVG tree of a chart and the texts of the warnings its render raised."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart(doc), data, viewport=viewport))
    return root, [str(w.message) for w in caught]


@pytest.mark.parametrize("mark, x", [("rule", "dose"), ("rule", "day"), ("rule", "arm"), ("segment", "dose"),
                                     ("segment", "day")])
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_error_bars_stand_at_their_points(mark, x, flip):
    doc = {"mark": "point", "encoding": {"x": {"field": x}, "y": {"field": "mean"}},
           "layers": [{"mark": "point"}, {"mark": mark, "encoding": {"y": {"field": "lo"}, "y2": {"field": "hi"}}}]}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root, said = rendered(doc, DOSES)
    bars, points = lines_of(root), centres(root)
    assert len(bars) == len(points) == 3 and said == []
    for (x1, y1, x2, y2), (cx, cy) in zip(bars, points):
        across, along = ((y1, y2), (x1, x2)) if flip else ((x1, x2), (y1, y2))
        at, value = (cy, cx) if flip else (cx, cy)
        assert across == pytest.approx((at, at))  # at the point, along the value axis
        assert min(along) < value < max(along)


VISITS = pa.table({"day": list(range(1, 11)),
                   "visits": [1000.0, 1100, 1300, 1200, 1150, 1400, 1250, 1260, 1100, 1500],
                   "site": ["a", "b"] * 5})
PEAKS = {"type": "filter", "predicate": "datum.visits > 1250", "name": "peaks"}


@pytest.mark.parametrize("transforms, layers, drawn, warned", [
    ([PEAKS], [{"mark": "point", "data_source": "peaks"},
               {"mark": "text", "data_source": "peaks", "encoding": {"text": {"field": "visits"}}}], 4, []),
    ([{"type": "aggregate", "ops": [{"field": "visits", "fn": "sum", "as": "total"}], "groupby": ["site"],
       "name": "totals"}], [{"mark": "point", "data_source": "totals"}], 0,
     ['LayerPositionMissing { layer: 1, channels: "x, y", advice: "add them to the layer\'s encoding with fields '
      'of its data_source \'totals\'" }']),
    ([{"type": "filter", "predicate": "datum.visits > 9999", "name": "none"}],
     [{"mark": "point", "data_source": "none"}], 0,
     ['EmptyResult { context: "layer 1 (data_source \'none\')", reason: "no rows remain after its transforms" }']),
], ids=["peaks", "no-position", "empty-output"])
def test_layers_of_a_named_output_take_the_charts_positions(transforms, layers, drawn, warned):
    doc = {"mark": "line", "encoding": {"x": {"field": "day"}, "y": {"field": "visits"}}, "transforms": transforms,
           "layers": [{"mark": "line"}] + layers}
    root, said = rendered(doc, VISITS)
    assert said == warned
    line = root.xpath("//s:polyline", namespaces=NS)[0].get("points").split()
    vertices = [tuple(float(v) for v in p.split(",")) for p in line]
    points = centres(root)
    assert len(points) == drawn and len(vertices) == 10
    for p in points:  # each peak on its own vertex of the line
        assert min(math.dist(p, v) for v in vertices) < 1e-6
    if drawn:
        assert {"1300", "1400", "1260", "1500"} <= {t.replace(",", "") for t in texts_of(root)}


def texts_of(root):
    return [t.xpath("string()") for t in root.iter(SVG + "text")]


SIZED = pa.table({"x": [1.0, 2, 3, 4], "y": [1.0, 2, 3, 4], "s": pa.array([1.0, 2, 6, None]),
                  "n": pa.array([1.0, 2, 6, float("nan")]), "o": pa.array([0.2, 0.5, 1.0, None]),
                  "city": ["Lagos", "Lima", "Tokyo", "Oslo"], "population": [1e6, 5e6, 2e7, 8e6]})


@pytest.mark.parametrize("field", ["s", "n"], ids=["null", "nan"])
def test_a_point_without_a_size_is_left_out_not_drawn_as_a_value(field):
    root, said = rendered({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                                         "size": {"field": field}}}, SIZED)
    radii = [f(c, "r") for c in marks(root, "circle")]
    assert len(radii) == 3 and radii == sorted(radii) and radii[0] < radii[2]
    assert [c[0] for c in centres(root)] == sorted(c[0] for c in centres(root))
    assert said == [f'MissingValueRowsLeftOut {{ channel: "size", field: "{field}", count: 1, reason: "a size scale has no size for a '
                    f'missing value: any size would read as a value" }}']


TILES = pa.table({"x": [0.0, 1, 1, 0] * 3, "y": [0.0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5],
                  "id": [1] * 4 + [2] * 4 + [3] * 4, "o": pa.array([0.2] * 4 + [1.0] * 4 + [None] * 4)})


OPACITY_MARKS = {
    "point": ({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}, "circle", SIZED),
    "rect": ({"mark": "rect", "encoding": {"x": {"field": "city"}, "y": {"field": "city"}}}, "rect", SIZED),
    "arc": ({"mark": "arc", "encoding": {"x": {"field": "city"}, "y": {"field": "population"}},
             "coord": {"kind": "polar", "theta": "y"}}, "path", SIZED),
    "polygon": ({"mark": "polygon", "mark_style": {"detail": "id"}, "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}},
                "path", TILES),
    "bar": ({"mark": "bar", "encoding": {"x": {"field": "city"}, "y": {"field": "population"}}}, "rect", SIZED),
    "tick": ({"mark": "tick", "encoding": {"x": {"field": "city"}, "y": {"field": "population"}}}, "line", SIZED),
    "rule": ({"mark": "rule", "encoding": {"y": {"field": "population"}}}, "line", SIZED),
    "segment": ({"mark": "segment", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "x2": {"field": "y"},
                                                 "y2": {"field": "x"}}}, "line", SIZED),
    "text": ({"mark": "text", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "text": {"field": "city"}}},
             "text", SIZED),
}
# Points, rects, arcs and polygons, whose opacity is their whole paint, leave a row without an
# opacity out (any would read as a value); bars, ticks, rules, segments and texts draw it at the
# style's opacity.
LEFT_OUT_WITHOUT_OPACITY = {"point", "rect", "arc", "polygon"}


@pytest.mark.parametrize("mark", list(OPACITY_MARKS))
def test_a_mark_without_an_opacity_is_left_out_or_drawn_at_the_styles(mark):
    doc, tag, data = OPACITY_MARKS[mark]
    doc = {**doc, "encoding": {**doc["encoding"], "opacity": {"field": "o"}}}
    root, said = rendered(doc, data)
    # the same chart with the missing opacity at the top of the domain: every other mark the same
    filled, _ = rendered(doc, data.set_column(data.schema.get_field_index("o"), "o",
                                              pa.array([1.0 if v is None else v for v in data["o"].to_pylist()])))

    def drawn(r):
        if tag == "text":  # (the texts of the cities, drawn over the plot)
            return [el for el in r.iter(SVG + "text") if el.text in set(SIZED["city"].to_pylist())]
        return marks(r, tag)
    kept = [etree.tostring(el) for el in drawn(root)]
    full = [etree.tostring(el) for el in drawn(filled)]
    if mark in LEFT_OUT_WITHOUT_OPACITY:
        assert len(kept) == len(full) - 1 and [el for el in full if el in kept] == kept
        assert said == ['MissingValueRowsLeftOut { channel: "opacity", field: "o", count: '
                        f'{data["o"].null_count}, reason: "an opacity scale has no opacity for a missing value: any '
                        'opacity would read as a value" }']
    else:
        assert len(kept) == len(full) and said == []
        # the row without a value at the style's opacity, 1; the others as with it
        missing = data["o"].to_pylist().index(None)
        assert drawn_opacity(drawn(root)[missing]) == 1.0
        assert [k for i, k in enumerate(kept) if i != missing] == [k for i, k in enumerate(full) if i != missing]


def drawn_opacity(el):
    """The opacity a mark is drawn at: its colour's alpha times its opacities."""
    alpha = 1.0
    for attr in ("fill", "stroke"):
        paint = el.get(attr) or ""
        if paint.startswith("rgba("):
            alpha *= float(paint.rstrip(")").split(",")[3])
            break
        if paint.startswith("#"):
            break
    for attr in ("opacity", "fill-opacity", "stroke-opacity"):
        if el.get(attr) is not None:
            alpha *= float(el.get(attr))
    return alpha


OPACITIES = pa.table({"k": ["a", "b", "c", "a", "b", "c"], "t": [1.0, 1.0, 1.0, 2.0, 2.0, 2.0],
                      "v": [1.0, 2.0, 3.0, 2.0, 3.0, 4.0], "big": [20.0, 50.0, 90.0] * 2})


@pytest.mark.parametrize("mark, encoding, tag", [
    ("point", {"x": {"field": "k"}, "y": {"field": "v"}}, "circle"),
    ("bar", {"x": {"field": "k"}, "y": {"field": "v"}}, "rect"),
    ("rect", {"x": {"field": "k"}, "y": {"field": "v", "type": "ordinal"}}, "rect"),
    ("tick", {"x": {"field": "k"}, "y": {"field": "v"}}, "line"),
    ("rule", {"y": {"field": "v"}}, "line"),
    ("text", {"x": {"field": "k"}, "y": {"field": "v"}, "text": {"field": "k"}}, "text"),
    ("line", {"x": {"field": "t"}, "y": {"field": "v"}, "color": {"field": "k"}}, "polyline"),
    ("area", {"x": {"field": "t"}, "y": {"field": "v"}, "color": {"field": "k"}}, "path"),
    ("arc", {"x": {"field": "k"}, "y": {"field": "v"}}, "path"),
])
def test_every_mark_reads_the_opacity_channel_through_one_scale(mark, encoding, tag):
    # (bars, lines, rules, ticks and texts took the values 20, 50, 90 as opacities, all 1)
    doc = {"mark": mark, "encoding": {**encoding, "opacity": {"field": "big"}}}
    if mark == "arc":
        doc["coord"] = {"kind": "polar", "theta": "y"}
    root, said = rendered(doc, OPACITIES)
    # (two rows a band: the bars stand over each other, and a warning says so)
    assert said == ([] if mark != "bar" else [
        'MarksDrawnOver { mark: "bar", count: 3, advice: "the rows of a band stand as bars of their own from 0, over '
        'each other, and the band reads as its largest: aggregate them (Aggregate), or stack them by a series '
        '(position={\\"type\\": \\"stack\\"} with a colour or \\"by\\")" }'])
    group = clip_groups_of(root)[0]
    drawn = group.xpath(f".//s:{tag}", namespaces=NS) if tag != "text" else [
        el for el in group.itersiblings() if el.tag == SVG + "text" and el.text in ("a", "b", "c")]
    series = mark in ("line", "area")  # (one mark a series, the opacity of its first row)
    rows = OPACITIES.num_rows // 2 if series else OPACITIES.num_rows
    assert len(drawn) == rows
    # the scale from the values' extent to the theme's range, 0.1 to 1 (a colour's alpha in 255ths, written to 3 digits)
    want = [0.1 + 0.9 * (b - 20) / 70 for b in OPACITIES["big"].to_pylist()[:rows]]
    got = [drawn_opacity(el) for el in drawn]
    assert sorted(got) == pytest.approx(sorted(want), abs=1 / 255 + 1e-3)


BUBBLES = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "size": {"field": "population"}}}


@pytest.mark.parametrize("text_layer, font_sizes", [
    ({"mark": "text", "encoding": {"text": {"field": "city"}}}, {11.0}),
    ({"mark": "label", "encoding": {"text": {"field": "city"}}}, {11.0}),
    ({"mark": "text", "encoding": {"text": {"field": "city"}, "size": {"field": "population"}}}, {1e6, 5e6, 2e7, 8e6}),
], ids=["text", "label", "own-size"])
def test_labels_over_bubbles_keep_their_font_and_the_plot_its_width(text_layer, font_sizes):
    alone, _ = rendered(BUBBLES, SIZED)
    root, said = rendered({**BUBBLES, "layers": [{"mark": "point"}, text_layer]}, SIZED)
    named = [el for el in root.iter(SVG + "text") if el.text in {"Lagos", "Lima", "Tokyo", "Oslo"}]
    assert len(named) == 4 and {float(el.get("font-size")) for el in named} == font_sizes
    assert plot_rect(root) == plot_rect(alone) and said == []
    assert [f(c, "r") for c in marks(root, "circle")] == [f(c, "r") for c in marks(alone, "circle")]


@pytest.mark.parametrize("doc", [
    {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}},
    {"mark": "bar", "encoding": {"x": {"field": "city"}, "y": {"field": "y"}}},
    {"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
     "layers": [{"mark": "line"}, {"mark": "text", "encoding": {"text": {"field": "city"}}}]},
], ids=["points", "bars", "layers"])
def test_a_filter_that_keeps_nothing_draws_the_axes_and_says_so(doc):
    root, said = rendered({**doc, "transforms": [{"type": "filter", "predicate": "datum.x > 100"}]}, SIZED)
    assert said == ['EmptyResult { context: "chart", reason: "no rows remain after its transforms" }']
    assert clip_groups_of(root) and not marks(root, "circle") and not marks(root, "rect")
    assert not marks(root, "polyline")
    x, y, w, h = plot_rect(root)
    assert w > 300 and h > 200
    assert len(root.xpath("//s:line", namespaces=NS)) >= 2  # the axes' lines and ticks


@pytest.mark.parametrize("column", [pa.array([float("nan")] * 4), pa.array([None] * 4, pa.float64()),
                                    pa.array([None] * 4, pa.int64())], ids=["NaN", "null", "null integers"])
@pytest.mark.parametrize("doc, said_of", [
    ({"mark": "point", "encoding": {"x": {"field": "gone"}, "y": {"field": "y"}}}, ("chart", "x")),
    ({"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "gone"}}}, ("chart", "y")),
    ({"mark": "bar", "encoding": {"x": {"field": "city"}, "y": {"field": "gone"}}}, ("chart", "y")),
    # (named as the chart wrote it, under the flip too)
    ({"mark": "point", "encoding": {"x": {"field": "gone"}, "y": {"field": "y"}}, "coord": {"kind": "flip"}},
     ("chart", "x")),
    ({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
      "layers": [{"mark": "point"}, {"mark": "rule", "encoding": {"x": {"field": "gone"}}, "data_source": "all"}],
      "transforms": [{"type": "filter", "predicate": "datum.y > 0", "name": "all"}]},
     ("layer 1 (data_source 'all')", "x")),
], ids=["x", "y", "bars", "flipped", "layer"])
def test_a_position_column_without_a_value_to_place_is_said_empty(doc, said_of, column):
    # (it drew a blank plot over a 0-1 axis without a word)
    root, said = rendered(doc, SIZED.append_column("gone", column))
    context, channel = said_of
    assert said == [f'EmptyResult {{ context: "{context}", reason: "column \'gone\' of channel {channel} holds no '
                    f'value to place: every row is null or NaN" }}']
    assert clip_groups_of(root)  # its axes and plot drawn still


def clip_groups_of(root):
    return root.xpath("//s:g[@clip-path]", namespaces=NS)


# ---------------------------------------------------------------- reference rules, empty charts, flipped forms

WV = pa.table({"w": [1.0, 2, 3], "v": [10.0, 30, 20], "c": ["a", "b", "c"]})
TOP = {"type": "filter", "predicate": "datum.v > 25", "name": "top"}


@pytest.mark.parametrize("named", [True, False], ids=["named-output", "chart-data"])
@pytest.mark.parametrize("base, field", [("point", "w"), ("point", "v"), ("bar", "v")])
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_a_reference_rule_stands_at_its_value_on_the_axis_of_its_field(named, base, field, flip):
    channel = "x" if field == "w" else "y"
    doc = {"mark": base, "encoding": {"x": {"field": "c" if base == "bar" else "w"}, "y": {"field": "v"}},
           "layers": [{"mark": base}, {"mark": "rule", "encoding": {channel: {"field": field}},
                                       **({"data_source": "top"} if named else {})}],
           **({"transforms": [TOP]} if named else {}), **({"coord": {"kind": "flip"}} if flip else {})}
    root, said = rendered(doc, WV)
    assert said == []
    shown_on = "y" if (channel == "x") == flip else "x"  # the axis that shows the rule's field
    to_px = axis_map(axis_pairs(root, shown_on))
    X, Y, W, H = plot_rect(root)
    values = [{"w": 2.0, "v": 30.0}[field]] if named else WV[field].to_pylist()  # the output holds w = 2, v = 30
    rules = lines_of(root)
    assert len(rules) == len(values)
    for (x1, y1, x2, y2), v in zip(rules, values):
        if shown_on == "x":  # upright across the plot, at the value
            assert (x1, x2, min(y1, y2), max(y1, y2)) == pytest.approx((to_px(v), to_px(v), Y, Y + H), abs=0.01)
        else:
            assert (y1, y2, min(x1, x2), max(x1, x2)) == pytest.approx((to_px(v), to_px(v), X, X + W), abs=0.01)


def tick_labels(root, axis):
    return sorted(v for v, _ in axis_pairs(root, axis))


@pytest.mark.parametrize("dtype", [pa.int64(), pa.int32(), pa.uint8(), pa.float32()])
@pytest.mark.parametrize("scale", [None, {"type": "linear", "domain": [0, 50]}], ids=["unset", "explicit"])
def test_an_empty_chart_draws_the_axes_of_its_domain_whatever_the_column_type(dtype, scale):
    def axis_of(t):
        y = {"field": "n", **({"scale": scale} if scale else {})}
        root, said = rendered({"mark": "bar", "encoding": {"x": {"field": "c"}, "y": y},
                               "transforms": [{"type": "filter", "predicate": "datum.n > 100"}]}, t)
        assert said == ['EmptyResult { context: "chart", reason: "no rows remain after its transforms" }']
        return tick_labels(root, "y")
    want = axis_of(pa.table({"c": ["a", "b"], "n": pa.array([1.0, 2.0])}))
    # (a domain the chart gives is labelled; one taken from no value states none: not 0 to 1)
    assert (want[0], want[-1]) == (0, 50) if scale else want == []
    assert axis_of(pa.table({"c": ["a", "b"], "n": pa.array([1, 2], dtype)})) == want


# A chart without a row states no value its data do not have: its axes of numbers and times are
# drawn without labels (not 0 to 1, nor "Jan 1 / 1970" and ".001"), its categories' axis as it is.
@pytest.mark.parametrize("doc, columns", [
    ({"mark": "line", "encoding": {"x": {"field": "month", "type": "temporal"}, "y": {"field": "sales"}}},
     {"month": pa.timestamp("ms"), "sales": pa.float64()}),
    ({"mark": "bar", "encoding": {"x": {"field": "d"}, "y": {"field": "v"}}}, {"d": pa.date32(), "v": pa.float64()}),
    ({"mark": "point", "encoding": {"x": {"field": "a"}, "y": {"field": "b"}}, "coord": {"kind": "flip"}},
     {"a": pa.int64(), "b": pa.float64()}),
], ids=["time line", "bars over dates", "flipped points"])
def test_an_empty_chart_labels_no_value(doc, columns):
    t = pa.table({k: pa.array([], type) for k, type in columns.items()})
    root, said = rendered(doc, t)
    assert said == ['EmptyResult { context: "chart", reason: "its data holds no rows" }']
    titles = set(columns)
    assert [x for x in (el.xpath("string()") for el in root.iter(SVG + "text")) if x not in titles] == []
    assert clip_groups_of(root)  # its axes and plot drawn still


CHANGE = pa.table({"team": ["Research", "Sales", "Ops", "Legal", "HR", "IT"],
                   "change_pct": [12.5, -4, 6.25, -9.5, 1.5, 3]})


@pytest.mark.parametrize("doc, lo, hi, clip", [
    ({"encoding": {"x": {"field": "team"},
                   "y": {"field": "change_pct", "scale": {"type": "linear", "domain": [0, 10]}}}}, 0, 10, True),
    ({"encoding": {"x": {"field": "team"}, "y": {"field": "change_pct"}},
      "coord": {"kind": "cartesian", "y_domain": [-5, 5], "clip": False}}, -5, 5, False),
    ({"encoding": {"x": {"field": "team"},
                   "y": {"field": "change_pct", "scale": {"type": "linear", "domain": [0, 10]}}},
      "coord": {"kind": "flip"}}, 0, 10, True),
], ids=["scale-domain", "coord-domain-unclipped", "flipped"])
def test_bars_past_an_explicit_domain_reach_the_edge_of_the_plot(doc, lo, hi, clip):
    flip = "coord" in doc and doc["coord"]["kind"] == "flip"
    root, said = rendered({"mark": "bar", **doc}, CHANGE)
    assert said == []
    to_px = axis_map(axis_pairs(root, "x" if flip else "y"))
    X, Y, W, H = plot_rect(root)
    bars = rects(root)
    assert len(bars) == 6  # every bar drawn
    for (x, y, w, h), v in zip(bars, CHANGE["change_pct"].to_pylist()):
        a, b = (x, x + w) if flip else (y + h, y)  # from the base to the end along the value axis
        base = to_px(min(max(0.0, lo), hi))
        assert a == pytest.approx(base, abs=0.01) or b == pytest.approx(base, abs=0.01)
        end = b if a == pytest.approx(base, abs=0.01) else a
        if lo <= v <= hi:
            assert end == pytest.approx(to_px(v), abs=0.01)
        else:  # past the plot's edge on the side of its value (unclipped, past the canvas's)
            edge = (X + W if v > hi else X) if flip else (Y if v > hi else Y + H)
            if not clip:
                edge = 0 if v > hi else 300
            assert (end - edge) * (to_px(v) - edge) > 0


def drawn_points(d):
    """The corners of a path of M, L, H and V commands."""
    pts, at = [], (0.0, 0.0)
    for cmd, args in re.findall(r"([MLHVZ])([^MLHVZ]*)", d):
        nums = [float(v) for v in args.replace(",", " ").split()]
        if cmd in "ML":
            at = (nums[0], nums[1])
        elif cmd == "H":
            at = (nums[0], at[1])
        elif cmd == "V":
            at = (at[0], nums[0])
        else:
            continue
        pts.append(at)
    return pts


def in_values(root, d, flip):
    """A path's corners as (x value, y value) of the chart, read through the axis ticks."""
    inv = {}
    for axis in ("x", "y"):
        pairs = axis_pairs(root, axis)
        slope, icept = np.polyfit([p for _, p in pairs], [v for v, _ in pairs], 1)
        inv[axis] = lambda px, s=slope, i=icept: s * px + i
    pts = [(inv["x"](x), inv["y"](y)) for x, y in drawn_points(d)]
    return [(b, a) for a, b in pts] if flip else pts


STEPS = pa.table({"x": [0.0, 1, 2], "y": [0.0, 10, 5]})


@pytest.mark.parametrize("interpolate", ["step-after", "step-before", "step"])
@pytest.mark.parametrize("mark", ["line", "area"])
def test_a_flipped_step_states_the_values_of_the_upright_one(interpolate, mark):
    def corners(flip):
        root, said = rendered({"mark": mark, "mark_style": {"interpolate": interpolate},
                               "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                               **({"coord": {"kind": "flip"}} if flip else {})}, STEPS)
        assert said == []
        (path,) = [p for p in marks(root, "path")]
        return in_values(root, path.get("d"), flip)
    upright = corners(False)
    if interpolate == "step-after":  # 0 held over [0, 1], 10 over [1, 2]
        assert np.ravel(upright[:4]) == pytest.approx([0, 0, 1, 0, 1, 10, 2, 10], abs=0.01)
    assert np.ravel(corners(True)) == pytest.approx(np.ravel(upright), abs=0.01)


def test_a_flipped_ribbon_and_raster_state_the_upright_ones():
    band = pa.table({"x": [0.0, 1, 2, 3], "y": [1.0, 2, 1.5, 3], "y2": [2.0, 3.5, 2.5, 4]})
    doc = {"mark": "ribbon", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "y2": {"field": "y2"}}}
    shapes = []
    for flip in (False, True):
        root, said = rendered({**doc, **({"coord": {"kind": "flip"}} if flip else {})}, band)
        assert said == []
        (path,) = marks(root, "path")
        shapes.append(in_values(root, path.get("d"), flip))
    assert len(shapes[0]) == 8  # the same outline (walked from its other end)
    assert np.ravel(sorted(shapes[1])) == pytest.approx(np.ravel(sorted(shapes[0])), abs=0.01)
    # a raster grid of 3 x 2 values, its largest y at the top: turned, at the right
    grid = [0.0, 1.0, 0.25, 0.5, 0.75, 0.9]
    t = pa.table({"x_min": [0.0], "x_max": [10.0], "y_min": [0.0], "y_max": [20.0],
                  "width": pa.array([3], pa.uint32()), "height": pa.array([2], pa.uint32()),
                  "pixel_data": pa.array([b"".join(struct.pack("<d", v) for v in grid)], pa.binary())})
    doc = {"mark": "image", "encoding": {"x": {"field": "x_min"}, "x2": {"field": "x_max"},
                                         "y": {"field": "y_min"}, "y2": {"field": "y_max"}}}
    pictures = []
    for flip in (False, True):
        root, said = rendered({**doc, **({"coord": {"kind": "flip"}} if flip else {})}, t)
        (image,) = marks(root, "image")
        assert said == [] and image.get("preserveAspectRatio") == ("none" if flip else None)  # the whole box
        x, y, w, h = (f(image, a) for a in ("x", "y", "width", "height"))
        ((xa, ya), (xb, yb)) = in_values(root, f"M{x} {y} L{x + w} {y + h}", flip)
        assert [min(xa, xb), max(xa, xb), min(ya, yb), max(ya, yb)] == pytest.approx([0, 10, 0, 20], abs=0.01)
        png = Image.open(io.BytesIO(base64.b64decode(image.get("href").split(",", 1)[1]))).convert("RGBA")
        pictures.append(np.array(png))
    # the upright grid turned: the flipped picture's row r, column c is the upright's row 1 - c, column 2 - r
    assert pictures[1].shape[:2] == (3, 2)
    assert (pictures[1] == pictures[0][::-1, ::-1].transpose(1, 0, 2)).all()


@pytest.mark.parametrize("viewport", [(240.0, 180.0), (400.0, 300.0), (800.0, 500.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_texts_on_bars_stand_at_their_ends_inside_the_plot(viewport, flip):
    t = pa.table({"c": ["alpha", "beta", "gamma"], "v": [120.0, 340, 260]})
    doc = {"mark": "bar", "encoding": {"x": {"field": "c"}, "y": {"field": "v"}},
           "layers": [{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "v"}}}],
           **({"coord": {"kind": "flip"}} if flip else {})}
    root, said = rendered(doc, t, viewport)
    assert said == []
    X, Y, W, H = plot_rect(root)
    boxes = []
    for el, (x, y, w, h) in zip([el for el in after_marks(root)[:3] if el.tag == SVG + "text"], rects(root)):
        width = 11 * 0.6 * len(el.text)  # about: three digits
        tx, ty = f(el, "x"), f(el, "y")
        anchor = el.get("text-anchor")
        x0 = tx - {"start": 0, "middle": width / 2, "end": width}[anchor]
        if flip:  # centred on its bar, beside its end
            assert el.get("dominant-baseline") in ("middle", "central") and ty == pytest.approx(y + h / 2, abs=0.01)
            assert abs((x0 if anchor == "start" else tx) - (x + w)) < 3
        else:
            assert tx == pytest.approx(x + w / 2, abs=0.01) and ty == pytest.approx(y, abs=3)
        assert X - 0.5 <= x0 and x0 + width <= X + W + 0.5
        boxes.append((x0, x0 + width, ty))
    assert len(boxes) == 3


# ---------------------------------------------------------------- series, stacks, spans, sticks

# A line or an area parts its rows into one series per value of every channel a series takes
# from its first row, over numbers and categories alike: one mark a cylinder count, its x
# running forward (no segment back from 2010 to 2000), each in its own look, with a legend of
# the channel (a detail has none; an area draws no dash or width, which are said).
# (a dash, width or opacity channel drew one zig-zag through every row, in one look, without a legend)
CARS = pa.table({"year": [2000.0 + i for i in range(11)] * 3, "mpg": [20.0 + (i * 7) % 5 + (i // 11) * 6 for i in range(33)],
                 "cyl": [4] * 11 + [6] * 11 + [8] * 11, "k": ["four"] * 11 + ["six"] * 11 + ["eight"] * 11,
                 "o": [0.2] * 11 + [0.5] * 11 + [0.8] * 11})
SHARES = {"stroke_opacity", "fill_opacity"}  # (channels of shares from 0 to 1: their numbers are "o")
SERIES_LOOK = {"color": "stroke", "stroke_dash": "stroke-dasharray", "stroke_width": "stroke-width",
               "opacity": "stroke", "stroke_opacity": "stroke-opacity", "fill_opacity": "fill-opacity", "detail": None}


@pytest.mark.parametrize("field", ["cyl", "k"], ids=["numbers", "categories"])
@pytest.mark.parametrize("channel", list(SERIES_LOOK))
@pytest.mark.parametrize("mark", ["line", "area"])
def test_a_series_is_parted_by_every_channel_of_its_look(mark, channel, field):
    drawn = {"line": set(SERIES_LOOK) - {"fill_opacity"}, "area": {"color", "opacity", "fill_opacity", "detail"}}
    guided = {"color", "stroke_dash", "stroke_width", "opacity"}
    doc = {"mark": mark, "encoding": {"x": {"field": "year"}, "y": {"field": "mpg"}}}
    if channel in SHARES and field == "cyl":
        field = "o"
    if channel == "detail":
        doc["mark_style"] = {"detail": field}
    else:
        doc["encoding"][channel] = {"field": field}
    root, said = rendered(doc, CARS)
    series = marks(root, "polyline" if mark == "line" else "path")
    if channel not in drawn[mark] or (channel in {"stroke_width"} | SHARES and field == "k"):
        # (not drawn by the mark, or widths or shares of texts: said)
        assert len(said) == 1 and f"'{channel}' in the chart's encoding" in said[0]
        return
    assert said == [] and len(series) == 3
    for s in series:  # each runs forward along x
        xs = [float(v) for v in re.findall(r"(-?[\d.]+),-?[\d.]+", s.get("points") or "")]
        if mark == "line":
            assert xs == sorted(xs) and len(xs) == 11
    look = SERIES_LOOK[channel]
    if look and mark == "area" and look == "stroke":
        look = "fill"
    if look:
        assert len({s.get(look) for s in series}) == 3
    titles = [t.text for t in root.iter(SVG + "text") if t.get("font-weight") == "600" and t.get("text-anchor") == "start"]
    assert titles == ([field] if channel in guided else [])


# A stack piles the series of its colour field whatever the field's type: the tallest mark of a
# year reaches the year's total, and no mark stands over another.
# (a numeric colour stacked nothing: the tallest mark reached the largest value, and bars warned MarksDrawnOver)
@pytest.mark.parametrize("colour", ["cyl", "cyl_f", "k"], ids=["integers", "floats", "texts"])
@pytest.mark.parametrize("mark", ["bar", "area"])
def test_a_stack_by_a_number_piles_its_series(mark, colour):
    t = CARS.append_column("cyl_f", pa.array([float(v) for v in CARS["cyl"].to_pylist()]))
    doc = {"mark": mark, "encoding": {"x": {"field": "year", "type": "ordinal"}, "y": {"field": "mpg"},
                                      "color": {"field": colour}},
           "position": {"type": "stack"}}
    root, said = rendered(doc, t)
    assert said == []
    pairs = axis_pairs(root, "y")
    slope, icept = np.polyfit([p for _, p in pairs], [v for v, _ in pairs], 1)
    tops = [f(r, "y") for r in marks(root, "rect")] if mark == "bar" else \
        [min(float(v) for v in re.findall(r"[ML]-?[\d.]+ (-?[\d.]+)", p.get("d"))) for p in marks(root, "path")]
    totals = [sum(CARS["mpg"].to_pylist()[y::11]) for y in range(11)]
    assert slope * min(tops) + icept == pytest.approx(max(totals), rel=0.01)


# A rect from x to x2 without y spans the plot's whole height (from y to y2 without x, its whole
# width), as the chart's own mark or a layer's, over numbers and times: terms shaded behind a line.
# (a layer's spans drew nothing, with OutOfDomainRows; the chart's own was refused)
SPANS = pa.table({"s": [1.0, 5.0], "e": [3.0, 7.0], "x": [0.0, 9.0], "y": [1.0, 2.0],
                  "ts": pa.array([datetime.datetime(2001, 1, 20), datetime.datetime(2009, 1, 20)], pa.timestamp("ms")),
                  "te": pa.array([datetime.datetime(2009, 1, 20), datetime.datetime(2010, 1, 1)], pa.timestamp("ms")),
                  "tx": pa.array([datetime.datetime(2000, 1, 1), datetime.datetime(2011, 1, 1)], pa.timestamp("ms"))})


@pytest.mark.parametrize("along", ["x", "y"])
@pytest.mark.parametrize("times", [False, True], ids=["numbers", "times"])
@pytest.mark.parametrize("layered", [False, True], ids=["own mark", "layer"])
def test_a_span_without_the_other_position_stands_across_the_whole_plot(layered, times, along):
    s, e, x = ("ts", "te", "tx") if times else ("s", "e", "x")
    other = "y" if along == "x" else "x"
    span = {along: {"field": s}, f"{along}2": {"field": e}}
    if layered:
        doc = {"mark": "line", "layers": [{"mark": "rect", "encoding": span},
                                          {"mark": "line", "encoding": {along: {"field": x}, other: {"field": "y"}}}]}
    else:
        doc = {"mark": "rect", "encoding": span}
    root, said = rendered(doc, SPANS)
    assert said == []
    px, py, pw, ph = plot_rect(root)
    rects = marks(root, "rect")
    assert len(rects) == 2
    for r in rects:
        if along == "x":
            assert (f(r, "y"), f(r, "height")) == pytest.approx((py, ph))
        else:
            assert (f(r, "x"), f(r, "width")) == pytest.approx((px, pw))
    # each from its start to its end, as the axis places them
    starts = sorted(f(r, along) for r in rects)
    assert starts[0] < starts[1]


# A rule on categories and numbers stands at each category from 0 to its value (a lollipop's
# stick), laid level where the categories are along y; a tick over numbers on both axes stands at
# its row's place; a fill beside a colour channel, which paints the marks, is said.
# (the rule ran across the whole plot at each value, dropping x; the tick drew a rug, dropping y;
# the fill was dropped without a word)
STICKS = pa.table({"k": ["a", "b", "c"], "v": [3.0, 5.0, 2.0], "x": [1.0, 2.0, 3.0]})


@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_a_rule_on_categories_stands_from_0_to_its_value(flip):
    doc = {"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root, said = rendered(doc, STICKS)
    assert said == []
    sticks = lines_of(root)
    assert len(sticks) == 3
    pairs = axis_pairs(root, "x" if flip else "y")
    slope, icept = np.polyfit([p for _, p in pairs], [v for v, _ in pairs], 1)
    for (x1, y1, x2, y2), v in zip(sticks, STICKS["v"].to_pylist()):
        (a, b), (c, d) = ((x1, x2), (y1, y2)) if flip else ((y1, y2), (x1, x2))
        assert c == pytest.approx(d)  # at its category, along the value axis
        assert sorted([slope * a + icept, slope * b + icept]) == pytest.approx([0.0, v], abs=0.05)


def test_a_tick_over_numbers_on_both_axes_stands_at_its_rows_place():
    root, said = rendered({"mark": "tick", "encoding": {"x": {"field": "x"}, "y": {"field": "v"}}}, STICKS)
    assert said == []
    pairs = axis_pairs(root, "y")
    slope, icept = np.polyfit([p for _, p in pairs], [v for v, _ in pairs], 1)
    ticks = lines_of(root)
    assert [slope * (y1 + y2) / 2 + icept for _, y1, _, y2 in ticks] == pytest.approx(STICKS["v"].to_pylist(), abs=0.05)


@pytest.mark.parametrize("mark", ["point", "bar"])
def test_a_fill_beside_a_colour_channel_is_said(mark):
    doc = {"mark": mark, "encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "k"}},
           "mark_style": {"fill": "red"}}
    root, said = rendered(doc, STICKS)
    assert len(said) == 1 and "'fill' in mark_style (kept but not read: the color channel paints the marks" in said[0]
    assert "#ff0000" not in {e.get("fill") for e in marks(root, "*")}
