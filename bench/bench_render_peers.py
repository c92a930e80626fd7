"""The render road at scale beside its peers: every chart in one run, times and memory.

Rows (ours beside the peer, the ratio is the peer's time over ours):
- scatter of 100k and 1M normal points as a 1280 x 960 PNG (viewport 640 x 480 at scale 2.0)
  beside matplotlib's scatter with filled markers (linewidths=0, its fastest form), Agg savefig;
- 20 lines of 5k points each (colour by a string series column) as PNG and as SVG beside
  matplotlib's plot of the 20 lines (for the PNG, the faster of that and a LineCollection of
  them, both timed in turn with ours; the memory is the plot's), and 100 series of 500 values
  jumping up and down at random as PNG beside the same two;
- scatter of 1M points as SVG beside matplotlib's SVG of the same scatter;
- scatter of 100k points coloured by 8 categories, and the same with a shape per category, as
  PNG beside matplotlib's scatter with a colour per point (one scatter per shape);
- scatter of 100k points with a stroke_width channel (each circle stroked in its fill colour at a
  width of 0 to 3 px) as PNG beside matplotlib's scatter with a width per point (linewidths);
- 100k vertical rules (x, y to y2; our default rule: 1.5 px, dashed [4, 4]) with round and with
  butt ends as PNG beside matplotlib's LineCollection of the same segments and dashes;
- 1M rows aggregated (sum) by 3 x 4 string keys and drawn as stacked bars, SVG, beside a
  pandas groupby and matplotlib's stacked bar chart;
- a polar line with round ends of 50k and 100k rows whose angle column is nearly constant but for
  a few values of 1e300, -0 and 5e-324, the radius 300 text categories (a tangle of crossing
  segments squeezed near the centre), as PNG and as SVG, beside matplotlib's polar plot of the
  same line with round caps (the angles and radii worked out inside the call).
- one line through 10k, 20k, 40k and 80k random points in row order (it crosses itself all
  over, as a trajectory or an unsorted table does), solid and at opacity 0.5, as PNG beside
  matplotlib's plot of the same points (alpha 0.5 for the translucent rows); the 20k line dashed;
- a dense series of 10k and 40k points in x order whose values jump all over (the strokes of
  neighbouring segments lie on each other), at opacity 0.5 and dashed, as PNG beside matplotlib.
- the edges of the stroke road, as PNG beside matplotlib and cairosvg (our own SVG of the chart
  at the same scale; a peer's call runs in a subprocess of its own, once, cut off after
  PEER_SECONDS): a line of 2,000 random rows in 3 series at 400 x 300 dashed [0.001] x k for k
  = 2, 50, 200 and 1,000 (and k = 1,000 in polar, k = 100 on 200 rows); one 500-point walk at
  640 x 480 dashed [0.001, 0.001] with round ends at widths 1, 20 and 50 (square ends at 50), a
  500-point scribble dashed [0.5, 0.5] at width 50 with round ends, and 8 walks of 200 rows at
  width 20; one segment across a 1200 x 800 chart at width 80 with round ends, solid beside
  dashed [0.05, 0.05] (round and square ends: a small multiple of the solid one); 100 series of
  500 random values, solid (also its SVG, made outside the call, through rasterize_svg at scale
  2) and dashed [6, 3] with round ends. ("failed":
  the peer gave no picture, as Agg refusing a path of that many dashes or cairo running out of
  memory.)
Times are the minimum of several calls after one uncounted call, all in this process. Memory is
the growth of the peak resident set (VmHWM, reset through /proc/self/clear_refs) over one call,
each measured in a fresh subprocess after the data is built and one small call warmed the
libraries up. The engine's worker pool runs one thread per CPU the process may use (the first
line states the count; matplotlib and pandas draw on one). Run with
`python bench/bench_render_peers.py`; `--only lines_png,lines_svg` runs those rows (the names in
CASES) alone."""
import io
import json
import os
import subprocess
import sys
import time
import warnings

import numpy as np
import pyarrow as pa

from timing import rss_kib

VIEWPORT = (640.0, 480.0)
SCALE = 2.0
RADIUS = 3.385  # our default point radius at 640 x 480
LINE_SERIES, LINE_POINTS = 20, 5_000
AGG_ROWS = 1_000_000


# ------------------------------------------------------------------ data (seeded)
def scatter_table(n):
    rng = np.random.default_rng(42)
    return pa.table({"x": rng.normal(size=n), "y": rng.normal(size=n)})


CATEGORIES = 8
PALETTE = ["#2563eb", "#dc2626", "#d97706", "#0f766e", "#7c3aed", "#ea580c", "#4b5563", "#db2777"]
MARKERS = ["o", "s", "+", "D", "^", "v", "|", "_"]  # our shapes, in the order of our shape palette


def category_scatter_table(n):
    rng = np.random.default_rng(42)
    k = rng.integers(0, CATEGORIES, n)
    return pa.table({"x": rng.normal(size=n), "y": rng.normal(size=n),
                     "k": pa.array(np.array([f"k{i}" for i in range(CATEGORIES)], dtype=object)[k]), "code": k})


def stroke_width_table(n):
    rng = np.random.default_rng(42)
    return pa.table({"x": rng.normal(size=n), "y": rng.normal(size=n), "w": rng.random(n) * 3})


def rules_table(n):
    rng = np.random.default_rng(42)
    return pa.table({"x": rng.normal(size=n), "y": rng.normal(size=n), "y2": rng.normal(size=n)})


def lines_table(points=LINE_POINTS):
    rng = np.random.default_rng(7)
    x = np.tile(np.arange(points, dtype=float), LINE_SERIES)
    y = np.concatenate([np.cumsum(rng.normal(size=points)) + 10 * k for k in range(LINE_SERIES)])
    s = np.repeat([f"s{k:02d}" for k in range(LINE_SERIES)], points)
    return pa.table({"x": x, "y": y, "s": s})


def scribble_table(n):
    rng = np.random.default_rng(5)
    return pa.table({"x": rng.random(n), "y": rng.random(n)})


def dense_table(n):
    rng = np.random.default_rng(6)
    return pa.table({"x": np.sort(rng.random(n)), "y": rng.random(n)})


def line_style(case):
    """Ours, and matplotlib's keywords for it: a dash of 6 px and a gap of 3 px are 4.5 and 2.25
    points, which matplotlib scales by the line's width (1.5)."""
    if "_half" in case:
        return {"opacity": 0.5}, {"alpha": 0.5}
    if "_dash" in case:
        return {"stroke_dash": [6, 3]}, {"dashes": (3, 1.5)}
    return {}, {}


def aggregate_table(rows=AGG_ROWS):
    rng = np.random.default_rng(3)
    a = np.array(["north", "centre", "south"])[rng.integers(0, 3, rows)]
    b = np.array(["q1", "q2", "q3", "q4"])[rng.integers(0, 4, rows)]
    return pa.table({"region": a, "quarter": b, "v": rng.random(rows)})


POLAR_CATEGORIES = 300


def polar_table(n):
    rng = np.random.default_rng(1)
    y = 1.0 + rng.normal(size=n) * 1e-9
    odd = rng.choice(n, 30, replace=False)
    y[odd[:10]], y[odd[10:20]], y[odd[20:]] = 1e300, -0.0, 5e-324
    x = np.array([f"c{i:03d}" for i in range(POLAR_CATEGORIES)], dtype=object)[rng.integers(0, POLAR_CATEGORIES, n)]
    return pa.table({"x": x, "y": y})


# The edges of the stroke road: name -> (label, data, our mark_style, coord, viewport).
def random_rows(series, n, seed=3):
    rng = np.random.default_rng(seed)
    return pa.table({"x": rng.random(series * n), "y": rng.random(series * n),
                     "s": np.repeat([f"s{k}" for k in range(series)], n)})


def walks(series, n, seed=1):
    rng = np.random.default_rng(seed)
    return pa.table({"x": np.tile(np.arange(n, dtype=float), series),
                     "y": np.concatenate([np.cumsum(rng.normal(size=n)) for _ in range(series)]),
                     "s": np.repeat([f"s{k}" for k in range(series)], n)})


def diagonal():
    return pa.table({"x": [0.0, 1.0], "y": [0.0, 1.0], "s": ["s0", "s0"]})


def jumping(series, n, seed=5):
    rng = np.random.default_rng(seed)
    return pa.table({"x": np.tile(np.arange(n, dtype=float), series), "y": rng.random(series * n),
                     "s": np.repeat([f"s{k:03d}" for k in range(series)], n)})


SMALL_VIEW, WIDE_VIEW, DIAGONAL_VIEW = (400.0, 300.0), (640.0, 480.0), (1200.0, 800.0)
FINE = [0.001, 0.001]
EDGES = {
    **{f"finedash{k}_png": (f"3 x 2k random rows, dash [0.001] x {k}, PNG", lambda: random_rows(3, 2000 // 3),
                            {"stroke_dash": [0.001] * k}, None, SMALL_VIEW) for k in (2, 50, 200, 1000)},
    "finedashpolar_png": ("the same, k = 1000, polar, PNG", lambda: random_rows(3, 2000 // 3),
                          {"stroke_dash": [0.001] * 1000}, {"kind": "polar"}, SMALL_VIEW),
    "finedash100short_png": ("3 x 200 random rows, k = 100, PNG", lambda: random_rows(3, 200),
                             {"stroke_dash": [0.001] * 100}, None, SMALL_VIEW),
    **{f"walkfine{w}_png": (f"500-point walk, [0.001, 0.001], round, width {w}", lambda: walks(1, 500),
                            {"stroke_dash": FINE, "stroke_cap": "round", "stroke_width": w}, None, WIDE_VIEW)
       for w in (1, 20, 50)},
    "walkfinesquare_png": ("500-point walk, [0.001, 0.001], square, width 50", lambda: walks(1, 500),
                           {"stroke_dash": FINE, "stroke_cap": "square", "stroke_width": 50}, None, WIDE_VIEW),
    "scribblehalf_png": ("500-point scribble, [0.5, 0.5], round, width 50", lambda: random_rows(1, 500),
                         {"stroke_dash": [0.5, 0.5], "stroke_cap": "round", "stroke_width": 50}, None, WIDE_VIEW),
    "walks8_png": ("8 walks x 200, [0.001, 0.001], round, width 20", lambda: walks(8, 200),
                   {"stroke_dash": FINE, "stroke_cap": "round", "stroke_width": 20}, None, WIDE_VIEW),
    "diagonal80_png": ("1 segment at 1200 x 800, width 80, round, solid", diagonal,
                       {"stroke_cap": "round", "stroke_width": 80}, None, DIAGONAL_VIEW),
    "diagonal80fine_png": ("the same, dashed [0.05, 0.05]", diagonal,
                           {"stroke_dash": [0.05, 0.05], "stroke_cap": "round", "stroke_width": 80}, None, DIAGONAL_VIEW),
    "diagonal80finesquare_png": ("the same, square ends", diagonal,
                                 {"stroke_dash": [0.05, 0.05], "stroke_cap": "square", "stroke_width": 80}, None,
                                 DIAGONAL_VIEW),
    "series100_png": ("100 series x 500 random values, PNG", lambda: jumping(100, 500), {}, None, WIDE_VIEW),
    "series100raster_png": ("the same, its SVG through rasterize_svg", lambda: jumping(100, 500), {}, None,
                            WIDE_VIEW),
    "series100dash_png": ("the same, dashed [6, 3], round ends, PNG", lambda: jumping(100, 500),
                          {"stroke_dash": [6, 3], "stroke_cap": "round"}, None, WIDE_VIEW),
}
PEER_SECONDS = 300


def edge_spec(case):
    import tarvex._core as core

    _, _, style, coord, _ = EDGES[case]
    doc = {"mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "s"}},
           "mark_style": style}
    if coord:
        doc["coord"] = coord
    return core.ChartSpec.from_json(json.dumps(doc))


# ------------------------------------------------------------------ ours
def ours(case, table):
    import tarvex._core as core

    if case in EDGES:
        spec, viewport = edge_spec(case), EDGES[case][4]
        if case.endswith("raster_png"):  # the SVG made outside the call
            svg = core.render_svg(spec, table, viewport=viewport)
            return lambda: core.rasterize_svg(svg, scale=SCALE)
        return lambda: core.render_png(spec, table, viewport=viewport)
    if case.startswith("colours"):
        spec = core.ChartSpec(mark="point", x="x", y="y", color="k")
    elif case.startswith("shapes"):
        spec = core.ChartSpec(mark="point", x="x", y="y", color="k", shape="k")
    elif case.startswith("scatter"):
        spec = core.ChartSpec(mark="point", x="x", y="y")
    elif case.startswith("strokewidth"):
        spec = core.ChartSpec.from_json(json.dumps({"mark": "point", "encoding": {
            "x": {"field": "x"}, "y": {"field": "y"}, "stroke_width": {"field": "w"}}}))
    elif case.startswith("rules"):
        spec = core.ChartSpec.from_json(json.dumps({"mark": "rule", "encoding": {
            "x": {"field": "x"}, "y": {"field": "y"}, "y2": {"field": "y2"}},
            "mark_style": {"stroke_cap": "round" if "_round" in case else "butt"}}))
    elif case.startswith(("lines", "jumping")):
        spec = core.ChartSpec(mark="line", x="x", y="y", color="s")
    elif case.startswith("polar"):
        spec = core.ChartSpec.from_json(json.dumps({
            "mark": "line", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
            "mark_style": {"stroke_cap": "round"}, "coord": {"kind": "polar", "theta": "y"}}))
    elif case.startswith(("scribble", "dense")):
        spec = core.ChartSpec(mark="line", x="x", y="y", mark_style=line_style(case)[0])
    else:
        spec = core.ChartSpec(mark="bar", x="region", y="total", color="quarter", transforms=[
            core.Aggregate([core.AggregateOp("v", "sum", "total")], groupby=["region", "quarter"])])
    render = core.render_png if case.endswith("png") else core.render_svg
    return lambda: render(spec, table, viewport=VIEWPORT)


# ------------------------------------------------------------------ matplotlib
def _figure(plt, svg):
    dpi = 100 if svg else 100 * SCALE
    return plt.subplots(figsize=(VIEWPORT[0] / 100, VIEWPORT[1] / 100), dpi=dpi), dpi


def _save(fig, plt, svg, dpi):
    buf = io.StringIO() if svg else io.BytesIO()
    fig.savefig(buf, format="svg" if svg else "png", dpi=dpi)
    plt.close(fig)
    return buf.getvalue()


def cairosvg_peer(case, table):
    """cairosvg drawing our own SVG of the chart at our scale (the SVG made outside the call)."""
    import cairosvg
    import tarvex._core as core

    svg = core.render_svg(edge_spec(case), table, viewport=EDGES[case][4]).encode()
    return lambda: cairosvg.svg2png(bytestring=svg, scale=SCALE)


def peer(case, table):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    svg = case.endswith("svg")
    if case in EDGES:
        _, _, style, coord, viewport = EDGES[case]
        x, y = table["x"].to_numpy(), table["y"].to_numpy()
        s = table["s"].to_numpy(zero_copy_only=False)
        keys = np.unique(s)
        # Widths in points (a pixel of the viewport is 0.75 of one), dashes in points over the
        # width, as matplotlib scales them.
        width = style.get("stroke_width", 1.5) * 0.75
        kw = {"linewidth": width, "solid_capstyle": style.get("stroke_cap", "butt"),
              "dash_capstyle": {"square": "projecting"}.get(style.get("stroke_cap"), style.get("stroke_cap", "butt"))}
        if "stroke_dash" in style:
            kw["dashes"] = [d * 0.75 / width for d in style["stroke_dash"]]

        def run():
            fig = plt.figure(figsize=(viewport[0] / 100, viewport[1] / 100), dpi=100 * SCALE)
            ax = fig.add_subplot(projection="polar" if coord else None)
            for k in keys:
                m = s == k
                if coord:  # the angle from x, the radius from y, as our polar coordinates place them
                    ax.plot(x[m] / x.max() * 2 * np.pi, y[m], **kw)
                else:
                    ax.plot(x[m], y[m], **kw)
            return _save(fig, plt, False, 100 * SCALE)
        return run
    if case.startswith(("colours", "shapes")):
        x, y = table["x"].to_numpy(), table["y"].to_numpy()
        code = table["code"].to_numpy()
        size = (2 * RADIUS * 72 / 100) ** 2
        shapes = case.startswith("shapes")
        # The colour of each point (or the points of each shape) is looked up inside the call,
        # as our render reads its category column.
        def run():
            (fig, ax), dpi = _figure(plt, svg)
            if shapes:
                for k in range(CATEGORIES):
                    m = code == k
                    filled = MARKERS[k] not in ("+", "|", "_")
                    ax.scatter(x[m], y[m], s=size, c=PALETTE[k], marker=MARKERS[k], linewidths=0 if filled else 1.5)
            else:
                ax.scatter(x, y, s=size, c=np.array(PALETTE)[code], linewidths=0)
            ax.grid(True, linewidth=0.5, color="#d6d3d1")
            return _save(fig, plt, svg, dpi)
    elif case.startswith("scatter"):
        x, y = table["x"].to_numpy(), table["y"].to_numpy()
        size = (2 * RADIUS * 72 / 100) ** 2

        def run():
            (fig, ax), dpi = _figure(plt, svg)
            ax.scatter(x, y, s=size, c="#2563eb", linewidths=0)
            ax.grid(True, linewidth=0.5, color="#d6d3d1")
            return _save(fig, plt, svg, dpi)
    elif case.startswith("strokewidth"):
        x, y, w = table["x"].to_numpy(), table["y"].to_numpy(), table["w"].to_numpy()
        size = (2 * RADIUS * 72 / 100) ** 2

        def run():
            (fig, ax), dpi = _figure(plt, svg)
            ax.scatter(x, y, s=size, c="#2563eb", edgecolors="#2563eb", linewidths=w * 0.75)
            ax.grid(True, linewidth=0.5, color="#d6d3d1")
            return _save(fig, plt, svg, dpi)
    elif case.startswith("rules"):
        from matplotlib.collections import LineCollection

        x, y, y2 = table["x"].to_numpy(), table["y"].to_numpy(), table["y2"].to_numpy()
        cap = "round" if "_round" in case else "butt"
        width = 1.5 * 0.75

        def run():
            (fig, ax), dpi = _figure(plt, svg)
            segments = np.stack([np.stack([x, y], axis=1), np.stack([x, y2], axis=1)], axis=1)
            ax.add_collection(LineCollection(segments, linewidths=width, colors="#9ca3af", capstyle=cap,
                                             linestyles=[(0, (4 * 0.75 / width, 4 * 0.75 / width))]))
            ax.autoscale_view()
            ax.grid(True, linewidth=0.5, color="#d6d3d1")
            return _save(fig, plt, svg, dpi)
    elif case.startswith(("lines", "jumping")):
        from matplotlib.collections import LineCollection

        x, y = table["x"].to_numpy(), table["y"].to_numpy()
        s = table["s"].to_numpy(zero_copy_only=False)
        keys = np.unique(s)

        def run():
            (fig, ax), dpi = _figure(plt, svg)
            for k in keys:  # the split by series is part of the peer's work, as it is of ours
                m = s == k
                ax.plot(x[m], y[m], linewidth=1.5)
            ax.grid(True, linewidth=0.5, color="#d6d3d1")
            return _save(fig, plt, svg, dpi)

        def collection():
            (fig, ax), dpi = _figure(plt, svg)
            cycle = plt.rcParams["axes.prop_cycle"].by_key()["color"]
            lines = [np.stack([x[s == k], y[s == k]], axis=1) for k in keys]
            ax.add_collection(LineCollection(lines, linewidths=1.5,
                                             colors=[cycle[i % len(cycle)] for i in range(len(keys))]))
            ax.autoscale_view()
            ax.grid(True, linewidth=0.5, color="#d6d3d1")
            return _save(fig, plt, svg, dpi)

        if not svg:  # a PNG's peer: the faster of plot and a LineCollection
            return {"plot": run, "LineCollection": collection}
    elif case.startswith("polar"):
        x = table["x"].to_numpy(zero_copy_only=False)
        y = table["y"].to_numpy()

        def run():
            # The angle from the value's place between the column's least and greatest, the
            # radius from the category's place among the categories in order of appearance.
            lo, hi = y.min(), y.max()
            theta = (y - lo) / (hi - lo) * 2 * np.pi
            _, first, codes = np.unique(x, return_index=True, return_inverse=True)
            r = np.argsort(np.argsort(first))[codes] + 0.5
            fig = plt.figure(figsize=(VIEWPORT[0] / 100, VIEWPORT[1] / 100), dpi=100 if svg else 100 * SCALE)
            ax = fig.add_subplot(projection="polar")
            ax.plot(theta, r, linewidth=1.5, solid_capstyle="round")
            return _save(fig, plt, svg, 100 if svg else 100 * SCALE)
    elif case.startswith(("scribble", "dense")):
        x, y = table["x"].to_numpy(), table["y"].to_numpy()
        style = line_style(case)[1]

        def run():
            (fig, ax), dpi = _figure(plt, svg)
            ax.plot(x, y, linewidth=1.5, color="#2563eb", **style)
            ax.grid(True, linewidth=0.5, color="#d6d3d1")
            return _save(fig, plt, svg, dpi)
    else:
        df = table.to_pandas()

        def run():
            sums = df.groupby(["region", "quarter"])["v"].sum().unstack("quarter")
            (fig, ax), dpi = _figure(plt, svg)
            bottom = np.zeros(len(sums.index))
            for q in sums.columns:
                ax.bar(sums.index, sums[q].to_numpy(), bottom=bottom, label=q)
                bottom += sums[q].to_numpy()
            ax.legend()
            return _save(fig, plt, svg, dpi)
    return run


# ------------------------------------------------------------------ cases
CASES = [  # (name, label, data, repeat)
    ("scatter100k_png", "scatter 100k, PNG", lambda: scatter_table(100_000), 9),
    ("scatter1m_png", "scatter 1M, PNG", lambda: scatter_table(1_000_000), 3),
    ("lines_png", f"{LINE_SERIES} lines x {LINE_POINTS // 1000}k points, PNG", lines_table, 5),
    ("lines_svg", f"{LINE_SERIES} lines x {LINE_POINTS // 1000}k points, SVG", lines_table, 9),
    ("jumping100_png", "100 series x 500 jumping values, PNG", lambda: jumping(100, 500), 5),
    ("scatter1m_svg", "scatter 1M, SVG", lambda: scatter_table(1_000_000), 3),
    ("aggregate_svg", "1M rows by 3 x 4 keys -> stacked bars, SVG", aggregate_table, 7),
    ("colours100k_png", f"scatter 100k, {CATEGORIES} colours, PNG", lambda: category_scatter_table(100_000), 9),
    ("shapes100k_png", f"scatter 100k, {CATEGORIES} colours and shapes, PNG",
     lambda: category_scatter_table(100_000), 5),
    ("strokewidth100k_png", "scatter 100k, a stroke_width channel, PNG", lambda: stroke_width_table(100_000), 3),
    ("rules100k_round_png", "100k dashed rules, round ends, PNG", lambda: rules_table(100_000), 3),
    ("rules100k_butt_png", "100k dashed rules, butt ends, PNG", lambda: rules_table(100_000), 3),
    ("polar50k_png", "polar line 50k, round ends, PNG", lambda: polar_table(50_000), 5),
    ("polar100k_png", "polar line 100k, round ends, PNG", lambda: polar_table(100_000), 3),
    ("polar50k_svg", "polar line 50k, round ends, SVG", lambda: polar_table(50_000), 5),
    ("polar100k_svg", "polar line 100k, round ends, SVG", lambda: polar_table(100_000), 3),
]
for _n in (10, 20, 40, 80):
    for _half, _label in (("", ""), ("_half", ", opacity 0.5")):
        CASES.append((f"scribble{_n}k{_half}_png", f"self-crossing line {_n}k{_label}, PNG",
                      lambda n=_n: scribble_table(n * 1000), 3))
CASES += [("scribble20k_dash_png", "self-crossing line 20k, dashed, PNG", lambda: scribble_table(20_000), 3)]
for _n in (10, 40):
    for _style, _label in (("_half", "opacity 0.5"), ("_dash", "dashed")):
        CASES.append((f"dense{_n}k{_style}_png", f"dense series {_n}k, {_label}, PNG",
                      lambda n=_n: dense_table(n * 1000), 3))
CASES += [(name, label, data, 3) for name, (label, data, _, _, _) in EDGES.items()]
SMALL = {"colours": lambda: category_scatter_table(1000), "shapes": lambda: category_scatter_table(1000),
         "scatter": lambda: scatter_table(1000), "lines": lambda: lines_table(50), "aggregate": lambda: aggregate_table(1000),
         "polar": lambda: polar_table(1000), "scribble": lambda: scribble_table(1000),
         "dense": lambda: dense_table(1000), "strokewidth": lambda: stroke_width_table(1000),
         "rules": lambda: rules_table(1000), "jumping": lambda: jumping(5, 50)}


def min_time(fn, repeat):
    return min_times([(fn, repeat)])[0]


def min_times(calls):
    """The fastest run of each (fn, repeat) of `calls` after one uncounted run each, their runs
    taken in turn: on a shared machine whose speed drifts, each meets the same stretch of it."""
    for fn, _ in calls:
        fn()
    best = [float("inf")] * len(calls)
    for r in range(max(repeat for _, repeat in calls)):
        for k, (fn, repeat) in enumerate(calls):
            if r < repeat:
                t0 = time.perf_counter()
                fn()
                best[k] = min(best[k], time.perf_counter() - t0)
    return best



def measure_memory(case, who):
    """In a fresh process: the peak resident set added by one call (MB), or None."""
    warnings.simplefilter("ignore")
    make = {"ours": ours, "peer": peer, "cairosvg": cairosvg_peer}[who]
    table = dict((c[0], c[2]) for c in CASES)[case]()
    if case in EDGES:
        make(case, EDGES[case][1]().slice(0, 20))()  # warm the libraries up
    else:
        warm = make(case, SMALL[case.split("_")[0].rstrip("0123456789km")]())
        (next(iter(warm.values())) if isinstance(warm, dict) else warm)()
    fn = make(case, table)
    if isinstance(fn, dict):  # (a peer of several forms: its first, matplotlib's plot)
        fn = next(iter(fn.values()))
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        return None
    before = rss_kib("VmRSS")
    fn()
    return (rss_kib("VmHWM") - before) / 1024


def memory_in_subprocess(case, who, timeout=None):
    try:
        out = subprocess.run([sys.executable, __file__, "--memory", case, who], capture_output=True, text=True,
                             env={**os.environ, "PYTHONWARNINGS": "ignore"}, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    try:
        return json.loads(out.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return None


def time_once(case, who):
    """In a fresh process: the time of one call after one uncounted call on a few rows."""
    warnings.simplefilter("ignore")
    make = {"peer": peer, "cairosvg": cairosvg_peer}[who]
    table = dict((c[0], c[2]) for c in CASES)[case]()
    make(case, EDGES[case][1]().slice(0, 20))()
    fn = make(case, table)
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def peer_in_subprocess(case, who):
    """A peer's time and memory on an edge of the stroke road (each in a process of its own, cut
    off after PEER_SECONDS): seconds or a text saying why there is none, and MB or None."""
    try:
        out = subprocess.run([sys.executable, __file__, "--time", case, who], capture_output=True, text=True,
                             env={**os.environ, "PYTHONWARNINGS": "ignore"}, timeout=PEER_SECONDS)
        t = json.loads(out.stdout.strip().splitlines()[-1])
    except subprocess.TimeoutExpired:
        return f">{PEER_SECONDS}s", None
    except (ValueError, IndexError):
        return "failed", None
    return t, memory_in_subprocess(case, who, PEER_SECONDS)


def mb(v):
    return f"{v:>7.0f}MB" if v is not None else "    n/a"


def main(only=None):
    warnings.simplefilter("ignore")  # the 20 series overflow the default palette
    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print(f"threads: ours {cpus} (the worker pool: the CPUs this process may use), matplotlib 1   "
          "times: min of several calls, ours and matplotlib's in turn")
    print(f"{'chart':<44}{'tarvex':>10}{'matplotlib':>12}{'ratio':>8}{'mem ours':>10}{'mem mpl':>10}{'mem ratio':>10}"
          f"{'cairosvg':>11}{'mem':>9}")
    for case, label, data, repeat in CASES:
        if only and case not in only:
            continue
        table = data()
        if case in EDGES:
            t_ours = min_time(ours(case, table), repeat)
            m_ours = memory_in_subprocess(case, "ours")
            cells = [f"{label:<44}{t_ours * 1e3:>8.1f}ms"]
            for who in ("peer", "cairosvg"):
                t, m = peer_in_subprocess(case, who)
                cells.append(f"{t * 1e3:>10.1f}ms" if isinstance(t, float) else f"{t:>12}")
                if who == "peer":
                    cells.append(f"{t / t_ours:>7.1f}x" if isinstance(t, float) else f"{'':>8}")
                    cells += [mb(m_ours), mb(m), f"{m_ours / m:>9.2f}x" if m_ours is not None and m else "       n/a"]
                else:
                    cells.append(mb(m))
            print("".join(cells), flush=True)
            continue
        # (a peer of several forms: each timed in turn with ours, the fastest counted)
        forms = peer(case, table)
        forms = forms if isinstance(forms, dict) else {"": forms}
        t_ours, *t_forms = min_times([(ours(case, table), repeat)] + [(f, max(3, repeat // 2)) for f in forms.values()])
        t_peer = min(t_forms)
        if len(forms) > 1:
            label += f" ({list(forms)[t_forms.index(t_peer)]})"
        m_ours, m_peer = memory_in_subprocess(case, "ours"), memory_in_subprocess(case, "peer")
        m_ratio = f"{m_ours / m_peer:>9.2f}x" if m_ours is not None and m_peer else "       n/a"
        print(f"{label:<44}{t_ours * 1e3:>8.1f}ms{t_peer * 1e3:>10.1f}ms{t_peer / t_ours:>7.1f}x"
              f"{mb(m_ours)}{mb(m_peer)}{m_ratio}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--memory":
        print(json.dumps(measure_memory(sys.argv[2], sys.argv[3])))
    elif len(sys.argv) == 4 and sys.argv[1] == "--time":
        print(json.dumps(time_once(sys.argv[2], sys.argv[3])))
    elif len(sys.argv) == 3 and sys.argv[1] == "--only":
        main(set(sys.argv[2].split(",")))
    else:
        main()
