// Declarative transform classes. A transform class is one `TransformClassDef<SpecT>`: its
// name, docstring, constructor parameters, a build step that turns the bound arguments into
// the record (conversions in parameter order, then the record's checks, which live with the
// kernels in transform/record_checks), the text of its representation and whether it has an
// equality slot. Everything else (type object, wrap, copy-out for charts, the slot
// trampolines) is generated once, here, for every class.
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
#include "transform/record_checks.hpp"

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

// The slots every class declared by a TransformClassDef<RecT> shares: construction (bind
// the arguments, build the record, hand it to `B::instance`), representation of the record,
// equality of the stored values and the class spec. `B` is the class's binding: `cls` (a
// PyClass<Stored>), `def()`, `instance(RecT&&, PyObject* type)` and `record(PyObject* self)`.
template <class B, class RecT, class Stored>
struct RecordClassSlots {
  static PyObject* new_body(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    const auto& d = B::def();
    Slots s(d.params);
    if (!bind_tuple_dict(d.params, args, kwargs, s)) return nullptr;
    RecT rec{};
    if (!d.build(s, rec)) return nullptr;
    return B::instance(std::move(rec), reinterpret_cast<PyObject*>(type));
  }
  static PyObject* repr_body(PyObject* self) { return new_str(B::def().repr(B::record(self))).release(); }
  static bool eq(const Stored& a, const Stored& b) { return a == b; }
  static PyObject* cmp_body(PyObject* self, PyObject* other, int op) {
    return richcompare_body<Stored, &eq>(B::cls, self, other, op);
  }
  static ClassSpec make_class_spec() {
    const auto& d = B::def();
    return ClassSpec{d.name,
                     d.doc,
                     sizeof(typename PyClass<Stored>::CellT),
                     &PyClass<Stored>::dealloc,
                     &new_trampoline<&new_body>,
                     &repr_trampoline<&repr_body>,
                     d.has_equality ? &richcompare_trampoline<&cmp_body> : nullptr,
                     nullptr,
                     nullptr};
  }
};

// A transform class: its instances hold a TransformSpec of the class's own variant.
template <class SpecT>
struct TransformBinding : RecordClassSlots<TransformBinding<SpecT>, SpecT, spec::TransformSpec> {
  static const ClassSpec& class_spec() {
    static const ClassSpec spec = TransformBinding::make_class_spec();
    return spec;
  }
  static inline TransformClass cls{nullptr, &class_spec};

  static const TransformClassDef<SpecT>& def() { return transform_class_def<SpecT>(); }
  static PyObject* instance(SpecT&& rec, PyObject* type) {
    return new_transform_instance(cls, spec::TransformSpec(std::move(rec)), type);
  }
  static const SpecT& record(PyObject* self) { return std::get<SpecT>(TransformClass::record_of(self).v); }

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
// The lower-case "true"/"false" some representations use.
inline const char* lower_bool(bool b) { return b ? "true" : "false"; }
// "None" or "Some(\"a\")".
inline std::string some_debug_str(const std::optional<std::string>& v) { return some_or_none(v, repr_debug_str); }

// ---------------------------------------------------------------- build-step checks
// ValueError with the message; false, so that a build step can `return value_error(...)`.
inline bool value_error(const std::string& message) {
  raise(PyExc_ValueError, message);
  return false;
}
// The record's own checks (transform/record_checks.hpp): ValueError with the message of the
// first that fails; true when it passes.
inline bool checked(const transform::RecordFault& fault) { return fault ? value_error(*fault) : true; }
template <class R, class... Conversion>
bool checked(const R& rec, const Conversion&... conversion) {
  return checked(transform::check_record(rec, transform::CheckVoice::Constructor, conversion...));
}

}  // namespace tvx::py
