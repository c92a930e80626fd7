"""The transforms that run on the worker pool give the same batch, bit for bit, whatever the
number of threads: the test extension's pool capped at one thread, at three, and uncapped."""
import json

import numpy as np
import pyarrow as pa
import pytest

ROWS = 300_000  # several fixed chunks of every kernel


def frame(n=ROWS, seed=5):
    rng = np.random.default_rng(seed)
    v = rng.normal(0.0, 1.0, n)
    v[rng.random(n) < 0.02] = np.nan
    v[rng.random(n) < 0.001] = -0.0
    w = pa.array(rng.uniform(-1, 1, n), mask=rng.random(n) < 0.05)
    g = rng.choice(["a", "b", "c", "", "dd"], n).astype(object)
    g[rng.random(n) < 0.03] = None
    return pa.table({
        "a": rng.random(n), "b": rng.random(n), "c": rng.random(n) - 0.5, "v": v, "w": w,
        "k": rng.integers(0, 1000, n), "i": pa.array(rng.integers(-5, 5, n).astype(np.int32)),
        "g": pa.array(g, pa.string()), "flag": pa.array(rng.random(n) < 0.5),
        "t": pa.array(rng.integers(0, 10**12, n), pa.timestamp("ms")),
        "s": rng.integers(0, n // 3, n).astype(np.float64),
    })


CHAINS = {
    "filter": [{"type": "filter", "predicate": "datum.a * datum.b + datum.c > 0.5"}],
    "filter nulls": [{"type": "filter", "predicate": "datum.w > 0 || datum.v < -1"}],
    "filter text": [{"type": "filter", "predicate": "datum.g == 'a' || datum.flag"}],
    "filter none": [{"type": "filter", "predicate": "datum.a > 2"}],
    "calculate": [{"type": "calculate", "expr": "datum.a * datum.b + datum.w * 2.0", "as_field": "out"}],
    "calculate bool": [{"type": "calculate", "expr": "datum.w > datum.v", "as_field": "out"}],
    "bin": [{"type": "bin", "field": "v", "bin_count": 50, "nice": False}],
    "bin nulls": [{"type": "bin", "field": "w"}],
    "bin many": [{"type": "bin", "field": "a", "bin_count": 100000}],
    "bin grouped": [{"type": "bin", "field": "v", "groupby": "g", "bin_count": 7}],
    "aggregate": [{"type": "aggregate", "groupby": ["k"], "ops": [
        {"field": "v", "fn": fn, "as": fn} for fn in ("mean", "sum", "min", "max", "count", "median")]}],
    "aggregate keys": [{"type": "aggregate", "groupby": ["g", "i"], "ops": [
        {"field": "w", "fn": "mean", "as": "m"}, {"field": "*", "fn": "count", "as": "n"}]}],
    "window": [{"type": "data_window", "sort": ["k", "s"], "groupby": ["k"], "ops": [
        {"op": "rank", "field": "s", "as": "rk"}, {"op": "sum", "field": "v", "as": "sum"}]}],
    "window text nulls": [{"type": "data_window", "sort": ["g", "w", "v"], "groupby": ["g"], "ops": [
        {"op": "rank", "field": "w", "as": "rk"}, {"op": "lag", "field": "v", "as": "lag"}]}],
}


def exact_columns(batch):
    """Each column as its validity and its values, floats by their bits (so -0.0 is not 0.0 and
    a NaN is itself): two batches are the same bit for bit when these are equal."""
    out = []
    for col in batch.columns:
        valid = col.is_valid().to_numpy(zero_copy_only=False)
        if pa.types.is_floating(col.type):
            values = col.fill_null(0.0).to_numpy(zero_copy_only=False).astype(np.float64).view(np.uint64)
        elif pa.types.is_string(col.type) or pa.types.is_large_string(col.type):
            values = np.array(col.to_pylist(), dtype=object)
        else:  # integers, flags and times, exact as integers
            values = col.fill_null(pa.scalar(0 if not pa.types.is_boolean(col.type) else False, col.type))
            values = values.to_numpy(zero_copy_only=False)
        out.append((valid, values))
    return out


@pytest.fixture(scope="module")
def table():
    return frame()


@pytest.mark.parametrize("name", list(CHAINS))
def test_same_batch_for_any_thread_count(testing, table, name):
    text = json.dumps(CHAINS[name])
    outs = []
    try:
        for limit in (1, 3, 0):
            testing.set_worker_limit(limit)
            outs.append(pa.record_batch(testing.run_chain(table, transforms_json=text)["__final__"]))
    finally:
        testing.set_worker_limit(0)
    one = outs[0]
    assert one.num_rows > 0 or name == "filter none"
    for other in outs[1:]:
        assert other.schema == one.schema
        for (valid_a, values_a), (valid_b, values_b) in zip(exact_columns(other), exact_columns(one)):
            assert np.array_equal(valid_a, valid_b)
            assert np.array_equal(values_a, values_b)


POOL_CHILD = """
import hashlib, os, sys
os.sched_setaffinity(0, {cpus})
import numpy as np, pyarrow as pa
import _tarvex_testing as testing
import tarvex._core as core
threads, off_caller = testing.pool_probe(64)
if {svg!r}:
    png = core.rasterize_svg(open({svg!r}).read(), scale=2.0)
else:
    rng = np.random.default_rng(3)
    t = pa.table({{"x": np.arange(4000.0), "y": np.cumsum(rng.normal(size=4000))}})
    png = core.render_png(core.ChartSpec(mark="line", x="x", y="y"), t, viewport=(400.0, 300.0))
print(threads, off_caller, hashlib.sha256(png).hexdigest())
"""


def pool_in_child(cpus, svg=""):
    import os
    import subprocess
    import sys

    out = subprocess.run([sys.executable, "-c", POOL_CHILD.format(cpus=sorted(cpus), svg=svg)], capture_output=True,
                         text=True, env=os.environ, check=True)
    threads, off_caller, digest = out.stdout.split()
    return int(threads), int(off_caller), digest


def dashed_walk_and_zigzag():
    """A 700-point walk dashed [7] at width 8, then a short zigzag dashed with a fine pattern at
    width 4: the walk is not tangled, the zigzag's dashes are."""
    rng = np.random.default_rng(8)
    ys = np.clip(150 + np.cumsum(rng.normal(0, rng.choice([2, 6, 15]), 700)), 20, 280)
    walk = " ".join(f"{x:.3f},{y:.3f}" for x, y in zip(np.linspace(10, 390, 700), ys))
    m = int(rng.integers(5, 60))
    zigzag = " ".join(f"{x:.2f},{y:.2f}" for x, y in zip(rng.uniform(10, 390, m), rng.uniform(20, 280, m)))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300" viewBox="0 0 400 300">'
            '<rect width="400" height="300" fill="#faf7f2"/>'
            f'<polyline points="{walk}" fill="none" stroke="#2563eb" stroke-width="8" stroke-dasharray="7"/>'
            f'<polyline points="{zigzag}" fill="none" stroke="#dc2626" stroke-width="4" '
            'stroke-dasharray="0.08 0.03 0.08 0.05"/></svg>')


@pytest.mark.skipif(not hasattr(__import__("os"), "sched_setaffinity"), reason="no affinity masks here")
@pytest.mark.parametrize("what", ["line chart", "dashed walk and zigzag"])
def test_the_pool_fits_the_cpus_the_process_may_use(tmp_path, what):
    # A process pinned to one CPU starts no worker: every chunk runs on the calling thread; on
    # two CPUs the pool has at most two threads. The picture is the same however many there are
    # (which strokes join the bands never depends on the threads there are to draw them).
    import os

    svg = ""
    if what != "line chart":
        svg = str(tmp_path / "page.svg")
        with open(svg, "w") as f:
            f.write(dashed_walk_and_zigzag())
    mine = sorted(os.sched_getaffinity(0))
    one = pool_in_child(mine[:1], svg)
    assert one[:2] == (1, 0)
    if len(mine) >= 2:
        two = pool_in_child(mine[:2], svg)
        assert 1 <= two[0] <= 2
        assert two[2] == one[2]
    everyone = pool_in_child(mine, svg)
    assert 1 <= everyone[0] <= len(mine)
    assert everyone[2] == one[2]
