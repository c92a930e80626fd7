"""The aggregation functions (cross-checked against numpy) and the AggregateOp class."""
import math

import numpy as np
import pytest

import tarvex

FNS = ["mean", "sum", "count", "min", "max", "median", "variance", "stdev", "q1", "q3", "distinct"]


def numpy_reduce(fn, v):
    a = np.asarray(v, dtype=float)
    return {
        "mean": lambda: a.mean(),
        "sum": lambda: math.fsum(a),
        "count": lambda: float(len(a)),
        "min": lambda: a.min(),
        "max": lambda: a.max(),
        "median": lambda: np.median(a),
        "variance": lambda: a.var(ddof=1),
        "stdev": lambda: a.std(ddof=1),
        "q1": lambda: np.quantile(a, 0.25),
        "q3": lambda: np.quantile(a, 0.75),
        "distinct": lambda: float(len(np.unique(a))),
    }[fn]()


@pytest.mark.parametrize("fn", FNS)
@pytest.mark.parametrize("n", [2, 3, 10, 101])
def test_apply_against_numpy(testing, fn, n):
    rng = np.random.default_rng(n)
    v = list(np.round(rng.normal(10, 3, n), 2))
    got = testing.aggregate_fn_apply(fn, v)
    assert got == pytest.approx(numpy_reduce(fn, v), rel=1e-12, abs=1e-12)


@pytest.mark.parametrize(
    "fn,values,expected",
    [
        ("median", [1, 2, 3, 4], 2.5),
        ("q1", [1, 2, 3, 4], 1.75),
        ("q3", [1, 2, 3, 4], 3.25),
        ("variance", [1, 2, 3, 4], 5 / 3),
        ("stdev", [1, 2, 3, 4], math.sqrt(5 / 3)),
        ("distinct", [0.0, -0.0], 1.0),
        ("distinct", [0.0, -0.0, 1.0, -0.0], 2.0),
        ("distinct", [5.0, 5.0], 1.0),
        ("count", [], 0.0),
        ("distinct", [], 0.0),
        ("sum", [], math.nan),
        ("variance", [3.0], math.nan),
        ("q3", [3.0], 3.0),
        ("min", [math.nan], math.inf),
    ],
)
def test_apply_edges(testing, fn, values, expected):
    got = testing.aggregate_fn_apply(fn, values)
    assert got == expected or (math.isnan(got) and math.isnan(expected))


def test_aggregate_op_class():
    assert tarvex.AggregateOp.__text_signature__ == "(field, fn_, as_)"
    assert tarvex.AggregateOp.__doc__.startswith("One operation of an Aggregate transform")
    op = tarvex.AggregateOp("price", "mean", "mean_price")
    assert repr(op) == "AggregateOp(field='price', fn='Mean', as_='mean_price')"
    assert repr(tarvex.AggregateOp("v", "var", "v")) == "AggregateOp(field='v', fn='Variance', as_='v')"
    assert repr(tarvex.AggregateOp("", "count", "n")) == "AggregateOp(field='', fn='Count', as_='n')"
    assert repr(tarvex.AggregateOp(field="*", fn_="count", as_="n")) == "AggregateOp(field='*', fn='Count', as_='n')"
    assert op == tarvex.AggregateOp("price", "mean", "mean_price")
    assert op != tarvex.AggregateOp("price", "sum", "mean_price")
    assert (op == 1) is False and op.__eq__(1) is NotImplemented
    with pytest.raises(TypeError):
        op < op
    with pytest.raises(TypeError):
        hash(op)


@pytest.mark.parametrize(
    "args,message",
    [
        (("x", "mean", ""), "AggregateOp: as_ must be non-empty"),
        (("", "Mean", ""), "AggregateOp: as_ must be non-empty"),
        (("x", "Mean", "m"), "AggregateOp: unknown fn 'Mean'; expected "
                             "mean|sum|count|min|max|median|variance|stdev|q1|q3|distinct (closest: 'mean')"),
        (("", "sum", "s"), 'AggregateOp: field must be non-empty (use "*" for count of all rows)'),
    ],
)
def test_aggregate_op_checks(args, message):
    with pytest.raises(ValueError) as e:
        tarvex.AggregateOp(*args)
    assert str(e.value) == message


def test_aggregate_op_type_errors():
    with pytest.raises(TypeError) as e:
        tarvex.AggregateOp("x", 1, "m")
    assert str(e.value) == "argument 'fn_': 'int' object is not an instance of 'str'"
    with pytest.raises(TypeError) as e:
        tarvex.AggregateOp("x", "mean")
    assert str(e.value) == "AggregateOp.__new__() missing 1 required positional argument: 'as_'"
