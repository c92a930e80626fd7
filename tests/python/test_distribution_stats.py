"""Statistics transforms: LetterValue, BoxStats and Outliers against numpy.quantile, QQ against
scipy.stats.norm.ppf, ErrorExtent and Summary bootstraps against a Python transcription of the
seeded generator; groups, secondary outputs, classes and messages."""
import math

import numpy as np
import pyarrow as pa
import pytest
from scipy import stats

import tarvex
from dist_util import final, nan_list, run, run_json, zero_rows
from relational_util import GROUP_TYPES
from test_number_texts import chacha_words, pcg32_key

RNG = np.random.default_rng(31)


# ---------------------------------------------------------------- the seeded generator


class Draws:
    """64-bit draws of the ChaCha8 stream keyed from a seed (block counter and stream 0)."""

    def __init__(self, seed, blocks=64):
        self.key, self.blocks, self.pos = pcg32_key(seed), blocks, 0
        self.words = chacha_words(self.key, 8, blocks)

    def u64(self):
        if self.pos + 2 > len(self.words):
            self.blocks *= 4
            self.words = chacha_words(self.key, 8, self.blocks)
        lo, hi = self.words[self.pos], self.words[self.pos + 1]
        self.pos += 2
        return lo | (hi << 32)

    def unit(self):
        return (self.u64() >> 11) * 2.0 ** -53

    def below(self, n):
        zone = ((n << (64 - n.bit_length())) & (2 ** 64 - 1)) - 1
        while True:
            m = self.u64() * n
            if m & (2 ** 64 - 1) <= zone:
                return m >> 64


def compensated_sum(values):
    """The sum with each addition's rounding error carried apart, as the transforms add."""
    s, carry = -0.0, 0.0
    for x in values:
        t = s + x
        part = t - s
        carry += (s - (t - part)) + (x - part)
        s = t
    return s + carry if carry != 0.0 and math.isfinite(s) else s


def bootstrap(values, n_boot, seed, lower, upper):
    """Percentile bootstrap of the mean, as the transforms draw it: resamples of the deviations
    from the values' mean, which is added back to the interval."""
    draws = Draws(seed)
    centre = compensated_sum(values) / len(values)
    centre = centre if math.isfinite(centre) else 0.0
    deviations = [v - centre for v in values] if centre != 0.0 else values
    means = []
    for _ in range(n_boot):
        s = -0.0
        for _ in range(len(values)):
            s += deviations[draws.below(len(values))]
        means.append(s / len(values))
    means.sort()

    def at(level):
        h = level * (n_boot - 1)
        lo, hi = math.floor(h), min(math.ceil(h), n_boot - 1)
        f = h - lo
        return centre + (means[lo] * (1 - f) + means[hi] * f) if centre != 0.0 else means[lo] * (1 - f) + means[hi] * f
    return at(lower), at(upper)


# ---------------------------------------------------------------- LetterValue


def lv(testing, table, **kwargs):
    return run(testing, table, [tarvex.LetterValue("v", **kwargs)])


def test_letter_values_match_numpy(testing):
    x = np.arange(1.0, 101.0)
    out = lv(testing, pa.table({"v": x}), k_depth="full")["__final__"]
    assert out.schema.names == ["group", "depth", "lower", "upper", "level"]
    assert out.schema.field("depth").type == pa.int32()
    assert out.column("level").to_pylist() == list("MFEDCB")
    assert out.column("group").to_pylist() == [None] * 6
    assert out.column("lower").to_pylist()[:3] == [50.5, 25.75, 13.375]
    assert out.column("upper").to_pylist()[:3] == [50.5, 75.25, 87.625]
    values = RNG.lognormal(size=3000)
    values[[5, 9]] = [math.inf, -math.inf]
    t = pa.table({"v": np.concatenate([values, [math.nan]])})
    for rule, levels in (("full", 8), ("tukey", 8), ("trustworthy", 8), ("proportion", 8)):
        out = lv(testing, t, k_depth=rule)["__final__"]
        assert out.num_rows == levels, rule
        q = 0.5 ** np.arange(1, levels + 1)
        # (the values at infinity have no depth among the others: left out, and counted)
        finite = values[np.isfinite(values)]
        np.testing.assert_allclose(out.column("lower").to_numpy(), np.quantile(finite, q), rtol=1e-12)
        np.testing.assert_allclose(out.column("upper").to_numpy(), np.quantile(finite, 1 - q), rtol=1e-12)


@pytest.mark.parametrize("rule, steps", [
    ("proportion", [(1, 8), (30, 8), (200, 8), (2000, 8), (9143, 8)]),
    ("tukey", [(31, 1), (32, 2), (2047, 7), (2048, 8)]),
    ("trustworthy", [(13, 1), (14, 2), (849, 7), (850, 8)]),
    ("full", [(3, 1), (4, 2), (255, 7), (256, 8), (1000, 8)]),
])
def test_letter_value_level_counts(testing, rule, steps):
    for n, levels in steps:
        out = lv(testing, pa.table({"v": np.arange(float(n))}), k_depth=rule)["__final__"]
        assert out.num_rows == levels, (rule, n)


@pytest.mark.parametrize("p, n", [(0.25, 4), (0.25, 7), (0.25, 8), (0.3, 5), (0.1, 1000), (0.5, 1000), (0.9, 1),
                                  (0.02, 100), (0.05, 2000)])
def test_letter_value_proportion_rule(testing, p, n):
    # floor(log2 n) - floor(log2(n p)) + 1 levels, at most 8
    expected = min(8, int(np.floor(np.log2(n)) - np.floor(np.log2(n * p)) + 1))
    out = lv(testing, pa.table({"v": np.random.default_rng(n).standard_t(4, n)}), k_proportion=p)
    assert out["__final__"].num_rows == expected


def test_letter_values_of_a_small_sample_have_a_box(testing):
    # 30 values of a heavy-tailed sample: eight levels, the fourths apart, and no value flagged
    # merely for differing from the median
    x = np.random.default_rng(4).standard_t(4, 30)
    out = lv(testing, pa.table({"v": x}))
    main = out["__final__"]
    assert main.column("level").to_pylist() == list("MFEDCBAZ")
    lower, upper = main.column("lower").to_pylist(), main.column("upper").to_pylist()
    np.testing.assert_allclose([lower[1], upper[1]], np.quantile(x, [0.25, 0.75]), rtol=1e-12)
    assert lower[1] < upper[1]
    assert out["outliers"].column("is_outlier").to_pylist() == [False] * 30


def test_letter_value_groups_and_tables(testing):
    t = pa.table({"v": [1.0, 2.0, 3.0, 9.0, None, 4.0, 5.0, -20.0, 6.0, 7.0, 40.0],
                  "g": ["b", "b", None, "a", "a", None, "b", "b", "a", "", "b"]})
    out = lv(testing, t, group="g", k_depth="full", outlier_threshold=0.0)
    main = out["__final__"]
    assert main.column("group").to_pylist() == [None, "", "a", "b", "b"]  # null group first, then bytes
    assert sorted(out) == ["__final__", "depth_1", "depth_2", "depth_3", "depth_4", "depth_5", "depth_6", "depth_7",
                           "depth_8", "outliers"]
    assert out["depth_2"].to_pylist() == [{"group": "b", "lower": 1.0, "upper": 5.0, "level": "F"}]
    assert out["depth_3"].num_rows == 0 and out["depth_3"].schema.names == ["group", "lower", "upper", "level"]
    outl = out["outliers"]
    assert outl.schema.names == ["group", "value", "is_outlier"]
    assert outl.column("value").to_pylist() == [1.0, 2.0, 3.0, 9.0, 4.0, 5.0, -20.0, 6.0, 7.0, 40.0]
    # threshold 0: values strictly outside the outermost interval of their group ([1, 5] for b,
    # [7.5, 7.5] for a, [3.5, 3.5] for the null group, [7, 7] for "")
    assert outl.column("is_outlier").to_pylist() == [False, False, True, True, True, False, True, True, False, True]
    assert outl.column("group").to_pylist()[:3] == ["b", "b", None]
    named = lv(testing, t, group="g", name="lv")
    assert sorted(named) == ["__final__", "lv", "lv_depth_1", "lv_depth_2", "lv_depth_3", "lv_depth_4", "lv_depth_5",
                             "lv_depth_6", "lv_depth_7", "lv_depth_8", "lv_outliers"]
    ordered = lv(testing, t, group="g", sort={"op": "count", "order": "desc"})["__final__"]
    groups = ordered.column("group").to_pylist()
    assert list(dict.fromkeys(groups)) == ["b", None, "a", ""]  # ties keep the map order
    assert groups == ["b"] * 8 + [None] * 8 + ["a"] * 8 + [""] * 8
    by_max = lv(testing, t, group="g", sort={"op": "max"})["__final__"]
    assert list(dict.fromkeys(by_max.column("group").to_pylist())) == [None, "", "a", "b"]
    empty = lv(testing, pa.table({"v": pa.array([None, math.nan], pa.float64())}))
    assert empty["__final__"].num_rows == 0 and empty["outliers"].num_rows == 0 and empty["depth_8"].num_rows == 0


def test_letter_value_messages(testing):
    t = pa.table({"v": [1.0], "w": ["1"], "g": pa.array([0], pa.duration("s"))})
    cases = [
        ({"type": "letter_value", "value": "v", "k_depth": {"type": "tukey"}, "outlier_threshold": -1.0},
         "stat_letter_value: outlier_threshold must be finite and >= 0"),
        ({"type": "letter_value", "value": "x", "k_depth": {"type": "tukey"}}, "stat_letter_value: column 'x' not found"),
        ({"type": "letter_value", "value": "w", "k_depth": {"type": "tukey"}}, "stat_letter_value: column 'w' must hold numbers, dates or times"),
        ({"type": "letter_value", "value": "v", "group": "g", "k_depth": {"type": "tukey"}},
         "stat_letter_value: group column 'g' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES),
        ({"type": "letter_value", "value": "v", "group": "h", "k_depth": {"type": "tukey"}},
         "stat_letter_value: group column 'h' not found"),
    ]
    for element, message in cases:
        with pytest.raises(ValueError) as e:
            run_json(testing, t, [element])
        assert str(e.value) == message
    ctor = [
        ({"value": ""}, "LetterValue: value must be non-empty"),
        ({"value": "v", "outlier_threshold": -0.5}, "LetterValue: outlier_threshold must be finite and >= 0"),
        ({"value": "v", "k_proportion": 1.0}, "LetterValue: k_proportion must be in (0, 1)"),
        ({"value": "v", "k_depth": "Tukey"},
         "LetterValue: unknown k_depth 'Tukey'; expected 'tukey'|'proportion'|'trustworthy'|'full' (closest: 'tukey')"),
        ({"value": "v", "sort": {"op": "mode"}},
         "LetterValue: unknown sort op 'mode'; expected 'sum'|'mean'|'max'|'min'|'count'|'median'"),
        ({"value": "v", "sort": {"order": "up"}}, "LetterValue: unknown sort order 'up'; expected 'ascending'|'descending'"),
    ]
    for kwargs, message in ctor:
        with pytest.raises(ValueError) as e:
            tarvex.LetterValue(**kwargs)
        assert str(e.value) == message
    with pytest.raises(TypeError):
        tarvex.LetterValue("v", sort={"op": 3})
    with pytest.raises(TypeError):
        tarvex.LetterValue("v", sort=[1])
    tarvex.LetterValue("v", k_depth="tukey", k_proportion=5.0)  # the proportion matters only for its rule


def test_letter_value_class():
    assert repr(tarvex.LetterValue("price")) == ("LetterValue(value='price', group=None, k_depth=Proportion { p: 0.007 }, "
                                                 "outlier_threshold=1.5, sort=None)")
    assert repr(tarvex.LetterValue("p", group="g", k_depth="full", outlier_threshold=2, sort={"order": "desc"})) == (
        "LetterValue(value='p', group=Some(\"g\"), k_depth=Full, outlier_threshold=2, "
        "sort=Some(LetterValueSort { op: Sum, order: Desc }))")
    assert tarvex.LetterValue("p", k_depth="tukey", k_proportion=0.1) == tarvex.LetterValue("p", k_depth="tukey")
    assert tarvex.LetterValue("p", k_proportion=0.1) != tarvex.LetterValue("p")


# ---------------------------------------------------------------- QQ


def test_qq_uniform_and_exponential(testing):
    t = pa.table({"v": [3.0, 1.0, None, 2.0, math.nan]})
    out = run(testing, t, [tarvex.QQ("v", distribution="uniform")])
    assert out["__final__"].to_pydict() == {"theoretical": [1 / 6, 0.5, 5 / 6], "sample": [1.0, 2.0, 3.0]}
    exp = final(testing, t, [tarvex.QQ("v", distribution="exponential")])
    np.testing.assert_allclose(exp.column("theoretical").to_numpy(), -np.log(1 - np.array([1, 3, 5]) / 6), rtol=1e-15)
    line = out["qq_line"].to_pylist()[0]
    assert line == pytest.approx({"qq_line_x_start": 1 / 6, "qq_line_x_end": 5 / 6, "qq_line_y_start": 1.0,
                                  "qq_line_y_end": 3.0}, rel=1e-15)


def test_qq_normal_matches_scipy(testing):
    values = RNG.normal(size=2000)
    out = run(testing, pa.table({"v": values}), [tarvex.QQ("v")])
    t = out["__final__"].column("theoretical").to_numpy()
    p = (np.arange(1, 2001) - 0.5) / 2000
    central = np.abs(p - 0.5) <= 0.425
    np.testing.assert_allclose(t[central], stats.norm.ppf(p[central]), atol=2e-6)
    np.testing.assert_allclose(t[~central], stats.norm.ppf(p[~central]), rtol=1e-14)
    np.testing.assert_allclose(t, -t[::-1], atol=1e-15)
    assert np.array_equal(out["__final__"].column("sample").to_numpy(), np.sort(values))
    s = np.sort(values)
    x1, xm, x3 = np.quantile(t, [0.25, 0.5, 0.75])
    y1, ym, y3 = np.quantile(s, [0.25, 0.5, 0.75])
    slope = (y3 - y1) / (x3 - x1)
    line = out["qq_line"].to_pylist()[0]
    assert line["qq_line_x_start"] == t[0] and line["qq_line_x_end"] == t[-1]
    assert line["qq_line_y_end"] == pytest.approx(ym - slope * xm + slope * t[-1], rel=1e-12)


def test_qq_single_value_and_options(testing):
    one = pa.table({"v": [4.0, None]})
    for dist, theo in (("normal", 0.0), ("uniform", 0.5), ("exponential", math.log(2))):
        out = run(testing, one, [tarvex.QQ("v", distribution=dist)])
        assert out["__final__"].to_pydict() == {"theoretical": [theo], "sample": [4.0]}
        assert out["qq_line"].to_pylist()[0] == {"qq_line_x_start": theo, "qq_line_x_end": theo,
                                                 "qq_line_y_start": 4.0, "qq_line_y_end": 4.0}
    assert "qq_line" not in run(testing, one, [tarvex.QQ("v", emit_line=False)])


@pytest.mark.parametrize("seed", [0, 7])
def test_qq_dequantize_follows_the_generator(testing, seed):
    t = pa.table({"v": [1.0, 2.0, 1.0, 1.0, 3.0, 3.0]})
    out = final(testing, t, [tarvex.QQ("v", distribution="uniform", dequantize=True, seed=seed)])
    draws = Draws(seed)
    p = [(k - 0.5) / 6 for k in range(1, 7)]
    first = sorted(p[0] + (p[2] - p[0]) * draws.unit() for _ in range(3))
    second = sorted(p[4] + (p[5] - p[4]) * draws.unit() for _ in range(2))
    assert out.column("theoretical").to_pylist() == first + [p[3]] + second
    plain = final(testing, pa.table({"v": [1.0, 2.0]}), [tarvex.QQ("v", distribution="uniform", dequantize=True)])
    assert plain.column("theoretical").to_pylist() == [0.25, 0.75]


def test_qq_messages(testing):
    cases = [
        (pa.table({"v": pa.array([None, math.nan], pa.float64())}), {"type": "qq", "field": "v"}, "stat_qq: empty input after filter"),
        (pa.table({"v": [True, False]}), {"type": "qq", "field": "v"}, "stat_qq: column 'v' must hold numbers, dates or times"),
        (pa.table({"v": [1.0]}), {"type": "qq", "field": "v", "distribution": "Normal"},
         "stat_qq: unknown distribution 'Normal'; expected normal|uniform|exponential (closest: 'normal')"),
        (pa.table({"v": [1.0]}), {"type": "qq", "field": "w"}, "stat_qq: column 'w' not found"),
    ]
    for table, element, message in cases:
        with pytest.raises(ValueError) as e:
            run_json(testing, table, [element])
        assert str(e.value) == message
    with pytest.raises(ValueError) as e:
        tarvex.QQ("")
    assert str(e.value) == "QQ: field must be non-empty"
    with pytest.raises(ValueError) as e:
        tarvex.QQ("v", distribution="Normal")
    assert str(e.value) == "QQ: unknown distribution 'Normal'; expected normal|uniform|exponential (closest: 'normal')"
    assert repr(tarvex.QQ("v", name="n")) == "QQ(field='v', distribution='normal', dequantize=false, emit_line=true, seed=0)"
    assert tarvex.QQ("v", name="a") != tarvex.QQ("v", name="b") and tarvex.QQ("v") == tarvex.QQ("v")


# ---------------------------------------------------------------- ErrorExtent


def test_error_extent_methods(testing):
    t = pa.table({"v": [1.0, 2.0, 3.0, 4.0]})
    rows = {m: final(testing, t, [tarvex.ErrorExtent("v", method=m)]).to_pylist()[0] for m in ("stdev", "stderr", "iqr")}
    assert rows["stdev"]["mean"] == 2.5 and rows["stdev"]["upper"] == pytest.approx(2.5 + math.sqrt(5 / 3))
    assert rows["stderr"]["lower"] == pytest.approx(2.5 - math.sqrt(5 / 12))
    assert rows["iqr"] == {"mean": 2.5, "lower": 1.75, "upper": 3.25}


def test_error_extent_bootstrap_follows_the_generator(testing):
    values = [3.0, 1.5, 4.0, 1.0, 5.5, 9.0, 2.5]
    g = pa.array(["x"] * 7 + [None] * 7 + ["y"], pa.string())
    t = pa.table({"v": values + values + [1.0], "g": g})
    out = final(testing, t, [tarvex.ErrorExtent("v", groupby=["g"], n_boot=150, seed=11)])
    assert out.schema.names == ["g", "mean", "lower", "upper"]
    assert out.column("g").to_pylist() == [None, "x", "y"]
    lo, hi = bootstrap(values, 150, 11, 0.025000000000000022, 0.975)
    rows = out.to_pylist()
    assert rows[0]["lower"] == lo and rows[0]["upper"] == hi and rows[1] == rows[0] | {"g": "x"}
    assert rows[2]["mean"] == 1.0 and nan_list([rows[2]["lower"], rows[2]["upper"]]) == [None, None]
    one = final(testing, pa.table({"v": [2.0, 2.0]}), [tarvex.ErrorExtent("v", n_boot=1)]).to_pylist()[0]
    assert one == {"mean": 2.0, "lower": 2.0, "upper": 2.0}
    zero = run_json(testing, t, [{"type": "error_extent", "field": "v", "method": "ci", "n_boot": 0}])["__final__"]
    assert nan_list(zero.column("lower").to_pylist()) == [None]


@pytest.mark.parametrize("make", [lambda: tarvex.ErrorExtent("v", method="ci"), lambda: tarvex.Summary("v")])
def test_bootstrap_intervals_hold_at_any_offset(testing, make):
    # 200 values of spread 2 at 1e15: the resample means lost their digits (a width of 0.25
    # where the same values less 1e15 give 0.512). The bounds lie at the offset: read to the
    # spacing of numbers there.
    v = 1e15 + np.random.default_rng(1).normal(0, 2, 200)
    far = final(testing, pa.table({"v": v}), [make()]).to_pylist()[0]
    near = final(testing, pa.table({"v": v - 1e15}), [make()]).to_pylist()[0]
    assert near["upper"] - near["lower"] == pytest.approx(3.92 * np.std(v - 1e15, ddof=1) / math.sqrt(200), rel=0.1)
    spacing = np.spacing(1e15)
    for key in ("mean", "lower", "upper"):
        assert abs((far[key] - 1e15) - near[key]) <= spacing, key


def test_error_extent_iqr_of_one_value_is_box_stats(testing):
    # The quartiles of one value are that value (they were NaN), as BoxStats gives them.
    t = pa.table({"v": [4.0], "g": ["a"]})
    iqr = final(testing, t, [tarvex.ErrorExtent("v", method="iqr")]).to_pylist()[0]
    box = final(testing, t, [tarvex.BoxStats("v")]).to_pylist()[0]
    assert iqr == {"mean": box["median"], "lower": box["q1"], "upper": box["q3"]} == {"mean": 4.0, "lower": 4.0,
                                                                                       "upper": 4.0}


def test_error_extent_messages(testing):
    t = pa.table({"v": [1.0], "f": pa.array(["1.0"]), "d": pa.array([0], pa.duration("s"))})
    cases = [
        (t, tarvex.ErrorExtent("f"), "stat_error_extent: column 'f' must hold numbers, dates or times"),
        (t, tarvex.ErrorExtent("v", groupby=["d"]),
         "stat_error_extent: groupby column 'd' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES),
        (zero_rows(t), tarvex.ErrorExtent("v", groupby=["q"]), "stat_error_extent: groupby column 'q' not found"),
        (zero_rows(t), tarvex.ErrorExtent("v"), "stat_error_extent: empty input batch"),
    ]
    for table, spec, message in cases:
        with pytest.raises(ValueError) as e:
            final(testing, table, [spec])
        assert str(e.value) == message
    ctor = [
        ({"field": ""}, "ErrorExtent: field must be non-empty"),
        ({"field": "v", "n_boot": 0}, "ErrorExtent: n_boot must be > 0 when method='ci'"),
        ({"field": "v", "method": "CI"}, "ErrorExtent: unknown method 'CI'; expected ci|stderr|stdev|iqr (closest: 'ci')"),
        ({"field": "v", "groupby": ["a", "a"]}, "ErrorExtent: duplicate groupby field 'a'"),
    ]
    for kwargs, message in ctor:
        with pytest.raises(ValueError) as e:
            tarvex.ErrorExtent(**kwargs)
        assert str(e.value) == message
    tarvex.ErrorExtent("v", method="stdev", n_boot=0)
    with pytest.raises(TypeError):
        tarvex.ErrorExtent("v", groupby=None)
    assert repr(tarvex.ErrorExtent("y", groupby=["g"])) == "ErrorExtent(field='y', groupby=[\"g\"], method=Ci, seed=0, n_boot=1000)"


# ---------------------------------------------------------------- Summary


def test_summary_bootstrap_follows_the_generator(testing):
    values = [2.0, 8.0, 5.0, 1.0, 7.5]
    t = pa.table({"v": values * 2 + [None], "g": pa.array([1] * 5 + [2] * 5 + [3], pa.int16())})
    out = final(testing, t, [tarvex.Summary("v", groupby=["g"], ci=0.9, n_boot=120, seed=3)])
    assert out.schema.field("g").type == pa.int16()
    lo, hi = bootstrap(values, 120, 3, (1 - 0.9) * 0.5, 1 - (1 - 0.9) * 0.5)
    rows = out.to_pylist()
    assert (rows[0]["lower"], rows[0]["upper"]) == (lo, hi) and rows[1]["lower"] == lo
    assert rows[0]["mean"] == 4.7 and nan_list(list(rows[2].values())[1:]) == [None, None, None]
    other = final(testing, t, [tarvex.Summary("v", groupby=["g"], n_boot=120, seed=4)]).to_pylist()
    assert other[0]["lower"] != rows[0]["lower"]


def test_summary_error_functions(testing):
    t = pa.table({"v": [1.0, 2.0, 3.0, 4.0]})
    sd = final(testing, t, [tarvex.Summary("v", error_fn="stdev")]).to_pylist()[0]
    se = final(testing, t, [tarvex.Summary("v", error_fn="stderr")]).to_pylist()[0]
    assert sd == {"mean": 2.5, "lower": 2.5 - math.sqrt(5 / 3), "upper": 2.5 + math.sqrt(5 / 3)}
    assert se == {"mean": 2.5, "lower": 2.5 - math.sqrt(5 / 12), "upper": 2.5 + math.sqrt(5 / 12)}
    twos = final(testing, pa.table({"v": [2.0] * 4}), [tarvex.Summary("v")]).to_pylist()[0]
    assert twos == {"mean": 2.0, "lower": 2.0, "upper": 2.0}
    single = final(testing, pa.table({"v": [6.0]}), [tarvex.Summary("v")]).to_pylist()[0]
    assert single["mean"] == 6.0 and math.isnan(single["lower"]) and math.isnan(single["upper"])
    with pytest.raises(ValueError) as e:
        final(testing, zero_rows(t), [tarvex.Summary("v")])
    assert str(e.value) == "stat_summary: empty input batch"


def test_summary_class():
    assert repr(tarvex.Summary("price")) == "Summary(field='price', groupby=[], error_fn=Ci, ci=0.95, n_boot=1000, seed=0)"
    ctor = [
        ({"field": ""}, "Summary: field must be non-empty"),
        ({"field": "v", "error_fn": "stderr", "ci": 2}, "Summary: ci must be in (0, 1)"),
        ({"field": "v", "ci": math.nan}, "Summary: ci must be in (0, 1)"),
        ({"field": "v", "n_boot": 0}, "Summary: n_boot must be > 0 when error_fn='ci'"),
        ({"field": "v", "error_fn": "CI"}, "Summary: unknown error_fn 'CI'; expected ci|stderr|stdev (closest: 'ci')"),
        ({"field": "v", "groupby": ["a", "b", "a"]}, "Summary: duplicate groupby field 'a'"),
    ]
    for kwargs, message in ctor:
        with pytest.raises(ValueError) as e:
            tarvex.Summary(**kwargs)
        assert str(e.value) == message
    with pytest.raises(ValueError, match="^argument 'seed': expected an integer from 0 to 18446744073709551615, got -1$"):
        tarvex.Summary("v", seed=-1)


# ---------------------------------------------------------------- BoxStats and Outliers


def test_box_stats_match_numpy(testing):
    g = RNG.choice(["p", "q", "r"], size=500)
    v = RNG.standard_t(3, size=500)
    out = final(testing, pa.table({"v": v, "g": g}), [tarvex.BoxStats("v", groupby=["g"])])
    assert out.schema.names == ["g", "q1", "median", "q3", "lower_whisker", "upper_whisker"]
    for row in out.to_pylist():
        x = np.sort(v[g == row["g"]])
        q1, med, q3 = np.quantile(x, [0.25, 0.5, 0.75])
        assert (row["q1"], row["median"], row["q3"]) == pytest.approx((q1, med, q3), rel=1e-14)
        iqr = q3 - q1
        assert row["lower_whisker"] == x[x >= q1 - 1.5 * iqr].min()
        assert row["upper_whisker"] == x[x <= q3 + 1.5 * iqr].max()


def test_box_stats_cases(testing):
    t = pa.table({"v": [1.0, 2.0, 3.0, 4.0, 100.0]})
    assert final(testing, t, [tarvex.BoxStats("v")]).to_pylist() == [
        {"q1": 2.0, "median": 3.0, "q3": 4.0, "lower_whisker": 1.0, "upper_whisker": 4.0}]
    assert final(testing, t, [tarvex.BoxStats("v", whisker_extent="min-max")]).to_pylist()[0]["upper_whisker"] == 100.0
    zero = final(testing, pa.table({"v": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]}), [tarvex.BoxStats("v", whisker_extent=0)])
    assert zero.to_pylist()[0]["lower_whisker"] == 3.0 and zero.to_pylist()[0]["upper_whisker"] == 4.0
    grouped = pa.table({"v": [5.0, None, 1.0, 2.0], "g": ["a", "b", None, None]})
    rows = final(testing, grouped, [tarvex.BoxStats("v", groupby=["g"])]).to_pylist()
    assert [r["g"] for r in rows] == [None, "a", "b"]
    assert rows[1] == {"g": "a", "q1": 5.0, "median": 5.0, "q3": 5.0, "lower_whisker": 5.0, "upper_whisker": 5.0}
    assert nan_list(list(rows[2].values())[1:]) == [None] * 5
    with pytest.raises(ValueError) as e:
        final(testing, zero_rows(t), [tarvex.BoxStats("v")])
    assert str(e.value) == "stat_box_stats: empty input batch"
    with pytest.raises(ValueError) as e:
        final(testing, pa.table({"v": pa.array(["1.0"])}), [tarvex.BoxStats("v")])
    assert str(e.value) == "stat_box_stats: column 'v' must hold numbers, dates or times"


def test_box_stats_class():
    assert repr(tarvex.BoxStats("price")) == "BoxStats(field='price', groupby=[], whisker_extent=IqrMultiplier(1.5), name=None)"
    assert repr(tarvex.BoxStats("p", whisker_extent="min-max", name="b")) == (
        "BoxStats(field='p', groupby=[], whisker_extent=MinMax(\"min-max\"), name=Some(\"b\"))")
    ctor = [
        ({"field": ""}, "BoxStats: field must be non-empty"),
        ({"field": "v", "groupby": ["a", "b", "a"]}, "BoxStats: duplicate groupby field 'a'"),
        ({"field": "v", "whisker_extent": "MIN-MAX"}, "BoxStats: whisker_extent string must be 'min-max'; got 'MIN-MAX'"),
        ({"field": "v", "whisker_extent": -1}, "BoxStats: whisker_extent multiplier must be a non-negative finite number; got -1"),
        ({"field": "v", "whisker_extent": math.nan},
         "BoxStats: whisker_extent multiplier must be a non-negative finite number; got NaN"),
    ]
    for kwargs, message in ctor:
        with pytest.raises(ValueError) as e:
            tarvex.BoxStats(**kwargs)
        assert str(e.value) == message
    with pytest.raises(TypeError):
        tarvex.BoxStats("v", whisker_extent=[1])


def test_outliers_match_numpy_fences(testing):
    g = RNG.choice(["p", "q"], size=300)
    v = RNG.standard_t(2, size=300)
    t = pa.table({"v": v, "g": g, "i": np.arange(300)})
    out = final(testing, t, [tarvex.Outliers("v", groupby=["g"])])
    assert out.schema == t.schema
    keep = np.zeros(300, bool)
    for name in ("p", "q"):
        q1, q3 = np.quantile(v[g == name], [0.25, 0.75])
        keep |= (g == name) & ((v < q1 - 1.5 * (q3 - q1)) | (v > q3 + 1.5 * (q3 - q1)))
    assert out.column("i").to_pylist() == np.flatnonzero(keep).tolist()


def test_outliers_cases(testing):
    t = pa.table({"v": [1.0, 2.0, 3.0, 4.0, 100.0]})
    assert final(testing, t, [tarvex.Outliers("v")]).column("v").to_pylist() == [100.0]
    assert final(testing, t, [tarvex.Outliers("v", extent=0)]).column("v").to_pylist() == [1.0, 100.0]
    fence = pa.table({"v": np.arange(9.0)})  # Q1 2, Q3 6: with extent 0.5 the fences are 0 and 8
    assert final(testing, fence, [tarvex.Outliers("v", extent=0.5)]).num_rows == 0
    empty = zero_rows(pa.table({"w": pa.array([], pa.int8())}))
    assert final(testing, empty, [tarvex.Outliers("missing")]).num_rows == 0
    # null cells and the text "__null__" are two groups; 0.0 and -0.0 are one group, as Aggregate's
    nulls = pa.table({"v": [1.0, 1.0, 1.0, 50.0, 2.0, 2.0, 2.0], "g": [None, None, None, "__null__", "__null__",
                                                                      "__null__", "__null__"]})
    assert final(testing, nulls, [tarvex.Outliers("v", groupby=["g"])]).column("v").to_pylist() == [50.0]
    signed = pa.table({"v": [1.0, 1.0, 1.0, 9.0, 9.0, 9.0], "z": [0.0, 0.0, 0.0, -0.0, -0.0, -0.0]})
    assert final(testing, signed, [tarvex.Outliers("v", groupby=["z"], extent=0)]).num_rows == 0
    with pytest.raises(ValueError) as e:
        final(testing, pa.table({"v": [1.0], "g": pa.array([0], pa.duration("s"))}), [tarvex.Outliers("v", groupby=["g"])])
    assert str(e.value) == "stat_outliers: groupby column 'g' has unsupported dtype Duration(Second); supported: " + GROUP_TYPES


@pytest.mark.parametrize(
    "make, field",
    [
        (lambda v: tarvex.Swarm("d", "t", spacing=v), "spacing"),
        (lambda v: tarvex.LetterValue("p", outlier_threshold=v), "outlier_threshold"),
        (lambda v: tarvex.Outliers("p", extent=v), "extent"),
        (lambda v: tarvex.Smooth("x", "y", method="linear", bandwidth=v), "bandwidth"),
    ],
)
@pytest.mark.parametrize("value, text", [(-0.0, "-0"), (0.0, "0"), (2.0, "2"), (0.25, "0.25")])
def test_plain_numbers_in_reprs_read_back_exactly(make, field, value, text):
    got = repr(make(value)).split(f"{field}=")[1].split(",")[0]
    assert got == text
    assert math.copysign(1.0, float(got)) == math.copysign(1.0, value)


def test_outliers_class():
    assert repr(tarvex.Outliers("price", extent=2)) == "Outliers(field='price', groupby=[], extent=2, name=None)"
    for kwargs, message in (({"field": ""}, "Outliers: field must be non-empty"),
                            ({"field": "v", "extent": -1}, "Outliers: extent must be a non-negative finite number")):
        with pytest.raises(ValueError) as e:
            tarvex.Outliers(**kwargs)
        assert str(e.value) == message
    tarvex.Outliers("v", groupby=["a", "a"], extent=-0.0)


# ---------------------------------------------------------------- spreads about the mean

# Offsets far from 0 against the spread (1e15: every eighth of a unit; a nanosecond epoch: the
# spread in seconds), against the standard deviation Python's statistics module works out exactly.
SPREADS = [(0.0, 1.0), (1e6, 1.0), (1e12, 1.0), (1e15, 1.0), (1.7e18, 1e9), (-3e-200, 1e-201)]


@pytest.mark.parametrize("offset, unit", SPREADS)
def test_standard_deviations_about_the_mean(testing, offset, unit):
    import statistics
    v = offset + unit * RNG.integers(0, 8, 5000).astype(float)
    sd = statistics.stdev(v.tolist())
    assert sd == pytest.approx(np.std(v - offset, ddof=1), rel=1e-9)  # the oracle itself
    t = pa.table({"v": v, "x": np.zeros(len(v)), "g": ["a"] * len(v)})
    agg = final(testing, t, [tarvex.Aggregate([tarvex.AggregateOp("v", "stdev", "s"),
                                               tarvex.AggregateOp("v", "variance", "w")])]).to_pydict()
    assert agg["s"][0] == pytest.approx(sd, rel=1e-12)
    assert agg["w"][0] == pytest.approx(sd * sd, rel=1e-12)
    # The bounds lie at the offset: read to the spacing of numbers there.
    rel = 1e-12 + 2 * np.spacing(abs(offset)) / sd
    summary = final(testing, t, [tarvex.Summary("v", error_fn="stdev")]).to_pydict()
    assert (summary["upper"][0] - summary["lower"][0]) / 2 == pytest.approx(sd, rel=rel)
    extent = final(testing, t, [tarvex.ErrorExtent("v", method="stdev")]).to_pydict()
    assert (extent["upper"][0] - extent["lower"][0]) / 2 == pytest.approx(sd, rel=rel)
    if unit == 1.0:  # one hexagon over all the points
        hexed = final(testing, t, [tarvex.Hex("x", "x", aggregate="std", field="v", bin_size=1.0)]).to_pydict()
        assert hexed["value"] and all(v == pytest.approx(sd, rel=1e-12) for v in hexed["value"])
