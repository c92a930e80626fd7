"""The JSON form of the chart description from Python: seeded random round trips over every
record kind and all 42 transform variants, and reading errors with their positions."""
import json

import pytest

from tarvex._core import ChartSpec

N_TRANSFORMS = 42


@pytest.mark.parametrize("seed", range(1, 201))
def test_random_chart_round_trip(testing, seed):
    text = testing.random_chart_json(seed)
    chart = ChartSpec.from_json(text)
    assert chart.to_json() == text  # reading what was written and writing again gives the same bytes
    assert ChartSpec.from_json(chart.to_json()) == chart
    doc = json.loads(text)
    assert list(doc)[:3] == ["data", "mark", "encoding"]
    assert chart.mark == doc["mark"] and chart.data == doc["data"]["name"]
    if "layers" in doc:
        assert chart.layers == doc["layers"]
    if "coord" in doc:
        assert chart.coord == doc["coord"]
    if "position" in doc:
        assert chart.position == doc["position"]


@pytest.mark.parametrize("tag", range(N_TRANSFORMS))
def test_every_transform_variant_through_chart_spec(testing, tag):
    for seed in range(5):
        element = testing.random_transform_json(seed * 100 + tag, tag)
        chart = ChartSpec(mark="point", transforms_json="[" + element + "]")
        written = json.loads(chart.to_json())["transforms"]
        assert written == [json.loads(element)]
        assert ChartSpec.from_json(chart.to_json()) == chart
        # the array form reads to the same value as the object form
        assert testing.transforms_roundtrip("[" + element + "]") == "[" + element + "]"


def test_object_form_and_array_form_read_alike(testing):
    pairs = [
        ("title", '{"text":"t","font_size":12.0}', '["t",null,null,null,12.0]'),
        ("facet", '{"field":"g","mode":{"kind":"wrap","ncols":2}}', '["g",null,{"kind":"wrap","ncols":2}]'),
        ("layer", '{"mark":"rule"}', '["rule"]'),
    ]
    for kind, obj, arr in pairs:
        a, b = testing.spec_outcome(kind, obj), testing.spec_outcome(kind, arr)
        assert a == b and not a.startswith(("invalid", "missing")), (kind, a, b)


# The reader's own messages (the engine's readers of whole texts), and for a chart stored by the
# caller, the message from_json gives: where the value stands in their text and what it takes in
# their words (a syntax error keeps its line and column).
@pytest.mark.parametrize(
    "kind, text, message, stored",
    [
        ("chart", "{}", "missing field `mark` at line 1 column 2", 'the key "mark" is missing'),
        ("chart", '{"Mark":"point"}', "missing field `mark`; 'Mark' was given, which is not a key read here (closest "
         "accepted key: 'mark') at line 1 column 16", 'the key "mark" is missing; \'Mark\' was given, which is not a '
         "key read here (closest accepted key: 'mark')"),
        ("chart", '{"mark":"point","mark":"line"}', "duplicate field `mark` at line 1 column 22",
         'the key "mark" is given twice'),
        ("chart", '{"mark":"bar","params":5}', "invalid type: integer `5`, expected a sequence at line 1 column 24",
         "params: expected an array; got 5"),
        ("chart", '{"mark":"bar","layers":"x"}', 'invalid type: string "x", expected a sequence at line 1 column 26',
         'layers: expected an array; got the text "x"'),
        ("chart", '{"mark":{"area":1}}', "invalid type: integer `1`, expected unit at line 1 column 17",
         "mark: expected null; got 1"),
        ("chart", "[]", "invalid length 1, expected struct ChartSpec with 16 elements at line 1 column 2",
         'expected a chart: an object with its "mark", as {"mark": "point", "encoding": {"x": {"field": "a"}}}; got an '
         "array of 1 value"),
        ("chart", '{"mark":"point"} x', "trailing characters at line 1 column 18", None),
        ("chart", '"chart"', 'invalid type: string "chart", expected struct ChartSpec at line 1 column 7',
         'expected a chart: an object with its "mark", as {"mark": "point", "encoding": {"x": {"field": "a"}}}; got the '
         'text "chart"'),
        ("chart", "", "EOF while parsing a value at line 1 column 0", None),
        ("chart", '{"mark":"bar","axis_y":1}', "invalid type: integer `1`, expected a boolean at line 1 column 24",
         "axis_y: expected true or false; got 1"),
        ("chart", '{"mark":"bar","position":{"type":"jitter"}}',
         'missing field `axis`: a jitter names the axis it spreads the marks along, one of [x, y, both], as '
         '{"type": "jitter", "axis": "x"} at line 1 column 43',
         'position: the key "axis" is missing: a jitter names the axis it spreads the marks along, one of [x, y, '
         'both], as {"type": "jitter", "axis": "x"}'),
        ("chart", '{"mark":"bar",\n"facet":{"field":1}}', "invalid type: integer `1`, expected a string at line 2 column 18",
         "facet.field: expected a text; got 1"),
        ("chart", '{"mark":"bar",}', "trailing comma at line 1 column 15", None),
        ("chart", '{"mark":"bar","x":NaN}', "expected value at line 1 column 19", None),
        ("layer", "[]", "invalid length 0, expected struct Layer with 8 elements at line 1 column 2", None),
        ("layer", '{"encoding":{}}', "missing field `mark` at line 1 column 15", None),
        ("transforms", "null", "invalid type: null, expected a sequence at line 1 column 4", None),
        ("transforms", "[] []", "trailing characters at line 1 column 4", None),
    ],
)
def test_reading_errors(testing, kind, text, message, stored):
    assert testing.spec_outcome(kind, text) == message
    if kind == "chart":
        with pytest.raises(ValueError) as info:
            ChartSpec.from_json(text)
        assert str(info.value) == (stored or message)


def test_nesting_budget_and_ignored_values():
    deep_ignored = '{"mark":"bar","zoom":' + "[" * 100_000 + "]" * 100_000 + "}"
    assert ChartSpec.from_json(deep_ignored) == ChartSpec(mark="bar")
    with pytest.raises(ValueError, match="^EOF while parsing a list at line 1 column"):
        ChartSpec.from_json('{"mark":"bar","zoom":' + "[" * 1_000_000)
    # chart, encoding and channel objects open three levels: 124 arrays reach the 127 allowed
    def nested(n):
        return '{"mark":"bar","encoding":{"x":{"field":"a","sort":' + "[" * n + "]" * n + "}}}"

    assert ChartSpec.from_json(nested(124)).x.sort is not None
    with pytest.raises(ValueError, match="^encoding.x.sort: recursion limit exceeded at line 1 column"):
        ChartSpec.from_json(nested(125))
