"""Shared helpers of the render tests: rendering to a parsed SVG tree and finding marks."""
import json

from lxml import etree

import tarvex._core as core

SVG = "{http://www.w3.org/2000/svg}"
NS = {"s": "http://www.w3.org/2000/svg"}


def chart(doc):
    """A ChartSpec from its JSON form (a dict)."""
    return core.ChartSpec.from_json(json.dumps(doc))


def render(spec, data, viewport=(400.0, 300.0), **kw):
    kw.setdefault("config", {"embed_fonts": False})
    return core.render_svg(spec, data, viewport=viewport, **kw)


def tree(svg):
    return etree.fromstring(svg.encode())


def clip_groups(root):
    """The clipped mark group of every panel, in panel order."""
    return root.xpath("//s:g[@clip-path]", namespaces=NS)


def marks(root, tag, panel=0):
    """Elements of one kind inside a panel's clipped mark group (wrappers included)."""
    return clip_groups(root)[panel].xpath(f".//s:{tag}", namespaces=NS)


def f(el, attr):
    return float(el.get(attr))


def texts(root):
    return [t.xpath("string()") for t in root.iter(SVG + "text")]


def plot_rect(root, panel=0):
    """(x, y, w, h) of a panel's plot area, read from its clip rectangle."""
    r = root.xpath("//s:clipPath/s:rect", namespaces=NS)[panel]
    return f(r, "x"), f(r, "y"), f(r, "width"), f(r, "height")


def after_marks(root, panel=0):
    """What follows a panel's clipped mark group (its annotations; then anything drawn later)."""
    return list(clip_groups(root)[panel].itersiblings())


def luminance(colour):
    """The relative luminance of a "#rrggbb" colour (sRGB)."""
    c = [int(colour[k:k + 2], 16) / 255 for k in (1, 3, 5)]
    c = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in c]
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]


def contrast(a, b):
    """The contrast ratio of two "#rrggbb" colours, 1 to 21."""
    la, lb = sorted((luminance(a), luminance(b)))
    return (lb + 0.05) / (la + 0.05)
