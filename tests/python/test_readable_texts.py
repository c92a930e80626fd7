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
