#pragma once
#include <string>
#include <vector>

#include "python/pyref.hpp"

namespace tvx::py::testing {
// New Python lists of floats and of texts (nullptr with the error set when out of memory).
inline PyObject* float_list(const std::vector<double>& v) {
  PyObject* l = PyList_New(static_cast<Py_ssize_t>(v.size()));
  if (!l) return nullptr;
  for (size_t i = 0; i < v.size(); ++i) PyList_SetItem(l, static_cast<Py_ssize_t>(i), PyFloat_FromDouble(v[i]));
  return l;
}
inline PyObject* str_list(const std::vector<std::string>& v) {
  PyObject* l = PyList_New(static_cast<Py_ssize_t>(v.size()));
  if (!l) return nullptr;
  for (size_t i = 0; i < v.size(); ++i) PyList_SetItem(l, static_cast<Py_ssize_t>(i), new_str(v[i]).release());
  return l;
}

// Column readers, group keys, number texts and the generator (arrow_functions.cpp).
PyMethodDef* arrow_functions();
// Specification records and their JSON forms (spec_functions.cpp).
PyMethodDef* spec_functions();
// Expressions, transform chains and kernels (transform_functions.cpp).
PyMethodDef* transform_functions();
// Text measurement, label formats and the theme (layout_functions.cpp).
PyMethodDef* layout_functions();
// Colour schemes and palettes (color_functions.cpp).
PyMethodDef* color_functions();
// The chart configuration reader (config_functions.cpp).
PyMethodDef* config_functions();
// Special functions, local regression, residual metrics, matrices and distances (regression_functions.cpp).
PyMethodDef* regression_functions();
// The PNG encoder and the rasteriser (output_functions.cpp).
PyMethodDef* output_functions();
// The map projections and GeoJSON geometries (geo_functions.cpp).
PyMethodDef* geo_functions();
// Position adjustments, imputation, facet groups and prepared render inputs (render_functions.cpp).
PyMethodDef* render_functions();
}  // namespace tvx::py::testing
