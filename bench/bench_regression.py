"""Hierarchical clustering and LOESS beside scipy and statsmodels, in one run.

- Linkage of 5 000 points with 8 features (average and Ward linkage, Euclidean distances):
  the Linkage transform (distances, clustering, merge table and the dendrogram tables) beside
  scipy.cluster.hierarchy.linkage on the same observation matrix. Goal: no slower than scipy.
- LOESS of 100 000 points (local linear fits, span 0.75, no robustness iterations): the Smooth
  transform's curve on its 200-point grid beside statsmodels' lowess evaluated at the same 200
  x values (`xvals`), the same work. Goal: at least 5x statsmodels. The Smooth transform's
  bootstrap band (200 resamples) and LoessData are timed alone.

tarvex runs through the test extension `_tarvex_testing` (build/tests/python on PYTHONPATH).
Run: python bench/bench_regression.py"""

import numpy as np
import pyarrow as pa
from scipy.cluster.hierarchy import linkage
from statsmodels.nonparametric.smoothers_lowess import lowess

import _tarvex_testing as testing
import tarvex
import timing


def median_time(fn, repeat):
    return timing.median_time(fn, repeat, warmup=True)


def chain(data, transform):
    chart = tarvex.ChartSpec(mark="line", transforms=[transform]).to_json()
    return lambda: testing.run_chain(data, chart_json=chart)


def bench_linkage():
    rng = np.random.default_rng(11)
    points = rng.normal(size=(5000, 8))
    data = pa.table({f"f{j}": points[:, j] for j in range(8)})
    for method in ("average", "ward"):
        ours = median_time(chain(data, tarvex.Linkage(method=method)), 3)
        peer = median_time(lambda: linkage(points, method), 3)
        print(f"Linkage {method:8s} 5000 x 8: tarvex {ours * 1e3:8.1f} ms   scipy {peer * 1e3:8.1f} ms   "
              f"scipy/tarvex {peer / ours:5.2f}x (goal >= 1)")


def bench_loess():
    rng = np.random.default_rng(1)
    n = 100_000
    x = rng.uniform(0, 10, n)
    y = np.sin(x) + rng.normal(scale=0.3, size=n)
    data = pa.table({"x": x, "y": y})
    smooth = tarvex.Smooth("x", "y", degree=1, bandwidth=0.75, ci=None, n=200)
    run = chain(data, smooth)
    grid = pa.record_batch(run()["__final__"]).column("x").to_numpy()
    ours = median_time(run, 5)
    peer = median_time(lambda: lowess(y, x, frac=0.75, it=0, delta=0.0, xvals=grid), 5)
    print(f"LOESS curve 100000 points, 200 x values: tarvex {ours * 1e3:7.1f} ms   statsmodels {peer * 1e3:7.1f} ms   "
          f"statsmodels/tarvex {peer / ours:5.2f}x (goal >= 5)")
    band = median_time(chain(data, tarvex.Smooth("x", "y", degree=1, bandwidth=0.75, n=200)), 1)
    print(f"LOESS curve with its bootstrap band (200 resamples): tarvex {band:6.2f} s")
    loess_data = median_time(chain(data, tarvex.LoessData("x", "y")), 3)
    print(f"LoessData 100000 points (span 0.3, 200 x values): tarvex {loess_data * 1e3:7.1f} ms")


if __name__ == "__main__":
    bench_linkage()
    bench_loess()
