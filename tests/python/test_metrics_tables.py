"""Feature tables, ranking and normality, PCA, MDS, clustering scores, regression diagnostics."""
import math
from decimal import Decimal, localcontext
from fractions import Fraction

import numpy as np
import polars as pl
import pyarrow as pa
import pytest
from scipy import stats
from sklearn import decomposition, metrics
from statsmodels.regression.linear_model import OLS
from statsmodels.stats.outliers_influence import OLSInfluence

import tarvex
import tarvex._core as core
from relational_util import GROUP_TYPES

F = pa.float64()


def arr(values, type=F):
    return pa.array(values, type=type)


def tbl(**cols):
    return pa.record_batch({k: pa.array(v, type=F) if not isinstance(v, pa.Array) else v for k, v in cols.items()})


def from_matrix(x):
    return pa.record_batch({f"c{i}": x[:, i] for i in range(x.shape[1])})


def table(batch):
    return pa.record_batch(batch).to_pydict()


def matrix(batch):
    b = pa.record_batch(batch)
    return np.column_stack([b.column(i).to_numpy() for i in range(b.num_columns)]) if b.num_columns else None


def values(array):
    return pa.array(array).to_pylist()


def raises(exc, msg, fn, *args):
    with pytest.raises(exc) as info:
        fn(*args)
    assert str(info.value) == msg


# ---------------------------------------------------------------- feature tables

@pytest.mark.parametrize(
    "batch, msg",
    [
        (tbl(a=[1.0], w=pa.array([1], pa.duration("s"))), "Column w must hold numbers or Booleans, got Duration(Second)"),
        (tbl(a=[1.0], b=[2.0], s=pa.array(["x"])), "Column s must hold numbers or Booleans, got Utf8"),
        (tbl(a=[1.0, None]), "Column a must not contain nulls"),
    ],
)
def test_table_intake_messages(batch, msg):
    raises(ValueError, msg, core.py_rank1d, batch, "variance", None)
    raises(ValueError, msg, core.pca_scores, batch)


def test_result_batches_are_non_nullable_with_empty_metadata():
    b = pa.record_batch(core.py_rank1d(tbl(a=[1.0, 2.0]), "variance", None))
    assert [f.nullable for f in b.schema] == [False, False, False]
    assert b.schema.metadata is None
    assert [str(t) for t in b.schema.types] == ["string", "double", "int64"]


def test_arrays_come_back_as_nullable_unnamed_float64():
    a = pa.array(core.py_rankdata_average(arr([3.0, 1.0, 3.0])))
    assert a.type == F and a.null_count == 0 and a.to_pylist() == [2.5, 1.0, 2.5]
    assert values(core.py_rankdata_average(arr([]))) == []


def test_stream_only_objects_are_read_whole_and_polars_goes_through_arrow():
    df = pl.DataFrame({"a": [1.0, 2.0, 4.0]})
    b = df.to_arrow().to_batches()[0]
    assert table(core.py_rank1d(df, "variance", None)) == table(core.py_rank1d(b, "variance", None))
    assert table(core.py_rank1d(b, "variance", None))["feature"] == ["a"]
    assert core.py_shapiro_w(pl.Series([1.0, 2.0, 3.0]).to_arrow()) == 1.0


# ---------------------------------------------------------------- ranking and normality

@pytest.mark.parametrize("n", [3, 4, 5, 6, 7, 11, 20, 50, 200, 5000])
def test_shapiro_w_matches_scipy(n):
    x = np.random.default_rng(n).gamma(2.0, size=n)
    assert core.py_shapiro_w(arr(x)) == pytest.approx(stats.shapiro(x).statistic, abs=2e-5)


@pytest.mark.parametrize(
    "x, want",
    [([5, 5, 5], 1.0), ([4.2] * 11, 1.0), ([0.1] * 30, 1.0), ([-1e300] * 7, 1.0), ([1, 2, 3], 1.0), ([1, 2, 4], 0.9643), ([1, 2, 3, 4], 0.9929), ([1, 2, 3, 4, 5], 0.9868),
     ([1, 1, 1, 1, 10], 0.5521), (list(range(1, 21)), 0.9605)],
)
def test_shapiro_w_cases(x, want):
    assert core.py_shapiro_w(arr(x)) == pytest.approx(want, abs=5e-4)


@pytest.mark.parametrize("n", [40, 3000])
def test_shapiro_w_is_the_same_for_any_order(n):
    # The statistic reads the sorted values: any order of the same values, signed zeros among
    # them, gives the same bits; a NaN gives NaN.
    rng = np.random.default_rng(n)
    x = np.round(rng.normal(size=n), 1)
    x[rng.random(n) < 0.1] = -0.0
    w = core.py_shapiro_w(arr(x))
    for _ in range(3):
        assert core.py_shapiro_w(arr(rng.permutation(x))) == w
    assert core.py_shapiro_w(arr(np.sort(x))) == w
    x[n // 2] = math.nan
    assert math.isnan(core.py_shapiro_w(arr(x)))


@pytest.mark.parametrize("scale", [1e160, 1e300, 1e-200, 5e-324])
def test_shapiro_w_is_the_same_at_any_scale(scale):
    # Squares of the values overflowed (NaN at 1e160) or vanished (1.0 at 1e-200).
    want = stats.shapiro([1.0, 2.0, 4.0]).statistic
    assert core.py_shapiro_w(arr([scale, 2 * scale, 4 * scale])) == pytest.approx(want, rel=1e-14)
    if scale > 5e-324:
        x = np.random.default_rng(4).normal(size=50)
        assert core.py_shapiro_w(arr(x * scale)) == pytest.approx(core.py_shapiro_w(arr(x)), rel=1e-14)


def test_shapiro_w_checks():
    raises(ValueError, "shapiro_w requires n >= 3", core.py_shapiro_w, arr([1.0, 2.0]))
    raises(ValueError, "x must hold numbers or Booleans, got Utf8", core.py_shapiro_w, arr(["1", "2", "3"], pa.string()))
    raises(ValueError, "x must not contain nulls", core.py_shapiro_w, arr([1.0, None, 2.0, 3.0]))
    assert math.isnan(core.py_shapiro_w(arr([1.0, math.nan, 2.0])))


def test_rankdata_matches_scipy():
    x = np.random.default_rng(1).integers(0, 20, 300).astype(float)
    np.testing.assert_array_equal(values(core.py_rankdata_average(arr(x))), stats.rankdata(x))
    assert values(core.py_rankdata_average(arr([10, 20, 20, 30]))) == [1, 2.5, 2.5, 4]
    # NaN is no number to rank (scipy's nan_policy="omit", pandas' rank)
    gaps = [3, math.nan, 1, 3, math.nan, -math.inf]
    np.testing.assert_array_equal(values(core.py_rankdata_average(arr(gaps))), stats.rankdata(gaps, nan_policy="omit"))
    raises(ValueError, "x must hold numbers or Booleans, got Utf8", core.py_rankdata_average, arr(["1"], pa.string()))


def test_rank1d():
    b = tbl(a=[1, 2, 3, 4], b=[2, 2, 2, 2])
    assert table(core.py_rank1d(b, "variance", None)) == {"feature": ["a", "b"], "score": [1.25, 0.0], "rank": [1, 2]}
    shapiro = table(core.py_rank1d(tbl(a=[1, 2], b=[3, 4]), "shapiro", None))
    assert shapiro["feature"] == ["a", "b"] and shapiro["rank"] == [1, 2] and all(map(math.isnan, shapiro["score"]))
    ties = tbl(x=[1, 2, 3], y=[1, 5, 9], z=[1, 2, 3])  # variances 0.667, 10.667, 0.667
    assert table(core.py_rank1d(ties, "variance", None))["feature"] == ["y", "x", "z"]
    assert table(core.py_rank1d(ties, "variance", 2))["feature"] == ["y", "x"]
    assert table(core.py_rank1d(ties, "variance", 5))["rank"] == [1, 2, 3]
    assert table(core.py_rank1d(ties, "variance", 0)) == {"feature": [], "score": [], "rank": []}
    raises(ValueError, "rank1d(algorithm='covariance') requires y; use py_rank1d_with_y", core.py_rank1d, b,
           "covariance", None)
    raises(ValueError, "rank1d algorithm must be 'shapiro' or 'variance'; got 'Variance' (closest: 'variance')", core.py_rank1d, b,
           "Variance", None)
    with pytest.raises(ValueError, match=f"^argument '[a-z_]+': expected an integer from 0 to 18446744073709551615, got"):
        core.py_rank1d(b, "variance", -1)


def test_rank1d_with_y():
    b = tbl(up=[1, 2, 3, 4], down=[8, 6, 4, 1], flat=[1, 1, 1, 1])
    y = arr([1.0, 2.0, 3.0, 4.0])
    got = table(core.py_rank1d_with_y(b, y, "covariance", None))
    assert got["feature"] == ["down", "up", "flat"]
    assert got["score"][0] == pytest.approx(abs(np.cov([8, 6, 4, 1], [1, 2, 3, 4])[0, 1]))
    assert table(core.py_rank1d_with_y(tbl(a=[3.0]), arr([1.0]), "covariance", None))["score"] == [0.0]
    raises(ValueError, "y must hold numbers or Booleans, got Utf8", core.py_rank1d_with_y, b, arr(list("abcd"), pa.string()),
           "variance", None)
    raises(ValueError, "y length must match X row count (2 != 4)", core.py_rank1d_with_y, b, arr([1.0, 2.0]),
           "covariance", None)
    raises(ValueError, "rank1d algorithm must be 'shapiro', 'variance', or 'covariance'; got 'x'",
           core.py_rank1d_with_y, b, y, "x", None)


@pytest.mark.parametrize("algorithm", ["pearson", "spearman", "kendall", "covariance"])
def test_rank2d_matches_scipy(algorithm):
    rng = np.random.default_rng(4)
    x = rng.integers(0, 8, size=(60, 3)).astype(float)
    x[:, 1] += x[:, 0]
    got = table(core.py_rank2d(from_matrix(x), algorithm))
    assert got["feature_x"] == [f"c{i}" for i in range(3) for _ in range(3)]
    assert got["feature_y"] == [f"c{j}" for _ in range(3) for j in range(3)]
    m = np.reshape(got["correlation"], (3, 3))
    oracle = {
        "pearson": lambda a, b: stats.pearsonr(a, b).statistic,
        "spearman": lambda a, b: stats.spearmanr(a, b).statistic,
        "kendall": lambda a, b: stats.kendalltau(a, b).statistic,
        "covariance": lambda a, b: np.cov(a, b)[0, 1],
    }[algorithm]
    want = np.array([[oracle(x[:, i], x[:, j]) for j in range(3)] for i in range(3)])
    np.testing.assert_allclose(m, want, atol=1e-12)


@pytest.mark.parametrize("algorithm, gaps", [
    (a, g) for a in ("pearson", "spearman", "covariance") for g in ("one NaN", "a fifth NaN", "infinities", "none")
] + [("kendall", "a fifth NaN")])
def test_rank2d_correlates_each_pair_where_both_hold_numbers(algorithm, gaps):
    # One NaN in a column made its Pearson correlations 0.0 (pandas: 0.83 over the other rows),
    # and Spearman ranked the NaN among the numbers; pandas drops the rows per pair (an infinity
    # with them).
    import pandas as pd
    rng = np.random.default_rng(8)
    x = rng.normal(size=(40, 3))
    x[:, 1] += x[:, 0]
    x[:, 2] -= 0.5 * x[:, 1]
    if gaps == "one NaN":
        x[3, 0] = np.nan
    elif gaps == "a fifth NaN":
        x[rng.random((40, 3)) < 0.2] = np.nan
    elif gaps == "infinities":
        x[[2, 9], [1, 2]] = [np.inf, -np.inf]
    got = np.reshape(table(core.py_rank2d(from_matrix(x), algorithm))["correlation"], (3, 3))
    frame = pd.DataFrame(np.where(np.isfinite(x), x, np.nan))
    want = (frame.cov() if algorithm == "covariance" else frame.corr(algorithm)).to_numpy()
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("algorithm", ["pearson", "spearman", "kendall"])
@pytest.mark.parametrize("column", ["3.0 throughout", "0.1 throughout", "one value between gaps", "one row"])
def test_rank2d_of_a_column_that_does_not_vary_is_nan(algorithm, column):
    # A constant column correlated 0.0 with the others and 1.0 with itself (pandas: NaN, NaN;
    # scipy alike); 0.1 repeated left rounding in its centred values, which Pearson scaled up.
    import warnings

    b = [float(i % 7) + i / 3 for i in range(20)]
    a = {"3.0 throughout": [3.0] * 20, "0.1 throughout": [0.1] * 20,
         "one value between gaps": [2.5 if i % 3 else math.nan for i in range(20)],
         "one row": [1.0]}[column]
    b = b[:len(a)]
    got = np.reshape(table(core.py_rank2d(tbl(a=a, b=b), algorithm))["correlation"], (2, 2))
    oracle = {"pearson": stats.pearsonr, "spearman": stats.spearmanr, "kendall": stats.kendalltau}[algorithm]
    cols = [np.array(a), np.array(b)]

    def scipy_corr(u, v):
        keep = np.isfinite(u) & np.isfinite(v)
        u, v = u[keep], v[keep]
        if len(u) < 2 or np.all(u == u[0]) or np.all(v == v[0]):
            return math.nan
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return float(oracle(u, v).statistic)

    want = np.array([[scipy_corr(cols[i], cols[j]) for j in range(2)] for i in range(2)])
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12)
    if algorithm == "pearson":  # pandas says the same
        import pandas as pd
        np.testing.assert_allclose(got, pd.DataFrame({"a": a, "b": b}).corr().to_numpy(), rtol=1e-12, atol=1e-12)


def test_a_heat_map_draws_the_correlations_of_a_constant_as_missing():
    # The five cells of the constant column a (its row, its column) in the grey of a missing
    # colour value, the others on the scheme.
    import re

    x = tbl(a=[3.0] * 20, b=[float(i % 7) + i / 3 for i in range(20)], c=[float(i % 5) for i in range(20)])
    cells = pa.table(pa.record_batch(core.py_rank2d(x, "pearson")))
    svg = tarvex.render_svg(tarvex.ChartSpec(mark="rect", x="feature_x", y="feature_y", color="correlation"), cells,
                            viewport=(240, 180))
    fills = re.findall(r'<rect x="[^"]*" y="[^"]*" width="[^"]*" height="[^"]*" fill="(#[0-9a-f]{6})"', svg)[1:10]
    assert len(fills) == 9 and fills.count("#888888") == 5


def test_rank2d_cases():
    k = table(core.py_rank2d(tbl(a=[1, 2, 3], c=[5, 5, 5]), "kendall"))["correlation"]
    assert k[0] == 1.0 and all(math.isnan(v) for v in k[1:])  # c does not vary
    assert table(core.py_rank2d(tbl(a=[1.0], b=[2.0]), "covariance"))["correlation"] == [0.0] * 4
    assert table(core.py_rank2d(tbl(a=[1, 2, 3], b=[2, 4, 6]), "covariance"))["correlation"] == [1.0, 2.0, 2.0, 4.0]
    assert table(core.py_rank2d(pa.record_batch({}), "pearson")) == {"feature_x": [], "feature_y": [],
                                                                     "correlation": []}
    raises(ValueError, "rank2d algorithm must be 'pearson', 'spearman', 'kendall', or 'covariance'; got 'r'",
           core.py_rank2d, tbl(a=[1.0]), "r")


# ---------------------------------------------------------------- PCA

def test_pca_matches_sklearn():
    rng = np.random.default_rng(7)
    x = rng.normal(size=(200, 6)) @ rng.normal(size=(6, 6))
    scores = matrix(core.pca_scores(from_matrix(x), 4))
    want = decomposition.PCA(4, svd_solver="full").fit(x)
    ref = want.transform(x)
    np.testing.assert_allclose(np.abs(scores), np.abs(ref), atol=1e-9)
    var = table(core.pca_variance(from_matrix(x)))
    np.testing.assert_allclose(var["explained_variance_ratio"][:4], want.explained_variance_ratio_, atol=1e-12)
    assert var["component"] == [1, 2, 3, 4, 5, 6]
    assert var["cumulative_variance_ratio"][-1] == pytest.approx(1.0)


def test_pca_tall_table_is_factored_in_blocks():
    x = np.random.default_rng(8).normal(size=(20000, 3)) * [3.0, 1.0, 0.2]
    scores = matrix(core.pca_scores(from_matrix(x)))
    np.testing.assert_allclose(np.abs(scores), np.abs(decomposition.PCA(svd_solver="full").fit_transform(x)),
                               atol=1e-8)


def test_pca_cases():
    empty = "pca: input must have at least 1 row and 1 column"
    raises(ValueError, empty, core.pca_scores, tbl(a=[]))
    raises(ValueError, empty, core.pca_variance, pa.record_batch({}))
    raises(ValueError, "pca: n_components must be >= 1", core.pca_scores, tbl(a=[1.0, 2.0]), 0)
    raises(ValueError, "Column a must hold numbers or Booleans, got Utf8", core.pca_scores, tbl(a=pa.array(["1", "2"])))
    x = np.random.default_rng(1).normal(size=(5, 3))
    got = pa.record_batch(core.pca_scores(from_matrix(x), 10))
    assert got.schema.names == ["dim_0", "dim_1", "dim_2"] and got.num_rows == 5
    one = table(core.pca_variance(tbl(a=[1.0], b=[2.0])))
    assert one == {"component": [1], "explained_variance_ratio": [0.0], "cumulative_variance_ratio": [0.0]}
    assert table(core.pca_scores(tbl(a=[1.0], b=[2.0]))) == {"dim_0": [0.0]}
    flat = table(core.pca_variance(tbl(a=[2.0, 2.0, 2.0], b=[1.0, 1.0, 1.0])))
    assert flat["explained_variance_ratio"] == [0.0, 0.0]
    for bad in [math.nan, math.inf, -math.inf]:
        for f in [core.pca_scores, core.pca_variance]:
            raises(ValueError, "pca: the data hold NaN or infinity", f, tbl(a=[1.0, 2.0, 3.0], b=[1.0, bad, 0.0]))
        raises(ValueError, "mds_classical: the data hold NaN or infinity", core.mds_classical,
               tbl(a=[1.0, 2.0, 3.0], b=[1.0, bad, 0.0]), 2)
    line = core.pca_scores(tbl(a=[1, 2, 3], b=[2, 4, 6]))
    np.testing.assert_allclose(np.abs(matrix(line)[:, 0]), np.sqrt(5) * np.array([1, 0, 1]), atol=1e-12)
    np.testing.assert_allclose(matrix(line)[:, 1], 0, atol=1e-12)
    assert table(core.pca_variance(tbl(a=[1, 2, 3], b=[2, 4, 6])))["explained_variance_ratio"] == pytest.approx([1, 0])
    assert table(core.pca_variance(from_matrix(x), 1))["explained_variance_ratio"][0] < 1.0


@pytest.mark.parametrize("scale", [1e-200, 1e-150, 1e150, 1e154, 1e155, 1e200])
def test_projections_and_scores_at_extreme_magnitudes(scale):
    # The values in units of 1, scaled as each result scales: no NaN, no zero and no infinity
    # where the value is finite.
    rng = np.random.default_rng(12)
    x = rng.normal(size=(40, 3)) @ np.array([[3.0, 1.0, 0.0], [0.0, 1.0, 0.5], [0.0, 0.0, 0.2]])
    x[20:] += 2.0
    labels = pa.array(np.repeat([0, 1], 20))
    unit, big = from_matrix(x), from_matrix(x * scale)
    for name in ["explained_variance_ratio", "cumulative_variance_ratio"]:
        np.testing.assert_allclose(table(core.pca_variance(big))[name], table(core.pca_variance(unit))[name], rtol=1e-12)
    np.testing.assert_allclose(matrix(core.pca_scores(big, 2)) / scale, matrix(core.pca_scores(unit, 2)), rtol=1e-12)
    np.testing.assert_allclose(matrix(core.mds_classical(big, 2)) / scale, matrix(core.mds_classical(unit, 2)),
                               rtol=1e-9)
    assert core.calinski_harabasz_score(big, labels) == pytest.approx(core.calinski_harabasz_score(unit, labels),
                                                                      rel=1e-12)
    # (squared euclidean distances passed the largest double past 1e154, and vanished at 1e-200)
    for metric in ("euclidean", "manhattan", "cosine", "correlation", "chebyshev"):
        assert core.silhouette_score(big, labels, metric) == pytest.approx(
            metrics.silhouette_score(x, labels.to_numpy(), metric=metric), rel=1e-12), metric
    with np.errstate(over="ignore", under="ignore"):
        want = np.cov(x, rowvar=False) * scale * scale  # +inf past the largest double
    got = np.reshape(table(core.py_rank2d(big, "covariance"))["correlation"], (3, 3))
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-300)
    got = table(core.py_rank1d_with_y(big, arr(x[:, 0] * scale), "covariance", None))
    np.testing.assert_allclose(sorted(got["score"]), sorted(np.abs(want[0])), rtol=1e-12, atol=1e-300)


# ---------------------------------------------------------------- MDS

def test_mds_matches_numpy_eigh():
    x = np.random.default_rng(3).normal(size=(30, 4))
    got = matrix(core.mds_classical(from_matrix(x), 2))
    d2 = ((x[:, None, :] - x[None, :, :]) ** 2).sum(-1)
    j = np.eye(30) - 1 / 30
    w, v = np.linalg.eigh(-0.5 * j @ d2 @ j)
    want = v[:, ::-1][:, :2] * np.sqrt(w[::-1][:2])
    np.testing.assert_allclose(np.abs(got), np.abs(want), atol=1e-9)


def test_mds_cases():
    pts = tbl(a=[0.0, 1.0, 3.0])
    one = matrix(core.mds_classical(pts, 1))[:, 0]
    want = np.array([-4 / 3, -1 / 3, 5 / 3])
    assert np.allclose(one, want) or np.allclose(one, -want)
    np.testing.assert_allclose(matrix(core.mds_classical(pts, 2))[:, 1], 0, atol=1e-7)
    dist = tbl(a=[0.0, 1.0, 3.0], b=[1.0, 0.0, 2.0], c=[3.0, 2.0, 0.0])
    np.testing.assert_allclose(np.abs(matrix(core.mds_classical(dist, 1, "distance"))[:, 0]), np.abs(want), atol=1e-12)
    assert pa.record_batch(core.mds_classical(pts, 5)).schema.names == ["dim_0", "dim_1", "dim_2"]
    assert matrix(core.mds_classical(dist, 1, input_type="distance", metric="nope")).shape == (3, 1)
    bad = tbl(a=[0.0, 1.0, 5.0], b=[1.0, 0.0, 1.0], c=[5.0, 1.0, 0.0])  # breaks the triangle inequality
    assert (np.abs(matrix(core.mds_classical(bad, 3, "distance"))) < 1e-12).all(axis=0).any()
    raises(ValueError, "mds_classical: need at least 2 observations", core.mds_classical, tbl(a=[1.0]), 0)
    raises(ValueError, "mds_classical: n_components must be >= 1", core.mds_classical, tbl(a=[1.0, 2.0]), 0)
    raises(ValueError, "mds_classical: when is_distance=true, input must be a square n×n distance matrix",
           core.mds_classical, tbl(a=[0.0, 1, 2], b=[0.0, 1, 2], c=[0.0, 1, 2], d=[0.0, 1, 2]), 2, "distance")
    raises(ValueError, "mds_classical: input_type must be 'features' or 'distance'; got 'Distance' (closest: 'distance')",
           core.mds_classical, pts, 2, "Distance")
    raises(ValueError, "Unknown distance metric 'Euclidean'; expected euclidean|manhattan|cosine|correlation|chebyshev "
           "(closest: 'euclidean')",
           core.mds_classical, pts, 2, "features", "Euclidean")
    for bad_arg in [dict(input_type=None), dict(metric=None)]:
        with pytest.raises(TypeError):
            core.mds_classical(pts, 2, **bad_arg)
    with pytest.raises(ValueError, match=f"^argument '[a-z_]+': expected an integer from 0 to 18446744073709551615, got"):
        core.mds_classical(pts, -1)


# ---------------------------------------------------------------- columns of every number type

FEATURE_TYPES = [pa.int64(), pa.int32(), pa.int8(), pa.uint8(), pa.uint64(), pa.float16(), pa.float32(), pa.bool_()]
FEATURE_CALLS = {
    "pca_scores": lambda t: core.pca_scores(t, 2),
    "pca_variance": lambda t: core.pca_variance(t),
    "mds_classical": lambda t: core.mds_classical(t, 2),
    "tsne_embedding": lambda t: core.tsne_embedding(t, 2, 3, perplexity=5, n_iter=250),
    "umap_embedding": lambda t: core.umap_embedding(t, 2, 3, n_neighbors=5),
    "silhouette_samples": lambda t: core.silhouette_samples(t, arr([0, 1, 2] * 10, pa.int64())),
    "silhouette_score": lambda t: core.silhouette_score(t, arr([0, 1, 2] * 10, pa.int64())),
    "calinski_harabasz_score": lambda t: core.calinski_harabasz_score(t, arr([0, 1, 2] * 10, pa.int64())),
    "hat_matrix_stats": lambda t: core.hat_matrix_stats(t, arr(np.arange(30.0) % 7), arr(np.arange(30.0) % 5)),
    "py_rank1d": lambda t: core.py_rank1d(t, "variance", None),
    "py_rank2d": lambda t: core.py_rank2d(t, "covariance"),
}


@pytest.mark.parametrize("typ", FEATURE_TYPES)
@pytest.mark.parametrize("name", FEATURE_CALLS)
def test_statistics_read_columns_of_every_number_type(name, typ):
    # Each refused every column but Float64 ("Column a must be Float64, got Int64"); a column
    # of another number type (False 0, True 1) gives what its values give as Float64.
    rng = np.random.default_rng(3)
    raw = rng.integers(0, 2 if typ == pa.bool_() else 9, size=(30, 3))
    cols = {c: pa.array(raw[:, i].astype(bool) if typ == pa.bool_() else raw[:, i]).cast(typ) for i, c in enumerate("abc")}
    def plain(out):
        if isinstance(out, float):
            return out
        return pa.array(out).to_pylist() if name == "silhouette_samples" else table(out)

    want = plain(FEATURE_CALLS[name](pa.record_batch({c: a.cast(pa.float64()) for c, a in cols.items()})))
    assert plain(FEATURE_CALLS[name](pa.record_batch(cols))) == want


@pytest.mark.parametrize("typ", [pa.int32(), pa.int8(), pa.uint16(), pa.uint64(), pa.float32(), pa.string(),
                                 pa.large_string(), "dictionary"])
def test_clustering_scores_read_labels_of_any_key_type(typ):
    # scikit-learn's KMeans labels_ are Int32, which were refused ("labels must be Int64 or Float64").
    rng = np.random.default_rng(21)
    x = rng.normal(size=(60, 3)) + np.repeat(np.eye(3) * 3, 20, axis=0)
    labels = np.repeat([4, 0, 9], 20)
    lab = pa.array([f"k{v}" for v in labels]).dictionary_encode() if typ == "dictionary" else pa.array(
        [f"k{v}" for v in labels] if typ in (pa.string(), pa.large_string()) else labels, typ)
    assert core.silhouette_score(from_matrix(x), lab) == pytest.approx(metrics.silhouette_score(x, labels), abs=1e-12)
    assert core.calinski_harabasz_score(from_matrix(x), lab) == pytest.approx(
        metrics.calinski_harabasz_score(x, labels), rel=1e-12)
    np.testing.assert_allclose(values(core.silhouette_samples(from_matrix(x), lab)), metrics.silhouette_samples(x, labels),
                               atol=1e-12)


# ---------------------------------------------------------------- clustering scores

@pytest.mark.parametrize("metric", ["euclidean", "manhattan", "cosine", "correlation", "chebyshev"])
def test_silhouette_matches_sklearn(metric):
    rng = np.random.default_rng(11)
    x = rng.normal(size=(90, 4)) + np.repeat(np.eye(3, 4) * 4, 30, axis=0)
    labels = np.repeat([0, 1, 2], 30)
    labels[5] = 7  # a singleton cluster
    got = values(core.silhouette_samples(from_matrix(x), arr(labels, pa.int64()), metric))
    np.testing.assert_allclose(got, metrics.silhouette_samples(x, labels, metric=metric), atol=1e-12)
    assert got[5] == 0.0
    score = core.silhouette_score(from_matrix(x), arr(labels.astype(float)), metric=metric)
    assert score == pytest.approx(metrics.silhouette_score(x, labels, metric=metric), abs=1e-12)


def test_calinski_harabasz_matches_sklearn():
    x = np.random.default_rng(12).normal(size=(80, 3))
    labels = np.random.default_rng(13).integers(0, 4, 80)
    got = core.calinski_harabasz_score(from_matrix(x), arr(labels, pa.int64()))
    assert got == pytest.approx(metrics.calinski_harabasz_score(x, labels), rel=1e-12)


def test_clustering_cases():
    x = tbl(v=[0.0, 1.0, 10.0, 11.0])
    lab = arr([0, 0, 1, 1], pa.int64())
    assert values(core.silhouette_samples(x, lab)) == pytest.approx([19 / 21, 17 / 19, 17 / 19, 19 / 21])
    assert core.silhouette_score(x, lab) == pytest.approx((19 / 21 + 17 / 19) / 2)
    assert core.calinski_harabasz_score(x, lab) == pytest.approx(200.0)
    assert core.silhouette_score(x, arr([5, 5, 1, 1], pa.int64())) == core.silhouette_score(x, lab)
    assert core.calinski_harabasz_score(tbl(v=[1.0, 1.0, 2.0, 2.0]), lab) == math.inf
    # Identical points: no spread within the clusters nor between them, so no separation to
    # score (it was inf, a perfect one).
    for same in [tbl(v=[1.0] * 4), tbl(v=[0.1] * 4), tbl(v=[-1e300] * 4), tbl(a=[3.0] * 4, b=[0.0] * 4)]:
        assert math.isnan(core.calinski_harabasz_score(same, lab))
    # Positive multiples are at cosine distance 0.
    cos = values(core.silhouette_samples(tbl(a=[1.0, 2.0, 0.0], b=[0.0, 0.0, 1.0]), arr([0, 0, 1], pa.int64()),
                                         "cosine"))
    assert cos == [1.0, 1.0, 0.0]


@pytest.mark.parametrize(
    "labels, msg",
    [
        ([0, 0, 0, 0], "silhouette requires between 2 and n - 1 clusters; got 1 clusters for 4 rows"),
        ([0, 1, 2, 3], "silhouette requires between 2 and n - 1 clusters; got 4 clusters for 4 rows"),
    ],
)
def test_silhouette_refuses_degenerate_cluster_counts(labels, msg):
    x = tbl(v=[0.0, 1.0, 10.0, 11.0])
    raises(ValueError, msg, core.silhouette_score, x, arr(labels, pa.int64()))
    raises(ValueError, msg, core.silhouette_samples, x, arr(labels, pa.int64()))
    raises(ValueError, "calinski_harabasz_score requires at least 2 clusters and n > k", core.calinski_harabasz_score,
           x, arr(labels, pa.int64()))


@pytest.mark.parametrize("bad, msg", [(math.nan, "Column b must not contain NaN"),
                                      (math.inf, "Column b must not contain infinity"),
                                      (-math.inf, "Column b must not contain infinity")])
@pytest.mark.parametrize("score", [core.silhouette_score, core.silhouette_samples, core.calinski_harabasz_score])
def test_clustering_scores_refuse_nan_and_infinity(score, bad, msg):
    # They gave NaN with no error.
    x = tbl(a=[0.0, 1.0, 10.0, 11.0], b=[1.0, 1.0, 2.0, bad])
    raises(ValueError, msg, score, x, arr([0, 0, 1, 1], pa.int64()))


def test_clustering_label_checks():
    x = tbl(v=[0.0, 1.0, 10.0, 11.0])
    raises(ValueError, "labels must be whole numbers; got '0.2'", core.silhouette_score, x, arr([0.2, 0.9, 1.0, 1.0]))
    raises(ValueError, "labels must be whole numbers; got 'NaN'", core.calinski_harabasz_score, x,
           arr([0.0, math.nan, 1.0, 1.0]))
    assert core.calinski_harabasz_score(x, arr([0.0, 0.0, 1.0, 1.0])) == pytest.approx(200.0)
    raises(ValueError, "labels must be of a type a group key reads (" + GROUP_TYPES + "), got Duration(Second)",
           core.silhouette_score, x, arr([0, 0, 1, 1], pa.duration("s")))
    raises(ValueError, "labels must not contain nulls", core.silhouette_score, x, arr([0, None, 1, 1], pa.int64()))
    for n in (3, 5):
        raises(ValueError, "labels length must match X row count", core.silhouette_score, x,
               arr([0, 1] * 3, pa.int64())[:n], "nope")
        raises(ValueError, "labels length must match X row count", core.calinski_harabasz_score, x,
               arr([0, 1] * 3, pa.int64())[:n])
    raises(ValueError, "Unknown distance metric 'nope'; expected euclidean|manhattan|cosine|correlation|chebyshev",
           core.silhouette_samples, x, arr([0, 0, 1, 1], pa.int64()), "nope")
    raises(ValueError, "calinski_harabasz_score requires at least 2 clusters and n > k", core.calinski_harabasz_score,
           tbl(v=[]), arr([], pa.int64()))
    with pytest.raises(TypeError):
        core.silhouette_score(x, arr([0, 0, 1, 1], pa.int64()), None)


# ---------------------------------------------------------------- regression diagnostics

def test_hat_matrix_stats_match_statsmodels():
    rng = np.random.default_rng(21)
    x = rng.normal(size=(40, 2))
    y = 1 + x @ [2.0, -1.0] + rng.normal(size=40)
    fit = OLS(y, np.column_stack([np.ones(40), x])).fit()
    infl = OLSInfluence(fit)
    got = table(core.hat_matrix_stats(from_matrix(x), arr(y), arr(fit.fittedvalues)))
    assert list(got) == ["studentized_residual", "cooks_distance", "leverage"]
    np.testing.assert_allclose(got["leverage"], infl.hat_matrix_diag, atol=1e-12)
    np.testing.assert_allclose(got["studentized_residual"], infl.resid_studentized_internal, atol=1e-10)
    np.testing.assert_allclose(got["cooks_distance"], infl.cooks_distance[0], atol=1e-10)


def test_hat_matrix_stats_cases():
    x = tbl(x=[1.0, 2.0, 3.0, 4.0])
    got = table(core.hat_matrix_stats(x, arr([1.0, 3.0, 2.0, 4.0]), arr([1.3, 2.1, 2.9, 3.7])))
    np.testing.assert_allclose(got["leverage"], [0.7, 0.3, 0.3, 0.7], atol=1e-12)
    s = math.sqrt(0.63)
    np.testing.assert_allclose(got["studentized_residual"], [-1 / math.sqrt(3), 0.9 / s, -0.9 / s, 1 / math.sqrt(3)],
                               atol=1e-9)
    np.testing.assert_allclose(got["cooks_distance"], [7 / 18, 27 / 98, 27 / 98, 7 / 18], atol=1e-9)
    singular = table(core.hat_matrix_stats(tbl(x=[0.0, 0.0, 0.0]), arr([1.0, 2.0, 3.0]), arr([0.0, 0.0, 0.0])))
    assert singular["leverage"] == [0.0] * 3 and singular["cooks_distance"] == [0.0] * 3
    np.testing.assert_allclose(singular["studentized_residual"], np.array([1, 2, 3]) / math.sqrt(14 / 3))
    perfect = table(core.hat_matrix_stats(x, arr([1.0, 2, 3, 4]), arr([1.0, 2, 3, 4])))
    assert perfect["studentized_residual"] == [0.0] * 4 and perfect["cooks_distance"] == [0.0] * 4
    assert table(core.hat_matrix_stats(tbl(x=[]), arr([]), arr([]))) == {
        "studentized_residual": [], "cooks_distance": [], "leverage": []}
    raises(ValueError, "y_true/y_pred length must match X row count", core.hat_matrix_stats,
           tbl(x=[1.0] * 5), arr([1.0] * 4), arr([1.0] * 5))
    raises(ValueError, "y_pred must hold numbers or Booleans, got Utf8", core.hat_matrix_stats, tbl(x=pa.array(["a"])),
           arr([1.0]), arr(["1"], pa.string()))
    raises(ValueError, "Column x must hold numbers or Booleans, got Utf8", core.hat_matrix_stats,
           tbl(x=pa.array([], pa.string())), arr([]), arr([]))


@pytest.mark.parametrize("offset", [0.0, 1e8, 1.7e9, 1.7e12])
def test_hat_matrix_stats_are_the_same_at_any_offset(offset):
    # The cross products of x = 1e8 + (0, 1, 2, 3) lost the spread: leverages [0.531, 0.281, ...].
    got = table(core.hat_matrix_stats(tbl(x=offset + np.arange(4.0)), arr([1.0, 3.0, 2.0, 4.0]),
                                      arr([1.3, 2.1, 2.9, 3.7])))
    np.testing.assert_allclose(got["leverage"], [0.7, 0.3, 0.3, 0.7], atol=1e-12)
    np.testing.assert_allclose(got["cooks_distance"], [7 / 18, 27 / 98, 27 / 98, 7 / 18], atol=1e-9)
    # 30 random points in epoch seconds and a second predictor: statsmodels on the same design
    # with the offset taken out (its leverages do not depend on it).
    rng = np.random.default_rng(int(offset) % 97)
    x = np.column_stack([offset + rng.uniform(0, 1000, 30), rng.normal(size=30)])
    y = rng.normal(size=30)
    fit = OLS(y, np.column_stack([np.ones(30), x - [offset, 0.0]])).fit()
    got = table(core.hat_matrix_stats(from_matrix(x), arr(y), arr(fit.fittedvalues)))
    np.testing.assert_allclose(got["leverage"], OLSInfluence(fit).hat_matrix_diag, atol=1e-12)
    assert sum(got["leverage"]) == pytest.approx(3.0, abs=1e-12)


@pytest.mark.parametrize(
    "cols",
    [dict(x=[0.1, 0.1, 0.1, 0.1]), dict(x=[1e8 + 0.5] * 4), dict(x=[1.0, 2.0, 4.0, 8.0], z=[2.0, 4.0, 8.0, 16.0]),
     dict(x=[1.0, 2.0, 4.0, 8.0], z=[1.0, 0.0, 3.0, 1.0], w=[5.0, 1.0, 2.0, 0.0], v=[0.0, 1.0, 0.0, 1.0])],
)
def test_hat_matrix_stats_of_a_singular_design_are_zeros(cols):
    # A constant column, collinear columns, fewer rows than design columns.
    got = table(core.hat_matrix_stats(tbl(**cols), arr([1.0, 2.0, 3.0, 5.0]), arr([2.0] * 4)))
    assert got["leverage"] == [0.0] * 4 and got["cooks_distance"] == [0.0] * 4


# ---------------------------------------------------------------- centred far from zero

def exact_sums(x, y):
    """The exact mean of x and the sums of products about the means, as fractions."""
    fx, fy = [Fraction(v) for v in x], [Fraction(v) for v in y]
    mx, my = sum(fx) / len(fx), sum(fy) / len(fy)
    dx, dy = [v - mx for v in fx], [v - my for v in fy]
    return dx, sum(a * a for a in dx), sum(a * b for a, b in zip(dx, dy)), sum(b * b for b in dy)


def sqrt_of(f):
    with localcontext() as ctx:
        ctx.prec = 40
        return (Decimal(f.numerator) / Decimal(f.denominator)).sqrt()


# Columns of values a few units apart far from zero (epoch microseconds): each kernel that takes
# a column's mean before its cross-products takes one exact for its values, so Pearson's r, the
# shares of variance of the PCA and the leverages agree with the exact fractions at any offset.
@pytest.mark.parametrize("offset", [0.0, 1e9, 1.7e12, 1e15, 1.7e15])
def test_centred_kernels_are_exact_far_from_zero(offset):
    rng = np.random.default_rng(5)
    base = rng.integers(0, 4, 2000).astype(float)
    y = base + rng.normal(0, 1, 2000)
    x = offset + base
    assert np.array_equal(x - offset, base)  # every value exact
    dx, sxx, sxy, syy = exact_sums(x, y)
    r = table(core.py_rank2d(tbl(x=x, y=y), "pearson"))["correlation"]
    assert r[1] == r[2] == pytest.approx(float(Decimal(sxy.numerator) / Decimal(sxy.denominator) / sqrt_of(sxx * syy)),
                                         rel=1e-12)
    # the eigenvalues of the 2 x 2 covariance, as shares of their sum
    half = (sxx + syy) / 2
    root = sqrt_of(((sxx - syy) / 2) ** 2 + sxy * sxy)
    total = Decimal(2 * half.numerator) / Decimal(half.denominator)
    top = Decimal(half.numerator) / Decimal(half.denominator) + root
    shares = table(core.pca_variance(tbl(x=x, y=y)))["explained_variance_ratio"]
    assert shares == pytest.approx([float(top / total), float(1 - top / total)], rel=1e-12)
    leverages = table(core.hat_matrix_stats(tbl(x=x), arr(y), arr(base)))["leverage"]
    exact = [float(Fraction(1, 2000) + d * d / sxx) for d in dx]
    assert leverages == pytest.approx(exact, rel=1e-12)
    assert sum(leverages) == pytest.approx(2.0, rel=1e-12)
    # rows centred on their own means (the correlation distance) keep their differences too
    rows = rng.integers(0, 4, size=(60, 5)).astype(float)
    labels = arr(np.repeat([0, 1, 2], 20), pa.int64())
    assert core.silhouette_score(from_matrix(offset + rows), labels, "correlation") == pytest.approx(
        metrics.silhouette_score(rows, labels.to_numpy(), metric="correlation"), rel=1e-12)


def test_a_column_one_unit_in_the_last_place_apart_is_read_by_its_differences():
    # 0.1 + 0.2 is one unit in the last place above 0.3: the column varies, and the leverages of
    # its design are those of its values (the one that differs stands alone: a leverage of 1).
    got = table(core.hat_matrix_stats(tbl(x=[0.3, 0.1 + 0.2, 0.3, 0.3]), arr([1.0, 2.0, 3.0, 5.0]), arr([2.0] * 4)))
    assert got["leverage"] == pytest.approx([1 / 3, 0.999999999999, 1 / 3, 1 / 3], rel=1e-12)


@pytest.mark.parametrize("bad", [math.nan, math.inf])
def test_hat_matrix_stats_with_nan_in_x_are_nan(bad):
    # Cook's distances were 0.0 beside NaN leverages.
    got = table(core.hat_matrix_stats(tbl(x=[1.0, 2.0, bad, 4.0, 5.0]), arr([1.0, 3.0, 2.0, 5.0, 4.0]),
                                      arr([1.0, 2.0, 3.0, 4.0, 5.0])))
    assert all(math.isnan(v) for column in got.values() for v in column)


@pytest.mark.parametrize("scale", [1e-300, 1e155, 1e300])
def test_residual_diagnostics_hold_at_any_unit_of_y(scale):
    # Squares of the residuals passed the largest double at 1e155 (residuals 0.0, Cook's distance
    # NaN) or vanished at 1e-300 (residuals 0.0): statsmodels on y in units of 1.
    rng = np.random.default_rng(21)
    x = rng.normal(size=(40, 2))
    y = 1 + x @ [2.0, -1.0] + rng.normal(size=40)
    fit = OLS(y, np.column_stack([np.ones(40), x])).fit()
    infl = OLSInfluence(fit)
    got = table(core.hat_matrix_stats(from_matrix(x), arr(y * scale), arr(fit.fittedvalues * scale)))
    np.testing.assert_allclose(got["studentized_residual"], infl.resid_studentized_internal, atol=1e-10)
    np.testing.assert_allclose(got["cooks_distance"], infl.cooks_distance[0], atol=1e-10)
    r = y - fit.fittedvalues
    want = r / np.std(r, ddof=1)
    np.testing.assert_allclose(values(core.studentized_residual_no_x(arr(y * scale), arr(fit.fittedvalues * scale))),
                               want, rtol=1e-10)


def test_studentized_residual_no_x():
    f = core.studentized_residual_no_x
    assert values(f(arr([1.0, 2, 3]), arr([0.0, 0, 0]))) == [1.0, 2.0, 3.0]
    assert values(f(arr([5.0]), arr([2.0]))) == [3.0]
    assert values(f(arr([2.0, 3, 4]), arr([1.0, 2, 3]))) == [0.0, 0.0, 0.0]
    assert values(f(arr([]), arr([]))) == []
    raises(ValueError, "y_true and y_pred must be the same length (3 != 2)", f, arr([1.0, 2, 3]), arr([0.0, 0]))
    raises(ValueError, "y_true must hold numbers or Booleans, got Utf8", f, arr(["1"], pa.string()), arr([1.0]))
    raises(ValueError, "y_pred must not contain nulls", f, arr([1.0]), arr([None], F))


# ---------------------------------------------------------------- numbers in any unit

# Scales and offsets against which the statistics stay as they are at scale 1 and offset 0.
UNITS = [(1e-200, 0.0), (1e-9, 0.0), (1.0, 0.0), (1e155, 0.0), (1.0, 1e6), (1.0, 1e15), (1e9, 1.7e18)]


@pytest.mark.parametrize("scale, offset", UNITS)
def test_statistics_hold_in_any_unit(scale, offset):
    rng = np.random.default_rng(12)
    x = rng.integers(0, 8, size=(600, 2)).astype(float)
    x[:, 1] -= 0.5 * x[:, 0]  # halves: every value is exact at every offset below
    labels = (x[:, 0] > 3).astype(np.int64)
    y = offset + scale * x
    if offset == 0.0:
        r = table(core.py_rank2d(from_matrix(y), "pearson"))["correlation"][1]
        assert r == pytest.approx(np.corrcoef(x[:, 0], x[:, 1])[0, 1], rel=1e-12)
    if scale == 1.0:  # squares of the spread stay within the doubles
        ranked = table(core.py_rank1d(from_matrix(y), "variance", None))
        assert sorted(ranked["score"]) == pytest.approx(sorted(np.var(x, axis=0)), rel=1e-12)
        ch = core.calinski_harabasz_score(from_matrix(y), arr(labels, pa.int64()))
        assert ch == pytest.approx(metrics.calinski_harabasz_score(x, labels), rel=1e-9)
    assert core.py_shapiro_w(arr(y[:, 0])) == pytest.approx(stats.shapiro(x[:, 0]).statistic, abs=2e-5)


def test_shapiro_ranks_a_constant_column_as_normal():
    got = table(core.py_rank1d(tbl(flat=[4.2] * 11, skew=[1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 50]), "shapiro", None))
    assert got["feature"][0] == "flat" and got["score"][0] == 1.0


# Integer columns past 2^53, where doubles no longer hold every integer: 2^62 and 2^62 + 1
# were one double, so ranks tied and correlations came out 0 or as rounding noise.
WIDE = [
    ("int64 near 2^62", pa.int64(), 2 ** 62),
    ("int64 near -2^62", pa.int64(), -(2 ** 62)),
    ("uint64 near 2^64", pa.uint64(), 2 ** 64 - 5000),
    ("int64 near 2^55", pa.int64(), 2 ** 55),
]


def wide_columns(base, typ, n=60, seed=3):
    rng = np.random.default_rng(seed)
    a = [base + int(v) for v in rng.integers(0, 1000, n)]
    c = [base + int(v) for v in rng.integers(0, 1000, n)]
    c = [base + (a[i] - base) // 2 + (c[i] - base) // 2 for i in range(n)]  # correlated with a
    return pa.array(a, typ), pa.array(c, typ), np.array([v - base for v in a]), np.array([v - base for v in c])


def test_rankdata_of_the_issue():
    got = pa.array(core.py_rankdata_average(pa.array([2 ** 62 + 1, 2 ** 62, 2 ** 62 + 3, 2 ** 62 + 1]))).to_pylist()
    assert got == [2.5, 1.0, 4.0, 2.5]  # scipy.stats.rankdata


@pytest.mark.parametrize("case, typ, base", WIDE, ids=[w[0] for w in WIDE])
def test_rankdata_ranks_integers_by_their_exact_values(case, typ, base):
    a, _, offsets, _ = wide_columns(base, typ)
    got = pa.array(core.py_rankdata_average(a)).to_numpy()
    np.testing.assert_array_equal(got, stats.rankdata(offsets))


@pytest.mark.parametrize("algorithm", ["pearson", "spearman", "kendall", "covariance"])
@pytest.mark.parametrize("case, typ, base", WIDE, ids=[w[0] for w in WIDE])
def test_rank2d_reads_integers_by_their_exact_values(algorithm, case, typ, base):
    a, c, da, dc = wide_columns(base, typ)
    got = table(core.py_rank2d(pa.record_batch({"a": a, "c": c}), algorithm))["correlation"]
    # scipy over the exact differences from the base (what every one of these reads alike)
    da, dc = da.astype(float), dc.astype(float)
    oracle = {"pearson": lambda u, v: stats.pearsonr(u, v).statistic,
              "spearman": lambda u, v: stats.spearmanr(u, v).statistic,
              "kendall": lambda u, v: stats.kendalltau(u, v).statistic,
              "covariance": lambda u, v: np.cov(u, v)[0, 1]}[algorithm]
    want = [oracle(u, v) for u in (da, dc) for v in (da, dc)]
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12)
