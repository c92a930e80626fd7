// Entry families: C entries for module functions and methods, each running its body
// inside the call boundary.
#pragma once
#include "python/boundary.hpp"

namespace tvx::py {

using FastBody = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
using NoArgsBody = PyObject* (*)(PyObject* self);
using NewBody = PyObject* (*)(PyTypeObject* type, PyObject* args, PyObject* kwargs);
using ReprBody = PyObject* (*)(PyObject* self);
using CompareBody = PyObject* (*)(PyObject* self, PyObject* other, int op);
using GetterBody = PyObject* (*)(PyObject* self, void* closure);

template <FastBody Body>
PyObject* fast_trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return call_boundary([&] { return Body(self, args, nargs, kwnames); });
}
template <NoArgsBody Body>
PyObject* noargs_trampoline(PyObject* self, PyObject*) noexcept {
  return call_boundary([&] { return Body(self); });
}
template <NewBody Body>
PyObject* new_trampoline(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
  return call_boundary([&] { return Body(type, args, kwargs); });
}
template <ReprBody Body>
PyObject* repr_trampoline(PyObject* self) noexcept {
  return call_boundary([&] { return Body(self); });
}
template <CompareBody Body>
PyObject* richcompare_trampoline(PyObject* self, PyObject* other, int op) noexcept {
  return call_boundary([&] { return Body(self, other, op); });
}
template <GetterBody Body>
PyObject* getter_trampoline(PyObject* self, void* closure) noexcept {
  return call_boundary([&] { return Body(self, closure); });
}

template <FastBody Body>
constexpr PyCFunction as_cfunction() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&fast_trampoline<Body>));
}
template <NoArgsBody Body>
constexpr PyCFunction as_noargs_cfunction() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(&noargs_trampoline<Body>));
}

// Flags of every module-level function record. No METH_STATIC: the interpreter would then
// hide the module from the function (`__self__` None, a NULL module argument).
inline constexpr int kModuleFunctionFlags = METH_FASTCALL | METH_KEYWORDS;

}  // namespace tvx::py
