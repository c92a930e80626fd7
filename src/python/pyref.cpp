/*
 * Converts between Python objects and UTF-8 text for the rest of the glue code. Failures either
 * stay set as the Python error for the caller, end in a panic, or are cleared and replaced by a
 * placeholder.
 */
#include "python/pyref.hpp"

#include "base/panic.hpp"

namespace tvx::py {

bool utf8_of(PyObject* s, std::string& out) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (!p) return false;
  // The explicit length keeps text with embedded NUL characters whole.
  out.assign(p, static_cast<size_t>(n));
  return true;
}

Ref new_str(std::string_view s) {
  PyObject* o = PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  if (!o) {
    PyErr_Clear();
    panic("could not create a str object");
  }
  return Ref::steal(o);
}

std::string type_qualname_of_type(PyObject* type) {
  Ref q = Ref::steal(PyObject_GetAttrString(type, "__qualname__"));
  std::string out;
  if (!q || !PyUnicode_Check(q.get()) || !utf8_of(q.get(), out)) {
    PyErr_Clear();
    return "<failed to extract type name>";
  }
  return out;
}

std::string type_qualname(PyObject* obj) {
  return type_qualname_of_type(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
}

PyObject* raise(PyObject* exc, std::string_view msg) {
  Ref s = Ref::steal(PyUnicode_FromStringAndSize(msg.data(), static_cast<Py_ssize_t>(msg.size())));
  // The error from creating the str then stands in place of exc.
  if (!s) return nullptr;
  PyErr_SetObject(exc, s.get());
  return nullptr;
}

}  // namespace tvx::py
