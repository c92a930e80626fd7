"""Fits that break down numerically are refused with their own messages; fits whose sums would
overflow in the data's units are not."""
import pytest

import tarvex
from test_glm import run, table


@pytest.mark.parametrize("y", [[0, 1, 1], [1, 1, 1]])
def test_fits_near_the_largest_double_are_their_unit_fits_scaled(testing, y):
    # sums of the weighted system of y near the largest double would overflow: the fit runs in
    # units of order 1 and reports in the data's own
    unit = run(testing, table([0, 1, 2], y), tarvex.Glm("x", "y", n_grid=3))
    huge = run(testing, table([0, 1, 2], [v * 1e308 for v in y]), tarvex.Glm("x", "y", n_grid=3))
    assert huge.column("y").to_pylist() == pytest.approx([v * 1e308 for v in unit.column("y").to_pylist()],
                                                         rel=1e-12)


@pytest.mark.parametrize("x, y, message", [
    # the coefficients run past their bound: x separates the classes
    ([-202, 0.14, 0.64], [1, 1, 0], "Logistic: perfect separation detected (coefficients diverged)"),
    ([0.02, 0.0, -0.03, -0.02, -0.05, -0.05], [0, 1, 1, 1, 1, 1],
     "Logistic: perfect separation detected (x separates y = 0 from y = 1)"),
])
@pytest.mark.parametrize("scale, offset", [(1, 0), (1e-6, 0), (1e3, 1.7e9), (1, 1.7e12)])
def test_logistic_breakdowns_at_any_origin_and_unit(testing, x, y, message, scale, offset):
    with pytest.raises(ValueError) as e:
        run(testing, table([v * scale + offset for v in x], y), tarvex.Logistic("x", "y"))
    assert str(e.value) == message
