// Test access to the regression layer: special functions, the local regression estimate,
// residual metrics, robust scale, dense matrices and pairwise distances.
#include "numeric/linalg.hpp"
#include "numeric/stats.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "testing_module.hpp"
#include "transform/regression/regression.hpp"
#include "transform/regression/residuals.hpp"
#include "transform/regression/smooth_fit.hpp"

namespace tvx::py::testing {
namespace {

// special_function(kind, a, b=0, c=0) -> float. Kinds: t_ppf(p, df), t_cdf(t, df),
// t_two_sided(level, df), normal_ppf(p), normal_cdf(z), acklam(p), chi2_ppf(p, k),
// chi2_cdf(x, k), beta(x, a, b) = I_x(a, b), beta_inv(p, a, b), gamma_p(a, x), gamma_q(a, x).
PyObject* special_function_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // A static local is built on the first call and reused afterwards. The 2 makes kind and a
  // mandatory, which is why both are converted below without a null test, while b and c are tested
  // first.
  static const Params p{nullptr, "special_function", {"kind", "a", "b", "c"}, 0, 2, {}};
  Slots s(p);
  // Returning nullptr tells the interpreter that an exception is pending, so each helper that
  // fails has to have set one before this function gives up.
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string kind;
  double a = 0, b = 0, c = 0;
  if (!to_text(s[0], "kind", kind) || !to_f64(s[1], "a", a)) return nullptr;
  // Only a null slot counts as omitted and keeps the 0 default. An explicit None is not null and
  // goes on to to_f64 like any other object.
  if (s[2] && !to_f64(s[2], "b", b)) return nullptr;
  if (s[3] && !to_f64(s[3], "c", c)) return nullptr;
  using namespace transform;
  // No initial value is needed: each branch below either assigns v or leaves the function through
  // the ValueError for an unknown kind.
  double v;
  // Most kinds pass a and b in call order, but the beta kinds rotate them because the Python side
  // puts the evaluation point first. special_function("beta", 0.5, 2, 3) becomes
  // regularized_beta(2, 3, 0.5), that is I_0.5(2, 3). The gamma kinds keep the shape first, so
  // there b is the point. An omitted b or c arrives as 0.
  if (kind == "t_ppf") v = numeric::student_t_ppf(a, b);
  else if (kind == "t_cdf") v = numeric::student_t_cdf(a, b);
  else if (kind == "t_two_sided") v = numeric::student_t_quantile(a, b);
  else if (kind == "normal_ppf") v = numeric::normal_quantile(a);
  else if (kind == "normal_cdf") v = numeric::normal_cdf(a);
  else if (kind == "acklam") v = numeric::inverse_normal_cdf(a);
  else if (kind == "chi2_ppf") v = numeric::chi_square_ppf(a, b);
  else if (kind == "chi2_cdf") v = numeric::chi_square_cdf(a, b);
  else if (kind == "beta") v = numeric::regularized_beta(b, c, a);
  else if (kind == "beta_inv") v = numeric::inverse_regularized_beta(b, c, a);
  else if (kind == "gamma_p") v = numeric::regularized_gamma_p(a, b);
  else if (kind == "gamma_q") v = numeric::regularized_gamma_q(a, b);
  else return raise(PyExc_ValueError, "unknown kind " + kind);
  return PyFloat_FromDouble(v);
}

// loess_estimate(x0, xs, ys, k, degree) -> float (xs sorted by the caller).
PyObject* loess_estimate_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "loess_estimate", {"x0", "xs", "ys", "k", "degree"}, 0, 5, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double x0;
  std::vector<double> xs, ys;
  uint64_t k, degree;
  // The chain stops at the first failed conversion, leaving that one exception pending. x0, k and
  // degree start without a value and may only be read once the whole chain has succeeded.
  if (!to_f64(s[0], "x0", x0) || !to_f64_list(s[1], "xs", xs) || !to_f64_list(s[2], "ys", ys) ||
      !to_u64(s[3], "k", k) || !to_u64(s[4], "degree", degree))
    return nullptr;
  // degree has to lie in 0 to 255 to arrive unchanged, since the cast keeps only its low 8 bits.
  return PyFloat_FromDouble(
      transform::loess_estimate(x0, xs, ys, static_cast<size_t>(k), static_cast<std::uint8_t>(degree)));
}

// residual_metrics(observed_y, residuals) -> (r2, rmse, mae, text)
PyObject* residual_metrics_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "residual_metrics", {"observed_y", "residuals"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::vector<double> y, r;
  if (!to_f64_list(s[0], "observed_y", y) || !to_f64_list(s[1], "residuals", r)) return nullptr;
  // The text and the three numbers come from this one result, so a test can compare them with each
  // other.
  const auto m = transform::residual_metrics(y, r);
  Ref text = new_str(transform::metrics_text(m));
  if (!text) return nullptr;
  // The O code makes the tuple take its own reference, while text still drops its reference on
  // return. With the N code the same string would be released twice.
  return Py_BuildValue("(dddO)", m.r2, m.rmse, m.mae, text.get());
}

// robust_scale(values) -> (median_f64, mad_scale)
PyObject* robust_scale_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "robust_scale", {"values"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::vector<double> v;
  if (!to_f64_list(s[0], "values", v)) return nullptr;
  // Py_BuildValue is variadic and its d code reads a C double, so both calls must yield
  // floating-point values; an integer result would need a cast first.
  return Py_BuildValue("(dd)", transform::median_f64(v), transform::mad_scale(v));
}

// condensed_distances(data, n, d, metric) -> list (row-major data)
PyObject* condensed_distances_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "condensed_distances", {"data", "n", "d", "metric"}, 0, 4, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::vector<double> data;
  uint64_t n, d;
  std::string metric;
  if (!to_f64_list(s[0], "data", data) || !to_u64(s[1], "n", n) || !to_u64(s[2], "d", d) ||
      !to_text(s[3], "metric", metric))
    return nullptr;
  // The lookup yields an empty optional for a name it does not know. It has to be tested before *m
  // is read in the call below.
  const auto m = numeric::distance_metric_from_name(metric);
  if (!m) return raise(PyExc_ValueError, "unknown metric " + metric);
  auto r = numeric::condensed_distances(data, static_cast<size_t>(n), static_cast<size_t>(d), *m);
  // A failed result carries its own message, which becomes the ValueError text. value() is read
  // only after this test has passed.
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return float_list(r.value());
}

// matrix_function(kind, data, nrows, ncols) -> list: hat_diagonal (n values) or
// correlation_matrix (p x p, row-major).
PyObject* matrix_function_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "matrix_function", {"kind", "data", "nrows", "ncols"}, 0, 4, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string kind;
  std::vector<double> data;
  uint64_t nrows, ncols;
  if (!to_text(s[0], "kind", kind) || !to_f64_list(s[1], "data", data) || !to_u64(s[2], "nrows", nrows) ||
      !to_u64(s[3], "ncols", ncols))
    return nullptr;
  // The matrix is built before kind is looked at, so when both the shape and the kind are bad, the
  // caller sees the shape error.
  auto m = numeric::mat_from_flat(data, static_cast<size_t>(nrows), static_cast<size_t>(ncols));
  if (!m.ok()) return raise(PyExc_ValueError, m.error());
  if (kind == "hat_diagonal") return float_list(numeric::hat_diagonal(m.value()));
  if (kind == "correlation_matrix") {
    const auto r = numeric::correlation_matrix(m.value());
    std::vector<double> flat;
    // Reading by index gives row-major output whatever storage order the Eigen type uses. A 2 x 2
    // result is listed as r(0,0), r(0,1), r(1,0), r(1,1).
    for (Eigen::Index i = 0; i < r.rows(); ++i)
      for (Eigen::Index j = 0; j < r.cols(); ++j) flat.push_back(r(i, j));
    return float_list(flat);
  }
  return raise(PyExc_ValueError, "unknown kind " + kind);
}

// The flags must match the four-parameter body signature: with METH_FASTCALL | METH_KEYWORDS,
// CPython passes an argument array, the positional count and a tuple of keyword names. CPython
// keeps pointers into this table, so it needs static lifetime, and the all-null entry marks its
// end.
PyMethodDef g_regression_functions[] = {
    {"special_function", as_cfunction<&special_function_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"loess_estimate", as_cfunction<&loess_estimate_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"residual_metrics", as_cfunction<&residual_metrics_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"robust_scale", as_cfunction<&robust_scale_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"condensed_distances", as_cfunction<&condensed_distances_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"matrix_function", as_cfunction<&matrix_function_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The array has internal linkage, so other translation units reach it through this accessor. They
// get the table itself, not a copy.
PyMethodDef* regression_functions() { return g_regression_functions; }

}  // namespace tvx::py::testing
