"""Inputs that the fuzz targets (tests/fuzz) found to crash, hang or allocate without bound,
each now ending in a clear error: one row per finding, in the table of its parser."""
import json

import pyarrow as pa
import pytest

DATA = pa.record_batch({"x": [1.5, None, -0.0, 3.0], "g": ["a", "b", "a", None]})


# ---------------------------------------------------------------- transform chains (transforms_json)

@pytest.mark.parametrize("transforms, message", [
    # a bootstrap resample count that no vector can hold
    ([{"type": "error_extent", "field": "x", "method": "ci", "n_boot": 2**64 - 1}],
     "stat_error_extent: n_boot = 18446744073709551615 resamples is more than the limit of 1000000"),
    # one that would draw for hours
    ([{"type": "error_extent", "field": "x", "method": "ci", "n_boot": 61000000524}],
     "stat_error_extent: n_boot = 61000000524 resamples is more than the limit of 1000000"),
    ([{"type": "summary", "field": "x", "groupby": ["g"], "error_fn": "ci", "ci": 0.9, "n_boot": 1000001}],
     "stat_summary: n_boot = 1000001 resamples is more than the limit of 1000000"),
])
def test_transform_chain_refused(testing, transforms, message):
    with pytest.raises(ValueError) as info:
        testing.run_chain(DATA, transforms_json=json.dumps(transforms))
    assert str(info.value) == message


@pytest.mark.parametrize("transforms", [
    [{"type": "error_extent", "field": "x", "method": "ci", "n_boot": 1000000}],  # at the limit
    [{"type": "error_extent", "field": "x", "method": "stdev", "n_boot": 2**64 - 1}],  # unused
    [{"type": "summary", "field": "x", "error_fn": "stdev", "ci": 0.9, "n_boot": 2**64 - 1}],
])
def test_transform_chain_accepted(testing, transforms):
    out = testing.run_chain(DATA, transforms_json=json.dumps(transforms))
    assert pa.record_batch(out["__final__"]).num_rows >= 1


# A bootstrap draws each group's values once per resample: the resamples times the rows of the
# groups it resamples are bounded, and the refusal, before any draw, names both.
@pytest.mark.parametrize("kind", ["error_extent", "summary"])
@pytest.mark.parametrize("n_boot, rows, per_group, draws", [
    (1000, 1000, None, None),  # far within
    (1000, 268_436, None, 268_436_000),  # just past the limit of 2**28
    (1_000_000, 269, None, 269_000_000),
    (1_000_000, 300, 1, None),  # groups of one value are not resampled
    (1_000_000, 400, 2, 400_000_000),  # groups of two are
])
def test_bootstrap_draws_bounded(testing, kind, n_boot, rows, per_group, draws):
    data = pa.record_batch({"x": [float(i % 7) for i in range(rows)],
                            "g": [str(i // per_group) if per_group else "a" for i in range(rows)]})
    step = ({"type": "error_extent", "field": "x", "groupby": ["g"], "method": "ci", "n_boot": n_boot}
            if kind == "error_extent" else
            {"type": "summary", "field": "x", "groupby": ["g"], "error_fn": "ci", "ci": 0.9, "n_boot": n_boot})
    if draws is None:
        out = pa.record_batch(testing.run_chain(data, transforms_json=json.dumps([step]))["__final__"])
        assert out.num_rows == rows // (per_group or rows)
        return
    with pytest.raises(ValueError) as info:
        testing.run_chain(data, transforms_json=json.dumps([step]))
    assert str(info.value) == (f"stat_{kind}: n_boot = {n_boot} resamples of {rows} rows are {draws} draws, "
                               "more than the limit of 268435456")
