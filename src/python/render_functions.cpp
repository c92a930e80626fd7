// render_svg, render_png and render_interactive, and the argument extraction they share.
#include <algorithm>
#include <cmath>

#include "color/color.hpp"
#include "json/number_text.hpp"
#include "output/interactive.hpp"
#include "output/svg_render.hpp"
#include "python/arrow_bridge.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"
#include "python/render_request.hpp"
#include "python/spec_classes.hpp"
#include "python/theme.hpp"

namespace tvx::py {

namespace {

// A config size or scale must be a finite number above 0: anything else would reach the
// layout and the rasteriser as an unbounded canvas.
bool positive_finite(const char* key, double v) {
  // NaN and both infinities fail isfinite; 0 and negative numbers fail the second test. So 0.5
  // passes, while 0, -2 and inf raise ValueError.
  if (std::isfinite(v) && v > 0) return true;
  raise(PyExc_ValueError, std::string("config ") + key + " must be a finite number above 0, got " + message_number(v));
  return false;
}

// What a render's `data` was given when it is no table (it gives no Arrow stream, or a stream
// of one column that is no record batch), and what to pass instead.
std::string data_refusal(PyObject* data, bool one_column) {
  // The cases below run from specific to general and the first match returns, so a new case
  // belongs above the general ones it overlaps. No Python error is left set by the lookups here,
  // because the caller raises its own with the returned text.
  const std::string type = type_qualname(data);
  std::string module;  // of its type
  if (Ref m = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(data)), "__module__"));
      !m || !PyUnicode_Check(m.get()) || !utf8_of(m.get(), module))
    PyErr_Clear();
  // Matches the library itself or one of its submodules. For "pandas", the module
  // "pandas.core.series" matches, but "pandas_extra" does not, because the dot is part of the
  // prefix.
  auto of = [&](const std::string& lib) { return module == lib || module.rfind(lib + ".", 0) == 0; };
  const std::string table = "a table (a pandas or Polars DataFrame, or a pyarrow Table or RecordBatch)";
  // The object did give a stream, so the cases further down, which are about objects without one,
  // do not apply. Both paths in this block return.
  if (one_column) {
    if (type == "Series" && (of("pandas") || of("polars")))
      return std::string("data: got a ") + (of("pandas") ? "pandas" : "Polars") +
             " Series, one column; a chart draws the named columns of a table: pass series.to_frame()";
    return "data: got " + type + ", a stream of one column; a chart draws the named columns of " + table +
           ": make one of it, as pa.table({'v': column})";
  }
  if (data == Py_None) return "data: got None; a chart draws the rows of " + table;
  // A str, or an object with __fspath__ such as pathlib.Path, is taken for a file path.
  if (PyUnicode_Check(data) || PyObject_HasAttrString(data, "__fspath__") > 0) {
    std::string path;
    Ref text = Ref::steal(PyObject_Str(data));
    // If the text cannot be had, path stays empty and the message is still built, with read_csv as
    // the suggestion.
    if (!text || !utf8_of(text.get(), path)) PyErr_Clear();
    auto ends = [&](std::string_view tail) {
      return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    // The suffix test is case-sensitive and falls back to CSV: "sales.parquet" suggests
    // read_parquet, "sales.json" read_json, and both "sales.txt" and "sales.PARQUET" read_csv.
    const char* read = ends(".parquet") ? "read_parquet" : ends(".json") ? "read_json" : "read_csv";
    const std::string p = json::echo_cut(path);
    return "data: got the path '" + p + "'; a chart draws the rows of a table, not a file: read the file first, as " +
           "pd." + read + "('" + p + "') or pl." + read + "('" + p + "')";
  }
  if (PyErr_Occurred()) PyErr_Clear();
  if (PyDict_Check(data))
    return "data: got a dict; a chart draws the rows of " + table +
           ": make one of a dict of columns, as pd.DataFrame(data) or pa.table(data)";
  // The check accepts subclasses too, so a named tuple lands here and is shown under its own type
  // name.
  if (PyList_Check(data) || PyTuple_Check(data))
    return "data: got a " + type + "; a chart draws the rows of " + table +
           ": make one of it, as pd.DataFrame(rows) or pa.Table.from_pylist(records)";
  // The module is tested along with the name, so an ndarray class of another library falls through
  // to the general messages.
  if (type == "ndarray" && of("numpy"))
    return "data: got a numpy array, whose columns have no names; a chart draws named columns: make a table of "
           "it, as pd.DataFrame(array, columns=['x', 'y'])";
  if (type == "LazyFrame" && of("polars"))
    return "data: got a Polars LazyFrame, a query not yet run; pass the rows it gives, as lazy_frame.collect()";
  // Tested after the named types, so that those get their more exact advice even when they also
  // offer this method.
  if (PyObject_HasAttrString(data, "__arrow_c_array__") > 0)
    return "data: got " + type + ", an Arrow array (one column without a name); a chart draws the named columns of " +
           table + ": make one of it, as pa.table({'v': array})";
  if (PyErr_Occurred()) PyErr_Clear();
  return "data: got " + type + ", which gives no Arrow stream (__arrow_c_stream__); a chart draws the rows of " + table;
}

}  // namespace

// Starts from the defaults and overwrites just the settings that are given. On false a Python
// error is set and out may be partly filled, so the caller must not use it.
bool parse_render_config(PyObject* config, render::RenderConfig& out) {
  out = render::RenderConfig{};
  // Past this line config has to be a dict, as PyDict_Next requires. extract_render_request checks
  // that before it calls here.
  if (is_absent_or_none(config)) return true;
  static const std::vector<std::string_view> keys{"width", "height", "scale", "embed_fonts", "background"};
  Py_ssize_t pos = 0;
  PyObject *k, *value;
  // This first pass only looks for keys that nothing reads; the values are fetched by name
  // afterwards. PyDict_Next hands out borrowed references, so k and value are not released here.
  while (PyDict_Next(config, &pos, &k, &value)) {
    std::string name;
    // A key that is no str, or whose text has no UTF-8 form, is named by its repr: the key 1 is
    // reported as "1". If the repr fails as well, a fixed placeholder is used and the error is
    // cleared, so an odd key does not stop the render.
    if (!PyUnicode_Check(k) || !utf8_of(k, name)) {
      PyErr_Clear();
      Ref r = Ref::steal(PyObject_Repr(k));
      if (!r || !utf8_of(r.get(), name)) {
        PyErr_Clear();
        name = "<unprintable key>";
      }
    } else if (std::find(keys.begin(), keys.end(), name) != keys.end()) {
      continue;
    }
    // Unknown keys are collected and not refused: {"widht": 300} is noted in out.unread and the
    // canvas keeps its size.
    out.unread.add(json::unread_key("config", name, keys));
  }
  bool found = false;
  // The same steps serve each key below: look it up, stop if the lookup itself raised, and leave
  // the default in place when found is false.
  Ref v = dict_get_item(config, "scale", found);
  if (PyErr_Occurred()) return false;
  // (a value of another type is refused naming its key, what it takes and what was given)
  auto number = [](PyObject* given, const char* key, double& d) {
    // Python's bool is a subclass of int and passes PyNumber_Check, so it needs its own test;
    // without it, True would get through this check as a number.
    if (PyBool_Check(given) || PyUnicode_Check(given) || !PyNumber_Check(given))
      return refuse_given(std::string("config.") + key, "a number", given);
    // The range test runs only after a successful conversion, so d is set when it is read and a
    // conversion error is not overwritten.
    return to_f64(given, nullptr, d) && positive_finite(key, d);
  };
  if (found && !number(v.get(), "scale", out.scale)) return false;
  v = dict_get_item(config, "embed_fonts", found);
  if (PyErr_Occurred()) return false;
  if (found && !to_bool(v.get(), nullptr, out.embed_fonts)) {
    // Only a TypeError, meaning a value of the wrong type, is swapped for the message that names
    // the key. Another exception, such as one raised by the value's own code, goes to the caller
    // unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    PyErr_Clear();
    return refuse_given("config.embed_fonts", "True or False", v.get());
  }
  v = dict_get_item(config, "background", found);
  if (PyErr_Occurred()) return false;
  if (found) {
    std::string text;
    if (!PyUnicode_Check(v.get())) return refuse_given("config.background", "a colour (a text)", v.get());
    if (!to_text(v.get(), nullptr, text)) return false;
    // ("none" and "transparent" leave the canvas unpainted: a colour of alpha 0, drawn as none)
    auto c = color::parse_paint(text);
    // Two different mistakes get two different errors: a value that is no text was refused above
    // by type, while a text that is no paint raises ValueError here with the parser's reason.
    if (!c.ok()) {
      raise(PyExc_ValueError, "config background: " + color::fmt_invalid_paint_message(c.error()));
      return false;
    }
    // The parse can succeed without holding a colour; that case becomes black with alpha 0, so the
    // field still receives a definite value.
    out.background = c.value().value_or(color::Color{0, 0, 0, 0});
  }
  // The size is read last, so when several keys are bad the error names the first in the order
  // scale, embed_fonts, background, width, height.
  for (const char* key : {"width", "height"}) {
    v = dict_get_item(config, key, found);
    if (PyErr_Occurred()) return false;
    // Each side stands alone: {"width": 600} sets out.width and leaves out.height at its default.
    if (!found) continue;
    double d;
    // The assignment that follows tells the two keys apart by their first letter, so another key
    // in this list would need a different test.
    if (!number(v.get(), key, d)) return false;
    (key[0] == 'w' ? out.width : out.height) = d;
  }
  return true;
}

// The settings go through JSON: the Python object is dumped to text and spec::read_chart_config
// parses that text. A value that cannot be dumped therefore fails before any setting is looked at.
bool parse_chart_config(PyObject* chart_config, spec::ChartConfig& out) {
  if (is_absent_or_none(chart_config)) {
    out = spec::ChartConfig{};
    return true;
  }
  Ref text = json_dumps_arg(chart_config, "chart_config");
  if (!text) return false;
  // The dump's result is a Python object like any other, so its type is confirmed before its text
  // is read.
  if (!PyUnicode_Check(text.get())) {
    raise_downcast(text.get(), "str");
    return false;
  }
  std::string json_text;
  if (!utf8_of(text.get(), json_text)) return false;
  auto r = spec::read_chart_config(json_text);
  if (!r.ok()) {
    raise(PyExc_ValueError, r.error());
    return false;
  }
  // Written only once the whole text has parsed; on the failing paths out keeps what it held
  // before.
  out = std::move(r.value());
  return true;
}

// Always returns nullptr, so a render body can return the call directly. extract_render_request,
// which returns bool, ignores the result.
PyObject* render_error_to_pyerr(const render::RenderError& e) { return raise(PyExc_ValueError, e.text()); }

// Returns false when warnings.warn raises, as it does under a filter that turns warnings into
// errors. The render bodies then return nullptr and the finished render is dropped.
bool forward_render_warnings(const std::vector<render::RenderWarning>& warnings) {
  // The common case leaves here without importing the warnings module.
  if (warnings.empty()) return true;
  Ref module = Ref::steal(PyImport_ImportModule("warnings"));
  if (!module) return false;
  Ref warn = Ref::steal(PyObject_GetAttrString(module.get(), "warn"));
  if (!warn) return false;
  for (const auto& w : warnings) {
    Ref text = new_str(w.debug_text());
    if (!text) return false;
    // Only the message is passed, so Python applies its default category, UserWarning. The closing
    // nullptr ends the argument list.
    Ref r = Ref::steal(PyObject_CallFunctionObjArgs(warn.get(), text.get(), nullptr));
    if (!r) return false;
  }
  return true;
}

// Turns the Python arguments of a render call into out, or sets an error and returns false. The
// cheap checks (spec, stream, schema, viewport, dict types) come before the batches are read, and
// the contents of the three dicts are parsed after that. On false, out may already hold the spec
// or the data.
bool extract_render_request(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            RenderRequest& out) {
  // These values index the slots, so their order must match render_params: first the positional
  // names spec and data, then the keyword names as listed there.
  enum { SPEC, DATA, VIEWPORT, THEME, CONFIG, CHART_CONFIG };
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return false;
  if (!extract_chart_spec(s[SPEC], "spec", out.spec)) return false;
  // Only an AttributeError means the data give no stream; any other fault of the lookup is the
  // data's own, and is raised as it stands.
  if (Ref stream = Ref::steal(PyObject_GetAttrString(s[DATA], "__arrow_c_stream__")); !stream) {
    // Asking for the attribute and inspecting the exception keeps a property that raises, say,
    // RuntimeError visible; a plain has-attribute test would hide it behind the "no table"
    // message.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    raise(PyExc_ValueError, data_refusal(s[DATA], false));
    return false;
  }
  // The object has the stream method by now, so an error from here on concerns the stream itself
  // and not a missing one.
  auto reader = import_stream_arg(s[DATA], "data");
  if (!reader) return false;
  // Reading the schema first catches a one-column stream before its data are read. The error text
  // is matched by its prefix, so it has to go on starting with kBatchSchemaNotStruct for the
  // friendlier message to appear.
  if (auto schema = reader->schema(); !schema.ok()) {
    // (a stream of one column, as a Series gives: its schema is no record batch's struct)
    const bool one_column = schema.error().rfind(arrow::kBatchSchemaNotStruct, 0) == 0;
    raise(PyExc_ValueError, one_column ? data_refusal(s[DATA], true) : schema.error());
    return false;
  }
  std::pair<double, double> vp;
  if (!to_f64_pair_tuple(s[VIEWPORT], "viewport", vp)) return false;
  // (a theme is no name of a preset: it is a dict of the keys it changes)
  if (!is_absent_or_none(s[THEME]) && !PyDict_Check(s[THEME]))
    return refuse_given("argument 'theme'", "a dict of the theme keys it changes, as {\"background\": \"#1f2430\", "
                                            "\"font_color\": \"#e5e7eb\"} (a dark page and light text)", s[THEME]);
  // Both dicts are checked before either is parsed, so a list given as chart_config is refused
  // before the stream is read. None and an absent argument pass and later give the defaults.
  for (int i : {CONFIG, CHART_CONFIG})
    if (!is_absent_or_none(s[i]) && !check_dict(s[i], s.name(i))) return false;
  // This takes over the reader, which must not be used afterwards; the data end up in out.batch.
  if (!read_imported_stream(std::move(reader), out.batch, s[DATA])) return false;
  layout::ThemeInputs theme;
  render::RenderConfig config;
  spec::ChartConfig chart_config;
  if (!theme_inputs_from_py(s[THEME], theme)) return false;
  if (!parse_render_config(s[CONFIG], config)) return false;
  if (!parse_chart_config(s[CHART_CONFIG], chart_config)) return false;
  // The parsed parts are moved into the request, so theme, config and chart_config are spent after
  // this call. The viewport goes in as separate width and height: (500, 300) arrives as 500 and
  // 300.
  auto made = render::make_render_request(std::move(theme), std::move(config), std::move(chart_config), vp.first,
                                          vp.second);
  if (!made.ok()) {
    render_error_to_pyerr(made.error());
    return false;
  }
  out.request = std::move(made.value());
  return true;
}

namespace {

// render_svg, render_png and render_interactive take the same arguments.
Params render_params(const char* func) {
  // The argument list is kept in one place because extract_render_request reads the slots by
  // position for all three functions. Only viewport carries true among the keyword arguments; it
  // is also the only one without a default in the documented signatures.
  return Params{nullptr, func, {"spec", "data"}, 0, 2,
                {{"viewport", true}, {"theme", false}, {"config", false}, {"chart_config", false}}};
}

PyObject* render_svg_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Built on the first call and reused by later ones; the name is a string literal, so it stays
  // valid throughout.
  static const Params p = render_params("render_svg");
  RenderRequest req;
  if (!extract_render_request(p, args, nargs, kwnames, req)) return nullptr;
  auto r = output::render_spec_to_svg(*req.spec, req.batch, req.request);
  if (!r.ok()) return render_error_to_pyerr(r.error());
  // Warnings go out before the Python result is made, so a warning raised as an error leaves no
  // half-built object to release.
  if (!forward_render_warnings(r.value().warnings)) return nullptr;
  std::string svg = std::move(r.value().svg);
  // The SVG text has been moved out, so the layout can be emptied first. Otherwise it would stay
  // in memory while Python makes its own copy of a possibly large text.
  r.value().layout = layout::LayoutResult{};
  // The bytes are decoded as UTF-8; on failure this gives nullptr with the error set, which is
  // what the caller of a C function expects.
  return PyUnicode_FromStringAndSize(svg.data(), static_cast<Py_ssize_t>(svg.size()));
}

// Follows the same steps as render_svg_body; the result is bytes, since PNG data are not text.
PyObject* render_png_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p = render_params("render_png");
  RenderRequest req;
  if (!extract_render_request(p, args, nargs, kwnames, req)) return nullptr;
  auto r = output::render_spec_to_png(*req.spec, req.batch, req.request);
  if (!r.ok()) return render_error_to_pyerr(r.error());
  if (!forward_render_warnings(r.value().warnings)) return nullptr;
  // A reference is enough: r lives until the function returns, and PyBytes_FromStringAndSize
  // copies the data.
  const auto& png = r.value().png;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(png.data()), static_cast<Py_ssize_t>(png.size()));
}

// Returns two objects, so each is held in a Ref while the other is made; an early return then
// releases whatever already exists.
PyObject* render_interactive_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p = render_params("render_interactive");
  RenderRequest req;
  if (!extract_render_request(p, args, nargs, kwnames, req)) return nullptr;
  auto r = output::render_interactive_scene(*req.spec, req.batch, req.request);
  if (!r.ok()) return render_error_to_pyerr(r.error());
  if (!forward_render_warnings(r.value().warnings)) return nullptr;
  const auto& buf = r.value().buffer;
  Ref bytes = Ref::steal(
      PyBytes_FromStringAndSize(reinterpret_cast<const char*>(buf.data()), static_cast<Py_ssize_t>(buf.size())));
  if (!bytes) return nullptr;
  const std::string& text = r.value().json;
  Ref str = Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  if (!str) return nullptr;
  // PyTuple_Pack takes its own references, so both Refs may drop theirs on return. The JSON comes
  // first in the tuple although the buffer is built first.
  return PyTuple_Pack(2, str.get(), bytes.get());
}

}  // namespace

// The list of theme and config keys below is plain text that nothing checks against the parsers,
// so a key added to parse_render_config has to be added here by hand.
PyMethodDef render_svg_def = {
    "render_svg", as_cfunction<&render_svg_body>(), kModuleFunctionFlags,
    "render_svg(spec, data, *, viewport, theme=None, config=None, chart_config=None)\n--\n\n"
    "Render a chart to SVG text.\n\n"
    "spec is a ChartSpec; data any object with __arrow_c_stream__ (a pyarrow table or record\n"
    "batch, a Polars data frame, a record-batch reader); viewport a (width, height) tuple in\n"
    "pixels. theme is a dict of style overrides; config a dict with the keys width and height\n"
    "(canvas size in place of the viewport), embed_fonts (default True: the built-in Inter font\n"
    "is embedded), background (a CSS colour, or none / transparent for a bare canvas) and scale\n"
    "(default 2.0, PNG output only);\n"
    "chart_config a dict of axis, legend, grid, colour, title and padding settings.\n\n"
    "Render warnings are passed to warnings.warn; keys of the chart, config or chart_config\n"
    "that nothing reads, and the words outside their sets that a chart read from JSON keeps\n"
    "(drawn as their fallbacks), are named in one UnreadKeys warning. Raises ValueError for an\n"
    "invalid viewport, data the chart cannot be drawn from, a field that names no column, or a\n"
    "bad theme, config or chart_config."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "spec : ChartSpec\n"
    "    The chart.\n"
    "data : object with __arrow_c_stream__\n"
    "    The table the chart draws.\n"
    "viewport : (float, float)\n"
    "    The canvas (width, height) in pixels.\n"
    "theme : dict, optional\n"
    "    Style overrides: mark_color, background_color, background, padding, font_family,\n"
    "    font_weight, font_color, font_size, title_font_family, title_font_size,\n"
    "    title_font_weight, title_color, title_anchor, title_offset, label_font_family,\n"
    "    label_color, axis_line, axis_line_color, axis_line_width, tick_color, tick_size,\n"
    "    tick_width, grid, grid_color, grid_width, grid_dash, grid_opacity, minor,\n"
    "    major_grid_color, minor_grid_color, major_grid_width, minor_grid_width,\n"
    "    major_grid_dash, minor_grid_dash, major_grid_opacity, minor_grid_opacity, point_size,\n"
    "    point_opacity, line_stroke_width, bar_corner_radius, area_opacity, opacity,\n"
    "    color_scheme, sequential_scheme, diverging_scheme, strip_background_color,\n"
    "    strip_text_size, strip_padding, legend_orient, legend_direction,\n"
    "    legend_title_font_size, reference_line_color, reference_line_dash,\n"
    "    axis_title_padding, column_padding, row_padding, cull_threshold.\n"
    "config : dict, optional\n"
    "    width and height (the canvas in place of the viewport), embed_fonts, background and\n"
    "    scale, as above.\n"
    "chart_config : dict, optional\n"
    "    Settings of this chart laid over the theme, by section: \"axis\", \"axis_x\", \"axis_y\"\n"
    "    (label_angle, label_font_size, label_color, label_format, tick_count, tick_size,\n"
    "    tick_values, domain, domain_color, domain_width, grid, grid_color, grid_dash,\n"
    "    grid_width, title_font_size, title_color, title_padding, label_padding, ...), \"legend\"\n"
    "    (orient, direction, columns, title_font_size, label_font_size, symbol_type,\n"
    "    gradient_length), \"grid\" (x, y, color, width, dash, opacity, band_colors), \"padding\"\n"
    "    (top, right, bottom, left), \"color\" (scheme, range, domain), \"title\" (font_size,\n"
    "    font_weight, anchor, color, offset); \"annotations\", a list of drawings on the plot, each\n"
    "    ``{\"type\": ...}`` of text, arrow, rect, line, span, bracket, callout or image; and\n"
    "    \"structural\", a list of ``{\"type\": \"secondary_y\", \"field\": ..., \"mark\": \"line\"}``\n"
    "    (a second y axis on the right drawing one more column; mark line, point, circle, bar or\n"
    "    rect; color, opacity), ``{\"type\": \"break_axis\", \"axis\": \"y\", \"gaps\": [[lo, hi], ...]}``\n"
    "    (break_size, break_style slash, zigzag, wave or gap) and ``{\"type\": \"inset\", \"svg\": ...,\n"
    "    \"bounds\": [x0, y0, x1, y1]}`` (another SVG shown inside the plot; border, border_color,\n"
    "    border_dash, background, shadow, connect_to, connect_style).\n\n"
    "Example\n"
    "-------\n"
    "Bars, with a second y axis on the right drawing the column \"errors\" as a line:\n\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import ChartSpec, render_svg\n"
    ">>> data = pa.table({\"day\": [1.0, 2.0, 3.0, 4.0], \"requests\": [900.0, 1100.0, 950.0, 1200.0],\n"
    "...                  \"errors\": [0.4, 0.9, 0.5, 0.3]})\n"
    ">>> second = {\"type\": \"secondary_y\", \"field\": \"errors\", \"mark\": \"line\", \"color\": "
    "\"#b91c1c\"}\n"
    ">>> svg = render_svg(ChartSpec(mark=\"bar\", x=\"day\", y=\"requests\"), data, viewport=(500, 300),\n"
    "...                  theme={\"background\": \"#ffffff\"}, config={\"embed_fonts\": False},\n"
    "...                  chart_config={\"structural\": [second]})"};

// The example reads the size from the PNG header: bytes 16 to 19 hold the width and 20 to 23 the
// height, both big-endian. With scale 1.0 the 400 by 300 viewport gives exactly those numbers; the
// default 2.0 would give 800 and 600.
PyMethodDef render_png_def = {
    "render_png", as_cfunction<&render_png_body>(), kModuleFunctionFlags,
    "render_png(spec, data, *, viewport, theme=None, config=None, chart_config=None)\n--\n\n"
    "Render a chart to PNG bytes.\n\n"
    "The arguments are those of render_svg. The chart's SVG is rasterised with the built-in\n"
    "Inter font at the canvas size times config's scale (default 2.0), each side rounded to the\n"
    "nearest pixel; what the chart does not paint stays transparent (set config's background\n"
    "for an opaque image).\n\n"
    "Render warnings are passed to warnings.warn. Raises ValueError as render_svg does, and\n"
    "\"PNG rasterization failed: ...\" when the image would be empty or too large."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "spec, data, viewport, theme, config, chart_config\n"
    "    As for ``render_svg``; config's scale multiplies the canvas into pixels.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import ChartSpec, render_png\n"
    ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [3.0, 1.0, 2.0]})\n"
    ">>> chart = ChartSpec(mark=\"line\", x=\"x\", y=\"y\")\n"
    ">>> png = render_png(chart, data, viewport=(400, 300), config={\"scale\": 1.0})\n"
    ">>> png[:8], int.from_bytes(png[16:20], \"big\"), int.from_bytes(png[20:24], \"big\")\n"
    "(b'\\x89PNG\\r\\n\\x1a\\n', 400, 300)"};

// The example has three points, far below the 1000 at which a group moves to the buffer, so the
// buffer's length is 0 and the points stay as nodes in the JSON.
PyMethodDef render_interactive_def = {
    "render_interactive", as_cfunction<&render_interactive_body>(), kModuleFunctionFlags,
    "render_interactive(spec, data, *, viewport, theme=None, config=None, chart_config=None)\n--\n\n"
    "Render a chart to the scene of an interactive viewer, as a (json, buffer) tuple.\n\n"
    "The arguments are those of render_svg. json is the compact JSON text of the scene (its\n"
    "panels, marks, axes, legends, selections and interactions); buffer holds, as little-endian\n"
    "float32 records, every group of 1000 or more points or rectangles, whose JSON group then has\n"
    "no nodes (the record layout: README). Render warnings are passed to warnings.warn, as\n"
    "render_svg passes them. Raises ValueError as render_svg does."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "spec, data, viewport, theme, config, chart_config\n"
    "    As for ``render_svg``.\n\n"
    "Example\n"
    "-------\n"
    ">>> import json\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import ChartSpec, render_interactive\n"
    ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [3.0, 1.0, 2.0]})\n"
    ">>> text, buffer = render_interactive(ChartSpec(mark=\"point\", x=\"x\", y=\"y\"), data,\n"
    "...                                   viewport=(400, 300))\n"
    ">>> scene = json.loads(text)\n"
    ">>> scene[\"width\"], scene[\"height\"], len(scene[\"panels\"]), len(buffer)\n"
    "(400.0, 300.0, 1, 0)"};

}  // namespace tvx::py
