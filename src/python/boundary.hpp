// The call boundary: every entry from the interpreter into the engine runs its body here.
// A body returns a new reference, or NULL with a Python exception set; a tvx::Panic (or any
// other C++ exception) escaping the body becomes an EnginePanic, which derives from
// BaseException and is not a module attribute. A failed allocation (std::bad_alloc) becomes
// MemoryError.
#pragma once
#include "python/pyref.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "base/panic.hpp"

namespace tvx::py {

inline constexpr const char* kGenericPanicText = "internal failure in the tarvex engine";

// Sets a new EnginePanic carrying `message` as the current exception.
void set_engine_panic(const char* message);
// The EnginePanic class (created on first need, kept for the process lifetime).
PyObject* engine_panic_type();

// Reference releases requested by threads that did not hold the interpreter lock;
// applied at the next boundary entry on any thread.
void defer_decref(PyObject* obj);

// Puts the interpreter's error state aside around every release callback of imported Arrow
// data: a producer whose release is Python code (ctypes, cffi) then runs cleanly, and the
// error being raised when the import is dropped reaches the caller. Each module's exec step
// installs it.
void install_producer_release_hook();

class BoundaryScope {
 public:
  BoundaryScope();
  ~BoundaryScope();
  BoundaryScope(const BoundaryScope&) = delete;
  BoundaryScope& operator=(const BoundaryScope&) = delete;
};
// Nesting count of boundary entries on this thread (tests and assertions).
long boundary_depth();

[[noreturn]] void abort_at_boundary();

// Converts a C++ exception in flight into EnginePanic (MemoryError for std::bad_alloc).
// Call only inside a catch block.
void convert_current_exception() noexcept;

template <class F>
PyObject* call_boundary(F&& body) noexcept {
  BoundaryScope scope;
  try {
    return body();
  } catch (...) {
    convert_current_exception();
    return nullptr;
  }
}

template <class F>
int call_boundary_int(F&& body) noexcept {
  BoundaryScope scope;
  try {
    return body();
  } catch (...) {
    convert_current_exception();
    return -1;
  }
}

// Release entries: errors and internal failures are reported through the unraisable hook.
// A release may run while an exception is already being raised (arguments are released
// after a failed call): that exception is kept aside and restored afterwards.
template <class F>
void release_boundary(F&& body) noexcept {
  BoundaryScope scope;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  try {
    body();
  } catch (...) {
    convert_current_exception();
  }
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, tb);
}

}  // namespace tvx::py
