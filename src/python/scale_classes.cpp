// The fifteen scale classes: LinearScale, LogScale, SymlogScale, TimeScale, OrdinalScale,
// ThresholdScale, QuantileScale, PowScale, SqrtScale, BandScale, PointScale,
// SequentialScale, DivergingScale, QuantizeScale and BinOrdinalScale.
//
// A class is one descriptor, `ScaleClass<Record>`: its name and docstring; its keyword-only
// constructor parameters in text-signature order (Python name, whether it must be given,
// the value an absent argument takes; the conversion follows from the value's type); the
// engine's validating constructor they are handed to, in that order; its methods; and its
// properties (Python name, docstring and the record value shown, converted by its type).
// `ScaleBinding` generates from it, once for every class, the constructor, the property
// getters, repr (the engine's text) and equality (the record's). The checks and their
// messages live in the engine constructors, so a scale is validated once, where it is made.
// Instances hold their engine record by value; methods and properties read it under a
// shared borrow.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "python/args.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"
#include "scale/band.hpp"
#include "scale/bin_ordinal.hpp"
#include "scale/diverging.hpp"
#include "scale/linear.hpp"
#include "scale/log.hpp"
#include "scale/ordinal.hpp"
#include "scale/point.hpp"
#include "scale/pow.hpp"
#include "scale/quantile.hpp"
#include "scale/quantize.hpp"
#include "scale/sequential.hpp"
#include "scale/symlog.hpp"
#include "scale/threshold.hpp"
#include "scale/time.hpp"

namespace tvx::py {
namespace {

using scale::Pair;
using F64s = std::vector<double>;
using Texts = std::vector<std::string>;
using OrdinalRange = std::vector<scale::OrdinalRangeValue>;

// ---------------------------------------------------------------- values to Python
// `to_py(v)`: a new reference for a record value, by the value's type (NULL with the
// interpreter's error set). Sequences become lists, optional values None when empty.

PyObject* to_py(double v) { return PyFloat_FromDouble(v); }
// These overloads are picked by exact type. A plain int would be ambiguous between the double,
// bool and 64-bit ones and fail to compile, while a C string would silently become a bool, because
// pointer to bool beats the conversion to std::string. Engine values should therefore arrive here
// as one of the listed types.
PyObject* to_py(bool b) { return PyBool_FromLong(b); }
PyObject* to_py(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
PyObject* to_py(const std::string& s) { return new_str(s).release(); }
// A std::pair becomes a tuple, unlike vectors and arrays, which become lists. map_invert_extent
// returns a pair for this reason, so invert_extent shows (0.0, 10.0) and not [0.0, 10.0].
PyObject* to_py(const std::pair<double, double>& p) { return Py_BuildValue("(dd)", p.first, p.second); }
// An ordinal range entry as supplied: a number or a text.
PyObject* to_py(const scale::OrdinalRangeValue& v) {
  // get_if gives a null pointer when the entry is not a number, so the text branch follows without
  // a throw. std::get would throw for a third alternative, so widening the variant needs another
  // branch here.
  if (const double* d = std::get_if<double>(&v)) return to_py(*d);
  return to_py(std::get<std::string>(v));
}
// The container overloads are declared ahead of their bodies because they call each other, as for
// an optional holding a vector. Argument-dependent lookup does not search this namespace for
// standard library types, so a to_py overload must be declared above the template that calls it to
// be found.
template <class T>
PyObject* to_py(const std::vector<T>& values);
template <class T, std::size_t N>
PyObject* to_py(const std::array<T, N>& values);
template <class T>
PyObject* to_py(const std::optional<T>& v);

// Builds a list of the final size and fills it slot by slot; an empty sequence gives an empty
// list. Elements go through to_py again, so nested containers and variants convert by their own
// types.
template <class Seq>
PyObject* list_to_py(const Seq& values) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = to_py(values[i]);
    // The interpreter's error is already set by the failed to_py. The list may still have unfilled
    // slots at this point, which list deallocation tolerates.
    if (!item) return nullptr;
    // The result needs no check: the index is below the size the list was made with, and no other
    // code holds the new list yet. Because the reference is stolen, item must not be released here
    // as well.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals
  }
  return list.release();
}
template <class T>
PyObject* to_py(const std::vector<T>& values) {
  return list_to_py(values);
}
template <class T, std::size_t N>
PyObject* to_py(const std::array<T, N>& values) {
  return list_to_py(values);
}
// An empty optional is None and a full one is converted as its inner type, so a record field can
// become optional without a change to the property that shows it.
template <class T>
PyObject* to_py(const std::optional<T>& v) {
  if (!v) Py_RETURN_NONE;
  return to_py(*v);
}

// ---------------------------------------------------------------- argument conversions
// `convert(o, name, out)`: a given argument (None included) into a parameter's value, by the
// value's type; a TypeError names the argument. None leaves an optional value empty.

bool convert(PyObject* o, const char* name, double& out) { return to_f64(o, name, out); }
// The output is a non-const reference, so the parameter's type must match an overload exactly. A
// default written as 10 instead of 10.0 would make the parameter an int and stop the build instead
// of converting quietly.
bool convert(PyObject* o, const char* name, bool& out) { return to_bool(o, name, out); }
bool convert(PyObject* o, const char* name, std::string& out) { return to_text(o, name, out); }
bool convert(PyObject* o, const char* name, F64s& out) { return to_f64_list(o, name, out); }
bool convert(PyObject* o, const char* name, Texts& out) { return to_text_list(o, name, out); }

// One entry of an ordinal range: a number first, else a text.
bool ordinal_range_item(PyObject* item, scale::OrdinalRangeValue& out) {
  // PyFloat_AsDouble also takes ints and objects with __float__ or __index__, so 3 is stored as
  // 3.0 and True as 1.0. It returns -1.0 on failure, which is a valid entry too: for an item of -1
  // no error is pending, and -1.0 is kept.
  double v = PyFloat_AsDouble(item);
  if (!(v == -1.0 && PyErr_Occurred())) {
    out = v;
    return true;
  }
  // The failed float attempt left an exception pending. It has to go before the text branch, or
  // the caller's check after its loop would take a successfully read text for a failed iteration.
  PyErr_Clear();
  if (PyUnicode_Check(item)) {
    std::string s;
    if (!utf8_of(item, s)) return false;
    out = std::move(s);
    return true;
  }
  raise_downcast(item, "float | str");
  return false;
}

// An ordinal range: a sequence (not a str) of numbers and texts.
bool convert(PyObject* o, const char* name, OrdinalRange& out) {
  // A str passes the sequence check below and iterates by character, so without this test
  // range="red" would become the three texts r, e and d.
  if (PyUnicode_Check(o)) {
    raise(PyExc_TypeError, "a str is not accepted as a sequence of items");
    add_argument_prefix(name);
    return false;
  }
  // Sets and generators stop here although they could be iterated, since they have no access by
  // position.
  if (!PySequence_Check(o)) {
    raise_downcast(o, "Sequence");
    add_argument_prefix(name);
    return false;
  }
  // Items are gathered in a local vector and moved out at the end, so a bad item halfway leaves
  // the caller's value as it was.
  OrdinalRange values;
  // The size merely reserves memory. A class may offer __getitem__ without __len__, in which case
  // the size call fails; that error is cleared and the iteration below decides how many items
  // there are.
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0)
    PyErr_Clear();
  else
    values.reserve(static_cast<size_t>(n));
  Ref it = Ref::steal(PyObject_GetIter(o));
  if (!it) {
    add_argument_prefix(name);
    return false;
  }
  // PyIter_Next returns NULL both at the end and when the iterator raises. The loop stops on
  // either, and the check after it tells the two apart by the pending exception.
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    scale::OrdinalRangeValue v;
    if (!ordinal_range_item(item.get(), v)) {
      // The item converter does not know the argument's name, so the prefix is added to its error
      // here, as on the other failing paths of this function.
      add_argument_prefix(name);
      return false;
    }
    values.push_back(std::move(v));
  }
  if (PyErr_Occurred()) {
    add_argument_prefix(name);
    return false;
  }
  out = std::move(values);
  return true;
}

// None returns early and leaves out untouched, which means empty because the value starts as the
// parameter's absent value. Other objects are read into a temporary of the inner type first, so a
// failed conversion does not leave a half-set optional. The overloads for the inner types have to
// stand above this template to be found.
template <class T>
bool convert(PyObject* o, const char* name, std::optional<T>& out) {
  if (o == Py_None) return true;
  T v{};
  if (!convert(o, name, v)) return false;
  out = std::move(v);
  return true;
}

// ---------------------------------------------------------------- class descriptors

// A constructor parameter: its Python name, whether the call must give it, and the value it
// takes when absent (None, i.e. empty, for the optional ones).
template <class T>
struct Param {
  // The pointer is kept in the statically stored parameter tables and used again for error texts,
  // so it must outlive them; the descriptors pass string literals.
  const char* name;
  bool required;
  // Every slot's value starts from this. For a required parameter it is a mere placeholder, there
  // so that the tuple of values can be built before the arguments are converted.
  T absent;
};
template <class T>
Param<T> required(const char* name) {
  return {name, true, T{}};
}
// The value type is std::optional<T>, so the engine constructor can tell an absent argument from a
// given one. An absent argument and an explicit None both arrive there as an empty optional.
template <class T>
Param<std::optional<T>> or_none(const char* name) {
  return {name, false, std::nullopt};
}
// T is deduced from the default, and with it the conversion: false selects the bool converter and
// 0.5 the double one. None has no special meaning for such a parameter and goes to the converter
// like any other object.
template <class T>
Param<T> or_default(const char* name, T value) {
  return {name, false, std::move(value)};
}

// The descriptor of one class, specialised for each record below: `name`, `doc` (signature
// line, "--", empty line, description), `make` (the engine constructor), `params()` (a tuple
// of Param, in the order `make` takes them), `methods` and `getset` (zero-terminated).
template <class R>
struct ScaleClass;

// What every scale class shares, generated from its descriptor.
template <class R>
struct ScaleBinding {
  using D = ScaleClass<R>;
  // PyClass is given the address of this function and not a finished spec, so constructing cls
  // does not itself need the descriptor's method and property tables.
  static const ClassSpec& class_spec();
  // One object per record type, shared by the constructor, the methods, the properties and
  // type_object, so all of them deal with the same Python class.
  static inline PyClass<R> cls{D::name, &class_spec};

  // On false the callers return nullptr at once, which Python accepts only with an exception set;
  // the borrow therefore has to leave one behind when it fails.
  static bool borrow(PyObject* self, Borrow<R>& b) { return cls.borrow(self, nullptr, b); }

  // Binds the keyword arguments, converts them in parameter order and hands them to the
  // engine constructor; its error is a ValueError.
  static PyObject* new_body(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const auto params = D::params();
    // Unpacks the tuple into one keyword-only entry per parameter, in order. The list of
    // positional names is empty, so LinearScale([0, 10]) has no parameter to bind to and domain=
    // must be written.
    static const Params p = std::apply(
        [](const auto&... q) { return Params{D::name, "__new__", {}, 0, 0, {KwOnly{q.name, q.required}...}}; },
        params);
    Slots s(p);
    if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
    // Copies the absent values into a fresh tuple for this call. Conversion then overwrites the
    // entries that were given, and the rest go to the engine as defaults.
    auto values = std::apply([](const auto&... q) { return std::tuple{q.absent...}; }, params);
    if (!convert_given(s, params, values, std::make_index_sequence<std::tuple_size_v<decltype(values)>>{}))
      return nullptr;
    // The values are passed by position, so the order in params() must match the signature of
    // make. Swapping neighbours of one type, such as clamp and nice, would still compile and hand
    // each to the other.
    auto made = std::apply(D::make, values);
    PyObject* t = reinterpret_cast<PyObject*>(type);
    // An engine constructor that cannot fail returns the record itself, while the others return a
    // result that holds a record or an error. The choice is made at compile time, so a constructor
    // may gain or lose its error case without a change here.
    if constexpr (std::is_same_v<decltype(made), R>) {
      // The instance is created as the type Python asked for, which is passed on from the
      // constructor call instead of being assumed to be the class itself.
      return cls.wrap(std::move(made), t);
    } else {
      if (!made.ok()) return raise(PyExc_ValueError, made.error());
      return cls.wrap(std::move(made).value(), t);
    }
  }
  // The fold over && runs left to right and stops at the first failure, so with two bad arguments
  // the error names the one that comes first in the parameter list, whatever the order in the
  // call. An empty slot counts as success and keeps its absent value. None is an object, not an
  // empty slot, so it does reach convert.
  template <class Ps, class Vs, std::size_t... I>
  static bool convert_given(const Slots& s, const Ps& params, Vs& values, std::index_sequence<I...>) {
    return (... && (!s[I] || convert(s[I], std::get<I>(params).name, std::get<I>(values))));
  }

  static PyObject* repr_body(PyObject* self) {
    Borrow<R> b;
    if (!borrow(self, b)) return nullptr;
    return new_str(scale::repr(*b)).release();
  }
  // A named function with a fixed signature, because richcompare_body takes the comparison as a
  // template argument and a record's == may be a member or a free operator.
  static bool eq(const R& a, const R& b) { return a == b; }
  static PyObject* cmp_body(PyObject* self, PyObject* other, int op) {
    return richcompare_body<R, &eq>(cls, self, other, op);
  }

  // A property: the value `Get` (a member or a function of the record) reads.
  template <auto Get>
  static PyObject* get(PyObject* self, void*) {
    // The borrow lives until the function returns. Get may yield a reference into the record, as
    // padding_of does, and that reference must stay valid while to_py reads it.
    Borrow<R> b;
    if (!borrow(self, b)) return nullptr;
    // std::invoke treats a pointer to a data member and a function of the record alike, so
    // &LogScale::base and &given_domain<R> are both usable as Get.
    return to_py(std::invoke(Get, *b));
  }
};

// The spec is made on the first call and kept. It points at the descriptor's own tables, which are
// static for that reason. The instance size is that of the whole Cell, since the record sits
// inside the Python object. std::data accepts both the std::array tables of the continuous scales
// and the plain arrays of the others.
template <class R>
const ClassSpec& ScaleBinding<R>::class_spec() {
  static const ClassSpec spec{D::name,
                              D::doc,
                              sizeof(Cell<R>),
                              &PyClass<R>::dealloc,
                              &new_trampoline<&new_body>,
                              &repr_trampoline<&repr_body>,
                              &richcompare_trampoline<&cmp_body>,
                              std::data(D::methods),
                              std::data(D::getset)};
  return spec;
}

// The null setter makes the property read-only, so assigning to it from Python raises
// AttributeError. Record and reader are template arguments, which gives each property a getter of
// its own and leaves the closure pointer unused.
template <class R, auto Get>
constexpr PyGetSetDef prop(const char* name, const char* doc) {
  return {name, &getter_trampoline<&ScaleBinding<R>::template get<Get>>, nullptr, doc, nullptr};
}
// Python walks these tables until it meets an entry with a null name. A table without its end
// marker would be read past its last element.
constexpr PyGetSetDef kGetSetEnd{nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr PyMethodDef kMethodEnd{nullptr, nullptr, 0, nullptr};

// ---------------------------------------------------------------- method bodies

template <class R>
PyObject* nice_body(PyObject* self) {
  // The engine returns a new record and self stays unchanged, so nice() gives a separate object
  // even for scales where it has nothing to round.
  Borrow<R> b;
  if (!ScaleBinding<R>::borrow(self, b)) return nullptr;
  R n = scale::nice(*b);
  // n is a value of its own from here on, so the borrow on self can end before the new Python
  // object is created.
  b.reset();
  return ScaleBinding<R>::cls.wrap(std::move(n));
}

// A method of one float argument: F(record, x), its result converted by type.
template <class R, auto F, const char* Method, const char* Arg>
PyObject* f64_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The Python call carries no data about which method it serves, so the function and both names
  // are template arguments, and each combination keeps one static table. The final 1 goes with an
  // argument that must be given; the ticks methods, which may be called without one, have 0 there.
  static const Params p{ScaleClass<R>::name, Method, {Arg}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!ScaleBinding<R>::borrow(self, b)) return nullptr;
  double x = 0.0;
  // The slot is used without a null check because the argument is required, so a successful bind
  // has filled it.
  if (!to_f64(s[0], Arg, x)) return nullptr;
  // The engine function decides the Python type: a double gives a float, a pair a tuple, and an
  // optional text a str or None. The conversion happens while the borrow is still held.
  return to_py(F(*b, x));
}

// scale(value) over category labels.
template <class R>
PyObject* label_scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Unlike f64_method the input is a text and the result is a float in every successful case. A
  // label outside the domain is no error: the method docs promise NaN for it.
  static const Params p{ScaleClass<R>::name, "scale", {"value"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!ScaleBinding<R>::borrow(self, b)) return nullptr;
  std::string v;
  if (!to_text(s[0], "value", v)) return nullptr;
  return PyFloat_FromDouble(scale::scale(*b, v));
}

// ticks(count=10) of the continuous scales; counts above the engine's bound are refused.
template <class R>
PyObject* ticks_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{ScaleClass<R>::name, "ticks", {"count"}, 0, 0, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!ScaleBinding<R>::borrow(self, b)) return nullptr;
  // This is the default that counts; the count=10 in the method's docstring is separate text and
  // has to be changed along with it.
  std::uint64_t count = 10;
  // Only a missing argument keeps the default. An explicit None fills the slot and goes to to_u64,
  // unlike in the quantile variant below.
  if (s[0] && !to_u64(s[0], "count", count)) return nullptr;
  auto r = scale::ticks(*b, count);
  // The engine may refuse a count, and its error then becomes a ValueError. The list is built from
  // the value after this check has passed.
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return to_py(r.value());
}

// ticks(count=None) of the quantile scale: a selection of the cut-points.
template <class R>
PyObject* optional_count_ticks(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{ScaleClass<R>::name, "ticks", {"count"}, 0, 0, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!ScaleBinding<R>::borrow(self, b)) return nullptr;
  std::optional<std::uint64_t> count;
  // A missing argument and an explicit None both leave count empty, and the engine then picks the
  // number of ticks. Keeping it optional also lets ticks(0) reach the engine as 0 instead of
  // meaning the default.
  if (!is_absent_or_none(s[0])) {
    std::uint64_t c = 0;
    if (!to_u64(s[0], "count", c)) return nullptr;
    count = c;
  }
  return to_py(scale::ticks(*b, count));
}

// A method without arguments: F(record), its result converted by type.
template <class R, auto F>
PyObject* noargs_method(PyObject* self) {
  Borrow<R> b;
  if (!ScaleBinding<R>::borrow(self, b)) return nullptr;
  return to_py(F(*b));
}

// Method and argument names used as template arguments.
constexpr char kScale[] = "scale";
// A string literal cannot be a template argument, but a named array with static storage can. The
// strings are part of the Python interface: methods take keywords, so s.scale(x=5) works because
// of kX, and renaming one would break such calls.
constexpr char kInvert[] = "invert";
constexpr char kInvertExtent[] = "invert_extent";
constexpr char kX[] = "x";
constexpr char kY[] = "y";

// The engine functions behind the methods, each picked for one record type.
template <class R>
auto map_scale(const R& s, double x) {
  // The engine's scale is overloaded by record type, so its bare name cannot be deduced as a
  // template argument. This wrapper, fixed to one R, has a single address, and auto passes on
  // whatever that overload returns.
  return scale::scale(s, x);
}
template <class R>
auto map_invert(const R& s, double y) {
  return scale::invert(s, y);
}
template <class R>
std::pair<double, double> map_invert_extent(const R& s, double y) {
  // The declared return type converts the engine's interval to a std::pair, which to_py turns into
  // a tuple; with auto the Python result would follow the engine's own type.
  return scale::invert_extent(s, y);
}
template <class R>
auto all_ticks(const R& s) {
  return scale::ticks(s);
}
// A method row of one float argument.
template <class R, auto F, const char* Method, const char* Arg>
constexpr PyMethodDef f64_row(const char* doc) {
  // The flags tell Python how to call the function and must fit its four parameters: self,
  // argument array, count and keyword names. Python reads the docstring up to the line of two
  // dashes as the text signature, so it has to begin with the method's own name.
  return {Method, as_cfunction<&f64_method<R, F, Method, Arg>>(), METH_FASTCALL | METH_KEYWORDS, doc};
}
// A method row without arguments.
template <class R, auto F>
constexpr PyMethodDef noargs_row(const char* name, const char* doc) {
  // METH_NOARGS methods are still called with a second, unused argument. The body takes self
  // alone, which is why its own adapter is used here and not as_cfunction.
  return {name, as_noargs_cfunction<&noargs_method<R, F>>(), METH_NOARGS, doc};
}
template <class R>
constexpr PyMethodDef nice_row(const char* doc) {
  return {"nice", as_noargs_cfunction<&nice_body<R>>(), METH_NOARGS, doc};
}
template <class R>
constexpr PyMethodDef label_scale_row(const char* doc) {
  return {"scale", as_cfunction<&label_scale<R>>(), METH_FASTCALL | METH_KEYWORDS, doc};
}

// ---------------------------------------------------------------- the continuous scales
// Linear, log, symlog, time, pow and sqrt share their parameters, properties and methods
// (the square-root scale through the power record it wraps).

template <class R>
const R& core(const R& s) {
  // The general case returns the record itself. Together with the overload below it lets one set
  // of property readers serve all six continuous records.
  return s;
}
// For a SqrtScale this overload wins over the template because a non-template function is
// preferred on an equal match. It has to be declared before the readers below, as lookup from
// those templates would not find it later on.
const scale::PowScale& core(const scale::SqrtScale& s) { return s.inner; }

// Returns a reference into the record, valid for as long as the caller holds its borrow; the
// property getter does so until the conversion is finished.
template <class R>
const std::optional<double>& padding_of(const R& s) {
  return core(s).padding;
}
// The record holds a domain even when none was given, so the flag decides what is shown:
// LinearScale().domain is None although the scale maps over [0, 1]. When one was given, the stored
// ends are shown, after widening by nice; [0.3, 97.2] reads back as [0.0, 100.0].
template <class R>
std::optional<Pair> given_domain(const R& s) {
  if (!core(s).domain_given) return std::nullopt;
  return core(s).domain;
}
// Follows the same rule as given_domain with its own flag, so a scale can report a range and no
// domain, or the reverse.
template <class R>
std::optional<Pair> given_range(const R& s) {
  if (!core(s).range_given) return std::nullopt;
  return core(s).range;
}
template <class R>
bool clamp_of(const R& s) {
  return core(s).clamp;
}

// domain, range, the class's own, clamp, nice, padding.
template <class... E>
auto continuous_params(Param<E>... own) {
  // The class's own parameters land between range and clamp, so LogScale yields domain, range,
  // base, clamp, nice, padding. The engine constructors of these classes must take their arguments
  // in that order.
  return std::tuple{or_none<F64s>("domain"), or_none<F64s>("range"), own...,
                    or_default("clamp", false), or_default("nice", false), or_none<double>("padding")};
}

// The three shared properties are separate functions so that TimeScale can reuse them in a table
// of its own, with a different domain entry and one more property.
template <class R>
constexpr PyGetSetDef padding_prop() {
  return prop<R, &padding_of<R>>("padding", "Fractional inward pixel padding, or None.");
}
template <class R>
constexpr PyGetSetDef range_prop() {
  return prop<R, &given_range<R>>("range", "The range ends, or None when no range was given.");
}
template <class R>
constexpr PyGetSetDef clamp_prop() {
  return prop<R, &clamp_of<R>>("clamp", "Whether out-of-domain inputs are clamped to the range ends.");
}

// padding, domain, range, the class's own, clamp.
template <class R, class... E>
auto continuous_getset(E... own) {
  // R is named by the caller and the extra entries are deduced. std::array needs elements of a
  // single type, so each extra must be a PyGetSetDef. The array's size follows from the count:
  // five entries for LinearScale with the end marker, six for LogScale with base.
  return std::array{padding_prop<R>(),
                    prop<R, &given_domain<R>>("domain", "The domain ends, or None when no domain was given."),
                    range_prop<R>(),
                    own...,
                    clamp_prop<R>(),
                    kGetSetEnd};
}

template <class R>
auto continuous_methods() {
  // The table is returned by value and copied into a static member of each descriptor, which gives
  // Python an address that stays valid. The rows call the engine with R itself and not with
  // core(s), so a record taking part here needs its own engine overloads of scale, invert, ticks
  // and nice.
  return std::array{
      f64_row<R, &map_scale<R>, kScale, kX>(
          "scale($self, x)\n--\n\nMap a domain value to its range coordinate (NaN outside the domain unless clamped)."),
      f64_row<R, &map_invert<R>, kInvert, kY>("invert($self, y)\n--\n\nMap a range coordinate back to its domain value."),
      PyMethodDef{"ticks", as_cfunction<&ticks_count<R>>(), METH_FASTCALL | METH_KEYWORDS,
                  "ticks($self, count=10)\n--\n\nTick values from the first domain end toward the second."},
      nice_row<R>("nice($self)\n--\n\nA new scale whose domain is widened outward to nice values."),
      kMethodEnd};
}

// ---------------------------------------------------------------- the descriptors

using scale::BandScale;
using scale::BinOrdinalScale;
using scale::DivergingScale;
using scale::LinearScale;
using scale::LogScale;
using scale::OrdinalScale;
using scale::PointScale;
using scale::PowScale;
using scale::QuantileScale;
using scale::QuantizeScale;
using scale::SequentialScale;
using scale::SqrtScale;
using scale::SymlogScale;
using scale::ThresholdScale;
using scale::TimeScale;

// With LinearScale(domain=[0, 10], clamp=True) the slots for domain and clamp are filled. The
// range and padding stay empty and nice stays false, so make receives ([0, 10], empty, true,
// false, empty). The engine then checks the domain and supplies the default range.
template <>
struct ScaleClass<LinearScale> {
  static constexpr const char* name = "LinearScale";
  // Python takes the part before the two dashes as the constructor's signature. It is plain text,
  // not generated from params(), so a changed name, order or default must be edited in both
  // places.
  static constexpr const char* doc =
      "LinearScale(*, domain=None, range=None, clamp=False, nice=False, padding=None)\n--\n\n"
      "A continuous linear position scale: affine from the domain to the range; values outside the\n"
      "domain map to NaN unless clamped."
      "\n\n"
      "The object maps values itself (``scale``, ``invert``, ``ticks``, ``nice``); a chart asks for\n"
      "a linear axis through its channel, ``EncodingSpec(field, scale={\"type\": \"linear\", ...})``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of two floats, optional\n"
      "    The domain ends, finite and different, in either order; [0, 1] when absent.\n"
      "range : sequence of two floats, optional\n"
      "    The range ends (pixels), finite, in either order; [0, 1] when absent.\n"
      "clamp : bool\n"
      "    Map a value outside the domain to the nearer range end instead of NaN.\n"
      "nice : bool\n"
      "    Widen the given domain outward to nice round values.\n"
      "padding : float, optional\n"
      "    Kept with the scale (and compared by ==); no method reads it.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import LinearScale\n"
      ">>> s = LinearScale(domain=[0, 10], range=[0, 100])\n"
      ">>> s.scale(5), s.invert(25), s.scale(11)\n"
      "(50.0, 2.5, nan)\n"
      ">>> s.ticks(5)\n"
      "[0.0, 2.0, 4.0, 6.0, 8.0, 10.0]\n"
      ">>> LinearScale(domain=[0.3, 97.2], nice=True).domain\n"
      "[0.0, 100.0]\n\n"
      "In a chart:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 4.0, 7.0], \"y\": [2.0, 5.0, 3.0]})\n"
      ">>> x = EncodingSpec(\"x\", scale={\"type\": \"linear\", \"domain\": [0, 10]})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"point\", x=x, y=\"y\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_linear_scale;
  static auto params() { return continuous_params(); }
  // Static members, because the class spec keeps pointers to these arrays; a table local to a
  // function would be gone when Python reads it.
  static inline auto methods = continuous_methods<LinearScale>();
  static inline auto getset = continuous_getset<LinearScale>();
};

// In the docstring example, 100 lies at ln 100 / ln 1000 = 2/3 of the way through [1, 1000], hence
// 200 of 300. Another base would divide both logarithms by the same number and cancel, which is
// why base affects ticks and nicing but not positions.
template <>
struct ScaleClass<LogScale> {
  static constexpr const char* name = "LogScale";
  static constexpr const char* doc =
      "LogScale(*, domain=None, range=None, base=10.0, clamp=False, nice=False, padding=None)\n--\n\n"
      "A logarithmic position scale over a domain that lies on one side of zero."
      "\n\n"
      "The object maps values itself (``scale``, ``invert``, ``ticks``, ``nice``); a chart asks for\n"
      "a logarithmic axis through its channel, ``EncodingSpec(field, scale={\"type\": \"log\", ...})``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of two floats, optional\n"
      "    The domain ends, finite, different, of one sign and not 0; [1, 10] when absent.\n"
      "range : sequence of two floats, optional\n"
      "    The range ends (pixels); [0, 1] when absent.\n"
      "base : float\n"
      "    The logarithm base (finite, > 0, not 1): it sets the ticks and the nice domain; the\n"
      "    mapping is the same for every base.\n"
      "clamp : bool\n"
      "    Map a value outside the domain to the nearer range end instead of NaN.\n"
      "nice : bool\n"
      "    Widen the given domain outward to powers of the base.\n"
      "padding : float, optional\n"
      "    Kept with the scale (and compared by ==); no method reads it.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import LogScale\n"
      ">>> s = LogScale(domain=[1, 1000], range=[0, 300])\n"
      ">>> round(s.scale(100), 6)\n"
      "200.0\n"
      ">>> s.ticks(3)\n"
      "[1.0, 10.0, 100.0, 1000.0]\n\n"
      "In a chart:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 10.0, 100.0, 1000.0], \"y\": [1.0, 2.0, 3.0, 4.0]})\n"
      ">>> x = EncodingSpec(\"x\", scale={\"type\": \"log\"})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"point\", x=x, y=\"y\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_log_scale;
  // The default is written as a double so that the double conversion is chosen. It takes the third
  // place, between range and clamp, where the signature line shows it.
  static auto params() { return continuous_params(or_default("base", 10.0)); }
  static inline auto methods = continuous_methods<LogScale>();
  // base is a plain member that holds a value whether or not it was given, so it is read directly
  // and is not None for an absent argument, unlike domain and range.
  static inline auto getset = continuous_getset<LogScale>(prop<LogScale, &LogScale::base>("base", "The logarithm base."));
};

// The formula is odd around zero: with the domain [-100, 100] the ends transform to -ln 101 and ln
// 101 and 0 stays 0. Zero is thus exactly halfway, which gives 100.0 in the range [0, 200].
template <>
struct ScaleClass<SymlogScale> {
  static constexpr const char* name = "SymlogScale";
  static constexpr const char* doc =
      "SymlogScale(*, domain=None, range=None, constant=1.0, clamp=False, nice=False, padding=None)\n--\n\n"
      "A symmetric-log position scale: logarithmic far from zero, nearly linear close to it."
      "\n\n"
      "Values are placed by sign(x) * ln(1 + |x| / constant), so the domain may hold zero and\n"
      "negative values. The object maps values itself; a chart asks for such an axis with\n"
      "``EncodingSpec(field, scale={\"type\": \"symlog\", ...})``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of two floats, optional\n"
      "    The domain ends, finite and different; [0, 1] when absent.\n"
      "range : sequence of two floats, optional\n"
      "    The range ends (pixels); [0, 1] when absent.\n"
      "constant : float\n"
      "    The width of the nearly linear region around zero (> 0).\n"
      "clamp : bool\n"
      "    Map a value outside the domain to the nearer range end instead of NaN.\n"
      "nice : bool\n"
      "    Widen the given domain outward to nice round values.\n"
      "padding : float, optional\n"
      "    Kept with the scale (and compared by ==); no method reads it.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import SymlogScale\n"
      ">>> s = SymlogScale(domain=[-100, 100], range=[0, 200])\n"
      ">>> s.scale(0), s.scale(-100)\n"
      "(100.0, 0.0)\n\n"
      "In a chart:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0, 4.0], \"y\": [-500.0, -2.0, 0.0, 800.0]})\n"
      ">>> y = EncodingSpec(\"y\", scale={\"type\": \"symlog\"})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"point\", x=\"x\", y=y), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_symlog_scale;
  static auto params() { return continuous_params(or_default("constant", 1.0)); }
  static inline auto methods = continuous_methods<SymlogScale>();
  static inline auto getset = continuous_getset<SymlogScale>(
      prop<SymlogScale, &SymlogScale::constant>("constant", "The width of the nearly linear region around zero."));
};

// This descriptor writes its parameters and properties out because they differ from the shared
// set: the domain is required and utc comes last. The methods are the shared ones, with positions
// linear in milliseconds: day 10 of 31 over [0, 310] lands at 100.
template <>
struct ScaleClass<TimeScale> {
  static constexpr const char* name = "TimeScale";
  static constexpr const char* doc =
      "TimeScale(*, domain, range=None, clamp=False, nice=False, padding=None, utc=False)\n--\n\n"
      "A linear scale over epoch milliseconds with calendar-aware ticks and nicing (UTC)."
      "\n\n"
      "Ticks fall on whole seconds, minutes, hours, days and weeks for short spans and on months and\n"
      "years for long ones. The object maps values itself; a chart reads a date or timestamp column\n"
      "on a time axis by itself (or with ``EncodingSpec(field, \"T\")``), and takes\n"
      "``scale={\"type\": \"time\", ...}`` for its settings.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of two floats\n"
      "    The domain ends in milliseconds since 1970-01-01 UTC, finite and different.\n"
      "range : sequence of two floats, optional\n"
      "    The range ends (pixels); [0, 1] when absent.\n"
      "clamp : bool\n"
      "    Map a value outside the domain to the nearer range end instead of NaN.\n"
      "nice : bool\n"
      "    Widen the domain outward to calendar boundaries.\n"
      "padding : float, optional\n"
      "    Kept with the scale (and compared by ==); no method reads it.\n"
      "utc : bool\n"
      "    Marks the scale as UTC (shown by repr and compared by ==); times are UTC either way.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import TimeScale\n"
      ">>> day = 86_400_000\n"
      ">>> s = TimeScale(domain=[0, 31 * day], range=[0, 310])\n"
      ">>> s.scale(10 * day)\n"
      "100.0\n"
      ">>> [t / day for t in s.ticks(4)]\n"
      "[0.0, 7.0, 14.0, 21.0, 28.0]\n\n"
      "In a chart:\n\n"
      ">>> import datetime as dt\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"t\": [dt.date(2024, 1, d) for d in (1, 9, 20, 31)], \"v\": [3.0, 5.0, 4.0, 6.0]})\n"
      ">>> t = EncodingSpec(\"t\", scale={\"type\": \"time\", \"nice\": True})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"line\", x=t, y=\"v\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_time_scale;
  static auto params() {
    // The order is domain, range, clamp, nice, padding, utc. Three of these are bools, so the
    // compiler would not notice if two of them changed places relative to the engine constructor.
    return std::tuple{required<F64s>("domain"), or_none<F64s>("range"),   or_default("clamp", false),
                      or_default("nice", false), or_none<double>("padding"), or_default("utc", false)};
  }
  static inline auto methods = continuous_methods<TimeScale>();
  // The domain is read straight from the record, without the given flag, since a TimeScale cannot
  // be made without one. The range may still be absent and keeps the shared property that can show
  // None.
  static inline PyGetSetDef getset[] = {
      prop<TimeScale, &TimeScale::domain>("domain", "The domain ends in epoch milliseconds."),
      range_prop<TimeScale>(),
      clamp_prop<TimeScale>(),
      padding_prop<TimeScale>(),
      prop<TimeScale, &TimeScale::utc>("utc", "Whether the scale is marked as a UTC time scale."),
      kGetSetEnd,
  };
};

// The docstring example runs as follows: with exponent 2 the domain ends become -100 and 100 and 5
// becomes 25. That is (25 + 100) / 200 = 0.625 of the way, and -100 + 0.625 * 200 = 25. The sign
// is kept through the power, so -5 gives -25.
template <>
struct ScaleClass<PowScale> {
  static constexpr const char* name = "PowScale";
  static constexpr const char* doc =
      "PowScale(*, domain=None, range=None, exponent=2.0, clamp=False, nice=False, padding=None)\n--\n\n"
      "A power scale: a sign-preserving power of the value, placed linearly between the transformed\n"
      "domain ends."
      "\n\n"
      "The object maps values itself; a chart asks for such an axis (or size) with\n"
      "``EncodingSpec(field, scale={\"type\": \"pow\", \"exponent\": ...})``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of two floats, optional\n"
      "    The domain ends, finite and different; [0, 1] when absent.\n"
      "range : sequence of two floats, optional\n"
      "    The range ends (pixels); [0, 1] when absent.\n"
      "exponent : float\n"
      "    The power (finite, > 0).\n"
      "clamp : bool\n"
      "    Map a value outside the domain to the nearer range end instead of NaN.\n"
      "nice : bool\n"
      "    Widen the given domain outward to nice round values.\n"
      "padding : float, optional\n"
      "    Kept with the scale (and compared by ==); no method reads it.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import PowScale\n"
      ">>> s = PowScale(domain=[-10, 10], range=[-100, 100], exponent=2)\n"
      ">>> s.scale(5), s.scale(-5)\n"
      "(25.0, -25.0)\n\n"
      "In a chart:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"x\": [0.0, 1.0, 2.0, 3.0], \"y\": [1.0, 2.0, 3.0, 4.0]})\n"
      ">>> x = EncodingSpec(\"x\", scale={\"type\": \"pow\", \"exponent\": 2})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"point\", x=x, y=\"y\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_pow_scale;
  static auto params() { return continuous_params(or_default("exponent", 2.0)); }
  static inline auto methods = continuous_methods<PowScale>();
  static inline auto getset = continuous_getset<PowScale>(
      prop<PowScale, &PowScale::exponent>("exponent", "The power applied before linear placement."));
};

// A function of the record so that it fits prop like any other reader. The value is a constant
// here and is not taken from the wrapped power record.
double sqrt_exponent(const SqrtScale&) { return 0.5; }

// Wraps a power record: 25 and 100 become 5 and 10, so 25 lies halfway through [0, 100] and maps
// to 5 in the range [0, 10]. The property readers reach the wrapped record through core, while the
// methods call the engine with the SqrtScale itself.
template <>
struct ScaleClass<SqrtScale> {
  static constexpr const char* name = "SqrtScale";
  static constexpr const char* doc =
      "SqrtScale(*, domain=None, range=None, clamp=False, nice=False, padding=None)\n--\n\n"
      "A square-root scale: the power scale with the exponent fixed at 0.5."
      "\n\n"
      "The object maps values itself; a chart asks for such an axis with\n"
      "``EncodingSpec(field, scale={\"type\": \"sqrt\"})``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of two floats, optional\n"
      "    The domain ends, finite and different; [0, 1] when absent.\n"
      "range : sequence of two floats, optional\n"
      "    The range ends (pixels); [0, 1] when absent.\n"
      "clamp : bool\n"
      "    Map a value outside the domain to the nearer range end instead of NaN.\n"
      "nice : bool\n"
      "    Widen the given domain outward to nice round values.\n"
      "padding : float, optional\n"
      "    Kept with the scale (and compared by ==); no method reads it.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import SqrtScale\n"
      ">>> s = SqrtScale(domain=[0, 100], range=[0, 10])\n"
      ">>> s.scale(25), s.invert(5)\n"
      "(5.0, 25.0)\n\n"
      "In a chart:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"x\": [0.0, 4.0, 25.0, 100.0], \"y\": [1.0, 2.0, 3.0, 4.0]})\n"
      ">>> x = EncodingSpec(\"x\", scale={\"type\": \"sqrt\"})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"point\", x=x, y=\"y\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_sqrt_scale;
  // The exponent is missing from the parameters on purpose of the class's contract: it is fixed,
  // so it can be read as a property but not set in the constructor.
  static auto params() { return continuous_params(); }
  static inline auto methods = continuous_methods<SqrtScale>();
  static inline auto getset = continuous_getset<SqrtScale>(prop<SqrtScale, &sqrt_exponent>("exponent", "Always 0.5."));
};

// Positions are band centres: three labels over [0, 300] give bands 100 wide with centres at 50,
// 150 and 250, and 160 falls in the second band, so invert returns 'b'. Labels are texts and the
// range may mix numbers and texts, which is why the class does not share the continuous
// parameters.
template <>
struct ScaleClass<OrdinalScale> {
  static constexpr const char* name = "OrdinalScale";
  static constexpr const char* doc =
      "OrdinalScale(*, domain, range=None, padding=0.0)\n--\n\n"
      "Category labels onto the centres of equal bands of a numeric range; the range may also hold\n"
      "colour strings, which are reported back as given."
      "\n\n"
      "The object maps labels itself (``scale``, ``invert``, ``ticks``); a chart asks for an\n"
      "ordinal axis with ``EncodingSpec(field, \"O\")`` or ``scale={\"type\": \"ordinal\", ...}``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of str\n"
      "    The category labels in order, none repeated (at least one).\n"
      "range : sequence of float or str, optional\n"
      "    The range ends: its first and last numbers (pixels) are used, [0, 1] without numbers;\n"
      "    texts (colours) are kept and reported by the ``range`` property.\n"
      "padding : float\n"
      "    Inner padding in [0, 1]: ``invert`` gives None for a position in the gap between bands.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import OrdinalScale\n"
      ">>> s = OrdinalScale(domain=[\"a\", \"b\", \"c\"], range=[0, 300])\n"
      ">>> s.scale(\"a\"), s.scale(\"c\"), s.invert(160)\n"
      "(50.0, 250.0, 'b')\n\n"
      "In a chart, the categories in the order given:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\", \"b\", \"c\"], \"v\": [2.0, 5.0, 3.0]})\n"
      ">>> x = EncodingSpec(\"g\", scale={\"type\": \"ordinal\", \"domain\": [\"c\", \"b\", \"a\"]})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"bar\", x=x, y=\"v\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_ordinal_scale;
  static auto params() {
    // OrdinalRange selects the converter that accepts both numbers and texts. With the padding
    // default of 0.0 the bands touch, so there is no gap for invert to answer with None.
    return std::tuple{required<Texts>("domain"), or_none<OrdinalRange>("range"), or_default("padding", 0.0)};
  }
  // The two directions take different inputs, a label for scale and a number for invert, so they
  // use different row helpers. Here ticks takes no count, as it lists the whole domain.
  static inline PyMethodDef methods[] = {
      label_scale_row<OrdinalScale>(
          "scale($self, value)\n--\n\nThe centre of the label's band (NaN for a label not in the domain)."),
      f64_row<OrdinalScale, &map_invert<OrdinalScale>, kInvert, kY>(
          "invert($self, y)\n--\n\nThe label whose band holds the position, or None."),
      noargs_row<OrdinalScale, &all_ticks<OrdinalScale>>("ticks", "ticks($self)\n--\n\nThe domain labels in order."),
      nice_row<OrdinalScale>("nice($self)\n--\n\nA new scale equal to this one (ordinal scales have no rounding)."),
      kMethodEnd,
  };
  // The range property shows supplied_range, the mixed list, and not the numeric ends used for
  // mapping. Numbers were stored as doubles, so range=[0, "red"] reads back as [0.0, 'red'].
  static inline PyGetSetDef getset[] = {
      prop<OrdinalScale, &OrdinalScale::domain>("domain", "The category labels in order."),
      prop<OrdinalScale, &OrdinalScale::supplied_range>(
          "range", "The range exactly as supplied (numbers and texts), or None."),
      prop<OrdinalScale, &OrdinalScale::padding>("padding", "Inner padding used by invert."),
      kGetSetEnd,
  };
};

// Two breaks make three intervals: with breaks 0 and 10, the value 3 falls in the middle one and
// gives the second output. A value equal to a break belongs to the interval above it, so 10 gives
// the last output.
template <>
struct ScaleClass<ThresholdScale> {
  static constexpr const char* name = "ThresholdScale";
  static constexpr const char* doc =
      "ThresholdScale(*, domain, range)\n--\n\n"
      "Explicit ascending break values, one output number per interval."
      "\n\n"
      "A value below the first break gets the first output, one at or above the last break the\n"
      "last. The object stands alone: a chart has no threshold scale.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of float\n"
      "    The break values, finite and strictly ascending.\n"
      "range : sequence of float\n"
      "    The outputs, one more than the breaks.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import ThresholdScale\n"
      ">>> s = ThresholdScale(domain=[0, 10], range=[-1, 0, 1])\n"
      ">>> s.scale(-3), s.scale(3), s.scale(30)\n"
      "(-1.0, 0.0, 1.0)\n"
      ">>> s.invert_extent(0)\n"
      "(0.0, 10.0)";
  static constexpr auto make = &scale::new_threshold_scale;
  // Both parameters have the same type, so the compiler cannot tell them apart; breaks come first
  // and outputs second, as in the signature line.
  static auto params() { return std::tuple{required<F64s>("domain"), required<F64s>("range")}; }
  // There is no plain invert, because an output stands for a whole interval. If an output occurs
  // twice, invert_extent reports the first interval that has it.
  static inline PyMethodDef methods[] = {
      f64_row<ThresholdScale, &map_scale<ThresholdScale>, kScale, kX>(
          "scale($self, x)\n--\n\nThe output of the interval that holds x."),
      f64_row<ThresholdScale, &map_invert_extent<ThresholdScale>, kInvertExtent, kY>(
          "invert_extent($self, y)\n--\n\nThe (lo, hi) interval of the first output equal to y."),
      noargs_row<ThresholdScale, &all_ticks<ThresholdScale>>("ticks", "ticks($self)\n--\n\nThe break values."),
      nice_row<ThresholdScale>("nice($self)\n--\n\nA new scale equal to this one (no rounding)."),
      kMethodEnd,
  };
  static inline PyGetSetDef getset[] = {
      prop<ThresholdScale, &ThresholdScale::domain>("domain", "The break values, strictly ascending."),
      prop<ThresholdScale, &ThresholdScale::range>("range", "The outputs, one more than the breaks."),
      kGetSetEnd,
  };
};

// One cut-point fewer than there are outputs: eight sample values and two outputs need a single
// cut, at 4.5 between the fourth and fifth value. So 3 gives the first output and 6 the second.
template <>
struct ScaleClass<QuantileScale> {
  static constexpr const char* name = "QuantileScale";
  static constexpr const char* doc =
      "QuantileScale(*, domain, range)\n--\n\n"
      "Equal-probability bins over a sample: one output value per bin."
      "\n\n"
      "The cut-points (``quantiles``) split the sorted sample into as many bins as the range has\n"
      "values. The object stands alone: a chart has no quantile scale.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of float\n"
      "    The sample: at least two finite values (kept sorted).\n"
      "range : sequence of float\n"
      "    One output per bin (at least one).\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import QuantileScale\n"
      ">>> s = QuantileScale(domain=[1, 2, 3, 4, 5, 6, 7, 8], range=[0, 1])\n"
      ">>> s.quantiles, s.scale(3), s.scale(6)\n"
      "([4.5], 0.0, 1.0)";
  static constexpr auto make = &scale::new_quantile_scale;
  static auto params() { return std::tuple{required<F64s>("domain"), required<F64s>("range")}; }
  // The ticks row is written out because this class alone uses the variant with an optional count.
  // The other rows follow the pattern of the threshold scale.
  static inline PyMethodDef methods[] = {
      f64_row<QuantileScale, &map_scale<QuantileScale>, kScale, kX>(
          "scale($self, x)\n--\n\nThe range value of the bin that holds x."),
      f64_row<QuantileScale, &map_invert_extent<QuantileScale>, kInvertExtent, kY>(
          "invert_extent($self, y)\n--\n\nThe (lower, upper) extent of the bin whose range value is y."),
      {"ticks", as_cfunction<&optional_count_ticks<QuantileScale>>(), METH_FASTCALL | METH_KEYWORDS,
       "ticks($self, count=None)\n--\n\nA selection of the cut-points (Sturges' number of them by default)."},
      nice_row<QuantileScale>("nice($self)\n--\n\nA new scale equal to this one (quantile scales have no rounding)."),
      kMethodEnd,
  };
  // The domain shown is the sorted sample, so it can differ in order from the sequence passed in.
  // The cut-points are read from the record and are not a constructor parameter.
  static inline PyGetSetDef getset[] = {
      prop<QuantileScale, &QuantileScale::domain>("domain", "The sample, sorted ascending."),
      prop<QuantileScale, &QuantileScale::range>("range", "One output value per bin."),
      prop<QuantileScale, &QuantileScale::quantiles>("quantiles", "The cut-points between the bins."),
      kGetSetEnd,
  };
};

// With three labels over [0, 300] and no padding the step is 100, so "b" begins at 100 and is 100
// wide. An OrdinalScale with the same input gives 150 for "b", because it returns the centre; the
// two are not interchangeable.
template <>
struct ScaleClass<BandScale> {
  static constexpr const char* name = "BandScale";
  static constexpr const char* doc =
      "BandScale(*, domain=None, padding=0.1, padding_inner=None, padding_outer=None, align=0.5, range=None)\n"
      "--\n\n"
      "Category labels onto equal steps of a pixel range, one padded band per category."
      "\n\n"
      "``scale`` gives where a label's band begins and ``bandwidth`` its width. The object stands\n"
      "alone; a chart's bars take a band scale by themselves, set through\n"
      "``EncodingSpec(field, scale={\"type\": \"band\", ...})``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of str, optional\n"
      "    The category labels in order (none: an empty domain).\n"
      "padding : float\n"
      "    The inner and outer padding both, where ``padding_inner`` or ``padding_outer`` is absent.\n"
      "padding_inner : float, optional\n"
      "    The gap between bands, as a fraction of the step, in [0, 1).\n"
      "padding_outer : float, optional\n"
      "    The space before the first and after the last band, as a fraction of the step (>= 0).\n"
      "align : float\n"
      "    The share of leftover space placed before the bands, in [0, 1].\n"
      "range : sequence of two floats, optional\n"
      "    The pixel extent; [0, 1] when absent.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import BandScale\n"
      ">>> s = BandScale(domain=[\"a\", \"b\", \"c\"], range=[0, 300], padding=0)\n"
      ">>> s.scale(\"b\"), s.bandwidth()\n"
      "(100.0, 100.0)\n\n"
      "In a chart, wider gaps between the bars:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\", \"b\", \"c\"], \"v\": [2.0, 5.0, 3.0]})\n"
      ">>> x = EncodingSpec(\"g\", scale={\"type\": \"band\", \"padding\": 0.4})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"bar\", x=x, y=\"v\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_band_scale;
  static auto params() {
    // The inner and outer paddings are optional so that an absent one can fall back to padding,
    // while a given 0.0 counts as a choice of no gap. The range comes last here, not second as in
    // the continuous classes.
    return std::tuple{or_none<Texts>("domain"),         or_default("padding", 0.1), or_none<double>("padding_inner"),
                      or_none<double>("padding_outer"), or_default("align", 0.5),   or_none<F64s>("range")};
  }
  // bandwidth is passed by its bare name, which works while that name means a single function.
  // Adding an overload in the engine would call for a wrapper like all_ticks.
  static inline PyMethodDef methods[] = {
      label_scale_row<BandScale>(
          "scale($self, value)\n--\n\nWhere the label's band begins (NaN for a label not in the domain)."),
      noargs_row<BandScale, &scale::bandwidth>("bandwidth",
                                               "bandwidth($self)\n--\n\nThe width of one band (0.0 for an empty domain)."),
      noargs_row<BandScale, &all_ticks<BandScale>>("ticks", "ticks($self)\n--\n\nThe domain labels in order."),
      nice_row<BandScale>("nice($self)\n--\n\nA new scale equal to this one (band scales have no numeric rounding)."),
      kMethodEnd,
  };
  // There is no padding property: the constructor's padding serves as a fallback, and the inner
  // and outer values it led to are what can be read back.
  static inline PyGetSetDef getset[] = {
      prop<BandScale, &BandScale::domain>("domain", "The category labels in order."),
      prop<BandScale, &BandScale::range>("range", "The pixel extent, or None when not given."),
      prop<BandScale, &BandScale::padding_inner>("padding_inner", "Inner padding as a fraction of the step."),
      prop<BandScale, &BandScale::padding_outer>("padding_outer", "Outer padding as a fraction of the step."),
      prop<BandScale, &BandScale::align>("align", "Share of leftover space placed before the bands."),
      kGetSetEnd,
  };
};

// The default padding of 0.5 reserves half a step at both ends, so three points over [0, 90] have
// a step of 90 / (2 + 2 * 0.5) = 30 and lie at 15, 45 and 75. With reverse the positions mirror
// inside the range and "a" moves to 75.
template <>
struct ScaleClass<PointScale> {
  static constexpr const char* name = "PointScale";
  static constexpr const char* doc =
      "PointScale(*, domain=None, padding=0.5, align=0.5, reverse=False, range=None)\n--\n\n"
      "Category labels onto evenly spaced points of a pixel range."
      "\n\n"
      "The object stands alone; a chart asks for category points with\n"
      "``EncodingSpec(field, scale={\"type\": \"point\", ...})``.\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of str, optional\n"
      "    The category labels in order (none: an empty domain).\n"
      "padding : float\n"
      "    The space before the first and after the last point, as a fraction of the step (>= 0).\n"
      "align : float\n"
      "    The share of leftover space placed before the points, in [0, 1].\n"
      "reverse : bool\n"
      "    Mirror every position inside the range.\n"
      "range : sequence of two floats, optional\n"
      "    The pixel extent; [0, 1] when absent.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import PointScale\n"
      ">>> s = PointScale(domain=[\"a\", \"b\", \"c\"], range=[0, 90])\n"
      ">>> [s.scale(v) for v in (\"a\", \"b\", \"c\")]\n"
      "[15.0, 45.0, 75.0]\n\n"
      "In a chart, the categories reversed:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\", \"b\", \"c\"], \"v\": [2.0, 5.0, 3.0]})\n"
      ">>> x = EncodingSpec(\"g\", scale={\"type\": \"point\", \"reverse\": True})\n"
      ">>> svg = render_svg(ChartSpec(mark=\"point\", x=x, y=\"v\"), data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_point_scale;
  static auto params() {
    // padding and align share both type and default, so exchanging them would show up in neither
    // the build nor a call that leaves both out.
    return std::tuple{or_none<Texts>("domain"), or_default("padding", 0.5), or_default("align", 0.5),
                      or_default("reverse", false), or_none<F64s>("range")};
  }
  static inline PyMethodDef methods[] = {
      label_scale_row<PointScale>("scale($self, value)\n--\n\nThe label's point (NaN for a label not in the domain)."),
      noargs_row<PointScale, &all_ticks<PointScale>>("ticks", "ticks($self)\n--\n\nThe domain labels in order."),
      nice_row<PointScale>("nice($self)\n--\n\nA new scale equal to this one (point scales have no numeric rounding)."),
      kMethodEnd,
  };
  static inline PyGetSetDef getset[] = {
      prop<PointScale, &PointScale::domain>("domain", "The category labels in order."),
      prop<PointScale, &PointScale::range>("range", "The pixel extent, or None when not given."),
      prop<PointScale, &PointScale::padding>("padding", "Outer padding as a fraction of the step."),
      prop<PointScale, &PointScale::align>("align", "Share of leftover space placed before the points."),
      prop<PointScale, &PointScale::reverse>("reverse", "Whether every position is mirrored inside the range."),
      kGetSetEnd,
  };
};

// Carries settings and maps nothing, so the work here is done by the constructor, the properties,
// repr and equality. The scheme name is stored as given: a misspelt one does not fail at this
// point.
template <>
struct ScaleClass<SequentialScale> {
  static constexpr const char* name = "SequentialScale";
  static constexpr const char* doc =
      "SequentialScale(*, scheme=None, domain=None, reverse=False)\n--\n\n"
      "A sequential colour scale request: a scheme name, an optional domain and a reverse flag."
      "\n\n"
      "The object holds what it is given (no method maps values); a chart asks for the scale on\n"
      "its colour channel, ``EncodingSpec(field, scale={\"type\": \"sequential\", ...})``, where an\n"
      "absent scheme is the theme's and an absent domain the data's extent.\n\n"
      "Parameters\n"
      "----------\n"
      "scheme : str, optional\n"
      "    A continuous scheme name (see ``ContinuousScheme.from_name``); not checked here.\n"
      "domain : sequence of float, optional\n"
      "    The (lo, hi) values the scheme spans (fewer than two numbers: (0, 1)).\n"
      "reverse : bool\n"
      "    Read the scheme backwards.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import SequentialScale\n"
      ">>> SequentialScale(scheme=\"magma\", domain=[0, 100])\n"
      "SequentialScale(scheme=Some(\"magma\"), domain=Some((0.0, 100.0)), reverse=False)\n\n"
      "In a chart:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [2.0, 5.0, 3.0], \"v\": [10.0, 50.0, 90.0]})\n"
      ">>> color = EncodingSpec(\"v\", scale={\"type\": \"sequential\", \"scheme\": \"magma\", \"domain\": [0, "
      "100]})\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\", color=color)\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_sequential_scale;
  static auto params() {
    return std::tuple{or_none<std::string>("scheme"), or_none<F64s>("domain"), or_default("reverse", false)};
  }
  // C++ does not allow an array of no elements, and the class spec takes the address of this
  // table, so a class without methods still has one that holds just the end marker.
  static inline PyMethodDef methods[] = {kMethodEnd};
  static inline PyGetSetDef getset[] = {
      prop<SequentialScale, &SequentialScale::scheme>("scheme", "The scheme name, or None."),
      prop<SequentialScale, &SequentialScale::domain>("domain", "The (lo, hi) domain as a list, or None."),
      prop<SequentialScale, &SequentialScale::reverse>("reverse", "Whether the scheme is read backwards."),
      kGetSetEnd,
  };
};

// The domain is completed to three numbers when it is made: [-2, 6] gets the midpoint (-2 + 6) / 2
// = 2. domain_mid is kept as a separate value, so reading domain does not show it.
template <>
struct ScaleClass<DivergingScale> {
  static constexpr const char* name = "DivergingScale";
  static constexpr const char* doc =
      "DivergingScale(*, scheme=None, domain=None, domain_mid=None)\n--\n\n"
      "A diverging colour scale request: a scheme name and an optional domain with its midpoint."
      "\n\n"
      "The object holds what it is given (no method maps values); a chart asks for the scale on\n"
      "its colour channel, ``EncodingSpec(field, scale={\"type\": \"diverging\", ...})``.\n\n"
      "Parameters\n"
      "----------\n"
      "scheme : str, optional\n"
      "    A continuous scheme name (see ``ContinuousScheme.from_name``); not checked here.\n"
      "domain : sequence of float, optional\n"
      "    (lo, mid, hi); two numbers give their middle as mid; fewer than two give (0, 0.5, 1).\n"
      "domain_mid : float, optional\n"
      "    A midpoint given alone, kept beside the domain.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import DivergingScale\n"
      ">>> DivergingScale(scheme=\"rdbu\", domain=[-2, 6]).domain\n"
      "[-2.0, 2.0, 6.0]\n\n"
      "In a chart:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, EncodingSpec, render_svg\n"
      ">>> data = pa.table({\"x\": [1.0, 2.0, 3.0], \"y\": [2.0, 5.0, 3.0], \"d\": [-4.0, 0.5, 3.0]})\n"
      ">>> color = EncodingSpec(\"d\", scale={\"type\": \"diverging\", \"scheme\": \"rdbu\", \"domain\": [-5, 0, "
      "5]})\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\", color=color)\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))";
  static constexpr auto make = &scale::new_diverging_scale;
  static auto params() {
    return std::tuple{or_none<std::string>("scheme"), or_none<F64s>("domain"), or_none<double>("domain_mid")};
  }
  static inline PyMethodDef methods[] = {kMethodEnd};
  static inline PyGetSetDef getset[] = {
      prop<DivergingScale, &DivergingScale::scheme>("scheme", "The scheme name, or None."),
      prop<DivergingScale, &DivergingScale::domain>("domain", "The (lo, mid, hi) domain as a list, or None."),
      prop<DivergingScale, &DivergingScale::domain_mid>("domain_mid", "The midpoint given alone, or None."),
      kGetSetEnd,
  };
};

// Two numbers and n outputs give n bins of equal width: [0, 90] with three outputs has bins of 30
// and interior breaks at 30 and 60, so 50 falls in the second bin. Outputs are texts, so scale
// returns a str, or None for NaN.
template <>
struct ScaleClass<QuantizeScale> {
  static constexpr const char* name = "QuantizeScale";
  static constexpr const char* doc =
      "QuantizeScale(*, domain, range)\n--\n\n"
      "An interval cut into equal-width bins, one output text (typically a colour) per bin."
      "\n\n"
      "The object maps values itself (``scale``, ``thresholds``).\n\n"
      "Parameters\n"
      "----------\n"
      "domain : sequence of float\n"
      "    The interval (lo, hi): two numbers.\n"
      "range : sequence of str\n"
      "    One output per bin (at least one).\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import QuantizeScale\n"
      ">>> s = QuantizeScale(domain=[0, 90], range=[\"low\", \"mid\", \"high\"])\n"
      ">>> s.scale(50), s.thresholds()\n"
      "('mid', [30.0, 60.0])";
  static constexpr auto make = &scale::new_quantize_scale;
  static auto params() { return std::tuple{required<F64s>("domain"), required<Texts>("range")}; }
  // The breaks are offered through thresholds and there is no ticks method. A break list is
  // derived from the domain and the number of outputs, so it is a method here and not a stored
  // property.
  static inline PyMethodDef methods[] = {
      f64_row<QuantizeScale, &map_scale<QuantizeScale>, kScale, kX>(
          "scale($self, x)\n--\n\nThe output of the equal-width bin that holds x, or None for NaN."),
      noargs_row<QuantizeScale, &scale::thresholds>("thresholds", "thresholds($self)\n--\n\nThe interior break points."),
      nice_row<QuantizeScale>("nice($self)\n--\n\nA new scale equal to this one (no rounding)."),
      kMethodEnd,
  };
  static inline PyGetSetDef getset[] = {
      prop<QuantizeScale, &QuantizeScale::domain>("domain", "The interval [lo, hi]."),
      prop<QuantizeScale, &QuantizeScale::range>("range", "One output text per bin."),
      kGetSetEnd,
  };
};

// Counting the edges at or below a value gives its bin: for edges 0, 10 and 100, -5 has none and
// is bin 0, while 50 has two and is bin 2. Three edges therefore make four bins, numbered 0 to 3,
// and 100 itself belongs to bin 3.
template <>
struct ScaleClass<BinOrdinalScale> {
  static constexpr const char* name = "BinOrdinalScale";
  static constexpr const char* doc =
      "BinOrdinalScale(*, bins, scheme=None)\n--\n\n"
      "Explicit bin edges, each bin a colour of a scheme."
      "\n\n"
      "``scale`` gives a value's bin: the number of edges at or below it (0 below the first edge).\n\n"
      "Parameters\n"
      "----------\n"
      "bins : sequence of float\n"
      "    The bin edges, finite and strictly ascending (at least one).\n"
      "scheme : str, optional\n"
      "    The scheme name for the bin colours; not checked here.\n\n"
      "Example\n"
      "-------\n"
      ">>> from tarvex import BinOrdinalScale\n"
      ">>> s = BinOrdinalScale(bins=[0, 10, 100], scheme=\"blues\")\n"
      ">>> s.scale(-5), s.scale(50), s.num_bins\n"
      "(0, 2, 4)";
  static constexpr auto make = &scale::new_bin_ordinal_scale;
  static auto params() { return std::tuple{required<F64s>("bins"), or_none<std::string>("scheme")}; }
  static inline PyMethodDef methods[] = {
      f64_row<BinOrdinalScale, &map_scale<BinOrdinalScale>, kScale, kX>(
          "scale($self, x)\n--\n\nThe bin index of x (the number of edges <= x), or None for NaN."),
      noargs_row<BinOrdinalScale, &all_ticks<BinOrdinalScale>>("ticks", "ticks($self)\n--\n\nThe bin edges."),
      nice_row<BinOrdinalScale>("nice($self)\n--\n\nA new scale with the same bins and scheme."),
      kMethodEnd,
  };
  // num_bins is computed by an engine function and the other two are record members; prop accepts
  // both kinds, so the difference does not show in Python.
  static inline PyGetSetDef getset[] = {
      prop<BinOrdinalScale, &scale::num_bins>("num_bins", "The number of bins: edges plus one."),
      prop<BinOrdinalScale, &BinOrdinalScale::bins>("bins", "The bin edges, strictly ascending."),
      prop<BinOrdinalScale, &BinOrdinalScale::scheme>("scheme", "The scheme name for the bin colours, or None."),
      kGetSetEnd,
  };
};

// Goes through the same cls that wraps new instances, so the type handed out here is the one those
// instances have.
template <class R>
PyObject* type_object() {
  return ScaleBinding<R>::cls.lazy.get();
}

}  // namespace

// The templates above have internal linkage, so these named functions are how other source files
// reach the classes. They also cause each binding to be instantiated: a further scale needs its
// descriptor and a function of this kind.
PyObject* LinearScale_type_object() { return type_object<LinearScale>(); }
PyObject* LogScale_type_object() { return type_object<LogScale>(); }
PyObject* SymlogScale_type_object() { return type_object<SymlogScale>(); }
PyObject* TimeScale_type_object() { return type_object<TimeScale>(); }
PyObject* OrdinalScale_type_object() { return type_object<OrdinalScale>(); }
PyObject* ThresholdScale_type_object() { return type_object<ThresholdScale>(); }
PyObject* QuantileScale_type_object() { return type_object<QuantileScale>(); }
PyObject* PowScale_type_object() { return type_object<PowScale>(); }
PyObject* SqrtScale_type_object() { return type_object<SqrtScale>(); }
PyObject* BandScale_type_object() { return type_object<BandScale>(); }
PyObject* PointScale_type_object() { return type_object<PointScale>(); }
PyObject* SequentialScale_type_object() { return type_object<SequentialScale>(); }
PyObject* DivergingScale_type_object() { return type_object<DivergingScale>(); }
PyObject* QuantizeScale_type_object() { return type_object<QuantizeScale>(); }
PyObject* BinOrdinalScale_type_object() { return type_object<BinOrdinalScale>(); }

}  // namespace tvx::py
