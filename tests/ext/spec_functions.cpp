// Test access to the specification records and their JSON forms.
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

PyMethodDef g_spec_functions[] = {
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* spec_functions() { return g_spec_functions; }

}  // namespace tvx::py::testing
