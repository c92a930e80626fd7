#include "python/transform_class.hpp"

#include "json/number_text.hpp"

namespace tvx::py {

namespace {
template <class T, class Conv>
bool optional_value(PyObject* o, const char* name, std::optional<T>& out, Conv conv) {
  if (o == Py_None) {
    out.reset();
    return true;
  }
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
  return optional_value(o, name, out, &to_narrow_int<std::uint32_t>);
}
bool read_value(PyObject* o, const char* name, std::uint8_t& out) { return to_narrow_int(o, name, out); }
bool read_value(PyObject* o, const char* name, std::vector<std::string>& out) {
  out.clear();
  return to_text_list(o, name, out);
}
bool read_value(PyObject* o, const char* name, std::optional<std::vector<std::string>>& out) {
  return optional_value(o, name, out, &to_text_list);
}
bool read_value(PyObject* o, const char* name, std::pair<double, double>& out) {
  return to_f64_pair_tuple(o, name, out);
}
bool read_value(PyObject* o, const char* name, std::optional<std::pair<double, double>>& out) {
  return optional_value(o, name, out, &to_f64_pair_tuple);
}

namespace {
const char* name_of(const Slots& s, size_t i) { return s.name(i); }

template <class T, class Conv>
bool optional_arg(const Slots& s, size_t i, std::optional<T>& out, Conv conv) {
  if (!s.present(i)) return true;
  if (s[i] == Py_None) {
    out.reset();
    return true;
  }
  T v{};
  if (!conv(s[i], name_of(s, i), v)) return false;
  out = std::move(v);
  return true;
}

template <class Int>
bool narrow_unsigned(PyObject* o, const char* name, Int& out) {
  return to_narrow_int<Int>(o, name, out);
}
}  // namespace

bool arg(const Slots& s, size_t i, std::string& out) {
  return !s.present(i) || to_text(s[i], name_of(s, i), out);
}
bool arg(const Slots& s, size_t i, std::optional<std::string>& out) {
  return optional_arg(s, i, out, &to_text);
}
bool arg(const Slots& s, size_t i, bool& out) { return !s.present(i) || to_bool(s[i], name_of(s, i), out); }
bool arg(const Slots& s, size_t i, double& out) { return !s.present(i) || to_f64(s[i], name_of(s, i), out); }
bool arg(const Slots& s, size_t i, std::optional<double>& out) { return optional_arg(s, i, out, &to_f64); }
bool arg(const Slots& s, size_t i, std::uint64_t& out) {
  return !s.present(i) || to_u64(s[i], name_of(s, i), out);
}
bool arg(const Slots& s, size_t i, std::optional<std::uint64_t>& out) {
  return optional_arg(s, i, out, &to_u64);
}
bool arg(const Slots& s, size_t i, std::uint32_t& out) {
  return !s.present(i) || narrow_unsigned(s[i], name_of(s, i), out);
}
bool arg(const Slots& s, size_t i, std::optional<std::uint32_t>& out) {
  return optional_arg(s, i, out, &narrow_unsigned<std::uint32_t>);
}
bool arg(const Slots& s, size_t i, std::uint8_t& out) {
  return !s.present(i) || narrow_unsigned(s[i], name_of(s, i), out);
}
bool arg(const Slots& s, size_t i, std::vector<std::string>& out) {
  if (!s.present(i)) return true;
  out.clear();
  return to_text_list(s[i], name_of(s, i), out);
}
bool arg(const Slots& s, size_t i, std::optional<std::vector<std::string>>& out) {
  return optional_arg(s, i, out, &to_text_list);
}
bool arg(const Slots& s, size_t i, std::optional<std::pair<double, double>>& out) {
  return optional_arg(s, i, out, &to_f64_pair_tuple);
}

std::string repr_f64(double v) { return debug_f64(v); }
std::string repr_f64_pair(const std::pair<double, double>& p) {
  return "(" + debug_f64(p.first) + ", " + debug_f64(p.second) + ")";
}
std::string repr_debug_str(const std::string& s) { return debug_str(s); }
std::string repr_str_list(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    append_debug_str(out, v[i]);
  }
  return out + "]";
}

}  // namespace tvx::py
