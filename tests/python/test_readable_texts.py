"""Every text the layout places can be read: legends in rows beside the plot, names of small facet grids."""
import re
import warnings

import pyarrow as pa
import pytest

from tarvex._core import ChartSpec, EncodingSpec, render_svg

ELLIPSIS = "\u2026"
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
