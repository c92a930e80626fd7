// Test access to colour schemes and palettes (the classes offer no sampling of their own).
#include "color/palette.hpp"
#include "color/scheme.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

PyObject* rgba_tuple(const color::Color& c) { return Py_BuildValue("(iiii)", c.r, c.g, c.b, c.a); }

// sample_scheme(name, ts, reverse=False) -> list of (r, g, b, a)
PyObject* sample_scheme_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "sample_scheme", {"name", "ts", "reverse"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string name;
  std::vector<double> ts;
  bool reverse = false;
  if (!to_text(s[0], "name", name) || !to_f64_list(s[1], "ts", ts)) return nullptr;
  if (s[2] && !to_bool(s[2], "reverse", reverse)) return nullptr;
  auto scheme = color::ContinuousScheme::from_name(name);
  if (!scheme.ok()) return raise(PyExc_ValueError, scheme.error());
  const color::ContinuousScheme sc = reverse ? scheme.value().reversed() : scheme.value();
  Ref list = Ref::steal(PyList_New(0));
  for (double t : ts) PyList_Append(list.get(), Ref::steal(rgba_tuple(sc.sample(t))).get());
  return list.release();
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
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* color_functions() { return g_color_functions; }

}  // namespace tvx::py::testing
