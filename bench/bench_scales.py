"""Maps 10 million values through every continuous scale (and the value-to-colour scales) from
Python, one call per value, beside numpy doing the same arithmetic on a whole array.

The scale classes take one value per `scale` call, so the tarvex column measures the call
overhead plus the engine's mapping; numpy's column is the vectorised arithmetic alone.
ContinuousScheme offers no sampling entry to Python (its instances are only built, reversed
and printed), so the colour rows map values to colour strings through QuantizeScale and to
bin indices through BinOrdinalScale.

Run with `python bench/bench_scales.py [count]` (default 10 000 000). Prints timings only."""
import sys
import time

import numpy as np

import tarvex._core as core

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
CHUNK = min(N, 1_000_000)


def np_linear(x, d0, d1, r0, r1):
    t = r0 + ((x - d0) / (d1 - d0)) * (r1 - r0)
    return np.where((x < min(d0, d1)) | (x > max(d0, d1)), np.nan, t)


def np_log(x, d0, d1, r0, r1):
    a, b = np.log(d0), np.log(d1)
    with np.errstate(invalid="ignore", divide="ignore"):
        t = r0 + (r1 - r0) * ((np.log(x) - a) / (b - a))
    return np.where((x < d0) | (x > d1), np.nan, t)


def np_symlog(x, d0, d1, r0, r1, c=1.0):
    f = lambda v: np.copysign(np.log1p(np.abs(v) / c), v)  # noqa: E731
    t = r0 + (r1 - r0) * ((f(x) - f(d0)) / (f(d1) - f(d0)))
    return np.where((x < d0) | (x > d1), np.nan, t)


def np_pow(x, d0, d1, r0, r1, k):
    s = lambda v: np.copysign(np.abs(v) ** k, v)  # noqa: E731
    t = r0 + (r1 - r0) * ((s(x) - s(d0)) / (s(d1) - s(d0)))
    return np.where((x < d0) | (x > d1), np.nan, t)


def run_tarvex(fn, chunk):
    reps, rest = divmod(N, len(chunk))
    start = time.perf_counter()
    for _ in range(reps):
        out = list(map(fn, chunk))
    if rest:
        out = list(map(fn, chunk[:rest]))
    elapsed = time.perf_counter() - start
    return elapsed, out


def run_numpy(fn, arr):
    start = time.perf_counter()
    out = fn(arr)
    return time.perf_counter() - start, out


def main():
    rng = np.random.default_rng(0)
    unit = rng.uniform(0.0, 1.0, N)
    rows = []

    def case(name, scale_obj, method, values, np_fn, check=None):
        chunk = values[:CHUNK].tolist()
        t_tv, out = run_tarvex(getattr(scale_obj, method), chunk)
        t_np, ref = run_numpy(np_fn, values)
        if check is not None:
            check(out, ref[: len(out)])
        rows.append((name, t_tv, t_np))

    def close(out, ref):
        got = np.array(out, dtype=float)
        assert np.allclose(got, ref, rtol=1e-9, atol=1e-9, equal_nan=True)

    lin_x = unit * 120.0 - 10.0
    case("LinearScale.scale", core.LinearScale(domain=[0, 100], range=[0, 800]), "scale", lin_x,
         lambda x: np_linear(x, 0.0, 100.0, 0.0, 800.0), close)
    case("LinearScale.invert", core.LinearScale(domain=[0, 100], range=[0, 800]), "invert", lin_x * 8,
         lambda y: np_linear(y, 0.0, 800.0, 0.0, 100.0), close)
    log_x = 10.0 ** (unit * 7.0 - 0.5)
    case("LogScale.scale", core.LogScale(domain=[1, 1e6], range=[0, 800]), "scale", log_x,
         lambda x: np_log(x, 1.0, 1e6, 0.0, 800.0), close)
    sym_x = unit * 2200.0 - 1100.0
    case("SymlogScale.scale", core.SymlogScale(domain=[-1000, 1000], range=[0, 800]), "scale", sym_x,
         lambda x: np_symlog(x, -1000.0, 1000.0, 0.0, 800.0), close)
    case("PowScale.scale", core.PowScale(domain=[-10, 10], range=[0, 800], exponent=2), "scale", unit * 22 - 11,
         lambda x: np_pow(x, -10.0, 10.0, 0.0, 800.0, 2.0), close)
    case("SqrtScale.scale", core.SqrtScale(domain=[0, 100], range=[0, 800]), "scale", lin_x,
         lambda x: np_pow(x, 0.0, 100.0, 0.0, 800.0, 0.5), close)
    day = 86_400_000.0
    time_x = unit * 400 * day
    case("TimeScale.scale", core.TimeScale(domain=[0, 365 * day], range=[0, 800]), "scale", time_x,
         lambda x: np_linear(x, 0.0, 365 * day, 0.0, 800.0), close)

    breaks = np.array([0.1, 0.25, 0.5, 0.75, 0.9])
    outs = np.arange(6, dtype=float)
    case("ThresholdScale.scale", core.ThresholdScale(domain=breaks.tolist(), range=outs.tolist()), "scale", unit,
         lambda x: outs[np.searchsorted(breaks, x, side="right")], close)
    sample = rng.normal(size=1000)
    qs = core.QuantileScale(domain=sample.tolist(), range=outs.tolist())
    cuts = np.quantile(sample, [j / 6 for j in range(1, 6)], method="linear")
    case("QuantileScale.scale", qs, "scale", unit * 6 - 3,
         lambda x: outs[np.searchsorted(cuts, x, side="right")], close)

    colours = np.array(["#440154", "#3b528b", "#21918c", "#5ec962", "#fde725"])

    def np_quantize(x):
        t = np.clip(x, 0.0, 0.9999999999999998)
        return colours[np.minimum(np.floor(t * len(colours)).astype(np.int64), len(colours) - 1)]

    def same_text(out, ref):
        assert list(out) == ref.tolist()

    case("QuantizeScale.scale (colour)", core.QuantizeScale(domain=[0, 1], range=colours.tolist()), "scale", unit,
         np_quantize, same_text)
    edges = np.array([0.2, 0.4, 0.6, 0.8])
    case("BinOrdinalScale.scale", core.BinOrdinalScale(bins=edges.tolist(), scheme="viridis"), "scale", unit,
         lambda x: np.searchsorted(edges, x, side="right"), close)

    print(f"{N:,} values per row; tarvex = one Python call per value, numpy = one vectorised pass")
    print(f"{'operation':32s} {'tarvex s':>10s} {'ns/value':>10s} {'numpy s':>10s} {'ratio':>8s}")
    for name, t_tv, t_np in rows:
        print(f"{name:32s} {t_tv:10.3f} {t_tv / N * 1e9:10.1f} {t_np:10.3f} {t_tv / t_np:8.1f}")

    start = time.perf_counter()
    for _ in range(100_000):
        core.ContinuousScheme.from_name("viridis").reversed()
    print(f"ContinuousScheme.from_name(...).reversed(): {(time.perf_counter() - start) / 100_000 * 1e9:.0f} ns per pair")


if __name__ == "__main__":
    main()
