"""compute_layout from Python: the layout dict, its errors and the layout rules it reaches."""
import json
import math

import pytest

from tarvex._core import ChartSpec, compute_layout

LH = 11 * 1.2  # heuristic line height at the theme's font size


def char_w(n, size=11):
    return 0.6 * (size * n)


def layout(spec=None, viewport=(400, 300), x=(), y=(), **kw):
    return compute_layout(spec or ChartSpec(mark="bar"), viewport=viewport, x_tick_labels=list(x),
                          y_tick_labels=list(y), **kw)


def wrap_facet(ncols, **extra):
    return ChartSpec(mark="bar", facet={"field": "g", "mode": {"kind": "wrap", "ncols": ncols}, **extra})


def grid_facet(nrows, ncols, **extra):
    return ChartSpec(mark="bar", facet={"field": "g", "mode": {"kind": "grid", "nrows": nrows, "ncols": ncols}, **extra})


def groups(n, rows=1):
    return [("g", chr(ord("a") + i), rows) for i in range(n)]


def kinds(result):
    return [w["kind"] for w in result.get("warnings", [])]


# ---------------------------------------------------------------- the dict's shape
def test_plain_chart():
    r = layout()
    assert list(r) == ["viewport", "panels", "axes"]
    assert r["viewport"] == {"x": 0.0, "y": 0.0, "w": 400.0, "h": 300.0}
    assert all(type(v) is float for v in r["viewport"].values())
    (panel,) = r["panels"]
    assert list(panel) == ["plot_area", "row", "col"]
    assert type(panel["row"]) is int and panel["row"] == 0 and panel["col"] == 0
    # padding 16 on every side; the x label band is one line even without labels
    assert panel["plot_area"] == {"x": 16.0, "y": 16.0, "w": 368.0, "h": 268.0 - LH}
    ya, xa = r["axes"]
    for a in (ya, xa):
        assert a["ticks"] == [] and "minor_ticks" not in a and "title" not in a
        assert type(a["panel_index"]) is int
        assert list(a) == ["orient", "panel_index", "axis_line", "ticks", "show_labels", "show_ticks",
                           "show_domain", "show_grid"]
    assert (ya["orient"], xa["orient"]) == ("left", "bottom")
    assert xa["axis_line"] == {"x": 16.0, "y": 16.0 + 268.0 - LH, "w": 368.0, "h": 1.0}


def test_key_order_of_a_full_result():
    spec = ChartSpec(mark="bar", title={"text": "T", "subtitle": "S"})
    r = layout(spec, x=["a", "b"], y=["1"], x_title="X", y_title="Y", legend_entries=[("one", "circle")] * 400)
    assert list(r) == ["viewport", "panels", "axes", "legend", "chart_title", "warnings"]
    assert list(r["chart_title"]) == ["text", "subtitle", "x", "y", "subtitle_y", "anchor"]
    assert list(r["legend"]) == ["rect", "orient", "direction", "entries"]
    assert list(r["legend"]["entries"][0]) == ["label", "label_anchor_x", "label_anchor_y", "symbol_anchor_x",
                                              "symbol_anchor_y", "symbol_kind"]
    ya, xa = r["axes"]
    assert list(xa["title"]) == ["text", "anchor_x", "anchor_y", "angle"]
    assert list(xa["ticks"][0]) == ["position", "label", "label_angle", "elided", "culled", "is_major"]
    (w,) = r["warnings"]
    assert list(w) == ["kind", "entries_dropped"] and w["kind"] == "legend_overflowed"
    assert type(w["entries_dropped"]) is int


def test_same_arguments_same_dict():
    args = dict(x=["alpha", "beta"], y=["1", "2"], x_title="x", legend_entries=[("a", "line")])
    assert layout(**args) == layout(**args)


# ---------------------------------------------------------------- errors
@pytest.mark.parametrize(
    "kw, message",
    [
        (dict(viewport=(0, 100)), "invalid viewport: width=0, height=100 (both must be > 0)"),
        (dict(viewport=(0, 300)), "invalid viewport: width=0, height=300 (both must be > 0)"),
        (dict(viewport=(400, -0.5)), "invalid viewport: width=400, height=-0.5 (both must be > 0)"),
        (dict(viewport=(1e20, 0)), "invalid viewport: width=1e+20, height=0 (both must be > 0)"),
        (dict(viewport=(30, 30)), 'padding 16 exceeds viewport dimension 30: a chart this small takes less padding, as theme={"padding": 0}'),
        (dict(viewport=(400, 32)), 'padding 16 exceeds viewport dimension 32: a chart this small takes less padding, as theme={"padding": 0}'),
        (dict(legend_orient="Right"), "legend_orient must be one of right|left|top|bottom; got 'Right' (closest: 'right')"),
        (dict(legend_orient="Right", viewport=(0, 0)), "legend_orient must be one of right|left|top|bottom; got 'Right' "
                                                  "(closest: 'right')"),
        (dict(spec=wrap_facet(0), facet_groups=groups(2)), "invalid facet spec: ncols must be > 0"),
        (dict(spec=grid_facet(2, 0), facet_groups=groups(2)), "invalid facet spec: nrows and ncols must be > 0"),
        (dict(spec=grid_facet(0, 2)), "invalid facet spec: nrows and ncols must be > 0"),
        (dict(spec=wrap_facet(2)), "facet specified but facet_groups input is empty"),
        (dict(spec=wrap_facet(2), facet_groups=[]), "facet specified but facet_groups input is empty"),
        # checked in order: viewport before facet before padding
        (dict(spec=wrap_facet(0), viewport=(0, 5)), "invalid viewport: width=0, height=5 (both must be > 0)"),
        (dict(spec=wrap_facet(0), viewport=(5, 5)), "invalid facet spec: ncols must be > 0"),
        (dict(facet_groups=[("g", "a", 1), ("g", "b", 2, 3)]), "expected tuple of length 3, but got tuple of length 4"),
        (dict(legend_entries=[("a",)]), "expected tuple of length 2, but got tuple of length 1"),
        (dict(viewport=(1, 2, 3)), "expected tuple of length 2, but got tuple of length 3"),
    ],
)
def test_value_errors(kw, message):
    with pytest.raises(ValueError) as e:
        layout(**kw)
    assert str(e.value) == message


@pytest.mark.parametrize(
    "viewport, text",
    [
        ((math.nan, 300), "width=NaN, height=300 (both must be > 0)"),
        ((math.inf, math.inf), "width=inf, height=inf (both must be at most 16777216)"),
        ((math.inf, 300), "width=inf, height=300 (both must be at most 16777216)"),
        ((400, -math.inf), "width=400, height=-inf (both must be > 0)"),
    ],
)
def test_viewport_not_finite(viewport, text):
    with pytest.raises(ValueError) as e:
        layout(viewport=viewport, x=["a"], y=["b"])
    assert str(e.value) == f"invalid viewport: {text}"


@pytest.mark.parametrize(
    "kw, message",
    [
        (dict(x_tick_labels="abc"), "argument 'x_tick_labels': a str is not accepted as a sequence of items"),
        (dict(y_tick_labels="abc"), "argument 'y_tick_labels': a str is not accepted as a sequence of items"),
        (dict(facet_groups="abc"), "argument 'facet_groups': a str is not accepted as a sequence of items"),
        (dict(legend_entries="ab"), "argument 'legend_entries': a str is not accepted as a sequence of items"),
        (dict(viewport="12"), "argument 'viewport': 'str' object is not an instance of 'tuple'"),  # (a list is a pair)
        (dict(facet_groups=[["g", "a", 1]]), "argument 'facet_groups': 'list' object is not an instance of 'tuple'"),
        (dict(spec="bar"), "argument 'spec': 'str' object is not an instance of 'ChartSpec'"),
    ],
)
def test_type_errors(kw, message):
    args = dict(spec=ChartSpec(mark="bar"), viewport=(400, 300), x_tick_labels=[], y_tick_labels=[])
    args.update(kw)
    with pytest.raises(TypeError) as e:
        compute_layout(args.pop("spec"), **args)
    assert str(e.value) == message


def test_missing_required_keyword():
    with pytest.raises(TypeError):
        compute_layout(ChartSpec(mark="bar"), viewport=(400, 300), x_tick_labels=[])


def test_tuple_of_labels_accepted():
    assert layout(x=("a", "b")) == layout(x=["a", "b"])


# ---------------------------------------------------------------- padding and titles
@pytest.mark.parametrize(
    "anchor, x",
    [(None, 16.0), ("start", 16.0), ("middle", 16 + 368 * 0.5), ("end", 16.0 + 368)],
)
def test_title_band(anchor, x):
    title = {"text": "Title"}
    if anchor is not None:
        title["anchor"] = anchor
    r = layout(ChartSpec(mark="bar", title=title))
    t = r["chart_title"]
    assert list(t) == ["text", "x", "y", "anchor"]
    assert t["x"] == x
    assert t["y"] == 16 + 13 * 1.2 == 31.6
    assert t["anchor"] == {"middle": "middle", "end": "end"}.get(anchor, "start")
    assert r["panels"][0]["plot_area"]["y"] == 16 + (6 + 13 * 1.2)


def test_title_with_subtitle():
    r = layout(ChartSpec(mark="bar", title={"text": "T", "subtitle": "S"}))
    t = r["chart_title"]
    assert t["subtitle"] == "S"
    sub_line = (0.85 * 13) * 1.2
    assert t["subtitle_y"] == 31.6 + sub_line
    assert round(t["subtitle_y"], 10) == 44.86
    assert r["panels"][0]["plot_area"]["y"] == 16 + (6 + 13 * 1.2 + sub_line)


def test_axis_titles():
    r = layout(x=["a"], y=["100"], x_title="X", y_title="Y")
    plot = r["panels"][0]["plot_area"]
    y_band = 13 * 1.2 + 8
    assert plot["x"] == 16 + y_band + char_w(3)
    assert plot["h"] == 268 - (LH + y_band)
    ya, xa = r["axes"]
    assert ya["title"] == {"text": "Y", "anchor_x": plot["x"] - char_w(3) - 8 - 13 * 1.2 * 0.5,
                           "anchor_y": plot["y"] + plot["h"] * 0.5, "angle": -90.0}
    assert xa["title"] == {"text": "X", "anchor_x": plot["x"] + plot["w"] * 0.5,
                           "anchor_y": plot["y"] + plot["h"] + LH + 8 + 13 * 1.2 * 0.5, "angle": 0.0}


# ---------------------------------------------------------------- x labels
def test_labels_that_fit_stay_horizontal():
    r = layout(viewport=(332, 300), x=["abcd"] * 10)  # slot 30, threshold 27, width 26.4
    ticks = r["axes"][1]["ticks"]
    assert [t["position"] for t in ticks] == [16 + 30 * (i + 0.5) for i in range(10)]
    assert {t["label_angle"] for t in ticks} == {0.0}
    assert all("label_font_size" not in t for t in ticks)


def test_wrapping_at_underscores_gives_line_breaks():
    r = layout(viewport=(432, 300), x=["alpha_beta"] * 10)  # slot 40, threshold 36; "alpha" is 33
    ticks = r["axes"][1]["ticks"]
    assert {t["label"] for t in ticks} == {"alpha\nbeta"}
    assert {t["label_angle"] for t in ticks} == {0.0}
    # the band reserves two lines
    assert r["panels"][0]["plot_area"]["h"] == 268 - 2 * LH


def test_reduced_font():
    r = layout(viewport=(432, 300), x=["abcdef"] * 10)  # 39.6 > 36; at 9.02: 32.47 fits
    ticks = r["axes"][1]["ticks"]
    assert {t["label_font_size"] for t in ticks} == {11 * 0.82}
    assert list(ticks[0]) == ["position", "label", "label_angle", "elided", "culled", "label_font_size", "is_major"]


def test_rotation_45():
    r = layout(viewport=(432, 300), x=["abcdefgh"] * 10)  # 52.8; 45.7 > 40; 37.3 <= 40
    ticks = r["axes"][1]["ticks"]
    assert {t["label_angle"] for t in ticks} == {-45.0}
    assert not any(t["elided"] or t["culled"] for t in ticks)
    band = 52.8 * 0.7071067811865475 + LH * 0.7071067811865476
    assert r["panels"][0]["plot_area"]["h"] == 268 - band


SIN45, COS45 = 0.7071067811865475, 0.7071067811865476


@pytest.mark.parametrize("labels, kw, depth", [
    (["abc"] * 10, {}, LH),                                           # one straight line
    (["alpha_beta"] * 10, {}, LH + 11 * 1.2),                         # wrapped on two lines
    (["abcdefgh"] * 10, {}, 52.8 * SIN45 + LH * COS45),               # turned by -45
    (["abcdefgh"] * 10, {"label_angle": 90}, 52.8 + LH * math.cos(math.pi / 2)),
])
def test_x_title_stands_below_the_labels_drawn(labels, kw, depth):
    r = layout(viewport=(432, 300), x=labels, x_title="X", **kw)
    plot = r["panels"][0]["plot_area"]
    title = r["axes"][1]["title"]
    assert title["anchor_y"] == pytest.approx(plot["y"] + plot["h"] + depth + 8 + 13 * 1.2 * 0.5)
    # the layout gave it that room: its line ends at the bottom padding
    assert title["anchor_y"] + 13 * 1.2 * 0.5 == pytest.approx(300 - 16)


def test_fixed_angle_45():
    r = layout(viewport=(432, 300), x=["abcdefgh"] * 10, label_angle=45)
    assert {t["label_angle"] for t in r["axes"][1]["ticks"]} == {45.0}
    assert "warnings" not in r


def test_fixed_angle_0_elides():
    r = layout(viewport=(432, 300), x=["abcdefgh"] * 10, label_angle=0)
    ticks = r["axes"][1]["ticks"]
    # the ellipsis (6.6) leaves 33.4: five characters
    assert {t["label"] for t in ticks} == {"abcde\u2026"}
    assert all(t["elided"] for t in ticks)
    assert r["warnings"] == [{"kind": "labels_elided", "axis": 1, "count": 10}]


@pytest.mark.parametrize("angle", [-90, 90])
def test_fixed_angle_of_90_thins_labels_a_line_apart(angle):
    labels = [f"label number {i}" for i in range(40)]  # slot 5 < one line (13.2)
    r = layout(viewport=(232, 300), x=labels, label_angle=angle)
    ticks = r["axes"][1]["ticks"]
    # every label keeps its text and angle; those drawn stand a line apart: every third
    assert [t["label"] for t in ticks] == labels
    assert {t["label_angle"] for t in ticks} == {float(angle)}
    assert [i for i, t in enumerate(ticks) if not t["culled"]] == list(range(0, 40, 3))
    assert not any(t["elided"] for t in ticks)
    # the names left out for room are counted
    assert r["warnings"] == [{"kind": "labels_elided", "axis": 1, "count": 40 - 14}]


def test_automatic_minus_90_culls_by_line_height():
    # slot 5 < one line (13.2): names take the least size (3/4 of 11: a line of 9.9), and a
    # vertical label needs a line along the axis, so every second label stays visible
    # (stride = ceil(9.9 / 5)); those left out are counted
    labels = [f"abcdefghijkl{i:02d}" for i in range(40)]
    r = layout(viewport=(232, 300), x=labels)
    ticks = r["axes"][1]["ticks"]
    assert {t["label_angle"] for t in ticks} == {-90.0}
    assert {t["label_font_size"] for t in ticks} == {11 * 0.75}
    assert [t["culled"] for t in ticks] == [i % 2 != 0 for i in range(40)]
    assert [t["label"] for t in ticks] == labels
    assert not any(t["elided"] for t in ticks)
    assert r["warnings"] == [{"kind": "labels_elided", "axis": 1, "count": 20}]


def test_automatic_minus_90_with_room_for_a_line_culls_nothing():
    labels = ["abcdefghijklmnopqrstuvwxyz"] * 20  # slot 20 >= 13.2; 171.6 deep, in half of 368
    r = layout(viewport=(432, 400), x=labels)
    ticks = r["axes"][1]["ticks"]
    assert {t["label_angle"] for t in ticks} == {-90.0}
    assert not any(t["culled"] or t["elided"] for t in ticks)


def test_few_labels_at_minus_90_are_thinned_too():
    labels = ["abcdefghijklmnopqrstuvwxyz"] * 8  # at most the cull threshold
    r = layout(viewport=(72, 300), x=labels)  # slot 5: a line of the least size (9.9) holds two
    ticks = r["axes"][1]["ticks"]
    assert {t["label_angle"] for t in ticks} == {-90.0}
    assert [i for i, t in enumerate(ticks) if not t["culled"]] == [0, 2, 4, 6]
    assert r["warnings"] == [{"kind": "labels_elided", "axis": 1, "count": 4}]


# ---------------------------------------------------------------- facets
def test_wrap_grid_of_seven():
    r = layout(wrap_facet(3), x=["a"], y=["1"], x_title="X", y_title="Y", facet_groups=groups(7))
    panels = r["panels"]
    assert [(p["row"], p["col"]) for p in panels] == [(i // 3, i % 3) for i in range(7)]
    assert "warnings" not in r
    assert panels[6]["facet_key"] == {"field": "g", "value": "g"}
    assert panels[6]["strip_title"]["text"] == "g"
    axes = r["axes"]
    assert len(axes) == 14
    y_titled = [i for i in range(7) if "title" in axes[2 * i]]
    x_titled = [i for i in range(7) if "title" in axes[2 * i + 1]]
    assert y_titled == [0, 3, 6]
    assert x_titled == [6]
    assert [a["panel_index"] for a in axes] == [i // 2 for i in range(14)]


def test_grid_titles():
    r = layout(grid_facet(2, 2), x=["a"], y=["1"], x_title="X", y_title="Y", facet_groups=groups(4))
    axes = r["axes"]
    assert [i for i in range(4) if "title" in axes[2 * i]] == [0, 2]
    assert [i for i in range(4) if "title" in axes[2 * i + 1]] == [2, 3]


def test_grid_drops_extra_groups():
    gs = groups(4) + [("g", "e", 3)]
    r = layout(grid_facet(2, 2), facet_groups=gs)
    assert len(r["panels"]) == 4
    assert r["warnings"] == [{"kind": "panels_dropped", "count": 1, "keys": ["g=e"]}]


def test_the_warnings_name_the_first_hundred_groups():
    # a 1 x 3 grid over 500 groups, every other one without rows: the count is of all dropped
    gs = [("g", f"v{i:03}", i % 2) for i in range(500)]
    r = layout(grid_facet(1, 3, row="r"), facet_groups=gs)
    assert r["warnings"] == [{"kind": "panels_dropped", "count": 497, "keys": [f"g=v{i:03}" for i in range(3, 103)]},
                             {"kind": "empty_partitions", "keys": [f"g=v{i:03}" for i in range(0, 200, 2)]}]


def test_strip_titles_and_cells():
    r = layout(wrap_facet(2, spacing=10), viewport=(432, 300), facet_groups=groups(2))
    a, b = r["panels"]
    strip_band = 12 * 1.2 + 2 * 6
    assert a["plot_area"]["w"] == b["plot_area"]["w"] == (400 - 10) / 2
    assert b["plot_area"]["x"] == 16 + 10 + 195
    assert a["plot_area"]["y"] == 16 + strip_band
    assert a["strip_title"] == {"text": "a", "anchor": [16 + 195 * 0.5, 16 + 6 + 12.0], "align": "middle",
                                "font_size": 12.0}


def test_facet_columns_leave_room_for_the_next_panels_y_labels():
    r = layout(wrap_facet(2, spacing=10), viewport=(432, 300), y=["1000", "2"], facet_groups=groups(2))
    a, b = (p["plot_area"] for p in r["panels"])
    # the gap holds the spacing and the band the right panel's labels take: tick, padding, widest label
    assert b["x"] - (a["x"] + a["w"]) == pytest.approx(10 + 4 + 2 + char_w(4))


def test_x_band_grows_to_what_a_panels_labels_need():
    # across the whole width four labels stand straight; in a third of it they turn by -45
    r = layout(wrap_facet(3), viewport=(432, 300), x=["abcdef"] * 4, x_title="X", facet_groups=groups(3))
    assert {t["label_angle"] for a in r["axes"] for t in a["ticks"]} == {-45.0}
    depth = char_w(6) * SIN45 + LH * COS45
    for panel, axis in zip(r["panels"], r["axes"][1::2]):
        plot = panel["plot_area"]
        assert axis["title"]["anchor_y"] == pytest.approx(plot["y"] + plot["h"] + depth + 8 + 13 * 1.2 * 0.5)
        assert axis["title"]["anchor_y"] + 13 * 1.2 * 0.5 == pytest.approx(300 - 16)


def test_empty_partitions_only_with_a_row_field():
    gs = [("g", "a", 0), ("g", "b", 5), ("g", "c", 0)]
    assert "warnings" not in layout(wrap_facet(3), facet_groups=gs)
    r = layout(wrap_facet(3, row="r"), facet_groups=gs)
    assert r["warnings"] == [{"kind": "empty_partitions", "keys": ["g=a", "g=c"]}]


def test_row_band_narrows_the_grid():
    plain = layout(wrap_facet(1), facet_groups=groups(1))["panels"][0]["plot_area"]
    rowed = layout(wrap_facet(1, row="r"), facet_groups=groups(1))["panels"][0]
    assert rowed["plot_area"]["w"] == plain["w"] - (12 * 1.2 + 2 * 6)
    assert "row_strip_title" not in rowed and "row_facet_key" not in rowed


def test_facet_groups_ignored_without_facet():
    assert layout(facet_groups=groups(3)) == layout()


def test_collapsed_panels():
    # columns too narrow for the gaps between them leave no plot width, and not even one panel
    # would be a line wide
    r = layout(wrap_facet(3), viewport=(40, 300), y=["x" * 30], facet_groups=groups(3))
    assert [p["plot_area"] for p in r["panels"]] == [{"x": 0.0, "y": 0.0, "w": 0.0, "h": 0.0}] * 3
    assert r["axes"] == []
    assert r["warnings"] == [{"kind": "panel_collapsed", "panel_index": i} for i in range(3)]
    assert all("strip_title" not in p for p in r["panels"])


def test_panels_that_would_collapse_are_dropped_where_one_fits():
    # three columns leave no plot width; one column of one panel at least a line wide fits
    r = layout(wrap_facet(3), viewport=(60, 300), y=["x" * 30], facet_groups=groups(3))
    assert len(r["panels"]) == 1 and r["panels"][0]["plot_area"]["w"] >= 11 * 1.2
    assert r["warnings"][0] == {"kind": "panels_dropped", "count": 2, "keys": ["g=b", "g=c"]}


def test_fixed_ratio_centres_the_panel():
    r = layout(ChartSpec(mark="bar", coord={"kind": "fixed", "ratio": 1}), viewport=(432, 232 + LH))
    assert r["panels"][0]["plot_area"] == {"x": 116.0, "y": 16.0, "w": 200.0, "h": 200.0}


def many_panels(ncols, n_groups=2000, n_labels=2000):
    labels = [f"l{i}" for i in range(n_labels)]
    return layout(wrap_facet(ncols), viewport=(1e6, 1e6), x=labels, y=labels,
                  facet_groups=[("g", str(i), 1) for i in range(n_groups)])


def test_panels_share_the_tick_lists_of_their_row_and_column():
    r = many_panels(40)  # 40 columns, 50 rows
    axes = r["axes"]
    assert len(axes) == 4000 and "warnings" not in r
    x_axes = [a for a in axes if a["orient"] == "bottom"]
    y_axes = [a for a in axes if a["orient"] == "left"]
    assert len({id(a["ticks"]) for a in x_axes}) == 40
    assert len({id(a["ticks"]) for a in y_axes}) == 50
    for p, panel in enumerate(r["panels"]):
        area = panel["plot_area"]
        y, x = axes[2 * p], axes[2 * p + 1]
        assert x["ticks"] is x_axes[panel["col"]]["ticks"]
        assert y["ticks"] is y_axes[40 * panel["row"]]["ticks"]
        assert x["ticks"][0]["position"] == area["x"] + area["w"] / 2000 * 0.5
        assert y["ticks"][0]["position"] == area["y"] + area["h"] / 2000 * 0.5
        assert x["axis_line"]["y"] == area["y"] + area["h"]
    assert [t["label"] for t in y_axes[0]["ticks"]] == [f"l{i}" for i in range(2000)]


@pytest.mark.parametrize("ncols", [1, 2000])
def test_a_layout_past_the_tick_bound_is_refused(ncols):
    with pytest.raises(ValueError) as e:
        many_panels(ncols)  # one column (or row) of 2000 panels: every panel's ticks differ
    assert str(e.value) == "layout too large: the axes of the panels would hold more than 1048576 ticks"


# ---------------------------------------------------------------- long labels (fitted in linear time)
def test_long_label_of_words_wraps(testing):
    words = " ".join(["abcd", "ab", "ab"] * 40000)  # 480 KB, 3.17e6 px at 6.6 px a character
    r = layout(viewport=(1e6, 300), x=[words])  # lines of up to 0.9 x the band: a few long lines
    tick = r["axes"][1]["ticks"][0]
    assert tick["label_angle"] == 0.0 and tick["label"].replace("\n", " ") == words
    lines = tick["label"].split("\n")
    assert len(lines) == 4 and all(len(line) * 6.6 <= 0.9 * r["panels"][0]["plot_area"]["w"] for line in lines)
    lines = testing.wrap_label(words, 60, 10).split("\n")
    assert lines[:2] == ["abcd ab ab", "abcd ab ab"] and len(lines) == 40000


def test_long_label_with_angle_is_shortened():
    label = "x" * 640000
    # nearly vertical: the room along the label is most of its width, so the kept prefix is long
    # (the plot narrows so that the label, slanting right, stays on the canvas)
    r = layout(viewport=(432, 1e7), x=[label], label_angle=89.994)
    tick = r["axes"][1]["ticks"][0]
    assert tick["elided"] and tick["label"] == "x" * 302972 + "\u2026"


# ---------------------------------------------------------------- legends
def test_right_legend():
    entries = [("alpha", "square"), ("beta", "line"), ("gamma", "circle"), ("delta", "sqare")]
    r = layout(legend_entries=entries)
    lg = r["legend"]
    assert lg["orient"] == "right" and lg["direction"] == "vertical"
    assert [e["symbol_kind"] for e in lg["entries"]] == ["square", "line", "circle", "circle"]
    width = char_w(5) + 16 + 16
    column = width + 8
    assert lg["rect"] == {"x": 16 + 368 - column + 8, "y": 16.0, "w": column - 8, "h": 268.0}
    e0 = lg["entries"][0]
    assert e0["symbol_anchor_x"] == lg["rect"]["x"] + 8 + 6
    assert e0["label_anchor_x"] == lg["rect"]["x"] + 8 + 16
    assert e0["label_anchor_y"] == LH * 0.5 + 16 + 8
    assert r["panels"][0]["plot_area"]["w"] == 368 - column


@pytest.mark.parametrize("orient", ["left", "top", "bottom"])
def test_legend_orients(orient):
    r = layout(legend_entries=[("a", "circle"), ("b", "circle")], legend_orient=orient)
    lg = r["legend"]
    assert lg["orient"] == orient
    assert lg["direction"] == ("vertical" if orient == "left" else "horizontal")
    assert len(lg["entries"]) == 2
    plot = r["panels"][0]["plot_area"]
    if orient == "left":
        assert plot["x"] > lg["rect"]["x"] + lg["rect"]["w"]
    elif orient == "top":
        assert lg["rect"]["y"] == 16.0 and plot["y"] == 16 + lg["rect"]["h"]
    else:
        assert lg["rect"]["y"] + lg["rect"]["h"] == 284.0


@pytest.mark.parametrize("count, width, columns, dropped", [
    (30, 400, 3, 0),     # 14 rows held: three columns of 10
    (60, 400, 4, 4),     # half of 368 holds four columns (of 43.8 and 8 between): 56 drawn, the rest counted
    (60, 200, 1, 46),    # half of 168 holds one column
])
def test_a_vertical_legend_taller_than_the_plot_takes_further_columns_before_it_drops_entries(count, width, columns,
                                                                                              dropped):
    r = layout(viewport=(width, 300), legend_entries=[(f"e{i}", "circle") for i in range(count)])
    entries = r["legend"]["entries"]
    pitch = LH + 4
    rows = int((268 - 16 + 4) // pitch)
    assert len({e["symbol_anchor_x"] for e in entries}) == columns
    assert len({e["symbol_anchor_y"] for e in entries}) <= rows
    assert len(entries) == count - dropped
    assert r.get("warnings", []) == ([{"kind": "legend_overflowed", "entries_dropped": dropped}] if dropped else [])
    # the legend keeps within half the inner width
    assert r["legend"]["rect"]["w"] <= 0.5 * (width - 32) + 1e-9


def test_horizontal_legend_narrower_than_one_item_cuts_its_labels_or_is_left_out():
    # entries wider than the band stand one to a row, their labels cut to it
    r = layout(viewport=(100, 300), legend_entries=[(f"{k}" + "a" * 19, "circle") for k in "xyz"], legend_orient="top")
    labels = [e["label"] for e in r["legend"]["entries"]]
    assert len(labels) == 3 and all(l.endswith(ELLIPSIS) and (k + "a" * 19).startswith(l[:-1])
                                    for l, k in zip(labels, "xyz"))
    assert len({e["label_anchor_y"] for e in r["legend"]["entries"]}) == 3
    assert "warnings" not in r
    # a legend with room for no label at all would only hold room: the plot takes it
    r = layout(viewport=(56, 300), legend_entries=[("a" * 20, "circle")] * 3, legend_orient="top")
    assert "legend" not in r
    assert r["warnings"] == [{"kind": "legend_overflowed", "entries_dropped": 3}]


# ---------------------------------------------------------------- a fair share for the plot
ELLIPSIS = "\u2026"


def test_y_labels_past_half_the_width_are_shortened():
    r = layout(y=["x" * 60, "short"], y_title="Y")  # 396 px in an inner width of 368
    room = 368 * 0.5 - (13 * 1.2 + 8)  # half, less the y title band
    plot = r["panels"][0]["plot_area"]
    assert plot["x"] == 16 + 368 * 0.5 and plot["w"] == 368 * 0.5
    ticks = r["axes"][0]["ticks"]
    assert [t["label"] for t in ticks] == ["x" * int((room - 6.6) // 6.6) + ELLIPSIS, "short"]
    assert [t["elided"] for t in ticks] == [True, False]
    assert r["axes"][0]["title"]["anchor_x"] == plot["x"] - room - 8 - 13 * 1.2 * 0.5
    assert r["warnings"] == [{"kind": "labels_elided", "axis": 0, "count": 1}]


@pytest.mark.parametrize("labels, viewport, drawn, depth", [
    # turned by -90: cut to the depth that leaves the plot half of 268
    (["abcdefghijklmnopqrstuvwxyz"] * 20, (432, 300), "abcdefghijklmnopqrs" + ELLIPSIS, 20 * 6.6),
    # wrapped on four lines in half of 68: two lines, the second cut to the label's width
    (["alpha_beta_gamma_delta"] * 10, (432, 100), "alpha\nbeta" + ELLIPSIS, 2 * LH),
])
def test_x_labels_past_half_the_height_are_shortened(labels, viewport, drawn, depth):
    r = layout(viewport=viewport, x=labels)
    ticks = r["axes"][1]["ticks"]
    assert {t["label"] for t in ticks} == {drawn} and all(t["elided"] for t in ticks)
    assert r["warnings"] == [{"kind": "labels_elided", "axis": 1, "count": len(labels)}]
    # the band fits the labels drawn, within half the inner height
    inner = viewport[1] - 32
    assert r["panels"][0]["plot_area"]["h"] == pytest.approx(inner - depth)
    assert depth <= inner * 0.5


def test_labels_within_their_share_are_kept():
    r = layout(viewport=(432, 400), x=["abcdefghijklmnopqrstuvwxyz"] * 20, y=["x" * 27])  # 171.6 of 368 each way
    assert not any(t["elided"] for a in r["axes"] for t in a["ticks"])
    assert "warnings" not in r


TITLE = "Quarterly sales of outdoor equipment across all northern regional stores in fiscal 2024"


@pytest.mark.parametrize("height, subtitle", [(300, None), (300, "Revenue by region and quarter, before returns"),
                                              (90, None)])
def test_title_wider_than_the_inner_width_breaks_between_words(height, subtitle):
    title = {"text": TITLE} if subtitle is None else {"text": TITLE, "subtitle": subtitle}
    r = layout(ChartSpec(mark="bar", title=title), viewport=(300, height))
    t = r["chart_title"]
    words = TITLE.split()
    lines = t["text"].split("\n")
    assert all(len(line) * 13 * 0.6 <= 268 for line in lines)
    if height == 300:  # room for every line: the words, in order, every one whole
        assert " ".join(lines).split() == words and len(lines) == 3
    else:  # half of 58 holds one line: it ends with "…" after a whole word
        assert len(lines) == 1 and lines[0].endswith(ELLIPSIS)
        assert lines[0][:-1].split() == words[:len(lines[0][:-1].split())]
    sub_lines = t["subtitle"].split("\n") if subtitle else []
    if subtitle:
        assert " ".join(sub_lines) == subtitle and len(sub_lines) == 2
        assert t["subtitle_y"] == pytest.approx(t["y"] + 13 * 1.2 * (len(lines) - 1) + 0.85 * 13 * 1.2)
    band = 6 + 13 * 1.2 * len(lines) + 0.85 * 13 * 1.2 * len(sub_lines)
    assert r["panels"][0]["plot_area"]["y"] == pytest.approx(16 + band)


def test_legend_labels_past_half_the_width_are_shortened():
    entries = [("x" * 71, "circle"), ("short", "circle")]  # estimated 500.6 wide in 600: a column of 300
    r = layout(viewport=(632, 300), legend_entries=entries)
    lg = r["legend"]
    assert lg["rect"]["w"] == 300.0
    room = 300 - 32  # a label starts 24 in and stops 8 before the rectangle's end
    assert [e["label"] for e in lg["entries"]] == ["x" * int((room - 6.6) // 6.6) + ELLIPSIS, "short"]
    assert r["panels"][0]["plot_area"]["w"] == 600 - 308


def test_crowded_y_names_are_thinned_and_keep_their_ticks():
    names = [f"name {i:02d}" for i in range(50)]  # 5.3 px apart: a line of the least size (9.9) holds two
    r = layout(y=names)
    ticks = r["axes"][0]["ticks"]
    assert [t["label"] for t in ticks] == names and not any(t["elided"] for t in ticks)
    assert {t["label_font_size"] for t in ticks} == {11 * 0.75}
    drawn = [t["position"] for t in ticks if not t["culled"]]
    assert len(drawn) == 25 and all(abs(b - a) >= 0.75 * LH for a, b in zip(drawn, drawn[1:]))
    assert r["warnings"] == [{"kind": "labels_elided", "axis": 0, "count": 25}]


@pytest.mark.parametrize("count, size", [(18, 11.0), (24, 11 * 250 / 24 / (11 * 1.2) * 0.9999), (40, 11 * 0.75)])
def test_y_names_take_a_smaller_size_before_any_is_left_out(count, size):
    # 250 px of plot: 18 names a line apart at 11; 24 at the size whose line is their step; 40
    # at the least size, thinned and counted
    names = [f"n{i:02d}" for i in range(count)]
    r = layout(viewport=(400, 295.2), y=names)
    plot = r["panels"][0]["plot_area"]
    assert plot["h"] == 250
    ticks = r["axes"][0]["ticks"]
    assert all(t.get("label_font_size", 11.0) == pytest.approx(size) for t in ticks)
    left_out = sum(t["culled"] for t in ticks)
    assert (left_out > 0) == (count == 40)
    assert r.get("warnings", []) == ([{"kind": "labels_elided", "axis": 0, "count": left_out}] if left_out else [])


@pytest.mark.parametrize("x_title, y_title, x_drawn, y_drawn", [
    ("x" * 60, "y" * 60, "x" * 42 + ELLIPSIS, "y" * 28 + ELLIPSIS),  # cut to 337.8 and 231.2 (7.8 px each)
    ("short", "side", "short", "side"),
], ids=["long", "short"])
def test_axis_titles_are_cut_to_their_side_of_the_plot(x_title, y_title, x_drawn, y_drawn):
    r = layout(x=["a", "b"], y=["1", "2"], x_title=x_title, y_title=y_title)
    plot = r["panels"][0]["plot_area"]
    y_axis, x_axis = r["axes"]
    assert (x_axis["title"]["text"], y_axis["title"]["text"]) == (x_drawn, y_drawn)
    assert len(x_drawn) * 13 * 0.6 <= plot["w"] and len(y_drawn) * 13 * 0.6 <= plot["h"]


def test_strip_titles_are_cut_to_their_panel():
    spec = wrap_facet(2)
    long = "North region, including the outlying island municipalities"
    r = layout(spec, viewport=(760, 560), x=["1"], y=["1"], facet_groups=[("g", long, 1), ("g", "b", 1)])
    first, second = r["panels"]
    text = first["strip_title"]["text"]  # the longest start of the title that fits with "…"
    assert text.endswith(ELLIPSIS) and long.startswith(text[:-1])
    assert len(text) * 12 * 0.6 <= first["plot_area"]["w"] < (len(text) + 1) * 12 * 0.6
    assert first["strip_title"]["anchor"][0] == first["plot_area"]["x"] + first["plot_area"]["w"] / 2
    assert second["strip_title"]["text"] == "b"


@pytest.mark.parametrize("ncols", [2, 3])
def test_facet_panels_keep_half_their_cell_beside_long_y_names(ncols):
    r = layout(wrap_facet(ncols), viewport=(760, 560), y=["d" * 60] * 5, y_title="department",
               facet_groups=groups(2 * ncols))
    plots = [p["plot_area"] for p in r["panels"]]
    cell = plots[1]["x"] - plots[0]["x"]  # a column's plot, its gap and the next column's labels
    assert all(p["w"] >= 0.5 * cell for p in plots)
    assert all(t["label"].endswith(ELLIPSIS) for t in r["axes"][0]["ticks"])


@pytest.mark.parametrize("viewport, titles, legend, warnings", [
    ((200, 150), True, True, None),  # room enough: every text stays
    ((100, 90), False, True, None),  # the axis titles give the plot its room
    ((60, 90), False, False, [{"kind": "legend_overflowed", "entries_dropped": 2}]),  # the legend too
], ids=["roomy", "titles_left_out", "legend_left_out"])
def test_a_chart_without_room_leaves_out_axis_titles_then_legends(viewport, titles, legend, warnings):
    r = layout(viewport=viewport, x=["1", "2"], y=["1", "2"], x_title="x", y_title="y",
               legend_entries=[("alpha", "circle"), ("beta", "circle")])
    assert [("title" in a) for a in r["axes"]] == [titles, titles]
    assert ("legend" in r) == legend and r.get("warnings") == warnings
    assert r["panels"][0]["plot_area"]["w"] >= (viewport[0] - 32) / 8


# ---------------------------------------------------------------- JSON text
def test_line_break_survives_json():
    r = layout(viewport=(432, 300), x=["alpha_beta"] * 10)
    text = json.dumps(r)
    assert "alpha\\nbeta" in text
    assert json.loads(text) == r


# ---------------------------------------------------------------- label wrapping (heuristic, size 10: 6 px a character)
@pytest.mark.parametrize(
    "label, width, out",
    [
        ("abcde_fghij", 30, "abcde\nfghij"),
        ("abcde fghij", 30, "abcde\nfghij"),
        ("ab cd", 30, "ab cd"),
        ("abcdef_ab", 30, None),
        ("abcdef_ab cd", 30, None),
        ("ab__cd", 30, "ab\n\ncd"),
        ("_ab_", 30, "\nab\n"),
        ("fooBarBaz", 30, "foo\nBar\nBaz"),
        ("ABCDEF", 30, None),
        ("abcdef", 30, None),
        ("  ab cd ", 30, "ab cd"),
        ("  ab cd ", 36, "ab cd "),
        ("ab  cd", 36, "ab  cd"),
        ("abc defg hi", 30, "abc\ndefg\nhi"),
        ("ab\u00e9D\u00e9f", 18, "ab\u00e9\nD\u00e9f"),
        ("abcde", 30, None),
    ],
)
def test_wrap_label(testing, label, width, out):
    assert testing.wrap_label(label, width, 10) == out


@pytest.mark.parametrize(
    "label, width, out",
    [("a long label", 0, "\u2026"), ("a long label", 6, "\u2026"), ("a long label", 30, "a lo\u2026"),
     ("abc", 100, "abc\u2026"), ("", 30, "\u2026"), ("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 30, "\u00e9\u00e9\u00e9\u00e9\u2026")],
)
def test_truncate_label(testing, label, width, out):
    assert testing.truncate_label(label, width, 10) == out


def test_non_finite_numbers_reach_python_as_none():
    # a title size near the largest double: the subtitle's baseline overflows
    r = layout(ChartSpec(mark="bar", title={"text": "T", "subtitle": "S", "font_size": 1e308}))
    assert r["chart_title"]["y"] == 1.2e308
    assert r["chart_title"]["subtitle_y"] is None


def test_wide_right_legend_takes_half_the_inner_width():
    r = layout(viewport=(632, 300), legend_entries=[("x" * 71, "circle")])  # estimated width 500.6 in 600
    assert r["legend"]["rect"] == {"x": 316.0, "y": 16.0, "w": 300.0, "h": 268.0}
    assert r["panels"][0]["plot_area"]["w"] == 600 - 308
