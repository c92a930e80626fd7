// Argument binding and conversion for every Python-visible callable.
#pragma once
#include "python/pyref.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tvx::py {

struct KwOnly {
  const char* name;
  bool required;
};

// Static description of one callable's parameters.
struct Params {
  const char* cls;    // class name for methods and constructors, nullptr for module functions
  const char* func;   // function or method name ("__new__" for constructors)
  std::vector<const char*> positional;
  int n_posonly = 0;  // leading positional-only parameters
  int n_required = 0; // leading required positional parameters
  std::vector<KwOnly> kwonly;

  std::string full_name() const;
  size_t size() const { return positional.size() + kwonly.size(); }
  const char* name_at(size_t i) const {
    return i < positional.size() ? positional[i] : kwonly[i - positional.size()].name;
  }
};

// Bound argument slots (borrowed references; empty = absent).
class Slots {
 public:
  explicit Slots(const Params& p) : params_(&p), v_(p.size(), nullptr) {}
  PyObject* operator[](size_t i) const { return v_[i]; }
  PyObject*& at(size_t i) { return v_[i]; }
  bool present(size_t i) const { return v_[i] != nullptr; }
  const Params& params() const { return *params_; }
  const char* name(size_t i) const { return params_->name_at(i); }

 private:
  const Params* params_;
  std::vector<PyObject*> v_;
};

// Fast-call form. Returns false with a TypeError set on a binding failure.
bool bind_fastcall(const Params& p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Slots& out);
// Constructor form (positional tuple, keyword dict or NULL).
bool bind_tuple_dict(const Params& p, PyObject* args, PyObject* kwargs, Slots& out);

// ---- error helpers
// "'{}' object is not an instance of '{}'" (or the 'None' form).
PyObject* raise_downcast(PyObject* obj, std::string_view expected);
std::string downcast_message(PyObject* obj, std::string_view expected);
// Replace a pending TypeError by "argument '{}': {}" keeping its cause; other errors pass.
void add_argument_prefix(const char* argname);

// What a caller gave, in their words: "the text '2'", "True", "None", "3", "a list", "a dict",
// "an EncodingSpec" (a value's text cut as messages cut them).
std::string given_text(PyObject* o);
// Raises TypeError "{place}: expected {takes}; got {given_text(given)}" and returns false.
bool refuse_given(std::string_view place, std::string_view takes, PyObject* given);

// ---- conversions (each returns false with an exception set on failure, already prefixed
// with the argument name when it is a TypeError and `argname` is not null)
bool to_text(PyObject* o, const char* argname, std::string& out);
bool to_bool(PyObject* o, const char* argname, bool& out);
bool to_f64(PyObject* o, const char* argname, double& out);
bool to_u64(PyObject* o, const char* argname, uint64_t& out);
bool to_i64(PyObject* o, const char* argname, int64_t& out);
template <class Int>
bool to_narrow_int(PyObject* o, const char* argname, Int& out);
bool to_text_list(PyObject* o, const char* argname, std::vector<std::string>& out);
bool to_f64_list(PyObject* o, const char* argname, std::vector<double>& out);
// A sequence of numbers whose order alone matters, read as to_f64_list reads it (a missing
// value, read as NaN: None, pandas' NA, a numpy masked array's masked item); when an integer
// item is no double exactly (beyond 2^53), each value is replaced by its rank among them (0 for
// the least, equal values alike, NaN kept), found by Python's exact comparisons of the integers
// and floats, so that integers one apart stay apart.
bool to_f64_order_list(PyObject* o, const char* argname, std::vector<double>& out);
bool to_f64_pair_tuple(PyObject* o, const char* argname, std::pair<double, double>& out);
bool to_f64_pair_seq(PyObject* o, const char* argname, std::pair<double, double>& out);
bool check_dict(PyObject* o, const char* argname);

// Optional helpers: absent or None -> nullopt.
inline bool is_absent_or_none(PyObject* o) { return o == nullptr || o == Py_None; }

// json bridge
Ref json_dumps(PyObject* obj);       // new str, or NULL with the error of import/dumps
// json_dumps of a dict or list the caller gave as `name` ("chart_config", "layers[0]"). One
// holding a float that is not finite is refused with a ValueError naming the argument, where and
// what is accepted; one nested past Python's recursion limit, with a ValueError naming the
// argument; another value json.dumps cannot write raises its TypeError with the argument's name.
// (Nesting is left to the readers: the values of keys no field reads are skipped at any depth,
// the others read within limits::kJsonNesting levels.)
Ref json_dumps_arg(PyObject* obj, const char* name);
Ref json_loads(std::string_view text);

// Dict access: value (new ref), nothing when absent (no error), or NULL with error set.
// `found` tells the first two apart.
Ref dict_get_item(PyObject* dict, const char* key, bool& found);
// Stores `count` as an int under "n_tied_both"; false with the store's error set.
bool dict_set_n_tied_both(PyObject* dict, uint64_t count);

}  // namespace tvx::py
