"""Typed column readers, collectors and group keys, fed by pyarrow and Polars."""
import math

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest

NAN = float("nan")


class OneBatch:
    """A stream of exactly one batch, also when it has zero rows (pyarrow drops those)."""

    def __init__(self, batch):
        self.batch = batch

    def __arrow_c_stream__(self, requested_schema=None):
        return pa.RecordBatchReader.from_batches(self.batch.schema, [self.batch]).__arrow_c_stream__()


def tbl(**cols):
    return OneBatch(pa.record_batch(cols))


def same(a, b):
    assert len(a) == len(b)
    for x, y in zip(a, b):
        if isinstance(x, float) and math.isnan(x):
            assert isinstance(y, float) and math.isnan(y)
        else:
            assert x == y and type(x) is type(y)


# ---------------------------------------------------------------- column_as_f64

@pytest.mark.parametrize(
    "array, expected",
    [
        (pa.array([1.5, None, NAN]), [1.5, None, NAN]),
        (pa.array([2**53 + 1], pa.int64()), [float(2**53)]),
        (pa.array([2**64 - 1], pa.uint64()), [float(2**64)]),
        (pa.array([-128, 127], pa.int8()), [-128.0, 127.0]),
        (pa.array([0.1], pa.float32()), [float(np.float32(0.1))]),
        (pa.array([1, -1], pa.date32()), [86400000.0, -86400000.0]),
        (pa.array([1500], pa.date64()), [1500.0]),
        (pa.array([2], pa.duration("s")), [2e9]),
        (pa.array([2], pa.duration("ms")), [2e6]),
        (pa.array([2], pa.duration("us")), [2000.0]),
        (pa.array([2], pa.duration("ns")), [2.0]),
        (pa.array([], pa.int32()), []),
    ],
)
def test_column_as_f64(testing, array, expected):
    same(testing.column_as_f64(tbl(c=array), "c"), expected)


@pytest.mark.parametrize("unit, factor", [("s", 1000.0), ("ms", 1.0), ("us", 1e-3), ("ns", 1e-6)])
def test_timestamps_read_as_epoch_milliseconds(testing, unit, factor):
    arr = pa.array([2_000_000, None], pa.timestamp(unit, tz="Europe/Paris"))
    assert testing.column_as_f64(tbl(t=arr), "t") == [2_000_000 * factor, None]


def test_pandas_and_polars_time_columns_agree(testing):
    ms = 1_700_000_000_123
    pl_frame = pl.DataFrame({"t": pl.Series([ms], dtype=pl.Datetime("ms")).cast(pl.Datetime("us"))})
    assert testing.column_as_f64(pl_frame, "t") == [float(ms)]
    ns = pa.array([ms * 1_000_000], pa.timestamp("ns"))
    assert testing.column_as_f64(tbl(t=ns), "t") == [float(ms)]


# What the refusal of a time of day or a duration adds: the cast that reads it.
TIME32_CAST = "; a time of day reads as numbers once cast to a count of its unit since midnight: pc.cast(col, pa.int32()) in pyarrow"
DURATION_CAST = ("; a duration reads as numbers once cast: pc.cast(col, pa.int64()) in pyarrow (a count of its unit), "
                 "or .dt.total_seconds() in pandas")


@pytest.mark.parametrize(
    "array, dtype",
    [
        (pa.array([True]), "Boolean"),
        (pa.array([1.0], pa.float16()) if hasattr(pa, "float16") else pa.array(np.array([1], np.float16)), "Float16"),
        (pa.array([1], pa.time32("s")), "Time32(Second)" + TIME32_CAST),
        (pa.array(["a"]), "Utf8"),
        (pa.array([1], pa.decimal128(10, 2)), "Decimal128(10, 2)"),
    ],
)
def test_column_as_f64_unsupported(testing, array, dtype):
    with pytest.raises(ValueError) as info:
        testing.column_as_f64(tbl(c=array), "c")
    assert str(info.value) == f"column 'c' has unsupported dtype: {dtype}"


def test_unknown_and_duplicate_columns(testing):
    t = pa.table([pa.array([1.0]), pa.array([2.0])], names=["a", "a"])
    assert testing.column_as_f64(t, "a") == [1.0]
    for name in ("A", "b"):
        with pytest.raises(ValueError) as info:
            testing.column_as_f64(t, name)
        assert str(info.value) == f"unknown column '{name}' referenced by an encoding"


# ---------------------------------------------------------------- array_numeric_extent

@pytest.mark.parametrize(
    "array, expected",
    [
        (pa.array([NAN, math.inf, 3.0, None, -2.0]), (-2.0, 3.0)),
        (pa.array([NAN, None]), (math.inf, -math.inf)),
        (pa.array([], pa.int8()), (math.inf, -math.inf)),  # no value: no extent, whatever the type
        (pa.array([], pa.uint32()), (math.inf, -math.inf)),
        (pa.array([None, None], pa.int64()), (math.inf, -math.inf)),
        (pa.array([5, -3], pa.int16()), (-3.0, 5.0)),
        (pa.array([1, 3], pa.timestamp("ns")), (1e-6, 3e-6)),
        (pa.array([1, 2], pa.timestamp("s")), (1000.0, 2000.0)),
        (pa.array([1, -1], pa.date32()), (-86400000.0, 86400000.0)),
        (pa.array([7], pa.date64()), (7.0, 7.0)),
        (pa.array([9, None, 1, 4, None, -8], pa.int32()).slice(1, 4), (1.0, 4.0)),
        (pa.array([100.0, None, -5.0, NAN, 2.0]).slice(1), (-5.0, 2.0)),
        (pa.array([None, None], pa.float32()), (math.inf, -math.inf)),
    ],
)
def test_array_numeric_extent(testing, array, expected):
    assert testing.array_numeric_extent(array) == expected


@pytest.mark.parametrize("pool", [[0.0, -0.0, 1.5, math.inf, NAN], [-0.0, 0.0, -2.5, -math.inf, NAN], [3.0, -1.0, 0.5]])
@pytest.mark.parametrize("n", [1, 7, 9, 40, 600_000])
def test_array_numeric_extent_as_one_pass(testing, pool, n):
    """Float64 without nulls: the extremes of the finite values, a zero extreme with the sign of
    the first zero in row order (as one pass with strict comparisons keeps it)."""
    v = np.random.default_rng(n).choice(np.array(pool), size=n)
    finite = v[np.isfinite(v)]
    expected = []
    for pick in (np.min, np.max):
        e = pick(finite) if finite.size else (math.inf if pick is np.min else -math.inf)
        expected.append(float(finite[finite == 0][0]) if e == 0 else float(e))
    got = testing.array_numeric_extent(pa.array(v))
    assert got == tuple(expected)
    assert [math.copysign(1, g) for g in got] == [math.copysign(1, e) for e in expected]


@pytest.mark.parametrize("array, dtype", [(pa.array([1], pa.duration("s")), "Duration(Second)"), (pa.array(["x"]), "Utf8")])
def test_array_numeric_extent_unsupported(testing, array, dtype):
    with pytest.raises(ValueError) as info:
        testing.array_numeric_extent(array)
    assert str(info.value) == f"unsupported column dtype: {dtype}"


# ---------------------------------------------------------------- text readers

def test_text_readers_on_strings_of_every_layout(testing):
    values = ["b", "a", "b", "", None]
    tables = {
        "utf8": tbl(s=pa.array(values, pa.string())),
        "large_utf8": tbl(s=pa.array(values, pa.large_string())),
        "utf8_view": tbl(s=pa.array(values, pa.string_view())),
        "dictionary": tbl(s=pa.array(values).dictionary_encode()),
        "polars": pl.DataFrame({"s": values}),
        "polars categorical": pl.DataFrame({"s": pl.Series(values, dtype=pl.Categorical)}),
    }
    for name, t in tables.items():
        assert testing.column_as_strings(t, "s") == values, name
        assert testing.column_distinct_strings(t, "s") == ["b", "a", ""], name
        assert testing.column_as_category_strings(t, "s") == values, name
        assert testing.column_as_category_strings_or_null(t, "s") == ["b", "a", "b", "", "null"], name


@pytest.mark.parametrize(
    "array",
    [
        pa.array(["b", "a", None, "b", "", "a", "c"], pa.string()),
        pa.array(["b", "a", None, "b", "", "a", "c"], pa.large_string()),
        pa.array(["a long text past twelve bytes", "b", None, "a long text past twelve bytes"], pa.string_view()),
        pa.array(["x", "y", "z", None, "x", "y"]).slice(1, 4),
        # runs of long texts that differ past their first sixteen bytes, sliced
        pa.array(["a text of some length 1", "a text of some length 1", "a text of some length 2", None, "", "",
                  "a text of some length 1"] * 3, pa.large_string()).slice(2),
        pa.array(["b", None, "a", "b", "a"]).dictionary_encode(),
        # two dictionary entries with one text, a null entry and an unused one
        pa.DictionaryArray.from_arrays(pa.array([0, 1, None, 2, 1, 0], pa.int8()), pa.array(["u", "v", "u", None])),
        pa.DictionaryArray.from_arrays(pa.array([3, 2, 2, 0], pa.uint16()), pa.array(["p", "q", None, "r"])).slice(1),
        pa.array([True, None, False, True]),
        pa.array([3, -1, None, 3, 200, -1], pa.int64()),
        pa.array([250, 1, 250], pa.uint8()),
        pa.array([1.0, -0.0, 0.0, NAN, float("-nan"), None, 1.5, 1.0]),
        pa.array([0.1, 0.1, None, 7.0], pa.float32()),
        pa.array([], pa.string()),
    ],
)
def test_category_codes_give_the_texts_of_every_row(testing, array):
    t = tbl(c=array)
    labels, codes = testing.column_as_category_codes(t, "c")
    assert labels == testing.column_distinct_strings(t, "c")
    assert [labels[k] if k >= 0 else None for k in codes] == testing.column_as_category_strings(t, "c")
    assert len(set(labels)) == len(labels)
    assert all(k == -1 or 0 <= k < len(labels) for k in codes)


def long_column(kind, n=90_000, seed=4):
    # values first seen in every part of the column (it is read in chunks of rows), nulls among them
    rng = np.random.default_rng(seed)
    pick = rng.integers(0, 4, n)
    late = np.arange(n) >= 40_000
    pick[late] = rng.integers(0, 9, late.sum())
    pick[-3:] = [9, 10, 9]
    if kind == "many texts":  # more texts than any small table: one per few rows, some repeated
        return pa.array([f"t{i // 3 % 20_000}" if i % 11 else None for i in range(n)], pa.large_string()).slice(5)
    if kind == "dictionary entries":  # used in another order than theirs, two of one text, a null one
        entries = pa.array(["e5", "e1", None, "e0", "e3", "e1", "e2", "e4", "unused"])
        index = pa.array(pick % 8, pa.int16(), mask=rng.random(n) < 0.03)
        return pa.DictionaryArray.from_arrays(index, entries).slice(1)
    if kind == "many texts late":
        return pa.array([f"a{i % 3}" if i < 40_000 else f"t{i * 7 % 9_000}" for i in range(n)])
    values = {"bool": [True, False] * 6, "float": [0.5, -0.0, NAN, 1e6, 0.0, 3.0, -2.5, 7.0, 1.0, 2.0, 9.0],
              "int": [7, -3, 0, 12, 5, 40, 1, 2, 3, 4, 99],
              "timestamp": [1_704_067_200 + 60 * k * k for k in range(11)]}.get(kind, ["a", "bb", "", "a b", "é", "q" * 30, "aa", "ab",
                                                                      "ba", "z", "zz"])
    data = [None if r < 0.03 else values[p] for p, r in zip(pick, rng.random(n))]
    types = {"string": pa.string(), "large_string": pa.large_string(), "string_view": pa.string_view(),
             "bool": pa.bool_(), "float": pa.float64(), "int": pa.int32(), "timestamp": pa.timestamp("s")}
    if kind == "dictionary":
        return pa.array(data).dictionary_encode()
    return pa.array(data, types[kind]).slice(1)


@pytest.mark.parametrize("kind", ["string", "large_string", "string_view", "dictionary", "bool", "float", "int",
                                  "timestamp", "dictionary entries", "many texts", "many texts late"])
def test_category_codes_of_a_long_column_for_any_thread_count(testing, kind):
    column = long_column(kind)
    t = tbl(c=column)
    texts = testing.column_as_category_strings(t, "c")
    outs = []
    try:
        for limit in (1, 3, 0):
            testing.set_worker_limit(limit)
            outs.append(testing.column_as_category_codes(t, "c"))
            assert testing.column_distinct_strings(t, "c") == outs[0][0]
    finally:
        testing.set_worker_limit(0)
    assert outs[1] == outs[0] and outs[2] == outs[0]
    labels, codes = outs[0]
    first_seen = list(dict.fromkeys(x for x in texts if x is not None))
    if kind in ("float", "int", "timestamp"):  # numbers and times in ascending order of their values, NaN last
        value = dict(zip(texts, column.to_pylist()))
        first_seen.sort(key=lambda x: (value[x] != value[x], value[x] if value[x] == value[x] else 0))
    assert labels == first_seen
    at = {text: k for k, text in enumerate(labels)}
    assert codes == [-1 if x is None else at[x] for x in texts]


def test_value_texts(testing):
    floats = tbl(c=pa.array([1.0, 1.5, NAN, -0.0, 0.0, 1e20, NAN]))
    # (numbers in ascending order of their values, NaN last)
    assert testing.column_distinct_strings(floats, "c") == ["0", "1", "1.5", "1" + "0" * 20, "NaN"]
    more = tbl(c=pa.array([2.5, -7.0, 1e15, math.inf, -math.inf, 1e-7, None]))
    assert testing.column_as_category_strings(more, "c") == [
        "2.5", "-7", "1" + "0" * 15, "inf", "-inf", "0.0000001", None]
    assert testing.column_distinct_strings(more, "c") == ["-inf", "-7", "0.0000001", "2.5", "1" + "0" * 15, "inf"]
    assert testing.column_as_category_strings(tbl(c=pa.array([0.1, 7.0], pa.float32())), "c") == [
        "0.10000000149011612", "7"]
    assert testing.column_as_category_strings(tbl(c=pa.array([-128], pa.int8())), "c") == ["-128"]
    assert testing.column_as_category_strings(tbl(c=pa.array([2**64 - 1], pa.uint64())), "c") == [str(2**64 - 1)]
    assert testing.column_as_category_strings(tbl(c=pa.array([-(2**63)], pa.int64())), "c") == [str(-(2**63))]
    b = tbl(c=pa.array([True, None, False, True]))
    assert testing.column_distinct_strings(b, "c") == ["true", "false"]
    assert testing.column_as_category_strings(b, "c") == ["true", None, "false", "true"]
    assert testing.column_as_category_strings_or_null(b, "c") == ["true", "null", "false", "true"]
    nulls = tbl(c=pa.array([None, None], pa.int32()))
    assert testing.column_distinct_strings(nulls, "c") == []
    assert testing.column_as_category_strings_or_null(nulls, "c") == ["null", "null"]
    for reader in ("column_as_strings", "column_distinct_strings", "column_as_category_strings"):
        assert getattr(testing, reader)(tbl(c=pa.array([], pa.string())), "c") == []


# Instants whose finest part decides how finely every category of their column is written: the
# same text a reader reads (UTC, as the time axis prints), pandas writing the expected ones.
TIME_GRAINS = {
    "year": (["2023-01-01", "2024-01-01", "1969-01-01"], lambda t: t.strftime("%Y")),
    "month": (["2024-01-01", "2024-03-01", "1969-12-01"], lambda t: t.strftime("%b %Y")),
    "day": (["2024-01-01", "2024-02-29", "1969-12-31"], lambda t: t.strftime("%Y-%m-%d")),
    "minute": (["2024-01-01", "2024-02-29 13:00", "1969-12-31 23:59"], lambda t: t.strftime("%Y-%m-%d %H:%M")),
    "second": (["2024-01-01", "2024-02-29 13:45", "1969-12-31 23:59:59"], lambda t: t.strftime("%Y-%m-%d %H:%M:%S")),
    "millisecond": (["2024-01-01", "2024-02-29 13:45:07", "1969-12-31 23:59:59.999"], 3),
    "microsecond": (["2024-01-01", "2024-02-29 13:45:07.25", "1969-12-31 23:59:59.999999"], 6),
    "nanosecond": (["2024-01-01", "2024-02-29 13:45:07.000000001", "1969-12-31 23:59:59.999999999"], 9),
}
TIME_TYPES = {f"timestamp[{u}{', ' + z if z else ''}]": pa.timestamp(u, tz=z)
              for u in ("s", "ms", "us", "ns") for z in (None, "UTC", "Asia/Kolkata")}
TIME_TYPES |= {"date32": pa.date32(), "date64": pa.date64()}
GRAIN_ORDER = list(TIME_GRAINS)


def finest(typ):
    """The finest grain a type stores."""
    if pa.types.is_date(typ):
        return "day"
    return {"s": "second", "ms": "millisecond", "us": "microsecond", "ns": "nanosecond"}[typ.unit]


@pytest.mark.parametrize("grain, type_name", [(g, n) for n, typ in TIME_TYPES.items() for g in GRAIN_ORDER
                                               if GRAIN_ORDER.index(g) <= GRAIN_ORDER.index(finest(typ))])
def test_dates_and_timestamps_are_categories_of_time_texts(testing, grain, type_name):
    typ = TIME_TYPES[type_name]
    texts, write = TIME_GRAINS[grain]
    when = [pd.Timestamp(t) for t in texts]
    if isinstance(write, int):  # seconds, then the digits of the second's fraction
        expected = [t.strftime("%Y-%m-%d %H:%M:%S") + "." + f"{t.value % 10**9:09d}"[:write] for t in when]
    else:
        expected = [write(t) for t in when]
    expected = [expected[k] for k in sorted(range(3), key=lambda k: when[k])]  # (in ascending order of time)
    ns = [t.value for t in when]
    if pa.types.is_date(typ):
        stored = pa.array([v // 86_400_000_000_000 for v in ns], pa.int32()).cast(pa.date32()).cast(typ)
    else:
        per = {"s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}[typ.unit]
        stored = pa.array([v // per for v in ns] + [None], pa.int64()).cast(pa.timestamp(typ.unit)).cast(typ)
    column = pa.concat_arrays([stored, stored.slice(0, 2)])  # the repeated values share their category
    t = tbl(c=column)
    assert testing.column_distinct_strings(t, "c") == expected
    labels, codes = testing.column_as_category_codes(t, "c")
    assert [labels[k] if k >= 0 else None for k in codes] == testing.column_as_category_strings(t, "c")
    assert codes[-2:] == [1, 2]


def test_float_texts_match_python_repr_digits(testing):
    rng = np.random.default_rng(7)
    values = np.concatenate([rng.normal(0, 1e6, 200), rng.random(200) * 1e-3, [5e-324, 1.7976931348623157e308]])
    texts = testing.column_as_category_strings(tbl(c=pa.array(values)), "c")
    for v, t in zip(values, texts):
        assert float(t) == v  # shortest text that reads back
        assert "e" not in t


@pytest.mark.parametrize(
    "array, reader, dtype",
    [
        (pa.array([1]), "column_as_strings", "Int64 (expected Utf8)"),
        (pa.array([1], pa.duration("ms")), "column_distinct_strings",
         "Duration(Millisecond) (cannot enumerate distinct values)" + DURATION_CAST),
        (pa.array([1], pa.time32("s")), "column_as_category_strings",
         "Time32(Second) (its values have no category text: a time of day reads as categories once cast to "
         "texts: pc.cast(col, pa.string()) in pyarrow)"),
        (pa.array([1], pa.duration("s")), "column_as_category_strings_or_null",
         "Duration(Second) (its values have no category text: a duration reads as categories once cast to texts: "
         "pc.cast(col, pa.string()) in pyarrow)"),
        (pa.array([[1]]), "column_distinct_strings", None),
    ],
)
def test_text_readers_refuse(testing, array, reader, dtype):
    with pytest.raises(ValueError) as info:
        getattr(testing, reader)(tbl(c=array), "c")
    if dtype:
        assert str(info.value) == f"column 'c' has unsupported dtype: {dtype}"
    else:
        assert str(info.value).startswith("column 'c' has unsupported dtype: List")


# ---------------------------------------------------------------- group keys

def test_float_keys_order_numerically(testing):
    t = tbl(k=pa.array([-1.0, 2.0, -0.0, 0.0, NAN, None, -math.inf, float("-nan")]))
    texts, batch, rows = testing.group_by(t, ["k"])
    out = pa.record_batch(batch).column(0).to_pylist()
    assert out[0] is None and out[1:4] == [-math.inf, -1.0, 0.0] and out[4] == 2.0 and math.isnan(out[5])
    assert len(out) == 6  # -0.0 and 0.0 are one key, every NaN is one key
    assert rows[2] == rows[3] and rows[4] == rows[7]
    assert texts[0] == "(Null)" and texts[3] == "(Float(0))"


@pytest.mark.parametrize(
    "array, expected",
    [
        (pa.array([3, -5], pa.int32()), [-5, 3]),
        (pa.array([2**63, 1], pa.uint64()), [1, 2**63]),
        (pa.array(["a", "B", "ab", ""]), ["", "B", "a", "ab"]),
        (pa.array(["a", "B", "ab", ""], pa.large_string()), ["", "B", "a", "ab"]),
        (pa.array([True, False, None]), [None, False, True]),
        (pa.array([-128, 127, 127], pa.int8()), [-128, 127]),
        (pa.array([0.1, 0.1], pa.float32()), [float(np.float32(0.1))]),
        (pa.array([19_000, -3, None, 19_000], pa.date32()), [None, -3, 19_000]),
        (pa.array([86_400_000, -1], pa.date64()), [-1, 86_400_000]),
        (pa.array([5, -7, 5], pa.timestamp("ns", tz="America/New_York")), [-7, 5]),
        (pa.array([1, 0], pa.timestamp("s")), [0, 1]),
    ],
)
def test_group_key_order_and_round_trip(testing, array, expected):
    _, batch, _ = testing.group_by(tbl(k=array), ["k"])
    col = pa.record_batch(batch).column(0)
    assert col.type == array.type
    stored = col.cast(pa.int32() if col.type == pa.date32() else pa.int64()) if pa.types.is_temporal(col.type) else col
    assert stored.to_pylist() == expected


def test_group_key_texts_and_output_types(testing):
    texts, batch, _ = testing.group_by(tbl(b=pa.array([True, False]), f=pa.array([1.0, 1.0])), ["b", "f"])
    assert texts == ["(Bool(0), Float(4607182418800017408))", "(Bool(1), Float(4607182418800017408))"]
    t = tbl(s=pa.array(["x", None, "x"]).dictionary_encode(), v=pa.array(["p", "q", "p"], pa.string_view()))
    texts, batch, rows = testing.group_by(t, ["s", "v"])
    assert texts == ['(Null, Str("q"))', '(Str("x"), Str("p"))']
    rb = pa.record_batch(batch)
    assert rb.schema.types == [pa.string(), pa.string()]
    assert rows == [1, 0, 1]


def test_two_component_keys(testing):
    t = tbl(a=pa.array(["a", "a", None, "x"]), n=pa.array([10, 2, 5, 1], pa.int64()))
    texts, _, _ = testing.group_by(t, ["a", "n"])
    assert texts == ["(Null, Int(5))", '(Str("a"), Int(2))', '(Str("a"), Int(10))', '(Str("x"), Int(1))']


def test_unsupported_group_columns(testing):
    for arr in (pa.array([1], pa.duration("s")), pa.array([1.0], pa.float16()) if hasattr(pa, "float16") else pa.array(np.array([1], np.float16))):
        with pytest.raises(ValueError, match="internal error extracting groupby key at row 0"):
            testing.group_by(tbl(k=arr), ["k"])
    assert testing.materialize_empty(tbl(k=pa.array([], pa.int16())), "k") == 0
    assert testing.materialize_empty(tbl(k=pa.array([], pa.date32())), "k") == 0
    with pytest.raises(ValueError) as info:
        testing.materialize_empty(tbl(k=pa.array([], pa.duration("s"))), "k")
    assert str(info.value) == "group_key: cannot materialize groupby output for dtype Duration(Second)"
