"""The Smooth transform: curves and bands against scipy, numpy and statsmodels, residual
output, pooling into x bins, grouping, the metric columns and degenerate inputs."""
import math

import numpy as np
import pyarrow as pa
import pytest
import statsmodels.api as sm
from scipy import stats
from statsmodels.nonparametric.smoothers_lowess import lowess

import tarvex
from relational_util import GROUP_TYPES

NAN = math.nan


def run(testing, data, transforms):
    if isinstance(data, pa.RecordBatch):  # a stream of exactly this batch, zero rows included
        data = pa.RecordBatchReader.from_batches(data.schema, [data])
    chart = tarvex.ChartSpec(mark="line", transforms=transforms)
    out = testing.run_chain(data, chart_json=chart.to_json())
    return {name: pa.record_batch(batch) for name, batch in out.items()}


def smooth(testing, data, *args, **kwargs):
    return run(testing, data, [tarvex.Smooth(*args, **kwargs)])["__final__"]


def col(batch, name):
    return batch.column(name).to_numpy(zero_copy_only=False)


def table(x, y, **extra):
    cols = {"x": pa.array(x, pa.float64()), "y": pa.array(y, pa.float64())}
    cols.update(extra)
    return pa.record_batch(cols)


@pytest.fixture
def noisy():
    rng = np.random.default_rng(42)
    x = rng.uniform(0, 10, 60)
    y = 1.5 + 0.8 * x - 0.05 * x ** 2 + rng.normal(scale=0.6, size=60)
    return x, y


def mean_ci(x_design, y, grid_design, level):
    res = sm.OLS(y, x_design).fit()
    frame = res.get_prediction(grid_design).summary_frame(alpha=1 - level)
    return frame["mean"].to_numpy(), frame["mean_ci_lower"].to_numpy(), frame["mean_ci_upper"].to_numpy()


# ---------------------------------------------------------------- straight lines and polynomials


def test_lm_against_linregress_and_ols(testing, noisy):
    x, y = noisy
    out = smooth(testing, table(x, y), "x", "y", method="lm", ci=0.9, n=25)
    g = col(out, "x")
    assert g[0] == x.min() and g[-1] == x.max() and len(g) == 25
    fit = stats.linregress(x, y)
    np.testing.assert_allclose(col(out, "y"), fit.intercept + fit.slope * g, rtol=1e-12, atol=1e-12)
    mean, lo, hi = mean_ci(sm.add_constant(x), y, sm.add_constant(g), 0.9)
    np.testing.assert_allclose(col(out, "ci_lower"), lo, rtol=1e-10)
    np.testing.assert_allclose(col(out, "ci_upper"), hi, rtol=1e-10)


def test_lm_band_uses_the_exact_t_quantile(testing):
    # Three points, one degree of freedom: the half-width is t(0.975, 1) = 12.706 times the
    # standard error (the approximation it replaces gave 7.15).
    x, y = [0.0, 1.0, 2.0], [0.0, 2.0, 1.0]
    out = smooth(testing, table(x, y), "x", "y", method="lm", n=3)
    mean, lo, hi = mean_ci(sm.add_constant(np.array(x)), np.array(y), sm.add_constant(np.array(x)), 0.95)
    np.testing.assert_allclose(col(out, "ci_upper"), hi, rtol=1e-12)
    half = col(out, "ci_upper") - col(out, "y")
    se = (hi - mean) / stats.t.ppf(0.975, 1)
    np.testing.assert_allclose(half / se, 12.706204736174707, rtol=1e-12)


def test_lm_exact_line_and_degenerate_cases(testing):
    out = smooth(testing, table([0, 1, 2], [1, 3, 5]), "x", "y", method="lm", n=5)
    np.testing.assert_allclose(col(out, "y"), 1 + 2 * col(out, "x"), rtol=0, atol=1e-14)
    np.testing.assert_allclose(col(out, "ci_upper") - col(out, "ci_lower"), 0.0, atol=1e-12)
    # All x equal: no curve, and the cause said (a grid of NaN stood for rows of the data).
    out = smooth(testing, table([2, 2, 2], [1, 2, 3]), "x", "y", method="lm", n=3)
    assert out.num_rows == 0 and out.schema.names == ["x", "y", "ci_lower", "ci_upper"]
    assert out.schema.metadata == {
        b"warning": b"stat_smooth: a linear fit needs at least 2 points with distinct x; the group has 1"}
    # Two points: the line, no band (no degree of freedom).
    out = smooth(testing, table([0, 1], [1, 2]), "x", "y", method="lm", n=3)
    np.testing.assert_allclose(col(out, "y"), [1, 1.5, 2])
    assert np.isnan(col(out, "ci_lower")).all() and np.isnan(col(out, "ci_upper")).all()


@pytest.mark.parametrize("method, degree", [("quadratic", 2), ("cubic", 3)])
def test_polynomial_against_polyfit_and_ols(testing, noisy, method, degree):
    x, y = noisy
    out = smooth(testing, table(x, y), "x", "y", method=method, n=30, ci=0.8)
    g = col(out, "x")
    np.testing.assert_allclose(col(out, "y"), np.polyval(np.polyfit(x, y, degree), g), rtol=1e-10, atol=1e-10)
    design = np.vander(x, degree + 1, increasing=True)
    mean, lo, hi = mean_ci(design, y, np.vander(g, degree + 1, increasing=True), 0.8)
    np.testing.assert_allclose(col(out, "ci_lower"), lo, rtol=1e-9)
    np.testing.assert_allclose(col(out, "ci_upper"), hi, rtol=1e-9)


def test_polynomial_of_tiny_and_offset_x(testing):
    # Raw powers of such x are far below or above any absolute pivot threshold; the fit is
    # made in a centred and scaled variable.
    rng = np.random.default_rng(3)
    for x in (rng.uniform(0, 1e-6, 40), 1.7e12 + rng.uniform(0, 5e4, 40)):
        u = (x - x.mean()) / np.ptp(x)
        y = 2 - u + 3 * u ** 3 + rng.normal(scale=0.01, size=40)
        out = smooth(testing, table(x, y), "x", "y", method="cubic", n=9)
        g = col(out, "x")
        ug = (g - x.mean()) / np.ptp(x)
        expected = np.polyval(np.polyfit(u, y, 3), ug)
        np.testing.assert_allclose(col(out, "y"), expected, rtol=1e-8, atol=1e-8)
        assert np.isfinite(col(out, "ci_lower")).all()


@pytest.mark.parametrize("offset", [0.0, 1e5, 1.7e9, 1.7e12])
def test_lm_at_any_offset(testing, offset):
    # The line runs through the means and is evaluated about them: x far from 0 keeps every
    # digit of the curve, the band and the residuals (the quarters are exact at each offset).
    x = np.arange(41) / 4.0
    y = 1 + 0.3 * x + np.random.default_rng(5).normal(size=41)
    out = smooth(testing, table(x + offset, y), "x", "y", method="lm", ci=0.9, n=9)
    g = col(out, "x") - offset
    assert list(g) == list(np.linspace(0, 10, 9))
    mean, lo, hi = mean_ci(sm.add_constant(x), y, sm.add_constant(g), 0.9)
    for name, want in [("y", mean), ("ci_lower", lo), ("ci_upper", hi)]:
        np.testing.assert_allclose(col(out, name), want, rtol=1e-12, atol=1e-12)
    out = smooth(testing, table(x + offset, y), "x", "y", method="lm", output="residuals")
    np.testing.assert_allclose(col(out, "residual"), sm.OLS(y, sm.add_constant(x)).fit().resid, atol=1e-12)


@pytest.mark.parametrize("unit", [1e-200, 1e200])
def test_lm_band_in_any_unit_of_y(testing, unit):
    # The squared residuals passed the largest double at 1e200 (an infinite band) and vanished
    # at 1e-200 (a band of width 0): the band of y in units of 1 (statsmodels), scaled.
    x = np.arange(41) / 4.0
    y = 1 + 0.3 * x + np.random.default_rng(5).normal(size=41)
    out = smooth(testing, table(x, y * unit), "x", "y", method="lm", ci=0.9, n=9)
    mean, lo, hi = mean_ci(sm.add_constant(x), y, sm.add_constant(col(out, "x")), 0.9)
    for name, want in [("y", mean), ("ci_lower", lo), ("ci_upper", hi)]:
        np.testing.assert_allclose(col(out, name) / unit, want, rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("scale", [1e154, 1e-170, 1e250, 1e-250])
def test_lm_in_any_unit_of_x(testing, scale):
    # x at 1e154 drew the mean five times (its squares passed the largest double), at 1e-170
    # nothing (they vanished): numpy's line at x in units of 1, the band as statsmodels gives it.
    x = np.arange(41) / 4.0
    y = 1 + 0.3 * x + np.random.default_rng(5).normal(size=41)
    out = smooth(testing, table(x * scale, y), "x", "y", method="lm", ci=0.9, n=9)
    g = col(out, "x") / scale
    np.testing.assert_allclose(col(out, "y"), np.polyval(np.polyfit(x, y, 1), g), rtol=1e-12)
    mean, lo, hi = mean_ci(sm.add_constant(x), y, sm.add_constant(g), 0.9)
    np.testing.assert_allclose([col(out, "ci_lower"), col(out, "ci_upper")], [lo, hi], rtol=1e-12)


@pytest.mark.parametrize("method, degree", [("quadratic", 2), ("cubic", 3)])
@pytest.mark.parametrize("unit", [1e-200, 1e200])
def test_polynomial_band_in_any_unit_of_y(testing, method, degree, unit):
    # The band collapsed to width 0 at 1e-200 and was infinite at 1e200: statsmodels' band of
    # y in units of 1, scaled.
    x = np.arange(41) / 4.0
    y = 1 + 0.3 * x - 0.02 * x ** 2 + np.random.default_rng(5).normal(size=41)
    out = smooth(testing, table(x, y * unit), "x", "y", method=method, ci=0.9, n=9)
    g = col(out, "x")
    mean, lo, hi = mean_ci(np.vander(x, degree + 1, increasing=True), y, np.vander(g, degree + 1, increasing=True), 0.9)
    for name, want in [("y", mean), ("ci_lower", lo), ("ci_upper", hi)]:
        np.testing.assert_allclose(col(out, name) / unit, want, rtol=1e-10)


def test_polynomial_degenerate_cases(testing):
    # Degree 3 through 3 points: no curve; degree 2 through 3: the parabola without a band.
    out = smooth(testing, table([0, 1, 2], [0, 1, 4]), "x", "y", method="cubic", n=3)
    assert out.num_rows == 0
    out = smooth(testing, table([0, 1, 2], [0, 1, 4]), "x", "y", method="quadratic", n=5)
    np.testing.assert_allclose(col(out, "y"), col(out, "x") ** 2, atol=1e-12)
    assert np.isnan(col(out, "ci_lower")).all()
    # Only two distinct x for a quadratic: no curve (not a non-finite one).
    out = smooth(testing, table([0, 0, 1, 1], [0, 1, 4, 5]), "x", "y", method="quadratic", n=3)
    assert out.num_rows == 0


@pytest.mark.parametrize("method, transform", [("log", np.log), ("sqrt", np.sqrt)])
def test_transformed_lines(testing, noisy, method, transform):
    x, y = noisy
    x = np.concatenate([x, [-1.0, 0.0]])
    y = np.concatenate([y, [5.0, 5.0]])
    keep = x > 0 if method == "log" else x >= 0
    t, v = transform(x[keep]), y[keep]
    out = smooth(testing, table(x, y), "x", "y", method=method, n=40, ci=0.95)
    g = col(out, "x")
    # (the curve is laid over the x the model has a value at: 40 points from the least of them)
    np.testing.assert_allclose(g, np.linspace(x[keep].min(), x[keep].max(), 40), rtol=1e-15)
    assert (g[0], g[-1]) == (x[keep].min(), x[keep].max())
    fit = stats.linregress(t, v)
    tg = transform(g)
    np.testing.assert_allclose(col(out, "y"), fit.intercept + fit.slope * tg, rtol=1e-11, atol=1e-11)
    mean, lo, hi = mean_ci(sm.add_constant(t), v, sm.add_constant(tg), 0.95)
    np.testing.assert_allclose(col(out, "ci_lower"), lo, rtol=1e-10)


def test_log_keeps_only_positive_x(testing):
    x = [-1, 0, 1, math.e, math.e ** 2]
    y = [9, 9, 1, 2, 3]
    out = smooth(testing, table(x, y), "x", "y", method="log", n=5, x_range=(0.0, 2.0))
    # (a range given past the logarithm's domain is cut to it: no point at 0)
    assert list(col(out, "x")) == [0.5, 1.0, 1.5, 2.0]
    np.testing.assert_allclose(col(out, "y"), 1 + np.log(col(out, "x")), atol=1e-12)
    assert out.schema.metadata == {
        b"warning": b"stat_smooth: left out 2 rows whose 'x' is 0 or negative: the log method fits its logarithm"}


# ---------------------------------------------------------------- LOESS


@pytest.mark.parametrize("frac", [0.25, 0.5, 1.0])
def test_loess_degree1_against_statsmodels(testing, frac):
    rng = np.random.default_rng(7)
    x = rng.uniform(0, 10, 80)
    y = np.sin(x) + rng.normal(scale=0.3, size=80)
    out = smooth(testing, table(x, y), "x", "y", degree=1, bandwidth=frac, ci=None, n=41)
    g = col(out, "x")
    expected = lowess(y, x, frac=frac, it=0, delta=0.0, xvals=g)
    np.testing.assert_allclose(col(out, "y"), expected, rtol=1e-11, atol=1e-11)
    assert np.isnan(col(out, "ci_lower")).all()


def test_loess_degree2_is_the_local_weighted_quadratic(testing):
    rng = np.random.default_rng(8)
    x = np.sort(rng.uniform(0, 4, 30))
    y = np.cos(x) + rng.normal(scale=0.1, size=30)
    out = smooth(testing, table(x, y), "x", "y", ci=None, n=7, bandwidth=0.5)
    k = 15
    for g, v in zip(col(out, "x"), col(out, "y")):
        d = np.abs(x - g)
        idx = np.sort(np.argsort(d, kind="stable")[:k])
        w = (1 - (d[idx] / d[idx].max()) ** 3) ** 3
        coef = np.polyfit(x[idx] - g, y[idx], 2, w=np.sqrt(w))
        assert v == pytest.approx(coef[-1], rel=1e-9, abs=1e-9)


def test_loess_timestamps(testing):
    # x in epoch milliseconds: the local fits are made around each grid point.
    rng = np.random.default_rng(9)
    x = 1.7e12 + np.sort(rng.uniform(0, 8.64e7, 50))
    y = np.sin((x - x[0]) / 1e7) + rng.normal(scale=0.05, size=50)
    out = smooth(testing, table(x, y), "x", "y", degree=1, bandwidth=0.5, ci=None, n=9)
    np.testing.assert_allclose(col(out, "y"), lowess(y, x, frac=0.5, it=0, xvals=col(out, "x")), atol=1e-8)
    out = smooth(testing, table(x, y), "x", "y", degree=2, bandwidth=0.5, ci=None, n=9)
    assert np.isfinite(col(out, "y")).all()


@pytest.mark.parametrize("x0, xs, ys, k, degree, expected", [
    (0.5, [0, 1], [0, 1], 2, 2, NAN),           # k <= degree
    (0.25, [0, 1], [0, 1], 2, 1, NAN),          # the farther point weighs 0: one point left
    (2.0, [2, 2, 2], [1, 5, 9], 3, 1, NAN),     # all x equal
    (1.0, [0, 1, 2], [5, 7, 9], 3, 1, NAN),     # only the centre weighs anything
    (1.0, [0, 1, 2, 3], [5, 7, 9, 11], 4, 1, 7.0),
    (1.0, [0, 2, 4], [0, 10, 100], 2, 1, NAN),  # halfway: window {0, 2}, 0 at the radius
    (3.0, [0, 2, 4], [0, 10, 100], 2, 1, NAN),
    (0.5, [0, 1, 2, 3], [0, 1, 4, 9], 4, 2, 0.25),
    (1.0, [], [], 3, 1, NAN),
    (1.0, [0, 1, 2], [0, 1, 2], 0, 1, NAN),
    (1.0, [0, 1, 2], [0, 1, 2], 3, 3, NAN),
])
def test_loess_estimate(testing, x0, xs, ys, k, degree, expected):
    v = testing.loess_estimate(x0, xs, ys, k, degree)
    if math.isnan(expected):
        assert math.isnan(v)
    else:
        assert v == pytest.approx(expected, abs=1e-12)


def test_loess_halfway_keeps_the_left_neighbour(testing):
    # x0 = 1.5 between 1 and 2 with k = 3 of [0, 1, 2, 3]: the window is {0, 1, 2}, so 3 plays
    # no part (its y is enormous).
    v = testing.loess_estimate(1.5, [0, 1, 2, 3], [0, 1, 2, 1e9], 3, 1)
    assert v == pytest.approx(1.5, abs=1e-9)


def test_loess_bootstrap_band(testing, noisy):
    x, y = noisy
    data = table(x, y)
    a = smooth(testing, data, "x", "y", n=20, seed=3)
    b = smooth(testing, data, "x", "y", n=20, seed=3)
    c = smooth(testing, data, "x", "y", n=20, seed=4)
    assert np.array_equal(col(a, "ci_lower"), col(b, "ci_lower"))
    assert np.array_equal(col(a, "ci_upper"), col(b, "ci_upper"))
    assert not np.array_equal(col(a, "ci_lower"), col(c, "ci_lower"))
    lo, v, hi = col(a, "ci_lower"), col(a, "y"), col(a, "ci_upper")
    inner = slice(2, -2)
    assert (lo[inner] < v[inner]).all() and (v[inner] < hi[inner]).all()
    none = smooth(testing, data, "x", "y", n=20, ci=None)
    assert np.array_equal(col(none, "y"), v) and np.isnan(col(none, "ci_lower")).all()


def test_loess_bootstrap_follows_the_seeded_resamples(testing):
    # The band of a LOESS fit is the percentile band of 200 LOESS fits on resamples drawn with
    # the seeded generator (64-bit draws reduced to [0, m) by widening multiplication).
    rng = np.random.default_rng(12)
    m = 12
    x = rng.uniform(0, 5, m)
    y = x + rng.normal(size=m)
    out = smooth(testing, table(x, y), "x", "y", degree=1, bandwidth=1.0, n=3, seed=9, ci=0.8)
    words = testing.chacha_draws(9, "u64", 4000)
    draws, i = [], 0
    zone = ((m << (64 - m.bit_length())) - 1) & ((1 << 64) - 1)
    while len(draws) < 200 * m:
        prod = words[i] * m
        i += 1
        if prod & ((1 << 64) - 1) <= zone:
            draws.append(prod >> 64)
    grid = col(out, "x")
    per_point = [[] for _ in grid]
    for b in range(200):
        idx = draws[b * m:(b + 1) * m]
        rx, ry = x[idx], y[idx]
        order = np.argsort(rx, kind="stable")
        rx, ry = list(rx[order]), list(ry[order])
        for j, g in enumerate(grid):
            per_point[j].append(testing.loess_estimate(float(g), rx, ry, m, 1))
    for j in range(len(grid)):
        v = np.sort([e for e in per_point[j] if math.isfinite(e)])
        assert col(out, "ci_lower")[j] == pytest.approx(np.quantile(v, 0.1), rel=1e-12, abs=1e-12)
        assert col(out, "ci_upper")[j] == pytest.approx(np.quantile(v, 0.9), rel=1e-12, abs=1e-12)


# ---------------------------------------------------------------- kernel steps


def test_rows_and_grid(testing):
    x = pa.array([0.0, None, 1.0, NAN, 2.0, 3.0], pa.float64())
    y = pa.array([1.0, 5.0, None, 9.0, 5.0, 7.0], pa.float64())
    out = smooth(testing, pa.table({"x": x, "y": y}), "x", "y", method="lm", n=4, ci=None)
    fit = stats.linregress([0, 2, 3], [1, 5, 7])
    np.testing.assert_allclose(col(out, "y"), fit.intercept + fit.slope * col(out, "x"))
    out = smooth(testing, table([0, 1, 2], [0, 1, 2]), "x", "y", method="lm", n=1)
    assert list(col(out, "x")) == [0.0]
    out = smooth(testing, table([0, 1, 2], [0, 1, 2]), "x", "y", method="lm", n=3, x_range=(0, 10))
    assert list(col(out, "x")) == [0, 5, 10]
    for bad in [(5, 5), (10, 0)]:
        out = smooth(testing, table([0, 1, 2], [0, 1, 2]), "x", "y", method="lm", n=3, x_range=bad)
        assert list(col(out, "x")) == [0, 1, 2]


def test_infinite_rows_are_left_out_and_counted(testing):
    out = smooth(testing, table([0, 1, math.inf], [0, 1, 2]), "x", "y", method="lm", n=2)
    assert list(col(out, "y")) == [0.0, 1.0]
    assert out.schema.metadata == {b"warning": b"stat_smooth: left out 1 row whose 'x' or 'y' is infinite"}


@pytest.mark.parametrize("rows", [[], [(1.0, 2.0)], [(2.0, 1.0), (2.0, 5.0)]])
def test_too_few_points(testing, rows):
    x = [r[0] for r in rows]
    y = [r[1] for r in rows]
    bins = 4 if len(rows) == 2 else None  # equal x pool into a single point
    out = smooth(testing, table(x, y), "x", "y", n=3, x_bins=bins, inject_metrics=True)
    # (no curve, and the cause said: a grid of NaN stood for rows of the data)
    assert out.schema.names == ["x", "y", "ci_lower", "ci_upper"] and out.num_rows == 0
    assert out.schema.metadata == {b"warning": b"stat_smooth: a loess fit of degree 2 over a bandwidth of 0.75 needs "
                                               b"at least 5 points with distinct x; the group has %d" % min(len(rows), 1)}
    out = smooth(testing, table(x, y), "x", "y", output="residuals", inject_zero_ref=True, inject_metrics=True,
                 x_bins=bins)
    assert out.schema.names == ["x", "residual", "_ref_zero"] and out.num_rows == 0


def test_output_schema(testing, noisy):
    x, y = noisy
    out = smooth(testing, table(x, y), "x", "y", method="lm", n=5)
    assert out.schema == pa.schema([(c, pa.float64()) for c in ["x", "y", "ci_lower", "ci_upper"]])
    assert out.schema.metadata is None
    assert all(out.column(c).null_count == 0 for c in out.schema.names)


def test_x_bins_pooling(testing):
    x = [0.0, 1.0, 2.0, 3.0, 4.0]
    y = [1.0, 3.0, 2.0, 10.0, 4.0]
    out = smooth(testing, table(x, y), "x", "y", method="lm", x_bins=2, x_estimator="median", n=2, ci=None)
    # Fit points (0.5, median(1, 3)) and (3, median(2, 10, 4)): the line through them.
    np.testing.assert_allclose(col(out, "x"), [0.5, 3.0])
    np.testing.assert_allclose(col(out, "y"), [2.0, 4.0])
    out = smooth(testing, table(x, y), "x", "y", method="lm", x_bins=2, n=2, ci=None,
                 output="residuals", inject_metrics=True)
    # Residuals and metrics compare the curve with the five raw points.
    line = lambda v: 2.0 + (v - 0.5) * ((16 / 3 - 2.0) / 2.5)
    np.testing.assert_allclose(col(out, "residual"), np.array(y) - line(np.array(x)))


def test_x_bins_with_a_huge_count(testing):
    out = smooth(testing, table([0, 1, 2, 3], [0, 1, 2, 3]), "x", "y", method="lm", x_bins=2 ** 63, n=2, ci=None)
    np.testing.assert_allclose(col(out, "y"), [0, 3])


def test_residual_output_with_flags(testing, noisy):
    x, y = noisy
    out = smooth(testing, table(x, y), "x", "y", method="lm", output="residuals", inject_zero_ref=True,
                 inject_metrics=True)
    assert out.schema.names == ["x", "residual", "_ref_zero", "_metrics_text", "_metrics_y"]
    fit = stats.linregress(x, y)
    r = y - (fit.intercept + fit.slope * x)
    np.testing.assert_allclose(col(out, "residual"), r, atol=1e-12)
    assert out.column("_ref_zero").to_pylist() == [0.0] + [None] * (len(x) - 1)
    anchor = int(np.argmax(x))
    texts = out.column("_metrics_text").to_pylist()
    assert [i for i, t in enumerate(texts) if t is not None] == [anchor]
    r2 = 1 - np.sum(r ** 2) / np.sum((y - y.mean()) ** 2)
    assert texts[anchor] == "R\u00b2 %.3f\nRMSE %.3f\nMAE %.3f" % (r2, np.sqrt(np.mean(r ** 2)), np.mean(np.abs(r)))
    assert out.column("_metrics_y").to_pylist()[anchor] == pytest.approx(r.max())


def test_fitted_metrics(testing, noisy):
    x, y = noisy
    out = smooth(testing, table(x, y), "x", "y", method="lm", n=5, inject_metrics=True)
    assert out.schema.names[4:] == ["_metrics_text", "_metrics_y"]
    assert out.column("_metrics_text").to_pylist()[:4] == [None] * 4
    assert out.column("_metrics_y").to_pylist()[4] == pytest.approx(col(out, "y").max())
    none = smooth(testing, table([1, 1, 1], [1, 2, 3]), "x", "y", method="lm", n=5, inject_metrics=True)
    assert none.schema.names == ["x", "y", "ci_lower", "ci_upper"]


def test_groupby(testing):
    x = [0.0, 0.0, 1.0, 5.0, 1.0, 2.0, 2.0]
    y = [0.0, 1.0, 1.0, 5.0, 3.0, 2.0, 5.0]
    g = pa.array(["b", "a", "b", None, "a", "b", "a"])
    out = smooth(testing, table(x, y, g=g), "x", "y", method="lm", n=2, ci=None, groupby="g")
    assert out.schema.names == ["x", "y", "ci_lower", "ci_upper", "g"]
    assert out.schema.field("g").nullable is True
    # the null row is a group of its own, as Aggregate keeps it (one point: no line, and said)
    assert out.column("g").to_pylist() == ["b", "b", "a", "a"]
    np.testing.assert_allclose(col(out, "y"), [0, 2, 1, 5])
    assert out.schema.metadata == {
        b"warning": b"stat_smooth: a linear fit needs at least 2 points with distinct x; group null has 1"}


def test_groupby_residuals_stack_nan(testing):
    g = pa.array(["p", "p", "p", "q", "q", "q"])
    out = smooth(testing, table([0, 1, 2, 0, 1, 2], [0, 1, 3, 1, 1, 2], g=g), "x", "y", method="lm",
                 output="residuals", inject_zero_ref=True, groupby="g")
    ref = col(out, "_ref_zero")
    assert ref[0] == 0 and ref[3] == 0 and np.isnan(ref[[1, 2, 4, 5]]).all()
    assert out.column("_ref_zero").null_count == 0


def test_groupby_with_a_group_too_small_for_metrics(testing):
    g = pa.array(["p", "p", "p", "q"])
    out = smooth(testing, table([0, 1, 2, 0], [0, 1, 3, 1], g=g), "x", "y", method="lm", n=2,
                 inject_metrics=True, groupby="g")
    assert out.schema.names == ["x", "y", "ci_lower", "ci_upper", "_metrics_text", "_metrics_y", "g"]
    # (the group of one point has no line: its rows are left out and said, not drawn as NaN)
    assert out.column("g").to_pylist() == ["p", "p"] and out.column("_metrics_text").null_count == 1
    assert out.schema.metadata == {
        b"warning": b"stat_smooth: a linear fit needs at least 2 points with distinct x; group 'q' has 1"}


def test_groupby_all_null_and_same_name(testing):
    g = pa.array([None, None, None], pa.string())
    out = smooth(testing, table([0, 1, 2], [0, 1, 2], g=g), "x", "y", method="lm", n=2, groupby="g")
    assert out.schema.names == ["x", "y", "ci_lower", "ci_upper", "g"] and out.column("g").null_count == 2
    out = smooth(testing, pa.table({"x": [0.0, 1.0, 2.0], "v": [0.0, 1.0, 2.0], "y": ["a", "a", "a"]}),
                 "x", "v", method="lm", n=2, groupby="y")
    assert out.schema.names == ["x", "y", "ci_lower", "ci_upper", "y"]


@pytest.mark.parametrize("data, kwargs, message", [
    (pa.table({"y": [1.0]}), {}, "stat_smooth: column 'x' not found"),
    (pa.table({"x": [1.0]}), {}, "stat_smooth: column 'y' not found"),
    (pa.table({"x": ["1"], "y": ["a"]}), {}, "stat_smooth: 'x' must hold numbers, dates or times"),
    (pa.table({"x": [1.0], "y": [True]}), {}, "stat_smooth: 'y' must hold numbers, dates or times"),
    (pa.table({"x": [1.0], "y": [1.0]}), dict(groupby="g"), "stat_smooth: groupby column 'g' not found"),
    (pa.table({"x": [1.0], "y": [1.0], "g": pa.array([1], pa.duration("s"))}), dict(groupby="g"),
     "stat_smooth: groupby column 'g' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES),
    (pa.table({"x": [1.0], "y": [1.0]}), dict(n=10 ** 12), "stat_smooth: n = 1000000000000 grid points is more than the limit of 10000000"),
    (pa.table({"x": [1.0], "y": [1.0]}), dict(n=10 ** 6), "stat_smooth: a LOESS band on n = 1000000 grid points is more than the limit of 671088"),
])
def test_errors(testing, data, kwargs, message):
    with pytest.raises(ValueError) as e:
        smooth(testing, data, "x", "y", **kwargs)
    assert str(e.value) == message


# ---------------------------------------------------------------- fits of too few points, rows off the model

FITS = [  # (a transform of a group column g, its fit's words, the points of distinct x it needs)
    (lambda g: tarvex.Smooth("x", "y", method="lm", n=5, groupby=g), "stat_smooth: a linear fit", 2),
    (lambda g: tarvex.Smooth("x", "y", method="quadratic", n=5, groupby=g), "stat_smooth: a quadratic fit", 3),
    (lambda g: tarvex.Smooth("x", "y", method="cubic", n=5, groupby=g), "stat_smooth: a cubic fit", 4),
    (lambda g: tarvex.Smooth("x", "y", method="log", n=5, groupby=g), "stat_smooth: a log fit", 2),
    (lambda g: tarvex.Smooth("x", "y", method="sqrt", n=5, groupby=g), "stat_smooth: a sqrt fit", 2),
    *[({"type": "regression_data", "x": "x", "y": "y", "method": m, "order": o, "groupby": ["g"]},
       f"data_regression: {words}", need)
      for m, o, words, need in [("linear", 1, "a linear fit", 2), ("poly", 2, "a quadratic fit", 3),
                                ("poly", 3, "a cubic fit", 4), ("poly", 5, "a polynomial fit of degree 5", 6),
                                ("exp", 1, "an exponential fit", 2), ("log", 1, "a log fit", 2),
                                ("pow", 1, "a power fit", 2)]],
]


def run_fit(testing, data, fit, grouped=True):
    if callable(fit):
        return run(testing, data, [fit("g" if grouped else None)])["__final__"]
    element = fit if grouped else {k: v for k, v in fit.items() if k != "groupby"}
    out = testing.run_chain(pa.RecordBatchReader.from_batches(data.schema, data.to_batches()),
                            transforms_json=__import__("json").dumps([element]))
    return pa.record_batch(out["__final__"])


@pytest.mark.parametrize("fit, words, need", FITS)
@pytest.mark.parametrize("repeat", [1, 2], ids=["distinct x", "each x twice"])
def test_a_fit_of_too_few_points_names_its_cause_per_group(testing, fit, words, need, repeat):
    # a cubic through 3 points drew an empty chart "every row is null or NaN" (Smooth) or was
    # refused for a "singular matrix" (RegressionData): the group's curve is left out, and said
    few = [1.0 + i for i in range(need - 1)] * repeat
    enough = [1.0 + i for i in range(need + 3)]
    x = few + enough
    y = [2.0 + 0.5 * v + 0.1 * (i % 3) for i, v in enumerate(x)]
    data = pa.table({"x": x, "y": y, "g": ["a"] * len(few) + ["b"] * len(enough)})
    out = run_fit(testing, data, fit)
    assert out.schema.metadata == {
        b"warning": f"{words} needs at least {need} points with distinct x; group 'a' has {need - 1}".encode()}
    assert set(out.column("g").to_pylist()) == {"b"} and out.num_rows > 0
    assert np.isfinite(out.column("y").to_numpy()).all()
    alone = run_fit(testing, data.slice(0, len(few)), fit, grouped=False)
    assert alone.num_rows == 0 and alone.schema.metadata == {
        b"warning": f"{words} needs at least {need} points with distinct x; the group has {need - 1}".encode()}


@pytest.mark.parametrize("degree, bandwidth, need", [(2, 0.75, 5), (1, 0.75, 3), (2, 0.5, 7), (1, 1.0, 3), (2, 1.0, 4)])
def test_a_loess_of_too_few_points_names_its_cause(testing, degree, bandwidth, need):
    # (a neighbourhood's farthest point weighs nothing: a local fit of degree d needs d + 2 in it;
    # a LOESS over fewer drew an empty chart "every row is null or NaN")
    smooth = lambda g: tarvex.Smooth("x", "y", method="loess", degree=degree, bandwidth=bandwidth, n=9, ci=None,
                                     groupby=g)
    x = [1.0 + i for i in range(need - 1)] + [1.0 + i for i in range(need)]
    y = [2.0 + 0.5 * v + 0.3 * (i % 3) for i, v in enumerate(x)]
    data = pa.table({"x": x, "y": y, "g": ["a"] * (need - 1) + ["b"] * need})
    words = f"stat_smooth: a loess fit of degree {degree} over a bandwidth of {bandwidth:g}"
    out = run_fit(testing, data, smooth)
    assert out.schema.metadata == {
        b"warning": f"{words} needs at least {need} points with distinct x; group 'a' has {need - 1}".encode()}
    assert set(out.column("g").to_pylist()) == {"b"} and np.isfinite(out.column("y").to_numpy()).any()
    alone = run_fit(testing, data.slice(0, need - 1), smooth, grouped=False)
    assert alone.num_rows == 0


def test_many_groups_too_small_are_said_in_one_warning(testing):
    g = ["a", "b", "c", "d", "e", "f", "f", "f"]
    data = pa.table({"x": [1.0, 2, 3, 4, 5, 1, 2, 3], "y": [1.0, 2, 3, 4, 5, 1, 3, 2], "g": g})
    out = run(testing, data, [tarvex.Smooth("x", "y", method="lm", n=3, groupby="g")])["__final__"]
    assert out.column("g").to_pylist() == ["f"] * 3
    assert out.schema.metadata == {b"warning": b"stat_smooth: a linear fit needs at least 2 points with distinct x; "
                                               b"group 'a' has 1, group 'b' has 1, group 'c' has 1 and 2 more groups "
                                               b"have fewer"}


@pytest.mark.parametrize("transform, left_out, reason", [
    (tarvex.Smooth("x", "y", method="log", n=57), 3, "'x' is 0 or negative: the log method fits its logarithm"),
    (tarvex.Smooth("x", "y", method="sqrt", n=57), 2, "'x' is negative: the sqrt method fits its square root"),
    (tarvex.RegressionData("x", "y", method="log"), 3, "'x' is 0 or negative: the log method fits its logarithm"),
    (tarvex.RegressionData("x", "y", method="pow"), 3,
     "'x' or 'y' is 0 or negative: the pow method fits their logarithms"),
])
@pytest.mark.parametrize("render", [False, True], ids=["output", "render"])
def test_rows_the_model_has_no_place_for_are_counted_once(testing, transform, left_out, reason, render):
    # over x = -2 ... 5 the 3 rows at or below 0 went unsaid (Smooth), and the curve's own grid
    # points below 0 were counted as 57 (or 29) rows of no value
    x = [-2.0, -1.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
    data = pa.table({"x": x, "y": [2.0 + math.log(max(v, 0.5)) + 0.1 * (i % 2) for i, v in enumerate(x)]})
    kernel = "stat_smooth" if isinstance(transform, tarvex.Smooth) else "data_regression"
    message = f"{kernel}: left out {left_out} rows whose {reason}"
    if not render:
        out = run(testing, data, [transform])["__final__"]
        least = 0.0 if "sqrt" in reason else 1.0
        assert out.column("x").to_numpy().min() == least and np.isfinite(out.column("y").to_numpy()).all()
        assert out.schema.metadata == {b"warning": message.encode()}
        return
    with __import__("warnings").catch_warnings(record=True) as caught:
        __import__("warnings").simplefilter("always")
        tarvex.render_svg(tarvex.ChartSpec(mark="line", x="x", y="y", transforms=[transform]), data,
                          viewport=(320, 240))
    assert [str(w.message) for w in caught] == [f'Transform {{ message: "{message}" }}']
