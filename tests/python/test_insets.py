"""Inset pictures: placement, frame and connectors, and the sanitising of their markup."""
import re
import warnings

import pyarrow as pa
import pytest

import tarvex._core as core
from render_helpers import NS, SVG, after_marks, chart, f, plot_rect, render, tree

DATA = pa.table({"x": [0.0, 5.0, 10.0], "y": [0.0, 50.0, 100.0], "g": ["A", "B", "C"]})
TOL = 0.005
SVG_NS = "http://www.w3.org/2000/svg"
PICTURE = f'<svg xmlns="{SVG_NS}" width="20" height="10" viewBox="0 0 20 10"><rect id="r" width="20" height="10" fill="#ff0000"/></svg>'


def spec(**extra):
    return chart({"mark": "point", "encoding": {
        "x": {"field": "x", "scale": {"type": "linear", "domain": [0, 10]}},
        "y": {"field": "y", "scale": {"type": "linear", "domain": [0, 100]}}}, **extra})


def inset(svg=PICTURE, bounds=(0.6, 0.05, 0.95, 0.4), sp=None, data=DATA, viewport=(400.0, 300.0), **opts):
    element = {"type": "inset", "svg": svg, "bounds": list(bounds), **opts}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        text = render(sp or spec(), data, viewport=viewport, chart_config={"structural": [element]})
    return text, tree(text), [str(w.message) for w in caught]


def tag(el):
    return el.tag.replace(SVG, "")


def nested(root):
    return root.xpath("/s:svg/s:svg", namespaces=NS)


def test_defaults_give_the_picture_and_a_grey_border():
    _, root, caught = inset()
    x, y, w, h = plot_rect(root)
    nodes = after_marks(root)
    assert [tag(n) for n in nodes] == ["svg", "rect"] and caught == []
    pic, border = nodes
    for name, want in (("x", x + 0.6 * w), ("y", y + 0.05 * h), ("width", 0.35 * w), ("height", 0.35 * h)):
        assert re.fullmatch(r"\d+\.\d{3}", pic.get(name)), pic.get(name)
        assert float(pic.get(name)) == pytest.approx(want, abs=TOL)
    assert pic.get("viewBox") == "0 0 20 10" and pic.get("overflow") == "hidden"
    assert list(pic.attrib) == ["x", "y", "width", "height", "viewBox", "overflow"]
    (rect,) = pic
    assert rect.get("id") == "tarvex-inset-0-0-r" and rect.get("fill") == "#ff0000"
    assert border.get("fill") == "none" and border.get("stroke") == "#999999" and border.get("stroke-width") == "1"
    assert (f(border, "x"), f(border, "width")) == pytest.approx((x + 0.6 * w, 0.35 * w), abs=TOL)


def test_everything_switched_on():
    _, root, _ = inset(shadow=True, background="white", border_color="navy", border_dash=[2, 1],
                       connect_to=[1, 50])
    nodes = after_marks(root)
    assert [tag(n) for n in nodes] == ["rect", "rect", "svg", "rect", "line", "line"]
    shadow, back, pic, border, c1, c2 = nodes
    x, y, w, h = plot_rect(root)
    ix, iy = x + 0.6 * w, y + 0.05 * h
    assert (f(shadow, "x"), f(shadow, "y")) == pytest.approx((ix + 3, iy + 3), abs=TOL)
    assert shadow.get("fill") == "rgba(0,0,0,0.157)"
    assert back.get("fill") == "#ffffff" and f(back, "x") == pytest.approx(ix, abs=TOL)
    assert border.get("stroke") == "#000080" and border.get("stroke-dasharray") == "2,1"
    for c in (c1, c2):
        assert (f(c, "x1"), f(c, "y1")) == pytest.approx((x + 0.1 * w, y + 0.5 * h), abs=TOL)
        assert c.get("stroke") == "rgba(150,150,150,0.784)" and c.get("stroke-width") == "0.75"
        assert c.get("stroke-dasharray") == "3,3" and c.get("stroke-opacity") == "0.8"
    # the point lies left of the inset and below its middle: bottom-left corner first, then top-left
    assert (f(c1, "x2"), f(c1, "y2")) == pytest.approx((ix, y + 0.4 * h), abs=TOL)
    assert (f(c2, "x2"), f(c2, "y2")) == pytest.approx((ix, iy), abs=TOL)


def test_connectors_level_with_the_middle_go_top_left_first():
    _, root, _ = inset(bounds=(0.5, 0.25, 0.9, 0.75), connect_to=[0, 50])
    x, y, w, h = plot_rect(root)
    c1, c2 = after_marks(root)[2:]
    assert f(c1, "y2") == pytest.approx(y + 0.25 * h, abs=TOL) and f(c2, "y2") == pytest.approx(y + 0.75 * h, abs=TOL)
    assert f(c1, "x2") == f(c2, "x2") == pytest.approx(x + 0.5 * w, abs=TOL)


@pytest.mark.parametrize("opts, lines", [({"connect_to": [1, 1], "connect_style": "none"}, 0),
                                         ({"connect_style": "lines"}, 0), ({"connect_to": [1, 1]}, 2)])
def test_connector_style(opts, lines):
    _, root, _ = inset(**opts)
    assert sum(tag(n) == "line" for n in after_marks(root)) == lines


def test_border_left_out():
    _, root, _ = inset(border=False)
    assert [tag(n) for n in after_marks(root)] == ["svg"]


@pytest.mark.parametrize("svg, view_box", [
    (f'<svg xmlns="{SVG_NS}"><circle r="2"/></svg>', "0 0 640 480"),
    (f'<svg xmlns="{SVG_NS}"><svg viewBox="1 2 3 4"/></svg>', "1 2 3 4"),
    (f"<svg xmlns='{SVG_NS}' viewBox='5 5 10 10'/>", "5 5 10 10"),
    ('<?xml version="1.0"?>\n<!-- made elsewhere -->\n<svg viewBox="0 0 1 1"><rect/></svg>', "0 0 1 1"),
])
def test_view_box(svg, view_box):
    _, root, _ = inset(svg)
    assert nested(root)[0].get("viewBox") == view_box


def test_reversed_bounds_give_a_one_pixel_inset():
    _, root, _ = inset(bounds=(0.5, 0.5, 0.2, 0.1))
    pic = nested(root)[0]
    assert pic.get("width") == "1.000" and pic.get("height") == "1.000"


def test_fragments_and_plain_text_are_content():
    _, root, caught = inset('<rect width="3" height="3"/><circle r="1"/>')
    assert [tag(c) for c in nested(root)[0]] == ["rect", "circle"] and caught == []
    _, root, _ = inset("just text & more")
    assert nested(root)[0].text == "just text & more"


def test_markup_that_does_not_parse_is_left_out_with_a_warning():
    text, root, caught = inset("<svg><g><rect></svg>")
    pic = nested(root)[0]
    assert len(pic) == 0 and pic.text is None and pic.get("viewBox") == "0 0 640 480"
    assert caught == ['InsetMarkupRejected { reason: "Start-end tags mismatch at offset 16" }']
    assert [tag(n) for n in after_marks(root)] == ["svg", "rect"]


HOSTILE = [
    '<script>alert(1)</script>',
    '<script xlink:href="http://evil.example/x.js" xmlns:xlink="http://www.w3.org/1999/xlink"/>',
    '<foreignObject width="10" height="10"><div xmlns="http://www.w3.org/1999/xhtml" onclick="alert(1)">x</div></foreignObject>',
    '<rect width="5" height="5" onload="alert(1)" ONCLICK="alert(1)" onmouseover="alert(1)"/>',
    '<a href="javascript:alert(1)"><rect width="5" height="5"/></a>',
    '<a xlink:href="https://evil.example/" xmlns:xlink="http://www.w3.org/1999/xlink"><text>go</text></a>',
    '<image href="http://evil.example/a.png" width="5" height="5"/>',
    '<image href="file:///etc/passwd" width="5" height="5"/>',
    '<image href="data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9ImFsZXJ0KDEpIi8+" width="5" height="5"/>',
    '<use href="https://evil.example/sprites.svg#icon"/>',
    '<feImage href="http://evil.example/a.png"/>',
    '<rect width="5" height="5" style="fill:url(http://evil.example/p.svg#g)"/>',
    '<rect width="5" height="5" fill="url(https://evil.example/p.svg#g)"/>',
    '<rect width="5" height="5" style="fill:u\\72l(http://evil.example/x)"/>',
    '<rect width="5" height="5" style="cursor:image-set(\'http://evil.example/c.png\' 1x)"/>',
    '<rect width="5" height="5" style="background:expression(alert(1))"/>',
    '<style>@import url(http://evil.example/x.css); rect { fill: red }</style>',
    '<animate attributeName="href" to="javascript:alert(1)" begin="0s"/>',
    '<set attributeName="onmouseover" to="alert(1)"/>',
    '<iframe src="http://evil.example/"/>',
    '<handler type="text/javascript">alert(1)</handler>',
    '<rect xml:base="http://evil.example/" width="5" height="5"/>',
]


@pytest.mark.parametrize("hostile", HOSTILE)
def test_hostile_markup_never_reaches_the_output(hostile):
    svg = (f'<svg xmlns="{SVG_NS}" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 9 9" onload="alert(1)">'
           f'{hostile}<circle id="keep" r="2"/></svg>')
    text, root, caught = inset(svg)
    assert caught == []
    low = text.lower()
    for word in ("evil", "javascript", "alert", "script", "foreignobject", "@import", "iframe", "passwd", "expression",
                 "image-set", "svg+xml", "xml:base"):
        assert word not in low, word
    pic = nested(root)[0]
    for el in pic.iter():
        assert tag(el) not in {"script", "foreignObject", "style", "animate", "set", "iframe", "handler"}
        for name, value in el.attrib.items():
            assert not name.lower().startswith("on"), name
            if name == "href":
                assert value.startswith("#tarvex-inset-0-0-") or value.startswith("data:image/")
            for target in re.findall(r"url\(([^)]*)\)", value):
                assert target.startswith("#tarvex-inset-0-0-")
    # the harmless rest is kept
    assert pic.xpath("s:circle", namespaces=NS)[0].get("id") == "tarvex-inset-0-0-keep"
    # no namespace the host does not declare
    assert "xlink:" not in text


def test_safe_references_are_kept_and_prefixed():
    svg = (f'<svg xmlns="{SVG_NS}" xmlns:xlink="http://www.w3.org/1999/xlink">'
           '<defs><linearGradient id="g"><stop offset="0" stop-color="red"/></linearGradient>'
           '<clipPath id="c"><rect width="4" height="4"/></clipPath></defs>'
           '<rect width="9" height="9" fill="url(#g)" clip-path="url( \'#c\' )" style="stroke:url(#g)"/>'
           '<use xlink:href="#c"/><a href="#c"><text>in</text></a>'
           '<image href="data:image/png;base64,iVBORw0KGgo=" width="1" height="1"/></svg>')
    text, root, _ = inset(svg)
    pic = nested(root)[0]
    rect = pic.xpath("s:rect", namespaces=NS)[0]
    assert rect.get("fill") == "url(#tarvex-inset-0-0-g)"
    assert rect.get("clip-path") == "url(#tarvex-inset-0-0-c)"
    assert rect.get("style") == "stroke:url(#tarvex-inset-0-0-g)"
    assert pic.xpath("s:use", namespaces=NS)[0].get("href") == "#tarvex-inset-0-0-c"
    assert pic.xpath("s:a", namespaces=NS)[0].get("href") == "#tarvex-inset-0-0-c"
    assert pic.xpath("s:image", namespaces=NS)[0].get("href") == "data:image/png;base64,iVBORw0KGgo="


def test_a_chart_of_ours_inside_another_keeps_every_id_unique():
    small = core.render_svg(core.ChartSpec(mark="bar", x="g", y="y", color="y"), DATA, viewport=(200.0, 150.0))
    text, root, caught = inset(small)
    assert caught == []
    ids = [el.get("id") for el in root.iter() if el.get("id")]
    assert len(ids) == len(set(ids)) and "tarvex-clip-0" in ids and "tarvex-inset-0-0-tarvex-clip-0" in ids
    for value in re.findall(r'url\(#([^)]*)\)', text):
        assert value in ids
    # no style sheet of the inner chart reaches the host (its font face included)
    assert text.count("<style") == 0
    # and the whole still rasterises
    assert core.rasterize_svg(text, scale=1.0).startswith(b"\x89PNG")


def test_every_facet_panel_gets_its_inset():
    sp = spec(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 3}})
    text, root, _ = inset(sp=sp, viewport=(700.0, 300.0))
    pics = nested(root)
    assert len(pics) == 3
    owners = [p.xpath("preceding-sibling::s:g[@clip-path][1]", namespaces=NS)[0].get("clip-path") for p in pics]
    assert owners == ["url(#tarvex-clip-0)", "url(#tarvex-clip-1)", "url(#tarvex-clip-2)"]
    ids = [el.get("id") for el in root.iter() if el.get("id")]
    assert len(ids) == len(set(ids))


def test_unparsable_markup_warns_once_per_chart():
    sp = spec(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 3}})
    _, _, caught = inset("<svg", sp=sp, viewport=(700.0, 300.0))
    assert len([c for c in caught if c.startswith("InsetMarkupRejected")]) == 1


def test_composed_figures_keep_inset_ids_apart():
    one = render(spec(), DATA, chart_config={"structural": [{"type": "inset", "svg": PICTURE, "bounds": [0, 0, 1, 1]}]})
    figure = core.compose_svg_horizontal([one, one])
    ids = re.findall(r'id="([^"]*)"', figure)
    assert len(ids) == len(set(ids))
    assert "cell1-tarvex-inset-0-0-r" in ids


def test_entities_are_never_expanded():
    svg = ('<!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/hostname"><!ENTITY y "&x;&x;&x;">]>'
           f'<svg xmlns="{SVG_NS}"><text>&y;&amp;&#65;</text></svg>')
    text, root, caught = inset(svg)
    assert caught == []
    assert nested(root)[0][0].text == "&y;&A"
    assert "DOCTYPE" not in text and "ENTITY" not in text


def test_deep_nesting_is_cut():
    depth = 20000
    svg = f'<svg xmlns="{SVG_NS}">' + "<g>" * depth + '<circle r="1"/>' + "</g>" * depth + "</svg>"
    _, root, _ = inset(svg)
    pic = nested(root)[0]
    assert not pic.xpath(".//s:circle", namespaces=NS)
    assert 60 <= len(pic.xpath(".//s:g", namespaces=NS)) <= 64


@pytest.mark.parametrize("stops, refused", [(1024, False), (1025, True), (60_000, True)])
def test_a_picture_whose_gradient_has_too_many_stops_is_refused_in_png(stops, refused):
    body = "".join(f'<stop offset="0.5" stop-color="#{k % 256:02x}3040"/>' for k in range(stops))
    svg = (f'<svg xmlns="{SVG_NS}" width="20" height="10"><defs><linearGradient id="g">{body}</linearGradient>'
           '</defs><rect width="20" height="10" fill="url(#g)"/></svg>')
    config = {"structural": [{"type": "inset", "svg": svg, "bounds": [0.6, 0.05, 0.95, 0.4]}]}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        text = core.render_svg(spec(), DATA, viewport=(400.0, 300.0), chart_config=config)
        if not refused:
            png = core.render_png(spec(), DATA, viewport=(400.0, 300.0), chart_config=config)
            assert png == core.rasterize_svg(text)
            return
        for call in (lambda: core.render_png(spec(), DATA, viewport=(400.0, 300.0), chart_config=config),
                     lambda: core.rasterize_svg(text)):
            with pytest.raises(ValueError) as info:
                call()
            assert str(info.value) == "PNG rasterization failed: svg parse: a gradient has more than 1024 stops"
