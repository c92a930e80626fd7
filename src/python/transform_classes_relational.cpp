// The relational transform classes (Bin, Aggregate, Unpivot, Reorder, DataFold, DataPivot,
// JoinAggregate, DataWindow, Impute, Flatten, Sample, TopK, DataStack, TimeUnit, DataBin,
// DataAggregate) and AggregateOp, the descriptor of one operation of Aggregate.
#include <string>
#include <utility>

#include "python/registry.hpp"
#include "python/transform_class.hpp"
#include "transform/relational/aggregate_fn.hpp"

namespace tvx::py {

namespace {

// ---------------------------------------------------------------- AggregateOp
// A value class of its own (it wraps an AggregateOp record, not a transform), declared with
// the same parts as the transform classes.

bool read_aggregate_fn(PyObject* o, const char* name, spec::AggregateOp& r, ConversionFaults& faults) {
  std::string fn;
  if (!to_text(o, name, fn)) return false;
  if (const auto parsed = transform::aggregate_fn_from_python_name(fn)) {
    r.fn = *parsed;
  } else {
    faults[0] = "AggregateOp: unknown fn '" + fn + "'; expected " + transform::aggregate_fn_choices();
  }
  return true;
}

std::string fn_text(const spec::AggregateOp& r) {
  return "'" + std::string(transform::aggregate_fn_display_name(r.fn)) + "'";
}

const TransformClassDef<spec::AggregateOp>& aggregate_op_def() {
  using R = spec::AggregateOp;
  static const TransformClassDef<R> d{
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
      {pos(&R::field), pos("fn_", &read_aggregate_fn), pos("as_", &R::as)},
      {show(&R::field), show("fn", &fn_text), show("as_", &R::as)},
      true};
  return d;
}

using AggregateOpClass = PyClass<spec::AggregateOp>;

struct AggregateOpBinding : RecordClassSlots<AggregateOpBinding, spec::AggregateOp, spec::AggregateOp> {
  static const ClassSpec& class_spec() {
    static const ClassSpec spec = make_class_spec();
    return spec;
  }
  static inline AggregateOpClass cls{"AggregateOp", &class_spec};

  static const TransformClassDef<spec::AggregateOp>& def() { return aggregate_op_def(); }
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

// ---------------------------------------------------------------- conversions of their own

// Aggregate's operations: a list of AggregateOp instances.
bool read_ops(PyObject* ops, const char*, spec::AggregateSpec& r, ConversionFaults&) {
  if (!PyList_Check(ops)) return value_error("Aggregate: ops must be a list of AggregateOp");
  const Py_ssize_t n = PyList_Size(ops);
  for (Py_ssize_t i = 0; i < n; ++i) {
    spec::AggregateOp op;
    if (!copy_aggregate_op(PyList_GetItem(ops, i), op))
      return value_error("Aggregate: ops[" + std::to_string(i) + "] must be an AggregateOp");
    r.ops.push_back(std::move(op));
  }
  return true;
}
std::string ops_text(const spec::AggregateSpec& r) { return "[" + std::to_string(r.ops.size()) + " ops]"; }

// DataFold's output names, one parameter each.
template <std::string spec::StrPair::*Half>
bool read_fold_name(PyObject* o, const char* name, spec::FoldSpec& r, ConversionFaults&) {
  return !o || read_value(o, name, r.as_.*Half);
}

// JoinAggregate, DataWindow, DataAggregate: their operations come through the JSON form.
template <class R>
ReprItem<R> elided() {
  return {nullptr, [](std::string& out, const R&) { out += "..."; }};
}

}  // namespace

PyObject* AggregateOp_type_object() { return AggregateOpBinding::cls.lazy.get(); }

// ---------------------------------------------------------------- class definitions

template <>
const TransformClassDef<spec::BinSpec>& transform_class_def<spec::BinSpec>() {
  using R = spec::BinSpec;
  static const TransformClassDef<R> d{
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
      {pos(&R::field), kw(&R::bin_count), kw(&R::bin_width), kw(&R::extent), kw(&R::nice), kw(&R::cumulative),
       kw(&R::shared_extent), kw(&R::groupby), kw(&R::name)},
      {show(&R::field), show(&R::bin_count), show(&R::bin_width), show(&R::extent), show(&R::nice, Text::Python),
       show(&R::cumulative, Text::Python)},
      true};
  return d;
}

template <>
const TransformClassDef<spec::AggregateSpec>& transform_class_def<spec::AggregateSpec>() {
  using R = spec::AggregateSpec;
  static const TransformClassDef<R> d{
      "Aggregate",
      "Aggregate(ops, *, groupby=None, name=None)\n--\n\n"
      "Group-by reduction: one output row per group (groups in ascending key order), holding "
      "the group's key values followed by one Float64 column per operation.\n\n"
      "Parameters\n----------\n"
      "ops : list of AggregateOp\n    The operations, computed in list order.\n"
      "groupby : sequence of str, optional\n    The group-by columns; without them the whole "
      "batch is one group.\n"
      "name : str, optional\n    Label under which the output is published.",
      {late(pos(&R::ops, &read_ops)), kw(&R::groupby, list_or_none(&R::groupby)), kw(&R::name)},
      {show("ops", &ops_text), show(&R::groupby)},
      true};
  return d;
}

template <>
const TransformClassDef<spec::UnpivotSpec>& transform_class_def<spec::UnpivotSpec>() {
  using R = spec::UnpivotSpec;
  static const TransformClassDef<R> d{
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
      {kw(&R::id_vars), kw(&R::value_vars), kw(&R::var_name), kw(&R::value_name), kw(&R::name)},
      {show(&R::id_vars), show(&R::value_vars), show(&R::var_name), show(&R::value_name)},
      true};
  return d;
}

template <>
const TransformClassDef<spec::ReorderSpec>& transform_class_def<spec::ReorderSpec>() {
  using R = spec::ReorderSpec;
  static const TransformClassDef<R> d{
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
      {pos(&R::by), kw(&R::drop_index), kw("from_", &R::from), kw(&R::name)},
      {show(&R::by), show(&R::drop_index), show(&R::from)},
      true};
  return d;
}

template <>
const TransformClassDef<spec::FoldSpec>& transform_class_def<spec::FoldSpec>() {
  using R = spec::FoldSpec;
  static const TransformClassDef<R> d{
      "DataFold", "DataFold(fields, *, as_key=\"key\", as_value=\"value\", name=None)\n--\n\n",
      {pos(&R::fields), kw("as_key", &read_fold_name<&spec::StrPair::first>),
       kw("as_value", &read_fold_name<&spec::StrPair::second>), kw(&R::name)},
      {show(&R::fields)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::PivotSpec>& transform_class_def<spec::PivotSpec>() {
  using R = spec::PivotSpec;
  static const TransformClassDef<R> d{
      "DataPivot", "DataPivot(field, value, *, groupby=None, limit=None, op=\"sum\", name=None)\n--\n\n",
      {pos(&R::field), pos(&R::value), kw(&R::groupby), kw(&R::limit), kw(&R::op), kw(&R::name)},
      {show(&R::field), show(&R::value)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::JoinAggregateSpec>& transform_class_def<spec::JoinAggregateSpec>() {
  using R = spec::JoinAggregateSpec;
  static const TransformClassDef<R> d{
      "JoinAggregate", "JoinAggregate(*, name=None)\n--\n\n"
      "Group aggregates joined back onto every row: each operation appends one column holding "
      "its group's value. The operations and group keys are not constructor arguments: they are "
      "given in the JSON form of the transform chain, ``ChartSpec(transforms_json=...)``, for "
      "example::\n\n"
      "    ChartSpec(mark=\"bar\", x=\"k\", y=\"share\", transforms_json=json.dumps([\n"
      "        {\"type\": \"join_aggregate\", \"groupby\": [\"g\"],\n"
      "         \"aggregates\": [{\"field\": \"v\", \"fn\": \"sum\", \"as\": \"total\"}]},\n"
      "        {\"type\": \"calculate\", \"expr\": \"datum.v / datum.total\", \"as_field\": \"share\"}]))",
      {kw(&R::name)},
      {elided<R>()},
      false};
  return d;
}

template <>
const TransformClassDef<spec::DataWindowSpec>& transform_class_def<spec::DataWindowSpec>() {
  using R = spec::DataWindowSpec;
  static const TransformClassDef<R> d{
      "DataWindow", "DataWindow(*, name=None)\n--\n\n"
      "Window functions over partitions of sorted rows, each appending one Float64 column: "
      "``row_number``, ``rank``, ``dense_rank``, ``lag``, ``lead``, ``first_value``, "
      "``last_value`` and the rolling ``sum``, ``mean``, ``min``, ``max`` and ``count``. "
      "The operations, sort keys, group keys and frame are not constructor arguments: they are "
      "given in the JSON form of the transform chain, ``ChartSpec(transforms_json=...)``, for "
      "example::\n\n"
      "    ChartSpec(mark=\"line\", x=\"t\", y=\"rolling\", transforms_json=json.dumps([\n"
      "        {\"type\": \"data_window\", \"sort\": [\"t\"], \"frame\": [-2, 0],\n"
      "         \"ops\": [{\"op\": \"mean\", \"field\": \"v\", \"as\": \"rolling\"}]}]))\n\n"
      "Rows are sorted by the sort keys, ascending: numbers (integers, floats, times and "
      "Booleans) by value with nulls and NaN after every number, texts by bytes (a null as the "
      "empty text). A partition "
      "is a run of consecutive rows with equal group keys in that order: rows with equal keys "
      "that are not adjacent after sorting fall into different partitions, so sort by the "
      "group columns first to gather each key's rows. ``rank`` and ``dense_rank`` rank runs of "
      "equal field values, nulls and NaN together after every number. Integer, Float32 and "
      "Boolean fields are read as numbers.\n\n"
      "Parameters\n----------\n"
      "name : str, optional\n    Publish the result under this name.",
      {kw(&R::name)},
      {elided<R>()},
      false};
  return d;
}

template <>
const TransformClassDef<spec::ImputeSpec>& transform_class_def<spec::ImputeSpec>() {
  using R = spec::ImputeSpec;
  static const TransformClassDef<R> d{
      "Impute", "Impute(field, *, method=\"value\", value=None, name=None)\n--\n\n",
      {pos(&R::field), kw(&R::method), kw(&R::value), kw(&R::name)},
      {show(&R::field), show(&R::method)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::FlattenSpec>& transform_class_def<spec::FlattenSpec>() {
  using R = spec::FlattenSpec;
  static const TransformClassDef<R> d{
      "Flatten", "Flatten(fields, *, as_=None, name=None)\n--\n\n",
      {pos(&R::fields), kw(&R::as_), kw(&R::name)},
      {show(&R::fields)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::SampleSpec>& transform_class_def<spec::SampleSpec>() {
  using R = spec::SampleSpec;
  static const TransformClassDef<R> d{
      "Sample", "Sample(n, *, seed=42, name=None)\n--\n\n",
      {pos(&R::n), kw(&R::seed), kw(&R::name)},
      {show(&R::n)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::TopKSpec>& transform_class_def<spec::TopKSpec>() {
  using R = spec::TopKSpec;
  static const TransformClassDef<R> d{
      "TopK", "TopK(n, field, *, op=\"sum\", sort=\"descending\", name=None)\n--\n\n",
      {pos(&R::n), pos(&R::field), kw(&R::op), kw(&R::sort), kw(&R::name)},
      {show(&R::n), show(&R::field)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::DataStackSpec>& transform_class_def<spec::DataStackSpec>() {
  using R = spec::DataStackSpec;
  static const TransformClassDef<R> d{
      "DataStack", "DataStack(field, groupby, *, offset=\"zero\", name=None)\n--\n\n",
      {pos(&R::field), pos(&R::groupby), kw(&R::offset), kw(&R::name)},
      {show(&R::field), show(&R::offset)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::TimeUnitSpec>& transform_class_def<spec::TimeUnitSpec>() {
  using R = spec::TimeUnitSpec;
  static const TransformClassDef<R> d{
      "TimeUnit", "TimeUnit(field, unit, *, utc=False, as_=None, name=None)\n--\n\n",
      {pos(&R::field), pos(&R::unit), kw(&R::utc), kw(&R::as_), kw(&R::name)},
      {show(&R::field), show(&R::unit)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::DataBinSpec>& transform_class_def<spec::DataBinSpec>() {
  using R = spec::DataBinSpec;
  static const TransformClassDef<R> d{
      "DataBin", "DataBin(field, *, as_=None, maxbins=None, step=None, nice=True, name=None)\n--\n\n",
      {pos(&R::field), kw(&R::as_), kw(&R::maxbins), kw(&R::step), kw(&R::nice), kw(&R::name)},
      {show(&R::field)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::DataAggregateSpec>& transform_class_def<spec::DataAggregateSpec>() {
  using R = spec::DataAggregateSpec;
  static const TransformClassDef<R> d{
      "DataAggregate", "DataAggregate(*, groupby=None, name=None)\n--\n\n"
      "One row per group with the aggregated columns. The operations are not constructor "
      "arguments: they are given in the JSON form of the transform chain, "
      "``ChartSpec(transforms_json=...)`` (or use ``Aggregate`` with ``AggregateOp``), for "
      "example::\n\n"
      "    ChartSpec(mark=\"bar\", x=\"g\", y=\"mean_v\", transforms_json=json.dumps([\n"
      "        {\"type\": \"data_aggregate\", \"groupby\": [\"g\"],\n"
      "         \"aggregates\": [{\"field\": \"v\", \"fn\": \"mean\", \"as\": \"mean_v\"}]}]))",
      {kw(&R::groupby), kw(&R::name)},
      {elided<R>()},
      false};
  return d;
}


}  // namespace tvx::py
