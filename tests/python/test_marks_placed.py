"""Marks state their values, read back from the SVG through the axis ticks: dodged bars and
points lie side by side along the category axis in every orientation, each bar as long as its
value; texts over dodged marks and over pie, donut and radial sectors sit on their own mark (or
are left out when it cannot hold them); stacks of both signs never draw one segment over
another, each segment as long as its share, and their labels and tooltips read the row's own
value."""
import datetime
import math
import re
import warnings

import numpy as np
import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import NS, SVG, chart, clip_groups, f, marks, plot_rect, render, tree
from text_boxes import text_boxes

TICK = "#6b7280"  # the default tick mark and tick label colour
EPS = 0.01        # pixels


def axis_ticks(root):
    """(bottom, left): each axis as [(tick position, label)], a tick mark being a short line of
    the tick colour and its label the text of that colour right after it."""
    out = {"bottom": [], "left": []}
    els = list(root)
    for k, el in enumerate(els[:-1]):
        if el.tag != SVG + "line" or el.get("stroke") != TICK:
            continue
        x1, y1, x2, y2 = (f(el, a) for a in ("x1", "y1", "x2", "y2"))
        if abs(x2 - x1) + abs(y2 - y1) >= 10 or (x1 == x2) == (y1 == y2):
            continue
        nxt = els[k + 1]
        if nxt.tag != SVG + "text" or nxt.get("fill") != TICK:
            continue
        side = "bottom" if x1 == x2 else "left"
        out[side].append((x1 if side == "bottom" else y1, nxt.xpath("string()")))
    return out["bottom"], out["left"]


def value_axis(ticks):
    """Pixel -> value through the numeric tick labels (a least-squares line; exact for linear),
    and the value of 0.005 pixels (the SVG writes pixels to three decimals)."""
    pos = np.array([p for p, _ in ticks])
    val = np.array([float(t.replace("\u2212", "-")) for _, t in ticks])
    slope, icpt = np.polyfit(pos, val, 1)
    assert np.allclose(slope * pos + icpt, val, atol=abs(slope) * 0.005)
    return (lambda p: slope * p + icpt), abs(slope) * 0.005


def legend_colours(root):
    """Legend entry label -> its swatch fill."""
    out, els = {}, list(root)
    for k, el in enumerate(els[:-1]):
        if el.tag == SVG + "circle" and els[k + 1].tag == SVG + "text":
            out[els[k + 1].xpath("string()")] = el.get("fill")
    return out


def rects(root):
    return [(f(r, "x"), f(r, "y"), f(r, "width"), f(r, "height"), r.get("fill")) for r in marks(root, "rect")]


def overlap(a0, a1, b0, b1):
    return min(a1, b1) - max(a0, b0)


# ---------------------------------------------------------------- dodged marks

SURVEY = pa.table({
    "answer": ["Agree", "Neutral", "Disagree", "Unsure"] * 3,
    "age": ["18-34"] * 4 + ["35-54"] * 4 + ["55+"] * 4,
    "n": [20.0, 30, 15, 5, 25, 20, 30, 10, 35, 15, 20, 8],
})
ROWS = list(zip(SURVEY["answer"].to_pylist(), SURVEY["age"].to_pylist(), SURVEY["n"].to_pylist()))
DODGE = {"type": "dodge"}
VERTICAL = {"x": {"field": "answer"}, "y": {"field": "n"}, "color": {"field": "age"}}
ACROSS = {"y": {"field": "answer"}, "x": {"field": "n"}, "color": {"field": "age"}}
FLIP = {"coord": {"kind": "flip"}}


@pytest.mark.parametrize("encoding, extra, padding", [
    (VERTICAL, {}, None),
    (VERTICAL, FLIP, None),
    (ACROSS, {}, None),
    (ACROSS, FLIP, None),
    (VERTICAL, FLIP, 0.1),
    (ACROSS, {}, 0.2),
], ids=["vertical", "flipped", "x-value", "x-value-flipped", "flipped-padded", "x-value-padded"])
def test_dodged_bars_keep_their_values_side_by_side(encoding, extra, padding):
    dodge = {**DODGE, "padding": padding} if padding is not None else DODGE
    root = tree(render(chart({"mark": "bar", "encoding": encoding, "position": dodge, **extra}), SURVEY,
                       viewport=(520.0, 360.0)))
    bottom, left = axis_ticks(root)
    # the drawn orientation: bars lie along the axis whose ticks are numbers
    horizontal = all(t.replace(".", "").isdigit() for _, t in bottom)
    value_ticks, band_ticks = (bottom, left) if horizontal else (left, bottom)
    to_value, tol = value_axis(value_ticks)
    centres = dict((label, pos) for pos, label in band_ticks)
    band = abs(band_ticks[1][0] - band_ticks[0][0])
    colour_of = legend_colours(root)
    drawn = rects(root)
    assert len(drawn) == len(ROWS)
    seen = set()
    for x, y, w, h, fill in drawn:
        lo, hi, a0, a1 = (x, x + w, y, y + h) if horizontal else (y + h, y, x, x + w)
        length = to_value(hi) - to_value(lo)
        assert to_value(lo) == pytest.approx(0, abs=tol)  # every bar stands on 0
        # its category: the band whose centre is nearest; the bar lies inside that band
        cat = min(centres, key=lambda c: abs(centres[c] - (a0 + a1) / 2))
        assert centres[cat] - band / 2 - EPS <= a0 and a1 <= centres[cat] + band / 2 + EPS
        (group,) = [g for g, c in colour_of.items() if c == fill]
        expected = [n for a, g, n in ROWS if a == cat and g == group]
        assert expected and length == pytest.approx(expected[0], abs=tol)
        seen.add((cat, group))
    assert len(seen) == len(ROWS)  # none missing, none twice
    for i, p in enumerate(drawn):
        for q in drawn[i + 1:]:
            assert min(overlap(p[0], p[0] + p[2], q[0], q[0] + q[2]),
                       overlap(p[1], p[1] + p[3], q[1], q[1] + q[3])) <= EPS


CONTINUOUS_X = {
    "numbers": pa.array([1.0, 1, 1, 2, 2, 2, 3, 3, 3]),
    "integers": pa.array([1, 1, 1, 2, 2, 2, 3, 3, 3], pa.int64()),
    "dates": pa.array([datetime.datetime(2024, m, 1) for m in (1, 1, 1, 2, 2, 2, 3, 3, 3)], pa.timestamp("ms")),
}


@pytest.mark.parametrize("extra, x, position", [
    ({}, "numbers", DODGE), (FLIP, "numbers", DODGE), ({}, "integers", DODGE), ({}, "dates", DODGE),
    (FLIP, "dates", DODGE), ({}, "dates", {"type": "stack"}), (FLIP, "integers", {"type": "stack"}),
], ids=["vertical", "flipped", "integers", "dates", "dates-flipped", "dates-stacked", "integers-stacked-flipped"])
def test_dodged_bars_over_a_continuous_axis_are_all_drawn_inside_the_plot(extra, x, position):
    values = [3.0, 4, 5, 2, 6, 1, 4, 4, 2]
    data = pa.table({"x": CONTINUOUS_X[x], "g": list("abc") * 3, "v": values})
    root = tree(render(chart({"mark": "bar", "encoding": {"x": {"field": "x"}, "y": {"field": "v"},
                                                          "color": {"field": "g"}},
                              "position": position, **extra}), data, viewport=(400.0, 300.0)))
    px, py, pw, ph = plot_rect(root)
    drawn = rects(root)
    assert len(drawn) == 9
    bottom, left = axis_ticks(root)
    to_value, tol = value_axis(bottom if extra else left)
    for (x, y, w, h, _), v in zip(drawn, values):
        assert px - EPS <= x and x + w <= px + pw + EPS and py - EPS <= y and y + h <= py + ph + EPS
        lo, hi = (to_value(x), to_value(x + w)) if extra else (to_value(y + h), to_value(y))
        assert hi - lo == pytest.approx(v, abs=2 * tol)  # each bar (or segment) as long as its value
        if position is DODGE:
            assert lo == pytest.approx(0, abs=tol)
    for i, p in enumerate(drawn):
        for q in drawn[i + 1:]:
            assert min(overlap(p[0], p[0] + p[2], q[0], q[0] + q[2]),
                       overlap(p[1], p[1] + p[3], q[1], q[1] + q[3])) <= EPS


@pytest.mark.parametrize("mark, x, position, extra", [
    ("point", "numbers", DODGE, {}),
    ("point", "dates", DODGE, {}),
    ("point", "numbers", DODGE, FLIP),
    ("point", "numbers", {"type": "jitter", "axis": "x", "width": 0.9, "seed": 1}, {}),
    ("point", "numbers", {"type": "jitter", "axis": "x", "width": 0.9, "seed": 1}, FLIP),
    ("point", "numbers", {"type": "jitter", "axis": "x", "width": 0.9}, FLIP),
    ("bar", "numbers", {"type": "dodge", "padding": 0.0}, {}),
    ("bar", "integers", {"type": "dodge", "padding": 0.0}, FLIP),
    ("bar", "sparse", {"type": "dodge", "padding": 0.0}, {}),
    ("bar", "sparse", {"type": "dodge", "padding": 0.0}, FLIP),
    ("bar", "lone", DODGE, {}),
    ("bar", "lone", DODGE, FLIP),
    ("point", "lone", DODGE, {}),
], ids=["points", "points-dates", "points-flipped", "jittered-points", "jittered-points-flipped",
        "jittered-points-flipped-unseeded", "bars-unpadded", "bars-unpadded-flipped", "bars-sparse",
        "bars-sparse-flipped", "bars-at-one-date", "bars-at-one-date-flipped", "points-at-one-date"])
def test_marks_moved_past_the_datas_ends_are_drawn_inside_the_plot(mark, x, position, extra):
    # the first and last positions' outer rows move past the data's ends; the axis reaches them
    if x == "sparse":  # two positions, one of them with two rows
        values = [-41.96, -43.06, 26.86]
        data = pa.table({"x": [0.0, 0.0, 2.5], "g": ["a", "b", "a"], "v": values})
    elif x == "lone":  # one position alone: no gap to dodge within
        values = [38.0, 67.17, 12.5]
        data = pa.table({"x": pa.array([datetime.datetime(2024, 1, 1)] * 3, pa.timestamp("ms")), "g": list("abc"),
                         "v": values})
    else:
        values = [3.0, 4, 5, 2, 6, 1, 4, 4, 2]
        data = pa.table({"x": CONTINUOUS_X[x], "g": list("abc") * 3, "v": values})
    root = tree(render(chart({"mark": mark, "encoding": {"x": {"field": "x"}, "y": {"field": "v"},
                                                         "color": {"field": "g"}},
                              "position": position, **extra}), data, viewport=(480.0, 340.0)))
    px, py, pw, ph = plot_rect(root)
    if mark == "bar":
        boxes = [(x, x + w, y, y + h) for x, y, w, h, _ in rects(root)]
    else:
        boxes = [(f(c, "cx"), f(c, "cx"), f(c, "cy"), f(c, "cy")) for c in marks(root, "circle")]
    assert len(boxes) == len(values)
    for x0, x1, y0, y1 in boxes:
        assert px - EPS <= x0 and x1 <= px + pw + EPS and py - EPS <= y0 and y1 <= py + ph + EPS
    if position.get("type") == "dodge" and mark == "bar":  # rows of one position lie apart
        for i, p in enumerate(boxes):
            for q in boxes[i + 1:]:
                assert min(overlap(p[0], p[1], q[0], q[1]), overlap(p[2], p[3], q[2], q[3])) <= EPS
    elif position.get("type") == "dodge":  # each point at its own place along the band axis
        assert len({round(y0 if extra else x0, 3) for x0, x1, y0, y1 in boxes}) == len(boxes)
    bottom, left = axis_ticks(root)
    to_value, tol = value_axis(bottom if extra else left)
    if mark == "bar":  # from 0 to the value, whichever its sign
        drawn = [to_value(x0) + to_value(x1) if extra else to_value(y0) + to_value(y1) for x0, x1, y0, y1 in boxes]
    else:
        drawn = [to_value(x0) if extra else to_value(y0) for x0, x1, y0, y1 in boxes]
    assert sorted(drawn) == pytest.approx(sorted(values), abs=2 * tol)  # every value drawn, none moved


@pytest.mark.parametrize("position, extra", [(None, {}), (None, FLIP), (DODGE, {}), (DODGE, FLIP)],
                         ids=["bars", "bars-flipped", "dodged", "dodged-flipped"])
def test_faceted_bars_of_a_computed_width_are_alike_in_every_panel(position, extra):
    # panel Q holds two far-apart positions: its bars keep the width the chart's positions give
    data = pa.table({"x": [1.0, 2, 3, 4, 1, 4, 1, 2], "v": [3.0, 4, 5, 2, 6, 1, 2, 2],
                     "g": ["a", "a", "a", "a", "a", "a", "b", "b"], "f": ["P"] * 4 + ["Q", "Q"] + ["P", "P"]})
    doc = {"mark": "bar", "encoding": {"x": {"field": "x"}, "y": {"field": "v"}, "color": {"field": "g"}},
           "facet": {"field": "f", "mode": {"kind": "wrap", "ncols": 2}}, **extra}
    if position:  # (the dodged groups keep their slots in every panel: b has none in Q)
        doc["position"] = position
    else:  # one row a position
        data = data.slice(0, 6)
    root = tree(render(chart(doc), data, viewport=(520.0, 320.0)))
    across = set()
    for panel in range(2):
        px, py, pw, ph = plot_rect(root, panel)
        drawn = [(f(r, "x"), f(r, "y"), f(r, "width"), f(r, "height")) for r in marks(root, "rect", panel)]
        assert len(drawn) == (4 + 2 * bool(position) if panel == 0 else 2)
        for x, y, w, h in drawn:
            assert px - EPS <= x and x + w <= px + pw + EPS and py - EPS <= y and y + h <= py + ph + EPS
            across.add(round(h if extra else w, 3))
        for i, p in enumerate(drawn):
            for q in drawn[i + 1:]:
                assert min(overlap(p[0], p[0] + p[2], q[0], q[0] + q[2]),
                           overlap(p[1], p[1] + p[3], q[1], q[1] + q[3])) <= EPS
    assert len(across) == 1  # one width in every panel


SALES = pa.table({"region": ["North", "North", "South", "South", "East", "East"],
                  "year": ["2023", "2024"] * 3, "sales": [60.0, 95, 88, 70, 40, 52], "shown": ["60", "95", "88", "70", "40", "52"]})
SALES_ENC = {"x": {"field": "region"}, "y": {"field": "sales"}, "color": {"field": "year"}}
SALES_ACROSS = {"y": {"field": "region"}, "x": {"field": "sales"}, "color": {"field": "year"}}


JITTER = {"type": "jitter", "axis": "x", "width": 0.6, "seed": 7}


@pytest.mark.parametrize("mark, encoding, extra, label, position", [
    ("bar", SALES_ENC, {}, "text", DODGE),
    ("bar", SALES_ENC, FLIP, "text", DODGE),
    ("bar", SALES_ACROSS, {}, "text", DODGE),
    ("point", SALES_ENC, {}, "text", DODGE),
    ("point", SALES_ENC, FLIP, "text", DODGE),
    ("point", SALES_ACROSS, {}, "text", DODGE),
    ("bar", SALES_ENC, {}, "label", DODGE),
    ("point", SALES_ENC, {}, "label", DODGE),
    ("point", SALES_ENC, {}, "text", JITTER),
    ("point", SALES_ENC, {}, "label", JITTER),
], ids=["bars", "bars-flipped", "bars-x-value", "points", "points-flipped", "points-x-value", "bar-labels",
        "point-labels", "jittered-points", "jittered-point-labels"])
def test_texts_over_dodged_and_jittered_marks_sit_on_their_own_mark(mark, encoding, extra, label, position):
    doc = {"mark": mark, "encoding": encoding, "position": position, **extra,
           "layers": [{"mark": mark}, {"mark": label, "encoding": {"text": {"field": "shown"}}}]}
    root = tree(render(chart(doc), SALES, viewport=(520.0, 360.0)))
    bottom, left = axis_ticks(root)
    horizontal = all(t.isdigit() for _, t in bottom)
    to_value, tol = value_axis(bottom if horizontal else left)
    group = clip_groups(root)[0]
    labels = [t for t in root.iter(SVG + "text") if t.xpath("string()") in {"60", "95", "88", "70", "40", "52"}
              and t.get("fill") != TICK]
    assert sorted(t.xpath("string()") for t in labels) == sorted(["60", "95", "88", "70", "40", "52"])
    if mark == "bar":
        shapes = [(x, x + w, y, y + h) for x, y, w, h, _ in rects(root)]
    else:
        shapes = [(f(c, "cx") - EPS, f(c, "cx") + EPS, f(c, "cy") - EPS, f(c, "cy") + EPS)
                  for c in group.xpath(".//s:circle", namespaces=NS)]
    assert len(shapes) == 6
    for t in labels:
        x, y, value = f(t, "x"), f(t, "y"), float(t.xpath("string()"))
        # across the category axis the label stands on exactly one mark: its own, whose value it shows
        mine = [s for s in shapes if (s[2] - EPS <= y <= s[3] + EPS if horizontal else s[0] - EPS <= x <= s[1] + EPS)]
        assert len(mine) == 1
        x0, x1, y0, y1 = mine[0]
        end = (x1 if mark == "bar" else (x0 + x1) / 2) if horizontal else (y0 if mark == "bar" else (y0 + y1) / 2)
        assert to_value(end) == pytest.approx(value, abs=tol)
        if label == "text":  # a text stands at its mark's value; a label is moved off its point
            assert (x if horizontal else y) == pytest.approx(end, abs=EPS)


# ---------------------------------------------------------------- texts on polar sectors

def sector_of(d, cx, cy):
    """(start angle, end angle, inner radius, outer radius) of an annular sector path; angles
    clockwise from straight up, in radians, the end past the start."""
    nums = [float(v) for v in d.replace(",", " ").replace("M", " ").replace("A", " ").replace("L", " ")
            .replace("Z", " ").split()]
    sx, sy = nums[0], nums[1]
    ex, ey = nums[7], nums[8]  # the end of the outer arc
    ang = lambda x, y: math.atan2(x - cx, cy - y) % (2 * math.pi)
    a0, a1 = ang(sx, sy), ang(ex, ey)
    if a1 <= a0:
        a1 += 2 * math.pi
    r_out = math.hypot(sx - cx, sy - cy)
    r_in = math.hypot(nums[9] - cx, nums[10] - cy) if len(nums) > 10 else 0.0
    return a0, a1, r_in, r_out


def inside_sector(px, py, sector, cx, cy):
    a0, a1, r_in, r_out = sector
    r = math.hypot(px - cx, py - cy)
    a = math.atan2(px - cx, cy - py) % (2 * math.pi)
    if a < a0 - 1e-9:
        a += 2 * math.pi
    return r_in - EPS <= r <= r_out + EPS and a0 - 1e-6 <= a <= a1 + 1e-6


PIE = pa.table({"cat": ["A", "B", "C", "D", "E", "F"], "v": [50.0, 25, 12, 8, 4.6, 0.4]})


@pytest.mark.parametrize("coord, text, left_out", [
    ({"kind": "polar", "theta": "y"}, "v", {"0.4"}),
    ({"kind": "polar", "theta": "y", "inner_radius": 60}, "cat", {"F"}),
    ({"kind": "polar", "theta": "y", "inner_radius": 90, "start_angle": 1.0, "pad_angle": 0.02}, "v", {"0.4"}),
], ids=["pie", "donut", "thin-donut-turned"])
def test_texts_of_pie_slices_sit_inside_their_slice(coord, text, left_out):
    doc = {"mark": "arc", "encoding": {"x": {"field": "cat"}, "y": {"field": "v"}, "color": {"field": "cat"}},
           "coord": coord, "layers": [{"mark": "arc"}, {"mark": "text", "encoding": {"text": {"field": text}}}]}
    svg = render(chart(doc), PIE, viewport=(480.0, 320.0))
    root = tree(svg)
    x, y, w, h = plot_rect(root)
    cx, cy = x + w / 2, y + h / 2
    slices = [sector_of(p.get("d"), cx, cy) for p in marks(root, "path")]
    assert len(slices) == 6
    contents = PIE[text].to_pylist()
    shown = {str(c) if isinstance(c, str) else f"{c:g}": k for k, c in enumerate(contents)}
    for el in [el for el in root.iter(SVG + "text") if el.getprevious() is not None
               and el.getprevious().tag == SVG + "circle"]:
        el.getparent().remove(el)  # the legend's entries
    boxes = [b for b in text_boxes(root) if b.text in shown]
    assert {b.text for b in boxes} == set(shown) - left_out
    for b in boxes:
        sector = slices[shown[b.text]]
        (x0, y0), (x1, y1) = b.corners[0], b.corners[2]
        # the box lies in its own slice (along its edges too), and near its middle angle
        for t in np.linspace(0, 1, 9):
            for px, py in ((x0 + (x1 - x0) * t, y0), (x0 + (x1 - x0) * t, y1),
                           (x0, y0 + (y1 - y0) * t), (x1, y0 + (y1 - y0) * t)):
                assert inside_sector(px, py, sector, cx, cy), b.text
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        mid = math.atan2(mx - cx, cy - my) % (2 * math.pi)
        am = ((sector[0] + sector[1]) / 2) % (2 * math.pi)
        assert min(abs(mid - am), 2 * math.pi - abs(mid - am)) < (sector[1] - sector[0]) / 4


def test_texts_of_radial_stacked_bars_sit_in_their_segment():
    doc = {"mark": "bar", "encoding": VERTICAL, "position": {"type": "stack"},
           "coord": {"kind": "polar", "inner_radius": 20},
           "layers": [{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "n"}}}]}
    root = tree(render(chart(doc), SURVEY, viewport=(520.0, 420.0)))
    x, y, w, h = plot_rect(root)
    cx, cy = x + w / 2, y + h / 2
    segments = [sector_of(p.get("d"), cx, cy) for p in marks(root, "path")]
    assert len(segments) == 12
    # (the texts of the marks, not the labels of the rings in the guide's colour)
    boxes = [b for b, el in zip(text_boxes(root), root.iter(SVG + "text"))
             if b.text.isdigit() and b.text != "0" and el.get("fill") != "#6b7280"]
    assert len(boxes) >= 8
    for b in boxes:
        (x0, y0), (x1, y1) = b.corners[0], b.corners[2]
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        (home,) = [k for k, s in enumerate(segments) if inside_sector(mx, my, s, cx, cy)]
        assert all(inside_sector(px, py, segments[home], cx, cy) for px, py in b.corners)
        assert float(b.text) == ROWS[home][2]  # segments are drawn in row order


# ---------------------------------------------------------------- stacks of both signs

SIGNS = pa.table({"q": ["Q1"] * 3 + ["Q2"] * 3 + ["Q3"] * 3,
                  "ch": ["Retail", "Wholesale", "Online"] * 3,
                  "v": [5.0, 3, -1, 4, -2, 2, -3, -1, 0.5]})
STACK_ENC = {"x": {"field": "q"}, "y": {"field": "v"}, "color": {"field": "ch"}, "tooltip": {"field": "v"}}
STACK_ACROSS = {"y": {"field": "q"}, "x": {"field": "v"}, "color": {"field": "ch"}, "tooltip": {"field": "v"}}


# the same on a continuous category axis (quarters as numbers)
SIGNS_NUM = SIGNS.set_column(0, "q", pa.array([float(q[1]) for q in SIGNS["q"].to_pylist()]))


@pytest.mark.parametrize("offset, encoding, extra, data", [
    ("zero", STACK_ENC, {}, SIGNS), ("zero", STACK_ENC, FLIP, SIGNS), ("zero", STACK_ACROSS, {}, SIGNS),
    ("zero", STACK_ACROSS, FLIP, SIGNS), ("normalize", STACK_ENC, {}, SIGNS), ("normalize", STACK_ENC, FLIP, SIGNS),
    ("normalize", STACK_ACROSS, {}, SIGNS), ("center", STACK_ENC, {}, SIGNS), ("center", STACK_ENC, FLIP, SIGNS),
    ("center", STACK_ACROSS, {}, SIGNS), ("zero", STACK_ENC, {}, SIGNS_NUM), ("zero", STACK_ENC, FLIP, SIGNS_NUM),
    ("normalize", STACK_ENC, FLIP, SIGNS_NUM),
])
def test_stacks_of_both_signs_never_overlap(offset, encoding, extra, data):
    doc = {"mark": "bar", "encoding": encoding, "position": {"type": "stack", "offset": offset}, **extra,
           "layers": [{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "v"}}}]}
    root = tree(render(chart(doc), data, viewport=(520.0, 360.0)))
    bottom, left = axis_ticks(root)
    horizontal = (encoding is STACK_ACROSS) != bool(extra)
    to_value, tol = value_axis(bottom if horizontal else left)
    band_ticks = left if horizontal else bottom
    colour_of = legend_colours(root)
    segs = {}
    for r in marks(root, "rect"):
        x, y, w, h = (f(r, a) for a in ("x", "y", "width", "height"))
        lo, hi = sorted((to_value(x), to_value(x + w)) if horizontal else (to_value(y + h), to_value(y)))
        across = y + h / 2 if horizontal else x + w / 2
        cat = min(band_ticks, key=lambda t: abs(t[0] - across))[1]
        cat = cat if cat.startswith("Q") else f"Q{float(cat):g}"
        (series,) = [s for s, c in colour_of.items() if c == r.get("fill")]
        tip = r.getparent().xpath("string(s:title)", namespaces=NS)
        segs[(cat, series)] = (lo, hi, tip)
    # (a normalised stack piles shares of a whole: a negative value has none, and is left out)
    shared = [(q, s, v) for q, s, v in zip(*SIGNS.to_pydict().values()) if offset != "normalize" or v >= 0]
    assert len(segs) == len(shared)
    for cat in ("Q1", "Q2", "Q3"):
        rows = [(s, v) for q, s, v in shared if q == cat]
        total = sum(abs(v) for _, v in rows)
        for s, v in rows:
            lo, hi, tip = segs[(cat, s)]
            share = abs(v) / total if offset == "normalize" else abs(v)
            assert hi - lo == pytest.approx(share, abs=tol)
            assert tip == f"v: {v:g}"  # the tooltip reads the row's own value
            if offset == "zero":  # each sign stacks away from 0
                assert (lo >= -tol) if v > 0 else (hi <= tol)
        spans = sorted(segs[(cat, s)][:2] for s, _ in rows)
        assert all(a[1] <= b[0] + tol for a, b in zip(spans, spans[1:]))  # no two overlap
        if offset == "zero":
            assert spans[0][0] == pytest.approx(min(0, sum(v for _, v in rows if v < 0)), abs=tol)
            assert spans[-1][1] == pytest.approx(max(0, sum(v for _, v in rows if v > 0)), abs=tol)
        elif offset == "normalize":
            assert (spans[0][0], spans[-1][1]) == pytest.approx((0, 1), abs=tol)
        else:
            assert spans[0][0] == pytest.approx(-spans[-1][1], abs=2 * tol)
    # the labels read the rows' own values, signs and all (a label that its segment cannot
    # hold is left out)
    labels = [t.xpath("string()").replace("\u2212", "-") for t in root.iter(SVG + "text")
              if t.get("fill") != TICK and t.xpath("string()") not in colour_of and t.get("font-weight") != "600"]
    assert labels and set(labels) <= {f"{v:g}" for _, _, v in shared}
    assert ({"-1", "-3", "5"} if offset != "normalize" else {"5"}) <= set(labels)


# ---------------------------------------------------------------- marks at a category's middle

CATEGORY_AXES = {  # (column, encoding of the category channel, tick labels)
    "band": (["a", "b", "c"], {"type": "nominal"}, ["a", "b", "c"]),
    "point": (["a", "b", "c"], {"type": "nominal", "scale": {"type": "point"}}, ["a", "b", "c"]),
    "ordinal": ([2000, 2001, 2002], {"type": "ordinal"}, ["2000", "2001", "2002"]),
}


@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("along", ["x", "y"])
@pytest.mark.parametrize("axis", list(CATEGORY_AXES))
@pytest.mark.parametrize("mark", ["segment", "rule"])
def test_segments_and_rules_at_a_category_stand_at_its_middle(mark, axis, along, flip):
    values, enc, labels = CATEGORY_AXES[axis]
    other = "y" if along == "x" else "x"
    encoding = {along: {"field": "c"} | enc, other: {"field": "lo"}, other + "2": {"field": "hi"}}
    if mark == "segment":
        encoding[along + "2"] = {"field": "c", "type": enc["type"]}
    doc = {"mark": mark, "encoding": encoding} | ({"coord": {"kind": "flip"}} if flip else {})
    t = pa.table({"c": values, "lo": [1.0, 2.0, 3.0], "hi": [4.0, 6.0, 5.0]})
    root = tree(render(chart(doc), t))
    lines = marks(root, "line")
    assert len(lines) == 3  # 3 rows read, 3 drawn
    bottom, left = axis_ticks(root)
    across_x = (along == "x") != flip  # the categories lie along the bottom axis
    ticks = dict((label, pos) for pos, label in (bottom if across_x else left))
    to_value, tol = value_axis(left if across_x else bottom)
    for line, label, lo, hi in zip(lines, labels, [1.0, 2.0, 3.0], [4.0, 6.0, 5.0]):
        x1, y1, x2, y2 = (f(line, a) for a in ("x1", "y1", "x2", "y2"))
        at, ends = ((x1, x2), (y1, y2)) if across_x else ((y1, y2), (x1, x2))
        assert at[0] == pytest.approx(ticks[label], abs=EPS) and at[1] == pytest.approx(ticks[label], abs=EPS)
        assert sorted(to_value(e) for e in ends) == pytest.approx([lo, hi], abs=2 * tol)


@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("along", ["x", "y"])
@pytest.mark.parametrize("axis", list(CATEGORY_AXES))
def test_a_rule_at_a_category_alone_runs_across_the_plot_at_its_middle(axis, along, flip):
    # (a rule with its one channel on a band or point axis drew nothing)
    values, enc, labels = CATEGORY_AXES[axis]
    doc = {"mark": "rule", "encoding": {along: {"field": "c"} | enc}} | ({"coord": {"kind": "flip"}} if flip else {})
    root = tree(render(chart(doc), pa.table({"c": values})))
    lines = marks(root, "line")
    assert len(lines) == 3  # 3 rows read, 3 drawn
    bottom, left = axis_ticks(root)
    across_x = (along == "x") != flip
    ticks = dict((label, pos) for pos, label in (bottom if across_x else left))
    plot = plot_rect(root)
    for line, label in zip(lines, labels):
        x1, y1, x2, y2 = (f(line, a) for a in ("x1", "y1", "x2", "y2"))
        at, ends = ((x1, x2), (y1, y2)) if across_x else ((y1, y2), (x1, x2))
        assert at == pytest.approx((ticks[label], ticks[label]), abs=EPS)
        span = (plot[1], plot[1] + plot[3]) if across_x else (plot[0], plot[0] + plot[2])
        assert sorted(ends) == pytest.approx(span, abs=EPS)


def test_a_gantt_chart_of_segments_over_times_draws_every_task():
    start = [datetime.datetime(2024, 1, 1) + datetime.timedelta(days=d) for d in (0, 19, 60)]
    end = [datetime.datetime(2024, 1, 1) + datetime.timedelta(days=d) for d in (24, 64, 84)]
    t = pa.table({"task": ["Design", "Build", "Test"], "start": start, "end": end})
    for extra in ({"y2": {"field": "task"}}, {}):
        doc = {"mark": "segment", "encoding": {"x": {"field": "start"}, "x2": {"field": "end"},
                                                "y": {"field": "task"}} | extra}
        root = tree(render(chart(doc), t))
        lines = marks(root, "line")
        _, left = axis_ticks(root)
        assert [round(f(l, "y1"), 6) for l in lines] == [round(p, 6) for p, _ in left]
        assert all(f(l, "y1") == f(l, "y2") and f(l, "x2") > f(l, "x1") for l in lines)


# ---------------------------------------------------------------- heat-map cells over numbers

STEPS = {  # values along one axis, its step; one value: the cell spans the axis's domain
    "even": ([0.0, 1.0, 2.0, 3.0], 1.0),
    "uneven": ([0.0, 0.5, 2.0, 3.5], 0.5),
    "one value": ([5.0, 5.0, 5.0, 5.0], None),
}


@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("along", ["x", "y"])
@pytest.mark.parametrize("steps", list(STEPS))
def test_rect_cells_over_numbers_are_a_step_wide_and_centred_on_their_value(steps, along, flip):
    values, step = STEPS[steps]
    other = "y" if along == "x" else "x"
    t = pa.table({"v": values, "c": ["p", "q", "p", "q"], "z": [1.0, 2.0, 3.0, 4.0]})
    doc = {"mark": "rect", "encoding": {along: {"field": "v"}, other: {"field": "c"}, "color": {"field": "z"}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root = tree(render(chart(doc), t))
    cells = marks(root, "rect")
    assert len(cells) == 4  # 4 rows read, 4 drawn
    px, py, pw, ph = plot_rect(root)
    bottom, left = axis_ticks(root)
    on_x = (along == "x") != flip  # the numbers lie along the bottom axis
    start, size, lo_edge, length = ("x", "width", px, pw) if on_x else ("y", "height", py, ph)
    for cell, v in zip(cells, values):
        a, n = f(cell, start), f(cell, size)
        # every cell inside the plot: the axis reaches half a step beyond the first and last values
        assert lo_edge - EPS <= a and a + n <= lo_edge + length + EPS
        to_value, tol = value_axis(bottom if on_x else left)
        ends = sorted([to_value(a), to_value(a + n)])
        # (one value: the axis's domain, 5 - 0.5 to 5 + 0.5, end to end)
        half = step / 2 if step is not None else 0.5
        assert ends == pytest.approx([v - half, v + half], abs=2 * tol)


# ---------------------------------------------------------------- turned violins

def violin_spans(**encoding):
    """Each violin outline's (x extent, y extent) as a share of its plot's width and height."""
    t = pa.table({"g": ["a"] * 20 + ["b"] * 20,
                  "v": [float(i % 7) for i in range(20)] + [float(i % 5) + 3 for i in range(20)]})
    spec = core.ChartSpec(mark="polygon", color="g", transforms=[core.Violin("v", groupby=["g"])], **encoding)
    root = tree(render(spec, t))
    _, _, pw, ph = plot_rect(root)
    out = []
    for p in marks(root, "path"):
        nums = [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?", p.get("d"))]
        xs, ys = nums[0::2], nums[1::2]
        out.append(((max(xs) - min(xs)) / pw, (max(ys) - min(ys)) / ph))
    return out


@pytest.mark.parametrize("turned", [{"coord": "flip", "x": "g", "y": "violin_y"}, {"x": "violin_y", "y": "g"}])
def test_a_turned_violin_is_the_upright_one_turned(turned):
    upright = violin_spans(x="g", y="violin_y")
    turned_ = violin_spans(**turned)
    assert len(upright) == len(turned_) == 2  # 2 groups read, 2 outlines drawn
    # as wide across its band, as long along the values, as the upright one
    for (u_across, u_along), (t_along, t_across) in zip(upright, turned_):
        assert t_across == pytest.approx(u_across, abs=0.01) and t_across > 0.2
        assert t_along == pytest.approx(u_along, abs=0.05)  # (the two value axes end at their own ticks)


# ---------------------------------------------------------------- polar rings

WINDS = pa.table({"direction": ["N", "NE", "E", "SE", "S", "SW", "W", "NW"] * 2,
                  "speed": [8.0, 5.5, 3.0, 4.5, 7.0, 11.0, 13.5, 9.0, 2.0, 6.0, 10.0, 12.0, 1.0, 4.0, 8.5, 14.0],
                  "site": ["a"] * 8 + ["b"] * 8})


def ring_radii(d):
    """(inner, outer) radius of an annular sector path: its outer arc comes first."""
    radii = [float(r) for r in re.findall(r"A(-?[\d.]+) ", d)]
    return (radii[1] if len(radii) > 1 else 0.0), radii[0]


# A sector's outer radius grows with its value at every size, beyond its hole: where the ring
# and the sectors' names do not both fit, the names are left out first, then the hole is drawn
# narrower, and the render says what it left out.
@pytest.mark.parametrize("facet", [False, True], ids=["one", "facets"])
@pytest.mark.parametrize("viewport", [(160.0, 120.0), (200.0, 150.0), (320.0, 240.0), (640.0, 480.0)])
@pytest.mark.parametrize("inner", [0, 20, 40, 80])
@pytest.mark.parametrize("mark", ["bar", "arc"])
def test_polar_sectors_grow_outward_with_their_values(mark, inner, viewport, facet):
    encoding = {"x": {"field": "direction", "type": "nominal"}, "y": {"field": "speed"}}
    doc = {"mark": mark, "encoding": encoding, "coord": {"kind": "polar", "theta": "x", "inner_radius": inner}}
    data = WINDS if facet else WINDS.slice(0, 8)
    if facet:
        doc["facet"] = {"field": "site", "mode": {"kind": "wrap", "ncols": 2}}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart(doc), data, viewport=viewport))
    fitted = [str(w.message) for w in caught if str(w.message).startswith("PolarRingFitted")]
    drawn_inner = set()
    for panel, rows in enumerate([data.slice(0, 8), data.slice(8, 8)] if facet else [data]):
        radii = [ring_radii(p.get("d")) for p in marks(root, "path", panel)]
        speeds = rows["speed"].to_pylist()
        assert len(radii) == len(speeds)
        assert all(r_out >= r_in > 0 or r_out >= r_in == inner == 0 for r_in, r_out in radii)
        by_speed = [r_out for _, r_out in sorted(zip(speeds, [r for _, r in radii]))]
        assert all(a < b for a, b in zip(by_speed, by_speed[1:]))
        drawn_inner |= {round(r_in, 3) for r_in, _ in radii}
    (hole,) = drawn_inner
    # the names drawn, whole or cut with "…" to the room beside the circle (each its own)
    directions = WINDS["direction"].to_pylist()
    names = [t.text for t in root.iter(SVG + "text")
             if t.text in directions or (t.text and t.text.endswith("\u2026") and
                                         any(d.startswith(t.text[:-1]) for d in directions))]
    left_out = 8 * (2 if facet else 1) - len(names)
    cut_away = sum(int(re.search(r"count: (\d+)", str(w.message)).group(1)) for w in caught
                   if str(w.message).startswith("LabelsLeftOut"))
    assert hole <= inner
    if (left_out and not cut_away) or hole < inner:
        # the names yield to the ring, all of them, then the hole
        (said,) = fitted
        m = re.fullmatch(r"PolarRingFitted \{ names_left_out: (\d+), inner_radius: ([\d.]+), "
                         r"drawn_inner_radius: ([\d.]+) \}", said)
        assert (int(m[1]), float(m[2])) == (left_out, inner) and float(m[3]) == pytest.approx(hole, abs=1e-3)
    else:
        # names without room beside the circle are counted
        assert fitted == [] and left_out == cut_away
