import pytest
from lxml import etree

import tarvex._core as core

NS = "http://www.w3.org/2000/svg"
FONT = '<defs><style>@font-face{font-family:"Inter";src:url("data:font/ttf;base64,AAAA") format("truetype");}</style></defs>'


def chart(w, h, pid=0, font=True, extra=""):
    """A document in the form of our SVG writer: root, font block, one clipped panel."""
    return (
        f'<svg xmlns="{NS}" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
        + (FONT if font else "")
        + f'<defs><clipPath id="tarvex-clip-{pid}"><rect x="0" y="0" width="{w}" height="{h}"/></clipPath></defs>'
        + f'<g clip-path="url(#tarvex-clip-{pid})"><rect x="1" y="1" width="2" height="2" fill="#000000"/></g>'
        + extra
        + "</svg>"
    )


A, B = chart(640, 480), chart(400, 300)
S = "{%s}" % NS


def parse(text):
    return etree.fromstring(text.encode())


def cells(root):
    return [el for el in root if el.tag in (S + "g", S + "svg")]


def size(root):
    return root.get("width"), root.get("height"), root.get("viewBox")


def placed(k, x, y, w, h):
    """The opening of cell k placed at its own size: translated, and clipped to its rectangle."""
    return (f'<g transform="translate({x},{y})" clip-path="url(#tarvex-cell-clip-{k})"><defs><clipPath '
            f'id="tarvex-cell-clip-{k}"><rect x="0" y="0" width="{w}" height="{h}"/></clipPath></defs>')


# ---------------------------------------------------------------- strips


@pytest.mark.parametrize(
    "align, second",
    [("left", "translate(0,490)"), ("center", "translate(120,490)"), ("right", "translate(240,490)")],
)
def test_vertical(align, second):
    root = parse(core.compose_svg_vertical([A, B], spacing=10, align=align))
    assert size(root) == ("640", "790", "0 0 640 790")
    assert [c.get("transform") for c in cells(root)] == ["translate(0,0)", second]


@pytest.mark.parametrize(
    "align, second",
    [("top", "translate(650,0)"), ("center", "translate(650,90)"), ("bottom", "translate(650,180)")],
)
def test_horizontal(align, second):
    root = parse(core.compose_svg_horizontal([A, B], align=align))
    assert size(root) == ("1050", "480", "0 0 1050 480")
    assert [c.get("transform") for c in cells(root)] == ["translate(0,0)", second]


def test_strip_defaults_fonts_and_ids():
    out = core.compose_svg_horizontal([A, B, A])
    assert out.startswith(f'<svg xmlns="{NS}" width="1700" height="480" viewBox="0 0 1700 480">' + placed(0, 0, 0, 640, 480))
    assert out.count("@font-face") == 1 and out.index("@font-face") < out.index('translate(650,0)')
    for i in range(3):
        assert f'id="cell{i}-tarvex-clip-0"' in out and f'url(#cell{i}-tarvex-clip-0)' in out
    assert 'id="tarvex-clip-0"' not in out and "url(#tarvex-clip-0)" not in out
    assert core.compose_svg_vertical([A]) == core.compose_svg_vertical([A], spacing=10.0, align="left")


def test_colorbar_ids_are_rewritten():
    bar = ('<defs><linearGradient id="tarvex-colorbar-0"><stop offset="0" stop-color="#000"/></linearGradient></defs>'
           '<rect fill="url(#tarvex-colorbar-0)" width="1" height="1"/>')
    out = core.compose_svg_vertical([chart(10, 10, extra=bar), chart(10, 10, extra=bar)])
    assert 'id="cell1-tarvex-colorbar-0"' in out and "url(#cell1-tarvex-colorbar-0)" in out
    assert 'id="cell0-tarvex-colorbar-0"' in out
    assert "cell0-cell" not in out


ACROSS = "'left'|'start'|'center'|'middle'|'right'|'end'"
DOWN = "'top'|'start'|'center'|'middle'|'bottom'|'end'"


@pytest.mark.parametrize(
    "fn, align, message",
    [
        (core.compose_svg_vertical, "Left", f"align must be one of {ACROSS}, got 'Left' (closest: 'left')"),
        (core.compose_svg_vertical, "top", f"align must be one of {ACROSS}, got 'top'"),
        (core.compose_svg_horizontal, "left", f"align must be one of {DOWN}, got 'left'"),
    ],
)
def test_align_is_checked_first(fn, align, message):
    with pytest.raises(ValueError) as info:
        fn([], align=align)
    assert str(info.value) == message


BAD_DOCS = [
    ("no svg here", "input does not contain <svg ...>"),
    ('<svg width="1" height="1"', "<svg> open tag is malformed"),
    ('<svg width="1" height="1">', "input does not contain </svg>"),
    ('<svg width="1" height="1"><g></g>', "input does not contain </svg>"),
    ('</svg><svg width="1" height="1">', "input does not contain </svg>"),
    ('<svg width="640px" height="1"></svg>', "<svg> attr 'width' is not numeric"),
    ('<svg width="" height="1"></svg>', "<svg> attr 'width' is not numeric"),
    ('<svg width=" 5" height="1"></svg>', "<svg> attr 'width' is not numeric"),
    ('<svg width="640"></svg>', "<svg> missing required attr 'height'"),
    ('<svg height="1" width="640></svg>', "<svg> attr 'width' is malformed"),
    ('<svg stroke-width="2" height="1"></svg>', "<svg> missing required attr 'width'"),
    ('<svg width="inf" height="1"></svg>', "<svg> attr 'width' must be a finite number not below 0, got 'inf'"),
    ('<svg width="NaN" height="1"></svg>', "<svg> attr 'width' must be a finite number not below 0, got 'NaN'"),
    ('<svg width="1e999" height="1"></svg>', "<svg> attr 'width' must be a finite number not below 0, got '1e999'"),
    ('<svg width="1" height="-3"></svg>', "<svg> attr 'height' must be a finite number not below 0, got '-3'"),
]


@pytest.mark.parametrize("text, message", BAD_DOCS)
def test_document_errors(text, message):
    with pytest.raises(ValueError) as info:
        core.compose_svg_vertical([A, text])
    assert str(info.value) == message


def test_attribute_boundaries_and_number_forms():
    out = core.compose_svg_vertical(['<svg stroke-width="7" width="+1.5e1" height=".5"></svg>', "<svg\twidth=\"2.\" height=\"1E1\"></svg>"])
    assert size(parse(out)) == ("15", "20.5", "0 0 15 20.5")


def test_empty_lists():
    with pytest.raises(ValueError) as info:
        core.compose_svg_vertical([])
    assert str(info.value) == "no svgs to compose"
    with pytest.raises(ValueError) as info:
        core.compose_svg_horizontal([], align="bottom")
    assert str(info.value) == "no svgs to compose"


# ---------------------------------------------------------------- grid


def test_grid_ratios_place_cells_natively_or_stretched():
    c1, c2 = chart(400, 300, font=True), chart(400, 300, font=True)
    out = core.compose_svg_grid([c1, c2], rows=2, cols=1, row_ratios=[2, 1], col_ratios=[1])
    root = parse(out)
    assert size(root) == ("400", "460", "0 0 400 460")
    first, second = cells(root)
    assert first.tag == S + "g" and first.get("transform") == "translate(0,0)"
    assert second.tag == S + "svg"
    assert [second.get(k) for k in ("x", "y", "width", "height", "viewBox", "preserveAspectRatio")] == [
        "0", "310", "400", "150", "0 0 400 300", "none"]
    assert out.count("@font-face") == 1
    assert 'id="cell1-tarvex-clip-0"' in out


def test_grid_with_empty_cells():
    out = core.compose_svg_grid([None, A, B, None], rows=2, cols=2, row_ratios=[1, 1], col_ratios=[1, 1], spacing=0)
    root = parse(out)
    # columns: natural widths 400 and 640 with ratio 1 each -> unit 400; rows: 480 and 300 -> unit 300
    assert size(root) == ("800", "600", "0 0 800 600")
    a, b = cells(root)
    assert a.tag == S + "svg" and [a.get(k) for k in ("x", "y", "width", "height", "viewBox")] == [
        "400", "0", "400", "300", "0 0 640 480"]
    assert b.tag == S + "g" and b.get("transform") == "translate(0,300)"
    # the first placed cell keeps the font block, whatever its index
    assert out.count("@font-face") == 1 and out.index("@font-face") < out.index("translate(0,300)")
    assert "cell1-tarvex-clip-0" in out and "cell2-tarvex-clip-0" in out


def test_grid_spacing_and_zero_ratio_column():
    out = core.compose_svg_grid([A, B], rows=1, cols=2, row_ratios=[1], col_ratios=[1, 0], spacing=5)
    root = parse(out)
    # the zero-ratio column is 0 wide; its cell is stretched into it
    assert size(root) == ("645", "480", "0 0 645 480")
    second = cells(root)[1]
    assert [second.get(k) for k in ("x", "width")] == ["645", "0"]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(cells=[A, A, A], rows=2, cols=2, row_ratios=[1, 1], col_ratios=[1, 1]), "cells length mismatch: expected 4, got 3"),
        (dict(cells=[A], rows=1, cols=1, row_ratios=[1, 1], col_ratios=[1]), "row_ratios length mismatch: expected 1, got 2"),
        (dict(cells=[A], rows=1, cols=1, row_ratios=[1], col_ratios=[]), "col_ratios length mismatch: expected 1, got 0"),
        (dict(cells=[A, A], rows=2, cols=1, row_ratios=[0, 0], col_ratios=[1]), "row/col ratios must sum to a positive value"),
        (dict(cells=[], rows=0, cols=0, row_ratios=[], col_ratios=[]), "row/col ratios must sum to a positive value"),
        (dict(cells=[None, None], rows=1, cols=2, row_ratios=[1], col_ratios=[1, 1]), "no svgs to compose"),
        (dict(cells=[A, A], rows=2, cols=1, row_ratios=[2, -1], col_ratios=[1]), "row_ratios must be finite and not below 0, got -1"),
        (dict(cells=[A], rows=1, cols=1, row_ratios=[1], col_ratios=[float("nan")]), "col_ratios must be finite and not below 0, got NaN"),
        (dict(cells=[A], rows=1, cols=1, row_ratios=[float("inf")], col_ratios=[1]), "row_ratios must be finite and not below 0, got inf"),
        (dict(cells=[None, "<svg>"], rows=1, cols=2, row_ratios=[1], col_ratios=[1, 1]), "input does not contain </svg>"),
    ],
)
def test_grid_errors(kwargs, message):
    with pytest.raises(ValueError) as info:
        core.compose_svg_grid(**kwargs)
    assert str(info.value) == message


def test_argument_errors():
    with pytest.raises(TypeError) as info:
        core.compose_svg_vertical("<svg/>")
    assert str(info.value) == "argument 'svgs': a str is not accepted as a sequence of items"
    with pytest.raises(TypeError) as info:
        core.compose_svg_grid([A, 3], rows=1, cols=2, row_ratios=[1], col_ratios=[1, 1])
    assert str(info.value) == "argument 'cells': 'int' object is not an instance of 'str'"
    with pytest.raises(ValueError, match="^argument 'rows': expected an integer from 0 to "):
        core.compose_svg_grid([A], rows=-1, cols=1, row_ratios=[1], col_ratios=[1])
    with pytest.raises(TypeError):
        core.compose_svg_grid([A], rows=1, cols=1, row_ratios=[1])
    with pytest.raises(TypeError) as info:
        core.compose_svg_vertical([A], title=3)
    assert str(info.value) == "argument 'title': 'int' object is not an instance of 'str'"
    assert core.compose_svg_grid.__text_signature__ == (
        "(cells, *, rows, cols, row_ratios, col_ratios, spacing=10.0, title=None, subtitle=None, caption=None)")
    assert core.compose_svg_vertical.__text_signature__ == (
        '(svgs, *, spacing=10.0, align="left", title=None, subtitle=None, caption=None)')
    assert core.compose_svg_horizontal.__text_signature__ == (
        '(svgs, *, spacing=10.0, align="top", title=None, subtitle=None, caption=None)')


# ---------------------------------------------------------------- figure bands


def texts(root):
    return [(t.get("y"), t.get("font-size"), t.get("fill"), t.get("font-weight"), t.text) for t in root.iter(S + "text")]


@pytest.mark.parametrize(
    "kw, height, expect",
    [
        (dict(title="T"), 510, [("22", "16", "#1f2937", "600", "T")]),
        (dict(title="T", subtitle="S"), 527, [("22", "16", "#1f2937", "600", "T"), ("39", "13", "#6b7280", None, "S")]),
        (dict(subtitle="S"), 513, [("19", "13", "#6b7280", None, "S")]),
        (dict(title="T", caption="C"), 531, [("22", "16", "#1f2937", "600", "T"), ("527", "11", "#6b7280", None, "C")]),
        (dict(caption=""), 501, [("497", "11", "#6b7280", None, None)]),
    ],
)
def test_bands(kw, height, expect):
    out = core.compose_svg_vertical([A], **kw)
    root = parse(out)
    assert size(root) == ("640", str(height), f"0 0 640 {height}")
    assert texts(root) == expect
    inner = [el for el in root if el.tag == S + "svg"][0]
    header = {"title": 30, "subtitle": 33}
    h = 47 if ("title" in kw and "subtitle" in kw) else max([header.get(k, 0) for k in kw] + [0])
    assert [inner.get(k) for k in ("x", "y", "width", "height", "viewBox", "preserveAspectRatio")] == [
        "0", str(h), "640", "480", "0 0 640 480", "none"]
    for t in root.iter(S + "text"):
        assert t.get("x") == "0" and t.get("text-anchor") == "start" and t.get("font-family") == "Inter, sans-serif"


def test_band_texts_are_escaped_and_no_texts_changes_nothing():
    out = core.compose_svg_horizontal([A], title='a < b & "c"')
    assert '>a &lt; b &amp; "c"</text>' in out
    plain = core.compose_svg_horizontal([A, B])
    assert core.compose_svg_horizontal([A, B], title=None, subtitle=None, caption=None) == plain


def test_composed_figure_rasterises():
    fig = core.compose_svg_grid([A, None, None, B], rows=2, cols=2, row_ratios=[1, 1], col_ratios=[1, 1], title="Fig")
    png = core.rasterize_svg(fig, scale=0.25)
    assert png[:8] == b"\x89PNG\r\n\x1a\n"


# ---------------------------------------------------------------- what a cell may carry

import pyarrow as pa  # noqa: E402

ROWS = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [3.0, 1.0, 2.0, 5.0], "g": ["a", "b", "a", "b"],
                 "u": ["https://e.com/?a=1&b=2", "mailto:x@y.z", "javascript:alert(1)", "/rel"],
                 "s": ['<&>"\'', "t\u00e9\u4e2d", "b", ""]})
PICTURE = (f'<svg xmlns="{NS}" viewBox="0 0 20 10"><defs><linearGradient id="l"><stop offset="0"/></linearGradient>'
           '</defs><g></g><g/><rect id="r" width="20" height="10" fill="url(#l)"/><use href="#r"/></svg>')
OWN_CHARTS = [
    (dict(mark="point", x="x", y="y", color="g"), {}, None),
    (dict(mark="bar", x="g", y="y", href="u", tooltip="s"), {}, None),
    (dict(mark="point", x="x", y="y", color="y"), {}, None),  # colour bar gradient
    (dict(mark="label", x="x", y="y", text="s"), {"embed_fonts": False}, None),
    (dict(mark="point", x="x", y="y", facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}}), {}, None),
    (dict(mark="point", x="x", y="y"), {}, {"structural": [{"type": "inset", "svg": PICTURE, "bounds": [0.5, 0, 1, 0.5]}]}),
]


def own_chart(kw, config, chart_config):
    extra = {"chart_config": chart_config} if chart_config else {}
    return core.render_svg(core.ChartSpec(**kw), ROWS, viewport=(300.0, 200.0), config=config, **extra)


def cell_text(svg, k):
    """The body of a cell as composition always wrote it: the text inside the root, ids prefixed."""
    body = svg[svg.index(">") + 1:svg.rindex("</svg>")]
    for ref in ('id="tarvex-clip-', "url(#tarvex-clip-", 'id="tarvex-colorbar-', "url(#tarvex-colorbar-",
                'id="tarvex-inset-', "url(#tarvex-inset-", 'href="#tarvex-inset-'):
        body = body.replace(ref, ref.replace("tarvex-", f"cell{k}-tarvex-"))
    return body


@pytest.mark.parametrize("kw, config, chart_config", OWN_CHARTS)
def test_our_own_charts_pass_unchanged(kw, config, chart_config):
    svg = own_chart(kw, config, chart_config)
    root = f'<svg xmlns="{NS}" width="300" height="200" viewBox="0 0 300 200">'
    assert core.compose_svg_vertical([svg]) == root + placed(0, 0, 0, 300, 200) + cell_text(svg, 0) + "</g></svg>"
    grid = core.compose_svg_grid([None, svg], rows=1, cols=2, row_ratios=[1], col_ratios=[1, 1], spacing=0)
    assert grid == (f'<svg xmlns="{NS}" width="600" height="200" viewBox="0 0 600 200">'
                    + placed(1, 300, 0, 300, 200) + cell_text(svg, 1) + "</g></svg>")


HOSTILE = [
    ("<script>alert(1)</script>", ["<script", "alert"]),
    ('<foreignObject width="9" height="9"><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject>',
     ["foreignObject", "<div", "xhtml"]),
    ('<rect width="1" height="1" onclick="steal()" ONLOAD="steal()"/>', ["steal", "onclick", "ONLOAD"]),
    ('<a href="javascript:alert(1)"><text>t</text></a>', ["javascript"]),
    ('<a xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href=" JavaScript:alert(1)"><text>t</text></a>',
     ["avaScript", "xlink"]),
    ('<set attributeName="href" to="javascript:alert(1)"/><animate attributeName="x" values="1"/>',
     ["<set", "<animate", "javascript"]),
    ("<style>@import url(http://evil/x.css); rect{fill:red}</style>", ["<style", "@import", "evil"]),
    ('<style>@font-face{font-family:"Inter";src:url("data:font/ttf;base64,AA==") format("truetype");}'
     "body{background:url(http://evil/)}</style>", ["<style", "evil"]),
    ('<image href="http://evil/a.png" width="1" height="1"/><use href="http://evil/s.svg#a"/>', ["evil"]),
    ('<rect width="1" height="1" style="fill:url(http://evil/#p)" filter="url(https://evil/#f)"/>', ["evil"]),
    ('<iframe src="http://evil/"/><svg:script xmlns:svg="http://www.w3.org/2000/svg">x()</svg:script>',
     ["iframe", "evil", "script", "x()"]),
    ('<rect width="1" height="1" x="1" x="2"/>', ['x="2"']),
]


@pytest.mark.parametrize("markup, banned", HOSTILE)
def test_hostile_cell_content_is_left_out(markup, banned):
    cell = f'<svg xmlns="{NS}" width="10" height="10"><g id="keep"><rect width="2" height="2"/></g>{markup}</svg>'
    for out in (core.compose_svg_vertical([cell, A]), core.compose_svg_horizontal([cell]),
                core.compose_svg_grid([cell], rows=1, cols=1, row_ratios=[2], col_ratios=[1])):
        parse(out)
        assert '<g id="cell0-keep"><rect width="2" height="2"/></g>' in out
        for text in banned:
            assert text not in out


MALFORMED = [
    ('<svg width="1" height="1"><g></svg>', "Start-end tags mismatch"),
    ('<svg width="1" height="1"><rect x=1/></svg>', "Error parsing element attribute"),
    ('<svg width="1" height="1"><g><g></g></svg>', "Start-end tags mismatch"),
    ('<svg width="1" height="1"></svg><svg width="1" height="1"></svg>', "more than one root element"),
    ('<div><svg width="1" height="1"></svg></div>', "the root element is not <svg>"),
    ('<svg width="1" height="1"><!-- open comment </svg>', "Error parsing comment"),
]


@pytest.mark.parametrize("text, reason", MALFORMED)
def test_malformed_cells_are_refused(text, reason):
    for call in (lambda: core.compose_svg_vertical([A, text]),
                 lambda: core.compose_svg_grid([text, A], rows=1, cols=2, row_ratios=[1], col_ratios=[1, 1])):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value).startswith("input is not a well-formed SVG document: " + reason)


# ---------------------------------------------------------------- figures of figures

import io  # noqa: E402
import re  # noqa: E402

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

SALES = pa.table({"q": ["Q1", "Q1", "Q2", "Q2"], "p": ["a", "b", "a", "b"], "s": [49.7, 31.1, 40.0, 4.2]})


def _own(spec, w, h, data=SALES):
    return core.render_svg(core.ChartSpec(**spec), data, viewport=(float(w), float(h)))


def _charts():
    """Charts of different sizes, so that a clip taken from a wrong cell cuts what it draws."""
    line = _own(dict(mark="line", x="x", y="y"), 240, 120, pa.table({"x": [0.0, 1, 2], "y": [150.0, 300, 200]}))
    colour_bar = _own(dict(mark="point", x="x", y="y", color="y"), 240, 160, pa.table({"x": [0.0, 1], "y": [1.0, 2]}))
    bar = _own(dict(mark="bar", x="p", y="s"), 140, 290)
    pie = _own(dict(mark="arc", x="p", y="s", color="p", coord={"kind": "polar", "theta": "y"}), 140, 290)
    return line, colour_bar, bar, pie


def _figures():
    L, C, B, P = _charts()
    v, h = core.compose_svg_vertical, core.compose_svg_horizontal
    # name -> (figure, {the places of a chart's cells among the cells drawn, one per level: (the
    # prefix of its ids, the chart)}); a grid's prefix counts its empty cells too
    return {
        "vertical_of_horizontal": (v([L, h([B, P])]),
                                   {(0,): ("cell0-", L), (1, 0): ("cell1-cell0-", B), (1, 1): ("cell1-cell1-", P)}),
        "grid_of_composed_cells": (
            core.compose_svg_grid([v([L, C]), None, h([B, P])], rows=1, cols=3, row_ratios=[1],
                                  col_ratios=[240, 30, 290]),
            {(0, 0): ("cell0-cell0-", L), (0, 1): ("cell0-cell1-", C), (1, 0): ("cell2-cell0-", B),
             (1, 1): ("cell2-cell1-", P)}),
        "three_levels": (h([v([h([B, P]), L]), C]),
                         {(0, 0, 0): ("cell0-cell0-cell0-", B), (0, 0, 1): ("cell0-cell0-cell1-", P),
                          (0, 1): ("cell0-cell1-", L), (1,): ("cell1-", C)}),
    }


def _cell(root, path):
    """The element of the chart at `path` and its offset: each step one placed cell of a figure."""
    el, x, y = root, 0.0, 0.0
    for i in path:
        el = cells(el)[i]
        if el.tag == S + "svg":
            x, y = x + float(el.get("x")), y + float(el.get("y"))
        else:
            dx, dy = re.fullmatch(r"translate\(([-\d.]+),([-\d.]+)\)", el.get("transform")).groups()
            x, y = x + float(dx), y + float(dy)
    return el, x, y


def _references(el):
    refs = []
    for e in el.iter():
        for name, value in e.attrib.items():
            refs += re.findall(r"url\(#([^)]+)\)", value)
            if name == "href" and value.startswith("#"):
                refs.append(value[1:])
    return refs


def _pixels(svg):
    return np.asarray(Image.open(io.BytesIO(core.rasterize_svg(svg, scale=1.0))).convert("RGBA"))


def _as_placed(chart, prefix, fonts):
    """A chart's markup as a figure holds it: its ids and references prefixed by its cells."""
    body = chart[chart.index(">") + 1:chart.rindex("</svg>")]
    if not fonts:
        body = re.sub(r"<defs><style>@font-face.*?</defs>", "", body, count=1)
    return body.replace('id="', f'id="{prefix}').replace("url(#", f"url(#{prefix}").replace('href="#', f'href="#{prefix}')


@pytest.mark.parametrize("name", ["vertical_of_horizontal", "grid_of_composed_cells", "three_levels"])
def test_figures_of_figures_keep_each_chart_as_it_is_alone(name):
    figure, charts = _figures()[name]
    root = parse(figure)
    ids = [e.get("id") for e in root.iter() if e.get("id") is not None]
    assert ids and len(ids) == len(set(ids))
    # the clip paths of the cells placed at their own size are the figures' own: the rest are the charts'
    ids = [i for i in ids if "tarvex-cell-clip-" not in i]
    whole = _pixels(figure)
    seen_ids, seen_refs = 0, 0
    for k, (path, (prefix, alone)) in enumerate(charts.items()):
        el, x, y = _cell(root, path)
        own_ids = {e.get("id") for e in el.iter() if e.get("id") is not None and "tarvex-cell-clip-" not in e.get("id")}
        refs = [r for r in _references(el) if "tarvex-cell-clip-" not in r]
        assert own_ids and all(i.startswith(prefix + "tarvex-") for i in own_ids)
        assert refs and set(refs) <= own_ids  # every reference resolves inside its own cell
        seen_ids, seen_refs = seen_ids + len(own_ids), seen_refs + len(refs)
        # the chart's markup is its own (the first chart keeps the embedded font for all)
        assert _as_placed(alone, prefix, fonts=k == 0) in figure
        # and so are its pixels, cut from the figure at its whole-pixel place. The rasteriser
        # draws the first of a run of alike small shapes (tick marks) as it stands and stamps
        # the later ones at a quarter-pixel phase, so a tick alike to one in a chart drawn
        # before may move by less than a pixel: a handful of pixels may differ by a little.
        assert x == int(x) and y == int(y)
        pixels = _pixels(alone)
        h, w = pixels.shape[:2]
        part = whole[int(y):int(y) + h, int(x):int(x) + w].astype(int)
        differ = np.any(part != pixels, axis=2)
        assert differ.sum() <= 0.005 * w * h, path
        assert np.abs(part - pixels).max() <= 64, path
    assert seen_ids == len(ids) and seen_refs == len([r for r in _references(root) if "tarvex-cell-clip-" not in r])


def test_foreign_ids_of_two_cells_stay_apart():
    cell = (f'<svg xmlns="{NS}" width="10" height="10"><defs><linearGradient id="g"><stop offset="0"/>'
            '</linearGradient></defs><rect id="r" width="2" height="2" fill="url(#g)"/><use href="#r"/></svg>')
    out = core.compose_svg_horizontal([cell, core.compose_svg_vertical([cell])])
    assert 'id="cell0-g"' in out and 'fill="url(#cell0-g)"' in out and 'href="#cell0-r"' in out
    assert 'id="cell1-cell0-g"' in out and 'fill="url(#cell1-cell0-g)"' in out and 'href="#cell1-cell0-r"' in out
