// The transform classes PyIdentity, DataFilter and DataCalculate.
#include "python/transform_classes.hpp"

#include "python/args.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"

namespace tvx::py {

PyObject* new_transform_instance(TransformClass& cls, spec::TransformSpec&& record, PyObject* type) {
  if (auto member = spec::first_non_finite_member(record))
    return raise(PyExc_ValueError, *member + " must be a finite number");
  return cls.wrap(std::move(record), type);
}

namespace {

// Text argument or None (absent) into an optional text.
bool opt_text(PyObject* o, const char* argname, spec::OptStr& out) {
  if (is_absent_or_none(o)) {
    out.reset();
    return true;
  }
  std::string s;
  if (!to_text(o, argname, s)) return false;
  out = std::move(s);
  return true;
}

// Debug text of an optional name: None, or Some("...") with quotes and backslashes escaped.
std::string optional_name_debug(const spec::OptStr& name) {
  if (!name) return "None";
  std::string s = "Some(\"";
  for (char c : *name) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\")";
}

// ---------------------------------------------------------------- PyIdentity

const ClassSpec& identity_spec();
TransformClass g_identity("PyIdentity", &identity_spec);

PyObject* identity_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"PyIdentity", "__new__", {"name"}, 0, 1, {}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::string name;
  if (!to_text(s[0], "name", name)) return nullptr;
  return new_transform_instance(g_identity, spec::IdentitySpec{std::move(name)},
                                reinterpret_cast<PyObject*>(type));
}

PyObject* identity_repr(PyObject* self) {
  const auto& rec = std::get<spec::IdentitySpec>(TransformClass::record_of(self).v);
  return new_str("Identity(name=" + optional_name_debug(rec.name) + ")").release();
}

const ClassSpec& identity_spec() {
  static const ClassSpec spec{
      "PyIdentity",
      "PyIdentity(name)\n--\n\n"
      "Identity (pass-through) transform: publishes the input batch unchanged under a named "
      "key, so that layers whose ``data_source`` is that key read their own data rather than "
      "the merged primary batch.\n\n"
      "Parameters\n----------\nname : str\n    The key under which the unchanged batch is "
      "published.",
      sizeof(TransformClass::CellT),
      &TransformClass::dealloc,
      &new_trampoline<&identity_new>,
      &repr_trampoline<&identity_repr>,
      nullptr,
      nullptr,
      nullptr};
  return spec;
}

// ---------------------------------------------------------------- DataFilter

const ClassSpec& data_filter_spec();
TransformClass g_data_filter("DataFilter", &data_filter_spec);

PyObject* data_filter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"DataFilter", "__new__", {"predicate"}, 0, 1, {{"name", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  spec::FilterSpec rec;
  if (!to_text(s[0], "predicate", rec.predicate)) return nullptr;
  if (!opt_text(s[1], "name", rec.name)) return nullptr;
  if (rec.predicate.empty())
    return raise(PyExc_ValueError, "DataFilter: predicate must be non-empty");
  return new_transform_instance(g_data_filter, std::move(rec), reinterpret_cast<PyObject*>(type));
}

PyObject* data_filter_repr(PyObject* self) {
  const auto& rec = std::get<spec::FilterSpec>(TransformClass::record_of(self).v);
  return new_str("DataFilter(predicate='" + rec.predicate + "')").release();
}

const ClassSpec& data_filter_spec() {
  static const ClassSpec spec{
      "DataFilter",
      "DataFilter(predicate, *, name=None)\n--\n\n"
      "Keeps the rows for which ``predicate`` is true. The predicate is an expression over the "
      "row's fields, e.g. ``datum.price * datum.qty > 100 && datum.region == 'north'``; it is "
      "parsed when the transform runs.\n\n"
      "Parameters\n----------\npredicate : str\n    The predicate expression (non-empty).\n"
      "name : str, optional\n    Publish the filtered batch under this key instead of passing "
      "it down the chain.",
      sizeof(TransformClass::CellT),
      &TransformClass::dealloc,
      &new_trampoline<&data_filter_new>,
      &repr_trampoline<&data_filter_repr>,
      nullptr,
      nullptr,
      nullptr};
  return spec;
}

// ---------------------------------------------------------------- DataCalculate

const ClassSpec& data_calculate_spec();
TransformClass g_data_calculate("DataCalculate", &data_calculate_spec);

PyObject* data_calculate_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"DataCalculate", "__new__", {"expr", "as_field"}, 0, 2, {{"name", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  spec::CalculateSpec rec;
  if (!to_text(s[0], "expr", rec.expr)) return nullptr;
  if (!to_text(s[1], "as_field", rec.as_field)) return nullptr;
  if (!opt_text(s[2], "name", rec.name)) return nullptr;
  if (rec.expr.empty()) return raise(PyExc_ValueError, "DataCalculate: expr must be non-empty");
  if (rec.as_field.empty())
    return raise(PyExc_ValueError, "DataCalculate: as_field must be non-empty");
  return new_transform_instance(g_data_calculate, std::move(rec),
                                reinterpret_cast<PyObject*>(type));
}

PyObject* data_calculate_repr(PyObject* self) {
  const auto& rec = std::get<spec::CalculateSpec>(TransformClass::record_of(self).v);
  return new_str("DataCalculate(expr='" + rec.expr + "', as_='" + rec.as_field + "')").release();
}

const ClassSpec& data_calculate_spec() {
  static const ClassSpec spec{
      "DataCalculate",
      "DataCalculate(expr, as_field, *, name=None)\n--\n\n"
      "Computes one column from an expression over each row's fields, e.g. "
      "``datum.price * datum.qty``. A column named ``as_field`` is replaced where it stands; "
      "otherwise the new column is appended.\n\n"
      "Parameters\n----------\nexpr : str\n    The expression (non-empty).\n"
      "as_field : str\n    Name of the computed column (non-empty).\n"
      "name : str, optional\n    Publish the result under this key instead of passing it down "
      "the chain.",
      sizeof(TransformClass::CellT),
      &TransformClass::dealloc,
      &new_trampoline<&data_calculate_new>,
      &repr_trampoline<&data_calculate_repr>,
      nullptr,
      nullptr,
      nullptr};
  return spec;
}

}  // namespace

PyObject* PyIdentity_type_object() { return g_identity.lazy.get(); }
PyObject* DataFilter_type_object() { return g_data_filter.lazy.get(); }
PyObject* DataCalculate_type_object() { return g_data_calculate.lazy.get(); }

PyObject* wrap_identity(spec::TransformSpec&& r) { return wrap_transform<&g_identity>(std::move(r)); }
bool copy_out_identity(PyObject* o, spec::TransformSpec& out) {
  return copy_out_transform<&g_identity>(o, out);
}
PyObject* wrap_data_filter(spec::TransformSpec&& r) {
  return wrap_transform<&g_data_filter>(std::move(r));
}
bool copy_out_data_filter(PyObject* o, spec::TransformSpec& out) {
  return copy_out_transform<&g_data_filter>(o, out);
}
PyObject* wrap_data_calculate(spec::TransformSpec&& r) {
  return wrap_transform<&g_data_calculate>(std::move(r));
}
bool copy_out_data_calculate(PyObject* o, spec::TransformSpec& out) {
  return copy_out_transform<&g_data_calculate>(o, out);
}

}  // namespace tvx::py
