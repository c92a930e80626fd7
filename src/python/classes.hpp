// Class type objects: every class of the module is a heap type created once per process
// from a type spec, on first use. An instance holds its engine record by value followed by
// an atomic borrow flag (0 free, n > 0 shared borrows, -1 exclusively borrowed).
#pragma once
#include "python/boundary.hpp"
#include "python/pyref.hpp"

#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace tvx::py {

struct ClassSpec {
  const char* name;  // "LinearScale"
  const char* doc;   // signature line, "--", empty line, description (or nullptr)
  Py_ssize_t basicsize;
  destructor dealloc;
  newfunc tp_new = nullptr;
  reprfunc tp_repr = nullptr;
  richcmpfunc tp_richcompare = nullptr;
  PyMethodDef* methods = nullptr;  // terminated by a zeroed entry
  PyGetSetDef* getset = nullptr;   // terminated by a zeroed entry
  bool disallow_instantiation = false;
  // Extra slots beyond the above (e.g. buffer or mapping slots of internal helper classes).
  std::vector<PyType_Slot> extra_slots = {};
};

// One process-wide lazily filled cell per class.
class LazyType {
 public:
  explicit LazyType(const ClassSpec& (*spec)()) : spec_(spec) {}
  // The type object (borrowed), or NULL with the interpreter's error set.
  PyObject* get();
  // As get(), but a failure is fatal: reported through the unraisable hook, then a panic
  // "failed to create type object for `Name`".
  PyObject* get_or_panic();

 private:
  const ClassSpec& (*spec_)();
  std::atomic<int> state_{0};  // 0 not started, 1 being filled, 2 filled
  PyObject* type_ = nullptr;
};

PyObject* create_type_object(const ClassSpec& spec);

template <class Record>
struct Cell {
  PyObject_HEAD
  Record record;
  std::atomic<Py_ssize_t> borrow;
};

// Is `obj` an instance of `type` (exact first, then the subtype test)?
inline bool is_instance_of(PyObject* obj, PyObject* type) {
  PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type);
  return Py_TYPE(obj) == t || PyType_IsSubtype(Py_TYPE(obj), t);
}

// A shared borrow of an instance's record for the duration of a body.
template <class Record>
class Borrow {
 public:
  Borrow() = default;
  explicit Borrow(Cell<Record>* c) : c_(c) {}
  Borrow(Borrow&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  Borrow& operator=(Borrow&& o) noexcept {
    reset();
    c_ = std::exchange(o.c_, nullptr);
    return *this;
  }
  ~Borrow() { reset(); }
  const Record& operator*() const { return c_->record; }
  const Record* operator->() const { return &c_->record; }
  explicit operator bool() const { return c_ != nullptr; }
  void reset() {
    if (c_) c_->borrow.fetch_sub(1, std::memory_order_seq_cst);
    c_ = nullptr;
  }

 private:
  Cell<Record>* c_ = nullptr;
};

// Take a shared borrow; false (with RuntimeError "Already mutably borrowed") when the flag is -1.
template <class Record>
bool try_borrow_shared(Cell<Record>* c, Borrow<Record>& out) {
  Py_ssize_t v = c->borrow.load(std::memory_order_seq_cst);
  for (;;) {
    if (v == -1) {
      raise(PyExc_RuntimeError, "Already mutably borrowed");
      return false;
    }
    if (c->borrow.compare_exchange_weak(v, v + 1, std::memory_order_seq_cst)) break;
  }
  out = Borrow<Record>(c);
  return true;
}

// A class binding: type cell, instance wrapping, borrowing and release of one record type.
template <class Record>
struct PyClass {
  using CellT = Cell<Record>;
  LazyType lazy;
  const char* name;

  PyClass(const char* n, const ClassSpec& (*spec)()) : lazy(spec), name(n) {}

  PyObject* type() { return lazy.get_or_panic(); }

  // Move a record into a new instance of `type` (this class's type when null).
  PyObject* wrap(Record&& rec, PyObject* type = nullptr) {
    PyObject* t = type ? type : this->type();
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(t), Py_tp_alloc));
    PyObject* self = alloc(reinterpret_cast<PyTypeObject*>(t), 0);
    if (!self) return nullptr;  // the record dies with `rec`
    auto* c = reinterpret_cast<CellT*>(self);
    new (&c->record) Record(std::move(rec));
    new (&c->borrow) std::atomic<Py_ssize_t>(0);
    return self;
  }

  // Type check + shared borrow. `argname` (may be null) prefixes a downcast TypeError.
  bool borrow(PyObject* obj, const char* argname, Borrow<Record>& out) {
    if (!is_instance_of(obj, type())) {
      raise_downcast_named(obj);
      if (argname) prefix(argname);
      return false;
    }
    return try_borrow_shared(reinterpret_cast<CellT*>(obj), out);
  }

  bool check(PyObject* obj) { return is_instance_of(obj, type()); }
  static const Record& record_of(PyObject* obj) { return reinterpret_cast<CellT*>(obj)->record; }

  static void dealloc(PyObject* self) {
    release_boundary([&] {
      PyTypeObject* tp = Py_TYPE(self);
      auto* c = reinterpret_cast<CellT*>(self);
      c->record.~Record();
      auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free));
      free_fn(self);
      Py_DECREF(reinterpret_cast<PyObject*>(tp));
    });
  }

 private:
  void raise_downcast_named(PyObject* obj);
  static void prefix(const char* argname);
};

// Defined out of line to keep args.hpp out of every class header.
void raise_downcast_for(PyObject* obj, const char* expected);
void prefix_argument(const char* argname);
template <class Record>
void PyClass<Record>::raise_downcast_named(PyObject* obj) {
  raise_downcast_for(obj, name);
}
template <class Record>
void PyClass<Record>::prefix(const char* argname) {
  prefix_argument(argname);
}

// The uniform equality slot body: NotImplemented unless both operands are of the class and
// the operator is == or !=.
template <class Record, bool (*Eq)(const Record&, const Record&)>
PyObject* richcompare_body(PyClass<Record>& cls, PyObject* self, PyObject* other, int op) {
  Borrow<Record> a;
  if (!cls.check(self) || !try_borrow_shared(reinterpret_cast<Cell<Record>*>(self), a)) {
    PyErr_Clear();
    Py_RETURN_NOTIMPLEMENTED;
  }
  if (op < Py_LT || op > Py_GE) Py_RETURN_NOTIMPLEMENTED;
  if (!cls.check(other)) Py_RETURN_NOTIMPLEMENTED;
  Borrow<Record> b;
  if (!try_borrow_shared(reinterpret_cast<Cell<Record>*>(other), b)) {
    PyErr_Clear();
    panic("Already mutably borrowed");
  }
  if (op == Py_EQ) return PyBool_FromLong(Eq(*a, *b));
  if (op == Py_NE) return PyBool_FromLong(!Eq(*a, *b));
  Py_RETURN_NOTIMPLEMENTED;
}

}  // namespace tvx::py
