"""Dates in expressions and filters, and the 32-bit row limit of the row-multiplying kernels."""
import datetime

import pyarrow as pa
import pytest

import tarvex
from relational_util import run

DAY = 86400000


def dates(typ):
    return pa.table({"d": pa.array([datetime.date(2020, 1, 1), None, datetime.date(2020, 1, 3),
                                    datetime.date(1969, 12, 31)], typ),
                     "i": [0, 1, 2, 3]})


@pytest.mark.parametrize("typ", [pa.date32(), pa.date64()])
def test_dates_read_as_epoch_milliseconds(testing, typ):
    out = run(testing, dates(typ), [tarvex.DataCalculate("datum.d", "ms")])
    assert out.column("ms").to_pylist() == [1577836800000.0, None, 1577836800000.0 + 2 * DAY, -DAY]


@pytest.mark.parametrize("typ", [pa.date32(), pa.date64()])
@pytest.mark.parametrize("predicate, kept", [
    (f"datum.d >= {1577836800000 + DAY}", [2]),
    (f"datum.d < {1577836800000 + DAY}", [0, 3]),
    ("datum.d == 1577836800000", [0]),
    ("datum.d < 0", [3]),
])
def test_filters_on_dates_keep_their_rows(testing, typ, predicate, kept):
    out = run(testing, dates(typ), [tarvex.DataFilter(predicate)])
    assert out.column("i").to_pylist() == kept
    assert out.schema.field("d").type == typ


def test_fold_refuses_outputs_past_the_row_limit_before_building_them(testing):
    # 65536 rows folded over one column named 65537 times: 4295032832 output rows.
    t = pa.table({"a": pa.array(range(65536), pa.float64())})
    with pytest.raises(ValueError) as e:
        run(testing, t, [tarvex.DataFold(["a"] * 65537)])
    assert str(e.value) == "data_fold: input has 4295032832 rows; at most 4294967295 rows are supported"


def test_flatten_refuses_outputs_past_the_row_limit_before_building_them(testing):
    # 65537 list views over one shared child of 65536 values: the count is refused as soon as
    # it passes the limit, at 65536 rows of 65536 values.
    child = pa.array(range(65536), pa.float64())
    views = pa.ListViewArray.from_arrays(pa.array([0] * 65537, pa.int32()), pa.array([65536] * 65537, pa.int32()),
                                         child)
    with pytest.raises(ValueError) as e:
        run(testing, pa.table({"l": views}), [tarvex.Flatten(["l"])])
    assert str(e.value) == "data_flatten: input has 4294967296 rows; at most 4294967295 rows are supported"
