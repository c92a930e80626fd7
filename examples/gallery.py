"""A gallery of charts rendered by render_svg from built-in example data, one SVG file each.

Every mark and guide that render_svg draws appears at least once: points with categorical,
continuous, size and shape legends; lines (straight and stepped) on a time axis; areas with a
band (a fitted line with its confidence band); vertical, horizontal, interval (Gantt) and polar
bars; stacked (zero, normalized, centred), dodged and jittered marks; rules, ticks and
segments; text on bars and placed labels; a raster image and pictures; ribbons; polygons;
heat-map cells, extent rectangles and range bars; pie, donut and radial category arcs;
geographic shapes under two map projections; layers; facets with shared and independent axes,
wrapped and in a grid; a log axis; the chart configuration (tick values, palette, grid bands);
tooltips and links; annotations of every kind, a broken axis (linear and log), an inset chart
tied to the point it magnifies, and a secondary y axis."""
import base64
import json
import math
import pathlib
import random
import struct
import zlib

import pyarrow as pa
import pyarrow.compute as pc

import tarvex._core as core


def chart(**kw):
    return core.ChartSpec(**kw)


def enc(field, type_=None, **kw):
    return core.EncodingSpec(field, type_, **kw)


# ---------------------------------------------------------------- example data (seeded)
def penguins():
    rng = random.Random(3)
    rows = {"species": [], "island": [], "bill_length_mm": [], "flipper_length_mm": [], "body_mass_g": []}
    for species, island, bill, flipper, mass in (("Adelie", "Torgersen", 38.8, 190, 3700),
                                                 ("Chinstrap", "Dream", 48.8, 196, 3730),
                                                 ("Gentoo", "Biscoe", 47.5, 217, 5080)):
        for _ in range(40):
            rows["species"].append(species)
            rows["island"].append(island)
            rows["bill_length_mm"].append(round(rng.gauss(bill, 2.8), 1))
            rows["flipper_length_mm"].append(round(rng.gauss(flipper, 6.5), 1))
            rows["body_mass_g"].append(round(rng.gauss(mass, 420)))
    return pa.table(rows)


def mean_masses():
    """Mean body mass of each species on each island (grams, rounded), for a heat map."""
    rng = random.Random(5)
    rows = {"species": [], "island": [], "mass": []}
    for species, mass in (("Adelie", 3700), ("Chinstrap", 3730), ("Gentoo", 5080)):
        for island, shift in (("Biscoe", 150), ("Dream", -80), ("Torgersen", 0)):
            rows["species"].append(species)
            rows["island"].append(island)
            rows["mass"].append(float(round(rng.gauss(mass + shift, 120))))
    return pa.table(rows)


def temperatures():
    """Monthly mean temperature of three cities over two years (timestamps)."""
    import datetime as dt

    months = [dt.datetime(2022 + m // 12, m % 12 + 1, 1) for m in range(24)]
    cities = {"Oslo": (6.0, 9.5), "Lima": (19.5, 3.0), "Pune": (25.0, 4.0)}
    t, city, temp, low, high = [], [], [], [], []
    for name, (mean, swing) in cities.items():
        for i, m in enumerate(months):
            v = mean + swing * math.sin((i - 3) / 12 * 2 * math.pi)
            t.append(m)
            city.append(name)
            temp.append(round(v, 1))
            low.append(round(v - 2.5, 1))
            high.append(round(v + 2.5, 1))
    return pa.table({"month": pa.array(t, pa.timestamp("ms")), "city": city, "temp_c": temp,
                     "low_c": low, "high_c": high})


def budget():
    return pa.table({"department": ["Research", "Sales", "Support", "Marketing", "Legal", "Operations"],
                     "change_pct": [12.5, -4.0, 6.25, -9.5, 1.5, 3.0]})


def events():
    rng = random.Random(11)
    start = [round(rng.uniform(0, 80), 1) for _ in range(12)]
    return pa.table({"task": [f"task {i:02d}" for i in range(12)], "start": start,
                     "end": [s + round(rng.uniform(4, 20), 1) for s in start],
                     "lane": [float(i) for i in range(12)]})


def wind():
    return pa.table({"direction": ["N", "NE", "E", "SE", "S", "SW", "W", "NW"],
                     "speed": [8.0, 5.5, 3.0, 4.5, 7.0, 11.0, 13.5, 9.0]})


def tiny_png(rgb, size=8):
    """A solid square PNG as a data URL (built here, so the examples need no imaging library)."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * size for _ in range(size))
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    return "data:image/png;base64," + base64.b64encode(png).decode()


def hexagons():
    """Hexagonal tiles as polygon vertices, one id per tile, coloured by a value."""
    rows = {"id": [], "x": [], "y": [], "value": []}
    tile = 0
    for col in range(7):
        for row in range(5):
            cx, cy = col * 1.5, row * math.sqrt(3) + (col % 2) * math.sqrt(3) / 2
            value = math.sin(cx / 3) + math.cos(cy / 2)
            for k in range(6):
                a = math.pi / 3 * k
                rows["id"].append(tile)
                rows["x"].append(cx + math.cos(a))
                rows["y"].append(cy + math.sin(a))
                rows["value"].append(value)
            tile += 1
    return pa.table(rows)


def world_shapes():
    """A graticule, a few island-like shapes and city points as GeoJSON geometries."""
    geometries = [{"type": "MultiLineString", "coordinates":
                   [[[lon, lat] for lat in range(-90, 91, 5)] for lon in range(-180, 181, 30)]
                   + [[[lon, lat] for lon in range(-180, 181, 5)] for lat in range(-60, 61, 30)]}]
    for lon0, lat0, rx, ry in ((-100, 45, 28, 14), (20, 5, 18, 28), (90, 45, 45, 15), (135, -25, 16, 10)):
        ring = [[lon0 + rx * math.cos(t / 20 * 2 * math.pi) * (1 + 0.15 * math.sin(3 * t)),
                 lat0 + ry * math.sin(t / 20 * 2 * math.pi)] for t in range(20)]
        geometries.append({"type": "Polygon", "coordinates": [ring + [ring[0]]]})
    geometries.append({"type": "MultiPoint", "coordinates": [[-74, 40.7], [2.35, 48.9], [139.7, 35.7],
                                                             [-43.2, -22.9], [151.2, -33.9]]})
    return pa.table({"__geometry__": [json.dumps(g) for g in geometries]})


def usa_outline():
    """The corners of the lower 48, Alaska and Hawaii under the composite United States projection."""
    shapes = [[[-124, 48], [-95, 49], [-67, 45], [-80, 25], [-97, 26], [-117, 32], [-124, 48]],
              [[-168, 66], [-141, 70], [-141, 60], [-165, 54], [-168, 66]],
              [[-160, 22], [-155, 20], [-155.5, 19], [-160, 22]]]
    return pa.table({"__geometry__": [json.dumps({"type": "Polygon", "coordinates": [s]}) for s in shapes]})


def sales():
    """Quarterly sales of three products in two regions."""
    rng = random.Random(5)
    rows = {"quarter": [], "product": [], "region": [], "sales": []}
    for region, scale in (("North", 1.0), ("South", 0.7)):
        for product, base in (("Tents", 40.0), ("Boots", 25.0), ("Stoves", 12.0)):
            for q in range(4):
                rows["quarter"].append(f"Q{q + 1}")
                rows["product"].append(product)
                rows["region"].append(region)
                rows["sales"].append(round(scale * base * (1 + 0.25 * math.sin(q + len(product))) + rng.uniform(0, 6), 1))
    return pa.table(rows)


def streams():
    """Weekly listeners of four genres (for a centred stack)."""
    weeks, genre, listeners = [], [], []
    for g, (peak, width, size) in {"folk": (8, 6, 30.0), "jazz": (20, 8, 22.0), "ska": (32, 5, 18.0),
                                   "dub": (26, 12, 14.0)}.items():
        for w in range(40):
            weeks.append(float(w))
            genre.append(g)
            listeners.append(round(2 + size * math.exp(-((w - peak) / width) ** 2), 2))
    return pa.table({"week": weeks, "genre": genre, "listeners": listeners})


# ---------------------------------------------------------------- the charts
def gallery():
    p = penguins()
    temps = temperatures()
    yield "points_categorical", chart(
        mark="point", x=enc("bill_length_mm", title="Bill length (mm)"), y=enc("body_mass_g", title="Body mass (g)"),
        color="species", title={"text": "Penguins", "subtitle": "bill length against body mass"}), p, {}
    yield "points_colorbar", chart(
        mark="point", x="flipper_length_mm", y="bill_length_mm", color=enc("body_mass_g", scheme="viridis")), p, {}
    yield "points_size_shape", chart(
        mark="point", x="flipper_length_mm", y="body_mass_g", size="bill_length_mm", shape="island",
        mark_style={"opacity": 0.8}), p, {}
    yield "lines_time", chart(mark="line", x=enc("month", "temporal"), y=enc("temp_c", title="°C"), color="city",
                              title={"text": "Monthly mean temperature"}), temps, {}
    yield "lines_step", chart(mark="line", x=enc("month", "temporal"), y="temp_c", color="city",
                              mark_style={"interpolate": "step-after", "stroke_width": 2}), temps, {}
    yield "area_band_with_line", chart(
        mark="area", x=enc("month", "temporal"), y="temp_c", color="city",
        layers=[{"mark": "area", "encoding": {"y": {"field": "high_c"}, "y2": {"field": "low_c"}}},
                {"mark": "line", "encoding": {"y": {"field": "temp_c"}}}]), temps, {}
    yield "bars_signed", chart(mark="bar", x=enc("department", sort="-y"), y=enc("change_pct", title="change (%)"),
                               title={"text": "Budget change by department"}), budget(), {}
    yield "bars_horizontal", chart(mark="bar", x="change_pct", y=enc("department", sort="ascending"),
                                   color="department"), budget(), {}
    yield "bars_gantt", chart(mark="bar", x=enc("start", title="day"), x2="end", y=enc("task", title=""),
                              tooltip="task", mark_style={"corner_radius": 3}), events(), {}
    yield "bars_interval", chart(mark="bar", x="bill_length_mm", y="body_mass_g"), pa.table(
        {"bill_length_mm": [35.0, 40.0, 45.0, 50.0, 55.0], "body_mass_g": [3400.0, 3900.0, 4700.0, 5000.0, 4300.0]}), {}
    yield "bars_polar", chart(mark="bar", x="direction", y="speed", coord={"kind": "polar", "inner_radius": 20}),\
        wind(), {}
    yield "rules_over_points", chart(
        mark="point", x="bill_length_mm", y="body_mass_g", color="species",
        layers=[{"mark": "point"},
                {"mark": "rule", "encoding": {"y": {"field": "body_mass_g"}}, "data_source": "heavy"}],
        transforms=[core.DataFilter("datum.body_mass_g > 5800", name="heavy")]), p, {}
    yield "smooth_band", chart(
        mark="point", x="flipper_length_mm", y="bill_length_mm",
        transforms=[core.Smooth("flipper_length_mm", "bill_length_mm", method="linear", name="fit")],
        layers=[{"mark": "point"},
                {"mark": "area", "data_source": "fit",
                 "encoding": {"x": {"field": "x"}, "y": {"field": "ci_upper"}, "y2": {"field": "ci_lower"}}},
                {"mark": "line", "data_source": "fit", "encoding": {"x": {"field": "x"}, "y": {"field": "y"}}}]),\
        p, {}
    yield "ticks_strip", chart(mark="tick", x="body_mass_g", y="species"), p, {}
    yield "segments", chart(mark="segment", x="start", y="lane", x2="end", y2="lane",
                            mark_style={"stroke_width": 4, "stroke_cap": "round"}), events(), {}
    yield "facets_shared", chart(mark="point", x="bill_length_mm", y="body_mass_g", color="species",
                                 facet={"field": "island", "mode": {"kind": "wrap", "ncols": 3}}), p, \
        {"viewport": (760.0, 320.0)}
    yield "facets_independent_y", chart(
        mark="line", x=enc("month", "temporal"), y="temp_c", color="city",
        facet={"field": "city", "mode": {"kind": "wrap", "ncols": 3}, "resolve": {"x": "shared", "y": "independent"}}),\
        temps, {"viewport": (760.0, 300.0)}
    yield "bars_stacked", chart(mark="bar", x="quarter", y=enc("sales", title="sales (k)"), color="product",
                                position={"type": "stack"}, title={"text": "Sales by quarter"}), sales(), {}
    yield "bars_stacked_normalized", chart(
        mark="bar", x="quarter", y=enc("sales", title="share of sales"), color="product",
        position={"type": "stack", "offset": "normalize"}), sales(), {}
    yield "bars_stacked_flipped", chart(mark="bar", x="quarter", y="sales", color="product",
                                        position={"type": "stack"}, coord="flip"), sales(), {}
    yield "bars_dodged", chart(mark="bar", x="quarter", y="sales", color="product",
                               position={"type": "dodge", "padding": 0.05},
                               transforms=[core.DataFilter("datum.region == 'North'")]), sales(), {}
    yield "area_stacked_centre", chart(mark="area", x="week", y="listeners", color="genre",
                                       position={"type": "stack", "offset": "center"},
                                       title={"text": "Listeners by genre"}), streams(), {}
    yield "points_jittered", chart(mark="point", x="species", y="body_mass_g", color="species",
                                   position={"type": "jitter", "axis": "x", "width": 0.6, "seed": 1},
                                   mark_style={"opacity": 0.7}), p, {}
    yield "facets_stacked", chart(
        mark="bar", x="quarter", y="sales", color="product", position={"type": "stack"},
        facet={"field": "region", "mode": {"kind": "wrap", "ncols": 2}}), sales(), {"viewport": (700.0, 340.0)}
    yield "facets_grid", chart(
        mark="bar", x="quarter", y="sales", color="product",
        facet={"field": "region", "row": "product", "mode": {"kind": "grid", "nrows": 3, "ncols": 2}}), sales(), \
        {"viewport": (640.0, 560.0)}
    yield "log_axis", chart(mark="point", x=enc("x", scale={"type": "log"}), y="y"), pa.table(
        {"x": [10.0 ** (i / 4) for i in range(20)], "y": [float(i * i) for i in range(20)]}), {}
    yield "chart_config", chart(mark="point", x="bill_length_mm", y="body_mass_g", color="species",
                                title={"text": "Configured"}), p, {
        "chart_config": {"axis_x": {"tick_values": [35, 40, 45, 50, 55]},
                         "grid": {"band_colors": ["#f1efe9", "transparent"]},
                         "color": {"range": ["#0f766e", "#b45309", "#7c3aed"]},
                         "legend": {"orient": "bottom"},
                         "title": {"font_size": 18, "color": "#0f766e"}},
        "theme": {"background": "#ffffff"}}
    yield "text_on_bars", chart(
        mark="bar", x=enc("department", sort="-y"), y="change_pct",
        layers=[{"mark": "bar"},
                {"mark": "text", "encoding": {"text": {"field": "change_pct", "format": "+.1f"}},
                 "mark_style": {"dy": -6, "font_size": 10}}]), budget(), {}
    yield "labels", chart(mark="point", x="flipper_length_mm", y="bill_length_mm",
                          layers=[{"mark": "point"},
                                  {"mark": "label", "data_source": "biggest",
                                   "encoding": {"x": {"field": "flipper_length_mm"},
                                                "y": {"field": "bill_length_mm"}, "text": {"field": "island"}},
                                   "mark_style": {"leader_line": True, "font_size": 10}}],
                          transforms=[core.DataFilter("datum.body_mass_g > 5450", name="biggest")]), p, {}
    yield "raster_density", chart(
        mark="image", x="x_min", x2="x_max", y="y_min", y2="y_max", mark_style={"cmap": "magma"},
        transforms=[core.Raster("flipper_length_mm", "bill_length_mm", aggregate="density", resolution=(48, 32))]),\
        p, {}
    yield "pictures", chart(mark="image", x="x", y="y", url="icon", mark_style={"width": 18, "height": 18}), pa.table(
        {"x": [1.0, 2.0, 3.0, 4.0], "y": [2.0, 3.5, 1.5, 3.0],
         "icon": [tiny_png(c) for c in ((37, 99, 235), (220, 38, 38), (22, 163, 74), (234, 179, 8))]}), {}
    yield "ribbons", chart(mark="ribbon", x=enc("month", "temporal"), y="low_c", y2="high_c", color="city",
                           layers=[{"mark": "ribbon"}, {"mark": "line", "encoding": {"y": {"field": "temp_c"}}}]),\
        temps, {}
    yield "polygons_hexagons", chart(mark="polygon", x="x", y="y", color=enc("value", scheme="viridis"),
                                     mark_style={"detail": "id", "cmap": "viridis", "opacity": 0.9,
                                                 "stroke": "#ffffff", "stroke_width": 1}), hexagons(), {}
    yield "rect_heatmap", chart(mark="rect", x="island", y="species", color="mass", text="mass"), mean_masses(), {}
    yield "rect_ranges", chart(mark="rect", x=enc("start", title="day"), x2="end", y=enc("task", title=""),
                               mark_style={"band_size": 0.8, "corner_radius": 2}), events(), {}
    yield "arc_pie", chart(mark="arc", x="direction", y="speed", color="direction",
                           coord={"kind": "polar", "theta": "y", "pad_angle": 0.02}), wind(), {}
    yield "arc_radial", chart(mark="arc", x=enc("direction", "nominal"), y="speed", color="speed",
                              coord={"kind": "polar", "theta": "x", "inner_radius": 30, "pad_angle": 0.04}),\
        wind(), {}
    yield "geo_world", chart(mark="geoshape", coord={"kind": "geo", "projection": "natural_earth"},
                             mark_style={"fill": "#0f766e", "stroke": "#94a3b8", "stroke_width": 0.8}),\
        world_shapes(), {}
    yield "geo_albers_usa", chart(mark="geoshape", coord={"kind": "geo", "projection": "albers_usa"},
                                  mark_style={"fill": "#0f766e", "stroke": "#134e4a"}), usa_outline(), {}
    yield "tooltips_links", chart(mark="point", x="start", y="lane", tooltip_fields='[{"field": "task"}, '
                                  '{"field": "start", "format": ".1f"}]', href="link"), events().append_column(
        "link", pa.array([f"https://example.org/task/{i}" for i in range(12)])), {}


def requests():
    """Daily requests of a service, with one day of an incident far above the rest."""
    rng = random.Random(11)
    days = [float(d) for d in range(1, 31)]
    load = [round(900 + 120 * math.sin(d / 4) + rng.gauss(0, 40)) for d in range(1, 31)]
    load[17] = 9800
    errors = [round(max(0.0, 0.4 + 0.2 * math.cos(d / 5) + rng.gauss(0, 0.05)), 2) for d in range(1, 31)]
    errors[17] = 3.1
    return pa.table({"day": days, "requests": [float(v) for v in load], "error_pct": errors})


PNG_DOT = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAAeUlEQVR42mNgoBAw4pLgL8v7j8z/"
           "2DWJkSgD0DWiA3SDmEjRjE0NEymasallwqfwQ+dEhg+dE/EaxoTLdmSN2AyB6WHCZTMxYgS9QAzAaoBAeT5RYnADsCUSZA3YNMP0"
           "sOBzHi5bsXoBV1IllBqZiEnv+NRQnJkoBgC1bzUmAE39WwAAAABJRU5ErkJggg==")


def decorations():
    """The chart configuration's annotations and structural elements."""
    p = penguins()
    r = requests()
    yield "annotations", chart(mark="point", x="bill_length_mm", y="body_mass_g", color="species"), p, {
        "chart_config": {"annotations": [
            {"type": "span", "axis": "x", "start": 44, "end": 50, "fill": "#fde68a", "opacity": 0.35,
             "label": "long bills", "label_position": "top"},
            {"type": "span", "axis": "y", "start": 5450, "end": 5800, "fill": "#bfdbfe", "label": "heavy",
             "label_position": "bottom"},
            {"type": "rect", "x1": 35, "y1": 3200, "x2": 41, "y2": 4200, "fill": "none", "stroke": "#0f766e",
             "opacity": 0.0, "corner_radius": 6},
            {"type": "arrow", "x": {"norm": 0.15}, "y": {"norm": 0.12}, "x2": 38.5, "y2": 4250, "stroke": "#0f766e",
             "head_size": 9},
            {"type": "text", "x": {"norm": 0.15}, "y": {"norm": 0.1}, "text": "Adelie cluster", "color": "#0f766e",
             "anchor": "middle", "baseline": "bottom", "font_size": 13},
            {"type": "line", "x1": {"norm": 0}, "y1": 4200, "x2": {"norm": 1}, "y2": 4200, "stroke": "#9ca3af",
             "dash": [5, 4], "stroke_width": 1},
            {"type": "bracket", "x1": 46.5, "y1": 5300, "x2": 50.5, "y2": 5300, "label": "Gentoo", "direction": "up"},
            {"type": "callout", "x": 52, "y": 3900, "text": "Chinstrap", "text_x": 55, "text_y": 3300,
             "border_radius": 4, "arrow": "straight"},
            {"type": "image", "x": {"norm": 0.98}, "y": {"px": 40}, "width": 16, "height": 16, "src": PNG_DOT,
             "anchor": "end"}]}}
    yield "broken_axis", chart(mark="line", x="day", y="requests"), r, {
        "chart_config": {"structural": [{"type": "break_axis", "axis": "y", "gaps": [[1400, 9400]],
                                         "break_style": "zigzag"}],
                         "axis_y": {"tick_values": [800, 1000, 1200, 9600, 9800]},
                         "annotations": [{"type": "text", "x": 18, "y": 9800, "dy": -8, "text": "incident",
                                          "baseline": "bottom"}]}}
    yield "broken_log_axis", chart(mark="point", x="x", y=enc("y", scale={"type": "log"})), pa.table(
        {"x": [float(i) for i in range(16)], "y": [10.0 ** (i / 3) if i < 8 else 10.0 ** (i / 3 + 3) for i in range(16)]}
    ), {"chart_config": {"structural": [{"type": "break_axis", "axis": "y", "gaps": [[200, 100000]],
                                         "break_style": "wave", "break_size": 14}]}}
    detail = core.render_svg(chart(mark="point", x="bill_length_mm", y="body_mass_g", color="species",
                                   title={"text": "Dream island"}),
                             p.filter(pc.equal(p["island"], "Dream")), viewport=(320.0, 240.0),
                             config={"embed_fonts": False}, theme={"background": "#ffffff"})
    yield "inset", chart(mark="point", x="bill_length_mm", y="body_mass_g", color="species"), p, {
        "chart_config": {"structural": [{"type": "inset", "svg": detail, "bounds": [0.02, 0.03, 0.42, 0.43],
                                         "connect_to": [48.8, 3730], "shadow": True, "background": "#ffffff"}]}}
    yield "secondary_y", chart(mark="bar", x="day", y="requests"), r.filter(pc.not_equal(r["day"], 18.0)), {
        "chart_config": {"structural": [{"type": "secondary_y", "field": "error_pct", "mark": "line",
                                         "color": "#b91c1c"}],
                         "annotations": [{"type": "text", "x": {"norm": 0.99}, "y": {"px": 6}, "text": "errors %",
                                          "anchor": "end", "baseline": "top", "color": "#b91c1c"}]}}


def main(out: pathlib.Path):
    folder = out / "gallery"
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    for name, spec, data, kw in [*gallery(), *decorations()]:
        viewport = kw.pop("viewport", (560.0, 360.0))
        svg = core.render_svg(spec, data, viewport=viewport, **kw)
        path = folder / f"{name}.svg"
        path.write_text(svg)
        written.append(path.name)
    print(f"== gallery: {len(written)} charts in {folder}: {', '.join(written)}")


if __name__ == "__main__":
    main(pathlib.Path(__file__).resolve().parent.parent / "out")
