// Test access to colour schemes and palettes (the classes offer no sampling of their own).
#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "color/stretch.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

PyObject* rgba_tuple(const color::Color& c) { return Py_BuildValue("(iiii)", c.r, c.g, c.b, c.a); }

// sample_scheme(name, ts, reverse=False, page=None) -> list of (r, g, b, a); with a page colour,
// each t is a colour scale's position, drawn from the stretch of the scheme that stands out
// from that page (as a render over that page colours its marks).
PyObject* sample_scheme_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "sample_scheme", {"name", "ts", "reverse", "page"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string name, page_text;
  std::vector<double> ts;
  bool reverse = false;
  if (!to_text(s[0], "name", name) || !to_f64_list(s[1], "ts", ts)) return nullptr;
  if (s[2] && !to_bool(s[2], "reverse", reverse)) return nullptr;
  if (s[3] && s[3] != Py_None && !to_text(s[3], "page", page_text)) return nullptr;
  auto scheme = color::ContinuousScheme::from_name(name);
  if (!scheme.ok()) return raise(PyExc_ValueError, scheme.error());
  const color::ContinuousScheme sc = reverse ? scheme.value().reversed() : scheme.value();
  color::SchemeStretch stretch;
  if (!page_text.empty()) {
    auto page = color::parse_color(page_text);
    if (!page.ok()) return raise(PyExc_ValueError, page.error());
    stretch = color::scheme_stretch(sc, color::is_diverging(*color::colormap_from_name(name)), page.value());
  }
  Ref list = Ref::steal(PyList_New(0));
  for (double t : ts) PyList_Append(list.get(), Ref::steal(rgba_tuple(stretch.colour(sc, t))).get());
  return list.release();
}

// scheme_stretch(name, page, reverse=False) -> (low_from, low_to, high_from, high_to): where a
// colour scale of the scheme draws its two halves from on that page.
PyObject* scheme_stretch_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "scheme_stretch", {"name", "page", "reverse"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string name, page_text;
  bool reverse = false;
  if (!to_text(s[0], "name", name) || !to_text(s[1], "page", page_text)) return nullptr;
  if (s[2] && !to_bool(s[2], "reverse", reverse)) return nullptr;
  auto scheme = color::ContinuousScheme::from_name(name);
  if (!scheme.ok()) return raise(PyExc_ValueError, scheme.error());
  auto page = color::parse_color(page_text);
  if (!page.ok()) return raise(PyExc_ValueError, page.error());
  const color::ContinuousScheme sc = reverse ? scheme.value().reversed() : scheme.value();
  const color::SchemeStretch st =
      color::scheme_stretch(sc, color::is_diverging(*color::colormap_from_name(name)), page.value());
  return Py_BuildValue("(dddd)", st.low_from, st.low_to, st.high_from, st.high_to);
}

// palette(name) -> list of (r, g, b, a), or None for an unknown name
PyObject* palette_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "palette", {"name"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string name;
  if (!to_text(s[0], "name", name)) return nullptr;
  auto pal = color::categorical_palette(name);
  if (!pal) Py_RETURN_NONE;
  Ref list = Ref::steal(PyList_New(0));
  for (const auto& c : *pal) PyList_Append(list.get(), Ref::steal(rgba_tuple(c)).get());
  return list.release();
}

PyMethodDef g_color_functions[] = {
    {"sample_scheme", as_cfunction<&sample_scheme_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"palette", as_cfunction<&palette_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"scheme_stretch", as_cfunction<&scheme_stretch_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* color_functions() { return g_color_functions; }

}  // namespace tvx::py::testing
