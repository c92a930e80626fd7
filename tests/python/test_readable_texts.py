"""Every text the layout places can be read: legends in rows beside the plot, names of small facet grids."""
import re
import warnings

import pyarrow as pa
import pytest
from lxml import etree

from render_helpers import contrast
from tarvex._core import ChartSpec, EncodingSpec, render_svg

ELLIPSIS = "\u2026"
SVG_NS = "http://www.w3.org/2000/svg"
TEXT = re.compile(r'<text x="([-\d.]+)" y="([-\d.]+)"([^>]*)>([^<]*)</text>')


def texts(svg):
    """(text, x, y, attributes) of every text drawn."""
    return [(t, float(x), float(y), a) for x, y, a, t in TEXT.findall(svg)]


def render(spec, data, **kw):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = render_svg(spec, data, **kw)
    return svg, [str(w.message) for w in caught]


# ---------------------------------------------------------------- a legend in rows beside the plot
def points(names):
    n = len(names)
    return pa.table({"x": [float(i) for i in range(2 * n)], "y": [float(i % 5) for i in range(2 * n)],
                     "g": [names[i % n] for i in range(2 * n)]})


HORIZONTAL = {
    "chart_config": lambda orient: dict(chart_config={"legend": {"direction": "horizontal", "orient": orient}}),
    "theme": lambda orient: dict(theme={"legend_direction": "horizontal", "legend_orient": orient}),
    "channel": lambda orient: dict(chart_config={"legend": {"orient": orient}}),
}


def legend_entries(svg, names):
    return [(t, x, y) for t, x, y, a in texts(svg) if 'text-anchor="start"' in a and t.rstrip(ELLIPSIS) and
            any(n.startswith(t.rstrip(ELLIPSIS)) for n in names) and t not in ("g",)]


@pytest.mark.parametrize("viewport", [(240, 180), (480, 300), (1200, 800)])
@pytest.mark.parametrize("orient", ["right", "left"])
@pytest.mark.parametrize("how", list(HORIZONTAL))
def test_a_horizontal_legend_beside_the_plot_draws_its_entries_in_a_row(how, orient, viewport):
    color = EncodingSpec("g", legend={"direction": "horizontal"}) if how == "channel" else "g"
    svg, caught = render(ChartSpec(mark="point", x="x", y="y", color=color), points(["a", "b", "c"]),
                         viewport=viewport, **HORIZONTAL[how](orient))
    entries = legend_entries(svg, ["a", "b", "c"])
    assert caught == [] and [e[0] for e in entries] == ["a", "b", "c"]
    assert len({y for _, _, y in entries}) == 1 and [x for _, x, _ in entries] == sorted(x for _, x, _ in entries)
    # the title stands above the row, at the column's start, beside the plot
    (title,) = [(x, y) for t, x, y, a in texts(svg) if t == "g"]
    assert title[1] < entries[0][2] and title[0] < entries[0][1]
    axis_labels = [x for t, x, y, a in texts(svg) if 'text-anchor="end"' in a]
    assert (title[0] > max(axis_labels)) == (orient == "right")


LONG = [f"Region {i} north" for i in range(8)]


@pytest.mark.parametrize("viewport, drawn, cut", [
    ((480, 300), 8, False),   # two to a row
    ((1200, 800), 8, False),  # five to a row
    ((240, 180), 6, True),     # one to a row, cut to the column; the rows the height holds
])
def test_a_horizontal_legend_beside_the_plot_wraps_into_rows_of_its_column(viewport, drawn, cut):
    svg, caught = render(ChartSpec(mark="point", x="x", y="y", color="g"), points(LONG), viewport=viewport,
                         chart_config={"legend": {"direction": "horizontal"}})
    entries = legend_entries(svg, LONG)
    assert len(entries) == drawn
    assert caught == ([] if drawn == 8 else [f"Layout(LegendOverflowed {{ entries_dropped: {8 - drawn} }})"])
    assert all(t.endswith(ELLIPSIS) == cut and len(t) > 1 for t, _, _ in entries)
    # entries in reading order: rows top down, each left to right, the columns aligned
    rows = sorted({y for _, _, y in entries})
    per_row = len([e for e in entries if e[2] == rows[0]])
    assert len(rows) == -(-drawn // per_row) and (per_row > 1) != cut
    assert [(rows.index(y), x) for _, x, y in entries] == sorted((rows.index(y), x) for _, x, y in entries)
    assert len({x for _, x, _ in entries}) == per_row


def test_a_horizontal_legend_beside_the_plot_keeps_its_configured_columns():
    svg, caught = render(ChartSpec(mark="point", x="x", y="y", color="g"), points(LONG), viewport=(1200, 800),
                         chart_config={"legend": {"direction": "horizontal", "columns": 3}})
    entries = legend_entries(svg, LONG)
    assert caught == [] and len(entries) == 8
    assert len({x for _, x, _ in entries}) == 3 and len({y for _, _, y in entries}) == 3


# ---------------------------------------------------------------- names of small facet grids
PRODUCTS = ["Alpha", "Beta", "Gamma", "Delta"]
PANELS = ["North", "South", "East"]


def sales():
    rows = [(p, q, g, 300.0 * (i + 1) + 111.0 * len(q + p)) for p in PANELS for q in ["Q1", "Q2", "Q3", "Q4"]
            for i, g in enumerate(PRODUCTS)]
    return pa.table({k: [r[j] for r in rows] for j, k in enumerate(["panel", "quarter", "product", "sales"])})


FACETS = {
    "grid": {"field": "quarter", "row": "panel", "mode": {"kind": "grid", "nrows": 3, "ncols": 4}},
    "wrap": {"field": "quarter", "mode": {"kind": "wrap", "ncols": 2}},
}


@pytest.mark.parametrize("viewport, legend", [((320, 240), "bottom"), ((240, 180), "bottom"), ((320, 240), "right")])
@pytest.mark.parametrize("flip", [False, True])
@pytest.mark.parametrize("facet", list(FACETS))
def test_small_facets_keep_their_names_and_the_legend_yields_first(facet, flip, viewport, legend):
    spec = ChartSpec(mark="bar", x="product", y="sales", color="product", facet=FACETS[facet],
                     coord="flip" if flip else None)
    svg, caught = render(spec, sales(), viewport=viewport, chart_config={"legend": {"orient": legend}})
    drawn = texts(svg)
    # no text is "…" alone: a name cut to nothing is left out
    assert not [t for t, *_ in drawn if t.strip() == ELLIPSIS]
    given_up = "Layout(LegendOverflowed { entries_dropped: 4 })" in caught
    legend_texts = [t for t, x, y, a in drawn if 'text-anchor="start"' in a]
    assert given_up == (legend_texts == [])
    # the panels name their products (at least two, whole or cut to a start), their values (two),
    # and every quarter; the grid its panels, where a strip has room for a character
    names = {t for t, x, y, a in drawn if 'text-anchor="start"' not in a and t.rstrip(ELLIPSIS) and
             any(p.startswith(t.rstrip(ELLIPSIS)) for p in PRODUCTS)}
    assert len(names) >= 2
    assert len({t for t, *_ in drawn if t.isdigit()}) >= 2
    assert {"Q1", "Q2", "Q3", "Q4"} <= {t for t, *_ in drawn}
    if facet == "grid":
        rows = [t for t, *_ in drawn if t.rstrip(ELLIPSIS) and any(p.startswith(t.rstrip(ELLIPSIS)) for p in PANELS)]
        assert len(rows) >= 2
    # the legend yields where the grid cannot hold its names beside it (at 320 x 240 the axis
    # titles and the names repeated on every row make room for them)
    assert given_up == (viewport == (240, 180))


# ---------------------------------------------------------------- texts a theme does not colour
DARK = {"background": "#111827", "font_color": "#e5e7eb"}


def fills(svg, wanted):
    return {t: re.search(r'fill="([^"]*)"', a).group(1) for t, x, y, a in texts(svg) if t in wanted}


@pytest.mark.parametrize("annotation, text", [
    ({"type": "text", "x": 2, "y": 3, "text": "note"}, "note"),
    ({"type": "span", "axis": "x", "start": 3, "end": 3.5, "label": "window"}, "window"),
    ({"type": "bracket", "x1": 1, "y1": 3.5, "x2": 2, "y2": 3.5, "label": "gap"}, "gap"),
    ({"type": "callout", "x": 1, "y": 3, "text": "peak", "background": "none"}, "peak"),
    ({"type": "callout", "x": 1, "y": 3, "text": "peak", "background": "#1f2937"}, "peak"),
])
@pytest.mark.parametrize("theme, colour", [(None, "#333333"), (DARK, "#e5e7eb")])
def test_annotation_texts_take_a_colour_that_reads_on_the_chart(annotation, text, theme, colour):
    on_dark_box = annotation.get("background") == "#1f2937"
    svg, _ = render(ChartSpec(mark="point", x="x", y="y"), points(["a", "b"]), viewport=(480, 300), theme=theme,
                    chart_config={"annotations": [annotation]})
    # (a callout's text reads on its own box when it paints one)
    assert fills(svg, {text}) == {text: "#e5e7eb" if on_dark_box and theme else
                                  "#faf7f2" if on_dark_box else colour}
    # a colour the annotation gives is its own
    if annotation["type"] == "text":
        svg, _ = render(ChartSpec(mark="point", x="x", y="y"), points(["a", "b"]), viewport=(480, 300), theme=theme,
                        chart_config={"annotations": [annotation | {"color": "#ff0000"}]})
        assert fills(svg, {text}) == {text: "#ff0000"}


@pytest.mark.parametrize("theme, title", [
    ({}, "#1f2937"),
    ({"font_color": "#e5e7eb"}, "#e5e7eb"),
    ({"font_color": "#e5e7eb", "title_color": "#fbbf24"}, "#fbbf24"),
    ({"title_color": "#fbbf24"}, "#fbbf24"),
])
def test_titles_take_the_font_colour_where_the_theme_gives_them_none(theme, title):
    svg, _ = render(ChartSpec(mark="point", x="x", y="y", color="g", title="Chart"), points(["a", "b"]),
                    viewport=(480, 300), theme=theme)
    assert fills(svg, {"Chart", "x", "y", "g"}) == dict.fromkeys(["Chart", "x", "y", "g"], title)


# ---------------------------------------------------------------- texts on the edges
@pytest.mark.parametrize("viewport", [(240, 180), (480, 300), (1200, 800)])
@pytest.mark.parametrize("flip", [False, True])
def test_a_second_y_axis_keeps_its_labels_off_the_title(flip, viewport):
    from text_boxes import collisions

    data = pa.table({"x": [1.0, 2, 3, 4, 5], "y": [10.0, 30, 20, 50, 40], "z": [0.1, 0.5, 0.3, 0.9, 0.7]})
    spec = ChartSpec(mark="line", x="x", y="y", coord="flip" if flip else None, title="Sales and share by month")
    svg, _ = render(spec, data, viewport=viewport, chart_config={"structural": [{"type": "secondary_y", "field": "z"}]})
    assert "0.5" in [t for t, *_ in texts(svg)]  # the second axis is drawn
    assert not [pair for pair in collisions(svg).overlaps if "Sales and share by month" in pair]


EDGES = pa.table({"x": [0.0, 5, 10], "y": [0.0, 5, 10], "k": ["bottom-left label", "middle", "top-right label"],
                  "g": ["a", "a", "b"]})


@pytest.mark.parametrize("viewport", [(240, 180), (480, 300), (1200, 800)])
@pytest.mark.parametrize("facet", [None, {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}])
def test_text_marks_at_the_plots_edges_stay_inside_their_panel(facet, viewport):
    from text_boxes import collisions, off_canvas, read_layout

    svg, _ = render(ChartSpec(mark="text", x="x", y="y", text="k", facet=facet), EDGES, viewport=viewport)
    assert not off_canvas(svg)
    lay = read_layout(svg)
    widest = max(w for x, y, w, h in filter(None, lay.plots))
    fitting = {b.text for b in lay.texts if b.text in EDGES["k"].to_pylist() and b.bounds[2] - b.bounds[0] <= widest}
    # a text no wider than its plot prints over no other text (tick labels), and stands inside
    # a plot across and above its foot (above the plot it may reach into the padding)
    assert not [pair for pair in collisions(svg).overlaps if fitting & set(pair)]
    assert fitting >= ({"middle"} if viewport == (240, 180) and facet else set(EDGES["k"].to_pylist()))
    for box in [b for b in lay.texts if b.text in fitting]:
        x0, y0, x1, y1 = box.bounds
        assert any(x - 0.5 <= x0 and x1 <= x + w + 0.5 and y1 <= y + h + 1 for x, y, w, h in filter(None, lay.plots))


# ---------------------------------------------------------------- texts on the theme's background
FILLED_TEXT = re.compile(r'<text [^>]*fill="(#[0-9a-f]{6})"[^>]*>([^<]*)</text>')
SITES = pa.table({"x": [0.0, 1.0, 2.0, 3.0], "y": [1.0, 3.0, 2.0, 4.0], "c": ["a", "b", "a", "b"],
                  "site": ["north", "north", "south", "south"]})


# Texts whose colour the theme does not give read on its background (a contrast of 4.5 at least):
# the title, the axes' titles and labels, the legend's title and entries; a facet's name reads on
# its band. Colours the theme gives are drawn as given.
@pytest.mark.parametrize("theme", [None, {"background": "#0b1020"}, {"background": "#1e3a8a"},
                                   {"background": "#0b1020", "font_color": "#e5e7eb"}],
                         ids=["default", "dark-page", "blue-page", "dark"])
def test_texts_the_theme_does_not_colour_read_on_its_background(theme):
    spec = ChartSpec(mark="point", x="x", y="y", color="c", title="Sites",
                     facet={"field": "site", "mode": {"kind": "wrap", "ncols": 2}})
    svg, _ = render(spec, SITES, viewport=(480, 300), **({"theme": theme} if theme else {}))
    page = (theme or {}).get("background", "#faf7f2")
    drawn = FILLED_TEXT.findall(svg)
    assert {"Sites", "x", "y", "c", "a", "b", "north", "south"} <= {t for _, t in drawn}
    for colour, text in drawn:
        ground = "#ede9e3" if text in ("north", "south") else page  # (a facet's name on its band)
        assert contrast(colour, ground) >= 4.5, (text, colour)
    given, _ = render(spec, SITES, viewport=(480, 300), theme={"background": "#0b1020", "font_color": "#445566",
                                                             "label_color": "#334455", "title_color": "#556677"})
    assert {"#445566", "#334455", "#556677"} <= {c for c, _ in FILLED_TEXT.findall(given)}


# ---------------------------------------------------------------- names cut apart
def cut_of(text, name):
    """Whether a drawn text is `name` cut with "…": its pieces in order, the first at its start
    and the last at its end unless "…" stands there."""
    pieces = text.split(ELLIPSIS)
    if len(pieces) == 1:
        return text == name
    if not name.startswith(pieces[0]) or not name.endswith(pieces[-1]):
        return False
    at = len(pieces[0])
    for p in pieces[1:-1]:
        at = name.find(p, at)
        if at < 0:
            return False
        at += len(p)
    return at <= len(name) - len(pieces[-1])


NAMES = {
    "start": [f"{w} quarterly revenue of the northern region" for w in ["Alpha", "Bravo", "Charlie", "Delta", "Echo"]],
    "middle": [f"Department of {w} Planning, Infrastructure and Oversight Board"
               for w in ["Regional", "Statistical", "Coastal", "Urban", "Public", "Water", "Energy"]],
    "end": [f"Region number {i} of the long list" for i in range(10)],
}
WHERE = {
    "axis": lambda: dict(mark="bar", x="k", y="v"),
    "flipped axis": lambda: dict(mark="bar", x="k", y="v", coord="flip"),
    "legend": lambda: dict(mark="bar", x="v", y="v", color="k"),
    "strip": lambda: dict(mark="bar", x="v", y="v", facet={"field": "k", "mode": {"kind": "wrap", "ncols": 5}}),
    "row strip": lambda: dict(mark="bar", x="v", y="v",
                              facet={"field": "one", "row": "k", "mode": {"kind": "grid", "nrows": 10, "ncols": 1}}),
}


@pytest.mark.parametrize("viewport", [(160, 120), (320, 240), (640, 480)])
@pytest.mark.parametrize("where", list(WHERE))
@pytest.mark.parametrize("parting", list(NAMES))
def test_names_cut_on_an_axis_legend_or_strip_stay_apart_or_are_counted(parting, where, viewport):
    names = NAMES[parting]
    data = pa.table({"k": names, "v": [float(i + 1) for i in range(len(names))], "one": ["all"] * len(names)})
    svg, caught = render(ChartSpec(**WHERE[where]()), data, viewport=viewport)
    drawn = [t for t, *_ in texts(svg) if any(cut_of(t, n) for n in names)]
    # no two names drawn (each a cut of a name) read alike
    assert len(drawn) == len(set(drawn))
    # those left out are said (names wrapped over lines are drawn whole)
    wrapped = [t for t, *_ in texts(svg) if ELLIPSIS not in t and any(n.startswith(t + " ") for n in names)]
    if len(drawn) < len(names) and not wrapped:
        assert caught, (drawn, caught)


@pytest.mark.parametrize("case, viewport, facet, counted", [
    # midsize, minivan: "mi…"; subcompact: "su…" beside "suv" reads as either
    ("class", (320, 240), {"field": "k", "mode": {"kind": "wrap", "ncols": 7}}, 3),
    ("panels", (320, 240), {"field": "k", "mode": {"kind": "wrap", "ncols": 4}, "resolve": {"y": "independent"}}, 12),
])
def test_strips_left_out_are_counted(case, viewport, facet, counted):
    if case == "class":
        keys = ["2seater", "compact", "midsize", "minivan", "pickup", "subcompact", "suv"]
        ys = [20.0 + j * 2 + len(k) for k in keys for j in range(4)]
    else:
        keys = [f"panel {i}" for i in range(12)]
        ys = [123456.0 * j * (i + 1) for i in range(12) for j in range(4)]
    data = pa.table({"k": [k for k in keys for _ in range(4)], "x": [float(j) for _ in keys for j in range(4)], "y": ys})
    svg, caught = render(ChartSpec(mark="line", x="x", y="y", facet=facet), data, viewport=viewport)
    strips = [t for t, *_ in texts(svg) if any(cut_of(t, k) for k in keys)]
    assert len(strips) == len(set(strips)) == len(keys) - counted
    assert (f'LabelsLeftOut {{ count: {counted}, of: "strip titles of facet panels without room for a readable start '
            'of them" }') in caught
    # (and the axis titles left out for room, apart)
    titles_left_out = sum(t not in [d for d, *_ in texts(svg)] for t in ("x", "y"))
    if titles_left_out:
        assert (f'LabelsLeftOut {{ count: {titles_left_out}, of: "axis titles without room beside their axis" }}'
                in caught)


def test_a_grid_row_strip_without_room_is_counted():
    spec = ChartSpec(mark="bar", x="product", y="sales", color="product", facet=FACETS["grid"])
    svg, caught = render(spec, sales(), viewport=(240, 180), chart_config={"legend": {"orient": "bottom"}})
    rows = [t for t, *_ in texts(svg) if any(cut_of(t, p) for p in PANELS)]
    # (with the axis titles left out for room)
    titles_left_out = sum(t not in [d for d, *_ in texts(svg)] for t in ("product", "sales"))
    assert len(rows) + sum(int(re.search(r"\d+", w).group()) for w in caught if w.startswith("LabelsLeftOut")) == \
        3 + titles_left_out



SHARED_STARTS = {
    "panels": [f"panel {i}" for i in range(4)],
    "sites": [f"site {i:02d}" for i in range(40)],
    "stores": [f"Store {chr(65 + i)}" for i in range(14)],
}
ONE_GUIDE = {
    "strip": lambda n: dict(mark="point", x="x", y="y", facet={"field": "k", "mode": {"kind": "wrap", "ncols": min(n, 8)}}),
    "axis": lambda n: dict(mark="bar", x="k", y="y"),
    "legend": lambda n: dict(mark="point", x="x", y="y", color="k"),
}


@pytest.mark.parametrize("viewport", [(260, 180), (380, 240), (450, 480), (690, 480)])
@pytest.mark.parametrize("where", list(ONE_GUIDE))
@pytest.mark.parametrize("names", list(SHARED_STARTS))
def test_the_names_of_one_guide_are_cut_by_one_rule_each_keeping_where_it_differs(names, where, viewport):
    keys = SHARED_STARTS[names]
    data = pa.table({"k": keys, "x": [float(i) for i in range(len(keys))], "y": [float(i % 3 + 1) for i in range(len(keys))]})
    svg, caught = render(ChartSpec(**ONE_GUIDE[where](len(keys))), data, viewport=viewport,
                         config={"embed_fonts": False})
    # (a name wrapped over lines, one text each at the same x, is read as its lines joined)
    lines = [(t.xpath("string()"), t.get("x")) for t in etree.fromstring(svg.encode()).iter(f"{{{SVG_NS}}}text")]
    drawn = []
    for at, (text, x) in enumerate(lines):
        if at + 1 < len(lines) and lines[at + 1][1] == x and f"{text} {lines[at + 1][0]}" in keys:
            text = f"{text} {lines[at + 1][0]}"
        elif at > 0 and lines[at - 1][1] == x and f"{lines[at - 1][0]} {text}" in keys:
            continue
        if any(cut_of(text, k) for k in keys):
            drawn.append(text)
    # each text drawn names one key alone: it keeps the part where its key differs from the others
    for text in drawn:
        assert sum(cut_of(text, k) for k in keys) == 1, (text, drawn)
    # one rule for the guide: all whole, or all cut the same way
    forms = {"whole" if t in keys else "end" if t.startswith(ELLIPSIS) else "start" for t in drawn}
    assert len(forms) <= 1, drawn
    # the names not drawn are counted
    counted = sum(int(re.search(r"(?:count|entries_dropped): (\d+)", w).group(1)) for w in caught
                  if w.startswith(("LabelsLeftOut", "Layout(LegendOverflowed", "Layout(LabelsElided",
                                   "Layout(PanelsDropped")))
    assert len(drawn) == len(keys) or len(drawn) + counted >= len(keys), (drawn, caught)


DEPARTMENTS = NAMES["middle"]


@pytest.mark.parametrize("viewport", [(320, 240), (640, 480)])
def test_names_that_share_a_long_start_keep_their_differing_words_not_a_stub_of_the_start(viewport):
    data = pa.table({"k": DEPARTMENTS, "v": [float(i + 1) for i in range(len(DEPARTMENTS))]})
    svg, _ = render(ChartSpec(mark="bar", x="k", y="v"), data, viewport=viewport)
    drawn = [t for t, *_ in texts(svg) if any(cut_of(t, n) for n in DEPARTMENTS)]
    assert len(drawn) == len(set(drawn))
    for text in drawn:
        # the start the names share is kept whole word by word, or left to "…": never 1-4 letters of it
        start = text.split(ELLIPSIS)[0]
        assert start == "" or "Department of".startswith(start) and start in ("Department", "Department of") or \
            ELLIPSIS not in text, text
    # the word where each name parts from the others is drawn whole where it is cut apart
    cut_apart = [t for t in drawn if t.startswith(ELLIPSIS) or ELLIPSIS in t[:-1]]
    for text in cut_apart:
        assert any(f"{w} " in text or text.endswith(w + ELLIPSIS) or f"{w}{ELLIPSIS}" in text
                   for w in ("Regional", "Statistical", "Coastal", "Urban", "Public", "Water", "Energy")), text


# ---------------------------------------------------------------- names of slices and sectors
ANSWERS = ["Strongly agree that the onboarding process was clear",
           "Somewhat agree that the onboarding process was clear",
           "Neither agree nor disagree about the process",
           "Somewhat disagree that the onboarding process was clear",
           "Strongly disagree that the onboarding process was clear"]


@pytest.mark.parametrize("viewport", [(240, 180), (320, 240), (640, 480), (1600, 1000)])
@pytest.mark.parametrize("chart", ["pie bottom", "pie top", "pie right", "polar bars"])
def test_slices_and_sectors_keep_their_names_on_the_canvas_or_count_them(chart, viewport):
    from text_boxes import off_canvas

    data = pa.table({"answer": ANSWERS, "n": [40.0, 25.0, 15.0, 12.0, 8.0]})
    if chart == "polar bars":
        spec = ChartSpec(mark="bar", x="answer", y="n", coord={"kind": "polar", "inner_radius": 30})
    else:
        spec = ChartSpec(mark="arc", x="answer", y="n", coord={"kind": "polar", "theta": "y"},
                         color=EncodingSpec("answer", legend={"orient": chart.split()[1]}))
    svg, caught = render(spec, data, viewport=viewport, config={"embed_fonts": False})
    assert off_canvas(svg) == []
    named = [t for t, *_ in texts(svg) if any(cut_of(t, a) for a in ANSWERS) and t != ELLIPSIS]
    counted = sum(int(re.search(r"(?:count|entries_dropped|names_left_out): (\d+)", w).group(1)) for w in caught
                  if w.startswith(("LabelsLeftOut", "Layout(LegendOverflowed", "PolarRingFitted")))
    assert len(named) + counted >= len(ANSWERS), (named, caught)
    if chart != "polar bars":  # (a pie names some of its slices, at least, at every size; sectors' names yield to the ring)
        assert named, caught


# ---------------------------------------------------------------- every label read or counted
# Labels a chart asks for, over the marks they name: each drawn stands out from the pixels under
# it (a contrast of 3 at least with most of them), within the canvas and apart from the others,
# or is counted (LabelsLeftOut); asked = drawn + counted.
NAMED = pa.table({"k": ["Alpha", "Beta", "Gamma", "Delta", "Epsilon"], "v": [-1250.5, 380.25, -3120.75, 4960.0, -10.0],
                  "w": [120.0, 211.0, 80.0, 150.0, 40.0], "name": ["one", "two", "three", "four", "five"],
                  "x": [1.0, 2.0, 3.0, 4.0, 5.0]})
GRID = pa.table({"col": [f"c{j}" for i in range(6) for j in range(6)], "row": [f"r{i}" for i in range(6) for j in range(6)],
                 "value": [float((i * 7 + j * 3) % 11) - 5 for i in range(6) for j in range(6)],
                 "name": [f"n{i}{j}" for i in range(6) for j in range(6)]})
OVER_MARKS = {
    # form -> (chart, data, the label texts asked)
    "label layer over bars": (lambda: dict(mark="bar", x="k", y="v", layers=[
        {"mark": "bar"}, {"mark": "label", "encoding": {"text": {"field": "name"}}}]), NAMED),
    "text layer past horizontal bars": (lambda: dict(mark="bar", x="w", y="k", layers=[
        {"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "name"}},
                          "mark_style": {"dx": 4, "align": "left"}}]), NAMED),
    "text layer above bars": (lambda: dict(mark="bar", x="k", y="v", layers=[
        {"mark": "bar"}, {"mark": "text", "encoding": {"text": {"field": "name"}}, "mark_style": {"dy": -6}}]), NAMED),
    "cell labels": (lambda: dict(mark="rect", x="col", y="row", color="value", text="name"), GRID),
    "text layer over cells": (lambda: dict(mark="rect", x="col", y="row", color="value", layers=[
        {"mark": "rect"}, {"mark": "text", "encoding": {"text": {"field": "name"}}}]), GRID),
    "label layer over points": (lambda: dict(mark="point", x="x", y="v", layers=[
        {"mark": "point"}, {"mark": "label", "encoding": {"text": {"field": "name"}}}]), NAMED),
    "text layer over points": (lambda: dict(mark="point", x="x", y="v", mark_style={"size": 400}, layers=[
        {"mark": "point"}, {"mark": "text", "encoding": {"text": {"field": "name"}}}]), NAMED),
    "text layer over arcs": (lambda: dict(mark="arc", x="k", y="w", color="k", coord={"kind": "polar", "theta": "y"},
                                          layers=[{"mark": "arc"},
                                                  {"mark": "text", "encoding": {"text": {"field": "name"}}}]), NAMED),
}
THEMES = {"light": None, "dark": {"background": "#111827", "font_color": "#e5e7eb"}}


def _pixel_grounds(png, box, scale, text_fill):
    """The grounds under a text's box, most first: the colours of a large share of its pixels (a
    third of them; half for the text's own colour, whose ink covers less than that of its box)."""
    from collections import Counter

    x0, y0, x1, y1 = (int(round(v * scale)) for v in box)
    x0, y0 = max(x0, 0), max(y0, 0)
    x1, y1 = min(x1, png.width), min(y1, png.height)
    if x1 <= x0 or y1 <= y0:
        return []
    counts = Counter(png.crop((x0, y0, x1, y1)).getdata())
    total = sum(counts.values())
    shares = {"#%02x%02x%02x" % c[:3]: n / total for c, n in counts.most_common(3)}
    return [c for c, share in shares.items() if share >= (0.5 if c == text_fill else 1 / 3)]


# (the largest canvas, costly to draw, once for each form)
@pytest.mark.parametrize("form, theme, flip, viewport", [
    (form, theme, flip, viewport) for form in OVER_MARKS for theme in THEMES for flip in (False, True)
    for viewport in [(240, 180), (640, 480)] + ([(1600, 1000)] if theme == "light" and not flip else [])
    if not (flip and form == "text layer over arcs")])
def test_every_label_asked_is_drawn_legibly_or_counted(form, theme, flip, viewport):
    import io

    from PIL import Image
    from render_helpers import contrast as ratio
    from tarvex._core import render_png
    from text_boxes import _text_elements_per_line, collisions, off_canvas, text_boxes

    make, data = OVER_MARKS[form]
    kw = make()
    if flip:
        kw["coord"] = "flip"
    spec = ChartSpec(**kw)
    opts = dict(viewport=viewport, **({"theme": THEMES[theme]} if THEMES[theme] else {}))
    svg, caught = render(spec, data, config={"embed_fonts": False}, **opts)
    asked = set(data["name"].to_pylist())
    root = etree.fromstring(svg.encode())
    boxes = [(b, el) for b, el in zip(text_boxes(root), _text_elements_per_line(root)) if b.text in asked]
    drawn = [b.text for b, _ in boxes]
    counted = sum(int(re.search(r"count: (\d+)", w).group(1)) for w in caught if w.startswith("LabelsLeftOut"))
    assert len(drawn) + counted == len(asked), (drawn, caught)
    # within the canvas, and apart from one another
    assert not [t for t in off_canvas(svg) if t in asked]
    assert not [p for p in collisions(svg).overlaps if p[0] in asked and p[1] in asked]
    # each stands out from what lies under most of it
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        png = Image.open(io.BytesIO(render_png(spec, data, **opts))).convert("RGB")
    scale = png.width / viewport[0]
    for b, el in boxes:
        fill = el.get("fill")
        # (3:1 on what most of it lies on; where it stands across a round mark's edge, no colour of
        # the theme's may read at 3:1 on both sides: 2.5 at least on the other)
        for k, ground in enumerate(_pixel_grounds(png, b.bounds, scale, fill)):
            assert ratio(fill, ground) >= (3 if k == 0 else 2.5), (b.text, fill, ground)


# ---------------------------------------------------------------- small multiples and long lists
@pytest.mark.parametrize("viewport", [(320, 240), (640, 480), (1600, 1000)])
@pytest.mark.parametrize("panels, ncols", [(12, 4), (46, 7)])
def test_small_multiples_keep_a_readable_scale_and_count_what_they_leave_out(panels, ncols, viewport):
    import math

    from text_boxes import read_layout

    rows = [(f"p{p:02d}", x, 100000 + 60000 * math.sin(x / 3 + p)) for p in range(panels) for x in range(20)]
    data = pa.table({"panel": [r[0] for r in rows], "x": [float(r[1]) for r in rows], "y": [r[2] for r in rows]})
    spec = ChartSpec(mark="line", x="x", y="y", facet={"field": "panel", "mode": {"kind": "wrap", "ncols": ncols}})
    svg, caught = render(spec, data, viewport=viewport, config={"embed_fonts": False})
    lay = read_layout(svg)
    # every panel that shows its y labels shows two at least (values of 1000 and more: the y scale's)
    per_panel = {}
    for b in lay.texts:
        if b.panel is not None and b.text.isdigit() and int(b.text) >= 1000:
            per_panel.setdefault(b.panel, set()).add(b.text)
    assert per_panel and all(len(v) >= 2 for v in per_panel.values()), per_panel
    # the axis titles and strips drawn, or counted
    drawn = [b.text for b in lay.texts]
    counted = sum(int(re.search(r"count: (\d+)", w).group(1)) for w in caught if w.startswith("LabelsLeftOut"))
    dropped = sum(int(re.search(r"count: (\d+)", w).group(1)) for w in caught if w.startswith("Layout(PanelsDropped"))
    missing = sum(t not in drawn for t in ("x", "y")) + \
        sum(f"p{p:02d}" not in drawn for p in range(panels)) - dropped
    assert counted == missing, (missing, caught)


@pytest.mark.parametrize("viewport", [(240, 180), (320, 240), (640, 480)])
@pytest.mark.parametrize("names", ["cat{:03d}", "Category {:03d}", "{}"])
@pytest.mark.parametrize("flip", [False, True])
def test_a_long_list_of_bands_labels_or_counts_every_name(names, flip, viewport):
    cats = [names.format(i) for i in range(200)]
    data = pa.table({"c": cats, "v": [float(i % 17) for i in range(200)]})
    spec = ChartSpec(mark="bar", x="c", y="v", title="Two hundred categories", **({"coord": "flip"} if flip else {}))
    svg, caught = render(spec, data, viewport=viewport, config={"embed_fonts": False})
    whole = [t for t, *_ in texts(svg) if t in cats]
    elided = sum(int(re.search(r"count: (\d+)", w).group(1)) for w in caught if "LabelsElided" in w)
    assert len(whole) + elided >= len(cats), (len(whole), caught)
