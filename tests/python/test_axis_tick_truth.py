"""Axis ticks read back from the rendered SVG: explicit tick values stand where a mark of that
value is drawn, tick labels never print over one another (a crowded axis keeps one label in
k, 0 and the rounder values), time axes below a year name the year with the first day they
name and the day and year of the ticks that cross into a new one, and marks, axes and the
interactive coordinates of a panel read one scale."""
import datetime as dt
import json
import math
import re
import warnings

import numpy as np
import pyarrow as pa
import pyarrow.compute
import pytest

import tarvex._core as core
from render_helpers import SVG, after_marks, chart, clip_groups, f, marks, plot_rect, render, tree

LABEL = "#6b7280"  # the default tick label (and tick mark) colour
GRID = "#d6d3d1"   # the default grid line colour
FS = 11.0          # the default tick label font size


def draw(doc, data, viewport=(400.0, 300.0), chart_config=None):
    kw = {"chart_config": chart_config} if chart_config else {}
    return tree(render(chart(doc), data, viewport=viewport, **kw))


def axes(root):
    """Every axis as [(orient, tick position, [label lines])], in document order: a tick mark
    (a short line of the tick colour, shorter than any axis line of a narrow panel) with the
    label texts drawn right after it."""
    out, run = [], None
    for el in root:
        tick = (el.tag == SVG + "line" and el.get("stroke") == LABEL
                and (f(el, "x1") == f(el, "x2")) != (f(el, "y1") == f(el, "y2"))
                and abs(f(el, "x2") - f(el, "x1")) + abs(f(el, "y2") - f(el, "y1")) < 10)
        if tick:
            orient = "bottom" if f(el, "x1") == f(el, "x2") else "left"
            pos = f(el, "x1") if orient == "bottom" else f(el, "y1")
            if run is None or run[-1][0] != orient:
                run = []
                out.append(run)
            run.append((orient, pos, []))
        elif el.tag == SVG + "text" and el.get("fill") == LABEL and run:
            run[-1][2].append(el)
        else:
            run = None
    return out


def label_text(lines):
    return " ".join(t.text for t in lines)


# ---------------------------------------------------------------- explicit tick values

# both fields take the same values, each axis is asked for values beyond them too
POINTS = pa.table({"x": [1.0, 5.0, 9.0, 1.0, 5.0, 9.0], "y": [5.0, 9.0, 1.0, 9.0, 1.0, 5.0],
                   "g": ["a"] * 3 + ["b"] * 3})
TICKS = {"axis_x": {"tick_values": [0, 1, 5, 9, 10]}, "axis_y": {"tick_values": [-1, 1, 5, 9, 12]}}


@pytest.mark.parametrize("extra, panels, bottom_field", [
    ({}, 1, "x"),
    ({"coord": {"kind": "flip"}}, 1, "y"),
    ({"facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}}, 2, "x"),
    ({"facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 1}}}, 2, "x"),
])
def test_explicit_tick_values_stand_where_their_marks_are(extra, panels, bottom_field):
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}, **extra}
    root = draw(doc, POINTS, chart_config=TICKS)
    # the axis_x section sets the axis that shows x (the left one under a flip), axis_y the other
    section_of = {"x": "axis_x", "y": "axis_y"}
    other = "y" if bottom_field == "x" else "x"
    ticks_of = {"bottom": TICKS[section_of[bottom_field]]["tick_values"],
                "left": TICKS[section_of[other]]["tick_values"]}
    field_of = {"bottom": bottom_field, "left": "y" if bottom_field == "x" else "x"}
    found = {"bottom": 0, "left": 0}
    for axis in axes(root):
        orient = axis[0][0]
        field = field_of[orient]
        domain = sorted(set(POINTS[field].to_pylist()))
        drawn = [(pos, label_text(lines)) for _, pos, lines in axis if lines]
        # values outside the domain are left out, the rest drawn in order
        assert [t for _, t in drawn] == [f"{v:g}" for v in ticks_of[orient] if domain[0] <= v <= domain[-1]]
        for pos, text in drawn:
            label = next(lines for _, p, lines in axis if p == pos)[0]
            at = f(label, "x") if orient == "bottom" else f(label, "y") - FS / 3
            assert at == pytest.approx(pos, abs=1e-3)
            # a point of that value is drawn on the same pixel (a panel draws its rows in order)
            values = POINTS[field].to_pylist()
            per_panel = len(values) // panels
            hits = [values[p * per_panel + j] for p in range(panels)
                    for j, c in enumerate(clip_groups(root)[p].iter(SVG + "circle"))
                    if abs((f(c, "cx") if orient == "bottom" else f(c, "cy")) - pos) < 1e-3]
            assert hits and set(hits) == {float(text)}, (orient, text, hits)
            found[orient] += 1
    assert found["bottom"] >= 3 and found["left"] >= 3


# ---------------------------------------------------------------- no label over another

def corners(text, widths):
    """The four corners of a text's box (the label's width, one line of 1.2 x the font size
    from a font size above the baseline), its anchor and rotation applied."""
    fs = float(text.get("font-size"))
    w = widths[(text.text, fs)]
    x, y = f(text, "x"), f(text, "y")
    x0 = {"start": x, "middle": x - w / 2, "end": x - w}[text.get("text-anchor") or "start"]
    box = [(x0, y - fs), (x0 + w, y - fs), (x0 + w, y + 0.2 * fs), (x0, y + 0.2 * fs)]
    transform = text.get("transform")
    if not transform:
        return box
    a, cx, cy = (float(v) for v in transform[len("rotate("):-1].split())
    c, s = math.cos(math.radians(a)), math.sin(math.radians(a))
    return [(cx + (px - cx) * c - (py - cy) * s, cy + (px - cx) * s + (py - cy) * c) for px, py in box]


def overlap(p, q, slack=0.01):
    """Whether two convex quadrilaterals overlap by more than `slack` (separating axes)."""
    for poly in (p, q):
        for i in range(4):
            (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % 4]
            nx, ny = y2 - y1, x1 - x2
            n = math.hypot(nx, ny)
            a = [(x * nx + y * ny) / n for x, y in p]
            b = [(x * nx + y * ny) / n for x, y in q]
            if max(a) <= min(b) + slack or max(b) <= min(a) + slack:
                return False
    return True


def series(n, lo, hi):
    return [lo + (hi - lo) * i / (n - 1) for i in range(n)]


NUMBERS = pa.table({"x": series(20, 1.0, 4.0), "y": series(20, 2800.0, 5800.0), "g": [f"g{i % 6}" for i in range(20)]})
XY = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}


@pytest.mark.parametrize("doc, data, viewport", [
    (XY, NUMBERS, (400.0, 300.0)),
    (XY, NUMBERS, (400.0, 150.0)),
    (XY, NUMBERS, (400.0, 90.0)),
    (XY, pa.table({"x": series(20, 1.0, 4.0), "y": series(20, 1.0, 4.0)}), (400.0, 300.0)),
    (XY, pa.table({"x": series(20, 1e-9, 9e-9), "y": series(20, 1e11, 1e12)}), (260.0, 160.0)),
    ({**XY, "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 6}}}, NUMBERS, (420.0, 200.0)),
    ({**XY, "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}}, NUMBERS, (300.0, 260.0)),
    ({"mark": "point", "encoding": {"x": {"field": "y", "axis": {"label_angle": -45, "tick_count": 40}},
                                    "y": {"field": "x"}}}, NUMBERS, (300.0, 200.0)),
    ({"mark": "point", "encoding": {"x": {"field": "y", "axis": {"label_angle": 0, "tick_count": 40}},
                                    "y": {"field": "x"}}}, NUMBERS, (300.0, 200.0)),
])
@pytest.mark.filterwarnings("ignore:Layout\\(LabelsElided")
def test_tick_labels_never_overlap_and_thin_by_one_stride(testing, doc, data, viewport):
    root = draw(doc, data, viewport)
    labels = [t for t in root.iter(SVG + "text") if t.get("fill") == LABEL]
    sizes = {(t.text, float(t.get("font-size"))) for t in labels}
    widths = {k: testing.text_widths([k[0]], k[1], font=True)[0] for k in sizes}
    boxes = [corners(t, widths) for t in labels]
    for i in range(len(boxes)):
        for j in range(i + 1, len(boxes)):
            assert not overlap(boxes[i], boxes[j]), (labels[i].text, labels[j].text)
    for axis in axes(root):
        # counted from where the scale starts: left on x, bottom on y
        ticks = sorted(axis, key=lambda t: t[1] if t[0] == "bottom" else -t[1])
        kept = [i for i, (_, _, lines) in enumerate(ticks) if lines]
        if len(kept) < 2:  # an inner facet axis without labels, or a single label
            continue
        # every k-th, from the first at a multiple of k steps (the values read are multiples
        # of their spacing; shortened labels are not read)
        k = kept[1] - kept[0]
        assert kept[0] < k and kept == list(range(kept[0], len(ticks), k)), kept
        try:
            first, second = (float(label_text(ticks[i][2])) for i in kept[:2])
        except ValueError:
            continue
        assert first / (second - first) == pytest.approx(round(first / (second - first)), abs=1e-6)


def grid_lines(root):
    return sum(1 for el in root.iter(SVG + "line") if el.get("stroke") == GRID)


# A crowded axis keeps one label in k: those at multiples of k tick steps, so 0 whenever it is
# a tick and otherwise the rounder values; every tick and grid line stays.
@pytest.mark.parametrize("x, y, viewport, shown", [
    # 0 is not a tick: 0.5, 0.6 ... rather than 0.45, 0.55 ...
    (series(11, 0.45, 0.95), series(11, 0.0, 10.0), (200.0, 200.0),
     {"bottom": ["0.5", "0.6", "0.7", "0.8", "0.9"], "left": ["0", "2", "4", "6", "8", "10"]}),
    # 0 is a tick on both axes and stays, with a stride of two and of three
    (series(16, -0.35, 0.4), series(16, -7.0, 8.0), (200.0, 120.0),
     {"bottom": ["-0.2", "0", "0.2", "0.4"], "left": ["-6", "0", "6"]}),
    (series(16, -0.7, 0.8), series(16, -0.7, 0.8), (160.0, 120.0),
     {"bottom": ["-0.6", "-0.3", "0", "0.3", "0.6"], "left": ["-0.6", "0", "0.6"]}),
    # thousands without 0: multiples of 600 rather than 2800, 3400 ... (the labels of one axis
    # in one form: the same decimals)
    (series(20, 1.0, 4.0), series(20, 2800.0, 5800.0), (400.0, 150.0),
     {"bottom": ["1.0", "1.2", "1.4", "1.6", "1.8", "2.0", "2.2", "2.4", "2.6", "2.8", "3.0", "3.2", "3.4", "3.6",
                 "3.8", "4.0"], "left": ["3000", "3600", "4200", "4800", "5400"]}),
])
def test_a_crowded_axis_keeps_zero_and_the_rounder_values(x, y, viewport, shown):
    data = pa.table({"x": x, "y": y})
    roomy, crowded = draw(XY, data, (1600.0, 1200.0)), draw(XY, data, viewport)

    def ticks(root, orient):
        axis = next(a for a in axes(root) if a[0][0] == orient)
        return sorted(axis, key=lambda t: t[1] if orient == "bottom" else -t[1])

    for orient in ("bottom", "left"):
        every, kept = ticks(roomy, orient), ticks(crowded, orient)
        assert len(kept) == len(every)  # every tick keeps its mark
        assert all(lines for _, _, lines in every)  # nothing thinned with room
        assert [label_text(lines) for _, _, lines in kept if lines] == shown[orient], orient
    assert grid_lines(crowded) == grid_lines(roomy) == len(ticks(roomy, "bottom")) + len(ticks(roomy, "left"))


# ---------------------------------------------------------------- days and years on time axes

def times(start, step, n):
    t0 = dt.datetime(*start, tzinfo=dt.timezone.utc)
    return pa.table({"t": pa.array([t0 + step * i for i in range(n)], pa.timestamp("ms", tz="UTC")),
                     "v": [float(i % 7) for i in range(n)]})


HOUR, DAY = dt.timedelta(hours=1), dt.timedelta(days=1)


@pytest.mark.parametrize("start, step, n, expected", [
    # ten days: one tick a day, the first naming the year
    ((2026, 2, 16), HOUR, 241, ["Feb 16 2026", "Feb 17", "Feb 18", "Feb 19", "Feb 20", "Feb 21", "Feb 22",
                                "Feb 23", "Feb 24", "Feb 25", "Feb 26"]),
    # five days: a tick each twelve hours, midnights named by their day, the first with its year
    ((2026, 2, 16), HOUR, 121, ["Feb 16 2026", "12:00", "Feb 17", "12:00", "Feb 18", "12:00", "Feb 19", "12:00",
                                "Feb 20", "12:00", "Feb 21"]),
    # thirty-six hours: times, the first naming its day and year (below a day, on a line under
    # the time), the next day named where it begins
    ((2026, 2, 24, 6), HOUR, 37, ["06:00 Feb 24 2026", "09:00", "12:00", "15:00", "18:00", "21:00", "Feb 25",
                                  "03:00", "06:00", "09:00", "12:00", "15:00", "18:00"]),
    # hours without a midnight: the first tick names the day and the year
    ((2026, 2, 24, 6), HOUR, 13, ["06:00 Feb 24 2026", "07:00", "08:00", "09:00", "10:00", "11:00", "12:00",
                                  "13:00", "14:00", "15:00", "16:00", "17:00", "18:00"]),
    # three weeks: a tick each second day
    ((2026, 3, 2), DAY, 22, ["Mar 2 2026", "Mar 4", "Mar 6", "Mar 8", "Mar 10", "Mar 12", "Mar 14", "Mar 16",
                             "Mar 18", "Mar 20", "Mar 22"]),
    # three months: a tick a week, days without the year
    ((2026, 1, 1), DAY, 91, ["Jan 1 2026", "Jan 8", "Jan 15", "Jan 22", "Jan 29", "Feb 5", "Feb 12", "Feb 19",
                             "Feb 26", "Mar 5", "Mar 12", "Mar 19", "Mar 26"]),
    # across a new year: the first tick of the new year names it
    ((2025, 12, 20), DAY, 25, ["Dec 20 2025", "Dec 22", "Dec 24", "Dec 26", "Dec 28", "Dec 30", "Jan 1 2026",
                               "Jan 3", "Jan 5", "Jan 7", "Jan 9", "Jan 11", "Jan 13"]),
    ((2025, 12, 31, 18), HOUR, 13, ["18:00 Dec 31 2025", "19:00", "20:00", "21:00", "22:00", "23:00", "Jan 1 2026",
                                    "01:00", "02:00", "03:00", "04:00", "05:00", "06:00"]),
    # a month and more per tick: the month forms as before
    ((2024, 1, 1), 30 * DAY, 25, ["Jan 2024", "Apr 2024", "Jul 2024", "Oct 2024", "Jan 2025", "Apr 2025",
                                  "Jul 2025", "Oct 2025"]),
    # a year per tick: the years as before
    ((2016, 1, 1), 30 * DAY, 100, ["2016", "2017", "2018", "2019", "2020", "2021", "2022", "2023", "2024"]),
])
def test_time_axes_name_the_day_and_the_year(start, step, n, expected):
    doc = {"mark": "line", "encoding": {"x": {"field": "t", "type": "temporal"}, "y": {"field": "v"}}}
    root = draw(doc, times(start, step, n), viewport=(900.0, 300.0))
    bottom = [a for a in axes(root) if a[0][0] == "bottom"][0]
    assert [label_text(lines) for _, _, lines in bottom] == expected


# Below a day, the year stands on a line of its own under the day it comes with (a time that
# names its day over that day), so that the label is no wider than the others and names the year
# without turning the axis.
@pytest.mark.parametrize("start, n, viewport, year_label", [
    ((2026, 2, 24, 6), 37, (560.0, 300.0), ["06:00", "Feb 24 2026"]),
    ((2026, 2, 24, 18), 37, (560.0, 300.0), ["18:00", "Feb 24 2026"]),
    ((2026, 2, 24, 6), 13, (900.0, 300.0), ["06:00", "Feb 24 2026"]),
    ((2026, 2, 24), 37, (560.0, 300.0), ["Feb 24", "2026"]),
])
def test_the_year_stands_under_its_day(start, n, viewport, year_label):
    doc = {"mark": "line", "encoding": {"x": {"field": "t", "type": "temporal"}, "y": {"field": "v"}}}
    root = draw(doc, times(start, HOUR, n), viewport=viewport)
    bottom = [a for a in axes(root) if a[0][0] == "bottom"][0]
    lines = [[t.text for t in texts] for _, _, texts in bottom if texts]
    assert year_label in lines and sum(len(x) for x in lines) == len(lines) + 1
    assert not [t for _, _, texts in bottom for t in texts if t.get("transform")]


# A short time axis takes the ticks of a coarser step whose labels stand a line apart; held to
# its ticks (a label angle of its own), it keeps its labels one in k from the first day it
# begins, the first tick naming its day and year.
@pytest.mark.parametrize("viewport, axis, ticks, shown", [
    ((300.0, 140.0), {}, 3, ["Feb 24 2026 12:00", "Feb 25", "12:00"]),
    ((160.0, 120.0), {}, 3, ["Feb 24 2026 12:00", "Feb 25", "12:00"]),
    ((300.0, 140.0), {"labelAngle": 0}, 13, ["Feb 24 2026 06:00", "15:00", "Feb 25", "09:00", "18:00"]),
])
def test_a_short_time_axis_takes_coarser_ticks(viewport, axis, ticks, shown):
    doc = {"mark": "line", "encoding": {"y": {"field": "t", "type": "temporal", "axis": axis}, "x": {"field": "v"}}}
    root = draw(doc, times((2026, 2, 24, 6), HOUR, 37), viewport=viewport)
    left = sorted(next(a for a in axes(root) if a[0][0] == "left"), key=lambda t: -t[1])
    assert len(left) == ticks  # every tick keeps its mark
    assert [label_text(lines) for _, _, lines in left if lines] == shown


# ---------------------------------------------------------------- one resolution for axes and marks

# a second extent (w) that the point layer does not draw
OWN = pa.table({"x": [2.0, 4.0, 6.0, 8.0] * 2, "y": [8.0, 2.0, 6.0, 4.0] * 2, "w": [100.0, 200.0, 300.0, 400.0] * 2,
                "g": ["a"] * 4 + ["b"] * 4})
OWN_LAYER = [{"mark": "point", "data_source": "__final__", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}]


@pytest.mark.parametrize("extra", [
    # the chart sets x2 (or y2), which a first layer with its own data does not take over
    {"encoding": {"x": {"field": "x"}, "x2": {"field": "w"}, "y": {"field": "y"}}, "layers": OWN_LAYER},
    {"encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "y2": {"field": "w"}}, "layers": OWN_LAYER},
    {"encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "y2": {"field": "w"}}, "layers": OWN_LAYER,
     "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}, "resolve": {"x": "independent", "y": "independent"}}},
])
def test_marks_stand_at_the_ticks_of_their_values(extra):
    root = draw({"mark": "point", **extra}, OWN, viewport=(500.0, 300.0))
    panels = clip_groups(root)
    axis_list = axes(root)
    assert len(axis_list) == 2 * len(panels)
    for p, panel in enumerate(panels):
        circles = panel.xpath(".//s:circle", namespaces={"s": SVG[1:-1]})
        n = OWN.num_rows // len(panels)
        assert len(circles) == n
        for orient, field, attr in (("bottom", "x", "cx"), ("left", "y", "cy")):
            axis = next(a for a in axis_list[2 * p:2 * p + 2] if a[0][0] == orient)
            at = {float(label_text(lines)): pos for _, pos, lines in axis if lines}
            values = OWN[field].to_pylist()[n * p:n * p + n]
            matched = 0
            for c, v in zip(circles, values):
                if v in at:
                    assert f(c, attr) == pytest.approx(at[v], abs=1e-3)
                    matched += 1
            assert matched >= 2 * n // 4


BAND = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [2.0, 3.0, 4.0, 3.0], "lo": [0.0, 1.0, 2.0, 1.0],
                 "hi": [5.0, 7.0, 9.0, 6.0]})


@pytest.mark.parametrize("order", ["line first", "band first"])
def test_a_later_layer_s_second_extent_stays_on_the_axis(order):
    line = {"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}
    band = {"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "lo"}, "y2": {"field": "hi"}}}
    layers = [line, band] if order == "line first" else [band, line]
    root = draw({"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}, "layers": layers}, BAND)
    left = next(a for a in axes(root) if a[0][0] == "left")
    drawn = [float(label_text(lines)) for _, _, lines in left if lines]
    # the axis reaches the band's top and its bottom
    assert min(drawn) <= 0.0 and max(drawn) >= 8.0


FLIPPED = pa.table({"c": ["a", "b", "c", "d"], "lo": [1.0, 2.0, 3.0, 4.0], "hi": [50.0, 60.0, 70.0, 90.0],
                    "v": [2.0, 5.0, 3.0, 8.0]})


@pytest.mark.parametrize("encoding", [
    {"x": {"field": "v"}},
    {"y": {"field": "v"}},
    {"x": {"field": "lo"}, "x2": {"field": "hi"}, "y": {"field": "v"}},
])
def test_a_flipped_panel_reports_the_domains_of_its_drawn_axes(encoding):
    doc = {"mark": "rule" if len(encoding) == 1 else "rect", "encoding": encoding, "coord": {"kind": "flip"}}
    root = draw(doc, FLIPPED)
    scene = json.loads(core.render_interactive(chart(doc), FLIPPED, viewport=(400.0, 300.0))[0])
    coord = scene["panels"][0]["coord"]
    for orient, key in (("bottom", "x_domain"), ("left", "y_domain")):
        axis = next(a for a in axes(root) if a[0][0] == orient)
        values = [float(label_text(lines)) for _, _, lines in axis if lines]
        lo, hi = sorted(coord[key])
        assert lo <= min(values) and max(values) <= hi and (hi - lo) <= 1.2 * (max(values) - min(values)) + 1



# A first layer that carries no x (or no y): a reference rule of one position alone. The later
# layers' positions resolve the axis along it, as they do in any other order.
REFS = pa.table({"k": ["a", "b", "c", "a"], "v": [1.0, 3.0, 4.0, 2.0], "g": ["p", "p", "q", "q"],
                 "t": pa.array([dt.datetime(2024, 1, d) for d in (4, 11, 18, 25)], pa.timestamp("ms"))})
REF_Y = {"mark": "rule", "encoding": {"y": {"field": "v"}}}
REF_X = {"mark": "rule", "encoding": {"x": {"field": "v"}}}
ON_K = {"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}}
ON_K_Y = {"mark": "point", "encoding": {"x": {"field": "v"}, "y": {"field": "k"}}}
PANELS_G = {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}


def tick_value(text, field):
    if field == "k":
        return text
    if field == "t":  # ("Jan 4 2024", "Jan 11")
        return dt.datetime.strptime(" ".join(text.split()[:2]) + " 2024", "%b %d %Y").timestamp()
    return float(text)


def pixel_of(ticks, value):
    """Where an axis shows a value: a category at its tick, a number or instant as its first
    and last labelled ticks place it."""
    if isinstance(value, str):
        return dict(ticks).get(value)
    (v0, p0), (v1, p1) = ticks[0], ticks[-1]
    return p0 + (value - v0) * (p1 - p0) / (v1 - v0)


@pytest.mark.parametrize("doc, bottom, left", [
    ({"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "layers": [REF_Y, ON_K]}, "k", "v"),
    ({"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "layers": [ON_K, REF_Y]}, "k", "v"),
    ({"mark": "point", "encoding": {"x": {"field": "v"}, "y": {"field": "k"}}, "layers": [REF_X, {"mark": "point"}]},
     "v", "k"),
    # the chart's own x of no layer's: a later layer's x alone
    ({"mark": "point", "encoding": {"y": {"field": "v"}}, "layers": [REF_Y, {"mark": "point", "encoding": {"x": {"field": "k"}}}]},
     "k", "v"),
    ({"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "layers": [REF_Y, ON_K],
      "coord": {"kind": "flip"}}, "v", "k"),
    ({"mark": "point", "encoding": {"x": {"field": "v"}, "y": {"field": "k"}}, "layers": [REF_X, ON_K_Y],
      "coord": {"kind": "flip"}}, "k", "v"),
    ({"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "layers": [REF_Y, ON_K],
      "facet": PANELS_G}, "k", "v"),
    ({"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "layers": [REF_Y, ON_K],
      "facet": {**PANELS_G, "resolve": {"x": "independent", "y": "independent"}}}, "k", "v"),
    # a first layer of its own data
    ({"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}},
      "transforms": [{"type": "filter", "predicate": "datum.v > 2", "name": "top"}],
      "layers": [{**REF_Y, "data_source": "top"}, {"mark": "point"}]}, "k", "v"),
    # a time x of the later layers alone
    ({"mark": "point", "encoding": {"y": {"field": "v"}},
      "layers": [REF_Y, {"mark": "line", "encoding": {"x": {"field": "t"}}}, {"mark": "point", "encoding": {"x": {"field": "t"}}}]},
     "t", "v"),
], ids=["rule first", "points first", "x rule first over categories on y", "only a later layer's x", "flipped",
        "flipped x rule first", "facets", "facets of own axes", "own data first", "a later time x"])
def test_a_later_layer_s_positions_resolve_the_axis_a_first_layer_leaves(doc, bottom, left):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # (no row left out, nothing named unread)
        root = draw(doc, REFS)
    panels = clip_groups(root)
    axis_list = axes(root)
    assert len(axis_list) == 2 * len(panels)
    rows = REFS.to_pylist()
    if len(panels) == 2:
        rows = [[r for r in rows if r["g"] == g] for g in ("p", "q")]
    else:
        rows = [rows]
    for p, panel in enumerate(panels):
        circles = panel.xpath(".//s:circle", namespaces={"s": SVG[1:-1]})
        assert len(circles) == len(rows[p])
        wanted = [[] for _ in rows[p]]
        for orient, field in (("bottom", bottom), ("left", left)):
            axis = next(a for a in axis_list[2 * p:2 * p + 2] if a[0][0] == orient)
            ticks = [(tick_value(label_text(lines), field), pos) for _, pos, lines in axis if lines]
            for w, r in zip(wanted, rows[p]):
                w.append(pixel_of(ticks, r[field].timestamp() if field == "t" else r[field]))
        # each row's point where the two axes show its values
        drawn = sorted((f(c, "cx"), f(c, "cy")) for c in circles)
        assert [v for xy in drawn for v in xy] == pytest.approx([v for xy in sorted(wanted) for v in xy], abs=0.01)

# ---------------------------------------------------------------- a panel's own axis

# two panels far apart on both axes; "t" temporal, "c" nominal
PANELS = pa.table({
    "x": [0.0, 4.0, 10.0, 1.0, 2.0, 3.0],
    "y": [0.0, 60.0, 100.0, 0.1, 0.3, 0.5],
    "t": pa.array([dt.datetime(2020, 1, 1), dt.datetime(2023, 6, 1), dt.datetime(2026, 1, 1),
                   dt.datetime(2024, 1, 1), dt.datetime(2024, 3, 1), dt.datetime(2024, 6, 1)], pa.timestamp("ms")),
    "c": ["p", "q", "r", "s", "t", "u"],
    "g": ["a"] * 3 + ["b"] * 3,
})
MINOR_THEME = {"minor": True, "minor_grid_color": "#00ff00"}
MINOR_STROKE = "#00ff00"


def own_rows_everywhere(group):
    """The rows of one panel, copied into every panel: a shared axis then shows that panel's scale."""
    rows = PANELS.filter(pa.compute.equal(PANELS["g"], group))
    return pa.concat_tables([rows.set_column(rows.schema.get_field_index("g"), "g", pa.array([g] * rows.num_rows))
                             for g in ("a", "b")])


def panel_axes(root, panel):
    """{orient: ([label texts], [tick positions relative to the first and last tick])} of a panel."""
    out = {}
    for axis in axes(root)[2 * panel:2 * panel + 2]:
        pos = [p for _, p, _ in axis]
        span = (pos[-1] - pos[0]) or 1.0
        out[axis[0][0]] = ([label_text(lines) for _, _, lines in axis], [(p - pos[0]) / span for p in pos],
                           (pos[0], span))
    return out


def minor_lines(root, panel, orient, origin):
    """A panel's minor grid lines across the axis of `orient`, relative to its first and last tick."""
    x, y, w, h = plot_rect(root, panel)
    start, span = origin
    out = []
    for el in root.iter(SVG + "line"):
        if el.get("stroke") != MINOR_STROKE:
            continue
        vertical = f(el, "x1") == f(el, "x2")
        at = f(el, "x1") if vertical else f(el, "y1")
        inside = x - 1e-6 <= f(el, "x1") <= x + w + 1e-6 and y - 1e-6 <= f(el, "y1") <= y + h + 1e-6
        if inside and vertical == (orient == "bottom"):
            out.append(round((at - start) / span, 9))
    return sorted(out)


@pytest.mark.parametrize("resolve", ["both", "y"])
@pytest.mark.parametrize("encoding, kw", [
    # minor ticks of the theme
    ({"x": {"field": "x"}, "y": {"field": "y"}}, {"theme": MINOR_THEME}),
    # number formats: the channel's and the axis's, a typed one
    ({"x": {"field": "x", "format": ".2f"}, "y": {"field": "y", "axis": {"labelFormat": ".1e"}}}, {}),
    ({"x": {"field": "x", "axis": {"labelFormat": ".0%", "labelFormatType": "number"}},
      "y": {"field": "y", "format": ".3f"}}, {}),
    # time patterns on a temporal axis: the axis's, and the channel's typed one
    ({"x": {"field": "t", "type": "temporal", "axis": {"labelFormat": "%Y-%m"}}, "y": {"field": "y"}}, {}),
    ({"x": {"field": "t", "type": "temporal", "format": "%b %Y", "format_type": "time"}, "y": {"field": "y"}},
     {"theme": MINOR_THEME}),
    # tick counts
    ({"x": {"field": "x", "axis": {"tick_count": 3}}, "y": {"field": "y", "axis": {"tickCount": 4}}}, {}),
    # the configuration's tick values and label format
    ({"x": {"field": "x"}, "y": {"field": "y"}},
     {"chart_config": {"axis_x": {"tick_values": [0, 1, 2, 5, 10]}, "axis_y": {"tick_values": [0, 0.2, 0.4, 50]}}}),
    ({"x": {"field": "x"}, "y": {"field": "y"}}, {"chart_config": {"axis": {"label_format": ".3f"}}}),
    # an ordinal axis
    ({"x": {"field": "c"}, "y": {"field": "y"}}, {}),
])
def test_a_panel_s_own_axis_shows_what_a_shared_axis_of_its_scale_shows(encoding, kw, resolve):
    def facet(mode):
        return {"field": "g", "mode": {"kind": "wrap", "ncols": 2},
                "resolve": {"x": mode if resolve == "both" else "shared", "y": mode}}

    def draw_facet(mode, data):
        doc = {"mark": "point", "encoding": encoding, "facet": facet(mode)}
        return tree(render(chart(doc), data, viewport=(1400.0, 700.0), **kw))

    own = draw_facet("independent", PANELS)
    orients = ("bottom", "left") if resolve == "both" else ("left",)
    for panel, group in enumerate(("a", "b")):
        shared = draw_facet("shared", own_rows_everywhere(group))
        mine, theirs = panel_axes(own, panel), panel_axes(shared, panel)
        for orient in orients:
            labels, at, origin = mine[orient]
            assert labels == theirs[orient][0], (group, orient)
            assert at == pytest.approx(theirs[orient][1], abs=1e-5), (group, orient)  # SVG numbers: 3 decimals
            assert minor_lines(own, panel, orient, origin) == pytest.approx(
                minor_lines(shared, panel, orient, theirs[orient][2]), abs=1e-5), (group, orient)
    if "theme" in kw:  # the minor ticks are there to compare
        assert minor_lines(own, 1, "left", panel_axes(own, 1)["left"][2])



# ---------------------------------------------------------------- a flipped chart

def gallery_charts():
    """The gallery's charts on a plane of x and y: name -> (spec, data, chart configuration)."""
    import pathlib
    import sys
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
    import gallery
    return {name: (spec, data, kw.get("chart_config")) for name, spec, data, kw in [*gallery.gallery(),
                                                                                  *gallery.decorations()]
            if "coord" not in json.loads(spec.to_json())}


DEPTS = pa.table({"dept": ["A", "B", "C", "D"], "amount": [20.0, 45.0, 70.0, 90.0]})
TARGET = {"annotations": [{"type": "line", "x1": {"norm": 0}, "y1": 50, "x2": {"norm": 1}, "y2": 50},
                          {"type": "text", "x": {"norm": 0.5}, "y": 50, "text": "target 50"}]}
FLIP_CASES = {
    "titles": (core.ChartSpec(mark="bar", x=core.EncodingSpec("dept", title="Department"),
                              y=core.EncodingSpec("amount", title="Amount (k€)")), DEPTS, None),
    "title on y only": (core.ChartSpec(mark="bar", x="dept", y=core.EncodingSpec("amount", title="Amount (k€)")),
                        DEPTS, None),
    "blank title on x": (core.ChartSpec(mark="bar", x=core.EncodingSpec("dept", title=""), y="amount"), DEPTS, None),
    "target line": (core.ChartSpec(mark="bar", x="dept", y="amount"), DEPTS, TARGET),
    "sort by value": (core.ChartSpec(mark="bar", x=core.EncodingSpec("dept", sort="-y"), y="amount"), DEPTS, None),
    **gallery_charts(),
}


def number(text):
    return float(text.replace("\u2212", "-").replace(",", ""))


def reading(root):
    """Per orient ("bottom", "left") of the first panel: its labelled ticks [(position, text)]
    and the title drawn after them."""
    out = {}
    for run in axes(root):
        out.setdefault(run[0][0], {"ticks": [(pos, label_text(lines)) for _, pos, lines in run if lines]})
    for t in root.iter(SVG + "text"):
        before = t.getprevious()
        if (t.get("font-weight") == "600" and before is not None
                and LABEL in (before.get("fill"), before.get("stroke"))):
            orient = "left" if (t.get("transform") or "").startswith("rotate(-90") else "bottom"
            out.setdefault(orient, {"ticks": []}).setdefault("title", t.text)
    return out


def value_at(ticks, pixel):
    """The value a pixel stands for along an axis: between the two numeric ticks nearest it."""
    (p0, v0), (p1, v1) = sorted(((p, number(t)) for p, t in ticks), key=lambda pv: abs(pv[0] - pixel))[:2]
    return v0 + (pixel - p0) * (v1 - v0) / (p1 - p0)


def y_value(axes_read, turned, px, py):
    """The y value a canvas point stands for: read along the bottom axis of a flipped chart."""
    return value_at(axes_read["bottom"]["ticks"], px) if turned else value_at(axes_read["left"]["ticks"], py)


def data_point(axes_read, turned, px, py):
    """The (x, y) values a canvas point stands for."""
    return y_value(axes_read, not turned, px, py), y_value(axes_read, turned, px, py)


def annotated(root, tag, **attrs):
    return [el for el in after_marks(root) if el.tag == SVG + tag and all(el.get(k) == v for k, v in attrs.items())]


# name -> what its annotations state: each a function of the drawn chart, its axes and whether it
# is flipped, giving pairs (found, expected) of data values
def _target(root, ax, turned):
    line, = annotated(root, "line", stroke="#333333")
    text, = [t for t in after_marks(root) if t.text == "target 50"]
    return [(y_value(ax, turned, f(line, "x1"), f(line, "y1")), 50),
            (y_value(ax, turned, f(line, "x2"), f(line, "y2")), 50),
            (y_value(ax, turned, f(text, "x"), f(text, "y")), 50)]


def _annotations(root, ax, turned):
    box, = annotated(root, "rect", stroke="#0f766e")
    corners = [data_point(ax, turned, f(box, "x") + dx * f(box, "width"), f(box, "y") + dy * f(box, "height"))
               for dx, dy in ((0, 0), (1, 1))]
    (x0, y0), (x1, y1) = corners
    rule, = annotated(root, "line", stroke="#9ca3af")
    return [((min(x0, x1), max(x0, x1)), (35, 41)), ((min(y0, y1), max(y0, y1)), (3200, 4200)),
            (y_value(ax, turned, f(rule, "x1"), f(rule, "y1")), 4200),
            (y_value(ax, turned, f(rule, "x2"), f(rule, "y2")), 4200)]


def _broken(root, ax, turned):
    text, = [t for t in after_marks(root) if t.text == "incident"]
    ticks = dict((t, p) for p, t in ax["bottom" if turned else "left"]["ticks"])
    along = f(text, "x") if turned else f(text, "y") + 8
    return [(along, ticks["9800"])]


def _inset(root, ax, turned):
    # the two connectors start at the point the inset magnifies
    lines = [el for el in after_marks(root) if el.tag == SVG + "line" and el.get("stroke-dasharray")]
    return [(len(lines), 2)] + [(data_point(ax, turned, f(el, "x1"), f(el, "y1")), (48.8, 3730)) for el in lines]


def _secondary(root, ax, turned):
    # the second axis of y's values runs along the axis that shows y, with the same labels: round
    # values, as the first axis takes them
    second = axes(root)[-1]
    return [(float(second[0][0] == ("bottom" if turned else "left")), 1.0),
            (sorted(number(label_text(lines)) for _, _, lines in second if lines),
             [0.15, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6])]


ANNOTATED = {"target line": _target, "annotations": _annotations, "broken_axis": _broken, "inset": _inset,
             "secondary_y": _secondary}


@pytest.mark.filterwarnings("ignore:Layout")
@pytest.mark.parametrize("name", FLIP_CASES)
def test_a_flipped_chart_states_what_the_chart_states(name):
    spec, data, config = FLIP_CASES[name]
    kw = {"viewport": (560.0, 360.0), "chart_config": config} if config else {"viewport": (560.0, 360.0)}
    doc = json.loads(spec.to_json())
    doc["coord"] = {"kind": "flip"}
    said = []
    for one in (spec, chart(doc)):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            root = tree(render(one, data, **kw))
        said.append(([str(w.message) for w in caught
                      if "Layout" not in str(w.message) and not str(w.message).startswith("LabelsLeftOut")], root))
    # both drawn, the flipped one warning of nothing the chart does not (but for labels left out:
    # the room beside the points is another when the plot turns)
    (up_said, up), (turned_said, turned) = said
    assert turned_said == up_said
    a, b = reading(up), reading(turned)
    for here, there in (("bottom", "left"), ("left", "bottom")):
        # each axis takes the title of the channel it shows
        assert a.get(here, {}).get("title") == b.get(there, {}).get("title")
        shown, turned_shown = a.get(here, {}).get("ticks", []), b.get(there, {}).get("ticks", [])
        up_texts, turned_texts = [t for _, t in shown], [t for _, t in turned_shown]
        # the same values (a shorter axis thins a few out), categories in the same order read along
        # their axis (left to right, top down), a continuous scale's in the order its axis runs
        assert set(up_texts) <= set(turned_texts) or set(turned_texts) <= set(up_texts)
        both = [t for t in up_texts if t in turned_texts]
        assert both in ([t for t in turned_texts if t in up_texts], [t for t in turned_texts if t in up_texts][::-1])
    if name in ANNOTATED:
        for root, ax, flag in ((up, a, False), (turned, b, True)):
            for found, expected in ANNOTATED[name](root, ax, flag):
                assert found == pytest.approx(expected, rel=0.01), (flag, found, expected)
# ---------------------------------------------------------------- bars read through their ticks

def bars_read_through_ticks(top, viewport):
    """The values at the top of the tallest bar and at the bases of the bars of 0.6 x top, 0, 0,
    top, 0, read through the y axis's outermost labelled ticks."""
    t = pa.table({"k": list("abcde"), "v": [0.6 * top, 0.0, 0.0, top, 0.0]})
    root = draw({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}}, t, viewport=viewport)
    left = next(a for a in axes(root) if a[0][0] == "left")
    labelled = [(pos, float(label_text(lines))) for _, pos, lines in left if lines]
    (p0, l0), (p1, l1) = labelled[0], labelled[-1]
    value = lambda y: l0 + (y - p0) * (l1 - l0) / (p1 - p0)
    rects = [(f(r, "y"), f(r, "y") + f(r, "height")) for r in clip_groups(root)[0].iter(SVG + "rect")]
    return value(min(y for y, _ in rects)), [value(b) for _, b in rects]


@pytest.mark.parametrize("viewport", [(1304.0, 1242.0), (800.0, 600.0), (400.0, 300.0), (333.0, 777.0),
                                      (1920.0, 480.0)])
@pytest.mark.parametrize("top", [3.4, 0.34, 34.0, 1.7, 6.8, 0.07, 9.99])
def test_bars_read_their_values_through_the_ticks(top, viewport):
    reached, bases = bars_read_through_ticks(top, viewport)
    assert reached == pytest.approx(top, abs=1e-3 * top)
    assert bases == pytest.approx([0.0] * 5, abs=1e-3 * top)


def test_bars_of_every_top_to_a_hundredth_read_their_values():
    wrong = []
    for i in range(1, 1001):
        top = i / 100
        reached, bases = bars_read_through_ticks(top, (800.0, 600.0))
        if abs(reached - top) > 1e-3 * top or max(abs(b) for b in bases) > 1e-3 * top:
            wrong.append(top)
    assert wrong == []


# ---------------------------------------------------------------- ticks at the ends of a domain and in a format's unit

def months(n, start=(2024, 1)):
    y, m = start
    out = []
    for _ in range(n):
        out.append(dt.datetime(y, m, 1, tzinfo=dt.timezone.utc))
        y, m = (y + 1, 1) if m == 12 else (y, m + 1)
    return pa.table({"t": pa.array(out, pa.timestamp("ms", tz="UTC")), "v": [float(i % 5) for i in range(n)]})


def reads(axis):
    """(position, value) of each labelled tick of an axis of numbers."""
    return [(pos, float(label_text(lines).replace(",", ""))) for _, pos, lines in axis if lines]


# (a flipped chart's short y axis thins its labels: it is read where it has the room)
@pytest.mark.parametrize("flip, viewport", [(False, (400.0, 250.0)), (False, (560.0, 360.0)),
                                            (False, (1600.0, 1000.0)), (True, (560.0, 360.0)),
                                            (True, (1600.0, 1000.0))])
@pytest.mark.parametrize("scale, values", [
    ({"type": "log"}, [1.0, 10.0, 100.0, 1000.0]),
    ({"type": "log"}, [0.001, 0.1, 1000.0]),
    ({"type": "log", "base": 2}, [1.0, 8.0, 64.0]),
    ({"type": "linear", "zero": False}, [0.3, 0.6, 3.0]),
])
def test_a_tick_within_rounding_of_a_domain_end_is_labelled_at_the_end(scale, values, viewport, flip):
    t = pa.table({"x": values, "y": [float(i) for i in range(len(values))]})
    doc = {"mark": "point", "encoding": {"x": {"field": "x", "scale": scale}, "y": {"field": "y"}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root = draw(doc, t, viewport=viewport)
    axis = next(a for a in axes(root) if a[0][0] == ("left" if flip else "bottom"))
    labelled = reads(axis)
    top = max(labelled, key=lambda pv: pv[1])
    assert top[1] == pytest.approx(max(values))
    # the top label stands where the point of the top value is drawn
    at = [f(c, "cy" if flip else "cx") for c in marks(root, "circle")]
    assert min(abs(top[0] - a) for a in at) < 0.6


@pytest.mark.parametrize("viewport", [(240.0, 180.0), (480.0, 300.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("fmt, n", [("%b %Y", 6), ("%B", 5), ("%Y", 30), ("%b %d", 2)])
@pytest.mark.parametrize("channel", ["x", "y"])
def test_labels_in_a_coarser_time_format_each_name_one_tick(fmt, n, viewport, channel):
    other = "y" if channel == "x" else "x"
    doc = {"mark": "line", "encoding": {channel: {"field": "t", "type": "temporal", "format": fmt},
                                        other: {"field": "v"}}}
    root = draw(doc, months(n), viewport=viewport)
    axis = next(a for a in axes(root) if a[0][0] == ("bottom" if channel == "x" else "left"))
    said = [label_text(lines) for _, _, lines in axis if lines]
    assert len(said) >= 1
    assert len(said) == len(set(said)), said


# ---------------------------------------------------------------- ticks of whole numbers

@pytest.mark.parametrize("dtype", [pa.int8(), pa.int64(), pa.uint16(), pa.uint64()])
@pytest.mark.parametrize("viewport", [(240.0, 180.0), (560.0, 360.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_ticks_of_integer_columns_stand_at_whole_numbers(dtype, viewport, flip):
    t = pa.table({"year": pa.array([19, 20], dtype), "n": pa.array([1, 2], dtype), "g": ["a", "b"]})
    doc = {"mark": "point", "encoding": {"x": {"field": "year"}, "y": {"field": "n"}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    for one in (doc, doc | {"facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}}):
        root = draw(one, t, viewport=viewport)
        read = reading(root)
        for orient in ("bottom", "left"):
            values = [number(text) for _, text in read[orient]["ticks"]]
            assert values and all(v == int(v) for v in values), (orient, values)
    # numbers of a floating-point column keep their finer steps, and so do shares of a stack of integers
    floats = reading(draw(doc, t.set_column(1, "n", pa.array([1.0, 2.0]))))
    assert any(number(text) != int(number(text)) for _, text in floats["bottom" if flip else "left"]["ticks"])
    stack = {"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "n"}, "color": {"field": "g"}},
             "position": {"type": "stack", "offset": "normalize"}}
    shares = reading(draw(stack, t.append_column("k", pa.array(["p", "p"]))))["left"]["ticks"]
    assert any(number(text) != int(number(text)) for _, text in shares)


# ---------------------------------------------------------------- log axes in round values

def value_axis(root, flip):
    return next(a for a in axes(root) if a[0][0] == ("bottom" if flip else "left"))


def mark_places(root, flip):
    """(first, last) pixel along the value axis of the first and last point drawn."""
    at = [f(c, "cx" if flip else "cy") for c in marks(root, "circle")]
    return at[0], at[-1]


SIZES = [(240.0, 180.0), (480.0, 300.0), (1600.0, 1000.0)]


# Each label of a log axis stands where a point of its value is drawn, within the data; its
# value is 1, 2 or 5 times a power of ten (1 to 9 times one below a decade); 2 and 5 times
# them come only with every power; a thinned axis keeps powers of ten.
@pytest.mark.parametrize("viewport", SIZES)
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("lo, hi", [(1.0, 10.0), (20.0, 80.0), (1.0, 1e4), (1e6, 1e8), (1e-3, 1e9)])
def test_log_axes_label_round_values(lo, hi, flip, viewport):
    n = 30
    ys = [lo * (hi / lo) ** (i / (n - 1)) for i in range(n)]
    doc = {"mark": "point", "encoding": {"x": {"field": "i"}, "y": {"field": "y", "scale": {"type": "log"}}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root = draw(doc, pa.table({"i": [float(i) for i in range(n)], "y": ys}), viewport=viewport)
    axis = value_axis(root, flip)
    read = reads(axis)
    assert len(read) >= 2
    p0, p1 = mark_places(root, flip)
    powers = [10.0 ** k for k in range(-12, 13) if lo * (1 - 1e-9) <= 10.0 ** k <= hi * (1 + 1e-9)]
    mantissas = {1, 2, 5} if hi / lo >= 10 else set(range(1, 10))
    for pos, v in read:
        assert lo * (1 - 1e-9) <= v <= hi * (1 + 1e-9)
        assert pos == pytest.approx(p0 + (p1 - p0) * math.log(v / lo) / math.log(hi / lo), abs=0.5)
        k = math.floor(math.log10(v) + 1e-9)
        assert round(v / 10.0 ** k, 9) in mantissas, v
    values = [v for _, v in read]
    is_power = [any(v == pytest.approx(p) for p in powers) for v in values]
    if not all(is_power) and len(powers) >= 2:
        assert all(any(v == pytest.approx(p) for v in values) for p in powers)
    if len(read) < len(axis) and len(powers) >= 2:  # thinned
        assert all(is_power)
    # the scale class keeps its own ticks: evenly spaced exponents
    assert core.LogScale(domain=[1.0, 1e4]).ticks()[1] == pytest.approx(10 ** 0.5)


# ---------------------------------------------------------------- time axes that count as readers count

MONTH_NAMES = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def read_instant(text, before):
    """The instant a time label names, read as a reader reads an axis: what it names, the
    coarser parts from the label before it (the first must name them), the finer ones zero."""
    parts = [None] * 7  # year, month, day, hour, minute, second, millisecond
    for w in text.split():
        if len(w) == 10 and w[4] == "-" and w[7] == "-":
            parts[0:3] = int(w[:4]), int(w[5:7]), int(w[8:])
        elif w in MONTH_NAMES:
            parts[1] = MONTH_NAMES.index(w) + 1
        elif w.isdigit() and len(w) <= 2 and parts[1] is not None:
            parts[2] = int(w)
        elif w.isdigit():
            parts[0] = int(w)
        elif ":" in w:
            clock = w.split(":")
            sec, _, ms = (clock[2] if len(clock) > 2 else "0").partition(".")
            parts[3:7] = int(clock[0]), int(clock[1]), int(sec), int(ms or 0)
        elif w.startswith("."):
            parts[6] = int(w[1:])
        else:
            raise AssertionError(f"unreadable label {text!r}")
    finest = max(i for i, p in enumerate(parts) if p is not None)
    for i in range(7):
        if parts[i] is None:
            if i < finest:
                assert before is not None, f"the first label {text!r} does not name its date"
                parts[i] = [before.year, before.month, before.day, before.hour, before.minute, before.second,
                            before.microsecond // 1000][i]
            else:
                parts[i] = 1 if i in (1, 2) else 0
    y, mo, d, h, mi, s, ms = parts
    return dt.datetime(y, mo, d, h, mi, s, ms * 1000, tzinfo=dt.timezone.utc)


SPANS = [dt.timedelta(seconds=2), dt.timedelta(minutes=10), dt.timedelta(hours=12), dt.timedelta(days=10),
         dt.timedelta(days=182), dt.timedelta(days=3 * 365), dt.timedelta(days=40 * 365)]


# Every label of a time axis names the instant of its tick, read in order as a reader reads
# them (the first naming its date), within the data; on an axis of 480 pixels and more none
# is turned; a column of dates is ticked at midnights only.
@pytest.mark.parametrize("viewport", SIZES)
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("span, dates", [(s, False) for s in SPANS] +
                         [(dt.timedelta(days=9), True), (dt.timedelta(days=90), True)],
                         ids=[str(s) for s in SPANS] + ["dates 9 days", "dates 90 days"])
def test_time_axes_read_as_readers_count(span, dates, flip, viewport):
    n = 40
    t0 = dt.datetime(2023, 12, 31, 20, tzinfo=dt.timezone.utc)
    if dates:
        t0 = dt.date(2023, 12, 28)
        column = pa.array([t0 + dt.timedelta(days=i * span.days // (n - 1)) for i in range(n)], pa.date32())
    else:
        column = pa.array([t0 + span * i / (n - 1) for i in range(n)], pa.timestamp("ms", tz="UTC"))
    doc = {"mark": "point", "encoding": {"x": {"field": "v"}, "y": {"field": "t", "type": "temporal"}}}
    if not flip:
        doc["encoding"] = {"x": {"field": "t", "type": "temporal"}, "y": {"field": "v"}}
    root = draw(doc, pa.table({"t": column, "v": [float(i % 7) for i in range(n)]}), viewport=viewport)
    axis = next(a for a in axes(root) if a[0][0] == ("left" if flip else "bottom"))
    labelled = sorted([(pos, lines) for _, pos, lines in axis if lines], key=lambda pl: pl[0] * (-1 if flip else 1))
    assert len(labelled) >= 2
    at = [f(c, "cy" if flip else "cx") for c in marks(root, "circle")]
    first, last = column[0].as_py(), column[-1].as_py()
    if dates:
        first, last = (dt.datetime(d.year, d.month, d.day, tzinfo=dt.timezone.utc) for d in (first, last))
    seconds = (last - first).total_seconds()
    before = None
    for pos, lines in labelled:
        when = read_instant(label_text(lines), before)
        assert first <= when <= last and (before is None or when > before)
        assert pos == pytest.approx(at[0] + (at[-1] - at[0]) * (when - first).total_seconds() / seconds, abs=0.5)
        if dates:
            assert (when.hour, when.minute, when.second) == (0, 0, 0)
        before = when
    if viewport[0] >= 480:
        assert not [t for _, _, lines in axis for t in lines if t.get("transform")]


# The calendar level an axis takes: no finer than its labels show unrotated where a coarser one
# gives three ticks at least.
@pytest.mark.parametrize("data, viewport, shown", [
    # the README's example: six month starts at 480 x 300
    (months(6), (480.0, 300.0), ["Jan 2024", "Feb 2024", "Mar 2024", "Apr 2024", "May 2024", "Jun 2024"]),
    # (unturned by their year under the month)
    (months(6), (320.0, 240.0), ["Jan 2024", "Feb 2024", "Mar 2024", "Apr 2024", "May 2024", "Jun 2024"]),
    (months(12), (320.0, 240.0), ["Jan 2024", "Mar 2024", "May 2024", "Jul 2024", "Sep 2024", "Nov 2024"]),
    (pa.table({"t": pa.array([dt.date(2024, 1, 1) + dt.timedelta(days=i) for i in range(10)], pa.date32()),
               "v": [float(i) for i in range(10)]}), (800.0, 400.0),
     ["Jan 1 2024", "Jan 2", "Jan 3", "Jan 4", "Jan 5", "Jan 6", "Jan 7", "Jan 8", "Jan 9", "Jan 10"]),
    (times((2023, 12, 31, 20), HOUR, 6), (480.0, 300.0),
     ["20:00 Dec 31 2023", "21:00", "22:00", "23:00", "Jan 1 2024", "01:00"]),
    # instants that all begin a month, or a year, are ticked no finer, however wide the axis
    (months(6), (800.0, 600.0), ["Jan 2024", "Feb 2024", "Mar 2024", "Apr 2024", "May 2024", "Jun 2024"]),
    (pa.table({"t": pa.array([dt.date(2020 + i, 1, 1) for i in range(3)], pa.date32()), "v": [1.0, 3.0, 2.0]}),
     (640.0, 480.0), ["2020", "2021", "2022"]),
])
def test_a_time_axis_takes_the_level_its_labels_show(data, viewport, shown):
    doc = {"mark": "line", "encoding": {"x": {"field": "t", "type": "temporal"}, "y": {"field": "v"}}}
    root = draw(doc, data, viewport=viewport)
    bottom = next(a for a in axes(root) if a[0][0] == "bottom")
    assert [label_text(lines) for _, _, lines in bottom if lines] == shown
    assert not [t for _, _, lines in bottom for t in lines if t.get("transform")]


# ---------------------------------------------------------------- colour bars and size legends tick as axes do

def colour_bar_reads(root):
    """(label, place) of each colour bar label: its place from the bar's low end (0) to its high end (1)."""
    (bar,) = [r for r in root.iter(SVG + "rect") if r.get("fill", "").startswith("url(#tarvex-colorbar")]
    x, y, w, h = (f(bar, k) for k in ("x", "y", "width", "height"))
    return [(t.text, (y + h - (f(t, "y") - 0.35 * FS)) / h) for t in root.iter(SVG + "text")
            if t.get("text-anchor") == "start" and abs(f(t, "x") - (x + w + 8)) < 1e-6]


def size_reads(root):
    """(label, radius) of each size legend entry: a circle after the plot, then its label."""
    out, circle = [], None
    for el in after_marks(root, len(clip_groups(root)) - 1):
        if el.tag == SVG + "circle":
            circle = el
        elif el.tag == SVG + "text" and circle is not None:
            out.append((el.text, f(circle, "r")))
            circle = None
    return out


def read_values(texts, times):
    """The values of legend labels: numbers, or instants (epoch milliseconds) read in order."""
    if not times:
        return [float(t.replace(",", "")) for t in texts]
    out, before = [], None
    for t in texts:
        before = read_instant(t, before)
        out.append(before.timestamp() * 1000)
    return out


def ms(values):
    return [dt.datetime.combine(v, dt.time(), dt.timezone.utc).timestamp() * 1000 if isinstance(v, dt.date)
            and not isinstance(v, dt.datetime) else v.timestamp() * 1000 for v in values]


MONTH_STARTS = [dt.date(2021 + i // 12, i % 12 + 1, 1) for i in range(36)]
LEGEND_COLUMNS = {
    "integer years": (pa.array([2007, 2008, 2009], pa.int64()), False),
    "integers 0 to 5": (pa.array(range(6), pa.int16()), False),
    "floats": (pa.array([618684.0, 800000.0, 1080699.0]), False),
    "floats in thousands": (pa.array([2993.0, 4100.0, 5921.0]), False),
    "dates": (pa.array(MONTH_STARTS, pa.date32()), True),
    "timestamps": (pa.array([dt.datetime(2023, 2, 3, 7, tzinfo=dt.timezone.utc) + dt.timedelta(hours=7 * i)
                             for i in range(30)], pa.timestamp("ms", tz="UTC")), True),
}


def round_steps(values):
    steps = {round(b - a, 9) for a, b in zip(values, values[1:])}
    assert len(steps) == 1, values
    (step,) = steps
    k = math.floor(math.log10(step))
    assert round(step / 10 ** k, 6) in (1, 2, 5), values


# Each label of a colour bar or a size legend states the value its place shows (along the bar;
# by the circle's size, as the marks take it), within the data; whole numbers for integers,
# round values evenly stepped, calendar instants for times.
@pytest.mark.parametrize("channel", ["color", "size"])
@pytest.mark.parametrize("name", LEGEND_COLUMNS)
def test_colour_bars_and_size_legends_tick_as_axes_do(name, channel):
    column, times = LEGEND_COLUMNS[name]
    n = len(column)
    t = pa.table({"x": [float(i) for i in range(n)], "v": column})
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}, channel: {"field": "v"}}}
    root = draw(doc, t, viewport=(480.0, 360.0))
    data = ms(column.to_pylist()) if times else [float(v) for v in column.to_pylist()]
    lo, hi = min(data), max(data)
    if channel == "color":
        reads = colour_bar_reads(root)
        shown = [lo + (hi - lo) * place for _, place in reads]
        slack = (hi - lo) * 0.01
    else:
        reads = size_reads(root)
        # the marks' areas run linearly with their values: the entries' too
        r2 = [f(c, "r") ** 2 for c in marks(root, "circle")]
        b, a = np.polyfit(data, r2, 1)
        shown = [(r ** 2 - a) / b for _, r in reads]
        slack = (hi - lo) * 0.005
    values = read_values([text for text, _ in reads], times)
    assert len(values) >= 2, reads
    for v, at in zip(values, shown):
        assert lo - 1e-9 * abs(hi) <= v <= hi + 1e-9 * abs(hi), (reads, lo, hi)
        assert v == pytest.approx(at, abs=slack), reads
    if times:
        whens = [dt.datetime.fromtimestamp(v / 1000, dt.timezone.utc) for v in values]
        assert all((w.hour, w.minute) == (0, 0) for w in whens) or len({w.date() for w in whens}) == 1, reads
        if name == "dates":
            assert all(w.day == 1 and w.month == 1 for w in whens), reads
    else:
        round_steps(values)
        if pa.types.is_integer(column.type):
            assert all(v == int(v) for v in values), reads


def colour_bar_texts(root):
    """The labels of a colour bar, from its low end: beside it, or under it when it lies along the width."""
    (bar,) = [r for r in root.iter(SVG + "rect") if r.get("fill", "").startswith("url(#tarvex-colorbar")]
    x, y, w, h = (f(bar, k) for k in ("x", "y", "width", "height"))
    if h > w:
        return [text for text, _ in sorted(colour_bar_reads(root), key=lambda r: r[1])]
    under = [t for t in root.iter(SVG + "text") if y + h < f(t, "y") < y + h + 30 and x - 60 <= f(t, "x") <= x + w + 60]
    return [t.text for t in sorted(under, key=lambda t: f(t, "x"))]


# A colour bar labels round values at its own step, 0 among them where its range holds it: thinned,
# it keeps the multiples of one stride of its step (0.004, 0.008, 0.012; not 0.002, 0.006, 0.012).
# (a bar along the width of 160 x 120 has no room: the legend is left out there)
@pytest.mark.parametrize("orient, viewport", [("right", (160.0, 120.0)), ("right", (240.0, 180.0)),
                                              ("right", (480.0, 320.0)), ("right", (1600.0, 1000.0)),
                                              ("bottom", (240.0, 180.0)), ("bottom", (480.0, 320.0)),
                                              ("bottom", (1600.0, 1000.0))])
@pytest.mark.parametrize("lo, hi", [(-0.3, 2.7), (0.002, 0.012), (-5.0, 5.0), (-1.0, 100.0), (-45.0, 3.0)])
def test_a_colour_bar_labels_round_values_at_its_own_step(lo, hi, orient, viewport):
    vs = series(6, lo, hi)
    doc = {"mark": "point", "encoding": {"x": {"field": "v"}, "y": {"field": "v"},
                                         "color": {"field": "v", "legend": {"orient": orient}}}}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        root = draw(doc, pa.table({"v": vs}), viewport=viewport)
    texts = colour_bar_texts(root)
    values = [label_value(t) for t in texts]
    assert texts and one_step_from_zero(values), texts
    assert (lo < 0 < hi) <= ("0" in texts), texts


# A legend of instants labelled in a time format ticks in the format's unit, as an axis does:
# each label names one tick (months over weekly ticks repeated their month), at its instant.
@pytest.mark.parametrize("channel", ["color", "size"])
@pytest.mark.parametrize("dates, fmt, expected", [
    ([dt.date(2023, m, 1) for m in (1, 2, 3)], "%B", ["January", "February", "March"]),
    (MONTH_STARTS, "%Y", ["2021", "2022", "2023"]),
])
def test_a_legend_of_instants_in_a_time_format_ticks_in_its_unit(channel, dates, fmt, expected):
    t = pa.table({"x": [float(i) for i in range(len(dates))], "v": pa.array(dates, pa.date32())})
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"},
                                         channel: {"field": "v", "format": fmt}}}
    root = draw(doc, t, viewport=(480.0, 360.0))
    reads = colour_bar_reads(root) if channel == "color" else size_reads(root)
    assert [text for text, _ in reads] == expected
    if channel == "color":
        lo, hi = ms([dates[0], dates[-1]])
        starts = ms([dt.date(int(x), 1, 1) if fmt == "%Y" else dt.date(2023, k + 1, 1) for k, x in enumerate(expected)])
        assert [place for _, place in reads] == pytest.approx([(v - lo) / (hi - lo) for v in starts], abs=0.01)


# Counts (of Bin2D's cells, an integer column, and of Hex's, whole floats) label whole numbers,
# each at its place along the bar.
@pytest.mark.parametrize("transform, fields", [
    (lambda: core.Bin2D("a", "b"), ("x_lo", "y_lo", "count")),
    (lambda: core.Hex("a", "b"), ("hex_x", "hex_y", "value")),
])
def test_colour_bars_of_counts_label_whole_numbers(transform, fields):
    rng = np.random.default_rng(1)
    x, y, c = fields
    mark = "rect" if c == "count" else "polygon"
    spec = core.ChartSpec(mark=mark, x=x, y=y, color=c, transforms=[transform()],
                          **({"x2": "x_hi", "y2": "y_hi"} if mark == "rect" else {"mark_style": {"detail": "hex_id"}}))
    root = tree(render(spec, pa.table({"a": rng.normal(size=300), "b": rng.normal(size=300)}), viewport=(480.0, 320.0)))
    reads = colour_bar_reads(root)
    values = [float(text) for text, _ in reads]
    assert len(values) >= 3 and all(v == int(v) for v in values), reads
    round_steps(values)
    # one linear reading along the bar
    (p0, v0), (p1, v1) = (reads[0][1], values[0]), (reads[-1][1], values[-1])
    for (_, p), v in zip(reads, values):
        assert v == pytest.approx(v0 + (v1 - v0) * (p - p0) / (p1 - p0), abs=0.01 * (v1 - v0))


# ---------------------------------------------------------------- category labels cut apart

def reads_as(text, names):
    """The names a drawn label may stand for: itself, or those it was cut from ("…" where a part
    was left out)."""
    if "…" not in text:
        return [n for n in names if n == text]
    head, _, tail = text.partition("…")
    return [n for n in names if n.startswith(head) and n.endswith(tail) and len(n) > len(head) + len(tail)]


DEPARTMENTS = [f"Department of Regional Finance and Accounting - Team {i}" for i in (1, 2, 3, 4)]


# Category labels that must be cut stay distinct: each drawn label reads as its own category only.
@pytest.mark.parametrize("viewport", [(240.0, 180.0), (320.0, 240.0), (480.0, 300.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("doc", [
    {"encoding": {"y": {"field": "c"}, "x": {"field": "v"}}},
    {"encoding": {"x": {"field": "c"}, "y": {"field": "v"}}},
    {"encoding": {"x": {"field": "c"}, "y": {"field": "v"}}, "coord": {"kind": "flip"}},
    {"encoding": {"x": {"field": "c", "axis": {"labelAngle": -45}}, "y": {"field": "v"}}},
], ids=["y", "x", "flipped", "turned"])
def test_cut_category_labels_stay_distinct(doc, viewport):
    t = pa.table({"c": DEPARTMENTS, "v": [3.0, 5.0, 4.0, 2.0]})
    root = draw({"mark": "bar", **doc}, t, viewport=viewport)
    names = [label_text(lines) for axis in axes(root) for _, _, lines in axis
             if lines and not label_text(lines).replace(".", "").isdigit()]
    assert len(names) == len(DEPARTMENTS)
    assert [reads_as(text, DEPARTMENTS) for text in names] == [[d] for d in DEPARTMENTS]


# ---------------------------------------------------------------- polar charts name their sectors

WIND = pa.table({"direction": ["N", "NE", "E", "SE", "S", "SW", "W", "NW"],
                 "speed": [8.0, 5.5, 3.0, 4.5, 7.0, 11.0, 13.5, 9.0]})


def path_points(d):
    nums = [float(v) for v in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", d)]
    cmds = re.findall(r"[MALZ]", d)
    out, i = [], 0
    for c in cmds:
        if c in "ML":
            out.append((c, nums[i], nums[i + 1]))
            i += 2
        elif c == "A":
            out.append((c, nums[i + 5], nums[i + 6], nums[i]))
            i += 7
    return out


# Each sector's category is named once, beyond the circle at its slot (on the canvas); each ring
# label stands by its grid circle, at the radius the sectors give its value.
@pytest.mark.parametrize("viewport", SIZES)
@pytest.mark.parametrize("doc", [
    {"mark": "bar", "encoding": {"x": {"field": "direction"}, "y": {"field": "speed"}},
     "coord": {"kind": "polar", "inner_radius": 20}},
    {"mark": "arc", "encoding": {"x": {"field": "direction", "type": "nominal"}, "y": {"field": "speed"}},
     "coord": {"kind": "polar", "theta": "x", "inner_radius": 30, "pad_angle": 0.04}},
    {"mark": "arc", "encoding": {"y": {"field": "direction", "type": "nominal"}, "x": {"field": "speed"}},
     "coord": {"kind": "polar", "theta": "y", "start_angle": 0.4}},
], ids=["bars", "arcs", "arcs-theta-y"])
def test_polar_charts_name_their_sectors_and_ring_their_lengths(doc, viewport):
    root = draw(doc, WIND, viewport=viewport)
    (circle,) = [p for p in root.iter(SVG + "path") if p.get("stroke") == LABEL]
    (_, x0, cy), (_, x1, _, R) = path_points(circle.get("d"))[:2]
    cx = (x0 + x1) / 2
    angle = lambda x, y: math.atan2(x - cx, cy - y) % (2 * math.pi)
    sectors = marks(root, "path")
    assert len(sectors) == WIND.num_rows
    texts = {t.text: t for t in root.iter(SVG + "text")}
    outer = []
    for name, sector in zip(WIND["direction"].to_pylist(), sectors):
        pts = path_points(sector.get("d"))
        a0, a1 = angle(*pts[0][1:3]) - 1e-9, angle(*pts[1][1:3]) + 1e-9
        outer.append(math.hypot(pts[0][1] - cx, pts[0][2] - cy))
        t = texts[name]
        x, y = f(t, "x"), f(t, "y")
        assert 0 <= x <= viewport[0] and 0 <= y <= viewport[1]
        a = angle(x, y - 0.35 * FS)
        assert (a0 <= a <= a1 if a0 <= a1 else a >= a0 or a <= a1), name
        assert math.hypot(x - cx, y - cy) > R
    # the sectors' outer radii run linearly with their values: the rings' too
    slope, r0 = np.polyfit(WIND["speed"].to_pylist(), outer, 1)
    rings = [math.hypot(*path_points(p.get("d"))[0][1:3] - np.array([cx, cy])) for p in root.iter(SVG + "path")
             if p.get("stroke") == GRID]
    labels = [t for t in root.iter(SVG + "text") if t.text.isdigit()]
    assert len(labels) >= (1 if viewport[0] < 400 else 2)
    for t in labels:
        r = r0 + slope * float(t.text)
        assert min(abs(r - g) for g in rings) < 0.01
        assert math.hypot(f(t, "x") - cx, f(t, "y") - 0.35 * FS - cy) == pytest.approx(r, abs=FS)


# ---------------------------------------------------------------- symlog axes along their curve

def symlog(v, c=1.0):
    return math.copysign(math.log1p(abs(v) / c), v)


def along_symlog(lo, hi, n):
    """n values evenly along the symlog curve from lo to hi."""
    a, b = symlog(lo), symlog(hi)
    return [math.copysign(math.expm1(abs(h)), h) for h in (a + (b - a) * i / (n - 1) for i in range(n))]


def round_value(v, mantissas):
    k = math.floor(math.log10(abs(v)) + 1e-9)
    return round(abs(v) / 10.0 ** k, 9) in mantissas


# Each label of a symlog axis stands where a point of its value is drawn, within the data; it
# reads 0 or 1, 2 or 5 times a power of ten (of either sign); values on both sides of 0 are
# labelled on both, 0 among them where the axis has the room.
@pytest.mark.parametrize("viewport", SIZES)
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("lo, hi", [(-12000.0, 45000.0), (0.0, 10000.0), (5.0, 1e5), (-1e4, -3.0), (-50.0, 300.0),
                                    (-1e6, 1e6)])
def test_symlog_axes_label_round_values_along_their_curve(lo, hi, flip, viewport):
    ys = along_symlog(lo, hi, 30)
    doc = {"mark": "point", "encoding": {"x": {"field": "i"}, "y": {"field": "y", "scale": {"type": "symlog"}}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root = draw(doc, pa.table({"i": [float(i) for i in range(len(ys))], "y": ys}), viewport=viewport)
    read = reads(value_axis(root, flip))
    values = [v for _, v in read]
    assert len(read) >= (2 if viewport[0] < 400 else 3), values
    p0, p1 = mark_places(root, flip)
    for pos, v in read:
        assert lo - 1e-9 * abs(lo) <= v <= hi + 1e-9 * abs(hi), values
        assert pos == pytest.approx(p0 + (p1 - p0) * (symlog(v) - symlog(lo)) / (symlog(hi) - symlog(lo)), abs=0.5)
        assert v == 0 or round_value(v, {1, 2, 5}), values
    if lo < 0 < hi:
        assert min(values) < 0 < max(values), values
        if viewport[0] >= 480:
            assert 0 in values


# A colour bar of a symlog scale labels round values along the curve its colours take, each at
# its place, on both sides of 0.
@pytest.mark.parametrize("lo, hi", [(-12000.0, 45000.0), (0.0, 10000.0), (-1e6, 1e6)])
def test_symlog_colour_bars_label_round_values_along_their_curve(lo, hi):
    vs = along_symlog(lo, hi, 30)
    doc = {"mark": "point", "encoding": {"x": {"field": "i"}, "y": {"field": "i"},
                                         "color": {"field": "v", "scale": {"type": "symlog"}}}}
    root = draw(doc, pa.table({"i": [float(i) for i in range(len(vs))], "v": vs}), viewport=(480.0, 360.0))
    bar = colour_bar_reads(root)
    values = [float(text) for text, _ in bar]
    assert len(bar) >= 3, bar
    for (text, place), v in zip(bar, values):
        assert v == 0 or round_value(v, {1, 2, 5}), bar
        assert place == pytest.approx((symlog(v) - symlog(lo)) / (symlog(hi) - symlog(lo)), abs=0.01)
    if lo < 0 < hi:
        assert min(values) < 0 < max(values), bar


# ---------------------------------------------------------------- one number form per guide

SI = {"y": 1e-24, "z": 1e-21, "a": 1e-18, "f": 1e-15, "p": 1e-12, "n": 1e-9, "\u00b5": 1e-6, "m": 1e-3,
      "k": 1e3, "M": 1e6, "G": 1e9, "T": 1e12, "P": 1e15, "E": 1e18, "Z": 1e21, "Y": 1e24}


def label_value(text):
    """The value a number label states: plain, in the exponent form, or with an SI prefix ("10k", "4m")."""
    return float(text[:-1]) * SI[text[-1]] if text[-1:] in SI else float(text)


def number_forms(texts):
    """The forms of number labels, "0" aside: ("fixed", decimals), ("exponent", mantissa decimals),
    each mantissa from 1 up to 10 (never "0.2e13"), or ("si", prefix, decimals)."""
    forms = set()
    for t in texts:
        if t == "0":
            continue
        m = re.fullmatch(r"-?(\d+(?:\.(\d+))?)(?:e(-?\d+)|([%s]))?" % "".join(SI), t)
        assert m, t
        if m[3] is not None:
            assert 1 <= float(m[1]) < 10, t
        forms.add(("fixed", len(m[2] or "")) if m[3] is None and m[4] is None else
                  ("exponent", len(m[2] or "")) if m[3] is not None else ("si", m[4], len(m[2] or "")))
    return forms


# The labels of an axis, a colour bar or a size legend are all in one form: fixed with the same
# decimals, or the exponent form with mantissas from 1 up to 10 and the same decimals; each states
# the value at its place (an axis's pixel, a place along the bar, a circle's size), and a value at
# zero reads "0".
@pytest.mark.parametrize("guide", ["y", "color", "size"])
@pytest.mark.parametrize("lo, hi", [(0.0, 3.4), (1.2, 3.4)], ids=["from zero", "away from zero"])
@pytest.mark.parametrize("magnitude", [1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1e9, 1e12])
def test_the_labels_of_a_guide_share_one_number_form(magnitude, lo, hi, guide):
    lo, hi = lo * magnitude, hi * magnitude
    vs = series(12, lo, hi)
    doc = {"mark": "point", "encoding": {"x": {"field": "i"}, "y": {"field": "i"}}}
    doc["encoding"][guide] = {"field": "v", **({"scale": {"type": "linear", "zero": False}} if guide == "y" else {})}
    root = draw(doc, pa.table({"i": [float(i) for i in range(len(vs))], "v": vs}), viewport=(480.0, 360.0))
    if guide == "y":
        p0, p1 = mark_places(root, False)
        shown = [(label_text(lines), lo + (hi - lo) * (pos - p0) / (p1 - p0))
                 for _, pos, lines in value_axis(root, False) if lines]
        slack = (hi - lo) * 0.005
    elif guide == "color":
        shown = [(text, lo + (hi - lo) * place) for text, place in colour_bar_reads(root)]
        slack = (hi - lo) * 0.01
    else:
        r2 = [f(c, "r") ** 2 for c in marks(root, "circle")]
        b, a = np.polyfit(vs, r2, 1)
        shown = [(text, (r ** 2 - a) / b) for text, r in size_reads(root)]
        slack = (hi - lo) * 0.005
    texts = [text for text, _ in shown]
    assert len(shown) >= 2 and len(number_forms(texts)) == 1, texts
    for text, at in shown:
        assert float(text) == pytest.approx(at, abs=slack), texts
        if abs(at) < slack:
            assert text == "0", texts


# The faults as they were seen: each axis in one form, its tick at zero "0".
@pytest.mark.parametrize("doc, data, bottom", [
    ({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}},
     pa.table({"k": ["a", "b", "c"], "v": [0.0012, 0.0034, 0.0008]}), "0"),
    ({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "v"}}},
     pa.table({"x": [1.0, 2.0, 3.0], "v": [1.2e9, 2.5e9, 3.4e9]}), "1.2e9"),
    ({"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}},
     pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [1e-20, 0.5, 1.0, 0.7]}), "0"),
    ({"mark": "line", "encoding": {"x": {"field": "value"}, "y": {"field": "density"}}, "transforms": [
        {"type": "kde", "field": "v"}]}, pa.table({"v": np.random.default_rng(0).normal(1000, 300, 200)}), None),
], ids=["small bars", "billions", "a value at 1e-20", "density"])
def test_number_axes_of_the_faults_seen_read_in_one_form(doc, data, bottom):
    root = draw(doc, data, viewport=(640.0, 480.0))
    for axis in axes(root):
        texts = [label_text(lines) for _, _, lines in axis if lines]
        if all(re.fullmatch(r"-?[\d.]+(e-?\d+)?", t) for t in texts):
            assert len(number_forms(texts)) == 1, texts
    left = [label_text(lines) for _, _, lines in sorted(value_axis(root, False), key=lambda t: -t[1]) if lines]
    if bottom:
        assert left[0] == bottom, left


# ---------------------------------------------------------------- numbers as a reader writes them

def plain_chars(v):
    """The characters of a value written plain, its sign aside (0.0005, 100000, 1000000)."""
    return len(np.format_float_positional(v, trim="-").lstrip("-"))


def bottom_texts(root):
    bottom = next(a for a in axes(root) if a[0][0] == "bottom")
    return [label_text(lines) for _, _, lines in bottom if lines]


# Labels are plain numbers while those are short and the exponent form (mantissas from 1 up to 10)
# past that: a log axis labels its powers "1, 10 ... 100000, 1e6", a linear one over 1e12 .. 1.4e13
# "1.0e12 ... 1.4e13" (not "0.1e13"), a size legend over 1e6 .. 3e8 "5.0e7 ... 3.0e8".
def test_numbers_are_written_plain_while_short():
    log = {"mark": "point", "encoding": {"x": {"field": "a", "scale": {"type": "log"}}, "y": {"field": "b"}}}
    t = pa.table({"a": [10.0 ** i for i in range(7)], "b": [float(i) for i in range(7)]})
    assert bottom_texts(draw(log, t, viewport=(560.0, 360.0))) == ["1", "10", "100", "1000", "10000", "100000", "1e6"]
    big = bottom_texts(draw(XY, pa.table({"x": [1e12, 1.4e13], "y": [1.0, 2.0]}), viewport=(560.0, 360.0)))
    assert big[0] == "1.0e12" and big[-1] == "1.4e13" and len(number_forms(big)) == 1, big
    sized = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}, "size": {"field": "s"}}}
    root = draw(sized, pa.table({"x": [1.0, 2.0, 3.0], "s": [1e6, 1e8, 3e8]}), viewport=(560.0, 360.0))
    legend = [text for text, _ in size_reads(root)]
    assert len(number_forms(legend)) == 1 and legend[-1] == "3.0e8", legend


# Over log axes of every range, a label whose value reads in a few characters is written plain;
# one that does not, in the exponent form with a mantissa from 1 up to 10.
@pytest.mark.parametrize("lo, hi", [(1.0, 1e6), (1e-6, 1.0), (1e-3, 1e9), (20.0, 80.0), (5e-5, 3e-3), (1e10, 1e14)])
@pytest.mark.parametrize("viewport", [(240.0, 180.0), (560.0, 360.0), (1600.0, 1000.0)])
def test_log_labels_are_plain_while_short(lo, hi, viewport):
    ys = [lo * (hi / lo) ** (i / 19) for i in range(20)]
    doc = {"mark": "point", "encoding": {"x": {"field": "i"}, "y": {"field": "y", "scale": {"type": "log"}}}}
    root = draw(doc, pa.table({"i": [float(i) for i in range(20)], "y": ys}), viewport=viewport)
    texts = [label_text(lines) for _, _, lines in value_axis(root, False) if lines]
    assert texts
    for text in texts:
        v = float(text)
        if plain_chars(v) <= 6:
            assert "e" not in text, texts
        else:
            m = re.fullmatch(r"(\d(?:\.\d+)?)e-?\d+", text)
            assert m and 1 <= float(m[1]) < 10, texts


# The digits of a label tell it from its neighbours however close they stand: ticks a few doubles
# apart at 1e-285, and values at 2^62 or 2^53 + 1, read as distinct labels in order.
@pytest.mark.parametrize("lo, hi", [(1e-285, 1e-285 + 4 * 2 ** -998), (1e-285, 1.000001e-285), (2.0 ** 62, 2.0 ** 62 + 2 ** 20)])
def test_labels_tell_close_values_apart(lo, hi):
    texts = bottom_texts(draw(XY, pa.table({"x": [lo, hi], "y": [1.0, 2.0]}), viewport=(560.0, 360.0)))
    values = [float(x) for x in texts]
    assert len(texts) >= 2 and all(a < b for a, b in zip(values, values[1:])), texts


# One value (or values a double does not tell apart) has a few ticks around it and its point stands
# among them, however large; no axis draws more ticks than its length holds.
@pytest.mark.parametrize("column", [pa.array([2 ** 62], pa.int64()), pa.array([2 ** 53 + 1] * 2, pa.int64()),
                                    pa.array([-(2 ** 62)], pa.int64()), pa.array([10 ** 15] * 2, pa.int64()),
                                    pa.array([1e300]), pa.array([-1.7e308]), pa.array([7.0])],
                         ids=["2^62", "2^53+1", "-2^62", "1e15", "1e300", "-1.7e308", "7"])
def test_one_huge_value_stands_among_a_few_ticks(column):
    n = len(column)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        root = draw(XY, pa.table({"x": column, "y": [1.0] * n}), viewport=(560.0, 360.0))
    (axis,) = [a for a in axes(root) if a[0][0] == "bottom"]
    assert 3 <= len(axis) <= 20, len(axis)
    read = reads(axis)
    values = [v for _, v in read]
    assert len(values) >= 2 and all(a < b for a, b in zip(values, values[1:])), values
    (cx,) = {f(c, "cx") for c in marks(root, "circle")}
    # (in steps from the first label: squares of values near 1.8e308 leave the doubles)
    step = values[1] - values[0]
    b, a = np.polyfit([(v - values[0]) / step for _, v in read], [p for p, _ in read], 1)
    assert cx == pytest.approx(a + b * ((float(column[0].as_py()) - values[0]) / step), abs=0.5)


def test_no_axis_draws_more_ticks_than_its_length_holds():
    t = pa.table({"x": series(50, 0.0, 1.0), "y": series(50, 0.0, 1.0)})
    root = draw(XY, t, viewport=(200.0, 150.0), chart_config={"axis": {"tick_count": 10000}})
    x, y, w, h = plot_rect(root)
    for axis in axes(root):
        length = w if axis[0][0] == "bottom" else h
        assert 2 <= len(axis) <= length / 2 + 1, (axis[0][0], len(axis))
    # 46 panels of single huge values, each with an x of its own
    panels = pa.table({"a": pa.array([2 ** 62 + i * 4096 for i in range(46)], pa.int64()), "y": [1.0] * 46,
                       "g": [f"p{i:02d}" for i in range(46)]})
    doc = {**XY, "encoding": {"x": {"field": "a"}, "y": {"field": "y"}},
           "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 7}, "resolve": {"x": "independent"}}}
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        svg = render(chart(doc), panels, viewport=(640.0, 480.0))
    # (panels whose x scale cannot be read at this size are left out, and counted)
    dropped = sum(int(re.search(r"PanelsDropped \{ count: (\d+)", str(w.message)).group(1))
                  for w in said if "PanelsDropped" in str(w.message))
    assert svg.count("<circle") + dropped == 46 and svg.count("<circle") > 0
    assert svg.count("<line") < 46 * 60 and len(svg) < 2_000_000


# ---------------------------------------------------------------- 0 labelled where the range holds it

def bar_ends(root, flip, values):
    """(value, pixel) of each bar's far end and of its foot at 0, read from its rectangle."""
    out = []
    for r, v in zip(marks(root, "rect"), values):
        x, y, w, h = (f(r, a) for a in ("x", "y", "width", "height"))
        if flip:
            out += [(v, x + w if v > 0 else x), (0.0, x if v > 0 else x + w)]
        else:
            out += [(v, y if v > 0 else y + h), (0.0, y + h if v > 0 else y)]
    return out


def one_step_from_zero(values):
    """Whether values are whole multiples of one step, one step apart (0 among their multiples)."""
    if len(values) < 2:
        return True
    step = values[1] - values[0]
    return all(abs(v / step - round(v / step)) < 1e-6 for v in values) and all(
        abs((b - a) - step) <= 1e-6 * abs(step) for a, b in zip(values, values[1:]))


# Values on both sides of 0 label 0 (a label on the short side only at the axis's own step, never
# in its place), in the axis's one form, each label where a bar of its value ends, at every size.
@pytest.mark.parametrize("viewport", [(160.0, 120.0), (480.0, 300.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("values", [[125.5, -42.0, 88.25, -7.5, 310.0], [-125.5, 42.0, -88.25, 7.5, -310.0],
                                    [0.9, -0.15, 2.5], [-3.0, 48.0, 20.0], [-700.0, 12.0, -350.0]])
def test_a_value_axis_across_zero_labels_it(values, flip, viewport):
    doc = {"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root = draw(doc, pa.table({"k": [f"k{i}" for i in range(len(values))], "v": values}), viewport=viewport)
    ends = bar_ends(root, flip, values)
    slope, at0 = np.polyfit([v for v, _ in ends], [p for _, p in ends], 1)
    axis = value_axis(root, flip)
    read = reads(axis)
    shown = sorted(v for _, v in read)
    assert 0.0 in shown and one_step_from_zero(shown), shown
    assert len(number_forms([label_text(lines) for _, _, lines in axis if lines])) == 1, shown
    for pos, v in read:
        assert pos == pytest.approx(at0 + slope * v, abs=0.5), shown


ACROSS_ZERO = [(-1.0, 100.0), (-5.0, 100.0), (-30.0, 1000.0), (-61.0, 2.3), (-2.0, 0.3), (-0.001, 0.045),
               (-663300.0, 8620000.0), (-450.0, 19000.0), (-0.3, 2.7), (-7.5, 7.5)]


def guide_labels(root, form, values):
    """[(value the label's place shows, label)] of the guide that shows `values` (of the first panel
    of a facet, which shows values[0::3]), from its low end."""
    if form == "colour":
        lo, hi = min(values), max(values)
        return sorted((lo + (hi - lo) * place, text) for text, place in colour_bar_reads(root))
    orient = "bottom" if form in ("x", "flip") else "left"
    axis = next(a for a in axes(root) if a[0][0] == orient)
    at = [f(c, "cx" if orient == "bottom" else "cy") for c in marks(root, "circle")]
    shown = values[0::3] if form == "facet" else values
    b, a = np.polyfit(shown, at, 1)
    return sorted(((pos - a) / b, label_text(lines)) for _, pos, lines in axis if lines)


# Every guide whose range holds 0 labels it, in order, each label the value at its place and in one
# form (no mantissa below 1, no "0e6" beside 0), over lows just below 0, highs just above and both
# sides, at sizes from 160 x 120 to 1600 x 1000, along y, x, a flip, facets and colour bars.
@pytest.mark.parametrize("form", ["y", "x", "flip", "facet", "colour"])
def test_every_guide_across_zero_labels_it_in_order(form):
    for lo, hi in ACROSS_ZERO:
        values = [lo + (hi - lo) * i / 8 for i in range(9)]
        t = pa.table({"i": [float(i) for i in range(9)], "v": values, "g": ["a", "b", "c"] * 3})
        doc = {"mark": "point", "encoding": {"x": {"field": "i"}, "y": {"field": "v"}}}
        if form == "x":
            doc["encoding"] = {"x": {"field": "v"}, "y": {"field": "i"}}
        elif form == "flip":
            doc["coord"] = {"kind": "flip"}
        elif form == "facet":
            doc["facet"] = {"field": "g", "mode": {"kind": "wrap", "ncols": 3}}
        elif form == "colour":
            doc["encoding"] = {"x": {"field": "i"}, "y": {"field": "i"}, "color": {"field": "v"}}
        for viewport in [(160.0, 120.0), (480.0, 320.0), (1600.0, 1000.0)]:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                read = guide_labels(draw(doc, t, viewport=viewport), form, values)
            texts = [text for _, text in read]
            where = (lo, hi, viewport, texts)
            assert "0" in texts, where
            labelled = [label_value(text) for text in texts]
            assert all(a < b for a, b in zip(labelled, labelled[1:])), where
            assert len(number_forms(texts)) == 1 and not any(re.fullmatch(r"-?0e-?\d+", x) for x in texts), where
            step = min(b - a for a, b in zip(labelled, labelled[1:])) if len(labelled) > 1 else hi - lo
            for (at, _), v in zip(read, labelled):
                assert v == pytest.approx(at, abs=0.05 * step), where


# ---------------------------------------------------------------- one layout of time labels

DAILY = pa.table({"d": pa.array([dt.date(2024, 1, 1) + dt.timedelta(days=i) for i in range(30)], pa.date32()),
                  "v": [float(i % 7) for i in range(30)]})


def wrapped(lines):
    """Whether a time label's own words stand on lines of their own (its first line one word of
    several), else on one line; None for a label of one word."""
    words = " ".join(t.text for t in lines).split()
    return None if len(words) < 2 else len(lines[0].text.split()) == 1


# The labels of a time axis are all on one line or all wrapped alike (the year a first label
# names under it aside): 30 daily bars, a line over them, the gallery's band with a line.
@pytest.mark.parametrize("viewport", [(320.0, 240.0), (560.0, 360.0), (640.0, 480.0), (800.0, 600.0),
                                      (1600.0, 1000.0)])
@pytest.mark.parametrize("name", ["daily bars", "daily line", "area_band_with_line"])
def test_the_labels_of_a_time_axis_take_one_layout(name, viewport):
    if name == "area_band_with_line":
        spec, data, _ = gallery_charts()[name]
        root = tree(render(spec, data, viewport=viewport))
    else:
        doc = {"mark": "bar" if name == "daily bars" else "line",
               "encoding": {"x": {"field": "d", "type": "temporal"}, "y": {"field": "v"}}}
        root = draw(doc, DAILY, viewport=viewport)
    bottom = next(a for a in axes(root) if a[0][0] == "bottom")
    layouts = {wrapped(lines) for _, _, lines in bottom if lines} - {None}
    assert len(layouts) <= 1, [[t.text for t in lines] for _, _, lines in bottom if lines]


# ---------------------------------------------------------------- binned colours at their edges

EDGES = [-500.0, 0.0, 250.0, 500.0, 900.0]


def bar_stops(root):
    """(offset, colour) of the colour bar's gradient stops."""
    (grad,) = root.xpath("//s:linearGradient", namespaces={"s": SVG[1:-1]})
    return [(float(s.get("offset")), s.get("stop-color")) for s in grad.iter(SVG + "stop")]


# A value on the last edge of a bin-ordinal scale is of the last bin (as many colours as bins);
# the colour bar labels the bins' edges at their places, its last band one colour; a quantize
# scale's bar labels its thresholds and the ends of its domain.
@pytest.mark.parametrize("mark", ["point", "bar"])
@pytest.mark.parametrize("scale, labels", [
    ({"type": "bin-ordinal", "bins": EDGES}, ["-500", "0", "250", "500", "900"]),
    ({"type": "bin-ordinal", "bins": EDGES, "scheme": "viridis"}, ["-500", "0", "250", "500", "900"]),
    ({"type": "quantize", "range": ["#fee5d9", "#fcae91", "#fb6a4a", "#cb181d"]}, ["-500", "-150", "200", "550", "900"]),
], ids=["bin-ordinal", "viridis", "quantize"])
def test_binned_colours_keep_their_edges(scale, labels, mark):
    vs = EDGES + [100.0, 700.0]
    doc = {"mark": mark, "encoding": {"x": {"field": "i"}, "y": {"field": "i"},
                                      "color": {"field": "v", "type": "quantitative", "scale": scale}}}
    root = draw(doc, pa.table({"i": [float(i) for i in range(len(vs))], "v": vs}), viewport=(480.0, 360.0))
    fills = [m.get("fill") for m in marks(root, "circle" if mark == "point" else "rect")]
    by_value = dict(zip(vs, fills))
    if scale["type"] == "bin-ordinal":
        assert by_value[900.0] == by_value[500.0] == by_value[700.0]
        assert len({by_value[v] for v in EDGES}) == 4
    bar = colour_bar_reads(root)
    assert [text for text, _ in bar] == labels
    assert [place for _, place in bar] == pytest.approx([(float(t) + 500) / 1400 for t in labels], abs=0.01)
    stops = bar_stops(root)
    last_edge = (float(labels[-2]) + 500) / 1400
    assert len({c for o, c in stops if o > last_edge + 1e-3}) == 1, stops
    assert {c for o, c in stops if o > last_edge + 1e-3} == {by_value[900.0]}


# A bar over data that reach neither end edge still runs from the first edge to the last and
# labels every edge at its place; data past the edges widen it to show the colours they take.
@pytest.mark.parametrize("vs, lo, hi", [
    ([-400.0, 100.0, 300.0, 600.0], -500.0, 900.0),
    ([-900.0, 100.0, 1300.0], -900.0, 1300.0),
])
def test_a_bin_ordinal_bar_spans_its_bins_and_the_data(vs, lo, hi):
    doc = {"mark": "point", "encoding": {"x": {"field": "i"}, "y": {"field": "i"}, "color": {
        "field": "v", "type": "quantitative", "scale": {"type": "bin-ordinal", "bins": EDGES}}}}
    root = draw(doc, pa.table({"i": [float(i) for i in range(len(vs))], "v": vs}), viewport=(480.0, 360.0))
    bar = colour_bar_reads(root)
    assert [float(text) for text, _ in bar] == EDGES
    assert [place for _, place in bar] == pytest.approx([(e - lo) / (hi - lo) for e in EDGES], abs=0.01)
    stops = bar_stops(root)
    fills = {m.get("fill") for m in marks(root, "circle")}
    assert fills <= {c for _, c in stops}


# ---------------------------------------------------------------- the README's monthly chart

# The README's chart of six month starts labels their months at every size (each label a month
# start), none turned from 320 pixels on.
@pytest.mark.parametrize("viewport", [(160.0, 120.0), (320.0, 240.0), (480.0, 300.0), (640.0, 480.0), (800.0, 600.0),
                                      (1600.0, 1000.0)])
def test_the_readme_chart_labels_its_months(viewport):
    import pandas as pd
    import tarvex
    sales = pd.DataFrame({"month": pd.date_range("2024-01-01", periods=6, freq="MS"),
                          "units": [120, 135, 128, 160, 172, 190]})
    spec = tarvex.ChartSpec(mark="line", x=tarvex.EncodingSpec("month", "T"), y=tarvex.EncodingSpec("units", "Q"))
    root = tree(render(spec, sales, viewport=viewport))
    bottom = next(a for a in axes(root) if a[0][0] == "bottom")
    before, months_named = None, []
    for _, _, lines in bottom:
        if lines:
            before = read_instant(label_text(lines), before)
            assert (before.day, before.hour, before.minute) == (1, 0, 0), label_text(lines)
            months_named.append(before.month)
    assert len(months_named) >= (3 if viewport[0] < 320 else 6)
    if viewport[0] >= 320:
        assert not [t for _, _, lines in bottom for t in lines if t.get("transform")]
