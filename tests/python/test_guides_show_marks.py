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
from lxml import etree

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


def etree_text(e):
    return etree.tostring(e).decode()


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
    example = cls.__doc__.split(">>> ", 1)[1].replace("\n...", "")
    for old, new in names.items():
        example = example.replace(f'"{old}"', f'"{new}"')
    return eval(example, {"ChartSpec": core.ChartSpec, cls.__name__: cls})


def test_the_violin_and_hex_docstring_charts_draw_each_group():
    rows = [(g, float(i % 7) + 3 * k) for k, g in enumerate("pqr") for i in range(30)]
    data = pa.table({"g": [g for g, _ in rows], "v": [v for _, v in rows], "w": [v * 0.5 for _, v in rows]})
    root = tree(rendered(docstring_chart(core.Violin, data, cut="g", price="v"), data)[0])
    assert [p.get("fill") for p in marks(root, "path") + marks(root, "polygon")] == ["#2563eb", "#dc2626", "#d4a017"]
    root = tree(rendered(docstring_chart(core.Hex, data, x="v", y="w"), data)[0])
    cells = marks(root, "path") + marks(root, "polygon")
    assert len(cells) > 1 and len({c.get("fill") for c in cells}) > 1
