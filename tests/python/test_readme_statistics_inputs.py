"""The README's first example, run as it stands, and its ways of handing pyarrow and Polars data to
the statistics functions, each tried."""
import pathlib
import re

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest
from sklearn.metrics import roc_auc_score

import tarvex

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def test_the_readme_example_draws_a_png(tmp_path, monkeypatch):
    text = README.read_text()
    what = text[text.index("## What it does"):]
    code = re.search(r"```python\n(.*?)```", what, re.S).group(1)
    monkeypatch.chdir(tmp_path)
    exec(compile(code, "README.md", "exec"), {})
    (png,) = tmp_path.glob("*.png")
    data = png.read_bytes()
    assert data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 2000


A = [1.0, 2.0, 3.0, 4.0, 5.5, 0.5]
B = [2.0, 1.0, 4.0, 3.0, 6.0, 1.5]
Y = [0.0, 1.0, 0.0, 1.0, 1.0, 0.0]
TABLE = pa.table({"a": A, "b": B, "y": Y})
FRAME = pl.DataFrame({"a": A, "b": B, "y": Y})
# a frame of two chunks, as concatenation leaves it
CHUNKED = pl.concat([FRAME.head(3), FRAME.tail(3)], rechunk=False)


@pytest.mark.parametrize("table", [
    lambda: pa.record_batch({"a": A, "b": B}),
    lambda: TABLE.select(["a", "b"]).combine_chunks().to_batches()[0],
    lambda: pa.concat_tables([TABLE.slice(0, 2), TABLE.slice(2)]).select(["a", "b"]).combine_chunks().to_batches()[0],
    lambda: FRAME.select("a", "b").to_arrow().combine_chunks().to_batches()[0],
    lambda: CHUNKED.select("a", "b").to_arrow().combine_chunks().to_batches()[0],
], ids=["pa.record_batch", "pyarrow table", "pyarrow table of two chunks", "polars", "polars of two chunks"])
def test_a_table_argument(table):
    got = pa.record_batch(tarvex.pca_variance(table(), 2)).column("explained_variance_ratio").to_pylist()
    x = np.column_stack([A, B])
    s = np.linalg.svd(x - x.mean(0), compute_uv=False) ** 2
    assert got == pytest.approx(s / s.sum(), rel=1e-12)


@pytest.mark.parametrize("arrays", [
    lambda: (pa.array(Y), pa.array(A)),
    lambda: (TABLE["y"].combine_chunks(), TABLE["a"].combine_chunks()),
    lambda: (FRAME["y"].to_arrow(), FRAME["a"].to_arrow()),
    lambda: (CHUNKED["y"].to_arrow(), CHUNKED["a"].to_arrow()),
], ids=["pa.array", "pyarrow table column", "polars series", "polars series of two chunks"])
def test_an_array_argument(arrays):
    assert tarvex.roc_auc(*arrays()) == pytest.approx(roc_auc_score(Y, A), rel=1e-15)


@pytest.mark.parametrize("seq", [list, np.array, pa.array, pl.Series], ids=["list", "numpy", "pyarrow", "polars"])
def test_kendall_takes_sequences(seq):
    from scipy.stats import kendalltau

    assert tarvex.kendall_tau_b(seq(A), seq(B))["tau"] == pytest.approx(kendalltau(A, B).statistic, rel=1e-12)


@pytest.mark.parametrize("table", [
    lambda: TABLE, lambda: FRAME, lambda: CHUNKED,
    lambda: pd.DataFrame({"a": A, "b": B, "y": Y}, index=[7, 3, 5, 1, 2, 0]),
], ids=["pyarrow table", "polars frame", "polars frame of two chunks", "pandas frame (its index left out)"])
def test_a_table_itself_is_taken(table):
    batch = TABLE.combine_chunks().to_batches()[0]
    assert pa.record_batch(tarvex.pca_scores(table(), 2)).to_pydict() == (
        pa.record_batch(tarvex.pca_scores(batch, 2)).to_pydict())


@pytest.mark.parametrize("column", [np.array, pd.Series, pl.Series, list, lambda v: np.array(v, np.float32)],
                         ids=["numpy", "pandas", "polars", "list", "numpy float32"])
def test_a_column_in_another_form_is_read_as_pa_array_reads_it(column):
    assert tarvex.roc_auc(column(Y), column(A)) == tarvex.roc_auc(pa.array(column(Y)), pa.array(column(A)))


@pytest.mark.parametrize("call, text", [
    (lambda: tarvex.pca_scores([[1.0, 2.0]], 2), "argument 'x_table': got list; takes a table (an Arrow record "
                                                 "batch, a pandas or Polars DataFrame)"),
    (lambda: tarvex.roc_auc([{"a": 1}], [1.0]), "y_true must hold numbers or Booleans, got Struct(a: Int64)"),
])
def test_a_value_of_no_form_names_its_argument(call, text):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value).startswith(text)
