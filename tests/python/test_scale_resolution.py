"""Scale resolution seen through render_svg: category order, colour schemes and palettes, position
insets and domains, and the warnings met on the way (each raised once per render, however many
panels draw the scales)."""
import json
import math
import warnings

import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import SVG, chart, clip_groups, contrast, f, marks, plot_rect, render, tree

XY = {"x": {"field": "x"}, "y": {"field": "y"}}


def draw(encoding, data, mark="point", viewport=(400.0, 300.0), **extra):
    """The parsed SVG and the texts of the warnings raised while rendering."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart({"mark": mark, "encoding": encoding, **extra}), data, viewport=viewport))
    assert all(w.category is UserWarning for w in caught)
    return root, [str(w.message) for w in caught]


def x_labels(root):
    return [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "middle" and t.get("font-weight") is None]


def y_labels(root):
    return [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "end" and t.get("font-weight") is None]


def fills(root):
    return [c.get("fill") for c in marks(root, "circle")]


def legend(root):
    """(label, swatch colour) of each entry of a categorical colour legend, in legend order."""
    kids = list(root)
    return [(kids[i + 1].text, el.get("fill")) for i, el in enumerate(kids) if el.tag == SVG + "circle"]


PAGE = "#faf7f2"  # the default theme's background


def hexes(testing, name, ts, reverse=False, page=PAGE):
    """The colours a scale of the scheme gives positions ts over the page: drawn from where the
    scheme stands out from it."""
    return ["#%02x%02x%02x" % tuple(c[:3]) for c in testing.sample_scheme(name, ts, reverse=reverse, page=page)]


# ---------------------------------------------------------------- category ordering

ROWS = pa.table({"k": ["a", "a", "b", "c", "c", "d"], "v": [1.0, 3.0, 1.0, None, 9.0, float("nan")],
                 "w": [5.0, 0.0, 1.0, 1.0, 1.0, 1.0]})


@pytest.mark.parametrize("sort, order", [
    (None, ["a", "b", "c", "d"]),
    ("y", ["d", "b", "a", "c"]),  # sums 4, 1, 9; "d" has only a NaN and goes first
    ("-y", ["c", "a", "b", "d"]),
    ({"field": "v", "op": "mean"}, ["d", "b", "a", "c"]),
    ({"field": "v", "op": "average", "order": "descending"}, ["c", "a", "b", "d"]),
    ({"field": "v", "op": "count"}, ["b", "d", "a", "c"]),  # null and NaN rows count; ties keep their order
    ({"field": "v", "op": "max", "order": "descending"}, ["c", "a", "b", "d"]),
    ({"field": "w"}, ["b", "d", "c", "a"]),  # op defaults to sum; any field of the batch
    ({"field": "w", "op": "median"}, ["b", "c", "d", "a"]),  # medians 2.5, 1, 1, 1
    (["c", 5, "zz", "a"], ["c", "a", "b", "d"]),
    ([], ["a", "b", "c", "d"]),
])
def test_categories_on_x_follow_the_sort(sort, order):
    x = {"field": "k"} if sort is None else {"field": "k", "sort": sort}
    root, messages = draw({"x": x, "y": {"field": "v"}}, ROWS)
    # (the null and the NaN have no point: counted, whatever the order)
    assert x_labels(root) == order and messages == [
        'MissingValueRowsLeftOut { channel: "y", field: "v", count: 2, reason: "a null, NaN or infinite value has no '
        'place on the axis" }']


def test_text_order_is_byte_order():
    t = pa.table({"k": ["é", "b", "B", "10", "9", "ab", "abc", "a"], "v": [1.0] * 8})
    ascending = ["10", "9", "B", "a", "ab", "abc", "b", "é"]
    root, _ = draw({"x": {"field": "k", "sort": "ascending"}, "y": {"field": "v"}}, t)
    assert x_labels(root) == ascending
    root, _ = draw({"x": {"field": "k", "sort": "descending"}, "y": {"field": "v"}}, t)
    assert x_labels(root) == ascending[::-1]
    # categories on y run top to bottom
    root, _ = draw({"x": {"field": "v"}, "y": {"field": "k", "sort": "ascending"}}, t)
    assert y_labels(root) == ascending


def test_null_category_has_no_sort_key():
    t = pa.table({"k": ["a", None, "b"], "v": [2.0, 5.0, 1.0]})
    root, _ = draw({"x": {"field": "k", "sort": "y"}, "y": {"field": "v"}}, t)
    assert x_labels(root) == ["null", "b", "a"]
    root, _ = draw({"x": {"field": "k", "sort": "-y"}, "y": {"field": "v"}}, t)
    assert x_labels(root) == ["a", "b", "null"]


def test_colour_categories_follow_their_sort():
    t = pa.table({"x": [0.0, 1.0, 2.0], "y": [3.0, 1.0, 2.0], "c": ["b", "a", "C"]})
    root, _ = draw({**XY, "color": {"field": "c", "sort": "ascending"}}, t)
    assert legend(root) == [("C", "#2563eb"), ("a", "#dc2626"), ("b", "#d4a017")]
    assert fills(root) == ["#d4a017", "#dc2626", "#2563eb"]
    root, _ = draw({**XY, "color": {"field": "c", "sort": "-y"}}, t)
    assert [label for label, _ in legend(root)] == ["b", "C", "a"]


def ignored(reason):
    return 'SortSpecIgnored { reason: "' + reason + '" }'


SORT_WORDS = "ascending, descending, x, y, -x, -y"
SORT_OPS = "sum, mean, average, max, min, median, count"


def debug_text(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def stray_entry(word, at, words, closest=None):
    return (f"'{word}' in {at} (not one of [{words}]" + (f", closest '{closest}'" if closest else "") +
            ": the categories keep their order)")


def unread(*entries):
    advice = "these keys are not read and the chart is drawn without them: check their spelling and where they stand"
    return (f"UnreadKeys {{ count: {len(entries)}, keys: " + debug_text("; ".join(entries)) + ", advice: " +
            debug_text(advice) + " }")


def stray(word, at, words, closest=None):
    """The UnreadKeys warning naming a stored sort word of no set (the categories keep their order)."""
    return unread(stray_entry(word, at, words, closest))


@pytest.mark.parametrize("sort, debug", [
    # a stored word of no sort set is named with the unread keys, as other words are
    ("sideways", stray("sideways", "encoding.x.sort", SORT_WORDS)),
    ('we"ird\\', stray('we"ird\\', "encoding.x.sort", SORT_WORDS)),
    ("a\nb", stray("a\nb", "encoding.x.sort", SORT_WORDS)),
    ({"op": "sum"}, ignored(r'sort object missing string \"field\"')),
    ({"field": 3}, ignored(r'sort object missing string \"field\"')),
    ({"field": "v", "op": "mode"}, stray("mode", "encoding.x.sort.op", SORT_OPS)),
    ({"field": "v", "op": "Mean"}, stray("Mean", "encoding.x.sort.op", SORT_OPS, "mean")),
    ({"field": "v", "op": 1}, ignored(r'sort \"op\" must be a string, got 1')),
    ({"field": "v", "op": ["sum"]}, ignored(r'sort \"op\" must be a string, got [\"sum\"]')),
    ({"field": "v", "op": {"a": "b"}}, ignored(r'sort \"op\" must be a string, got {\"a\":\"b\"}')),
    ({"field": "v", "order": "DESC"}, stray("DESC", "encoding.x.sort.order", "ascending, descending", "descending")),
    (True, ignored("unsupported sort spec true")),
    (2.5, ignored("unsupported sort spec 2.5")),
    ({"field": "s"}, ignored(r"cannot read sort value field \"s\": column 's' has unsupported dtype: Utf8")),
])
def test_sort_warnings_leave_the_order(sort, debug):
    t = pa.table({"k": ["b", "a", "b"], "v": [1.0, 1.0, 3.0], "s": ["p", "q", "r"]})
    root, messages = draw({"x": {"field": "k", "sort": sort}, "y": {"field": "v"}}, t)
    assert x_labels(root) == ["b", "a"]
    assert messages == [debug]


@pytest.mark.parametrize("encoding, debug", [
    ({"y": {"field": "k", "sort": "-x"}}, ignored(r'sort=\"-x\" but no field is bound to channel \"x\"')),
    ({"y": {"field": "k"}, "color": {"field": "k", "sort": "x"}},
     ignored(r'sort=\"x\" but no field is bound to channel \"x\"')),
])
def test_sort_by_an_unbound_channel(encoding, debug):
    t = pa.table({"k": ["b", "a"], "v": [1.0, 2.0]})
    root, messages = draw(encoding, t, mark="rule")
    assert messages == [debug]


# ---------------------------------------------------------------- colour: categorical

CAT = pa.table({"x": [0.0, 1.0, 2.0], "y": [0.0, 1.0, 2.0], "c": ["a", "b", "a"]})


def ordinal_colour(range_, domain=("b", "a"), **extra):
    return {**XY, "color": {"field": "c", "scale": {"type": "ordinal", "range": list(range_), "domain": list(domain)},
                            **extra}}


def test_colour_range_texts_become_the_palette():
    root, messages = draw(ordinal_colour(["red", "#00f"]), CAT)
    assert messages == []
    assert legend(root) == [("b", "#ff0000"), ("a", "#0000ff")]
    assert fills(root) == ["#0000ff", "#ff0000", "#0000ff"]


@pytest.mark.parametrize("range_, text", [
    (["red", "bogus"], "color.scale.range[1]: invalid color string: 'bogus'"),
    (["#zz", "bogus"], "color.scale.range[0]: invalid color string: '#zz'"),  # the first that is no colour
    ([" bogus "], "color.scale.range[0]: invalid color string: 'bogus'"),
    (['say "hi"'], "color.scale.range[0]: invalid color string: 'say \"hi\"'"),
    (["red", "transparent"], "color.scale.range[1]: invalid color string: 'transparent'"),
    (["rgb(255,0,0)"], "color.scale.range[0]: invalid color string: 'rgb(255,0,0)'"),
])
def test_unparsable_colour_range_is_refused(range_, text):
    # (as a Python argument: a stored chart draws the palette, and its render names the text)
    with pytest.raises(ValueError) as info:
        core.ChartSpec(mark="point", x="x", y="y",
                       color=core.EncodingSpec("c", scale={"type": "ordinal", "range": range_, "domain": ["b", "a"]}))
    assert str(info.value) == text + (" (expected one of the 148 CSS color names or #rgb / #rgba / #rrggbb / #rrggbbaa; "
                                      "functional forms such as rgb(...) are not read)")


@pytest.mark.parametrize("range_, named", [
    (["red", 3], ["UnreadKeys { count: 1, keys: \"'range' in color.scale (kept but not read: a colour's range "
                  "holds colours, and it holds a number)\", advice: \"these keys are not read and the chart is drawn "
                  "without them: check their spelling and where they stand\" }"]),
    ([], []),
])
def test_colour_range_with_numbers_or_nothing_is_not_read(range_, named):
    root, messages = draw(ordinal_colour(range_), CAT)  # (its domain orders the categories)
    assert messages == named and legend(root) == [("b", "#2563eb"), ("a", "#dc2626")]


FOUR = pa.table({"x": [0.0, 1.0, 2.0, 3.0, 4.0], "y": [0.0, 1.0, 2.0, 3.0, 4.0], "c": ["c0", "c1", "c2", "c3", "c1"]})


# Categories a given domain lacks are drawn in colours of their own after the domain's, and
# listed after it in the legend: no two categories share a colour, and every row is drawn.
@pytest.mark.parametrize("range_", [None, ["red", "#00f"]], ids=["palette", "range"])
@pytest.mark.parametrize("domain, order", [
    (["c3", "c2", "c1", "c0"], ["c3", "c2", "c1", "c0"]),       # all of them
    (["c1", "c0"], ["c1", "c0", "c2", "c3"]),                   # some
    (["z", "y"], ["z", "y", "c0", "c1", "c2", "c3"]),           # none
])
def test_categories_outside_a_colour_domain_take_colours_of_their_own(domain, order, range_):
    scale = {"type": "ordinal", "domain": domain} | ({"range": range_} if range_ else {})
    root, messages = draw({**XY, "color": {"field": "c", "scale": scale}}, FOUR)
    assert messages == []
    entries = legend(root)
    assert [label for label, _ in entries] == order
    colour = dict(entries)
    assert fills(root) == [colour[c] for c in FOUR["c"].to_pylist()]  # each row in its category's
    outside = [colour[c] for c in order[len(domain):]]
    assert len(set(outside)) == len(outside) and not set(outside) & {colour[c] for c in domain}
    if range_:  # the range colours the domain's categories, in turn
        assert [colour[c] for c in domain] == [["#ff0000", "#0000ff"][i % 2] for i in range(len(domain))]
    else:  # a colour each
        assert len(set(colour.values())) == len(order)


# A scale given without a "type" is the channel's own kind: on a colour of categories an ordinal
# scale (its domain of texts orders them, its range of colours paints them, its scheme names
# their palette); on a colour of numbers the scale of numbers it was.
@pytest.mark.parametrize("scale, typed", [
    ({"domain": ["b", "a"], "range": ["red", "#00f"]}, {"type": "ordinal", "domain": ["b", "a"], "range": ["red", "#00f"]}),
    ({"domain": ["b", "a"]}, {"type": "ordinal", "domain": ["b", "a"]}),
    ({"range": ["red", "#00f"]}, {"type": "ordinal", "range": ["red", "#00f"]}),
    ({"scheme": "set2"}, None),
    ({"domain": ["b", "a"], "scheme": "set1"}, None),
])
def test_a_colour_scale_without_a_type_is_an_ordinal_one_on_categories(scale, typed):
    spec = core.ChartSpec(mark="point", x="x", y="y", color=core.EncodingSpec("c", scale=scale))
    # (written back without a type, and read back alike)
    assert "type" not in spec.color.scale and core.ChartSpec.from_json(spec.to_json()) == spec
    root, messages = draw({**XY, "color": {"field": "c", "scale": scale}}, CAT)
    assert messages == []
    if typed:
        want, _ = draw({**XY, "color": {"field": "c", "scale": typed}}, CAT)
        assert legend(root) == legend(want) and fills(root) == fills(want)
    else:  # the scheme's palette, in the domain's order when it gives one
        want, _ = draw({**XY, "color": {"field": "c", "scheme": scale["scheme"],
                                        **({"scale": {"type": "ordinal", "domain": scale["domain"]}}
                                           if "domain" in scale else {})}}, CAT)
        plain, _ = draw({**XY, "color": {"field": "c"}}, CAT)
        assert legend(root) == legend(want) and fills(root) == fills(want) and fills(root) != fills(plain)


def test_a_colour_scale_without_a_type_keeps_numbers_on_a_colour_of_numbers():
    numbers = CAT.append_column("n", pa.array([1.0, 2.0, 3.0]))
    root, messages = draw({**XY, "color": {"field": "n", "scale": {"domain": [0, 10]}}}, numbers)
    want, _ = draw({**XY, "color": {"field": "n", "scale": {"type": "linear", "domain": [0, 10]}}}, numbers)
    assert messages == [] and fills(root) == fills(want)
    # texts on numbers are no domain of theirs: named, the data's colours drawn
    root, messages = draw({**XY, "color": {"field": "n", "scale": {"domain": ["a", "b"]}}}, numbers)
    plain, _ = draw({**XY, "color": {"field": "n"}}, numbers)
    assert fills(root) == fills(plain)
    assert messages == ["UnreadKeys { count: 1, keys: \"'scale' in color (kept but not read: the colour's values are "
                        "numbers, which a domain and range of texts do not place)\", advice: \"these keys are not read "
                        "and the chart is drawn without them: check their spelling and where they stand\" }"]


# On a position the same: texts order the categories of x, and are named on an x of numbers.
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
def test_a_position_scale_without_a_type_orders_categories_or_is_named(flip):
    coord = {"coord": {"kind": "flip"}} if flip else {}
    root, messages = draw({"x": {"field": "c", "scale": {"domain": ["b", "a"]}}, "y": {"field": "y"}}, CAT, **coord)
    want, _ = draw({"x": {"field": "c", "scale": {"type": "ordinal", "domain": ["b", "a"]}}, "y": {"field": "y"}}, CAT,
                   **coord)
    assert messages == [] and etree_text(root) == etree_text(want)
    root, messages = draw({"x": {"field": "x", "scale": {"domain": ["b", "a"]}}, "y": {"field": "y"}}, CAT, **coord)
    plain, _ = draw({**XY}, CAT, **coord)
    assert etree_text(root) == etree_text(plain)
    assert messages == ["UnreadKeys { count: 1, keys: \"'scale' in x (kept but not read: x's values are numbers, which "
                        "a domain and range of texts do not place)\", advice: \"these keys are not read and the chart is "
                        "drawn without them: check their spelling and where they stand\" }"]


def etree_text(root):
    from lxml import etree
    return etree.tostring(root)


def test_colour_warnings_come_in_order():
    t = pa.table({"x": [float(i) for i in range(12)], "y": [0.0] * 12, "c": [f"k{i:02}" for i in range(12)]})
    root, messages = draw({**XY, "color": {"field": "c", "sort": "up"}}, t)
    once = [stray("up", "encoding.color.sort", SORT_WORDS), "ColorPaletteOverflowed { categories: 12 }"]
    assert messages == once
    # the ninth category wraps round to the palette's first colour
    assert fills(root)[8] == fills(root)[0] == "#2563eb"


def test_owned_palette_never_overflows():
    t = pa.table({"x": [float(i) for i in range(12)], "y": [0.0] * 12, "c": [f"k{i:02}" for i in range(12)]})
    root, messages = draw({**XY, "color": {"field": "c", "scale": {"type": "ordinal", "range": ["red", "blue"]}}}, t)
    assert messages == [] and fills(root)[:3] == ["#ff0000", "#0000ff", "#ff0000"]


@pytest.mark.parametrize("n, debug", [(8, []), (9, ["ShapePaletteOverflowed { categories: 9 }"])])
def test_shape_palette_overflow(n, debug):
    t = pa.table({"x": [float(i) for i in range(n)], "y": [0.0] * n, "s": [f"k{i}" for i in range(n)]})
    root, messages = draw({**XY, "shape": {"field": "s"}}, t)
    assert messages == debug
    drawn = list(clip_groups(root)[0])
    assert drawn[0].tag == SVG + "circle" and drawn[1].tag == SVG + "rect"
    if n == 9:
        assert drawn[-1].tag == SVG + "circle"  # the ninth category is a circle again


@pytest.mark.parametrize("n, debug", [(8, []), (9, ["DashPaletteOverflowed { categories: 9 }"])])
def test_dash_palette_overflow(n, debug):
    # Past its eight patterns a dash channel of categories repeats them, and says so as the shape
    # channel does.
    t = pa.table({"x": [0.0, 1.0] * n, "y": [float(i // 2) for i in range(2 * n)],
                  "s": [f"k{i // 2}" for i in range(2 * n)]})
    root, messages = draw({**XY, "stroke_dash": {"field": "s"}}, t, mark="line")
    assert messages == debug
    dashes = [p.get("stroke-dasharray") for p in clip_groups(root)[0].iter(SVG + "polyline")]
    assert len(dashes) == n and len(set(dashes)) == 8
    if n == 9:
        assert dashes[-1] == dashes[0]  # the ninth category takes the first pattern again


# ---------------------------------------------------------------- colour: continuous

NUM = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [0.0, 1.0, 2.0, 3.0], "v": pa.array([-5.0, 2.5, 10.0, 0.0])})


def test_default_schemes(testing):
    # a domain straddling zero takes the diverging scheme, its neutral colour at zero
    root, messages = draw({**XY, "color": {"field": "v"}}, NUM)
    assert messages == []
    assert fills(root) == ["#1e3a8a", *hexes(testing, "blue_to_red", [0.625]), "#7f1d1d", *hexes(testing, "blue_to_red", [0.5])]
    t = pa.table({"x": [0.0, 1.0, 2.0], "y": [0.0, 1.0, 2.0], "v": pa.array([0, 5, 10], pa.int64())})
    root, _ = draw({**XY, "color": {"field": "v"}}, t)
    assert fills(root) == [*hexes(testing, "cool_blue", [0.0, 0.5]), "#1e3a8a"]


SPREAD = [0.0, 0.5, 1.0, 1 / 3]  # NUM's values over [-5, 10]
CENTRED = [0.0, 0.625, 1.0, 0.5]  # the same with the middle of the scheme at 0
ROOT = [(r(v) - r(-5)) / (r(10) - r(-5)) for r in [lambda v: math.copysign(abs(v) ** 0.5, v)]
        for v in (-5.0, 2.5, 10.0, 0.0)]  # the same along a square root


@pytest.mark.parametrize("channel, scheme, ts", [
    ({"scheme": "VIRIDIS"}, "viridis", SPREAD),  # letter case ignored
    ({"scale": {"type": "linear", "scheme": "magma"}}, "magma", SPREAD),
    ({"scale": {"type": "sqrt", "scheme": "magma"}}, "magma", ROOT),
    # a stored name of no scheme draws the default (its render names it; a Python argument is refused)
    ({"scheme": "nope"}, "blue_to_red", CENTRED),
    ({"scheme": "nope", "scale": {"type": "linear", "scheme": "magma"}}, "blue_to_red", SPREAD),  # the encoding's hides
    # an ordinal scale colours the numbers as categories (its stored "scheme" is a key it has not)
    ({"scale": {"type": "ordinal", "scheme": "magma"}}, None, None),
])
def test_scheme_names_and_fallback(testing, channel, scheme, ts):
    root, _ = draw({**XY, "color": {"field": "v", **channel}}, NUM)
    if scheme is None:
        assert fills(root) == fills(draw({**XY, "color": {"field": "v", "type": "nominal"}}, NUM)[0])
        return
    assert fills(root) == hexes(testing, scheme, ts)


def test_scheme_fallback_follows_the_theme(testing):
    t = pa.table({"x": [0.0, 1.0], "y": [0.0, 1.0], "v": [0.0, 10.0]})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        svg = render(chart({"mark": "point", "encoding": {**XY, "color": {"field": "v"}}}), t,
                     theme={"sequential_scheme": "magma"})
    assert fills(tree(svg)) == hexes(testing, "magma", [0.0, 1.0])


def test_sequential_reverse(testing):
    t = pa.table({"x": [0.0, 1.0], "y": [0.0, 1.0], "v": [0.0, 10.0]})
    root, _ = draw({**XY, "color": {"field": "v", "scale": {"type": "sequential", "reverse": True}}}, t)
    assert fills(root) == hexes(testing, "cool_blue", [0.0, 1.0], reverse=True)


DIV = pa.table({"x": [0.0, 1, 2, 3, 4], "y": [0.0] * 5, "v": [-1.0, -0.5, 0.0, 1.5, 3.0]})


@pytest.mark.parametrize("scale, ts", [
    ({"domain": [-1, 0, 3]}, [0, 0.25, 0.5, 0.75, 1]),  # middle of three is the midpoint
    ({"domain": [-1, 3]}, [0, 0.125, 0.25, 0.625, 1]),  # no midpoint: sequential over [-1, 3]
    ({"domain": [-1, 3], "domainMid": 0}, [0, 0.25, 0.5, 0.75, 1]),
    ({"domain": [-1, 0, 3], "domainMid": 1}, [0, 0.125, 0.25, 0.625, 1]),  # domainMid wins
    ({"domain": [-2, 0, 6], "scheme": "viridis"}, [0.25, 0.375, 0.5, 0.625, 0.75]),
])
def test_diverging_midpoint(testing, scale, ts):
    root, _ = draw({**XY, "color": {"field": "v", "scale": {"type": "diverging", **scale}}}, DIV)
    assert fills(root) == hexes(testing, scale.get("scheme", "blue_to_red"), ts)


# Values -1 to 9 coloured with no scale: a diverging scheme, taken because they cross zero or
# named by the chart, has its neutral colour at 0; a chart that gives a sequential scheme, its own
# scale, domain, midpoint or colours keeps its mapping. (Each t is written as the engine computes it.)
PROFIT = pa.table({"x": [float(i) for i in range(11)], "y": [0.0] * 11, "v": [float(v) for v in range(-1, 10)]})


def at_zero(v):
    return (v + 1) * 0.5 / 1 if v <= 0 else v * 0.5 / 9 + 0.5


def grey_ramp(ts):
    return ["#%02x%02x%02x" % ((int(t * 255 + 0.5),) * 3) for t in ts]


@pytest.mark.parametrize("channel, kw, scheme, at", [
    ({}, {}, "blue_to_red", at_zero),
    ({}, {"theme": {"diverging_scheme": "rdbu"}}, "rdbu", at_zero),
    ({}, {"chart_config": {"color": {"diverging_scheme": "rdbu"}}}, "rdbu", at_zero),
    ({"scheme": "blue_to_red"}, {}, "blue_to_red", at_zero),
    ({"scheme": "rdbu"}, {}, "rdbu", at_zero),
    ({"scale": {"type": "diverging", "scheme": "cyan_to_amber"}}, {}, "cyan_to_amber", at_zero),
    ({"scheme": "viridis"}, {}, "viridis", lambda v: (v + 1) / 10),
    ({"scheme": "rdbu", "scale": {"type": "sequential"}}, {}, "rdbu", lambda v: (v + 1) / 10),
    ({"scale": {"type": "linear"}}, {}, "blue_to_red", lambda v: (v + 1) / 10),
    ({"scale": {"type": "sequential", "domain": [-2, 8]}}, {}, "blue_to_red", lambda v: (v + 2) / 10),
    ({"scale": {"type": "diverging", "domain": [-1, 9], "domainMid": 2}}, {}, "blue_to_red",
     lambda v: (v + 1) * 0.5 / 3 if v <= 2 else (v - 2) * 0.5 / 7 + 0.5),
    ({}, {"chart_config": {"color": {"domain": [-3, 9]}}}, "blue_to_red", lambda v: (v + 3) / 12),
    ({}, {"chart_config": {"color": {"range": ["#000000", "#ffffff"]}}}, None, lambda v: (v + 1) / 10),
])
def test_the_colour_at_zero(testing, channel, kw, scheme, at):
    doc = {"mark": "point", "encoding": {**XY, "color": {"field": "v", **channel}}}
    root = tree(render(chart(doc), PROFIT, **kw))
    ts = [at(v) for v in PROFIT["v"].to_pylist()]
    assert fills(root) == (hexes(testing, scheme, ts) if scheme else grey_ramp(ts))
    if at is at_zero:
        # the value 0 takes the middle of the scheme, where the page leaves it visible: not
        # blue_to_red's neutral, the page colour
        assert fills(root)[1] == hexes(testing, scheme, [0.5])[0] != PAGE


# ---------------------------------------------------------------- position scales

@pytest.mark.parametrize("viewport", [(400.0, 300.0), (160.0, 300.0)])
def test_continuous_range_inset_is_five_percent_at_most_eight_pixels(viewport):
    t = pa.table({"x": [10.0, 20.0], "y": [10.0, 20.0]})
    root, _ = draw(XY, t, viewport=viewport)
    x0, y0, w, h = plot_rect(root)
    ix, iy = min(w * 0.05, 8.0), min(h * 0.05, 8.0)
    (low, high) = marks(root, "circle")
    assert f(low, "cx") == pytest.approx(x0 + ix, abs=2e-3)
    assert f(high, "cx") == pytest.approx(x0 + w - ix, abs=2e-3)
    assert f(low, "cy") == pytest.approx(y0 + h - iy, abs=2e-3)  # y grows upward
    assert f(high, "cy") == pytest.approx(y0 + iy, abs=2e-3)
    if viewport[0] == 160.0:
        assert ix < 8.0


@pytest.mark.parametrize("y, zero, first, last", [
    ("y", False, "9.0", "5.0"),
    ("y", True, "9", "0"),
    ("n", True, "0", "-9"),
])
def test_zero_takes_the_domain_to_zero(y, zero, first, last):
    t = pa.table({"x": [0.0, 1.0], "y": [5.0, 9.0], "n": [-9.0, -5.0]})
    root, _ = draw({"x": {"field": "x"}, "y": {"field": y, "scale": {"type": "linear", "zero": zero}}}, t)
    labels = y_labels(root)
    assert labels[0] == first and labels[-1] == last


@pytest.mark.parametrize("value, lo, hi", [(5.0, "4.5", "5.5"), (0.0, "-1.0", "1.0")])
def test_constant_domain_is_widened(testing, value, lo, hi):
    t = pa.table({"x": [value, value], "y": [value, value]})
    root, _ = draw(XY, t)
    assert x_labels(root)[0] == lo and x_labels(root)[-1] == hi
    x0, y0, w, h = plot_rect(root)
    for c in marks(root, "circle"):  # the middle of the plot
        assert (f(c, "cx"), f(c, "cy")) == (pytest.approx(x0 + w / 2, abs=2e-3), pytest.approx(y0 + h / 2, abs=2e-3))
    inputs = testing.prepare_inputs(t, json.dumps({"mark": "point", "encoding": XY}))
    half = 0.5 if value else 1.0
    assert inputs["x_domain"] == inputs["y_domain"] == (value - half, value + half)


@pytest.mark.parametrize("scale, padding", [
    ({"type": "band", "paddingInner": 0.2, "padding": 0.1}, 0.2),
    ({"type": "band", "padding": 0.1}, 0.1),
    ({"type": "point", "padding": 0.3}, 0.3),
    ({"type": "ordinal", "padding": 0.4}, 0.4),
    (None, 0.0),
])
def test_band_padding_inner_wins(testing, scale, padding):
    x = {"field": "k", "scale": scale} if scale else {"field": "k"}
    doc = {"mark": "bar", "encoding": {"x": x, "y": {"field": "v"}}}
    t = pa.table({"k": ["a", "b"], "v": [1.0, 2.0]})
    assert testing.prepare_inputs(t, json.dumps(doc))["x_padding"] == padding
    root, _ = draw(doc["encoding"], t, mark="bar")
    assert x_labels(root) == ["a", "b"]


def test_x_domain_turns_an_ordinal_axis_linear(testing):
    t = pa.table({"k": ["a", "b", "c"], "v": [1.0, 2.0, 3.0]})
    root, messages = draw({"x": {"field": "k"}, "y": {"field": "v"}}, t)
    assert x_labels(root) == ["a", "b", "c"] and len(marks(root, "circle")) == 3
    coord = {"kind": "cartesian", "x_domain": [0, 100]}
    root, messages = draw({"x": {"field": "k"}, "y": {"field": "v"}}, t, coord=coord)
    assert x_labels(root) == [str(v) for v in range(0, 101, 10)]
    # text positions have no place on a number line: the points are left out, and counted
    # (named with the layer, the channel and field, and why)
    assert marks(root, "circle") == [] and messages == [
        'OutOfDomainRows { layer: 0, mark: "point", channel: "x", field: "k", count: 3, '
        'reason: "the axis places numbers, and a category has no place on it" }']
    doc = {"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "coord": coord}
    inputs = testing.prepare_inputs(t, json.dumps(doc))
    assert inputs["x_domain"] == (0.0, 100.0) and inputs["x_padding"] is None


def test_x_domain_insets_only_when_expanding():
    t = pa.table({"x": [0.0, 100.0], "y": [0.0, 1.0]})
    for expand, inset in [(True, 8.0), (False, 0.0)]:
        root, _ = draw(XY, t, coord={"kind": "cartesian", "x_domain": [0, 100], "expand": expand})
        x0, _, w, _ = plot_rect(root)
        cxs = sorted(f(c, "cx") for c in marks(root, "circle"))
        assert cxs == [pytest.approx(x0 + inset, abs=2e-3), pytest.approx(x0 + w - inset, abs=2e-3)]


def test_warnings_of_a_layer_in_channel_order():
    n = 9
    t = pa.table({"k": [f"k{i}" for i in range(n)], "j": [f"j{i}" for i in range(n)]})
    # (tall enough for the shape legend under the colour legend)
    root, messages = draw({"x": {"field": "k", "sort": "ex"}, "y": {"field": "j", "sort": "why"},
                           "color": {"field": "k", "sort": "sea"}, "shape": {"field": "j"}}, t,
                          viewport=(400.0, 600.0))
    once = [unread(stray_entry("ex", "encoding.x.sort", SORT_WORDS, "x"), stray_entry("why", "encoding.y.sort", SORT_WORDS),
                   stray_entry("sea", "encoding.color.sort", SORT_WORDS)),
            "ColorPaletteOverflowed { categories: 9 }", "ShapePaletteOverflowed { categories: 9 }"]
    assert messages == once


# Twelve rows in three facet groups: a zero on a log axis, twelve colours, a sort of no field.
COUNTED = pa.table({"x": [float(i) for i in range(12)], "y": [0.0] + [float(i) for i in range(1, 12)],
                    "c": [f"k{i:02}" for i in range(12)], "g": ["a", "b", "c"] * 4})


@pytest.mark.parametrize("encoding, kind", [
    ({"x": {"field": "x"}, "y": {"field": "y", "scale": {"type": "log"}}}, "LogScaleRowsLeftOut {"),
    ({**XY, "color": {"field": "c"}}, "ColorPaletteOverflowed {"),
    ({"x": {"field": "c", "sort": {"op": "sum"}}, "y": {"field": "y"}}, "SortSpecIgnored {"),
    ({"x": {"field": "c", "sort": "sideways"}, "y": {"field": "y"}}, "UnreadKeys {"),
])
@pytest.mark.parametrize("facet", [None, {"field": "g", "mode": {"kind": "wrap", "ncols": 3}}])
@pytest.mark.parametrize("entry", ["render_svg", "render_png"])
def test_each_scale_warning_is_raised_once_per_render(encoding, kind, facet, entry):
    doc = {"mark": "point", "encoding": encoding, **({"facet": facet} if facet else {})}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        getattr(core, entry)(chart(doc), COUNTED, viewport=(600.0, 300.0))
    messages = [str(w.message) for w in caught]
    assert sum(m.startswith(kind) for m in messages) == 1, messages


# ---------------------------------------------------------------- colours that stand out from the page

SCHEMES = ["viridis", "plasma", "magma", "inferno", "cividis", "blues", "reds", "greens", "oranges", "purples", "rdbu",
           "cool_blue", "warm_ochre", "blue_to_red", "night_blue", "electric_lime", "cyan_to_amber", "signal_blue",
           "ember_orange", "blue_to_violet"]
DIVERGING = ["rdbu", "blue_to_red", "cyan_to_amber", "blue_to_violet"]  # a neutral middle
DARK = {"background": "#0b1020", "font_color": "#e5e7eb"}
# A mark's colour stands out from the page at a contrast of 2 at least: a lightness apart of about
# 25 (CIELAB L*) on the light page and on the dark one, which a point a few pixels across shows.
# (The 3 the WCAG ask of graphics read on their own would keep less than half of a light scheme on
# a light page, and leave its steps hard to tell apart.) The page colour itself is 1.
FLOOR = 2.0
# The grey middle of a scheme through a neutral one stands apart from the page by 1.25 at least.
NEUTRAL_FLOOR = 1.25
CELLS = pa.table({"k": [f"k{i}" for i in range(9)], "g": ["p", "q", "r"] * 3,
                  "x": [float(i) for i in range(9)], "y": [float(1 + i % 4) for i in range(9)],
                  "v": [float(i) for i in range(9)], "w": [float(i - 4) for i in range(9)]})


def coloured_chart(mark, colour):
    if mark == "hex":  # (hexagons of counts: Hex's "value")
        colour.pop("field")
        return core.ChartSpec(mark="polygon", x="hex_x", y="hex_y", mark_style={"detail": "hex_id"},
                              color=core.EncodingSpec("value", **colour), transforms=[core.Hex("x", "y", bin_size=1.5)])
    colour = core.EncodingSpec(colour.pop("field"), **colour)
    return {
        "point": lambda: core.ChartSpec(mark="point", x="x", y="y", color=colour),
        "bar": lambda: core.ChartSpec(mark="bar", x="k", y="y", color=colour),
        "rect": lambda: core.ChartSpec(mark="rect", x="k", y="g", color=colour),
        "arc": lambda: core.ChartSpec(mark="arc", x=core.EncodingSpec("k", "nominal"), y="y", color=colour,
                                      coord={"kind": "polar", "theta": "x"}),
    }[mark]()


# Every colour a continuous or diverging scale gives a mark stands out from the page of the theme
# in use, and the colour bar shows the same colours: the scale draws from where its scheme stands
# out, in the scheme's order (the value at a scale's position t takes the scheme at the place the
# stretch puts t). A scheme through a neutral middle paints its middle in a grey apart from the
# page (NEUTRAL_FLOOR), each half running from that grey to its end: near the middle its colours
# stand apart from the page as the grey does, its ends as any scale's.
@pytest.mark.parametrize("mark", ["point", "bar", "rect", "hex", "arc"])
@pytest.mark.parametrize("theme", [None, DARK], ids=["default", "dark"])
@pytest.mark.parametrize("scheme, diverging", [(s, False) for s in SCHEMES] + [(s, True) for s in DIVERGING + ["cool_blue"]])
def test_scale_colours_stand_out_from_the_page(testing, scheme, diverging, theme, mark):
    page = (theme or {}).get("background", PAGE)
    colour = {"field": "w" if diverging else "v", "scheme": scheme}
    if diverging:
        colour["scale"] = {"type": "diverging", "domain": [-4, 0, 4]}
    svg = render(coloured_chart(mark, colour), CELLS, viewport=(320.0, 240.0), **({"theme": theme} if theme else {}))
    root = tree(svg)
    tag = {"point": "circle", "bar": "rect", "rect": "rect"}.get(mark, "path")
    fills = [el.get("fill") for el in marks(root, tag)]
    stops = [s.get("stop-color") for s in root.iter(SVG + "stop")]
    assert len(fills) >= (4 if mark == "hex" else 9) and len(stops) >= 2
    floor = NEUTRAL_FLOOR if scheme in DIVERGING else FLOOR
    for c in fills + stops:
        assert contrast(c, page) >= floor, (c, page)
    assert contrast(stops[0], page) >= FLOOR and contrast(stops[-1], page) >= FLOOR
    if mark == "point":  # (each value where its scale's position puts it along the stretch)
        ts = [(v + 4) / 8 for v in CELLS["w"].to_pylist()] if diverging else [v / 8 for v in CELLS["v"].to_pylist()]
        assert fills == hexes(testing, scheme, ts, page=page)
        assert {fills[0], fills[-1]} <= set(stops)
        if scheme in DIVERGING:  # (the middle value, 0 or 4 of 0 .. 8, in a grey)
            assert len(set(rgb(fills[4]))) == 1
    # (in the scheme's order; a diverging one's halves each within its own half)
    low_from, low_to, high_from, high_to = testing.scheme_stretch(scheme, page)
    assert 0 <= low_from <= low_to <= high_from <= high_to <= 1
    assert scheme not in DIVERGING or low_to <= 0.5 <= high_from


def rgb(colour):
    return [int(colour[k:k + 2], 16) for k in (1, 3, 5)]


def lean(colour, toward):
    """How nearly the tint of a colour (its red, green and blue less their mean) points the way of
    another's: the cosine of the angle between them."""
    tint = lambda c: [x - sum(c) / 3 for x in c]
    a, b = tint(colour), tint(toward)
    norm = (sum(x * x for x in a) * sum(x * x for x in b)) ** 0.5
    return sum(x * y for x, y in zip(a, b)) / norm if norm else 0.0


# The middle of a diverging scale (0 where the data cross it, or its given midpoint) is painted in
# a grey (red, green and blue within a few levels) apart from the page, light or dark; each half
# runs from that grey to its end, so values just below and just above the middle lean to their
# own sides; the colour bar shows the same colours, a stop of the grey at its middle, labelled.
MIDDLE_ROWS = [-6.0, -1.0, -0.1, 0.0, 0.1, 1.0, 3.0, 8.0]


@pytest.mark.parametrize("theme", [None, DARK, {"background": "#808080"}, {"background": "#ffffff"}],
                         ids=["default", "dark", "grey", "white"])
@pytest.mark.parametrize("colour", [
    {},  # (the theme's diverging scheme, as the data cross 0)
    *({"scheme": s} for s in DIVERGING),
    {"scheme": "rdbu", "scale": {"type": "diverging", "domainMid": 1.0}},
    {"scheme": "blue_to_violet", "scale": {"type": "diverging", "domain": [-6, 3, 8]}},
])
@pytest.mark.parametrize("mark", ["rect", "point", "bar"])
def test_the_middle_of_a_diverging_scale_is_a_grey_apart_from_the_page(colour, theme, mark):
    page = (theme or {}).get("background", PAGE)
    mid = colour.get("scale", {}).get("domainMid", colour.get("scale", {}).get("domain", [0, 0.0])[1])
    rows = sorted(set(MIDDLE_ROWS + [mid - 0.1, mid, mid + 0.1]))
    data = pa.table({"k": [f"c{i}" for i in range(len(rows))], "r": ["one"] * len(rows), "v": rows})
    spec = {"rect": lambda c: core.ChartSpec(mark="rect", x="k", y="r", color=c),
            "point": lambda c: core.ChartSpec(mark="point", x="v", y="r", color=c),
            "bar": lambda c: core.ChartSpec(mark="bar", x="k", y="v", color=c)}[mark]
    root = tree(render(spec(core.EncodingSpec("v", **colour)), data, viewport=(480.0, 240.0),
                       **({"theme": theme} if theme else {})))
    drawn = [el.get("fill") for el in marks(root, "circle" if mark == "point" else "rect")]
    assert len(drawn) == len(rows)
    at = dict(zip(rows, drawn))
    middle, below, above = rgb(at[mid]), rgb(at[mid - 0.1]), rgb(at[mid + 0.1])
    assert max(middle) - min(middle) <= 3, at[mid]
    assert contrast(at[mid], page) >= NEUTRAL_FLOOR, (at[mid], page)
    # (just below leans to the low end's hue, just above to the high end's: their tints, the
    # colours less their lightness, point more nearly its way)
    low_end, high_end = rgb(at[rows[0]]), rgb(at[rows[-1]])
    assert lean(below, low_end) > lean(above, low_end) and lean(above, high_end) > lean(below, high_end), at
    assert below != middle != above
    # (the colour bar: the grey at the middle's place, its value labelled)
    stops = [(float(s.get("offset").rstrip("%")) / (100 if s.get("offset").endswith("%") else 1), s.get("stop-color"))
             for s in root.iter(SVG + "stop")]
    share = (mid - rows[0]) / (rows[-1] - rows[0])
    assert any(abs(o - share) < 1e-3 and c == at[mid] for o, c in stops), (share, stops)
    assert ("%g" % mid) in [t.text for t in root.iter(SVG + "text")]


# Colours the chart gives are its own: a range of colours is drawn as given, on any page, along
# its ramp, whether the chart configuration or the channel's own scale gives it.
@pytest.mark.parametrize("theme", [None, DARK], ids=["default", "dark"])
@pytest.mark.parametrize("where", ["chart_config", "scale"])
def test_a_colour_range_given_is_drawn_as_given(theme, where):
    given = ["#faf7f2", "#0b1020"]
    colour = {"field": "v", **({"scale": {"range": given}} if where == "scale" else {})}
    doc = {"mark": "point", "encoding": {**XY, "color": colour}}
    kw = {"theme": theme} if theme else {}
    if where == "chart_config":
        kw["chart_config"] = {"color": {"range": given}}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart(doc), CELLS, **kw))
    assert [str(w.message) for w in caught] == []
    drawn = fills(root)
    assert drawn[0] == "#faf7f2" and drawn[-1] == "#0b1020"
    stops = [s.get("stop-color") for s in root.iter(SVG + "stop")]
    assert stops[0] == "#faf7f2" and stops[-1] == "#0b1020"


# A range of colours on numbers is their ramp, from the lowest value to the highest (red, green
# and blue each evenly between the colours listed); what else the request gives that the ramp does
# not read is named.
@pytest.mark.parametrize("scale, ramp, unread", [
    ({"range": ["#000000", "#ff0000"]}, ["#000000", "#200000", "#400000", "#600000", "#800000", "#9f0000", "#bf0000",
                                         "#df0000", "#ff0000"], None),
    ({"range": ["#000000", "#ffffff", "#0000ff"]}, ["#000000", "#404040", "#808080", "#bfbfbf", "#ffffff", "#bfbfff",
                                                    "#8080ff", "#4040ff", "#0000ff"], None),
    ({"range": ["#000000", "#ff0000"], "domain": ["a", "b"]}, None, "'domain' in color.scale (kept but not read"),
    ({"range": ["#ff0000"]}, None, "'scale' in color (kept but not read"),
])
def test_a_range_of_colours_on_numbers_is_their_ramp(scale, ramp, unread):
    spec = core.ChartSpec(mark="point", x="x", y="y", color=core.EncodingSpec("v", scale=scale))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(spec, CELLS, viewport=(320.0, 240.0)))
    said = [str(w.message) for w in caught]
    if unread:
        assert len(said) == 1 and unread in said[0], said
    else:
        assert said == [] and fills(root) == ramp


# A scheme's colours given to categories, ordinals and bins stand out from the page (light or
# dark) as a continuous colour's do: evenly along the stretch of the scheme it draws from (a
# diverging scheme's middle category in its grey apart from the page). A range of colours the
# chart gives is drawn as given.
GRADES = pa.table({"grade": list("ABCDE"), "n": [1.0, 2.0, 3.0, 4.0, 5.0], "y": [1.0] * 5})


@pytest.mark.parametrize("theme", [None, DARK], ids=["default", "dark"])
@pytest.mark.parametrize("how", ["scale", "nominal", "ordinal", "bins"])
@pytest.mark.parametrize("scheme", SCHEMES)
def test_scheme_colours_of_categories_and_bins_stand_out_from_the_page(scheme, how, theme):
    page = (theme or {}).get("background", PAGE)
    colour = {"scale": lambda: core.EncodingSpec("grade", scale={"scheme": scheme}),
              "nominal": lambda: core.EncodingSpec("grade", "N", scheme=scheme),
              "ordinal": lambda: core.EncodingSpec("grade", "O", scheme=scheme),
              "bins": lambda: core.EncodingSpec("n", scale={"type": "bin-ordinal", "bins": [0.5, 1.5, 2.5, 3.5, 4.5, 5.5],
                                                            "scheme": scheme})}[how]()
    spec = core.ChartSpec(mark="point", x="n", y="y", color=colour)
    root = tree(render(spec, GRADES, viewport=(320.0, 240.0), **({"theme": theme} if theme else {})))
    drawn = fills(root)
    assert len(drawn) == 5 and len(set(drawn)) == 5
    floor = NEUTRAL_FLOOR if scheme in DIVERGING else FLOOR
    for c in drawn:
        assert contrast(c, page) >= floor, (c, page)
    if scheme in DIVERGING:  # (the middle of five)
        assert len(set(rgb(drawn[2]))) == 1


@pytest.mark.parametrize("theme", [None, DARK], ids=["default", "dark"])
def test_a_range_of_colours_for_categories_is_drawn_as_given(theme):
    given = ["#faf7f2", "#0b1020", "#f0f0f0", "#101010", "#fefefe"]
    spec = core.ChartSpec(mark="point", x="n", y="y", color=core.EncodingSpec("grade", scale={"range": given}))
    assert fills(tree(render(spec, GRADES, viewport=(320.0, 240.0), **({"theme": theme} if theme else {})))) == given
