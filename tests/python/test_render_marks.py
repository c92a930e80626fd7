"""The text, label, image, ribbon, polygon, rect, arc and geographic shape marks, and the polar
re-projection of cartesian marks: geometry checked in the SVG with an XML parser."""
import base64
import io
import json
import math
import re
import struct
import warnings

import numpy as np
import pyarrow as pa
import pytest
from PIL import Image

import tarvex._core as core

from render_helpers import NS, SVG, chart, clip_groups, f, luminance, marks, render, tree


def plot_rect(root, panel=0):
    r = root.xpath("//s:clipPath/s:rect", namespaces=NS)[panel]
    return f(r, "x"), f(r, "y"), f(r, "width"), f(r, "height")


def after_clip(root, tag, panel=0):
    """Elements drawn after a panel's clipped group (the text and label groups when the chart
    has no legend), wrappers included."""
    out = []
    for el in clip_groups(root)[panel].itersiblings():
        if el.tag == SVG + "defs":
            break
        out += [el] if el.tag == SVG + tag else el.xpath(f".//s:{tag}", namespaces=NS)
    return out


def fixed_scales(x=(0, 10), y=(0, 10)):
    """Encoding channels with explicit domains: the scales then span the plot exactly."""
    return ({"type": "linear", "domain": list(x)}, {"type": "linear", "domain": list(y)})


def px(plot, x, y, xd=(0, 10), yd=(0, 10)):
    """Canvas position of a data point on scales of fixed_scales over the plot."""
    X, Y, W, H = plot
    return X + (x - xd[0]) / (xd[1] - xd[0]) * W, Y + H - (y - yd[0]) / (yd[1] - yd[0]) * H


def caught_warnings(fn):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = fn()
    return result, [str(w.message) for w in caught]


def path_points(d):
    return [tuple(map(float, m)) for m in re.findall(r"(-?[\d.]+)[ ,](-?[\d.]+)", d)]


# ---------------------------------------------------------------- text marks
XY = pa.table({"x": [1.0, 5.0, 9.0], "y": [2.0, 4.0, 8.0], "s": ["one", "two", "three"]})


def text_chart(encoding=None, style=None, **extra):
    sx, sy = fixed_scales()
    enc = {"x": {"field": "x", "scale": sx}, "y": {"field": "y", "scale": sy}}
    enc.update(encoding or {})
    doc = {"mark": "text", "encoding": enc, **extra}
    if style:
        doc["mark_style"] = style
    return chart(doc)


def test_text_nodes_sit_on_their_points_and_are_not_clipped():
    root = tree(render(text_chart({"text": {"field": "s"}}), XY))
    assert marks(root, "text") == []  # outside the clipped group
    nodes = after_clip(root, "text")
    assert [n.text for n in nodes] == ["one", "two", "three"]
    plot = plot_rect(root)
    for n, (x, y) in zip(nodes, [(1, 2), (5, 4), (9, 8)]):
        assert (f(n, "x"), f(n, "y")) == pytest.approx(px(plot, x, y), abs=0.001)
        assert n.get("fill") == "#1f2937" and n.get("font-size") == "11" and n.get("text-anchor") == "middle"


@pytest.mark.parametrize("channel, values, expected", [
    ({"field": "v", "format": ".1f"}, [1.25, 2.0, None], ["1.2", "2.0"]),
    ({"field": "v", "format": ""}, [1.25, 2.0, 3.5], ["1.25", "2", "3.5"]),
    ({"field": "v", "format": ".1f", "formatType": "time"}, [0.0, 86400000.0, float("nan")],
     ["1970-01-01", "1970-01-02"]),
    ({"field": "s"}, None, ["one", "two", "three"]),
    (None, None, ["2", "4", "8"]),  # without a text channel: the y value
])
def test_text_contents(channel, values, expected):
    t = XY if values is None else XY.append_column("v", pa.array(values, pa.float64()))
    root = tree(render(text_chart({"text": channel} if channel else {}), t))
    assert [n.text for n in after_clip(root, "text")] == expected


def test_text_style_and_data_driven_size_angle_opacity():
    t = XY.append_column("o", pa.array([0.5, 1.75, 3.0])).append_column(
        "a", pa.array([30.0, None, None])).append_column("z", pa.array([20.0, -1.0, None]))
    spec = text_chart({"text": {"field": "s"}, "opacity": {"field": "o"}, "angle": {"field": "a"},
                       "size": {"field": "z"}},
                      {"font_size": 14, "dx": 3, "dy": -2, "angle": 10, "align": "right", "font_weight": "bold",
                       "baseline": "middle", "opacity": 0.8})
    root = tree(render(spec, t))
    a, b, c = after_clip(root, "text")[:3]  # the size legend follows
    plot = plot_rect(root)
    x0, y0 = px(plot, 1, 2)
    assert (f(a, "x"), f(a, "y")) == pytest.approx((x0 + 3, y0 - 2), abs=0.001)
    assert [n.get("font-size") for n in (a, b, c)] == ["20", "14", "14"]  # a size of -1 is not used
    assert a.get("transform") == f"rotate(30 {a.get('x')} {a.get('y')})"
    assert b.get("transform") == f"rotate(10 {b.get('x')} {b.get('y')})"
    # opacity folds into the text colour, on the opacity scale every mark reads (0.5 to 3 on 0.1 to 1; the
    # values 0.5 and 3 were drawn as opacities, 3 clamped to 1)
    assert [n.get("fill") for n in (a, b, c)] == ["rgba(31,41,55,0.102)", "rgba(31,41,55,0.549)", "#1f2937"]
    assert {n.get("text-anchor") for n in (a, b, c)} == {"end"}
    assert {n.get("font-weight") for n in (a, b, c)} == {"bold"}
    assert {n.get("dominant-baseline") for n in (a, b, c)} == {"central"}


@pytest.mark.parametrize("align, anchor", [("right", "end"), ("left", "start"), ("middle", "middle"),
                                           ("center", "middle")])
def test_text_alignment_is_exact(align, anchor):
    root = tree(render(text_chart({"text": {"field": "s"}}, {"align": align}), XY))
    assert {n.get("text-anchor") for n in after_clip(root, "text")} == {anchor}


@pytest.mark.parametrize("limit, expected", [(5, "abcd…"), (8, "abcdefgh"), (0, "abcdefgh"), (1, "…"),
                                             (3, "äö…")])
def test_text_limit_counts_characters(limit, expected):
    word = "äöüßefgh" if expected.startswith("ä") else "abcdefgh"
    t = pa.table({"x": [1.0], "y": [1.0], "s": [word]})
    root = tree(render(text_chart({"text": {"field": "s"}}, {"limit": limit}), t))
    assert [n.text for n in after_clip(root, "text")] == [expected]


def test_text_rows_without_position_or_content_are_skipped_and_keep_their_tooltips():
    t = pa.table({"x": [1.0, None, 5.0, 7.0], "y": [1.0, 2.0, 3.0, 4.0], "s": ["a", "b", None, "d"]})
    root = tree(render(text_chart({"text": {"field": "s"}, "tooltip": {"field": "s"}}), t))
    nodes = after_clip(root, "text")
    assert [n.text for n in nodes] == ["a", "d"]
    assert [n.xpath("string(../s:title)", namespaces=NS) for n in nodes] == ["s: a", "s: d"]


def test_text_on_an_ordinal_axis_of_numbers():
    t = pa.table({"year": [2020, 2021, 2022], "v": [3.0, 5.0, 4.0]})
    spec = chart({"mark": "bar", "encoding": {"x": {"field": "year", "type": "nominal"}, "y": {"field": "v"}},
                  "layers": [{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "v"}}}]})
    root = tree(render(spec, t))
    bars = marks(root, "rect")
    labels = after_clip(root, "text")
    assert [n.text for n in labels] == ["3", "5", "4"]
    for bar, label in zip(bars, labels):
        assert f(label, "x") == pytest.approx(f(bar, "x") + f(bar, "width") / 2, abs=0.001)
        assert f(label, "y") == pytest.approx(f(bar, "y"), abs=0.001)


# Stacked segments of three bars, some of them thin.
STACK_ROWS = pa.table({"q": ["Q1"] * 3 + ["Q2"] * 3 + ["Q3"] * 3, "p": list("abc") * 3,
                       "s": [49.7, 31.1, 13.9, 40.0, 50.0, 4.2, 30.0, 2.0, 1.5]})


def _stacked_labels(stack, flip=False, text_style=None):
    text = {"mark": "text", "encoding": {"text": {"field": "s"}}, "position": {"type": "stack", **stack}}
    if text_style:
        text["mark_style"] = text_style
    doc = {"mark": "bar", "encoding": {"x": {"field": "q"}, "y": {"field": "s"}, "color": {"field": "p"}},
           "layers": [{"mark": "bar", "encoding": {"tooltip": {"field": "s"}},
                       "position": {"type": "stack", **{k: v for k, v in stack.items() if k == "offset"}}},
                      text]}
    if flip:
        doc["coord"] = {"kind": "flip"}
    return chart(doc)


# name -> (stack, flipped, text style)
STACKED_LABELS = {
    "vertical": ({}, False, None),
    "horizontal_flip": ({}, True, None),
    "normalize": ({"offset": "normalize"}, False, None),
    "anchor_mid": ({"anchor": "mid"}, False, {"baseline": "middle"}),
    "anchor_mid_flip": ({"anchor": "mid"}, True, {"baseline": "middle"}),
}


@pytest.mark.parametrize("name", STACKED_LABELS)
def test_labels_on_stacks_show_their_own_values_and_never_overlap(name):
    from text_boxes import collisions

    stack, flip, style = STACKED_LABELS[name]
    svg = render(_stacked_labels(stack, flip, style), STACK_ROWS, viewport=(420.0, 300.0))
    root = tree(svg)
    bars = marks(root, "rect")
    tips = [b.xpath("string(../s:title)", namespaces=NS) for b in bars]
    # a tooltip shows its row's own value, not where the stack ends
    assert sorted(tips) == sorted(f"s: {v:g}" for v in STACK_ROWS["s"].to_pylist())
    mid = stack.get("anchor") == "mid"

    def anchor_point(b):  # where the label of a segment stands: its end along the stack, or its middle
        x, y, w, h = (f(b, k) for k in ("x", "y", "width", "height"))
        if flip:
            return (x + w / 2 if mid else x + w), y + h / 2
        return x + w / 2, (y + h / 2 if mid else y)

    labels = [t for t in after_clip(root, "text") if t.text and t.text[0].isdigit()]
    assert 0 < len(labels) < len(bars)  # the thin segments lose theirs
    for t in labels:
        (tip,) = [tip for b, tip in zip(bars, tips)
                  if anchor_point(b) == pytest.approx((f(t, "x"), f(t, "y")), abs=0.01)]
        assert "s: " + t.text == tip  # the label reads its own row's value, at the stacked place
    (size,) = {float(t.get("font-size")) for t in labels}  # one shared size, readable
    assert 8 <= size <= 11
    assert not collisions(svg).overlaps


@pytest.mark.parametrize("position", [{"type": "jitter", "axis": "both", "width": 0.5, "seed": 1},
                                      {"type": "dodge", "padding": 0.1}])
def test_tooltips_of_moved_points_show_their_own_values(position):
    t = pa.table({"x": [1.0, 2.0, 3.0, 1.0], "y": [2.0, 3.5, 1.0, 4.0], "g": ["a", "a", "b", "b"]})
    sx, sy = fixed_scales((0, 4), (0, 5))  # room around the rows for where they are moved
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x", "scale": sx}, "y": {"field": "y", "scale": sy},
                                                "color": {"field": "g"},
                                                "tooltip_fields": [{"field": "x"}, {"field": "y"}]},
                  "position": position})
    root = tree(render(spec, t))
    tips = [c.xpath("string(../s:title)", namespaces=NS) for c in marks(root, "circle")]
    assert sorted(tips) == sorted(f"x: {x:g}, y: {y:g}" for x, y in zip(t["x"].to_pylist(), t["y"].to_pylist()))


# ---------------------------------------------------------------- label marks
def label_chart(t_encoding=None, style=None):
    sx, sy = fixed_scales()
    enc = {"x": {"field": "x", "scale": sx}, "y": {"field": "y", "scale": sy}}
    enc.update(t_encoding or {})
    doc = {"mark": "label", "encoding": enc}
    if style:
        doc["mark_style"] = style
    return chart(doc)


def test_labels_move_away_from_each_other():
    t = pa.table({"x": [5.0, 5.0, 5.0, 2.5], "y": [5.0, 5.0, 5.0, 1.0]})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(label_chart(), t))
    nodes = after_clip(root, "text")
    assert [n.text for n in nodes] == ["5.00", "5.00", "2.50"]
    plot = plot_rect(root)
    x, y = px(plot, 5, 5)
    M = 1.2 * 11 + 4
    # above, then below; the third overlaps one label wherever it goes: it is left out, and
    # counted; the lone point goes above its own
    assert [str(w.message) for w in caught] == [
        'LabelsLeftOut { mark: "label", count: 1, of: "labels with no place around their points inside the plot" }']
    lone = px(plot, 2.5, 1)
    expected = [(x, y - M), (x, y + M), (lone[0], lone[1] - M)]
    for n, (ex, ey) in zip(nodes, expected):
        assert (f(n, "x"), f(n, "y")) == pytest.approx((ex, ey), abs=0.001)
    assert {n.get("text-anchor") for n in nodes} == {"middle"}
    assert nodes[0].get("fill") == "#2563eb"


def test_fixed_label_offsets_and_leader_lines():
    t = pa.table({"x": [5.0, 5.0], "y": [5.0, 5.0], "name": ["a", "b"]})
    root = tree(render(label_chart({"text": {"field": "name"}},
                                   {"dx": 10, "dy": -20, "leader_line": True, "opacity": 0.5, "font_size": 9}), t))
    texts = after_clip(root, "text")
    lines = after_clip(root, "line")
    plot = plot_rect(root)
    x, y = px(plot, 5, 5)
    assert [(f(n, "x"), f(n, "y")) for n in texts] == [pytest.approx((x + 10, y - 20), abs=0.001)] * 2
    assert [n.get("font-size") for n in texts] == ["9", "9"]
    assert len(lines) == 2
    for l in lines:
        assert (f(l, "x1"), f(l, "y1"), f(l, "x2"), f(l, "y2")) == pytest.approx((x, y, x + 8, y - 16), abs=0.001)
        assert l.get("stroke-width") == "0.75" and l.get("stroke") == "rgba(37,99,235,0.251)"


def test_label_with_only_dx_searches_candidates():
    t = pa.table({"x": [5.0], "y": [5.0]})
    root = tree(render(label_chart(None, {"dx": 10}), t))
    (n,) = after_clip(root, "text")
    x, y = px(plot_rect(root), 5, 5)
    assert (f(n, "x"), f(n, "y")) == pytest.approx((x, y - 17.2), abs=0.001)


# ---------------------------------------------------------------- image marks
PNG_URL = "data:image/png;base64," + base64.b64encode(b"\x89PNG\r\n\x1a\n").decode()


def picture_chart(style=None):
    sx, sy = fixed_scales()
    doc = {"mark": "image", "encoding": {"x": {"field": "x", "scale": sx}, "y": {"field": "y", "scale": sy},
                                         "url": {"field": "u"}}}
    if style:
        doc["mark_style"] = style
    return chart(doc)


def test_pictures_are_centred_on_their_points():
    t = pa.table({"x": [2.0, 6.0, 8.0], "y": [3.0, 5.0, 1.0], "u": [PNG_URL, None, "data:image/jpeg;base64,/9j/"],
                  "width": [None, 10.0, -10.0]})
    root = tree(render(picture_chart(), t))
    images = marks(root, "image")
    assert [i.get("href") for i in images] == [PNG_URL, "data:image/jpeg;base64,/9j/"]
    plot = plot_rect(root)
    (x0, y0), (x2, y2) = px(plot, 2, 3), px(plot, 8, 1)
    assert [f(images[0], a) for a in ("x", "y", "width", "height")] == pytest.approx([x0 - 16, y0 - 16, 32, 32],
                                                                                    abs=0.001)
    # a negative width is used as it is
    assert [f(images[1], a) for a in ("x", "width")] == pytest.approx([x2 + 5, -10], abs=0.001)
    sized = marks(tree(render(picture_chart({"width": 20, "height": 8}), t.slice(0, 1))), "image")[0]
    assert (f(sized, "width"), f(sized, "height")) == (20, 8)


HOSTILE = [
    "https://example.org/cat.png",
    "//example.org/cat.png",
    "javascript:alert(1)",
    "data:image/svg+xml;base64,PHN2ZyBvbmxvYWQ9ImFsZXJ0KDEpIi8+",
    "data:text/html,<script>alert(1)</script>",
    "data:image/pngx;base64,AAAA",
    "data:image/png",
    " data:image/png;base64,AAAA",
    "DATA:image/png;base64,AAAA",
    "file:///etc/passwd",
    'data:image/png;base64,"/><script>alert(1)</script>'.replace("data:image/png", "data:image/gif"),
]


def test_hostile_image_sources_never_reach_the_output():
    urls = HOSTILE + [PNG_URL, "data:IMAGE/JPEG,abc"]
    n = len(urls)
    t = pa.table({"x": [5.0] * n, "y": [5.0] * n, "u": urls})
    svg, messages = caught_warnings(lambda: render(picture_chart(), t))
    root = tree(svg)
    assert [i.get("href") for i in marks(root, "image")] == [PNG_URL, "data:IMAGE/JPEG,abc"]
    for bad in HOSTILE:
        if bad not in PNG_URL:
            assert bad.strip() not in svg
    assert "script" not in svg and "example.org" not in svg
    assert messages == [f'ImageSourceRejected {{ context: "mark_image", count: {len(HOSTILE)} }}']


def test_picture_rows_need_positions_and_text_urls():
    t = pa.table({"x": [5.0], "y": [5.0], "u": [1.0]})
    svg, messages = caught_warnings(lambda: render(picture_chart(), t))
    assert marks(tree(svg), "image") == [] and messages == []


def raster_table(width, height, values, rows=1, extent=(0.0, 10.0, 0.0, 10.0)):
    data = b"".join(struct.pack("<d", v) for v in values)
    x0, x1, y0, y1 = extent
    return pa.table({"x_min": [x0] * rows, "x_max": [x1] * rows, "y_min": [y0] * rows, "y_max": [y1] * rows,
                     "width": pa.array([width] * rows, pa.uint32()), "height": pa.array([height] * rows, pa.uint32()),
                     "pixel_data": pa.array([data] * rows, pa.binary())})


def raster_chart(cmap=None, domain=(0, 20)):
    sx, sy = fixed_scales(domain, domain)
    doc = {"mark": "image", "encoding": {"x": {"field": "x_min", "scale": sx}, "x2": {"field": "x_max"},
                                         "y": {"field": "y_min", "scale": sy}, "y2": {"field": "y_max"}}}
    if cmap:
        doc["mark_style"] = {"cmap": cmap}
    return chart(doc)


def decoded(image):
    href = image.get("href")
    assert href.startswith("data:image/png;base64,")
    return Image.open(io.BytesIO(base64.b64decode(href.split(",", 1)[1]))).convert("RGBA")


def test_raster_is_coloured_and_stretched_over_its_extent(testing):
    t = raster_table(2, 2, [0.0, 1.0, float("nan"), 0.5], extent=(2.0, 12.0, 4.0, 14.0))
    root = tree(render(raster_chart("viridis"), t))
    (image,) = marks(root, "image")
    plot = plot_rect(root)
    (left, top), (right, bottom) = px(plot, 2, 14, (0, 20), (0, 20)), px(plot, 12, 4, (0, 20), (0, 20))
    assert [f(image, a) for a in ("x", "y", "width", "height")] == pytest.approx(
        [left, top, right - left, bottom - top], abs=0.001)
    png = decoded(image)
    assert png.size == (2, 2)
    lo, hi, mid = testing.sample_scheme("viridis", [0.0, 1.0, 0.5])
    assert [png.getpixel(p) for p in [(0, 0), (1, 0), (0, 1), (1, 1)]] == [tuple(lo), tuple(hi), (0, 0, 0, 0),
                                                                          tuple(mid)]


def test_raster_colormap_without_a_cmap_is_the_theme_scheme(testing):
    t = raster_table(1, 1, [1.0])
    (image,) = marks(tree(render(raster_chart(), t)), "image")
    assert decoded(image).getpixel((0, 0)) == tuple(testing.sample_scheme("cool_blue", [1.0])[0])
    (image,) = marks(tree(render(raster_chart(), t, theme={"sequential_scheme": "magma"})), "image")
    assert decoded(image).getpixel((0, 0)) == tuple(testing.sample_scheme("magma", [1.0])[0])


@pytest.mark.parametrize("table", [
    raster_table(2, 1, [0.0, 1.0], rows=2),        # two rows
    raster_table(2, 2, [0.0, 1.0, 0.5]),           # one value too few
    raster_table(0, 3, []),                        # a zero side draws nothing
    raster_table(3, 0, []),
    raster_table(2, 1, [0.0, 1.0]).set_column(4, "width", pa.array([2], pa.int64())),  # wrong type
    raster_table(2, 1, [0.0, 1.0]).drop_columns(["pixel_data"]),
])
def test_unusable_rasters_draw_nothing(table):
    svg, messages = caught_warnings(lambda: render(raster_chart(), table))
    assert marks(tree(svg), "image") == [] and messages == []


@pytest.mark.parametrize("w, h", [(4097, 4096), (2 ** 32 - 1, 2 ** 32 - 1)])
def test_oversized_rasters_are_refused_with_a_warning(w, h):
    svg, messages = caught_warnings(lambda: render(raster_chart(), raster_table(w, h, [0.5])))
    assert marks(tree(svg), "image") == []
    assert messages == [f"RasterTooLarge {{ width: {w}, height: {h}, max_pixels: 16777216 }}"]


def test_images_are_not_drawn_in_polar_or_geographic_charts():
    t = pa.table({"x": [5.0], "y": [5.0], "u": [PNG_URL]})
    for coord in ({"kind": "polar"}, {"kind": "geo"}):
        spec = chart({"mark": "image", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "url": {"field": "u"}},
                      "coord": coord})
        assert "<image" not in render(spec, t)


# ---------------------------------------------------------------- ribbons
def ribbon_chart(extra=None, x_type=None):
    sx, sy = fixed_scales()
    x = {"field": "x"} if x_type else {"field": "x", "scale": sx}
    if x_type:
        x["type"] = x_type
    enc = {"x": x, "y": {"field": "lo", "scale": sy}, "y2": {"field": "hi"}}
    enc.update(extra or {})
    return chart({"mark": "ribbon", "encoding": enc})


def test_ribbon_outline_runs_along_y_in_x_order_and_back_along_y2():
    t = pa.table({"x": [3.0, 1.0, 2.0, 4.0], "lo": [1.0, 2.0, 1.0, None], "hi": [3.0, 4.0, 5.0, 6.0]})
    root = tree(render(ribbon_chart(), t))
    (path,) = marks(root, "path")
    plot = plot_rect(root)
    expected = [px(plot, 1, 2), px(plot, 2, 1), px(plot, 3, 1), px(plot, 3, 3), px(plot, 2, 5), px(plot, 1, 4)]
    assert path_points(path.get("d")) == [pytest.approx(p, abs=0.001) for p in expected]
    assert path.get("d").startswith("M") and path.get("d").endswith("Z")
    assert path.get("fill") == "rgba(37,99,235,0.349)"


def test_ribbon_equal_x_keeps_data_order_and_ordinal_x_keeps_categories():
    t = pa.table({"x": [2.0, 1.0, 2.0], "lo": [1.0, 2.0, 3.0], "hi": [4.0, 4.0, 4.0]})
    root = tree(render(ribbon_chart(), t))
    pts = path_points(marks(root, "path")[0].get("d"))
    plot = plot_rect(root)
    assert pts[:3] == [pytest.approx(px(plot, *p), abs=0.001) for p in [(1, 2), (2, 1), (2, 3)]]
    t = pa.table({"x": ["c", "a", "b"], "lo": [1.0, 2.0, 3.0], "hi": [4.0, 4.0, 4.0]})
    root = tree(render(ribbon_chart(x_type="nominal"), t))
    xs = [p[0] for p in path_points(marks(root, "path")[0].get("d"))[:3]]
    assert xs == sorted(xs)  # the categories in data order are also the band order


def test_ribbon_series_by_colour():
    t = pa.table({"x": [1.0, 2.0, 1.0, 2.0, 5.0], "lo": [1.0, 1.0, 5.0, 5.0, 1.0], "hi": [2.0, 2.0, 6.0, 6.0, 2.0],
                  "g": ["p", "p", "q", "q", "r"]})
    root = tree(render(ribbon_chart({"color": {"field": "g"}}), t))
    paths = marks(root, "path")
    assert len(paths) == 2  # the series of one row draws nothing
    assert len({p.get("fill") for p in paths}) == 2


# ---------------------------------------------------------------- polygons
def polygon_chart(encoding=None, style=None):
    sx, sy = fixed_scales()
    enc = {"x": {"field": "x", "scale": sx}, "y": {"field": "y", "scale": sy}}
    enc.update(encoding or {})
    doc = {"mark": "polygon", "encoding": enc}
    doc["mark_style"] = style if style is not None else {"detail": "id"}
    return chart(doc)


def triangles(ids, id_type=None):
    n = len(ids) // 3
    xs = [float(v) for k in range(n) for v in (k, k + 1, k)]
    ys = [float(v) for _ in range(n) for v in (0, 0, 1)]
    return pa.table({"x": xs, "y": ys, "id": pa.array(ids, id_type)})


def first_x(path, plot):
    x0 = path_points(path.get("d"))[0][0]
    return round((x0 - plot[0]) / plot[2] * 10, 3)


def test_polygon_groups_by_identifier():
    root = tree(render(polygon_chart(), triangles([7, 7, 7])))
    (p,) = marks(root, "path")
    plot = plot_rect(root)
    assert path_points(p.get("d")) == [pytest.approx(px(plot, *q), abs=0.001) for q in [(0, 0), (1, 0), (0, 1)]]
    assert p.get("fill-rule") == "evenodd" and p.get("fill") == "rgba(37,99,235,0.349)"
    assert marks(tree(render(polygon_chart(), triangles([7, 7, 8]))), "path") == []


@pytest.mark.parametrize("ids, id_type, order", [
    ([2, 2, 2, 1, 1, 1], pa.int64(), [3, 0]),
    ([2, 2, 2, 1, 1, 1], pa.uint32(), [3, 0]),
    ([5, 5, 5, -3, -3, -3, 0, 0, 0], pa.int32(), [3, 6, 0]),
    ([2 ** 63 + 5] * 3 + [1] * 3, pa.uint64(), [3, 0]),
    ([1.5, 1.5, 1.5, -2.5, -2.5, -2.5, -0.5, -0.5, -0.5], pa.float64(), [3, 6, 0]),
    (["b", "b", "b", "a", "a", "a", "B", "B", "B"], pa.string(), [6, 3, 0]),
    ([1, 1, 1, 2, 2, 2], pa.int8(), [0, 3]),
])
def test_polygon_identifiers_of_every_kind_order_numerically_or_by_bytes(ids, id_type, order):
    root = tree(render(polygon_chart(), triangles(ids, id_type)))
    plot = plot_rect(root)
    assert [first_x(p, plot) for p in marks(root, "path")] == [k // 3 for k in order]


def test_polygon_null_identifiers_are_left_out():
    t = triangles([1, 1, 1, 2, 2, 2]).set_column(2, "id", pa.array([1, 1, 1, 2, None, 2]))
    assert len(marks(tree(render(polygon_chart(), t)), "path")) == 1
    # without a detail column every row is one polygon
    assert len(marks(tree(render(polygon_chart(style={}), t)), "path")) == 1
    # a boolean identifier has keys too; a list column has none (one polygon)
    t2 = triangles([True] * 3 + [False] * 3, pa.bool_())
    assert len(marks(tree(render(polygon_chart(), t2)), "path")) == 2


def test_polygon_continuous_colour_uses_the_colour_scale_over_its_extent(testing):
    t = triangles([1, 1, 1, 2, 2, 2, 3, 3, 3]).append_column(
        "v", pa.array([None, 9.0, 9.0, 10.0, 0.0, 0.0, 20.0, 0.0, 0.0]))
    viridis = {"field": "v", "scheme": "viridis"}
    paths = marks(tree(render(polygon_chart({"color": viridis}, {"detail": "id", "opacity": 1}), t)), "path")
    mid, top = testing.sample_scheme("viridis", [0.5, 1.0], page="#faf7f2")  # (where it stands out from the page)
    hexes = ["#%02x%02x%02x" % tuple(c[:3]) for c in (mid, top)]
    # the first row of a group decides; a null there gives the null colour
    assert [p.get("fill") for p in paths] == ["#888888"] + hexes
    same = triangles([1, 1, 1]).append_column("v", pa.array([4.0, 4.0, 4.0]))
    (p,) = marks(tree(render(polygon_chart({"color": viridis}, {"detail": "id", "opacity": 1}), same)), "path")
    # one value: the colour the colour bar shows for it, the scheme's middle
    low = testing.sample_scheme("viridis", [0.5], page="#faf7f2")[0]
    assert p.get("fill") == "#%02x%02x%02x" % tuple(low[:3])


def test_polygon_vertices_on_an_ordinal_axis_of_numbers():
    t = pa.table({"x": [1, 2, 3, 1], "y": [0.0, 0.0, 5.0, 5.0]})
    spec = chart({"mark": "polygon", "encoding": {"x": {"field": "x", "type": "ordinal"},
                                                  "y": {"field": "y", "scale": fixed_scales()[1]}}})
    root = tree(render(spec, t))
    (p,) = marks(root, "path")
    X, Y, W, H = plot_rect(root)
    xs = [q[0] for q in path_points(p.get("d"))]
    assert xs == pytest.approx([X + W / 6, X + W / 2, X + 5 * W / 6, X + W / 6], abs=0.001)


# ---------------------------------------------------------------- rects
def test_heat_map_cells_and_labels():
    t = pa.table({"a": ["p", "q", "r", "s"] * 3, "b": [k for k in "uvw" for _ in range(4)],
                  "v": [float(i) for i in range(12)],
                  "label": ["", "x", None, "y"] + ["z"] * 8})
    spec = chart({"mark": "rect", "encoding": {"x": {"field": "a"}, "y": {"field": "b"}, "text": {"field": "label"}},
                  "mark_style": {"font_size": 9}})
    root = tree(render(spec, t))
    plot = plot_rect(root)
    rects = marks(root, "rect")
    assert len(rects) == 12
    for r in rects:
        assert (f(r, "width"), f(r, "height")) == pytest.approx((plot[2] / 4, plot[3] / 3), abs=0.001)
    assert f(rects[0], "x") == pytest.approx(plot[0], abs=0.001)
    labels = marks(root, "text")
    assert [l.text for l in labels] == ["x", "y"] + ["z"] * 8
    first = labels[0]
    assert f(first, "x") == pytest.approx(f(rects[1], "x") + f(rects[1], "width") / 2, abs=0.001)
    assert first.get("dominant-baseline") == "central" and first.get("font-size") == "9"
    # (on the theme's blue cells the background colour reads better than the dark font colour)
    assert rects[1].get("fill") == "#2563eb" and first.get("fill") == "#faf7f2"


def test_cell_labels_from_numbers():
    t = pa.table({"a": ["p", "q"], "b": ["u", "u"], "v": [0.5, 1e7]})
    root = tree(render(chart({"mark": "rect", "encoding": {"x": {"field": "a"}, "y": {"field": "b"},
                                                           "text": {"field": "v"}}}), t))
    assert [l.text for l in marks(root, "text")] == ["0.5", "1e7"]
    assert [l.get("font-size") for l in marks(root, "text")] == ["11", "11"]


def _grid(n, label):
    cells = [(i, j) for i in range(n) for j in range(n)]
    return pa.table({"a": [f"v{i:02d}" for i, _ in cells], "b": [f"v{j:02d}" for _, j in cells],
                     "value": [round(0.9 * math.sin(i * 0.7 + j * 1.3), 1) for i, j in cells],
                     "name": [f"c{(i * n + j) % 1000}" for i, j in cells]})


def _bar_texts(n, horizontal=False, angle=None):
    t = pa.table({"k": [f"item {i:02d}" for i in range(n)], "v": [round(12.5 * math.sin(i / 3), 1) for i in range(n)]})
    # (centred on their bands across the bars, turned or not)
    style = {"font_size": 10, "baseline": "middle", **({"angle": angle} if angle is not None else {})}
    x, y = ({"field": "v"}, {"field": "k"}) if horizontal else ({"field": "k"}, {"field": "v"})
    return chart({"mark": "bar", "encoding": {"x": x, "y": y}, "layers": [
        {"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "v", "format": "+.1f"}},
                          "mark_style": style}]}), t


def _cells(label, n, viewport):
    return chart({"mark": "rect", "encoding": {"x": {"field": "a"}, "y": {"field": "b"}, "color": {"field": "value"},
                                               "text": {"field": label}}}), _grid(n, label), viewport


# name -> (spec, data, viewport, cells: "grid" or the axis of the bands, labels drawn: "all",
# "none" or "some", drawn smaller than set)
FITTED = {
    "heat_map_3x3": (*_cells("value", 3, (560.0, 360.0)), "grid", "all", False),
    "heat_map_30x30": (*_cells("value", 30, (760.0, 640.0)), "grid", "all", True),
    "heat_map_30x30_names_small": (*_cells("name", 30, (560.0, 360.0)), "grid", "none", False),
    "text_on_12_bars": (*_bar_texts(12), (560.0, 360.0), "x", "all", False),
    "text_on_24_bars": (*_bar_texts(24), (560.0, 360.0), "x", "some", True),
    "text_on_60_bars": (*_bar_texts(60), (560.0, 360.0), "x", "none", False),
    "text_on_30_bars_turned": (*_bar_texts(30, angle=-90), (560.0, 360.0), "x", "all", False),
    "text_on_24_horizontal_bars": (*_bar_texts(24, horizontal=True), (560.0, 360.0), "y", "all", True),
}


@pytest.mark.parametrize("name", FITTED)
def test_cell_labels_fit_their_cells_or_are_left_out(name):
    from text_boxes import _text_elements_per_line, collisions, text_boxes

    spec, data, viewport, cells, drawn, smaller = FITTED[name]
    svg = render(spec, data, viewport=viewport)
    assert not collisions(svg)
    root = tree(svg)
    X, Y, W, H = plot_rect(root)
    rows = data.num_rows
    side = round(math.sqrt(rows))
    nx, ny = {"grid": (side, side), "x": (rows, 1), "y": (1, rows)}[cells]
    labels = set(marks(root, "text")) if cells == "grid" else {
        el for el in root.iter(SVG + "text")
        # (the font's, or on a bar what reads there)
        if el.text and el.text[0] in "+-" and el.get("fill") in ("#1f2937", "#faf7f2", "#000000", "#ffffff")}
    boxes = [b for b, el in zip(text_boxes(root), _text_elements_per_line(root)) if el in labels]
    assert {"all": len(boxes) == rows, "none": not boxes, "some": 0 < len(boxes) < rows}[drawn]
    if boxes:
        (size,) = {float(el.get("font-size")) for el in labels}  # one size for every label
        assert (size < (11.0 if cells == "grid" else 10.0)) == smaller and size >= 8
    # each inside its cell (its band for text on bars), a pixel in from each side
    for b in boxes:
        x0, y0, x1, y1 = b.bounds
        if cells != "y":
            i = math.floor(((x0 + x1) / 2 - X) / (W / nx))
            assert X + i * W / nx + 1 - 0.01 <= x0 and x1 <= X + (i + 1) * W / nx - 1 + 0.01
        if cells != "x":
            j = math.floor(((y0 + y1) / 2 - Y) / (H / ny))
            assert Y + j * H / ny + 1 - 0.01 <= y0 and y1 <= Y + (j + 1) * H / ny - 1 + 0.01



@pytest.mark.parametrize("viewport", [(240.0, 180.0), (320.0, 240.0), (640.0, 480.0), (1600.0, 1000.0)])
@pytest.mark.parametrize("side, wide", [(12, "-12.5"), (30, "-12.5"), (8, "a rather long name")])
def test_cell_labels_are_all_drawn_at_one_size_or_all_left_out_and_counted(side, wide, viewport):
    # a grid of short and wide labels: every cell labelled, or none, and those left out counted
    cells = [(i, j) for i in range(side) for j in range(side)]
    labels = [wide if (i * side + j) % 3 == 0 else "1" for i, j in cells]
    data = pa.table({"col": [f"c{j:02d}" for _, j in cells], "row": [f"r{i:02d}" for i, _ in cells],
                     "value": [float(k % 5) for k in range(len(cells))], "label": labels})
    spec = core.ChartSpec(mark="rect", x="col", y="row", color="value", text="label")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(spec, data, viewport=viewport))
    drawn = marks(root, "text")
    assert len(drawn) in (0, len(cells))
    assert len({t.get("font-size") for t in drawn}) <= 1
    counted = sum(int(re.search(r"count: (\d+)", str(w.message)).group(1)) for w in caught
                  if str(w.message).startswith("LabelsLeftOut"))
    assert len(drawn) + counted == len(cells)


def test_extent_rectangles():
    sx, sy = fixed_scales()
    t = pa.table({"x": [1.0, 4.0], "x2": [3.0, 4.0], "y": [2.0, 6.0], "y2": [1.0, 9.0]})
    spec = chart({"mark": "rect", "encoding": {"x": {"field": "x", "scale": sx}, "x2": {"field": "x2"},
                                               "y": {"field": "y", "scale": sy}, "y2": {"field": "y2"}}})
    root = tree(render(spec, t))
    plot = plot_rect(root)
    a, b = marks(root, "rect")
    (x1, y1), (x3, y2) = px(plot, 1, 2), px(plot, 3, 1)
    assert [f(a, k) for k in ("x", "y", "width", "height")] == pytest.approx([x1, y1, x3 - x1, y2 - y1], abs=0.001)
    assert f(b, "width") == 0.5  # corners that coincide in x


def test_range_bars_across_category_bands():
    t = pa.table({"task": list("abcde"), "start": [0.0, 2.0, 4.0, 1.0, 3.0], "end": [2.0, 5.0, 4.0, 8.0, 9.0],
                  "v": [1.0, 2.0, 3.0, 4.0, 5.0]})
    spec = chart({"mark": "rect", "encoding": {"x": {"field": "start"}, "x2": {"field": "end"},
                                               "y": {"field": "task"}, "color": {"field": "v"}}})
    root = tree(render(spec, t, viewport=(400.0, 300.0)))
    plot = plot_rect(root)
    rects = marks(root, "rect")
    assert len(rects) == 5
    assert all(f(r, "height") == pytest.approx(0.6 * plot[3] / 5, abs=0.001) for r in rects)
    assert f(rects[2], "width") == 1  # start equal to end
    # a sequential colour scale does not colour range bars
    assert {r.get("fill") for r in rects} == {"#2563eb"}
    spec = chart({"mark": "rect", "encoding": {"x": {"field": "task"}, "y": {"field": "start"},
                                               "y2": {"field": "end"}}, "mark_style": {"band_size": 1}})
    root = tree(render(spec, t))
    rects = marks(root, "rect")
    assert all(f(r, "width") == pytest.approx(plot_rect(root)[2] / 5, abs=0.001) for r in rects)
    assert f(rects[0], "x") + f(rects[0], "width") == pytest.approx(f(rects[1], "x"), abs=0.001)


def test_gantt_on_a_time_axis_and_time_extents_draw_their_rows():
    t = pa.table({"task": ["a", "b"], "s": pa.array([0, 86400000], pa.timestamp("ms")),
                  "e": pa.array([86400000, 3 * 86400000], pa.timestamp("ms")), "y": [1.0, 2.0], "y2": [2.0, 3.0]})
    gantt = chart({"mark": "rect", "encoding": {"x": {"field": "s", "type": "temporal"}, "x2": {"field": "e"},
                                                "y": {"field": "task"}}})
    assert len(marks(tree(render(gantt, t)), "rect")) == 2
    # (extents on a time axis were left out: time is a continuous position as numbers are)
    extent = chart({"mark": "rect", "encoding": {"x": {"field": "s", "type": "temporal"}, "x2": {"field": "e"},
                                                 "y": {"field": "y"}, "y2": {"field": "y2"}}})
    a, b = marks(tree(render(extent, t)), "rect")
    # b spans two days to a's one, and stands where a ends, above it
    assert f(b, "width") == pytest.approx(2 * f(a, "width"), abs=0.01)
    assert f(b, "x") == pytest.approx(f(a, "x") + f(a, "width"), abs=0.01)
    assert f(b, "y") + f(b, "height") == pytest.approx(f(a, "y"), abs=0.01)


def test_rect_stroke_from_a_stroke_width_channel_and_fill_opacity():
    t = pa.table({"a": ["p", "q"], "b": ["u", "u"], "w": [1.0, -1.0], "fo": [0.25, None]})
    spec = chart({"mark": "rect", "encoding": {"x": {"field": "a"}, "y": {"field": "b"},
                                               "stroke_width": {"field": "w"}, "fill_opacity": {"field": "fo"}}})
    a, b = marks(tree(render(spec, t)), "rect")
    assert a.get("stroke") == a.get("fill") == "#2563eb" and a.get("stroke-width") == "1"
    assert a.get("fill-opacity") == "0.25" and b.get("fill-opacity") is None
    assert b.get("stroke") is None  # a negative width keeps the style's width 0


# ---------------------------------------------------------------- arcs
def polar(**kw):
    return {"kind": "polar", "theta": "y", **kw}


def arc_paths(spec, t, **kw):
    root = tree(render(spec, t, **kw))
    return root, marks(root, "path")


def centre_and_radius(root):
    x, y, w, h = plot_rect(root)
    return x + w / 2, y + h / 2, min(w, h) / 2


def angle_of(cx, cy, p):
    return math.atan2(p[0] - cx, cy - p[1]) % (2 * math.pi)


def test_pie_slices_share_the_turn():
    t = pa.table({"k": ["a", "b", "c", "d"], "v": [1.0, 1.0, 2.0, -1.0]})
    spec = chart({"mark": "arc", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "coord": polar()})
    root, paths = arc_paths(spec, t)
    assert len(paths) == 3
    cx, cy, R = centre_and_radius(root)
    starts = [angle_of(cx, cy, path_points(p.get("d"))[0]) for p in paths]
    assert starts == pytest.approx([0, math.pi / 2, math.pi], abs=1e-4)
    # each slice: move to the start on the outer circle, one arc, back to the centre
    assert [re.findall("[A-Z]", p.get("d")) for p in paths] == [["M", "A", "L", "Z"]] * 3
    assert path_points(paths[2].get("d").split("L")[1]) == [pytest.approx((cx, cy), abs=0.001)]
    assert all(" 0 0 1 " in p.get("d") for p in paths)  # no slice is a large arc: half a turn is not


@pytest.mark.parametrize("theta", ["x", "y"])
@pytest.mark.parametrize("extra", [{}, {"coord": {"inner_radius": 30}},
                                   {"facet": {"field": "f", "mode": {"kind": "wrap", "ncols": 2}}}],
                         ids=["pie", "donut", "faceted"])
def test_a_pie_needs_no_other_channel_than_its_angles(theta, extra):
    # the share alone on the channel theta names draws the pie the chart with a category draws
    t = pa.table({"browser": ["a", "b", "c", "d"] * 2, "share": [0.5, 0.25, 0.15, 0.1] * 2,
                  "f": ["p"] * 4 + ["q"] * 4})
    other = "y" if theta == "x" else "x"
    coord = polar(theta=theta, **extra.get("coord", {}))
    doc = {"mark": "arc", "encoding": {theta: {"field": "share"}, "color": {"field": "browser"}}, "coord": coord,
           **{k: v for k, v in extra.items() if k != "coord"}}
    with_other = json.loads(json.dumps(doc))
    with_other["encoding"][other] = {"field": "browser"}
    for entry in (core.render_svg, core.render_png):
        assert entry(chart(doc), t, viewport=(360.0, 300.0)) == entry(chart(with_other), t, viewport=(360.0, 300.0))
    root, paths = arc_paths(chart(doc), t)
    assert len(paths) == (4 if "facet" in extra else 8)  # (the first panel's, faceted)
    # the channel theta names is the one a pie needs
    doc["encoding"] = {other: {"field": "share"}, "color": {"field": "browser"}}
    with pytest.raises(ValueError) as e:
        render(chart(doc), t)
    assert str(e.value) == (f"mark arc: channel '{theta}' gives the angles (coord theta '{theta}') and is not set; "
                            f"set it, or set theta to '{other}'")


PIE_VALUES = {"positive": [50.0, 20.0, 30.0, 10.0], "a zero": [50.0, 0.0, 30.0, 10.0],
              "a negative": [50.0, -20.0, 30.0, 10.0], "a null": [50.0, None, 30.0, 10.0],
              "a NaN": [50.0, float("nan"), 30.0, 10.0], "an infinity": [50.0, math.inf, 30.0, 10.0],
              "negative, null and NaN": [-50.0, None, 30.0, float("nan")]}


@pytest.mark.parametrize("theta", ["x", "y"])
@pytest.mark.parametrize("values", PIE_VALUES)
def test_a_pie_names_the_values_it_has_no_slice_for(values, theta):
    # (it drew the others' shares and listed the rest in its legend without a word)
    v = PIE_VALUES[values]
    t = pa.table({"k": ["A", "B", "C", "D"], "v": pa.array(v, pa.float64())})
    other = "y" if theta == "x" else "x"
    spec = chart({"mark": "arc", "encoding": {theta: {"field": "v"}, other: {"field": "k"}, "color": {"field": "k"}},
                  "coord": polar(theta=theta)})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root, paths = arc_paths(spec, t)
    drawn = [x for x in v if x is not None and 0 < x < math.inf]
    # (a zero is a share of nothing: it has no slice either, and the reason names it)
    left_out = sum(1 for x in v if x is None or not 0 < x < math.inf)
    zero = "a zero, " if 0.0 in v else "a "
    assert [str(w.message) for w in caught] == ([] if not left_out else [
        f'MissingValueRowsLeftOut {{ channel: "{theta}", field: "v", count: {left_out}, reason: "a pie\'s slices are '
        f'shares of the positive total of its values: {zero}negative, null, NaN or infinite value has no slice" }}'])
    # the slices drawn share the turn by the positive values
    assert len(paths) == len(drawn)
    cx, cy, _ = centre_and_radius(root)
    starts = [(angle_of(cx, cy, path_points(p.get("d"))[0]) + 1e-3) % (2 * math.pi) - 1e-3 for p in paths]
    assert starts == pytest.approx([2 * math.pi * sum(drawn[:k]) / sum(drawn) for k in range(len(drawn))], abs=1e-4)


@pytest.mark.parametrize("extra", [{}, {"inner_radius": 40}, {"direction": "counter_clockwise"}],
                         ids=["pie", "donut", "counter-clockwise"])
def test_a_pie_without_x_draws_its_layers_as_the_pie_with_x(extra):
    # (its text layer drew nothing)
    t = pa.table({"k": ["A", "B", "C"], "v": [50.0, 20.0, 30.0]})
    doc = {"mark": "arc", "encoding": {"y": {"field": "v"}, "color": {"field": "k"}}, "coord": polar(**extra),
           "layers": [{"mark": "arc"}, {"mark": "text", "encoding": {"text": {"field": "v"}}}]}
    with_x = json.loads(json.dumps(doc))
    with_x["encoding"]["x"] = {"field": "k"}
    svg = render(chart(doc), t)
    assert svg == render(chart(with_x), t)
    assert [el.text for el in after_clip(tree(svg), "text")][:3] == ["50", "20", "30"]


def drawn_points(svg, mirror_at=None):
    """Every place a chart's marks and texts over its plot are drawn at (a path's by its end
    points and its arcs' radii), x mirrored about the vertical line at `mirror_at` when given."""
    def x_of(x):
        return round(2 * mirror_at - x if mirror_at is not None else x, 1)
    root = tree(svg)
    left, _, width, _ = plot_rect(root)
    out = []
    for el in root.iter(SVG + "text", SVG + "circle", SVG + "path", SVG + "line", SVG + "polyline"):
        if el.tag in (SVG + "text", SVG + "circle") and not left <= f(el, "x" if el.tag == SVG + "text" else "cx") <= left + width:
            continue  # (the legend's)
        tag = el.tag.replace(SVG, "")
        if tag == "path" and "L" not in el.get("d"):
            continue  # (the circle round the plot, drawn from its left whichever way the angles run)
        if tag == "path":
            ends = []
            for command, args in re.findall(r"([MLAZ])([^MLAZ]*)", el.get("d")):
                n = [float(v) for v in re.findall(r"-?[\d.]+", args)]
                if command == "A":  # (its radii, and the point it ends on)
                    ends += [("radii", n[0], n[1]), (x_of(n[5]), round(n[6], 1))]
                elif n:
                    ends.append((x_of(n[0]), round(n[1], 1)))
            out.append(sorted(set(ends), key=str))
        elif tag == "polyline":
            out.append([(x_of(float(a)), round(float(b), 1)) for a, b in
                        (p.split(",") for p in el.get("points").split())])
        else:
            keys = {"text": ("x", "y"), "circle": ("cx", "cy"), "line": ("x1", "y1")}[tag]
            out.append((x_of(f(el, keys[0])), round(f(el, keys[1]), 1), el.text))
    return out


POLAR_FORMS = {
    "pie": ({"mark": "arc", "encoding": {"y": {"field": "v"}, "color": {"field": "k"}},
             "layers": [{"mark": "arc"}, {"mark": "text", "encoding": {"text": {"field": "v"}}}]}, "y"),
    "bars": ({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}},
              "layers": [{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "k"}}}]}, "x"),
    "points and lines": ({"mark": "line", "encoding": {"x": {"field": "n"}, "y": {"field": "v"}},
                          "layers": [{"mark": "line"}, {"mark": "point"}]}, "x"),
}


@pytest.mark.parametrize("start", [0.0, 0.7])
@pytest.mark.parametrize("form", POLAR_FORMS)
def test_a_counter_clockwise_polar_chart_is_the_clockwise_one_mirrored(form, start):
    # (the direction was not drawn: counter_clockwise drew the bytes of clockwise)
    doc, theta = POLAR_FORMS[form]
    t = pa.table({"k": ["A", "B", "C", "D"], "v": [50.0, 20.0, 30.0, 10.0], "n": [0.0, 1.0, 2.0, 3.0]})
    def drawn(direction, start_angle):
        spec = {**doc, "coord": {"kind": "polar", "theta": theta, "direction": direction, "start_angle": start_angle}}
        return render(chart(spec), t, viewport=(400.0, 400.0))
    clockwise = drawn("clockwise", -start)
    assert clockwise == render(chart({**doc, "coord": {"kind": "polar", "theta": theta, "start_angle": -start}}), t,
                               viewport=(400.0, 400.0))
    x, y, w, h = plot_rect(tree(clockwise))
    if form == "points and lines" and start:
        pytest.skip("(a projected line takes no start angle)")
    # turned the other way from the start angle: the clockwise chart from the mirrored start, mirrored
    assert drawn_points(drawn("counter_clockwise", start)) == drawn_points(clockwise, x + w / 2)
    assert drawn("counter_clockwise", start) != clockwise


def test_pie_padding_and_empty_pies():
    t = pa.table({"k": ["a", "b"], "v": [0.01, 10.0]})
    spec = chart({"mark": "arc", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "coord": polar(pad_angle=0.1)})
    root, paths = arc_paths(spec, t)
    assert len(paths) == 1  # the small share is eaten by the padding, the running angle still moves
    cx, cy, R = centre_and_radius(root)
    share = 2 * math.pi * 0.01 / 10.01
    assert angle_of(cx, cy, path_points(paths[0].get("d"))[0]) == pytest.approx(share + 0.05, abs=1e-4)
    zero = pa.table({"k": ["a", "b"], "v": [0.0, -2.0]})
    assert arc_paths(spec, zero)[1] == []


def test_explicit_sectors_with_radii():
    t = pa.table({"a0": [0.0, 1.0], "a1": [1.0, 3.0], "r0": [2.0, 0.0], "r1": [10.0, 5.0]})
    spec = chart({"mark": "arc", "encoding": {"y": {"field": "a0"}, "y2": {"field": "a1"},
                                              "x": {"field": "r0", "scale": {"type": "linear", "domain": [0, 10]}},
                                              "x2": {"field": "r1"}},
                  "coord": polar(inner_radius=20, outer_radius=120)})
    root, paths = arc_paths(spec, t)
    cx, cy, _ = centre_and_radius(root)
    d = paths[0].get("d")
    tokens = d.split()
    outer = float(tokens[2].lstrip("A"))
    assert outer == pytest.approx(120)  # r1 = 10 of 10
    inner = [float(tok.lstrip("A")) for tok in tokens if tok.startswith("A")][1]
    assert inner == pytest.approx(20 + 0.2 * 100)
    # the second sector starts on the inner radius (r0 = 0 -> 20), reaches 20 + 0.5 * 100
    assert float(paths[1].get("d").split()[2].lstrip("A")) == pytest.approx(70)


def test_category_arcs_equal_slots_and_radial_values():
    t = pa.table({"dir": ["N", "E", "S", "W", None], "v": [5.0, 10.0, 15.0, -1.0, 3.0]})
    spec = chart({"mark": "arc", "encoding": {"y": {"field": "dir", "type": "nominal"},
                                              "x": {"field": "v", "scale": {"type": "linear", "domain": [0, 10]}},
                                              "tooltip": {"field": "dir"}},
                  "coord": polar(outer_radius=100)})
    root, paths = arc_paths(spec, t)
    # the null category gets no slot; -1 reaches no length out from the centre (counted, as a
    # polar bar's is), its slot left empty
    assert len(paths) == 3
    cx, cy, _ = centre_and_radius(root)
    radii = [float(p.get("d").split()[2].lstrip("A")) for p in paths]
    assert radii == pytest.approx([50, 100, 100])  # 15 is clamped
    ends = [angle_of(cx, cy, path_points(p.get("d"))[0]) for p in paths[:3]]
    assert ends == pytest.approx([0, math.pi / 2, math.pi], abs=1e-4)
    titles = [p.xpath("string(../s:title)", namespaces=NS) for p in paths]
    assert titles == ["dir: N", "dir: E", "dir: S"]


def test_single_category_ring_and_oversized_padding():
    t = pa.table({"dir": ["N", "N"]})
    spec = chart({"mark": "arc", "encoding": {"y": {"field": "dir", "type": "nominal"}, "x": {"field": "dir"}},
                  "coord": polar()})
    root, paths = arc_paths(spec, t)
    assert len(paths) == 2
    cx, cy, R = centre_and_radius(root)
    assert angle_of(cx, cy, path_points(paths[0].get("d"))[0]) == pytest.approx(0.0005, abs=1e-5)
    assert " 0 1 1 " in paths[0].get("d")  # a sector (large arc), not a ring
    t = pa.table({"dir": ["N", "E", "S"]})
    spec = chart({"mark": "arc", "encoding": {"y": {"field": "dir", "type": "nominal"}, "x": {"field": "dir"}},
                  "coord": polar(pad_angle=3)})
    assert arc_paths(spec, t)[1] == []


def test_arcs_outside_polar_charts_draw_nothing():
    t = pa.table({"k": ["a", "b"], "v": [1.0, 2.0]})
    spec = chart({"mark": "arc", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}, "coord": {"kind": "cartesian"}})
    assert arc_paths(spec, t)[1] == []


# ---------------------------------------------------------------- geographic shapes
def geo_chart(projection="equirectangular", style=None):
    doc = {"mark": "geoshape", "coord": {"kind": "geo", "projection": projection}}
    if style:
        doc["mark_style"] = style
    return chart(doc)


def geo_table(*geometries):
    return pa.table({"__geometry__": pa.array([None if g is None else json.dumps(g) if not isinstance(g, str) else g
                                               for g in geometries], pa.string())})


def test_geoshapes_are_fitted_north_up_and_centred():
    square = {"type": "Polygon", "coordinates": [[[0, 0], [20, 0], [20, 10], [0, 10], [0, 0]]]}
    root = tree(render(geo_chart(), geo_table(square)))
    (p,) = marks(root, "path")
    X, Y, W, H = plot_rect(root)
    s = min(W / (20 * math.pi / 180), H / (10 * math.pi / 180))
    w, h = 20 * math.pi / 180 * s, 10 * math.pi / 180 * s
    left, bottom = X + (W - w) / 2, Y + H - (H - h) / 2
    expected = [(left, bottom), (left + w, bottom), (left + w, bottom - h), (left, bottom - h), (left, bottom)]
    assert path_points(p.get("d")) == [pytest.approx(q, abs=0.002) for q in expected]
    assert p.get("fill") == "#2563eb" and p.get("stroke") == "#2563eb" and p.get("stroke-width") == "0.5"


def test_geoshape_rows_lines_points_and_skipped_texts():
    line = {"type": "LineString", "coordinates": [[0, 0], [10, 5]]}
    point = {"type": "Point", "coordinates": [5, 5]}
    feature = {"type": "Feature", "geometry": point, "properties": {}}
    root = tree(render(geo_chart(style={"stroke": "#ff0000", "opacity": 0.5}),
                       geo_table(None, "{broken", feature, line, point)))
    group = clip_groups(root)[0]
    assert [el.tag.split("}")[1] for el in group] == ["polyline", "circle"]
    poly, circle = group
    assert poly.get("stroke") == "rgba(255,0,0,0.502)" and poly.get("stroke-width") == "1"
    assert poly.get("stroke-opacity") == "0.5"
    assert circle.get("r") == "3" and circle.get("fill") == "rgba(37,99,235,0.502)"
    X, Y, W, H = plot_rect(root)
    end = tuple(map(float, poly.get("points").split()[1].split(",")))
    assert (f(circle, "cx"), f(circle, "cy")) == pytest.approx((X + W / 2, end[1]), abs=0.002)


def test_single_point_map_sits_at_the_centre():
    root = tree(render(geo_chart("mercator"), geo_table({"type": "Point", "coordinates": [12, 34]})))
    (c,) = marks(root, "circle")
    X, Y, W, H = plot_rect(root)
    assert (f(c, "cx"), f(c, "cy")) == pytest.approx((X + W / 2, Y + H / 2), abs=0.002)


def test_geoshapes_outside_geographic_charts_draw_nothing():
    t = geo_table({"type": "Point", "coordinates": [1, 2]})
    for coord in ({"kind": "polar"}, {"kind": "cartesian"}):
        spec = chart({"mark": "geoshape", "coord": coord})
        assert "<circle" not in render(spec, t)


def test_orthographic_far_side_is_left_out():
    near = {"type": "Point", "coordinates": [10, 10]}
    far = {"type": "Point", "coordinates": [150, 10]}
    root = tree(render(geo_chart("orthographic"), geo_table(near, far)))
    assert len(marks(root, "circle")) == 1


# ---------------------------------------------------------------- polar re-projection
def polar_chart(mark, encoding):
    sx, sy = fixed_scales()
    enc = {"x": {"field": "x", "scale": sx}, "y": {"field": "y", "scale": sy}}
    enc.update(encoding)
    return chart({"mark": mark, "encoding": enc, "coord": {"kind": "polar"}})


def test_polar_rect_becomes_a_wedge():
    t = pa.table({"x": [0.0], "x2": [2.5], "y": [0.0], "y2": [10.0]})
    root = tree(render(polar_chart("rect", {"x2": {"field": "x2"}, "y2": {"field": "y2"}}), t))
    (p,) = marks(root, "path")
    pts = path_points(p.get("d"))
    assert len(pts) == 26
    cx, cy, R = centre_and_radius(root)
    assert all(q == pytest.approx((cx, cy), abs=0.002) for q in pts[:13])  # the inner arc at radius 0
    outer = pts[13:]
    assert outer[0] == pytest.approx((cx + R, cy), abs=0.002)  # a quarter turn clockwise from up
    assert outer[-1] == pytest.approx((cx, cy - R), abs=0.002)
    assert all(math.hypot(q[0] - cx, q[1] - cy) == pytest.approx(R, abs=0.002) for q in outer)


def test_polar_points_text_and_lines_are_mapped():
    t = pa.table({"x": [0.0, 5.0, 2.5], "y": [10.0, 0.0, 5.0]})
    root = tree(render(polar_chart("point", {}), t))
    cx, cy, R = centre_and_radius(root)
    a, b, c = marks(root, "circle")
    assert (f(a, "cx"), f(a, "cy")) == pytest.approx((cx, cy - R), abs=0.002)  # top-left corner: straight up
    assert (f(b, "cx"), f(b, "cy")) == pytest.approx((cx, cy), abs=0.002)  # bottom edge: the centre
    assert (f(c, "cx"), f(c, "cy")) == pytest.approx((cx + R / 2, cy), abs=0.002)
    root = tree(render(polar_chart("text", {"text": {"field": "x"}}), t))
    texts = after_clip(root, "text")
    assert (f(texts[2], "x"), f(texts[2], "y")) == pytest.approx((cx + R / 2, cy), abs=0.002)
    root = tree(render(polar_chart("line", {}), t))
    (line,) = marks(root, "polyline")
    pts = [tuple(map(float, p.split(","))) for p in line.get("points").split()]
    assert pts[0] == pytest.approx((cx, cy - R), abs=0.002)


def symbol_forms(root):
    """Each symbol part of a chart's plot as its shape and size, wherever it stands: a circle's
    radius, a square's sides, a line's run, a polygon's corners from its first."""
    out = []
    for el in clip_groups(root)[0].iter():
        tag = el.tag.replace(SVG, "")
        if tag == "circle":
            out.append(("circle", round(f(el, "r"), 2)))
        elif tag == "rect":
            out.append(("rect", round(f(el, "width"), 2), round(f(el, "height"), 2)))
        elif tag == "line":
            out.append(("line", round(f(el, "x2") - f(el, "x1"), 2), round(f(el, "y2") - f(el, "y1"), 2)))
        elif tag == "path":
            pts = [tuple(map(float, p)) for p in re.findall(r"(-?[\d.]+) (-?[\d.]+)", el.get("d"))]
            out.append(("path", tuple((round(x - pts[0][0], 2), round(y - pts[0][1], 2)) for x, y in pts)))
    return out


@pytest.mark.parametrize("coord", [{"kind": "polar", "theta": "x"}, {"kind": "polar", "theta": "y"},
                                   {"kind": "polar", "theta": "x", "direction": "counter_clockwise", "inner_radius": 30}])
def test_symbols_keep_their_shape_and_size_in_polar_coordinates(coord):
    # (the cross drew arms of 12.9 and 3.75 px, the square a ring sector of 26 corners)
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "y": [2.0, 3.0, 4.0, 5.0, 6.0, 7.0],
                  "s": ["a", "b", "c", "d", "e", "f"]})
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "shape": {"field": "s"}}}
    plane, polar = tree(render(chart(doc), t)), tree(render(chart({**doc, "coord": coord}), t))
    def flat(forms):  # (the kinds, and every size as a number: written to 3 decimals at their places)
        kinds = [form[0] for form in forms]
        sizes = [v for form in forms for part in form[1:] for v in (part if isinstance(part, tuple) else (part,))]
        return kinds, [v for p in sizes for v in (p if isinstance(p, tuple) else (p,))]
    (kinds, sizes), (plane_kinds, plane_sizes) = flat(symbol_forms(polar)), flat(symbol_forms(plane))
    assert kinds == plane_kinds and len(kinds) >= 6 and marks(polar, "polygon") == []
    assert sizes == pytest.approx(plane_sizes, abs=0.015)


# ---------------------------------------------------------------- asked-for effects

SALES = pa.table({"region": ["N", "N", "S", "S", "E", "E"], "product": ["a", "b"] * 3,
                  "sales": [25.0, 40.0, 10.0, 15.0, 30.0, 20.0]})


def bar_spans(svg, value_on_x):
    """(start, end) of each bar along its value axis, in pixels."""
    return sorted((f(r, "x"), f(r, "x") + f(r, "width")) if value_on_x else (f(r, "y"), f(r, "y") + f(r, "height"))
                  for r in marks(tree(svg), "rect"))


@pytest.mark.parametrize("value, category", [("x", "y"), ("y", "x")])
@pytest.mark.parametrize("offset", ["zero", "normalize", "center"])
def test_a_stack_on_the_value_channel_stacks_either_axis(value, category, offset):
    by_channel = core.ChartSpec(mark="bar", color="product", **{category: "region",
                                value: core.EncodingSpec("sales", stack=offset)})
    by_position = core.ChartSpec(mark="bar", color="product", position={"type": "stack", "offset": offset},
                                 **{category: "region", value: "sales"})
    plain = core.ChartSpec(mark="bar", color="product", **{category: "region", value: "sales"})
    stacked = render(by_channel, SALES)
    assert stacked == render(by_position, SALES)
    assert bar_spans(stacked, value == "x") != bar_spans(render(plain, SALES), value == "x")


R = pa.table({"k": ["a", "b", "c"], "v": [1.0, 2.0, 3.0], "r": [-0.6, 0.2, 1.0]})


def colour_bar(kind, domain=(-1, 1), extra=None):
    scale = {"type": kind, **({"domain": list(domain)} if domain else {}), **(extra or {})}
    root = tree(render(core.ChartSpec(mark="bar", x="k", y="v", color=core.EncodingSpec("r", "Q", scheme="rdbu",
                                                                                         scale=scale)), R))
    fills = [r.get("fill") for r in marks(root, "rect")]
    labels = [t.text for t in root.iter(SVG + "text")]
    return fills, labels


@pytest.mark.parametrize("kind, extra", [("linear", None), ("sqrt", None), ("pow", None), ("symlog", None),
                                         ("log", None), ("quantize", None), ("diverging", None)])
def test_a_colour_domain_holds_for_every_scale_type(kind, extra):
    fills, labels = colour_bar(kind, extra=extra)
    if kind in ("sqrt", "pow", "symlog"):  # (the colours along the scale's curve, over the same domain)
        assert fills != colour_bar("sequential")[0]
    else:  # (a log over a domain that reaches 0, and a quantize without colours, are named and drawn evenly)
        assert (fills, labels) == colour_bar("sequential")
    assert fills != colour_bar("linear", domain=None)[0]
    # (the bar's labels, read as numbers: "-1.0" and "-1" alike)
    read = {float(t) for t in labels[labels.index("r") + 1:]}
    assert -1 in read and 1 in read and -0.6 not in read


T4 = pa.table({"k": ["a", "b", "c", "d"], "v": [3.0, 5.0, 2.0, 4.0], "g": ["x", "y", "x", "y"]})


def text_fills(spec):
    return [t.get("fill") for t in tree(render(spec, T4)).iter(SVG + "text") if t.text in ("a", "b", "c", "d")][-4:]


@pytest.mark.parametrize("extra, expected", [
    ({}, ["#1f2937"] * 4),  # the theme's font colour
    ({"mark_style": {"fill": "#ffffff"}}, ["#ffffff"] * 4),
    ({"mark_style": {"fill": "red"}}, ["#ff0000"] * 4),
    ({"color": "g"}, ["#2563eb", "#dc2626", "#2563eb", "#dc2626"]),  # the legend's colours
    ({"color": "g", "mark_style": {"fill": "#ffffff"}}, ["#ffffff"] * 4),  # the style's fill wins
])
def test_text_marks_take_their_colour(extra, expected):
    assert text_fills(core.ChartSpec(mark="text", x="k", y="v", text="k", **extra)) == expected


@pytest.mark.parametrize("viewport", [(240.0, 180.0), (400.0, 300.0), (1600.0, 1000.0)])
def test_a_coloured_text_inside_its_flipped_bar_reads_on_it(viewport):
    # the longest bar reaches the end of the plot, so its label stands inside its end: in the
    # bar's own colour it would vanish
    t = pa.table({"k": ["a", "b", "c", "d"], "v": [40.0, 25.0, 32.0, 20.0], "g": ["x", "y", "x", "y"]})
    spec = core.ChartSpec(mark="bar", x="k", y="v", color="g", coord="flip",
                          layers=[{"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "v"}}}])
    root = tree(render(spec, t, viewport=viewport))
    fills = {e.text: e.get("fill") for e in root.iter(SVG + "text") if e.get("dominant-baseline") == "central"}
    bar = "#2563eb"
    assert bar in {r.get("fill") for r in marks(root, "rect")}
    dark, light = sorted([luminance(fills["40"]), luminance(bar)])
    assert (light + 0.05) / (dark + 0.05) >= 3
    assert fills["25"] == "#1f2937"  # past the end of a shorter bar: a layer that inherits the colour keeps the font's


LABELLED = pa.table({"k": ["a", "a", "b", "b"], "g": ["u", "v", "u", "v"], "v": [3.0, 4.0, 2.0, 5.0],
                     "lab": ["p", "q", "r", "s"]})
UNDER = {  # a chart coloured by a field, with a text layer over its marks
    "rect": dict(mark="rect", x="k", y="g", color=core.EncodingSpec("v", scheme="viridis")),
    "arc": dict(mark="arc", x="lab", y="v", color="lab", coord={"kind": "polar", "theta": "y"}),
    "stacked bar": dict(mark="bar", x="k", y=core.EncodingSpec("v", stack="zero"), color="g"),
    "dodged bar": dict(mark="bar", x="k", y="v", color="g", position={"type": "dodge"}),
    "point": dict(mark="point", x="v", y="k", color="g"),
}
FONT, GROUND = "#1f2937", "#faf7f2"


def label_fills(root):
    """The fill of each label as the text layer draws it (before the legend names the same words)."""
    fills = {}
    for t in root.iter(SVG + "text"):
        if t.text in ("p", "q", "r", "s"):
            fills.setdefault(t.text, t.get("fill"))
    return fills


@pytest.mark.parametrize("under, flip", [(u, f) for u in UNDER for f in (False, True) if not (f and u == "arc")])
@pytest.mark.parametrize("own", [False, True], ids=["inherited colour", "layer colour"])
def test_a_text_layer_takes_the_colour_channel_only_when_it_names_it(under, flip, own):
    kw = dict(UNDER[under])
    if flip:
        kw["coord"] = "flip"
    text = {"text": {"field": "lab"}}
    if own:
        text["color"] = {"field": kw["color"].field if isinstance(kw["color"], core.EncodingSpec) else kw["color"]}
    spec = core.ChartSpec(**kw, layers=[{"mark": kw["mark"]}, {"mark": "text", "encoding": text}])
    root = tree(render(spec, LABELLED))
    fills = label_fills(root)
    assert len(fills) == 4
    painted = {el.get("fill") for tag in ("rect", "path", "circle") for el in marks(root, tag)} - {None, "none"}
    # (a text standing on a mark that its colour does not read on takes the first of the font's,
    # the page's, black and white that reads there)
    reads = {FONT, GROUND, "#000000", "#ffffff"}
    if own:  # the channel's colours (or, on a mark of its own colour, what reads on it)
        assert set(fills.values()) <= painted | reads
        if under in ("rect", "arc", "point"):  # each stands on its own row's mark, of the very colour it names
            assert set(fills.values()) <= reads
        elif under == "stacked bar":  # those on their own segments read on them; one past the stack keeps its own
            assert set(fills.values()) & reads
        else:
            assert len(set(fills.values()) & painted) >= 2
    elif under == "rect":  # on cells: the colours the rect's own cell labels take
        cells = core.ChartSpec(**kw, text="lab")
        assert fills == label_fills(tree(render(cells, LABELLED)))
        assert set(fills.values()) == {FONT, GROUND}
    elif (flip and "bar" in under) or under in ("arc", "point"):  # the font's, or what reads on the mark under it
        assert set(fills.values()) <= reads
    else:
        assert set(fills.values()) == {FONT}

@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("interpolate", [None, "step"])
def test_a_series_of_one_row_stands_as_a_dot_of_its_colour(flip, interpolate):
    t = pa.table({"x": [1.0, 2.0, 3.0, 1.0, 2.0, 3.0, 2.5], "y": [1.0, 2.0, 3.0, 2.0, 3.0, 4.0, 3.5],
                  "s": ["a"] * 3 + ["b"] * 3 + ["one"]})
    doc = {"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "s"}}}
    if flip:
        doc["coord"] = {"kind": "flip"}
    if interpolate:
        doc["mark_style"] = {"interpolate": interpolate}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart(doc), t))
    assert caught == []
    dots = marks(root, "circle")
    assert len(dots) == 1
    lines = marks(root, "polyline") + marks(root, "path")
    strokes = {l.get("stroke") for l in lines}
    assert len(strokes) == 2 and dots[0].get("fill") not in strokes
    # the dot takes the colour its legend entry shows, at the row's place within the plot
    legend_fills = {c.get("fill") for c in root.iter(SVG + "circle") if c not in dots}
    assert dots[0].get("fill") in legend_fills
    x, y, w, h = plot_rect(root)
    assert x < f(dots[0], "cx") < x + w and y < f(dots[0], "cy") < y + h
