"""The interaction record of a rendered scene: chart parameters feeding scale domains, the
parameter bindings, the zoom tick levels of each panel and the viewer switches."""
import json
import warnings

import pyarrow as pa
import pytest

import tarvex._core as core
from interactive_schema import validate

DATA = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 3.0, 5.0, 7.0], "v": [0.0, 1.0, 2.0, 3.0],
                 "g": ["a", "a", "b", "b"]})

ZOOM_TABLE = [(0.0, 0.5), (0.5, 2.0), (2.0, 4.0), (4.0, 1e9)]


def spec(y_scale=None, params=None, facet=False, **extra):
    y = {"field": "y"}
    if y_scale is not None:
        y["scale"] = y_scale
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": y}, **extra}
    if params is not None:
        doc["params"] = params
    if facet:
        doc["facet"] = {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}
    return core.ChartSpec.from_json(json.dumps(doc))


def interaction(sp, data=DATA, viewport=(500.0, 300.0)):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        text, _ = core.render_interactive(sp, data, viewport=viewport, config={"embed_fonts": False})
    doc = json.loads(text)
    validate(doc)
    return doc["interaction"], doc


def y_span(ia, panel=0):
    """The values of the y ticks of the coarsest level of a panel."""
    values = [t["value"] for t in ia["tick_levels"][panel]["y_levels"][1]["ticks"]]
    return min(values), max(values)


def variable(name, value, kind="variable"):
    return {"name": name, "kind": kind, "value": value}


LINEAR_D = {"type": "linear", "domainParam": "d"}


# ---------------------------------------------------------------- domain parameters

def test_variable_parameter_sets_the_domain_of_every_panel():
    ia, doc = interaction(spec(LINEAR_D, [variable("d", [0, 100])], facet=True))
    assert len(doc["panels"]) == 2
    assert [y_span(ia, p) for p in (0, 1)] == [(0.0, 100.0), (0.0, 100.0)]
    assert ia["param_bindings"] == [{"param": "d", "role": "domain", "panel": p, "channel": "y"} for p in (0, 1)]
    # the pixels of the domain ends are the plot's bottom and top
    for p, panel in enumerate(doc["panels"]):
        ticks = {t["value"]: t["pixel"] for t in ia["tick_levels"][p]["y_levels"][1]["ticks"]}
        area = panel["plot_area"]
        assert ticks[0.0] == pytest.approx(area["y"] + area["h"])
        assert ticks[100.0] == pytest.approx(area["y"])


@pytest.mark.parametrize("params", [
    [variable("d", [0])],
    [variable("d", ["a", 1])],
    [variable("d", [0, "a"])],
    [variable("d", 50)],
    [variable("d", [0, 100], kind="point")],
    [variable("other", [0, 100])],
])
def test_unusable_parameter_leaves_the_domain_and_still_binds(params):
    plain, _ = interaction(spec())
    ia, _ = interaction(spec(LINEAR_D, params))
    assert y_span(ia) == y_span(plain)
    assert y_span(ia)[1] < 100
    assert ia["param_bindings"] == [{"param": "d", "role": "domain", "panel": 0, "channel": "y"}]


def test_later_parameter_of_the_same_name_wins():
    ia, _ = interaction(spec(LINEAR_D, [variable("d", [0, 100]), variable("d", [0, 1000])]))
    assert y_span(ia) == (0.0, 1000.0)
    ia, _ = interaction(spec(LINEAR_D, [variable("d", [0, 1000]), variable("d", [0])]))
    assert y_span(ia)[1] < 100


def test_domain_bindings_follow_the_channel_order():
    doc = {"mark": "point", "params": [variable("d", [0, 100])],
           "encoding": {"opacity": {"field": "v", "scale": {"type": "linear", "domainParam": "o"}},
                        "y": {"field": "y", "scale": {"type": "log", "domainParam": "d"}},
                        "x": {"field": "x", "scale": {"type": "sqrt", "domainParam": "d"}},
                        "size": {"field": "v", "scale": {"type": "pow", "domainParam": "s"}}}}
    ia, _ = interaction(core.ChartSpec.from_json(json.dumps(doc)))
    assert [(b["param"], b["channel"]) for b in ia["param_bindings"]] == [
        ("d", "x"), ("d", "y"), ("s", "size"), ("o", "opacity")]
    assert {b["role"] for b in ia["param_bindings"]} == {"domain"}


def test_a_band_scale_takes_no_domain_parameter():
    doc = {"mark": "bar", "params": [variable("d", [0, 100])],
           "encoding": {"x": {"field": "g", "scale": {"type": "band", "domainParam": "d"}}, "y": {"field": "y"}}}
    ia, _ = interaction(core.ChartSpec.from_json(json.dumps(doc)))
    assert "param_bindings" not in ia


# ---------------------------------------------------------------- filter and legend bindings

def test_filter_and_legend_bindings_in_order():
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y", "scale": LINEAR_D}},
           "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}},
           "transforms": [{"type": "filter", "predicate": "datum.x > 0", "param": "f"},
                          {"type": "filter", "predicate": "datum.x > -1"}],
           "params": [{"name": "pick", "kind": "point", "bind": "legend"},
                      {"name": "cap", "kind": "point", "bind": "Legend"},
                      {"name": "obj", "kind": "point", "bind": {"legend": True}},
                      {"name": "d", "kind": "variable", "value": [0, 10]}]}
    ia, _ = interaction(core.ChartSpec.from_json(json.dumps(doc)))
    assert ia["param_bindings"] == [
        {"param": "d", "role": "domain", "panel": 0, "channel": "y"},
        {"param": "d", "role": "domain", "panel": 1, "channel": "y"},
        {"param": "f", "role": "filter", "panel": 0},
        {"param": "f", "role": "filter", "panel": 1},
        {"param": "pick", "role": "legend"},
    ]
    assert [p["name"] for p in ia["params"]] == ["pick", "cap", "obj", "d"]


def test_no_bindings_leave_the_key_out():
    ia, _ = interaction(spec(params=[{"name": "cap", "kind": "point", "bind": "Legend"}]))
    assert "param_bindings" not in ia and ia["params"][0]["bind"] == "Legend"


# ---------------------------------------------------------------- tick levels

def test_tick_levels_of_each_panel():
    ia, doc = interaction(spec(facet=True))
    assert [t["panel_id"] for t in ia["tick_levels"]] == [p["id"] for p in doc["panels"]] == [0, 1]
    for panel in ia["tick_levels"]:
        for axis in ("x_levels", "y_levels"):
            levels = panel[axis]
            assert [(l["min_zoom"], l["max_zoom"]) for l in levels] == ZOOM_TABLE
            counts = [len(l["ticks"]) for l in levels]
            assert counts == sorted(counts) and counts[0] < counts[-1]


@pytest.mark.parametrize("count_index, count", [(0, 4), (1, 8), (2, 16), (3, 32)])
def test_tick_levels_are_the_labelled_ticks_of_their_count(count_index, count):
    # Over 0..count the nice ticks of `count` requested ticks fall on every whole number.
    t = pa.table({"x": [0.0, float(count)], "y": [0.0, 1.0]})
    doc = {"mark": "point", "encoding": {"x": {"field": "x", "scale": {"type": "linear", "domain": [0, count]}},
                                         "y": {"field": "y"}}}
    ia, _ = interaction(core.ChartSpec.from_json(json.dumps(doc)), t)
    level = ia["tick_levels"][0]["x_levels"][count_index]
    values = [tk["value"] for tk in level["ticks"]]
    assert values == [float(v) for v in range(count + 1)]
    assert [tk["label"] for tk in level["ticks"]] == [str(v) for v in range(count + 1)]
    pixels = [tk["pixel"] for tk in level["ticks"]]
    assert pixels == sorted(pixels)


def test_a_panel_without_plot_area_has_no_tick_levels():
    # (one pixel inside the paddings: no plot area, whatever texts are left out)
    ia, doc = interaction(spec(LINEAR_D, [variable("d", [0, 1])]), viewport=(33.0, 300.0))
    assert doc["panels"] == [] and ia["tick_levels"] == []
    assert ia["param_bindings"] == [{"param": "d", "role": "domain", "panel": 0, "channel": "y"}]


# ---------------------------------------------------------------- switches

BRUSH = {"type": "interval", "name": "brush", "translate": True, "zoom": False, "resolve": "global"}
PICK = {"type": "point", "name": "pick", "nearest": False, "toggle": "shift_key", "on": "click", "clear": "dblclick",
        "resolve": "global"}


@pytest.mark.parametrize("selections, enabled", [(None, False), ([BRUSH], True), ([PICK, BRUSH], True)])
def test_zoom_and_pan_follow_the_selections(selections, enabled):
    extra = {"selections": selections} if selections else {}
    ia, _ = interaction(spec(**extra))
    assert (ia["zoom_enabled"], ia["pan_enabled"]) == (enabled, enabled)
    assert ia["toolbar"] is True and ia["linked_panels"] == []
