"""TimeUnit, TopK, Sample and Reorder: cross-checks against pandas and a Python transcription
of the seeded generator, edge cases and messages."""
import datetime
import decimal
import heapq
import math

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import tarvex
from relational_util import empty, norm, run, run_json

# ---------------------------------------------------------------- TimeUnit

UNITS = ["year", "quarter", "month", "week", "day", "day_of_week", "hour", "minute", "second"]


def pandas_units(ms):
    ts = pd.to_datetime(pd.Series(ms, dtype="int64"), unit="ms", utc=True)
    return {
        "year": ts.dt.year, "quarter": ts.dt.quarter, "month": ts.dt.month,
        "week": (ts.dt.day_of_year - 1) // 7 + 1, "day": ts.dt.day, "day_of_week": (ts.dt.day_of_week + 1) % 7,
        "hour": ts.dt.hour, "minute": ts.dt.minute, "second": ts.dt.second,
    }


@pytest.mark.parametrize("kind", ["timestamp", "int64", "float64"])
def test_time_unit_against_pandas(testing, kind):
    rng = np.random.default_rng(6)
    ms = rng.integers(-2_208_988_800_000, 4_102_444_800_000, 500)  # 1900 .. 2100
    col = {"timestamp": pa.array(ms, pa.timestamp("ms", tz="Europe/Paris")), "int64": pa.array(ms),
           "float64": pa.array(ms.astype(float) + 0.75)}[kind]
    t = pa.table({"t": col})
    out = run(testing, t, [tarvex.TimeUnit("t", u) for u in UNITS])
    assert out.schema.names == ["t"] + [f"{u}_t" for u in UNITS]
    ref = pandas_units(ms)
    for u in UNITS:
        assert out.column(f"{u}_t").to_pylist() == [float(v) for v in ref[u]], u


@pytest.mark.parametrize(
    "ms,expected",
    [
        (0, [1970, 1, 1, 1, 1, 4, 0, 0, 0]),
        (86_400_000 * 59, [1970, 1, 3, 9, 1, 0, 0, 0, 0]),
        (-1, [1969, 4, 12, 53, 31, 3, 23, 59, 59]),
        (-5 * 86_400_000, [1969, 4, 12, 52, 27, 6, 0, 0, 0]),
    ],
)
def test_time_unit_cases(testing, ms, expected):
    t = pa.table({"t": pa.array([ms], pa.timestamp("ms"))})
    out = run(testing, t, [tarvex.TimeUnit("t", u, as_=u) for u in UNITS]).to_pydict()
    assert [out[u][0] for u in UNITS] == [float(e) for e in expected]


def test_time_unit_leap_weeks_and_missing(testing):
    day = 86_400_000
    mar1_1972 = int(datetime.datetime(1972, 3, 1, tzinfo=datetime.timezone.utc).timestamp() * 1000)
    dec31_1972 = int(datetime.datetime(1972, 12, 31, tzinfo=datetime.timezone.utc).timestamp() * 1000)
    t = pa.table({"t": [float(mar1_1972), float(dec31_1972), 1.9, None, float("nan"), -0.5 * day]})
    out = run(testing, t, [tarvex.TimeUnit("t", "week"), tarvex.TimeUnit("t", "second", as_="s")]).to_pydict()
    assert norm(out["week_t"]) == [9.0, 53.0, 1.0, "nan", "nan", 53.0]  # the last: 1969-12-31 12:00
    assert out["s"][2] == 0.0 and out["s"][5] == 0.0


def test_time_unit_floors_float_times_and_drops_non_finite_ones(testing):
    # -0.5 ms (1969-12-31T23:59:59.9995) gave 1970 and second 0, truncated toward zero; inf gave
    # the year 292278994. Floored, as pandas floors to the millisecond; a time that is not finite
    # is none, as a null.
    ms = [-0.5, -1000.25, -86_400_000.5, 1.9, 1e12 - 0.5, math.inf, -math.inf, math.nan]
    out = run(testing, pa.table({"t": ms}), [tarvex.TimeUnit("t", u, as_=u) for u in UNITS]).to_pydict()
    finite = [v for v in ms if math.isfinite(v)]
    ref = pandas_units([math.floor(v) for v in finite])
    for u in UNITS:
        assert out[u][:len(finite)] == [float(v) for v in ref[u]], u
        assert all(math.isnan(v) for v in out[u][len(finite):]), u
    assert out["year"][0] == 1969.0 and out["second"][0] == 59.0


@pytest.mark.parametrize("ms, typ", [(1e20, pa.float64()), (-1e20, pa.float64()), (9.2e21, pa.float64()),
                                     (2 ** 64 - 1, pa.uint64()), (2 ** 63 + 86_400_000 * 400, pa.uint64())])
def test_time_unit_of_times_past_the_64_bit_milliseconds(testing, ms, typ):
    # 1e20 ms gave the year 292278994 (the milliseconds saturated at the 64-bit end): the true
    # calendar, as numpy's datetime64 of seconds gives it; past the seconds 64 bits hold, none.
    out = run(testing, pa.table({"t": pa.array([ms], typ)}), [tarvex.TimeUnit("t", u, as_=u) for u in UNITS]).to_pydict()
    s = np.datetime64(int(ms // 1000), "s")
    want = {"year": s.astype("datetime64[Y]").astype(np.int64) + 1970,
            "month": s.astype("datetime64[M]").astype(np.int64) % 12 + 1,
            "day": (s.astype("datetime64[D]") - s.astype("datetime64[M]")).astype(np.int64) + 1,
            "hour": int(ms // 1000) % 86400 // 3600, "second": int(ms // 1000) % 60}
    for u, v in want.items():
        assert out[u] == [float(v)], u
    past = run(testing, pa.table({"t": [1e22, -1e300]}), [tarvex.TimeUnit("t", "year")]).to_pydict()["year_t"]
    assert all(math.isnan(v) for v in past)


def test_time_unit_messages(testing):
    t = pa.table({"u": ["x"], "b": [True], "p": pa.array([1], pa.duration("ms")), "i": [1]})
    for field, typ in (("u", "Utf8"), ("b", "Boolean"), ("p", "Duration(Millisecond)")):
        with pytest.raises(ValueError) as e:
            run(testing, t, [tarvex.TimeUnit(field, "year")])
        assert str(e.value) == (f"data_timeunit: unsupported dtype {typ} for field '{field}'; "
                                "expected a timestamp, a date, an integer or a floating-point column")
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.TimeUnit("q", "year")])
    assert str(e.value) == "data_timeunit: column 'q' not found"
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "time_unit", "field": "i", "unit": "date"}])
    assert str(e.value) == ("data_timeunit: unknown unit 'date'; expected "
                            "year|quarter|month|week|day|day_of_week|hour|minute|second")


# ---------------------------------------------------------------- TopK


def top_k(testing, values, n, typ=None, **kw):
    x = values if isinstance(values, pa.Array) else pa.array(values, typ)
    t = pa.table({"x": x, "i": list(range(len(values)))})
    return run(testing, t, [tarvex.TopK(n, "x", **kw)]).column("i").to_pylist()


def test_top_k_against_pandas(testing):
    rng = np.random.default_rng(2)
    v = rng.integers(0, 30, 400).astype(float)
    for op, agg in (("sum", "sum"), ("count", "count"), ("mean", "mean"), ("min", "min"), ("max", "max")):
        for sort in ("descending", "ascending"):
            got = top_k(testing, v.tolist(), 4, op=op, sort=sort)
            scores = pd.Series(v).groupby(v).agg(agg)
            keys = sorted(scores.index, key=lambda k: str(int(k)))  # ties: key text order
            ranked = sorted(keys, key=lambda k: scores[k], reverse=sort == "descending")
            if sort == "descending":  # a stable descending sort keeps the text order among ties
                ranked = sorted(keys, key=lambda k: -scores[k])
            kept = set(ranked[:4])
            assert got == [i for i, x in enumerate(v) if x in kept], (op, sort)


@pytest.mark.parametrize("keep", [1, 100, 5000])
@pytest.mark.parametrize("op", ["sum", "count", "mean"])
def test_top_k_over_many_groups_against_pandas(testing, keep, op):
    # More distinct values than a hash table numbers: the groups come from a sort of the keys.
    rng = np.random.default_rng(keep)
    v = rng.integers(-100_000, 100_000, 150_000).astype(float)
    scores = pd.Series(v).groupby(v).agg(op)
    assert len(scores) > 65_536
    texts = [str(int(k)) for k in scores.index.tolist()]
    for sort in ("descending", "ascending"):
        got = top_k(testing, v.tolist(), keep, op=op, sort=sort)
        sign = -1 if sort == "descending" else 1
        # (the first `keep` of the ranking by score, then key text: the texts are distinct)
        ranked = heapq.nsmallest(keep, zip((sign * s for s in scores.tolist()), texts, scores.index.tolist()))
        kept = {k for _, _, k in ranked}
        assert got == [i for i, x in enumerate(v) if x in kept], (op, sort)


def test_top_k_cases(testing):
    assert top_k(testing, [1.0, 2.0], 0) == []
    assert top_k(testing, [3.0, 1.0, 2.0], 3) == [0, 1, 2]
    assert top_k(testing, ["a", "b", "a", "c"], 1) == [0, 2]
    assert top_k(testing, ["a", "b", "c"], 1) == [0]
    assert top_k(testing, [5.0, 1.0, 1.0, 1.0], 1) == [0]
    assert top_k(testing, [5.0, 1.0, 1.0, 1.0], 1, op="count") == [1, 2, 3]
    assert top_k(testing, [5.0, 1.0, 1.0, 1.0], 1, op="mean") == [0]
    assert top_k(testing, [None, 2.0, None], 1) == [1]
    # a null or NaN holds no number to order: never among the lowest either, as pandas' nsmallest
    assert top_k(testing, [None, 2.0, None], 1, sort="ascending") == [1]
    assert top_k(testing, [None, 2.0, None, 1.0], 1, sort="asc") == [3]  # "asc" ranks ascending
    assert top_k(testing, [1.0, 5.0, math.nan, math.nan, 3.0, 5.0], 2, sort="ascending") == [0, 4]
    assert top_k(testing, [math.nan, None, 2.0], 5, op="count") == [2]
    assert top_k(testing, [9, 10, 3], 1, typ=pa.int64(), op="count") == [1]  # equal scores: "10" before "9"
    # Booleans and large texts group by value; nulls form a group of their own
    assert top_k(testing, [True, False, True, None, None, None], 1) == [3, 4, 5]
    assert top_k(testing, [True, False, True, None], 1) == [0, 2]
    assert top_k(testing, ["__null__", None, "__null__"], 1, typ=pa.large_string()) == [0, 2]
    assert top_k(testing, ["b", "a", "b"], 1, typ=pa.string_view()) == [0, 2]
    assert top_k(testing, [1, 1, 2], 1, typ=pa.date32()) == [0, 1]


def number_text(v):
    """The key text of a float value: integral values as integers, others in the shortest
    round-trip digits, positional."""
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    if v == 0 and math.copysign(1.0, v) < 0:
        return "-0"
    if v == int(v) and -2.0 ** 63 <= v < 2.0 ** 63:
        return str(int(v))
    return format(decimal.Decimal(repr(v)), "f")


def key_groups(values, text=str):
    """The rows of each key text (None for the nulls)."""
    groups = {}
    for i, v in enumerate(values):
        groups.setdefault(None if v is None else text(v), []).append(i)
    return groups


def python_top_k(values, n, op, sort, numeric, text=str, groups=None):
    """Groups by key text (nulls a group of their own, first), ordered by the texts' bytes,
    ranked by a stable sort of their scores, the rows of the first n groups; in a column of
    numbers a group without one (nulls, NaN) is never kept. (`groups`: key_groups(values, text),
    when several calls share it.)"""
    if groups is None:
        groups = key_groups(values, text)
    keys = ([None] if None in groups else []) + sorted((k for k in groups if k is not None),
                                                        key=lambda k: k.encode())

    def score(rows):
        if not numeric:
            return float(len(rows))
        vs = [values[r] for r in rows if values[r] is not None and not math.isnan(values[r])]
        if not vs:
            return math.nan
        if op == "min":
            return min(vs)
        if op == "max":
            return max(vs)
        if op == "count":
            return float(len(vs))
        total = -0.0
        for v in vs:
            total += v
        return total if op == "sum" else total / len(vs)

    # (each group's score once: the ranking below reads it twice)
    scores = {k: score(groups[k]) for k in keys}

    def rank(k):
        s = scores[k]
        return (math.isnan(s), s if sort in ("ascending", "asc") else -s)

    kept = set()
    for k in sorted((k for k in keys if not math.isnan(scores[k])), key=rank)[:n]:
        kept.update(groups[k])
    return sorted(kept)


@pytest.mark.parametrize("kind", ["float", "float32", "int", "int32", "text", "dictionary"])
def test_top_k_matches_a_transcription_of_its_ranking(testing, kind):
    rng = np.random.default_rng(8)
    specials = [0.0, -0.0, math.nan, math.inf, -math.inf, 0.1, 1e-7, 2.5e20, -3.25]
    for trial in range(12):
        size = int(rng.integers(1, 300))
        pool = rng.integers(-40, 40, size) / rng.choice([1, 4, 10])
        values = [float(v) for v in pool]
        for i in np.flatnonzero(rng.random(size) < 0.15):
            values[i] = specials[int(rng.integers(0, len(specials)))]
        for i in np.flatnonzero(rng.random(size) < 0.1):
            values[i] = None
        numeric, text, typ = True, number_text, pa.float64()
        if kind == "float32":
            values = [None if v is None else float(np.float32(v)) for v in values]
            typ = pa.float32()
        elif kind in ("int", "int32"):
            values = [None if v is None or not abs(v) < 2.0 ** 30 else int(v) for v in values]
            typ, text = pa.int64() if kind == "int" else pa.int32(), str
        elif kind in ("text", "dictionary"):
            values = [None if v is None else f"k{v}" for v in values]
            numeric, text, typ = False, str, pa.string()
        arr = pa.array(values, typ)
        if kind == "dictionary":
            arr = arr.dictionary_encode()
        t = pa.table({"x": arr, "i": list(range(size))})
        for op in ("sum", "count", "mean", "min", "max"):
            for sort in ("descending", "ascending"):
                n = int(rng.choice([1, 2, 5, 40]))
                got = run(testing, t, [tarvex.TopK(n, "x", op=op, sort=sort)]).column("i").to_pylist()
                assert got == python_top_k(values, n, op, sort, numeric, text), (kind, trial, op, sort, n)


def test_top_k_over_many_distinct_values(testing):
    # Past some tens of thousands of distinct values the groups are found by sorting.
    rng = np.random.default_rng(9)
    values = [float(v) for v in np.round(rng.normal(size=90_000), 5)]
    for i in np.flatnonzero(rng.random(len(values)) < 0.01):
        values[i] = [None, math.nan, -0.0, 0.0][i % 4]
    t = pa.table({"x": pa.array(values, pa.float64()), "i": list(range(len(values)))})
    groups = key_groups(values, number_text)
    for op, sort, n in (("sum", "descending", 40), ("count", "ascending", 5), ("mean", "ascending", 7)):
        got = run(testing, t, [tarvex.TopK(n, "x", op=op, sort=sort)]).column("i").to_pylist()
        assert got == python_top_k(values, n, op, sort, True, number_text, groups), (op, sort, n)


@pytest.mark.parametrize("typ", [pa.date32(), pa.date64(), pa.timestamp("s"), pa.timestamp("ms", tz="UTC"),
                                 pa.timestamp("us"), pa.timestamp("ns")])
def test_top_k_ranks_times_and_dates_as_their_numbers(testing, typ):
    # Jan 5, Mar 1, Feb 10, Mar 2, Jan 20 (and repeats, a null): scored as the epoch
    # milliseconds a Float64 column of them holds, whatever the type.
    days = [datetime.date(2024, 1, 5), datetime.date(2024, 3, 1), datetime.date(2024, 2, 10),
            datetime.date(2024, 3, 2), datetime.date(2024, 1, 20), None, datetime.date(2024, 3, 1),
            datetime.date(2024, 1, 5), datetime.date(2024, 1, 5)]
    column = pa.array(days, pa.date32()).cast(typ)
    ms = pa.array(days, pa.date32()).cast(pa.timestamp("ms")).cast(pa.int64()).cast(pa.float64())
    assert top_k(testing, column, 2, op="max") == [1, 3, 6]  # Mar 1 and Mar 2
    for op in ("sum", "count", "mean", "min", "max"):
        for sort in ("descending", "ascending"):
            for n in (1, 2, 4):
                assert top_k(testing, column, n, op=op, sort=sort) == top_k(testing, ms, n, op=op, sort=sort), \
                    (op, sort, n)


def test_top_k_ranks_many_distinct_times_as_their_numbers(testing):
    rng = np.random.default_rng(10)
    ms = rng.integers(-10**12, 10**12, 80_000) // 1000 * 1000  # distinct to the second
    stamps = pa.array(ms // 1000, pa.timestamp("s"))
    for op, sort, n in (("max", "descending", 3), ("sum", "ascending", 5), ("mean", "descending", 7)):
        assert top_k(testing, stamps, n, op=op, sort=sort) == top_k(testing, ms.astype(float), n, op=op, sort=sort)


def test_top_k_keeps_schema_and_messages(testing):
    t = pa.table({"x": [1.0, 2.0]}).replace_schema_metadata({"k": "v"})
    out = run(testing, t, [tarvex.TopK(1, "x")])
    assert out.schema.metadata == {b"k": b"v"} and out.column("x").to_pylist() == [2.0]
    for spec, message in [({"n": 1, "field": "q"}, "data_top_k: column 'q' not found"),
                          ({"n": 1, "field": "q", "op": "median", "sort": "up"}, "data_top_k: column 'q' not found"),
                          ({"n": 1, "field": "x", "op": "median"},
                           "data_top_k: unknown op 'median'; expected count|mean|sum|min|max (closest: 'mean')"),
                          ({"n": 1, "field": "x", "sort": "up"},
                           "data_top_k: unknown sort 'up'; expected ascending|asc|descending|desc")]:
        with pytest.raises(ValueError) as e:
            run_json(testing, t, [dict(type="top_k", **spec)])
        assert str(e.value) == message


# ---------------------------------------------------------------- Sample


def pcg32_key(seed):
    mask = (1 << 64) - 1
    state, words = seed, []
    for _ in range(8):
        state = (state * 6364136223846793005 + 11634580027462260723) & mask
        x = (((state >> 18) ^ state) >> 27) & 0xFFFFFFFF
        rot = state >> 59
        words.append(((x >> rot) | (x << ((32 - rot) & 31))) & 0xFFFFFFFF)
    return words


def chacha8_words(seed):
    """The keystream of ChaCha8 keyed from the seed, block counter 0, stream 0."""
    def rotl(v, c):
        return ((v << c) | (v >> (32 - c))) & 0xFFFFFFFF

    def quarter(s, a, b, c, d):
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 16)
        s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[c], 12)
        s[a] = (s[a] + s[b]) & 0xFFFFFFFF; s[d] = rotl(s[d] ^ s[a], 8)
        s[c] = (s[c] + s[d]) & 0xFFFFFFFF; s[b] = rotl(s[b] ^ s[c], 7)

    key = pcg32_key(seed)
    counter = 0
    while True:
        state = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + key + [
            counter & 0xFFFFFFFF, counter >> 32, 0, 0]
        s = list(state)
        for _ in range(4):
            quarter(s, 0, 4, 8, 12); quarter(s, 1, 5, 9, 13); quarter(s, 2, 6, 10, 14); quarter(s, 3, 7, 11, 15)
            quarter(s, 0, 5, 10, 15); quarter(s, 1, 6, 11, 12); quarter(s, 2, 7, 8, 13); quarter(s, 3, 4, 9, 14)
        yield from ((a + b) & 0xFFFFFFFF for a, b in zip(s, state))
        counter += 1


def python_sample(n_rows, n, seed):
    words = chacha8_words(seed)

    def below(b):
        zone = ((b << (32 - b.bit_length())) & 0xFFFFFFFF) - 1
        while True:
            m = next(words) * b
            if m & 0xFFFFFFFF <= zone:
                return m >> 32

    idx = list(range(n_rows))
    for i in range(n_rows - 1, 0, -1):
        j = below(i + 1)
        idx[i], idx[j] = idx[j], idx[i]
    return sorted(idx[:n])


@pytest.mark.parametrize("rows,n,seed", [(10, 3, 42), (1000, 37, 0), (257, 200, 2**64 - 1), (5000, 1, 7)])
def test_sample_matches_the_generator(testing, rows, n, seed):
    t = pa.table({"i": list(range(rows))})
    got = run(testing, t, [tarvex.Sample(n, seed=seed)]).column("i").to_pylist()
    assert got == python_sample(rows, n, seed)
    assert run(testing, t, [tarvex.Sample(n, seed=seed)]).column("i").to_pylist() == got


@pytest.mark.parametrize("rows", [2, 3, 9, 64, 301])
def test_sample_matches_the_generator_over_many_seeds(testing, rows):
    t = pa.table({"i": list(range(rows))})
    for seed in [*range(40), 2**63, 2**64 - 2]:
        for n in sorted({1, rows // 2, rows - 1} - {0}):
            got = run(testing, t, [tarvex.Sample(n, seed=seed)]).column("i").to_pylist()
            assert got == python_sample(rows, n, seed), (rows, n, seed)


def test_sample_cases(testing):
    t = pa.table({"i": list(range(10)), "l": [[i] for i in range(10)]})
    assert run(testing, t, [tarvex.Sample(3)]).column("i").to_pylist() == python_sample(10, 3, 42)
    assert run(testing, t, [tarvex.Sample(10)]).to_pydict() == t.to_pydict()
    assert run(testing, empty(t), [tarvex.Sample(4)]).num_rows == 0
    assert run(testing, t, [tarvex.Sample(2, seed=5)]).column("l").to_pylist() == [[i] for i in python_sample(10, 2, 5)]
    with pytest.raises(ValueError) as e:
        run_json(testing, t, [{"type": "sample", "n": 0}])
    assert str(e.value) == "data_sample: n must be > 0"


# ---------------------------------------------------------------- Reorder


def test_reorder_cases(testing):
    t = pa.table({"x": ["a", "b", "c"], "idx": pa.array([2, 0, 1], pa.int64())})
    assert run(testing, t, [tarvex.Reorder("idx")]).to_pydict() == {"x": ["c", "a", "b"]}
    assert run(testing, t, [tarvex.Reorder("idx", drop_index=False)]).to_pydict() == {
        "x": ["c", "a", "b"], "idx": [1, 2, 0]}
    rep = t.set_column(1, "idx", pa.array([0, 0, 1], pa.int64()))
    assert run(testing, rep, [tarvex.Reorder("idx")]).to_pydict() == {"x": ["a", "a", "b"]}
    for values, message in [([3, 0, 1], "stat_reorder: index 3 out of bounds (n=3)"),
                            ([-1, 0, 1], "stat_reorder: index -1 out of bounds (n=3)"),
                            ([0, None, 1], "stat_reorder: index column 'idx' holds a null at row 1")]:
        bad = t.set_column(1, "idx", pa.array(values, pa.int64()))
        with pytest.raises(ValueError) as e:
            run(testing, bad, [tarvex.Reorder("idx")])
        assert str(e.value) == message
    for typ in (pa.uint64(), pa.float64()):
        bad = t.set_column(1, "idx", pa.array([0, 1, 2], typ))
        with pytest.raises(ValueError) as e:
            run(testing, bad, [tarvex.Reorder("idx")])
        name = "UInt64" if typ == pa.uint64() else "Float64"
        assert str(e.value) == f"stat_reorder: 'idx' must be Int64 (got {name})"
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.Reorder("q")])
    assert str(e.value) == "stat_reorder: index column 'q' not found"


def test_reorder_from_named_output(testing):
    t = pa.table({"x": [10.0, 20.0, 30.0], "o": pa.array([2, 1, 0], pa.int64())})
    chain = [tarvex.DataCalculate("datum.x", "copy"), tarvex.PyIdentity("order"), tarvex.Reorder("o", from_="order")]
    out = run(testing, t, chain)
    assert out.to_pydict() == {"x": [30.0, 20.0, 10.0], "copy": [30.0, 20.0, 10.0]}
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.PyIdentity("b"), tarvex.PyIdentity('a"'), tarvex.Reorder("o", from_="zz")])
    assert str(e.value) == "stat_reorder: from='zz' not found in named outputs; available: [\"a\\\"\", \"b\"]"
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.Reorder("o", from_="zz")])
    assert str(e.value) == "stat_reorder: from='zz' not found in named outputs; available: []"
    six = [tarvex.DataFold(["x", "x"], name="f"), tarvex.Reorder("o", from_="f")]
    with pytest.raises(ValueError) as e:
        run(testing, t, six)
    assert str(e.value) == "stat_reorder: from='f' produced 6 indices but batch has 3 rows"
