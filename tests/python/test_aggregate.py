"""Aggregate, DataAggregate and JoinAggregate cross-checked against pandas and Polars on
generated data, with their edge cases and messages."""
import math

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest

import tarvex
from relational_util import GROUP_TYPES, close, empty, norm, random_frame, run, run_json

# (the tail of a refusal of "*" with another function than count)
STAR = ' ("*" stands for the rows only with the function count, which counts them)'

FNS = ["mean", "sum", "count", "min", "max", "median", "variance", "stdev", "q1", "q3", "distinct"]
PANDAS = {
    "mean": lambda s: s.mean(), "sum": lambda s: s.sum(min_count=1), "count": lambda s: float(s.count()),
    "min": lambda s: s.min(), "max": lambda s: s.max(), "median": lambda s: s.median(),
    "variance": lambda s: s.var(ddof=1), "stdev": lambda s: s.std(ddof=1),
    "q1": lambda s: s.quantile(0.25), "q3": lambda s: s.quantile(0.75), "distinct": lambda s: float(s.nunique()),
}


def key_of(v):
    return None if v is None or (isinstance(v, float) and math.isnan(v)) else v


def pandas_groups(table, groupby, field, fn):
    df = table.to_pandas()
    out = {}
    for key, part in df.groupby(groupby, dropna=False, sort=False):
        key = key if isinstance(key, tuple) else (key,)
        out[tuple(key_of(k) for k in key)] = PANDAS[fn](part[field].astype(float))
    return out


def sort_key(key):
    # null first, then values ascending (the order of the output rows)
    return tuple((0, 0) if k is None else (1, k) for k in key)


@pytest.mark.parametrize("groupby", [["g"], ["k"], ["g", "k"], ["f"], ["k", "g", "f"]])
def test_aggregate_against_pandas(testing, groupby):
    t = random_frame(2000, len(groupby) * 7 + len(groupby[0]))
    ops = [tarvex.AggregateOp("v", fn, fn) for fn in FNS] + [tarvex.AggregateOp("*", "count", "rows")]
    out = run(testing, t, [tarvex.Aggregate(ops, groupby=groupby)])
    assert out.schema.names == groupby + FNS + ["rows"]
    for name in groupby:
        assert out.schema.field(name).type == t.schema.field(name).type
    keys = list(zip(*(out.column(c).to_pylist() for c in groupby)))
    assert keys == sorted(keys, key=sort_key)
    for fn in FNS:
        expected = pandas_groups(t, groupby, "v", fn)
        assert set(expected) == set(keys)
        close(out.column(fn).to_pylist(), [float(expected[k]) for k in keys], rel=1e-9)
    sizes = t.to_pandas().groupby(groupby, dropna=False).size()
    assert sum(out.column("rows").to_pylist()) == 2000 == sizes.sum()


def test_aggregate_against_polars_inputs(testing):
    pl = pytest.importorskip("polars")
    t = random_frame(1500, 3)
    df = pl.from_arrow(t).with_columns(pl.col("g").cast(pl.Categorical).alias("cat"))
    # Polars hands strings over as views and categoricals as dictionaries of views.
    ops = [tarvex.AggregateOp("v", "mean", "mean"), tarvex.AggregateOp("v", "q3", "q3")]
    for key in ("g", "cat"):
        out = run(testing, df, [tarvex.Aggregate(ops, groupby=[key])])
        assert out.schema.field(key).type == pa.string()
        ref = (df.with_columns(pl.col("v").fill_nan(None))
               .group_by(key).agg(pl.col("v").mean().alias("mean"),
                                  pl.col("v").quantile(0.75, interpolation="linear").alias("q3")))
        ref = {r[key]: (r["mean"], r["q3"]) for r in ref.iter_rows(named=True)}
        got = out.to_pylist()
        assert [r[key] for r in got] == [None, "", "a", "b", "c", "d"]
        for r in got:
            close([r["mean"], r["q3"]], list(ref[r[key]]), rel=1e-12)


def test_aggregate_edges(testing):
    schema = pa.schema([("g", pa.string()), ("v", pa.float64())])
    ops = [tarvex.AggregateOp("v", fn, fn) for fn in FNS]
    one = run(testing, empty(schema), [tarvex.Aggregate(ops)]).to_pylist()
    assert len(one) == 1
    assert norm(list(one[0].values())) == ["nan", "nan", 0.0, "nan", "nan", "nan", "nan", "nan", "nan", "nan", 0.0]
    grouped = run(testing, empty(schema), [tarvex.Aggregate(ops, groupby=["g"])])
    assert grouped.num_rows == 0 and grouped.schema.names == ["g"] + FNS

    t = pa.table({"f": [0.0, -0.0, None, float("nan"), float("nan"), 2.0],
                  "v": [1.0, 2.0, 3.0, None, float("nan"), 5.0],
                  "i": pa.array([1, None, 3, 4, 5, 6])})
    out = run(testing, t, [tarvex.Aggregate([tarvex.AggregateOp("v", "sum", "s"),
                                             tarvex.AggregateOp("v", "count", "c"),
                                             tarvex.AggregateOp("i", "count", "ci"),
                                             tarvex.AggregateOp("", "count", "n")], groupby=["f"])])
    # null first; 0.0 and -0.0 form one key; NaN keys form one group after every number
    assert norm(out.column("f").to_pylist()) == [None, 0.0, 2.0, "nan"]
    assert norm(out.column("s").to_pylist()) == [3.0, 3.0, 5.0, "nan"]
    assert out.column("c").to_pylist() == [1.0, 2.0, 1.0, 0.0]
    assert out.column("ci").to_pylist() == [1.0, 1.0, 1.0, 2.0]
    assert out.column("n").to_pylist() == [1.0, 2.0, 1.0, 2.0]

    # distinct counts 0.0 and -0.0 once, as the group keys do (and as Polars' n_unique).
    t = pa.table({"g": ["a", "a", "a", "b"], "v": [0.0, -0.0, 1.0, -0.0]})
    out = run(testing, t, [tarvex.Aggregate([tarvex.AggregateOp("v", "distinct", "d")], groupby=["g"])])
    assert out.column("d").to_pylist() == [2.0, 1.0]
    assert pl.from_arrow(t).group_by("g", maintain_order=True).agg(pl.col("v").n_unique())["v"].to_list() == [2, 1]


@pytest.mark.parametrize(
    "ops,groupby,message",
    [
        ([{"field": "v", "fn": "sum", "as": "s"}], ["zz"], "stat_aggregate: groupby column 'zz' not found"),
        ([{"field": "*", "fn": "sum", "as": "s"}], [], "stat_aggregate: column '*' not found" + STAR),
        ([{"field": "s", "fn": "mean", "as": "s"}], [],
         "stat_aggregate: mean cannot read column 's' of dtype Utf8; mean reads numbers, dates, times and Booleans "
         "(count and distinct read any column)"),
        ([], [], "stat_aggregate: ops must be non-empty"),
        ([{"field": "v", "fn": "sum", "as": "s"}], ["d"],
         "stat_aggregate: groupby column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES),
    ],
)
def test_aggregate_messages(testing, ops, groupby, message):
    t = pa.table({"v": [1.0], "i": [1], "s": ["1"], "d": pa.array([0], pa.duration("s"))})
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "aggregate", "ops": ops, "groupby": groupby}])
    assert str(e.value) == message


def test_aggregate_duplicate_groupby_from_json(testing):
    t = pa.table({"g": ["a", "b", "a"], "v": [1.0, 2.0, 3.0]})
    out = run_json(testing, t, [{"type": "aggregate", "ops": [{"field": "v", "fn": "sum", "as": "g"}],
                                 "groupby": ["g", "g"]}])
    assert out.schema.names == ["g", "g", "g"]
    assert out.column(2).to_pylist() == [4.0, 2.0]


def test_group_key_types(testing):
    t = pa.table({
        "b": [True, None, False, True],
        "u8": pa.array([3, 1, 3, None], pa.uint8()),
        "i64": pa.array([2**62, -(2**62), 2**62, 0], pa.int64()),
        "f32": pa.array([1.5, -2.0, 1.5, None], pa.float32()),
        "ls": pa.array(["x", "y", "x", None], pa.large_string()),
        "sv": pa.array(["long text beyond twelve", "y", "long text beyond twelve", None], pa.string_view()),
        "d": pa.array(["p", "q", "p", None]).dictionary_encode(),
        "v": [1.0, 2.0, 3.0, 4.0],
    })
    for col, keys, sums in [
        ("b", [None, False, True], [2.0, 3.0, 5.0]),
        ("u8", [None, 1, 3], [4.0, 2.0, 4.0]),
        ("i64", [-(2**62), 0, 2**62], [2.0, 4.0, 4.0]),
        ("f32", [None, -2.0, 1.5], [4.0, 2.0, 4.0]),
        ("ls", [None, "x", "y"], [4.0, 4.0, 2.0]),
        ("sv", [None, "long text beyond twelve", "y"], [4.0, 4.0, 2.0]),
        ("d", [None, "p", "q"], [4.0, 4.0, 2.0]),
    ]:
        out = run(testing, t, [tarvex.Aggregate([tarvex.AggregateOp("v", "sum", "s")], groupby=[col])])
        assert out.column(col).to_pylist() == keys, col
        assert out.column("s").to_pylist() == sums, col


@pytest.mark.parametrize("string_type", [pa.string(), pa.large_string()])
@pytest.mark.parametrize("start", [0, 3])
def test_text_keys_of_every_length(testing, string_type, start):
    # lengths around eight bytes, texts that are prefixes of others, zero bytes inside, and
    # short texts last in the character buffer
    texts = ["", "a", "ab", "ab\x00", "\x00", "abcdefg", "abcdefgh", "abcdefg\x00", "abcdefghi", "b" * 7,
             "b" * 8, "\u00e9t\u00e9", None]
    rng = np.random.default_rng(11)
    n = 3000
    picks = [texts[i] for i in rng.integers(0, len(texts), n)] + ["a", "ab"]
    v = rng.normal(size=len(picks))
    t = pa.table({"s": pa.array(picks, string_type), "v": v}).slice(start)
    out = run(testing, t, [tarvex.Aggregate([tarvex.AggregateOp("v", "sum", "total"),
                                             tarvex.AggregateOp("*", "count", "rows")], groupby=["s"])])
    expected = {}
    for s, x in zip(picks[start:], v[start:]):
        values, rows = expected.get(s, ([], 0))
        expected[s] = (values + [x], rows + 1)
    keys = sorted(expected, key=lambda k: (0, b"") if k is None else (1, k.encode()))
    assert out.column("s").to_pylist() == keys
    # the sums carry their rounding errors: the exact sums to the last bit or so
    close(out.column("total").to_pylist(), [math.fsum(expected[k][0]) for k in keys], rel=1e-15)
    assert out.column("rows").to_pylist() == [float(expected[k][1]) for k in keys]


# ---------------------------------------------------------------- DataAggregate, JoinAggregate


# A count of "*" (or of no field) counts each group's rows, nulls included, as Aggregate's does.
@pytest.mark.parametrize("field", ["*", ""])
@pytest.mark.parametrize("kind, ops", [("data_aggregate", "aggregates"), ("join_aggregate", "aggregates")])
def test_a_count_of_star_counts_the_rows(testing, kind, ops, field):
    t = pa.table({"g": ["a", "b", "a", None, "a"], "v": [1.0, None, 3.0, None, math.nan]})
    out = run_json(testing, t, [{"type": kind, ops: [{"field": field, "fn": "count", "as": "n"}], "groupby": ["g"]}])
    rows = {"a": 3.0, "b": 1.0, None: 1.0}
    assert out.column("n").to_pylist() == [rows[g] for g in out.column("g").to_pylist()]
    if kind != "join_aggregate":
        one = run_json(testing, empty(t), [{"type": kind, ops: [{"field": field, "fn": "count", "as": "n"}]}])
        assert one.to_pylist() == [{"n": 0.0}]


def test_data_aggregate_against_pandas(testing):
    t = random_frame(1000, 11)
    aggs = [{"field": "v", "fn": fn, "as": fn} for fn in FNS]
    out = run_json(testing, t, [{"type": "data_aggregate", "aggregates": aggs, "groupby": ["k", "g"]}])
    keys = list(zip(out.column("k").to_pylist(), out.column("g").to_pylist()))
    assert keys == sorted(keys, key=sort_key)
    for fn in FNS:
        expected = pandas_groups(t, ["k", "g"], "v", fn)
        close(out.column(fn).to_pylist(), [float(expected[k]) for k in keys], rel=1e-9)


def test_data_aggregate_non_float(testing):
    t = pa.table({"g": ["a", "b", "a"], "i": pa.array([1, None, 3])})
    out = run_json(testing, t, [{"type": "data_aggregate", "groupby": ["g"], "aggregates": [
        {"field": "i", "fn": "mean", "as": "m"}, {"field": "i", "fn": "count", "as": "c"}]}])
    assert norm(out.column("m").to_pylist()) == [2.0, "nan"]  # integers are read as numbers
    assert out.column("c").to_pylist() == [2.0, 0.0]
    one = run_json(testing, empty(t), [{"type": "data_aggregate", "aggregates": [{"field": "i", "fn": "count", "as": "c"}]}])
    assert one.to_pylist() == [{"c": 0.0}]


def test_join_aggregate_against_pandas(testing):
    t = random_frame(1000, 12)
    out = run_json(testing, t, [{"type": "join_aggregate", "groupby": ["g"], "aggregates": [
        {"field": "v", "fn": "mean", "as": "gm"}, {"field": "v", "fn": "max", "as": "gx"},
        {"field": "g", "fn": "count", "as": "gc"}]}])
    assert out.schema.names == t.schema.names + ["gm", "gx", "gc"]
    df = t.to_pandas()
    grouped = df.groupby("g", dropna=False)["v"]
    close(out.column("gm").to_pylist(), list(grouped.transform("mean")), rel=1e-12)
    close(out.column("gx").to_pylist(), list(grouped.transform("max")), rel=0)
    counts = df["g"].notna().groupby(df["g"], dropna=False).transform("sum")
    assert out.column("gc").to_pylist() == [float(c) for c in counts]
    assert out.column("g").to_pylist() == t.column("g").to_pylist()


@pytest.mark.parametrize(
    "spec,message",
    [
        ({"type": "data_aggregate", "aggregates": []}, "data_aggregate: aggregates must be non-empty"),
        ({"type": "join_aggregate", "aggregates": []}, "data_join_aggregate: aggregates must be non-empty"),
        ({"type": "data_aggregate", "aggregates": [{"field": "*", "fn": "sum", "as": "n"}]},
         "data_aggregate: column '*' not found" + STAR),
        ({"type": "join_aggregate", "aggregates": [{"field": "*", "fn": "mean", "as": "n"}]},
         "data_join_aggregate: column '*' not found" + STAR),
        ({"type": "data_aggregate", "aggregates": [{"field": "v", "fn": "count", "as": "n"}], "groupby": ["d", "zz"]},
         "data_aggregate: groupby column 'zz' not found"),
        ({"type": "join_aggregate", "aggregates": [{"field": "v", "fn": "count", "as": "n"}], "groupby": ["d", "zz"]},
         "data_join_aggregate: groupby column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES),
        ({"type": "join_aggregate", "aggregates": [{"field": "s", "fn": "sum", "as": "n"}]},
         "data_join_aggregate: sum cannot read column 's' of dtype Utf8; sum reads numbers, dates, times and Booleans "
         "(count and distinct read any column)"),
        ({"type": "join_aggregate", "aggregates": [{"field": "v", "fn": "sum", "as": "a"}, {"field": "q", "fn": "sum", "as": "b"}]},
         "data_join_aggregate: column 'q' not found"),
        ({"type": "data_aggregate", "aggregates": [{"field": "l", "fn": "distinct", "as": "n"}]},
         "data_aggregate: distinct cannot read column 'l' of dtype List(item: Float64); distinct reads columns of single values"),
    ],
)
def test_data_aggregate_messages(testing, spec, message):
    t = pa.table({"v": [1.0], "i": [1], "s": ["1"], "d": pa.array([0], pa.duration("s")), "l": pa.array([[1.0]])})
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [spec])
    assert str(e.value) == message


def test_python_built_aggregates_need_json(testing):
    t = pa.table({"v": [1.0]})
    for cls, message in [(tarvex.DataAggregate, "data_aggregate: aggregates must be non-empty"),
                         (tarvex.JoinAggregate, "data_join_aggregate: aggregates must be non-empty")]:
        with pytest.raises(ValueError) as e:
            run(testing, t, [cls()])
        assert str(e.value) == message
    # without rows, a non-count aggregate over a non-Float64 column is never reduced
    out = run_json(testing, empty(pa.schema([("i", pa.int64())])), [{"type": "join_aggregate", "aggregates": [{"field": "i", "fn": "sum", "as": "s"}]}])
    assert out.schema.names == ["i", "s"] and out.num_rows == 0


# ---------------------------------------------------------------- counts and sums of every reading


@pytest.mark.parametrize("kind", ["aggregate", "data_aggregate", "join_aggregate"])
def test_count_skips_nan_of_every_float_width(testing, kind):
    # A count agrees with the mean beside it: a NaN is no value in Float32 as in Float64.
    ops = [("count", "n"), ("mean", "m")]
    if kind == "aggregate":
        spec = {"type": "aggregate", "ops": [{"field": "v", "fn": fn, "as": name} for fn, name in ops]}
    else:
        spec = {"type": kind, "aggregates": [{"field": "v", "fn": fn, "as": name} for fn, name in ops]}
    got = {}
    for typ in (pa.float32(), pa.float64()):
        t = pa.table({"v": pa.array([1.0, math.nan, None, 3.0], typ, from_pandas=False)})
        out = run_json(testing, t, [spec])
        got[str(typ)] = (out.column("n").to_pylist(), out.column("m").to_pylist())
    assert got["float"] == got["double"]
    assert set(got["float"][0]) == {2.0} and set(got["float"][1]) == {2.0}


def far_values(n, scale, offset):
    """n values of a small spread (0..7 repeating, plus a random part) at a scale and an offset."""
    rng = np.random.default_rng(n)
    return (np.arange(n) % 8 + np.round(rng.uniform(0, 1, n), 3)) * scale + offset


def long_double_stats(v):
    """The statistics of the stored doubles: sums correctly rounded, squares about the mean in long
    double (less what the mean's own rounding adds)."""
    x = np.asarray(v, dtype=np.longdouble)
    total = np.longdouble(math.fsum(v))
    d = x - total / len(x)
    var = ((d * d).sum() - d.sum() ** 2 / len(x)) / (len(x) - 1)
    return {"sum": total, "mean": total / len(x), "variance": var, "stdev": np.sqrt(var)}


@pytest.mark.parametrize("n, scale, offset", [
    (5000, 1.0, 1e15),  # 1e15 + (0..7 repeating): the spread is in the last digits of the values
    (2, 1.0, 1e12), (8, 1e-12, 0.0), (5000, 1e-12, 0.0), (5000, 1e12, 0.0), (5000, 1.0, 1e12),
    (5000, 1e-6, 1e12 * 1e-6), (5000, 1e6, 1e12 * 1e6), (1_000_000, 1.0, 1e15), (1_000_000, 1e3, -1e15),
    # squares of the deviations past the largest double (stdev NaN near 1e200, inf at 1e155) or
    # below the smallest (the variance of these is 0 or inf as a double; the stdev is not)
    (5000, 1e185, 1e200), (3, 1e155, 0.0), (5000, 1e-200, 0.0),
])
def test_sums_far_from_zero_against_long_double(testing, n, scale, offset):
    v = far_values(n, scale, offset)
    if n == 5000 and offset == 1e15:
        v = 1e15 + np.arange(n) % 8
    g = np.where(np.arange(n) % 3 == 0, "a", "b")
    fns = ["sum", "mean", "variance", "stdev"]
    t = pa.table({"g": g, "v": v})
    whole = long_double_stats(v)  # (the oracle once per set of rows: a million-row fsum is slow)
    for groupby, rows in (([], [np.arange(n)]), (["g"], [np.flatnonzero(g == "a"), np.flatnonzero(g == "b")])):
        out = run(testing, t, [tarvex.Aggregate([tarvex.AggregateOp("v", fn, fn) for fn in fns], groupby=groupby)])
        stats = [whole] if not groupby else [long_double_stats(v[r]) for r in rows]
        for fn in fns:
            want = [float(s[fn]) for s in stats]
            np.testing.assert_allclose(out.column(fn).to_pylist(), want, rtol=1e-9, err_msg=f"{fn} {groupby}")
    # DataAggregate and JoinAggregate reduce alike
    aggregates = [{"field": "v", "fn": fn, "as": fn} for fn in fns]
    data = run_json(testing, t, [{"type": "data_aggregate", "aggregates": aggregates}]).to_pylist()[0]
    # (the first row of the joined table, not a million rows read into Python)
    joined = run_json(testing, t, [{"type": "join_aggregate", "aggregates": aggregates}]).slice(0, 1).to_pylist()[0]
    for fn in fns:
        want = float(whole[fn])
        assert data[fn] == pytest.approx(want, rel=1e-9) and joined[fn] == data[fn]


@pytest.mark.parametrize("kind", ["aggregate", "data_aggregate", "join_aggregate"])
@pytest.mark.parametrize("values", [
    pa.array([1700000000000000001, 1700000000000000002, 1700000000000000003, None, 1700000000000000002]),
    pa.array([2**64 - 1, 2**64 - 2, 2**63, 2**63], pa.uint64()),
    pa.array([1700000000000000001, 1700000000000000002, 1700000000000000001], pa.timestamp("ns")),
    pa.array([-(2**63), -(2**63) + 1, 5, 5], pa.int64()),
])
def test_distinct_counts_integers_as_stored(testing, kind, values):
    # Ids past 2^53 were counted after rounding to doubles (1 where Polars counts 3).
    g = pa.array(["a", "b"] * (len(values) // 2) + ["a"] * (len(values) % 2))
    t = pa.table({"g": g, "id": values})
    agg = {"field": "id", "fn": "distinct", "as": "n"}
    spec = {"type": "aggregate", "ops": [agg]} if kind == "aggregate" else {"type": kind, "aggregates": [agg]}
    ref = pl.from_arrow(t).group_by("g").agg(pl.col("id").drop_nulls().n_unique().alias("n"))
    want = dict(zip(ref["g"].to_list(), ref["n"].to_list()))
    out = run_json(testing, t, [dict(spec, groupby=["g"])]).to_pydict()
    keys = out["g"]
    assert {k: n for k, n in zip(keys, out["n"])} == {k: float(want[k]) for k in keys}
    whole = run_json(testing, t, [spec]).column("n").to_pylist()
    assert set(whole) == {float(pl.from_arrow(t)["id"].drop_nulls().n_unique())}


# ---------------------------------------------------------------- every column type, every function

D = __import__("decimal").Decimal
GROUPS = ["a", "b", "a", "b", "a", "a", "b", "a"]
# Each type: its column and the dtype a refusal names (None: every function reads it, as numbers).
COLUMN_TYPES = {
    "bool": (pa.array([True, None, False, True, True, False, None, True]), None),
    "int64": (pa.array([3, None, 1, 3, 2, 5, None, 3], pa.int64()), None),
    "float32": (pa.array([0.5, None, 1.5, 0.5, 2.25, 4.0, None, 0.5], pa.float32()), None),
    "text": (pa.array(["x", None, "y", "x", "z", "y", None, "x"]), "Utf8"),
    "dictionary": (pa.array(["x", None, "y", "x", "z", "y", None, "x"]).dictionary_encode(),
                   "Dictionary(Int32, Utf8)"),
    # (a decimal is the number it stands for)
    "decimal": (pa.array([D("1.50"), None, D("2.00"), D("1.50"), D("3.25"), D("2.00"), None, D("1.50")],
                         pa.decimal128(5, 2)), None),
    "duration": (pa.array([1, None, 2, 1, 3, 2, None, 1], pa.duration("ms")), "Duration(Millisecond)"),
}
AGGREGATES = {
    "Aggregate": ("stat_aggregate", lambda fn: {"type": "aggregate", "groupby": ["g"], "ops": [{"field": "v", "fn": fn, "as": "o"}]}),
    "DataAggregate": ("data_aggregate", lambda fn: {"type": "data_aggregate", "groupby": ["g"],
                                                    "aggregates": [{"field": "v", "fn": fn, "as": "o"}]}),
    "JoinAggregate": ("data_join_aggregate", lambda fn: {"type": "join_aggregate", "groupby": ["g"],
                                                         "aggregates": [{"field": "v", "fn": fn, "as": "o"}]}),
}


@pytest.mark.parametrize("fn", FNS)
@pytest.mark.parametrize("column_type", COLUMN_TYPES)
@pytest.mark.parametrize("aggregate", AGGREGATES)
def test_every_aggregate_reads_every_column_type_alike(testing, aggregate, column_type, fn):
    column, dtype = COLUMN_TYPES[column_type]
    kernel, spec = AGGREGATES[aggregate]
    t = pa.table({"g": GROUPS, "v": column})
    if dtype is not None and fn not in ("count", "distinct"):
        # refused naming the function and the type, never NaN without a word
        with pytest.raises(ValueError) as e:
            run_json(testing, t, [spec(fn)])
        cast = ("; a duration reads as numbers once cast: pc.cast(col, pa.int64()) in pyarrow (a count of its unit), "
                "or .dt.total_seconds() in pandas") if column_type == "duration" else ""
        assert str(e.value) == (f"{kernel}: {fn} cannot read column 'v' of dtype {dtype}; {fn} reads numbers, dates, "
                                "times and Booleans (count and distinct read any column)" + cast)
        return
    out = run_json(testing, t, [spec(fn)])
    frame = pd.DataFrame({"g": GROUPS, "v": column.to_pylist()})
    # a Boolean read as 0 and 1, as pandas sums and averages it
    reduce = PANDAS[fn] if fn in ("count", "distinct") or dtype else lambda s: PANDAS[fn](s.astype(float))
    expected = {g: reduce(part["v"].dropna() if fn == "distinct" else part["v"]) for g, part in frame.groupby("g")}
    if aggregate == "JoinAggregate":
        close(out.column("o").to_pylist(), [float(expected[g]) for g in GROUPS])
    else:
        assert out.column("g").to_pylist() == ["a", "b"]
        close(out.column("o").to_pylist(), [float(expected["a"]), float(expected["b"])])
