"""A gallery of charts rendered by render_svg from built-in example data, one SVG file each.

Every mark and guide that render_svg draws appears at least once: points with categorical,
continuous, size and shape legends; lines (straight and stepped) on a time axis; areas with a
band (a fitted line with its confidence band); vertical, horizontal, interval (Gantt) and polar
bars; rules, ticks and segments; layers; facets
with shared and independent axes; a log axis; the chart configuration (tick values, palette,
grid bands); tooltips and links; annotations of every kind, a broken axis (linear and log), an
inset chart tied to the point it magnifies, and a secondary y axis."""
import math
import pathlib
import random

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
