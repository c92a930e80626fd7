// The statistics and machine-learning module functions. Each function is one row of the
// table at the end: its docstring (whose first line, the text signature, is the source of its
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
#include "diagnostics/tables.hpp"
#include "python/args.hpp"
#include "python/arrow_bridge.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"

namespace tvx::py {
namespace {

// ---------------------------------------------------------------- argument kinds
// Each kind converts one bound slot (NULL when the argument was omitted).

struct ArrayIn {  // one column: an Arrow array, or another form pyarrow reads (import_column_arg)
  using type = arrow::ArrayRef;
  // The importer also hands back the array's field, which is dropped here: a kernel gets the data
  // with its type, and not the column's name or declared nullability.
  static bool convert(PyObject* o, const char* name, type& out) {
    arrow::Field f;
    return import_column_arg(o, name, f, out);
  }
};
struct TableIn {  // a table: an Arrow record batch, a pandas or Polars DataFrame (import_table_arg)
  using type = arrow::RecordBatch;
  // False means that a Python exception is already set. This holds for each kind, because
  // stat_body answers a false by returning NULL without raising anything itself.
  static bool convert(PyObject* o, const char* name, type& out) { return import_table_arg(o, name, out); }
};
// Like ArrayIn, TableIn, Flag and the plain integer kinds, this one has no branch for a NULL slot.
// In the table below these kinds stand at parameters without a default, which binding requires.
// Giving such a parameter a default in its docstring therefore means changing its kind as well.
struct Text {
  using type = std::string;
  static bool convert(PyObject* o, const char* name, type& out) { return to_text(o, name, out); }
};
// A string literal cannot be a template argument, so Default has to point to a named array with
// static storage, such as kEuclidean.
template <const char* Default>
struct TextOr {  // omitted: the default; None is refused like any other non-str
  using type = std::string;
  static bool convert(PyObject* o, const char* name, type& out) {
    if (!o) {
      // Binding does not supply the default written in the signature; this assignment does. The
      // two texts must be kept equal by hand, or help() would show one default while the kernel
      // gets another.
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
// A kind deals with the Python type and the width of the number. Limits that belong to one
// function, such as t-SNE's n_components having to be 2, are not tested here.
struct U64 {
  using type = uint64_t;
  static bool convert(PyObject* o, const char* name, type& out) { return to_u64(o, name, out); }
};
// The value is 32 bits wide, so the range ends at 4294967295 instead of U64's 2^64 - 1. Used for
// the n_bins of calibration_kernel.
struct U32 {
  using type = uint32_t;
  static bool convert(PyObject* o, const char* name, type& out) { return to_narrow_int<uint32_t>(o, name, out); }
};
// Passes "not given" on to the kernel as an empty optional, so the default number lives in the
// kernel and not in the glue. It also suits a parameter without a default: top_k of py_rank1d must
// be passed, but may be None.
struct OptU64 {
  using type = std::optional<uint64_t>;
  static bool convert(PyObject* o, const char* name, type& out) {
    // Leaving `out` alone is enough, since stat_body value-initialises its tuple and an optional
    // starts empty. pca_scores(x) and pca_scores(x, None) thus reach the kernel alike.
    if (is_absent_or_none(o)) return true;
    // Converted into a local first, so that `out` stays empty when the conversion fails.
    uint64_t v = 0;
    if (!to_u64(o, name, v)) return false;
    out = v;
    return true;
  }
};
// The floating-point twin of OptU64, with the same rule for None and omission; perplexity,
// learning_rate and min_dist use it.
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
// Numbers of which only the order counts (integers past 2^53 kept apart), each missing value
// read as NaN, which the kernel leaves out and counts as it does NaN: an Arrow array, or a
// stream of arrays (a chunked array, a pandas or Polars Series), read through the C interface
// as the table arguments are (a null read as NaN, a Boolean as 0 or 1); any other sequence
// item by item (to_f64_order_list: None, pandas' NA and numpy's masked items read as NaN), as
// is a Series whose stream cannot be made (pandas without pyarrow).
struct F64OrderSeq {
  using type = std::vector<double>;
  static bool convert(PyObject* o, const char* name, type& out) {
    // PyObject_HasAttrString gives 1 or 0 and leaves no exception set, so probing a plain list
    // costs nothing but the lookup.
    const int arrow_array = PyObject_HasAttrString(o, "__arrow_c_array__");
    // The array protocol wins when an object offers both, as it yields a single array directly.
    // The stream is then not even looked up.
    const int arrow_stream = !arrow_array && PyObject_HasAttrString(o, "__arrow_c_stream__");
    if (!arrow_array && !arrow_stream) return to_f64_order_list(o, name, out);
    arrow::Field f;
    arrow::ArrayRef a;
    // Both importers fill the same field and array, so the code after this point does not care
    // which protocol was used. The field is needed for the call and is not used afterwards.
    if (arrow_stream ? !import_array_stream_arg(o, name, f, a) : !import_array_arg(o, name, f, a)) {
      // Just one failure has a second way: a stream that raised ImportError. Failures of the array
      // protocol, and other errors of a stream (a column of an unsuitable type, for instance), go
      // to the caller with the exception that is already set.
      if (!arrow_stream || !PyErr_ExceptionMatches(PyExc_ImportError)) return false;
      // The ImportError has to go before the item-by-item reading starts, because Python code must
      // not be run with an exception pending, and a later success would otherwise return a value
      // with an error set.
      PyErr_Clear();
      return to_f64_order_list(o, name, out);
    }
    // This step reports failure as a message in its result, not as a Python exception, so the
    // error must be raised here. It becomes a TypeError naming the argument, unlike a kernel's own
    // error, which stat_body turns into a ValueError.
    auto values = diag::read_order_values(a, name);
    if (!values.ok()) {
      raise(PyExc_TypeError, "argument '" + std::string(name) + "': " + values.error());
      return false;
    }
    // Moves the vector out of the result, so a long column is not copied a second time.
    out = std::move(values).value();
    return true;
  }
};

// ---------------------------------------------------------------- results

PyObject* to_python(double v) { return PyFloat_FromDouble(v); }
// The overloads of to_python are chosen by the kernel's result type at compile time. A kernel
// returning a new type needs an overload here before its table row compiles.
PyObject* to_python(arrow::RecordBatch&& b) { return new_batch_object(std::move(b)); }
PyObject* to_python(arrow::ArrayRef&& a) {
  // The field must be built before the next statement moves `a` away, as it reads the array's
  // type. A bare array has no column name, hence the empty one, and marking it nullable makes no
  // promise about nulls.
  arrow::Field f = arrow::field("", a->type, /*nullable=*/true);
  return new_array_object(std::move(f), std::move(a));
}
// Builds the dict key by key. Python dicts keep insertion order, so the keys appear to the user in
// the order written here, which is the order the docstring lists them in.
PyObject* to_python(const diag::TauB& t) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  // Takes over the new reference in `value`. PyDict_SetItemString adds its own reference and does
  // not steal one, so `v` has to drop ours. A NULL from a failed PyFloat or PyLong call is caught
  // by testing `v` before the dict is touched.
  auto set = [&](const char* key, PyObject* value) {
    Ref v = Ref::steal(value);
    return v && PyDict_SetItemString(d.get(), key, v.get()) == 0;
  };
  // The chain stops at the first failure, leaving that call's exception set and making no further
  // objects. The half-filled dict is freed by `d` on the way out.
  if (!set("tau", PyFloat_FromDouble(t.tau)) || !set("n_concordant", PyLong_FromUnsignedLongLong(t.n_concordant)) ||
      !set("n_discordant", PyLong_FromUnsignedLongLong(t.n_discordant)) ||
      !set("n_tied_x", PyLong_FromUnsignedLongLong(t.n_tied_x)) ||
      !set("n_tied_y", PyLong_FromUnsignedLongLong(t.n_tied_y)) || !dict_set_n_tied_both(d.get(), t.n_tied_both) ||
      !set("n_left_out", PyLong_FromUnsignedLongLong(t.n_left_out)))
    return nullptr;
  // Gives the caller the one reference that `d` owned; without release() the dict would be freed
  // on return.
  return d.release();
}

// ---------------------------------------------------------------- the template

// Parameters read from a text signature "name(a, b, c=default)": all positional-or-keyword,
// those with a default optional.
struct SignatureParams {
  // Owns the characters that params.func points to, so it must live as long as params is in use.
  std::string name;
  // Owns the parameter names that params.positional points into. Changing this vector after
  // construction could leave those pointers dangling.
  std::vector<std::string> names;
  // Holds raw pointers into the two members above. A copied or moved SignatureParams would still
  // point into the old object, which is why stat_body keeps one static instance and passes it by
  // reference.
  Params params;

  // Parses the first line of the docstring. For "pca_scores(x_table, n_components=None)" it gives
  // the name pca_scores, the parameters x_table and n_components, and one required parameter. The
  // text must hold a parenthesised list, as the positions found are used without a test.
  explicit SignatureParams(std::string_view doc) {
    const size_t open = doc.find('(');
    // The first closing parenthesis ends the list, so a default value in a signature may not
    // contain one, as an empty tuple would.
    const size_t close = doc.find(')');
    name = std::string(doc.substr(0, open));
    // The text between the parentheses, both excluded. It is empty for a function without
    // parameters, and the loop below then does not run.
    std::string_view list = doc.substr(open + 1, close - open - 1);
    int required = 0;
    // Takes one parameter from the front of `list` on each pass. The separator is a comma followed
    // by a space: "a,b" would be read as a single name, and a default containing ", " would be cut
    // in two.
    while (!list.empty()) {
      const size_t comma = list.find(", ");
      std::string_view item = list.substr(0, comma);
      const size_t eq = item.find('=');
      // Keeps what stands before '='. Without a default `eq` is npos, and substr(0, npos) is the
      // whole item. The default's text is thrown away, since the argument kinds supply the values.
      names.emplace_back(item.substr(0, eq));
      // This is a count, not a mark on each parameter, so the signature must list its required
      // parameters before the optional ones, as Python's own syntax demands.
      if (eq == std::string_view::npos) ++required;
      // Skips the two characters of the separator. After the last item `list` is set empty
      // explicitly, because npos + 2 would wrap round to 1 and keep the loop going on the same
      // text.
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 2);
    }
    // Module functions belong to no class, so the function's name stands alone.
    params.cls = nullptr;
    params.func = name.c_str();
    // Done in a second loop on purpose. While names is still growing it may reallocate and move
    // its strings, and a short string keeps its characters inside itself, so pointers taken
    // earlier would be left dangling.
    for (const auto& n : names) params.positional.push_back(n.c_str());
    params.n_posonly = 0;
    params.n_required = required;
  }
};

template <class... Kinds, size_t... I>
bool convert_all(const Slots& s, std::tuple<typename Kinds::type...>& values, std::index_sequence<I...>) {
  // The fold over && runs from left to right and stops at the first false. With two bad arguments
  // the user hears of the first, and no later conversion runs while its exception is pending.
  return (Kinds::convert(s[I], s.name(I), std::get<I>(values)) && ...);
}

// The function that Python calls. Each combination of docstring, kernel and kinds makes its own
// instantiation, so the fixed facts of a function are template arguments and the body needs no
// lookup table at run time.
template <const char* Doc, auto Kernel, class... Kinds>
PyObject* stat_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Parsed at the first call of this instantiation and kept until the process ends. C++ makes that
  // initialisation happen once even if threads race, and later calls pay just for binding.
  static const SignatureParams sig(Doc);
  Slots s(sig.params);
  // Sorts positional and keyword arguments into the slots in signature order. An optional
  // parameter that was not passed leaves its slot NULL, which the kinds with a default test for.
  if (!bind_fastcall(sig.params, args, nargs, kwnames, s)) return nullptr;
  // The elements are value-initialised, which OptU64 and OptF64 rely on when they return without
  // writing. The tuple also owns the converted arrays, tables and strings for the whole kernel
  // call.
  std::tuple<typename Kinds::type...> values;
  if (!convert_all<Kinds...>(s, values, std::index_sequence_for<Kinds...>{})) return nullptr;
  // The elements are passed as lvalues, so a kernel taking references works on the tuple's own
  // data. The kernel's parameter types are checked against the kinds at compile time.
  auto result = std::apply(Kernel, values);
  // Whatever the kernel refuses becomes a ValueError with its message unchanged. Wrong argument
  // types have normally been turned away during conversion.
  if (!result.ok()) return raise(PyExc_ValueError, result.error());
  // The result is passed as an rvalue, which the batch and array overloads need in order to take
  // over the buffers.
  return to_python(std::move(result).value());
}

// Makes one method table entry. `name` is the name Python sees, while messages from argument
// binding use the one parsed from Doc, so the two spellings have to agree.
template <const char* Doc, auto Kernel, class... Kinds>
PyMethodDef stat_function(const char* name) {
  // Doc does two jobs: it is parsed by stat_body and it is the entry's docstring. CPython stores
  // the pointer without copying the text, so it must have static storage. The flags have to
  // describe stat_body's calling form, a C array of arguments plus keyword names.
  return {name, as_cfunction<&stat_body<Doc, Kernel, Kinds...>>(), kModuleFunctionFlags, Doc};
}

// ---------------------------------------------------------------- the functions

constexpr char kEuclidean[] = "euclidean";
constexpr char kFeatures[] = "features";

// The "\n--\n\n" after the signature is CPython's marker: it splits the text into
// __text_signature__ and __doc__, so it must stay in each docstring here. In the example 4 rows
// make 6 pairs, 5 in agreement and 1 not, and tau is (5 - 1) / 6 = 0.6667.
constexpr char kKendallTauB[] = "kendall_tau_b(x, y)\n--\n\n"
    "Kendall's tau-b rank correlation of two sequences (Knight's O(n log n) algorithm), with its\n"
    "pair counts. Rows with a missing value in x or y (NaN, a null, None, pandas' NA, a masked\n"
    "item) take no part; tau is NaN with fewer than two rows left or when x or y does not vary.\n\n"
    "Returns a dict: ``tau``, ``n_concordant``, ``n_discordant``, ``n_tied_x``, ``n_tied_y``,\n"
    "``n_tied_both`` and ``n_left_out`` (the rows left out).\n\n"
    "Parameters\n"
    "----------\n"
    "x, y : sequence of numbers\n"
    "    The paired values, of equal length: Arrow arrays and chunked arrays of numbers or\n"
    "    Booleans (false 0, true 1) and pandas or Polars Series, read through the Arrow C\n"
    "    interface, or lists, tuples, NumPy arrays and masked arrays.\n\n"
    "Example\n"
    "-------\n"
    ">>> from tarvex import kendall_tau_b\n"
    ">>> result = kendall_tau_b([1, 2, 3, 4], [1, 3, 2, 4])\n"
    ">>> round(result[\"tau\"], 4), result[\"n_concordant\"], result[\"n_discordant\"]\n"
    "(0.6667, 5, 1)";
// With all its points the example's curve has 7, the start included. Dropping removes (0.667, 1.0)
// alone. The point (0.0, 0.333) also lies on a straight stretch, but stays because it belongs to
// the highest score.
constexpr char kRocCurve[] = "roc_curve_kernel(y_true, y_score, drop_intermediate)\n--\n\n"
    "The ROC curve of a two-class score: the false and true positive rates at each distinct score,\n"
    "highest score first, after a starting point at threshold +inf.\n\n"
    "Labels and scores are Arrow arrays (pyarrow, or anything with ``__arrow_c_array__``) of\n"
    "integers, floats or Booleans without nulls; a label is a positive weight in [0, 1] (0 and 1\n"
    "for two classes), and no score may be NaN. Returns an Arrow record batch with the columns\n"
    "``fpr``, ``tpr`` and ``threshold`` (``pyarrow.record_batch`` reads it).\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The labels.\n"
    "y_score : Arrow array\n"
    "    The scores; a higher score means more likely positive.\n"
    "drop_intermediate : bool\n"
    "    Leave out the points where the curve does not turn (the first and last are kept).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import roc_curve_kernel\n"
    ">>> y = pa.array([0, 0, 1, 1, 0, 1])\n"
    ">>> score = pa.array([0.1, 0.4, 0.35, 0.8, 0.2, 0.9])\n"
    ">>> curve = pa.record_batch(roc_curve_kernel(y, score, True)).to_pydict()\n"
    ">>> [round(v, 3) for v in curve[\"fpr\"]], [round(v, 3) for v in curve[\"tpr\"]]\n"
    "([0.0, 0.0, 0.0, 0.333, 0.333, 1.0], [0.0, 0.333, 0.667, 0.667, 1.0, 1.0])";
// The example's area is a strip of width 1/3 and height 2/3 plus one of width 2/3 and height 1:
// 0.2222 + 0.6667 = 0.8889.
constexpr char kRocAuc[] = "roc_auc(y_true, y_score)\n--\n\n"
    "The area under the ROC curve of a two-class score (trapezoids between the curve's points).\n\n"
    "The inputs are those of ``roc_curve_kernel``. Returns a float.\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The labels, positive weights in [0, 1].\n"
    "y_score : Arrow array\n"
    "    The scores.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import roc_auc\n"
    ">>> round(roc_auc(pa.array([0, 0, 1, 1, 0, 1]), pa.array([0.1, 0.4, 0.35, 0.8, 0.2, 0.9])), 4)\n"
    "0.8889";
// Six distinct scores give seven rows because of the closing point. At the lowest threshold, 0.1,
// all 6 rows count as positive and 3 of them are, hence the leading 0.5; at 0.35 it is 3 of 4, or
// 0.75.
constexpr char kPrCurve[] = "pr_curve_kernel(y_true, y_score)\n--\n\n"
    "The precision-recall curve of a two-class score: precision and recall at each distinct\n"
    "score, lowest threshold first, closed by the point (precision 1, recall 0, threshold NaN).\n\n"
    "The inputs are those of ``roc_curve_kernel``. Returns an Arrow record batch with the columns\n"
    "``precision``, ``recall`` and ``threshold``.\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The labels, positive weights in [0, 1].\n"
    "y_score : Arrow array\n"
    "    The scores.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import pr_curve_kernel\n"
    ">>> curve = pr_curve_kernel(pa.array([0, 0, 1, 1, 0, 1]), pa.array([0.1, 0.4, 0.35, 0.8, 0.2, 0.9]))\n"
    ">>> [round(v, 3) for v in pa.record_batch(curve).column(\"precision\").to_pylist()]\n"
    "[0.5, 0.6, 0.75, 0.667, 1.0, 1.0, 1.0]";
// In the example recall grows by 1/3 at the scores 0.9, 0.8 and 0.35, where precision is 1, 1 and
// 0.75. The sum is 2.75 / 3 = 0.9167.
constexpr char kAveragePrecision[] = "average_precision(y_true, y_score)\n--\n\n"
    "Average precision of a two-class score: the precision at each threshold weighted by the\n"
    "recall it gains.\n\n"
    "The inputs are those of ``roc_curve_kernel``. Returns a float.\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The labels, positive weights in [0, 1].\n"
    "y_score : Arrow array\n"
    "    The scores.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import average_precision\n"
    ">>> y, score = pa.array([0, 0, 1, 1, 0, 1]), pa.array([0.1, 0.4, 0.35, 0.8, 0.2, 0.9])\n"
    ">>> round(average_precision(y, score), 4)\n"
    "0.9167";
// Two uniform bins split the example at 0.5. The lower one holds 0.1, 0.4, 0.35 and 0.2 with one
// positive, 1 / 4 = 0.25, and the upper one holds 0.8 and 0.9, both positive.
constexpr char kCalibration[] = "calibration_kernel(y_true, y_prob, n_bins, strategy)\n--\n\n"
    "The calibration (reliability) table of predicted probabilities: the probabilities are cut\n"
    "into bins, and each non-empty bin gives its mean probability and its share of positives.\n\n"
    "Every probability must lie in [0, 1], and every label is a positive weight in [0, 1].\n"
    "Returns an Arrow record batch with the columns ``mean_predicted``, ``fraction_positive`` and\n"
    "``count``, one row per non-empty bin in ascending order.\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The labels.\n"
    "y_prob : Arrow array\n"
    "    The predicted probabilities of the positive class.\n"
    "n_bins : int\n"
    "    Number of bins (>= 1).\n"
    "strategy : str\n"
    "    'uniform' (bins of equal width over [0, 1]) or 'quantile' (bins of equal counts).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import calibration_kernel\n"
    ">>> y, p = pa.array([0, 0, 1, 1, 0, 1]), pa.array([0.1, 0.4, 0.35, 0.8, 0.2, 0.9])\n"
    ">>> table = pa.record_batch(calibration_kernel(y, p, 2, \"uniform\")).to_pydict()\n"
    ">>> [round(v, 4) for v in table[\"fraction_positive\"]], table[\"count\"]\n"
    "([0.25, 1.0], [4, 2])";
// Row-major order puts the cell (row, col) at row * k + col. The example's pair of true 1 and
// predicted 2 lands at 1 * 3 + 2 = 5, the sixth value.
constexpr char kConfusion[] = "confusion_kernel(y_true, y_pred, labels, normalize)\n--\n\n"
    "The confusion matrix of predicted against true class labels.\n\n"
    "Returns an Arrow record batch with the columns ``row`` (the true label's position in\n"
    "``labels``), ``col`` (the predicted label's position) and ``value``, the k x k matrix in\n"
    "row-major order. Pairs whose labels are not in ``labels`` are not counted.\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The true labels (Int64, no nulls).\n"
    "y_pred : Arrow array\n"
    "    The predicted labels (Int64, no nulls), as many as y_true.\n"
    "labels : Arrow array\n"
    "    The labels (Int64) in the order of the matrix's rows and columns.\n"
    "normalize : str\n"
    "    '' (counts), 'true' (each row sums to 1), 'pred' (each column sums to 1) or 'all'\n"
    "    (the whole matrix sums to 1).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import confusion_kernel\n"
    ">>> m = confusion_kernel(pa.array([0, 1, 1, 2]), pa.array([0, 1, 2, 2]), pa.array([0, 1, 2]), \"\")\n"
    ">>> pa.record_batch(m).column(\"value\").to_pylist()\n"
    "[1.0, 0.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0]";
// Labels are read differently here than in the curve functions: a label of 0.5 is a full positive,
// not half a weight. At threshold 0.3 the example predicts 4 rows positive, 3 of them rightly,
// giving precision 0.75, recall 1.0 and a queue rate of 4 / 6.
constexpr char kPrf[] = "prf_at_thresholds(y_true, y_score, thresholds)\n--\n\n"
    "Precision, recall, F1 and queue rate of a two-class score at given thresholds: a row is\n"
    "predicted positive when its score is at or above the threshold (never for a NaN score).\n\n"
    "A label other than 0 is a positive. Returns an Arrow record batch with the columns\n"
    "``precision``, ``recall``, ``f1`` and ``queue_rate`` (the share of rows predicted\n"
    "positive), one row per threshold.\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The labels.\n"
    "y_score : Arrow array\n"
    "    The scores, as many as the labels.\n"
    "thresholds : Arrow array\n"
    "    The thresholds.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import prf_at_thresholds\n"
    ">>> y, score = pa.array([0, 0, 1, 1, 0, 1]), pa.array([0.1, 0.4, 0.35, 0.8, 0.2, 0.9])\n"
    ">>> table = pa.record_batch(prf_at_thresholds(y, score, pa.array([0.3, 0.5]))).to_pydict()\n"
    ">>> table[\"precision\"], [round(v, 3) for v in table[\"recall\"]]\n"
    "([0.75, 1.0], [1.0, 0.667])";
// A quick check for the example: leverages add up to the number of fitted coefficients, here 3
// (the intercept and two columns), and the five values shown do so up to rounding.
constexpr char kHatStats[] = "hat_matrix_stats(x_table, y_true, y_pred)\n--\n\n"
    "Per-observation diagnostics of a least-squares fit with an intercept on the columns of\n"
    "``x_table``: leverages, internally studentized residuals and Cook's distances of the\n"
    "residuals y_true - y_pred.\n\n"
    "Returns an Arrow record batch with the columns ``studentized_residual``, ``cooks_distance``\n"
    "and ``leverage``, one row per observation (all NaN when a predictor holds NaN or infinity).\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    The predictors: Float64 columns without nulls (``pyarrow.record_batch``).\n"
    "y_true : Arrow array\n"
    "    The observed values (Float64, no nulls).\n"
    "y_pred : Arrow array\n"
    "    The fitted values (Float64, no nulls).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import hat_matrix_stats\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> y, fit = pa.array([1.0, 2.0, 3.0, 4.0, 5.0]), pa.array([1.1, 1.9, 3.2, 3.8, 5.1])\n"
    ">>> stats = pa.record_batch(hat_matrix_stats(x, y, fit)).to_pydict()\n"
    ">>> [round(v, 3) for v in stats[\"leverage\"]]\n"
    "[0.733, 0.6, 0.333, 0.6, 0.733]";
// The example's residuals are -0.1, 0.1, -0.2 and 0.2. Their squares sum to 0.1, the sample
// deviation is sqrt(0.1 / 3) = 0.1826, and -0.1 / 0.1826 = -0.548.
constexpr char kStudentizedNoX[] = "studentized_residual_no_x(y_true, y_pred)\n--\n\n"
    "Studentized residuals without the predictors: each residual y_true - y_pred divided by the\n"
    "residuals' sample standard deviation (0 everywhere when they do not vary).\n\n"
    "Returns an Arrow array of Float64 (``pyarrow.array`` reads it).\n\n"
    "Parameters\n"
    "----------\n"
    "y_true : Arrow array\n"
    "    The observed values (Float64, no nulls).\n"
    "y_pred : Arrow array\n"
    "    The fitted values (Float64, no nulls).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import studentized_residual_no_x\n"
    ">>> r = studentized_residual_no_x(pa.array([1.0, 2.0, 3.0, 4.0]), pa.array([1.1, 1.9, 3.2, 3.8]))\n"
    ">>> [round(v, 3) for v in pa.array(r).to_pylist()]\n"
    "[-0.548, 0.548, -1.095, 1.095]";
constexpr char kShapiro[] = "py_shapiro_w(x)\n--\n\n"
    "The Shapiro-Wilk W statistic of a sample (Royston's approximation): near 1 for normally\n"
    "distributed values. Returns a float; NaN when a value is NaN.\n\n"
    "Parameters\n"
    "----------\n"
    "x : Arrow array\n"
    "    The sample: Float64 without nulls, at least 3 values.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import py_shapiro_w\n"
    ">>> round(py_shapiro_w(pa.array([2.0, 3.1, 3.9, 5.2, 6.0, 7.1])), 4)\n"
    "0.9807";
// The two values of 10.0 share the places 1 and 2, so both get 1.5, and 20.0 goes on with place 3.
constexpr char kRankdata[] = "py_rankdata_average(x)\n--\n\n"
    "The ranks of the values, 1 for the smallest, ties given the average of their ranks.\n\n"
    "Returns an Arrow array of Float64.\n\n"
    "Parameters\n"
    "----------\n"
    "x : Arrow array\n"
    "    The values: Float64 without nulls.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import py_rankdata_average\n"
    ">>> pa.array(py_rankdata_average(pa.array([10.0, 20.0, 10.0, 30.0]))).to_pylist()\n"
    "[1.5, 3.0, 1.5, 4.0]";
// The variance divides by the number of rows: column a has squared deviations summing to 10 over 5
// rows, which is 2.0, and b has 14.8 / 5 = 2.96.
constexpr char kRank1d[] = "py_rank1d(x_table, algorithm, top_k)\n--\n\n"
    "One score per column of a table, the columns ranked by it (highest first): their variance,\n"
    "or their Shapiro-Wilk W.\n\n"
    "Returns an Arrow record batch with the columns ``feature``, ``score`` and ``rank`` (from 1).\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls.\n"
    "algorithm : str\n"
    "    'variance' or 'shapiro'.\n"
    "top_k : int or None\n"
    "    Keep the first top_k columns; None keeps all.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import py_rank1d\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> pa.record_batch(py_rank1d(x, \"variance\", None)).to_pydict()\n"
    "{'feature': ['b', 'a'], 'score': [2.96, 2.0], 'rank': [1, 2]}";
// The covariance divides by rows - 1, unlike the variance score: 10 / 4 = 2.5 for column a. Worked
// by hand, b gives 2.5 too, so the example's single row also depends on how a tie between columns
// falls.
constexpr char kRank1dY[] = "py_rank1d_with_y(x_table, y, algorithm, top_k)\n--\n\n"
    "``py_rank1d`` with a target: 'covariance' scores each column by the absolute sample\n"
    "covariance with ``y`` (row by row); 'variance' and 'shapiro' are those of ``py_rank1d``.\n\n"
    "Returns an Arrow record batch with the columns ``feature``, ``score`` and ``rank``.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls.\n"
    "y : Arrow array\n"
    "    The target: Float64 without nulls, one value per row.\n"
    "algorithm : str\n"
    "    'covariance', 'variance' or 'shapiro'.\n"
    "top_k : int or None\n"
    "    Keep the first top_k columns; None keeps all.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import py_rank1d_with_y\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> y = pa.array([1.0, 2.0, 3.0, 4.0, 5.0])\n"
    ">>> pa.record_batch(py_rank1d_with_y(x, y, \"covariance\", 1)).to_pydict()\n"
    "{'feature': ['a'], 'score': [2.5], 'rank': [1]}";
// A table of k columns gives k * k rows, with the diagonal and both directions of each pair. For
// the example's a and b the correlation is 10 / sqrt(10 * 14.8) = 0.822.
constexpr char kRank2d[] = "py_rank2d(x_table, algorithm)\n--\n\n"
    "The association of every ordered pair of a table's columns: Pearson's or Spearman's\n"
    "correlation (over the rows where both are finite), Kendall's tau-b or the covariance.\n\n"
    "Returns an Arrow record batch with the columns ``feature_x``, ``feature_y`` and\n"
    "``correlation``, the pairs in row-major order.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls.\n"
    "algorithm : str\n"
    "    'pearson', 'spearman', 'kendall' or 'covariance'.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import py_rank2d\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> [round(v, 3) for v in pa.record_batch(py_rank2d(x, \"pearson\")).column(\"correlation\").to_pylist()]\n"
    "[1.0, 0.822, 0.822, 1.0]";
// The example's scores sum to about 0 because the rows are centred first. Their squares sum to
// about 22.7 out of a total of 24.8, which is the first share that pca_variance reports on the
// same table.
constexpr char kPcaScores[] = "pca_scores(x_table, n_components=None)\n--\n\n"
    "Principal component scores of a table's rows: the rows centred and projected on the\n"
    "principal axes, the first explaining the most variance.\n\n"
    "Returns an Arrow record batch with the columns ``dim_0`` .. ``dim_{k-1}``, one row per row.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls, NaN or infinity.\n"
    "n_components : int or None\n"
    "    Number of components k (at most the rows and the columns); None keeps them all.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import pca_scores\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> [round(v, 3) for v in pa.record_batch(pca_scores(x, 1)).column(\"dim_0\").to_pylist()]\n"
    "[-2.181, -2.347, 0.628, 0.462, 3.437]";
constexpr char kPcaVariance[] = "pca_variance(x_table, n_components=None)\n--\n\n"
    "The share of the variance each principal component explains.\n\n"
    "Returns an Arrow record batch with the columns ``component`` (from 1),\n"
    "``explained_variance_ratio`` and ``cumulative_variance_ratio``.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls, NaN or infinity.\n"
    "n_components : int or None\n"
    "    Number of components (at most the rows and the columns); None keeps them all.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import pca_variance\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> [round(v, 4) for v in "
    "pa.record_batch(pca_variance(x)).column(\"explained_variance_ratio\").to_pylist()]\n"
    "[0.9147, 0.0853]";
// The defaults in this signature are repeated as kFeatures and kEuclidean in the table row below,
// and both places must change together.
constexpr char kMds[] = "mds_classical(x_table, n_components, input_type=\"features\", metric=\"euclidean\")\n--\n\n"
    "Classical (Torgerson) multidimensional scaling: coordinates whose distances come as near as\n"
    "a linear projection can to the distances between the rows.\n\n"
    "Returns an Arrow record batch with the columns ``dim_0`` .. ``dim_{k-1}``, k = min(rows,\n"
    "n_components), one row per row.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls, NaN or infinity, at least 2 rows: the rows' features, or\n"
    "    a square n x n matrix of distances.\n"
    "n_components : int\n"
    "    Number of dimensions (>= 1).\n"
    "input_type : str\n"
    "    'features' (distances measured by ``metric``) or 'distance' (x_table holds them).\n"
    "metric : str\n"
    "    'euclidean', 'manhattan', 'cosine', 'correlation' or 'chebyshev'.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import mds_classical\n"
    ">>> x = pa.record_batch({\"a\": [0.0, 3.0, 0.0], \"b\": [0.0, 0.0, 4.0]})\n"
    ">>> coords = pa.record_batch(mds_classical(x, 2)).to_pydict()\n"
    ">>> sorted(coords), len(coords[\"dim_0\"])\n"
    "(['dim_0', 'dim_1'], 3)";
// For the example's first row a is sqrt(2) = 1.414 and b is the mean of 2.828, 3.162 and 5.657, or
// 3.882, giving (3.882 - 1.414) / 3.882 = 0.636.
constexpr char kSilhouetteSamples[] = "silhouette_samples(x_table, labels, metric=\"euclidean\")\n--\n\n"
    "The silhouette of every row of a clustering: (b - a) / max(a, b), with a the mean distance\n"
    "to the row's own cluster and b that to the nearest other cluster; 0 for a row alone in its\n"
    "cluster.\n\n"
    "Returns an Arrow array of Float64, one value per row.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls, NaN or infinity.\n"
    "labels : Arrow array\n"
    "    The cluster of each row (Int64 or Float64, no nulls): between 2 and rows - 1 clusters.\n"
    "metric : str\n"
    "    'euclidean', 'manhattan', 'cosine', 'correlation' or 'chebyshev'.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import silhouette_samples\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> s = silhouette_samples(x, pa.array([0, 0, 1, 1, 1]))\n"
    ">>> [round(v, 3) for v in pa.array(s).to_pylist()]\n"
    "[0.636, 0.641, 0.292, 0.236, 0.479]";
constexpr char kSilhouetteScore[] = "silhouette_score(x_table, labels, metric=\"euclidean\")\n--\n\n"
    "The mean silhouette of a clustering's rows (see ``silhouette_samples``), from -1 to 1.\n\n"
    "Returns a float.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls, NaN or infinity.\n"
    "labels : Arrow array\n"
    "    The cluster of each row (Int64 or Float64, no nulls): between 2 and rows - 1 clusters.\n"
    "metric : str\n"
    "    'euclidean', 'manhattan', 'cosine', 'correlation' or 'chebyshev'.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import silhouette_score\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> round(silhouette_score(x, pa.array([0, 0, 1, 1, 1])), 4)\n"
    "0.4566";
// In the example the spread between the 2 clusters is 17.133 and the spread within them 7.667, so
// the score is (17.133 / 1) / (7.667 / 3) = 6.7043.
constexpr char kCalinski[] = "calinski_harabasz_score(x_table, labels)\n--\n\n"
    "The Calinski-Harabasz score of a clustering: the spread between the clusters over the\n"
    "spread within them, each per degree of freedom (higher is better separated). +inf when the\n"
    "clusters have no spread within but lie apart; NaN when every row is at one place.\n\n"
    "Returns a float.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls, NaN or infinity.\n"
    "labels : Arrow array\n"
    "    The cluster of each row (Int64 or Float64, no nulls).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import calinski_harabasz_score\n"
    ">>> x = pa.record_batch({\"a\": [1.0, 2.0, 3.0, 4.0, 5.0], \"b\": [2.0, 1.0, 4.0, 3.0, 6.0]})\n"
    ">>> round(calinski_harabasz_score(x, pa.array([0, 0, 1, 1, 1])), 4)\n"
    "6.7043";
// The None defaults reach the kernel as empty optionals, so the numbers named in this text are set
// there and not here. The example has to pass a perplexity: the default of 30 is not below its 30
// rows.
constexpr char kTsne[] =
    "tsne_embedding(x_table, n_components, seed, perplexity=None, learning_rate=None, n_iter=None)\n--\n\n"
    "A two-dimensional t-SNE embedding of a table's rows (Barnes-Hut), for plotting clusters.\n\n"
    "The result depends only on the inputs and the seed, never on the number of threads. Returns\n"
    "an Arrow record batch with the columns ``dim_0`` and ``dim_1``, one row per row.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls.\n"
    "n_components : int\n"
    "    Must be 2.\n"
    "seed : int\n"
    "    Seed of the random start.\n"
    "perplexity : float or None\n"
    "    The effective number of neighbours (30 by default), positive and below the number of\n"
    "    rows.\n"
    "learning_rate : float or None\n"
    "    Step size of the gradient descent (200 by default).\n"
    "n_iter : int or None\n"
    "    Number of iterations (1000 by default, at most 100000).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import tsne_embedding\n"
    ">>> x = pa.record_batch({\"a\": [float(i % 7) for i in range(30)], \"b\": [float(i % 5) for i in "
    "range(30)]})\n"
    ">>> xy = pa.record_batch(tsne_embedding(x, 2, 7, perplexity=5.0, n_iter=300))\n"
    ">>> xy.column_names, xy.num_rows\n"
    "(['dim_0', 'dim_1'], 30)";
constexpr char kUmap[] =
    "umap_embedding(x_table, n_components, seed, n_neighbors=None, min_dist=None, n_epochs=None)\n--\n\n"
    "A UMAP embedding of a table's rows, for plotting clusters.\n\n"
    "The result depends only on the inputs and the seed, never on the number of threads. Returns\n"
    "an Arrow record batch with the columns ``dim_0`` .. ``dim_{n_components-1}``, one row per row.\n\n"
    "Parameters\n"
    "----------\n"
    "x_table : Arrow record batch\n"
    "    Float64 columns without nulls.\n"
    "n_components : int\n"
    "    Number of dimensions, from 1 to rows - 1.\n"
    "seed : int\n"
    "    Seed of the random start and sampling.\n"
    "n_neighbors : int or None\n"
    "    Size of each row's neighbourhood, the row itself included (15 by default, at least 2).\n"
    "min_dist : float or None\n"
    "    How closely points may pack in the embedding (0.1 by default).\n"
    "n_epochs : int or None\n"
    "    Number of optimisation epochs (500 by default, at most 100000).\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import umap_embedding\n"
    ">>> x = pa.record_batch({\"a\": [float(i % 7) for i in range(30)], \"b\": [float(i % 5) for i in "
    "range(30)]})\n"
    ">>> xy = pa.record_batch(umap_embedding(x, 2, 7, n_neighbors=5, n_epochs=50))\n"
    ">>> xy.column_names, xy.num_rows\n"
    "(['dim_0', 'dim_1'], 30)";

}  // namespace

// The entries stand outside the unnamed namespace so that other source files can link to them.
// CPython keeps a pointer to a PyMethodDef in the function object it makes, so they must also live
// as long as the module's functions.
PyMethodDef kendall_tau_b_def = stat_function<kKendallTauB, &diag::kendall_tau_b, F64OrderSeq, F64OrderSeq>("kendall_tau_b");
PyMethodDef roc_curve_kernel_def =
    stat_function<kRocCurve, &diag::roc_curve_kernel, ArrayIn, ArrayIn, Flag>("roc_curve_kernel");
PyMethodDef roc_auc_def = stat_function<kRocAuc, &diag::roc_auc, ArrayIn, ArrayIn>("roc_auc");
PyMethodDef pr_curve_kernel_def = stat_function<kPrCurve, &diag::pr_curve_kernel, ArrayIn, ArrayIn>("pr_curve_kernel");
PyMethodDef average_precision_def =
    stat_function<kAveragePrecision, &diag::average_precision, ArrayIn, ArrayIn>("average_precision");
// The one row that uses U32.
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
// top_k has no default in the signature, so leaving it out is a binding error even though OptU64
// would accept a NULL slot.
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
// Both plain U64 kinds are required arguments, n_components and then seed. Swapping them would
// still compile, as the types are equal, so their order has to be checked against the signature by
// eye.
PyMethodDef tsne_embedding_def =
    stat_function<kTsne, &diag::tsne_embedding, TableIn, U64, U64, OptF64, OptF64, OptU64>("tsne_embedding");
// The fourth argument is a whole number here (n_neighbors), while t-SNE has the floating-point
// perplexity in that place, so the two rows cannot share one list of kinds.
PyMethodDef umap_embedding_def =
    stat_function<kUmap, &diag::umap_embedding, TableIn, U64, U64, OptU64, OptF64, OptU64>("umap_embedding");

}  // namespace tvx::py
