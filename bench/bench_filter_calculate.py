"""DataFilter and DataCalculate over 10 million rows with a three-operator expression, beside
the same computation in pyarrow.compute and in Polars (single-threaded), in one run.

tarvex runs the chain through the test extension `_tarvex_testing` (the module has no direct
entry for a chain), so its build directory's python/ folder must be on PYTHONPATH. Polars runs
in a child process started with POLARS_MAX_THREADS=1 (the variable must be set before Polars is
imported); pyarrow runs with one CPU. Goal: tarvex within 2x of Polars.

Run: python bench/bench_filter_calculate.py [rows]"""
import json
import os
import subprocess
import sys

import numpy as np
import timing

ROWS = 10_000_000
FILTER_EXPR = "datum.a * datum.b + datum.c > 0.5"
CALC_EXPR = "datum.a * datum.b + datum.c * 2.0"
REPEAT = 7


def make_columns(rows):
    rng = np.random.default_rng(42)
    return {"a": rng.random(rows), "b": rng.random(rows), "c": rng.random(rows) - 0.5}


def median_time(fn, repeat=REPEAT):
    return timing.median_time(fn, repeat, warmup=True)


def polars_child(rows):
    import polars as pl

    df = pl.DataFrame(make_columns(rows))
    a, b, c = pl.col("a"), pl.col("b"), pl.col("c")
    out = {
        "filter": median_time(lambda: df.filter(a * b + c > 0.5)),
        "calculate": median_time(lambda: df.with_columns((a * b + c * 2.0).alias("out"))),
        "threads": pl.thread_pool_size(),
        "kept": df.filter(a * b + c > 0.5).height,
    }
    print(json.dumps(out))


def run_polars(rows):
    env = dict(os.environ, POLARS_MAX_THREADS="1")
    proc = subprocess.run([sys.executable, __file__, "--polars-child", str(rows)], env=env,
                          capture_output=True, text=True, check=True)
    return json.loads(proc.stdout.strip().splitlines()[-1])


def main(rows):
    import pyarrow as pa
    import pyarrow.compute as pc

    pa.set_cpu_count(1)
    table = pa.table(make_columns(rows))
    a, b, c = table["a"], table["b"], table["c"]

    results = {}
    results["pyarrow"] = {
        "filter": median_time(lambda: table.filter(pc.greater(pc.add(pc.multiply(a, b), c), 0.5))),
        "calculate": median_time(
            lambda: table.append_column("out", pc.add(pc.multiply(a, b), pc.multiply(c, 2.0)))),
    }
    kept_arrow = table.filter(pc.greater(pc.add(pc.multiply(a, b), c), 0.5)).num_rows

    try:
        import _tarvex_testing as testing
    except ImportError:
        testing = None
        print("tarvex: _tarvex_testing not on PYTHONPATH; skipped")
    if testing is not None:
        filter_json = json.dumps([{"type": "filter", "predicate": FILTER_EXPR}])
        calc_json = json.dumps([{"type": "calculate", "expr": CALC_EXPR, "as_field": "out"}])
        results["tarvex"] = {
            "filter": median_time(lambda: testing.run_chain(table, transforms_json=filter_json)),
            "calculate": median_time(lambda: testing.run_chain(table, transforms_json=calc_json)),
        }
        kept = pa.record_batch(testing.run_chain(table, transforms_json=filter_json)["__final__"]).num_rows
        if kept != kept_arrow:
            raise SystemExit(f"tarvex kept {kept} rows, pyarrow {kept_arrow}")

    try:
        pol = run_polars(rows)
        results["polars"] = {"filter": pol["filter"], "calculate": pol["calculate"]}
        if pol["kept"] != kept_arrow:
            raise SystemExit(f"polars kept {pol['kept']} rows, pyarrow {kept_arrow}")
        print(f"polars thread pool: {pol['threads']}")
    except (subprocess.CalledProcessError, ImportError) as e:
        print(f"polars: skipped ({e})")

    print(f"{rows} rows; filter: {FILTER_EXPR!r} (keeps {kept_arrow}); calculate: {CALC_EXPR!r}")
    print(f"{'':10}{'filter ms':>12}{'calculate ms':>14}")
    for name, r in results.items():
        print(f"{name:10}{r['filter'] * 1e3:12.1f}{r['calculate'] * 1e3:14.1f}")
    if "tarvex" in results:
        for other in ("polars", "pyarrow"):
            if other in results:
                f = results["tarvex"]["filter"] / results[other]["filter"]
                k = results["tarvex"]["calculate"] / results[other]["calculate"]
                print(f"tarvex / {other}: filter {f:.2f}x, calculate {k:.2f}x")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--polars-child":
        polars_child(int(sys.argv[2]))
    else:
        main(int(sys.argv[1]) if len(sys.argv) > 1 else ROWS)
