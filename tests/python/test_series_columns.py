"""Lines, areas and stacks split their rows into series by a category column of any kind the
colour legend reads: integers of every width, Booleans, floats, dictionaries and strings of every
layout give the series (and colours) of the text column with the same category texts."""
import numpy as np
import pyarrow as pa
import pytest

from render_helpers import chart, marks, render, tree

# (first seen in ascending order: numbers stand in ascending order, texts in order of first appearance)
CODES = np.array([0, 1, 2, 2, 0, 1] * 4)
X = np.tile(np.arange(6.0), 4)
Y = np.arange(24.0) + 1


def texts(codes):
    return [str(int(c)) for c in codes]


KINDS = {
    "int8": lambda c: pa.array(c, pa.int8()),
    "int32": lambda c: pa.array(c, pa.int32()),
    "int64": lambda c: pa.array(c, pa.int64()),
    "uint16": lambda c: pa.array(c, pa.uint16()),
    "float64": lambda c: pa.array(c.astype(float)),
    "dictionary": lambda c: pa.array(texts(c)).dictionary_encode(),
    "large_string": lambda c: pa.array(texts(c), pa.large_string()),
    "string": lambda c: pa.array(texts(c)),
}


def series_chart(mark, kind, codes=CODES, position=None):
    doc = {"mark": mark, "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                     "color": {"field": "k", "type": "nominal"}}}
    if position:
        doc["position"] = position
    x = np.array(["a", "b", "c", "d", "e", "f"] * 4) if mark == "bar" else X
    return render(chart(doc), pa.table({"x": x, "y": Y, "k": kind(codes)}))


def series_paint(svg, mark):
    tag = "polyline" if mark == "line" else "path"
    return [el.get("stroke") if mark == "line" else el.get("fill") for el in marks(tree(svg), tag)]


@pytest.mark.parametrize("mark", ["line", "area"])
@pytest.mark.parametrize("kind", KINDS)
def test_series_of_every_category_column_kind(mark, kind):
    text_svg = series_chart(mark, KINDS["string"])
    paints = series_paint(text_svg, mark)
    assert len(paints) == 3 and len(set(paints)) == 3
    svg = series_chart(mark, KINDS[kind])
    assert series_paint(svg, mark) == paints
    assert svg == text_svg


@pytest.mark.parametrize("mark", ["line", "area"])
def test_boolean_series_read_as_true_and_false(mark):
    flags = CODES == 2
    svg = series_chart(mark, lambda _: pa.array(flags))
    assert len(series_paint(svg, mark)) == 2
    assert svg == series_chart(mark, lambda _: pa.array(["true" if b else "false" for b in flags]))


@pytest.mark.parametrize("mark", ["bar", "area"])
@pytest.mark.parametrize("kind", ["int8", "uint16", "int64", "dictionary", "string"])
def test_stacks_take_their_series_from_any_category_column(mark, kind):
    stack = {"type": "stack"}
    text_svg = series_chart(mark, KINDS["string"], position=stack)
    assert text_svg != series_chart(mark, KINDS["string"])  # the stack moves the series
    assert series_chart(mark, KINDS[kind], position=stack) == text_svg


def test_continuous_colour_draws_a_series_of_each_value():
    # (every row a value of its own: each a series of one row, a dot in its colour)
    doc = {"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                       "color": {"field": "k", "type": "quantitative"}}}
    svg = render(chart(doc), pa.table({"x": X, "y": Y, "k": Y}))
    assert len(marks(tree(svg), "polyline")) == 0 and len(marks(tree(svg), "circle")) == 24


@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("kind", ["int64", "float64"])
@pytest.mark.parametrize("mark", ["line", "ribbon"])
def test_numbers_as_colour_draw_a_series_of_each_value_in_its_colour_with_the_colour_bar(mark, kind, flip):
    codes = np.array([4, 6, 8] * 8)
    doc = {"mark": mark, "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "y2": {"field": "y2"},
                                      "color": {"field": "k"}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    t = pa.table({"x": np.repeat(np.arange(8.0), 3), "y": np.arange(24.0), "y2": np.arange(24.0) - 2,
                  "k": KINDS[kind](codes)})
    root = tree(render(chart(doc), t))
    tag = "polyline" if mark == "line" else "path"
    paints = [el.get("stroke") if mark == "line" else el.get("fill") for el in marks(root, tag)]
    assert len(paints) == 3 and len(set(paints)) == 3  # 24 rows read, all drawn in 3 series
    assert root.xpath("//s:linearGradient", namespaces={"s": "http://www.w3.org/2000/svg"})  # the colour bar
    # each series in its value's colour: the same as points of that value
    points = tree(render(chart(doc | {"mark": "point"}), t))
    dots = {}
    for c, k in zip(marks(points, "circle"), codes):
        dots.setdefault(int(k), c.get("fill"))
    def rgb(paint):  # (a ribbon's fill carries its opacity)
        if paint.startswith("#"):
            return tuple(int(paint[i:i + 2], 16) for i in (1, 3, 5))
        return tuple(int(v) for v in paint[paint.index("(") + 1:].split(",")[:3])
    assert [rgb(p) for p in paints] == [rgb(dots[4]), rgb(dots[6]), rgb(dots[8])]


def test_dictionary_of_numbers_is_refused_alike_by_every_mark():
    t = pa.table({"x": X, "y": Y, "k": pa.array(CODES).dictionary_encode()})
    messages = set()
    for mark in ("point", "line", "area"):
        doc = {"mark": mark, "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                         "color": {"field": "k", "type": "nominal"}}}
        with pytest.raises(ValueError) as e:
            render(chart(doc), t)
        messages.add(str(e.value))
    assert messages == {"column 'k' has unsupported dtype: Dictionary(Int32, Int64) (cannot enumerate distinct values)"}
