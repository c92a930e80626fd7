// The relational transform classes (Bin, Aggregate, Unpivot, Reorder, DataFold, DataPivot,
// JoinAggregate, DataWindow, Impute, Flatten, Sample, TopK, DataStack, TimeUnit, DataBin,
// DataAggregate) and AggregateOp, the descriptor of one operation of Aggregate.
#include <string>
#include <utility>

#include "json/number_text.hpp"
#include "python/registry.hpp"
#include "python/transform_class.hpp"
#include "transform/relational/aggregate_fn.hpp"

namespace tvx::py {

namespace {

// ---------------------------------------------------------------- AggregateOp
// A value class of its own (it wraps an AggregateOp record, not a transform), declared with
// the same parts as the transform classes: name, docstring, parameters, build step,
// representation and equality.

bool build_aggregate_op(const Slots& s, spec::AggregateOp& r) {
  std::string fn;
  if (!arg(s, 0, r.field) || !arg(s, 1, fn) || !arg(s, 2, r.as)) return false;
  transform::RecordFault conversion;
  if (const auto parsed = transform::aggregate_fn_from_python_name(fn)) {
    r.fn = *parsed;
  } else {
    conversion = "AggregateOp: unknown fn '" + fn + "'; expected " + transform::aggregate_fn_choices();
  }
  return checked(r, conversion);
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

struct AggregateOpBinding : RecordClassSlots<AggregateOpBinding, spec::AggregateOp, spec::AggregateOp> {
  static const ClassSpec& class_spec() {
    static const ClassSpec spec = make_class_spec();
    return spec;
  }
  static inline AggregateOpClass cls{"AggregateOp", &class_spec};

  static const TransformClassDef<spec::AggregateOp>& def() { return kAggregateOpDef; }
  static PyObject* instance(spec::AggregateOp&& rec, PyObject* type) { return cls.wrap(std::move(rec), type); }
  static const spec::AggregateOp& record(PyObject* self) { return AggregateOpClass::record_of(self); }
};

// A copy of the record of an AggregateOp instance; false (no error set) when `obj` is not
// one or its record is borrowed for writing.
bool copy_aggregate_op(PyObject* obj, spec::AggregateOp& out) {
  if (!AggregateOpBinding::cls.check(obj)) return false;
  Borrow<spec::AggregateOp> b;
  if (!try_borrow_shared(reinterpret_cast<AggregateOpClass::CellT*>(obj), b)) {
    PyErr_Clear();
    return false;
  }
  out = *b;
  return true;
}


// ---------------------------------------------------------------- transform classes

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Bin
bool build_bin(const Slots& s, spec::BinSpec& r) {
  if (!arg(s, 0, r.field) || !arg(s, 1, r.bin_count) || !arg(s, 2, r.bin_width) || !arg(s, 3, r.extent) ||
      !arg(s, 4, r.nice) || !arg(s, 5, r.cumulative) || !arg(s, 6, r.shared_extent) || !arg(s, 7, r.groupby) ||
      !arg(s, 8, r.name))
    return false;
  return checked(r);
}
std::string repr_bin(const spec::BinSpec& r) {
  return "Bin(field=" + quoted(r.field) +
         ", bin_count=" + some_or_none(r.bin_count, [](uint64_t v) { return std::to_string(v); }) +
         ", bin_width=" + some_or_none(r.bin_width, repr_f64) +
         ", extent=" + some_or_none(r.extent, repr_f64_pair) + ", nice=" + repr_bool(r.nice) +
         ", cumulative=" + repr_bool(r.cumulative) + ")";
}

// Aggregate
bool build_aggregate(const Slots& s, spec::AggregateSpec& r) {
  std::optional<std::vector<std::string>> groupby;
  if (!arg(s, 1, groupby) || !arg(s, 2, r.name)) return false;
  PyObject* ops = s[0];
  if (!PyList_Check(ops)) return value_error("Aggregate: ops must be a list of AggregateOp");
  const Py_ssize_t n = PyList_Size(ops);
  for (Py_ssize_t i = 0; i < n; ++i) {
    spec::AggregateOp op;
    if (!copy_aggregate_op(PyList_GetItem(ops, i), op))
      return value_error("Aggregate: ops[" + std::to_string(i) + "] must be an AggregateOp");
    r.ops.push_back(std::move(op));
  }
  if (groupby) r.groupby = std::move(*groupby);
  return checked(r);
}
std::string repr_aggregate(const spec::AggregateSpec& r) {
  return "Aggregate(ops=[" + std::to_string(r.ops.size()) + " ops], groupby=" + repr_str_list(r.groupby) + ")";
}

// Unpivot
bool build_unpivot(const Slots& s, spec::UnpivotSpec& r) {
  if (!arg(s, 0, r.id_vars) || !arg(s, 1, r.value_vars) || !arg(s, 2, r.var_name) || !arg(s, 3, r.value_name) ||
      !arg(s, 4, r.name))
    return false;
  return checked(r);
}
std::string repr_unpivot(const spec::UnpivotSpec& r) {
  return "Unpivot(id_vars=" + repr_str_list(r.id_vars) +
         ", value_vars=" + some_or_none(r.value_vars, repr_str_list) + ", var_name=" + quoted(r.var_name) +
         ", value_name=" + quoted(r.value_name) + ")";
}

// Reorder
bool build_reorder(const Slots& s, spec::ReorderSpec& r) {
  return arg(s, 0, r.by) && arg(s, 1, r.drop_index) && arg(s, 2, r.from) && arg(s, 3, r.name) && checked(r);
}
std::string repr_reorder(const spec::ReorderSpec& r) {
  return "Reorder(by=" + quoted(r.by) + ", drop_index=" + lower_bool(r.drop_index) +
         ", from=" + some_or_none(r.from, repr_debug_str) + ")";
}

// DataFold
bool build_data_fold(const Slots& s, spec::FoldSpec& r) {
  return arg(s, 0, r.fields) && arg(s, 1, r.as_.first) && arg(s, 2, r.as_.second) && arg(s, 3, r.name) &&
         checked(r);
}
std::string repr_data_fold(const spec::FoldSpec& r) { return "DataFold(fields=" + repr_str_list(r.fields) + ")"; }

// DataPivot
bool build_data_pivot(const Slots& s, spec::PivotSpec& r) {
  if (!arg(s, 0, r.field) || !arg(s, 1, r.value) || !arg(s, 2, r.groupby) || !arg(s, 3, r.limit) ||
      !arg(s, 4, r.op) || !arg(s, 5, r.name))
    return false;
  return checked(r);
}
std::string repr_data_pivot(const spec::PivotSpec& r) {
  return "DataPivot(field=" + quoted(r.field) + ", value=" + quoted(r.value) + ")";
}

// JoinAggregate, DataWindow, DataAggregate: their operations come through the JSON form.
bool build_join_aggregate(const Slots& s, spec::JoinAggregateSpec& r) { return arg(s, 0, r.name); }
std::string repr_join_aggregate(const spec::JoinAggregateSpec&) { return "JoinAggregate(...)"; }
bool build_data_window(const Slots& s, spec::DataWindowSpec& r) { return arg(s, 0, r.name); }
std::string repr_data_window(const spec::DataWindowSpec&) { return "DataWindow(...)"; }
bool build_data_aggregate(const Slots& s, spec::DataAggregateSpec& r) {
  return arg(s, 0, r.groupby) && arg(s, 1, r.name);
}
std::string repr_data_aggregate(const spec::DataAggregateSpec&) { return "DataAggregate(...)"; }

// Impute
bool build_impute(const Slots& s, spec::ImputeSpec& r) {
  return arg(s, 0, r.field) && arg(s, 1, r.method) && arg(s, 2, r.value) && arg(s, 3, r.name);
}
std::string repr_impute(const spec::ImputeSpec& r) {
  return "Impute(field=" + quoted(r.field) + ", method=" + quoted(r.method) + ")";
}

// Flatten
bool build_flatten(const Slots& s, spec::FlattenSpec& r) {
  return arg(s, 0, r.fields) && arg(s, 1, r.as_) && arg(s, 2, r.name) && checked(r);
}
std::string repr_flatten(const spec::FlattenSpec& r) { return "Flatten(fields=" + repr_str_list(r.fields) + ")"; }

// Sample
bool build_sample(const Slots& s, spec::SampleSpec& r) {
  return arg(s, 0, r.n) && arg(s, 1, r.seed) && arg(s, 2, r.name) && checked(r);
}
std::string repr_sample(const spec::SampleSpec& r) { return "Sample(n=" + std::to_string(r.n) + ")"; }

// TopK
bool build_top_k(const Slots& s, spec::TopKSpec& r) {
  if (!arg(s, 0, r.n) || !arg(s, 1, r.field) || !arg(s, 2, r.op) || !arg(s, 3, r.sort) || !arg(s, 4, r.name))
    return false;
  return checked(r);
}
std::string repr_top_k(const spec::TopKSpec& r) {
  return "TopK(n=" + std::to_string(r.n) + ", field=" + quoted(r.field) + ")";
}

// DataStack
bool build_data_stack(const Slots& s, spec::DataStackSpec& r) {
  return arg(s, 0, r.field) && arg(s, 1, r.groupby) && arg(s, 2, r.offset) && arg(s, 3, r.name) && checked(r);
}
std::string repr_data_stack(const spec::DataStackSpec& r) {
  return "DataStack(field=" + quoted(r.field) + ", offset=" + quoted(r.offset) + ")";
}

// TimeUnit
bool build_time_unit(const Slots& s, spec::TimeUnitSpec& r) {
  if (!arg(s, 0, r.field) || !arg(s, 1, r.unit) || !arg(s, 2, r.utc) || !arg(s, 3, r.as_) || !arg(s, 4, r.name))
    return false;
  return checked(r);
}
std::string repr_time_unit(const spec::TimeUnitSpec& r) {
  return "TimeUnit(field=" + quoted(r.field) + ", unit=" + quoted(r.unit) + ")";
}

// DataBin
bool build_data_bin(const Slots& s, spec::DataBinSpec& r) {
  return arg(s, 0, r.field) && arg(s, 1, r.as_) && arg(s, 2, r.maxbins) && arg(s, 3, r.step) &&
         arg(s, 4, r.nice) && arg(s, 5, r.name);
}
std::string repr_data_bin(const spec::DataBinSpec& r) { return "DataBin(field=" + quoted(r.field) + ")"; }

}  // namespace

PyObject* AggregateOp_type_object() { return AggregateOpBinding::cls.lazy.get(); }

// ---------------------------------------------------------------- class definitions

template <>
const TransformClassDef<spec::BinSpec>& transform_class_def<spec::BinSpec>() {
  static const TransformClassDef<spec::BinSpec> d{
      "Bin",
      "Bin(field, *, bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False, "
      "shared_extent=False, groupby=None, name=None)\n--\n\n"
      "Histogram of one numeric column: equal-width bins over an extent, with the number of "
      "values in each bin and a density.\n\n"
      "Outputs the columns ``bin_start``, ``bin_end``, ``count`` and ``density``, and the group "
      "column when ``groupby`` is given (one histogram per group value).\n\n"
      "Parameters\n----------\n"
      "field : str\n    The column to bin (integers and floats).\n"
      "bin_count : int, optional\n    Number of bins (at most 1000000); Sturges' rule when "
      "neither this nor ``bin_width`` is given.\n"
      "bin_width : float, optional\n    Wanted bin width, used when ``bin_count`` is absent.\n"
      "extent : tuple of float, optional\n    The range (lo, hi) to bin; values outside are not "
      "counted. Default: the range of the finite values.\n"
      "nice : bool\n    Round a data-derived extent outwards to a nice step.\n"
      "cumulative : bool\n    Make count and density running totals.\n"
      "shared_extent : bool\n    With ``groupby`` and no ``extent``: bin every group over the "
      "extent of the whole column.\n"
      "groupby : str, optional\n    One group-by column.\n"
      "name : str, optional\n    Label under which the output is published.",
      {"Bin", "__new__", {"field"}, 0, 1,
       {{"bin_count", false}, {"bin_width", false}, {"extent", false}, {"nice", false}, {"cumulative", false},
        {"shared_extent", false}, {"groupby", false}, {"name", false}}},
      &build_bin, &repr_bin, true};
  return d;
}

template <>
const TransformClassDef<spec::AggregateSpec>& transform_class_def<spec::AggregateSpec>() {
  static const TransformClassDef<spec::AggregateSpec> d{
      "Aggregate",
      "Aggregate(ops, *, groupby=None, name=None)\n--\n\n"
      "Group-by reduction: one output row per group (groups in ascending key order), holding "
      "the group's key values followed by one Float64 column per operation.\n\n"
      "Parameters\n----------\n"
      "ops : list of AggregateOp\n    The operations, computed in list order.\n"
      "groupby : sequence of str, optional\n    The group-by columns; without them the whole "
      "batch is one group.\n"
      "name : str, optional\n    Label under which the output is published.",
      {"Aggregate", "__new__", {"ops"}, 0, 1, {{"groupby", false}, {"name", false}}},
      &build_aggregate, &repr_aggregate, true};
  return d;
}

template <>
const TransformClassDef<spec::UnpivotSpec>& transform_class_def<spec::UnpivotSpec>() {
  static const TransformClassDef<spec::UnpivotSpec> d{
      "Unpivot",
      "Unpivot(*, id_vars=..., value_vars=None, var_name=\"variable\", value_name=\"value\", "
      "name=None)\n--\n\n"
      "Melt (wide-to-long) reshaping: the chosen value columns are stacked into "
      "``var_name`` / ``value_name`` pairs while the ``id_vars`` columns repeat alongside. "
      "Numeric and text value columns are both supported, but they must share a compatible "
      "Arrow type (numbers of different types become Float64).\n\n"
      "Parameters\n----------\n"
      "id_vars : sequence of str\n    Identifier columns, repeated for every stacked value "
      "(default: none).\n"
      "value_vars : sequence of str, optional\n    The columns to stack (default: every column "
      "not in ``id_vars``).\n"
      "var_name : str\n    Name of the column holding the source column names.\n"
      "value_name : str\n    Name of the column holding the values.\n"
      "name : str, optional\n    Label under which the output is published (named output).",
      {"Unpivot", "__new__", {}, 0, 0,
       {{"id_vars", false}, {"value_vars", false}, {"var_name", false}, {"value_name", false}, {"name", false}}},
      &build_unpivot, &repr_unpivot, true};
  return d;
}

template <>
const TransformClassDef<spec::ReorderSpec>& transform_class_def<spec::ReorderSpec>() {
  static const TransformClassDef<spec::ReorderSpec> d{
      "Reorder",
      "Reorder(by, *, drop_index=True, from_=None, name=None)\n--\n\n"
      "Permutes the rows by an Int64 index column: output row r is input row ``by[r]``. The "
      "index column is read from the input, or from the named output ``from_`` of an earlier "
      "transform of the chain (a linkage's leaf order, for instance).\n\n"
      "Parameters\n----------\n"
      "by : str\n    The Int64 index column.\n"
      "drop_index : bool\n    Leave the input's column named ``by`` out of the output.\n"
      "from_ : str, optional\n    Named output that supplies the index column.\n"
      "name : str, optional\n    Label under which the output is published.",
      {"Reorder", "__new__", {"by"}, 0, 1, {{"drop_index", false}, {"from_", false}, {"name", false}}},
      &build_reorder, &repr_reorder, true};
  return d;
}

template <>
const TransformClassDef<spec::FoldSpec>& transform_class_def<spec::FoldSpec>() {
  static const TransformClassDef<spec::FoldSpec> d{
      "DataFold", "DataFold(fields, *, as_key=\"key\", as_value=\"value\", name=None)\n--\n\n",
      {"DataFold", "__new__", {"fields"}, 0, 1, {{"as_key", false}, {"as_value", false}, {"name", false}}},
      &build_data_fold, &repr_data_fold, false};
  return d;
}

template <>
const TransformClassDef<spec::PivotSpec>& transform_class_def<spec::PivotSpec>() {
  static const TransformClassDef<spec::PivotSpec> d{
      "DataPivot", "DataPivot(field, value, *, groupby=None, limit=None, op=\"sum\", name=None)\n--\n\n",
      {"DataPivot", "__new__", {"field", "value"}, 0, 2,
       {{"groupby", false}, {"limit", false}, {"op", false}, {"name", false}}},
      &build_data_pivot, &repr_data_pivot, false};
  return d;
}

template <>
const TransformClassDef<spec::JoinAggregateSpec>& transform_class_def<spec::JoinAggregateSpec>() {
  static const TransformClassDef<spec::JoinAggregateSpec> d{
      "JoinAggregate", "JoinAggregate(*, name=None)\n--\n\n",
      {"JoinAggregate", "__new__", {}, 0, 0, {{"name", false}}},
      &build_join_aggregate, &repr_join_aggregate, false};
  return d;
}

template <>
const TransformClassDef<spec::DataWindowSpec>& transform_class_def<spec::DataWindowSpec>() {
  static const TransformClassDef<spec::DataWindowSpec> d{
      "DataWindow", "DataWindow(*, name=None)\n--\n\n",
      {"DataWindow", "__new__", {}, 0, 0, {{"name", false}}},
      &build_data_window, &repr_data_window, false};
  return d;
}

template <>
const TransformClassDef<spec::ImputeSpec>& transform_class_def<spec::ImputeSpec>() {
  static const TransformClassDef<spec::ImputeSpec> d{
      "Impute", "Impute(field, *, method=\"value\", value=None, name=None)\n--\n\n",
      {"Impute", "__new__", {"field"}, 0, 1, {{"method", false}, {"value", false}, {"name", false}}},
      &build_impute, &repr_impute, false};
  return d;
}

template <>
const TransformClassDef<spec::FlattenSpec>& transform_class_def<spec::FlattenSpec>() {
  static const TransformClassDef<spec::FlattenSpec> d{
      "Flatten", "Flatten(fields, *, as_=None, name=None)\n--\n\n",
      {"Flatten", "__new__", {"fields"}, 0, 1, {{"as_", false}, {"name", false}}},
      &build_flatten, &repr_flatten, false};
  return d;
}

template <>
const TransformClassDef<spec::SampleSpec>& transform_class_def<spec::SampleSpec>() {
  static const TransformClassDef<spec::SampleSpec> d{
      "Sample", "Sample(n, *, seed=42, name=None)\n--\n\n",
      {"Sample", "__new__", {"n"}, 0, 1, {{"seed", false}, {"name", false}}},
      &build_sample, &repr_sample, false};
  return d;
}

template <>
const TransformClassDef<spec::TopKSpec>& transform_class_def<spec::TopKSpec>() {
  static const TransformClassDef<spec::TopKSpec> d{
      "TopK", "TopK(n, field, *, op=\"sum\", sort=\"descending\", name=None)\n--\n\n",
      {"TopK", "__new__", {"n", "field"}, 0, 2, {{"op", false}, {"sort", false}, {"name", false}}},
      &build_top_k, &repr_top_k, false};
  return d;
}

template <>
const TransformClassDef<spec::DataStackSpec>& transform_class_def<spec::DataStackSpec>() {
  static const TransformClassDef<spec::DataStackSpec> d{
      "DataStack", "DataStack(field, groupby, *, offset=\"zero\", name=None)\n--\n\n",
      {"DataStack", "__new__", {"field", "groupby"}, 0, 2, {{"offset", false}, {"name", false}}},
      &build_data_stack, &repr_data_stack, false};
  return d;
}

template <>
const TransformClassDef<spec::TimeUnitSpec>& transform_class_def<spec::TimeUnitSpec>() {
  static const TransformClassDef<spec::TimeUnitSpec> d{
      "TimeUnit", "TimeUnit(field, unit, *, utc=False, as_=None, name=None)\n--\n\n",
      {"TimeUnit", "__new__", {"field", "unit"}, 0, 2, {{"utc", false}, {"as_", false}, {"name", false}}},
      &build_time_unit, &repr_time_unit, false};
  return d;
}

template <>
const TransformClassDef<spec::DataBinSpec>& transform_class_def<spec::DataBinSpec>() {
  static const TransformClassDef<spec::DataBinSpec> d{
      "DataBin", "DataBin(field, *, as_=None, maxbins=None, step=None, nice=True, name=None)\n--\n\n",
      {"DataBin", "__new__", {"field"}, 0, 1,
       {{"as_", false}, {"maxbins", false}, {"step", false}, {"nice", false}, {"name", false}}},
      &build_data_bin, &repr_data_bin, false};
  return d;
}

template <>
const TransformClassDef<spec::DataAggregateSpec>& transform_class_def<spec::DataAggregateSpec>() {
  static const TransformClassDef<spec::DataAggregateSpec> d{
      "DataAggregate", "DataAggregate(*, groupby=None, name=None)\n--\n\n",
      {"DataAggregate", "__new__", {}, 0, 0, {{"groupby", false}, {"name", false}}},
      &build_data_aggregate, &repr_data_aggregate, false};
  return d;
}


}  // namespace tvx::py
