"""A gallery of charts rendered by render_svg from built-in example data, one SVG file each.

Every mark and guide that render_svg draws appears at least once: points with categorical,
continuous, size and shape legends; lines (straight and stepped) on a time axis; areas with a
band (a fitted line with its confidence band); vertical, horizontal, interval (Gantt) and polar
bars; stacked (zero, normalized, centred), dodged and jittered marks; rules, ticks and
segments; layers; facets with shared and independent axes, wrapped and in a grid; a log axis; the chart configuration (tick values, palette,
grid bands); tooltips and links."""
import math
import pathlib
import random

import pyarrow as pa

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
    yield "tooltips_links", chart(mark="point", x="start", y="lane", tooltip_fields='[{"field": "task"}, '
                                  '{"field": "start", "format": ".1f"}]', href="link"), events().append_column(
        "link", pa.array([f"https://example.org/task/{i}" for i in range(12)])), {}


def main(out: pathlib.Path):
    folder = out / "gallery"
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    for name, spec, data, kw in gallery():
        viewport = kw.pop("viewport", (560.0, 360.0))
        svg = core.render_svg(spec, data, viewport=viewport, **kw)
        path = folder / f"{name}.svg"
        path.write_text(svg)
        written.append(path.name)
    print(f"== gallery: {len(written)} charts in {folder}: {', '.join(written)}")


if __name__ == "__main__":
    main(pathlib.Path(__file__).resolve().parent.parent / "out")
