import base64
import functools
import io
import os
import re
import struct
import time
import zlib

import numpy as np
import pyarrow as pa
import pytest
from PIL import Image

import tarvex._core as core

# Under the sanitizers every memory access is instrumented, and the roads a cost ratio compares
# are instrumented unequally: the ratios below are read on the release build only.
SANITIZED = bool(os.environ.get("TARVEX_SANITIZED"))
from svg_forms import FORMS, NS, doc, panel


def pixels(png):
    img = Image.open(io.BytesIO(png))
    assert img.format == "PNG"
    return np.asarray(img.convert("RGBA")).astype(np.int32)


def raster(svg, scale=1.0):
    return pixels(core.rasterize_svg(svg, scale=scale))


def premultiplied(a):
    return np.concatenate([a[..., :3] * a[..., 3:4] // 255, a[..., 3:4]], axis=-1)


def png_chunks(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, out = 8, []
    while pos < len(png):
        (n,) = struct.unpack(">I", png[pos : pos + 4])
        kind = png[pos + 4 : pos + 8]
        data = png[pos + 8 : pos + 8 + n]
        (crc,) = struct.unpack(">I", png[pos + 8 + n : pos + 12 + n])
        assert crc == zlib.crc32(kind + data)
        out.append((kind, data))
        pos += 12 + n
    return out


# ---------------------------------------------------------------- sizes and pixels


def test_size_is_intrinsic_size_times_scale_and_unpainted_is_transparent():
    png = core.rasterize_svg(doc("", 100, 50))
    a = pixels(png)
    assert a.shape == (100, 200, 4)
    assert (a[..., 3] == 0).all()
    kinds = [k for k, _ in png_chunks(png)]
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND" and set(kinds[1:-1]) == {b"IDAT"}
    ihdr = png_chunks(png)[0][1]
    assert struct.unpack(">IIBBBBB", ihdr) == (200, 100, 8, 6, 0, 0, 0)


@pytest.mark.parametrize(
    "root, size",
    [
        ('width="30" height="20"', (30, 20)),
        ('viewBox="0 0 40 10"', (40, 10)),
        ('width="20" viewBox="0 0 40 10"', (20, 5)),
        ('width="3in" height="12pt"', (288, 16)),
        ("", (100, 100)),
        ('width="100%" height="50%" viewBox="0 0 7 9"', (7, 9)),
        ('width="10.5" height="2.5"', (11, 3)),  # halves round away from zero
    ],
)
def test_intrinsic_size(root, size):
    a = raster(f'<svg xmlns="{NS}" {root}></svg>')
    assert (a.shape[1], a.shape[0]) == size


def test_solid_shapes_centre_colours_and_transparent_surroundings():
    svg = doc(
        '<rect x="10" y="10" width="40" height="30" fill="#2563eb"/>'
        '<circle cx="85" cy="40" r="20" fill="rgb(220, 38, 38)"/>'
        '<rect x="10" y="50" width="40" height="20" fill="red" fill-opacity="0.5"/>'
    )
    a = raster(svg, scale=2.0)
    assert tuple(a[50, 60]) == (0x25, 0x63, 0xEB, 255)
    assert tuple(a[80, 170]) == (220, 38, 38, 255)
    r, g, b, al = a[120, 60]
    assert (r, g, b) == (255, 0, 0) and abs(al - 128) <= 1
    assert a[2, 2, 3] == 0 and a[45 * 2, 110 * 2, 3] == 0
    # the circle's bounding-box corners stay empty
    assert a[(40 - 19) * 2, (85 - 19) * 2, 3] == 0


def test_clip_path_clips_marks():
    svg = doc(panel('<rect x="0" y="0" width="120" height="80" fill="#16a34a"/>', clip=(20, 20, 40, 30)))
    a = raster(svg)
    assert tuple(a[35, 40]) == (0x16, 0xA3, 0x4A, 255)
    for y, x in [(10, 40), (60, 40), (35, 10), (35, 70)]:
        assert a[y, x, 3] == 0


def test_clip_path_clips_stamped_markers():
    marks = "".join(f'<circle cx="{x}" cy="40" r="5" fill="#000000"/>' for x in range(0, 121, 6))
    a = raster(doc(panel(marks, clip=(30.5, 0, 50, 80))), scale=2.0)
    cols = np.nonzero(a[80, :, 3])[0]
    assert cols.min() == 61 and cols.max() == 160
    assert a[80, 61, 3] == 255 and a[80, 160, 3] == 255


def test_group_opacity_blend_and_stroke():
    svg = doc(
        '<rect x="0" y="0" width="60" height="80" fill="#ff0000"/>'
        '<g style="mix-blend-mode:screen"><rect x="30" y="0" width="60" height="80" fill="#00ff00"/></g>'
        '<g opacity="0.25"><rect x="100" y="0" width="20" height="80" fill="#000000"/></g>'
        '<line x1="0" y1="75" x2="120" y2="75" stroke="#0000ff" stroke-width="4" stroke-opacity="0.5"/>'
    )
    a = raster(svg)
    assert tuple(a[40, 45]) == (255, 255, 0, 255)  # red screened with green
    assert tuple(a[40, 75]) == (0, 255, 0, 255)
    assert abs(a[40, 110, 3] - 64) <= 1
    assert abs(a[75, 110, 3] - (64 + 128 - 64 * 128 // 255)) <= 2


def test_gradient_runs_bottom_to_top():
    a = raster(FORMS["gradient"])
    stops = np.array([[0x44, 0x01, 0x54], [0x21, 0x91, 0x8C], [0xFD, 0xE7, 0x25]], dtype=float)
    for row in (12, 25, 40, 55, 68):
        t = (70 - (row + 0.5)) / 60  # the gradient runs from y = 70 (offset 0) up to y = 10
        want = [np.interp(t, [0, 0.5, 1], stops[:, k]) for k in range(3)]
        assert np.abs(a[row, 60, :3] - want).max() <= 3, row


def test_nested_svg_stretches_and_clips_to_its_viewport():
    a = raster(FORMS["nested"])
    # preserveAspectRatio="none": the 50 x 50 box fills 100 x 30
    assert tuple(a[12, 12]) == (0xA8, 0x55, 0xF7, 255)
    assert tuple(a[38, 108]) == (0x22, 0xC5, 0x5E, 255)
    assert a[41, 108, 3] == 0  # the circle is clipped at the viewport
    # meet: a 30 x 30 square centred in 100 x 30
    assert a[60, 40, 3] == 0 and a[60, 60, 3] == 255


def test_embedded_png_and_jpeg_images():
    img = Image.new("RGB", (4, 2), (10, 200, 30))
    img.putpixel((0, 0), (255, 0, 0))
    buf = io.BytesIO()
    img.save(buf, format="PNG")
    url = "data:image/png;base64," + base64.b64encode(buf.getvalue()).decode()
    jbuf = io.BytesIO()
    Image.new("RGB", (8, 8), (0, 0, 255)).save(jbuf, format="JPEG", quality=95)
    jurl = "data:image/jpeg;base64," + base64.b64encode(jbuf.getvalue()).decode()
    svg = doc(
        f'<image x="0" y="0" width="40" height="20" href="{url}"/>'
        f'<image x="60" y="0" width="40" height="40" href="{jurl}"/>'
        f'<image x="0" y="40" width="40" height="40" preserveAspectRatio="none" href="{url}"/>'
    )
    a = raster(svg)
    assert np.abs(a[15, 30, :3] - [10, 200, 30]).max() <= 3
    assert np.abs(a[20, 80, :3] - [0, 0, 255]).max() <= 6
    assert a[30, 20, 3] == 0  # meet: 4 x 2 in 40 x 20 leaves nothing below
    assert a[75, 30, 3] == 255  # none: stretched over 40 x 40


# ---------------------------------------------------------------- text


@pytest.fixture(scope="module")
def inter_advance():
    from pathlib import Path

    from fontTools.ttLib import TTFont

    font = TTFont(Path(__file__).resolve().parents[2] / "data/fonts/Inter-Regular.ttf")
    cmap, hmtx, upem = font.getBestCmap(), font["hmtx"], font["head"].unitsPerEm

    def width(text, size):
        return sum(hmtx[cmap[ord(c)]][0] for c in text) * size / upem

    return width


def ink_columns(a):
    cols = np.nonzero(a[..., 3].max(axis=0) > 40)[0]
    return cols.min(), cols.max()


def ink_rows(a):
    rows = np.nonzero(a[..., 3].max(axis=1) > 40)[0]
    return rows.min(), rows.max()


@pytest.mark.parametrize("anchor, shift", [("start", 0.0), ("middle", 0.5), ("end", 1.0)])
def test_text_is_drawn_where_its_anchor_says(inter_advance, anchor, shift):
    text = "Hello chart"
    w = inter_advance(text, 20)
    svg = doc(f'<text x="100" y="50" font-family="Helvetica" font-size="20" text-anchor="{anchor}" '
              f'fill="#111827">{text}</text>', 200, 80)
    a = raster(svg)
    x0 = 100 - shift * w
    lo, hi = ink_columns(a)
    assert x0 - 1 <= lo <= x0 + 3 and x0 + w - 4 <= hi <= x0 + w + 1
    top, bottom = ink_rows(a)
    assert 34 <= top <= 37 and 49 <= bottom <= 51  # cap height about 0.73 em above the baseline


@pytest.mark.parametrize(
    "baseline, top, bottom",
    [("alphabetic", 35, 49), ("hanging", 51, 65), ("central", 42, 57), ("text-after-edge", 30, 45)],
)
def test_text_dominant_baseline(baseline, top, bottom):
    svg = doc(f'<text x="10" y="50" font-size="20" dominant-baseline="{baseline}">HHH</text>', 100, 100)
    t, b = ink_rows(raster(svg))
    assert abs(t - top) <= 2 and abs(b - bottom) <= 2


def test_text_lines_bold_rotation_and_escapes(inter_advance):
    svg = doc(
        '<text x="10" y="20" font-size="10"><tspan x="10" dy="0">a &lt; b</tspan>'
        '<tspan x="10" dy="1.2em">second</tspan></text>', 100, 60)
    a = raster(svg)
    rows = np.nonzero(a[..., 3].max(axis=1) > 40)[0]
    assert rows.min() < 20 < rows.max() and 28 <= rows.max() <= 35
    # bold is synthesised: same advances, more ink
    normal = raster(doc('<text x="5" y="30" font-size="20">Bold</text>', 100, 40))
    bold = raster(doc('<text x="5" y="30" font-size="20" font-weight="bold">Bold</text>', 100, 40))
    assert bold[..., 3].sum() > 1.1 * normal[..., 3].sum()
    assert abs(ink_columns(bold)[1] - ink_columns(normal)[1]) <= 2
    # rotated text runs downwards
    rot = raster(doc('<text x="50" y="10" font-size="12" transform="rotate(90 50 10)">vertical</text>', 100, 100))
    (r0, r1), (c0, c1) = ink_rows(rot), ink_columns(rot)
    assert r1 - r0 > 3 * (c1 - c0)


# ---------------------------------------------------------------- against CairoSVG


@pytest.mark.parametrize("name", sorted(FORMS))
def test_matches_cairosvg(name):
    cairosvg = pytest.importorskip("cairosvg")
    svg = FORMS[name]
    ours = premultiplied(raster(svg, scale=2.0))
    theirs = premultiplied(pixels(cairosvg.svg2png(bytestring=svg.encode(), scale=2.0)))
    assert ours.shape == theirs.shape
    diff = np.abs(ours - theirs).max(axis=-1)
    assert diff.mean() < 2.0, diff.mean()
    assert (diff > 48).mean() < 0.01, (diff > 48).mean()


def test_many_identical_markers_match_cairosvg():
    cairosvg = pytest.importorskip("cairosvg")
    rng = np.random.default_rng(7)
    pts = rng.uniform([12, 12], [308, 228], size=(400, 2))
    marks = "".join(
        f'<circle cx="{x:.3f}" cy="{y:.3f}" r="3.5" fill="#4c78a8" fill-opacity="0.7" stroke="#ffffff" '
        f'stroke-width="0.5"/>'
        for x, y in pts
    )
    marks += "".join(
        f'<path d="M{x:.3f} {y - 4:.3f} L{x + 4:.3f} {y + 3:.3f} L{x - 4:.3f} {y + 3:.3f} Z" fill="#e45756"/>'
        for x, y in pts[:100]
    )
    svg = doc(panel(marks, clip=(10, 10, 300, 220)), 320, 240)
    ours = premultiplied(raster(svg, scale=2.0))
    theirs = premultiplied(pixels(cairosvg.svg2png(bytestring=svg.encode(), scale=2.0)))
    diff = np.abs(ours - theirs).max(axis=-1)
    assert diff.mean() < 1.5, diff.mean()
    assert (diff > 48).mean() < 0.005


def test_crowded_markers_give_the_bytes_of_markers_composited_a_few_at_a_time(testing):
    # Thousands of markers queued at once are composited in row bands on the worker pool,
    # leaving out what later opaque markers cover; a few hundred at a time (the document cut
    # into groups, a line drawn between them) are composited one after another. Opaque,
    # half-transparent and translucent markers, some crossing the clip's edges.
    rng = np.random.default_rng(11)
    n, parts = 4000, 8
    pts = rng.normal([160, 120], [45, 30], size=(n, 2))
    colours = ["#2563eb", "#dc2626"]
    marks = []
    for i, (x, y) in enumerate(pts):
        extra = ' opacity="0.5"' if i % 7 == 0 else ' fill-opacity="0.6"' if i % 11 == 0 else ""
        marks.append(f'<circle cx="{x:.3f}" cy="{y:.3f}" r="3.5" fill="{colours[i % 3 // 2]}"{extra}/>')
    line = '<line x1="1" y1="1" x2="4" y2="1" stroke="#000000" stroke-width="1"/>'
    clip = (40.5, 30.25, 240, 180)
    at_once = doc(panel("".join(marks), clip=clip) + line, 320, 240)
    step = n // parts
    cut = "".join(panel("".join(marks[k:k + step]), clip=clip, pid=k) + line for k in range(0, n, step))
    few = doc(cut, 320, 240)
    try:
        for limit in (1, 3, 0):
            testing.set_worker_limit(limit)
            assert testing.rasterize_svg(at_once, 2.0) == testing.rasterize_svg(few, 2.0), limit
    finally:
        testing.set_worker_limit(0)
    a = raster(at_once, scale=2.0)
    assert (a[..., 3] == 255).sum() > 20000  # the crowd covers much of the panel


def many_key_markers(rng, n, x0, x1):
    """Circles each stroked at a width of its own and triangles at positions of three decimals:
    a marker key for nearly every one."""
    pts = rng.uniform([x0, 12], [x1, 228], size=(n, 2))
    widths = rng.random(n) * 3
    marks = [f'<circle cx="{x:.3f}" cy="{y:.3f}" r="3.385" fill="#2563eb" stroke="#2563eb" stroke-width="{w:.3f}"/>'
             for (x, y), w in zip(pts, widths)]
    marks += [f'<path d="M{x:.3f} {y - 4.1:.3f} L{x + 4.1:.3f} {y + 3:.3f} L{x - 4.1:.3f} {y + 3:.3f} Z" '
              f'fill="#dc2626"/>' for x, y in pts[: n // 3]]
    return marks


def test_markers_of_many_keys_are_stamped_alike_on_any_thread_count(testing):
    # Past 1,024 marker keys (met, or seen ahead among a group's shapes) each marker is stamped
    # from its first sight (its width and geometry on fine device grids); what was drawn before
    # stays as it was, the bytes are the same on any thread count, and the picture is cairo's but
    # for edge pixels.
    rng = np.random.default_rng(5)
    few = panel("".join(many_key_markers(rng, 300, 12, 150)), clip=(10, 10, 300, 220))
    many = panel("".join(many_key_markers(rng, 3000, 170, 308)), clip=(10, 10, 300, 220), pid=1)
    alone = doc(few, 320, 240)
    both = doc(few + many, 320, 240)
    one, three = on_threads(testing, both, 2.0)
    assert one == three == core.rasterize_svg(both, scale=2.0)
    a, b = raster(alone, scale=2.0), raster(both, scale=2.0)
    assert np.array_equal(a[:, :320], b[:, :320])  # the markers met before: as they were
    cairosvg = pytest.importorskip("cairosvg")
    theirs = premultiplied(pixels(cairosvg.svg2png(bytestring=both.encode(), scale=2.0)))
    diff = np.abs(premultiplied(b) - theirs).max(axis=-1)
    assert diff.mean() < 1.5, diff.mean()
    assert (diff > 48).mean() < 0.005


def test_dashed_rules_with_round_ends_past_many_keys_are_stamped_dash_by_dash(testing):
    # Past 1,024 marker keys a dashed line with round ends whose dashes lie apart is stamped
    # dash by dash: the same bytes on any thread count, and cairo's dashes but for edge pixels.
    rng = np.random.default_rng(9)
    markers = panel("".join(many_key_markers(rng, 2000, 12, 150)), clip=(10, 10, 140, 220))
    ys = rng.uniform(12, 228, size=(400, 2))
    rules = panel("".join(f'<line x1="{x:.3f}" y1="{a:.3f}" x2="{x:.3f}" y2="{b:.3f}" stroke="#9ca3af" '
                          f'stroke-width="1.5" stroke-dasharray="4,4" stroke-linecap="round"/>'
                          for x, (a, b) in zip(rng.uniform(172, 306, size=400), ys)), clip=(170, 10, 140, 220), pid=1)
    alone, both = doc(rules, 320, 240), doc(markers + rules, 320, 240)
    one, three = on_threads(testing, both, 2.0)
    assert one == three == core.rasterize_svg(both, scale=2.0)
    a, b = (premultiplied(raster(d, scale=2.0)[:, 330:].astype(int)) for d in (alone, both))
    diff = np.abs(a - b).max(axis=-1)
    assert diff.any() and diff.max() <= 64, diff.max()  # ends moved by at most an eighth of a pixel
    padded = np.pad(a, ((1, 1), (1, 1), (0, 0)), mode="edge")
    flat = np.ones(diff.shape, bool)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            flat &= (padded[dy:dy + diff.shape[0], dx:dx + diff.shape[1]] == a).all(axis=-1)
    assert not (diff[flat] > 2).any()  # edge pixels only


def as_path(x, y, w, h, attrs):
    return f'<path d="M{x} {y} H{x + w} V{y + h} H{x} Z" {attrs}/>'


def as_rect(x, y, w, h, attrs):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" {attrs}/>'


# A large opaque rectangle on whole device pixels is filled in rows on the worker pool: the
# bytes of cairo filling the same outline as a path, in every placement.
OPAQUE_RECTS = {
    "background": ("{r}<circle cx='160' cy='120' r='60' fill='#dc2626'/>", (0, 0, 320, 240), 'fill="#faf7f2"'),
    "over marks": ("<circle cx='160' cy='120' r='90' fill='#dc2626'/>{r}", (30.5, 15, 240, 150), 'fill="#2563eb"'),
    "translated, past the edges": ("<g transform='translate(-60.5 21)'>{r}</g>", (0, -90, 600, 180), 'fill="#111827"'),
    "inside a clip": (panel("{r}", clip=(12.25, 9, 300, 220)), (30, 30, 270, 150), 'fill="#16a34a"'),
    "cut by a clip": (panel("{r}", clip=(60.25, 39, 150, 90)), (30, 30, 270, 150), 'fill="#16a34a"'),
    "half pixels": ("{r}", (30.25, 30, 270, 150), 'fill="#16a34a"'),
    "translucent": ("<circle cx='160' cy='120' r='90' fill='#dc2626'/>{r}", (30, 30, 270, 150),
                    'fill="#2563eb" fill-opacity="0.5"'),
    "in a translucent group": ("<g opacity='0.6'><circle cx='160' cy='120' r='90' fill='#dc2626'/>{r}</g>",
                               (30, 30, 270, 150), 'fill="#2563eb"'),
}


@pytest.mark.parametrize("name", sorted(OPAQUE_RECTS))
def test_large_opaque_rect_gives_the_bytes_of_its_outline_as_a_path(testing, name):
    body, box, attrs = OPAQUE_RECTS[name]
    rect = doc(body.format(r=as_rect(*box, attrs)), 320, 240)
    path = doc(body.format(r=as_path(*box, attrs)), 320, 240)
    try:
        for limit in (1, 3, 0):
            testing.set_worker_limit(limit)
            assert testing.rasterize_svg(rect, 2.0) == testing.rasterize_svg(path, 2.0), limit
    finally:
        testing.set_worker_limit(0)
    assert core.rasterize_svg(rect, scale=1.0) == core.rasterize_svg(path, scale=1.0)


# ---------------------------------------------------------------- messages


@pytest.mark.parametrize(
    "svg, start",
    [
        ("not svg at all", "PNG rasterization failed: svg parse: "),
        ("<svg><rect></svg>", "PNG rasterization failed: svg parse: "),
        (f'<svg xmlns="{NS}" width="10" height="10"><g>', "PNG rasterization failed: svg parse: "),
        ("<html><body/></html>", "PNG rasterization failed: svg parse: the root element is not <svg>"),
        ("", "PNG rasterization failed: svg parse: "),
        (f'<svg xmlns="{NS}" width="-5" height="10"/>', "PNG rasterization failed: svg parse: the root <svg> has an invalid width"),
    ],
)
def test_parse_failures(svg, start):
    with pytest.raises(ValueError) as info:
        core.rasterize_svg(svg)
    assert str(info.value).startswith(start)


@pytest.mark.parametrize(
    "svg, scale, message",
    [
        (doc("", 100, 100), 0.001, "PNG rasterization failed: pixmap allocation"),
        (doc("", 100, 100), 1e4, "PNG rasterization failed: pixmap allocation"),
        (doc("", 1e6, 10), 1.0, "PNG rasterization failed: pixmap allocation"),
        (doc("", 20000, 20000), 1.0, "PNG rasterization failed: pixmap allocation"),
        (doc("", 0, 10), 1.0, "PNG rasterization failed: pixmap allocation"),
        (doc("", 100, 100), 0.0, "PNG rasterization failed: scale must be finite and above 0, got 0"),
        (doc("", 100, 100), -2.0, "PNG rasterization failed: scale must be finite and above 0, got -2"),
        (doc("", 100, 100), float("nan"), "PNG rasterization failed: scale must be finite and above 0, got NaN"),
        (doc("", 100, 100), float("inf"), "PNG rasterization failed: scale must be finite and above 0, got inf"),
    ],
)
def test_size_and_scale_failures(svg, scale, message):
    with pytest.raises(ValueError) as info:
        core.rasterize_svg(svg, scale=scale)
    assert str(info.value) == message


def test_argument_errors():
    with pytest.raises(TypeError) as info:
        core.rasterize_svg(b"<svg/>")
    assert str(info.value) == "argument 'svg': 'bytes' object is not an instance of 'str'"
    with pytest.raises(TypeError) as info:
        core.rasterize_svg(doc(""), scale=None)
    assert str(info.value).startswith("argument 'scale': ")
    with pytest.raises(TypeError):
        core.rasterize_svg(doc(""), 2.0)  # scale is keyword-only
    assert core.rasterize_svg(doc("", 10, 10), scale=1) == core.rasterize_svg(doc("", 10, 10), scale=1.0)
    assert core.rasterize_svg.__text_signature__ == "(svg, *, scale=2.0)"


def test_explicit_size_and_pixel_rule(testing):
    png = testing.svg_to_png(doc('<rect width="100" height="100" fill="#000"/>', 100, 100), 7, 3, 0.05)
    a = pixels(png)
    assert a.shape == (3, 7, 4) and (a[..., 3][:, :5] == 255).all() and (a[..., 3][:, 5:] == 0).all()
    for w, h in [(0, 10), (10, 0), (1 << 29, 1), (40000, 1), (1, 40000)]:
        with pytest.raises(ValueError) as info:
            testing.svg_to_png(doc(""), w, h, 1.0)
        assert str(info.value) == "PNG rasterization failed: pixmap allocation"
    assert testing.pixel_size(401, 1.5) == 602
    assert testing.pixel_size(401, 1.25) == 501
    assert testing.pixel_size(2.5, 1.0) == 3
    assert testing.pixel_size(640, 2.0) == 1280
    assert testing.pixel_size(-3, 2.0) == 0
    assert testing.pixel_size(float("nan"), 2.0) == 0
    assert testing.pixel_size(1e20, 1.0) == 4294967295


def polylines(count, n=700, attrs="", x0=10.0, x1=390.0, jag=3.0, seed=5):
    """`count` jagged random walks of `n` points across the page, in opaque colours."""
    rng = np.random.default_rng(seed)
    colours = ["#2563eb", "#dc2626", "#d4a017", "#0f766e", "#7c3aed", "#ea580c"]
    out = []
    for k in range(count):
        ys = 150 + np.cumsum(rng.normal(0, jag, n))
        points = " ".join(f"{x:.3f},{y:.3f}" for x, y in zip(np.linspace(x0, x1, n), ys))
        out.append(f'<polyline points="{points}" fill="none" stroke="{colours[k % 6]}" stroke-width="1.5"{attrs}/>')
    return "".join(out)


def tangle(n=3000, attrs="", cx=200.0, cy=150.0, r=9.0, seed=3, width=1.5):
    """A polyline of `n` points on a small circle, each far round from the last: its segments
    cross each other some n * n / 8 times within a few rows (as a polar line whose radius data
    squeezes to nearly nothing draws)."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(0, 2 * np.pi, n)
    points = " ".join(f"{cx + r * np.cos(t):.3f},{cy + r * np.sin(t):.3f}" for t in a)
    return f'<polyline points="{points}" fill="none" stroke="#2563eb" stroke-width="{width}"{attrs}/>'


def dense_series(n=4000, attrs="", seed=6):
    """A series of `n` points in x order whose values jump all over the page: its segments lie
    side by side closer than the stroke is wide, and their strokes cross each other though the
    segments themselves do not."""
    rng = np.random.default_rng(seed)
    points = " ".join(f"{x:.3f},{y:.3f}" for x, y in zip(np.linspace(10, 390, n), rng.uniform(20, 280, n)))
    return f'<polyline points="{points}" fill="none" stroke="#2563eb" stroke-width="1.5"{attrs}/>'


TANGLES = {
    "tangled, round ends and joins": tangle(attrs=' stroke-linecap="round" stroke-linejoin="round"') +
                                     tangle(attrs=' stroke-linecap="round"', cx=120, seed=4),
    "tangled, square ends": tangle(attrs=' stroke-linecap="square"', cx=280, width=3),
    "tangled, dashed": tangle(attrs=' stroke-dasharray="4 2" stroke-dashoffset="1"') +
                       tangle(attrs=' stroke-dasharray="3 2 0.5" stroke-linecap="round" stroke-opacity="0.7"', cx=120),
    "tangled, cut by a clip": '<defs><clipPath id="t"><rect x="30.3" y="25.7" width="340.1" height="240.6"/>'
                              '</clipPath></defs><g clip-path="url(#t)">' +
                              tangle(attrs=' stroke-linecap="round"', cx=366, cy=140) + tangle(cx=200, cy=262) + '</g>',
    "dense series, translucent": dense_series(attrs=' stroke-opacity="0.5"'),
    "dense series, dashed": dense_series(attrs=' stroke-dasharray="6 3"', seed=7),
    "tangled, translucent": tangle(attrs=' stroke-opacity="0.5"') +
                            tangle(attrs=' stroke-opacity="0.4" stroke-linecap="round"', cx=205, cy=160, seed=5),
}


def scribbles(paints, n=800, seed=12):
    """A polyline of `n` random points over the page for each paint: lines crossing themselves
    in every row."""
    rng = np.random.default_rng(seed)
    out = []
    for paint in paints:
        pts = rng.uniform([5, 5], [395, 295], size=(n, 2))
        points = " ".join(f"{x:.3f},{y:.3f}" for x, y in pts)
        out.append(f'<polyline points="{points}" fill="none" stroke-width="1.5" {paint}/>')
    return "".join(out)


TRANSLUCENT = ['stroke="#2563eb" stroke-opacity="0.5"', 'stroke="rgba(220,38,38,0.651)"', 'stroke="#0f766e" opacity="0.3"']
CLIPS = ('<defs><clipPath id="c"><rect x="30.3" y="25.7" width="340.1" height="240.6"/></clipPath>'
         '<clipPath id="n" clip-path="url(#c)"><rect x="50.5" y="0" width="400" height="300"/></clipPath></defs>')
LONG_STROKES = {
    "plain": polylines(6),
    "clipped": CLIPS + f'<g clip-path="url(#c)">{polylines(6)}</g>',
    "nested clips, translated": CLIPS + f'<g transform="translate(5.5 3.25)"><g clip-path="url(#n)">{polylines(6)}</g></g>',
    "beyond the pixmap and the clip": CLIPS + polylines(3, x0=-50, x1=460, jag=9) +
                                      f'<g clip-path="url(#c)">{polylines(3, x0=-50, x1=460, jag=9)}</g>',
    "in a translucent group": f'<g opacity="0.6">{polylines(6)}</g>',
    "dashes, caps and joins": polylines(2, attrs=' stroke-dasharray="5 3" stroke-dashoffset="2"') +
                              polylines(2, attrs=' stroke-width="6" stroke-linecap="round" stroke-linejoin="round"') +
                              polylines(2, attrs=' stroke-width="5" stroke-linecap="square" stroke-miterlimit="10"'),
    "many, rotated, across the edges": f'<g transform="rotate(8 200 150)">{polylines(20, jag=7, seed=9)}</g>',
    **TANGLES,
    "among other shapes": polylines(2, n=100) + polylines(3) + '<circle cx="100" cy="100" r="4" fill="red"/>' +
                          polylines(3) + '<text x="20" y="20" font-size="12">hi</text>' +
                          polylines(2, attrs=' stroke-opacity="0.5"') + polylines(2),
    "crossing themselves": scribbles(['stroke="#2563eb"', 'stroke="#dc2626"']),
    "translucent, crossing themselves": scribbles(TRANSLUCENT),
    "translucent, clipped": CLIPS + '<g clip-path="url(#c)">' + polylines(3, attrs=' stroke-opacity="0.6"') +
                            scribbles(TRANSLUCENT[1:], n=600) + '</g>',
}


def on_threads(testing, svg, scale, counts=(1, 3)):
    """The PNG of an SVG drawn by the test module's rasteriser with its pool capped at each count."""
    try:
        out = []
        for n in counts:
            testing.set_worker_limit(n)
            out.append(testing.rasterize_svg(svg, scale))
        return out
    finally:
        testing.set_worker_limit(0)


@pytest.mark.parametrize("name", sorted(LONG_STROKES))
@pytest.mark.parametrize("scale", [1.0, 2.0, 1.37])
def test_long_strokes_give_the_same_bytes_whatever_the_thread_count(testing, name, scale):
    # Long opaque polylines are drawn band by band whatever the thread count; other long
    # strokes are drawn on the pixmap in turn on one thread, on more side by side on layers of
    # their own, applied in order.
    if SANITIZED and scale != 1.37:
        pytest.skip("under the sanitizers each stroke is drawn at one scale: the others differ in size alone")
    svg = doc(f'<rect width="400" height="300" fill="#faf7f2"/>{LONG_STROKES[name]}', 400, 300)
    one, three = on_threads(testing, svg, scale)
    assert one == three == testing.rasterize_svg(svg, scale) == core.rasterize_svg(svg, scale=scale)


def against_cairosvg(cairosvg, svg, scale):
    """How far each pixel of ours is from cairosvg's (the largest channel difference), and where
    cairo's picture is flat: a pixel the same as its eight neighbours."""
    ref = pixels(cairosvg.svg2png(bytestring=svg.encode(), scale=scale))
    diff = np.abs(raster(svg, scale) - ref).max(axis=-1)
    # (a pixel's four channels compared as one 32-bit word)
    word = np.ascontiguousarray(ref.astype(np.uint8)).view(np.uint32)[..., 0]
    padded = np.pad(word, 1, mode="edge")
    flat = np.ones(diff.shape, bool)
    for dy in (0, 1, 2):
        for dx in (0, 1, 2):
            flat &= padded[dy:dy + diff.shape[0], dx:dx + diff.shape[1]] == word
    return diff, flat


@pytest.mark.parametrize("name", sorted(TANGLES))
@pytest.mark.parametrize("scale", [1.0, 2.0])
def test_tangled_polylines_match_cairosvg(name, scale):
    # Where a long polyline's segments cross each other, or lie side by side closer than the
    # stroke is wide, so often in a band that cairo's scan conversion would take minutes (it
    # sorts its edges past every crossing of their strokes), our own stroker
    # draws the band, round joins and round or square ends included, and a translucent or
    # dashed polyline is drawn so too (its dashes made as cairo makes them). Against cairo, who
    # draws circles as polygons, a pixel on an edge is off by a few levels; where cairo's
    # picture is the same over a pixel and its neighbours the two agree.
    cairosvg = pytest.importorskip("cairosvg")
    svg = doc(f'<rect width="400" height="300" fill="#faf7f2"/>{TANGLES[name]}', 400, 300)
    diff, flat = against_cairosvg(cairosvg, svg, scale)
    # A dash that ends a hair's breadth off cairo's (the lengths of thousands of segments summed)
    # changes its last pixel, and now and then by a level or two one that dashes beside it cover.
    assert diff[flat].max() <= (2 if "dashed" in name else 0)
    assert diff.mean() < 0.05
    assert (diff > 24).mean() <= (2e-4 if "dashed" in name else 0)


# Long strokes compared with cairosvg: the most a pixel that is flat in cairo's picture may be
# off, and the mean difference. Where lines cross themselves over and over, a pixel between
# two crossing strokes now and then keeps a sliver uncovered in a sample row that cairo's
# exact area rounds away: a level off, and edges everywhere.
AGAINST_CAIROSVG = {"plain": (0, 0.05), "clipped": (0, 0.05), "many, rotated, across the edges": (0, 0.05),
                    "beyond the pixmap and the clip": (0, 0.05), "crossing themselves": (1, 0.15),
                    "translucent, crossing themselves": (1, 0.15), "translucent, clipped": (1, 0.15)}


@pytest.mark.parametrize("name", sorted(AGAINST_CAIROSVG))
@pytest.mark.parametrize("scale", [1.0, 2.0, 1.37])
def test_long_polylines_drawn_band_by_band_match_cairosvg(name, scale):
    # Long polylines are stroked band by band, each band given only the segments that reach
    # it, by our own stroker under a matrix that scales both axes alike (cairo under the
    # rotation). Where cairo's picture is the same over a pixel and its neighbours (inside a
    # stroke, away from the strokes) the two agree; on an edge a pixel is off by a few levels
    # now and then (cairo measures some rows by their exact area, we by 15 samples a row). A
    # translucent colour is applied once where the line crosses itself, as cairo applies it.
    flat_off, mean = AGAINST_CAIROSVG[name]
    cairosvg = pytest.importorskip("cairosvg")
    svg = doc(f'<rect width="400" height="300" fill="#faf7f2"/>{LONG_STROKES[name]}', 400, 300)
    diff, flat = against_cairosvg(cairosvg, svg, scale)
    # (A tangled band is ours even where its paint passes the clip: cut to it, the runs of
    # each sample row at its sides, as cairo cuts it.)
    assert diff[flat].max() <= flat_off and (flat & (diff > 0)).mean() < 1e-4
    assert diff.max() <= 16 and (diff > 2).mean() < 1e-4 and diff.mean() < mean


def walk(n, attrs, width, y=220.0, seed=8):
    """A random walk of `n` points across the page, its steps far taller than they are wide: a
    stroke as wide as `width` turns back on itself at most of its points."""
    rng = np.random.default_rng(seed)
    ys = np.clip(y + np.cumsum(rng.normal(0, 6, n)), 20, 280)
    points = " ".join(f"{x:.3f},{v:.3f}" for x, v in zip(np.linspace(10, 390, n), ys))
    return f'<polyline points="{points}" fill="none" stroke="#2563eb" stroke-width="{width}"{attrs}/>'


# Dash patterns against cairosvg, each with one kind of ends, with and without a clip, at one
# of three scales (scales a float holds exactly: the pixmap's scale is taken as a float), on
# three tangles (miter, round and bevel joins) and a wide walk, all drawn band by band.
DASH_PATTERNS = [
    ("ordinary", "3 2 0.5 1", "butt", ""),
    ("odd count", "4 2 1", "round", ""),
    ("fine", "0.5 0.25", "square", ""),
    ("gaps below cairo's margin", "0.002 0.001", "butt", ""),
    ("many entries", " ".join(["1 0.5 2 0.25 0.5 1 3 0.75"] * 6), "round", ""),
    ("entries of no length", "0 2.5 4 0 1.5 1", "square", ' stroke-dashoffset="-2.3"'),
    ("huge", "100000 1", "butt", ' stroke-dashoffset="7"'),
    ("miter limit 10", "5 1", "square", ' stroke-miterlimit="10"'),
]
DASH_SCALES = [1.0, 2.0, 1.5]


def dashed_tangles(k):
    name, pattern, cap, extra = DASH_PATTERNS[k]
    attrs = f' stroke-dasharray="{pattern}" stroke-linecap="{cap}"{extra}'
    body = "".join(tangle(n=400, cx=80 + 120 * j, cy=100, r=12, seed=3 + j, width=4,
                          attrs=f'{attrs} stroke-linejoin="{join}"') for j, join in enumerate(["miter", "round", "bevel"]))
    body += walk(600, attrs, width=8)
    if k % 2:
        body = ('<defs><clipPath id="k"><rect x="30.3" y="25.7" width="340.1" height="240.6"/></clipPath></defs>'
                f'<g clip-path="url(#k)">{body}</g>')
    return doc(f'<rect width="400" height="300" fill="#faf7f2"/>{body}', 400, 300)


@pytest.mark.parametrize("k", range(len(DASH_PATTERNS)), ids=[d[0] for d in DASH_PATTERNS])
def test_dashed_tangles_match_cairosvg(k):
    # Dashes made band by band are cairo's: its pattern (a zero entry inside it joins its
    # neighbours, gaps below its margin leave the stroke solid), each piece stroked along the
    # direction of the segment it lies on, a dash that begins where a segment ends joined to
    # the next with a miter cairo draws, and the miter limit as the drawing says. Where cairo's
    # picture is the same over a pixel and its neighbours the two agree; an edge is a few
    # levels off (cairo draws circles as polygons).
    cairosvg = pytest.importorskip("cairosvg")
    diff, flat = against_cairosvg(cairosvg, dashed_tangles(k), DASH_SCALES[k % 3])
    assert diff[flat].max() <= 1
    assert (diff > 24).mean() <= 2e-5 and diff.mean() < 0.05


def arc(d, attrs):
    return f'<path d="{d}" fill="none" stroke="#2563eb"{attrs}/>'


# Strokes cairo draws that we drew otherwise, beside cairosvg: elliptical arcs (cairo's arc of a
# circle under the ellipse's squeeze, the path flattened finely), and a wide tangle dashed into
# more dashes than cairo's road holds (drawn by our stroker with them all).
AS_CAIRO_DRAWS = {
    "dashed elliptical arc, width 100": arc("M20 100 A 80 30 40 1 1 180 100", ' stroke-width="100" stroke-dasharray="3 2"'),
    "dashed arcs, relative, both sweeps": arc("M40 250 a 60 20 -25 0 0 150 -40 A 30 70 10 1 1 350 120 Z",
                                              ' stroke-width="9" stroke-dasharray="5 1.5" stroke-dashoffset="2"'),
    "radii too short, filled": '<path d="M60 60 A 5 2 30 0 1 300 200 L 60 200 Z" fill="#dc2626" '
                               'fill-opacity="0.7" stroke="#222" stroke-width="3" stroke-dasharray="2 1"/>',
    "curve and arc in one path": arc("M20 250 C 100 50 300 350 380 150 A 5 5 0 0 1 390 150",
                                     ' stroke-width="60" stroke-dasharray="3 2"'),
    # (some 150,000 dashes: more than the bound of dashes a line cairo draws may hold; at scale
    # 1 they lie 0.7 pixels apart, and where the tangle crosses itself they cover each other)
    "700-point tangle, fine dashes, miter joins": tangle(n=700, r=120, width=6,
                                                         attrs=' stroke-dasharray="0.5 0.2" stroke-linejoin="miter"'),
}


@pytest.mark.parametrize("name", sorted(AS_CAIRO_DRAWS))
@pytest.mark.parametrize("scale", [1.0, 2.0])
def test_strokes_are_drawn_as_cairo_draws_them(name, scale):
    # A dashed elliptical arc's dashes kept in step with cairo's all along (they drifted off by
    # a tenth of the pixels), and a tangle's miter tips where cairo's dashes put them.
    cairosvg = pytest.importorskip("cairosvg")
    svg = doc(f'<rect width="400" height="300" fill="#faf7f2"/>{AS_CAIRO_DRAWS[name]}', 400, 300)
    diff, flat = against_cairosvg(cairosvg, svg, scale)
    if "tangle" in name:
        assert diff[flat].max() <= 1 and (diff > 24).mean() <= 2e-5
    else:
        assert diff.max() <= 2 and (diff > 0).mean() < 1e-3


@pytest.mark.parametrize("k", [0, 1, 5])
def test_dashed_tangles_give_the_same_bytes_whatever_the_thread_count(testing, k):
    svg, scale = dashed_tangles(k), [1.37, 2.0, 1.0][k % 3]
    one, three = on_threads(testing, svg, scale)
    assert one == three == core.rasterize_svg(svg, scale=scale)


# Dash patterns a stroke cannot be walked along from its offset (the length of the pattern not a
# finite number: its entries' sum overflows, or an odd count's doubled length does) are drawn
# solid, at once, as a pattern of no length or of a negative entry is; the pictures in a child
# process under a timeout (the walk from an offset before such a pattern never ended).
DASH_CHILD = """
import hashlib, sys
import tarvex._core as core
road = sys.argv[1]
for svg in sys.stdin.read().split("\\0"):
    if road == "inset":
        import pyarrow as pa
        png = core.render_png(core.ChartSpec(mark="point", x="x", y="y"), pa.table({"x": [0.0, 1.0], "y": [0.0, 1.0]}),
                              viewport=(240.0, 180.0),
                              chart_config={"structural": [{"type": "inset", "svg": svg, "bounds": [0.1, 0.1, 0.9, 0.9]}]})
    else:
        png = core.rasterize_svg(svg, scale=1.0)
    print(hashlib.sha256(png).hexdigest(), flush=True)
"""
# pattern -> what it draws: "solid", "dashed" (neither solid nor blank), or "any" (a finite
# pattern whose dash outruns the path: drawn at once, as one dash or none)
DASH_HANG_PATTERNS = {"4 2": "dashed", "1e308": "solid", "1e308 1e308": "solid", "3e307 1 1e308": "solid",
                      "0 0": "solid", "3 -1": "solid", "1e300 1e300": "any"}
DASH_HANG_OFFSETS = ["0", "-1", "7.25", "-1e308", "1e308"]


def dash_picture(attrs):
    return (f'<svg xmlns="{NS}" width="200" height="100"><polyline points="0,0 50,50 100,0 150,90" fill="none" '
            f'stroke="#000" stroke-width="3"{attrs}/></svg>')


def dash_children(svgs, road):
    """The hash of each picture's PNG, drawn in turn by one child process: those it drew before
    the timeout (a picture it never finished, and those after it, have none)."""
    import subprocess
    import sys

    try:
        run = subprocess.run([sys.executable, "-c", DASH_CHILD, road], input="\0".join(svgs), capture_output=True,
                             text=True, timeout=60)
        assert run.returncode == 0, run.stderr[-2000:]
        out = run.stdout
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
    drawn = out.split()
    return drawn + [None] * (len(svgs) - len(drawn))


def dash_child(svg, road):
    (drawn,) = dash_children([svg], road)
    return drawn


DASH_HANG_TABLE = [(p, o) for p in sorted(DASH_HANG_PATTERNS) for o in DASH_HANG_OFFSETS]


@functools.cache  # (the table's pictures drawn by one child: a child's start costs more than a picture)
def dash_hang_pictures():
    svgs = [dash_picture(f' stroke-dasharray="{p}" stroke-dashoffset="{o}"') for p, o in DASH_HANG_TABLE]
    return dict(zip(DASH_HANG_TABLE, dash_children(svgs, "svg")))


@pytest.mark.parametrize("offset", DASH_HANG_OFFSETS)
@pytest.mark.parametrize("pattern", sorted(DASH_HANG_PATTERNS))
def test_a_pattern_of_no_finite_length_is_drawn_solid_at_once(pattern, offset):
    import hashlib

    def sha(png):
        return hashlib.sha256(png).hexdigest()
    solid, blank = sha(core.rasterize_svg(dash_picture(""), scale=1.0)), sha(core.rasterize_svg(dash_picture(' stroke="none"'), scale=1.0))
    drawn = dash_hang_pictures()[(pattern, offset)]
    assert drawn is not None, "not drawn within the timeout"
    expected = DASH_HANG_PATTERNS[pattern]
    if expected == "solid":
        assert drawn == solid
    elif expected == "dashed":
        assert drawn not in (solid, blank)


@pytest.mark.parametrize("pattern", ["1e308", "1e308 1e308"])
def test_an_inset_of_a_pattern_of_no_finite_length_is_drawn_at_once(pattern):
    # (render_png reads the inset's picture with the same reader)
    dashed = dash_child(dash_picture(f' stroke-dasharray="{pattern}" stroke-dashoffset="-1"'), "inset")
    assert dashed == dash_child(dash_picture(""), "inset")


def straight_pieces(attrs, width=1):
    """Lines and polylines of one segment each, at many angles: strokes no two of whose dashes
    can lie on each other."""
    out = []
    for k in range(24):
        a = k * np.pi / 24
        x0, y0, x1, y1 = 200 - 120 * np.cos(a), 150 - 120 * np.sin(a), 200 + 130 * np.cos(a), 150 + 110 * np.sin(a)
        if k % 2:
            out.append(f'<line x1="{x0:.3f}" y1="{y0:.3f}" x2="{x1:.3f}" y2="{y1:.3f}" stroke="#2563eb" '
                       f'stroke-width="{width}"{attrs}/>')
        else:
            out.append(f'<polyline points="{x0:.3f},{y0:.3f} {x1:.3f},{y1:.3f}" fill="none" stroke="#2563eb" '
                       f'stroke-width="{width}"{attrs}/>')
    return "".join(out)


def test_a_pattern_finer_than_a_pixel_is_drawn_as_its_mean_coverage():
    # On a stroke of one straight piece, where no two dashes can lie on each other, a pattern
    # whose dashes lie less than a device pixel apart is the solid stroke at the share of it the
    # pattern covers (cairo's reckoning of a pattern finer than its tolerance, the ends counted),
    # the same all along: at scale 1, 1/32 on and 1/32 off are 0.05 on and 0.05 off and 0.3 on
    # and 0.3 off (cairo drew the last as dashes), and all half the solid stroke; 0.6 on and 0.6
    # off are dashes again.
    def page(attrs, body=straight_pieces):
        return core.rasterize_svg(doc(f'<rect width="400" height="300" fill="#faf7f2"/>{body(attrs)}', 400, 300),
                                  scale=1.0)
    fine = page(' stroke-dasharray="0.03125 0.03125"')
    assert fine == page(' stroke-dasharray="0.05 0.05"') == page(' stroke-dasharray="0.3 0.3"')
    assert fine == page(' stroke-opacity="0.5"')
    assert fine != page(' stroke-dasharray="0.6 0.6"')
    # square ends that cover the gaps: the solid stroke, a tangle too
    def knot(attrs):
        return tangle(n=600, attrs=attrs, r=8, width=1)
    assert page(' stroke-dasharray="0.2 0.2" stroke-linecap="square"', knot) == page(' stroke-linecap="square"', knot)


# Fine dashes over a polyline that crosses itself, against cairosvg: where the strokes cross,
# their dashes cover each other (the mean coverage drawn as one solid stroke was too light
# there, by up to half its tone). Dashes 0.5 device pixels apart or more are drawn as they are;
# finer ones as two entries half a pixel long covering the same share (a miter tip at a point
# is there when a dash reaches it: cairo's and ours, at another phase, differ at some).
FINE_TANGLES = [
    # (pattern, cap, scale, exact)
    ("0.5 0.2", "butt", 1.0, True),
    ("0.3 0.3", "butt", 1.0, True),
    ("0.2 0.2", "butt", 2.0, True),
    ("0.1 0.15", "butt", 1.0, False),
    ("0.2 0.6", "round", 1.0, True),
    ("0.05 0.1", "square", 2.0, False),
]


@pytest.mark.parametrize("pattern, cap, scale, exact", FINE_TANGLES)
def test_fine_dashes_over_a_tangle_cover_each_other(pattern, cap, scale, exact):
    cairosvg = pytest.importorskip("cairosvg")
    attrs = f' stroke-dasharray="{pattern}" stroke-linecap="{cap}"'
    svg = doc(f'<rect width="400" height="300" fill="#faf7f2"/>{tangle(n=160, r=110, width=4, attrs=attrs)}', 400, 300)
    diff, flat = against_cairosvg(cairosvg, svg, scale)
    if exact:
        # (round ends: cairo's circles are polygons, an edge a few levels off)
        assert diff[flat].max() <= 1 and (diff > 24).mean() <= 2e-5 and diff.mean() < (0.15 if cap == "round" else 0.05)
    else:
        # (the tone of every region alike: the picture's mean within a level, few pixels apart)
        ours = raster(svg, scale)
        ref = pixels(cairosvg.svg2png(bytestring=svg.encode(), scale=scale))
        assert np.abs(ours.mean(axis=(0, 1)) - ref.mean(axis=(0, 1))).max() < 1
        assert (diff > 24).mean() < 0.02


# A dash list that repeats a shorter one is that one: the same picture, drawn as cheaply (a
# tangle of fine dashes took some twenty times as long as its two-entry twin).
@pytest.mark.parametrize("long, short", [
    (" ".join(["0.001"] * 50), "0.001 0.001"),
    ("0.2 0.3 0.2 0.3 0.2 0.3", "0.2 0.3"),
    ("4 2 4 2", "4 2"),
    ("3 3 3", "3"),
])
@pytest.mark.parametrize("offset", ["0", "1.3"])
def test_a_dash_list_that_repeats_a_shorter_one_draws_that_one(long, short, offset):
    def picture(pattern):
        attrs = f' stroke-dasharray="{pattern}" stroke-dashoffset="{offset}"'
        return doc(f'<rect width="400" height="300" fill="#faf7f2"/>{tangle(n=400, r=110, width=2, attrs=attrs)}', 400, 300)
    assert core.rasterize_svg(picture(long), scale=1.0) == core.rasterize_svg(picture(short), scale=1.0)


def padded(svg, to=600):
    """Each polyline of the text given `to` points, its last one repeated: the same stroke, long
    enough to be drawn band by band on its own."""
    def pad(m):
        pts = m.group(1).split()
        return f'points="{" ".join(pts + [pts[-1]] * max(0, to - len(pts)))}"'
    return re.sub(r'points="([^"]*)"', pad, svg)


def short_series(count, n=120, width=1.5, seed=11):
    """`count` series of `n` points in x order whose values jump all over the page."""
    rng = np.random.default_rng(seed)
    colours = ["#2563eb", "#dc2626", "#d4a017", "#0f766e", "#7c3aed", "#ea580c"]
    out = []
    for k in range(count):
        points = " ".join(f"{x:.3f},{y:.3f}" for x, y in zip(np.linspace(10, 390, n), rng.uniform(20, 280, n)))
        out.append(f'<polyline points="{points}" fill="none" stroke="{colours[k % 6]}" stroke-width="{width}"/>')
    return "".join(out)


def test_short_series_tangled_together_are_drawn_band_by_band(testing):
    # Series too short to be drawn band by band on their own (cairo would draw each through
    # every row of the page) are, when their strokes meet far more often than they have
    # segments in a band, drawn band by band together: by our own stroker, as the same series
    # long enough to be drawn so on their own. Calm series stay cairo's.
    scale = 1.5
    tangled = doc(f'<rect width="400" height="300" fill="#faf7f2"/>{short_series(40)}', 400, 300)
    assert core.rasterize_svg(tangled, scale=scale) == core.rasterize_svg(padded(tangled), scale=scale)
    assert on_threads(testing, tangled, scale, counts=(1,)) == [core.rasterize_svg(tangled, scale=scale)]
    calm = doc(f'<rect width="400" height="300" fill="#faf7f2"/>{polylines(3, n=200)}', 400, 300)
    alone = re.sub(r"(<polyline[^>]*/>)", r"<g>\1</g>", calm)  # each drawn by cairo in its turn
    assert core.rasterize_svg(calm, scale=scale) == core.rasterize_svg(alone, scale=scale)


def test_a_dense_layer_of_series_gives_the_pixels_of_the_layer_drawn_stroke_over_stroke():
    # In a band crowded with opaque series, each series is left out where the series after it
    # cover its pixels at full coverage (the strokes drawn from the last to the first, their
    # coverage kept): the pixels are those of the same layer on a page so wide that no band
    # keeps them, where each series is drawn over the ones before it.
    series = short_series(100, n=200, width=2.0)
    narrow = pixels(core.rasterize_svg(doc(f'<rect width="400" height="300" fill="#faf7f2"/>{series}', 400, 300),
                                       scale=1.5))
    wide = pixels(core.rasterize_svg(doc(f'<rect width="400" height="300" fill="#faf7f2"/>{series}', 3000, 300),
                                     scale=1.5))
    assert (wide[:, :600] == narrow).all()
    assert len(np.unique(narrow.reshape(-1, 4), axis=0)) > 100


@pytest.mark.parametrize("tag", ["polyline", "polygon"])
def test_long_point_lists_read_as_the_same_path(tag):
    # Long point lists are read ahead on the worker pool; the shapes are those of the same
    # points given as path data, drawn again where <use> repeats them, and the points of a
    # list that stops at a bad entry are kept up to it.
    rng = np.random.default_rng(3)
    n = 3000
    xs, ys = np.linspace(5, 395, n), 150 + np.cumsum(rng.normal(0, 2, n))
    pts = [f"{x:.3f},{y:.3f}" for x, y in zip(xs, ys)]
    paint = 'fill="#dc262633" stroke="#2563eb" stroke-width="1.5"'

    def path(k):
        return "M" + " L".join(p.replace(",", " ") for p in pts[:k]) + (" Z" if tag == "polygon" else "")

    def page(shape):
        again = shape.replace('id="s"', 'id="t"')
        return doc(f'<defs>{shape}</defs><use href="#s"/><use href="#s" x="3" y="40"/>'
                   f'<g transform="translate(0 -40)">{again}</g>', 400, 300)

    listed = page(f'<{tag} id="s" points="{" ".join(pts)}" {paint}/>')
    assert core.rasterize_svg(listed) == core.rasterize_svg(page(f'<path id="s" d="{path(n)}" {paint}/>'))
    bad = " ".join(pts[:n // 2] + ["1,x"] + pts[n // 2:])
    assert core.rasterize_svg(page(f'<{tag} id="s" points="{bad}" {paint}/>')) == \
        core.rasterize_svg(page(f'<path id="s" d="{path(n // 2)}" {paint}/>'))


def long_series():
    rng = np.random.default_rng(7)
    n, k = 1500, 10
    table = pa.table({"x": np.tile(np.arange(n, dtype=float), k),
                      "y": np.concatenate([np.cumsum(rng.normal(size=n)) + 8 * j for j in range(k)]),
                      "s": np.repeat([f"s{j:02d}" for j in range(k)], n)})
    return core.ChartSpec(mark="line", x="x", y="y", color="s"), table


def scribble(**kw):
    """A line through random points in row order (not x order): it crosses itself all over."""
    rng = np.random.default_rng(5)
    n = 1500
    table = pa.table({"x": rng.random(n), "y": rng.random(n), "o": rng.random(n)})
    return core.ChartSpec(mark="line", x="x", y="y", **kw), table


LINE_CHARTS = {
    "long series": long_series,
    "crossing itself": scribble,
    "crossing itself, opacity 0.5": lambda: scribble(mark_style={"opacity": 0.5}),
    "crossing itself, an opacity channel": lambda: scribble(opacity="o"),
}


@pytest.mark.parametrize("name", sorted(LINE_CHARTS))
def test_a_line_chart_of_long_series_gives_the_same_bytes_whatever_the_thread_count(testing, name):
    spec, table = LINE_CHARTS[name]()
    png = core.render_png(spec, table, viewport=(640.0, 480.0))
    svg = core.render_svg(spec, table, viewport=(640.0, 480.0))
    one, three = on_threads(testing, svg, 2.0)
    assert png == one == three


# ---------------------------------------------------------------- hostile input


def test_entities_are_never_expanded(tmp_path):
    secret = tmp_path / "secret.txt"
    secret.write_text("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX")
    lol = "".join(f'<!ENTITY l{i} "&l{i - 1};&l{i - 1};&l{i - 1};&l{i - 1};&l{i - 1};">' for i in range(1, 10))
    svg = (
        f'<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY xxe SYSTEM "file://{secret}"><!ENTITY l0 "lol">{lol}]>'
        f'<svg xmlns="{NS}" width="400" height="40"><text x="0" y="30" font-size="20">&xxe;&l9;</text></svg>'
    )
    try:
        a = raster(svg)
    except ValueError as e:
        assert str(e).startswith("PNG rasterization failed: svg parse: ")
        return
    # the entity references stay as they are written: a short text, nothing from the file
    lo, hi = ink_columns(a)
    assert hi < 150


def test_external_images_are_never_fetched(tmp_path):
    p = tmp_path / "red.png"
    Image.new("RGB", (4, 4), (255, 0, 0)).save(p)
    svg = doc(
        f'<image x="0" y="0" width="40" height="40" href="file://{p}"/>'
        f'<image x="40" y="0" width="40" height="40" xlink:href="{p}" xmlns:xlink="http://www.w3.org/1999/xlink"/>'
        '<image x="80" y="0" width="40" height="40" href="http://127.0.0.1:9/x.png"/>'
        '<image x="0" y="40" width="40" height="40" href="data:image/svg+xml;base64,PHN2Zy8+"/>'
        '<image x="40" y="40" width="40" height="40" href="data:image/png;base64,!!!!"/>'
        f'<use href="file://{p}#a"/><rect fill="url(file://{p}#g)" width="10" height="10"/>'
    )
    a = raster(svg)
    assert (a[..., 3] == 0).all()


def test_nesting_is_bounded():
    ok = f'<svg xmlns="{NS}" width="10" height="10">' + "<g>" * 250 + '<rect width="10" height="10"/>' + "</g>" * 250 + "</svg>"
    assert raster(ok)[5, 5, 3] == 255
    deep = f'<svg xmlns="{NS}" width="10" height="10">' + "<g>" * 100000 + "</g>" * 100000 + "</svg>"
    with pytest.raises(ValueError) as info:
        core.rasterize_svg(deep)
    assert str(info.value) == "PNG rasterization failed: svg parse: elements are nested deeper than 256 levels"
    layers = f'<svg xmlns="{NS}" width="10" height="10">' + '<g opacity="0.99">' * 200 + '<rect width="10" height="10"/>' + "</g>" * 200 + "</svg>"
    assert raster(layers)[5, 5, 3] > 0


def test_use_expansion_is_bounded_and_cycles_are_cut():
    defs = '<defs><rect id="u0" width="1" height="1"/>' + "".join(
        f'<g id="u{i}">' + f'<use href="#u{i - 1}"/>' * 10 + "</g>" for i in range(1, 9)
    ) + "</defs>"
    bomb = doc(defs + '<use href="#u8"/>', 10, 10)
    assert raster(bomb)[0, 0, 3] == 255
    cycle = doc('<g id="a"><use href="#b"/></g><g id="b"><use href="#a"/><rect width="5" height="5"/></g>', 10, 10)
    assert raster(cycle)[2, 2, 3] == 255
    # content repeated by <use> counts its nesting: deep content used deep inside is cut off
    deep = '<g id="d">' + "<g>" * 200 + '<rect width="10" height="10"/>' + "</g>" * 200 + "</g>"
    nested = doc("<defs>" + deep + "</defs>" + "<g>" * 100 + '<use href="#d"/>' + "</g>" * 100, 10, 10)
    assert raster(nested)[5, 5, 3] == 0
    shallow = doc("<defs>" + deep + "</defs>" + '<use href="#d"/>', 10, 10)
    assert raster(shallow)[5, 5, 3] == 255


def test_unsupported_elements_are_skipped():
    svg = doc(
        '<foreignObject width="50" height="50"><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject>'
        '<filter id="f"/><mask id="m"/><script>alert(1)</script><unknown><rect width="100" height="100"/></unknown>'
        '<rect x="10" y="10" width="10" height="10" fill="#000" filter="url(#f)"/>'
        '<path d="M 10 50 L 30 50 L oops 30 70 Z" stroke="#000"/>'
    )
    a = raster(svg)
    assert a[15, 15, 3] == 255 and a[50, 50, 3] == 0 and a[50, 20, 3] > 0


def test_css_style_sheet_and_classes():
    svg = doc(
        '<style>/* c */ @font-face{font-family:"X";src:url("data:font/ttf;base64,AAAA")} rect{fill:#00f}'
        ' .hot{fill:#f00} #cold{fill:#0f0} rect.hot.big{fill:#ff0}</style>'
        '<rect x="0" y="0" width="20" height="20"/><rect class="hot" x="20" y="0" width="20" height="20"/>'
        '<rect id="cold" class="hot" x="40" y="0" width="20" height="20"/>'
        '<rect class="big hot" x="60" y="0" width="20" height="20" style="stroke:none"/>'
        '<rect class="hot" x="80" y="0" width="20" height="20" style="fill: #000 !important"/>'
    )
    a = raster(svg)
    assert [tuple(a[10, x, :3]) for x in (10, 30, 50, 70, 90)] == [
        (0, 0, 255), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 0)]


def css_sheet(rules, marks, keyed=True):
    """`marks` rects each styled by one of `rules` class rules (through the sheet, or through a
    fill attribute when not `keyed`): the twin without a sheet is linear in the input."""
    sheet = "".join(f".c{k}{{fill:#{k % 256:02x}3060}}" for k in range(rules)) if keyed else ""
    step = max(rules // marks, 1)
    els = "".join(
        f'<rect class="c{k * step}" x="{k % 100}" y="{k // 100 % 100}" width="2" height="2"'
        + ("" if keyed else f' fill="#{k * step % 256:02x}3060"') + "/>" for k in range(marks))
    return doc(f"<style>{sheet}</style>{els}" if keyed else els, 100, 100)


def best_of(svg, times=3):
    seconds = []
    for _ in range(times):
        t0 = time.perf_counter()
        png = core.rasterize_svg(svg)
        seconds.append(time.perf_counter() - t0)
    return min(seconds), png


def test_style_sheet_rules_cost_about_their_linear_twin():
    # Each element looks only at the rules of its id, classes and type: 40,000 class rules over
    # 4,000 elements cost about the elements styled by attributes (it was quadratic, 10 s for
    # 400 KB of such SVG).
    sheet, a = best_of(css_sheet(40_000, 4_000))
    twin, b = best_of(css_sheet(40_000, 4_000, keyed=False))
    assert pixels(a).tolist() == pixels(b).tolist()
    assert SANITIZED or sheet < 6 * twin + 0.05


@pytest.mark.parametrize("sheet, elements", [
    ("rect{fill:#f00}", '<rect width="1" height="1"/>'),         # every rule matches every element
    (".a.b{fill:#f00}", '<rect class="a" width="1" height="1"/>'),  # every rule looked at, none matches
    ("rect{fill:#f00;stroke:#000}", '<rect width="1" height="1"/>'),
])
def test_style_sheets_that_cost_too_much_are_refused(sheet, elements):
    svg = doc(f"<style>{sheet * 20_000}</style>{elements * 2_000}", 10, 10)
    with pytest.raises(ValueError) as info:
        core.rasterize_svg(svg)
    assert str(info.value) == "PNG rasterization failed: svg parse: style sheet rules match too many elements"
    # the same sheet over fewer elements is drawn
    assert raster(doc(f"<style>{sheet * 20_000}</style>{elements * 20}", 10, 10))[0, 0, 3] == 255


def gradient(stops, offset=None):
    body = "".join(f'<stop offset="{k / max(stops - 1, 1) if offset is None else offset}" '
                   f'stop-color="#{k * 37 % 256:02x}{k * 91 % 256:02x}40"/>' for k in range(stops))
    return doc(f'<defs><linearGradient id="g">{body}</linearGradient></defs>'
               '<rect width="100" height="20" fill="url(#g)"/>', 100, 20)


@pytest.mark.parametrize("offset", [None, 0.5])
def test_gradients_of_more_than_1024_stops_are_refused(offset):
    # cairo takes each stop in a time that grows with the stops before it (100,000 stops at one
    # offset took 10.8 s)
    assert raster(gradient(1024, offset))[10, 99, 3] == 255
    for stops in (1025, 100_000):
        with pytest.raises(ValueError) as info:
            core.rasterize_svg(gradient(stops, offset))
        assert str(info.value) == "PNG rasterization failed: svg parse: a gradient has more than 1024 stops"


# A gradient of many stops whose colours lie on the line between its two end colours, and its twin
# of those two stops alone (the same colours at every position to a rounding): each form varies one
# thing (the kind, the focal point, the spread, the units and transform, what it paints). Drawn by
# cairo, a paint costs a walk over the stops each time a pixel's position leaves its pair of stops
# (about a pixel each along a radial or slanted gradient), so its stops times its pixels.
GRADIENT_FORMS = {
    "radial": ("radialGradient", ""),
    "radial, focal point": ("radialGradient", ' fx="0.2" fy="0.3" r="0.6"'),
    "radial, focal point outside": ("radialGradient", ' cx="0.6" fx="0.05" fy="0.5" r="0.3"'),
    "radial, reflected": ("radialGradient", ' r="0.2" spreadMethod="reflect"'),
    "radial, repeated": ("radialGradient", ' r="0.15" fx="0.45" spreadMethod="repeat"'),
    "radial, user space, transformed": ("radialGradient", ' gradientUnits="userSpaceOnUse" cx="100" cy="60" r="70"'
                                                          ' gradientTransform="rotate(25) scale(1.4 0.7)"'),
    "slanted linear": ("linearGradient", ' x2="1" y2="1"'),
    "slanted linear, reflected": ("linearGradient", ' x1="0.3" y1="0.1" x2="0.5" y2="0.4" spreadMethod="reflect"'),
    "slanted linear, repeated": ("linearGradient", ' x2="0.2" y2="0.3" spreadMethod="repeat"'),
}
GRADIENT_PAINTS = ('<rect x="10" y="8" width="180" height="110" fill="url(#g)"/>'
                   '<circle cx="150" cy="100" r="40" fill="url(#g)" fill-opacity="0.6" stroke="url(#g)" stroke-width="7"/>'
                   '<text x="15" y="140" font-size="28" font-weight="bold" fill="url(#g)">Gradient</text>')


def ramp(form, stops, paints=GRADIENT_PAINTS, w=200, h=150):
    tag, attrs = GRADIENT_FORMS[form]
    ends = np.array([[0xE0, 0x20, 0x40, 255], [0x10, 0x90, 0xF0, 96]])
    body = "".join(
        f'<stop offset="{k / (stops - 1):.6f}" stop-color="#{c[0]:02x}{c[1]:02x}{c[2]:02x}" '
        f'stop-opacity="{c[3] / 255:.6f}"/>'
        for k, c in enumerate(np.rint(ends[0] + (ends[1] - ends[0]) * np.linspace(0, 1, stops)[:, None]).astype(int)))
    return doc(f'<defs><{tag} id="g"{attrs}>{body}</{tag}></defs>{paints}', w, h)


@pytest.mark.parametrize("form", sorted(GRADIENT_FORMS))
def test_a_gradient_of_many_stops_on_one_colour_line_draws_as_its_two_stop_twin(testing, form):
    # A paint of more stop lookups than a bounded number a pixel is drawn from the gradient
    # evaluated by the renderer itself: the colours cairo gives the two-stop twin, to a rounding
    # of the stops' colours, on any thread count.
    many = on_threads(testing, ramp(form, 1024), 2.0)
    assert many[0] == many[1]
    a, b = premultiplied(pixels(many[0])), premultiplied(pixels(core.rasterize_svg(ramp(form, 2), scale=2.0)))
    d = np.abs(a - b).max(axis=-1)
    # (a pixel on the jump of a repeated gradient from one end's colour to the other's, or on the
    # edge of the cone a focal point outside draws, may fall either side of it)
    assert (d <= 3).mean() > 0.999, (d > 3).sum()
    assert (a[..., 3] > 0).sum() > 20000


@pytest.mark.parametrize("form", ["radial", "radial, repeated", "slanted linear, reflected"])
def test_a_gradient_of_many_stops_costs_about_its_two_stop_twin(form):
    # Twenty paints of a gradient of 1,024 stops over the whole picture cost about those of its
    # two-stop twin; drawn by cairo they took some 60 times as long (ten rectangles of a radial
    # gradient of 1,024 stops, 44 KB of SVG at 1600 x 1000, took 9.6 s, their linear twin 0.06 s).
    paints = '<rect width="200" height="150" fill="url(#g)" fill-opacity="0.9"/>' * 20
    many, a = best_of(ramp(form, 1024, paints))
    two, b = best_of(ramp(form, 2, paints))
    assert (np.abs(premultiplied(pixels(a)) - premultiplied(pixels(b))) <= 3).mean() > 0.99
    assert SANITIZED or many < 3 * two + 0.02


# ---------------------------------------------------------------- encode_rgba_png


def test_encode_rgba_png_round_trip(testing):
    raw = bytes([255, 0, 0, 255, 0, 128, 255, 64])
    png = testing.encode_rgba_png(2, 1, raw)
    chunks = png_chunks(png)
    assert [k for k, _ in chunks] == [b"IHDR", b"IDAT", b"IEND"]
    assert struct.unpack(">IIBBBBB", chunks[0][1]) == (2, 1, 8, 6, 0, 0, 0)
    img = Image.open(io.BytesIO(png))
    assert img.mode == "RGBA" and img.tobytes() == raw
    rng = np.random.default_rng(3)
    big = rng.integers(0, 256, size=(37, 53, 4), dtype=np.uint8)
    big[:, :20] = 17
    back = np.asarray(Image.open(io.BytesIO(testing.encode_rgba_png(53, 37, big.tobytes()))))
    assert (back == big).all()


@pytest.mark.parametrize(
    "w, h, n, message",
    [
        (2, 1, 7, "RGBA buffer length mismatch: expected 8 bytes, got 7"),
        (2, 1, 9, "RGBA buffer length mismatch: expected 8 bytes, got 9"),
        (0, 5, 0, "png header"),
        # a product of 2^32 bytes or more never passes (it does not wrap to 0)
        (65536, 65536, 0, "RGBA buffer length mismatch: expected 17179869184 bytes, got 0"),
    ],
)
def test_encode_rgba_png_invariants(testing, w, h, n, message):
    with pytest.raises(BaseException) as info:
        testing.encode_rgba_png(w, h, bytes(n))
    assert type(info.value).__name__ == "EnginePanic"
    assert info.value.args == (message,)


def test_extreme_geometry_is_bounded():
    svg = doc(
        '<circle cx="50" cy="50" r="1e300" fill="#000"/>'
        '<circle cx="1e9" cy="50" r="3e8" fill="#000" stroke="#f00" stroke-width="1e12"/>'
        '<line x1="0" y1="1" x2="1e9" y2="1" stroke="#000" stroke-dasharray="0.001"/>'
        '<line x1="0" y1="2" x2="1e9" y2="2" stroke="#000" stroke-width="1e9" stroke-linecap="round"/>'
        '<text x="1e300" y="5" font-size="1e200">far</text><text x="5" y="5" font-size="0">none</text>'
        '<path d="M0 0 A1e300 1e300 0 1 1 100 100 Z" fill="#000"/>'
        '<g transform="scale(0)"><rect width="10" height="10"/></g>'
        '<g transform="matrix(1e308 0 0 1e308 0 0)"><rect width="10" height="10"/></g>'
        '<rect x="-1e12" y="60" width="2e12" height="5" fill="#00f"/>'
    )
    a = raster(svg)  # finishes, and the cut rectangle is still drawn
    assert tuple(a[62, 60]) == (0, 0, 255, 255)


@pytest.mark.parametrize("case, dashed", [
    # an ordinary pattern along a long path: 5,000 points far apart cut it into some 140,000 dashes
    ("long path", scribbles(['stroke="#2563eb" stroke-dasharray="4 2"'], n=5000)),
    # a pattern finer than a pixel: some 17 million dashes
    ("fine pattern", scribbles(['stroke="#2563eb" stroke-dasharray="0.001 0.002" stroke-dashoffset="0.0005"'], n=300)),
    ("fine pattern on a line", '<line x1="10" y1="150" x2="390" y2="150" stroke="#2563eb" stroke-width="4" '
                               'stroke-dasharray="0.000001"/>'),
])
def test_dashes_too_many_for_their_path_are_stretched_not_dropped(case, dashed):
    # A pattern that would cut its path into more dashes than a stroke is drawn with is
    # stretched (its proportions kept) until the path holds that many: the stroke still shows,
    # with about its share of ink, where it used to vanish.
    solid = re.sub(r' stroke-dash(array|offset)="[^"]*"', "", dashed)
    ink = {}
    for name, shape in (("dashed", dashed), ("solid", solid)):
        a = raster(doc(f'<rect width="400" height="300" fill="#fff"/>{shape}', 400, 300))
        ink[name] = (255 - a[..., 0].astype(int)).sum()
    assert 0.25 * ink["solid"] < ink["dashed"] <= ink["solid"]


def test_the_dashes_of_a_pattern_are_counted_over_all_its_entries():
    # The bound on the dashes cairo's road draws a stroke with counts every dash its pattern
    # holds, not its repeats: 200 entries of 2 along a path of 800,000 (mostly far below the page)
    # make 200,000 dashes, more than that road holds, so our stroker draws the polyline with its
    # dashes as they are (cairo's road stretched the pattern to twice its size): the page shows
    # dashes 2 pixels long, 4 apart.
    pattern = " ".join(["2"] * 200)
    svg = doc('<rect width="400" height="300" fill="#fff"/><polyline points="0,150.5 400,150.5 400,799750.5" '
              f'fill="none" stroke="#000" stroke-dasharray="{pattern}"/>', 400, 300)
    row = raster(svg, 1.0)[150, :, 0] < 128
    starts = np.flatnonzero(np.diff(np.concatenate([[0], row.astype(int)])) == 1)
    assert list(starts) == list(range(0, 400, 4))


def test_a_pattern_whose_gaps_are_below_cairos_margin_is_drawn_solid():
    # cairo draws a pattern whose gaps add up to less than half a step of its fixed point as a
    # solid line (as cairosvg shows our SVG); such a pattern along a long path is no longer
    # stretched into dashes first (under wide round ends that took seconds).
    def page(line):
        return core.rasterize_svg(doc(f'<rect width="400" height="300" fill="#fff"/>{line}', 400, 300))
    assert page(walk(300, ' stroke-dasharray="0.002 0.001"', width=6)) == page(walk(300, "", width=6))


# Each stroke element at width 80 with round ends beside its twin dashed [0.05, 0.05]: the ends
# cover the gaps, so the dashed stroke paints about what the solid one does, and costs about as
# much (cairo's road took 2.8 s where the solid twin took 12 ms).
FINE_DASH_TWINS = {
    "line": '<line x1="100" y1="100" x2="1100" y2="700"{}/>',
    "polyline": '<polyline points="100,700 600,100 1100,700" fill="none"{}/>',
    "polygon": '<polygon points="100,700 600,100 1100,700" fill="none"{}/>',
    "rect": '<rect x="100" y="100" width="1000" height="600" fill="none"{}/>',
    "rect, filled": '<rect x="100" y="100" width="1000" height="600" fill="#fde68a"{}/>',
    "circle": '<circle cx="600" cy="400" r="300" fill="none"{}/>',
    "ellipse": '<ellipse cx="600" cy="400" rx="450" ry="250" fill="none"{}/>',
    "path of curves": '<path d="M100 700 C 300 0 900 800 1100 100 Q 600 -100 100 700 Z" fill="none"{}/>',
}


@pytest.mark.parametrize("name", FINE_DASH_TWINS)
def test_a_fine_pattern_on_a_wide_stroke_costs_about_its_solid_twin(name):
    def svg(dash):
        paint = f' stroke="#2563eb" stroke-width="80" stroke-linecap="round"{dash}'
        return doc('<rect width="1200" height="800" fill="#fff"/>' + FINE_DASH_TWINS[name].format(paint), 1200, 800)

    def best(text):
        core.rasterize_svg(text)
        seconds = []
        for _ in range(1 if SANITIZED else 3):  # (the repeats serve the cost ratio alone)
            t0 = time.perf_counter()
            png = core.rasterize_svg(text)
            seconds.append(time.perf_counter() - t0)
        return min(seconds), pixels(png)

    solid, a = best(svg(""))
    dashed, b = best(svg(' stroke-dasharray="0.05 0.05"'))
    assert SANITIZED or dashed < 8 * solid + 0.02
    # the same picture but near the ends of the pattern (a closed outline's start and end are
    # capped, not joined)
    assert (np.abs(a - b).max(axis=-1) > 64).mean() < 0.005


def test_a_stroke_wider_than_the_page_is_drawn_as_wide_as_the_page_needs():
    # A line mark of width 1e9 covers what its segments' sides reach, as one of width 1e4 does
    # (cairo's fixed point holds neither whole: it is drawn as wide as the pixmap needs); it was
    # left out.
    table = pa.table({"x": [0.0, 1, 2, 3], "y": [0.0, 1, 0, 1]})
    def png(width):
        spec = core.ChartSpec(mark="line", x="x", y="y", mark_style={"stroke_width": width})
        return core.render_png(spec, table, viewport=(200.0, 150.0))
    huge = png(1e9)
    assert huge == png(1e4)
    a = pixels(huge)
    assert ((a[..., 2] > 200) & (a[..., 0] < 100)).mean() > 0.3  # the whole plot, in the mark's blue


@pytest.mark.parametrize(
    "clip, painted",
    [
        ((4294967296, 0, 10, 10), False),
        ((-4294967296, 0, 10, 10), False),
        ((0, 4294967296, 10, 10), False),
        ((-4294967296, -4294967296, 8589934592, 8589934592), True),
        ((-1e300, -1e300, 1e308, 1e308), True),
        ((0, 0, 1e300, 80), True),
    ],
)
def test_clip_bounds_far_outside_the_pixmap(clip, painted):
    # 64 alike rectangles take the stamped-marker road, whose clip bounds become pixel indices.
    marks = "".join(f'<rect x="{(i % 8) * 14 + 2}" y="{(i // 8) * 9 + 2}" width="6" height="5" fill="#000"/>'
                    for i in range(64))
    a = raster(doc(panel(marks, clip=clip)), scale=2.0)
    assert a[6, 6, 3] == (255 if painted else 0)
    assert (a[..., 3].sum() > 0) == painted


def test_arc_whose_arithmetic_overflows_is_read():
    # The end points are 2e308 apart: the arc's centre and angles overflow to NaN.
    a = raster(doc('<path d="M-1e308 40 A10 10 0 0 1 1e308 40" stroke="#000"/><rect width="5" height="5"/>'))
    assert a[2, 2, 3] == 255


def test_a_long_text_draws_what_the_pixmap_shows():
    words = "tarvex draws 0123456789 long labels; "
    text = (words * 3000)[:100_000]
    long = raster(doc(f'<text x="-50" y="40" font-size="11">{text}</text>'), scale=2.0)
    short = raster(doc(f'<text x="-50" y="40" font-size="11">{text[:200]}</text>'), scale=2.0)
    np.testing.assert_array_equal(long, short)
    assert long[..., 3].max() == 255


def stepping_walk(n, dash="3", tail=""):
    """A path of `n` points stepping right across a 300 x 4000 page, each at a height drawn at
    random: some 220 dashes a point (a million past 4,700 points), the first points in the first
    columns; `tail` follows its points."""
    rng = np.random.default_rng(21)
    ys = rng.uniform(0, 4000, 20_000)
    points = " ".join(f"{i * 0.06:.3f},{ys[i]:.3f}" for i in range(n))
    return doc(f'<path d="M{points}{tail}" fill="none" stroke="#000" stroke-dasharray="{dash}"/>', 300, 4000)


@pytest.mark.parametrize("n, tail", [
    (4500, ""), (4800, ""), (9600, ""),  # about 1.0, 1.1 and 2.1 million dashes
    (4800, " 300,4000000 300,2000"),  # then four million pixels below the page and back
])
def test_a_long_dashed_path_keeps_its_pattern(n, tail):
    # A pattern whose dashes lie a pixel apart or more is drawn as it is however many dashes the
    # path holds (past 2^20 it was stretched): the columns of the path's first 700 points are
    # those of the 700-point path.
    short = raster(stepping_walk(700))[:, :40]
    assert (raster(stepping_walk(n, tail=tail))[:, :40] == short).all()
