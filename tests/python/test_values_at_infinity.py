"""A value at infinity has no place on a density, a grid of cells or a fitted curve: the
estimating transforms leave its rows out and count them in a warning; what they give is what
they give without those rows (scipy's and numpy's estimates of the finite rows)."""
import math

import numpy as np
import pyarrow as pa
import pytest
from scipy import stats

import tarvex
from dist_util import final

X = [1.0, 7.0, 3.0, 4.0, 2.0, 5.0, 6.5, 0.5]
Y = [2.0, 4.1, 5.9, 8.2, 9.8, 12.1, 3.3, 1.7]
G = ["a", "a", "a", "a", "b", "b", "b", "b"]

# (transform, what its warning names, whether y takes part)
CASES = [
    (tarvex.Kde("x", n=5), "stat_kde: left out {} whose 'x' is {}", False),
    (tarvex.Kde("x", n=5, groupby="g", shared_extent=True), "stat_kde: left out {} whose 'x' is {}", False),
    (tarvex.Violin("x", groupby=["g"], n=5), "stat_violin: left out {} whose 'x' is {}", False),
    (tarvex.DensityData("x"), "data_density: left out {} whose 'x' is {}", False),
    (tarvex.Summary("x", groupby=["g"]), "stat_summary: left out {} whose 'x' is {}", False),
    (tarvex.ErrorExtent("x", groupby=["g"], method="stdev"), "stat_error_extent: left out {} whose 'x' is {}", False),
    (tarvex.BoxStats("x", groupby=["g"]), "stat_box_stats: left out {} whose 'x' is {}", False),
    (tarvex.Kde2D("x", "y", n=6), "stat_kde_2d: left out {} whose 'x' or 'y' is {}", True),
    (tarvex.Hex("x", "y"), "stat_hex: left out {} whose 'x' or 'y' is {}", True),
    (tarvex.Bin2D("x", "y"), "stat_bin_2d: left out {} whose 'x' or 'y' is {}", True),
    (tarvex.Raster("x", "y", resolution=(8, 6)), "stat_raster: left out {} whose 'x' or 'y' is {}", True),
    *[(tarvex.Smooth("x", "y", method=m, n=6, ci=0.9), "stat_smooth: left out {} whose 'x' or 'y' is {}", True)
      for m in ("lm", "loess", "quadratic", "log", "sqrt")],
    (tarvex.Smooth("x", "y", method="lm", n=6, groupby="g"), "stat_smooth: left out {} whose 'x' or 'y' is {}",
     True),
    (tarvex.LoessData("x", "y"), "data_loess: left out {} whose 'x' or 'y' is {}", True),
    (tarvex.RegressionData("x", "y", method="poly", order=2), "data_regression: left out {} whose 'x' or 'y' is {}",
     True),
    (tarvex.Glm("x", "y", n_grid=6, ci=0.9), "Glm: left out {} whose 'x' or 'y' is {}", True),
    (tarvex.Robust("x", "y", n_grid=6, max_iter=500), "Robust: left out {} whose 'x' or 'y' is {}", True),
    (tarvex.Bin("x", bin_count=4), "stat_bin: left out {} whose 'x' is {}", False),
    (tarvex.Bin("x", bin_count=3, groupby="g"), "stat_bin: left out {} whose 'x' is {}", False),
    (tarvex.LetterValue("x", group="g"), "stat_letter_value: left out {} whose 'x' is {}", False),
    (tarvex.QQ("x"), "stat_qq: left out {} whose 'x' is {}", False),
]


REASONS = {math.inf: "infinite", -math.inf: "infinite", None: "null", math.nan: "NaN"}


def warnings_of(batch):
    """Every warning an output carries, in order (schema.metadata keeps one value a key)."""
    lines = batch.schema.to_string(truncate_metadata=False).splitlines()
    return [line[len("warning: '"):-1] for line in lines if line.startswith("warning: '")]


@pytest.mark.parametrize("where", [("x", [1], math.inf), ("x", [1, 5], -math.inf), ("y", [2], math.inf),
                                   ("x", [3], None), ("x", [0, 6], math.nan), ("y", [2, 4], None), ("y", [7], math.nan)],
                         ids=["one inf in x", "two -inf in x", "inf in y", "one null in x", "two NaN in x",
                              "two nulls in y", "NaN in y"])
@pytest.mark.parametrize("transform, warning, uses_y", CASES, ids=lambda c: repr(c)[:40] if not isinstance(c, str) else "")
def test_estimates_leave_rows_of_no_finite_value_out_and_count_them(testing, transform, warning, uses_y, where):
    # Kde and Smooth drew NaN and inf, Violin dropped the group, Glm blamed a singular design
    # and Hex a bin_size never given; Kde2D, Bin2D and Raster left the rows out unsaid; a null
    # or a NaN was left out unsaid by every one of them.
    column, rows, value = where
    x, y = list(X), list(Y)
    for r in rows:
        (x if column == "x" else y)[r] = value
    out = final(testing, pa.table({"x": pa.array(x, pa.float64()), "y": pa.array(y, pa.float64()), "g": G}),
                [transform])
    left_out = column == "x" or uses_y
    kept = [i for i in range(len(X)) if not (left_out and i in rows)]
    want = final(testing, pa.table({"x": [x[i] for i in kept], "y": [y[i] for i in kept], "g": [G[i] for i in kept]}),
                 [transform])
    assert out.schema.remove_metadata() == want.schema
    for a, b in zip(out.columns, want.columns):
        if pa.types.is_floating(a.type):  # (NaN where NaN)
            np.testing.assert_array_equal(a.to_numpy(zero_copy_only=False), b.to_numpy(zero_copy_only=False))
        else:
            assert a.equals(b)
    if not left_out:
        assert out.schema.metadata is None
    else:
        n = f"{len(rows)} row" + ("s" if len(rows) > 1 else "")
        assert warnings_of(out) == [warning.format(n, REASONS[value])]


@pytest.mark.parametrize("transform, warning, uses_y", CASES, ids=lambda c: repr(c)[:40] if not isinstance(c, str) else "")
def test_each_reason_is_one_warning_of_its_count(testing, transform, warning, uses_y):
    # (the rows of 4 reasons at once: one warning each, null, NaN and infinite in turn; a row of
    # a null x and an infinite y counted once, as null)
    x = [1.0, None, 3.0, math.nan, 2.0, math.inf, None, 0.5, 4.0, 7.0, 6.0]
    y = [2.0, 4.1, math.nan, 8.2, None, 12.1, math.inf, 1.7, 3.0, 5.5, 9.0]
    g = ["a", "a", "a", "a", "b", "b", "b", "b", "a", "b", "a"]
    out = final(testing, pa.table({"x": x, "y": y, "g": g}), [transform])
    counts = [("2 rows", "null"), ("1 row", "NaN"), ("1 row", "infinite")]
    if uses_y:
        counts = [("3 rows", "null"), ("2 rows", "NaN"), ("1 row", "infinite")]
    assert warnings_of(out) == [warning.format(n, reason) for n, reason in counts]


def test_estimates_of_the_finite_rows_are_their_references(testing):
    x = [1.0, math.inf, 3.0, 4.0, 2.0, 5.0]
    y = [2.0, 4.1, 5.9, 8.2, 9.8, 12.1]
    kde = final(testing, pa.table({"x": x}), [tarvex.Kde("x", n=7)])
    finite = [1.0, 3.0, 4.0, 2.0, 5.0]
    np.testing.assert_allclose(kde.column("density").to_numpy(), stats.gaussian_kde(finite)(kde.column("value").to_numpy()),
                               rtol=1e-12)
    lm = final(testing, pa.table({"x": x, "y": y}), [tarvex.Smooth("x", "y", method="lm", n=5)])
    np.testing.assert_allclose(lm.column("y").to_numpy(),
                               np.polyval(np.polyfit(finite, [2.0, 5.9, 8.2, 9.8, 12.1], 1), lm.column("x").to_numpy()),
                               rtol=1e-12)


def test_outliers_are_fenced_by_the_finite_values(testing):
    # The quartiles of [1, 2, 3, 4, inf] were infinite: no fence, no outlier. From the finite
    # values, the value at infinity lies beyond the fence, an outlier as pandas' quartiles say.
    v = [1.0, 2.0, 3.0, 4.0, math.inf, 2.5]
    out = final(testing, pa.table({"v": v, "g": ["a"] * 6}), [tarvex.Outliers("v", groupby=["g"])])
    assert out.column("v").to_pylist() == [math.inf]


@pytest.mark.parametrize("cumulative", [False, True])
def test_bin_densities_of_finite_values_integrate_to_one(testing, cumulative):
    # (the value at infinity was in the densities' denominator: four bins integrated to 0.990)
    x = [float(v) for v in range(1, 100)] + [math.inf]
    out = final(testing, pa.table({"x": x}), [tarvex.Bin("x", bin_count=4, cumulative=cumulative)])
    widths = np.subtract(out.column("bin_end").to_numpy(), out.column("bin_start").to_numpy())
    density = out.column("density").to_numpy()
    total = density[-1] if cumulative else float(np.sum(density * widths))
    assert total == pytest.approx(1.0, rel=1e-12)
    assert sum(out.column("count").to_pylist()[-1:] if cumulative else out.column("count").to_pylist()) == 99
    assert out.schema.metadata == {b"warning": b"stat_bin: left out 1 row whose 'x' is infinite"}


@pytest.mark.parametrize("method, left_out, what", [
    ("exp", "2 rows", "'y' is 0 or negative: the exp method fits its logarithm"),
    ("log", "1 row", "'x' is 0 or negative: the log method fits its logarithm"),
    ("pow", "3 rows", "'x' or 'y' is 0 or negative: the pow method fits their logarithms"),
])
def test_regression_of_a_logarithm_counts_the_rows_it_has_no_place_for(testing, method, left_out, what):
    x = [-1.0, 1.0, 2.0, 3.0, 4.0, 5.0]
    y = [2.0, 3.0, 0.0, 5.0, -1.0, 7.0]
    out = final(testing, pa.table({"x": x, "y": y}), [tarvex.RegressionData("x", "y", method=method)])
    assert out.num_rows == 100
    assert out.schema.metadata == {b"warning": f"data_regression: left out {left_out} whose {what}".encode()}
    linear = final(testing, pa.table({"x": x, "y": y}), [tarvex.RegressionData("x", "y", method="linear")])
    assert linear.schema.metadata is None


@pytest.mark.parametrize("values, said", [
    # (panel a's values, then panel b's): each panel leaves its own rows out, and the render counts them all
    (([1.0, None, 3.0, 4.0], [5.0, None, 7.0, 8.0]), ["2 rows whose 'v' is null"]),
    (([1.0, None, 3.0, 4.0], [5.0, 6.0, 7.0, 8.0]), ["1 row whose 'v' is null"]),
    (([1.0, None, math.nan, 4.0], [None, None, 7.0, math.inf]), ["3 rows whose 'v' is null", "1 row whose 'v' is NaN",
                                                                 "1 row whose 'v' is infinite"]),
    (([math.inf, 2.0, 3.0, 4.0], [5.0, 6.0, -math.inf, 8.0]), ["2 rows whose 'v' is infinite"]),
])
@pytest.mark.parametrize("transform, kernel, chart", [
    (tarvex.Bin("v", bin_count=3), "stat_bin", dict(mark="bar", x="bin_start", x2="bin_end", y="count")),
    (tarvex.Kde("v", n=9), "stat_kde", dict(mark="line", x="value", y="density")),
])
def test_facet_panels_count_the_rows_each_leaves_out_together(transform, kernel, chart, values, said):
    # a null in each of two panels was said as "left out 1 row" (each panel's text said once)
    a, b = values
    t = pa.table({"v": pa.array(a + b, pa.float64()), "p": ["a"] * len(a) + ["b"] * len(b)})
    spec = tarvex.ChartSpec(transforms=[transform], facet={"field": "p", "mode": {"kind": "wrap", "ncols": 2}}, **chart)
    with __import__("warnings").catch_warnings(record=True) as caught:
        __import__("warnings").simplefilter("always")
        tarvex.render_svg(spec, t, viewport=(480, 240))
    transforms = [str(w.message) for w in caught if str(w.message).startswith("Transform")]
    assert transforms == [f'Transform {{ message: "{kernel}: left out {s}" }}' for s in said]


@pytest.mark.parametrize("transform, warning", [
    (tarvex.Bin("x", bin_count=4, extent=(1.0, 5.0)), "stat_bin: left out 3 rows whose 'x' is outside the given extent"),
    (tarvex.Bin("x", bin_count=2, extent=(1.0, 5.0), groupby="g"),
     "stat_bin: left out 3 rows whose 'x' is outside the given extent"),
    (tarvex.Bin("x", bin_count=4, extent=(1.0, 5.0), cumulative=True),
     "stat_bin: left out 3 rows whose 'x' is outside the given extent"),
    (tarvex.Bin2D("x", "y", extent_x=(1.0, 5.0)), "stat_bin_2d: left out 3 rows whose 'x' or 'y' is outside the given extent"),
    (tarvex.Bin2D("x", "y", extent_x=(1.0, 5.0), extent_y=(0.0, 9.0)),
     "stat_bin_2d: left out 5 rows whose 'x' or 'y' is outside the given extent"),
], ids=["bin", "grouped bin", "cumulative bin", "bin 2d by x", "bin 2d by x and y"])
def test_rows_outside_a_given_extent_are_counted(testing, transform, warning):
    # (x = 7, 6.5 and 0.5 lie outside 1 .. 5; y = 9.8 and 12.1 above 9, at x = 2 and 5, inside it)
    out = final(testing, pa.table({"x": X, "y": Y, "g": G}), [transform])
    assert warnings_of(out) == [warning]
    left = int(warning.split("left out ")[1].split()[0])
    counts = out.column("count").to_pylist()
    binned = counts[-1] if "cumulative=True" in repr(transform) else sum(counts)
    assert binned == len(X) - left
