// Test access to the transform pipeline: expressions, chains and kernels.
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

PyMethodDef g_transform_functions[] = {
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyMethodDef* transform_functions() { return g_transform_functions; }

}  // namespace tvx::py::testing
