/*
 * Builds Python heap types from class specs and keeps one per LazyType cell. The get() call that
 * moves the state from 0 to 1 runs create_type_object, while the others wait for 2 or, if it
 * failed, compete to try again from 0. get_or_panic() turns a failure into a Panic, so its callers
 * need no null check.
 */
#include "python/classes.hpp"

#include <thread>

#include "python/args.hpp"

namespace tvx::py {

void raise_downcast_for(PyObject* obj, const char* expected) { raise_downcast(obj, expected); }
void prefix_argument(const char* argname) { add_argument_prefix(argname); }

PyObject* create_type_object(const ClassSpec& spec) {
  std::vector<PyType_Slot> slots;
  if (spec.doc) slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
  if (spec.tp_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec.tp_new)});
  if (spec.tp_repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(spec.tp_repr)});
  if (spec.tp_richcompare) slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(spec.tp_richcompare)});
  if (spec.methods) slots.push_back({Py_tp_methods, spec.methods});
  if (spec.getset) slots.push_back({Py_tp_getset, spec.getset});
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec.dealloc)});
  for (const PyType_Slot& s : spec.extra_slots) slots.push_back(s);
  // The zeroed slot ends the array, so extra slots have to go in before it.
  slots.push_back({0, nullptr});

  std::string qualified = std::string("tarvex._core.") + spec.name;
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  // Without this flag a class with no tp_new would inherit object's, and Python could make
  // instances whose record was never constructed.
  if (spec.disallow_instantiation) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  PyType_Spec ts{};
  // Before 3.12 the type keeps pointing at the spec's name: it must live as long as the
  // process, like the type itself.
  ts.name = (new std::string(qualified))->c_str();
  ts.basicsize = static_cast<int>(spec.basicsize);
  ts.itemsize = 0;
  ts.flags = flags;
  ts.slots = slots.data();
  return PyType_FromSpec(&ts);
}

PyObject* LazyType::get() {
  int s = state_.load(std::memory_order_acquire);
  if (s == 2) return type_;
  for (;;) {
    int expected = 0;
    if (state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      PyObject* t = create_type_object(spec_());
      if (!t) {
        // Back to 0 so that a later call or a waiting thread can retry; the Python error stays set
        // for this caller.
        state_.store(0, std::memory_order_release);
        return nullptr;
      }
      // Written before the release store of 2, so a thread that loads 2 also sees the pointer.
      type_ = t;
      state_.store(2, std::memory_order_release);
      return t;
    }
    if (expected == 2) return type_;
    // Another thread is creating the type: let it run (it needs the interpreter lock).
    Py_BEGIN_ALLOW_THREADS
    while (state_.load(std::memory_order_acquire) == 1) std::this_thread::yield();
    Py_END_ALLOW_THREADS
    if (state_.load(std::memory_order_acquire) == 2) return type_;
  }
}

PyObject* LazyType::get_or_panic() {
  PyObject* t = get();
  if (t) return t;
  // Reports and clears the pending error before the C++ exception leaves.
  PyErr_WriteUnraisable(nullptr);
  panic(std::string("failed to create type object for `") + spec_().name + "`");
}

}  // namespace tvx::py
