"""The Linkage transform against scipy.cluster.hierarchy (merges, heights, leaf order) for every
method and metric, standardisation, the dendrogram tables and the refusals."""
import math

import numpy as np
import pyarrow as pa
import pytest
from scipy.cluster.hierarchy import leaves_list, linkage
from scipy.spatial.distance import pdist

import tarvex

METHODS = ["single", "complete", "average", "weighted", "centroid", "median", "ward"]
METRICS = {"euclidean": "euclidean", "manhattan": "cityblock", "cosine": "cosine", "correlation": "correlation",
           "chebyshev": "chebyshev"}


def run(testing, data, *transforms):
    if isinstance(data, pa.RecordBatch):
        data = pa.RecordBatchReader.from_batches(data.schema, [data])
    chart = tarvex.ChartSpec(mark="rect", transforms=list(transforms))
    out = testing.run_chain(data, chart_json=chart.to_json())
    return {name: pa.record_batch(batch) for name, batch in out.items()}


def merges(batch):
    return np.column_stack([batch.column(c).to_numpy() for c in ["left", "right", "distance", "n_obs"]])


def matrix_batch(m):
    return pa.record_batch({f"c{j}": m[:, j] for j in range(m.shape[1])})


@pytest.fixture(scope="module")
def points():
    return np.random.default_rng(11).normal(size=(30, 4))


@pytest.mark.parametrize("metric", list(METRICS))
@pytest.mark.parametrize("method", METHODS)
def test_against_scipy(testing, points, method, metric):
    out = run(testing, matrix_batch(points), tarvex.Linkage(method=method, metric=metric))
    z = linkage(pdist(points, METRICS[metric]), method)
    ours = merges(out["__final__"])
    np.testing.assert_array_equal(ours[:, [0, 1, 3]], z[:, [0, 1, 3]])
    np.testing.assert_allclose(ours[:, 2], z[:, 2], rtol=1e-12, atol=1e-14)
    assert list(out["__final__"].column("node_id").to_numpy()) == list(range(30, 59))
    assert list(out["order"].column("original_idx").to_numpy()) == list(leaves_list(z))


def test_merge_table_schema(testing, points):
    out = run(testing, matrix_batch(points), tarvex.Linkage())["__final__"]
    assert out.schema == pa.schema([pa.field("node_id", pa.int64(), False), pa.field("left", pa.int64(), False),
                                    pa.field("right", pa.int64(), False), pa.field("distance", pa.float64(), False),
                                    pa.field("n_obs", pa.int64(), False)])


@pytest.mark.parametrize("method, second", [("single", 4.0), ("average", 4.5), ("complete", 5.0),
                                            ("ward", math.sqrt(27))])
def test_three_points(testing, method, second):
    out = run(testing, pa.record_batch({"v": [0.0, 1.0, 5.0]}), tarvex.Linkage(method=method))["__final__"]
    assert out.to_pydict()["left"] == [0, 2] and out.to_pydict()["right"] == [1, 3]
    assert out.column("distance").to_pylist() == [1.0, pytest.approx(second)]
    assert out.column("n_obs").to_pylist() == [2, 3]


def test_dendrogram_tables(testing):
    out = run(testing, pa.record_batch({"v": [0.0, 1.0, 5.0]}), tarvex.Linkage(method="single"))
    assert list(out) == ["__final__", "coords", "linkage", "order", "segments"]
    assert out["linkage"].equals(out["__final__"])
    assert out["order"].to_pydict() == {"original_idx": [2, 0, 1], "new_idx": [0, 1, 2]}
    assert out["coords"].to_pydict() == {"node_id": [0, 1, 2, 3, 4], "x": [1.0, 2.0, 0.0, 1.5, 0.75],
                                         "y": [0.0, 0.0, 0.0, 1.0, 4.0]}
    seg = out["segments"].to_pydict()
    rows = list(zip(seg["x"], seg["y"], seg["x2"], seg["y2"]))
    assert rows == [(1, 0, 1, 1), (1, 1, 2, 1), (2, 1, 2, 0), (0, 0, 0, 4), (0, 4, 1.5, 4), (1.5, 4, 1.5, 1)]
    assert all(not f.nullable for name in ["order", "coords", "segments"] for f in out[name].schema)


def test_named_tables_and_two_observations(testing):
    out = run(testing, pa.record_batch({"v": [3.0, 1.0]}), tarvex.Linkage(name="tree"))
    assert {"tree", "tree_linkage", "tree_order", "tree_coords", "tree_segments"} <= set(out)
    assert out["tree_order"].to_pydict() == {"original_idx": [0, 1], "new_idx": [0, 1]}
    assert out["tree_coords"].column("x").to_pylist() == [0.0, 1.0, 0.5]
    assert out["tree_segments"].num_rows == 3


def test_columns_axis_and_ignored_columns(testing, points):
    # the text column is no feature; the integer column is one, read as its numbers
    data = pa.record_batch({"label": [f"r{i}" for i in range(30)], "n": list(range(30)),
                            "a": points[:, 0], "b": points[:, 1], "c": points[:, 2]})
    features = np.column_stack([np.arange(30.0), points[:, :3]])
    out = run(testing, data, tarvex.Linkage(method="average", axis="columns"))["__final__"]
    z = linkage(pdist(features.T), "average")
    np.testing.assert_array_equal(merges(out)[:, [0, 1, 3]], z[:, [0, 1, 3]])
    rows = run(testing, data, tarvex.Linkage(method="average"))["__final__"]
    np.testing.assert_allclose(merges(rows)[:, 2], linkage(pdist(features), "average")[:, 2])


@pytest.mark.parametrize("typ", [pa.int8(), pa.int64(), pa.uint16(), pa.uint64(), pa.float32(), pa.date32(),
                                 pa.timestamp("s"), pa.timestamp("ns", tz="UTC")])
def test_features_of_every_number_and_time_type(testing, typ):
    # Each column reads as the encodings read it: the merges of its Float64 reading.
    raw = [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 7, 8]
    storage = pa.int32() if pa.types.is_date(typ) else pa.int64() if pa.types.is_timestamp(typ) else typ
    column = pa.array(raw, storage).cast(typ)
    as_f64 = [float(v) for v in raw]
    if pa.types.is_date(typ):
        as_f64 = [v * 86_400_000.0 for v in raw]
    elif pa.types.is_timestamp(typ):
        as_f64 = [v * 1000.0 if typ.unit == "s" else v / 1e6 for v in raw]
    other = np.linspace(0, 1, len(raw))
    got = run(testing, pa.record_batch({"v": column, "w": other}), tarvex.Linkage(method="single"))
    want = run(testing, pa.record_batch({"v": pa.array(as_f64, pa.float64()), "w": other}),
               tarvex.Linkage(method="single"))
    assert got["__final__"].equals(want["__final__"])


def zscore_rows(m):
    sd = m.std(axis=1, ddof=1, keepdims=True)
    return np.where(sd > 0, (m - m.mean(axis=1, keepdims=True)) / np.where(sd > 0, sd, 1), m)


def minmax_rows(m):
    lo, hi = m.min(axis=1, keepdims=True), m.max(axis=1, keepdims=True)
    return np.where(hi > lo, (m - lo) / np.where(hi > lo, hi - lo, 1), m)


@pytest.mark.parametrize("kwargs, prepare", [
    (dict(z_score="rows"), zscore_rows),
    (dict(z_score="columns"), lambda m: zscore_rows(m.T).T),
    (dict(standard_scale="rows"), minmax_rows),
    (dict(standard_scale="columns"), lambda m: minmax_rows(m.T).T),
])
def test_standardisation(testing, points, kwargs, prepare):
    m = points * [1, 10, 100, 1000] + [0, 5, -5, 50]
    m[3] = 7.0  # a constant row stays as it is
    out = run(testing, matrix_batch(m), tarvex.Linkage(method="complete", **kwargs))["__final__"]
    z = linkage(pdist(prepare(m)), "complete")
    np.testing.assert_array_equal(merges(out)[:, [0, 1, 3]], z[:, [0, 1, 3]])
    np.testing.assert_allclose(merges(out)[:, 2], z[:, 2], rtol=1e-12)


def test_standardisation_along_columns_axis(testing, points):
    out = run(testing, matrix_batch(points), tarvex.Linkage(method="average", axis="columns", z_score="rows"))
    z = linkage(pdist(zscore_rows(points.T)), "average")
    np.testing.assert_allclose(merges(out["__final__"])[:, 2], z[:, 2], rtol=1e-12)


@pytest.mark.parametrize("data, transform, message", [
    (pa.record_batch({"v": [1.0, 2.0]}), tarvex.Linkage(z_score="rows", standard_scale="rows"),
     "linkage: z_score and standard_scale are mutually exclusive"),
    (pa.record_batch({"v": ["1", "2"]}), tarvex.Linkage(),
     "linkage: input must have at least one column of numbers, dates or times"),
    (pa.record_batch({"v": [1.0]}), tarvex.Linkage(), "linkage: need at least 2 observations to cluster"),
    (pa.record_batch({"v": [1.0, 2.0, 3.0]}), tarvex.Linkage(axis="columns"),
     "linkage: need at least 2 observations to cluster"),
    (pa.record_batch({"v": [1.0, math.nan, 3.0]}), tarvex.Linkage(),
     "linkage: the euclidean distances between observations include NaN or infinite values (from NaN, infinite "
     "or null inputs); clustering needs finite distances"),
    (pa.record_batch({"v": pa.array([1.0, None, 3.0])}), tarvex.Linkage(metric="manhattan", method="single"),
     "linkage: the manhattan distances between observations include NaN or infinite values (from NaN, infinite "
     "or null inputs); clustering needs finite distances"),
    (pa.record_batch({"v": [1.0, math.inf, 3.0]}), tarvex.Linkage(method="average"),
     "linkage: the euclidean distances between observations include NaN or infinite values (from NaN, infinite "
     "or null inputs); clustering needs finite distances"),
])
def test_refusals(testing, data, transform, message):
    with pytest.raises(ValueError) as e:
        run(testing, data, transform)
    assert str(e.value) == message


def test_chebyshev_skips_nan_features(testing):
    m = np.array([[0.0, math.nan], [1.0, 2.0], [4.0, 0.0]])
    out = run(testing, matrix_batch(m), tarvex.Linkage(method="single", metric="chebyshev"))["__final__"]
    assert out.column("distance").to_pylist() == [1.0, 3.0]


@pytest.mark.parametrize("scale", [1e200, 1e300, 1e-200, 1e-300])
@pytest.mark.parametrize("method, metric", [("ward", "euclidean"), ("average", "manhattan"),
                                            ("complete", "chebyshev"), ("single", "cosine")])
def test_features_of_any_magnitude(testing, points, scale, method, metric):
    # Finite features of 1e200 were blamed on "NaN, infinite or null inputs" (their squared
    # differences passed the largest double) and those of 1e-200 merged at height 0: scipy's
    # heights at scale 1, scaled (the cosine distance has no unit).
    out = run(testing, matrix_batch(points * scale), tarvex.Linkage(method=method, metric=metric))["__final__"]
    z = linkage(pdist(points, {"manhattan": "cityblock"}.get(metric, metric)), method)
    np.testing.assert_array_equal(merges(out)[:, [0, 1, 3]], z[:, [0, 1, 3]])
    unit = 1.0 if metric == "cosine" else scale
    np.testing.assert_allclose(merges(out)[:, 2] / unit, z[:, 2], rtol=1e-12)
    zs = run(testing, matrix_batch(points * scale), tarvex.Linkage(method=method, metric=metric, z_score="rows"))
    want = run(testing, matrix_batch(points), tarvex.Linkage(method=method, metric=metric, z_score="rows"))
    np.testing.assert_allclose(merges(zs["__final__"]), merges(want["__final__"]), rtol=1e-12)


def test_distances_past_the_largest_double_are_said(testing):
    m = np.array([[1e308, 0.0], [-1e308, 0.0]])
    with pytest.raises(ValueError) as e:
        run(testing, matrix_batch(m), tarvex.Linkage(method="single"))
    assert str(e.value) == ("linkage: the euclidean distances between observations pass the largest 64-bit float; "
                            "give the features in a smaller unit")


def test_ties_are_merged_deterministically(testing):
    grid = np.array([[i, j] for i in range(4) for j in range(4)], dtype=float)
    a = run(testing, matrix_batch(grid), tarvex.Linkage(method="average"))["__final__"]
    b = run(testing, matrix_batch(grid), tarvex.Linkage(method="average"))["__final__"]
    assert a.equals(b)
    heights = a.column("distance").to_numpy()
    assert (np.diff(heights) >= 0).all()
