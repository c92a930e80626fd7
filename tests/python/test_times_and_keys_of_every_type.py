"""Dates and timestamps printed as times wherever a value is written (texts, labels, tooltips,
category axes and legends), and group keys and discrete channels of every column type a channel
reads: each grouped or drawn as the text column of the same values is, its output keeping its
type; pandas and Polars columns as they arrive."""
import datetime as dt
import json
import math
import re
import warnings

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pyarrow.compute
import pytest

import tarvex
from relational_util import norm, run, run_json
from render_helpers import NS, SVG, chart, clip_groups, marks, render, tree

E, C = tarvex.EncodingSpec, tarvex.ChartSpec

# ---------------------------------------------------------------- times as texts

# Three instants, one column each in every unit and zone: what a reader reads is the UTC time as
# the time axis prints it, as finely as the column's values need (minutes here, days for dates).
MINUTES = ["2024-01-15 00:00", "2024-02-20 13:45", "2024-03-05 08:00"]
DAYS = ["2024-01-15", "2024-02-20", "2024-03-05"]
TIME_TYPES = {f"timestamp[{u}{', ' + z if z else ''}]": pa.timestamp(u, tz=z)
              for u in ("s", "ms", "us", "ns") for z in (None, "UTC", "America/New_York")}
TIME_TYPES |= {"date32": pa.date32(), "date64": pa.date64()}


def time_column(typ, texts):
    ns = [pd.Timestamp(t).value for t in texts]
    if pa.types.is_date(typ):
        return pa.array([v // 86_400_000_000_000 for v in ns], pa.int32()).cast(pa.date32()).cast(typ)
    per = {"s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}[typ.unit]
    return pa.array([v // per for v in ns], pa.int64()).cast(pa.timestamp(typ.unit)).cast(typ)


def case(type_name):
    typ = TIME_TYPES[type_name]
    texts = DAYS if pa.types.is_date(typ) else MINUTES
    return pa.table({"t": time_column(typ, texts), "v": [1.0, 2.0, 3.0]}), [pd.Timestamp(t) for t in texts]


def mark_texts(svg):
    """Texts drawn after the plot's clipped group (the text and label marks: no legend here)."""
    out = []
    for el in clip_groups(tree(svg))[0].itersiblings():
        out += [t.xpath("string()") for t in ([el] if el.tag == SVG + "text" else el.iter(SVG + "text"))]
    return out


def tooltips(svg):
    return re.findall(r"<title>([^<]*)</title>", svg)


def default_text(when, typ):
    return [w.strftime("%Y-%m-%d" if pa.types.is_date(typ) else "%Y-%m-%d %H:%M") for w in when]


@pytest.mark.parametrize("type_name", TIME_TYPES)
def test_times_in_texts_tooltips_and_labels_are_written_as_times(type_name):
    t, when = case(type_name)
    typ = TIME_TYPES[type_name]
    plain = default_text(when, typ)
    assert mark_texts(render(C(mark="text", x="v", y="v", text="t"), t)) == plain
    room = E("v", scale={"type": "linear", "domain": [0, 4]})  # every label on the canvas
    assert mark_texts(render(C(mark="label", x=room, y=room, text="t"), t)) == plain
    assert tooltips(render(C(mark="point", x="v", y="v", tooltip="t"), t)) == [f"t: {w}" for w in plain]
    # the channel's time format, with or without the format type
    for channel in (E("t", format="%b %d"), E("t", format="%b %d", format_type="time")):
        assert mark_texts(render(C(mark="text", x="v", y="v", text=channel), t)) == [w.strftime("%b %d") for w in when]
    fields = '[{"field": "t", "format": "%d/%m/%Y"}, {"field": "v"}]'
    assert tooltips(render(C(mark="point", x="v", y="v", tooltip_fields=fields), t)) == [
        f"t: {w:%d/%m/%Y}, v: {v:g}" for w, v in zip(when, [1, 2, 3])]


# A time of day is written as a time, a duration as its count with its unit, in texts, labels,
# cell labels and tooltips alike; a column no text writes (lists, structs, bytes, dictionaries of
# such) is refused naming the channel, never written as another column's values.
CLOCK = {"time32[s]": (pa.time32("s"), [3600, 7200, 5400], ["01:00:00", "02:00:00", "01:30:00"]),
         "time32[ms]": (pa.time32("ms"), [3_600_250, 7_200_000, 5_400_000],
                        ["01:00:00.250", "02:00:00.000", "01:30:00.000"]),
         "time64[us]": (pa.time64("us"), [3_600_000_000, 7_200_000_000, 5_400_000_000],
                        ["01:00:00", "02:00:00", "01:30:00"]),
         "time64[ns]": (pa.time64("ns"), [3_600_000_000_123, 7_200_000_000_000, 86_399_999_999_999],
                        ["01:00:00.000000123", "02:00:00.000000000", "23:59:59.999999999"]),
         "duration[s]": (pa.duration("s"), [1, 2, 90], ["1 s", "2 s", "90 s"]),
         "duration[ms]": (pa.duration("ms"), [1500, -2, 0], ["1500 ms", "-2 ms", "0 ms"]),
         "duration[us]": (pa.duration("us"), [3, 4, 5], ["3 \u00b5s", "4 \u00b5s", "5 \u00b5s"]),
         "duration[ns]": (pa.duration("ns"), [12, 13, 14], ["12 ns", "13 ns", "14 ns"])}


@pytest.mark.parametrize("type_name", CLOCK)
def test_times_of_day_and_durations_are_written_as_such(type_name):
    typ, values, want = CLOCK[type_name]
    t = pa.table({"c": pa.array(values, typ), "v": [1.0, 2.0, 3.0], "k": ["a", "b", "c"]})
    assert mark_texts(render(C(mark="text", x="v", y="v", text="c"), t)) == want
    room = E("v", scale={"type": "linear", "domain": [0, 4]})
    assert mark_texts(render(C(mark="label", x=room, y=room, text="c"), t)) == want
    cells = tree(render(C(mark="rect", x="k", y="k", text="c"), t))
    assert [x.text for x in cells.iter(SVG + "text") if x.text in want] == want
    assert tooltips(render(C(mark="point", x="v", y="v", tooltip="c"), t)) == [f"c: {w}" for w in want]
    fields = '[{"field": "c"}, {"field": "v"}]'
    assert tooltips(render(C(mark="point", x="v", y="v", tooltip_fields=fields), t)) == [
        f"c: {w}, v: {v}" for w, v in zip(want, [1, 2, 3])]
    if typ in (pa.time32("s"), pa.time64("us")):  # (a time format writes a time of day)
        assert mark_texts(render(C(mark="text", x="v", y="v", text=E("c", format="%H h %M")), t)) == [
            w[:2] + " h " + w[3:5] for w in want]


@pytest.mark.parametrize("column", [
    pa.array([[1], [2, 3], []], pa.list_(pa.int64())), pa.array([b"a", b"bc", b"d"], pa.binary()),
    pa.array([{"a": 1}, {"a": 2}, {"a": 3}]), pa.array([5, 6, 5]).dictionary_encode(),
], ids=["list", "binary", "struct", "dictionary of numbers"])
@pytest.mark.parametrize("channel", ["text", "tooltip", "tooltip_fields", "description"])
def test_a_column_no_text_writes_is_refused_never_written_as_another(column, channel):
    t = pa.table({"c": column, "v": [10.0, 30.0, 20.0]})
    given = {"tooltip_fields": '[{"field": "c"}]'} if channel == "tooltip_fields" else {channel: "c"}
    mark = "text" if channel == "text" else "point"
    with pytest.raises(ValueError) as e:
        render(C(mark=mark, x="v", y="v", **given), t)
    name = "tooltip" if channel == "tooltip_fields" else channel
    assert str(e.value).startswith(f"channel {name}: column 'c' has unsupported dtype: "), str(e.value)


def test_numbers_of_the_time_format_type_are_written_as_times_too():
    ms = pa.table({"t": [pd.Timestamp(m).value / 1e6 for m in MINUTES], "v": [1.0, 2.0, 3.0]})
    when = [pd.Timestamp(m) for m in MINUTES]
    svg = render(C(mark="text", x="v", y="v", text=E("t", format_type="time")), ms)
    assert mark_texts(svg) == default_text(when, pa.timestamp("ms"))
    svg = render(C(mark="text", x="v", y="v", text=E("t", format="%H:%M", format_type="time")), ms)
    assert mark_texts(svg) == [w.strftime("%H:%M") for w in when]
    # numbers without it stay numbers
    assert mark_texts(render(C(mark="text", x="v", y="v", text=E("v", format=".1f")), ms)) == ["1.0", "2.0", "3.0"]


# ---------------------------------------------------------------- discrete channels of times

MONTHS = [f"2024-{m:02d}-01" for m in (1, 2, 3, 1)]


def x_labels(svg, flip=False):
    """The labels under the plot (beside it when flipped), in axis order."""
    root = tree(svg)
    clip = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    bottom = float(clip.get("y")) + float(clip.get("height"))
    left = float(clip.get("x"))
    picked = []
    for el in root.iter(SVG + "text"):
        x, y = float(el.get("x")), float(el.get("y"))
        if el.get("transform") or el.get("font-weight"):  # titles
            continue
        if (not flip and y > bottom and el.get("text-anchor") == "middle") or (flip and x < left and el.get("text-anchor") == "end"):
            lines = [t.text for t in el.iter(SVG + "tspan")] or [el.text]
            picked.append((y if flip else x, " ".join(lines)))
    return [text for _, text in sorted(picked)]


@pytest.mark.parametrize("type_name", ["timestamp[ms]", "timestamp[ns, UTC]", "timestamp[s, America/New_York]", "date32", "date64"])
@pytest.mark.parametrize("kind", ["O", "N"])
def test_a_bar_per_month_on_a_category_axis_labelled_as_times(type_name, kind):
    typ = TIME_TYPES[type_name]
    t = pa.table({"month": time_column(typ, MONTHS), "v": [1.0, 2.0, 4.0, 8.0]})
    expected = ["Jan 2024", "Feb 2024", "Mar 2024"]
    svg = render(C(mark="bar", x=E("month", kind), y="v"), t)
    # the same chart as over the month names, a bar per month (January's two rows in one band)
    text = pa.table({"month": [pd.Timestamp(m).strftime("%b %Y") for m in MONTHS], "v": t.column("v")})
    assert svg == render(C(mark="bar", x=E("month", kind), y="v"), text)
    assert x_labels(svg) == expected
    flipped = render(C(mark="bar", x=E("month", kind), y="v", coord="flip"), t)
    assert x_labels(flipped, flip=True) == expected
    # a time colour of categories: its legend, and the stack of its series
    stacked = render(C(mark="bar", x=E("v", "N"), y="v", color=E("month", kind), position={"type": "stack"}), t)
    assert stacked == render(C(mark="bar", x=E("v", "N"), y="v", color=E("month", kind), position={"type": "stack"}),
                             text)


# Given from the last to the first: months, and years as integers.
DESCENDING = {"date32": ["2023-04-01", "2023-03-01", "2023-02-01", "2023-01-01"],
              "timestamp[ms]": ["2023-04-01", "2023-03-01", "2023-02-01", "2023-01-01"],
              "timestamp[us, UTC]": ["2023-04-01", "2023-03-01", "2023-02-01", "2023-01-01"],
              "int64": [2023, 2021, 2022, 2024]}


def descending_column(type_name):
    values = DESCENDING[type_name]
    if type_name == "int64":
        return pa.array(values, pa.int64()), sorted(str(v) for v in values)
    return time_column(TIME_TYPES[type_name], values), [pd.Timestamp(v).strftime("%b %Y") for v in sorted(values)]


@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("kind", ["O", "N"])
@pytest.mark.parametrize("type_name", DESCENDING)
def test_categories_of_numbers_and_times_stand_in_ascending_order(type_name, kind, flip):
    # (they stood in the order of the rows: 2023, 2021, 2022, 2024; Apr 2023 ... Jan 2023)
    column, ascending = descending_column(type_name)
    t = pa.table({"n": column, "v": [1.0, 2.0, 3.0, 4.0], "g": ["a", "b", "a", "b"]})
    coord = {"coord": "flip"} if flip else {}
    assert x_labels(render(C(mark="bar", x=E("n", kind), y="v", **coord), t), flip=flip) == ascending
    # the legend and the panels of the same field
    svg = render(C(mark="point", x="v", y="v", color=E("n", kind)), t)
    assert [x.xpath("string()") for x in tree(svg).iter(SVG + "text")][-4:] == ascending
    svg = render(C(mark="point", x="v", y="v", facet={"field": "n", "mode": {"kind": "wrap", "ncols": 4}}), t,
                 viewport=(800.0, 300.0))
    assert [x for x in (el.text for el in tree(svg).iter(SVG + "text")) if x in ascending] == ascending
    # a sort still applies
    assert x_labels(render(C(mark="bar", x=E("n", kind, sort="descending"), y="v", **coord), t),
                    flip=flip) == ascending[::-1]


@pytest.mark.parametrize("type_name", ["date32", "timestamp[ms]", "timestamp[us, UTC]"])
@pytest.mark.parametrize("channel", [
    E("n", "O", format="%B"), E("n", "O", format="%B", format_type="time"), E("n", "N", format="%B"),
    E("n", "O", axis={"label_format": "%B", "label_format_type": "time"}), E("n", "O", axis={"label_format": "%B"}),
    E("n", "T", format="%B"), E("n", "T", format="%B", format_type="time")],
    ids=["O", "O time", "N", "O axis time", "O axis", "T", "T time"])
def test_a_time_format_labels_the_times_of_every_axis_type(type_name, channel):
    # (an ordinal axis read Jan 2023 ... without a word, or refused '%B' as no number format)
    column, _ = descending_column(type_name)
    t = pa.table({"n": column, "v": [1.0, 2.0, 3.0, 4.0]})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        labels = x_labels(render(C(mark="point", x=channel, y="v"), t, viewport=(600.0, 300.0)))
    assert labels == ["January", "February", "March", "April"]


# ---------------------------------------------------------------- group keys of every type

KEY_VALUES = [3, 1, 3, None, 2, 1]
KEY_TYPES = {
    "string": lambda: pa.array([None if k is None else f"k{k}" for k in KEY_VALUES]),
    "large_string": lambda: pa.array([None if k is None else f"k{k}" for k in KEY_VALUES], pa.large_string()),
    "dictionary": lambda: pa.array([None if k is None else f"k{k}" for k in KEY_VALUES]).dictionary_encode(),
    "int8": lambda: pa.array(KEY_VALUES, pa.int8()),
    "int64": lambda: pa.array(KEY_VALUES, pa.int64()),
    "uint32": lambda: pa.array(KEY_VALUES, pa.uint32()),
    "float32": lambda: pa.array(KEY_VALUES, pa.float32()),
    "float64": lambda: pa.array(KEY_VALUES, pa.float64()),
    "bool": lambda: pa.array([None if k is None else k > 1 for k in KEY_VALUES]),
    "date32": lambda: pa.array([None if k is None else dt.date(2024, k, 1) for k in KEY_VALUES], pa.date32()),
    "date64": lambda: pa.array([None if k is None else dt.date(2024, k, 1) for k in KEY_VALUES], pa.date64()),
    "timestamp[ms]": lambda: pa.array([None if k is None else dt.datetime(2024, k, 1) for k in KEY_VALUES],
                                      pa.timestamp("ms")),
    "timestamp[us, UTC]": lambda: pa.array([None if k is None else dt.datetime(2024, 1, 1, k) for k in KEY_VALUES],
                                           pa.timestamp("us", tz="UTC")),
    "timestamp[ns, America/New_York]": lambda: pa.array([None if k is None else k for k in KEY_VALUES],
                                                        pa.timestamp("ns", tz="America/New_York")),
}
V = [1.0, 2.0, 4.0, 8.0, 16.0, 32.0]


def output_type(typ):
    return pa.string() if pa.types.is_string(typ) or pa.types.is_dictionary(typ) else typ


GROUPED = {
    "Aggregate": lambda: [tarvex.Aggregate([tarvex.AggregateOp("v", "sum", "s")], groupby=["k"])],
    "data_aggregate": lambda: [{"type": "data_aggregate", "groupby": ["k"], "aggregates": [{"field": "v", "fn": "sum", "as": "s"}]}],
    "join_aggregate": lambda: [{"type": "join_aggregate", "groupby": ["k"], "aggregates": [{"field": "v", "fn": "sum", "as": "s"}]}],
    "data_window": lambda: [{"type": "data_window", "groupby": ["k"], "sort": ["k", "v"], "ops": [{"op": "row_number", "as": "s"}]}],
    "pivot": lambda: [{"type": "pivot", "field": "p", "value": "v", "groupby": ["k"], "op": "sum"}],
}


@pytest.mark.parametrize("transform", GROUPED)
@pytest.mark.parametrize("key_type", KEY_TYPES)
def test_group_keys_of_every_type_group_as_pandas_does(testing, key_type, transform):
    keys = KEY_TYPES[key_type]()
    t = pa.table({"k": keys, "v": V, "p": ["a"] * 6})
    steps = GROUPED[transform]()
    out = run(testing, t, steps) if transform == "Aggregate" else run_json(testing, t, steps)
    frame = pd.DataFrame({"k": keys.to_pylist(), "v": V})
    sums = frame.groupby("k", dropna=False)["v"].sum()
    by_key = {None if pd.isna(k) else k: s for k, s in sums.items()}
    got = dict(zip(out.column("k").to_pylist(), out.column("a" if transform == "pivot" else "s").to_pylist()))
    if transform in ("join_aggregate", "data_window"):  # the input's rows and columns, each row with its group's value
        assert out.schema.field("k").type == keys.type
        want = [by_key[k] for k in keys.to_pylist()] if transform == "join_aggregate" else \
            (frame.groupby("k", dropna=False).cumcount() + 1).astype(float).tolist()
        assert out.column("s").to_pylist() == want
    else:
        assert out.schema.field("k").type == output_type(keys.type)
        assert got == by_key
        assert out.num_rows == len(by_key)


DENSITIES = {
    "Kde": lambda: tarvex.Kde("v", groupby="k", n=5),
    "Smooth": lambda: tarvex.Smooth("x", "v", groupby="k", method="linear", n=3),
    "Violin": lambda: tarvex.Violin("v", groupby=["k"], n=5),
    "Kde2D": lambda: tarvex.Kde2D("x", "v", groupby="k", n=3),
}


@pytest.mark.parametrize("transform", DENSITIES)
@pytest.mark.parametrize("key_type", ["int64", "bool", "float64", "date32", "timestamp[us, UTC]", "dictionary"])
def test_single_group_columns_of_every_type_estimate_as_text_keys_do(testing, key_type, transform):
    keys = KEY_TYPES[key_type]()
    x = [1.0, 2.0, 4.0, 3.0, 5.0, 6.0] * 2
    typed = pa.table({"k": pa.concat_arrays([keys, keys]), "v": V * 2, "x": x})
    as_text = pa.table({"k": pa.array([None if k is None else str(k) for k in typed.column("k").to_pylist()]),
                        "v": V * 2, "x": x})
    got = run(testing, typed, [DENSITIES[transform]()])
    want = run(testing, as_text, [DENSITIES[transform]()])
    assert got.schema.field("k").type == output_type(keys.type)
    assert [None if k is None else str(k) for k in got.column("k").to_pylist()] == want.column("k").to_pylist()
    for name in got.schema.names:
        if name != "k":
            assert norm(got.column(name).to_pylist()) == norm(want.column(name).to_pylist()), name


# Every transform with a group, groupby or dodge column (with what its JSON form adds), each grouping
# by "k"; "p" is a text pivot field, "i" an integer key, "c" a text category.
AGG = {"field": "v", "fn": "mean", "as": "m"}
KEYED = {
    "Aggregate": (tarvex.Aggregate([tarvex.AggregateOp("v", "mean", "m")], groupby=["k"]), {}),
    "DataAggregate": (tarvex.DataAggregate(groupby=["k"]), {"aggregates": [AGG]}),
    "JoinAggregate": (tarvex.JoinAggregate(), {"aggregates": [AGG], "groupby": ["k"]}),
    "DataWindow": (tarvex.DataWindow(), {"ops": [{"op": "row_number", "as": "rn"}], "groupby": ["k"]}),
    "DataPivot": (tarvex.DataPivot("p", "v", groupby=["k"]), {}),
    "DataStack": (tarvex.DataStack("v", ["k"]), {}),
    "Impute": (tarvex.Impute("w", method="mean"), {"groupby": ["k"], "key": "i"}),
    "Bin": (tarvex.Bin("x", bin_count=3, groupby="k"), {}),
    "Kde": (tarvex.Kde("x", n=4, groupby="k", bandwidth=1.0), {}),
    "Kde2D": (tarvex.Kde2D("x", "v", n=3, groupby="k"), {}),
    "Smooth": (tarvex.Smooth("x", "v", method="linear", n=3, groupby="k"), {}),
    "Summary": (tarvex.Summary("v", groupby=["k"], n_boot=20, seed=3), {}),
    "ErrorExtent": (tarvex.ErrorExtent("v", groupby=["k"]), {}),
    "BoxStats": (tarvex.BoxStats("v", groupby=["k"]), {}),
    "Violin": (tarvex.Violin("x", groupby=["k"], n=4), {}),
    "Outliers": (tarvex.Outliers("v", groupby=["k"]), {}),
    "LetterValue": (tarvex.LetterValue("v", group="k"), {}),
    "Swarm": (tarvex.Swarm("c", "v", dodge="k"), {}),
    "DensityData": (tarvex.DensityData("x"), {"groupby": ["k"]}),
    "RegressionData": (tarvex.RegressionData("x", "v"), {"groupby": ["k"]}),
    "LoessData": (tarvex.LoessData("x", "v"), {"groupby": ["k"]}),
}
# The key of every row, then one column of each type holding it (text: the reference).
KEYS = [3, 1, 2, None, 1, 3, 2, 2, 1, 3, None, 1, 3, 2, 1, 2, 3, 1, 2, 3, None, 1, 2, 3]
KEYED_TYPES = {
    "int64": lambda: pa.array(KEYS, pa.int64()),
    "bool": lambda: pa.array([None if k is None else k > 1 for k in KEYS]),
    "date32": lambda: pa.array([None if k is None else dt.date(2024, k, 1) for k in KEYS], pa.date32()),
    "dictionary": lambda: pa.array([None if k is None else f"k{k}" for k in KEYS]).dictionary_encode(),
    "text": lambda: pa.array([None if k is None else f"k{k}" for k in KEYS]),
}


def keyed_rows(testing, keys, transform, extra):
    n = len(KEYS)
    t = pa.table({"k": keys, "x": [float((7 * r) % 11) for r in range(n)], "v": [60.0] + [float((5 * r) % 13) for r in range(1, n)],
                  "w": [None if r % 5 == 0 else float(r) for r in range(n)], "i": [r % 3 for r in range(n)],
                  "p": ["a", "b", "c"] * (n // 3), "c": ["u", "u", "w"] * (n // 3)})
    chart = json.loads(C(mark="point", transforms=[transform]).to_json())
    chart["transforms"][0].update(extra)
    out = pa.record_batch(testing.run_chain(t, chart_json=json.dumps(chart), plot_size=(300, 200))["__final__"])
    return out, [{k: ("nan" if isinstance(v, float) and math.isnan(v) else v) for k, v in r.items()}
                 for r in pa.Table.from_batches([out]).to_pylist()]


@pytest.mark.parametrize("key_type", KEYED_TYPES)
@pytest.mark.parametrize("name", KEYED)
def test_every_group_groupby_and_dodge_column_reads_the_keys_aggregate_reads(testing, name, key_type):
    keys = KEYED_TYPES[key_type]()
    # the same keys as texts that sort as the values do
    ranks = {v: f"r{i}" for i, v in enumerate(sorted({k for k in keys.to_pylist() if k is not None}))}
    texts = pa.array([None if k is None else ranks[k] for k in keys.to_pylist()])
    groups, _ = keyed_rows(testing, keys, *KEYED["Aggregate"])
    out, got = keyed_rows(testing, keys, *KEYED[name])
    _, want = keyed_rows(testing, texts, *KEYED[name])
    key = "group" if name == "LetterValue" else "k"
    # typed as Aggregate types it (the input's rows keep their column), holding Aggregate's groups (the null
    # group too; Outliers keeps some rows)
    kept_rows = name in ("JoinAggregate", "DataWindow", "DataStack", "Impute", "Outliers", "Swarm")
    assert out.schema.field(key).type == (keys.type if kept_rows else groups.schema.field("k").type)
    held = set(out.column(key).to_pylist())
    assert held <= set(groups.column("k").to_pylist()) and (name == "Outliers" or held == set(groups.column("k").to_pylist()))
    # and grouped as the text keys are
    assert [{**r, key: None if r[key] is None else ranks[r[key]]} for r in got] == want


# ---------------------------------------------------------------- ordered dictionaries, Booleans

SIZES = ["XL", "M", "S", "L", "M"]
ORDER = ["S", "M", "L", "XL"]
ORDERED = {
    "pandas ordered Categorical": lambda: pd.DataFrame(
        {"s": pd.Categorical(SIZES, categories=ORDER, ordered=True), "v": [1.0, 2.0, 3.0, 4.0, 5.0]}),
    "Polars Enum": lambda: pl.DataFrame({"s": pl.Series(SIZES, dtype=pl.Enum(ORDER)), "v": [1.0, 2.0, 3.0, 4.0, 5.0]}),
    "pyarrow ordered dictionary": lambda: pa.table(
        {"s": pa.DictionaryArray.from_arrays(pa.array([ORDER.index(s) for s in SIZES], pa.int8()), ORDER + ["XXL"],
                                             ordered=True), "v": [1.0, 2.0, 3.0, 4.0, 5.0]}),
}


def legend_labels(svg):
    root = tree(svg)
    return [t.xpath("string()") for t in root.iter(SVG + "text") if t.getprevious() is not None
            and t.getprevious().tag == SVG + "circle"]


@pytest.mark.parametrize("source", ORDERED)
def test_an_ordered_dictionary_orders_its_axis_and_legend(source):
    data = ORDERED[source]()
    if isinstance(data, pd.DataFrame):
        data = pa.Table.from_pandas(data, preserve_index=False)
    assert x_labels(render(C(mark="bar", x="s", y="v"), data)) == ORDER
    assert legend_labels(render(C(mark="point", x="v", y="v", color="s"), data)) == ORDER
    # grouped, the column stays the ordered dictionary it was, so its axis keeps the order
    for x, y, grouped in [("s", "v", [tarvex.Aggregate([tarvex.AggregateOp("v", "sum", "v")], groupby=["s"])]),
                          ("s", "median", [tarvex.BoxStats("v", groupby=["s"])]),
                          ("s", "density", [tarvex.Kde("v", groupby="s", n=5)]),
                          # (a line through each group's two points: its rows twice, apart along v)
                          ("s", "y", [tarvex.Smooth("v", "v", groupby="s", method="lm", n=3)]),
                          ("s", "nx", [tarvex.Kde2D("v", "v", groupby="s", n=3)]),
                          ("s", "density", json.dumps([{"type": "density_data", "field": "v", "groupby": ["s"]}])),
                          ("group", "upper", [tarvex.LetterValue("v", group="s")])]:
        steps = {"transforms_json": grouped} if isinstance(grouped, str) else {"transforms": grouped}
        rows = data
        if y == "y":
            rows = pl.concat([data, data.with_columns(pl.col("v") + 0.5)]) if isinstance(data, pl.DataFrame) else \
                pa.concat_tables([data, data.set_column(1, "v", pa.compute.add(data["v"], 0.5))])
        assert x_labels(render(C(mark="bar", x=x, y=y, **steps), rows)) == ORDER, steps
    # the channel's sort wins; an unordered dictionary keeps the order of appearance
    assert x_labels(render(C(mark="bar", x=E("s", sort="descending"), y="v"), data)) == sorted(ORDER, reverse=True)
    plain = pa.table({"s": pa.array(SIZES).dictionary_encode(), "v": [1.0, 2.0, 3.0, 4.0, 5.0]})
    assert x_labels(render(C(mark="bar", x="s", y="v"), plain)) == ["XL", "M", "S", "L"]
    # stacked in the legend's order: S, the first entry, at the bottom of the one bar
    one = data.append_column("one", pa.array(["all"] * data.num_rows)) if isinstance(data, pa.Table) else \
        data.with_columns(pl.lit("all").alias("one"))
    svg = render(C(mark="bar", x="one", y="v", color="s", position={"type": "stack"}), one)
    bars = marks(tree(svg), "rect")
    bottom = max(bars, key=lambda b: float(b.get("y")) + float(b.get("height")))
    first_entry = [c for c in tree(svg).iter(SVG + "circle")][0]
    assert bottom.get("fill") == first_entry.get("fill")


TIPS = pa.table({"day": ["Fri", "Fri", "Sat", "Sat"], "smoker": [True, False, True, False], "n": [20.0, 26.0, 33.0, 32.0]})
TIPS_TEXT = TIPS.set_column(1, "smoker", pa.array(["true", "false", "true", "false"]))


@pytest.mark.parametrize("position", [{"type": "stack"}, {"type": "dodge"}])
@pytest.mark.parametrize("flip", [False, True])
def test_a_boolean_colour_stacks_and_dodges_as_its_texts_do(position, flip):
    spec = C(mark="bar", x="day", y="n", color="smoker", position=position, **({"coord": "flip"} if flip else {}))
    assert render(spec, TIPS) == render(spec, TIPS_TEXT)
    if position["type"] == "stack" and not flip:  # each day's second bar stands on its first
        bars = marks(tree(render(spec, TIPS)), "rect")
        by_day = {}
        for b in bars:
            by_day.setdefault(b.get("x"), []).append((float(b.get("y")), float(b.get("y")) + float(b.get("height"))))
        assert len(by_day) == 2
        for (top0, bottom0), (top1, bottom1) in (sorted(v) for v in by_day.values()):
            assert bottom0 == pytest.approx(top1, abs=0.002)


def test_a_boolean_in_tooltip_fields_shows_as_true_and_false():
    svg = render(C(mark="bar", x="day", y="n", tooltip_fields='[{"field": "smoker"}, {"field": "n"}]'), TIPS)
    assert tooltips(svg) == ["smoker: true, n: 20", "smoker: false, n: 26", "smoker: true, n: 33", "smoker: false, n: 32"]


# ---------------------------------------------------------------- half floats, date colours

HALVES = np.array([0.5, 1.25, -2.0, 3.0, 6.5e-5, 1000.0, 7.0, 2.5], np.float16)
GROUP = ["a", "b", "a", "b", "a", "b", "a", "b"]
F16_CHARTS = {
    "x and y": C(mark="point", x="h", y="w"),
    "size, opacity, colour": C(mark="point", x="w", y="w", size="h", opacity="h", color="h"),
    "text": C(mark="text", x="w", y="w", text="h"),
    "category axis": C(mark="bar", x=E("h", "O"), y="w"),
    "Aggregate": C(mark="bar", x="g", y="s", transforms=[tarvex.Aggregate([tarvex.AggregateOp("h", "sum", "s")],
                                                                          groupby=["g"])]),
    "Bin": C(mark="bar", x="bin_start", x2="bin_end", y="count", transforms=[tarvex.Bin("h", bin_count=4)]),
    "Kde": C(mark="line", x="value", y="density", transforms=[tarvex.Kde("h", n=20)]),
    "group key": C(mark="bar", x="h", y="s", transforms=[tarvex.Aggregate([tarvex.AggregateOp("w", "sum", "s")],
                                                                          groupby=["h"])]),
}


@pytest.mark.parametrize("name", F16_CHARTS)
def test_half_floats_are_read_as_the_floats_they_are(name):
    half = pa.table({"h": pa.array(HALVES), "w": np.arange(8.0), "g": GROUP})
    single = pa.table({"h": pa.array(HALVES.astype(np.float32)), "w": np.arange(8.0), "g": GROUP})
    assert render(F16_CHARTS[name], half) == render(F16_CHARTS[name], single)


def test_a_date_colour_is_read_as_a_timestamp_colour_is():
    days = [dt.date(2024, 1, d) for d in (1, 9, 30)]
    date = pa.table({"d": pa.array(days, pa.date32()), "v": [1.0, 2.0, 3.0]})
    stamp = pa.table({"d": pa.array([dt.datetime(d.year, d.month, d.day) for d in days], pa.timestamp("ms")),
                      "v": [1.0, 2.0, 3.0]})
    for spec in (C(mark="point", x="v", y="v", color="d"), C(mark="point", x="v", y="v", size="d", color="d")):
        assert render(spec, date) == render(spec, stamp)


@pytest.mark.parametrize("type_name", ["timestamp[ms]", "timestamp[us, UTC]", "date32"])
def test_legends_of_a_time_colour_and_size_label_times(type_name):
    # a colour bar over 400 days: the quarters' first days within them, labelled as the time axis
    # labels ticks three months apart
    typ = TIME_TYPES[type_name]
    ends = ["2024-01-15", "2025-02-18"]
    t = pa.table({"t": time_column(typ, [ends[0], "2024-06-01", ends[1]]), "v": [1.0, 2.0, 3.0]})
    lo, hi = (pd.Timestamp(e) for e in ends)
    quarters = [pd.Timestamp(d) for d in ("2024-04-01", "2024-07-01", "2024-10-01", "2025-01-01")]
    legend = mark_texts(render(C(mark="point", x="v", y="v", color="t"), t))
    assert legend[1:] == [w.strftime("%b %Y") for w in quarters] and legend[0] == "t"
    formatted = mark_texts(render(C(mark="point", x="v", y="v", color=E("t", format="%d/%m/%y")), t))
    assert formatted[1:] == [w.strftime("%d/%m/%y") for w in quarters]
    sizes = mark_texts(render(C(mark="point", x="v", y="v", size="t"), t))
    assert sizes[0] == "t" and len(sizes) > 3
    months = [pd.Timestamp(dt.datetime.strptime(s, "%b %Y")) for s in sizes[1:]]
    assert months == sorted(months) and lo - pd.Timedelta(days=92) <= months[0] and months[-1] <= hi


def test_facet_panels_of_dates_booleans_and_ordered_dictionaries_read_as_their_categories():
    def titles(svg):  # the texts that are neither numbers nor the axis titles
        return [s for s in (t.xpath("string()") for t in tree(svg).iter(SVG + "text"))
                if s not in ("x", "y") and not re.fullmatch(r"-?[0-9.]+", s)]
    t = pa.table({"m": time_column(pa.date32(), ["2024-02-01", "2024-01-01"] * 2), "b": [False, True] * 2,
                  "x": [1.0, 2.0, 3.0, 4.0], "y": [1.0, 2.0, 3.0, 4.0]})
    wrap = {"kind": "wrap", "ncols": 2}
    # (times in ascending order, whatever order the rows give them in)
    assert titles(render(C(mark="point", x="x", y="y", facet={"field": "m", "mode": wrap}), t)) == ["Jan 2024", "Feb 2024"]
    assert titles(render(C(mark="point", x="x", y="y", facet={"field": "b", "mode": wrap}), t)) == ["false", "true"]
    sizes = ORDERED["Polars Enum"]().with_columns(pl.col("v").alias("x"), pl.col("v").alias("y"))
    assert titles(render(C(mark="point", x="x", y="y", facet={"field": "s", "mode": {"kind": "wrap", "ncols": 4}}),
                         sizes, viewport=(600.0, 300.0))) == ORDER
