"""DataFold, Unpivot, DataPivot, Flatten and Impute cross-checked against pandas, with their
edge cases and messages."""
import datetime as dt
import math

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import tarvex
from relational_util import GROUP_TYPES, close, empty, norm, random_frame, run, run_json

# ---------------------------------------------------------------- fold and unpivot


def test_fold_against_pandas_melt(testing):
    t = pa.table({"id": [1, 2, 3], "a": pa.array([1, None, 3], pa.int64()), "b": [0.5, 1.5, None],
                  "c": ["x", "y", "z"]})
    out = run(testing, t, [tarvex.DataFold(["a", "b"], as_key="k", as_value="v")])
    assert out.schema.names == ["id", "c", "k", "v"]
    assert out.schema.field("v").type == pa.float64()
    assert not out.schema.field("k").nullable and out.schema.field("v").nullable
    ref = t.to_pandas().melt(id_vars=["id", "c"], value_vars=["a", "b"], var_name="k", value_name="v")
    assert out.column("k").to_pylist() == ref["k"].tolist()
    assert norm(out.column("v").to_pylist()) == norm([None if pd.isna(v) else float(v) for v in ref["v"]])
    assert out.column("id").to_pylist() == ref["id"].tolist()
    assert out.column("c").to_pylist() == ["x", "y", "z", "x", "y", "z"]


@pytest.mark.parametrize(
    "a,b,expected",
    [
        (pa.array(["p", "q"]), pa.array(["r", None]), pa.string()),
        (pa.array([1, 2], pa.int8()), pa.array([1.5, 2.5], pa.float32()), pa.float64()),
        (pa.array([1, 2], pa.timestamp("ms")), pa.array([3, 4], pa.timestamp("ms")), pa.timestamp("ms")),
        (pa.array(["p", "q"]), pa.array([1, 2]), None),
        (pa.array([1, 2], pa.float16()), pa.array([1.0, 2.0], pa.float32()), None),
    ],
)
def test_fold_value_types(testing, a, b, expected):
    if a.type == pa.float16():
        a = pa.array(np.array([1, 2], dtype=np.float16))
    t = pa.table({"a": a, "b": b})
    if expected is None:
        with pytest.raises(ValueError) as e:
            run(testing, t, [tarvex.DataFold(["a", "b"])])
        assert str(e.value) == "data_fold: fold fields have incompatible types; all must be numeric or same type"
        with pytest.raises(ValueError) as e:
            run(testing, t, [tarvex.Unpivot()])
        assert str(e.value) == (f"stat_unpivot: value_vars have heterogeneous non-numeric types: "
                                f"[{'Utf8, Int64' if a.type == pa.string() else 'Float16, Float32'}]; "
                                f"cast to a common type before unpivot")
        return
    out = run(testing, t, [tarvex.DataFold(["a", "b"])])
    assert out.schema.field("value").type == expected
    assert out.num_rows == 4


def test_fold_carries_nested_columns(testing):
    t = pa.table({"l": [[1, 2], None], "s": [{"x": 1}, {"x": 2}], "a": [1.0, 2.0], "b": [3.0, 4.0]})
    out = run(testing, t, [tarvex.DataFold(["a", "b"])])
    assert out.column("l").to_pylist() == [[1, 2], None, [1, 2], None]
    assert out.column("s").to_pylist() == [{"x": 1}, {"x": 2}] * 2


def test_fold_messages(testing):
    t = pa.table({"a": [1.0]})
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.DataFold(["a", "zz"])])
    assert str(e.value) == "data_fold: column 'zz' not found"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "fold", "fields": []}])
    assert str(e.value) == "data_fold: fields must be non-empty"
    out = run(testing, t, [tarvex.DataFold(["a", "a"])])  # a name given twice is stacked twice
    assert out.to_pydict() == {"key": ["a", "a"], "value": [1.0, 1.0]}


def test_unpivot_against_pandas(testing):
    t = random_frame(200, 2)
    out = run(testing, t, [tarvex.Unpivot(id_vars=["g", "k"], value_vars=["v", "w"], var_name="var", value_name="val")])
    ref = t.to_pandas().melt(id_vars=["g", "k"], value_vars=["v", "w"], var_name="var", value_name="val")
    assert out.schema.names == ["g", "k", "var", "val"]
    assert out.column("var").to_pylist() == ref["var"].tolist()
    close(out.column("val").to_pylist(), [None if v is None else float(v) for v in t.column("v").to_pylist() +
                                          t.column("w").to_pylist()])
    assert out.column("g").to_pylist() == t.column("g").to_pylist() * 2
    every = run(testing, t, [tarvex.Unpivot(id_vars=["g"])])
    assert every.column("variable").unique().to_pylist() == ["k", "f", "v", "w"]


def test_unpivot_messages(testing):
    t = pa.table({"x": [1.0], "a": [2.0]})
    for u in (tarvex.Unpivot(id_vars=["x", "a"]), tarvex.Unpivot(value_vars=[])):
        with pytest.raises(ValueError) as e:
            run(testing, t, [u])
        assert str(e.value) == "stat_unpivot: no value_vars to melt (id_vars covers all columns)"
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.Unpivot(id_vars=["nope"], value_vars=["a"])])
    assert str(e.value) == "stat_unpivot: id_var 'nope' not found"
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.Unpivot(value_vars=["b"])])
    assert str(e.value) == "stat_unpivot: column 'b' not found"
    assert run(testing, t, [tarvex.Unpivot(id_vars=["x"], value_vars=["a"])]).schema.names == ["x", "variable", "value"]


# ---------------------------------------------------------------- pivot

PIVOT_OPS = {"sum": "sum", "mean": "mean", "count": "count", "min": "min", "max": "max", "first": "first",
             "last": "last"}


@pytest.mark.parametrize("op", sorted(PIVOT_OPS))
def test_pivot_against_pandas(testing, op):
    t = random_frame(600, 9)
    out = run(testing, t, [tarvex.DataPivot("g", "v", groupby=["k"], op=op)])
    df = t.to_pandas()
    df = df[df["g"].notna()]
    texts = list(dict.fromkeys(df["g"]))
    assert out.schema.names == ["k"] + texts
    keys = out.column("k").to_pylist()
    assert keys == [None] + sorted(k for k in keys if k is not None)
    ref = df.dropna(subset=["v"]).pivot_table(index=df["k"].fillna(-99), columns="g", values="v",
                                              aggfunc=PIVOT_OPS[op])
    for text in texts:
        expected = [ref[text].get(-99 if k is None else k, math.nan) for k in keys]
        close(out.column(text).to_pylist(), [float(v) for v in expected], rel=1e-12)


def test_pivot_cases(testing):
    t = pa.table({"g": ["q", "p", "q", None], "v": [1.0, 2.0, None, 4.0], "h": [2.0, -1.0, -1.0, 2.0]})
    out = run(testing, t, [tarvex.DataPivot("g", "v", groupby=["h"], limit=1)]).to_pydict()
    assert out == {"h": [-1.0, 2.0], "q": [math.nan, 1.0]} or norm(out["q"]) == ["nan", 1.0]
    assert out["h"] == [-1.0, 2.0]
    cnt = run(testing, t, [tarvex.DataPivot("g", "v", op="count")]).to_pydict()
    assert cnt == {"q": [1.0], "p": [1.0]}
    # no group column and no kept text: a batch without columns that keeps its row
    zero = run(testing, t, [tarvex.DataPivot("g", "v", limit=0)])
    assert zero.num_columns == 0 and zero.num_rows == 1
    none = run(testing, empty(t), [tarvex.DataPivot("g", "v")])
    assert none.num_columns == 0 and none.num_rows == 0


def test_pivot_polars_strings(testing):
    pl = pytest.importorskip("polars")
    df = pl.DataFrame({"g": ["a", "b", "a"], "v": [1.0, 2.0, 3.0], "c": ["x", "x", "y"]})
    out = run(testing, df, [tarvex.DataPivot("g", "v", groupby=["c"])]).to_pydict()
    ref = df.pivot(on="g", index="c", values="v", aggregate_function="sum").sort("c")
    assert out["c"] == ref["c"].to_list()
    assert out["a"] == ref["a"].to_list()
    assert out["b"][0] == ref["b"][0] and math.isnan(out["b"][1])  # no row: NaN


# Pivot fields of every key type: the values (first appearance order) and the texts a category axis
# prints for them, which name the new columns.
PIVOT_KEYS = {
    "int64": (pa.array([2024, 2023, 2024, None, 2023, 2025], pa.int64()), ["2024", "2023", "2025"]),
    "bool": (pa.array([True, False, True, None, False, True]), ["true", "false"]),
    "date32": (pa.array([dt.date(2024, 2, 20), dt.date(2024, 1, 15), dt.date(2024, 2, 20), None,
                         dt.date(2024, 1, 15), dt.date(2024, 3, 5)], pa.date32()), ["2024-02-20", "2024-01-15", "2024-03-05"]),
    "timestamp[ms]": (pa.array([dt.datetime(2024, 1, 1, 13, 45), dt.datetime(2024, 1, 2), dt.datetime(2024, 1, 1, 13, 45),
                                None, dt.datetime(2024, 1, 2), dt.datetime(2024, 1, 3)], pa.timestamp("ms")),
                      ["2024-01-01 13:45", "2024-01-02 00:00", "2024-01-03 00:00"]),
    "float64": (pa.array([1.5, 2.0, 1.5, None, 2.0, -0.25]), ["1.5", "2", "-0.25"]),
    "dictionary": (pa.array(["b", "a", "b", None, "a", "c"]).dictionary_encode(), ["b", "a", "c"]),
    "text": (pa.array(["b", "a", "b", None, "a", "c"]), ["b", "a", "c"]),
}


@pytest.mark.parametrize("key_type", PIVOT_KEYS)
def test_pivot_fields_of_every_key_type(testing, key_type):
    keys, names = PIVOT_KEYS[key_type]
    t = pa.table({"g": ["x", "x", "y", "y", "y", "x"], "p": keys, "v": [1.0, 2.0, 4.0, 8.0, 16.0, 32.0]})
    out = run_json(testing, t, [{"type": "pivot", "field": "p", "value": "v", "groupby": ["g"], "op": "sum"}])
    assert out.schema.names == ["g"] + names
    wide = pd.DataFrame({"g": t.column("g").to_pylist(), "p": keys.to_pylist(), "v": t.column("v").to_pylist()}) \
        .dropna(subset=["p"]).pivot_table(index="g", columns="p", values="v", aggfunc="sum")
    for name, value in zip(names, dict.fromkeys(k for k in keys.to_pylist() if k is not None)):
        close(out.column(name).to_pylist(), wide[value].tolist())
    limited = run_json(testing, t, [{"type": "pivot", "field": "p", "value": "v", "groupby": ["g"], "limit": 2}])
    assert limited.schema.names == ["g"] + names[:2]
    # the names are the texts the category axis of that column prints
    svg = tarvex.render_svg(tarvex.ChartSpec(mark="bar", x=tarvex.EncodingSpec("p", "nominal"), y="v"), t,
                            viewport=(600.0, 300.0), config={"embed_fonts": False})
    assert all(f">{n}</text>" in svg for n in names)


@pytest.mark.parametrize(
    "spec,message",
    [
        ({"field": "g", "value": "v", "op": "median"},
         "data_pivot: unknown op 'median'; expected sum|mean|count|min|max|first|last (closest: 'mean')"),
        ({"field": "zz", "value": "v"}, "data_pivot: column 'zz' not found"),
        ({"field": "d", "value": "v"},
         "data_pivot: pivot column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES),
        ({"field": "g", "value": "g"}, "data_pivot: column 'g' must hold numbers, dates or times"),
        ({"field": "g", "value": "v", "groupby": ["zz"]}, "data_pivot: groupby column 'zz' not found"),
    ],
)
def test_pivot_messages(testing, spec, message):
    t = pa.table({"g": ["a"], "v": [1.0], "i": [1], "d": pa.array([0], pa.duration("s"))})
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [dict(type="pivot", **spec)])
    assert str(e.value) == message


# ---------------------------------------------------------------- flatten


def test_flatten_lists(testing):
    t = pa.table({"l": [[1.0, 2.0], None, [3.0, None]], "f": [0.5, None, 1.5], "s": ["a", "b", None],
                  "i": [7, 8, 9], "d": pa.array([1, 2, 3], pa.date32())})
    out = run(testing, t, [tarvex.Flatten(["l"])])
    assert out.schema.names == ["f", "s", "i", "d", "l"]
    d = out.to_pydict()
    assert norm(d["l"]) == [1.0, 2.0, 3.0, "nan"]
    assert d["f"] == [0.5, 0.5, 1.5, 1.5]
    assert d["s"] == ["a", "a", None, None]
    assert d["i"] == [7, 7, 9, 9]  # any carried type is repeated
    assert out.schema.field("d").type == pa.date32()
    ref = t.to_pandas().explode("l").dropna(subset=["l"], how="all")
    assert d["i"][:3] == ref["i"].tolist()[:3]


def test_flatten_texts_and_other_types(testing):
    t = pa.table({"s": ["a; b", "", None, "x;;y "], "f": [None, 1.0, 2.0, 3.0],
                  "li": [["p", "q"], ["r"], [], ["s", "t", "u", "v"]]})
    out = run(testing, t, [tarvex.Flatten(["s"], as_=["piece"])])
    d = out.to_pydict()
    assert d["piece"] == ["a", "b", None, None, "x", "", "y"]
    assert norm(d["f"]) == ["nan", "nan", 1.0, 2.0, 3.0, 3.0, 3.0]
    strings = run(testing, t, [tarvex.Flatten(["li"])]).to_pydict()
    assert strings["li"] == ["p", "q", "r", "s", "t", "u", "v"]
    assert strings["s"] == ["a; b", "a; b", "", "x;;y ", "x;;y ", "x;;y ", "x;;y "]
    views = pa.table({"s": pa.array(["\u2003lo;ng text beyond twelve\u00a0", "q"], pa.string_view()), "n": [1, 2]})
    assert run(testing, views, [tarvex.Flatten(["s"])]).to_pydict() == {"n": [1, 1, 2], "s": ["lo", "ng text beyond twelve", "q"]}
    two = pa.table({"a": [[1.0, 2.0]], "b": [[3.0]]})
    with pytest.raises(ValueError) as e:
        run(testing, two, [tarvex.Flatten(["a", "b"], as_=["x"])])
    assert str(e.value).startswith("data_flatten: ")
    scalar = pa.table({"a": [[1.0, 2.0], [3.0]], "k": pa.array([5, 6], pa.int16())})
    out = run(testing, scalar, [tarvex.Flatten(["a", "k"], as_=["x"])])
    assert out.to_pydict() == {"x": [1.0, 2.0, 3.0], "k": [5, 5, 6]}


def test_flatten_against_pandas_explode(testing):
    rng = np.random.default_rng(3)
    lists = [None if rng.random() < 0.1 else rng.integers(0, 5, rng.integers(0, 4)).tolist() for _ in range(100)]
    t = pa.table({"l": pa.array(lists, pa.list_(pa.int64())), "id": list(range(100))})
    out = run(testing, t, [tarvex.Flatten(["l"])])
    ref = t.to_pandas().explode("l")
    ref = ref[ref["l"].notna()]
    assert out.column("id").to_pylist() == ref["id"].tolist()
    assert out.column("l").to_pylist() == [int(v) for v in ref["l"]]


def test_flatten_messages(testing):
    t = pa.table({"a": [1.0]})
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.Flatten(["b"])])
    assert str(e.value) == "data_flatten: column 'b' not found"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "flatten", "fields": []}])
    assert str(e.value) == "data_flatten: fields must be non-empty"


# ---------------------------------------------------------------- impute


@pytest.mark.parametrize(
    "method,value,expected",
    [
        ("mean", None, [1.0, 2.0, 2.0, 3.0]),
        ("median", None, [1.0, 2.0, 2.0, 3.0]),
        ("min", None, [1.0, 1.0, 1.0, 3.0]),
        ("max", None, [1.0, 3.0, 3.0, 3.0]),
        ("value", None, [1.0, 0.0, 0.0, 3.0]),
        ("value", -7.5, [1.0, -7.5, -7.5, 3.0]),
    ],
)
def test_impute_methods(testing, method, value, expected):
    t = pa.table({"v": [1.0, None, float("nan"), 3.0], "s": ["a", "b", "c", "d"]})
    out = run(testing, t, [tarvex.Impute("v", method=method, value=value)])
    assert out.column("v").to_pylist() == expected
    assert not out.schema.field("v").nullable and out.schema.names == ["v", "s"]


def test_impute_edges(testing):
    assert run(testing, pa.table({"v": [4.0, 1.0, None]}), [tarvex.Impute("v", method="median")]).column(
        "v").to_pylist() == [4.0, 1.0, 2.5]
    out = run(testing, pa.table({"v": pa.array([None, None], pa.float64())}), [tarvex.Impute("v", method="min")])
    assert out.column("v").to_pylist() == [None, None]  # nothing to take a minimum of
    for field, method, message in [("i", "mean", "data_impute: column 'i' must hold numbers, dates or times"),
                                   ("q", "mean", "data_impute: column 'q' not found"),
                                   ("v", "mode", "data_impute: unknown method 'mode'; expected value|mean|median|min|max")]:
        with pytest.raises(ValueError) as e:
            run(testing, pa.table({"v": [1.0], "i": ["1"]}), [tarvex.Impute(field, method=method)])
        assert str(e.value) == message


@pytest.mark.parametrize("method", ["mean", "median", "min", "max"])
def test_impute_leaves_a_group_without_values_missing(testing, method):
    # group b holds a null and a NaN only: pandas leaves both missing, and so do we (each as it
    # was); groups a and c fill as before
    t = pa.table({"g": ["a", "b", "a", "b", "c", "a"],
                  "v": pa.array([1.0, None, None, float("nan"), 5.0, 4.0], pa.float64())})
    out = run_json(testing, t, [{"type": "impute", "field": "v", "method": method, "groupby": ["g"]}])
    df = t.to_pandas()
    ref = df["v"].fillna(df.groupby("g")["v"].transform(method))
    assert norm(out.column("v").to_pylist()) == norm([None if i == 1 else v for i, v in enumerate(ref)])
    assert out.schema.field("v").nullable
    whole = run(testing, pa.table({"v": pa.array([None, None, None], pa.float64())}), [tarvex.Impute("v", method=method)])
    assert whole.column("v").to_pylist() == [None, None, None]
    assert run(testing, pa.table({"v": pa.array([None, None], pa.float64())}),
               [tarvex.Impute("v", method="value", value=2.0)]).column("v").to_pylist() == [2.0, 2.0]


def test_impute_key_rows_of_a_group_without_values_are_null(testing):
    t = pa.table({"g": ["a", "a", "b"], "x": [1, 2, 1], "v": pa.array([10.0, None, None], pa.float64())})
    out = run_json(testing, t, [{"type": "impute", "field": "v", "method": "mean", "groupby": ["g"], "key": "x"}])
    d = out.to_pydict()
    assert d["g"] == ["a", "a", "b", "b"] and d["x"] == [1, 2, 1, 2]
    assert d["v"] == [10.0, 10.0, None, None]


def test_impute_by_group_against_pandas(testing):
    t = random_frame(500, 21)
    out = run_json(testing, t, [{"type": "impute", "field": "v", "method": "mean", "groupby": ["g"]}])
    df = t.to_pandas()
    ref = df["v"].fillna(df.groupby("g", dropna=False)["v"].transform("mean"))
    close(out.column("v").to_pylist(), ref.tolist(), rel=1e-12)


def test_impute_key_adds_missing_rows(testing):
    t = pa.table({"g": ["a", "a", "b", "c"], "x": [1, 2, 1, 3], "v": [10.0, None, 5.0, 7.0], "o": ["p", "q", "r", "s"]})
    out = run_json(testing, t, [{"type": "impute", "field": "v", "method": "max", "groupby": ["g"], "key": "x"}])
    d = out.to_pydict()
    # a lacks 3, b lacks 2 and 3, c lacks 1 and 2 (key values in order of first appearance)
    assert d["g"] == ["a", "a", "b", "c", "a", "b", "b", "c", "c"]
    assert d["x"] == [1, 2, 1, 3, 3, 2, 3, 1, 2]
    assert d["v"] == [10.0, 10.0, 5.0, 7.0, 10.0, 5.0, 5.0, 7.0, 7.0]
    assert d["o"] == ["p", "q", "r", "s", None, None, None, None, None]
    assert out.schema.field("o").nullable
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "impute", "field": "v", "key": "zz"}])
    assert str(e.value) == "data_impute: key column 'zz' not found"


def test_combination_limits(testing):
    n = 16385  # n * n is above 2**28
    t = pa.table({"g": pa.array(range(n)), "k": [str(i) for i in range(n)], "v": [1.0] * n})
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "impute", "field": "v", "groupby": ["g"], "key": "k"}])
    assert str(e.value) == ("data_impute: 16385 groups by 16385 key values exceed the limit of "
                            "268435456 combinations")
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.DataPivot("k", "v", groupby=["g"])])
    assert str(e.value) == "data_pivot: 16385 groups by 16385 pivot columns exceed the limit of 268435456 cells"
