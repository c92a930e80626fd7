#include "python/boundary.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "arrow/c_data.hpp"

namespace tvx::py {
namespace {

thread_local long g_depth = 0;

std::mutex g_deferred_mutex;
std::vector<PyObject*> g_deferred;
std::atomic<bool> g_has_deferred{false};

PyObject* g_engine_panic = nullptr;  // set once, under the interpreter lock

void apply_deferred() {
  std::vector<PyObject*> todo;
  {
    std::lock_guard<std::mutex> lock(g_deferred_mutex);
    todo.swap(g_deferred);
    g_has_deferred.store(false, std::memory_order_release);
  }
  for (PyObject* o : todo) Py_DECREF(o);
}

// The error state around one release callback; the callback may run on any thread, so the
// interpreter lock is taken for it (a no-op when the thread holds it already).
struct SavedError {
  PyGILState_STATE gil;
  PyObject *type, *value, *tb;
};

void* before_producer_release() {
  auto* saved = new (std::nothrow) SavedError;
  if (!saved) return nullptr;  // the release still runs, only without its error put aside
  saved->gil = PyGILState_Ensure();
  PyErr_Fetch(&saved->type, &saved->value, &saved->tb);
  return saved;
}

void after_producer_release(void* p) {
  auto* saved = static_cast<SavedError*>(p);
  if (!saved) return;
  if (PyErr_Occurred()) PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(saved->type, saved->value, saved->tb);
  PyGILState_Release(saved->gil);
  delete saved;
}

}  // namespace

void install_producer_release_hook() {
  arrow::set_producer_release_hook({&before_producer_release, &after_producer_release});
}

void defer_decref(PyObject* obj) {
  std::lock_guard<std::mutex> lock(g_deferred_mutex);
  g_deferred.push_back(obj);
  g_has_deferred.store(true, std::memory_order_release);
}

BoundaryScope::BoundaryScope() {
  ++g_depth;
  if (g_has_deferred.load(std::memory_order_acquire)) apply_deferred();
}
BoundaryScope::~BoundaryScope() { --g_depth; }
long boundary_depth() { return g_depth; }

[[noreturn]] void abort_at_boundary() {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::abort();
}

PyObject* engine_panic_type() {
  if (g_engine_panic) return g_engine_panic;
  PyObject* t = PyErr_NewExceptionWithDoc(
      "tarvex._core.EnginePanic",
      "Raised when the engine's native code fails (a broken internal invariant).\n\n"
      "It derives from BaseException, so it normally propagates to the top of the\n"
      "stack and ends the interpreter.",
      PyExc_BaseException, nullptr);
  if (!t) throw Panic("Failed to initialize new exception type.");
  g_engine_panic = t;
  return t;
}

void set_engine_panic(const char* message) {
  PyObject* type = engine_panic_type();
  PyObject* msg = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace");
  if (!msg) abort_at_boundary();
  PyErr_SetObject(type, msg);
  Py_DECREF(msg);
}

void convert_current_exception() noexcept {
  try {
    try {
      throw;
    } catch (const Panic& p) {
      set_engine_panic(p.what());
    } catch (const std::bad_alloc&) {
      // Running out of memory is the caller's to handle, not a broken invariant.
      PyErr_NoMemory();
    } catch (const std::exception& e) {
      set_engine_panic(e.what());
    } catch (...) {
      set_engine_panic(kGenericPanicText);
    }
  } catch (...) {
    abort_at_boundary();
  }
}

}  // namespace tvx::py
