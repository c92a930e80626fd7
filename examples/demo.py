"""The demo: Arrow data through the engine and back, from pyarrow, Polars and a stream; a chart
description, its layout and its SVG; and a gallery of charts (examples/gallery.py) in out/gallery."""
import pathlib
import sys

import polars as pl
import pyarrow as pa

import tarvex._core as core

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gallery  # noqa: E402

OUT = pathlib.Path(__file__).resolve().parent.parent / "out"


def show(title, reader):
    table = pa.table(reader)
    print(f"== {title}: {table.num_rows} rows, columns {table.column_names}")
    print(table.slice(0, 3).to_pydict())
    return table


def main():
    OUT.mkdir(exist_ok=True)
    penguins = pa.table(
        {
            "species": ["Adelie", "Adelie", "Gentoo", "Chinstrap", "Gentoo"],
            "bill_length_mm": [39.1, 39.5, 46.1, 46.5, 50.0],
            "body_mass_g": pa.array([3750, 3800, 4500, 3500, 5700], pa.int32()),
        }
    )
    show("pyarrow table", core.process_batch(penguins))

    frame = pl.DataFrame({"city": ["Oslo", "Lima", "Pune"], "temp_c": [4.5, 19.0, 31.2]})
    back = pl.DataFrame(core.process_batch(frame))
    print("== polars frame:", back.columns, back.shape)

    schema = pa.schema([("t", pa.timestamp("ms")), ("v", pa.float64())])
    batches = [
        pa.record_batch({"t": pa.array([i * 1000 + j for j in range(4)], pa.timestamp("ms")),
                         "v": [float(i * 4 + j) for j in range(4)]}, schema=schema)
        for i in range(3)
    ]
    stream = pa.RecordBatchReader.from_batches(schema, batches)
    out = pa.RecordBatchReader.from_stream(core.process_batch(stream))
    sizes = [b.num_rows for b in out]
    print(f"== multi-batch stream: {len(sizes)} batches of {sizes} rows, schema {out.schema.names}")

    # A chart description, its JSON form and its layout (no rendering yet).
    chart = core.ChartSpec(
        mark="point",
        x=core.EncodingSpec("bill_length_mm", "Q", title="Bill length (mm)"),
        y=core.EncodingSpec("body_mass_g", "Q", scale={"type": "linear", "zero": False}),
        color="species",
        transforms=[core.DataFilter("datum.body_mass_g > 3600"),
                    core.DataCalculate("datum.body_mass_g / 1000", "mass_kg")],
        title={"text": "Penguins", "subtitle": "bill length and body mass"},
    )
    print("== chart:", chart)
    (OUT / "chart.json").write_text(chart.to_json())
    x_scale = core.LinearScale(domain=[39.1, 50.0], range=[0.0, 480.0], nice=True)
    y_scale = core.LinearScale(domain=[3500, 5700], range=[320.0, 0.0], nice=True)
    x_labels = [f"{t:g}" for t in x_scale.ticks(6)]
    y_labels = [f"{t:g}" for t in y_scale.ticks(5)]
    print("== x ticks:", x_labels, " y ticks:", y_labels)
    layout = core.compute_layout(chart, viewport=(640.0, 400.0), x_tick_labels=x_labels, y_tick_labels=y_labels,
                                 x_title="Bill length (mm)", y_title="Body mass (g)",
                                 legend_entries=[("Adelie", "circle"), ("Chinstrap", "circle"), ("Gentoo", "circle")])
    plot = layout["panels"][0]["plot_area"]
    print(f"== layout: plot area at ({plot['x']:.1f}, {plot['y']:.1f}), {plot['w']:.1f} x {plot['h']:.1f}")
    import json

    (OUT / "layout.json").write_text(json.dumps(layout, indent=1))
    print(f"wrote {OUT / 'chart.json'} and {OUT / 'layout.json'}")

    # The chart rendered, and a gallery of every mark and guide render_svg draws.
    (OUT / "chart.svg").write_text(core.render_svg(chart, penguins, viewport=(640.0, 400.0)))
    print(f"wrote {OUT / 'chart.svg'}")
    gallery.main(OUT)


if __name__ == "__main__":
    main()
