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
    (tarvex.Kde("x", n=5), "stat_kde: left out {} whose 'x' is infinite", False),
    (tarvex.Kde("x", n=5, groupby="g", shared_extent=True), "stat_kde: left out {} whose 'x' is infinite", False),
    (tarvex.Violin("x", groupby=["g"], n=5), "stat_violin: left out {} whose 'x' is infinite", False),
    (tarvex.DensityData("x"), "data_density: left out {} whose 'x' is infinite", False),
    (tarvex.Summary("x", groupby=["g"]), "stat_summary: left out {} whose 'x' is infinite", False),
    (tarvex.ErrorExtent("x", groupby=["g"], method="stdev"), "stat_error_extent: left out {} whose 'x' is infinite", False),
    (tarvex.BoxStats("x", groupby=["g"]), "stat_box_stats: left out {} whose 'x' is infinite", False),
    (tarvex.Kde2D("x", "y", n=6), "stat_kde_2d: left out {} whose 'x' or 'y' is infinite", True),
    (tarvex.Hex("x", "y"), "stat_hex: left out {} whose 'x' or 'y' is infinite", True),
    (tarvex.Bin2D("x", "y"), "stat_bin_2d: left out {} whose 'x' or 'y' is infinite", True),
    (tarvex.Raster("x", "y", resolution=(8, 6)), "stat_raster: left out {} whose 'x' or 'y' is infinite", True),
    *[(tarvex.Smooth("x", "y", method=m, n=6, ci=0.9), "stat_smooth: left out {} whose 'x' or 'y' is infinite", True)
      for m in ("lm", "loess", "quadratic", "log", "sqrt")],
    (tarvex.Smooth("x", "y", method="lm", n=6, groupby="g"), "stat_smooth: left out {} whose 'x' or 'y' is infinite",
     True),
    (tarvex.LoessData("x", "y"), "data_loess: left out {} whose 'x' or 'y' is infinite", True),
    (tarvex.RegressionData("x", "y", method="poly", order=2), "data_regression: left out {} whose 'x' or 'y' is infinite",
     True),
    (tarvex.Glm("x", "y", n_grid=6, ci=0.9), "Glm: left out {} whose 'x' or 'y' is infinite", True),
    (tarvex.Robust("x", "y", n_grid=6, max_iter=500), "Robust: left out {} whose 'x' or 'y' is infinite", True),
    (tarvex.Bin("x", bin_count=4), "stat_bin: left out {} whose 'x' is infinite", False),
    (tarvex.Bin("x", bin_count=3, groupby="g"), "stat_bin: left out {} whose 'x' is infinite", False),
    (tarvex.LetterValue("x", group="g"), "stat_letter_value: left out {} whose 'x' is infinite", False),
    (tarvex.QQ("x"), "stat_qq: left out {} whose 'x' is infinite", False),
]


@pytest.mark.parametrize("where", [("x", [1], math.inf), ("x", [1, 5], -math.inf), ("y", [2], math.inf)],
                         ids=["one inf in x", "two -inf in x", "inf in y"])
@pytest.mark.parametrize("transform, warning, uses_y", CASES, ids=lambda c: repr(c)[:40] if not isinstance(c, str) else "")
def test_estimates_leave_infinite_rows_out_and_count_them(testing, transform, warning, uses_y, where):
    # Kde and Smooth drew NaN and inf, Violin dropped the group, Glm blamed a singular design
    # and Hex a bin_size never given; Kde2D, Bin2D and Raster left the rows out unsaid.
    column, rows, value = where
    x, y = list(X), list(Y)
    for r in rows:
        (x if column == "x" else y)[r] = value
    out = final(testing, pa.table({"x": x, "y": y, "g": G}), [transform])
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
        assert out.schema.metadata == {b"warning": warning.format(n).encode()}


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
