"""Axis and legend options of the encoding channels, seen in the rendered SVG: tick counts, label
formats and angles, the show flags and titles of the axes; the colour legend, its colour bar
labels and options, and the size and shape legends beside it."""
import datetime
import json
import warnings

import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import NS, SVG, chart, marks, plot_rect, render, tree

GRID = "#d6d3d1"
AXIS = "#6b7280"


def table():
    return pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [0.0, 5.0, 10.0, 7.0],
                     "w": [0.0, 0.5, 0.25, 1.0], "v": [0.0, 0.001, 0.002, 0.004],
                     "s": [10.0, 20.0, 30.0, 40.0], "c": ["a", "b", "c", "a"]})


def draw(encoding, data=None, layers=None, **kw):
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}} | encoding}
    if layers is not None:
        doc["layers"] = layers
    return tree(render(chart(doc), table() if data is None else data, **kw))


def x_label_nodes(root):
    """The x tick labels: anchored in the middle, or rotated and hanging from their tick by an end."""
    return [t for t in root.iter(SVG + "text") if t.get("font-weight") is None and
            (t.get("text-anchor") == "middle" or (t.get("transform") or "").startswith("rotate("))]


def x_labels(root):
    return [t.text for t in x_label_nodes(root)]


def y_labels(root):
    return [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "end" and t.get("transform") is None]


def axis_titles(root):
    """(text, rotated) of each axis title: the y title first, then the x title."""
    return [(t.text, t.get("transform") is not None) for t in root.iter(SVG + "text")
            if t.get("text-anchor") == "middle" and t.get("font-weight") == "600"]


def legend_texts(root):
    """(text, is a title) of every legend text, in drawing order."""
    return [(t.text, t.get("font-weight") == "600") for t in root.iter(SVG + "text") if t.get("text-anchor") == "start"]


def lines(root, stroke):
    return [l for l in root.iter(SVG + "line") if l.get("stroke") == stroke]


def vertical(l):
    return l.get("x1") == l.get("x2")


# ---------------------------------------------------------------- axis options

ALL_TICKS = ["0", "0.2", "0.4", "0.6", "0.8", "1.0", "1.2", "1.4", "1.6", "1.8", "2.0", "2.2", "2.4", "2.6", "2.8", "3.0"]


@pytest.mark.parametrize("axis, labels", [
    ({"tick_count": 2}, ["0", "2"]),
    ({"tickCount": 2}, ["0", "2"]),
    ({"tick_count": 2, "tickCount": 30}, ["0", "2"]),  # the snake_case key decides
    ({"tick_count": -1, "tickCount": 2}, ALL_TICKS),  # present but not a count: camelCase not consulted
    ({"tick_count": 2.0}, ALL_TICKS),  # a float is not a count
    ({"tickCount": "2"}, ALL_TICKS),
    ({}, ALL_TICKS),
])
def test_tick_count_keys(axis, labels):
    assert x_labels(draw({"x": {"field": "x", "axis": axis}})) == labels


@pytest.mark.parametrize("axis, labels", [
    ({"label_format": ".2f"}, ["0.00", "1.00", "2.00", "3.00"]),
    ({"labelFormat": ".2f"}, ["0.00", "1.00", "2.00", "3.00"]),
    ({"label_format": ".1f", "labelFormat": ".2f"}, ["0.0", "1.0", "2.0", "3.0"]),
    # a number under the snake_case key shadows the camelCase text: the channel's own format then
    ({"label_format": 3, "labelFormat": ".2f"}, ["0.0", "1.0", "2.0", "3.0"]),
    ({"labelFormat": ".0%", "label_format_type": "number"}, ["0%", "100%", "200%", "300%"]),
    ({"labelFormat": "%Y", "labelFormatType": "time"}, ["1970"] * 4),
])
def test_label_format_keys(axis, labels):
    root = draw({"x": {"field": "x", "format": ".1f", "axis": {"tick_count": 4} | axis}})
    assert x_labels(root) == labels


def test_a_time_pattern_on_a_number_axis_is_refused():
    # it would be read as a number format: "%" and then a text the number formats do not read
    with pytest.raises(ValueError) as e:
        draw({"x": {"field": "x", "axis": {"labelFormat": "%Y"}}})
    assert str(e.value) == ("invalid label format: channel 'x': '%Y' is not a number format; "
                            "a number format reads like ',.2f' or '.1%'")


def test_channel_format_without_axis_format():
    root = draw({"x": {"field": "x", "format": ".1f", "axis": {"tick_count": 4}}})
    assert x_labels(root) == ["0.0", "1.0", "2.0", "3.0"]


@pytest.mark.parametrize("flag", ["labels", "ticks", "domain", "grid"])
@pytest.mark.parametrize("value, shown", [(False, False), (True, True), ("no", True), (0, True), (None, True)])
def test_show_flags(flag, value, shown):
    root = draw({"x": {"field": "x", "axis": {"tick_count": 4, flag: value}}})
    x_ticks = [l for l in lines(root, AXIS) if vertical(l) and float(l.get("y2")) - float(l.get("y1")) == 4]
    x_domain = [l for l in lines(root, AXIS) if not vertical(l) and float(l.get("x2")) - float(l.get("x1")) > 4]
    x_grid = [l for l in lines(root, GRID) if vertical(l)]
    seen = {"labels": x_labels(root) == ["0", "1", "2", "3"], "ticks": len(x_ticks) == 4,
            "domain": len(x_domain) == 1, "grid": len(x_grid) >= 3}
    assert seen[flag] == shown
    # the other three stay shown
    assert all(v for k, v in seen.items() if k != flag)
    # the y axis is untouched
    assert y_labels(root)[0] == "10" and len([l for l in lines(root, GRID) if not vertical(l)]) >= 10


def test_flags_without_axis_object():
    root = draw({})
    assert x_labels(root) == ALL_TICKS
    assert lines(root, GRID) and len(lines(root, AXIS)) == 2 + 16 + 11


def label_rotation(root):
    return [t.get("transform") for t in x_label_nodes(root)]


@pytest.mark.parametrize("axis, angle", [
    ({"labelAngle": 45}, "45"),
    ({"label_angle": -30}, "-30"),
    ({"labelAngle": 20.5, "label_angle": -30}, "20.5"),
    ({"labelAngle": "45", "label_angle": 30}, None),  # the camelCase key decides even when not a number
    ({"label_angle": True}, None),
])
def test_label_angle_keys(axis, angle):
    rot = label_rotation(draw({"x": {"field": "x", "axis": {"tick_count": 4} | axis}}))
    assert len(rot) == 4
    if angle is None:
        assert rot == [None] * 4
    else:
        assert all(r.startswith(f"rotate({angle} ") for r in rot)


@pytest.mark.parametrize("x, layers, title", [
    ({"field": "x", "axis": {"title": "   "}}, None, None),
    ({"field": "x", "axis": {"title": "\t\n"}}, None, None),
    ({"field": "x", "axis": {"title": " Speed "}}, None, " Speed "),
    ({"field": "x", "title": "Chan", "axis": {"title": 5}}, None, "Chan"),  # not a text: the encoding title
    ({"field": "x", "title": "Chan", "axis": {}}, None, "Chan"),
    ({"field": "x", "axis": {"tick_count": 3}}, None, "x"),
    ({"field": "x", "title": "  "}, None, None),
    # the chart's own title wins over the layer's
    ({"field": "x", "title": "Chart"}, [{"mark": "point", "encoding": {"x": {"field": "x", "title": "Layer"}}}],
     "Chart"),
    ({"field": "x"}, [{"mark": "point", "encoding": {"x": {"field": "x", "title": "Layer"}}}], "Layer"),
    ({"field": "x"}, [{"mark": "point", "encoding": {"x": {"field": "x", "title": " "}}}], None),
    ({"field": "x", "title": " "}, [{"mark": "point", "encoding": {"x": {"field": "x", "title": "Layer"}}}], None),
])
def test_axis_titles(x, layers, title):
    titles = axis_titles(draw({"x": x}, layers=layers))
    assert titles[0] == ("y", True)
    assert [t for t, _ in titles[1:]] == ([] if title is None else [title])


@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("first", ["rule", "point"])
def test_an_axis_is_titled_by_the_charts_own_field(first, flip):
    # intervals from lo to hi under points of v: the value axis is v's, whichever layer comes first
    t = pa.table({"k": ["a", "b", "c"], "v": [3.0, 5, 4], "lo": [2.0, 4, 3], "hi": [4.0, 6, 5]})
    rules = {"mark": "rule", "encoding": {"y": {"field": "lo"}, "y2": {"field": "hi"}}}
    layers = [rules, {"mark": "point"}] if first == "rule" else [{"mark": "point"}, rules]
    doc = {"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "layers": layers}
    if flip:
        doc["coord"] = {"kind": "flip"}
    titles = axis_titles(tree(render(chart(doc), t)))
    assert sorted(titles) == [("k", flip), ("v", not flip)]


def years_table():
    ts = pa.array([datetime.datetime(2001, 1, 1), datetime.datetime(2003, 6, 1), datetime.datetime(2006, 1, 1)],
                  pa.timestamp("ms"))
    return pa.table({"t": ts, "n": [1.0, 2.0, 3.0]})


YEARS = [f"{y}-01" for y in range(2001, 2007)]


@pytest.mark.parametrize("axis", [{"labelFormat": "%Y-%m"}, {"label_format": "%Y-%m", "labelFormatType": "time"}])
def test_time_pattern_on_a_time_axis(axis):
    root = draw({"x": {"field": "t", "axis": axis}, "y": {"field": "n"}}, data=years_table())
    assert x_labels(root) == YEARS
    # on the y axis the calendar ticks run from the top down
    root = draw({"y": {"field": "t", "axis": axis}, "x": {"field": "n", "axis": {"tick_count": 2}}}, data=years_table())
    assert y_labels(root) == YEARS[::-1]
    assert x_labels(root) == ["1", "2", "3"]


# A label format the chart configuration gives labels an axis as the channel's own does: a time
# pattern a time axis as times (along x or y, flipped or not), a number format an axis of
# numbers; one that cannot apply to the axis is refused, or named where the one section of both
# axes gives it.
@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("section", ["axis_x", "axis"])
def test_a_configured_format_labels_a_time_axis_as_times(section, flip):
    def drawn(x_axis, **kw):
        doc = {"mark": "point", "encoding": {"x": {"field": "t", **x_axis}, "y": {"field": "n", "axis": {"tick_count": 2}}},
               **({"coord": {"kind": "flip"}} if flip else {})}
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            root = tree(render(chart(doc), years_table(), **kw))
        return root, [str(w.message) for w in caught]
    given, said = drawn({}, chart_config={section: {"label_format": "%Y-%m"}})
    own, _ = drawn({"axis": {"labelFormat": "%Y-%m"}})
    labels = y_labels(given) if flip else x_labels(given)
    assert labels == (YEARS[::-1] if flip else YEARS) and labels == (y_labels(own) if flip else x_labels(own))
    # (the one section of both axes: the axis of numbers keeps its labels, and the format is named there)
    assert (y_labels(given) if not flip else x_labels(given)) == (y_labels(own) if not flip else x_labels(own))
    assert said == ([] if section == "axis_x" else [said[0]]) and (not said or "is a time format" in said[0])


def test_a_configured_format_that_cannot_apply_is_refused_or_named():
    with pytest.raises(ValueError, match=r"chart_config 'axis_x': '\.1f' is a number format, and the x axis shows times"):
        draw({"x": {"field": "t"}, "y": {"field": "n"}}, data=years_table(), chart_config={"axis_x": {"label_format": ".1f"}})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = draw({"x": {"field": "t"}, "y": {"field": "n", "axis": {"tick_count": 2}}}, data=years_table(),
                    chart_config={"axis": {"label_format": ".1f"}})
    assert x_labels(root) == [str(y) for y in range(2001, 2007)] and y_labels(root) == ["3.0", "2.0", "1.0"]
    assert [str(w.message).split(" (kept")[0] for w in caught] == [
        "UnreadKeys { count: 1, keys: \"'label_format' in chart_config.axis"]


def test_time_pattern_kept_for_a_number_type():
    # the pattern is not applied as a time format: the texts stay and the number format reads them
    root = draw({"x": {"field": "t", "axis": {"labelFormat": "%Y", "labelFormatType": "number"}},
                 "y": {"field": "n"}}, data=years_table())
    assert x_labels(root) == [f"{y}00.000000%" for y in range(2001, 2007)]


# ---------------------------------------------------------------- legend inputs

def colour_bars(root):
    return root.xpath("//s:linearGradient", namespaces=NS)


# (computed labels are round values, each at its value along the bar, as an axis ticks)
@pytest.mark.parametrize("field, legend, expected", [
    ("w", None, ["0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
    ("v", None, ["0", "0.001", "0.002", "0.003", "0.004"]),
    ("s", None, ["10", "15", "20", "25", "30", "35", "40"]),
    ("w", {"format": ".1%"}, ["0.0%", "20.0%", "40.0%", "60.0%", "80.0%", "100.0%"]),
    ("w", {"format": ""}, ["0", "0.2", "0.4", "0.6", "0.8", "1"]),
    ("w", {"format": 2}, ["0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
    ("w", {"tickLabels": ["lo", 3, "mid", None, "hi"]}, ["lo", "mid", "hi"]),
    ("w", {"tickLabels": "lo"}, ["0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
    ("w", {"tickLabels": ["lo", "hi"], "format": ".1%"}, ["lo", "hi"]),
    # legend values stand in for the labels, one text per entry; a count keeps evenly spread labels
    ("w", {"values": [1, 2.5, -2, "a", True, None, [1, 2], 0.123456]},
     ["1", "2.5", "-2", "a", "true", "null", "[1,2]", "0.1235"]),
    ("w", {"tickCount": 3}, ["0", "0.4", "1.0"]),
    ("w", {"tickCount": -3}, ["0", "0.2", "0.4", "0.6", "0.8", "1.0"]),
])
def test_colour_bar_labels(field, legend, expected):
    colour = {"field": field} | ({} if legend is None else {"legend": legend})
    root = draw({"color": colour})
    assert len(colour_bars(root)) == 1
    assert legend_texts(root) == [(field, True)] + [(t, False) for t in expected]


@pytest.mark.parametrize("legend", [{"disabled": True}, {"disabled": True, "title": "T", "tickLabels": ["a"]}])
@pytest.mark.parametrize("field", ["w", "c"])
def test_disabled_legend(field, legend):
    root = draw({"color": {"field": field, "legend": legend}})
    assert legend_texts(root) == [] and colour_bars(root) == []
    assert len(marks(root, "circle")) == 4  # the marks keep their colours
    assert len({c.get("fill") for c in marks(root, "circle")}) == (3 if field == "c" else 4)


@pytest.mark.parametrize("value", ["true", 1, False, None])
def test_disabled_only_as_boolean_true(value):
    root = draw({"color": {"field": "c", "legend": {"disabled": value}}})
    assert legend_texts(root) == [("c", True), ("a", False), ("b", False), ("c", False)]


@pytest.mark.parametrize("legend, title", [({"title": "Weight"}, "Weight"), ({"title": " "}, " "),
                                           ({"title": 7}, "w"), ({}, "w")])
def test_colour_legend_title(legend, title):
    root = draw({"color": {"field": "w", "legend": legend}})
    assert legend_texts(root)[0] == (title, True)


@pytest.mark.parametrize("encoding, expected", [
    # the channel's title and format, where the legend object sets none
    ({"color": {"field": "w", "title": "Weight (%)", "format": ".0%"}},
     [("Weight (%)", True)] + [(t, False) for t in ["0%", "20%", "40%", "60%", "80%", "100%"]]),
    ({"color": {"field": "w", "title": "Weight", "format": ".0%", "legend": {"title": "Kept", "format": ".1f"}}},
     [("Kept", True)] + [(t, False) for t in ["0.0", "0.2", "0.4", "0.6", "0.8", "1.0"]]),
    ({"color": {"field": "c", "title": "Class"}}, [("Class", True), ("a", False), ("b", False), ("c", False)]),
    ({"color": {"field": "c", "title": " "}}, [("a", False), ("b", False), ("c", False)]),
    ({"size": {"field": "s", "title": "Size", "format": ".1f"}},
     [("Size", True)] + [(f"{v}.0", False) for v in range(10, 41, 5)]),
    ({"shape": {"field": "c", "title": "Class"}}, [("Class", True), ("a", False), ("b", False), ("c", False)]),
    # a format of times is not one of the size legend's numbers
    ({"size": {"field": "s", "format": "%Y", "formatType": "time"}},
     [("s", True)] + [(str(v), False) for v in range(10, 41, 5)]),
])
def test_legends_take_the_title_and_format_of_their_channel(encoding, expected):
    assert legend_texts(draw(encoding, viewport=(400.0, 480.0))) == expected


def test_size_and_colour_on_one_field(testing):
    root = draw({"color": {"field": "s"}, "size": {"field": "s"}})
    assert colour_bars(root) == []  # the size legend stands for the colour scale
    assert legend_texts(root) == [("s", True)] + [(t, False) for t in ["10", "15", "20", "25", "30", "35", "40"]]
    swatches = [c for c in root if c.tag == SVG + "circle"]
    fills = [c.get("fill") for c in swatches]
    # (cool_blue from where it stands out from the page)
    assert fills[0] == "#%02x%02x%02x" % testing.sample_scheme("cool_blue", [0], page="#faf7f2")[0][:3]
    assert fills[-1] == "#1e3a8a" and len(set(fills)) == 7
    radii = [float(c.get("r")) for c in swatches]
    assert radii == sorted(radii) and radii[0] < radii[-1]
    # the entries at the data values carry the colours of the marks
    mark_fills = [c.get("fill") for c in marks(root, "circle")]
    assert fills[0::2] == mark_fills


def test_size_and_colour_on_different_fields():
    # (tall enough for the size legend under the colour bar)
    root = draw({"color": {"field": "w"}, "size": {"field": "s", "legend": {"title": "Size", "format": ".1f"}}},
                viewport=(400.0, 480.0))
    assert len(colour_bars(root)) == 1
    assert legend_texts(root) == ([("w", True)] + [(t, False) for t in ["0", "0.2", "0.4", "0.6", "0.8", "1.0"]] +
                                  [("Size", True)] + [(f"{v}.0", False) for v in range(10, 41, 5)])
    # the marks in their colours of w, the size legend's circles in a neutral colour, which no value of w has
    assert len({c.get("fill") for c in marks(root, "circle")}) == 4
    assert [c.get("fill") for c in root if c.tag == SVG + "circle"] == [AXIS] * 7


def test_size_legend_disabled_and_on_a_categorical_colour_field():
    root = draw({"color": {"field": "c"}, "size": {"field": "s", "legend": {"disabled": True}}})
    assert legend_texts(root) == [("c", True), ("a", False), ("b", False), ("c", False)]
    # a numeric field coloured by category: no size legend on it
    root = draw({"color": {"field": "s", "type": "nominal"}, "size": {"field": "s"}})
    assert legend_texts(root) == [("s", True)] + [(t, False) for t in ["10", "20", "30", "40"]]


def legend_symbols(root):
    """Each legend entry's symbol (the tags of its parts and its paint), by the entry's label."""
    out, parts = {}, []
    after_plot = root.xpath("//s:g[@clip-path]", namespaces=NS)[-1].itersiblings()
    for el in after_plot:
        if el.tag == SVG + "text":
            if el.get("font-weight") != "600" and parts:
                out[el.text] = ([p.tag[len(SVG):] for p in parts], {p.get("fill") or p.get("stroke") for p in parts})
            parts = []
        elif el.tag in {SVG + t for t in ("circle", "rect", "line", "path")}:
            parts.append(el)
    return out


@pytest.mark.parametrize("extra", [{}, {"coord": {"kind": "flip"}}, {"theme": {"legend_orient": "bottom"}},
                                   {"theme": {"legend_orient": "left"}}], ids=["right", "flipped", "bottom", "left"])
def test_shape_on_the_colour_field_shows_each_shape_in_its_colour(extra):
    # one legend: each category's shape, in its colour, as its points are drawn
    data = table().set_column(5, "c", pa.array(["a", "b", "c", "d"]))
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "c"},
                                         "shape": {"field": "c"}}} | {k: v for k, v in extra.items() if k != "theme"}
    root = tree(render(chart(doc), data, **({"theme": extra["theme"]} if "theme" in extra else {})))
    assert [t for t, title in legend_texts(root) if not title] == ["a", "b", "c", "d"]
    points = {}
    for el in root.xpath("//s:g[@clip-path]", namespaces=NS)[-1].iter():
        if el.tag in {SVG + t for t in ("circle", "rect", "line", "path")}:
            points.setdefault(el.get("fill") or el.get("stroke"), []).append(el.tag[len(SVG):])
    symbols = legend_symbols(root)
    assert [s[0] for s in symbols.values()] == [["circle"], ["rect"], ["line", "line"], ["path"]]
    for tags, (fill,) in symbols.values():
        assert points[fill] == tags  # the category's point: the same shape in the same colour
    # a shape legend turned off leaves the colour legend its circles
    doc["encoding"]["shape"]["legend"] = {"disabled": True}
    root = tree(render(chart(doc), data, **({"theme": extra["theme"]} if "theme" in extra else {})))
    assert [s[0] for s in legend_symbols(root).values()] == [["circle"]] * 4


def paints(elements):
    """The paints of drawn shapes: fill, stroke, and the stroke's width where the shape has an outline."""
    return {(el.get("fill"), el.get("stroke"), None if el.tag == SVG + "line" else el.get("stroke-width"))
            for el in elements if el.tag in {SVG + t for t in ("circle", "rect", "line", "path")}}


# A legend shows its entries as the marks are drawn: outlines when the marks have no fill (a
# style's fill "none" or "transparent" keeps the marks' stroke; points not filled take their
# colour), their colours otherwise.
XYC = {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "c"}}
PIE = {"encoding": {"y": {"field": "y"}, "color": {"field": "c"}}, "coord": {"kind": "polar", "theta": "y"}}


@pytest.mark.parametrize("doc, hollow", [
    ({"mark": "point", "mark_style": {"fill": "none", "stroke": "#333"}}, True),
    ({"mark": "point", "mark_style": {"fill": "Transparent", "stroke": "#333", "stroke_width": 2},
      "coord": {"kind": "flip"}}, True),
    ({"mark": "point", "mark_style": {"filled": False}}, True),
    ({"mark": "point", "mark_style": {"filled": False}, "encoding": XYC | {"shape": {"field": "c"}}}, True),
    ({"mark": "point", "mark_style": {"fill": "none", "stroke": "#333"}, "encoding": XYC | {"shape": {"field": "c"}}},
     True),  # (a cross, which has no inside, is drawn in the outline's colour)
    ({"mark": "bar", "mark_style": {"fill": "none", "stroke": "#333", "stroke_width": 2},
      "encoding": XYC | {"x": {"field": "c"}}}, True),
    ({"mark": "arc", "mark_style": {"fill": "none", "stroke": "#333"}} | PIE, True),
    ({"mark": "point", "mark_style": {"stroke": "#333", "stroke_width": 2}}, False),
    ({"mark": "point", "mark_style": {"opacity": 0.4}}, False),
    ({"mark": "line", "mark_style": {"fill": "none"}}, False),
])
def test_legend_symbols_are_drawn_as_the_marks_are(doc, hollow):
    doc = {"encoding": XYC} | doc
    root = tree(render(chart(doc), table()))
    plot = root.xpath("//s:g[@clip-path]", namespaces=NS)[-1]
    if hollow:
        assert {fill for fill, _, _ in paints(plot.itersiblings())} <= {"none", None}
        assert paints(plot.itersiblings()) == paints(plot.iter())
    else:
        plain = tree(render(chart({k: v for k, v in doc.items() if k != "mark_style"}), table()))
        assert paints(plot.itersiblings()) == paints(plain.xpath("//s:g[@clip-path]", namespaces=NS)[-1].itersiblings())


def test_shape_on_the_colour_field_gives_no_shape_legend():
    root = draw({"color": {"field": "c"}, "shape": {"field": "c"}})
    assert legend_texts(root) == [("c", True), ("a", False), ("b", False), ("c", False)]
    data = table().append_column("k", pa.array(["p", "q", "p", "q"]))
    root = draw({"color": {"field": "c"}, "shape": {"field": "k", "legend": {"title": "Kind"}}}, data=data)
    assert legend_texts(root)[4:] == [("Kind", True), ("p", False), ("q", False)]


def quiet(encoding, **kw):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = draw(encoding, **kw)
    return root, [str(w.message) for w in caught]


def legend_positions(root):
    return [(t.text, float(t.get("x")), float(t.get("y"))) for t in root.iter(SVG + "text")
            if t.get("text-anchor") == "start"]


@pytest.mark.parametrize("legend", [{"direction": "horizontal"}, {"direction": 1}, {}])
def test_legend_direction_in_a_top_band_row(legend):
    root, caught = quiet({"color": {"field": "c", "legend": legend}}, theme={"legend_orient": "top"})
    _title, *entries = legend_positions(root)
    # (a direction of another type than a text is not read, and named)
    assert caught == ([] if legend != {"direction": 1} else [
        "UnreadKeys { count: 1, keys: \"'direction' in encoding.color.legend (expected a text; got 1: not read, drawn "
        "as without it)\", advice: \"these keys are not read and the chart is drawn without them: check their "
        "spelling and where they stand\" }"])
    assert [e[0] for e in entries] == ["a", "b", "c"]
    assert len({y for _, _, y in entries}) == 1  # one row
    xs = [x for _, x, _ in entries]
    assert xs == sorted(xs) and len(set(xs)) == 3


def test_legend_direction_vertical_in_a_top_band():
    root, caught = quiet({"color": {"field": "c", "legend": {"direction": "vertical"}}},
                         theme={"legend_orient": "top"})
    (title, tx, ty), *entries = legend_positions(root)
    # the entries stand under the title, in as many columns as the band's width holds: one row
    assert title == "c" and [e[0] for e in entries] == ["a", "b", "c"] and caught == []
    assert all(y > ty and x > tx for _, x, y in entries) and len({y for _, _, y in entries}) == 1


# Above or below the plot a legend lays its entries out in as many columns as its width holds,
# in their order, before it leaves any out (and then counts them): every entry is drawn where a
# band of half the plot's height holds them at one to a column as wide as the widest label, its
# symbol and a gap; none stands over another or within the plot.
@pytest.mark.parametrize("viewport", [(240.0, 180.0), (640.0, 480.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("n", [2, 8, 13, 30])
@pytest.mark.parametrize("direction", ["vertical", "horizontal"])
@pytest.mark.parametrize("orient", ["top", "bottom"])
def test_legends_above_or_below_keep_their_entries(testing, orient, direction, n, viewport):
    labels = [f"cat {i}" for i in range(n)]
    data = pa.table({"x": [float(i) for i in range(n)], "y": [float(i) for i in range(n)], "c": labels})
    root, caught = quiet({"color": {"field": "c"}}, data=data, viewport=viewport,
                         chart_config={"legend": {"orient": orient, "direction": direction}})
    _title, *entries = legend_positions(root)
    drawn = [e[0] for e in entries]
    assert drawn == labels[:len(drawn)]
    overflow = [w for w in caught if "LegendOverflowed" in w]
    assert overflow == ([f"Layout(LegendOverflowed {{ entries_dropped: {n - len(drawn)} }})"] if len(drawn) < n
                        else [])
    X, Y, W, H = plot_rect(root)
    widths = dict(zip(labels, testing.text_widths(labels, 11.0, font=True)))
    for label, x, y in entries:
        assert (y < Y) if orient == "top" else (y > Y + H)
        assert x + widths[label] <= viewport[0]
    for row_y in {y for _, _, y in entries}:
        row = sorted((x, label) for label, x, y in entries if y == row_y)
        # (a label ends before the next entry's symbol, 10 pixels left of its label, begins)
        assert all(x0 + widths[a] <= x1 - 15 for (x0, a), (x1, _) in zip(row, row[1:]))
    per_row = max((viewport[0] - 48) // (max(widths.values()) + 40), 1)
    band = -(-n // per_row) * (1.2 * 11 + 4) + 16 + 24  # its rows, insets and title
    if band <= (viewport[1] - 32) / 2 - 16:
        assert len(drawn) == n


@pytest.mark.parametrize("orient, placed", [("bottom", "bottom"), ("left", "left"), ("top", "top"),
                                            ("right", "right"), (3, None)])
@pytest.mark.parametrize("theme_orient", ["right", "top"])
def test_legend_orient_of_the_channel_places_the_legend_as_the_theme_s_does(orient, placed, theme_orient):
    # the channel's own orient holds over the theme's; one that names no side leaves it to the theme
    own = legend_positions(draw({"color": {"field": "c", "legend": {"orient": orient}}},
                                theme={"legend_orient": theme_orient}))
    assert own == legend_positions(draw({"color": {"field": "c"}}, theme={"legend_orient": placed or theme_orient}))


def test_shortened_legend_labels_keep_their_colours():
    names = [f"{k} segment of strategic accounts in the northern area" for k in ("first", "second", "third")]
    data = table().set_column(5, "c", pa.array([names[0], names[1], names[2], names[0]]))
    root = draw({"color": {"field": "c"}}, data=data, viewport=(300.0, 200.0))
    _title, *labels = legend_texts(root)
    assert [t.endswith("\u2026") and names[i].startswith(t[:-1]) for i, (t, _) in enumerate(labels)] == [True] * 3
    swatches = [c.get("fill") for c in root if c.tag == SVG + "circle"]
    mark_fills = [c.get("fill") for c in marks(root, "circle")]
    assert len(set(swatches)) == 3 and swatches == mark_fills[:3]


# ---------------------------------------------------------------- a colour set on a layer alone

LAYER_MARKS = ["point", "line", "bar", "area", "rule", "text", "tick", "rect", "polygon", "image", "ribbon", "segment",
               "arc", "label", "geoshape"]
DAY = datetime.datetime(2024, 1, 1)
LAYER_COLOURS = {
    "float": pa.array([0.5, 1.5]), "int": pa.array([1, 2]), "uint8": pa.array([1, 2], pa.uint8()),
    "time": pa.array([DAY, DAY + datetime.timedelta(days=1)], pa.timestamp("ms")),
    "text": pa.array(["p", "q"]),
}


def layer_coloured(mark, column):
    """A point chart without a colour of its own over a layer of `mark` coloured by f."""
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
           "layers": [{"mark": mark, "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "f"}}}]}
    return chart(doc), pa.table({"x": [1.0, 2.0], "y": [3.0, 4.0], "f": LAYER_COLOURS[column]})


@pytest.mark.parametrize("column", list(LAYER_COLOURS))
@pytest.mark.parametrize("mark", LAYER_MARKS)
def test_a_colour_set_on_the_layer_alone_gets_its_legend(mark, column):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        root = tree(render(*layer_coloured(mark, column)))
    # marks that draw no colour: no guide (lines and ribbons draw a series of each value in its colour;
    # arcs off a polar chart draw nothing, and say so)
    if mark in ("image", "label", "geoshape", "arc"):
        assert colour_bars(root) == [] and legend_texts(root) == []
    elif column == "text":   # the categories' entries, under the layer's field
        assert colour_bars(root) == [] and legend_texts(root) == [("f", True), ("p", False), ("q", False)]
    else:   # a colour bar over the layer's values, titled by its field
        assert len(colour_bars(root)) == 1 and len(legend_texts(root)) >= 3 and legend_texts(root)[0] == ("f", True)


def test_a_colour_bar_of_the_layer_in_every_output():
    spec = core.ChartSpec(mark="point", x="x", y="y", layers=[
        {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "f"}}}])
    t = pa.table({"x": [1, 2], "y": [3, 4], "f": [0.5, 1.5]})
    svg = core.render_svg(spec, t, viewport=(400.0, 300.0))
    assert legend_texts(tree(svg)) == [("f", True)] + [(t, False) for t in ["0.6", "0.8", "1.0", "1.2", "1.4"]]
    assert core.render_png(spec, t, viewport=(400.0, 300.0)) == core.rasterize_svg(svg)
    legend = json.loads(core.render_interactive(spec, t, viewport=(400.0, 300.0))[0])["legend"]
    assert any("<linearGradient" in n.get("svg", "") for n in legend)
    assert [n["content"] for n in legend if n["type"] == "text"] == ["f", "0.6", "0.8", "1.0", "1.2", "1.4"]

# ---------------------------------------------------------------- legend columns

@pytest.mark.parametrize("viewport", [(320.0, 1200.0), (400.0, 1200.0), (560.0, 1200.0)])
@pytest.mark.parametrize("orient, columns", [("left", 2), ("right", 2), ("right", 3)])
def test_legend_labels_cut_to_their_columns_still_differ(orient, columns, viewport):
    # forty names that differ only at their end: a cut keeps, after "…", where each parts from the rest
    n = 40
    names = [f"Category {i:02d}" for i in range(n)]
    t = pa.table({"x": [float(i) for i in range(n)], "y": [float(i) for i in range(n)], "c": names})
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        root = tree(render(chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                                                "color": {"field": "c"}}}), t, viewport=viewport,
                           chart_config={"legend": {"orient": orient, "columns": columns}}))
    labels = [text for text, title in legend_texts(root) if not title]
    assert len(labels) == n and len(set(labels)) == n
    for label, name in zip(labels, names):
        head, cut, tail = label.partition("\u2026")
        assert label == name or (cut and name.startswith(head) and name.endswith(tail) and tail), (label, name)

def _many_series(n=24):
    names = [f"series {i:02d}" for i in range(n)]
    return pa.table({"x": [float(i % 3) for i in range(3 * n)], "y": [float(i) for i in range(3 * n)],
                     "s": [names[i // 3] for i in range(3 * n)]})


@pytest.mark.parametrize("viewport", [(320.0, 240.0), (560.0, 360.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("orient, columns", [("bottom", 4), ("top", 3), ("bottom", 2)])
def test_legend_columns_hold_above_and_below_the_plot_from_the_configuration_or_the_channel(orient, columns,
                                                                                            viewport):
    options = {"orient": orient, "columns": columns}
    drawn = []
    for encoding, kw in (({"color": {"field": "s"}}, {"chart_config": {"legend": options}}),
                         ({"color": {"field": "s", "legend": options}}, {})):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            root = tree(render(chart({"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}} | encoding}),
                               _many_series(), viewport=viewport, **kw))
        entries = [(x, y) for text, x, y in legend_positions(root) if text.startswith("series")]
        dropped = sum(int(w.split(": ")[1].rstrip(" })")) for w in map(str, (c.message for c in caught))
                      if "LegendOverflowed" in w)
        assert len(entries) + dropped == 24
        rows = {}
        for x, y in entries:
            rows.setdefault(y, []).append(x)
        assert all(len(xs) <= columns for xs in rows.values())
        assert len({x for x, _ in entries}) <= columns
        drawn.append(entries)
    # the channel's options lay the legend out as the configuration's do
    assert drawn[0] == drawn[1]
