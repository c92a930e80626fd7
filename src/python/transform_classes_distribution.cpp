// The distribution and density transform classes: Bin2D, Kde, Summary, Outliers, ErrorExtent,
// BoxStats, Violin, Kde2D, Contour, QQ, Raster, Hex, Swarm, LetterValue and DensityData.
#include <limits>

#include "json/number_text.hpp"
#include "python/transform_class.hpp"

namespace tvx::py {

namespace {

using spec::BandwidthSpec;

// Texts of the representations. The plain form is the shortest text that reads back exactly,
// without a forced fraction: negative zero keeps its sign ("-0"), which the integer form of
// number_text would drop.
std::string plain(double v) { return display_f64(v); }
std::string debug(const auto& v) { return spec::debug_text(v); }

// The bandwidth argument of Kde, Kde2D and Violin: None, "scott", "silverman" or a float (the
// record's check wants it positive and finite). A value that is none of these leaves its
// message, led by the class name, in `fault`; false only with a Python error set.
bool parse_bandwidth(PyObject* o, const char* cls, BandwidthSpec& out, transform::RecordFault& fault) {
  if (o == nullptr || o == Py_None) {
    out = BandwidthSpec{BandwidthSpec::Scott{}};
    return true;
  }
  const std::string c(cls);
  if (PyUnicode_Check(o)) {
    std::string text;
    if (!to_text(o, "bandwidth", text)) return false;
    if (text == "scott") {
      out = BandwidthSpec{BandwidthSpec::Scott{}};
    } else if (text == "silverman") {
      out = BandwidthSpec{BandwidthSpec::Silverman{}};
    } else {
      fault = c + ": unknown bandwidth '" + text + "'; expected 'scott' | 'silverman' | float";
    }
    return true;
  }
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    fault = c + ": bandwidth must be 'scott', 'silverman', or a positive float";
    return true;
  }
  out = BandwidthSpec{BandwidthSpec::Fixed{v}};
  return true;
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
    if (!to_text(o, nullptr, text)) return false;
    if (text == "sturges") {
      out = A{A::Sturges{}};
    } else if (text == "fd" || text == "freedman_diaconis") {
      out = A{A::FreedmanDiaconis{}};
    } else {
      return value_error("Bin2D: unknown bins value '" + text + "'; expected 'sturges'|'fd'|int|float");
    }
    return true;
  }
  if (PyLong_Check(o)) {
    const unsigned long long n = PyLong_AsUnsignedLongLong(o);
    if (!(n == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      out = A{A::Fixed{n}};
      return true;
    }
    PyErr_Clear();
  }
  const double w = PyFloat_AsDouble(o);
  if (w == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return value_error("Bin2D: bins must be 'sturges'|'fd'|int|float");
  }
  out = A{A::Width{w}};
  return true;
}

bool build_bin_2d(const Slots& s, spec::Bin2DSpec& r) {
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 4, r.extent_x) || !arg(s, 5, r.extent_y) ||
      !arg(s, 6, r.cumulative) || !arg(s, 7, r.name))
    return false;
  if (!parse_bin_axis(s[2], r.bins_x) || !parse_bin_axis(s[3], r.bins_y)) return false;
  return checked(r);
}
std::string repr_bin_2d(const spec::Bin2DSpec& r) {
  return "Bin2D(x='" + r.x + "', y='" + r.y + "', cumulative=" + lower_bool(r.cumulative) + ")";
}

// ---------------------------------------------------------------- Kde

bool build_kde(const Slots& s, spec::KdeSpec& r) {
  if (!arg(s, 0, r.field) || !arg(s, 2, r.bw_adjust) || !arg(s, 3, r.n) || !arg(s, 4, r.extent) ||
      !arg(s, 5, r.cumulative) || !arg(s, 6, r.shared_extent) || !arg(s, 7, r.kernel) || !arg(s, 8, r.groupby) ||
      !arg(s, 9, r.name))
    return false;
  transform::RecordFault bandwidth;
  return parse_bandwidth(s[1], "Kde", r.bandwidth, bandwidth) && checked(r, bandwidth);
}
std::string repr_kde(const spec::KdeSpec& r) {
  return "Kde(field='" + r.field + "', bandwidth=" + debug(r.bandwidth) + ", n=" + std::to_string(r.n) +
         ", extent=" + some_or_none(r.extent, repr_f64_pair) + ", cumulative=" + repr_bool(r.cumulative) +
         ", kernel='" + r.kernel + "')";
}

// ---------------------------------------------------------------- Summary

bool build_summary(const Slots& s, spec::SummarySpec& r) {
  std::string fn = "ci";
  std::optional<spec::StrList> groupby;
  if (!arg(s, 0, r.field) || !arg(s, 1, groupby) || !arg(s, 2, fn) || !arg(s, 3, r.ci) || !arg(s, 4, r.n_boot) ||
      !arg(s, 5, r.seed) || !arg(s, 6, r.name))
    return false;
  transform::RecordFault error_fn;
  if (fn == "ci") {
    r.error_fn = spec::SummaryErrorFn::Ci;
  } else if (fn == "stderr") {
    r.error_fn = spec::SummaryErrorFn::Stderr;
  } else if (fn == "stdev") {
    r.error_fn = spec::SummaryErrorFn::Stdev;
  } else {
    error_fn = "Summary: unknown error_fn '" + fn + "'; expected ci|stderr|stdev";
  }
  r.groupby = groupby.value_or(spec::StrList{});
  return checked(r, error_fn);
}
std::string repr_summary(const spec::SummarySpec& r) {
  return "Summary(field='" + r.field + "', groupby=" + repr_str_list(r.groupby) + ", error_fn=" + debug(r.error_fn) +
         ", ci=" + plain(r.ci) + ", n_boot=" + std::to_string(r.n_boot) + ", seed=" + std::to_string(r.seed) + ")";
}

// ---------------------------------------------------------------- Outliers

bool build_outliers(const Slots& s, spec::OutliersSpec& r) {
  r.extent = 1.5;
  if (!arg(s, 0, r.field) || !arg(s, 1, r.groupby) || !arg(s, 2, r.extent) || !arg(s, 3, r.name)) return false;
  return checked(r);
}
std::string repr_outliers(const spec::OutliersSpec& r) {
  return "Outliers(field='" + r.field + "', groupby=" + repr_str_list(r.groupby) + ", extent=" + plain(r.extent) +
         ", name=" + some_debug_str(r.name) + ")";
}

// ---------------------------------------------------------------- ErrorExtent

bool build_error_extent(const Slots& s, spec::ErrorExtentSpec& r) {
  std::string method = "ci";
  r.n_boot = 1000;
  if (!arg(s, 0, r.field) || !arg(s, 1, method) || !arg(s, 2, r.groupby) || !arg(s, 3, r.seed) ||
      !arg(s, 4, r.n_boot) || !arg(s, 5, r.name))
    return false;
  using M = spec::ErrorExtentMethod;
  transform::RecordFault conversion;
  if (method == "ci") {
    r.method = M::Ci;
  } else if (method == "stderr") {
    r.method = M::Stderr;
  } else if (method == "stdev") {
    r.method = M::Stdev;
  } else if (method == "iqr") {
    r.method = M::Iqr;
  } else {
    conversion = "ErrorExtent: unknown method '" + method + "'; expected ci|stderr|stdev|iqr";
  }
  return checked(r, conversion);
}
std::string repr_error_extent(const spec::ErrorExtentSpec& r) {
  return "ErrorExtent(field='" + r.field + "', groupby=" + repr_str_list(r.groupby) + ", method=" + debug(r.method) +
         ", seed=" + std::to_string(r.seed) + ", n_boot=" + std::to_string(r.n_boot) + ")";
}

// ---------------------------------------------------------------- BoxStats

bool build_box_stats(const Slots& s, spec::BoxStatsSpec& r) {
  if (!arg(s, 0, r.field) || !arg(s, 1, r.groupby)) return false;
  // whisker_extent: a text, else a float; absent is 1.5.
  std::optional<std::string> text;
  double k = 1.5;
  if (s.present(2)) {
    if (PyUnicode_Check(s[2])) {
      text.emplace();
      if (!to_text(s[2], "whisker_extent", *text)) return false;
    } else if (!to_f64(s[2], "whisker_extent", k)) {
      return false;
    }
  }
  if (!arg(s, 3, r.name)) return false;
  if (text) {
    r.whisker_extent = spec::WhiskerExtent{spec::WhiskerExtent::MinMax{*text}};
  } else {
    r.whisker_extent = spec::WhiskerExtent{spec::WhiskerExtent::IqrMultiplier{k}};
  }
  return checked(r);
}
std::string repr_box_stats(const spec::BoxStatsSpec& r) {
  return "BoxStats(field='" + r.field + "', groupby=" + repr_str_list(r.groupby) +
         ", whisker_extent=" + debug(r.whisker_extent) + ", name=" + some_debug_str(r.name) + ")";
}

// ---------------------------------------------------------------- Violin

bool build_violin(const Slots& s, spec::ViolinSpec& r) {
  if (!arg(s, 0, r.field) || !arg(s, 1, r.groupby) || !arg(s, 3, r.bw_adjust) || !arg(s, 4, r.n) ||
      !arg(s, 5, r.width) || !arg(s, 6, r.name))
    return false;
  transform::RecordFault bandwidth;
  return parse_bandwidth(s[2], "Violin", r.bandwidth, bandwidth) && checked(r, bandwidth);
}
std::string repr_violin(const spec::ViolinSpec& r) {
  return "Violin(field='" + r.field + "', groupby=" + repr_str_list(r.groupby) + ", bandwidth=" + debug(r.bandwidth) +
         ", n=" + std::to_string(r.n) + ", width=" + plain(r.width) + ")";
}

// ---------------------------------------------------------------- Kde2D

// A tuple of exactly four floats.
bool to_f64_quad(PyObject* o, const char* argname, spec::F64Quad& out) {
  if (!PyTuple_Check(o)) {
    raise_downcast(o, "tuple");
    add_argument_prefix(argname);
    return false;
  }
  const Py_ssize_t n = PyTuple_Size(o);
  if (n != 4) return value_error("expected tuple of length 4, but got tuple of length " + std::to_string(n));
  double* slots[4] = {&out.xmin, &out.xmax, &out.ymin, &out.ymax};
  for (Py_ssize_t i = 0; i < 4; ++i)
    if (!to_f64(PyTuple_GetItem(o, i), argname, *slots[i])) return false;
  return true;
}

bool build_kde_2d(const Slots& s, spec::Kde2DSpec& r) {
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 3, r.n)) return false;
  if (!is_absent_or_none(s[4])) {
    spec::F64Quad q;
    if (!to_f64_quad(s[4], "extent", q)) return false;
    r.extent = q;
  }
  if (!arg(s, 5, r.groupby) || !arg(s, 6, r.name)) return false;
  transform::RecordFault bandwidth;
  return parse_bandwidth(s[2], "Kde2D", r.bandwidth, bandwidth) && checked(r, bandwidth);
}
std::string repr_kde_2d(const spec::Kde2DSpec& r) {
  const auto quad = [](const spec::F64Quad& q) {
    std::string t(1, '(');
    for (double v : {q.xmin, q.xmax, q.ymin, q.ymax}) {
      if (t.size() > 1) t += ", ";
      append_debug_f64(t, v);
    }
    return t + ")";
  };
  return "Kde2D(x='" + r.x + "', y='" + r.y + "', bandwidth=" + debug(r.bandwidth) + ", n=" + std::to_string(r.n) +
         ", extent=" + some_or_none(r.extent, quad) + ", groupby=" + some_debug_str(r.groupby) + ")";
}

// ---------------------------------------------------------------- Contour

bool build_contour(const Slots& s, spec::ContourSpec& r) {
  if (!arg(s, 0, r.thresholds) || !arg(s, 1, r.fill) || !arg(s, 2, r.smooth) || !arg(s, 3, r.name)) return false;
  return checked(r);
}
std::string repr_contour(const spec::ContourSpec& r) {
  return "Contour(thresholds=" + std::to_string(r.thresholds) + ", fill=" + lower_bool(r.fill) +
         ", smooth=" + lower_bool(r.smooth) + ")";
}

// ---------------------------------------------------------------- QQ

bool build_qq(const Slots& s, spec::QQSpec& r) {
  if (!arg(s, 0, r.field) || !arg(s, 1, r.distribution) || !arg(s, 2, r.dequantize) || !arg(s, 3, r.emit_line) ||
      !arg(s, 4, r.seed) || !arg(s, 5, r.name))
    return false;
  return checked(r);
}
std::string repr_qq(const spec::QQSpec& r) {
  return "QQ(field='" + r.field + "', distribution='" + r.distribution + "', dequantize=" + lower_bool(r.dequantize) +
         ", emit_line=" + lower_bool(r.emit_line) + ", seed=" + std::to_string(r.seed) + ")";
}

// ---------------------------------------------------------------- Raster

// An integer in 0 .. 2^32 - 1, or nothing (no error set) for any other object.
std::optional<uint32_t> u32_of(PyObject* o) {
  if (!PyLong_Check(o)) return std::nullopt;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (overflow != 0 || v < 0 || v > static_cast<long long>(std::numeric_limits<uint32_t>::max())) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The resolution argument: None ("screen"), a text, an int or a pair of ints (the record's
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
    out = R{R::Named{text}};
    return true;
  }
  if (PyTuple_Check(o) && PyTuple_Size(o) == 2) {
    const auto w = u32_of(PyTuple_GetItem(o, 0)), h = u32_of(PyTuple_GetItem(o, 1));
    if (w && h) {
      out = R{R::Xy{*w, *h}};
      return true;
    }
  } else if (const auto n = u32_of(o)) {
    out = R{R::Fixed{*n}};
    return true;
  }
  fault = "Raster: resolution must be 'screen' | int | (int, int)";
  return true;
}

bool build_raster(const Slots& s, spec::RasterSpec& r) {
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 2, r.aggregate) || !arg(s, 3, r.field) || !arg(s, 5, r.min_count) ||
      !arg(s, 6, r.log_scale) || !arg(s, 7, r.name))
    return false;
  transform::RecordFault resolution;
  return parse_resolution(s[4], r.resolution, resolution) && checked(r, resolution);
}
std::string repr_raster(const spec::RasterSpec& r) {
  return "Raster(x='" + r.x + "', y='" + r.y + "', aggregate='" + r.aggregate + "', field=" + some_debug_str(r.field) +
         ", resolution=" + debug(r.resolution) + ", min_count=" +
         some_or_none(r.min_count, [](uint32_t v) { return std::to_string(v); }) +
         ", log_scale=" + lower_bool(r.log_scale) + ")";
}

// ---------------------------------------------------------------- Hex

bool build_hex(const Slots& s, spec::HexSpec& r) {
  if (!arg(s, 0, r.x) || !arg(s, 1, r.y) || !arg(s, 2, r.bin_size) || !arg(s, 3, r.aggregate) || !arg(s, 4, r.field) ||
      !arg(s, 5, r.name))
    return false;
  return checked(r);
}
std::string repr_hex(const spec::HexSpec& r) {
  return "Hex(x='" + r.x + "', y='" + r.y + "', bin_size=" + some_or_none(r.bin_size, repr_f64) + ", aggregate='" +
         r.aggregate + "', field=" + some_debug_str(r.field) + ")";
}

// ---------------------------------------------------------------- Swarm

bool build_swarm(const Slots& s, spec::SwarmSpec& r) {
  std::string side = "both", orient = "vertical";
  if (!arg(s, 0, r.category) || !arg(s, 1, r.value) || !arg(s, 2, r.point_size) || !arg(s, 3, r.spacing) ||
      !arg(s, 4, side) || !arg(s, 5, orient) || !arg(s, 6, r.dodge) || !arg(s, 7, r.name))
    return false;
  if (!checked(r)) return false;
  if (side == "both") {
    r.side = spec::SwarmSide::Both;
  } else if (side == "left") {
    r.side = spec::SwarmSide::Left;
  } else if (side == "right") {
    r.side = spec::SwarmSide::Right;
  } else {
    return value_error("Swarm: unknown side '" + side + "'; expected both|left|right");
  }
  if (orient == "vertical") {
    r.orient = spec::SwarmOrient::Vertical;
  } else if (orient == "horizontal") {
    r.orient = spec::SwarmOrient::Horizontal;
  } else {
    return value_error("Swarm: unknown orient '" + orient + "'; expected vertical|horizontal");
  }
  return true;
}
std::string repr_swarm(const spec::SwarmSpec& r) {
  return "Swarm(category='" + r.category + "', value='" + r.value + "', point_size=" + plain(r.point_size) +
         ", spacing=" + plain(r.spacing) + ", side=" + debug(r.side) + ", orient=" + debug(r.orient) +
         ", name=" + some_debug_str(r.name) + ")";
}

// ---------------------------------------------------------------- LetterValue

bool build_letter_value(const Slots& s, spec::LetterValueSpec& r) {
  std::string k_depth = "proportion";
  double k_proportion = 0.007;
  if (!arg(s, 0, r.value) || !arg(s, 1, r.group) || !arg(s, 2, k_depth) || !arg(s, 3, k_proportion) ||
      !arg(s, 4, r.outlier_threshold) || !arg(s, 5, r.name))
    return false;
  PyObject* sort = s.present(6) && s[6] != Py_None ? s[6] : nullptr;
  if (sort && !check_dict(sort, "sort")) return false;
  using K = spec::KDepth;
  transform::RecordFault conversion;
  if (k_depth == "tukey") {
    r.k_depth = K{K::Tukey{}};
  } else if (k_depth == "trustworthy") {
    r.k_depth = K{K::Trustworthy{}};
  } else if (k_depth == "full") {
    r.k_depth = K{K::Full{}};
  } else if (k_depth == "proportion") {
    r.k_depth = K{K::Proportion{k_proportion}};
  } else {
    conversion = "LetterValue: unknown k_depth '" + k_depth + "'; expected 'tukey'|'proportion'|'trustworthy'|'full'";
  }
  if (!checked(r, conversion)) return false;
  if (sort) {
    std::string op = "sum", order = "ascending";
    for (auto [key, target] : {std::pair<const char*, std::string*>{"op", &op}, {"order", &order}}) {
      bool found = false;
      Ref item = dict_get_item(sort, key, found);
      if (!item && PyErr_Occurred()) return false;
      if (found && !to_text(item.get(), nullptr, *target)) return false;
    }
    using Op = spec::LetterValueSortOp;
    static const std::pair<const char*, Op> ops[] = {{"sum", Op::Sum},     {"mean", Op::Mean},   {"max", Op::Max},
                                                     {"min", Op::Min},     {"count", Op::Count}, {"median", Op::Median}};
    spec::LetterValueSort ls;
    bool matched = false;
    for (const auto& [text, v] : ops) {
      if (op == text) {
        ls.op = v;
        matched = true;
      }
    }
    if (!matched)
      return value_error("LetterValue: unknown sort op '" + op + "'; expected 'sum'|'mean'|'max'|'min'|'count'|'median'");
    if (order == "ascending" || order == "asc") {
      ls.order = spec::LetterValueSortOrder::Asc;
    } else if (order == "descending" || order == "desc") {
      ls.order = spec::LetterValueSortOrder::Desc;
    } else {
      return value_error("LetterValue: unknown sort order '" + order + "'; expected 'ascending'|'descending'");
    }
    r.sort = ls;
  }
  return true;
}
std::string repr_letter_value(const spec::LetterValueSpec& r) {
  return "LetterValue(value='" + r.value + "', group=" + some_debug_str(r.group) + ", k_depth=" + debug(r.k_depth) +
         ", outlier_threshold=" + plain(r.outlier_threshold) + ", sort=" + debug(r.sort) + ")";
}

// ---------------------------------------------------------------- DensityData

bool build_density_data(const Slots& s, spec::DensityDataSpec& r) {
  return arg(s, 0, r.field) && arg(s, 1, r.name) && checked(r);
}
std::string repr_density_data(const spec::DensityDataSpec& r) { return "DensityData(field='" + r.field + "')"; }

}  // namespace

template <>
const TransformClassDef<spec::Bin2DSpec>& transform_class_def<spec::Bin2DSpec>() {
  static const TransformClassDef<spec::Bin2DSpec> d{
      "Bin2D",
      "Bin2D(x, y, *, bins_x=None, bins_y=None, extent_x=None, extent_y=None, cumulative=False, name=None)\n--\n\n"
      "Two-dimensional histogram: counts of (x, y) points on a rectangular grid.\n\n"
      "Output columns: ``x_lo``, ``x_hi``, ``y_lo``, ``y_hi`` (cell edges) and ``count``, one row per\n"
      "non-empty cell (every cell, with running counts, when ``cumulative``).\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns of the two axes.\n"
      "bins_x, bins_y : 'sturges' | 'fd' | int | float, optional\n    Bin rule per axis: Sturges "
      "(default), Freedman-Diaconis, a bin count or a bin width.\n"
      "extent_x, extent_y : (float, float), optional\n    Range of an axis; points outside it are dropped.\n"
      "cumulative : bool\n    Count every point below and to the left of each cell, inclusive.\n"
      "name : str, optional\n    Publish the result under this name.",
      {"Bin2D", "__new__", {"x", "y"}, 0, 2,
       {{"bins_x", false}, {"bins_y", false}, {"extent_x", false}, {"extent_y", false}, {"cumulative", false},
        {"name", false}}},
      &build_bin_2d,
      &repr_bin_2d,
      true};
  return d;
}

template <>
const TransformClassDef<spec::KdeSpec>& transform_class_def<spec::KdeSpec>() {
  static const TransformClassDef<spec::KdeSpec> d{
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
      "groupby : str, optional\n    Utf8 column that splits the rows into groups.\n"
      "name : str, optional\n    Publish the result under this name.",
      {"Kde", "__new__", {"field"}, 0, 1,
       {{"bandwidth", false}, {"bw_adjust", false}, {"n", false}, {"extent", false}, {"cumulative", false},
        {"shared_extent", false}, {"kernel", false}, {"groupby", false}, {"name", false}}},
      &build_kde,
      &repr_kde,
      true};
  return d;
}

template <>
const TransformClassDef<spec::SummarySpec>& transform_class_def<spec::SummarySpec>() {
  static const TransformClassDef<spec::SummarySpec> d{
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
      "name : str, optional\n    The label a later ``Reorder(from_=...)`` looks up.",
      {"Summary", "__new__", {"field"}, 0, 1,
       {{"groupby", false}, {"error_fn", false}, {"ci", false}, {"n_boot", false}, {"seed", false}, {"name", false}}},
      &build_summary,
      &repr_summary,
      true};
  return d;
}

template <>
const TransformClassDef<spec::OutliersSpec>& transform_class_def<spec::OutliersSpec>() {
  static const TransformClassDef<spec::OutliersSpec> d{
      "Outliers",
      "Outliers(field, *, groupby=..., extent=1.5, name=None)\n--\n\n"
      "IQR-based outlier detection: keeps the rows whose value lies outside the fence\n"
      "[Q1 - extent*IQR, Q3 + extent*IQR] of its group, with every input column.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "groupby : list of str\n    Fences per group (default []).\n"
      "extent : float\n    Fence multiplier, >= 0; 0 flags points outside the IQR itself.\n"
      "name : str, optional\n    The label a later ``Reorder(from_=...)`` looks up.",
      {"Outliers", "__new__", {"field"}, 0, 1, {{"groupby", false}, {"extent", false}, {"name", false}}},
      &build_outliers,
      &repr_outliers,
      true};
  return d;
}

template <>
const TransformClassDef<spec::ErrorExtentSpec>& transform_class_def<spec::ErrorExtentSpec>() {
  static const TransformClassDef<spec::ErrorExtentSpec> d{
      "ErrorExtent",
      "ErrorExtent(field, *, method=\"ci\", groupby=..., seed=0, n_boot=1000, name=None)\n--\n\n"
      "Centre and error extent per group, for error bars.\n\n"
      "Output columns: the groupby columns, ``mean`` (the median for 'iqr'), ``lower``, ``upper``.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "method : str\n    'ci' (95% bootstrap interval of the mean), 'stderr', 'stdev' or 'iqr'.\n"
      "groupby : list of str\n    Grouping columns (default []).\n"
      "seed, n_boot : int\n    Seed and resample count of the bootstrap.\n"
      "name : str, optional\n    Publish the result under this name.",
      {"ErrorExtent", "__new__", {"field"}, 0, 1,
       {{"method", false}, {"groupby", false}, {"seed", false}, {"n_boot", false}, {"name", false}}},
      &build_error_extent,
      &repr_error_extent,
      true};
  return d;
}

template <>
const TransformClassDef<spec::BoxStatsSpec>& transform_class_def<spec::BoxStatsSpec>() {
  static const TransformClassDef<spec::BoxStatsSpec> d{
      "BoxStats",
      "BoxStats(field, *, groupby=..., whisker_extent=..., name=None)\n--\n\n"
      "Five-number summary per group with Type-7 quantile interpolation.\n\n"
      "Output columns: the groupby columns, ``q1``, ``median``, ``q3``, ``lower_whisker``,\n"
      "``upper_whisker``.\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "groupby : list of str\n    Grouping columns (default []).\n"
      "whisker_extent : float | 'min-max'\n    IQR multiplier of the whisker fences (default 1.5), or the\n"
      "    data extremes.\n"
      "name : str, optional\n    The label a later ``Reorder(from_=...)`` looks up.",
      {"BoxStats", "__new__", {"field"}, 0, 1, {{"groupby", false}, {"whisker_extent", false}, {"name", false}}},
      &build_box_stats,
      &repr_box_stats,
      true};
  return d;
}

template <>
const TransformClassDef<spec::ViolinSpec>& transform_class_def<spec::ViolinSpec>() {
  static const TransformClassDef<spec::ViolinSpec> d{
      "Violin",
      "Violin(field, *, groupby=..., bandwidth=None, bw_adjust=1.0, n=256, width=0.4, name=None)\n--\n\n"
      "Per-group KDE density curves for violin plots.\n\n"
      "Each group's density over its own range is scaled so that its widest point has the half-width\n"
      "``width`` and written as a polygon mirrored about the group's centre line.\n\n"
      "Output columns: ``group_id``, the groupby columns, ``violin_x`` (signed half-width in\n"
      "category-axis units), ``violin_y`` (value) and ``__pos_x_offset__`` (``violin_x`` in pixels).\n\n"
      "Parameters\n----------\nfield : str\n    Float64 column.\n"
      "groupby : list of str\n    Grouping columns (default []).\n"
      "bandwidth : 'scott' | 'silverman' | float, optional\n    Bandwidth rule or a fixed bandwidth.\n"
      "bw_adjust : float\n    Factor applied to the bandwidth.\n"
      "n : int\n    Density grid points per group.\n"
      "width : float\n    Half-width of the widest point.\n\n"
      "Example\n-------\n>>> Violin(\"price\", groupby=[\"cut\"])",
      {"Violin", "__new__", {"field"}, 0, 1,
       {{"groupby", false}, {"bandwidth", false}, {"bw_adjust", false}, {"n", false}, {"width", false}, {"name", false}}},
      &build_violin,
      &repr_violin,
      true};
  return d;
}

template <>
const TransformClassDef<spec::Kde2DSpec>& transform_class_def<spec::Kde2DSpec>() {
  static const TransformClassDef<spec::Kde2DSpec> d{
      "Kde2D",
      "Kde2D(x, y, *, bandwidth=None, n=128, extent=None, groupby=None, name=None)\n--\n\n"
      "Two-dimensional Gaussian kernel density estimate on an n x n grid (the input of Contour).\n\n"
      "Output: one row per surface with ``grid_x``, ``grid_y``, ``density`` (row-major, y as the row),\n"
      "``nx``, ``ny``, ``extent`` and the group column with ``groupby``.\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns.\n"
      "bandwidth : 'scott' | 'silverman' | float, optional\n    Bandwidth rule, applied to each axis.\n"
      "n : int\n    Grid points per axis.\n"
      "extent : (xmin, xmax, ymin, ymax), optional\n    Grid box; the data range when absent.\n"
      "groupby : str, optional\n    Utf8 column; one surface per value.\n\n"
      "Example\n-------\n>>> Kde2D(\"x\", \"y\", n=64)",
      {"Kde2D", "__new__", {"x", "y"}, 0, 2,
       {{"bandwidth", false}, {"n", false}, {"extent", false}, {"groupby", false}, {"name", false}}},
      &build_kde_2d,
      &repr_kde_2d,
      true};
  return d;
}

template <>
const TransformClassDef<spec::ContourSpec>& transform_class_def<spec::ContourSpec>() {
  static const TransformClassDef<spec::ContourSpec> d{
      "Contour",
      "Contour(*, thresholds=6, fill=False, smooth=True, name=None)\n--\n\n"
      "Iso-contours of the surfaces of a Kde2D output by marching squares: line segments, or with\n"
      "``fill`` band polygons between adjacent levels.\n\n"
      "Parameters\n----------\nthresholds : int\n    Number of evenly spaced levels (> 0).\n"
      "fill : bool\n    Band polygons instead of lines.\n"
      "smooth : bool\n    Smooth the grid with a 3 x 3 kernel first.\n\n"
      "Example\n-------\n>>> [Kde2D(\"x\", \"y\"), Contour(thresholds=8)]",
      {"Contour", "__new__", {}, 0, 0, {{"thresholds", false}, {"fill", false}, {"smooth", false}, {"name", false}}},
      &build_contour,
      &repr_contour,
      true};
  return d;
}

template <>
const TransformClassDef<spec::QQSpec>& transform_class_def<spec::QQSpec>() {
  static const TransformClassDef<spec::QQSpec> d{
      "QQ",
      "QQ(field, *, distribution=\"normal\", dequantize=False, emit_line=True, seed=0, name=None)\n--\n\n"
      "Quantile-quantile points: the sorted values against the quantiles of a reference distribution\n"
      "('normal', 'uniform' or 'exponential') at their plotting positions. With ``emit_line`` the chain\n"
      "also publishes ``qq_line``, the reference line through the quartiles; ``dequantize`` spreads\n"
      "tied values by seeded draws.",
      {"QQ", "__new__", {"field"}, 0, 1,
       {{"distribution", false}, {"dequantize", false}, {"emit_line", false}, {"seed", false}, {"name", false}}},
      &build_qq,
      &repr_qq,
      true};
  return d;
}

template <>
const TransformClassDef<spec::RasterSpec>& transform_class_def<spec::RasterSpec>() {
  static const TransformClassDef<spec::RasterSpec> d{
      "Raster",
      "Raster(x, y, *, aggregate=\"count\", field=None, resolution=None, min_count=None, log_scale=False, "
      "name=None)\n--\n\n"
      "2D raster aggregation onto a uniform pixel grid.\n\n"
      "Large scatter data becomes one image: the output is one row with the extent (``x_min``,\n"
      "``x_max``, ``y_min``, ``y_max``), the grid size (``width``, ``height``) and ``pixel_data``, the\n"
      "pixels normalised to [0, 1] (NaN where empty) as little-endian doubles, top row first.\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns.\n"
      "aggregate : str\n    'count', 'density', 'mean', 'sum' or 'any'.\n"
      "field : str, optional\n    Float64 column aggregated by 'mean' and 'sum'.\n"
      "resolution : 'screen' | int | (int, int), optional\n    Grid size; 'screen' is the plot size.\n"
      "min_count : int, optional\n    Pixels with fewer points become empty.\n"
      "log_scale : bool\n    ln(1 + v) before normalising.\n\n"
      "Example\n-------\n>>> Raster(\"x\", \"y\", resolution=(320, 200))",
      {"Raster", "__new__", {"x", "y"}, 0, 2,
       {{"aggregate", false}, {"field", false}, {"resolution", false}, {"min_count", false}, {"log_scale", false},
        {"name", false}}},
      &build_raster,
      &repr_raster,
      true};
  return d;
}

template <>
const TransformClassDef<spec::HexSpec>& transform_class_def<spec::HexSpec>() {
  static const TransformClassDef<spec::HexSpec> d{
      "Hex",
      "Hex(x, y, *, bin_size=None, aggregate=\"count\", field=None, name=None)\n--\n\n"
      "Hexagonal binning (pointy side up) with a per-cell aggregate; six corner rows per occupied\n"
      "cell (``hex_x``, ``hex_y``, ``hex_id``, ``value``), ready for a polygon mark.\n\n"
      "Parameters\n----------\nx, y : str\n    Float64 columns.\n"
      "bin_size : float, optional\n    Centre-to-corner size; a thirtieth of the x range when absent.\n"
      "aggregate : str\n    'count', 'mean', 'sum', 'min', 'max', 'median', 'std' or 'var'.\n"
      "field : str, optional\n    Float64 column the aggregate reads (all but 'count').",
      {"Hex", "__new__", {"x", "y"}, 0, 2,
       {{"bin_size", false}, {"aggregate", false}, {"field", false}, {"name", false}}},
      &build_hex,
      &repr_hex,
      true};
  return d;
}

template <>
const TransformClassDef<spec::SwarmSpec>& transform_class_def<spec::SwarmSpec>() {
  static const TransformClassDef<spec::SwarmSpec> d{
      "Swarm",
      "Swarm(category, value, *, point_size=5.0, spacing=1.0, side=\"both\", orient=\"vertical\", dodge=None, "
      "name=None)\n--\n\n"
      "Beeswarm layout: displaces the points of each category across the value axis so that none\n"
      "overlap. Adds ``swarm_x`` (displacement), ``swarm_y`` (value) and the pixel offset column the\n"
      "renderer reads (``__pos_x_offset__`` when vertical, ``__pos_y_offset__`` when horizontal).\n\n"
      "Parameters\n----------\ncategory : str\n    Category column.\nvalue : str\n    Float64 column.\n"
      "point_size, spacing : float\n    Point size and gap in pixels.\n"
      "side : str\n    'both', 'left' or 'right'.\norient : str\n    'vertical' or 'horizontal'.\n"
      "dodge : str, optional\n    Utf8 column that splits each category into side-by-side swarms.",
      {"Swarm", "__new__", {"category", "value"}, 0, 2,
       {{"point_size", false}, {"spacing", false}, {"side", false}, {"orient", false}, {"dodge", false}, {"name", false}}},
      &build_swarm,
      &repr_swarm,
      true};
  return d;
}

template <>
const TransformClassDef<spec::LetterValueSpec>& transform_class_def<spec::LetterValueSpec>() {
  static const TransformClassDef<spec::LetterValueSpec> d{
      "LetterValue",
      "LetterValue(value, *, group=None, k_depth=\"proportion\", k_proportion=0.007, outlier_threshold=1.5, "
      "name=None, sort=None)\n--\n\n"
      "Letter-value (boxen) statistics: per group the median and ever more extreme quantile pairs,\n"
      "labelled M, F, E, D, C, B, A, Z (``group``, ``depth``, ``lower``, ``upper``, ``level``). The\n"
      "chain also publishes ``outliers`` and ``depth_1`` .. ``depth_8`` (prefixed with ``name``).\n\n"
      "Parameters\n----------\nvalue : str\n    Float64 column.\ngroup : str, optional\n    Utf8 group column.\n"
      "k_depth : str\n    'tukey', 'proportion', 'trustworthy' or 'full'.\n"
      "k_proportion : float\n    Outlier proportion of the 'proportion' rule, in (0, 1).\n"
      "outlier_threshold : float\n    Fence multiplier of the outlier flag.\n"
      "sort : dict, optional\n    {'op': 'sum'|'mean'|'max'|'min'|'count'|'median', 'order': 'ascending'|'descending'}.",
      {"LetterValue", "__new__", {"value"}, 0, 1,
       {{"group", false}, {"k_depth", false}, {"k_proportion", false}, {"outlier_threshold", false}, {"name", false},
        {"sort", false}}},
      &build_letter_value,
      &repr_letter_value,
      true};
  return d;
}

template <>
const TransformClassDef<spec::DensityDataSpec>& transform_class_def<spec::DensityDataSpec>() {
  static const TransformClassDef<spec::DensityDataSpec> d{
      "DensityData",
      "DensityData(field, *, name=None)\n--\n\n",
      {"DensityData", "__new__", {"field"}, 0, 1, {{"name", false}}},
      &build_density_data,
      &repr_density_data,
      false};
  return d;
}

}  // namespace tvx::py
