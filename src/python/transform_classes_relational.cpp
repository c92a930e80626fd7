// The relational transform classes (Bin, Aggregate, Unpivot, Reorder, DataFold, DataPivot,
// JoinAggregate, DataWindow, Impute, Flatten, Sample, TopK, DataStack, TimeUnit, DataBin,
// DataAggregate) and AggregateOp, the descriptor of one operation of Aggregate.
#include <string>
#include <utility>

#include "python/registry.hpp"
#include "python/transform_class.hpp"
#include "transform/aggregate_fn.hpp"

namespace tvx::py {

namespace {

bool value_error(const std::string& message) {
  raise(PyExc_ValueError, message);
  return false;
}

// ---------------------------------------------------------------- AggregateOp
// A value class of its own (it wraps an AggregateOp record, not a transform), declared with
// the same parts as the transform classes: name, docstring, parameters, build step,
// representation and equality.

bool build_aggregate_op(const Slots& s, spec::AggregateOp& r) {
  std::string fn;
  if (!arg(s, 0, r.field) || !arg(s, 1, fn) || !arg(s, 2, r.as)) return false;
  if (r.as.empty()) return value_error("AggregateOp: as_ must be non-empty");
  const auto parsed = transform::aggregate_fn_from_python_name(fn);
  if (!parsed)
    return value_error("AggregateOp: unknown fn '" + fn + "'; expected " + transform::aggregate_fn_choices());
  r.fn = *parsed;
  if (r.field.empty() && r.fn != spec::AggregateFn::Count)
    return value_error("AggregateOp: field must be non-empty (use \"*\" for count of all rows)");
  return true;
}

std::string repr_aggregate_op(const spec::AggregateOp& r) {
  return "AggregateOp(field='" + r.field + "', fn='" + transform::aggregate_fn_display_name(r.fn) +
         "', as_='" + r.as + "')";
}

const TransformClassDef<spec::AggregateOp> kAggregateOpDef{
    "AggregateOp",
    "AggregateOp(field, fn_, as_)\n--\n\n"
    "One operation of an Aggregate transform: reduce the column ``field`` of each group with "
    "``fn_`` into the output column ``as_``.\n\n"
    "Parameters\n----------\n"
    "field : str\n    The column to reduce; for ``count`` it may be empty or ``\"*\"`` to count "
    "rows.\n"
    "fn_ : str\n    One of mean, sum, count, min, max, median, variance (also ``var``), stdev, "
    "q1, q3, distinct.\n"
    "as_ : str\n    The name of the output column.",
    {"AggregateOp", "__new__", {"field", "fn_", "as_"}, 0, 3, {}},
    &build_aggregate_op,
    &repr_aggregate_op,
    true};

using AggregateOpClass = PyClass<spec::AggregateOp>;

struct AggregateOpBinding {
  static const ClassSpec& class_spec();
  static inline AggregateOpClass cls{"AggregateOp", &class_spec};

  static PyObject* new_body(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    Slots s(kAggregateOpDef.params);
    if (!bind_tuple_dict(kAggregateOpDef.params, args, kwargs, s)) return nullptr;
    spec::AggregateOp rec;
    if (!kAggregateOpDef.build(s, rec)) return nullptr;
    return cls.wrap(std::move(rec), reinterpret_cast<PyObject*>(type));
  }
  static PyObject* repr_body(PyObject* self) {
    return new_str(kAggregateOpDef.repr(AggregateOpClass::record_of(self))).release();
  }
  static bool eq(const spec::AggregateOp& a, const spec::AggregateOp& b) { return a == b; }
  static PyObject* cmp_body(PyObject* self, PyObject* other, int op) {
    return richcompare_body<spec::AggregateOp, &eq>(cls, self, other, op);
  }
};

const ClassSpec& AggregateOpBinding::class_spec() {
  static const ClassSpec spec{kAggregateOpDef.name,
                              kAggregateOpDef.doc,
                              sizeof(AggregateOpClass::CellT),
                              &AggregateOpClass::dealloc,
                              &new_trampoline<&AggregateOpBinding::new_body>,
                              &repr_trampoline<&AggregateOpBinding::repr_body>,
                              &richcompare_trampoline<&AggregateOpBinding::cmp_body>,
                              nullptr,
                              nullptr};
  return spec;
}

// A copy of the record of an AggregateOp instance; false (no error set) when `obj` is not
// one or its record is borrowed for writing.
[[maybe_unused]] bool copy_aggregate_op(PyObject* obj, spec::AggregateOp& out) {
  if (!AggregateOpBinding::cls.check(obj)) return false;
  Borrow<spec::AggregateOp> b;
  if (!try_borrow_shared(reinterpret_cast<AggregateOpClass::CellT*>(obj), b)) {
    PyErr_Clear();
    return false;
  }
  out = *b;
  return true;
}

}  // namespace

PyObject* AggregateOp_type_object() { return AggregateOpBinding::cls.lazy.get(); }

}  // namespace tvx::py
