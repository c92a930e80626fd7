// Declarative transform classes. A transform class is one `TransformClassDef<SpecT>`: its
// name, docstring, constructor parameters, a build step that turns the bound arguments into
// the record (conversions in parameter order, then the class's own checks), the text of its
// representation and whether it has an equality slot. Everything else (type object, wrap,
// copy-out for charts, the slot trampolines) is generated once, here, for every class.
//
// A family file defines, for each of its classes:
//
//   template <>
//   const TransformClassDef<spec::BinSpec>& transform_class_def<spec::BinSpec>() {
//     static const TransformClassDef<spec::BinSpec> d{
//         "Bin", "Bin(field, *, ...)\n--\n\n...", {"Bin", "__new__", {"field"}, 0, 1, {...}},
//         &build_bin, &repr_bin, /*has_equality=*/true};
//     return d;
//   }
//
// (a function-local static, so that it exists before any type object is made), and the
// registration tables name the class by its record: `transform_registry_entry<spec::BinSpec>()`
// and `transform_type_object<spec::BinSpec>`.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/args.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"
#include "python/transform_classes.hpp"
#include "python/transform_registry.hpp"

namespace tvx::py {

template <class SpecT>
struct TransformClassDef {
  const char* name;  // "Bin"
  const char* doc;   // signature line, "--", empty line, description
  Params params;     // the constructor's parameters (cls = name, func = "__new__")
  // Bound slots -> record. Returns false with the Python error set (TypeError from a
  // conversion, prefixed with the argument name; ValueError from a class check).
  bool (*build)(const Slots& s, SpecT& out);
  std::string (*repr)(const SpecT& r);
  bool has_equality;
};

// One explicit specialisation per class, in its family's file.
template <class SpecT>
const TransformClassDef<SpecT>& transform_class_def();

template <class SpecT>
struct TransformBinding {
  static const ClassSpec& class_spec();
  static inline TransformClass cls{nullptr, &class_spec};

  static const TransformClassDef<SpecT>& def() { return transform_class_def<SpecT>(); }

  static PyObject* new_body(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    const auto& d = def();
    Slots s(d.params);
    if (!bind_tuple_dict(d.params, args, kwargs, s)) return nullptr;
    SpecT rec{};
    if (!d.build(s, rec)) return nullptr;
    return new_transform_instance(cls, spec::TransformSpec(std::move(rec)),
                                  reinterpret_cast<PyObject*>(type));
  }
  static PyObject* repr_body(PyObject* self) {
    const auto& rec = std::get<SpecT>(TransformClass::record_of(self).v);
    return new_str(def().repr(rec)).release();
  }
  static bool eq(const spec::TransformSpec& a, const spec::TransformSpec& b) { return a == b; }
  static PyObject* cmp_body(PyObject* self, PyObject* other, int op) {
    return richcompare_body<spec::TransformSpec, &eq>(cls, self, other, op);
  }
  static PyObject* type_object() {
    if (!cls.name) cls.name = def().name;
    return cls.lazy.get();
  }
  static PyObject* wrap(spec::TransformSpec&& r) {
    if (!cls.name) cls.name = def().name;
    return cls.wrap(std::move(r));
  }
  static bool copy_out(PyObject* obj, spec::TransformSpec& out) {
    if (!cls.name) cls.name = def().name;
    return copy_out_transform<&cls>(obj, out);
  }
};

template <class SpecT>
const ClassSpec& TransformBinding<SpecT>::class_spec() {
  static const ClassSpec spec = [] {
    const auto& d = def();
    return ClassSpec{d.name,
                     d.doc,
                     sizeof(TransformClass::CellT),
                     &TransformClass::dealloc,
                     &new_trampoline<&TransformBinding::new_body>,
                     &repr_trampoline<&TransformBinding::repr_body>,
                     d.has_equality ? &richcompare_trampoline<&TransformBinding::cmp_body> : nullptr,
                     nullptr,
                     nullptr};
  }();
  return spec;
}

// The registry's view of a class.
template <class SpecT>
PyObject* transform_type_object() {
  return TransformBinding<SpecT>::type_object();
}
template <class SpecT>
TransformClassEntry transform_registry_entry() {
  return {transform_class_def<SpecT>().name, &TransformBinding<SpecT>::type_object,
          &TransformBinding<SpecT>::wrap, &TransformBinding<SpecT>::copy_out};
}

// ---------------------------------------------------------------- argument conversions
// `arg(s, i, member)` converts slot i into the member, by the member's type. An absent
// argument keeps the member as it is (the build step sets the Python default first where it
// differs from the record's); None is accepted only where the member is optional.

bool arg(const Slots& s, size_t i, std::string& out);                        // str
bool arg(const Slots& s, size_t i, std::optional<std::string>& out);         // str | None
bool arg(const Slots& s, size_t i, bool& out);                               // bool
bool arg(const Slots& s, size_t i, double& out);                             // float
bool arg(const Slots& s, size_t i, std::optional<double>& out);              // float | None
bool arg(const Slots& s, size_t i, std::uint64_t& out);                      // int >= 0
bool arg(const Slots& s, size_t i, std::optional<std::uint64_t>& out);       // int >= 0 | None
bool arg(const Slots& s, size_t i, std::uint32_t& out);
bool arg(const Slots& s, size_t i, std::optional<std::uint32_t>& out);
bool arg(const Slots& s, size_t i, std::uint8_t& out);
bool arg(const Slots& s, size_t i, std::vector<std::string>& out);           // list of str
bool arg(const Slots& s, size_t i, std::optional<std::vector<std::string>>& out);
bool arg(const Slots& s, size_t i, std::optional<std::pair<double, double>>& out);  // tuple | None

// ---------------------------------------------------------------- representation helpers
// "None" or "Some(...)" with the value's text made by `f`.
template <class T, class F>
std::string some_or_none(const std::optional<T>& v, F f) {
  if (!v) return "None";
  return "Some(" + f(*v) + ")";
}
// Debug text of a float ("1.0", "1e16"), of a pair of floats ("(0.0, 10.0)"), of a text
// ("\"a\""), of a list of texts (["a", "b"]) and of a boolean ("True"/"False").
std::string repr_f64(double v);
std::string repr_f64_pair(const std::pair<double, double>& p);
std::string repr_debug_str(const std::string& s);
std::string repr_str_list(const std::vector<std::string>& v);
inline const char* repr_bool(bool b) { return b ? "True" : "False"; }

}  // namespace tvx::py
