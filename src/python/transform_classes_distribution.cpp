// The distribution and density transform classes: Bin2D, Kde, Summary, Outliers, ErrorExtent,
// BoxStats, Violin, Kde2D, Contour, QQ, Raster, Hex, Swarm, LetterValue and DensityData.
#include <limits>

#include "json/read.hpp"
#include "python/transform_class.hpp"

namespace tvx::py {

namespace {

using spec::BandwidthSpec;

// The bandwidth argument of Kde, Kde2D and Violin: None, "scott", "silverman" or a float (the
// record's check wants it positive and finite). A value that is none of these leaves its
// message, led by the class name, in `fault`; false only with a Python error set.
bool parse_bandwidth(PyObject* o, const char* cls, BandwidthSpec& out, transform::RecordFault& fault) {
  // Null stands for an argument that was not given, so leaving the bandwidth out, passing None and
  // passing "scott" all end in the same rule.
  if (o == nullptr || o == Py_None) {
    out = BandwidthSpec{BandwidthSpec::Scott{}};
    return true;
  }
  const std::string c(cls);
  // Text is tested before numbers, so a str never reaches the float conversion: the text "0.5" is
  // an unknown bandwidth, not the number 0.5.
  if (PyUnicode_Check(o)) {
    std::string text;
    if (!to_text(o, "bandwidth", text)) return false;
    if (text == "scott") {
      out = BandwidthSpec{BandwidthSpec::Scott{}};
    } else if (text == "silverman") {
      out = BandwidthSpec{BandwidthSpec::Silverman{}};
    } else {
      // The comparison is exact, so "Scott" with a capital lands here. The message is stored
      // rather than raised, and the function still returns true because false is kept for a Python
      // error that is already set; `out` keeps the value it came in with. A new rule name has to
      // be added to the comparisons, the expected list and the word list for the closest match.
      fault = c + ": unknown bandwidth '" + text + "'; expected 'scott' | 'silverman' | float" +
              json::closest_word_note_in(text, "scott silverman");
    }
    return true;
  }
  // PyFloat_AsDouble returns -1.0 both for a failure and for a real -1.0, so only the pending
  // error tells them apart. A bandwidth of -1.0 therefore passes as Fixed{-1.0} and is left to the
  // record's check. Integers are accepted as well: 2 becomes Fixed{2.0}.
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) {
    // The pending error has to go, because the failure is now carried by `fault` and a true result
    // must not leave a Python exception set.
    PyErr_Clear();
    fault = c + ": bandwidth must be 'scott', 'silverman', or a positive float";
    return true;
  }
  out = BandwidthSpec{BandwidthSpec::Fixed{v}};
  return true;
}

// Kde, Violin and Kde2D take their bandwidth after the other arguments.
template <class R>
Parameter<R> bandwidth_param(const char* cls) {
  // The lambda keeps only the pointer to the class name, and the parameter it belongs to ends up
  // in a static table. The name must therefore live as long as the program, which holds for the
  // string literals passed by the three callers. The message goes into the first slot of the
  // faults, the same slot that the error_fn, method, resolution and k_depth readers use.
  return late(kw(&R::bandwidth, [cls](PyObject* o, const char*, R& r, ConversionFaults& faults) {
    return parse_bandwidth(o, cls, r.bandwidth, faults[0]);
  }));
}

// ---------------------------------------------------------------- Bin2D

bool parse_bin_axis(PyObject* o, spec::BinSpec2DAxis& out) {
  using A = spec::BinSpec2DAxis;
  if (o == nullptr || o == Py_None) {
    out = A{A::Sturges{}};
    return true;
  }
  if (PyUnicode_Check(o)) {
    std::string text;
    // No argument name is passed on, because this function serves both axes and is not told which
    // one it is reading.
    if (!to_text(o, nullptr, text)) return false;
    if (text == "sturges") {
      out = A{A::Sturges{}};
    } else if (text == "fd" || text == "freedman_diaconis") {
      // Both spellings give the same rule, while the message for an unknown text lists only the
      // short one.
      out = A{A::FreedmanDiaconis{}};
    } else {
      // Unlike the bandwidth parser, this raises at once and returns false. The bins arguments are
      // marked late, so the other arguments have had their turn by then.
      return value_error("Bin2D: unknown bins value '" + text + "'; expected 'sturges'|'fd'|int|float" +
                         json::closest_word_note_in(text, "sturges fd"));
    }
    return true;
  }
  // The Python type decides the meaning, so integers must be caught before the float conversion:
  // 20 is a count of bins and 20.0 is a bin width. A bool is an int in Python, so True asks for
  // one bin.
  if (PyLong_Check(o)) {
    const unsigned long long n = PyLong_AsUnsignedLongLong(o);
    // The error marker is -1 cast to unsigned, which is also the valid value 2^64 - 1, so the
    // pending error has to be checked before the result is refused.
    if (!(n == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      out = A{A::Fixed{n}};
      return true;
    }
    // A negative integer, or one above 2^64 - 1, fails the unsigned conversion and goes on to the
    // float branch, where -3 becomes Width{-3.0}. Without the clear, bins of -1 would convert to
    // -1.0 with the old error still pending, and the test below would take that for a failed float
    // conversion.
    PyErr_Clear();
  }
  const double w = PyFloat_AsDouble(o);
  // This catches objects that are not numbers and integers too large for a double, such as
  // 10**400. The original error is replaced by one message that lists the accepted forms.
  if (w == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return value_error("Bin2D: bins must be 'sturges'|'fd'|int|float");
  }
  out = A{A::Width{w}};
  return true;
}

// bins_x and bins_y, after the other arguments.
template <spec::BinSpec2DAxis spec::Bin2DSpec::*Axis>
bool read_bins(PyObject* o, const char*, spec::Bin2DSpec& r, ConversionFaults&) {
  // The member pointer is a template argument, so each axis gets a plain function of its own with
  // nothing to capture. In the parameter table the pointer given to kw and the one given to
  // read_bins must name the same axis, or a value would be stored under the other one.
  return parse_bin_axis(o, r.*Axis);
}

// ---------------------------------------------------------------- Summary and ErrorExtent

bool read_error_fn(PyObject* o, const char* name, spec::SummarySpec& r, ConversionFaults& faults) {
  using F = spec::SummaryErrorFn;
  // `unknown` separates two kinds of failure: it is filled when the argument is a text outside the
  // table, while a false result from read_choice means that a Python error is set.
  std::optional<std::string> unknown;
  if (!read_choice<F>(o, name, "ci", {{"ci", F::Ci}, {"stderr", F::Stderr}, {"stdev", F::Stdev}}, r.error_fn, unknown))
    return false;
  // A misspelt choice is recorded and reading goes on, so the result is still true. The accepted
  // words stand in the table, in the expected list and in the word list for the closest match, and
  // the three have to stay in step.
  if (unknown)
    faults[0] = "Summary: unknown error_fn '" + *unknown + "'; expected ci|stderr|stdev" +
                json::closest_word_note_in(*unknown, "ci stderr stdev");
  return true;
}

// Takes the same two-way route as read_error_fn, with an enum of its own and one more choice,
// "iqr". An unknown text such as "sd" fills the first fault slot and returns true; a value that
// read_choice can't convert returns false.
bool read_error_method(PyObject* o, const char* name, spec::ErrorExtentSpec& r, ConversionFaults& faults) {
  using M = spec::ErrorExtentMethod;
  std::optional<std::string> unknown;
  if (!read_choice<M>(o, name, "ci", {{"ci", M::Ci}, {"stderr", M::Stderr}, {"stdev", M::Stdev}, {"iqr", M::Iqr}},
                      r.method, unknown))
    return false;
  if (unknown)
    faults[0] = "ErrorExtent: unknown method '" + *unknown + "'; expected ci|stderr|stdev|iqr" +
                json::closest_word_note_in(*unknown, "ci stderr stdev iqr");
  return true;
}

// ---------------------------------------------------------------- BoxStats

// whisker_extent: a text, else a float; absent is 1.5.
bool read_whisker_extent(PyObject* o, const char* name, spec::BoxStatsSpec& r, ConversionFaults&) {
  // The null test has to come first, since PyUnicode_Check reads the object's type and an argument
  // that was not given arrives as null.
  if (o && PyUnicode_Check(o)) {
    std::string text;
    if (!to_text(o, name, text)) return false;
    // Any text takes this branch and is kept as written; this reader does not compare it with
    // "min-max". A number sent as text, such as "2", is therefore not read as a multiplier.
    r.whisker_extent = spec::WhiskerExtent{spec::WhiskerExtent::MinMax{text}};
    return true;
  }
  // The default is set before the conversion, so an absent argument skips to_f64 and keeps 1.5,
  // the value the help text states. A given 3 replaces it with 3.0.
  double k = 1.5;
  if (o && !to_f64(o, name, k)) return false;
  r.whisker_extent = spec::WhiskerExtent{spec::WhiskerExtent::IqrMultiplier{k}};
  return true;
}

// ---------------------------------------------------------------- Kde2D

// A tuple of exactly four floats.
bool to_f64_quad(PyObject* o, const char* argname, spec::F64Quad& out) {
  // Only a real tuple passes. A list of four floats is refused here, although Raster's resolution
  // takes its pair as either a tuple or a list.
  if (!PyTuple_Check(o)) {
    raise_downcast(o, "tuple");
    add_argument_prefix(argname);
    return false;
  }
  const Py_ssize_t n = PyTuple_Size(o);
  // Length is settled before any item is read, so the index in the loop below is always within
  // range. A tuple such as (0, 10, -1) reports a length of 3.
  if (n != 4) return value_error("expected tuple of length 4, but got tuple of length " + std::to_string(n));
  // The slots fix the order of the tuple as both x limits and then both y limits: (0, 10, -1, 1)
  // gives xmin 0, xmax 10, ymin -1 and ymax 1. Nothing here compares a lower limit with its upper
  // one.
  double* slots[4] = {&out.xmin, &out.xmax, &out.ymin, &out.ymax};
  // PyTuple_GetItem lends its reference, so the items must not be released here. A failure at a
  // later item leaves the earlier slots already written, so callers should pass a scratch value.
  for (Py_ssize_t i = 0; i < 4; ++i)
    if (!to_f64(PyTuple_GetItem(o, i), argname, *slots[i])) return false;
  return true;
}

// An absent argument or None leaves the record's extent untouched. A given one is read into a
// local quad and copied over only after all four floats have converted, so a bad third item can't
// leave a half-filled box in the record.
bool read_quad_extent(PyObject* o, const char* name, spec::Kde2DSpec& r, ConversionFaults&) {
  if (is_absent_or_none(o)) return true;
  spec::F64Quad q;
  if (!to_f64_quad(o, name, q)) return false;
  r.extent = q;
  return true;
}

// ---------------------------------------------------------------- Raster

// An integer in 0 .. 2^32 - 1, or nothing (no error set) for any other object.
std::optional<uint32_t> u32_of(PyObject* o) {
  // Floats are turned away even when they are whole, so 40.0 gives nothing, while True passes as 1
  // because bool derives from int.
  if (!PyLong_Check(o)) return std::nullopt;
  int overflow = 0;
  // This variant reports an integer outside the long long range through `overflow` instead of
  // raising, and it returns -1 in that case. A plain -1 also comes back as -1 with no error set,
  // and the sign test below removes it.
  const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  // The range has to be tested before the cast, which would wrap silently: 4294967295 passes,
  // while 4294967296 would turn into 0.
  if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<uint32_t>::max())) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The resolution argument: None ("screen"), a text, an int or a pair of ints, a tuple or a list (the record's
// check wants the text "screen" and sizes above 0). Any other value leaves its message in
// `fault`; false only with a Python error set.
bool parse_resolution(PyObject* o, spec::ResolutionSpec& out, transform::RecordFault& fault) {
  using R = spec::ResolutionSpec;
  if (o == nullptr || o == Py_None) {
    out = R{R::Named{"screen"}};
    return true;
  }
  if (PyUnicode_Check(o)) {
    std::string text;
    if (!to_text(o, "resolution", text)) return false;
    // The text is kept as given, so "Screen" gets through here as a named resolution, and only the
    // record's check can refuse it.
    out = R{R::Named{text}};
    return true;
  }
  // (a pair is a tuple or a list of two, as the JSON form writes it)
  if ((PyTuple_Check(o) && PyTuple_Size(o) == 2) || (PyList_Check(o) && PyList_Size(o) == 2)) {
    // The list and tuple accessors each reject the other type, so the container's kind is noted
    // once and picks the accessor for both items. Both accessors lend their references, so nothing
    // has to be released.
    const bool list = PyList_Check(o);
    const auto w = u32_of(list ? PyList_GetItem(o, 0) : PyTuple_GetItem(o, 0));
    const auto h = u32_of(list ? PyList_GetItem(o, 1) : PyTuple_GetItem(o, 1));
    // Both numbers have to fit: (40, 30) becomes a grid 40 wide and 30 high, while (40, -1) or
    // (40, 30.0) drops through to the message at the end.
    if (w && h) {
      out = R{R::Xy{*w, *h}};
      return true;
    }
  } else if (const auto n = u32_of(o)) {
    // One integer is stored in its own form instead of being expanded to a pair. Zero also gets
    // this far and is left to the record's check.
    out = R{R::Fixed{*n}};
    return true;
  }
  // Several cases meet here: tuples or lists whose length is not 2, pairs with an unusable item,
  // floats, negative integers and integers above 2^32 - 1. u32_of leaves no Python error behind,
  // so returning true with only the fault filled keeps the contract.
  fault = "Raster: resolution must be 'screen' | int | (int, int), got " + given_text(o);
  return true;
}

// The argument name goes unused, because the messages already name the resolution. The table marks
// this reader as late, so its fault is written after the other arguments have been handled.
bool read_resolution(PyObject* o, const char*, spec::RasterSpec& r, ConversionFaults& faults) {
  return parse_resolution(o, r.resolution, faults[0]);
}

// ---------------------------------------------------------------- Swarm
// side and orient are looked at for their type at their place and converted after the checks.

bool settle_side(PyObject* o, const char* name, spec::SwarmSpec& r, ConversionFaults&) {
  using S = spec::SwarmSide;
  // By the time this runs, the argument's type has been looked at in its own place by the
  // text_only reader in Swarm's table. What is left is to match the text against the three sides,
  // with "both" as the default.
  std::optional<std::string> unknown;
  if (!read_choice<S>(o, name, "both", {{"both", S::Both}, {"left", S::Left}, {"right", S::Right}}, r.side, unknown))
    return false;
  // A known side makes the left operand true and nothing is raised. An unknown one calls
  // value_error, whose false result becomes the return value. The error is raised directly instead
  // of going into the faults, which this function leaves unused.
  return !unknown || value_error("Swarm: unknown side '" + *unknown + "'; expected both|left|right" +
                                 json::closest_word_note_in(*unknown, "both left right"));
}

// Works as settle_side does, for two directions with "vertical" as the default. A direction added
// to the enum needs an entry in the table and a word in both parts of the message.
bool settle_orient(PyObject* o, const char* name, spec::SwarmSpec& r, ConversionFaults&) {
  using S = spec::SwarmOrient;
  std::optional<std::string> unknown;
  if (!read_choice<S>(o, name, "vertical", {{"vertical", S::Vertical}, {"horizontal", S::Horizontal}}, r.orient,
                      unknown))
    return false;
  return !unknown || value_error("Swarm: unknown orient '" + *unknown + "'; expected vertical|horizontal" +
                                 json::closest_word_note_in(*unknown, "vertical horizontal"));
}

// ---------------------------------------------------------------- LetterValue

bool read_k_depth(PyObject* o, const char* name, spec::LetterValueSpec& r, ConversionFaults& faults) {
  using K = spec::KDepth;
  std::optional<std::string> unknown;
  // The "proportion" entry carries 0.007, which is also the k_proportion default in the help text.
  // It is a starting value that read_k_proportion can replace, so a changed default has to be
  // altered in both places.
  if (!read_choice<K>(o, name, "proportion",
                      {{"tukey", K{K::Tukey{}}},
                       {"trustworthy", K{K::Trustworthy{}}},
                       {"full", K{K::Full{}}},
                       {"proportion", K{K::Proportion{0.007}}}},
                      r.k_depth, unknown))
    return false;
  // The rule names are matched exactly, and an unknown one is only recorded. Reading then goes on
  // to k_proportion, whose own conversion can still fail with a Python error.
  if (unknown)
    faults[0] = "LetterValue: unknown k_depth '" + *unknown + "'; expected 'tukey'|'proportion'|'trustworthy'|'full'" +
                json::closest_word_note_in(*unknown, "tukey proportion trustworthy full");
  return true;
}

// The proportion of the 'proportion' rule (converted whatever the rule).
bool read_k_proportion(PyObject* o, const char* name, spec::LetterValueSpec& r, ConversionFaults&) {
  double p = 0.0;
  // With no argument given, the record keeps the proportion that the k_depth table put there.
  if (!o) return true;
  // Conversion comes before the look at the rule, so a k_proportion that is not a number is an
  // error even with k_depth="tukey".
  if (!to_f64(o, name, p)) return false;
  // get_if gives null when another rule is held, so k_depth="tukey" with k_proportion=0.05 drops
  // the 0.05, while the default rule ends up with p = 0.05. This depends on k_depth having been
  // read already: in the opposite order, its table entry would put 0.007 back over the caller's
  // value.
  if (auto* prop = std::get_if<spec::KDepth::Proportion>(&r.k_depth.v)) prop->p = p;
  return true;
}

// sort: a dict (or None) at its place, its entries converted after the checks.
bool read_sort(PyObject* o, const char* name, spec::LetterValueSpec&, ConversionFaults&) {
  // Only the container's type is looked at here, so the record parameter has no name. The entries
  // wait for settle_sort, which can then rely on holding a dict.
  return is_absent_or_none(o) || check_dict(o, name);
}
bool settle_sort(PyObject* sort, const char*, spec::LetterValueSpec& r, ConversionFaults&) {
  // None leaves the record's sort alone, which is not the same as an empty dict: {} goes through
  // the steps below and asks for an ascending sort by sum.
  if (is_absent_or_none(sort)) return true;
  std::string op = "sum", order = "ascending";
  // Each key is paired with the local text it overwrites, so a missing key keeps the default from
  // the line above. The first pair spells out its type so that the compiler can deduce the type of
  // the braced list. Other keys in the dict are not looked at here.
  for (auto [key, target] : {std::pair<const char*, std::string*>{"op", &op}, {"order", &order}}) {
    bool found = false;
    Ref item = dict_get_item(sort, key, found);
    // An empty item can mean a missing key or a failed lookup, and only the failed lookup leaves a
    // Python error. The check must come before the next key is tried, or that error would stay
    // pending through later calls.
    if (!item && PyErr_Occurred()) return false;
    // `found` tells a key that is present from one that is missing, so an entry with the value
    // None goes to to_text and is not taken for the default.
    if (found && !to_text(item.get(), nullptr, *target)) return false;
  }
  using Op = spec::LetterValueSortOp;
  static const std::pair<const char*, Op> ops[] = {{"sum", Op::Sum},     {"mean", Op::Mean},   {"max", Op::Max},
                                                   {"min", Op::Min},     {"count", Op::Count}, {"median", Op::Median}};
  spec::LetterValueSort ls;
  bool matched = false;
  // The texts in the table are distinct, so at most one entry matches and running on to the end
  // changes nothing. `matched` is needed because the op member alone can't show whether it was set
  // by a match.
  for (const auto& [text, v] : ops) {
    if (op == text) {
      ls.op = v;
      matched = true;
    }
  }
  if (!matched)
    return value_error("LetterValue: unknown sort op '" + op + "'; expected 'sum'|'mean'|'max'|'min'|'count'|'median'" +
                       json::closest_word_note_in(op, "sum mean max min count median"));
  // The order has a short form for each direction, and the message below names only the long
  // forms. With {'op': 'mean', 'order': 'desc'} the result is Mean and Desc.
  if (order == "ascending" || order == "asc") {
    ls.order = spec::LetterValueSortOrder::Asc;
  } else if (order == "descending" || order == "desc") {
    ls.order = spec::LetterValueSortOrder::Desc;
  } else {
    return value_error("LetterValue: unknown sort order '" + order + "'; expected 'ascending'|'descending'" +
                       json::closest_word_note_in(order, "ascending descending"));
  }
  // The record is written only after both texts have been accepted, so an unknown op or order
  // returns without touching it.
  r.sort = ls;
  return true;
}

}  // namespace

// Both bins arguments are late, so a bad bins value is raised after the other arguments have been
// read, though each keeps its place in the signature. The shown members leave out the bins, the
// extents and the name. In the example bins_x=5 is an integer and asks for five bins; 5.0 would
// ask for bins five units wide.
template <>
const TransformClassDef<spec::Bin2DSpec>& transform_class_def<spec::Bin2DSpec>() {
  using R = spec::Bin2DSpec;
  // The defaults in the signature text are for display only. Changing bins_x=None there alters
  // what help prints, while the rule used for a missing argument still comes from parse_bin_axis.
  static const TransformClassDef<R> d{
      "Bin2D",
      "Bin2D(x, y, *, bins_x=None, bins_y=None, extent_x=None, extent_y=None, cumulative=False, name=None)\n--\n\n"
      "Two-dimensional histogram: counts of (x, y) points on a rectangular grid.\n\n"
      "Output columns: ``x_lo``, ``x_hi``, ``y_lo``, ``y_hi`` (cell edges) and ``count``, one row per\n"
      "non-empty cell (every cell, with running counts, when ``cumulative``): a rect mark draws the\n"
      "cells from x=``x_lo``, x2=``x_hi``, y=``y_lo``, y2=``y_hi``.\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns of the two axes.\n"
      "bins_x, bins_y : 'sturges' | 'fd' | int | float, optional\n    Bin rule per axis: Sturges "
      "(default), Freedman-Diaconis, a bin count or a bin width.\n"
      "extent_x, extent_y : (float, float), optional\n    Range of an axis; points outside it are dropped.\n"
      "cumulative : bool\n    Count every point below and to the left of each cell, inclusive.\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import Bin2D, ChartSpec, render_svg\n"
      ">>> xs = [float(i % 10) for i in range(100)]\n"
      ">>> data = pa.table({\"x\": xs, \"y\": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n"
      ">>> chart = ChartSpec(mark=\"rect\", x=\"x_lo\", x2=\"x_hi\", y=\"y_lo\", y2=\"y_hi\", color=\"count\",\n"
      "...                   transforms=[Bin2D(\"x\", \"y\", bins_x=5, bins_y=5)])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), late(kw(&R::bins_x, &read_bins<&R::bins_x>)),
       late(kw(&R::bins_y, &read_bins<&R::bins_y>)), kw(&R::extent_x), kw(&R::extent_y), kw(&R::cumulative),
       kw(&R::name)},
      {show(&R::x), show(&R::y), show(&R::cumulative)},
      true};
  // The table is a function-local static, built at the first call and kept until the program ends,
  // so callers can hold on to the reference. The other definitions here work the same way.
  return d;
}

// The bandwidth entry stands second, as in the signature, but its late mark defers the reading. Of
// the settings, bw_adjust, shared_extent, groupby and name are not among the shown members, so two
// instances that differ only in these show the same text. The cumulative flag asks for the
// Text::Python form, where Bin2D uses the default one. The example has no groups and n=100, so it
// yields 100 rows.
template <>
const TransformClassDef<spec::KdeSpec>& transform_class_def<spec::KdeSpec>() {
  using R = spec::KdeSpec;
  static const TransformClassDef<R> d{
      "Kde",
      "Kde(field, *, bandwidth=None, bw_adjust=1.0, n=512, extent=None, cumulative=False, shared_extent=False, "
      "kernel=\"gaussian\", groupby=None, name=None)\n--\n\n"
      "Kernel density estimate of one numeric column on an evenly spaced grid.\n\n"
      "Output columns: ``value`` (grid point) and ``density`` (or its running integral with\n"
      "``cumulative``), plus the group column with ``groupby``; ``n`` rows per group.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "bandwidth : 'scott' | 'silverman' | float, optional\n    Bandwidth rule or a fixed bandwidth (Scott by default).\n"
      "bw_adjust : float\n    Factor applied to the bandwidth.\n"
      "n : int\n    Grid points per group.\n"
      "extent : (float, float), optional\n    Grid range; the data range when absent.\n"
      "cumulative : bool\n    Running trapezoid integral instead of the density.\n"
      "shared_extent : bool\n    With ``groupby``: one grid range from the whole column.\n"
      "kernel : str\n    'gaussian', 'epanechnikov' ('epan'), 'tophat' ('uniform') or 'cosine'.\n"
      "groupby : str, optional\n    Column of texts, numbers, Booleans or times that splits the rows into groups.\n"
      "name : str, optional\n    Publish the result under this name."
      "\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Kde, render_svg\n"
      ">>> data = pa.table({\"v\": [1.0, 1.5, 2.0, 2.2, 2.4, 3.0, 4.5, 5.0]})\n"
      ">>> chart = ChartSpec(mark=\"area\", x=\"value\", y=\"density\", transforms=[Kde(\"v\", n=100)])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), bandwidth_param<R>("Kde"), kw(&R::bw_adjust), kw(&R::n), kw(&R::extent), kw(&R::cumulative),
       kw(&R::shared_extent), kw(&R::kernel), kw(&R::groupby), kw(&R::name)},
      {show(&R::field), show(&R::bandwidth), show(&R::n), show(&R::extent), show(&R::cumulative, Text::Python),
       show(&R::kernel)},
      true};
  return d;
}

// The groupby reader goes through list_or_none, in line with the None default in the signature;
// the other classes here that take a list of grouping columns use the plain keyword form and write
// their default as "...". In the example the means are 2.125 for group a and 4.875 for group b.
template <>
const TransformClassDef<spec::SummarySpec>& transform_class_def<spec::SummarySpec>() {
  using R = spec::SummarySpec;
  static const TransformClassDef<R> d{
      "Summary",
      "Summary(field, *, groupby=None, error_fn=\"ci\", ci=0.95, n_boot=1000, seed=0, name=None)\n--\n\n"
      "Per-group mean with an error measure, for point-and-error-bar layers.\n\n"
      "Output columns: the groupby columns, ``mean``, ``lower``, ``upper``.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "groupby : list of str, optional\n    Grouping columns.\n"
      "error_fn : str\n    'ci' (percentile bootstrap of the mean), 'stderr' or 'stdev'.\n"
      "ci : float\n    Confidence level of the bootstrap interval, in (0, 1).\n"
      "n_boot : int\n    Number of bootstrap resamples, > 0.\n"
      "seed : int\n    Generator seed; the same seed gives byte-identical output on every platform.\n"
      "name : str, optional\n    The label a later ``Reorder(from_=...)`` looks up."
      "\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Summary, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\"] * 4 + [\"b\"] * 4, \"v\": [1.0, 2.0, 3.0, 2.5, 4.0, 5.0, 4.5, 6.0]})\n"
      ">>> bar = {\"mark\": \"rule\", \"encoding\": {\"y\": {\"field\": \"lower\"}, \"y2\": {\"field\": "
      "\"upper\"}}}\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"g\", y=\"mean\", transforms=[Summary(\"v\", groupby=[\"g\"])],\n"
      "...                   layers=[bar, {\"mark\": \"point\"}])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::groupby, list_or_none(&R::groupby)), kw(&R::error_fn, &read_error_fn), kw(&R::ci),
       kw(&R::n_boot), kw(&R::seed), kw(&R::name)},
      {show(&R::field), show(&R::groupby), show(&R::error_fn), show(&R::ci), show(&R::n_boot), show(&R::seed)},
      true};
  return d;
}

// No argument needs a reader of its own here. The extent is a single multiplier, not a range as
// the extent of Kde is. With quartiles 2 and 4 the IQR is 2, so the default 1.5 puts the fence at
// [-1, 7], and a value of 8 would be kept as an outlier.
template <>
const TransformClassDef<spec::OutliersSpec>& transform_class_def<spec::OutliersSpec>() {
  using R = spec::OutliersSpec;
  static const TransformClassDef<R> d{
      "Outliers",
      "Outliers(field, *, groupby=..., extent=1.5, name=None)\n--\n\n"
      "IQR-based outlier detection: keeps the rows whose value lies outside the fence\n"
      "[Q1 - extent*IQR, Q3 + extent*IQR] of its group, with every input column.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "groupby : list of str\n    Fences per group (default []).\n"
      "extent : float\n    Fence multiplier, >= 0; 0 flags points outside the IQR itself.\n"
      "name : str, optional\n    The label a later ``Reorder(from_=...)`` looks up."
      "\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Outliers, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\"] * 6 + [\"b\"] * 6,\n"
      "...                  \"v\": [1.0, 2.0, 2.2, 2.4, 2.5, 9.0, 4.0, 4.2, 4.5, 4.6, 5.0, -3.0]})\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"g\", y=\"v\", transforms=[Outliers(\"v\", groupby=[\"g\"])])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::groupby), kw(&R::extent), kw(&R::name)},
      {show(&R::field), show(&R::groupby), show(&R::extent), show(&R::name)},
      true};
  return d;
}

// Close to Summary, but the confidence level is not an argument, and "iqr" is an extra method that
// changes the centre to the median. The shown members put groupby ahead of method, while the
// signature has them the other way round, so the order of one list says nothing about the other.
template <>
const TransformClassDef<spec::ErrorExtentSpec>& transform_class_def<spec::ErrorExtentSpec>() {
  using R = spec::ErrorExtentSpec;
  static const TransformClassDef<R> d{
      "ErrorExtent",
      "ErrorExtent(field, *, method=\"ci\", groupby=..., seed=0, n_boot=1000, name=None)\n--\n\n"
      "Centre and error extent per group, for error bars.\n\n"
      "Output columns: the groupby columns, ``mean`` (the median for 'iqr'), ``lower``, ``upper``.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "method : str\n    'ci' (95% bootstrap interval of the mean), 'stderr', 'stdev' or 'iqr'.\n"
      "groupby : list of str\n    Grouping columns (default []).\n"
      "seed, n_boot : int\n    Seed and resample count of the bootstrap.\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, ErrorExtent, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\"] * 4 + [\"b\"] * 4, \"v\": [1.0, 2.0, 3.0, 2.5, 4.0, 5.0, 4.5, 6.0]})\n"
      ">>> chart = ChartSpec(mark=\"rule\", x=\"g\", y=\"lower\", y2=\"upper\",\n"
      "...                   transforms=[ErrorExtent(\"v\", method=\"stderr\", groupby=[\"g\"])])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::method, &read_error_method), kw(&R::groupby), kw(&R::seed),
       kw(&R::n_boot), kw(&R::name)},
      {show(&R::field), show(&R::groupby), show(&R::method), show(&R::seed), show(&R::n_boot)},
      true};
  return d;
}

// Only whisker_extent needs its own reader, because its type chooses between two rules. For group
// a of the example, Type-7 interpolation gives q1 = 2 + 0.25 * 0.2 = 2.05 and q3 = 2.4 + 0.75 *
// 0.1 = 2.475. The IQR is 0.425, so the default multiplier puts the fences at 1.4125 and 3.1125.
template <>
const TransformClassDef<spec::BoxStatsSpec>& transform_class_def<spec::BoxStatsSpec>() {
  using R = spec::BoxStatsSpec;
  static const TransformClassDef<R> d{
      "BoxStats",
      "BoxStats(field, *, groupby=..., whisker_extent=..., name=None)\n--\n\n"
      "Five-number summary per group with Type-7 quantile interpolation.\n\n"
      "Output columns: the groupby columns, ``q1``, ``median``, ``q3``, ``lower_whisker``,\n"
      "``upper_whisker``.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "groupby : list of str\n    Grouping columns (default []).\n"
      "whisker_extent : float | 'min-max'\n    IQR multiplier of the whisker fences (default 1.5), or the\n"
      "    data extremes.\n"
      "name : str, optional\n    The label a later ``Reorder(from_=...)`` looks up."
      "\n\n"
      "Example\n"
      "-------\n"
      "Whiskers as rules, the box from q1 to q3 as a bar:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import BoxStats, ChartSpec, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\"] * 6 + [\"b\"] * 6,\n"
      "...                  \"v\": [1.0, 2.0, 2.2, 2.4, 2.5, 9.0, 4.0, 4.2, 4.5, 4.6, 5.0, -3.0]})\n"
      ">>> box = {\"mark\": \"bar\", \"encoding\": {\"y\": {\"field\": \"q1\"}, \"y2\": {\"field\": \"q3\"}}}\n"
      ">>> chart = ChartSpec(mark=\"rule\", x=\"g\", y=\"lower_whisker\", y2=\"upper_whisker\",\n"
      "...                   transforms=[BoxStats(\"v\", groupby=[\"g\"])], layers=[{\"mark\": \"rule\"}, box])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::groupby), kw(&R::whisker_extent, &read_whisker_extent), kw(&R::name)},
      {show(&R::field), show(&R::groupby), show(&R::whisker_extent), show(&R::name)},
      true};
  return d;
}

// Shares the bandwidth parser with Kde and Kde2D, and the string passed to bandwidth_param is what
// puts the right class name into its messages. The width is a half-width: the default 0.4 makes
// the widest point of a violin span 0.8 category units. The bw_adjust factor and the name are not
// shown.
template <>
const TransformClassDef<spec::ViolinSpec>& transform_class_def<spec::ViolinSpec>() {
  using R = spec::ViolinSpec;
  static const TransformClassDef<R> d{
      "Violin",
      "Violin(field, *, groupby=..., bandwidth=None, bw_adjust=1.0, n=256, width=0.4, name=None)\n--\n\n"
      "Per-group KDE density curves for violin plots.\n\n"
      "Each group's density over its own range is scaled so that its widest point has the half-width\n"
      "``width`` and written as a polygon mirrored about the group's centre line.\n\n"
      "Output columns: ``group_id``, the groupby columns, ``violin_x`` (signed half-width in\n"
      "category-axis units), ``violin_y`` (value) and ``__pos_x_offset__`` (``violin_x`` in pixels).\n"
      "A polygon mark draws each group's outline as one shape when the colour names the group, or\n"
      "with ``mark_style={\"detail\": \"group_id\"}``.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "groupby : list of str\n    Grouping columns (default []).\n"
      "bandwidth : 'scott' | 'silverman' | float, optional\n    Bandwidth rule or a fixed bandwidth.\n"
      "bw_adjust : float\n    Factor applied to the bandwidth.\n"
      "n : int\n    Density grid points per group.\n"
      "width : float\n"
      "    Half-width of the widest point.\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Violin, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\"] * 6 + [\"b\"] * 6,\n"
      "...                  \"v\": [1.0, 2.0, 2.5, 3.0, 3.2, 5.0, 2.0, 4.0, 4.5, 5.0, 5.5, 7.0]})\n"
      ">>> chart = ChartSpec(mark=\"polygon\", x=\"g\", y=\"violin_y\", color=\"g\",\n"
      "...                   transforms=[Violin(\"v\", groupby=[\"g\"])])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::groupby), bandwidth_param<R>("Violin"), kw(&R::bw_adjust), kw(&R::n), kw(&R::width),
       kw(&R::name)},
      {show(&R::field), show(&R::groupby), show(&R::bandwidth), show(&R::n), show(&R::width)},
      true};
  return d;
}

// The extent needs read_quad_extent because it holds four limits, where the one-dimensional Kde
// takes a pair with the plain reader. Grid points are counted per axis, so the cost grows with the
// square of n: the default 128 means 16384 densities per surface, and the example's 64 means 4096.
template <>
const TransformClassDef<spec::Kde2DSpec>& transform_class_def<spec::Kde2DSpec>() {
  using R = spec::Kde2DSpec;
  static const TransformClassDef<R> d{
      "Kde2D",
      "Kde2D(x, y, *, bandwidth=None, n=128, extent=None, groupby=None, name=None)\n--\n\n"
      "Two-dimensional Gaussian kernel density estimate on an n x n grid (the input of Contour).\n\n"
      "Output: one row per surface with ``grid_x``, ``grid_y``, ``density`` (row-major, y as the row),\n"
      "``nx``, ``ny``, ``extent`` and the group column with ``groupby``.\n\n"
      "The surfaces are lists, which no mark draws: follow Kde2D with Contour, as in the example.\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns.\n"
      "bandwidth : 'scott' | 'silverman' | float, optional\n    Bandwidth rule, applied to each axis.\n"
      "n : int\n    Grid points per axis.\n"
      "extent : (xmin, xmax, ymin, ymax), optional\n    Grid box; the data range when absent.\n"
      "groupby : str, optional\n"
      "    Column of texts, numbers, Booleans or times; one surface per value.\n"
      "name : str, optional\n"
      "    Publish the surfaces under this name: a layer reads them with\n"
      "    ``\"data_source\": name``, and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Contour, Kde2D, render_svg\n"
      ">>> xs = [float(i % 10) for i in range(100)]\n"
      ">>> data = pa.table({\"x\": xs, \"y\": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n"
      ">>> chart = ChartSpec(mark=\"segment\", x=\"contour_x\", y=\"contour_y\", x2=\"contour_x2\",\n"
      "...                   y2=\"contour_y2\", transforms=[Kde2D(\"x\", \"y\", n=64), Contour(thresholds=5)])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), bandwidth_param<R>("Kde2D"), kw(&R::n), kw(&R::extent, &read_quad_extent),
       kw(&R::groupby), kw(&R::name)},
      {show(&R::x), show(&R::y), show(&R::bandwidth), show(&R::n), show(&R::extent), show(&R::groupby)},
      true};
  return d;
}

// Every argument is keyword-only, since the column names are fixed by the Kde2D output this
// transform reads. It therefore has to follow a Kde2D in the chain, and a level count has to be
// written as thresholds=5, not as a bare 5.
template <>
const TransformClassDef<spec::ContourSpec>& transform_class_def<spec::ContourSpec>() {
  using R = spec::ContourSpec;
  static const TransformClassDef<R> d{
      "Contour",
      "Contour(*, thresholds=6, fill=False, smooth=True, name=None)\n--\n\n"
      "Iso-contours of the surfaces of a Kde2D output by marching squares: line segments, or with\n"
      "``fill`` the region at or above each level (its rings under one ``level_id``): drawn from\n"
      "the lowest level up, the regions show the bands between adjacent levels, the top one\n"
      "reaching the peak.\n\n"
      "Output columns, lines: ``level_id`` (one per segment), ``level_value``, ``contour_x``,\n"
      "``contour_y``, ``contour_x2``, ``contour_y2`` (a segment mark draws them); filled:\n"
      "``level_id`` (one per level), ``level_value``, ``contour_x``, ``contour_y`` (the rings'\n"
      "points, each ring closed by its first point; a polygon mark with\n"
      "``mark_style={\"detail\": \"level_id\"}`` draws them). A grouped Kde2D adds its group column.\n\n"
      "Parameters\n----------\nthresholds : int\n    Number of evenly spaced levels (> 0).\n"
      "fill : bool\n    Filled regions instead of lines.\n"
      "smooth : bool\n"
      "    Smooth the grid with a 3 x 3 kernel first.\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Contour, Kde2D, render_svg\n"
      ">>> xs = [float(i % 10) for i in range(100)]\n"
      ">>> data = pa.table({\"x\": xs, \"y\": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n"
      ">>> chart = ChartSpec(mark=\"polygon\", x=\"contour_x\", y=\"contour_y\", color=\"level_value\",\n"
      "...                   mark_style={\"detail\": \"level_id\"},\n"
      "...                   transforms=[Kde2D(\"x\", \"y\"), Contour(thresholds=5, fill=True)])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {kw(&R::thresholds), kw(&R::fill), kw(&R::smooth), kw(&R::name)},
      {show(&R::thresholds), show(&R::fill), show(&R::smooth)},
      true};
  return d;
}

// The distribution has no choice reader, so no comparison with the three names takes place in this
// definition. In the example there are eight values, so the plotting positions run from 0.5 / 8 =
// 0.0625 for the smallest to 7.5 / 8 = 0.9375 for the largest, and never reach 0 or 1, where a
// normal quantile would be infinite.
template <>
const TransformClassDef<spec::QQSpec>& transform_class_def<spec::QQSpec>() {
  using R = spec::QQSpec;
  static const TransformClassDef<R> d{
      "QQ",
      "QQ(field, *, distribution=\"normal\", dequantize=False, emit_line=True, seed=0, name=None)\n--\n\n"
      "Quantile-quantile points: the sorted values against the quantiles of a reference distribution\n"
      "('normal', 'uniform' or 'exponential') at their plotting positions. With ``emit_line`` the chain\n"
      "also publishes ``qq_line``, the reference line through the quartiles; ``dequantize`` spreads\n"
      "tied values by seeded draws."
      "\n\n"
      "Output columns: ``theoretical`` (the reference quantile at the plotting position\n"
      "(k - 0.5) / n of the k-th smallest value) and ``sample`` (the values, ascending). The table\n"
      "``qq_line`` holds one row: ``qq_line_x_start``, ``qq_line_x_end``, ``qq_line_y_start``,\n"
      "``qq_line_y_end``.\n\n"
      "Parameters\n"
      "----------\n"
      "field : str\n"
      "    The column of numbers (dates and times read as numbers); missing values are left out.\n"
      "distribution : str\n"
      "    'normal', 'uniform' or 'exponential'.\n"
      "dequantize : bool\n"
      "    Spread the plotting positions of each run of equal values by seeded uniform draws.\n"
      "emit_line : bool\n"
      "    Publish the ``qq_line`` table beside the output.\n"
      "seed : int\n"
      "    Seed of the ``dequantize`` draws.\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, QQ, render_svg\n"
      ">>> data = pa.table({\"v\": [0.2, 1.1, 1.4, 2.0, 2.2, 2.9, 3.5, 4.8]})\n"
      ">>> line = {\"mark\": \"rule\", \"data_source\": \"qq_line\",\n"
      "...         \"encoding\": {\"x\": {\"field\": \"qq_line_x_start\"}, \"x2\": {\"field\": "
      "\"qq_line_x_end\"},\n"
      "...                      \"y\": {\"field\": \"qq_line_y_start\"}, \"y2\": {\"field\": \"qq_line_y_end\"}}}\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"theoretical\", y=\"sample\", transforms=[QQ(\"v\")],\n"
      "...                   layers=[{\"mark\": \"point\"}, line])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::distribution), kw(&R::dequantize), kw(&R::emit_line), kw(&R::seed), kw(&R::name)},
      {show(&R::field), show(&R::distribution), show(&R::dequantize), show(&R::emit_line), show(&R::seed)},
      true};
  return d;
}

// The resolution is the one late argument, so its fault comes after the others are read. The
// aggregate and its field are taken one by one, with no rule in this table that 'mean' needs a
// field. The example's (40, 30) gives 1200 pixels, which as doubles make 9600 bytes of pixel_data.
template <>
const TransformClassDef<spec::RasterSpec>& transform_class_def<spec::RasterSpec>() {
  using R = spec::RasterSpec;
  static const TransformClassDef<R> d{
      "Raster",
      "Raster(x, y, *, aggregate=\"count\", field=None, resolution=None, min_count=None, log_scale=False, "
      "name=None)\n--\n\n"
      "2D raster aggregation onto a uniform pixel grid.\n\n"
      "Large scatter data becomes one image: the output is one row with the extent (``x_min``,\n"
      "``x_max``, ``y_min``, ``y_max``), the grid size (``width``, ``height``) and ``pixel_data``, the\n"
      "pixels normalised to [0, 1] (NaN where empty) as little-endian doubles, top row first: counts,\n"
      "densities and 'any' by their largest value, means and sums over their range from least to\n"
      "greatest. An image mark draws it from x=``x_min``, x2=``x_max``, y=``y_min``, y2=``y_max``.\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns.\n"
      "aggregate : str\n    'count', 'density', 'mean', 'sum' or 'any'.\n"
      "field : str, optional\n    Float64 column aggregated by 'mean' and 'sum'.\n"
      "resolution : 'screen' | int | (int, int), optional\n"
      "    Grid size; 'screen' (the default) is the plot size.\n"
      "min_count : int, optional\n    Pixels with fewer points become empty.\n"
      "log_scale : bool\n"
      "    ln(1 + v) before normalising.\n"
      "name : str, optional\n"
      "    Publish the image under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Raster, render_svg\n"
      ">>> xs = [i / 50 for i in range(500)]\n"
      ">>> data = pa.table({\"x\": xs, \"y\": [x * x + (i * 7 % 11) / 5 for i, x in enumerate(xs)]})\n"
      ">>> chart = ChartSpec(mark=\"image\", x=\"x_min\", x2=\"x_max\", y=\"y_min\", y2=\"y_max\",\n"
      "...                   transforms=[Raster(\"x\", \"y\", resolution=(40, 30))])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::aggregate), kw(&R::field), late(kw(&R::resolution, &read_resolution)),
       kw(&R::min_count), kw(&R::log_scale), kw(&R::name)},
      {show(&R::x), show(&R::y), show(&R::aggregate), show(&R::field), show(&R::resolution), show(&R::min_count),
       show(&R::log_scale)},
      true};
  return d;
}

// An absent bin_size depends on the data: an x range of 9, as in the example, would give 9 / 30 =
// 0.3, which is why the example sets 1.0 for larger cells. Each occupied cell yields six rows, so
// 20 cells make 120 rows that share 20 ids. The name is the one argument not shown.
template <>
const TransformClassDef<spec::HexSpec>& transform_class_def<spec::HexSpec>() {
  using R = spec::HexSpec;
  static const TransformClassDef<R> d{
      "Hex",
      "Hex(x, y, *, bin_size=None, aggregate=\"count\", field=None, name=None)\n--\n\n"
      "Hexagonal binning (pointy side up) with a per-cell aggregate; six corner rows per occupied\n"
      "cell (``hex_x``, ``hex_y``, ``hex_id``, ``value``), ready for a polygon mark.\n\n"
      "A polygon mark draws one hexagon per ``hex_id`` with ``mark_style={\"detail\": \"hex_id\"}``.\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns.\n"
      "bin_size : float, optional\n    Centre-to-corner size; a thirtieth of the x range when absent.\n"
      "aggregate : str\n    'count', 'mean', 'sum', 'min', 'max', 'median', 'std' or 'var'.\n"
      "field : str, optional\n    Float64 column the aggregate reads (all but 'count')."
      "\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Hex, render_svg\n"
      ">>> xs = [float(i % 10) for i in range(100)]\n"
      ">>> data = pa.table({\"x\": xs, \"y\": [x * x / 10 + i % 3 for i, x in enumerate(xs)]})\n"
      ">>> chart = ChartSpec(mark=\"polygon\", x=\"hex_x\", y=\"hex_y\", color=\"value\",\n"
      "...                   mark_style={\"detail\": \"hex_id\"}, transforms=[Hex(\"x\", \"y\", bin_size=1.0)])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::x), pos(&R::y), kw(&R::bin_size), kw(&R::aggregate), kw(&R::field), kw(&R::name)},
      {show(&R::x), show(&R::y), show(&R::bin_size), show(&R::aggregate), show(&R::field)},
      true};
  return d;
}

// Side and orient are handled twice: text_only looks at the type in the argument's own place, and
// the settle function matches the text once the checks are done. A side of 3 therefore fails
// early, while "up" is reported only if everything before it went through. The dodge column is not
// among the shown members.
template <>
const TransformClassDef<spec::SwarmSpec>& transform_class_def<spec::SwarmSpec>() {
  using R = spec::SwarmSpec;
  static const TransformClassDef<R> d{
      "Swarm",
      "Swarm(category, value, *, point_size=5.0, spacing=1.0, side=\"both\", orient=\"vertical\", dodge=None, "
      "name=None)\n--\n\n"
      "Beeswarm layout: displaces the points of each category across the value axis so that none\n"
      "overlap. Adds ``swarm_x`` (displacement), ``swarm_y`` (value) and the pixel offset column the\n"
      "renderer reads (``__pos_x_offset__`` when vertical, ``__pos_y_offset__`` when horizontal).\n\n"
      "Parameters\n----------\ncategory : str\n    Category column.\nvalue : str\n    Float64 column.\n"
      "point_size, spacing : float\n    Point size and gap in pixels.\n"
      "side : str\n    'both', 'left' or 'right'.\norient : str\n    'vertical' or 'horizontal'.\n"
      "dodge : str, optional\n    Column of texts, numbers, Booleans or times that splits each category into "
      "side-by-side swarms."
      "\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, Swarm, render_svg\n"
      ">>> data = pa.table({\"g\": [\"a\"] * 6 + [\"b\"] * 6,\n"
      "...                  \"v\": [1.0, 2.0, 2.0, 2.1, 3.2, 5.0, 2.0, 4.0, 4.1, 4.1, 5.5, 7.0]})\n"
      ">>> chart = ChartSpec(mark=\"point\", x=\"g\", y=\"v\", transforms=[Swarm(\"g\", \"v\")])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::category), pos(&R::value), kw(&R::point_size), kw(&R::spacing),
       settled(kw(&R::side, &text_only<R>), &settle_side), settled(kw(&R::orient, &text_only<R>), &settle_orient),
       kw(&R::dodge), kw(&R::name)},
      {show(&R::category), show(&R::value), show(&R::point_size), show(&R::spacing), show(&R::side), show(&R::orient),
       show(&R::name)},
      true};
  return d;
}

// The order of entries matters: k_depth has to stay ahead of k_proportion, whose reader changes
// the rule already stored. That argument is named by a string because its value lives inside the
// proportion rule and not in a member of its own, and for the same reason it has no entry among
// the shown members. The sort is checked as a dict in place and its entries are settled later.
template <>
const TransformClassDef<spec::LetterValueSpec>& transform_class_def<spec::LetterValueSpec>() {
  using R = spec::LetterValueSpec;
  static const TransformClassDef<R> d{
      "LetterValue",
      "LetterValue(value, *, group=None, k_depth=\"proportion\", k_proportion=0.007, outlier_threshold=1.5, "
      "name=None, sort=None)\n--\n\n"
      "Letter-value (boxen) statistics: per group the median and ever more extreme quantile pairs,\n"
      "labelled M, F, E, D, C, B, A, Z (``group``, ``depth``, ``lower``, ``upper``, ``level``). The\n"
      "chain also publishes ``outliers`` and ``depth_1`` .. ``depth_8`` (prefixed with ``name``).\n\n"
      "Parameters\n----------\nvalue : str\n    Float64 column.\ngroup : str, optional\n"
      "    Group column of texts, numbers, Booleans or times.\n"
      "k_depth : str\n    'tukey', 'proportion', 'trustworthy' or 'full'.\n"
      "k_proportion : float\n    Outlier proportion of the 'proportion' rule, in (0, 1).\n"
      "outlier_threshold : float\n    Fence multiplier of the outlier flag.\n"
      "name : str, optional\n"
      "    Publish the result under this name (and prefix the tables beside it with it and an\n"
      "    underscore): a layer reads it with ``\"data_source\": name``.\n"
      "sort : dict, optional\n    {'op': 'sum'|'mean'|'max'|'min'|'count'|'median', 'order': 'ascending'|'descending'}."
      "\n\n"
      "Example\n"
      "-------\n"
      "One bar per letter, from its lower to its upper quantile:\n\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, LetterValue, render_svg\n"
      ">>> data = pa.table({\"v\": [float((i * 37) % 100) for i in range(100)]})\n"
      ">>> chart = ChartSpec(mark=\"bar\", x=\"level\", y=\"lower\", y2=\"upper\", "
      "transforms=[LetterValue(\"v\")])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::value), kw(&R::group), kw(&R::k_depth, &read_k_depth), kw("k_proportion", &read_k_proportion),
       kw(&R::outlier_threshold), kw(&R::name), settled(kw(&R::sort, &read_sort), &settle_sort)},
      {show(&R::value), show(&R::group), show(&R::k_depth), show(&R::outlier_threshold), show(&R::sort)},
      true};
  return d;
}

// Only the column and the label can be given here, so the other settings keep whatever the record
// starts with. For the eight values of the example, 8^(-1/5) is about 0.66, which makes the
// bandwidth about 0.70 times the standard deviation. The 200 grid points then cover the data range
// plus six bandwidths, three on each side.
template <>
const TransformClassDef<spec::DensityDataSpec>& transform_class_def<spec::DensityDataSpec>() {
  using R = spec::DensityDataSpec;
  static const TransformClassDef<R> d{
      "DensityData",
      "DensityData(field, *, name=None)\n--\n\n"
      "Gaussian kernel density of one column of numbers (dates and times read as numbers), on 200\n"
      "evenly spaced points from three bandwidths below the least value to three above the greatest;\n"
      "the bandwidth is 1.06 x the standard deviation x n^(-1/5).\n\n"
      "Output columns: ``value`` (grid point) and ``density``. The bandwidth, grid, groups and\n"
      "output names can be set in the JSON form of the transform chain\n"
      "(``{\"type\": \"density_data\", ...}`` in ``ChartSpec(transforms_json=...)``), not here.\n\n"
      "Parameters\n"
      "----------\n"
      "field : str\n"
      "    The column whose density is estimated.\n"
      "name : str, optional\n"
      "    Publish the result under this name: a layer reads it with ``\"data_source\": name``,\n"
      "    and the chain goes on with this transform's input.\n\n"
      "Example\n"
      "-------\n"
      ">>> import pyarrow as pa\n"
      ">>> from tarvex import ChartSpec, DensityData, render_svg\n"
      ">>> data = pa.table({\"v\": [1.0, 1.5, 2.0, 2.2, 2.4, 3.0, 4.5, 5.0]})\n"
      ">>> chart = ChartSpec(mark=\"line\", x=\"value\", y=\"density\", transforms=[DensityData(\"v\")])\n"
      ">>> svg = render_svg(chart, data, viewport=(400, 300))",
      {pos(&R::field), kw(&R::name)},
      {show(&R::field)},
      false};
  return d;
}

}  // namespace tvx::py
