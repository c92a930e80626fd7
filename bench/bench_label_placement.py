"""Label placement: render_svg of label charts, and the share of it that places the labels.

Each label tries eight positions around its point against the labels placed before it; the
labels are counted in blocks on the worker pool (all threads of the machine: the module's pool
is not capped from Python; on one thread placement keeps the label-by-label scan). The same
chart with fixed offsets (mark_style dx and dy) draws the same texts without placing them, so
the time of placement is the difference of the two renders; both are timed in the same run,
alternately, and the minimum of several runs of each is kept. Charts: normally spread points
at 10k, 100k and 300k rows, uniform points, 100k labels crowded into 300 x 200 pixels,
100k labels of 30 to 60 characters, and labels over a layer of the same points (1k and 100k),
whose points the placed labels keep off. Run with `python bench/bench_label_placement.py`.
"""
import os
import time

import numpy as np
import pyarrow as pa

import tarvex._core as core

PLACED = core.ChartSpec(mark="label", x="x", y="y", text="s")
FIXED = core.ChartSpec(mark="label", x="x", y="y", text="s", mark_style={"dx": 0, "dy": -8})
# Labels over a point layer: placed labels keep off its points.
ON_POINTS = core.ChartSpec(mark="point", x="x", y="y", text="s", layers=[{"mark": "point"}, {"mark": "label"}])
ON_POINTS_FIXED = core.ChartSpec(mark="point", x="x", y="y", text="s",
                                 layers=[{"mark": "point"}, {"mark": "label", "mark_style": {"dx": 0, "dy": -8}}])


def table(n, spread, long_texts, rng):
    if spread == "normal":
        x, y = rng.normal(size=n), rng.normal(size=n)
    else:
        x, y = rng.uniform(size=n), rng.uniform(size=n)
    if long_texts:
        lengths = rng.integers(30, 61, size=n)
        s = [("abcdefghij" * 6)[:k] for k in lengths]
    else:
        s = [f"p{i}" for i in range(n)]
    return pa.table({"x": x, "y": y, "s": s})


def min_pair(fn_a, fn_b, repeat):
    """Minimum seconds of fn_a and of fn_b, called alternately `repeat` times each."""
    best_a = best_b = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn_a()
        t1 = time.perf_counter()
        fn_b()
        t2 = time.perf_counter()
        best_a, best_b = min(best_a, t1 - t0), min(best_b, t2 - t1)
    return best_a, best_b


def main():
    rng = np.random.default_rng(7)
    cases = [(f"normal {n:>9,}", n, "normal", False, (800.0, 600.0), 5 if n < 300_000 else 3)
             for n in (10_000, 100_000, 300_000)]
    cases += [("uniform 100,000", 100_000, "uniform", False, (800.0, 600.0), 5),
              ("crowded 100,000 (300x200)", 100_000, "uniform", False, (300.0, 200.0), 5),
              ("long texts 100,000", 100_000, "normal", True, (800.0, 600.0), 3)]
    cases += [(f"on points {n:>7,}", n, "normal", False, (800.0, 600.0), 5) for n in (1_000, 100_000)]
    print(f"worker pool: {os.cpu_count()} threads; minimum of alternate runs; placement = placed - fixed offsets")
    print(f"{'chart':<28}{'placed':>11}{'fixed':>11}{'placement':>12}{'per label':>12}")
    for name, n, spread, long_texts, viewport, repeat in cases:
        data = table(n, spread, long_texts, rng)
        placed_spec, fixed_spec = (ON_POINTS, ON_POINTS_FIXED) if name.startswith("on points") else (PLACED, FIXED)
        placed = lambda: core.render_svg(placed_spec, data, viewport=viewport)  # noqa: E731
        fixed = lambda: core.render_svg(fixed_spec, data, viewport=viewport)  # noqa: E731
        placed(), fixed()
        t_placed, t_fixed = min_pair(placed, fixed, repeat)
        work = max(t_placed - t_fixed, 0.0)
        print(f"{name:<28}{t_placed * 1e3:>9.1f}ms{t_fixed * 1e3:>9.1f}ms{work * 1e3:>10.1f}ms"
              f"{work / n * 1e6:>10.2f}us")


if __name__ == "__main__":
    main()
