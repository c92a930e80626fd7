"""The relational transform classes: signatures, docstrings, representations, equality and
constructor checks, and their round trip through a chart's transform list."""
import json

import pytest

import tarvex

SIGNATURES = {
    "Bin": "(field, *, bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False, "
           "shared_extent=False, groupby=None, name=None)",
    "Aggregate": "(ops, *, groupby=None, name=None)",
    "Unpivot": '(*, id_vars=..., value_vars=None, var_name="variable", value_name="value", name=None)',
    "Reorder": "(by, *, drop_index=True, from_=None, name=None)",
    "DataFold": '(fields, *, as_key="key", as_value="value", name=None)',
    "DataPivot": '(field, value, *, groupby=None, limit=None, op="sum", name=None)',
    "JoinAggregate": "(*, name=None)",
    "DataWindow": "(*, name=None)",
    "Impute": '(field, *, method="value", value=None, name=None)',
    "Flatten": "(fields, *, as_=None, name=None)",
    "Sample": "(n, *, seed=42, name=None)",
    "TopK": '(n, field, *, op="sum", sort="descending", name=None)',
    "DataStack": '(field, groupby, *, offset="zero", name=None)',
    "TimeUnit": "(field, unit, *, utc=False, as_=None, name=None)",
    "DataBin": "(field, *, as_=None, maxbins=None, step=None, nice=True, name=None)",
    "DataAggregate": "(*, groupby=None, name=None)",
    "AggregateOp": "(field, fn_, as_)",
}

# The classes whose docstring once was the signature line alone (three of them come with the
# density and regression transforms): each now says what it does.
ONCE_UNDESCRIBED = ["DataFilter", "DataCalculate", "DataFold", "DataPivot",
                    "DensityData", "RegressionData", "LoessData", "Impute", "Flatten", "Sample", "TopK",
                    "DataStack", "TimeUnit", "DataBin"]


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_signatures(name):
    cls = getattr(tarvex, name)
    assert cls.__text_signature__ == SIGNATURES[name]
    assert cls.__module__ == "tarvex._core"


@pytest.mark.parametrize("name", ["Bin", "Aggregate", "Unpivot", "Reorder", "AggregateOp", "DataWindow",
                                  "JoinAggregate", "DataAggregate"] + ONCE_UNDESCRIBED)
def test_described_classes(name):
    assert len(getattr(tarvex, name).__doc__) > 50


def test_data_window_docstring_says_what_a_partition_is():
    doc = " ".join(tarvex.DataWindow.__doc__.split())
    assert "A partition is every row of one group, wherever its rows stand" in doc


def test_unpivot_docstring():
    doc = tarvex.Unpivot.__doc__.lower()
    for word in ("melt", "wide-to-long", "var_name", "value_name", "id_vars", "value_vars", "compatible"):
        assert word in doc


OP = tarvex.AggregateOp("v", "mean", "m")

REPRS = [
    (lambda: tarvex.Bin("x"), "Bin(field='x', bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False)"),
    (lambda: tarvex.Bin("x", bin_count=10, bin_width=2.5, extent=(0, 10), nice=False, cumulative=True, groupby="g"),
     "Bin(field='x', bin_count=Some(10), bin_width=Some(2.5), extent=Some((0.0, 10.0)), nice=False, cumulative=True)"),
    (lambda: tarvex.Bin("x", bin_width=1e-5, extent=(-1e16, 3)),
     "Bin(field='x', bin_count=None, bin_width=Some(1e-5), extent=Some((-1e16, 3.0)), nice=True, cumulative=False)"),
    (lambda: tarvex.Aggregate([OP, OP], groupby=["cut", "color"]), 'Aggregate(ops=[2 ops], groupby=["cut", "color"])'),
    (lambda: tarvex.Aggregate([OP]), "Aggregate(ops=[1 ops], groupby=[])"),
    (lambda: tarvex.Unpivot(), "Unpivot(id_vars=[], value_vars=None, var_name='variable', value_name='value')"),
    (lambda: tarvex.Unpivot(id_vars=("id",), value_vars=['a"b'], var_name="k", value_name="v"),
     "Unpivot(id_vars=[\"id\"], value_vars=Some([\"a\\\"b\"]), var_name='k', value_name='v')"),
    (lambda: tarvex.Reorder("idx"), "Reorder(by='idx', drop_index=true, from=None)"),
    (lambda: tarvex.Reorder("idx", drop_index=False, from_='lin"k'),
     "Reorder(by='idx', drop_index=false, from=Some(\"lin\\\"k\"))"),
    (lambda: tarvex.DataFold(["a", "b"]), 'DataFold(fields=["a", "b"])'),
    (lambda: tarvex.DataPivot("k", "v", op="mean"), "DataPivot(field='k', value='v')"),
    (lambda: tarvex.JoinAggregate(name="j"), "JoinAggregate(...)"),
    (lambda: tarvex.DataWindow(), "DataWindow(...)"),
    (lambda: tarvex.Impute("v", method="mode"), "Impute(field='v', method='mode')"),
    (lambda: tarvex.Flatten(["a", "b\\c"]), 'Flatten(fields=["a", "b\\\\c"])'),
    (lambda: tarvex.Sample(3), "Sample(n=3)"),
    (lambda: tarvex.TopK(5, "cat"), "TopK(n=5, field='cat')"),
    (lambda: tarvex.DataStack("v", ["g"], offset="center"), "DataStack(field='v', offset='center')"),
    (lambda: tarvex.TimeUnit("t", "month"), "TimeUnit(field='t', unit='month')"),
    (lambda: tarvex.DataBin("price"), "DataBin(field='price')"),
    (lambda: tarvex.DataAggregate(groupby=["g"]), "DataAggregate(...)"),
]


@pytest.mark.parametrize("make,text", REPRS)
def test_reprs(make, text):
    assert repr(make()) == text


@pytest.mark.parametrize(
    "make,message",
    [
        (lambda: tarvex.Bin(""), "Bin: field must be non-empty"),
        (lambda: tarvex.Bin("x", bin_count=0), "Bin: bin_count must be > 0"),
        (lambda: tarvex.Bin("x", bin_count=1_000_001), "Bin: bin_count must be <= 1000000"),
        (lambda: tarvex.Bin("x", bin_width=0), "Bin: bin_width must be a positive finite number"),
        (lambda: tarvex.Bin("x", bin_width=float("nan")), "Bin: bin_width must be a positive finite number"),
        (lambda: tarvex.Bin("x", bin_width=float("inf")), "Bin: bin_width must be a positive finite number"),
        (lambda: tarvex.Bin("x", extent=(1, 1)), "Bin: extent must be (lo, hi) with lo < hi and both finite"),
        (lambda: tarvex.Bin("x", extent=(0, float("inf"))), "Bin: extent must be (lo, hi) with lo < hi and both finite"),
        (lambda: tarvex.Aggregate((OP,)), "Aggregate: ops must be a list of AggregateOp"),
        (lambda: tarvex.Aggregate([]), "Aggregate: ops must be non-empty"),
        (lambda: tarvex.Aggregate([OP, "mean"]), "Aggregate: ops[1] must be an AggregateOp"),
        (lambda: tarvex.Aggregate([OP], groupby=["a", "b", "a"]), "Aggregate: duplicate groupby field 'a'"),
        (lambda: tarvex.Unpivot(var_name=""), "Unpivot: var_name and value_name must be non-empty"),
        (lambda: tarvex.Unpivot(value_name=""), "Unpivot: var_name and value_name must be non-empty"),
        (lambda: tarvex.Reorder(""), "Reorder: by must be non-empty"),
        (lambda: tarvex.DataFold([]), "DataFold: fields must be non-empty"),
        (lambda: tarvex.DataPivot("k", "v", op="median"),
         "DataPivot: unknown op 'median'; expected sum|mean|count|min|max|first|last (closest: 'mean')"),
        (lambda: tarvex.Flatten(()), "Flatten: fields must be non-empty"),
        (lambda: tarvex.Sample(0), "Sample: n must be > 0"),
        (lambda: tarvex.TopK(1, "x", op="median"), "TopK: unknown op 'median'; expected count|mean|sum|min|max (closest: 'mean')"),
        (lambda: tarvex.TopK(1, "x", sort="up"), "TopK: unknown sort 'up'; expected ascending|asc|descending|desc"),
        (lambda: tarvex.TopK(1, "x", op="median", sort="up"),
         "TopK: unknown op 'median'; expected count|mean|sum|min|max (closest: 'mean')"),
        (lambda: tarvex.Aggregate([], groupby=["a", "a"]), "Aggregate: ops must be non-empty"),
        (lambda: tarvex.DataStack("v", [], offset="Zero"),
         'DataStack: offset="Zero" is not valid. Expected one of "zero", "normalize", "center" (closest: \'zero\')'),
        (lambda: tarvex.TimeUnit("t", "Year"),
         "TimeUnit: unknown unit 'Year'; expected year|quarter|month|week|day|day_of_week|hour|minute|second "
         "(closest: 'year')"),
        (lambda: tarvex.Impute("v", value=float("nan")), "value must be a finite number"),
        (lambda: tarvex.DataBin("v", step=float("inf")), "DataBin: step must be a positive finite number"),
    ],
)
def test_constructor_checks(make, message):
    with pytest.raises(ValueError) as e:
        make()
    assert str(e.value) == message


@pytest.mark.parametrize(
    "make,message",
    [
        (lambda: tarvex.Bin(1), "argument 'field': 'int' object is not an instance of 'str'"),
        (lambda: tarvex.Bin("x", nice=None), "argument 'nice': 'None' is not an instance of 'bool'"),
        (lambda: tarvex.Bin("x", extent={0, 1}), "argument 'extent': 'set' object is not an instance of 'tuple'"),
        (lambda: tarvex.Bin("x", groupby=["g"]), "argument 'groupby': 'list' object is not an instance of 'str'"),
        (lambda: tarvex.Aggregate([OP], groupby="g"), "argument 'groupby': a str is not accepted as a sequence of items"),
        (lambda: tarvex.DataStack("v", "g"), "argument 'groupby': a str is not accepted as a sequence of items"),
        (lambda: tarvex.Unpivot(id_vars=None), "argument 'id_vars': 'None' is not an instance of 'Sequence'"),
        (lambda: tarvex.Sample(2.0), "argument 'n': 'float' object cannot be interpreted as an integer"),
        (lambda: tarvex.TopK(), "TopK.__new__() missing 2 required positional arguments: 'n' and 'field'"),
        (lambda: tarvex.DataWindow("w"), "DataWindow.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: tarvex.DataBin("x", maxbins=1.5), "argument 'maxbins': 'float' object cannot be interpreted as an integer"),
    ],
)
def test_argument_errors(make, message):
    with pytest.raises(TypeError) as e:
        make()
    assert str(e.value) == message


def test_a_pair_is_taken_as_a_list():
    assert tarvex.Bin("x", extent=[0, 1]) == tarvex.Bin("x", extent=(0.0, 1.0))


U64 = "expected an integer from 0 to 18446744073709551615, got"


def test_negative_integers_are_refused_naming_the_argument():
    with pytest.raises(ValueError, match=f"^argument 'n': {U64} -1$"):
        tarvex.Sample(-1)
    with pytest.raises(ValueError, match=f"^argument 'n': {U64} -2$"):
        tarvex.TopK(-2, "x")


def test_equality():
    assert tarvex.Bin("x", bin_count=3) == tarvex.Bin("x", bin_count=3)
    assert tarvex.Bin("x", bin_count=3) != tarvex.Bin("x", bin_count=3, name="n")
    assert tarvex.Aggregate([OP], groupby=["g"]) == tarvex.Aggregate([tarvex.AggregateOp("v", "mean", "m")], groupby=["g"])
    assert tarvex.Aggregate([OP]) != tarvex.Aggregate([tarvex.AggregateOp("v", "sum", "m")])
    assert tarvex.Unpivot(id_vars=["a"]) == tarvex.Unpivot(id_vars=["a"])
    assert tarvex.Reorder("i") == tarvex.Reorder("i") and tarvex.Reorder("i") != tarvex.Reorder("i", from_="x")
    with pytest.raises(TypeError):
        tarvex.Reorder("i") < tarvex.Reorder("i")
    assert (tarvex.Bin("x") == 1) is False
    for cls in (tarvex.Bin, tarvex.Aggregate, tarvex.Unpivot, tarvex.Reorder):
        assert cls.__hash__ is None
    # identity equality and hashing for the others
    a, b = tarvex.DataFold(["a"]), tarvex.DataFold(["a"])
    assert a == a and a != b and len({a, b}) == 2
    assert tarvex.Sample(3) != tarvex.Sample(3)


def test_chart_round_trip():
    transforms = [
        tarvex.Bin("x", bin_count=4, groupby="g", name="hist"),
        tarvex.Aggregate([OP], groupby=["g"]),
        tarvex.Unpivot(id_vars=["id"]),
        tarvex.Reorder("i", from_="lk"),
        tarvex.DataFold(["a", "b"], as_key="k"),
        tarvex.DataPivot("k", "v", limit=2),
        tarvex.JoinAggregate(),
        tarvex.DataWindow(name="w"),
        tarvex.Impute("v", method="mean"),
        tarvex.Flatten(["l"], as_=["e"]),
        tarvex.Sample(10, seed=7),
        tarvex.TopK(3, "c", op="count", sort="asc"),
        tarvex.DataStack("v", ["g"], offset="normalize"),
        tarvex.TimeUnit("t", "week", utc=True, as_="wk"),
        tarvex.DataBin("p", maxbins=20, step=0.5, nice=False),
        tarvex.DataAggregate(groupby=["g"]),
    ]
    chart = tarvex.ChartSpec(mark="point", transforms=transforms)
    back = chart.transforms
    assert [type(t) for t in back] == [type(t) for t in transforms]
    assert [repr(t) for t in back] == [repr(t) for t in transforms]
    assert back[0] == transforms[0] and back[3] == transforms[3]
    again = tarvex.ChartSpec.from_json(chart.to_json())
    assert again == chart
    written = json.loads(chart.to_json())["transforms"]
    assert written[10] == {"type": "sample", "n": 10, "seed": 7}
    assert written[11] == {"type": "top_k", "n": 3, "field": "c", "op": "count", "sort": "asc"}
    assert written[12]["as_"] == ["y0", "y1"] and written[12]["offset"] == "normalize"
    assert written[4]["as_"] == ["k", "value"]


@pytest.mark.parametrize("name", ["JoinAggregate", "DataAggregate", "DataWindow"])
def test_docstring_example_renders(name):
    """Each class says where its operations go, with an example that draws."""
    import doctest
    doc = getattr(tarvex, name).__doc__
    assert "transforms_json" in doc
    example = doctest.DocTestParser().get_doctest(doc, {}, name, None, 0)
    assert doctest.DocTestRunner().run(example, clear_globs=False).failed == 0
    assert "<svg" in example.globs["svg"]
