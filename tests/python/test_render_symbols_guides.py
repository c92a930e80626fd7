"""Point symbol geometry, theme-driven axes and grid lines, panel clipping, and the line and area
marks' paths: checked in the rendered SVG with an XML parser."""
import math
import re
import warnings

import pyarrow as pa
import pytest

from render_helpers import NS, SVG, chart, clip_groups, f, marks, plot_rect, render, tree

# Guide colours that tell the kinds of guide lines apart.
THEME = {"grid_color": "#ff0000", "minor_grid_color": "#00ff00", "axis_line_color": "#0000ff",
         "tick_color": "#ff00ff", "label_color": "#00ffff", "tick_size": 6}
GRID, MINOR, DOMAIN, TICK, LABEL = "#ff0000", "#00ff00", "#0000ff", "#ff00ff", "#00ffff"


def scales(x=(0, 10), y=(0, 10)):
    return {"type": "linear", "domain": list(x)}, {"type": "linear", "domain": list(y)}


def xy_chart(mark, data_fields=("x", "y"), encoding=None, style=None, **extra):
    sx, sy = scales()
    enc = {"x": {"field": data_fields[0], "scale": sx}, "y": {"field": data_fields[1], "scale": sy}}
    enc.update(encoding or {})
    doc = {"mark": mark, "encoding": enc, **extra}
    if style is not None:
        doc["mark_style"] = style
    return chart(doc)


def px(plot, x, y):
    """Canvas position of a data point on the 0..10 scales of xy_chart."""
    X, Y, W, H = plot
    return X + x / 10 * W, Y + H - y / 10 * H


def guides(root):
    """The root-level nodes drawn before the first panel's clip (grid, axes), background left out."""
    out = []
    for el in root:
        if el.tag == SVG + "defs" and el.xpath("s:clipPath", namespaces=NS):
            break
        out.append(el)
    if out and out[0].tag == SVG + "rect" and out[0].get("x") == "0" and out[0].get("y") == "0":
        out = out[1:]
    return out


def lines_of(nodes, stroke):
    return [e for e in nodes if e.tag == SVG + "line" and e.get("stroke") == stroke]


def commands(d):
    """A path's commands as (letter, [numbers])."""
    return [(c, [float(v) for v in args.split()]) for c, args in re.findall(r"([MLHVAZ])([^MLHVAZ]*)", d)]


def all_near(values, v, tol=0.002):
    return bool(values) and all(abs(x - v) <= tol for x in values)


def flat(cmds):
    return [(c, *v) for c, v in cmds]


def approx_cmds(expected):
    return [pytest.approx(c, abs=0.002) if len(c) > 1 else c for c in expected]


# ---------------------------------------------------------------- point symbols
ONE = pa.table({"x": [5.0], "y": [5.0]})
S = 5.0  # the symbol size of a point whose area is 25 pi
SIZED = {"size": 25 * math.pi}


def symbol(shape, filled=True, data=ONE, encoding=None):
    style = dict(SIZED, shape=shape)
    if not filled:
        style["filled"] = False
    root = tree(render(xy_chart("point", encoding=encoding, style=style), data))
    group = clip_groups(root)[0]
    nodes = [e for e in group.iter() if e.tag in {SVG + t for t in ("circle", "rect", "path", "line")}]
    return root, nodes


def expected_symbol(shape, cx, cy, s=S):
    # every symbol covers the circle's area, pi s^2, each shape in its own proportions
    a = math.sqrt(math.pi) * s                                  # the square's side
    d = math.sqrt(math.pi / 2) * s                              # the diamond: centre to corner
    t = math.sqrt(4 * math.pi / (3 * math.sqrt(3))) * s         # a triangle: centre to corner
    e = t * math.sqrt(3) / 2
    c = math.sqrt(math.pi / 0.64) / 2 * s                       # half a bar of the cross, 0.8 c wide
    h = math.sqrt(math.pi) * s                                  # half a line, h / 2 wide
    return {
        "circle": [("circle", {"cx": cx, "cy": cy, "r": s})],
        "square": [("rect", {"x": cx - a / 2, "y": cy - a / 2, "width": a, "height": a})],
        "cross": [("line", {"x1": cx - c, "y1": cy, "x2": cx + c, "y2": cy, "stroke-width": 0.8 * c}),
                  ("line", {"x1": cx, "y1": cy - c, "x2": cx, "y2": cy + c, "stroke-width": 0.8 * c})],
        "diamond": [("path", [("M", cx, cy - d), ("L", cx + d, cy), ("L", cx, cy + d), ("L", cx - d, cy), ("Z",)])],
        "triangle_up": [("path", [("M", cx, cy - t), ("L", cx + e, cy + t / 2), ("L", cx - e, cy + t / 2), ("Z",)])],
        "triangle_down": [("path", [("M", cx, cy + t), ("L", cx + e, cy - t / 2), ("L", cx - e, cy - t / 2),
                                    ("Z",)])],
        "vline": [("line", {"x1": cx, "y1": cy - h, "x2": cx, "y2": cy + h, "stroke-width": h / 2})],
        "hline": [("line", {"x1": cx - h, "y1": cy, "x2": cx + h, "y2": cy, "stroke-width": h / 2})],
    }[shape]


def covered_area(nodes):
    """The area the drawn parts of one symbol cover (butt-ended lines, crossing bars counted once)."""
    area = 0.0
    for n in nodes:
        tag = n.tag[len(SVG):]
        if tag == "circle":
            area += math.pi * f(n, "r") ** 2
        elif tag == "rect":
            area += f(n, "width") * f(n, "height")
        elif tag == "line":
            area += math.hypot(f(n, "x2") - f(n, "x1"), f(n, "y2") - f(n, "y1")) * f(n, "stroke-width")
        else:
            pts = [tuple(v) for c, v in commands(n.get("d")) if c in "ML"]
            area += abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]))) / 2
    if len(nodes) == 2:  # the cross: its bars share a square
        area -= f(nodes[0], "stroke-width") * f(nodes[1], "stroke-width")
    return area


@pytest.mark.parametrize("name, shape", [
    ("circle", "circle"), ("square", "square"), ("cross", "cross"), ("diamond", "diamond"),
    ("triangle_up", "triangle_up"), ("triangle-up", "triangle_up"), ("triangle_down", "triangle_down"),
    ("triangle-down", "triangle_down"), ("vline", "vline"), ("|", "vline"), ("hline", "hline"), ("-", "hline"),
])
def test_symbol_geometry(name, shape):
    root, nodes = symbol(name)
    cx, cy = px(plot_rect(root), 5, 5)
    expected = expected_symbol(shape, cx, cy)
    assert [n.tag for n in nodes] == [SVG + tag for tag, _ in expected]
    for node, (tag, geometry) in zip(nodes, expected):
        if tag == "path":
            assert flat(commands(node.get("d"))) == approx_cmds(geometry)
        else:
            assert {k: f(node, k) for k in geometry} == pytest.approx(geometry, abs=0.002)
    assert covered_area(nodes) == pytest.approx(25 * math.pi, rel=2e-3)  # the size asked for


def test_line_drawn_symbols_take_the_fill_colour_or_the_outline_s_without_fill():
    _, (circle,) = symbol("circle")
    colour = circle.get("fill")
    for shape in ("cross", "vline", "hline"):
        _, filled = symbol(shape)
        assert {n.get("stroke") for n in filled} == {colour}
        _, hollow = symbol(shape, filled=False)  # the paint has a stroke colour but no fill
        assert {n.get("stroke") for n in hollow} == {colour}
    _, (square,) = symbol("square", filled=False)
    assert square.get("fill") == "none" and square.get("stroke") == colour


@pytest.mark.parametrize("shape, tags", [("cross", ["line", "line"]), ("square", ["rect"]), ("diamond", ["path"]),
                                         ("hline", ["line"])])
def test_many_symbols_keep_row_order_and_their_rows_tooltips(shape, tags):
    """Enough marks to be written in chunks; rows without a position draw nothing and shift no tooltip."""
    n = 40000
    xs = [float("nan") if i % 7 == 3 else float(i % 10) for i in range(n)]
    data = pa.table({"x": xs, "y": [float(i % 9) for i in range(n)], "t": [f"r{i}" for i in range(n)]})
    placed = [i for i in range(n) if i % 7 != 3]
    bare = clip_groups(tree(render(xy_chart("point", style=dict(SIZED, shape=shape)), data)))[0]
    assert [e.tag for e in bare if e.tag != SVG + "g"] == [SVG + t for _ in placed for t in tags]
    root = tree(render(xy_chart("point", encoding={"tooltip": {"field": "t"}}, style=dict(SIZED, shape=shape)), data))
    wrapped = [g for g in clip_groups(root)[0] if g.find(SVG + "title") is not None]
    assert [g.find(SVG + "title").text for g in wrapped] == [f"t: r{i}" for i in placed for _ in tags]
    assert [g[1].tag for g in wrapped] == [SVG + t for _ in placed for t in tags]


@pytest.mark.parametrize("code, dash", [(1, "6,3"), (1.4, "6,3"), (1.5, "2,3"), (2, "2,3"), (2.6, "6,3,2,3"),
                                        (7, "6,3,2,3"), (0.49, None), (0, None), (-2, None)])
def test_dash_codes_of_outlined_symbols(code, dash):
    data = pa.table({"x": [5.0], "y": [5.0], "d": [float(code)]})
    for shape in ("circle", "square", "diamond", "triangle_up", "triangle_down"):
        _, (node,) = symbol(shape, data=data, encoding={"stroke_dash": {"field": "d"}})
        assert node.get("stroke-dasharray") == dash
    for shape in ("cross", "vline", "hline"):  # line-drawn shapes are always solid
        _, nodes = symbol(shape, data=data, encoding={"stroke_dash": {"field": "d"}})
        assert {n.get("stroke-dasharray") for n in nodes} == {None}


def test_cells_with_paint_texts_longer_than_a_block_keep_their_row_order():
    """Column marks whose paint text (a long dash list) exceeds the writer's block buffer."""
    n = 30
    data = pa.table({"x": [f"k{k:02d}" for k in range(n)], "y": ["p"] * n, "c": ["a" if k % 3 else "b" for k in range(n)]})
    long_dash = [1.0 + k % 7 for k in range(6000)]  # about 12 kB of text
    doc = {"mark": "rect", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "c"}},
           "mark_style": {"stroke_dash": long_dash, "stroke": "#000000"}}
    cells = marks(tree(render(chart(doc), data)), "rect")
    assert len(cells) == n
    xs = [f(r, "x") for r in cells]
    assert xs == sorted(xs) and len(set(xs)) == n
    assert {r.get("stroke-dasharray") for r in cells} == {",".join(f"{v:g}" for v in long_dash)}
    fills = [r.get("fill") for r in cells]
    assert len(set(fills)) == 2 and fills == [fills[1] if k % 3 else fills[0] for k in range(n)]


# ---------------------------------------------------------------- axes and grid
GRID_DATA = pa.table({"x": [1.0, 4.0, 9.0], "y": [2.0, 5.0, 8.0]})


def guide_root(theme=None, chart_config=None, spec=None, data=GRID_DATA, **kw):
    return tree(render(spec or xy_chart("point"), data, theme=dict(THEME, **(theme or {})),
                       chart_config=chart_config, **kw))


def is_domain(line, plot):
    """A line as long as a whole plot side."""
    X, Y, W, H = plot
    return abs(f(line, "x2") - f(line, "x1")) > W - 1 or abs(f(line, "y2") - f(line, "y1")) > H - 1


def test_theme_axis_line_false_drops_only_the_domain_lines():
    on, off = guide_root(), guide_root({"axis_line": False})
    plot = plot_rect(on)
    assert len(lines_of(guides(on), DOMAIN)) == 2 and all(is_domain(l, plot) for l in lines_of(guides(on), DOMAIN))
    assert lines_of(guides(off), DOMAIN) == []
    ticks_on, ticks_off = lines_of(guides(on), TICK), lines_of(guides(off), TICK)
    assert len(ticks_on) > 4 and [dict(l.attrib) for l in ticks_on] == [dict(l.attrib) for l in ticks_off]
    labels = lambda r: [(t.text, t.get("x"), t.get("y")) for t in guides(r) if t.tag == SVG + "text"]
    assert labels(on) == labels(off) and labels(on)


def test_tick_marks_and_labels_follow_the_axis_geometry():
    nodes = guides(guide_root())
    (x_domain,) = [l for l in lines_of(nodes, DOMAIN) if f(l, "y1") == f(l, "y2")]
    (y_domain,) = [l for l in lines_of(nodes, DOMAIN) if f(l, "x1") == f(l, "x2")]
    x0_axis, y0_axis = f(y_domain, "x1"), f(x_domain, "y1")
    ticks = lines_of(nodes, TICK)
    x_ticks = [l for l in ticks if f(l, "x1") == f(l, "x2")]
    y_ticks = [l for l in ticks if f(l, "y1") == f(l, "y2")]
    for l in x_ticks:  # bottom axis: down by the tick size
        assert (f(l, "y1"), f(l, "y2")) == pytest.approx((y0_axis, y0_axis + 6))
    for l in y_ticks:  # left axis: out to the left
        assert (f(l, "x1"), f(l, "x2")) == pytest.approx((x0_axis, x0_axis - 6))
    texts = [t for t in nodes if t.tag == SVG + "text" and t.get("fill") == LABEL]
    bottom = [t for t in texts if t.get("text-anchor") == "middle"]
    left = [t for t in texts if t.get("text-anchor") == "end"]
    assert [f(t, "x") for t in bottom] == pytest.approx([f(l, "x1") for l in x_ticks])
    assert all_near([f(t, "y") for t in bottom], y0_axis + 6 + 2 + 11)
    assert [f(t, "y") for t in left] == pytest.approx([f(l, "y1") + 11 / 3 for l in y_ticks], abs=0.002)
    assert all_near([f(t, "x") for t in left], x0_axis - 6 - 2)
    assert bottom[0].text == "0" and left[0].text in ("0", "10")


@pytest.mark.parametrize("padding, used", [(None, 2), (5, 5), (-3, 0)])
def test_label_padding_moves_the_labels(padding, used):
    config = None if padding is None else {"axis_x": {"label_padding": padding},
                                           "axis_y": {"label_padding": padding}}
    root = guide_root(chart_config=config)
    nodes = guides(root)
    y0 = [f(l, "y1") for l in lines_of(nodes, DOMAIN) if f(l, "y1") == f(l, "y2")][0]
    x0 = [f(l, "x1") for l in lines_of(nodes, DOMAIN) if f(l, "x1") == f(l, "x2")][0]
    texts = [t for t in nodes if t.tag == SVG + "text" and t.get("fill") == LABEL]
    assert all_near([f(t, "y") for t in texts if t.get("text-anchor") == "middle"], y0 + 6 + used + 11)
    assert all_near([f(t, "x") for t in texts if t.get("text-anchor") == "end"], x0 - 6 - used)


def test_grid_lines_span_the_plot_and_skip_the_axis_lines():
    root = guide_root()
    X, Y, W, H = plot_rect(root)
    grid = lines_of(guides(root), GRID)
    vertical = [l for l in grid if f(l, "x1") == f(l, "x2")]
    horizontal = [l for l in grid if f(l, "y1") == f(l, "y2")]
    assert vertical and horizontal and len(vertical) + len(horizontal) == len(grid)
    assert vertical == grid[:len(vertical)]  # x first, then y
    for l in vertical:
        assert (f(l, "y1"), f(l, "y2")) == pytest.approx((Y, Y + H))
        assert f(l, "x1") > X + 0.5  # none over the y axis line at x = 0
    for l in horizontal:
        assert (f(l, "x1"), f(l, "x2")) == pytest.approx((X, X + W))
        assert f(l, "y1") < Y + H - 0.5  # none over the x axis line at y = 0
    x_ticks = [f(l, "x1") for l in lines_of(guides(root), TICK) if f(l, "x1") == f(l, "x2")]
    assert [f(l, "x1") for l in vertical] == pytest.approx(x_ticks[1:])
    assert all(l.get("stroke-width") == "0.5" for l in grid)


def test_minor_grid_lines_come_before_the_major_ones():
    root = guide_root({"minor": True, "minor_grid_width": 0.25, "minor_grid_dash": [2, 1],
                       "minor_grid_opacity": 0.5})
    nodes = [e for e in guides(root) if e.tag == SVG + "line" and e.get("stroke") in (GRID, MINOR)]
    kinds = [e.get("stroke") for e in nodes]
    assert MINOR in kinds and kinds == sorted(kinds, key=lambda k: k != MINOR)
    minor = lines_of(nodes, MINOR)
    major = {round(f(l, "x1"), 3) for l in lines_of(nodes, GRID)} | {round(f(l, "y1"), 3) for l in lines_of(nodes, GRID)}
    X, Y, W, H = plot_rect(root)
    assert any(f(l, "x1") == f(l, "x2") for l in minor) and any(f(l, "y1") == f(l, "y2") for l in minor)
    for l in minor:
        assert l.get("stroke-width") == "0.25" and l.get("stroke-dasharray") == "2,1"
        assert l.get("stroke-opacity") == "0.5"
        vertical = f(l, "x1") == f(l, "x2")
        pos = f(l, "x1") if vertical else f(l, "y1")
        assert round(pos, 3) not in major
        ends = (f(l, "y1"), f(l, "y2")) if vertical else (f(l, "x1"), f(l, "x2"))
        assert ends == pytest.approx((Y, Y + H) if vertical else (X, X + W))
    assert not lines_of(guides(guide_root()), MINOR)  # minor is off by default


def band_rects(root):
    return [e for e in guides(root) if e.tag == SVG + "rect"]


def test_band_colours_fill_between_the_y_grid_lines():
    root = guide_root(chart_config={"grid": {"band_colors": ["#123456", "TRANSPARENT", "transparent"]}})
    X, Y, W, H = plot_rect(root)
    ys = sorted(f(l, "y1") for l in lines_of(guides(root), GRID) if f(l, "y1") == f(l, "y2"))
    bounds = [Y] + [y for y in ys if y - Y >= 0.5] + [Y + H]
    assert len(bounds) >= 5
    rects = band_rects(root)
    # a transparent band draws nothing but still takes its turn (an unreadable colour is refused)
    expected = [(bounds[k], bounds[k + 1] - bounds[k]) for k in range(len(bounds) - 1) if k % 3 == 0]
    got = [v for r in rects for v in (f(r, "y"), f(r, "height"))]
    assert got == pytest.approx([v for pair in expected for v in pair], abs=0.002)
    for r in rects:
        assert r.get("fill") == "#123456" and r.get("stroke") is None
        assert (f(r, "x"), f(r, "width")) == pytest.approx((X, W))
    assert guides(root).index(rects[-1]) < guides(root).index(lines_of(guides(root), GRID)[0])


def test_theme_grid_false_drops_bands_and_grid_lines_but_keeps_the_axes():
    config = {"grid": {"band_colors": ["#123456"]}}
    root = guide_root({"grid": False, "minor": True}, chart_config=config)
    nodes = guides(root)
    assert band_rects(root) == [] and lines_of(nodes, GRID) == [] and lines_of(nodes, MINOR) == []
    assert len(lines_of(nodes, DOMAIN)) == 2 and lines_of(nodes, TICK)


def test_two_line_labels_split_on_a_bottom_axis_only():
    t = pa.table({"k": ["one\ntwo", "three"], "v": ["up\ndown", "flat"]})
    root = guide_root(spec=chart({"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}}), data=t)
    nodes = guides(root)
    y0 = [f(l, "y1") for l in lines_of(nodes, DOMAIN) if f(l, "y1") == f(l, "y2")][0]
    labels = [t for t in nodes if t.tag == SVG + "text" and t.get("fill") == LABEL]
    bottom = [t for t in labels if t.get("text-anchor") == "middle"]
    assert [t.text for t in bottom] == ["one", "two", "three"]
    first = y0 + 6 + 2 + 11
    assert [f(t, "y") for t in bottom] == pytest.approx([first, first + 13.2, first])
    assert bottom[0].get("x") == bottom[1].get("x") != bottom[2].get("x")
    # a left axis keeps the label whole, one text node holding both lines
    left = [t for t in labels if t.get("text-anchor") == "end"]
    split = [t for t in left if t.xpath("s:tspan", namespaces=NS)]
    assert len(left) == 2 and len(split) == 1
    assert [s.text for s in split[0].xpath("s:tspan", namespaces=NS)] == ["up", "down"]


def test_culled_tick_keeps_its_mark():
    cats = [f"category {i:02d}" for i in range(40)]
    t = pa.table({"k": cats, "v": [float(i) for i in range(40)]})
    root = guide_root(spec=chart({"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}}}), data=t)
    nodes = guides(root)
    x_ticks = [l for l in lines_of(nodes, TICK) if f(l, "x1") == f(l, "x2")]
    x_labels = [t for t in nodes if t.tag == SVG + "text" and t.get("fill") == LABEL and t.text in cats]
    assert len(x_ticks) == 40
    assert 0 < len(x_labels) < 40
    tick_xs = [round(f(l, "x1"), 3) for l in x_ticks]
    for lab in x_labels:  # every kept label follows its own tick, its text's centre line on it
        tick = round(f(lab.getprevious(), "x1"), 3)
        assert tick == tick_xs[cats.index(lab.text)]
        assert abs(f(lab, "x") - tick) <= 11 * 0.5


def test_polar_panel_axis_is_a_circle_with_ticks_outside():
    spec = xy_chart("point", coord={"kind": "polar"})
    root = guide_root(spec=spec, viewport=(500.0, 300.0))
    X, Y, W, H = plot_rect(root)
    cx, cy, R = X + W / 2, Y + H / 2, min(W, H) / 2
    nodes = guides(root)
    assert lines_of(nodes, GRID) == []  # no grid on polar panels
    (circle,) = [e for e in nodes if e.tag == SVG + "path"]
    assert flat(commands(circle.get("d"))) == approx_cmds([
        ("M", cx - R, cy), ("A", R, R, 0, 1, 1, cx + R, cy), ("A", R, R, 0, 1, 1, cx - R, cy)])
    assert circle.get("fill") == "none" and circle.get("stroke") == DOMAIN
    ticks = lines_of(nodes, DOMAIN)
    labels = [t for t in nodes if t.tag == SVG + "text"]
    assert len(ticks) == len(labels) >= 4
    for l in ticks:
        assert math.hypot(f(l, "x1") - cx, f(l, "y1") - cy) == pytest.approx(R, abs=0.002)
        assert math.hypot(f(l, "x2") - cx, f(l, "y2") - cy) == pytest.approx(R + 5, abs=0.002)
    for t in labels:
        assert math.hypot(f(t, "x") - cx, f(t, "y") - cy) == pytest.approx(R + 10, abs=0.002)
        assert t.get("fill") == LABEL and t.get("text-anchor") == "middle"
    # the range start sits straight above the centre
    assert labels[0].text == "0"
    assert (f(labels[0], "x"), f(labels[0], "y")) == pytest.approx((cx, cy - R - 10), abs=0.002)


# ---------------------------------------------------------------- clipping
@pytest.mark.parametrize("coord, canvas", [(None, False), ({"kind": "cartesian"}, False),
                                           ({"kind": "cartesian", "clip": True}, False),
                                           ({"kind": "cartesian", "clip": False}, True),
                                           ({"kind": "fixed", "ratio": 1, "clip": False}, True)])
def test_clip_rectangle(coord, canvas):
    extra = {"coord": coord} if coord else {}
    root = tree(render(xy_chart("point", **extra), GRID_DATA))
    (clip,) = root.xpath("//s:clipPath/s:rect", namespaces=NS)
    rect = tuple(f(clip, k) for k in ("x", "y", "width", "height"))
    if canvas:
        assert rect == (0, 0, 400, 300)
    else:
        assert rect != (0, 0, 400, 300) and rect[2] < 400 and rect[3] < 300


# ---------------------------------------------------------------- line and area marks
STEPS = pa.table({"x": [0.0, 4.0, 10.0], "y": [2.0, 6.0, 4.0]})


def step_points(root, data=STEPS):
    plot = plot_rect(root)
    return [px(plot, x, y) for x, y in zip(data["x"].to_pylist(), data["y"].to_pylist())]


@pytest.mark.parametrize("interpolate", ["step", "step-after", "step-before"])
def test_line_path_commands(interpolate):
    root = tree(render(xy_chart("line", style={"interpolate": interpolate}), STEPS))
    (path,) = marks(root, "path")
    pts = step_points(root)
    expected = [("M", *pts[0])]
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        expected += {"step": [("H", (ax + bx) / 2), ("V", by), ("H", bx)],
                     "step-after": [("H", bx), ("V", by)],
                     "step-before": [("V", by), ("H", bx)]}[interpolate]
    assert flat(commands(path.get("d"))) == approx_cmds(expected)
    assert path.get("fill") == "none" and marks(root, "polyline") == []


@pytest.mark.parametrize("style", [{}, {"interpolate": "linear"}])
def test_linear_lines_are_polylines(style):
    root = tree(render(xy_chart("line", style=style), STEPS))
    assert marks(root, "path") == [] and len(marks(root, "polyline")) == 1


def area_top(pts, interpolate):
    out = [("M", *pts[0])]
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        out += {"step": [("L", (ax + bx) / 2, ay), ("L", (ax + bx) / 2, by), ("L", bx, by)],
                "step-after": [("L", bx, ay), ("L", bx, by)],
                "step-before": [("L", ax, by), ("L", bx, by)],
                None: [("L", bx, by)]}[interpolate]
    return out


@pytest.mark.parametrize("interpolate", ["step", "step-after", "step-before", None])
def test_area_top_edge_and_bottom(interpolate):
    style = {"interpolate": interpolate} if interpolate else {}
    root = tree(render(xy_chart("area", style=style), STEPS))
    (path,) = marks(root, "path")
    pts = step_points(root)
    X, Y, W, H = plot_rect(root)
    expected = area_top(pts, interpolate) + [("L", pts[-1][0], Y + H), ("L", pts[0][0], Y + H), ("Z",)]
    assert flat(commands(path.get("d"))) == approx_cmds(expected)


def test_area_y2_bases_and_null_bases_fall_to_the_plot_bottom():
    t = pa.table({"x": [0.0, 5.0, 10.0], "y": [6.0, 8.0, 7.0], "lo": [1.0, None, 3.0]})
    spec = xy_chart("area", encoding={"y2": {"field": "lo"}}, style={"borders": True, "stroke_width": 0.5})
    root = tree(render(spec, t))
    area, top, bottom = marks(root, "path")
    plot = plot_rect(root)
    X, Y, W, H = plot
    tops = [px(plot, x, y) for x, y in [(0, 6), (5, 8), (10, 7)]]
    lows = [px(plot, 0, 1), (px(plot, 5, 0)[0], Y + H), px(plot, 10, 3)]
    expected = area_top(tops, None) + [("L", *p) for p in reversed(lows)] + [("Z",)]
    assert flat(commands(area.get("d"))) == approx_cmds(expected)
    assert flat(commands(top.get("d"))) == approx_cmds(area_top(tops, None))
    assert flat(commands(bottom.get("d"))) == approx_cmds(area_top(lows, None))  # the bottom edge follows y2
    for edge in (top, bottom):
        assert edge.get("fill") == "none" and edge.get("stroke-width") == "1"  # at least one pixel
        assert "Z" not in edge.get("d")


def test_stacked_areas_close_on_the_stacking_base():
    t = pa.table({"x": [0.0, 10.0] * 2, "y": [2.0, 3.0, 4.0, 1.0], "s": ["a", "a", "b", "b"]})
    spec = chart({"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "s"}},
                  "position": {"type": "stack"}, "mark_style": {"borders": True}})
    root = tree(render(spec, t))
    paths = marks(root, "path")
    areas = [p for p in paths if p.get("d").endswith("Z")]
    assert len(areas) == 2 and len(paths) == 6  # each area with its top and bottom edges
    a, b = ([c for c in commands(p.get("d"))] for p in areas)
    top_a = [c for _, v in a[:2] for c in v]
    bottom_b = [c for _, v in b[3:1:-1] for c in v]
    assert bottom_b == pytest.approx(top_a, abs=0.002)  # b sits on a's top, closed right to left
    X, Y, W, H = plot_rect(root)
    for p in areas:  # stacked areas are opaque (no area opacity folded in)
        assert p.get("fill").startswith("#")
    bottoms = [p for p in paths if not p.get("d").endswith("Z")][1::2]
    for p in bottoms:  # the borders' bottom edge runs along 0, not the stacking base
        assert all_near([v[1] for _, v in commands(p.get("d"))], Y + H - min(0.05 * H, 8.0))


def test_a_numeric_colour_splits_areas_and_lines():
    t = pa.table({"x": [0.0, 5.0, 0.0, 5.0], "y": [1.0, 2.0, 3.0, 4.0], "c": [1.0, 1.0, 2.0, 2.0]})
    area = tree(render(xy_chart("area", encoding={"color": {"field": "c"}}), t))
    assert len(marks(area, "path")) == 2
    line = tree(render(xy_chart("line", encoding={"color": {"field": "c"}}), t))
    polys = marks(line, "polyline")
    # a series of each value, each in its colour
    assert [len(p.get("points").split()) for p in polys] == [2, 2]
    assert polys[0].get("stroke") != polys[1].get("stroke")


@pytest.mark.parametrize("flags, count", [({}, 1), ({"line": True}, 2), ({"borders": True}, 3),
                                          ({"line": True, "borders": True}, 4)])
def test_area_edge_flags(flags, count):
    root = tree(render(xy_chart("area", style=dict(flags, stroke_width=0.5)), STEPS))
    area, *edges = marks(root, "path")
    assert len(edges) + 1 == count
    fill = area.get("fill")
    assert fill.startswith("rgba(")  # the area opacity folds into the fill only
    opaque = "#%02x%02x%02x" % tuple(int(v) for v in fill[5:-1].split(",")[:3])
    pts = step_points(root)
    X, Y, W, H = plot_rect(root)
    for e in edges:
        assert e.get("fill") == "none" and e.get("stroke") == opaque and e.get("stroke-width") == "1"
    top = approx_cmds(area_top(pts, None))
    tops = [e for e in edges if flat(commands(e.get("d"))) == top]
    assert len(tops) == count - 1 - bool(flags.get("borders"))
    if flags.get("borders"):
        assert flat(commands(edges[-1].get("d"))) == approx_cmds([("M", pts[0][0], Y + H), ("L", pts[-1][0], Y + H)])


# ---------------------------------------------------------------- dash patterns by category

DASH_ROWS = {"t": [1.0, 2.0, 3.0] * 4, "v": [1.0, 2.0, 3.0, 3.0, 2.0, 1.0, 2.0, 2.5, 1.5, 0.5, 0.5, 0.5]}
PATTERNS = [None, "6,3", "2,3", "6,3,2,3"]  # solid, then the patterns of the dash codes 1, 2 and 3


def dash_column(kind, nulls):
    values = ["a", "b", "c", "b"] if kind != "boolean" else [True, False, True, False]
    if nulls:
        values[3] = None
    rows = [v for v in values for _ in range(3)]
    if kind == "dictionary":
        return pa.array(rows).dictionary_encode()
    return pa.array(rows, pa.bool_() if kind == "boolean" else pa.string())


@pytest.mark.parametrize("coloured", [True, False], ids=["colour of the field", "no colour"])
@pytest.mark.parametrize("nulls", [False, True])
@pytest.mark.parametrize("kind", ["text", "dictionary", "boolean"])
def test_a_dash_channel_of_categories_gives_each_its_pattern_and_legend_entry(kind, nulls, coloured):
    # (only numbers were read, as dash codes: texts drew no dash and no legend)
    t = pa.table({**DASH_ROWS, "g": dash_column(kind, nulls)})
    encoding = {"x": {"field": "t"}, "y": {"field": "v"}, "stroke_dash": {"field": "g"}}
    if coloured:
        encoding["color"] = {"field": "g"}
    root = tree(render(chart({"mark": "line", "encoding": encoding}), t))
    # the legend after the plot: its title, then each entry's line and label
    legend = {}
    after = list(clip_groups(root)[0].itersiblings())
    assert after[0].text == "g"
    for line, label in zip(after[1::2], after[2::2]):
        assert line.tag == SVG + "line" and label.tag == SVG + "text"
        legend[label.text] = line.get("stroke-dasharray")
    categories = list(dict.fromkeys("null" if v is None else str(v).lower() for v in t["g"].to_pylist()))
    if "null" in categories:  # (rows without a value: a category of their own, the last)
        categories.remove("null")
        categories.append("null")
    assert legend == dict(zip(categories, PATTERNS))
    # each category's rows one line, of its pattern (in its colour too when the colour names it)
    lines = marks(root, "polyline")
    assert len(lines) == len(categories)
    assert sorted(line.get("stroke-dasharray") or "" for line in lines) == sorted(p or "" for p in PATTERNS[:len(categories)])
    if coloured:
        legend_colour = {label.text: line.get("stroke") for line, label in zip(after[1::2], after[2::2])}
        assert {line.get("stroke") for line in lines} == set(legend_colour.values())


def dash_period(pattern):
    dashes = [float(v) for v in pattern.split(",")]
    return sum(dashes) * (2 if len(dashes) % 2 else 1)


# Each legend key shows at least one full period of its pattern (a pattern longer than the
# 12 pixels of a plain key gets a longer key, its label further in), whichever legend shows it.
@pytest.mark.parametrize("orient", ["right", "bottom"])
@pytest.mark.parametrize("coloured", [True, False], ids=["colour of the field", "no colour"])
@pytest.mark.parametrize("n", [2, 5, 8])
def test_each_dash_legend_key_shows_a_full_period_of_its_pattern(n, coloured, orient):
    t = pa.table({"t": [1.0, 2.0] * n, "v": [float(i // 2) for i in range(2 * n)], "g": [f"g{i // 2}" for i in range(2 * n)]})
    encoding = {"x": {"field": "t"}, "y": {"field": "v"}, "stroke_dash": {"field": "g"}}
    if coloured:
        encoding["color"] = {"field": "g"}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart({"mark": "line", "encoding": encoding}), t,
                           chart_config={"legend": {"orient": orient}}))
    assert [str(w.message) for w in caught] == []
    after = list(clip_groups(root)[0].itersiblings())
    keys = [(line, label) for line, label in zip(after[1::2], after[2::2]) if line.tag == SVG + "line"]
    assert [label.text for _, label in keys] == [f"g{i}" for i in range(n)]
    lengths = {round(f(line, "x2") - f(line, "x1"), 6) for line, _ in keys}
    assert len(lengths) == 1 and lengths.pop() >= 12  # keys alike, a plain key's length at least
    for line, label in keys:
        if line.get("stroke-dasharray"):
            assert f(line, "x2") - f(line, "x1") >= dash_period(line.get("stroke-dasharray")) - 1e-9
        assert f(label, "x") > f(line, "x2")  # the label after its key


# A nominal or ordinal type on stroke_dash draws one pattern per category, silently: over texts,
# and over whole numbers (which without it are dash codes).
@pytest.mark.parametrize("type_", ["nominal", "ordinal"])
@pytest.mark.parametrize("column", [pa.array(["a", "b", "c"] * 2), pa.array([10, 20, 30] * 2)], ids=["texts", "numbers"])
def test_a_nominal_or_ordinal_dash_type_draws_a_pattern_per_category(column, type_):
    t = pa.table({"t": [1.0, 1.0, 1.0, 2.0, 2.0, 2.0], "v": [1.0, 2.0, 3.0, 1.5, 2.5, 3.5], "g": column})
    doc = {"mark": "line", "encoding": {"x": {"field": "t"}, "y": {"field": "v"},
                                        "stroke_dash": {"field": "g", "type": type_}}}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(chart(doc), t))
    assert [str(w.message) for w in caught] == []
    lines = marks(root, "polyline")
    assert sorted(line.get("stroke-dasharray") or "" for line in lines) == sorted(p or "" for p in PATTERNS[:3])
    after = list(clip_groups(root)[0].itersiblings())
    assert [label.text for label in after[2::2]] == [str(v) for v in column.to_pylist()[:3]]
