// Test access to the chart configuration reader: the records as Python values, field by
// field, so that every default, reading rule and message can be checked from pytest.
//
// Dump form: a record is a dict of its members in declaration order (the "type" of an
// annotation or structural element first); unset is None; numbers are floats (whole-number
// fields ints); pairs and the four bounds are tuples; a coordinate is ("data", v),
// ("px", v) or ("norm", v); a generic JSON value is its Python value.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "json/read.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "spec/chart_config.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

using namespace tvx::spec;

// ---------------------------------------------------------------- values
Ref py(double v) { return Ref::steal(PyFloat_FromDouble(v)); }
// Py_True and Py_False are shared objects, hence borrow, where the new objects of the other
// overloads are taken with steal. Without an exact match for bool, the value would have to convert
// to one of the number types.
Ref py(bool v) { return Ref::borrow(v ? Py_True : Py_False); }
Ref py(std::uint32_t v) { return Ref::steal(PyLong_FromUnsignedLong(v)); }
// Pass a std::string, not a char pointer: a pointer converts to bool by a standard conversion,
// which wins over building a string, so a literal would come out as True.
Ref py(const std::string& s) { return new_str(s); }
Ref py(const std::pair<double, double>& p) { return Ref::steal(Py_BuildValue("(dd)", p.first, p.second)); }
// (a gap's ends as numbers; an end read from a date as its instant and its text)
Ref py(const GapEnd& e) {
  // The s# format takes a pointer and a length, so the text is copied by its size and not up to
  // the first zero byte.
  if (e.text)
    return Ref::steal(Py_BuildValue("(ds#)", e.value, e.text->data(), static_cast<Py_ssize_t>(e.text->size())));
  return py(e.value);
}
// Two plain ends give a tuple of two floats. If either has a text, each end takes its own form, so
// a plain 5 followed by a dated end gives (5.0, (instant, text)).
Ref py(const std::pair<GapEnd, GapEnd>& p) {
  if (!p.first.text && !p.second.text) return py(std::pair{p.first.value, p.second.value});
  // The temporary Refs live until the end of the full expression, and PyTuple_Pack adds its own
  // references before then, so nothing is released too early.
  return Ref::steal(PyTuple_Pack(2, py(p.first).get(), py(p.second).get()));
}
Ref py(const std::array<double, 4>& b) { return Ref::steal(Py_BuildValue("(dddd)", b[0], b[1], b[2], b[3])); }
// These declarations have to stand before the templates below. A template finds an overload
// declared later only through the namespaces of its argument types, and the spec types live in
// tvx::spec, not here. A new record type that may sit in an optional or a vector needs a
// declaration in this list.
Ref py(const CoordValue& c);
Ref py(const JsonValue& v);
Ref py(const AxisConfigSpec& a);
Ref py(const GridConfigSpec& g);
Ref py(const LegendConfigSpec& l);
Ref py(const TitleConfigSpec& t);
Ref py(const ColorConfigSpec& c);
Ref py(const PaddingConfigSpec& p);
Ref py(const AnnotationSpec& a);
Ref py(const StructuralSpec& s);
Ref py(const ChartConfig& c);
// Both templates are declared before either is defined so that nested forms resolve, such as an
// optional list or a list of optionals.
template <class T>
Ref py(const std::optional<T>& o);
template <class T>
Ref py(const std::vector<T>& v);

// Unset becomes None, and a set value takes the form of its own type, so an optional adds no layer
// to the dump.
template <class T>
Ref py(const std::optional<T>& o) {
  if (!o) return Ref::borrow(Py_None);
  return py(*o);
}

// Items keep their order, and an empty vector gives an empty list, which stays distinct from the
// None of an unset optional. On a failed item the partial list is dropped and an empty Ref
// returned, with the Python exception left for the caller.
template <class T>
Ref py(const std::vector<T>& v) {
  Ref l = Ref::steal(PyList_New(0));
  if (!l) return l;
  for (const T& x : v) {
    Ref item = py(x);
    // PyList_Append adds its own reference, so item can drop its own at the end of the turn.
    if (!item || PyList_Append(l.get(), item.get()) < 0) return Ref();
  }
  return l;
}

// A dict filled member by member; the first failure empties it.
class Fields {
 public:
  // If the dict cannot be made, d_ starts out empty and the puts that follow do nothing, so the
  // constructor needs no error path.
  Fields() : d_(Ref::steal(PyDict_New())) {}
  // Converts a member with the matching py overload and stores it under key. Returning the object
  // itself lets the calls be chained, and since a dict keeps insertion order, the order of the
  // calls is the order of the dump.
  template <class T>
  Fields& put(const char* key, const T& v) {
    // After a failure the dict is gone and later members are skipped, which also avoids further
    // Python calls while an exception is pending.
    if (!d_) return *this;
    Ref item = py(v);
    if (!item || PyDict_SetItemString(d_.get(), key, item.get()) < 0) d_ = Ref();
    return *this;
  }
  // Moves the dict out, so it has to be the last call on the object. An empty Ref means that some
  // put failed, and its exception is still set.
  Ref done() { return std::move(d_); }

 private:
  Ref d_;
};

Ref py(const CoordValue& c) {
  // The visitor turns the alternative held into a tagged tuple, so 12 pixels gives ("px", 12.0).
  // The explicit Ref return type lets the branches with different expressions share one signature.
  return std::visit(
      [](const auto& k) -> Ref {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, CoordValue::Pixel>) return Ref::steal(Py_BuildValue("(sd)", "px", k.px));
        if constexpr (std::is_same_v<K, CoordValue::Norm>) return Ref::steal(Py_BuildValue("(sd)", "norm", k.norm));
        if constexpr (std::is_same_v<K, CoordValue::Data>) {
          // (a date keeps the text it was read from)
          if (k.text) return Ref::steal(Py_BuildValue("(sds#)", "data", k.value, k.text->data(),
                                                      static_cast<Py_ssize_t>(k.text->size())));
          // A data coordinate without a text has two parts, while one read from a date has three,
          // with the text last.
          return Ref::steal(Py_BuildValue("(sd)", "data", k.value));
        }
      },
      c.base());
}

// Walks the value recursively, so nested arrays and objects become Python lists and dicts. The
// alternatives are matched by exact type, so the order of the tests has no effect.
Ref py(const JsonValue& v) {
  return std::visit(
      [](const auto& x) -> Ref {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, JsonNull>) return Ref::borrow(Py_None);
        if constexpr (std::is_same_v<X, bool>) return py(x);
        // Unsigned and signed integers have separate branches, so 18446744073709551615, which does
        // not fit a signed 64-bit integer, still comes out exact and as an int, not a float.
        if constexpr (std::is_same_v<X, std::uint64_t>) return Ref::steal(PyLong_FromUnsignedLongLong(x));
        if constexpr (std::is_same_v<X, std::int64_t>) return Ref::steal(PyLong_FromLongLong(x));
        if constexpr (std::is_same_v<X, double>) return py(x);
        if constexpr (std::is_same_v<X, std::string>) return py(x);
        if constexpr (std::is_same_v<X, JsonArray>) return py(x);
        if constexpr (std::is_same_v<X, JsonObject>) {
          Ref d = Ref::steal(PyDict_New());
          if (!d) return d;
          // Entries go in as the object yields them, which sets the order of the dict. One failed
          // entry discards the whole dict, so a caller does not see a partial value.
          for (const auto& [k, val] : x) {
            Ref item = py(val);
            if (!item || PyDict_SetItemString(d.get(), k.c_str(), item.get()) < 0) return Ref();
          }
          return d;
        }
      },
      v.v);
}

// ---------------------------------------------------------------- sections
Ref py(const AxisConfigSpec& a) {
  // The list is written by hand: a member added to AxisConfigSpec shows up in the dump only once
  // it has a put here, placed where its declaration stands.
  return Fields()
      .put("label_angle", a.label_angle)
      .put("label_font_size", a.label_font_size)
      .put("label_color", a.label_color)
      .put("label_format", a.label_format)
      .put("label_overlap", a.label_overlap)
      .put("tick_count", a.tick_count)
      .put("tick_size", a.tick_size)
      .put("domain", a.domain)
      .put("domain_color", a.domain_color)
      .put("domain_width", a.domain_width)
      .put("grid", a.grid)
      .put("grid_color", a.grid_color)
      .put("grid_dash", a.grid_dash)
      .put("grid_width", a.grid_width)
      .put("domain_min", a.domain_min)
      .put("domain_max", a.domain_max)
      .put("nice", a.nice)
      .put("zero", a.zero)
      .put("tick_values", a.tick_values)
      .put("title_font_size", a.title_font_size)
      .put("title_color", a.title_color)
      .put("title_padding", a.title_padding)
      .put("label_format_raw", a.label_format_raw)
      .put("label_padding", a.label_padding)
      .done();
}

Ref py(const GridConfigSpec& g) {
  // The members may differ in type from one put to the next; each call picks its own overload of
  // py, so an unset one needs no special case here.
  return Fields()
      .put("x", g.x)
      .put("y", g.y)
      .put("color", g.color)
      .put("width", g.width)
      .put("dash", g.dash)
      .put("opacity", g.opacity)
      .put("band_colors", g.band_colors)
      .done();
}

Ref py(const LegendConfigSpec& l) {
  return Fields()
      .put("orient", l.orient)
      .put("direction", l.direction)
      .put("columns", l.columns)
      .put("title_font_size", l.title_font_size)
      .put("label_font_size", l.label_font_size)
      .put("symbol_size", l.symbol_size)
      .put("offset", l.offset)
      .put("padding", l.padding)
      .put("symbol_type", l.symbol_type)
      .put("gradient_length", l.gradient_length)
      .done();
}

Ref py(const TitleConfigSpec& t) {
  return Fields()
      .put("font_size", t.font_size)
      .put("font_weight", t.font_weight)
      .put("anchor", t.anchor)
      .put("color", t.color)
      .put("offset", t.offset)
      .done();
}

Ref py(const ColorConfigSpec& c) {
  return Fields()
      .put("scheme", c.scheme)
      .put("sequential_scheme", c.sequential_scheme)
      .put("diverging_scheme", c.diverging_scheme)
      .put("domain", c.domain)
      .put("range", c.range)
      .done();
}

Ref py(const PaddingConfigSpec& p) {
  // The member is called auto_ because auto is a C++ keyword; the dump uses the plain name.
  return Fields().put("top", p.top).put("right", p.right).put("bottom", p.bottom).put("left", p.left).put("auto", p.auto_).done();
}

// ---------------------------------------------------------------- annotations
Ref py(const AnnotationSpec& a) {
  Fields f;
  // The name is looked up by the position of the alternative in the variant, so the name table and
  // the alternatives have to stay in the same order. The explicit std::string selects the text
  // overload of py.
  f.put("type", std::string(annotation_kind_names()[a.index()]));
  // The lambda holds f by reference and adds the members of the alternative present after "type".
  // Since f.put is called as separate statements here, f is a named object and not a temporary
  // chain.
  std::visit(
      [&f](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        // The branches are chosen at compile time and there is no final else, so a new annotation
        // type without a branch would still build and would dump nothing but its "type".
        if constexpr (std::is_same_v<K, AnnotationSpec::Text>) {
          f.put("x", k.x).put("y", k.y).put("text", k.text).put("font_size", k.font_size).put("color", k.color);
          f.put("anchor", k.anchor).put("baseline", k.baseline).put("angle", k.angle).put("dx", k.dx).put("dy", k.dy);
          f.put("z", k.z);
        } else if constexpr (std::is_same_v<K, AnnotationSpec::Arrow>) {
          f.put("x", k.x).put("y", k.y).put("x2", k.x2).put("y2", k.y2).put("stroke", k.stroke);
          f.put("stroke_width", k.stroke_width).put("head_size", k.head_size).put("curve", k.curve);
        } else if constexpr (std::is_same_v<K, AnnotationSpec::Rect>) {
          f.put("x1", k.x1).put("y1", k.y1).put("x2", k.x2).put("y2", k.y2).put("fill", k.fill);
          f.put("opacity", k.opacity).put("corner_radius", k.corner_radius).put("stroke", k.stroke);
        } else if constexpr (std::is_same_v<K, AnnotationSpec::Line>) {
          f.put("x1", k.x1).put("y1", k.y1).put("x2", k.x2).put("y2", k.y2).put("stroke", k.stroke);
          f.put("stroke_width", k.stroke_width).put("dash", k.dash);
        } else if constexpr (std::is_same_v<K, AnnotationSpec::Span>) {
          f.put("axis", k.axis).put("start", k.start).put("end", k.end).put("fill", k.fill).put("opacity", k.opacity);
          f.put("label_position", k.label_position).put("label", k.label);
        } else if constexpr (std::is_same_v<K, AnnotationSpec::Bracket>) {
          f.put("x1", k.x1).put("y1", k.y1).put("x2", k.x2).put("y2", k.y2).put("label", k.label);
          f.put("direction", k.direction).put("stroke", k.stroke).put("tip_length", k.tip_length);
        } else if constexpr (std::is_same_v<K, AnnotationSpec::Callout>) {
          // Goes through the same overloads as the other kinds, so positions come out as tagged
          // tuples where the member is a CoordValue, and unset members as None.
          f.put("x", k.x).put("y", k.y).put("text", k.text).put("arrow", k.arrow).put("padding", k.padding);
          f.put("background", k.background).put("border_color", k.border_color).put("border_radius", k.border_radius);
          f.put("text_x", k.text_x).put("text_y", k.text_y);
        } else if constexpr (std::is_same_v<K, AnnotationSpec::Image>) {
          f.put("x", k.x).put("y", k.y).put("src", k.src).put("width", k.width).put("height", k.height);
          f.put("anchor", k.anchor);
        }
      },
      a.base());
  // One check is enough at the end: if a put inside the visitor failed, f is already empty and the
  // empty Ref goes on to the caller.
  return f.done();
}

// ---------------------------------------------------------------- structural elements
Ref py(const StructuralSpec& s) {
  Fields f;
  // As with annotations, the variant index picks the name, so reordering the alternatives without
  // the name table would label the elements wrongly.
  f.put("type", std::string(structural_kind_names()[s.index()]));
  // An alternative without a branch is left with its "type" alone, so a new structural element
  // needs both a name in the table and a branch here.
  std::visit(
      [&f](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, SecondaryYSpec>) {
          f.put("field", k.field).put("mark", k.mark).put("color", k.color).put("opacity", k.opacity);
        } else if constexpr (std::is_same_v<K, BreakAxisSpec>) {
          f.put("axis", k.axis).put("gaps", k.gaps).put("break_size", k.break_size).put("break_style", k.break_style);
        } else if constexpr (std::is_same_v<K, InsetSpec>) {
          f.put("svg", k.svg).put("bounds", k.bounds).put("border", k.border).put("border_color", k.border_color);
          f.put("border_dash", k.border_dash).put("background", k.background).put("shadow", k.shadow);
          f.put("connect_to", k.connect_to).put("connect_style", k.connect_style);
        }
      },
      s.base());
  return f.done();
}

// The top of the recursion: each section goes to its own overload. If one fails, its empty Ref
// empties this dict too, so an error deep in a record reaches the caller as one empty result.
Ref py(const ChartConfig& c) {
  return Fields()
      .put("axis", c.axis)
      .put("axis_x", c.axis_x)
      .put("axis_y", c.axis_y)
      .put("legend", c.legend)
      .put("grid", c.grid)
      .put("padding", c.padding)
      .put("color", c.color)
      .put("title", c.title)
      .put("annotations", c.annotations)
      .put("structural", c.structural)
      .done();
}

// Stands after the optional and vector templates, which therefore do not use it, but before whole
// and content, so a reader whose value is a std::size_t comes out as a Python int.
Ref py(std::size_t index) { return Ref::steal(PyLong_FromSize_t(index)); }

// ---------------------------------------------------------------- functions
// chart_config(value) -> dict: None gives the empty configuration; a str is read as the
// JSON text; any other object goes through json.dumps first, as the render calls do.
// ValueError "chart_config: ..." on a reading failure.
PyObject* chart_config_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "chart_config", {"value"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  // Left unset for None, which is how the call below tells the empty configuration from a text
  // that was given.
  std::optional<std::string> text;
  if (s[0] != Py_None) {
    // A str is taken as JSON text and not encoded again, so the str {} means an empty object and
    // not a JSON string. Other objects are serialised first, and then both take the same path.
    Ref str = PyUnicode_Check(s[0]) ? Ref::borrow(s[0]) : json_dumps_arg(s[0], "chart_config");
    if (!str) return nullptr;
    std::string t;
    if (!utf8_of(str.get(), t)) return nullptr;
    text = std::move(t);
  }
  // The view points into text, which lives until the function returns and so outlasts the reading.
  auto r = text ? chart_config_from_json(std::string_view(*text)) : chart_config_from_json(std::nullopt);
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return py(r.value()).release();
}

// config_value(reader, text): one named value reader on a whole text; the content readers
// ("gaps", "bounds", "coord") read the text's buffered value, so their errors have no
// position. ValueError with the error's display form.
template <class F>
PyObject* whole(std::string_view text, F reader) {
  // The reader runs directly on the text, unlike in content, where the text is first parsed into a
  // value.
  auto r = json::read_whole(text, reader);
  if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
  return py(r.value()).release();
}
template <class F>
PyObject* content(std::string_view text, F reader) {
  // A text that is not valid JSON fails here with the prefix "parse: ", which lets a test tell a
  // syntax error from a complaint of the reader itself.
  auto v = json::parse(text);
  if (!v.ok()) return raise(PyExc_ValueError, "parse: " + json::display(v.error()));
  // The cast to const makes the call use the reader's form for a constant value, and v stays alive
  // until the result has been converted.
  auto r = reader(static_cast<const json::Value&>(v.value()));
  if (!r.ok()) return raise(PyExc_ValueError, json::display(r.error()));
  return py(r.value()).release();
}

// Picks a reader by name and runs it on the text. The result takes the same dump form as
// chart_config, so one reader can be tested without building a whole configuration.
PyObject* config_value_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "config_value", {"reader", "text"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string name, text;
  if (!to_text(s[0], "reader", name) || !to_text(s[1], "text", text)) return nullptr;
  // Built once, on the first call, and then shared. The readers return different types, so each
  // lambda does its own conversion through whole or content, which leaves the map with a single
  // signature from text to Python object.
  static const std::map<std::string, std::function<PyObject*(std::string_view)>> readers = {
      {"f64", [](std::string_view t) { return whole(t, option_f64_from_json); }},
      {"u32", [](std::string_view t) { return whole(t, option_u32_from_json); }},
      {"bool", [](std::string_view t) { return whole(t, option_bool_from_json); }},
      {"string", [](std::string_view t) { return whole(t, option_string_from_json); }},
      {"vec_f64", [](std::string_view t) { return whole(t, option_vec_f64_from_json); }},
      {"string_list", [](std::string_view t) { return whole(t, option_string_list_from_json); }},
      {"json_value_list", [](std::string_view t) { return whole(t, option_json_value_list_from_json); }},
      {"axis", [](std::string_view t) { return whole(t, option_axis_config_from_json); }},
      {"axis_record", [](std::string_view t) { return whole(t, AxisConfigSpec::deserialize); }},
      {"grid", [](std::string_view t) { return whole(t, GridConfigSpec::deserialize); }},
      {"legend", [](std::string_view t) { return whole(t, LegendConfigSpec::deserialize); }},
      {"title", [](std::string_view t) { return whole(t, TitleConfigSpec::deserialize); }},
      {"color", [](std::string_view t) { return whole(t, ColorConfigSpec::deserialize); }},
      {"padding", [](std::string_view t) { return whole(t, PaddingConfigSpec::deserialize); }},
      {"annotations", [](std::string_view t) { return whole(t, annotation_list_from_json); }},
      {"structural", [](std::string_view t) { return whole(t, structural_list_from_json); }},
      {"annotation", [](std::string_view t) { return whole(t, AnnotationSpec::deserialize); }},
      {"structural_element", [](std::string_view t) { return whole(t, StructuralSpec::deserialize); }},
      {"annotation_kind", [](std::string_view t) { return whole(t, annotation_kind_from_json); }},
      {"structural_kind", [](std::string_view t) { return whole(t, structural_kind_from_json); }},
      {"gaps", [](std::string_view t) { return content(t, gap_pairs_from_content); }},
      {"bounds", [](std::string_view t) { return content(t, bounds_from_content); }},
      {"coord", [](std::string_view t) { return content(t, CoordValue::deserialize); }},
  };
  // An unknown name raises KeyError, which keeps a mistyped reader name apart from the ValueError
  // of a text that was refused.
  auto it = readers.find(name);
  if (it == readers.end()) return raise(PyExc_KeyError, name);
  return it->second(text);
}

// The flags have to match the parameters of the bodies: an argument array, its count and the
// keyword names.
constexpr int kFlags = METH_FASTCALL | METH_KEYWORDS;
// The null entry ends the table, so further functions belong above it.
PyMethodDef g_functions[] = {
    {"chart_config", as_cfunction<&chart_config_body>(), kFlags, nullptr},
    {"config_value", as_cfunction<&config_value_body>(), kFlags, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Hands out the table itself and not a copy; function objects made from it point into it, which
// its static storage allows.
PyMethodDef* config_functions() { return g_functions; }

}  // namespace tvx::py::testing
