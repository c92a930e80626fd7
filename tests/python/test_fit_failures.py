"""Fits that break down numerically are refused with their own messages."""
import pytest

import tarvex
from test_glm import run, table


@pytest.mark.parametrize("data, transform, message", [
    # sums of the weighted system overflow: the coefficients are not finite
    (table([0, 1, 2], [0, 1e308, 1e308]), tarvex.Glm("x", "y"), "Glm: IRLS diverged (non-finite coefficients)"),
    (table([0, 1, 2], [1e308] * 3), tarvex.Glm("x", "y"), "Glm: IRLS diverged (non-finite coefficients)"),
    # overlapping classes on a tiny x scale: the first step already leaves the coefficient bound
    (table([0, 1e-4, 2e-4, 3e-4], [0, 1, 0, 1]), tarvex.Logistic("x", "y"),
     "Logistic: perfect separation detected (coefficients diverged)"),
    (table([0.02, 0.0, -0.03, -0.02, -0.05, -0.05], [0, 1, 1, 1, 1, 1]), tarvex.Logistic("x", "y"),
     "Logistic: perfect separation detected (coefficients diverged)"),
])
def test_numerical_breakdowns(testing, data, transform, message):
    with pytest.raises(ValueError) as e:
        run(testing, data, transform)
    assert str(e.value) == message
