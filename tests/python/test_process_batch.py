"""process_batch: a stream in, a reader with the first column renamed out, no copies."""
import pyarrow as pa
import polars as pl
import pytest

import tarvex._core as core


def reader_of(*batches, schema=None):
    schema = schema or batches[0].schema
    return pa.RecordBatchReader.from_batches(schema, list(batches))


def test_two_batches_keep_values_and_rows():
    b1 = pa.record_batch({"x": [1.0, 2.0], "y": ["a", "b"]})
    b2 = pa.record_batch({"x": [3.0], "y": pa.array([None], pa.string())})
    out = pa.RecordBatchReader.from_stream(core.process_batch(reader_of(b1, b2)))
    assert out.schema.names == ["x_renamed", "y"]
    got = list(out)
    assert [b.num_rows for b in got] == [2, 1]
    assert got[0].column(0).to_pylist() == [1.0, 2.0] and got[1].column(1).to_pylist() == [None]


def test_consumers_pyarrow_table_and_polars():
    t = pa.table({"a": pa.array([1, 2, 3], pa.int32()), "s": ["x", None, "z"]})
    assert pa.table(core.process_batch(t)).to_pydict() == {"a_renamed": [1, 2, 3], "s": ["x", None, "z"]}
    df = pl.DataFrame(core.process_batch(pl.DataFrame({"k": [1, 2], "v": ["p", "q"]})))
    assert df.columns == ["k_renamed", "v"] and df["v"].to_list() == ["p", "q"]


def test_stream_with_fields_but_no_batches():
    schema = pa.schema([("x", pa.float64())])
    out = pa.RecordBatchReader.from_stream(core.process_batch(reader_of(schema=schema)))
    assert out.schema.names == ["x_renamed"] and list(out) == []


def test_zero_columns_refused():
    with pytest.raises(ValueError, match="^input has zero columns$"):
        core.process_batch(pa.table({}))


def test_suffix_added_again():
    out = pa.table(core.process_batch(pa.table({"a_renamed": [1]})))
    assert out.column_names == ["a_renamed_renamed"]


def test_metadata():
    schema = pa.schema(
        [pa.field("a", pa.int64(), metadata={"k": "v"}), pa.field("b", pa.int64(), metadata={"m": "n"})],
        metadata={"top": "level"},
    )
    out = pa.RecordBatchReader.from_stream(core.process_batch(pa.table({"a": [1], "b": [2]}, schema=schema)))
    assert out.schema.field(0).metadata is None
    assert out.schema.field(1).metadata == {b"m": b"n"}
    assert out.schema.metadata is None


def test_not_a_stream():
    with pytest.raises(ValueError) as info:
        core.process_batch([1, 2])
    assert str(info.value) == "Expected an object with dunder __arrow_c_stream__"


def test_dunder_returning_no_capsule():
    class Fake:
        def __arrow_c_stream__(self, requested_schema=None):
            return 5

    with pytest.raises(TypeError) as info:
        core.process_batch(Fake())
    assert str(info.value) == "argument 'reader': 'int' object is not an instance of 'PyCapsule'"


def test_binding_errors():
    with pytest.raises(TypeError, match=r"^process_batch\(\) missing 1 required positional argument: 'reader'$"):
        core.process_batch()
    t = pa.table({"a": [1]})
    assert pa.table(core.process_batch(reader=t)).column_names == ["a_renamed"]


def test_error_in_second_batch_returns_nothing():
    schema = pa.schema([("x", pa.int64())])

    def gen():
        yield pa.record_batch({"x": [1]})
        raise RuntimeError("boom on second batch")

    with pytest.raises(ValueError, match="boom on second batch"):
        core.process_batch(pa.RecordBatchReader.from_batches(schema, gen()))


def test_every_batch_must_match_the_stream_schema(testing):
    schema = pa.schema([("a", pa.int64()), ("b", pa.int64())])
    good = pa.record_batch({"a": [1], "b": [2]})
    # Batches of a C stream carry no schema of their own: a batch whose shape disagrees
    # with the stream schema must be refused, never read as the wrong type.
    for bad in (pa.record_batch({"a": [1]}), pa.record_batch({"a": ["x"], "b": [2]})):
        with pytest.raises(ValueError):
            core.process_batch(testing.mixed_stream(schema, [good, bad]))
    # same layout, other names: the stream schema names the columns (position 0 renamed)
    same = pa.record_batch({"p": [5], "q": [6]})
    out = pa.table(core.process_batch(testing.mixed_stream(schema, [good, same])))
    assert out.column_names == ["a_renamed", "b"] and out.column(0).to_pylist() == [1, 5]


def test_result_is_read_once():
    r = core.process_batch(pa.table({"a": [1]}))
    pa.table(r)
    with pytest.raises(ValueError, match="already consumed"):
        pa.table(r)


def test_result_shares_the_input_buffers():
    arr = pa.array(range(1000), pa.int64())
    out = pa.table(core.process_batch(pa.table({"a": arr})))
    assert out.column(0).chunk(0).buffers()[1].address == arr.buffers()[1].address


def test_every_imported_buffer_is_released():
    import gc

    gc.collect()
    base = pa.total_allocated_bytes()
    for _ in range(3):
        t = pa.table({"a": pa.array(range(100_000)), "s": pa.array([str(i) for i in range(100_000)])})
        out = pa.table(core.process_batch(t))
        assert out.num_rows == 100_000
        pl.DataFrame(core.process_batch(t.to_reader()))
        del t, out
    gc.collect()
    assert pa.total_allocated_bytes() == base
