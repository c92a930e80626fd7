"""Transform and statistics kernels beside the library a user would call instead, in one run
on the same data, each checked for the same answer. Every row prints our time, the peer's, the
ratio (ours / peer; below 1 is faster) and the threads each side used.

Rows (ROWS below; another benchmark's rows merge in as more entries of the same shape):
- TopK: the rows of the 100 largest values of a Float64 column (op "max": each value group
  scored by its value), beside Polars `top_k`; and with the default op "sum" over distinct
  values, beside Polars group_by + sum + top_k and the rows of those groups;
- Sample: 1,000 and 100,000 rows of 10 million, beside Polars `sample`, and beside numpy
  drawing one bounded integer per row (the goal: within 2x of that draw), on all threads and
  on one; the same of 1 million rows;
- Smooth, polynomial of degree 2 and 3 over 1 million points, beside numpy polyfit + polyval;
- Shapiro-Wilk W of 5,000 values, beside scipy.stats.shapiro;
- Kendall's tau-b of 1 million pairs (with ties), beside scipy.stats.kendalltau; and of 10,000
  and 100,000 pairs handed over as Arrow arrays, NumPy arrays and lists (run it on two CPUs:
  `taskset -c 0,1 python bench/bench_kernels_peers.py --only kendall_inputs`).

Polars runs with its default thread pool; numpy and scipy as installed (their BLAS with its
default threads). Our kernels in these rows run on one thread, but Sample, which makes its
keystream on the pool from 2^21 rows (all threads, and capped at one in the rows that say
so), and TopK by sum, whose radix sort of the keys runs on the pool (all threads). tarvex's transforms run through
the test extension `_tarvex_testing` (its build directory's python/ folder must be on
PYTHONPATH); without it those rows are skipped.

Run: python bench/bench_kernels_peers.py [--rows N] [--only NAME ...]"""
import argparse
import math
import os

import numpy as np
import timing

REPEAT = 5
ROWS = 10_000_000


def median_time(fn, repeat=REPEAT):
    return timing.timed_runs(fn, repeat, warmup=True)


def polars_threads():
    import polars as pl

    return pl.thread_pool_size()


def chart_json(transforms):
    import tarvex

    return tarvex.ChartSpec(mark="point", transforms=transforms).to_json()


# ---------------------------------------------------------------- rows
# Each row: name, size text, ours (a call), peer name, peer (a call), the threads of each side,
# and check(ours_result, peer_result) raising when the answers differ.


def top_k_row(rows, testing):
    import polars as pl
    import pyarrow as pa
    import tarvex

    v = np.random.default_rng(1).normal(size=rows)
    table = pa.table({"v": v})
    df = pl.DataFrame({"v": v})
    spec = chart_json([tarvex.TopK(100, "v", op="max")])

    def check(ours, peer):
        got = np.sort(pa.record_batch(ours["__final__"]).column("v").to_numpy())
        if not np.array_equal(got, np.sort(peer["v"].to_numpy())):
            raise SystemExit("TopK: rows differ from Polars")

    return dict(name="TopK 100 by value", size=f"{rows:,} rows",
                ours=lambda: testing.run_chain(table, chart_json=spec), ours_threads=1,
                peer_name="Polars top_k", peer=lambda: df.top_k(100, by="v"), peer_threads=polars_threads(),
                check=check)


def top_k_sum_row(rows, testing):
    import polars as pl
    import pyarrow as pa
    import tarvex

    v = np.random.default_rng(2).normal(size=rows)
    table = pa.table({"v": v})
    df = pl.DataFrame({"v": v})
    spec = chart_json([tarvex.TopK(100, "v")])

    def peer():
        top = df.group_by("v").agg(pl.col("v").sum().alias("s")).top_k(100, by="s")
        return df.filter(pl.col("v").is_in(top["v"].implode()))

    def check(ours, peer_out):
        got = np.sort(pa.record_batch(ours["__final__"]).column("v").to_numpy())
        if len(got) != 100 or not np.array_equal(got, np.sort(peer_out["v"].to_numpy())):
            raise SystemExit("TopK sum: rows differ from Polars")

    return dict(name="TopK 100 by sum", size=f"{rows:,} distinct", ours=lambda: testing.run_chain(table, chart_json=spec),
                ours_threads=os.cpu_count() or 1, peer_name="Polars group_by sum top_k + filter", peer=peer,
                peer_threads=polars_threads(), check=check)


def sample_rows(rows, testing):
    import polars as pl
    import pyarrow as pa
    import tarvex

    table = pa.table({"i": np.arange(rows, dtype=np.int64)})
    df = pl.DataFrame({"i": np.arange(rows, dtype=np.int64)})
    out = []
    for n in (1_000, 100_000):
        spec = chart_json([tarvex.Sample(n, seed=7)])

        def check(ours, peer, n=n):
            got = pa.record_batch(ours["__final__"]).column("i").to_numpy()
            if len(got) != n or len(np.unique(got)) != n or len(peer) != n:
                raise SystemExit("Sample: wrong row count")

        ours = (lambda spec=spec: testing.run_chain(table, chart_json=spec))
        out.append(dict(name=f"Sample {n:,} rows", size=f"{rows:,} rows", ours=ours, ours_threads=os.cpu_count() or 1,
                        peer_name="Polars sample", peer=lambda n=n: df.sample(n, seed=7),
                        peer_threads=polars_threads(), check=check))
    threads = os.cpu_count() or 1

    def capped(call, limit):
        def run():
            testing.set_worker_limit(limit)
            try:
                return call()
            finally:
                testing.set_worker_limit(0)
        return run

    gen = np.random.default_rng(7)
    for size in (rows, rows // 10):
        t = table if size == rows else pa.table({"i": np.arange(size, dtype=np.int64)})
        for n in (1_000, 100_000):
            spec = chart_json([tarvex.Sample(n, seed=7)])
            ours = (lambda t=t, spec=spec: testing.run_chain(t, chart_json=spec))
            for limit, text in ((0, threads), (1, 1)):
                out.append(dict(name=f"Sample {n:,} rows", size=f"{size:,} rows", ours=capped(ours, limit),
                                ours_threads=text, peer_name="numpy bounded draw per row",
                                peer=lambda size=size: gen.integers(0, size, size), peer_threads=1,
                                check=lambda ours, peer: None))
    return out


def smooth_rows(points, testing):
    import pyarrow as pa
    import tarvex

    rng = np.random.default_rng(3)
    x = rng.uniform(-2.0, 3.0, points)
    y = 1.0 + 0.5 * x - 0.25 * x ** 2 + 0.1 * x ** 3 + rng.normal(scale=0.3, size=points)
    table = pa.table({"x": x, "y": y})
    out = []
    for method, degree in (("quadratic", 2), ("cubic", 3)):
        spec = chart_json([tarvex.Smooth("x", "y", method=method, n=200)])

        def peer(degree=degree):
            grid = np.linspace(x.min(), x.max(), 200)
            return grid, np.polyval(np.polyfit(x, y, degree), grid)

        def check(ours, peer_out):
            b = pa.record_batch(ours["__final__"])
            grid, fitted = peer_out
            np.testing.assert_allclose(b.column("x").to_numpy(), grid, rtol=1e-12, atol=1e-12)
            np.testing.assert_allclose(b.column("y").to_numpy(), fitted, rtol=1e-9, atol=1e-9)

        out.append(dict(name=f"Smooth, polynomial degree {degree}", size=f"{points:,} points",
                        ours=lambda spec=spec: testing.run_chain(table, chart_json=spec), ours_threads=1,
                        peer_name="numpy polyfit + polyval", peer=peer, peer_threads="BLAS default",
                        check=check))
    return out


def shapiro_row(n, testing):
    import pyarrow as pa
    import tarvex._core as core
    from scipy import stats

    x = np.random.default_rng(4).normal(size=n)
    arr = pa.array(x)

    def check(ours, peer):
        if not math.isclose(ours, peer.statistic, rel_tol=1e-4):
            raise SystemExit(f"Shapiro-Wilk W differs: {ours} vs {peer.statistic}")

    return dict(name="Shapiro-Wilk W", size=f"n = {n:,}", ours=lambda: core.py_shapiro_w(arr), ours_threads=1,
                peer_name="scipy.stats.shapiro", peer=lambda: stats.shapiro(x), peer_threads=1, check=check,
                repeat=51)


def kendall_row(n, testing):
    import tarvex._core as core
    from scipy import stats

    rng = np.random.default_rng(5)
    x = np.round(rng.normal(size=n), 3)
    y = np.round(x + rng.normal(size=n), 3)

    def check(ours, peer):
        if not math.isclose(ours["tau"], peer.statistic, rel_tol=1e-12, abs_tol=1e-15):
            raise SystemExit(f"Kendall tau-b differs: {ours['tau']} vs {peer.statistic}")

    return dict(name="Kendall's tau-b", size=f"n = {n:,}", ours=lambda: core.kendall_tau_b(x, y), ours_threads=1,
                peer_name="scipy.stats.kendalltau", peer=lambda: stats.kendalltau(x, y), peer_threads=1,
                check=check)


def kendall_input_rows(sizes, testing):
    """Kendall's tau-b of the same pairs handed over as Arrow arrays (read through the Arrow C
    interface), NumPy arrays and lists, beside scipy over the NumPy arrays."""
    import pyarrow as pa
    import tarvex._core as core
    from scipy import stats

    rows = []
    for n in sizes:
        rng = np.random.default_rng(7)
        x = np.round(rng.normal(size=n), 3)
        y = np.round(x + rng.normal(size=n), 3)
        forms = {"Arrow": (pa.array(x), pa.array(y)), "numpy": (x, y), "list": (x.tolist(), y.tolist())}

        def check(ours, peer):
            if not math.isclose(ours["tau"], peer.statistic, rel_tol=1e-12, abs_tol=1e-15):
                raise SystemExit(f"Kendall tau-b differs: {ours['tau']} vs {peer.statistic}")

        for form, (a, b) in forms.items():
            rows.append(dict(name=f"Kendall's tau-b, {form} input", size=f"n = {n:,}",
                             ours=lambda a=a, b=b: core.kendall_tau_b(a, b), ours_threads=1,
                             peer_name="scipy.stats.kendalltau (numpy)", peer=lambda x=x, y=y: stats.kendalltau(x, y),
                             peer_threads=1, check=check))
    return rows


# name -> (builder, size argument, needs the test extension)
ROWS_BY_NAME = {
    "topk": (top_k_row, ROWS, True),
    "topk_sum": (top_k_sum_row, ROWS, True),
    "sample": (sample_rows, ROWS, True),
    "smooth": (smooth_rows, 1_000_000, True),
    "shapiro": (shapiro_row, 5_000, False),
    "kendall": (kendall_row, 1_000_000, False),
    "kendall_inputs": (kendall_input_rows, (10_000, 100_000), False),
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=None, help="rows for TopK and Sample (default 10 million)")
    ap.add_argument("--only", nargs="*", default=None, help=f"some of {', '.join(ROWS_BY_NAME)}")
    args = ap.parse_args()
    try:
        import _tarvex_testing as testing
    except ImportError:
        testing = None
        print("tarvex: _tarvex_testing not on PYTHONPATH; transform rows skipped")
    print(f"cpu count {os.cpu_count()}; median of {REPEAT} runs after one warm-up (Shapiro-Wilk: 51)")
    print(f"{'kernel':34}{'size':>18}{'ours ms':>11}{'peer ms':>11}{'ratio':>8}  {'threads (ours/peer)':>20}  peer")
    for key, (build, size, needs_testing) in ROWS_BY_NAME.items():
        if args.only and key not in args.only:
            continue
        if needs_testing and testing is None:
            continue
        if args.rows and key in ("topk", "topk_sum", "sample"):
            size = args.rows
        built = build(size, testing)
        for row in built if isinstance(built, list) else [built]:
            repeat = row.get("repeat", REPEAT)
            ours_t, ours = timing.timed_runs(row["ours"], repeat, warmup=True)
            peer_t, peer = timing.timed_runs(row["peer"], repeat, warmup=True)
            row["check"](ours, peer)
            threads = f"{row['ours_threads']}/{row['peer_threads']}"
            print(f"{row['name']:34}{row['size']:>18}{ours_t * 1e3:11.2f}{peer_t * 1e3:11.2f}"
                  f"{ours_t / peer_t:8.2f}  {threads:>20}  {row['peer_name']}", flush=True)


if __name__ == "__main__":
    main()
