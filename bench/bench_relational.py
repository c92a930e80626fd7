"""Relational transforms beside Polars (single-threaded) and pandas, in one run:
- Aggregate: mean of a Float64 column by an Int64 key of 1000 values, 10 million rows;
- Bin: a 50-bin histogram of a Float64 column, 10 million rows;
- DataWindow: rank within groups (sorted by group and value), 1 million rows;
- DataWindow: rolling means over bounded frames of 7 rows ([-6, 0]) and of 5001 rows
  ([-5000, 0]), one partition of 1 million rows in row order (pandas `rolling`, Polars
  `rolling_mean`, each counting the values present, as the frame does); tarvex's worker pool
  capped at one thread for these rows.

tarvex runs the chains through the test extension `_tarvex_testing` (its build directory's
python/ folder must be on PYTHONPATH). Polars runs in a child process started with
POLARS_MAX_THREADS=1 (the variable must be set before Polars is imported). Goal: tarvex within
2x of Polars.

Run: python bench/bench_relational.py [rows] [window_rows]"""
import json
import os
import subprocess
import sys

import numpy as np
import timing

ROWS = 10_000_000
WINDOW_ROWS = 1_000_000
REPEAT = 5
BINS = 50
ROLLING = (7, 5001)  # frame widths of the rolling means


def make_columns(rows, window_rows):
    rng = np.random.default_rng(42)
    big = {"k": rng.integers(0, 1000, rows), "v": rng.normal(0.0, 1.0, rows)}
    groups = np.array([f"g{i:03d}" for i in range(1000)], dtype=object)
    small = {"g": groups[rng.integers(0, 1000, window_rows)], "v": rng.integers(0, 10_000, window_rows) / 10.0}
    return big, small


def rolling_values(window_rows):
    return np.random.default_rng(7).normal(0.0, 1.0, window_rows)


def median_time(fn, repeat=REPEAT):
    return timing.median_time(fn, repeat, warmup=True)


def polars_child(rows, window_rows):
    import polars as pl

    big, small = make_columns(rows, window_rows)
    df = pl.DataFrame(big)
    win = pl.DataFrame({"g": small["g"].tolist(), "v": small["v"]})
    out = {
        "aggregate": median_time(lambda: df.group_by("k").agg(pl.col("v").mean()).sort("k")),
        "bin": median_time(lambda: df["v"].hist(bin_count=BINS)),
        "window": median_time(lambda: win.with_columns(pl.col("v").rank("min").over("g").alias("r"))),
        "threads": pl.thread_pool_size(),
    }
    roll = pl.DataFrame({"v": rolling_values(window_rows)})
    for w in ROLLING:
        out[f"rolling{w}"] = median_time(lambda w=w: roll.with_columns(pl.col("v").rolling_mean(w, min_samples=1).alias("m")))
    print(json.dumps(out))


def run_polars(rows, window_rows):
    env = dict(os.environ, POLARS_MAX_THREADS="1")
    proc = subprocess.run([sys.executable, __file__, "--polars-child", str(rows), str(window_rows)], env=env,
                          capture_output=True, text=True, check=True)
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main(rows, window_rows):
    import pandas as pd
    import pyarrow as pa

    big, small = make_columns(rows, window_rows)
    table = pa.table(big)
    win_table = pa.table({"g": pa.array(small["g"].tolist(), pa.string()), "v": small["v"]})
    results = {}

    df = pd.DataFrame(big)
    wdf = pd.DataFrame(small)
    results["pandas"] = {
        "aggregate": median_time(lambda: df.groupby("k")["v"].mean()),
        "bin": median_time(lambda: np.histogram(df["v"].to_numpy(), bins=BINS)),
        "window": median_time(lambda: wdf.groupby("g")["v"].rank(method="min")),
    }
    roll = pd.Series(rolling_values(window_rows))
    for w in ROLLING:
        results["pandas"][f"rolling{w}"] = median_time(lambda w=w: roll.rolling(w, min_periods=1).mean())

    try:
        import _tarvex_testing as testing
    except ImportError:
        testing = None
        print("tarvex: _tarvex_testing not on PYTHONPATH; skipped")
    if testing is not None:
        agg = json.dumps([{"type": "aggregate", "ops": [{"field": "v", "fn": "mean", "as": "m"}], "groupby": ["k"]}])
        binj = json.dumps([{"type": "bin", "field": "v", "bin_count": BINS, "nice": False}])
        window = json.dumps([{"type": "data_window", "ops": [{"op": "rank", "field": "v", "as": "r"}],
                              "sort": ["g", "v"], "groupby": ["g"]}])
        results["tarvex"] = {
            "aggregate": median_time(lambda: testing.run_chain(table, transforms_json=agg)),
            "bin": median_time(lambda: testing.run_chain(table, transforms_json=binj)),
            "window": median_time(lambda: testing.run_chain(win_table, transforms_json=window)),
        }
        # the rolling means on one thread, as pandas and Polars here
        roll_table = pa.table({"i": np.arange(window_rows), "v": rolling_values(window_rows)})
        testing.set_worker_limit(1)
        for w in ROLLING:
            rolling = json.dumps([{"type": "data_window", "ops": [{"op": "mean", "field": "v", "as": "m"}],
                                   "sort": ["i"], "frame": [1 - w, 0]}])
            results["tarvex"][f"rolling{w}"] = median_time(lambda: testing.run_chain(roll_table, transforms_json=rolling))
            got = pa.record_batch(testing.run_chain(roll_table, transforms_json=rolling)["__final__"]).column("m")
            if not np.allclose(got.to_numpy(), roll.rolling(w, min_periods=1).mean().to_numpy(), rtol=1e-9, atol=1e-12):
                raise SystemExit(f"tarvex rolling mean of {w} rows differs from pandas")
        testing.set_worker_limit(0)
        # the same answers as pandas
        got = pa.record_batch(testing.run_chain(table, transforms_json=agg)["__final__"]).column("m").to_numpy()
        if not np.allclose(got, df.groupby("k")["v"].mean().to_numpy(), rtol=1e-12):
            raise SystemExit("tarvex aggregate differs from pandas")
        ranks = pa.record_batch(testing.run_chain(win_table, transforms_json=window)["__final__"]).column("r")
        if not np.array_equal(ranks.to_numpy(), wdf.groupby("g")["v"].rank(method="min").to_numpy()):
            raise SystemExit("tarvex window rank differs from pandas")
        counts = pa.record_batch(testing.run_chain(table, transforms_json=binj)["__final__"]).column("count")
        if sum(counts.to_pylist()) != rows:
            raise SystemExit("tarvex bin lost values")

    try:
        pol = run_polars(rows, window_rows)
        results["polars"] = {k: v for k, v in pol.items() if k != "threads"}
        print(f"polars thread pool: {pol['threads']}")
    except (subprocess.CalledProcessError, ImportError) as e:
        print(f"polars: skipped ({e})")

    keys = ("aggregate", "bin", "window") + tuple(f"rolling{w}" for w in ROLLING)
    print(f"aggregate: mean by 1000 keys, {rows} rows; bin: {BINS} bins, {rows} rows; "
          f"window: rank over 1000 groups, {window_rows} rows; rollingW: mean over the last W rows, {window_rows} rows")
    print(f"{'':10}" + "".join(f"{k + ' ms':>16}" for k in keys))
    for name, r in results.items():
        print(f"{name:10}" + "".join(f"{r[k] * 1e3:16.1f}" for k in keys))
    if "tarvex" in results:
        for other in ("polars", "pandas"):
            if other in results:
                ratios = ", ".join(f"{k} {results['tarvex'][k] / results[other][k]:.2f}x" for k in keys)
                print(f"tarvex / {other}: {ratios}")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] == "--polars-child":
        polars_child(int(sys.argv[2]), int(sys.argv[3]))
    else:
        main(int(sys.argv[1]) if len(sys.argv) > 1 else ROWS,
             int(sys.argv[2]) if len(sys.argv) > 2 else WINDOW_ROWS)
