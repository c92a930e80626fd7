// The relational transform classes (Bin, Aggregate, Unpivot, Reorder, DataFold, DataPivot,
// JoinAggregate, DataWindow, Impute, Flatten, Sample, TopK, DataStack, TimeUnit, DataBin,
// DataAggregate) and AggregateOp, the descriptor of one operation of Aggregate.
#include <string>
#include <utility>

#include "json/read.hpp"
#include "python/registry.hpp"
#include "python/transform_class.hpp"
#include "transform/relational/aggregate_fn.hpp"

namespace tvx::py {

namespace {

// ---------------------------------------------------------------- AggregateOp
// A value class of its own (it wraps an AggregateOp record, not a transform), declared with
// the same parts as the transform classes.

bool read_aggregate_fn(PyObject* o, const char* name, spec::AggregateOp& r, ConversionFaults& faults) {
  // Failures leave this function in two ways. A value that to_text cannot read ends the conversion
  // with false, whereas an unknown name is written to faults[0] and the result is still true. A
  // caller therefore has to look at the faults as well as at the result. After an unknown name
  // r.fn keeps the value it had before.
  std::string fn;
  if (!to_text(o, name, fn)) return false;
  // The lookup goes by the Python spelling of the function, and parsed exists for the two branches
  // alone, so it is dereferenced just where a match was found.
  if (const auto parsed = transform::aggregate_fn_from_python_name(fn)) {
    r.fn = *parsed;
  } else {
    // The list of choices and the closest-word note are both made from aggregate_fn_choices(), so
    // a function added there appears in both. The note is joined directly to the choices, with no
    // separator put in here, so any punctuation between them has to come from the note itself.
    faults[0] = "AggregateOp: unknown fn '" + fn + "'; expected " + transform::aggregate_fn_choices() +
                json::closest_word_note_in(fn, transform::aggregate_fn_choices());
  }
  return true;
}

// Repr text of the function: its display name between single quotes, in the manner of a Python
// string. The name goes in as it comes, without escaping.
std::string fn_text(const spec::AggregateOp& r) {
  // The explicit std::string gives the + operators a string operand, whatever text type the
  // display name has.
  return "'" + std::string(transform::aggregate_fn_display_name(r.fn)) + "'";
}

// The definition is built on the first call and the same object is returned from then on, so the
// reference stays valid while the program runs. The transform_class_def specialisations below work
// the same way.
const TransformClassDef<spec::AggregateOp>& aggregate_op_def() {
  using R = spec::AggregateOp;
  // The text opens with the signature, then a line of two dashes and a blank line: CPython's
  // convention for splitting a text signature from the docstring. That signature is written by
  // hand, so it has to be edited together with the parameter list below it. The parameter is
  // called fn_ and the repr label fn. The name as_ is spelled out because the record's member is
  // as, a reserved word in Python that could not be used as a keyword argument.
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
      "as_ : str\n    The name of the output column."
      "\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import Aggregate, AggregateOp, ChartSpec, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\", \"a\", \"b\"], \"v\": [1.0, 3.0, 2.0]})\n"
      ">>> ops = [AggregateOp(\"v\", \"max\", \"top\"), AggregateOp(\"*\", \"count\", \"n\")]\n"
      ">>> chart = ChartSpec(mark=\"bar\", x=\"g\", y=\"top\", transforms=[Aggregate(ops, groupby=[\"g\"])])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), pos("fn_", &read_aggregate_fn), pos("as_", &R::as)},
      {show(&R::field), show("fn", &fn_text), show("as_", &R::as)},
      true};
  return d;
}

using AggregateOpClass = PyClass<spec::AggregateOp>;

// Joins the record, its Python class and the definition table. The struct passes itself to its
// base as the first template argument, so the base can reach the static functions def, instance
// and record without virtual calls. Renaming one of them, or changing its signature, therefore
// affects the base as well.
struct AggregateOpBinding : RecordClassSlots<AggregateOpBinding, spec::AggregateOp, spec::AggregateOp> {
  static const ClassSpec& class_spec() {
    // A function-local static is initialised once, on the first call, even when several threads
    // arrive together. Building the spec here keeps it independent of the order in which globals
    // of different source files are initialised.
    static const ClassSpec spec = make_class_spec();
    return spec;
  }
  // The class object is given the address of class_spec and not a finished spec, so the spec can
  // be built when it is asked for. Being inline, the member is defined right here and needs no
  // separate definition outside the struct.
  static inline AggregateOpClass cls{"AggregateOp", &class_spec};

  // Hands out the one table made by aggregate_op_def(), so parameters, repr and docstring have a
  // single source.
  static const TransformClassDef<spec::AggregateOp>& def() { return aggregate_op_def(); }
  // Turns a filled record into a Python object of the given type. Inside the function rec is a
  // named variable and thus an lvalue, so std::move is needed to pass its strings on without
  // copying them. The caller should treat its record as used up afterwards.
  static PyObject* instance(spec::AggregateOp&& rec, PyObject* type) { return cls.wrap(std::move(rec), type); }
  // Gives access to the record by reference, without a copy. Code that needs a record of its own,
  // independent of the Python object, goes through copy_aggregate_op instead.
  static const spec::AggregateOp& record(PyObject* self) { return AggregateOpClass::record_of(self); }
};

// A copy of the record of an AggregateOp instance; false (no error set) when `obj` is not
// one or its record is borrowed for writing.
bool copy_aggregate_op(PyObject* obj, spec::AggregateOp& out) {
  // This test has to come first: the reinterpret_cast below is valid only for an object that
  // really has the cell layout of this class.
  if (!AggregateOpBinding::cls.check(obj)) return false;
  // The borrow is declared at function level so that it is still held while the record is copied
  // further down, and ends when the function returns.
  Borrow<spec::AggregateOp> b;
  if (!try_borrow_shared(reinterpret_cast<AggregateOpClass::CellT*>(obj), b)) {
    // The failed borrow may have left a Python exception behind. It is cleared because this
    // function promises to return false without an error set, which lets read_ops raise its own
    // message with the position in the list.
    PyErr_Clear();
    return false;
  }
  // A copy assignment, so out shares nothing with the Python object through its own members, and
  // later changes to that object do not reach a transform already built from it.
  out = *b;
  return true;
}

// ---------------------------------------------------------------- conversions of their own

// Aggregate's operations: a list of AggregateOp instances.
bool read_ops(PyObject* ops, const char*, spec::AggregateSpec& r, ConversionFaults&) {
  // A list or an instance of a list subclass passes; a tuple or another iterable is refused, even
  // if it holds the right objects. An empty list is accepted here and leaves r.ops without
  // entries.
  if (!PyList_Check(ops)) return value_error("Aggregate: ops must be a list of AggregateOp");
  const Py_ssize_t n = PyList_Size(ops);
  // The operations are appended in list order, which also becomes the order of the output columns.
  // The loop stops at the first bad element, and entries read before it stay in r.ops, so the
  // record must not be used after a false result.
  for (Py_ssize_t i = 0; i < n; ++i) {
    spec::AggregateOp op;
    // PyList_GetItem returns a borrowed reference, so there is nothing to release here. The index
    // in the message counts from 0: for a list with an AggregateOp followed by the number 3, the
    // error names ops[1]. The same message covers an element of the wrong class and one whose
    // record is borrowed for writing.
    if (!copy_aggregate_op(PyList_GetItem(ops, i), op))
      return value_error("Aggregate: ops[" + std::to_string(i) + "] must be an AggregateOp");
    // Moves the local copy into the vector. The op is declared inside the loop, so each round
    // starts with a fresh record and takes nothing over from the one before.
    r.ops.push_back(std::move(op));
  }
  return true;
}
// Repr text that gives the number of operations and not their content, which keeps the repr short.
// Two operations give "[2 ops]", and one gives "[1 ops]", since the word is not adapted to the
// count.
std::string ops_text(const spec::AggregateSpec& r) { return "[" + std::to_string(r.ops.size()) + " ops]"; }

// DataFold's output names, one parameter each.
template <std::string spec::StrPair::*Half>
bool read_fold_name(PyObject* o, const char* name, spec::FoldSpec& r, ConversionFaults&) {
  // A null object stands for an argument that was not given: the test short-circuits, the result
  // is true, and the name keeps the value the record started with. Otherwise the template argument
  // selects which half of the pair as_ is written, first for as_key and second for as_value, so
  // the two parameters cannot overwrite each other.
  return !o || read_value(o, name, r.as_.*Half);
}

// JoinAggregate, DataWindow, DataAggregate: their operations come through the JSON form.
template <class R>
ReprItem<R> elided() {
  // The lambda ignores the record and appends three dots, showing that something is left out
  // instead of suggesting that there are no operations. It captures nothing, so it can be stored
  // as a plain function pointer.
  return {nullptr, [](std::string& out, const R&) { out += "..."; }};
}

}  // namespace

// The class object lives in the unnamed namespace and cannot be named from other source files.
// This function has external linkage and is their way to the Python type.
PyObject* AggregateOp_type_object() { return AggregateOpBinding::cls.lazy.get(); }

// ---------------------------------------------------------------- class definitions

template <>
const TransformClassDef<spec::BinSpec>& transform_class_def<spec::BinSpec>() {
  using R = spec::BinSpec;
  // Parameters given as a bare member pointer carry no name and no default in this table. The
  // defaults in the signature text only describe the initial values of the record, so both must be
  // changed together. The repr leaves out shared_extent, groupby and name, and asks for
  // Text::Python for the two flags it prints. For the density formula in the text: a bin holding 3
  // of 7 rows at width 1 has count 3 and density 3 / (7 x 1), about 0.43.
  static const TransformClassDef<R> d{
      "Bin",
      "Bin(field, *, bin_count=None, bin_width=None, extent=None, nice=True, cumulative=False, "
      "shared_extent=False, groupby=None, name=None)\n--\n\n"
      "Histogram of one numeric column: equal-width bins over an extent, with the number of "
      "values in each bin and a density.\n\n"
      "Outputs the columns ``bin_start``, ``bin_end``, ``count`` and ``density`` (count / (rows x bin "
      "width)), and the group "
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
      "name : str, optional\n"
      "    Label under which the output is published: a layer reads it with\n"
      "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import Bin, ChartSpec, render_svg\n"
      ">>> data = pa.table({\"v\": [1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 6.0]})\n"
      ">>> chart = ChartSpec(mark=\"bar\", x=\"bin_start\", x2=\"bin_end\", y=\"count\",\n"
      "...                   transforms=[Bin(\"v\", bin_count=5)])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::bin_count), kw(&R::bin_width), kw(&R::extent), kw(&R::nice), kw(&R::cumulative),
       kw(&R::shared_extent), kw(&R::groupby), kw(&R::name)},
      {show(&R::field), show(&R::bin_count), show(&R::bin_width), show(&R::extent), show(&R::nice, Text::Python),
       show(&R::cumulative, Text::Python)},
      true};
  return d;
}

// The one transform here whose operations are passed as Python objects, each copied out of its
// AggregateOp by read_ops. In the docstring's example, group a has the values 1 and 3 and so the
// mean 2, b has 2 and c has 5: four input rows become three, in the key order a, b, c.
template <>
const TransformClassDef<spec::AggregateSpec>& transform_class_def<spec::AggregateSpec>() {
  using R = spec::AggregateSpec;
  // The operations have their own reader because they are records and not plain values, and their
  // own repr function for the same reason. As with the other transforms in this file, the name is
  // accepted but not printed, so two objects that differ only in name have the same repr.
  static const TransformClassDef<R> d{
      "Aggregate",
      "Aggregate(ops, *, groupby=None, name=None)\n--\n\n"
      "Group-by reduction: one output row per group (groups in ascending key order), holding "
      "the group's key values followed by one Float64 column per operation.\n\n"
      "Output columns: the ``groupby`` columns, then each operation's ``as_`` column.\n\n"
      "Parameters\n----------\n"
      "ops : list of AggregateOp\n    The operations, computed in list order.\n"
      "groupby : sequence of str, optional\n    The group-by columns; without them the whole "
      "batch is one group.\n"
      "name : str, optional\n"
      "    Label under which the output is published: a layer reads it with\n"
      "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import Aggregate, AggregateOp, ChartSpec, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\", \"a\", \"b\", \"c\"], \"v\": [1.0, 3.0, 2.0, 5.0]})\n"
      ">>> mean = Aggregate([AggregateOp(\"v\", \"mean\", \"mean_v\")], groupby=[\"g\"])\n"
      ">>> chart = ChartSpec(mark=\"bar\", x=\"g\", y=\"mean_v\", transforms=[mean])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {late(pos(&R::ops, &read_ops)), kw(&R::groupby, list_or_none(&R::groupby)), kw(&R::name)},
      {show("ops", &ops_text), show(&R::groupby)},
      true};
  return d;
}

// Names the columns to keep and by default stacks the rest, whereas DataFold names the columns to
// stack and keeps the rest. In the example, three rows with the value columns north and south
// become 3 x 2 = 6 rows: the three years for north first, then the three years for south.
template <>
const TransformClassDef<spec::UnpivotSpec>& transform_class_def<spec::UnpivotSpec>() {
  using R = spec::UnpivotSpec;
  // Each parameter is keyword-only, including the column lists, so a call cannot mix up id_vars
  // and value_vars by position. The signature prints the default of id_vars as an ellipsis, and
  // the parameter text says what it stands for.
  static const TransformClassDef<R> d{
      "Unpivot",
      "Unpivot(*, id_vars=..., value_vars=None, var_name=\"variable\", value_name=\"value\", "
      "name=None)\n--\n\n"
      "Melt (wide-to-long) reshaping: the chosen value columns are stacked into "
      "``var_name`` / ``value_name`` pairs while the ``id_vars`` columns repeat alongside. "
      "Numeric and text value columns are both supported, but they must share a compatible "
      "Arrow type (numbers of different types become Float64).\n\n"
      "Output columns: the ``id_vars`` columns, ``var_name`` (the source column's name) and\n"
      "``value_name``; one row per input row and value column, the value columns in turn.\n\n"
      "Parameters\n----------\n"
      "id_vars : sequence of str\n    Identifier columns, repeated for every stacked value "
      "(default: none).\n"
      "value_vars : sequence of str, optional\n    The columns to stack (default: every column "
      "not in ``id_vars``).\n"
      "var_name : str\n    Name of the column holding the source column names.\n"
      "value_name : str\n    Name of the column holding the values.\n"
      "name : str, optional\n"
      "    Label under which the output is published (named output): a layer reads it with\n"
      "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Unpivot, render_svg\n"
      ">>> data = pa.table({\"year\": [\"2020\", \"2021\", \"2022\"], \"north\": [3.0, 4.0, 6.0],\n"
      "...                  \"south\": [2.0, 5.0, 4.0]})\n"
      ">>> chart = ChartSpec(mark=\"line\", x=\"year\", y=\"value\", color=\"variable\",\n"
      "...                   transforms=[Unpivot(id_vars=[\"year\"])])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {kw(&R::id_vars), kw(&R::value_vars), kw(&R::var_name), kw(&R::value_name), kw(&R::name)},
      {show(&R::id_vars), show(&R::value_vars), show(&R::var_name), show(&R::value_name)},
      true};
  return d;
}

// The index column holds source positions, not destinations. In the example order is 1, 2, 0:
// output row 0 is input row 1 with x = 1, output row 1 is input row 2 with x = 2, and output row 2
// is input row 0 with x = 3. The line is thus drawn from left to right. Reading the index the
// other way round would give x = 2, 3, 1.
template <>
const TransformClassDef<spec::ReorderSpec>& transform_class_def<spec::ReorderSpec>() {
  using R = spec::ReorderSpec;
  // The parameter needs the explicit name from_ because from is a reserved word in Python, while
  // the C++ member can be called from. The trailing underscore is part of the public signature.
  static const TransformClassDef<R> d{
      "Reorder",
      "Reorder(by, *, drop_index=True, from_=None, name=None)\n--\n\n"
      "Permutes the rows by an Int64 index column: output row r is input row ``by[r]``. The "
      "index column is read from the input, or from the named output ``from_`` of an earlier "
      "transform of the chain (a linkage's leaf order, for instance).\n\n"
      "Output columns: the input's columns (without ``by`` when ``drop_index``), rows permuted.\n\n"
      "Parameters\n----------\n"
      "by : str\n    The Int64 index column.\n"
      "drop_index : bool\n    Leave the input's column named ``by`` out of the output.\n"
      "from_ : str, optional\n    Named output that supplies the index column.\n"
      "name : str, optional\n"
      "    Label under which the output is published: a layer reads it with\n"
      "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      "A line is drawn through its rows in order; ``order`` names the row that comes r-th.\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Reorder, render_svg\n"
      ">>> data = pa.table({\"x\": [3.0, 1.0, 2.0], \"y\": [2.0, 3.0, 1.0], \"order\": [1, 2, 0]})\n"
      ">>> chart = ChartSpec(mark=\"line\", x=\"x\", y=\"y\", transforms=[Reorder(\"order\")])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::by), kw(&R::drop_index), kw("from_", &R::from), kw(&R::name)},
      {show(&R::by), show(&R::drop_index), show(&R::from)},
      true};
  return d;
}

// Both output names live in one pair, as_, so each gets an instance of read_fold_name bound to its
// half. In the example, three rows and two folded columns give 3 x 2 = 6 rows with the columns
// year, region and sales.
template <>
const TransformClassDef<spec::FoldSpec>& transform_class_def<spec::FoldSpec>() {
  using R = spec::FoldSpec;
  // The order first for the key and second for the value is fixed by these two template arguments;
  // swapping them would exchange the output column names without any error. The repr shows the
  // folded fields but not the two names.
  static const TransformClassDef<R> d{
      "DataFold", "DataFold(fields, *, as_key=\"key\", as_value=\"value\", name=None)\n--\n\n"
          "Fold (wide-to-long): the columns ``fields`` are stacked into a key column, holding each\n"
          "value's column name, and a value column; every other column is repeated alongside.\n\n"
          "Output columns: the columns not folded, then ``as_key`` (text) and ``as_value``; one row per\n"
          "input row and folded column, the folded columns in turn. The folded columns share one type,\n"
          "or are all numbers (then read as Float64).\n\n"
          "Parameters\n"
          "----------\n"
          "fields : list of str\n"
          "    The columns to fold (at least one).\n"
          "as_key : str\n"
          "    Name of the key column.\n"
          "as_value : str\n"
          "    Name of the value column.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, DataFold, render_svg\n"
          ">>> data = pa.table({\"year\": [\"2020\", \"2021\", \"2022\"], \"north\": [3.0, 4.0, 6.0],\n"
          "...                  \"south\": [2.0, 5.0, 4.0]})\n"
          ">>> fold = DataFold([\"north\", \"south\"], as_key=\"region\", as_value=\"sales\")\n"
          ">>> chart = ChartSpec(mark=\"line\", x=\"year\", y=\"sales\", color=\"region\", transforms=[fold])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::fields), kw("as_key", &read_fold_name<&spec::StrPair::first>),
       kw("as_value", &read_fold_name<&spec::StrPair::second>), kw(&R::name)},
      {show(&R::fields)},
      false};
  return d;
}

// The reverse of DataFold, with a reduction for cells that receive several rows. In the example,
// six rows become one per year: 2020 gets north 3 and south 2, 2021 gets 4 and 5, 2022 gets 6 and
// 4. With limit=1 only the column north would remain, as it appears first.
template <>
const TransformClassDef<spec::PivotSpec>& transform_class_def<spec::PivotSpec>() {
  using R = spec::PivotSpec;
  // The first two parameters are positional and the rest keyword-only. The names documented for op
  // are not those of AggregateOp: first and last are added, while median, variance and the
  // quartiles are absent. The repr prints field and value only, so it does not tell a sum from a
  // mean.
  static const TransformClassDef<R> d{
      "DataPivot", "DataPivot(field, value, *, groupby=None, limit=None, op=\"sum\", name=None)\n--\n\n"
          "Pivot (long-to-wide): each distinct text of the column ``field`` becomes a Float64 column,\n"
          "holding per group the ``op`` of the ``value`` column over that group's rows with that text.\n\n"
          "Output columns: the ``groupby`` columns, then one column per text in order of first\n"
          "appearance; one row per group that holds a text, groups in ascending key order. A cell\n"
          "without rows is NaN; rows whose text is null or whose value is missing are left out.\n\n"
          "Parameters\n"
          "----------\n"
          "field : str\n"
          "    The text column whose values name the new columns.\n"
          "value : str\n"
          "    The column of numbers (dates and times read as numbers) that fills them.\n"
          "groupby : list of str, optional\n"
          "    The group columns; without them the output is one row.\n"
          "limit : int, optional\n"
          "    Keep only the first ``limit`` texts.\n"
          "op : str\n"
          "    How a cell's values are reduced: 'sum', 'mean', 'count', 'min', 'max', 'first' or 'last'.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, DataPivot, render_svg\n"
          ">>> data = pa.table({\"year\": [2020.0, 2020.0, 2021.0, 2021.0, 2022.0, 2022.0],\n"
          "...                  \"region\": [\"north\", \"south\"] * 3, \"sales\": [3.0, 2.0, 4.0, 5.0, 6.0, 4.0]})\n"
          ">>> chart = ChartSpec(mark=\"point\", x=\"north\", y=\"south\",\n"
          "...                   transforms=[DataPivot(\"region\", \"sales\", groupby=[\"year\"])])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), pos(&R::value), kw(&R::groupby), kw(&R::limit), kw(&R::op), kw(&R::name)},
      {show(&R::field), show(&R::value)},
      false};
  return d;
}

// Keeps every input row, unlike Aggregate, which returns one row per group. In the example the
// sums are 1 + 3 = 4 for group x and 2 + 2 = 4 for y, so each of the four rows gets total 4, and
// the calculate step turns v into the shares 0.25, 0.75, 0.5 and 0.5.
template <>
const TransformClassDef<spec::JoinAggregateSpec>& transform_class_def<spec::JoinAggregateSpec>() {
  using R = spec::JoinAggregateSpec;
  // The table holds name alone, so the constructor cannot fill in operations or group keys. A new
  // constructor argument would need an entry here, a change to the signature text, and a repr item
  // in place of the three dots.
  static const TransformClassDef<R> d{
      "JoinAggregate", "JoinAggregate(*, name=None)\n--\n\n"
          "Group aggregates joined back onto every row: each operation appends one column holding "
          "its group's value. The operations and group keys are not constructor arguments: they are "
          "given in the JSON form of the transform chain, ``ChartSpec(transforms_json=...)``, as in the "
          "example: ``\"groupby\"`` (a list of columns; without it the whole batch is one group) and "
          "``\"aggregates\"`` (each ``{\"field\": ..., \"fn\": ..., \"as\": ...}`` with the functions of "
          "``AggregateOp``). Built from Python alone it has no operation, and the chart that runs it is refused.\n\n"
          "Output columns: the input's columns, then one Float64 column per aggregate.\n\n"
          "Parameters\n"
          "----------\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import json\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, render_svg\n"
          ">>> data = pa.table({\"k\": [\"a\", \"b\", \"c\", \"d\"], \"g\": [\"x\", \"x\", \"y\", \"y\"],\n"
          "...                  \"v\": [1.0, 3.0, 2.0, 2.0]})\n"
          ">>> chart = ChartSpec(mark=\"bar\", x=\"k\", y=\"share\", transforms_json=json.dumps([\n"
          "...     {\"type\": \"join_aggregate\", \"groupby\": [\"g\"],\n"
          "...      \"aggregates\": [{\"field\": \"v\", \"fn\": \"sum\", \"as\": \"total\"}]},\n"
          "...     {\"type\": \"calculate\", \"expr\": \"datum.v / datum.total\", \"as_field\": \"share\"}]))\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {kw(&R::name)},
      {elided<R>()},
      false};
  return d;
}

// The frame counts rows relative to the current one. With [-2, 0] in the example, the third row
// averages 1, 3 and 2 to 2, the fourth averages 3, 2 and 5 to about 3.33, and the fifth averages
// 2, 5 and 4 to about 3.67. Sorting decides which rows are neighbours, but the output stays in
// input order.
template <>
const TransformClassDef<spec::DataWindowSpec>& transform_class_def<spec::DataWindowSpec>() {
  using R = spec::DataWindowSpec;
  // As with JoinAggregate, name is the single constructor argument and the repr is elided. The
  // docstring therefore has to explain the JSON form, since the signature gives no hint of the
  // operations, sort keys or frame.
  static const TransformClassDef<R> d{
      "DataWindow", "DataWindow(*, name=None)\n--\n\n"
          "Window functions over partitions of sorted rows, each appending one Float64 column: "
          "``row_number``, ``rank``, ``dense_rank``, ``lag``, ``lead``, ``first_value``, "
          "``last_value`` and the rolling ``sum``, ``mean``, ``min``, ``max`` and ``count``. "
          "The operations, sort keys, group keys and frame are not constructor arguments: they are "
          "given in the JSON form of the transform chain, ``ChartSpec(transforms_json=...)``, as in the "
          "example. Built from Python alone it has no operation, and the chart that runs it is refused.\n\n"
          "Rows are sorted by the sort keys, ascending: numbers (integers, floats, times and "
          "Booleans) by value with nulls and NaN after every number, texts by bytes (a null as the "
          "empty text). A partition "
          "is every row of one group, wherever its rows stand (as SQL's PARTITION BY and pandas' "
          "groupby take them), in that order. ``rank`` and ``dense_rank`` rank runs of "
          "equal field values, nulls and NaN together after every number. Integer, Float32 and "
          "Boolean fields are read as numbers.\n\n"
          "Output columns: the input's columns, in the input's row order, then one column per operation.\n\n"
          "Parameters\n----------\n"
          "name : str, optional\n"
          "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
          "    and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          "A rolling mean over the row and the two before it:\n\n"
          ">>> import json\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, render_svg\n"
          ">>> data = pa.table({\"t\": [1.0, 2.0, 3.0, 4.0, 5.0], \"v\": [1.0, 3.0, 2.0, 5.0, 4.0]})\n"
          ">>> chart = ChartSpec(mark=\"line\", x=\"t\", y=\"rolling\", transforms_json=json.dumps([\n"
          "...     {\"type\": \"data_window\", \"sort\": [\"t\"], \"frame\": [-2, 0],\n"
          "...      \"ops\": [{\"op\": \"mean\", \"field\": \"v\", \"as\": \"rolling\"}]}]))\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {kw(&R::name)},
      {elided<R>()},
      false};
  return d;
}

// The statistic is taken from the present values only. In the example these are 2, 4 and 3, so the
// null at t = 3 minus 1, the second row, becomes their mean 3. With the default method and no
// value given, the same cell would become 0.
template <>
const TransformClassDef<spec::ImputeSpec>& transform_class_def<spec::ImputeSpec>() {
  using R = spec::ImputeSpec;
  // The repr shows the method but not the value, so two fills with different constants look alike
  // when printed.
  static const TransformClassDef<R> d{
      "Impute", "Impute(field, *, method=\"value\", value=None, name=None)\n--\n\n"
          "Fills the missing values (null or NaN) of one column of numbers (dates and times read as\n"
          "numbers) with one value, or with the mean, median, minimum or maximum of the present values.\n\n"
          "Output columns: the input's columns, ``field`` filled where it stands (as Float64). With no\n"
          "present value to compute from, the missing values stay as they are.\n\n"
          "Parameters\n"
          "----------\n"
          "field : str\n"
          "    The column to fill.\n"
          "method : str\n"
          "    'value' (the fixed ``value``), 'mean', 'median', 'min' or 'max'.\n"
          "value : float, optional\n"
          "    The fill value of ``method=\"value\"`` (0 when absent).\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, Impute, render_svg\n"
          ">>> data = pa.table({\"t\": [1.0, 2.0, 3.0, 4.0], \"v\": [2.0, None, 4.0, 3.0]})\n"
          ">>> chart = ChartSpec(mark=\"line\", x=\"t\", y=\"v\", transforms=[Impute(\"v\", method=\"mean\")])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::method), kw(&R::value), kw(&R::name)},
      {show(&R::field), show(&R::method)},
      false};
  return d;
}

// The row count follows from the first field. In the example the three texts yield 2, 1 and 3
// pieces, so 6 rows, and the Aggregate after it counts red 2, blue 3 and green 1. It groups by
// tag, the new name, because as_ has replaced tags.
template <>
const TransformClassDef<spec::FlattenSpec>& transform_class_def<spec::FlattenSpec>() {
  using R = spec::FlattenSpec;
  // Here the record's member is itself called as_, so the bare member pointer is enough, unlike
  // AggregateOp, where the Python name must be given. Names pair up with fields by position; with
  // two fields and one name, the second field keeps its own.
  static const TransformClassDef<R> d{
      "Flatten", "Flatten(fields, *, as_=None, name=None)\n--\n\n"
          "Multi-valued cells become rows: each element of a list column, or each piece of a text\n"
          "between semicolons (trimmed), gets a row of its own, with every other column repeated.\n\n"
          "The first of ``fields`` decides how many rows each input row yields (a null or empty text\n"
          "yields one null); the other fields are read alongside and should hold as many. Output columns: the "
          "columns not\n"
          "flattened, then the flattened ones (named by ``as_``).\n\n"
          "Parameters\n"
          "----------\n"
          "fields : list of str\n"
          "    The columns to flatten (at least one).\n"
          "as_ : list of str, optional\n"
          "    Output names of the flattened columns, in order; a field without one keeps its name.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import Aggregate, AggregateOp, ChartSpec, Flatten, render_svg\n"
          ">>> data = pa.table({\"tags\": [\"red; blue\", \"blue\", \"red; green; blue\"]})\n"
          ">>> count = Aggregate([AggregateOp(\"*\", \"count\", \"n\")], groupby=[\"tag\"])\n"
          ">>> chart = ChartSpec(mark=\"bar\", x=\"tag\", y=\"n\",\n"
          "...                   transforms=[Flatten([\"tags\"], as_=[\"tag\"]), count])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::fields), kw(&R::as_), kw(&R::name)},
      {show(&R::fields)},
      false};
  return d;
}

// Fewer rows but the same columns and order, so a line or a sorted axis still works on the result.
// In the example 100 of 1000 rows remain; asking for 100 out of 80 rows would return all 80.
template <>
const TransformClassDef<spec::SampleSpec>& transform_class_def<spec::SampleSpec>() {
  using R = spec::SampleSpec;
  // The seed is keyword-only, so it cannot be mistaken for a second count. It is missing from the
  // repr, so two samples drawn with different seeds print the same.
  static const TransformClassDef<R> d{
      "Sample", "Sample(n, *, seed=42, name=None)\n--\n\n"
          "A seeded random subset of ``n`` rows, kept in input order (every row when the input has\n"
          "``n`` rows or fewer). The same seed picks the same rows on every platform.\n\n"
          "Output columns: the input's columns.\n\n"
          "Parameters\n"
          "----------\n"
          "n : int\n"
          "    Number of rows to keep (> 0).\n"
          "seed : int\n"
          "    Seed of the random draw.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, Sample, render_svg\n"
          ">>> data = pa.table({\"x\": [float(i) for i in range(1000)], \"y\": [float(i % 37) for i in range(1000)]})\n"
          ">>> chart = ChartSpec(mark=\"point\", x=\"x\", y=\"y\", transforms=[Sample(100, seed=7)])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::n), kw(&R::seed), kw(&R::name)},
      {show(&R::n)},
      false};
  return d;
}

// The unit of selection is a group of equal values, not a row. In the example the sales are
// distinct, so the best three are 7, 6 and 5, and the rows come out in input order as a, c, e.
// Repeated values change the ranking under sum: for 5, 5 and 7 the group of fives scores 10 and
// beats the seven.
template <>
const TransformClassDef<spec::TopKSpec>& transform_class_def<spec::TopKSpec>() {
  using R = spec::TopKSpec;
  // The count comes before the column, while most other constructors here start with the column;
  // both are positional, so the order of these two entries is part of the interface. Neither op
  // nor sort appears in the repr.
  static const TransformClassDef<R> d{
      "TopK", "TopK(n, field, *, op=\"sum\", sort=\"descending\", name=None)\n--\n\n"
          "The rows of the ``n`` best values of one column. Rows with equal values form a group; each\n"
          "group is scored by ``op`` over its values (dates and times as epoch milliseconds; a column\n"
          "of texts or other values that are not numbers scores each group by its row count), and the\n"
          "rows of the ``n`` best groups are kept in input order.\n\n"
          "Output columns: the input's columns.\n\n"
          "Parameters\n"
          "----------\n"
          "n : int\n"
          "    Number of groups kept.\n"
          "field : str\n"
          "    The column whose values are grouped and scored.\n"
          "op : str\n"
          "    'sum', 'mean', 'count', 'min' or 'max'.\n"
          "sort : str\n"
          "    'descending' ('desc': the largest scores) or 'ascending' ('asc': the smallest).\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, TopK, render_svg\n"
          ">>> data = pa.table({\"city\": [\"a\", \"b\", \"c\", \"d\", \"e\"], \"sales\": [5.0, 2.0, 7.0, 3.0, 6.0]})\n"
          ">>> chart = ChartSpec(mark=\"bar\", x=\"city\", y=\"sales\", transforms=[TopK(3, \"sales\")])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::n), pos(&R::field), kw(&R::op), kw(&R::sort), kw(&R::name)},
      {show(&R::n), show(&R::field)},
      false};
  return d;
}

template <>
const TransformClassDef<spec::DataStackSpec>& transform_class_def<spec::DataStackSpec>() {
  using R = spec::DataStackSpec;
  // Here groupby is a positional parameter, in contrast to the other transforms that take one by
  // keyword. It is not part of the repr, which prints the field and the offset.
  static const TransformClassDef<R> d{
      "DataStack", "DataStack(field, groupby, *, offset=\"zero\", name=None)\n--\n\n"
          "Stacks the values of one column within each group: each row gets the lower and upper end of\n"
          "its segment, the rows of a group laid end to end in input order.\n\n"
          "Output columns: the input's columns, then ``y0`` and ``y1`` (Float64). Under 'zero' the\n"
          "positive values stack up from 0 and the negative ones down from 0; 'normalize' and 'center'\n"
          "stack the magnitudes, divided by the group's total (ends in [0, 1]) or centred on 0. A\n"
          "missing value counts as 0.\n\n"
          "Parameters\n"
          "----------\n"
          "field : str\n"
          "    The column of numbers to stack.\n"
          "groupby : list of str\n"
          "    The columns whose values make a stack (for bars: the column on the category axis).\n"
          "offset : str\n"
          "    'zero', 'normalize' or 'center'.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, DataStack, render_svg\n"
          ">>> data = pa.table({\"day\": [\"mon\", \"mon\", \"tue\", \"tue\"], \"kind\": [\"a\", \"b\", \"a\", "
          "\"b\"],\n"
          "...                  \"hours\": [2.0, 3.0, 4.0, 1.0]})\n"
          ">>> chart = ChartSpec(mark=\"bar\", x=\"day\", y=\"y0\", y2=\"y1\", color=\"kind\",\n"
          "...                   transforms=[DataStack(\"hours\", [\"day\"])])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), pos(&R::groupby), kw(&R::offset), kw(&R::name)},
      {show(&R::field), show(&R::offset)},
      false};
  return d;
}

// Appends a number and leaves the rows as they are, so the reduction is left to a later transform.
// In the example the 90 days from 1 January 2024 cover 31 days of January, 29 of February and 30
// of March, so the Aggregate that follows yields three rows for the months 1, 2 and 3. Without as_
// the column would be called month_date.
template <>
const TransformClassDef<spec::TimeUnitSpec>& transform_class_def<spec::TimeUnitSpec>() {
  using R = spec::TimeUnitSpec;
  // The utc flag is read and stored like the other parameters, although the docstring states that
  // it does not change the component. Neither it nor as_ appears in the repr.
  static const TransformClassDef<R> d{
      "TimeUnit", "TimeUnit(field, unit, *, utc=False, as_=None, name=None)\n--\n\n"
          "One calendar or clock component of a time column (a timestamp of any unit, its zone\n"
          "ignored; a date; or numbers read as epoch milliseconds), read in UTC.\n\n"
          "Output columns: the input's columns, then the component as Float64, named ``as_`` or\n"
          "``{unit}_{field}``: year; quarter (1-4); month (1-12); week (of the year, 1 from 1 January);\n"
          "day (of the month); day_of_week (0 Sunday to 6 Saturday); hour; minute; second.\n\n"
          "Parameters\n"
          "----------\n"
          "field : str\n"
          "    The time column.\n"
          "unit : str\n"
          "    'year', 'quarter', 'month', 'week', 'day', 'day_of_week', 'hour', 'minute' or 'second'.\n"
          "utc : bool\n"
          "    Kept with the chart (its JSON form); the component is read in UTC either way.\n"
          "as_ : str, optional\n"
          "    Name of the output column.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import datetime as dt\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import Aggregate, AggregateOp, ChartSpec, EncodingSpec, TimeUnit, render_svg\n"
          ">>> days = [dt.date(2024, 1, 1) + dt.timedelta(days=i) for i in range(90)]\n"
          ">>> data = pa.table({\"date\": days, \"v\": [float(i % 7) for i in range(90)]})\n"
          ">>> total = Aggregate([AggregateOp(\"v\", \"sum\", \"total\")], groupby=[\"month\"])\n"
          ">>> chart = ChartSpec(mark=\"bar\", x=EncodingSpec(\"month\", \"O\"), y=\"total\",\n"
          "...                   transforms=[TimeUnit(\"date\", \"month\", as_=\"month\"), total])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), pos(&R::unit), kw(&R::utc), kw(&R::as_), kw(&R::name)},
      {show(&R::field), show(&R::unit)},
      false};
  return d;
}

// Keeps one row per input row, where Bin returns one row per bin. With step 1 the example's values
// get the edges 1, 2, 2, 3, 3, 4 and 6, and the Aggregate after it counts 1, 2, 2, 1 and 1. The
// empty bin at 5 gets no row, because no input row carries that edge.
template <>
const TransformClassDef<spec::DataBinSpec>& transform_class_def<spec::DataBinSpec>() {
  using R = spec::DataBinSpec;
  // Without a step the width comes from the data: a range from 1 to 6 and the default of 10 bins
  // give 5 / 10 = 0.5, which is already 5 times a power of ten and stays as it is. The repr prints
  // the field only, so the binning settings are not visible there.
  static const TransformClassDef<R> d{
      "DataBin", "DataBin(field, *, as_=None, maxbins=None, step=None, nice=True, name=None)\n--\n\n"
          "The lower edge of each row's bin, appended as a column: the bins are ``step`` wide, or\n"
          "the data range divided by ``maxbins`` (rounded to 1, 2 or 5 times a power of ten when\n"
          "``nice``).\n\n"
          "Output columns: the input's columns, then the bin's lower edge (Float64, NaN for a missing\n"
          "value), named ``as_`` or ``{field}_bin``.\n\n"
          "Parameters\n"
          "----------\n"
          "field : str\n"
          "    The column of numbers (dates and times read as numbers) to bin.\n"
          "as_ : str, optional\n"
          "    Name of the output column.\n"
          "maxbins : int, optional\n"
          "    Number of bins the range is divided into when ``step`` is absent (10 by default).\n"
          "step : float, optional\n"
          "    Bin width.\n"
          "nice : bool\n"
          "    Round the width to 1, 2 or 5 times a power of ten, and start the bins at a multiple\n"
          "    of it.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import Aggregate, AggregateOp, ChartSpec, DataBin, render_svg\n"
          ">>> data = pa.table({\"v\": [1.0, 2.0, 2.5, 3.0, 3.5, 4.0, 6.0]})\n"
          ">>> count = Aggregate([AggregateOp(\"*\", \"count\", \"n\")], groupby=[\"v_bin\"])\n"
          ">>> chart = ChartSpec(mark=\"bar\", x=\"v_bin\", y=\"n\", transforms=[DataBin(\"v\", step=1.0), count])\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::as_), kw(&R::maxbins), kw(&R::step), kw(&R::nice), kw(&R::name)},
      {show(&R::field)},
      false};
  return d;
}

// Gives the same shape of result as Aggregate, but takes its operations from the JSON form. In the
// example the mean of 1 and 3 is 2 for group a, and b has the single value 2, so both output rows
// hold 2.
template <>
const TransformClassDef<spec::DataAggregateSpec>& transform_class_def<spec::DataAggregateSpec>() {
  using R = spec::DataAggregateSpec;
  // The group columns can be set from Python and the operations cannot, so an object built this
  // way is complete only in part. The repr is elided as a whole and does not show a groupby that
  // was passed in.
  static const TransformClassDef<R> d{
      "DataAggregate", "DataAggregate(*, groupby=None, name=None)\n--\n\n"
          "One row per group with the aggregated columns. The operations are not constructor "
          "arguments: they are given in the JSON form of the transform chain, "
          "``ChartSpec(transforms_json=...)``, as in the example, as ``\"aggregates\"`` (each ``{\"field\": ..., "
          "\"fn\": ..., \"as\": ...}`` with the functions of ``AggregateOp``); or use ``Aggregate`` with "
          "``AggregateOp``. Built from Python alone it has no operation, and the chart that runs it is refused.\n\n"
          "Output columns: the group columns, then one Float64 column per aggregate.\n\n"
          "Parameters\n"
          "----------\n"
          "groupby : list of str, optional\n"
          "    The group columns (in the JSON form, ``\"groupby\"``); without them the whole batch is\n"
          "    one group.\n"
          "name : str, optional\n"
          "    Label under which the output is published: a layer reads it with\n"
          "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
          "Example\n"
          "-------\n"
          ">>> import json\n"
          ">>> import pyarrow as pa\n"
          ">>> from tarvex import ChartSpec, render_svg\n"
          ">>> data = pa.table({\"g\": [\"a\", \"a\", \"b\"], \"v\": [1.0, 3.0, 2.0]})\n"
          ">>> chart = ChartSpec(mark=\"bar\", x=\"g\", y=\"mean_v\", transforms_json=json.dumps([\n"
          "...     {\"type\": \"data_aggregate\", \"groupby\": [\"g\"],\n"
          "...      \"aggregates\": [{\"field\": \"v\", \"fn\": \"mean\", \"as\": \"mean_v\"}]}]))\n"
          ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {kw(&R::groupby), kw(&R::name)},
      {elided<R>()},
      false};
  return d;
}


}  // namespace tvx::py
