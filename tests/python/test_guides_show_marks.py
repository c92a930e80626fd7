"""A guide shows what the marks show: a legend or colour bar exists exactly where a drawn mark's
look varies with its channel, an axis is titled by a field a drawn layer shows, a layered chart
that draws none of its own mark says so, and polygons and ticks take the colours their legend
gives."""
import base64
import json
import struct
import warnings
import zlib

import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import NS, SVG, chart, clip_groups, f, marks, plot_rect, render, tree

NEUTRAL = "#6b7280"  # the default theme's label colour


def png_url():
    """A 2 x 2 grey PNG as a data URL."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"\x00" + b"\x80" * 6 + b"\x00" + b"\x80" * 6)) + chunk(b"IEND", b""))
    return "data:image/png;base64," + base64.b64encode(png).decode()


MARKS = ["point", "line", "bar", "area", "rule", "text", "tick", "rect", "polygon", "image", "ribbon", "segment",
         "arc", "label", "geoshape"]


def rendered(spec, data, **kw):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = render(spec, data, **kw)
    return svg, [str(w.message) for w in caught]


def guides(svg):
    """(colour bars, legend texts) of a rendered chart: its legend lies right of the plot."""
    root = tree(svg)
    x, _, w, _ = plot_rect(root)
    bars = root.xpath("//s:linearGradient", namespaces=NS)
    labels = [t.text for t in root.iter(SVG + "text") if t.get("text-anchor") == "start" and f(t, "x") > x + w]
    return len(bars), labels


def mark_paints(svg):
    """The fills and strokes of the marks: in the plot's clipped group, and the texts over the plot."""
    root = tree(svg)
    x, _, w, _ = plot_rect(root)
    drawn = [e for g in clip_groups(root) for e in g.iter()]
    drawn += [t for t in root.iter(SVG + "text") if f(t, "x") < x + w and t.get("font-weight") is None]
    return {e.get("fill") or e.get("stroke") for e in drawn} - {None}


# ---------------------------------------------------------------- a channel x mark matrix

# Nine rows; the other columns hold the same values in other rows (categories in the same order
# of first appearance, numbers also with another first row): where the scale, the axes and the
# guide are the same, the drawing differs exactly where the marks vary with the channel.
G = [list("abc") * 3, list("abccabbca")]
N = [[1.0, 2.0, 3.0] * 3, [1.0, 2.0, 3.0, 3.0, 1.0, 2.0, 2.0, 3.0, 1.0], [3.0, 1.0, 2.0, 2.0, 3.0, 1.0, 1.0, 2.0, 3.0]]


def matrix_table(g, n):
    xs = [0.0, 1.0, 0.5, 2.0, 3.0, 2.5, 1.0, 2.0, 1.5]
    ys = [0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.5, 1.5, 2.5]
    shapes = [json.dumps({"type": "Polygon", "coordinates": [[[x, y], [x + 1, y], [x, y + 1], [x, y]]]})
              for x, y in zip(xs, ys)]
    return pa.table({"x": xs, "x2": [x + 0.4 for x in xs], "y": ys, "y2": [y + 0.4 for y in ys],
                     "k": [f"k{i}" for i in range(9)], "u": [png_url()] * 9, "__geometry__": shapes,
                     "g": G[g], "n": N[n]})


def mark_doc(mark):
    enc = {"x": {"field": "x"}, "y": {"field": "y"}}
    doc = {"mark": mark, "encoding": enc}
    if mark in ("bar", "tick"):
        enc["x"] = {"field": "k"}
    if mark in ("rect", "segment"):
        enc |= {"x2": {"field": "x2"}, "y2": {"field": "y2"}}
    if mark == "ribbon":
        enc["y2"] = {"field": "y2"}
    if mark in ("text", "label"):
        enc["text"] = {"field": "k"}
    if mark == "image":
        enc["url"] = {"field": "u"}
    if mark == "arc":
        doc |= {"encoding": {"y": {"field": "y2"}}, "coord": {"kind": "polar", "theta": "y"}}
    if mark == "geoshape":
        doc |= {"encoding": {}, "coord": {"kind": "geo", "projection": "mercator"}}
    return doc


CHANNELS = {"colour of categories": ("color", "g"), "colour of numbers": ("color", "n"), "size": ("size", "n"),
            "shape": ("shape", "g")}
# (the marks whose look varies with each channel: a line or a ribbon is a series of each colour
# value, a number's in its colour on the scale)
DRAWN_BY = {"colour of categories": set(MARKS) - {"image", "label", "geoshape"},
            "colour of numbers": set(MARKS) - {"image", "label", "geoshape"},
            "size": {"point", "text"}, "shape": {"point"}}


@pytest.mark.parametrize("channel", list(CHANNELS))
@pytest.mark.parametrize("mark", MARKS)
def test_a_guide_exists_exactly_where_the_marks_vary_with_its_channel(mark, channel):
    key, field = CHANNELS[channel]
    doc = mark_doc(mark)
    doc["encoding"] = doc["encoding"] | {key: {"field": field}}
    first, firsts_warnings = rendered(chart(doc), matrix_table(0, 0))
    others = [rendered(chart(doc), matrix_table(g, n))[0] for g, n in ((1, 1), (1, 2))]
    guide = guides(first)
    assert guides(others[0]) == guide  # the same scale, the same guide
    varies = any(svg != first for svg in others if guides(svg) == guide)
    assert varies == (mark in DRAWN_BY[channel])
    assert (guide[0] + len(guide[1]) > 0) == varies
    # a channel no mark draws is named
    named = any(f"'{key}' in the chart's encoding (a{'n' if mark[0] in 'aeiou' else ''} {mark} mark does not draw it"
                in w for w in firsts_warnings)
    assert named == (not varies)


# ---------------------------------------------------------------- chart marks x layer marks

TAB = pa.table({"k": ["a", "b", "c"], "v": [10.0, 20.0, 30.0], "lo": [5.0, 15.0, 25.0], "hi": [12.0, 24.0, 36.0],
                "g": ["p", "q", "r"]})


def layer(mark):
    return {"mark": mark} | ({"encoding": {"text": {"field": "v"}}} if mark == "text" else {})


NOT_DRAWN = ("'mark' in the chart (a chart with layers draws its layers alone, and none of them is {a}: "
             'add {{\\"mark\\": \\"{m}\\"}} to layers to draw its {m}s)')


@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("layers", [["bar"], ["text"], ["bar", "text"], ["point"], ["rule", "point"], ["tick"],
                                    ["text", "bar"]])
@pytest.mark.parametrize("own", ["bar", "rule", "rect", "text"])
def test_a_layered_chart_names_its_undrawn_mark_and_guides_what_its_layers_draw(own, layers, flip):
    doc = {"mark": own, "encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "g"}},
           "layers": [layer(m) for m in layers]}
    if flip:
        doc["coord"] = {"kind": "flip"}
    svg, caught = rendered(chart(doc), TAB)
    entry = NOT_DRAWN.format(a=("an " if own[0] in "aeiou" else "a ") + own, m=own)
    unread = [w for w in caught if w.startswith("UnreadKeys")]
    assert (own not in layers) == any(entry in w for w in unread)
    assert sum(w.count("'mark' in the chart") for w in unread) == (own not in layers)
    # a text layer takes the colour only as its own (the chart's own mark is text)
    coloured = [m for m in layers if m != "text" or own == "text"]
    _, labels = guides(svg)
    assert labels == (["g", "p", "q", "r"] if coloured else [])
    # (a text at the end of the value axis under a flip stands inside it, in a colour read over a bar)
    paints = mark_paints(svg)
    assert {"#2563eb", "#dc2626"} <= paints if coloured else not ({"#dc2626", "#d4a017"} & paints)


@pytest.mark.parametrize("layers, bar", [([{"mark": "text"}], False), ([{"mark": "rect"}, {"mark": "text"}], True)])
def test_a_heat_map_has_its_colour_bar_where_its_cells_are_drawn(layers, bar):
    visits = pa.table({"hour": [0, 1, 0, 1], "day": ["Mon", "Mon", "Tue", "Tue"], "visits": [3, 7, 12, 5]})
    doc = {"mark": "rect", "encoding": {"x": {"field": "hour", "type": "ordinal"}, "y": {"field": "day"},
                                        "color": {"field": "visits"}},
           "layers": [l | {"encoding": {"text": {"field": "visits"}}} if l["mark"] == "text" else l for l in layers]}
    svg, caught = rendered(chart(doc), visits)
    assert (guides(svg)[0] == 1) == bar
    assert any("none of them is a rect" in w for w in caught) != bar
    assert len(marks(tree(svg), "rect")) == (4 if bar else 0)


# ---------------------------------------------------------------- axis titles of layered charts

def axis_titles(root):
    """(text, rotated) of each axis title."""
    return sorted((t.text, t.get("transform") is not None) for t in root.iter(SVG + "text")
                  if t.get("text-anchor") == "middle" and t.get("font-weight") == "600")


MEANS = {"mark": "point", "encoding": {"y": {"field": "v"}}}
RULES = {"mark": "rule"}
BARS = {"mark": "bar", "encoding": {"y": {"field": "lo"}, "y2": {"field": "hi"}}}


@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("layers, title", [
    ([MEANS], "v"),                          # the chart's lo is no layer's: the first layer's field
    ([RULES, MEANS], "lo"),                  # the rules show the chart's lo
    ([MEANS, RULES], "lo"),
    ([BARS, MEANS], "lo"),                   # the bars show lo, as the chart's own field
    ([{"mark": "tick", "encoding": {"y": {"field": "hi"}}}, MEANS], "hi"),
    ([{"mark": "rule", "encoding": {"y": {"field": "v", "title": "mean"}}}, MEANS], "mean"),
])
def test_an_axis_is_titled_by_a_field_a_drawn_layer_shows(layers, title, flip):
    doc = {"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "lo"}, "y2": {"field": "hi"}},
           "layers": layers}
    if flip:
        doc["coord"] = {"kind": "flip"}
    root = tree(rendered(chart(doc), TAB)[0])
    assert axis_titles(root) == sorted([("k", flip), (title, not flip)])


def test_a_chart_without_layers_keeps_its_own_titles():
    doc = {"mark": "rule", "encoding": {"x": {"field": "k"}, "y": {"field": "lo", "title": "range"},
                                        "y2": {"field": "hi"}}}
    assert axis_titles(tree(rendered(chart(doc), TAB)[0])) == [("k", False), ("range", True)]


# ---------------------------------------------------------------- polygons in their legend's colours

TRIANGLES = pa.table({"x": [0.0, 1, 0.5, 2, 3, 2.5, 1, 2, 1.5], "y": [0.0, 0, 1, 0, 0, 1, 1, 1, 2],
                      "g": ["a", "a", "a", "b", "b", "b", None, None, None], "id": [1, 1, 1, 1, 1, 1, 2, 2, 2],
                      "v": [1.0, 1, 1, 2, 2, 2, 3, 3, 3]})


PLAIN = "rgba(37,99,235,0.349)"  # the mark colour at the theme's area opacity


def polygon_fills(doc, data=TRIANGLES):
    svg, _ = rendered(chart({"mark": "polygon", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}} | doc), data)
    root = tree(svg)
    return [p.get("fill") for p in marks(root, "path") + marks(root, "polygon")], guides(svg)[1]


@pytest.mark.parametrize("doc, fills", [
    ({}, [PLAIN]),                                                                  # one shape of every row
    ({"mark_style": {"detail": "id"}}, [PLAIN, PLAIN]),                             # by detail
    ({"encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "g"}}},
     ["#2563eb", "#dc2626", "#888888"]),                                            # by colour, null colour last
    ({"encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "g"}},
      "mark_style": {"detail": "id"}}, ["#2563eb", "#dc2626", "#888888"]),          # by both
    ({"encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "v"}},
      "mark_style": {"detail": "id"}}, None),                                       # numbers: by detail alone
])
def test_polygon_rows_group_by_the_colours_categories_as_well_as_by_detail(doc, fills):
    drawn, legend = polygon_fills(doc)
    if fills is None:
        assert len(drawn) == 2 and len(set(drawn)) == 2
    else:
        assert drawn == fills
    if fills and len(set(fills)) > 1:
        assert legend == ["g", "a", "b", "null"]


def docstring_chart(cls, data, **names):
    """The chart of a class's docstring example, its columns renamed to the data's."""
    lines = cls.__doc__.split(">>> chart = ", 1)[1].split("\n>>> ", 1)[0]
    example = "\n".join(line.removeprefix("... ").strip() for line in lines.split("\n"))
    for old, new in names.items():
        example = example.replace(f'"{old}"', f'"{new}"')
    return eval(example, {"ChartSpec": core.ChartSpec, cls.__name__: cls})


def test_the_violin_and_hex_docstring_charts_draw_each_group():
    rows = [(g, float(i % 7) + 3 * k) for k, g in enumerate("pqr") for i in range(30)]
    data = pa.table({"g": [g for g, _ in rows], "v": [v for _, v in rows], "w": [v * 0.5 for _, v in rows]})
    root = tree(rendered(docstring_chart(core.Violin, data), data)[0])
    assert [p.get("fill") for p in marks(root, "path") + marks(root, "polygon")] == ["#2563eb", "#dc2626", "#d4a017"]
    root = tree(rendered(docstring_chart(core.Hex, data, x="v", y="w"), data)[0])
    cells = marks(root, "path") + marks(root, "polygon")
    assert len(cells) > 1 and len({c.get("fill") for c in cells}) > 1


# ---------------------------------------------------------------- ticks by group, neutral symbols

@pytest.mark.parametrize("flip", [False, True], ids=["upright", "flipped"])
@pytest.mark.parametrize("style, strokes", [({}, ["#2563eb", "#dc2626", "#d4a017"]),
                                            ({"stroke": "#111111"}, ["#111111"] * 3)])
def test_ticks_take_row_colours_as_rules_do(style, strokes, flip):
    doc = {"mark": "tick", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "k"}},
           "mark_style": style}
    if flip:
        doc["coord"] = {"kind": "flip"}
    svg, caught = rendered(chart(doc), TAB)
    assert [l.get("stroke") for l in marks(tree(svg), "line")] == strokes
    assert guides(svg)[1] == ["k", "a", "b", "c"] and not [w for w in caught if w.startswith("UnreadKeys")]


PEOPLE = pa.table({"x": [1.0, 2, 3, 4], "y": [4.0, 3, 2, 1], "species": ["s", "t", "s", "t"],
                   "island": ["I", "I", "J", "J"], "mass": [3.0, 5, 4, 6]})


def legend_symbol_paints(svg):
    """The fill (or outline) of every legend symbol, in drawing order."""
    after_plot = clip_groups(tree(svg))[-1].itersiblings()
    return [e.get("fill") if e.get("fill") not in (None, "none") else e.get("stroke")
            for e in after_plot if e.tag in (SVG + "circle", SVG + "path", SVG + "rect", SVG + "polygon")
            and not (e.get("fill") or "").startswith("url(")]


@pytest.mark.parametrize("encoding, colours, others", [
    # shape and size of another field than the colour's: neutral
    ({"color": {"field": "species"}, "shape": {"field": "island"}}, ["#2563eb", "#dc2626"], NEUTRAL),
    ({"color": {"field": "mass"}, "shape": {"field": "island"}}, [], NEUTRAL),
    ({"color": {"field": "species"}, "size": {"field": "mass"}}, ["#2563eb", "#dc2626"], NEUTRAL),
    # of the colour's own field: its colours
    ({"color": {"field": "species"}, "shape": {"field": "species"}}, ["#2563eb", "#dc2626"], None),
    # without a colour, the marks are all in the mark colour, and so are the symbols
    ({"shape": {"field": "island"}}, [], "#2563eb"),
    ({"size": {"field": "mass"}}, [], "#2563eb"),
])
def test_shape_and_size_legends_of_another_field_than_the_colours_are_neutral(encoding, colours, others):
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}} | encoding}
    paints = legend_symbol_paints(rendered(chart(doc), PEOPLE, viewport=(400.0, 400.0))[0])
    assert paints[:len(colours)] == colours
    assert set(paints[len(colours):]) == ({others} if others else set())


# ---------------------------------------------------------------- channels only a layer carries

# A channel only a layer carries (the chart has another of the same field, or none): every output
# is drawn, and its legend is titled by the layer's field exactly where the layer's mark draws it.
# (Run in a child process: a fault in the engine must fail the test, not end the run.)
LAYER_ONLY_SCRIPT = r"""
import json, re, sys, warnings
import pyarrow as pa
import tarvex._core as core
warnings.simplefilter("ignore")
FIELD = {"color": "c", "size": "w", "shape": "c", "stroke_dash": "c", "opacity": "w"}
t = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 3.0, 2.0], "c": ["b", "a", "b"], "w": [1.0, 4.0, 2.0]})
out = []
for chart_mark in ["area", "point"]:
    for own in FIELD:
        for other in [None] + [c for c in FIELD if c != own]:
            for layers in [["tick"], ["point"], ["line", "point"], ["text"]]:
                enc = {"x": {"field": "x"}, "y": {"field": "y"}}
                if other:
                    enc[other] = {"field": FIELD[other]}
                first = {"mark": layers[0], "encoding": {own: {"field": FIELD[own]}}}
                if layers[0] == "text":
                    first["encoding"]["text"] = {"field": "c"}
                doc = {"mark": chart_mark, "encoding": enc, "layers": [first] + [{"mark": m} for m in layers[1:]]}
                spec = core.ChartSpec.from_json(json.dumps(doc))
                case = {"chart": chart_mark, "own": own, "other": other, "layers": layers}
                try:
                    svg = core.render_svg(spec, t, viewport=(120.0, 90.0), config={"embed_fonts": False})
                    png = core.render_png(spec, t, viewport=(120.0, 90.0))
                    scene, buffer = core.render_interactive(spec, t, viewport=(120.0, 90.0))
                    case["titles"] = re.findall(r'font-weight="600" text-anchor="start">([^<]*)<', svg)
                    case["png"] = png.startswith(b"\x89PNG") and isinstance(json.loads(scene), dict)
                except ValueError as e:
                    case["error"] = str(e)
                out.append(case)
print(json.dumps(out))
"""
# The marks of the first layer that draw each channel (a legend then shows it).
LAYER_DRAWS = {"color": {"tick", "point", "line", "text"}, "size": {"point", "text"}, "shape": {"point"},
               "stroke_dash": {"point", "line"}, "opacity": set()}


def test_a_channel_only_a_layer_carries_is_drawn_and_guided_in_every_output():
    import subprocess
    import sys
    run = subprocess.run([sys.executable, "-c", LAYER_ONLY_SCRIPT], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr[-2000:]
    cases = json.loads(run.stdout)
    assert len(cases) == 2 * 5 * 5 * 4
    for case in cases:
        assert "error" not in case and case["png"], case
        field = {"color": "c", "size": "w", "shape": "c", "stroke_dash": "c", "opacity": "w"}[case["own"]]
        if case["other"] is None:  # (the legends' titles)
            assert case["titles"] == ([field] if case["layers"][0] in LAYER_DRAWS[case["own"]] else []), case


# ---------------------------------------------------------------- the guides a layer asks for

GUIDED = pa.table({"k": ["a", "b", "c"], "lo": [1.0, 2.0, 3.0], "hi": [3.0, 4.0, 5.0], "mean": [2.0, 3.0, 4.0],
                   "w": [1.0, 5.0, 9.0], "g": ["p", "q", "r"]})


def legend_titles(root):
    """The bold texts after the plot that are no axis title: the legends' titles."""
    return [t.text for t in root.iter(SVG + "text") if t.get("font-weight") == "600" and t.get("text-anchor") == "start"]


def legend_below(root):
    """Whether the legend's first entry label stands below the plot."""
    _, y, _, h = plot_rect(root)
    labels = [t for t in root.iter(SVG + "text") if t.text in ("p", "q", "r")]
    return bool(labels) and f(labels[0], "y") > y + h


# Each guide option given by the chart, by a layer, or by both (the chart's value first, then
# the layer's): drawn as the chart's are, the chart's own where both give one.
OPTIONS = {
    # option: (channel, field, {"key": value} given by the chart, by the layer, what the render shows)
    "colour title": ("color", "g", {"title": "C"}, {"title": "L"}, lambda r: legend_titles(r)),
    "colour legend title": ("color", "g", {"legend": {"title": "C"}}, {"legend": {"title": "L"}},
                            lambda r: legend_titles(r)),
    "colour legend orient": ("color", "g", {"legend": {"orient": "bottom"}}, {"legend": {"orient": "right"}},
                             lambda r: ["bottom" if legend_below(r) else "right"]),
    "colour legend disabled": ("color", "g", {"legend": {"disabled": True}}, {"legend": {"disabled": False}},
                               lambda r: legend_titles(r)),
    "size title": ("size", "w", {"title": "C"}, {"title": "L"}, lambda r: legend_titles(r)),
    "size legend title": ("size", "w", {"legend": {"title": "C"}}, {"legend": {"title": "L"}},
                          lambda r: legend_titles(r)),
    "shape title": ("shape", "g", {"title": "C"}, {"title": "L"}, lambda r: legend_titles(r)),
    # (the axis along y: under a flip, the one along x shows it)
    "y title": ("y", "lo", {"title": "C"}, {"title": "L"}, lambda r: [t for t, _ in axis_titles(r) if t != "k"]),
}
SHOWN = {  # what each option shows given by the chart, by the layer alone, and by both
    "colour title": (["C"], ["L"], ["C"]), "colour legend title": (["C"], ["L"], ["C"]),
    "colour legend orient": (["bottom"], ["right"], ["bottom"]), "colour legend disabled": ([], ["g"], []),
    "size title": (["C"], ["L"], ["C"]), "size legend title": (["C"], ["L"], ["C"]),
    "shape title": (["C"], ["L"], ["C"]), "y title": (["C"], ["L"], ["C"]),
}


@pytest.mark.parametrize("given", ["chart", "layer", "both"])
@pytest.mark.parametrize("option, flip", [(o, False) for o in OPTIONS] + [("y title", True)])
def test_the_guides_a_layer_asks_for_are_drawn_as_the_charts(option, flip, given):
    channel, field, by_chart, by_layer, shown = OPTIONS[option]
    enc = {"x": {"field": "k"}, "y": {"field": "lo"}}
    layer = {"mark": "point", "encoding": {}}
    if channel == "y":  # (the layer's points show another field along y: the means)
        layer["encoding"]["y"] = {"field": "mean"} | (by_layer if given != "chart" else {})
        if given != "layer":
            enc["y"] |= by_chart
        layers = [{"mark": "rule"}, layer]
    else:
        if given != "layer":
            enc[channel] = {"field": field} | by_chart
        layer["encoding"][channel] = {"field": field} | (by_layer if given != "chart" else {})
        layers = [layer]
    doc = {"mark": "point", "encoding": enc, "layers": layers}
    if flip:
        doc["coord"] = {"kind": "flip"}
    svg, caught = rendered(chart(doc), GUIDED)
    assert [w for w in caught if w.startswith("UnreadKeys")] == []
    assert shown(tree(svg)) == SHOWN[option][["chart", "layer", "both"].index(given)]


# The guide options of a channel whose field no legend shows are named: a later layer's colour
# (its own field: a warning says its colours are the first layer's), a size or shape on a later
# layer (no scale is resolved for it, and it draws nothing).
@pytest.mark.parametrize("layers, entry", [
    ([{"mark": "point", "encoding": {"color": {"field": "g"}}},
      {"mark": "point", "encoding": {"color": {"field": "k", "title": "T"}}}],
     "'title' in layers[1].encoding.color (kept but not read: the color legend shows the field 'g' of the chart and "
     "the first layer)"),
    ([{"mark": "rule"}, {"mark": "point", "encoding": {"size": {"field": "w"}}}],
     "'size' in layers[1].encoding (kept but not read: a size scale is resolved from the chart's and the first "
     "layer's size, and they have none: give it to the chart or to the first layer)"),
    ([{"mark": "rule"}, {"mark": "point", "encoding": {"shape": {"field": "g", "legend": {"title": "T"}}}}],
     "'shape' in layers[1].encoding (kept but not read: a shape scale is resolved from the chart's and the first "
     "layer's shape, and they have none: give it to the chart or to the first layer)"),
])
def test_the_guide_options_no_legend_shows_are_named(layers, entry):
    doc = {"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "lo"}}, "layers": layers}
    _, caught = rendered(chart(doc), GUIDED)
    unread = [w for w in caught if w.startswith("UnreadKeys")]
    assert len(unread) == 1 and entry in unread[0]
