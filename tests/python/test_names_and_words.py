"""Every name and value used or refused, with a message that sends the user the right way: closest
names in any letter case, the place of a value nested too deep, an expression's own faults, types
that agree with their channel, the columns a transform names, sort words, stored words of every
set, and the messages of common mistakes."""
import datetime
import json
import re
import warnings

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import chart, f, marks, render, tree

E = core.EncodingSpec
ADVICE = "these keys are not read and the chart is drawn without them: check their spelling and where they stand"


def drawn(spec, data, **kw):
    """The SVG and the texts of the warnings raised while rendering."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = render(spec, data, **kw)
    return svg, [str(w.message) for w in caught]


def unread_keys(spec, data, **kw):
    """The keys text of the one UnreadKeys warning, or None."""
    _, messages = drawn(spec, data, **kw)
    found = [m for m in messages if m.startswith("UnreadKeys")]
    assert len(found) <= 1
    return found[0].split('keys: "')[1].split('", advice')[0] if found else None


def refusal(call, kind=ValueError):
    with pytest.raises(kind) as info:
        call()
    return str(info.value)


# ---------------------------------------------------------------- a name but for letter case

WIDE = pa.table({**{f"c{i}": [1.0, 2.0] for i in range(12)}, "Revenue": [1.0, 2.0], "x": [1.0, 2.0]})
NARROW = pa.table({"Date": [1.0, 2.0], "Id": [1.0, 2.0], "sale": [1.0, 2.0], "x": [1.0, 2.0]})


@pytest.mark.parametrize("data, name, meant", [
    (WIDE, "REVENUE", "Revenue"),  # (among 14 columns, however far in spelling)
    (WIDE, "X", "x"),
    (NARROW, "DATE", "Date"),
    (NARROW, "ID", "Id"),
    (NARROW, "X", "x"),
    (NARROW, "SALE", "sale"),
    (NARROW, "Sale", "sale"),
])
def test_a_column_but_for_case_is_the_closest(data, name, meant):
    message = refusal(lambda: render(core.ChartSpec(mark="point", x=name, y="x"), data))
    assert message == f"unknown column '{name}' referenced by an encoding (channel x; closest column: '{meant}')"


@pytest.mark.parametrize("doc, kw, entry", [
    ({"encoding": {"x": {"field": "x"}, "y": {"field": "x"}, "COLOR": {"field": "x"}}}, {},
     "'COLOR' in encoding (closest accepted key: 'color')"),
    ({"encoding": {"x": {"field": "x", "TITLE": "t"}, "y": {"field": "x"}}}, {},
     "'TITLE' in encoding.x (closest accepted key: 'title')"),
    ({"mark_style": {"STROKE_WIDTH": 2}}, {}, "'STROKE_WIDTH' in mark_style (closest accepted key: 'stroke_width')"),
    ({}, {"config": {"BACKGROUND": "#fff"}}, "'BACKGROUND' in config (closest accepted key: 'background')"),
    ({}, {"chart_config": {"LEGEND": {}}}, "'LEGEND' in chart_config (closest accepted key: 'legend')"),
    ({}, {"chart_config": {"axis": {"Label_Angle": 30}}}, "'Label_Angle' in chart_config.axis (closest accepted key: "
                                                           "'label_angle')"),
])
def test_a_key_but_for_case_is_the_closest(doc, kw, entry):
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}}, **doc})
    assert unread_keys(spec, NARROW, **kw) == entry


# ---------------------------------------------------------------- a value nested too deep

def nested(n):
    v = []
    for _ in range(n):
        v = [v]
    return v


def cut(path):
    return path if len(path) <= 64 else path[:64] + f"\u2026 ({len(path)} bytes)"


@pytest.mark.parametrize("name, value, path", [
    ("sort", nested(127), "[0]" * 127),
    ("sort", nested(400), "[0]" * 127),
    ("scale", {"type": "linear", "domain": nested(127)}, "['domain']" + "[0]" * 126),
    ("legend", {"values": nested(127)}, "['values']" + "[0]" * 126),
    ("impute", {"value": nested(127)}, "['value']" + "[0]" * 126),
    ("condition", {"a": {"b": nested(126)}}, "['a']['b']" + "[0]" * 125),
])
def test_a_deep_argument_names_the_limit_and_its_place(name, value, path):
    message = refusal(lambda: E("a", **{name: value}))
    assert message == f"{name}: nested deeper than the 127 levels a chart's JSON may have, at {cut(path)}"


@pytest.mark.parametrize("call, text", [
    (lambda: core.ChartSpec(mark="point", x="x", y="x", layers=[
        {"mark": "point", "encoding": {"x": {"field": "x", "sort": nested(130)}}}]),
     "layers[0]: nested deeper than the 127 levels a chart's JSON may have, at "
     + cut("['encoding']['x']['sort']" + "[0]" * 124)),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="x"), NARROW, chart_config={"color": {"domain": nested(130)}}),
     "chart_config: nested deeper than the 127 levels a chart's JSON may have, at "
     + cut("['color']['domain']" + "[0]" * 125)),
])
def test_a_deep_value_in_a_dict_names_its_place(call, text):
    assert refusal(call) == text


# ---------------------------------------------------------------- expressions: their own fault first

@pytest.mark.parametrize("make", [core.DataFilter, lambda e: core.DataCalculate(e, "out")])
@pytest.mark.parametrize("expr, position, fault", [
    # a fault of syntax is said before any column is looked for
    ("datum['a'", 9, "expected ']', found the end of the expression"),
    ("(datum.zz", 9, "expected ')', found the end of the expression"),
    ("datum.zz +", 10, "expected a value"),
    ("datum.zz == 'x", 12, "unterminated string literal"),
    # a column has no fields or properties: the step after it is refused where it stands
    ("datum.v.foo * 100", 7, "'.foo' follows the column 'v', which has no fields or properties: datum.<column> "
                             "reads a column's value whole (a column named 'v.foo' is read as datum['v.foo'])"),
    ("datum.g.length > 0", 7, "'.length' follows the column 'g'"),
    ("datum['g']['x'] > 0", 10, "'['x']' follows the column 'g', which has no fields or properties"),
    ("datum.zz.length > 0", 8, "'.length' follows the column 'zz'"),
])
def test_an_expression_says_its_own_fault_before_its_fields(make, expr, position, fault):
    t = pa.table({"x": [1.0, 2.0], "v": [1.0, 2.0], "g": ["a", "b"]})
    message = refusal(lambda: render(core.ChartSpec(mark="point", x="x", y="x", transforms=[make(expr)]), t))
    assert f"expr error at position {position}: {fault}" in message
    assert "unknown column" not in message


# ---------------------------------------------------------------- types that agree with their channel

TYPED = pa.table({"x": [1.0, 2.0, 3.0], "x1": [1.5, 2.5, 3.5], "y": [1.0, 3.0, 2.0], "y1": [2.0, 4.0, 3.0],
                  "v": [1.0, 2.0, 3.0], "g": ["a", "b", "c"], "u": ["https://a.org", "https://b.org", "https://c.org"]})


def with_channel(channel, field, type_=None, mark="point", **kw):
    if channel in ("x2", "y2"):
        return core.ChartSpec(mark="rect", x="x", y="y", x2=E("x1", type_) if channel == "x2" else "x1",
                              y2=E("y1", type_) if channel == "y2" else "y1", **kw)
    return core.ChartSpec(mark=mark, x="x", y="y", **{channel: E(field, type_)}, **kw)


# Each channel with the types that say how it reads its column: drawn as without a type, silently.
@pytest.mark.parametrize("channel, field, type_, kw", [
    ("shape", "g", "nominal", {}),
    ("shape", "g", "ordinal", {}),
    ("href", "u", "nominal", {}),
    ("key", "g", "nominal", {}),
    ("x2", None, "quantitative", {}),
    ("y2", None, "quantitative", {}),
    ("x2", None, "quantitative", {"coord": "flip"}),
    ("opacity", "v", "quantitative", {}),
    ("stroke_width", "v", "quantitative", {}),
    ("stroke_opacity", "v", "quantitative", {}),
    ("stroke_dash", "v", "quantitative", {}),
    ("angle", "v", "quantitative", {}),
    ("fill_opacity", "v", "quantitative", {}),
])
def test_a_type_the_channel_reads_draws_silently(channel, field, type_, kw):
    typed, messages = drawn(with_channel(channel, field, type_, **kw), TYPED)
    assert [m for m in messages if m.startswith("UnreadKeys")] == []
    assert typed == render(with_channel(channel, field, **kw), TYPED)


# A type the channel cannot honour is named, with the way the channel reads its column.
@pytest.mark.parametrize("channel, field, type_, reads", [
    ("shape", "g", "quantitative", "shape draws its values as categories, as a nominal or ordinal type says"),
    ("href", "u", "temporal", "href reads its values as texts, as a nominal or ordinal type says"),
    ("x2", None, "nominal", "x2 is placed on the scale of x, which places numbers, as a quantitative or temporal type "
                            "says"),
    ("stroke_width", "v", "ordinal", "stroke_width reads its values as numbers, as a quantitative or temporal type "
                                     "says"),
])
def test_a_type_the_channel_cannot_honour_is_named(channel, field, type_, reads):
    assert unread_keys(with_channel(channel, field, type_), TYPED) == f"'type' in {channel} (kept but not read: {reads})"


def test_x2_on_categories_agrees_with_a_discrete_type():
    t = pa.table({"k": ["a", "b"], "k2": ["b", "a"], "y": [1.0, 2.0]})
    spec = core.ChartSpec(mark="rule", x="k", y="y", x2=E("k2", "nominal"))
    assert unread_keys(spec, t) is None
    assert unread_keys(core.ChartSpec(mark="rule", x="k", y="y", x2=E("k2", "quantitative")), t) == (
        "'type' in x2 (kept but not read: x2 is placed on the scale of x, which places categories, as a nominal or "
        "ordinal type says)")


# ---------------------------------------------------------------- a stored title's unknown key

@pytest.mark.parametrize("make", [
    lambda title: chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}}, "title": title}),
    lambda title: core.ChartSpec(mark="point", x="x", y="x", title=title),
])
def test_a_title_with_an_unknown_key_loads_and_names_it(make):
    spec = make({"text": "T", "fontSize": 20})
    assert unread_keys(spec, NARROW) == "'fontSize' in title (closest accepted key: 'font_size')"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert render(spec, NARROW) == render(make({"text": "T"}), NARROW)


# ---------------------------------------------------------------- sort words

SORTS = "[ascending, descending, x, y, -x, -y]"
FORMS = ("; a sort is also the categories in order, as a list, or by a field's values, as "
         '{"field": "v", "op": "sum", "order": "descending"}')


@pytest.mark.parametrize("sort, text", [
    ("desc", f"sort must be one of {SORTS}, got 'desc' (closest: 'descending')" + FORMS),
    ("Ascending", f"sort must be one of {SORTS}, got 'Ascending' (closest: 'ascending')" + FORMS),
    ("sideways", f"sort must be one of {SORTS}, got 'sideways'" + FORMS),
    ({"field": "v", "order": "desc"}, "sort.order must be one of [ascending, descending], got 'desc' (closest: "
                                      "'descending')"),
    ({"field": "v", "op": "summ"}, "sort.op must be one of [sum, mean, average, max, min, median, count], got 'summ' "
                                   "(closest: 'sum')"),
])
def test_a_sort_word_from_python_is_refused_with_its_words_and_the_closest(sort, text):
    assert refusal(lambda: E("g", sort=sort)) == text
    layer = [{"mark": "bar", "encoding": {"x": {"field": "g", "sort": sort}}}]
    assert refusal(lambda: core.ChartSpec(mark="bar", x="g", y="v", layers=layer)) == "layers[0].encoding.x." + text


@pytest.mark.parametrize("sort, entry", [
    ("desc", f"'desc' in encoding.x.sort (not one of {SORTS}, closest 'descending': the categories keep their order)"),
    ({"field": "v", "op": "summ"}, "'summ' in encoding.x.sort.op (not one of [sum, mean, average, max, min, median, "
                                   "count], closest 'sum': the categories keep their order)"),
])
def test_a_stored_sort_word_is_named_once_and_keeps_the_order(sort, entry):
    t = pa.table({"g": ["b", "a", "c"], "v": [1.0, 3.0, 2.0]})
    spec = chart({"mark": "bar", "encoding": {"x": {"field": "g", "sort": sort}, "y": {"field": "v"}}})
    svg, messages = drawn(spec, t)
    assert messages == ["UnreadKeys { count: 1, keys: " + json.dumps(entry) + ", advice: " + json.dumps(ADVICE) + " }"]
    assert svg == render(chart({"mark": "bar", "encoding": {"x": {"field": "g"}, "y": {"field": "v"}}}), t)


# ---------------------------------------------------------------- the columns a transform names

COLUMNS = pa.table({"v": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "w": [2.0, 1.0, 4.0, 3.0, 6.0, 5.0],
                    "g": ["a", "b", "a", "b", "a", "b"], "k": ["p", "p", "q", "q", "r", "r"],
                    "i": pa.array([2, 1, 0, 5, 4, 3], pa.int64()), "l": [[1.0], [2.0], [3.0], [4.0], [5.0], [6.0]],
                    "b": [0.0, 1.0, 0.0, 1.0, 1.0, 0.0]})
# Each transform with its column arguments (its JSON form, as transforms_json takes it).
STEPS = [
    {"type": "bin", "field": "v", "groupby": "g"},
    {"type": "bin_2d", "x": "v", "y": "w", "bins_x": {"kind": "sturges"}, "bins_y": {"kind": "sturges"}},
    {"type": "kde", "field": "v", "bandwidth": {"kind": "scott"}, "n": 16, "groupby": "g"},
    {"type": "smooth", "x": "v", "y": "w", "method": "lm", "bandwidth": 0.75, "degree": 1, "n": 10, "groupby": "g"},
    {"type": "aggregate", "ops": [{"field": "v", "fn": "mean", "as": "m"}], "groupby": ["g", "k"]},
    {"type": "summary", "field": "v", "groupby": ["g"], "error_fn": "stdev", "ci": 0.95, "n_boot": 10},
    {"type": "outliers", "field": "v", "groupby": ["g"], "extent": 1.5},
    {"type": "error_extent", "field": "v", "groupby": ["g"], "method": "stdev"},
    {"type": "box_stats", "field": "v", "groupby": ["g"]},
    {"type": "violin", "field": "v", "groupby": ["g"]},
    {"type": "kde2_d", "x": "v", "y": "w", "n": 8, "groupby": "g"},
    {"type": "qq", "field": "v"},
    {"type": "raster", "x": "v", "y": "w", "aggregate": "mean", "field": "w", "resolution": 4},
    {"type": "hex", "x": "v", "y": "w", "aggregate": "mean", "field": "w"},
    {"type": "swarm", "category": "g", "value": "v", "dodge": "k"},
    {"type": "unpivot", "id_vars": ["g"], "value_vars": ["v", "w"]},
    {"type": "reorder", "by": "i"},
    {"type": "letter_value", "value": "v", "group": "g", "k_depth": {"type": "tukey"}},
    {"type": "logistic", "x": "v", "y": "b", "n_grid": 10, "max_iter": 25, "tol": 1e-8},
    {"type": "glm", "x": "v", "y": "w", "family": "gaussian", "link": "identity", "n_grid": 10, "max_iter": 25,
     "tol": 1e-8},
    {"type": "robust", "x": "v", "y": "w", "n_grid": 10, "huber_c": 1.345, "max_iter": 25, "tol": 1e-8},
    {"type": "fold", "fields": ["v", "w"]},
    {"type": "pivot", "field": "k", "value": "v", "groupby": ["g"]},
    {"type": "join_aggregate", "aggregates": [{"field": "v", "fn": "sum", "as": "s"}], "groupby": ["g"]},
    {"type": "data_window", "ops": [{"op": "sum", "field": "v", "as": "s"}], "sort": ["v"], "groupby": ["g"]},
    {"type": "density_data", "field": "v", "groupby": ["g"]},
    {"type": "regression_data", "x": "v", "y": "w", "groupby": ["g"]},
    {"type": "loess_data", "x": "v", "y": "w", "groupby": ["g"]},
    {"type": "impute", "field": "v", "method": "value", "value": 0, "groupby": ["g"], "key": "k"},
    {"type": "flatten", "fields": ["l"]},
    {"type": "top_k", "n": 2, "field": "v", "op": "sum"},
    {"type": "data_stack", "field": "v", "groupby": ["g"], "sort": ["w"]},
    {"type": "data_bin", "field": "v"},
    {"type": "data_aggregate", "aggregates": [{"field": "v", "fn": "sum", "as": "s"}], "groupby": ["g"]},
]


def misnamed(steps):
    """Each column argument of each step named in capitals: (step, its argument's place, the column)."""
    for step in steps:
        for key, value in step.items():
            if key != "type" and isinstance(value, str) and value in COLUMNS.column_names:
                yield {**step, key: value.upper()}, key, value
            elif isinstance(value, list) and value and all(isinstance(c, str) for c in value):
                yield {**step, key: value[:-1] + [value[-1].upper()]}, f"{key}[{len(value) - 1}]", value[-1]
            elif isinstance(value, list) and value and isinstance(value[0], dict):
                yield {**step, key: [{**value[0], "field": value[0]["field"].upper()}]}, f"{key}[0].field", \
                    value[0]["field"]


@pytest.mark.parametrize("step, argument, column", list(misnamed(STEPS)))
def test_a_column_a_transform_names_is_checked_as_a_channels(step, argument, column):
    spec = core.ChartSpec(mark="point", x="v", y="w",
                          transforms_json=json.dumps([{"type": "filter", "predicate": "datum.v > 0"}, step]))
    assert refusal(lambda: render(spec, COLUMNS)) == (
        f"unknown column '{column.upper()}' referenced by a transform (transforms[1].{argument}; closest column: "
        f"'{column}')")


def test_a_transform_column_close_to_none_lists_the_columns():
    spec = core.ChartSpec(mark="bar", x="g", y="m", transforms=[core.Aggregate([core.AggregateOp("v", "mean", "m")],
                                                                               groupby=["region"])])
    assert refusal(lambda: render(spec, COLUMNS)) == (
        "unknown column 'region' referenced by a transform (transforms[0].groupby[0]; the columns are 'v', 'w', 'g', "
        "'k', 'i', 'l', 'b')")


# ---------------------------------------------------------------- stored words of every set

WORDS = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [1.0, 3.0, 2.0, 4.0], "g": ["a", "a", "b", "b"]})
XY = {"x": {"field": "x"}, "y": {"field": "y"}}


# A stored word outside its set loads, draws its fallback (the chart with the fallback's word)
# and is named once; the same word as a Python argument is refused.
@pytest.mark.parametrize("doc, word, fallback, entry", [
    ({"mark": "point", "encoding": XY, "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2},
                                                 "resolve": {"x": "WORD", "y": "independent"}}},
     "Shared", "shared", "'Shared' in facet.resolve.x (not one of [shared, independent], closest 'shared': the panels "
                         "share the axis)"),
    ({"mark": "arc", "encoding": {"x": {"field": "x"}}, "coord": {"kind": "polar", "direction": "WORD"}},
     "counterclockwise", "clockwise", "'counterclockwise' in coord.direction (not one of [clockwise, "
                                      "counter_clockwise], closest 'counter_clockwise': drawn clockwise)"),
    ({"mark": "arc", "encoding": {"x": {"field": "x"}}, "coord": {"kind": "polar", "theta": "WORD"}},
     "Y", "x", "'Y' in coord.theta (not one of [x, y], closest 'y': x is the angle)"),
    ({"mark": "point", "encoding": XY, "position": {"type": "jitter", "axis": "WORD", "seed": 1}},
     "X", "x", "'X' in position.axis (not one of [x, y, both], closest 'x': the marks are spread along x)"),
    ({"mark": "bar", "encoding": {"x": {"field": "g"}, "y": {"field": "y"}}, "position": {"type": "stack",
                                                                                           "offset": "WORD"}},
     "normalise", "zero", "'normalise' in position.offset (not one of [zero, normalize, center], closest "
                          "'normalize': stacked from zero)"),
    ({"mark": "bar", "encoding": {"x": {"field": "g"}, "y": {"field": "y"}}, "position": {"type": "stack",
                                                                                           "anchor": "WORD"}},
     "bottom", "top", "'bottom' in position.anchor (not one of [top, mid]: anchored at the top)"),
    ({"mark": "point", "encoding": {"x": {"field": "x", "type": "WORD"}, "y": {"field": "y"}}},
     "Quantitative", None, "'Quantitative' in encoding.x.type (not one of [quantitative, nominal, ordinal, temporal], "
                           "closest 'quantitative': read by the type of its column)"),
    ({"mark": "point", "encoding": XY, "layers": [{"mark": "point", "blend": "WORD"}]},
     "Additive", None, "'Additive' in layers[0].blend (not one of [normal, additive], closest 'additive': blended as "
                       "by default)"),
])
def test_a_stored_word_of_no_set_loads_draws_its_fallback_and_is_named_once(doc, word, fallback, entry):
    def with_word(w):
        text = json.dumps(doc).replace('"WORD"', json.dumps(w) if w is not None else "null")
        return core.ChartSpec.from_json(text)
    svg, messages = drawn(with_word(word), WORDS)
    assert [m for m in messages if m.startswith("UnreadKeys")] == [
        "UnreadKeys { count: 1, keys: " + json.dumps(entry) + ", advice: " + json.dumps(ADVICE) + " }"]
    assert svg == drawn(with_word(fallback), WORDS)[0]


@pytest.mark.parametrize("make", [
    lambda: core.ChartSpec(mark="point", x="x", y="y", facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2},
                                                              "resolve": {"x": "Shared"}}),
    lambda: core.ChartSpec(mark="arc", x="x", coord={"kind": "polar", "direction": "counterclockwise"}),
    lambda: core.ChartSpec(mark="point", x="x", y="y", layers=[{"mark": "point", "blend": "Additive"}]),
])
def test_a_word_of_no_set_is_refused_as_an_argument(make):
    assert " is not one of " in refusal(make) and "(closest: " in refusal(make)


# ---------------------------------------------------------------- mistakes and the way out

TEXTS = pa.table({"day": ["Mon", "Tue", "Wed"], "d": ["2024-01-01", "2024-01-02", "2024-01-03"], "v": [1.0, 2.0, 3.0]})
POINT = core.ChartSpec(mark="point", x="v", y="v")


def render_data(data):
    return lambda: core.render_svg(POINT, data, viewport=(300.0, 200.0))


# Each mistake: the message names the argument, what was given, and the fix.
@pytest.mark.parametrize("call, kind, parts", [
    (lambda: render(core.ChartSpec(mark="point", x=E("day", "Q"), y="v"), TEXTS), ValueError,
     ["channel x: column 'day' holds texts (Utf8)", "a quantitative type places numbers", "EncodingSpec('day', 'N')"]),
    (lambda: render(core.ChartSpec(mark="point", x=E("day", "Q"), y="v"), pd.DataFrame({
        "day": pd.Categorical(["Mon", "Tue", "Wed"]), "v": [1.0, 2.0, 3.0]})), ValueError,
     ["channel x: column 'day' holds texts (Dictionary(Int8, LargeUtf8))", "give the type 'N' (nominal) or 'O'"]),
    (lambda: render(core.ChartSpec(mark="point", x="v", y="v", color=E("day", "quantitative")), TEXTS), ValueError,
     ["channel color: column 'day' holds texts", "a quantitative type places numbers"]),
    (lambda: render(core.ChartSpec(mark="point", x="v", y="v", layers=[
        {"mark": "point", "encoding": {"size": {"field": "day", "type": "quantitative"}}}]), TEXTS), ValueError,
     ["channel size of layers[0]: column 'day' holds texts"]),
    (lambda: render(core.ChartSpec(mark="line", x=E("d", "T"), y="v"), TEXTS), ValueError,
     ["channel x: column 'd' holds texts (Utf8)", "a temporal type places dates and times",
      "pd.to_datetime(df['d'])"]),
    (render_data("data.csv"), ValueError, ["data: got the path 'data.csv'", "pd.read_csv('data.csv')"]),
    (render_data({"v": [1.0, 2.0]}), ValueError, ["data: got a dict", "pd.DataFrame(data)"]),
    (render_data([{"v": 1.0}]), ValueError, ["data: got a list", "pd.DataFrame(rows)"]),
    (render_data(np.array([[1.0, 2.0]])), ValueError, ["data: got a numpy array", "pd.DataFrame(array, columns="]),
    (render_data(pl.DataFrame({"v": [1.0]}).lazy()), ValueError, ["data: got a Polars LazyFrame", ".collect()"]),
    (render_data(pd.Series([1.0, 2.0], name="v")), ValueError, ["data: got a pandas Series", "series.to_frame()"]),
    (render_data(pl.Series("v", [1.0, 2.0])), ValueError, ["data: got a Polars Series", "series.to_frame()"]),
    (render_data(pa.array([1.0, 2.0])), ValueError, ["data: got DoubleArray, an Arrow array", "pa.table({'v': array})"]),
    (render_data(None), ValueError, ["data: got None", "a pandas or Polars DataFrame"]),
    (lambda: core.ChartSpec(mark="point", x={"field": "v", "type": "quantitative"}, y="v"), TypeError,
     ["x: a channel is a column name (str) or an EncodingSpec, got a dict", "x=EncodingSpec('v', 'quantitative')"]),
    (lambda: core.ChartSpec(mark="point", x="v", y="v", position={"type": "jitter"}), ValueError,
     ['position: the key "axis" is missing', "one of [x, y, both]", '{"type": "jitter", "axis": "x"}']),
    (lambda: core.ChartSpec(mark="point", x="v", y="v", facet={"field": "day"}), ValueError,
     ['facet: the key "mode" is missing', "a facet's mode lays out its panels", '{"kind": "wrap", "ncols": 3}']),
])
def test_a_mistake_names_its_argument_and_the_fix(call, kind, parts):
    message = refusal(call, kind)
    for part in parts:
        assert part in message, (part, message)


# ---------------------------------------------------------------- mistakes in the caller's words

MISTAKES_DATA = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 3.0, 2.0], "g": ["a", "b", "a"],
                          "t": pa.array([0, 86_400_000, 172_800_000], pa.timestamp("ms"))})
NEVER = ["line 1 column", "enum", "struct", "serde", "f64", "sequence", "`"]


class LookupBreaks:
    @property
    def __arrow_c_stream__(self):
        raise RuntimeError("lookup broke")


def stored_chart(doc):
    return lambda: render(core.ChartSpec.from_json(json.dumps(doc)), MISTAKES_DATA)


def xy(**kw):
    return lambda: core.ChartSpec(mark="point", x="x", y="y", **kw)


# Each mistake, from Python or stored: the words its message holds (its place, what the place
# takes, the closest word or the fix); it never names a position in a text the module wrote, nor
# a record or kind of the code.
@pytest.mark.parametrize("call, parts", [
    (lambda: E("y", scale="log"), ["scale:", 'a dict naming its "type"', '{"type": "log"}', "got the text 'log'"]),
    (lambda: E("y", legend=False), ["legend:", '{"disabled": true}', "got False"]),
    (xy(layers=[{"mark": "point"}, {"mark": "point", "encoding": {"y": "col"}}]),
     ["layers[1].encoding.y:", '{"field": "col"}', "got the text 'col'"]),
    (xy(layers=[{"mark": "rule", "encoding": {"y": {"datum": 0}}}]),
     ['layers[0].encoding.y: the key "field" is missing', "'datum' was given"]),
    (xy(mark_style={"stroke_width": "2"}), ["mark_style.stroke_width: expected a number; got the text '2'"]),
    (xy(facet={"field": "g"}), ['facet: the key "mode" is missing', '{"kind": "wrap", "ncols": 3}']),
    (xy(position={"type": "doge"}), ["position: 'doge' is not one of", "(closest: 'dodge')"]),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y"), MISTAKES_DATA, theme={"backgroud": "#fff"}),
     ["theme: 'backgroud' is not a key read here (closest: 'background')"]),
    (lambda: core.ChartSpec.from_json('{"mark": "point", "encoding": {"y": {"field": "y", "scale": "log"}}}'),
     ["encoding.y.scale:", 'an object naming its "type"', 'got the text "log"']),
    (lambda: core.ChartSpec.from_json('{"mark": "point", "layers": [{"mark": "point", "encoding": {"y": "c"}}]}'),
     ["layers[0].encoding.y:", '{"field": "col"}']),
    (xy(transforms_json='[{"type": "filtr", "predicate": "1"}]'), ["transforms_json[0]: 'filtr'", "(closest: 'filter')"]),
    (lambda: core.ChartSpec(mark="scatter"), ["unknown mark 'scatter'", "(closest: 'point')"]),
    (lambda: E("x", "time"), ["unknown data type 'time'", "(closest: 'temporal')"]),
    (xy(position={"type": "stack", "offset": "percent"}), ["position.offset: 'percent'", "(closest: 'normalize')"]),
    (xy(title={"text": "T", "color": "redd"}), ["title.color: invalid color string: 'redd'"]),
    (xy(title={"text": "T", "subtitle_color": "rgb(255,0,0)"}), ["title.subtitle_color: invalid color string"]),
    (xy(mark_style={"opacity": 50}), ["mark_style.opacity must be from 0 to 1, got 50", "not a percentage"]),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y"), MISTAKES_DATA, chart_config={"grid": {"opacity": 5}}),
     ["grid.opacity must be from 0 to 1, got 5"]),
    (xy(transforms=[core.Aggregate]), ["transforms[0]: got the class Aggregate", "call it, as Aggregate(...)"]),
    (lambda: render(core.ChartSpec(mark="point", x="x"), MISTAKES_DATA),
     ["y: a point mark is placed by x and y", 'y="v"']),
    (lambda: render(POINT, pd.Series([1.0, 2.0], name="v")), ["data: got a pandas Series", "series.to_frame()"]),
    (xy(title={"label": "Sales"}), ['title: the key "text" is missing', "'label' was given"]),
    (xy(title={"Text": "a"}), ['title: the key "text" is missing', "closest accepted key: 'text'"]),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y", transforms=[core.DataFilter("datum.ü > 1")]),
                    MISTAKES_DATA), ["datum['ü']"]),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y",
                                   transforms=[core.DataCalculate("ratio", "datum.x / datum.y")]), MISTAKES_DATA),
     ["the arguments may be swapped", "DataCalculate('datum.x / datum.y', 'ratio')"]),
    (lambda: core.render_svg(POINT, MISTAKES_DATA, viewport=(30.0, 30.0)), ['theme={"padding": 0}']),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y", opacity="d"),
                    MISTAKES_DATA.append_column("d", pa.array([1] * MISTAKES_DATA.num_rows, pa.duration("s")))),
     ["opacity: column 'd'", "pc.cast(col, pa.int64())", ".dt.total_seconds()"]),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y"), MISTAKES_DATA, chart_config={"annotations": [
        {"type": "text", "x": 1, "y": 1, "text": "a", "color": "blu"}]}), ["annotations[0].color", "closest is 'blue'"]),
])
def test_a_mistake_is_said_in_the_callers_words(call, parts):
    message = refusal(call)
    for part in parts:
        assert part in message, (part, message)
    for word in NEVER:
        assert word not in message, (word, message)


def test_a_stored_colour_that_is_none_names_the_closest_name():
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}, "title": {"text": "T", "color": "redd"}}
    assert unread_keys(core.ChartSpec.from_json(json.dumps(doc)), MISTAKES_DATA) == (
        "'redd' in title.color (no colour, closest 'red': drawn in the theme's colour)")


def test_a_lookup_of_the_stream_that_fails_is_raised_unchanged():
    with pytest.raises(RuntimeError, match="^lookup broke$"):
        render(POINT, LookupBreaks())


@pytest.mark.parametrize("call, warning", [
    # years read as times: said once, with the fix
    (lambda: drawn(core.ChartSpec(mark="line", x=E("year", "T"), y="y"),
                   pa.table({"year": [2007, 2008, 2009], "y": [1.0, 2.0, 3.0]})),
     "NumbersReadAsTimes { channel: \"x\", field: \"year\""),
    (lambda: drawn(core.ChartSpec(mark="point", x="x", y="y", opacity=E("z", scale={"type": "log"})),
                   pa.table({"x": [1.0, 2.0], "y": [1.0, 2.0], "z": [0.0, 0.0]})),
     "a log scale has no place for 0, and the column holds no other value"),
])
def test_a_silent_reading_is_said_once(call, warning):
    _, messages = call()
    assert len([m for m in messages if warning in m]) == 1, messages


def test_python_forms_of_pairs_and_transforms_are_taken():
    assert render(POINT, TEXTS, viewport=[300, 200]) == render(POINT, TEXTS, viewport=(300.0, 200.0))
    layer = [{"mark": "line", "transforms": [core.Smooth("v", "v")]}]
    _, messages = drawn(core.ChartSpec(mark="point", x="v", y="v", layers=layer), TEXTS)
    assert any("'transforms' in layers[0] (a layer runs no transforms of its own" in m and
               '{\\"mark\\": \\"line\\", \\"data_source\\": \\"out\\"}' in m for m in messages), messages


def test_legend_options_read_both_spellings():
    spec = lambda **legend: core.ChartSpec(mark="point", x="x", y="y", color=E("y", legend=legend))
    snake, _ = drawn(spec(tick_count=3), MISTAKES_DATA)
    assert snake == render(spec(tickCount=3), MISTAKES_DATA) and unread_keys(spec(tick_count=3), MISTAKES_DATA) is None


# ---------------------------------------------------------------- dates where a time axis takes a place

TIMES = pa.table({"t": pa.array([0, 86_400_000 * 60], pa.timestamp("ms")), "y": [1.0, 2.0]})
MARCH = 86_400_000 * 31 + 86_400_000 * 14  # 1970-02-15 in milliseconds


@pytest.mark.parametrize("form", ["1970-02-15", "1970-02-15T00:00", "1970-02-15T00:00:00Z", "1970-02-15 01:00+01:00",
                                  datetime.date(1970, 2, 15), datetime.datetime(1970, 2, 15)])
@pytest.mark.parametrize("place", [
    lambda v: {"annotations": [{"type": "text", "x": v, "y": 1.5, "text": "here"}]},
    lambda v: {"annotations": [{"type": "span", "axis": "x", "start": v, "end": v}]},
    lambda v: {"annotations": [{"type": "line", "x1": v, "y1": 1, "x2": v, "y2": 2}]},
    lambda v: {"structural": [{"type": "break_axis", "axis": "x", "gaps": [[v, v]]}]},
])
def test_a_place_on_a_time_axis_takes_a_date(place, form):
    chart_ = core.ChartSpec(mark="line", x="t", y="y")
    as_number = render(chart_, TIMES, chart_config=place(MARCH))
    assert render(chart_, TIMES, chart_config=place(form)) == as_number


# Every key that places by data, with the chart channel whose axis places it: the annotations'
# places by kind, a span's ends along each axis, and a break's gap ends along each axis.
PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="
KINDS = {
    "text": ({"x": "x", "y": "y"}, {"text": "here"}),
    "arrow": ({"x": "x", "y": "y", "x2": "x", "y2": "y"}, {}),
    "rect": ({"x1": "x", "y1": "y", "x2": "x", "y2": "y"}, {"fill": "#ff0000", "opacity": 1}),
    "line": ({"x1": "x", "y1": "y", "x2": "x", "y2": "y"}, {}),
    "bracket": ({"x1": "x", "y1": "y", "x2": "x", "y2": "y"}, {"label": "b"}),
    "callout": ({"x": "x", "y": "y", "text_x": "x", "text_y": "y"}, {"text": "c"}),
    "image": ({"x": "x", "y": "y"}, {"src": PNG, "width": 4, "height": 4}),
}
PLACES = ([(kind, key, channel) for kind, (keys, _) in KINDS.items() for key, channel in keys.items()] +
          [(f"span {axis}", key, axis) for axis in "xy" for key in ("start", "end")] +
          [(f"break {axis}", end, axis) for axis in "xy" for end in (0, 1)])
DAY = 86_400_000
PLACED = pa.table({"t": pa.array([0, DAY * 60], pa.timestamp("ms")), "n": [1.0, 2.0], "c": ["a", "b"]})
DATE_FORMS = ["1970-02-15", "1970-02-15T00:00", "1970-02-15T00:00:00Z", "1970-02-15T01:00:00+01:00",
              datetime.date(1970, 2, 15), datetime.datetime(1970, 2, 15),
              datetime.datetime(1970, 2, 15, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))]


def placed_config(kind, key, channel, value, time_channel=None):
    """A configuration with `value` at the place; its other places plain numbers (on the time
    axis, instants either side of 1970-02-15)."""
    def plain(k, ch):
        first = k in ("x", "y", "x1", "y1", "start", 0)
        return (DAY * 31 if first else DAY * 55) if ch == time_channel else (1.2 if first else 1.8)
    if kind.startswith("break"):
        gap = [plain(0, channel), plain(1, channel)]
        gap[key] = value
        return {"structural": [{"type": "break_axis", "axis": channel, "gaps": [gap]}]}
    if kind.startswith("span"):
        place = {"type": "span", "axis": channel, "start": plain("start", channel), "end": plain("end", channel)}
    else:
        keys, extra = KINDS[kind]
        place = {"type": kind, **{k: plain(k, ch) for k, ch in keys.items()}, **extra}
    place[key] = value
    return {"annotations": [place]}


def stored(config):
    """The configuration as a stored JSON document gives it back (Python's dates as their texts)."""
    return json.loads(json.dumps(config, default=lambda d: d.isoformat()))


def placing_chart(channel, axis, flip=False):
    """A chart whose axis of `channel` is of times, numbers or categories."""
    other = "y" if channel == "x" else "x"
    return core.ChartSpec(mark="point", **{channel: {"time": "t", "numbers": "n", "categories": "c"}[axis],
                                           other: "n"}, **({"coord": "flip"} if flip else {}))


@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("kind, key, channel", PLACES)
def test_every_place_on_a_time_axis_takes_every_date_form(kind, key, channel, flip):
    spec = placing_chart(channel, "time", flip)
    as_number = render(spec, PLACED, viewport=(240, 180),
                       chart_config=placed_config(kind, key, channel, MARCH, channel))
    assert "1970-02-15" not in as_number
    assert render(spec, PLACED, viewport=(240, 180),
                  chart_config=placed_config(kind, key, channel, MARCH + 3 * DAY, channel)) != as_number
    for form in DATE_FORMS:
        config = placed_config(kind, key, channel, form, channel)
        for given in (config, stored(config)):
            assert render(spec, PLACED, viewport=(240, 180), chart_config=given) == as_number, form


@pytest.mark.parametrize("flip", [False, True])
def test_a_date_on_a_time_axis_draws_at_its_instant(flip):
    # (1970-02-15 lies 45 days into the 60 between the two points)
    spec = placing_chart("x", "time", flip)
    for size in [(160, 120), (1600, 1000)]:
        root = tree(render(spec, PLACED, viewport=size, chart_config={"annotations": [
            {"type": "text", "x": datetime.date(1970, 2, 15), "y": 1.5, "text": "here"}]}))
        first, last = [(f(c, "cx"), f(c, "cy")) for c in marks(root, "circle")]
        note = next(t for t in root.iter("{http://www.w3.org/2000/svg}text") if t.text == "here")
        at = (f(note, "y"), first[1], last[1]) if flip else (f(note, "x"), first[0], last[0])
        assert at[0] == pytest.approx(at[1] + 0.75 * (at[2] - at[1]), abs=0.01)


@pytest.mark.parametrize("axis", ["numbers", "categories"])
@pytest.mark.parametrize("kind, key, channel", PLACES)
def test_a_date_off_a_time_axis_is_refused_naming_its_place(kind, key, channel, axis):
    spec = placing_chart(channel, axis)
    where = (f"structural[0].gaps[0][{key}]" if kind.startswith("break") else f"annotations[0].{key}")
    for form in DATE_FORMS:
        config = placed_config(kind, key, channel, form)
        text = form if isinstance(form, str) else form.isoformat()
        for given in (config, stored(config)):
            message = refusal(lambda: render(spec, PLACED, chart_config=given))
            assert message.startswith(f"chart_config.{where}: '{text}' is a date, but the {channel} axis is of {axis}: "
                                      "give "), message
            assert message.endswith("(a date places only on a time axis)")


@pytest.mark.parametrize("axis, place", [
    ("x", {"type": "text", "x": "1970-02-15", "y": 1.5, "text": "a"}),
    ("y", {"type": "text", "x": MARCH, "y": "1970-02-15", "text": "a"}),
])
def test_a_flipped_chart_refuses_a_date_off_its_time_axis(axis, place):
    # (the time column shown along y on the flipped chart is x's: y is of numbers)
    spec = core.ChartSpec(mark="point", x="t", y="n", coord="flip")
    if axis == "x":
        assert render(spec, PLACED, chart_config={"annotations": [place]}).startswith("<svg")
    else:
        message = refusal(lambda: render(spec, PLACED, chart_config={"annotations": [place]}))
        assert message.startswith("chart_config.annotations[0].y: '1970-02-15' is a date, but the y axis is of numbers")


# The other places that take a position on an axis take dates too, each as its instant in
# milliseconds would be taken: a scale's domain (with its type "time" or "utc", or none), the
# values the chart configuration gives an axis (labelled as times on a time axis), a cartesian
# coordinate system's domain and the point an inset connects to.
INSET = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"
OTHER_PLACES = {
    "domain": lambda v: (core.ChartSpec(mark="point", x=core.EncodingSpec("t", scale={"domain": [v, v + DAY * 30 if isinstance(v, int) else "1970-03-17"]}), y="n"), {}),
    "time domain": lambda v: (core.ChartSpec(mark="point", x=core.EncodingSpec(
        "t", scale={"type": "time", "domain": [v, DAY * 70]}), y="n"), {}),
    "utc domain": lambda v: (core.ChartSpec(mark="point", x=core.EncodingSpec(
        "t", scale={"type": "utc", "domain": [-DAY, v]}), y="n"), {}),
    "tick_values": lambda v: (placing_chart("x", "time"), {"axis_x": {"tick_values": [v, DAY * 10]}}),
    "axis tick_values": lambda v: (placing_chart("x", "time"), {"axis": {"tick_values": [v]}}),
    "x_domain": lambda v: (core.ChartSpec(mark="point", x="t", y="n", coord={"kind": "cartesian", "x_domain": [0, v]}), {}),
    "connect_to": lambda v: (placing_chart("x", "time"), {"structural": [
        {"type": "inset", "svg": INSET, "bounds": [0.6, 0.1, 0.9, 0.4], "connect_to": [v, 1.5]}]}),
    "domain_min": lambda v: (placing_chart("x", "time"), {"axis_x": {"domain_min": v}}),
}


@pytest.mark.parametrize("place", list(OTHER_PLACES))
def test_every_other_place_on_a_time_axis_takes_every_date_form(place):
    def drawn_at(v):
        spec, config = OTHER_PLACES[place](v)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            svg = render(spec, PLACED, viewport=(320, 240), **({"chart_config": config} if config else {}))
        return svg, [str(w.message) for w in caught]
    as_number = drawn_at(MARCH)
    assert place == "domain_min" or drawn_at(MARCH + 3 * DAY) != as_number  # (a domain_min is named, not drawn)
    assert all("'scale'" not in w for w in as_number[1]), as_number[1]
    for form in DATE_FORMS:
        assert drawn_at(form) == as_number, form
        spec, config = OTHER_PLACES[place](form)
        assert core.ChartSpec.from_json(spec.to_json()) == spec


@pytest.mark.parametrize("given", [[MARCH, DAY * 10], ["1970-02-15", datetime.date(1970, 1, 11)]])
def test_values_given_to_a_time_axis_are_labelled_as_times(given):
    root = tree(render(placing_chart("x", "time"), PLACED, viewport=(320, 240),
                       chart_config={"axis_x": {"tick_values": given}}))
    labels = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
    assert "Feb 15" in labels and "Jan 11 1970" in labels, labels
    formatted = tree(render(placing_chart("x", "time"), PLACED, viewport=(320, 240),
                            chart_config={"axis_x": {"tick_values": given, "label_format": "%Y-%m-%d"}}))
    labels = [t.text for t in formatted.iter("{http://www.w3.org/2000/svg}text")]
    assert "1970-02-15" in labels and "1970-01-11" in labels, labels


@pytest.mark.parametrize("place, where, axis", [
    *((p, w, axis) for p, w in [("tick_values", "chart_config.axis_x.tick_values[0]"),
                                ("connect_to", "chart_config.structural[0].connect_to[0]")]
      for axis in ["numbers", "categories"]),
    ("x_domain", "coord.x_domain[1]", "numbers"),  # (a domain given there makes an axis of numbers)
])
def test_another_date_off_a_time_axis_is_refused_naming_its_place(place, where, axis):
    spec, config = OTHER_PLACES[place]("1970-02-15")
    spec = core.ChartSpec.from_json(spec.to_json().replace('"t"', '"n"' if axis == "numbers" else '"c"'))
    message = refusal(lambda: render(spec, PLACED, **({"chart_config": config} if config else {})))
    assert message.startswith(f"{where}: '1970-02-15' is a date, but the x axis is of {axis}"), message
    assert message.endswith("(a date places only on a time axis)")


def test_a_text_that_is_no_date_names_the_forms():
    message = refusal(lambda: render(core.ChartSpec(mark="line", x="t", y="y"), TIMES, chart_config={
        "annotations": [{"type": "text", "x": "2024-13-01", "y": 1, "text": "a"}]}))
    assert "'2024-13-01' is not a date" in message and '"2024-03-01T12:30"' in message


# ---------------------------------------------------------------- stored words of no set and the keys after them

STRAY = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 3.0, 2.0], "g": ["a", "b", "a"], "v": [1.0, 2.0, 3.0],
                  "s": ["p", "q", "p"]})


@pytest.mark.parametrize("word", ["Temporal", "tempral", "Quantitative", "Nominl"])
@pytest.mark.parametrize("channel, field, keys", [
    ("x", "x", {"format": "%Y-%m"}), ("x", "s", {"format": "%Y-%m"}), ("color", "s", {"format": "%Y-%m"}),
    ("size", "v", {"format": "%Y-%m"}), ("opacity", "v", {"format": "%Y"}), ("fill_opacity", "v", {"format": "%Y"}),
    ("shape", "s", {"format": "%Y-%m"}), ("color", "v", {"format": "%Y-%m"}),
])
def test_a_stored_word_of_no_set_agrees_with_the_keys_after_it(word, channel, field, keys):
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                         channel: {"field": field, "type": word, **keys}}}
    svg, messages = drawn(core.ChartSpec.from_json(json.dumps(doc)), STRAY)
    assert svg.startswith("<svg")
    assert any(f"'{word}' in encoding.{channel}.type" in m for m in messages), messages
    if field == "s":  # (texts, which no time format reads: drawn as the column, its format unread)
        doc["encoding"][channel] = {"field": field}
        assert svg == render(core.ChartSpec.from_json(json.dumps(doc)), STRAY)


@pytest.mark.parametrize("word", ["Nominl", "Temporal", "quantitative_"])
def test_a_stored_colour_type_of_no_set_on_a_dodge_reads_as_categories(word):
    doc = {"mark": "bar", "encoding": {"x": {"field": "g"}, "y": {"field": "y"}, "color": {"field": "v", "type": word}},
           "position": {"type": "dodge"}}
    svg, messages = drawn(core.ChartSpec.from_json(json.dumps(doc)), STRAY)
    assert any("read as nominal, the categories the dodge sets side by side" in m for m in messages)
    assert svg == drawn(core.ChartSpec.from_json(json.dumps(doc).replace(json.dumps(word), '"nominal"')), STRAY)[0]


# ---------------------------------------------------------------- the closest word of every set

SETS = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 3.0, 2.0], "g": ["a", "b", "a"],
                 "t": pa.array([0, 86_400_000, 172_800_000], pa.timestamp("ms"))})


def on_sets(spec, **kw):
    return lambda: render(spec, SETS, **kw)


def xy_with(**kw):
    return core.ChartSpec(mark="point", x="x", y="y", **kw)


def stored_word(doc):
    """A stored chart with the word at "W", rendered."""
    return lambda w: on_sets(core.ChartSpec.from_json(json.dumps(doc).replace('"W"', json.dumps(w))))()


STORED_XY = {"x": {"field": "x"}, "y": {"field": "y"}}


# Each set of words read: a call with the word, the word meant, a typo of it and the word in
# another letter case; both are refused (or, stored, named as they fall back) with the word meant
# as the closest.
@pytest.mark.parametrize("make, meant, typo, cased", [
    (lambda w: core.ChartSpec(mark=w, x="x", y="y"), "point", "pont", "Point"),
    (lambda w: E("x", w), "temporal", "tempral", "Temporal"),
    (lambda w: xy_with(position=w), "dodge", "dodg", "Dodge"),
    (lambda w: xy_with(position={"type": w}), "dodge", "doge", "Dodge"),
    (lambda w: xy_with(position={"type": "stack", "offset": w}), "normalize", "normalise", "Normalize"),
    (lambda w: xy_with(position={"type": "stack", "anchor": w}), "top", "tpo", "Top"),
    (lambda w: xy_with(position={"type": "jitter", "axis": w}), "both", "bth", "Both"),
    (lambda w: xy_with(coord=w), "polar", "polr", "Polar"),
    (lambda w: xy_with(coord={"kind": w}), "polar", "polr", "Polar"),
    (lambda w: xy_with(coord={"kind": "polar", "theta": w}), "y", "yy", "Y"),
    (lambda w: xy_with(coord={"kind": "polar", "direction": w}), "clockwise", "clockwse", "Clockwise"),
    (lambda w: xy_with(facet={"field": "g", "mode": {"kind": w, "ncols": 2}}), "wrap", "wrp", "Wrap"),
    (lambda w: xy_with(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}, "resolve": {"x": w}}), "shared",
     "shard", "Shared"),
    (lambda w: E("y", scale={"type": w}), "log", "lgo", "Log"),
    (lambda w: E("g", sort=w), "descending", "descnding", "Descending"),
    (lambda w: E("g", sort={"field": "y", "op": w}), "mean", "maen", "Mean"),
    (lambda w: on_sets(xy_with(color=E("g", legend={"orient": w})))(), "bottom", "botom", "Bottom"),
    (lambda w: on_sets(xy_with(color=E("g", legend={"direction": w})))(), "horizontal", "horizontl", "Horizontal"),
    (lambda w: xy_with(title={"text": "T", "anchor": w}), "middle", "midle", "Middle"),
    (lambda w: xy_with(title={"text": "T", "font_weight": w}), "bold", "bld", "Bold"),
    (lambda w: xy_with(layers=[{"mark": "point", "blend": w}]), "additive", "aditive", "Additive"),
    (lambda w: xy_with(layers=[{"mark": w}]), "line", "lne", "Line"),
    (lambda w: xy_with(layers=[{"mark": "point", "encoding": {"x": {"field": "x", "formatType": w}}}]), "number",
     "numbr", "Number"),
    (lambda w: core.ChartSpec(mark="line", x="x", y="y", mark_style={"interpolate": w}), "step", "stpe", "Step"),
    (lambda w: on_sets(xy_with(color="g"), chart_config={"legend": {"orient": w}})(), "bottom", "botom", "Bottom"),
    (lambda w: on_sets(xy_with(), chart_config={"title": {"anchor": w}})(), "middle", "midle", "Middle"),
    (lambda w: on_sets(xy_with(), chart_config={"annotations": [{"type": w, "x": 1, "y": 1, "text": "a"}]})(), "text",
     "txt", "Text"),
    (lambda w: on_sets(xy_with(), chart_config={"annotations": [{"type": "span", "axis": w, "start": 1, "end": 2}]})(),
     "x", "xx", "X"),
    (lambda w: on_sets(xy_with(), chart_config={"structural": [{"type": w, "axis": "y", "gaps": [[1.5, 2.5]]}]})(),
     "break_axis", "brake_axis", "Break_axis"),
    (lambda w: on_sets(xy_with(), chart_config={"structural": [{"type": "break_axis", "axis": w,
                                                                "gaps": [[1.5, 2.5]]}]})(), "y", "yy", "Y"),
    (lambda w: on_sets(xy_with(color="g"), theme={"legend_orient": w})(), "bottom", "botom", "Bottom"),
    (lambda w: on_sets(xy_with(color="g"), theme={"legend_direction": w})(), "horizontal", "horizontl", "Horizontal"),
    (lambda w: on_sets(xy_with(), theme={"title_anchor": w})(), "middle", "midle", "Middle"),
    (lambda w: xy_with(transforms_json=json.dumps([{"type": w, "predicate": "true"}])), "filter", "filtr", "Filter"),
    (lambda w: core.AggregateOp("x", w, "m"), "mean", "maen", "Mean"),
    (lambda w: core.TopK(1, "x", op=w), "sum", "sume", "Sum"),
    (lambda w: core.TopK(1, "x", sort=w), "descending", "descnding", "Descending"),
    (lambda w: core.DataPivot("g", "x", op=w), "mean", "maen", "Mean"),
    (lambda w: core.DataStack("x", [], offset=w), "zero", "zeo", "Zero"),
    (lambda w: core.TimeUnit("t", w), "month", "monht", "Month"),
    (lambda w: core.Swarm("g", "x", side=w), "left", "lft", "Left"),
    (lambda w: core.Swarm("g", "x", orient=w), "horizontal", "horizontl", "Horizontal"),
    (lambda w: core.LetterValue("x", k_depth=w), "tukey", "tuky", "Tukey"),
    (lambda w: core.LetterValue("x", sort={"op": w}), "mean", "maen", "Mean"),
    (lambda w: core.LetterValue("x", sort={"order": w}), "descending", "descnding", "Descending"),
    (lambda w: core.QQ("x", distribution=w), "uniform", "unifrm", "Uniform"),
    (lambda w: core.Raster("x", "y", aggregate=w), "density", "densty", "Density"),
    (lambda w: core.Hex("x", "y", aggregate=w), "median", "medain", "Median"),
    (lambda w: core.Bin2D("x", "y", bins_x=w), "sturges", "sturgs", "Sturges"),
    (lambda w: core.Summary("x", error_fn=w), "stderr", "stder", "Stderr"),
    (lambda w: core.ErrorExtent("x", method=w), "stdev", "stdv", "Stdev"),
    (lambda w: core.Kde("x", bandwidth=w), "silverman", "silvermn", "Silverman"),
    (lambda w: core.Kde("x", kernel=w), "cosine", "cosne", "Cosine"),
    (lambda w: core.Smooth("x", "y", method=w), "quadratic", "quadratc", "Quadratic"),
    (lambda w: core.Smooth("x", "y", x_estimator=w), "median", "medain", "Median"),
    (lambda w: core.Robust("x", "y", output=w), "residuals", "residual", "Residuals"),
    (lambda w: core.Linkage(method=w), "average", "averge", "Average"),
    (lambda w: core.Linkage(metric=w), "cosine", "cosne", "Cosine"),
    (lambda w: core.Linkage(axis=w), "columns", "colums", "Columns"),
    (lambda w: core.Linkage(z_score=w), "rows", "rws", "Rows"),
    (lambda w: core.Glm("x", "y", family=w), "poisson", "poison", "Poisson"),
    (lambda w: core.Glm("x", "y", link=w), "logit", "logitt", "Logit"),
    (lambda w: on_sets(xy_with(transforms=[core.Impute("x", method=w)]))(), "median", "medain", "Median"),
    (lambda w: on_sets(xy_with(transforms=[core.RegressionData("x", "y", method=w)]))(), "linear", "linar", "Linear"),
    (lambda w: on_sets(xy_with(transforms_json=json.dumps([{"type": "data_window", "ops": [
        {"op": w, "field": "x", "as": "s"}]}])))(), "rank", "rnak", "Rank"),
    (lambda w: core.compose_svg_vertical([], align=w), "center", "centr", "Center"),
    (lambda w: core.py_rank2d(pa.record_batch({"a": [1.0, 2.0]}), w), "kendall", "kendal", "Kendall"),
    (lambda w: core.calibration_kernel(pa.array([1.0, 0.0]), pa.array([0.1, 0.2]), 2, w), "quantile", "quantil",
     "Quantile"),
    (stored_word({"mark": "W", "encoding": STORED_XY}), "point", "pont", "Point"),
    (stored_word({"mark": "point", "encoding": {"x": {"field": "x", "type": "W"}, "y": {"field": "y"}}}), "temporal",
     "tempral", "Temporal"),
    (stored_word({"mark": "bar", "encoding": {"x": {"field": "g"}, "y": {"field": "y"}},
                  "position": {"type": "stack", "offset": "W"}}), "normalize", "normalise", "Normalize"),
    (stored_word({"mark": "point", "encoding": {"x": {"field": "x", "scale": {"type": "W"}}, "y": {"field": "y"}}}),
     "log", "lgo", "Log"),
    (stored_word({"mark": "point", "encoding": {**STORED_XY, "color": {"field": "g", "legend": {"orient": "W"}}}}),
     "bottom", "botom", "Bottom"),
    (stored_word({"mark": "line", "encoding": STORED_XY, "mark_style": {"interpolate": "W"}}), "step", "stpe", "Step"),
    (stored_word({"mark": "point", "encoding": STORED_XY, "transforms": [{"type": "W", "predicate": "true"}]}),
     "filter", "filtr", "Filter"),
])
@pytest.mark.parametrize("given", ["typo", "cased"])
def test_a_word_of_no_set_names_the_closest_word(make, meant, typo, cased, given):
    word = typo if given == "typo" else cased
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            made = make(word)
            said = "drawn: " + " | ".join(str(w.message) for w in caught)
        except ValueError as e:
            made, said = None, str(e)
    assert made is None or isinstance(made, str), said  # (a stored word draws; any other is refused)
    assert re.search(rf"closest(?: is|:)? '{re.escape(meant)}'", said), said


# Scheme and CSS colour names are read in any letter case (their definitions are); a misspelt one
# names the closest.
@pytest.mark.parametrize("make, word, cased, typo, meant", [
    (lambda w: xy_with(color=E("y", scheme=w)), "viridis", "Viridis", "virdis", "viridis"),
    (lambda w: xy_with(color=E("g", scheme=w)), "tableau10", "TABLEAU10", "tablaeu10", "tableau10"),
    (lambda w: xy_with(mark_style={"fill": w}), "steelblue", "SteelBlue", "stealblue", "steelblue"),
    (lambda w: xy_with(title={"text": "T", "color": w}), "red", "RED", "redd", "red"),
])
def test_a_scheme_or_colour_name_is_read_in_any_case(make, word, cased, typo, meant):
    assert render(make(cased), SETS) == render(make(word), SETS)
    said = refusal(lambda: render(make(typo), SETS))
    assert re.search(rf"closest(?: is|:)? '{meant}'", said), said


# ---------------------------------------------------------------- options of the type their key takes

OPTIONS = pa.table({"k": ["p", "q", "r"], "b": [2.0, 1.0, 3.0], "v": [1.0, 5.0, 9.0], "g": ["a", "b", "a"]})
TEXT_45_PY, TEXT_45_JSON = "the text '45'", 'the text "45"'


# Each axis or legend option of another type than its key takes: refused from Python (the
# EncodingSpec, and a layer's channel dict), named when stored, and drawn as without it.
@pytest.mark.parametrize("channel, field, options, key, takes, given_py, given_json", [
    ("x", "k", {"axis": {"labels": "false"}}, "axis.labels", "True or False", "the text 'false'", 'the text "false"'),
    ("x", "k", {"axis": {"label_angle": "45"}}, "axis.label_angle", "a number", TEXT_45_PY, TEXT_45_JSON),
    ("x", "k", {"axis": {"labelAngle": "45"}}, "axis.labelAngle", "a number", TEXT_45_PY, TEXT_45_JSON),
    ("y", "b", {"axis": {"tick_count": "4"}}, "axis.tick_count", "a whole number, 0 or more", "the text '4'",
     'the text "4"'),
    ("y", "b", {"axis": {"tick_count": -1}}, "axis.tick_count", "a whole number, 0 or more", "-1", "-1"),
    ("y", "b", {"axis": {"tick_count": 2.5}}, "axis.tick_count", "a whole number, 0 or more", "2.5", "2.5"),
    ("y", "b", {"axis": {"title": 5}}, "axis.title", "a text", "5", "5"),
    ("color", "g", {"legend": {"disabled": "yes"}}, "legend.disabled", "True or False", "the text 'yes'",
     'the text "yes"'),
    ("color", "g", {"legend": {"columns": "2"}}, "legend.columns", "a whole number, 0 or more", "the text '2'",
     'the text "2"'),
    ("color", "v", {"legend": {"title_font_size": [12]}}, "legend.title_font_size", "a number", "a list",
     "an array"),
    ("color", "v", {"legend": {"tick_labels": ["a", 1]}}, "legend.tick_labels", None, "a list", "an array"),
])
def test_an_option_of_another_type_is_refused_or_named(channel, field, options, key, takes, given_py, given_json):
    takes_py = takes or "a list of texts"
    takes_json = {"True or False": "true or false"}.get(takes, takes) or "an array of texts"
    xy = {"x": "k", "y": "b"}
    with_option = lambda enc: core.ChartSpec(mark="point", **{**xy, channel: enc})
    assert refusal(lambda: with_option(E(field, **options))) == f"{key}: expected {takes_py}; got {given_py}"
    layer = [{"mark": "point", "encoding": {channel: {"field": field, **options}}}]
    assert refusal(lambda: core.ChartSpec(mark="point", **xy, layers=layer)) == (
        f"layers[0].encoding.{channel}.{key}: expected {takes_py}; got {given_py}")
    doc = {"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "b"}}}
    stored = json.loads(json.dumps(doc))
    stored["encoding"][channel] = {"field": field, **options}
    plain = json.loads(json.dumps(doc))
    plain["encoding"][channel] = {"field": field}
    place, option = key.split(".")
    svg, messages = drawn(chart(stored), OPTIONS)
    if takes is None:  # (a list of texts holding other values: its texts are read, the others named)
        plain["encoding"][channel]["legend"] = {option: [v for v in options["legend"][option] if isinstance(v, str)]}
        why = f"expected {takes_json}; got {given_json} holding other values: they are not read"
    else:
        why = f"expected {takes_json}; got {given_json}: not read, drawn as without it"
    assert [m for m in messages if m.startswith("UnreadKeys")] == [
        "UnreadKeys { count: 1, keys: " + json.dumps(f"'{option}' in encoding.{channel}.{place} ({why})")
        + ", advice: " + json.dumps(ADVICE) + " }"]
    assert svg == render(chart(plain), OPTIONS)


@pytest.mark.parametrize("options", [
    {"axis": {"labels": False, "label_angle": 45, "tick_count": 4, "title": None, "grid": True}},
    {"legend": {"disabled": False, "columns": 2, "title": "G", "title_font_size": 9}},
    {"axis": {"label_angle": np.float32(45), "tick_count": np.int64(4)}},
])
def test_an_option_of_its_type_is_taken(options):
    spec = core.ChartSpec(mark="point", x=E("k", **({"axis": options["axis"]} if "axis" in options else {})), y="b",
                          color=E("g", **({"legend": options["legend"]} if "legend" in options else {})))
    assert unread_keys(spec, OPTIONS) is None


# ---------------------------------------------------------------- numpy's numbers and arrays

NUMPY_TIMES = pa.table({"t": pa.array([0, 86_400_000 * 60], pa.timestamp("ms")), "b": [1.0, 2.0]})


@pytest.mark.parametrize("make, given, meant", [
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b", mark_style={"size": v})), np.int64(50), 50),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b", mark_style={"size": v})), np.float32(50), 50.0),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b", mark_style={"opacity": v})), np.float64(0.5), 0.5),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b"), chart_config={"axis_y": {"tick_values": v}}),
     np.arange(1, 4), [1, 2, 3]),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b"), chart_config={"axis_y": {"tick_values": v}}),
     np.array([1.5, 2.5], np.float32), [1.5, 2.5]),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y=E("b", scale={"domain": v})), ), np.array([0, 5]),
     [0, 5]),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b", color=E("g", legend={"values": v}))),
     np.array(["a", "b"]), ["a", "b"]),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b"), config={"scale": v, "embed_fonts": False}),
     np.float64(2), 2),
    (lambda v: dict(spec=core.ChartSpec(mark="point", x="k", y="b"), config={"scale": v, "embed_fonts": np.bool_(False)}),
     np.int32(2), 2),
])
def test_numpy_numbers_and_arrays_are_taken_as_the_numbers_they_hold(make, given, meant):
    def svg(value):
        kw = make(value)
        return core.render_svg(kw.pop("spec"), OPTIONS, viewport=(300.0, 200.0), **kw)
    assert svg(given) == svg(meant)


def test_a_numpy_pair_is_a_viewport():
    assert core.render_svg(POINT, TEXTS, viewport=np.array([300, 200])) == core.render_svg(
        POINT, TEXTS, viewport=(300.0, 200.0))
    assert core.render_svg(POINT, TEXTS, viewport=(np.int64(300), np.float32(200))) == core.render_svg(
        POINT, TEXTS, viewport=(300.0, 200.0))


@pytest.mark.parametrize("given", [np.datetime64("1970-02-15"), np.datetime64("1970-02-15T00:00:00"),
                                   np.datetime64("1970-02-15T00:00:00.000000000"), np.datetime64("1970-02-15", "ms")])
def test_a_numpy_datetime64_is_taken_as_a_date(given):
    spec = core.ChartSpec(mark="point", x="t", y="b")
    place = lambda v: {"annotations": [{"type": "text", "x": v, "y": 1.5, "text": "here"}]}
    assert render(spec, NUMPY_TIMES, chart_config=place(given)) == render(
        spec, NUMPY_TIMES, chart_config=place(datetime.date(1970, 2, 15)))


@pytest.mark.parametrize("config, text", [
    ({"scale": "2"}, "config.scale: expected a number; got the text '2'"),
    ({"scale": True}, "config.scale: expected a number; got True"),
    ({"width": [300]}, "config.width: expected a number; got a list"),
    ({"embed_fonts": "no"}, "config.embed_fonts: expected True or False; got the text 'no'"),
    ({"background": 0}, "config.background: expected a colour (a text); got 0"),
])
def test_a_config_value_of_another_type_names_its_place(config, text):
    assert refusal(lambda: render(POINT, TEXTS, config=config), TypeError) == text


# ---------------------------------------------------------------- an EncodingSpec inside a layer

def test_an_encoding_spec_inside_a_layer_is_its_json_form():
    as_dict = [{"mark": "point", "encoding": {"color": {"field": "g", "scale": {"scheme": "set2"}}}}]
    as_spec = [{"mark": "point", "encoding": {"color": E("g", scale={"scheme": "set2"})}}]
    spec = lambda layers: core.ChartSpec(mark="point", x="k", y="b", layers=layers)
    assert spec(as_spec) == spec(as_dict)
    assert render(spec(as_spec), OPTIONS) == render(spec(as_dict), OPTIONS)
    assert "#" in render(spec(as_spec), OPTIONS)


# ---------------------------------------------------------------- chart_config keys drawn or named

NUMBERS = core.ChartSpec(mark="point", x="k", y="b", color="v")
NO_COLOUR = core.ChartSpec(mark="point", x="k", y="b")
CLASSES = pa.table({"x": [float(i) for i in range(14)], "y": [float(i % 5) for i in range(14)],
                    "class": ["2seater", "compact", "midsize", "minivan", "pickup", "subcompact", "suv"] * 2})


def config_entry(key, why):
    return f"'{key}' in chart_config.{why}"


# Each section key a chart does not draw is named with why; the chart draws as without it.
@pytest.mark.parametrize("spec, config, entry", [
    (NUMBERS, {"color": {"scheme": "set1"}},
     "'scheme' in chart_config.color (kept but not read: 'set1' is a palette of categories, and the colour's values "
     "are numbers, which a continuous scheme colours: name one, as 'sequential_scheme')"),
    (NUMBERS, {"legend": {"columns": 2}},
     "'columns' in chart_config.legend (kept but not read: the legend is a colour bar, laid along the side it stands "
     "on; entries of categories are laid out in columns)"),
    (NUMBERS, {"color": {"range": ["#ff0000"]}},
     "'range' in chart_config.color (kept but not read: a colour of numbers runs from colour to colour along the "
     "range, which needs two at least)"),
    (NUMBERS, {"color": {"domain": ["a", "b"]}},
     "'domain' in chart_config.color (kept but not read: the colour's values are numbers, which a domain of numbers "
     "bounds)"),
    (NUMBERS, {"color": {"diverging_scheme": "rdbu"}},
     "'diverging_scheme' in chart_config.color (kept but not read: the colour's values do not cross 0, which "
     "'sequential_scheme' colours)"),
    (NO_COLOUR, {"color": {"scheme": "set1"}}, "'scheme' in chart_config.color (kept but not read: the chart has no "
                                               "color channel)"),
    (NO_COLOUR, {"color": {"sequential_scheme": "magma"}},
     "'sequential_scheme' in chart_config.color (kept but not read: the chart has no color channel, and no mark "
     "colours numbers by its scheme)"),
    (NO_COLOUR, {"color": {"diverging_scheme": "rdbu"}}, "'diverging_scheme' in chart_config.color (kept but not "
                                                         "read: the chart has no color channel)"),
    (NO_COLOUR, {"color": {"domain": [0, 5]}}, "'domain' in chart_config.color (kept but not read: the chart has no "
                                               "color channel)"),
    (NO_COLOUR, {"color": {"range": ["red", "blue"]}}, "'range' in chart_config.color (kept but not read: the chart "
                                                       "has no color channel)"),
    (NO_COLOUR, {"legend": {"orient": "bottom"}}, "'orient' in chart_config.legend (kept but not read: the chart "
                                                  "draws no legend)"),
    (NO_COLOUR, {"legend": {"columns": 2}}, "'columns' in chart_config.legend (kept but not read: the chart draws "
                                            "no legend)"),
    (core.ChartSpec(mark="point", x="x", y="y", color="class"), {"color": {"sequential_scheme": "magma"}},
     "'sequential_scheme' in chart_config.color (kept but not read: the colour's values are categories, which "
     "'scheme' colours)"),
])
def test_a_chart_config_key_not_drawn_is_named_with_why(spec, config, entry):
    data = CLASSES if spec.color and spec.color.field == "class" else OPTIONS
    svg, messages = drawn(spec, data, chart_config=config)
    assert [m for m in messages if m.startswith("UnreadKeys")] == [
        "UnreadKeys { count: 1, keys: " + json.dumps(entry) + ", advice: " + json.dumps(ADVICE) + " }"]
    assert svg == render(spec, data)


# Each section key a chart reads is drawn, as the channel's own scale draws it.
@pytest.mark.parametrize("spec, data, config, own", [
    # (a domain of numbers: its first and last, as a channel's own domain)
    (NUMBERS, OPTIONS, {"color": {"domain": [0, 5, 10]}}, lambda: core.ChartSpec(
        mark="point", x="k", y="b", color=E("v", scale={"domain": [0, 10]}))),
    # (a domain of categories with their colours: the rest after them, in colours of their own)
    (core.ChartSpec(mark="point", x="x", y="y", color="class"), CLASSES,
     {"color": {"domain": ["suv", "compact", "pickup"], "range": ["#e41a1c", "#377eb8", "#4daf4a"]}},
     lambda: core.ChartSpec(mark="point", x="x", y="y", color=E("class", scale={
         "domain": ["suv", "compact", "pickup"], "range": ["#e41a1c", "#377eb8", "#4daf4a"]}))),
    (core.ChartSpec(mark="point", x="x", y="y", color="class"), CLASSES,
     {"color": {"domain": ["suv", "compact"]}},
     lambda: core.ChartSpec(mark="point", x="x", y="y", color=E("class", scale={"domain": ["suv", "compact"]}))),
])
def test_a_chart_config_key_is_drawn_as_the_channels_own_scale_draws_it(spec, data, config, own):
    svg, messages = drawn(spec, data, chart_config=config)
    assert [m for m in messages if m.startswith("UnreadKeys")] == []
    assert svg == render(own(), data)
    assert svg != render(spec, data)


def test_a_colour_domain_of_categories_gives_each_class_a_colour_of_its_own():
    spec = core.ChartSpec(mark="point", x="x", y="y", color="class")
    svg = render(spec, CLASSES, chart_config={"color": {"domain": ["suv", "compact", "pickup"],
                                                        "range": ["#e41a1c", "#377eb8", "#4daf4a"]}})
    fills = {}
    for c, cls in zip(marks(tree(svg), "circle"), CLASSES["class"].to_pylist()):
        fills.setdefault(cls, set()).add(c.get("fill"))
    assert fills["suv"] == {"#e41a1c"} and fills["compact"] == {"#377eb8"} and fills["pickup"] == {"#4daf4a"}
    assert len({next(iter(f)) for f in fills.values()}) == 7  # (seven classes, seven colours)


# ---------------------------------------------------------------- what was given, counted and named as given

RASTER_DENS = '[{"type": "raster", "x": "x", "y": "y", "aggregate": "dens"}]'


# Each mistake: the words its message holds (its place, what was given, what the place takes, the
# closest word); none of the words of the readers or of something not given.
@pytest.mark.parametrize("call, parts, never", [
    # the array form of a record: the caller's own count, and the form the place takes
    (xy(facet={"field": "g", "mode": ["wrap"]}), ["facet.mode: expected a facet's mode", "got a list of 1 value"],
     ["0 values"]),
    (xy(coord=["flip", 1]), ["coord: expected a coordinate system", "got a list of 2 values"], ["0 elements"]),
    (xy(transforms_json='[["bin"]]'), ["transforms_json[0]: expected a transform", "got an array of 1 value"],
     ["0 values", "of its keys"]),
    # a value of a place that takes no dict
    (lambda: E("a", scale={"type": "ordinal", "range": [10, True]}),
     ["scale.range[1]: expected a value of a range: a colour (a text) or a number", "got True"], ["dict"]),
    (xy(transforms_json='[{"type": "raster", "x": "x", "y": "y", "resolution": 512.0}]'),
     ['transforms_json[0].resolution: expected a resolution: "screen", a whole number of cells', "got 512.0"],
     ["dict"]),
    (lambda: core.Raster("x", "y", resolution=512.0), ["resolution must be 'screen' | int | (int, int), got 512.0"],
     ["dict"]),
    (lambda: render(POINT, MISTAKES_DATA, chart_config={"annotations": [{"type": "text", "x": [3], "y": 1,
                                                                         "text": "a"}]}),
     ["annotations[0].x: expected a place: a number in the data's units", '{"px": 10}', "got a list"], ["of its keys"]),
    (lambda: render(POINT, MISTAKES_DATA, chart_config={"annotations": [{"type": "text", "x": None, "y": 1,
                                                                         "text": "a"}]}),
     ["annotations[0].x: expected a place", "got None"], ["of its keys"]),
    # the readers' words
    (lambda: core.ChartSpec.from_json(json.dumps({"mark": "point", "selections": [
        {"name": "s", "type": "point", "toggle": "custom"}]})),
     ["selections[0].toggle: expected an event", '{"custom": "keydown"}', 'got the text "custom"'],
     ["variant", "newtype"]),
    (xy(transforms_json='[{"type": "smooth", "x": "x", "y": "y", "method": "poly"}]'),
     ["transforms_json[0].method: expected a smoothing method", '{"poly": {"degree": 2}}', 'got the text "poly"'],
     ["variant", "of its keys"]),
    # the channel's column: a tooltip of several columns, and the key a transform misses
    (lambda: core.ChartSpec.from_json('{"mark": "point", "encoding": {"tooltip": [{"field": "a"}]}}'),
     ["encoding.tooltip: a channel reads one column", '"tooltip_fields": [{"field": "a"}, {"field": "b"}]'],
     ["expected a text"]),
    (xy(transforms_json='[{"type": "bin"}]'), ['transforms_json[0]: the key "field" is missing (the column it reads)'],
     ["channel"]),
    # a stored word of a transform read at load, with its closest
    (xy(transforms_json=RASTER_DENS), ["transforms_json[0].aggregate: 'dens' is not one of", "(closest: 'density')"],
     ["stat_raster"]),
    (lambda: core.ChartSpec.from_json(json.dumps({"mark": "rect", "transforms": json.loads(RASTER_DENS)})),
     ["transforms[0].aggregate: 'dens' is not one of", "(closest: 'density')"], []),
    # the theme's own words: its place and the closest
    (lambda: render(POINT, MISTAKES_DATA, theme={"color_scheme": "category10"}),
     ["theme.color_scheme: unknown scheme 'category10' (closest: 'tableau10')"], ["Unknown"]),
    (lambda: render(POINT, MISTAKES_DATA, theme={"background": "whte"}),
     ["theme.background: invalid color string: 'whte'", "closest is 'white'"], []),
    # a scheme answered from the channel's own kind, naming the other kind's match
    (xy(color=E("day", "N", scheme="tab10")), ["a categorical colour takes one of", "the closest is 'tableau10'"],
     ["magma", "continuous colour"]),
    (xy(color=E("v", "Q", scheme="tableau1")),
     ["a continuous colour takes one of", "'tableau10', the closest name, is a palette of categories"],
     ["closest is"]),
    # words other tools use
    (lambda: core.AggregateOp("x", "avg", "m"), ["unknown fn 'avg'", "(closest: 'mean')"], []),
    (lambda: core.AggregateOp("x", "average", "m"), ["unknown fn 'average'", "(closest: 'mean')"], []),
    (lambda: core.AggregateOp("x", "std", "m"), ["unknown fn 'std'", "(closest: 'stdev')"], []),
    # ("var" is the constructor's own spelling of variance; stored, it names the word it stands for)
    (xy(transforms_json='[{"type": "aggregate", "ops": [{"field": "b", "fn": "var", "as": "m"}]}]'),
     ["'var'", "'variance'"], []),
    (lambda: E("a", "n "), ["unknown data type 'n '", "(closest: 'N')"], []),
    (xy(coord={"kind": "polar", "theta": "y", "direction": "anticlockwise"}), ["(closest: 'counter_clockwise')"],
     ["closest: 'clockwise'"]),
    (xy(coord={"kind": "polar", "theta": "y", "direction": "anti-clockwise"}), ["(closest: 'counter_clockwise')"],
     ["closest: 'clockwise'"]),
    # small frictions
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y", color="red"), MISTAKES_DATA),
     ["unknown column 'red'", "'red' is a colour", 'mark_style={"fill": "red"}'], []),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y", color="#ff0000"), MISTAKES_DATA),
     ["unknown column '#ff0000'", 'mark_style={"fill": "#ff0000"}'], []),
    (lambda: core.rasterize_svg("chart.svg"), ["svg: got 'chart.svg'", "takes SVG text", "not a path",
                                              "open('chart.svg').read()"], ["offset"]),
    (lambda: core.rasterize_svg(__import__("pathlib").Path("chart.svg")), ["svg: got 'chart.svg'", "not a path"], []),
])
def test_a_message_says_what_was_given(call, parts, never):
    try:
        call()
        message = None
    except (ValueError, TypeError) as e:
        message = str(e)
    assert message is not None
    for part in parts:
        assert part in message, (part, message)
    for word in NEVER + never:
        assert word not in message, (word, message)


def test_a_theme_given_as_a_name_is_said_to_be_a_dict_of_keys():
    message = refusal(lambda: render(POINT, MISTAKES_DATA, theme="dark"), TypeError)
    assert message.startswith("argument 'theme': expected a dict of the theme keys") and '"background"' in message
    assert "got the text 'dark'" in message


def test_a_stored_title_text_is_the_titles_text():
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}
    assert chart({**doc, "title": "Sales"}) == chart({**doc, "title": {"text": "Sales"}})
    assert chart({**doc, "title": "Sales"}) == core.ChartSpec(mark="point", x="x", y="y", title="Sales")


def test_a_misspelt_key_is_said_beside_the_fault_it_may_cause():
    doc = {"mark": "point", "encoding": {"x": {"field": "vb"}, "y": {"field": "y"}},
           "transforms": [{"type": "data_bin", "field": "x", "as": "vb"}]}
    message = refusal(lambda: render(chart(doc), MISTAKES_DATA))
    assert message.startswith("unknown column 'vb' referenced by an encoding (channel x; ")
    assert "; besides, keys were given that are not read, which may be why: 'as' in transforms[0] (" in message


def test_the_layer_docstring_says_what_the_render_does_with_its_transforms():
    doc = core.ChartSpec.__doc__
    assert "A layer runs no transforms of its own" in doc and "``transforms``, ``mark_style``" not in doc


# ---------------------------------------------------------------- a stored word written back as read

@pytest.mark.parametrize("doc, place, word", [
    ({"mark": "arc", "encoding": {"x": {"field": "x"}}, "coord": {"kind": "polar", "theta": "x",
                                                                  "direction": "anticlockwise"}},
     ("coord", "direction"), "anticlockwise"),
    ({"mark": "point", "encoding": {"x": {"field": "x", "type": "T"}, "y": {"field": "y"}}},
     ("encoding", "x", "type"), "T"),
    ({"mark": "point", "encoding": XY, "position": {"type": "jitter", "axis": "xy", "seed": 1}},
     ("position", "axis"), "xy"),
    ({"mark": "point", "encoding": XY, "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2},
                                                 "resolve": {"x": "indep"}}}, ("facet", "resolve", "x"), "indep"),
    ({"mark": "point", "encoding": XY, "layers": [{"mark": "point", "blend": "Additive"}]},
     ("layers", 0, "blend"), "Additive"),
    ({"mark": "point", "encoding": XY, "coord": {"kind": "geo", "projection": "albers"}}, ("coord", "projection"),
     "albers"),
])
def test_a_stored_word_of_no_set_is_written_back_as_it_was_read(doc, place, word):
    spec = chart(doc)
    written = json.loads(spec.to_json())
    at = written
    for step in place:
        at = at[step]
    assert at == word
    again = core.ChartSpec.from_json(spec.to_json())
    assert again.to_json() == spec.to_json()
    entries = lambda s: [m for m in drawn(s, WORDS)[1] if m.startswith("UnreadKeys")]
    assert entries(again) == entries(spec) and f"'{word}' in " in entries(spec)[0]
    assert render(again, WORDS) == render(spec, WORDS)


def test_an_opposite_word_is_never_the_closest():
    entry = unread_keys(chart({"mark": "arc", "encoding": {"x": {"field": "x"}},
                               "coord": {"kind": "polar", "direction": "anticlockwise"}}), WORDS)
    assert "closest 'counter_clockwise'" in entry


# ---------------------------------------------------------------- warnings a reader tells apart

def test_labels_left_out_say_what_each_counts():
    t = pa.table({"x": [1.0, 2.0, 1.5, 2.5], "y": [1.0, 2.0, 1.0, 2.0], "g": ["a long panel name"] * 2 + ["b long panel name"] * 2,
                  "t": ["a text far too long for its place"] * 4})
    spec = core.ChartSpec(mark="text", x=E("x", "O"), y="y", text="t",
                          facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}})
    _, messages = drawn(spec, t, viewport=(120.0, 90.0))
    assert [m for m in messages if m.startswith("LabelsLeftOut")] == [
        'LabelsLeftOut { count: 2, of: "strip titles of facet panels without room for a readable start of them" }',
        'LabelsLeftOut { count: 2, of: "axis titles without room beside their axis" }',
        'LabelsLeftOut { mark: "text", count: 4, of: "texts without room in their band, segment or sector" }']


@pytest.mark.parametrize("column, kind", [(pa.array([3_600_000_000, 7_200_000_000], pa.time64("us")), "a time of day"),
                                          (pa.array([1, 2], pa.duration("s")), "a duration")])
def test_a_facet_of_no_category_text_names_the_cast(column, kind):
    t = pa.table({"x": [1.0, 2.0], "y": [1.0, 2.0], "c": column})
    message = refusal(lambda: render(core.ChartSpec(mark="point", x="x", y="y", facet={
        "field": "c", "mode": {"kind": "wrap", "ncols": 2}}), t))
    assert f"({'its values have no category text: ' + kind} reads as categories once cast to texts: " \
           "pc.cast(col, pa.string()) in pyarrow)" in message
    assert "ordinal category string" not in message


@pytest.mark.parametrize("spec, place", [
    (core.ChartSpec(mark="segment", x="x", y="k", x2="x2", y2="k2"), "channel y2: "),
    (core.ChartSpec(mark="point", x="x", y="k", layers=[
        {"mark": "segment", "encoding": {"x2": {"field": "x2"}, "y2": {"field": "k2"}}}, {"mark": "point"}]),
     "channel y2 of layers[0]: "),
])
def test_a_second_end_of_texts_on_a_time_axis_names_its_channel(spec, place):
    t = pa.table({"k": pa.array([0, 86_400_000], pa.timestamp("ms")), "k2": ["a", "b"], "x": [1.0, 2.0],
                  "x2": [2.0, 3.0]})
    message = refusal(lambda: drawn(spec, t))
    assert message.startswith(place + "column 'k2' has unsupported dtype: Utf8"), message
    assert "y2 is placed on the scale of y" in message
