"""Chart annotations of the chart configuration, checked in the SVG structure."""
import warnings

import pyarrow as pa
import pytest

from render_helpers import NS, SVG, after_marks, chart, contrast, f, marks, plot_rect, render, tree

DATA = pa.table({"x": [0.0, 5.0, 10.0], "y": [0.0, 50.0, 100.0], "c": ["a", "b", "c"]})
TOL = 0.005


def spec(x_scale=None, y_scale=None, x="x", y="y"):
    enc = {"x": {"field": x}, "y": {"field": y}}
    enc["x"]["scale"] = x_scale or {"type": "linear", "domain": [0, 10]}
    enc["y"]["scale"] = y_scale or {"type": "linear", "domain": [0, 100]}
    return chart({"mark": "point", "encoding": enc})


def annotate(*annotations, sp=None, data=DATA, **kw):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(sp or spec(), data, chart_config={"annotations": list(annotations)}, **kw))
    return root, after_marks(root), [str(w.message) for w in caught]


def tag(el):
    return el.tag.replace(SVG, "")


def test_text_in_plot_fractions_pixels_and_data():
    root, nodes, _ = annotate(
        {"type": "text", "x": {"norm": 0.5}, "y": {"norm": 0.5}, "text": "centre"},
        {"type": "text", "x": {"px": 0}, "y": {"px": 0}, "text": "corner", "dx": 2, "dy": -3},
        {"type": "text", "x": 5, "y": 50, "text": "data"})
    x, y, w, h = plot_rect(root)
    centre, corner, data = nodes
    assert (f(centre, "x"), f(centre, "y")) == (pytest.approx(x + w / 2, abs=TOL), pytest.approx(y + h / 2, abs=TOL))
    assert (f(corner, "x"), f(corner, "y")) == (pytest.approx(x + 2, abs=TOL), pytest.approx(y - 3, abs=TOL))
    # a data position sits on the mark drawn at the same values
    circle = marks(root, "circle")[1]
    assert (data.get("x"), data.get("y")) == (circle.get("cx"), circle.get("cy"))
    assert centre.text == "centre"
    assert centre.get("font-family") == "Inter, system-ui, sans-serif"
    assert centre.get("font-size") == "12" and centre.get("fill") == "#333333"
    assert centre.get("text-anchor") == "middle" and centre.get("dominant-baseline") == "central"


@pytest.mark.parametrize("anchor, baseline, svg_anchor, svg_baseline", [
    ("start", "top", "start", "hanging"),
    ("left", "hanging", "start", "hanging"),
    ("end", "text-before-edge", "end", "hanging"),
    ("right", "bottom", "end", "text-after-edge"),
    ("middle", "ideographic", "middle", "text-after-edge"),
    ("middle", "alphabetic", "middle", None),
    ("middle", "middle", "middle", "central"),
])
def test_text_anchor_and_baseline_words(anchor, baseline, svg_anchor, svg_baseline):
    _, (node,), _ = annotate({"type": "text", "x": 1, "y": 1, "text": "t", "anchor": anchor, "baseline": baseline,
                              "font_size": 9, "angle": 30, "color": "red"})
    assert node.get("text-anchor") == svg_anchor and node.get("dominant-baseline") == svg_baseline
    assert node.get("font-size") == "9" and node.get("fill") == "#ff0000"
    assert node.get("transform") == f"rotate(30 {node.get('x')} {node.get('y')})"


def test_data_positions_beyond_the_domain_continue_the_scale():
    root, nodes, _ = annotate({"type": "text", "x": 15, "y": 150, "text": "a"},
                              {"type": "text", "x": -5, "y": -50, "text": "b"})
    x, y, w, h = plot_rect(root)
    a, b = nodes
    assert f(a, "x") == pytest.approx(x + 1.5 * w, abs=TOL) and f(a, "y") == pytest.approx(y - 0.5 * h, abs=TOL)
    assert f(b, "x") == pytest.approx(x - 0.5 * w, abs=TOL) and f(b, "y") == pytest.approx(y + 1.5 * h, abs=TOL)


def test_log_axis_extends_along_its_own_curve():
    sp = spec(x_scale={"type": "log", "domain": [1, 100]})
    root, (node,), _ = annotate({"type": "text", "x": 1000, "y": 0, "text": "a"}, sp=sp, data=pa.table(
        {"x": [1.0, 100.0], "y": [0.0, 100.0]}))
    x, _, w, _ = plot_rect(root)
    assert f(node, "x") == pytest.approx(x + 1.5 * w, abs=TOL)


def test_categorical_axis_places_data_values_at_the_centre():
    sp = chart({"mark": "point", "encoding": {"x": {"field": "c"}, "y": {"field": "y"}}})
    root, (node,), _ = annotate({"type": "text", "x": 3, "y": {"px": 5}, "text": "a"}, sp=sp)
    x, y, w, _ = plot_rect(root)
    assert f(node, "x") == pytest.approx(x + w / 2, abs=TOL) and f(node, "y") == pytest.approx(y + 5, abs=TOL)


@pytest.mark.parametrize("colour, svg", [("red", "#ff0000"), ("#00ff0080", "rgba(0,255,0,0.502)")])
def test_colours_drawn(colour, svg):
    _, (node,), _ = annotate({"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1, "stroke": colour})
    assert node.get("stroke") == svg


def test_arrow_with_head():
    root, (line, head), _ = annotate({"type": "arrow", "x": {"px": 0}, "y": {"px": 10}, "x2": {"px": 100},
                                      "y2": {"px": 10}, "stroke": "blue", "stroke_width": 2})
    x, y, _, _ = plot_rect(root)
    assert tag(line) == "line" and line.get("stroke") == "#0000ff" and line.get("stroke-width") == "2"
    assert tag(head) == "path" and head.get("fill") == "#0000ff" and head.get("stroke") is None
    pts = [p for p in head.get("d").replace("M", "").replace("L", "").replace("Z", "").split()]
    got = [float(v) for v in pts]
    want = [x + 100, y + 10, x + 92, y + 14, x + 92, y + 6]
    assert got == pytest.approx(want, abs=TOL)
    assert head.get("d").endswith("Z")


@pytest.mark.parametrize("arrow, nodes", [
    ({"head_size": 0}, 1),
    ({"x2": {"px": 0}, "y2": {"px": 0}}, 1),
    ({"head_size": 500}, 2),
])
def test_arrow_heads_that_are_not_drawn_or_shortened(arrow, nodes):
    a = {"type": "arrow", "x": {"px": 0}, "y": {"px": 0}, "x2": {"px": 30}, "y2": {"px": 40}}
    a.update(arrow)
    _, drawn, _ = annotate(a)
    assert len(drawn) == nodes
    if nodes == 2:  # a head longer than the arrow is the arrow's length: its base sits at the start
        x, y = float(drawn[0].get("x1")), float(drawn[0].get("y1"))
        got = [float(v) for v in drawn[1].get("d").replace("M", "").replace("L", "").replace("Z", "").split()]
        assert got == pytest.approx([x + 30, y + 40, x - 20, y + 15, x + 20, y - 15], abs=TOL)


def test_rect_and_line():
    root, (rect, stroked, line), _ = annotate(
        {"type": "rect", "x1": 8, "y1": 20, "x2": 2, "y2": 80},
        {"type": "rect", "x1": {"px": 0}, "y1": {"px": 0}, "x2": {"px": 10}, "y2": {"px": 10}, "stroke": "black",
         "corner_radius": 3, "opacity": 1},
        {"type": "line", "x1": {"px": 0}, "y1": {"px": 0}, "x2": {"px": 10}, "y2": {"px": 10}, "dash": [4, 2]})
    x, y, w, h = plot_rect(root)
    assert f(rect, "x") == pytest.approx(x + 0.2 * w, abs=TOL) and f(rect, "width") == pytest.approx(0.6 * w, abs=TOL)
    assert f(rect, "y") == pytest.approx(y + 0.2 * h, abs=TOL) and f(rect, "height") == pytest.approx(0.6 * h, abs=TOL)
    assert rect.get("fill") == "#cccccc" and rect.get("fill-opacity") == "0.3" and rect.get("stroke") is None
    assert stroked.get("stroke") == "#000000" and stroked.get("stroke-width") == "1" and stroked.get("rx") == "3"
    assert stroked.get("fill-opacity") is None
    assert line.get("stroke-dasharray") == "4,2" and line.get("stroke-width") == "1.5"


def test_rect_without_a_fill():
    _, (rect,), _ = annotate({"type": "rect", "x1": 8, "y1": 20, "x2": 2, "y2": 80, "fill": "none", "stroke": "teal"})
    assert rect.get("fill") == "none" and rect.get("stroke") == "#008080"


def test_spans_and_their_labels():
    root, nodes, _ = annotate(
        {"type": "span", "axis": "x", "start": 2, "end": 4, "label": "band", "label_position": "top"},
        {"type": "span", "axis": "y", "start": 40, "end": 20, "label": "low", "label_position": "bottom"},
        {"type": "span", "axis": "y", "start": {"norm": 0}, "end": {"norm": 0.5}, "label": "Y", "label_position": "center"},
        {"type": "span", "axis": "x", "start": {"norm": 1e308}, "end": 2, "label": "gone"},
        {"type": "span", "axis": "x", "start": 1, "end": 2, "label": ""})
    x, y, w, h = plot_rect(root)
    assert [tag(n) for n in nodes] == ["rect", "text", "rect", "text", "rect", "text", "rect"]
    band, band_label, low, low_label, yspan, y_label, _ = nodes
    assert (f(band, "x"), f(band, "y"), f(band, "width"), f(band, "height")) == pytest.approx(
        (x + 0.2 * w, y, 0.2 * w, h), abs=TOL)
    assert band.get("fill-opacity") == "0.2"
    assert f(band_label, "x") == pytest.approx(x + 0.3 * w, abs=TOL)
    assert f(band_label, "y") == pytest.approx(y + 6, abs=TOL) and band_label.get("dominant-baseline") == "hanging"
    assert (f(low, "x"), f(low, "y"), f(low, "width"), f(low, "height")) == pytest.approx(
        (x, y + 0.6 * h, w, 0.2 * h), abs=TOL)
    assert f(low_label, "y") == pytest.approx(y + 0.8 * h - 6, abs=TOL) and low_label.get("dominant-baseline") is None
    # "y" is the vertical axis; "center" centres the label
    assert f(yspan, "x") == pytest.approx(x, abs=TOL) and f(yspan, "height") == pytest.approx(0.5 * h, abs=TOL)
    assert f(y_label, "y") == pytest.approx(y + 0.25 * h, abs=TOL) and y_label.get("dominant-baseline") == "central"
    assert band_label.get("font-size") == "11" and band_label.get("fill") == "#333333"


@pytest.mark.parametrize("direction, tip", [("up", (0, -6)), ("down", (0, 6)), ("left", (-6, 0)), ("right", (6, 0))])
def test_brackets(direction, tip):
    b = {"type": "bracket", "x1": {"px": 10}, "y1": {"px": 20}, "x2": {"px": 50}, "y2": {"px": 20}, "label": "p<0.05",
         "direction": direction}
    root, nodes, _ = annotate(b)
    x, y, _, _ = plot_rect(root)
    assert [tag(n) for n in nodes] == ["line", "line", "line", "text"]
    main, left, right, label = nodes
    assert f(left, "x2") - f(left, "x1") == pytest.approx(tip[0], abs=TOL)
    assert f(left, "y2") - f(left, "y1") == pytest.approx(tip[1], abs=TOL)
    assert f(right, "x1") == pytest.approx(x + 50, abs=TOL) and main.get("stroke-width") == "1.5"
    lx, ly = (tip[0] / 6 * 10, tip[1] / 6 * 10)
    assert f(label, "x") == pytest.approx(x + 30 + lx, abs=TOL) and f(label, "y") == pytest.approx(y + 20 + ly, abs=TOL)
    assert label.text == "p<0.05"
    _, plain, _ = annotate(dict(b, label=""))
    assert len(plain) == 3


@pytest.mark.parametrize("arrow, lines", [("none", 0), ("straight", 1), ("curved", 1)])
def test_callout_box_and_connector(arrow, lines):
    root, nodes, _ = annotate({"type": "callout", "x": {"px": 100}, "y": {"px": 100}, "text": "héllo", "padding": 4,
                               "arrow": arrow, "border_radius": 2})
    x, y, _, _ = plot_rect(root)
    assert [tag(n) for n in nodes] == ["rect"] + ["line"] * lines + ["text"]
    box, text = nodes[0], nodes[-1]
    assert (f(box, "width"), f(box, "height")) == (43, 22)  # 7 * 5 characters + 2 * 4, 14 + 2 * 4
    assert f(box, "x") == pytest.approx(x + 130 - 21.5, abs=TOL) and f(box, "y") == pytest.approx(y + 70 - 11, abs=TOL)
    assert box.get("fill") == "#ffffff" and box.get("stroke") == "#333333" and box.get("rx") == "2"
    assert (f(text, "x"), f(text, "y")) == pytest.approx((x + 130, y + 70), abs=TOL)
    assert text.get("font-size") == "12"
    if lines:
        assert (f(nodes[1], "x1"), f(nodes[1], "y2")) == pytest.approx((x + 100, y + 70), abs=TOL)


# A stroke the annotation does not colour reads on the theme's background as its texts do (dark
# grey on a light page, light on a dark one, 4.5 apart at least); one it gives is drawn as given.
@pytest.mark.parametrize("theme", [None, {"background": "#0b1020", "font_color": "#e5e7eb"}, {"background": "#0b1020"},
                                   {"background": "#1e3a8a"}], ids=["default", "dark", "dark-page-only", "blue-page"])
@pytest.mark.parametrize("annotation", [
    {"type": "line", "x1": 1, "y1": 10, "x2": 9, "y2": 90},
    {"type": "arrow", "x": 1, "y": 90, "x2": 5, "y2": 50},
    {"type": "bracket", "x1": 2, "y1": 60, "x2": 8, "y2": 60, "label": "b"},
    {"type": "callout", "x": 5, "y": 50, "text": "c", "background": "none"},
], ids=lambda a: a["type"])
def test_strokes_the_annotation_does_not_colour_read_on_the_page(annotation, theme):
    page = (theme or {}).get("background", "#faf7f2")
    _, nodes, _ = annotate(annotation, **({"theme": theme} if theme else {}))
    strokes = [n.get("stroke") for n in nodes if n.get("stroke")] + [n.get("fill") for n in nodes if tag(n) == "path"]
    assert strokes and all(contrast(c, page) >= 4.5 for c in strokes), strokes
    assert theme or set(strokes) == {"#333333"}
    key = "border_color" if annotation["type"] == "callout" else "stroke"
    _, nodes, _ = annotate(dict(annotation, **{key: "#123456"}), **({"theme": theme} if theme else {}))
    assert {n.get("stroke") for n in nodes if n.get("stroke")} == {"#123456"}


PNG = "data:image/png;base64,iVBORw0KGgo="


@pytest.mark.parametrize("anchor, offset", [("start", (0, 0)), ("left", (0, 0)), ("end", (-120, 0)),
                                            ("right", (-120, 0)), ("middle", (-60, -25))])
def test_image_placement(anchor, offset):
    root, (img,), caught = annotate({"type": "image", "x": {"px": 40}, "y": {"px": 30}, "src": PNG, "width": 120.0,
                                     "height": 50, "anchor": anchor})
    x, y, _, _ = plot_rect(root)
    assert tag(img) == "image" and caught == []
    assert f(img, "x") == pytest.approx(x + 40 + offset[0], abs=TOL)
    assert f(img, "y") == pytest.approx(y + 30 + offset[1], abs=TOL)
    assert img.get("width") == "120" and img.get("height") == "50" and img.get("href") == PNG


def test_image_source_is_escaped():
    src = 'data:image/jpeg;base64,/9j/"&<>\''
    svg = render(spec(), DATA, chart_config={"annotations": [{"type": "image", "x": 1, "y": 1, "src": src}]})
    assert 'href="data:image/jpeg;base64,/9j/&quot;&amp;&lt;&gt;\'"/>' in svg
    assert tree(svg).xpath("//s:image", namespaces=NS)[0].get("href") == src


HOSTILE = [
    "http://example.com/a.png", "https://example.com/a.png", "javascript:alert(1)", "file:///etc/passwd",
    "data:image/svg+xml;base64,PHN2Zy8+", "data:text/html,<script>alert(1)</script>", "data:image/png",
    "data:image/pngx;base64,AAAA", " data:image/png;base64,AAAA", "DATA:image/png;base64,AAAA", "a.png", "",
    "//evil/x.png",
]


@pytest.mark.parametrize("src", HOSTILE)
def test_hostile_image_sources_never_reach_the_output(src):
    _, nodes, caught = annotate({"type": "image", "x": 1, "y": 1, "src": src},
                                {"type": "text", "x": 1, "y": 1, "text": "kept"})
    assert [tag(n) for n in nodes] == ["text"]
    assert caught == ['ImageSourceRejected { context: "annotation_image", count: 1 }']


def test_rejected_images_are_counted_in_one_warning():
    images = [{"type": "image", "x": 1, "y": 1, "src": s} for s in HOSTILE + [PNG]]
    _, nodes, caught = annotate(*images)
    assert [n.get("href") for n in nodes] == [PNG]
    assert caught == [f'ImageSourceRejected {{ context: "annotation_image", count: {len(HOSTILE)} }}']


def test_accepted_media_types_ignore_case():
    _, nodes, caught = annotate({"type": "image", "x": 1, "y": 1, "src": "data:Image/JPEG;base64,/9j/"})
    assert [tag(n) for n in nodes] == ["image"] and caught == []


def test_annotations_keep_their_order_and_are_not_clipped():
    root, nodes, _ = annotate({"type": "text", "x": 1, "y": 1, "text": "first"},
                              {"type": "bracket", "x1": 1, "y1": 1, "x2": 2, "y2": 1, "label": "b"},
                              {"type": "text", "x": 1, "y": 1, "text": "last"})
    assert [n.text for n in nodes if tag(n) == "text"] == ["first", "b", "last"]
    assert all(n.getparent() is root for n in nodes)


def test_annotations_go_to_one_panel_only():
    t = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [0.0, 1.0, 2.0, 3.0], "g": ["A", "A", "B", "B"]})
    sp = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}})
    root = tree(render(sp, t, viewport=(600.0, 300.0),
                       chart_config={"annotations": [{"type": "text", "x": 1, "y": 1, "text": "note"}]}))
    (note,) = [el for el in root.iter(SVG + "text") if el.text == "note"]
    preceding = note.xpath("preceding-sibling::s:g[@clip-path][1]", namespaces=NS)[0]
    assert preceding.get("clip-path") == "url(#tarvex-clip-0)"
