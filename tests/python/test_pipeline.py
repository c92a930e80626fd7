"""Transform chains over Arrow data: the classes PyIdentity, DataFilter and DataCalculate, the
named chain, and filter / calculate cross-checked against pyarrow.compute and plain Python."""
import datetime
import json
import math
import random

import pyarrow as pa
import pyarrow.compute as pc
import pytest

import tarvex


def run(testing, data, transforms):
    """Runs Python transform objects through a chart's JSON text; dict name -> pyarrow batch."""
    chart = tarvex.ChartSpec(mark="point", transforms=transforms)
    out = testing.run_chain(data, chart_json=chart.to_json())
    return {name: pa.record_batch(batch) for name, batch in out.items()}


def run_json(testing, data, transforms):
    out = testing.run_chain(data, transforms_json=json.dumps(transforms))
    return {name: pa.record_batch(batch) for name, batch in out.items()}


# ---------------------------------------------------------------- classes


def test_class_signatures_and_reprs():
    assert tarvex.DataFilter.__text_signature__ == "(predicate, *, name=None)"
    assert tarvex.DataCalculate.__text_signature__ == "(expr, as_field, *, name=None)"
    assert tarvex.PyIdentity.__text_signature__ == "(name)"
    assert repr(tarvex.DataFilter("datum.x > 'it'", name="n")) == "DataFilter(predicate='datum.x > 'it'')"
    assert repr(tarvex.DataCalculate("datum.a * 2", "b")) == "DataCalculate(expr='datum.a * 2', as_='b')"
    assert repr(tarvex.PyIdentity("raw")) == 'Identity(name=Some("raw"))'
    assert repr(tarvex.PyIdentity('a"b\\c')) == 'Identity(name=Some("a\\"b\\\\c"))'
    assert repr(tarvex.PyIdentity("")) == 'Identity(name=Some(""))'


@pytest.mark.parametrize(
    "make,message",
    [
        (lambda: tarvex.DataFilter(""), "DataFilter: predicate must be non-empty"),
        (lambda: tarvex.DataCalculate("", "a"), "DataCalculate: expr must be non-empty"),
        (lambda: tarvex.DataCalculate("", ""), "DataCalculate: expr must be non-empty"),
        (lambda: tarvex.DataCalculate("1", ""), "DataCalculate: as_field must be non-empty"),
    ],
)
def test_constructor_checks(make, message):
    with pytest.raises(ValueError) as e:
        make()
    assert str(e.value) == message


@pytest.mark.parametrize(
    "make",
    [
        lambda: tarvex.DataFilter(1),
        lambda: tarvex.DataFilter("x", name=3),
        lambda: tarvex.DataFilter("x", "n"),
        lambda: tarvex.DataCalculate("x"),
        lambda: tarvex.DataCalculate("x", None),
        lambda: tarvex.PyIdentity(None),
        lambda: tarvex.PyIdentity(),
    ],
)
def test_constructor_type_errors(make):
    with pytest.raises(TypeError):
        make()


def test_identity_equality_and_hash():
    a, b = tarvex.DataFilter("datum.x"), tarvex.DataFilter("datum.x")
    assert a == a and a != b
    assert len({a, b, tarvex.PyIdentity("r"), tarvex.DataCalculate("1", "c")}) == 4


def test_chart_transforms_round_trip():
    f, c, i = tarvex.DataFilter("datum.x > 1", name="big"), tarvex.DataCalculate("1", "one"), tarvex.PyIdentity("raw")
    chart = tarvex.ChartSpec(mark="point", transforms=[c, f, i])
    back = chart.transforms
    assert [type(t) for t in back] == [tarvex.DataCalculate, tarvex.DataFilter, tarvex.PyIdentity]
    assert [repr(t) for t in back] == [repr(c), repr(f), repr(i)]
    assert back[1] is not f
    assert json.loads(chart.to_json())["transforms"] == [
        {"type": "calculate", "as_field": "one", "expr": "1"},
        {"type": "filter", "predicate": "datum.x > 1", "name": "big"},
        {"type": "identity", "name": "raw"},
    ]
    assert tarvex.ChartSpec(mark="point").transforms == []
    with pytest.raises(ValueError) as e:
        tarvex.ChartSpec(mark="point", transforms=[f, None])
    assert str(e.value).startswith("transforms[1]: unrecognized transform; expected one of Bin | Bin2D |")
    with pytest.raises(ValueError) as e:
        tarvex.ChartSpec(mark="point", transforms=(f,))
    assert str(e.value) == "transforms must be a list"


# ---------------------------------------------------------------- chains

SMALL = pa.table({"x": [1.0, 5.0, None, 3.0], "i": [1, 2, 3, 4], "s": ["a", "b", None, "a"]})


def test_named_outputs(testing):
    out = run(testing, SMALL, [
        tarvex.DataFilter("datum.i > 1"),
        tarvex.DataFilter("datum.s == 'a'", name="as"),
        tarvex.PyIdentity("after"),
        tarvex.DataCalculate("datum.i * 10", "i"),
    ])
    assert sorted(out) == ["__final__", "after", "as"]
    assert out["as"].to_pydict() == {"x": [3.0], "i": [4], "s": ["a"]}
    assert out["after"].to_pydict() == {"x": [5.0, None, 3.0], "i": [2, 3, 4], "s": ["b", None, "a"]}
    assert out["__final__"].to_pydict() == {"x": [5.0, None, 3.0], "i": [20.0, 30.0, 40.0], "s": ["b", None, "a"]}
    assert out["__final__"].schema.names == ["x", "i", "s"]  # replaced in place


def test_empty_chain_and_errors(testing):
    out = run_json(testing, SMALL, [])
    assert list(out) == ["__final__"] and out["__final__"].equals(pa.record_batch(SMALL.to_batches()[0]))
    with pytest.raises(ValueError) as e:
        run(testing, SMALL, [tarvex.PyIdentity("a"), tarvex.DataFilter("datum.x +")])
    assert str(e.value) == ("data_filter: invalid predicate 'datum.x +': expr error at position 9: expected a value "
                            "(a number, a 'text', true, false, null or datum.<column>), found the end of the "
                            f"expression; {LANGUAGE}")
    with pytest.raises(ValueError) as e:
        run(testing, SMALL, [tarvex.DataCalculate("datum.x = 1", "y")])
    assert str(e.value) == ("data_calculate: invalid expression 'datum.x = 1': expr error at position 8: "
                            f"unexpected '='; did you mean '=='?; {LANGUAGE}")
    # a column an expression names and its input lacks would be null in every row
    with pytest.raises(ValueError) as e:
        run(testing, SMALL, [tarvex.DataFilter("datum.xx > 1")])
    assert str(e.value) == "data_filter: unknown column 'xx' referenced by the predicate at position 6; closest column: 'x'"
    with pytest.raises(ValueError) as e:
        run_json(testing, SMALL, [{"type": "contour"}])
    assert str(e.value) == "stat_contour: input must be a Kde2D output (missing column 'grid_x')"


LANGUAGE = ("an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
            "&& || ! ( ) and ? :")


def test_zero_rows(testing):
    empty = pa.RecordBatchReader.from_batches(SMALL.schema, [SMALL.to_batches()[0].slice(0, 0)])
    out = run(testing, empty, [tarvex.DataFilter("true"), tarvex.DataCalculate("datum.x + 1", "y")])
    final = out["__final__"]
    assert final.num_rows == 0
    assert final.schema.field("y").type == pa.float64()
    assert final.schema.names == ["x", "i", "s", "y"]


def test_calculate_types(testing):
    t = pa.table({"i": [1, 2, 3]})
    cases = [
        ("datum.i > 1 ? 'a' : 1", pa.string(), ["1", "a", "a"]),
        ("datum.i > 1 ? true : null", pa.bool_(), [None, True, True]),
        ("datum.i > 1 ? true : 2", pa.float64(), [2.0, 1.0, 1.0]),
        ("null", pa.float64(), [None, None, None]),
        ("datum.i > 2 ? 1e21 : 'x'", pa.string(), ["x", "x", "1000000000000000000000"]),
        ("datum.i > 2 ? -0 : ''", pa.string(), ["", "", "-0"]),
        ("datum.i == 1 ? 0 / 0 : datum.i == 2 ? 1 / 0 + 'x' : 2.5", pa.string(), ["NaN", "NaNx", "2.5"]),
    ]
    for expr, typ, values in cases:
        final = run(testing, t, [tarvex.DataCalculate(expr, "c")])["__final__"]
        assert final.schema.field("c").type == typ, expr
        assert final.schema.field("c").nullable
        got = final.column("c").to_pylist()
        assert [None if isinstance(v, float) and math.isnan(v) else v for v in got] == values, expr


def test_datum_types(testing):
    t = pa.table({
        "i8": pa.array([-3, None], pa.int8()),
        "i16": pa.array([7, 1], pa.int16()),
        "u32": pa.array([4000000000, 0], pa.uint32()),
        "u64": pa.array([2**63, None], pa.uint64()),
        "ls": pa.array(["north", None], pa.large_string()),
        "vs": pa.array(["a text longer than twelve bytes", "b"], pa.string_view()),
        "dict": pa.array(["north", "south"]).dictionary_encode(),
        "ts": pa.array([1, None], pa.timestamp("s")),
        "tus": pa.array([1500, 2], pa.timestamp("us", tz="UTC")),
        "d32": pa.array([datetime.date(2020, 1, 1), None], pa.date32()),
        "f16": pa.array([1, 2], pa.int8()).cast(pa.float32()),
    })
    exprs = {
        "i8": "datum.i8", "i16": "datum.i16", "u32": "datum.u32", "u64": "datum.u64",
        "ls": "datum.ls", "vs": "datum.vs", "dict": "datum.dict", "ts": "datum.ts",
        "tus": "datum.tus", "d32": "datum.d32", "f32": "datum.f16",
    }
    chain = [tarvex.DataCalculate(e, "c_" + k) for k, e in exprs.items()]
    final = run(testing, t, chain)["__final__"].to_pydict()
    assert final["c_i8"] == [-3.0, None]
    assert final["c_i16"] == [7.0, 1.0]
    assert final["c_u32"] == [4000000000.0, 0.0]
    assert final["c_u64"] == [float(2**63), None]
    assert final["c_ls"] == ["north", None]
    assert final["c_vs"] == ["a text longer than twelve bytes", "b"]
    assert final["c_dict"] == ["north", "south"]
    assert final["c_ts"] == [1000.0, None]
    assert final["c_tus"] == [1.5, 0.002]
    assert final["c_d32"] == [1577836800000.0, None]  # dates read as epoch milliseconds
    assert final["c_f32"] == [1.0, 2.0]


# ---------------------------------------------------------------- cross-checks


def random_table(n, seed):
    rng = random.Random(seed)

    def maybe(v):
        return None if rng.random() < 0.1 else v

    words = ["north", "south", "east", "west", ""]
    return pa.table({
        "a": [maybe(rng.choice([rng.uniform(-100, 100), 0.0, float("nan")])) for _ in range(n)],
        "b": [maybe(rng.uniform(-10, 10)) for _ in range(n)],
        "k": [maybe(rng.randrange(-5, 50)) for _ in range(n)],
        "s": [maybe(rng.choice(words)) for _ in range(n)],
    })


def py_truthy(v):
    if v is None:
        return False
    if isinstance(v, str):
        return v != ""
    return v != 0 and not (isinstance(v, float) and math.isnan(v))


# (predicate, pyarrow.compute mask builder, plain-Python row predicate)
FILTERS = [
    ("datum.a * datum.b > 10 && datum.s == 'north'",
     lambda t: pc.and_kleene(pc.greater(pc.multiply(t["a"], t["b"]), 10), pc.equal(t["s"], "north")),
     lambda r: r["a"] is not None and r["b"] is not None and r["a"] * r["b"] > 10 and r["s"] == "north"),
    ("datum.k >= 10 || datum.b < -5",
     lambda t: pc.or_kleene(pc.greater_equal(t["k"], 10), pc.less(t["b"], -5)),
     lambda r: (r["k"] is not None and r["k"] >= 10) or (r["b"] is not None and r["b"] < -5)),
    ("datum.s", None, lambda r: py_truthy(r["s"])),
    ("datum.a", None, lambda r: py_truthy(r["a"])),
    ("datum.s != 'east'", None, lambda r: r["s"] != "east"),
    ("datum.k % 3 == 1", None,
     lambda r: r["k"] is not None and math.fmod(r["k"], 3) == 1),
    ("!(datum.a > 0)", None, lambda r: not (r["a"] is not None and r["a"] > 0)),
]


@pytest.mark.parametrize("predicate,arrow_mask,row_pred", FILTERS)
def test_filter_cross_check(testing, predicate, arrow_mask, row_pred):
    t = random_table(3000, hash(predicate) & 0xFFFF)
    got = run(testing, t, [tarvex.DataFilter(predicate)])["__final__"]
    rows = t.to_pylist()
    expected = pa.Table.from_pylist([r for r in rows if row_pred(r)], schema=t.schema)
    assert got.to_pylist() == expected.to_pylist() or _same_with_nan(got.to_pylist(), expected.to_pylist())
    if arrow_mask is not None:
        mask = pc.fill_null(arrow_mask(t), False)
        ref = t.filter(mask)
        assert _same_with_nan(got.to_pylist(), ref.to_pylist())
    assert got.schema == t.schema


def _same_with_nan(a, b):
    def norm(rows):
        return [{k: ("nan" if isinstance(v, float) and math.isnan(v) else v) for k, v in r.items()} for r in rows]

    return norm(a) == norm(b)


def _div(x, y):
    return float("nan") if y == 0 else x / y


# (expression, pyarrow.compute column or None, plain-Python value of one row)
CALCS = [
    ("datum.a * datum.b + datum.k",
     lambda t: pc.add(pc.multiply(t["a"], t["b"]), pc.cast(t["k"], pa.float64())),
     lambda r: None if None in (r["a"], r["b"], r["k"]) else r["a"] * r["b"] + r["k"]),
    ("datum.a - datum.b / 2",
     lambda t: pc.subtract(t["a"], pc.divide(t["b"], 2.0)),
     lambda r: None if None in (r["a"], r["b"]) else r["a"] - r["b"] / 2),
    ("datum.b / datum.a", None,
     lambda r: None if None in (r["a"], r["b"]) else _div(r["b"], r["a"])),
    ("datum.k > 20 ? datum.a : datum.b", None,  # a null field picked stays a null slot
     lambda r: (r["a"] if (r["k"] is not None and r["k"] > 20) else r["b"]) or 0.0),
    ("datum.s + '-' + datum.k", None,
     lambda r: ("null" if r["s"] is None else r["s"]) + "-" + ("null" if r["k"] is None else str(r["k"]))),
]


@pytest.mark.parametrize("expr,arrow_col,row_value", CALCS)
def test_calculate_cross_check(testing, expr, arrow_col, row_value):
    t = random_table(3000, hash(expr) & 0xFFFF)
    got = run(testing, t, [tarvex.DataCalculate(expr, "out")])["__final__"]
    assert got.schema.names == t.schema.names + ["out"]
    values = got.column("out").to_pylist()
    if "?" in expr:
        values = [0.0 if v is None else v for v in values]
    expected = [row_value(r) for r in t.to_pylist()]

    def norm(vs):
        return ["nan" if isinstance(v, float) and math.isnan(v) else v for v in vs]

    if got.schema.field("out").type == pa.float64() and "?" not in expr:
        # Nulls of the inputs give NaN (null arithmetic), never a null slot.
        expected = [float("nan") if v is None else v for v in expected]
    assert norm(values) == norm(expected)
    if arrow_col is not None:
        ref = arrow_col(t).to_pylist()
        assert norm(values) == norm([float("nan") if v is None else v for v in ref])


def test_polars_inputs(testing):
    pl = pytest.importorskip("polars")
    df = pl.DataFrame({
        "region": ["north", "south", None, "north"],
        "price": [1.5, 2.0, 3.0, None],
        "qty": pl.Series([1, 2, 3, 4], dtype=pl.UInt16),
        "cat": pl.Series(["x", "y", "x", None]).cast(pl.Categorical),
    })
    out = run(testing, df, [
        tarvex.DataFilter("datum.region == 'north' || datum.cat == 'y'"),
        tarvex.DataCalculate("datum.price * datum.qty", "total"),
    ])["__final__"]
    assert out.column("region").to_pylist() == ["north", "south", "north"]
    assert out.column("cat").to_pylist() == ["x", "y", None]
    got = out.column("total").to_pylist()
    assert got[:2] == [1.5, 4.0] and math.isnan(got[2])
    ref = df.filter((pl.col("region") == "north") | (pl.col("cat") == "y"))
    assert out.column("price").to_pylist() == ref["price"].to_list()
