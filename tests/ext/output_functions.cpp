// Test access to the PNG encoder of raster marks and to svg_to_png at an explicit size.
#include "output/png.hpp"
#include "output/rasterize.hpp"
#include "python/args.hpp"
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

PyObject* bytes_of(const std::vector<std::uint8_t>& v) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(v.data()), static_cast<Py_ssize_t>(v.size()));
}

// encode_rgba_png(width, height, pixels: bytes) -> bytes
PyObject* encode_rgba_png_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "encode_rgba_png", {"width", "height", "pixels"}, 0, 3, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::uint64_t w = 0, h = 0;
  if (!to_u64(s[0], "width", w) || !to_u64(s[1], "height", h)) return nullptr;
  if (!PyBytes_Check(s[2])) return raise_downcast(s[2], "bytes");
  const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AsString(s[2]));
  std::size_t len = static_cast<std::size_t>(PyBytes_Size(s[2]));
  return bytes_of(output::encode_rgba_png(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {data, len}));
}

// svg_to_png(svg, width, height, scale) -> bytes; ValueError with the rasteriser's message
PyObject* svg_to_png_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "svg_to_png", {"svg", "width", "height", "scale"}, 0, 4, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  std::string svg;
  std::uint64_t w = 0, h = 0;
  double scale = 0;
  if (!to_text(s[0], "svg", svg) || !to_u64(s[1], "width", w) || !to_u64(s[2], "height", h) ||
      !to_f64(s[3], "scale", scale))
    return nullptr;
  auto png = output::svg_to_png(svg, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), scale);
  if (!png.ok()) return raise(PyExc_ValueError, png.error().message());
  return bytes_of(png.value());
}

// pixel_size(length, scale) -> int
PyObject* pixel_size_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const Params p{nullptr, "pixel_size", {"length", "scale"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kw, s)) return nullptr;
  double l = 0, sc = 0;
  if (!to_f64(s[0], "length", l) || !to_f64(s[1], "scale", sc)) return nullptr;
  return PyLong_FromUnsignedLong(output::pixel_size(l, sc));
}

PyMethodDef g_output_functions[] = {
    {"encode_rgba_png", as_cfunction<&encode_rgba_png_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"svg_to_png", as_cfunction<&svg_to_png_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"pixel_size", as_cfunction<&pixel_size_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* output_functions() { return g_output_functions; }

}  // namespace tvx::py::testing
