"""The constructors of the transform classes, against a table of calls: the representation
of what they make, or the type and message of what they refuse (binding errors, conversion
errors and the record checks, in their order), and each class's docstring and signature."""
import pytest

import tarvex._core as core
from transform_constructor_table import CASES, DOCS, SIGNATURES


def _outcome(name, call):
    try:
        obj = eval("core." + name + call, {"core": core, "AggregateOp": core.AggregateOp})
    except (TypeError, ValueError, OverflowError) as e:
        return type(e).__name__ + ": " + str(e)
    return "repr: " + repr(obj)


@pytest.mark.parametrize("name", sorted(DOCS))
def test_constructor_table(name):
    rows = [(call, expected) for cls, call, expected in CASES if cls == name]
    assert rows
    got = [(call, _outcome(name, call)) for call, _ in rows]
    assert got == rows


@pytest.mark.parametrize("name", sorted(DOCS))
def test_docstring_and_signature(name):
    cls = getattr(core, name)
    assert cls.__doc__ == DOCS[name]
    assert cls.__text_signature__ == SIGNATURES[name]
