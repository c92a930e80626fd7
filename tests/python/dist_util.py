"""Helpers of the distribution transform tests: running transforms through a chart's JSON text
or a JSON transform list, and comparing float lists with NaN."""
import json
import math

import pyarrow as pa

import tarvex


def run(testing, data, transforms, plot_size=None):
    """Python transform objects through a chart's JSON text; dict name -> pyarrow batch."""
    chart = tarvex.ChartSpec(mark="point", transforms=transforms)
    out = testing.run_chain(data, chart_json=chart.to_json(), plot_size=plot_size)
    return {name: pa.record_batch(batch) for name, batch in out.items()}


def final(testing, data, transforms, plot_size=None):
    return run(testing, data, transforms, plot_size)["__final__"]


def run_json(testing, data, transforms, plot_size=None):
    out = testing.run_chain(data, transforms_json=json.dumps(transforms), plot_size=plot_size)
    return {name: pa.record_batch(batch) for name, batch in out.items()}


def nan_list(values):
    """None for NaN (and for None), so lists with NaN compare with ==."""
    return [None if v is None or (isinstance(v, float) and math.isnan(v)) else v for v in values]


def zero_rows(table):
    """A stream holding one batch without rows (a table slice of length 0 has no batch at all)."""
    batch = pa.record_batch([pa.array([], f.type) for f in table.schema], schema=table.schema)
    return pa.RecordBatchReader.from_batches(table.schema, [batch])
