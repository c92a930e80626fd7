"""The fifteen scale classes of tarvex._core: signatures, properties, calling kinds, messages,
mapping results, and cross-checks against numpy and datetime."""
import datetime as dt
import math
import types
import weakref

import numpy as np
import pytest

import tarvex._core as core
from registration_order import FULL_ORDER

INF = math.inf
NAN = math.nan

SCALE_NAMES = FULL_ORDER[3:18]

# class -> (constructor signature, [(method, signature, takes arguments)], properties in order)
CLASSES = {
    "LinearScale": ("(*, domain=None, range=None, clamp=False, nice=False, padding=None)",
                    "continuous", ["padding", "domain", "range", "clamp"]),
    "LogScale": ("(*, domain=None, range=None, base=10.0, clamp=False, nice=False, padding=None)",
                 "continuous", ["padding", "domain", "range", "base", "clamp"]),
    "SymlogScale": ("(*, domain=None, range=None, constant=1.0, clamp=False, nice=False, padding=None)",
                    "continuous", ["padding", "domain", "range", "constant", "clamp"]),
    "TimeScale": ("(*, domain, range=None, clamp=False, nice=False, padding=None, utc=False)",
                  "continuous", ["domain", "range", "clamp", "padding", "utc"]),
    "OrdinalScale": ("(*, domain, range=None, padding=0.0)",
                     [("scale", "($self, value)", True), ("invert", "($self, y)", True), ("ticks", "($self)", False),
                      ("nice", "($self)", False)], ["domain", "range", "padding"]),
    "ThresholdScale": ("(*, domain, range)",
                       [("scale", "($self, x)", True), ("invert_extent", "($self, y)", True),
                        ("ticks", "($self)", False), ("nice", "($self)", False)], ["domain", "range"]),
    "QuantileScale": ("(*, domain, range)",
                      [("scale", "($self, x)", True), ("invert_extent", "($self, y)", True),
                       ("ticks", "($self, count=None)", True), ("nice", "($self)", False)],
                      ["domain", "range", "quantiles"]),
    "PowScale": ("(*, domain=None, range=None, exponent=2.0, clamp=False, nice=False, padding=None)",
                 "continuous", ["padding", "domain", "range", "exponent", "clamp"]),
    "SqrtScale": ("(*, domain=None, range=None, clamp=False, nice=False, padding=None)",
                  "continuous", ["padding", "domain", "range", "exponent", "clamp"]),
    "BandScale": ("(*, domain=None, padding=0.1, padding_inner=None, padding_outer=None, align=0.5, range=None)",
                  [("scale", "($self, value)", True), ("bandwidth", "($self)", False), ("ticks", "($self)", False),
                   ("nice", "($self)", False)], ["domain", "range", "padding_inner", "padding_outer", "align"]),
    "PointScale": ("(*, domain=None, padding=0.5, align=0.5, reverse=False, range=None)",
                   [("scale", "($self, value)", True), ("ticks", "($self)", False), ("nice", "($self)", False)],
                   ["domain", "range", "padding", "align", "reverse"]),
    "SequentialScale": ("(*, scheme=None, domain=None, reverse=False)", [], ["scheme", "domain", "reverse"]),
    "DivergingScale": ("(*, scheme=None, domain=None, domain_mid=None)", [], ["scheme", "domain", "domain_mid"]),
    "QuantizeScale": ("(*, domain, range)",
                      [("scale", "($self, x)", True), ("thresholds", "($self)", False), ("nice", "($self)", False)],
                      ["domain", "range"]),
    "BinOrdinalScale": ("(*, bins, scheme=None)",
                        [("scale", "($self, x)", True), ("ticks", "($self)", False), ("nice", "($self)", False)],
                        ["num_bins", "bins", "scheme"]),
}
CONTINUOUS_METHODS = [("scale", "($self, x)", True), ("invert", "($self, y)", True),
                      ("ticks", "($self, count=10)", True), ("nice", "($self)", False)]

# One valid instance of every class.
SAMPLES = {
    "LinearScale": lambda: core.LinearScale(domain=[0, 10], range=[0, 100]),
    "LogScale": lambda: core.LogScale(domain=[1, 100]),
    "SymlogScale": lambda: core.SymlogScale(domain=[-10, 10]),
    "TimeScale": lambda: core.TimeScale(domain=[0, 86400000]),
    "OrdinalScale": lambda: core.OrdinalScale(domain=["a", "b"]),
    "ThresholdScale": lambda: core.ThresholdScale(domain=[0.0], range=[1, 2]),
    "QuantileScale": lambda: core.QuantileScale(domain=[1, 2, 3], range=[0, 1]),
    "PowScale": lambda: core.PowScale(domain=[0, 10]),
    "SqrtScale": lambda: core.SqrtScale(domain=[0, 10]),
    "BandScale": lambda: core.BandScale(domain=["a", "b"]),
    "PointScale": lambda: core.PointScale(domain=["a", "b"]),
    "SequentialScale": lambda: core.SequentialScale(scheme="viridis"),
    "DivergingScale": lambda: core.DivergingScale(domain=[-1, 1]),
    "QuantizeScale": lambda: core.QuantizeScale(domain=[0, 1], range=["a", "b"]),
    "BinOrdinalScale": lambda: core.BinOrdinalScale(bins=[0, 1]),
}


def same(a, b):
    """Float (or list of float) equality with NaN equal to NaN."""
    if isinstance(a, (list, tuple)):
        return type(a) is type(b) and len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and math.isnan(a):
        return isinstance(b, float) and math.isnan(b)
    return a == b and type(a) is type(b)


# ---------------------------------------------------------------- class shape

def test_registered_in_order():
    assert core.__all__[3:18] == SCALE_NAMES
    assert SCALE_NAMES == list(CLASSES)
    for name in SCALE_NAMES:
        cls = getattr(core, name)
        assert cls.__module__ == "tarvex._core" and cls.__qualname__ == name


@pytest.mark.parametrize("name", list(CLASSES))
def test_class_shape(name):
    cls = getattr(core, name)
    sig, methods, props = CLASSES[name]
    if methods == "continuous":
        methods = CONTINUOUS_METHODS
    assert cls.__text_signature__ == sig
    assert cls.__doc__ and not cls.__doc__.startswith(name + "(")
    members = vars(cls)
    got_methods = [k for k, v in members.items() if isinstance(v, types.MethodDescriptorType)]
    assert got_methods == [m for m, _, _ in methods]
    for m, msig, _ in methods:
        assert getattr(cls, m).__text_signature__ == msig
        assert getattr(cls, m).__doc__
    got_props = [k for k, v in members.items() if isinstance(v, types.GetSetDescriptorType)]
    assert got_props == props
    assert cls.__hash__ is None
    assert "__eq__" in members and "__repr__" in members


@pytest.mark.parametrize("name", list(CLASSES))
def test_instance_protocol(name):
    obj = SAMPLES[name]()
    with pytest.raises(TypeError):
        hash(obj)
    with pytest.raises(TypeError):
        weakref.ref(obj)
    prop = CLASSES[name][2][0]
    with pytest.raises(AttributeError):
        setattr(obj, prop, getattr(obj, prop))
    with pytest.raises(AttributeError):
        obj.other = 1
    assert obj == SAMPLES[name]() and not (obj != SAMPLES[name]())
    assert (obj == 3) is False and obj != "x"
    with pytest.raises(TypeError):
        obj < obj  # noqa: B015
    with pytest.raises(TypeError):
        type("Sub", (getattr(core, name),), {})
    for m, _, takes_args in (CONTINUOUS_METHODS if CLASSES[name][1] == "continuous" else CLASSES[name][1]):
        if not takes_args:
            with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
                getattr(obj, m)(1)
    if hasattr(obj, "nice"):
        n = obj.nice()
        assert n == obj and n is not obj and type(n) is type(obj)


def test_positional_argument_refused():
    for name in CLASSES:
        cls = getattr(core, name)
        with pytest.raises(TypeError) as e:
            cls(1)
        assert str(e.value) == f"{name}.__new__() takes 0 positional arguments but 1 was given"


# ---------------------------------------------------------------- binding and conversion messages

@pytest.mark.parametrize("call,exc,msg", [
    (lambda: core.TimeScale(), TypeError, "TimeScale.__new__() missing 1 required keyword argument: 'domain'"),
    (lambda: core.ThresholdScale(), TypeError,
     "ThresholdScale.__new__() missing 2 required keyword arguments: 'domain' and 'range'"),
    (lambda: core.LinearScale(color=1), TypeError, "LinearScale.__new__() got an unexpected keyword argument 'color'"),
    (lambda: core.LinearScale().scale(), TypeError, "LinearScale.scale() missing 1 required positional argument: 'x'"),
    (lambda: core.LinearScale().scale(1, x=2), TypeError, "LinearScale.scale() got multiple values for argument 'x'"),
    (lambda: core.LinearScale().ticks(1, 2), TypeError,
     "LinearScale.ticks() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda: core.LinearScale(domain="ab"), TypeError, "argument 'domain': a str is not accepted as a sequence of items"),
    (lambda: core.LinearScale(domain=5), TypeError, "argument 'domain': 'int' object is not an instance of 'Sequence'"),
    (lambda: core.LinearScale(domain=[0, "a"]), TypeError, "argument 'domain': must be real number, not str"),
    (lambda: core.LinearScale(clamp=None), TypeError, "argument 'clamp': 'None' is not an instance of 'bool'"),
    (lambda: core.LinearScale(nice=1), TypeError, "argument 'nice': 'int' object is not an instance of 'bool'"),
    (lambda: core.LinearScale(padding="1"), TypeError, "argument 'padding': must be real number, not str"),
    (lambda: core.LogScale(base=None), TypeError, "argument 'base': must be real number, not NoneType"),
    (lambda: core.PowScale(exponent=None), TypeError, "argument 'exponent': must be real number, not NoneType"),
    (lambda: core.TimeScale(domain=None), TypeError, "argument 'domain': 'None' is not an instance of 'Sequence'"),
    (lambda: core.TimeScale(domain=[0, 1], utc=None), TypeError, "argument 'utc': 'None' is not an instance of 'bool'"),
    (lambda: core.LinearScale().scale("a"), TypeError, "argument 'x': must be real number, not str"),
    (lambda: core.LinearScale().invert(None), TypeError, "argument 'y': must be real number, not NoneType"),
    (lambda: core.LinearScale().ticks(-1), ValueError, "argument 'count': expected an integer from 0 to 18446744073709551615, got -1"),
    (lambda: core.LinearScale().ticks(2.0), TypeError,
     "argument 'count': 'float' object cannot be interpreted as an integer"),
    (lambda: core.LinearScale().ticks(None), TypeError,
     "argument 'count': 'NoneType' object cannot be interpreted as an integer"),
    (lambda: core.OrdinalScale(domain=None), TypeError, "argument 'domain': 'None' is not an instance of 'Sequence'"),
    (lambda: core.OrdinalScale(domain=["a", 1]), TypeError, "argument 'domain': 'int' object is not an instance of 'str'"),
    (lambda: core.OrdinalScale(domain=["a"], range=[None]), TypeError,
     "argument 'range': 'None' is not an instance of 'float | str'"),
    (lambda: core.OrdinalScale(domain=["a"], range="ab"), TypeError,
     "argument 'range': a str is not accepted as a sequence of items"),
    (lambda: core.OrdinalScale(domain=["a"], padding=None), TypeError,
     "argument 'padding': must be real number, not NoneType"),
    (lambda: core.OrdinalScale(domain=["a"]).scale(1), TypeError,
     "argument 'value': 'int' object is not an instance of 'str'"),
    (lambda: core.BandScale(padding=None), TypeError, "argument 'padding': must be real number, not NoneType"),
    (lambda: core.BandScale(align=None), TypeError, "argument 'align': must be real number, not NoneType"),
    (lambda: core.BandScale(domain="abc"), TypeError, "argument 'domain': a str is not accepted as a sequence of items"),
    (lambda: core.BandScale().scale(None), TypeError, "argument 'value': 'None' is not an instance of 'str'"),
    (lambda: core.PointScale(reverse=None), TypeError, "argument 'reverse': 'None' is not an instance of 'bool'"),
    (lambda: core.QuantizeScale(domain=[0, 1], range="ab"), TypeError,
     "argument 'range': a str is not accepted as a sequence of items"),
    (lambda: core.QuantizeScale(domain=[0, 1], range=[1]), TypeError,
     "argument 'range': 'int' object is not an instance of 'str'"),
    (lambda: core.QuantileScale(domain=[1, 2], range=[0]).ticks(-1), ValueError,
     "argument 'count': expected an integer from 0 to 18446744073709551615, got -1"),
    (lambda: core.SequentialScale(scheme=1), TypeError, "argument 'scheme': 'int' object is not an instance of 'str'"),
    (lambda: core.SequentialScale(reverse=None), TypeError, "argument 'reverse': 'None' is not an instance of 'bool'"),
    (lambda: core.DivergingScale(domain_mid="a"), TypeError, "argument 'domain_mid': must be real number, not str"),
    (lambda: core.BinOrdinalScale(), TypeError, "BinOrdinalScale.__new__() missing 1 required keyword argument: 'bins'"),
    (lambda: core.BinOrdinalScale(bins=[1], scheme=2), TypeError,
     "argument 'scheme': 'int' object is not an instance of 'str'"),
])
def test_binding_and_conversion_errors(call, exc, msg):
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc and str(e.value) == msg


def test_conversion_order_and_accepted_kinds():
    # the first malformed argument in signature order wins, before any validation
    with pytest.raises(TypeError, match="argument 'domain'"):
        core.LinearScale(domain="x", range="y")
    with pytest.raises(TypeError, match="argument 'range'"):
        core.LinearScale(domain=[1, 1], range="y")
    # tuples, ranges, numpy arrays and numpy booleans are accepted
    s = core.LinearScale(domain=(0, 10), range=range(0, 200, 100), clamp=np.bool_(True), padding=np.float64(0.25))
    assert s.domain == [0.0, 10.0] and s.range == [0.0, 100.0] and s.clamp is True and s.padding == 0.25
    assert core.LinearScale(domain=np.array([0.0, 2.0])).domain == [0.0, 2.0]
    assert core.LinearScale().ticks(count=np.int64(2)) == [0.0, 0.5, 1.0]
    assert core.LinearScale().scale(x=0.5) == 0.5


# ---------------------------------------------------------------- constructor messages

@pytest.mark.parametrize("cls,kwargs,msg", [
    ("LinearScale", dict(domain=[1, 1]), "domain endpoints must differ (lo != hi)"),
    ("LinearScale", dict(domain=[0, 1, 2]), "domain must have length 2; got 3"),
    ("LinearScale", dict(domain=[0, 1], range=[0, 1, 2]), "range must have length 2; got 3"),
    ("LinearScale", dict(range=[0]), "range must have length 2; got 1"),
    ("LinearScale", dict(range=[0, NAN]), "range must contain only finite values; found NaN"),
    ("LinearScale", dict(domain=[1, NAN]), "domain must contain only finite values; found NaN"),
    ("LinearScale", dict(domain=[5, 5], range=[0, INF]), "range must contain only finite values; found inf"),
    ("LinearScale", dict(domain=[-INF, 1]), "domain must contain only finite values; found -inf"),
    ("LogScale", dict(base=1), "base must be finite, > 0, and != 1; got 1"),
    ("LogScale", dict(base=0), "base must be finite, > 0, and != 1; got 0"),
    ("LogScale", dict(base=-2, domain=[0, 1]), "base must be finite, > 0, and != 1; got -2"),
    ("LogScale", dict(base=INF), "base must be finite, > 0, and != 1; got inf"),
    ("LogScale", dict(base=NAN), "base must be finite, > 0, and != 1; got NaN"),
    ("LogScale", dict(domain=[0, 10]), "log scale domain must not contain 0"),
    ("LogScale", dict(domain=[-0.0, 10]), "log scale domain must not contain 0"),
    ("LogScale", dict(domain=[-1, 10]), "log scale domain endpoints must have the same sign"),
    ("LogScale", dict(domain=[5, 5]), "domain endpoints must differ (lo != hi)"),
    ("LogScale", dict(range=[1]), "range must have length 2; got 1"),
    ("SymlogScale", dict(constant=0), "constant must be finite and > 0; got 0"),
    ("SymlogScale", dict(constant=-1, domain=[1, 1]), "constant must be finite and > 0; got -1"),
    ("SymlogScale", dict(constant=INF), "constant must be finite and > 0; got inf"),
    ("SymlogScale", dict(constant=NAN), "constant must be finite and > 0; got NaN"),
    ("SymlogScale", dict(domain=[2, 2]), "domain endpoints must differ (lo != hi)"),
    ("PowScale", dict(exponent=0), "exponent must be finite and > 0; got 0"),
    ("PowScale", dict(exponent=-1), "exponent must be finite and > 0; got -1"),
    ("PowScale", dict(exponent=-1.5), "exponent must be finite and > 0; got -1.5"),
    ("PowScale", dict(exponent=NAN), "exponent must be finite and > 0; got NaN"),
    ("PowScale", dict(exponent=0, domain=[1, 1]), "exponent must be finite and > 0; got 0"),
    ("PowScale", dict(range=[5.0]), "range must have length 2; got 1"),
    ("PowScale", dict(range=[0, NAN]), "range must contain only finite values; found NaN"),
    ("SqrtScale", dict(domain=[3, 3]), "domain endpoints must differ (lo != hi)"),
    ("TimeScale", dict(domain=[5, 5]), "domain endpoints must differ (lo != hi)"),
    ("TimeScale", dict(domain=[0]), "domain must have length 2; got 1"),
    ("TimeScale", dict(domain=[0, 1], range=[0, INF]), "range must contain only finite values; found inf"),
    ("OrdinalScale", dict(domain=[]), "domain must be non-empty"),
    ("OrdinalScale", dict(domain=[], padding=5), "domain must be non-empty"),
    ("OrdinalScale", dict(domain=["a", "b", "a"]), "duplicate category in domain: 'a'"),
    ("OrdinalScale", dict(domain=["a"], padding=1.5), "padding must be in [0, 1]; got 1.5"),
    ("OrdinalScale", dict(domain=["a"], padding=NAN), "padding must be in [0, 1]; got NaN"),
    ("OrdinalScale", dict(domain=["a"], range=[10, "red"]), "range must have length >= 2 (extent endpoints); got 1"),
    ("OrdinalScale", dict(domain=["a"], range=[0, INF]), "range must contain only finite values; found inf"),
    ("ThresholdScale", dict(domain=[], range=[]), "range must be non-empty"),
    ("ThresholdScale", dict(domain=[0, 1], range=[1, 2]),
     "range length must equal domain length + 1; got domain=2, range=2"),
    ("ThresholdScale", dict(domain=[1, 1], range=[1, 2, 3]), "domain must be strictly sorted ascending"),
    ("ThresholdScale", dict(domain=[NAN, 0], range=[1, 2, 3]), "domain must contain only finite values; found NaN"),
    ("ThresholdScale", dict(domain=[0], range=[1, -INF]), "range must contain only finite values; found -inf"),
    ("QuantileScale", dict(domain=[1], range=[]), "range must be non-empty"),
    ("QuantileScale", dict(domain=[1], range=[0]), "domain (sample) must have length >= 2; got 1"),
    ("QuantileScale", dict(domain=[1, NAN], range=[0]), "domain must contain only finite values; found NaN"),
    ("QuantileScale", dict(domain=[1, 2], range=[INF]), "range must contain only finite values; found inf"),
    ("BandScale", dict(padding=1), "padding_inner must be in [0, 1); got 1"),
    ("BandScale", dict(padding_inner=INF), "padding_inner must be in [0, 1); got inf"),
    ("BandScale", dict(padding_outer=-0.5), "padding_outer must be >= 0; got -0.5"),
    ("BandScale", dict(align=1.5), "align must be in [0, 1]; got 1.5"),
    ("BandScale", dict(align=NAN), "align must be in [0, 1]; got NaN"),
    ("PointScale", dict(padding=-1), "padding must be >= 0; got -1"),
    ("PointScale", dict(padding=INF), "padding must be >= 0; got inf"),
    ("PointScale", dict(align=2), "align must be in [0, 1]; got 2"),
    ("QuantizeScale", dict(domain=[0, 1, 2], range=["a"]), "domain must have length 2; got 3"),
    ("QuantizeScale", dict(domain=[5, 5], range=["a"]), "domain endpoints must differ (lo != hi)"),
    ("QuantizeScale", dict(domain=[0, INF], range=["a"]), "domain must contain only finite values; found inf"),
    ("QuantizeScale", dict(domain=[0, 1], range=[]), "range must be non-empty"),
    ("BinOrdinalScale", dict(bins=[]), "bins must be non-empty"),
    ("BinOrdinalScale", dict(bins=[1, INF]), "bins must contain only finite values; found inf"),
    ("BinOrdinalScale", dict(bins=[1, 1]), "bins must be strictly sorted ascending"),
])
def test_constructor_messages(cls, kwargs, msg):
    with pytest.raises(ValueError) as e:
        getattr(core, cls)(**kwargs)
    assert str(e.value) == msg


def test_accepted_edge_arguments():
    assert core.PowScale(exponent=1e-320).exponent == 1e-320
    assert core.LinearScale(padding=-3.0).padding == -3.0
    assert core.OrdinalScale(domain=["a"], padding=1.0).padding == 1.0
    assert core.BandScale(padding=1, padding_inner=0.2).padding_outer == 1.0
    assert core.BandScale(padding_outer=-0.0).padding_outer == 0.0
    assert core.PointScale(padding=-0.0).padding == 0.0
    assert core.ThresholdScale(domain=[], range=[7]).scale(-1e300) == 7.0


# ---------------------------------------------------------------- continuous mappings

LIN = dict(domain=[0, 10], range=[0, 100])


@pytest.mark.parametrize("cls,kwargs,method,arg,want", [
    ("LinearScale", LIN, "scale", 5, 50.0),
    ("LinearScale", LIN, "scale", 10, 100.0),
    ("LinearScale", LIN, "scale", 11, NAN),
    ("LinearScale", dict(LIN, clamp=True), "scale", 11, 100.0),
    ("LinearScale", dict(LIN, clamp=True), "scale", -1, 0.0),
    ("LinearScale", dict(domain=[0, 10], range=[400, 0]), "scale", 2.5, 300.0),
    ("LinearScale", dict(domain=[0, 10], range=[400, 0], clamp=True), "scale", 20, 0.0),
    ("LinearScale", dict(domain=[0, 10], range=[400, 0], clamp=True), "scale", -5, 400.0),
    ("LinearScale", dict(domain=[10, 0], range=[0, 100]), "scale", 2, 80.0),
    ("LinearScale", dict(domain=[10, 0], range=[0, 100]), "scale", -1, NAN),
    ("LinearScale", LIN, "scale", INF, NAN),
    ("LinearScale", dict(LIN, clamp=True), "scale", INF, 100.0),
    ("LinearScale", dict(LIN, clamp=True), "scale", -INF, 0.0),
    ("LinearScale", dict(LIN, clamp=True), "scale", NAN, NAN),
    ("LinearScale", LIN, "invert", 25, 2.5),
    ("LinearScale", LIN, "invert", 150, NAN),
    ("LinearScale", dict(LIN, clamp=True), "invert", 150, 10.0),
    ("LinearScale", dict(domain=[0, 10], range=[5, 5]), "scale", 3, 5.0),
    ("LinearScale", dict(domain=[0, 10], range=[5, 5]), "invert", 5, NAN),
    ("LinearScale", dict(domain=[0, 10], range=[5, 5]), "invert", 6, NAN),
    ("LinearScale", {}, "scale", 0.25, 0.25),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400]), "scale", 100, 200.0),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400]), "scale", 1, 0.0),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400]), "scale", 10000, 400.0),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400]), "scale", 0, NAN),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400]), "scale", -5, NAN),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400], clamp=True), "scale", 0, 0.0),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400], clamp=True), "scale", 1e6, 400.0),
    ("LogScale", dict(domain=[-10000, -1], range=[0, 400]), "scale", -100, 200.0),
    ("LogScale", dict(domain=[-10000, -1], range=[0, 400]), "scale", 5, NAN),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400]), "invert", 500, NAN),
    ("LogScale", dict(domain=[1, 10000], range=[0, 400], clamp=True), "invert", 500, 10000.0),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "scale", 0, 200.0),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "scale", 1000, 0.0),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "scale", -1000, 400.0),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "scale", -0.0, 200.0),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "scale", 2000, NAN),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0], clamp=True), "scale", 2000, 0.0),
    ("SymlogScale", dict(domain=[0, 99], range=[0, 100]), "scale", 9, 50.0),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "invert", 200, 0.0),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "invert", 0, 999.9999999999999),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0]), "invert", -10, NAN),
    ("SymlogScale", dict(domain=[-1000, 1000], range=[400, 0], clamp=True), "invert", -10, 1000.0),
    ("SymlogScale", {}, "scale", 0, 0.5),
    ("SymlogScale", {}, "scale", 0.5, 0 + 1 * ((math.log1p(0.5) + math.log1p(1)) / (math.log1p(1) + math.log1p(1)))),
    ("PowScale", LIN, "scale", 5, 25.0),
    ("PowScale", LIN, "scale", 10, 100.0),
    ("PowScale", LIN, "scale", 11, NAN),
    ("PowScale", dict(LIN, clamp=True), "scale", 11, 100.0),
    ("PowScale", dict(LIN, clamp=True), "scale", -1, 0.0),
    ("PowScale", LIN, "invert", 25, 5.0),
    ("PowScale", LIN, "invert", 150, NAN),
    ("PowScale", dict(LIN, clamp=True), "invert", 150, 10.0),
    ("PowScale", dict(domain=[-10, 10], range=[0, 1]), "scale", -5, 0.375),
    ("PowScale", dict(domain=[-10, 10], range=[0, 1]), "scale", 0, 0.5),
    ("PowScale", dict(domain=[-10, 10], range=[0, 1]), "scale", 5, 0.625),
    ("PowScale", dict(domain=[-10, 10], range=[0, 1]), "invert", 0.375, -5.0),
    ("PowScale", dict(domain=[-10, 10], range=[0, 1], exponent=0.5), "scale", -2.5, 0.25),
    ("PowScale", dict(domain=[10, 0], range=[0, 100]), "scale", 5, 75.0),
    ("SqrtScale", dict(domain=[0, 100], range=[0, 10]), "scale", 25, 5.0),
    ("SqrtScale", dict(domain=[0, 100], range=[0, 10]), "invert", 5, 25.0),
    ("TimeScale", dict(domain=[0, 100], range=[0, 1]), "scale", 50, 0.5),
    ("TimeScale", dict(domain=[0, 100], range=[0, 1]), "scale", 150, NAN),
    ("TimeScale", dict(domain=[0, 100], range=[0, 1], clamp=True), "scale", 150, 1.0),
    ("TimeScale", dict(domain=[0, 100], range=[0, 1]), "invert", 0.25, 25.0),
])
def test_continuous_map(cls, kwargs, method, arg, want):
    got = getattr(getattr(core, cls)(**kwargs), method)(arg)
    assert same(got, want), (got, want)


def test_log_invert_within_rounding():
    assert core.LogScale(domain=[1, 10000], range=[0, 400]).invert(200) == pytest.approx(100.0, rel=1e-12)


@pytest.mark.parametrize("cls,kwargs,count,want", [
    ("LinearScale", dict(domain=[0, 100]), 10, [float(10 * i) for i in range(11)]),
    ("LinearScale", dict(domain=[0, 100]), 5, [0.0, 20.0, 40.0, 60.0, 80.0, 100.0]),
    ("LinearScale", dict(domain=[0, 100]), 3, [0.0, 20.0, 40.0, 60.0, 80.0, 100.0]),
    ("LinearScale", dict(domain=[-7, 23]), 10, [float(v) for v in range(-6, 23, 2)]),
    ("LinearScale", dict(domain=[100, 0]), 10, [float(10 * i) for i in range(10, -1, -1)]),
    ("LinearScale", dict(domain=[0.1, 0.9]), 1, []),
    ("LinearScale", dict(domain=[0, 1]), 0, []),
    ("SymlogScale", {}, None, [-1.0 + 0.2 * i for i in range(11)]),
    ("SymlogScale", dict(domain=[-1000, 1000]), None, [-1000.0 + 200 * i for i in range(11)]),
    ("PowScale", dict(domain=[0, 100]), None, [float(10 * i) for i in range(11)]),
    ("SqrtScale", dict(domain=[0, 100]), None, [float(10 * i) for i in range(11)]),
    ("LogScale", dict(domain=[1, 1e12]), None, [10.0 ** i for i in range(13)]),
    ("LogScale", dict(domain=[1, 1024], base=2), None, [2.0 ** i for i in range(11)]),
    ("LogScale", dict(domain=[1, 1000]), 0, [1.0, 10.0, 100.0, 1000.0]),
    ("LogScale", dict(domain=[1, 1000]), 1, [1.0, 10.0, 100.0, 1000.0]),
    ("LogScale", dict(domain=[1000, 1]), 1, [1000.0, 100.0, 10.0, 1.0]),
])
def test_continuous_ticks(cls, kwargs, count, want):
    s = getattr(core, cls)(**kwargs)
    got = s.ticks() if count is None else s.ticks(count)
    assert got == pytest.approx(want, rel=1e-12, abs=1e-12)


def test_tick_values_exact_and_log_fractional():
    t = core.LinearScale().ticks()
    assert len(t) == 11 and t[3] == 0.30000000000000004 and t[6] == 0.6000000000000001
    assert core.LinearScale(domain=[3, 4]).ticks(10)[0] == 3.0
    # log ticks at fractional exponents when whole powers are too few
    assert core.LogScale(domain=[1, 10000]).ticks() == pytest.approx([10 ** (0.5 * i) for i in range(9)], rel=1e-12)
    assert core.LogScale().ticks() == pytest.approx([10 ** (0.1 * i) for i in range(11)], rel=1e-12)
    # (the top of the domain, 10 ** 3, is a tick though its exponent rounds to just below 3)
    t = core.LogScale(domain=[1, 1000]).ticks()
    assert len(t) == 16 and t[-2] == pytest.approx(10 ** 2.8, rel=1e-12) and t[-1] == 1000.0
    t = core.LogScale(domain=[-1000, -1]).ticks()
    assert t[0] == -1000.0 and t[1] == pytest.approx(-(10 ** 2.8), rel=1e-12) and t[-1] == -1.0 and t == sorted(t)


@pytest.mark.parametrize("cls,kwargs,want", [
    ("LinearScale", dict(domain=[0.3, 97.2], nice=True), [0.0, 100.0]),
    ("LinearScale", dict(domain=[97.2, 0.3], nice=True), [100.0, 0.0]),
    ("LinearScale", dict(nice=True), None),
    ("SymlogScale", dict(domain=[-3.7, 12.1], nice=True), [-4.0, 14.0]),
    ("PowScale", dict(domain=[0.3, 97.2], nice=True, exponent=3), [0.0, 100.0]),
    ("SqrtScale", dict(domain=[0.3, 97.2], nice=True), [0.0, 100.0]),
    ("PowScale", dict(nice=True), None),
    ("LogScale", dict(domain=[3, 4000], nice=True), [1.0, 10000.0]),
    ("LogScale", dict(domain=[4000, 3], nice=True), [10000.0, 1.0]),
    ("LogScale", dict(domain=[-4000, -3], nice=True), [-10000.0, -1.0]),
    ("LogScale", dict(domain=[5, 100], base=2, nice=True), [4.0, 128.0]),
    ("LogScale", dict(domain=[0.999999999999, 1000.0000000001], nice=True), [1.0, 1000.0]),
    ("TimeScale", dict(domain=[1000, 8641000], nice=True), [0.0, 8700000.0]),
    ("TimeScale", dict(domain=[8641000, 1000], nice=True), [8700000.0, 0.0]),
    ("TimeScale", dict(domain=[0, 31536000000], nice=True), [0.0, 34214400000.0]),
    ("TimeScale", dict(domain=[0, 631152000000], nice=True), [0.0, 662688000000.0]),
])
def test_nice_domains(cls, kwargs, want):
    s = getattr(core, cls)(**kwargs)
    assert s.domain == want
    plain = dict(kwargs, nice=False)
    orig = getattr(core, cls)(**plain)
    n = orig.nice()
    assert n.domain == want and n == s
    if "domain" in kwargs:  # the receiver keeps its domain
        assert orig.domain == [float(v) for v in kwargs["domain"]]


# ---------------------------------------------------------------- properties, repr, equality (continuous)

def test_continuous_defaults_and_reprs():
    s = core.LinearScale()
    assert (s.domain, s.range, s.clamp, s.padding) == (None, None, False, None)
    assert repr(s) == "LinearScale(domain=None, range=None, clamp=False)"
    assert repr(core.LinearScale(domain=[0, 100], range=[0, 400])) == \
        "LinearScale(domain=[0, 100], range=[0, 400], clamp=False)"
    lg = core.LogScale()
    assert (lg.domain, lg.range, lg.base) == (None, None, 10.0)
    assert repr(lg) == "LogScale(domain=None, range=None, base=10, clamp=False)"
    sy = core.SymlogScale()
    assert sy.constant == 1.0 and repr(sy) == "SymlogScale(domain=None, range=None, constant=1, clamp=False)"
    assert repr(core.PowScale()) == "PowScale(domain=None, range=None, exponent=2, clamp=False)"
    assert repr(core.PowScale(domain=[1, 1000], range=[0, 1], exponent=0.5, clamp=True)) == \
        "PowScale(domain=[1, 1000], range=[0, 1], exponent=0.5, clamp=True)"
    sq = core.SqrtScale(domain=[0, 100], range=[0, 20])
    assert sq.exponent == 0.5 and repr(sq) == "SqrtScale(domain=[0, 100], range=[0, 20], clamp=False)"
    t = core.TimeScale(domain=[0, 86400000])
    assert (t.domain, t.range, t.clamp, t.padding, t.utc) == ([0.0, 86400000.0], None, False, None, False)
    assert repr(t) == "TimeScale(domain=[0, 86400000], range=[0, 1], clamp=False)"
    u = core.TimeScale(domain=[0, 100], utc=True)
    assert repr(u) == "TimeScale(utc=True, domain=[0, 100], range=[0, 1], clamp=False)"
    assert u != core.TimeScale(domain=[0, 100]) and u.utc is True


def test_continuous_equality():
    assert core.LinearScale(domain=[0, 1]) == core.LinearScale(domain=[0.0, 1.0])
    assert core.LinearScale(domain=[0, 1]) != core.LinearScale()
    assert core.LinearScale(padding=1) != core.LinearScale(padding=2)
    nanpad = core.LinearScale(padding=NAN)
    assert nanpad != nanpad and not (nanpad == nanpad)
    assert core.PowScale(exponent=0.5) != core.SqrtScale()
    assert (core.PowScale(exponent=0.5) == core.SqrtScale()) is False
    assert core.PowScale(exponent=2) != core.PowScale(exponent=3)
    assert core.SymlogScale(constant=1) != core.SymlogScale(constant=2)
    assert core.LogScale(base=2) != core.LogScale()
    assert core.LinearScale() != core.PowScale(exponent=1)


# ---------------------------------------------------------------- time scale and calendar ticks

UTC = dt.timezone.utc


def ms(*args):
    return dt.datetime(*args, tzinfo=UTC).timestamp() * 1000.0


def as_dt(v):
    return dt.datetime(1970, 1, 1, tzinfo=UTC) + dt.timedelta(milliseconds=v)


def test_time_ticks_fixed_level():
    day = core.TimeScale(domain=[0, 86400000])
    assert day.ticks() == [3600000.0 * i for i in range(25)]
    assert core.TimeScale(domain=[86400000, 0]).ticks() == [3600000.0 * i for i in range(24, -1, -1)]
    # a span holding fewer than two whole seconds is marked in milliseconds
    assert core.TimeScale(domain=[100, 600]).ticks() == [100.0 + 50 * i for i in range(11)]
    assert core.TimeScale(domain=[500, 1500]).ticks() == [500.0 + 100 * i for i in range(11)]
    assert core.TimeScale(domain=[0, 3]).ticks() == [0.0, 1.0, 2.0, 3.0]
    assert core.TimeScale(domain=[400, 2600]).ticks() == [1000.0, 2000.0]
    assert day.ticks(0) == []


def test_time_ticks_calendar_against_datetime():
    year = core.TimeScale(domain=[0, ms(1971, 1, 1)]).ticks()
    assert year == [ms(1970, m, 1) for m in (1, 3, 5, 7, 9, 11)] + [ms(1971, 1, 1)]
    assert year == [0, 5097600000, 10368000000, 15638400000, 20995200000, 26265600000, 31536000000]
    fifty = core.TimeScale(domain=[0, ms(2020, 1, 1)]).ticks()
    assert fifty == [ms(y, 1, 1) for y in range(1970, 2021, 5)]
    # random domains: every calendar tick is a UTC month (or year) start inside the domain,
    # evenly stepped in calendar months
    rng = np.random.default_rng(7)
    for _ in range(200):
        lo, hi = sorted(rng.uniform(-3e12, 6e12, 2))
        count = int(rng.integers(1, 20))
        span = hi - lo
        if span / count < 2592000000:
            continue
        ticks = core.TimeScale(domain=[lo, hi]).ticks(count)
        dates = [as_dt(t) for t in ticks]
        for t, d in zip(ticks, dates):
            assert lo <= t <= hi
            assert (d.day, d.hour, d.minute, d.second, d.microsecond) == (1, 0, 0, 0, 0)
            assert t == ms(d.year, d.month, 1)
        months = [d.year * 12 + d.month - 1 for d in dates]
        steps = {b - a for a, b in zip(months, months[1:])}
        assert len(steps) <= 1
        if span / count >= 31536000000:
            assert all(d.month == 1 for d in dates)
        # the first tick is the first aligned month start at or after the lower end
        if dates and steps:
            step = steps.pop()
            if step < 12:  # month steps fall on aligned months (odd months, quarters, halves)
                assert step in (1, 2, 3, 6) and all((d.month - 1) % step == 0 for d in dates)
            else:  # year steps fall on multiples of the year step
                assert step % 12 == 0 and all(d.year % (step // 12) == 0 for d in dates)
            prev = months[0] - step
            y, m = divmod(prev, 12)
            if -1 < y < 10000 and y >= 1:
                assert ms(y, m + 1, 1) < lo


def test_shared_borrows_across_threads():
    import threading

    s = core.LinearScale(domain=[0, 1000], range=[0, 1])
    errors = []

    def work():
        for i in range(20000):
            if s.scale(i % 1000) != (i % 1000) / 1000:
                errors.append(i)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_time_ticks_never_before_lower_end():
    lo = 2678430000.0  # 1 February 1970 00:00:30
    t = core.TimeScale(domain=[lo, lo + 31536000000]).ticks(12)
    assert t[0] == 5097600000.0 and t[0] >= lo  # 1 March, not 1 February
    lo = 2678400000.0  # exactly 1 February
    assert core.TimeScale(domain=[lo, lo + 31536000000]).ticks(12)[0] == lo
    lo = ms(1975, 1, 1, 6)
    assert core.TimeScale(domain=[lo, lo + 50 * 31536000000]).ticks()[0] == ms(1980, 1, 1)
    lo = ms(1975, 1, 2)
    assert core.TimeScale(domain=[lo, lo + 50 * 31536000000]).ticks()[0] == ms(1980, 1, 1)


@pytest.mark.parametrize(
    "domain, want",
    [
        ([-0.5, 1e11], [ms(1969, 12, 1), ms(1973, 4, 1)]),  # months: the lower end's month is December 1969
        ([-0.5, 1e12], [ms(1969, 1, 1), ms(2002, 1, 1)]),  # years
        ([1e11, -0.5], [ms(1973, 4, 1), ms(1969, 12, 1)]),
    ],
)
def test_time_nice_before_the_epoch_keeps_the_ends(domain, want):
    nice = core.TimeScale(domain=domain).nice().domain
    assert nice == want
    assert min(nice) <= min(domain) and max(nice) >= max(domain)


def test_time_ticks_bounded():
    s = core.TimeScale(domain=[0, 1e15])
    assert len(s.ticks(10000)) <= 50010
    assert len(core.TimeScale(domain=[-1e300, 1e300]).ticks()) <= 20


# ---------------------------------------------------------------- domains at the ends of the doubles
@pytest.mark.parametrize(
    "kwargs, pairs",
    [
        (dict(domain=[-1e308, 1e308], range=[0, 100]), [(0, 50), (1e308, 100), (-1e308, 0), (5e307, 75)]),
        (dict(domain=[1e308, -1e308], range=[0, 100]), [(0, 50), (1e308, 0), (-5e307, 75)]),
        (dict(domain=[-1.7e308, 1.7e308], range=[-1.7e308, 1.7e308]), [(0, 0), (1e308, 1e308), (-1.7e308, -1.7e308)]),
        (dict(domain=[0, 1], range=[-1.7e308, 1.7e308]), [(0.5, 0), (1, 1.7e308), (0.25, -8.5e307)]),
    ],
)
def test_linear_domain_span_beyond_the_doubles(kwargs, pairs):
    s = core.LinearScale(**kwargs)
    for x, y in pairs:
        assert s.scale(x) == y
        assert s.invert(y) == x


def test_time_domain_span_beyond_the_doubles():
    s = core.TimeScale(domain=[-1.5e308, 1.5e308], range=[0, 10])
    assert s.scale(0) == 5 and s.invert(5) == 0


@pytest.mark.parametrize(
    "make",
    [
        lambda: core.LinearScale(domain=[1.0, 0.9999999999999999]),
        lambda: core.LinearScale(domain=[0.9999999999999999, 1.0000000000000002]),
        lambda: core.LinearScale(domain=[1e16, 1e16 + 4]),
        lambda: core.PowScale(domain=[1.0, 1.0000000000000002], exponent=2),
        lambda: core.SymlogScale(domain=[0, 2e-323]),
        lambda: core.SymlogScale(domain=[-1.0000000000000002, -1.0]),
        lambda: core.LogScale(domain=[5e-324, 1e-322]),
        lambda: core.LogScale(domain=[1e-322, 5e-324]),
        lambda: core.LogScale(domain=[-5e-324, -2e-323], base=2),
        lambda: core.LogScale(domain=[1.7e308, 1.7976931348623157e308]),
        lambda: core.TimeScale(domain=[1e20, 1e20 + 1e6]),
    ],
)
@pytest.mark.parametrize("count", [5, 10, 50])
def test_ticks_never_repeat(make, count):
    s = make()
    t = np.array(s.ticks(count))
    steps = np.diff(t) * (1 if s.domain[0] < s.domain[1] else -1)
    assert len(t) >= 1 and np.all(steps > 0), t.tolist()


# ---------------------------------------------------------------- tick count bound and bounded log work

@pytest.mark.parametrize("name", ["LinearScale", "LogScale", "SymlogScale", "TimeScale", "PowScale", "SqrtScale"])
def test_tick_count_bound(name):
    s = SAMPLES[name]()
    assert isinstance(s.ticks(10000), list)
    for count in (10001, 2 ** 64 - 1):
        with pytest.raises(ValueError) as e:
            s.ticks(count)
        assert str(e.value) == f"tick count must be <= 10000; got {count}"
    with pytest.raises(ValueError, match="^argument 'count': expected an integer from 0 to 18446744073709551615, got 18446744073709551616$"):
        s.ticks(2 ** 64)


def test_log_ticks_bounded_work():
    s = core.LogScale(domain=[1e-300, 1e300], base=1.000001)
    t = s.ticks(0)
    assert 0 < len(t) <= 10001 and t == sorted(t)
    assert all(1e-300 <= v <= 1e300 for v in t)
    assert len(core.LogScale(domain=[1e-300, 1e300], base=1 + 1e-15).ticks(10000)) <= 20001


# ---------------------------------------------------------------- quantile scale

def test_quantile_examples():
    s = core.QuantileScale(domain=[1, 2, 3, 4], range=[0, 1])
    assert s.quantiles == [2.5] and s.scale(2.5) == 1.0 and s.scale(2.4) == 0.0
    assert repr(s) == "QuantileScale(domain=<4 samples>, range=[0.0, 1.0], quantiles=[2.5])"
    s = core.QuantileScale(domain=range(1, 11), range=[0, 0.5, 1])
    assert s.quantiles == [4.0, 7.0]
    assert [s.scale(v) for v in (4.0, 3.9, 7.0, -INF, INF)] == [0.5, 0.0, 1.0, 0.0, 1.0]
    assert same(s.scale(NAN), NAN)
    assert s.invert_extent(0) == (-INF, 4.0) and s.invert_extent(0.5) == (4.0, 7.0)
    assert s.invert_extent(1) == (7.0, INF)
    assert all(math.isnan(v) for v in s.invert_extent(0.25) + s.invert_extent(NAN))
    assert core.QuantileScale(domain=range(1, 11), range=[0, 1, 2, 3]).quantiles == [3.25, 5.5, 7.75]
    s = core.QuantileScale(domain=[3, 1, 2], range=[0, 1, 2, 3])
    assert s.quantiles == [1.5, 2.0, 2.5] and s.domain == [1.0, 2.0, 3.0]
    assert s == core.QuantileScale(domain=[1, 2, 3], range=[0, 1, 2, 3])
    one = core.QuantileScale(domain=[1, 2], range=[5])
    assert one.scale(-1e300) == 5.0 and one.ticks() == [] and one.invert_extent(5) == (-INF, INF)
    big = core.QuantileScale(domain=range(100), range=range(20))
    q = big.quantiles
    assert len(q) == 19
    assert big.ticks() == [q[i] for i in (1, 3, 5, 8, 10, 13, 15, 17)]
    assert big.ticks(30) == q and big.ticks(count=None) == big.ticks() and big.ticks(0) == []
    eq = core.QuantileScale(domain=[1, 5, 5, 5, 5, 9], range=[0, 1, 2])
    assert eq.quantiles == [5.0, 5.0] and eq.scale(5) == 2.0
    assert repr(core.QuantileScale(domain=[0, 4e16], range=[0.00001, 1])) == \
        "QuantileScale(domain=<2 samples>, range=[1e-5, 1.0], quantiles=[2e16])"


def test_quantile_against_numpy():
    rng = np.random.default_rng(3)
    for trial in range(50):
        n = int(rng.integers(2, 300))
        k = int(rng.integers(1, 12))
        sample = rng.normal(size=n).round(int(rng.integers(0, 4)))
        outs = rng.normal(size=k)
        s = core.QuantileScale(domain=sample.tolist(), range=outs.tolist())
        want = np.quantile(sample, [j / k for j in range(1, k)], method="linear")
        assert s.quantiles == pytest.approx(want.tolist(), rel=1e-12, abs=1e-12)
        assert s.domain == sorted(sample.tolist())
        q = np.array(s.quantiles)
        for x in rng.normal(size=50).tolist() + sample[:10].tolist():
            assert s.scale(x) == outs[np.searchsorted(q, x, side="right")]


# ---------------------------------------------------------------- threshold and quantize scales

def test_threshold_examples():
    s = core.ThresholdScale(domain=[0.0, 0.5], range=[-1.0, 0.0, 1.0])
    assert [s.scale(v) for v in (-0.1, 0, 0.25, 0.5)] == [-1.0, 0.0, 0.0, 1.0]
    assert same(s.scale(NAN), NAN)
    assert s.invert_extent(0.0) == (0.0, 0.5) and s.invert_extent(-1.0) == (-INF, 0.0)
    assert s.invert_extent(1.0) == (0.5, INF)
    assert all(math.isnan(v) for v in s.invert_extent(2.0))
    assert repr(s) == "ThresholdScale(domain=[0.0, 0.5], range=[-1.0, 0.0, 1.0])"
    assert s.ticks() == [0.0, 0.5] and s.domain == [0.0, 0.5] and s.range == [-1.0, 0.0, 1.0]
    one = core.ThresholdScale(domain=[], range=[7.0])
    assert one.scale(3) == 7.0 and one.invert_extent(7.0) == (-INF, INF)
    assert core.ThresholdScale(domain=[0, 10], range=[1, 1, 2]).invert_extent(1.0) == (-INF, 0.0)
    assert core.ThresholdScale(domain=[1], range=[0, 2]) != core.ThresholdScale(domain=[1], range=[0, 3])


def test_threshold_against_numpy():
    rng = np.random.default_rng(5)
    for _ in range(30):
        breaks = np.unique(rng.normal(size=int(rng.integers(0, 30))).round(2))
        outs = rng.normal(size=len(breaks) + 1)
        s = core.ThresholdScale(domain=breaks.tolist(), range=outs.tolist())
        for x in rng.normal(size=40).tolist() + breaks.tolist():
            assert s.scale(x) == outs[np.searchsorted(breaks, x, side="right")]


def test_quantize_examples():
    cols = ["c0", "c1", "c2", "c3"]
    s = core.QuantizeScale(domain=[0, 100], range=cols)
    got = [s.scale(v) for v in (0, -5, 24.999, 25, 50, 99.99, 100, 150, INF)]
    assert got == ["c0", "c0", "c0", "c1", "c2", "c3", "c3", "c3", "c3"]
    assert s.scale(NAN) is None and s.thresholds() == [25.0, 50.0, 75.0]
    assert repr(s) == 'QuantizeScale(domain=[0, 100], range=["c0", "c1", "c2", "c3"])'
    assert s.domain == [0.0, 100.0] and s.range == cols
    r = core.QuantizeScale(domain=[100, 0], range=cols)
    assert [r.scale(v) for v in (100, 50, 0)] == ["c0", "c2", "c3"] and r.thresholds() == [75.0, 50.0, 25.0]
    assert core.QuantizeScale(domain=[0, 1], range=["x"]).thresholds() == []
    assert core.QuantizeScale(domain=[0, 1], range=["a", "b", "c"]).thresholds() == \
        [0.3333333333333333, 0.6666666666666666]
    assert repr(core.QuantizeScale(domain=[0, 1], range=['q"\\'])) == 'QuantizeScale(domain=[0, 1], range=["q\\"\\\\"])'
    assert s != core.QuantizeScale(domain=[0, 100], range=cols[:3])


# ---------------------------------------------------------------- band, point and ordinal scales

def test_band_layout():
    d = core.BandScale()
    assert d.domain == [] and d.range is None and d.padding_inner == 0.1 and d.padding_outer == 0.1
    assert d.align == 0.5 and same(d.scale("a"), NAN) and d.bandwidth() == 0.0
    assert repr(d) == "BandScale(domain=[], padding_inner=0.1, padding_outer=0.1, align=0.5)"
    # the block of bands (and their inner gaps) is centred in the range by align
    s = core.BandScale(domain=["a", "b"], padding_inner=0.5, padding_outer=0.25, range=[0, 100])
    assert (s.scale("a"), s.scale("b"), s.bandwidth()) == (12.5, 62.5, 25.0)
    assert s.scale("a") - 0 == 100 - (s.scale("b") + s.bandwidth())
    r = core.BandScale(domain=["a", "b"], padding_inner=0.5, padding_outer=0.25, range=[100, 0])
    assert (r.scale("a"), r.scale("b"), r.bandwidth()) == (87.5, 37.5, -25.0)
    z = core.BandScale(domain=["a", "b"], padding=0, range=[0, 100])
    assert (z.scale("a"), z.scale("b"), z.bandwidth()) == (0.0, 50.0, 50.0)
    # fewer than one step of layout: the band is placed by align, never past the range end
    for align, want in ((0.5, 25.0), (0.0, 0.0), (1.0, 50.0)):
        one = core.BandScale(domain=["a"], padding_inner=0.5, padding_outer=0, align=align, range=[0, 100])
        assert one.scale("a") == want and one.bandwidth() == 50.0
    wide = core.BandScale(domain=["a", "b"], padding_inner=0.5, padding_outer=0, range=[0, 150])
    assert wide.scale("b") + wide.bandwidth() <= 150
    dup = core.BandScale(domain=["a", "b", "a"], padding=0, range=[0, 30])
    assert dup.scale("a") == 0.0 and dup.bandwidth() == 10.0 and dup.ticks() == ["a", "b", "a"]
    assert core.BandScale(range=[5]).range == [0.0, 1.0]
    assert core.BandScale(range=[1, 2, 3]).range == [1.0, 2.0]
    assert repr(core.BandScale(domain=['a"b', "c\\"])) == \
        'BandScale(domain=["a\\"b", "c\\\\"], padding_inner=0.1, padding_outer=0.1, align=0.5)'
    nanr = core.BandScale(range=[NAN, 1])
    assert nanr != nanr
    assert core.BandScale(range=[0.0, 1]) == core.BandScale(range=[-0.0, 1])
    assert core.BandScale() != core.BandScale(range=[0, 1])


def test_band_layout_inside_range():
    rng = np.random.default_rng(11)
    for _ in range(300):
        n = int(rng.integers(1, 6))
        dom = [f"c{i}" for i in range(n)]
        pi, po, al = float(rng.uniform(0, 0.99)), float(rng.uniform(0, 2)), float(rng.uniform(0, 1))
        s = core.BandScale(domain=dom, padding_inner=pi, padding_outer=po, align=al, range=[50, 250])
        for lab in dom:
            assert s.scale(lab) >= 50 - 1e-9 and s.scale(lab) + s.bandwidth() <= 250 + 1e-9


def test_point_positions():
    s = core.PointScale(domain=["a", "b", "c"], range=[0, 90])
    assert [s.scale(x) for x in "abc"] == [15.0, 45.0, 75.0]
    r = core.PointScale(domain=["a", "b", "c"], range=[0, 90], reverse=True)
    assert [r.scale(x) for x in "abc"] == [75.0, 45.0, 15.0] and r.reverse is True
    n = core.PointScale(domain=["a", "b", "c"])
    assert [n.scale(x) for x in "abc"] == [0.16666666666666666, 0.5, 0.8333333333333333]
    assert [core.PointScale(domain=["a", "b"], padding=0, range=[0, 100]).scale(x) for x in "ab"] == [0.0, 100.0]
    assert [core.PointScale(domain=["a", "b"], padding=1, range=[0, 30]).scale(x) for x in "ab"] == [10.0, 20.0]
    for align in (0.0, 1.0):
        a = core.PointScale(domain=["a", "b", "c"], align=align, range=[0, 100])
        assert [a.scale(x) for x in "abc"] == [16.666666666666668, 50.0, 83.33333333333334]
    for rev in (False, True):
        assert core.PointScale(domain=["a"], padding=3, align=0, reverse=rev, range=[10, 20]).scale("a") == 15.0
    assert same(s.scale("z"), NAN) and same(core.PointScale().scale("a"), NAN)
    assert core.PointScale(range=[1]).range == [0.0, 1.0]
    d = core.PointScale()
    assert repr(d) == "PointScale(domain=[], padding=0.5, align=0.5, reverse=False)"
    assert (d.domain, d.range, d.padding, d.align, d.reverse) == ([], None, 0.5, 0.5, False)
    assert s.ticks() == ["a", "b", "c"]


def test_ordinal_scale():
    s = core.OrdinalScale(domain=["A", "B", "C"], range=[0, 300])
    assert [s.scale(x) for x in "ABC"] == [50.0, 150.0, 250.0]
    assert [s.invert(v) for v in (150, 199.9, 200, 299.9, 0, 300)] == ["B", "B", "C", "C", None, None]
    assert s.invert(NAN) is None and same(s.scale("Z"), NAN)
    p = core.OrdinalScale(domain=["A", "B", "C"], range=[0, 300], padding=0.5)
    assert [p.invert(v) for v in (170, 175, 180)] == ["B", "B", None]
    r = core.OrdinalScale(domain=["A", "B", "C"], range=[300, 0])
    assert [r.scale(x) for x in "ABC"] == [250.0, 150.0, 50.0] and r.invert(100) == "C"
    c = core.OrdinalScale(domain=["A", "B", "C"], range=["red", "green", "blue"])
    assert [c.scale(x) for x in "ABC"] == [0.16666666666666666, 0.5, 0.8333333333333333]
    assert c.range == ["red", "green", "blue"]
    assert repr(c) == 'OrdinalScale(domain=["A", "B", "C"], range=[0, 1], padding=0)'
    m = core.OrdinalScale(domain=["A", "B", "C"], range=[0, "red", 300])
    assert m.scale("C") == 250.0 and m.range == [0.0, "red", 300.0]
    k = core.OrdinalScale(domain=["A"], range=[0, 100, 50])
    assert repr(k) == 'OrdinalScale(domain=["A"], range=[0, 50], padding=0)'
    e = core.OrdinalScale(domain=["A"], range=[])
    assert e.range == [] and e.scale("A") == 0.5 and e != core.OrdinalScale(domain=["A"])
    assert core.OrdinalScale(domain=["A"]).range is None
    i = core.OrdinalScale(domain=["A"], range=[0, 300])
    assert i.range == [0.0, 300.0] and all(type(v) is float for v in i.range)
    assert i.ticks() == ["A"] and i.domain == ["A"] and i.padding == 0.0


# ---------------------------------------------------------------- colour scale classes

def test_sequential_and_diverging():
    s = core.SequentialScale(domain=[0, 100])
    assert (s.scheme, s.domain, s.reverse) == (None, [0.0, 100.0], False)
    assert repr(s) == "SequentialScale(scheme=None, domain=Some((0.0, 100.0)), reverse=False)"
    assert core.SequentialScale(domain=[5]).domain == [0.0, 1.0]
    assert core.SequentialScale(domain=[3, 1, 9]).domain == [3.0, 1.0]
    assert repr(core.SequentialScale(scheme="viridis", reverse=True)) == \
        'SequentialScale(scheme=Some("viridis"), domain=None, reverse=True)'
    n = core.SequentialScale(domain=[NAN, 1])
    assert n != core.SequentialScale(domain=[NAN, 1]) and n != n
    d = core.DivergingScale(domain=[-2, 6])
    assert d.domain == [-2.0, 2.0, 6.0] and d.domain_mid is None and d.scheme is None
    e = core.DivergingScale(domain=[], domain_mid=3)
    assert e.domain == [0.0, 0.5, 1.0] and e.domain_mid == 3.0
    assert repr(core.DivergingScale(domain=[-1, 0, 1, 7])) == \
        "DivergingScale(scheme=None, domain=Some((-1.0, 0.0, 1.0)), domain_mid=None)"
    assert repr(core.DivergingScale(scheme="rdbu", domain_mid=0.5)) == \
        'DivergingScale(scheme=Some("rdbu"), domain=None, domain_mid=Some(0.5))'
    assert core.DivergingScale() == core.DivergingScale() and core.DivergingScale() != core.SequentialScale()


def test_bin_ordinal():
    s = core.BinOrdinalScale(bins=[0, 10, 100])
    assert [s.scale(v) for v in (-5, 0, 9.99, 10, 100, 1e9, -INF, INF)] == [0, 1, 1, 2, 3, 3, 0, 3]
    assert s.scale(NAN) is None and type(s.scale(5)) is int
    assert s.num_bins == 4 and s.ticks() == [0.0, 10.0, 100.0] and s.bins == [0.0, 10.0, 100.0]
    assert s.scheme is None
    assert repr(s) == "BinOrdinalScale(bins=[0.0, 10.0, 100.0], scheme=None)"
    v = core.BinOrdinalScale(bins=[1e-5], scheme="viridis")
    assert repr(v) == 'BinOrdinalScale(bins=[1e-5], scheme=Some("viridis"))'
    assert v != core.BinOrdinalScale(bins=[1e-5])
