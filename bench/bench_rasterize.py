"""PNG of a scatter plot: rasterize_svg beside matplotlib's Agg savefig.

The SVG is a 640 x 480 chart in the form our SVG writer emits (background, axes with tick
labels in the built-in font, a clipped panel, one <circle> per point with fill and
fill-opacity), rasterised at scale 2 to 1280 x 960 pixels. matplotlib draws the same points
with the same marker size and opacity into a 1280 x 960 PNG (Agg backend, savefig). Both
timings include everything from the text or the arrays to the PNG bytes.

A second table draws one long line of text (a <text> of n characters, 11 px, starting in the
picture and running far past its right edge) beside matplotlib drawing the same string with
fig.text into a PNG of the same size. Text layout is linear in the length, and glyphs outside
the picture cost nothing to draw.

Goals: at least 5x faster than matplotlib at 100k points; the long text linear in its length.
Our engine uses one worker per hardware thread (the result does not depend on the count);
matplotlib draws on one thread. Run with `python bench/bench_rasterize.py`."""
import io
import os

import numpy as np

import tarvex._core as core
import timing

W, H, SCALE = 640, 480, 2.0
PLOT = (50.0, 20.0, 570.0, 420.0)  # x, y, w, h of the plot area
RADIUS = 2.5
COLOR = "#4c78a8"
OPACITY = 0.7


def num(v):
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s in ("-0", "") else s


def scatter_svg(xs, ys):
    px, py, pw, ph = PLOT
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">',
        f'<rect x="0" y="0" width="{W}" height="{H}" fill="#ffffff"/>',
    ]
    for i in range(6):
        gx = px + pw * i / 5
        gy = py + ph * i / 5
        parts.append(f'<line x1="{num(gx)}" y1="{num(py)}" x2="{num(gx)}" y2="{num(py + ph)}" stroke="#e5e7eb" stroke-width="1"/>')
        parts.append(f'<line x1="{num(px)}" y1="{num(gy)}" x2="{num(px + pw)}" y2="{num(gy)}" stroke="#e5e7eb" stroke-width="1"/>')
        parts.append(f'<text x="{num(gx)}" y="{num(py + ph + 16)}" fill="#374151" font-family="Inter" font-size="11" '
                     f'text-anchor="middle">{i * 20}</text>')
        parts.append(f'<text x="{num(px - 6)}" y="{num(py + ph - ph * i / 5)}" fill="#374151" font-family="Inter" '
                     f'font-size="11" dominant-baseline="central" text-anchor="end">{i * 20}</text>')
    parts.append(f'<defs><clipPath id="tarvex-clip-0"><rect x="{num(px)}" y="{num(py)}" width="{num(pw)}" '
                 f'height="{num(ph)}"/></clipPath></defs><g clip-path="url(#tarvex-clip-0)">')
    sx = px + xs * pw / 100
    sy = py + ph - ys * ph / 100
    opacity = num(OPACITY)
    parts.extend(
        f'<circle cx="{num(x)}" cy="{num(y)}" r="{num(RADIUS)}" fill="{COLOR}" fill-opacity="{opacity}"/>'
        for x, y in zip(sx.tolist(), sy.tolist())
    )
    parts.append("</g></svg>")
    return "".join(parts)


def matplotlib_png(xs, ys):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    dpi = 100 * SCALE
    fig = plt.figure(figsize=(W / 100, H / 100), dpi=dpi)
    ax = fig.add_axes([PLOT[0] / W, 1 - (PLOT[1] + PLOT[3]) / H, PLOT[2] / W, PLOT[3] / H])
    diameter_pt = 2 * RADIUS * SCALE * 72 / dpi
    ax.scatter(xs, ys, s=diameter_pt**2, c=COLOR, alpha=OPACITY, linewidths=0)
    ax.set_xlim(0, 100)
    ax.set_ylim(0, 100)
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=dpi)
    plt.close(fig)
    return buf.getvalue()


def long_text(n):
    words = "tarvex draws 0123456789 long labels; "
    return (words * (n // len(words) + 1))[:n]


def long_text_svg(text):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}">'
            f'<rect width="{W}" height="{H}" fill="#ffffff"/>'
            f'<text x="10" y="{H / 2}" fill="#374151" font-family="Inter" font-size="11">{text}</text></svg>')


def matplotlib_text_png(text):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    dpi = 100 * SCALE
    fig = plt.figure(figsize=(W / 100, H / 100), dpi=dpi)
    fig.text(10 / W, 0.5, text, fontsize=11 * 72 / 100)
    buf = io.BytesIO()
    fig.savefig(buf, format="png", dpi=dpi)
    plt.close(fig)
    return buf.getvalue()


median_time = timing.timed_runs


def main():
    rng = np.random.default_rng(42)
    print(f"{'points':>9} {'ours ms':>9} {'matplotlib ms':>14} {'ratio':>7}   (1280 x 960 PNG)")
    for n in (1_000, 100_000, 1_000_000):
        xs = rng.normal(50, 15, n)
        ys = rng.normal(50, 15, n)
        svg = scatter_svg(xs, ys)
        repeat = 5 if n <= 100_000 else 2
        ours, png = median_time(lambda: core.rasterize_svg(svg, scale=SCALE), repeat)
        theirs, mpl = median_time(lambda: matplotlib_png(xs, ys), repeat)
        assert png[:8] == mpl[:8] == b"\x89PNG\r\n\x1a\n"
        print(f"{n:>9} {ours * 1e3:>9.1f} {theirs * 1e3:>14.1f} {theirs / ours:>6.1f}x")
    print()
    print(f"{'chars':>9} {'ours ms':>9} {'matplotlib ms':>14} {'ratio':>7}   (one <text>, 1280 x 960 PNG)")
    for n in (1_000, 10_000, 100_000):
        text = long_text(n)
        svg = long_text_svg(text)
        ours, png = median_time(lambda: core.rasterize_svg(svg, scale=SCALE), 5)
        theirs, mpl = median_time(lambda: matplotlib_text_png(text), 3)
        assert png[:8] == mpl[:8] == b"\x89PNG\r\n\x1a\n"
        print(f"{n:>9} {ours * 1e3:>9.1f} {theirs * 1e3:>14.1f} {theirs / ours:>6.1f}x")
    print(f"threads: ours {os.cpu_count()} workers, matplotlib 1")


if __name__ == "__main__":
    main()
