// ChartSpec and EncodingSpec as seen by the rest of the glue.
#pragma once
#include "python/classes.hpp"
#include "spec/chart.hpp"

namespace tvx::py {

// None, or a new EncodingSpec instance holding a copy.
PyObject* encoding_spec_option_into_pyobject(const spec::EncodingSlot& value);
// Type check + shared borrow of a ChartSpec argument.
bool extract_chart_spec(PyObject* obj, const char* argname, Borrow<spec::ChartSpec>& out);

// A copy of the EncodingSpec `obj` is, or false (no error set) for any other object.
bool encoding_spec_of(PyObject* obj, spec::EncodingSpec& out);

PyObject* ChartSpec_type_object();
PyObject* EncodingSpec_type_object();

}  // namespace tvx::py
