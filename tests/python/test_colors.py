"""ContinuousScheme and Gradient of tarvex._core: class shape, scheme names, reversal, gradient
stops, colour strings (cross-checked against matplotlib's CSS4 colour table) and messages."""
import re
import types

import matplotlib.colors as mcolors
import pytest

import tarvex._core as core

CS = core.ContinuousScheme
LOOKUP = ["viridis", "plasma", "magma", "inferno", "cividis", "blues", "reds", "greens", "oranges", "purples", "rdbu",
          "cool_blue", "warm_ochre", "blue_to_red", "night_blue", "electric_lime", "cyan_to_amber", "signal_blue",
          "ember_orange", "blue_to_violet"]
DEBUG = ["Viridis", "Plasma", "Magma", "Inferno", "Cividis", "Blues", "Reds", "Greens", "Oranges", "Purples", "RdBu",
         "CoolBlue", "WarmOchre", "BlueToRed", "NightBlue", "ElectricLime", "CyanToAmber", "SignalBlue",
         "EmberOrange", "BlueToViolet"]
HINT = ("(expected one of the 148 CSS color names or #rgb / #rgba / #rrggbb / #rrggbbaa; functional forms such as "
        "rgb(...) are not read)")
COLOR_RE = re.compile(r"\(([^,()\[]+), Color \{ r: (\d+), g: (\d+), b: (\d+), a: (\d+) \}\)")


def stops_of(scheme):
    """The (position text, (r, g, b, a)) stops shown by a gradient's printed form."""
    text = repr(scheme)
    assert text.startswith("ContinuousScheme(Gradient([") and text.endswith("]))")
    return [(m[0], tuple(int(v) for v in m[1:])) for m in COLOR_RE.findall(text)]


def parse(text):
    """The colour a text parses to, through a one-stop gradient."""
    (stop,) = stops_of(core.Gradient([(0.0, text)]))
    return stop[1]


# ---------------------------------------------------------------- class shape

def test_registration_and_shape():
    names = core.__all__
    assert names.index("Gradient") == names.index("ContinuousScheme") + 1
    assert names.index("ContinuousScheme") > names.index("BinOrdinalScale")
    assert CS.__module__ == "tarvex._core" and CS.__text_signature__ is None
    assert CS.__doc__ and "--" not in CS.__doc__
    members = vars(CS)
    assert [k for k, v in members.items() if isinstance(v, (staticmethod, types.MethodDescriptorType))] == \
        ["from_name", "reversed"]
    assert isinstance(members["from_name"], staticmethod)
    assert not [k for k, v in members.items() if isinstance(v, types.GetSetDescriptorType)]
    assert CS.from_name.__text_signature__ == "(name)" and CS.reversed.__text_signature__ == "($self)"
    assert "__eq__" not in members and "__new__" not in members
    assert isinstance(core.Gradient, types.BuiltinFunctionType) and core.Gradient.__self__ is core
    assert core.Gradient.__text_signature__ == "(stops)" and core.Gradient.__doc__


def test_instances():
    with pytest.raises(TypeError) as e:
        CS()
    assert str(e.value) == "cannot create 'tarvex._core.ContinuousScheme' instances"
    a, b = CS.from_name("viridis"), CS.from_name("viridis")
    assert a == a and a != b and not (a == b)  # identity equality
    assert hash(a) == hash(a) and {a: 1}[a] == 1 and b not in {a: 1}
    with pytest.raises(TypeError):
        a < b  # noqa: B015
    with pytest.raises(AttributeError):
        a.x = 1
    with pytest.raises(TypeError):
        type("Sub", (CS,), {})
    assert repr(a.from_name("plasma")) == "ContinuousScheme(Named(Plasma))"  # static method via an instance
    with pytest.raises(TypeError, match=r"takes no arguments \(1 given\)"):
        a.reversed(1)


# ---------------------------------------------------------------- names and reversal

@pytest.mark.parametrize("lookup,debug", list(zip(LOOKUP, DEBUG)))
def test_from_name(lookup, debug):
    for text in (lookup, lookup.upper(), lookup.capitalize()):
        assert repr(CS.from_name(text)) == f"ContinuousScheme(Named({debug}))"
    assert repr(CS.from_name(name=lookup).reversed()) == f"ContinuousScheme(Reverse(Named({debug})))"


@pytest.mark.parametrize("name", ["", "nope", "viridis ", "vir\u0130dis", "cool-blue"])
def test_from_name_unknown(name):
    with pytest.raises(ValueError) as e:
        CS.from_name(name)
    assert str(e.value) == f"Unknown colormap: '{name}'; available: " + ", ".join(LOOKUP)


@pytest.mark.parametrize("call,exc,msg", [
    (lambda: CS.from_name(), TypeError, "ContinuousScheme.from_name() missing 1 required positional argument: 'name'"),
    (lambda: CS.from_name(1), TypeError, "argument 'name': 'int' object is not an instance of 'str'"),
    (lambda: CS.from_name(None), TypeError, "argument 'name': 'None' is not an instance of 'str'"),
    (lambda: CS.from_name("a", "b"), TypeError,
     "ContinuousScheme.from_name() takes 1 positional arguments but 2 were given"),
    (lambda: core.Gradient(), TypeError, "Gradient() missing 1 required positional argument: 'stops'"),
    (lambda: core.Gradient([], x=1), TypeError, "Gradient() got an unexpected keyword argument 'x'"),
    (lambda: core.Gradient("ab"), TypeError, "argument 'stops': a str is not accepted as a sequence of items"),
    (lambda: core.Gradient(5), TypeError, "argument 'stops': 'int' object is not an instance of 'Sequence'"),
    (lambda: core.Gradient(None), TypeError, "argument 'stops': 'None' is not an instance of 'Sequence'"),
    (lambda: core.Gradient([[0, "red"]]), TypeError, "argument 'stops': 'list' object is not an instance of 'tuple'"),
    (lambda: core.Gradient([(0, "red", 1)]), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (lambda: core.Gradient([(0,)]), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (lambda: core.Gradient([(0, 1)]), TypeError, "argument 'stops': 'int' object is not an instance of 'str'"),
    (lambda: core.Gradient([("a", "red")]), TypeError, "argument 'stops': must be real number, not str"),
    (lambda: core.Gradient([(0, "red"), (1, "bogus")]), ValueError, f"Gradient: invalid color string: 'bogus' {HINT}"),
    (lambda: core.Gradient([(0, "bogus"), (1, 5)]), TypeError,
     "argument 'stops': 'int' object is not an instance of 'str'"),
])
def test_messages(call, exc, msg):
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc and str(e.value) == msg


def test_reversal_nests():
    cb = CS.from_name("cool_blue")
    rr = cb.reversed().reversed()
    assert repr(rr) == "ContinuousScheme(Reverse(Reverse(Named(CoolBlue))))"
    assert repr(cb) == "ContinuousScheme(Named(CoolBlue))"
    s = cb
    for _ in range(2000):  # deep nesting is copied, printed and released without trouble
        s = s.reversed()
    assert repr(s).count("Reverse(") == 2000
    del s


# ---------------------------------------------------------------- gradients

def test_gradient_stops_kept_as_given():
    g = core.Gradient([(1, "#ffffff"), (0.0, "black"), (float("nan"), "#11223380"), (1e-5, "red"), (7, "#abcd")])
    assert stops_of(g) == [("1.0", (255, 255, 255, 255)), ("0.0", (0, 0, 0, 255)), ("NaN", (17, 34, 51, 128)),
                           ("1e-5", (255, 0, 0, 255)), ("7.0", (170, 187, 204, 221))]
    assert repr(core.Gradient([])) == "ContinuousScheme(Gradient([]))"
    assert repr(core.Gradient(())) == "ContinuousScheme(Gradient([]))"
    assert repr(core.Gradient(stops=[(0, "red")]).reversed()).startswith("ContinuousScheme(Reverse(Gradient([(0.0, ")
    assert repr(core.Gradient([(True, "red")])).startswith("ContinuousScheme(Gradient([(1.0, ")


# ---------------------------------------------------------------- colour strings

def test_css4_names_against_matplotlib():
    table = mcolors.CSS4_COLORS
    assert len(table) == 148
    for name, hexcode in table.items():
        want = tuple(int(hexcode[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
        assert parse(name) == want, name
        assert parse(name.upper()) == want, name


@pytest.mark.parametrize("text,want", [
    (" Red ", (255, 0, 0, 255)), ("RED", (255, 0, 0, 255)), ("rebeccapurple", (102, 51, 153, 255)),
    ("mediumpurple", (147, 112, 219, 255)), ("grey", (128, 128, 128, 255)), ("gray", (128, 128, 128, 255)),
    ("darkslategrey", (47, 79, 79, 255)), ("aqua", (0, 255, 255, 255)), ("magenta", (255, 0, 255, 255)),
    ("#FfF", (255, 255, 255, 255)), ("#abcd", (170, 187, 204, 221)), ("#11223380", (17, 34, 51, 128)),
    ("#0a0B0c", (10, 11, 12, 255)), ("\u3000\t#123\u00a0\u2028", (17, 34, 51, 255)), ("\u0085blue\u202f", (0, 0, 255, 255)),
])
def test_colour_strings_accepted(text, want):
    assert parse(text) == want


@pytest.mark.parametrize("text,rejected", [
    ("#", "#"), ("#12", "#12"), ("#12345", "#12345"), ("  #12345 ", "#12345"), ("#1234567", "#1234567"),
    ("#123456789", "#123456789"), ("#+1+2+3", "#+1+2+3"), ("#\u00e9\u00e9\u00e9", "#\u00e9\u00e9\u00e9"),
    (" #12G456 ", "#12G456"), ("", ""), ("   ", ""), ("transparent", "transparent"), ("Transparent", "Transparent"),
    ("currentcolor", "currentcolor"), ("rgb(1, 2, 3)", "rgb(1, 2, 3)"), ("\u212ahaki", "\u212ahaki"),
    ("red blue", "red blue"), ("#ff", "#ff"),
])
def test_colour_strings_rejected(text, rejected):
    with pytest.raises(ValueError) as e:
        core.Gradient([(0, "red"), (1, text)])
    assert str(e.value) == f"Gradient: invalid color string: '{rejected}' {HINT}"
