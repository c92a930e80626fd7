// The module definition and its single exec step: registration of every class and function.
#include "python/args.hpp"
#include "python/boundary.hpp"
#include "python/registry.hpp"

namespace tvx::py {
namespace {

// Defines the _core extension module and fills it when it is imported. The exec step goes through
// the registry rows in order and adds a type or a function for each. Both end in module_add, which
// lists the name in __all__ and binds it on the module. The first failure stops the import with
// its exception set.
PyObject* all_name() {
  static PyObject* s = nullptr;  // interned once per process
  if (!s) {
    s = PyUnicode_InternFromString("__all__");
    if (!s) panic("could not create the name __all__");
  }
  return s;
}

// Appends `name` to the module's __all__ (creating it) and binds the attribute.
bool module_add(PyObject* module, PyObject* name, PyObject* obj) {
  Ref all = Ref::steal(PyObject_GetAttr(module, all_name()));
  if (!all) {
    // Only a missing __all__ leads to a new list; any other error from the lookup is passed on.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all) panic("could not create __all__");
    if (PyObject_SetAttr(module, all_name(), all.get()) < 0) return false;
  } else if (!PyList_Check(all.get())) {
    raise_downcast(all.get(), "list");
    return false;
  }
  if (PyList_Append(all.get(), name) < 0) {
    PyErr_Clear();
    panic("could not append __name__ to __all__");
  }
  return PyObject_SetAttr(module, name, obj) == 0;
}

bool module_add_function(PyObject* module, PyMethodDef* def) {
  Ref modname = Ref::steal(PyModule_GetNameObject(module));
  if (!modname) return false;
  // Binding the module as self lets the function keep it as __self__, and the module's name
  // becomes its __module__.
  Ref fn = Ref::steal(PyCMethod_New(def, module, modname.get(), nullptr));
  if (!fn) return false;
  modname = Ref();
  Ref name = Ref::steal(PyObject_GetAttrString(fn.get(), "__name__"));
  if (!name) return false;
  if (!PyUnicode_Check(name.get())) {
    raise_downcast(name.get(), "str");
    return false;
  }
  return module_add(module, name.get(), fn.get());
}

int core_module_exec(PyObject* module) {
  return call_boundary_int([&]() -> int {
    if (!PyModule_Check(module)) {
      raise_downcast(module, "PyModule");
      return -1;
    }
    install_producer_release_hook();
    size_t n = 0;
    const RegistryRow* rows = registry_rows(n);
    for (size_t i = 0; i < n; ++i) {
      const RegistryRow& row = rows[i];
      // A row with class_type set is a class; otherwise its function record is used.
      if (row.class_type) {
        PyObject* type = row.class_type();
        if (!type) return -1;
        Ref name = new_str(row.name);
        if (!module_add(module, name.get(), type)) return -1;
      } else if (!module_add_function(module, row.function)) {
        return -1;
      }
    }
    return 0;
  });
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&core_module_exec)},
    {0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "",
    0,
    nullptr,
    g_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace tvx::py

// Import looks up this symbol by name, so it must be PyInit_ followed by the module name _core. It
// only returns the definition; core_module_exec runs later, once the module object exists.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__core(void) {
  return PyModuleDef_Init(&tvx::py::g_module);
}
