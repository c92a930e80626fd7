// The regression, smoothing and clustering transform classes: Smooth, Linkage, ReferenceLine,
// Logistic, Glm, Robust, RegressionData and LoessData.
#include <string>
#include <utility>

#include "json/read.hpp"
#include "numeric/linalg.hpp"
#include "python/transform_class.hpp"
#include "transform/regression/regression.hpp"

namespace tvx::py {

namespace {

// x_range: None, or any sequence of two numbers.
template <class R>
bool read_x_range(PyObject* o, const char* name, R& r, ConversionFaults&) {
  // An argument that was not passed arrives as a null pointer and leaves r.x_range at the value it
  // already had, which counts as success.
  if (!o) return true;
  // An explicit None is told apart from an absent argument: it empties the range, whatever the
  // record held before.
  if (o == Py_None) {
    r.x_range.reset();
    return true;
  }
  // The pair is read into a local first, so a failed conversion returns false with r.x_range
  // unchanged instead of half written.
  spec::F64Pair p;
  if (!to_f64_pair_seq(o, name, p)) return false;
  r.x_range = p;
  return true;
}

// output: "fitted" or "residuals"; another text leaves its message, led by the class name,
// in `fault`.
bool read_fit_output(PyObject* o, const char* name, const char* cls, spec::FitOutput& out,
                     transform::RecordFault& fault) {
  using F = spec::FitOutput;
  // Two kinds of bad input leave this function differently. A value that can't be read as a choice
  // returns false at once; a readable text outside the two words lands in `unknown` and the
  // function still returns true.
  std::optional<std::string> unknown;
  // "fitted" is handed over as the default, so leaving the argument out selects F::Fitted. The
  // words in this table are repeated in the message and in the closest-word list below; a new
  // output has to be added in all three places.
  if (!read_choice<F>(o, name, "fitted", {{"fitted", F::Fitted}, {"residuals", F::Residuals}}, out, unknown))
    return false;
  // For cls "Smooth" and the text 'residual', the fault begins "Smooth: unknown output 'residual';
  // expected 'fitted'|'residuals'", followed by whatever the closest-word note adds. The result is
  // still true, so the caller has to look at `fault` as well as at the return value.
  if (unknown)
    fault = std::string(cls) + ": unknown output '" + *unknown + "'; expected 'fitted'|'residuals'" +
            json::closest_word_note_in(*unknown, "fitted residuals");
  return true;
}

// ---------------------------------------------------------------- Smooth

bool read_smooth_method(PyObject* o, const char* name, spec::SmoothSpec& r, ConversionFaults& faults) {
  using M = spec::SmoothMethod;
  // Stays empty when the text is one of the table's words; otherwise it holds the text that was
  // given, for use in the message.
  std::optional<std::string> unknown;
  // Seven words map to six models, because 'lm' and 'linear' both build M::Lm. 'quadratic' and
  // 'cubic' share M::Poly and differ in the degree they carry, 2 and 3. The default word is
  // "loess". As M is a variant-like value and not a plain enum, each entry wraps its alternative
  // in M{...}.
  if (!read_choice<M>(o, name, "loess",
                      {{"lm", M{M::Lm{}}},
                       {"linear", M{M::Lm{}}},
                       {"loess", M{M::Loess{}}},
                       {"quadratic", M{M::Poly{2}}},
                       {"cubic", M{M::Poly{3}}},
                       {"log", M{M::LogX{}}},
                       {"sqrt", M{M::SqrtX{}}}},
                      r.method, unknown))
    return false;
  // Smooth gives each of its three checked words its own fault slot: 0 for the method, 1 for
  // x_estimator and 2 for output. A bad method therefore doesn't overwrite a bad estimator, and
  // both can be on record when the faults are looked at. Keep the numbers distinct when adding
  // another.
  if (unknown)
    faults[0] = "Smooth: unknown method '" + *unknown +
                "'; expected 'lm' | 'linear' | 'loess' | 'quadratic' | 'cubic' | 'log' | 'sqrt'" +
                json::closest_word_note_in(*unknown, "lm linear loess quadratic cubic log sqrt");
  return true;
}

// Reads the optional pooling function for binned y values. It follows the same scheme as the
// method reader, with false for a failed conversion and true plus a fault for an unknown word, but
// has no default word of its own.
bool read_x_estimator(PyObject* o, const char* name, spec::SmoothSpec& r, ConversionFaults& faults) {
  // Absent and None are treated alike here and leave r.x_estimator as it was, so the record can
  // still tell "not chosen" from an explicit 'mean'.
  if (is_absent_or_none(o)) return true;
  using F = spec::AggregateFn;
  // The choice goes into a local because r.x_estimator may be set only for a known word. Passing
  // the member itself would lose the difference between an estimator that was chosen and one that
  // was refused.
  F e{};
  std::optional<std::string> unknown;
  if (!read_choice<F>(o, name, "",
                      {{"mean", F::Mean}, {"median", F::Median}, {"sum", F::Sum}, {"min", F::Min}, {"max", F::Max}}, e,
                      unknown))
    return false;
  // The two branches exclude each other: an unknown word fills slot 1 and leaves the member alone,
  // while a known one sets the member and leaves the slot alone. 'avg', for example, gives a fault
  // and no estimator.
  if (unknown)
    faults[1] = "Smooth: unknown x_estimator '" + *unknown + "'; expected 'mean'|'median'|'sum'|'min'|'max'" +
                json::closest_word_note_in(*unknown, "mean median sum min max");
  else r.x_estimator = e;
  return true;
}

// ---------------------------------------------------------------- Linkage
// The texts are looked at for their type in parameter order, and converted after.

std::optional<spec::LinkageAxis> axis_from_name(std::string_view name) {
  // The match is exact, so 'Rows' or 'row' finds nothing. The axis argument and both scaling
  // arguments go through this function, and a new axis word added here is accepted by all three,
  // though their messages spell out the words separately.
  if (name == "rows") return spec::LinkageAxis::Rows;
  if (name == "columns") return spec::LinkageAxis::Columns;
  // An empty result leaves the wording of the error to the caller, which knows the name of the
  // argument being read.
  return std::nullopt;
}

// method, metric and axis: the value the text names, by `lookup`; another text is refused.
template <class T, class Lookup>
ReadArg<spec::LinkageSpec> settle_linkage(T spec::LinkageSpec::*m, const char* absent, Lookup lookup,
                                          const char* expected) {
  // The reader is used after settle_linkage has returned, so the lambda copies what it needs. For
  // `absent` and `expected` that copies just the pointers: pass string literals or other text that
  // lives as long as the reader does.
  return [=](PyObject* o, const char* name, spec::LinkageSpec& r, ConversionFaults&) {
    std::string text;
    // The default word takes the same path as a given one, through `lookup`. It must therefore be
    // a word that `lookup` knows, or leaving the argument out would itself be refused.
    if (!read_text(o, name, absent, text)) return false;
    const auto v = lookup(text);
    // Unlike the Smooth and Glm readers, this one refuses an unknown word on the spot through
    // value_error and puts nothing in the fault slots. With name "axis" and text 'cols' the
    // message begins "Linkage: unknown axis 'cols'; expected rows|columns".
    if (!v)
      return value_error(std::string("Linkage: unknown ") + name + " '" + text + "'; expected " + expected +
                         json::closest_word_note_in(text, expected));
    // The member is written only after the lookup succeeded, so a refused word leaves the record's
    // earlier value in place. The member pointer `m` is what lets one template serve method,
    // metric and axis despite their different types.
    r.*m = *v;
    return true;
  };
}

// z_score and standard_scale: None, or the axis to scale along.
template <std::optional<spec::LinkageAxis> spec::LinkageSpec::*Member>
bool settle_scaling_axis(PyObject* o, const char* name, spec::LinkageSpec& r, ConversionFaults&) {
  // Absent or None means no scaling was asked for: the optional member is left as it is and no
  // axis is looked up.
  if (is_absent_or_none(o)) return true;
  std::string text;
  // to_text takes no default word, in contrast to read_text above, since the absent case has
  // already returned.
  if (!to_text(o, name, text)) return false;
  const auto a = axis_from_name(text);
  // With name "z_score" and text 'row' the lookup is empty and the message begins "Linkage:
  // unknown z_score axis 'row'; expected rows|columns". As with the other Linkage words, the
  // refusal is immediate.
  if (!a)
    return value_error(std::string("Linkage: unknown ") + name + " axis '" + text + "'; expected rows|columns" +
                       json::closest_word_note_in(text, "rows columns"));
  // The member is a template argument and not a captured value, so z_score and standard_scale each
  // get their own plain function, whose address can go straight into the class definition.
  r.*Member = *a;
  return true;
}

// ---------------------------------------------------------------- Glm
// A family or link that is not known is reported at its place among the checks; the link is
// looked at only once the family is known.

bool read_glm_family(PyObject* o, const char* name, spec::GlmSpec& r, ConversionFaults& faults) {
  // Reads the family and leaves two things for the link reader: r.family when the word is known,
  // or a message in slot 0 when it isn't.
  std::string family;
  if (!read_text(o, name, "gaussian", family)) return false;
  // The name is resolved once and the result is scoped to the if. On an unknown word r.family
  // keeps its earlier value, which must not be taken for the caller's choice; slot 0 is what marks
  // that case.
  if (const auto f = transform::glm_family_from_name(family)) {
    r.family = *f;
  } else {
    // Returning true after this lets reading go on to the remaining arguments, so a wrongly typed
    // one further along can still be refused before this message is used.
    faults[0] = "Glm: unknown family '" + family +
                "'; expected one of 'gaussian', 'binomial', 'poisson', 'gamma', 'inverse_gaussian'" +
                json::closest_word_note_in(family, "gaussian binomial poisson gamma inverse_gaussian");
  }
  return true;
}

// Depends on read_glm_family having run first, because it uses both r.family and slot 0. Run the
// other way round, an omitted link would be derived from the record's initial family instead of
// the one that was passed.
bool read_glm_link(PyObject* o, const char* name, spec::GlmSpec& r, ConversionFaults& faults) {
  std::optional<std::string> link;
  // The conversion comes before the fault check on purpose of order: a link that can't be read as
  // text returns false even when the family is already known to be bad.
  if (!is_absent_or_none(o) && !read_value(o, name, link)) return false;
  // Family and link share slot 0. Leaving here keeps the family's message from being replaced by
  // one about the link, and avoids deriving a canonical link from a family that was not set.
  if (faults[0]) return true;
  // Absent and None both end up here and are resolved at once, so r.link holds a concrete link
  // from now on. For family 'poisson' the canonical link is the log; for 'gaussian' it is the
  // identity.
  if (!link) {
    r.link = transform::glm_canonical_link(r.family);
  } else if (const auto l = transform::glm_link_from_name(*link)) {
    r.link = *l;
  } else {
    // Slot 0 is known to be empty at this point, so writing the link's message loses nothing.
    // r.link keeps its earlier value.
    faults[0] = "Glm: unknown link '" + *link +
                "'; expected one of 'identity', 'log', 'logit', 'probit', 'inverse', 'inverse_squared', 'sqrt'" +
                json::closest_word_note_in(*link, "identity log logit probit inverse inverse_squared sqrt");
  }
  return true;
}

// Turns the stored family back into its word in single quotes, as in 'poisson', so that the text
// shown for a Glm has the form in which the argument is written.
std::string glm_family_text(const spec::GlmSpec& r) {
  return "'" + std::string(transform::glm_family_name(r.family)) + "'";
}
// Shows the resolved link and not what was passed: a Glm made with family 'poisson' and no link
// shows the log link, because read_glm_link has already replaced the missing value.
std::string glm_link_text(const spec::GlmSpec& r) { return "'" + std::string(transform::glm_link_name(r.link)) + "'"; }

}  // namespace

// Describes Smooth to the shared class machinery: its name, its help text, how each argument fills
// a member of the record, and which members its printed form lists. The argument list runs in the
// order of the signature in the help text, and the two have to be changed together.
template <>
const TransformClassDef<spec::SmoothSpec>& transform_class_def<spec::SmoothSpec>() {
  using R = spec::SmoothSpec;
  // A function-local static is built on the first call, and C++ guarantees that this happens once
  // even with several threads. The help text opens with the signature, then "\n--\n\n": CPython
  // splits a docstring there into signature and body, so that separator has to stay exactly as it
  // is.
  static const TransformClassDef<R> d{
      "Smooth",
      "Smooth(x, y, *, method=\"loess\", ci=..., bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, "
      "x_estimator=None, output=\"fitted\", inject_zero_ref=False, inject_metrics=False, groupby=None, name=None, "
      "x_range=None)\n--\n\n"
      "Smoothing line (LOESS or linear model) with optional confidence band.\n\n"
      "Fits a curve of ``y`` on ``x`` (two Float64 columns) and evaluates it on ``n`` evenly spaced x "
      "values across the data (or ``x_range``), with a confidence band at level ``ci`` (0.95 by default; "
      "``None`` for no band): Student t bands for the straight lines and polynomials, a seeded percentile "
      "bootstrap (200 resamples) for LOESS. With ``output=\"residuals\"`` it returns the residual of every "
      "observation instead. ``groupby`` fits one curve per value of a column of texts, numbers, Booleans or "
      "times. A fit through fewer points of distinct x than it needs (two for a line, three for a quadratic, "
      "four for a cubic) gives its group no curve and says so; 'log' and 'sqrt' leave out, and count, the rows "
      "whose x their transform has no value at, and lay the curve where it has one.\n\n"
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
      "groupby : str or None\n    A column of texts, numbers, Booleans or times: one curve per value.\n"
      "name : str or None\n    Publish the output under this name.\n"
      "x_range : (float, float) or None\n    The grid's range instead of the data's.\n\n"
      "Examples\n"
      "--------\n"
      ">>> from tarvex import ChartSpec, Smooth, render_svg\n"
      ">>> Smooth(\"x\", \"y\", method=\"lm\", ci=0.9)\n"
      "Smooth(x='x', y='y', method=Lm, ci=Some(0.9), bandwidth=0.75, degree=2, n=200, seed=0, x_bins=None, "
      "x_estimator=None, output=Fitted, inject_zero_ref=false, inject_metrics=false, groupby=None, name=None)"
      "\n\n"
      "The points, and the fit published as \"fit\" drawn as a band and a line:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> data = pa.table({\"x\": [float(i) for i in range(20)], \"y\": [(i % 7) + i / 2 for i in range(20)]})\n"
      ">>> band = {\"mark\": \"area\", \"data_source\": \"fit\",\n"
      "...         \"encoding\": {\"y\": {\"field\": \"ci_upper\"}, \"y2\": {\"field\": \"ci_lower\"}}}\n"
      ">>> line = {\"mark\": \"line\", \"data_source\": \"fit\"}\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\", transforms=[Smooth(\"x\", \"y\", name=\"fit\")],\n"
      "...                   layers=[band, line, {\"mark\": \"point\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::method, &read_smooth_method), kw(&R::ci),
       kw(&R::bandwidth), kw(&R::degree), kw(&R::n), kw(&R::seed), kw(&R::x_bins),
       kw(&R::x_estimator, &read_x_estimator),
       kw(&R::output,
          [](PyObject* o, const char* name, R& r, ConversionFaults& faults) {
            // A reader receives four arguments, while read_fit_output also needs the class name
            // for its message. This lambda adds the name and picks slot 2, as slots 0 and 1 belong
            // to method and x_estimator.
            return read_fit_output(o, name, "Smooth", r.output, faults[2]);
          }),
       kw(&R::inject_zero_ref), kw(&R::inject_metrics), kw(&R::groupby), kw(&R::name),
       kw(&R::x_range, &read_x_range<R>)},
      {show(&R::x), show(&R::y), show(&R::method), show(&R::ci), show(&R::bandwidth), show(&R::degree), show(&R::n),
       show(&R::seed), show(&R::x_bins), show(&R::x_estimator), show(&R::output), show(&R::inject_zero_ref),
       show(&R::inject_metrics), show(&R::groupby), show(&R::name)},
      true};
  // Callers share this one object, and the reference stays valid until static objects are
  // destroyed at exit. The printed form it describes leaves out x_range, and the example in the
  // help text matches that, so a change to the shown members has to be carried into the example.
  return d;
}

// Describes Linkage, which takes keyword arguments alone. Five of its six arguments are settled in
// two steps, a type check first and the conversion later; `name` has no second step.
template <>
const TransformClassDef<spec::LinkageSpec>& transform_class_def<spec::LinkageSpec>() {
  using R = spec::LinkageSpec;
  // The two steps decide which error comes first. In Linkage(method='wrd', metric=5) the type
  // check of metric comes before the lookup of 'wrd', so the wrong type is reported and not the
  // unknown word. The extra `true` on text_only goes with the two scaling arguments, which accept
  // None. Each default word given to settle_linkage has to agree with the signature in the help
  // text.
  static const TransformClassDef<R> d{
      "Linkage",
      "Linkage(*, method=\"ward\", metric=\"euclidean\", axis=\"rows\", z_score=None, standard_scale=None, "
      "name=None)\n--\n\n"
      "Hierarchical agglomerative clustering of the rows (or of the number columns) of the input.\n\n"
      "The observations are the rows of the input's columns of numbers, dates or times, read as the "
      "encodings read them (``axis=\"rows\"``), or those columns themselves (``axis=\"columns\"``). The output is the merge table, one row per merge: ``node_id`` "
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
      "name : str or None\n    Publish the merge table under this name (and prefix the dendrogram tables)."
      "\n\n"
      "Example\n"
      "-------\n"
      "The dendrogram, from its ``segments`` table:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Linkage, render_svg\n"
      ">>> data = pa.table({\"a\": [1.0, 1.2, 5.0, 5.3, 9.0], \"b\": [2.0, 2.1, 6.0, 6.4, 1.0]})\n"
      ">>> chart = ChartSpec(mark=\"rule\", x=\"x\", y=\"y\", x2=\"x2\", y2=\"y2\", transforms=[Linkage()],\n"
      "...                   layers=[{\"mark\": \"rule\", \"data_source\": \"segments\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {settled(kw(&R::method, &text_only<R>),
               settle_linkage(&R::method, "ward", &transform::linkage_method_from_name,
                              "single|complete|average|weighted|centroid|median|ward")),
       settled(kw(&R::metric, &text_only<R>),
               settle_linkage(&R::metric, "euclidean", &numeric::distance_metric_from_name,
                              "euclidean|manhattan|cosine|correlation|chebyshev")),
       settled(kw(&R::axis, &text_only<R>), settle_linkage(&R::axis, "rows", &axis_from_name, "rows|columns")),
       settled(kw(&R::z_score, &text_only<R, true>), &settle_scaling_axis<&R::z_score>),
       settled(kw(&R::standard_scale, &text_only<R, true>), &settle_scaling_axis<&R::standard_scale>),
       kw(&R::name)},
      {show(&R::method), show(&R::metric), show(&R::axis)},
      true};
  // The printed form lists method, metric and axis, so two Linkage objects that differ in scaling
  // or name print alike.
  return d;
}

// Describes ReferenceLine. It needs no reader of its own: the members' types settle how the
// arguments are converted, and no fault slot is used here.
template <>
const TransformClassDef<spec::ReferenceLineSpec>& transform_class_def<spec::ReferenceLineSpec>() {
  using R = spec::ReferenceLineSpec;
  // x_field and y_field name columns that the transform writes, while x and y hold coordinates. In
  // the help text's example, x=(0, 4) and y=(0, 4) give the rows (0, 0) and (4, 4): each pair is a
  // start and an end along one axis, not a point.
  static const TransformClassDef<R> d{
      "ReferenceLine",
      "ReferenceLine(x_field, y_field, *, x=..., y=..., name=None)\n--\n\n"
      "A fixed straight reference segment (the y = x diagonal by default), whatever the input.\n\n"
      "Outputs two rows, the start and end points, in the Float64 columns ``x_field`` and ``y_field``.\n\n"
      "Parameters\n----------\n"
      "x_field, y_field : str\n    Names of the two output columns.\n"
      "x, y : (float, float)\n    Start and end coordinates, (0.0, 1.0) by default; finite.\n"
      "name : str or None\n"
      "    Publish the output under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, ReferenceLine, render_svg\n"
      ">>> data = pa.table({\"pred\": [0.5, 1.8, 3.1, 3.9], \"obs\": [0.7, 1.6, 3.4, 3.8]})\n"
      ">>> diagonal = ReferenceLine(\"pred\", \"obs\", x=(0, 4), y=(0, 4), name=\"diag\")\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"pred\", y=\"obs\", transforms=[diagonal],\n"
      "...                   layers=[{\"mark\": \"point\"}, {\"mark\": \"line\", \"data_source\": \"diag\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x_field), pos(&R::y_field), kw(&R::x), kw(&R::y), kw(&R::name)},
      {show(&R::x_field), show(&R::y_field), show(&R::x), show(&R::y), show(&R::name)},
      true};
  return d;
}

// Describes Logistic with the readers that go with its members' types. Limits such as ci lying in
// (0, 1) appear in the help text but are not checked in this definition.
template <>
const TransformClassDef<spec::LogisticSpec>& transform_class_def<spec::LogisticSpec>() {
  using R = spec::LogisticSpec;
  // tol is shown with Text::Number, unlike the other members in the list. `name` is accepted as an
  // argument but isn't shown, so objects that differ in name alone print the same.
  static const TransformClassDef<R> d{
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
      "name : str or None\n"
      "    Publish the output under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Logistic, render_svg\n"
      ">>> data = pa.table({\"dose\": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0],\n"
      "...                  \"alive\": [0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 1.0]})\n"
      ">>> chart = ChartSpec(mark=\"line\", x=\"x\", y=\"y\", transforms=[Logistic(\"dose\", \"alive\")])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::n_grid), kw(&R::ci), kw(&R::max_iter), kw(&R::tol), kw(&R::name)},
      {show(&R::x), show(&R::y), show(&R::n_grid), show(&R::ci), show(&R::max_iter), show(&R::tol, Text::Number)},
      true};
  return d;
}

// Describes Glm. Family and link have readers of their own, since the link's default depends on
// the family, and text functions of their own for the printed form.
template <>
const TransformClassDef<spec::GlmSpec>& transform_class_def<spec::GlmSpec>() {
  using R = spec::GlmSpec;
  // family stands before link in the argument list, the order read_glm_link relies on; keep it
  // when adding arguments. The two show entries take their labels as plain text, because they are
  // given a function and not a member, so renaming an argument means changing the label by hand.
  static const TransformClassDef<R> d{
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
      "name : str or None\n"
      "    Publish the output under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Glm, render_svg\n"
      ">>> data = pa.table({\"t\": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], \"calls\": [1.0, 3.0, 2.0, 6.0, 9.0, 14.0]})\n"
      ">>> chart = ChartSpec(mark=\"line\", x=\"x\", y=\"y\", transforms=[Glm(\"t\", \"calls\", "
      "family=\"poisson\")])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::family, &read_glm_family), kw(&R::link, &read_glm_link), kw(&R::n_grid),
       kw(&R::ci), kw(&R::max_iter), kw(&R::tol), kw(&R::name)},
      {show(&R::x), show(&R::y), show("family", &glm_family_text), show("link", &glm_link_text), show(&R::n_grid),
       show(&R::ci), show(&R::max_iter), show(&R::tol, Text::Number)},
      true};
  return d;
}

// Describes Robust. It shares the output and x_range readers with Smooth; its other arguments use
// the readers that go with their types.
template <>
const TransformClassDef<spec::RobustSpec>& transform_class_def<spec::RobustSpec>() {
  using R = spec::RobustSpec;
  // huber_c and tol are both shown with Text::Number. As with Smooth, x_range can be passed but is
  // not part of the printed form.
  static const TransformClassDef<R> d{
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
      "name : str or None\n"
      "    Publish the output under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n"
      "x_range : (float, float) or None\n    The grid's range instead of the data's."
      "\n\n"
      "Example\n"
      "-------\n"
      "The line keeps to the points and passes the outlier by:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Robust, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], \"y\": [1.1, 2.0, 2.9, 30.0, 5.1, 6.0]})\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\", transforms=[Robust(\"x\", \"y\", name=\"line\")],\n"
      "...                   layers=[{\"mark\": \"point\"}, {\"mark\": \"line\", \"data_source\": \"line\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::n_grid), kw(&R::ci), kw(&R::huber_c), kw(&R::max_iter), kw(&R::tol),
       kw(&R::output,
          [](PyObject* o, const char* name, R& r, ConversionFaults& faults) {
            // Output is the one argument of Robust that records a fault, so it uses slot 0, where
            // Smooth has to use slot 2. The class name passed here is what tells the two messages
            // apart.
            return read_fit_output(o, name, "Robust", r.output, faults[0]);
          }),
       kw(&R::inject_zero_ref), kw(&R::inject_metrics), kw(&R::name), kw(&R::x_range, &read_x_range<R>)},
      {show(&R::x), show(&R::y), show(&R::n_grid), show(&R::ci), show(&R::huber_c, Text::Number), show(&R::max_iter),
       show(&R::tol, Text::Number), show(&R::output), show(&R::inject_zero_ref), show(&R::inject_metrics),
       show(&R::name)},
      true};
  return d;
}

// Describes RegressionData. The method has no reader with a word list here, in contrast to Smooth:
// an unknown word passes through this definition, and the help text says it is refused when the
// chart runs.
template <>
const TransformClassDef<spec::RegressionDataSpec>& transform_class_def<spec::RegressionDataSpec>() {
  using R = spec::RegressionDataSpec;
  // By the rule in the help text, a polynomial needs order + 1 usable pairs of distinct x: the
  // example's order=2 needs three and has five. The default method 'linear' also follows `order`,
  // so order=3 with it asks for a cubic.
  static const TransformClassDef<R> d{
      "RegressionData",
      "RegressionData(x, y, *, method=\"linear\", order=1, name=None)\n--\n\n"
      "Regression curve of ``y`` on ``x``, fitted by least squares and evaluated at 100 evenly\n"
      "spaced points across the observed x range.\n\n"
      "The models: 'linear' and 'poly', a polynomial of degree ``order``; 'exp', y = a e^(b x)\n"
      "(fitted to ln y, the pairs with y > 0); 'log', y = a + b ln x (the pairs with x > 0); 'pow',\n"
      "y = a x^b (ln y on ln x, the pairs with both > 0). Another word is refused when the chart\n"
      "runs it. Output columns: ``x`` and ``y`` (none with fewer usable pairs of distinct x than the\n"
      "model needs, order + 1 for a polynomial and two for the others, said in a warning; 'log' and\n"
      "'pow' over the x of the pairs they fit).\n\n"
      "Parameters\n"
      "----------\n"
      "x, y : str\n"
      "    The predictor and response columns (numbers; dates and times read as numbers).\n"
      "method : str\n"
      "    'linear', 'poly', 'exp', 'log' or 'pow'.\n"
      "order : int\n"
      "    Degree of the polynomial of 'linear' and 'poly'.\n"
      "name : str, optional\n"
      "    Publish the output under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, RegressionData, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0, 4.0, 5.0], \"y\": [1.0, 3.5, 9.2, 15.8, 25.5]})\n"
      ">>> fit = RegressionData(\"x\", \"y\", method=\"poly\", order=2, name=\"fit\")\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\", transforms=[fit],\n"
      "...                   layers=[{\"mark\": \"point\"}, {\"mark\": \"line\", \"data_source\": \"fit\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::method), kw(&R::order), kw(&R::name)},
      {show(&R::x), show(&R::y)},
      false};
  // Just x and y are in the printed form, so the method and order of a fit can't be read from it.
  return d;
}

// Describes LoessData, a smaller relative of Smooth's LOESS, with bandwidth and name as its
// keyword arguments. Its default bandwidth is 0.3 against 0.75 there, so the two classes don't
// give the same curve when left at their defaults.
template <>
const TransformClassDef<spec::LoessDataSpec>& transform_class_def<spec::LoessDataSpec>() {
  using R = spec::LoessDataSpec;
  // The help text's rule for the local fit, worked on its example: 20 observations and
  // bandwidth=0.5 give ceil(0.5 x 20) = 10 neighbours. With 4 observations and the default 0.3,
  // ceil(1.2) = 2 is raised to the minimum of 3.
  static const TransformClassDef<R> d{
      "LoessData",
      "LoessData(x, y, *, bandwidth=0.3, name=None)\n--\n\n"
      "LOESS curve of ``y`` on ``x`` at 200 evenly spaced points across the observed x range: at\n"
      "each point a straight line fitted by tricube-weighted least squares to the ceil(bandwidth\n"
      "x n) nearest observations (at least 3).\n\n"
      "Output columns: ``x`` and ``y`` (none with two observations or fewer).\n\n"
      "Parameters\n"
      "----------\n"
      "x, y : str\n"
      "    The predictor and response columns (numbers; dates and times read as numbers).\n"
      "bandwidth : float\n"
      "    The share of the observations in each local fit, in (0, 1].\n"
      "name : str, optional\n"
      "    Publish the output under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, LoessData, render_svg\n"
      ">>> data = pa.table({\"x\": [float(i) for i in range(20)], \"y\": [(i % 7) + i / 2 for i in range(20)]})\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\",\n"
      "...                   transforms=[LoessData(\"x\", \"y\", bandwidth=0.5, name=\"fit\")],\n"
      "...                   layers=[{\"mark\": \"point\"}, {\"mark\": \"line\", \"data_source\": \"fit\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::bandwidth), kw(&R::name)},
      {show(&R::x), show(&R::y)},
      false};
  return d;
}

}  // namespace tvx::py
