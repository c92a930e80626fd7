// Test access to text measurement, label formats and the theme.
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

PyMethodDef g_layout_functions[] = {
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* layout_functions() { return g_layout_functions; }

}  // namespace tvx::py::testing
