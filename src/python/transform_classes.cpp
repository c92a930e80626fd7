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

// PyIdentity's name is required, and a text.
bool read_identity_name(PyObject* o, const char* name, spec::IdentitySpec& r, ConversionFaults&) {
  std::string text;
  if (!to_text(o, name, text)) return false;
  r.name = std::move(text);
  return true;
}
std::string identity_name_text(const spec::IdentitySpec& r) { return optional_name_debug(r.name); }

}  // namespace

template <>
const TransformClassDef<spec::IdentitySpec>& transform_class_def<spec::IdentitySpec>() {
  using R = spec::IdentitySpec;
  static const TransformClassDef<R> d{
      "PyIdentity",
      "PyIdentity(name)\n--\n\n"
      "Identity (pass-through) transform: publishes the input batch unchanged under a named "
      "key, so that layers whose ``data_source`` is that key read their own data rather than "
      "the merged primary batch.\n\n"
      "Parameters\n----------\nname : str\n    The key under which the unchanged batch is "
      "published.",
      {pos(&R::name, &read_identity_name)},
      {show("name", &identity_name_text)},
      false,
      /*shown_as=*/"Identity"};
  return d;
}

template <>
const TransformClassDef<spec::FilterSpec>& transform_class_def<spec::FilterSpec>() {
  using R = spec::FilterSpec;
  static const TransformClassDef<R> d{
      "DataFilter",
      "DataFilter(predicate, *, name=None)\n--\n\n",
      {pos(&R::predicate), kw(&R::name)},
      {show(&R::predicate)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::CalculateSpec>& transform_class_def<spec::CalculateSpec>() {
  using R = spec::CalculateSpec;
  static const TransformClassDef<R> d{
      "DataCalculate",
      "DataCalculate(expr, as_field, *, name=None)\n--\n\n",
      {pos(&R::expr), pos(&R::as_field), kw(&R::name)},
      {show(&R::expr), show("as_", &R::as_field)},
      false};
  return d;
}

}  // namespace tvx::py
