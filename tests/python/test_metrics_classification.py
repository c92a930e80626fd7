"""Classification curves and scores, confusion, calibration and Kendall's tau-b."""
import math

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest
from scipy import stats
from sklearn import calibration, metrics

import tarvex._core as core
from relational_util import GROUP_TYPES

F = pa.float64()


def arr(values, type=F):
    return pa.array(values, type=type)


def table(batch):
    return pa.record_batch(batch).to_pydict()


@pytest.fixture(scope="module")
def scored():
    rng = np.random.default_rng(3)
    y = rng.integers(0, 2, 400).astype(float)
    s = np.round(y * 0.3 + rng.normal(size=400), 1)  # rounded: many tied scores
    return y, s


# ---------------------------------------------------------------- oracles

def test_roc_auc_and_average_precision_match_sklearn(scored):
    y, s = scored
    assert core.roc_auc(arr(y), arr(s)) == pytest.approx(metrics.roc_auc_score(y, s), abs=1e-12)
    assert core.average_precision(arr(y), arr(s)) == pytest.approx(metrics.average_precision_score(y, s), abs=1e-12)


@pytest.mark.parametrize("drop", [True, False])
def test_roc_curve_matches_sklearn(scored, drop):
    y, s = scored
    got = table(core.roc_curve_kernel(arr(y), arr(s), drop))
    fpr, tpr, thr = metrics.roc_curve(y, s, drop_intermediate=drop)
    np.testing.assert_allclose(got["fpr"], fpr, atol=1e-12)
    np.testing.assert_allclose(got["tpr"], tpr, atol=1e-12)
    np.testing.assert_array_equal(got["threshold"], thr)


def test_pr_curve_matches_sklearn(scored):
    y, s = scored
    got = table(core.pr_curve_kernel(arr(y), arr(s)))
    precision, recall, thr = metrics.precision_recall_curve(y, s)
    np.testing.assert_allclose(got["precision"], precision, atol=1e-12)
    np.testing.assert_allclose(got["recall"], recall, atol=1e-12)
    np.testing.assert_array_equal(got["threshold"][:-1], thr)
    assert math.isnan(got["threshold"][-1])


@pytest.mark.parametrize("normalize", ["", "true", "pred", "all"])
def test_confusion_matches_sklearn(normalize):
    rng = np.random.default_rng(5)
    t, p = rng.integers(0, 4, 300), rng.integers(0, 4, 300)
    labels = [3, 0, 2, 1]
    got = table(core.confusion_kernel(arr(t, pa.int64()), arr(p, pa.int64()), arr(labels, pa.int64()), normalize))
    want = metrics.confusion_matrix(t, p, labels=labels, normalize=normalize or None)
    assert got["row"] == [r for r in range(4) for _ in range(4)]
    assert got["col"] == list(range(4)) * 4
    np.testing.assert_allclose(np.reshape(got["value"], (4, 4)), want, atol=1e-12)


@pytest.mark.parametrize("strategy", ["uniform", "quantile"])
def test_calibration_matches_sklearn(strategy):
    rng = np.random.default_rng(9)
    prob = rng.random(500)
    y = (rng.random(500) < prob).astype(float)
    got = table(core.calibration_kernel(arr(y), arr(prob), 8, strategy))
    frac, mean = calibration.calibration_curve(y, prob, n_bins=8, strategy=strategy)
    np.testing.assert_allclose(got["mean_predicted"], mean, atol=1e-12)
    np.testing.assert_allclose(got["fraction_positive"], frac, atol=1e-12)
    assert sum(got["count"]) == 500


TYPES = [pa.int8(), pa.int64(), pa.uint8(), pa.uint64(), pa.float16(), pa.float32(), pa.bool_()]


@pytest.mark.parametrize("label_type, score_type", [(t, pa.float64()) for t in TYPES] + [(pa.int64(), t) for t in TYPES])
def test_labels_and_scores_of_any_number_type_match_sklearn(label_type, score_type):
    # Integer, Float32 and Boolean labels and scores were refused ("y_true must be Float64").
    rng = np.random.default_rng(12)
    y = rng.integers(0, 2, 60)
    s = (y + rng.integers(0, 3, 60)) / 4 if score_type != pa.bool_() else rng.integers(0, 2, 60)
    if pa.types.is_integer(score_type):
        s = np.round(s * 4)
    t, p = pa.array(y.astype(bool) if label_type == pa.bool_() else y, label_type), pa.array(s, score_type)
    yf, sf = y.astype(float), p.cast(pa.float64()).to_numpy()
    assert core.roc_auc(t, p) == pytest.approx(metrics.roc_auc_score(yf, sf), abs=1e-12)
    assert core.average_precision(t, p) == pytest.approx(metrics.average_precision_score(yf, sf), abs=1e-12)
    fpr, tpr, thr = metrics.roc_curve(yf, sf)
    got = table(core.roc_curve_kernel(t, p, True))
    np.testing.assert_allclose([got["fpr"], got["tpr"]], [fpr, tpr], atol=1e-12)
    np.testing.assert_array_equal(got["threshold"], thr)
    if pa.types.is_floating(score_type) or score_type == pa.bool_():
        frac, mean = calibration.calibration_curve(yf, sf, n_bins=4)
        got = table(core.calibration_kernel(t, p, 4, "uniform"))
        np.testing.assert_allclose([got["mean_predicted"], got["fraction_positive"]], [mean, frac], atol=1e-12)


LABELS = [pa.int64(), pa.int32(), pa.int8(), pa.uint16(), pa.uint64(), pa.float64(), pa.float32(), pa.bool_(),
          pa.string(), pa.large_string(), "dictionary"]


def label_array(values, typ):
    if typ == "dictionary":
        return pa.array([f"c{v}" for v in values]).dictionary_encode()
    if pa.types.is_string(typ) or pa.types.is_large_string(typ):
        return pa.array([f"c{v}" for v in values], typ)
    return pa.array([bool(v) for v in values] if typ == pa.bool_() else values, typ)


@pytest.mark.parametrize("typ", LABELS)
def test_confusion_reads_labels_of_any_key_type_as_sklearn(typ):
    # Only Int64 labels were read ("y_true must be Int64").
    rng = np.random.default_rng(5)
    kinds = 2 if typ == pa.bool_() else 3
    t, p = rng.integers(0, kinds, 50), rng.integers(0, kinds, 50)
    order = [1, 0] if kinds == 2 else [2, 0, 1]
    got = table(core.confusion_kernel(label_array(t, typ), label_array(p, typ), label_array(order, typ), "true"))
    want = metrics.confusion_matrix(t, p, labels=order, normalize="true")
    np.testing.assert_allclose(np.reshape(got["value"], want.shape), want, atol=1e-12)


def test_confusion_matches_numbers_by_value_whatever_their_types():
    # y_true Int32, y_pred Float64 and labels UInt8 name the classes 1 and 2 alike, as numpy's == does.
    got = table(core.confusion_kernel(pa.array([1, 2, 2], pa.int32()), pa.array([1.0, 1.0, 2.0]),
                                      pa.array([2, 1], pa.uint8()), ""))
    assert got["value"] == [1.0, 1.0, 0.0, 1.0]
    # a text never names a number
    assert table(core.confusion_kernel(pa.array(["1"]), pa.array([1]), pa.array([1]), ""))["value"] == [0.0]


def test_labels_and_scores_from_polars_columns():
    y, s = pl.Series([0, 1, 1, 0], dtype=pl.Int32), pl.Series([1, 9, 8, 3], dtype=pl.Int64)
    assert core.roc_auc(y.to_arrow(), s.to_arrow()) == metrics.roc_auc_score([0, 1, 1, 0], [1, 9, 8, 3]) == 1.0
    assert core.average_precision(pl.Series([True, False, True]).to_arrow(), arr([0.2, 0.1, 0.3])) == 1.0


@pytest.mark.parametrize("x", [
    [2 ** 53, 2 ** 53 + 1, 2 ** 53 + 2],
    [-(2 ** 70), 3, 2 ** 70 + 1, 2 ** 70, 9.5, 2 ** 70 + 1],
    np.array([2 ** 62, 2 ** 62 + 1, 2 ** 62 + 2, 1, 2 ** 62 + 1, 0], dtype=np.int64),
    [2 ** 53 + 1, 2.0 ** 53, math.nan, 2 ** 53 + 3, -1.5, 2 ** 53 + 2],
])
def test_kendall_tau_b_orders_integers_past_2_53_exactly(x):
    # Python ints were read as doubles: 2**53 and 2**53 + 1 tied (tau 0.8165 for 1.0).
    y = list(range(len(x)))[::-1] if len(x) == 6 else [1, 2, 3]
    got = core.kendall_tau_b(x, y)
    keep = [i for i, v in enumerate(x) if not (isinstance(v, float) and math.isnan(v))]
    exact = sorted({x[i] for i in keep})  # Python's own exact order of ints and floats
    want = stats.kendalltau([exact.index(x[i]) for i in keep], [y[i] for i in keep])
    assert got["tau"] == pytest.approx(want.statistic, abs=1e-12)


def test_kendall_tau_b_matches_scipy():
    rng = np.random.default_rng(2)
    x = rng.integers(0, 6, 300).astype(float)
    y = x + rng.integers(0, 4, 300)
    got = core.kendall_tau_b(list(x), tuple(y))
    assert list(got) == ["tau", "n_concordant", "n_discordant", "n_tied_x", "n_tied_y", "n_tied_both", "n_left_out"]
    assert got["tau"] == pytest.approx(stats.kendalltau(x, y).statistic, abs=1e-12)
    n = len(x)
    brute = {"c": 0, "d": 0, "tx": 0, "ty": 0, "tb": 0}
    for i in range(n):
        dx, dy = x[i + 1:] - x[i], y[i + 1:] - y[i]
        brute["tx"] += int(np.sum(dx == 0))
        brute["ty"] += int(np.sum(dy == 0))
        brute["tb"] += int(np.sum((dx == 0) & (dy == 0)))
        brute["c"] += int(np.sum(dx * dy > 0))
        brute["d"] += int(np.sum(dx * dy < 0))
    assert (got["n_concordant"], got["n_discordant"], got["n_tied_x"], got["n_tied_y"], got["n_tied_both"]) == (
        brute["c"], brute["d"], brute["tx"], brute["ty"], brute["tb"])


# ---------------------------------------------------------------- edge cases

@pytest.mark.parametrize(
    "y, s, want",
    [
        ([0, 0, 1, 1], [0.1, 0.4, 0.35, 0.8], 0.75),
        ([0, 1, 0, 1], [0.5, 0.5, 0.5, 0.5], 0.5),
        ([1, 1, 1], [0.1, 0.2, 0.3], math.nan),
        ([], [], math.nan),
    ],
)
def test_roc_auc_cases(y, s, want):
    got = core.roc_auc(arr(y), arr(s))
    assert (math.isnan(got) and math.isnan(want)) or got == want


def test_equal_scores_form_one_point():
    got = table(core.roc_curve_kernel(arr([1, 0]), arr([0.5, 0.5]), False))
    assert got == {"fpr": [0.0, 1.0], "tpr": [0.0, 1.0], "threshold": [math.inf, 0.5]}


def test_roc_curve_drops_collinear_points_but_keeps_ends():
    y, s = arr([1, 1, 1, 0]), arr([0.9, 0.8, 0.7, 0.1])
    assert table(core.roc_curve_kernel(y, s, True))["threshold"] == [math.inf, 0.9, 0.7, 0.1]
    assert len(table(core.roc_curve_kernel(y, s, False))["threshold"]) == 5
    two = table(core.roc_curve_kernel(arr([1, 0]), arr([0.9, 0.1]), True))
    assert len(two["fpr"]) == 3
    no_neg = table(core.roc_curve_kernel(arr([1, 1]), arr([0.9, 0.1]), True))
    assert all(math.isnan(v) for v in no_neg["fpr"])
    assert table(core.roc_curve_kernel(arr([1, 0]), arr([0.9, 0.1]), np.bool_(True)))["tpr"] == [0.0, 1.0, 1.0]


def test_pr_curve_ends_and_empty_input():
    empty = table(core.pr_curve_kernel(arr([]), arr([])))
    assert empty["precision"] == [1.0] and empty["recall"] == [0.0] and math.isnan(empty["threshold"][0])
    got = table(core.pr_curve_kernel(arr([0, 1, 1]), arr([0.2, 0.9, 0.4])))
    assert got["threshold"][:-1] == sorted(got["threshold"][:-1])
    assert got["precision"][-1] == 1.0 and got["recall"][-1] == 0.0


def test_average_precision_degenerate_cases():
    assert core.average_precision(arr([0, 0]), arr([0.3, 0.4])) == 0.0
    assert core.average_precision(arr([]), arr([])) == 0.0
    assert core.average_precision(arr([0, 1, 1]), arr([0.1, 0.8, 0.9])) == 1.0


def test_prf_at_thresholds():
    y, s = arr([0, 1, 2, 0]), arr([0.1, 0.4, 0.8, 0.6])
    got = table(core.prf_at_thresholds(y, s, arr([0.9, 0.1, 0.5])))
    assert got["precision"][0] == got["recall"][0] == got["f1"][0] == got["queue_rate"][0] == 0.0
    assert got["queue_rate"][1] == 1.0 and got["recall"][1] == 1.0 and got["precision"][1] == 0.5
    assert got["precision"][2] == 0.5 and got["recall"][2] == 0.5 and got["f1"][2] == 0.5
    assert got["queue_rate"][2] == 0.5
    assert table(core.prf_at_thresholds(y, s, arr([]))) == {"precision": [], "recall": [], "f1": [], "queue_rate": []}


CURVES = [core.roc_auc, core.average_precision, core.pr_curve_kernel, lambda t, s: core.roc_curve_kernel(t, s, False),
          lambda t, s: core.calibration_kernel(t, s, 2, "uniform")]


@pytest.mark.parametrize(
    "y, msg",
    [
        ([0, 2, 0, 2], "y_true must be in [0, 1]; got '2'"),
        ([-1, 1, -1, 1], "y_true must be in [0, 1]; got '-1'"),
        ([0, 1, 1.5, 0], "y_true must be in [0, 1]; got '1.5'"),
        ([0, 1, -math.inf, 0], "y_true must be in [0, 1]; got '-inf'"),
        ([0, math.nan, 0, 1], "y_true must not contain NaN"),
    ],
)
@pytest.mark.parametrize("curve", CURVES)
def test_curves_refuse_labels_that_are_no_weight(curve, y, msg):
    # A label of 2 took average precision to 1.667 and precision to 2; labels -1/1 gave 0.0 and
    # NaN; a NaN label gave 1.0.
    with pytest.raises(ValueError) as info:
        curve(arr(y), arr([0.1, 0.2, 0.3, 0.4]))
    assert str(info.value) == msg


def test_label_weights_within_0_1_match_sklearn_with_sample_weights():
    # A label y in [0, 1] counts as a positive of weight y and a negative of weight 1 - y.
    y = np.array([0.0, 1.0, 0.25, 1.0, 0.0, 0.5, 1.0])
    s = np.array([0.1, 0.9, 0.4, 0.35, 0.4, 0.8, 0.2])
    yy, ss, ww = np.r_[np.ones(7), np.zeros(7)], np.r_[s, s], np.r_[y, 1 - y]
    assert core.roc_auc(arr(y), arr(s)) == pytest.approx(metrics.roc_auc_score(yy, ss, sample_weight=ww), abs=1e-12)
    assert core.average_precision(arr(y), arr(s)) == pytest.approx(
        metrics.average_precision_score(yy, ss, sample_weight=ww), abs=1e-12)
    # Labels -1/1 read as 0/1 give the reference's numbers for both encodings.
    s4 = arr([0.1, 0.2, 0.3, 0.4])
    assert core.roc_auc(arr([0, 1, 0, 1]), s4) == metrics.roc_auc_score([-1, 1, -1, 1], [0.1, 0.2, 0.3, 0.4]) == 0.75
    assert core.average_precision(arr([0, 1, 0, 1]), s4) == pytest.approx(
        metrics.average_precision_score([-1, 1, -1, 1], [0.1, 0.2, 0.3, 0.4]), abs=1e-12)


def test_prf_at_thresholds_counts_any_label_but_zero_once():
    y, s = arr([2.0, 0.0]), arr([0.9, 0.1])
    assert table(core.prf_at_thresholds(y, s, arr([0.5])))["recall"] == [1.0]


def test_confusion_cases():
    t, p = arr([1, 2, 2], pa.int64()), arr([1, 1, 2], pa.int64())
    labels = arr([2, 1], pa.int64())
    got = table(core.confusion_kernel(t, p, labels, ""))
    assert list(zip(got["row"], got["col"], got["value"])) == [(0, 0, 1.0), (0, 1, 1.0), (1, 0, 0.0), (1, 1, 1.0)]
    assert table(core.confusion_kernel(t, p, labels, "true"))["value"][:2] == [0.5, 0.5]
    empty = arr([], pa.int64())
    for mode in ["", "true", "pred", "all"]:
        assert table(core.confusion_kernel(empty, empty, arr([1, 2, 3], pa.int64()), mode))["value"] == [0.0] * 9
    repeated = table(core.confusion_kernel(arr([1], pa.int64()), arr([1], pa.int64()), arr([1, 1], pa.int64()), ""))
    assert repeated["value"] == [0.0, 0.0, 0.0, 1.0]
    absent = table(core.confusion_kernel(arr([1], pa.int64()), arr([7], pa.int64()), labels, ""))
    assert absent["value"] == [0.0] * 4


def test_calibration_cases():
    probs = [0.2, 0.2000001, 1.0, 0.0]
    got = table(core.calibration_kernel(arr([1, 0, 1, 0]), arr(probs), 5, "uniform"))
    assert got["count"] == [2, 1, 1]  # bins 0 (0.2 and 0.0), 1 (0.2000001), 4 (1.0)
    assert got["mean_predicted"][0] == pytest.approx(0.2 / 2)
    q = table(core.calibration_kernel(arr([0, 0, 1, 1]), arr([0.1, 0.2, 0.3, 0.4]), 2, "quantile"))
    assert q["count"] == [2, 2]  # edges 0.1, 0.25, 0.4
    assert table(core.calibration_kernel(arr([]), arr([]), 3, "quantile"))["count"] == []


def test_kendall_cases():
    assert core.kendall_tau_b([1, 2, 3], [1, 2, 3])["tau"] == 1.0
    assert core.kendall_tau_b([1, 2, 3], [1, 2, 3])["n_concordant"] == 3
    assert core.kendall_tau_b([1, 2, 3], [3, 2, 1])["tau"] == -1.0
    r = core.kendall_tau_b([1, 1, 2], [1, 2, 3])
    assert r["tau"] == pytest.approx(2 / math.sqrt(6)) and r["n_tied_x"] == 1 and r["n_concordant"] == 2
    one = core.kendall_tau_b([1], [2])
    assert math.isnan(one["tau"]) and one["n_concordant"] == one["n_tied_both"] == 0
    assert math.isnan(core.kendall_tau_b([2, 2, 2], [1, 2, 3])["tau"])
    assert core.kendall_tau_b(range(3), np.arange(3.0))["tau"] == 1.0


def test_kendall_with_nan_never_wraps_its_counts():
    r = core.kendall_tau_b([1.0, 1.0], [0.0, math.nan])
    assert all(0 <= r[k] <= 1 for k in ["n_concordant", "n_discordant", "n_tied_x", "n_tied_y", "n_tied_both"])


def brute_tau_counts(x, y):
    """Pair counts and tau-b by comparing every pair; pairs with a NaN are left out."""
    keep = ~(np.isnan(x) | np.isnan(y))
    x, y = x[keep], y[keep]
    c = d = tx = ty = tb = 0
    for i in range(len(x)):
        sx = (x[i + 1:] > x[i]).astype(int) - (x[i + 1:] < x[i])  # by comparison: inf ties inf
        sy = (y[i + 1:] > y[i]).astype(int) - (y[i + 1:] < y[i])
        tx += int(np.sum(sx == 0))
        ty += int(np.sum(sy == 0))
        tb += int(np.sum((sx == 0) & (sy == 0)))
        c += int(np.sum(sx * sy > 0))
        d += int(np.sum(sx * sy < 0))
    total = len(x) * (len(x) - 1) // 2
    den = (total - tx) * (total - ty)
    tau = (c - d) / math.sqrt(den) if den > 0 else math.nan
    return {"tau": tau, "n_concordant": c, "n_discordant": d, "n_tied_x": tx, "n_tied_y": ty, "n_tied_both": tb}


@pytest.mark.parametrize("case", ["ties", "signed zeros and infinities", "nan", "sorted", "reversed"])
def test_kendall_tau_b_against_every_pair(case):
    rng = np.random.default_rng(11)
    n = 1500
    x = rng.integers(0, 40, n).astype(float)
    y = np.round(x / 10 + rng.normal(size=n), 1)
    if case == "signed zeros and infinities":
        x[rng.random(n) < 0.2] = -0.0
        x[rng.random(n) < 0.05] = math.inf
        y[rng.random(n) < 0.1] = 0.0
        y[rng.random(n) < 0.1] = -0.0
        y[rng.random(n) < 0.05] = -math.inf
    elif case == "nan":
        x[rng.random(n) < 0.1] = math.nan
        y[rng.random(n) < 0.1] = math.nan
    elif case == "sorted":
        x, y = np.sort(x), np.sort(y)
    elif case == "reversed":
        x, y = np.sort(x), np.sort(y)[::-1].copy()
    got = core.kendall_tau_b(x, y)
    want = brute_tau_counts(x, y)
    assert {k: got[k] for k in want if k != "tau"} == {k: want[k] for k in want if k != "tau"}
    assert got["tau"] == pytest.approx(want["tau"], abs=1e-12)
    # a list and a numpy array read the same values
    assert core.kendall_tau_b(list(x), tuple(y)) == got
    if case == "nan":  # scipy leaves the same pairs out
        assert got["tau"] == pytest.approx(stats.kendalltau(x, y, nan_policy="omit").statistic, abs=1e-12)


@pytest.mark.parametrize(
    "x, y, tau, counts",
    [
        # pairs with a NaN compare with nothing: no comparable pair remains
        ([math.nan] * 3, [1.0, 2.0, 3.0], math.nan, (0, 0, 0, 0, 0)),
        ([1.0, 2.0, 3.0], [math.nan] * 3, math.nan, (0, 0, 0, 0, 0)),
        ([1.0, math.nan, 3.0], [math.nan, 2.0, 3.0], math.nan, (0, 0, 0, 0, 0)),
        # the rows without a NaN are ranked as if alone
        ([1.0, 2.0, math.nan, 3.0], [1.0, 2.0, 0.0, 3.0], 1.0, (3, 0, 0, 0, 0)),
        ([3.0, 2.0, 1.0, 5.0], [1.0, 2.0, 3.0, math.nan], -1.0, (0, 3, 0, 0, 0)),
    ],
)
def test_kendall_tau_b_leaves_out_pairs_with_nan(x, y, tau, counts):
    got = core.kendall_tau_b(x, y)
    assert (got["n_concordant"], got["n_discordant"], got["n_tied_x"], got["n_tied_y"], got["n_tied_both"]) == counts
    assert got["tau"] == tau or (math.isnan(tau) and math.isnan(got["tau"]))


@pytest.mark.parametrize(
    "values",
    [np.array([1.0, 2.0, 3.0]), np.arange(5, dtype=np.int64), np.array([1.0, 2.0, 3.0], dtype=np.float32),
     np.array([3.0, 1.0, 2.0, 0.5])[::2], np.array([1.0, 2.0, 3.0]).astype(">f8")],
)
def test_kendall_tau_b_reads_numpy_arrays_as_their_items(values):
    # Every layout reads the values that float() gives for its items.
    assert core.kendall_tau_b(values, values) == core.kendall_tau_b([float(v) for v in values],
                                                                    [float(v) for v in values])


# Python's missing values, in each form an array of numbers comes in: left out, and counted
# in n_left_out, as None in a list and NaN are. x holds 1, missing, 3, 4, 2; y 1, 2, 3, 5, 0.
MISSING_FORMS = {
    "list with None": lambda v, t: [None if m is None else (float(m) if t == "f" else m) for m in v],
    "list with pandas NA": lambda v, t: [pd.NA if m is None else m for m in v],
    "pandas Int64": lambda v, t: pd.Series(v, dtype="Int64" if t == "i" else "Float64"),
    "pandas float64 with NaN": lambda v, t: pd.Series([math.nan if m is None else m for m in v], dtype="float64"),
    "pyarrow array": lambda v, t: pa.array(v, pa.int64() if t == "i" else pa.float64()),
    "chunked array": lambda v, t: pa.chunked_array([v[:2], v[2:3], [], v[3:]], pa.int64() if t == "i" else pa.float64()),
    "polars series": lambda v, t: pl.Series(v, dtype=pl.Int64 if t == "i" else pl.Float64),
    "numpy masked_invalid": lambda v, t: np.ma.masked_invalid([math.nan if m is None else m for m in v]),
    "numpy masked int": lambda v, t: np.ma.masked_array([0 if m is None else m for m in v], mask=[m is None for m in v]),
}


@pytest.mark.parametrize("form", MISSING_FORMS, ids=list(MISSING_FORMS))
@pytest.mark.parametrize("kind", ["i", "f"])
def test_kendall_tau_b_leaves_out_missing_values_of_every_input_form(form, kind):
    x, y = [1, None, 3, 4, 2], [1, 2, 3, 5, 0]
    make = MISSING_FORMS[form]
    got = core.kendall_tau_b(make(x, kind), make(y, kind))
    want = core.kendall_tau_b([1, 3, 4, 2], [1, 3, 5, 0])
    assert got == {**want, "n_left_out": 1}
    # the missing value on the other side, and on both
    assert core.kendall_tau_b(make(y, kind), make(x, kind)) == {**core.kendall_tau_b([1, 3, 5, 0], [1, 3, 4, 2]),
                                                                 "n_left_out": 1}
    both = core.kendall_tau_b(make(x, kind), make(x, kind))
    assert both["n_left_out"] == 1 and both["tau"] == 1.0


def test_kendall_tau_b_of_the_issue():
    got = core.kendall_tau_b(pd.Series([1, None, 3, 4], dtype="Int64"), pd.Series([1, 2, 3, 5], dtype="Int64"))
    assert got["tau"] == 1.0 and got["n_left_out"] == 1 and got["n_concordant"] == 3
    # a chunked array keeps integers past 2^53 apart, as an array does
    big = pa.chunked_array([[2 ** 62 + 1, None], [2 ** 62, 2 ** 62 + 2]])
    assert core.kendall_tau_b(big, [3, 2, 1, 4]) == {**core.kendall_tau_b([1, 0, 2], [3, 1, 4]), "n_left_out": 1}

    class WithoutPyarrow(list):  # a Series whose stream needs pyarrow, not installed: read item by item
        def __arrow_c_stream__(self, requested_schema=None):
            raise ImportError("pyarrow is required")

    got = core.kendall_tau_b(WithoutPyarrow([1, pd.NA, 3, 4]), [1, 2, 3, 5])
    assert got["tau"] == 1.0 and got["n_left_out"] == 1


# ---------------------------------------------------------------- argument checks and messages

@pytest.mark.parametrize(
    "call, exc, msg",
    [
        (lambda: core.roc_auc(arr([1, 0, 1]), arr([0.1, 0.2, 0.3, 0.4])), ValueError,
         "y_true and y_score must be the same length (3 != 4)"),
        (lambda: core.roc_auc(arr(["1", "0"], pa.string()), arr([0.1, 0.2])), ValueError,
         "y_true must hold numbers or Booleans, got Utf8"),
        (lambda: core.calibration_kernel(arr([1.0, 0.0]), arr([0.1, 0.2], pa.date32()), 2, "uniform"), ValueError,
         "y_prob must hold numbers or Booleans, got Date32"),
        (lambda: core.roc_auc(arr([1.0, 0.0]), arr([0.1, None], pa.int64())), ValueError,
         "y_score must not contain nulls"),
        (lambda: core.calibration_kernel(arr([1.0]), arr([0.1, 0.2, 0.3]), 2, "uniform"), ValueError,
         "y_true and y_prob must be the same length (1 != 3)"),
        (lambda: core.calibration_kernel(arr([]), arr([]), 0, "bogus"), ValueError, "n_bins must be >= 1"),
        (lambda: core.calibration_kernel(arr([]), arr([]), 2, "Uniform"), ValueError,
         "strategy must be 'uniform' or 'quantile'; got 'Uniform' (closest: 'uniform')"),
        *[(lambda f=f: f(arr([0.0, 0.0, 1.0, 1.0]), arr([0.1, 0.4, math.nan, 0.8])), ValueError,
           "y_score must not contain NaN")
          for f in [core.roc_auc, core.average_precision, core.pr_curve_kernel,
                    lambda t, s: core.roc_curve_kernel(t, s, False)]],
        *[(lambda p=p: core.calibration_kernel(arr([1.0, 0.0]), arr([0.5, p]), 2, "uniform"), ValueError,
           "y_prob must be in [0, 1]") for p in [1.5, -0.3, -math.inf, math.nan]],
        (lambda: core.confusion_kernel(arr([1.5]), arr([1.0]), arr([1.0]), ""), ValueError,
         "y_true must be whole numbers; got '1.5'"),
        (lambda: core.confusion_kernel(*[arr([1], pa.int64())] * 2, arr([1], pa.duration("s")), ""), ValueError,
         "labels must be of a type a group key reads (" + GROUP_TYPES + "), got Duration(Second)"),
        (lambda: core.confusion_kernel(arr([1, None], pa.int64()), arr([1, 1], pa.int64()), arr([1], pa.int64()), ""),
         ValueError, "y_true must not contain nulls"),
        (lambda: core.confusion_kernel(*[arr([1], pa.int64())] * 3, "TRUE"), ValueError,
         "normalize must be '', 'true', 'pred', or 'all'; got 'TRUE' (closest: 'true')"),
        (lambda: core.kendall_tau_b([1, 2], [1, 2, 3]), ValueError, "x and y must be the same length"),
        (lambda: core.roc_auc(object(), arr([1.0])), ValueError,
         "argument 'y_true': got object; takes an Arrow array, a numpy array, a pandas or Polars Series or a list of "
         "values; pa.array(values) could not read it: 'object' object is not iterable"),
    ],
)
def test_messages(call, exc, msg):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == msg


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda: core.roc_curve_kernel(arr([1.0]), arr([1.0]), 1), TypeError),
        (lambda: core.calibration_kernel(arr([]), arr([]), -1, "uniform"), ValueError),
        (lambda: core.calibration_kernel(arr([]), arr([]), 2**32, "uniform"), ValueError),
        (lambda: core.confusion_kernel(*[arr([1], pa.int64())] * 3, None), TypeError),
        (lambda: core.kendall_tau_b("abc", [1, 2, 3]), TypeError),
        (lambda: core.kendall_tau_b([1, "a"], [1, 2]), TypeError),
        (lambda: core.roc_auc(arr([1.0])), TypeError),
    ],
)
def test_argument_errors(call, exc):
    with pytest.raises(exc):
        call()


def test_inputs_from_polars_sliced_arrays_and_validity_bitmaps():
    s = pl.Series([0.0, 0.0, 1.0, 1.0]).to_arrow()
    assert core.roc_auc(s, pl.Series([0.1, 0.4, 0.35, 0.8]).to_arrow()) == 0.75
    sliced = arr([9.0, 0.0, 0.0, 1.0, 1.0, 9.0]).slice(1, 4)
    assert core.roc_auc(sliced, arr([0.1, 0.4, 0.35, 0.8])) == 0.75
    with_bitmap = pa.array([0.0, 0.0, 1.0, 1.0, None], F).slice(0, 4)
    assert core.roc_auc(with_bitmap, arr([0.1, 0.4, 0.35, 0.8])) == 0.75


def test_signatures():
    assert core.roc_curve_kernel.__text_signature__ == "(y_true, y_score, drop_intermediate)"
    assert core.roc_auc.__doc__.startswith("The area under the ROC curve")
    assert core.kendall_tau_b(x=[1, 2], y=[2, 1])["tau"] == -1.0


def test_huge_label_and_bin_counts_are_handled_without_huge_allocations():
    labels = pa.array(np.arange(20000), pa.int64())
    one = arr([1], pa.int64())
    with pytest.raises(ValueError) as info:
        core.confusion_kernel(one, one, labels, "")
    assert str(info.value) == "confusion_kernel: 20000 labels would make a matrix of more than 268435456 cells"
    got = table(core.calibration_kernel(arr([1.0, 0.0]), arr([0.25, 0.75]), 4294967295, "uniform"))
    assert got["count"] == [1, 1] and got["mean_predicted"] == [0.25, 0.75]
    got = table(core.calibration_kernel(arr([1.0, 0.0]), arr([0.25, 0.75]), 4294967295, "quantile"))
    assert got["count"] == [1, 1]


@pytest.mark.parametrize("typ", [pa.int64(), pa.uint64()])
def test_curves_tell_integer_scores_past_2_53_apart(typ):
    # Scores 2^62 .. 2^62 + 3 were one double: one threshold, an area of 0.5 (sklearn: 0.944).
    base = 2 ** 62
    s = [base + 1, base, base + 3, base + 1, base + 2, base]
    y = [1, 0, 1, 0, 1, 0]
    scores = pa.array(s, typ)
    assert core.roc_auc(arr(y), scores) == pytest.approx(metrics.roc_auc_score(y, np.array(s, np.uint64)), abs=1e-15)
    assert core.average_precision(arr(y), scores) == pytest.approx(
        metrics.average_precision_score(y, np.array(s, np.uint64)), abs=1e-15)
    curve = table(core.roc_curve_kernel(arr(y), scores, False))
    fpr, tpr, _ = metrics.roc_curve(y, np.array(s, np.uint64), drop_intermediate=False)
    assert curve["fpr"] == pytest.approx(list(fpr)) and curve["tpr"] == pytest.approx(list(tpr))
    assert len(table(core.pr_curve_kernel(arr(y), scores))["precision"]) == 5


KENDALL_TYPES = [pa.int8(), pa.int16(), pa.int32(), pa.int64(), pa.uint8(), pa.uint16(), pa.uint32(), pa.uint64(),
                 pa.float16(), pa.float32(), pa.float64(), pa.bool_(), pa.decimal128(10, 2)]


def kendall_pair(typ, n=80, seed=5):
    """x of the type with nulls, y of floats with nulls; the values as floats with NaN for nulls."""
    rng = np.random.default_rng(seed)
    hi = 2 if typ == pa.bool_() else 50
    xs = rng.integers(0, hi, n)
    ys = np.round(xs + rng.normal(0, 8 if hi > 2 else 1, n), 1)
    x = [None if rng.random() < 0.1 else (bool(v) if typ == pa.bool_() else int(v)) for v in xs]
    y = [None if rng.random() < 0.1 else float(v) for v in ys]
    xf = np.array([math.nan if v is None else float(v) for v in x])
    yf = np.array([math.nan if v is None else v for v in y])
    if pa.types.is_decimal(typ):
        from decimal import Decimal
        xa = pa.array([None if v is None else Decimal(v) / 4 for v in x], typ)  # scaled: 0.25 steps
        xf = xf / 4
    else:
        xa = pa.array(x, pa.int64()).cast(typ) if typ != pa.bool_() else pa.array(x, typ)
    return xa, pa.array(y, pa.float64()), xf, yf


@pytest.mark.parametrize("form", ["arrow", "numpy", "list"])
@pytest.mark.parametrize("typ", KENDALL_TYPES, ids=str)
def test_kendall_tau_b_over_every_type_with_nulls(typ, form):
    # Arrow arrays were read through a Python scalar per element: Booleans refused ("must be real
    # number, not pyarrow.lib.BooleanScalar"), a null refused ("DoubleScalar.__float__ returned
    # non-float"). Nulls (None in a list, NaN in numpy) are left out pairwise and counted.
    xa, ya, xf, yf = kendall_pair(typ)
    x, y = {"arrow": (xa, ya), "numpy": (xf, yf), "list": (xa.to_pylist(), ya.to_pylist())}[form]
    got = core.kendall_tau_b(x, y)
    want = stats.kendalltau(xf, yf, nan_policy="omit").statistic
    assert got["tau"] == pytest.approx(want, abs=1e-12)
    assert got["n_left_out"] == int(np.sum(np.isnan(xf) | np.isnan(yf)))
    kept = ~(np.isnan(xf) | np.isnan(yf))
    assert {k: got[k] for k in got if k not in ("tau", "n_left_out")} == \
        {k: v for k, v in brute_tau_counts(xf[kept], yf[kept]).items() if k != "tau"}


@pytest.mark.parametrize("typ", [pa.int64(), pa.uint64()])
def test_kendall_tau_b_orders_arrow_integers_past_2_53_exactly(typ):
    base = 2 ** 62
    x = [base + 1, base, base + 3, None, base + 2, base + 1]
    y = [1.0, 2.0, 0.5, 4.0, 3.0, 2.5]
    got = core.kendall_tau_b(pa.array(x, typ), pa.array(y))
    keep = [i for i in range(6) if x[i] is not None]
    assert got["tau"] == pytest.approx(stats.kendalltau([x[i] - base for i in keep], [y[i] for i in keep]).statistic,
                                       abs=1e-12)
    assert got["n_left_out"] == 1 and got == core.kendall_tau_b(x, y)


def test_kendall_tau_b_refuses_an_arrow_array_of_texts():
    with pytest.raises(TypeError, match="x must hold numbers or Booleans, got Utf8"):
        core.kendall_tau_b(pa.array(["a", "b"]), [1.0, 2.0])


def test_decimal_labels_and_scores_are_the_numbers_they_stand_for():
    from decimal import Decimal

    dec = pa.array([Decimal(v) for v in (1, 2, 2, 1)], pa.decimal128(5, 0))
    ints = pa.array([1, 2, 2, 1])
    pred = pa.array([1, 1, 2, 2])
    labels = pa.array([2, 1])
    assert table(core.confusion_kernel(dec, pred, labels, "")) == table(core.confusion_kernel(ints, pred, labels, ""))
    scores = pa.array([Decimal("0.25"), Decimal("0.75"), Decimal("0.5"), Decimal("0.125")], pa.decimal128(4, 3))
    y = arr([0, 1, 1, 0])
    assert core.roc_auc(y, scores) == core.roc_auc(y, scores.cast(pa.float64()))
