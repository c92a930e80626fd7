// _tarvex_testing: a test-only extension that reaches engine internals from pytest.
// It is never installed and adds nothing to tarvex._core.
#include <memory>

#include "python/args.hpp"
#include "python/boundary.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"
#include "testing_module.hpp"

namespace tvx::py::testing {
namespace {

// ---------------------------------------------------------------- binding probes
PyObject* slots_tuple(const Slots& s) {
  // Shows a binding result to Python, one item per parameter in slot order. A slot left empty by
  // the binder becomes None, so an omitted argument and an explicit None look the same in the
  // tuple.
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(s.params().size()));
  if (!t) return nullptr;
  for (size_t i = 0; i < s.params().size(); ++i) {
    PyObject* v = s[i] ? s[i] : Py_None;
    // PyTuple_SetItem takes over a reference, while v is only borrowed from the slots or is the
    // shared None. Without this increment the tuple would later release a reference it never
    // owned.
    Py_INCREF(v);
    PyTuple_SetItem(t, static_cast<Py_ssize_t>(i), v);
  }
  return t;
}

// Same shape as the QQ constructor: (field, *, distribution=..., dequantize=..., emit_line=..., seed=..., name=None)
PyObject* bind_qq_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Keyword-only parameters follow the positional ones in the slots. For example, bind_qq("x",
  // seed=3) gives ("x", None, None, None, 3, None).
  static const Params p{"QQ", "__new__", {"field"}, 0, 1,
                        {{"distribution", false}, {"dequantize", false}, {"emit_line", false}, {"seed", false}, {"name", false}}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  return slots_tuple(s);
}

// (a, b, c, /, d=None, *, x, y, z=None): every missing-argument form.
PyObject* bind_many_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The flag beside each keyword-only name says whether it is required, so x and y must be given
  // and z may be left out. bind_many(1, 2, 3, x=4, y=5) gives (1, 2, 3, None, 4, 5, None).
  static const Params p{nullptr, "bind_many", {"a", "b", "c", "d"}, 2, 3, {{"x", true}, {"y", true}, {"z", false}}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  return slots_tuple(s);
}

// Runs the one argument converter chosen by kind and builds a new Python object from the C++
// value, so a test sees what the engine received. A converter that fails returns false, and the
// null result passes its Python error on.
PyObject* convert_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{nullptr, "convert", {"kind", "value"}, 0, 2, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  std::string kind;
  if (!to_text(s[0], "kind", kind)) return nullptr;
  PyObject* v = s[1];
  const char* name = "value";
  if (kind == "text") {
    std::string out;
    if (!to_text(v, name, out)) return nullptr;
    return new_str(out).release();
  }
  if (kind == "bool") {
    // Left without a value on purpose of order: out is read only after the converter has
    // succeeded, and the same holds for the numeric branches below.
    bool out;
    if (!to_bool(v, name, out)) return nullptr;
    return PyBool_FromLong(out);
  }
  if (kind == "f64") {
    double out;
    if (!to_f64(v, name, out)) return nullptr;
    return PyFloat_FromDouble(out);
  }
  if (kind == "u64") {
    uint64_t out;
    if (!to_u64(v, name, out)) return nullptr;
    return PyLong_FromUnsignedLongLong(out);
  }
  // Both kinds use to_narrow_int, which takes its target type from out. The results need different
  // constructors, because a uint32_t can reach 4294967295, which does not fit a signed 32-bit
  // long.
  if (kind == "i8" || kind == "u32") {
    if (kind == "i8") {
      int8_t out;
      if (!to_narrow_int(v, name, out)) return nullptr;
      return PyLong_FromLong(out);
    }
    uint32_t out;
    if (!to_narrow_int(v, name, out)) return nullptr;
    return PyLong_FromUnsignedLong(out);
  }
  if (kind == "text_list") {
    std::vector<std::string> out;
    if (!to_text_list(v, name, out)) return nullptr;
    PyObject* l = PyList_New(0);
    // PyList_Append adds its own reference, unlike PyList_SetItem, so the temporary must still
    // release the one it holds.
    for (auto& t : out) PyList_Append(l, new_str(t).get());
    return l;
  }
  if (kind == "f64_list") {
    std::vector<double> out;
    if (!to_f64_list(v, name, out)) return nullptr;
    PyObject* l = PyList_New(0);
    for (double d : out) PyList_Append(l, Ref::steal(PyFloat_FromDouble(d)).get());
    return l;
  }
  if (kind == "pair_tuple" || kind == "x_range") {
    std::pair<double, double> out;
    // The two kinds differ in the converter and in the argument name handed to it, but both return
    // a tuple of two floats.
    bool ok = kind == "x_range" ? to_f64_pair_seq(v, "x_range", out) : to_f64_pair_tuple(v, "viewport", out);
    if (!ok) return nullptr;
    return Py_BuildValue("(dd)", out.first, out.second);
  }
  if (kind == "dict") {
    if (!check_dict(v, name)) return nullptr;
    Ref s2 = json_dumps(v);
    return s2.release();
  }
  return raise(PyExc_ValueError, "unknown kind " + kind);
}

// Fails on purpose, so that tests can see how an engine failure arrives in Python. No path returns
// a normal result.
PyObject* panic_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{nullptr, "panic", {"message"}, 0, 0, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  // An int is not derived from std::exception, so a handler for that type does not catch it.
  if (!s[0] || s[0] == Py_None) throw 42;  // a failure without a text message
  std::string m;
  if (!to_text(s[0], "message", m)) return nullptr;
  panic(m);
}

// allocate(nbytes): allocates and frees nbytes inside the engine; returns nbytes.
PyObject* allocate_body(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{nullptr, "allocate", {"nbytes"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  uint64_t n = 0;
  if (!to_u64(s[0], "nbytes", n)) return nullptr;
  // If the memory cannot be had, new[] throws std::bad_alloc, which leaves this body as a C++
  // exception. The unique_ptr frees the block on return.
  std::unique_ptr<unsigned char[]> block(new unsigned char[static_cast<std::size_t>(n)]);
  volatile unsigned char* touch = block.get();  // used, so the allocation cannot be left out
  // A block of zero bytes has no element to write, so the last byte is touched only when n is
  // above 0.
  if (n > 0) touch[n - 1] = 1;
  // Reads the byte back, so the result depends on the block. With n = 10 it is 10 - (1 - 1) = 10.
  return PyLong_FromUnsignedLongLong(n - (n > 0 ? touch[n - 1] - 1 : 0));
}

// Binds no parameters and ignores whatever is passed. The depth is read while this call is still
// running.
PyObject* boundary_depth_body(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) {
  return PyLong_FromLong(boundary_depth());
}

// ---------------------------------------------------------------- a probe class
struct ProbeRecord {
  std::string label;
  // Set from the constructor's keyword and read when the object is freed, where it makes
  // probe_dealloc fail.
  bool panic_on_release = false;
};
// Compares labels only, so two probes that differ just in panic_on_release are equal.
bool probe_eq(const ProbeRecord& a, const ProbeRecord& b) { return a.label == b.label; }
// Declared ahead because of a cycle: g_probe needs this function, its definition needs the probe
// functions, and some of those use g_probe.
const ClassSpec& probe_spec();
PyClass<ProbeRecord> g_probe("Probe", &probe_spec);

// A type's constructor slot receives a tuple and a dict, hence bind_tuple_dict in place of
// bind_fastcall. The record is filled before wrap is called, so a failed conversion leaves no
// half-made object.
PyObject* probe_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"Probe", "__new__", {"label"}, 0, 1, {{"panic_on_release", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  ProbeRecord r;
  if (!to_text(s[0], "label", r.label)) return nullptr;
  // An omitted keyword leaves the slot null and keeps the default false. An explicit None is not
  // skipped and goes to to_bool.
  if (s[1] && !to_bool(s[1], "panic_on_release", r.panic_on_release)) return nullptr;
  return g_probe.wrap(std::move(r), reinterpret_cast<PyObject*>(type));
}
PyObject* probe_repr(PyObject* self) {
  return new_str("Probe(label='" + PyClass<ProbeRecord>::record_of(self).label + "')").release();
}
PyObject* probe_cmp(PyObject* self, PyObject* other, int op) {
  return richcompare_body<ProbeRecord, &probe_eq>(g_probe, self, other, op);
}
PyObject* probe_label(PyObject* self, void*) {
  Borrow<ProbeRecord> b;
  // The label is read through the borrow, so b has to stay in scope until new_str has run.
  if (!g_probe.borrow(self, nullptr, b)) return nullptr;
  return new_str(b->label).release();
}
PyObject* probe_fail(PyObject* self) { panic("probe method failed: " + PyClass<ProbeRecord>::record_of(self).label); }

void probe_dealloc(PyObject* self) {
  // The flag is copied first, because the record no longer exists once dealloc has run.
  bool fail = PyClass<ProbeRecord>::record_of(self).panic_on_release;
  PyClass<ProbeRecord>::dealloc(self);
  // Fails only after the object has been freed, so the failure cannot leak it. A deallocator
  // returns nothing and cannot report an error to its caller, so the panic is raised inside
  // release_boundary.
  if (fail) release_boundary([] { panic("probe release failed"); });
}

// The text up to the "--" line is the form from which CPython takes a signature for inspect; the
// rest becomes the docstring.
PyMethodDef g_probe_methods[] = {
    {"fail", as_noargs_cfunction<&probe_fail>(), METH_NOARGS, "fail($self)\n--\n\nAlways fails internally."},
    {nullptr, nullptr, 0, nullptr},
};
// The null after the getter means there is no setter, so assigning to label raises AttributeError.
PyGetSetDef g_probe_getset[] = {
    {"label", &getter_trampoline<&probe_label>, nullptr, "The label.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The spec is built on the first call and lives until the process ends, so the returned reference
// stays valid. The instance size is that of the Cell around the record, not of the record alone.
const ClassSpec& probe_spec() {
  static const ClassSpec spec{"Probe",
                              "Probe(label, *, panic_on_release=False)\n--\n\nA class built with the module's class machinery.",
                              sizeof(Cell<ProbeRecord>),
                              &probe_dealloc,
                              &new_trampoline<&probe_new>,
                              &repr_trampoline<&probe_repr>,
                              &richcompare_trampoline<&probe_cmp>,
                              g_probe_methods,
                              g_probe_getset};
  return spec;
}

PyMethodDef g_functions[] = {
    {"bind_qq", as_cfunction<&bind_qq_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"bind_many", as_cfunction<&bind_many_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"convert", as_cfunction<&convert_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"panic", as_cfunction<&panic_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"boundary_depth", as_cfunction<&boundary_depth_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"allocate", as_cfunction<&allocate_body>(), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Fills the new module. CPython calls this through a C function pointer, so the work runs inside
// call_boundary_int; -1 tells CPython that the import failed.
int exec_module(PyObject* m) {
  return call_boundary_int([&]() -> int {
    install_producer_release_hook();
    // Each table is added to the same module, so names must differ between tables: a later
    // function would replace an earlier one of the same name.
    if (PyModule_AddFunctions(m, g_functions) < 0) return -1;
    if (PyModule_AddFunctions(m, arrow_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, spec_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, transform_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, layout_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, color_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, config_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, regression_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, output_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, geo_functions()) < 0) return -1;
    if (PyModule_AddFunctions(m, render_functions()) < 0) return -1;
    PyObject* t = g_probe.lazy.get();
    if (!t) return -1;
    // PyModule_AddObject takes over a reference only when it succeeds. One is therefore taken here
    // for the module, and the failure branch has to give it back.
    Py_INCREF(t);
    if (PyModule_AddObject(m, "Probe", t) < 0) {
      Py_DECREF(t);
      return -1;
    }
    return 0;
  });
}

PyModuleDef_Slot g_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(&exec_module)}, {0, nullptr}};
// The size 0 says that the module keeps no state of its own; the probe class and the tables are
// C++ globals. Initialisation in two phases needs a size that is not negative.
PyModuleDef g_def = {PyModuleDef_HEAD_INIT, "_tarvex_testing", "Test-only access to tarvex engine internals.", 0,
                     nullptr, g_slots, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace tvx::py::testing

// The import system looks for PyInit_ followed by the module name, so this name must change
// together with the one in g_def. It returns the definition only; CPython then creates the module
// and runs exec_module from the slots.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__tarvex_testing(void) {
  return PyModuleDef_Init(&tvx::py::testing::g_def);
}
