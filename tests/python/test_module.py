"""The module shell: registration, the wheel, class machinery, the call boundary."""
import importlib
import importlib.metadata
import os
import pathlib
import sys
import weakref

import pytest

import tarvex
import tarvex._core as core
from registration_order import FULL_ORDER


def test_all_follows_the_registration_order():
    names = core.__all__
    assert isinstance(names, list) and names[0] == "process_batch"
    assert len(set(names)) == len(names)
    positions = [FULL_ORDER.index(n) for n in names]  # every name is a known one
    assert positions == sorted(positions)
    public = {n for n in vars(core) if not n.startswith("__")}
    assert public == set(names)
    assert core.__doc__ == ""


def test_star_import_binds_exactly_all():
    ns = {}
    exec("from tarvex._core import *", ns)
    assert set(ns) - {"__builtins__"} == set(core.__all__)
    assert tarvex.__all__ == core.__all__


def test_function_objects():
    f = core.process_batch
    assert f.__self__ is core
    assert f.__name__ == "process_batch" and f.__module__ == "tarvex._core"
    assert f.__text_signature__ == "(reader)"
    assert f.__doc__.startswith("Read a whole Arrow")
    assert not hasattr(core, "EnginePanic")


def test_reimport_gives_new_functions():
    old = sys.modules.pop("tarvex._core")
    try:
        new = importlib.import_module("tarvex._core")
        assert new is not old
        assert new.process_batch is not old.process_batch
        assert new.__all__ == old.__all__
    finally:
        sys.modules["tarvex._core"] = old


def test_wheel_is_abi3_for_python_310():
    dist = importlib.metadata.distribution("tarvex")
    assert "Tag: cp310-abi3-" in dist.read_text("WHEEL")
    so = pathlib.Path(core.__file__).name
    assert so == "_core.abi3.so"


# ---------------------------------------------------------------- call boundary

def test_engine_panic(testing):
    with pytest.raises(BaseException) as info:
        testing.panic("broken invariant")
    exc = info.value
    assert not isinstance(exc, Exception)
    assert type(exc).__bases__ == (BaseException,)
    assert type(exc).__name__ == "EnginePanic"
    assert exc.args == ("broken invariant",)
    with pytest.raises(BaseException) as again:
        testing.panic(None)  # a failure without a text carries a fixed generic text
    assert type(again.value) is type(exc) and again.value.args[0]
    assert testing.boundary_depth() == 1  # the count is back to its value on entry


@pytest.mark.skipif(bool(os.environ.get("TARVEX_SANITIZED")),
                    reason="AddressSanitizer ends the process on a failed new instead of throwing")
def test_failed_allocation_raises_memory_error(testing):
    assert testing.allocate(1024) == 1024
    with pytest.raises(MemoryError):
        testing.allocate(1 << 62)
    assert testing.boundary_depth() == 1


def test_panic_inside_method_is_not_caught_by_except_exception(testing):
    p = testing.Probe("x")
    caught = None
    try:
        try:
            p.fail()
        except Exception:  # noqa: BLE001 - must not catch it
            caught = "exception"
    except BaseException as e:  # noqa: BLE001
        caught = type(e).__name__
    assert caught == "EnginePanic"


def test_failure_while_releasing_goes_to_unraisable_hook(testing, monkeypatch):
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u))
    p = testing.Probe("x", panic_on_release=True)
    del p
    assert len(seen) == 1
    assert type(seen[0].exc_value).__name__ == "EnginePanic"
    assert seen[0].exc_value.args == ("probe release failed",)


# ---------------------------------------------------------------- class machinery

def test_class_objects(testing):
    P = testing.Probe
    assert P.__module__ == "tarvex._core" and P.__qualname__ == "Probe"
    assert P.__text_signature__ == "(label, *, panic_on_release=False)"
    assert P.__doc__ == "A class built with the module's class machinery."
    a, b, c = P("a"), P("a"), P("c")
    assert a == b and not (a != b) and a != c
    assert (a == 3) is False
    with pytest.raises(TypeError):
        a < b
    with pytest.raises(TypeError):
        hash(a)  # an equality slot makes the class unhashable
    with pytest.raises(TypeError):
        weakref.ref(a)
    with pytest.raises(AttributeError):
        a.label = "b"
    with pytest.raises(AttributeError):
        a.other = 1
    with pytest.raises(TypeError):
        type("Sub", (P,), {})
    assert a.label == "a" and repr(a) == "Probe(label='a')"


def test_type_object_creation_from_threads(testing):
    import threading

    results = []
    threads = [threading.Thread(target=lambda: results.append(type(testing.Probe("t")))) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(set(map(id, results))) == 1


# ---------------------------------------------------------------- argument binding

@pytest.mark.parametrize(
    "call, message",
    [
        (lambda t: t.bind_qq(), "QQ.__new__() missing 1 required positional argument: 'field'"),
        (lambda t: t.bind_qq("a", "b"), "QQ.__new__() takes 1 positional arguments but 2 were given"),
        (lambda t: t.bind_qq("a", field="b"), "QQ.__new__() got multiple values for argument 'field'"),
        (lambda t: t.bind_qq("a", color=1), "QQ.__new__() got an unexpected keyword argument 'color'"),
        (lambda t: t.bind_many(1, 2), "bind_many() missing 1 required positional argument: 'c'"),
        (lambda t: t.bind_many(), "bind_many() missing 3 required positional arguments: 'a', 'b', and 'c'"),
        (lambda t: t.bind_many(1, 2, 3), "bind_many() missing 2 required keyword arguments: 'x' and 'y'"),
        (lambda t: t.bind_many(1, 2, 3, 4, 5), "bind_many() takes from 3 to 4 positional arguments but 5 were given"),
        (
            lambda t: t.bind_many(1, 2, 3, a=1, b=2, x=1, y=2),
            "bind_many() got some positional-only arguments passed as keyword arguments: 'a' and 'b'",
        ),
        (lambda t: t.bind_many(1, 2, 3, x=1, y=2, x2=3), "bind_many() got an unexpected keyword argument 'x2'"),
    ],
)
def test_binding_messages(testing, call, message):
    with pytest.raises(TypeError) as info:
        call(testing)
    assert str(info.value) == message


def test_binding_fills_slots(testing):
    assert testing.bind_qq(field="f", seed=3) == ("f", None, None, None, 3, None)
    assert testing.bind_many(1, 2, 3, d=4, y=6, x=5) == (1, 2, 3, 4, 5, 6, None)
    assert testing.Probe(label="k").label == "k"


# ---------------------------------------------------------------- conversions

class Half:
    def __float__(self):
        return 0.5


class Idx:
    def __index__(self):
        return 7


@pytest.mark.parametrize(
    "kind, value, expected",
    [
        ("text", "héllo", "héllo"),
        ("bool", True, True),
        ("f64", 3, 3.0),
        ("f64", Half(), 0.5),
        ("f64", Idx(), 7.0),
        ("u64", 2**64 - 1, 2**64 - 1),
        ("u64", Idx(), 7),
        ("i8", -128, -128),
        ("u32", 2**32 - 1, 2**32 - 1),
        ("text_list", ("a", "b"), ["a", "b"]),
        ("text_list", [], []),
        ("f64_list", range(3), [0.0, 1.0, 2.0]),
        ("pair_tuple", (1, 2.5), (1.0, 2.5)),
        ("x_range", [1, 2], (1.0, 2.0)),
        ("x_range", (1, 2), (1.0, 2.0)),
        ("dict", {"a": 1}, '{"a": 1}'),
    ],
)
def test_conversions_accept(testing, kind, value, expected):
    assert testing.convert(kind, value) == expected


@pytest.mark.parametrize(
    "kind, value, exc, message",
    [
        ("text", 1, TypeError, "argument 'value': 'int' object is not an instance of 'str'"),
        ("text", None, TypeError, "argument 'value': 'None' is not an instance of 'str'"),
        ("bool", 1, TypeError, "argument 'value': 'int' object is not an instance of 'bool'"),
        ("u64", -1, ValueError, "argument 'value': expected an integer from 0 to 18446744073709551615, got -1"),
        ("u64", 2.0, TypeError, "argument 'value': 'float' object cannot be interpreted as an integer"),
        ("i8", 128, ValueError, "argument 'value': expected an integer from -128 to 127, got 128"),
        ("u32", -1, ValueError, "argument 'value': expected an integer from 0 to 4294967295, got -1"),
        ("u64", 2**64, ValueError,
         "argument 'value': expected an integer from 0 to 18446744073709551615, got 18446744073709551616"),
        ("u64", 10**100, ValueError, "argument 'value': expected an integer from 0 to 18446744073709551615, got "
         "1" + "0" * 63 + "\u2026 (101 bytes)"),
        ("f64", "x", TypeError, None),
        ("text_list", "ab", TypeError, None),
        ("text_list", 5, TypeError, "argument 'value': 'int' object is not an instance of 'Sequence'"),
        ("text_list", ["a", 1], TypeError, "argument 'value': 'int' object is not an instance of 'str'"),
        ("pair_tuple", "12", TypeError, "argument 'viewport': 'str' object is not an instance of 'tuple'"),
        ("pair_tuple", (1, 2, 3), ValueError, "expected tuple of length 2, but got tuple of length 3"),
        ("pair_tuple", (1, "a"), TypeError, None),
        ("x_range", [1, 2, 3], ValueError, "expected a sequence of length 2 (got 3)"),
        ("dict", [], TypeError, "argument 'value': 'list' object is not an instance of 'dict'"),
    ],
)
def test_conversions_refuse(testing, kind, value, exc, message):
    with pytest.raises(exc) as info:
        testing.convert(kind, value)
    if message is not None:
        assert str(info.value) == message
    if exc is TypeError:
        assert str(info.value).startswith("argument '")
    if exc is ValueError and kind in ("u64", "i8", "u32"):
        assert str(info.value).startswith("argument 'value': expected an integer from ")


def test_argument_prefix_keeps_the_cause(testing):
    class Bad:
        def __float__(self):
            try:
                raise KeyError("inner")
            except KeyError as e:
                raise TypeError("outer") from e

    with pytest.raises(TypeError) as info:
        testing.convert("f64", Bad())
    assert str(info.value) == "argument 'value': outer"
    assert isinstance(info.value.__cause__, KeyError)


def test_numpy_bool_is_accepted(testing):
    np = pytest.importorskip("numpy")
    assert testing.convert("bool", np.bool_(True)) is True
    assert testing.convert("bool", np.True_) is True
