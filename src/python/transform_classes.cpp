// The pipeline transform classes PyIdentity, DataFilter and DataCalculate, and the step every
// transform constructor ends with.
#include "python/transform_class.hpp"

namespace tvx::py {

PyObject* new_transform_instance(TransformClass& cls, spec::TransformSpec&& record, PyObject* type) {
  if (auto member = spec::first_non_finite_member(record))
    return raise(PyExc_ValueError, *member + " must be a finite number");
  return cls.wrap(std::move(record), type);
}

namespace {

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

bool build_identity(const Slots& s, spec::IdentitySpec& r) {
  std::string name;
  if (!to_text(s[0], "name", name)) return false;
  r.name = std::move(name);
  return true;
}
std::string repr_identity(const spec::IdentitySpec& r) {
  return "Identity(name=" + optional_name_debug(r.name) + ")";
}

bool build_data_filter(const Slots& s, spec::FilterSpec& r) {
  return arg(s, 0, r.predicate) && arg(s, 1, r.name) && checked(r);
}
std::string repr_data_filter(const spec::FilterSpec& r) { return "DataFilter(predicate='" + r.predicate + "')"; }

bool build_data_calculate(const Slots& s, spec::CalculateSpec& r) {
  return arg(s, 0, r.expr) && arg(s, 1, r.as_field) && arg(s, 2, r.name) && checked(r);
}
std::string repr_data_calculate(const spec::CalculateSpec& r) {
  return "DataCalculate(expr='" + r.expr + "', as_='" + r.as_field + "')";
}

}  // namespace

template <>
const TransformClassDef<spec::IdentitySpec>& transform_class_def<spec::IdentitySpec>() {
  static const TransformClassDef<spec::IdentitySpec> d{
      "PyIdentity",
      "PyIdentity(name)\n--\n\n"
      "Identity (pass-through) transform: publishes the input batch unchanged under a named "
      "key, so that layers whose ``data_source`` is that key read their own data rather than "
      "the merged primary batch.\n\n"
      "Parameters\n----------\nname : str\n    The key under which the unchanged batch is "
      "published.",
      {"PyIdentity", "__new__", {"name"}, 0, 1, {}},
      &build_identity,
      &repr_identity,
      false};
  return d;
}

template <>
const TransformClassDef<spec::FilterSpec>& transform_class_def<spec::FilterSpec>() {
  static const TransformClassDef<spec::FilterSpec> d{
      "DataFilter",
      "DataFilter(predicate, *, name=None)\n--\n\n",
      {"DataFilter", "__new__", {"predicate"}, 0, 1, {{"name", false}}},
      &build_data_filter,
      &repr_data_filter,
      false};
  return d;
}

template <>
const TransformClassDef<spec::CalculateSpec>& transform_class_def<spec::CalculateSpec>() {
  static const TransformClassDef<spec::CalculateSpec> d{
      "DataCalculate",
      "DataCalculate(expr, as_field, *, name=None)\n--\n\n",
      {"DataCalculate", "__new__", {"expr", "as_field"}, 0, 2, {{"name", false}}},
      &build_data_calculate,
      &repr_data_calculate,
      false};
  return d;
}

}  // namespace tvx::py
