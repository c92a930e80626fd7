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
