"""Widths, sizes, dash lengths and spacings that are drawn, and numbers that must lie in a range (a
dodge's padding, a log base, a fixed ratio): a bad one is refused with a ValueError naming the key
and the value, wherever it is given."""
import json
import math

import pyarrow as pa
import pytest

import tarvex
from tarvex import ChartSpec

DATA = pa.table({"x": [1.0, 2.0, 3.0], "y": [2.0, 1.0, 3.0], "c": ["a", "b", "a"]})
SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50"/></svg>'
LINE = {"type": "line", "x1": 1, "y1": 2, "x2": 2, "y2": 1}
ARROW = {"type": "arrow", "x": 1, "y": 2, "x2": 2, "y2": 1}
IMAGE = {"type": "image", "x": 1, "y": 2, "src": "data:image/png;base64,iVBORw0KGgo="}
LOG_Y = {"field": "y", "scale": {"type": "log", "base": 1}}
LOG_MINUS = {"type": "log", "base": -1}


def render(spec=None, **kw):
    return tarvex.render_svg(spec or ChartSpec(mark="line", x="x", y="y", color="c"), DATA, viewport=(300, 200), **kw)


def style(**m):
    return lambda: ChartSpec(mark="line", x="x", y="y", mark_style=m)


def dodge(padding):
    return lambda: ChartSpec(mark="bar", x="c", y="y", color="c", position={"type": "dodge", "padding": padding})


def log_y(base):
    return lambda: tarvex.EncodingSpec("y", scale={"type": "log", "base": base})


def theme(**t):
    return lambda: render(theme=t)


def config(**c):
    return lambda: render(chart_config=c)


CASES = [
    # mark styles (the chart's own and a layer's) and the title
    (style(stroke_dash=[-1, 2]), "mark_style.stroke_dash[0] must not be negative, got -1"),
    (style(stroke_dash=[4, -0.5]), "mark_style.stroke_dash[1] must not be negative, got -0.5"),
    (style(font_size=-3), "mark_style.font_size must not be negative, got -3"),
    (style(size=-3), "mark_style.size must not be negative, got -3"),
    (style(band_size=-3), "mark_style.band_size must not be negative, got -3"),
    (lambda: ChartSpec(mark="line", layers=[{"mark": "text", "mark_style": {"font_size": -1}}]),
     "layers[0].mark_style.font_size must not be negative, got -1"),
    (lambda: ChartSpec.from_json('{"mark": "line", "mark_style": {"stroke_dash": [-1, 2]}}'),
     "mark_style.stroke_dash[0] must not be negative, got -1"),
    (lambda: ChartSpec(mark="line", title={"text": "t", "font_size": -2}), "title.font_size must not be negative, got -2"),
    (lambda: ChartSpec(mark="line", title={"text": "t", "subtitle": "s", "subtitle_font_size": -2}),
     "title.subtitle_font_size must not be negative, got -2"),
    (style(width=-1), "mark_style.width must not be negative, got -1"),
    (style(height=-2.5), "mark_style.height must not be negative, got -2.5"),
    (lambda: ChartSpec(mark="bar", layers=[{"mark": "bar", "mark_style": {"width": -1}}]),
     "layers[0].mark_style.width must not be negative, got -1"),
    # positions, scales and coordinate systems outside their range
    (dodge(5), "position.padding must be at least 0 and below 0.5, got 5"),
    (dodge(-1), "position.padding must be at least 0 and below 0.5, got -1"),
    (dodge(0.5), "position.padding must be at least 0 and below 0.5, got 0.5"),
    (lambda: ChartSpec(mark="bar", layers=[{"mark": "bar", "position": {"type": "dodge", "padding": -1}}]),
     "layers[0].position.padding must be at least 0 and below 0.5, got -1"),
    (lambda: ChartSpec.from_json('{"mark": "bar", "position": {"type": "dodge", "padding": 5}}'),
     "position.padding must be at least 0 and below 0.5, got 5"),
    (log_y(1), "scale.base must be above 0 and not 1, got 1"),
    (log_y(-1), "scale.base must be above 0 and not 1, got -1"),
    (log_y(0), "scale.base must be above 0 and not 1, got 0"),
    (lambda: ChartSpec.from_json(json.dumps({"mark": "point", "encoding": {"y": LOG_Y}})),
     "encoding.y.scale.base must be above 0 and not 1, got 1"),
    (lambda: ChartSpec(mark="point", layers=[{"mark": "point", "encoding": {"color": {**LOG_Y, "scale": LOG_MINUS}}}]),
     "layers[0].encoding.color.scale.base must be above 0 and not 1, got -1"),
    (lambda: ChartSpec(mark="arc", coord={"kind": "polar", "inner_radius": -5}),
     "coord.inner_radius must not be negative, got -5"),
    (lambda: ChartSpec.from_json('{"mark": "arc", "coord": {"kind": "polar", "inner_radius": -5}}'),
     "coord.inner_radius must not be negative, got -5"),
    (lambda: ChartSpec(mark="point", coord={"kind": "fixed", "ratio": 0}), "coord.ratio must be above 0, got 0"),
    (lambda: ChartSpec.from_json('{"mark": "point", "coord": {"kind": "fixed", "ratio": -2}}'),
     "coord.ratio must be above 0, got -2"),
    # the theme
    (theme(line_stroke_width=-1), "theme.line_stroke_width must not be negative, got -1"),
    (theme(grid_width=-1), "theme.grid_width must not be negative, got -1"),
    (theme(major_grid_width=-1), "theme.major_grid_width must not be negative, got -1"),
    (theme(minor_grid_width=-1), "theme.minor_grid_width must not be negative, got -1"),
    (theme(axis_line_width=-1), "theme.axis_line_width must not be negative, got -1"),
    (theme(tick_width=-1), "theme.tick_width must not be negative, got -1"),
    (theme(point_size=-1), "theme.point_size must not be negative, got -1"),
    (theme(font_size=-1), "theme.font_size must not be negative, got -1"),
    (theme(title_font_size=-1), "theme.title_font_size must not be negative, got -1"),
    (theme(legend_title_font_size=-1), "theme.legend_title_font_size must not be negative, got -1"),
    (theme(strip_text_size=-1), "theme.strip_text_size must not be negative, got -1"),
    (theme(grid_dash=[-1, 2]), "theme.grid_dash[0] must not be negative, got -1"),
    (theme(major_grid_dash=[2, -1]), "theme.major_grid_dash[1] must not be negative, got -1"),
    (theme(minor_grid_dash=[-1]), "theme.minor_grid_dash[0] must not be negative, got -1"),
    (theme(reference_line_dash=[-4, 4]), "theme.reference_line_dash[0] must not be negative, got -4"),
    # the chart configuration
    (config(axis={"domain_width": -1}), "chart_config: axis.domain_width must not be negative, got -1"),
    (config(axis_x={"grid_width": -1}), "chart_config: axis_x.grid_width must not be negative, got -1"),
    (config(axis_y={"grid_dash": [-1, 2]}), "chart_config: axis_y.grid_dash[0] must not be negative, got -1"),
    (config(axis={"label_font_size": -1}), "chart_config: axis.label_font_size must not be negative, got -1"),
    (config(axis={"title_font_size": -1}), "chart_config: axis.title_font_size must not be negative, got -1"),
    (config(grid={"width": -1}), "chart_config: grid.width must not be negative, got -1"),
    (config(grid={"dash": [1, -1]}), "chart_config: grid.dash[1] must not be negative, got -1"),
    (config(legend={"title_font_size": -1}), "chart_config: legend.title_font_size must not be negative, got -1"),
    (config(legend={"label_font_size": -1}), "chart_config: legend.label_font_size must not be negative, got -1"),
    (config(legend={"gradient_length": -1}), "chart_config: legend.gradient_length must not be negative, got -1"),
    (config(title={"font_size": -1}), "chart_config: title.font_size must not be negative, got -1"),
    (config(annotations=[{**LINE, "stroke_width": -1}]),
     "chart_config: annotations[0].stroke_width must not be negative, got -1"),
    (config(annotations=[LINE, {**LINE, "dash": [-1, 2]}]), "chart_config: annotations[1].dash[0] must not be negative, got -1"),
    (config(annotations=[{**ARROW, "stroke_width": -1}]),
     "chart_config: annotations[0].stroke_width must not be negative, got -1"),
    (config(annotations=[{**ARROW, "head_size": -1}]), "chart_config: annotations[0].head_size must not be negative, got -1"),
    (config(annotations=[{"type": "text", "x": 1, "y": 2, "text": "t", "font_size": -1}]),
     "chart_config: annotations[0].font_size must not be negative, got -1"),
    (config(annotations=[{**IMAGE, "width": -3}]), "chart_config: annotations[0].width must not be negative, got -3"),
    (config(annotations=[{**IMAGE, "height": -3}]), "chart_config: annotations[0].height must not be negative, got -3"),
    (config(structural=[{"type": "break_axis", "axis": "y", "gaps": [[1.2, 1.5]], "break_size": -3}]),
     "chart_config: structural[0].break_size must not be negative, got -3"),
    (config(structural=[{"type": "inset", "svg": SVG, "bounds": [0.6, 0.6, 0.9, 0.9], "border_dash": [-1]}]),
     "chart_config: structural[0].border_dash[0] must not be negative, got -1"),
    # the spacing of composed figures
    (lambda: tarvex.compose_svg_vertical([SVG, SVG], spacing=math.nan), "spacing must be finite and not below 0, got NaN"),
    (lambda: tarvex.compose_svg_vertical([SVG, SVG], spacing=math.inf), "spacing must be finite and not below 0, got inf"),
    (lambda: tarvex.compose_svg_horizontal([SVG, SVG], spacing=-math.inf),
     "spacing must be finite and not below 0, got -inf"),
    (lambda: tarvex.compose_svg_horizontal([SVG, SVG], spacing=-300), "spacing must be finite and not below 0, got -300"),
    (lambda: tarvex.compose_svg_grid([SVG, SVG], rows=1, cols=2, row_ratios=[1], col_ratios=[1, 1], spacing=math.nan),
     "spacing must be finite and not below 0, got NaN"),
]


@pytest.mark.parametrize("make, message", CASES, ids=[m for _, m in CASES])
def test_a_bad_drawn_number_is_refused(make, message):
    with pytest.raises(ValueError) as info:
        make()
    assert str(info.value) == message


@pytest.mark.parametrize("make", [
    style(stroke_dash=[0, 2], font_size=0, size=0, band_size=0, width=0, height=0),
    dodge(0), dodge(0.49),
    lambda: ChartSpec(mark="point", x="x", y=log_y(0.5)(), coord={"kind": "fixed", "ratio": 0.01}),
    lambda: ChartSpec(mark="arc", coord={"kind": "polar", "inner_radius": 0}),
    theme(line_stroke_width=0, grid_width=0, grid_dash=[], font_size=0),
    config(axis={"domain_width": 0}, annotations=[{**LINE, "stroke_width": 0, "dash": [0, 1]}]),
    lambda: tarvex.compose_svg_vertical([SVG, SVG], spacing=0),
], ids=["mark style", "dodge 0", "dodge 0.49", "log base 0.5, ratio 0.01", "inner radius 0", "theme", "chart config",
        "spacing"])
def test_zero_is_accepted(make):
    assert make() is not None
