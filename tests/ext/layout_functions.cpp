// Test access to text measurement, label formats and the theme.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "layout/format.hpp"
#include "layout/layout_engine.hpp"
#include "layout/text_metrics.hpp"
#include "layout/theme.hpp"
#include "layout/theme_overrides.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "python/theme.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

// ---------------------------------------------------------------- small builders
bool set_item(PyObject* d, const char* key, PyObject* v) {
  // A null value means that the call which built it failed and set the exception, so callers can
  // pass a constructor call straight in and test only this result.
  if (!v) return false;
  // The dict takes its own reference to the value, so the one received is dropped whether or not
  // the store worked. The function thus consumes v on each path, and callers must pass a new
  // reference, not a borrowed one.
  int rc = PyDict_SetItemString(d, key, v);
  Py_DECREF(v);
  return rc == 0;
}

// The macro contains a return statement and cannot stand inside a conditional expression; this
// function can. It gives a new reference, as set_item needs.
PyObject* none() { Py_RETURN_NONE; }

// Optional float argument: absent/None -> nullopt.
bool opt_text(PyObject* o, const char* name, std::optional<std::string>& out) {
  // Leaves out untouched, so an empty optional passed in stays empty and an omitted argument reads
  // the same as None.
  if (is_absent_or_none(o)) return true;
  // The text goes into a local first, so a failed conversion does not leave out half set. An empty
  // string still sets the optional and stays distinct from None.
  std::string t;
  if (!to_text(o, name, t)) return false;
  out = std::move(t);
  return true;
}

// ---------------------------------------------------------------- text measurement
// text_widths(labels, font_size, *, font=False) -> [float]: the built-in font (parsed once per
// call) or the heuristic rule at 0.6 em.
PyObject* text_widths_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // The two positional names are both required; the keyword-only font follows them, which makes it
  // slot 2.
  static const Params p{nullptr, "text_widths", {"labels", "font_size"}, 0, 2, {{"font", false}}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::vector<std::string> labels;
  double size;
  bool font = false;
  if (!to_text_list(s[0], "labels", labels) || !to_f64(s[1], "font_size", size)) return nullptr;
  // The slot is null when the keyword was left out; the default of false then stands.
  if (s[2] && !to_bool(s[2], "font", font)) return nullptr;
  std::vector<double> out;
  out.reserve(labels.size());
  if (font) {
    // fm holds a pointer to f, and m is obtained from fm, so both must stay alive until the loop
    // is done. Parsing once before the loop spares a parse for each label.
    layout::ParsedFont f = layout::load_builtin_font();
    layout::FontMetrics fm{&f};
    auto m = fm.metrics();
    for (const auto& l : labels) out.push_back(m.width(l, size));
  } else {
    // h is a named local for the same reason: its metrics are used throughout the loop.
    layout::HeuristicMetrics h{0.6};
    auto m = h.metrics();
    for (const auto& l : labels) out.push_back(m.width(l, size));
  }
  return float_list(out);
}

// line_height(font_size, *, font=False) -> float
PyObject* line_height_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "line_height", {"font_size"}, 0, 1, {{"font", false}}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double size;
  bool font = false;
  if (!to_f64(s[0], "font_size", size)) return nullptr;
  // Only one positional name comes first here, so font is slot 1.
  if (s[1] && !to_bool(s[1], "font", font)) return nullptr;
  if (font) {
    layout::ParsedFont f = layout::load_builtin_font();
    layout::FontMetrics fm{&f};
    // The metrics are used within this statement, while f and fm are both still alive.
    return PyFloat_FromDouble(fm.metrics().line(size));
  }
  layout::HeuristicMetrics h{0.6};
  return PyFloat_FromDouble(h.metrics().line(size));
}

// font_facts() -> dict of the parsed built-in font: byte size, units per em, glyph count,
// line metrics.
PyObject* font_facts_body(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  layout::ParsedFont f = layout::load_builtin_font();
  // The Ref owns the dict, so an early return below also frees the entries stored so far.
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  // Each value is built only when the chain reaches it. After the first failure no further Python
  // object is made while an exception is pending.
  if (!set_item(d.get(), "bytes", PyLong_FromSize_t(layout::builtin_font_bytes().size())) ||
      !set_item(d.get(), "units_per_em", PyLong_FromLong(f.units_per_em)) ||
      !set_item(d.get(), "num_glyphs", PyLong_FromLong(f.num_glyphs)))
    return nullptr;
  // The line metrics are optional in the parsed font. Without them the three keys are left out of
  // the dict, not set to None.
  if (f.line_metrics) {
    if (!set_item(d.get(), "ascent", PyLong_FromLong(f.line_metrics->ascent)) ||
        !set_item(d.get(), "descent", PyLong_FromLong(f.line_metrics->descent)) ||
        !set_item(d.get(), "line_gap", PyLong_FromLong(f.line_metrics->line_gap)))
      return nullptr;
  }
  // Gives up ownership, so the reference passes to the Python caller instead of being dropped when
  // d goes out of scope.
  return d.release();
}

// glyphs(codepoints) -> [(glyph, advance)]: the character map and the advance table.
PyObject* glyphs_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "glyphs", {"codepoints"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  // The code points arrive as doubles. A double holds each 32-bit integer exactly, so the cast
  // back in the loop loses nothing: 65.0 becomes 65.
  std::vector<double> cps;
  if (!to_f64_list(s[0], "codepoints", cps)) return nullptr;
  layout::ParsedFont f = layout::load_builtin_font();
  Ref l = Ref::steal(PyList_New(0));
  if (!l) return nullptr;
  for (double c : cps) {
    std::uint16_t g = f.glyph_for(static_cast<std::uint32_t>(c));
    // The advance is returned as the font's table gives it, with no scaling to a font size, next
    // to the glyph index it was looked up by.
    Ref t = Ref::steal(Py_BuildValue("(ii)", int(g), int(f.advance(g))));
    // The list takes its own reference to the tuple, and t drops its one at the end of each pass.
    if (!t || PyList_Append(l.get(), t.get()) < 0) return nullptr;
  }
  return l.release();
}

// wrap_label(label, max_width, font_size) -> str | None, truncate_label(...) -> str, with
// the heuristic metrics.
PyObject* wrap_label_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "wrap_label", {"label", "max_width", "font_size"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string label;
  double w, size;
  if (!to_text(s[0], "label", label) || !to_f64(s[1], "max_width", w) || !to_f64(s[2], "font_size", size))
    return nullptr;
  layout::HeuristicMetrics h{0.6};
  auto r = layout::wrap_label(label, h.metrics(), w, size);
  // An empty result becomes None, which a caller can tell apart from an empty string.
  if (!r) return none();
  return new_str(*r).release();
}

PyObject* truncate_label_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "truncate_label", {"label", "max_width", "font_size"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string label;
  double w, size;
  if (!to_text(s[0], "label", label) || !to_f64(s[1], "max_width", w) || !to_f64(s[2], "font_size", size))
    return nullptr;
  layout::HeuristicMetrics h{0.6};
  // Unlike wrap_label there is no empty case: truncation yields a string, which is converted
  // directly.
  return new_str(layout::truncate_label(label, h.metrics(), w, size)).release();
}

// ---------------------------------------------------------------- formats
PyObject* char_text(char32_t c) {
  // Encodes one code point as UTF-8 by hand, because new_str takes encoded text. The range of the
  // value decides the number of bytes: the lead byte carries the top bits and each following byte
  // six more.
  std::string out;
  auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += char(u);
  } else if (u < 0x800) {
    // Two bytes hold 5 + 6 bits. U+00E9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    out += char(0xC0 | (u >> 6));
    out += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // Three bytes hold 4 + 6 + 6 bits. U+20AC gives 0xE2, 0x82, 0xAC.
    out += char(0xE0 | (u >> 12));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  } else {
    // Four bytes hold 3 + 6 + 6 + 6 bits. U+1F600 gives 0xF0, 0x9F, 0x98, 0x80.
    out += char(0xF0 | (u >> 18));
    out += char(0x80 | ((u >> 12) & 0x3F));
    out += char(0x80 | ((u >> 6) & 0x3F));
    out += char(0x80 | (u & 0x3F));
  }
  return new_str(out).release();
}

// parse_format(spec) -> dict of the parsed specifier.
PyObject* parse_format_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "parse_format", {"spec"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  if (!to_text(s[0], "spec", text)) return nullptr;
  // The parser returns a specifier directly, with no error state to test before its fields are
  // read.
  auto f = layout::NumberFormatSpec::parse(text);
  // These tables are indexed by the enum values, so their order must follow the enumerators: an
  // align value of 2 reads "^". A new enumerator needs a new entry here.
  static const char* kAlign[] = {">", "<", "^", "="};
  static const char* kSign[] = {"-", "+", " "};
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  // An unset number becomes None, which keeps a missing precision distinct from a precision of 0.
  // Both branches give a new reference for set_item to consume.
  auto opt_u64 = [](const std::optional<std::uint64_t>& v) {
    return v ? PyLong_FromUnsignedLongLong(*v) : none();
  };
  // The same rule for optional characters; a set one passes through the UTF-8 encoder above.
  auto opt_char = [](const std::optional<char32_t>& v) { return v ? char_text(*v) : none(); };
  // One chain stores the whole dict and stops at the first failure; d then frees what was stored.
  if (!set_item(d.get(), "fill", char_text(f.fill)) ||
      !set_item(d.get(), "align", new_str(kAlign[static_cast<int>(f.align)]).release()) ||
      !set_item(d.get(), "sign", new_str(kSign[static_cast<int>(f.sign)]).release()) ||
      !set_item(d.get(), "symbol", opt_char(f.symbol)) || !set_item(d.get(), "zero", PyBool_FromLong(f.zero)) ||
      !set_item(d.get(), "width", opt_u64(f.width)) || !set_item(d.get(), "comma", PyBool_FromLong(f.comma)) ||
      !set_item(d.get(), "precision", opt_u64(f.precision)) || !set_item(d.get(), "trim", PyBool_FromLong(f.trim)) ||
      !set_item(d.get(), "type", opt_char(f.type)))
    return nullptr;
  return d.release();
}

// format_number(spec, value) -> str
PyObject* format_number_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "format_number", {"spec", "value"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  double v;
  if (!to_text(s[0], "spec", text) || !to_f64(s[1], "value", v)) return nullptr;
  // The specifier is parsed again on each call. For many values with one specifier, format_numbers
  // does that work once.
  return new_str(layout::format_number(layout::NumberFormatSpec::parse(text), v)).release();
}

// format_numbers(spec, values) -> [str]: one specifier, many values.
PyObject* format_numbers_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "format_numbers", {"spec", "values"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  std::vector<double> vs;
  if (!to_text(s[0], "spec", text) || !to_f64_list(s[1], "values", vs)) return nullptr;
  // Parsed once, ahead of the loop, and shared by all the values; the results keep the order of
  // the input.
  auto spec = layout::NumberFormatSpec::parse(text);
  std::vector<std::string> out;
  out.reserve(vs.size());
  for (double v : vs) out.push_back(layout::format_number(spec, v));
  return str_list(out);
}

// format_number_default(value) -> str
PyObject* format_number_default_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "format_number_default", {"value"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double v;
  if (!to_f64(s[0], "value", v)) return nullptr;
  return new_str(layout::format_number_default(v)).release();
}

// time_tick_label(t_ms, step_ms) -> str
PyObject* time_tick_label_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "time_tick_label", {"t_ms", "step_ms"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  // Whole milliseconds in 64-bit integers stay exact where a double would start to round, above
  // 2^53.
  int64_t t, step;
  if (!to_i64(s[0], "t_ms", t) || !to_i64(s[1], "step_ms", step)) return nullptr;
  return new_str(layout::format_time_tick_label(t, step)).release();
}

// strftime(t_ms, pattern) -> str;  strftime_many(ts_ms, pattern) -> [str]
PyObject* strftime_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "strftime", {"t_ms", "pattern"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  int64_t t;
  std::string pat;
  if (!to_i64(s[0], "t_ms", t) || !to_text(s[1], "pattern", pat)) return nullptr;
  return new_str(layout::format_time_strftime(t, pat)).release();
}

PyObject* strftime_many_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "strftime_many", {"ts_ms", "pattern"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string pat;
  // The pattern is converted before the iterable is touched, so a bad pattern does not use up
  // items of a generator.
  if (!to_text(s[1], "pattern", pat)) return nullptr;
  // Takes whatever Python can iterate over, not just a list; for other objects Python sets a
  // TypeError and returns null.
  Ref it = Ref::steal(PyObject_GetIter(s[0]));
  if (!it) return nullptr;
  std::vector<std::string> out;
  // PyIter_Next returns null both at the end and on an error, so the loop stops in either case.
  // Each item is released before the next one is fetched.
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    int64_t t;
    // One item that is no integer fails the whole call, and the texts formatted so far are
    // dropped.
    if (!to_i64(item.get(), "ts_ms", t)) return nullptr;
    out.push_back(layout::format_time_strftime(t, pat));
  }
  // Tells the two kinds of null apart: with an exception pending the iterator failed, otherwise it
  // simply ran out.
  if (PyErr_Occurred()) return nullptr;
  return str_list(out);
}

// apply_label_format(labels, format=None, format_type=None) -> [str]
PyObject* apply_label_format_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // One of the three names is required; format and format_type may be given by position or by
  // keyword.
  static const Params p{nullptr, "apply_label_format", {"labels", "format", "format_type"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::vector<std::string> labels;
  std::optional<std::string> fmt, type;
  if (!to_text_list(s[0], "labels", labels) || !opt_text(s[1], "format", fmt) || !opt_text(s[2], "format_type", type))
    return nullptr;
  // The labels are moved because they are not used again here. An unset option is passed on as an
  // empty optional, not as an empty string.
  return str_list(layout::apply_label_format(std::move(labels), fmt, type));
}

// ---------------------------------------------------------------- theme
// The resolved theme as a dict: field names as keys, colours as [r, g, b, a], enumerations as
// their texts, unset optionals as None.
PyObject* theme_dict(const layout::ThemeInputs& t) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return nullptr;
  // The helpers below test this flag before they build a value. After the first failure the
  // remaining calls do nothing, so no Python object is created while an exception is pending and
  // one check at the end is enough.
  bool ok = true;
  auto f = [&](const char* k, double v) { ok = ok && set_item(d.get(), k, PyFloat_FromDouble(v)); };
  // An unset optional is stored as None, so its key is present in either case.
  auto of = [&](const char* k, const std::optional<double>& v) {
    ok = ok && set_item(d.get(), k, v ? PyFloat_FromDouble(*v) : none());
  };
  auto b = [&](const char* k, bool v) { ok = ok && set_item(d.get(), k, PyBool_FromLong(v)); };
  auto s = [&](const char* k, std::string_view v) { ok = ok && set_item(d.get(), k, new_str(v).release()); };
  // The channels are widened to int because the "i" codes read ints; the square brackets build a
  // list, not a tuple.
  auto c = [&](const char* k, const layout::Color& v) {
    ok = ok && set_item(d.get(), k, Py_BuildValue("[iiii]", int(v.r), int(v.g), int(v.b), int(v.a)));
  };
  // None stands for an unset dash, while a dash that is set but empty gives an empty list.
  auto fl = [&](const char* k, const std::optional<std::vector<double>>& v) {
    ok = ok && set_item(d.get(), k, v ? float_list(*v) : none());
  };
  auto pair = [&](const char* k, const std::pair<double, double>& v) {
    ok = ok && set_item(d.get(), k, Py_BuildValue("[dd]", v.first, v.second));
  };
  // The four sides are optionals and can come out as None; the plain padding below them is a
  // number in each theme.
  of("padding_top", t.padding_top);
  of("padding_right", t.padding_right);
  of("padding_bottom", t.padding_bottom);
  of("padding_left", t.padding_left);
  f("padding", t.padding);
  f("column_padding", t.column_padding);
  f("row_padding", t.row_padding);
  f("axis_title_padding", t.axis_title_padding);
  f("strip_padding", t.strip_padding);
  s("font_family", t.font_family);
  s("font_weight", t.font_weight);
  s("label_font_family", t.label_font_family);
  s("title_font_family", t.title_font_family);
  s("title_font_weight", t.title_font_weight);
  f("font_size", t.font_size);
  f("title_font_size", t.title_font_size);
  f("title_offset", t.title_offset);
  f("legend_title_font_size", t.legend_title_font_size);
  s("title_anchor", layout::to_text(t.title_anchor));
  f("strip_text_size", t.strip_text_size);
  s("color_scheme", t.color_scheme);
  s("sequential_scheme", t.sequential_scheme);
  s("diverging_scheme", t.diverging_scheme);
  b("grid", t.grid);
  b("minor", t.minor);
  fl("grid_dash", t.grid_dash);
  fl("minor_grid_dash", t.minor_grid_dash);
  f("grid_opacity", t.grid_opacity);
  f("minor_grid_opacity", t.minor_grid_opacity);
  f("grid_width", t.grid_width);
  f("minor_grid_width", t.minor_grid_width);
  b("axis_line", t.axis_line);
  f("axis_line_width", t.axis_line_width);
  f("tick_size", t.tick_size);
  f("tick_width", t.tick_width);
  // Stored without the f helper, which would turn this integer into a Python float.
  ok = ok && set_item(d.get(), "cull_threshold", PyLong_FromUnsignedLong(t.cull_threshold));
  f("point_size", t.point_size);
  f("point_opacity", t.point_opacity);
  f("line_stroke_width", t.line_stroke_width);
  f("bar_corner_radius", t.bar_corner_radius);
  f("area_opacity", t.area_opacity);
  f("opacity", t.opacity);
  fl("reference_line_dash", t.reference_line_dash);
  pair("size_range", t.size_range);
  pair("opacity_range", t.opacity_range);
  c("mark_color", t.mark_color);
  c("background_color", t.background_color);
  c("font_color", t.font_color);
  c("title_color", t.title_color);
  c("label_color", t.label_color);
  c("axis_line_color", t.axis_line_color);
  c("tick_color", t.tick_color);
  c("grid_color", t.grid_color);
  c("minor_grid_color", t.minor_grid_color);
  c("strip_background_color", t.strip_background_color);
  c("reference_line_color", t.reference_line_color);
  s("legend_orient", layout::to_text(t.legend_orient));
  // The optional is tested first because to_text needs the value itself; without one the key is
  // still written, as None.
  if (t.legend_direction)
    s("legend_direction", layout::to_text(*t.legend_direction));
  else
    ok = ok && set_item(d.get(), "legend_direction", none());
  ok = ok && set_item(d.get(), "legend_columns",
                      t.legend_columns ? PyLong_FromUnsignedLong(*t.legend_columns) : none());
  // Any failure above ends here: the exception is already set, and d releases the partly filled
  // dict on return.
  if (!ok) return nullptr;
  return d.release();
}

// theme_inputs(theme=None) -> dict: the render entry points' theme reading.
PyObject* theme_inputs_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "theme_inputs", {"theme"}, 0, 0, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  layout::ThemeInputs t;
  // No argument is required, so the slot can be null; it is handed to the reader as it is.
  if (!theme_inputs_from_py(s[0], t)) return nullptr;
  return theme_dict(t);
}

// theme_from_json(text) -> dict: the theme reader on raw JSON text (the array form too).
PyObject* theme_from_json_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "theme_from_json", {"text"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string text;
  if (!to_text(s[0], "text", text)) return nullptr;
  auto r = layout::theme_inputs_from_json(std::string_view(text));
  // The reader reports trouble in its result, not as a Python exception, so its message is turned
  // into a ValueError here before the value is taken.
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return theme_dict(r.value());
}

// theme_keys() -> [str]: the 57 keys in application order.
PyObject* theme_keys_body(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  // str_list takes a vector of strings, so the constant key array is copied into one; the copy
  // keeps its order.
  std::vector<std::string> keys(layout::kThemeOverrideKeys.begin(), layout::kThemeOverrideKeys.end());
  return str_list(keys);
}

// These flags tell Python to call with an argument array, a count and a tuple of keyword names.
// Each body in the table must have that parameter list.
constexpr int kFlags = METH_FASTCALL | METH_KEYWORDS;

// Python reads the entries up to the null name, so new ones go before the last row. The name here
// is the one Python code sees; the name inside a body's Params is separate and has to be kept
// equal by hand.
PyMethodDef g_layout_functions[] = {
    {"text_widths", as_cfunction<&text_widths_body>(), kFlags, nullptr},
    {"line_height", as_cfunction<&line_height_body>(), kFlags, nullptr},
    {"font_facts", as_cfunction<&font_facts_body>(), kFlags, nullptr},
    {"glyphs", as_cfunction<&glyphs_body>(), kFlags, nullptr},
    {"wrap_label", as_cfunction<&wrap_label_body>(), kFlags, nullptr},
    {"truncate_label", as_cfunction<&truncate_label_body>(), kFlags, nullptr},
    {"parse_format", as_cfunction<&parse_format_body>(), kFlags, nullptr},
    {"format_number", as_cfunction<&format_number_body>(), kFlags, nullptr},
    {"format_numbers", as_cfunction<&format_numbers_body>(), kFlags, nullptr},
    {"format_number_default", as_cfunction<&format_number_default_body>(), kFlags, nullptr},
    {"time_tick_label", as_cfunction<&time_tick_label_body>(), kFlags, nullptr},
    {"strftime", as_cfunction<&strftime_body>(), kFlags, nullptr},
    {"strftime_many", as_cfunction<&strftime_many_body>(), kFlags, nullptr},
    {"apply_label_format", as_cfunction<&apply_label_format_body>(), kFlags, nullptr},
    {"theme_inputs", as_cfunction<&theme_inputs_body>(), kFlags, nullptr},
    {"theme_from_json", as_cfunction<&theme_from_json_body>(), kFlags, nullptr},
    {"theme_keys", as_cfunction<&theme_keys_body>(), kFlags, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// The table has static storage, as Python needs: the function objects made from it keep pointers
// to its entries.
PyMethodDef* layout_functions() { return g_layout_functions; }

}  // namespace tvx::py::testing
