"""render_svg speed and memory beside matplotlib's SVG output of the same charts.

Charts: scatter plots of 1k, 100k and 1M points, a line chart of 20 series holding 100k
points in all, and label charts of 10k and 100k normally spread points (each label tries its candidate
positions against the labels placed before it, on one thread; matplotlib writes the same texts
where they fall, without moving them, and takes minutes at 100k). Each is timed through render_svg (the default config: the built-in font is
embedded) and through matplotlib (Agg backend, `savefig(format="svg")` into memory) in the
same run; the ratio is matplotlib's time over ours. Peak memory of one render_svg call is the
growth of the process's peak resident set (VmHWM, reset through /proc/self/clear_refs) and is
set against the length of the SVG text. Run with `python bench/bench_render_svg.py`."""
import io
import warnings

import numpy as np
import pyarrow as pa

import tarvex._core as core
from timing import median_time, rss_kib

VIEWPORT = (800.0, 500.0)


def peak_growth_bytes(fn):
    """Growth of the peak resident set during fn(), in bytes (None where Linux cannot tell)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        return None, fn()
    before = rss_kib("VmRSS")
    result = fn()
    return (rss_kib("VmHWM") - before) * 1024, result


def scatter_data(n, rng):
    return pa.table({"x": rng.normal(size=n), "y": rng.normal(size=n)})


def line_data(n, series, rng):
    per = n // series
    x = np.tile(np.arange(per, dtype=float), series)
    y = np.concatenate([np.cumsum(rng.normal(size=per)) + 10 * k for k in range(series)])
    s = np.repeat([f"s{k:02d}" for k in range(series)], per)
    return pa.table({"x": x, "y": y, "s": s})


def ours(spec, table):
    return lambda: core.render_svg(spec, table, viewport=VIEWPORT)


def matplotlib_scatter(table):
    import matplotlib.pyplot as plt

    x, y = table["x"].to_numpy(), table["y"].to_numpy()

    def run():
        fig, ax = plt.subplots(figsize=(8, 5), dpi=100)
        ax.scatter(x, y, s=12)
        ax.set_xlabel("x")
        ax.set_ylabel("y")
        buf = io.StringIO()
        fig.savefig(buf, format="svg")
        plt.close(fig)
        return buf.getvalue()

    return run


def label_data(n, rng):
    return pa.table({"x": rng.normal(size=n), "y": rng.normal(size=n), "s": [f"p{i}" for i in range(n)]})


def matplotlib_labels(table):
    import matplotlib.pyplot as plt

    x, y, s = table["x"].to_numpy(), table["y"].to_numpy(), table["s"].to_pylist()

    def run():
        fig, ax = plt.subplots(figsize=(8, 5), dpi=100)
        ax.set_xlim(x.min(), x.max())
        ax.set_ylim(y.min(), y.max())
        for xi, yi, si in zip(x, y, s):
            ax.text(xi, yi, si, fontsize=11, ha="center")
        buf = io.StringIO()
        fig.savefig(buf, format="svg")
        plt.close(fig)
        return buf.getvalue()

    return run


def matplotlib_lines(table):
    import matplotlib.pyplot as plt

    x, y, s = table["x"].to_numpy(), table["y"].to_numpy(), table["s"].to_numpy()
    groups = [(x[s == k], y[s == k]) for k in np.unique(s)]

    def run():
        fig, ax = plt.subplots(figsize=(8, 5), dpi=100)
        for gx, gy in groups:
            ax.plot(gx, gy, linewidth=1.5)
        ax.set_xlabel("x")
        ax.set_ylabel("y")
        buf = io.StringIO()
        fig.savefig(buf, format="svg")
        plt.close(fig)
        return buf.getvalue()

    return run


def main():
    import matplotlib

    matplotlib.use("Agg")
    warnings.simplefilter("ignore")  # the 20 series overflow the default palette
    rng = np.random.default_rng(7)
    scatter = core.ChartSpec(mark="point", x="x", y="y")
    lines = core.ChartSpec(mark="line", x="x", y="y", color="s")
    cases = [(f"scatter {n:>9,}", scatter, scatter_data(n, rng), matplotlib_scatter, 7 if n < 10**6 else 3)
             for n in (1_000, 100_000, 1_000_000)]
    cases.append(("20-series line 100,000", lines, line_data(100_000, 20, rng), matplotlib_lines, 5))
    labels = core.ChartSpec(mark="label", x="x", y="y", text="s")
    cases += [(f"labels {n:>10,}", labels, label_data(n, rng), matplotlib_labels, 3) for n in (10_000, 100_000)]
    print(f"{'chart':<26}{'tarvex':>11}{'matplotlib':>13}{'ratio':>9}{'svg size':>12}{'peak/svg':>10}")
    for name, spec, table, peer, repeat in cases:
        ours_fn = ours(spec, table)
        svg = ours_fn()
        t_ours = median_time(ours_fn, repeat)
        t_peer = median_time(peer(table), max(1, repeat // 2))
        growth, _ = peak_growth_bytes(ours_fn)
        peak = f"{growth / len(svg):.2f}x" if growth is not None else "n/a"
        print(f"{name:<26}{t_ours * 1e3:>9.1f}ms{t_peer * 1e3:>11.1f}ms{t_peer / t_ours:>8.1f}x"
              f"{len(svg) / 1e6:>10.2f}MB{peak:>10}")


if __name__ == "__main__":
    main()
