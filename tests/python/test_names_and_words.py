"""Every name and value used or refused, with a message that sends the user the right way: closest
names in any letter case, the place of a value nested too deep, an expression's own faults, types
that agree with their channel, the columns a transform names, sort words, stored words of every
set, and the messages of common mistakes."""
import json
import warnings

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import chart, render

E = core.EncodingSpec
ADVICE = "these keys are not read and the chart is drawn without them: check their spelling and where they stand"


def drawn(spec, data, **kw):
    """The SVG and the texts of the warnings raised while rendering."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = render(spec, data, **kw)
    return svg, [str(w.message) for w in caught]


def unread_keys(spec, data, **kw):
    """The keys text of the one UnreadKeys warning, or None."""
    _, messages = drawn(spec, data, **kw)
    found = [m for m in messages if m.startswith("UnreadKeys")]
    assert len(found) <= 1
    return found[0].split('keys: "')[1].split('", advice')[0] if found else None


def refusal(call, kind=ValueError):
    with pytest.raises(kind) as info:
        call()
    return str(info.value)


# ---------------------------------------------------------------- a name but for letter case

WIDE = pa.table({**{f"c{i}": [1.0, 2.0] for i in range(12)}, "Revenue": [1.0, 2.0], "x": [1.0, 2.0]})
NARROW = pa.table({"Date": [1.0, 2.0], "Id": [1.0, 2.0], "sale": [1.0, 2.0], "x": [1.0, 2.0]})


@pytest.mark.parametrize("data, name, meant", [
    (WIDE, "REVENUE", "Revenue"),  # (among 14 columns, however far in spelling)
    (WIDE, "X", "x"),
    (NARROW, "DATE", "Date"),
    (NARROW, "ID", "Id"),
    (NARROW, "X", "x"),
    (NARROW, "SALE", "sale"),
    (NARROW, "Sale", "sale"),
])
def test_a_column_but_for_case_is_the_closest(data, name, meant):
    message = refusal(lambda: render(core.ChartSpec(mark="point", x=name, y="x"), data))
    assert message == f"unknown column '{name}' referenced by an encoding (channel x; closest column: '{meant}')"


@pytest.mark.parametrize("doc, kw, entry", [
    ({"encoding": {"x": {"field": "x"}, "y": {"field": "x"}, "COLOR": {"field": "x"}}}, {},
     "'COLOR' in encoding (closest accepted key: 'color')"),
    ({"encoding": {"x": {"field": "x", "TITLE": "t"}, "y": {"field": "x"}}}, {},
     "'TITLE' in encoding.x (closest accepted key: 'title')"),
    ({"mark_style": {"STROKE_WIDTH": 2}}, {}, "'STROKE_WIDTH' in mark_style (closest accepted key: 'stroke_width')"),
    ({}, {"config": {"BACKGROUND": "#fff"}}, "'BACKGROUND' in config (closest accepted key: 'background')"),
    ({}, {"chart_config": {"LEGEND": {}}}, "'LEGEND' in chart_config (closest accepted key: 'legend')"),
    ({}, {"chart_config": {"axis": {"Label_Angle": 30}}}, "'Label_Angle' in chart_config.axis (closest accepted key: "
                                                           "'label_angle')"),
])
def test_a_key_but_for_case_is_the_closest(doc, kw, entry):
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "x"}}, **doc})
    assert unread_keys(spec, NARROW, **kw) == entry
