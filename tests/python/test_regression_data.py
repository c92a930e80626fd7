"""RegressionData, LoessData and ReferenceLine, and the residual metric rule."""
import math

import numpy as np
import pyarrow as pa
import pytest
from statsmodels.nonparametric.smoothers_lowess import lowess

import tarvex

NAN = math.nan


def run(testing, data, transform):
    if isinstance(data, pa.RecordBatch):
        data = pa.RecordBatchReader.from_batches(data.schema, [data])
    chart = tarvex.ChartSpec(mark="line", transforms=[transform])
    out = testing.run_chain(data, chart_json=chart.to_json())
    return pa.record_batch(out["__final__"])


def run_json(testing, data, element):
    import json
    data = pa.RecordBatchReader.from_batches(data.schema, [data])
    out = testing.run_chain(data, transforms_json=json.dumps([element]))
    return pa.record_batch(out["__final__"])


def col(batch, name):
    return batch.column(name).to_numpy(zero_copy_only=False)


def table(x, y):
    return pa.record_batch({"x": pa.array(x, pa.float64()), "y": pa.array(y, pa.float64())})


XY_SCHEMA = pa.schema([pa.field("x", pa.float64(), nullable=False), pa.field("y", pa.float64(), nullable=False)])


# ---------------------------------------------------------------- RegressionData


def test_linear_line(testing):
    out = run(testing, table([1, 2, 3], [3, 5, 7]), tarvex.RegressionData("x", "y"))
    assert out.schema == XY_SCHEMA and out.num_rows == 100
    g = col(out, "x")
    np.testing.assert_allclose(g, 1 + (2 / 99) * np.arange(100))
    np.testing.assert_allclose(col(out, "y"), 1 + 2 * g, atol=1e-12)


@pytest.mark.parametrize("method, order", [("linear", 2), ("poly", 3), ("poly", 0), ("linear", 5)])
def test_polynomial_against_polyfit(testing, method, order):
    rng = np.random.default_rng(order)
    x = rng.uniform(-2, 3, 40)
    y = np.sin(x) + rng.normal(scale=0.1, size=40)
    out = run(testing, table(x, y), tarvex.RegressionData("x", "y", method=method, order=order))
    np.testing.assert_allclose(col(out, "y"), np.polyval(np.polyfit(x, y, order), col(out, "x")), atol=1e-9)


def test_polynomial_of_small_scale_x(testing):
    # x around 1e-6 with order 3: raw powers fall below any absolute pivot test.
    rng = np.random.default_rng(1)
    x = rng.uniform(0, 2e-6, 30)
    u = x / 1e-6
    y = 1 + u - 2 * u ** 3 + rng.normal(scale=0.01, size=30)
    out = run(testing, table(x, y), tarvex.RegressionData("x", "y", method="poly", order=3))
    expected = np.polyval(np.polyfit(u, y, 3), col(out, "x") / 1e-6)
    np.testing.assert_allclose(col(out, "y"), expected, atol=1e-8)


@pytest.mark.parametrize("method, model, keep", [
    ("exp", lambda x, a, b: a * np.exp(b * x), lambda x, y: y > 0),
    ("log", lambda x, a, b: a + b * np.log(x), lambda x, y: x > 0),
    ("pow", lambda x, a, b: a * x ** b, lambda x, y: (x > 0) & (y > 0)),
])
def test_transformed_models(testing, method, model, keep):
    rng = np.random.default_rng(5)
    x = rng.uniform(0.5, 4, 30)
    y = model(x, 1.5, 0.7) * np.exp(rng.normal(scale=0.05, size=30))
    x[:2] = [-1.0, 0.0]
    y[2] = -1.0
    out = run(testing, table(x, y), tarvex.RegressionData("x", "y", method=method))
    k = keep(x, y)
    u = x[k] if method == "exp" else np.log(x[k])
    v = y[k] if method == "log" else np.log(y[k])
    b, a = np.polyfit(u, v, 1)
    a = a if method == "log" else math.exp(a)
    g = col(out, "x")
    np.testing.assert_allclose(col(out, "y"), model(g, a, b), rtol=1e-9)
    # (a model of ln x is laid where it has values: over the x of the pairs it fits)
    assert (g[0], g[-1]) == ((x.min(), x.max()) if method == "exp" else (x[k].min(), x[k].max()))


@pytest.mark.parametrize("method, x, y", [
    ("exp", [1, 2, 3], [-1, 0, 2]),
    ("log", [-1, 0, 2], [1, 2, 3]),
    ("pow", [1, 2, 3], [0, 0, 5]),
])
def test_transformed_models_without_two_pairs_give_no_curve(testing, method, x, y):
    out = run(testing, table(x, y), tarvex.RegressionData("x", "y", method=method))
    assert out.num_rows == 0 and out.schema == XY_SCHEMA


def test_regression_data_rows_and_degenerate_input(testing):
    data = pa.record_batch({"x": pa.array([1.0, None, 3.0, NAN]), "y": pa.array([1.0, 2.0, None, 4.0])})
    # (an unknown method is refused whatever the rows: with one usable pair it passed unsaid)
    with pytest.raises(ValueError) as e:
        run(testing, data, tarvex.RegressionData("x", "y", method="unknown"))
    assert str(e.value).startswith("data_regression: unknown method 'unknown'")
    # (one distinct x: the cause named, where a singular matrix was)
    out = run(testing, table([0, 0, 0], [1, 2, 3]), tarvex.RegressionData("x", "y"))
    assert out.num_rows == 0 and out.schema.metadata == {
        b"warning": b"data_regression: a linear fit needs at least 2 points with distinct x; the group has 1"}
    out = run(testing, table([2, 2, 2], [1, 2, 3]), tarvex.RegressionData("x", "y", order=0))
    assert list(col(out, "x")) == [2.0] * 100
    np.testing.assert_allclose(col(out, "y"), 2.0)
    out = run(testing, table([-1, 0, 1, 4], [1, 2, 3, 5]), tarvex.RegressionData("x", "y", method="log"))
    assert col(out, "x")[0] == 1 and col(out, "x")[-1] == 4 and np.isfinite(col(out, "y")).all()


def test_regression_data_output_names_from_json(testing):
    element = {"type": "regression_data", "x": "x", "y": "y", "as_": ["gx", "gy"]}
    out = run_json(testing, table([0, 1], [0, 2]), element)
    assert out.schema.names == ["gx", "gy"]
    element = {"type": "loess_data", "x": "x", "y": "y", "as_": ["lx", "ly"]}
    out = run_json(testing, table([0, 1, 2], [0, 2, 1]), element)
    assert out.schema.names == ["lx", "ly"] and out.num_rows == 200


# ---------------------------------------------------------------- groups (JSON form)


def grouped_frame(key):
    """Three groups of differing curves (rows in a mixed order) under a group column made by
    `key` from the group numbers 0, 1, 2."""
    rng = np.random.default_rng(9)
    k = rng.integers(0, 3, 48)
    x = rng.uniform(0.5, 10, 48).round(3)
    y = (np.choose(k, [1 + 2 * x, 10 - x, 0.3 * x ** 2]) + rng.normal(0, 0.3, 48)).round(3)
    return pa.record_batch({"g": key(k), "x": x, "y": y, "h": pa.array(x > 5)})


def ordered(k):
    return pa.DictionaryArray.from_arrays(pa.array(k, pa.int8()), ["S", "M", "L"], ordered=True)


TEXT = lambda k: pa.array(np.array(["b", "a", "c"])[k])  # noqa: E731
LINEAR = {"type": "regression_data", "x": "x", "y": "y"}
LOESS = {"type": "loess_data", "x": "x", "y": "y", "bandwidth": 0.5}
DENSITY = {"type": "density_data", "field": "x", "bandwidth": 0.8, "steps": 20, "as_": ["x", "y"]}
GROUP_CASES = [  # one thing varies a row: the transform, then the type of the group column
    (LINEAR, TEXT, ["g"]),
    (dict(LINEAR, method="poly", order=2), TEXT, ["g"]),
    (dict(LINEAR, method="exp"), TEXT, ["g"]),
    (LOESS, TEXT, ["g"]),
    (LINEAR, lambda k: pa.array([None if i % 7 == 0 else int(v) * 10 for i, v in enumerate(k)], pa.int64()), ["g"]),
    (LINEAR, lambda k: pa.array(k == 1), ["g"]),
    (LINEAR, lambda k: pa.array(k.astype(np.int32) + 19000, pa.int32()).cast(pa.date32()), ["g"]),
    (LOESS, ordered, ["g"]),
    (LINEAR, TEXT, ["g", "h"]),
    (DENSITY, ordered, ["g"]),
    (DENSITY, TEXT, ["g", "h"]),
]


@pytest.mark.parametrize("element, key, groupby", GROUP_CASES)
def test_one_curve_per_group_as_each_group_alone(testing, element, key, groupby):
    # Before, groupby was not read (DensityData read its first column alone): one curve over every row.
    data = grouped_frame(key)
    out = run_json(testing, data, dict(element, groupby=groupby))
    keys = tarvex.Aggregate([tarvex.AggregateOp("x", "count", "n")], groupby=groupby)
    expected_keys = run(testing, data, keys)
    assert out.schema.names == ["x", "y", *groupby]
    assert [out.schema.field(g).type for g in groupby] == [expected_keys.schema.field(g).type for g in groupby]
    table_out = pa.Table.from_batches([out])
    seen = []
    for row in range(expected_keys.num_rows):  # the groups in Aggregate's order, each fitted alone
        key_values = {g: expected_keys.column(g)[row].as_py() for g in groupby}
        mask = np.ones(data.num_rows, bool)
        part = np.ones(out.num_rows, bool)
        for g, v in key_values.items():
            mask &= np.array([a == v for a in data.column(g).to_pylist()])
            part &= np.array([a == v for a in table_out.column(g).to_pylist()])
        alone = run_json(testing, data.filter(pa.array(mask)), element)
        got = out.filter(pa.array(part))
        assert got.num_rows == alone.num_rows > 0
        np.testing.assert_array_equal(col(got, "x"), col(alone, "x"))
        np.testing.assert_array_equal(col(got, "y"), col(alone, "y"))
        seen.append(np.flatnonzero(part)[0])
        x, y = col(data, "x")[mask], col(data, "y")[mask]
        if element is LINEAR:
            np.testing.assert_allclose(col(got, "y"), np.polyval(np.polyfit(x, y, 1), col(got, "x")), atol=1e-9)
        elif element is LOESS:
            np.testing.assert_allclose(col(got, "y"), lowess(y, x, frac=0.5, it=0, xvals=col(got, "x")), atol=1e-9)
        elif element is DENSITY:  # a Gaussian kernel of the bandwidth over the group's values
            grid = col(got, "x")[:, None]
            want = np.exp(-0.5 * ((grid - x) / 0.8) ** 2).mean(axis=1) / (0.8 * np.sqrt(2 * np.pi))
            np.testing.assert_allclose(col(got, "y"), want, rtol=1e-9)
    assert seen == sorted(seen)  # blocks in Aggregate's order of the keys


def test_groups_without_a_curve_and_faults(testing):
    data = pa.record_batch({"x": [1.0, 2.0, 3.0, 4.0, 5.0], "y": [1.0, 3.0, 2.0, 5.0, 4.0], "g": ["a", "b", "a", "a", "b"]})
    for element in (LINEAR, dict(LOESS, bandwidth=1.0)):
        # no list, or an empty one: the curve over every row, as before
        assert run_json(testing, data, dict(element, groupby=[])) == run_json(testing, data, element)
        # a group of too few points for a curve adds no rows
        out = run_json(testing, data, dict(element, groupby=["g"]))
        assert set(out.column("g").to_pylist()) == ({"a", "b"} if element is LINEAR else {"a"})
        kernel = "data_regression" if element is LINEAR else "data_loess"
        with pytest.raises(ValueError) as e:
            run_json(testing, data, dict(element, groupby=["q"]))
        assert str(e.value) == f"{kernel}: groupby column 'q' not found"


@pytest.mark.parametrize("data, transform, message", [
    (table([0], [0]), tarvex.RegressionData("a", "y"), "data_regression: column 'a' not found"),
    (table([0], [0]), tarvex.RegressionData("x", "b"), "data_regression: column 'b' not found"),
    (pa.record_batch({"x": ["1"], "y": [1.0]}), tarvex.RegressionData("x", "y"), "data_regression: column 'x' must hold numbers, dates or times"),
    (table([0, 1], [0, 1]), tarvex.RegressionData("x", "y", method="Linear"), "data_regression: unknown method 'Linear'; expected linear|poly|exp|log|pow (closest: 'linear')"),
    (table([0], [0]), tarvex.LoessData("x", "c"), "data_loess: column 'c' not found"),
    (pa.record_batch({"x": [1.0], "y": ["a"]}), tarvex.LoessData("x", "y"), "data_loess: column 'y' must hold numbers, dates or times"),
])
def test_data_errors(testing, data, transform, message):
    with pytest.raises(ValueError) as e:
        run(testing, data, transform)
    assert str(e.value) == message


# ---------------------------------------------------------------- LoessData


def reference_loess(x, y, bandwidth):
    """The LoessData rule written out directly (sorted pairs, k nearest, tricube weights)."""
    order = np.argsort(x, kind="stable")
    x, y = x[order], y[order]
    n = len(x)
    prod = bandwidth * n
    k = min(math.ceil(prod) if prod > 3 else 3, n)
    grid = x[0] + np.arange(200) * ((x[-1] - x[0]) / 199)
    out = []
    for g in grid:
        d = np.abs(x - g)
        idx = np.argsort(d, kind="stable")[:k]
        h = d[idx[-1]] if d[idx[-1]] > 0 else 1.0
        u = d[idx] / h
        w = np.where(u < 1, (1 - u ** 3) ** 3, 0.0)
        c = (x[idx] - g) / h  # the local fit in coordinates around g; its value at g is the intercept
        s0, s1, s2 = w.sum(), (w * c).sum(), (w * c ** 2).sum()
        t0, t1 = (w * y[idx]).sum(), (w * c * y[idx]).sum()
        if s0 < 1e-15:
            out.append(np.nan)
            continue
        dd = s0 * s2 - s1 * s1
        out.append(t0 / s0 if dd <= 1e-12 * s0 * s2 else (s2 * t0 - s1 * t1) / dd)
    return grid, np.array(out)


@pytest.mark.parametrize("bandwidth", [0.3, 0.6, 1.0, 0.01])
def test_loess_data_against_the_rule(testing, bandwidth):
    rng = np.random.default_rng(4)
    x = rng.uniform(0, 10, 50)
    y = np.cos(x) + rng.normal(scale=0.2, size=50)
    out = run(testing, table(x, y), tarvex.LoessData("x", "y", bandwidth=bandwidth))
    assert out.schema == XY_SCHEMA and out.num_rows == 200
    grid, expected = reference_loess(x, y, bandwidth)
    np.testing.assert_allclose(col(out, "x"), grid, rtol=1e-15)
    np.testing.assert_allclose(col(out, "y"), expected, rtol=1e-9, atol=1e-9)


def smooth_element(**kw):
    """The JSON element of a Smooth transform (as a chart writes it), with `kw` written over it."""
    import json
    chart = tarvex.ChartSpec(mark="line", transforms=[tarvex.Smooth("x", "y")])
    return {**json.loads(chart.to_json())["transforms"][0], **kw}


@pytest.mark.parametrize("bandwidth", [0.0, -0.0, -1.0, 5.0, 1.0000000000000002])
def test_loess_bandwidth_outside_its_range_is_refused(testing, bandwidth):
    # LoessData took these (a neighbourhood of three points, or of them all), as Smooth read
    # from JSON did; the constructors and the chains read from JSON refuse them alike.
    for make, message in [(tarvex.LoessData, "LoessData: bandwidth must be a finite value in (0, 1]"),
                          (tarvex.Smooth, "Smooth: LOESS bandwidth must be a finite value in (0, 1]")]:
        with pytest.raises(ValueError) as e:
            make("x", "y", bandwidth=bandwidth)
        assert str(e.value) == message
    data = table([0, 1, 2, 3], [0, 2, 1, 3])
    for element, message in [
        ({"type": "loess_data", "x": "x", "y": "y", "bandwidth": bandwidth},
         "data_loess: bandwidth must be a finite value in (0, 1]"),
        (smooth_element(bandwidth=bandwidth), "stat_smooth: LOESS bandwidth must be a finite value in (0, 1]"),
    ]:
        with pytest.raises(ValueError) as e:
            run_json(testing, data, element)
        assert str(e.value) == message


def test_smooth_from_json_checks_loess_settings_only_for_loess(testing):
    data = table([0, 1, 2, 3], [0, 2, 1, 3])
    with pytest.raises(ValueError) as e:
        run_json(testing, data, smooth_element(degree=3))
    assert str(e.value) == "stat_smooth: LOESS degree must be 1 or 2"
    # a straight line reads neither
    out = run_json(testing, data, smooth_element(method="lm", bandwidth=5.0, degree=3, ci=None))
    assert out.num_rows == 200


def test_loess_data_against_statsmodels(testing):
    rng = np.random.default_rng(6)
    x = rng.uniform(0, 10, 40)
    y = np.sin(x) + rng.normal(scale=0.2, size=40)
    out = run(testing, table(x, y), tarvex.LoessData("x", "y", bandwidth=0.5))
    np.testing.assert_allclose(col(out, "y"), lowess(y, x, frac=0.5, it=0, xvals=col(out, "x")), atol=1e-10)


def test_loess_data_edges(testing):
    out = run(testing, table([0, 1, 2], [1, 3, 5]), tarvex.LoessData("x", "y"))
    np.testing.assert_allclose(col(out, "y"), 2 * col(out, "x") + 1, atol=1e-12)
    out = run(testing, table([0, 1], [1, 3]), tarvex.LoessData("x", "y"))
    assert out.num_rows == 0 and out.schema == XY_SCHEMA
    out = run(testing, table([5, 5, 5, 5], [1, 2, 3, 4]), tarvex.LoessData("x", "y", bandwidth=0.75))
    assert list(col(out, "x")) == [5.0] * 200
    np.testing.assert_allclose(col(out, "y"), 2.0)  # mean of the first k = 3 rows


# ---------------------------------------------------------------- ReferenceLine


@pytest.mark.parametrize("data", [table([], []), pa.record_batch({"q": ["a"]})])
def test_reference_line(testing, data):
    out = run(testing, data, tarvex.ReferenceLine("pred", "obs"))
    assert out.schema == pa.schema([pa.field("pred", pa.float64(), nullable=False),
                                    pa.field("obs", pa.float64(), nullable=False)])
    assert out.to_pydict() == {"pred": [0.0, 1.0], "obs": [0.0, 1.0]}
    out = run(testing, data, tarvex.ReferenceLine("a", "b", x=(0.0, 10.0), y=(5.0, 5.0)))
    assert out.to_pydict() == {"a": [0.0, 10.0], "b": [5.0, 5.0]}


# ---------------------------------------------------------------- residual metrics


@pytest.mark.parametrize("y, r, expected, text", [
    ([1, 2, 3], [1, NAN, -3], (1 - 10 / 2, math.sqrt(5), 2.0), "R\u00b2 -4.000\nRMSE 2.236\nMAE 2.000"),
    ([2, 2, 2], [0, 0, 0], (0.0, 0.0, 0.0), "R\u00b2 0.000\nRMSE 0.000\nMAE 0.000"),
    ([1, 2], [0.5, -0.5], (0.0, 0.5, 0.5), "R\u00b2 0.000\nRMSE 0.500\nMAE 0.500"),
    ([1, 2, 3], [NAN, math.inf, -math.inf], (NAN, NAN, NAN), "R\u00b2 NaN\nRMSE NaN\nMAE NaN"),
    ([], [], (NAN, NAN, NAN), "R\u00b2 NaN\nRMSE NaN\nMAE NaN"),
    ([0, 2], [3, -3], (-8.0, 3.0, 3.0), "R\u00b2 -8.000\nRMSE 3.000\nMAE 3.000"),
    ([0, 1], [0.0005, 0.0015], (1 - 2.5e-6 / 0.5, math.sqrt(1.25e-6), 0.001), "R\u00b2 1.000\nRMSE 0.001\nMAE 0.001"),
])
def test_residual_metrics(testing, y, r, expected, text):
    r2, rmse, mae, t = testing.residual_metrics(y, r)
    for got, want in zip((r2, rmse, mae), expected):
        assert (math.isnan(got) and math.isnan(want)) or got == pytest.approx(want)
    assert t == text


def test_metrics_anchor(testing):
    # Smooth's residual output with metrics: the anchor is the last row of the largest x.
    data = table([1, 3, 2, 3], [1, 2, 3, 5])
    out = run(testing, data, tarvex.Smooth("x", "y", method="lm", output="residuals", inject_metrics=True))
    texts = out.column("_metrics_text").to_pylist()
    assert [t is not None for t in texts] == [False, False, False, True]
    ys = out.column("_metrics_y").to_pylist()
    assert ys[:3] == [None] * 3 and ys[3] == pytest.approx(max(col(out, "residual")))
