"""Columns of every number and time type through TimeUnit and the transforms that read numbers:
each reads a column as encodings read it (integers and floats as they are, timestamps of any unit
and dates as epoch milliseconds), whether it comes from pandas, Polars, DuckDB (when installed)
or pyarrow's CSV reader."""
import datetime
import io

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pyarrow.csv
import pytest

import tarvex
from relational_util import norm, run
from test_rows import UNITS, pandas_units

# ---------------------------------------------------------------- types

RAW = [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3]
DAY = 86_400_000

# Arrow type, and the epoch milliseconds (or the number) each raw value stands for.
TYPES = {
    "int8": (pa.int8(), 1), "int16": (pa.int16(), 1), "int32": (pa.int32(), 1), "int64": (pa.int64(), 1),
    "uint8": (pa.uint8(), 1), "uint16": (pa.uint16(), 1), "uint32": (pa.uint32(), 1), "uint64": (pa.uint64(), 1),
    "float32": (pa.float32(), 1), "timestamp[s]": (pa.timestamp("s"), 1000),
    "timestamp[ms, tz]": (pa.timestamp("ms", tz="America/New_York"), 1),
    "timestamp[us]": (pa.timestamp("us"), 1e-3), "timestamp[ns, tz]": (pa.timestamp("ns", tz="UTC"), 1e-6),
    "date32": (pa.date32(), DAY), "date64": (pa.date64(), 1),
}


def typed_and_float(name, scale=1):
    """The raw values (times `scale`, with a null) in the named type, and as the Float64 numbers read."""
    typ, per = TYPES[name]
    raw = [v * scale for v in RAW] + [None]
    if name == "date64":
        raw = [None if v is None else v * DAY for v in raw]
    as_f64 = [None if v is None else (v * 1000.0 if per == 1000 else v * float(DAY) if per == DAY else
                                      v / 1000.0 if per == 1e-3 else v / 1e6 if per == 1e-6 else float(v))
              for v in raw]
    return pa.array(raw, typ), pa.array(as_f64, pa.float64())


# Transforms over the column "v" (and the Float64 column "x" beside it); each output is Float64.
TRANSFORMS = {
    "Smooth": lambda: tarvex.Smooth("x", "v", method="linear", n=5),
    "Smooth over v": lambda: tarvex.Smooth("v", "x", method="linear", n=5),
    "Robust": lambda: tarvex.Robust("x", "v", n_grid=5),
    "RegressionData": lambda: tarvex.RegressionData("v", "x"),
    "BoxStats": lambda: tarvex.BoxStats("v"),
    "Summary": lambda: tarvex.Summary("v", error_fn="stdev"),
    "ErrorExtent": lambda: tarvex.ErrorExtent("v", method="stderr"),
    "QQ": lambda: tarvex.QQ("v"),
    "Kde": lambda: tarvex.Kde("v", n=8),
    "Violin": lambda: tarvex.Violin("v", n=8),
    "LetterValue": lambda: tarvex.LetterValue("v"),
    "Bin": lambda: tarvex.Bin("v", bin_count=4),
    "Bin2D": lambda: tarvex.Bin2D("x", "v"),
    "Hex": lambda: tarvex.Hex("x", "v", aggregate="std", field="v"),
    "Kde2D": lambda: tarvex.Kde2D("x", "v", n=4),
    "DensityData": lambda: tarvex.DensityData("v"),
    "Aggregate": lambda: tarvex.Aggregate([tarvex.AggregateOp("v", "mean", "m"), tarvex.AggregateOp("v", "stdev", "s")]),
    "DataBin": lambda: tarvex.DataBin("v", maxbins=4),
    "Impute": lambda: tarvex.Impute("v", method="mean"),
    "Outliers": lambda: tarvex.Outliers("v", extent=0.5),
}


@pytest.mark.parametrize("transform", TRANSFORMS)
@pytest.mark.parametrize("type_name", TYPES)
def test_transforms_read_every_number_and_time_type(testing, transform, type_name):
    column, as_f64 = typed_and_float(type_name)
    x = pa.array(np.linspace(-1.0, 2.0, len(column)))
    want = run(testing, pa.table({"x": x, "v": as_f64}), [TRANSFORMS[transform]()])
    got = run(testing, pa.table({"x": x, "v": column}), [TRANSFORMS[transform]()])
    if transform in ("DataBin", "Outliers"):  # these pass the input column on as it is
        assert got.schema.field("v").type == column.type
        got, want = got.drop_columns(["v"]), want.drop_columns(["v"])
    assert {k: norm(v) for k, v in got.to_pydict().items()} == {k: norm(v) for k, v in want.to_pydict().items()}


# ---------------------------------------------------------------- producers

MS = [1_704_067_200_000 + k * 37 * 3_600_000 + k * k * 61_001 for k in range(12)] + [-1, -DAY * 400 - 1]


def frame_pandas():
    t = pd.to_datetime(pd.Series(MS, dtype="int64"), unit="ms")
    return pd.DataFrame({"t": t.astype("datetime64[ns]"), "tz": t.dt.tz_localize("UTC").astype("datetime64[us, UTC]"),
                         "n": np.arange(len(MS), dtype="int64")})


def frame_polars():
    t = pl.Series("t", MS).cast(pl.Datetime("ms")).cast(pl.Datetime("us"))
    return pl.DataFrame({"t": t, "tz": t.dt.replace_time_zone("UTC").cast(pl.Datetime("ns", "UTC")),
                         "n": pl.Series(range(len(MS)), dtype=pl.Int32)})


def frame_duckdb():
    duckdb = pytest.importorskip("duckdb")
    values = ", ".join(f"({ms}, {i})" for i, ms in enumerate(MS))
    return duckdb.sql(f"select epoch_ms(m) as t, epoch_ms(m)::timestamptz as tz, i::bigint as n "
                      f"from (values {values}) v(m, i)").fetch_arrow_table()


def frame_csv():
    stamp = lambda ms: datetime.datetime.fromtimestamp(ms / 1000, datetime.timezone.utc)
    lines = ["t,tz,n"] + [f"{stamp(ms):%Y-%m-%d %H:%M:%S.%f},{stamp(ms).isoformat()},{i}" for i, ms in enumerate(MS)]
    return pa.csv.read_csv(io.BytesIO("\n".join(lines).encode()))


PRODUCERS = {"pandas": frame_pandas, "polars": frame_polars, "duckdb": frame_duckdb, "pyarrow csv": frame_csv}


@pytest.mark.parametrize("producer", PRODUCERS)
def test_time_unit_and_a_trend_over_times_from_every_producer(testing, producer):
    data = PRODUCERS[producer]()
    ref = pandas_units(MS)
    for field in ("t", "tz"):
        out = run(testing, data, [tarvex.TimeUnit(field, u) for u in UNITS])
        for u in UNITS:
            assert out.column(f"{u}_{field}").to_pylist() == [float(v) for v in ref[u]], (field, u)
    # A straight line of n over the times: x in epoch milliseconds.
    fitted = run(testing, data, [tarvex.Smooth("t", "n", method="linear", n=3)]).to_pydict()
    want = run(testing, pa.table({"t": pa.array(MS, pa.float64()), "n": np.arange(len(MS), dtype=float)}),
               [tarvex.Smooth("t", "n", method="linear", n=3)]).to_pydict()
    assert fitted["x"] == want["x"]
    np.testing.assert_allclose(fitted["y"], want["y"], rtol=1e-12)


@pytest.mark.parametrize("typ, per", [(pa.date32(), DAY), (pa.date64(), 1), (pa.timestamp("s", tz="Asia/Tokyo"), 1000),
                                      (pa.timestamp("ns"), 10**-6)])
def test_time_unit_of_dates_and_finer_timestamps(testing, typ, per):
    days = [-100_000, -1, 0, 59, 789, 19_723, 100_000]  # 1696-03-17 .. 2243-10-17
    ms = [d * DAY for d in days]
    stored = [m * 10**6 for m in ms] if per == 10**-6 else [m // per for m in ms]
    out = run(testing, pa.table({"t": pa.array(stored, typ)}), [tarvex.TimeUnit("t", u, as_=u) for u in UNITS])
    for u in UNITS:
        assert out.column(u).to_pylist() == [float(v) for v in pandas_units(ms)[u]], u


def test_a_nanosecond_just_before_1970_is_in_1969(testing):
    t = pa.table({"t": pa.array([-1, 1, -86_400_000_000_001], pa.timestamp("ns"))})
    out = run(testing, t, [tarvex.TimeUnit("t", u, as_=u) for u in ("year", "day", "hour", "second")]).to_pydict()
    assert out == {"t": t.column("t").to_pylist(), "year": [1969.0, 1970.0, 1969.0], "day": [31.0, 1.0, 30.0],
                   "hour": [23.0, 0.0, 23.0], "second": [59.0, 0.0, 59.0]}


@pytest.mark.parametrize("unit, per_second", [("s", 1), ("ms", 10**3), ("us", 10**6), ("ns", 10**9)])
def test_time_unit_floors_every_timestamp_unit_in_integers(testing, unit, per_second):
    # One tick before, at and after boundaries of a year, a day and 1970: each instant is in the
    # period that holds it, as pandas reads the same nanoseconds.
    seconds = [1_704_067_200, 1_704_153_600, 0, -86_400, 4_102_444_800]  # 2024-01-01, 2024-01-02, 1970, 2100
    stored = sorted({s * per_second + k for s in seconds for k in (-1, 0, 1)})
    out = run(testing, pa.table({"t": pa.array(stored, pa.timestamp(unit))}),
              [tarvex.TimeUnit("t", u, as_=u) for u in UNITS])
    ts = pd.Series(pd.to_datetime(pd.Series(stored, dtype="int64"), unit=unit))
    want = {"year": ts.dt.year, "quarter": ts.dt.quarter, "month": ts.dt.month,
            "week": (ts.dt.day_of_year - 1) // 7 + 1, "day": ts.dt.day, "day_of_week": (ts.dt.day_of_week + 1) % 7,
            "hour": ts.dt.hour, "minute": ts.dt.minute, "second": ts.dt.second}
    for u in UNITS:
        assert out.column(u).to_pylist() == [float(v) for v in want[u]], u
    last = run(testing, pa.table({"t": pa.array([np.datetime64("2023-12-31T23:59:59.999999999", "ns")])}),
               [tarvex.TimeUnit("t", u, as_=u) for u in ("year", "month", "day", "hour", "second")]).to_pylist()
    assert last[0] | {"t": None} == {"t": None, "year": 2023.0, "month": 12.0, "day": 31.0, "hour": 23.0,
                                     "second": 59.0}


# ---------------------------------------------------------------- decimals

# Decimal columns (what DuckDB and databases hand back for sums and numeric literals) of several
# precisions and scales, with nulls: the texts of their values.
DECIMALS = {
    "decimal128(10, 2)": (pa.decimal128(10, 2), ["12.50", "-3.25", "0.10", "99999999.99", None, "7.00"]),
    "decimal128(38, 10)": (pa.decimal128(38, 10),
                           ["1234567890123456789012345678.0123456789", "-0.0000000001", "0.1000000000", None,
                            "3.3333333333"]),
    "decimal128(5, -3)": (pa.decimal128(5, -3), ["12345000", "-7000", None, "99999000"]),
    "decimal256(76, 30)": (pa.decimal256(76, 30),
                           ["1234567890123456789012345678901234567890123456.123456789012345678901234567890",
                            "-0.000000000000000000000000000001", None, "0.100000000000000000000000000000"]),
    "decimal32(7, 3)": (pa.decimal32(7, 3), ["1.500", "-2.125", None, "9999.999"]),
    "decimal64(18, 4)": (pa.decimal64(18, 4), ["12345678901234.5678", "-0.0001", None, "0.3000"]),
    "decimal128(38, 0) extremes": (pa.decimal128(38, 0), ["9" * 38, "-" + "9" * 38, "0", None, "9007199254740993"]),
    "decimal256(76, 0) extremes": (pa.decimal256(76, 0), ["9" * 76, "-" + "9" * 76, "-1", None]),
}


def decimal_table(name):
    from decimal import Decimal

    typ, texts = DECIMALS[name]
    col = pa.array([None if t is None else Decimal(t) for t in texts], typ)
    n = len(texts)
    return pa.table({"k": col, "v": [float(i) for i in range(n)], "g": ["a", "b"] * (n // 2) + ["a"] * (n % 2)})


@pytest.mark.parametrize("name", DECIMALS)
def test_decimals_read_as_the_doubles_nearest_them(testing, name):
    # Refused before: "column 'k' has unsupported dtype: Decimal128(10, 2) (cannot enumerate
    # distinct values)". Each value is the double nearest the decimal (Python's float of it, and
    # pyarrow's cast), the rows of a null left out as a Float64 column's are.
    from decimal import Decimal

    t = decimal_table(name)
    ops = [{"field": "k", "fn": fn, "as": fn} for fn in ("min", "max", "mean", "sum", "count", "distinct")]
    got = run(testing, t, [tarvex.Aggregate([tarvex.AggregateOp(o["field"], o["fn"], o["as"]) for o in ops],
                                            groupby=["g"])]).to_pydict()
    floated = t.set_column(0, "k", t.column("k").cast(pa.float64()))
    want = run(testing, floated, [tarvex.Aggregate([tarvex.AggregateOp(o["field"], o["fn"], o["as"]) for o in ops],
                                                   groupby=["g"])]).to_pydict()
    assert norm(got.pop("g")) == norm(want.pop("g")) and got == want
    exact = [None if v is None else float(Decimal(v)) for v in DECIMALS[name][1]]
    assert floated.column("k").to_pylist() == exact  # pyarrow's cast is the nearest double too
    by_g = {g: [x for x, h in zip(exact, t.column("g").to_pylist()) if h == g and x is not None] for g in "ab"}
    assert got["min"] == [min(by_g[g]) for g in "ab"] and got["max"] == [max(by_g[g]) for g in "ab"]


@pytest.mark.parametrize("channel", ["x", "y", "color", "size", "color_nominal", "x_ordinal"])
@pytest.mark.parametrize("name", DECIMALS)
def test_a_decimal_channel_draws_as_its_float64_cast(name, channel):
    t = decimal_table(name)
    floated = t.set_column(0, "k", t.column("k").cast(pa.float64()))
    kw = {"x": "v", "y": "v"}
    key = {"color_nominal": "color", "x_ordinal": "x"}.get(channel, channel)
    kw[key] = {"color_nominal": tarvex.EncodingSpec("k", "N"), "x_ordinal": tarvex.EncodingSpec("k", "O")}.get(
        channel, "k")
    spec = tarvex.ChartSpec(mark="point", **kw)
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert tarvex.render_svg(spec, t, viewport=(240, 180)) == tarvex.render_svg(spec, floated, viewport=(240, 180))


def test_an_aggregate_of_decimals_draws_as_that_of_their_float64_cast():
    t = decimal_table("decimal128(10, 2)")
    floated = t.set_column(0, "k", t.column("k").cast(pa.float64()))
    spec = tarvex.ChartSpec(mark="bar", x="g", y="m",
                            transforms=[tarvex.Aggregate([tarvex.AggregateOp("k", "mean", "m")], groupby=["g"])])
    assert tarvex.render_svg(spec, t, viewport=(240, 180)) == tarvex.render_svg(spec, floated, viewport=(240, 180))


@pytest.mark.parametrize("typ, cast", [(pa.time64("us"), "pc.cast(col, pa.int64())"),
                                       (pa.time32("s"), "pc.cast(col, pa.int32())"),
                                       (pa.duration("ms"), ".dt.total_seconds()")])
@pytest.mark.parametrize("channel", ["x", "size", "color"])
def test_times_of_day_and_durations_are_refused_with_the_cast_that_reads_them(typ, cast, channel):
    import pyarrow.compute as pc

    col = pa.array([1, 2, 3], typ)
    t = pa.table({"k": col, "v": [1.0, 2.0, 3.0]})
    kw = {"x": "v", "y": "v", channel: "k"}
    with pytest.raises(ValueError, match="has unsupported dtype") as info:
        tarvex.render_svg(tarvex.ChartSpec(mark="point", **kw), t, viewport=(200, 150))
    assert cast in str(info.value)
    named = "pc.cast(col, pa.int32())" if typ == pa.time32("s") else "pc.cast(col, pa.int64())"
    assert named in str(info.value) and pc.cast(col, eval(named[13:-1])).type in (pa.int32(), pa.int64())


# ---------------------------------------------------------------- pandas periods

# A column of pandas periods (handed over as the ordinals of its frequency, an extension type
# naming it) reads as the times its periods start, as .dt.to_timestamp() gives them: the chart
# draws and labels what the column of those times draws; periods no time reads (business days)
# are refused naming the conversion.
@pytest.mark.parametrize("freq", ["Y", "Y-JUN", "Q", "Q-NOV", "M", "2M", "W", "W-MON", "W-SAT", "D", "3D", "h", "min",
                                  "s", "ms", "us", "ns"])
@pytest.mark.parametrize("mark", ["line", "point"])
def test_a_period_column_reads_as_the_times_its_periods_start(freq, mark):
    periods = pd.period_range("2024-01-10", periods=4, freq=freq)
    spec = tarvex.ChartSpec(mark=mark, x="p", y="v", tooltip="p")
    values = [1.0, 3.0, 2.0, 4.0]
    as_periods = tarvex.render_svg(spec, pd.DataFrame({"p": periods, "v": values}), viewport=(480, 300))
    starts = pd.DataFrame({"p": periods.to_timestamp(), "v": values})
    assert as_periods == tarvex.render_svg(spec, starts, viewport=(480, 300))
    assert "2024" in as_periods


def test_periods_no_time_reads_are_refused_naming_the_conversion():
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", FutureWarning)  # (pandas deprecates these periods)
        frame = pd.DataFrame({"p": pd.period_range("2024-01-10", periods=3, freq="B"), "v": [1.0, 2.0, 3.0]})
        table = pa.Table.from_pandas(frame)
    with pytest.raises(ValueError, match=r"column 'p' has unsupported dtype: pandas periods of frequency 'B'.*"
                                         r"df\['p'\]\.dt\.to_timestamp\(\)"):
        tarvex.render_svg(tarvex.ChartSpec(mark="line", x="p", y="v"), table, viewport=(320, 240))
