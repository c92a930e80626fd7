"""Every gallery chart and a table of hostile charts, read back from the SVG: no text over text,
no text off the canvas, and every chart of rows draws its plot area with its marks."""
import datetime as dt
import io
import math
import re
import pathlib
import sys
import warnings
from decimal import Decimal

import numpy as np
import pyarrow as pa
import pytest
from PIL import Image

import tarvex._core as core
from render_helpers import SVG, contrast, marks, render, tree
from text_boxes import (TOLERANCE, _overlap_depth, _shape_bounds, axis_texts_in_own_plot, collisions, empty_plots,
                        legend_symbols, off_canvas, read_layout, symbols_over_texts)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import gallery  # noqa: E402


def _gallery():
    out = []
    for name, spec, data, kw in [*gallery.gallery(), *gallery.decorations()]:
        kw = dict(kw)
        viewport = kw.pop("viewport", (560.0, 360.0))
        out.append(pytest.param(spec, data, viewport, kw, id=name))
    return out


def _render(spec, data, viewport, **kw):
    """The SVG of a chart and the texts of the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = core.render_svg(spec, data, viewport=viewport, **kw)
    return svg, [str(w.message) for w in caught]


def _check(svg, caught):
    report = collisions(svg)
    assert not report, str(report)
    # the plot keeps a fair share of the canvas: it is drawn, with its marks
    assert empty_plots(svg) == []
    assert not [w for w in caught if "PanelCollapsed" in w or "EmptyPanel" in w]
    assert off_canvas(svg) == []


@pytest.mark.parametrize("spec,data,viewport,kw", _gallery())
def test_gallery_charts_print_no_text_over_text(spec, data, viewport, kw):
    _check(*_render(spec, data, viewport, **kw))


def _spec(**kw):
    return core.ChartSpec(**kw)


def _enc(field, type_=None, **kw):
    return core.EncodingSpec(field, type_, **kw)


def _categories(names):
    return pa.table({"c": names, "v": [float(i % 7 + 1) for i in range(len(names))]})


def _series(start, step, n):
    t = [start + step * i for i in range(n)]
    return pa.table({"t": pa.array(t, pa.timestamp("ms")), "v": [math.sin(i / 5) for i in range(n)]})


LONG_NAMES = [f"{i:02d} " + "a long category name that wraps over lines"[: 57] for i in range(6)]
UNICODE_NAMES = ["Zürich–Straße", "Ελληνικά ονόματα", "Кириллица длинная", "Ærøskøbing Ø", "İstanbul Çarşı",
                 "Łódź Śródmieście"]


def _facet_table():
    rows = {"g": [], "x": [], "y": []}
    for k in range(8):
        for i in range(10):
            rows["g"].append(f"group {k}")
            rows["x"].append(float(i * 1000 + k))
            rows["y"].append(float(2800 + 300 * i + 17 * k))
    return pa.table(rows)


SIXTY = [(f"{i} the sixty character name of a category in a hostile chart" + "." * 60)[:60] for i in range(8)]
BARS = _spec(mark="bar", x=_enc("c", title="category"), y=_enc("v", title="value"))
POINTS = _spec(mark="point", x=_enc("x", title="x"), y=_enc("y", title="y"))
TINY = pa.table({"x": [i * 1e-9 for i in range(1, 10)], "y": [i * 3e-9 for i in range(1, 10)]})
HUGE = pa.table({"x": [i * 1e11 for i in range(1, 11)], "y": [i * 1e12 for i in range(1, 11)]})
TEN_DAYS = _series(dt.datetime(2024, 2, 20), dt.timedelta(hours=6), 41)
HOURS = _series(dt.datetime(2024, 2, 24, 18), dt.timedelta(hours=1), 37)
HOURLY_TEN_DAYS = _series(dt.datetime(2024, 2, 5), dt.timedelta(hours=1), 240)
TIME = _spec(mark="line", x=_enc("t", "temporal", title="time"), y="v")
FACETS = _spec(mark="point", x=_enc("x", title="x"), y=_enc("y", title="y"),
               facet={"field": "g", "mode": {"kind": "wrap", "ncols": 4}})


def _independent_y_table():
    rows = {"g": [], "x": [], "y": []}
    for k, scale in enumerate([1e6, 0.0012, 3.0, 0.5]):
        for i in range(10):
            rows["g"].append(f"g{k}")
            rows["x"].append(float(i))
            rows["y"].append(scale * (1 + i / 7))
    return pa.table(rows)


def _own_scales_table(scales):
    rows = {"g": [], "x": [], "y": []}
    for k, scale in enumerate(scales):
        for i in range(10):
            rows["g"].append(f"g{k}")
            rows["x"].append(scale * (1 + ((3 * i) % 10) / 7))
            rows["y"].append(scale * (1 + i / 7))
    return pa.table(rows)


def _independent(x, y, ncols):
    return _spec(mark="point", x=_enc("x", title="x"), y=_enc("y", title="y"),
                 facet={"field": "g", "mode": {"kind": "wrap", "ncols": ncols}, "resolve": {"x": x, "y": y}})


INDEPENDENT_Y = _spec(mark="point", x="x", y="y", facet={"field": "g", "mode": {"kind": "wrap", "ncols": 4},
                                                        "resolve": {"x": "shared", "y": "independent"}})


def _rotated(angle, title="category"):
    return _spec(mark="bar", x=_enc("c", title=title, axis={"label_angle": angle}), y=_enc("v", title="value"))


TWELVE = _categories([f"category {i}" for i in range(12)])
CELLS = _spec(mark="rect", x="a", y="b", color="v", text="v")
GRID = pa.table({"a": [f"v{k // 30:02d}" for k in range(900)], "b": [f"v{k % 30:02d}" for k in range(900)],
                 "v": [round(0.9 * math.sin(k // 30 * 0.7 + k % 30 * 1.3), 1) for k in range(900)]})
SIGNED = pa.table({"c": [f"m{i}" for i in range(11)], "v": [float(i) for i in range(-1, 10)]})
# Long names of business data: they used to leave the plot no room at all.
DEPARTMENTS = _categories([f"{n} regional department of infrastructure, estates and facilities"[:60]
                           for n in ("North", "South", "East", "West", "Central", "Overseas", "Online")])
UNITS = pa.table({"u": [f"{n} business unit for enterprise customer relationship services"[:60]
                        for n in ("Alpha", "Beta", "Gamma", "Delta")],
                  "v": [3.0, 5.0, 2.0, 4.0],
                  "s": [f"{n} segment of strategic accounts in the northern area"[:50]
                        for n in ("First", "Second", "First", "Second")]})
UNIT_BARS = _spec(mark="bar", x=_enc("v", title="value"), y=_enc("u", title="unit"), color="s")
FORTY = _categories([f"product line number {i:02d} of the extended catalogue" for i in range(40)])
TITLED = _spec(mark="bar", x="c", y="v", title={
    "text": "Quarterly sales of outdoor equipment across all northern regional stores in fiscal 2024",
    "subtitle": "Revenue in thousands of euros, by store region and quarter, before returns and discounts"})

# name -> (spec, data, viewport); each case provokes long, many, wrapped or rotated labels.
HOSTILE = {
    "sixty_character_names": (BARS, _categories(SIXTY), (640.0, 420.0)),
    "long_names_that_wrap": (BARS, _categories(LONG_NAMES), (560.0, 360.0)),
    "long_names_narrow": (BARS, _categories(LONG_NAMES), (260.0, 360.0)),
    "two_hundred_categories": (BARS, _categories([f"item {i}" for i in range(200)]), (560.0, 360.0)),
    "two_hundred_categories_narrow": (BARS, _categories([f"item {i}" for i in range(200)]), (260.0, 360.0)),
    "tiny_values": (POINTS, TINY, (400.0, 300.0)),
    "tiny_values_short": (POINTS, TINY, (400.0, 160.0)),
    "huge_values": (POINTS, HUGE, (400.0, 300.0)),
    "huge_values_narrow": (POINTS, HUGE, (260.0, 300.0)),
    "ten_days": (TIME, TEN_DAYS, (560.0, 300.0)),
    "ten_days_narrow": (TIME, TEN_DAYS, (260.0, 300.0)),
    "thirty_six_hours": (TIME, HOURS, (560.0, 300.0)),
    "thirty_six_hours_narrow": (TIME, HOURS, (260.0, 300.0)),
    "hourly_ten_days": (TIME, HOURLY_TEN_DAYS, (560.0, 300.0)),
    "narrow_facet_panels": (FACETS, _facet_table(), (560.0, 420.0)),
    "narrow_facet_panels_smaller": (FACETS, _facet_table(), (260.0, 420.0)),
    "facets_with_independent_y": (INDEPENDENT_Y, _independent_y_table(), (640.0, 300.0)),
    # a panel's own labels wider than those of the whole chart's domain
    "facets_with_independent_y_wider_than_shared": (_independent("shared", "independent", 3),
                                                    _own_scales_table([3.0, 0.0012, 0.5]), (560.0, 300.0)),
    "facets_with_independent_x_wider_than_shared": (_independent("independent", "shared", 3),
                                                    _own_scales_table([3.0, 0.00012, 0.5]), (560.0, 300.0)),
    "rotated_labels": (_rotated(-45), TWELVE, (480.0, 320.0)),
    "rotated_labels_narrow": (_rotated(-45), TWELVE, (260.0, 320.0)),
    "rotated_labels_positive": (_rotated(60), TWELVE, (480.0, 320.0)),
    "rotated_labels_vertical": (_rotated(-90), TWELVE, (480.0, 320.0)),
    "unicode_names_rotated": (_rotated(-30, "place"), _categories(UNICODE_NAMES), (420.0, 300.0)),
    "unicode_names_narrow": (_rotated(-30, "place"), _categories(UNICODE_NAMES), (260.0, 300.0)),
    "thirty_by_thirty_labelled_cells": (CELLS, GRID, (760.0, 640.0)),
    "values_minus_one_to_nine_coloured": (_spec(mark="bar", x="c", y="v", color="v"), SIGNED, (560.0, 360.0)),
    "seven_sixty_character_names": (BARS, DEPARTMENTS, (560.0, 360.0)),
    "sixty_character_names_on_y_with_a_long_legend": (UNIT_BARS, UNITS, (560.0, 360.0)),
    "forty_long_labels_small": (BARS, FORTY, (300.0, 200.0)),
    "long_title_and_subtitle_narrow": (TITLED, _categories(["a", "b", "c"]), (300.0, 240.0)),
}


def _ybars(n):
    return pa.table({"k": [f"name {i:03d}" for i in range(n)], "v": [float(i % 7 + 1) for i in range(n)]})


def _facet_rows(groups, names):
    rows = {"g": [], "c": [], "v": []}
    for g in groups:
        for k, c in enumerate(names):
            rows["g"].append(g)
            rows["c"].append(c)
            rows["v"].append(float(k + 1))
    return pa.table(rows)


def _two_columns(**kw):
    return _spec(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}}, **kw)


REGIONS = [f"{n} region, including the outlying island municipalities" for n in ("North", "South")]
FIVE_DEPARTMENTS = [f"{n} regional department of infrastructure, estates and facilities"[:60]
                    for n in ("North", "South", "East", "West", "Central")]
SIGNAL = pa.table({"x": [float(i) for i in range(20)], "y": [math.sin(i / 3) * 100 for i in range(20)],
                   "c": ["a" if i % 2 else "b" for i in range(20)], "w": [i / 19 for i in range(20)],
                   "s": [float(10 + i) for i in range(20)]})
HEAT8 = pa.table({"a": [f"column {i // 8}" for i in range(64)], "b": [f"row {i % 8}" for i in range(64)],
                  "v": [float((i * 7) % 11) for i in range(64)]})
LOG_VALUES = pa.table({"x": [10.0 ** (i / 4) for i in range(20)], "y": [float(i * i) for i in range(20)]})
FIVE_HUNDRED = ("a long axis title that runs on " * 20)[:500]
SIXTY_WIDE = "REVENUE PER CUSTOMER SEGMENT AND REGION IN THOUSANDS OF EUROS"[:60]

# name -> (spec, data, viewport): the charts of the faults mended, each also drawn as a thumbnail.
NEW_CASES = {
    "fifty_names_on_y": (_spec(mark="bar", x="v", y="k"), _ybars(50), (400.0, 300.0)),
    "hundred_fifty_names_on_y_under_a_title": (_spec(mark="bar", x="v", y="k", title={"text": "Names"}),
                                               _ybars(150), (400.0, 300.0)),
    "forty_names_at_minus_90": (_rotated(-90), FORTY, (400.0, 300.0)),
    "forty_names_at_plus_90": (_rotated(90), FORTY, (400.0, 300.0)),
    "sixty_character_x_title": (_spec(mark="point", x=_enc("x", title=SIXTY_WIDE), y="y"), SIGNAL, (400.0, 300.0)),
    "five_hundred_character_axis_titles": (_spec(mark="point", x=_enc("x", title=FIVE_HUNDRED),
                                                 y=_enc("y", title=FIVE_HUNDRED)), SIGNAL, (2000.0, 1200.0)),
    "long_strip_titles_beside_a_legend": (_two_columns(mark="point", x="c", y="v", color=_enc("c", title="series")),
                                          _facet_rows(REGIONS, ["a", "b", "c"]), (700.0, 500.0)),
    "long_names_on_y_in_two_facet_columns": (_two_columns(mark="bar", x="v", y="c"),
                                             _facet_rows(["North", "South", "East", "West"], FIVE_DEPARTMENTS),
                                             (760.0, 560.0)),
    "eight_by_eight_heat_map": (_spec(mark="rect", x="a", y="b", color="v"), HEAT8, (400.0, 300.0)),
    "titled_line_chart": (_spec(mark="line", x=_enc("x", title="time in seconds"),
                                y=_enc("y", title="measured amplitude"), title={"text": "Signal over time"}),
                          SIGNAL, (400.0, 300.0)),
    "points_with_a_legend": (_spec(mark="point", x="x", y="y", color="c"), SIGNAL, (400.0, 300.0)),
    "size_legend_under_a_colour_bar": (_spec(mark="point", x="x", y="y", color="w", size="s"), SIGNAL,
                                       (400.0, 300.0)),
    "log_axis": (_spec(mark="point", x=_enc("x", scale={"type": "log"}), y="y"), LOG_VALUES, (400.0, 300.0)),
}
THUMBNAILS = [(200.0, 150.0), (120.0, 90.0)]


def _sized(table, thumbnails):
    """Each chart at its own size and, when asked, at every thumbnail size."""
    out = []
    for name, (spec, data, viewport) in table.items():
        out.append(pytest.param(spec, data, viewport, id=name))
        for w, h in thumbnails:
            out.append(pytest.param(spec, data, (w, h), id=f"{name}-{w:.0f}x{h:.0f}"))
    return out


@pytest.mark.parametrize("spec,data,viewport", _sized(HOSTILE, THUMBNAILS) + _sized(NEW_CASES, THUMBNAILS))
def test_hostile_charts_print_no_text_over_text(spec, data, viewport):
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False})
    _check(svg, caught)
    assert axis_texts_in_own_plot(svg) == []


@pytest.mark.parametrize("name", [k for k in HOSTILE if k.startswith(("rotated", "unicode", "two_hundred"))])
def test_rotated_labels_hang_below_the_plot_from_their_tick(name):
    spec, data, viewport = HOSTILE[name]
    svg = render(spec, data, viewport=viewport)
    lay = read_layout(svg)
    x, y, w, h = lay.plots[0]
    bottom = y + h
    ticks = sorted(float(t.get("x1")) for t in tree(svg).iter(SVG + "line")
                   if t.get("x1") == t.get("x2") and abs(float(t.get("y1")) - bottom) < 0.01
                   and float(t.get("y2")) > bottom)
    labels = [t for t in tree(svg).iter(SVG + "text")
              if "rotate(" in (t.get("transform") or "") and float(t.get("x")) >= x]
    assert labels and ticks
    for t in labels:
        angle = float(t.get("transform").split("(")[1].split()[0])
        # the end of the text nearest the plot stands at the tick
        assert t.get("text-anchor") == ("end" if angle < 0 else "start")
        # (moved across the text by at most half a font size to centre the line on the tick)
        assert min(abs(float(t.get("x")) - p) for p in ticks) <= 11 * 0.5
    boxes = [b for b in lay.texts if b.panel == 0 and b.text in {t.text for t in labels}]
    # every label box lies wholly below the plot, its top at the label line or just under it
    assert boxes and all(bottom < b.bounds[1] <= bottom + 4 + 2 + 11 for b in boxes)


# ---------------------------------------------------------------- texts of several lines, colour bars, time axes
def _coloured(z):
    return pa.table({"x": [float(i) for i in range(len(z))], "y": [float(i % 3) for i in range(len(z))],
                     "z": [float(v) for v in z]})


def _instants(start, step_ms, n, v=lambda i: math.sin(i / 3)):
    t = [start + dt.timedelta(milliseconds=step_ms * i) for i in range(n)]
    return pa.table({"t": pa.array(t, pa.timestamp("ms")), "v": [float(v(i)) for i in range(n)]})


def _legend_title(text):
    return _spec(mark="point", x="c", y="v", color=_enc("c", legend={"title": text}))


NOON = dt.datetime(2024, 5, 5, 12)
COLOUR_BAR = _spec(mark="point", x="x", y="y", color="z")
TIME_X = _spec(mark="line", x=_enc("t", "temporal", title="time"), y="v")
FOUR = _categories(["c0", "c1", "c2", "c3"])
BOTTOM, TOP = {"theme": {"legend_orient": "bottom"}}, {"theme": {"legend_orient": "top"}}
# name -> (spec, data, viewport, options); each is also drawn at 200 x 150 and 120 x 90.
LINES_BARS_TIMES = {
    "title_of_fifteen_lines": (_spec(mark="bar", x="c", y="v", title="\n".join(f"Title line {i}" for i in range(15))),
                               FOUR, (400.0, 300.0), {}),
    "title_of_forty_lines": (_spec(mark="bar", x="c", y="v", title="\n".join(f"Title line {i}" for i in range(40))),
                             FOUR, (400.0, 300.0), {}),
    "legend_title_of_three_lines": (_legend_title("Legend\ntitle of\nthree lines"), FOUR, (400.0, 300.0), {}),
    "legend_title_of_three_lines_at_the_bottom": (_legend_title("Legend\ntitle of\nthree lines"), FOUR,
                                                  (400.0, 300.0), BOTTOM),
    "legend_labels_of_two_lines": (_spec(mark="point", x="c", y="v", color="c"),
                                   _categories([f"label {i}\nsecond line" for i in range(4)]), (400.0, 300.0), {}),
    "colour_bar_at_the_bottom": (COLOUR_BAR, _coloured(range(10)), (400.0, 300.0), BOTTOM),
    "colour_bar_at_the_top": (COLOUR_BAR, _coloured(range(10)), (400.0, 300.0), TOP),
    "colour_bar_at_the_bottom_short": (COLOUR_BAR, _coloured(range(10)), (400.0, 200.0), BOTTOM),
    "colour_bar_of_millions": (COLOUR_BAR, _coloured([750000.0 * i for i in range(10)]), (160.0, 120.0), {}),
    "colour_bar_of_nanos": (COLOUR_BAR, _coloured([1e-9, 2e-9, 3e-9]), (400.0, 300.0), {}),
    "fifty_milliseconds": (TIME_X, _instants(NOON, 5, 11), (400.0, 300.0), {}),
    "half_a_second": (TIME_X, _instants(NOON + dt.timedelta(milliseconds=20), 50, 11), (400.0, 300.0), {}),
    # narrow y labels: the first turned label hung 15 pixels past the canvas's left edge
    "first_time_label_turned": (TIME_X, _instants(dt.datetime(2024, 2, 20, 7, 30), 1_800_000, 12,
                                                  lambda i: i % 3 + 1), (950.0, 300.0), {}),
    "hours_on_a_strip": (TIME_X, _instants(NOON, 3_600_000, 30), (2000.0, 80.0), {}),
}
# At 120 x 90 a chart with a legend or a title has no room for its plot until thumbnails give up
# texts for it (axis titles first); that mend is another one's.
THUMBNAIL_ROOM = {name for name in LINES_BARS_TIMES if "title" in name or "legend" in name or "colour" in name}


def _lines_bars_times():
    out = []
    for name, (spec, data, viewport, kw) in LINES_BARS_TIMES.items():
        for size in (viewport, (200.0, 150.0), (120.0, 90.0)):
            marks = [] if (
                size == (120.0, 90.0) and name in THUMBNAIL_ROOM) else []
            out.append(pytest.param(spec, data, size, kw, id=f"{name}-{size[0]:g}x{size[1]:g}", marks=marks))
    return out


@pytest.mark.parametrize("spec,data,viewport,kw", _lines_bars_times())
def test_texts_of_several_lines_colour_bars_and_time_axes_print_no_text_over_text(spec, data, viewport, kw):
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False}, **kw)
    _check(svg, caught)
    assert axis_texts_in_own_plot(svg) == []


def _drawn(svg):
    return [b.text for b in read_layout(svg).texts]


def test_a_title_of_many_lines_keeps_the_lines_of_a_wrapped_one():
    wrapped = _spec(mark="bar", x="c", y="v", title=" ".join(f"Title line {i}" for i in range(40)))
    lines = [t for t in _drawn(render(wrapped, FOUR, viewport=(400.0, 300.0))) if "line" in t]
    for n in (15, 40):
        spec = LINES_BARS_TIMES["title_of_fifteen_lines" if n == 15 else "title_of_forty_lines"][0]
        drawn = [t for t in _drawn(render(spec, FOUR, viewport=(400.0, 300.0))) if "line" in t]
        assert len(drawn) == len(lines) < n
        assert drawn[:-1] == [f"Title line {i}" for i in range(len(drawn) - 1)] and drawn[-1].endswith("…")


@pytest.mark.parametrize("kw", [BOTTOM, TOP])
def test_a_colour_bar_above_or_below_the_plot_lies_along_it(kw):
    root = tree(render(COLOUR_BAR, _coloured(range(10)), viewport=(400.0, 300.0), **kw))
    (gradient,) = root.iter(SVG + "linearGradient")
    assert (gradient.get("x2"), gradient.get("y2")) == ("1", "0")
    (bar,) = [r for r in root.iter(SVG + "rect") if r.get("fill", "").startswith("url(#tarvex-colorbar")]
    x, y, w, h = (float(bar.get(k)) for k in ("x", "y", "width", "height"))
    assert w > 10 * h
    labels = [t for t in root.iter(SVG + "text") if t.get("text-anchor") == "middle"
              and y + h < float(t.get("y")) < y + h + 20]
    labels = sorted(labels, key=lambda t: float(t.get("x")))
    assert [t.text for t in labels] == ["0", "2", "4", "6", "8"]
    # each at its value along the bar, which runs from 0 to 9
    assert [float(t.get("x")) for t in labels] == pytest.approx([x + w * v / 9 for v in (0, 2, 4, 6, 8)])


@pytest.mark.parametrize("name", ["fifty_milliseconds", "half_a_second"])
def test_spans_below_a_second_are_labelled_in_milliseconds(name):
    spec, data, viewport, _ = LINES_BARS_TIMES[name]
    drawn = _drawn(render(spec, data, viewport=viewport))
    assert drawn[-1] == "time" and "May 5 2024" in drawn
    millis = [t for t in drawn if t.startswith(".")]
    assert len(millis) >= 4 and all(len(t) == 4 and t[1:].isdigit() for t in millis)
    assert any(t.startswith("12:00:00.") for t in drawn)


# ---------------------------------------------------------------- labels that state their values, texts given room
def _ramp(lo, hi, n=10):
    return [lo + (hi - lo) * i / (n - 1) for i in range(n)]


def _along(values):
    return pa.table({"i": [float(i) for i in range(len(values))], "v": values})


def _seconds_in_facets(colour):
    t0 = dt.datetime(2024, 8, 11, 14)
    rows = [(g, t0 + dt.timedelta(seconds=i), math.sin(i / 4), f"s{i % 2}") for g in "abc" for i in range(5)]
    return (_spec(mark="point", x=_enc("t", "temporal"), y="v", color=colour,
                  facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}}),
            pa.table({"g": [r[0] for r in rows], "t": pa.array([r[1] for r in rows], pa.timestamp("ms")),
                      "v": [r[2] for r in rows], "c": [r[3] for r in rows]}))


def _stores():
    rows = [(r, s, float(k + 2)) for r in ("North", "South", "East", "West")
            for k, s in enumerate(("Flagship store", "Outlet", "Online shop"))]
    return pa.table({"region": [r[0] for r in rows], "store": [r[1] for r in rows], "sales": [r[2] for r in rows]})


POPULATION = pa.table({"country": ["China", "India", "USA", "Indonesia", "Pakistan", "Nigeria", "Brazil"],
                       "pop": [1426.0, 1429.0, 340.0, 277.0, 240.0, 223.0, 216.0]})
VALUE_LABELS = _spec(mark="bar", x="pop", y=_enc("country", sort="-x"),
                     layers=[{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "pop", "format": ",.0f"}},
                              "mark_style": {"dx": 4, "align": "left"}}])
STORES = _spec(mark="bar", x="store", y="sales", facet={"field": "region", "mode": {"kind": "wrap", "ncols": 2}})
STORES_TURNED = _spec(mark="bar", x=_enc("store", axis={"label_angle": -90}), y="sales",
                      facet={"field": "region", "mode": {"kind": "wrap", "ncols": 2}})
SINE = pa.table({"x": [float(i) for i in range(20)], "y": [math.sin(i / 3) * 100 for i in range(20)]})
LEFT = {"theme": {"legend_orient": "left"}}


def _broken(lo, hi):
    """A break of the y axis over the middle third of [lo, hi]."""
    gap = [lo + (hi - lo) * 0.3, lo + (hi - lo) * 0.6]
    return {"chart_config": {"structural": [{"type": "break_axis", "axis": "y", "gaps": [gap]}]}}


METERS_SI = _spec(mark="point", x="i", y=_enc("v", title="value", format=".3s"))
RATIOS_2F = _spec(mark="point", x="i", y=_enc("v", title="value", format=".2f"))
# name -> (spec, data, viewport, options); each is also drawn at 200 x 150.
STATED_AND_ROOMY = {
    "meter_readings": (_spec(mark="point", x="i", y="v"), _along(_ramp(2468100, 2468460)), (400.0, 300.0), {}),
    "x_title_of_three_lines": (_spec(mark="point", x=_enc("x", title="one\ntwo\nthree"), y="y"), SINE,
                               (400.0, 300.0), {}),
    "x_title_of_five_lines": (_spec(mark="point", x=_enc("x", title="one\ntwo\nthree\nfour\nfive"), y="y"), SINE,
                              (400.0, 300.0), {}),
    "x_title_of_forty_lines": (_spec(mark="point", x=_enc("x", title="\n".join(f"line {i}" for i in range(40))),
                                     y="y"), SINE, (400.0, 300.0), {}),
    "y_title_of_four_lines": (_spec(mark="point", x="x", y=_enc("y", title="one\ntwo\nthree\nfour")), SINE,
                              (400.0, 300.0), {}),
    "y_names_of_two_lines": (_spec(mark="bar", x="v", y="c"),
                             _categories([f"name {i}\nsecond line" for i in range(12)]), (400.0, 300.0), {}),
    "turned_seconds_in_facets_beside_a_legend": (*_seconds_in_facets("c"), (700.0, 300.0), {}),
    "turned_seconds_in_facets_beside_a_left_colour_bar": (*_seconds_in_facets("v"), (700.0, 300.0), LEFT),
    "turned_seconds_in_facets_beside_a_left_legend": (*_seconds_in_facets("c"), (700.0, 300.0), LEFT),
    "value_labels_past_the_bars": (VALUE_LABELS, POPULATION, (400.0, 300.0), {}),
    "value_labels_beside_a_legend": (_spec(mark="bar", x="pop", y="country", color="country",
                                           layers=VALUE_LABELS.layers), POPULATION, (500.0, 300.0), {}),
    "store_names_in_facet_rows": (STORES, _stores(), (400.0, 300.0), {}),
    "store_names_in_facet_rows_small": (STORES, _stores(), (300.0, 200.0), {}),
    "turned_store_names_in_facet_rows": (STORES_TURNED, _stores(), (400.0, 300.0), {}),
    "turned_store_names_in_facet_rows_small": (STORES_TURNED, _stores(), (300.0, 200.0), {}),
    # a facet grid with its own x axis per panel: the first turned label stays on the canvas
    "turned_seconds_of_own_x_axes_in_a_facet_grid": (
        _spec(mark="point", x=_enc("t", "temporal", axis={"label_angle": -45}), y="v", color="c",
              facet={"field": "g", "row": "r", "mode": {"kind": "grid", "nrows": 2, "ncols": 2},
                     "resolve": {"x": "independent", "y": "shared"}}),
        pa.table({"t": pa.array([dt.datetime(2024, 7, 10, 15, 0, i % 5) for i in range(10)], pa.timestamp("ms")),
                  "v": [250e6 * (i * 2 % 5) for i in range(10)], "c": [1e12 + 1.25 * (i % 5) for i in range(10)],
                  "g": ["p"] * 5 + ["q"] * 5, "r": ["v", "u"] * 5}), (560.0, 360.0), BOTTOM),
    # the pieces of a broken axis label their ticks in the axis' format, within its band
    "broken_axis_of_meter_readings_in_its_format": (METERS_SI, _along(_ramp(2468100, 2468460)), (400.0, 300.0),
                                                    _broken(2468100, 2468460)),
    "broken_axis_of_small_ratios_in_its_format": (RATIOS_2F, _along(_ramp(0.33331, 0.3334)), (400.0, 300.0),
                                                  _broken(0.33331, 0.3334)),
    # (the thumbnail gave the axis' labels up for want of room: its pieces keep them given up)
    "broken_axis_of_a_million_millions_small": (_spec(mark="point", x="i", y="v"), _along(_ramp(1e12, 1e12 + 5)),
                                                (120.0, 90.0), _broken(1e12, 1e12 + 5)),
}


def _stated_and_roomy():
    return [pytest.param(spec, data, size, kw, id=f"{name}-{size[0]:g}x{size[1]:g}")
            for name, (spec, data, viewport, kw) in STATED_AND_ROOMY.items() for size in (viewport, (200.0, 150.0))]


@pytest.mark.parametrize("spec,data,viewport,kw", _stated_and_roomy())
def test_texts_of_several_lines_facets_and_value_labels_print_no_text_over_text(spec, data, viewport, kw):
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False}, **kw)
    _check(svg, caught)
    assert axis_texts_in_own_plot(svg) == []


@pytest.mark.parametrize("name", ["value_labels_past_the_bars", "value_labels_beside_a_legend"])
def test_value_labels_are_whole(name):
    spec, data, viewport, kw = STATED_AND_ROOMY[name]
    drawn = _drawn(render(spec, data, viewport=viewport, **kw))
    assert {"1,429", "1,426", "340", "216"} <= set(drawn)


@pytest.mark.parametrize("spec,viewport", [(STORES, (400.0, 300.0)), (STORES, (300.0, 200.0)),
                                           (STORES_TURNED, (400.0, 300.0)), (STORES_TURNED, (300.0, 200.0))])
def test_facet_rows_keep_half_their_height_for_the_plot(spec, viewport):
    plots = read_layout(render(spec, _stores(), viewport=viewport)).plots
    assert len(plots) == 4
    pitch = plots[2][1] - plots[0][1]  # a row: its strip, plot, x labels and the gap to the next
    strip = 12 * 1.2 + 2 * 4  # the strip band above each plot (at most)
    assert all(h >= 0.5 * pitch - strip for _x, _y, _w, h in plots)


def test_y_names_of_two_lines_are_centred_on_their_ticks():
    spec, data, viewport, _ = STATED_AND_ROOMY["y_names_of_two_lines"]
    svg = render(spec, data, viewport=viewport)
    lay = read_layout(svg)
    ticks = {round(float(t.get("y1")), 3) for t in tree(svg).iter(SVG + "line") if t.get("y1") == t.get("y2")
             and float(t.get("x2")) < lay.plots[0][0]}
    first = [b for b in lay.texts if b.text.startswith("name ")]
    second = [b for b in lay.texts if b.text == "second line"]
    assert len(first) == len(second) >= 4
    for a, b in zip(first, second):  # the block of two lines has its tick halfway down
        middle = (a.bounds[1] + b.bounds[3]) / 2
        assert min(abs(middle - t) for t in ticks) < 3


# Narrow ranges: every axis and colour-bar label states its tick's value.
NARROW = {
    "meter_readings": _ramp(2468100, 2468460),
    "negative_meter_readings": _ramp(-2468460, -2468100),
    "small_ratios": _ramp(0.33331, 0.33340),
    "a_million_and_five": _ramp(1e6, 1e6 + 5),
    "a_million_millions_and_five": _ramp(1e12, 1e12 + 5),
    "near_minus_a_millionth": _ramp(-1e-6, -1e-6 + 5e-12),
    "across_zero_in_millionths": _ramp(-2.5e-6, 7.5e-6),
    "one_and_a_little": _ramp(1, 1 + 4e-13),
}
COLOUR_SPANS = {
    "quarter_millionths_across_zero": (-2.5e-7, 7.5e-7),
    "nanos_from_zero": (0.0, 3e-9),
    "one_and_a_little": (1.0, 1 + 4e-13),
    "a_million_and_a_half": (1e6, 1e6 + 1.5),
    "negative_hundredths": (-0.03, -0.01),
    "zero_to_a_hundred_fifty": (0.0, 150.0),
}


def _read(labels):
    assert all(not re.search(r"e-?0$", t) for t in labels), labels
    return [float(t) for t in labels]


def _axis_values(svg):
    """The numeric labels left of the plot (bottom to top) and below it (left to right)."""
    lay = read_layout(svg)
    x, y, w, h = lay.plots[0]
    def number(t):
        try:
            float(t.text)
            return True
        except ValueError:
            return False
    left = [b for b in lay.texts if number(b) and b.bounds[2] <= x + 0.5]
    below = [b for b in lay.texts if number(b) and b.bounds[1] >= y + h - 0.5]
    left.sort(key=lambda b: -(b.bounds[1] + b.bounds[3]))
    below.sort(key=lambda b: b.bounds[0] + b.bounds[2])
    return [b.text for b in left], [b.text for b in below]


@pytest.mark.parametrize("values", NARROW.values(), ids=NARROW.keys())
def test_axis_labels_of_narrow_ranges_state_their_ticks(values):
    svg = render(_spec(mark="point", x="v", y="v"), pa.table({"v": values}), viewport=(400.0, 300.0))
    for labels in _axis_values(svg):
        _read(labels)
        read = [Decimal(t) for t in labels]  # (the decimals as written)
        assert len(read) >= 3, labels
        steps = {b - a for a, b in zip(read, read[1:])}
        # distinct neighbours, evenly spaced as their ticks are, within the data's range
        (step,) = steps
        assert step > 0, labels
        assert min(values) - float(step) <= read[0] and read[-1] <= max(values) + float(step)
        assert ("0" in labels) == (0 in read)
        # one form along the axis: all in exponent form, or none (zero reads "0")
        assert len({"e" in t for t in labels if t != "0"}) == 1, labels


@pytest.mark.parametrize("viewport", [(400.0, 300.0), (200.0, 150.0)])
@pytest.mark.parametrize("values", [NARROW["one_and_a_little"], NARROW["a_million_millions_and_five"],
                                    NARROW["meter_readings"]], ids=["one_and_a_little", "million_millions", "meters"])
def test_labels_of_a_broken_axis_read_as_one_run(values, viewport):
    """Each piece of a broken axis ticks its own stretch; the labels of all read apart, in one form."""
    svg = render(_spec(mark="point", x="i", y="v"), _along(values), viewport=viewport,
                 **_broken(min(values), max(values)))
    labels, _ = _axis_values(svg)
    read = [Decimal(t) for t in _read(labels)]
    assert len(read) >= 2 and all(a < b for a, b in zip(read, read[1:])), labels
    assert len({"e" in t for t in labels}) == 1, labels
    assert read[0] >= Decimal(min(values)) - Decimal(max(values) - min(values)) / 4


def test_labels_of_a_broken_axis_keep_its_format():
    spec, data, viewport, kw = STATED_AND_ROOMY["broken_axis_of_meter_readings_in_its_format"]
    lay = read_layout(render(spec, data, viewport=viewport, **kw))
    labels = [b.text for b in lay.texts if b.panel == 0 and b.bounds[2] <= lay.plots[0][0] + 0.5 and b.text != "value"]
    assert len(labels) >= 4 and set(labels) == {"2.47M"}


@pytest.mark.parametrize("lo,hi", COLOUR_SPANS.values(), ids=COLOUR_SPANS.keys())
def test_colour_bar_labels_of_narrow_spans_state_their_ticks(lo, hi):
    data = pa.table({"x": [0.0, 1.0, 2.0], "y": [0.0, 1.0, 2.0], "z": [lo, (lo + hi) / 2, hi]})
    root = tree(render(_spec(mark="point", x="x", y="y", color="z"), data, viewport=(400.0, 300.0)))
    (bar,) = [r for r in root.iter(SVG + "rect") if r.get("fill", "").startswith("url(#tarvex-colorbar")]
    right = float(bar.get("x")) + float(bar.get("width"))
    labels = [t for t in root.iter(SVG + "text") if t.get("x") and float(t.get("x")) > right]
    labels = sorted(labels, key=lambda t: -float(t.get("y")))
    # each label states the value where it stands along the bar (its text's middle)
    bottom, height = float(bar.get("y")) + float(bar.get("height")), float(bar.get("height"))
    at = [lo + (hi - lo) * (bottom - (float(t.get("y")) - 0.35 * 11)) / height for t in labels]
    labels = [t.text for t in labels]
    read = _read(labels)
    assert len(read) >= 3, labels
    assert np.allclose(read, at, rtol=0, atol=0.01 * (hi - lo) / 4), (labels, at)
    assert all(lo - (hi - lo) * 1e-9 <= v <= hi + (hi - lo) * 1e-9 for v in read), labels
    assert len(set(labels)) == len(labels)
    assert ("0" in labels) == (lo <= 0 <= hi)  # (a bar across zero labels zero)


# ---------------------------------------------------------------- guides beside guides, figures
def _with_secondary(groups, names, scale=1.0):
    rows = {"g": [], "c": [], "v": [], "temp": []}
    for j, g in enumerate(groups):
        for k, c in enumerate(names):
            rows["g"].append(g)
            rows["c"].append(c)
            rows["v"].append(float(3 + k + j) * scale)
            rows["temp"].append(10.2 + 0.9 * k + j)
    return pa.table(rows)


REGION_NAMES = ["Northern Europe", "Western Europe", "Southern Asia", "North America"]
TIERS = pa.table({"x": [float(i) for i in range(24)], "y": [math.sin(i) * 10 for i in range(24)],
                  "tier": [["gold", "silver", "bronze"][i % 3] for i in range(24)],
                  "region": [REGION_NAMES[i % 4] for i in range(24)]})
SHAPED = _spec(mark="point", x="x", y="y", color="tier", shape="region")


def _secondary(mark):
    return {"chart_config": {"structural": [{"type": "secondary_y", "field": "temp", "mark": mark}]}}


LEFT = {"theme": {"legend_orient": "left"}}
# name -> (spec, data, viewport, options); each is also drawn at 200 x 150.
GUIDES = {
    "secondary_y_in_two_facet_columns": (_two_columns(mark="bar", x="c", y="v"),
                                         _with_secondary(["north", "south", "east", "west"], list("abcde")),
                                         (560.0, 400.0), _secondary("line")),
    "secondary_y_beside_a_legend": (_spec(mark="bar", x="g", y="v", color="c"),
                                    _with_secondary(["jan", "feb", "mar", "apr", "may"], ["basic", "pro", "team"]),
                                    (560.0, 360.0), _secondary("point")),
    "secondary_y_beside_a_legend_on_the_left": (_spec(mark="bar", x="g", y="v", color="c"),
                                                _with_secondary(["jan", "feb", "mar"], ["basic", "pro"]),
                                                (560.0, 360.0), {**_secondary("bar"), **LEFT}),
    "shape_legend_under_a_colour_legend": (SHAPED, TIERS, (400.0, 300.0), {}),
    "shape_legend_under_a_colour_legend_wider": (SHAPED, TIERS, (520.0, 320.0), {}),
    "shape_legend_under_a_colour_legend_on_the_left": (SHAPED, TIERS, (400.0, 300.0), LEFT),
    "size_legend_beside_a_colour_bar_on_top": (_spec(mark="point", x="x", y="y", color="w", size="s"), SIGNAL,
                                               (400.0, 300.0), TOP),
    "size_legend_beside_categories_on_top": (_spec(mark="point", x="x", y="y", color="c", size="s"), SIGNAL,
                                             (400.0, 300.0), TOP),
    "size_legend_beside_categories_at_the_bottom": (_spec(mark="point", x="x", y="y", color="c", size="s"), SIGNAL,
                                                    (400.0, 300.0), BOTTOM),
    "shape_and_size_legends_under_a_colour_bar_on_top": (
        _spec(mark="point", x="x", y="y", color="w", size="s", shape="region"),
        SIGNAL.append_column("region", pa.array([REGION_NAMES[i % 4] for i in range(20)])), (400.0, 300.0), TOP),
    # (too narrow for a band of the second axis beside every column: the panels keep their plots)
    "secondary_y_in_three_narrow_facet_columns": (
        _spec(mark="bar", x="c", y=_enc("v", format=".3s"), facet={"field": "g", "mode": {"kind": "wrap", "ncols": 3}}),
        _with_secondary(["north", "south", "east", "west"], list("abcde"), 1e8), (200.0, 500.0), _secondary("line")),
    # the labels at the right end of one facet column and the left end of the next stay apart
    "x_labels_of_neighbouring_facet_columns": (
        _spec(mark="point", x="x", y=_enc("y", format=",.0f"), size="s", title="one\ntwo",
              facet={"field": "g", "row": "r", "mode": {"kind": "grid", "nrows": 2, "ncols": 2}}),
        pa.table({"g": ["a"] * 12 + ["b"] * 12, "r": ["u", "v"] * 12,
                  "x": [2468100 + 360 * i / 11 for i in range(12)] * 2, "y": [i * 1e-9 for i in range(12)] * 2,
                  "s": [10.0 + i for i in range(12)] * 2}), (800.0, 200.0), {}),
    # a time label wider than the plot is left out rather than printed into the legend beside it
    "a_wide_time_label_beside_a_legend": (
        _spec(mark="line", x=_enc("t", "temporal", title="one\ntwo\nthree\nfour"), y=_enc("v", format=".2f"),
              color="c"),
        pa.table({"t": pa.array([dt.datetime(2024, 5, 20, 3, 0, i) for i in range(12)], pa.timestamp("ms")),
                  "v": [float(i * 7 % 11) for i in range(12)], "c": [REGION_NAMES[i // 3] for i in range(12)]}),
        (220.0, 150.0), {}),
    # a column of entries in the band on top stands under its title, clear of the y labels
    "a_column_of_entries_on_top": (_spec(mark="point", x="x", y="y", color="c"), SIGNAL, (400.0, 300.0),
                                   {"theme": {"legend_orient": "top", "legend_direction": "vertical"}}),
    # (a band with no room for its first row: the legend is left out)
    "a_column_of_entries_on_top_small": (_spec(mark="point", x="x", y="y", color="c"), SIGNAL, (120.0, 90.0),
                                         {"theme": {"legend_orient": "top", "legend_direction": "vertical"}}),
}


def _guides():
    return [pytest.param(spec, data, size, kw, id=f"{name}-{size[0]:g}x{size[1]:g}")
            for name, (spec, data, viewport, kw) in GUIDES.items() for size in (viewport, (200.0, 150.0))]


@pytest.mark.parametrize("spec,data,viewport,kw", _guides())
def test_guides_beside_guides_print_nothing_over_one_another(spec, data, viewport, kw):
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False}, **kw)
    _check(svg, caught)
    assert axis_texts_in_own_plot(svg) == []
    # no legend symbol over a text, none off the canvas
    assert symbols_over_texts(svg) == []
    # legends above or below the plot stay there, clear of the axes
    orient = kw.get("theme", {}).get("legend_orient")
    if orient in ("top", "bottom"):
        x, y, w, h = read_layout(svg).plots[0]
        for corners in legend_symbols(svg):
            ys = [p[1] for p in corners]
            assert max(ys) <= y if orient == "top" else min(ys) >= y + h


@pytest.mark.parametrize("name", ["shape_legend_under_a_colour_legend", "shape_legend_under_a_colour_legend_wider"])
def test_a_second_legend_takes_the_width_its_entries_need(name):
    spec, data, viewport, kw = GUIDES[name]
    drawn = _drawn(render(spec, data, viewport=viewport, **kw))
    assert set(REGION_NAMES) <= set(drawn)
    # where the canvas has no room for the widest, those wider than the column end with "…" on it
    svg = render(spec, data, viewport=(260.0, viewport[1]), **kw)
    cut = [t for t in _drawn(svg) if t.endswith("…")]
    assert cut and all(any(n.startswith(t[:-1]) for n in REGION_NAMES) for t in cut)
    assert off_canvas(svg) == [] and symbols_over_texts(svg) == []


def _pixels(svg):
    return np.asarray(Image.open(io.BytesIO(core.rasterize_svg(svg, scale=1.0))).convert("RGBA"))


def _chart_of_text(viewport):
    text = ("A ninety character text mark that runs well past both edges of the chart it belongs to" + "!" * 90)[:90]
    rows = pa.table({"x": [1.0, 2.0], "y": [1.0, 2.0], "t": [text, "b"]})
    return core.render_svg(_spec(mark="text", x="x", y="y", text="t"), rows, viewport=viewport)


def _figure_cells(viewport):
    w, h = viewport
    points = core.render_svg(POINTS, SIGNAL, viewport=viewport)
    text = _chart_of_text(viewport)
    return {
        "horizontal": (core.compose_svg_horizontal([points, text, points], spacing=0),
                       [(points, 0, 0), (text, w, 0), (points, 2 * w, 0)]),
        "horizontal_text_first": (core.compose_svg_horizontal([text, points], spacing=0),
                                  [(text, 0, 0), (points, w, 0)]),
        "vertical": (core.compose_svg_vertical([text, points], spacing=0), [(text, 0, 0), (points, 0, h)]),
        "grid": (core.compose_svg_grid([points, text, text, points], rows=2, cols=2, row_ratios=[1, 1],
                                       col_ratios=[1, 1], spacing=0),
                 [(points, 0, 0), (text, w, 0), (text, 0, h), (points, w, h)]),
    }


@pytest.mark.parametrize("viewport", [(300.0, 200.0), (200.0, 150.0)])
@pytest.mark.parametrize("form", ["horizontal", "horizontal_text_first", "vertical", "grid"])
def test_a_figure_draws_each_cell_as_the_chart_alone(form, viewport):
    """The text mark of the text chart runs past its canvas: in the figure it stays in its cell."""
    figure, cells = _figure_cells(viewport)[form]
    whole = _pixels(figure)
    for k, (chart, x, y) in enumerate(cells):
        alone = _pixels(chart)
        h, w = alone.shape[:2]
        part = whole[int(y):int(y) + h, int(x):int(x) + w].astype(int)
        if k == 0:
            assert (part == alone).all()
            continue
        # The rasteriser stamps a small shape alike to one drawn before (in an earlier cell) at a
        # quarter-pixel phase: a few pixels of a later cell may differ a little, never as a text does.
        differ = np.any(part != alone, axis=2)
        assert differ.sum() <= 0.02 * w * h and np.abs(part - alone).max() <= 64


LONG_TITLE = "A figure title much longer than the figure is wide, which has to be broken between its words"
FIGURE_TEXTS = {
    "long_texts": dict(title=LONG_TITLE, subtitle="first line\nsecond line of a subtitle", caption="A caption " * 30),
    "subtitle_alone": dict(subtitle=LONG_TITLE + " " + LONG_TITLE),
    "a_word_wider_than_the_figure": dict(title="W" * 200, caption="c" * 300),
    "forty_lines": dict(title="\n".join(f"line {i}" for i in range(40)), caption="\n".join("c" * 40)),
}


@pytest.mark.parametrize("width", [4, 12, 40])
def test_a_narrow_figure_keeps_its_texts_on_its_canvas(width):
    cell = f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="30"><rect width="2" height="2"/></svg>'
    figure = core.compose_svg_vertical([cell], **FIGURE_TEXTS["long_texts"])
    assert off_canvas(figure) == []
    # what is drawn is cut with "…" (a text of which "…" alone does not fit is left out)
    assert all(t.endswith("…") or len(t) <= 2 for t in _drawn(figure))


@pytest.mark.parametrize("viewport", [(300.0, 200.0), (200.0, 150.0)])
@pytest.mark.parametrize("name", list(FIGURE_TEXTS))
def test_a_figures_texts_stay_whole_lines_on_its_canvas(name, viewport):
    points = core.render_svg(POINTS, SIGNAL, viewport=viewport, config={"embed_fonts": False})
    texts = FIGURE_TEXTS[name]
    figure = core.compose_svg_horizontal([points, points], spacing=0, **texts)
    assert off_canvas(figure) == [] and not collisions(figure).overlaps
    drawn = _drawn(figure)
    if "\n" in texts.get("subtitle", ""):
        assert "first line" in drawn and "second line of a subtitle" in drawn
    if name == "forty_lines":
        # the header holds as many lines as the figure is tall, the last ending with "…"
        lines = [t for t in drawn if t.startswith("line")]
        assert 1 < len(lines) < 40 and lines[-1].endswith("…")
    # the charts stand under the header, whole
    whole = _pixels(figure)
    band = float(tree(figure).find(SVG + "svg").get("y"))
    alone = _pixels(points)
    h, w = alone.shape[:2]
    assert band == int(band) and (whole[int(band):int(band) + h, :w] == alone).all()


# ---------------------------------------------------------------- facet labels kept, pies centred, labels in the plot
LIKERT = ["Strongly disagree", "Disagree", "Neutral", "Agree", "Strongly agree"]
ANSWERS = pa.table({"q": [f"Question {k}" for k in range(3) for _ in LIKERT], "answer": LIKERT * 3,
                    "n": [float(3 + (i * 7) % 11) for i in range(15)]})
WIND = pa.table({"direction": ["N", "NE", "E", "SE", "S", "SW", "W", "NW"],
                 "speed": [8.0, 5.5, 3.0, 4.5, 7.0, 11.0, 13.5, 9.0]})
CITIES = pa.table({"city": ["Berlin", "Lisbon", "Paris", "Madrid", "Rome", "Oslo", "Vienna", "Prague"],
                   "x": [13.4, -9.1, 2.35, -3.7, 12.5, 10.75, 16.37, 14.42],
                   "y": [9.0, 4.2, 6.0, 5.0, 5.5, 8.0, 6.8, 7.6]})


def _answers(axis):
    x = _enc("answer", axis=axis) if axis else "answer"
    return _spec(mark="bar", x=x, y="n", facet={"field": "q", "mode": {"kind": "wrap", "ncols": 3}})


def _arcs(inner_radius):
    return _spec(mark="arc", x="direction", y="speed", color="direction",
                 coord={"kind": "polar", "theta": "y", "inner_radius": inner_radius})


def _hexagons():
    rows = {"hex_id": [], "x": [], "y": [], "value": []}
    for tile in range(35):
        col, row = divmod(tile, 5)
        cx, cy = col * 1.5, row * math.sqrt(3) + (col % 2) * math.sqrt(3) / 2
        for k in range(6):
            rows["hex_id"].append(tile)
            rows["x"].append(cx + math.cos(math.pi / 3 * k))
            rows["y"].append(cy + math.sin(math.pi / 3 * k))
            rows["value"].append(math.sin(cx / 3) + math.cos(cy / 2))
    return pa.table(rows)


def _styled_hexagons(cmap):
    return _spec(mark="polygon", x="x", y="y", color="value", mark_style={"detail": "hex_id", "cmap": cmap})


# name -> (spec, data, viewport); each is also drawn at 320 x 240.
KEPT_AND_CENTRED = {
    "answers_turned_in_facet_columns": (_answers({"label_angle": -45}), ANSWERS, (900.0, 400.0)),
    "answers_turned_automatically_in_facet_columns": (_answers(None), ANSWERS, (900.0, 400.0)),
    "pie": (_arcs(0), WIND, (800.0, 500.0)),
    "donut": (_arcs(30), WIND, (300.0, 200.0)),
    "labelled_cities": (_spec(mark="point", x="x", y="y", text="city", layers=[{"mark": "point"}, {"mark": "label"}]),
                        CITIES, (560.0, 360.0)),
    "hexagons_in_the_colormap_of_their_style": (_styled_hexagons("warm_ochre"), _hexagons(), (560.0, 360.0)),
}


def _kept_and_centred():
    return [pytest.param(name, size, id=f"{name}-{size[0]:g}x{size[1]:g}")
            for name, (_, _, viewport) in KEPT_AND_CENTRED.items() for size in (viewport, (320.0, 240.0))]


@pytest.mark.parametrize("name,viewport", _kept_and_centred())
def test_kept_labels_centred_pies_and_placed_labels_print_no_text_over_text(name, viewport):
    spec, data, _ = KEPT_AND_CENTRED[name]
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False})
    _check(svg, caught)
    lay = read_layout(svg)
    if name.startswith("answers") and viewport[0] > 320:
        # every answer is named under every panel (names too long for the band end with "…")
        for panel in range(3):
            x, y, w, h = lay.plots[panel]
            below = [b.text for b in lay.texts if b.bounds[1] >= y + h and x < b.bounds[2] <= x + w + 1]
            assert len([t for t in below if any(a == t or a.startswith(t[:-1]) and t.endswith("…")
                                                for a in LIKERT)]) == 5, (panel, below)
    if name in ("pie", "donut"):
        # no band kept for axes a polar chart does not draw, and no warning about them
        assert not [w for w in caught if "LabelsElided" in w]
        x, y, w, h = lay.plots[0]
        assert y == pytest.approx(viewport[1] - (y + h), abs=0.5) and x < 20
    if name == "labelled_cities":
        # the labels stay in the plot; those without a place there are left out, and counted
        x, y, w, h = lay.plots[0]
        labels = [b for b in lay.texts if b.text in CITIES["city"].to_pylist()]
        assert all(x - 0.5 <= b.bounds[0] and b.bounds[2] <= x + w + 0.5 and y - 0.5 <= b.bounds[1]
                   and b.bounds[3] <= y + h + 3 for b in labels)
        left_out = [w for w in caught if w.startswith("LabelsLeftOut")]
        assert left_out == ([f'LabelsLeftOut {{ mark: "label", count: {8 - len(labels)}, of: "labels with no place '
                             'around their points inside the plot" }'] if len(labels) < 8 else [])
        if viewport == (560.0, 360.0):
            assert len(labels) == 8


# In each of three groups a short name and one wider than any panel: the wide ones have no place.
LONG_NAME = "a name far wider than any panel of this chart, or the chart itself, can hold " * 3
NAMED_GROUPS = pa.table({"x": [0.0, 1.0] * 3, "y": [0.0, 1.0] * 3, "g": ["a", "a", "b", "b", "c", "c"],
                         "name": ["p", LONG_NAME, "q", LONG_NAME, "r", LONG_NAME]})


@pytest.mark.parametrize("entry", ["render_svg", "render_png"])
@pytest.mark.parametrize("label_layers", [1, 2])
@pytest.mark.parametrize("facet", [None, {"field": "g", "mode": {"kind": "wrap", "ncols": 3}}])
def test_labels_left_out_are_said_once_per_render_with_their_total(facet, label_layers, entry):
    spec = _spec(mark="point", x="x", y="y", text="name", layers=[{"mark": "point"}] + [{"mark": "label"}] * label_layers,
                 **({"facet": facet} if facet else {}))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        getattr(core, entry)(spec, NAMED_GROUPS, viewport=(600.0, 240.0))
    left_out = [str(w.message) for w in caught if str(w.message).startswith("LabelsLeftOut")]
    svg = core.render_svg(spec, NAMED_GROUPS, viewport=(600.0, 240.0), config={"embed_fonts": False})
    drawn = [t.text for t in tree(svg).iter(SVG + "text") if t.text in ("p", "q", "r", LONG_NAME)]
    assert LONG_NAME not in drawn
    if facet:
        # one short name a panel: each has its place
        assert sorted(drawn) == sorted(["p", "q", "r"] * label_layers)
    # (unfaceted, the three short names share one point in the plot's corner: those without a
    # place left beside it are left out too)
    assert left_out == [f'LabelsLeftOut {{ mark: "label", count: {6 * label_layers - len(drawn)}, of: "labels with no '
                        'place around their points inside the plot" }']


@pytest.mark.parametrize("cmap", ["warm_ochre", "magma"])
def test_polygons_take_the_colormap_of_their_style_as_the_colour_bar_does(cmap):
    root = tree(render(_styled_hexagons(cmap), _hexagons(), viewport=(560.0, 360.0)))
    stops = [s.get("stop-color") for s in root.iter(SVG + "stop")]
    fills = [p.get("fill") for p in marks(root, "path")]
    values = _hexagons()["value"].to_pylist()[::6]
    # the lowest and highest tiles wear the ends of the colour bar, which are the colormap's
    assert fills[values.index(min(values))] == stops[0] and fills[values.index(max(values))] == stops[-1]
    plain = tree(render(_spec(mark="polygon", x="x", y="y", color=_enc("value", scheme=cmap),
                              mark_style={"detail": "hex_id"}), _hexagons(), viewport=(560.0, 360.0)))
    assert stops == [s.get("stop-color") for s in plain.iter(SVG + "stop")] and stops[0] != "#eff6ff"


# ---------------------------------------------------------------- legends and cell labels that name what they show
GREEK = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta"]
SITES = pa.table({"x": [float(i) for i in range(12)], "y": [float(i * 7 % 5) for i in range(12)],
                  "load": [i * 8.3 for i in range(12)], "pop": [1e7 * (i + 1) for i in range(12)],
                  "kind": [GREEK[i % 6] for i in range(12)]})
TEN_SERIES = pa.table({"x": [float(i % 5) for i in range(50)], "y": [float(i) for i in range(50)],
                       "s": [f"series {i // 5}" for i in range(50)]})
GENES = pa.table({"gene": [g for g in ["BRCA1", "TP53", "EGFR", "MYC"] for _ in range(3)],
                  "sample": ["s1", "s2", "s3"] * 4,
                  "expr": [2.6612, 0.5, -1.25, 3.14159, 1.0, 0.33333, -2.5, 2.0, 1.777, 0.1, -0.42, 2.9]})
HEAT = [g for g in gallery.gallery() if g[0] == "rect_heatmap"][0]
COLUMNS = {"chart_config": {"legend": {"columns": 3}}}
# name -> (spec, data, viewport, options, the legend titles and entries drawn); each is also drawn at 320 x 240.
NAMED = {
    "colour_legend_titled_by_its_channel": (
        _spec(mark="point", x="x", y="y", color=_enc("kind", title="Kind of site")), SITES, (400.0, 300.0), {},
        ["Kind of site", *GREEK]),
    "colour_bar_titled_and_formatted_by_its_channel": (
        _spec(mark="point", x="x", y="y", color=_enc("load", title="Server load (%)", format=".0f")), SITES,
        (400.0, 300.0), {}, ["Server load (%)", "0", "20", "40", "60", "80"]),
    "size_legend_titled_and_formatted_by_its_channel": (
        _spec(mark="point", x="x", y="y", size=_enc("pop", title="Population", format=",.0f")), SITES,
        (400.0, 300.0), {}, ["Population", "20,000,000", "40,000,000", "60,000,000", "80,000,000", "100,000,000"]),
    "shape_legend_titled_by_its_channel": (
        _spec(mark="point", x="x", y="y", shape=_enc("kind", title="Kind of site")), SITES, (400.0, 300.0), {},
        ["Kind of site", *GREEK]),
    "three_legend_columns_on_the_right": (_spec(mark="point", x="x", y="y", color="kind"), SITES, (400.0, 300.0),
                                          COLUMNS, ["kind", *GREEK]),
    "three_legend_columns_on_the_left": (_spec(mark="point", x="x", y="y", color="kind"), SITES, (400.0, 300.0),
                                         {**COLUMNS, **LEFT}, ["kind", *GREEK]),
    # (a narrow first column beside a column of long names, cut where the legend has no room)
    "two_legend_columns_short_and_long": (
        _spec(mark="point", x="x", y="y", color="c"),
        pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [0.0, 1.0, 2.0, 3.0], "c": ["a", REGIONS[0], "b", REGIONS[1]]}),
        (400.0, 300.0), {"chart_config": {"legend": {"columns": 2}}}, ["c", "a", "b", *REGIONS]),
    "ten_series_at_the_bottom": (_spec(mark="line", x="x", y="y", color="s"), TEN_SERIES, (400.0, 400.0), BOTTOM,
                                 ["s", *[f"series {i}" for i in range(10)]]),
    "ten_series_on_top": (_spec(mark="line", x="x", y="y", color="s"), TEN_SERIES, (400.0, 400.0), TOP,
                          ["s", *[f"series {i}" for i in range(10)]]),
    "cells_of_a_heat_map": (HEAT[1], HEAT[2], (560.0, 360.0), {}, None),
    "cells_labelled_in_their_format": (
        _spec(mark="rect", x="sample", y="gene", color="expr", text=_enc("expr", format=".1f")), GENES,
        (400.0, 300.0), {}, None),
}


def _named():
    return [pytest.param(name, size, id=f"{name}-{size[0]:g}x{size[1]:g}")
            for name, (_, _, viewport, _, _) in NAMED.items() for size in (viewport, (320.0, 240.0))]


def _cell_labels(svg):
    """(text, its colour, its cell's colour) of every cell label: a text right after its rectangle."""
    out, cell = [], None
    for el in tree(svg).iter(SVG + "rect", SVG + "text"):
        if el.tag == SVG + "rect":
            cell = el.get("fill")
        elif el.get("dominant-baseline") == "central" and cell is not None:
            out.append((el.text, el.get("fill"), cell))
    return out


@pytest.mark.parametrize("name,viewport", _named())
def test_legends_and_cell_labels_name_what_they_show(name, viewport):
    spec, data, _, kw, named = NAMED[name]
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False}, **kw)
    _check(svg, caught)
    assert axis_texts_in_own_plot(svg) == [] and symbols_over_texts(svg) == []
    drawn = _drawn(svg)
    # every title and entry is drawn, whole or cut with "…" where its column has no room
    assert not [w for w in caught if "LegendOverflowed" in w]
    for text in named or []:
        assert text in drawn or any(t.endswith("…") and text.startswith(t[:-1]) for t in drawn), (text, drawn)
    if named is None:
        labels = _cell_labels(svg)
        assert len(labels) == data.num_rows
        assert all(contrast(colour, cell) >= 3 for _, colour, cell in labels), labels
        if name == "cells_labelled_in_their_format":
            assert sorted(t for t, _, _ in labels) == sorted(f"{v:.1f}" for v in GENES["expr"].to_pylist())


# ---------------------------------------------------------------- placed labels and value labels above the plot

SIZES = [(240.0, 180.0), (320.0, 240.0), (560.0, 360.0), (1600.0, 1000.0)]


def _labelled_points():
    """Six labelled points close together, as the gallery's label layer draws them."""
    p = gallery.penguins()
    return gallery.chart(
        mark="point", x="flipper_length_mm", y="bill_length_mm",
        layers=[{"mark": "point"},
                {"mark": "label", "data_source": "biggest",
                 "encoding": {"x": {"field": "flipper_length_mm"}, "y": {"field": "bill_length_mm"},
                              "text": {"field": "island"}},
                 "mark_style": {"leader_line": True, "font_size": 10}}],
        transforms=[core.DataFilter("datum.body_mass_g > 5450", name="biggest")]), p


@pytest.mark.parametrize("viewport", SIZES)
def test_placed_labels_keep_apart_and_count_those_left_out(viewport):
    spec, data = _labelled_points()
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False})
    _check(svg, caught)
    drawn = sum(1 for t in _drawn(svg) if t == "Biscoe")
    left_out = [int(re.search(r"count: (\d+)", w).group(1)) for w in caught if "LabelsLeftOut" in w]
    # every labelled row is drawn or counted
    rows = sum(1 for m in data["body_mass_g"].to_pylist() if m > 5450)
    assert drawn + sum(left_out) == rows, (drawn, caught)
    # (at 240 x 180 the labelled points lie at the top of the crowd of points: no place beside
    # them is clear of the points and in the plot)
    assert drawn >= 1 or viewport == (240.0, 180.0)


def _labelled_variant(name):
    spec, data = _labelled_points()
    doc = __import__("json").loads(spec.to_json())
    if name == "flipped":
        doc["coord"] = {"kind": "flip"}
    elif name == "square_markers":
        doc["layers"][0]["mark_style"] = {"shape": "square"}
    elif name == "label_layer_first":
        doc["layers"].reverse()
    elif name == "faceted":
        doc["facet"] = {"field": "species", "mode": {"kind": "wrap", "ncols": 3}}
    elif name == "every_point_labelled":
        return _spec(mark="point", x="x", y="y", text="city",
                     layers=[{"mark": "point"}, {"mark": "label"}]), CITIES, "city"
    return core.ChartSpec.from_json(__import__("json").dumps(doc)), data, "island"


def _markers(svg):
    """The boxes of the marks drawn in the plot (each as four corners)."""
    root = tree(svg)
    out = []
    for g in root.iter(SVG + "g"):
        if not g.get("clip-path"):
            continue
        for el in g.iter():
            b = _shape_bounds(el)
            if b is not None:
                x0, y0, x1, y1 = b
                out.append([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
    return out


@pytest.mark.parametrize("viewport", SIZES, ids=lambda v: f"{v[0]:g}x{v[1]:g}")
@pytest.mark.parametrize("name", ["gallery_recipe", "flipped", "square_markers", "label_layer_first",
                                  "every_point_labelled", "faceted"])
def test_placed_labels_keep_off_the_points_of_every_layer(name, viewport):
    spec, data, field = _labelled_variant(name)
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False})
    lay = read_layout(svg)
    names = set(data[field].to_pylist())
    labels = [b for b in lay.texts if b.text in names]
    markers = _markers(svg)
    assert len(markers) == data.num_rows
    # no label over another, over a point, or off the plot
    assert not collisions(svg), str(collisions(svg))
    over = [(b.text, m) for b in labels for m in markers if _overlap_depth(b.corners, m) > TOLERANCE]
    assert over == []
    assert all(any(all(x - TOLERANCE <= px <= x + w + TOLERANCE and y - TOLERANCE <= py <= y + h + TOLERANCE
                       for px, py in b.corners) for x, y, w, h in lay.plots) for b in labels), [b.text for b in labels]
    # each labelled row is drawn or counted as left out
    rows = data.num_rows if field == "city" else sum(1 for m in data["body_mass_g"].to_pylist() if m > 5450)
    left_out = [int(re.search(r"count: (\d+)", m).group(1)) for m in caught if "LabelsLeftOut" in m]
    assert len(labels) + sum(left_out) == rows and len(left_out) <= 1, (len(labels), caught)
    if viewport == (1600.0, 1000.0):
        assert len(labels) == rows


def _value_labels(**extra):
    panels = 4 if "facet" in extra else 1
    data = pa.table({"k": list("abcd") * panels, "v": [23.0, 51.5, 74.0, 97.2] * panels,
                     "g": [c for c in "pqrs"[:panels] for _ in range(4)]})
    doc = {"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}},
           "layers": [{"mark": "bar"},
                      {"mark": "text", "encoding": {"text": {"field": "v"}}, "mark_style": {"dy": -6}}], **extra}
    return core.ChartSpec.from_json(__import__("json").dumps(doc)), data


ABOVE = {
    "title_and_subtitle": {"title": {"text": "Value labels", "subtitle": "over bars of 23 to 97.2"}},
    "facet_2x2": {"facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}},
    "facet_2x2_titled": {"facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}},
                         "title": {"text": "Value labels", "subtitle": "in panels"}},
    "legend_on_top": {"encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "k"}}},
}


@pytest.mark.parametrize("viewport", SIZES)
@pytest.mark.parametrize("name", ABOVE)
def test_value_labels_above_bars_keep_clear_of_titles_strips_and_legends(name, viewport):
    spec, data = _value_labels(**ABOVE[name])
    kw = {"chart_config": {"legend": {"orient": "top"}}} if name == "legend_on_top" else {}
    svg, caught = _render(spec, data, viewport, config={"embed_fonts": False}, **kw)
    # (a text layer is written after its panel's clipped group: the texts are read as text
    # over text, not as axis texts of the next panel)
    assert " over " not in str(collisions(svg)), str(collisions(svg))
    assert off_canvas(svg) == [] and empty_plots(svg) == []
    assert "97.2" in _drawn(svg)


@pytest.mark.parametrize("size", [None, 100, 400, 1600])
def test_a_label_is_not_kept_off_its_own_marker(size):
    # Markers larger than the gap between a label and its point: each label still stands at
    # its point (over its own marker, as before labels kept off points), and off the others.
    data = pa.table({"x": [1.0, 5.0, 9.0], "y": [1.0, 5.0, 2.0], "n": ["alpha", "beta", "gamma"]})
    points = {"mark": "point", **({"mark_style": {"size": size}} if size else {})}
    spec = _spec(mark="point", x="x", y="y", text="n",
                 layers=[points, {"mark": "label", "mark_style": {"leader_line": True}}])
    svg, caught = _render(spec, data, (400.0, 300.0), config={"embed_fonts": False})
    labels = [b for b in read_layout(svg).texts if b.text in {"alpha", "beta", "gamma"}]
    assert len(labels) == 3 and not [m for m in caught if "LabelsLeftOut" in m], caught
    markers = _markers(svg)
    assert len(markers) == 3
    for b in labels:
        over = [m for m in markers if _overlap_depth(b.corners, m) > TOLERANCE]
        assert len(over) <= 1, b.text


# ---------------------------------------------------------------- value labels too wide for their bars

SALES_BY_REGION = pa.table({"k": ["north", "north", "south", "south", "east", "east", "west", "west"],
                            "g": ["2023", "2024"] * 4,
                            "v": [12345.6, 15000.2, 9000.1, 22000.9, 30000.5, 18000.4, 7000.3, 11000.7]})


@pytest.mark.parametrize("viewport", [(240.0, 180.0), (400.0, 300.0), (560.0, 360.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_value_labels_left_out_of_their_bars_are_counted(viewport, flip):
    # texts over dodged bars that their slots cannot hold are left out, and said so with their count
    spec = _spec(mark="bar", x="k", y="v", color="g", position={"type": "dodge"},
                 layers=[{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "v"}}}],
                 **({"coord": "flip"} if flip else {}))
    svg, caught = _render(spec, SALES_BY_REGION, viewport, config={"embed_fonts": False})
    values = {f"{v:g}" for v in SALES_BY_REGION["v"].to_pylist()}
    drawn = [t.text for t in tree(svg).iter(SVG + "text") if t.text in values]
    left_out = [int(re.search(r"count: (\d+)", w).group(1)) for w in caught if "LabelsLeftOut" in w]
    assert left_out == ([8 - len(drawn)] if len(drawn) < 8 else [])
