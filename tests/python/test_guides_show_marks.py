"""A guide shows what the marks show: a legend or colour bar exists exactly where a drawn mark's
look varies with its channel, an axis is titled by a field a drawn layer shows, a layered chart
that draws none of its own mark says so, and polygons and ticks take the colours their legend
gives."""
import base64
import io
import json
import struct
import warnings
import zlib

import pyarrow as pa
import pytest
from PIL import Image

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
               "stroke_dash": {"point", "line"}, "opacity": {"tick", "point", "line", "text"}}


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


# The guide options of a channel whose field no legend shows are named (a line draws no shape: its
# shape channel and its title are said); a later layer's own field has a legend of its own, which
# its options title.
# (a later layer's own colour, size or shape had no scale and no legend, and its options were named)
@pytest.mark.parametrize("layers, entry, titles", [
    ([{"mark": "point", "encoding": {"color": {"field": "g"}}},
      {"mark": "point", "encoding": {"color": {"field": "k", "title": "T"}}}], None, ["g", "T"]),
    ([{"mark": "rule"}, {"mark": "point", "encoding": {"size": {"field": "w", "title": "T"}}}], None, ["T"]),
    ([{"mark": "rule"}, {"mark": "point", "encoding": {"shape": {"field": "g", "legend": {"title": "T"}}}}], None,
     ["T"]),
    ([{"mark": "point", "encoding": {"shape": {"field": "g"}}},
      {"mark": "line", "encoding": {"shape": {"field": "k", "title": "T"}}}],
     "'title' in layers[1].encoding.shape (kept but not read: no shape legend is drawn of the field 'k')", ["g"]),
])
def test_the_guide_options_no_legend_shows_are_named(layers, entry, titles):
    doc = {"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "lo"}}, "layers": layers}
    svg, caught = rendered(chart(doc), GUIDED)
    unread = [w for w in caught if w.startswith("UnreadKeys")]
    assert len(unread) == (entry is not None) and (entry is None or entry in unread[0])
    assert legend_titles(tree(svg)) == titles


# ---------------------------------------------------------------- every layer draws its own values

# Every channel a layer names is drawn from its own values: layers x channels x which layer carries
# the channel, read from the SVG (each layer's marks: one look a value of its own field, and a
# legend of each field listing its values), from the PNG (the colours at the marks) and from the
# interactive scene (each layer's marks look as in the SVG). Layer 0 stands low, layer 1 high.
OWN = pa.table({"x": [1.0, 2, 3, 4, 5, 6], "y0": [1.0, 2, 1, 2, 1, 2], "y1": [21.0, 22, 21, 22, 21, 22],
                "e0": [1.5, 2.5, 1.5, 2.5, 1.5, 2.5], "e1": [21.5, 22.5, 21.5, 22.5, 21.5, 22.5],
                "g": list("abcabc"), "h": list("uvwwvu"), "n": [1.0, 2, 3, 1, 2, 3], "m": [10.0, 30, 20, 20, 10, 30]})
OWN_CHANNELS = {  # channel, its two fields, the mark that draws it, whether the fields' looks differ
    "colour of categories": ("color", "g", "h", "point", True),
    "colour of numbers": ("color", "n", "m", "point", False),
    "size": ("size", "n", "m", "point", False),
    "shape": ("shape", "g", "h", "point", True),
    "opacity of categories": ("opacity", "g", "h", "point", False),
    "opacity of numbers": ("opacity", "n", "m", "point", False),
    "dash": ("stroke_dash", "g", "h", "rule", True),
}
VIEW = (480.0, 480.0)
CARRIERS = {  # who carries the channel: the chart's field, layer 0's and layer 1's own fields
    "chart": (0, None, None), "first layer": (None, 0, None), "later layer": (None, None, 0),
    "both, one field": (None, 0, 0), "both, two fields": (None, 0, 1), "chart and a later layer": (0, None, 1),
}


def own_layers(mark, key, carrier, fields):
    chart_f, first, later = (None if k is None else fields[k] for k in carrier)
    def one(k, own):
        enc = {"y": {"field": f"y{k}"}} | ({"y2": {"field": f"e{k}"}} if mark == "rule" else {})
        return {"mark": mark, "encoding": enc | ({key: {"field": own}} if own else {})}
    doc = {"mark": mark, "encoding": {"x": {"field": "x"}} | ({key: {"field": chart_f}} if chart_f else {}),
           "layers": [one(0, first), one(1, later)]}
    return doc, [first or chart_f, later or chart_f]


def symbol_looks(items, centre, geometry, style):
    """(centre y, look) of each symbol, left to right: items grouped into symbols by their centre (a
    cross is two lines), each symbol's look its parts' geometry about the centre and styles."""
    symbols = {}
    for it in items:
        cx, cy = centre(it)
        symbols.setdefault((round(cx, 1), round(cy, 1)), (cx, cy, []))[2].append(it)
    near = lambda v: round(v * 2) / 2 + 0.0
    out = []
    for _, (cx, cy, parts) in sorted(symbols.items()):
        out.append((cy, tuple(sorted((tuple(near(v - (cx if k % 2 == 0 else cy)) for k, v in enumerate(geometry(p))),
                                       style(p)) for p in parts))))
    return out


def svg_geometry(e):
    tag = e.tag.replace(SVG, "")
    if tag == "circle":
        return [f(e, "cx"), f(e, "cy"), f(e, "cx") + f(e, "r"), f(e, "cy")]
    if tag == "rect":
        return [f(e, "x"), f(e, "y"), f(e, "x") + f(e, "width"), f(e, "y") + f(e, "height")]
    if tag == "line":
        return [f(e, a) for a in ("x1", "y1", "x2", "y2")]
    nums = [float(v) for v in __import__("re").findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", e.get("points") or e.get("d"))]
    return nums[:len(nums) // 2 * 2]


def svg_centre(e):
    g = svg_geometry(e)
    if e.tag == SVG + "circle":
        return g[0], g[1]
    return sum(g[0::2]) / len(g[0::2]), sum(g[1::2]) / len(g[1::2])


def scene_geometry(n):
    t = n["type"]
    if t == "circle":
        return [n["cx"], n["cy"], n["cx"] + n["r"], n["cy"]]
    if t == "rect":
        return [n["x"], n["y"], n["x"] + n["w"], n["y"] + n["h"]]
    if t == "line":
        return [n["x1"], n["y1"], n["x2"], n["y2"]]
    if t == "polygon":
        return [v for p in n["rings"][0] for v in p]
    return [c[k] for c in n["commands"] for k in ("x", "y") if k in c]


def scene_centre(n):
    g = scene_geometry(n)
    if n["type"] == "circle":
        return g[0], g[1]
    return sum(g[0::2]) / len(g[0::2]), sum(g[1::2]) / len(g[1::2])


def legend_lists(root):
    """{legend title: its labels}, read after the plot."""
    x, _, w, _ = plot_rect(root)
    out, title = {}, None
    for t in root.iter(SVG + "text"):
        if t.get("text-anchor") != "start" or f(t, "x") <= x + w:
            continue
        if t.get("font-weight") == "600":
            title = t.text
            out[title] = []
        elif title is not None:
            out[title].append(t.text)
    return out


@pytest.mark.parametrize("carrier", list(CARRIERS))
@pytest.mark.parametrize("channel", list(OWN_CHANNELS))
def test_every_layer_draws_each_channel_from_its_own_field(channel, carrier):
    key, *fields, mark, apart = OWN_CHANNELS[channel]
    doc, drawn_by = own_layers(mark, key, CARRIERS[carrier], fields)
    spec = chart(doc)
    svg, caught = rendered(spec, OWN, viewport=VIEW)
    assert caught == []
    root = tree(svg)
    style = lambda e: tuple(e.get(a) for a in ("fill", "stroke", "stroke-dasharray", "fill-opacity", "opacity"))
    _, y, _, h = plot_rect(root)
    symbols = symbol_looks(marks(root, "*"), svg_centre, svg_geometry, style)
    looks = [[look for cy, look in symbols if cy > y + h / 2], [look for cy, look in symbols if cy < y + h / 2]]
    seen = {}
    for layer, field in zip(looks, drawn_by):
        assert len(layer) == 6
        if field is None:  # one look for every row
            assert len(set(layer)) == 1, (layer, doc)
            continue
        values = OWN[field].to_pylist()
        for v, look in zip(values, layer):  # one look a value, the same in every layer of the field
            assert seen.setdefault((field, v), look) == look, doc
        assert len({seen[(field, v)] for v in values}) == len(set(values)), doc
    if apart:  # the categories of two fields never look alike
        assert len(set(seen.values())) == len(seen), doc
    # a legend of each field, listing its values (numbers: round values among them)
    legends = legend_lists(root)
    assert sorted(legends) == sorted({f for f in drawn_by if f}), (legends, doc)
    for field, labels in legends.items():
        if OWN[field].type == pa.string():
            assert sorted(labels) == sorted(set(OWN[field].to_pylist()))
        else:
            assert len(labels) >= 2
    # the interactive scene draws each layer's marks as the SVG does
    scene, _ = core.render_interactive(spec, OWN, viewport=VIEW)
    groups = json.loads(scene)["panels"][0]["marks"]
    assert len(groups) == 2
    scene_style = lambda n: json.dumps(n["style"], sort_keys=True)
    partition = lambda ls: sorted(sorted(i for i, l in enumerate(ls) if l == look) for look in set(ls))
    for group, layer in zip(groups, looks):
        drawn = [look for _, look in symbol_looks(group["nodes"], scene_centre, scene_geometry, scene_style)]
        assert partition(drawn) == partition(layer), doc
    # the PNG paints each mark in the SVG's colour
    if key == "color":
        png = Image.open(io.BytesIO(core.render_png(spec, OWN, viewport=VIEW))).convert("RGB")
        k = png.size[0] / VIEW[0]
        for c in marks(root, "circle"):
            at = png.getpixel((int(f(c, "cx") * k), int(f(c, "cy") * k)))
            assert "#%02x%02x%02x" % at == c.get("fill"), doc


# ---------------------------------------------------------------- legends of the rows drawn

def alpha_of(paint):
    """The alpha of an "rgba(r,g,b,a)" paint (1 for a "#rrggbb" one)."""
    return float(paint.rsplit(",", 1)[1].rstrip(")")) if paint.startswith("rgba(") else 1.0


def legend_keys(root):
    """{label: the paint of its key}, for the legends after the plot."""
    after = clip_groups(root)[-1].itersiblings()
    keys, paint = {}, None
    for e in after:
        if e.tag in (SVG + "circle", SVG + "rect", SVG + "path", SVG + "line"):
            paint = e.get("fill") if e.get("fill") not in (None, "none") else e.get("stroke")
        elif e.tag == SVG + "text" and e.get("font-weight") is None and paint is not None:
            keys[e.text] = paint
            paint = None
    return keys


# An opacity of categories has a legend whose keys show its opacities: a legend of its own, or
# the keys of the colour legend of its field drawn at them.
# (no legend; on the colour legend of the field, keys drawn opaque)
@pytest.mark.parametrize("colour", [None, "g", "h"], ids=["no colour", "colour of its field", "colour of another"])
def test_an_opacity_of_categories_has_keys_at_its_opacities(colour):
    t = pa.table({"x": [1.0, 2, 3], "y": [1.0, 2, 3], "g": ["a", "b", "c"], "h": ["u", "v", "u"]})
    enc = {"x": {"field": "x"}, "y": {"field": "y"}, "opacity": {"field": "g"}}
    if colour:
        enc["color"] = {"field": colour}
    svg, caught = rendered(chart({"mark": "point", "encoding": enc}), t)
    root = tree(svg)
    assert caught == []
    points = [alpha_of(c.get("fill")) for c in marks(root, "circle")]
    keys = legend_keys(root)
    assert [alpha_of(keys[g]) for g in "abc"] == pytest.approx(points, abs=0.01)
    assert len(set(points)) == 3
    assert legend_titles(root) == (["g"] if colour in (None, "g") else ["h", "g"])


# A legend lists the values of the rows its marks draw: a layer of a filtered output lists those it
# keeps; spans over a line, from a table that joins the two, list no "null" of the line's rows.
# (the legend listed the values of the chart's whole table: a, b, c and null; a "null" party)
def test_a_legend_lists_the_values_of_the_rows_its_marks_draw():
    t = pa.table({"x": [1.0, 2, 3, 4, 5], "y": [1.0, 2, 3, 4, 5], "g": ["a", "b", "c", None, "a"]})
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
           "transforms": [{"type": "filter", "predicate": "datum.g == 'a' || datum.g == 'b'", "name": "ab"}],
           "layers": [{"mark": "point", "data_source": "ab", "encoding": {"color": {"field": "g"}}}]}
    svg, caught = rendered(chart(doc), t)
    assert caught == [] and guides(svg)[1] == ["g", "a", "b"]
    line = pa.table({"date": [float(v) for v in range(10)], "v": [5.0, 6, 5, 7, 8, 6, 5, 7, 8, 9]})
    terms = pa.table({"start": [1.0, 6.0], "end": [6.0, 9.0], "party": ["Blue", "Red"]})
    both = pa.concat_tables([line, terms], promote_options="default")
    doc = {"mark": "line", "layers": [
        {"mark": "rect", "encoding": {"x": {"field": "start"}, "x2": {"field": "end"}, "color": {"field": "party"}}},
        {"mark": "line", "encoding": {"x": {"field": "date"}, "y": {"field": "v"}}}]}
    svg, caught = rendered(chart(doc), both)
    assert guides(svg)[1] == ["party", "Blue", "Red"]
    assert len(marks(tree(svg), "rect")) == 2


# The same over forms and sizes: a line of means under points coloured by their own field, and
# points of two colour fields; flipped, faceted, polar and on a dark page, from 160 x 120 up to
# 1600 x 1000. Each layer's points take their own field's colours (the line's are one), and a
# legend lists each field, or a warning says what was left out for room.
FORMS = {"upright": {}, "flipped": {"coord": {"kind": "flip"}}, "polar": {"coord": {"kind": "polar", "theta": "x"}},
         "faceted": {"facet": {"field": "f", "mode": {"kind": "wrap", "ncols": 2}}}}
DARK = {"background": "#111827", "font_color": "#f9fafb", "title_color": "#f9fafb", "label_color": "#d1d5db"}
SIZES = [(160.0, 120.0), (480.0, 360.0), (1600.0, 1000.0)]


@pytest.mark.parametrize("dark", [False, True], ids=["light", "dark"])
@pytest.mark.parametrize("size", SIZES, ids=lambda s: f"{s[0]:g}x{s[1]:g}")
@pytest.mark.parametrize("form", list(FORMS))
@pytest.mark.parametrize("first", [None, "h"], ids=["line then points", "two fields"])
def test_each_layer_takes_its_own_colours_in_every_form(first, form, size, dark):
    t = OWN.append_column("f", pa.array(["p", "q"] * 3))
    lower = {"mark": "line" if first is None else "point", "encoding": {"y": {"field": "y0"}}}
    if first:
        lower["encoding"]["color"] = {"field": first}
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}},
           "layers": [lower, {"mark": "point", "encoding": {"y": {"field": "y1"}, "color": {"field": "g"}}}]} | FORMS[form]
    kw = {"theme": DARK} if dark else {}
    svg, caught = rendered(chart(doc), t, viewport=size, **kw)
    root = tree(svg)
    assert not [w for w in caught if "LayerColorIgnored" in w or "UnreadKeys" in w]
    circles = [c for g in clip_groups(root) for c in g.iter(SVG + "circle")]
    fills = [c.get("fill") for c in circles]
    if first is None:
        assert len(fills) == 6 and len(set(fills)) == 3
    else:
        assert len(fills) == 12 and len(set(fills)) == 6  # (g's three colours after h's three)
    titles = legend_titles(root)
    dropped = any("LegendOverflowed" in w or "LabelsElided" in w or "LegendDropped" in w for w in caught)
    assert titles == (["g"] if first is None else ["h", "g"]) or dropped
