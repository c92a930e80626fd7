"""render_png of scatter plots beside matplotlib's Agg savefig at the same pixel size.

Charts: scatter plots of 1k, 100k and 1M normally distributed points, rendered by
render_png(ChartSpec(mark="point", x="x", y="y"), table, viewport=(640, 480)) at the default
scale 2.0, so 1280 x 960 pixels with axes, grid, tick labels and the built-in font. matplotlib
draws the same points with markers of the same size (radius 3.4 px at 640 x 480) on axes with
grid lines into a 1280 x 960 PNG (figsize 6.4 x 4.8 in at 200 dpi, savefig), twice: as
plt.scatter draws by default (each marker also stroked with an edge of its own colour) and
with the edges turned off (linewidths=0: filled only, like ours, and matplotlib's fastest
form). Both timings run from the Arrow table or the arrays to the PNG bytes. Each case is
timed several times (after one uncounted call) and the medians are reported; each ratio is
matplotlib's time over ours.

Goal: at least 5x faster than matplotlib at 100k points. Run with
`python bench/bench_render_png.py`."""
import io

import numpy as np
import pyarrow as pa

import tarvex._core as core
import timing

VIEWPORT = (640.0, 480.0)
SCALE = 2.0
RADIUS = 3.385  # our default point radius at 640 x 480


def matplotlib_png(x, y, edges):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    dpi = 100 * SCALE
    fig, ax = plt.subplots(figsize=(VIEWPORT[0] / 100, VIEWPORT[1] / 100), dpi=dpi)
    diameter_pt = 2 * RADIUS * 72 / 100  # points at 100 px per inch of the 640 x 480 canvas
    ax.scatter(x, y, s=diameter_pt**2, c="#2563eb", **({} if edges else {"linewidths": 0}))
    ax.grid(True, linewidth=0.5, color="#d6d3d1")
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=dpi)
    plt.close(fig)
    return buf.getvalue()


def png_size(png):
    return int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")


def main():
    rng = np.random.default_rng(42)
    spec = core.ChartSpec(mark="point", x="x", y="y")
    print(f"{'points':>9} {'tarvex ms':>10} {'mpl default ms':>15} {'ratio':>6} {'mpl no edges ms':>16} {'ratio':>6}"
          "   (1280 x 960 PNG)")
    for n in (1_000, 100_000, 1_000_000):
        x, y = rng.normal(size=n), rng.normal(size=n)
        table = pa.table({"x": x, "y": y})
        repeat = 11 if n <= 100_000 else 3
        ours, png = timing.timed_runs(lambda: core.render_png(spec, table, viewport=VIEWPORT), repeat, warmup=True)
        peer_repeat = max(3, repeat // 2)
        edged, mpl = timing.timed_runs(lambda: matplotlib_png(x, y, True), peer_repeat, warmup=True)
        filled, mpl_filled = timing.timed_runs(lambda: matplotlib_png(x, y, False), peer_repeat, warmup=True)
        assert png_size(png) == png_size(mpl) == png_size(mpl_filled) == (1280, 960)
        print(f"{n:>9} {ours * 1e3:>10.1f} {edged * 1e3:>15.1f} {edged / ours:>5.1f}x {filled * 1e3:>16.1f}"
              f" {filled / ours:>5.1f}x")


if __name__ == "__main__":
    main()
