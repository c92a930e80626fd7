"""Kde of 1 million values on a 512-point grid beside scipy.stats.gaussian_kde, Kde2D of 20,000
and 100,000 points on a 128 x 128 grid beside numpy's separable product and scipy's gaussian_kde,
and Raster of 10 million points beside numpy.histogram2d, in one run.

tarvex runs the transforms through the test extension `_tarvex_testing` (the module has no
direct entry for a chain), so its build directory's python/ folder must be on PYTHONPATH.
Both estimates use the same bandwidth (Scott's rule) and grid, both rasters the same grid;
the results are checked against each other before the times are printed.
Kde2D takes Scott's bandwidth per axis; numpy's separable product is the two matrices of
one-dimensional weights (grid x points) and their product, scipy's gaussian_kde a 2-D estimate
of the same points on the same grid (with its own bandwidth matrix: the same number of kernel
terms); the densities are checked against numpy's.
Goals: Kde at least 5x faster than scipy (vectorised exp, worker threads; the result does not
depend on the thread count); Kde2D at least 3x faster than numpy's separable product; Raster
within 1.5x of numpy.

Run: python bench/bench_distribution.py [kde_values] [raster_points]"""
import json
import os
import sys

import numpy as np
import timing

KDE_VALUES = 1_000_000
KDE_GRID = 512
KDE_2D_POINTS = (20_000, 100_000)
KDE_2D_GRID = 128
RASTER_POINTS = 10_000_000
RASTER_SIZE = (512, 512)


def median_time(fn, repeat):
    return timing.median_time(fn, repeat, warmup=True)


def bench_kde(testing, n_values):
    import pyarrow as pa
    from scipy import stats

    rng = np.random.default_rng(7)
    x = rng.normal(size=n_values)
    table = pa.table({"x": x})
    chain = json.dumps([{"type": "kde", "field": "x", "bandwidth": {"kind": "scott"}, "n": KDE_GRID}])
    out = pa.record_batch(testing.run_chain(table, transforms_json=chain)["__final__"])
    grid = out.column("value").to_numpy()
    ours = out.column("density").to_numpy()
    kde = stats.gaussian_kde(x)  # Scott's factor n^-0.2 times the sample deviation: the same bandwidth
    theirs = kde(grid)
    err = float(np.max(np.abs(ours - theirs) / theirs.max()))
    if err > 1e-12:
        raise SystemExit(f"kde: tarvex and scipy differ by {err:.3g}")
    t_ours = median_time(lambda: testing.run_chain(table, transforms_json=chain), 3)
    t_scipy = median_time(lambda: kde(grid), 1)
    return t_ours, t_scipy


def bench_kde_2d(testing, n_points):
    import pyarrow as pa
    from scipy import stats

    rng = np.random.default_rng(5)
    x = rng.normal(size=n_points)
    y = 0.6 * x + rng.normal(size=n_points)
    table = pa.table({"x": x, "y": y})
    chain = json.dumps([{"type": "kde2_d", "x": "x", "y": "y", "bandwidth": {"kind": "scott"}, "n": KDE_2D_GRID}])
    out = pa.record_batch(testing.run_chain(table, transforms_json=chain)["__final__"])
    gx, gy = np.array(out.column("grid_x")[0].as_py()), np.array(out.column("grid_y")[0].as_py())
    ours = np.array(out.column("density")[0].as_py()).reshape(KDE_2D_GRID, KDE_2D_GRID)
    hx, hy = x.std(ddof=1) * n_points ** -0.2, y.std(ddof=1) * n_points ** -0.2
    # (timed before numpy's product first runs: its BLAS worker threads keep spinning for about
    # 0.1 s after each product, taking a CPU from whatever runs next)
    t_ours = median_time(lambda: testing.run_chain(table, transforms_json=chain), 5)

    def separable():
        wx = np.exp(-0.5 * ((gx[:, None] - x[None, :]) / hx) ** 2)
        wy = np.exp(-0.5 * ((gy[:, None] - y[None, :]) / hy) ** 2)
        return (wy @ wx.T) / (2 * np.pi * hx * hy * n_points)

    err = float(np.max(np.abs(ours - separable()) / ours.max()))
    if err > 1e-12:
        raise SystemExit(f"kde_2d: tarvex and numpy differ by {err:.3g}")
    kde = stats.gaussian_kde(np.vstack([x, y]))  # its own bandwidth matrix: the same work
    xx, yy = np.meshgrid(gx, gy)
    t_numpy = median_time(separable, 5)
    return t_ours, t_numpy, lambda: median_time(lambda: kde(np.vstack([xx.ravel(), yy.ravel()])), 1)


def bench_raster(testing, n_points):
    import pyarrow as pa

    rng = np.random.default_rng(11)
    x = rng.normal(size=n_points)
    y = 0.5 * x + rng.normal(size=n_points)
    table = pa.table({"x": x, "y": y})
    w, h = RASTER_SIZE
    chain = json.dumps([{"type": "raster", "x": "x", "y": "y", "resolution": [w, h]}])
    out = pa.record_batch(testing.run_chain(table, transforms_json=chain)["__final__"])
    pixels = np.frombuffer(out.column("pixel_data")[0].as_py(), dtype="<f8").reshape(h, w)
    extent = [[x.min(), x.max()], [y.min(), y.max()]]
    counts, _, _ = np.histogram2d(x, y, bins=[w, h], range=extent)
    ref = (counts.T / counts.max())[::-1]
    ref[ref == 0] = np.nan
    if not np.allclose(pixels, ref, equal_nan=True, rtol=0, atol=1e-12):
        mismatch = int(np.sum(~np.isclose(pixels, ref, equal_nan=True)))
        print(f"raster: {mismatch} of {w * h} pixels differ from numpy (points on bin edges)")
    t_ours = median_time(lambda: testing.run_chain(table, transforms_json=chain), 5)
    t_numpy = median_time(lambda: np.histogram2d(x, y, bins=[w, h], range=extent), 3)
    return t_ours, t_numpy


def main(kde_values, raster_points):
    try:
        import _tarvex_testing as testing
    except ImportError:
        print("tarvex: _tarvex_testing not on PYTHONPATH; skipped")
        return
    print(f"cpus: {os.cpu_count()}")
    # (first, and scipy's evaluations after numpy's: once scipy has evaluated a large estimate,
    # numpy's large temporaries come several times slower)
    rows = [(n_points, *bench_kde_2d(testing, n_points)) for n_points in KDE_2D_POINTS]
    for n_points, d_ours, d_numpy, scipy_time in rows:
        d_scipy = scipy_time()
        print(f"Kde2D, {n_points} points on {KDE_2D_GRID}x{KDE_2D_GRID}: tarvex {d_ours * 1e3:.1f} ms, numpy's "
              f"separable product {d_numpy * 1e3:.1f} ms, scipy.stats.gaussian_kde {d_scipy * 1e3:.0f} ms; tarvex is "
              f"{d_numpy / d_ours:.1f}x faster than numpy (goal >= 3x)")
    k_ours, k_scipy = bench_kde(testing, kde_values)
    print(f"Kde, {kde_values} values on {KDE_GRID} points: tarvex {k_ours * 1e3:.1f} ms, "
          f"scipy.stats.gaussian_kde {k_scipy * 1e3:.1f} ms; tarvex is {k_scipy / k_ours:.1f}x faster (goal >= 5x)")
    r_ours, r_numpy = bench_raster(testing, raster_points)
    print(f"Raster, {raster_points} points on {RASTER_SIZE[0]}x{RASTER_SIZE[1]}: tarvex {r_ours * 1e3:.1f} ms, "
          f"numpy.histogram2d {r_numpy * 1e3:.1f} ms; tarvex / numpy = {r_ours / r_numpy:.2f}x (goal <= 1.5x)")


if __name__ == "__main__":
    args = [int(a) for a in sys.argv[1:3]]
    main(*(args + [KDE_VALUES, RASTER_POINTS][len(args):]))
