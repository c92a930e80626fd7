"""Layout and text measurement speed.

1. compute_layout for a 12 x 12 facet grid (144 panels) with long x labels that wrap at
   underscores and spaces, and long legend labels.
2. Measuring one million labels with the built-in font's metrics (through the test extension
   `_tarvex_testing`, which must be on the path: build/python after `make test`).

Each is set against a plain Python loop of the heuristic rule (0.6 em per character) over the
same texts as a yardstick. Run with `python bench/bench_layout.py`."""
import random

import tarvex._core as core
from timing import median_time



def heuristic_widths(labels, size):
    # the rule in plain Python: count non-continuation bytes
    out = []
    for label in labels:
        n = sum(1 for b in label.encode() if b & 0xC0 != 0x80)
        out.append(0.6 * (size * n))
    return out


def facet_grid_layout():
    spec = core.ChartSpec(mark="bar", facet={"field": "g", "mode": {"kind": "grid", "nrows": 12, "ncols": 12}},
                          title={"text": "A twelve by twelve grid", "subtitle": "with long wrapped labels"})
    x_labels = [f"category_number_{i}_of_the_long_axis" if i % 2 else f"category number {i} of the long axis"
                for i in range(24)]
    y_labels = [f"{v:,}" for v in range(0, 1_000_000, 100_000)]
    groups = [("g", f"panel value {i}", 10) for i in range(144)]
    legend = [(f"series with a long legend label {i}", "square") for i in range(12)]

    def run():
        return core.compute_layout(spec, viewport=(4000.0, 4000.0), x_tick_labels=x_labels, y_tick_labels=y_labels,
                                   x_title="the x axis", y_title="the y axis", facet_groups=groups,
                                   legend_entries=legend)

    r = run()
    assert len(r["panels"]) == 144
    t = median_time(run)
    texts = x_labels * 144 + y_labels * 144 + [g[1] for g in groups] + [e[0] for e in legend]
    y = median_time(lambda: heuristic_widths(texts, 11), repeat=5)
    print(f"compute_layout, 12x12 facet grid, {len(x_labels)} long x labels: {t * 1e3:8.2f} ms")
    print(f"  yardstick: Python heuristic loop over its {len(texts):,} texts:      {y * 1e3:8.2f} ms")


def measure_million():
    try:
        import _tarvex_testing as testing
    except ImportError:
        print("measuring one million labels: skipped (_tarvex_testing is not on the path)")
        return
    rng = random.Random(1)
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.,éüß€"
    labels = ["".join(rng.choice(alphabet) for _ in range(rng.randint(3, 24))) for _ in range(1_000_000)]
    t_font = median_time(lambda: testing.text_widths(labels, 11, font=True), repeat=3)
    t_heur = median_time(lambda: testing.text_widths(labels, 11), repeat=3)
    t_py = median_time(lambda: heuristic_widths(labels, 11), repeat=3)
    print(f"one million labels, font metrics (engine):      {t_font * 1e3:8.1f} ms")
    print(f"one million labels, heuristic rule (engine):    {t_heur * 1e3:8.1f} ms")
    print(f"  yardstick: Python heuristic loop:              {t_py * 1e3:8.1f} ms  "
          f"(font metrics {t_py / t_font:.1f}x faster)")


def main():
    facet_grid_layout()
    measure_million()


if __name__ == "__main__":
    main()
