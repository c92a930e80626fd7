"""DataWindow and DataStack cross-checked against pandas and Polars, with their edge cases
and messages."""
import json
import math

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import tarvex
from relational_util import close, empty, norm, run, run_json


def window(testing, data, ops, sort=None, groupby=None, frame=None):
    spec = {"type": "data_window", "ops": ops}
    if sort is not None:
        spec["sort"] = sort
    if groupby is not None:
        spec["groupby"] = groupby
    if frame is not None:
        spec["frame"] = frame
    return run_json(testing, data, [spec])


def window_frame(n, seed):
    rng = np.random.default_rng(seed)
    g = rng.choice(["a", "b", "c"], n).astype(object)
    g[rng.random(n) < 0.1] = None
    v = np.round(rng.normal(0, 10, n), 2)
    v[rng.random(n) < 0.1] = np.nan
    t = rng.integers(0, n // 3, n).astype(float)  # sort key with ties
    return pa.table({"g": pa.array(g, pa.string()), "t": t, "v": v, "id": np.arange(n)})


def pandas_sorted(t):
    df = t.to_pandas()
    df["gs"] = df["g"].fillna("")  # a null text sorts as the empty text
    return df.sort_values(["gs", "t"], kind="stable")


def test_ranks_and_offsets_against_pandas(testing):
    t = window_frame(600, 1)
    ops = [{"op": "row_number", "as": "rn"}, {"op": "rank", "field": "t", "as": "rk"},
           {"op": "dense_rank", "field": "t", "as": "dr"}, {"op": "lag", "field": "v", "as": "lag"},
           {"op": "lead", "field": "v", "as": "lead2", "param": 2},
           {"op": "first_value", "field": "v", "as": "fv"}, {"op": "last_value", "field": "v", "as": "lv"}]
    out = window(testing, t, ops, sort=["g", "t"], groupby=["g"]).to_pandas()
    assert list(out["id"]) == list(range(600))  # rows stay in input order
    df = pandas_sorted(t)
    g = df.groupby("g", dropna=False, sort=False)
    ref = pd.DataFrame({
        "rn": g.cumcount() + 1,
        "rk": g["t"].rank(method="min"),
        "dr": g["t"].rank(method="dense"),
        "lag": g["v"].shift(1),
        "lead2": g["v"].shift(-2),
        "fv": g["v"].transform(lambda s: s.iloc[0]),
        "lv": g["v"].transform(lambda s: s.iloc[-1]),
    }).sort_index()
    for col in ref:
        close(out[col].tolist(), [float(x) for x in ref[col]], rel=0)


@pytest.mark.parametrize("frame,pandas_window", [(None, None), ([-2, 0], 3), ([None, 0], "expanding"),
                                                 ([-1, 1], "centered")])
def test_rolling_against_pandas(testing, frame, pandas_window):
    t = window_frame(300, 2)
    ops = [{"op": op, "field": "v", "as": op} for op in ("sum", "mean", "min", "max", "count")]
    out = window(testing, t, ops, sort=["g", "t"], groupby=["g"], frame=frame).to_pandas()
    df = pandas_sorted(t)
    g = df.groupby("g", dropna=False, sort=False)["v"]
    for op in ("sum", "mean", "min", "max", "count"):
        if pandas_window is None:
            ref = g.transform(lambda s: getattr(s, op)(**({"min_count": 1} if op == "sum" else {})))
        elif pandas_window == "expanding":
            ref = g.transform(lambda s: getattr(s.expanding(min_periods=0 if op == "count" else 1), op)())
        elif pandas_window == "centered":
            ref = g.transform(lambda s: getattr(s.rolling(3, center=True, min_periods=0 if op == "count" else 1), op)())
        else:
            ref = g.transform(lambda s: getattr(s.rolling(pandas_window, min_periods=0 if op == "count" else 1), op)())
        close(out[op].tolist(), [float(x) for x in ref.sort_index()], rel=1e-9)


def test_the_issue_running_sum_over_interleaved_groups(testing):
    t = pa.table({"g": ["a", "a", "b", "a", "b", "a"], "v": [1.0, 2, 10, 4, 20, 8], "o": [0, 1, 2, 3, 4, 5]})
    sums = [{"op": "sum", "field": "v", "as": "s"}]
    assert window(testing, t, sums, sort=["o"], groupby=["g"], frame=[None, 0]).column("s").to_pylist() == \
        [1.0, 3.0, 10.0, 7.0, 30.0, 15.0]  # pandas groupby("g").cumsum()
    assert window(testing, t, sums, sort=["o"], groupby=["g"]).column("s").to_pylist() == [15.0, 15.0, 30.0, 15.0, 30.0, 15.0]
    # DataStack stacks every row of a group as well
    stacked = run_json(testing, t, [{"type": "data_stack", "field": "v", "groupby": ["g"]}]).to_pydict()
    assert stacked["y1"] == [1.0, 3.0, 10.0, 7.0, 30.0, 15.0] and stacked["y0"] == [0.0, 1.0, 0.0, 3.0, 10.0, 7.0]


@pytest.mark.parametrize("frame", [None, [None, 0], [-1, 1], [-2, 0], [1, None]])
@pytest.mark.parametrize("keys", [["g"], ["g", "h"]])
def test_interleaved_groups_against_pandas(testing, frame, keys):
    # Long data: each group's rows stand apart, between other groups' rows; a partition is every
    # row of its group (SQL's PARTITION BY), and the rows keep their input order.
    rng = np.random.default_rng(5)
    n = 90
    g = rng.choice(["a", "b", "c"], n).astype(object)
    g[rng.random(n) < 0.1] = None
    v = np.round(rng.normal(0, 10, n), 1)
    v[rng.random(n) < 0.1] = np.nan
    t = pa.table({"g": pa.array(g, pa.string()), "h": rng.integers(0, 2, n), "o": rng.permutation(n).astype(float),
                  "v": v, "r": rng.integers(0, 5, n).astype(float)})
    ops = [{"op": "row_number", "as": "row_number"}, {"op": "rank", "field": "r", "as": "rank"},
           {"op": "dense_rank", "field": "r", "as": "dense_rank"}, {"op": "lag", "field": "v", "as": "lag"},
           {"op": "lead", "field": "v", "as": "lead", "param": 2},
           {"op": "first_value", "field": "v", "as": "first_value"},
           {"op": "last_value", "field": "v", "as": "last_value"}]
    ops += [{"op": op, "field": "v", "as": op} for op in ("sum", "mean", "min", "max", "count")]
    out = window(testing, t, ops, sort=["r", "o"] if frame is None else ["o"], groupby=keys, frame=frame).to_pandas()
    df = t.to_pandas().sort_values(["r", "o"] if frame is None else ["o"], kind="stable")
    grouped = df.groupby(keys, dropna=False, sort=False)
    lo, hi = (None, None) if frame is None else frame

    def rolled(s, op):
        vals = s.to_numpy()
        res = []
        for p in range(len(vals)):
            a = 0 if lo is None else max(p + lo, 0)
            b = len(vals) if hi is None else min(max(p + hi + 1, 0), len(vals))
            w = [x for x in vals[a:b] if not math.isnan(x)]
            res.append(float(len(w)) if op == "count" else (getattr(np, op)(w) if w else math.nan))
        return pd.Series(res, index=s.index)

    ref = {"row_number": grouped.cumcount() + 1, "lag": grouped["v"].shift(1), "lead": grouped["v"].shift(-2),
           "first_value": grouped["v"].transform(lambda s: s.iloc[0]),
           "last_value": grouped["v"].transform(lambda s: s.iloc[-1])}
    if frame is None:  # ranks of r, the first sort key
        ref["rank"] = grouped["r"].rank(method="min")
        ref["dense_rank"] = grouped["r"].rank(method="dense")
    for op in ("sum", "mean", "min", "max", "count"):
        ref[op] = grouped["v"].transform(lambda s, op=op: rolled(s, op))
    for col, want in ref.items():
        close(out[col].tolist(), [float(x) for x in want.sort_index()], rel=1e-12)
    assert out["o"].tolist() == t.column("o").to_pylist()  # input order


@pytest.mark.parametrize("n, scale, offset", [(5000, 1.0, 1e15), (5000, 1e-12, 0.0), (5000, 1e12, 0.0),
                                              (5000, 1.0, 1e12), (1_000_000, 1.0, -1e15)])
def test_running_sums_far_from_zero_against_long_double(testing, n, scale, offset):
    v = (np.arange(n) % 8 + np.round(np.random.default_rng(n).uniform(0, 1, n), 3)) * scale + offset
    ops = [{"op": "sum", "field": "v", "as": "sum"}, {"op": "mean", "field": "v", "as": "mean"}]
    out = window(testing, pa.table({"v": v}), ops, frame=[None, 0])
    running = np.cumsum(v.astype(np.longdouble))
    np.testing.assert_allclose(out.column("sum").to_numpy(), running.astype(float), rtol=1e-9)
    np.testing.assert_allclose(out.column("mean").to_numpy(), (running / np.arange(1, n + 1)).astype(float), rtol=1e-9)
    # a window of 1000 rows sums its own values
    framed = window(testing, pa.table({"v": v[:20_000]}), ops, frame=[-999, 0]).column("sum").to_numpy()
    want = [float(sum(v[max(0, i - 999):i + 1].astype(np.longdouble))) for i in (0, 998, 999, 1000, len(framed) - 1)]
    np.testing.assert_allclose(framed[[0, 998, 999, 1000, len(framed) - 1]], want, rtol=1e-9)


@pytest.mark.parametrize("frame", [[-3, -1], [2, 5], [-2, 2], [0, 0], [-4, None], [3, 1], [-1000, 1000], [-7, 30]])
def test_bounded_frames_against_exact_sums(testing, frame):
    # Frames that hold the row or not, wider than a partition, open to the end, and empty:
    # each window's values summed exactly (math.fsum), NaN skipped, infinities and -0.0 kept.
    rng = np.random.default_rng(abs(frame[0]) + 7)
    n = 120
    v = rng.normal(0, 10, n) * 1e-3 + rng.choice([0.0, 1e9, -1e15], n)
    v[rng.random(n) < 0.15] = np.nan
    v[[5, 17, 40]] = [np.inf, -0.0, -np.inf]
    g = rng.integers(0, 3, n)
    t = pa.table({"i": np.arange(n), "g": g, "v": v})
    ops = [{"op": op, "field": "v", "as": op} for op in ("sum", "mean", "min", "max", "count")]
    out = window(testing, t, ops, sort=["g", "i"], groupby=["g"], frame=frame).to_pydict()
    for p in range(n):
        rows = np.flatnonzero(g == g[p])
        at, m = int(np.searchsorted(rows, p)), len(rows)
        lo = 0 if frame[0] is None else min(max(at + frame[0], 0), m)
        hi = m if frame[1] is None else min(max(at + frame[1] + 1, 0), m)
        vals = [x for x in v[rows[lo:hi]] if not math.isnan(x)] if hi > lo else []
        total = sum(vals) if any(math.isinf(x) for x in vals) else math.fsum(vals)
        want = {"sum": total, "mean": total / len(vals), "min": min(vals), "max": max(vals)} if vals else \
            dict.fromkeys(("sum", "mean", "min", "max"), math.nan)
        want["count"] = float(len(vals))
        for op, w in want.items():
            assert norm([out[op][p]]) == norm([w]) or out[op][p] == pytest.approx(w, rel=1e-15), (op, p)


def test_bounded_frames_take_the_time_of_unbounded_ones(testing):
    # The windows of 8000 rows at +-4000 took some 2000 times as long as the whole partition's
    # (every window summed afresh); each side's best of seven runs, taken in turn.
    import time

    t = pa.table({"i": np.arange(8000), "v": np.random.default_rng(3).normal(0, 1, 8000)})
    ops = [{"op": op, "field": "v", "as": op} for op in ("sum", "mean", "min", "max", "count")]
    specs = [json.dumps([{"type": "data_window", "sort": ["i"], "ops": ops, "frame": f}])
             for f in ([-4000, 4000], None)]
    best = [math.inf, math.inf]
    for _ in range(7):
        for k, spec in enumerate(specs):
            start = time.perf_counter()
            testing.run_chain(t, transforms_json=spec)
            best[k] = min(best[k], time.perf_counter() - start)
    assert best[0] < 10 * best[1], best


def test_polars_rank_over(testing):
    pl = pytest.importorskip("polars")
    rng = np.random.default_rng(4)
    df = pl.DataFrame({"g": rng.choice(["x", "y", "z"], 500).tolist(), "v": rng.integers(0, 50, 500).astype(float)})
    out = window(testing, df, [{"op": "rank", "field": "v", "as": "r"}, {"op": "dense_rank", "field": "v", "as": "d"}],
                 sort=["g", "v"], groupby=["g"])
    ref = df.with_columns(pl.col("v").rank("min").over("g").alias("r"),
                          pl.col("v").rank("dense").over("g").alias("d"))
    assert out.column("r").to_pylist() == ref["r"].cast(pl.Float64).to_list()
    assert out.column("d").to_pylist() == ref["d"].cast(pl.Float64).to_list()


def test_window_cases(testing):
    t = pa.table({"x": [1.0, 1.0, 2.0], "i": [3, 1, 2], "g": ["a", "b", "a"]})
    ranks = window(testing, t, [{"op": "rank", "field": "x", "as": "r"}, {"op": "dense_rank", "field": "x", "as": "d"},
                                {"op": "rank", "as": "p"}, {"op": "rank", "field": "", "as": "e"},
                                {"op": "rank", "field": "i", "as": "ri"}, {"op": "sum", "field": "i", "as": "si"},
                                {"op": "count", "field": "i", "as": "ci"}]).to_pydict()
    assert ranks["r"] == [1.0, 1.0, 3.0] and ranks["d"] == [1.0, 1.0, 2.0]
    assert ranks["p"] == [1.0, 2.0, 3.0] and ranks["e"] == [1.0, 2.0, 3.0]
    assert ranks["ri"] == [1.0, 2.0, 3.0]  # unsorted, the Int64 values 3, 1, 2 are three runs
    assert ranks["si"] == [6.0] * 3 and ranks["ci"] == [3.0] * 3
    # unsorted group keys a, b, a are two partitions: a's rows wherever they stand
    assert window(testing, t, [{"op": "row_number", "as": "n"}], groupby=["g"]).column("n").to_pylist() == [1.0, 1.0, 2.0]
    lag = window(testing, t, [{"op": "lag", "field": "x", "as": "l2", "param": 2},
                              {"op": "lead", "field": "x", "as": "m", "param": -1},
                              {"op": "lag", "field": "x", "as": "l0", "param": 0}]).to_pydict()
    assert norm(lag["l2"]) == ["nan", "nan", 1.0] and norm(lag["m"]) == ["nan", 1.0, 1.0]
    assert lag["l0"] == [1.0, 1.0, 2.0]
    f = window(testing, t, [{"op": "mean", "field": "x", "as": "m"}, {"op": "count", "field": "x", "as": "c"}],
               frame=[None, -2]).to_pydict()
    assert norm(f["m"]) == ["nan", "nan", 1.0] and f["c"] == [0.0, 0.0, 1.0]
    dup = window(testing, t, [{"op": "row_number", "as": "x"}, {"op": "row_number", "as": "x"}])
    assert dup.schema.names == ["x", "i", "g", "x", "x"]
    zero = window(testing, empty(t), [{"op": "sum", "field": "x", "as": "s"}])
    assert zero.num_rows == 0 and zero.schema.field("s").type == pa.float64()


def test_window_sort_places_nan_last(testing):
    t = pa.table({"x": [3.0, None, float("nan"), -1.0, 2.0, -0.0, 0.0]})
    out = window(testing, t, [{"op": "row_number", "as": "n"}], sort=["x"])
    assert out.column("n").to_pylist() == [5.0, 6.0, 7.0, 1.0, 4.0, 2.0, 3.0]


@pytest.mark.parametrize("typ", [pa.int64(), pa.int32(), pa.int8(), pa.uint64(), pa.float32(), pa.bool_()])
def test_window_reads_integer_float32_and_boolean_fields(testing, typ):
    values = [True, None, False, True, False] if typ == pa.bool_() else [3, None, 1, 7, 1]
    t = pa.table({"x": pa.array(values, typ), "g": ["a", "a", "b", "a", "b"]})
    ops = [{"op": "count", "field": "x", "as": "count"}, {"op": "sum", "field": "x", "as": "sum"},
           {"op": "mean", "field": "x", "as": "mean"}, {"op": "lag", "field": "x", "as": "lag"},
           {"op": "rank", "field": "x", "as": "rank"}, {"op": "dense_rank", "field": "x", "as": "dense"}]
    out = window(testing, t, ops, sort=["g", "x"], groupby=["g"]).to_pydict()
    df = t.to_pandas()
    df["x"] = df["x"].astype("float64")
    g = df.sort_values(["g", "x"], kind="stable", na_position="last").groupby("g")["x"]
    ref = {"count": g.transform("count"), "sum": g.transform("sum"), "mean": g.transform("mean"),
           "lag": g.shift(1), "rank": g.rank(method="min", na_option="bottom"),
           "dense": g.rank(method="dense", na_option="bottom")}
    for op, series in ref.items():
        assert norm(out[op]) == norm([float(v) for v in series.sort_index()]), op


def test_window_ranks_nan_and_null_after_every_number(testing):
    pl = pytest.importorskip("polars")
    keys = [0.0, math.nan, 1.0, 2.0, math.nan]
    out = window(testing, pa.table({"k": keys}), [{"op": "rank", "field": "k", "as": "r"}], sort=["k"])
    assert out.column("r").to_pylist() == [float(v) for v in pl.Series(keys).rank("min").to_list()]  # 1 4 2 3 4
    t = pa.table({"k": pa.array([2.0, None, 1.0]), "i": pa.array([2, None, 1], pa.int64())})
    ops = [{"op": "dense_rank", "field": "k", "as": "dk"}, {"op": "dense_rank", "field": "i", "as": "di"},
           {"op": "rank", "field": "k", "as": "rk"}]
    out = window(testing, t, ops, sort=["k"]).to_pydict()
    ref = pd.Series([2.0, None, 1.0]).rank(method="dense", na_option="bottom").tolist()
    assert out["dk"] == ref == [2.0, 3.0, 1.0] and out["di"] == ref and out["rk"] == [2.0, 3.0, 1.0]
    # unsorted, a NaN is a run of its own rather than joining the run before it
    out = window(testing, pa.table({"k": [1.0, math.nan, 1.0, math.nan, math.nan]}),
                 [{"op": "dense_rank", "field": "k", "as": "d"}])
    assert out.column("d").to_pylist() == [1.0, 2.0, 3.0, 4.0, 4.0]


def test_window_sorts_integers_exactly_and_times_by_value(testing):
    big = [2**62 + 1, None, -2**63, 2**62, 2**63 - 1, 2**62 + 1]
    ts = pa.array([3000, 1000, None, 2000, 1000, 0], pa.timestamp("ms"))
    t = pa.table({"i": pa.array(big, pa.int64()), "u": pa.array([5, 2**64 - 1, 0, 2**63, 1, None], pa.uint64()),
                  "t": ts})
    n = [{"op": "row_number", "as": "n"}]
    assert window(testing, t, n, sort=["i"]).column("n").to_pylist() == [3.0, 6.0, 1.0, 2.0, 5.0, 4.0]
    assert window(testing, t, n, sort=["u"]).column("n").to_pylist() == [3.0, 5.0, 1.0, 4.0, 2.0, 6.0]
    out = window(testing, t, n + [{"op": "lag", "field": "t", "as": "lag"}], sort=["t"]).to_pydict()
    assert out["n"] == [5.0, 2.0, 6.0, 4.0, 3.0, 1.0]
    assert norm(out["lag"]) == [2000.0, 0.0, 3000.0, 1000.0, 1000.0, "nan"]  # epoch milliseconds


@pytest.mark.parametrize("column, op, message", [
    (pa.array(["b", "a"]), "lag", "data_window: lag cannot read column 'c' of dtype Utf8; lag reads numbers, dates, "
                                  "times and Booleans (count reads any column)"),
    (pa.array(["b", "a"]), "sum", "data_window: sum cannot read column 'c' of dtype Utf8; sum reads numbers, dates, "
                                  "times and Booleans (count reads any column)"),
    (pa.array([[1.0], [2.0]]), "rank", "data_window: column 'c' has unsupported dtype: List(item: Float64)"),
])
def test_window_refuses_fields_it_cannot_read(testing, column, op, message):
    with pytest.raises(ValueError) as e:
        window(testing, pa.table({"c": column}), [{"op": op, "field": "c", "as": "o"}])
    assert str(e.value) == message


@pytest.mark.parametrize(
    "spec,message",
    [
        ({"ops": []}, "data_window: ops must be non-empty"),
        ({"ops": [{"op": "Rank", "as": "r"}]}, "data_window: unknown window op 'Rank'; expected row_number|rank|dense_rank|lag|lead|first_value|"
                                             "last_value|sum|mean|min|max|count (closest: 'rank')"),
        ({"ops": [{"op": "lag", "as": "r"}]}, "data_window: lag requires 'field'"),
        ({"ops": [{"op": "sum", "as": "r"}]}, "data_window: rolling sum requires 'field'"),
        ({"ops": [{"op": "first_value", "as": "r"}]}, "data_window: first_value requires 'field'"),
        ({"ops": [{"op": "last_value", "as": "r"}]}, "data_window: last_value requires 'field'"),
        ({"ops": [{"op": "rank", "field": "q", "as": "r"}]}, "data_window: column 'q' not found"),
        ({"ops": [{"op": "rank", "as": "r"}], "sort": ["q"]}, "data_window: sort column 'q' not found"),
        ({"ops": [{"op": "rank", "as": "r"}], "groupby": ["q"]}, "data_window: groupby column 'q' not found"),
    ],
)
def test_window_messages(testing, spec, message):
    with pytest.raises(ValueError) as e:
        run_json(testing, pa.table({"x": [1.0]}), [dict(type="data_window", **spec)])
    assert str(e.value) == message
    with pytest.raises(ValueError) as e:
        run(testing, pa.table({"x": [1.0]}), [tarvex.DataWindow(name="w")], key="w")
    assert str(e.value) == "data_window: ops must be non-empty"


# ---------------------------------------------------------------- DataStack


@pytest.mark.parametrize("offset", ["zero", "center", "normalize"])
@pytest.mark.parametrize("low", [0, -6])
def test_stack_against_pandas(testing, offset, low):
    rng = np.random.default_rng(8)
    v = np.round(rng.uniform(low, 10, 300), 2)
    v[rng.random(300) < 0.1] = np.nan
    t = pa.table({"g": rng.choice(["a", "b", "c"], 300).tolist(), "v": v})
    out = run(testing, t, [tarvex.DataStack("v", ["g"], offset=offset)]).to_pandas()
    df = t.to_pandas()
    filled = df["v"].fillna(0.0)
    # zero: each sign on its own running sum away from 0; center and normalize: the
    # magnitudes end to end
    if offset == "zero":
        y1 = filled.groupby([df["g"], filled < 0]).cumsum()
    else:
        filled = filled.abs()
        y1 = filled.groupby(df["g"]).cumsum()
    y0 = y1 - filled
    total = filled.groupby(df["g"]).transform("sum")
    if offset == "center":
        y0, y1 = y0 - total / 2, y1 - total / 2
    elif offset == "normalize":
        y0, y1 = y0 / total, y1 / total
    close(out["y0"].tolist(), y0.tolist(), rel=1e-9)
    close(out["y1"].tolist(), y1.tolist(), rel=1e-9)


def test_stack_cases(testing):
    t = pa.table({"v": [1.0, 2.0, 3.0]})
    assert run(testing, t, [tarvex.DataStack("v", [])]).to_pydict() == {"v": [1.0, 2.0, 3.0], "y0": [0.0, 1.0, 3.0],
                                                                        "y1": [1.0, 3.0, 6.0]}
    c = run(testing, t, [tarvex.DataStack("v", [], offset="center")]).to_pydict()
    assert c["y0"] == [-3.0, -2.0, 0.0] and c["y1"] == [-2.0, 0.0, 3.0]
    zero_sum = run(testing, pa.table({"v": [2.0, -2.0]}), [tarvex.DataStack("v", [], offset="normalize")]).to_pydict()
    assert zero_sum["y0"] == [0.0, 0.5] and zero_sum["y1"] == [0.5, 1.0]
    signs = run(testing, pa.table({"v": [5.0, 3.0, -1.0]}), [tarvex.DataStack("v", [])]).to_pydict()
    assert signs["y0"] == [0.0, 5.0, 0.0] and signs["y1"] == [5.0, 8.0, -1.0]
    out = run(testing, pa.table({"v": [1.0], "y0": [9.0]}), [tarvex.DataStack("v", [])])
    assert out.schema.names == ["v", "y0", "y0", "y1"]
    assert [f.nullable for f in out.schema][2:] == [False, False]
    # rows are stacked in the order of the sort columns within each group
    t = pa.table({"g": ["a", "a", "b", "a"], "o": [3, 1, 1, 2], "v": [10.0, 20.0, 5.0, 30.0]})
    s = run_json(testing, t, [{"type": "data_stack", "field": "v", "groupby": ["g"], "sort": ["o"],
                               "offset": "zero"}]).to_pydict()
    assert s["y0"] == [50.0, 0.0, 0.0, 20.0] and s["y1"] == [60.0, 20.0, 5.0, 50.0]


def test_stack_messages(testing):
    t = pa.table({"v": [1.0], "i": ["1"]})
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "data_stack", "field": "v", "groupby": [], "offset": "Zero"}])
    assert str(e.value) == ('data_stack: unknown offset "Zero"; expected one of "zero", "normalize", "center" '
                            "(closest: 'zero')")
    out = run_json(testing, empty(pa.schema([("v", pa.float64()), ("g", pa.string())])),
                   [{"type": "data_stack", "field": "v", "groupby": ["g"], "offset": "Zero"}])
    assert out.num_rows == 0  # no group, so the offset is never read
    for spec, message in [({"field": "i", "groupby": []}, "data_stack: column 'i' must hold numbers, dates or times"),
                          ({"field": "q", "groupby": []}, "data_stack: column 'q' not found"),
                          ({"field": "v", "groupby": ["q"]}, "data_stack: groupby column 'q' not found"),
                          ({"field": "v", "groupby": [], "sort": ["q"]}, "data_stack: sort column 'q' not found")]:
        with pytest.raises(ValueError) as e:
            run_json(testing, t, [dict(type="data_stack", **spec)])
        assert str(e.value) == message


# Each type: its column and the dtype a refusal names (None: every operation reads it, as numbers).
WINDOW_TYPES = {
    "bool": (pa.array([True, None, False, True, True, False]), None),
    "int64": (pa.array([3, None, 1, 3, 2, 5], pa.int64()), None),
    "duration": (pa.array([1, 2, None, 1, 4, 2], pa.duration("ms")), "Duration(Millisecond)"),
    "text": (pa.array(["x", None, "y", "x", "z", "y"]), "Utf8"),
}
WINDOW_PANDAS = {
    "sum": lambda s: s.transform(lambda p: p.sum(min_count=1)), "mean": lambda s: s.transform("mean"),
    "min": lambda s: s.transform("min"), "max": lambda s: s.transform("max"),
    "count": lambda s: s.transform("count").astype(float), "lag": lambda s: s.shift(1),
}


@pytest.mark.parametrize("op", WINDOW_PANDAS)
@pytest.mark.parametrize("column_type", WINDOW_TYPES)
def test_window_reads_the_column_types_the_aggregates_read(testing, column_type, op):
    column, dtype = WINDOW_TYPES[column_type]
    t = pa.table({"g": ["a", "b", "a", "b", "a", "a"], "v": column})
    ops = [{"op": op, "field": "v", "as": "o"}]
    if dtype is not None and op != "count":
        # a duration is refused as the aggregates refuse it (never read in another unit)
        with pytest.raises(ValueError) as e:
            window(testing, t, ops, sort=["g"], groupby=["g"])
        cast = ("; a duration reads as numbers once cast: pc.cast(col, pa.int64()) in pyarrow (a count of its unit), "
                "or .dt.total_seconds() in pandas") if column_type == "duration" else ""
        assert str(e.value) == (f"data_window: {op} cannot read column 'v' of dtype {dtype}; {op} reads numbers, "
                                "dates, times and Booleans (count reads any column)" + cast)
        return
    out = window(testing, t, ops, sort=["g"], groupby=["g"])  # each group one partition, in row order
    frame = pd.DataFrame({"g": t.column("g").to_pylist(), "v": column.to_pylist()})
    values = frame["v"] if op == "count" else frame["v"].astype(float)
    close(out.column("o").to_pylist(), WINDOW_PANDAS[op](values.groupby(frame["g"])).astype(float).tolist())
