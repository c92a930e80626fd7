// What the module registers, in registration order. Each subsystem's glue file exposes its
// class type getters and function records; module_init.cpp walks the table.
#pragma once
#include "python/pyref.hpp"

namespace tvx::py {

struct RegistryRow {
  const char* name;
  PyObject* (*class_type)();  // class rows: the lazy type getter (NULL + error on failure)
  PyMethodDef* function;      // function rows
};

// The rows of the classes and functions built so far, in the final registration order.
const RegistryRow* registry_rows(size_t& count);

// Per-subsystem entries.
extern PyMethodDef process_batch_def;
extern PyMethodDef compute_layout_def;

}  // namespace tvx::py
