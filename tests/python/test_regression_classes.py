"""The regression, smoothing and clustering classes: signatures, constructor checks with their
exact messages, representations and equality."""
import inspect
import math

import pytest

import tarvex


CLASSES = ["Smooth", "Linkage", "ReferenceLine", "Logistic", "Glm", "Robust", "RegressionData", "LoessData"]


@pytest.mark.parametrize("name", CLASSES)
def test_registered_with_signature(name):
    cls = getattr(tarvex, name)
    assert cls.__module__ == "tarvex._core"
    assert name in tarvex.__all__
    sig = inspect.signature(cls)
    assert sig is not None


def test_signatures():
    assert str(inspect.signature(tarvex.Smooth)) == (
        "(x, y, *, method='loess', ci=Ellipsis, bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, "
        "x_estimator=None, output='fitted', inject_zero_ref=False, inject_metrics=False, groupby=None, "
        "name=None, x_range=None)")
    assert str(inspect.signature(tarvex.Glm)) == (
        "(x, y, *, family=Ellipsis, link=None, n_grid=100, ci=None, max_iter=25, tol=1e-08, name=None)")
    assert str(inspect.signature(tarvex.Linkage)) == (
        "(*, method='ward', metric='euclidean', axis='rows', z_score=None, standard_scale=None, name=None)")
    assert tarvex.Smooth.__doc__.splitlines()[0] == (
        "Smoothing line (LOESS or linear model) with optional confidence band.")


DEFAULT_REPRS = [
    (lambda: tarvex.Smooth("a", "b"),
     "Smooth(x='a', y='b', method=Loess, ci=Some(0.95), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, "
     "x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"),
    (lambda: tarvex.Glm("x", "y"),
     "Glm(x='x', y='y', family='gaussian', link='identity', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    (lambda: tarvex.Logistic("x", "y"), "Logistic(x='x', y='y', n_grid=100, ci=None, max_iter=25, tol=0.00000001)"),
    (lambda: tarvex.Robust("x", "y"),
     "Robust(x='x', y='y', n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=0.00000001, output=Fitted, "
     "inject_zero_ref=false, inject_metrics=false, name=None)"),
    (lambda: tarvex.Linkage(), "Linkage(method=Ward, metric=Euclidean, axis=Rows)"),
    (lambda: tarvex.ReferenceLine("a", "b"), "ReferenceLine(x_field='a', y_field='b', x=(0.0, 1.0), y=(0.0, 1.0), name=None)"),
    (lambda: tarvex.RegressionData("a", "b"), "RegressionData(x='a', y='b')"),
    (lambda: tarvex.LoessData("a", "b"), "LoessData(x='a', y='b')"),
]


@pytest.mark.parametrize("make, text", DEFAULT_REPRS)
def test_default_reprs(make, text):
    assert repr(make()) == text


@pytest.mark.parametrize("make, text", [
    (lambda: tarvex.Smooth("a", "b", method="linear"), "method=Lm"),
    (lambda: tarvex.Smooth("a", "b", method="cubic", degree=1), "method=Poly { degree: 3 }, ci=Some(0.95), bandwidth=0.75, degree=1"),
    (lambda: tarvex.Smooth("a", "b", method="lm", degree=3, bandwidth=5), "bandwidth=5, degree=3"),
    (lambda: tarvex.Smooth("a", "b", method="log"), "method=LogX"),
    (lambda: tarvex.Smooth("a", "b", method="sqrt"), "method=SqrtX"),
    (lambda: tarvex.Smooth("a", "b", method="quadratic"), "method=Poly { degree: 2 }"),
    (lambda: tarvex.Smooth("a", "b", ci=None), "ci=None"),
    (lambda: tarvex.Smooth("a", "b", ci=5e-5), "ci=Some(5e-5)"),
    (lambda: tarvex.Smooth("a", "b", bandwidth=1), "bandwidth=1,"),
    (lambda: tarvex.Smooth("a", "b", x_bins=7, x_estimator="median"), "x_bins=Some(7), x_estimator=Some(Median)"),
    (lambda: tarvex.Smooth("a", "b", output="residuals", inject_zero_ref=True, inject_metrics=True),
     "output=Residuals, inject_zero_ref=true, inject_metrics=true"),
    (lambda: tarvex.Smooth("a", "b", groupby='g"\\', name="n"), 'groupby=Some("g\\"\\\\"), name=Some("n")'),
    (lambda: tarvex.Glm("x", "y", family="binomial", ci=0.9, tol=0.5), "family='binomial', link='logit', n_grid=100, ci=Some(0.9), max_iter=25, tol=0.5"),
    (lambda: tarvex.Glm("x", "y", family="gamma"), "link='inverse'"),
    (lambda: tarvex.Glm("x", "y", family="inverse_gaussian"), "link='inverse_squared'"),
    (lambda: tarvex.Glm("x", "y", family="poisson", link="sqrt"), "family='poisson', link='sqrt'"),
    (lambda: tarvex.Robust("x", "y", huber_c=2, name="r", output="residuals"), "huber_c=2, max_iter=25"),
    (lambda: tarvex.Robust("x", "y", name="r"), 'name=Some("r")'),
    (lambda: tarvex.Linkage(method="centroid", metric="chebyshev", axis="columns"),
     "Linkage(method=Centroid, metric=Chebyshev, axis=Columns)"),
    (lambda: tarvex.ReferenceLine("a", "b", x=(0.0, 10.0), y=(5, 2.5e-5), name="d"),
     'x=(0.0, 10.0), y=(5.0, 2.5e-5), name=Some("d")'),
])
def test_repr_fields(make, text):
    assert text in repr(make())


SMOOTH_ERRORS = [
    (dict(x=""), "Smooth: x and y must be non-empty"),
    (dict(x="", n=0, ci=2.0, method="nope"), "Smooth: x and y must be non-empty"),
    (dict(n=0), "Smooth: n must be > 0"),
    (dict(ci=1.0), "Smooth: ci must be in (0, 1)"),
    (dict(ci=0.0), "Smooth: ci must be in (0, 1)"),
    (dict(ci=math.nan), "Smooth: ci must be in (0, 1)"),
    (dict(method="LOESS"), "Smooth: unknown method 'LOESS'; expected 'lm' | 'linear' | 'loess' | 'quadratic' | 'cubic' | 'log' | 'sqrt' "
                          "(closest: 'loess')"),
    (dict(bandwidth=0.0), "Smooth: LOESS bandwidth must be a finite value in (0, 1]"),
    (dict(bandwidth=-0.5), "Smooth: LOESS bandwidth must be a finite value in (0, 1]"),
    (dict(bandwidth=math.nan), "Smooth: LOESS bandwidth must be a finite value in (0, 1]"),
    (dict(bandwidth=math.inf), "Smooth: LOESS bandwidth must be a finite value in (0, 1]"),
    (dict(bandwidth=1.5), "Smooth: LOESS bandwidth must be a finite value in (0, 1]"),
    (dict(degree=3), "Smooth: LOESS degree must be 1 or 2"),
    (dict(x_estimator="count"), "Smooth: unknown x_estimator 'count'; expected 'mean'|'median'|'sum'|'min'|'max'"),
    (dict(output="fit"), "Smooth: unknown output 'fit'; expected 'fitted'|'residuals' (closest: 'fitted')"),
    (dict(x_bins=0), "Smooth: x_bins must be > 0"),
    (dict(method="nope", x_bins=0, output="fit"), "Smooth: unknown method 'nope'; expected 'lm' | 'linear' | 'loess' | 'quadratic' | 'cubic' | 'log' | 'sqrt'"),
    (dict(bandwidth=2.0, x_estimator="count"), "Smooth: LOESS bandwidth must be a finite value in (0, 1]"),
    (dict(method="lm", bandwidth=2.0, degree=3, x_estimator="count"), "Smooth: unknown x_estimator 'count'; expected 'mean'|'median'|'sum'|'min'|'max'"),
    (dict(x_estimator="count", output="fit"), "Smooth: unknown x_estimator 'count'; expected 'mean'|'median'|'sum'|'min'|'max'"),
    (dict(inject_zero_ref=True), "Smooth: inject_zero_ref requires output='residuals'"),
]


@pytest.mark.parametrize("kwargs, message", SMOOTH_ERRORS)
def test_smooth_constructor_checks(kwargs, message):
    args = dict(x="a", y="b")
    args.update(kwargs)
    with pytest.raises(ValueError) as e:
        tarvex.Smooth(args.pop("x"), args.pop("y"), **args)
    assert str(e.value) == message


def test_smooth_accepted_edges():
    tarvex.Smooth("a", "b", bandwidth=1.0)
    tarvex.Smooth("a", "b", bandwidth=5e-324)
    tarvex.Smooth("a", "b", x_bins=None)
    tarvex.Smooth("a", "b", output="residuals", inject_zero_ref=True)
    tarvex.Smooth("a", "b", x_range=[0, 10])
    tarvex.Smooth("a", "b", x_range=(0, 10))


@pytest.mark.parametrize("kwargs, exc, message", [
    (dict(x_range=[1, 2, 3]), ValueError, "expected a sequence of length 2 (got 3)"),
    (dict(x_range=5), TypeError, "argument 'x_range': 'int' object is not an instance of 'Sequence'"),
    (dict(degree=256), ValueError, "argument 'degree': expected an integer from 0 to 255, got 256"),
    (dict(n=2.0), TypeError, None),
    (dict(inject_metrics=1), TypeError, "argument 'inject_metrics': 'int' object is not an instance of 'bool'"),
    (dict(bandwidth=None), TypeError, None),
])
def test_smooth_argument_conversion(kwargs, exc, message):
    with pytest.raises(exc) as e:
        tarvex.Smooth("a", "b", **kwargs)
    if message:
        assert str(e.value) == message


GLM_ERRORS = [
    (dict(x=""), "Glm: x and y must be non-empty"),
    (dict(n_grid=0), "Glm: n_grid must be > 0"),
    (dict(max_iter=0), "Glm: max_iter must be > 0"),
    (dict(tol=0.0), "Glm: tol must be finite and > 0"),
    (dict(tol=-0.0), "Glm: tol must be finite and > 0"),
    (dict(tol=math.inf), "Glm: tol must be finite and > 0"),
    (dict(ci=1.5), "Glm: ci must be in (0, 1)"),
    (dict(ci=1.5, family="normal"), "Glm: ci must be in (0, 1)"),
    (dict(family="normal", link="cloglog"), "Glm: unknown family 'normal'; expected one of 'gaussian', 'binomial', 'poisson', 'gamma', 'inverse_gaussian'"),
    (dict(family="normal"), "Glm: unknown family 'normal'; expected one of 'gaussian', 'binomial', 'poisson', 'gamma', 'inverse_gaussian'"),
    (dict(link="cloglog"), "Glm: unknown link 'cloglog'; expected one of 'identity', 'log', 'logit', 'probit', 'inverse', 'inverse_squared', 'sqrt'"),
    (dict(family="binomial", link="identity"), "Glm: family 'binomial' incompatible with link 'identity'; valid links: ['logit', 'probit', 'log']"),
    (dict(family="gaussian", link="sqrt"), "Glm: family 'gaussian' incompatible with link 'sqrt'; valid links: ['identity', 'log', 'inverse']"),
]


@pytest.mark.parametrize("kwargs, message", GLM_ERRORS)
def test_glm_constructor_checks(kwargs, message):
    args = dict(x="x", y="y")
    args.update(kwargs)
    with pytest.raises(ValueError) as e:
        tarvex.Glm(args.pop("x"), args.pop("y"), **args)
    assert str(e.value) == message


@pytest.mark.parametrize("kwargs, message", [
    (dict(y=""), "Logistic: x and y must be non-empty"),
    (dict(n_grid=0), "Logistic: n_grid must be > 0"),
    (dict(max_iter=0), "Logistic: max_iter must be > 0"),
    (dict(tol=math.nan), "Logistic: tol must be finite and > 0"),
    (dict(ci=0.0), "Logistic: ci must be in (0, 1)"),
])
def test_logistic_constructor_checks(kwargs, message):
    args = dict(x="x", y="y")
    args.update(kwargs)
    with pytest.raises(ValueError) as e:
        tarvex.Logistic(args.pop("x"), args.pop("y"), **args)
    assert str(e.value) == message


@pytest.mark.parametrize("kwargs, message", [
    (dict(x=""), "Robust: x and y must be non-empty"),
    (dict(n_grid=0), "Robust: n_grid must be > 0"),
    (dict(max_iter=0), "Robust: max_iter must be > 0"),
    (dict(tol=-1.0), "Robust: tol must be finite and > 0"),
    (dict(huber_c=0.0), "Robust: huber_c must be finite and > 0"),
    (dict(huber_c=math.inf), "Robust: huber_c must be finite and > 0"),
    (dict(ci=math.nan), "Robust: ci must be in (0, 1)"),
    (dict(output="Fitted"), "Robust: unknown output 'Fitted'; expected 'fitted'|'residuals' (closest: 'fitted')"),
    (dict(inject_zero_ref=True), "Robust: inject_zero_ref requires output='residuals'"),
])
def test_robust_constructor_checks(kwargs, message):
    args = dict(x="x", y="y")
    args.update(kwargs)
    with pytest.raises(ValueError) as e:
        tarvex.Robust(args.pop("x"), args.pop("y"), **args)
    assert str(e.value) == message


@pytest.mark.parametrize("kwargs, message", [
    (dict(method="Ward"), "Linkage: unknown method 'Ward'; expected single|complete|average|weighted|centroid|median|ward "
                           "(closest: 'ward')"),
    (dict(metric="cityblock"), "Linkage: unknown metric 'cityblock'; expected euclidean|manhattan|cosine|correlation|chebyshev"),
    (dict(axis="row"), "Linkage: unknown axis 'row'; expected rows|columns (closest: 'rows')"),
    (dict(z_score="both"), "Linkage: unknown z_score axis 'both'; expected rows|columns"),
    (dict(standard_scale="cols"), "Linkage: unknown standard_scale axis 'cols'; expected rows|columns"),
])
def test_linkage_constructor_checks(kwargs, message):
    with pytest.raises(ValueError) as e:
        tarvex.Linkage(**kwargs)
    assert str(e.value) == message


def test_linkage_is_keyword_only():
    with pytest.raises(TypeError):
        tarvex.Linkage("ward")
    tarvex.Linkage(z_score="rows", standard_scale="columns")  # refused only when it runs


@pytest.mark.parametrize("args, kwargs, exc, message", [
    (("a", ""), {}, ValueError, "ReferenceLine: x_field and y_field must be non-empty"),
    (("a", ""), dict(x=(0.0, math.nan)), ValueError, "ReferenceLine: x_field and y_field must be non-empty"),
    (("a", "b"), dict(x=(0.0, math.inf)), ValueError, "ReferenceLine: endpoint coordinates must be finite"),
    (("a", "b"), dict(y={0.0, 1.0}), TypeError, "argument 'y': 'set' object is not an instance of 'tuple'"),
    (("a", "b"), dict(x=(0.0, 1.0, 2.0)), ValueError, "expected tuple of length 2, but got tuple of length 3"),
    (("a", "b"), dict(x=None), TypeError, None),
])
def test_reference_line_constructor_checks(args, kwargs, exc, message):
    with pytest.raises(exc) as e:
        tarvex.ReferenceLine(*args, **kwargs)
    if message:
        assert str(e.value) == message


def test_reference_line_takes_a_pair_as_a_list():
    assert tarvex.ReferenceLine("a", "b", y=[0.0, 1.0]) == tarvex.ReferenceLine("a", "b", y=(0.0, 1.0))


def test_regression_data_checks_nothing():
    tarvex.RegressionData("a", "b", method="anything", order=7)
    with pytest.raises(ValueError, match="^argument 'order': expected an integer from 0 to "):
        tarvex.RegressionData("a", "b", order=-1)


@pytest.mark.parametrize("make", [
    lambda **k: tarvex.Smooth("a", "b", **k),
    lambda **k: tarvex.Glm("a", "b", **k),
    lambda **k: tarvex.Logistic("a", "b", **k),
    lambda **k: tarvex.Robust("a", "b", **k),
    lambda **k: tarvex.Linkage(**k),
    lambda **k: tarvex.ReferenceLine("a", "b", **k),
])
def test_equality(make):
    a, b = make(), make()
    assert a == b and not (a != b)
    assert make(name="other") != a
    with pytest.raises(TypeError):
        a < b
    assert (a == 3) is False


def test_smooth_equality_sees_x_range():
    a = tarvex.Smooth("a", "b", x_range=(0, 10))
    b = tarvex.Smooth("a", "b", x_range=(0, 11))
    assert repr(a) == repr(b) and a != b
    assert tarvex.Robust("a", "b", x_range=(0, 1)) != tarvex.Robust("a", "b")


def test_glm_is_not_logistic():
    assert (tarvex.Glm("x", "y") == tarvex.Logistic("x", "y")) is False


def test_data_classes_compare_by_identity():
    a = tarvex.RegressionData("a", "b")
    assert a == a and a != tarvex.RegressionData("a", "b")
    b = tarvex.LoessData("a", "b")
    assert b == b and b != tarvex.LoessData("a", "b")


def test_chart_round_trip():
    transforms = [tarvex.Smooth("a", "b", x_range=(0, 5), x_bins=3), tarvex.Glm("a", "b", family="poisson"),
                  tarvex.Logistic("a", "b", ci=0.9), tarvex.Robust("a", "b", output="residuals"),
                  tarvex.Linkage(method="average", name="t"), tarvex.ReferenceLine("p", "q", x=(1.0, 2.0)),
                  tarvex.RegressionData("a", "b", method="exp"), tarvex.LoessData("a", "b", bandwidth=0.5)]
    chart = tarvex.ChartSpec(mark="line", transforms=transforms)
    back = tarvex.ChartSpec.from_json(chart.to_json())
    assert [repr(t) for t in back.transforms] == [repr(t) for t in transforms]
    assert back.transforms[:6] == transforms[:6]
