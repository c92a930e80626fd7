// Shared machinery of the transform classes: every class wraps one TransformSpec (of its own
// variant) by value; the registry table reaches each class through a wrap and a copy-out.
#pragma once
#include "python/classes.hpp"
#include "python/pyref.hpp"

#include "spec/transform_spec.hpp"

namespace tvx::py {

using TransformClass = PyClass<spec::TransformSpec>;

// A new instance of `type` (the class's own type when null) holding the record, after the
// finiteness check every transform constructor makes: ValueError "{member} must be a finite
// number" naming the first member that holds a NaN or an infinity.
PyObject* new_transform_instance(TransformClass& cls, spec::TransformSpec&& record,
                                 PyObject* type = nullptr);

// Registry entry functions of a class.
template <TransformClass* Cls>
PyObject* wrap_transform(spec::TransformSpec&& record) {
  return Cls->wrap(std::move(record));
}
// Type test and shared borrow, then a deep copy; an instance whose borrow is refused does
// not match (and leaves no error set).
template <TransformClass* Cls>
bool copy_out_transform(PyObject* obj, spec::TransformSpec& out) {
  if (!Cls->check(obj)) return false;
  Borrow<spec::TransformSpec> b;
  if (!try_borrow_shared(reinterpret_cast<TransformClass::CellT*>(obj), b)) {
    PyErr_Clear();
    return false;
  }
  out = *b;
  return true;
}

}  // namespace tvx::py
