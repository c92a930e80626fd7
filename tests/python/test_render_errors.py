"""render_svg's argument checks, error texts and hostile input."""
import io
import json
import math
import warnings

import pyarrow as pa
import pytest
from PIL import Image

import tarvex._core as core
from render_helpers import NS, SVG, chart, f, marks, plot_rect, render, texts, tree

T = pa.table({"x": [1.0, 2.0, 3.0], "y": [3.0, 1.0, 2.0], "c": ["a", "b", "a"], "n": [1, 2, 3]})
POINT = core.ChartSpec(mark="point", x="x", y="y")
def empty():
    return pa.RecordBatchReader.from_batches(T.schema, [T.to_batches()[0].slice(0, 0)])


def raises(match, spec=POINT, data=T, **kw):
    with pytest.raises(ValueError) as info:
        render(spec, data, **kw)
    assert str(info.value) == match


@pytest.mark.parametrize("viewport, text", [
    ((0.0, 300.0), "invalid viewport: width=0, height=300 (both must be > 0)"),
    ((-1.5, 300.0), "invalid viewport: width=-1.5, height=300 (both must be > 0)"),
    ((400.0, float("nan")), "invalid viewport: width=400, height=NaN (both must be > 0)"),
])
def test_invalid_viewport(viewport, text):
    raises(text, viewport=viewport)
    # checked before anything else, even for an empty batch
    raises(text, data=empty(), viewport=viewport)


SIDE = 16777216.0  # the largest canvas side
ENTRIES = ["render_svg", "render_png", "render_interactive", "compute_layout"]


def draw(entry, viewport, data=T, **kw):
    if entry == "compute_layout":
        return core.compute_layout(POINT, viewport=viewport, x_tick_labels=["a"], y_tick_labels=["b"])
    return getattr(core, entry)(POINT, data, viewport=viewport, **kw)


POSITIVE = "(both must be > 0)"
BOUNDED = "(both must be at most 16777216)"  # sides above 0 beyond the largest canvas


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("viewport, shown, reason", [
    ((math.nan, 300.0), "width=NaN, height=300", POSITIVE),
    ((math.inf, 300.0), "width=inf, height=300", BOUNDED),
    ((400.0, -math.inf), "width=400, height=-inf", POSITIVE),
    ((0.0, 300.0), "width=0, height=300", POSITIVE),
    ((400.0, -2.5), "width=400, height=-2.5", POSITIVE),
    ((1e300, 300.0), "width=1e+300, height=300", BOUNDED),
    ((1e9, 1e9), "width=1000000000, height=1000000000", BOUNDED),
    ((SIDE + 0.5, 300.0), "width=16777216.5, height=300", BOUNDED),
    ((400.0, math.nextafter(SIDE, math.inf)), "width=400, height=16777216.000000004", BOUNDED),
    ((1e9, 0.0), "width=1000000000, height=0", POSITIVE),  # a side not above 0 is the reason given
])
def test_viewport_refused_alike_by_every_entry(entry, viewport, shown, reason):
    text = f"invalid viewport: {shown} {reason}"
    with pytest.raises(ValueError) as info:
        draw(entry, viewport)
    assert str(info.value) == text
    if entry != "compute_layout":  # before anything else, even for an empty batch
        with pytest.raises(ValueError) as info:
            draw(entry, viewport, data=empty())
        assert str(info.value) == text


@pytest.mark.parametrize("entry", ENTRIES)
def test_viewport_at_the_bound(entry):
    # at the widest pixmap's scale the largest canvas still rasterises
    out = draw(entry, (SIDE, 40000.0), config={"scale": 32767 / SIDE})
    if entry == "compute_layout":
        assert out["viewport"]["w"] == SIDE
    elif entry == "render_png":
        assert out[16:24] == (32767).to_bytes(4, "big") + (78).to_bytes(4, "big")
    elif entry == "render_svg":
        assert tree(out).get("width") == "16777216"
    else:
        assert json.loads(out[0])["width"] == SIDE


@pytest.mark.parametrize("entry", ENTRIES[:3])
@pytest.mark.parametrize("config, shown", [
    ({"width": SIDE + 1}, "width=16777217, height=300"),
    ({"height": 1e300}, "width=400, height=1e+300"),
])
def test_configured_canvas_beyond_the_bound(entry, config, shown):
    with pytest.raises(ValueError) as info:
        draw(entry, (400.0, 300.0), config=config)
    assert str(info.value) == f"layout failed: invalid viewport: {shown} {BOUNDED}"


@pytest.mark.parametrize("viewport, scale, text", [
    ((400.0, 300.0), math.nan, "config scale must be a finite number above 0, got NaN"),
    ((400.0, 300.0), math.inf, "config scale must be a finite number above 0, got inf"),
    ((400.0, 300.0), 0.0, "config scale must be a finite number above 0, got 0"),
    ((400.0, 300.0), -2.0, "config scale must be a finite number above 0, got -2"),
    ((400.0, 300.0), 1e300, "PNG rasterization failed: pixmap allocation"),
    ((400.0, 300.0), 1e-300, "PNG rasterization failed: pixmap allocation"),
    ((SIDE, 120.0), 1.0, "PNG rasterization failed: pixmap allocation"),
])
def test_png_scale_refused(viewport, scale, text):
    with pytest.raises(ValueError) as info:
        core.render_png(POINT, T, viewport=viewport, config={"scale": scale})
    assert str(info.value) == text


def test_empty_input_draws_the_empty_chart():
    # (a table without rows was refused: "input batch is empty (num_rows == 0)")
    with pytest.warns(UserWarning, match=r'^EmptyResult \{ context: "chart", reason: "its data holds no rows" \}$'):
        assert core.render_svg(POINT, empty(), viewport=(400.0, 300.0)).startswith("<svg")


@pytest.mark.parametrize("spec, text", [
    (core.ChartSpec(mark="point", x="nope", y="y"),
     "unknown column 'nope' referenced by an encoding (channel x; the columns are 'x', 'y', 'c', 'n', 't')"),
    (core.ChartSpec(mark="line", x="x"), 'y: a line mark is placed by x and y, and y is not given: name its column, as '
                                        'y="v" (a rule or a tick takes x or y alone)'),
    (core.ChartSpec(mark="point", y="y"), 'x: a point mark is placed by x and y, and x is not given: name its column, as '
                                         'x="v" (a rule or a tick takes x or y alone)'),
    (core.ChartSpec(mark="bar", x="x", y="y", x2="x", y2="y"),
     "mark_bar: channel 'x2 and y2' is not supported; a 2-D extent (both x2= and y2=) is a rectangle; "
     "use mark_rect instead"),
    (core.ChartSpec(mark="area", x="x", y="y", x2="x"),
     "mark_area: channel 'x2' is not supported; use y2= for a vertical band area, or use mark_rect for a 2-D extent"),
    (core.ChartSpec(mark="point", x="x", y="y", size=core.EncodingSpec("c", "quantitative")),
     "channel size: column 'c' holds texts (Utf8), and a quantitative type places numbers: to show the texts as "
     "categories give the type 'N' (nominal) or 'O' (ordinal), as EncodingSpec('c', 'N'); for numbers written as "
     "texts, convert the column first (pandas: pd.to_numeric(df['c']))"),  # (without a type, texts are sizes of categories)
    (core.ChartSpec(mark="point", x="x", y="y", transforms=[core.DataFilter("datum.x >")]),
     None),
    (chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
            "layers": [{"mark": "point", "data_source": "zeta"}]}),
     "transform failed: layer 0 data_source 'zeta' not found in transform outputs; available keys: [__final__]"),
    (chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
            "facet": {"field": "missing", "mode": {"kind": "wrap", "ncols": 2}}}),
     "unknown column 'missing' referenced by an encoding (facet.field; the columns are 'x', 'y', 'c', 'n', 't')"),
    (chart({"mark": "point", "encoding": {"x": {"field": "c"}, "y": {"field": "y"},
                                          "color": {"field": "t", "type": "quantitative"}}}), None),
])
def test_render_errors(spec, text):
    data = T.append_column("t", pa.array(["u", "v", "w"]))
    with pytest.raises(ValueError) as info:
        render(spec, data)
    if text is None:
        message = str(info.value)
        assert message.startswith("transform failed: ValueError: data_filter:") or message.startswith(
            "channel color: column 't' holds texts (Utf8), and a quantitative type places numbers: ")
    else:
        assert str(info.value) == text


# A layer without data_source draws the final batch: a column that only a named output holds is
# as unknown to it as a misspelt one (without name, the same chart draws its points).
QQ_NAMED = [core.QQ("x", name="q")]


@pytest.mark.parametrize("spec, text", [
    (core.ChartSpec(mark="point", x="theoretical", y="sample", transforms=QQ_NAMED),
     "unknown column 'theoretical' referenced by an encoding (channel x; 'theoretical' is a column of the transform "
     "output 'q': draw it with a layer whose data_source is 'q')"),
    (core.ChartSpec(mark="point", x="x", y="y", transforms=QQ_NAMED,
                    layers=[{"mark": "point"}, {"mark": "line", "encoding": {"y": {"field": "sample"}}}]),
     "unknown column 'sample' referenced by an encoding (channel y of layers[1]; 'sample' is a column of the "
     "transform output 'q': draw it with a layer whose data_source is 'q')"),
    (core.ChartSpec(mark="point", x="theoretical", y="sample", transforms=[core.QQ("x")]), None),
    (core.ChartSpec(mark="point", x="x", y="y", transforms=QQ_NAMED,
                    layers=[{"mark": "point"}, {"mark": "line", "data_source": "q",
                                                "encoding": {"x": {"field": "theoretical"}, "y": {"field": "sample"}}}]),
     None),
])
@pytest.mark.parametrize("entry", [core.render_svg, core.render_png])
def test_named_output_columns_are_read_through_data_source(entry, spec, text):
    if text is None:
        out = entry(spec, T, viewport=(200.0, 150.0))
        assert entry is core.render_png or out.count("<circle") == 3
        return
    with pytest.raises(ValueError) as info:
        entry(spec, T, viewport=(200.0, 150.0))
    assert str(info.value) == text


# Durations have no place in an encoding (cast them to int64 first): every unit, every channel
# that reads numbers, with or without a type, is refused with the column's type and the cast.
DURATION_CAST = ("; a duration reads as numbers once cast: pc.cast(col, pa.int64()) in pyarrow (a count of its "
                 "unit), or .dt.total_seconds() in pandas")
@pytest.mark.parametrize("unit, name", [("s", "Second"), ("ms", "Millisecond"), ("us", "Microsecond"),
                                        ("ns", "Nanosecond")])
@pytest.mark.parametrize("channels, text", [
    ({"x": "d", "y": "y"}, "column 'd' has unsupported dtype: {} (cannot enumerate distinct values)"),
    ({"x": core.EncodingSpec("d", "quantitative"), "y": "y"}, "channel x: column 'd' has unsupported dtype: {}"),
    ({"x": core.EncodingSpec("d", "temporal"), "y": "y"}, "channel x: column 'd' has unsupported dtype: {}"),
    ({"x": "x", "y": core.EncodingSpec("d", "quantitative")}, "channel y: column 'd' has unsupported dtype: {}"),
    ({"x": "x", "y": "y", "color": core.EncodingSpec("d", "quantitative")},
     "encoding 'color' expected numeric column for quantitative/temporal type, got {}"),
    ({"x": "x", "y": "y", "size": "d"}, "size: column 'd' has unsupported dtype: {}"),
    ({"x": "x", "y": "y", "opacity": "d"}, "opacity: column 'd' has unsupported dtype: {}"),
])
def test_duration_columns_refused(unit, name, channels, text):
    data = T.append_column("d", pa.array([1500, None, 3], pa.duration(unit)))
    raises(text.format(f"Duration({name})") + DURATION_CAST, spec=core.ChartSpec(mark="point", **channels), data=data)
    # the same column as its count in its own unit draws
    render(core.ChartSpec(mark="point", **channels), data.set_column(4, "d", data["d"].cast(pa.int64())))


def test_facets_of_nulls_draw_their_null_panels():
    # (they were refused: "facet field 'g' has no non-null value", "... share no row where both are non-null")
    data = pa.table({"x": [1.0, 2.0], "y": [1.0, 2.0], "g": pa.array([None, None], pa.string())})
    spec = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                  "facet": {"field": "g", "mode": {"kind": "wrap", "ncols": 2}}})
    assert "null" in texts(tree(render(spec, data)))
    grid = chart({"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}},
                  "facet": {"field": "g", "row": "h", "mode": {"kind": "grid", "nrows": 2, "ncols": 2}}})
    data = data.append_column("h", pa.array(["p", None]))
    data = data.set_column(2, "g", pa.array([None, "q"]))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # (the empty cells)
        drawn = texts(tree(render(grid, data)))
    assert {"null", "p", "q"} <= set(drawn)


@pytest.mark.parametrize("kw, exc, text", [
    (dict(viewport="400x300"), TypeError, "argument 'viewport': 'str' object is not an instance of 'tuple'"),
    (dict(viewport=(1.0, 2.0, 3.0)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (dict(viewport=(400.0, 300.0), theme=[1]), TypeError,
     "argument 'theme': expected a dict of the theme keys it changes, as {\"background\": \"#1f2430\", \"font_color\": "
     "\"#e5e7eb\"} (a dark page and light text); got a list"),
    (dict(viewport=(400.0, 300.0), theme="dark"), TypeError,
     "argument 'theme': expected a dict of the theme keys it changes, as {\"background\": \"#1f2430\", \"font_color\": "
     "\"#e5e7eb\"} (a dark page and light text); got the text 'dark'"),
    (dict(viewport=(400.0, 300.0), config={"scale": "2"}), TypeError, "config.scale: expected a number; got the text '2'"),
    (dict(viewport=(400.0, 300.0), config={"embed_fonts": 1}), TypeError, "config.embed_fonts: expected True or False; got 1"),
    (dict(viewport=(400.0, 300.0), config={"background": "#zzz"}), ValueError,
     "config background: invalid color string: '#zzz' (expected one of the 148 CSS color names, #rgb / #rgba / "
     "#rrggbb / #rrggbbaa, or none / transparent for no paint; functional forms such as rgb(...) are not read)"),
    (dict(viewport=(400.0, 300.0), config={"width": 0}), ValueError,
     "config width must be a finite number above 0, got 0"),
    (dict(viewport=(400.0, 300.0), config={"height": float("inf")}), ValueError,
     "config height must be a finite number above 0, got inf"),
    (dict(viewport=(400.0, 300.0), config={"scale": float("nan")}), ValueError,
     "config scale must be a finite number above 0, got NaN"),
    (dict(viewport=(400.0, 300.0), chart_config={"title": 5}), ValueError,
     'chart_config.title: expected title settings: a dict, as {"font_size": 16, "anchor": "start"}; got 5'),
    (dict(viewport=(400.0, 300.0), chart_config={"a": {1, 2}}), TypeError, None),
])
def test_argument_errors(kw, exc, text):
    with pytest.raises(exc) as info:
        core.render_svg(POINT, T, **kw)
    if text is not None:
        assert str(info.value) == text


def test_data_must_offer_a_stream():
    with pytest.raises(ValueError) as info:
        core.render_svg(POINT, [1, 2], viewport=(400.0, 300.0))
    assert str(info.value) == (
        "data: got a list; a chart draws the rows of a table (a pandas or Polars DataFrame, or a pyarrow Table or "
        "RecordBatch): make one of it, as pd.DataFrame(rows) or pa.Table.from_pylist(records)")
    with pytest.raises(TypeError):
        core.render_svg("point", T, viewport=(400.0, 300.0))
    with pytest.raises(ValueError, match="^empty record batch stream: this stream gave no batch"):
        core.render_svg(POINT, pa.RecordBatchReader.from_batches(T.schema, []), viewport=(400.0, 300.0))


def test_signature_and_registration():
    assert core.render_svg.__text_signature__ == (
        "(spec, data, *, viewport, theme=None, config=None, chart_config=None)")
    names = core.__all__
    assert names.index("render_svg") == names.index("compute_layout") + 1


HOSTILE = ['<script>alert(1)</script>', 'a"b\'c', "ctl\x00\x01\x08\x0b\x1f end", "&amp; &lt;", "\ufffe\uffff ok",
           "]]><x/>", "line\nbreak"]


def test_hostile_texts_never_make_markup():
    n = len(HOSTILE)
    data = pa.table({"x": [float(i) for i in range(n)], "y": [float(i) for i in range(n)], "c": HOSTILE,
                     "link": ["javascript:alert(1)", " JavaScript:alert(1)", "java\tscript:x", "data:text/html,x",
                              "file:///etc/passwd", "mailto:a@b.example", "#frag"]})
    spec = chart({"mark": "point",
                  "encoding": {"x": {"field": "x", "title": "<b>x</b>"}, "y": {"field": "y"},
                               "color": {"field": "c"}, "tooltip": {"field": "c"}, "description": {"field": "c"},
                               "href": {"field": "link"}},
                  "title": {"text": "<script>t</script>", "subtitle": "\x07bell"},
                  "chart_description": "</desc><script>d</script>"})
    svg = render(spec, data, theme={"font_family": '"><script>f</script>'})
    root = tree(svg)  # parses
    assert not root.xpath("//*[local-name()='script']")
    links = [a.get("href") for a in root.xpath("//s:a", namespaces=NS)]
    assert links == ["mailto:a@b.example", "#frag"]
    all_text = " ".join(texts(root))
    assert "<script>alert(1)</script>" in all_text and "<b>x</b>" in all_text
    titles = [t.text for t in root.xpath("//s:title", namespaces=NS)]
    assert "c: ctl end" in titles
    assert all(ch not in svg for ch in "\x00\x01\x07\x08\x0b\x1f\ufffe\uffff")


def test_invalid_utf8_in_data_still_parses():
    raw = pa.array([b"ok", b"bad\xff\xfe", b"\xc3"], pa.binary()).view(pa.string())
    data = pa.table({"x": [1.0, 2.0, 3.0], "y": [1.0, 2.0, 3.0], "c": raw})
    svg = render(core.ChartSpec(mark="point", x="x", y="y", color="c"), data)
    tree(svg)
    assert "bad\ufffd\ufffd" in svg


UNREAD = "invalid label format: channel '{}': '{}' is not a number format; a number format reads like ',.2f' or '.1%'"
CONF = UNREAD.replace("channel", "chart_config")
TIME = core.EncodingSpec("x", "temporal")
TIME_FAULT = ("invalid label format: channel '{}': '{}' is not a time format: '{}' names no part of a time; a time "
              "format reads like '%b %Y' (month and year) or '%Y-%m-%d'")


def spec_of(doc):
    """A ChartSpec of the row's channels (and coord); mark point unless the row names one."""
    return core.ChartSpec(**{"mark": "point", **doc})


@pytest.mark.parametrize("channels, text", [
    ({"x": core.EncodingSpec("x", "quantitative", format="%.2f"), "y": "y"},
     UNREAD.format("x", "%.2f") + " (perhaps '.2f')"),
    ({"x": "x", "y": core.EncodingSpec("y", format="xyz")}, UNREAD.format("y", "xyz")),
    ({"x": "x", "y": core.EncodingSpec("y", axis={"labelFormat": ".2q"})}, UNREAD.format("y", ".2q")),
    ({"x": "x", "y": "y", "size": core.EncodingSpec("n", legend={"label_format": ",d%"})}, UNREAD.format("size", ",d%")),
    ({"x": "x", "y": "y", "text": core.EncodingSpec("n", format="%d")}, UNREAD.format("text", "%d") + " (perhaps 'd')"),
    # the axis sections of the chart configuration: "axis_x" sets the axis of x, flipped or not
    ({"mark": "bar", "x": "c", "y": "y", "chart_config": {"axis_y": {"label_format": "%.2f"}}},
     CONF.format("axis_y", "%.2f") + " (perhaps '.2f')"),
    ({"x": "x", "y": "y", "chart_config": {"axis_x": {"label_format_raw": "xyz"}}}, CONF.format("axis_x", "xyz")),
    ({"x": TIME, "y": "y", "chart_config": {"axis_y": {"label_format": "%Y"}}}, CONF.format("axis_y", "%Y")),
    ({"x": TIME, "y": "y", "coord": "flip", "chart_config": {"axis_y": {"label_format": "%Y"}}},
     CONF.format("axis_y", "%Y")),
    ({"x": "x", "y": "y", "chart_config": {"axis": {"label_format": "%b %d"}}}, CONF.format("axis", "%b %d")),
    # a time pattern of a conversion that names no part of a time labelled every tick with it
    ({"x": core.EncodingSpec("x", "temporal", format="%Q"), "y": "y"}, TIME_FAULT.format("x", "%Q", "%Q")),
    ({"x": core.EncodingSpec("x", "temporal", format="%.2f"), "y": "y"}, TIME_FAULT.format("x", "%.2f", "%.2")),
    ({"x": "x", "y": core.EncodingSpec("y", format="%H:%", format_type="time")}, TIME_FAULT.format("y", "%H:%", "%")),
    ({"x": TIME, "y": "y", "chart_config": {"axis_x": {"label_format": "%Y %q"}}},
     TIME_FAULT.replace("channel", "chart_config").format("axis_x", "%Y %q", "%q")),
])
def test_formats_the_language_does_not_read_are_refused(channels, text):
    doc = dict(channels)
    chart_config = doc.pop("chart_config", None)
    raises(text, spec=spec_of(doc), chart_config=chart_config)


@pytest.mark.parametrize("channel", [
    core.EncodingSpec("x", "quantitative", format=f) for f in ("", ",.2f", ".1%", "$,d", "~s", "+08.3e", "x")
] + [core.EncodingSpec("t", format="%Y-%m-%d"), core.EncodingSpec("t", "temporal", format="%-d %b %Y %H:%M:%S.%3f"),
     core.EncodingSpec("x", format="%H:%M", format_type="time")])
def test_number_and_time_formats_draw(channel):
    data = T.append_column("t", pa.array([0, 86_400_000, 2 * 86_400_000], pa.timestamp("ms")))
    assert render(core.ChartSpec(mark="point", x=channel, y="y"), data).startswith("<svg")


@pytest.mark.parametrize("doc, chart_config, label", [
    ({"x": "x", "y": "y"}, {"axis_y": {"label_format": ".1f"}}, "3.0"),
    ({"x": "x", "y": "y"}, {"axis": {"label_format_raw": ",.2f"}}, "3.00"),
    ({"x": TIME, "y": "y"}, {"axis_x": {"label_format": "%Y"}}, "3.0"),
    ({"x": TIME, "y": "y", "coord": "flip"}, {"axis_x": {"label_format": "%Y"}}, "3.0"),
    # a pattern on axes of times and of categories labels no number
    ({"x": TIME, "y": "c"}, {"axis": {"label_format": "%b %d"}}, "a"),
])
def test_number_and_time_formats_of_the_chart_config_draw(doc, chart_config, label):
    assert label in texts(tree(render(spec_of(doc), T, chart_config=chart_config)))


# ---------------------------------------------------------------- names a chart gives: used or refused
SALES = pa.table({"product": ["a", "b", "c", "d"], "sales": [40.0, 25.0, 32.0, 20.0], "x": [1.0, 2.0, 3.0, 4.0]})
CLOSEST = "closest column: 'product'"


def sales(**kw):
    return core.ChartSpec(**{"mark": "point", "x": "x", "y": "sales", **kw})


@pytest.mark.parametrize("spec, chart_config, text", [
    (sales(x="kk"), None, "(channel x; the columns are 'product', 'sales', 'x')"),  # none is close
    (sales(y="sale", coord="flip"), None, "(channel y; closest column: 'sales')"),
    (sales(color="prodcut"), None, f"(channel color; {CLOSEST})"),
    (sales(size="sale"), None, "(channel size; closest column: 'sales')"),
    (sales(facet={"field": "prodcut", "mode": {"kind": "wrap", "ncols": 2}}), None, f"(facet.field; {CLOSEST})"),
    (sales(facet={"field": "product", "row": "prodcut", "mode": {"kind": "wrap", "ncols": 2}}), None,
     f"(facet.row; {CLOSEST})"),
    (sales(mark="text", text="prodcut"), None, f"(channel text; {CLOSEST})"),
    (sales(tooltip="prodcut"), None, f"(channel tooltip; {CLOSEST})"),
    (sales(href="prodcut"), None, f"(channel href; {CLOSEST})"),
    (sales(key="prodcut"), None, f"(channel key; {CLOSEST})"),
    (sales(description="prodcut"), None, f"(channel description; {CLOSEST})"),
    (sales(url="prodcut"), None, f"(channel url; {CLOSEST})"),
    (sales(tooltip_fields='[{"field": "sales"}, {"field": "prodcut"}]'), None,
     f"(channel tooltip_fields[1]; {CLOSEST})"),
    (sales(layers=[{"mark": "line"}, {"mark": "point", "encoding": {"y": {"field": "sale"}}}]), None,
     "(channel y of layers[1]; closest column: 'sales')"),
    (sales(layers=[{"mark": "text", "encoding": {"text": {"field": "prodcut"}}}]), None,
     f"(channel text of layers[0]; {CLOSEST})"),
    (sales(transforms=[core.QQ("sales", name="q")],
           layers=[{"mark": "point"}, {"mark": "line", "data_source": "q",
                                       "encoding": {"x": {"field": "theoretical"}, "y": {"field": "sampel"}}}]),
     None, "(channel y of layers[1]; closest column: 'sample')"),
    # a sort by the values of a field (it was warned and the categories left unsorted)
    (sales(x=core.EncodingSpec("product", sort={"field": "sale", "op": "sum"})), None,
     "(sort.field of channel x; closest column: 'sales')"),
    (sales(x=core.EncodingSpec("product", sort={"field": "sale", "op": "count"})), None,
     "(sort.field of channel x; closest column: 'sales')"),
    (sales(color=core.EncodingSpec("product", sort={"field": "sale"})), None,
     "(sort.field of channel color; closest column: 'sales')"),
    (sales(layers=[{"mark": "bar", "encoding": {"x": {"field": "product", "sort": {"field": "prodcut"}}}}]), None,
     f"(sort.field of channel x of layers[0]; {CLOSEST})"),
    # the first layer, of a named output, that would take the chart's x and y (the scales are
    # its); it said "encoding 'x' expected EncodingSpec, got None"
    (sales(transforms=[core.Smooth("x", "sales", method="linear", name="fit")],
           layers=[{"mark": "line", "data_source": "fit"}]), None,
     "(channel y of the chart, which layers[0] takes for its data_source 'fit'; "
     "the columns are 'x', 'y', 'ci_lower', 'ci_upper')"),
    (sales(x="product", y="x", coord="flip", transforms=[core.Smooth("x", "sales", method="linear", name="fit")],
           layers=[{"mark": "line", "data_source": "fit"}, {"mark": "point"}]), None,
     "(channel x of the chart, which layers[0] takes for its data_source 'fit'; "
     "the columns are 'x', 'y', 'ci_lower', 'ci_upper')"),
    (sales(x="x", y="sales", transforms=[core.Smooth("x", "sales", method="linear", name="fit")],
           layers=[{"mark": "point", "data_source": "fit", "encoding": {"x": {"field": "x"}}}]), None,
     "(channel y of the chart, which layers[0] takes for its data_source 'fit'; "
     "the columns are 'x', 'y', 'ci_lower', 'ci_upper')"),
])
def test_unknown_fields_are_refused_naming_channel_and_layer(spec, chart_config, text):
    with pytest.raises(ValueError) as info:
        render(spec, SALES, chart_config=chart_config)
    field = str(info.value).split("'")[1]
    assert str(info.value) == f"unknown column '{field}' referenced by an encoding {text}"


def test_unknown_chart_config_field_is_refused():
    with pytest.raises(ValueError) as info:
        render(sales(), SALES, chart_config={"structural": [{"type": "secondary_y", "field": "zz", "mark": "line"}]})
    assert str(info.value) == ("unknown column 'zz' referenced by chart_config "
                               "(structural[0].field; the columns are 'product', 'sales', 'x')")


def test_fields_that_are_columns_draw_as_asked():
    svg = render(sales(mark="text", text="product", tooltip="product"), SALES)
    assert [t for t in texts(tree(svg)) if t in "abcd"][:4] == ["a", "b", "c", "d"]
    drawn = render(sales(layers=[{"mark": "line"}, {"mark": "point", "encoding": {"y": {"field": "x"}}}]), SALES)
    assert drawn.count("<circle") == 4
    render(sales(), SALES, chart_config={"structural": [{"type": "secondary_y", "field": "x", "mark": "line"}]})


def unread_warnings(spec, **kw):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        svg = render(spec, SALES, **kw)
    found = [str(w.message) for w in caught if str(w.message).startswith("UnreadKeys")]
    return svg, found


ADVICE = "these keys are not read and the chart is drawn without them: check their spelling and where they stand"


@pytest.mark.parametrize("make, kw, entry", [
    (lambda: sales(mark_style={"fil": "red"}), {}, "'fil' in mark_style (closest accepted key: 'fill')"),
    (lambda: sales(mark="bar", position={"type": "stack", "offest": "zero"}), {},
     "'offest' in position (closest accepted key: 'offset')"),
    (lambda: sales(position={"type": "identity", "width": 2}), {}, "'width' in position (no other key is read there)"),
    (lambda: sales(coord={"kind": "cartesian", "clipp": True}), {}, "'clipp' in coord (closest accepted key: 'clip')"),
    (lambda: sales(facet={"field": "product", "mode": {"kind": "wrap", "ncols": 2}, "rows": "x"}), {},
     "'rows' in facet (closest accepted key: 'row')"),
    (lambda: sales(layers=[{"mark": "point", "encodng": {}}]), {},
     "'encodng' in layers[0] (closest accepted key: 'encoding')"),
    (lambda: sales(layers=[{"mark": "point", "transforms": [{"type": "sample", "n": 2}]}]), {},
     "'transforms' in layers[0] (a layer runs no transforms of its own: give them to the chart, and draw their "
     "named output with the layer's data_source, as name=\\\"out\\\" on the chart's last transform and "
     "{\\\"mark\\\": \\\"point\\\", \\\"data_source\\\": \\\"out\\\"} in the layer)"),
    (lambda: sales(y=core.EncodingSpec("sales", scale={"type": "linear", "nic": True})), {},
     "'nic' in y.scale (closest accepted key: 'nice')"),
    (lambda: sales(y=core.EncodingSpec("sales", axis={"grdi": False})), {}, "'grdi' in y.axis (closest accepted key: 'grid')"),
    (lambda: sales(mark="line", y=core.EncodingSpec("sales", impute={"method": "mean"})), {},
     "'method' in y.impute (keys read there: 'value')"),  # none is close
    (lambda: sales(x=core.EncodingSpec("product", sort={"field": "sales", "opp": "sum"})), {},
     "'opp' in x.sort (closest accepted key: 'op')"),
    (lambda: sales(layers=[{"mark": "point", "encoding": {"color": {"field": "product", "condition": {"value": "red"}}}}]),
     {}, "'condition' in layers[0].encoding.color (a channel's condition is kept but not drawn: give it to the chart's "
     "conditionals)"),
    (lambda: sales(color=core.EncodingSpec("product", legend={"orientt": "left"})), {},
     "'orientt' in color.legend (closest accepted key: 'orient')"),
    (lambda: sales(layers=[{"mark": "point", "encoding": {"color": {"field": "sales", "scheme": "tableau10"}}}]), {},
     "'tableau10' in layers[0].encoding.color.scheme (a palette of categories: the colour's values are continuous, "
     "drawn in the default scheme)"),  # (only the data tell: not refused)
    (lambda: sales(), {"chart_config": {"legend": {"orientt": "left"}}},
     "'orientt' in chart_config.legend (closest accepted key: 'orient')"),
    (lambda: sales(), {"chart_config": {"paddng": {"top": 4}}}, "'paddng' in chart_config (closest accepted key: 'padding')"),
    (lambda: sales(), {"chart_config": {"axis_x": {"label_overlap": "greedy"}}},
     "'label_overlap' in chart_config.axis_x (kept but not read: labels that would overlap are thinned or turned by "
     "the layout)"),
    (lambda: sales(), {"chart_config": {"annotations": [{"type": "arrow", "x": 1, "y": 30, "x2": 2, "y2": 35,
                                                         "curve": "arc"}]}},
     "'curve' in chart_config.annotations[0] (kept but not read: an arrow is drawn straight)"),
    (lambda: sales(), {"chart_config": {"annotations": [{"type": "text", "x": 1, "y": 30, "text": "a", "z": "back"}]}},
     "'z' in chart_config.annotations[0] (kept but not read: annotations are drawn in front of the marks)"),
    (lambda: sales(), {"config": {"scal": 2, "embed_fonts": False}}, "'scal' in config (closest accepted key: 'scale')"),
    (lambda: core.ChartSpec.from_json('{"mark": "point", "mrak": 1, "encoding": {"x": {"field": "x"}, '
                                      '"y": {"field": "sales", "scale": {"type": "linear", "zeroo": true}}}}'), {},
     "'mrak' in the chart (closest accepted key: 'mark'); 'zeroo' in encoding.y.scale (closest accepted key: 'zero')"),
])
def test_unread_keys_warn_once_per_render(make, kw, entry):
    spec = make()
    svg, found = unread_warnings(spec, **kw)
    assert len(found) == 1
    count = entry.count("' in ")
    assert found[0] == f'UnreadKeys {{ count: {count}, keys: "{entry}", advice: "{ADVICE}" }}'


def stored(mark="point", style=None, **channels):
    enc = {"x": {"field": "product"}, "y": {"field": "sales"}}
    for k, v in channels.items():
        enc[k] = {**enc.get(k, {}), **v}
    doc = {"mark": mark, "encoding": enc}
    if style:
        doc["mark_style"] = style
    return doc


# Words of a stored chart outside their sets (refused as Python arguments): the chart loads, draws
# what the word's fallback draws, and the render names the word once.
@pytest.mark.parametrize("doc, fallback, entry", [
    (stored("bar", y={"stack": "none"}, color={"field": "x"}), stored("bar", color={"field": "x"}),
     "'none' in encoding.y.stack (not one of [zero, normalize, center]: read as no stack)"),
    (stored("area", y={"stack": "true"}, color={"field": "x"}), stored("area", color={"field": "x"}),
     "'true' in encoding.y.stack (not one of [zero, normalize, center]: read as no stack)"),
    (stored("line", {"interpolate": "monotone"}), stored("line", {"interpolate": "linear"}),
     "'monotone' in mark_style.interpolate (not one of [linear, step, step-after, step-before]: drawn straight)"),
    (stored("line", {"stroke_cap": "flat", "stroke_join": "sharp"}), stored("line"),
     "'flat' in mark_style.stroke_cap (not one of [butt, round, square]: butt ends); 'sharp' in "
     "mark_style.stroke_join (not one of [miter, round, bevel]: mitred joins)"),
    (stored("text", {"align": "justify"}, text={"field": "product"}), stored("text", text={"field": "product"}),
     "'justify' in mark_style.align (not one of [left, start, center, middle, right, end]: centred)"),
    (stored("point", {"shape": "triangle"}), stored("point"),
     "'triangle' in mark_style.shape (not one of [circle, square, cross, diamond, triangle-up, triangle_up, "
     "triangle-down, triangle_down, vline, |, hline, -], closest 'triangle-up': drawn as circles)"),
    (stored("text", {"font_weight": "650.5"}, text={"field": "product"}), None,
     "'650.5' in mark_style.font_weight (not a weight word nor a whole number from 1 to 1000: written as given)"),
    (stored(color={"field": "product", "legend": {"orient": "none", "type": "discrete"}}),
     stored(color={"field": "product"}),
     "'none' in encoding.color.legend.orient (not one of [right, left, top, bottom]: the legend stands where the "
     "theme puts it); 'discrete' in encoding.color.legend.type (not one of [symbol, gradient]: the legend takes the "
     "kind its values call for)"),
    ({**stored(), "title": {"text": "T", "anchor": "centre"}}, {**stored(), "title": {"text": "T"}},
     "'centre' in title.anchor (not one of [start, left, middle, center, end, right], closest 'center': at the start)"),
    (stored(y={"format": ".1f", "formatType": "utc"}), stored(y={"format": ".1f"}),
     "'utc' in encoding.y.format_type (not one of [number, time]: its format is read as a number format)"),
    (stored("bar", {"fill": "#zzz", "stroke": "rgb(1,2,3)"}), stored("bar"),
     "'#zzz' in mark_style.fill (no colour: the mark keeps its own fill); 'rgb(1,2,3)' in mark_style.stroke (no "
     "colour: the mark keeps its own stroke)"),
    ({**stored("line"), "layers": [{"mark": "line", "mark_style": {"interpolate": "basis"}}]},
     {**stored("line"), "layers": [{"mark": "line", "mark_style": {"interpolate": "linear"}}]},
     "'basis' in layers[0].mark_style.interpolate (not one of [linear, step, step-after, step-before]: drawn "
     "straight)"),
    (stored(color={"field": "product", "scheme": "redblue"}), stored(color={"field": "product"}),
     "'redblue' in encoding.color.scheme (names no colour scheme: the default colours)"),
    (stored(color={"field": "sales", "scale": {"type": "sequential", "scheme": "virdis"}}),
     stored(color={"field": "sales", "scale": {"type": "sequential"}}),
     "'virdis' in encoding.color.scale.scheme (names no colour scheme: the default colours)"),
    (stored(color={"field": "sales", "scheme": "Set1"}), stored(color={"field": "sales"}),  # (only the data tell)
     "'Set1' in encoding.color.scheme (a palette of categories: the colour's values are continuous, drawn in the "
     "default scheme)"),
    (stored(color={"field": "product", "scale": {"type": "ordinal", "range": ["red", "#zzz"]}}),
     stored(color={"field": "product", "scale": {"type": "ordinal"}}),
     "'#zzz' in encoding.color.scale.range[1] (no colour: the range is not read, the default colours are drawn)"),
], ids=["stack none", "stack true", "interpolate", "cap and join", "align", "shape", "font weight", "legend",
        "title anchor", "format type", "colours", "layer", "scheme", "scale scheme", "palette on numbers",
        "colour range"])
def test_stored_words_outside_their_sets_load_draw_their_fallback_and_warn(doc, fallback, entry):
    spec = chart(doc)
    svg, found = unread_warnings(spec)
    count = entry.count("' in ")
    assert found == [f'UnreadKeys {{ count: {count}, keys: "{entry}", advice: "{ADVICE}" }}']
    if fallback:  # (a line of an unread interpolation is a path through the same points, not a polyline)
        assert core.rasterize_svg(svg) == core.rasterize_svg(render(chart(fallback), SALES))
    else:
        assert 'font-weight="650.5"' in svg
    assert chart(json.loads(spec.to_json())) == spec  # and write themselves back as they were read


@pytest.mark.parametrize("doc, same", [
    ({**stored(), "title": {"text": "T", "anchor": "center"}},
     {**stored(), "title": {"text": "T", "anchor": "middle"}}),
    ({**stored(), "title": {"text": "T", "anchor": "right"}}, {**stored(), "title": {"text": "T", "anchor": "end"}}),
    (stored("text", {"align": "start"}, text={"field": "product"}),
     stored("text", {"align": "left"}, text={"field": "product"})),
    (stored("text", {"align": "end"}, text={"field": "product"}),
     stored("text", {"align": "right"}, text={"field": "product"})),
])
def test_synonyms_read_alike(doc, same):
    assert unread_warnings(chart(doc)) == unread_warnings(chart(same))
    assert render(core.ChartSpec(mark="point", x="product", y="sales", title=doc.get("title"),
                                 mark_style=doc.get("mark_style")), SALES)  # Python arguments take them too


def test_charts_whose_keys_are_all_read_do_not_warn_and_keep_their_bytes():
    doc = {"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "sales"}}, "mark_style": {"fill": "red"}}
    clean = core.ChartSpec.from_json(json.dumps(doc))
    stored = core.ChartSpec.from_json(json.dumps({**doc, "mark_styel": {"fill": "blue"}}))
    assert stored == clean  # a stored file with a key nobody reads still reads
    svg, found = unread_warnings(clean)
    assert found == []
    assert unread_warnings(stored)[0] == svg


def nested(n):
    d = {}
    for _ in range(n):
        d = {"a": d}
    return d


U64 = "expected an integer from 0 to 18446744073709551615, got"


@pytest.mark.parametrize("call, exc, text", [
    (lambda: core.Sample(-1), ValueError, f"argument 'n': {U64} -1"),
    (lambda: core.Smooth("x", "y", method="poly", degree=-1), ValueError,
     "argument 'degree': expected an integer from 0 to 255, got -1"),
    (lambda: core.compose_svg_grid([], rows=-1, cols=1, row_ratios=[], col_ratios=[1.0]), ValueError,
     f"argument 'rows': {U64} -1"),
    (lambda: render(POINT, T, theme={"font_size": float("nan")}), ValueError,
     "theme: ['font_size'] must be a finite number, got nan"),
    (lambda: render(POINT, T, chart_config={"axis": {"tick_values": [1.0, float("-inf")]}}), ValueError,
     "chart_config: ['axis']['tick_values'][1] must be a finite number, got -inf"),
    (lambda: render(POINT, T, chart_config={"a": {1, 2}}), TypeError,
     "argument 'chart_config': Object of type set is not JSON serializable"),
    (lambda: core.ChartSpec.from_json('{"mark": "' + "q" * 10_000_000 + '"}'), ValueError,
     "mark: '" + "q" * 64 + "\u2026 (10000000 bytes)' is not one of 'point', 'line', 'bar', 'area', 'rule', 'text', "
     "'tick', 'rect', 'polygon', 'image', 'ribbon', 'segment', \u2026 (15 in all)"),
    (lambda: core.ChartSpec(mark="q" * 100), ValueError, "unknown mark '" + "q" * 64 + "\u2026 (100 bytes)'; expected one "
     "of [point, line, bar, area, rule, text, tick, rect, polygon, image, ribbon, segment, arc, label, geoshape]"),
])
def test_arguments_refused_naming_what_is_wrong(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value) == text


def listed(n):
    v = []
    for _ in range(n):
        v = [v]
    return v


@pytest.mark.parametrize("call, text", [
    # past what Python's json module writes
    (lambda: render(POINT, T, chart_config=nested(1000)), "chart_config: nested too deep to be written as JSON ("),
    (lambda: core.EncodingSpec("x", condition=nested(1000)), "condition: nested too deep to be written as JSON ("),
    # past the 127 levels of a value the chart reads: the argument, the limit and the place
    (lambda: render(POINT, T, chart_config={"color": {"domain": listed(130)}}),
     "chart_config: nested deeper than the 127 levels a chart's JSON may have, at ['color']['domain'][0][0]"),
    (lambda: core.EncodingSpec("x", condition={"a": listed(130)}),
     "condition: nested deeper than the 127 levels a chart's JSON may have, at ['a'][0][0]"),
])
def test_values_nested_too_deep_are_refused(call, text):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value).startswith(text)


@pytest.mark.parametrize("where, style, chart_config", [
    ("chart_config", None, {"unknown": {"deep": listed(130)}}),
    ("chart_config.legend", None, {"legend": {"orient": "left", "unknown": listed(300)}}),
    ("mark_style", {"size": 50, "unknown": listed(300)}, None),
])
def test_unknown_keys_of_any_depth_are_skipped_and_named(where, style, chart_config):
    svg, found = unread_warnings(sales(mark_style=style), chart_config=chart_config)
    clean = {k: v for k, v in (style or {}).items() if k != "unknown"} or None
    known = {k: v for k, v in (chart_config or {}).items() if k != "unknown"}
    known = {k: {kk: vv for kk, vv in v.items() if kk != "unknown"} for k, v in known.items()}
    assert svg == render(sales(mark_style=clean), SALES, chart_config=known or None)
    # (no accepted key is close to 'unknown': the keys read there are listed)
    assert len(found) == 1 and f"'unknown' in {where} (keys read there: " in found[0]


def test_compose_takes_a_self_closing_svg():
    empty_svg = '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"/>'
    figure = core.compose_svg_vertical([empty_svg, render(POINT, T)], spacing=0.0)
    assert tree(figure).get("width") == "400" and tree(figure).get("height") == "330"

# ---------------------------------------------------------------- names that name nothing

BAD = ("(expected one of the 148 CSS color names or #rgb / #rgba / #rrggbb / #rrggbbaa; functional forms such as "
       "rgb(...) are not read)")
# (a fill, stroke, background or border may be left unpainted)
PAINT = ("(expected one of the 148 CSS color names, #rgb / #rgba / #rrggbb / #rrggbbaa, or none / transparent for no "
         "paint; functional forms such as rgb(...) are not read)")
CONTINUOUS = ("viridis, plasma, magma, inferno, cividis, blues, reds, greens, oranges, purples, rdbu, "
              "cool_blue, warm_ochre, blue_to_red, night_blue, electric_lime, cyan_to_amber, signal_blue, "
              "ember_orange, blue_to_violet")
PALETTES = "tableau10, okabe_ito, set1, set2, paired, pastel, dark2, paper_ink, slate_citrus, arctic_signal"


def q_colour(**kw):
    return core.ChartSpec(mark="point", x="x", y="y", color=core.EncodingSpec("y", "Q", **kw))


@pytest.mark.parametrize("make, text", [
    (lambda: core.EncodingSpec("x", stack="normalise"),
     "stack must be one of [zero, normalize, center], got 'normalise' (closest: 'normalize')"),
    (lambda: core.ChartSpec(mark="bar", x="c", y=core.EncodingSpec("x", stack="true")),
     "stack must be one of [zero, normalize, center], got 'true'"),
    (lambda: core.ChartSpec(mark="bar", x="c", y="x", layers=[{"mark": "bar", "encoding": {"y": {"field": "x",
                                                                                               "stack": "up"}}}]),
     "layers[0].encoding.y.stack must be one of [zero, normalize, center], got 'up'"),
    (lambda: core.ChartSpec(mark="bar", x="c", y="x", mark_style={"fill": "#zzz"}),
     f"mark_style.fill: invalid color string: '#zzz' {PAINT}"),
    (lambda: core.ChartSpec(mark="bar", x="c", y="x", mark_style={"stroke": "rgb(255,0,0)"}),
     f"mark_style.stroke: invalid color string: 'rgb(255,0,0)' {PAINT}"),
    (lambda: core.ChartSpec(mark="bar", x="c", y="x", layers=[{"mark": "bar", "mark_style": {"fill": "nothing"}}]),
     f"layers[0].mark_style.fill: invalid color string: 'nothing' {PAINT}"),
    (lambda: render(POINT, T, chart_config={"axis_x": {"title_color": "#zzz"}}),
     f"chart_config: axis_x.title_color: invalid color string: '#zzz' {BAD}"),
    (lambda: render(POINT, T, chart_config={"grid": {"band_colors": ["Transparent", "#zz"]}}),
     f"chart_config: grid.band_colors[1]: invalid color string: '#zz' {PAINT}"),  # a band's gap is a word
    (lambda: render(POINT, T, chart_config={"color": {"range": ["rgb(255,0,0)", "red"]}}),
     f"chart_config: color.range[0]: invalid color string: 'rgb(255,0,0)' {BAD}"),
    (lambda: render(POINT, T, chart_config={"title": {"color": "#12345"}}),
     f"chart_config: title.color: invalid color string: '#12345' {BAD}"),
    (lambda: render(POINT, T, chart_config={"annotations": [{"type": "text", "x": 1, "y": 1, "text": "a",
                                                             "color": "#zzz"}]}),
     f"chart_config: annotations[0].color: invalid color string: '#zzz' {BAD}"),
    (lambda: render(POINT, T, chart_config={"annotations": [{"type": "span", "axis": "x", "start": 1, "end": 2},
                                                            {"type": "line", "x1": 0, "y1": 0, "x2": 1, "y2": 1,
                                                             "stroke": "rgb(255,0,0)"}]}),
     f"chart_config: annotations[1].stroke: invalid color string: 'rgb(255,0,0)' {PAINT}"),
    (lambda: render(POINT, T, chart_config={"annotations": [{"type": "rect", "x1": 0, "y1": 0, "x2": 1, "y2": 1,
                                                             "fill": "clear"}]}),
     f"chart_config: annotations[0].fill: invalid color string: 'clear' {PAINT}"),
    (lambda: render(POINT, T, chart_config={"annotations": [{"type": "callout", "x": 1, "y": 1, "text": "a",
                                                             "border_color": "#zzz"}]}),
     f"chart_config: annotations[0].border_color: invalid color string: '#zzz' {PAINT}"),
    (lambda: render(POINT, T, chart_config={"structural": [{"type": "secondary_y", "field": "n", "color": "#zzz"}]}),
     f"chart_config: structural[0].color: invalid color string: '#zzz' {BAD}"),
    (lambda: render(POINT, T, chart_config={"structural": [{"type": "inset", "svg": "<svg/>", "bounds": [0, 0, 1, 1],
                                                            "background": "not a colour"}]}),
     f"chart_config: structural[0].background: invalid color string: 'not a colour' {PAINT}"),
    (lambda: render(POINT, T, chart_config={"color": {"scheme": "tablaeu10"}}),
     f"chart_config: color.scheme: unknown scheme 'tablaeu10'; a categorical colour takes one of [{PALETTES}]; "
     "the closest is 'tableau10'"),
    (lambda: render(POINT, T, chart_config={"color": {"sequential_scheme": "virdis"}}),
     f"chart_config: color.sequential_scheme: unknown scheme 'virdis'; a continuous colour takes one of "
     f"[{CONTINUOUS}]; the closest is 'viridis'"),
    (lambda: render(POINT, T, chart_config={"color": {"diverging_scheme": "redblue"}}),
     f"chart_config: color.diverging_scheme: unknown scheme 'redblue'; a continuous colour takes one of "
     f"[{CONTINUOUS}]; the closest is 'rdbu'"),
    (lambda: core.ChartSpec(mark="image", x="x", y="y", mark_style={"cmap": "magam"}),
     f"mark_style.cmap: unknown scheme 'magam'; a continuous colour takes one of [{CONTINUOUS}]; "
     "the closest is 'magma'"),
    (lambda: render(q_colour(scheme="virdis"), T),
     f"color: unknown scheme 'virdis'; a continuous colour takes one of [{CONTINUOUS}]; the closest is 'viridis'"),
    (lambda: render(q_colour(scheme="redblue"), T),
     f"color: unknown scheme 'redblue'; a continuous colour takes one of [{CONTINUOUS}]; the closest is 'rdbu'"),
    (lambda: render(q_colour(scale={"type": "sequential", "scheme": "Blus"}), T),
     f"color: unknown scheme 'Blus'; a continuous colour takes one of [{CONTINUOUS}]; the closest is 'blues'"),
    (lambda: render(core.ChartSpec(mark="point", x="x", y="y", color=core.EncodingSpec("c", scheme="tablaeu10")), T),
     f"color: unknown scheme 'tablaeu10'; a categorical colour takes one of [{PALETTES}]; the closest is 'tableau10'"),
    # (made before the data are seen: the names of the kind whose name is closest are listed)
    (lambda: core.ChartSpec(mark="point", x="x", y="y", layers=[{"mark": "point", "encoding": {
        "color": {"field": "c", "scheme": "redblue"}}}]),
     f"color: unknown scheme 'redblue'; a continuous colour takes one of [{CONTINUOUS}]; the closest is 'rdbu'"),
    (lambda: render(core.ChartSpec(mark="line", x=core.EncodingSpec("t", "T", format="MMM yyyy"), y="y"),
                    pa.table({"t": pa.array([0, 86400000 * 40], pa.timestamp("ms")), "y": [1.0, 2.0]})),
     "invalid label format: channel 'x': 'MMM yyyy' is not a time format; a time format reads like '%b %Y' (month and year) or '%Y-%m-%d'"),
    (lambda: core.ChartSpec(mark="point", x="x", y="y", coord="polr"),
     "unknown coord kind: 'polr'; expected 'cartesian', 'flip', 'fixed', 'polar', or 'geo' (closest: 'polar')"),
])
def test_names_that_name_nothing_are_refused(make, text):
    with pytest.raises(ValueError) as info:
        make()
    assert str(info.value) == text


def drawn_tags(svg):
    return [el.tag.split("}")[1] + "|" + (el.get("fill") or "") + "|" + (el.get("stroke") or "")
            for el in tree(svg).iter() if isinstance(el.tag, str)]


def added(svg, base=None):
    """The elements `svg` draws beyond the plain point chart (by tag, fill and stroke)."""
    plain = drawn_tags(base or render(POINT, T))
    return [t for t in drawn_tags(svg) if t not in plain]


INSET_SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>'


# Wherever a fill, stroke or background may be left unpainted, "none" and "transparent" (any case)
# leave it so; another colour there still paints.
@pytest.mark.parametrize("paint, check", [
    (lambda w: render(core.ChartSpec(mark="point", x="x", y="y", mark_style={"fill": w, "stroke": "#333"}), T),
     lambda svg: {(c.get("fill"), c.get("stroke")) for c in marks(tree(svg), "circle")} == {("none", "#333333")}),
    (lambda w: render(core.ChartSpec(mark="bar", x="c", y="y", mark_style={"stroke": w, "stroke_width": 2}), T),
     lambda svg: {r.get("stroke") for r in marks(tree(svg), "rect")} == {None}),
    (lambda w: render(core.ChartSpec(mark="line", x="x", y="y", mark_style={"stroke": w}), T),
     lambda svg: marks(tree(svg), "polyline")[0].get("stroke").endswith(",0.000)")),
    (lambda w: render(POINT, T, chart_config={"annotations": [{"type": "callout", "x": 2, "y": 2, "text": "c",
                                                              "background": w, "border_color": w}]}),
     lambda svg: added(svg) == ["rect|none|", "text|#333333|"]),
    (lambda w: render(POINT, T, chart_config={"annotations": [{**SPAN, "fill": w}]}),
     lambda svg: added(svg) == []),
    (lambda w: render(POINT, T, chart_config={"annotations": [{"type": "rect", "x1": 1, "y1": 1, "x2": 2, "y2": 2,
                                                              "fill": w, "stroke": "red"}]}),
     lambda svg: added(svg) == ["rect|none|#ff0000"]),
    (lambda w: render(POINT, T, chart_config={"annotations": [
        {"type": "line", "x1": 1, "y1": 1, "x2": 2, "y2": 2, "stroke": w},
        {"type": "arrow", "x": 1, "y": 1, "x2": 2, "y2": 2, "stroke": w},
        {"type": "bracket", "x1": 1, "y1": 1, "x2": 2, "y2": 2, "stroke": w}]}),
     lambda svg: added(svg) == []),
    (lambda w: render(POINT, T, chart_config={"structural": [{"type": "inset", "svg": INSET_SVG,
                                                              "bounds": [0.5, 0.5, 0.8, 0.8], "background": w,
                                                              "border_color": w}]}),
     lambda svg: added(svg) == []),  # the inset's picture alone
    (lambda w: render(POINT, T, chart_config={"grid": {"band_colors": [w, "#eeeeee"]}}),
     lambda svg: set(added(svg)) == {"rect|#eeeeee|"}),
    (lambda w: render(POINT, T, config={"embed_fonts": False, "background": w}),
     lambda svg: [el.get("fill") for el in tree(svg)][0] is None),  # the canvas is left bare
    (lambda w: core.render_png(POINT, T, viewport=(120.0, 90.0), theme={"background": w}),
     lambda png: Image.open(io.BytesIO(png)).convert("RGBA").getpixel((0, 0))[3] == 0),
])
@pytest.mark.parametrize("word", ["none", "transparent", "Transparent"])
def test_none_and_transparent_leave_a_paint_unpainted(paint, check, word):
    assert check(paint(word))
    assert not check(paint("#123456"))  # a colour still paints there


def cfg(**section):
    return lambda: render(POINT, T, chart_config=section)


def style(**kw):
    return lambda: core.ChartSpec(mark="line", x="x", y="y", mark_style=kw)


SPAN = {"type": "span", "axis": "x", "start": 1, "end": 2}
ANCHORS = "start, left, middle, center, end, right"  # (synonyms read alike)
BREAK = {"type": "break_axis", "axis": "y", "gaps": [[1.5, 2.5]]}
INSET = {"type": "inset", "svg": "<svg/>", "bounds": [0, 0, 1, 1], "connect_to": [1, 1]}


# Words of a fixed set: another word (a letter case, a near miss) drew the default silently.
@pytest.mark.parametrize("make, where, words, got", [
    (style(interpolate="cardinal"), "mark_style.interpolate", "linear, step, step-after, step-before", "cardinal"),
    (style(stroke_cap="rund"), "mark_style.stroke_cap", "butt, round, square", "rund"),
    (style(stroke_join="mitre"), "mark_style.stroke_join", "miter, round, bevel", "mitre"),
    (style(align="RIGHT"), "mark_style.align", "left, start, center, middle, right, end", "RIGHT"),
    (lambda: core.ChartSpec(mark="point", x="x", y="y", layers=[{"mark": "point", "mark_style": {"shape": "star"}}]),
     "layers[0].mark_style.shape",
     "circle, square, cross, diamond, triangle-up, triangle_up, triangle-down, triangle_down, vline, |, hline, -", "star"),
    (lambda: core.EncodingSpec("c", legend={"orient": "Right"}), "legend.orient", "right, left, top, bottom", "Right"),
    (lambda: core.ChartSpec(mark="point", x="x", y="y",
                            layers=[{"mark": "point", "encoding": {"color": {"field": "c",
                                                                             "legend": {"direction": "Vertical"}}}}]),
     "layers[0].encoding.color.legend.direction", "vertical, horizontal", "Vertical"),
    (lambda: core.EncodingSpec("y", legend={"type": "gradiant"}), "legend.type", "symbol, gradient", "gradiant"),
    (lambda: core.EncodingSpec("x", axis={"label_format_type": "nubmer"}), "axis.label_format_type", "number, time",
     "nubmer"),
    (lambda: core.EncodingSpec("x", format=".1f", format_type="Time"), "format_type", "number, time", "Time"),
    (lambda: core.ChartSpec(mark="point", x="x", y="y", title={"text": "T", "anchor": "Middle"}), "title.anchor",
     ANCHORS, "Middle"),
    (cfg(legend={"orient": "lfet"}), "chart_config: legend.orient", "right, left, top, bottom", "lfet"),
    (cfg(legend={"direction": "horiz"}), "chart_config: legend.direction", "vertical, horizontal", "horiz"),
    (cfg(title={"anchor": "centre"}), "chart_config: title.anchor", ANCHORS, "centre"),
    (cfg(annotations=[{"type": "text", "x": 1, "y": 1, "text": "a", "anchor": "Start"}]),
     "chart_config: annotations[0].anchor", ANCHORS, "Start"),
    (cfg(annotations=[{"type": "text", "x": 1, "y": 1, "text": "a", "baseline": "Top"}]),
     "chart_config: annotations[0].baseline",
     "top, hanging, text-before-edge, middle, center, central, alphabetic, bottom, ideographic", "Top"),
    (cfg(annotations=[SPAN, {**SPAN, "axis": "X"}]), "chart_config: annotations[1].axis", "x, y", "X"),
    (cfg(annotations=[{**SPAN, "label": "s", "label_position": "Top"}]), "chart_config: annotations[0].label_position",
     "top, center, middle, bottom", "Top"),
    (cfg(annotations=[{"type": "bracket", "x1": 1, "y1": 1, "x2": 2, "y2": 1, "label": "b", "direction": "sideways"}]),
     "chart_config: annotations[0].direction", "up, down, left, right", "sideways"),
    (cfg(annotations=[{"type": "callout", "x": 1, "y": 1, "text": "c", "arrow": "None"}]),
     "chart_config: annotations[0].arrow", "curved, straight, none", "None"),
    (cfg(structural=[{"type": "secondary_y", "field": "n", "mark": "Area"}]), "chart_config: structural[0].mark",
     "line, point, circle, bar, rect, area", "Area"),
    (cfg(structural=[{**BREAK, "axis": "Y"}]), "chart_config: structural[0].axis", "x, y", "Y"),
    (cfg(structural=[{**BREAK, "break_style": "Slash"}]), "chart_config: structural[0].break_style",
     "slash, zigzag, wave, gap", "Slash"),
    (cfg(structural=[{**INSET, "connect_style": "Lines"}]), "chart_config: structural[0].connect_style", "lines, none",
     "Lines"),
])
def test_words_of_a_fixed_set_are_refused(make, where, words, got):
    with pytest.raises(ValueError) as info:
        make()
    # every refused word names the closest word of its set: the same word in other letters' case first
    message = str(info.value)
    head = f"{where} must be one of [{words}], got '{got}'"
    if message == head:  # (a word close to none: the set is listed alone)
        assert got.lower() not in words.split(", ")
        return
    assert message.startswith(head + " (closest: '") and message.endswith("')"), message
    closest = message[len(head) + len(" (closest: '"):-2]
    assert closest in words.split(", ")
    if got.lower() in words.split(", "):
        assert closest == got.lower()


WEIGHTS = "must be one of [normal, bold, bolder, lighter] or a whole number from 1 to 1000, got"


@pytest.mark.parametrize("make, text", [
    (style(font_weight="bld"), f"mark_style.font_weight {WEIGHTS} 'bld' (closest: 'bold')"),
    (style(font_weight="1001"), f"mark_style.font_weight {WEIGHTS} '1001'"),
    (lambda: core.ChartSpec(mark="point", x="x", y="y", title={"text": "T", "font_weight": "Bold"}),
     f"title.font_weight {WEIGHTS} 'Bold' (closest: 'bold')"),
    (cfg(title={"font_weight": "600.5"}), f"chart_config: title.font_weight {WEIGHTS} '600.5'"),
])
def test_font_weights_that_are_none_are_refused(make, text):
    with pytest.raises(ValueError) as info:
        make()
    assert str(info.value) == text


@pytest.mark.parametrize("weight", ["normal", "bold", "bolder", "lighter", "1", "600", "1000"])
def test_font_weights_draw(weight):
    svg = render(core.ChartSpec(mark="text", x="x", y="y", text="c", mark_style={"font_weight": weight}), T)
    assert f'font-weight="{weight}"' in svg or weight == "normal"


@pytest.mark.parametrize("spec, text", [
    (core.ChartSpec(mark="polygon", x="x", y="y", mark_style={"detail": "cc"}),
     "(mark_style.detail; closest column: 'c')"),
    (core.ChartSpec(mark="bar", x="c", y="x", position={"type": "stack", "by": "nn"}),
     "(position.by; closest column: 'n')"),
    (core.ChartSpec(mark="bar", x="c", y="x", layers=[{"mark": "bar", "position": {"type": "dodge", "by": "nn"}}]),
     "(position.by of layers[0]; closest column: 'n')"),
])
def test_style_and_position_fields_that_name_no_column_are_refused(spec, text):
    with pytest.raises(ValueError) as info:
        render(spec, T)
    field = str(info.value).split("'")[1]
    assert str(info.value) == f"unknown column '{field}' referenced by the chart {text}"


@pytest.mark.parametrize("word", ["cartesian", "flip", "fixed", "polar", "geo"])
def test_every_coord_word_listed_is_accepted(word):
    words = core.ChartSpec(mark="point", x="x", y="y", coord=word)
    assert words == core.ChartSpec(mark="point", x="x", y="y", coord={"kind": word})


def test_a_stream_rendered_twice_says_it_was_read():
    reader = T.to_reader()
    render(POINT, reader)
    with pytest.raises(ValueError) as info:
        render(POINT, reader)
    assert str(info.value).startswith("empty record batch stream: this stream gave no batch, being empty or read already")
    assert "reader.read_all()" in str(info.value)
    render(POINT, T)
    render(POINT, T)  # a table reads again


# ---------------------------------------------------------------- names in expressions, messages that send elsewhere
TIPS = pa.table({"day": ["Fri", "Sat", "Sun"], "tip": [1.0, 2.0, 3.0], "bill": [10.0, 20.0, 30.0]})
LANGUAGE = ("an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
            "&& || ! ( ) and ? :")


def tips(**kw):
    return core.ChartSpec(**{"mark": "point", "x": "tip", "y": "bill", **kw})


# A column an expression names and its input lacks read as null in every row: every row kept, or
# none, without a word.
@pytest.mark.parametrize("spec, where", [
    (tips(transforms=[core.DataFilter("datum.dya != 'Sat'")]), "transforms[0].predicate at position 6; closest column: 'day'"),
    (tips(transforms=[core.DataFilter("datum.tip > 1 && datum['dya'] == 'Sat'")]),
     "transforms[0].predicate at position 23; closest column: 'day'"),
    (tips(y="r", transforms=[core.DataCalculate("datum.tpi * 2", "r")]),
     "transforms[0].expr at position 6; closest column: 'tip'"),
    (tips(y="r", transforms_json='[{"type": "calculate", "expr": "datum.bb + 1", "as_field": "r"}]'),
     "transforms[0].expr at position 6; the columns are 'day', 'tip', 'bill'"),
    # (a step reads what the steps before it give)
    (tips(x="day", y="m", transforms=[core.Aggregate([core.AggregateOp("tip", "mean", "m")], groupby=["day"]),
                                      core.DataFilter("datum.tip > 1")]),
     "transforms[1].predicate at position 6; the columns are 'day', 'm'"),
])
def test_fields_of_expressions_are_refused_as_channel_fields_are(spec, where):
    with pytest.raises(ValueError) as info:
        render(spec, TIPS)
    field = str(info.value).split("'")[1]
    assert str(info.value) == f"unknown column '{field}' referenced by an expression ({where})"


AB = pa.table({"a": [1.0, 2.0, 3.0], "b": [4.0, 5.0, 6.0], "c": ["x", "y", "z"]})


def ab(**kw):
    return core.ChartSpec(**{"mark": "point", "x": "a", "y": "b", **kw})


def predicate(text, position, fault):
    return (f"transform failed: ValueError: data_filter: invalid predicate '{text}': expr error at position "
            f"{position}: {fault}; {LANGUAGE}")


# Each message names the argument, what was given, what is accepted and the fix.
@pytest.mark.parametrize("make, text", [
    (lambda: render(ab(layers=[{"mark": "point"}, {"mark": "line", "encoding": {"y": {"field": "bb"}}, "transforms": [
        {"type": "calculate", "expr": "datum.b * 2", "as_field": "bb"}]}]), AB),
     "unknown column 'bb' referenced by an encoding (channel y of layers[1]; a layer runs no transforms of its own: "
     "give them to the chart, and draw their named output with the layer's data_source, as name=\"out\" on the "
     "chart's last transform and {\"mark\": \"line\", \"data_source\": \"out\"} in the layer)"),
    (lambda: render(ab(mark="bar", x="c", transforms=[core.Aggregate([core.AggregateOp("b", "mean", "mb")],
                                                                     groupby=["c"])]), AB),
     "unknown column 'b' referenced by an encoding (channel y; 'b' is a column of the data, not of the transforms' "
     "output ('c', 'mb'): transforms[0] gives an aggregate of it as 'mb')"),
    (lambda: render(ab(transforms=[core.DataFilter("datum.a > 1 and datum.b < 6")]), AB),
     predicate("datum.a > 1 and datum.b < 6", 12,
               "'and' does not continue the expression (conditions are joined with '&&' (and) and '||' (or))")),
    (lambda: render(ab(transforms=[core.DataFilter("a > 1")]), AB),
     predicate("a > 1", 0, "'a' is not a value: a column is read as datum.a")),
    (lambda: render(ab(transforms=[core.DataFilter("datum.c in ['x', 'y']")]), AB),
     predicate("datum.c in ['x', 'y']", 15, "',' is not part of the expression language (it has no lists and no "
               "function arguments: compare one value at a time, as datum.c == 'x' || datum.c == 'y')")),
    (lambda: ab(facet="day"),
     "facet: a facet is a dict naming its field and its mode, got the text 'day'; panels of 'day' wrapped in three "
     "columns are facet={\"field\": \"day\", \"mode\": {\"kind\": \"wrap\", \"ncols\": 3}}"),
    (lambda: ab(mark="bar", position="stack"),
     "position: a position adjustment is a dict naming its type, got the text 'stack'; write "
     "position={\"type\": \"stack\"}"),
    (lambda: ab(mark="bar", position="stacked"),
     "position: a position adjustment is a dict naming its type, got the text 'stacked'; its type is one of "
     "[identity, dodge, jitter, stack] (closest: 'stack'), as position={\"type\": \"stack\"}"),
    (lambda: render(ab(), AB, chart_config={"structural": [{"type": "secondary_y", "mark": "line"}]}),
     "chart_config: structural[0].field: a secondary_y entry names the column its axis shows, as "
     "{\"type\": \"secondary_y\", \"field\": \"<column>\", \"mark\": \"line\"}; the columns are 'a', 'b', 'c'"),
    (lambda: render(ab(x=core.EncodingSpec("c", scale={"type": "band", "paddingInner": 1})), AB),
     "x.scale: paddingInner must be from 0 up to (not with) 1, got 1"),
    (lambda: render(ab(x=core.EncodingSpec("c", scale={"type": "point", "padding": -1})), AB),
     "x.scale: padding must be a finite number from 0, got -1"),
])
def test_messages_name_what_was_given_and_the_fix(make, text):
    with pytest.raises(ValueError) as info:
        make()
    assert str(info.value) == text


def unread_entries(spec, data=SALES, **kw):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        render(spec, data, **kw)
    found = [str(w.message) for w in caught if str(w.message).startswith("UnreadKeys")]
    assert len(found) <= 1
    return found[0].split('keys: "')[1].split('", advice')[0] if found else None


NOT_DRAWN = "a {} mark does not draw it"
POINT_NOT_DRAWN = ("'mark' in the chart (a chart with layers draws its layers alone, and none of them is a point: "
                   "add {\\\"mark\\\": \\\"point\\\"} to layers to draw its points)")


# Keys and channels nothing draws, named where they stand; a hint by spelling only when it is close.
@pytest.mark.parametrize("make, kw, entry", [
    (lambda: sales(mark_style={"colour": "red"}), {},
     "'colour' in mark_style (a mark's colour is its 'fill', and its outline's 'stroke')"),
    (lambda: sales(layers=[{"mark": "point", "data": "q"}]), {},
     "'data' in layers[0] (a layer draws a named transform output given as its 'data_source')"),
    (lambda: sales(x=core.EncodingSpec("x", axis={"format": ".2f"})), {},
     "'format' in x.axis (the labels take 'label_format' here, or the channel's own 'format')"),
    (lambda: core.ChartSpec.from_json('{"mark": "point", "encoding": {"x": {"field": "x"}, "y": {"field": "sales"}}, '
                                      '"tooltip_fields": [{"field": "x"}]}'), {},
     "'tooltip_fields' in the chart (a channel belongs in the chart's encoding: {\\\"encoding\\\": "
     "{\\\"tooltip_fields\\\": ...}})"),
    (lambda: sales(mark="bar", x="product", text="sales"), {},
     "'text' in the chart's encoding (a bar mark does not draw it: texts are drawn by a text or label layer over the "
     "marks)"),
    (lambda: sales(mark="arc", x="product", color="product", text="sales", coord={"kind": "polar", "theta": "y"}), {},
     "'text' in the chart's encoding (an arc mark does not draw it: texts are drawn by a text or label layer over "
     "the marks)"),
    (lambda: sales(mark="line", url="product"), {},
     "'url' in the chart's encoding (a line mark does not draw it: a url is the picture an image mark draws)"),
    (lambda: sales(mark="line", size="sales"), {}, "'size' in the chart's encoding (a line mark does not draw it)"),
    (lambda: sales(mark="tick", shape="product"), {}, "'shape' in the chart's encoding (a tick mark does not draw it)"),
    (lambda: sales(size="sales", layers=[{"mark": "line"}, {"mark": "rule", "encoding": {"y": {"field": "sales"}}}]),
     {}, f"{POINT_NOT_DRAWN}; 'size' in the chart's encoding (no layer's mark draws it: line, rule)"),
    (lambda: sales(layers=[{"mark": "point"}, {"mark": "line", "encoding": {"angle": {"field": "x"}}}]), {},
     "'angle' in layers[1].encoding (a line mark does not draw it)"),
    (lambda: sales(data="sales_2023"), {},
     "'data' in the chart (kept but not read: the chart draws the table given to the render, and 'sales_2023' names "
     "no other; draw a named transform output with a layer's data_source)"),
    (lambda: sales(), {"chart_config": {"axis_y": {"domain_min": 0, "nice": True}}},
     "'domain_min' in chart_config.axis_y (kept but not read: an axis shows its channel's scale; give it there, as "
     "EncodingSpec(field, scale={\\\"type\\\": \\\"linear\\\", \\\"domain\\\": [0, 50]})); 'nice' in "
     "chart_config.axis_y (kept but not read: an axis shows its channel's scale; give it there, as "
     "EncodingSpec(field, scale={\\\"type\\\": \\\"linear\\\", \\\"nice\\\": true}))"),
    (lambda: sales(color="product"), {"chart_config": {"legend": {"symbol_size": 400}}},
     "'symbol_size' in chart_config.legend (kept but not read: the layout places and sizes the legend and its symbols)"),
    (lambda: sales(color="product"), {"chart_config": {"legend": {"symbol_type": "diamond"}}},
     "'symbol_type' in chart_config.legend (kept but not read: 'diamond' is no legend symbol; one of circle, square, "
     "rect, line sets every entry's)"),
    (lambda: sales(color="product"), {"chart_config": {"legend": {"gradient_length": 60}}},
     "'gradient_length' in chart_config.legend (kept but not read: the chart has no colour bar, which only a "
     "continuous colour has)"),
    (lambda: sales(mark="bar", x="product", x2="x"), {},
     "'x2' in the chart's encoding (a bar on categories spans its band: x2 is read where x holds numbers)"),
    (lambda: sales(mark="bar", x="product", x2="x", coord="flip"), {},
     "'x2' in the chart's encoding (a bar on categories spans its band: x2 is read where x holds numbers)"),
    (lambda: sales(), {"chart_config": {"padding": {"auto": True}}},
     "'auto' in chart_config.padding (kept but not read: the layout fits the chart to the canvas inside the padding)"),
])
def test_what_nothing_draws_is_named(make, kw, entry):
    assert unread_entries(make(), **kw) == entry


KEPT = "kept but not read: "
FORMATTED = "x, y, color and size (their labels), text, tooltip and description (their texts)"
E = core.EncodingSpec


# A key that no channel of its name reads: the chart is drawn as without it, and the key is named.
@pytest.mark.parametrize("make, plain, entry", [
    (lambda: sales(size=E("sales", scheme="viridis")), lambda: sales(size="sales"),
     f"'scheme' in size ({KEPT}a scheme names the colours of the color channel)"),
    (lambda: sales(color=E("product", axis={"title": "T"})), lambda: sales(color="product"),
     f"'axis' in color ({KEPT}only x and y have an axis)"),
    (lambda: sales(angle=E("sales", legend={"title": "T"})), lambda: sales(angle="sales"),
     f"'legend' in angle ({KEPT}only color, size, shape, stroke_dash, opacity and stroke_width have a legend)"),
    (lambda: sales(shape=E("product", sort="descending")), lambda: sales(shape="product"),
     f"'sort' in shape ({KEPT}only x, y and color order their categories)"),
    (lambda: sales(size=E("sales", stack="normalize")), lambda: sales(size="sales"),
     f"'stack' in size ({KEPT}values stack along x or y, whose stack is read)"),
    (lambda: sales(x=E("x", impute={"value": 0})), lambda: sales(),
     f"'impute' in x ({KEPT}the y channel's impute fills the combinations the rows lack)"),
    (lambda: sales(layers=[{"mark": "point", "encoding": {"size": {"field": "sales", "scheme": "blues"}}}]),
     lambda: sales(layers=[{"mark": "point", "encoding": {"size": {"field": "sales"}}}]),
     f"'scheme' in layers[0].encoding.size ({KEPT}a scheme names the colours of the color channel)"),
    (lambda: sales(color="product", layers=[{"mark": "line", "encoding": {"y": {"field": "sales", "impute": {"value": 0}}}}]),
     lambda: sales(color="product", layers=[{"mark": "line", "encoding": {"y": {"field": "sales"}}}]),
     f"{POINT_NOT_DRAWN}; 'impute' in layers[0].encoding.y ({KEPT}the chart's own y channel's impute fills the "
     "combinations the rows lack, once for every layer)"),
    (lambda: sales(stroke_width=E("sales", "O")), lambda: sales(stroke_width="sales"),
     f"'type' in stroke_width ({KEPT}stroke_width reads its values as numbers, as a quantitative or temporal type "
     "says)"),
    (lambda: sales(mark="line", stroke_width=E("sales", scale={"type": "linear", "range": [1, 9]})),
     lambda: sales(mark="line", stroke_width="sales"),
     f"'scale' in stroke_width ({KEPT}a scale is read by x, y, color, size and opacity)"),
    (lambda: sales(mark="rule", x2=E("x", title="End")), lambda: sales(mark="rule", x2="x"),
     f"'title' in x2 ({KEPT}a title names the axis of x or y, the legend of color, size, shape, stroke_dash, opacity "
     "or stroke_width, or a tooltip's field)"),
    (lambda: sales(shape=E("product", format=".1f")), lambda: sales(shape="product"),
     f"'format' in shape ({KEPT}a format is read by {FORMATTED})"),
    (lambda: sales(href=E("product", format_type="time")), lambda: sales(href="product"),
     f"'format_type' in href ({KEPT}a format type is read with the format of {FORMATTED})"),
    (lambda: sales(layers=[{"mark": "point", "encoding": {"angle": {"field": "sales", "title": "T"}}}]),
     lambda: sales(layers=[{"mark": "point", "encoding": {"angle": {"field": "sales"}}}]),
     f"'title' in layers[0].encoding.angle ({KEPT}a title names the axis of x or y, the legend of color, size, "
     "shape, stroke_dash, opacity or stroke_width, or a tooltip's field)"),
    (lambda: sales(x=E("product", scale={"type": "point", "align": 0.2})),
     lambda: sales(x=E("product", scale={"type": "point"})),
     f"'align' in x.scale ({KEPT}a point scale spreads its points over the whole range, with no room left to align "
     "them)"),
])
def test_keys_no_channel_of_that_name_reads_are_named(make, plain, entry):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert render(make(), SALES) == render(plain(), SALES)
    assert unread_entries(make()) == entry


# Valid input: every option drawn, the chart differs from the chart without it, and no warning.
BANDS = core.ChartSpec(mark="bar", x="product", y="sales")
POINTS = core.ChartSpec(mark="point", x="product", y="sales")


def with_x(base, **scale):
    return core.ChartSpec(mark=base.mark, x=core.EncodingSpec("product", scale=scale), y="sales")


def q_legend(**legend):
    return sales(color=core.EncodingSpec("sales", legend=legend) if legend else "sales")


@pytest.mark.parametrize("plain, drawn, kw", [
    (BANDS, with_x(BANDS, type="band", paddingInner=0.6), {}),
    (with_x(BANDS, type="band"), with_x(BANDS, type="band", paddingOuter=0.6), {}),
    (with_x(BANDS, type="band"), with_x(BANDS, type="band", padding=0.6), {}),
    (with_x(BANDS, type="band", padding=0.5), with_x(BANDS, type="band", padding=0.5, align=0), {}),
    (POINTS, with_x(POINTS, type="point", padding=0.1), {}),
    (POINTS, with_x(POINTS, type="point", reverse=True), {}),
    (sales(), sales(), {"chart_config": {"axis_y": {"label_angle": 45}}}),
    (sales(), sales(), {"chart_config": {"axis_y": {"tick_count": 2}}}),
    (sales(), sales(), {"chart_config": {"axis": {"tick_count": 2}}}),
    (sales(color="product"), sales(color=core.EncodingSpec("product", legend={"titleFontSize": 24})), {}),
    (q_legend(), q_legend(label_format=".2f"), {}),
    (sales(color="product"), sales(color=core.EncodingSpec("product", scheme="viridis")), {}),
    (sales(size="sales"), sales(size=core.EncodingSpec("sales", legend={"title": "T"})), {}),
    (sales(shape="product"), sales(shape=core.EncodingSpec("product", legend={"title": "T"})), {}),
    (sales(color="product"), sales(color=core.EncodingSpec("product", sort="descending")), {}),
    (sales(), sales(y=core.EncodingSpec("sales", axis={"title": "T"})), {}),
    (sales(color="sales"), sales(color="sales"), {"chart_config": {"color": {"scheme": "magma"}}}),
    (sales(size="sales"), sales(size=E("sales", scale={"type": "linear", "range": [10, 400]})), {}),
    (sales(size="sales"), sales(size=E("sales", format=".2f")), {}),
    (sales(mark="text", text="x"), sales(mark="text", text=E("x", format_type="time")), {}),
    (sales(mark="text", text="x"), sales(mark="text", text=E("x", "T")), {}),
    (sales(description="sales"), sales(description=E("sales", format=".2f")), {}),
    (sales(tooltip_fields='[{"field": "x"}]'), sales(tooltip_fields='[{"field": "x", "formatType": "time"}]'), {}),
])
def test_documented_options_draw(plain, drawn, kw):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert render(drawn, SALES, **kw) != render(plain, SALES)


PRODUCTS = ["a", "b", "c", "d"]


# The bands and points of a chart's band and point scales are those of the BandScale and
# PointScale classes over the plot's width.
@pytest.mark.parametrize("scale", [
    {"type": "band"}, {"type": "band", "paddingInner": 0.6}, {"type": "band", "paddingOuter": 1.5},
    {"type": "band", "padding": 0.3, "align": 0}, {"type": "band", "paddingInner": 0.2, "paddingOuter": 0, "align": 1},
])
def test_bars_fill_the_bands_of_their_scale(scale):
    root = tree(render(with_x(BANDS, **scale), SALES))
    x0, _, w, _ = plot_rect(root)
    kw = {"padding": scale.get("padding", 0.1), "padding_inner": scale.get("paddingInner"),
          "padding_outer": scale.get("paddingOuter"), "align": scale.get("align", 0.5)}
    band = core.BandScale(domain=PRODUCTS, range=[x0, x0 + w], **kw)
    bars = sorted(marks(root, "rect"), key=lambda r: f(r, "x"))
    assert [f(r, "x") for r in bars] == pytest.approx([band.scale(p) for p in PRODUCTS], abs=1e-3)
    assert {round(f(r, "width"), 3) for r in bars} == {round(band.bandwidth(), 3)}


@pytest.mark.parametrize("scale", [{"type": "point", "padding": 0.1}, {"type": "point", "padding": 2, "reverse": True},
                                   {"type": "point", "padding": 0.5, "reverse": True}])
def test_points_stand_where_their_scale_puts_them(scale):
    root = tree(render(with_x(POINTS, **scale), SALES))
    x0, _, w, _ = plot_rect(root)
    points = core.PointScale(domain=PRODUCTS, range=[x0, x0 + w], padding=scale["padding"],
                             reverse=scale.get("reverse", False))
    # (the circles in row order: a, b, c, d)
    assert [f(c, "cx") for c in marks(root, "circle")] == pytest.approx([points.scale(p) for p in PRODUCTS], abs=1e-3)


def test_a_continuous_scheme_colours_categories_evenly_along_it(testing):
    # (evenly along the stretch of the scheme that stands out from the page, as a continuous colour draws)
    cm = pytest.importorskip("matplotlib").colormaps
    for name in ("viridis", "magma"):
        root = tree(render(sales(mark="bar", x="product", color=core.EncodingSpec("product", scheme=name)), SALES))
        fills = [r.get("fill") for r in marks(root, "rect")]
        low, _, _, high = testing.scheme_stretch(name, "#faf7f2")
        want = [cm[name](low + (i + 0.5) / 4 * (high - low)) for i in range(4)]
        for got, (r, g, b, _) in zip(fills, want):
            rgb = [int(got[k:k + 2], 16) for k in (1, 3, 5)]
            assert max(abs(c - round(255 * v)) for c, v in zip(rgb, (r, g, b))) <= 4, (name, got)


def test_a_rule_with_both_ends_runs_between_them():
    data = pa.table({"x": [10.0, 80.0], "y": [1.0, 5.0], "x2": [90.0, 20.0], "y2": [3.0, 4.0]})
    root = tree(render(core.ChartSpec(mark="rule", x="x", y="y", x2="x2", y2="y2"), data))
    lines = marks(root, "line")
    assert len(lines) == 2
    for l in lines:
        assert f(l, "x1") != f(l, "x2") and f(l, "y1") != f(l, "y2")
    # the first runs right and down the page (y 1 to 3 rises less than the plot's top), the second left
    assert f(lines[0], "x2") > f(lines[0], "x1") and f(lines[1], "x2") < f(lines[1], "x1")


@pytest.mark.parametrize("one, other", [
    (core.EncodingSpec("product", scheme="viridis"), core.EncodingSpec("product", scheme="VIRIDIS")),
    (core.EncodingSpec("product", scheme="tableau10"), core.EncodingSpec("product", scheme="Tableau10")),
    (core.EncodingSpec("sales", scheme="blues"), core.EncodingSpec("sales", scheme="Blues")),
    (core.EncodingSpec("sales", scheme="magma"), {"color": {"scheme": "magma"}}),
])
def test_a_scheme_name_reads_alike_in_any_case_and_place(one, other):
    config = other if isinstance(other, dict) else None
    other = core.EncodingSpec("sales") if config else other
    assert render(sales(color=one), SALES) == render(sales(color=other), SALES, chart_config=config)
