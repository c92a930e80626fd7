// The regression, smoothing and clustering transform classes: Smooth, Linkage, ReferenceLine,
// Logistic, Glm, Robust, RegressionData and LoessData.
#include <string>
#include <utility>

#include "json/number_text.hpp"
#include "numeric/linalg.hpp"
#include "python/transform_class.hpp"
#include "transform/regression/regression.hpp"

namespace tvx::py {

namespace {

// x_range: None, or any sequence of two numbers.
bool arg_x_range(const Slots& s, size_t i, std::optional<spec::F64Pair>& out) {
  if (!s.present(i)) return true;
  if (s[i] == Py_None) {
    out.reset();
    return true;
  }
  spec::F64Pair p;
  if (!to_f64_pair_seq(s[i], s.name(i), p)) return false;
  out = p;
  return true;
}

std::string some_f64(const std::optional<double>& v) { return some_or_none(v, repr_f64); }

// ---------------------------------------------------------------- Smooth

bool build_smooth(const Slots& s, spec::SmoothSpec& r) {
  std::string method = "loess", output = "fitted";
  std::optional<std::string> estimator;
  r.ci = 0.95;
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 2, method) || !arg(s, 3, r.ci) || !arg(s, 4, r.bandwidth) ||
      !arg(s, 5, r.degree) || !arg(s, 6, r.n) || !arg(s, 7, r.seed) || !arg(s, 8, r.x_bins) ||
      !arg(s, 9, estimator) || !arg(s, 10, output) || !arg(s, 11, r.inject_zero_ref) ||
      !arg(s, 12, r.inject_metrics) || !arg(s, 13, r.groupby) || !arg(s, 14, r.name) || !arg_x_range(s, 15, r.x_range))
    return false;
  using M = spec::SmoothMethod;
  transform::RecordFault method_fault, estimator_fault, output_fault;
  if (method == "lm" || method == "linear") {
    r.method = M{M::Lm{}};
  } else if (method == "loess") {
    r.method = M{M::Loess{}};
  } else if (method == "quadratic") {
    r.method = M{M::Poly{2}};
  } else if (method == "cubic") {
    r.method = M{M::Poly{3}};
  } else if (method == "log") {
    r.method = M{M::LogX{}};
  } else if (method == "sqrt") {
    r.method = M{M::SqrtX{}};
  } else {
    method_fault = "Smooth: unknown method '" + method +
                   "'; expected 'lm' | 'linear' | 'loess' | 'quadratic' | 'cubic' | 'log' | 'sqrt'";
  }
  if (estimator) {
    using F = spec::AggregateFn;
    const std::string& e = *estimator;
    if (e == "mean") r.x_estimator = F::Mean;
    else if (e == "median") r.x_estimator = F::Median;
    else if (e == "sum") r.x_estimator = F::Sum;
    else if (e == "min") r.x_estimator = F::Min;
    else if (e == "max") r.x_estimator = F::Max;
    else estimator_fault = "Smooth: unknown x_estimator '" + e + "'; expected 'mean'|'median'|'sum'|'min'|'max'";
  }
  if (output == "fitted") r.output = spec::FitOutput::Fitted;
  else if (output == "residuals") r.output = spec::FitOutput::Residuals;
  else output_fault = "Smooth: unknown output '" + output + "'; expected 'fitted'|'residuals'";
  return checked(r, method_fault, estimator_fault, output_fault);
}

std::string repr_smooth(const spec::SmoothSpec& r) {
  return "Smooth(x='" + r.x + "', y='" + r.y + "', method=" + spec::debug_text(r.method) + ", ci=" + some_f64(r.ci) +
         ", bandwidth=" + display_f64(r.bandwidth) + ", degree=" + std::to_string(r.degree) +
         ", n=" + std::to_string(r.n) + ", seed=" + std::to_string(r.seed) +
         ", x_bins=" + some_or_none(r.x_bins, [](uint64_t v) { return std::to_string(v); }) +
         ", x_estimator=" + spec::debug_text(r.x_estimator) + ", output=" + spec::debug_text(r.output) +
         ", inject_zero_ref=" + lower_bool(r.inject_zero_ref) + ", inject_metrics=" + lower_bool(r.inject_metrics) +
         ", groupby=" + some_debug_str(r.groupby) + ", name=" + some_debug_str(r.name) + ")";
}

// ---------------------------------------------------------------- Linkage

template <class E, class Parse>
bool parse_optional_axis(const std::optional<std::string>& text, std::optional<E>& out, Parse parse,
                         const char* what) {
  if (!text) return true;
  const auto v = parse(*text);
  if (!v) return value_error(std::string("Linkage: unknown ") + what + " axis '" + *text + "'");
  out = *v;
  return true;
}

std::optional<spec::LinkageAxis> axis_from_name(std::string_view name) {
  if (name == "rows") return spec::LinkageAxis::Rows;
  if (name == "columns") return spec::LinkageAxis::Columns;
  return std::nullopt;
}

bool build_linkage(const Slots& s, spec::LinkageSpec& r) {
  std::string method = "ward", metric = "euclidean", axis = "rows";
  std::optional<std::string> z_score, standard_scale;
  if (!arg(s, 0, method) || !arg(s, 1, metric) || !arg(s, 2, axis) || !arg(s, 3, z_score) ||
      !arg(s, 4, standard_scale) || !arg(s, 5, r.name))
    return false;
  const auto m = transform::linkage_method_from_name(method);
  if (!m)
    return value_error("Linkage: unknown method '" + method +
                       "'; expected single|complete|average|weighted|centroid|median|ward");
  r.method = *m;
  const auto d = numeric::distance_metric_from_name(metric);
  if (!d)
    return value_error("Linkage: unknown metric '" + metric +
                       "'; expected euclidean|manhattan|cosine|correlation|chebyshev");
  r.metric = *d;
  const auto a = axis_from_name(axis);
  if (!a) return value_error("Linkage: unknown axis '" + axis + "'; expected rows|columns");
  r.axis = *a;
  return parse_optional_axis(z_score, r.z_score, axis_from_name, "z_score") &&
         parse_optional_axis(standard_scale, r.standard_scale, axis_from_name, "standard_scale");
}

std::string repr_linkage(const spec::LinkageSpec& r) {
  return "Linkage(method=" + spec::debug_text(r.method) + ", metric=" + spec::debug_text(r.metric) +
         ", axis=" + spec::debug_text(r.axis) + ")";
}

// ---------------------------------------------------------------- ReferenceLine

bool build_reference_line(const Slots& s, spec::ReferenceLineSpec& r) {
  r.x = {0.0, 1.0};
  r.y = {0.0, 1.0};
  if (!arg(s, 0, r.x_field) || !arg(s, 1, r.y_field)) return false;
  if (s.present(2) && !to_f64_pair_tuple(s[2], s.name(2), r.x)) return false;
  if (s.present(3) && !to_f64_pair_tuple(s[3], s.name(3), r.y)) return false;
  return arg(s, 4, r.name) && checked(r);
}

std::string repr_reference_line(const spec::ReferenceLineSpec& r) {
  return "ReferenceLine(x_field='" + r.x_field + "', y_field='" + r.y_field + "', x=" + repr_f64_pair(r.x) +
         ", y=" + repr_f64_pair(r.y) + ", name=" + some_debug_str(r.name) + ")";
}

// ---------------------------------------------------------------- Logistic and Glm

bool build_logistic(const Slots& s, spec::LogisticSpec& r) {
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 2, r.n_grid) || !arg(s, 3, r.ci) || !arg(s, 4, r.max_iter) ||
      !arg(s, 5, r.tol) || !arg(s, 6, r.name))
    return false;
  return checked(r);
}

std::string repr_logistic(const spec::LogisticSpec& r) {
  return "Logistic(x='" + r.x + "', y='" + r.y + "', n_grid=" + std::to_string(r.n_grid) + ", ci=" + some_f64(r.ci) +
         ", max_iter=" + std::to_string(r.max_iter) + ", tol=" + number_text(r.tol) + ")";
}

bool build_glm(const Slots& s, spec::GlmSpec& r) {
  std::string family = "gaussian";
  std::optional<std::string> link;
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 2, family) || !arg(s, 3, link) || !arg(s, 4, r.n_grid) ||
      !arg(s, 5, r.ci) || !arg(s, 6, r.max_iter) || !arg(s, 7, r.tol) || !arg(s, 8, r.name))
    return false;
  // A family or link that is not known is reported at its place among the checks; the link
  // is looked at only once the family is known.
  transform::RecordFault conversion;
  if (const auto f = transform::glm_family_from_name(family)) {
    r.family = *f;
    if (!link) {
      r.link = transform::glm_canonical_link(r.family);
    } else if (const auto l = transform::glm_link_from_name(*link)) {
      r.link = *l;
    } else {
      conversion = "Glm: unknown link '" + *link +
                   "'; expected one of 'identity', 'log', 'logit', 'probit', 'inverse', 'inverse_squared', 'sqrt'";
    }
  } else {
    conversion = "Glm: unknown family '" + family +
                 "'; expected one of 'gaussian', 'binomial', 'poisson', 'gamma', 'inverse_gaussian'";
  }
  return checked(r, conversion);
}

std::string repr_glm(const spec::GlmSpec& r) {
  return "Glm(x='" + r.x + "', y='" + r.y + "', family='" + transform::glm_family_name(r.family) + "', link='" +
         transform::glm_link_name(r.link) + "', n_grid=" + std::to_string(r.n_grid) + ", ci=" + some_f64(r.ci) +
         ", max_iter=" + std::to_string(r.max_iter) + ", tol=" + number_text(r.tol) + ")";
}

// ---------------------------------------------------------------- Robust

bool build_robust(const Slots& s, spec::RobustSpec& r) {
  std::string output = "fitted";
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 2, r.n_grid) || !arg(s, 3, r.ci) || !arg(s, 4, r.huber_c) ||
      !arg(s, 5, r.max_iter) || !arg(s, 6, r.tol) || !arg(s, 7, output) || !arg(s, 8, r.inject_zero_ref) ||
      !arg(s, 9, r.inject_metrics) || !arg(s, 10, r.name) || !arg_x_range(s, 11, r.x_range))
    return false;
  transform::RecordFault output_fault;
  if (output == "fitted") r.output = spec::FitOutput::Fitted;
  else if (output == "residuals") r.output = spec::FitOutput::Residuals;
  else output_fault = "Robust: unknown output '" + output + "'; expected 'fitted'|'residuals'";
  return checked(r, output_fault);
}

std::string repr_robust(const spec::RobustSpec& r) {
  return "Robust(x='" + r.x + "', y='" + r.y + "', n_grid=" + std::to_string(r.n_grid) + ", ci=" + some_f64(r.ci) +
         ", huber_c=" + number_text(r.huber_c) + ", max_iter=" + std::to_string(r.max_iter) +
         ", tol=" + number_text(r.tol) + ", output=" + spec::debug_text(r.output) +
         ", inject_zero_ref=" + lower_bool(r.inject_zero_ref) + ", inject_metrics=" + lower_bool(r.inject_metrics) +
         ", name=" + some_debug_str(r.name) + ")";
}

// ---------------------------------------------------------------- RegressionData and LoessData

bool build_regression_data(const Slots& s, spec::RegressionDataSpec& r) {
  return arg(s, 0, r.x) && arg(s, 1, r.y) && arg(s, 2, r.method) && arg(s, 3, r.order) && arg(s, 4, r.name);
}
std::string repr_regression_data(const spec::RegressionDataSpec& r) {
  return "RegressionData(x='" + r.x + "', y='" + r.y + "')";
}

bool build_loess_data(const Slots& s, spec::LoessDataSpec& r) {
  return arg(s, 0, r.x) && arg(s, 1, r.y) && arg(s, 2, r.bandwidth) && arg(s, 3, r.name);
}
std::string repr_loess_data(const spec::LoessDataSpec& r) { return "LoessData(x='" + r.x + "', y='" + r.y + "')"; }

}  // namespace

template <>
const TransformClassDef<spec::SmoothSpec>& transform_class_def<spec::SmoothSpec>() {
  static const TransformClassDef<spec::SmoothSpec> d{
      "Smooth",
      "Smooth(x, y, *, method=\"loess\", ci=..., bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, "
      "x_estimator=None, output=\"fitted\", inject_zero_ref=False, inject_metrics=False, groupby=None, name=None, "
      "x_range=None)\n--\n\n"
      "Smoothing line (LOESS or linear model) with optional confidence band.\n\n"
      "Fits a curve of ``y`` on ``x`` (two Float64 columns) and evaluates it on ``n`` evenly spaced x "
      "values across the data (or ``x_range``), with a confidence band at level ``ci`` (0.95 by default; "
      "``None`` for no band): Student t bands for the straight lines and polynomials, a seeded percentile "
      "bootstrap (200 resamples) for LOESS. With ``output=\"residuals\"`` it returns the residual of every "
      "observation instead. ``groupby`` fits one curve per value of a Utf8 column.\n\n"
      "Output columns: ``x``, ``y``, ``ci_lower``, ``ci_upper`` (fitted) or ``x``, ``residual`` "
      "(residuals); ``_ref_zero`` with ``inject_zero_ref``; ``_metrics_text`` and ``_metrics_y`` (R², RMSE "
      "and MAE) with ``inject_metrics``; the ``groupby`` column last.\n\n"
      "Parameters\n----------\n"
      "x, y : str\n    The predictor and response columns.\n"
      "method : str\n    'loess', 'lm' (or 'linear'), 'quadratic', 'cubic', 'log' (a line in ln x) or 'sqrt' "
      "(a line in sqrt x).\n"
      "ci : float or None\n    Confidence level in (0, 1) of the band.\n"
      "bandwidth : float\n    LOESS span in (0, 1]: the fraction of the points in each local fit.\n"
      "degree : int\n    Local polynomial degree of LOESS, 1 or 2.\n"
      "n : int\n    Number of grid points.\n"
      "seed : int\n    Seed of the LOESS bootstrap.\n"
      "x_bins : int or None\n    Pool the points into this many equal-width x bins first.\n"
      "x_estimator : str or None\n    How a bin's y values are pooled: 'mean' (default), 'median', 'sum', "
      "'min' or 'max'.\n"
      "output : str\n    'fitted' or 'residuals'.\n"
      "inject_zero_ref, inject_metrics : bool\n    Add the zero reference (residuals only) or the fit "
      "metrics columns.\n"
      "groupby : str or None\n    A Utf8 column: one curve per value.\n"
      "name : str or None\n    Publish the output under this name.\n"
      "x_range : (float, float) or None\n    The grid's range instead of the data's.\n\n"
      "Examples\n--------\n>>> Smooth(\"x\", \"y\", method=\"lm\", ci=0.9)\n"
      "Smooth(x='x', y='y', method=Lm, ci=Some(0.9), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, "
      "x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)",
      {"Smooth",
       "__new__",
       {"x", "y"},
       0,
       2,
       {{"method", false},
        {"ci", false},
        {"bandwidth", false},
        {"degree", false},
        {"n", false},
        {"seed", false},
        {"x_bins", false},
        {"x_estimator", false},
        {"output", false},
        {"inject_zero_ref", false},
        {"inject_metrics", false},
        {"groupby", false},
        {"name", false},
        {"x_range", false}}},
      &build_smooth,
      &repr_smooth,
      true};
  return d;
}

template <>
const TransformClassDef<spec::LinkageSpec>& transform_class_def<spec::LinkageSpec>() {
  static const TransformClassDef<spec::LinkageSpec> d{
      "Linkage",
      "Linkage(*, method=\"ward\", metric=\"euclidean\", axis=\"rows\", z_score=None, standard_scale=None, "
      "name=None)\n--\n\n"
      "Hierarchical agglomerative clustering of the rows (or of the Float64 columns) of the input.\n\n"
      "The observations are the rows of the input's Float64 columns (``axis=\"rows\"``) or those columns "
      "themselves (``axis=\"columns\"``). The output is the merge table, one row per merge: ``node_id`` "
      "(n + k for merge k), ``left`` and ``right`` (the merged labels, smaller first), ``distance`` (the "
      "merge height) and ``n_obs``. Beside it the chain publishes the dendrogram tables ``linkage``, "
      "``order`` (original_idx, new_idx), ``coords`` (node_id, x, y) and ``segments`` (x, y, x2, y2), "
      "prefixed with ``name`` and an underscore when a name is set.\n\n"
      "Parameters\n----------\n"
      "method : str\n    single, complete, average, weighted, centroid, median or ward.\n"
      "metric : str\n    euclidean, manhattan, cosine, correlation or chebyshev.\n"
      "axis : str\n    rows or columns: what is clustered.\n"
      "z_score, standard_scale : str or None\n    Standardise (z-score) or min-max scale along rows or "
      "columns of the observation matrix first; not both.\n"
      "name : str or None\n    Publish the merge table under this name (and prefix the dendrogram tables).",
      {"Linkage",
       "__new__",
       {},
       0,
       0,
       {{"method", false},
        {"metric", false},
        {"axis", false},
        {"z_score", false},
        {"standard_scale", false},
        {"name", false}}},
      &build_linkage,
      &repr_linkage,
      true};
  return d;
}

template <>
const TransformClassDef<spec::ReferenceLineSpec>& transform_class_def<spec::ReferenceLineSpec>() {
  static const TransformClassDef<spec::ReferenceLineSpec> d{
      "ReferenceLine",
      "ReferenceLine(x_field, y_field, *, x=..., y=..., name=None)\n--\n\n"
      "A fixed straight reference segment (the y = x diagonal by default), whatever the input.\n\n"
      "Outputs two rows, the start and end points, in the Float64 columns ``x_field`` and ``y_field``.\n\n"
      "Parameters\n----------\n"
      "x_field, y_field : str\n    Names of the two output columns.\n"
      "x, y : (float, float)\n    Start and end coordinates, (0.0, 1.0) by default; finite.\n"
      "name : str or None\n    Publish the output under this name.",
      {"ReferenceLine", "__new__", {"x_field", "y_field"}, 0, 2, {{"x", false}, {"y", false}, {"name", false}}},
      &build_reference_line,
      &repr_reference_line,
      true};
  return d;
}

template <>
const TransformClassDef<spec::LogisticSpec>& transform_class_def<spec::LogisticSpec>() {
  static const TransformClassDef<spec::LogisticSpec> d{
      "Logistic",
      "Logistic(x, y, *, n_grid=100, ci=None, max_iter=25, tol=1e-8, name=None)\n--\n\n"
      "Binary logistic regression P(y = 1 | x) fitted by iteratively reweighted least squares.\n\n"
      "``y`` holds 0 or 1. Output columns: ``x`` (``n_grid`` points across the data), ``y`` (the fitted "
      "probability), ``ci_lower`` and ``ci_upper`` (a Wald band at level ``ci``, NaN without one). "
      "Separated classes are refused.\n\n"
      "Parameters\n----------\n"
      "x, y : str\n    The predictor and the binary response (Float64 columns).\n"
      "n_grid : int\n    Number of grid points.\n"
      "ci : float or None\n    Confidence level in (0, 1) of the band.\n"
      "max_iter : int\n    Largest number of iterations.\n"
      "tol : float\n    Convergence tolerance on the log-likelihood.\n"
      "name : str or None\n    Publish the output under this name.",
      {"Logistic",
       "__new__",
       {"x", "y"},
       0,
       2,
       {{"n_grid", false}, {"ci", false}, {"max_iter", false}, {"tol", false}, {"name", false}}},
      &build_logistic,
      &repr_logistic,
      true};
  return d;
}

template <>
const TransformClassDef<spec::GlmSpec>& transform_class_def<spec::GlmSpec>() {
  static const TransformClassDef<spec::GlmSpec> d{
      "Glm",
      "Glm(x, y, *, family=..., link=None, n_grid=100, ci=None, max_iter=25, tol=1e-8, name=None)\n--\n\n"
      "Generalised linear model g(E[y | x]) = b0 + b1 x fitted by iteratively reweighted least squares.\n\n"
      "Output columns: ``x`` (``n_grid`` points across the data), ``y`` (the fitted mean), ``ci_lower`` and "
      "``ci_upper`` (a Wald band on the linear predictor at level ``ci`` mapped through the inverse link; "
      "NaN without one).\n\n"
      "Parameters\n----------\n"
      "x, y : str\n    The predictor and response columns (Float64).\n"
      "family : str\n    gaussian (default), binomial, poisson, gamma or inverse_gaussian.\n"
      "link : str or None\n    identity, log, logit, probit, inverse, inverse_squared or sqrt; the family's "
      "canonical link when None.\n"
      "n_grid : int\n    Number of grid points.\n"
      "ci : float or None\n    Confidence level in (0, 1) of the band.\n"
      "max_iter : int\n    Largest number of iterations.\n"
      "tol : float\n    Convergence tolerance on the relative change of the deviance.\n"
      "name : str or None\n    Publish the output under this name.",
      {"Glm",
       "__new__",
       {"x", "y"},
       0,
       2,
       {{"family", false},
        {"link", false},
        {"n_grid", false},
        {"ci", false},
        {"max_iter", false},
        {"tol", false},
        {"name", false}}},
      &build_glm,
      &repr_glm,
      true};
  return d;
}

template <>
const TransformClassDef<spec::RobustSpec>& transform_class_def<spec::RobustSpec>() {
  static const TransformClassDef<spec::RobustSpec> d{
      "Robust",
      "Robust(x, y, *, n_grid=100, ci=None, huber_c=1.345, max_iter=25, tol=1e-8, output=\"fitted\", "
      "inject_zero_ref=False, inject_metrics=False, name=None, x_range=None)\n--\n\n"
      "Robust straight line: Huber's M-estimator with a MAD scale, by iteratively reweighted least squares.\n\n"
      "Output columns: ``x``, ``y``, ``ci_lower``, ``ci_upper`` (the line on ``n_grid`` points with a band "
      "from Huber's H1 covariance) or, with ``output=\"residuals\"``, ``x`` and ``residual`` at every "
      "observation; then ``_ref_zero`` and ``_metrics_text``/``_metrics_y`` when asked for.\n\n"
      "Parameters\n----------\n"
      "x, y : str\n    The predictor and response columns (Float64).\n"
      "n_grid : int\n    Number of grid points.\n"
      "ci : float or None\n    Confidence level in (0, 1) of the band.\n"
      "huber_c : float\n    Huber threshold in units of the robust scale.\n"
      "max_iter : int\n    Largest number of weighted solves.\n"
      "tol : float\n    Convergence tolerance on the largest coefficient change.\n"
      "output : str\n    'fitted' or 'residuals'.\n"
      "inject_zero_ref, inject_metrics : bool\n    Add the zero reference (residuals only) or the fit "
      "metrics columns.\n"
      "name : str or None\n    Publish the output under this name.\n"
      "x_range : (float, float) or None\n    The grid's range instead of the data's.",
      {"Robust",
       "__new__",
       {"x", "y"},
       0,
       2,
       {{"n_grid", false},
        {"ci", false},
        {"huber_c", false},
        {"max_iter", false},
        {"tol", false},
        {"output", false},
        {"inject_zero_ref", false},
        {"inject_metrics", false},
        {"name", false},
        {"x_range", false}}},
      &build_robust,
      &repr_robust,
      true};
  return d;
}

template <>
const TransformClassDef<spec::RegressionDataSpec>& transform_class_def<spec::RegressionDataSpec>() {
  static const TransformClassDef<spec::RegressionDataSpec> d{
      "RegressionData",
      "RegressionData(x, y, *, method=\"linear\", order=1, name=None)\n--\n\n",
      {"RegressionData", "__new__", {"x", "y"}, 0, 2, {{"method", false}, {"order", false}, {"name", false}}},
      &build_regression_data,
      &repr_regression_data,
      false};
  return d;
}

template <>
const TransformClassDef<spec::LoessDataSpec>& transform_class_def<spec::LoessDataSpec>() {
  static const TransformClassDef<spec::LoessDataSpec> d{
      "LoessData",
      "LoessData(x, y, *, bandwidth=0.3, name=None)\n--\n\n",
      {"LoessData", "__new__", {"x", "y"}, 0, 2, {{"bandwidth", false}, {"name", false}}},
      &build_loess_data,
      &repr_loess_data,
      false};
  return d;
}

}  // namespace tvx::py
