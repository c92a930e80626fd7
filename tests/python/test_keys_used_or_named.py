"""Every key and word a chart gives either changes the drawing or is named in the UnreadKeys
warning: the mark style of each mark, the scales of colour, size and opacity, the legend options
of the other legend kind and the text baselines; and input that is valid draws."""
import json
import math
import re
import warnings

import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import chart
from test_guides_show_marks import MARKS, mark_doc, matrix_table
from transform_constructor_table import CASES as TRANSFORM_CASES, SIGNATURES

ADVICE = "these keys are not read and the chart is drawn without them: check their spelling and where they stand"


def drawn(spec, data, **kw):
    """The SVG of a chart and the entries of its UnreadKeys warning ("" when none)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = core.render_svg(spec, data, viewport=(400.0, 300.0), config={"embed_fonts": False}, **kw)
    found = [str(w.message) for w in caught if str(w.message).startswith("UnreadKeys")]
    assert len(found) <= 1
    entries = found[0].split('keys: "', 1)[1].rsplit(f'", advice: "{ADVICE}"', 1)[0] if found else ""
    return svg, entries


# ---------------------------------------------------------------- mark styles, mark x key

ROWS = matrix_table(0, 0).append_column("long", pa.array([f"label number {i}" for i in range(9)]))
STYLE_VALUES = {
    "size": [200.0, 5.0], "stroke": ["#ff0000"], "fill": ["#00ff00"], "opacity": [0.5], "corner_radius": [4.0],
    "stroke_width": [5.0], "stroke_dash": [[3.0, 2.0]], "font_size": [30.0], "font_weight": ["bold"],
    "align": ["left", "right"], "baseline": ["top", "bottom"], "dx": [10.0], "dy": [10.0], "angle": [30.0],
    "detail": ["g"], "cmap": ["magma"], "interpolate": ["step"], "stroke_cap": ["round", "square"],
    "stroke_join": ["round", "bevel"], "filled": [False, True], "shape": ["square"], "limit": [2],
    "band_size": [5.0, 50.0], "line": [True, False], "borders": [True, False], "leader_line": [True, False],
    "width": [5.0, 50.0], "height": [5.0, 50.0],
}
# What a key is drawn beside: a stroke's width, dashes, caps and joins show on a stroke; a label
# is moved by both offsets.
BESIDE = {"stroke_width": [{}, {"stroke": "#ff0000"}], "stroke_dash": [{}, {"stroke": "#ff0000", "stroke_width": 3.0}],
          "stroke_cap": [{}, {"stroke": "#ff0000", "stroke_width": 6.0, "stroke_dash": [4.0, 4.0]}],
          "stroke_join": [{}, {"stroke": "#ff0000", "stroke_width": 6.0}], "dx": [{}, {"dy": 1.0}],
          "dy": [{}, {"dx": 1.0}]}


def mark_forms(mark):
    """The charts of a mark that its keys are tried on: its plain form, and the forms that read more."""
    base = mark_doc(mark)
    forms = [base]
    if mark in ("text", "label"):  # (a limit cuts long texts)
        forms.append(base | {"encoding": base["encoding"] | {"text": {"field": "long"}}})
    if mark == "rect":  # cells with texts; range bars on bands
        forms.append({"mark": "rect", "encoding": {"x": {"field": "g"}, "y": {"field": "k"}, "text": {"field": "k"}}})
        forms.append({"mark": "rect", "encoding": {"x": {"field": "k"}, "y": {"field": "y"}, "y2": {"field": "y2"}}})
    if mark == "polygon":  # a colour of numbers through the colour map
        forms.append(base | {"encoding": base["encoding"] | {"color": {"field": "n"}}})
    if mark == "image":  # a raster
        forms.append({"mark": "image", "encoding": {"x": {"field": "x_min"}, "x2": {"field": "x_max"},
                                                    "y": {"field": "y_min"}, "y2": {"field": "y_max"}},
                      "transforms": [{"type": "raster", "x": "x", "y": "y", "resolution": [4, 4]}]})
    return forms


@pytest.mark.parametrize("mark", MARKS)
def test_a_mark_style_key_changes_the_drawing_or_is_named_with_the_marks_that_read_it(mark):
    article = "an" if mark[0] in "aeiou" else "a"
    for key, values in STYLE_VALUES.items():
        changes = named = False
        for form in mark_forms(mark):
            if key == "detail" and "transforms" in form:
                continue  # (a raster has no column g to part it by)
            for beside in BESIDE.get(key, [{}]):
                plain, _ = drawn(chart(form | ({"mark_style": beside} if beside else {})), ROWS)
                for v in values:
                    svg, entries = drawn(chart(form | {"mark_style": beside | {key: v}}), ROWS)
                    if f"'{key}' in mark_style" not in entries:
                        changes = changes or svg != plain
                        continue
                    named = True
                    assert svg == plain, (key, v)  # a key named is not drawn
                    if not (mark == "label" and key in ("dx", "dy")):
                        # (a key the mark reads in other forms: kept but not read in this one)
                        assert (f"'{key}' in mark_style ({article} {mark} mark does not read it; " in entries
                                or f"'{key}' in mark_style (kept but not read: " in entries)
        assert changes or named, (mark, key)


# A rect writes its cells' values only with a text channel, and a polygon takes its colours from
# the colour map only when its colour holds numbers: in their other forms the key is named.
@pytest.mark.parametrize("mark, form, key, value, read", [
    ("rect", 0, "font_size", 30.0, False), ("rect", 1, "font_size", 30.0, True),
    ("polygon", 0, "cmap", "magma", False), ("polygon", 1, "cmap", "magma", True),
])
def test_a_key_read_in_some_forms_of_a_mark_is_named_in_the_others(mark, form, key, value, read):
    doc = mark_forms(mark)[form]
    plain, _ = drawn(chart(doc), ROWS)
    svg, entries = drawn(chart(doc | {"mark_style": {key: value}}), ROWS)
    why = {"font_size": "a rect writes its cells' values only with a text channel",
           "cmap": "a polygon takes its colours from the colour map only when its colour holds numbers"}[key]
    if read:
        assert svg != plain and entries == ""
    else:
        assert svg == plain and entries == f"'{key}' in mark_style (kept but not read: {why})"
    # a chart's style its layers share is read where any layer reads it
    layered = chart(doc | {"mark_style": {key: value}, "layers": [{"mark": mark}, {"mark": "text" if key == "font_size"
                                                                                  else "image"}]})
    assert f"'{key}' in mark_style" not in drawn(layered, ROWS)[1]


# A stroke's width shows only on a stroke: on marks drawn filled and unstroked it is named until
# a 'stroke' colour (or a hollow point, an area's line or borders) draws one.
@pytest.mark.parametrize("mark", ["point", "bar", "area", "rect", "polygon", "ribbon", "arc"])
@pytest.mark.parametrize("beside, read", [
    ({}, False), ({"stroke": "#ff0000"}, True), ({"filled": False}, "point"), ({"line": True}, "area"),
    ({"borders": True}, "area"),
])
def test_a_stroke_width_without_a_stroke_is_named(mark, beside, read):
    form = mark_forms(mark)[0]
    plain, before = drawn(chart(form | ({"mark_style": beside} if beside else {})), ROWS)
    svg, entries = drawn(chart(form | {"mark_style": beside | {"stroke_width": 5.0}}), ROWS)
    if read is True or read == mark:
        assert svg != plain and "'stroke_width'" not in entries
    else:
        article = "an" if mark[0] in "aeiou" else "a"
        assert svg == plain and entries.endswith(
            f"'stroke_width' in mark_style (kept but not read: {article} {mark} mark is drawn without a stroke; give "
            "a 'stroke' colour to draw one)")


@pytest.mark.parametrize("doc, entry", [
    ({"mark": "tick", "mark_style": {"stroke_dash": [3, 2], "size": 30}},
     "'size' in mark_style (a tick mark does not read it; point marks do); 'stroke_dash' in mark_style (a tick mark "
     "does not read it; line, bar, rule, rect, segment and arc marks do)"),
    ({"mark": "bar", "mark_style": {"width": 5}}, "'width' in mark_style (a bar mark does not read it; image marks do)"),
    ({"mark": "text", "mark_style": {"stroke": "#ff0000"}},
     "'stroke' in mark_style (a text mark does not read it; point, line, bar, area, rule, tick, rect, polygon, ribbon, "
     "segment, arc and geoshape marks do)"),
    ({"mark": "label", "mark_style": {"dx": 10}},
     "'dx' in mark_style (kept but not read: a label is moved by dx and dy given together, and is otherwise placed "
     "clear of the marks)"),
    ({"mark": "point", "mark_style": {"font_size": 30}, "layers": [{"mark": "point"}, {"mark": "line"}]},
     "'font_size' in mark_style (the point and line marks drawn with it do not read it; text, rect and label marks "
     "do)"),
    ({"mark": "point", "layers": [{"mark": "line", "mark_style": {"shape": "square"}}]},
     "'mark' in the chart (a chart with layers draws its layers alone, and none of them is a point: add "
     "{\\\"mark\\\": \\\"point\\\"} to layers to draw its points); 'shape' in layers[0].mark_style (a line mark does "
     "not read it; point marks do)"),
    ({"mark": "point", "mark_style": {"size": 90}, "layers": [{"mark": "point", "mark_style": {"size": 9}}]},
     "'mark_style' in the chart (kept but not read: every layer draws with a mark_style of its own)"),
    ({"mark": "point", "mark_style": {"interpolate": "monotone"}},  # (its word is not named besides)
     "'interpolate' in mark_style (a point mark does not read it; line and area marks do)"),
])
def test_unread_mark_style_keys_are_named_where_they_stand(doc, entry):
    doc = {"encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "text": {"field": "k"}}} | doc
    if doc["mark"] not in ("text", "label"):
        del doc["encoding"]["text"]
    assert drawn(chart(doc), ROWS)[1] == entry


# ---------------------------------------------------------------- text baselines

TEXTS = pa.table({"x": [1.0, 2.0, 3.0], "y": [3.0, 1.0, 2.0], "k": ["a", "b", "c"]})


def texts_on(baseline=None, stored=False):
    doc = {"mark": "text", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "text": {"field": "k"}}}
    if baseline is not None:
        doc["mark_style"] = {"baseline": baseline}
    return chart(doc) if stored else core.ChartSpec(mark="text", x="x", y="y", text="k", mark_style=doc.get("mark_style"))


@pytest.mark.parametrize("words, written", [
    (["top", "hanging", "text-before-edge"], ' dominant-baseline="hanging"'),
    (["middle", "center", "central"], ' dominant-baseline="central"'),
    (["bottom", "ideographic", "text-after-edge"], ' dominant-baseline="text-after-edge"'),
    (["alphabetic"], None),
])
def test_each_baseline_word_draws_its_baseline(words, written):
    plain = drawn(texts_on(), TEXTS)[0]
    for word in words:
        svg, entries = drawn(texts_on(word), TEXTS)
        assert entries == ""
        assert svg == drawn(texts_on(words[0]), TEXTS)[0]  # synonyms draw alike
        if written:
            assert svg.count(written) == 3 and svg != plain
        else:
            assert svg == plain


@pytest.mark.parametrize("word, closest", [("bogus", None), ("Top", "top"), ("baseline", None), ("centre", "center")])
def test_other_baselines_are_refused_from_python_and_named_from_json(word, closest):
    with pytest.raises(ValueError) as info:
        texts_on(word)
    assert str(info.value) == (
        "mark_style.baseline must be one of [top, hanging, text-before-edge, middle, center, central, alphabetic, "
        f"bottom, ideographic, text-after-edge], got '{word}'" + (f" (closest: '{closest}')" if closest else ""))
    svg, entries = drawn(texts_on(word, stored=True), TEXTS)
    assert entries == (f"'{word}' in mark_style.baseline (not one of [top, hanging, text-before-edge, middle, center, "
                       "central, alphabetic, bottom, ideographic, text-after-edge]" +
                       (f", closest '{closest}'" if closest else "") + ": on the alphabetic baseline)")
    assert svg == drawn(texts_on(), TEXTS)[0]


# ---------------------------------------------------------------- legend options of the other kind

LEGEND_ROWS = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [4.0, 1.0, 3.0, 2.0], "g": ["a", "b", "c", "d"],
                        "v": [1.0, 20.0, 60.0, 99.0]})
NO_BAR = "the chart has no colour bar, which only a continuous colour has; its legend lists the categories"
A_BAR = ("the legend is a colour bar, laid along the side it stands on; entries of categories are laid out in columns "
         "and a direction")


@pytest.mark.parametrize("key, value, kind", [
    ("gradientLength", 60, "bar"), ("gradient_length", 60, "bar"), ("gradientThickness", 30, "bar"),
    ("tickCount", 2, "bar"), ("values", ["1", "99"], "bar"), ("tickLabels", ["p", "q", "r", "s", "t"], "bar"),
    ("format", ".3f", "bar"), ("columns", 2, "list"), ("direction", "horizontal", "list"),
])
def test_a_legend_option_is_drawn_by_its_kind_of_legend_and_named_on_the_other(key, value, kind):
    for field, own in (("g", kind == "list"), ("v", kind == "bar")):
        plain = drawn(core.ChartSpec(mark="point", x="x", y="y", color=field), LEGEND_ROWS)[0]
        svg, entries = drawn(core.ChartSpec(mark="point", x="x", y="y", color=core.EncodingSpec(field, legend={key: value})),
                             LEGEND_ROWS)
        if own:
            assert svg != plain and entries == ""
        else:
            assert svg == plain
            assert entries == f"'{key}' in color.legend (kept but not read: {NO_BAR if kind == 'bar' else A_BAR})"


# The colour's own format labels a colour bar; a legend of categories writes each as its text,
# and says so (a time column drawn as categories, as an ordinal, alike).
@pytest.mark.parametrize("field, fmt, kind", [
    ("v", ".3f", "bar"), ("g", ".3f", "list"), ("month", "%B", "list"), ("v", ".3f", "list"),
])
def test_a_colour_format_labels_a_colour_bar_and_is_named_on_a_legend_of_categories(field, fmt, kind):
    import datetime as dt
    rows = LEGEND_ROWS.append_column("month", pa.array([dt.date(2023, m, 1) for m in (1, 2, 3, 4)], pa.date32()))
    channel = {"type_": "nominal"} if kind == "list" and field == "v" else {"type_": "ordinal"} if field == "month" else {}
    plain = drawn(core.ChartSpec(mark="point", x="x", y="y", color=core.EncodingSpec(field, **channel)), rows)[0]
    svg, entries = drawn(core.ChartSpec(mark="point", x="x", y="y",
                                        color=core.EncodingSpec(field, format=fmt, **channel)), rows)
    if kind == "bar":
        assert svg != plain and entries == ""
    else:
        assert svg == plain
        assert entries == ("'format' in color (kept but not read: the legend lists the categories, each as its "
                           "text; a format labels the values of a colour bar)")


# ---------------------------------------------------------------- valid input draws

SERIES = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [4.0, 1.0, 3.0, 2.0], "z": [10.0, 30.0, 20.0, 40.0],
                   "g": ["a", "b", "c", "a"]})


def test_a_secondary_axis_of_an_area_is_drawn_as_its_line():
    def secondary(mark):
        return drawn(core.ChartSpec(mark="point", x="x", y="y"), SERIES,
                     chart_config={"structural": [{"type": "secondary_y", "field": "z", "mark": mark}]})
    area, line = secondary("area"), secondary("line")
    assert area == line and area[1] == "" and area[0].count("<path") == line[0].count("<path") > 0


@pytest.mark.parametrize("compose, words", [
    (core.compose_svg_vertical, {"start": "left", "middle": "center", "end": "right"}),
    (core.compose_svg_horizontal, {"start": "top", "middle": "center", "end": "bottom"}),
])
def test_compose_takes_the_alignment_synonyms_chart_words_take(compose, words):
    cells = [drawn(core.ChartSpec(mark="point", x="x", y="y"), SERIES)[0],
             core.render_svg(core.ChartSpec(mark="point", x="x", y="y"), SERIES, viewport=(200.0, 120.0),
                             config={"embed_fonts": False})]
    for synonym, word in words.items():
        assert compose(cells, align=synonym) == compose(cells, align=word)
    assert len({compose(cells, align=w) for w in words.values()}) == 3


TIMES = pa.table({"t": pa.array([5 * 3600000, 30 * 3600000, 70 * 3600000], pa.timestamp("ms")), "y": [1.0, 3.0, 2.0],
                  "g": ["a", "b", "c"]})


@pytest.mark.parametrize("channel, untyped, typed, data", [
    ("y", {"domain": [0, 20]}, {"type": "linear", "domain": [0, 20]}, SERIES),
    ("y", {"domain": [0, 20], "nice": True, "padding": 0.2}, {"type": "linear", "domain": [0, 20], "nice": True,
                                                              "padding": 0.2}, SERIES),
    ("x", {"nice": True}, {"type": "time", "nice": True}, TIMES),  # (instants: a time scale)
    ("x", {"range": [10, 300]}, {"type": "time", "range": [10, 300]}, TIMES),
])
def test_a_scale_without_a_type_is_the_channels_own(channel, untyped, typed, data):
    x = "t" if data is TIMES else "x"
    def with_scale(scale):
        enc = {"x": x, "y": "y"} | {channel: core.EncodingSpec(x if channel == "x" else "y", scale=scale)}
        return core.ChartSpec(mark="point", **enc)
    assert drawn(with_scale(untyped), data) == drawn(with_scale(typed), data)
    assert drawn(with_scale(untyped), data)[0] != drawn(core.ChartSpec(mark="point", x=x, y="y"), data)[0]
    stored = core.ChartSpec.from_json(with_scale(untyped).to_json())
    assert stored == with_scale(untyped) and '"type"' not in json.dumps(json.loads(stored.to_json())["encoding"][channel])


def first_default_calls():
    seen = {}
    for cls, call, outcome in TRANSFORM_CASES:
        if outcome.startswith("repr") and cls not in seen and cls != "AggregateOp":
            seen[cls] = call
    return sorted(seen.items())


@pytest.mark.parametrize("cls, call", first_default_calls())
def test_a_stored_transform_without_its_optional_keys_takes_the_constructors_defaults(cls, call):
    made = eval(cls + call, dict(vars(core)))
    full = json.loads(core.ChartSpec(mark="point", transforms=[made]).to_json())["transforms"][0]
    # (the keys of its positional arguments, and those no argument takes: the JSON form gives them)
    signature = SIGNATURES[cls].strip("()")
    positional = signature.split("*")[0].replace(" ", "").strip(",").split(",")
    needed = {k: v for k, v in full.items() if k == "type" or k in positional or f"{k}=" not in signature}
    stored = core.ChartSpec.from_json(json.dumps({"mark": "point", "transforms": [needed]}))
    assert stored == core.ChartSpec(mark="point", transforms=[made])
    layered = core.ChartSpec.from_json(json.dumps({"mark": "point", "layers": [{"mark": "point", "transforms": [needed]}]}))
    assert layered.layers[0]["transforms"][0] == full


# ---------------------------------------------------------------- scales of colour, size and opacity

VALUES = pa.table({"x": [1.0, 2.0, 3.0, 4.0, 5.0], "y": [4.0, 1.0, 3.0, 2.0, 5.0], "g": ["a", "b", "c", "a", "b"],
                   "v": [1.0, 20.0, 60.0, 99.0, 45.0]})
SCALE_KEYS = {
    "linear": ["domain", "range", "padding", "scheme", "nice", "zero"], "log": ["base", "domain", "range", "padding",
                                                                             "scheme", "nice"],
    "time": ["domain", "range", "padding", "scheme", "nice"], "utc": ["domain", "range", "padding", "scheme", "nice"],
    "symlog": ["constant", "domain", "range", "padding", "scheme", "nice"],
    "pow": ["exponent", "domain", "range", "padding", "scheme"], "sqrt": ["domain", "range", "padding", "scheme"],
    "ordinal": ["domain", "range", "padding"], "band": ["domain", "padding", "paddingInner", "paddingOuter", "align"],
    "point": ["domain", "padding", "align", "reverse"], "sequential": ["scheme", "domain", "reverse"],
    "diverging": ["scheme", "domain", "domainMid"], "quantize": ["domain", "range"], "bin-ordinal": ["bins", "scheme"],
}


def scale_value(channel, kind, key):
    categories = kind in ("ordinal", "band", "point")
    if key == "domain":
        return ["c", "b", "a"] if categories else [5.0, 80.0]
    if key == "range":
        if kind == "quantize" or (channel == "color" and categories):
            return ["red", "green", "blue"]
        return {"color": [0.2, 0.8], "opacity": [0.2, 0.5], "size": [10.0, 400.0]}[channel]
    return {"padding": 0.3, "scheme": "magma", "nice": True, "zero": True, "base": 2.0, "constant": 5.0,
            "exponent": 3.0, "paddingInner": 0.3, "paddingOuter": 0.3, "align": 0.2, "reverse": True,
            "domainMid": 20.0, "bins": [0.0, 50.0, 100.0]}[key]


def with_scale(channel, field, scale):
    return core.ChartSpec(mark="point", x="x", y="y", **{channel: core.EncodingSpec(field, scale=scale)})


# (clamp is left out: these channels clamp whatever it says, a value beyond the domain taking the
# range's end)
@pytest.mark.parametrize("channel, field", [("color", "v"), ("color", "g"), ("size", "v"), ("size", "g"),
                                            ("opacity", "v")])
def test_a_scale_key_changes_the_drawing_or_is_named(channel, field):
    for kind, keys in SCALE_KEYS.items():
        for key in keys:
            # (nice and zero show on a domain of the request's own, a log's base on a nice one)
            beside = {"domain": [5.0, 80.0]} if key in ("nice", "zero") else {"nice": True} if key == "base" else {}
            plain, _ = drawn(with_scale(channel, field, {"type": kind, **beside}), VALUES)
            svg, entries = drawn(with_scale(channel, field, {"type": kind, **beside,
                                                             key: scale_value(channel, kind, key)}), VALUES)
            # (the key itself, or the whole request of a kind the channel does not draw)
            named = f"'{key}' in {channel}.scale (kept but not read: " in entries
            assert named or svg != plain or f"'{kind}' in {channel}.scale (kept but not read: " in entries, (kind, key)
            assert not named or svg == plain, (kind, key, entries)


def radii(svg):
    return [float(r) for r in re.findall(r'<circle [^>]*r="([0-9.]+)"', svg)]


def plot_of(svg):
    """The marks of the plot (its clipped group): not the legend's keys."""
    plot = svg[svg.index('clip-path="url'):]
    return plot[:plot.index("</g>")]


def fills_of(svg):
    return re.findall(r'<circle [^>]*fill="([^"]+)"', plot_of(svg))


def size_radius(area):
    return math.sqrt(area / math.pi)


SIZES = (4.0, 36.0)  # the theme's size range


@pytest.mark.parametrize("scale, expected", [
    ({"type": "linear", "domain": [0, 1000]}, lambda v: core.LinearScale(domain=[0, 1000], range=SIZES).scale(v)),
    ({"type": "sqrt"}, lambda v: core.SqrtScale(domain=[0, 100], range=SIZES).scale(v)),  # (the data's, niced)
    ({"type": "pow", "exponent": 3, "range": [10, 400]},
     lambda v: core.PowScale(domain=[0, 100], range=[10, 400], exponent=3).scale(v)),
    ({"type": "log", "domain": [1, 100]}, lambda v: core.LogScale(domain=[1, 100], range=SIZES).scale(v)),
    ({"type": "linear", "domain": [5, 50]},  # (beyond the domain, the range's end)
     lambda v: core.LinearScale(domain=[5, 50], range=SIZES, clamp=True).scale(v)),
])
def test_sizes_are_drawn_as_their_scale_class_says(scale, expected):
    svg, entries = drawn(with_scale("size", "v", scale), VALUES)
    assert entries == ""
    assert radii(svg)[:5] == pytest.approx([size_radius(expected(v)) for v in VALUES["v"].to_pylist()], abs=2e-3)


@pytest.mark.parametrize("size, categories", [
    ("g", ["a", "b", "c"]),  # a column of texts
    (core.EncodingSpec("g", "ordinal"), ["a", "b", "c"]),
    (core.EncodingSpec("v", "ordinal"), ["1", "20", "45", "60", "99"]),  # numbers as categories, ascending
    (core.EncodingSpec("g", scale={"type": "ordinal", "domain": ["c", "b", "a"]}), ["c", "b", "a"]),
])
def test_sizes_of_categories_lie_along_the_range_in_their_order(size, categories):
    svg, entries = drawn(core.ChartSpec(mark="point", x="x", y="y", size=size), VALUES)
    assert entries == ""
    scale = core.OrdinalScale(domain=categories, range=list(SIZES))
    field = size if isinstance(size, str) else size.field
    rows = [str(v) if isinstance(v, str) else format(v, "g") for v in VALUES[field].to_pylist()]
    assert radii(svg)[:5] == pytest.approx([size_radius(scale.scale(c)) for c in rows], abs=2e-3)
    legend = [t for t in re.findall(r">([^<]+)</text>", svg)][-len(categories):]
    assert legend == categories  # a size legend of the categories, in their order


OPACITIES = (0.1, 1.0)  # the theme's opacity range


def alphas_of(svg):
    """The opacity of each point (its fill's alpha) or bar (its fill-opacity)."""
    points = [f.rsplit(",", 1)[1].rstrip(")") if f.startswith("rgba(") else "1" for f in fills_of(svg)]
    bars = re.findall(r'<rect [^>]*fill="#2563eb"(?: fill-opacity="([0-9.]+)")?', plot_of(svg))
    return [float(a or 1) for a in points or bars]


# Opacities of categories lie along the range in their order, as sizes of categories do: a
# column of texts, a nominal or ordinal type (numbers as categories, ascending), an ordinal
# domain; a row whose category has none is drawn (bars) or left out (points) as without a value.
@pytest.mark.parametrize("mark", ["point", "bar"])
@pytest.mark.parametrize("opacity, categories", [
    ("g", ["a", "b", "c"]),  # a column of texts
    (core.EncodingSpec("g", "ordinal"), ["a", "b", "c"]),
    (core.EncodingSpec("v", "nominal"), ["1", "20", "45", "60", "99"]),
    (core.EncodingSpec("g", scale={"type": "ordinal", "domain": ["c", "b", "a"]}), ["c", "b", "a"]),
])
def test_opacities_of_categories_lie_along_the_range_in_their_order(opacity, categories, mark):
    x = "g" if mark == "bar" else "x"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg, entries = drawn(core.ChartSpec(mark=mark, x=x, y="y", opacity=opacity), VALUES)
    assert entries == "" and [str(w.message) for w in caught] == []
    scale = core.OrdinalScale(domain=categories, range=list(OPACITIES))
    field = opacity if isinstance(opacity, str) else opacity.field
    rows = [str(v) if isinstance(v, str) else format(v, "g") for v in VALUES[field].to_pylist()]
    assert alphas_of(svg) == pytest.approx([scale.scale(c) for c in rows], abs=3e-3)


def test_an_opacity_takes_its_requested_range():
    svg, entries = drawn(with_scale("opacity", "v", {"type": "linear", "range": [0, 0.5]}), VALUES)
    scale = core.LinearScale(domain=[1, 99], range=[0, 0.5])
    alphas = [float(f.rsplit(",", 1)[1].rstrip(")")) for f in fills_of(svg)]
    assert entries == "" and alphas == pytest.approx([scale.scale(v) for v in VALUES["v"].to_pylist()], abs=3e-3)


# A log scale of sizes or opacities has no place for 0 or a value of the other sign than its
# domain's: such rows are left out and counted, as a log axis leaves them out, never drawn at the
# domain's end as though they were its value.
@pytest.mark.parametrize("channel, mark", [("size", "point"), ("opacity", "point"), ("opacity", "bar"),
                                           ("opacity", "rule")])
@pytest.mark.parametrize("values, domain, kept, sign", [
    ([0.0, -2.0, 10.0, 100.0], None, 2, "positive"), ([-10.0, 3.0, -100.0, 0.0], [-100, -1], 2, "negative"),
    ([1.0, 10.0, 100.0, 5.0], None, 4, None), ([-10.0, -3.0, -100.0, -1.0], None, 4, None),
])
def test_a_log_size_or_opacity_leaves_out_what_it_cannot_place(channel, mark, values, domain, kept, sign):
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [1.0, 2.0, 3.0, 4.0], "v": values})
    scale = {"type": "log", **({"domain": domain} if domain else {})}
    spec = core.ChartSpec(mark=mark, x="x", y="y", **{channel: core.EncodingSpec("v", scale=scale)})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = core.render_svg(spec, t, viewport=(400.0, 300.0), config={"embed_fonts": False})
    plot = svg[svg.index('clip-path="url'):]
    plot = plot[:plot.index("</g>")]
    assert len(re.findall(r"<(?:circle|path|rect|line)\b", plot)) == kept
    other = "0 or positive" if sign == "negative" else "0 or negative"
    expected = [] if sign is None else [f'LogScaleRowsLeftOut {{ channel: "{channel}", field: "v", count: {4 - kept}, '
                                        f'reason: "a log scale of {sign} values has no place for {other} values" }}']
    assert [str(w.message) for w in caught] == expected


def rgb(hex_colour):
    return [int(hex_colour[k:k + 2], 16) for k in (1, 3, 5)]


@pytest.mark.parametrize("scale, position", [
    ({"type": "log"}, lambda v: core.LogScale(domain=[1, 99]).scale(v)),
    ({"type": "sqrt"}, lambda v: core.SqrtScale(domain=[1, 99]).scale(v)),
    ({"type": "bin-ordinal", "bins": [0, 50, 100]},  # (a colour a bin, at the middles of equal parts of the stretch)
     lambda v: (core.BinOrdinalScale(bins=[0.0, 50.0, 100.0]).scale(v) + 0.5) / 4),
    ({"type": "quantize", "domain": [0, 90], "range": ["#000000", "#808080", "#ffffff"]}, None),
])
def test_colours_are_drawn_as_their_scale_class_says(testing, scale, position):
    svg, entries = drawn(with_scale("color", "v", scale), VALUES)
    assert entries == ""
    values = VALUES["v"].to_pylist()
    if position is None:
        quantize = core.QuantizeScale(domain=[0.0, 90.0], range=["#000000", "#808080", "#ffffff"])
        assert fills_of(svg)[:5] == [quantize.scale(v) for v in values]
        return
    # (a continuous colour draws from where the scheme stands out from the page; bins take evenly
    # spaced colours of that stretch)
    want = testing.sample_scheme("cool_blue", [position(v) for v in values], page="#faf7f2")
    for got, w in zip(fills_of(svg)[:5], want):
        assert max(abs(a - b) for a, b in zip(rgb(got), w[:3])) <= 1


def test_a_colour_ordinal_domain_orders_the_categories():
    svg, entries = drawn(with_scale("color", "g", {"type": "ordinal", "domain": ["c", "b", "a"]}), VALUES)
    plain = drawn(core.ChartSpec(mark="point", x="x", y="y", color="g"), VALUES)[0]
    assert entries == ""
    assert re.findall(r">([abc])</text>", svg) == ["c", "b", "a"]
    palette = {"a": fills_of(plain)[0], "b": fills_of(plain)[1], "c": fills_of(plain)[2]}  # (the first three rows)
    assert fills_of(svg)[:3] == [palette["c"], palette["b"], palette["a"]]  # c takes the first colour


# ---------------------------------------------------------------- cartesian decorations on a polar chart

WIND = pa.table({"d": ["N", "NE", "E", "SE", "S", "SW", "W", "NW"], "s": [3.0, 5, 2, 6, 4, 7, 1, 5],
                 "u": [1.0, 2, 3, 4, 5, 6, 7, 8]})
LEVEL = "kept but not read: a polar chart writes its names level around its circle"


# What stands along a straight axis (a second y axis, a broken axis, a span, turned labels) is
# not drawn on a polar chart, which has none, and is named: the chart is drawn as without it. On
# a chart of x and y it is drawn, and not named.
@pytest.mark.parametrize("config, channel, entry", [
    ({"structural": [{"type": "secondary_y", "field": "u"}]}, {},
     "'secondary_y' in chart_config.structural[0] (kept but not drawn: a polar chart has no straight side to stand a "
     "second y axis on)"),
    ({"structural": [{"type": "break_axis", "axis": "y", "gaps": [[2, 3]]}]}, {},
     "'break_axis' in chart_config.structural[0] (kept but not drawn: a polar chart's angle and radius are not "
     "broken)"),
    ({"annotations": [{"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1},
                      {"type": "span", "axis": "y", "start": 2, "end": 4, "label": "band"}]}, {},
     "'span' in chart_config.annotations[1] (kept but not drawn: a span is a band along a straight axis, which a "
     "polar chart has not)"),
    ({"axis_x": {"label_angle": 45}}, {}, f"'label_angle' in chart_config.axis_x ({LEVEL})"),
    ({}, {"axis": {"labelAngle": 45}}, f"'label_angle' in x.axis ({LEVEL})"),
], ids=["secondary_y", "break_axis", "span", "config-label-angle", "channel-label-angle"])
def test_cartesian_decorations_on_a_polar_chart_are_named_not_drawn(config, channel, entry):
    def doc(coord, with_config):
        d = {"mark": "bar", "encoding": {"x": {"field": "d", **(channel if with_config else {})}, "y": {"field": "s"}}}
        return chart(d | ({"coord": coord} if coord else {}))
    polar = {"kind": "polar"}
    without = config.get("annotations", [])[:1]  # (the other annotations are drawn)
    svg, entries = drawn(doc(polar, True), WIND, chart_config=config)
    plain, plain_entries = drawn(doc(polar, False), WIND, chart_config={"annotations": without} if without else {})
    assert entries == entry and plain_entries == ""
    assert svg == plain
    flat, flat_entries = drawn(doc(None, True), WIND, chart_config=config)
    assert flat_entries == "" and flat != drawn(doc(None, False), WIND)[0]
