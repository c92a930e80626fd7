"""Stack, dodge and jitter: positions to the bit, against a Python generator and hash."""
import json
import math
import subprocess
import sys

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

M32 = 0xFFFFFFFF
M64 = 0xFFFFFFFFFFFFFFFF


# ---------------------------------------------------------------- oracles

def chacha8_first_u64s(key):
    """u1, u2: the first two 64-bit draws of ChaCha8 keyed from `key` by eight PCG32 steps."""
    state, words = key, []
    for _ in range(8):
        state = (state * 0x5851F42D4C957F2D + 0xA17654E46FBE17F3) & M64
        x = (((state >> 18) ^ state) >> 27) & M32
        rot = state >> 59
        words.append(((x >> rot) | (x << ((32 - rot) & 31))) & M32)
    s = [0x61707865, 0x3320646E, 0x79622D32, 0x6B206574] + words + [0, 0, 0, 0]
    x = list(s)

    def rotl(v, n):
        return ((v << n) | (v >> (32 - n))) & M32

    def q(a, b, c, d):
        x[a] = (x[a] + x[b]) & M32; x[d] = rotl(x[d] ^ x[a], 16)
        x[c] = (x[c] + x[d]) & M32; x[b] = rotl(x[b] ^ x[c], 12)
        x[a] = (x[a] + x[b]) & M32; x[d] = rotl(x[d] ^ x[a], 8)
        x[c] = (x[c] + x[d]) & M32; x[b] = rotl(x[b] ^ x[c], 7)

    for _ in range(4):
        q(0, 4, 8, 12); q(1, 5, 9, 13); q(2, 6, 10, 14); q(3, 7, 11, 15)
        q(0, 5, 10, 15); q(1, 6, 11, 12); q(2, 7, 8, 13); q(3, 4, 9, 14)
    out = [(x[i] + s[i]) & M32 for i in range(4)]
    return out[0] | (out[1] << 32), out[2] | (out[3] << 32)


def displacement(key, width):
    u1, u2 = chacha8_first_u64s(key)
    return width * (float(u1) * 2.0 ** -64 + (-0.5)), width * (float(u2) * 2.0 ** -64 + (-0.5))


SECRET_0 = 0xBE4BA423396CFEB8  # the first two little-endian words of XXH3's default secret
SECRET_8 = 0x1CAD21F72C81017C


def avalanche(h):
    h ^= h >> 37
    h = (h * 0x165667B19E3779F9) & M64
    return h ^ (h >> 32)


def short_hash(text):
    """The row hash of a text of at most 16 bytes."""
    b = text.encode()
    n = len(b)
    r32 = lambda o: int.from_bytes(b[o:o + 4], "little")
    r64 = lambda o: int.from_bytes(b[o:o + 8], "little")
    if n == 0:
        return 0
    if n <= 3:
        c = b[0] + (b[n // 2] << 8) + (b[n - 1] << 16) + (n << 24)
        return avalanche(((c ^ 0x396CFEB8) * 0x9E3779B185EBCA87) & M64)
    if n <= 8:
        k = (r32(0) + (r32(n - 4) << 32)) ^ SECRET_0
        m = (n + (k ^ (k >> 51)) * 0x9E3779B1) & M64
        return avalanche(((m ^ (m >> 47)) * 0xC2B2AE3D27D4EB4F) & M64)
    assert n <= 16
    a, c = r64(0) ^ SECRET_0, r64(n - 8) ^ SECRET_8
    p = a * c
    return avalanche((n + a + c + ((p >> 64) ^ (p & M64))) & M64)


def chart(doc):
    return json.dumps(doc)


def enc(x="x", y="y", color=None, **extra):
    e = {"x": x if isinstance(x, dict) else {"field": x}, "y": y if isinstance(y, dict) else {"field": y}}
    if color:
        e["color"] = {"field": color}
    e.update(extra)
    return e


def adjust(testing, table, position, encoding, flip=False, x_scale=None, y_scale=None):
    doc = {"mark": "bar", "encoding": encoding}
    if position is not None:
        doc["position"] = position
    out = testing.position_adjust(table, chart(doc), flip, x_scale, y_scale)
    return pa.record_batch(out)


# ---------------------------------------------------------------- stack

STACK = {"type": "stack"}


@pytest.mark.parametrize("offset, anchor, values, bases", [
    ("zero", "top", [2.0, 5.0], [0.0, 2.0]),
    ("normalize", "top", [0.4, 1.0], [0.0, 0.4]),
    ("center", "top", [-0.5, 2.5], [-2.5, -0.5]),
    ("zero", "mid", [1.0, 3.5], [0.0, 2.0]),
])
def test_two_series_in_one_category(testing, offset, anchor, values, bases):
    t = pa.table({"x": ["k", "k"], "y": [2.0, 3.0], "s": ["A", "B"]})
    out = adjust(testing, t, {"type": "stack", "offset": offset, "anchor": anchor}, enc(color="s"))
    assert out.schema.names == ["x", "y", "s", "__stack_y_base__"]
    assert out.schema.field("y").type == pa.float64() and out.schema.field("y").nullable
    assert out.column("y").to_pylist() == values
    assert out.column("__stack_y_base__").to_pylist() == bases


def test_series_order_is_first_appearance_in_the_whole_batch(testing):
    # B appears first, so B is stacked first in category 2 as well, where A's row comes first;
    # two rows of one series in one category stack in row order
    t = pa.table({"x": [1.0, 2.0, 2.0, 1.0, 1.0], "y": [1.0, 10.0, 20.0, 4.0, 8.0], "s": ["B", "A", "B", "A", "B"]})
    out = adjust(testing, t, STACK, enc(color="s"))
    assert out.column("__stack_y_base__").to_pylist() == [0.0, 20.0, 0.0, 9.0, 1.0]
    assert out.column("y").to_pylist() == [1.0, 30.0, 20.0, 13.0, 9.0]


def nan_as_text(values):
    return ["nan" if isinstance(v, float) and math.isnan(v) else v for v in values]


@pytest.mark.parametrize("values, offset, tops, bases, no_share", [
    ([3.0, -1.0], "zero", [3.0, -1.0], [0.0, 0.0], None),
    # (a normalised stack piles shares of a whole: -2 is none, and is marked so, where it was drawn
    # as half of it)
    ([2.0, -2.0], "normalize", [1.0, math.nan], [0.0, 1.0], [0.0, 1.0]),
    ([None, 4.0], "normalize", [math.nan, 1.0], [0.0, 0.0], [1.0, 0.0]),
    ([2.0, 4.0], "normalize", [1 / 3, 1.0], [0.0, 1 / 3], None),
    # (a null is no value, as a NaN is: it moves no other segment, where it was stacked as 0)
    ([None, 4.0], "zero", [math.nan, 4.0], [0.0, 0.0], None),
])
def test_signs_zero_totals_and_nulls(testing, values, offset, tops, bases, no_share):
    t = pa.table({"x": ["k", "k"], "y": pa.array(values, pa.float64()), "s": ["A", "B"]})
    out = adjust(testing, t, {"type": "stack", "offset": offset}, enc(color="s"))
    got = out.column("y").to_pylist()
    assert [math.isnan(v) for v in got] == [math.isnan(v) for v in tops]
    assert [v for v in got if not math.isnan(v)] == pytest.approx([v for v in tops if not math.isnan(v)])
    assert out.column("__stack_y_base__").to_pylist() == pytest.approx(bases)
    assert ("__stack_no_share__" in out.schema.names) == (no_share is not None)
    if no_share:
        assert out.column("__stack_no_share__").to_pylist() == no_share


def test_nan_value_moves_no_other_segment(testing):
    t = pa.table({"x": ["k"] * 3, "y": [1.0, float("nan"), 2.0], "s": ["A", "B", "C"]})
    out = adjust(testing, t, STACK, enc(color="s"))
    assert out.column("__stack_y_base__").to_pylist() == [0.0, 1.0, 1.0]
    y = out.column("y").to_pylist()
    assert y[0] == 1.0 and math.isnan(y[1]) and y[2] == 3.0


def test_value_types_and_flip(testing):
    t = pa.table({"x": pa.array([2, 3], pa.int8()), "y": ["k", "k"], "s": ["A", "B"]})
    out = adjust(testing, t, STACK, enc(color="s"), flip=True)
    assert out.column("x").to_pylist() == [2.0, 5.0] and out.schema.field("x").type == pa.float64()
    assert out.column("__stack_y_base__").to_pylist() == [0.0, 2.0]
    assert out.column("y").to_pylist() == ["k", "k"]
    for typ in (pa.uint64(), pa.int64(), pa.int32(), pa.int16()):
        u = pa.table({"x": ["k", "k"], "y": pa.array([1, 2], typ), "s": ["A", "B"]})
        assert adjust(testing, u, STACK, enc(color="s")).column("y").to_pylist() == [1.0, 3.0]


NUMBER_TYPES = [pa.int8(), pa.int16(), pa.int32(), pa.int64(), pa.uint8(), pa.uint16(), pa.uint32(), pa.uint64(),
                pa.float32()]


def text_of(layout, values):
    arr = pa.array(values, pa.large_string() if layout == "large" else pa.string())
    return arr.dictionary_encode() if layout == "dictionary" else arr


@pytest.mark.parametrize("typ", NUMBER_TYPES)
@pytest.mark.parametrize("flip", [False, True])
def test_stack_reads_every_number_type(testing, typ, flip):
    values = [2, 3, None, 5, 1]
    cats, series = ["k", "k", "j", "j", "k"], ["A", "B", "A", "B", "C"]
    x, y = ("v", "c") if flip else ("c", "v")
    encoding = enc(x=x, y=y, color="s")
    want = adjust(testing, pa.table({"c": cats, "v": pa.array(values, pa.float64()), "s": series}), STACK, encoding,
                  flip=flip)
    got = adjust(testing, pa.table({"c": cats, "v": pa.array(values, typ), "s": series}), STACK, encoding, flip=flip)
    # (the null is stacked as no value: NaN in both)
    assert got.schema == want.schema
    assert all(nan_as_text(got.column(k).to_pylist()) == nan_as_text(want.column(k).to_pylist())
               for k in range(want.num_columns))


@pytest.mark.parametrize("layout", ["large", "dictionary"])
def test_position_adjustments_read_text_of_every_layout(testing, layout):
    cats, series = ["k", "k", None, "j", "k", "j"], ["A", "B", "A", None, "C", "B"]
    values = [2.0, 3.0, 4.0, 5.0, 1.0, 6.0]
    utf8 = pa.table({"c": cats, "v": values, "s": series})
    other = pa.table({"c": text_of(layout, cats), "v": values, "s": text_of(layout, series)})

    def same(position, encoding, **kw):
        want, got = adjust(testing, utf8, position, encoding, **kw), adjust(testing, other, position, encoding, **kw)
        for name in want.schema.names:
            assert got.column(name).to_pylist() == want.column(name).to_pylist(), (position, name)

    same(STACK, enc(x="c", y="v", color="s"))  # categories and series of any text layout
    band = (["k", "j"], 0.0, 100.0)
    same({"type": "dodge"}, enc(x="v", y="v", color="s"))  # dodge by a categorical colour
    same({"type": "dodge", "by": "s"}, enc(x="c", y="v"), x_scale=band)
    same({"type": "jitter", "axis": "both", "width": 0.5, "seed": 3}, enc(x="c", y="v"), x_scale=band)


@pytest.mark.parametrize("typ", NUMBER_TYPES)
def test_dodge_and_jitter_read_every_number_type(testing, typ):
    xs, values = [1, 2, 2, 4], [3, 1, None, 2]
    f64 = pa.table({"x": pa.array(xs, pa.float64()), "y": pa.array(values, pa.float64()), "s": ["A", "B", "A", "B"]})
    typed = pa.table({"x": pa.array(xs, typ), "y": pa.array(values, typ), "s": ["A", "B", "A", "B"]})
    for position in ({"type": "dodge"}, {"type": "jitter", "axis": "both", "width": 0.5, "seed": 5},
                     {"type": "jitter", "axis": "x", "width": 0.3}):
        want, got = adjust(testing, f64, position, enc(color="s")), adjust(testing, typed, position, enc(color="s"))
        assert got.column("x").to_pylist() == want.column("x").to_pylist(), position
    # an integer colour shown as categories groups a dodge as its texts do
    ints = pa.table({"x": pa.array(xs, pa.float64()), "y": values, "s": pa.array([7, 9, 7, 9], typ)})
    texts = pa.table({"x": pa.array(xs, pa.float64()), "y": values, "s": ["7", "9", "7", "9"]})
    nominal = enc(color="s") | {"color": {"field": "s", "type": "nominal"}}
    assert adjust(testing, ints, {"type": "dodge"}, nominal).column("x").equals(
        adjust(testing, texts, {"type": "dodge"}, nominal).column("x"))


@pytest.mark.parametrize("table, encoding, message", [
    ({"x": ["k"], "y": pa.array([1], pa.date32()), "s": ["A"]}, enc(color="s"),
     "Stack: y must be an integer or floating-point column; got Date32"),
    ({"x": [True], "y": [1.0], "s": ["A"]}, enc(color="s"), "Stack: x column must hold numbers, times or text; got Boolean"),
    # the value column is examined before the category column
    ({"x": [True], "y": ["v"], "s": ["A"]}, enc(color="s"), "Stack: y must be an integer or floating-point column; got Utf8"),
    ({"x": ["k"], "y": [1.0], "s": ["A"]}, {"y": {"field": "y"}, "color": {"field": "s"}},
     "Stack: category (x) encoding required"),
    ({"x": ["k"], "y": [1.0], "s": ["A"]}, {"x": {"field": "x"}, "color": {"field": "s"}},
     "Stack: value (y) encoding required"),
    ({"x": ["k"], "y": [1.0], "s": ["A"]}, enc(x="q", color="s"), "Stack: category col 'q' not found"),
    ({"x": ["k"], "y": [1.0], "s": ["A"]}, enc(y="q", color="s"), "Stack: value col 'q' not found"),
])
def test_stack_failures(testing, table, encoding, message):
    with pytest.raises(ValueError) as e:
        adjust(testing, pa.table(table), STACK, encoding)
    assert str(e.value) == message


@pytest.mark.parametrize("encoding, position", [
    (enc(), STACK),  # no series at all
    (enc(color="missing"), STACK),
    (enc(y={"field": "y", "stack": "true"}), None),
    (enc(y={"field": "y"}), {"type": "identity"}),
])
def test_stack_that_does_not_apply(testing, encoding, position):
    t = pa.table({"x": ["k", "k"], "y": [1.0, 2.0], "c": [1.0, 2.0]})
    out = adjust(testing, t, position, encoding)
    assert out.schema.names == ["x", "y", "c"] and out.column("y").to_pylist() == [1.0, 2.0]


# A stack piles the series of its colour (or by) field whatever its type: numbers and times too.
# (a numeric colour field stacked nothing)
@pytest.mark.parametrize("column", [pa.array([4, 6, 8, 4]), pa.array([4.0, 6.0, 8.0, 4.0]),
                                    pa.array([1, 2, 3, 1], pa.timestamp("ms"))], ids=["integers", "floats", "times"])
@pytest.mark.parametrize("by", [False, True], ids=["colour", "by"])
def test_a_stack_piles_the_series_of_a_numeric_field(testing, column, by):
    t = pa.table({"x": ["k", "k", "k", "j"], "y": [1.0, 2.0, 4.0, 5.0], "c": column})
    position = {"type": "stack", "by": "c"} if by else STACK
    out = adjust(testing, t, position, enc(color="c") if not by else enc())
    assert out.column("y").to_pylist() == [1.0, 3.0, 7.0, 5.0]
    assert out.column("__stack_y_base__").to_pylist() == [0.0, 1.0, 3.0, 0.0]


def test_stack_text_without_an_adjustment(testing):
    t = pa.table({"x": ["k", "k", "j"], "y": [1.0, 3.0, 2.0], "s": ["A", "B", "A"]})
    by_text = adjust(testing, t, None, enc(y={"field": "y", "stack": "normalize"}, color="s"))
    by_adjustment = adjust(testing, t, {"type": "stack", "offset": "normalize"},
                           enc(y={"field": "y", "stack": "normalize"}, color="s"))
    assert by_text.equals(by_adjustment)
    assert by_text.column("y").to_pylist() == [0.25, 1.0, 1.0]


def test_texts_are_categories_by_their_bytes_and_nulls_their_own(testing):
    # a null category stacks apart from the empty text; a null series apart from the empty text
    t = pa.table({"x": ["", None, "", None, "a"], "y": [1.0, 2.0, 4.0, 8.0, 16.0],
                  "s": ["A", "A", None, "", None]})
    out = adjust(testing, t, STACK, enc(color="s"))
    assert out.column("__stack_y_base__").to_pylist() == [0.0, 0.0, 1.0, 2.0, 0.0]
    assert out.column("y").to_pylist() == [1.0, 2.0, 5.0, 10.0, 16.0]


def test_float_categories_by_bit_pattern(testing):
    t = pa.table({"x": [0.0, -0.0, 0.0], "y": [1.0, 2.0, 4.0], "s": ["A", "B", "B"]})
    out = adjust(testing, t, STACK, enc(color="s"))
    assert out.column("__stack_y_base__").to_pylist() == [0.0, 0.0, 1.0]


def test_stack_totals_agree_with_pandas(testing):
    rng = np.random.default_rng(3)
    n = 400
    df = pd.DataFrame({"x": rng.choice([f"c{i}" for i in range(12)], n),
                       "y": rng.integers(-5, 20, n).astype(float),
                       "s": rng.choice(list("PQRSTU"), n)})
    table = pa.table({"x": pa.array(df["x"], pa.string()), "y": df["y"], "s": pa.array(df["s"], pa.string())})
    out = adjust(testing, table, STACK, enc(color="s")).to_pandas()
    order = {s: i for i, s in enumerate(pd.unique(df["s"]))}
    # each sign stacks on its own running sum, away from 0
    d = df.assign(series=df["s"].map(order), row=np.arange(n), neg=df["y"] < 0)
    d = d.sort_values(["x", "series", "row"], kind="stable")
    top = d.groupby(["x", "neg"])["y"].cumsum()
    assert np.array_equal(out["y"].to_numpy()[d["row"]], top.to_numpy())
    assert np.array_equal(out["__stack_y_base__"].to_numpy()[d["row"]], (top - d["y"]).to_numpy())


# ---------------------------------------------------------------- stacked domains

def test_domain_stack_follows_the_layer_that_draws_it(testing):
    t = pa.table({"x": ["k", "k"], "y": [2.0, 3.0], "s": ["A", "B"]})
    # the layer inherits x and colour from the chart: its stack is found all the same
    doc = {"mark": "bar", "encoding": enc(color="s"),
           "layers": [{"mark": "bar", "encoding": {"y": {"field": "y"}}, "position": STACK}]}
    inputs = testing.prepare_inputs(t, chart(doc))
    assert inputs["y_domain"] == (0.0, 5.0)
    # a field that no stacking layer draws stays unstacked
    out = pa.record_batch(testing.stack_for_scale_domain(t, chart({**doc, "layers": [
        {"mark": "bar", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "s"}},
         "position": STACK}]}), "s"))
    assert out.schema.names == ["x", "y", "s"]


def test_flipped_stacks_span_the_value_axis(testing):
    t = pa.table({"c": ["k", "k", "j"], "v": [2.0, 3.0, 1.0], "s": ["A", "B", "A"]})
    doc = {"mark": "bar", "encoding": {"x": {"field": "c"}, "y": {"field": "v"}, "color": {"field": "s"}},
           "position": STACK, "coord": {"kind": "flip"}}
    inputs = testing.prepare_inputs(t, chart(doc))
    assert inputs["x_domain"] == (0.0, 5.0) and inputs["y_domain"] == ["k", "j"]


def test_domain_stacking_reports_its_errors(testing):
    t = pa.table({"x": ["k"], "y": pa.array([True]), "s": ["A"]})
    doc = {"mark": "bar", "encoding": enc(color="s"), "position": STACK}
    with pytest.raises(ValueError, match="^Stack: y must be an integer or floating-point column"):
        testing.prepare_inputs(t, chart(doc))


def test_centred_domain_covers_the_bases(testing):
    t = pa.table({"x": ["k", "k"], "y": [2.0, 3.0], "s": ["A", "B"]})
    doc = {"mark": "bar", "encoding": enc(color="s"), "position": {"type": "stack", "offset": "center"}}
    assert testing.prepare_inputs(t, chart(doc))["y_domain"] == (-2.5, 2.5)


# ---------------------------------------------------------------- dodge

def test_continuous_dodge_moves_by_the_slot_offset(testing):
    t = pa.table({"x": [1.0, 2.0, 4.0, 1.0, None], "y": [1.0] * 5, "g": ["A", "A", "A", "B", "B"]})
    out = adjust(testing, t, {"type": "dodge", "padding": 0.1}, enc(color="g"))
    assert out.schema == t.schema.remove_metadata()
    # w = 2 (gaps 1 and 2, the upper median): pw 0.2, start -0.8, slot 0.8, offsets -0.4 and +0.4
    pw = 0.1 * 2.0
    start, slot = pw + (-0.5 * 2.0), (2.0 - (pw + pw)) / 2
    a, b = start + slot * 0.5, start + slot * 1.5
    assert (a, b) == pytest.approx((-0.4, 0.4), abs=1e-15)
    assert out.column("x").to_pylist() == [a + 1.0, a + 2.0, a + 4.0, b + 1.0, None]


def test_continuous_dodge_of_one_position_shares_a_quarter_of_the_domain(testing):
    # no gap to take: the rows share a quarter of the x domain (the unit domain here)
    t = pa.table({"x": [1.0, 1.0, None], "y": [1.0, 2.0, 3.0], "g": ["A", "B", "B"]})
    out = adjust(testing, t, {"type": "dodge", "by": "g"}, enc())
    w = 0.25 * (1.0 - 0.0)
    pw = 0.05 * w
    start, slot = pw + (-0.5 * w), (w - (pw + pw)) / 2
    assert out.column("x").to_pylist() == [start + slot * 0.5 + 1.0, start + slot * 1.5 + 1.0, None]


@pytest.mark.parametrize("columns", [
    {"x": [1.0, 2.0], "y": [1.0, 2.0], "g": ["A", "A"]},  # one group
    {"x": [None, None], "y": [1.0, 2.0], "g": ["A", "B"]},  # no position
])
def test_continuous_dodge_that_does_not_apply(testing, columns):
    t = pa.table(columns)
    out = adjust(testing, t, {"type": "dodge", "by": "g"}, enc())
    assert out.equals(pa.record_batch(t.to_batches()[0]))


@pytest.mark.parametrize("x, as_numbers", [
    (pa.array([1, 2, 4, 1, None], pa.int64()), [1.0, 2.0, 4.0, 1.0, None]),
    (pa.array([10, 20, 40, 10, None], pa.int32()), [10.0, 20.0, 40.0, 10.0, None]),
    (pa.array([86_400_000 * d if d is not None else None for d in (1, 2, 4, 1, None)], pa.timestamp("ms")),
     [86_400_000.0 * d if d is not None else None for d in (1, 2, 4, 1, None)]),
    (pa.array([1, 2, 4, 1, None], pa.date32()), [86_400_000.0 * d if d is not None else None for d in (1, 2, 4, 1, None)]),
], ids=["int64", "int32", "timestamp", "date32"])
def test_continuous_dodge_of_integers_and_times(testing, x, as_numbers):
    # moved like a Float64 x by the slot offsets of the typical gap, times in epoch milliseconds
    t = pa.table({"x": x, "y": [1.0] * 5, "g": ["A", "A", "A", "B", "B"]})
    out = adjust(testing, t, {"type": "dodge", "padding": 0.1}, enc(color="g"))
    assert out.schema.field("x").type == pa.float64()
    w = sorted({v for v in as_numbers if v is not None})
    w = sorted(b - a for a, b in zip(w, w[1:]))[1]
    pw = 0.1 * w
    start, slot = pw + (-0.5 * w), (w - (pw + pw)) / 2
    moved = [start + slot * (0.5 if g == "A" else 1.5) + v if v is not None else None
             for v, g in zip(as_numbers, ["A", "A", "A", "B", "B"])]
    assert out.column("x").to_pylist() == moved


@pytest.mark.parametrize("x", [pa.array([3, 3, 5], pa.int64()),
                               pa.array([0, 0, 86_400_000], pa.timestamp("ms")),
                               pa.array([7, 7, 8], pa.date32())], ids=["int64", "timestamp", "date32"])
def test_integer_and_time_categories_stack(testing, x):
    t = pa.table({"x": x, "y": [1.0, 2.0, 4.0], "s": ["A", "B", "B"]})
    out = adjust(testing, t, STACK, enc(color="s"))
    assert out.column("__stack_y_base__").to_pylist() == [0.0, 1.0, 0.0]
    assert out.column("y").to_pylist() == [1.0, 3.0, 4.0]
    assert out.column("x").equals(t.column("x").chunk(0))


def test_ordinal_dodge_offsets_in_pixels(testing):
    t = pa.table({"x": ["a", "b", "a"], "y": [1.0, 2.0, 3.0], "g": ["p", "q", "r"]})
    out = adjust(testing, t, {"type": "dodge", "by": "g", "padding": 0.0}, enc(),
                 x_scale=(["a", "b", "c"], 0.0, 120.0))
    assert out.schema.names == ["x", "y", "g", "__pos_x_offset__", "__pos_y_offset__"]
    assert not out.schema.field("__pos_x_offset__").nullable
    assert out.column("__pos_x_offset__").to_pylist() == [-20.0 + 40.0 / 3 * 0.5, -20.0 + 40.0 / 3 * 1.5,
                                                          -20.0 + 40.0 / 3 * 2.5]
    assert out.column("__pos_x_offset__").to_pylist() == pytest.approx([-40 / 3, 0, 40 / 3], abs=1e-12)
    assert out.column("__pos_y_offset__").to_pylist() == [0.0, 0.0, 0.0]


def test_dodge_checks(testing):
    t = pa.table({"x": [1.0], "y": [1.0], "c": [1.0], "g": ["a"]})
    # group column absent: unchanged, even without an x channel
    out = adjust(testing, t, {"type": "dodge", "by": "nope"}, {"y": {"field": "y"}})
    assert out.schema.names == ["x", "y", "c", "g"]
    cases = [({"type": "dodge"}, enc(color="c"),
              "Dodge: by-column 'c' must be text, Boolean or a nominal or ordinal colour field; got Float64"),
             ({"type": "dodge", "by": "g"}, {"y": {"field": "y"}}, "Dodge: x encoding required"),
             ({"type": "dodge", "by": "g"}, enc(x="q"), "Dodge: x column 'q' not found")]
    for position, encoding, message in cases:
        with pytest.raises(ValueError) as e:
            adjust(testing, t, position, encoding)
        assert str(e.value) == message
    # stacking takes the same numeric colour field for its series (it left it alone)
    assert adjust(testing, t, STACK, enc(color="c")).schema.names == ["x", "y", "c", "g", "__stack_y_base__"]


# ---------------------------------------------------------------- jitter

def test_display_form_of_doubles(testing):
    cases = {3.0: "3", 0.1: "0.1", 1e21: "1" + "0" * 21, 1e-7: "0.0000001", -0.0: "-0", -2.5: "-2.5",
             float("nan"): "NaN", float("inf"): "inf", float("-inf"): "-inf", 2.0 ** 60: "1152921504606847000"}
    for value, text in cases.items():
        assert testing.display_f64(value) == text


@pytest.mark.parametrize("text", ["", "a", "ab", "2|NaN", "1.5|2.25", "10.5|20.25", "0.0000001|-0"])
def test_row_hash_of_short_texts(testing, text):
    assert testing.row_hash(text) == short_hash(text)


def test_displacements_follow_the_generator(testing):
    for key in (0, 7, 12, 2 ** 64 - 1):
        assert testing.jitter_displacement(key, 0.4) == displacement(key, 0.4)
        dx, dy = displacement(key, 1.0)
        assert -0.5 <= dx <= 0.5 and -0.5 <= dy <= 0.5


def test_seeded_jitter_keys_rows_by_seed_plus_index(testing):
    t = pa.table({"x": [1.0, 2.0, None, 4.0, 5.0, 6.0], "y": [10.0] * 6})
    out = adjust(testing, t, {"type": "jitter", "axis": "both", "width": 0.5, "seed": 7}, enc())
    xs, ys = out.column("x").to_pylist(), out.column("y").to_pylist()
    for i in range(6):
        dx, dy = displacement(7 + i, 0.5)
        if i == 2:
            assert math.isnan(xs[i])  # a null x stays without a position
        else:
            assert xs[i] == dx + t["x"][i].as_py()
        assert ys[i] == dy + 10.0
    # the same seed on another layer gives the same displacements row by row
    again = adjust(testing, t, {"type": "jitter", "axis": "both", "width": 0.5, "seed": 7}, enc())
    assert again.column("y").equals(out.column("y"))
    assert again.column("x").to_pylist()[3:] == xs[3:]


def test_seed_wraps(testing):
    t = pa.table({"x": [1.0, 2.0], "y": [0.0, 0.0]})
    out = adjust(testing, t, {"type": "jitter", "axis": "x", "width": 1.0, "seed": 2 ** 64 - 1}, enc())
    assert out.column("x").to_pylist() == [displacement(2 ** 64 - 1, 1.0)[0] + 1.0, displacement(0, 1.0)[0] + 2.0]


def test_unseeded_jitter_keys_rows_by_their_values_and_index(testing):
    t = pa.table({"x": [1.5, 1.5, 2.0], "y": [2.25, 2.25, None]})
    out = adjust(testing, t, {"type": "jitter", "axis": "both", "width": 0.4}, enc())
    keys = [short_hash("1.5|2.25"), (short_hash("1.5|2.25") + 1) & M64, (short_hash("2|NaN") + 2) & M64]
    for i, key in enumerate(keys):
        dx, dy = displacement(key, 0.4)
        assert out.column("x")[i].as_py() == dx + t["x"][i].as_py()
    # equal rows no longer land on each other
    assert out.column("x")[0].as_py() != out.column("x")[1].as_py()
    assert math.isnan(out.column("y")[2].as_py())


def test_one_axis_jitter(testing):
    t = pa.table({"x": [1.0, 2.0], "y": [3.0, 4.0]})
    both = adjust(testing, t, {"type": "jitter", "axis": "both", "seed": 1}, enc())
    only_y = adjust(testing, t, {"type": "jitter", "axis": "y", "seed": 1}, enc())
    assert only_y.column("x").to_pylist() == [1.0, 2.0]
    assert only_y.column("y").equals(both.column("y"))
    assert only_y.schema.names == ["x", "y"]


@pytest.mark.parametrize("axis, seed", [("x", 1), ("y", 1), ("both", 1), ("x", None), ("both", None)])
def test_flipped_jitter_moves_the_exchanged_channel_as_unflipped(testing, axis, seed):
    # the flip exchange put the chart's x on y: the rows move along it, each by its unflipped
    # displacement, and the values (now on x) stay where they are unless the axis names them
    t = pa.table({"x": [1.0, 2.0, 2.0], "y": [3.0, 4.0, 7.5]})
    jitter = {"type": "jitter", "axis": axis, **({"seed": seed} if seed is not None else {})}
    plain = adjust(testing, t, jitter, enc())
    flipped = adjust(testing, pa.table({"x": t["y"], "y": t["x"]}), jitter, enc(), flip=True)
    assert flipped.column("x").equals(plain.column("y")) and flipped.column("y").equals(plain.column("x"))


def test_ordinal_jitter_writes_pixel_offsets(testing):
    t = pa.table({"x": ["a", "b"], "y": [3.0, 4.0]})
    out = adjust(testing, t, {"type": "jitter", "axis": "both", "width": 0.5, "seed": 3}, enc(),
                 x_scale=(["a", "b"], 0.0, 100.0))
    assert out.schema.names == ["x", "y", "__pos_x_offset__", "__pos_y_offset__"]
    for i in range(2):
        dx, dy = displacement(3 + i, 0.5)
        assert out.column("__pos_x_offset__")[i].as_py() == 50.0 * dx
        assert out.column("y")[i].as_py() == dy + t["y"][i].as_py()
    assert out.column("__pos_y_offset__").to_pylist() == [0.0, 0.0]
    assert out.column("x").to_pylist() == ["a", "b"]


def test_integer_columns_are_jittered_as_floats(testing):
    t = pa.table({"x": pa.array([1, 2, None], pa.int64()), "y": pa.array([5, 6, 7], pa.int32())})
    out = adjust(testing, t, {"type": "jitter", "axis": "both", "width": 0.2, "seed": 9}, enc())
    assert out.schema.field("x").type == pa.float64() and out.schema.field("y").type == pa.float64()
    for i in range(3):
        dx, dy = displacement(9 + i, 0.2)
        if i < 2:
            assert out.column("x")[i].as_py() == dx + t["x"][i].as_py()
        assert out.column("y")[i].as_py() == dy + t["y"][i].as_py()


JITTER_SCRIPT = """
import json, pyarrow as pa, _tarvex_testing as tt
t = pa.table({"x": [0.5, 0.5, 1.25], "y": [1.0, 1.0, 2.0]})
doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
       "position": {"type": "jitter", "axis": "both"}}
b = pa.record_batch(tt.position_adjust(t, json.dumps(doc)))
print(json.dumps([b.column("x").to_pylist(), b.column("y").to_pylist()]))
"""


def test_jitter_is_the_same_in_another_process(testing):
    t = pa.table({"x": [0.5, 0.5, 1.25], "y": [1.0, 1.0, 2.0]})
    here = adjust(testing, t, {"type": "jitter", "axis": "both"}, enc())
    run = subprocess.run([sys.executable, "-c", JITTER_SCRIPT], capture_output=True, text=True, check=True)
    assert json.loads(run.stdout) == [here.column("x").to_pylist(), here.column("y").to_pylist()]


# ---------------------------------------------------------------- stacked areas

def area_bands(svg, flip):
    """Each band's (top, base) as {position along the categories: value place}, in drawing order."""
    from lxml import etree
    root = etree.fromstring(svg.encode())
    bands = []
    for p in root.iter("{http://www.w3.org/2000/svg}path"):
        if p.get("fill") in (None, "none") or not p.get("d", "").startswith("M"):
            continue
        pts = [tuple(float(v) for v in xy.split()) for xy in p.get("d").strip("MZ ").replace("L", ",").split(",")]
        if flip:
            pts = [(y, x) for x, y in pts]
        half = len(pts) // 2  # (the top edge forward, the base back)
        top, base = pts[:half], pts[half:][::-1]
        bands.append(({round(a, 3): round(b, 3) for a, b in top}, {round(a, 3): round(b, 3) for a, b in base}))
    return bands


# A stack of areas imputes each category a series lacks with 0: every band lies on the one
# below it at every category, so that none is drawn across another (b lacks the middle one).
@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("offset", ["zero", "normalize", "center"])
@pytest.mark.parametrize("x", [pa.array([1, 1, 1, 2, 2, 3, 3, 3]), pa.array(list("pppqqrrr")),
                               pa.array([0, 0, 0, 1, 1, 2, 2, 2], pa.date32())], ids=["numbers", "texts", "dates"])
def test_stacked_areas_impute_the_missing_combinations_with_zero(x, offset, flip):
    import tarvex._core as core
    t = pa.table({"t": x, "v": [1.0, 2, 3, 1, 3, 1, 2, 3], "g": list("abcacabc")})
    doc = {"mark": "area", "encoding": enc("t", "v", color="g"), "position": {"type": "stack", "offset": offset}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    svg = core.render_svg(core.ChartSpec.from_json(chart(doc)), t, viewport=(400.0, 300.0),
                          config={"embed_fonts": False})
    bands = area_bands(svg, flip)
    assert len(bands) == 3
    places = set(bands[0][0])
    assert len(places) == 3
    for (top, base) in bands:
        assert set(top) == set(base) == places  # a vertex at every category, b's middle one too
    for (_, base), (below, _) in zip(bands[1:], bands):
        assert base == below  # on the band below it
