"""Special functions, dense matrices and pairwise distances of the regression layer against
scipy and numpy."""
import math

import numpy as np
import pytest
from scipy import special, stats
from scipy.spatial.distance import pdist

P = [1e-12, 1e-6, 0.001, 0.01, 0.025, 0.05, 0.2, 0.5, 0.7, 0.9, 0.975, 0.999, 1 - 1e-9]
DF = [1, 2, 3, 4.5, 7, 10, 30, 100, 1e4, 1e8]


@pytest.mark.parametrize("df", DF)
def test_student_t(testing, df):
    for p in P:
        assert testing.special_function("t_ppf", p, df) == pytest.approx(stats.t.ppf(p, df), rel=1e-10)
    for t in [-40, -3, -1, -0.1, 0, 0.5, 2, 8, 100]:
        assert testing.special_function("t_cdf", t, df) == pytest.approx(stats.t.cdf(t, df), rel=1e-10, abs=1e-300)


@pytest.mark.parametrize("level, df", [(0.95, 1), (0.95, 2), (0.9, 5), (0.99, 10), (0.8, 200)])
def test_two_sided_t(testing, level, df):
    expected = stats.t.ppf(1 - (1 - level) / 2, df)
    assert testing.special_function("t_two_sided", level, df) == pytest.approx(expected, rel=1e-12)


def test_normal(testing):
    for p in P:
        assert testing.special_function("normal_ppf", p) == pytest.approx(stats.norm.ppf(p), rel=1e-13)
        assert testing.special_function("acklam", p) == pytest.approx(stats.norm.ppf(p), rel=1.2e-9)
    for z in [-30, -5, -1, 0, 0.3, 2, 7]:
        assert testing.special_function("normal_cdf", z) == pytest.approx(stats.norm.cdf(z), rel=1e-12, abs=1e-300)
    assert testing.special_function("acklam", 0.5) == 0.0
    assert testing.special_function("acklam", 0.975) == pytest.approx(1.96, abs=5e-4)


@pytest.mark.parametrize("k", [0.5, 1, 2, 3, 10, 55.5, 1000])
def test_chi_square(testing, k):
    for p in P:
        assert testing.special_function("chi2_ppf", p, k) == pytest.approx(stats.chi2.ppf(p, k), rel=1e-10)
    for x in [1e-3, 0.5, 1, 5, 20, 100, 1500]:
        assert testing.special_function("chi2_cdf", x, k) == pytest.approx(stats.chi2.cdf(x, k), rel=1e-10, abs=1e-300)


@pytest.mark.parametrize("a, b", [(0.5, 0.5), (2, 3), (0.2, 7), (30, 0.5), (500, 800)])
def test_incomplete_beta_and_gamma(testing, a, b):
    for x in [0.001, 0.1, 0.3, 0.5, 0.77, 0.999]:
        v = testing.special_function("beta", x, a, b)
        assert v == pytest.approx(special.betainc(a, b, x), rel=1e-11, abs=1e-300)
        if 1e-300 < v < 1 - 1e-12:
            assert testing.special_function("beta_inv", v, a, b) == pytest.approx(x, rel=1e-9)
    for x in [0.01, 1, 3, 40]:
        assert testing.special_function("gamma_p", a, x) == pytest.approx(special.gammainc(a, x), rel=1e-11, abs=1e-300)
        assert testing.special_function("gamma_q", a, x) == pytest.approx(special.gammaincc(a, x), rel=1e-10, abs=1e-300)


@pytest.mark.parametrize("kind, args", [("t_ppf", (0.5, 0.0)), ("t_ppf", (1.5, 3.0)), ("chi2_ppf", (0.5, -1.0)),
                                        ("beta", (2.0, 1.0, 1.0)), ("normal_ppf", (math.nan,))])
def test_out_of_domain_is_nan(testing, kind, args):
    assert math.isnan(testing.special_function(kind, *args))


# ---------------------------------------------------------------- distances and matrices


@pytest.mark.parametrize("metric", ["euclidean", "manhattan", "cosine", "correlation", "chebyshev"])
def test_distances_against_pdist(testing, metric):
    m = np.random.default_rng(2).normal(size=(12, 5))
    scipy_metric = {"manhattan": "cityblock"}.get(metric, metric)
    got = testing.condensed_distances(list(m.ravel()), 12, 5, metric)
    np.testing.assert_allclose(got, pdist(m, scipy_metric), rtol=1e-12, atol=1e-15)


def test_distance_edge_cases(testing):
    rows = [0, 0, 3, 4, 0, 0]
    assert testing.condensed_distances(rows, 3, 2, "euclidean") == [5, 0, 5]
    assert testing.condensed_distances(rows, 3, 2, "manhattan") == [7, 0, 7]
    assert testing.condensed_distances(rows, 3, 2, "chebyshev") == [4, 0, 4]
    assert testing.condensed_distances([1, 0, 0, 0], 2, 2, "cosine") == [0]
    assert testing.condensed_distances([1, 0, -1, 0], 2, 2, "cosine") == [2]
    assert testing.condensed_distances([1, 2, 3, 3, 2, 1], 2, 3, "correlation") == [2]
    assert testing.condensed_distances([1, 2, 3, 5, 5, 5], 2, 3, "correlation") == [0]
    assert testing.condensed_distances([1, 2], 1, 2, "euclidean") == []
    assert testing.condensed_distances([], 4, 0, "euclidean") == [0] * 6
    with pytest.raises(ValueError, match="more than the limit"):
        testing.condensed_distances([], 40000, 0, "euclidean")


def test_hat_diagonal(testing):
    rng = np.random.default_rng(3)
    x = np.column_stack([np.ones(20), rng.normal(size=20), rng.normal(size=20)])
    expected = np.diag(x @ np.linalg.inv(x.T @ x) @ x.T)
    np.testing.assert_allclose(testing.matrix_function("hat_diagonal", list(x.ravel()), 20, 3), expected, rtol=1e-12)
    np.testing.assert_allclose(testing.matrix_function("hat_diagonal", [1, 1, 1, 2, 1, 3], 3, 2), [5 / 6, 1 / 3, 5 / 6])
    assert testing.matrix_function("hat_diagonal", [1, 0, 1, 0, 1, 0], 3, 2) == [0, 0, 0]
    assert testing.matrix_function("hat_diagonal", [1.0], 1, 1) == [0.999999999999]


def test_correlation_matrix(testing):
    rng = np.random.default_rng(4)
    x = rng.normal(size=(15, 4))
    got = np.array(testing.matrix_function("correlation_matrix", list(x.ravel()), 15, 4)).reshape(4, 4)
    np.testing.assert_allclose(got, np.corrcoef(x.T), rtol=1e-12, atol=1e-15)
    # a column that does not vary (or no rows): undefined, with itself too
    const = testing.matrix_function("correlation_matrix", [0, 5, 1, 5, 1, 5, 0, 5], 4, 2)
    assert const[0] == 1 and all(math.isnan(v) for v in const[1:])
    assert all(math.isnan(v) for v in testing.matrix_function("correlation_matrix", [], 0, 2))


def test_mat_from_flat_message(testing):
    with pytest.raises(ValueError) as e:
        testing.matrix_function("hat_diagonal", [1, 2, 3, 4, 5], 2, 3)
    assert str(e.value) == "mat_from_flat: data length mismatch \u2014 expected 6 (2\u00d73), got 5"
