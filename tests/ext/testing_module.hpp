#pragma once
#include "python/pyref.hpp"

namespace tvx::py::testing {
// Column readers, group keys, number texts and the generator (arrow_functions.cpp).
PyMethodDef* arrow_functions();
}  // namespace tvx::py::testing
