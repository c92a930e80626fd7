// Declarative transform classes. A transform class is one `TransformClassDef<SpecT>`: its
// name, docstring, constructor parameters, the text of its representation and whether it has
// an equality slot. Parameters and representation are named by the record's members, and the
// JSON key each member has in the record's field list (spec/transform_fields.hpp) is the name
// they go by; only what is Python's own is written beside them: a parameter name where the
// key is not one, and a conversion of its own for the few arguments that are not one plain
// value. A parameter has no default of its own: an argument left out keeps the record's
// member initialiser (and the defaults that depend on other members, spec::fill_left_out), as
// a key left out of the record's JSON form does. Construction binds the arguments, converts
// the ones given (in parameter order; arguments marked `late` after the others), runs the
// record's checks, which live with the kernels in transform/record_checks, and then the
// conversions that come after the checks (`settle`). Everything else (type object, wrap,
// copy-out for charts, the slot trampolines) is generated once, here, for every class.
//
// A family file defines, for each of its classes:
//
//   template <>
//   const TransformClassDef<spec::BinSpec>& transform_class_def<spec::BinSpec>() {
//     using R = spec::BinSpec;
//     static const TransformClassDef<R> d{
//         "Bin", "Bin(field, *, ...)\n--\n\n...",
//         {pos(&R::field), kw(&R::bin_count), ..., kw(&R::name)},
//         {show(&R::field), show(&R::bin_count), ..., show(&R::nice, Text::Python)},
//         /*has_equality=*/true};
//     return d;
//   }
//
// (a function-local static, so that it exists before any type object is made), and the
// registration tables name the class by its record: `transform_registry_entry<spec::BinSpec>()`
// and `transform_type_object<spec::BinSpec>`.
#pragma once
#include <array>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/panic.hpp"
#include "json/number_text.hpp"
#include "python/args.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"
#include "python/transform_classes.hpp"
#include "python/transform_registry.hpp"
#include "spec/transform_fields.hpp"
#include "transform/record_checks.hpp"

namespace tvx::py {

// ---------------------------------------------------------------- parameters

// The conversion faults of one construction, in the order the record's checks take them
// (the `..._conversion` arguments of check_record): an argument whose value cannot be
// converted leaves its message here rather than failing at once, and the checks report it
// at the place of that argument in their order.
using ConversionFaults = std::array<transform::RecordFault, 3>;

// ValueError with the message; false, so that a conversion can `return value_error(...)`.
inline bool value_error(const std::string& message) {
  raise(PyExc_ValueError, message);
  return false;
}

// Converts one argument given into the record (an argument left out is not read: the
// record keeps its default), `name` is the parameter's name. False with the Python error set (a TypeError from a conversion,
// prefixed with the argument name; a ValueError from a value that cannot be converted).
template <class R>
using ReadArg = std::function<bool(PyObject* o, const char* name, R& r, ConversionFaults& faults)>;

template <class R>
struct Parameter {
  const char* name;
  bool positional = false;  // required and positional; else keyword-only and optional
  bool late = false;        // converted after the other arguments
  ReadArg<R> read;          // at its place
  ReadArg<R> settle = {};   // after the record's checks, where a class converts there
};

// `read_value(o, name, member)` converts a present argument into a member, by the member's
// type; None is accepted only where the member is optional (and resets it).
bool read_value(PyObject* o, const char* name, std::string& out);                        // str
bool read_value(PyObject* o, const char* name, std::optional<std::string>& out);         // str | None
bool read_value(PyObject* o, const char* name, bool& out);                               // bool
bool read_value(PyObject* o, const char* name, double& out);                             // float
bool read_value(PyObject* o, const char* name, std::optional<double>& out);              // float | None
bool read_value(PyObject* o, const char* name, std::uint64_t& out);                      // int >= 0
bool read_value(PyObject* o, const char* name, std::optional<std::uint64_t>& out);       // int >= 0 | None
bool read_value(PyObject* o, const char* name, std::uint32_t& out);
bool read_value(PyObject* o, const char* name, std::optional<std::uint32_t>& out);
bool read_value(PyObject* o, const char* name, std::uint8_t& out);
bool read_value(PyObject* o, const char* name, std::vector<std::string>& out);           // list of str
bool read_value(PyObject* o, const char* name, std::optional<std::vector<std::string>>& out);
bool read_value(PyObject* o, const char* name, std::pair<double, double>& out);          // tuple of 2
bool read_value(PyObject* o, const char* name, std::optional<std::pair<double, double>>& out);  // tuple | None

namespace class_detail {

// The key a member has in its record's field list.
template <class R, class T>
const char* field_key(T R::*member) {
  const char* key = nullptr;
  auto visit = [&](const char* k, auto m, auto...) {
    if constexpr (std::is_same_v<decltype(m), T R::*>) {
      if (key == nullptr && m == member) key = k;
    }
  };
  spec::fields_detail::fields(visit, static_cast<const R*>(nullptr));
  TVX_ASSERT(key != nullptr, "transform class names a member its record's field list does not hold");
  return key;
}

template <class R, class T>
ReadArg<R> read_member(T R::*m) {
  return [m](PyObject* o, const char* name, R& r, ConversionFaults&) { return !o || read_value(o, name, r.*m); };
}
}  // namespace class_detail

// A keyword-only parameter, optional. The member names the parameter (by its key in the
// field list) and takes the converted value; a conversion of its own replaces the member's
// where the argument is not one plain value; a parameter that is not a member, or whose name
// is not the member's key, is named by its text.
template <class R, class T>
Parameter<R> kw(T R::*m) {
  return {class_detail::field_key(m), false, false, class_detail::read_member(m)};
}
template <class R, class T>
Parameter<R> kw(T R::*m, std::type_identity_t<ReadArg<R>> read) {
  return {class_detail::field_key(m), false, false, std::move(read)};
}
template <class R, class T>
Parameter<R> kw(const char* name, T R::*m) {
  return {name, false, false, class_detail::read_member(m)};
}
template <class R>
Parameter<R> kw(const char* name, bool (*read)(PyObject*, const char*, R&, ConversionFaults&)) {
  return {name, false, false, read};
}
// A required positional parameter, named and converted as `kw` names and converts it.
template <class... A>
auto pos(A&&... a) {
  auto p = kw(std::forward<A>(a)...);
  p.positional = true;
  return p;
}

// Converted after the other arguments.
template <class R>
Parameter<R> late(Parameter<R> p) {
  p.late = true;
  return p;
}
// Checked for its type at its place (`read`), converted into the record after the record's
// checks (`settle`).
template <class R>
Parameter<R> settled(Parameter<R> p, std::type_identity_t<ReadArg<R>> settle) {
  p.settle = std::move(settle);
  return p;
}

// Conversions several classes share.

// The text of a text argument, `absent` when it is not given; false with the TypeError set.
inline bool read_text(PyObject* o, const char* name, const char* absent, std::string& out) {
  if (!o) {
    out = absent;
    return true;
  }
  return to_text(o, name, out);
}
// A text argument (`absent` when it is not given) that names one value among `choices`: the
// value in `out`, or, when the text names none, the text in `unknown`. False with the
// TypeError set.
template <class T>
bool read_choice(PyObject* o, const char* name, const char* absent,
                 std::initializer_list<std::pair<std::string_view, T>> choices, T& out,
                 std::optional<std::string>& unknown) {
  std::string text;
  if (!read_text(o, name, absent, text)) return false;
  for (const auto& [t, v] : choices) {
    if (text == t) {
      out = v;
      return true;
    }
  }
  unknown = std::move(text);
  return true;
}
// A parameter's read where its text is converted only after the record's checks: a text
// (or, with `none_ok`, None), looked at for its type alone.
template <class R, bool none_ok = false>
bool text_only(PyObject* o, const char* name, R&, ConversionFaults&) {
  std::string text;
  return !o || (none_ok && o == Py_None) || to_text(o, name, text);
}

// A list of texts, or None for the member's default (an empty list).
template <class R>
ReadArg<R> list_or_none(spec::StrList R::*m) {
  return [m](PyObject* o, const char* name, R& r, ConversionFaults&) {
    return is_absent_or_none(o) || read_value(o, name, r.*m);
  };
}

// ---------------------------------------------------------------- representation

// How a member reads in a representation. Plain: a text in single quotes as it is ('a'), a
// boolean as true/false, a float by its display text ("5", "0.95"), an integer by its digits,
// anything else by its debug text. Python: a boolean as True/False. Number: a float by its
// plain number text ("1e-8" reads 0.00000001). Debug: a text quoted and escaped ("a"), a
// float by its debug text ("1.0"), None or Some(...), lists, pairs and the records' own
// debug texts ("Scott", "Fixed { value: 0.5 }"); what stands inside an optional, a list or a
// pair is always written so.
enum class Text : std::uint8_t { Plain, Python, Number, Debug };

namespace class_detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace class_detail

template <class T>
void append_text(std::string& out, const T& v, Text t) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (t == Text::Debug) {
      append_debug_str(out, v);
    } else {
      out += '\'';
      out += v;
      out += '\'';
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    out += t == Text::Python ? (v ? "True" : "False") : (v ? "true" : "false");
  } else if constexpr (std::is_same_v<T, double>) {
    if (t == Text::Debug) {
      append_debug_f64(out, v);
    } else if (t == Text::Number) {
      append_number_text(out, v);
    } else {
      append_display_f64(out, v);
    }
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(v);
  } else if constexpr (requires { spec::append_debug(out, v); }) {
    spec::append_debug(out, v);
  } else if constexpr (class_detail::is_optional<T>::value) {
    if (!v) {
      out += "None";
    } else {
      out += "Some(";
      append_text(out, *v, Text::Debug);
      out += ')';
    }
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      append_debug_str(out, v[i]);
    }
    out += ']';
  } else if constexpr (std::is_same_v<T, std::pair<double, double>>) {
    out += '(';
    append_debug_f64(out, v.first);
    out += ", ";
    append_debug_f64(out, v.second);
    out += ')';
  } else if constexpr (std::is_same_v<T, spec::F64Quad>) {
    out += '(';
    append_debug_f64(out, v.xmin);
    for (double e : {v.xmax, v.ymin, v.ymax}) {
      out += ", ";
      append_debug_f64(out, e);
    }
    out += ')';
  } else {
    static_assert(sizeof(T) == 0, "no representation text for this member type");
  }
}

// One entry of a representation: "label=text", or the text alone when the label is null.
template <class R>
struct ReprItem {
  const char* label;
  std::function<void(std::string& out, const R& r)> append;
};

// A member, labelled by its key in the field list or by the label given.
template <class R, class T>
ReprItem<R> show(T R::*m, Text t = Text::Plain) {
  return {class_detail::field_key(m), [m, t](std::string& out, const R& r) { append_text(out, r.*m, t); }};
}
template <class R, class T>
ReprItem<R> show(const char* label, T R::*m, Text t = Text::Plain) {
  return {label, [m, t](std::string& out, const R& r) { append_text(out, r.*m, t); }};
}
// A text made from the record by the class.
template <class R>
ReprItem<R> show(const char* label, std::string (*text)(const R&)) {
  return {label, [text](std::string& out, const R& r) { out += text(r); }};
}

// ---------------------------------------------------------------- class definition

template <class SpecT>
class TransformClassDef {
 public:
  TransformClassDef(const char* name, const char* doc, std::vector<Parameter<SpecT>> parameters,
                    std::vector<ReprItem<SpecT>> shown, bool has_equality, const char* shown_as = nullptr)
      : name(name),
        doc(doc),
        params{name, "__new__", {}, 0, 0, {}},
        has_equality(has_equality),
        parameters_(std::move(parameters)),
        shown_(std::move(shown)),
        shown_as_(shown_as ? shown_as : name) {
    for (const auto& p : parameters_) {
      if (p.positional) {
        TVX_ASSERT(params.kwonly.empty(), "a positional parameter follows a keyword-only one");
        params.positional.push_back(p.name);
      } else {
        params.kwonly.push_back({p.name, false});
      }
    }
    params.n_required = static_cast<int>(params.positional.size());
  }

  // Bound slots -> record. False with the Python error set: a TypeError from a conversion,
  // prefixed with the argument name; a ValueError from a value or from a record check.
  bool build(const Slots& s, SpecT& out) const {
    ConversionFaults faults;
    for (bool late_pass : {false, true}) {
      for (size_t i = 0; i < parameters_.size(); ++i) {
        const auto& p = parameters_[i];
        if (s[i] && p.late == late_pass && !p.read(s[i], p.name, out, faults)) return false;
      }
    }
    spec::fill_left_out(out, [&](std::string_view key) {
      for (size_t i = 0; i < parameters_.size(); ++i)
        if (key == parameters_[i].name) return s[i] == nullptr;
      return true;
    });
    if (auto fault = record_checks(out, faults)) return value_error(*fault);
    for (size_t i = 0; i < parameters_.size(); ++i) {
      const auto& p = parameters_[i];
      if (s[i] && p.settle && !p.settle(s[i], p.name, out, faults)) return false;
    }
    return true;
  }

  std::string repr(const SpecT& r) const {
    std::string out = shown_as_;
    out += '(';
    for (size_t i = 0; i < shown_.size(); ++i) {
      if (i) out += ", ";
      if (shown_[i].label) {
        out += shown_[i].label;
        out += '=';
      }
      shown_[i].append(out, r);
    }
    out += ')';
    return out;
  }

  const char* name;  // "Bin"
  const char* doc;   // signature line, "--", empty line, description
  Params params;     // the constructor's parameters (cls = name, func = "__new__")
  bool has_equality;

 private:
  std::vector<Parameter<SpecT>> parameters_;
  std::vector<ReprItem<SpecT>> shown_;
  const char* shown_as_ = nullptr;  // the name the representation leads with

  // The record's checks, in the constructor's voice, with the conversion faults it takes.
  static transform::RecordFault record_checks(const SpecT& r, const ConversionFaults& f) {
    constexpr auto v = transform::CheckVoice::Constructor;
    if constexpr (requires { transform::check_record(r, v, f[0], f[1], f[2]); }) {
      return transform::check_record(r, v, f[0], f[1], f[2]);
    } else if constexpr (requires { transform::check_record(r, v, f[0]); }) {
      return transform::check_record(r, v, f[0]);
    } else {
      return transform::check_record(r, v);
    }
  }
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

}  // namespace tvx::py
