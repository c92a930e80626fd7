"""Where the text of a rendered SVG lies, and which of it collides.

Every `text` element (each line of it) gets a box measured with the built-in font: its width is
the sum of the glyph advances (as the engine measures), its height runs from the highest to the
lowest ink of its glyphs around the baseline. The text anchor, the `rotate` of the element and
the transforms of its ancestors are applied, so a box is a quadrilateral on the canvas.

`collisions(svg)` reports the pairs of text boxes that overlap and the axis texts (ticks, axis
titles, strip titles) that reach into the plot area of another panel. The plot area of a panel
is its clip rectangle; the texts of a panel's axes are written just before it.
`off_canvas(svg)` reports the texts that leave the canvas, `empty_plots(svg)` the panels that
draw no plot area or no marks in it.
"""
from __future__ import annotations

import math
import re
from dataclasses import dataclass, field
from functools import lru_cache
from pathlib import Path

from lxml import etree

FONT_PATH = Path(__file__).resolve().parents[2] / "data" / "fonts" / "Inter-Regular.ttf"
SVG_NS = "http://www.w3.org/2000/svg"
# Overlaps smaller than this (pixels, along the axis that separates least) are not collisions:
# neighbouring boxes that touch through rounding are not text on text.
TOLERANCE = 0.5


@dataclass(frozen=True)
class _Font:
    upem: int
    advance: dict
    ink: dict  # code point -> (yMin, yMax) in font units
    default_advance: int


@lru_cache(maxsize=1)
def _font() -> _Font:
    from fontTools.ttLib import TTFont

    tt = TTFont(str(FONT_PATH))
    cmap = tt.getBestCmap()
    hmtx = tt["hmtx"]
    glyf = tt["glyf"]
    advance, ink = {}, {}
    for cp, name in cmap.items():
        advance[cp] = hmtx[name][0]
        g = glyf[name]
        if getattr(g, "numberOfContours", 0) != 0 and hasattr(g, "yMin"):
            ink[cp] = (g.yMin, g.yMax)
    return _Font(tt["head"].unitsPerEm, advance, ink, hmtx[tt.getGlyphOrder()[0]][0])


def text_extent(text: str, size: float) -> tuple[float, float, float]:
    """(width, ink above the baseline, ink below it) of one line at a font size, in pixels."""
    f = _font()
    scale = size / f.upem
    width = sum(f.advance.get(ord(c), f.default_advance) for c in text) * scale
    lows = [f.ink[ord(c)][0] for c in text if ord(c) in f.ink]
    highs = [f.ink[ord(c)][1] for c in text if ord(c) in f.ink]
    if not highs:
        # characters the font lacks are drawn by a fallback: take a capital's height
        return width, 0.73 * size, 0.0
    return width, max(max(highs), 0) * scale, max(-min(lows), 0) * scale


# ---------------------------------------------------------------- transforms

Matrix = tuple  # (a, b, c, d, e, f): x' = a x + c y + e, y' = b x + d y + f
IDENTITY: Matrix = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def _mul(m: Matrix, n: Matrix) -> Matrix:
    a, b, c, d, e, f = m
    A, B, C, D, E, F = n
    return (a * A + c * B, b * A + d * B, a * C + c * D, b * C + d * D, a * E + c * F + e, b * E + d * F + f)


def _apply(m: Matrix, x: float, y: float) -> tuple[float, float]:
    a, b, c, d, e, f = m
    return a * x + c * y + e, b * x + d * y + f


def parse_transform(text: str | None) -> Matrix:
    m = IDENTITY
    if not text:
        return m
    for name, args in re.findall(r"([a-zA-Z]+)\s*\(([^)]*)\)", text):
        v = [float(t) for t in re.split(r"[\s,]+", args.strip()) if t]
        if name == "translate":
            n = (1.0, 0.0, 0.0, 1.0, v[0], v[1] if len(v) > 1 else 0.0)
        elif name == "scale":
            n = (v[0], 0.0, 0.0, v[1] if len(v) > 1 else v[0], 0.0, 0.0)
        elif name == "rotate":
            r = math.radians(v[0])
            rot = (math.cos(r), math.sin(r), -math.sin(r), math.cos(r), 0.0, 0.0)
            if len(v) == 3:
                cx, cy = v[1], v[2]
                n = _mul(_mul((1.0, 0.0, 0.0, 1.0, cx, cy), rot), (1.0, 0.0, 0.0, 1.0, -cx, -cy))
            else:
                n = rot
        elif name == "matrix":
            n = tuple(v[:6])
        elif name == "skewX":
            n = (1.0, 0.0, math.tan(math.radians(v[0])), 1.0, 0.0, 0.0)
        elif name == "skewY":
            n = (1.0, math.tan(math.radians(v[0])), 0.0, 1.0, 0.0, 0.0)
        else:
            continue
        m = _mul(m, n)
    return m


# ---------------------------------------------------------------- boxes


@dataclass
class TextBox:
    text: str
    corners: list  # four (x, y) canvas points
    panel: int | None = None  # for axis texts: the panel whose axes drew it
    index: int = 0  # document order

    @property
    def bounds(self) -> tuple[float, float, float, float]:
        xs = [p[0] for p in self.corners]
        ys = [p[1] for p in self.corners]
        return min(xs), min(ys), max(xs), max(ys)


@dataclass
class Layout:
    texts: list = field(default_factory=list)  # TextBox
    plots: list = field(default_factory=list)  # (x, y, w, h) per panel


def _local(el) -> str:
    return etree.QName(el).localname if isinstance(el.tag, str) else ""


def _number(v, default=0.0) -> float:
    if v is None:
        return default
    m = re.match(r"\s*([-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?)", v)
    return float(m.group(1)) if m else default


def _font_size(el) -> float:
    while el is not None:
        v = el.get("font-size")
        if v is not None:
            return _number(v, 16.0)
        el = el.getparent()
    return 16.0


def _attr_inherited(el, name, default=None):
    while el is not None:
        v = el.get(name)
        if v is not None:
            return v
        el = el.getparent()
    return default


def _ctm(el) -> Matrix:
    """The transform from an element's user space to the canvas (ancestors and nested svgs)."""
    chain = []
    p = el.getparent()
    while p is not None:
        chain.append(p)
        p = p.getparent()
    m = IDENTITY
    for anc in reversed(chain):
        if _local(anc) == "svg" and anc.getparent() is not None:
            m = _mul(m, (1.0, 0.0, 0.0, 1.0, _number(anc.get("x")), _number(anc.get("y"))))
        m = _mul(m, parse_transform(anc.get("transform")))
    return m


def _baseline_shift(el, size: float, asc: float, desc: float) -> float:
    b = _attr_inherited(el, "dominant-baseline", "")
    if b == "hanging":
        return asc
    if b in ("central", "middle"):
        return (asc - desc) / 2
    if b in ("text-after-edge", "ideographic"):
        return -desc
    return 0.0


def _lines(el):
    """(x, y, text) of each line of a text element."""
    x = _number(el.get("x"))
    y = _number(el.get("y"))
    size = _font_size(el)
    spans = [c for c in el if _local(c) == "tspan"]
    if not spans:
        yield x, y, "".join(el.itertext())
        return
    if el.text and el.text.strip():
        yield x, y, el.text
    for s in spans:
        x = _number(s.get("x"), x)
        dy = s.get("dy")
        if dy:
            y += _number(dy) * (size if dy.strip().endswith("em") else 1.0)
        if s.get("y") is not None:
            y = _number(s.get("y"))
        yield x, y, "".join(s.itertext())


def text_boxes(root) -> list:
    boxes = []
    for el in root.iter(f"{{{SVG_NS}}}text"):
        size = _font_size(el)
        anchor = _attr_inherited(el, "text-anchor", "start")
        m = _mul(_ctm(el), parse_transform(el.get("transform")))
        for x, y, content in _lines(el):
            if not content.strip():
                continue
            w, asc, desc = text_extent(content, size)
            x0 = x - (w if anchor == "end" else w / 2 if anchor == "middle" else 0.0)
            base = y + _baseline_shift(el, size, asc, desc)
            local = [(x0, base - asc), (x0 + w, base - asc), (x0 + w, base + desc), (x0, base + desc)]
            boxes.append(TextBox(content, [_apply(m, px, py) for px, py in local], None, len(boxes)))
    return boxes


def read_layout(svg: str) -> Layout:
    """Text boxes and panel plot areas of a rendered SVG; axis texts carry their panel."""
    root = etree.fromstring(svg.encode() if isinstance(svg, str) else svg)
    out = Layout(texts=text_boxes(root))
    by_element = {}
    for b, el in zip(out.texts, _text_elements_per_line(root)):
        by_element.setdefault(el, []).append(b)
    # Panels: the clip rectangles the renderer names, each preceded by its axes.
    width, height = _number(root.get("width")), _number(root.get("height"))
    for child in root:
        if _local(child) != "defs":
            continue
        clip = next((c for c in child if _local(c) == "clipPath" and
                     (c.get("id") or "").startswith("tarvex-clip-")), None)
        if clip is None:
            continue
        rect = next((r for r in clip if _local(r) == "rect"), None)
        if rect is None:
            continue
        area = (_number(rect.get("x")), _number(rect.get("y")), _number(rect.get("width")),
                _number(rect.get("height")))
        panel = len(out.plots)
        # A panel without clipping to its plot names the whole canvas: it has no plot area to guard.
        whole = area[0] <= 0 and area[1] <= 0 and area[2] >= width and area[3] >= height
        out.plots.append(None if whole else area)
        # the panel's grid, axes and strip (lines, rectangles and texts) stand right before its
        # clip definition
        sib = child.getprevious()
        while sib is not None and _local(sib) in ("text", "line", "rect"):
            for b in by_element.get(sib, []):
                b.panel = panel
            sib = sib.getprevious()
    return out


def _text_elements_per_line(root):
    for el in root.iter(f"{{{SVG_NS}}}text"):
        for _x, _y, content in _lines(el):
            if content.strip():
                yield el


def _overlap_depth(p: list, q: list) -> float:
    """How far two convex polygons overlap along the axis that separates them best (<= 0: apart)."""
    depth = math.inf
    for poly in (p, q):
        for i in range(len(poly)):
            (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % len(poly)]
            nx, ny = y1 - y2, x2 - x1
            n = math.hypot(nx, ny)
            if n == 0:
                continue
            nx, ny = nx / n, ny / n
            a = [x * nx + y * ny for x, y in p]
            b = [x * nx + y * ny for x, y in q]
            depth = min(depth, min(max(a), max(b)) - max(min(a), min(b)))
    return depth


def _rect(area) -> list:
    x, y, w, h = area
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


@dataclass
class Report:
    overlaps: list  # (text, text) pairs
    intrusions: list  # (text, axis panel, plot panel)

    def __bool__(self):
        return bool(self.overlaps or self.intrusions)

    def __str__(self):
        parts = [f"{a!r} over {b!r}" for a, b in self.overlaps]
        parts += [f"{t!r} (panel {p}) in the plot of panel {q}" for t, p, q in self.intrusions]
        return "; ".join(parts)


def collisions(svg: str, tolerance: float = TOLERANCE) -> Report:
    """Overlapping text pairs, and axis texts inside another panel's plot area."""
    lay = read_layout(svg)
    boxes = lay.texts
    overlaps = []
    # sweep along x so that thousands of labels stay cheap
    order = sorted(boxes, key=lambda b: b.bounds[0])
    for i, a in enumerate(order):
        ax0, ay0, ax1, ay1 = a.bounds
        for b in order[i + 1:]:
            bx0, by0, bx1, by1 = b.bounds
            if bx0 >= ax1 - tolerance:
                break
            if by0 >= ay1 - tolerance or ay0 >= by1 - tolerance:
                continue
            if _overlap_depth(a.corners, b.corners) > tolerance:
                first, second = sorted((a, b), key=lambda t: t.index)
                overlaps.append((first.text, second.text))
    intrusions = []
    for t in boxes:
        if t.panel is None:
            continue
        for q, area in enumerate(lay.plots):
            if q == t.panel or area is None:
                continue
            if _overlap_depth(t.corners, _rect(area)) > tolerance:
                intrusions.append((t.text, t.panel, q))
    return Report(overlaps, intrusions)


def axis_texts_in_own_plot(svg: str, tolerance: float = TOLERANCE) -> list:
    """Axis texts that reach into the plot area of their own panel (cartesian charts)."""
    lay = read_layout(svg)
    out = []
    for t in lay.texts:
        if t.panel is None or lay.plots[t.panel] is None:
            continue
        if _overlap_depth(t.corners, _rect(lay.plots[t.panel])) > tolerance:
            out.append(t.text)
    return out


def off_canvas(svg: str, tolerance: float = TOLERANCE) -> list:
    """Texts whose boxes reach past an edge of the canvas."""
    root = etree.fromstring(svg.encode() if isinstance(svg, str) else svg)
    width, height = _number(root.get("width")), _number(root.get("height"))
    out = []
    for b in read_layout(svg).texts:
        x0, y0, x1, y1 = b.bounds
        if x0 < -tolerance or y0 < -tolerance or x1 > width + tolerance or y1 > height + tolerance:
            out.append(b.text)
    return out


def empty_plots(svg: str) -> list:
    """Panels (by number) whose plot area is a pixel or less across, or whose clipped group of
    marks draws nothing; a chart without any panel is reported as [None]."""
    root = etree.fromstring(svg.encode() if isinstance(svg, str) else svg)
    groups = root.xpath("//s:g[@clip-path]", namespaces={"s": SVG_NS})
    if not groups:
        return [None]
    out = []
    for i, (g, area) in enumerate(zip(groups, read_layout(svg).plots)):
        if (area is not None and (area[2] <= 1 or area[3] <= 1)) or len(g) == 0:
            out.append(i)
    return out


def _shape_bounds(el):
    """The box (x0, y0, x1, y1) of a circle, rect, line or path of absolute points, in its own space."""
    kind = _local(el)
    if kind == "circle":
        cx, cy, r = _number(el.get("cx")), _number(el.get("cy")), _number(el.get("r"))
        return cx - r, cy - r, cx + r, cy + r
    if kind == "rect":
        x, y = _number(el.get("x")), _number(el.get("y"))
        return x, y, x + _number(el.get("width")), y + _number(el.get("height"))
    if kind == "line":
        half = _number(el.get("stroke-width"), 1.0) / 2
        xs = [_number(el.get("x1")), _number(el.get("x2"))]
        ys = [_number(el.get("y1")), _number(el.get("y2"))]
        return min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half
    if kind in ("path", "polygon"):
        v = [float(t) for t in re.findall(r"[-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?",
                                          el.get("d") or el.get("points") or "")]
        if len(v) < 2:
            return None
        xs, ys = v[0::2], v[1::2]
        return min(xs), min(ys), max(xs), max(ys)
    return None


def legend_symbols(svg: str) -> list:
    """The boxes of the shapes the legends draw (swatches, symbols, colour bars): the shapes that
    follow the last panel at the top of the document, each as four canvas corners. (Annotations,
    insets and label leaders stand there too: charts with them are not read so.)"""
    root = etree.fromstring(svg.encode() if isinstance(svg, str) else svg)
    children = list(root)
    last = max((i for i, c in enumerate(children) if _local(c) == "g" and c.get("clip-path")), default=None)
    if last is None:
        return []
    out = []
    for el in children[last + 1:]:
        b = _shape_bounds(el)
        if b is not None:
            x0, y0, x1, y1 = b
            m = _mul(_ctm(el), parse_transform(el.get("transform")))
            out.append([_apply(m, x0, y0), _apply(m, x1, y0), _apply(m, x1, y1), _apply(m, x0, y1)])
    return out


def symbols_over_texts(svg: str, tolerance: float = TOLERANCE) -> list:
    """The texts that a legend's symbol covers, and the symbols off the canvas ("off canvas")."""
    root = etree.fromstring(svg.encode() if isinstance(svg, str) else svg)
    width, height = _number(root.get("width")), _number(root.get("height"))
    texts = text_boxes(root)
    out = []
    for corners in legend_symbols(svg):
        xs, ys = [p[0] for p in corners], [p[1] for p in corners]
        if min(xs) < -tolerance or min(ys) < -tolerance or max(xs) > width + tolerance or max(ys) > height + tolerance:
            out.append("off canvas")
        out += [t.text for t in texts if _overlap_depth(corners, t.corners) > tolerance]
    return out
