// Test access to the transform pipeline: expressions, chains and kernels.
#include <map>

#include "arrow/decimal.hpp"
#include "expr/expr.hpp"
#include "json/value.hpp"
#include "python/args.hpp"
#include "python/arrow_bridge.hpp"
#include "python/functions.hpp"
#include "spec/chart.hpp"
#include "spec/transform_spec.hpp"
#include "testing_module.hpp"
#include "transform/pipeline.hpp"
#include "transform/relational/aggregate_fn.hpp"

namespace tvx::py::testing {
namespace {

// run_chain(data, transforms_json=None, chart_json=None, plot_size=None) -> dict name ->
// RecordBatch: runs the transforms (a JSON transform list, or the `transforms` of a chart's
// JSON text) over the stream `data` with the named chain, whose context carries `plot_size`
// (a (width, height) tuple of pixel counts) when given; a failing step raises ValueError with
// its message.
PyObject* run_chain_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "run_chain", {"data", "transforms_json", "chart_json", "plot_size"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::vector<spec::TransformSpec> transforms;
  if (!is_absent_or_none(s[1])) {
    std::string text;
    if (!to_text(s[1], "transforms_json", text)) return nullptr;
    auto r = spec::vec_transform_spec_from_json_str(text);
    if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
    transforms = std::move(r.value());
  } else if (!is_absent_or_none(s[2])) {
    std::string text;
    if (!to_text(s[2], "chart_json", text)) return nullptr;
    auto r = spec::chart_spec_from_json_str(text);
    if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
    transforms = std::move(r.value().transforms);
  }
  transform::TransformContext context;
  if (!is_absent_or_none(s[3])) {
    if (!PyTuple_Check(s[3]) || PyTuple_Size(s[3]) != 2)
      return raise(PyExc_TypeError, "plot_size must be a (width, height) tuple");
    transform::PlotSize size;
    if (!to_narrow_int<uint32_t>(PyTuple_GetItem(s[3], 0), "plot_size", size.width) ||
        !to_narrow_int<uint32_t>(PyTuple_GetItem(s[3], 1), "plot_size", size.height))
      return nullptr;
    context.plot_size = size;
  }
  arrow::RecordBatch batch;
  if (!read_record_batch_stream(s[0], "data", batch)) return nullptr;
  // (decimal columns read as numbers, as a render reads its data)
  auto outputs = transform::apply_transforms_named(transforms, arrow::with_decimals_as_float64(batch), context);
  if (!outputs.ok()) return raise(PyExc_ValueError, outputs.error());
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  for (auto& [name, out] : outputs.value()) {
    Ref obj = Ref::steal(new_batch_object(std::move(out)));
    if (!obj || PyDict_SetItemString(dict.get(), name.c_str(), obj.get()) < 0) return nullptr;
  }
  return dict.release();
}

// A Python value of a datum: None, bool, int/float, str; anything else is a TypeError.
bool to_expr_value(PyObject* o, expr::ExprValue& out) {
  if (o == Py_None) {
    out = expr::ExprValue::null();
  } else if (PyBool_Check(o)) {
    out = expr::ExprValue::boolean_value(o == Py_True);
  } else if (PyLong_Check(o) || PyFloat_Check(o)) {
    const double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) return false;
    out = expr::ExprValue::num(v);
  } else if (PyUnicode_Check(o)) {
    std::string s;
    if (!utf8_of(o, s)) return false;
    out = expr::ExprValue::str(std::move(s));
  } else {
    raise(PyExc_TypeError, "datum values must be None, bool, int, float or str");
    return false;
  }
  return true;
}

PyObject* from_expr_value(const expr::ExprValue& v) {
  switch (v.kind) {
    case expr::ExprValueKind::Number: return PyFloat_FromDouble(v.number);
    case expr::ExprValueKind::Str: return new_str(v.text).release();
    case expr::ExprValueKind::Bool: return PyBool_FromLong(v.boolean);
    case expr::ExprValueKind::Null: Py_RETURN_NONE;
  }
  Py_RETURN_NONE;
}

// eval_expr(expr, datum_json="{}") -> None | bool | float | str: the value of the expression
// for one row whose fields are the members of the JSON object (Python's JSON reading, so NaN
// and Infinity are accepted). A parse failure raises ValueError with the error's display text.
PyObject* eval_expr_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "eval_expr", {"expr", "datum_json"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string expr, datum_text = "{}";
  if (!to_text(s[0], "expr", expr)) return nullptr;
  if (s[1] && !to_text(s[1], "datum_json", datum_text)) return nullptr;
  Ref datum = json_loads(datum_text);
  if (!datum) return nullptr;
  if (!PyDict_Check(datum.get())) return raise(PyExc_TypeError, "datum_json must hold an object");
  std::map<std::string, expr::ExprValue, std::less<>> fields;
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(datum.get(), &pos, &key, &value)) {
    std::string name;
    if (!utf8_of(key, name)) return nullptr;
    expr::ExprValue v;
    if (!to_expr_value(value, v)) return nullptr;
    fields[name] = std::move(v);
  }
  auto parsed = expr::parse_expr(expr);
  if (!parsed.ok()) return raise(PyExc_ValueError, parsed.error().display());
  auto result = expr::evaluate_expr(parsed.value(), [&](std::string_view name) {
    auto it = fields.find(name);
    return it == fields.end() ? expr::ExprValue::null() : it->second;
  });
  return from_expr_value(result);
}

// parse_expr_error(expr) -> None when the text parses, else (message, position).
PyObject* parse_expr_error_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "parse_expr_error", {"expr"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string expr;
  if (!to_text(s[0], "expr", expr)) return nullptr;
  auto parsed = expr::parse_expr(expr);
  if (parsed.ok()) Py_RETURN_NONE;
  Ref message = new_str(parsed.error().message);
  if (!message) return nullptr;
  return Py_BuildValue("(On)", message.get(), static_cast<Py_ssize_t>(parsed.error().position));
}

// aggregate_fn_apply(fn, values) -> float: one reduction ("mean" ... "distinct") of a list of
// floats, taken as given (NaN included).
PyObject* aggregate_fn_apply_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "aggregate_fn_apply", {"fn", "values"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string name;
  std::vector<double> values;
  if (!to_text(s[0], "fn", name) || !to_f64_list(s[1], "values", values)) return nullptr;
  const auto fn = transform::aggregate_fn_from_python_name(name);
  if (!fn || name == "var") return raise(PyExc_ValueError, "unknown aggregate function '" + name + "'");
  return PyFloat_FromDouble(transform::aggregate_fn_apply(*fn, values));
}

PyMethodDef g_transform_functions[] = {
    {"aggregate_fn_apply", as_cfunction<&aggregate_fn_apply_body>(), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {"run_chain", as_cfunction<&run_chain_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"eval_expr", as_cfunction<&eval_expr_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"parse_expr_error", as_cfunction<&parse_expr_error_body>(), METH_FASTCALL | METH_KEYWORDS,
     nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* transform_functions() { return g_transform_functions; }

}  // namespace tvx::py::testing
