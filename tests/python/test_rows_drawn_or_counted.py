"""Every row a render reads is drawn, or counted in one warning that names why: the rows of the
data = the rows the SVG's marks draw + the rows the warnings count, over a table of marks,
channel types and data shapes; then the forms in which rows went missing without a word."""
import math
import re
import warnings

import pyarrow as pa
import pytest
from lxml import etree

import tarvex
import tarvex._core as core
from render_helpers import NS, SVG, chart, render, tree

# ---------------------------------------------------------------- reading a render


def rendered(doc, data, viewport=(400.0, 300.0)):
    """The SVG tree of a chart and the texts of the warnings its render raised."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart(doc) if isinstance(doc, dict) else doc, data, viewport=viewport))
    return root, [str(w.message) for w in caught]


LABELS = [f"r{i}" for i in range(8)]


def drawn_rows(root, mark):
    """The rows the marks of a one-layer chart draw, read from its SVG: a shape a row (a vertex a
    row of a line; a text a row of texts, which stand after the marks' group)."""
    if mark == "text":
        return sum(1 for t in root.iter(SVG + "text") if t.text in LABELS)
    n = 0
    for g in root.xpath("//s:g[@clip-path]", namespaces=NS):
        for el in g.iter():
            tag = etree.QName(el).localname
            if mark == "line" and tag == "polyline":
                n += len(el.get("points").split())
            elif mark == "line" and tag == "circle":
                n += 1  # (a series of one row: a dot)
            elif mark != "line" and tag in ("circle", "rect", "line", "path", "polygon"):
                n += 1
    return n


COUNTED = re.compile(r"^(MissingValueRowsLeftOut|LogScaleRowsLeftOut|OutOfDomainRows|LabelsLeftOut) \{.*count: (\d+)")


def counted_rows(said, read):
    """The rows the warnings count as left out (a chart said empty counts all it read)."""
    n = 0
    for s in said:
        if m := COUNTED.match(s):
            n += int(m.group(2))
        elif s.startswith("EmptyResult"):
            n += read
    return n


# ---------------------------------------------------------------- the ledger's table

# Six rows: a category with a null, numbers, whole numbers drawn as categories, labels, and the
# value column in each shape.
SHAPES = {
    "clean": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0],
    "null": [1.0, None, 3.0, 4.0, None, 6.0],
    "nan": [1.0, math.nan, 3.0, 4.0, 5.0, 6.0],
    "inf": [1.0, math.inf, 3.0, -math.inf, 5.0, 6.0],
    "negative": [1.0, -2.0, 3.0, -4.0, 5.0, 6.0],
}


DAY = 86_400_000


def table(shape):
    if shape == "empty":
        return pa.table({"n": pa.array([], pa.float64()), "k": pa.array([], pa.string()),
                         "m": pa.array([], pa.int64()), "v": pa.array([], pa.float64()),
                         "w": pa.array([], pa.float64()), "n2": pa.array([], pa.float64()),
                         "t": pa.array([], pa.string()), "k2": pa.array([], pa.string()),
                         "m2": pa.array([], pa.int64()), "d": pa.array([], pa.timestamp("ms")),
                         "d2": pa.array([], pa.timestamp("ms"))})
    v = SHAPES[shape]
    return pa.table({"n": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "k": ["a", "b", None, "c", "a", "b"],
                     "m": [1, 1, 2, 2, 3, 3], "v": pa.array(v, pa.float64()),
                     "w": pa.array([None if x is None else x + 1 for x in v], pa.float64()),
                     "n2": [1.5, 2.5, 3.5, 4.5, 5.5, 6.5], "t": LABELS[:6],
                     # (second ends: categories of the first's axis, and days)
                     "k2": ["b", "c", "c", "a", "b", "a"], "m2": [2, 3, 3, 1, 1, 2],
                     "d": pa.array([i * DAY for i in range(6)], pa.timestamp("ms")),
                     "d2": pa.array([(i + 2) * DAY for i in range(6)], pa.timestamp("ms"))})


X_TYPES = {"numbers": {"field": "n"}, "categories": {"field": "k"}, "numbers-as-categories": {"field": "m", "type": "ordinal"}}
# The second end of each x type, and days as a continuous axis of their own.
X2_TYPES = {"numbers": {"field": "n2"}, "categories": {"field": "k2", "type": "nominal"},
            "numbers-as-categories": {"field": "m2", "type": "ordinal"}, "times": {"field": "d2"}}
TIMES = {"field": "d"}


def encoding(mark, x):
    e = {"x": dict(X_TYPES[x]), "y": {"field": "v"}}
    if mark == "rule":
        e["y2"] = {"field": "w"}
    if mark == "segment":
        e["x2"] = {"field": "n2"} if x == "numbers" else dict(X_TYPES[x])
        e["y2"] = {"field": "v"}
    if mark == "text":
        e["text"] = {"field": "t"}
    return e


CASES = []
for mark in ("point", "tick", "bar", "rule", "segment", "text", "line", "rect"):
    for x in X_TYPES:
        for shape in [*SHAPES, "empty"]:
            for coord in ("cartesian", "flip"):
                CASES.append((mark, x, shape, coord))
for mark in ("point", "bar", "arc"):
    for x in ("categories", "numbers-as-categories"):
        for shape in [*SHAPES, "empty"]:
            CASES.append((mark, x, shape, "polar"))
# Marks from x to x2 whose y has no second end: a rule level at y (between two categories, too),
# a rect from x to x2 a cell of the data's step tall (over numbers and over days).
for mark, xs in (("rule-x2", X_TYPES), ("rect-x2", ("numbers", "times"))):
    for x in xs:
        for shape in [*SHAPES, "empty"]:
            for coord in ("cartesian", "flip"):
                CASES.append((mark, x, shape, coord))


def ledger_case(mark, x, shape, coord):
    if mark in ("rule-x2", "rect-x2"):
        doc = {"mark": mark[:4], "encoding": {"x": dict(TIMES if x == "times" else X_TYPES[x]),
                                              "x2": dict(X2_TYPES[x]), "y": {"field": "v"}}}
    else:
        doc = {"mark": mark, "encoding": encoding(mark, x)}
    if mark == "rect":  # (a heat map: the value colours the cells of two bands)
        doc["encoding"] = {"x": dict(X_TYPES[x]), "y": {"field": "m", "type": "ordinal"}, "color": {"field": "v"}}
    if coord == "flip":
        doc["coord"] = {"kind": "flip"}
    if coord == "polar":
        doc["coord"] = {"kind": "polar", "theta": "y" if mark == "arc" else "x"}
        if mark == "arc":
            doc["encoding"] = {"color": dict(X_TYPES[x]), "y": {"field": "v"}}
    return doc


def case_id(case):
    return "-".join(case)


def read_drawn_counted(mark, x, shape, coord):
    data = table(shape)
    root, said = rendered(ledger_case(mark, x, shape, coord), data)
    read = data.num_rows
    drawn = drawn_rows(root, "text" if mark == "text" else "line" if mark == "line" else mark)
    return read, drawn, counted_rows(said, read), said


@pytest.mark.parametrize("mark, x, shape, coord", CASES, ids=[case_id(c) for c in CASES])
def test_every_row_read_is_drawn_or_counted(mark, x, shape, coord):
    read, drawn, counted, said = read_drawn_counted(mark, x, shape, coord)
    assert drawn + counted == read, (drawn, counted, said)
    # (each reason once: no warning says the same thing twice)
    assert len(said) == len(set(said))
    # Without a domain given, every value with a place on its scale is drawn: no row is counted
    # as one the mark cannot reach.
    assert not [s for s in said if s.startswith("OutOfDomainRows")], said


# ---------------------------------------------------------------- marks from one end to the other

def ticks(root):
    """{(axis, label): place} of the axis ticks: a short line of the label colour, its label after it."""
    out, els = {}, list(root)
    for el, label in zip(els, els[1:]):
        if el.tag == SVG + "line" and el.get("stroke") == "#6b7280" and label.tag == SVG + "text":
            x1, y1, x2, y2 = (float(el.get(a)) for a in ("x1", "y1", "x2", "y2"))
            if x1 == x2 and abs(y2 - y1) < 10:
                out[("bottom", label.text)] = x1
            elif y1 == y2 and abs(x2 - x1) < 10:
                out[("left", label.text)] = y1
    return out


def at(places, axis, value):
    """The place of a number on an axis of numbers, read off two of its ticks."""
    (a, pa_), (b, pb) = sorted((float(t), p) for (ax, t), p in places.items() if ax == axis)[:2]
    return pa_ + (value - a) * (pb - pa_) / (b - a)


ENDS = pa.table({"k": ["a", "b", "c"], "k2": ["c", "a", "b"], "j": ["p", "q", "r"], "j2": ["r", "r", "p"],
                 "m": [1, 2, 3], "m2": [3, 1, 2], "y": [1.0, 2.0, 3.0]})
NOMINAL = {"type": "nominal"}


@pytest.mark.parametrize("coord", ["cartesian", "flip"])
@pytest.mark.parametrize("encoding, ends", [
    # (channels; the two ends along the axis of categories, and the axis that places both)
    ({"x": {"field": "k"}, "x2": {"field": "k2", **NOMINAL}, "y": {"field": "y"}}, ("k", "k2", "x")),
    ({"y": {"field": "k"}, "y2": {"field": "k2", **NOMINAL}, "x": {"field": "y"}}, ("k", "k2", "y")),
    ({"x": {"field": "m", "type": "ordinal"}, "x2": {"field": "m2", "type": "ordinal"}, "y": {"field": "y"}},
     ("m", "m2", "x")),
    # (at a category of the other axis, between two of its own)
    ({"x": {"field": "k"}, "y": {"field": "j"}, "y2": {"field": "j2", **NOMINAL}}, ("j", "j2", "y")),
    ({"y": {"field": "k"}, "x": {"field": "j"}, "x2": {"field": "j2", **NOMINAL}}, ("j", "j2", "x")),
], ids=["x-x2", "y-y2", "ordinal-numbers", "at-x-y-y2", "at-y-x-x2"])
def test_a_rule_between_two_categories_stands_at_their_bands_middles(encoding, ends, coord):
    # (such a rule drew nothing: its rows were counted as ones the mark cannot reach)
    root, said = rendered({"mark": "rule", "encoding": encoding, "coord": {"kind": coord}}, ENDS)
    assert said == []
    (plot,) = root.xpath("//s:g[@clip-path]", namespaces=NS)
    lines = plot.xpath("s:line", namespaces=NS)
    assert len(lines) == 3
    first, second, channel = ends
    # the chart's x is drawn along the bottom, along the left under a flip
    axis, a = ("bottom", "x") if (channel == "x") == (coord == "cartesian") else ("left", "y")
    places = ticks(root)
    for line, lo, hi in zip(lines, ENDS[first].to_pylist(), ENDS[second].to_pylist()):
        assert float(line.get(a + "1")) == pytest.approx(places[(axis, str(lo))], abs=0.01)
        assert float(line.get(a + "2")) == pytest.approx(places[(axis, str(hi))], abs=0.01)


SPANS = pa.table({"lo": [10.0, 20.0, 30.0, 40.0], "hi": [50.0, 60.0, 70.0, 90.0]})


@pytest.mark.parametrize("coord", ["cartesian", "flip"])
@pytest.mark.parametrize("along", ["x", "y"])
@pytest.mark.parametrize("values, step", [([2.0, 4.0, 6.0, 8.0], 2.0), ([2.0, 5.0, 3.0, 8.0], 1.0), ([4.0] * 4, None)],
                         ids=["even", "uneven", "one-value"])
def test_a_rect_with_one_second_end_spans_it_and_is_a_step_of_the_other_axis(values, step, along, coord):
    # (a rect of x to x2 over a y of numbers without y2 drew nothing, its rows counted as ones
    # the mark cannot reach)
    other = "y" if along == "x" else "x"
    doc = {"mark": "rect", "encoding": {along: {"field": "lo"}, along + "2": {"field": "hi"}, other: {"field": "v"}},
           "coord": {"kind": coord}}
    root, said = rendered(doc, SPANS.append_column("v", pa.array(values)))
    assert said == []
    (plot,) = root.xpath("//s:g[@clip-path]", namespaces=NS)
    rects = plot.xpath("s:rect", namespaces=NS)
    assert len(rects) == 4
    places = ticks(root)
    # the spanned axis is drawn along the bottom (along the left when flipped, or when it is y)
    span_axis, cell_axis = ("bottom", "left") if (along == "x") == (coord == "cartesian") else ("left", "bottom")
    edge = {"bottom": ("x", "width"), "left": ("y", "height")}
    (s0, sn), (c0, cn) = edge[span_axis], edge[cell_axis]
    for r, lo, hi, v in zip(rects, SPANS["lo"].to_pylist(), SPANS["hi"].to_pylist(), values):
        ends = sorted([at(places, span_axis, lo), at(places, span_axis, hi)])
        assert [float(r.get(s0)), float(r.get(s0)) + float(r.get(sn))] == pytest.approx(ends, abs=0.01)
        if step is None:  # (one value: the cell spans the axis's range, as one category's band does)
            size = float(root.xpath("//s:clipPath/s:rect", namespaces=NS)[0].get(cn))
            assert float(r.get(c0)) + float(r.get(cn)) / 2 == pytest.approx(places[(cell_axis, "4.0")], abs=0.01)
            assert 0.9 * size < float(r.get(cn)) <= size
            continue
        cell = sorted([at(places, cell_axis, v - step / 2), at(places, cell_axis, v + step / 2)])
        assert [float(r.get(c0)), float(r.get(c0)) + float(r.get(cn))] == pytest.approx(cell, abs=0.01)


# ---------------------------------------------------------------- rows at a null category

NULLS = pa.table({"g": ["a", None, "b", None], "v": [1.0, 2.0, 3.0, 4.0], "w": [2.0, 3.0, 4.0, 5.0],
                  "t": LABELS[:4]})


NAMED = NULLS.set_column(0, "g", pa.array(["a", "zz", "b", "zz"]))


def null_category_chart(mark, channel):
    """A chart of `mark` whose `channel` (x, y, color or facet) holds the category with nulls."""
    if channel in ("x", "y"):
        other = "y" if channel == "x" else "x"
        e = {channel: {"field": "g"}, other: {"field": "v"}}
        if mark in ("rule", "segment"):
            e[other + "2"] = {"field": "w"}
    else:
        e = {"x": {"field": "t"} if mark in ("bar", "rect") else {"field": "v"}, "y": {"field": "w"}}
        if mark in ("rule", "segment"):
            e["y2"] = {"field": "v"}
        if mark == "segment":
            e["x2"] = {"field": "v"}
        if channel == "color":
            e["color"] = {"field": "g"}
    if mark == "text":
        e["text"] = {"field": "t"}
    doc = {"mark": mark, "encoding": e}
    if channel == "facet":
        doc["facet"] = {"field": "g", "mode": {"kind": "wrap", "ncols": 3}}
    return doc


@pytest.mark.parametrize("mark, channel", [
    (m, c) for m in ["point", "tick", "bar", "rule", "segment", "text", "line", "area", "rect"]
    for c in ["x", "y", "color", "facet"] if (m, c) != ("area", "y")])  # (an area's values lie along y)
def test_rows_at_a_null_category_stand_at_null(mark, channel):
    # (points, ticks, rules, segments and texts at "null" were left out without a word; bars
    # stood there): a null category draws as a named one does
    root, said = rendered(null_category_chart(mark, channel), NULLS)
    named, said_named = rendered(null_category_chart(mark, channel), NAMED)
    # (an area's series of one row has no area: counted alike; the two bars at "null" stand over
    # each other as those at "zz" do)
    assert said == said_named == (
        [ONE_BAND.format(count=1)] if mark == "bar" and channel in ("x", "y") else
        [] if mark != "area" or channel == "x" else [
            'MissingValueRowsLeftOut { channel: "x", field: "v", count: 2, reason: "an area spans the rows of its '
            'series: a series of one row has no area" }'])
    kind = "line" if mark == "line" else "text" if mark == "text" else mark
    assert drawn_rows(root, kind) == drawn_rows(named, kind) > 0
    if mark == "area":  # (the corners of its outlines: a row left out takes its corner away)
        corners = [sum(len(re.findall("[ML]", p.get("d"))) for p in r.xpath("//s:g[@clip-path]//s:path", namespaces=NS))
                   for r in (root, named)]
        assert corners[0] == corners[1]
    if mark not in ("line", "area"):
        assert drawn_rows(root, kind) == 4


# A box plot's whiskers, box and median, and a violin, at a null group as at any other.
BOX_ROWS = pa.table({"g": ["a"] * 5 + [None] * 5 + ["b"] * 5,
                     "v": [1.0, 2.0, 2.5, 3.0, 6.0, 4.0, 4.5, 5.0, 5.5, 7.0, 2.0, 3.0, 3.5, 4.0, 4.5]})


@pytest.mark.parametrize("coord", ["cartesian", "flip"])
def test_a_box_plot_draws_its_null_box_whole(coord):
    # (the null box lost its whiskers and median)
    doc = tarvex.ChartSpec(mark="rule", x="g", y="lower_whisker", y2="upper_whisker",
                       transforms=[tarvex.BoxStats("v", groupby=["g"])],
                       layers=[{"mark": "rule"}, {"mark": "bar", "encoding": {"y": {"field": "q1"}, "y2": {"field": "q3"}}},
                               {"mark": "tick", "encoding": {"y": {"field": "median"}}}],
                       coord={"kind": coord})
    root, said = rendered(doc, BOX_ROWS)
    assert said == []
    # each box's whisker, box and median stand at its band's middle (along y when turned)
    a = "y" if coord == "flip" else "x"
    (plot,) = root.xpath("//s:g[@clip-path]", namespaces=NS)
    lines, rects = plot.xpath("s:line", namespaces=NS), plot.xpath("s:rect", namespaces=NS)
    middle = sorted(round(float(r.get(a)) + float(r.get("height" if a == "y" else "width")) / 2, 1) for r in rects)
    whiskers = sorted(round(float(ln.get(a + "1")), 1) for ln in lines if ln.get(a + "1") == ln.get(a + "2"))
    medians = sorted(round((float(ln.get(a + "1")) + float(ln.get(a + "2"))) / 2, 1) for ln in lines
                     if ln.get(a + "1") != ln.get(a + "2"))
    assert len(middle) == 3 and whiskers == middle and medians == middle


@pytest.mark.parametrize("coord", ["cartesian", "flip"])
def test_a_violin_draws_its_null_group(coord):
    doc = tarvex.ChartSpec(mark="polygon", x="g", y="violin_y", color="g", transforms=[tarvex.Violin("v", groupby=["g"])],
                       coord={"kind": coord})
    root, said = rendered(doc, BOX_ROWS)
    assert said == []
    assert len(root.xpath("//s:g[@clip-path]//s:polygon | //s:g[@clip-path]//s:path", namespaces=NS)) == 3


# ---------------------------------------------------------------- dodges over numbers as categories

@pytest.mark.parametrize("m", [
    pa.array([1.0, 1.0, 1.0, 2.0, 2.0, 2.0]), pa.array([1, 1, 1, 2, 2, 2]),
    pa.array([0, 0, 0, 31, 31, 31], pa.int32()).cast(pa.date32()), pa.array([True] * 3 + [False] * 3),
    pa.array(["1", "1", "1", "2", "2", "2"]),
], ids=["Float64", "Int64", "Date32", "Boolean", "text"])
def test_a_dodge_over_an_ordinal_axis_draws_every_series_in_its_slot(m):
    # (over floats two bars were drawn, both of B)
    t = pa.table({"m": m, "v": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "t": ["A", "B", "C"] * 2})
    root, said = rendered({"mark": "bar", "encoding": {"x": {"field": "m", "type": "ordinal"}, "y": {"field": "v"},
                                                       "color": {"field": "t"}}, "position": {"type": "dodge"}}, t)
    assert said == []
    bars = root.xpath("//s:g[@clip-path]//s:rect", namespaces=NS)
    assert len(bars) == 6
    lefts = sorted(float(b.get("x")) for b in bars)
    widths = {round(float(b.get("width")), 3) for b in bars}
    assert len(widths) == 1 and all(b - a >= min(widths) - 1e-6 for a, b in zip(lefts, lefts[1:]))


# ---------------------------------------------------------------- polar bars and pies

def legend_labels(root):
    return [t.text for t in root.iter(SVG + "text") if t.text in {"a", "b", "c", "d", "e", "null"}]


@pytest.mark.parametrize("mark, what", [("bar", "a polar bar"), ("arc", "an arc")])
@pytest.mark.parametrize("inner", [0, 20])
def test_a_polar_bar_names_the_rows_it_cannot_draw_and_its_legend_the_bars_drawn(mark, what, inner):
    # (an arc of a negative value was drawn empty at the inner radius, uncounted, and listed)
    t = pa.table({"dir": ["N", "E", "S", "W"], "v": [3.0, -2.0, None, 5.0], "k": ["a", "b", "c", "d"]})
    root, said = rendered({"mark": mark, "encoding": {"x": {"field": "dir"}, "y": {"field": "v"},
                                                      "color": {"field": "k"}},
                           "coord": {"kind": "polar", "inner_radius": inner}}, t)
    assert said == [f'MissingValueRowsLeftOut {{ channel: "y", field: "v", count: 2, reason: "{what} reaches out '
                    f'from the centre by its value: a negative, null, NaN or infinite value has no {mark}" }}']
    assert drawn_rows(root, mark) == 2
    assert legend_labels(root) == ["a", "d"]


def test_a_pies_legend_lists_the_slices_drawn():
    t = pa.table({"k": ["a", "b", "c", "d", "e"], "v": [50.0, -20.0, None, 0.0, 30.0]})
    root, said = rendered({"mark": "arc", "encoding": {"color": {"field": "k"}, "y": {"field": "v"}},
                           "coord": {"kind": "polar", "theta": "y"}}, t)
    assert said == ['MissingValueRowsLeftOut { channel: "y", field: "v", count: 3, reason: "a pie\'s slices are '
                    'shares of the positive total of its values: a zero, negative, null, NaN or infinite value has no '
                    'slice" }']
    assert drawn_rows(root, "arc") == 2
    assert legend_labels(root) == ["a", "e"]


# ---------------------------------------------------------------- rows without a place, named

def out_of_domain(layer, mark, channel, field, count, reason):
    return (f'OutOfDomainRows {{ layer: {layer}, mark: "{mark}", channel: "{channel}", field: "{field}", '
            f'count: {count}, reason: "{reason}" }}')


ON_NUMBERS = "the axis places numbers, and a category has no place on it"
OFF_RANGE = "the value lies outside the axis\'s domain, the range given to it"
OFF_CATEGORIES = "the category lies outside the axis\'s domain, the categories given to it"
PLACES_TABLE = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 2.0, 3.0], "k": ["a", "b", "c"], "v": [1.0, 2.0, 3.0],
                         "t": pa.array([0, 86_400_000, 2 * 86_400_000], pa.timestamp("ms"))})
XY = {"x": {"field": "x"}, "y": {"field": "y"}}


@pytest.mark.parametrize("doc, said", [
    # a later layer's categories over a chart whose x is numbers (or times), as the chart names it
    ({"mark": "line", "encoding": XY, "layers": [{"mark": "line"}, {"mark": "bar", "encoding": {"x": {"field": "k"}}}]},
     [out_of_domain(1, "bar", "x", "k", 3, ON_NUMBERS)]),
    ({"mark": "line", "encoding": XY, "coord": {"kind": "flip"},
      "layers": [{"mark": "line"}, {"mark": "point", "encoding": {"x": {"field": "k"}}}]},
     [out_of_domain(1, "point", "x", "k", 3, ON_NUMBERS)]),
    ({"mark": "line", "encoding": {"x": {"field": "t"}, "y": {"field": "y"}},
      "layers": [{"mark": "line"}, {"mark": "point", "encoding": {"x": {"field": "k"}}}]},
     [out_of_domain(1, "point", "x", "k", 3, "the axis places times, and a category has no place on it")]),
    # rows outside a domain given to the axis: by the coordinates, by the scale, of categories
    ({"mark": "point", "encoding": XY, "coord": {"kind": "cartesian", "x_domain": [2.5, 8.0]}},
     [out_of_domain(0, "point", "x", "x", 2, OFF_RANGE)]),
    ({"mark": "point", "encoding": XY, "coord": {"kind": "cartesian", "y_domain": [0, 1.5]}},
     [out_of_domain(0, "point", "y", "y", 2, OFF_RANGE)]),
    ({"mark": "point", "encoding": {"x": {"field": "x", "scale": {"domain": [0, 2.5]}}, "y": {"field": "y"}}},
     [out_of_domain(0, "point", "x", "x", 1, OFF_RANGE)]),
    ({"mark": "point", "encoding": {"x": {"field": "k", "scale": {"domain": ["a", "b"]}}, "y": {"field": "v"}}},
     [out_of_domain(0, "point", "x", "k", 1, OFF_CATEGORIES)]),
    # (a line reaches past the domain to the plot's edge: its rows are drawn)
    ({"mark": "line", "encoding": XY, "coord": {"kind": "cartesian", "y_domain": [0, 1.5]}}, []),
])
def test_rows_without_a_place_name_their_layer_channel_field_and_why(doc, said):
    # (OutOfDomainRows { mark: "bar", count: 3 } named neither the layer nor the reason)
    root, caught = rendered(doc, PLACES_TABLE)
    assert caught == said


# ---------------------------------------------------------------- lines broken where values are missing

GAPS = {  # y over x = 1 .. 6, its missing rows: one, two running, at the ends, one row alone between two
    "one": [1.0, 2.0, 3.0, None, 5.0, 6.0],
    "two": [1.0, 2.0, None, None, 5.0, 6.0],
    "ends": [None, 2.0, 3.0, 4.0, 5.0, None],
    "alone": [1.0, 2.0, None, 4.0, None, 6.0],
}
FIXED = {"scale": {"domain": [0, 7], "nice": False}}  # (the same axes with and without the missing rows)


def mark_shapes(root):
    """The geometry of the marks of a chart's plot: each shape's tag and its points or path."""
    (plot,) = root.xpath("//s:g[@clip-path]", namespaces=NS)
    return [(etree.QName(el).localname, el.get("points") or el.get("d") or (el.get("cx"), el.get("cy")))
            for el in plot.iter() if etree.QName(el).localname in ("polyline", "path", "circle")]


@pytest.mark.parametrize("missing", ["null", "nan"])
@pytest.mark.parametrize("gap", list(GAPS))
@pytest.mark.parametrize("mark", ["line", "step line", "area", "ribbon", "flipped line"])
def test_lines_areas_and_ribbons_break_where_a_value_is_missing(mark, gap, missing):
    # (a line ran straight from the row before a missing value to the row after it, stating values
    # the data do not have): each run between missing rows is drawn as the rows of a series of its
    # own would be, and the missing rows are counted
    ys = [v if v is not None or missing == "null" else math.nan for v in GAPS[gap]]
    t = pa.table({"x": [1.0, 2, 3, 4, 5, 6], "y": ys, "lo": [0.5] * 6})
    enc = {"x": {"field": "x", **FIXED}, "y": {"field": "y", **FIXED}}
    doc = {"mark": mark.split()[-1], "encoding": enc}
    if mark == "ribbon":
        enc["y2"] = {"field": "lo"}
    if mark == "step line":
        doc["mark_style"] = {"interpolate": "step"}
    if mark == "flipped line":
        doc["coord"] = {"kind": "flip"}
    root, said = rendered(doc, t)
    placed = [i for i, v in enumerate(GAPS[gap]) if v is not None]
    runs = [[placed[0]]]
    for i in placed[1:]:
        runs[-1].append(i) if i == runs[-1][-1] + 1 else runs.append([i])
    # (each run drawn alone, on the same axes)
    assert mark_shapes(root) == [s for run in runs for s in mark_shapes(rendered(doc, t.take(run))[0])]
    # the missing rows counted, and a row alone between them (of an area or a ribbon) as such
    missing_said = [w for w in said if "has no place on the axis" in w]
    assert missing_said == [f'MissingValueRowsLeftOut {{ channel: "y", field: "y", count: {6 - len(placed)}, reason: '
                            '"a null, NaN or infinite value has no place on the axis" }']
    alone = sum(len(run) == 1 for run in runs)
    what = "a ribbon" if mark == "ribbon" else "an area"
    assert [w for w in said if "without a placed neighbour" in w] == ([] if not alone or "line" in mark else [
        f'MissingValueRowsLeftOut {{ channel: "x", field: "x", count: {alone}, reason: "{what} breaks at a row without '
        f'a place and spans the placed rows between: a placed row without a placed neighbour has no {mark}" }}'])


@pytest.mark.parametrize("missing", ["null", "nan"])
def test_a_stacked_area_leaves_out_null_and_nan_alike_and_imputes_only_what_a_series_lacks(missing):
    # (a null was stacked as 0, uncounted; a NaN left out, counted and bridged)
    gap = None if missing == "null" else math.nan
    t = pa.table({"x": [1.0, 2, 3, 4, 5] + [1.0, 2, 3, 5], "k": ["a"] * 5 + ["b"] * 4,
                  "y": [1.0, 2.0, gap, 2.0, 1.0] + [1.0, 1.0, 1.0, 1.0]})
    doc = {"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "k"}},
           "position": {"type": "stack"}}
    root, said = rendered(doc, t)
    assert said == ['MissingValueRowsLeftOut { channel: "y", field: "y", count: 1, reason: "a null, NaN or infinite '
                    'value has no place on the axis" }']
    # a's area ends before its missing row and starts again after it; b, which has no row at x = 4,
    # is stacked as 0 there and runs on
    fills = [el.get("fill") for _, el in zip(mark_shapes(root), tree_paths(root))]
    assert len(fills) == 3 and len(set(fills)) == 2 and fills.count(fills[0]) == 2
    other = rendered(doc, t.set_column(2, "y", pa.array([1.0, 2.0, math.nan if gap is None else None, 2.0, 1.0] +
                                                         [1.0] * 4)))
    assert mark_shapes(root) == mark_shapes(other[0]) and said == other[1]


def tree_paths(root):
    (plot,) = root.xpath("//s:g[@clip-path]", namespaces=NS)
    return [el for el in plot.iter() if etree.QName(el).localname in ("polyline", "path", "circle")]


# ---------------------------------------------------------------- shares of a whole

NO_SHARE = ('MissingValueRowsLeftOut {{ channel: "{channel}", field: "v", count: 1, reason: "a normalised stack piles '
            'the shares of its category\'s total: a negative, null, NaN or infinite value has no share" }}')


@pytest.mark.parametrize("missing", [-3.0, None, math.nan])
@pytest.mark.parametrize("form", ["position", "channel", "flip"])
def test_a_normalised_stack_leaves_out_what_is_no_share_of_its_whole(form, missing):
    # (v = 5, -3, 2 drew -3 as 30 % of the whole, and a null as a share of nothing, uncounted)
    t = pa.table({"q": ["Q1"] * 3 + ["Q2"] * 3, "k": ["a", "b", "c"] * 2, "v": [5.0, missing, 2.0, 1.0, 1.0, 2.0]})
    doc = {"mark": "bar", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}, "color": {"field": "k"}}}
    if form == "channel":
        doc["encoding"]["y"]["stack"] = "normalize"
    else:
        doc["position"] = {"type": "stack", "offset": "normalize"}
    if form == "flip":
        doc["coord"] = {"kind": "flip"}
    root, said = rendered(doc, t)
    assert said == [NO_SHARE.format(channel="y")]
    (plot,) = root.xpath("//s:g[@clip-path]", namespaces=NS)
    bars = [(float(r.get("x")), float(r.get("y")), float(r.get("width")), float(r.get("height")))
            for r in plot.iter(SVG + "rect")]
    along = 1 if form == "flip" else 0  # (the bars of a quarter share their place across)
    by_band = {}
    for b in bars:
        by_band.setdefault(round(b[along], 3), []).append(b[3 - along])
    shares = sorted(([size / sum(sizes) for size in sizes] for sizes in by_band.values()), key=len)
    assert shares == [pytest.approx([5 / 7, 2 / 7], abs=1e-4), pytest.approx([0.25, 0.25, 0.5], abs=1e-4)]


# ---------------------------------------------------------------- tables without rows

def empty_tables():
    import pandas as pd
    import polars as pl
    frame = pd.DataFrame({"x": [1.0, 20.0], "y": [1.0, 2.0]})
    return {
        "pandas": frame[frame.x > 100], "pandas-untyped": pd.DataFrame(columns=["x", "y"]),
        "polars": pl.DataFrame({"x": [1.0], "y": [2.0]}).filter(pl.col("x") > 5),
        "polars-untyped": pl.DataFrame({"x": [], "y": []}),
        "pyarrow": pa.table({"x": pa.array([], pa.float64()), "y": pa.array([], pa.float64())}),
        "pyarrow-untyped": pa.table({"x": pa.array([]), "y": pa.array([])}),
    }


@pytest.mark.parametrize("kind", ["pandas", "pandas-untyped", "polars", "polars-untyped", "pyarrow", "pyarrow-untyped"])
def test_a_table_without_rows_draws_the_empty_chart(kind):
    # (ValueError: empty record batch stream; a Polars frame: input batch is empty)
    data = empty_tables()[kind]
    root, said = rendered({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}, data,
                          viewport=(560.0, 360.0))
    assert said == ['EmptyResult { context: "chart", reason: "its data holds no rows" }']
    assert drawn_rows(root, "point") == 0
    assert root.xpath("//s:g[@clip-path]", namespaces=NS)  # its plot
    assert len(root.xpath("//s:line", namespaces=NS)) >= 2  # its axes


# ---------------------------------------------------------------- marks drawn over each other

ONE_BAND = ('MarksDrawnOver {{ mark: "bar", count: {count}, advice: "the rows of a band stand as bars of their own '
            'from 0, over each other, and the band reads as its largest: aggregate them (Aggregate), or stack them by a '
            'series (position={{\\"type\\": \\"stack\\"}} with a colour or \\"by\\")" }}')
OTHER_EDGES = ('MarksDrawnOver {{ mark: "bar", count: {count}, advice: "a stack piles bars of equal ends, and stacked '
               'bars of other ends stand over each other: give the groups\' bins the same edges (Bin with '
               'shared_extent=True)" }}')
DODGED = ('MarksDrawnOver {{ mark: "{mark}", count: {count}, advice: "a dodge sets the groups of a band side by side, and '
          'the rows of one group stand over each other in its slot, which reads as the one on top: aggregate them '
          '(Aggregate), or dodge by a field that tells them apart (position={{\\"type\\": \\"dodge\\", \\"by\\": '
          '...}})" }}')
OVER = {
    "bar": ONE_BAND,
    "rect": ('MarksDrawnOver {{ mark: "rect", count: {count}, advice: "the rows of a cell stand as cells of their own, '
             'over each other, and the cell reads as the one drawn last: aggregate them (Aggregate)" }}'),
    "tick": ('MarksDrawnOver {{ mark: "tick", count: {count}, advice: "the rows of a place stand as ticks of their own, '
             'over each other, and the place reads as the one drawn last: aggregate them (Aggregate), or dodge them by '
             'a field that tells them apart (position={{\\"type\\": \\"dodge\\", \\"by\\": ...}})" }}'),
    "arc": ('MarksDrawnOver {{ mark: "arc", count: {count}, advice: "the rows of a sector\'s slot stand as sectors of '
            'their own from the centre, over each other, and the slot reads as its largest: aggregate them (Aggregate)" }}'),
}
RAW = pa.table({"g": ["a", "b"] * 5, "v": [3.0, 1.0, 4.0, 1.0, 5.0, 9.0, 2.0, 6.0, 5.0, 3.0], "c": ["p", "q"] * 5,
                "lo": [0.5] * 10, "f": ["F", "F", "G", "G", "G"] * 2})


@pytest.mark.parametrize("extra, said", [
    ({}, [ONE_BAND.format(count=8)]),  # 10 bars from 0 in 2 bands
    ({"coord": {"kind": "flip"}}, [ONE_BAND.format(count=8)]),
    ({"facet": {"field": "f", "mode": {"kind": "wrap", "ncols": 2}}}, [ONE_BAND.format(count=6)]),  # 2 panels
    ({"encoding": {"color": {"field": "c"}}}, [ONE_BAND.format(count=8)]),
    # bars set apart, or one a band, or asked to stand where they are: no word
    ({"encoding": {"color": {"field": "c"}}, "position": {"type": "stack"}}, []),
    ({"position": {"type": "stack", "by": "c"}}, []),
    ({"position": {"type": "stack"}}, [ONE_BAND.format(count=8)]),  # (no series: nothing stacks)
    # (the colour has one value a band: the dodge sets nothing apart, and its slots read as their largest)
    ({"encoding": {"color": {"field": "c"}}, "position": {"type": "dodge"}}, [DODGED.format(mark="bar", count=8)]),
    ({"encoding": {"color": {"field": "f"}}, "position": {"type": "dodge"}}, [DODGED.format(mark="bar", count=6)]),
    ({"position": {"type": "identity"}}, []),
    ({"encoding": {"y2": {"field": "lo"}}}, []),  # (ranges: a band holds several)
    ({"transforms": [{"type": "aggregate", "groupby": ["g"], "ops": [{"field": "v", "fn": "sum", "as": "v"}]}]}, []),
])
def test_bars_of_one_band_drawn_over_each_other_are_said(extra, said):
    # (100 bars from 0 stood over each other, each band reading as its largest, without a word)
    doc = {"mark": "bar", "encoding": {"x": {"field": "g"}, "y": {"field": "v"}, **extra.get("encoding", {})},
           **{k: v for k, v in extra.items() if k != "encoding"}}
    root, caught = rendered(doc, RAW)
    assert caught == said
    assert drawn_rows(root, "bar") == (2 if "transforms" in extra else 10)


BINNED = pa.table({"v": [1.0, 2.0, 2.5, 3.0, 4.0, 6.0, 7.0, 7.5, 8.0, 9.0, 1.5, 5.0], "g": ["a"] * 5 + ["b"] * 7})


# Marks over each other, one rule for every mark and position: three places (a, b, c), each of
# one row ("once"), of two rows alike in every channel ("alike": they read as one), or of two rows
# of other values and groups ("apart").
PLACES = {
    "once": pa.table({"k": ["a", "b", "c"], "n": [1.0, 2.0, 3.0], "v": [3.0, 5.0, 4.0], "s": ["p", "p", "p"],
                      "r": ["row"] * 3}),
    "alike": pa.table({"k": ["a", "a", "b", "b", "c", "c"], "n": [1.0, 1, 2, 2, 3, 3], "v": [3.0, 3, 5, 5, 4, 4],
                       "s": ["p"] * 6, "r": ["row"] * 6}),
    "apart": pa.table({"k": ["a", "a", "b", "b", "c", "c"], "n": [1.0, 1, 2, 2, 3, 3], "v": [3.0, 5, 5, 2, 4, 1],
                       "s": ["p", "q"] * 3, "r": ["row"] * 6}),
}
POLAR = {"kind": "polar", "theta": "x"}
PLACE_MARKS = {  # (the chart, its mark as the warning names it, the positions it takes)
    "bars on categories": ({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}}, "bar",
                           ("none", "identity", "dodge apart", "dodge alike", "stack")),
    "bars at numbers": ({"mark": "bar", "encoding": {"x": {"field": "n"}, "y": {"field": "v"}}}, "bar",
                        ("none", "identity", "dodge apart", "dodge alike", "stack")),
    "flipped bars": ({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "coord": {"kind": "flip"}},
                     "bar", ("none", "dodge apart", "dodge alike", "stack")),
    "polar bars": ({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "coord": POLAR}, "bar",
                   ("none", "identity", "stack")),
    "heat-map cells": ({"mark": "rect", "encoding": {"x": {"field": "k"}, "y": {"field": "r"}, "color": {"field": "v"}}},
                       "rect", ("none", "identity", "dodge apart", "dodge alike")),
    # (ticks of other values stand apart: those of a place at one value, coloured by the group)
    "ticks": ({"mark": "tick", "encoding": {"x": {"field": "k"}, "y": {"field": "n"}, "color": {"field": "s"}}}, "tick",
              ("none", "identity", "dodge apart", "dodge alike", "stack")),
    "arcs": ({"mark": "arc", "encoding": {"x": {"field": "k", "type": "nominal"}, "y": {"field": "v"}}, "coord": POLAR},
             "arc", ("none", "identity")),
}
PLACE_POSITIONS = {
    "none": None, "identity": {"type": "identity"}, "stack": {"type": "stack", "by": "s"},
    "dodge apart": {"type": "dodge", "by": "s"},  # (the two rows of a place in two slots)
    "dodge alike": {"type": "dodge", "by": "k"},  # (a group a band: the rows of a place in one slot)
}


def test_marks_of_one_place_drawn_over_each_other_are_said_for_every_mark_and_position():
    # (a dodge of raw rows, two rows in one heat-map cell, bars at one number: drawn over each other
    # without a word, where plain bars on categories were said)
    for name, (doc, mark, positions) in PLACE_MARKS.items():
        for position in positions:
            for rows, data in PLACES.items():
                full = dict(doc, **({"position": PLACE_POSITIONS[position]} if PLACE_POSITIONS[position] else {}))
                root, said = rendered(full, data, viewport=(240.0, 180.0))
                # two rows of a place that read apart, where nothing sets them apart, or asked to stand so
                over = rows == "apart" and position in ("none", "dodge alike")
                advice = DODGED if position.startswith("dodge") else OVER[mark]
                assert said == ([advice.format(mark=mark, count=3)] if over else []), (name, position, rows)
                assert drawn_rows(root, mark) == data.num_rows, (name, position, rows)


@pytest.mark.parametrize("shared, position, said", [
    # each group's bins on its own edges: a's four over b's first two, b's last two apart
    (False, {"type": "stack"}, [OTHER_EDGES.format(count=6)]),
    (True, {"type": "stack"}, []),
    (False, None, []),  # (bins side by side over each other, unstacked: as asked)
])
@pytest.mark.parametrize("coord", ["cartesian", "flip"])
def test_stacked_bins_of_other_edges_are_said(shared, position, said, coord):
    doc = {"mark": "bar", "encoding": {"x": {"field": "bin_start"}, "x2": {"field": "bin_end"}, "y": {"field": "count"},
                                       "color": {"field": "g"}},
           "transforms": [{"type": "bin", "field": "v", "bin_count": 4, "groupby": "g", "shared_extent": shared}],
           "coord": {"kind": coord}}
    if position:
        doc["position"] = position
    root, caught = rendered(doc, BINNED)
    assert caught == said


# ---------------------------------------------------------------- rows left out for a reason of their mark

def geometries(*shapes):
    import json
    return pa.table({"__geometry__": pa.array([s if s is None or isinstance(s, str) else json.dumps(s) for s in shapes],
                                              pa.string())})


POINT, FAR = {"type": "Point", "coordinates": [5, 5]}, {"type": "Point", "coordinates": [150, 10]}
LINE = {"type": "LineString", "coordinates": [[0, 0], [10, 5]]}
TRIANGLES = pa.table({"x": [0.0, 1, 0, 1, 2, 1], "y": [0.0, 0, 1, 0, 0, 1], "id": pa.array([1, 1, 1, 2, None, 2])})
TWO = pa.table({"x": [1.0, 2.0], "y": [3.0, 4.0]})
TEXTS = pa.table({"x": [1.0, 5.0, 9.0], "y": [2.0, 4.0, 8.0]})
RIBBON = pa.table({"x": [1.0, 2.0, 1.0, 2.0, 5.0], "lo": [1.0, 1.0, 5.0, 5.0, 1.0], "hi": [2.0, 2.0, 6.0, 6.0, 2.0],
                   "g": ["p", "p", "q", "q", "r"]})
PIE = {"mark": "arc", "encoding": {"color": {"field": "k"}, "y": {"field": "v"}}}
SECTORS = {"mark": "arc", "encoding": {"y": {"field": "a0"}, "y2": {"field": "a1"}}, "coord": {"kind": "polar", "theta": "y"}}
POLYGON = {"mark": "polygon", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}


def left_out(channel, field, count, reason):
    return f'MissingValueRowsLeftOut {{ channel: "{channel}", field: "{field}", count: {count}, reason: "{reason}" }}'


PADDED = "the pad angle parts the sectors: a sector no wider than the pad angle has no room left"
FEW = "a polygon is drawn through three placed corners at least: the rows of a polygon of fewer have no polygon"
NO_GEOMETRY = "a row without a geometry has nothing to draw"
ARCS_OFF_POLAR = ('an arc is drawn in a polar chart: give the chart coord={{\\"kind\\": \\"polar\\", \\"theta\\": '
                  '\\"{theta}\\"}}, its angles from {theta}')
ONE_ROW_RIBBON = "a ribbon spans the rows of its series: a series of one row has no ribbon"

# (case, chart, data, the SVG elements its marks draw, the rows they draw, the warnings)
LEFT_OUT = [
    ("pie slice eaten by the padding", {**PIE, "coord": {"kind": "polar", "theta": "y", "pad_angle": 0.1}},
     pa.table({"k": ["a", "b"], "v": [0.01, 10.0]}), 1, 1, [left_out("y", "v", 1, PADDED)]),
    ("category slots eaten by the padding",
     {"mark": "arc", "encoding": {"y": {"field": "k", "type": "nominal"}}, "coord": {"kind": "polar", "theta": "y", "pad_angle": 3}},
     pa.table({"k": ["N", "E", "S"]}), 0, 0, [left_out("y", "k", 3, PADDED)]),
    ("a sector ending before its start", SECTORS, pa.table({"a0": [0.0, 2.0], "a1": [1.0, 1.0]}), 1, 1,
     [left_out("y", "a0", 1, "a sector sweeps from its angle to a larger end angle: one that ends where it starts, or "
                             "before, has no sweep")]),
    ("polygon rows without an identifier", {**POLYGON, "mark_style": {"detail": "id"}}, TRIANGLES, 1, 3,
     [left_out("detail", "id", 2, FEW),
      left_out("detail", "id", 1, "a polygon is drawn through the rows of one identifier: a row without an identifier "
                                  "belongs to no polygon")]),
    ("polygon of two corners", POLYGON, TWO, 0, 0, [left_out("x", "x", 2, FEW)]),
    # (under a flip the chart's y is the polygon's first axis)
    ("polygon of two corners, flipped", {**POLYGON, "coord": {"kind": "flip"}}, TWO, 0, 0, [left_out("y", "y", 2, FEW)]),
    ("geometries absent and unreadable", {"mark": "geoshape", "coord": {"kind": "geo", "projection": "equirectangular"}},
     geometries(None, "{broken", {"type": "Feature", "geometry": POINT, "properties": {}}, LINE, POINT), 2, 2,
     [left_out("geometry", "__geometry__", 1, NO_GEOMETRY),
      left_out("geometry", "__geometry__", 2, "a geometry is a bare GeoJSON geometry (Point, MultiPoint, LineString, "
                                              "MultiLineString, Polygon, MultiPolygon or GeometryCollection): another "
                                              "text, a Feature among them, has nothing to draw")]),
    ("a geometry on the globe's far side", {"mark": "geoshape", "coord": {"kind": "geo", "projection": "orthographic"}},
     geometries({"type": "Point", "coordinates": [10, 10]}, FAR), 1, 1,
     [left_out("geometry", "__geometry__", 1, "the map projection leaves no part of the geometry to draw: its points "
                                              "lie on the far side of the globe, its positions lack two numbers, or its "
                                              "lines keep fewer than two points")]),
    ("geoshapes without a geometry column", {"mark": "geoshape", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}},
     TWO, 0, 0, [left_out("geometry", "__geometry__", 2, NO_GEOMETRY)]),
    ("geoshapes off a geographic chart", {"mark": "geoshape", "coord": {"kind": "cartesian"}}, geometries(POINT), 0, 0,
     [left_out("coord", "cartesian", 1, 'a geographic shape is drawn in a geographic chart: give the chart '
                                        'coord={\\"kind\\": \\"geo\\"}')]),
    ("arcs off a polar chart", {"mark": "arc", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}},
                                "coord": {"kind": "cartesian"}}, pa.table({"k": ["a", "b"], "v": [1.0, 2.0]}),
     0, 0, [left_out("coord", "cartesian", 2, ARCS_OFF_POLAR.format(theta="y"))]),
    # (without a coordinate system: sectors on cartesian axes read as nothing; the theta named is
    # the channel of numbers)
    ("arcs without a coordinate system", {"mark": "arc", "encoding": {"x": {"field": "k"}, "y": {"field": "v"},
                                                                      "color": {"field": "k"}}},
     pa.table({"k": ["a", "b", "c"], "v": [3.0, 2.0, 5.0]}), 0, 0,
     [left_out("coord", "cartesian", 3, ARCS_OFF_POLAR.format(theta="y"))]),
    ("a pie without a coordinate system", {"mark": "arc", "encoding": {"x": {"field": "v"}, "color": {"field": "k"}}},
     pa.table({"k": ["a", "b", "c"], "v": [3.0, 2.0, 5.0]}), 0, 0,
     [left_out("coord", "cartesian", 3, ARCS_OFF_POLAR.format(theta="x"))]),
    ("an image in a polar chart",
     {"mark": "image", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "url": {"field": "u"}}, "coord": {"kind": "polar"}},
     pa.table({"x": [5.0], "y": [5.0], "u": ["data:image/png;base64,iVBORw0KGgo="]}), 0, 0,
     [left_out("coord", "polar", 1, "an image stands on cartesian axes: a polar or geographic chart has no place for it")]),
    ("texts without a value", {"mark": "text", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                                            "text": {"field": "v", "format": ".1f"}}},
     TEXTS.append_column("v", pa.array([11.25, 12.5, None])), 2, 2,
     [left_out("text", "v", 1, "a row without a text has no text to print")]),
    ("texts of a time format over NaN", {"mark": "text", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                                                      "text": {"field": "v", "format": ".1f", "formatType": "time"}}},
     TEXTS.append_column("v", pa.array([0.0, 86400000.0, math.nan])), 2, 2,
     [left_out("text", "v", 1, "a row without a text has no text to print")]),
    ("a ribbon series of one row", {"mark": "ribbon", "encoding": {"x": {"field": "x"}, "y": {"field": "lo"},
                                                                  "y2": {"field": "hi"}, "color": {"field": "g"}}},
     RIBBON, 2, 4, [left_out("x", "x", 1, ONE_ROW_RIBBON)]),
    ("a ribbon series of one row, flipped", {"mark": "ribbon", "encoding": {"x": {"field": "x"}, "y": {"field": "lo"},
                                                                           "y2": {"field": "hi"}, "color": {"field": "g"}},
                                             "coord": {"kind": "flip"}},
     RIBBON, 2, 4, [left_out("x", "x", 1, ONE_ROW_RIBBON)]),
    ("a ribbon without y2", {"mark": "ribbon", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}, TWO, 0, 0,
     [left_out("y2", "", 2, "a ribbon spans each row from its y to its y2: without y2 it has nothing to draw")]),
    ("a segment without x2 and y2", {"mark": "segment", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}, TWO, 0, 0,
     [left_out("x2", "", 2, "a segment runs from (x, y) to (x2, y2): without x2 or y2 it has nothing to draw")]),
]


@pytest.mark.parametrize("doc, data, shapes, drawn, expected", [c[1:] for c in LEFT_OUT], ids=[c[0] for c in LEFT_OUT])
def test_rows_a_mark_leaves_out_are_counted_for_their_own_reason(doc, data, shapes, drawn, expected):
    # (each was said as rows outside a scale's domain, which names no reason of theirs)
    root, said = rendered(doc, data)
    assert said == expected
    (plot,) = root.xpath("//s:g[@clip-path]", namespaces=NS)
    kinds = ("text",) if doc["mark"] == "text" else ("path", "polygon", "polyline", "circle", "image")
    in_plot = [el for el in plot.iter() if etree.QName(el).localname in kinds]
    texts = [t for t in root.iter(SVG + "text") if t.text in ("11.2", "12.5", "1970-01-01", "1970-01-02")]
    assert len(texts if doc["mark"] == "text" else in_plot) == shapes
    assert drawn + counted_rows(said, data.num_rows) == data.num_rows
