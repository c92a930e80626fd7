// The chart description classes: ChartSpec and EncodingSpec.
#include <algorithm>
#include <cstring>

#include "json/caller_words.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "python/args.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"
#include "python/spec_classes.hpp"
#include "python/transform_registry.hpp"
#include "spec/chart.hpp"

namespace tvx::py {
namespace {

using spec::ChartSpec;
using spec::EncodingSpec;

// An unset optional becomes None, while a set but empty string still becomes an empty str, so a
// script can tell the two apart. Both exits hand the caller a reference that it owns, as a Python
// getter has to.
PyObject* opt_str(const std::optional<std::string>& s) {
  if (!s) Py_RETURN_NONE;
  return new_str(*s).release();
}

// JSON text -> a new Python object through json.loads.
PyObject* loads_text(const std::string& text) { return json_loads(text).release(); }

// dumps(value) -> text -> reader; reader errors become "{name}: {display}".
// Keys that nothing reads are noted under `name` ("mark_style.colr").
template <class T, class Reader>
bool record_from_py_json(const char* name, PyObject* value, Reader reader, T& out) {
  // The step is a scope object: it has to be alive while the reader runs, so it is declared ahead
  // of the dump and lasts to the end of the function. Both constructors open their KeyWatch before
  // they come here.
  json::KeyStep step(name);
  // Callers turn a false result straight into a null return, so a Python exception must be set on
  // each false path. The refusals below raise their own; a failed dump or UTF-8 conversion is
  // passed on as it stands.
  Ref text = json_dumps_arg(value, name);
  if (!text) return false;
  if (!PyUnicode_Check(text.get())) {
    raise_downcast(text.get(), "str");
    return false;
  }
  // The reader gets a view into this string rather than a copy, and nesting_refusal looks at the
  // same text after a failure. It must therefore outlive both calls.
  std::string s;
  if (!utf8_of(text.get(), s)) return false;
  auto r = reader(std::string_view(s));
  // nesting_refusal is asked first, and its message is used with the plain name in front. Other
  // reader errors are reworded by in_callers_words with Origin::Python, since the caller wrote a
  // Python object and not JSON text; list_from_text passes Origin::Text for arguments that are
  // text already.
  if (!r.ok()) {
    if (auto deep = json::nesting_refusal(s, r.error()))
      raise(PyExc_ValueError, std::string(name) + ": " + *deep);
    else
      raise(PyExc_ValueError, json::in_callers_words(r.error(), name, json::Origin::Python));
    return false;
  }
  // The result is written on success alone, so a refused value leaves the caller's variable as it
  // was.
  out = std::move(r.value());
  return true;
}

// ================================================================ EncodingSpec

const ClassSpec& encoding_spec_spec();
// The class object takes the address of a function, not a finished ClassSpec. The spec refers to
// the getter table and the slot functions further down, and those in turn use g_encoding, so the
// forward declaration and the call at a later time break the circle.
PyClass<EncodingSpec> g_encoding("EncodingSpec", &encoding_spec_spec);

// Wraps the operator in a plain function whose address can be a template argument of
// richcompare_body. What counts as equal is settled by EncodingSpec's own operator==.
bool encoding_eq(const EncodingSpec& a, const EncodingSpec& b) { return a == b; }

// The match is exact and case-sensitive: "Q" and "quantitative" give the same value, while "q"
// gives nullopt, which encoding_new turns into a ValueError. A word added here also has to go into
// the two lists in that error message, which are written out by hand.
std::optional<spec::FieldType> parse_field_type(const std::string& t) {
  if (t == "Q" || t == "quantitative") return spec::FieldType::Quantitative;
  if (t == "N" || t == "nominal") return spec::FieldType::Nominal;
  if (t == "O" || t == "ordinal") return spec::FieldType::Ordinal;
  if (t == "T" || t == "temporal") return spec::FieldType::Temporal;
  return std::nullopt;
}

// Works in stages: bind the arguments, read the text ones, check field and type, read the JSON
// ones, then check the finished record. The first failure returns null and drops the partly filled
// record, so Python sees either a complete EncodingSpec or an exception.
PyObject* encoding_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The two leading names may be given by position, and of these just field is required; the names
  // in the second list are keyword-only and optional. The signature line in the class docstring
  // repeats this list and has to change with it.
  static const Params p{"EncodingSpec", "__new__", {"field", "type_"}, 0, 1,
                        {{"scale", false}, {"title", false}, {"axis", false}, {"legend", false}, {"sort", false},
                         {"stack", false}, {"condition", false}, {"impute", false}, {"scheme", false},
                         {"format", false}, {"format_type", false}}};
  // These values index the bound slots, so their order must be that of the names in the Params
  // above: the two positional names first, then the keywords. SCALE is 2 because "scale" is the
  // first keyword after field (0) and type_ (1). A name inserted in one list but not the other
  // would shift the later arguments onto the wrong members.
  enum { FIELD, TYPE, SCALE, TITLE, AXIS, LEGEND, SORT, STACK, CONDITION, IMPUTE, SCHEME, FORMAT, FORMAT_TYPE };
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  // Has to be open before the first JSON argument is read, because take() near the end collects
  // what the readers noted in between.
  json::KeyWatch watch;
  EncodingSpec rec;
  std::optional<std::string> type_text;
  // An argument left out and an explicit None are treated alike: the optional stays unset and the
  // call succeeds. The slot's own name goes to to_text, so one helper serves the differently named
  // text arguments.
  auto opt_text = [&](int i, std::optional<std::string>& out) -> bool {
    if (is_absent_or_none(s[i])) return true;
    std::string t;
    if (!to_text(s[i], s.name(i), t)) return false;
    out = std::move(t);
    return true;
  };
  // Field skips opt_text because it is required: an explicit None goes to to_text and is judged as
  // text instead of being passed over.
  if (!to_text(s[FIELD], "field", rec.field)) return nullptr;
  // The chain stops at the first argument that fails, so the order written is the order in which
  // errors are reported. It also runs before the checks on content: EncodingSpec("", 5) complains
  // about type_, not about the empty field.
  if (!opt_text(TYPE, type_text) || !opt_text(TITLE, rec.title) || !opt_text(STACK, rec.stack) ||
      !opt_text(SCHEME, rec.scheme) || !opt_text(FORMAT, rec.format) || !opt_text(FORMAT_TYPE, rec.format_type))
    return nullptr;
  // channel_from_py makes the same check for a bare column name, so neither way of naming a
  // channel from Python arguments lets an empty field through.
  if (rec.field.empty()) return raise(PyExc_ValueError, "field must be non-empty");
  // Without a type_ the member stays unset, which the type_ property reports as None. With one,
  // the word must parse: "Z" yields nullopt and is refused with the accepted words listed.
  if (type_text) {
    rec.type = parse_field_type(*type_text);
    if (!rec.type)
      return raise(PyExc_ValueError,
                   "unknown data type '" + json::echo_cut(*type_text) +
                       "'; expected one of [Q, N, O, T, quantitative, nominal, ordinal, temporal]" +
                       json::closest_word_note(*type_text, {"Q", "N", "O", "T", "quantitative", "nominal", "ordinal",
                                                            "temporal"}));
  }
  // Serves optional members of different types: value_type is what the optional holds, so for
  // rec.scale the reader fills a plain scale record. The member is assigned after the reader has
  // succeeded, which keeps "unset" distinct from "set to a default record".
  auto json_arg = [&](int i, const char* name, auto reader, auto& member) -> bool {
    if (is_absent_or_none(s[i])) return true;
    typename std::remove_reference_t<decltype(member)>::value_type v;
    if (!record_from_py_json(name, s[i], reader, v)) return false;
    member = std::move(v);
    return true;
  };
  // Scale, axis and legend have readers of their own, while sort, condition and impute are kept as
  // general JSON values. That is how sort can be a str, a list or a dict: "-y" is dumped to a
  // quoted JSON string and read back as a string value.
  if (!json_arg(SCALE, "scale", spec::scale_spec_from_json_str, rec.scale) ||
      !json_arg(AXIS, "axis", spec::axis_spec_from_json_str, rec.axis) ||
      !json_arg(LEGEND, "legend", spec::legend_spec_from_json_str, rec.legend) ||
      !json_arg(SORT, "sort", spec::json_value_from_json_str, rec.sort) ||
      !json_arg(CONDITION, "condition", spec::json_value_from_json_str, rec.condition) ||
      !json_arg(IMPUTE, "impute", spec::json_value_from_json_str, rec.impute))
    return nullptr;
  // Takes the whole record, so it must follow the last member being filled. It comes before the
  // stray word check, so when both would object the message about the number is the one raised.
  if (auto message = spec::unsound_number(rec)) return raise(PyExc_ValueError, *message);
  // stray_words gathers its findings into the vector, but just the first one is raised; a caller
  // with two wrong words learns of the second after mending the first.
  std::vector<spec::StrayWord> stray;
  spec::stray_words(rec, "", stray);
  if (!stray.empty()) return raise(PyExc_ValueError, stray.front().refusal);
  // Taken last, when the readers above have all run, and stored in the record so that the notes
  // travel with it. When a chart copies this encoding in channel_from_py, the record is copied as
  // a whole.
  rec.unread = watch.take();
  // The type that Python asked to construct is passed to wrap. The record is moved, so rec must
  // not be read after this point.
  return g_encoding.wrap(std::move(rec), reinterpret_cast<PyObject*>(type));
}

// Shared by the repr of an encoding and, through channel_repr, by that of a chart. It shows just
// the field and, when set, the type. The type is written from the enum value, so an encoding made
// with "Q" and one made with "quantitative" print the same.
std::string encoding_repr_text(const EncodingSpec& e) {
  std::string s = "EncodingSpec(field='" + e.field + "'";
  if (e.type) s += ", type_='" + std::string(spec::field_type_name(*e.type)) + "'";
  return s + ")";
}

PyObject* encoding_repr(PyObject* self) {
  // The borrow lasts until the function returns, which keeps the record reachable while its text
  // is built. When the borrow fails, null goes back to Python and no record is touched.
  Borrow<EncodingSpec> b;
  if (!g_encoding.borrow(self, nullptr, b)) return nullptr;
  return new_str(encoding_repr_text(*b)).release();
}

PyObject* encoding_cmp(PyObject* self, PyObject* other, int op) {
  return richcompare_body<EncodingSpec, &encoding_eq>(g_encoding, self, other, op);
}

// These ids travel through the closure pointer of the getter table. The table names the id beside
// each property, so the order here need not follow the table's, but an id without a case in
// encoding_get would end in the panic there.
enum EncodingProperty { P_FIELD, P_TYPE, P_SCALE, P_TITLE, P_AXIS, P_LEGEND, P_SORT, P_STACK, P_IMPUTE, P_SCHEME, P_FORMAT, P_FORMAT_TYPE };

// One getter serves the whole table and picks the member by the id in closure. Members with
// structure are written as JSON and parsed by json.loads, so a read of scale or axis returns a new
// Python object; changing that dict does not change the encoding.
PyObject* encoding_get(PyObject* self, void* closure) {
  Borrow<EncodingSpec> b;
  if (!g_encoding.borrow(self, nullptr, b)) return nullptr;
  const EncodingSpec& e = *b;
  // Declared ahead of the switch because C++ does not allow a jump to a later case label past an
  // initialised variable. One buffer is enough, as a single case runs per call.
  std::string text;
  switch (static_cast<EncodingProperty>(reinterpret_cast<intptr_t>(closure))) {
    case P_FIELD: return new_str(e.field).release();
    case P_TYPE:
      if (!e.type) Py_RETURN_NONE;
      return new_str(spec::field_type_name(*e.type)).release();
    case P_SCALE:
      if (!e.scale) Py_RETURN_NONE;
      return loads_text(spec::scale_spec_to_json(*e.scale));
    case P_TITLE: return opt_str(e.title);
    case P_AXIS:
      if (!e.axis) Py_RETURN_NONE;
      spec::write_json_object(text, e.axis->entries);
      return loads_text(text);
    case P_LEGEND:
      if (!e.legend) Py_RETURN_NONE;
      spec::write_json_object(text, e.legend->entries);
      return loads_text(text);
    // Sort holds a general JSON value, so the Python result has the shape that was given: a str
    // for "descending", a list for an explicit order, a dict for the field form.
    case P_SORT:
      if (!e.sort) Py_RETURN_NONE;
      spec::write_json_value(text, *e.sort);
      return loads_text(text);
    case P_STACK: return opt_str(e.stack);
    case P_IMPUTE:
      if (!e.impute) Py_RETURN_NONE;
      spec::write_json_value(text, *e.impute);
      return loads_text(text);
    case P_SCHEME: return opt_str(e.scheme);
    case P_FORMAT: return opt_str(e.format);
    case P_FORMAT_TYPE: return opt_str(e.format_type);
  }
  // The cases above all return, so this is reached just when the closure holds a number that is no
  // EncodingProperty.
  panic("unknown EncodingSpec property");
}

// The null in the second place is the setter, which makes the attribute read-only in Python. The
// id is widened to intptr_t before it becomes a pointer, the reverse of the cast in encoding_get;
// the two must stay a pair.
#define TVX_ENC_PROP(name, id, doc) \
  {name, &getter_trampoline<&encoding_get>, nullptr, doc, reinterpret_cast<void*>(static_cast<intptr_t>(id))}
// CPython walks this table until it meets an entry with a null name, so the row of nulls must
// remain last and new properties go above it.
PyGetSetDef g_encoding_getset[] = {
    TVX_ENC_PROP("field", P_FIELD, "Column name in the input data."),
    TVX_ENC_PROP("type_", P_TYPE,
                 "Measurement type (quantitative, nominal, ordinal, temporal), or None when it is inferred "
                 "from the column's data type."),
    TVX_ENC_PROP("scale", P_SCALE, "Scale override as a dict, or None."),
    TVX_ENC_PROP("title", P_TITLE, "Axis or legend title override, or None."),
    TVX_ENC_PROP("axis", P_AXIS, "Axis style overrides (grid, title, labels, ticks, domain, label_angle), or None."),
    TVX_ENC_PROP("legend", P_LEGEND, "Legend style overrides (orient, title, titleFontSize, disabled), or None."),
    TVX_ENC_PROP("sort", P_SORT,
                 "Sort order of an ordinal or nominal scale (\"ascending\", \"descending\" or an explicit list "
                 "of domain values), or None."),
    TVX_ENC_PROP("stack", P_STACK, "Stack method of bar and area marks (\"zero\", \"normalize\", \"center\"), or None."),
    TVX_ENC_PROP("impute", P_IMPUTE, "Imputation of missing values, or None."),
    TVX_ENC_PROP("scheme", P_SCHEME, "Colour scheme name, or None."),
    TVX_ENC_PROP("format", P_FORMAT, "Label format specifier, or None."),
    TVX_ENC_PROP("format_type", P_FORMAT_TYPE, "Label format type (\"number\" or \"time\"), or None."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef TVX_ENC_PROP

// The spec is a function-local static: it is built on the first call and the same object is
// returned afterwards, so the pointers in it stay valid. In the docstring, the text up to the "--"
// line is the signature that Python's introspection shows, so it must agree with the Params in
// encoding_new. The null before the getter table is the method table, as this class has no methods
// of its own.
const ClassSpec& encoding_spec_spec() {
  static const ClassSpec spec{
      "EncodingSpec",
      "EncodingSpec(field, type_=None, *, scale=None, title=None, axis=None, legend=None, sort=None, stack=None, "
      "condition=None, impute=None, scheme=None, format=None, format_type=None)\n--\n\n"
      "One encoding channel: binds the column `field` to a visual channel, with an optional\n"
      "measurement type (\"Q\", \"N\", \"O\", \"T\" or the full words) and per-channel overrides."
      "\n\n"
      "Dicts are read in their JSON form; a key the channel does not read is named in the render's\n"
      "UnreadKeys warning.\n\n"
      "Parameters\n"
      "----------\n"
      "field : str\n"
      "    The column (not empty).\n"
      "type_ : str, optional\n"
      "    \"Q\" (quantitative: numbers), \"N\" (nominal: categories), \"O\" (ordinal: ordered\n"
      "    categories), \"T\" (temporal: dates and times), or the full words; inferred from the\n"
      "    column's type when absent.\n"
      "scale : dict, optional\n"
      "    The channel's scale: ``{\"type\": ..., ...}`` with type linear, log, symlog, pow, sqrt,\n"
      "    time, utc, ordinal, band, point, sequential, diverging, quantize or bin-ordinal and that\n"
      "    kind's keys (the keyword arguments of the scale classes, e.g. ``LogScale``).\n"
      "title : str, optional\n"
      "    The axis or legend title.\n"
      "axis : dict, optional\n"
      "    Axis options: labels, ticks, domain, grid (booleans: draw them), title, label_angle,\n"
      "    tick_count, label_format and label_format_type (the camelCase spellings too).\n"
      "legend : dict, optional\n"
      "    Legend options: disabled, title, format, values, type, columns, direction, orient,\n"
      "    tickCount, tickLabels, title_font_size, label_font_size, gradient_length,\n"
      "    gradient_thickness, label_format, label_format_type (the camelCase spellings too).\n"
      "sort : str, list or dict, optional\n"
      "    The order of the categories: \"ascending\", \"descending\", \"x\" or \"y\" (by the sum of the\n"
      "    other channel's field; \"-x\", \"-y\" descending), a list of categories (the rest follow),\n"
      "    or ``{\"field\": ..., \"op\": \"sum\" | \"mean\" | \"min\" | \"max\" | \"median\" | \"count\",\n"
      "    \"order\": \"ascending\" | \"descending\"}``.\n"
      "stack : str, optional\n"
      "    Stack the marks on this value channel: \"zero\", \"normalize\" or \"center\".\n"
      "condition : dict, optional\n"
      "    Kept with the chart (its JSON form), not drawn: the render names it in its UnreadKeys\n"
      "    warning. Conditional encodings go to ``ChartSpec(conditionals=...)``.\n"
      "impute : dict, optional\n"
      "    On the y channel, ``{\"value\": number}``: every pair of x and colour that no row holds gets\n"
      "    a row with that y value.\n"
      "scheme : str, optional\n"
      "    The colour scheme of a colour channel (see ``ContinuousScheme``).\n"
      "format : str, optional\n"
      "    The format of the axis labels, legend labels and texts of this channel: a number pattern\n"
      "    such as \".1f\" or \"+.0%\", or a time pattern such as \"%b %Y\".\n"
      "format_type : str, optional\n"
      "    \"number\" or \"time\": how ``format`` is read.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"city\": [\"Oslo\", \"Rome\", \"Lima\"], \"rain\": [760.0, 800.0, 16.0]})\n"
      ">>> x = EncodingSpec(\"city\", \"N\", sort=\"-y\", axis={\"grid\": False})\n"
      ">>> y = EncodingSpec(\"rain\", \"Q\", title=\"rain (mm)\", format=\".0f\")\n"
      ">>> svg = render_svg(ChartSpec(mark=\"bar\", x=x, y=y), data, viewport=(400, 300))",
      sizeof(Cell<EncodingSpec>),
      &PyClass<EncodingSpec>::dealloc,
      &new_trampoline<&encoding_new>,
      &repr_trampoline<&encoding_repr>,
      &richcompare_trampoline<&encoding_cmp>,
      nullptr,
      g_encoding_getset,
  };
  return spec;
}

// ================================================================ ChartSpec

const ClassSpec& chart_spec_spec();
// Set up like g_encoding: the spec function is passed by address because its tables and slot
// functions are defined below and use g_chart themselves.
PyClass<ChartSpec> g_chart("ChartSpec", &chart_spec_spec);

bool chart_eq(const ChartSpec& a, const ChartSpec& b) { return a == b; }

// The text of a dict's str entry `key`, or empty.
std::string dict_text(PyObject* dict, const char* key) {
  // A missing key gives null and a value that is not a str is passed over; both end as empty text,
  // which the caller replaces with a placeholder or leaves out.
  PyObject* v = PyDict_GetItemString(dict, key);  // borrowed; no error set
  std::string out;
  // This runs while another error message is being composed, so a failure must not leave its own
  // exception behind. A str with a lone surrogate, for one, has no UTF-8 form; the error is
  // cleared.
  if (v && PyUnicode_Check(v) && !utf8_of(v, out)) PyErr_Clear();
  return out;
}

// One channel argument (`name`): a non-empty str or an EncodingSpec (copied). A dict, the
// channel's JSON form, is refused with the EncodingSpec that says the same.
bool channel_from_py(PyObject* value, const char* name, spec::EncodingSlot& out) {
  // The short form sets the field and leaves the other members at their defaults, so x="fruit"
  // stands for EncodingSpec("fruit"). The empty name has to be refused here because this path does
  // not go through encoding_new.
  if (PyUnicode_Check(value)) {
    EncodingSpec e;
    if (!utf8_of(value, e.field)) return false;
    if (e.field.empty()) {
      raise(PyExc_ValueError, "encoding field name must be non-empty");
      return false;
    }
    out = std::move(e);
    return true;
  }
  Borrow<EncodingSpec> b;
  // The order of the two tests matters: the cast to a Cell is valid only once check has confirmed
  // the class. The record is then copied out, so the chart does not depend on the borrow or on the
  // Python object afterwards.
  if (g_encoding.check(value) && try_borrow_shared(reinterpret_cast<Cell<EncodingSpec>*>(value), b)) {
    out = *b;
    return true;
  }
  // A failed borrow attempt may have left an exception. It is cleared so that the TypeError raised
  // below is the one the caller sees.
  PyErr_Clear();
  if (PyDict_Check(value)) {
    // The dict's own words go into the suggested call. For y={"field": "kg", "type": "Q"} the
    // message says to write y=EncodingSpec('kg', 'Q'); with no usable field the name 'column' is
    // put in, and with no usable type the second argument is dropped.
    const std::string field = json::echo_cut(dict_text(value, "field"));
    const std::string type = json::echo_cut(dict_text(value, "type"));
    const std::string example = "EncodingSpec('" + (field.empty() ? std::string("column") : field) + "'" +
                                (type.empty() ? std::string() : ", '" + type + "'") + ")";
    raise(PyExc_TypeError, std::string(name) + ": a channel is a column name (str) or an EncodingSpec, got a dict; "
                           "write " + name + "=" + example + ", its other keys as EncodingSpec's arguments (the dict "
                           "is the channel's JSON form, which ChartSpec.from_json and layers read)");
    return false;
  }
  raise(PyExc_TypeError, std::string(name) + ": a channel is a column name (str) or an EncodingSpec, got " +
                             type_qualname(value));
  return false;
}

// The values index the slots as well as the texts and flags arrays in chart_new, so they must run
// in step with the names in chart_params: C_KEY is 25 and names[25] is "key". C_COUNT has to stay
// last, since it sizes those arrays and bounds both loops over the parameters.
enum ChartParam {
  C_MARK, C_X, C_Y, C_COLOR, C_SIZE, C_SHAPE, C_OPACITY, C_X2, C_Y2, C_TEXT, C_TOOLTIP, C_HREF, C_DESCRIPTION,
  C_TOOLTIP_FIELDS, C_DATA, C_TRANSFORMS, C_TRANSFORMS_JSON, C_LAYERS, C_COORD, C_FACET, C_MARK_STYLE,
  C_POSITION, C_TITLE, C_AXIS_X, C_AXIS_Y, C_KEY, C_SELECTIONS, C_CONDITIONALS, C_PARAMS, C_URL,
  C_STROKE_OPACITY, C_STROKE_WIDTH, C_STROKE_DASH, C_ANGLE, C_FILL_OPACITY, C_CHART_DESCRIPTION, C_COUNT
};

const Params& chart_params() {
  // The lambda runs once, on the first call, and the finished table is then shared by later calls.
  // A table filled by a loop cannot be a plain initialiser, hence the lambda.
  static const Params p = [] {
    Params q{"ChartSpec", "__new__", {}, 0, 0, {}};
    const char* names[] = {"mark", "x", "y", "color", "size", "shape", "opacity", "x2", "y2", "text", "tooltip",
                           "href", "description", "tooltip_fields", "data", "transforms", "transforms_json",
                           "layers", "coord", "facet", "mark_style", "position", "title", "axis_x", "axis_y",
                           "key", "selections", "conditionals", "params", "url", "stroke_opacity",
                           "stroke_width", "stroke_dash", "angle", "fill_opacity", "chart_description"};
    // The parameters go in as keyword-only, so ChartSpec("bar") is refused while
    // ChartSpec(mark="bar") binds. The flag is true for mark alone, which makes it the one
    // required argument. The loop reads C_COUNT names, so a new enumerator needs a name in the
    // array as well.
    for (int i = 0; i < C_COUNT; ++i) q.kwonly.push_back({names[i], i == C_MARK});
    return q;
  }();
  return p;
}

template <class T, class Reader>
bool list_from_text(const char* name, const std::string& text, Reader reader, T& out) {
  // Counterpart of record_from_py_json for arguments that are JSON text already: there is no dump
  // step, and errors are worded for text. As there, the step must span the reader call, and the
  // output is replaced on success alone.
  json::KeyStep step(name);
  auto r = reader(std::string_view(text));
  if (!r.ok()) {
    raise(PyExc_ValueError, json::in_callers_words(r.error(), name, json::Origin::Text));
    return false;
  }
  out = std::move(r.value());
  return true;
}

// The message that refuses a number of the chart that cannot be drawn, or none.
std::optional<std::string> bad_drawn_number(const ChartSpec& c) {
  // Negative numbers are looked for first, so their message wins when both checks would object.
  // chart_new and chart_from_json both come through here, which holds charts from either source to
  // the same rule on numbers.
  if (auto message = spec::negative_drawn_number(c)) return message;
  return spec::unsound_number(c);
}

// The message that refuses the chart's first stray word, or none: a chart made from Python
// arguments takes only words it reads (one read from JSON keeps them, and its render warns).
std::optional<std::string> stray_word(const ChartSpec& c) {
  std::vector<spec::StrayWord> stray = spec::stray_words(c);
  if (stray.empty()) return std::nullopt;
  return std::move(stray.front().refusal);
}

// Runs in a fixed order: the plain text and bool arguments, the mark, the channels, data,
// transforms, layers, then the remaining parts, and last the checks that take the whole chart. The
// first failure returns null and the partly built record is dropped. Reordering the blocks changes
// which error a caller with several mistakes sees.
PyObject* chart_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  const Params& p = chart_params();
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  // Missing and None count as the same, so x=None leaves the channel unset. An empty list, an
  // empty str or False is present and is handled as a given value.
  auto present = [&](int i) { return !is_absent_or_none(s[i]); };
  json::KeyWatch watch;

  // Typed arguments, in parameter order.
  std::string texts[C_COUNT];
  bool flags[C_COUNT] = {};
  // A first pass that converts the text and bool arguments before their content is looked at, so a
  // wrong type is reported ahead of a wrong word: an unknown mark together with data=5 complains
  // about data. Channels, dicts and lists fall to the default case and are read further down.
  // Entries for absent arguments stay empty or false, so later code must ask present before it
  // uses them.
  for (int i = 0; i < C_COUNT; ++i) {
    if (!present(i) && i != C_MARK) continue;  // mark is required: None is not a str
    switch (i) {
      case C_MARK: case C_TOOLTIP_FIELDS: case C_DATA: case C_TRANSFORMS_JSON: case C_SELECTIONS:
      case C_CONDITIONALS: case C_PARAMS: case C_CHART_DESCRIPTION:
        if (!to_text(s[i], s.name(i), texts[i])) return nullptr;
        break;
      case C_AXIS_X: case C_AXIS_Y:
        if (!to_bool(s[i], s.name(i), flags[i])) return nullptr;
        break;
      default: break;
    }
  }
  ChartSpec rec;
  // Mark.
  const auto& marks = spec::mark_type_names();
  bool found = false;
  for (size_t m = 0; m < marks.size(); ++m) {
    if (marks[m] == texts[C_MARK]) {
      // The position in the name list is cast to the enum, so mark_type_names must list its names
      // in the order of MarkType's values. With the two out of step, a valid name would select
      // another mark.
      rec.mark = static_cast<spec::MarkType>(m);
      found = true;
    }
  }
  // Reached for the empty string too, since the comparison is with whole names. The list in the
  // message is built from the same names the loop compared against, so it follows when a mark is
  // added.
  if (!found) {
    std::string list;
    for (size_t m = 0; m < marks.size(); ++m) list += (m ? ", " : "") + std::string(marks[m]);
    return raise(PyExc_ValueError, "unknown mark '" + json::echo_cut(texts[C_MARK]) + "'; expected one of [" + list +
                                       "]" + json::closest_word_note(texts[C_MARK], marks));
  }
  // Channels, in their fixed order.
  struct { int param; spec::EncodingSlot spec::Encoding::*member; } channels[] = {
      {C_X, &spec::Encoding::x}, {C_Y, &spec::Encoding::y}, {C_COLOR, &spec::Encoding::color},
      {C_SIZE, &spec::Encoding::size}, {C_SHAPE, &spec::Encoding::shape}, {C_OPACITY, &spec::Encoding::opacity},
      {C_X2, &spec::Encoding::x2}, {C_Y2, &spec::Encoding::y2}, {C_TEXT, &spec::Encoding::text},
      {C_TOOLTIP, &spec::Encoding::tooltip}, {C_HREF, &spec::Encoding::href},
      {C_DESCRIPTION, &spec::Encoding::description}, {C_URL, &spec::Encoding::url},
      {-1, nullptr},
      {C_KEY, &spec::Encoding::key}, {C_STROKE_OPACITY, &spec::Encoding::stroke_opacity},
      {C_STROKE_WIDTH, &spec::Encoding::stroke_width}, {C_STROKE_DASH, &spec::Encoding::stroke_dash},
      {C_ANGLE, &spec::Encoding::angle}, {C_FILL_OPACITY, &spec::Encoding::fill_opacity},
  };
  for (const auto& c : channels) {
    // The row with -1 and a null member is a marker, not a channel: it sets the point at which
    // tooltip_fields is read, after url and before key, so errors come in that order. The continue
    // matters, because applying the null member pointer further down would be undefined behaviour.
    if (c.param < 0) {
      if (present(C_TOOLTIP_FIELDS)) {
        // tooltip_fields has a block of its own since it is JSON text for a list of encodings, not
        // a channel taken by channel_from_py. The step is open during the read, so notes about its
        // keys carry this name.
        json::KeyStep step("tooltip_fields");
        auto r = spec::vec_encoding_spec_from_json_str(texts[C_TOOLTIP_FIELDS]);
        if (!r.ok())
          return raise(PyExc_ValueError, json::in_callers_words(r.error(), "tooltip_fields", json::Origin::Text));
        rec.encoding.tooltip_fields = std::move(r.value());
      }
      continue;
    }
    if (present(c.param) && !channel_from_py(s[c.param], s.name(c.param), rec.encoding.*(c.member))) return nullptr;
  }
  // Data.
  if (present(C_DATA)) {
    // An empty name that was given is refused; when data is left out, the name that ChartSpec
    // starts with is kept.
    if (texts[C_DATA].empty()) return raise(PyExc_ValueError, "data name must be non-empty");
    rec.data.name = texts[C_DATA];
  }
  // Transforms.
  if (present(C_TRANSFORMS) && present(C_TRANSFORMS_JSON))
    return raise(PyExc_ValueError, "provide transforms or transforms_json, not both");
  // At most one branch runs, since giving both was refused just above. That test goes by presence
  // and not by content, so transforms=[] beside a transforms_json is refused as well. With neither
  // given, the list keeps its initial state.
  if (present(C_TRANSFORMS)) {
    if (!transforms_from_py(s[C_TRANSFORMS], rec.transforms)) return nullptr;
  } else if (present(C_TRANSFORMS_JSON)) {
    if (!list_from_text("transforms_json", texts[C_TRANSFORMS_JSON], spec::vec_transform_spec_from_json_str,
                        rec.transforms))
      return nullptr;
  }
  // Layers.
  if (present(C_LAYERS)) {
    PyObject* layers = s[C_LAYERS];
    if (!PyList_Check(layers)) return raise(PyExc_ValueError, "layers must be a list");
    // The layers are collected in a local vector and assigned together after the loop. An empty
    // list still sets the optional, so layers=[] reads back as an empty list and layers=None as
    // None.
    std::vector<spec::Layer> out;
    for (Py_ssize_t i = 0; i < PyList_Size(layers); ++i) {
      PyObject* item = PyList_GetItem(layers, i);
      // The position is part of the name used in errors and in unread-key notes, so the second
      // layer is reported as "layers[1]". It is held in a variable because record_from_py_json
      // receives a bare pointer to its characters.
      const std::string idx = "layers[" + std::to_string(i) + "]";
      if (!PyDict_Check(item)) return raise(PyExc_ValueError, idx + " must be a dict");
      spec::Layer layer;
      if (!record_from_py_json(idx.c_str(), item, spec::layer_from_json_str, layer)) return nullptr;
      out.push_back(std::move(layer));
    }
    rec.layers = std::move(out);
  }
  // Coord.
  if (present(C_COORD)) {
    PyObject* v = s[C_COORD];
    // A word picks the kind with its default settings and must match exactly, so "Polar" is
    // refused. The names are repeated in the message and in the list for the closest word; a new
    // kind needs all three places.
    if (PyUnicode_Check(v)) {
      std::string t;
      if (!utf8_of(v, t)) return nullptr;
      if (t == "cartesian")
        rec.coord = spec::coord::Cartesian{};
      else if (t == "flip")
        rec.coord = spec::coord::Flip{};
      else if (t == "fixed")  // the word alone: the kind's dict with every setting at its default
        rec.coord = spec::coord::Fixed{};
      else if (t == "polar")
        rec.coord = spec::coord::Polar{};
      else if (t == "geo")
        rec.coord = spec::coord::Geo{};
      else
        return raise(PyExc_ValueError, "unknown coord kind: '" + json::echo_cut(t) +
                                           "'; expected 'cartesian', 'flip', 'fixed', 'polar', or 'geo'" +
                                           json::closest_word_note(t, {"cartesian", "flip", "fixed", "polar", "geo"}));
    } else {
      // Anything that is not a str takes this path, not just a dict: the value is dumped to JSON
      // and the coord reader decides whether it has a usable shape.
      spec::CoordKind c;
      if (!record_from_py_json("coord", v, spec::coord_kind_from_json_str, c)) return nullptr;
      rec.coord = std::move(c);
    }
  }
  // A plain str would dump to valid JSON, and the facet reader would then judge a bare string.
  // Catching it first allows a message in the caller's terms: facet="g" is answered with a ready
  // dict that has "g" as its field, wrapped in three columns.
  if (present(C_FACET) && PyUnicode_Check(s[C_FACET])) {
    std::string t;
    if (!utf8_of(s[C_FACET], t)) return nullptr;
    const std::string f = json::echo_cut(t);
    return raise(PyExc_ValueError,
                 "facet: a facet is a dict naming its field and its mode, got the text '" + f +
                     "'; panels of '" + f + "' wrapped in three columns are facet={\"field\": \"" + f +
                     "\", \"mode\": {\"kind\": \"wrap\", \"ncols\": 3}}");
  }
  // Also placed before the facet and mark_style dicts are read, so a position given as text is
  // reported ahead of mistakes inside those.
  if (present(C_POSITION) && PyUnicode_Check(s[C_POSITION])) {
    std::string t;
    if (!utf8_of(s[C_POSITION], t)) return nullptr;
    const auto& tags = spec::position_adjust_tags();
    std::string list;
    for (std::string_view tag : tags) list += (list.empty() ? "" : ", ") + std::string(tag);
    // Decides between two kinds of advice. A known tag was the right word in the wrong form, so
    // the message shows that same word inside a dict. For an unknown one it lists the tags, adds
    // the closest word note and uses stack as the example.
    const bool known = std::find(tags.begin(), tags.end(), t) != tags.end();
    return raise(PyExc_ValueError,
                 "position: a position adjustment is a dict naming its type, got the text '" + json::echo_cut(t) +
                     "'; " +
                     (known ? "write position={\"type\": \"" + t + "\"}"
                            : "its type is one of [" + list + "]" + json::closest_word_note(t, tags) +
                                  ", as position={\"type\": \"stack\"}"));
  }
  // Text was refused above, so what arrives here is some other Python value. The record is read
  // into a local and moved into the chart after success, as with mark_style and position below.
  if (present(C_FACET)) {
    spec::FacetSpec f;
    if (!record_from_py_json("facet", s[C_FACET], spec::facet_spec_from_json_str, f)) return nullptr;
    rec.facet = std::move(f);
  }
  if (present(C_MARK_STYLE)) {
    spec::MarkKwargsSpec m;
    if (!record_from_py_json("mark_style", s[C_MARK_STYLE], spec::mark_kwargs_spec_from_json_str, m)) return nullptr;
    rec.mark_style = std::move(m);
  }
  if (present(C_POSITION)) {
    spec::PositionAdjust pa;
    if (!record_from_py_json("position", s[C_POSITION], spec::position_adjust_from_json_str, pa)) return nullptr;
    rec.position = std::move(pa);
  }
  if (present(C_TITLE)) {
    PyObject* v = s[C_TITLE];
    spec::TitleSpec t;
    // A str is taken as the title's text just as it is, with the other settings at their defaults,
    // and does not go through JSON. Other values are read as the title's JSON form.
    if (PyUnicode_Check(v)) {
      if (!utf8_of(v, t.text)) return nullptr;
    } else if (!record_from_py_json("title", v, spec::title_spec_from_json_str, t)) {
      return nullptr;
    }
    rec.title = std::move(t);
  }
  // The presence test comes first in the condition, so an argument left out skips the read and its
  // list stays as it was. An empty str is present and does reach the reader. Conditionals and
  // params follow the same pattern.
  if (present(C_SELECTIONS) &&
      !list_from_text("selections", texts[C_SELECTIONS], spec::vec_selection_spec_from_json_str, rec.selections))
    return nullptr;
  if (present(C_CONDITIONALS) && !list_from_text("conditionals", texts[C_CONDITIONALS],
                                                 spec::vec_conditional_encoding_from_json_str, rec.conditionals))
    return nullptr;
  if (present(C_PARAMS) &&
      !list_from_text("params", texts[C_PARAMS], spec::vec_parameter_spec_from_json_str, rec.params))
    return nullptr;
  // The flag was converted in the first pass, but its false also stands for "not given". Asking
  // present keeps the three states apart: unset, True and False.
  if (present(C_AXIS_X)) rec.axis_x = flags[C_AXIS_X];
  if (present(C_AXIS_Y)) rec.axis_y = flags[C_AXIS_Y];
  if (present(C_CHART_DESCRIPTION)) rec.chart_description = texts[C_CHART_DESCRIPTION];
  // JSON has no non-finite numbers: a spec holding one could not be written and read back.
  if (auto member = spec::first_non_finite_member(rec))
    return raise(PyExc_ValueError, *member + " must be a finite number");
  // The checks that take the whole chart come after its members are filled. Numbers are looked at
  // before words, so a chart with a bad number and a stray word is refused for the number.
  if (auto message = bad_drawn_number(rec)) return raise(PyExc_ValueError, *message);
  if (auto message = stray_word(rec)) return raise(PyExc_ValueError, *message);
  // Holds what was noted while this call read its own JSON arguments. An EncodingSpec passed as a
  // channel was built earlier under its own watch and brings its notes along in its own record.
  rec.unread = watch.take();
  return g_chart.wrap(std::move(rec), reinterpret_cast<PyObject*>(type));
}

// An unset channel prints as None, the same as the value its property returns.
std::string channel_repr(const spec::EncodingSlot& e) { return e ? encoding_repr_text(*e) : "None"; }

// Gives a short form, not the whole chart: mark, x, y and the data name, plus a count when there
// are transforms. A bar chart of x="fruit" on data "sales" prints as ChartSpec(mark='bar',
// x=EncodingSpec(field='fruit'), y=None, data='sales'); two transforms add ", transforms=[2
// item(s)]".
PyObject* chart_repr(PyObject* self) {
  Borrow<ChartSpec> b;
  if (!g_chart.borrow(self, nullptr, b)) return nullptr;
  const ChartSpec& c = *b;
  std::string s = "ChartSpec(mark='" + std::string(spec::mark_type_name(c.mark)) + "', x=" +
                  channel_repr(c.encoding.x) + ", y=" + channel_repr(c.encoding.y) + ", data='" + c.data.name + "'";
  if (!c.transforms.empty()) s += ", transforms=[" + std::to_string(c.transforms.size()) + " item(s)]";
  return new_str(s + ")").release();
}

PyObject* chart_cmp(PyObject* self, PyObject* other, int op) {
  return richcompare_body<ChartSpec, &chart_eq>(g_chart, self, other, op);
}

PyObject* chart_to_json(PyObject* self) {
  Borrow<ChartSpec> b;
  if (!g_chart.borrow(self, nullptr, b)) return nullptr;
  return new_str(spec::to_json(*b)).release();
}

// Reads the chart from text without going through chart_new. It makes the check on drawn numbers
// but does not call stray_word, so a chart from JSON can hold words that the constructor would
// refuse. The name given to in_callers_words is empty because the error concerns the whole text
// and not one argument.
PyObject* chart_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{"ChartSpec", "from_json", {"s"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  std::string text;
  if (!to_text(s[0], "s", text)) return nullptr;
  auto r = spec::chart_spec_from_json_str(text);
  if (!r.ok()) return raise(PyExc_ValueError, json::in_callers_words(r.error(), "", json::Origin::Text));
  if (auto message = bad_drawn_number(r.value())) return raise(PyExc_ValueError, *message);
  return g_chart.wrap(std::move(r.value()));
}

// As with EncodingProperty, the ids pass through the closure pointer; one added here needs a row
// in the table and a case in chart_get.
enum ChartProperty { G_AXIS_X, G_AXIS_Y, G_MARK, G_X, G_Y, G_COLOR, G_SIZE, G_SHAPE, G_OPACITY, G_X2, G_Y2, G_DATA,
                     G_TRANSFORMS, G_LAYERS, G_COORD, G_POSITION };

// Keeps three states: None for unset, otherwise True or False. Testing the optional itself asks
// whether a value is there, not whether it is true, so a stored false is returned as False.
PyObject* opt_bool(const std::optional<bool>& v) {
  if (!v) Py_RETURN_NONE;
  return PyBool_FromLong(*v);
}

// Each case builds its result from the borrowed record, and the borrow ends on return. A channel
// is copied into a new EncodingSpec, so two reads of chart.x give two separate objects; coord and
// position are rebuilt from their JSON.
PyObject* chart_get(PyObject* self, void* closure) {
  Borrow<ChartSpec> b;
  if (!g_chart.borrow(self, nullptr, b)) return nullptr;
  const ChartSpec& c = *b;
  switch (static_cast<ChartProperty>(reinterpret_cast<intptr_t>(closure))) {
    case G_AXIS_X: return opt_bool(c.axis_x);
    case G_AXIS_Y: return opt_bool(c.axis_y);
    case G_MARK: return new_str(spec::mark_type_name(c.mark)).release();
    case G_X: return encoding_spec_option_into_pyobject(c.encoding.x);
    case G_Y: return encoding_spec_option_into_pyobject(c.encoding.y);
    case G_COLOR: return encoding_spec_option_into_pyobject(c.encoding.color);
    case G_SIZE: return encoding_spec_option_into_pyobject(c.encoding.size);
    case G_SHAPE: return encoding_spec_option_into_pyobject(c.encoding.shape);
    case G_OPACITY: return encoding_spec_option_into_pyobject(c.encoding.opacity);
    case G_X2: return encoding_spec_option_into_pyobject(c.encoding.x2);
    case G_Y2: return encoding_spec_option_into_pyobject(c.encoding.y2);
    case G_DATA: return new_str(c.data.name).release();
    case G_TRANSFORMS: return transforms_to_py(c.transforms);
    case G_LAYERS: {
      if (!c.layers) Py_RETURN_NONE;
      // The Ref owns the list, so an early return in the loop frees it along with the layers added
      // so far. PyList_Append takes a reference of its own, which lets d drop its reference at the
      // end of each pass.
      Ref list = Ref::steal(PyList_New(0));
      for (const auto& layer : *c.layers) {
        // Parsing can fail, so the result is tested before it is appended; returning null passes
        // the pending Python exception on.
        Ref d = Ref::steal(loads_text(spec::layer_to_json(layer)));
        if (!d || PyList_Append(list.get(), d.get()) < 0) return nullptr;
      }
      return list.release();
    }
    case G_COORD:
      if (!c.coord) Py_RETURN_NONE;
      return loads_text(spec::coord_kind_to_json(*c.coord));
    case G_POSITION:
      if (!c.position) Py_RETURN_NONE;
      return loads_text(spec::position_adjust_to_json(*c.position));
  }
  panic("unknown ChartSpec property");
}

// Same pattern as the encoding's macro: no setter, so the attribute is read-only, and an id that
// chart_get casts back from the closure.
#define TVX_CHART_PROP(name, id, doc) \
  {name, &getter_trampoline<&chart_get>, nullptr, doc, reinterpret_cast<void*>(static_cast<intptr_t>(id))}
PyGetSetDef g_chart_getset[] = {
    TVX_CHART_PROP("axis_x", G_AXIS_X, "False when the axis of channel x is hidden; True or None: it is shown."),
    TVX_CHART_PROP("axis_y", G_AXIS_Y, "False when the axis of channel y is hidden; True or None: it is shown."),
    TVX_CHART_PROP("mark", G_MARK, "Mark kind string (e.g. ``\"point\"``, ``\"bar\"``)."),
    TVX_CHART_PROP("x", G_X, "X encoding channel, or ``None`` if unset."),
    TVX_CHART_PROP("y", G_Y, "Y encoding channel, or ``None`` if unset."),
    TVX_CHART_PROP("color", G_COLOR, "Color encoding channel, or ``None`` if unset."),
    TVX_CHART_PROP("size", G_SIZE, "Size encoding channel, or ``None`` if unset."),
    TVX_CHART_PROP("shape", G_SHAPE, "Shape encoding channel, or ``None`` if unset."),
    TVX_CHART_PROP("opacity", G_OPACITY, "Opacity encoding channel, or ``None`` if unset."),
    TVX_CHART_PROP("x2", G_X2, "Secondary X endpoint channel (ribbon/errorbar), or ``None`` if unset."),
    TVX_CHART_PROP("y2", G_Y2, "Secondary Y endpoint channel (ribbon/errorbar), or ``None`` if unset."),
    TVX_CHART_PROP("data", G_DATA, "Dataset name; ``\"default\"`` when the primary dataset is used."),
    TVX_CHART_PROP("transforms", G_TRANSFORMS,
                   "Stat transforms applied before rendering, as a list of transform objects."),
    TVX_CHART_PROP("layers", G_LAYERS, "Layers as a list of dicts, or ``None`` for single-layer specs."),
    TVX_CHART_PROP("coord", G_COORD, "Coordinate system dict (serialized ``CoordKind``), or ``None``."),
    TVX_CHART_PROP("position", G_POSITION, "Position adjustment dict (Jitter, Dodge, Stack, ...), or ``None``."),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
#undef TVX_CHART_PROP

// METH_NOARGS and METH_FASTCALL set the C signature by which CPython calls the function, so the
// flags must match the wrapper template beside them. METH_CLASS makes from_json callable on the
// class, without an existing chart. The row of nulls ends the table.
PyMethodDef g_chart_methods[] = {
    {"to_json", as_noargs_cfunction<&chart_to_json>(), METH_NOARGS,
     "to_json($self)\n--\n\nSerialize this spec to its canonical JSON form."},
    {"from_json", as_cfunction<&chart_from_json>(), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "from_json($cls, s)\n--\n\nReconstruct a ``ChartSpec`` from JSON: the text ``s`` in the form ``to_json`` "
     "writes."},
    {nullptr, nullptr, 0, nullptr},
};

// Built once on the first call, like the encoding's spec. The signature at the top of the
// docstring repeats the names of chart_params by hand, so a new parameter has to be added in both.
// The size passed is that of the whole Cell around the record, which is what a Python instance has
// to hold.
const ClassSpec& chart_spec_spec() {
  static const ClassSpec spec{
      "ChartSpec",
      "ChartSpec(*, mark, x=None, y=None, color=None, size=None, shape=None, opacity=None, x2=None, y2=None, "
      "text=None, tooltip=None, href=None, description=None, tooltip_fields=None, data=None, transforms=None, "
      "transforms_json=None, layers=None, coord=None, facet=None, mark_style=None, position=None, title=None, "
      "axis_x=None, axis_y=None, key=None, selections=None, conditionals=None, params=None, url=None, "
      "stroke_opacity=None, stroke_width=None, stroke_dash=None, angle=None, fill_opacity=None, "
      "chart_description=None)\n--\n\n"
      "Intermediate Representation for a chart.\n\n"
      "A chart draws one mark per row (or per group of rows) of the data, its channels bound to\n"
      "columns; draw it with ``render_svg(chart, data, viewport=(width, height))``, ``render_png``\n"
      "or ``render_interactive``. Dicts are read in their JSON form (``to_json`` shows it).\n\n"
      "Parameters\n"
      "----------\n"
      "mark : str\n    One of point, line, bar, area, rule, text, tick, rect, polygon, image, ribbon,\n"
      "    segment, arc, label, geoshape.\n"
      "x, y, color, size, shape, opacity, x2, y2, text, tooltip, href, description, key, url,\n"
      "stroke_opacity, stroke_width, stroke_dash, angle, fill_opacity : str or EncodingSpec\n"
      "    Encoding channels; a str stands for an EncodingSpec with that field. x2 and y2 end a\n"
      "    range (bars, rules, rects, segments), text labels text marks, tooltip fills each mark's\n"
      "    tooltip, href links each mark (safe URL schemes only), description gives each mark a\n"
      "    description, key names each row for the interactive scene, url holds an image mark's\n"
      "    picture; stroke_opacity, stroke_width, stroke_dash, angle (degrees) and fill_opacity set\n"
      "    those per row.\n"
      "tooltip_fields : str\n"
      "    JSON text of a list of encodings shown together in each tooltip (in place of tooltip),\n"
      "    e.g. ``'[{\"field\": \"name\"}, {\"field\": \"price\", \"format\": \".2f\"}]'``.\n"
      "data : str\n    Name of the dataset (\"default\" when not given). A render draws the table it is given: "
      "another name is\n    kept and named in the render's UnreadKeys warning.\n"
      "transforms : list\n"
      "    Transform objects run in order before drawing (or transforms_json, a JSON array).\n"
      "    The chart draws the last output; a transform given ``name`` publishes its output under\n"
      "    that name instead, for a layer's ``\"data_source\"``.\n"
      "transforms_json : str\n"
      "    The transforms as JSON text, a list of ``{\"type\": ..., ...}`` objects (not with transforms).\n"
      "facet : dict\n    Facet specification; ``mode`` is required, e.g. panels of g wrapped in three columns:\n"
      "    ``{\"field\": \"g\", \"mode\": {\"kind\": \"wrap\", \"ncols\": 3}}``; a grid with rows by h:\n"
      "    ``{\"field\": \"g\", \"row\": \"h\", \"mode\": {\"kind\": \"grid\", \"nrows\": 2, \"ncols\": 3}, \"resolve\": {\"y\": \"independent\"}}``.\n"
      "layers : list of dict\n"
      "    Layers, each in its JSON form: ``mark`` (required), ``encoding`` (laid over the chart's\n"
      "    channels; a channel is its dict or an EncodingSpec), ``mark_style``, ``data_source`` (a\n"
      "    named transform output), ``position``, ``blend`` (\"normal\" or \"additive\") and ``name``.\n"
      "    A layer runs no transforms of its own: give them to the chart (``transforms``, the last\n"
      "    with ``name=\"out\"``) and draw their output with the layer's ``\"data_source\": \"out\"``\n"
      "    (a layer's ``transforms`` are kept, not run, and named in the render's UnreadKeys). With\n"
      "    layers, the chart draws its layers in order, and its own mark only as a layer.\n"
      "coord : str or dict\n    \"cartesian\", \"flip\", \"fixed\", \"polar\" or \"geo\" (the kind with its defaults),\n"
      "    or a dict naming the kind, e.g. ``{\"kind\": \"polar\", \"theta\": \"y\", \"inner_radius\": 40}``.\n"
      "    A pie is an arc mark with x the category, y the value and ``{\"kind\": \"polar\", \"theta\": \"y\"}``\n"
      "    (the example below). Polar also takes start_angle, direction (\"clockwise\",\n"
      "    \"counter_clockwise\"), outer_radius and pad_angle; cartesian and fixed take x_domain,\n"
      "    y_domain, expand and clip (fixed also ratio); geo takes projection (mercator, albers_usa,\n"
      "    equal_earth, natural_earth, orthographic, equirectangular).\n"
      "mark_style : dict\n"
      "    Mark style overrides, e.g. ``{\"fill\": \"#ffffff\", \"font_size\": 12, \"opacity\": 0.8}``.\n"
      "    The keys: size, stroke, fill, opacity, corner_radius, stroke_width, stroke_dash,\n"
      "    font_size, font_weight, align, baseline, dx, dy, angle, detail (the column that groups a\n"
      "    polygon's rows), cmap, interpolate, stroke_cap, stroke_join, filled, shape, limit,\n"
      "    band_size, line, borders, leader_line, width, height.\n"
      "position : dict\n    Position adjustment (stack, dodge, jitter), e.g. ``{\"type\": \"stack\", \"offset\": \"normalize\"}``,\n"
      "    ``{\"type\": \"dodge\"}``; a stack on one axis is also ``EncodingSpec(field, stack=\"zero\")`` on\n"
      "    the value channel."
      " Jitter needs ``\"axis\"`` (\"x\", \"y\" or \"both\") and takes width and seed.\n"
      "title : str or dict\n"
      "    The chart's title: its text, or ``{\"text\": ..., \"subtitle\": ..., \"anchor\": ...,\n"
      "    \"offset\": ..., \"font_size\": ..., \"font_weight\": ..., \"color\": ...,\n"
      "    \"subtitle_font_size\": ..., \"subtitle_color\": ...}``.\n"
      "axis_x, axis_y : bool\n"
      "    False hides the axis of channel x (or y), wherever a flip puts it; True or None shows it.\n"
      "selections : str\n"
      "    JSON text of a list of interactive selections (``\"type\"`` \"point\" or \"interval\"), carried\n"
      "    by the interactive scene, e.g. ``'[{\"type\": \"interval\", \"name\": \"brush\", \"translate\": true,\n"
      "    \"zoom\": false, \"resolve\": \"global\"}]'``.\n"
      "conditionals : str\n"
      "    JSON text of a list of conditional encodings: ``{\"selection_name\": ..., \"channel\": ...,\n"
      "    \"if_selected\": {\"kind\": ..., \"value\": ...}, \"if_not\": {...}}``.\n"
      "params : str\n"
      "    JSON text of a list of named parameters: ``{\"name\": ..., \"kind\": \"variable\", \"value\": ...}``\n"
      "    (kind also \"point\" or \"interval\").\n"
      "chart_description : str\n"
      "    A description of the whole chart, written as the SVG's ``<desc>``.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"fruit\": [\"apple\", \"pear\", \"plum\"], \"kg\": [4.0, 2.5, 3.0]})\n"
      ">>> bars = ChartSpec(mark=\"bar\", x=\"fruit\", y=EncodingSpec(\"kg\", title=\"weight (kg)\"),\n"
      "...                  title={\"text\": \"Harvest\", \"subtitle\": \"by fruit\"}, tooltip=\"kg\")\n"
      ">>> svg = render_svg(bars, data, viewport=(400, 300))\n\n"
      "A pie: arcs whose angle is y, one per category of x.\n\n"
      ">>> pie = ChartSpec(mark=\"arc\", x=\"fruit\", y=\"kg\", color=\"fruit\",\n"
      "...                 coord={\"kind\": \"polar\", \"theta\": \"y\"})\n"
      ">>> svg = render_svg(pie, data, viewport=(400, 300))",
      sizeof(Cell<ChartSpec>),
      &PyClass<ChartSpec>::dealloc,
      &new_trampoline<&chart_new>,
      &repr_trampoline<&chart_repr>,
      &richcompare_trampoline<&chart_cmp>,
      g_chart_methods,
      g_chart_getset,
  };
  return spec;
}

}  // namespace

// Copies the encoding before wrapping it, so the Python object and the chart it came from do not
// share a record. An unset slot gives None.
PyObject* encoding_spec_option_into_pyobject(const spec::EncodingSlot& value) {
  if (!value) Py_RETURN_NONE;
  return g_encoding.wrap(spec::EncodingSpec(*value));
}

PyObject* ChartSpec_type_object() { return g_chart.lazy.get(); }
PyObject* EncodingSpec_type_object() { return g_encoding.lazy.get(); }

// Hands out a borrow instead of a copy, so the caller reads the chart in place for as long as it
// keeps out alive. The methods above pass null for argname, since they borrow self and have no
// argument to name.
bool extract_chart_spec(PyObject* obj, const char* argname, Borrow<spec::ChartSpec>& out) {
  return g_chart.borrow(obj, argname, out);
}

// A probe more than a conversion: false means "not a readable EncodingSpec", with no Python
// exception left set and out unchanged, so the caller can go on to try something else. As in
// channel_from_py, the class check must come before the cast. On success the record is copied and
// the borrow ends on return.
bool encoding_spec_of(PyObject* obj, spec::EncodingSpec& out) {
  Borrow<EncodingSpec> b;
  if (!g_encoding.check(obj) || !try_borrow_shared(reinterpret_cast<Cell<EncodingSpec>*>(obj), b)) {
    PyErr_Clear();
    return false;
  }
  out = *b;
  return true;
}

}  // namespace tvx::py
