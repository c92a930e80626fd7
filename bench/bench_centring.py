"""The kernels that take each column's mean before any cross-product (Pearson's correlation
matrix, PCA, the leverages of the hat matrix), at 1 million rows of columns standing far from
zero (epoch microseconds a few apart; the rows "near 0" of columns that do not), each beside
the same kernel of another build in the same
run: `--baseline DIR` names a directory that holds that build's `tarvex` package (a copy of
an installed one). Each build times the kernels in a child process of its own, the two taking
turns twice; a row prints the best of each build's runs (the machine may be shared), and the
ratio (this build's over the baseline's).

Run: python bench/bench_centring.py [--baseline DIR] [--rows N]"""
import argparse
import json
import os
import subprocess
import sys

ROWS = 1_000_000
REPEAT = 11

CHILD = r"""
import json, sys, time
import numpy as np
import pyarrow as pa
import tarvex._core as core

rows = int(sys.argv[1])
repeat = int(sys.argv[2])
rng = np.random.default_rng(0)
base = rng.integers(0, 4, rows).astype(float)
x = 1.7e15 + base
y = base + rng.normal(0, 1, rows)
z = 1e9 + rng.normal(0, 1, rows)
two = pa.record_batch({"x": x, "y": y})
near = pa.record_batch({"x": base + rng.normal(0, 1, rows), "y": y})
four_near = pa.record_batch({f"c{i}": rng.normal(0, 1, rows) for i in range(4)})
four = pa.record_batch({"x": x, "y": y, "z": z, "w": rng.normal(0, 1, rows)})
y_true = pa.array(y)
y_pred = pa.array(base)
calls = {
    "py_rank2d pearson, 2 columns": lambda: core.py_rank2d(two, "pearson"),
    "py_rank2d pearson, 4 columns": lambda: core.py_rank2d(four, "pearson"),
    "pca_variance, 4 columns": lambda: core.pca_variance(four),
    "pca_scores, 4 columns": lambda: core.pca_scores(four, 2),
    "py_rank2d pearson, 2 near 0": lambda: core.py_rank2d(near, "pearson"),
    "pca_variance, 4 near 0": lambda: core.pca_variance(four_near),
    "pca_scores, 4 near 0": lambda: core.pca_scores(four_near, 2),
    "hat_matrix_stats, 2 columns": lambda: core.hat_matrix_stats(two, y_true, y_pred),
    "hat_matrix_stats, 2 near 0": lambda: core.hat_matrix_stats(near, y_true, y_pred),
}
out = {}
for name, call in calls.items():
    call()
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        call()
        times.append(time.perf_counter() - t)
    out[name] = min(times)
print(json.dumps(out))
"""


def run(path, rows, repeat):
    env = dict(os.environ)
    if path:
        env["PYTHONPATH"] = path + os.pathsep + env.get("PYTHONPATH", "")
    done = subprocess.run([sys.executable, "-c", CHILD, str(rows), str(repeat)], env=env, check=True,
                          capture_output=True, text=True)
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--baseline", help="a directory holding another build's tarvex package")
    parser.add_argument("--rows", type=int, default=ROWS)
    args = parser.parse_args()
    builds = {"this build": None}
    if args.baseline:
        builds = {"baseline": args.baseline, "this build": None}
    best = {}
    for _ in range(2):
        for label, path in builds.items():
            for name, t in run(path, args.rows, REPEAT).items():
                best.setdefault(name, {})[label] = min(t, best.get(name, {}).get(label, float("inf")))
    for name, times in best.items():
        ours = times["this build"]
        line = f"{name:32s} {args.rows:>10,} rows: this build {ours * 1e3:8.1f} ms"
        if "baseline" in times:
            line += f", baseline {times['baseline'] * 1e3:8.1f} ms, ratio {ours / times['baseline']:.2f}"
        print(line)


if __name__ == "__main__":
    main()
