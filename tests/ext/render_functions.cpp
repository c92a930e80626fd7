// Test access to render preparation: position adjustments, the row hash, imputation, facet
// groups and the prepared inputs of a chart.
#include "json/number_text.hpp"
#include "python/args.hpp"
#include "python/arrow_bridge.hpp"
#include "python/functions.hpp"
#include "render/facet.hpp"
#include "render/impute.hpp"
#include "render/position.hpp"
#include "render/prepare.hpp"
#include "render/row_hash.hpp"
#include "scale/linear.hpp"
#include "scale/ordinal.hpp"
#include "spec/chart.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

// Parses a JSON text argument into a chart. On false a Python exception is pending and out is
// unchanged, because it is assigned only after parsing has succeeded; callers just return nullptr.
bool read_chart(PyObject* o, const char* name, spec::ChartSpec& out) {
  std::string text;
  if (!to_text(o, name, text)) return false;
  auto r = spec::chart_spec_from_json_str(text);
  if (!r.ok()) {
    raise(PyExc_ValueError, json::display(r.error()));
    return false;
  }
  // The result is local and not used again, so the chart can be moved out instead of copied.
  out = std::move(r.value());
  return true;
}

// Has the return type of the bodies, so that they can end a failed render call with a single
// return statement.
PyObject* render_error(const render::RenderError& e) { return raise(PyExc_ValueError, e.text()); }

// None: a continuous scale; (categories, r0, r1): an ordinal scale over that pixel range.
bool read_scale(PyObject* o, const char* name, render::ResolvedScale& out) {
  // The 0 to 1 linear scale is stored first, so an absent argument or None leaves out holding a
  // usable continuous scale. It also stays there when a later check fails.
  out = render::ResolvedScale{scale::make_linear_scale({0.0, 1.0}, {0.0, 1.0}, false, false)};
  if (is_absent_or_none(o)) return true;
  // A list of three items is refused too, as only a tuple passes. The size test guarantees that
  // the PyTuple_GetItem calls below find their items; these return borrowed references, so nothing
  // has to be released.
  if (!PyTuple_Check(o) || PyTuple_Size(o) != 3) {
    raise(PyExc_TypeError, std::string(name) + " must be None or (categories, r0, r1)");
    return false;
  }
  std::vector<std::string> cats;
  double r0, r1;
  // All three conversions report under the argument's own name, such as x_scale, rather than by
  // tuple position. r0 and r1 are read only if the whole chain succeeds.
  if (!to_text_list(PyTuple_GetItem(o, 0), name, cats) || !to_f64(PyTuple_GetItem(o, 1), name, r0) ||
      !to_f64(PyTuple_GetItem(o, 2), name, r1))
    return false;
  // For example, (["a", "b"], 0, 100) gives an ordinal scale with the categories a and b over the
  // range 0 to 100.
  out = render::ordinal_scale(scale::make_ordinal_scale(cats, {r0, r1}, 0));
  return true;
}

// position_adjust(data, chart_json, flip=False, x_scale=None, y_scale=None) -> RecordBatch:
// the chart's `position` (or none) applied to the data with the chart's own encoding.
PyObject* position_adjust_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "position_adjust", {"data", "chart_json", "flip", "x_scale", "y_scale"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch batch;
  if (!read_record_batch_stream(s[0], "data", batch)) return nullptr;
  spec::ChartSpec chart;
  if (!read_chart(s[1], "chart_json", chart)) return nullptr;
  bool flip = false;
  // Both an omitted flip and an explicit None keep false; other values must convert through
  // to_bool.
  if (!is_absent_or_none(s[2]) && !to_bool(s[2], "flip", flip)) return nullptr;
  render::ResolvedScales scales;
  // The slots may be null here, since read_scale itself tests for an absent argument. x is read
  // first, so its error wins when both are bad.
  if (!read_scale(s[3], "x_scale", scales.x) || !read_scale(s[4], "y_scale", scales.y)) return nullptr;
  auto r = render::apply_position_adjust(batch, chart.position, scales, chart.encoding, flip);
  if (!r.ok()) return render_error(r.error());
  // The adjusted batch is moved out of r, which must not be read after this point.
  return new_batch_object(std::move(r.value()));
}

// stack_for_scale_domain(data, chart_json, field) -> RecordBatch, as scale resolution asks for it.
PyObject* stack_for_scale_domain_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "stack_for_scale_domain", {"data", "chart_json", "field"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch batch;
  if (!read_record_batch_stream(s[0], "data", batch)) return nullptr;
  spec::ChartSpec chart;
  if (!read_chart(s[1], "chart_json", chart)) return nullptr;
  std::string field;
  if (!to_text(s[2], "field", field)) return nullptr;
  // Unlike position_adjust, this takes no flip or scales from the caller: the chart, the field
  // name and the data are its whole input.
  auto r = render::stack_for_scale_domain(chart, field, batch);
  if (!r.ok()) return render_error(r.error());
  return new_batch_object(std::move(r.value()));
}

PyObject* row_hash_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "row_hash", {"text"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  if (!to_text(s[0], "text", text)) return nullptr;
  // The unsigned conversion keeps hashes with the top bit set positive: 2^63 arrives in Python as
  // 9223372036854775808, not as a negative number.
  return PyLong_FromUnsignedLongLong(render::row_hash(text));
}

// jitter_displacement(key, width) -> (dx, dy)
PyObject* jitter_displacement_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "jitter_displacement", {"key", "width"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  // The key is read as an unsigned 64-bit integer, the same range in which row_hash returns its
  // value, so a hash can be passed on directly.
  uint64_t key;
  double width;
  if (!to_u64(s[0], "key", key) || !to_f64(s[1], "width", width)) return nullptr;
  auto [dx, dy] = render::jitter_displacement(key, width);
  return Py_BuildValue("(dd)", dx, dy);
}

PyObject* display_f64_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "display_f64", {"value"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double v;
  if (!to_f64(s[0], "value", v)) return nullptr;
  // release() hands the string's reference to the caller. Using get() would return a pointer whose
  // reference is dropped as soon as the temporary Ref is destroyed. A failed new_str comes out as
  // nullptr.
  return new_str(display_f64(v)).release();
}

// impute(data, chart_json) -> RecordBatch: the chart encoding's missing combinations filled.
PyObject* impute_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "impute", {"data", "chart_json"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch batch;
  if (!read_record_batch_stream(s[0], "data", batch)) return nullptr;
  spec::ChartSpec chart;
  if (!read_chart(s[1], "chart_json", chart)) return nullptr;
  // This call returns a plain batch rather than a result with an error, so there is no
  // render_error step. Only the chart's encoding is used.
  return new_batch_object(render::impute_missing_combinations(batch, chart.encoding));
}

// Turns groups into a list of 5-tuples for both facet_groups and prepare_inputs. The caller owns
// the returned list; nullptr means an exception is pending. No groups give an empty list, not
// None.
PyObject* group_list(const std::vector<layout::FacetGroup>& groups) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& g : groups) {
    // An empty optional becomes None. A group with field "g", value "a", no row and 3 rows is
    // listed as ("g", "a", None, None, 3).
    Ref row = g.row_field ? new_str(*g.row_field) : Ref::borrow(Py_None);
    Ref row_value = g.row_value ? new_str(*g.row_value) : Ref::borrow(Py_None);
    // The N codes take over the references given up by release(), while the O codes add their own
    // because row and row_value still release theirs. Swapping the codes would leak or release
    // twice. K reads an unsigned long long, hence the cast.
    Ref t = Ref::steal(Py_BuildValue("(NNOOK)", new_str(g.field).release(), new_str(g.value).release(), row.get(),
                                     row_value.get(), static_cast<unsigned long long>(g.n_rows)));
    // PyList_Append takes its own reference, so t can drop its one at the end of each pass. On
    // failure the partly filled list is freed by its Ref.
    if (!t || PyList_Append(list.get(), t.get()) < 0) return nullptr;
  }
  return list.release();
}

// facet_groups(data, field, row=None) -> [(field, value, row_field, row_value, n_rows)]
PyObject* facet_groups_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "facet_groups", {"data", "field", "row"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch batch;
  if (!read_record_batch_stream(s[0], "data", batch)) return nullptr;
  std::string field, row;
  if (!to_text(s[1], "field", field)) return nullptr;
  // Passing a row name selects the grid collector; omitting it or passing None selects the
  // single-field one, and row then stays unused.
  const bool grid = !is_absent_or_none(s[2]);
  if (grid && !to_text(s[2], "row", row)) return nullptr;
  auto r = grid ? render::collect_facet_grid_groups(batch, field, row, UINT64_MAX, UINT64_MAX)
                : render::collect_facet_groups(batch, field);
  if (!r.ok()) return render_error(r.error());
  // Only the leading groups of the result are reported.
  return group_list(r.value().leading);
}

PyObject* inject_facet_column_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "inject_facet_column", {"data", "name", "value"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch batch;
  if (!read_record_batch_stream(s[0], "data", batch)) return nullptr;
  std::string name, value;
  // value must be text as well, so a numeric facet value has to be turned into a string by the
  // caller.
  if (!to_text(s[1], "name", name) || !to_text(s[2], "value", value)) return nullptr;
  return new_batch_object(render::inject_facet_column(batch, name, value));
}

// prepare_inputs(data, chart_json) -> dict: "outputs" (name -> RecordBatch), "facet_groups",
// "warnings" (debug texts), "x_domain" and "y_domain" (a pair, or the category list).
PyObject* prepare_inputs_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "prepare_inputs", {"data", "chart_json"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  arrow::RecordBatch batch;
  if (!read_record_batch_stream(s[0], "data", batch)) return nullptr;
  spec::ChartSpec chart;
  if (!read_chart(s[1], "chart_json", chart)) return nullptr;
  // Default theme inputs and an empty last argument are fixed here, so tests vary only the chart
  // and the data.
  auto r = render::prepare_render_inputs(chart, batch, layout::ThemeInputs{}, std::nullopt);
  if (!r.ok()) return render_error(r.error());
  // This reference points into r, so r has to stay alive and unmoved until the dict is complete.
  const render::RenderInputs& in = r.value();
  Ref out = Ref::steal(PyDict_New());
  Ref outputs = Ref::steal(PyDict_New());
  if (!out || !outputs) return nullptr;
  for (const auto& [name, b] : in.outputs) {
    // in is const, so each batch is passed as it stands and not moved out. The dict takes its own
    // reference to the new object, and o releases its own after each pass.
    Ref o = Ref::steal(new_batch_object(b));
    if (!o || PyDict_SetItemString(outputs.get(), name.c_str(), o.get()) < 0) return nullptr;
  }
  Ref groups = Ref::steal(group_list(in.facet_groups.leading));
  Ref warnings = Ref::steal(PyList_New(0));
  if (!groups || !warnings) return nullptr;
  // The temporary string lives until the end of the whole condition, long enough for the list to
  // take its own reference.
  for (const auto& w : in.warnings)
    if (PyList_Append(warnings.get(), new_str(w.debug_text()).get()) < 0) return nullptr;
  // The Python type tells a test which scale was resolved: a list of categories for an ordinal
  // scale, a pair of floats for another scale that has a domain, and None for one that has none.
  auto domain = [](const render::ResolvedScale& sc) -> Ref {
    if (const auto* o = sc.ordinal()) {
      Ref l = Ref::steal(PyList_New(0));
      for (const auto& c : o->domain) PyList_Append(l.get(), new_str(c).get());
      return l;
    }
    auto d = sc.domain();
    if (!d) return Ref::borrow(Py_None);
    return Ref::steal(Py_BuildValue("(dd)", d->first, d->second));
  };
  // The chain stops at the first failed insert. Each insert adds a reference of its own, so the
  // Refs here, including the temporaries made by domain, can release theirs normally.
  if (PyDict_SetItemString(out.get(), "outputs", outputs.get()) < 0 ||
      PyDict_SetItemString(out.get(), "facet_groups", groups.get()) < 0 ||
      PyDict_SetItemString(out.get(), "warnings", warnings.get()) < 0 ||
      PyDict_SetItemString(out.get(), "x_domain", domain(in.scales.x).get()) < 0 ||
      PyDict_SetItemString(out.get(), "y_domain", domain(in.scales.y).get()) < 0)
    return nullptr;
  // The padding an ordinal x scale carries for the mark builders (None for the other kinds).
  const auto* x_ordinal = in.scales.x.ordinal();
  // x_padding is a further key of the returned dict and has no counterpart for y.
  Ref x_padding = x_ordinal ? Ref::steal(PyFloat_FromDouble(x_ordinal->padding)) : Ref::borrow(Py_None);
  if (!x_padding || PyDict_SetItemString(out.get(), "x_padding", x_padding.get()) < 0) return nullptr;
  // Ownership passes to the caller only here. On the earlier returns the Refs free whatever has
  // been built so far.
  return out.release();
}

// Each Python name is written both here and in the Params of its body, so a rename has to change
// the two together. New entries go before the all-null one, where CPython stops reading.
PyMethodDef g_functions[] = {
    {"position_adjust", as_cfunction<&position_adjust_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"stack_for_scale_domain", as_cfunction<&stack_for_scale_domain_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"row_hash", as_cfunction<&row_hash_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"jitter_displacement", as_cfunction<&jitter_displacement_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"display_f64", as_cfunction<&display_f64_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"impute", as_cfunction<&impute_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"facet_groups", as_cfunction<&facet_groups_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"inject_facet_column", as_cfunction<&inject_facet_column_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"prepare_inputs", as_cfunction<&prepare_inputs_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Returns the table itself, which lives as long as the module's code, as CPython needs for the
// entries it points to.
PyMethodDef* render_functions() { return g_functions; }

}  // namespace tvx::py::testing
