"""Helpers of the relational transform tests: running chains and comparing with NaN."""
import json
import math

import numpy as np
import pyarrow as pa

import tarvex


# The column types every grouping transform takes as group keys, as its refusal lists them.
GROUP_TYPES = ("Utf8/LargeUtf8/Utf8View and dictionaries of them, Float64/Float32, Int8/Int16/Int32/Int64, "
               "UInt8/UInt16/UInt32/UInt64, Boolean, Date32/Date64/Timestamp")


def run(testing, data, transforms, key="__final__"):
    """Runs transform objects over `data` through a chart's JSON; the output `key` as a batch."""
    chart = tarvex.ChartSpec(mark="point", transforms=transforms)
    out = testing.run_chain(data, chart_json=chart.to_json())
    return pa.record_batch(out[key])


def run_json(testing, data, transforms, key="__final__"):
    out = testing.run_chain(data, transforms_json=json.dumps(transforms))
    return pa.record_batch(out[key])


def norm(values):
    """NaN as the text 'nan', so that lists compare with ==."""
    return ["nan" if isinstance(v, float) and math.isnan(v) else v for v in values]


def close(got, expected, rel=1e-12):
    """Two lists of numbers equal up to rounding; NaN and None match themselves."""
    assert len(got) == len(expected), (got, expected)
    for g, e in zip(got, expected):
        if e is None or g is None:
            assert g is e, (got, expected)
        elif isinstance(e, float) and math.isnan(e):
            assert isinstance(g, float) and math.isnan(g), (got, expected)
        else:
            assert g == e or abs(g - e) <= rel * max(abs(g), abs(e)), (got, expected)


def random_frame(n, seed, null_share=0.1):
    """Columns g (text key), k (integer key), f (float key), v and w (values with nulls/NaN)."""
    rng = np.random.default_rng(seed)
    g = rng.choice(["a", "b", "c", "d", ""], n).astype(object)
    g[rng.random(n) < null_share] = None
    k = pa.array(rng.integers(-3, 4, n), mask=rng.random(n) < null_share)
    f = rng.choice([-1.5, 0.0, 2.25, 1e9], n)
    v = np.round(rng.normal(10, 5, n), 3)
    v[rng.random(n) < null_share] = np.nan
    w = pa.array(np.round(rng.uniform(-1, 1, n), 4), mask=rng.random(n) < null_share)
    return pa.table({"g": pa.array(g, pa.string()), "k": k, "f": f, "v": v, "w": w})


def empty(schema_or_table):
    """A stream of one batch without rows (an empty table streams no batch at all)."""
    schema = schema_or_table if isinstance(schema_or_table, pa.Schema) else schema_or_table.schema
    return pa.RecordBatchReader.from_batches(schema, [pa.RecordBatch.from_pylist([], schema=schema)])
