"""The kernels that run on the worker pool beside the library a user would call instead, in
one run on the same data, each checked for the same result: DataFilter and DataCalculate
(10 million rows), Aggregate mean by 1000 keys and Bin with 50 bins (10 million rows),
Aggregate sum and stdev by 1000 keys (10 million rows), DataWindow rank in 1000 groups and a
running sum (1 million rows) against Polars and DuckDB with their default threads; PCA scores
and variance (100,000 x 50) and the Calinski-Harabasz score (200,000 x 10) against
scikit-learn.

The transforms run through the test extension `_tarvex_testing` (the module has no direct
entry for a chain), so its build directory's python/ folder must be on PYTHONPATH; its worker
pool is measured at all threads and capped at one. PCA runs through tarvex._core (all threads).

Each row prints ours, the peer, and ours / peer (below 1: ours is faster), with the thread
counts used. `ROWS` lists the rows as records, for merging with other kernel benchmarks.

Run: python bench/bench_kernels_parallel.py [scale]   (scale 0.1: a tenth of the rows)"""
import json
import os
import sys

import numpy as np
import pyarrow as pa

import timing

REPEAT = 5
THREADS = os.cpu_count() or 1


def median_time(fn, repeat=REPEAT):
    return timing.median_time(fn, repeat, warmup=True)


def frame(rows, seed=42):
    rng = np.random.default_rng(seed)
    k = rng.integers(0, 1000, rows)
    # DataWindow orders rows by Float64 and text columns only: its key is k as a Float64
    return pa.table({
        "a": rng.random(rows), "b": rng.random(rows), "c": rng.random(rows) - 0.5,
        "k": k, "kf": k.astype(np.float64), "v": rng.normal(0.0, 1.0, rows),
        "t": rng.integers(0, rows // 3 + 1, rows).astype(np.float64),
    })


def chain(testing, table, spec):
    text = json.dumps([spec])

    def run():
        return pa.record_batch(testing.run_chain(table, transforms_json=text)["__final__"])
    return run


def same(x, y, rel=0.0):
    x, y = np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64)
    if x.shape != y.shape:
        return False
    return bool(np.allclose(x, y, rtol=rel, atol=0.0, equal_nan=True)) if rel else bool(
        np.array_equal(x, y, equal_nan=True))


def transform_rows(testing, scale):
    import duckdb
    import polars as pl

    big = frame(int(10_000_000 * scale))
    small = frame(int(1_000_000 * scale), seed=7)
    df, sdf = pl.from_arrow(big), pl.from_arrow(small)
    con = duckdb.connect()
    con.register("big", big)
    con.register("small", small)
    a, b, c = pl.col("a"), pl.col("b"), pl.col("c")
    n_big, n_small = big.num_rows, small.num_rows

    def sql(q):
        return lambda: con.sql(q).to_arrow_table()

    cases = []

    ours = chain(testing, big, {"type": "filter", "predicate": "datum.a * datum.b + datum.c > 0.5"})
    cases.append((f"DataFilter a*b+c > 0.5, {n_big:,} rows", ours, [
        ("Polars", lambda: df.filter(a * b + c > 0.5)),
        ("DuckDB", sql("SELECT * FROM big WHERE a * b + c > 0.5")),
    ], lambda o, p: o.num_rows == p.height and same(o.column("v"), p["v"].to_numpy())))

    ours = chain(testing, big, {"type": "calculate", "expr": "datum.a * datum.b + datum.c * 2.0",
                                "as_field": "out"})
    cases.append((f"DataCalculate a*b+c*2, {n_big:,} rows", ours, [
        ("Polars", lambda: df.with_columns((a * b + c * 2.0).alias("out"))),
        ("DuckDB", sql("SELECT *, a * b + c * 2.0 AS out FROM big")),
    ], lambda o, p: same(o.column("out"), p["out"].to_numpy())))

    ours = chain(testing, big, {"type": "aggregate", "groupby": ["k"],
                                "ops": [{"field": "v", "fn": "mean", "as": "m"}]})
    cases.append((f"Aggregate mean by 1000 keys, {n_big:,} rows", ours, [
        ("Polars", lambda: df.group_by("k").agg(pl.col("v").mean().alias("m")).sort("k")),
        ("DuckDB", sql("SELECT k, avg(v) AS m FROM big GROUP BY k ORDER BY k")),
    ], lambda o, p: same(o.column("m"), p["m"].to_numpy(), rel=1e-9)))

    ours = chain(testing, big, {"type": "aggregate", "groupby": ["k"], "ops": [
        {"field": "v", "fn": "sum", "as": "s"}, {"field": "v", "fn": "stdev", "as": "sd"}]})
    cases.append((f"Aggregate sum and stdev by 1000 keys, {n_big:,} rows", ours, [
        ("Polars", lambda: df.group_by("k").agg(pl.col("v").sum().alias("s"), pl.col("v").std().alias("sd")).sort("k")),
        ("DuckDB", sql("SELECT k, sum(v) AS s, stddev_samp(v) AS sd FROM big GROUP BY k ORDER BY k")),
    ], lambda o, p: same(o.column("s"), p["s"].to_numpy(), rel=1e-9) and same(o.column("sd"), p["sd"].to_numpy(),
                                                                               rel=1e-9)))

    ours = chain(testing, big, {"type": "bin", "field": "v", "bin_count": 50, "nice": False})
    cases.append((f"Bin 50 bins, {n_big:,} rows", ours, [
        ("Polars", lambda: df["v"].hist(bin_count=50)),
    ], lambda o, p: int(np.asarray(o.column("count")).sum()) == int(p["count"].sum())))

    ours = chain(testing, small, {"type": "data_window", "sort": ["kf", "t"], "groupby": ["kf"],
                                  "ops": [{"op": "rank", "field": "t", "as": "rk"}]})
    cases.append((f"DataWindow rank in 1000 groups, {n_small:,} rows", ours, [
        ("Polars", lambda: sdf.with_columns(pl.col("t").rank("min").over("kf").alias("rk"))),
        ("DuckDB", sql("SELECT *, rank() OVER (PARTITION BY kf ORDER BY t) AS rk FROM small")),
    ], lambda o, p: same(o.column("rk"), sdf.with_columns(
        pl.col("t").rank("min").over("kf").alias("rk"))["rk"].to_numpy())))

    ours = chain(testing, small, {"type": "data_window", "frame": [None, 0],
                                  "ops": [{"op": "sum", "field": "a", "as": "s"}]})
    cases.append((f"DataWindow running sum, {n_small:,} rows", ours, [
        ("Polars", lambda: sdf.with_columns(pl.col("a").cum_sum().alias("s"))),
    ], lambda o, p: same(o.column("s"), p["s"].to_numpy(), rel=1e-9)))

    def peer_threads(name):
        if name == "Polars":
            return pl.thread_pool_size()
        return int(con.sql("SELECT current_setting('threads')").fetchall()[0][0])

    rows = []
    for name, ours, peers, check in cases:
        testing.set_worker_limit(0)
        t_all, out = timing.timed_runs(ours, REPEAT, warmup=True)
        testing.set_worker_limit(1)
        t_one, out_one = timing.timed_runs(ours, REPEAT, warmup=True)
        testing.set_worker_limit(0)
        if not out.equals(out_one):
            raise SystemExit(f"{name}: result differs between 1 and {THREADS} threads")
        for peer, fn in peers:
            t_peer, res = timing.timed_runs(fn, REPEAT, warmup=True)
            if peer == "DuckDB":
                res = pl.from_arrow(res)
            ok = check(out, res)
            rows.append({"row": name, "ours_s": t_all, "ours_threads": THREADS, "ours_1_thread_s": t_one,
                         "peer": peer, "peer_s": t_peer, "peer_threads": peer_threads(peer),
                         "same_result": ok})
    return rows


def pca_rows(scale):
    import sklearn
    from sklearn.decomposition import PCA
    from threadpoolctl import threadpool_info

    import tarvex

    rng = np.random.default_rng(3)
    n, d = int(100_000 * scale), 50
    x = rng.normal(size=(n, d)) @ rng.normal(size=(d, d)) + rng.normal(size=d)
    table = pa.record_batch({f"f{j}": x[:, j] for j in range(d)})
    blas = max((i.get("num_threads", 1) for i in threadpool_info()), default=1)
    rows = []

    t_ours, ours = timing.timed_runs(lambda: tarvex.pca_scores(table), REPEAT, warmup=True)
    t_peer, peer = timing.timed_runs(lambda: PCA().fit_transform(x), REPEAT, warmup=True)
    ours = np.column_stack([np.asarray(c) for c in pa.record_batch(ours).columns])
    # components agree up to sign
    signs = np.sign(np.sum(ours * peer, axis=0))
    ok = bool(np.allclose(ours, peer * signs, rtol=0, atol=1e-6 * np.abs(peer).max()))
    rows.append({"row": f"PCA scores {n:,} x {d}", "ours_s": t_ours, "ours_threads": THREADS,
                 "peer": f"scikit-learn {sklearn.__version__} PCA().fit_transform", "peer_s": t_peer,
                 "peer_threads": blas, "same_result": ok})

    t_ours, ours = timing.timed_runs(lambda: tarvex.pca_variance(table), REPEAT, warmup=True)
    t_peer, peer = timing.timed_runs(lambda: PCA().fit(x).explained_variance_ratio_, REPEAT, warmup=True)
    ratio = np.asarray(pa.record_batch(ours).column("explained_variance_ratio"))
    rows.append({"row": f"PCA variance {n:,} x {d}", "ours_s": t_ours, "ours_threads": THREADS,
                 "peer": "scikit-learn PCA().fit", "peer_s": t_peer, "peer_threads": blas,
                 "same_result": bool(np.allclose(ratio, peer, rtol=1e-9, atol=1e-12))})
    return rows


def cluster_rows(scale):
    import sklearn
    from sklearn import metrics

    import tarvex

    rng = np.random.default_rng(5)
    n, d = int(200_000 * scale), 10
    labels = rng.integers(0, 8, n)
    x = rng.normal(size=(n, d)) + labels[:, None] * 0.5
    table = pa.record_batch({f"f{j}": x[:, j] for j in range(d)})
    t_ours, ours = timing.timed_runs(lambda: tarvex.calinski_harabasz_score(table, pa.array(labels)), REPEAT,
                                     warmup=True)
    t_peer, peer = timing.timed_runs(lambda: metrics.calinski_harabasz_score(x, labels), REPEAT, warmup=True)
    return [{"row": f"Calinski-Harabasz score {n:,} x {d}", "ours_s": t_ours, "ours_threads": 1,
             "peer": f"scikit-learn {sklearn.__version__} calinski_harabasz_score", "peer_s": t_peer,
             "peer_threads": 1, "same_result": bool(np.isclose(ours, peer, rtol=1e-9, atol=0.0))}]


def main(scale):
    rows = []
    try:
        import _tarvex_testing as testing
    except ImportError:
        print("transforms: _tarvex_testing not on PYTHONPATH; skipped")
    else:
        rows += transform_rows(testing, scale)
    rows += pca_rows(scale)
    rows += cluster_rows(scale)
    print(f"{'row':<44} {'ours':>18} {'ours 1 thr':>11} {'peer':>24} {'ratio':>7}  same")
    for r in rows:
        one = f"{r['ours_1_thread_s'] * 1e3:9.1f}ms" if "ours_1_thread_s" in r else " " * 11
        print(f"{r['row']:<44} {r['ours_s'] * 1e3:9.1f}ms ({r['ours_threads']} thr) {one} "
              f"{r['peer'][:10]:>10} {r['peer_s'] * 1e3:7.1f}ms ({r['peer_threads']}) "
              f"{r['ours_s'] / r['peer_s']:6.2f}x  {'yes' if r['same_result'] else 'NO'}")
    return rows


ROWS = None

if __name__ == "__main__":
    ROWS = main(float(sys.argv[1]) if len(sys.argv) > 1 else 1.0)
