"""Broken axes against hand-worked pixel positions, on linear and log scales."""
import math
import re

import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import NS, SVG, after_marks, chart, clip_groups, f, marks, plot_rect, render, tree

TOL = 0.005
HIDDEN = -99999.0


def spec(mark="point", y_scale=None, x_scale=None, x="x", y="y", **extra):
    return chart({"mark": mark, "encoding": {
        "x": {"field": x, "scale": x_scale or {"type": "linear", "domain": [0, 10]}},
        "y": {"field": y, "scale": y_scale or {"type": "linear", "domain": [0, 100]}}}, **extra})


def points(ys, xs=None):
    xs = xs if xs is not None else [float(i + 1) for i in range(len(ys))]
    return pa.table({"x": xs, "y": ys})


def broken(sp, data, *breaks, annotations=(), extra=(), viewport=(400.0, 300.0)):
    structural = [{"type": "break_axis", **b} for b in breaks] + list(extra)
    return render(sp, data, viewport=viewport,
                  chart_config={"structural": structural, "annotations": list(annotations)})


def markers(root):
    return [el for el in after_marks(root) if el.get("stroke") == "#6b7280"]


def test_one_gap_on_a_linear_y_axis():
    ys = [20.0, 40.0, 50.0, 60.0, 80.0, 100.0]
    root = tree(broken(spec(), points(ys), {"axis": "y", "gaps": [[40, 60]]}))
    x, y, w, h = plot_rect(root)
    B, S = y + h, (h - 12) / 2
    want = [B - S / 2, B - S, HIDDEN, B - S - 12, B - S - 12 - S / 2, y]
    assert [f(c, "cy") for c in marks(root, "circle")] == pytest.approx(want, abs=TOL)
    # the marker: two slash lines on the axis line, at the middle of the break
    p, c = B - S - 6, x
    first, second = markers(root)
    assert [f(first, k) for k in ("x1", "y1", "x2", "y2")] == pytest.approx([c - 3, p - 6, c + 3, p + 6], abs=TOL)
    assert [f(second, k) for k in ("x1", "y1", "x2", "y2")] == pytest.approx([c + 3, p - 6, c + 9, p + 6], abs=TOL)
    assert first.get("stroke-width") == "1"


def test_one_gap_on_a_log_y_axis():
    ys = [1.0, 5.0, 10.0, 30.0, 100.0, 1000.0, 10000.0]
    sp = spec(y_scale={"type": "log", "domain": [1, 10000]})
    root = tree(broken(sp, points(ys), {"axis": "y", "gaps": [[10, 100]]}))
    x, y, w, h = plot_rect(root)
    # decades 0-1 and 2-4 stay: a third and two thirds of the height less the break
    B, S1, S2 = y + h, (h - 12) / 3, 2 * (h - 12) / 3
    want = [B, B - math.log10(5) * S1, B - S1, HIDDEN, B - S1 - 12, B - S1 - 12 - S2 / 2, y]
    assert [f(c, "cy") for c in marks(root, "circle")] == pytest.approx(want, abs=TOL)


def test_two_gaps_on_the_x_axis():
    xs = [1.0, 2.5, 4.0, 9.0, 10.0]
    root = tree(broken(spec(), points([50.0] * 5, xs), {"axis": "x", "gaps": [[6, 8], [2, 3]], "break_size": 10}))
    x, y, w, h = plot_rect(root)
    A = w - 20  # pieces of 2, 3 and 2 units share it
    want = [x + A / 7, HIDDEN, x + 2 * A / 7 + 10 + A / 7, x + 5 * A / 7 + 20 + A / 7, x + w]
    assert [f(c, "cx") for c in marks(root, "circle")] == pytest.approx(want, abs=TOL)
    assert len(markers(root)) == 4


@pytest.mark.parametrize("style, shape", [("slash", ["line", "line"]), ("gap", []),
                                          ("zigzag", ["path:6"]), ("wave", ["path:21"])])
def test_marker_styles(style, shape):
    root = tree(broken(spec(), points([20.0]), {"axis": "y", "gaps": [[40, 60]], "break_style": style}))
    got = []
    for el in markers(root):
        name = el.tag.replace(SVG, "")
        if name == "path":
            assert el.get("fill") == "none"
            name += f":{len(re.findall('[ML]', el.get('d')))}"
        got.append(name)
    assert got == shape


def test_wave_and_zigzag_geometry():
    root = tree(broken(spec(), points([20.0]), {"axis": "x", "gaps": [[4, 6]], "break_style": "zigzag"}))
    x, y, w, h = plot_rect(root)
    (zig,) = markers(root)
    p, c = x + (w - 12) / 2 + 6, y + h  # on the x axis line
    nums = [float(v) for v in re.findall(r"-?[\d.]+", zig.get("d"))]
    xs_, ys_ = nums[0::2], nums[1::2]
    assert xs_ == pytest.approx([p - 6, p - 6, p - 3, p, p + 3, p + 6], abs=TOL)
    assert ys_ == pytest.approx([c - 5, c - 5, c + 5, c - 5, c + 5, c - 5], abs=TOL)
    root = tree(broken(spec(), points([20.0]), {"axis": "x", "gaps": [[4, 6]], "break_style": "wave"}))
    (wave,) = markers(root)
    nums = [float(v) for v in re.findall(r"-?[\d.]+", wave.get("d"))]
    assert nums[1::2] == pytest.approx([c] + [c + 4 * math.sin(2 * math.pi * k / 20) for k in range(1, 21)], abs=TOL)


def test_the_x_axis_breaks():
    root = tree(broken(spec(), points([50.0], [5.0]), {"axis": "x", "gaps": [[4, 6]]}))
    assert f(marks(root, "circle")[0], "cx") == HIDDEN


@pytest.mark.parametrize("gaps, same_as", [
    ([[20, 50], [30, 40]], [[20, 50]]),
    ([[20, 40], [35, 60]], [[20, 60]]),
    ([[60, 70], [20, 30]], [[20, 30], [60, 70]]),
    ([[20, 30], [30, 40]], [[20, 40]]),
])
def test_overlapping_gaps_merge(gaps, same_as):
    data = points([10.0, 25.0, 45.0, 65.0, 90.0])
    assert broken(spec(), data, {"axis": "y", "gaps": gaps}) == broken(spec(), data, {"axis": "y", "gaps": same_as})


def test_breaks_on_one_axis_merge():
    data = points([10.0, 25.0, 45.0, 65.0, 90.0])
    two = broken(spec(), data, {"axis": "y", "gaps": [[20, 30]], "break_style": "wave"},
                 {"axis": "y", "gaps": [[60, 70]], "break_size": 30})
    one = broken(spec(), data, {"axis": "y", "gaps": [[20, 30], [60, 70]], "break_style": "wave"})
    assert two == one


def test_gap_from_below_the_domain():
    root = tree(broken(spec(), points([30.0, 65.0, 100.0, 20.0]), {"axis": "y", "gaps": [[-10, 30]]}))
    x, y, w, h = plot_rect(root)
    B = y + h
    want = [B, B - 0.5 * (h - 12), y + 12, HIDDEN]
    assert [f(c, "cy") for c in marks(root, "circle")] == pytest.approx(want, abs=TOL)
    assert markers(root) == []


@pytest.mark.parametrize("gaps", [[[200, 300]], [[-50, -10]], [[60, 40]], [[50, 50]]])
def test_gaps_that_leave_nothing_out_change_nothing(gaps):
    data = points([10.0, 50.0, 90.0])
    assert broken(spec(), data, {"axis": "y", "gaps": gaps}) == render(spec(), data)


def test_line_is_cut_at_the_gap_edges():
    t = pa.table({"x": [0.0, 5.0, 10.0], "y": [20.0, 50.0, 80.0]})
    svg = broken(spec("line"), t, {"axis": "y", "gaps": [[40, 60]]})
    root = tree(svg)
    x, y, w, h = plot_rect(root)
    B, S = y + h, (h - 12) / 2
    X = lambda v: x + v / 10 * w  # noqa: E731
    (group,) = [g for g in clip_groups(root)[0] if g.tag == SVG + "g"]
    runs = [[tuple(map(float, p.split(","))) for p in pl.get("points").split()] for pl in group]
    want = [[(X(0), B - S / 2), (X(0) + 2 / 3 * (X(5) - X(0)), B - S)],
            [(X(5) + 1 / 3 * (X(10) - X(5)), B - S - 12), (X(10), B - S - 12 - S / 2)]]
    assert len(runs) == 2
    for got, exp in zip(runs, want):
        assert [c for pt in got for c in pt] == pytest.approx([c for pt in exp for c in pt], abs=TOL)
    assert all(pl.get("stroke") == "#2563eb" for pl in group)
    assert "99999" not in svg


def test_step_line_is_split_not_drawn_off_the_canvas():
    t = pa.table({"x": [0.0, 5.0, 10.0], "y": [20.0, 50.0, 80.0]})
    step = spec("line", mark_style={"interpolate": "step-after"})
    root = tree(broken(step, t, {"axis": "y", "gaps": [[40, 60]]}))
    (path,) = marks(root, "path")
    d = path.get("d")
    assert "99999" not in d and d.count("M") == 2 and "H" not in d and "V" not in d


def test_bars_end_at_the_gap():
    t = pa.table({"c": ["a", "b", "c"], "v": [30.0, 50.0, 90.0]})
    sp = chart({"mark": "bar", "encoding": {"x": {"field": "c"},
                                            "y": {"field": "v", "scale": {"type": "linear", "domain": [0, 100]}}}})
    root = tree(broken(sp, t, {"axis": "y", "gaps": [[40, 60]]}))
    x, y, w, h = plot_rect(root)
    B, S = y + h, (h - 12) / 2
    got = [(f(r, "y"), f(r, "height")) for r in marks(root, "rect")]
    want = [(B - 0.75 * S, 0.75 * S), (B - S, S), (B - 1.75 * S - 12, 1.75 * S + 12)]
    assert [v for pair in got for v in pair] == pytest.approx([v for pair in want for v in pair], abs=TOL)


def test_area_vertices_in_a_gap_go_to_its_nearer_edge():
    t = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [20.0, 45.0, 58.0, 80.0]})
    root = tree(broken(spec("area"), t, {"axis": "y", "gaps": [[40, 60]]}))
    x, y, w, h = plot_rect(root)
    B, S = y + h, (h - 12) / 2
    (path,) = marks(root, "path")
    nums = [float(v) for v in re.findall(r"-?[\d.]+", path.get("d"))]
    assert nums[1:8:2] == pytest.approx([B - S / 2, B - S, B - S - 12, B - 1.5 * S - 12], abs=TOL)
    assert path.get("d").endswith("Z")


def test_axis_ticks_labels_and_grid_follow_the_break():
    data = points([0.0, 100.0])
    plain = tree(render(spec(), data))
    root = tree(broken(spec(), data, {"axis": "y", "gaps": [[40, 60]]}))
    x, y, w, h = plot_rect(root)
    B, S = y + h, (h - 12) / 2
    # each piece has ticks of its own (about one per 40 px: 0, 20, 40 and 60, 80, 100), each
    # with its grid line where the break puts it
    at = {v: B - S * v / 40 if v <= 40 else B - S - 12 - S * (v - 60) / 40 for v in range(0, 101, 20)}
    grid = sorted(f(el, "y1") for el in root if el.tag == SVG + "line" and el.get("stroke") == "#d6d3d1"
                  and el.get("y1") == el.get("y2"))
    assert grid == pytest.approx(sorted(p for v, p in at.items() if v != 0), abs=TOL)
    # 40 and 60 stand 12 px apart, less than a line: the labels are thinned to every other tick
    labels = {el.text: f(el, "y") for el in root.iter(SVG + "text") if el.get("text-anchor") == "end"}
    assert set(labels) == {"0", "40", "80", "100"}
    for text, y_label in labels.items():
        assert y_label == pytest.approx(at[int(text)] + 11 / 3, abs=TOL)
    # the axis title stays; the x axis' tick marks keep their length
    title = lambda r: [(el.get("x"), el.get("y")) for el in r.iter(SVG + "text") if el.text == "y"]  # noqa: E731
    assert title(root) == title(plain)
    x_ticks = [el for el in root if el.tag == SVG + "line" and el.get("x1") == el.get("x2")
               and el.get("stroke") == "#6b7280" and f(el, "y1") == pytest.approx(B, abs=TOL)]
    assert x_ticks and all(f(t, "y2") - f(t, "y1") == pytest.approx(4, abs=TOL) for t in x_ticks)


@pytest.mark.parametrize("section", ["axis_y", "axis"])
def test_given_tick_values_stay_the_ticks_of_a_broken_axis(section):
    data = points([0.0, 100.0])
    structural = [{"type": "break_axis", "axis": "y", "gaps": [[40, 60]]}]
    root = tree(render(spec(), data, chart_config={"structural": structural,
                                                   section: {"tick_values": [10, 30, 70, 90]}}))
    x, y, w, h = plot_rect(root)
    B, S = y + h, (h - 12) / 2
    at = {10: B - S / 4, 30: B - 3 * S / 4, 70: B - S - 12 - S / 4, 90: B - S - 12 - 3 * S / 4}
    labels = {el.text: f(el, "y") for el in root.iter(SVG + "text") if el.get("text-anchor") == "end"}
    assert set(labels) == {"10", "30", "70", "90"}
    for text, y_label in labels.items():
        assert y_label == pytest.approx(at[int(text)] + 11 / 3, abs=TOL)


def test_categorical_axis_draws_markers_and_moves_nothing():
    t = pa.table({"c": ["a", "b", "c", "d"], "v": [1.0, 2.0, 3.0, 4.0]})
    sp = chart({"mark": "bar", "encoding": {"x": {"field": "c"}, "y": {"field": "v"}}})
    root = tree(broken(sp, t, {"axis": "x", "gaps": [[0.25, 0.5]]}))
    plain = tree(render(sp, t))
    assert [r.attrib for r in marks(root, "rect")] == [r.attrib for r in marks(plain, "rect")]
    x, y, w, h = plot_rect(root)
    first = markers(root)[0]
    assert f(first, "x1") == pytest.approx(x + (w - 12) / 3 + 6 - 6, abs=TOL)


def test_annotations_at_data_values_follow_the_break():
    notes = [{"type": "text", "x": 5, "y": 80, "text": "a"}, {"type": "text", "x": 5, "y": 45, "text": "b"},
             {"type": "text", "x": {"norm": 0.5}, "y": {"norm": 0.5}, "text": "c"}]
    root = tree(broken(spec(), points([80.0, 40.0], [5.0, 5.0]), {"axis": "y", "gaps": [[40, 60]]}, annotations=notes))
    x, y, w, h = plot_rect(root)
    at80, at40 = marks(root, "circle")
    a, b, c = [el for el in after_marks(root) if el.tag == SVG + "text"]
    assert a.get("y") == at80.get("cy") and b.get("y") == at40.get("cy")
    assert f(c, "y") == pytest.approx(y + h / 2, abs=TOL)
    # the markers come after the chart's own annotations
    assert after_marks(root)[-1].get("stroke") == "#6b7280"


def test_secondary_axis_is_not_moved():
    data = pa.table({"x": [1.0, 2.0, 3.0], "y": [10.0, 50.0, 90.0], "z": [1.0, 2.0, 3.0]})
    secondary = {"type": "secondary_y", "field": "z"}
    with_break = tree(broken(spec(), data, {"axis": "y", "gaps": [[40, 60]]}, extra=[secondary]))
    without = tree(render(spec(), data, chart_config={"structural": [secondary]}))
    path = lambda r: [p.get("d") for p in marks(r, "path")]  # noqa: E731
    labels = lambda r: [(el.text, el.get("y")) for el in r.iter(SVG + "text") if el.get("text-anchor") == "start"]  # noqa: E731
    assert path(with_break) == path(without) and labels(with_break) == labels(without)
    assert [f(c, "cy") for c in marks(with_break, "circle")][1] == HIDDEN


def test_polar_panels_take_no_break():
    t = pa.table({"cat": ["a", "b", "c"], "v": [1.0, 2.0, 3.0]})
    sp = chart({"mark": "bar", "encoding": {"x": {"field": "cat"}, "y": {"field": "v"}}, "coord": {"kind": "polar"}})
    assert broken(sp, t, {"axis": "y", "gaps": [[1.5, 2.5]]}) == render(sp, t)


def test_each_facet_panel_breaks_its_own_axis():
    t = pa.table({"x": [1.0, 2.0, 1.0, 2.0], "y": [20.0, 50.0, 20.0, 80.0], "g": ["A", "A", "B", "B"]})
    sp = spec(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}})
    root = tree(broken(sp, t, {"axis": "y", "gaps": [[40, 60]]}, viewport=(600.0, 300.0)))
    a = [f(c, "cy") for c in marks(root, "circle", 0)]
    b = [f(c, "cy") for c in marks(root, "circle", 1)]
    assert a[0] == pytest.approx(b[0], abs=TOL) and a[1] == HIDDEN and b[1] != HIDDEN
    slashes = [el for el in root if el.tag == SVG + "line" and el.get("stroke") == "#6b7280"
               and f(el, "x2") - f(el, "x1") == pytest.approx(6) and f(el, "y2") - f(el, "y1") == pytest.approx(12)]
    assert len(slashes) == 4


def test_the_broken_chart_still_rasterises():
    svg = broken(spec("line"), pa.table({"x": [0.0, 5.0, 10.0], "y": [20.0, 50.0, 80.0]}),
                 {"axis": "y", "gaps": [[40, 60]], "break_style": "wave"})
    assert core.rasterize_svg(svg, scale=1.0).startswith(b"\x89PNG")
    assert tree(svg).xpath("//s:polyline", namespaces=NS)


def test_ribbons_polygons_and_extent_rects_keep_their_outlines():
    lin = {"type": "linear", "domain": [0, 100]}
    ribbon = chart({"mark": "ribbon", "encoding": {"x": {"field": "x", "scale": {"type": "linear", "domain": [0, 10]}},
                                                   "y": {"field": "lo", "scale": lin}, "y2": {"field": "hi"}}})
    t = pa.table({"x": [1.0, 2.0, 3.0], "lo": [10.0, 45.0, 20.0], "hi": [30.0, 55.0, 90.0]})
    root = tree(broken(ribbon, t, {"axis": "y", "gaps": [[40, 60]]}))
    x, y, w, h = plot_rect(root)
    B, S = y + h, (h - 12) / 2
    (outline,) = marks(root, "path")
    ys_ = [float(v) for v in re.findall(r"-?[\d.]+", outline.get("d"))][1::2]
    assert "99999" not in outline.get("d")
    # 45 goes down to the gap's lower edge, 55 up to its upper edge
    assert B - S in [pytest.approx(v, abs=TOL) for v in ys_] and B - S - 12 in [pytest.approx(v, abs=TOL) for v in ys_]
    poly = chart({"mark": "polygon", "mark_style": {"detail": "id"}, "encoding": {
        "x": {"field": "x", "scale": {"type": "linear", "domain": [0, 10]}}, "y": {"field": "y", "scale": lin}}})
    t = pa.table({"x": [1.0, 5.0, 9.0], "y": [10.0, 50.0, 90.0], "id": [1, 1, 1]})
    root = tree(broken(poly, t, {"axis": "y", "gaps": [[40, 60]]}))
    (shape,) = marks(root, "path")
    assert "99999" not in shape.get("d")
    rect = chart({"mark": "rect", "encoding": {"x": {"field": "x", "scale": {"type": "linear", "domain": [0, 10]}},
                                               "x2": {"field": "x2"}, "y": {"field": "y", "scale": lin},
                                               "y2": {"field": "y2"}}})
    t = pa.table({"x": [1.0], "x2": [3.0], "y": [20.0], "y2": [50.0]})
    (r,) = marks(tree(broken(rect, t, {"axis": "y", "gaps": [[40, 60]]})), "rect")
    assert (f(r, "y"), f(r, "height")) == pytest.approx((B - S, S / 2), abs=TOL)
