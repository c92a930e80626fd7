// The member conversions the transform classes are declared with (transform_class.hpp).
#include "python/transform_class.hpp"

namespace tvx::py {

namespace {
// Converts Python arguments into record members, the member's C++ type selecting the overload and
// so the conversion. Optional members go through one helper that handles None itself and gives any
// other value to a converter.
template <class T, class Conv>
bool optional_value(PyObject* o, const char* name, std::optional<T>& out, Conv conv) {
  if (o == Py_None) {
    out.reset();
    return true;
  }
  // Converting into a temporary keeps the member's old value when the conversion fails.
  T v{};
  if (!conv(o, name, v)) return false;
  out = std::move(v);
  return true;
}
}  // namespace

bool read_value(PyObject* o, const char* name, std::string& out) { return to_text(o, name, out); }
bool read_value(PyObject* o, const char* name, std::optional<std::string>& out) {
  return optional_value(o, name, out, &to_text);
}
bool read_value(PyObject* o, const char* name, bool& out) { return to_bool(o, name, out); }
bool read_value(PyObject* o, const char* name, double& out) { return to_f64(o, name, out); }
bool read_value(PyObject* o, const char* name, std::optional<double>& out) {
  return optional_value(o, name, out, &to_f64);
}
bool read_value(PyObject* o, const char* name, std::uint64_t& out) { return to_u64(o, name, out); }
bool read_value(PyObject* o, const char* name, std::optional<std::uint64_t>& out) {
  return optional_value(o, name, out, &to_u64);
}
bool read_value(PyObject* o, const char* name, std::uint32_t& out) { return to_narrow_int(o, name, out); }
bool read_value(PyObject* o, const char* name, std::optional<std::uint32_t>& out) {
  // The template argument must be written out: `Conv` is deduced from this pointer, and the bare
  // template name would leave it undeduced.
  return optional_value(o, name, out, &to_narrow_int<std::uint32_t>);
}
bool read_value(PyObject* o, const char* name, std::uint8_t& out) { return to_narrow_int(o, name, out); }
bool read_value(PyObject* o, const char* name, std::vector<std::string>& out) {
  // Entries already in the member must not mix with the given list; a failed conversion therefore
  // still loses them.
  out.clear();
  return to_text_list(o, name, out);
}
bool read_value(PyObject* o, const char* name, std::optional<std::vector<std::string>>& out) {
  // No clear is needed, as the helper converts into a fresh vector. None leaves no vector at all,
  // unlike an empty one.
  return optional_value(o, name, out, &to_text_list);
}
bool read_value(PyObject* o, const char* name, std::pair<double, double>& out) {
  return to_f64_pair_tuple(o, name, out);
}
bool read_value(PyObject* o, const char* name, std::optional<std::pair<double, double>>& out) {
  return optional_value(o, name, out, &to_f64_pair_tuple);
}


}  // namespace tvx::py
