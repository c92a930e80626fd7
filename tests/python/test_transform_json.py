"""JSON form of the transform list: exact messages, and round trips of every variant
checked against Python's json module."""
import json
import math
import random

import pytest

# One full record per variant, in tag order, in the object form the writer produces.
FULL = [
    {"type": "bin", "field": "a", "bin_count": 10, "bin_width": 0.5, "extent": [0.0, 1.0], "nice": False,
     "cumulative": True, "shared_extent": True, "groupby": "g", "name": "b"},
    {"type": "bin_2d", "x": "a", "y": "b", "bins_x": {"kind": "fixed", "n": 20}, "bins_y": {"kind": "width", "w": 2.5},
     "extent_x": [0.0, 1.0], "extent_y": [-1.0, 1.0], "cumulative": True, "name": "n"},
    {"type": "kde", "field": "x", "bandwidth": {"kind": "fixed", "value": 0.25}, "bw_adjust": 1.5, "n": 512,
     "extent": [0.0, 9.0], "cumulative": False, "shared_extent": True, "kernel": "epanechnikov", "groupby": "g",
     "name": "k"},
    {"type": "smooth", "x": "a", "y": "b", "method": {"poly": {"degree": 3}}, "ci": 0.95, "bandwidth": 0.75,
     "degree": 2, "n": 200, "seed": 7, "x_bins": 10, "x_estimator": "mean", "output": "residuals",
     "inject_zero_ref": True, "inject_metrics": False, "groupby": "g", "name": "fit", "x_range": [0.0, 10.0]},
    {"type": "aggregate", "ops": [{"field": "v", "fn": "q3", "as": "q"}], "groupby": ["g", "h"], "name": "a"},
    {"type": "summary", "field": "v", "groupby": ["g"], "error_fn": "stderr", "ci": 0.9, "n_boot": 100, "seed": 3,
     "name": "s"},
    {"type": "outliers", "field": "v", "groupby": [], "extent": 3.0, "name": "o"},
    {"type": "error_extent", "field": "v", "groupby": ["g"], "method": "iqr", "seed": 0, "n_boot": 1000},
    {"type": "box_stats", "field": "v", "groupby": [], "whisker_extent": "min-max", "name": "b"},
    {"type": "violin", "field": "y", "groupby": [], "bandwidth": {"kind": "silverman"}, "bw_adjust": 1.0, "n": 256,
     "width": 0.4},
    {"type": "kde2_d", "x": "a", "y": "b", "bandwidth": {"kind": "scott"}, "n": 128, "extent": [0.0, 1.0, 0.0, 2.0],
     "groupby": "g", "name": "d"},
    {"type": "contour", "thresholds": 6, "fill": False, "smooth": True, "name": "c"},
    {"type": "qq", "field": "v", "distribution": "uniform", "dequantize": True, "emit_line": False, "seed": 9},
    {"type": "linkage", "method": "average", "metric": "cosine", "axis": "columns", "z_score": "rows",
     "standard_scale": "columns", "name": "l"},
    {"type": "raster", "x": "a", "y": "b", "aggregate": "sum", "field": "w", "resolution": [640, 480],
     "min_count": 2, "log_scale": True, "name": "r"},
    {"type": "hex", "x": "a", "y": "b", "bin_size": 12.5, "aggregate": "count", "field": "w", "name": "h"},
    {"type": "swarm", "category": "c", "value": "v", "point_size": 4.0, "spacing": 1.5, "side": "left",
     "orient": "horizontal", "dodge": "d", "name": "s"},
    {"type": "unpivot", "id_vars": ["id"], "value_vars": ["a", "b"], "var_name": "k", "value_name": "v", "name": "u"},
    {"type": "reorder", "by": "i", "drop_index": False, "from": "x", "name": "r"},
    {"type": "reference_line", "x_field": "a", "y_field": "b", "x": [0.0, 1.0], "y": [0.0, 1.0], "name": "ref"},
    {"type": "letter_value", "value": "v", "group": "g", "k_depth": {"type": "proportion", "p": 0.007},
     "outlier_threshold": 1.5, "name": "lv", "sort": {"op": "median", "order": "desc"}},
    {"type": "logistic", "x": "a", "y": "b", "n_grid": 100, "ci": 0.95, "max_iter": 25, "tol": 0.001, "name": "l"},
    {"type": "glm", "x": "a", "y": "b", "family": "poisson", "link": "log", "n_grid": 100, "ci": 0.95, "max_iter": 25,
     "tol": 0.001, "name": "g1"},
    {"type": "robust", "x": "a", "y": "b", "n_grid": 100, "ci": 0.9, "huber_c": 1.345, "max_iter": 25, "tol": 0.001,
     "output": "fitted", "inject_zero_ref": False, "inject_metrics": True, "name": "r", "x_range": [-1.0, 1.0]},
    {"type": "identity", "name": "i"},
    {"type": "filter", "predicate": "datum.x > 1", "name": "f", "param": "p"},
    {"type": "calculate", "as_field": "z", "expr": "datum.x * 2", "name": "c"},
    {"type": "fold", "fields": ["a", "b"], "as_": ["k", "v"], "name": "f"},
    {"type": "pivot", "field": "k", "value": "v", "groupby": ["g"], "limit": 5, "op": "mean", "name": "p"},
    {"type": "join_aggregate", "aggregates": [{"field": "v", "fn": "sum", "as": "s"}], "groupby": ["g"], "name": "j"},
    {"type": "data_window", "ops": [{"op": "lag", "field": "v", "as": "prev", "param": -1}, {"op": "rank", "as": "r"}],
     "sort": ["t"], "groupby": ["g"], "frame": [None, 0], "name": "w"},
    {"type": "density_data", "field": "v", "bandwidth": 0.5, "groupby": ["g"], "extent": [0.0, 1.0], "steps": 50,
     "cumulative": True, "as_": ["value", "density"], "name": "d"},
    {"type": "regression_data", "x": "a", "y": "b", "method": "poly", "order": 3, "groupby": ["g"], "as_": ["x", "y"],
     "name": "r"},
    {"type": "loess_data", "x": "a", "y": "b", "bandwidth": 0.3, "groupby": ["g"], "as_": ["x", "y"], "name": "l"},
    {"type": "impute", "field": "y", "method": "mean", "value": 0.0, "groupby": ["g"], "key": "k", "name": "i"},
    {"type": "flatten", "fields": ["xs"], "as_": ["x"], "name": "f"},
    {"type": "sample", "n": 100, "seed": 42, "name": "s"},
    {"type": "top_k", "n": 3, "field": "v", "op": "sum", "sort": "ascending", "name": "t"},
    {"type": "data_stack", "field": "v", "groupby": ["g"], "sort": ["s"], "as_": ["y0", "y1"], "offset": "normalize",
     "name": "st"},
    {"type": "time_unit", "field": "t", "unit": "month", "utc": True, "as_": "m", "name": "tu"},
    {"type": "data_bin", "field": "v", "as_": "b", "maxbins": 20, "step": 0.5, "nice": True, "name": "db"},
    {"type": "data_aggregate", "aggregates": [{"field": "v", "fn": "distinct", "as": "d"}], "groupby": ["g"],
     "name": "da"},
]

TAGS = [t["type"] for t in FULL]


def roundtrip(testing, value):
    return testing.transforms_roundtrip(json.dumps(value))


def test_all_variants_in_tag_order():
    assert len(FULL) == 42
    assert TAGS[:4] == ["bin", "bin_2d", "kde", "smooth"] and TAGS[10] == "kde2_d" and TAGS[41] == "data_aggregate"


@pytest.mark.parametrize("record", FULL, ids=TAGS)
def test_full_record_round_trip(testing, record):
    out = roundtrip(testing, [record])
    assert json.loads(out) == [record]
    # key order and compactness: the writer's text equals the compact dump of the record
    assert out == json.dumps([record], separators=(",", ":"))
    assert roundtrip(testing, json.loads(out)) == out


@pytest.mark.parametrize("record", FULL, ids=TAGS)
def test_array_form_reads_as_object_form(testing, record):
    array = [record["type"]] + [v for k, v in record.items() if k != "type"]
    assert roundtrip(testing, [array]) == roundtrip(testing, [record])


def test_whole_list_round_trip(testing):
    out = roundtrip(testing, FULL)
    assert json.loads(out) == FULL


def test_random_strings_and_numbers(testing):
    rng = random.Random(7)
    alphabet = ["a", "\"", "\\", "/", "\n", "\x01", "\x7f", "é", "€", "😀", " "]
    for _ in range(200):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(6)))
        num = rng.choice([rng.uniform(-1e6, 1e6), rng.random() * 1e-7, 1e16 * rng.random() * 100, -0.0, 3.0])
        rec = {"type": "impute", "field": text, "method": text, "value": num}
        out = json.loads(roundtrip(testing, [rec]))[0]
        assert out["field"] == text and out["method"] == text
        assert out["value"] == num and math.copysign(1, out["value"]) == math.copysign(1, num)


@pytest.mark.parametrize(
    "text,message",
    [
        ("", "EOF while parsing a value at line 1 column 0"),
        ("[", "EOF while parsing a list at line 1 column 1"),
        ("{}", "invalid type: map, expected a sequence at line 1 column 0"),
        ("[] x", "trailing characters at line 1 column 4"),
        ("[[]]", "missing field `type` at line 1 column 3"),
        ('[{"type":"identity","type":"filter"}]', "duplicate field `type` at line 1 column 26"),
        ('[{"type":5}]', "invalid type: integer `5`, expected variant identifier at line 1 column 10"),
        ('["identity"]', 'invalid type: string "identity", expected internally tagged enum TransformSpec at line 1 column 11'),
        ("[null]", "invalid type: null, expected internally tagged enum TransformSpec at line 1 column 5"),
        ('[{"type":"bin"}]', "missing field `field` at line 1 column 15"),
        ('[["bin"]]', "invalid length 1, expected struct variant TransformSpec::BinSpec with 10 elements at line 1 column 8"),
        ('[{"type":"kde","bandwidth":{"kind":"scott"}}]', "missing field `field` at line 1 column 44"),
        ('[\n  {"type": "sample", "n": -1}\n]', "invalid value: integer `-1`, expected usize at line 2 column 29"),
        ('[{"type":"glm","x":"a","y":"b","family":"gaussian","link":null}]',
         "invalid type: null, expected string or map at line 1 column 63"),
        ('[{"type":"box_stats","field":"v","whisker_extent":true}]',
         "data did not match any variant of untagged enum WhiskerExtent at line 1 column 55"),
        ('[{"type":"smooth","method":"poly"}]',
         'invalid type: string "poly", expected struct SmoothMethod at line 1 column 34'),
        ('[{"type":"data_window","ops":[],"frame":[0.5]}]',
         "invalid type: floating point `0.5`, expected i64 at line 1 column 46"),
        ('[{"type":"filter","predicate":NaN}]', "expected value at line 1 column 31"),
        ('[{"type":"filter","predicate":"p",}]', "trailing comma at line 1 column 35"),
        ('[{"type":"filter","predicate":"p"},]', "trailing comma at line 1 column 36"),
        ('[{"type":"filter" "predicate":"p"}]', "expected `,` or `}` at line 1 column 19"),
        ('[{"type":"Filter"}]', None),
    ],
)
def test_messages(testing, text, message):
    with pytest.raises(ValueError) as info:
        testing.transforms_roundtrip(text)
    if message is None:
        assert str(info.value).startswith("unknown variant `Filter`, expected one of `bin`, `bin_2d`, `kde`,")
        assert str(info.value).endswith("`data_bin`, `data_aggregate` at line 1 column 17")
    else:
        assert str(info.value) == message


@pytest.mark.parametrize(
    "record,written",
    [
        ({"type": "bin", "field": "a"}, {"type": "bin", "field": "a", "nice": True, "cumulative": False, "shared_extent": False}),
        ({"type": "contour"}, {"type": "contour", "thresholds": 6, "fill": False, "smooth": True}),
        (["contour", 10, True], {"type": "contour", "thresholds": 10, "fill": True, "smooth": True}),
        ({"type": "hex", "x": "a", "y": "b", "color": [1, 2]}, {"type": "hex", "x": "a", "y": "b", "aggregate": "count"}),
        ({"type": "sample", "n": 10}, {"type": "sample", "n": 10, "seed": 42}),
        ({"type": "unpivot"}, {"type": "unpivot", "id_vars": [], "var_name": "variable", "value_name": "value"}),
        ({"type": "fold", "fields": ["a"], "as": ["k", "v"]}, {"type": "fold", "fields": ["a"], "as_": ["key", "value"]}),
        ({"type": "box_stats", "field": "v", "whisker_extent": -2},
         {"type": "box_stats", "field": "v", "groupby": [], "whisker_extent": -2.0}),
        ({"type": "letter_value", "value": "v", "k_depth": {"type": 1, "p": 0.01}, "sort": ["sum", "asc"]},
         {"type": "letter_value", "value": "v", "k_depth": {"type": "proportion", "p": 0.01}, "outlier_threshold": 1.5,
          "sort": {"op": "sum", "order": "asc"}}),
        ({"type": "aggregate", "ops": [["v", {"median": {}}, "m"]]},
         {"type": "aggregate", "ops": [{"field": "v", "fn": "median", "as": "m"}], "groupby": []}),
        ({"type": "raster", "x": "a", "y": "b", "resolution": 512},
         {"type": "raster", "x": "a", "y": "b", "aggregate": "count", "resolution": 512, "log_scale": False}),
    ],
)
def test_defaults_written(testing, record, written):
    assert json.loads(roundtrip(testing, [record])) == [written]


def _constructor_calls():
    """Every valid call of the constructor table, by class (the 42 transform classes)."""
    from transform_constructor_table import CASES

    calls = {  # (the table's calls of these four give a text where a list is asked)
        "DataFold": ["(['a'])", "(['a', 'b'], as_key='k')"], "Flatten": ["(['a'])", "(['a'], as_=['b'])"],
        "DataStack": ["('a', ['g'])", "('a', ['g'], offset='center')"],
        "TimeUnit": ["('a', 'month')", "('a', 'month', utc=True, as_='m')"]}
    for cls, call, outcome in CASES:
        if outcome.startswith("repr:") and cls != "AggregateOp":
            calls.setdefault(cls, []).append(call)
    return calls


CALLS = _constructor_calls()


def _given(cls, call):
    """The parameters a call gives (by name)."""
    import tarvex

    sig = getattr(tarvex, cls).__text_signature__.strip("()")
    positional = [p.strip() for p in sig.split("*")[0].split(",") if p.strip()]
    got = {}
    eval(f"grab{call}", {**vars(tarvex), "grab": lambda *a, **k: got.update(a=a, k=k)})
    keys = {"from_": "from", "as_key": "as_", "as_value": "as_"}  # parameters named apart from their keys
    return {keys.get(p, p) for p in positional[:len(got["a"])] + list(got["k"])}


def test_every_transform_class_has_constructor_calls():
    assert len(CALLS) == 42


@pytest.mark.parametrize("cls", sorted(CALLS))
def test_a_stored_transform_takes_the_constructors_defaults(cls):
    # A key left out of a stored record takes what the constructor gives the argument left out
    # (a stored Smooth drew no band, a stored Glm of the binomial family was refused for its
    # identity link): the record the constructor makes equals the stored record read back with
    # every key the call did not give left out, one at a time and all at once.
    import tarvex

    def record(obj):
        return json.loads(tarvex.ChartSpec(mark="point", transforms=[obj]).to_json())["transforms"][0]

    def stored(rec):
        return json.loads(tarvex.ChartSpec(mark="point", transforms_json=json.dumps([rec])).to_json())["transforms"][0]

    for call in CALLS[cls]:
        made = record(eval(f"{cls}{call}", vars(tarvex)))
        given = _given(cls, call)
        kept = {"type"} | given
        for key in [k for k in made if k not in kept]:
            try:
                back = stored({k: v for k, v in made.items() if k != key})
            except ValueError as e:  # a key the stored form requires (a DataWindow's ops)
                assert f"the key \"{key}\" is missing" in str(e)
                kept.add(key)
                continue
            assert back == made, (call, key)
        assert stored({k: v for k, v in made.items() if k in kept}) == made, call


def test_a_stored_smooth_draws_the_band_of_the_constructors():
    import warnings

    import pyarrow as pa
    import tarvex

    data = pa.table({"x": [float(i) for i in range(20)], "y": [(i % 7) + i / 2 for i in range(20)]})
    charts = [tarvex.ChartSpec(mark="area", x="x", y="ci_lower", y2="ci_upper", **kw) for kw in (
        {"transforms_json": '[{"type": "smooth", "x": "x", "y": "y", "method": "lm"}]'},
        {"transforms": [tarvex.Smooth("x", "y", method="lm")]})]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        stored, made = (tarvex.render_svg(c, data, viewport=(240, 180)) for c in charts)
    assert stored == made and "<path" in stored
    # a Smooth without a band is stored with ci null, and reads back without one
    none = tarvex.ChartSpec(mark="line", transforms=[tarvex.Smooth("x", "y", ci=None)])
    assert json.loads(none.to_json())["transforms"][0]["ci"] is None
    assert tarvex.ChartSpec.from_json(none.to_json()) == none
