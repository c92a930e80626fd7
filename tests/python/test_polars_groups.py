"""Every grouping kernel groups a Polars string column (a Utf8View) and a Polars categorical
column (a dictionary of strings) exactly as it groups the same texts handed over as Utf8."""
import json
import math

import numpy as np
import pyarrow as pa
import pytest

import tarvex

pl = pytest.importorskip("polars")


def frame():
    rng = np.random.default_rng(14)
    n = 48
    g = rng.choice(["b", "a", "c"], n).astype(object)
    g[[5, 17]] = None
    return pa.table({
        "g": pa.array(g, pa.string()),
        "x": rng.normal(size=n).round(3),
        "y": rng.normal(size=n).round(3),
        "v": rng.gamma(2.0, 3.0, size=n).round(2),
        "k": pa.array(np.arange(n) % 4, pa.int64()),
        "t": pa.array(np.arange(n) % 3 == 0),
    })


AGG = {"field": "v", "fn": "mean", "as": "m"}

# (transform, members added to its JSON form); every one groups by the text column "g".
CASES = [
    (tarvex.Bin("x", bin_count=4, groupby="g"), {}),
    (tarvex.Kde("x", n=5, groupby="g", bandwidth=1.0), {}),
    (tarvex.Kde2D("x", "y", n=3, groupby="g"), {}),
    (tarvex.Smooth("x", "y", groupby="g"), {}),
    (tarvex.Aggregate([tarvex.AggregateOp("v", "mean", "m")], groupby=["g"]), {}),
    (tarvex.DataAggregate(groupby=["g"]), {"aggregates": [AGG]}),
    (tarvex.JoinAggregate(), {"aggregates": [AGG], "groupby": ["g"]}),
    (tarvex.DataWindow(), {"ops": [{"op": "row_number", "as": "rn"}], "groupby": ["g"]}),
    (tarvex.DataStack("v", ["g"]), {}),
    (tarvex.Impute("v", method="mean"), {"groupby": ["g"], "key": "k"}),
    (tarvex.TopK(2, "g"), {}),
    (tarvex.Summary("v", groupby=["g"], n_boot=40, seed=3), {}),
    (tarvex.BoxStats("v", groupby=["g"]), {}),
    (tarvex.ErrorExtent("v", groupby=["g"]), {}),
    (tarvex.Outliers("v", groupby=["g"]), {}),
    (tarvex.Violin("x", groupby=["g"], n=8), {}),
    (tarvex.LetterValue("v", group="g"), {}),
    (tarvex.DensityData("x"), {"groupby": ["g"]}),
    (tarvex.RegressionData("x", "y"), {"groupby": ["g"]}),
    (tarvex.LoessData("x", "y"), {"groupby": ["g"]}),
    (tarvex.Swarm("k", "v", dodge="g"), {}),
    (tarvex.Swarm("g", "v"), {}),
]


def rows(testing, data, transform, extra):
    chart = json.loads(tarvex.ChartSpec(mark="point", transforms=[transform]).to_json())
    chart["transforms"][0].update(extra)
    out = testing.run_chain(data, chart_json=json.dumps(chart), plot_size=(300, 200))
    return [{k: ("nan" if isinstance(v, float) and math.isnan(v) else v) for k, v in r.items()}
            for r in pa.Table.from_batches([pa.record_batch(out["__final__"])]).to_pylist()]


@pytest.mark.parametrize("transform, extra", CASES, ids=lambda c: type(c).__name__ if not isinstance(c, dict) else "")
def test_polars_strings_and_categoricals_group_like_utf8(testing, transform, extra):
    t = frame()
    expected = rows(testing, t, transform, extra)
    assert expected
    df = pl.from_arrow(t)
    views = df.to_arrow()
    assert views.schema.field("g").type in (pa.string_view(), pa.large_string())
    assert rows(testing, df, transform, extra) == expected
    categorical = df.with_columns(pl.col("g").cast(pl.Categorical))
    assert pa.types.is_dictionary(categorical.to_arrow().schema.field("g").type)
    assert rows(testing, categorical, transform, extra) == expected
