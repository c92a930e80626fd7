"""Kernels that work in pixels get the chart's size on the render road, and a Smooth layer
draws its confidence band."""
import numpy as np
import pyarrow as pa
import pytest
from scipy import stats

import tarvex
from render_helpers import chart, f, marks, plot_rect, render, tree
from test_render_marks import decoded


def swarm_circles(viewport, **kwargs):
    t = pa.table({"c": ["a"] * 5, "v": [0.0, 50.0, 50.0, 60.0, 100.0]})
    spec = tarvex.ChartSpec(mark="point", x="c", y="v", transforms=[tarvex.Swarm("c", "v", **kwargs)])
    root = tree(render(spec, t, viewport=viewport))
    return [f(c, "cx") for c in marks(root, "circle")]


@pytest.mark.parametrize("kwargs, gap", [({}, 12.0), ({"point_size": 10, "spacing": 2}, 24.0)])
def test_swarm_spaces_points_in_chart_pixels(kwargs, gap):
    # Equal values sit two slots of (point size + spacing) pixels apart, at any chart size.
    for viewport in [(400.0, 300.0), (800.0, 600.0)]:
        cx = swarm_circles(viewport, **kwargs)
        assert cx[2] - cx[1] == pytest.approx(gap, abs=1e-3)


def test_swarm_collisions_follow_the_chart_height():
    # 50 and 60 are apart on a tall chart, but collide on a short one, where a value unit is
    # fewer pixels.
    tall = swarm_circles((400.0, 300.0))
    assert tall[3] == tall[0]
    short = swarm_circles((400.0, 100.0))
    assert short[3] == pytest.approx(short[0] - 12.0, abs=1e-3)


@pytest.mark.parametrize("viewport", [(200.0, 100.0), (120.0, 90.0)])
def test_screen_raster_has_one_cell_per_chart_pixel(viewport):
    t = pa.table({"x": [0.0, 1.0, 0.5, 0.2], "y": [0.0, 1.0, 0.5, 0.9]})
    spec = chart({"mark": "image",
                  "transforms": [{"type": "raster", "x": "x", "y": "y", "aggregate": "count",
                                  "resolution": "screen", "log_scale": False}],
                  "encoding": {"x": {"field": "x_min"}, "x2": {"field": "x_max"},
                               "y": {"field": "y_min"}, "y2": {"field": "y_max"}}})
    (image,) = marks(tree(render(spec, t, viewport=viewport)), "image")
    assert decoded(image).size == tuple(int(v) for v in viewport)


@pytest.mark.parametrize("width", [400.0, 800.0])
def test_violin_outline_widens_with_its_band(width):
    # Half-widths are in category units: the widest point of each outline reaches 0.4 of its
    # band, whatever the chart size, so outlines neither meet nor cross the plot edge.
    t = pa.table({"g": ["a"] * 5 + ["b"] * 5, "v": [1.0, 2, 2, 3, 5, 0, 1, 1, 2, 4]})
    spec = tarvex.ChartSpec(mark="point", x="g", y="violin_y", transforms=[tarvex.Violin("v", groupby=["g"], n=4)])
    root = tree(render(spec, t, viewport=(width, 300.0)))
    x0, _, w, _ = plot_rect(root)
    band = w / 2
    cx = np.array([f(c, "cx") for c in marks(root, "circle")])
    for k, outline in enumerate([cx[:8], cx[8:]]):
        offsets = outline - (x0 + band * (k + 0.5))
        assert np.abs(offsets).max() == pytest.approx(0.4 * band, abs=2e-3)


def test_smooth_layer_draws_its_confidence_band():
    rng = np.random.default_rng(16)
    x = np.sort(rng.uniform(0, 10, 12))
    y = 2.0 + 0.5 * x + rng.normal(size=12)
    n = 5
    spec = chart({"mark": "ribbon",
                  "transforms": [{"type": "smooth", "x": "x", "y": "y", "method": "lm", "ci": 0.9,
                                  "bandwidth": 0.75, "degree": 2, "n": n}],
                  "encoding": {"x": {"field": "x"}, "y": {"field": "ci_lower"}, "y2": {"field": "ci_upper"}}})
    root = tree(render(spec, pa.table({"x": x, "y": y})))
    (path,) = marks(root, "path")
    pts = [tuple(map(float, p.split())) for p in path.get("d").strip("MZ ").replace("L", "M").split("M")
           if p.strip()]
    assert len(pts) == 2 * n
    # the expected band: the straight-line fit's mean-response interval with Student's t
    fit = stats.linregress(x, y)
    grid = np.linspace(x.min(), x.max(), n)
    resid = y - (fit.intercept + fit.slope * x)
    s = np.sqrt(resid @ resid / (len(x) - 2))
    half = stats.t.ppf(0.95, len(x) - 2) * s * np.sqrt(1 / len(x) + (grid - x.mean()) ** 2 / ((x - x.mean()) ** 2).sum())
    values = np.concatenate([fit.intercept + fit.slope * grid - half, (fit.intercept + fit.slope * grid + half)[::-1]])
    px = np.array([p[0] for p in pts])
    py = np.array([p[1] for p in pts])
    # along the lower bound in x order, back along the upper bound
    np.testing.assert_allclose(px[:n], px[n:][::-1], atol=1e-3)
    assert (np.diff(px[:n]) > 0).all()
    # pixels are one affine image of the band's values (y grows downwards)
    slope, intercept = np.polyfit(values, py, 1)
    assert slope < 0
    np.testing.assert_allclose(py, intercept + slope * values, atol=2e-3)
    plot_x, _, plot_w, _ = plot_rect(root)
    assert plot_x <= px.min() < px.max() <= plot_x + plot_w
