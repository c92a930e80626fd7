"""The Glm, Logistic and Robust transforms against statsmodels (GLM, Logit, RLM with Huber's H1
covariance), their degenerate inputs and messages."""
import json
import math

import numpy as np
import pyarrow as pa
import pytest
import statsmodels.api as sm
from scipy.stats import norm

import tarvex

NAN = math.nan
L = sm.families.links


def run(testing, data, transform):
    if isinstance(data, pa.RecordBatch):
        data = pa.RecordBatchReader.from_batches(data.schema, [data])
    chart = tarvex.ChartSpec(mark="line", transforms=[transform])
    out = testing.run_chain(data, chart_json=chart.to_json())
    return pa.record_batch(out["__final__"])


def col(batch, name):
    return batch.column(name).to_numpy(zero_copy_only=False)


def table(x, y):
    return pa.record_batch({"x": pa.array(x, pa.float64()), "y": pa.array(y, pa.float64())})


def warning_of(batch):
    meta = batch.schema.metadata or {}
    return meta.get(b"warning", b"").decode() or None


X = np.random.default_rng(2024).uniform(0, 2, 60)
SEEDS = {"gaussian": 1, "binomial": 2, "poisson": 3, "gamma": 4, "inverse_gaussian": 9}


def sample(family, x=X):
    RNG = np.random.default_rng(SEEDS[family])
    if family == "gaussian":
        return 1 + x + RNG.normal(scale=0.5, size=len(x))
    if family == "binomial":
        return (RNG.uniform(size=len(x)) < 0.2 + 0.3 * x).astype(float)
    if family == "poisson":
        return RNG.poisson(1 + 2 * x).astype(float)
    if family == "gamma":
        return RNG.gamma(2.0, (1 + x) / 2.0)
    return RNG.wald(1 + x, 5.0)


GLM_CASES = [
    ("gaussian", "identity", sm.families.Gaussian(L.Identity())),
    ("gaussian", "log", sm.families.Gaussian(L.Log())),
    ("binomial", "logit", sm.families.Binomial(L.Logit())),
    ("binomial", "probit", sm.families.Binomial(L.Probit())),
    ("poisson", "log", sm.families.Poisson(L.Log())),
    ("poisson", "sqrt", sm.families.Poisson(L.Sqrt())),
    ("poisson", "identity", sm.families.Poisson(L.Identity())),
    ("gamma", "inverse", sm.families.Gamma(L.InversePower())),
    ("gamma", "log", sm.families.Gamma(L.Log())),
    ("gamma", "identity", sm.families.Gamma(L.Identity())),
    ("inverse_gaussian", "inverse_squared", sm.families.InverseGaussian(L.InverseSquared())),
    ("inverse_gaussian", "log", sm.families.InverseGaussian(L.Log())),
]


@pytest.mark.filterwarnings("ignore")  # the oracle's domain and overflow warnings
@pytest.mark.parametrize("family, link, sm_family", GLM_CASES, ids=[f"{f}-{l}" for f, l, _ in GLM_CASES])
def test_glm_against_statsmodels(testing, family, link, sm_family):
    y = sample(family)
    out = run(testing, table(X, y), tarvex.Glm("x", "y", family=family, link=link, ci=0.9, n_grid=7, tol=1e-13,
                                               max_iter=200))
    g = col(out, "x")
    res = sm.GLM(y, sm.add_constant(X), family=sm_family).fit(tol=1e-13, maxiter=200)
    frame = res.get_prediction(sm.add_constant(g)).summary_frame(alpha=0.1)
    np.testing.assert_allclose(col(out, "y"), frame["mean"], atol=1e-6, rtol=1e-6)
    lo = np.minimum(frame["mean_ci_lower"], frame["mean_ci_upper"]).to_numpy()
    hi = np.maximum(frame["mean_ci_lower"], frame["mean_ci_upper"]).to_numpy()
    ok = np.isfinite(lo) & np.isfinite(hi)  # statsmodels gives NaN where eta leaves the link's domain
    assert ok.sum() >= 5
    np.testing.assert_allclose(col(out, "ci_lower")[ok], lo[ok], atol=1e-6, rtol=1e-6)
    np.testing.assert_allclose(col(out, "ci_upper")[ok], hi[ok], atol=1e-6, rtol=1e-6)
    assert (col(out, "ci_lower") <= col(out, "ci_upper")).all()
    assert warning_of(out) is None


def test_glm_exact_line_and_grid(testing):
    out = run(testing, table([3, 1], [7, 3]), tarvex.Glm("x", "y", n_grid=3))
    assert list(col(out, "x")) == [1, 2, 3]
    np.testing.assert_allclose(col(out, "y"), [3, 5, 7])
    assert np.isnan(col(out, "ci_lower")).all() and np.isnan(col(out, "ci_upper")).all()
    out = run(testing, table([3, 1, 2], [7, 3, 5]), tarvex.Glm("x", "y", n_grid=1))
    assert list(col(out, "x")) == [1]
    assert out.schema == pa.schema([(c, pa.float64()) for c in ["x", "y", "ci_lower", "ci_upper"]])


def test_glm_rows_used(testing):
    data = pa.record_batch({"x": pa.array([0.0, 1.0, None, NAN, 2.0, 3.0]),
                            "y": pa.array([1.0, 2.0, 50.0, 60.0, None, 4.0])})
    out = run(testing, data, tarvex.Glm("x", "y", n_grid=2))
    res = sm.OLS([1.0, 2.0, 4.0], sm.add_constant([0.0, 1.0, 3.0])).fit()
    np.testing.assert_allclose(col(out, "y"), res.params[0] + res.params[1] * np.array([0.0, 3.0]))


def test_glm_decreasing_link_band_is_ordered(testing):
    y = sample("gamma")
    out = run(testing, table(X, y), tarvex.Glm("x", "y", family="gamma", ci=0.95, n_grid=5))
    assert (col(out, "ci_lower") < col(out, "y")).all() and (col(out, "y") < col(out, "ci_upper")).all()


def test_glm_gaussian_band_scales_with_the_noise(testing):
    rng = np.random.default_rng(1)
    x = np.linspace(0, 1, 30)
    widths = []
    for scale in (0.1, 1.0):
        y = 2 * x + rng.normal(scale=scale, size=30)
        out = run(testing, table(x, y), tarvex.Glm("x", "y", ci=0.95, n_grid=3))
        widths.append(col(out, "ci_upper")[1] - col(out, "ci_lower")[1])
    assert widths[1] > 5 * widths[0]


@pytest.mark.parametrize("data, glm, message", [
    (table([0, 1], [0, 1]), tarvex.Glm("a", "y"), "Glm: column 'a' not found"),
    (table([0, 1], [0, 1]), tarvex.Glm("x", "b"), "Glm: column 'b' not found"),
    (pa.record_batch({"x": ["0", "1"], "y": [0.0, 1.0]}), tarvex.Glm("x", "y"), "Glm: 'x' must hold numbers, dates or times"),
    (table([0], [0]), tarvex.Glm("x", "y"), "Glm: need at least 2 non-null observations"),
    (table([0, 1, 2], [1, 2.5, 3]), tarvex.Glm("x", "y", family="poisson"),
     "Glm: poisson family requires non-negative integer y; found 2.5"),
    (table([0, 1, 2], [1, -1, 3]), tarvex.Glm("x", "y", family="poisson"),
     "Glm: poisson family requires non-negative integer y; found -1"),
    (table([0, 1, 2], [1, 0, 3]), tarvex.Glm("x", "y", family="gamma"),
     "Glm: gamma family requires strictly positive y; found 0"),
    (table([0, 1, 2], [1, 0, 3]), tarvex.Glm("x", "y", family="inverse_gaussian"),
     "Glm: inverse_gaussian family requires strictly positive y; found 0"),
    (table([0, 1, 2], [1, 0.5, 0]), tarvex.Glm("x", "y", family="binomial"),
     "Glm: binomial family requires binary y (0 or 1); found 0.5"),
    # numbers in messages are written shortest-round-trip, with an exponent far from 1
    (table([0, 1, 2], [1, 1e300, 0]), tarvex.Glm("x", "y", family="binomial"),
     "Glm: binomial family requires binary y (0 or 1); found 1e+300"),
    (table([0, 1, 2], [1, 1e-310, 3]), tarvex.Glm("x", "y", family="poisson"),
     "Glm: poisson family requires non-negative integer y; found 1e-310"),
    (table([0, 1, 2], [1, -2.5e-7, 3]), tarvex.Glm("x", "y", family="gamma"),
     "Glm: gamma family requires strictly positive y; found -2.5e-7"),
    (table([2, 2, 2], [1, 2, 3]), tarvex.Glm("x", "y"),
     "Glm: singular design (X'WX has zero determinant); x has zero variance"),
    (table([-2, -1, 1, 2], [0, 0, 1, 1]), tarvex.Glm("x", "y", family="binomial"),
     "Glm: perfect separation detected (x separates y = 0 from y = 1)"),
    (table([0, 1, 2], [1, 2, 3]), tarvex.Glm("x", "y", n_grid=2 ** 40),
     "Glm: n_grid = 1099511627776 grid points is more than the limit of 10000000"),
])
def test_glm_errors(testing, data, glm, message):
    with pytest.raises(ValueError) as e:
        run(testing, data, glm)
    assert str(e.value) == message


def test_glm_json_spec_checks(testing):
    fields = '"x": "x", "y": "y", "max_iter": 25, "tol": 1e-8'
    transforms = '[{"type": "glm", %s, "family": "binomial", "link": "identity", "n_grid": 5}]' % fields
    data = pa.RecordBatchReader.from_batches(table([0, 1], [0, 1]).schema, [table([0, 1], [0, 1])])
    with pytest.raises(ValueError) as e:
        testing.run_chain(data, transforms_json=transforms)
    assert str(e.value) == "Glm: family 'binomial' incompatible with link 'identity'; valid links: ['logit', 'probit', 'log']"
    # the link is refused before the columns are looked at
    transforms = ('[{"type": "glm", "x": "nope", "y": "y", "max_iter": 25, "tol": 1e-8, "family": "binomial", '
                  '"link": "identity", "n_grid": 5}]')
    data = pa.RecordBatchReader.from_batches(table([0, 1], [0, 1]).schema, [table([0, 1], [0, 1])])
    with pytest.raises(ValueError) as e:
        testing.run_chain(data, transforms_json=transforms)
    assert str(e.value).startswith("Glm: family 'binomial' incompatible with link 'identity'")
    transforms = '[{"type": "glm", %s, "family": "gaussian", "link": "identity", "n_grid": 0}]' % fields
    data = pa.RecordBatchReader.from_batches(table([0, 1], [0, 1]).schema, [table([0, 1], [0, 1])])
    out = pa.record_batch(testing.run_chain(data, transforms_json=transforms)["__final__"])
    assert out.num_rows == 1


def test_glm_warns_when_it_does_not_converge(testing):
    y = sample("gamma")
    out = run(testing, table(X, y), tarvex.Glm("x", "y", family="gamma", link="identity", max_iter=1))
    assert warning_of(out) == "Glm: IRLS did not converge in 1 iterations; the last iterate is used"


# ---------------------------------------------------------------- at any origin and unit of x

# Quarters in [0, 8]: every x and every grid point of n_grid = 9 is exact at each offset, so
# the curves at all offsets lie on the same points.
XQ = np.concatenate([[0.0, 8.0], np.random.default_rng(47).integers(0, 33, 58) / 4.0])
PLACES = [0.0, 1e5, 1e8, 1.7e9, 1.7e12, "x1e-9"]
ALL_LINKS = [(f, l) for f, links in [("gaussian", ["identity", "log", "inverse"]), ("binomial", ["logit", "probit", "log"]),
                                     ("poisson", ["log", "identity", "sqrt"]), ("gamma", ["inverse", "identity", "log"]),
                                     ("inverse_gaussian", ["inverse_squared", "identity", "log"])] for l in links]
SM_FAMILY = {"gaussian": sm.families.Gaussian, "binomial": sm.families.Binomial, "poisson": sm.families.Poisson,
             "gamma": sm.families.Gamma, "inverse_gaussian": sm.families.InverseGaussian}
SM_LINK = {"identity": L.Identity, "log": L.Log, "logit": L.Logit, "probit": L.Probit, "inverse": L.InversePower,
           "inverse_squared": L.InverseSquared, "sqrt": L.Sqrt}


def glm_case(family, link):
    y = sample(family, XQ / 4)

    def oracle(x, g):
        res = sm.GLM(y, sm.add_constant(x), family=SM_FAMILY[family](SM_LINK[link]())).fit(tol=1e-13, maxiter=200)
        f = res.get_prediction(sm.add_constant(g)).summary_frame(alpha=0.1)
        lo, hi = f["mean_ci_lower"].to_numpy(), f["mean_ci_upper"].to_numpy()
        return {"y": f["mean"].to_numpy(), "ci_lower": np.minimum(lo, hi), "ci_upper": np.maximum(lo, hi)}

    return y, tarvex.Glm("x", "y", family=family, link=link, ci=0.9, n_grid=9, tol=1e-13, max_iter=200), oracle


def logit_oracle(x, y, g):
    """statsmodels' logistic curve and 95 % band at g."""
    res = sm.Logit(y, sm.add_constant(x)).fit(disp=0, tol=1e-12)
    design = sm.add_constant(g)
    eta = design @ res.params
    se = np.sqrt(np.einsum("ij,jk,ik->i", design, res.cov_params(), design))
    z = norm.ppf(0.975)
    f = lambda e: 1 / (1 + np.exp(-e))
    return {"y": f(eta), "ci_lower": f(eta - z * se), "ci_upper": f(eta + z * se)}


def logistic_case():
    y = (np.random.default_rng(7).uniform(size=60) < 1 / (1 + np.exp(-(XQ - 4) * 0.8))).astype(float)
    return y, tarvex.Logistic("x", "y", ci=0.95, n_grid=9, tol=1e-12), lambda x, g: logit_oracle(x, y, g)


def robust_fit(x, y):
    return sm.RLM(y, sm.add_constant(x), M=sm.robust.norms.HuberT(t=1.345)).fit(
        scale_est=mad_scale, cov="H1", conv="coefs", tol=1e-13, maxiter=200)


def robust_case(output):
    y = 2 * XQ + 1 + np.random.default_rng(17).standard_t(2, size=60)
    y[-1] = 100.0

    def fitted(x, g):
        res = robust_fit(x, y)
        design = sm.add_constant(g)
        fit = design @ res.params
        se = np.sqrt(np.einsum("ij,jk,ik->i", design, res.bcov_scaled, design))
        z = norm.ppf(0.95)
        return {"y": fit, "ci_lower": fit - z * se, "ci_upper": fit + z * se}

    def residuals(x, g):
        return {"residual": robust_fit(x, y).resid}

    if output == "fitted":
        return y, tarvex.Robust("x", "y", ci=0.9, n_grid=9, tol=1e-13, max_iter=200), fitted
    return y, tarvex.Robust("x", "y", output="residuals", tol=1e-13, max_iter=200), residuals


FIT_CASES = {**{f"glm-{f}-{l}": (lambda f=f, l=l: glm_case(f, l)) for f, l in ALL_LINKS},
             "logistic": logistic_case, "robust-fitted": lambda: robust_case("fitted"),
             "robust-residuals": lambda: robust_case("residuals")}


@pytest.mark.filterwarnings("ignore")  # the oracle's domain and overflow warnings
@pytest.mark.parametrize("place", PLACES, ids=str)
@pytest.mark.parametrize("case", FIT_CASES)
def test_fits_at_any_origin_and_unit_of_x(testing, case, place):
    # Against statsmodels fitted on x - offset (or on x before the scaling), and the same curve,
    # band and residuals as at offset 0.
    y, transform, oracle = FIT_CASES[case]()
    x, back = (XQ * 1e-9, lambda v: v * 1e9) if place == "x1e-9" else (XQ + place, lambda v: v - place)
    out = run(testing, table(x, y), transform)
    at_zero = run(testing, table(XQ, y), transform)
    np.testing.assert_allclose(back(col(out, "x")), col(at_zero, "x"), rtol=1e-15, atol=1e-15 * (place != 0))
    for name, want in oracle(back(x), back(col(out, "x"))).items():
        got = col(out, name)
        ok = np.isfinite(want)  # statsmodels gives NaN where eta leaves the link's domain
        assert ok.sum() >= 7
        np.testing.assert_allclose(got[ok], want[ok], rtol=1e-6, atol=1e-6 * np.abs(want[ok]).max())
        np.testing.assert_allclose(got, col(at_zero, name), rtol=1e-9, atol=1e-12 * np.abs(got).max())
    assert warning_of(out) is None


# ---------------------------------------------------------------- at any unit of y

YU = np.array([2.1, 1.7, 2.6, 1.2, 1.9, 1.4, 1.1, 1.6, 1.3, 1.0, 1.2, 0.9])


@pytest.mark.filterwarnings("ignore")  # the oracle's domain and overflow warnings
@pytest.mark.parametrize("unit", [1e-12, 1e-9, 1e-6, 1e6, 1e9, 1e12], ids=str)
def test_glm_fits_alike_in_any_unit_of_y(testing, unit):
    # The fit of y in units of 1 (statsmodels) scaled by the unit; Poisson counts are scaled by
    # the unit only, their band against statsmodels on the scaled counts.
    x = np.arange(12.0)
    for family, link in ALL_LINKS:
        if family == "binomial" or (family == "poisson" and unit < 1):
            continue
        y = np.round(YU * 4) if family == "poisson" else YU
        glm = tarvex.Glm("x", "y", family=family, link=link, ci=0.9, n_grid=5, tol=1e-13, max_iter=200)
        out = run(testing, table(x, y * unit), glm)
        sm_family = SM_FAMILY[family](SM_LINK[link]())
        g = sm.add_constant(col(out, "x"))
        if family == "poisson":
            res = sm.GLM(y * unit, sm.add_constant(x), family=sm_family).fit(tol=1e-13 * unit, maxiter=200)
            f, back = res.get_prediction(g).summary_frame(alpha=0.1), 1.0
        else:
            res = sm.GLM(y, sm.add_constant(x), family=sm_family).fit(tol=1e-13, maxiter=200)
            f, back = res.get_prediction(g).summary_frame(alpha=0.1), unit
        lo, hi = f["mean_ci_lower"].to_numpy(), f["mean_ci_upper"].to_numpy()
        for name, want in [("y", f["mean"].to_numpy()), ("ci_lower", np.minimum(lo, hi)), ("ci_upper", np.maximum(lo, hi))]:
            np.testing.assert_allclose(col(out, name) / back, want, rtol=1e-6, err_msg=f"{family}-{link} {name}")
        assert warning_of(out) is None


# ---------------------------------------------------------------- Logistic


def test_logistic_against_statsmodels(testing):
    rng = np.random.default_rng(7)
    x = rng.uniform(0, 5, 80)
    y = (rng.uniform(size=80) < 1 / (1 + np.exp(-(x - 2.5) * 1.3))).astype(float)
    out = run(testing, table(x, y), tarvex.Logistic("x", "y", ci=0.95, n_grid=9, tol=1e-12))
    want = logit_oracle(x, y, col(out, "x"))
    np.testing.assert_allclose(col(out, "y"), want["y"], atol=1e-9)
    np.testing.assert_allclose(col(out, "ci_lower"), want["ci_lower"], atol=1e-8)
    np.testing.assert_allclose(col(out, "ci_upper"), want["ci_upper"], atol=1e-8)
    assert (np.diff(col(out, "y")) > 0).all()


def test_logistic_overlapping_classes(testing):
    out = run(testing, table([1, 2, 3, 4], [0, 1, 0, 1]), tarvex.Logistic("x", "y", n_grid=4))
    assert (np.diff(col(out, "y")) > 0).all() and np.isnan(col(out, "ci_lower")).all()
    out = run(testing, table([1, 2, 3, 4], [0, 1, 0, 1]), tarvex.Logistic("x", "y", n_grid=1))
    assert list(col(out, "x")) == [1.0]


def test_logistic_one_iteration_on_separated_data(testing):
    out = run(testing, table([-2, -1, 1, 2], [0, 0, 1, 1]), tarvex.Logistic("x", "y", max_iter=1, n_grid=2))
    np.testing.assert_allclose(col(out, "y"), 1 / (1 + np.exp(-1.2 * np.array([-2.0, 2.0]))))
    assert warning_of(out) == "Logistic: IRLS did not converge in 1 iterations; the last iterate is used"


@pytest.mark.parametrize("data, logistic, message", [
    (table([0, 1, 2], [0, 0.5, 1]), tarvex.Logistic("x", "y"), "Logistic: y must be binary (only 0 or 1); found value 0.5"),
    (table([0], [0.5]), tarvex.Logistic("x", "y"), "Logistic: y must be binary (only 0 or 1); found value 0.5"),
    (table([0, 1], [1e300, 0]), tarvex.Logistic("x", "y"),
     "Logistic: y must be binary (only 0 or 1); found value 1e+300"),
    (table([0], [1]), tarvex.Logistic("x", "y"), "Logistic: need at least 2 non-null observations"),
    (table([1, 1, 1], [0, 1, 0]), tarvex.Logistic("x", "y"),
     "Logistic: singular design (X'WX has zero determinant); x has zero variance"),
    # Separated classes: the weighted system collapses, and that is reported as separation.
    (table([-2, -1, 1, 2], [0, 0, 1, 1]), tarvex.Logistic("x", "y"),
     "Logistic: perfect separation detected (x separates y = 0 from y = 1)"),
    (table([-2, -1, 1, 2], [0, 0, 1, 1]), tarvex.Logistic("x", "y", max_iter=10),
     "Logistic: perfect separation detected (model classifies every observation with probability > 0.999)"),
    (table([0, 1, 2, 3], [0, 0, 0, 0]), tarvex.Logistic("x", "y"),
     "Logistic: perfect separation detected (y holds a single class)"),
    (pa.record_batch({"x": [0.0], "y": ["a"]}), tarvex.Logistic("x", "y"), "Logistic: 'y' must hold numbers, dates or times"),
    (table([0], [0]), tarvex.Logistic("x", "z"), "Logistic: column 'z' not found"),
])
def test_logistic_errors(testing, data, logistic, message):
    with pytest.raises(ValueError) as e:
        run(testing, data, logistic)
    assert str(e.value) == message


# ---------------------------------------------------------------- Robust


def mad_scale(model, resid):
    return 1.4826 * np.median(np.abs(resid - np.median(resid)))


def test_robust_against_statsmodels_h1(testing):
    rng = np.random.default_rng(17)
    x = rng.uniform(0, 5, 80)
    y = 2 * x + 1 + rng.standard_t(2, size=80)
    out = run(testing, table(x, y), tarvex.Robust("x", "y", ci=0.9, n_grid=9, tol=1e-13, max_iter=200))
    res = sm.RLM(y, sm.add_constant(x), M=sm.robust.norms.HuberT(t=1.345)).fit(
        scale_est=mad_scale, cov="H1", conv="coefs", tol=1e-13, maxiter=200)
    g = col(out, "x")
    design = sm.add_constant(g)
    fitted = design @ res.params
    se = np.sqrt(np.einsum("ij,jk,ik->i", design, res.bcov_scaled, design))
    z = norm.ppf(0.95)
    np.testing.assert_allclose(col(out, "y"), fitted, atol=1e-9)
    np.testing.assert_allclose(col(out, "ci_lower"), fitted - z * se, atol=1e-7)
    np.testing.assert_allclose(col(out, "ci_upper"), fitted + z * se, atol=1e-7)
    resid = run(testing, table(x, y), tarvex.Robust("x", "y", output="residuals", tol=1e-13, max_iter=200))
    np.testing.assert_allclose(col(resid, "residual"), res.resid, atol=1e-9)


def test_robust_outlier(testing):
    x = np.arange(1.0, 11.0)
    y = x.copy()
    y[-1] = 100.0
    out = run(testing, table(x, y), tarvex.Robust("x", "y", n_grid=2))
    np.testing.assert_allclose(col(out, "y"), [1.0, 10.0], atol=1e-7)
    resid = col(run(testing, table(x, y), tarvex.Robust("x", "y", output="residuals")), "residual")
    assert resid[-1] == pytest.approx(90.0, abs=1e-6) and np.abs(resid[:-1]).max() < 1e-6


@pytest.mark.parametrize("unit", [1e-200, 1e-9, 1e-6, 1.0, 1e6, 1e200])
def test_robust_fits_alike_in_any_unit(testing, unit):
    # The band's squared scale passed the largest double at 1e200 (NaN) and vanished at 1e-200 (0).
    x = np.arange(1.0, 11.0)
    y = x.copy()
    y[-1] = 100.0
    out = run(testing, table(x, y * unit), tarvex.Robust("x", "y", n_grid=2))
    np.testing.assert_allclose(np.array(col(out, "y")) / unit, [1.0, 10.0], atol=1e-7)
    y = y + np.random.default_rng(2).normal(0, 0.3, 10)
    out = run(testing, table(x, y * unit), tarvex.Robust("x", "y", n_grid=2, ci=0.9))
    at_one = run(testing, table(x, y), tarvex.Robust("x", "y", n_grid=2, ci=0.9))
    for name in ("y", "ci_lower", "ci_upper"):
        np.testing.assert_allclose(col(out, name) / unit, col(at_one, name), rtol=1e-9)


def test_robust_warns_when_it_does_not_converge(testing):
    x = np.arange(1.0, 11.0)
    y = x.copy()
    y[-1] = 100.0
    out = run(testing, table(x, y), tarvex.Robust("x", "y", max_iter=1))
    assert warning_of(out) == "Robust: the Huber iterations did not converge in 1 solves; the last iterate is used"
    out = run(testing, table(x, y), tarvex.Robust("x", "y", max_iter=1, output="residuals"))
    assert warning_of(out) is not None
    noisy = 2 * x + 1 + np.random.default_rng(0).normal(size=10)
    assert warning_of(run(testing, table(x, noisy), tarvex.Robust("x", "y"))) is None


# max_iter is a cap, not a request: a fit stops where it converges, and one that has not
# converged by the limit of 10000 iterations stops there, saying so with what the last
# iteration still changed.
CAPPED = [
    ("Glm", lambda **k: tarvex.Glm("x", "y", family="poisson", **k), sample("poisson"),
     "Glm: IRLS stopped at the limit of 10000 iterations", "the relative deviance"),
    ("Logistic", lambda **k: tarvex.Logistic("x", "y", **k), sample("binomial"),
     "Logistic: IRLS stopped at the limit of 10000 iterations", "the log-likelihood"),
    ("Robust", lambda **k: tarvex.Robust("x", "y", **k), sample("gaussian"),
     "Robust: the Huber iterations stopped at the limit of 10000 solves", "the coefficients (in spreads of y)"),
]


@pytest.mark.parametrize("name, fit, y, start, measure", CAPPED, ids=[c[0] for c in CAPPED])
def test_max_iter_past_the_limit_is_a_cap(testing, name, fit, y, start, measure):
    converged = run(testing, table(X, y), fit(max_iter=100, n_grid=7))
    assert warning_of(converged) is None
    for max_iter in (10000, 10001, 20000, 2**63):
        out = run(testing, table(X, y), fit(max_iter=max_iter, n_grid=7))
        assert warning_of(out) is None, max_iter
        assert list(col(out, "x")) == list(col(converged, "x")) and list(col(out, "y")) == list(col(converged, "y"))
    # A tolerance of 0 (a stored chart's: the constructors take none) is never met: the fit
    # runs the limit's iterations, and the warning names them, max_iter and the change left.
    def never_met(max_iter):
        [step] = json.loads(tarvex.ChartSpec(mark="line", transforms=[fit(max_iter=max_iter, n_grid=7)]).to_json())[
            "transforms"]
        step["tol"] = 0.0
        data = table(X, y)
        data = pa.RecordBatchReader.from_batches(data.schema, [data])
        return pa.record_batch(testing.run_chain(data, transforms_json=json.dumps([step]))["__final__"])

    out = never_met(20000)
    np.testing.assert_allclose(col(out, "y"), col(converged, "y"), rtol=1e-6)
    warning = warning_of(out)
    assert warning.startswith(f"{start} (max_iter = 20000) without converging: the last "), warning
    assert f" changed {measure} by " in warning and warning.endswith(" (tol 0); the last iterate is used")
    at_limit = warning_of(never_met(10000))
    unit = "solves" if name == "Robust" else "iterations"
    assert at_limit.endswith(f" did not converge in 10000 {unit}; the last iterate is used")
    # The chart of the issue draws, converged, without a warning.
    chart = tarvex.ChartSpec(mark="line", x="x", y="y", transforms=[fit(max_iter=20000)])
    assert "<svg" in tarvex.render_svg(chart, table(X, y), viewport=(200, 150))


def test_robust_exact_line(testing):
    x = np.arange(1.0, 6.0)
    out = run(testing, table(x, 2 * x + 1), tarvex.Robust("x", "y", n_grid=5, ci=0.95))
    np.testing.assert_allclose(col(out, "y"), 2 * x + 1)
    assert np.isnan(col(out, "ci_lower")).all()


def test_robust_degenerate(testing):
    # (no line through one point, or through points of one x: said, where a grid of NaN stood)
    for x, y, has in [([1.0], [2.0], 1), ([3, 3, 3], [1, 2, 3], 1), ([], [], 0)]:
        out = run(testing, table(x, y), tarvex.Robust("x", "y", n_grid=4))
        assert out.num_rows == 0 and out.schema.names == ["x", "y", "ci_lower", "ci_upper"]
        assert out.schema.metadata == {
            b"warning": b"Robust: a linear fit needs at least 2 points with distinct x; the group has %d" % has}
    out = run(testing, table([1.0], [2.0]), tarvex.Robust("x", "y", output="residuals", inject_zero_ref=True,
                                                         inject_metrics=True))
    assert out.num_rows == 0 and out.schema.names == ["x", "residual", "_ref_zero", "_metrics_text", "_metrics_y"]
    out = run(testing, table([3, 3, 3], [1, 2, 3]), tarvex.Robust("x", "y", output="residuals"))
    assert list(col(out, "x")) == [3, 3, 3] and np.isnan(col(out, "residual")).all()
    # All x equal but a usable x_range: a grid, no band (no spread in x).
    out = run(testing, table([3, 3, 3], [1, 2, 3]), tarvex.Robust("x", "y", n_grid=2, x_range=(0, 1), ci=0.9))
    assert list(col(out, "x")) == [0, 1]


def test_robust_x_range(testing):
    x = np.arange(1.0, 6.0)
    out = run(testing, table(x, 2 * x), tarvex.Robust("x", "y", n_grid=3, x_range=(0, 10)))
    assert list(col(out, "x")) == [0, 5, 10]
    for bad in [(5, 5), (3, 1)]:
        out = run(testing, table(x, 2 * x), tarvex.Robust("x", "y", n_grid=2, x_range=bad))
        assert list(col(out, "x")) == [1, 5]


def test_robust_columns_and_metrics(testing):
    x = np.arange(1.0, 11.0)
    y = x + np.array([0.1, -0.2, 0.3, 0.0, -0.1, 0.2, -0.3, 0.1, 0.0, 5.0])
    out = run(testing, table(x, y), tarvex.Robust("x", "y", output="residuals", inject_zero_ref=True,
                                                 inject_metrics=True))
    assert out.schema.names == ["x", "residual", "_ref_zero", "_metrics_text", "_metrics_y"]
    r = col(out, "residual")
    texts = out.column("_metrics_text").to_pylist()
    assert texts[:9] == [None] * 9
    sst = np.sum((y - y.mean()) ** 2)
    assert texts[9] == "R\u00b2 %.3f\nRMSE %.3f\nMAE %.3f" % (1 - np.sum(r ** 2) / sst, np.sqrt(np.mean(r ** 2)),
                                                           np.mean(np.abs(r)))
    fitted = run(testing, table(x, y), tarvex.Robust("x", "y", n_grid=4, inject_metrics=True))
    assert fitted.schema.names == ["x", "y", "ci_lower", "ci_upper", "_metrics_text", "_metrics_y"]
    assert fitted.column("_metrics_y").to_pylist()[3] == pytest.approx(col(fitted, "y").max())


@pytest.mark.parametrize("data, robust, message", [
    (table([0], [0]), tarvex.Robust("q", "y"), "Robust: column 'q' not found"),
    (pa.record_batch({"x": pa.array([True]), "y": [0.0]}), tarvex.Robust("x", "y"),
     "Robust: 'x' must hold numbers, dates or times"),
])
def test_robust_errors(testing, data, robust, message):
    with pytest.raises(ValueError) as e:
        run(testing, data, robust)
    assert str(e.value) == message


@pytest.mark.parametrize("values, median, mad", [
    ([1, 2, 3, 4, 100], 3.0, 1.4826),
    ([5], 5.0, 0.0),
    ([4, 1, 3, 2], 2.5, 1.4826),
    (list(range(30, 0, -1)), 15.5, 1.4826 * 7.5),
    ([], NAN, 0.0),
])
def test_median_and_mad(testing, values, median, mad):
    m, s = testing.robust_scale(values)
    assert (math.isnan(m) and math.isnan(median)) or m == median
    assert s == pytest.approx(mad)


@pytest.mark.parametrize("element, message", [
    ({"type": "glm", "family": "gaussian", "link": "identity"}, "Glm: ci must be in (0, 1)"),
    ({"type": "logistic"}, "Logistic: ci must be in (0, 1)"),
    ({"type": "robust", "huber_c": 1.345}, "Robust: ci must be in (0, 1)"),
])
def test_json_band_level_checked_by_the_kernel(testing, element, message):
    # a record read from JSON keeps its ci; the kernel refuses it when it draws the band
    element = dict(element, x="x", y="y", n_grid=5, ci=1.5, max_iter=25, tol=1e-8)
    data = pa.RecordBatchReader.from_batches(table([1, 2, 3, 4], [0, 1, 0, 1]).schema,
                                             [table([1, 2, 3, 4], [0, 1, 0, 1])])
    with pytest.raises(ValueError) as e:
        testing.run_chain(data, transforms_json=json.dumps([element]))
    assert str(e.value) == message
