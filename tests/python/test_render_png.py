"""render_png: the chart's SVG rasterised at the canvas size times the config's scale, decoded
with Pillow; equal, byte for byte, to rasterize_svg of render_svg's text."""
import io
import json
import struct
import warnings
import zlib

import numpy as np
import pyarrow as pa
import pytest
from PIL import Image

import _tarvex_testing as tt
import tarvex._core as core
from render_helpers import NS, SVG, clip_groups, tree

POINT = core.ChartSpec(mark="point", x="x", y="y")
# A one-pixel red PNG.
PIXEL_URL = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==")
T = pa.table({"x": [1.0, 2.0, 3.0], "y": [3.0, 1.0, 2.0], "c": ["a", "b", "c"]})


def chart(doc):
    return core.ChartSpec.from_json(json.dumps(doc))


def pixels(png):
    img = Image.open(io.BytesIO(png))
    assert img.format == "PNG" and img.mode == "RGBA"
    return np.asarray(img).astype(np.int32)


def png_and_svg(spec, data, viewport=(400.0, 300.0), **kw):
    png = core.render_png(spec, data, viewport=viewport, **kw)
    svg = core.render_svg(spec, data, viewport=viewport, **kw)
    return png, svg


def fill_rgb(el):
    f = el.get("fill")
    assert f.startswith("#") and len(f) == 7
    return [int(f[k:k + 2], 16) for k in (1, 3, 5)]


# ---------------------------------------------------------------- sizes

@pytest.mark.parametrize("viewport, config, size", [
    ((640.0, 480.0), {}, (1280, 960)),
    ((640.0, 480.0), {"scale": 1.0}, (640, 480)),
    ((401.0, 300.0), {"scale": 1.5}, (602, 450)),      # 601.5 rounds away from zero
    ((401.0, 300.0), {"scale": 1.25}, (501, 375)),     # 501.25 rounds down
    ((400.0, 300.0), {"width": 100.5, "height": 80.5, "scale": 1.0}, (101, 81)),  # halves away from zero
    ((400.0, 300.0), {"width": 333.3, "scale": 3}, (1000, 900)),
])
def test_size_is_the_canvas_times_scale_rounded(viewport, config, size):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        png = core.render_png(POINT, T, viewport=viewport, config=config)
    ihdr = png[8:33]
    assert ihdr[4:8] == b"IHDR"
    assert struct.unpack(">IIBBBBB", ihdr[8:21]) == (*size, 8, 6, 0, 0, 0)
    assert Image.open(io.BytesIO(png)).size == size


@pytest.mark.parametrize("config", [{"scale": 0.001}, {"scale": 1e4}, {"width": 1e6, "scale": 1.0}])
def test_an_image_of_no_pixels_or_too_many_fails_cleanly(config):
    with pytest.raises(ValueError) as info:
        core.render_png(POINT, T, viewport=(400.0, 300.0), config=config)
    assert str(info.value) == "PNG rasterization failed: pixmap allocation"


def test_the_stream_is_one_valid_zlib_stream_in_idat_chunks():
    rng = np.random.default_rng(1)
    t = pa.table({"x": rng.normal(size=3000), "y": rng.normal(size=3000)})
    png = core.render_png(POINT, t, viewport=(700.0, 500.0))
    pos, idat, kinds = 8, b"", []
    while pos < len(png):
        (n,) = struct.unpack(">I", png[pos:pos + 4])
        kind, data = png[pos + 4:pos + 8], png[pos + 8:pos + 8 + n]
        assert struct.unpack(">I", png[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + data)
        kinds.append(kind)
        idat += data if kind == b"IDAT" else b""
        pos += 12 + n
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND" and set(kinds[1:-1]) == {b"IDAT"}
    d = zlib.decompressobj()
    raw = d.decompress(idat)
    assert d.eof and d.unused_data == b""            # one stream, ended, checksum verified by zlib
    assert len(raw) == 1000 * (1400 * 4 + 1)
    assert set(raw[::1400 * 4 + 1]) <= {0, 2}          # rows unfiltered or Up


@pytest.mark.parametrize("w, h", [(1, 5000), (20000, 3), (7, 1), (333, 777)])
def test_bands_of_any_shape_decode_to_the_drawn_pixels(w, h):
    # pixel-aligned stripes: a green column band and a half-transparent blue row band on red
    gx, gw = w // 3, max(1, w // 3)
    by, bh = h // 2, max(1, h // 4)
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}">'
           f'<rect width="{w}" height="{h}" fill="#ff0000"/>'
           f'<rect x="{gx}" width="{gw}" height="{h}" fill="#00ff00"/>'
           f'<rect y="{by}" width="{w}" height="{bh}" fill="#0000ff" fill-opacity="0.5"/></svg>')
    expected = np.zeros((h, w, 4))
    expected[...] = [255, 0, 0, 255]
    expected[:, gx:gx + gw] = [0, 255, 0, 255]
    expected[by:by + bh, :, :3] = expected[by:by + bh, :, :3] * 0.5 + np.array([0, 0, 255]) * 0.5
    a = pixels(core.rasterize_svg(svg, scale=1.0))
    assert a.shape == (h, w, 4)
    assert np.abs(a - expected).max() <= 1


# ---------------------------------------------------------------- what it shows

def test_colours_at_mark_centres():
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [1.0, 3.0, 2.0, 4.0], "c": ["a", "b", "c", "d"]})
    spec = core.ChartSpec(mark="point", x="x", y="y", color="c", size="y")
    png, svg = png_and_svg(spec, t, config={"scale": 2.0, "embed_fonts": False})
    a = pixels(png)
    circles = clip_groups(tree(svg))[0].xpath(".//s:circle", namespaces=NS)
    assert len(circles) == 4 and len({c.get("fill") for c in circles}) == 4
    for c in circles:
        x, y = float(c.get("cx")) * 2, float(c.get("cy")) * 2
        assert a[int(y), int(x)].tolist() == [*fill_rgb(c), 255]


def test_colours_at_bar_centres_and_clipping():
    t = pa.table({"c": ["p", "q", "r"], "v": [3.0, -2.0, 5.0]})
    spec = core.ChartSpec(mark="bar", x="c", y="v", color="c")
    png, svg = png_and_svg(spec, t, config={"scale": 1.5, "embed_fonts": False})
    a = pixels(png)
    root = tree(svg)
    bars = clip_groups(root)[0].xpath(".//s:rect", namespaces=NS)
    assert len(bars) == 3
    for b in bars:
        x = (float(b.get("x")) + float(b.get("width")) / 2) * 1.5
        y = (float(b.get("y")) + float(b.get("height")) / 2) * 1.5
        assert a[int(y), int(x)].tolist() == [*fill_rgb(b), 255]
    # nothing of a mark leaves the plot's clip rectangle
    clip = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    cx0, cy0 = float(clip.get("x")) * 1.5, float(clip.get("y")) * 1.5
    assert not any((a[:int(cy0) - 1, int(cx0) + 5:, :3] == fill_rgb(b)).all(axis=-1).any() for b in bars)


def ink(region, background):
    return int((np.abs(region[..., :3] - np.array(background)).max(axis=-1) > 80).sum())


def test_text_ink_where_the_labels_are():
    png, svg = png_and_svg(POINT, T, config={"scale": 2.0, "embed_fonts": False})
    a = pixels(png)
    root = tree(svg)
    bg = fill_rgb(root[0])
    labels = [t for t in root.iter(SVG + "text") if t.text and t.text.strip()]
    assert labels
    for t in labels:
        x, y = float(t.get("x")) * 2, float(t.get("y")) * 2
        anchor = t.get("text-anchor")
        x0 = x - 40 if anchor == "end" else x - 20 if anchor == "middle" else x
        region = a[max(0, int(y) - 24):int(y) + 10, max(0, int(x0)):int(x0) + 40]
        assert ink(region, bg) > 15, t.text
    # an empty corner of the canvas has none
    assert ink(a[:20, -40:], bg) == 0


def test_an_opaque_background_covers_every_pixel():
    png = core.render_png(POINT, T, viewport=(200.0, 100.0), config={"background": "#123456"})
    a = pixels(png)
    assert (a[..., 3] == 255).all() and a[0, 0].tolist() == [0x12, 0x34, 0x56, 255]


# ---------------------------------------------------------------- the same as rasterising the SVG

def wide(count, seed=3, **cols):
    rng = np.random.default_rng(seed)
    return pa.table({"x": rng.normal(size=count), "y": rng.normal(size=count), **cols})


NAMES = [f"n{i}" for i in range(1500)]
CASES = {
    "scatter": (POINT, wide(2000), {}),
    "scatter, no font, scale 1.5": (POINT, wide(500), {"config": {"embed_fonts": False, "scale": 1.5}}),
    "tooltips and links": (core.ChartSpec(mark="point", x="x", y="y", tooltip="n", href="u", description="n"),
                           wide(1500, n=NAMES, u=[None if i % 3 else f"https://e/{i}" for i in range(1500)]), {}),
    "rows without a node": (POINT, pa.table({"x": [1.0, None, 3.0, float("nan"), 5.0],
                                             "y": [1.0, 2.0, None, 4.0, 5.0]}), {}),
    "colour, size, shape, opacity": (
        core.ChartSpec(mark="point", x="x", y="y", color="c", size="s", shape="c", opacity="s"),
        wide(600, c=[f"k{i % 5}" for i in range(600)], s=np.arange(600.0)), {}),
    "continuous colour": (core.ChartSpec(mark="point", x="x", y="y", color="s"), wide(300, s=np.arange(300.0)), {}),
    "bars": (core.ChartSpec(mark="bar", x="c", y="v"),
             pa.table({"c": [f"c{i}" for i in range(40)], "v": np.sin(np.arange(40.0)) * 5}), {}),
    "horizontal bars": (core.ChartSpec(mark="bar", x="v", y="c"),
                        pa.table({"c": ["a", "b", "c"], "v": [1.0, 2.0, 3.0]}), {}),
    "lines": (core.ChartSpec(mark="line", x="x", y="y", color="c"),
              pa.table({"x": np.arange(200.0), "y": np.cos(np.arange(200.0) / 9), "c": ["a", "b"] * 100}), {}),
    "area": (core.ChartSpec(mark="area", x="x", y="y"), pa.table({"x": np.arange(50.0), "y": np.arange(50.0) ** 0.5}),
             {}),
    "huge and tiny values": (POINT, pa.table({"x": [1e300, -1e300, 0.0, 1e-300], "y": [1.0, 2.0, 3.0, 4.0]}), {}),
    "facets": (chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                      "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}}),
               wide(400, g=["a", "b", "c", "d"] * 100), {}),
    "polar bars": (chart({"mark": "bar", "encoding": {"x": {"field": "c"}, "y": {"field": "v"}},
                          "coord": {"kind": "polar"}}),
                   pa.table({"c": ["a", "b", "c"], "v": [1.0, 2.0, 3.0]}), {}),
    "background and config": (POINT, wide(100), {"config": {"background": "#00000080", "scale": 0.75,
                                                            "width": 300}}),
    "chart config": (POINT, wide(100), {"chart_config": {"grid": {"x": False}}, "theme": {"point_size": 200}}),
    "text": (chart({"mark": "text", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "text": {"field": "c"},
                                                 "angle": {"field": "x"}}}), T, {}),
    "labels with leader lines": (chart({"mark": "label", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                                                      "text": {"field": "c"}},
                                        "mark_style": {"dx": 10, "dy": -20, "leader_line": True}}), T, {}),
    "heat map with cell labels": (
        chart({"mark": "rect", "encoding": {"x": {"field": "a"}, "y": {"field": "b"}, "color": {"field": "v"},
                                            "text": {"field": "v"}}}),
        pa.table({"a": ["p", "q", "r", "s"] * 3, "b": [k for k in "uvw" for _ in range(4)],
                  "v": [float(i) for i in range(12)]}), {}),
    "arcs": (chart({"mark": "arc", "encoding": {"x": {"field": "c"}, "y": {"field": "y"}, "color": {"field": "c"}},
                    "coord": {"kind": "polar"}}), T, {}),
    "pictures": (chart({"mark": "image", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "url": {"field": "u"}}}),
                 T.append_column("u", pa.array([PIXEL_URL, None, "https://example.com/a.png"])), {}),
    "ribbon": (chart({"mark": "ribbon", "encoding": {"x": {"field": "x"}, "y": {"field": "lo"}, "y2": {"field": "hi"}}}),
               pa.table({"x": [3.0, 1.0, 2.0, 4.0], "lo": [1.0, 2.0, 1.0, 0.5], "hi": [3.0, 4.0, 5.0, 6.0]}), {}),
    "polygons": (chart({"mark": "polygon", "encoding": {"x": {"field": "x"}, "y": {"field": "y"},
                                                        "color": {"field": "id"}}, "mark_style": {"detail": "id"}}),
                 pa.table({"x": [0.0, 1.0, 0.0, 1.0, 2.0, 1.0], "y": [0.0, 0.0, 1.0, 0.0, 0.0, 1.0],
                           "id": ["a", "a", "a", "b", "b", "b"]}), {}),
    "map": (chart({"mark": "geoshape", "coord": {"kind": "geo", "projection": "mercator"}}),
            pa.table({"__geometry__": [json.dumps(g) for g in (
                {"type": "Polygon", "coordinates": [[[0, 0], [20, 0], [20, 10], [0, 10], [0, 0]]]},
                {"type": "Point", "coordinates": [5, 5]})]}), {}),
    "stacked bars": (chart({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"},
                                                        "color": {"field": "s"}}, "position": {"type": "stack"}}),
                     pa.table({"k": ["a", "a", "b", "b"], "v": [1.0, 2.0, 3.0, 1.5], "s": ["u", "w", "u", "w"]}), {}),
    "annotations, broken axis, secondary axis, inset": (
        chart({"mark": "point", "encoding": {"x": {"field": "x", "scale": {"type": "linear", "domain": [0, 10]}},
                                             "y": {"field": "y", "scale": {"type": "linear", "domain": [0, 100]}}}}),
        pa.table({"x": [1.0, 2.0, 3.0, 8.0], "y": [10.0, 50.0, 90.0, 30.0], "z": [1.0, 2.0, 3.0, 4.0]}),
        {"chart_config": {
            "annotations": [{"type": "text", "x": 5, "y": 50, "text": "note"},
                            {"type": "rect", "x1": 1, "y1": 10, "x2": 3, "y2": 40},
                            {"type": "image", "x": 2, "y": 60, "src": PIXEL_URL}],
            "structural": [{"type": "break_axis", "axis": "y", "gaps": [[40, 60]]},
                           {"type": "secondary_y", "field": "z"},
                           {"type": "inset", "bounds": [0.6, 0.05, 0.95, 0.4],
                            "svg": '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">'
                                   '<rect id="r" width="20" height="10" fill="#ff0000"/>'
                                   '<circle cx="5" cy="5" r="3"/><g data-tarvex-run="0"/></svg>'}]}}),
    "many points, some of radius 0": (
        chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "size": {
            "field": "z", "scale": {"type": "linear", "domain": [0, 3], "range": [0, 60]}}}}),
        wide(6000, z=np.arange(6000.0) % 4), {}),
    "many symbols, rotated, with tooltips": (
        chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "shape": {"field": "c"},
                                             "angle": {"field": "a"}, "tooltip": {"field": "c"}}}),
        wide(6000, c=[f"k{i % 7 // 2}" for i in range(6000)], a=[30.0 * (i % 5 // 3) for i in range(6000)]), {}),
    "many symbols of every shape, coloured and sized": (
        chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "shape": {"field": "c"},
                                             "color": {"field": "c"}, "size": {"field": "s"}}}),
        wide(9000, c=[f"k{i * 7 % 8}" for i in range(9000)], s=np.arange(9000.0) % 5), {}),
    "many hollow symbols of every shape, coloured": (
        chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "shape": {"field": "c"},
                                             "color": {"field": "c"}}, "mark_style": {"filled": False}}),
        wide(3000, c=[f"k{i * 5 % 8}" for i in range(3000)]), {}),
    "ticks and rules, some with tooltips": (
        chart({"mark": "tick", "encoding": {"x": {"field": "x"}, "y": {"field": "c"}, "color": {"field": "c"}},
               "layers": [{"mark": "tick", "encoding": {"x": {"field": "x"}, "y": {"field": "c"}, "color": {"field": "c"}}},
                          {"mark": "rule", "encoding": {"x": {"field": "y"}, "tooltip": {"field": "c"}}}]}),
        wide(6000, c=[f"k{i % 3}" for i in range(6000)]), {}),
    "points stroked at a width each": (
        chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "stroke_width": {"field": "w"}}}),
        wide(4000, w=np.arange(4000.0) % 997 / 331), {}),
    "many dashed rules with round ends": (
        chart({"mark": "rule", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "y2": {"field": "y2"}},
               "mark_style": {"stroke_cap": "round"}}),
        wide(6000, y2=np.sin(np.arange(6000.0))), {}),
    "many sized symbols, past the stamps' memory": (
        chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "shape": {"field": "c"},
                                             "size": {"field": "s", "scale": {"type": "linear", "range": [200, 780]}}}}),
        wide(20000, c=[f"k{i * 7 % 8}" for i in range(20000)], s=np.random.default_rng(4).random(20000)), {}),
    "many squares": (chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                            "mark_style": {"shape": "square", "opacity": 0.5}}), wide(20000), {}),
    "jittered points": (chart({"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}},
                               "position": {"type": "jitter", "axis": "x", "width": 0.5, "seed": 3}}),
                        pa.table({"k": ["a", "b"] * 300, "v": np.arange(600.0)}), {}),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_equals_rasterize_svg_of_render_svg(name):
    spec, data, kw = CASES[name]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        png = core.render_png(spec, data, viewport=(400.0, 300.0), **kw)
        svg = core.render_svg(spec, data, viewport=(400.0, 300.0), **kw)
    scale = kw.get("config", {}).get("scale", 2.0)
    assert png == core.rasterize_svg(svg, scale=scale)


ONE_CPU_CHILD = """
import hashlib, os, sys
os.sched_setaffinity(0, {cpus})
import pyarrow.feather as feather
import tarvex._core as core
for spec, data in zip({specs!r}, {data!r}):
    png = core.render_png(core.ChartSpec.from_json(spec), feather.read_table(data), viewport=(400.0, 300.0))
    print(hashlib.sha256(png).hexdigest())
"""


@pytest.mark.skipif(not hasattr(__import__("os"), "sched_setaffinity"), reason="no affinity masks here")
def test_markers_past_many_keys_are_the_same_on_one_cpu(tmp_path):
    # Past 1,024 marker keys a batch of markers makes the stamps it lacks in marker order once it
    # is looked at, up to the stamps' memory (cairo draws the markers after that): the same
    # bytes on the calling thread alone as on the pool.
    import hashlib
    import os
    import subprocess
    import sys

    import pyarrow.feather as feather

    names = ["many symbols of every shape, coloured and sized", "many sized symbols, past the stamps' memory"]
    specs, data, mine = [], [], []
    for k, name in enumerate(names):
        spec, table, _ = CASES[name]
        specs.append(spec.to_json())
        data.append(str(tmp_path / f"{k}.feather"))
        feather.write_feather(table, data[-1])
        mine.append(hashlib.sha256(core.render_png(spec, table, viewport=(400.0, 300.0))).hexdigest())
    cpus = sorted(os.sched_getaffinity(0))[:1]
    out = subprocess.run([sys.executable, "-c", ONE_CPU_CHILD.format(cpus=cpus, specs=specs, data=data)],
                         capture_output=True, text=True, env=os.environ, check=True)
    assert out.stdout.split() == mine


def texts_among_shapes(count=400, seed=8):
    """SVG text: many texts of every kind among shapes and groups. Opaque fills, also under
    rectangular clips, some off the image; translucent, stroked and gradient-filled texts;
    texts in runs of tspans, rotated, or under a round clip."""
    rng = np.random.default_rng(seed)
    words = ["a", "Wg", "0.5118", "γδ", "ℓ1", "", " ", "MMMM"]
    kinds = [
        'fill="#1f2937"', 'fill="#1f2937"', 'fill="#b91c1c"', 'fill="#1f2937" opacity="0.6"',
        'fill="#1f2937" fill-opacity="0.5"', 'fill="#0000ff80"', 'fill="#fff" stroke="#000" stroke-width="0.7"',
        'fill="none" stroke="#065f46"', 'fill="url(#g)"', 'fill="#1f2937" transform="rotate(-30 150 100)"',
        'fill="#1f2937" clip-path="url(#round)"', 'fill="#7c3aed" font-weight="700"',
    ]
    parts = []
    for i in range(count):
        x, y = rng.uniform(-20, 320), rng.uniform(-10, 215)
        if i % 3 == 0:
            parts.append(f'<rect x="{x - 6:.3f}" y="{y - 5:.3f}" width="12.5" height="7.25" fill="#9ca3af"/>')
        word = words[rng.integers(len(words))]
        size = [7, 9.5, 11, 14][rng.integers(4)]
        text = f'<text x="{x:.3f}" y="{y:.3f}" font-size="{size}" {kinds[rng.integers(len(kinds))]}>{word}</text>'
        if i % 17 == 0:
            text = (f'<text x="{x:.3f}" y="{y:.3f}" font-size="{size}" fill="#111">{word}'
                    f'<tspan fill="#dc2626">b</tspan><tspan stroke="#000" stroke-width="0.5">c</tspan>'
                    f'<tspan dy="4" fill-opacity="0.5">d</tspan></text>')
        parts.append(text)
        if i % 50 == 49:
            parts.append('<circle cx="150" cy="100" r="30" fill="#22c55e" opacity="0.5"/>')
    half = len(parts) // 2
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200"><defs>'
            '<linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/>'
            '</linearGradient><clipPath id="box"><rect x="40.3" y="30.6" width="200.45" height="120.2"/></clipPath>'
            '<clipPath id="round"><circle cx="150" cy="100" r="80"/></clipPath></defs>'
            '<rect width="300" height="200" fill="#faf7f2"/>' + "".join(parts[:half]) +
            '<g clip-path="url(#box)">' + "".join(parts[half:]) + "</g>"
            '<g opacity="0.7">' + "".join(parts[:40]) + "</g></svg>")


def heat_map(side):
    cells = [(i, j) for i in range(side) for j in range(side)]
    return pa.table({"a": [f"a{i:02d}" for i, _ in cells], "b": [f"b{j:02d}" for _, j in cells],
                     "v": [((i * 7 + j * 13) % 101) / 100 for i, j in cells]})


TEXT_MARKS = wide(3000, c=["abc"[i % 3] for i in range(3000)], k=[f"k{i % 4}" for i in range(3000)],
                  o=[(i % 10) / 10 for i in range(3000)], a=[(i % 7) * 30.0 - 90 for i in range(3000)])
THREAD_CASES = {
    "points with opacity": lambda: core.render_svg(core.ChartSpec(mark="point", x="x", y="y", opacity="x"),
                                                   wide(20000), viewport=(500.0, 400.0)),
    "many text marks": lambda: core.render_svg(core.ChartSpec(mark="text", x="x", y="y", text="c", color="k"),
                                               TEXT_MARKS, viewport=(500.0, 400.0)),
    "rotated text marks": lambda: core.render_svg(core.ChartSpec(mark="text", x="x", y="y", text="c", angle="a"),
                                                  TEXT_MARKS.slice(0, 1000), viewport=(500.0, 400.0)),
    "translucent text marks": lambda: core.render_svg(core.ChartSpec(mark="text", x="x", y="y", text="c", opacity="o"),
                                                      TEXT_MARKS.slice(0, 1000), viewport=(500.0, 400.0)),
    "heat map with cell labels": lambda: core.render_svg(
        core.ChartSpec(mark="rect", x="a", y="b", color="v", text="v"), heat_map(30), viewport=(500.0, 400.0)),
    "texts among shapes": texts_among_shapes,
}


@pytest.mark.parametrize("name, scale", [("points with opacity", 2.0)] + [
    (name, scale) for name in list(THREAD_CASES)[1:] for scale in (0.75, 1.0, 1.5, 2.0)])
def test_the_bytes_do_not_depend_on_the_thread_count(name, scale):
    # The test module holds a rasteriser and a worker pool of its own, which it caps. On one
    # thread every text is filled by cairo on the target; on more, text fills in an opaque
    # colour are drawn on the pool and their coverage applied in order.
    svg = THREAD_CASES[name]()
    try:
        tt.set_worker_limit(1)
        one = tt.rasterize_svg(svg, scale)
        tt.set_worker_limit(3)
        three = tt.rasterize_svg(svg, scale)
    finally:
        tt.set_worker_limit(0)
    assert one == three == tt.rasterize_svg(svg, scale) == core.rasterize_svg(svg, scale=scale)


# ---------------------------------------------------------------- the entry point

def test_warnings_are_forwarded_and_a_raising_filter_drops_the_png():
    t = pa.table({"x": [float(i) for i in range(12)], "y": [float(i) for i in range(12)],
                  "c": [f"k{i}" for i in range(12)]})
    spec = core.ChartSpec(mark="point", x="x", y="y", color="c")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        png = core.render_png(spec, t, viewport=(300.0, 200.0))
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert [str(w.message) for w in caught][0] == "ColorPaletteOverflowed { categories: 12 }"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="^ColorPaletteOverflowed"):
            core.render_png(spec, t, viewport=(300.0, 200.0))


def test_signature_and_result_type():
    assert core.render_png.__text_signature__ == (
        "(spec, data, *, viewport, theme=None, config=None, chart_config=None)")
    assert type(core.render_png(POINT, T, viewport=(150.0, 150.0))) is bytes
    names = core.__all__
    assert names.index("render_png") == names.index("render_svg") + 1
    assert names.index("render_interactive") == names.index("render_png") + 1
    assert names.index("rasterize_svg") == names.index("render_interactive") + 1


@pytest.mark.parametrize("fn", [core.render_png, core.render_interactive])
@pytest.mark.parametrize("kw, exc, text", [
    (dict(viewport="400x300"), TypeError, "argument 'viewport': 'str' object is not an instance of 'tuple'"),
    (dict(viewport=(1.0, 2.0, 3.0)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (dict(viewport=(400.0, "a")), TypeError, "argument 'viewport': must be real number, not str"),
    (dict(viewport=(400.0, 300.0), theme=[1]), TypeError,
     "argument 'theme': expected a dict of the theme keys it changes, as {\"background\": \"#1f2430\", \"font_color\": "
     "\"#e5e7eb\"} (a dark page and light text); got a list"),
    (dict(viewport=(400.0, 300.0), config={"embed_fonts": 1}), TypeError, "config.embed_fonts: expected True or False; got 1"),
    (dict(viewport=(400.0, 300.0), config={"background": " #zzz "}), ValueError,
     "config background: invalid color string: '#zzz' (expected one of the 148 CSS color names, #rgb / #rgba / "
     "#rrggbb / #rrggbbaa, or none / transparent for no paint; functional forms such as rgb(...) are not read)"),
    (dict(viewport=(400.0, 300.0), config={"scale": -1.0}), ValueError,
     "config scale must be a finite number above 0, got -1"),
    (dict(viewport=(400.0, 300.0), chart_config={"title": 5}), ValueError,
     'chart_config.title: expected title settings: a dict, as {"font_size": 16, "anchor": "start"}; got 5'),
    (dict(viewport=(-1.0, 300.0)), ValueError, "invalid viewport: width=-1, height=300 (both must be > 0)"),
    (dict(), TypeError, None),
])
def test_argument_errors_as_render_svg(fn, kw, exc, text):
    with pytest.raises(exc) as info:
        fn(POINT, T, **kw)
    if text is not None:
        assert str(info.value) == text
    with pytest.raises(exc) as svg_info:
        core.render_svg(POINT, T, **kw)
    assert str(svg_info.value) == str(info.value).replace(fn.__name__, "render_svg")


@pytest.mark.parametrize("fn", [core.render_png, core.render_interactive])
def test_data_errors(fn):
    with pytest.raises(ValueError) as info:
        fn(POINT, [1, 2], viewport=(400.0, 300.0))
    assert str(info.value).startswith("data: got a list; a chart draws the rows of a table")
    with pytest.raises(ValueError) as info:
        fn(POINT, pa.RecordBatchReader.from_batches(T.schema, []), viewport=(400.0, 300.0))
    assert str(info.value).startswith("empty record batch stream: this stream gave no batch")
    with pytest.raises(ValueError) as info:
        fn(core.ChartSpec(mark="point", x="nope", y="y"), T, viewport=(400.0, 300.0))
    assert str(info.value).startswith("unknown column 'nope' referenced by an encoding (channel x; the columns are ")
