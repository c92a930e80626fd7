#pragma once
#include "python/pyref.hpp"

namespace tvx::py::testing {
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
