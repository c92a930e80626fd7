// The pipeline transform classes PyIdentity, DataFilter and DataCalculate, and the step every
// transform constructor ends with.
#include "python/transform_class.hpp"

namespace tvx::py {

// Ties Python argument lists to C++ records through static tables, and turns a filled record into
// a Python object. Each table joins a class name and its help text to the readers that fill the
// record from the arguments, and to the members its shown text uses. A filled record ends in
// new_transform_instance, which looks for a NaN or an infinity before it moves the record into the
// new instance. The check has to come first, because a record that has been moved from can no
// longer be relied on; a failed check raises and creates no instance.
PyObject* new_transform_instance(TransformClass& cls, spec::TransformSpec&& record, PyObject* type) {
  if (auto member = spec::first_non_finite_member(record))
    return raise(PyExc_ValueError, *member + " must be a finite number");
  return cls.wrap(std::move(record), type);
}

namespace {

// Debug text of an optional name: None, or Some("...") with quotes and backslashes escaped.
std::string optional_name_debug(const spec::OptStr& name) {
  // None is written bare, so a missing name stays distinct from a name whose text is None, which
  // gives Some("None").
  if (!name) return "None";
  std::string s = "Some(\"";
  for (char c : *name) {
    // The backslash goes in ahead of the character it protects: the name a"b gives Some("a\"b").
    // Backslashes need it too, or a name ending in one would seem to escape the closing quote.
    // Going byte by byte does not harm UTF-8 text, since the bytes of a multi-byte character never
    // equal a quote or a backslash.
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\")";
}

// PyIdentity's name is required, and a text.
bool read_identity_name(PyObject* o, const char* name, spec::IdentitySpec& r, ConversionFaults&) {
  std::string text;
  // Conversion goes into a local text, so a failure leaves the record's name as it was. The
  // record's member is optional, but this reader stores a name or fails.
  if (!to_text(o, name, text)) return false;
  r.name = std::move(text);
  return true;
}
std::string identity_name_text(const spec::IdentitySpec& r) { return optional_name_debug(r.name); }

}  // namespace

template <>
const TransformClassDef<spec::IdentitySpec>& transform_class_def<spec::IdentitySpec>() {
  using R = spec::IdentitySpec;
  // CPython splits the part of the help text before the "--" line off as the call signature, and
  // it looks for the class name at the very start, so a renamed class needs both strings changed.
  // In the example, PyIdentity stands before DataFilter in the chain: "all" holds four rows for
  // the line, while the points use the two rows with y above 2.
  static const TransformClassDef<R> d{
      "PyIdentity",
      "PyIdentity(name)\n--\n\n"
      "Identity (pass-through) transform: publishes the input batch unchanged under a named "
      "key, so that layers whose ``data_source`` is that key read their own data rather than "
      "the merged primary batch.\n\n"
      "Parameters\n----------\nname : str\n    The key under which the unchanged batch is "
      "published."
      "\n\n"
      "Example\n"
      "-------\n"
      "A line through every row, and points at the rows the filter keeps:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, DataFilter, PyIdentity, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0, 4.0], \"y\": [2.0, 4.0, 1.0, 3.0]})\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\",\n"
      "...                   transforms=[PyIdentity(\"all\"), DataFilter(\"datum.y > 2\")],\n"
      "...                   layers=[{\"mark\": \"line\", \"data_source\": \"all\"}, {\"mark\": \"point\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::name, &read_identity_name)},
      {show("name", &identity_name_text)},
      false,
      /*shown_as=*/"Identity"};
  return d;
}

// The positional and keyword entries follow the star in the signature text. No reader here parses
// the predicate, and the label in name is left out of the shown members. In the example only the
// rows with x 2 and 4 pass both conditions.
template <>
const TransformClassDef<spec::FilterSpec>& transform_class_def<spec::FilterSpec>() {
  using R = spec::FilterSpec;
  static const TransformClassDef<R> d{
      "DataFilter",
      "DataFilter(predicate, *, name=None)\n--\n\n"
      "Keeps the rows for which an expression is true.\n\n"
      "The expression reads a row's columns as ``datum.<column>`` (or ``datum['a column']``) and\n"
      "joins them with numbers, 'texts', true, false and null through + - * / % < <= > >= == !=\n"
      "&& || ! ( ) and ? : (+ joins texts). A row is kept when the value is true, a number other\n"
      "than 0 and NaN, or a non-empty text; null is false. Output columns: the input's columns.\n\n"
      "Parameters\n"
      "----------\n"
      "predicate : str\n"
      "    The expression.\n"
      "name : str, optional\n"
      "    Label under which the output is published: a layer reads it with\n"
      "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, DataFilter, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0, 4.0], \"y\": [2.0, 4.0, 1.0, 3.0],\n"
      "...                  \"g\": [\"a\", \"b\", \"a\", \"b\"]})\n"
      ">>> keep = DataFilter(\"datum.y >= 2 && datum.g == 'b'\")\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\", transforms=[keep])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::predicate), kw(&R::name)},
      {show(&R::predicate)},
      false};
  return d;
}

// The second argument is as_field in the call but is shown under the label as_. For the example's
// rows the expression gives totals of 8, 3 and 10.
template <>
const TransformClassDef<spec::CalculateSpec>& transform_class_def<spec::CalculateSpec>() {
  using R = spec::CalculateSpec;
  static const TransformClassDef<R> d{
      "DataCalculate",
      "DataCalculate(expr, as_field, *, name=None)\n--\n\n"
      "Computes a column from an expression, row by row.\n\n"
      "The expression is that of ``DataFilter``: ``datum.<column>`` (or ``datum['a column']``),\n"
      "numbers, 'texts', true, false and null joined by + - * / % < <= > >= == != && || ! ( ) and\n"
      "? :. Output columns: the input's columns, then ``as_field`` (numbers, texts or Booleans, as\n"
      "the expression gives); a column of that name already there is replaced where it stands.\n\n"
      "Parameters\n"
      "----------\n"
      "expr : str\n"
      "    The expression.\n"
      "as_field : str\n"
      "    Name of the computed column.\n"
      "name : str, optional\n"
      "    Label under which the output is published: a layer reads it with\n"
      "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, DataCalculate, render_svg\n"
      ">>> data = pa.table({\"price\": [2.0, 3.0, 5.0], \"qty\": [4.0, 1.0, 2.0], \"item\": [\"a\", \"b\", "
      "\"c\"]})\n"
      ">>> chart = ChartSpec(mark=\"bar\", x=\"item\", y=\"total\",\n"
      "...                   transforms=[DataCalculate(\"datum.price * datum.qty\", \"total\")])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::expr), pos(&R::as_field), kw(&R::name)},
      {show(&R::expr), show("as_", &R::as_field)},
      false};
  return d;
}

}  // namespace tvx::py
