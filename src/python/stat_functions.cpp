// The statistics and machine-learning module functions. Each function is one row of the
// table at the end: its text signature (which is also its docstring and the source of its
// parameter list), the engine kernel it calls and the kinds of its arguments in signature
// order. One template binds and converts the arguments, calls the kernel, raises its error
// as ValueError and converts its result (float, dict, Arrow record batch or array).
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "diagnostics/classification.hpp"
#include "diagnostics/clustering.hpp"
#include "diagnostics/embedding.hpp"
#include "diagnostics/projection.hpp"
#include "diagnostics/ranking.hpp"
#include "diagnostics/regression.hpp"
#include "python/args.hpp"
#include "python/arrow_bridge.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"

namespace tvx::py {
namespace {

// ---------------------------------------------------------------- argument kinds
// Each kind converts one bound slot (NULL when the argument was omitted).

bool has_array_export(PyObject* o) {
  int has = PyObject_HasAttrString(o, "__arrow_c_array__");
  if (!has) raise(PyExc_ValueError, "Expected object with __arrow_c_array__ method or implementing buffer protocol.");
  return has;
}

struct ArrayIn {  // one Arrow array through __arrow_c_array__
  using type = arrow::ArrayRef;
  static bool convert(PyObject* o, const char* name, type& out) {
    if (!has_array_export(o)) return false;
    arrow::Field f;
    return import_array_arg(o, name, f, out);
  }
};
struct TableIn {  // a record batch through __arrow_c_array__
  using type = arrow::RecordBatch;
  static bool convert(PyObject* o, const char* name, type& out) {
    return has_array_export(o) && import_batch_arg(o, name, out);
  }
};
struct Text {
  using type = std::string;
  static bool convert(PyObject* o, const char* name, type& out) { return to_text(o, name, out); }
};
template <const char* Default>
struct TextOr {  // omitted: the default; None is refused like any other non-str
  using type = std::string;
  static bool convert(PyObject* o, const char* name, type& out) {
    if (!o) {
      out = Default;
      return true;
    }
    return to_text(o, name, out);
  }
};
struct Flag {
  using type = bool;
  static bool convert(PyObject* o, const char* name, type& out) { return to_bool(o, name, out); }
};
struct U64 {
  using type = uint64_t;
  static bool convert(PyObject* o, const char* name, type& out) { return to_u64(o, name, out); }
};
struct U32 {
  using type = uint32_t;
  static bool convert(PyObject* o, const char* name, type& out) { return to_narrow_int<uint32_t>(o, name, out); }
};
struct OptU64 {
  using type = std::optional<uint64_t>;
  static bool convert(PyObject* o, const char* name, type& out) {
    if (is_absent_or_none(o)) return true;
    uint64_t v = 0;
    if (!to_u64(o, name, v)) return false;
    out = v;
    return true;
  }
};
struct OptF64 {
  using type = std::optional<double>;
  static bool convert(PyObject* o, const char* name, type& out) {
    if (is_absent_or_none(o)) return true;
    double v = 0.0;
    if (!to_f64(o, name, v)) return false;
    out = v;
    return true;
  }
};
struct F64OrderSeq {  // numbers of which only the order counts (integers past 2^53 kept apart)
  using type = std::vector<double>;
  static bool convert(PyObject* o, const char* name, type& out) { return to_f64_order_list(o, name, out); }
};

// ---------------------------------------------------------------- results

PyObject* to_python(double v) { return PyFloat_FromDouble(v); }
PyObject* to_python(arrow::RecordBatch&& b) { return new_batch_object(std::move(b)); }
PyObject* to_python(arrow::ArrayRef&& a) {
  arrow::Field f = arrow::field("", a->type, /*nullable=*/true);
  return new_array_object(std::move(f), std::move(a));
}
PyObject* to_python(const diag::TauB& t) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  auto set = [&](const char* key, PyObject* value) {
    Ref v = Ref::steal(value);
    return v && PyDict_SetItemString(d.get(), key, v.get()) == 0;
  };
  if (!set("tau", PyFloat_FromDouble(t.tau)) || !set("n_concordant", PyLong_FromUnsignedLongLong(t.n_concordant)) ||
      !set("n_discordant", PyLong_FromUnsignedLongLong(t.n_discordant)) ||
      !set("n_tied_x", PyLong_FromUnsignedLongLong(t.n_tied_x)) ||
      !set("n_tied_y", PyLong_FromUnsignedLongLong(t.n_tied_y)) || !dict_set_n_tied_both(d.get(), t.n_tied_both))
    return nullptr;
  return d.release();
}

// ---------------------------------------------------------------- the template

// Parameters read from a text signature "name(a, b, c=default)": all positional-or-keyword,
// those with a default optional.
struct SignatureParams {
  std::string name;
  std::vector<std::string> names;
  Params params;

  explicit SignatureParams(std::string_view doc) {
    const size_t open = doc.find('(');
    const size_t close = doc.find(')');
    name = std::string(doc.substr(0, open));
    std::string_view list = doc.substr(open + 1, close - open - 1);
    int required = 0;
    while (!list.empty()) {
      const size_t comma = list.find(", ");
      std::string_view item = list.substr(0, comma);
      const size_t eq = item.find('=');
      names.emplace_back(item.substr(0, eq));
      if (eq == std::string_view::npos) ++required;
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 2);
    }
    params.cls = nullptr;
    params.func = name.c_str();
    for (const auto& n : names) params.positional.push_back(n.c_str());
    params.n_posonly = 0;
    params.n_required = required;
  }
};

template <class... Kinds, size_t... I>
bool convert_all(const Slots& s, std::tuple<typename Kinds::type...>& values, std::index_sequence<I...>) {
  return (Kinds::convert(s[I], s.name(I), std::get<I>(values)) && ...);
}

template <const char* Doc, auto Kernel, class... Kinds>
PyObject* stat_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const SignatureParams sig(Doc);
  Slots s(sig.params);
  if (!bind_fastcall(sig.params, args, nargs, kwnames, s)) return nullptr;
  std::tuple<typename Kinds::type...> values;
  if (!convert_all<Kinds...>(s, values, std::index_sequence_for<Kinds...>{})) return nullptr;
  auto result = std::apply(Kernel, values);
  if (!result.ok()) return raise(PyExc_ValueError, result.error());
  return to_python(std::move(result).value());
}

template <const char* Doc, auto Kernel, class... Kinds>
PyMethodDef stat_function(const char* name) {
  return {name, as_cfunction<&stat_body<Doc, Kernel, Kinds...>>(), kModuleFunctionFlags, Doc};
}

// ---------------------------------------------------------------- the functions

constexpr char kEuclidean[] = "euclidean";
constexpr char kFeatures[] = "features";

constexpr char kKendallTauB[] = "kendall_tau_b(x, y)\n--\n\n";
constexpr char kRocCurve[] = "roc_curve_kernel(y_true, y_score, drop_intermediate)\n--\n\n";
constexpr char kRocAuc[] = "roc_auc(y_true, y_score)\n--\n\n";
constexpr char kPrCurve[] = "pr_curve_kernel(y_true, y_score)\n--\n\n";
constexpr char kAveragePrecision[] = "average_precision(y_true, y_score)\n--\n\n";
constexpr char kCalibration[] = "calibration_kernel(y_true, y_prob, n_bins, strategy)\n--\n\n";
constexpr char kConfusion[] = "confusion_kernel(y_true, y_pred, labels, normalize)\n--\n\n";
constexpr char kPrf[] = "prf_at_thresholds(y_true, y_score, thresholds)\n--\n\n";
constexpr char kHatStats[] = "hat_matrix_stats(x_table, y_true, y_pred)\n--\n\n";
constexpr char kStudentizedNoX[] = "studentized_residual_no_x(y_true, y_pred)\n--\n\n";
constexpr char kShapiro[] = "py_shapiro_w(x)\n--\n\n";
constexpr char kRankdata[] = "py_rankdata_average(x)\n--\n\n";
constexpr char kRank1d[] = "py_rank1d(x_table, algorithm, top_k)\n--\n\n";
constexpr char kRank1dY[] = "py_rank1d_with_y(x_table, y, algorithm, top_k)\n--\n\n";
constexpr char kRank2d[] = "py_rank2d(x_table, algorithm)\n--\n\n";
constexpr char kPcaScores[] = "pca_scores(x_table, n_components=None)\n--\n\n";
constexpr char kPcaVariance[] = "pca_variance(x_table, n_components=None)\n--\n\n";
constexpr char kMds[] = "mds_classical(x_table, n_components, input_type=\"features\", metric=\"euclidean\")\n--\n\n";
constexpr char kSilhouetteSamples[] = "silhouette_samples(x_table, labels, metric=\"euclidean\")\n--\n\n";
constexpr char kSilhouetteScore[] = "silhouette_score(x_table, labels, metric=\"euclidean\")\n--\n\n";
constexpr char kCalinski[] = "calinski_harabasz_score(x_table, labels)\n--\n\n";
constexpr char kTsne[] =
    "tsne_embedding(x_table, n_components, seed, perplexity=None, learning_rate=None, n_iter=None)\n--\n\n";
constexpr char kUmap[] =
    "umap_embedding(x_table, n_components, seed, n_neighbors=None, min_dist=None, n_epochs=None)\n--\n\n";

}  // namespace

PyMethodDef kendall_tau_b_def = stat_function<kKendallTauB, &diag::kendall_tau_b, F64OrderSeq, F64OrderSeq>("kendall_tau_b");
PyMethodDef roc_curve_kernel_def =
    stat_function<kRocCurve, &diag::roc_curve_kernel, ArrayIn, ArrayIn, Flag>("roc_curve_kernel");
PyMethodDef roc_auc_def = stat_function<kRocAuc, &diag::roc_auc, ArrayIn, ArrayIn>("roc_auc");
PyMethodDef pr_curve_kernel_def = stat_function<kPrCurve, &diag::pr_curve_kernel, ArrayIn, ArrayIn>("pr_curve_kernel");
PyMethodDef average_precision_def =
    stat_function<kAveragePrecision, &diag::average_precision, ArrayIn, ArrayIn>("average_precision");
PyMethodDef calibration_kernel_def =
    stat_function<kCalibration, &diag::calibration_kernel, ArrayIn, ArrayIn, U32, Text>("calibration_kernel");
PyMethodDef confusion_kernel_def =
    stat_function<kConfusion, &diag::confusion_kernel, ArrayIn, ArrayIn, ArrayIn, Text>("confusion_kernel");
PyMethodDef prf_at_thresholds_def =
    stat_function<kPrf, &diag::prf_at_thresholds, ArrayIn, ArrayIn, ArrayIn>("prf_at_thresholds");
PyMethodDef hat_matrix_stats_def =
    stat_function<kHatStats, &diag::hat_matrix_stats, TableIn, ArrayIn, ArrayIn>("hat_matrix_stats");
PyMethodDef studentized_residual_no_x_def =
    stat_function<kStudentizedNoX, &diag::studentized_residual_no_x, ArrayIn, ArrayIn>("studentized_residual_no_x");
PyMethodDef py_shapiro_w_def = stat_function<kShapiro, &diag::py_shapiro_w, ArrayIn>("py_shapiro_w");
PyMethodDef py_rankdata_average_def =
    stat_function<kRankdata, &diag::py_rankdata_average, ArrayIn>("py_rankdata_average");
PyMethodDef py_rank1d_def = stat_function<kRank1d, &diag::py_rank1d, TableIn, Text, OptU64>("py_rank1d");
PyMethodDef py_rank1d_with_y_def =
    stat_function<kRank1dY, &diag::py_rank1d_with_y, TableIn, ArrayIn, Text, OptU64>("py_rank1d_with_y");
PyMethodDef py_rank2d_def = stat_function<kRank2d, &diag::py_rank2d, TableIn, Text>("py_rank2d");
PyMethodDef pca_scores_def = stat_function<kPcaScores, &diag::pca_scores, TableIn, OptU64>("pca_scores");
PyMethodDef pca_variance_def = stat_function<kPcaVariance, &diag::pca_variance, TableIn, OptU64>("pca_variance");
PyMethodDef mds_classical_def =
    stat_function<kMds, &diag::mds_classical, TableIn, U64, TextOr<kFeatures>, TextOr<kEuclidean>>("mds_classical");
PyMethodDef silhouette_samples_def =
    stat_function<kSilhouetteSamples, &diag::silhouette_samples, TableIn, ArrayIn, TextOr<kEuclidean>>(
        "silhouette_samples");
PyMethodDef silhouette_score_def =
    stat_function<kSilhouetteScore, &diag::silhouette_score, TableIn, ArrayIn, TextOr<kEuclidean>>(
        "silhouette_score");
PyMethodDef calinski_harabasz_score_def =
    stat_function<kCalinski, &diag::calinski_harabasz_score, TableIn, ArrayIn>("calinski_harabasz_score");
PyMethodDef tsne_embedding_def =
    stat_function<kTsne, &diag::tsne_embedding, TableIn, U64, U64, OptF64, OptF64, OptU64>("tsne_embedding");
PyMethodDef umap_embedding_def =
    stat_function<kUmap, &diag::umap_embedding, TableIn, U64, U64, OptU64, OptF64, OptU64>("umap_embedding");

}  // namespace tvx::py
