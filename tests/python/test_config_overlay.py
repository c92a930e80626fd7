"""The chart configuration laid over a render: which section wins for axis inputs and theme
values, colours as names or hex texts, the grid flags, the title anchor, the colour domain and
explicit ticks on a log scale, the colour schemes, domain and range as the marks and legends
show them, all read back from the rendered SVG."""
import pyarrow as pa
import pytest

import tarvex._core as core

from render_helpers import NS, SVG, after_marks, chart, f, marks, plot_rect, render, tree

DATA = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 3.0, 5.0, 7.0], "v": [0.0, 4.0, 8.0, 10.0]})
LABEL = "#6b7280"       # the default tick label colour
GRID = "#d6d3d1"        # the default grid colour


def draw(chart_config, x_axis=None, theme=None, title=None, data=DATA, x_scale=None):
    x = {"field": "x"}
    if x_axis is not None:
        x["axis"] = x_axis
    if x_scale is not None:
        x["scale"] = x_scale
    doc = {"mark": "point", "encoding": {"x": x, "y": {"field": "y"}}}
    if title:
        doc["title"] = {"text": title}
    kw = {"theme": theme} if theme else {}
    return tree(render(chart(doc), data, chart_config=chart_config, **kw))


def tick_labels(root, anchor):
    """The tick labels of the x axis (anchor middle; rotated ones hang from their tick by an
    end; all below the plot) or the y axis (anchor end, left of the plot)."""
    texts = [t for t in root.iter(SVG + "text") if t.get("font-size") == "11"]
    x, y, w, h = plot_rect(root)
    if anchor == "middle":
        return [t for t in texts if f(t, "y") > y + h]
    return [t for t in texts if t.get("text-anchor") == anchor and f(t, "x") < x]


def angle(label):
    transform = label.get("transform")
    return float(transform.split("(")[1].split()[0]) if transform else 0.0


def grid_lines(root):
    """Lines that run across the whole plot area (the axis lines are the plot's edges)."""
    x, y, w, h = plot_rect(root)
    out = []
    for el in root.iter(SVG + "line"):
        x1, y1, x2, y2 = (f(el, a) for a in ("x1", "y1", "x2", "y2"))
        across = (x1 == x2 and abs(abs(y2 - y1) - h) < 0.01) or (y1 == y2 and abs(abs(x2 - x1) - w) < 0.01)
        if across and x1 != x and y1 != y + h:
            out.append(el)
    return out


# ---------------------------------------------------------------- axis inputs

@pytest.mark.parametrize("config, x_axis, x_angle, y_title_size", [
    ({"axis": {"label_angle": 45, "title_font_size": 20}, "axis_x": {"label_angle": 90},
      "axis_y": {"title_font_size": 30}}, None, 45, "20"),
    ({"axis_x": {"label_angle": 90}, "axis_y": {"title_font_size": 30},
      "axis": {"label_angle": 45, "title_font_size": 20}}, None, 45, "20"),
    ({"axis_x": {"label_angle": 90, "title_font_size": 20}, "axis_y": {"title_font_size": 30}}, None, 90, "30"),
    ({"axis_x": {"title_font_size": 20}}, None, 0, "13"),
    ({"axis": {"label_angle": 45}, "axis_x": {"label_angle": 90}}, {"labelAngle": 20}, 20, "13"),
])
def test_general_axis_section_fills_before_the_axis_sections(config, x_axis, x_angle, y_title_size):
    root = draw(config, x_axis=x_axis)
    assert {angle(l) for l in tick_labels(root, "middle")} == {x_angle}
    # (the y axis takes the "axis" section's angle, and the "axis_y" section's after it)
    y_angle = config.get("axis", {}).get("label_angle", config.get("axis_y", {}).get("label_angle", 0))
    assert {angle(l) for l in tick_labels(root, "end")} == {y_angle}
    (title,) = [t for t in root.iter(SVG + "text") if t.text == "y"]
    assert title.get("font-size") == y_title_size


def refused(config, where):
    """A colour text that is no colour is refused, naming the key it was given under."""
    if where.startswith("#"):
        return False
    with pytest.raises(ValueError) as info:
        draw(config)
    assert str(info.value).startswith(f"chart_config: {where}: invalid color string: '")
    return True


@pytest.mark.parametrize("config, colour", [
    ({"axis": {"title_color": "reddish"}, "axis_x": {"title_color": "#00ff00"}}, "axis.title_color"),
    ({"axis": {"title_color": "red"}, "axis_x": {"title_color": "#00ff00"}}, "#ff0000"),
    ({"axis": {"title_color": "#0000ff"}, "axis_x": {"title_color": "#00ff00"}}, "#0000ff"),
])
def test_title_colour_must_parse_before_it_takes_the_field(config, colour):
    if refused(config, colour):
        return
    root = draw(config)
    (title,) = [t for t in root.iter(SVG + "text") if t.text == "x"]
    assert title.get("fill") == colour


# ---------------------------------------------------------------- effective theme

@pytest.mark.parametrize("config, colour", [
    ({"grid": {"color": "#00ff00"}}, "#00ff00"),
    ({"axis_x": {"grid_color": "#ff0000"}, "grid": {"color": "#00ff00"}}, "#ff0000"),
    ({"axis": {"grid_color": "#ff0000"}, "axis_y": {"grid_color": "#0000ff"}}, "#0000ff"),
    ({"axis_x": {"grid_color": "reddish"}, "grid": {"color": "#00ff00"}}, "axis_x.grid_color"),
    ({"axis_x": {"grid_color": "red"}, "grid": {"color": "#00ff00"}}, "#ff0000"),
    ({"grid": {"color": "greenish"}}, "grid.color"),
    ({"grid": {"color": "green"}}, "#008000"),
])
def test_grid_colour_precedence(config, colour):
    if refused(config, colour):
        return
    lines = grid_lines(draw(config))
    assert lines and {l.get("stroke") for l in lines} == {colour}


@pytest.mark.parametrize("config, colour", [
    ({"axis": {"label_color": "reddish"}}, "axis.label_color"),
    ({"axis": {"label_color": "red"}}, "#ff0000"),
    ({"axis": {"label_color": "#ff0000"}}, "#ff0000"),
    ({"axis": {"label_color": "#ff0000"}, "axis_y": {"label_color": "blue"}}, "#0000ff"),
    ({"axis": {"label_color": "#ff0000"}, "axis_y": {"label_color": "#0000ff"}}, "#0000ff"),
    ({"axis": {"label_color": "red"}, "axis_x": {"label_color": "#00ff00"}}, "#00ff00"),
])
def test_label_colour_takes_colour_texts_only(config, colour):
    if refused(config, colour):
        return
    root = draw(config)
    labels = tick_labels(root, "middle") + tick_labels(root, "end")
    assert labels and {l.get("fill") for l in labels} == {colour}


@pytest.mark.parametrize("flags, theme_grid, drawn", [
    ({}, True, True),
    ({"x": False}, True, False),
    ({"y": False}, True, False),
    ({"x": True, "y": False}, True, True),
    ({"x": True, "y": False}, False, False),
    ({"x": False, "y": True}, False, False),
    ({"x": True}, False, True),
    ({"x": True, "y": True}, False, True),
    ({"x": False, "y": False}, True, False),
])
def test_grid_flags(flags, theme_grid, drawn):
    root = draw({"grid": flags}, theme={"grid": theme_grid})
    assert bool(grid_lines(root)) == drawn


def test_axis_grid_flag_overrides_the_grid_section():
    assert grid_lines(draw({"grid": {"x": False}, "axis_y": {"grid": True}}))
    assert not grid_lines(draw({"grid": {"x": True}, "axis": {"grid": False}}))


@pytest.mark.parametrize("anchor, expected", [
    ("middle", "middle"), ("end", "end"), ("start", "start"),
])
def test_title_anchor(anchor, expected):
    root = draw({"title": {"anchor": anchor}}, theme={"title_anchor": "end"}, title="Main")
    (title,) = [t for t in root.iter(SVG + "text") if t.text == "Main"]
    assert title.get("text-anchor") == expected


def test_title_anchor_is_left_alone_without_one():
    root = draw({"title": {"font_size": 20}}, theme={"title_anchor": "end"}, title="Main")
    (title,) = [t for t in root.iter(SVG + "text") if t.text == "Main"]
    assert title.get("text-anchor") == "end" and title.get("font-size") == "20"


# ---------------------------------------------------------------- colour domain

def colours(config):
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": {"field": "v"}}}
    root = tree(render(chart(doc), DATA, chart_config=config))
    circles = [c for c in root.iter(SVG + "circle") if c.getparent().get("clip-path")
               or c.getparent().getparent().get("clip-path")]
    assert len(circles) == 4
    return [c.get("fill") for c in circles]


@pytest.mark.parametrize("domain", [[5], [], ["a", "b"], [0, "a", "b"]])
def test_colour_domain_needs_two_numbers(domain):
    assert colours({"color": {"domain": domain}}) == colours({})


def test_colour_domain_of_more_numbers_is_read_by_its_first_and_last():
    # (as the channel's own domain is read)
    assert colours({"color": {"domain": [0, 10, 20]}}) == colours({"color": {"domain": [0, 20]}}) != colours({})


def test_colour_domain_of_two_numbers_among_other_entries():
    plain = colours({})
    assert colours({"color": {"domain": [0, "a", 20]}}) == colours({"color": {"domain": [0, 20]}}) != plain
    assert colours({"color": {"domain": [0.0, 10]}}) == plain


# ---------------------------------------------------------------- colour schemes and ranges

SCHEME_DATA = pa.table({"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 3.0, 5.0, 7.0], "c": ["a", "b", "c", "d"],
                        "v": [0.0, 4.0, 8.0, 10.0], "w": [-10.0, -2.0, 4.0, 10.0]})


PAGE = "#faf7f2"  # the default theme's background, which a colour scale's colours stand out from


def hexes(rgba):
    return ["#%02x%02x%02x" % tuple(c[:3]) for c in rgba]


def grey_ramp(ts):
    """The two-colour gradient from black to white at each position."""
    return ["#%02x%02x%02x" % ((int(t * 255 + 0.5),) * 3) for t in ts]


def drawn_colours(field, config, theme=None, scheme=None):
    """The fills of the four points and what the legend shows: the swatch fills of a symbol
    legend, or the offsets and colours of a colour bar's gradient stops."""
    colour = {"field": field}
    if scheme:
        colour["scheme"] = scheme
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}, "color": colour}}
    kw = {"theme": theme} if theme else {}
    root = tree(render(chart(doc), SCHEME_DATA, chart_config=config, **kw))
    points = [c.get("fill") for c in marks(root, "circle")]
    stops = root.xpath("//s:linearGradient/s:stop", namespaces=NS)
    if stops:
        return points, [float(s.get("offset")) for s in stops], [s.get("stop-color") for s in stops]
    swatches = [c.get("fill") for el in after_marks(root) for c in el.iter(SVG + "circle")]
    return points, None, swatches


@pytest.mark.parametrize("config, kw, expected", [
    ({"color": {"scheme": "set1"}}, {}, "set1"),
    ({"color": {"scheme": "dark2"}}, {"theme": {"color_scheme": "okabe_ito"}}, "dark2"),
    ({"color": {"scheme": "set1"}}, {"scheme": "dark2"}, "dark2"),
    ({"color": {"scheme": "set1", "range": ["#000", "#fff"]}}, {}, ["#000000", "#ffffff"] * 2),
    ({"color": {"scheme": "set2", "domain": [0, 10]}}, {}, "set2"),
    ({"color": {"sequential_scheme": "magma", "diverging_scheme": "rdbu"}}, {}, None),
])
def test_colour_section_on_a_nominal_colour(testing, config, kw, expected):
    points, _, swatches = drawn_colours("c", config, **kw)
    if expected is None:
        expected = drawn_colours("c", {})[0]
    elif isinstance(expected, str):
        expected = hexes(testing.palette(expected)[:4])
    assert points == swatches == expected


@pytest.mark.parametrize("field, config, scheme, at", [
    ("v", {"sequential_scheme": "magma"}, "magma", lambda v: v / 10),
    ("v", {"sequential_scheme": "blues", "diverging_scheme": "rdbu"}, "blues", lambda v: v / 10),
    ("w", {"sequential_scheme": "magma", "diverging_scheme": "rdbu"}, "rdbu", lambda v: (v + 10) / 20),
    ("v", {"sequential_scheme": "magma", "domain": [0, 20]}, "magma", lambda v: v / 20),
    ("w", {"diverging_scheme": "rdbu", "domain": [-20, "a", 20]}, "rdbu", lambda v: (v + 20) / 40),
    ("v", {"sequential_scheme": "magma", "range": ["#000", "#fff"]}, None, lambda v: v / 10),
    ("v", {"scheme": "set1", "range": ["#000", "#fff"], "domain": [0, 20]}, None, lambda v: v / 20),
])
def test_colour_section_on_a_quantitative_colour(testing, field, config, scheme, at):
    points, offsets, stops = drawn_colours(field, {"color": config})
    ts = [at(v) for v in SCHEME_DATA[field].to_pylist()]
    tenths = [i / 10 for i in range(11)]
    if scheme is None:
        assert offsets == pytest.approx(tenths)
        assert points == grey_ramp(ts) and stops == grey_ramp(offsets)
    else:
        # (the scheme where it stands out from the page: a diverging one's bar steps from one half
        # to the other at its middle, with stops of its own there)
        assert offsets == pytest.approx(tenths) or scheme == "rdbu" and all(min(abs(o - t) for o in offsets) < 1e-9
                                                                            for t in tenths)
        assert points == hexes(testing.sample_scheme(scheme, ts, page=PAGE))
        assert stops == hexes(testing.sample_scheme(scheme, offsets, page=PAGE))


def test_colour_schemes_of_the_section_replace_the_theme_ones(testing):
    theme = {"color_scheme": "okabe_ito", "sequential_scheme": "blues", "diverging_scheme": "rdbu"}
    config = {"color": {"scheme": "set1", "sequential_scheme": "magma"}}
    assert drawn_colours("c", config, theme)[0] == hexes(testing.palette("set1")[:4])
    assert drawn_colours("v", config, theme)[0] == hexes(testing.sample_scheme("magma", [0, 0.4, 0.8, 1], page=PAGE))
    assert drawn_colours("c", {}, theme)[0] == hexes(testing.palette("okabe_ito")[:4])


# ---------------------------------------------------------------- explicit ticks

LOG_DATA = pa.table({"x": [1.0, 10.0, 100.0], "y": [2.0, 3.0, 5.0]})


def x_labels(config):
    root = draw(config, data=LOG_DATA, x_scale={"type": "log"})
    # each label follows its tick mark: the mark names the tick's place
    return [(t.text, f(t.getprevious(), "x1")) for t in tick_labels(root, "middle")], plot_rect(root)


def test_tick_values_on_a_log_scale_sit_at_their_values():
    default, _ = x_labels({})
    at = dict(default)
    labels, _ = x_labels({"axis_x": {"tick_values": [1, 10, 100]}})
    assert labels == [("1", at["1"]), ("10", at["10"]), ("100", at["100"])]


def test_tick_values_without_a_log_position_are_left_out():
    default, _ = x_labels({})
    # 0 has no log position and 0.5 and 1000 lie outside the domain: the rest keep theirs
    labels, _ = x_labels({"axis_x": {"tick_values": [0, 0.5, 1, 10, 1000]}})
    assert labels == [("1", dict(default)["1"]), ("10", dict(default)["10"])]


def test_tick_values_of_the_general_section_are_written_shortest():
    root = draw({"axis": {"tick_values": [2, 2.5, 3.75]}})
    assert [t.text for t in tick_labels(root, "middle")] == ["2", "2.5", "3.75"]
    assert [t.text for t in tick_labels(root, "end")] == ["2", "2.5", "3.75"]


@pytest.mark.parametrize("name, hex_form", [("steelblue", "#4682b4"), ("Crimson", "#dc143c"), ("rebeccapurple", "#663399")])
def test_colour_names_are_read_wherever_a_colour_is_read(name, hex_form):
    data = pa.table({"x": [1.0, 2.0, 3.0], "y": [3.0, 1.0, 2.0]})

    def drawn(colour):
        spec = core.ChartSpec(mark="point", x="x", y="y", title="t",
                              mark_style={"fill": colour, "stroke": colour})
        config = {"axis": {"label_color": colour, "domain_color": colour}, "grid": {"color": colour},
                  "title": {"color": colour}, "color": {"range": [colour, colour]}}
        return render(spec, data, chart_config=config)

    named = drawn(name)
    assert named == drawn(hex_form)
    assert named.count(hex_form) > 5
