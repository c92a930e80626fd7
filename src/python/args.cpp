/*
 * Binds the arguments of a Python call to parameter slots and converts single Python objects to
 * C++ values or to JSON text. A binder puts positional arguments into the slots first, then
 * keywords, then checks what is missing; the converters afterwards read one object each. Failure
 * is reported by a false or empty result with a Python exception set, which the caller passes on.
 * Converters given an argument name put it in front of a TypeError; list items are read without a
 * name, so that the list adds it once. JSON goes through Python's own json module, with a fallback
 * for numpy values, dates and spec objects, followed by a search for numbers that are not finite.
 */
#include "python/args.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <climits>
#include <cstring>
#include <limits>

#include "base/panic.hpp"
#include "json/value.hpp"
#include "python/spec_classes.hpp"
#include "python/transform_registry.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::py {

// Gives "Chart.save()" for cls "Chart" and func "save", and "save()" where cls is null.
std::string Params::full_name() const {
  std::string s;
  if (cls) {
    s += cls;
    s += '.';
  }
  s += func;
  s += "()";
  return s;
}

namespace {

Ref numpy_as_python(PyObject* obj);

// Joins names the way Python's own messages do: 'a' alone, 'a' and 'b' for two, 'a', 'b', and 'c'
// for three, with the comma before "and" only from three names on.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      if (names.size() == 2)
        s += " and ";
      else if (i + 1 == names.size())
        s += ", and ";
      else
        s += ", ";
    }
    s += '\'';
    s += names[i];
    s += '\'';
  }
  return s;
}

// The false result lets a binder raise and leave in one return statement.
bool type_error(const std::string& msg) {
  raise(PyExc_TypeError, msg);
  return false;
}

// Steps shared by both calling forms once the positional arguments are in place.
bool bind_keyword(const Params& p, const std::string& name, PyObject* value, Slots& out,
                  std::vector<std::string>& posonly_given) {
  // Slots hold the positional parameters first and the keyword-only ones after them, so
  // keyword-only parameter k sits at positional.size() + k. With 3 positional parameters, the
  // first keyword-only one is slot 3.
  for (size_t k = 0; k < p.kwonly.size(); ++k) {
    if (name == p.kwonly[k].name) {
      PyObject*& slot = out.at(p.positional.size() + k);
      if (slot) return type_error(p.full_name() + " got multiple values for argument '" + name + "'");
      slot = value;
      return true;
    }
  }
  for (size_t i = 0; i < p.positional.size(); ++i) {
    if (name == p.positional[i]) {
      // A positional-only name is collected instead of refused here, so that finish_binding can
      // list every such name in one message. Its value is not stored, and the binding fails later
      // because the list is not empty.
      if (static_cast<int>(i) < p.n_posonly) {
        posonly_given.push_back(name);
        return true;
      }
      PyObject*& slot = out.at(i);
      // A filled slot was set by a positional argument or an earlier keyword, as in f(1, a=2)
      // where a is the first parameter. This test needs slots that are null before binding starts.
      if (slot) return type_error(p.full_name() + " got multiple values for argument '" + name + "'");
      slot = value;
      return true;
    }
  }
  return type_error(p.full_name() + " got an unexpected keyword argument '" + name + "'");
}

// Checks the count before anything is stored, so the loops that copy positional arguments stay
// within the positional slots and never reach the keyword-only ones.
bool bind_positional(const Params& p, Py_ssize_t nargs, Slots& out) {
  const size_t npos = p.positional.size();
  if (static_cast<size_t>(nargs) <= npos) return true;
  // One argument too many with nargs of 1 means the function takes none: "takes 0 positional
  // arguments but 1 was given".
  std::string verb = nargs == 1 ? "was" : "were";
  // Optional positional parameters turn the count into a range: with 1 required of 2, three
  // arguments give "takes from 1 to 2 positional arguments but 3 were given".
  if (p.n_required < static_cast<int>(npos))
    return type_error(p.full_name() + " takes from " + std::to_string(p.n_required) + " to " +
                      std::to_string(npos) + " positional arguments but " + std::to_string(nargs) + " " +
                      verb + " given");
  return type_error(p.full_name() + " takes " + std::to_string(npos) + " positional arguments but " +
                    std::to_string(nargs) + " " + verb + " given");
}

// Runs after all keywords are bound, since only then does a null slot mean that an argument was
// not given. Misused positional-only names come first: their slots were left null, and the
// missing-argument message would otherwise hide the real cause.
bool finish_binding(const Params& p, Slots& out, const std::vector<std::string>& posonly_given) {
  if (!posonly_given.empty())
    return type_error(p.full_name() +
                      " got some positional-only arguments passed as keyword arguments: " +
                      quoted_list(posonly_given));
  std::vector<std::string> missing;
  for (int i = 0; i < p.n_required; ++i)
    if (!out[i]) missing.push_back(p.positional[i]);
  if (!missing.empty())
    return type_error(p.full_name() + " missing " + std::to_string(missing.size()) +
                      " required positional " + (missing.size() == 1 ? "argument" : "arguments") +
                      ": " + quoted_list(missing));
  // `missing` is empty again at this point, because any missing positional argument has already
  // returned.
  for (size_t k = 0; k < p.kwonly.size(); ++k)
    if (p.kwonly[k].required && !out[p.positional.size() + k]) missing.push_back(p.kwonly[k].name);
  if (!missing.empty())
    return type_error(p.full_name() + " missing " + std::to_string(missing.size()) +
                      " required keyword " + (missing.size() == 1 ? "argument" : "arguments") + ": " +
                      quoted_list(missing));
  return true;
}

bool keyword_name(PyObject* key, std::string& out) {
  if (!PyUnicode_Check(key) || !utf8_of(key, out)) {
    PyErr_Clear();
    Ref r = Ref::steal(PyObject_Repr(key));
    out.clear();
    if (!r || !utf8_of(r.get(), out)) {
      PyErr_Clear();
      out = "<non-utf8 keyword>";
    }
    return false;
  }
  return true;
}

}  // namespace

// Binds a call in CPython's fastcall form: `args` holds nargs positional values followed directly
// by the keyword values, in the order of the names in `kwnames`. The slots receive the pointers as
// they are, with no reference taken, so they are valid only while the caller keeps the arguments
// alive.
bool bind_fastcall(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Slots& out) {
  if (!bind_positional(p, nargs, out)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) out.at(i) = args[i];
  std::vector<std::string> posonly_given;
  if (kwnames) {
    Py_ssize_t nk = PyTuple_Size(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k) {
      std::string name;
      if (!keyword_name(PyTuple_GetItem(kwnames, k), name))
        return type_error(p.full_name() + " got an unexpected keyword argument '" + name + "'");
      // With 2 positional values, the value of keyword 0 is args[2].
      if (!bind_keyword(p, name, args[nargs + k], out, posonly_given)) return false;
    }
  }
  return finish_binding(p, out, posonly_given);
}

// Binds a call in the tuple-and-dict form, where either object may be null. PyTuple_GetItem and
// PyDict_Next give borrowed references, so the slots depend on `args` and `kwargs` staying alive.
bool bind_tuple_dict(const Params& p, PyObject* args, PyObject* kwargs, Slots& out) {
  Py_ssize_t nargs = args ? PyTuple_Size(args) : 0;
  if (!bind_positional(p, nargs, out)) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) out.at(i) = PyTuple_GetItem(args, i);
  std::vector<std::string> posonly_given;
  if (kwargs) {
    Py_ssize_t pos = 0;
    PyObject* key;
    PyObject* value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      std::string name;
      if (!keyword_name(key, name))
        return type_error(p.full_name() + " got an unexpected keyword argument '" + name + "'");
      if (!bind_keyword(p, name, value, out, posonly_given)) return false;
    }
  }
  return finish_binding(p, out, posonly_given);
}

// None is named by its value, other objects by their type: "'None' is not an instance of 'str'"
// but "'int' object is not an instance of 'str'".
std::string downcast_message(PyObject* obj, std::string_view expected) {
  if (obj == Py_None) return "'None' is not an instance of '" + std::string(expected) + "'";
  return "'" + type_qualname(obj) + "' object is not an instance of '" + std::string(expected) + "'";
}

PyObject* raise_downcast(PyObject* obj, std::string_view expected) {
  return raise(PyExc_TypeError, downcast_message(obj, expected));
}

// Replaces a pending TypeError by a new one whose text begins with the argument's name, such as
// "argument 'x': must be real number, not str". Other exception types, and calls with a null name,
// leave the pending error unchanged.
void add_argument_prefix(const char* argname) {
  if (!argname || !PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyObject *type, *value, *tb;
  // Fetching takes the error out of the interpreter and hands over its three references.
  // PyObject_Str below can run Python code, which must not start with an exception pending.
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
  std::string msg;
  Ref s = Ref::steal(v ? PyObject_Str(v.get()) : nullptr);
  if (!s || !utf8_of(s.get(), msg)) {
    PyErr_Clear();
    msg = "<unprintable error>";
  }
  Ref text = new_str(std::string("argument '") + argname + "': " + msg);
  Ref fresh = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_TypeError, text.get(), nullptr));
  if (!fresh) return;
  // The new exception would lose the `__cause__` of the old one, so it is carried over.
  // PyException_SetCause takes over the reference, which is why `cause` is a raw pointer and not a
  // Ref.
  if (v) {
    PyObject* cause = PyException_GetCause(v.get());  // new reference or NULL
    if (cause) PyException_SetCause(fresh.get(), cause);  // steals
  }
  PyErr_SetObject(PyExc_TypeError, fresh.get());
}

// Describes a refused value for a message: None, Booleans and numbers by their value, a str as
// quoted text, anything else by its type with an article, as in "a dict" or "an OrderedDict". Long
// texts are cut.
std::string given_text(PyObject* o) {
  if (o == Py_None) return "None";
  if (o == Py_True) return "True";
  if (o == Py_False) return "False";
  std::string text;
  if (PyUnicode_Check(o)) {
    if (!utf8_of(o, text)) PyErr_Clear();
    return "the text '" + json::echo_cut(text) + "'";
  }
  // A number whose repr fails, as for an int past Python's digit limit, falls through to the type
  // name.
  if (PyLong_Check(o) || PyFloat_Check(o)) {
    Ref r = Ref::steal(PyObject_Repr(o));
    if (r && utf8_of(r.get(), text)) return json::echo_cut(text);
    PyErr_Clear();
  }
  const std::string type = type_qualname(o);
  const bool vowel = !type.empty() && std::string_view("aeiouAEIOU").find(type[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + type;
}

// Raises a TypeError such as "width: expected a number; got the text 'abc'" and returns false for
// the caller to pass on.
bool refuse_given(std::string_view place, std::string_view takes, PyObject* given) {
  raise(PyExc_TypeError, std::string(place) + ": expected " + std::string(takes) + "; got " + given_text(given));
  return false;
}

static bool fail_prefixed(const char* argname) {
  add_argument_prefix(argname);
  return false;
}

// Accepts a str or an instance of a subclass; nothing else is converted by calling str() on it.
bool to_text(PyObject* o, const char* argname, std::string& out) {
  if (!PyUnicode_Check(o)) {
    raise_downcast(o, "str");
    return fail_prefixed(argname);
  }
  if (!utf8_of(o, out)) return fail_prefixed(argname);
  return true;
}

// Takes True, False and numpy's own Boolean scalar. Truthiness is not enough: 1, "yes" or an empty
// list is refused.
bool to_bool(PyObject* o, const char* argname, bool& out) {
  if (o == Py_True || o == Py_False) {
    out = (o == Py_True);
    return true;
  }
  PyObject* tp = reinterpret_cast<PyObject*>(Py_TYPE(o));
  Ref mod = Ref::steal(PyObject_GetAttrString(tp, "__module__"));
  Ref name = Ref::steal(PyObject_GetAttrString(tp, "__name__"));
  // A failed attribute lookup leaves an exception set, which must be gone before further calls;
  // the null Ref is enough to skip the numpy branch.
  PyErr_Clear();
  std::string m, n;
  // The type is recognised by its module and name, so numpy need not be imported or linked. Its
  // Boolean type has gone by both "bool" and "bool_".
  if (mod && name && PyUnicode_Check(mod.get()) && PyUnicode_Check(name.get()) && utf8_of(mod.get(), m) &&
      utf8_of(name.get(), n) && m == "numpy" && (n == "bool" || n == "bool_")) {
    auto nb_bool = reinterpret_cast<inquiry>(PyType_GetSlot(Py_TYPE(o), Py_nb_bool));
    if (!nb_bool) {
      raise(PyExc_TypeError, "object of type '" + type_qualname(o) + "' does not define a '__bool__' conversion");
      return fail_prefixed(argname);
    }
    int r = nb_bool(o);
    if (r < 0) return fail_prefixed(argname);
    out = r != 0;
    return true;
  }
  PyErr_Clear();
  raise_downcast(o, "bool");
  return fail_prefixed(argname);
}

// Reads anything PyFloat_AsDouble accepts, which includes ints and objects with `__float__` or
// `__index__`, but not a str. NaN and infinities pass.
bool to_f64(PyObject* o, const char* argname, double& out) {
  double v = PyFloat_AsDouble(o);
  // -1.0 is both a legal value and the error return, so only a pending exception tells them apart.
  // The integer readers below test -1 the same way.
  if (v == -1.0 && PyErr_Occurred()) return fail_prefixed(argname);
  out = v;
  return true;
}

namespace {

// An integer out of the range a parameter takes: the pending OverflowError (if any) becomes
// "argument '{name}': expected an integer from {lo} to {hi}, got {value}" (the value cut).
template <class Int>
bool out_of_range(PyObject* o, const char* argname) {
  // PyObject_Str must not be called while the OverflowError is still set.
  PyErr_Clear();
  std::string value;
  Ref r = Ref::steal(PyObject_Str(o));
  if (!r || !utf8_of(r.get(), value)) {
    PyErr_Clear();  // (past the digits Python prints)
    value = "an integer too large to print";
  }
  std::string s = argname ? "argument '" + std::string(argname) + "': " : std::string();
  // The 8-bit limits are promoted to int by std::to_string and print as digits: for int8_t the
  // text reads "from -128 to 127".
  s += "expected an integer from " + std::to_string(std::numeric_limits<Int>::min()) + " to " +
       std::to_string(std::numeric_limits<Int>::max()) + ", got " + json::echo_cut(value);
  raise(PyExc_ValueError, s);
  return false;
}

}  // namespace

// A negative int and one above the maximum both end as an OverflowError in the conversion, and so
// get the range message: -1 gives "expected an integer from 0 to 18446744073709551615, got -1".
bool to_u64(PyObject* o, const char* argname, uint64_t& out) {
  // PyLong_AsUnsignedLongLong takes only real ints, so objects with `__index__`, such as numpy
  // integers, are turned into one first. A float has no `__index__` and is refused with a
  // TypeError.
  Ref idx = Ref::steal(PyNumber_Index(o));
  if (!idx) return fail_prefixed(argname);
  unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) return out_of_range<uint64_t>(idx.get(), argname);
    return fail_prefixed(argname);
  }
  out = v;
  return true;
}

// No separate index step is needed here, as PyLong_AsLongLong calls `__index__` itself.
bool to_i64(PyObject* o, const char* argname, int64_t& out) {
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) return out_of_range<int64_t>(o, argname);
    return fail_prefixed(argname);
  }
  out = v;
  return true;
}

template <class Int>
bool to_narrow_int(PyObject* o, const char* argname, Int& out) {
  long v = PyLong_AsLong(o);
  if (v == -1 && PyErr_Occurred()) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) return out_of_range<Int>(o, argname);
    return fail_prefixed(argname);
  }
  // The upper limit is compared as unsigned because that of uint32_t does not fit a 32-bit long.
  // The v > 0 test keeps negative numbers out of that comparison, where -5 would become a huge
  // value and be refused for int8_t. For uint8_t, 300 > 255 goes to out_of_range.
  if (v < static_cast<long>(std::numeric_limits<Int>::min()) ||
      (v > 0 && static_cast<unsigned long>(v) > static_cast<unsigned long>(std::numeric_limits<Int>::max())))
    return out_of_range<Int>(o, argname);
  out = static_cast<Int>(v);
  return true;
}
// The template's body is in this source file, so other files can link only to the widths
// instantiated here; a new width needs its own line.
template bool to_narrow_int<int8_t>(PyObject*, const char*, int8_t&);
template bool to_narrow_int<uint8_t>(PyObject*, const char*, uint8_t&);
template bool to_narrow_int<int16_t>(PyObject*, const char*, int16_t&);
template bool to_narrow_int<uint16_t>(PyObject*, const char*, uint16_t&);
template bool to_narrow_int<int32_t>(PyObject*, const char*, int32_t&);
template bool to_narrow_int<uint32_t>(PyObject*, const char*, uint32_t&);

namespace {
// Reads each item through `conv` and appends it to `out`, which is not emptied first and keeps the
// items read so far on failure. `conv` reports an error by returning false with the exception set,
// and the argument's name is added here.
template <class T, class Conv>
bool to_list(PyObject* o, const char* argname, std::vector<T>& out, Conv conv) {
  // A str is itself a sequence, so "abc" would otherwise be read as the three items "a", "b" and
  // "c".
  if (PyUnicode_Check(o)) {
    raise(PyExc_TypeError, "a str is not accepted as a sequence of items");
    return fail_prefixed(argname);
  }
  if (!PySequence_Check(o)) {
    raise_downcast(o, "Sequence");
    return fail_prefixed(argname);
  }
  // The size only serves to reserve memory. An object that cannot tell its size is still read
  // through its iterator, so that error is dropped.
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0)
    PyErr_Clear();
  else
    out.reserve(static_cast<size_t>(n));
  Ref it = Ref::steal(PyObject_GetIter(o));
  if (!it) return fail_prefixed(argname);
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    T v{};
    if (!conv(item.get(), v)) return fail_prefixed(argname);
    out.push_back(std::move(v));
  }
  // PyIter_Next returns null at the end and on an error alike; without this check, an iterator
  // that raised halfway would pass as a shorter list.
  if (PyErr_Occurred()) return fail_prefixed(argname);
  return true;
}
}  // namespace

bool to_text_list(PyObject* o, const char* argname, std::vector<std::string>& out) {
  return to_list<std::string>(o, argname, out, [](PyObject* i, std::string& v) { return to_text(i, nullptr, v); });
}

namespace {

// Whether a Python str equals `text` (false, with no error set, for anything else).
bool str_is(PyObject* s, const char* text) {
  if (!s || !PyUnicode_Check(s)) return false;
  const int eq = PyUnicode_CompareWithASCIIString(s, text);
  return eq == 0;
}

bool attr_is(PyObject* o, const char* name, const char* text) {
  Ref a = Ref::steal(PyObject_GetAttrString(o, name));
  if (!a) {
    PyErr_Clear();
    return false;
  }
  return str_is(a.get(), text);
}

// The values of a one-dimensional numpy.ndarray of little-endian float64 (the exact type, not
// a subclass), read from its bytes at once: each item would convert to exactly its value.
// False, with no error set, for anything else, which then goes item by item.
bool numpy_f64_values(PyObject* o, std::vector<double>& out) {
  // The bytes are copied without swapping, which gives the right numbers only where the machine's
  // own order is little-endian.
  if constexpr (std::endian::native != std::endian::little) return false;
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(o));
  if (!attr_is(type, "__module__", "numpy") || !attr_is(type, "__name__", "ndarray")) return false;
  Ref ndim = Ref::steal(PyObject_GetAttrString(o, "ndim"));
  if (!ndim || !PyLong_Check(ndim.get()) || PyLong_AsLong(ndim.get()) != 1) {
    PyErr_Clear();
    return false;
  }
  Ref dtype = Ref::steal(PyObject_GetAttrString(o, "dtype"));
  if (!dtype || !attr_is(dtype.get(), "str", "<f8")) {
    PyErr_Clear();
    return false;
  }
  // tobytes writes the items in logical order, so a stepped or reversed view such as a[::-1] comes
  // out as the caller sees it, which its raw buffer would not give.
  Ref bytes = Ref::steal(PyObject_CallMethod(o, "tobytes", nullptr));
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (!bytes || !PyBytes_Check(bytes.get()) || PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0 ||
      size % static_cast<Py_ssize_t>(sizeof(double)) != 0) {
    PyErr_Clear();
    return false;
  }
  out.resize(static_cast<size_t>(size) / sizeof(double));
  // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (size > 0) std::memcpy(out.data(), data, static_cast<size_t>(size));
  return true;
}

}  // namespace

// Tries the bulk copy first; that attempt leaves no error behind and `out` untouched when it
// declines, so the slower reading can start afresh.
bool to_f64_list(PyObject* o, const char* argname, std::vector<double>& out) {
  if (numpy_f64_values(o, out)) return true;
  return to_list<double>(o, argname, out, [](PyObject* i, double& v) { return to_f64(i, nullptr, v); });
}

// Whether an item that failed to read as a number (its error set) is one of Python's missing
// values besides None: pandas' NA, or the item a numpy masked array gives for a masked value.
// The error is cleared where it is one, else kept.
bool missing_marker(PyObject* i) {
  PyObject *error_type, *error, *trace;
  // The caller's error is set aside while attributes are looked up, because those lookups may set
  // and clear errors of their own.
  PyErr_Fetch(&error_type, &error, &trace);
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(i));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  std::string m;
  const bool known = module && utf8_of(module.get(), m);
  PyErr_Clear();
  const bool marker = known && ((m.starts_with("pandas") && attr_is(type, "__name__", "NAType")) ||
                                (m.starts_with("numpy.ma") && attr_is(type, "__name__", "MaskedConstant")));
  if (!marker) {
    // PyErr_Restore takes the three references back, so they are released by hand only on the
    // other path, where the error is dropped.
    PyErr_Restore(error_type, error, trace);
    return false;
  }
  Py_XDECREF(error_type);
  Py_XDECREF(error);
  Py_XDECREF(trace);
  return true;
}

// Reads numbers that matter only by their order. While each integer fits a double exactly, the
// values come back as they are; once one does not, all of them are replaced by ranks that keep the
// exact order and ties. For example, 9007199254740993 and 9007199254740992 read as the same
// double, but get ranks 1 and 0. `out` must be empty on entry, since its positions are matched
// with those in `items`.
bool to_f64_order_list(PyObject* o, const char* argname, std::vector<double>& out) {
  if (numpy_f64_values(o, out)) return true;
  std::vector<Ref> items;  // each item as a Python int (integers, read exactly) or float
  bool inexact = false;
  const bool read = to_list<double>(o, argname, out, [&](PyObject* i, double& v) {
    const auto missing = [&] {  // left out as NaN is
      v = std::numeric_limits<double>::quiet_NaN();
      // Each path that succeeds adds exactly one entry to `items`, missing values included, so
      // that items[i] belongs to out[i].
      items.push_back(Ref::steal(PyFloat_FromDouble(v)));
      return static_cast<bool>(items.back());
    };
    if (i == Py_None) return missing();
    Ref exact;
    // Integers are kept as Python ints beside their double, as the double alone cannot show
    // whether digits were lost.
    if (!PyFloat_Check(i) && PyIndex_Check(i)) {
      exact = Ref::steal(PyNumber_Index(i));
      // An object may offer `__index__` and still fail in it; it counts as NaN if it is a missing
      // value, else its error stands.
      if (!exact) return missing_marker(i) && missing();
    }
    // When `exact` is set, the failure means an int too large for any double; that is an error and
    // never a missing value.
    if (!to_f64(exact ? exact.get() : i, nullptr, v)) return !exact && missing_marker(i) && missing();
    if (exact) {
      Ref back = Ref::steal(PyFloat_FromDouble(v));
      // Python compares an int with a float exactly, so converting the double back and testing
      // equality shows whether rounding changed the number. 9007199254740993 comes back as
      // 9007199254740992.0 and sets `inexact`.
      const int same = back ? PyObject_RichCompareBool(exact.get(), back.get(), Py_EQ) : -1;
      if (same < 0) return false;
      inexact = inexact || same == 0;
      items.push_back(std::move(exact));
    } else {
      items.push_back(Ref::steal(PyFloat_FromDouble(v)));
      if (!items.back()) return false;
    }
    return true;
  });
  if (!read || !inexact) return read;
  // NaN positions stay out of the sort and keep their NaN. NaN compares false with everything,
  // which would break the ordering std::stable_sort requires.
  std::vector<size_t> order;
  for (size_t i = 0; i < out.size(); ++i)
    if (!std::isnan(out[i])) order.push_back(i);
  // (an int and a float, or two ints, compare exactly and without error)
  const auto less = [&](size_t a, size_t b) {
    return PyObject_RichCompareBool(items[a].get(), items[b].get(), Py_LT) == 1;
  };
  std::stable_sort(order.begin(), order.end(), less);
  double rank = 0.0;
  for (size_t k = 0; k < order.size(); ++k) {
    // The rank rises only on a strict increase, so equal numbers share one. For 9007199254740993,
    // 5, 9007199254740992, 5 the sorted positions are 1, 3, 2, 0, and `out` becomes 2, 0, 1, 0.
    if (k > 0 && less(order[k - 1], order[k])) rank += 1.0;
    out[order[k]] = rank;
  }
  return true;
}

// A numpy array is turned into a list and read by one further call. A numpy scalar converts to
// something other than a list, so the original object goes on to the type check and is refused
// there.
bool to_f64_pair_tuple(PyObject* o, const char* argname, std::pair<double, double>& out) {
  // (a numpy array of two numbers is the list of them)
  if (Ref items = numpy_as_python(o); items && PyList_Check(items.get())) return to_f64_pair_tuple(items.get(), argname, out);
  // An empty result from numpy_as_python has two meanings; a pending error says that numpy's own
  // call failed, not that the object is no numpy value.
  if (PyErr_Occurred()) return false;
  // (a pair is a tuple or a list of two numbers: a list is how JSON and many callers write one)
  const bool list = PyList_Check(o);
  if (!list && !PyTuple_Check(o)) {
    raise_downcast(o, "tuple");
    return fail_prefixed(argname);
  }
  const Py_ssize_t n = list ? PyList_Size(o) : PyTuple_Size(o);
  if (n != 2) {
    raise(PyExc_ValueError, std::string("expected tuple of length 2, but got ") + (list ? "list" : "tuple") +
                                " of length " + std::to_string(n));
    return false;
  }
  // `out.first` is already written when the second number fails, so `out` is of use only after a
  // true result.
  if (!to_f64(list ? PyList_GetItem(o, 0) : PyTuple_GetItem(o, 0), argname, out.first)) return false;
  return to_f64(list ? PyList_GetItem(o, 1) : PyTuple_GetItem(o, 1), argname, out.second);
}

// Takes any sequence of length 2, not just a tuple or list. A two-character str passes the length
// check but fails at its first item, which is no number.
bool to_f64_pair_seq(PyObject* o, const char* argname, std::pair<double, double>& out) {
  if (!PySequence_Check(o)) {
    raise_downcast(o, "Sequence");
    return fail_prefixed(argname);
  }
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0) return fail_prefixed(argname);
  if (n != 2) {
    raise(PyExc_ValueError, "expected a sequence of length 2 (got " + std::to_string(n) + ")");
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    // PySequence_GetItem returns a new reference, unlike the list and tuple getters above, so the
    // item has to be owned here.
    Ref item = Ref::steal(PySequence_GetItem(o, i));
    if (!item) return fail_prefixed(argname);
    if (!to_f64(item.get(), argname, i == 0 ? out.first : out.second)) return false;
  }
  return true;
}

// Instances of dict subclasses pass as well.
bool check_dict(PyObject* o, const char* argname) {
  if (PyDict_Check(o)) return true;
  raise_downcast(o, "dict");
  return fail_prefixed(argname);
}

namespace {

// Whether `obj` is an instance of numpy's `name` (false, with no error set, when numpy is not
// loaded: a value of numpy's comes only once it is).
bool numpy_instance(PyObject* obj, const char* name) {
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  PyObject* numpy = modules ? PyDict_GetItemString(modules, "numpy") : nullptr;  // borrowed
  if (!numpy) return false;
  Ref type = Ref::steal(PyObject_GetAttrString(numpy, name));
  const int is = type ? PyObject_IsInstance(obj, type.get()) : -1;
  if (is < 0) PyErr_Clear();
  return is == 1;
}

// A numpy value as the Python value it stands for: a scalar as the Python number or Boolean it
// holds, a datetime64 as its ISO 8601 text (NaT, no instant, as None), an array as the list of
// its items (a 0-d array as its one item). An empty Ref, with no error set, for any other value;
// with the error set when numpy's own call fails.
Ref numpy_as_python(PyObject* obj) {
  // This test must come before the one for `generic`, which is a base class of datetime64: item()
  // would give a datetime, or a bare integer for nanosecond units, instead of ISO text.
  if (numpy_instance(obj, "datetime64")) {
    Ref numpy = Ref::steal(PyImport_ImportModule("numpy"));
    Ref nat = numpy ? Ref::steal(PyObject_CallMethod(numpy.get(), "isnat", "O", obj)) : Ref();
    if (!nat) return Ref();
    if (PyObject_IsTrue(nat.get()) == 1) return Ref::borrow(Py_None);
    return Ref::steal(PyObject_CallMethod(numpy.get(), "datetime_as_string", "O", obj));
  }
  if (numpy_instance(obj, "generic")) return Ref::steal(PyObject_CallMethod(obj, "item", nullptr));
  if (numpy_instance(obj, "ndarray")) {
    Ref ndim = Ref::steal(PyObject_GetAttrString(obj, "ndim"));
    if (!ndim) return Ref();
    if (PyLong_Check(ndim.get()) && PyLong_AsLong(ndim.get()) == 0) {
      // A 0-d array cannot be iterated, so its one item is taken with the empty tuple as index, as
      // in a[()].
      Ref empty = Ref::steal(PyTuple_New(0));
      return empty ? Ref::steal(PyObject_GetItem(obj, empty.get())) : Ref();
    }
    // Only the outer dimension is unpacked: the list holds numpy scalars, or smaller arrays for a
    // 2-d input, which the user of the list has to convert in turn.
    return Ref::steal(PySequence_List(obj));
  }
  return Ref();
}

// json.dumps's `default`: the values a caller gives in Python's own forms where the JSON form
// takes a number, a list, a text or a dict: numpy's scalars and arrays (numpy_as_python; the
// items of an array are read so again), a date or a datetime (its ISO 8601 text, as a time axis
// places it), a transform object and an EncodingSpec (their JSON forms, as transforms_json and a
// layer's encoding write them). Anything else is refused as json.dumps refuses it.
PyObject* dumps_default(PyObject*, PyObject* obj) {
  Ref datetime = Ref::steal(PyImport_ImportModule("datetime"));
  if (!datetime) return nullptr;
  Ref date_type = Ref::steal(PyObject_GetAttrString(datetime.get(), "date"));
  if (!date_type) return nullptr;
  // datetime is a subclass of date, so this one test covers both.
  const int is_date = PyObject_IsInstance(obj, date_type.get());
  if (is_date < 0) return nullptr;
  if (is_date) return PyObject_CallMethod(obj, "isoformat", nullptr);
  if (Ref value = numpy_as_python(obj)) return value.release();
  if (PyErr_Occurred()) return nullptr;
  spec::TransformSpec t;
  if (transform_of(obj, t)) {
    std::string text;
    spec::write_transform(text, t);
    // json.dumps encodes whatever object this function returns; returning the JSON text itself
    // would write it as one quoted string, so it is parsed into Python values first.
    return json_loads(text).release();
  }
  if (spec::EncodingSpec e; encoding_spec_of(obj, e)) return json_loads(spec::encoding_spec_to_json(e)).release();
  std::string type = type_qualname(obj);
  PyErr_SetString(PyExc_TypeError, ("Object of type " + type + " is not JSON serializable").c_str());
  return nullptr;
}

// The function object made from this entry keeps a pointer to it, so it needs static lifetime.
PyMethodDef g_dumps_default{"default", dumps_default, METH_O, nullptr};

}  // namespace

// Calls json.dumps(obj, default=dumps_default) and returns its str, or an empty Ref with the error
// set. NaN and infinities are written as bare words that are not valid JSON, which is why
// json_dumps_arg searches for them afterwards.
Ref json_dumps(PyObject* obj) {
  Ref json = Ref::steal(PyImport_ImportModule("json"));
  if (!json) return Ref();
  Ref dumps = Ref::steal(PyObject_GetAttrString(json.get(), "dumps"));
  if (!dumps) return Ref();
  Ref fallback = Ref::steal(PyCFunction_New(&g_dumps_default, nullptr));
  if (!fallback) return Ref();
  Ref args = Ref::steal(PyTuple_Pack(1, obj));
  Ref kwargs = Ref::steal(PyDict_New());
  if (!args || !kwargs || PyDict_SetItemString(kwargs.get(), "default", fallback.get()) < 0) return Ref();
  return Ref::steal(PyObject_Call(dumps.get(), args.get(), kwargs.get()));
}

namespace {

// "['axis']['label_angle']", "[0]": the keys and indices down to a value, cut for messages.
std::string item_path(const std::vector<std::string>& path) {
  std::string s;
  for (const auto& p : path) s += "[" + p + "]";
  return json::echo_cut(s);
}

// The first number json_dumps_arg refuses (one that is not finite), as its message (the
// argument's name first), or none. (Called on a value json.dumps wrote: its nesting is within
// what Python's own recursion allows.)
std::optional<std::string> dumps_fault(PyObject* o, const char* name, std::vector<std::string>& path) {
  // A numpy value is searched in its Python form. The comparison with `o` stops endless recursion
  // where a conversion returns the object itself.
  if (Ref value = numpy_as_python(o); value && value.get() != o) return dumps_fault(value.get(), name, path);
  PyErr_Clear();
  if (PyFloat_Check(o)) {
    const double v = PyFloat_AsDouble(o);
    if (std::isfinite(v)) return std::nullopt;
    // For an infinite label_angle inside axis and an argument named config, this gives "config:
    // ['axis']['label_angle'] must be a finite number, got inf".
    return std::string(name) + ": " + (path.empty() ? std::string("the value") : item_path(path)) +
           " must be a finite number, got " + (std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
  }
  if (PyDict_Check(o)) {
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(o, &pos, &k, &v)) {
      Ref r = Ref::steal(PyObject_Repr(k));
      std::string key;
      if (!r || !utf8_of(r.get(), key)) {
        PyErr_Clear();
        key = "?";
      }
      // `path` grows before each descent and shrinks after it, so it names the place of the value
      // being looked at. When a fault is found it is left as it is, because the message has been
      // built by then.
      path.push_back(json::echo_cut(key));
      if (auto f = dumps_fault(v, name, path)) return f;
      path.pop_back();
    }
  } else if (PyList_Check(o) || PyTuple_Check(o)) {
    const bool list = PyList_Check(o);
    const Py_ssize_t n = list ? PyList_Size(o) : PyTuple_Size(o);
    for (Py_ssize_t i = 0; i < n; ++i) {
      path.push_back(std::to_string(i));
      if (auto f = dumps_fault(list ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i), name, path)) return f;
      path.pop_back();
    }
  }
  return std::nullopt;
}

}  // namespace

// Writes an argument as JSON text and refuses numbers that are not finite. The text is made first
// on purpose: json.dumps fails on circular or too deeply nested values, so the recursive search in
// dumps_fault runs only on values where it will end.
Ref json_dumps_arg(PyObject* obj, const char* name) {
  Ref text = json_dumps(obj);
  if (!text) {
    // (nested past Python's recursion limit: said as a ValueError naming the argument)
    if (PyErr_ExceptionMatches(PyExc_RecursionError)) {
      PyObject *type, *value, *tb;
      PyErr_Fetch(&type, &value, &tb);
      PyErr_NormalizeException(&type, &value, &tb);
      Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
      std::string why;
      Ref str = Ref::steal(v ? PyObject_Str(v.get()) : nullptr);
      if (!str || !utf8_of(str.get(), why) || why.empty()) {
        PyErr_Clear();
        why = "maximum recursion depth exceeded";
      }
      raise(PyExc_ValueError, std::string(name) + ": nested too deep to be written as JSON (" + json::echo_cut(why) + ")");
      return Ref();
    }
    // Only a TypeError gains the argument's name; a ValueError, such as the one for a circular
    // reference, passes through unchanged.
    add_argument_prefix(name);
    return text;
  }
  std::vector<std::string> path;
  if (auto fault = dumps_fault(obj, name, path)) {
    raise(PyExc_ValueError, *fault);
    return Ref();
  }
  return text;
}

// Parses JSON text into Python objects with json.loads; an empty Ref means that an exception is
// set.
Ref json_loads(std::string_view text) {
  Ref json = Ref::steal(PyImport_ImportModule("json"));
  if (!json) return Ref();
  Ref loads = Ref::steal(PyObject_GetAttrString(json.get(), "loads"));
  if (!loads) return Ref();
  Ref s = new_str(text);
  return Ref::steal(PyObject_CallFunctionObjArgs(loads.get(), s.get(), nullptr));
}

// `found` is false both for an absent key and for a failed lookup; only the second leaves an
// exception set, so a caller that must tell them apart checks for one.
Ref dict_get_item(PyObject* dict, const char* key, bool& found) {
  Ref k = new_str(key);
  PyObject* v = PyDict_GetItemWithError(dict, k.get());
  found = v != nullptr;
  return Ref::borrow(v);
}

bool dict_set_n_tied_both(PyObject* dict, uint64_t count) {
  Ref value = Ref::steal(PyLong_FromUnsignedLongLong(count));
  if (!value) return false;
  // PyDict_SetItemString takes its own reference, so `value` still releases the one made here.
  return PyDict_SetItemString(dict, "n_tied_both", value.get()) == 0;
}

}  // namespace tvx::py
