"""render_svg end to end: Arrow data in, SVG text out, checked with an XML parser."""
import base64
import json
import math
import pathlib
import re
import warnings

import numpy as np
import polars as pl
import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import NS, SVG, chart, clip_groups, f, marks, render, texts, tree


def scatter_table():
    return pa.table({"x": [1.0, 2.0, None, 4.0, float("nan"), 6.0],
                     "y": [1.0, 4.0, 9.0, 16.0, 25.0, 36.0],
                     "c": ["a", "b", "a", "c", "b", "a"]})


@pytest.mark.parametrize("convert", [lambda t: t, lambda t: t.to_batches()[0], pl.DataFrame,
                                     lambda t: pa.RecordBatchReader.from_batches(t.schema, t.to_batches(2))])
def test_points_one_circle_per_drawn_row(convert):
    svg = render(core.ChartSpec(mark="point", x="x", y="y", color="c"), convert(scatter_table()))
    root = tree(svg)
    assert root.tag == SVG + "svg"
    assert root.get("width") == "400" and root.get("viewBox") == "0 0 400 300"
    circles = marks(root, "circle")
    assert len(circles) == 4  # the null and the NaN x are not drawn
    # y grows upward: larger values higher on the canvas
    ys = [f(c, "cy") for c in circles]
    assert ys == sorted(ys, reverse=True)


def test_document_skeleton():
    svg = core.render_svg(core.ChartSpec(mark="point", x="x", y="y"), scatter_table(), viewport=(640.5, 480.0))
    assert svg.startswith('<svg xmlns="http://www.w3.org/2000/svg" width="640.5" height="480" '
                          'viewBox="0 0 640.5 480"><defs><style>@font-face{font-family:"Inter";'
                          'src:url("data:font/ttf;base64,')
    font = (pathlib.Path(__file__).parents[2] / "data" / "fonts" / "Inter-Regular.ttf").read_bytes()
    encoded = base64.b64encode(font).decode()
    assert ('src:url("data:font/ttf;base64,' + encoded + '") format("truetype");}</style></defs>'
            '<rect x="0" y="0" width="640.5" height="480" fill="#faf7f2"/>') in svg
    assert svg.endswith("</svg>")
    no_font = core.render_svg(core.ChartSpec(mark="point", x="x", y="y"), scatter_table(), viewport=(640.5, 480.0),
                              config={"embed_fonts": False})
    block = ('<defs><style>@font-face{font-family:"Inter";src:url("data:font/ttf;base64,' + encoded +
             '") format("truetype");}</style></defs>')
    assert "@font-face" not in no_font and len(svg) - len(no_font) == len(block)
    root = tree(no_font)
    clip = root.xpath("//s:clipPath", namespaces=NS)
    assert [c.get("id") for c in clip] == ["tarvex-clip-0"]
    assert clip_groups(root)[0].get("clip-path") == "url(#tarvex-clip-0)"
    # without the embedded face a viewer falls back to a sans-serif, not to its default serif
    assert {t.get("font-family") for t in root.iter(SVG + "text")} == {"Inter, sans-serif"}


def test_point_positions_follow_the_scale():
    # values on integer ticks: every point sits exactly on its grid line and tick label
    t = pa.table({"x": [0.0, 1.0, 2.0, 3.0, 4.0], "y": [0.0, 10.0, 20.0, 30.0, 40.0]})
    root = tree(render(core.ChartSpec(mark="point", x="x", y="y"), t))
    circles = marks(root, "circle")
    cx = [f(c, "cx") for c in circles]
    cy = [f(c, "cy") for c in circles]
    steps = [b - a for a, b in zip(cx, cx[1:])]
    assert max(steps) - min(steps) < 0.01
    # (labels by the values they read: "1.0" on an axis stepped by halves)
    def number(text):
        try:
            return float(text)
        except ValueError:  # (the axis titles)
            return None

    label_x = {number(t.text): float(t.get("x")) for t in root.iter(SVG + "text") if t.get("text-anchor") == "middle"}
    label_y = {number(t.text): float(t.get("y")) for t in root.iter(SVG + "text") if t.get("text-anchor") == "end"}
    for value, x in zip([0, 1, 2, 3, 4], cx):
        assert label_x[value] == pytest.approx(x, abs=0.001)
    for value, y in zip([0, 10, 20, 30, 40], cy):
        # a left-axis label's baseline sits a third of the font size below its tick
        assert label_y[value] == pytest.approx(y + 11 / 3, abs=0.002)
    # the 5 % inset, capped at 8 px, keeps the extreme points off the plot edges
    plot = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    assert cx[0] - f(plot, "x") == pytest.approx(8, abs=0.001)
    assert f(plot, "x") + f(plot, "width") - cx[-1] == pytest.approx(8, abs=0.001)


def test_tick_labels_are_the_nice_ticks_of_the_domain():
    t = pa.table({"x": [0.13, 0.91], "y": [-3.0, 48.0]})
    root = tree(render(core.ChartSpec(mark="point", x="x", y="y"), t))
    xs = [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "middle" and t.get("font-size") == "11"]
    ys = [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "end"]
    assert xs == ["0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"]
    # (0 is labelled; the values just below it take no label off the axis's step)
    assert ys == ["45", "40", "35", "30", "25", "20", "15", "10", "5", "0"]


def test_bar_heights_are_proportional_and_start_at_zero():
    t = pa.table({"cat": ["a", "b", "c", "d"], "v": [3.0, -2.0, 5.0, 1.5]})
    root = tree(render(core.ChartSpec(mark="bar", x="cat", y="v"), t))
    rects = marks(root, "rect")
    assert len(rects) == 4
    heights = [f(r, "height") for r in rects]
    for h, v in zip(heights, [3.0, 2.0, 5.0, 1.5]):
        assert h / heights[0] == pytest.approx(v / 3.0, rel=1e-3)
    # positive bars end on the zero line from above, the negative one hangs from it
    zero = f(rects[0], "y") + heights[0]
    assert f(rects[1], "y") == pytest.approx(zero, abs=0.002)
    assert f(rects[2], "y") + heights[2] == pytest.approx(zero, abs=0.002)
    # width: 0.8 of the band step, bands centred on the category ticks
    plot = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    assert f(rects[0], "width") == pytest.approx(0.8 * f(plot, "width") / 4, abs=0.002)


def test_bars_of_one_sign_start_at_zero():
    # the value axis reaches 0 (at the foot of the plot, above its inset), so bar lengths
    # keep the ratio of the values
    t = pa.table({"cat": ["a", "b"], "v": [5.0, 9.0]})
    root = tree(render(core.ChartSpec(mark="bar", x="cat", y="v"), t))
    plot = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    bottom = f(plot, "y") + f(plot, "height") - min(0.05 * f(plot, "height"), 8.0)
    a, b = marks(root, "rect")
    for r in (a, b):
        assert f(r, "y") + f(r, "height") == pytest.approx(bottom, abs=0.002)
    assert f(b, "height") == pytest.approx(9 / 5 * f(a, "height"), abs=0.003)


def test_horizontal_bars_and_interval_bars():
    t = pa.table({"cat": ["a", "b"], "v": [2.0, -1.0]})
    root = tree(render(core.ChartSpec(mark="bar", x="v", y="cat"), t))
    a, b = marks(root, "rect")
    assert f(a, "x") == pytest.approx(f(b, "x") + f(b, "width"), abs=0.002)  # both meet at zero
    assert f(a, "width") == pytest.approx(2 * f(b, "width"), rel=1e-3)
    t = pa.table({"x": [1.0, 2.0, 4.0], "y": [1.0, 2.0, 3.0]})
    rects = marks(tree(render(core.ChartSpec(mark="bar", x="x", y="y"), t)), "rect")
    widths = {round(f(r, "width"), 3) for r in rects}
    assert len(widths) == 1  # 0.8 of the smallest gap between x values


def test_lines_one_polyline_per_series():
    xs = [float(i) for i in range(10)]
    t = pa.table({"x": xs * 3, "y": [i * k for k in (1.0, 2.0, 3.0) for i in range(10)],
                  "s": [s for s in "pqr" for _ in range(10)]})
    root = tree(render(core.ChartSpec(mark="line", x="x", y="y", color="s"), t))
    lines = marks(root, "polyline")
    assert len(lines) == 3
    assert all(len(l.get("points").split()) == 10 for l in lines)
    assert len({l.get("stroke") for l in lines}) == 3
    step = chart({"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                  "mark_style": {"interpolate": "step-after"}})
    path = marks(tree(render(step, t.slice(0, 3))), "path")[0]
    assert [tok[0] for tok in path.get("d").split(" ") if tok[0].isalpha()] == ["M", "H", "V", "H", "V"]


def test_area_closes_on_zero():
    t = pa.table({"x": [0.0, 1.0, 2.0], "y": [1.0, 3.0, 2.0]})
    root = tree(render(core.ChartSpec(mark="area", x="x", y="y"), t))
    (path,) = marks(root, "path")
    commands = re.findall(r"([MLZ])([^MLZ]*)", path.get("d"))
    assert [c for c, _ in commands] == ["M", "L", "L", "L", "L", "Z"]
    plot = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    # the y domain runs from 0 (taken in) to 3: 0 lies at the bottom of the inset range
    bottom = f(plot, "y") + f(plot, "height") - min(0.05 * f(plot, "height"), 8.0)
    closing = [tuple(map(float, args.split())) for _, args in commands[3:5]]
    assert [y for _, y in closing] == [pytest.approx(bottom, abs=0.001)] * 2
    assert path.get("fill") == "rgba(37,99,235,0.349)"  # area opacity 0.35 folded into the alpha


def test_rules_ticks_and_segments():
    root = tree(render(core.ChartSpec(mark="rule", y="v"), pa.table({"v": [10.0, 20.0]})))
    plot = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    lines = marks(root, "line")
    assert len(lines) == 2
    for l in lines:
        assert f(l, "x1") == f(plot, "x") and f(l, "x2") == pytest.approx(f(plot, "x") + f(plot, "width"), abs=0.001)
        assert l.get("stroke-dasharray") == "4,4"
    ticks = marks(tree(render(core.ChartSpec(mark="tick", x="v"), pa.table({"v": [1.0, 2.0, 3.0]}))), "line")
    assert [f(t, "y1") - f(t, "y2") for t in ticks] == [8.0, 8.0, 8.0]
    seg = pa.table({"a": [0.0, 1.0], "b": [0.0, 1.0], "a2": [1.0, 2.0], "b2": [1.0, 0.0]})
    segs = marks(tree(render(core.ChartSpec(mark="segment", x="a", y="b", x2="a2", y2="b2"), seg)), "line")
    assert len(segs) == 2



@pytest.mark.parametrize("mark", ["rule", "tick", "segment"])
def test_the_lines_of_a_mark_carry_its_cap_and_join(mark):
    # The mark style's cap and join are the lines' own, as a line mark's: written on each <line>
    # and in the scene's line styles (they were left out there).
    t = pa.table({"a": [0.0, 1.0], "b": [0.0, 1.0], "a2": [1.0, 2.0], "b2": [1.0, 0.0]})
    kw = dict(x="a", y="b", x2="a2", y2="b2") if mark == "segment" else dict(x="a")
    spec = core.ChartSpec(mark=mark, mark_style={"stroke_width": 6, "stroke_cap": "round", "stroke_join": "bevel"}, **kw)
    lines = marks(tree(render(spec, t)), "line")
    assert len(lines) == 2
    assert all((l.get("stroke-linecap"), l.get("stroke-linejoin")) == ("round", "bevel") for l in lines)
    def groups(v):
        if isinstance(v, dict):
            if v.get("kind") == mark and "nodes" in v:
                yield v
            for w in v.values():
                yield from groups(w)
        elif isinstance(v, list):
            for w in v:
                yield from groups(w)
    (group,) = groups(json.loads(core.render_interactive(spec, t, viewport=(400.0, 300.0))[0]))
    assert [(n["style"]["stroke_cap"], n["style"]["stroke_join"]) for n in group["nodes"]] == [("round", "bevel")] * 2


# ---------------------------------------------------------------- lines through a zoomed window

ZIGZAG = pa.table({"x": [0.0, 1, 2, 3, 4, 5, 6], "y": [0.0, 3, 1, 4, 1, 5, 2]})
X_WINDOW, Y_WINDOW, FULL_Y = [1.5, 4.5], [0.5, 3.5], [0.0, 6.0]


def _cut_span(a, b, r, t0, t1):
    """Liang-Barsky: the span [t0, t1] of a + t (b - a) inside rectangle r = (x0, y0, x1, y1), with
    the direction, or None; t0 and t1 start as 0 and 1 in the arithmetic the caller wants."""
    d = (b[0] - a[0], b[1] - a[1])
    for p, q in ((-d[0], a[0] - r[0]), (d[0], r[2] - a[0]), (-d[1], a[1] - r[1]), (d[1], r[3] - a[1])):
        if p == 0:
            if q < 0:
                return None
            continue
        t0, t1 = (max(t0, q / p), t1) if p < 0 else (t0, min(t1, q / p))
    return (t0, t1, d) if t0 <= t1 else None


def _cut_segment(a, b, r):
    """The part of segment a-b inside rectangle r = (x0, y0, x1, y1), or None."""
    span = _cut_span(a, b, r, 0.0, 1.0)
    if span is None or math.isclose(span[0], span[1], abs_tol=1e-9):
        return None
    t0, t1, d = span
    return (a[0] + t0 * d[0], a[1] + t0 * d[1]), (a[0] + t1 * d[0], a[1] + t1 * d[1])


def _cut_polygon(pts, r):
    """Sutherland-Hodgman: a closed outline cut to rectangle r."""
    for axis, bound, keep in ((0, r[0], 1), (0, r[2], -1), (1, r[1], 1), (1, r[3], -1)):
        out = []
        for i, q in enumerate(pts):
            p = pts[i - 1]
            pin, qin = (p[axis] - bound) * keep >= 0, (q[axis] - bound) * keep >= 0
            if pin != qin:
                t = (bound - p[axis]) / (q[axis] - p[axis])
                out.append(tuple(p[k] + t * (q[k] - p[k]) for k in range(2)))
            if qin:
                out.append(q)
        pts = out
    return pts


def _area_and_centre(pts):
    a = cx = cy = 0.0
    for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
        c = x0 * y1 - x1 * y0
        a, cx, cy = a + c, cx + (x0 + x1) * c, cy + (y0 + y1) * c
    return a / 2, (cx / (3 * a), cy / (3 * a)) if a else (0.0, 0.0)


def _shape_points(el):
    if el.tag == SVG + "polyline":
        return [tuple(map(float, p.split(","))) for p in el.get("points").split()]
    pts, x, y = [], 0.0, 0.0
    for cmd, args in re.findall(r"([MLHVZ])([^MLHVZ]*)", el.get("d")):
        v = [float(a) for a in args.split()]
        if cmd in "ML":
            x, y = v
        elif cmd == "H":
            x = v[0]
        elif cmd == "V":
            y = v[0]
        else:
            continue
        pts.append((x, y))
    return pts


def _step(pts):
    out = [pts[0]]
    for (px_, py_), (x, y) in zip(pts, pts[1:]):
        out += [((px_ + x) / 2, py_), ((px_ + x) / 2, y), (x, y)]
    return out


# name -> (mark, interpolation, window: "coord" or "scale", x domain, y domain, clip)
ZOOMS = {
    "line_x_domain": ("line", None, "coord", X_WINDOW, FULL_Y, True),
    "line_y_domain": ("line", None, "coord", [0.0, 6.0], Y_WINDOW, True),
    "line_both": ("line", None, "coord", X_WINDOW, Y_WINDOW, True),
    "line_scale_domains": ("line", None, "scale", X_WINDOW, Y_WINDOW, True),
    "line_no_clip": ("line", None, "coord", X_WINDOW, Y_WINDOW, False),
    "step_line_both": ("line", "step", "coord", X_WINDOW, Y_WINDOW, True),
    "area_both": ("area", None, "coord", X_WINDOW, Y_WINDOW, True),
    "area_no_clip": ("area", None, "coord", X_WINDOW, Y_WINDOW, False),
}


@pytest.mark.parametrize("name", ZOOMS)
def test_lines_and_areas_run_through_a_zoomed_window_to_its_edges(name):
    mark, interpolate, how, xd, yd, clip = ZOOMS[name]
    enc = {"x": {"field": "x"}, "y": {"field": "y"}}
    doc = {"mark": mark, "encoding": enc}
    if interpolate:
        doc["mark_style"] = {"interpolate": interpolate}
    if how == "scale":
        enc["x"]["scale"] = {"type": "linear", "domain": xd}
        enc["y"]["scale"] = {"type": "linear", "domain": yd}
        doc["coord"] = {"kind": "cartesian", "expand": False}
    else:
        doc["coord"] = {"kind": "cartesian", "x_domain": xd, "y_domain": yd, "expand": False, "clip": clip}
    root = tree(render(chart(doc), ZIGZAG))
    clip_rect = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    px0, py0, pw, ph = (f(clip_rect, k) for k in ("x", "y", "width", "height"))
    if not clip:  # the plot is then the frame of the axes; the canvas cuts
        assert (px0, py0, pw, ph) == (0, 0, 400, 300)
        plot_line = [l for l in root.iter(SVG + "line") if l.get("stroke") == "#6b7280"][0]  # the y axis
        px0, py0, ph = f(plot_line, "x1"), f(plot_line, "y1"), f(plot_line, "y2") - f(plot_line, "y1")
        pw = f([l for l in root.iter(SVG + "line") if l.get("stroke") == "#6b7280" and l.get("y1") == l.get("y2")
                and f(l, "x2") - f(l, "x1") > 100][0], "x2") - px0
    # the data placed by the window's scales, as far off as it goes; then cut where the drawing is cut
    data = [(px0 + (x - xd[0]) / (xd[1] - xd[0]) * pw, py0 + ph - (y - yd[0]) / (yd[1] - yd[0]) * ph)
            for x, y in zip(ZIGZAG["x"].to_pylist(), ZIGZAG["y"].to_pylist())]
    cut = (f(clip_rect, "x"), f(clip_rect, "y"), f(clip_rect, "x") + f(clip_rect, "width"),
           f(clip_rect, "y") + f(clip_rect, "height"))
    (shape,) = marks(root, "path" if mark == "area" or interpolate else "polyline")
    drawn = _shape_points(shape)
    if mark == "area":
        bottom = py0 + ph
        outline = data + [(data[-1][0], bottom), (data[0][0], bottom)]
        want, got = _area_and_centre(_cut_polygon(outline, cut)), _area_and_centre(_cut_polygon(drawn, cut))
        assert want[0] > 100 and got[0] == pytest.approx(want[0], rel=1e-4)
        assert got[1] == pytest.approx(want[1], abs=0.01)
        return
    want_pts = _step(data) if interpolate else data
    pieces = lambda pts: [s for s in (_cut_segment(a, b, cut) for a, b in zip(pts, pts[1:])) if s]  # noqa: E731
    want, got = pieces(want_pts), pieces(drawn)
    assert len(want) >= 2 and len(got) == len(want)
    for (a, b), (c, d) in zip(got, want):
        assert a + b == pytest.approx(c + d, abs=0.01)
    # the zigzag leaves the window: it is drawn to the edge, not stopped at the last row inside
    assert any(min(abs(p[0] - cut[0]), abs(p[0] - cut[2]), abs(p[1] - cut[1]), abs(p[1] - cut[3])) < 0.01
               for piece in got for p in piece)


@pytest.mark.parametrize("clip", [True, False])
def test_rules_and_segments_through_a_zoomed_window_reach_its_edges(clip):
    t = pa.table({"k": ["a", "b"], "lo": [0.0, 2.5], "hi": [10.0, 3.0], "x": [0.0, 2.0], "x2": [10.0, 3.0]})
    window = {"kind": "cartesian", "y_domain": [2.0, 5.0], "expand": False, "clip": clip}
    rules = chart({"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "lo"}, "y2": {"field": "hi"}},
                   "coord": window})
    root = tree(render(rules, t))
    plot = [l for l in root.iter(SVG + "line") if l.get("stroke") == "#6b7280"][0]  # the y axis: the plot's height
    top, bottom = f(plot, "y1"), f(plot, "y2")
    a, b = marks(root, "line")
    # the first runs through the whole window, past both edges (cut by the clip or the canvas)
    assert min(f(a, "y1"), f(a, "y2")) < top and max(f(a, "y1"), f(a, "y2")) > bottom
    assert abs(f(b, "y2") - f(b, "y1")) == pytest.approx((bottom - top) / 6, abs=0.01)  # within: as before
    segments = chart({"mark": "segment", "encoding": {"x": {"field": "x"}, "y": {"field": "lo"}, "x2": {"field": "x2"},
                                                      "y2": {"field": "hi"}},
                      "coord": {**window, "x_domain": [1.0, 4.0]}})
    assert len(marks(tree(render(segments, t)), "line")) == 2


@pytest.mark.parametrize("far", [1e300, 1.7976931348623157e308], ids=["1e300", "the largest double"])
def test_rows_far_beyond_a_zoomed_window_stay_near_the_canvas(far):
    t = pa.table({"x": [-far, 0.0, far / 2, far], "y": [-far, 0.0, far, -far]})
    doc = {"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
           "layers": [{"mark": "area"}, {"mark": "line"}, {"mark": "rule", "encoding": {"x": {"field": "x"}}}],
           "coord": {"kind": "cartesian", "x_domain": [-1.0, 1.0], "y_domain": [-1.0, 1.0], "expand": False}}
    root = tree(render(chart(doc), t))
    area, = marks(root, "path")
    line, = marks(root, "polyline")
    coords = [float(v) for v in re.findall(r"-?[\d.]+(?:e[-+]?\d+)?", area.get("d") + " " + line.get("points"))]
    coords += [f(l, k) for l in marks(root, "line") for k in ("x1", "y1", "x2", "y2")]
    assert coords and all(-100 < v < 500 for v in coords)  # cut a few pixels beyond the plot
    assert core.render_png(chart(doc), t, viewport=(400.0, 300.0))[:4] == b"\x89PNG"


MAX = 1.7976931348623157e308
# name -> (x values, y values); the window is x in [-2, 0.5], y in [0, 1]
FAR_ROWS = {
    "both coordinates far": ([-1e300, -1.0, 0.0], [1e30, 0.25, 0.75]),
    "both moderately far": ([-1e20, -1.0, 0.0], [1e15, 0.25, 0.75]),
    "the largest x": ([-1.0, 0.0, MAX], [0.25, 0.75, 0.5]),
    "the lowest x": ([-MAX, -1.0, 0.0], [0.5, 0.25, 0.75]),
    "the largest y": ([-1.0, -0.5, 0.0], [0.25, MAX, 0.75]),
    "the largest x and y": ([-1.0, 0.0, MAX], [0.25, 0.75, MAX]),
    "the lowest y, then back": ([-1.5, -1.0, -0.5, 0.0], [0.5, -MAX, 0.25, 0.75]),
}


def _exact_cut(a, b, r):
    """The part of segment a-b inside rectangle r, in exact arithmetic (Fractions), or None."""
    from fractions import Fraction

    span = _cut_span(a, b, r, Fraction(0), Fraction(1))
    if span is None:
        return None
    t0, t1, d = span
    ends = tuple((float(a[0] + t * d[0]), float(a[1] + t * d[1])) for t in (t0, t1))
    return ends if math.dist(*ends) > 1e-6 else None


@pytest.mark.parametrize("mark", ["line", "segment"])
@pytest.mark.parametrize("name", FAR_ROWS)
def test_far_rows_are_cut_along_their_own_line(name, mark):
    # Every segment through a row far beyond the window (to the largest double) is drawn along
    # its own line: the visible pieces are those of the same line mapped and cut by hand.
    from fractions import Fraction as F

    xs, ys = FAR_ROWS[name]
    t = pa.table({"x": xs, "y": ys, "x2": xs[1:] + xs[:1], "y2": ys[1:] + ys[:1]})
    enc = {"x": {"field": "x"}, "y": {"field": "y"}}
    if mark == "segment":
        enc.update({"x2": {"field": "x2"}, "y2": {"field": "y2"}})
    window = {"kind": "cartesian", "x_domain": [-2.0, 0.5], "y_domain": [0.0, 1.0], "expand": False}
    root = tree(render(chart({"mark": mark, "encoding": enc, "coord": window}), t))
    clip = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    x0, y0, w, h = (F(clip.get(k)) for k in ("x", "y", "width", "height"))
    pixel = [(x0 + (F(x) + 2) / F(5, 2) * w, y0 + h - F(y) * h) for x, y in zip(xs, ys)]
    box = (x0, y0, x0 + w, y0 + h)
    want = [c for c in (_exact_cut(a, b, box) for a, b in zip(pixel, pixel[1:])) if c]
    if mark == "line":
        (line,) = marks(root, "polyline")
        drawn = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
        segments = list(zip(drawn, drawn[1:]))
    else:
        segments = [((f(l, "x1"), f(l, "y1")), (f(l, "x2"), f(l, "y2"))) for l in marks(root, "line")]
        want = [c for c in (_exact_cut(a, b, box) for a, b in zip(pixel, pixel[1:] + pixel[:1])) if c]
    got = [c for c in (_exact_cut(tuple(map(F, a)), tuple(map(F, b)), box) for a, b in segments) if c]
    assert len(got) == len(want) >= 1
    for g, v in zip(got, want):
        assert g[0] + g[1] == pytest.approx(v[0] + v[1], abs=0.01)
    # nothing is drawn far off the panel
    assert all(-100 < c < 500 for seg in segments for p in seg for c in p)


def test_categorical_legend_lists_categories_in_first_seen_order():
    root = tree(render(core.ChartSpec(mark="point", x="x", y="y", color="c"), scatter_table()))
    legend_labels = [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "start"]
    assert legend_labels[:1] == ["c"] and legend_labels[1:] == ["a", "b", "c"]
    # each swatch has the colour of the marks of its category
    circles = marks(root, "circle")
    colours = {}
    for c, cat in zip(circles, ["a", "b", "c", "a"]):
        colours.setdefault(cat, set()).add(c.get("fill"))
    assert all(len(v) == 1 for v in colours.values())
    swatches = [el for el in root if el.tag == SVG + "circle"]
    assert [s.get("fill") for s in swatches] == [colours[k].pop() for k in "abc"]


@pytest.mark.parametrize("sized", [False, True])
@pytest.mark.parametrize("column", [
    pa.array(["a", "bb", "", "a b", "é", "z" * 30]),
    pa.array(["a", "bb", "", "a b", "é", "z" * 30]).dictionary_encode(),
    pa.array(["a", "bb", "", "a b", "é", "z" * 30], pa.large_string()),
])
def test_each_row_of_a_long_colour_column_has_its_categorys_colour(column, sized):
    # a few categories, some first seen late (past the first chunks of rows), some rows null
    n = 70_000
    rng = np.random.default_rng(8)
    codes = rng.integers(0, 3, n)
    codes[30_000:] = rng.integers(0, 5, n - 30_000)
    codes[69_000:] = 5
    codes[rng.random(n) < 0.02] = -1
    k = column.take(pa.array(np.where(codes < 0, 0, codes), mask=codes < 0))
    size = np.sin(np.arange(n) / 5.0)
    table = pa.table({"x": np.arange(n, dtype=float), "y": np.arange(n, dtype=float) % 97, "k": k, "s": size})
    spec = core.ChartSpec(mark="point", x="x", y="y", color="k", size="s" if sized else None)
    circles = marks(tree(render(spec, table)), "circle")
    root = circles[0].getroottree().getroot()
    fills = np.array([c.get("fill") for c in circles])
    assert len(fills) == n
    radii = np.array([f(c, "r") for c in circles])
    if sized:  # a larger size, a larger circle
        assert np.all(np.diff(radii[np.argsort(size, kind="stable")]) >= 0) and radii.max() > radii.min()
    else:
        assert len(set(radii)) == 1
    # the legend lists the categories in first-seen order, and each row has its category's colour
    seen = list(dict.fromkeys(int(c) for c in codes if c >= 0))
    swatches = [el.get("fill") for el in root if el.tag == SVG + "circle"][:6]  # the colour legend's, first
    assert len(seen) == 6 and len(set(swatches)) == 6
    for j, code in enumerate(seen):
        assert set(fills[codes == code]) == {swatches[j]}
    assert len(set(fills[codes < 0])) == 1


def test_legend_order_follows_the_sort():
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                                "color": {"field": "c", "sort": "descending"}}})
    root = tree(render(spec, scatter_table()))
    legend_labels = [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "start"]
    assert legend_labels == ["c", "c", "b", "a"]


PAGE = "#faf7f2"  # the default theme's background, which a colour scale's colours stand out from


def by_offset_of(stops):
    """The colour of each stop of a bar by its offset (of two at one offset, the first: the colour
    the bar runs up to there)."""
    out = {}
    for s in stops:
        out.setdefault(s.get("offset"), s.get("stop-color"))
    return out


def shown(testing, scheme, ts):
    return ["#%02x%02x%02x" % tuple(c[:3]) for c in testing.sample_scheme(scheme, ts, page=PAGE)]


def test_colour_bar_with_unique_gradient_and_labels(testing):
    t = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [0.0, 1.0, 2.0, 3.0], "v": [0.0, 250.0, 500.0, 1000.0]})
    svg = render(core.ChartSpec(mark="point", x="x", y="y", color="v"), t)
    root = tree(svg)
    grads = root.xpath("//s:linearGradient", namespaces=NS)
    assert len(grads) == 1 and grads[0].get("id") == "tarvex-colorbar-0"
    stops = grads[0].xpath("s:stop", namespaces=NS)
    assert [s.get("offset") for s in stops] == [f"{i / 10:.4f}" for i in range(11)]
    # (the scheme from where it stands out from the page)
    assert [stops[0].get("stop-color"), stops[-1].get("stop-color")] == shown(testing, "cool_blue", [0, 1])
    assert stops[-1].get("stop-color") == "#1e3a8a"
    assert root.xpath("//s:rect[@fill='url(#tarvex-colorbar-0)']", namespaces=NS)
    for label in ["0", "200", "400", "600", "800", "1000"]:
        assert label in texts(root)
    # the points use the same colour function: the largest value is the darkest stop
    assert marks(root, "circle")[-1].get("fill") == "#1e3a8a"


def test_colour_bar_samples_the_diverging_midpoint(testing):
    t = pa.table({"x": [0.0, 1.0, 2.0], "y": [0.0, 1.0, 2.0], "v": [-1.0, 0.0, 3.0]})
    spec = chart({"mark": "point", "encoding": {
        "x": {"field": "x"}, "y": {"field": "y"},
        "color": {"field": "v", "scale": {"type": "diverging", "domain": [-1, 0, 3]}}}})
    root = tree(render(spec, t))
    stops = root.xpath("//s:stop", namespaces=NS)
    circles = marks(root, "circle")
    # the value 0 is the midpoint: its mark colour is the scheme's centre where the page leaves
    # it visible (not the page's own colour), which the bar shows at the offset where the value 0
    # lies (a quarter of the way up, -1 to 3)
    centre = circles[1].get("fill")
    assert centre == shown(testing, "blue_to_red", [0.5])[0] != PAGE
    assert by_offset_of(stops)["0.2500"] == centre
    by_offset = by_offset_of(stops)
    assert by_offset["0.0000"] == circles[0].get("fill") and by_offset["1.0000"] == circles[2].get("fill")
    assert by_offset["0.5000"] != centre  # 1.0 lies beyond the midpoint


# (the labels are round values at their places along the bar, 0 among them)
@pytest.mark.parametrize("low, high, neutral_offset, labels", [
    (-1, 9, "0.1000", ["0", "2", "4", "6", "8"]),  # 0 falls on a stop; no label off the bar's step
    (-5, 10, "0.3333", ["-4", "-2", "0", "2", "4", "6", "8", "10"]),  # a stop of its own
    (-2, 8, "0.2000", ["-2", "0", "2", "4", "6", "8"]),
    (-0.1, 9, "0.0110", ["0", "2", "4", "6", "8"]),  # next to the bar's end
])
def test_colour_bar_of_a_scale_centred_on_zero(testing, low, high, neutral_offset, labels):
    # no colour scale given and the values cross zero: the bar shows the scheme's middle at 0 (as
    # far as the page leaves it visible)
    t = pa.table({"x": [0.0, 1.0, 2.0], "y": [0.0, 1.0, 2.0], "v": [float(low), 0.0, float(high)]})
    root = tree(render(core.ChartSpec(mark="point", x="x", y="y", color="v"), t))
    assert marks(root, "circle")[1].get("fill") == shown(testing, "blue_to_red", [0.5])[0] != PAGE
    by_offset = by_offset_of(root.xpath("//s:stop", namespaces=NS))
    assert by_offset[neutral_offset] == shown(testing, "blue_to_red", [0.5])[0]
    (bar,) = root.xpath("//s:rect[@fill='url(#tarvex-colorbar-0)']", namespaces=NS)
    right = f(bar, "x") + f(bar, "width")
    ticks = [el for el in root.iter(SVG + "text") if el.get("x") and abs(f(el, "x") - (right + 8)) < 1e-6]
    assert [el.text for el in ticks] == labels
    if "0" in labels:
        zero = ticks[labels.index("0")]
        offset = float(neutral_offset)
        assert f(zero, "y") - 0.35 * 11 == pytest.approx(f(bar, "y") + f(bar, "height") * (1 - offset), abs=0.01)


SI = {"n": 1e-9, "µ": 1e-6, "m": 1e-3, "k": 1e3, "M": 1e6, "G": 1e9, "T": 1e12}


def _label_value(text):
    return float(text[:-1]) * SI[text[-1]] if text[-1] in SI else float(text)


def _rgb(text):
    return np.array([int(text[i:i + 2], 16) for i in (1, 3, 5)], dtype=float)


def _bar_colours(stops, at):
    """The colours the gradient shows at an offset: both sides where it jumps."""
    out = [c0 + (c1 - c0) * (at - a) / (b - a) for (a, c0), (b, c1) in zip(stops, stops[1:]) if a <= at <= b and b > a]
    return out + [c for a, c in stops if a == at] or [stops[0][1] if at <= stops[0][0] else stops[-1][1]]


@pytest.mark.parametrize("values, viewport", [
    ([1e-9, 2e-9, 3e-9], (400.0, 300.0)),  # tiny: all read "0" with three decimals
    ([1e12 * i for i in range(1, 10)], (400.0, 300.0)),  # huge
    ([6.75e6 * i / 9 for i in range(10)], (160.0, 120.0)),  # millions on a small canvas: were cut
    ([5.0] * 4, (400.0, 300.0)),  # constant: one label
    ([-0.001, -0.0005, 0.0, 1e-5], (400.0, 300.0)),  # "-0" and repeated labels
    ([-1e-4, 0.0, 0.1, 3.0], (400.0, 300.0)),  # zero near the bottom end: its neutral stop was dropped
    ([-3.0, -0.1, 0.0, 1e-4], (400.0, 300.0)),  # and near the top end
    (list(np.linspace(-9, 1, 21)), (400.0, 300.0)),  # a midpoint far off the bar's centre
])
def test_colour_bar_labels_and_stops(values, viewport):
    t = pa.table({"x": [float(i) for i in range(len(values))], "y": [0.0] * len(values), "v": values})
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        root = tree(core.render_svg(core.ChartSpec(mark="point", x="x", y="y", color="v"), t, viewport=viewport))
    (bar,) = root.xpath("//s:rect[@fill='url(#tarvex-colorbar-0)']", namespaces=NS)
    right = f(bar, "x") + f(bar, "width")
    labels = [el.text for el in root.iter(SVG + "text") if el.get("x") and abs(f(el, "x") - (right + 8)) < 1e-6]
    lo, hi = min(values), max(values)
    # never cut, never "-0", neighbours differ, one label for constant data; each reads as a value
    # of the domain, in order up the bar
    assert labels and not [t for t in labels if "…" in t or re.fullmatch(r"-0[.0]*", t)]
    assert all(a != b for a, b in zip(labels, labels[1:]))
    assert len(labels) == 1 if lo == hi else len(labels) >= 2
    read = [_label_value(t) for t in labels]
    assert read == sorted(read) and all(lo - 0.06 * (hi - lo) <= v <= hi + 0.06 * (hi - lo) for v in read)
    # the bar shows each mark's colour at the mark's value (within 16 of 255 levels)
    stops = [(float(s.get("offset")), _rgb(s.get("stop-color"))) for s in root.xpath("//s:stop", namespaces=NS)]
    for v, mark in zip(values, marks(root, "circle")):
        at = 0.5 if hi == lo else round((v - lo) / (hi - lo), 4)
        assert min(np.abs(c - _rgb(mark.get("fill"))).max() for c in _bar_colours(stops, at)) <= 16, (v, at)


def test_size_and_shape_legends():
    t = pa.table({"x": [0.0, 1.0, 2.0], "y": [0.0, 1.0, 2.0], "s": [10.0, 20.0, 30.0], "k": ["p", "q", "p"]})
    root = tree(render(core.ChartSpec(mark="point", x="x", y="y", size="s", shape="k"), t))
    all_texts = texts(root)
    assert "s" in all_texts and "k" in all_texts and "p" in all_texts and "q" in all_texts
    assert marks(root, "rect")  # the second shape category is a square


def test_layers_and_data_sources():
    t = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [1.0, 3.0, 2.0, 4.0]})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                  "layers": [{"mark": "line"}, {"mark": "point"}]})
    root = tree(render(spec, t))
    assert len(marks(root, "polyline")) == 1 and len(marks(root, "circle")) == 4


def test_empty_layer_list_is_no_layers():
    t = pa.table({"x": [0.0, 1.0], "y": [1.0, 3.0]})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}, "layers": []})
    assert len(marks(tree(render(spec, t)), "circle")) == 2


def test_transforms_run_before_scales():
    t = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [1.0, 3.0, 2.0, 4.0]})
    spec = core.ChartSpec(mark="point", x="x", y="y2", transforms=[core.DataFilter("datum.x > 0"),
                                                                    core.DataCalculate("datum.y * 2", "y2")])
    root = tree(render(spec, t))
    assert len(marks(root, "circle")) == 3
    assert "8.0" in texts(root)


def test_flip_exchanges_the_axes():
    t = pa.table({"cat": ["a", "b", "c"], "v": [0.0, 1.0, 2.0]})
    spec = core.ChartSpec(mark="bar", x="cat", y="v", coord="flip")
    a, b, c = marks(tree(render(spec, t)), "rect")
    assert f(a, "width") == 0 and f(c, "width") == pytest.approx(2 * f(b, "width"), rel=1e-3)
    assert f(a, "x") == f(b, "x") == f(c, "x")


def test_polar_bars_are_sectors():
    t = pa.table({"cat": ["a", "b", "c"], "v": [1.0, 2.0, 3.0]})
    spec = chart({"mark": "bar", "encoding": {"x": {"field": "cat"}, "y": {"field": "v"}},
                  "coord": {"kind": "polar"}})
    root = tree(render(spec, t))
    paths = marks(root, "path")
    assert len(paths) == 3 and all(" A" in p.get("d") for p in paths)


def test_tooltips_links_and_descriptions_stay_with_their_rows():
    t = pa.table({"x": [1.0, None, 3.0], "y": [1.0, 2.0, 3.0], "name": ["first", "second", "third"],
                  "url": ["https://a.example/1", "https://a.example/2", "/third"]})
    spec = core.ChartSpec(mark="point", x="x", y="y", tooltip="name", href="url", description="name")
    root = tree(render(spec, t))
    anchors = clip_groups(root)[0].xpath("s:a", namespaces=NS)
    assert [a.get("href") for a in anchors] == ["https://a.example/1", "/third"]
    assert [a.xpath("string(s:g/s:title)", namespaces=NS) for a in anchors] == ["name: first", "name: third"]
    assert [a.xpath("string(s:g/s:desc)", namespaces=NS) for a in anchors] == ["first", "third"]


# A tooltip names its values by the channel's title, else by its field; a blank title names none.
@pytest.mark.parametrize("kw, texts", [
    ({"tooltip": core.EncodingSpec("name", title="Task")}, ["Task: first", "Task: third"]),
    ({"tooltip": core.EncodingSpec("name", title=" ")}, ["first", "third"]),
    ({"tooltip_fields": '[{"field": "name", "title": "Task"}, {"field": "y"}]'}, ["Task: first, y: 1", "Task: third, y: 3"]),
])
def test_tooltips_name_their_values_by_the_channel_title(kw, texts):
    t = pa.table({"x": [1.0, None, 3.0], "y": [1.0, 2.0, 3.0], "name": ["first", "second", "third"]})
    spec = core.ChartSpec(mark="point", x="x", y="y", **kw)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(spec, t))
    # (the row without an x has no point, and is counted: the one warning)
    assert [str(w.message) for w in caught] == [
        'MissingValueRowsLeftOut { channel: "x", field: "x", count: 1, reason: "a null, NaN or infinite value has no '
        'place on the axis" }']
    assert [g.xpath("string(s:title)", namespaces=NS) for g in clip_groups(root)[0].xpath("s:g", namespaces=NS)] == texts


def test_chart_title_description_and_background():
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                  "title": {"text": "Main", "subtitle": "Sub", "color": "#ff0000"},
                  "chart_description": "a & b"})
    svg = render(spec, scatter_table(), config={"embed_fonts": False, "background": "navy"})
    root = tree(svg)
    assert root[0].get("fill") == "#000080"
    assert root[1].tag == SVG + "desc" and root[1].text == "a & b"
    assert root[2].text == "Main" and root[2].get("fill") == "#ff0000" and root[2].get("font-weight") == "600"
    assert root[3].text == "Sub" and root[3].get("font-size") == "11.05"


def test_canvas_size_from_config():
    svg = render(core.ChartSpec(mark="point", x="x", y="y"), scatter_table(),
                 config={"width": 800, "embed_fonts": False})
    assert tree(svg).get("width") == "800" and tree(svg).get("height") == "300"


def test_independent_facet_axes_sit_on_their_marks():
    t = pa.table({"x": [0.0, 1.0, 2.0, 0.0, 1.0, 2.0], "y": [0.0, 5.0, 10.0, 0.0, 50.0, 100.0],
                  "g": ["A", "A", "A", "B", "B", "B"]})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                  "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2},
                            "resolve": {"x": "shared", "y": "independent"}}})
    root = tree(render(spec, t, viewport=(600.0, 300.0)))
    for panel, top in ((0, "10"), (1, "100")):
        circles = marks(root, "circle", panel)
        top_cy = min(f(c, "cy") for c in circles)
        labels = [el for el in root.iter(SVG + "text") if el.text == top and el.get("text-anchor") == "end"]
        assert any(float(l.get("y")) - 11 / 3 == pytest.approx(top_cy, abs=0.002) for l in labels)
    # the y title stays on the first panel only, as the layout placed it
    assert texts(root).count("y") == 1


def test_shared_facet_scales_span_every_panel():
    t = pa.table({"x": [0.0, 1.0, 0.0, 1.0], "y": [0.0, 1.0, 0.0, 10.0], "g": ["A", "A", "B", "B"],
                  "c": ["p", "q", "q", "r"]})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "c"}},
                  "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}})
    root = tree(render(spec, t, viewport=(600.0, 300.0)))
    a = marks(root, "circle", 0)
    b = marks(root, "circle", 1)
    # the same value sits at the same height in both panels; A's top point is far below B's
    assert f(a[0], "cy") == pytest.approx(f(b[0], "cy"), abs=0.001)
    assert f(a[1], "cy") > f(b[1], "cy") + 50
    # one category, one colour in every panel
    assert a[1].get("fill") == b[0].get("fill")


def test_domain_parameter_applies_to_the_axes():
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"},
                                                "y": {"field": "y", "scale": {"type": "linear", "domainParam": "d"}}},
                  "params": [{"name": "d", "kind": "variable", "value": [0, 100]}]})
    labels = texts(tree(render(spec, scatter_table())))
    assert "100" in labels and "90" in labels


def test_chart_config_overlay():
    spec = core.ChartSpec(mark="point", x="x", y="y", color="c")
    root = tree(render(spec, scatter_table(), chart_config={
        "axis_x": {"tick_values": [2, 4], "title_color": "#00ff00"},
        "grid": {"x": False},
        "color": {"range": ["#000000", "#ffffff"]},
        "title": {"font_size": 20}}))
    x_labels = [t.text for t in root.iter(SVG + "text")
                if t.get("text-anchor") == "middle" and t.get("font-weight") is None]
    assert x_labels[:2] == ["2", "4"]
    assert [t for t in root.iter(SVG + "text") if t.text == "x"][0].get("fill") == "#00ff00"
    # palette override: marks and legend swatches alike
    fills = [c.get("fill") for c in marks(root, "circle")]
    assert set(fills) == {"#000000", "#ffffff"}
    swatches = [el.get("fill") for el in root if el.tag == SVG + "circle"]
    assert swatches == ["#000000", "#ffffff", "#000000"]
    # no grid at all
    assert not [l for l in root if l.tag == SVG + "line" and l.get("stroke") == "#d6d3d1"]


def test_continuous_colour_override_reaches_marks_and_bar():
    t = pa.table({"x": [0.0, 1.0], "y": [0.0, 1.0], "v": [0.0, 10.0]})
    root = tree(render(core.ChartSpec(mark="point", x="x", y="y", color="v"), t,
                       chart_config={"color": {"domain": [0, 20], "range": ["#000000", "#ffffff"]}}))
    assert [c.get("fill") for c in marks(root, "circle")] == ["#000000", "#808080"]
    stops = [s.get("stop-color") for s in root.xpath("//s:stop", namespaces=NS)]
    assert stops[0] == "#000000" and stops[5] == "#808080" and stops[-1] == "#ffffff"
    assert "20" in texts(root)


def test_warnings_are_forwarded_in_order():
    t = pa.table({"x": [float(i) for i in range(12)], "y": [float(i) for i in range(12)],
                  "c": [f"k{i}" for i in range(12)]})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        render(core.ChartSpec(mark="point", x="x", y="y", color="c"), t)
    texts_ = [str(w.message) for w in caught]
    assert texts_[0] == "ColorPaletteOverflowed { categories: 12 }"
    assert all(w.category is UserWarning for w in caught)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="ColorPaletteOverflowed"):
            render(core.ChartSpec(mark="point", x="x", y="y", color="c"), t)


def test_empty_panel_and_layout_warnings():
    t = pa.table({"x": [0.0, 1.0], "y": [0.0, 1.0]})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        # one pixel inside the paddings: no plot, whatever texts are left out
        svg = render(core.ChartSpec(mark="point", x="x", y="y"), t, viewport=(33.0, 300.0))
    assert any(str(w.message).startswith("Layout(PanelCollapsed") for w in caught)
    assert any(str(w.message) == "EmptyPanel { panel_index: 0 }" for w in caught)
    assert not tree(svg).xpath("//s:clipPath", namespaces=NS)


def test_axis_lines_run_straight_along_the_plot_edges():
    # The layout gives each axis line as a one-pixel-thick rectangle; the line itself runs
    # along the long side, neither slanted nor cut short.
    svg = render(core.ChartSpec(mark="point", x="x", y="y"), scatter_table())
    lines = [e for e in tree(svg).iter(SVG + "line") if e.get("stroke") == "#6b7280"]
    domain = [e for e in lines if abs(f(e, "x2") - f(e, "x1")) > 10 or abs(f(e, "y2") - f(e, "y1")) > 10]
    assert len(domain) == 2
    for e in domain:
        assert f(e, "x1") == f(e, "x2") or f(e, "y1") == f(e, "y2")
