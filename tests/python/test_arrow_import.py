"""Arrow C stream import against hostile producers (ctypes callbacks written in Python)."""
import pyarrow as pa
import pytest

import tarvex._core as core
from c_stream import A, ArrayPair, S, Stream, bits, f64, i16, i32, i64

NODE_LIMIT = 1 << 18


def one_column(field_schema, column_array, length):
    """A stream of one batch holding one column."""
    schema = S("+s", children=(field_schema,), flags=0)
    batch = A(length, [None], children=(column_array,))
    return Stream(schema, [batch])


# ---------------------------------------------------------------- errors reach the caller

@pytest.fixture(params=["process_batch", "read_record_batch_stream"])
def reader(request, testing):
    if request.param == "process_batch":
        return core.process_batch
    return lambda s: testing.column_as_f64(s, "x")


def test_failed_get_schema_raises_value_error_and_releases_once(reader):
    s = Stream(5, error_text=b"producer says no")
    with pytest.raises(ValueError, match="producer says no$"):
        reader(s)
    assert s.released["stream"] == 1


def test_failed_get_schema_without_error_text():
    s = Stream(5)
    with pytest.raises(ValueError, match=r"^stream error 5 \(.+\)$"):
        core.process_batch(s)
    assert s.released["stream"] == 1


def test_failed_get_next_releases_schema_and_stream_before_raising(reader):
    good = A(2, [None, f64(1.0, 2.0)])
    s = Stream(S("+s", children=(S("g", "x"),), flags=0), [A(2, [None], children=(good,)), 5],
               error_text=b"second batch lost")
    with pytest.raises(ValueError, match="second batch lost$"):
        reader(s)
    assert s.released == {"stream": 1, "schema": 1, "array": 1}


def test_refused_batch_releases_everything_before_raising(reader):
    # a float column whose value buffer is missing
    s = one_column(S("g", "x"), A(2, [None, None]), 2)
    with pytest.raises(ValueError, match="buffer 1 is null$"):
        reader(s)
    assert s.released == {"stream": 1, "schema": 1, "array": 1}


def test_good_stream_from_the_producer_reads():
    s = one_column(S("g", "x"), A(2, [None, f64(1.5, 2.5)]), 2)
    assert pa.table(core.process_batch(s)).to_pydict() == {"x_renamed": [1.5, 2.5]}
    assert s.released["stream"] == 1 and s.released["schema"] == 1


# ---------------------------------------------------------------- node bound

def shared_struct_levels(levels):
    """A "+s" schema whose two children at every level are one shared node below."""
    node = S("g", "leaf")
    for i in range(levels):
        node = S("+s", f"level{i}", children=(node, node))
    return S("+s", children=(node,), flags=0)


@pytest.mark.parametrize("levels", [18, 24])
def test_shared_children_are_refused_by_the_node_bound(levels):
    s = Stream(shared_struct_levels(levels))  # walked as a tree: 2 ** (levels + 1) nodes
    top = f"level{levels - 1}"  # the column it was reading
    with pytest.raises(ValueError, match=f"^column '{top}': type tree larger than {NODE_LIMIT} nodes$"):
        core.process_batch(s)
    assert s.released["stream"] == 1


def test_a_tree_at_the_node_bound_is_read():
    s = Stream(shared_struct_levels(17))  # exactly the bound
    out = pa.RecordBatchReader.from_stream(core.process_batch(s))
    assert out.schema.names == ["level16_renamed"]


# ---------------------------------------------------------------- run-end encoded

def ree(run_ends, values, length, offset=0, ends_format="i", ends_nulls=None):
    pack = {"s": i16, "i": i32, "l": i64}[ends_format]
    ends_validity = None if ends_nulls is None else bits(*ends_nulls)
    ends_null_count = 0 if ends_nulls is None else ends_nulls.count(False)
    field = S("+r", "r", children=(S(ends_format, "run_ends", flags=0), S("g", "values")))
    array = A(length, [], offset=offset, children=(
        A(len(run_ends), [ends_validity, pack(*run_ends)], null_count=ends_null_count),
        A(len(values), [None, f64(*values)]),
    ))
    return one_column(field, array, length)


@pytest.mark.parametrize(
    "run_ends, length, offset, ends_format, message",
    [
        ([3, 2], 3, 0, "i", r"run ends do not increase at run 1 \(3 then 2\)$"),
        ([2, 2], 2, 0, "l", r"run ends do not increase at run 1 \(2 then 2\)$"),
        ([0, 3], 3, 0, "i", r"run end 0 at run 0 is not positive$"),
        ([-4, 3], 3, 0, "s", r"run end -4 at run 0 is not positive$"),
        ([1, 2], 3, 0, "i", r"the last run ends at 2, short of offset \+ length 3$"),
        ([1, 3], 3, 1, "l", r"the last run ends at 3, short of offset \+ length 4$"),
    ],
)
def test_bad_run_ends_are_refused(run_ends, length, offset, ends_format, message):
    s = ree(run_ends, [1.0, 2.0], length, offset, ends_format)
    with pytest.raises(ValueError, match=message):
        core.process_batch(s)
    assert s.released == {"stream": 1, "schema": 1, "array": 1}


def test_null_run_end_is_refused():
    s = ree([1, 3], [1.0, 2.0], 3, ends_nulls=[True, False])
    with pytest.raises(ValueError, match="run ends must not be null$"):
        core.process_batch(s)


@pytest.mark.parametrize("ends_format", ["s", "i", "l"])
def test_good_run_ends_are_read(ends_format):
    out = pa.table(core.process_batch(ree([1, 3], [1.0, 2.0], 2, offset=1, ends_format=ends_format)))
    assert out.column(0).type == pa.run_end_encoded({"s": pa.int16(), "i": pa.int32(), "l": pa.int64()}[ends_format],
                                                    pa.float64())


def test_pyarrow_run_end_encoded_passes():
    arr = pa.RunEndEncodedArray.from_arrays(pa.array([2, 5], pa.int32()), pa.array([1.0, 2.0]))
    out = pa.table(core.process_batch(pa.table({"r": arr})))
    assert out.column(0).to_pylist() == [1.0, 1.0, 2.0, 2.0, 2.0]


# ---------------------------------------------------------------- maps

def map_column(key_valid):
    entries = S("+s", "entries", children=(S("i", "key", flags=0), S("i", "value")), flags=0)
    field = S("+m", "m", children=(entries,))
    keys = A(2, [None if all(key_valid) else bits(*key_valid), i32(7, 8)], null_count=key_valid.count(False))
    values = A(2, [None, i32(70, 80)])
    array = A(2, [None, i32(0, 1, 2)], children=(A(2, [None], children=(keys, values)),))
    return one_column(field, array, 2)


def test_map_with_null_key_is_refused():
    s = map_column([False, True])
    with pytest.raises(ValueError, match="map keys must not be null$"):
        core.process_batch(s)
    assert s.released == {"stream": 1, "schema": 1, "array": 1}


def test_map_without_null_keys_is_read():
    out = pa.table(core.process_batch(map_column([True, True])))
    assert out.column(0).to_pylist() == [[(7, 70)], [(8, 80)]]


# ---------------------------------------------------------------- the render entry points

POINTS = '{"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}}}'
NO_Y = '{"mark": "point", "encoding": {"x": {"field": "x"}}}'


def good_stream():
    return one_column(S("g", "x"), A(2, [None, f64(1.0, 2.0)]), 2)


@pytest.mark.parametrize("render", ["render_svg", "render_png", "render_interactive"])
@pytest.mark.parametrize("chart, stream, kwargs, error, message", [
    (POINTS, lambda: Stream(5, error_text=b"producer says no"), {}, ValueError, "producer says no$"),
    (POINTS, good_stream, {"viewport": ("a", 2)}, TypeError, "^argument 'viewport'"),
    (POINTS, good_stream, {"theme": 5}, TypeError, "^argument 'theme'"),
    (NO_Y, good_stream, {}, ValueError, "^y: a [a-z]+ mark is placed by x and y, and y is not given"),
], ids=["get_schema fails", "bad viewport", "bad theme", "render error"])
def test_render_errors_reach_the_caller_through_python_release_callbacks(render, chart, stream, kwargs, error,
                                                                         message):
    # The producer's release callbacks are Python functions: they run while the error is being
    # raised, and the caller still gets that error, not a SystemError.
    s = stream()
    args = {"viewport": (300, 200), **kwargs}
    with pytest.raises(error, match=message):
        getattr(core, render)(core.ChartSpec.from_json(chart), s, **args)
    assert s.released["stream"] == 1
    if not isinstance(s.schema, int):
        assert s.released["schema"] == 1 and s.released["array"] <= 1


@pytest.mark.parametrize("render", ["render_svg", "render_png", "render_interactive"])
def test_render_from_a_python_producer_releases_everything(render):
    s = good_stream()
    assert getattr(core, render)(core.ChartSpec.from_json(POINTS), s, viewport=(300, 200))
    assert s.released == {"stream": 1, "schema": 1, "array": 1}


# ---------------------------------------------------------------- a column of nothing but nulls

def _null_column_producers():
    import polars as pl

    xs, ys = [1.0, 2.0, 3.0], [2.0, 1.0, 3.0]
    frame = pl.DataFrame({"x": xs, "y": ys, "note": [None, None, None]})

    def c_stream(null_buffers):
        schema = S("+s", children=(S("g", "x"), S("g", "y"), S("n", "note")), flags=0)
        columns = (A(3, [None, f64(*xs)]), A(3, [None, f64(*ys)]), A(3, null_buffers, null_count=3))
        return Stream(schema, [A(3, [None], children=columns)])

    return {
        "pyarrow": lambda: pa.table({"x": xs, "y": ys, "note": pa.nulls(3)}),
        "polars": lambda: frame,
        "polars lazy, collected": lambda: frame.lazy().with_columns().collect(),
        "C stream, no buffer": lambda: c_stream([]),
        "C stream, one absent buffer": lambda: c_stream([None]),
    }


NULL_PRODUCERS = _null_column_producers()


@pytest.mark.parametrize("producer", NULL_PRODUCERS)
@pytest.mark.parametrize("encoding", [
    {}, {"color": "note"},
    {"mark": "bar", "color": "note", "position": {"type": "dodge"}},
    {"mark": "bar", "color": "note", "position": {"type": "stack"}},
], ids=["unused", "colour", "dodged by it", "stacked by it"])
def test_an_all_null_column_from_every_producer(producer, encoding):
    # A Null column is read as any column of nulls: the chart is the one drawn from text nulls.
    from tarvex import ChartSpec, render_svg

    spec = ChartSpec(**{"mark": "point", "x": "x", "y": "y", **encoding})
    texts = pa.table({"x": [1.0, 2.0, 3.0], "y": [2.0, 1.0, 3.0], "note": pa.array([None] * 3, pa.string())})
    want = render_svg(spec, texts, viewport=(200, 150))
    assert render_svg(spec, NULL_PRODUCERS[producer](), viewport=(200, 150)) == want


@pytest.mark.parametrize("second, message", [
    # a Null array whose one buffer is present, and a float column without its values
    ((S("n", "note"), A(2, [bits(0, 0)], null_count=2)), "column 'note': Null array: expected 0 buffers, got 1"),
    ((S("g", "y"), A(2, [None, None])), "column 'y': Float64 array: buffer 1 is null"),
])
def test_an_import_error_names_its_column(second, message):
    schema = S("+s", children=(S("g", "x"), second[0]), flags=0)
    s = Stream(schema, [A(2, [None], children=(A(2, [None, f64(1.0, 2.0)]), second[1]))])
    with pytest.raises(ValueError) as info:
        core.process_batch(s)
    assert str(info.value) == message


def test_an_array_argument_error_names_what_it_was_reading():
    # a record batch's error names its column; a lone array's, the argument
    batch = ArrayPair(S("+s", children=(S("g", "a"), S("g", "b")), flags=0),
                      A(2, [None], children=(A(2, [None, f64(1.0, 2.0)]), A(2, [None, None]))))
    with pytest.raises(ValueError) as info:
        core.pca_scores(batch, 1)
    assert str(info.value) == "arrow import: column 'b': Float64 array: buffer 1 is null"
    with pytest.raises(ValueError) as info:
        core.roc_auc(ArrayPair(S("g"), A(2, [None, None])), pa.array([0.1, 0.2]))
    assert str(info.value) == "arrow import: argument 'y_true': Float64 array: buffer 1 is null"
