"""Import and re-export of a wide table through process_batch: the time must not grow with the
number of rows (the engine never copies value buffers).

Run with `make bench` (or `python bench/bench_arrow_roundtrip.py`). Prints the median time per
round trip for 10 thousand, 1 million and 10 million rows of 10 columns."""

import numpy as np
import pyarrow as pa

import tarvex._core as core
import timing


def make_table(rows, cols=10):
    rng = np.random.default_rng(0)
    data = {}
    for c in range(cols):
        if c % 2:
            data[f"c{c}"] = pa.array(rng.integers(0, 1000, rows, dtype=np.int64))
        else:
            data[f"c{c}"] = pa.array(rng.random(rows))
    return pa.table(data).combine_chunks()


def roundtrip(table):
    return pa.table(core.process_batch(table))


def median_time(fn, repeat=15):
    return timing.median_time(fn, repeat)


def main():
    results = {}
    for rows in (10_000, 1_000_000, 10_000_000):
        table = make_table(rows)
        out = roundtrip(table)
        assert out.column(0).chunk(0).buffers()[1].address == table.column(0).chunk(0).buffers()[1].address
        results[rows] = median_time(lambda: roundtrip(table))
        print(f"process_batch round trip, {rows:>10,} rows x 10 columns: {results[rows] * 1e6:9.1f} µs")
    ratio = results[10_000_000] / results[10_000]
    print(f"time ratio 10M rows / 10k rows: {ratio:.2f} (zero copy: about 1)")


if __name__ == "__main__":
    main()
