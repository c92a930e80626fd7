// The colour scheme class ContinuousScheme and the module function Gradient.
//
// ContinuousScheme has no constructor (the type forbids instantiation): instances come
// from ContinuousScheme.from_name, ContinuousScheme.reversed and Gradient. It has no
// equality slot, so instances compare and hash by identity.
#include <string>
#include <utility>
#include <vector>

#include "color/scheme.hpp"
#include "python/args.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"

namespace tvx::py {
namespace {

using color::ContinuousScheme;

// Gives Python the ContinuousScheme class and the Gradient function that builds one from stops.
// Arguments are bound into slots and converted to C++ values before the colour library is called.
// The library's answer is then wrapped in a new Python object, and a failed Result becomes a
// ValueError with the library's message. g_scheme is the shared link: it borrows the C++ value out
// of a receiver and wraps new values. The forward declaration is needed because the spec points to
// the method table, whose functions use g_scheme, which in turn needs the spec.
const ClassSpec& scheme_spec();
// Holds the address of the function and not a finished spec, so nothing here depends on the order
// in which static objects are initialised.
PyClass<ContinuousScheme> g_scheme("ContinuousScheme", &scheme_spec);

// Takes the Result as an rvalue so that the scheme is moved, not copied, into the Python object.
PyObject* wrap_scheme(Result<ContinuousScheme>&& r) {
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return g_scheme.wrap(std::move(r).value());
}

PyObject* scheme_repr(PyObject* self) {
  // The borrow lasts until the function returns, so *b stays valid while color::repr reads it.
  Borrow<ContinuousScheme> b;
  if (!g_scheme.borrow(self, nullptr, b)) return nullptr;
  return new_str(color::repr(*b)).release();
}

// Static method: no receiver.
PyObject* scheme_from_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{"ContinuousScheme", "from_name", {"name"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  std::string name;
  if (!to_text(s[0], "name", name)) return nullptr;
  return wrap_scheme(ContinuousScheme::from_name(name));
}

PyObject* scheme_reversed(PyObject* self) {
  Borrow<ContinuousScheme> b;
  if (!g_scheme.borrow(self, nullptr, b)) return nullptr;
  ContinuousScheme r = b->reversed();
  // r is a value of its own, so the borrow of self can end here. Creating the new object then runs
  // with no borrow outstanding.
  b.reset();
  return g_scheme.wrap(std::move(r));
}

// CPython takes the part of each doc string before "--" as the signature and shows the rest as the
// help text. The table must have static storage, since the type keeps pointing to it, and the null
// row marks its end.
PyMethodDef g_scheme_methods[] = {
    {"from_name", as_cfunction<&scheme_from_name>(), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_name(name)\n--\n\nThe built-in colour map of that name (ASCII case is ignored)."},
    {"reversed", as_noargs_cfunction<&scheme_reversed>(), METH_NOARGS,
     "reversed($self)\n--\n\nA new scheme that reads this one backwards."},
    {nullptr, nullptr, 0, nullptr},
};

const ClassSpec& scheme_spec() {
  // Built on the first call and shared afterwards. The instance size and dealloc must name the
  // same C++ type, as one lays out the object that the other tears down.
  static const ClassSpec spec{"ContinuousScheme",
                              "A continuous colour scheme: a built-in colour map, a custom gradient, or a scheme read\n"
                              "backwards. Made by ContinuousScheme.from_name, ContinuousScheme.reversed and Gradient.\n"
                              "\n"
                              "The built-in maps: viridis, plasma, magma, inferno, cividis, blues, reds,\n"
                              "greens, oranges, purples, rdbu, cool_blue, warm_ochre, blue_to_red, night_blue,\n"
                              "electric_lime, cyan_to_amber, signal_blue, ember_orange and blue_to_violet. A\n"
                              "chart names its scheme by text, as\n"
                              "``EncodingSpec(field, scheme=\"magma\")`` on its colour channel.\n\n"
                              "For example:\n\n"
                              ">>> from tarvex import ContinuousScheme\n"
                              ">>> ContinuousScheme.from_name(\"Viridis\").reversed()\n"
                              "ContinuousScheme(Reverse(Named(Viridis)))",
                              sizeof(Cell<ContinuousScheme>),
                              &PyClass<ContinuousScheme>::dealloc,
                              nullptr,
                              &repr_trampoline<&scheme_repr>,
                              nullptr,
                              g_scheme_methods,
                              nullptr,
                              /*disallow_instantiation=*/true};
  return spec;
}

// One gradient stop: a tuple (position, colour text).
bool stop_item(PyObject* item, std::pair<double, std::string>& out) {
  // Tuple subclasses such as named tuples pass, but a list like [0.0, "white"] is refused.
  if (!PyTuple_Check(item)) {
    raise_downcast(item, "tuple");
    add_argument_prefix("stops");
    return false;
  }
  Py_ssize_t n = PyTuple_Size(item);
  // A stop written as (0.5,) ends here with "expected tuple of length 2, but got tuple of length
  // 1".
  if (n != 2) {
    raise(PyExc_ValueError, "expected tuple of length 2, but got tuple of length " + std::to_string(n));
    return false;
  }
  // The items are borrowed from the tuple, which the caller keeps alive. No range is checked here,
  // and a failure in the colour leaves out.first already written, so the caller must drop the
  // pair.
  if (!to_f64(PyTuple_GetItem(item, 0), "stops", out.first)) return false;
  return to_text(PyTuple_GetItem(item, 1), "stops", out.second);
}

bool to_stops(PyObject* o, std::vector<std::pair<double, std::string>>& out) {
  // A str is itself a sequence of one-character strs and would pass the next check, so it has to
  // be refused first.
  if (PyUnicode_Check(o)) {
    raise(PyExc_TypeError, "a str is not accepted as a sequence of items");
    add_argument_prefix("stops");
    return false;
  }
  if (!PySequence_Check(o)) {
    raise_downcast(o, "Sequence");
    add_argument_prefix("stops");
    return false;
  }
  // The length only sizes the reserve. If __len__ raises, the error is cleared, because the check
  // after the loop would otherwise take it for a failed iteration.
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0)
    PyErr_Clear();
  else
    out.reserve(static_cast<size_t>(n));
  Ref it = Ref::steal(PyObject_GetIter(o));
  if (!it) {
    add_argument_prefix("stops");
    return false;
  }
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    std::pair<double, std::string> stop;
    if (!stop_item(item.get(), stop)) return false;
    out.push_back(std::move(stop));
  }
  // PyIter_Next returns null both at the end and on an error, and only a pending exception tells
  // the two apart.
  if (PyErr_Occurred()) {
    add_argument_prefix("stops");
    return false;
  }
  return true;
}

PyObject* gradient_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{nullptr, "Gradient", {"stops"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  std::vector<std::pair<double, std::string>> stops;
  // Each stop is converted before any colour is looked at: [(0.0, "white"), (1.0, "#f00")] reaches
  // make_gradient as two pairs in that order, with the colours still text.
  if (!to_stops(s[0], stops)) return nullptr;
  return wrap_scheme(color::make_gradient(stops));
}

}  // namespace

PyObject* ContinuousScheme_type_object() { return g_scheme.lazy.get(); }

// The function object made from this record keeps a pointer to it, so the record must live as long
// as the module does.
PyMethodDef Gradient_def = {
    "Gradient", as_cfunction<&gradient_body>(), kModuleFunctionFlags,
    "Gradient(stops)\n--\n\n"
    "A continuous colour scheme from (position, colour) stops, kept in the order given. Colours are\n"
    "CSS colour names or #rgb / #rgba / #rrggbb / #rrggbbaa forms."
    "\n\n"
    "Returns a ``ContinuousScheme``.\n\n"
    "Parameters\n"
    "----------\n"
    "stops : sequence of (float, str)\n"
    "    The stops: a position (the scheme runs from 0 to 1) and a colour each.\n\n"
    "Example\n"
    "-------\n"
    ">>> from tarvex import Gradient\n"
    ">>> Gradient([(0.0, \"white\"), (1.0, \"#f00\")])\n"
    "ContinuousScheme(Gradient([(0.0, Color { r: 255, g: 255, b: 255, a: 255 }), (1.0, Color { r: 255, "
    "g: 0, b: 0, a: 255 })]))"};

}  // namespace tvx::py
