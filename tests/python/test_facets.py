"""Facet groups and panels, missing-combination imputation, transform caveats on the render
road, and stacked, dodged and faceted charts rendered end to end."""
import json
import re
import subprocess
import sys
import warnings

import numpy as np
import pyarrow as pa
import pytest

import tarvex
import tarvex._core as core
from render_helpers import NS, SVG, chart, clip_groups, f, marks, render, texts, tree


def doc(**kw):
    d = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}
    d.update(kw)
    return d


def batch_of(b):
    return pa.record_batch(b)


# ---------------------------------------------------------------- facet groups and columns

def test_facet_groups_in_their_category_order(testing):
    # texts in order of first appearance, the rows without a value a group of their own, last
    t = pa.table({"g": ["b", None, "a", "b"]})
    assert testing.facet_groups(t, "g") == [("g", "b", None, None, 2), ("g", "a", None, None, 1),
                                            ("g", "null", None, None, 1)]
    # a column of another type is read as a discrete channel reads it (numbers in ascending order)
    assert testing.facet_groups(pa.table({"g": [2, 1, 2]}), "g") == [("g", "1", None, None, 1),
                                                                   ("g", "2", None, None, 2)]
    with pytest.raises(ValueError) as e:
        testing.facet_groups(pa.table({"g": pa.array([1, 2], pa.duration("s"))}), "g")
    assert str(e.value) == ("facet: column 'g' has unsupported dtype: Duration(Second) (its values have no category "
                            "text: a duration reads as categories once cast to texts: pc.cast(col, pa.string()) in "
                            "pyarrow)")
    with pytest.raises(ValueError, match="^unknown column 'q' referenced by an encoding$"):
        testing.facet_groups(t, "q")


def test_grid_groups_are_complete(testing):
    t = pa.table({"f": ["a", "b", "a", None, "a"], "r": ["x", "x", "y", "y", "x"]})
    assert testing.facet_groups(t, "f", "r") == [("f", "a", "r", "x", 2), ("f", "b", "r", "x", 1),
                                                ("f", "null", "r", "x", 0), ("f", "a", "r", "y", 1),
                                                ("f", "b", "r", "y", 0), ("f", "null", "r", "y", 1)]


def test_inject_facet_column(testing):
    t = pa.table({"v": [1.0, 2.0, 3.0]})
    out = batch_of(testing.inject_facet_column(t, "region", "north"))
    assert out.schema.names == ["v", "region"]
    assert out.schema.field("region") == pa.field("region", pa.string(), nullable=False)
    assert out.column("region").to_pylist() == ["north"] * 3
    same = batch_of(testing.inject_facet_column(pa.table({"region": ["s", "t"]}), "region", "north"))
    assert same.column("region").to_pylist() == ["s", "t"]


# ---------------------------------------------------------------- transform outputs per panel

def test_panels_run_the_chain_apart_and_join_in_panel_order(testing):
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [1.0, 2.0, 3.0, 4.0], "g": ["b", "a", "b", None]})
    out = testing.prepare_inputs(t, json.dumps(doc(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}})))
    final = batch_of(out["outputs"]["__final__"])
    # (the row without a value in a panel of its own, the last)
    assert final.column("g").to_pylist() == ["b", "b", "a", None]
    assert final.column("x").to_pylist() == [1.0, 3.0, 2.0, 4.0]
    assert out["facet_groups"] == [("g", "b", None, None, 2), ("g", "a", None, None, 1), ("g", "null", None, None, 1)]


def test_an_aggregate_keeps_the_facet_column(testing):
    t = pa.table({"k": ["p", "p", "q", "p"], "y": [1.0, 2.0, 3.0, 4.0], "g": ["A", "B", "A", "A"]})
    spec = tarvex.ChartSpec(mark="bar", x="k", y="total", transforms=[
        tarvex.Aggregate(groupby=["k"], ops=[tarvex.AggregateOp("y", "sum", "total")])],
        facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}})
    final = batch_of(testing.prepare_inputs(t, spec.to_json())["outputs"]["__final__"])
    assert final.schema.names[-1] == "g"
    rows = sorted(zip(final.column("g").to_pylist(), final.column("k").to_pylist(), final.column("total").to_pylist()))
    assert rows == [("A", "p", 5.0), ("A", "q", 3.0), ("B", "p", 2.0)]


def test_grid_panels_run_row_value_by_row_value(testing):
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [0.0] * 4, "f": ["p", "q", "p", "q"], "r": ["u", "v", "v", None]})
    out = testing.prepare_inputs(t, json.dumps(doc(facet={"field": "f", "row": "r",
                                                         "mode": {"kind": "grid", "nrows": 2, "ncols": 2}})))
    final = batch_of(out["outputs"]["__final__"])
    # (p, u), then (p, v), (q, v), then (q, null) in a row of its own; (q, u) never occurs
    assert final.column("x").to_pylist() == [1.0, 3.0, 2.0, 4.0]
    assert final.schema.names == ["x", "y", "f", "r"]


def test_a_facet_of_nulls_alone_is_one_panel(testing):
    t = pa.table({"x": [1.0], "y": [1.0], "g": pa.array([None], pa.string())})
    out = testing.prepare_inputs(t, json.dumps(doc(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}})))
    assert out["facet_groups"] == [("g", "null", None, None, 1)]


# ---------------------------------------------------------------- imputation

def impute_doc(value={"value": 0}, x="x"):
    return json.dumps({"mark": "bar", "encoding": {"x": {"field": x}, "y": {"field": "y", "impute": value},
                                                   "color": {"field": "c"}}})


def test_missing_combinations_are_filled(testing):
    t = pa.table({"x": [1.0, 2.0], "c": ["a", "b"], "y": [5.0, 7.0], "n": pa.array([1, 2], pa.int64())})
    out = batch_of(testing.impute(t, impute_doc()))
    assert out.schema.names == ["x", "c", "y", "n"]
    assert out.column("x").to_pylist() == [1.0, 2.0, 1.0, 2.0]
    assert out.column("c").to_pylist() == ["a", "b", "b", "a"]
    assert out.column("y").to_pylist() == [5.0, 7.0, 0.0, 0.0]
    assert out.column("n").to_pylist() == [1, 2, None, None]


@pytest.mark.parametrize("value, x_type", [({"method": "mean"}, pa.float64()), ({"value": "zero"}, pa.float64()),
                                           ({"value": 0}, pa.date32())])
def test_imputation_that_does_not_apply(testing, value, x_type):
    t = pa.table({"x": pa.array([1, 2], x_type), "c": ["a", "b"], "y": [5.0, 7.0]})
    assert batch_of(testing.impute(t, impute_doc(value))).num_rows == 2


@pytest.mark.parametrize("x_type", [pa.int8(), pa.int64(), pa.uint32(), pa.uint64(), pa.float32()])
@pytest.mark.parametrize("colour", ["utf8", "large", "dictionary"])
def test_imputation_reads_every_number_type_and_text_layout(testing, x_type, colour):
    # the rows of a Float64 and Utf8 table, with x and y as numbers and colours as texts
    x, c, y = [1, 2, 2, None], ["a", "a", "b", "b"], [5, 7, None, 2]
    want = batch_of(testing.impute(pa.table({"x": pa.array(x, pa.float64()), "c": c, "y": pa.array(y, pa.float64())}),
                                   impute_doc()))
    colours = pa.array(c, pa.large_string() if colour == "large" else pa.string())
    if colour == "dictionary":
        colours = colours.dictionary_encode()
    got = batch_of(testing.impute(pa.table({"x": pa.array(x, x_type), "c": colours, "y": pa.array(y, x_type)}),
                                  impute_doc()))
    assert want.num_rows == 5
    assert got.to_pydict() == want.to_pydict()
    assert got.schema.field("x").type == pa.float64() and got.schema.field("c").type == pa.string()


def test_complete_and_null_colours(testing):
    t = pa.table({"x": [1.0, 1.0, 2.0], "c": ["a", None, "a"], "y": [1.0, 2.0, 3.0]})
    assert batch_of(testing.impute(t, impute_doc())).num_rows == 3
    t = pa.table({"x": [1.0, 2.0, 2.0], "c": ["a", "a", "b"], "y": [1.0, 2.0, 3.0]})
    out = batch_of(testing.impute(t, impute_doc({"value": -1.5})))
    assert out.column("y").to_pylist()[3:] == [-1.5] and out.column("c").to_pylist()[3:] == ["b"]


def test_imputed_rows_reach_the_stack(testing):
    t = pa.table({"x": [1.0, 2.0, 2.0], "c": ["a", "a", "b"], "y": [1.0, 2.0, 3.0]})
    spec = {"mark": "area", "encoding": {"x": {"field": "x"}, "y": {"field": "y", "impute": {"value": 0}},
                                         "color": {"field": "c"}}, "position": {"type": "stack"}}
    out = testing.prepare_inputs(t, json.dumps(spec))
    assert batch_of(out["outputs"]["__final__"]).num_rows == 4
    assert out["y_domain"] == (0.0, 5.0)


# ---------------------------------------------------------------- transform caveats

def robust_chart(**kw):
    return tarvex.ChartSpec(mark="line", x="x", y="y", transforms=[tarvex.Robust("x", "y", max_iter=1)], **kw)


def outlier_table(groups=1):
    x = np.tile(np.arange(1.0, 11.0), groups)
    y = x.copy()
    y[9::10] = 100.0
    cols = {"x": x, "y": y}
    if groups > 1:
        cols["g"] = [f"g{i // 10}" for i in range(10 * groups)]
    return pa.table(cols)


def test_a_fit_that_did_not_converge_is_a_render_warning():
    text = ('Transform { message: "Robust: the Huber iterations did not converge in 1 solves; '
            'the last iterate is used" }')
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        render(robust_chart(), outlier_table())
    assert [str(w.message) for w in caught] == [text]
    # two panels with the same caveat report it once
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        render(robust_chart(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}}), outlier_table(2),
               viewport=(600.0, 300.0))
    assert [str(w.message) for w in caught] == [text]


def test_caveat_of_a_step_inside_the_chain(testing):
    spec = tarvex.ChartSpec(mark="line", x="x", y="y", transforms=[
        tarvex.Robust("x", "y", max_iter=1), tarvex.DataFilter("datum.x > 2")])
    out = testing.prepare_inputs(outlier_table(), spec.to_json())
    assert out["warnings"] == ['Transform { message: "Robust: the Huber iterations did not converge in 1 solves; '
                               'the last iterate is used" }']


# ---------------------------------------------------------------- faceted charts

def clip_rects(root):
    out = {}
    for cp in root.xpath("//s:clipPath", namespaces=NS):
        r = cp[0]
        out[int(cp.get("id").rsplit("-", 1)[1])] = (f(r, "x"), f(r, "y"), f(r, "width"), f(r, "height"))
    return out


def test_wrap_places_panels_row_by_row():
    t = pa.table({"x": [float(i) for i in range(7)], "y": [float(i) for i in range(7)],
                  "g": list("abcdefg")})
    spec = chart(doc(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 3}}))
    root = tree(render(spec, t, viewport=(700.0, 600.0)))
    rects = clip_rects(root)
    assert sorted(rects) == list(range(7))
    xs = sorted({r[0] for r in rects.values()})
    ys = sorted({r[1] for r in rects.values()})
    assert len(xs) == 3 and len(ys) == 3
    for i, r in rects.items():
        assert (r[0], r[1]) == (xs[i % 3], ys[i // 3])
    # one point per panel, strips in panel order; y titles in the first column, x titles on the last row
    assert all(len(marks(root, "circle", p)) == 1 for p in range(7))
    strip = [el.text for el in root.iter(SVG + "text") if el.text in list("abcdefg")]
    assert strip == list("abcdefg")
    labels = texts(root)
    assert labels.count("y") == 3 and labels.count("x") == 1


def test_grid_strips_and_empty_cells():
    t = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 2.0, 3.0], "f": ["p", "q", "p"], "r": ["u", "u", "v"]})
    spec = chart(doc(facet={"field": "f", "row": "r", "mode": {"kind": "grid", "nrows": 2, "ncols": 2}}))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(spec, t, viewport=(500.0, 400.0)))
    assert [str(w.message) for w in caught] == ['Layout(EmptyPartitions { keys: ["f=q, r=v"] })']
    rects = clip_rects(root)
    assert sorted(rects) == [0, 1, 2]  # the empty cell (q, v) is drawn without a plot or a warning of its own
    # the row strips of u and v sit right of the last column, rotated, v beside the empty cell;
    # the column strips name each column once, over the first row
    for value, row_of in (("u", 1), ("v", 2)):
        row_strip = [el for el in root.iter(SVG + "text") if el.text == value]
        assert len(row_strip) == 1 and "rotate(90" in row_strip[0].get("transform")
        assert f(row_strip[0], "x") > rects[1][0] + rects[1][2]
        top, height = rects[row_of][1], rects[row_of][3]
        assert top < f(row_strip[0], "y") < top + height
    assert [el.text for el in root.iter(SVG + "text") if el.text in ("p", "q")] == ["p", "q"]


@pytest.mark.parametrize("mode, kept", [({"kind": "wrap", "ncols": 3}, 30 * 30), ({"kind": "grid", "nrows": 2, "ncols": 3}, 6)])
def test_a_grid_too_small_to_draw_collapses_every_panel(mode, kept):
    # Facet and row on one column of long categories: every pair but the diagonal is empty, and
    # no panel fits the viewport.
    values = [f"{i:02d}" + "v" * 198 for i in range(30)]
    t = pa.table({"x": [1.0] * 30, "y": [1.0] * 30, "c": values})
    spec = chart(doc(facet={"field": "c", "row": "c", "mode": mode}))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = render(spec, t, viewport=(100.0, 50.0), config={"embed_fonts": False})
    assert len(tree(svg)) == 1  # the background alone
    # each warning names the first 100 groups; PanelsDropped counts them all
    pairs = [(f, r) for r in values for f in values]
    empty = ", ".join(f'"c={f}, c={r}"' for f, r in [p for p in pairs if p[0] != p[1]][:100])
    expect = []
    if mode["kind"] == "grid":
        # (the cells of the first rows and columns are laid out; the others are named in group order)
        laid = [i for i in range(len(pairs)) if i // 30 < mode["nrows"] and i % 30 < mode["ncols"]]
        others = [(f, r) for i, (f, r) in enumerate(pairs) if i not in laid]
        dropped = ", ".join(f'"c={f}, c={r}"' for f, r in others[:100])  # (each by its column and row)
        expect.append(f"Layout(PanelsDropped {{ count: {len(pairs) - kept}, keys: [{dropped}] }})")
    expect.append(f"Layout(EmptyPartitions {{ keys: [{empty}] }})")
    expect += [f"Layout(PanelCollapsed {{ panel_index: {i} }})" for i in range(kept)]
    expect.append('LabelsLeftOut { count: 2, of: "axis titles without room beside their axis" }')
    expect += [f"EmptyPanel {{ panel_index: {i} }}" for i in range(kept)]
    assert [str(w.message) for w in caught] == expect


# A grid of facet and row on one column of n texts, x the same column on an axis of each panel:
# n x n groups, of which a 1 x 3 grid draws the first three.
DIAGONAL_GRID = {"field": "k", "row": "k", "mode": {"kind": "grid", "nrows": 1, "ncols": 3},
                 "resolve": {"x": "independent", "y": "shared"}}
DIAGONAL_CHILD = """
import json, re, resource, sys, warnings
import pyarrow as pa
import tarvex._core as core
warnings.simplefilter("ignore")
n, entry, w, h = {n}, "{entry}", {w}, {h}
doc = {{"mark": "point", "encoding": {{"x": {{"field": "k"}}, "y": {{"field": "y"}}}}, "facet": {facet}}}
spec = core.ChartSpec.from_json(json.dumps(doc))
core.render_svg(spec, pa.table({{"k": ["a"], "y": [0.0]}}), viewport=(300.0, 200.0))  # the worker pool started
t = pa.table({{"k": [f"v{{i:05}}" for i in range(n)], "y": [float(i) for i in range(n)]}})
size = int(re.search(r"VmSize:\\s+(\\d+)", open("/proc/self/status").read()).group(1)) * 1024
resource.setrlimit(resource.RLIMIT_AS, (size + (256 << 20), resource.RLIM_INFINITY))
try:
    getattr(core, entry)(spec, t, viewport=(w, h))
    print("drawn")
except ValueError as e:
    print(e)
"""


@pytest.mark.parametrize("n, entry, viewport, said", [
    (400, "render_svg", (900.0, 400.0), "drawn"),
    (400, "render_interactive", (900.0, 400.0), "drawn"),
    (2000, "render_interactive", (900.0, 400.0), "drawn"),
    (2000, "render_png", (900.0, 400.0), "drawn"),
    (3000, "render_svg", (10.0, 10.0), "layout failed: padding 16 exceeds viewport dimension 10: a chart this small takes less "
                                          "padding, as theme={\"padding\": 0}"),
    (3000, "render_png", (10.0, 10.0), "layout failed: padding 16 exceeds viewport dimension 10: a chart this small takes less "
                                          "padding, as theme={\"padding\": 0}"),
])
def test_a_grid_of_many_groups_works_within_the_panels_drawn(n, entry, viewport, said):
    # (each panel's own axis of n categories made for all n x n groups took about n^3: 1 GB at 300;
    # then a record and a warning key for each of the n x n groups: 1.9 GB at 2000)
    script = DIAGONAL_CHILD.format(n=n, entry=entry, w=viewport[0], h=viewport[1], facet=json.dumps(DIAGONAL_GRID))
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.strip() == said


def test_a_grid_of_many_groups_draws_its_first_panels():
    n = 40
    t = pa.table({"k": [f"v{i:02}" for i in range(n)], "y": [float(i) for i in range(n)]})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "y"}}, "facet": DIAGONAL_GRID})
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(spec, t, viewport=(900.0, 400.0)))
    # the first three groups: (v00, v00) with its row drawn, the empty (v01, v00) and (v02, v00)
    # left out but for their strips; the panel's own x axis holds its one category, its strip
    # names it, the row strip beside the last cell names the row
    assert len(clip_groups(root)) == 1 and len(marks(root, "circle", 0)) == 1
    assert sorted(x for x in texts(root) if x.startswith("v")) == ["v00", "v00", "v00", "v01", "v02"]
    said = [str(w.message) for w in caught]
    assert said[0].startswith(f"Layout(PanelsDropped {{ count: {n * n - 3}, keys: [\"k=v03, k=v00\", ")
    assert said[1].startswith('Layout(EmptyPartitions { keys: ["k=v01, k=v00", ')


def test_independent_x_scales_per_panel():
    t = pa.table({"x": [0.0, 1.0, 100.0, 200.0], "y": [0.0, 1.0, 0.0, 1.0], "g": ["A", "A", "B", "B"]})
    spec = chart(doc(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2},
                            "resolve": {"x": "independent", "y": "shared"}}))
    root = tree(render(spec, t, viewport=(600.0, 300.0)))
    rects = clip_rects(root)
    for p in (0, 1):
        cx = sorted(f(c, "cx") for c in marks(root, "circle", p))
        # each panel's points span its own plot width (5% inset at both ends)
        x, _, w, _ = rects[p]
        assert cx[0] == pytest.approx(x + min(0.05 * w, 8), abs=1e-3)
        assert cx[1] == pytest.approx(x + w - min(0.05 * w, 8), abs=1e-3)
    labels = texts(root)
    assert "200" in labels and "1.0" in labels


NO_ROWS = [{"type": "filter", "predicate": "datum.x > 100"}]


@pytest.mark.parametrize("facet", [
    {"field": "g", "mode": {"kind": "wrap", "ncols": 2}},
    {"field": "g", "row": "h", "mode": {"kind": "grid", "nrows": 2, "ncols": 2}},
    {"field": "g", "mode": {"kind": "wrap", "ncols": 2}, "resolve": {"x": "independent", "y": "independent"}},
])
@pytest.mark.parametrize("entry", [core.render_svg, core.render_png])
def test_a_facet_whose_transforms_leave_no_rows_draws_as_the_chart_without_it(facet, entry):
    # It raised "layout failed: facet specified but facet_groups input is empty".
    t = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 2.0, 3.0], "g": ["a", "b", "a"], "h": ["u", "u", "v"]})
    drawn = []
    for kw in ({"facet": facet}, {}):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = entry(chart(doc(transforms=NO_ROWS, **kw)), t, viewport=(400.0, 300.0))
        drawn.append((out, [str(w.message) for w in caught]))
    assert drawn[0] == drawn[1]
    assert drawn[1][1] == ['EmptyResult { context: "chart", reason: "no rows remain after its transforms" }']


@pytest.mark.parametrize("chart_mark, drawn", [("tick", 5), ("point", None)])
def test_a_tick_layer_of_a_named_output_takes_the_one_position_the_output_holds(chart_mark, drawn):
    # The fit holds the chart's x and not its y: a tick chart's scales may lie along x alone, and
    # its ticks are drawn; a point chart's need y, and the column the fit lacks is named.
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "v": [2.0, 1.0, 4.0, 3.0]})
    spec = tarvex.ChartSpec(mark=chart_mark, x="x", y="v", layers=[{"mark": "tick", "data_source": "fit"}],
                            transforms=[tarvex.Smooth("x", "v", method="linear", n=5, name="fit")])
    if drawn:
        assert len(list(tree(render(spec, t)).iter(SVG + "line"))) >= drawn
        return
    with pytest.raises(ValueError) as e:
        render(spec, t)
    assert str(e.value) == ("unknown column 'v' referenced by an encoding (channel y of the chart, which layers[0] "
                            "takes for its data_source 'fit'; the columns are 'x', 'y', 'ci_lower', 'ci_upper')")


# ---------------------------------------------------------------- stacked, dodged and jittered charts

def stacked_table():
    return pa.table({"k": ["a", "a", "b", "b"], "v": [2.0, 3.0, 1.0, 1.0], "s": ["P", "Q", "P", "Q"]})


def bar_rects(root, panel=0):
    return [(f(r, "x"), f(r, "y"), f(r, "width"), f(r, "height")) for r in marks(root, "rect", panel)]


def test_stacked_bars_end_to_end():
    spec = chart({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "s"}},
                  "position": {"type": "stack"}})
    root = tree(render(spec, stacked_table()))
    rects = bar_rects(root)
    assert len(rects) == 4
    # P under Q in category a: Q starts where P ends, heights in proportion 2 : 3
    (xp, yp, wp, hp), (xq, yq, wq, hq) = rects[0], rects[1]
    assert xp == xq and yq + hq == pytest.approx(yp, abs=1e-3) and hq / hp == pytest.approx(1.5, abs=1e-3)
    # the axis spans 0 to the tallest stack: the tallest top is near the plot top, the bottom at 0
    clip = root.xpath("//s:clipPath/s:rect", namespaces=NS)[0]
    bottom = f(clip, "y") + f(clip, "height")
    assert yp + hp < bottom and yq > f(clip, "y")
    assert "5.0" in texts(root) and "0" in texts(root)


def test_faceted_stacks_stack_within_their_panel(testing):
    t = pa.table({"k": ["a", "a", "a", "a"], "v": [2.0, 3.0, 4.0, 1.0], "s": ["P", "Q", "P", "Q"],
                  "g": ["A", "A", "B", "B"]})
    spec = {"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "s"}},
            "position": {"type": "stack"}, "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}}
    assert testing.prepare_inputs(t, json.dumps(spec))["y_domain"] == (0.0, 5.0)


def test_dodged_bars_sit_side_by_side():
    spec = chart({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "s"}},
                  "position": {"type": "dodge", "padding": 0}})
    root = tree(render(spec, stacked_table()))
    (x0, _, w0, _), (x1, _, w1, _) = bar_rects(root)[:2]
    assert w0 == pytest.approx(w1) and x1 - x0 == pytest.approx(w0 / 0.8, abs=1e-3)


def test_jittered_points_render_the_same_every_time():
    t = pa.table({"k": ["a"] * 5 + ["b"] * 5, "v": [1.0] * 10})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}},
                  "position": {"type": "jitter", "axis": "x", "width": 0.5}})
    one, two = render(spec, t), render(spec, t)
    assert one == two
    cx = [f(c, "cx") for c in marks(tree(one), "circle")]
    assert len(set(cx)) == 10  # equal rows spread apart


def test_flipped_stacks_lie_end_to_end():
    spec = chart({"mark": "bar", "encoding": {"x": {"field": "k"}, "y": {"field": "v"}, "color": {"field": "s"}},
                  "position": {"type": "stack"}, "coord": {"kind": "flip"}})
    rects = bar_rects(tree(render(spec, stacked_table())))
    (xp, yp, wp, hp), (xq, yq, wq, hq) = rects[0], rects[1]
    assert yp == yq and xq == pytest.approx(xp + wp, abs=2e-3) and wq / wp == pytest.approx(1.5, abs=1e-3)


# ---------------------------------------------------------------- facets read as a reader reads them

def read_chart(svg):
    """What a reader finds in a chart: each drawn panel (its plot, the marks in it and the texts
    around it), the colour legend (fill -> label) and every text."""
    root = tree(svg)
    els = list(root.iter())
    out = {"texts": [], "panels": [], "legend": {}}
    for el in els:
        if el.tag == SVG + "text":
            out["texts"].append((el.xpath("string()"), f(el, "x"), f(el, "y"), el.get("text-anchor"),
                                 el.get("transform") or "", float(el.get("font-size", 11))))
    rects = clip_rects(root)
    for g in clip_groups(root):
        rect = rects[int(g.get("clip-path").rsplit("-", 1)[1].rstrip(")"))]
        shapes = [("rect", f(m, "x") + f(m, "width") / 2, f(m, "y") + f(m, "height") / 2, f(m, "width"),
                   f(m, "height"), m.get("fill")) for m in g.iter(SVG + "rect")]
        shapes += [("circle", f(m, "cx"), f(m, "cy"), 0.0, 0.0, m.get("fill")) for m in g.iter(SVG + "circle")]
        shapes += [("line", (f(m, "x1") + f(m, "x2")) / 2, (f(m, "y1") + f(m, "y2")) / 2, abs(f(m, "x2") - f(m, "x1")),
                    abs(f(m, "y2") - f(m, "y1")), m.get("stroke")) for m in g.iter(SVG + "line")]
        out["panels"].append({"rect": rect, "marks": shapes})
    last = clip_groups(root)[-1]
    after = list(last.itersiblings())
    for a, b in zip(after, after[1:]):
        if a.tag in (SVG + "circle", SVG + "rect") and b.tag == SVG + "text" and a.get("fill"):
            out["legend"][a.get("fill")] = b.xpath("string()")
    return out


def axis_labels(chart, panel, names, vertical):
    """The category labels of a panel's axis in axis order, each with its tick's place (none for a
    turned label, which hangs off its tick): under the panel (x), or left of it (y, the tick a
    third of the font size above the baseline)."""
    x, y, w, h = panel["rect"]
    found = []
    for text, tx, ty, anchor, turn, size in chart["texts"]:
        if text not in names:
            continue
        if not vertical and x - 10 <= tx <= x + w + 10 and y + h < ty < y + h + 60:
            found.append((tx, text, None if turn else tx))
        if vertical and x - 60 < tx < x and anchor == "end" and y <= ty - size / 3 <= y + h and not turn:
            found.append((ty - size / 3, text, ty - size / 3))
    return [(at, text) for _, text, at in sorted(found)]


def strip_over(chart, panel):
    """The text of the strip centred over a panel."""
    x, y, w, _ = panel["rect"]
    return [t for t, tx, ty, anchor, turn, _ in chart["texts"]
            if anchor == "middle" and not turn and abs(tx - (x + w / 2)) < 0.01 and y - 40 < ty < y]


QUARTERS = pa.table({"q": ["Q1", "Q2", "Q3", "Q4"] * 2, "store": ["N"] * 4 + ["S"] * 4,
                     "v": [1.0, 2, 3, 4, 5, 6, 7, 8], "v2": [9.0] * 8, "panel": ["A", "B", "A", "B"] * 2})
YEARS = pa.table({"year": [2019, 2020, 2021, 2022, 2023], "v": [1.0, 2, 3, 4, 5], "panel": ["A", "B", "A", "B", "A"]})
WRAP = {"field": "panel", "mode": {"kind": "wrap", "ncols": 2}}


# (chart without its facet, the table, the facet, the viewport): one thing varied at a time
@pytest.mark.parametrize("doc_, table, facet, viewport", [
    ({"mark": "bar", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}, "color": {"field": "q"}}},
     QUARTERS, WRAP, (640.0, 300.0)),
    ({"mark": "point", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}, "color": {"field": "q"}}},
     QUARTERS, WRAP, (640.0, 300.0)),
    ({"mark": "rect", "encoding": {"x": {"field": "q"}, "y": {"field": "store"}, "color": {"field": "q"}}},
     QUARTERS, WRAP, (640.0, 300.0)),
    ({"mark": "rect", "encoding": {"x": {"field": "q"}, "y": {"field": "store"}, "color": {"field": "q"}},
      "coord": {"kind": "flip"}}, QUARTERS, WRAP, (640.0, 300.0)),
    ({"mark": "bar", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}, "color": {"field": "q"}},
      "coord": {"kind": "flip"}}, QUARTERS, WRAP, (640.0, 300.0)),
    ({"mark": "bar", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}, "color": {"field": "q"}}},
     QUARTERS, {**WRAP, "resolve": {"x": "independent", "y": "shared"}}, (640.0, 300.0)),
    ({"mark": "bar", "encoding": {"x": {"field": "q", "sort": "descending"}, "y": {"field": "v"},
                                  "color": {"field": "q"}}}, QUARTERS, WRAP, (640.0, 300.0)),
    ({"mark": "rect", "encoding": {"x": {"field": "q"}, "y": {"field": "store"}, "color": {"field": "q"}}},
     QUARTERS, {"field": "panel", "row": "store", "mode": {"kind": "grid", "nrows": 2, "ncols": 2}}, (640.0, 300.0)),
    ({"mark": "bar", "encoding": {"x": {"field": "year", "type": "ordinal"}, "y": {"field": "v"},
                                  "color": {"field": "year", "type": "nominal"}}}, YEARS, WRAP, (640.0, 300.0)),
    ({"mark": "rect", "encoding": {"x": {"field": "q"}, "y": {"field": "store"}, "color": {"field": "q"}}},
     QUARTERS, WRAP, (240.0, 180.0)),
    ({"mark": "rect", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}, "y2": {"field": "v2"},
                                   "color": {"field": "q"}}}, QUARTERS, WRAP, (640.0, 300.0)),
    ({"mark": "bar", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}, "color": {"field": "q"}}},
     QUARTERS, WRAP, (1600.0, 1000.0)),
])
def test_every_mark_stands_at_its_category_in_its_panel(doc_, table, facet, viewport):
    flip = doc_.get("coord", {}).get("kind") == "flip"
    enc = doc_["encoding"]
    field = enc["x"]["field"]
    texts = [str(v) for v in table.column(field).to_pylist()]
    panel_of = dict(zip(texts, table.column("panel").to_pylist()))
    names = set(texts)
    # the chart without the facet: its axis order and its colours
    alone = read_chart(render(chart(doc_), table, viewport=viewport))
    order = [t for _, t in axis_labels(alone, alone["panels"][0], names, flip)]
    faceted = read_chart(render(chart({**doc_, "facet": facet}), table, viewport=viewport))
    assert faceted["legend"] == alone["legend"]
    independent = facet.get("resolve", {}).get("x") == "independent"
    seen, across = set(), set()
    for panel in faceted["panels"]:
        x, y, w, h = panel["rect"]
        start, extent = (y, h) if flip else (x, w)
        drawn = {faceted["legend"][m[5]] for m in panel["marks"]}
        # the axis order of the chart without the facet (its panel's own categories when independent)
        want = [t for t in order if t in drawn] if independent else order
        centre = {t: start + (i + 0.5) * extent / len(want) for i, t in enumerate(want)}
        # the labels drawn (a small panel leaves some out) stand at their categories' places, in that order
        labels = axis_labels(faceted, panel, names, flip)
        assert [t for _, t in labels] == [t for t in want if t in {t for _, t in labels}]
        assert all(p == pytest.approx(centre[t], abs=0.01) for p, t in labels if p is not None)
        # one facet value per panel, named over it
        assert len({panel_of[t] for t in drawn}) == 1
        assert strip_over(faceted, panel) in ([panel_of[t] for t in drawn][:1], [])
        for kind, cx, cy, mw, mh, fill in panel["marks"]:
            category = faceted["legend"][fill]
            seen.add(category)
            # inside its panel, on its own category's place
            assert x - 1e-6 <= cx <= x + w + 1e-6 and y - 1e-6 <= cy <= y + h + 1e-6
            assert (cy if flip else cx) == pytest.approx(centre[category], abs=0.01)
            if kind == "rect" and doc_["mark"] == "rect" and "y2" not in enc:
                # a cell fills its band of the shared scale
                assert (mh if flip else mw) == pytest.approx(extent / len(want), abs=0.01)
            if doc_["mark"] != "point":  # as wide across its band in every panel
                across.add(mh if flip else mw)
    assert seen == names
    assert not across or max(across) - min(across) < 0.002 or doc_["mark"] == "bar" and independent


@pytest.mark.parametrize("flip", [False, True])
def test_ticks_across_bands_are_alike_in_every_panel(flip):
    doc_ = {"mark": "tick", "encoding": {"x": {"field": "q"}, "y": {"field": "v"}}, "facet": WRAP}
    if flip:
        doc_["coord"] = {"kind": "flip"}
    read = read_chart(render(chart(doc_), QUARTERS, viewport=(640.0, 300.0)))
    spans = set()
    for panel, quarters in zip(read["panels"], (["Q1", "Q3"], ["Q2", "Q4"])):
        x, y, w, h = panel["rect"]
        start, extent = (y, h) if flip else (x, w)
        at = {start + (["Q1", "Q2", "Q3", "Q4"].index(q) + 0.5) * extent / 4 for q in quarters}
        # (to the SVG's digits: the plot's edges and the marks are each written to three decimals)
        assert sorted({round(m[2] if flip else m[1], 3) for m in panel["marks"]}) == pytest.approx(sorted(at), abs=0.0015)
        spans |= {m[4] if flip else m[3] for m in panel["marks"]}
    assert max(spans) - min(spans) < 0.002  # (to the SVG's digits)


DAYS = pa.table({"day": ["Sun", "Sat", "Thur", "Fri", "Sun", "Sat"], "v": [1.0, 3.0, 3.0, 2.0, 4.0, 1.0],
                 "g": ["A", "B", "A", "B", "A", "A"]})
TOTAL = json.loads(tarvex.ChartSpec(mark="bar", x="day", y="t", transforms=[
    tarvex.Aggregate(groupby=["day"], ops=[tarvex.AggregateOp("v", "sum", "t")])]).to_json())["transforms"]


@pytest.mark.parametrize("doc_, order", [
    ({"mark": "bar", "encoding": {"x": {"field": "day"}, "y": {"field": "v"}}}, ["Sun", "Sat", "Thur", "Fri"]),
    # (categories tied in their sum keep the order of the chart without the facet)
    ({"mark": "bar", "encoding": {"x": {"field": "day", "sort": "-y"}, "y": {"field": "v"}}},
     ["Sun", "Sat", "Thur", "Fri"]),
    ({"mark": "bar", "encoding": {"x": {"field": "day", "sort": "ascending"}, "y": {"field": "v"}}},
     ["Fri", "Sat", "Sun", "Thur"]),
    # an aggregate orders its groups by their keys, over all rows as over a panel's
    ({"mark": "bar", "encoding": {"x": {"field": "day"}, "y": {"field": "t"}}, "transforms": TOTAL},
     ["Fri", "Sat", "Sun", "Thur"]),
    ({"mark": "bar", "encoding": {"x": {"field": "t"}, "y": {"field": "day"}}, "transforms": TOTAL,
      "coord": {"kind": "flip"}}, ["Fri", "Sat", "Sun", "Thur"]),
])
def test_a_shared_axis_keeps_the_order_of_the_chart_without_the_facet(testing, doc_, order):
    alone = testing.prepare_inputs(DAYS, json.dumps(doc_))
    faceted = testing.prepare_inputs(DAYS, json.dumps({**doc_, "facet": {**WRAP, "field": "g"}}))
    # (under the flip, the scale of the chart's y channel is the first)
    assert alone["x_domain"] == faceted["x_domain"] == order


ISLANDS, SEXES, SPECIES = ["Torgersen", "Biscoe", "Dream"], ["female", "male"], ["Adelie", "Gentoo", "Chinstrap"]
PENGUINS = pa.table({"island": [i for i in ISLANDS for _ in SEXES] * 2, "sex": SEXES * 6,
                     "bill": [float(k) for k in range(12)], "mass": [float(k % 5) for k in range(12)]})
DIAGONAL = pa.table({"island": ISLANDS * 2, "species": SPECIES * 2, "bill": [float(k) for k in range(6)],
                     "mass": [float(k) for k in range(6)]})


@pytest.mark.parametrize("table, column, nrows, ncols, extra, viewport, columns, rows", [
    (PENGUINS, "sex", 3, 3, {}, (900.0, 700.0), SEXES, ISLANDS),
    (PENGUINS, "sex", 3, 2, {}, (900.0, 700.0), SEXES, ISLANDS),
    (PENGUINS, "sex", 2, 1, {}, (900.0, 700.0), SEXES[:1], ISLANDS[:2]),
    (PENGUINS, "sex", 5, 4, {"coord": {"kind": "flip"}}, (900.0, 700.0), SEXES, ISLANDS),
    (PENGUINS, "sex", 3, 3, {}, (320.0, 240.0), SEXES, ISLANDS),
    (DIAGONAL, "species", 3, 3, {}, (900.0, 700.0), SPECIES, ISLANDS),
    (DIAGONAL, "species", 3, 3, {"resolve": {"x": "shared", "y": "independent"}}, (1600.0, 1000.0), SPECIES, ISLANDS),
])
def test_a_grid_names_each_column_and_row_once_over_its_panels(table, column, nrows, ncols, extra, viewport,
                                                                columns, rows):
    keyed = table.append_column("key", pa.array([f"{c}/{r}" for c, r in zip(table.column(column).to_pylist(),
                                                                             table.column("island").to_pylist())]))
    facet = {"field": column, "row": "island", "mode": {"kind": "grid", "nrows": nrows, "ncols": ncols}}
    if "resolve" in extra:
        facet["resolve"] = extra["resolve"]
    doc_ = {"mark": "point", "encoding": {"x": {"field": "bill"}, "y": {"field": "mass"}, "color": {"field": "key"}},
            "facet": facet, **({"coord": extra["coord"]} if "coord" in extra else {})}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        read = read_chart(render(chart(doc_), keyed, viewport=viewport))
    def value(text, values):  # the value a strip names, whole or cut short with "…"
        named = [v for v in values if text == v or (text.endswith("…") and v.startswith(text[:-1]))]
        return named[0] if len(named) == 1 else None

    column_strips = [(tx, value(t, SEXES + SPECIES)) for t, tx, ty, anchor, turn, _ in read["texts"]
                     if value(t, SEXES + SPECIES) and anchor == "middle" and not turn]
    row_strips = [(ty, value(t, ISLANDS)) for t, tx, ty, anchor, turn, _ in read["texts"]
                  if value(t, ISLANDS) and "rotate(90" in turn]
    # every column and row laid out named once, in order of first appearance, and no other
    assert [t for _, t in sorted(column_strips)] == columns
    assert [t for _, t in sorted(row_strips)] == rows
    assert len({y for y, _ in row_strips}) == len(rows)
    placed = set()
    for panel in read["panels"]:
        x, y, w, h = panel["rect"]
        keys = {read["legend"][m[5]] for m in panel["marks"]}
        assert len(keys) == 1
        col_value, row_value = keys.pop().split("/")
        placed.add((col_value, row_value))
        # the strips over its column and beside its row name its values
        assert [t for tx, t in column_strips if tx == pytest.approx(x + w / 2, abs=0.01)] == [col_value]
        assert [t for ty, t in row_strips if ty == pytest.approx(y + h / 2, abs=0.01)] == [row_value]
    assert placed == {(c, r) for c, r in zip(table.column(column).to_pylist(), table.column("island").to_pylist())
                      if c in columns and r in rows}


def strips_of(root):
    """The strip texts of a wrap, in panel order, and the marks of each panel."""
    return [el.text for el in root.iter(SVG + "text") if el.getprevious() is not None
            and el.getprevious().get("fill") == "#ede9e3"]


def facet_column_cases():
    import pandas as pd
    import polars as pl
    texts = ["b", "a", "b", "a"]
    return [
        pa.array(texts).dictionary_encode(),
        pa.Table.from_pandas(pd.DataFrame({"c": pd.Categorical(texts)})).column("c").combine_chunks(),
        pl.DataFrame({"c": texts}, schema={"c": pl.Categorical}).to_arrow().column("c").combine_chunks(),
        pa.array(texts, pa.large_string()),
        pa.array([20, 10, 20, 10], pa.int64()),
        pa.array([2.5, -1.0, 2.5, -1.0]),
        pa.array([True, False, True, False]),
        pa.array([19737, 19358, 19737, 19358], pa.date32()),
        pa.array([1705276800000, 1672531200000] * 2, pa.timestamp("ms")),
    ]


@pytest.mark.parametrize("column", facet_column_cases(), ids=lambda c: str(c.type))
@pytest.mark.parametrize("row", [False, True])
def test_a_facet_reads_its_field_as_the_channels_read_it(column, row):
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [1.0, 2.0, 3.0, 4.0], "c": column})
    facet = ({"field": "x", "row": "c", "mode": {"kind": "grid", "nrows": 2, "ncols": 4}} if row else
             {"field": "c", "mode": {"kind": "wrap", "ncols": 2}})
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # (the empty cells of the grid)
        root = tree(render(chart(doc(facet=facet)), t, viewport=(600.0, 400.0)))
    # named as an axis of the column labels it, in order of first appearance
    axis = read_chart(render(chart({"mark": "point", "encoding": {"x": {"field": "c", "type": "nominal"},
                                                                  "y": {"field": "y"}}}), t))
    names = [text for text, _, _, anchor, turn, _ in axis["texts"] if anchor == "middle" and not turn and text != "c"]
    assert len(names) == 2
    if row:
        rotated = sorted((f(el, "y"), el.text) for el in root.iter(SVG + "text")
                         if "rotate(90" in (el.get("transform") or ""))
        assert [text for _, text in rotated] == names
    else:
        assert strips_of(root) == names
        assert [len(marks(root, "circle", p)) for p in (0, 1)] == [2, 2]


TIPS = pa.table({"tip": [1.0, 3.0, 2.5, 0.5, 4.0, 1.5], "bill": [10.0, 20.0, 30.0, 15.0, 35.0, 12.0],
                 "day": ["Sat", "Sun", "Sat", "Sun", "Sat", "Sun"]})
PARTY = tarvex.DataCalculate("datum.tip > 2 ? 'a' : 'b'", "party")


def test_a_facet_of_a_column_the_transforms_make(testing):
    # the steps up to the one making the column run over every row, those after it per panel
    spec = tarvex.ChartSpec(mark="bar", x="day", y="total", transforms=[
        PARTY, tarvex.Aggregate(groupby=["day"], ops=[tarvex.AggregateOp("bill", "sum", "total")])],
        facet={"field": "party", "mode": {"kind": "wrap", "ncols": 2}})
    final = batch_of(testing.prepare_inputs(TIPS, spec.to_json())["outputs"]["__final__"]).to_pandas()
    want = TIPS.to_pandas().assign(party=lambda d: np.where(d.tip > 2, "a", "b"))
    want = want.groupby(["party", "day"], sort=False).bill.sum()
    assert sorted(zip(final.party, final.day, final.total)) == sorted((p, d, v) for (p, d), v in want.items())
    root = tree(render(tarvex.ChartSpec(mark="point", x="bill", y="tip", transforms=[PARTY],
                                        facet={"field": "party", "mode": {"kind": "wrap", "ncols": 2}}), TIPS))
    assert strips_of(root) == ["b", "a"]
    tips = [sorted(f(c, "cy") for c in marks(root, "circle", p)) for p in (0, 1)]
    assert [len(t) for t in tips] == [3, 3]
    # a table published before the facet's column was made holds every panel's rows: each draws it whole
    spec = tarvex.ChartSpec(mark="point", x="bill", y="tip",
                            transforms=[tarvex.DataFilter("datum.tip > 3", name="top"), PARTY],
                            layers=[{"mark": "point"},
                                    {"mark": "rule", "data_source": "top", "encoding": {"y": {"field": "tip"}}}],
                            facet={"field": "party", "mode": {"kind": "wrap", "ncols": 2}})
    root = tree(render(spec, TIPS))
    assert [len(marks(root, "line", p)) for p in (0, 1)] == [1, 1]


@pytest.mark.parametrize("extra", [
    pa.array([[1], [2, 3], None, []] * 2),
    pa.array([{"p": 1}, None] * 4),
    pa.array([b"\\x89", None, b"", b"raw"] * 2),
])
def test_columns_of_every_layout_join_across_panels(extra):
    t = pa.table({"x": [float(i) for i in range(8)], "y": [1.0] * 8, "g": ["a", "b"] * 4, "extra": extra})
    root = tree(render(chart(doc(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}})), t))
    assert [len(marks(root, "circle", p)) for p in (0, 1)] == [4, 4]


def test_a_raster_per_panel():
    rng = np.random.default_rng(3)
    t = pa.table({"x": rng.normal(size=200), "y": rng.normal(size=200), "g": ["A", "B"] * 100})
    spec = tarvex.ChartSpec(mark="image", x="x_min", x2="x_max", y="y_min", y2="y_max",
                            transforms=[tarvex.Raster("x", "y", aggregate="density", resolution=(12, 8))],
                            facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}})
    root = tree(render(spec, t, viewport=(600.0, 300.0)))
    assert strips_of(root) == ["A", "B"]
    assert [len(marks(root, "image", p)) for p in (0, 1)] == [1, 1]


# ---------------------------------------------------------------- series, facet values and nulls in every panel

def category_column(kind, values):
    """A column of one kind holding `values` (indexes into the kind's values, None for a null)."""
    picked = [None if v is None else CATEGORY_VALUES[kind][v] for v in values]
    if kind == "ordered":  # entries in an order of their own
        order = ["Ch", "Ge", "Ad"]
        return pa.DictionaryArray.from_arrays(pa.array([None if p is None else order.index(p) for p in picked],
                                                       pa.int8()), order, ordered=True)
    return pa.array(picked, {"integer": pa.int64(), "date": pa.date32()}.get(kind))


CATEGORY_VALUES = {"text": ["Ad", "Ge", "Ch"], "ordered": ["Ad", "Ge", "Ch"], "integer": [20, 30, 10],
                   "boolean": [True, False, True], "date": [19737, 19358, 19500]}


def category_text(kind, v):
    """The text a category of the kind's value v reads as (None: a null's)."""
    if v is None:
        return "null"
    value = category_column(kind, [v])[0].as_py()
    return str(value).lower() if kind == "boolean" else str(value)


def legend_order(svg):
    return list(read_chart(svg)["legend"].values())


# (series of each panel in another order of first appearance than the chart's; with nulls, a null
# series met first in the second panel)
SERIES_ROWS = {"g": ["P1", "P1", "P1", "P2", "P2", "P2", "P2"], "r": ["u", "u", "u", "v", "v", "v", "v"],
               "x": ["a", "a", "b", "a", "a", "b", "a"], "v": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 1.5]}


@pytest.mark.parametrize("mode", ["wrap", "grid"])
@pytest.mark.parametrize("position", ["stack", "dodge", None])
@pytest.mark.parametrize("nulls", [False, True])
@pytest.mark.parametrize("kind", ["text", "ordered", "integer", "boolean"])
def test_every_panel_stacks_and_dodges_its_series_in_the_legend_order(kind, nulls, position, mode):
    series = [0, 1, 2, 2, 0, 1, None if nulls else 1]
    t = pa.table({**SERIES_ROWS, "s": category_column(kind, series)})
    doc_ = {"mark": "bar", "encoding": {"x": {"field": "x"}, "y": {"field": "v"},
                                        "color": {"field": "s", "type": "nominal"}}}
    if position:
        doc_["position"] = {"type": position}
    facet = ({"field": "g", "mode": {"kind": "wrap", "ncols": 2}} if mode == "wrap" else
             {"field": "g", "row": "r", "mode": {"kind": "grid", "nrows": 2, "ncols": 2}})
    alone = read_chart(render(chart(doc_), t, viewport=(640.0, 400.0)))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # (the grid's empty cells)
        faceted = read_chart(render(chart({**doc_, "facet": facet}), t, viewport=(640.0, 400.0)))
    legend = list(alone["legend"].values())
    strip = "#ede9e3"  # (a grid's row strips read as legend entries here)
    assert [v for k, v in faceted["legend"].items() if k != strip] == legend and ("null" in legend) == nulls

    def placed(read, panel):  # each bar: (label, its centre and width across the plot), its y extent
        x, y, w, h = panel["rect"]
        return [(read["legend"][fill], (cx - x) / w, mw / w, cy - mh / 2, cy + mh / 2)
                for _, cx, cy, mw, mh, fill in panel["marks"]]

    unfaceted = placed(alone, alone["panels"][0])
    drawn = 0
    for panel in faceted["panels"]:
        bars = placed(faceted, panel)
        drawn += len(bars)
        if position != "stack":  # across its band, each bar where the chart without the facet has it
            for label, at, width, _, _ in bars:
                assert any(u[0] == label and abs(u[1] - at) < 1e-4 and abs(u[2] - width) < 1e-4 for u in unfaceted)
        for at in {b[1] for b in bars} if position == "stack" else ():
            # bottom to top, segment on segment, in the legend's order
            column = sorted((b for b in bars if b[1] == at), key=lambda b: -b[4])
            ranks = [legend.index(b[0]) for b in column]
            assert ranks == sorted(ranks)
            assert all(low[3] == pytest.approx(high[4], abs=2e-3) for low, high in zip(column, column[1:]))
        if position == "dodge":  # left to right in the legend's order, within each band (a, b)
            for band in (0, 1):
                row = sorted((b for b in bars if int(b[1] * 2) == band), key=lambda b: b[1])
                assert [legend.index(b[0]) for b in row] == sorted(legend.index(b[0]) for b in row)
    assert drawn == t.num_rows


@pytest.mark.parametrize("nulls", [False, True])
@pytest.mark.parametrize("kind", ["text", "ordered", "integer", "boolean", "date"])
@pytest.mark.parametrize("mode", ["wrap", "grid columns", "grid rows"])
def test_panels_stand_in_the_order_of_their_values_as_a_legend_lists_them(mode, kind, nulls):
    values = [1, 0, None if nulls else 2, 2, 0, 1]
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], "y": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0],
                  "f": category_column(kind, values), "one": ["all"] * 6})
    # the legend of a colour of the same field names the categories, nulls among them, in their order
    legend = legend_order(render(chart(doc(encoding={"x": {"field": "x"}, "y": {"field": "y"},
                                                     "color": {"field": "f", "type": "nominal"}})), t))
    rows = [category_text(kind, v) for v in values]
    assert sorted(legend) == sorted(set(rows))
    facet = {"wrap": {"field": "f", "mode": {"kind": "wrap", "ncols": 4}},
             "grid columns": {"field": "f", "row": "one", "mode": {"kind": "grid", "nrows": 1, "ncols": 4}},
             "grid rows": {"field": "one", "row": "f", "mode": {"kind": "grid", "nrows": 4, "ncols": 1}}}[mode]
    svg = render(chart(doc(facet=facet)), t, viewport=(800.0, 600.0))
    root = tree(svg)
    if mode == "grid rows":
        strips = [text for _, text in sorted((f(el, "y"), el.text) for el in root.iter(SVG + "text")
                                             if "rotate(90" in (el.get("transform") or ""))]
    elif mode == "grid columns":
        strips = [text for text, _, _, anchor, turn, _ in read_chart(svg)["texts"]
                  if text in legend and anchor == "middle" and not turn]
    else:
        strips = strips_of(root)
    assert strips == legend
    # every row drawn, in the panel of its value
    assert [len(marks(root, "circle", p)) for p in range(len(legend))] == [rows.count(c) for c in legend]


WEEKDAYS = ["Thur", "Fri", "Sat", "Sun"]


@pytest.mark.parametrize("chunks", [1, 2, 4])
@pytest.mark.parametrize("where", ["axis", "wrap", "grid"])
def test_an_ordered_category_keeps_its_order_over_a_table_of_several_chunks(where, chunks):
    # a table in chunks over one ordered dictionary, its first rows of the last categories only,
    # and the grid's Lunch row without Sat and Sun
    days = ["Sun"] * 4 + ["Sat"] * 4 + ["Thur", "Thur", "Fri", "Fri"]
    times = ["Dinner"] * 8 + ["Lunch", "Dinner", "Lunch", "Dinner"]
    day = pa.DictionaryArray.from_arrays(pa.array([WEEKDAYS.index(d) for d in days], pa.int8()), WEEKDAYS, ordered=True)
    t = pa.table({"day": day, "time": times, "y": [float(i) for i in range(len(days))]})
    t = pa.Table.from_batches(t.to_batches(max_chunksize=-(-len(days) // chunks)))
    assert t.column("day").num_chunks == chunks
    facet = {"axis": None, "wrap": {"field": "day", "mode": {"kind": "wrap", "ncols": 4}},
             "grid": {"field": "day", "row": "time", "mode": {"kind": "grid", "nrows": 2, "ncols": 4}}}[where]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # (the grid's empty cells are named)
        svg = core.render_svg(core.ChartSpec(mark="point", x="day" if where == "axis" else "y", y="y", facet=facet), t,
                              viewport=(640.0, 480.0))
    named = [(float(x), text) for x, text in re.findall(r'<text x="([-\d.]+)"[^>]*>(Thur|Fri|Sat|Sun)</text>', svg)]
    assert [text for _, text in sorted(named)] == WEEKDAYS and len(named) == 4


@pytest.mark.parametrize("kind", ["text", "integer", "boolean"])
def test_rows_without_a_shape_take_the_null_entry_s_symbol(kind):
    def symbols(elements):  # circle, square or cross (two lines), in drawing order
        out, lines = [], 0
        for el in elements:
            tag = el.tag.replace(SVG, "")
            lines = lines + 1 if tag == "line" else 0
            if tag in ("circle", "rect", "path", "polygon") or lines == 2:
                out.append("cross" if lines == 2 else tag + (el.get("d", "")[:2] if tag == "path" else ""))
        return out
    values = [0, None, 1, 0, None]
    t = pa.table({"x": [1.0, 2.0, 3.0, 4.0, 5.0], "y": [1.0, 2.0, 3.0, 4.0, 5.0],
                  "s": category_column(kind, values)})
    root = tree(render(chart(doc(encoding={"x": {"field": "x"}, "y": {"field": "y"},
                                           "shape": {"field": "s"}})), t))
    # the legend after the marks: its title, then each entry's symbol and label
    entries, symbol = {}, []
    for el in list(clip_groups(root)[0].itersiblings())[1:]:
        if el.tag == SVG + "text":
            entries[el.text] = symbols(symbol)[0]
            symbol = []
        else:
            symbol.append(el)
    assert list(entries)[-1] == "null" and len(set(entries.values())) == len(entries) == 3
    assert symbols(clip_groups(root)[0]) == [entries[category_text(kind, v)] for v in values]


# ---------------------------------------------------------------- facets over dictionaries

CATS = [f"c{i:02d}" for i in range(20)]


@pytest.mark.parametrize("index", [pa.int8(), pa.uint8()])
@pytest.mark.parametrize("mode", ["wrap", "grid"])
def test_facets_over_a_dictionary_join_whatever_its_index_width(mode, index):
    # 20 values over 20 panels (or 20 x 2 cells): each panel keeps the whole dictionary, whose
    # copies end to end would pass the index type
    n = len(CATS) * 2
    codes = pa.array([i // 2 for i in range(n)], index)
    g = pa.DictionaryArray.from_arrays(codes, pa.array(CATS))
    t = pa.table({"g": g, "h": pa.array(["u", "v"] * len(CATS)).dictionary_encode(),
                  "x": np.arange(n, dtype=float), "y": np.arange(n, dtype=float)})
    facet = ({"field": "g", "mode": {"kind": "wrap", "ncols": 5}} if mode == "wrap" else
             {"field": "g", "row": "h", "mode": {"kind": "grid", "nrows": 2, "ncols": 20}})
    root = tree(render(chart(doc(facet=facet)), t, viewport=(1600.0, 1000.0)))
    drawn = sum(len(marks(root, "circle", p)) for p in range(len(clip_groups(root))))
    assert drawn == n  # every row read is drawn
    assert [s for s in CATS if s in texts(root)] == CATS


def test_pandas_categorical_and_polars_enum_facets():
    import pandas as pd
    import polars as pl
    cats = CATS[:12]
    frames = [pd.DataFrame({"g": pd.Categorical(np.repeat(cats, 2), categories=cats),
                            "x": np.arange(24.0), "y": np.arange(24.0)}),
              pl.DataFrame({"g": pl.Series(np.repeat(cats, 2)).cast(pl.Enum(cats)),
                            "x": np.arange(24.0), "y": np.arange(24.0)})]
    for frame in frames:
        root = tree(render(chart(doc(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 4}})), frame))
        assert sum(len(marks(root, "circle", p)) for p in range(len(clip_groups(root)))) == 24


# The least panel that shows its marks: a line of tick labels (the default 11 px labels of
# the built-in font) high and wide.
def least_panel():
    from fontTools.ttLib import TTFont
    from text_boxes import FONT_PATH
    font = TTFont(str(FONT_PATH))
    hhea = font["hhea"]
    return 11 * (hhea.ascent - hhea.descent + hhea.lineGap) / font["head"].unitsPerEm


def facet_rows(n, rows=1):
    """n groups (over `rows` row values) of 5 points each, their y around 1e5 and apart from
    group to group."""
    return pa.table({"g": [f"panel {i}" for i in range(n) for _ in range(5)],
                     "r": [f"row {i * rows // n}" for i in range(n) for _ in range(5)],
                     "x": [float(j) for _ in range(n) for j in range(5)],
                     "y": [1e5 + 1234.5 * j * (i + 1) for i in range(n) for j in range(5)]})


def drawn_and_dropped(spec, data, viewport):
    """The plot rectangles drawn, and the PanelsDropped warning's count and keys."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        root = tree(render(spec, data, viewport=viewport))
    plots = root.xpath("//s:clipPath/s:rect", namespaces=NS)
    assert len(clip_groups(root)) == len(plots)
    dropped = [str(w.message) for w in caught if str(w.message).startswith("Layout(PanelsDropped")]
    count = int(re.search(r"count: (\d+)", dropped[0]).group(1)) if dropped else 0
    return plots, count, re.findall(r'"([^"]*)"', dropped[0]) if dropped else []


@pytest.mark.parametrize("resolve", [{}, {"y": "independent"}], ids=["shared", "independent"])
@pytest.mark.parametrize("kind", ["wrap", "grid"])
@pytest.mark.parametrize("viewport", [(160, 120), (240, 180), (320, 240), (640, 480), (1600, 1000)],
                         ids=lambda v: f"{v[0]}x{v[1]}")
@pytest.mark.parametrize("n", [4, 12, 30])
def test_panels_below_the_least_panel_are_dropped_and_named(n, viewport, kind, resolve):
    # every panel drawn is at least the least panel; the others are counted and named in their
    # order, after those drawn
    ncols = {4: 2, 12: 4, 30: 8}[n]
    mode = {"kind": "wrap", "ncols": ncols} if kind == "wrap" else {"kind": "grid", "nrows": -(-n // ncols), "ncols": ncols}
    plots, count, keys = drawn_and_dropped(chart(doc(facet={"field": "g", "mode": mode, "resolve": resolve})),
                                           facet_rows(n), viewport)
    least = least_panel()
    assert plots and all(f(r, "width") >= least - 1e-6 and f(r, "height") >= least - 1e-6 for r in plots)
    assert len(plots) + count == n
    assert keys == [f"g=panel {i}" for i in range(len(plots), n)]


def test_a_grid_of_column_and_row_values_drops_its_last_rows():
    # its columns are the column field's values, each kept; the rows past those that fit are
    # named, row by row
    data = pa.table({"g": [f"col {i % 2}" for i in range(12)], "r": [f"row {i // 2}" for i in range(12)],
                     "x": [0.0, 1.0] * 6, "y": [float(i) for i in range(12)]})
    spec = chart(doc(facet={"field": "g", "row": "r", "mode": {"kind": "grid", "nrows": 6, "ncols": 2}}))
    plots, count, keys = drawn_and_dropped(spec, data, (240, 120))
    least = least_panel()
    assert 0 < len(plots) < 12 and len(plots) % 2 == 0 and len(plots) + count == 12
    assert all(f(r, "width") >= least - 1e-6 and f(r, "height") >= least - 1e-6 for r in plots)
    assert keys == [f"g=col {i % 2}, r=row {i // 2}" for i in range(len(plots), 12)]


def test_texts_give_way_before_panels_below_the_least_panel():
    # four panels below a line high with their axis titles: the titles are left out and every
    # panel stays, with its strip
    spec = chart(doc(facet={"field": "g", "mode": {"kind": "wrap", "ncols": 2}}))
    plots, count, keys = drawn_and_dropped(spec, facet_rows(4), (240, 180))
    assert len(plots) == 4 and all(f(r, "height") >= least_panel() for r in plots)
    drawn = texts(tree(render(spec, facet_rows(4), viewport=(240, 180))))
    assert [t for t in drawn if t.startswith("panel")] == [f"panel {i}" for i in range(4)]
    assert "x" not in drawn and "y" not in drawn
