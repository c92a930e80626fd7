// Owned references and small helpers over the limited C API.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>
#include <utility>

namespace tvx::py {

// An owned (strong) reference; NULL means "no object" (usually: an error is set).
class Ref {
 public:
  Ref() = default;
  static Ref steal(PyObject* o) { return Ref(o); }
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return Ref(o);
  }
  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* o) : p_(o) {}
  PyObject* p_ = nullptr;
};

// Text of a Python str as UTF-8 (copied). Sets an error and returns false on failure.
bool utf8_of(PyObject* s, std::string& out);
// New str from UTF-8; an invalid sequence is an internal failure.
Ref new_str(std::string_view s);
// __qualname__ of an object's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* obj);
std::string type_qualname_of_type(PyObject* type);

// Raise `exc` with a message built from UTF-8 text; returns nullptr for convenience.
PyObject* raise(PyObject* exc, std::string_view msg);

}  // namespace tvx::py
