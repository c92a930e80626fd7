// The fifteen scale classes: LinearScale, LogScale, SymlogScale, TimeScale, OrdinalScale,
// ThresholdScale, QuantileScale, PowScale, SqrtScale, BandScale, PointScale,
// SequentialScale, DivergingScale, QuantizeScale and BinOrdinalScale.
//
// Every class holds its engine record by value; constructors convert their keyword-only
// arguments in text-signature order and hand them to the engine's validating
// constructor; methods and properties read the record under a shared borrow.
#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "python/args.hpp"
#include "python/classes.hpp"
#include "python/functions.hpp"
#include "python/registry.hpp"
#include "scale/band.hpp"
#include "scale/bin_ordinal.hpp"
#include "scale/diverging.hpp"
#include "scale/linear.hpp"
#include "scale/log.hpp"
#include "scale/ordinal.hpp"
#include "scale/point.hpp"
#include "scale/pow.hpp"
#include "scale/quantile.hpp"
#include "scale/quantize.hpp"
#include "scale/sequential.hpp"
#include "scale/symlog.hpp"
#include "scale/threshold.hpp"
#include "scale/time.hpp"

namespace tvx::py {
namespace {

// ---------------------------------------------------------------- values to Python

PyObject* f64_list_to_py(const std::vector<double>& values) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* f = PyFloat_FromDouble(values[i]);
    if (!f) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), f);  // steals
  }
  return list.release();
}

PyObject* text_list_to_py(const std::vector<std::string>& values) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), new_str(values[i]).release());
  }
  return list.release();
}

PyObject* pair_to_py(const scale::Pair& p) { return f64_list_to_py({p[0], p[1]}); }

PyObject* pair_or_none(bool given, const scale::Pair& p) {
  if (!given) Py_RETURN_NONE;
  return pair_to_py(p);
}

PyObject* opt_f64_to_py(const std::optional<double>& v) {
  if (!v) Py_RETURN_NONE;
  return PyFloat_FromDouble(*v);
}

PyObject* opt_text_to_py(const std::optional<std::string>& v) {
  if (!v) Py_RETURN_NONE;
  return new_str(*v).release();
}

PyObject* bool_to_py(bool b) { return PyBool_FromLong(b); }

PyObject* f64_tuple_to_py(const std::pair<double, double>& p) { return Py_BuildValue("(dd)", p.first, p.second); }

// ---------------------------------------------------------------- argument conversions

// Absent or None: no value; otherwise a sequence of numbers.
bool opt_f64_list(PyObject* o, const char* name, std::optional<std::vector<double>>& out) {
  if (is_absent_or_none(o)) return true;
  std::vector<double> v;
  if (!to_f64_list(o, name, v)) return false;
  out = std::move(v);
  return true;
}

bool opt_text_list(PyObject* o, const char* name, std::optional<std::vector<std::string>>& out) {
  if (is_absent_or_none(o)) return true;
  std::vector<std::string> v;
  if (!to_text_list(o, name, v)) return false;
  out = std::move(v);
  return true;
}

bool opt_f64(PyObject* o, const char* name, std::optional<double>& out) {
  if (is_absent_or_none(o)) return true;
  double v = 0.0;
  if (!to_f64(o, name, v)) return false;
  out = v;
  return true;
}

bool opt_text(PyObject* o, const char* name, std::optional<std::string>& out) {
  if (is_absent_or_none(o)) return true;
  std::string v;
  if (!to_text(o, name, v)) return false;
  out = std::move(v);
  return true;
}

// A parameter with a non-None default: absent takes the default, anything passed
// (None included) goes through the conversion.
bool f64_or(PyObject* o, const char* name, double dflt, double& out) {
  if (!o) {
    out = dflt;
    return true;
  }
  return to_f64(o, name, out);
}

bool bool_or(PyObject* o, const char* name, bool dflt, bool& out) {
  if (!o) {
    out = dflt;
    return true;
  }
  return to_bool(o, name, out);
}

// One entry of an ordinal range: a number first, else a text.
bool ordinal_range_item(PyObject* item, scale::OrdinalRangeValue& out) {
  double v = PyFloat_AsDouble(item);
  if (!(v == -1.0 && PyErr_Occurred())) {
    out = v;
    return true;
  }
  PyErr_Clear();
  if (PyUnicode_Check(item)) {
    std::string s;
    if (!utf8_of(item, s)) return false;
    out = std::move(s);
    return true;
  }
  raise_downcast(item, "float | str");
  return false;
}

bool opt_ordinal_range(PyObject* o, const char* name, std::optional<std::vector<scale::OrdinalRangeValue>>& out) {
  if (is_absent_or_none(o)) return true;
  if (PyUnicode_Check(o)) {
    raise(PyExc_TypeError, "a str is not accepted as a sequence of items");
    add_argument_prefix(name);
    return false;
  }
  if (!PySequence_Check(o)) {
    raise_downcast(o, "Sequence");
    add_argument_prefix(name);
    return false;
  }
  std::vector<scale::OrdinalRangeValue> values;
  Py_ssize_t n = PySequence_Size(o);
  if (n < 0)
    PyErr_Clear();
  else
    values.reserve(static_cast<size_t>(n));
  Ref it = Ref::steal(PyObject_GetIter(o));
  if (!it) {
    add_argument_prefix(name);
    return false;
  }
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    scale::OrdinalRangeValue v;
    if (!ordinal_range_item(item.get(), v)) {
      add_argument_prefix(name);
      return false;
    }
    values.push_back(std::move(v));
  }
  if (PyErr_Occurred()) {
    add_argument_prefix(name);
    return false;
  }
  out = std::move(values);
  return true;
}

// ---------------------------------------------------------------- per-class binding

template <class R>
struct Bind;

#define TVX_SCALE_BIND(Record, Name, spec_fn)                     \
  const ClassSpec& spec_fn();                                      \
  template <>                                                      \
  struct Bind<scale::Record> {                                     \
    static constexpr const char* name = Name;                      \
    static inline PyClass<scale::Record> cls{Name, &spec_fn};      \
  };

TVX_SCALE_BIND(LinearScale, "LinearScale", linear_spec)
TVX_SCALE_BIND(LogScale, "LogScale", log_spec)
TVX_SCALE_BIND(SymlogScale, "SymlogScale", symlog_spec)
TVX_SCALE_BIND(TimeScale, "TimeScale", time_spec)
TVX_SCALE_BIND(OrdinalScale, "OrdinalScale", ordinal_spec)
TVX_SCALE_BIND(ThresholdScale, "ThresholdScale", threshold_spec)
TVX_SCALE_BIND(QuantileScale, "QuantileScale", quantile_spec)
TVX_SCALE_BIND(PowScale, "PowScale", pow_spec)
TVX_SCALE_BIND(SqrtScale, "SqrtScale", sqrt_spec)
TVX_SCALE_BIND(BandScale, "BandScale", band_spec)
TVX_SCALE_BIND(PointScale, "PointScale", point_spec)
TVX_SCALE_BIND(SequentialScale, "SequentialScale", sequential_spec)
TVX_SCALE_BIND(DivergingScale, "DivergingScale", diverging_spec)
TVX_SCALE_BIND(QuantizeScale, "QuantizeScale", quantize_spec)
TVX_SCALE_BIND(BinOrdinalScale, "BinOrdinalScale", bin_ordinal_spec)

#undef TVX_SCALE_BIND

template <class R>
bool borrow_self(PyObject* self, Borrow<R>& b) {
  return Bind<R>::cls.borrow(self, nullptr, b);
}

template <class R>
PyObject* wrap_result(Result<R>&& r, PyTypeObject* type) {
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return Bind<R>::cls.wrap(std::move(r).value(), reinterpret_cast<PyObject*>(type));
}

// The continuous record behind a class (the square-root scale wraps a power record).
template <class R>
const R& core(const R& s) {
  return s;
}
const scale::PowScale& core(const scale::SqrtScale& s) { return s.inner; }

// ---------------------------------------------------------------- shared slot bodies

template <class R>
PyObject* repr_body(PyObject* self) {
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  return new_str(scale::repr(*b)).release();
}

template <class R>
bool eq_fn(const R& a, const R& b) {
  return a == b;
}

template <class R>
PyObject* cmp_body(PyObject* self, PyObject* other, int op) {
  return richcompare_body<R, &eq_fn<R>>(Bind<R>::cls, self, other, op);
}

template <class R>
PyObject* nice_body(PyObject* self) {
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  R n = scale::nice(*b);
  b.reset();
  return Bind<R>::cls.wrap(std::move(n));
}

// scale(x) / invert(y) over floats.
template <class R, double (*F)(const R&, double), const char* Method, const char* Arg>
PyObject* f64_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{Bind<R>::name, Method, {Arg}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  double x = 0.0;
  if (!to_f64(s[0], Arg, x)) return nullptr;
  return PyFloat_FromDouble(F(*b, x));
}

// scale(value) over category labels.
template <class R>
PyObject* label_scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{Bind<R>::name, "scale", {"value"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  std::string v;
  if (!to_text(s[0], "value", v)) return nullptr;
  return PyFloat_FromDouble(scale::scale(*b, v));
}

// ticks(count=10) of the continuous scales; counts above the engine's bound are refused.
template <class R>
PyObject* ticks_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{Bind<R>::name, "ticks", {"count"}, 0, 0, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  std::uint64_t count = 10;
  if (s[0] && !to_u64(s[0], "count", count)) return nullptr;
  auto r = scale::ticks(*b, count);
  if (!r.ok()) return raise(PyExc_ValueError, r.error());
  return f64_list_to_py(r.value());
}

// ticks() without a count: the labels or the breaks.
template <class R>
PyObject* ticks_noargs(PyObject* self) {
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  auto t = scale::ticks(*b);
  if constexpr (std::is_same_v<decltype(t), std::vector<std::string>>)
    return text_list_to_py(t);
  else
    return f64_list_to_py(t);
}

// invert_extent(y) -> (lo, hi).
template <class R>
PyObject* invert_extent_body(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{Bind<R>::name, "invert_extent", {"y"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  double y = 0.0;
  if (!to_f64(s[0], "y", y)) return nullptr;
  return f64_tuple_to_py(scale::invert_extent(*b, y));
}

// A property: the record under a shared borrow, then F.
template <class R, PyObject* (*F)(const R&)>
PyObject* getter(PyObject* self, void*) {
  Borrow<R> b;
  if (!borrow_self(self, b)) return nullptr;
  return F(*b);
}

template <class R, PyObject* (*F)(const R&)>
constexpr PyGetSetDef prop(const char* name, const char* doc) {
  return {name, &getter_trampoline<&getter<R, F>>, nullptr, doc, nullptr};
}
constexpr PyGetSetDef kGetSetEnd{nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr PyMethodDef kMethodEnd{nullptr, nullptr, 0, nullptr};

template <class R, NewBody New>
ClassSpec class_spec(const char* doc, PyMethodDef* methods, PyGetSetDef* getset) {
  return ClassSpec{Bind<R>::name,
                   doc,
                   sizeof(Cell<R>),
                   &PyClass<R>::dealloc,
                   &new_trampoline<New>,
                   &repr_trampoline<&repr_body<R>>,
                   &richcompare_trampoline<&cmp_body<R>>,
                   methods,
                   getset};
}

// Method and argument names used as template arguments.
constexpr char kScale[] = "scale";
constexpr char kInvert[] = "invert";
constexpr char kX[] = "x";
constexpr char kY[] = "y";

// Properties shared by the continuous scales (linear, log, symlog, pow, sqrt).
template <class R>
PyObject* p_padding(const R& s) {
  return opt_f64_to_py(core(s).padding);
}
template <class R>
PyObject* p_domain_given(const R& s) {
  return pair_or_none(core(s).domain_given, core(s).domain);
}
template <class R>
PyObject* p_range_given(const R& s) {
  return pair_or_none(core(s).range_given, core(s).range);
}
template <class R>
PyObject* p_clamp(const R& s) {
  return bool_to_py(core(s).clamp);
}

template <class R>
double map_scale(const R& s, double x) {
  return scale::scale(s, x);
}
template <class R>
double map_invert(const R& s, double y) {
  return scale::invert(s, y);
}

// Method rows of a continuous scale: scale, invert, ticks(count=10), nice.
#define TVX_CONTINUOUS_METHODS(R)                                                                                \
  {"scale", as_cfunction<&f64_method<R, &map_scale<R>, kScale, kX>>(), METH_FASTCALL | METH_KEYWORDS,            \
   "scale($self, x)\n--\n\nMap a domain value to its range coordinate (NaN outside the domain unless clamped)."}, \
      {"invert", as_cfunction<&f64_method<R, &map_invert<R>, kInvert, kY>>(), METH_FASTCALL | METH_KEYWORDS,     \
       "invert($self, y)\n--\n\nMap a range coordinate back to its domain value."},                               \
      {"ticks", as_cfunction<&ticks_count<R>>(), METH_FASTCALL | METH_KEYWORDS,                                  \
       "ticks($self, count=10)\n--\n\nTick values from the first domain end toward the second."},                \
      {"nice", as_noargs_cfunction<&nice_body<R>>(), METH_NOARGS,                                                \
       "nice($self)\n--\n\nA new scale whose domain is widened outward to nice values."},                         \
      kMethodEnd

constexpr const char* kPaddingDoc = "Fractional inward pixel padding, or None.";
constexpr const char* kDomainDoc = "The domain ends, or None when no domain was given.";
constexpr const char* kRangeDoc = "The range ends, or None when no range was given.";
constexpr const char* kClampDoc = "Whether out-of-domain inputs are clamped to the range ends.";

// ================================================================ LinearScale

using scale::LinearScale;

PyObject* linear_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"LinearScale", "__new__", {}, 0, 0,
                        {{"domain", false}, {"range", false}, {"clamp", false}, {"nice", false}, {"padding", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::vector<double>> domain, range;
  bool clamp = false, nice = false;
  std::optional<double> padding;
  if (!opt_f64_list(s[0], "domain", domain) || !opt_f64_list(s[1], "range", range) ||
      !bool_or(s[2], "clamp", false, clamp) || !bool_or(s[3], "nice", false, nice) || !opt_f64(s[4], "padding", padding))
    return nullptr;
  return wrap_result(scale::new_linear_scale(domain, range, clamp, nice, padding), type);
}

PyMethodDef g_linear_methods[] = {TVX_CONTINUOUS_METHODS(LinearScale)};
PyGetSetDef g_linear_getset[] = {
    prop<LinearScale, &p_padding<LinearScale>>("padding", kPaddingDoc),
    prop<LinearScale, &p_domain_given<LinearScale>>("domain", kDomainDoc),
    prop<LinearScale, &p_range_given<LinearScale>>("range", kRangeDoc),
    prop<LinearScale, &p_clamp<LinearScale>>("clamp", kClampDoc),
    kGetSetEnd,
};
const ClassSpec& linear_spec() {
  static const ClassSpec spec = class_spec<LinearScale, &linear_new>(
      "LinearScale(*, domain=None, range=None, clamp=False, nice=False, padding=None)\n--\n\n"
      "A continuous linear position scale: affine from the domain to the range; values outside the\n"
      "domain map to NaN unless clamped.",
      g_linear_methods, g_linear_getset);
  return spec;
}

// ================================================================ LogScale

using scale::LogScale;

PyObject* log_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"LogScale", "__new__", {}, 0, 0,
                        {{"domain", false}, {"range", false}, {"base", false}, {"clamp", false}, {"nice", false},
                         {"padding", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::vector<double>> domain, range;
  double base = 10.0;
  bool clamp = false, nice = false;
  std::optional<double> padding;
  if (!opt_f64_list(s[0], "domain", domain) || !opt_f64_list(s[1], "range", range) ||
      !f64_or(s[2], "base", 10.0, base) || !bool_or(s[3], "clamp", false, clamp) ||
      !bool_or(s[4], "nice", false, nice) || !opt_f64(s[5], "padding", padding))
    return nullptr;
  return wrap_result(scale::new_log_scale(domain, range, base, clamp, nice, padding), type);
}

PyObject* log_base(const LogScale& s) { return PyFloat_FromDouble(s.base); }

PyMethodDef g_log_methods[] = {TVX_CONTINUOUS_METHODS(LogScale)};
PyGetSetDef g_log_getset[] = {
    prop<LogScale, &p_padding<LogScale>>("padding", kPaddingDoc),
    prop<LogScale, &p_domain_given<LogScale>>("domain", kDomainDoc),
    prop<LogScale, &p_range_given<LogScale>>("range", kRangeDoc),
    prop<LogScale, &log_base>("base", "The logarithm base."),
    prop<LogScale, &p_clamp<LogScale>>("clamp", kClampDoc),
    kGetSetEnd,
};
const ClassSpec& log_spec() {
  static const ClassSpec spec = class_spec<LogScale, &log_new>(
      "LogScale(*, domain=None, range=None, base=10.0, clamp=False, nice=False, padding=None)\n--\n\n"
      "A logarithmic position scale over a domain that lies on one side of zero.",
      g_log_methods, g_log_getset);
  return spec;
}

// ================================================================ SymlogScale

using scale::SymlogScale;

PyObject* symlog_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"SymlogScale", "__new__", {}, 0, 0,
                        {{"domain", false}, {"range", false}, {"constant", false}, {"clamp", false}, {"nice", false},
                         {"padding", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::vector<double>> domain, range;
  double constant = 1.0;
  bool clamp = false, nice = false;
  std::optional<double> padding;
  if (!opt_f64_list(s[0], "domain", domain) || !opt_f64_list(s[1], "range", range) ||
      !f64_or(s[2], "constant", 1.0, constant) || !bool_or(s[3], "clamp", false, clamp) ||
      !bool_or(s[4], "nice", false, nice) || !opt_f64(s[5], "padding", padding))
    return nullptr;
  return wrap_result(scale::new_symlog_scale(domain, range, constant, clamp, nice, padding), type);
}

PyObject* symlog_constant(const SymlogScale& s) { return PyFloat_FromDouble(s.constant); }

PyMethodDef g_symlog_methods[] = {TVX_CONTINUOUS_METHODS(SymlogScale)};
PyGetSetDef g_symlog_getset[] = {
    prop<SymlogScale, &p_padding<SymlogScale>>("padding", kPaddingDoc),
    prop<SymlogScale, &p_domain_given<SymlogScale>>("domain", kDomainDoc),
    prop<SymlogScale, &p_range_given<SymlogScale>>("range", kRangeDoc),
    prop<SymlogScale, &symlog_constant>("constant", "The width of the nearly linear region around zero."),
    prop<SymlogScale, &p_clamp<SymlogScale>>("clamp", kClampDoc),
    kGetSetEnd,
};
const ClassSpec& symlog_spec() {
  static const ClassSpec spec = class_spec<SymlogScale, &symlog_new>(
      "SymlogScale(*, domain=None, range=None, constant=1.0, clamp=False, nice=False, padding=None)\n--\n\n"
      "A symmetric-log position scale: logarithmic far from zero, nearly linear close to it.",
      g_symlog_methods, g_symlog_getset);
  return spec;
}

// ================================================================ TimeScale

using scale::TimeScale;

PyObject* time_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"TimeScale", "__new__", {}, 0, 0,
                        {{"domain", true}, {"range", false}, {"clamp", false}, {"nice", false}, {"padding", false},
                         {"utc", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::vector<double> domain;
  std::optional<std::vector<double>> range;
  bool clamp = false, nice = false, utc = false;
  std::optional<double> padding;
  if (!to_f64_list(s[0], "domain", domain) || !opt_f64_list(s[1], "range", range) ||
      !bool_or(s[2], "clamp", false, clamp) || !bool_or(s[3], "nice", false, nice) ||
      !opt_f64(s[4], "padding", padding) || !bool_or(s[5], "utc", false, utc))
    return nullptr;
  return wrap_result(scale::new_time_scale(domain, range, clamp, nice, padding, utc), type);
}

PyObject* time_domain(const TimeScale& s) { return pair_to_py(s.domain); }
PyObject* time_range(const TimeScale& s) { return pair_or_none(s.range_given, s.range); }
PyObject* time_utc(const TimeScale& s) { return bool_to_py(s.utc); }

PyMethodDef g_time_methods[] = {TVX_CONTINUOUS_METHODS(TimeScale)};
PyGetSetDef g_time_getset[] = {
    prop<TimeScale, &time_domain>("domain", "The domain ends in epoch milliseconds."),
    prop<TimeScale, &time_range>("range", kRangeDoc),
    prop<TimeScale, &p_clamp<TimeScale>>("clamp", kClampDoc),
    prop<TimeScale, &p_padding<TimeScale>>("padding", kPaddingDoc),
    prop<TimeScale, &time_utc>("utc", "Whether the scale is marked as a UTC time scale."),
    kGetSetEnd,
};
const ClassSpec& time_spec() {
  static const ClassSpec spec = class_spec<TimeScale, &time_new>(
      "TimeScale(*, domain, range=None, clamp=False, nice=False, padding=None, utc=False)\n--\n\n"
      "A linear scale over epoch milliseconds with calendar-aware ticks and nicing (UTC).",
      g_time_methods, g_time_getset);
  return spec;
}

// ================================================================ OrdinalScale

using scale::OrdinalScale;

PyObject* ordinal_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"OrdinalScale", "__new__", {}, 0, 0,
                        {{"domain", true}, {"range", false}, {"padding", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::vector<std::string> domain;
  std::optional<std::vector<scale::OrdinalRangeValue>> range;
  double padding = 0.0;
  if (!to_text_list(s[0], "domain", domain) || !opt_ordinal_range(s[1], "range", range) ||
      !f64_or(s[2], "padding", 0.0, padding))
    return nullptr;
  return wrap_result(scale::new_ordinal_scale(domain, range, padding), type);
}

PyObject* ordinal_invert(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{"OrdinalScale", "invert", {"y"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<OrdinalScale> b;
  if (!borrow_self(self, b)) return nullptr;
  double y = 0.0;
  if (!to_f64(s[0], "y", y)) return nullptr;
  return opt_text_to_py(scale::invert(*b, y));
}

PyObject* ordinal_domain(const OrdinalScale& s) { return text_list_to_py(s.domain); }
PyObject* ordinal_range(const OrdinalScale& s) {
  if (!s.supplied_range) Py_RETURN_NONE;
  const auto& values = *s.supplied_range;
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < values.size(); ++i) {
    PyObject* item = nullptr;
    switch (values[i].index()) {
      case 0:
        item = PyFloat_FromDouble(std::get<0>(values[i]));
        break;
      case 1:
        item = new_str(std::get<1>(values[i])).release();
        break;
      default:
        panic("ordinal range entry of an unknown kind");
    }
    if (!item) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}
PyObject* ordinal_padding(const OrdinalScale& s) { return PyFloat_FromDouble(s.padding); }

PyMethodDef g_ordinal_methods[] = {
    {"scale", as_cfunction<&label_scale<OrdinalScale>>(), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, value)\n--\n\nThe centre of the label's band (NaN for a label not in the domain)."},
    {"invert", as_cfunction<&ordinal_invert>(), METH_FASTCALL | METH_KEYWORDS,
     "invert($self, y)\n--\n\nThe label whose band holds the position, or None."},
    {"ticks", as_noargs_cfunction<&ticks_noargs<OrdinalScale>>(), METH_NOARGS,
     "ticks($self)\n--\n\nThe domain labels in order."},
    {"nice", as_noargs_cfunction<&nice_body<OrdinalScale>>(), METH_NOARGS,
     "nice($self)\n--\n\nA new scale equal to this one (ordinal scales have no rounding)."},
    kMethodEnd,
};
PyGetSetDef g_ordinal_getset[] = {
    prop<OrdinalScale, &ordinal_domain>("domain", "The category labels in order."),
    prop<OrdinalScale, &ordinal_range>("range", "The range exactly as supplied (numbers and texts), or None."),
    prop<OrdinalScale, &ordinal_padding>("padding", "Inner padding used by invert."),
    kGetSetEnd,
};
const ClassSpec& ordinal_spec() {
  static const ClassSpec spec = class_spec<OrdinalScale, &ordinal_new>(
      "OrdinalScale(*, domain, range=None, padding=0.0)\n--\n\n"
      "Category labels onto the centres of equal bands of a numeric range; the range may also hold\n"
      "colour strings, which are reported back as given.",
      g_ordinal_methods, g_ordinal_getset);
  return spec;
}

// ================================================================ ThresholdScale

using scale::ThresholdScale;

PyObject* threshold_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"ThresholdScale", "__new__", {}, 0, 0, {{"domain", true}, {"range", true}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::vector<double> domain, range;
  if (!to_f64_list(s[0], "domain", domain) || !to_f64_list(s[1], "range", range)) return nullptr;
  return wrap_result(scale::new_threshold_scale(domain, range), type);
}

PyObject* threshold_domain(const ThresholdScale& s) { return f64_list_to_py(s.domain); }
PyObject* threshold_range(const ThresholdScale& s) { return f64_list_to_py(s.range); }

PyMethodDef g_threshold_methods[] = {
    {"scale", as_cfunction<&f64_method<ThresholdScale, &map_scale<ThresholdScale>, kScale, kX>>(),
     METH_FASTCALL | METH_KEYWORDS, "scale($self, x)\n--\n\nThe output of the interval that holds x."},
    {"invert_extent", as_cfunction<&invert_extent_body<ThresholdScale>>(), METH_FASTCALL | METH_KEYWORDS,
     "invert_extent($self, y)\n--\n\nThe (lo, hi) interval of the first output equal to y."},
    {"ticks", as_noargs_cfunction<&ticks_noargs<ThresholdScale>>(), METH_NOARGS,
     "ticks($self)\n--\n\nThe break values."},
    {"nice", as_noargs_cfunction<&nice_body<ThresholdScale>>(), METH_NOARGS,
     "nice($self)\n--\n\nA new scale equal to this one (no rounding)."},
    kMethodEnd,
};
PyGetSetDef g_threshold_getset[] = {
    prop<ThresholdScale, &threshold_domain>("domain", "The break values, strictly ascending."),
    prop<ThresholdScale, &threshold_range>("range", "The outputs, one more than the breaks."),
    kGetSetEnd,
};
const ClassSpec& threshold_spec() {
  static const ClassSpec spec = class_spec<ThresholdScale, &threshold_new>(
      "ThresholdScale(*, domain, range)\n--\n\n"
      "Explicit ascending break values, one output number per interval.",
      g_threshold_methods, g_threshold_getset);
  return spec;
}

// ================================================================ QuantileScale

using scale::QuantileScale;

PyObject* quantile_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"QuantileScale", "__new__", {}, 0, 0, {{"domain", true}, {"range", true}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::vector<double> domain, range;
  if (!to_f64_list(s[0], "domain", domain) || !to_f64_list(s[1], "range", range)) return nullptr;
  return wrap_result(scale::new_quantile_scale(domain, range), type);
}

PyObject* quantile_ticks(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{"QuantileScale", "ticks", {"count"}, 0, 0, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<QuantileScale> b;
  if (!borrow_self(self, b)) return nullptr;
  std::optional<std::uint64_t> count;
  if (!is_absent_or_none(s[0])) {
    std::uint64_t c = 0;
    if (!to_u64(s[0], "count", c)) return nullptr;
    count = c;
  }
  return f64_list_to_py(scale::ticks(*b, count));
}

PyObject* quantile_domain(const QuantileScale& s) { return f64_list_to_py(s.domain); }
PyObject* quantile_range(const QuantileScale& s) { return f64_list_to_py(s.range); }
PyObject* quantile_quantiles(const QuantileScale& s) { return f64_list_to_py(s.quantiles); }

PyMethodDef g_quantile_methods[] = {
    {"scale", as_cfunction<&f64_method<QuantileScale, &map_scale<QuantileScale>, kScale, kX>>(),
     METH_FASTCALL | METH_KEYWORDS, "scale($self, x)\n--\n\nThe range value of the bin that holds x."},
    {"invert_extent", as_cfunction<&invert_extent_body<QuantileScale>>(), METH_FASTCALL | METH_KEYWORDS,
     "invert_extent($self, y)\n--\n\nThe (lower, upper) extent of the bin whose range value is y."},
    {"ticks", as_cfunction<&quantile_ticks>(), METH_FASTCALL | METH_KEYWORDS,
     "ticks($self, count=None)\n--\n\nA selection of the cut-points (Sturges' number of them by default)."},
    {"nice", as_noargs_cfunction<&nice_body<QuantileScale>>(), METH_NOARGS,
     "nice($self)\n--\n\nA new scale equal to this one (quantile scales have no rounding)."},
    kMethodEnd,
};
PyGetSetDef g_quantile_getset[] = {
    prop<QuantileScale, &quantile_domain>("domain", "The sample, sorted ascending."),
    prop<QuantileScale, &quantile_range>("range", "One output value per bin."),
    prop<QuantileScale, &quantile_quantiles>("quantiles", "The cut-points between the bins."),
    kGetSetEnd,
};
const ClassSpec& quantile_spec() {
  static const ClassSpec spec = class_spec<QuantileScale, &quantile_new>(
      "QuantileScale(*, domain, range)\n--\n\n"
      "Equal-probability bins over a sample: one output value per bin.",
      g_quantile_methods, g_quantile_getset);
  return spec;
}

// ================================================================ PowScale and SqrtScale

using scale::PowScale;
using scale::SqrtScale;

PyObject* pow_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"PowScale", "__new__", {}, 0, 0,
                        {{"domain", false}, {"range", false}, {"exponent", false}, {"clamp", false}, {"nice", false},
                         {"padding", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::vector<double>> domain, range;
  double exponent = 2.0;
  bool clamp = false, nice = false;
  std::optional<double> padding;
  if (!opt_f64_list(s[0], "domain", domain) || !opt_f64_list(s[1], "range", range) ||
      !f64_or(s[2], "exponent", 2.0, exponent) || !bool_or(s[3], "clamp", false, clamp) ||
      !bool_or(s[4], "nice", false, nice) || !opt_f64(s[5], "padding", padding))
    return nullptr;
  return wrap_result(scale::new_pow_scale(domain, range, exponent, clamp, nice, padding), type);
}

PyObject* sqrt_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"SqrtScale", "__new__", {}, 0, 0,
                        {{"domain", false}, {"range", false}, {"clamp", false}, {"nice", false}, {"padding", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::vector<double>> domain, range;
  bool clamp = false, nice = false;
  std::optional<double> padding;
  if (!opt_f64_list(s[0], "domain", domain) || !opt_f64_list(s[1], "range", range) ||
      !bool_or(s[2], "clamp", false, clamp) || !bool_or(s[3], "nice", false, nice) || !opt_f64(s[4], "padding", padding))
    return nullptr;
  return wrap_result(scale::new_sqrt_scale(domain, range, clamp, nice, padding), type);
}

PyObject* pow_exponent(const PowScale& s) { return PyFloat_FromDouble(s.exponent); }
PyObject* sqrt_exponent(const SqrtScale&) { return PyFloat_FromDouble(0.5); }

constexpr const char* kExponentDoc = "The power applied before linear placement.";

PyMethodDef g_pow_methods[] = {TVX_CONTINUOUS_METHODS(PowScale)};
PyGetSetDef g_pow_getset[] = {
    prop<PowScale, &p_padding<PowScale>>("padding", kPaddingDoc),
    prop<PowScale, &p_domain_given<PowScale>>("domain", kDomainDoc),
    prop<PowScale, &p_range_given<PowScale>>("range", kRangeDoc),
    prop<PowScale, &pow_exponent>("exponent", kExponentDoc),
    prop<PowScale, &p_clamp<PowScale>>("clamp", kClampDoc),
    kGetSetEnd,
};
const ClassSpec& pow_spec() {
  static const ClassSpec spec = class_spec<PowScale, &pow_new>(
      "PowScale(*, domain=None, range=None, exponent=2.0, clamp=False, nice=False, padding=None)\n--\n\n"
      "A power scale: a sign-preserving power of the value, placed linearly between the transformed\n"
      "domain ends.",
      g_pow_methods, g_pow_getset);
  return spec;
}

PyMethodDef g_sqrt_methods[] = {TVX_CONTINUOUS_METHODS(SqrtScale)};
PyGetSetDef g_sqrt_getset[] = {
    prop<SqrtScale, &p_padding<SqrtScale>>("padding", kPaddingDoc),
    prop<SqrtScale, &p_domain_given<SqrtScale>>("domain", kDomainDoc),
    prop<SqrtScale, &p_range_given<SqrtScale>>("range", kRangeDoc),
    prop<SqrtScale, &sqrt_exponent>("exponent", "Always 0.5."),
    prop<SqrtScale, &p_clamp<SqrtScale>>("clamp", kClampDoc),
    kGetSetEnd,
};
const ClassSpec& sqrt_spec() {
  static const ClassSpec spec = class_spec<SqrtScale, &sqrt_new>(
      "SqrtScale(*, domain=None, range=None, clamp=False, nice=False, padding=None)\n--\n\n"
      "A square-root scale: the power scale with the exponent fixed at 0.5.",
      g_sqrt_methods, g_sqrt_getset);
  return spec;
}

#undef TVX_CONTINUOUS_METHODS

// ================================================================ BandScale

using scale::BandScale;

PyObject* band_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"BandScale", "__new__", {}, 0, 0,
                        {{"domain", false}, {"padding", false}, {"padding_inner", false}, {"padding_outer", false},
                         {"align", false}, {"range", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::vector<std::string>> domain;
  double padding = 0.1, align = 0.5;
  std::optional<double> inner, outer;
  std::optional<std::vector<double>> range;
  if (!opt_text_list(s[0], "domain", domain) || !f64_or(s[1], "padding", 0.1, padding) ||
      !opt_f64(s[2], "padding_inner", inner) || !opt_f64(s[3], "padding_outer", outer) ||
      !f64_or(s[4], "align", 0.5, align) || !opt_f64_list(s[5], "range", range))
    return nullptr;
  return wrap_result(scale::new_band_scale(domain, padding, inner, outer, align, range), type);
}

PyObject* band_bandwidth(PyObject* self) {
  Borrow<BandScale> b;
  if (!borrow_self(self, b)) return nullptr;
  return PyFloat_FromDouble(scale::bandwidth(*b));
}

template <class R>
PyObject* p_labels(const R& s) {
  return text_list_to_py(s.domain);
}
template <class R>
PyObject* p_opt_range(const R& s) {
  if (!s.range) Py_RETURN_NONE;
  return pair_to_py(*s.range);
}
template <class R>
PyObject* p_align(const R& s) {
  return PyFloat_FromDouble(s.align);
}
PyObject* band_inner(const BandScale& s) { return PyFloat_FromDouble(s.padding_inner); }
PyObject* band_outer(const BandScale& s) { return PyFloat_FromDouble(s.padding_outer); }

PyMethodDef g_band_methods[] = {
    {"scale", as_cfunction<&label_scale<BandScale>>(), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, value)\n--\n\nWhere the label's band begins (NaN for a label not in the domain)."},
    {"bandwidth", as_noargs_cfunction<&band_bandwidth>(), METH_NOARGS,
     "bandwidth($self)\n--\n\nThe width of one band (0.0 for an empty domain)."},
    {"ticks", as_noargs_cfunction<&ticks_noargs<BandScale>>(), METH_NOARGS,
     "ticks($self)\n--\n\nThe domain labels in order."},
    {"nice", as_noargs_cfunction<&nice_body<BandScale>>(), METH_NOARGS,
     "nice($self)\n--\n\nA new scale equal to this one (band scales have no numeric rounding)."},
    kMethodEnd,
};
PyGetSetDef g_band_getset[] = {
    prop<BandScale, &p_labels<BandScale>>("domain", "The category labels in order."),
    prop<BandScale, &p_opt_range<BandScale>>("range", "The pixel extent, or None when not given."),
    prop<BandScale, &band_inner>("padding_inner", "Inner padding as a fraction of the step."),
    prop<BandScale, &band_outer>("padding_outer", "Outer padding as a fraction of the step."),
    prop<BandScale, &p_align<BandScale>>("align", "Share of leftover space placed before the bands."),
    kGetSetEnd,
};
const ClassSpec& band_spec() {
  static const ClassSpec spec = class_spec<BandScale, &band_new>(
      "BandScale(*, domain=None, padding=0.1, padding_inner=None, padding_outer=None, align=0.5, range=None)\n"
      "--\n\n"
      "Category labels onto equal steps of a pixel range, one padded band per category.",
      g_band_methods, g_band_getset);
  return spec;
}

// ================================================================ PointScale

using scale::PointScale;

PyObject* point_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"PointScale", "__new__", {}, 0, 0,
                        {{"domain", false}, {"padding", false}, {"align", false}, {"reverse", false}, {"range", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::vector<std::string>> domain;
  double padding = 0.5, align = 0.5;
  bool reverse = false;
  std::optional<std::vector<double>> range;
  if (!opt_text_list(s[0], "domain", domain) || !f64_or(s[1], "padding", 0.5, padding) ||
      !f64_or(s[2], "align", 0.5, align) || !bool_or(s[3], "reverse", false, reverse) ||
      !opt_f64_list(s[4], "range", range))
    return nullptr;
  return wrap_result(scale::new_point_scale(domain, padding, align, reverse, range), type);
}

PyObject* point_padding(const PointScale& s) { return PyFloat_FromDouble(s.padding); }
PyObject* point_reverse(const PointScale& s) { return bool_to_py(s.reverse); }

PyMethodDef g_point_methods[] = {
    {"scale", as_cfunction<&label_scale<PointScale>>(), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, value)\n--\n\nThe label's point (NaN for a label not in the domain)."},
    {"ticks", as_noargs_cfunction<&ticks_noargs<PointScale>>(), METH_NOARGS,
     "ticks($self)\n--\n\nThe domain labels in order."},
    {"nice", as_noargs_cfunction<&nice_body<PointScale>>(), METH_NOARGS,
     "nice($self)\n--\n\nA new scale equal to this one (point scales have no numeric rounding)."},
    kMethodEnd,
};
PyGetSetDef g_point_getset[] = {
    prop<PointScale, &p_labels<PointScale>>("domain", "The category labels in order."),
    prop<PointScale, &p_opt_range<PointScale>>("range", "The pixel extent, or None when not given."),
    prop<PointScale, &point_padding>("padding", "Outer padding as a fraction of the step."),
    prop<PointScale, &p_align<PointScale>>("align", "Share of leftover space placed before the points."),
    prop<PointScale, &point_reverse>("reverse", "Whether every position is mirrored inside the range."),
    kGetSetEnd,
};
const ClassSpec& point_spec() {
  static const ClassSpec spec = class_spec<PointScale, &point_new>(
      "PointScale(*, domain=None, padding=0.5, align=0.5, reverse=False, range=None)\n--\n\n"
      "Category labels onto evenly spaced points of a pixel range.",
      g_point_methods, g_point_getset);
  return spec;
}

// ================================================================ SequentialScale

using scale::SequentialScale;

PyObject* sequential_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"SequentialScale", "__new__", {}, 0, 0,
                        {{"scheme", false}, {"domain", false}, {"reverse", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::string> scheme;
  std::optional<std::vector<double>> domain;
  bool reverse = false;
  if (!opt_text(s[0], "scheme", scheme) || !opt_f64_list(s[1], "domain", domain) ||
      !bool_or(s[2], "reverse", false, reverse))
    return nullptr;
  return Bind<SequentialScale>::cls.wrap(scale::new_sequential_scale(scheme, domain, reverse),
                                         reinterpret_cast<PyObject*>(type));
}

template <class R>
PyObject* p_scheme(const R& s) {
  return opt_text_to_py(s.scheme);
}
PyObject* sequential_domain(const SequentialScale& s) {
  if (!s.domain) Py_RETURN_NONE;
  return pair_to_py(*s.domain);
}
PyObject* sequential_reverse(const SequentialScale& s) { return bool_to_py(s.reverse); }

PyMethodDef g_sequential_methods[] = {kMethodEnd};
PyGetSetDef g_sequential_getset[] = {
    prop<SequentialScale, &p_scheme<SequentialScale>>("scheme", "The scheme name, or None."),
    prop<SequentialScale, &sequential_domain>("domain", "The (lo, hi) domain as a list, or None."),
    prop<SequentialScale, &sequential_reverse>("reverse", "Whether the scheme is read backwards."),
    kGetSetEnd,
};
const ClassSpec& sequential_spec() {
  static const ClassSpec spec = class_spec<SequentialScale, &sequential_new>(
      "SequentialScale(*, scheme=None, domain=None, reverse=False)\n--\n\n"
      "A sequential colour scale request: a scheme name, an optional domain and a reverse flag.",
      g_sequential_methods, g_sequential_getset);
  return spec;
}

// ================================================================ DivergingScale

using scale::DivergingScale;

PyObject* diverging_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"DivergingScale", "__new__", {}, 0, 0,
                        {{"scheme", false}, {"domain", false}, {"domain_mid", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::optional<std::string> scheme;
  std::optional<std::vector<double>> domain;
  std::optional<double> mid;
  if (!opt_text(s[0], "scheme", scheme) || !opt_f64_list(s[1], "domain", domain) || !opt_f64(s[2], "domain_mid", mid))
    return nullptr;
  return Bind<DivergingScale>::cls.wrap(scale::new_diverging_scale(scheme, domain, mid),
                                        reinterpret_cast<PyObject*>(type));
}

PyObject* diverging_domain(const DivergingScale& s) {
  if (!s.domain) Py_RETURN_NONE;
  const auto& d = *s.domain;
  return f64_list_to_py({d[0], d[1], d[2]});
}
PyObject* diverging_mid(const DivergingScale& s) { return opt_f64_to_py(s.domain_mid); }

PyMethodDef g_diverging_methods[] = {kMethodEnd};
PyGetSetDef g_diverging_getset[] = {
    prop<DivergingScale, &p_scheme<DivergingScale>>("scheme", "The scheme name, or None."),
    prop<DivergingScale, &diverging_domain>("domain", "The (lo, mid, hi) domain as a list, or None."),
    prop<DivergingScale, &diverging_mid>("domain_mid", "The midpoint given alone, or None."),
    kGetSetEnd,
};
const ClassSpec& diverging_spec() {
  static const ClassSpec spec = class_spec<DivergingScale, &diverging_new>(
      "DivergingScale(*, scheme=None, domain=None, domain_mid=None)\n--\n\n"
      "A diverging colour scale request: a scheme name and an optional domain with its midpoint.",
      g_diverging_methods, g_diverging_getset);
  return spec;
}

// ================================================================ QuantizeScale

using scale::QuantizeScale;

PyObject* quantize_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"QuantizeScale", "__new__", {}, 0, 0, {{"domain", true}, {"range", true}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::vector<double> domain;
  std::vector<std::string> range;
  if (!to_f64_list(s[0], "domain", domain) || !to_text_list(s[1], "range", range)) return nullptr;
  return wrap_result(scale::new_quantize_scale(domain, range), type);
}

PyObject* quantize_scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{"QuantizeScale", "scale", {"x"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<QuantizeScale> b;
  if (!borrow_self(self, b)) return nullptr;
  double x = 0.0;
  if (!to_f64(s[0], "x", x)) return nullptr;
  auto bin = scale::bin_index(*b, x);
  if (!bin) Py_RETURN_NONE;
  return new_str(b->range[*bin]).release();
}

PyObject* quantize_thresholds(PyObject* self) {
  Borrow<QuantizeScale> b;
  if (!borrow_self(self, b)) return nullptr;
  return f64_list_to_py(scale::thresholds(*b));
}

PyObject* quantize_domain(const QuantizeScale& s) { return pair_to_py(s.domain); }
PyObject* quantize_range(const QuantizeScale& s) { return text_list_to_py(s.range); }

PyMethodDef g_quantize_methods[] = {
    {"scale", as_cfunction<&quantize_scale>(), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, x)\n--\n\nThe output of the equal-width bin that holds x, or None for NaN."},
    {"thresholds", as_noargs_cfunction<&quantize_thresholds>(), METH_NOARGS,
     "thresholds($self)\n--\n\nThe interior break points."},
    {"nice", as_noargs_cfunction<&nice_body<QuantizeScale>>(), METH_NOARGS,
     "nice($self)\n--\n\nA new scale equal to this one (no rounding)."},
    kMethodEnd,
};
PyGetSetDef g_quantize_getset[] = {
    prop<QuantizeScale, &quantize_domain>("domain", "The interval [lo, hi]."),
    prop<QuantizeScale, &quantize_range>("range", "One output text per bin."),
    kGetSetEnd,
};
const ClassSpec& quantize_spec() {
  static const ClassSpec spec = class_spec<QuantizeScale, &quantize_new>(
      "QuantizeScale(*, domain, range)\n--\n\n"
      "An interval cut into equal-width bins, one output text (typically a colour) per bin.",
      g_quantize_methods, g_quantize_getset);
  return spec;
}

// ================================================================ BinOrdinalScale

using scale::BinOrdinalScale;

PyObject* bin_ordinal_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const Params p{"BinOrdinalScale", "__new__", {}, 0, 0, {{"bins", true}, {"scheme", false}}};
  Slots s(p);
  if (!bind_tuple_dict(p, args, kwargs, s)) return nullptr;
  std::vector<double> bins;
  std::optional<std::string> scheme;
  if (!to_f64_list(s[0], "bins", bins) || !opt_text(s[1], "scheme", scheme)) return nullptr;
  return wrap_result(scale::new_bin_ordinal_scale(bins, scheme), type);
}

PyObject* bin_ordinal_scale(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const Params p{"BinOrdinalScale", "scale", {"x"}, 0, 1, {}};
  Slots s(p);
  if (!bind_fastcall(p, args, nargs, kwnames, s)) return nullptr;
  Borrow<BinOrdinalScale> b;
  if (!borrow_self(self, b)) return nullptr;
  double x = 0.0;
  if (!to_f64(s[0], "x", x)) return nullptr;
  auto bin = scale::scale(*b, x);
  if (!bin) Py_RETURN_NONE;
  return PyLong_FromUnsignedLongLong(*bin);
}

PyObject* bin_ordinal_num_bins(const BinOrdinalScale& s) { return PyLong_FromUnsignedLongLong(scale::num_bins(s)); }
PyObject* bin_ordinal_bins(const BinOrdinalScale& s) { return f64_list_to_py(s.bins); }

PyMethodDef g_bin_ordinal_methods[] = {
    {"scale", as_cfunction<&bin_ordinal_scale>(), METH_FASTCALL | METH_KEYWORDS,
     "scale($self, x)\n--\n\nThe bin index of x (the number of edges <= x), or None for NaN."},
    {"ticks", as_noargs_cfunction<&ticks_noargs<BinOrdinalScale>>(), METH_NOARGS,
     "ticks($self)\n--\n\nThe bin edges."},
    {"nice", as_noargs_cfunction<&nice_body<BinOrdinalScale>>(), METH_NOARGS,
     "nice($self)\n--\n\nA new scale with the same bins and scheme."},
    kMethodEnd,
};
PyGetSetDef g_bin_ordinal_getset[] = {
    prop<BinOrdinalScale, &bin_ordinal_num_bins>("num_bins", "The number of bins: edges plus one."),
    prop<BinOrdinalScale, &bin_ordinal_bins>("bins", "The bin edges, strictly ascending."),
    prop<BinOrdinalScale, &p_scheme<BinOrdinalScale>>("scheme", "The scheme name for the bin colours, or None."),
    kGetSetEnd,
};
const ClassSpec& bin_ordinal_spec() {
  static const ClassSpec spec = class_spec<BinOrdinalScale, &bin_ordinal_new>(
      "BinOrdinalScale(*, bins, scheme=None)\n--\n\n"
      "Explicit bin edges, each bin a colour of a scheme.",
      g_bin_ordinal_methods, g_bin_ordinal_getset);
  return spec;
}

}  // namespace

PyObject* LinearScale_type_object() { return Bind<scale::LinearScale>::cls.lazy.get(); }
PyObject* LogScale_type_object() { return Bind<scale::LogScale>::cls.lazy.get(); }
PyObject* SymlogScale_type_object() { return Bind<scale::SymlogScale>::cls.lazy.get(); }
PyObject* TimeScale_type_object() { return Bind<scale::TimeScale>::cls.lazy.get(); }
PyObject* OrdinalScale_type_object() { return Bind<scale::OrdinalScale>::cls.lazy.get(); }
PyObject* ThresholdScale_type_object() { return Bind<scale::ThresholdScale>::cls.lazy.get(); }
PyObject* QuantileScale_type_object() { return Bind<scale::QuantileScale>::cls.lazy.get(); }
PyObject* PowScale_type_object() { return Bind<scale::PowScale>::cls.lazy.get(); }
PyObject* SqrtScale_type_object() { return Bind<scale::SqrtScale>::cls.lazy.get(); }
PyObject* BandScale_type_object() { return Bind<scale::BandScale>::cls.lazy.get(); }
PyObject* PointScale_type_object() { return Bind<scale::PointScale>::cls.lazy.get(); }
PyObject* SequentialScale_type_object() { return Bind<scale::SequentialScale>::cls.lazy.get(); }
PyObject* DivergingScale_type_object() { return Bind<scale::DivergingScale>::cls.lazy.get(); }
PyObject* QuantizeScale_type_object() { return Bind<scale::QuantizeScale>::cls.lazy.get(); }
PyObject* BinOrdinalScale_type_object() { return Bind<scale::BinOrdinalScale>::cls.lazy.get(); }

}  // namespace tvx::py
