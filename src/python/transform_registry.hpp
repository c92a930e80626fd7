// The correspondence between TransformSpec tags and the Python transform classes, in tag
// order (which is also the order in which a chart's `transforms` argument tries them).
#pragma once
#include "python/pyref.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "spec/transform_spec.hpp"

namespace tvx::py {

struct TransformClassEntry {
  const char* name;              // "Bin", "Bin2D", ..., "DataAggregate"
  PyObject* (*type_object)();    // the class's lazy type getter; null until the class is built
  PyObject* (*wrap)(spec::TransformSpec&&);  // a new instance holding the value
  bool (*copy_out)(PyObject*, spec::TransformSpec&);  // shared borrow + deep copy; false if refused
};

// The 42 entries, indexed by tag.
const TransformClassEntry* transform_class_entries();

// Python list of transform objects -> specs ("transforms must be a list",
// "transforms[{}]: unrecognized transform; expected one of Bin | ... | DataAggregate").
bool transforms_from_py(PyObject* list, std::vector<spec::TransformSpec>& out);
// The value of one transform object (of any of the 42 classes), or false (no error set).
bool transform_of(PyObject* item, spec::TransformSpec& out);
// Specs -> new Python list of new transform objects.
PyObject* transforms_to_py(const std::vector<spec::TransformSpec>& specs);

}  // namespace tvx::py
