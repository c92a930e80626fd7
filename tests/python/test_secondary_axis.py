"""The secondary y axis of the chart configuration: its axis on the right and its series."""
import json
import math
import re

import numpy as np
import pyarrow as pa
import pytest

import tarvex._core as core
from interactive_schema import validate
from render_helpers import NS, SVG, chart, clip_groups, f, plot_rect, render, tree
from test_interactive import records

TOL = 0.005


def spec(x_scale=None, x_field="x"):
    x = {"field": x_field}
    if x_scale:
        x["scale"] = x_scale
    return chart({"mark": "point", "encoding": {"x": x, "y": {"field": "y"}}})


def draw(data, sp=None, **secondary):
    secondary = {"type": "secondary_y", "field": "z", **secondary}
    return tree(render(sp or spec({"type": "linear", "domain": [0, 10]}), data,
                       chart_config={"structural": [secondary]}))


def right_axis(root):
    """Tick lines and labels right of the plot, in order."""
    x, y, w, h = plot_rect(root)
    right = x + w
    ticks = [el for el in root if el.tag == SVG + "line" and f(el, "x1") == pytest.approx(right, abs=TOL)
             and f(el, "x2") == pytest.approx(right + 4, abs=TOL)]
    labels = [el for el in root if el.tag == SVG + "text" and el.get("text-anchor") == "start"]
    return ticks, labels


def series(root):
    """The secondary series: the clipped nodes not painted like the chart's own points."""
    return [el for el in clip_groups(root)[0] if el.get("fill") != "#2563eb"]


def table(z, x=None):
    x = x if x is not None else [float(i) for i in range(len(z))]
    return pa.table({"x": x, "y": [1.0] * len(z), "z": z})


def inset(root):
    """The ends of the value range on the plot: drawn in by 5% of its height, 8 px at most."""
    x, y, w, h = plot_rect(root)
    m = min(0.05 * h, 8.0)
    return y + h - m, y + m


def reading(root):
    """A function from a height on the plot to the value the right axis's labels state there."""
    ticks, labels = right_axis(root)
    pairs = [(f(l, "y") - 11 / 3, float(l.text)) for l in labels]
    (p0, v0), (p1, v1) = pairs[0], pairs[-1]
    return lambda py: v0 + (py - p0) * (v1 - v0) / (p1 - p0)


def test_labels_of_a_short_axis_stand_a_line_apart():
    data = table([10.0, 35.0, 60.0])
    root = tree(render(spec({"type": "linear", "domain": [0, 10]}), data, viewport=(300.0, 90.0),
                       chart_config={"structural": [{"type": "secondary_y", "field": "z"}]}))
    ticks, labels = right_axis(root)
    # eleven ticks at round values 5 apart: the labels kept stand a line apart, from the bottom
    assert len(ticks) == 11 and [l.text for l in labels] == ["10", "50"]
    ys = [f(l, "y") for l in labels]
    assert ys[0] - ys[1] >= 11 * 1.2


def test_axis_ticks_labels_and_title():
    root = draw(table([10.0, 35.0, 60.0]))
    x, y, w, h = plot_rect(root)
    ticks, labels = right_axis(root)
    # round values, as the first axis takes them, over the plot drawn in at its ends
    assert [l.text for l in labels] == [str(v) for v in range(10, 61, 5)]
    low, high = inset(root)
    assert f(ticks[0], "y1") == pytest.approx(low, abs=TOL) and f(ticks[-1], "y1") == pytest.approx(high, abs=TOL)
    for t, l in zip(ticks, labels):
        assert f(l, "x") == pytest.approx(x + w + 4 + 2, abs=TOL)
        assert f(l, "y") == pytest.approx(f(t, "y1") + 11 / 3, abs=TOL)
        assert l.get("fill") == "#6b7280" and t.get("stroke") == "#6b7280"
    axis = [el for el in root if el.tag == SVG + "line" and f(el, "x1") == pytest.approx(x + w, abs=TOL)
            and f(el, "x2") == pytest.approx(x + w, abs=TOL) and f(el, "y1") == pytest.approx(y, abs=TOL)
            and el.get("stroke") == "#6b7280"]
    assert len(axis) == 1
    assert f(axis[0], "y2") == pytest.approx(y + h, abs=TOL)
    # titled with its field as the first axis is with its own, turned to read down beside the
    # labels, and all of it on the canvas: room was reserved on the right
    (title,) = [t for t in root.iter(SVG + "text") if t.text == "z"]
    (first,) = [t for t in root.iter(SVG + "text") if t.text == "y"]
    assert {k: title.get(k) for k in ("font-size", "font-weight", "fill")} == {
        k: first.get(k) for k in ("font-size", "font-weight", "fill")}
    assert title.get("transform").startswith("rotate(90 ") and f(title, "y") == pytest.approx(y + h / 2, abs=TOL)
    widest = max(0.6 * 11 * len(l.text) for l in labels)
    assert x + w + 6 + widest < f(title, "x") < 400 - 13


@pytest.mark.parametrize("lo, hi", [(2468100.0, 2468460.0), (0.33331, 0.3334), (1e12, 1e12 + 5),
                                    (-1.000004e-6, -1e-6), (1.7e9, 1.7e9 + 9)])
def test_labels_of_a_narrow_range_state_their_ticks(lo, hi):
    from fractions import Fraction
    root = draw(table([lo, (lo + hi) / 2, hi]))
    ticks, labels = right_axis(root)
    texts = [l.text for l in labels]
    assert len(texts) >= 3 and len(set(texts)) == len(texts), texts
    values = [Fraction(t) for t in texts]
    step = values[1] - values[0]
    # round values evenly apart, inside the extent, each standing at its height on the axis
    assert all(b - a == step for a, b in zip(values, values[1:]))
    assert lo <= float(values[0]) and float(values[-1]) <= hi
    low, high = inset(root)
    for text, l in zip(texts, labels):
        at = Fraction(lo) + (Fraction(low) - Fraction(f(l, "y") - 11 / 3)) / (Fraction(low) - Fraction(high)) * (
            Fraction(hi) - Fraction(lo))
        assert abs(Fraction(text) - at) <= step / 100, (text, float(at))
    # and fits on the canvas
    assert all(f(l, "x") + 0.6 * 11 * len(l.text) < 400 for l in labels)


@pytest.mark.parametrize("mark", ["point", "line", "bar"])
@pytest.mark.parametrize("viewport", [(240.0, 180.0), (560.0, 360.0), (1600.0, 1000.0)])
def test_the_series_reads_its_values_through_its_axis(mark, viewport):
    z = [12.3, 15.9, 13.1, 14.7, 12.0]
    root = tree(render(spec(), table(z), viewport=viewport,
                       chart_config={"structural": [{"type": "secondary_y", "field": "z", "mark": mark}]}))
    value = reading(root)
    x, y, w, h = plot_rect(root)
    drawn = series(root)
    if mark == "point":
        assert [value(f(c, "cy")) for c in drawn] == pytest.approx(z, abs=1e-3)
        # whole inside the plot, the ends too
        assert all(y <= f(c, "cy") - f(c, "r") and f(c, "cy") + f(c, "r") <= y + h for c in drawn)
    elif mark == "line":
        (path,) = drawn
        ys = [float(v) for v in re.findall(r"[ML]\s*[-\d.]+[ ,]([-\d.]+)", path.get("d"))]
        assert [value(v) for v in ys] == pytest.approx(z, abs=1e-3)
    else:
        assert [value(f(r, "y")) for r in drawn] == pytest.approx(z, abs=1e-3)
        assert [value(f(r, "y") + f(r, "height")) for r in drawn] == pytest.approx([0] * len(z), abs=1e-3)


def test_constant_column_and_line_series():
    root = draw(table([5.0, 5.0, 5.0]))
    assert [l.text for l in right_axis(root)[1]] == ["4.5", "4.6", "4.7", "4.8", "4.9", "5.0", "5.1", "5.2", "5.3",
                                                     "5.4", "5.5"]
    (path,) = series(root)
    assert path.tag == SVG + "path" and path.get("fill") == "none"
    assert path.get("stroke") == "#65a30d" and path.get("stroke-width") == "1.5"
    assert path.get("d").count("M") == 1 and path.get("d").count("L") == 2


PALETTES = ["tableau10", "okabe_ito", "set1", "set2", "paired", "pastel", "dark2", "paper_ink", "slate_citrus",
            "arctic_signal"]


@pytest.mark.parametrize("palette", PALETTES)
def test_the_default_colour_is_none_the_palette_uses(palette):
    from render_helpers import marks
    # eight categories: every colour of the palettes of eight, the first eight of the others
    t = table([1.0, 3.0, 2.0, 4.0, 1.5, 2.5, 3.5, 0.5]).append_column("c", pa.array(list("pqrstuvw")))
    for encoding, kw in (({}, {"theme": {"color_scheme": palette}}),
                         ({"color": {"field": "c", "scheme": palette}}, {})):
        doc = {"mark": "bar", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}} | encoding}
        root = tree(render(chart(doc), t, chart_config={"structural": [{"type": "secondary_y", "field": "z"}]}, **kw))
        used = {b.get("fill") for b in marks(root, "rect")}
        (line,) = marks(root, "path")
        colour = line.get("stroke")
        rgb = [int(colour[k:k + 2], 16) for k in (1, 3, 5)]
        for other in used | {"#2563eb"}:
            o = [int(other[k:k + 2], 16) for k in (1, 3, 5)]
            assert math.dist(rgb, o) > 60, (palette, colour, other)


def test_line_series_breaks_at_missing_values():
    root = draw(table([1.0, 2.0, None, 4.0, 5.0]), mark="line")
    (path,) = series(root)
    d = path.get("d")
    assert d.startswith("M") and d.count("M") == 2 and d.count("L") == 2


def test_points_with_opacity():
    root = draw(table([1.0, 3.0]), mark="point", opacity=0.5)
    x, y, w, h = plot_rect(root)
    dots = series(root)
    assert [d.tag for d in dots] == [SVG + "circle"] * 2
    assert dots[0].get("fill") == "rgba(101,163,13,0.502)" and dots[0].get("r") == "3"
    low, high = inset(root)
    assert f(dots[0], "cy") == pytest.approx(low, abs=TOL) and f(dots[1], "cy") == pytest.approx(high, abs=TOL)
    assert f(dots[1], "cx") == pytest.approx(x + 0.1 * w, abs=TOL)
    assert draw(table([1.0, 3.0]), mark="circle", color="navy").xpath(
        "//s:circle[@fill='#000080']", namespaces=NS)


@pytest.mark.parametrize("xs, width", [([0.0, 4.0, 5.0], lambda w: 0.08 * w), ([0.0, 0.0, 10.0], lambda w: 2.0),
                                       ([3.0], lambda w: 0.6 * w)])
def test_bar_width_from_the_closest_positions(xs, width):
    root = draw(table([2.0 + i for i in range(len(xs))], x=xs), mark="bar")
    x, y, w, h = plot_rect(root)
    bars = series(root)
    assert len(bars) == len(xs)
    for b, xv in zip(bars, xs):
        assert f(b, "width") == pytest.approx(width(w), abs=TOL)
        assert f(b, "x") + f(b, "width") / 2 == pytest.approx(x + xv / 10 * w, abs=TOL)
    # 0 is outside the column's extent: the axis reaches it, and the bars stand on its low end
    assert f(bars[0], "y") + f(bars[0], "height") == pytest.approx(inset(root)[0], abs=TOL)


def test_bars_stand_on_zero_inside_the_extent():
    root = draw(table([-1.0, 3.0]), mark="rect")
    neg, pos = series(root)
    low, high = inset(root)
    zero = low + (high - low) / 4
    assert f(neg, "y") == pytest.approx(zero, abs=TOL) and f(neg, "height") == pytest.approx((low - high) / 4, abs=TOL)
    assert f(pos, "y") == pytest.approx(high, abs=TOL) and f(pos, "y") + f(pos, "height") == pytest.approx(zero, abs=TOL)


def test_categorical_x_skips_categories_outside_its_domain():
    t = pa.table({"c": ["a", "b", "q", "c"], "y": [1.0] * 4, "z": [1.0, 2.0, 3.0, 4.0]})
    sp = spec({"type": "point", "domain": ["a", "b", "c"]}, x_field="c")
    root = draw(t, sp=sp)
    (path,) = series(root)
    d = path.get("d")
    assert d.count("M") == 2 and d.count("L") == 1


def test_missing_or_text_columns():
    t = table([1.0, 2.0])
    with pytest.raises(ValueError, match=r"^unknown column 'nope' referenced by chart_config \(structural\[0\]\.field; "):
        draw(t, field="nope")
    text = pa.table({"x": [0.0, 1.0], "y": [1.0, 1.0], "z": ["p", "q"]})
    root = draw(text)
    assert [l.text for l in right_axis(root)[1]] == ["0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8",
                                                     "0.9", "1.0"]
    assert series(root) == []


def test_each_facet_panel_gets_its_own_axis():
    t = pa.table({"x": [0.0, 1.0, 0.0, 1.0], "y": [1.0] * 4, "z": [0.0, 5.0, 0.0, 50.0], "g": ["A", "A", "B", "B"]})
    sp = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}})
    root = tree(render(sp, t, viewport=(700.0, 300.0),
                       chart_config={"structural": [{"type": "secondary_y", "field": "z"}]}))
    labels = [el.text for el in root.iter(SVG + "text") if el.get("text-anchor") == "start"]
    half = ["0"] + [f"{v / 2:.1f}" for v in range(1, 11)]  # (one form: the same decimals)
    assert labels == half + [f"{v}" for v in range(0, 51, 5)]
    # each panel's axis titled
    assert [el.text for el in root.iter(SVG + "text") if (el.get("transform") or "").startswith("rotate(90 ")] == [
        "z", "z"]


# ---------------------------------------------------------------- the interactive scene

def scene_of(n, mark):
    """render_interactive of n points with a second series of n rows drawn as `mark`."""
    t = table([float(i % 50) for i in range(n)])
    sp = spec({"type": "linear", "domain": [0, n]})
    config = {"structural": [{"type": "secondary_y", "field": "z", "mark": mark}]}
    text, buffer = core.render_interactive(sp, t, viewport=(800.0, 300.0), chart_config=config)
    doc = json.loads(text)
    validate(doc)
    return doc, records(buffer), tree(render(sp, t, viewport=(800.0, 300.0), chart_config=config))


@pytest.mark.parametrize("mark, kind, code", [("point", "point", 0), ("circle", "point", 0), ("bar", "bar", 1),
                                              ("rect", "rect", 1)])
@pytest.mark.parametrize("n", [999, 1000])
def test_a_large_series_is_packed_as_the_marks_are(n, mark, kind, code):
    doc, recs, root = scene_of(n, mark)
    own, second = doc["panels"][0]["marks"]
    assert (own["kind"], second["kind"]) == ("point", kind)
    drawn = series(root)
    if code == 0:
        svg = np.array([[f(c, "cx"), f(c, "cy"), f(c, "r")] for c in drawn])
    else:
        svg = np.array([[f(r, "x"), f(r, "y"), f(r, "width"), f(r, "height")] for r in drawn])
    assert len(svg) == n
    if n == 999:   # below the threshold both stay in the JSON
        assert recs == [] and len(second["nodes"]) == n
        return
    assert [(r["panel"], r["group"], r["kind"], r["n"]) for r in recs] == [(0, 0, 0, n), (0, 1, code, n)]
    assert second["nodes"] == [] and recs[1]["flags"] == 0
    np.testing.assert_allclose(recs[1]["inst"][:, :svg.shape[1]], svg, atol=5e-4)
    fill, at = drawn[0].get("fill"), 3 if code == 0 else 5   # the fill after the geometry
    assert recs[1]["inst"][0, at:at + 3].tolist() == [
        float(np.float32(int(fill[k:k + 2], 16)) / np.float32(255)) for k in (1, 3, 5)]


def test_a_large_line_series_stays_one_path():
    doc, recs, _ = scene_of(1000, "line")
    own, second = doc["panels"][0]["marks"]
    assert second["kind"] == "line" and [n["type"] for n in second["nodes"]] == ["path"]
    assert [(r["group"], r["kind"]) for r in recs] == [(0, 0)]
