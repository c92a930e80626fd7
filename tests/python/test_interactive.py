"""render_interactive: the scene as JSON (checked against a schema of its form, key order
included) and the packed float32 instance buffer (parsed with struct and numpy)."""
import copy
import json
import math
import re
import struct
import warnings

import numpy as np
import pyarrow as pa
import pytest

import _tarvex_testing as tt
import tarvex._core as core
from interactive_schema import validate
from render_helpers import NS, marks, render, tree

# ---------------------------------------------------------------- helpers

RED = {"r": 255, "g": 0, "b": 0, "a": 255}
BLUE = {"r": 37, "g": 99, "b": 235, "a": 255}


def shape_style(fill=RED, stroke=None, stroke_width=0.0, opacity=1.0, dash=None, **extra):
    return {"fill": fill, "stroke": stroke, "stroke_width": stroke_width, "opacity": opacity, "stroke_dash": dash,
            **extra}


def line_style(**extra):
    s = {"color": BLUE, "width": 1.0, "opacity": 1.0, "dash": None, "stroke_cap": None, "stroke_join": None}
    s.update(extra)
    return s


def text_style(**extra):
    s = {"font_size": 11.0, "font_weight": "normal", "anchor": "start", "baseline": "alphabetic", "angle": 0.0,
         "color": BLUE, "opacity": 1.0, "font_family": "Inter"}
    s.update(extra)
    return s


def circle(i=0, **style):
    return {"type": "circle", "cx": float(i % 100), "cy": float(i // 100), "r": 2.5, "style": shape_style(**style)}


def rect(i=0, corner=0.0, **style):
    return {"type": "rect", "x": float(i), "y": 1.0, "w": 2.0, "h": 3.0, "style": shape_style(**style),
            "corner_radius": corner}


def group(kind, nodes, **extra):
    g = {"kind": kind, "nodes": nodes, "data_indices": None, "tooltips": None, "hrefs": None, "descriptions": None,
         "keys": None, "blend": "normal", "stroke_cap": None, "stroke_join": None}
    g.update(extra)
    return g


def panel(marks_=(), id_=0, coord=None):
    r = {"x": 10.0, "y": 20.0, "w": 300.0, "h": 200.0}
    return {"id": id_, "plot_area": r, "clip": r,
            "coord": coord or {"kind": "cartesian", "x_domain": [0.0, 1.0], "y_domain": None, "expand": True,
                               "clip": True},
            "grid": [], "marks": list(marks_), "axes": [], "annotations": [], "strip_title": []}


def scene(panels=(), **extra):
    s = {"width": 640.0, "height": 480.0, "background": None, "title": [], "panels": list(panels), "legend": [],
         "decorations": [], "selections": [],
         "interaction": {"zoom_enabled": False, "pan_enabled": False, "conditionals": [], "linked_panels": [],
                         "tick_levels": [], "toolbar": True}}
    s.update(extra)
    return s


def export(doc, **kw):
    text, buffer = tt.export_scene(json.dumps(doc), **kw)
    assert isinstance(text, str) and isinstance(buffer, bytes)
    validate(json.loads(text))
    return text, buffer


def records(buffer):
    """The packed records of a buffer, read to its last byte."""
    out, pos = [], 0
    while pos < len(buffer):
        p, g, kind, n, flags = struct.unpack_from("<5I", buffer, pos)
        pos += 20
        per = 16 if kind == 0 else 18
        inst = np.frombuffer(buffer, dtype="<f4", count=n * per, offset=pos).reshape(n, per)
        pos += 4 * n * per
        rec = {"panel": p, "group": g, "kind": kind, "n": n, "flags": flags, "inst": inst}
        if flags & 2:
            rec["indices"] = list(struct.unpack_from(f"<{n}I", buffer, pos))
            pos += 4 * n
        if flags & 4:
            rec["symbols"] = list(struct.unpack_from(f"<{n}I", buffer, pos))
            pos += 4 * n
        if flags & 1:
            def text():
                nonlocal pos
                (length,) = struct.unpack_from("<I", buffer, pos)
                s = buffer[pos + 4:pos + 4 + length].decode()
                pos += 4 + length
                return s

            (f,) = struct.unpack_from("<I", buffer, pos)
            pos += 4
            names = [text() for _ in range(f)]
            rec["tooltips"] = names, [[text() for _ in range(f)] for _ in range(n)]
        out.append(rec)
    assert pos == len(buffer)
    return out


def outside_strings(text):
    return re.sub(r'"(?:\\.|[^"\\])*"', '""', text)


def f32(v):
    return float(np.float32(v))


# ---------------------------------------------------------------- the document form

def every_kind_scene():
    img = {"type": "image", "x": 1.0, "y": 2.0, "w": 3.0, "h": 4.0}
    nodes = [
        rect(0, corner=4.0, stroke=BLUE, stroke_width=1.5, dash=[4.0, 2.0], stroke_opacity=0.5, fill_opacity=0.25,
             angle=30.0),
        circle(1, fill=None),
        {"type": "line", "x1": 0.0, "y1": None, "x2": 1e16, "y2": 1.5e-7,
         "style": line_style(stroke_cap="round", stroke_join="bevel", stroke_opacity=0.75)},
        {"type": "path", "commands": [
            {"op": "move_to", "x": 0.0, "y": 0.0}, {"op": "line_to", "x": 1.0, "y": 0.0},
            {"op": "quad_to", "cx": 1.0, "cy": 1.0, "x": 2.0, "y": 2.0},
            {"op": "cubic_to", "c1x": 1.0, "c1y": 2.0, "c2x": 3.0, "c2y": 4.0, "x": 5.0, "y": 6.0},
            {"op": "h_line_to", "x": 7.0}, {"op": "v_line_to", "y": 8.0},
            {"op": "arc_to", "rx": 1.0, "ry": 2.0, "rotation": 15.0, "large_arc": True, "sweep": False, "x": 9.0,
             "y": 10.0},
            {"op": "close"}], "style": shape_style(), "closed": True},
        {"type": "text", "x": 5.0, "y": 6.0, "content": "a \"b\"\n\u00e9\t\u0001",
         "style": text_style(font_weight={"custom": "600"}, baseline={"custom": "ideographic"}, anchor="end",
                             angle=-90.0)},
        {"type": "text", "x": 5.0, "y": 6.0, "content": "t", "style": text_style(font_weight="bold", baseline="top")},
        {**img, "data": {"kind": "url", "url": "https://example.com/a.png"}},
        {**img, "data": {"kind": "inline", "bytes": [137, 80, 78, 71, 0, 255], "mime": "png"}},
        {**img, "data": {"kind": "inline", "bytes": [], "mime": "jpeg"}},
        {"type": "polygon", "rings": [[[0.0, 0.0], [4.0, 0.0], [None, 4.0]], [], [[1.0, 1.0]]],
         "style": shape_style(angle=-45.0)},
        {"type": "polyline", "points": [[0.0, 0.0], [1.0, None]], "style": line_style(dash=[1.0, 1.0])},
        {"type": "group", "attrs": [["class", "a"], ["data-x", "<&>"]],
         "children": [circle(2), {"type": "group", "attrs": [], "children": [{"type": "raw", "svg": "<g/>",
                                                                               "anchor": "data"}]}]},
        {"type": "raw", "svg": "<rect width=\"1\"/>", "anchor": "chrome"},
    ]
    coords = [
        {"kind": "cartesian", "x_domain": [0.0, None], "y_domain": None, "expand": False, "clip": True},
        {"kind": "fixed", "ratio": 1.5, "x_domain": None, "y_domain": [1.0, 2.0], "expand": True, "clip": False},
        {"kind": "polar", "theta": "y", "start_angle": 90.0, "direction": "counter_clockwise", "inner_radius": 5.0,
         "outer_radius": 100.0},
        {"kind": "geo", "projection": "albers_usa"},
    ]
    panels = [panel([group("rect", nodes, data_indices=[0, 1, 7], keys=["k"], hrefs=["https://x", None],
                           descriptions=[None, "d"], blend="additive", stroke_cap="square", stroke_join="miter",
                           tooltips=[{"fields": [{"name": "a", "value": "1"}]}, {"fields": []}],
                           packed_instances="opaque")], id_=0, coord=coords[0])]
    panels += [panel([], id_=i + 3, coord=c) for i, c in enumerate(coords[1:])]
    panels[1]["grid"] = [nodes[2]]
    panels[1]["axes"] = [nodes[4]]
    panels[1]["annotations"] = [nodes[12]]
    panels[1]["strip_title"] = [nodes[5]]
    interaction = {
        "zoom_enabled": True, "pan_enabled": False,
        "conditionals": [{"selection_name": "s", "channel": "color", "if_selected": {"kind": "color", "value": RED},
                          "if_not": {"kind": "opacity", "value": 0.25}},
                         {"selection_name": "s", "channel": "stroke_dash",
                          "if_selected": {"kind": "stroke_dash", "value": [1.0, 2.0]},
                          "if_not": {"kind": "field", "name": "f"}}],
        "linked_panels": [[0, 3], [4]],
        "tick_levels": [{"panel_id": 0, "x_levels": [
            {"min_zoom": 0.0, "max_zoom": "Infinity", "ticks": [{"value": 1.0, "label": "1", "pixel": None}]},
            {"min_zoom": "NaN", "max_zoom": "-Infinity", "ticks": []}], "y_levels": []}],
        "toolbar": False,
        "params": [{"name": "p", "kind": "variable", "value": [1, "two", None]},
                   {"name": "q", "kind": "interval", "bind": {"input": "range"}, "select": "x"}],
        "param_bindings": [{"param": "p", "role": "filter", "panel": 3, "channel": "x"},
                           {"param": "q", "role": "legend"}],
    }
    selections = [
        {"type": "interval", "name": "brush", "fields": ["a"], "encodings": ["x", "y"], "translate": True,
         "zoom": False, "mark": {"fill": RED, "stroke": None, "fill_opacity": 0.5, "stroke_opacity": 1.0,
                                 "stroke_width": 2.0, "stroke_dash": [3.0, 1.0]}, "resolve": "union"},
        {"type": "point", "name": "pick", "fields": None, "encodings": None, "nearest": True, "toggle": "shift_key",
         "on": {"custom": "keydown"}, "clear": "dblclick", "resolve": "intersect"},
    ]
    doc = scene(panels, title=[nodes[5]], legend=[nodes[1], nodes[0]], decorations=[nodes[11]],
                background={"r": 1, "g": 2, "b": 3, "a": 4}, selections=selections, interaction=interaction,
                chart_description="the <chart>")
    kw = dict(selections_json=json.dumps(selections), conditionals_json=json.dumps(interaction["conditionals"]),
              params_json=json.dumps(interaction["params"]))
    return doc, kw


def test_every_node_kind_coordinate_and_interaction_setting_is_written_as_read():
    doc, kw = every_kind_scene()
    text, buffer = export(doc, **kw)
    assert buffer == b""
    assert json.loads(text) == doc
    # compact text, exact number forms, escaping of the JSON writer
    assert not re.search(r"\s", outside_strings(text))
    for fragment in ['"width":640.0,', '"x2":1e+16,', '"y2":1.5e-7,', '"y1":null,', '"max_zoom":"Infinity"',
                     '"min_zoom":"NaN"', '"max_zoom":"-Infinity"', '"id":3,', '"linked_panels":[[0,3],[4]]',
                     '"bytes":[137,80,78,71,0,255],"mime":"png"', '"content":"a \\"b\\"\\n\u00e9\\t\\u0001"',
                     '"font_weight":{"custom":"600"}', '"baseline":{"custom":"ideographic"}',
                     '{"param":"q","role":"legend"}', '"packed_instances":"opaque"',
                     '"chart_description":"the <chart>"}', '"data_indices":[0,1,7]']:
        assert fragment in text, fragment


def test_optional_keys_are_left_out():
    text, _ = export(scene([panel()]))
    doc = json.loads(text)
    assert "chart_description" not in doc
    assert list(doc["interaction"]) == ["zoom_enabled", "pan_enabled", "conditionals", "linked_panels",
                                        "tick_levels", "toolbar"]
    assert '"conditionals":[],"linked_panels":[],"tick_levels":[]' in text
    assert '"background":null' in text and '"selections":[]' in text
    assert '"marks":[]' in text


@pytest.mark.parametrize("field, value, written", [
    ("stroke_opacity", 1.0, False),
    ("stroke_opacity", 1.0 - 2.0 ** -53, False),
    ("stroke_opacity", 1.0 - 2.0 ** -52, True),
    ("stroke_opacity", 0.5, True),
    ("fill_opacity", 1.0 + 2.0 ** -52, True),
    ("fill_opacity", 1.0, False),
    ("angle", 0.0, False),
    ("angle", -0.0, False),
    ("angle", 1e-300, True),
])
def test_shape_style_keys_written_only_when_they_carry_information(field, value, written):
    text, _ = export(scene([panel([group("rect", [rect(0, **{field: value})])])]))
    assert (f'"{field}":' in text) == written
    if written:
        assert json.loads(text)["panels"][0]["marks"][0]["nodes"][0]["style"][field] == value


def test_non_finite_style_values_are_written_as_null():
    text, _ = export(scene([panel([group("rect", [rect(0, stroke_opacity=None, angle=None)])])]))
    assert '"stroke_opacity":null' in text and '"angle":null' in text


def test_line_style_stroke_opacity_of_one_is_left_out():
    line = {"type": "line", "x1": 0.0, "y1": 0.0, "x2": 1.0, "y2": 1.0, "style": line_style()}
    text, _ = export(scene([panel([group("rule", [line])])]))
    assert '"stroke_join":null}' in text and "stroke_opacity" not in text


# ---------------------------------------------------------------- packing

def test_999_circles_stay_in_the_json_1000_are_packed():
    text, buffer = export(scene([panel([group("point", [circle(i) for i in range(999)])])]))
    assert buffer == b"" and len(json.loads(text)["panels"][0]["marks"][0]["nodes"]) == 999

    text, buffer = export(scene([panel([group("point", [circle(i) for i in range(1000)])])]))
    assert len(buffer) == 20 + 64_000
    (rec,) = records(buffer)
    assert (rec["panel"], rec["group"], rec["kind"], rec["n"], rec["flags"]) == (0, 0, 0, 1000, 0)
    g = json.loads(text)["panels"][0]["marks"][0]
    assert g["nodes"] == [] and g["kind"] == "point" and '"nodes":[],"data_indices":null' in text
    inst = rec["inst"]
    assert inst.dtype == np.dtype("<f4") and inst.shape == (1000, 16)
    i = np.arange(1000)
    assert (inst[:, 0] == i % 100).all() and (inst[:, 1] == i // 100).all() and (inst[:, 2] == 2.5).all()
    # fill red, no stroke, stroke width 0, opacity 1, stroke opacity 1, no dash, angle 0
    assert (inst[:, 3:] == np.array([1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0], dtype=np.float32)).all()


def test_rect_instances_carry_eighteen_values():
    nodes = [rect(i, corner=1.25, fill=None, stroke={"r": 0, "g": 51, "b": 255, "a": 128}, stroke_width=0.1,
                  opacity=0.3, stroke_opacity=0.7, angle=12.5) for i in range(1000)]
    _, buffer = export(scene([panel([group("bar", nodes)])]))
    (rec,) = records(buffer)
    assert rec["kind"] == 1 and rec["inst"].shape == (1000, 18)
    row = rec["inst"][7]
    expected = [7, 1, 2, 3, 1.25, 0, 0, 0, 0, 0, f32(np.float32(51) / np.float32(255)), 1,
                f32(np.float32(128) / np.float32(255)), f32(0.1), f32(0.3), f32(0.7), 0, 12.5]
    assert row.tolist() == [f32(v) for v in expected]


@pytest.mark.parametrize("colour, factor", [
    ((255, 0, 0, 255), 0.5), (None, 0.5), ((1, 2, 3, 4), 1.0), ((200, 100, 50, 77), 0.1), ((9, 9, 9, 255), 1e-40),
    ((255, 255, 255, 255), float("nan")),
])
def test_push_rgba_f32_divides_in_single_precision(colour, factor):
    got = np.frombuffer(tt.push_rgba_f32(colour, factor), dtype="<f4")
    if colour is None:
        assert got.tolist() == [0.0, 0.0, 0.0, 0.0]
        return
    c = np.array(colour, dtype=np.float32) / np.float32(255)
    c[3] = c[3] * np.float32(factor)
    np.testing.assert_array_equal(got, c)


def test_fill_opacity_scales_the_fill_alpha_only():
    nodes = [rect(i, fill=RED, fill_opacity=0.5, stroke=RED, stroke_opacity=0.5) for i in range(1000)]
    _, buffer = export(scene([panel([group("rect", nodes)])]))
    row = records(buffer)[0]["inst"][0]
    assert row[5:9].tolist() == [1.0, 0.0, 0.0, 0.5] and row[9:13].tolist() == [1.0, 0.0, 0.0, 1.0]
    assert row[15] == 0.5


@pytest.mark.parametrize("dash, code", [
    (None, 0), ([], 0), ([6.0, 3.0], 1), ([6.7, 3.2], 1), ([2.0, 3.0], 2), ([2.9, 3.99], 2), ([6.0, 3.0, 2.0, 3.0], 3),
    ([6.0, 3.0, 2.0], 0), ([3.0, 6.0], 0), ([-6.0, 3.0], 0), ([None, 3.0], 0), ([6.0, 3.0, 2.0, 3.5], 3),
    ([1e300, 3.0], 0),
])
def test_dash_codes(dash, code):
    _, buffer = export(scene([panel([group("point", [circle(i, stroke=BLUE, dash=dash) for i in range(1000)])])]))
    assert records(buffer)[0]["inst"][0, 14] == code


def test_geometry_is_rounded_to_single_precision():
    nodes = [dict(circle(i), cx=0.1, cy=1e39, r=None) for i in range(1000)]
    _, buffer = export(scene([panel([group("point", nodes)])]))
    inst = records(buffer)[0]["inst"]
    assert inst[0, 0] == np.float32(0.1) and math.isinf(inst[0, 1]) and math.isnan(inst[0, 2])


@pytest.mark.parametrize("kind, make", [
    ("bar", lambda i: rect(i) if i < 999 else {"type": "text", "x": 0.0, "y": 0.0, "content": "x",
                                                 "style": text_style()}),
    ("point", lambda i: circle(i) if i else rect(i)),
    ("rect", lambda i: circle(i)),
    ("line", lambda i: {"type": "line", "x1": 0.0, "y1": 0.0, "x2": 1.0, "y2": float(i), "style": line_style()}),
    ("area", lambda i: rect(i)),
    ("tick", lambda i: rect(i)),
])
def test_groups_of_other_kinds_or_mixed_nodes_are_not_packed(kind, make):
    n = 5000 if kind == "line" else 1000
    text, buffer = export(scene([panel([group(kind, [make(i) for i in range(n)])])]))
    assert buffer == b"" and len(json.loads(text)["panels"][0]["marks"][0]["nodes"]) == n


def tooltips(n, names=("a", "b")):
    return [{"fields": [{"name": k, "value": f"{k}{i}\u00e9"} for k in names]} for i in range(n)]


def test_data_indices_and_tooltips_follow_the_instances():
    g = group("point", [circle(i) for i in range(1000)], data_indices=[3 * i for i in range(1000)],
              tooltips=tooltips(1000), hrefs=[None] * 1000, keys=[str(i) for i in range(1000)])
    text, buffer = export(scene([panel([g])]))
    (rec,) = records(buffer)
    assert rec["flags"] == 3 and rec["indices"] == [3 * i for i in range(1000)]
    names, values = rec["tooltips"]
    assert names == ["a", "b"] and values[5] == ["a5\u00e9", "b5\u00e9"] and len(values) == 1000
    out = json.loads(text)["panels"][0]["marks"][0]
    assert out["data_indices"] is None and out["tooltips"] is None
    assert out["hrefs"] == [None] * 1000 and out["keys"][999] == "999"   # the other lists stay


def test_data_indices_keep_their_low_32_bits():
    g = group("point", [circle(i) for i in range(1000)], data_indices=[2 ** 32 + i for i in range(1000)])
    rec = records(export(scene([panel([g])]))[1])[0]
    assert rec["flags"] == 2 and rec["indices"][:3] == [0, 1, 2]


def test_an_empty_tooltip_list_stays_in_the_json_and_sets_no_flag():
    g = group("point", [circle(i) for i in range(1000)], tooltips=[])
    text, buffer = export(scene([panel([g])]))
    assert records(buffer)[0]["flags"] == 0
    assert '"nodes":[],"data_indices":null,"tooltips":[],' in text


def lists(n):
    return {"data_indices": list(range(n)), "tooltips": tooltips(n), "hrefs": [None] * n,
            "descriptions": ["d"] * n, "keys": ["k"] * n}


@pytest.mark.parametrize("change", [
    lambda g: g.update(data_indices=[]),                       # a list with no entry per instance
    lambda g: g.update(data_indices=list(range(999))),
    lambda g: g.update(tooltips=tooltips(1001), node_rows=None),  # more entries than nodes, paired by position
    lambda g: g["tooltips"][500]["fields"].pop(),              # a tooltip with fewer fields
    lambda g: g["tooltips"][999]["fields"][1].update(name="c"),  # another field name
    lambda g: g.update(hrefs=[None] * 999),                    # node 999's row beyond the list
    lambda g: g.update(descriptions=["d"] * 1001, node_rows=None),
    lambda g: g.update(keys=["k"] * 2),
    lambda g: g.update(node_rows=[i + (i >= 500) for i in range(1000)]),  # the last node's row beyond the lists
    lambda g: g.update(node_rows=list(range(999))),            # a node without its row
])
def test_a_group_whose_lists_do_not_pair_with_its_instances_is_not_packed(change):
    g = group("point", [circle(i) for i in range(1000)], **lists(1000))
    g["node_rows"] = list(range(1000))
    _, buffer = export(scene([panel([copy.deepcopy(g)])]))
    assert records(buffer)[0]["flags"] == 3   # as given, the lists pair with the nodes
    change(g)
    text, buffer = export(scene([panel([g])]))
    assert buffer == b""
    out = json.loads(text)["panels"][0]["marks"][0]
    assert len(out["nodes"]) == 1000 and out["tooltips"] == g["tooltips"] and out["data_indices"] == g["data_indices"]


def test_per_row_lists_keep_the_rows_of_the_instances():
    # rows 0 and 500 are drawn as no node (a null position): their entries are left out
    drawn = [r for r in range(1002) if r not in (0, 500)]
    g = group("point", [circle(i) for i in range(1000)], data_indices=drawn, tooltips=tooltips(1002),
              hrefs=[f"h{r}" for r in range(1002)], descriptions=[f"d{r}" for r in range(1002)], node_rows=drawn)
    text, buffer = export(scene([panel([g])]))
    (rec,) = records(buffer)
    assert rec["flags"] == 3 and rec["indices"] == drawn
    assert rec["tooltips"][1] == [[f"a{r}\u00e9", f"b{r}\u00e9"] for r in drawn]
    out = json.loads(text)["panels"][0]["marks"][0]
    assert out["hrefs"] == [f"h{r}" for r in drawn] and out["descriptions"] == [f"d{r}" for r in drawn]


def test_empty_link_description_and_key_lists_do_not_stop_packing():
    g = group("point", [circle(i) for i in range(1000)], hrefs=[], descriptions=[], keys=[])
    assert records(export(scene([panel([g])]))[1])[0]["flags"] == 0


def test_records_name_panel_positions_and_every_group():
    small = group("point", [circle(0)])
    p0 = panel([small, group("bar", [rect(i) for i in range(1200)])], id_=7)
    p1 = panel([group("point", [circle(i) for i in range(1000)]), small,
                group("point", [circle(i) for i in range(2000)], data_indices=list(range(2000)))], id_=2)
    text, buffer = export(scene([p0, p1]))
    recs = records(buffer)
    assert [(r["panel"], r["group"], r["kind"], r["n"], r["flags"]) for r in recs] == [
        (0, 1, 1, 1200, 0), (1, 0, 0, 1000, 0), (1, 2, 0, 2000, 2)]
    doc = json.loads(text)
    assert [len(g["nodes"]) for p in doc["panels"] for g in p["marks"]] == [1, 0, 0, 1, 0]
    assert [p["id"] for p in doc["panels"]] == [7, 2]


# ---------------------------------------------------------------- render_interactive

def scatter(n, **cols):
    rng = np.random.default_rng(n)
    return pa.table({"x": rng.normal(size=n), "y": rng.normal(size=n), **cols})


POINT = core.ChartSpec(mark="point", x="x", y="y")


def interactive(spec, data, viewport=(400.0, 300.0), **kw):
    text, buffer = core.render_interactive(spec, data, viewport=viewport, **kw)
    doc = json.loads(text)
    validate(doc)
    return text, doc, buffer


@pytest.mark.parametrize("n", [999, 1000])
def test_scatter_packs_at_1000_points_where_the_svg_draws_them(n):
    t = scatter(n)
    text, doc, buffer = interactive(POINT, t)
    circles = marks(tree(render(POINT, t)), "circle")
    svg_xy = np.array([[float(c.get("cx")), float(c.get("cy"))] for c in circles])
    (group_,) = doc["panels"][0]["marks"]
    if n == 999:
        assert buffer == b"" and len(group_["nodes"]) == 999
        xy = np.array([[c["cx"], c["cy"]] for c in group_["nodes"]])
        np.testing.assert_allclose(xy, svg_xy, atol=5e-4)
        return
    (rec,) = records(buffer)
    assert (rec["panel"], rec["group"], rec["kind"], rec["n"]) == (0, 0, 0, 1000)
    assert rec["indices"] == list(range(1000)) and group_["nodes"] == [] and group_["data_indices"] is None
    np.testing.assert_allclose(rec["inst"][:, :2], svg_xy, atol=5e-4)
    fill = circles[0].get("fill")
    rgb = [int(fill[k:k + 2], 16) for k in (1, 3, 5)]
    assert rec["inst"][0, 3:6].tolist() == [f32(np.float32(c) / np.float32(255)) for c in rgb]


def test_tooltips_of_a_chart_travel_in_the_record():
    t = scatter(1500, name=[f"row {i}" for i in range(1500)])
    spec = core.ChartSpec(mark="point", x="x", y="y", tooltip="name")
    _, doc, buffer = interactive(spec, t)
    (rec,) = records(buffer)
    assert rec["flags"] == 3 and rec["tooltips"][0] == ["name"]
    assert [v[0] for v in rec["tooltips"][1]] == [f"row {i}" for i in range(1500)]
    assert doc["panels"][0]["marks"][0]["tooltips"] is None


def with_null(t, column, row):
    values = t[column].to_pylist()
    values[row] = None
    return t.set_column(t.schema.get_field_index(column), column, pa.array(values, pa.float64()))


KINDS = list("abcdefgh")   # eight shapes, one per symbol kind
N_LARGE = 3000


@pytest.mark.parametrize("spec, null, kind, lists", [
    (POINT, None, 0, ()),
    (core.ChartSpec(mark="point", x="x", y="y", tooltip="name"), ("x", 10), 0, ("tooltips",)),
    (core.ChartSpec(mark="point", x="x", y="y", tooltip="name"), ("y", N_LARGE - 1), 0, ("tooltips",)),
    (core.ChartSpec(mark="point", x="x", y="y", shape="k"), None, 0, ("symbols",)),
    (core.ChartSpec(mark="point", x="x", y="y", shape="k", tooltip="name", href="url"), ("x", 0), 0,
     ("symbols", "tooltips", "hrefs")),
    (core.ChartSpec(mark="point", x="x", y="y", mark_style={"shape": "cross"}), None, 0, ("symbols",)),
    (core.ChartSpec(mark="bar", x="x", y="y", tooltip="name"), ("x", 10), 1, ("tooltips",)),
], ids=["points", "tooltip, a null x", "tooltip, the last y null", "shape", "shape, tooltip and link, a null x",
        "crosses", "bars, tooltip, a null x"])
def test_large_groups_keep_their_buffer(spec, null, kind, lists):
    rows = np.arange(N_LARGE)
    t = scatter(N_LARGE, name=[f"row {i}" for i in rows], k=[KINDS[i % 8] for i in rows],
                url=[f"https://e.org/{i}" for i in rows])
    if null:
        t = with_null(t, *null)
    drawn = [int(i) for i in rows if not null or i != null[1]]
    text, doc, buffer = interactive(spec, t)
    (rec,) = records(buffer)
    assert (rec["kind"], rec["n"], rec["indices"]) == (kind, len(drawn), drawn)
    g = doc["panels"][0]["marks"][0]
    links = len(json.dumps(g["hrefs"], separators=(",", ":"))) if g["hrefs"] else 0
    assert len(text) - links < 30_000   # axes, legend, an empty group (and the links, which stay in the JSON)
    assert g["nodes"] == [] and g["data_indices"] is None and g["tooltips"] is None
    assert rec["flags"] == 2 | (1 if "tooltips" in lists else 0) | (4 if "symbols" in lists else 0)
    if "tooltips" in lists:   # one tooltip per instance: the null row's left out
        assert rec["tooltips"] == (["name"], [[f"row {i}"] for i in drawn])
    if "hrefs" in lists:
        assert g["hrefs"] == [f"https://e.org/{i}" for i in drawn]
    if "symbols" in lists:
        codes = rec["symbols"]
        if spec.shape is None:
            assert set(codes) == {2}   # every mark a cross, one instance each
        else:   # each kind of k its own symbol, the eight of them
            by_kind = {KINDS[i % 8]: c for i, c in zip(drawn, codes)}
            assert sorted(by_kind.values()) == list(range(8))
            assert codes == [by_kind[KINDS[i % 8]] for i in drawn]
        assert (rec["inst"][:, 2] > 0).all()


def test_bar_charts_pack_rect_instances():
    n = 1000
    t = pa.table({"c": [f"c{i:04d}" for i in range(n)], "v": [float(i + 1) for i in range(n)]})
    _, doc, buffer = interactive(core.ChartSpec(mark="bar", x="c", y="v"), t, viewport=(2000.0, 300.0))
    (rec,) = records(buffer)
    assert rec["kind"] == 1 and rec["n"] == n and doc["panels"][0]["marks"][0]["kind"] == "bar"
    heights = rec["inst"][:, 3]
    assert (np.diff(heights) > 0).all()   # taller bars for larger values


def test_canvas_from_config_and_the_viewport_check():
    t = scatter(5)
    _, doc, buffer = interactive(POINT, t, config={"width": 800, "height": 100.5, "scale": 3.0, "embed_fonts": False,
                                                   "background": "#00ff0080"})
    assert (doc["width"], doc["height"]) == (800.0, 100.5) and buffer == b""
    assert doc["background"] == {"r": 0, "g": 255, "b": 0, "a": 128}
    with pytest.raises(ValueError) as info:
        core.render_interactive(POINT, t, viewport=(0.0, 300.0), config={"width": 500})
    assert str(info.value) == "invalid viewport: width=0, height=300 (both must be > 0)"


WARNED = pa.table({"x": [float(i) for i in range(12)], "y": [float(i) for i in range(12)],
                   "c": [f"k{i}" for i in range(12)]})


@pytest.mark.parametrize("make, said", [
    # (a legend held to one column, which 12 entries overflow at this height)
    (lambda: core.ChartSpec(mark="point", x="x", y="y", color=core.EncodingSpec("c", legend={"columns": 1})),
     ["ColorPaletteOverflowed", "Layout(LegendOverflowed"]),
    (lambda: core.ChartSpec(mark="point", x="x", y="y", mark_style={"colour": "red"}), ["UnreadKeys"]),
    (lambda: core.ChartSpec(mark="point", x="x", y="y", transforms=[core.DataFilter("datum.x > 100")]),
     ["EmptyResult"]),
    (lambda: core.ChartSpec.from_json(
        '{"mark":"point","encoding":{"x":{"field":"x"},"y":{"field":"y","stack":"none"}}}'), ["UnreadKeys"]),
], ids=["palette", "unread key", "empty", "stored word"])
def test_every_render_function_gives_the_same_warnings(make, said):
    spec = make()
    texts = []
    for fn in (core.render_svg, core.render_png, core.render_interactive):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            fn(spec, WARNED, viewport=(300.0, 200.0))
        texts.append([str(w.message) for w in caught])
    assert texts[0] == texts[1] == texts[2]
    assert [t.split(" ")[0] for t in texts[0]] == said


def test_selections_parameters_and_description_of_the_chart():
    spec = core.ChartSpec(
        mark="point", x="x", y="y", chart_description="a scatter",
        selections='[{"type":"interval","name":"brush","translate":true,"zoom":false,"resolve":"global"}]',
        params='[{"name":"p","kind":"variable","value":3}]')
    text, doc, _ = interactive(spec, scatter(10))
    assert doc["selections"] == [{"type": "interval", "name": "brush", "fields": None, "encodings": None,
                                  "translate": True, "zoom": False, "mark": None, "resolve": "global"}]
    assert doc["interaction"]["params"] == [{"name": "p", "kind": "variable", "value": 3}]
    assert doc["chart_description"] == "a scatter" and text.endswith('"chart_description":"a scatter"}')


def test_facets_and_polar_charts_fit_the_schema():
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 1.0, 4.0, 3.0], "g": ["a", "a", "b", "b"]})
    spec = core.ChartSpec.from_json(json.dumps({
        "mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
        "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}}))
    _, doc, _ = interactive(spec, t)
    assert len(doc["panels"]) == 2 and doc["panels"][1]["strip_title"]
    polar = core.ChartSpec.from_json(json.dumps({
        "mark": "bar", "encoding": {"x": {"field": "g"}, "y": {"field": "y"}}, "coord": {"kind": "polar"}}))
    _, doc, _ = interactive(polar, t)
    assert doc["panels"][0]["coord"]["kind"] == "polar"


def test_signature_and_result_types():
    assert core.render_interactive.__text_signature__ == (
        "(spec, data, *, viewport, theme=None, config=None, chart_config=None)")
    doc = core.render_interactive.__doc__
    assert doc.startswith("Render a chart to the scene of an interactive viewer")
    assert "warnings.warn" in doc and "ValueError" in doc
    out = core.render_interactive(POINT, scatter(3), viewport=(100.0, 100.0))
    assert type(out) is tuple and len(out) == 2 and type(out[0]) is str and type(out[1]) is bytes
