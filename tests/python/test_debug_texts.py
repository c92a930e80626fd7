"""Debug texts of the small enumerations inside transform records (what the transform classes'
repr shows), reached through their JSON form."""
import json

import pytest


TAGS = {"kde": 2, "smooth": 3, "aggregate": 4, "summary": 5, "error_extent": 7, "box_stats": 8, "linkage": 13,
        "raster": 14, "swarm": 16, "letter_value": 20, "robust": 23}


def texts(testing, element):
    """The debug texts of `element` laid over a complete random record of its variant."""
    full = json.loads(testing.random_transform_json(7, TAGS[element["type"]]))
    full.update(element)
    return testing.transform_debug_texts(json.dumps(full))


@pytest.mark.parametrize(
    "element, expected",
    [
        ({"type": "kde", "field": "v", "bandwidth": {"kind": "fixed", "value": 1.0}, "n": 8}, {"bandwidth": "Fixed { value: 1.0 }"}),
        ({"type": "kde", "field": "v", "bandwidth": {"kind": "fixed", "value": 0.00001}, "n": 8}, {"bandwidth": "Fixed { value: 1e-5 }"}),
        ({"type": "kde", "field": "v", "bandwidth": {"kind": "fixed", "value": 1e-4}, "n": 8}, {"bandwidth": "Fixed { value: 0.0001 }"}),
        ({"type": "kde", "field": "v", "bandwidth": {"kind": "fixed", "value": 1e16}, "n": 8}, {"bandwidth": "Fixed { value: 1e16 }"}),
        ({"type": "kde", "field": "v", "bandwidth": {"kind": "silverman"}, "n": 8}, {"bandwidth": "Silverman"}),
        ({"type": "smooth", "x": "a", "y": "b", "method": "log_x", "x_estimator": "q1", "output": "fitted"},
         {"method": "LogX", "x_estimator": "Some(Q1)", "output": "Fitted"}),
        ({"type": "smooth", "x": "a", "y": "b", "method": "loess", "x_estimator": None, "output": "fitted"},
         {"method": "Loess", "x_estimator": "None", "output": "Fitted"}),
        ({"type": "summary", "field": "v", "error_fn": "stderr"}, {"error_fn": "Stderr"}),
        ({"type": "error_extent", "field": "v", "method": "iqr"}, {"method": "Iqr"}),
        ({"type": "box_stats", "field": "v", "whisker_extent": 'a"b\\c\n'}, {"whisker_extent": 'MinMax("a\\"b\\\\c\\n")'}),
        ({"type": "box_stats", "field": "v", "whisker_extent": 1.5}, {"whisker_extent": "IqrMultiplier(1.5)"}),
        ({"type": "linkage", "method": "centroid", "metric": "chebyshev", "axis": "columns"},
         {"method": "Centroid", "metric": "Chebyshev", "axis": "Columns"}),
        ({"type": "raster", "x": "a", "y": "b", "resolution": "screen"}, {"resolution": 'Named("screen")'}),
        ({"type": "raster", "x": "a", "y": "b", "resolution": 256}, {"resolution": "Fixed(256)"}),
        ({"type": "raster", "x": "a", "y": "b", "resolution": [320, 240]}, {"resolution": "Xy(320, 240)"}),
        ({"type": "swarm", "category": "c", "value": "v", "side": "left", "orient": "horizontal"},
         {"side": "Left", "orient": "Horizontal"}),
        ({"type": "letter_value", "value": "v", "k_depth": {"type": "proportion", "p": 0.007}, "sort": None},
         {"k_depth": "Proportion { p: 0.007 }", "sort": "None"}),
        ({"type": "letter_value", "value": "v", "k_depth": {"type": "tukey"}, "sort": {"op": "mean", "order": "asc"}},
         {"k_depth": "Tukey", "sort": "Some(LetterValueSort { op: Mean, order: Asc })"}),
        ({"type": "robust", "x": "a", "y": "b", "output": "residuals"}, {"output": "Residuals"}),
        ({"type": "aggregate", "ops": [{"field": "v", "fn": "q1", "as": "a"}, {"field": "v", "fn": "stdev", "as": "b"}]},
         {"fn": "Stdev"}),
    ],
)
def test_debug_texts(testing, element, expected):
    got = texts(testing, element)
    assert {k: got[k] for k in expected} == expected


def test_smooth_polynomial_method(testing):
    for seed in range(200):  # find the written form of a polynomial method
        element = json.loads(testing.random_transform_json(seed, TAGS["smooth"]))
        if isinstance(element["method"], dict):
            break
    degree = json.dumps(element["method"]).split(":")[-1].strip(" }")
    assert texts(testing, element)["method"] == "Poly { degree: " + degree + " }"
