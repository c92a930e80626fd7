"""Bin and DataBin: histograms cross-checked against numpy, the documented edge cases, and
the messages."""
import math

import numpy as np
import pyarrow as pa
import pytest

import tarvex
from relational_util import close, empty, norm, run, run_json

COLUMNS = ["bin_start", "bin_end", "count", "density"]


def hist(testing, values, **kw):
    t = pa.table({"x": pa.array(values, pa.float64())})
    out = run(testing, t, [tarvex.Bin("x", **kw)])
    assert out.schema.names == COLUMNS
    assert [f.nullable for f in out.schema] == [False] * 4
    assert out.schema.field("count").type == pa.uint64()
    return out.to_pydict()


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("kw", [{}, {"bin_count": 7}, {"bin_width": 0.75}, {"nice": False, "bin_count": 12},
                                {"extent": (-1.0, 2.5), "bin_count": 9}])
def test_against_numpy(testing, seed, kw):
    rng = np.random.default_rng(seed)
    values = np.round(rng.normal(0.5, 1.5, 500), 2)
    h = hist(testing, values.tolist(), **kw)
    edges = np.array(h["bin_start"] + h["bin_end"][-1:])
    # each value in the bin whose drawn edges hold it, a value on an edge in the bin it starts
    # (the last edge in the last bin): numpy's rule over the same edges, nice or not
    counts = np.histogram(values, bins=edges)[0]
    assert h["count"] == counts.tolist()
    n = len(values)
    close(h["density"], (counts / (n * np.diff(edges))).tolist(), rel=1e-12)
    assert h["bin_end"][:-1] == h["bin_start"][1:]
    if "extent" in kw:
        assert edges[0] == kw["extent"][0] and math.isclose(edges[-1], kw["extent"][1])
    else:
        assert edges[0] <= values.min() and edges[-1] >= values.max()
    if "bin_count" in kw:
        assert len(counts) == kw["bin_count"]
    elif "bin_width" in kw:
        width = edges[-1] - edges[0]
        assert len(counts) == max(math.ceil(width / 0.75), 1)
    else:
        assert len(counts) == math.ceil(math.log2(n) + 1)


def faithful_like(seed, decimals):
    """Eruption times like faithful's: two humps between 1.6 and 5.1 minutes, 272 of them."""
    rng = np.random.default_rng(seed)
    v = np.concatenate([rng.normal(2.0, 0.25, 97), rng.normal(4.3, 0.4, 175)])
    return np.round(np.clip(v, 1.6, 5.1), decimals)


@pytest.mark.parametrize("values, kw", [
    ([1.6, 2.3, 5.1], {"bin_count": 20, "nice": False}),
    *[(faithful_like(seed, decimals), {"bin_count": n, "nice": nice})
      for seed, decimals in [(0, 3), (1, 1), (2, 2)] for n in (7, 12, 20, 25, 30) for nice in (False, True)],
    (faithful_like(3, 1), {"bin_width": 0.1}),
    (faithful_like(4, 1), {"extent": (1.6, 5.1), "bin_count": 35}),
    (np.round(np.linspace(0.0, 1.0, 101), 2), {"bin_count": 10, "nice": False}),
])
def test_a_value_on_an_edge_lies_in_the_bin_that_starts_there(testing, values, kw):
    # 2.3 stood in [2.125, 2.3) (the bin's index by a division that rounds down); on eruption
    # times 2 of 20 counts were off by one
    h = hist(testing, list(map(float, values)), **kw)
    edges = np.array(h["bin_start"] + h["bin_end"][-1:])
    assert h["count"] == np.histogram(values, bins=edges)[0].tolist()
    assert sum(h["count"]) == len(values)  # (the greatest value within the last edge)
    if len(values) == 3:
        assert [(s, c) for s, c in zip(h["bin_start"], h["count"]) if c] == [(1.6, 1), (2.3, 1), (pytest.approx(4.925), 1)]


def test_documented_cases(testing):
    h = hist(testing, [1, 2, 3, 4], bin_count=3, nice=False)
    assert h == {"bin_start": [1.0, 2.0, 3.0], "bin_end": [2.0, 3.0, 4.0], "count": [1, 1, 2],
                 "density": [0.25, 0.25, 0.5]}
    assert hist(testing, [1, 2, 3, 4], bin_count=3)["bin_start"] == [1.0, 2.0, 3.0]
    assert hist(testing, [7, 7, 7], bin_count=5) == {"bin_start": [6.5], "bin_end": [7.5], "count": [3],
                                                     "density": [1.0]}
    assert hist(testing, [7, 7, 7], extent=(0, 10), bin_count=2)["count"] == [0, 3]
    h = hist(testing, [-1, 5, 11], extent=(0, 10), bin_count=2)
    assert h["count"] == [0, 1]
    assert math.isclose(sum(d * 5 for d in h["density"]), 1 / 3)
    assert hist(testing, [None, float("nan")]) == {c: [] for c in COLUMNS}
    h = hist(testing, [1, 2, 3, 5, 8], bin_count=4, cumulative=True, extent=(0, 6))
    assert h["count"] == [1, 2, 3, 4]
    assert h["density"][-1] == pytest.approx(4 / 5)


def test_infinite_values_stay_out_of_the_extent(testing):
    h = hist(testing, [1, 2, float("inf"), float("-inf"), 3], bin_count=2, nice=False)
    assert h["bin_start"] == [1.0, 2.0] and h["bin_end"] == [2.0, 3.0]
    assert h["count"] == [1, 2]
    # (the values at infinity are left out of the densities' denominator too, and counted)
    assert h["density"] == [1 / 3, 2 / 3]
    assert hist(testing, [float("inf"), float("-inf")]) == {c: [] for c in COLUMNS}
    h = hist(testing, [4, float("inf")])
    assert h["bin_start"] == [3.5] and h["count"] == [1] and h["density"] == [1.0]


@pytest.mark.parametrize("values, kw, counts, edges", [
    # the extent is wider than the largest double: the top value keeps its bin
    ([-1e308, 1e308, 0.0], {"bin_count": 2}, [1, 2], [-1e308, 0.0, 1e308]),
    # (-1 lies below the edge at 0, though its quotient rounds to that edge's bin)
    ([-1.7e308, 1.7e308, -1.0, 1.0, -1e300], {"bin_count": 4, "nice": False}, [1, 2, 1, 1],
     [-1.7e308, -8.5e307, 0.0, 8.5e307, 1.7e308]),
    ([-1e308, 1e308, 0.0], {"extent": (-1e308, 1e308), "bin_count": 2}, [1, 2], [-1e308, 0.0, 1e308]),
    ([-1.7e308, 1.7e308], {"bin_count": 1, "nice": False}, [2], [-1.7e308, 1.7e308]),
])
def test_extent_wider_than_the_largest_double(testing, values, kw, counts, edges):
    h = hist(testing, values, **kw)
    assert h["count"] == counts
    assert h["bin_start"] + h["bin_end"][-1:] == pytest.approx(edges, rel=1e-15)
    n, widths = len(values), [hi - lo for lo, hi in zip(edges, edges[1:])]  # inf beyond the doubles
    close(h["density"], [c / n / w if math.isfinite(w) else 0.0 for c, w in zip(counts, widths)], rel=1e-12)


def test_wide_extents(testing):
    # nice ends that would leave the doubles are not taken
    h = hist(testing, [-1.7e308, 1.7e308, 0.0], bin_count=2)
    assert h["count"] == [1, 2] and h["bin_start"][0] == -1.7e308 and h["bin_end"][-1] == 1.7e308
    with pytest.raises(ValueError) as e:
        hist(testing, [-1e308, 1e308], bin_width=1e-300, nice=False)
    assert str(e.value).endswith("bins exceed the limit of 1000000")


def test_column_types(testing):
    t = pa.table({"i": pa.array([1, 2, 2, 9], pa.int32()), "u": pa.array([1, 2, 2, 9], pa.uint64()),
                  "f": pa.array([1, 2, 2, 9], pa.float32()), "s": ["a", "b", "c", "d"], "b": [True] * 4})
    ref = run(testing, t, [tarvex.Bin("i", bin_count=4)]).to_pydict()
    for col in ("u", "f"):
        assert run(testing, t, [tarvex.Bin(col, bin_count=4)]).to_pydict() == ref
    for col, typ in (("s", "Utf8"), ("b", "Boolean")):
        with pytest.raises(ValueError) as e:
            run(testing, t, [tarvex.Bin(col)])
        assert str(e.value) == f"stat_bin: column '{col}' must hold numbers, dates or times; got {typ}"
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.Bin("zz")])
    assert str(e.value) == 'stat_bin: column \'zz\' not found; available: ["i", "u", "f", "s", "b"]'


def test_bin_count_limit(testing):
    t = pa.table({"x": [0.0, 1.0]})
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "bin", "field": "x", "bin_width": 1e-10, "nice": False}])
    assert str(e.value) == "stat_bin: 10000000000 bins exceed the limit of 1000000"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "bin", "field": "x", "bin_count": 1000001}])
    assert str(e.value) == "stat_bin: 1000001 bins exceed the limit of 1000000"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "bin", "field": "x", "extent": [2.0, 1.0]}])
    assert str(e.value) == "stat_bin: extent must satisfy lo < hi; got (2, 1)"
    assert run_json(testing, t, [{"type": "bin", "field": "x", "bin_count": 1000000}]).num_rows == 1000000


def test_grouped(testing):
    t = pa.table({"x": [1.0, 2.0, 3.0, 10.0, 20.0, 5.0, None],
                  "g": ["b", "b", None, "a", "a", "b", "a"]})
    out = run(testing, t, [tarvex.Bin("x", groupby="g", bin_count=2, nice=False)])
    assert out.schema.names == COLUMNS + ["g"]
    assert out.schema.field("g").nullable
    d = out.to_pydict()
    assert d["g"] == ["b", "b", None, "a", "a"]  # first appearance; the null rows a group of their own
    assert d["bin_start"] == [1.0, 3.0, 2.5, 10.0, 15.0]
    assert d["count"] == [2, 1, 1, 1, 1]
    shared = run(testing, t, [tarvex.Bin("x", groupby="g", bin_count=2, shared_extent=True, nice=False)]).to_pydict()
    assert shared["bin_start"] == [1.0, 10.5] * 3  # the extent of the whole column
    assert shared["count"] == [3, 0, 1, 0, 1, 1]
    # that extent is rounded, and cut by a bin width, as a group's own is
    shared = run(testing, t, [tarvex.Bin("x", groupby="g", bin_count=2, shared_extent=True)]).to_pydict()
    assert shared["bin_start"] == [0.0, 10.0] * 3 and shared["count"] == [3, 0, 1, 0, 0, 2]
    v = pa.table({"v": [2.14, 3.0, 4.5, 5.2, 6.1, 7.7, 9.0, 11.82, 10.5, 8.8], "g": ["a"] * 5 + ["b"] * 5})
    for shared_extent in (False, True):
        d = run(testing, v, [tarvex.Bin("v", bin_width=5, groupby="g", shared_extent=shared_extent)]).to_pydict()
        assert {e - s for s, e in zip(d["bin_start"], d["bin_end"])} == {5.0}
    assert d["bin_start"] == [2.0, 7.0, 2.0, 7.0]  # (shared: both groups on one grid)
    none = run(testing, empty(t), [tarvex.Bin("x", groupby="g")])
    assert none.schema.names == COLUMNS + ["g"] and none.num_rows == 0
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.Bin("x", groupby="q")])
    assert str(e.value) == "stat_bin: groupby column 'q' not found"


def test_grouped_polars_categories(testing):
    pl = pytest.importorskip("polars")
    df = pl.DataFrame({"x": [1.0, 2.0, 3.0, 4.0], "g": pl.Series(["p", "q", "p", "q"], dtype=pl.Categorical)})
    out = run(testing, df, [tarvex.Bin("x", groupby="g", bin_count=1, nice=False)]).to_pydict()
    assert out["g"] == ["p", "q"] and out["count"] == [2, 2]


# ---------------------------------------------------------------- DataBin


def data_bin(testing, values, **kw):
    t = pa.table({"x": pa.array(values, pa.float64()), "keep": list(range(len(values)))})
    out = run(testing, t, [tarvex.DataBin("x", **kw)])
    assert out.schema.names[:2] == ["x", "keep"]
    assert out.schema.field(2).type == pa.float64() and out.schema.field(2).nullable
    assert out.column(2).null_count == 0
    return norm(out.column(2).to_pylist())


def test_data_bin_cases(testing):
    b = data_bin(testing, list(range(101)))
    assert b[37] == 30 and b[100] == 100
    assert data_bin(testing, [3, 10, 47], maxbins=10) == [0, 10, 45]
    assert data_bin(testing, [3, 10, 47], maxbins=10, nice=False) == [3, 7.4, 47]
    assert data_bin(testing, [1.25, 3.75], step=2.5) == [0, 2.5]
    assert data_bin(testing, [1.25, 3.75], step=2.5, nice=False) == [1.25, 3.75]
    assert data_bin(testing, [5, 5, None, float("nan")]) == [5, 5, "nan", "nan"]
    assert data_bin(testing, [5, 5, None, float("nan")], nice=False) == [5, 5, "nan", "nan"]
    assert data_bin(testing, [None, None]) == ["nan", "nan"]



def test_data_bin_against_numpy(testing):
    rng = np.random.default_rng(5)
    v = np.round(rng.uniform(-50, 120, 400), 3)
    got = data_bin(testing, v.tolist(), maxbins=17)
    raw = (v.max() - v.min()) / 17
    e = 10 ** math.floor(math.log10(raw))
    f = raw / e
    s = e * (1 if f <= 1.5 else 2 if f <= 3 else 5 if f <= 7 else 10)
    o = s * math.floor(v.min() / s)
    edges = o + s * np.arange(0.0, math.ceil((v.max() - o) / s) + 2)
    assert got == edges[np.searchsorted(edges, v, side="right") - 1].tolist()


@pytest.mark.parametrize("values, kw", [
    ([1.6, 2.3, 5.1], {"step": 0.175, "nice": False}),
    (faithful_like(0, 3).tolist(), {"maxbins": 20, "nice": False}),
    (faithful_like(1, 1).tolist(), {"step": 0.1, "nice": False}),
    (np.round(np.linspace(0.0, 1.0, 101), 2).tolist(), {"step": 0.1}),
])
def test_data_bin_puts_a_value_on_an_edge_in_the_bin_it_starts(testing, values, kw):
    # (each row's lower edge: 2.3 was given the edge 2.125, the bin below the one it starts)
    got = data_bin(testing, values, **kw)
    lo = min(values)
    s = kw.get("step", (max(values) - lo) / kw.get("maxbins", 10))
    o = s * math.floor(lo / s) if kw.get("nice", True) else lo
    edges = o + s * np.arange(0.0, math.ceil((max(values) - o) / s) + 2)
    assert got == edges[np.searchsorted(edges, values, side="right") - 1].tolist()
    assert all(e <= v for e, v in zip(got, values))


@pytest.mark.parametrize("kw, message", [
    ({"step": 0}, "step must be a positive finite number"),
    ({"step": -0.0}, "step must be a positive finite number"),
    ({"step": -1}, "step must be a positive finite number"),
    ({"maxbins": 0}, "maxbins must be > 0"),
    ({"maxbins": 0, "step": 2.5}, "maxbins must be > 0"),  # (a step leaves maxbins unread)
])
def test_data_bin_refuses_bad_parameters(testing, kw, message):
    # Each put every row in one bin at the minimum (step) or was taken as it stood (maxbins),
    # in the constructor and in a chain read from JSON alike.
    with pytest.raises(ValueError) as e:
        tarvex.DataBin("x", **kw)
    assert str(e.value) == "DataBin: " + message
    with pytest.raises(ValueError) as e:
        run_json(testing, pa.table({"x": [1.0, 2.0]}), [{"type": "data_bin", "field": "x", **kw}])
    assert str(e.value) == "data_bin: " + message


def test_data_bin_names_and_messages(testing):
    t = pa.table({"price": [1.0], "i": ["1"]})
    assert run(testing, t, [tarvex.DataBin("price")]).schema.names == ["price", "i", "price_bin"]
    assert run(testing, t, [tarvex.DataBin("price", as_="b")]).schema.names == ["price", "i", "b"]
    for field, message in (("i", "data_bin: column 'i' must hold numbers, dates or times"), ("q", "data_bin: column 'q' not found")):
        with pytest.raises(ValueError) as e:
            run(testing, t, [tarvex.DataBin(field)])
        assert str(e.value) == message
