"""The demo: Arrow data through the engine and back, from pyarrow, Polars and a stream."""
import pathlib

import polars as pl
import pyarrow as pa

import tarvex._core as core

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
    (OUT / "demo.txt").write_text("process_batch demo ran\n")


if __name__ == "__main__":
    main()
