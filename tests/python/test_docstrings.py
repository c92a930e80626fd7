"""One walk over the docstring of every public name: each parameter of its signature is listed
under Parameters, and its example runs as written. A chart example ends in ``svg`` and draws
marks; any other example states what it returns, and returns it."""
import doctest
import inspect
import re
import warnings

import pytest
from lxml import etree

import tarvex
import tarvex._core as core

NS = {"s": "http://www.w3.org/2000/svg"}
SHAPES = "|".join(f"self::s:{t}" for t in ("circle", "rect", "path", "line", "polygon", "polyline", "text", "image"))

NAMES = ["tarvex"] + list(core.__all__)

# The names whose example states what it returns, which the walk checks, instead of leaving an SVG
# chart: the statistics functions, the objects that compute values or layouts, and the PNG and
# interactive scene of a chart.
RETURNS = {
    "process_batch", "compute_layout", "render_png", "render_interactive", "ThresholdScale", "QuantileScale",
    "QuantizeScale", "BinOrdinalScale", "ContinuousScheme", "Gradient",
    "kendall_tau_b", "roc_curve_kernel", "roc_auc", "pr_curve_kernel", "average_precision",
    "calibration_kernel", "confusion_kernel", "prf_at_thresholds", "hat_matrix_stats",
    "studentized_residual_no_x", "py_shapiro_w", "py_rankdata_average", "py_rank1d", "py_rank1d_with_y",
    "py_rank2d", "pca_scores", "pca_variance", "mds_classical", "silhouette_samples", "silhouette_score",
    "calinski_harabasz_score", "tsne_embedding", "umap_embedding",
}


def target(name):
    return tarvex if name == "tarvex" else getattr(core, name)


def signature_params(obj):
    text = getattr(obj, "__text_signature__", None)
    if text is None:
        return []
    sig = inspect.signature(obj)
    return [p for p in sig.parameters if p not in ("self", "cls")]


def listed_params(doc):
    """The names of the entries of the Parameters section ("a, b : type" lines)."""
    m = re.search(r"^Parameters\n-{10,}\n(.*?)(?:\n\n\S[^\n]*\n-{3,}\n|\Z)", doc, re.S | re.M)
    if not m:
        return set()
    names = set()
    for line in m.group(1).splitlines():
        if line and not line[0].isspace():
            names.update(n.strip() for n in line.split(" : ")[0].split(","))
    return names


def drawn_marks(svg):
    root = etree.fromstring(svg.encode())
    return root.xpath(f"//s:g[@clip-path]//*[{SHAPES}]", namespaces=NS)


@pytest.mark.parametrize("name", NAMES)
def test_docstring(name):
    obj = target(name)
    doc = inspect.getdoc(obj) or ""
    assert doc.strip(), f"{name} has no docstring"
    missing = [p for p in signature_params(obj) if p not in listed_params(doc)]
    assert not missing, f"{name}: parameters not documented: {missing}"

    examples = doctest.DocTestParser().get_examples(doc)
    assert examples, f"{name} has no example"
    test = doctest.DocTest(examples, {}, name, None, 0, doc)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # an example draws as written: nothing unread, nothing ignored
        result = runner.run(test, out=lambda s: pytest.fail(s, pytrace=False), clear_globs=False)
    assert result.failed == 0
    if name in RETURNS:
        assert any(e.want for e in examples), f"{name}: the example states nothing it returns"
    else:
        svg = test.globs.get("svg")
        assert isinstance(svg, str), f"{name}: the example draws its chart as svg = render_svg(...)"
        assert drawn_marks(svg), f"{name}: the example's chart draws no marks"
