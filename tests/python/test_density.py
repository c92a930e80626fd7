"""Density estimates: Kde and DensityData against scipy and scikit-learn, Kde2D against
statsmodels, Contour on hand-worked grids, Violin outlines; classes, messages and reprs."""
import math
import os
import time

import numpy as np
import pyarrow as pa
import pytest
from scipy import integrate, stats
from sklearn.neighbors import KernelDensity
from statsmodels.nonparametric.kernel_density import KDEMultivariate

import tarvex
from dist_util import final, nan_list, run, run_json, zero_rows
from relational_util import GROUP_TYPES

RNG = np.random.default_rng(20)
X = RNG.normal(size=300)
Y = 0.6 * X + RNG.normal(size=300)
XY = pa.table({"x": X, "y": Y, "g": RNG.choice(["b", "a", "c"], size=300)})


def column(batch, name):
    return batch.column(name).to_numpy(zero_copy_only=False)


# ---------------------------------------------------------------- Kde


def test_kde_scott_matches_scipy(testing):
    out = final(testing, XY, [tarvex.Kde("x", n=64)])
    assert out.schema.names == ["value", "density"]
    assert out.schema.field("density").nullable and not out.schema.field("value").nullable
    grid, dens = column(out, "value"), column(out, "density")
    np.testing.assert_allclose(grid, np.linspace(X.min(), X.max(), 64), rtol=0, atol=1e-14)
    np.testing.assert_allclose(dens, stats.gaussian_kde(X)(grid), rtol=1e-12)


def test_kde_silverman_and_fixed_bandwidths(testing):
    q25, q75 = np.quantile(X, [0.25, 0.75])
    sd = X.std(ddof=1)
    silverman = 0.9 * min(sd, (q75 - q25) / 1.34) * len(X) ** -0.2
    for bandwidth, h in (("silverman", silverman), (0.35, 0.35)):
        out = final(testing, XY, [tarvex.Kde("x", n=40, bandwidth=bandwidth, extent=(-4.0, 4.0))])
        grid, dens = column(out, "value"), column(out, "density")
        assert grid[0] == -4.0 and grid[-1] == 4.0
        np.testing.assert_allclose(dens, stats.gaussian_kde(X, bw_method=h / sd)(grid), rtol=1e-12)
    # bw_adjust multiplies the bandwidth the rule gives
    a = column(final(testing, XY, [tarvex.Kde("x", n=16, bandwidth=0.5, bw_adjust=2.0)]), "density")
    b = column(final(testing, XY, [tarvex.Kde("x", n=16, bandwidth=1.0)]), "density")
    assert list(a) == list(b)


@pytest.mark.parametrize("kernel, sk", [("epanechnikov", "epanechnikov"), ("epan", "epanechnikov"),
                                        ("tophat", "tophat"), ("uniform", "tophat"), ("cosine", "cosine"),
                                        ("gaussian", "gaussian")])
def test_kde_kernels_match_sklearn(testing, kernel, sk):
    out = final(testing, XY, [tarvex.Kde("x", n=50, bandwidth=0.4, kernel=kernel)])
    grid, dens = column(out, "value"), column(out, "density")
    ref = np.exp(KernelDensity(bandwidth=0.4, kernel=sk, rtol=0, atol=0).fit(X[:, None]).score_samples(grid[:, None]))
    np.testing.assert_allclose(dens, ref, rtol=1e-10, atol=1e-15)


def test_kde_cumulative_is_the_trapezoid_integral(testing):
    plain = final(testing, XY, [tarvex.Kde("x", n=30)])
    cum = final(testing, XY, [tarvex.Kde("x", n=30, cumulative=True)])
    grid, dens, c = column(plain, "value"), column(plain, "density"), column(cum, "density")
    np.testing.assert_allclose(c, integrate.cumulative_trapezoid(dens, grid, initial=0), rtol=1e-12)
    assert c[0] == 0.0 and np.all(np.diff(c) >= 0) and c[-1] < 1.0


@pytest.mark.parametrize("scale", [1e-200, 1e200])
def test_kde_at_extreme_magnitudes(testing, scale):
    unit = final(testing, XY, [tarvex.Kde("x", n=16)])
    out = final(testing, pa.table({"x": X * scale}), [tarvex.Kde("x", n=16)])
    np.testing.assert_allclose(column(out, "value") / scale, column(unit, "value"), rtol=1e-14)
    np.testing.assert_allclose(column(out, "density") * scale, column(unit, "density"), rtol=1e-12)


def test_kde_groups(testing):
    t = pa.table({"v": [1.0, 2.0, 10.0, 3.0, 11.0, None, 7.0, 4.0, 5.0],
                  "g": ["b", "b", "a", "b", "a", "a", None, "", ""]})
    out = final(testing, t, [tarvex.Kde("v", n=3, groupby="g", bandwidth=1.0)])
    assert out.schema.names == ["value", "density", "g"]
    assert out.schema.field("g").type == pa.string() and out.schema.field("g").nullable
    # first appearance; the null rows a group of their own, as Aggregate keeps them
    assert out.column("g").to_pylist() == ["b"] * 3 + ["a"] * 3 + [None] * 3 + [""] * 3
    assert column(out, "value").tolist() == [1.0, 2.0, 3.0, 10.0, 10.5, 11.0, 7.0, 7.0, 7.0, 4.0, 4.5, 5.0]
    shared = final(testing, t, [tarvex.Kde("v", n=3, groupby="g", bandwidth=1.0, shared_extent=True)])
    assert column(shared, "value").tolist() == [1.0, 6.0, 11.0] * 4
    # the shared extent is that of the finite values (an infinite one is left out of every estimate)
    t2 = pa.table({"v": [1.0, 2.0, math.inf, 4.0], "g": ["a", "a", "b", "b"]})
    own = final(testing, t2, [tarvex.Kde("v", n=2, groupby="g", bandwidth=1.0, shared_extent=True)])
    assert column(own, "value").tolist() == [1.0, 4.0, 1.0, 4.0]
    empty = final(testing, zero_rows(pa.table({"v": pa.array([], pa.float64()), "g": pa.array([], pa.string())})),
                  [tarvex.Kde("missing", groupby="g")])
    assert empty.num_rows == 0 and empty.schema.names == ["value", "density", "g"]


def test_kde_degenerate_data(testing):
    none = final(testing, pa.table({"v": pa.array([None, math.nan], pa.float64())}), [tarvex.Kde("v", n=4)])
    assert column(none, "value").tolist() == [0.0] * 4 and nan_list(none.column("density").to_pylist()) == [None] * 4
    one = final(testing, pa.table({"v": [2.5]}), [tarvex.Kde("v", n=3)])
    assert column(one, "value").tolist() == [2.5] * 3 and np.isnan(column(one, "density")).all()
    same = pa.table({"v": [3.0, 3.0, 3.0]})
    assert np.isnan(column(final(testing, same, [tarvex.Kde("v", n=3, bandwidth="silverman")]), "density")).all()
    fixed = final(testing, same, [tarvex.Kde("v", n=3, bandwidth=1.0)])
    np.testing.assert_allclose(column(fixed, "density"), [stats.norm.pdf(0.0)] * 3)
    single = final(testing, XY, [tarvex.Kde("x", n=1)])
    assert column(single, "value").tolist() == [X.min()]
    np.testing.assert_allclose(column(single, "density"), stats.gaussian_kde(X)([X.min()]), rtol=1e-12)


def test_kde_json_records_are_checked(testing):
    base = {"type": "kde", "field": "x", "bandwidth": {"kind": "scott"}, "n": 8}
    cases = [
        ({"n": 0}, "Kde: n must be > 0"),
        ({"n": 0, "field": "", "kernel": "box"}, "Kde: n must be > 0"),
        ({"bandwidth": {"kind": "fixed", "value": 0.0}}, "Kde: numeric bandwidth must be a positive finite number"),
        ({"bandwidth": {"kind": "fixed", "value": -1.5}}, "Kde: numeric bandwidth must be a positive finite number"),
        ({"bw_adjust": 0.0}, "Kde: bw_adjust must be a positive finite number"),
        ({"n": 20_000_000}, "stat_kde: grid of 20000000 points exceeds the limit of 16777216 points"),
    ]
    for patch, message in cases:
        with pytest.raises(ValueError) as e:
            run_json(testing, XY, [dict(base, **patch)])
        assert str(e.value) == message
    # any other kernel text read from JSON estimates with the Gaussian kernel
    other = run_json(testing, XY, [dict(base, kernel="Gaussian")])["__final__"]
    assert column(other, "density").tolist() == column(final(testing, XY, [tarvex.Kde("x", n=8)]), "density").tolist()


@pytest.mark.parametrize("table, spec, message", [
    (XY, tarvex.Kde("nope"), "stat_kde: column 'nope' not found"),
    (pa.table({"v": ["1", "2"]}), tarvex.Kde("v"), "stat_kde: column 'v' must hold numbers, dates or times"),
    (XY, tarvex.Kde("x", groupby="h"), "stat_kde: groupby column 'h' not found"),
    (pa.table({"v": [1.0], "g": pa.array([1], pa.duration("s"))}), tarvex.Kde("v", groupby="g"),
     "stat_kde: groupby column 'g' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES),
])
def test_kde_kernel_errors(testing, table, spec, message):
    with pytest.raises(ValueError) as e:
        final(testing, table, [spec])
    assert str(e.value) == message


@pytest.mark.parametrize("kwargs, message", [
    ({"field": "", "bw_adjust": 0.0}, "Kde: bw_adjust must be a positive finite number"),
    ({"field": "x", "bw_adjust": math.inf}, "Kde: bw_adjust must be a positive finite number"),
    ({"field": "", "n": 0}, "Kde: field must be non-empty"),
    ({"field": "x", "n": 0}, "Kde: n must be > 0"),
    ({"field": "x", "n": 0, "bandwidth": "Scott"}, "Kde: n must be > 0"),
    ({"field": "x", "bandwidth": "Scott", "kernel": "box"},
     "Kde: unknown bandwidth 'Scott'; expected 'scott' | 'silverman' | float (closest: 'scott')"),
    ({"field": "x", "bandwidth": "Scott"}, "Kde: unknown bandwidth 'Scott'; expected 'scott' | 'silverman' | float (closest: 'scott')"),
    ({"field": "x", "bandwidth": [1]}, "Kde: bandwidth must be 'scott', 'silverman', or a positive float"),
    ({"field": "x", "bandwidth": 0}, "Kde: numeric bandwidth must be a positive finite number"),
    ({"field": "x", "bandwidth": math.nan}, "Kde: numeric bandwidth must be a positive finite number"),
    ({"field": "x", "extent": (1.0, 1.0)}, "Kde: extent must be (lo, hi) with lo < hi and both finite"),
    ({"field": "x", "extent": (0.0, math.inf)}, "Kde: extent must be (lo, hi) with lo < hi and both finite"),
    ({"field": "x", "kernel": "Gaussian"},
     "Kde: unknown kernel 'Gaussian'; expected 'gaussian' | 'epanechnikov' | 'epan' | 'tophat' | 'uniform' | 'cosine' "
     "(closest: 'gaussian')"),
])
def test_kde_constructor_checks(kwargs, message):
    with pytest.raises(ValueError) as e:
        tarvex.Kde(**kwargs)
    assert str(e.value) == message


def test_kde_class():
    assert tarvex.Kde.__text_signature__ == ("(field, *, bandwidth=None, bw_adjust=1.0, n=512, extent=None, "
                                             "cumulative=False, shared_extent=False, kernel=\"gaussian\", "
                                             "groupby=None, name=None)")
    assert repr(tarvex.Kde("x")) == ("Kde(field='x', bandwidth=Scott, n=512, extent=None, cumulative=False, "
                                     "kernel='gaussian')")
    assert repr(tarvex.Kde("x", bandwidth=0.5, extent=(0, 10), cumulative=True, kernel="epan", n=3)) == (
        "Kde(field='x', bandwidth=Fixed { value: 0.5 }, n=3, extent=Some((0.0, 10.0)), cumulative=True, "
        "kernel='epan')")
    assert repr(tarvex.Kde("x", bandwidth=True)) .startswith("Kde(field='x', bandwidth=Fixed { value: 1.0 }")
    assert tarvex.Kde("x", name="a") == tarvex.Kde("x", name="a")
    assert tarvex.Kde("x", name="a") != tarvex.Kde("x", name="b")
    assert tarvex.Kde("x").__eq__(tarvex.Bin2D("x", "y")) is NotImplemented
    with pytest.raises(TypeError):
        hash(tarvex.Kde("x"))
    with pytest.raises(ValueError, match="^argument 'n': expected an integer from 0 to "):
        tarvex.Kde("x", n=-1)
    assert tarvex.Kde("x", extent=[0, 1]) == tarvex.Kde("x", extent=(0.0, 1.0))
    with pytest.raises(TypeError):
        tarvex.Kde("x", extent={0, 1})


# ---------------------------------------------------------------- DensityData


def test_density_data_defaults(testing):
    v = np.array([1.0, 2.0, 3.0, 4.0, 5.0])
    out = final(testing, pa.table({"v": v}), [tarvex.DensityData("v")])
    assert out.num_rows == 200 and out.schema.names == ["value", "density"]
    h = 5 ** -0.2 * (math.sqrt(2.0) * 1.06)
    grid = column(out, "value")
    assert grid[0] == pytest.approx(1 - 3 * h, abs=1e-14) and grid[-1] == pytest.approx(5 + 3 * h, abs=1e-12)
    ref = stats.gaussian_kde(v, bw_method=h / v.std(ddof=1))(grid)
    np.testing.assert_allclose(column(out, "density"), ref, rtol=1e-12)


def test_density_data_json_forms(testing):
    t = pa.table({"v": [1.0, 2.0, 4.0, None, 3.0, 9.0], "g": pa.array([3, None, 1, 3, 1, None], pa.int64()),
                  "h": ["p", "q", "p", "q", "p", "q"]})
    base = {"type": "density_data", "field": "v", "bandwidth": 1.0}
    out = run_json(testing, t, [dict(base, groupby=["g", "h"], steps=2, as_=["x", "y"])])["__final__"]
    # every groupby column groups (the first alone did before), in ascending key order, a null key first
    assert out.schema.names == ["x", "y", "g", "h"] and out.schema.field("g").type == pa.int64()
    assert out.column("g").to_pylist() == [None, None, 1, 1, 3, 3]
    assert out.column("h").to_pylist() == ["q", "q", "p", "p", "p", "p"]
    assert column(out, "x").tolist() == [-1.0, 12.0, 0.0, 7.0, -2.0, 4.0]
    one = run_json(testing, t, [dict(base, steps=1, extent=[0.0, 10.0])])["__final__"]
    assert column(one, "value").tolist() == [0.0]
    cum = run_json(testing, t, [dict(base, steps=50, cumulative=True)])["__final__"]
    dens = column(run_json(testing, t, [dict(base, steps=50)])["__final__"], "density")
    step = column(cum, "value")[1] - column(cum, "value")[0]
    np.testing.assert_allclose(column(cum, "density"), np.cumsum(step * dens), rtol=1e-12)
    empty_group = run_json(testing, pa.table({"v": [None, 2.0], "g": ["a", "b"]}), [dict(base, groupby=["g"])])
    assert empty_group["__final__"].column("g").to_pylist() == ["b"] * 200  # a group without values adds no rows
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [dict(base, steps=0)])
    assert str(e.value) == "DensityData: steps must be > 0"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [dict(base, steps=2 ** 40)])
    assert str(e.value) == "data_density: grid of 1099511627776 points exceeds the limit of 16777216 points"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [dict(base, bandwidth=-2.0)])
    assert str(e.value) == "DensityData: bandwidth must be a positive finite number"
    with pytest.raises(ValueError) as e:
        run_json(testing, zero_rows(t), [{"type": "density_data", "field": "w"}])
    assert str(e.value) == "data_density: column 'w' not found"
    with pytest.raises(ValueError) as e:
        run_json(testing, pa.table({"v": [1.0], "d": pa.array([0], pa.duration("s"))}), [dict(base, groupby=["d"])])
    assert str(e.value) == "data_density: groupby column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES


def test_density_data_class():
    d = tarvex.DensityData("")
    assert repr(d) == "DensityData(field='')"
    assert tarvex.DensityData.__doc__.startswith("Gaussian kernel density of one column")
    assert tarvex.DensityData.__text_signature__ == "(field, *, name=None)"
    assert d != tarvex.DensityData("") and hash(d) is not None


ZERO_INFLATED = np.concatenate([np.zeros(80), np.random.default_rng(0).exponential(size=20)])


@pytest.mark.parametrize("values", [ZERO_INFLATED, np.r_[np.full(7, 2.5), -1.0, 9.0], np.r_[np.full(90, 5.0), np.linspace(-3, 3, 10)]],
                         ids=["80 zeros, 20 exponential", "a spike and two outliers", "nine tenths one value"])
def test_kde_silverman_where_the_interquartile_range_is_0(testing, values):
    # Silverman's rule gave 0 (NaN densities, a violin of no rows): where the IQR is 0 the
    # deviation term alone serves, as statsmodels' bw_silverman takes it.
    from statsmodels.nonparametric.bandwidths import bw_silverman
    h = bw_silverman(values)
    assert np.subtract(*np.quantile(values, [0.75, 0.25])) == 0 and h > 0
    out = final(testing, pa.table({"v": values, "g": ["a"] * len(values)}), [tarvex.Kde("v", n=33, bandwidth="silverman")])
    grid = column(out, "value")
    np.testing.assert_allclose(column(out, "density"), stats.gaussian_kde(values, bw_method=h / values.std(ddof=1))(grid),
                               rtol=1e-12)
    assert out.schema.metadata is None
    violin = final(testing, pa.table({"v": values, "g": ["a"] * len(values)}),
                   [tarvex.Violin("v", groupby=["g"], n=16, bandwidth="silverman")])
    assert violin.num_rows == 32


@pytest.mark.parametrize("transform, key", [(tarvex.Kde("v", n=3, bandwidth="silverman"), None),
                                            (tarvex.Kde("v", n=3, groupby="g"), "g")])
def test_kde_of_values_without_spread_says_so(testing, transform, key):
    out = final(testing, pa.table({"v": [3.0, 3.0, 3.0, 1.0, 2.0], "g": ["a", "a", "a", "b", "b"]}).slice(0, 3 if not key else 5),
                [transform])
    assert np.isnan(column(out, "density")[:3]).all()
    groups = " in 1 group" if key else ""
    assert out.schema.metadata == {b"warning": f"stat_kde: the values of 'v'{groups} are all equal, so no bandwidth "
                                               "follows from them and the density is NaN; give a fixed bandwidth to "
                                               "draw them".encode()}


# ---------------------------------------------------------------- Kde2D


def surface(batch, row=0):
    return (np.array(batch.column("grid_x")[row].as_py()), np.array(batch.column("grid_y")[row].as_py()),
            np.array(batch.column("density")[row].as_py()))


@pytest.mark.filterwarnings("ignore::FutureWarning")  # statsmodels' note on its default random state
def test_kde_2d_matches_statsmodels(testing):
    out = final(testing, XY, [tarvex.Kde2D("x", "y", n=12)])
    assert out.schema.names == ["grid_x", "grid_y", "density", "nx", "ny", "extent"]
    assert out.schema.field("nx").type == pa.uint32() and out.column("nx").to_pylist() == [12]
    assert out.column("extent")[0].as_py() == [X.min(), X.max(), Y.min(), Y.max()]
    gx, gy, dens = surface(out)
    hx, hy = X.std(ddof=1) * len(X) ** -0.2, Y.std(ddof=1) * len(Y) ** -0.2
    xx, yy = np.meshgrid(gx, gy)  # row-major with y as the row
    ref = KDEMultivariate(data=[X, Y], var_type="cc", bw=[hx, hy]).pdf([xx.ravel(), yy.ravel()])
    np.testing.assert_allclose(dens, ref, rtol=1e-10)


def test_kde_2d_groups_and_degenerate_data(testing):
    t = pa.table({"x": [0.0, 1.0, 5.0, 2.0, math.inf, 3.0, None], "y": [0.0, 2.0, 5.0, 1.0, 1.0, 3.0, 1.0],
                  "g": ["b", "b", None, "b", "a", "a", "a"]})
    out = final(testing, t, [tarvex.Kde2D("x", "y", n=3, groupby="g", extent=(0.0, 4.0, 0.0, 4.0))])
    assert out.schema.names[-1] == "g" and out.column("g").to_pylist() == ["b", None, "a"]
    assert out.column("grid_x")[2].as_py() == [0.0, 2.0, 4.0]
    # group "a" keeps one finite point (the infinite one is dropped): an all-zero density
    assert surface(out, 2)[2].tolist() == [0.0] * 9
    empty = final(testing, zero_rows(t), [tarvex.Kde2D("u", "v", groupby="g")])
    assert empty.num_rows == 0 and len(empty.schema) == 7
    none = final(testing, t.slice(6, 1), [tarvex.Kde2D("x", "y", n=2)])
    assert none.column("extent")[0].as_py() == [0.0, 0.0, 0.0, 0.0] and surface(none)[2].tolist() == [0.0] * 4
    iqr0 = pa.table({"x": [1.0, 2, 3, 3, 3, 3, 3, 3, 9, 10], "y": np.arange(10.0)})
    assert (surface(final(testing, iqr0, [tarvex.Kde2D("x", "y", n=2, bandwidth="silverman")]))[2] > 0).all()
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "kde2_d", "x": "x", "y": "y", "n": 5000}])
    assert str(e.value) == "stat_kde_2d: grid of 5000 x 5000 cells exceeds the limit of 16777216 cells"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "kde2_d", "x": "x", "y": "y", "n": 0}])
    assert str(e.value) == "stat_kde_2d: n must be > 0"
    with pytest.raises(ValueError) as e:
        final(testing, t.append_column("d", pa.array([0] * t.num_rows, pa.duration("s"))), [tarvex.Kde2D("x", "y", groupby="d")])
    assert str(e.value) == "stat_kde_2d: groupby column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES


@pytest.mark.parametrize("kwargs, message", [
    ({"x": "", "y": ""}, "Kde2D: x must be non-empty"),
    ({"x": "a", "y": ""}, "Kde2D: y must be non-empty"),
    ({"x": "a", "y": "b", "n": 0}, "Kde2D: n must be > 0"),
    ({"x": "a", "y": "b", "bandwidth": "Scott"}, "Kde2D: unknown bandwidth 'Scott'; expected 'scott' | 'silverman' | float "
                                                 "(closest: 'scott')"),
    ({"x": "a", "y": "b", "bandwidth": -1}, "Kde2D: numeric bandwidth must be a positive finite number"),
    ({"x": "a", "y": "b", "extent": (0, 1, 0, math.nan)}, "Kde2D: extent values must all be finite"),
    ({"x": "a", "y": "b", "extent": (0, 1, 1, 0)}, "Kde2D: extent must satisfy xmin < xmax and ymin < ymax"),
])
def test_kde_2d_constructor_checks(kwargs, message):
    with pytest.raises(ValueError) as e:
        tarvex.Kde2D(**kwargs)
    assert str(e.value) == message


def test_kde_2d_class():
    assert repr(tarvex.Kde2D("a", "b")) == "Kde2D(x='a', y='b', bandwidth=Scott, n=128, extent=None, groupby=None)"
    assert repr(tarvex.Kde2D("a", "b", bandwidth=True, extent=(0, 1, 2, 3), groupby='g"')) == (
        "Kde2D(x='a', y='b', bandwidth=Fixed { value: 1.0 }, n=128, extent=Some((0.0, 1.0, 2.0, 3.0)), "
        "groupby=Some(\"g\\\"\"))")
    with pytest.raises(ValueError):
        tarvex.Kde2D("a", "b", extent=(0, 1, 2))
    with pytest.raises(TypeError):
        tarvex.Kde2D("a", "b", extent=[0, 1, 2, 3])


# ---------------------------------------------------------------- Contour


def surfaces(rows, group=None):
    """A Kde2D-shaped batch from (grid_x, grid_y, density) triples."""
    lst = pa.list_(pa.float64())
    cols = {
        "grid_x": pa.array([r[0] for r in rows], lst),
        "grid_y": pa.array([r[1] for r in rows], lst),
        "density": pa.array([r[2] for r in rows], lst),
        "nx": pa.array([len(r[0]) for r in rows], pa.uint32()),
        "ny": pa.array([len(r[1]) for r in rows], pa.uint32()),
        "extent": pa.array([[0.0, 0.0, 0.0, 0.0] for _ in rows], lst),
    }
    if group is not None:
        cols["grp"] = pa.array(group, pa.string())
    return pa.table(cols)


def contour(testing, table, **kwargs):
    return final(testing, table, [tarvex.Contour(**kwargs)])


def test_contour_single_level_and_saddle(testing):
    step = surfaces([([0.0, 1.0], [0.0, 2.0], [0.0, 0.0, 1.0, 1.0])])
    out = contour(testing, step, thresholds=1)
    assert out.schema.names == ["level_id", "level_value", "contour_x", "contour_y", "contour_x2", "contour_y2"]
    assert out.to_pylist() == [{"level_id": 0, "level_value": 0.5, "contour_x": 0.0, "contour_y": 1.0,
                                "contour_x2": 1.0, "contour_y2": 1.0}]
    saddle = surfaces([([0.0, 1.0], [0.0, 1.0], [1.0, 0.0, 0.0, 1.0])])  # a = c = 1, b = d = 0
    rows = contour(testing, saddle, thresholds=1).to_pylist()
    assert [(r["contour_x"], r["contour_y"], r["contour_x2"], r["contour_y2"]) for r in rows] == [
        (0.5, 0.0, 1.0, 0.5), (0.5, 1.0, 0.0, 0.5)]  # S -> E, then N -> W
    assert [r["level_id"] for r in rows] == [0, 1]
    # filled, the one level's region reaches the top of the surface: y from 1 to 2 across
    ring = [(r["contour_x"], r["contour_y"]) for r in contour(testing, step, thresholds=1, fill=True).to_pylist()]
    assert ring == [(1.0, 1.0), (1.0, 2.0), (0.0, 2.0), (0.0, 1.0), (1.0, 1.0)]


def test_contour_smoothing_touches_interior_only(testing):
    grid = [0.0, 1.0, 2.0]
    dens = [0.0, 0.0, 0.0, 0.0, 8.0, 0.0, 0.0, 0.0, 0.0]
    # smoothed centre 8 * 4 / 16 = 2: the level 0.5 * 8 / 2 = 4 lies above every smoothed value
    assert contour(testing, surfaces([(grid, grid, dens)]), thresholds=1).num_rows == 0
    assert contour(testing, surfaces([(grid, grid, dens)]), thresholds=1, smooth=False).num_rows == 4


def test_contour_filled_regions(testing):
    # along a ramp each level's region runs from the level up to the top of the surface
    ramp = surfaces([([0.0, 1.0, 2.0], [0.0, 1.0], [0.0, 1.0, 2.0, 0.0, 1.0, 2.0])])
    out = contour(testing, ramp, thresholds=3, fill=True, smooth=False)
    assert out.schema.names == ["level_id", "level_value", "contour_x", "contour_y"]
    rings = {}
    for r in out.to_pylist():
        rings.setdefault((r["level_id"], r["level_value"]), []).append((r["contour_x"], r["contour_y"]))
    assert rings == {(k, z): [(z, 0.0), (2.0, 0.0), (2.0, 1.0), (z, 1.0), (z, 0.0)]
                     for k, z in enumerate([0.5, 1.0, 1.5])}


def test_contour_filled_regions_hold_their_grid_points(testing):
    # two peaks and a pit on a rim: per level one id, its rings (outer ones and holes, each closed
    # by its first point) filled even-odd hold exactly the grid points at or above the level
    from matplotlib.path import Path
    g = np.linspace(-3.0, 3.0, 41)
    gx, gy = np.meshgrid(g, g)
    r = np.hypot(gx, gy)
    dens = (np.exp(-(r - 2.0) ** 2 * 4) - 0.8 * np.exp(-r ** 2 * 3) + 0.9 * np.exp(-((gx - 2) ** 2 + gy ** 2) * 6)
            + np.exp(-((gx + 2) ** 2 + (gy + 2) ** 2) * 6))
    out = contour(testing, surfaces([(g, g, dens.ravel())]), thresholds=5, fill=True, smooth=False)
    lo, hi = dens.min(), dens.max()
    levels = [lo + (hi - lo) * k / 6 for k in range(1, 6)]
    ids = out.column("level_id").to_numpy()
    values = out.column("level_value").to_numpy()
    xs, ys = out.column("contour_x").to_numpy(), out.column("contour_y").to_numpy()
    assert list(dict.fromkeys(ids)) == [0, 1, 2, 3, 4]
    nodes = np.column_stack([gx.ravel(), gy.ravel()])
    interior = ((np.abs(gx) < 3) & (np.abs(gy) < 3)).ravel()
    holes = 0
    for k, z in enumerate(levels):
        pts = np.column_stack([xs[ids == k], ys[ids == k]])
        assert (values[ids == k] == z).all()
        inside = np.zeros(len(nodes), dtype=bool)
        start = 0
        for end in range(1, len(pts)):
            if end > start + 2 and (pts[end] == pts[start]).all():
                ring = pts[start:end + 1]
                area = 0.5 * np.sum(ring[:-1, 0] * ring[1:, 1] - ring[1:, 0] * ring[:-1, 1])
                holes += area < 0
                inside ^= Path(ring).contains_points(nodes)
                start = end + 1
        assert start == len(pts)  # nothing but closed rings
        clear = interior & (np.abs(dens.ravel() - z) > 1e-9)
        np.testing.assert_array_equal(inside[clear], (dens.ravel() >= z)[clear])
    assert holes > 0  # the pit inside the rim is left out of the levels above it


def test_contour_ids_never_repeat(testing):
    n = 400
    g = np.arange(n, dtype=float)
    checker = ((np.add.outer(np.arange(n), np.arange(n)) % 2) * 1.0).ravel()
    out = contour(testing, surfaces([(g, g, checker), (g[:3], g[:3], [0, 0, 0, 0, 1, 0, 0, 0, 0])], group=["p", "q"]),
                  thresholds=1, smooth=False)
    ids = out.column("level_id").to_numpy()
    assert len(ids) > 65536 * 2 and len(np.unique(ids)) == len(ids)
    assert out.column("grp").to_pylist()[-1] == "q" and out.schema.names[-1] == "grp"


def test_contour_input_checks(testing):
    good = surfaces([([0.0, 1.0], [0.0, 1.0], [0.0, 1.0, 2.0, 3.0])])
    with pytest.raises(ValueError) as e:
        contour(testing, good.drop(["ny"]))
    assert str(e.value) == "stat_contour: input must be a Kde2D output (missing column 'ny')"
    bad = good.set_column(3, "nx", pa.array([3], pa.uint32()))
    with pytest.raises(ValueError) as e:
        contour(testing, bad)
    assert str(e.value) == ("stat_contour: row 0: dimension mismatch (nx=3, ny=2, grid_x.len=2, grid_y.len=2, "
                            "density.len=4)")
    with pytest.raises(ValueError) as e:
        contour(testing, good.set_column(3, "nx", pa.array([2], pa.int64())))
    assert str(e.value) == "stat_contour: column 'nx' must be UInt32"
    with pytest.raises(ValueError) as e:
        contour(testing, good.set_column(0, "grid_x", pa.array([[0, 1]], pa.list_(pa.int64()))))
    assert str(e.value) == "stat_contour: column 'grid_x' inner type must be Float64"
    assert contour(testing, zero_rows(good.append_column("g", pa.array(["x"], pa.string())))).schema.names[-1] == "contour_y2"
    with pytest.raises(ValueError) as e:
        run_json(testing, good, [{"type": "contour", "thresholds": 0}])
    assert str(e.value) == "stat_contour: thresholds must be > 0"


def test_contour_after_kde_2d(testing):
    out = run(testing, XY, [tarvex.Kde2D("x", "y", n=40, groupby="g"), tarvex.Contour(thresholds=4)])["__final__"]
    assert out.schema.names[-1] == "g" and set(out.column("g").to_pylist()) == {"a", "b", "c"}
    assert len(set(out.column("level_value").to_pylist())) == 12


def ordered_keys(codes):
    return pa.DictionaryArray.from_arrays(pa.array(codes, pa.int8()), ["c", "a", "b"], ordered=True)


KEYS = [  # the group column of the same three groups (with a null) as every type a group column takes
    ("texts", lambda c: pa.array([None if k is None else "abc"[k] for k in c])),
    ("dictionary", lambda c: pa.array([None if k is None else "abc"[k] for k in c]).dictionary_encode()),
    ("ordered dictionary", ordered_keys),
    ("int64", lambda c: pa.array(c, pa.int64())),
    ("int8", lambda c: pa.array(c, pa.int8())),
    ("float64", lambda c: pa.array([None if k is None else k / 2 for k in c], pa.float64())),
    ("Boolean", lambda c: pa.array([None if k is None else k == 1 for k in c])),
    ("date32", lambda c: pa.array([None if k is None else 19000 + k for k in c], pa.int32()).cast(pa.date32())),
    ("timestamp", lambda c: pa.array([None if k is None else k * 3_600_000 for k in c], pa.timestamp("ms"))),
]


@pytest.mark.parametrize("kind, keys", KEYS, ids=[k for k, _ in KEYS])
def test_contour_passes_a_group_column_of_every_type(testing, kind, keys):
    # an ordered Categorical, an integer or a Boolean group was dropped (only texts passed), and a
    # chart coloured by it refused; a null group came out as the text ""
    codes = [None if i % 23 == 0 else int(v) for i, v in enumerate(RNG.integers(0, 2 if kind == "Boolean" else 3, 300))]
    t = pa.table({"x": X, "y": Y, "g": keys(codes)})
    chain = [tarvex.Kde2D("x", "y", n=24, groupby="g"), tarvex.Contour(thresholds=3)]
    out = run(testing, t, chain)["__final__"]
    surfaces = final(testing, t, chain[:1])
    assert out.schema.field("g") == surfaces.schema.field("g")
    # each group's contours are those of its surface alone, under its key
    for k, key in enumerate(surfaces.column("g").to_pylist()):
        alone = final(testing, surfaces.slice(k, 1).select(range(6)), chain[1:])
        mine = out.filter(pa.compute.is_null(out.column("g")) if key is None
                          else pa.compute.equal(out.column("g"), surfaces.column("g")[k]))
        assert mine.num_rows == alone.num_rows > 0
        np.testing.assert_array_equal(column(mine, "contour_x"), column(alone, "contour_x"))
    svg = tarvex.render_svg(tarvex.ChartSpec(mark="segment", x="contour_x", y="contour_y", x2="contour_x2",
                                             y2="contour_y2", color="g", transforms=chain), t, viewport=(320, 240))
    assert svg.count("<line") >= out.num_rows


@pytest.mark.parametrize("n", [20, 128])
@pytest.mark.parametrize("sx, sy", [(1e4, 1e8), (1e7, 1e7), (1e-6, 1e-6), (1e12, 1e-12), (1e-154, 1e-154),
                                    (1e154, 1e154)], ids=str)
def test_contour_after_kde_2d_in_any_unit(testing, sx, sy, n):
    # A density scales as 1 / (sx sy): the crossings, divided back, are those in units of 1. At
    # 1e-154 the densities near the largest double overflowed in the smoothing (NaN crossings);
    # at 1e154 the normaliser did (no rows).
    chain = [tarvex.Kde2D("x", "y", n=n), tarvex.Contour(thresholds=5)]
    unit = final(testing, XY, chain)
    out = final(testing, pa.table({"x": X * sx, "y": Y * sy}), chain)
    assert out.column("level_id").to_pylist() == unit.column("level_id").to_pylist()
    np.testing.assert_allclose(column(out, "level_value") * sx * sy, column(unit, "level_value"), rtol=1e-12)
    for name, s, v in [("contour_x", sx, X), ("contour_x2", sx, X), ("contour_y", sy, Y), ("contour_y2", sy, Y)]:
        np.testing.assert_allclose(column(out, name) / s, column(unit, name), rtol=0, atol=1e-12 * np.ptp(v))


@pytest.mark.parametrize("n, points, extent", [(128, 5000, None), (7, 300, None), (33, 2500, (-9.0, 9.0, -12.0, 12.0)),
                                               (1, 40, None), (20, 3, None)])
def test_kde_2d_densities_are_the_pairwise_sums(testing, n, points, extent):
    # The grid is one product of two matrices of one-dimensional weights: the densities of the
    # sum over every point and cell of exp(-(a^2 + b^2) / 2), within 1e-12, for grids that fill
    # no whole tile, many chunks of points and tails far from the data.
    rng = np.random.default_rng(points)
    x = rng.normal(size=points)
    y = 0.6 * x + rng.normal(size=points) * 2.0
    kw = {"extent": extent} if extent else {}
    out = final(testing, pa.table({"x": x, "y": y}), [tarvex.Kde2D("x", "y", n=n, **kw)])
    gx, gy, dens = surface(out)
    hx, hy = x.std(ddof=1) * points ** -0.2, y.std(ddof=1) * points ** -0.2
    a = ((gx[:, None] - x[None, :]) / hx) ** 2
    b = ((gy[:, None] - y[None, :]) / hy) ** 2
    # (the sum over every point and cell, a few rows of cells at a time: the whole cube of terms
    # is some hundreds of megabytes at n = 128)
    ref = np.concatenate([np.exp(-0.5 * (b[i:i + 8, None, :] + a[None, :, :])).sum(axis=2).ravel()
                          for i in range(0, len(b), 8)]) / (2 * np.pi * hx * hy * points)
    normal = ref > 1e-290 * ref.max()
    np.testing.assert_allclose(dens[normal], ref[normal], rtol=1e-12)
    assert (dens[~normal] < 1e-280 * ref.max()).all()


@pytest.mark.parametrize("s, message", [
    (1e-160, "densities of about 1e319 lie past the largest 64-bit float; give x and y in a larger unit"),
    (1e200, "densities of about 1e-401 lie below the least 64-bit float; give x and y in a smaller unit"),
])
def test_kde_2d_refuses_densities_past_the_doubles(testing, s, message):
    # No density column can hold them: said, not written as inf (or 0) for Contour to find no level in.
    with pytest.raises(ValueError, match=message):
        final(testing, pa.table({"x": X * s, "y": Y * s}), [tarvex.Kde2D("x", "y", n=20)])


def ramp(nx, ny):
    """A surface rising along x alone: grid_x 0 .. nx - 1, density = the x index."""
    xs = [float(i) for i in range(nx)]
    return surfaces([(xs, [float(j) for j in range(ny)], xs * ny)])


@pytest.mark.parametrize("surface, kwargs, message", [
    # two cells, every level crosses both
    (lambda: ramp(2, 3), {"thresholds": 8_388_609},
     "8388609 levels crossing the grid cells 16777218 times with up to 33554436 vertices exceeds the limit of "
     "16777216 crossings and vertices"),
    # the crossings within the limit, with the vertices they write past it: a level writes two
    # segments (4 vertices) over 2 crossings; filled, it visits both cells and writes at most 8
    # vertices (one ring of 4 and its first again: 5)
    (lambda: ramp(2, 3), {"thresholds": 2_796_203},
     "2796203 levels crossing the grid cells 5592406 times with up to 11184812 vertices exceeds the limit of "
     "16777216 crossings and vertices"),
    (lambda: ramp(2, 3), {"thresholds": 1_677_722, "fill": True},
     "1677722 levels crossing the grid cells 3355444 times with up to 13421776 vertices exceeds the limit of "
     "16777216 crossings and vertices"),
])
def test_contour_levels_are_bounded(testing, surface, kwargs, message):
    # What Contour makes, the (level, cell) pairs it visits and the vertices it writes, counts
    # against one limit, and past it the surface is refused before any of it is contoured (a
    # million levels over a 64 x 64 density took 3.4 GB before a MemoryError; a 4096 x 4096
    # density of two points and 1000 levels wrote a 537 MB SVG).
    with pytest.raises(ValueError) as e:
        contour(testing, surface(), smooth=False, **kwargs)
    assert str(e.value) == "stat_contour: " + message


@pytest.mark.parametrize("fill", [False, True])
def test_contour_of_a_million_levels_is_refused(testing, fill):
    data = pa.table({"x": X[:100], "y": Y[:100]})
    with pytest.raises(ValueError, match=r"^stat_contour: 1000000 levels crossing the grid cells \d+ times with up to "
                                         r"\d+ vertices exceeds the limit of 16777216 crossings and vertices$"):
        final(testing, data, [tarvex.Kde2D("x", "y", n=64), tarvex.Contour(thresholds=1_000_000, fill=fill)])
    with pytest.raises(ValueError, match="^stat_contour: 4294967295 levels crossing"):
        run_json(testing, data, [{"type": "kde2_d", "x": "x", "y": "y", "bandwidth": {"kind": "scott"}, "n": 8},
                                 {"type": "contour", "thresholds": 2**32 - 1, "fill": fill}])


@pytest.mark.parametrize("levels", [2**20, 2**20 + 1])  # (the levels from a table, and computed at each look)
def test_contour_of_very_many_levels_over_one_cell(testing, levels):
    out = contour(testing, ramp(2, 2), thresholds=levels, smooth=False)
    assert out.num_rows == levels
    k = np.arange(1, levels + 1, dtype=float)
    np.testing.assert_array_equal(column(out, "level_value"), (1.0 * k) / (levels + 1))
    np.testing.assert_array_equal(column(out, "contour_x"), column(out, "level_value"))
    assert column(out, "level_id").tolist() == list(range(levels))


def test_contour_work_follows_the_crossings(testing):
    # 100 levels over a ramp of 512 x 512 points cross one column of cells each: the levels
    # times the cells (26 million) are past the limit, their 51,100 crossings are not, and each
    # level is the one vertical line x = L.
    surface = ramp(512, 512)
    out = contour(testing, surface, thresholds=100, smooth=False)
    assert out.num_rows == 100 * 511
    levels = [511 * k / 101 for k in range(1, 101)]
    assert sorted(set(out.column("level_value").to_pylist())) == levels
    for name in ("contour_x", "contour_x2"):
        np.testing.assert_allclose(column(out, name), column(out, "level_value"), rtol=1e-15)
    assert out.column("level_id").to_pylist() == list(range(out.num_rows))
    # ...and cost about one level over the same grid (the cells were visited at every level)

    def best(**kw):
        seconds = []
        for _ in range(3):
            t0 = time.perf_counter()
            contour(testing, surface, smooth=False, **kw)
            seconds.append(time.perf_counter() - t0)
        return min(seconds)

    # (under the sanitizers every access is instrumented, and the ratio says nothing)
    assert os.environ.get("TARVEX_SANITIZED") or best(thresholds=1000) < 40 * best(thresholds=1) + 0.05


def test_contour_class():
    assert repr(tarvex.Contour()) == "Contour(thresholds=6, fill=false, smooth=true)"
    with pytest.raises(ValueError) as e:
        tarvex.Contour(thresholds=0)
    assert str(e.value) == "Contour: thresholds must be > 0"
    with pytest.raises(TypeError):
        tarvex.Contour(5)
    with pytest.raises(ValueError, match="^argument 'thresholds': expected an integer from 0 to 4294967295, got -1$"):
        tarvex.Contour(thresholds=-1)


# ---------------------------------------------------------------- Violin


def test_violin_outline(testing):
    out = final(testing, XY, [tarvex.Violin("x", groupby=["g"], n=64, width=0.4)])
    assert out.schema.names == ["group_id", "g", "violin_x", "violin_y", "__pos_x_offset__"]
    assert out.num_rows == 3 * 128
    for gid, name in enumerate(["a", "b", "c"]):
        part = out.filter(pa.compute.equal(out.column("group_id"), gid))
        assert set(part.column("g").to_pylist()) == {name}
        vx, vy = column(part, "violin_x"), column(part, "violin_y")
        right, left = vx[:64], vx[64:]
        assert np.all(right >= 0) and np.all(np.diff(vy[:64]) > 0) and np.all(np.diff(vy[64:]) < 0)
        np.testing.assert_array_equal(left, -right[::-1])
        assert right.max() == pytest.approx(0.4, rel=1e-15)
        values = X[np.asarray(XY.column("g")) == name]
        assert vy[0] == values.min() and vy[63] == pytest.approx(values.max(), rel=1e-15)
        dens = stats.gaussian_kde(values)(vy[:64])
        np.testing.assert_allclose(right, 0.4 * dens / dens.max(), rtol=1e-12)
        np.testing.assert_array_equal(column(part, "__pos_x_offset__"), vx * 100.0)


def test_violin_uses_the_plot_width(testing):
    spec = [tarvex.Violin("x", groupby=["g"], n=8)]
    out = final(testing, XY, spec, plot_size=(600, 400))
    np.testing.assert_array_equal(column(out, "__pos_x_offset__"), column(out, "violin_x") * 200.0)
    out = final(testing, XY, spec, plot_size=(0, 400))
    np.testing.assert_array_equal(column(out, "__pos_x_offset__"), column(out, "violin_x") * 100.0)


def test_violin_degenerate_groups(testing):
    t = pa.table({"v": [None, 3.0, 3.0, math.inf, 1.0, 2.0, 4.0], "g": pa.array([0, 1, 1, 2, 3, 3, 3], pa.int8())})
    out = final(testing, t, [tarvex.Violin("v", groupby=["g"], n=4)])
    assert out.schema.field("g").type == pa.int8()
    ids = out.column("group_id").to_pylist()
    assert ids == [1] * 4 + [3] * 8  # group 0 (no value) and 2 (infinite) give no rows, ids keep counting
    assert out.slice(0, 4).column("violin_x").to_pylist() == [0.0] * 4 and column(out, "violin_y")[:4].tolist() == [3.0] * 4
    empty = final(testing, zero_rows(t), [tarvex.Violin("v", groupby=["g"])])
    assert empty.num_rows == 0 and empty.schema.names == ["group_id", "g", "violin_x", "violin_y", "__pos_x_offset__"]
    with pytest.raises(ValueError) as e:
        final(testing, t.append_column("d", pa.array([0] * 7, pa.duration("s"))), [tarvex.Violin("v", groupby=["d"])])
    assert str(e.value) == "stat_violin: groupby column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES


@pytest.mark.parametrize("groups, n, outlined", [
    (9, 1_000_000, 9),  # 18 million points (a million over eight groups peaked at 2.5 GB)
    (1, 16_000_000, 1),
    (1, 8_388_609, 1),
    (1, 2**64 - 1, 1),  # (the product is not wrapped)
    (10, 1_000_000, 9),  # a group without a spread draws 4 points, not an outline
])
def test_violin_outlines_are_bounded(testing, groups, n, outlined):
    v = RNG.normal(size=800)
    g = [f"g{i % groups}" for i in range(800)]
    if outlined < groups:
        v[np.asarray(g) == "g0"] = 1.5
    data = pa.table({"v": v, "g": g})
    message = f"stat_violin: outlines of {outlined} x 2 x {n} points exceeds the limit of 16777216 points"
    element = {"type": "violin", "field": "v", "groupby": ["g"], "bandwidth": {"kind": "scott"}, "bw_adjust": 1.0,
               "n": n, "width": 0.4}
    with pytest.raises(ValueError) as e:
        run_json(testing, data, [element])
    assert str(e.value) == message


@pytest.mark.parametrize("kwargs, message", [
    ({"field": "", "bw_adjust": 0}, "Violin: bw_adjust must be a positive finite number"),
    ({"field": "", "n": 0}, "Violin: field must be non-empty"),
    ({"field": "v", "n": 0}, "Violin: n must be > 0"),
    ({"field": "v", "width": -1}, "Violin: width must be a positive finite number"),
    ({"field": "v", "bandwidth": "Scott"}, "Violin: unknown bandwidth 'Scott'; expected 'scott' | 'silverman' | "
                                         "float (closest: 'scott')"),
    ({"field": "v", "bandwidth": 0.0}, "Violin: numeric bandwidth must be a positive finite number"),
    ({"field": "v", "bandwidth": [0.5]}, "Violin: bandwidth must be 'scott', 'silverman', or a positive float"),
    ({"field": "v", "groupby": ["a", "b", "a"]}, "Violin: duplicate groupby field 'a'"),
])
def test_violin_constructor_checks(kwargs, message):
    with pytest.raises(ValueError) as e:
        tarvex.Violin(**kwargs)
    assert str(e.value) == message


def test_violin_class():
    assert repr(tarvex.Violin("price")) == "Violin(field='price', groupby=[], bandwidth=Scott, n=256, width=0.4)"
    assert repr(tarvex.Violin("p", groupby=["a"], bandwidth=2, width=1)) == (
        "Violin(field='p', groupby=[\"a\"], bandwidth=Fixed { value: 2.0 }, n=256, width=1)")
    assert tarvex.Violin.__doc__.startswith("Per-group KDE density curves for violin plots.")
    with pytest.raises(TypeError):
        tarvex.Violin("p", groupby=None)
    with pytest.raises(TypeError):
        tarvex.Violin("p", groupby="a")
