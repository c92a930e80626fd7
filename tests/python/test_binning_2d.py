"""Two-dimensional binning: Bin2D and Raster against numpy.histogram2d, Hex against a plain
Python transcription of the cube-rounding rule; grid limits, plot sizes, classes and messages."""
import math
import statistics

import numpy as np
import pyarrow as pa
import pytest

import tarvex
from dist_util import final, nan_list, run_json, zero_rows

RNG = np.random.default_rng(8)
X = RNG.normal(size=400)
Y = 0.5 * X + RNG.normal(size=400)
V = RNG.uniform(-1, 3, size=400)
XY = pa.table({"x": X, "y": Y, "v": V})


def cells(out):
    return list(zip(out.column("x_lo").to_pylist(), out.column("y_lo").to_pylist(), out.column("count").to_pylist()))


# ---------------------------------------------------------------- Bin2D


def test_bin_2d_matches_histogram2d(testing):
    out = final(testing, XY, [tarvex.Bin2D("x", "y", bins_x=7, bins_y=5)])
    assert out.schema.names == ["x_lo", "x_hi", "y_lo", "y_hi", "count"]
    assert out.schema.field("count").type == pa.int64()
    counts, xe, ye = np.histogram2d(X, Y, bins=[7, 5])
    expected = [(xe[i], ye[j], int(counts[i, j])) for j in range(5) for i in range(7) if counts[i, j]]
    got = cells(out)
    assert [c for _, _, c in got] == [c for _, _, c in expected]  # y row by y row, left to right
    np.testing.assert_allclose([g[:2] for g in got], [e[:2] for e in expected], atol=1e-12)
    np.testing.assert_allclose(out.column("x_hi").to_numpy() - out.column("x_lo").to_numpy(), (xe[-1] - xe[0]) / 7)
    cum = final(testing, XY, [tarvex.Bin2D("x", "y", bins_x=7, bins_y=5, cumulative=True)])
    assert cum.num_rows == 35
    expected_cum = np.cumsum(np.cumsum(counts, axis=0), axis=1)  # [ix, iy]
    assert cum.column("count").to_pylist() == [int(expected_cum[i, j]) for j in range(5) for i in range(7)]
    assert cum.column("count").to_pylist()[-1] == 400


@pytest.mark.parametrize("nx, ny", [(20, 7), (7, 20), (35, 12)])
def test_bin_2d_puts_a_point_on_an_edge_in_the_cell_that_starts_there(testing, nx, ny):
    # values of one decimal between 1.6 and 5.1 lie on the drawn edges: the division rounded
    # some of them into the cell below
    rng = np.random.default_rng(nx)
    x, y = np.round(rng.uniform(1.6, 5.1, 500), 1), np.round(rng.uniform(-3.5, 0.0, 500), 1)
    out = final(testing, pa.table({"x": x, "y": y}), [tarvex.Bin2D("x", "y", bins_x=nx, bins_y=ny, cumulative=True)])
    xe = np.array(out.column("x_lo").to_pylist()[:nx] + out.column("x_hi").to_pylist()[nx - 1:nx])
    ye = np.array(out.column("y_lo").to_pylist()[::nx] + out.column("y_hi").to_pylist()[-1:])
    counts = np.histogram2d(x, y, bins=[xe, ye])[0]
    expected_cum = np.cumsum(np.cumsum(counts, axis=0), axis=1)
    assert out.column("count").to_pylist() == [int(expected_cum[i, j]) for j in range(ny) for i in range(nx)]


def test_bin_2d_rules(testing):
    t = pa.table({"x": np.arange(100.0), "y": np.arange(100.0) ** 2})
    out = final(testing, t, [tarvex.Bin2D("x", "y", cumulative=True)])
    assert out.num_rows == 8 * 8  # Sturges: ceil(log2(100) + 1)
    fd = final(testing, XY, [tarvex.Bin2D("x", "y", bins_x="fd", bins_y="freedman_diaconis", cumulative=True)])
    nx, ny = len(np.histogram_bin_edges(X, "fd")) - 1, len(np.histogram_bin_edges(Y, "fd")) - 1
    assert fd.num_rows == nx * ny
    width = final(testing, XY, [tarvex.Bin2D("x", "y", bins_x=0.5, bins_y=10, cumulative=True)])
    assert width.num_rows == math.ceil((X.max() - X.min()) / 0.5) * 10
    same = final(testing, pa.table({"x": [2.0, 2.0, 2.0], "y": [5.0, 5.0, 5.0]}), [tarvex.Bin2D("x", "y", bins_x=0)])
    assert same.to_pylist() == [{"x_lo": 2.0, "x_hi": 3.0, "y_lo": 5.0, "y_hi": 6.0, "count": 3}]


def test_bin_2d_extents_and_edges(testing):
    t = pa.table({"x": [0.0, 1.0, 2.0, 3.0, 4.0, None, math.nan, 4.0],
                  "y": [0.0, 4.0, 2.0, 2.0, 4.0, 1.0, 1.0, math.inf]})
    out = final(testing, t, [tarvex.Bin2D("x", "y", bins_x=2, bins_y=2)])
    assert cells(out) == [(0.0, 0.0, 1), (0.0, 2.0, 1), (2.0, 2.0, 3)]  # the infinite y is dropped
    clipped = final(testing, t, [tarvex.Bin2D("x", "y", bins_x=2, bins_y=1, extent_x=(1.0, 3.0))])
    assert [c for _, _, c in cells(clipped)] == [1, 2]  # both ends inclusive
    assert final(testing, t, [tarvex.Bin2D("x", "y", extent_x=(3.0, 1.0))]).num_rows == 0


def test_bin_2d_run_time_errors(testing):
    cases = [
        (tarvex.Bin2D("x", "y", bins_x=0), "Bin2D: Fixed bin count must be >= 1"),
        (tarvex.Bin2D("x", "y", bins_y=-2), "Bin2D: Width must be a positive finite number"),
        (tarvex.Bin2D("x", "y", bins_x=1e-6), "stat_bin_2d: grid of 6383981 x 10 cells exceeds the limit of 16777216 cells"),
        (tarvex.Bin2D("nope", "y"), "stat_bin_2d: column 'nope' not found; available: [\"x\", \"y\", \"v\"]"),
    ]
    for spec, message in cases:
        with pytest.raises(ValueError) as e:
            final(testing, XY, [spec])
        assert str(e.value) == message
    with pytest.raises(ValueError) as e:
        final(testing, pa.table({"x": [1.0], "y": ["2"]}), [tarvex.Bin2D("x", "y")])
    assert str(e.value) == "stat_bin_2d: column 'y' must hold numbers, dates or times; got Utf8"
    # the rule of a degenerate axis is never looked at
    assert final(testing, pa.table({"x": [1.0, 1.0], "y": [0.0, 1.0]}), [tarvex.Bin2D("x", "y", bins_x=0)]).num_rows == 2


def test_bin_2d_class():
    assert repr(tarvex.Bin2D("a", "b")) == "Bin2D(x='a', y='b', cumulative=false)"
    assert tarvex.Bin2D("a", "b", bins_x=3) == tarvex.Bin2D("a", "b", bins_x=3)
    assert tarvex.Bin2D("a", "b", bins_x=3) != tarvex.Bin2D("a", "b", bins_x=3.0)
    cases = [
        ({"bins_x": "FD"}, "Bin2D: unknown bins value 'FD'; expected 'sturges'|'fd'|int|float (closest: 'fd')"),
        ({"bins_y": [1]}, "Bin2D: bins must be 'sturges'|'fd'|int|float"),
        ({"extent_x": (0.0, math.inf)}, "Bin2D: extent_x must be (lo, hi) with both finite"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError) as e:
            tarvex.Bin2D("a", "b", **kwargs)
        assert str(e.value) == message


# ---------------------------------------------------------------- Hex


def hex_cell(dx, dy, s):
    """The cube rounding of the transform (halves away from zero)."""
    def rnd(v):
        return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)
    q = (dx * 0.5773502691896257 + dy / -3) / s
    r = (dy * 0.6666666666666666) / s
    t = -q - r
    rq, rr, rt = rnd(q), rnd(r), rnd(t)
    dq, dr, dt = abs(rq - q), abs(rr - r), abs(rt - t)
    if dq > dr and dq > dt:
        rq = -rt - rr
    elif dt > dr:
        pass
    else:
        rr = -rq - rt
    return int(rq), int(rr)


@pytest.mark.parametrize("aggregate", ["count", "mean", "sum", "min", "max", "median", "std", "var"])
def test_hex_aggregates_match_a_transcription(testing, aggregate):
    out = final(testing, XY, [tarvex.Hex("x", "y", aggregate=aggregate, field="v")])
    assert out.schema.names == ["hex_x", "hex_y", "hex_id", "value"]
    # the default size along each axis: a thirtieth of its range (no plot: alike on both)
    sx, sy = (X.max() - X.min()) / 30, (Y.max() - Y.min()) / 30
    groups = {}
    for x, y, v in zip(X, Y, V):
        groups.setdefault(hex_cell((x - X.min()) * (sy / sx), y - Y.min(), sy), []).append(v)
    reduce = {"count": len, "mean": np.mean, "sum": math.fsum, "min": min, "max": max, "median": statistics.median,
              "std": lambda a: np.std(a, ddof=1), "var": lambda a: np.var(a, ddof=1)}[aggregate]
    keys = sorted(groups)
    assert out.num_rows == 6 * len(keys)
    assert out.column("hex_id").to_pylist()[::6] == [q * 65536 + r for q, r in keys]
    got = nan_list(out.column("value").to_pylist()[::6])
    want = nan_list([float(reduce(groups[k])) if len(groups[k]) > 1 or aggregate not in ("std", "var") else math.nan
                     for k in keys])
    np.testing.assert_allclose([g if g is not None else np.nan for g in got],
                               [w if w is not None else np.nan for w in want], rtol=1e-9, atol=1e-12)
    hx, hy = out.column("hex_x").to_numpy(), out.column("hex_y").to_numpy()
    q, r = np.array(keys).T
    cx = X.min() + sx * (q * 1.7320508075688772 + r * 0.8660254037844386)
    cy = Y.min() + sy * (r * 1.5)
    np.testing.assert_allclose(np.hypot((hx - np.repeat(cx, 6)) / sx, (hy - np.repeat(cy, 6)) / sy), 1, rtol=1e-12)


@pytest.mark.parametrize("plot_size", [None, (800, 400), (240, 180), (1000, 1600)], ids=str)
def test_hex_default_size_per_axis(testing, plot_size):
    # y ten thousand times x's units: the default hexagons are as many sizes across each range,
    # stretched along y by the plot's width over its height, so that they stand about round on it
    t = pa.table({"x": X, "y": 1e4 * Y})
    out = final(testing, t, [tarvex.Hex("x", "y")], plot_size=plot_size)
    across = plot_size[0] / plot_size[1] if plot_size else 1.0
    sx, sy = np.ptp(X) / 30, np.ptp(1e4 * Y) / 30 * across
    hx = out.column("hex_x").to_numpy().reshape(-1, 6)
    hy = out.column("hex_y").to_numpy().reshape(-1, 6)
    np.testing.assert_allclose(np.ptp(hx, axis=1), math.sqrt(3) * sx, rtol=1e-9)
    np.testing.assert_allclose(np.ptp(hy, axis=1), 2 * sy, rtol=1e-9)
    # every point lies in the hexagon of its cell: within its six corners
    from matplotlib.path import Path
    inside = np.zeros(len(X), dtype=int)
    for cx, cy in zip(hx, hy):
        inside += Path(np.column_stack([cx, cy])).contains_points(np.column_stack([X, 1e4 * Y]), radius=1e-9)
    assert (inside >= 1).all()
    # a given size stands alike on both axes, whatever the plot
    given = final(testing, XY, [tarvex.Hex("x", "y", bin_size=0.5)], plot_size=plot_size)
    assert np.ptp(given.column("hex_y").to_numpy()[:6]) == pytest.approx(1.0)


def test_hex_single_point_and_null_fields(testing):
    out = final(testing, pa.table({"x": [2.0], "y": [3.0]}), [tarvex.Hex("x", "y")])
    assert out.num_rows == 6 and set(out.column("hex_id").to_pylist()) == {0}
    assert out.column("hex_x")[0].as_py() == pytest.approx(2.0 + math.cos(math.pi / 6))
    assert out.column("hex_y")[0].as_py() == pytest.approx(3.0 + 0.5)
    t = pa.table({"x": [0.0, 0.1, 0.2, 0.05], "y": [0.0, 0.0, 0.1, 0.05], "v": [1.0, None, 3.0, 10.0]})
    assert final(testing, t, [tarvex.Hex("x", "y", field="v", bin_size=5.0)]).column("value")[0].as_py() == 4.0
    assert final(testing, t, [tarvex.Hex("x", "y", field="v", bin_size=5.0, aggregate="median")]).column("value")[0].as_py() == 3.0
    four = pa.table({"x": [0.0] * 4, "y": [0.0] * 4, "v": [1.0, 2.0, 3.0, 10.0]})
    assert final(testing, four, [tarvex.Hex("x", "y", field="v", aggregate="median")]).column("value")[0].as_py() == 2.5
    assert math.isnan(final(testing, t.slice(0, 1), [tarvex.Hex("x", "y", field="v", aggregate="std")]).column("value")[0].as_py())


def test_hex_ids_never_collide(testing):
    # cells (1, 0) and (0, 65536) shared the id 65536 in the packed form: far cells are numbered in order
    dy = 65536 * 1.5
    t = pa.table({"x": [0.0, math.sqrt(3.0), dy / (3 * 0.5773502691896257)], "y": [0.0, 0.0, dy]})
    ids = final(testing, t, [tarvex.Hex("x", "y", bin_size=1.0)]).column("hex_id").to_pylist()
    assert ids == [0] * 6 + [1] * 6 + [2] * 6
    near = final(testing, t.slice(0, 2), [tarvex.Hex("x", "y", bin_size=1.0)]).column("hex_id").to_pylist()
    assert near[::6] == [0, 65536]


def test_hex_errors(testing):
    cases = [
        (tarvex.Hex("x", "nope"), "stat_hex: column 'nope' not found"),
        (tarvex.Hex("x", "y", field="w"), "stat_hex: column 'w' not found"),
    ]
    for spec, message in cases:
        with pytest.raises(ValueError) as e:
            final(testing, XY, [spec])
        assert str(e.value) == message
    with pytest.raises(ValueError) as e:
        final(testing, pa.table({"x": [-1e308, 1e308], "y": [0.0, 1.0]}), [tarvex.Hex("x", "y")])
    assert str(e.value) == "stat_hex: the points of 'x' and 'y' span more than the largest 64-bit float; give a bin_size"
    with pytest.raises(ValueError) as e:
        run_json(testing, XY, [{"type": "hex", "x": "x", "y": "y", "aggregate": "mean"}])
    assert str(e.value) == "stat_hex: aggregate='mean' requires `field`"
    with pytest.raises(ValueError) as e:
        run_json(testing, XY, [{"type": "hex", "x": "x", "y": "y", "aggregate": "mode"}])
    assert str(e.value) == "stat_hex: unknown aggregate 'mode'; expected one of count/mean/sum/min/max/median/std/var"
    assert final(testing, zero_rows(XY), [tarvex.Hex("x", "y")]).num_rows == 0


def test_hex_class():
    assert repr(tarvex.Hex("a", "b", field="v", aggregate="mean")) == (
        "Hex(x='a', y='b', bin_size=None, aggregate='mean', field=Some(\"v\"))")
    assert repr(tarvex.Hex("a", "b", bin_size=0.5)) == "Hex(x='a', y='b', bin_size=Some(0.5), aggregate='count', field=None)"
    cases = [
        ({"x": "", "y": "b"}, "Hex: x and y fields must be non-empty"),
        ({"x": "a", "y": "b", "aggregate": "Mean"}, "Hex: unknown aggregate 'Mean'; expected count|mean|sum|min|max|median|std|var "
                                                             "(closest: 'mean')"),
        ({"x": "a", "y": "b", "aggregate": "sum"}, "Hex: aggregate='sum' requires field"),
        ({"x": "a", "y": "b", "bin_size": 0}, "Hex: bin_size must be a positive finite number"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError) as e:
            tarvex.Hex(**kwargs)
        assert str(e.value) == message


# ---------------------------------------------------------------- Raster


def pixels(out):
    w, h = out.column("width")[0].as_py(), out.column("height")[0].as_py()
    return np.frombuffer(out.column("pixel_data")[0].as_py(), dtype="<f8").reshape(h, w)


def image(values, span=False):
    """A [ix, iy] histogram (NaN where empty) as pixel rows from the top, normalised by its
    largest value, or with `span` over its range from least to greatest."""
    if span:
        lo, hi = np.nanmin(values), np.nanmax(values)
        img = (values - lo) / (hi - lo)
    else:
        m = np.nanmax(values) if np.any(values > 0) else 0.0
        img = np.clip(values / m, 0, 1) if m > 0 else np.where(np.isnan(values), np.nan, 0.0)
    return img.T[::-1]


@pytest.mark.parametrize("aggregate", ["count", "sum", "mean", "density", "any"])
def test_raster_matches_histogram2d(testing, aggregate):
    out = final(testing, XY, [tarvex.Raster("x", "y", aggregate=aggregate, field="v", resolution=(9, 6))])
    assert out.schema.names == ["x_min", "x_max", "y_min", "y_max", "width", "height", "pixel_data"]
    assert out.schema.field("pixel_data").type == pa.binary() and out.num_rows == 1
    assert [out.column(c)[0].as_py() for c in ("x_min", "x_max", "y_min", "y_max")] == [X.min(), X.max(), Y.min(), Y.max()]
    counts, _, _ = np.histogram2d(X, Y, bins=[9, 6])
    sums, _, _ = np.histogram2d(X, Y, bins=[9, 6], weights=V)
    area = (X.max() - X.min()) / 9 * (Y.max() - Y.min()) / 6
    values = {"count": counts, "sum": sums, "mean": sums / np.where(counts, counts, 1),
              "density": counts / (area * len(X)), "any": (counts > 0) * 1.0}[aggregate]
    expected = image(np.where(counts > 0, values, np.nan), span=aggregate in ("sum", "mean"))
    np.testing.assert_allclose(pixels(out), expected, rtol=1e-12, atol=1e-15, equal_nan=True)


@pytest.mark.parametrize("offset", [0.0, -50.0, 1e9])
@pytest.mark.parametrize("aggregate", ["mean", "sum"])
def test_raster_means_and_sums_span_their_range(testing, aggregate, offset):
    # At 1e9 every pixel was 1, and negative means were all 0: the image of a mean or a sum runs
    # from its least value (0) to its greatest (1) at any offset. The sums of values at 1e9 keep
    # the digits of their spread.
    rng = np.random.default_rng(5)
    x, y, w = rng.uniform(0, 1, 400), rng.uniform(0, 1, 400), rng.normal(0, 10, 400)
    t = pa.table({"x": x, "y": y, "w": w + offset})
    px = pixels(final(testing, t, [tarvex.Raster("x", "y", aggregate=aggregate, field="w", resolution=(2, 2))]))
    counts, _, _ = np.histogram2d(x, y, bins=2)
    sums, _, _ = np.histogram2d(x, y, bins=2, weights=w)
    values = sums / counts + offset if aggregate == "mean" else sums + counts * offset
    # the values themselves are doubles near the offset: read to the spacing of numbers there
    atol = 1e-12 + 2 * np.spacing(np.abs(values).max()) / np.ptp(values)
    np.testing.assert_allclose(px, image(values, span=True), rtol=0, atol=atol)
    assert sorted(px.ravel())[0] == 0.0 and sorted(px.ravel())[-1] == 1.0


def test_raster_layout_and_options(testing):
    t = pa.table({"x": [0.0, 1.0, 1.0, 1.0, 1.0, 0.5], "y": [0.0, 1.0, 1.0, 1.0, 1.0, 0.0], "v": [-1.0] * 6})
    px = pixels(final(testing, t, [tarvex.Raster("x", "y", resolution=2)]))
    assert nan_list(px.ravel().tolist()) == [None, 1.0, 0.25, 0.25]  # (1, 1) is the top-right pixel
    px = pixels(final(testing, t, [tarvex.Raster("x", "y", resolution=2, min_count=2, log_scale=True)]))
    assert nan_list(px.ravel().tolist()) == [None, 1.0, None, None]
    px = pixels(final(testing, t, [tarvex.Raster("x", "y", resolution=2, log_scale=True)]))
    np.testing.assert_allclose(px.ravel()[[1, 2]], [1.0, math.log(2) / math.log(5)])
    assert pixels(final(testing, t, [tarvex.Raster("x", "y", resolution=2, aggregate="sum", field="v")])).ravel()[1] == 0.0
    col = pa.table({"x": [3.0, 3.0], "y": [0.0, 1.0], "v": [1.0, None]})
    out = final(testing, col, [tarvex.Raster("x", "y", resolution=(2, 1), field="v")])
    assert out.column("x_max")[0].as_py() == 4.0 and nan_list(pixels(out).ravel().tolist()) == [1.0, None]
    empty = final(testing, pa.table({"x": [None, math.inf], "y": [1.0, 2.0]}), [tarvex.Raster("x", "y", resolution=(3, 2))])
    assert [empty.column(c)[0].as_py() for c in ("x_min", "x_max", "y_min", "y_max")] == [0.0, 1.0, 0.0, 1.0]
    assert np.isnan(pixels(empty)).all() and pixels(empty).shape == (2, 3)


def test_raster_screen_takes_the_plot_size(testing):
    spec = [tarvex.Raster("x", "y")]
    out = final(testing, XY, spec)
    assert (out.column("width")[0].as_py(), out.column("height")[0].as_py()) == (256, 256)
    out = final(testing, XY, spec, plot_size=(300, 120))
    assert (out.column("width")[0].as_py(), out.column("height")[0].as_py()) == (300, 120)
    assert np.nansum(pixels(out) > 0) > 0
    flat = final(testing, XY, spec, plot_size=(300, 0))
    assert flat.column("height")[0].as_py() == 0 and flat.column("pixel_data")[0].as_py() == b""
    with pytest.raises(ValueError) as e:
        final(testing, XY, spec, plot_size=(5000, 4000))
    assert str(e.value) == "stat_raster: grid of 5000 x 4000 cells exceeds the limit of 16777216 cells"


def test_raster_errors(testing):
    cases = [
        ({"type": "raster", "x": "x", "y": "y", "aggregate": "mean"}, "stat_raster: aggregate='mean' requires `field`"),
        # (a stored aggregate of no set is refused as it is read, before any column is looked at)
        ({"type": "raster", "x": "x", "y": "y", "aggregate": "max"},
         "unknown variant `max`, expected one of `count`, `density`, `mean`, `sum`, `any` at line 1 column 59"),
        ({"type": "raster", "x": "x", "y": "y", "resolution": "Screen"},
         "stat_raster: resolution string must be 'screen'; got 'Screen'"),
        ({"type": "raster", "x": "x", "y": "y", "resolution": 0}, "stat_raster: resolution must be > 0"),
        ({"type": "raster", "x": "x", "y": "z"}, "stat_raster: column 'z' not found"),
        ({"type": "raster", "x": "x", "y": "z", "aggregate": "max", "resolution": 0},
         "unknown variant `max`, expected one of `count`, `density`, `mean`, `sum`, `any` at line 1 column 76"),
        ({"type": "raster", "x": "x", "y": "z", "aggregate": "sum", "resolution": 0}, "stat_raster: column 'z' not found"),
        ({"type": "raster", "x": "x", "y": "y", "field": "w", "resolution": 0}, "stat_raster: column 'w' not found"),
        ({"type": "raster", "x": "x", "y": "y", "field": "w"}, "stat_raster: column 'w' not found"),
    ]
    for element, message in cases:
        with pytest.raises(ValueError) as e:
            run_json(testing, XY, [element])
        assert str(e.value) == message


def test_raster_class():
    assert repr(tarvex.Raster("a", "b")) == ("Raster(x='a', y='b', aggregate='count', field=None, "
                                             "resolution=Named(\"screen\"), min_count=None, log_scale=false)")
    assert repr(tarvex.Raster("a", "b", field="v", resolution=(320, 200), min_count=5, log_scale=True)) == (
        "Raster(x='a', y='b', aggregate='count', field=Some(\"v\"), resolution=Xy(320, 200), min_count=Some(5), "
        "log_scale=true)")
    assert repr(tarvex.Raster("a", "b", resolution=64)).endswith("resolution=Fixed(64), min_count=None, log_scale=false)")
    assert tarvex.Raster.__doc__.startswith("2D raster aggregation onto a uniform pixel grid.")
    cases = [
        ({"x": "", "y": ""}, "Raster: x must be non-empty"),
        ({"x": "a", "y": ""}, "Raster: y must be non-empty"),
        ({"x": "a", "y": "b", "aggregate": "Count"},
         "Raster: unknown aggregate 'Count'; expected 'count' | 'density' | 'mean' | 'sum' | 'any' (closest: 'count')"),
        ({"x": "a", "y": "b", "aggregate": "sum"}, "Raster: aggregate='sum' requires `field`"),
        ({"x": "a", "y": "b", "resolution": [3, 4, 5]},
         "Raster: resolution must be 'screen' | int | (int, int), got a list"),
        ({"x": "a", "y": "b", "resolution": (3, 0)}, "Raster: resolution must be > 0"),
        ({"x": "a", "y": "b", "resolution": -3}, "Raster: resolution must be 'screen' | int | (int, int), got -3"),
        ({"x": "a", "y": "b", "resolution": 2.0}, "Raster: resolution must be 'screen' | int | (int, int), got 2.0"),
        ({"x": "a", "y": "b", "resolution": "Screen"}, "Raster: resolution string must be 'screen'; got 'Screen'"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError) as e:
            tarvex.Raster(**kwargs)
        assert str(e.value) == message
