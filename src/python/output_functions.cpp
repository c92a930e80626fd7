// rasterize_svg and the three SVG composition functions.
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "output/compose.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"
#include "raster/rasterize.hpp"

namespace tvx::py {

namespace {

// Provides the Python entries that turn SVG text into PNG bytes and that join several chart SVGs
// into one figure. Each body binds its arguments into slots, converts them in turn and stops at
// the first failure with the exception set. The three composers share figure_text for the title,
// subtitle and caption, spacing_arg for the gap, and compose_result for turning the outcome into a
// str or a ValueError. The horizontal and vertical composers are two instances of one template.
// Ranges and the SVG content itself are left to the raster and output libraries.
PyObject* to_bytes(const std::vector<std::uint8_t>& v) {
  // The bytes are copied into the new object, so the vector can go out of scope. The size is
  // passed explicitly because PNG data contains zero bytes.
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()), static_cast<Py_ssize_t>(v.size()));
}

PyObject* rasterize_svg_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{nullptr, "rasterize_svg", {"svg"}, 0, 1, {{"scale", false}}};
  enum { SVG, SCALE };
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  std::string svg;
  // (a path, as text or as a path object, is not the document: said with the way to read it)
  const auto path_refusal = [](const std::string& path) {
    const std::string p = json::echo_cut(path);
    // raise returns null, so a caller can return the result of this lambda directly.
    return raise(PyExc_ValueError, "svg: got '" + p + "', which holds no SVG markup; rasterize_svg takes SVG text (as "
                                   "render_svg returns it), not a path: read the file first, as open('" + p +
                                   "').read()");
  };
  // Catches path objects such as pathlib.Path("chart.svg") before to_text sees them, so the user
  // gets the hint about reading the file and not a plain type error. A str subclass that also has
  // __fspath__ is still treated as text.
  if (PyObject_HasAttrString(s[SVG], "__fspath__") > 0 && !PyUnicode_Check(s[SVG])) {
    Ref text = Ref::steal(PyObject_Str(s[SVG]));
    if (!text || !utf8_of(text.get(), svg)) return nullptr;
    return path_refusal(svg);
  }
  // The text is then screened for a bare file name: "chart.svg" has neither a '<' nor white space
  // and gets the path hint. "my chart.svg" has a space, so it goes on to the rasteriser and fails
  // there, as does an empty string.
  if (!to_text(s[SVG], "svg", svg)) return nullptr;
  // (a text without markup or white space, as a file's name is)
  if (!svg.empty() && svg.find('<') == std::string::npos && svg.find_first_of(" \t\r\n") == std::string::npos)
    return path_refusal(svg);
  // Used when scale is not given, and must agree with the default shown in the signature. With it,
  // a 400 by 300 document gives an 800 by 600 image.
  double scale = 2.0;
  if (s[SCALE] && !to_f64(s[SCALE], "scale", scale)) return nullptr;
  // The text can be large, so it is moved, and svg must not be read after this line. The scale is
  // passed on without a range check.
  auto png = raster::rasterize_svg_png(std::move(svg), scale);
  if (!png.ok()) return raise(PyExc_ValueError, png.error().message());
  return to_bytes(png.value());
}

// The figure texts: each a str or None.
bool figure_text(const Slots& s, int title, output::FigureText& out) {
  // The order must match three neighbouring slots, as field k is read from slot title + k. For the
  // grid, where TITLE is 6, the slots are 6, 7 and 8; for the strips they are 3, 4 and 5.
  std::optional<std::string>* fields[3] = {&out.title, &out.subtitle, &out.caption};
  for (int k = 0; k < 3; ++k) {
    PyObject* o = s[title + k];
    // A missing text and None both leave the optional empty. An empty str is different: it is
    // stored as a text that is present.
    if (is_absent_or_none(o)) continue;
    std::string t;
    if (!to_text(o, s.name(title + k), t)) return false;
    *fields[k] = std::move(t);
  }
  return true;
}

bool spacing_arg(PyObject* o, double& out) {
  // The default is written before the test, so out has a value even when the argument is missing.
  // It must agree with the spacing=10.0 shown in the three signatures.
  out = 10.0;
  return !o || to_f64(o, "spacing", out);
}

PyObject* compose_result(Result<std::string, output::ComposeError> r) {
  if (!r.ok()) return raise(PyExc_ValueError, r.error().message());
  const std::string& t = r.value();
  // The text is decoded as UTF-8 with an explicit length. If the bytes are not valid UTF-8, this
  // returns null with a UnicodeDecodeError set.
  return PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size()));
}

// One body serves both directions. Vertical chooses the function name used in argument errors, the
// default alignment and the library call.
template <bool Vertical>
PyObject* compose_strip_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Each instance of the template has its own static p, so the two function names do not get mixed
  // up.
  static const Params p{nullptr, Vertical ? "compose_svg_vertical" : "compose_svg_horizontal", {"svgs"}, 0, 1,
                        {{"spacing", false}, {"align", false}, {"title", false}, {"subtitle", false},
                         {"caption", false}}};
  // Slot indices in the order of p. The list ends at TITLE because figure_text reaches subtitle
  // and caption by counting on from it.
  enum { SVGS, SPACING, ALIGN, TITLE };
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  std::vector<std::string> svgs;
  if (!to_text_list(s[SVGS], "svgs", svgs)) return nullptr;
  // Left without a value here because spacing_arg writes it before it can be read.
  double spacing;
  if (!spacing_arg(s[SPACING], spacing)) return nullptr;
  // The default depends on the direction: strips side by side line up at the top, stacked ones at
  // the left. A word given by the caller is only converted to text here, and the composer decides
  // whether it knows it.
  std::string align = Vertical ? "left" : "top";
  if (s[ALIGN] && !to_text(s[ALIGN], "align", align)) return nullptr;
  output::FigureText text;
  if (!figure_text(s, TITLE, text)) return nullptr;
  return compose_result(Vertical ? output::compose_svg_vertical(svgs, spacing, align, text)
                                 : output::compose_svg_horizontal(svgs, spacing, align, text));
}

// A sequence of str or None.
bool optional_text_list(PyObject* o, const char* argname, std::vector<std::optional<std::string>>& out) {
  // A single SVG passed without a list would otherwise be split into one cell per character.
  if (PyUnicode_Check(o)) {
    raise(PyExc_TypeError, "a str is not accepted as a sequence of items");
    add_argument_prefix(argname);
    return false;
  }
  // Requires a real sequence, so a generator of cells has to be turned into a list first.
  if (!PySequence_Check(o)) {
    raise_downcast(o, "Sequence");
    add_argument_prefix(argname);
    return false;
  }
  Ref it = Ref::steal(PyObject_GetIter(o));
  if (!it) {
    add_argument_prefix(argname);
    return false;
  }
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    // None must still take up a place, because a cell's index decides where it stands. In [a, b,
    // None, a] with two columns, index 2 is the first slot of the second row, and dropping it
    // would move the last chart there.
    if (item.get() == Py_None) {
      out.emplace_back();
      continue;
    }
    std::string t;
    // A bad item ends the conversion with the earlier cells still in out; the caller gives up the
    // whole list.
    if (!to_text(item.get(), argname, t)) return false;
    out.emplace_back(std::move(t));
  }
  // Tells an iterator that raised from one that simply ran out, so a partial list is not taken for
  // a complete one.
  if (PyErr_Occurred()) {
    add_argument_prefix(argname);
    return false;
  }
  return true;
}

PyObject* compose_svg_grid_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The size and both ratio lists are flagged true and have no default in the signature; the
  // spacing and the figure texts may be left out.
  static const Params p{nullptr, "compose_svg_grid", {"cells"}, 0, 1,
                        {{"rows", true}, {"cols", true}, {"row_ratios", true}, {"col_ratios", true},
                         {"spacing", false}, {"title", false}, {"subtitle", false}, {"caption", false}}};
  // The order must follow p, with cells at 0 and title at 6. Subtitle and caption take the two
  // slots after TITLE and need no names of their own.
  enum { CELLS, ROWS, COLS, ROW_RATIOS, COL_RATIOS, SPACING, TITLE };
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  std::vector<std::optional<std::string>> cells;
  if (!optional_text_list(s[CELLS], "cells", cells)) return nullptr;
  std::uint64_t rows = 0, cols = 0;
  // The counts are read as unsigned 64-bit numbers, and cols is not converted if rows has already
  // failed.
  if (!to_u64(s[ROWS], "rows", rows) || !to_u64(s[COLS], "cols", cols)) return nullptr;
  std::vector<double> row_ratios, col_ratios;
  if (!to_f64_list(s[ROW_RATIOS], "row_ratios", row_ratios) || !to_f64_list(s[COL_RATIOS], "col_ratios", col_ratios))
    return nullptr;
  double spacing;
  if (!spacing_arg(s[SPACING], spacing)) return nullptr;
  output::FigureText text;
  if (!figure_text(s, TITLE, text)) return nullptr;
  // Whether the number of cells fits rows times cols, and whether there is one ratio per row and
  // per column, is not compared here. Such a mismatch comes back from the composer as an error and
  // is raised as a ValueError.
  return compose_result(output::compose_svg_grid(cells, rows, cols, row_ratios, col_ratios, spacing, text));
}

}  // namespace

// The example reads the image size from the PNG header, where bytes 16 to 19 hold the width and 20
// to 23 the height, both big-endian: 400 × 1.5 = 600 and 300 × 1.5 = 450.
PyMethodDef rasterize_svg_def = {
    "rasterize_svg", as_cfunction<&rasterize_svg_body>(), kModuleFunctionFlags,
    "rasterize_svg(svg, *, scale=2.0)\n--\n\n"
    "Rasterise SVG text to PNG bytes.\n\n"
    "The image is the document's intrinsic size (its width and height, else its viewBox) times\n"
    "scale, each side rounded to the nearest pixel; the document is drawn scaled by scale, and\n"
    "what it does not paint stays transparent. Text is drawn with the built-in Inter font\n"
    "whatever family it names (bold synthesised). Nothing outside the text is read: images\n"
    "are drawn only from data: URLs (PNG, JPEG), and DTDs and entities are not expanded.\n"
    "Unsupported elements are skipped.\n\n"
    "Raises ValueError \"PNG rasterization failed: ...\" when the text is not SVG, when elements\n"
    "nest deeper than 256 levels, when scale is not finite and above 0, or when the image\n"
    "would be empty or larger than 32767 pixels a side or 268,435,456 pixels in all\n"
    "(\"pixmap allocation\")."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "svg : str\n"
    "    The SVG document.\n"
    "scale : float\n"
    "    Pixels per SVG unit.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import ChartSpec, rasterize_svg, render_svg\n"
    ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [3.0, 1.0, 2.0]})\n"
    ">>> svg = render_svg(ChartSpec(mark=\"point\", x=\"x\", y=\"y\"), data, viewport=(400, 300))\n"
    ">>> png = rasterize_svg(svg, scale=1.5)\n"
    ">>> int.from_bytes(png[16:20], \"big\"), int.from_bytes(png[20:24], \"big\")\n"
    "(600, 450)"};

// The false instance is the horizontal one. The defaults in this signature are only text, so a
// change to the spacing or alignment in the body must be repeated here.
PyMethodDef compose_svg_horizontal_def = {
    "compose_svg_horizontal", as_cfunction<&compose_strip_body<false>>(), kModuleFunctionFlags,
    "compose_svg_horizontal(svgs, *, spacing=10.0, align=\"top\", title=None, subtitle=None, caption=None)\n--\n\n"
    "Place chart SVGs side by side, left to right, spacing apart, aligned \"top\", \"center\" or\n"
    "\"bottom\" (or \"start\", \"middle\" and \"end\", read alike). Each cell keeps its own size;\n"
    "only the first keeps its embedded font, and clip and colour-bar ids are prefixed per cell.\n"
    "title, subtitle and caption add text bands above and below. Returns the figure as SVG text;\n"
    "raises ValueError when a document has no usable <svg> root with numeric width and height,\n"
    "or for an unknown align."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "svgs : sequence of str\n"
    "    The charts' SVG documents, left to right.\n"
    "spacing : float\n"
    "    Pixels between two cells.\n"
    "align : str\n"
    "    \"top\", \"center\" or \"bottom\" (or \"start\", \"middle\", \"end\").\n"
    "title, subtitle, caption : str, optional\n"
    "    Texts above (title, subtitle) and below (caption) the figure.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import ChartSpec, compose_svg_horizontal, render_svg\n"
    ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [3.0, 1.0, 2.0]})\n"
    ">>> left = render_svg(ChartSpec(mark=\"point\", x=\"x\", y=\"y\"), data, viewport=(300, 200))\n"
    ">>> right = render_svg(ChartSpec(mark=\"bar\", x=\"x\", y=\"y\"), data, viewport=(300, 260))\n"
    ">>> svg = compose_svg_horizontal([left, right], align=\"center\", title=\"Two views\")"};

// The true instance stacks the cells, so its alignment words run from left to right and its
// default is "left".
PyMethodDef compose_svg_vertical_def = {
    "compose_svg_vertical", as_cfunction<&compose_strip_body<true>>(), kModuleFunctionFlags,
    "compose_svg_vertical(svgs, *, spacing=10.0, align=\"left\", title=None, subtitle=None, caption=None)\n--\n\n"
    "Stack chart SVGs top to bottom, spacing apart, aligned \"left\", \"center\" or \"right\" (or\n"
    "\"start\", \"middle\" and \"end\", read alike). Each cell keeps its own size; only the first\n"
    "keeps its embedded font, and clip and colour-bar ids are prefixed per cell. title, subtitle\n"
    "and caption add text bands above and below. Returns the figure as SVG text; raises\n"
    "ValueError when a document has no usable <svg> root with numeric width and height, or for\n"
    "an unknown align."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "svgs : sequence of str\n"
    "    The charts' SVG documents, top to bottom.\n"
    "spacing : float\n"
    "    Pixels between two cells.\n"
    "align : str\n"
    "    \"left\", \"center\" or \"right\" (or \"start\", \"middle\", \"end\").\n"
    "title, subtitle, caption : str, optional\n"
    "    Texts above (title, subtitle) and below (caption) the figure.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import ChartSpec, compose_svg_vertical, render_svg\n"
    ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [3.0, 1.0, 2.0]})\n"
    ">>> top = render_svg(ChartSpec(mark=\"line\", x=\"x\", y=\"y\"), data, viewport=(400, 150))\n"
    ">>> bottom = render_svg(ChartSpec(mark=\"bar\", x=\"x\", y=\"y\"), data, viewport=(400, 150))\n"
    ">>> svg = compose_svg_vertical([top, bottom], spacing=4, caption=\"Source: a table\")"};

// In the example the four cells fill two rows of two. The col_ratios of 1 and 2 make the second
// column twice as wide as the first, so charts of equal size are stretched to fit their slots.
PyMethodDef compose_svg_grid_def = {
    "compose_svg_grid", as_cfunction<&compose_svg_grid_body>(), kModuleFunctionFlags,
    "compose_svg_grid(cells, *, rows, cols, row_ratios, col_ratios, spacing=10.0, title=None, subtitle=None, "
    "caption=None)\n--\n\n"
    "Arrange chart SVGs in a rows × cols grid (cells in row-major order, None for an empty\n"
    "slot). Column widths and row heights follow col_ratios and row_ratios (finite, not below\n"
    "0), scaled so that the tightest column and row fit their largest cell exactly; a cell whose\n"
    "slot differs from its size is stretched to it. title, subtitle and caption add text bands.\n"
    "Returns the figure as SVG text; raises ValueError for mismatched lengths, ratios that do\n"
    "not sum to a positive value, no cells, or a document without a usable <svg> root."
    "\n\n"
    "Parameters\n"
    "----------\n"
    "cells : sequence of str or None\n"
    "    The charts' SVG documents, row by row; None leaves a slot empty.\n"
    "rows, cols : int\n"
    "    The grid's size.\n"
    "row_ratios, col_ratios : sequence of float\n"
    "    The relative heights of the rows and widths of the columns (one per row, per column).\n"
    "spacing : float\n"
    "    Pixels between two cells.\n"
    "title, subtitle, caption : str, optional\n"
    "    Texts above (title, subtitle) and below (caption) the figure.\n\n"
    "Example\n"
    "-------\n"
    ">>> import pyarrow as pa\n"
    ">>> from tarvex import ChartSpec, compose_svg_grid, render_svg\n"
    ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [3.0, 1.0, 2.0]})\n"
    ">>> a = render_svg(ChartSpec(mark=\"point\", x=\"x\", y=\"y\"), data, viewport=(300, 200))\n"
    ">>> b = render_svg(ChartSpec(mark=\"bar\", x=\"x\", y=\"y\"), data, viewport=(300, 200))\n"
    ">>> svg = compose_svg_grid([a, b, None, a], rows=2, cols=2, row_ratios=[1, 1],\n"
    "...                        col_ratios=[1, 2], title=\"A grid\")"};

}  // namespace tvx::py
