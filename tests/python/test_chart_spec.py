"""ChartSpec and EncodingSpec from Python: construction, properties, JSON, repr, equality."""
import json
import math

import pytest

from tarvex._core import ChartSpec, EncodingSpec

MARKS = "point line bar area rule text tick rect polygon image ribbon segment arc label geoshape".split()


# ---------------------------------------------------------------- EncodingSpec

def test_encoding_spec_basics():
    e = EncodingSpec("a")
    assert repr(e) == "EncodingSpec(field='a')" and e.field == "a" and e.type_ is None
    assert repr(EncodingSpec("a", "T")) == "EncodingSpec(field='a', type_='temporal')"
    assert repr(EncodingSpec("it's")) == "EncodingSpec(field='it's')"
    assert EncodingSpec(" ").field == " "
    for short, word in zip("QNOT", ["quantitative", "nominal", "ordinal", "temporal"]):
        assert EncodingSpec("a", short).type_ == word == EncodingSpec("a", type_=word).type_
    assert EncodingSpec.__text_signature__ == (
        "(field, type_=None, *, scale=None, title=None, axis=None, legend=None, sort=None, stack=None, "
        "condition=None, impute=None, scheme=None, format=None, format_type=None)")


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        (dict(field=""), ValueError, "field must be non-empty"),
        (dict(field="", type_="bad"), ValueError, "field must be non-empty"),
        (dict(field="a", type_="q"), ValueError,
         "unknown data type 'q'; expected one of [Q, N, O, T, quantitative, nominal, ordinal, temporal] (closest: 'Q')"),
        (dict(field="a", type_="Quantitative"), ValueError,
         "unknown data type 'Quantitative'; expected one of [Q, N, O, T, quantitative, nominal, ordinal, temporal] "
         "(closest: 'quantitative')"),
        (dict(field="a", type_=""), ValueError,
         "unknown data type ''; expected one of [Q, N, O, T, quantitative, nominal, ordinal, temporal]"),
        (dict(field=1), TypeError, "argument 'field': 'int' object is not an instance of 'str'"),
        (dict(field="a", title=2), TypeError, "argument 'title': 'int' object is not an instance of 'str'"),
        (dict(field="a", scale={"type": "linear", "domain": [0, float("nan")]}), ValueError, None),
        (dict(field="a", sort=float("nan")), ValueError, None),
        (dict(field="a", impute={"value": math.inf}), ValueError, None),
        (dict(field="a", axis=[1]), ValueError, None),
    ],
)
def test_encoding_spec_refusals(kwargs, exc, message):
    with pytest.raises(exc) as info:
        EncodingSpec(**kwargs)
    if message:
        assert str(info.value) == message
    elif exc is ValueError:
        name = [k for k in kwargs if k not in ("field", "type_")][0]
        assert str(info.value).startswith(name + ": ")


def test_encoding_spec_json_backed_properties():
    e = EncodingSpec("a", axis={"b": 1, "a": 2}, legend={}, sort=(3, 1), impute={"method": "value"}, stack="zero",
                     scheme="viridis", format=".2f", format_type="number", title="T", condition={"x": 1})
    assert list(e.axis) == ["a", "b"] and e.legend == {}
    assert e.sort == [3, 1] and e.impute == {"method": "value"}
    assert (e.stack, e.scheme, e.format, e.format_type, e.title) == ("zero", "viridis", ".2f", "number", "T")
    assert EncodingSpec("a", sort="ascending").sort == "ascending"
    assert e.axis is not e.axis  # a new object on every read
    e.axis["c"] = 3
    assert "c" not in e.axis
    with pytest.raises(AttributeError):
        e.condition
    with pytest.raises(AttributeError):
        e.field = "b"
    with pytest.raises(TypeError):
        EncodingSpec("a", sort={1, 2})  # json.dumps refuses a set
    with pytest.raises(TypeError):
        hash(e)


def test_encoding_spec_equality():
    assert EncodingSpec("a", "Q", axis={"x": 1}) == EncodingSpec("a", "quantitative", axis={"x": 1})
    assert EncodingSpec("a", condition=1) != EncodingSpec("a", condition=2)
    assert EncodingSpec("a", sort=1) != EncodingSpec("a", sort=1.0)  # integer and float JSON numbers differ
    assert (EncodingSpec("a") == "a") is False
    with pytest.raises(TypeError):
        EncodingSpec("a") < EncodingSpec("b")


# ---------------------------------------------------------------- ChartSpec construction

def test_minimal_chart():
    c = ChartSpec(mark="point")
    assert c.to_json() == '{"data":{"kind":"named","name":"default"},"mark":"point","encoding":{}}'
    assert c.data == "default" and c.x is None and c.transforms == [] and c.layers is None
    assert (c.coord, c.position, c.axis_x, c.axis_y) == (None, None, None, None)
    assert repr(c) == "ChartSpec(mark='point', x=None, y=None, data='default')"


@pytest.mark.parametrize("mark", MARKS)
def test_every_mark(mark):
    assert ChartSpec(mark=mark).mark == mark


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        (dict(mark="Bar"), ValueError,
         "unknown mark 'Bar'; expected one of [point, line, bar, area, rule, text, tick, rect, polygon, image, "
         "ribbon, segment, arc, label, geoshape] (closest: 'bar')"),
        (dict(mark="nope", x=1), ValueError, None),  # the mark is tested before any channel
        (dict(mark="bar", x=1, y=""), TypeError, "x: a channel is a column name (str) or an EncodingSpec, got int"),
        (dict(mark="bar", x=""), ValueError, "encoding field name must be non-empty"),
        (dict(mark="bar", data=""), ValueError, "data name must be non-empty"),
        (dict(mark="bar", transforms=[], transforms_json="[]"), ValueError,
         "provide transforms or transforms_json, not both"),
        (dict(mark="bar", layers=()), ValueError, "layers must be a list"),
        (dict(mark="bar", layers=["x"]), ValueError, "layers[0] must be a dict"),
        (dict(mark="bar", coord="polr"), ValueError,
         "unknown coord kind: 'polr'; expected 'cartesian', 'flip', 'fixed', 'polar', or 'geo' (closest: 'polar')"),
        (dict(mark="bar", title={"subtitle": "s"}), ValueError, 'title: the key "text" is missing'),
        (dict(mark="bar", tooltip_fields=["a"]), TypeError, None),
        (dict(mark="bar", axis_x=0), TypeError, "argument 'axis_x': 'int' object is not an instance of 'bool'"),
        (dict(mark=None), TypeError, "argument 'mark': 'None' is not an instance of 'str'"),
        (dict(x="a"), TypeError, "ChartSpec.__new__() missing 1 required keyword argument: 'mark'"),
        (dict(mark="bar", transforms=(1,)), ValueError, "transforms must be a list"),
        (dict(mark="bar", transforms_json="[{\"type\":\"nope\"}]"), ValueError, None),
        (dict(mark="bar", selections="[1]"), ValueError, None),
        (dict(mark="bar", conditionals="{}"), ValueError, None),
        (dict(mark="bar", params="[", ), ValueError, None),
    ],
)
def test_chart_refusals(kwargs, exc, message):
    with pytest.raises(exc) as info:
        ChartSpec(**kwargs)
    if message:
        assert str(info.value) == message
    text = str(info.value)
    for name in ("transforms_json", "selections", "conditionals", "params"):
        if name in kwargs and exc is ValueError and "not both" not in text:
            assert text.startswith(name)
    if kwargs.get("mark") == "nope":
        assert text.startswith("unknown mark 'nope'")


@pytest.mark.parametrize("kwargs, message", [
    (dict(mark="line", mark_style={"stroke_width": -2}), "mark_style.stroke_width must not be negative, got -2"),
    (dict(mark="line", layers=[{"mark": "point"}, {"mark": "line", "mark_style": {"stroke_width": -0.5}}]),
     "layers[1].mark_style.stroke_width must not be negative, got -0.5"),
])
def test_a_negative_stroke_width_is_refused(kwargs, message):
    # A stroke has no negative width (the SVG would hold one no viewer agrees on).
    with pytest.raises(ValueError) as info:
        ChartSpec(**kwargs)
    assert str(info.value) == message
    text = json.dumps({"mark": "line", **{k: v for k, v in kwargs.items() if k != "mark"}})
    with pytest.raises(ValueError) as info:
        ChartSpec.from_json(text)
    assert str(info.value) == message
    for width in (0.0, -0.0, 1e9):
        assert ChartSpec(mark="line", mark_style={"stroke_width": width}) is not None


def test_unrecognized_transform_objects():
    with pytest.raises(ValueError) as info:
        ChartSpec(mark="bar", transforms=[EncodingSpec("a")])
    assert str(info.value).startswith("transforms[0]: unrecognized transform; expected one of Bin | Bin2D | Kde")
    assert str(info.value).endswith("| DataBin | DataAggregate")
    assert ChartSpec(mark="bar", transforms=[]).transforms == []


def test_dict_arguments_go_through_json():
    with pytest.raises(ValueError) as info:
        ChartSpec(mark="bar", facet=3)
    assert str(info.value).startswith("facet: expected a facet: a dict naming its field and mode") and \
        str(info.value).endswith("; got 3")
    with pytest.raises(ValueError) as info:
        ChartSpec(mark="bar", position={"kind": "jitter", "width": float("nan")})
    assert str(info.value).startswith("position: ")
    with pytest.raises(TypeError):
        ChartSpec(mark="bar", coord={"kind": {1, 2}})


def test_channels_are_copied():
    e = EncodingSpec("a", "N")
    c = ChartSpec(mark="bar", x=e, color=e, y="b")
    assert c.x == e and c.color == e and c.x is not c.x
    assert c.y == EncodingSpec("b")
    assert repr(c) == "ChartSpec(mark='bar', x=EncodingSpec(field='a', type_='nominal'), y=EncodingSpec(field='b'), data='default')"


def test_members_and_properties():
    c = ChartSpec(mark="bar", title="T", coord="cartesian", layers=[], axis_x=False, data="other",
                  transforms_json='[{"type":"identity"},{"type":"identity","name":"n"}]',
                  tooltip_fields='[{"field":"a"}]', chart_description="desc")
    doc = json.loads(c.to_json())
    assert doc["title"] == {"text": "T"} and doc["layers"] == [] and doc["axis_x"] is False
    assert doc["coord"] == c.coord and c.coord["kind"] == "cartesian"
    assert c.layers == [] and c.axis_x is False and c.axis_y is None and c.data == "other"
    assert doc["encoding"] == {"tooltip_fields": [{"field": "a"}]} and doc["chart_description"] == "desc"
    assert repr(c) == "ChartSpec(mark='bar', x=None, y=None, data='other', transforms=[2 item(s)])"
    assert ChartSpec(mark="bar", tooltip_fields="[]").to_json().count('"tooltip_fields":[]') == 1


def test_from_json():
    with pytest.raises(ValueError) as info:
        ChartSpec.from_json('{"encoding":{}}')
    assert str(info.value) == 'the key "mark" is missing'
    with pytest.raises(ValueError, match="trailing characters"):
        ChartSpec.from_json('{"mark":"bar"} x')
    with pytest.raises(TypeError):
        ChartSpec.from_json(b"{}")
    assert ChartSpec.from_json(s='{"mark":"bar"}') == ChartSpec(mark="bar")
    assert ChartSpec.from_json.__text_signature__ == "($cls, s)"


def test_equality_and_hash():
    a = ChartSpec(mark="bar", x="a")
    assert a == ChartSpec(mark="bar", x="a") and a != ChartSpec(mark="bar", x="b")
    assert (a == 3) is False
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)


# ---------------------------------------------------------------- round trips

LAYERS = [
    {"mark": "line", "encoding": {"x": {"field": "t", "type": "temporal"}}, "name": "l1"},
    {"mark": "point", "encoding": {}, "data_source": "other", "blend": "additive"},
]


def test_round_trip_of_a_rich_chart():
    c = ChartSpec(
        mark="bar",
        x=EncodingSpec("a", "O", sort=["b", "a"], axis={"label_angle": -45}),
        y=EncodingSpec("v", "Q", scale={"type": "log", "base": 2}, title="Value"),
        color=EncodingSpec("g", "N", legend={"orient": "top"}, scheme="viridis"),
        tooltip_fields='[{"field":"a"},{"field":"v","format":".1f"}]',
        transforms_json='[{"type":"filter","predicate":"datum.v > 0"},{"type":"sample","n":5,"seed":3}]',
        layers=LAYERS,
        coord={"kind": "polar", "theta": "y"},
        facet={"field": "g", "mode": {"kind": "wrap", "ncols": 3}},
        position={"kind": "dodge"} if False else None,
        title={"text": "T", "subtitle": "S", "font_size": 14.5},
        axis_y=True,
        chart_description="a chart",
    )
    text = c.to_json()
    back = ChartSpec.from_json(text)
    assert back == c and back.to_json() == text
    assert json.loads(text)["layers"] == back.layers


def test_merge_encoding(testing):
    m = testing.merge_encoding
    assert m(None, None) is None
    src = '{"field":"a","type":"nominal","sort":"descending","stack":"zero","axis":{"grid":true},"format":".1f"}'
    assert json.loads(m(None, src)) == json.loads(src)
    out = json.loads(m('{"field":"a"}', src))
    assert out == {"field": "a", "type": "nominal", "axis": {"grid": True}, "format": ".1f"}
    assert json.loads(m('{"field":"a","type":"ordinal","axis":{}}', src)) == {
        "field": "a", "type": "ordinal", "axis": {}, "format": ".1f"}
    assert json.loads(m('{"field":"A"}', src)) == {"field": "A"}
    assert json.loads(m('{"field":"a"}', None)) == {"field": "a"}
    once = m('{"field":"a"}', src)
    assert m(once, src) == once
