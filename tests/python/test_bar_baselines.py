"""Bars and areas stand on 0: the value axis of a bar or area reaches 0 unless the chart gives
the domain or the scale leaves 0 out, so a bar's length is its value. Points and lines keep the
extent of their data."""
import re

import pyarrow as pa
import pytest

from render_helpers import chart, clip_groups, f, marks, plot_rect, render, tree

SALES = pa.table({
    "q": ["Q1", "Q2", "Q3", "Q4"] * 2,
    "p": ["A"] * 4 + ["B"] * 4,
    "r": ["N", "S"] * 4,
    "n": [1.0, 2, 3, 4, 5, 6, 7, 8],
    "n2": [1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5],
    "v": [8180.0, 8300, 8420, 8480, 8210, 8350, 8390, 8460],
})
QV = {"x": {"field": "q"}, "y": {"field": "v"}}
HIST = [{"type": "bin", "field": "v", "bin_count": 4}]


def inset(extent):
    return min(extent * 0.05, 8.0)


def zero_pixel(root, panel, axis):
    """Where 0 lies on a value axis whose domain runs from 0 to positive data."""
    x0, y0, w, h = plot_rect(root, panel)
    return x0 + inset(w) if axis == "x" else y0 + h - inset(h)


@pytest.mark.parametrize("doc, axis, extra", [
    ({"mark": "bar", "encoding": QV}, "y", {}),
    ({"mark": "bar", "encoding": {**QV, "color": {"field": "p"}}, "position": {"type": "dodge", "padding": 0.05}},
     "y", {}),
    ({"mark": "bar", "encoding": {"x": {"field": "v"}, "y": {"field": "q"}}}, "x", {}),
    ({"mark": "bar", "encoding": QV, "coord": {"kind": "flip"}}, "x", {}),
    ({"mark": "bar", "encoding": {"x": {"field": "n"}, "y": {"field": "v"}}}, "y", {}),
    ({"mark": "bar", "encoding": {"x": {"field": "v"}, "y": {"field": "n"}, "y2": {"field": "n2"}}}, "x", {}),
    ({"mark": "bar", "transforms": HIST,
      "encoding": {"x": {"field": "bin_start"}, "x2": {"field": "bin_end"}, "y": {"field": "count"}}}, "y", {}),
    ({"mark": "bar", "encoding": QV, "facet": {"field": "r", "mode": {"kind": "wrap", "ncols": 2}}}, "y", {}),
    ({"mark": "bar", "encoding": {**QV, "color": {"field": "p"}},
      "facet": {"field": "r", "row": "p", "mode": {"kind": "grid", "nrows": 2, "ncols": 2}}}, "y", {}),
    ({"mark": "bar", "encoding": QV,
      "facet": {"field": "r", "mode": {"kind": "wrap", "ncols": 2}, "resolve": {"x": "shared", "y": "independent"}}},
     "y", {}),
    ({"mark": "bar", "encoding": QV, "layers": [{"mark": "bar"}, {"mark": "point"}]}, "y", {}),
    ({"mark": "point", "encoding": QV, "layers": [{"mark": "point"}, {"mark": "bar"}]}, "y", {}),
    ({"mark": "bar", "encoding": QV}, "y",
     {"chart_config": {"structural": [{"type": "secondary_y", "field": "n", "mark": "line"}]}}),
], ids=["plain", "dodged", "horizontal", "flipped", "continuous-x", "horizontal-interval", "histogram",
        "facets", "facet-grid", "facets-independent", "layered", "layered-point-first", "secondary-y"])
def test_every_bar_has_an_edge_on_zero(doc, axis, extra):
    root = tree(render(chart(doc), SALES, viewport=(520.0, 360.0), **extra))
    seen = 0
    for panel in range(len(clip_groups(root))):
        z = zero_pixel(root, panel, axis)
        for r in marks(root, "rect", panel):
            if axis == "y":
                assert f(r, "y") + f(r, "height") == pytest.approx(z, abs=2e-3)
            else:
                assert f(r, "x") == pytest.approx(z, abs=2e-3)
            seen += 1
    assert seen >= 4


def test_secondary_bars_stand_on_zero():
    config = {"structural": [{"type": "secondary_y", "field": "v", "mark": "bar"}]}
    root = tree(render(chart({"mark": "point", "encoding": {"x": {"field": "n"}, "y": {"field": "n"}}}), SALES,
                       chart_config=config))
    x0, y0, w, h = plot_rect(root)
    rects = marks(root, "rect")
    assert len(rects) == 8
    # the axis runs from 0 over the plot drawn in at its ends, as the first one does
    for r, v in zip(rects, SALES["v"].to_pylist()):
        assert f(r, "y") + f(r, "height") == pytest.approx(y0 + h - inset(h), abs=2e-3)
        assert f(r, "height") == pytest.approx((h - 2 * inset(h)) * v / 8480.0, abs=2e-3)


@pytest.mark.parametrize("scale, low", [
    ({"type": "linear", "zero": False}, 8180.0),
    ({"type": "linear", "domain": [8000.0, 8500.0]}, 8000.0),
])
def test_a_requested_domain_keeps_its_ends(scale, low):
    root = tree(render(chart({"mark": "bar", "encoding": {"x": {"field": "q"}, "y": {"field": "v", "scale": scale}}}),
                       SALES))
    x0, y0, w, h = plot_rect(root)
    heights = sorted(f(r, "height") for r in marks(root, "rect"))
    if low == 8180.0:  # the data extent: the lowest bar stands only in the inset
        assert heights[0] == pytest.approx(inset(h), abs=2e-3)
    else:
        assert heights[0] == pytest.approx(h * (8180.0 - low) / 500.0, abs=2e-3)


def numbers(d):
    v = [float(s) for s in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", d)]
    return list(zip(v[0::2], v[1::2]))


def test_area_reaches_zero_and_points_and_lines_keep_their_extent():
    t = SALES.slice(0, 4)
    top = lambda v, y0, h: y0 + h - inset(h) - v / 8480.0 * (h - 2 * inset(h))  # noqa: E731
    root = tree(render(chart({"mark": "area", "encoding": {"x": {"field": "n"}, "y": {"field": "v"}}}), t))
    x0, y0, w, h = plot_rect(root)
    (area,) = marks(root, "path")
    for (_, py), v in zip(numbers(area.get("d")), t["v"].to_pylist()):
        assert py == pytest.approx(top(v, y0, h), abs=2e-3)

    root = tree(render(chart({"mark": "point", "encoding": {"x": {"field": "n"}, "y": {"field": "v"}}}), t))
    x0, y0, w, h = plot_rect(root)
    cy = [f(c, "cy") for c in marks(root, "circle")]
    assert max(cy) == pytest.approx(y0 + h - inset(h), abs=2e-3)  # 8180 at the foot, not 0
    assert min(cy) == pytest.approx(y0 + inset(h), abs=2e-3)

    root = tree(render(chart({"mark": "line", "encoding": {"x": {"field": "n"}, "y": {"field": "v"}}}), t))
    line = (marks(root, "polyline") or marks(root, "path"))[0]
    ys = [p[1] for p in numbers(line.get("points") or line.get("d"))]
    assert max(ys) == pytest.approx(y0 + h - inset(h), abs=2e-3)
    assert min(ys) == pytest.approx(y0 + inset(h), abs=2e-3)
