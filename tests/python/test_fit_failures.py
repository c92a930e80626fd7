"""Fits that break down numerically are refused with their own messages."""
import pytest

import tarvex
from test_glm import run, table


@pytest.mark.parametrize("data, transform, message", [
    # sums of the weighted system overflow: the coefficients are not finite
    (table([0, 1, 2], [0, 1e308, 1e308]), tarvex.Glm("x", "y"), "Glm: IRLS diverged (non-finite coefficients)"),
    (table([0, 1, 2], [1e308] * 3), tarvex.Glm("x", "y"), "Glm: IRLS diverged (non-finite coefficients)"),
])
def test_numerical_breakdowns(testing, data, transform, message):
    with pytest.raises(ValueError) as e:
        run(testing, data, transform)
    assert str(e.value) == message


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
