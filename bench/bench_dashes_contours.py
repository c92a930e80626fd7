"""Dash patterns as PNG and filled contours as SVG, ours beside other builds of tarvex and the
peers, every figure from calls taken in turn in one run.

Rows:
- two-point lines across a 4000 x 300 chart (PNG at scale 2.0), 10 and 200 of them at width 13.7
  dashed [0.1, 0.1] at opacity 0.05 (dashes 0.4 device pixels apart: the pattern finer than a
  pixel), and 200 at width 20 dashed [1, 1] (4 pixels apart), beside cairosvg drawing our own
  SVG of the chart at the same scale;
- one polyline of 3,000 random points on a circle of radius 120 (its segments cross each other all
  over), width 6, dashed [0.5, 0.2] (0.7 pixels apart at scale 1, covering each other where it
  crosses itself), rasterize_svg at scale 1 beside cairosvg of the same SVG;
- Kde2D (n=512) of 500 normal rows, then Contour (100 levels, filled), as polygons (SVG), and the
  same chart with one level (about the chart less its contours: the difference is the contours'
  part), beside contourpy's filled contours of the same 512 x 512 surface between the same 100
  levels (one call per band, the surface read from the test extension when it is on PYTHONPATH).

Each figure is the median of the calls of several child processes (one call uncounted first in
each, on a few rows), the builds and the peer taken in turn: on a machine shared with others,
each meets the same stretch of it. Another build is given as LABEL=PYTHON (an interpreter that
imports that build's tarvex); pin the run with taskset.

Run: python bench/bench_dashes_contours.py [--rounds N] [--only row,row] [LABEL=PYTHON ...]"""
import json
import os
import statistics
import subprocess
import sys
import time
import warnings

import numpy as np
import pyarrow as pa

SCALE = 2.0
DASH_VIEW = (4000.0, 300.0)
CONTOUR_VIEW = (800.0, 600.0)
# (label, what to draw, calls a child counts, seconds a child spends at most)
ROWS = {
    "fine10": ("10 lines, w 13.7, [0.1, 0.1], opacity 0.05, PNG", ("dash", 10, 13.7, 0.1, 0.05), 5, 20),
    "fine200": ("200 lines, w 13.7, [0.1, 0.1], opacity 0.05, PNG", ("dash", 200, 13.7, 0.1, 0.05), 3, 20),
    "coarse200": ("200 lines, w 20, [1, 1], PNG", ("dash", 200, 20.0, 1.0, None), 3, 20),
    "tangle3000": ("3,000-point tangle, w 6, [0.5, 0.2], rasterize_svg", ("tangle", 3000), 3, 60),
    "filled512": ("Kde2D 512 + Contour 100 filled, 500 rows, SVG", ("contour", 100), 5, 20),
    "filled512_one": ("the same, 1 level", ("contour", 1), 5, 20),
}


def lines_table(lines, seed=4):
    rng = np.random.default_rng(seed)
    return pa.table({"x": np.tile([0.0, 1.0], lines), "y": rng.random(2 * lines),
                     "s": np.repeat([f"s{k:03d}" for k in range(lines)], 2)})


def points_table(rows=500, seed=2):
    rng = np.random.default_rng(seed)
    return pa.table({"x": rng.normal(size=rows), "v": rng.normal(size=rows) + rng.normal(size=rows) * 0.5})


def tangle_svg(n, seed=3):
    rng = np.random.default_rng(seed)
    a = rng.uniform(0, 2 * np.pi, n)
    points = " ".join(f"{200 + 120 * np.cos(t):.3f},{150 + 120 * np.sin(t):.3f}" for t in a)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300"><rect width="400" height="300" '
            f'fill="#faf7f2"/><polyline points="{points}" fill="none" stroke="#2563eb" stroke-width="6" '
            'stroke-dasharray="0.5 0.2"/></svg>')


def chart(what):
    import tarvex._core as core

    if what[0] == "dash":
        _, _, width, dash, opacity = what
        style = {"stroke_width": width, "stroke_dash": [dash, dash]}
        if opacity is not None:
            style["opacity"] = opacity
        return core.ChartSpec.from_json(json.dumps({"mark": "line", "encoding": {
            "x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "s"}}, "mark_style": style}))
    return core.ChartSpec(mark="polygon", x="contour_x", y="contour_y",
                          transforms=[core.Kde2D("x", "v", n=512), core.Contour(thresholds=what[1], fill=True)])


def data(what, small=False):
    if what[0] == "tangle":
        return tangle_svg(30 if small else what[1])
    if what[0] == "dash":
        return lines_table(2 if small else what[1])
    return points_table(20 if small else 500)


def ours(what, table):
    import tarvex._core as core

    if what[0] == "tangle":
        return lambda: core.rasterize_svg(table, scale=1.0)
    spec = chart(what)
    if what[0] == "dash":
        return lambda: core.render_png(spec, table, viewport=DASH_VIEW)
    return lambda: core.render_svg(spec, table, viewport=CONTOUR_VIEW)


def surface(table):
    """The Kde2D surface of the table: ours through the test extension, else a Gaussian estimate
    on the same grid by numpy."""
    try:
        import _tarvex_testing as testing

        out = pa.record_batch(testing.run_chain(table, transforms_json=json.dumps(
            [{"type": "kde2_d", "x": "x", "y": "v", "n": 512}]))["__final__"])
        gx, gy = np.array(out.column("grid_x")[0].as_py()), np.array(out.column("grid_y")[0].as_py())
        return gx, gy, np.array(out.column("density")[0].as_py()).reshape(len(gy), len(gx))
    except ImportError:
        x, y = table.column("x").to_numpy(), table.column("v").to_numpy()
        hx, hy = (np.std(v, ddof=1) * len(v) ** (-1 / 6) for v in (x, y))
        gx, gy = np.linspace(x.min(), x.max(), 512), np.linspace(y.min(), y.max(), 512)
        kx = np.exp(-0.5 * ((gx[:, None] - x[None, :]) / hx) ** 2)
        ky = np.exp(-0.5 * ((gy[:, None] - y[None, :]) / hy) ** 2)
        return gx, gy, ky @ kx.T


def peer(what, table):
    if what[0] == "tangle":
        import cairosvg

        return lambda: cairosvg.svg2png(bytestring=table.encode(), scale=1.0)
    if what[0] == "dash":
        import cairosvg
        import tarvex._core as core

        svg = core.render_svg(chart(what), table, viewport=DASH_VIEW).encode()
        return lambda: cairosvg.svg2png(bytestring=svg, scale=SCALE)
    import contourpy

    gx, gy, z = surface(table)
    lo, hi = float(z.min()), float(z.max())
    levels = [lo + (hi - lo) * k / (what[1] + 1) for k in range(1, what[1] + 1)] + [hi]

    def run():
        gen = contourpy.contour_generator(gx, gy, z)
        return [gen.filled(a, b) for a, b in zip(levels[:-1], levels[1:])] if len(levels) > 2 else [gen.filled(*levels)]
    return run


def child(row, who):
    """Times of this process's calls of a row (after one uncounted call on a few rows)."""
    warnings.simplefilter("ignore")
    _, what, calls, budget = ROWS[row]
    make = ours if who == "ours" else peer
    make(what, data(what, small=True))()
    fn = make(what, data(what))
    times, start = [], time.perf_counter()
    while len(times) < calls and (not times or time.perf_counter() - start < budget):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return times


def run_child(python, row, who, timeout=900):
    try:
        out = subprocess.run([python, __file__, "--child", row, who], capture_output=True, text=True,
                             timeout=timeout, env={**os.environ, "PYTHONWARNINGS": "ignore"})
        return json.loads(out.stdout.strip().splitlines()[-1])
    except (subprocess.TimeoutExpired, ValueError, IndexError):
        return []


def main(args):
    rounds, only, builds = 3, None, [("tarvex", sys.executable)]
    while args:
        a = args.pop(0)
        if a == "--rounds":
            rounds = int(args.pop(0))
        elif a == "--only":
            only = set(args.pop(0).split(","))
        else:
            label, python = a.split("=", 1)
            builds.append((label, python))
    cpus = len(os.sched_getaffinity(0))
    peers = {"dash": "cairosvg", "tangle": "cairosvg", "contour": "contourpy"}
    print(f"CPUs: {cpus}   medians of every call, {rounds} rounds of child processes taken in turn")
    print(f"{'chart':<50}" + "".join(f"{label:>12}" for label, _ in builds) + f"{'peer':>12}{'':>11}")
    for row, (label, what, _, _) in ROWS.items():
        if only and row not in only:
            continue
        times = {label: [] for label, _ in builds}
        times["peer"] = []
        for _ in range(rounds):
            for build, python in builds:
                times[build] += run_child(python, row, "ours")
            times["peer"] += run_child(sys.executable, row, "peer")
        cells = [f"{statistics.median(t) * 1e3:>10.0f}ms" if t else f"{'n/a':>12}" for t in times.values()]
        print(f"{label:<50}" + "".join(cells) + f"{peers[what[0]]:>11}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        print(json.dumps(child(sys.argv[2], sys.argv[3])))
    else:
        main(sys.argv[1:])
