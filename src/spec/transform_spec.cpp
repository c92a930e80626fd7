/*
 * Holds the lookup tables and per-type helpers behind TransformSpec, whose member v is a variant
 * of record types. Tag names and GLM links come from constant arrays indexed by number, so their
 * order is part of the contract. The non-finite search visits the active record, lets the shared
 * field listing call a checker for its members, and reports the key of the first bad one. The
 * debug writers append to a caller's string and build on each other: enums go through one
 * bounds-checked table lookup, while variants switch on the alternative's index.
 */
#include "spec/transform_spec.hpp"

#include <array>
#include <cmath>

#include "base/panic.hpp"
#include "json/number_text.hpp"
#include "spec/transform_fields.hpp"

namespace tvx::spec {

// ---------------------------------------------------------------- tags

namespace {

// A tag's value is its position here, so tag 0 is "bin" and tag 6 is "outliers". Entries must
// follow the tag order. Too many names fail to compile, but too few leave null pointers at the
// end, which the string_view list below could not be built from.
constexpr std::array<const char*, kTransformCount> kTagNames = {
    "bin",          "bin_2d",         "kde",          "smooth",          "aggregate",      "summary",
    "outliers",     "error_extent",   "box_stats",    "violin",          "kde2_d",         "contour",
    "qq",           "linkage",        "raster",       "hex",             "swarm",          "unpivot",
    "reorder",      "reference_line", "letter_value", "logistic",        "glm",            "robust",
    "identity",     "filter",         "calculate",    "fold",            "pivot",          "join_aggregate",
    "data_window",  "density_data",   "regression_data", "loess_data",   "impute",         "flatten",
    "sample",       "top_k",          "data_stack",   "time_unit",       "data_bin",       "data_aggregate",
};

// The links of each family, canonical first (GlmFamily order).
constexpr std::array<std::array<GlmLink, 3>, 5> kGlmLinks = {{
    {GlmLink::Identity, GlmLink::Log, GlmLink::Inverse},
    {GlmLink::Logit, GlmLink::Probit, GlmLink::Log},
    {GlmLink::Log, GlmLink::Identity, GlmLink::Sqrt},
    {GlmLink::Inverse, GlmLink::Identity, GlmLink::Log},
    {GlmLink::InverseSquared, GlmLink::Identity, GlmLink::Log},
}};

}  // namespace

// The family's numeric value picks the row without a range check, so f must be one of the five
// families. The span views static storage and stays valid for the whole run. A family of value 1
// yields Logit, Probit, Log, with Logit as its canonical link.
std::span<const GlmLink> glm_allowed_links(GlmFamily f) { return kGlmLinks[static_cast<std::size_t>(f)]; }
GlmLink glm_canonical_link(GlmFamily f) { return kGlmLinks[static_cast<std::size_t>(f)][0]; }

// The default link depends on r.family, so the family must be settled before this runs. A link is
// replaced only when left_out("link") is true; otherwise the one already in r stays, even if it is
// not canonical.
void fill_left_out(GlmSpec& r, const LeftOut& left_out) {
  if (left_out("link")) r.link = glm_canonical_link(r.family);
}

const char* transform_tag_name(std::size_t tag) {
  if (tag >= kTransformCount) tvx::panic("transform tag out of range");
  return kTagNames[tag];
}

// Built once on first call and then shared. The views point at string literals, so they never
// dangle, and position i matches transform_tag_name(i).
const std::vector<std::string_view>& transform_tag_names() {
  static const std::vector<std::string_view> names(kTagNames.begin(), kTagNames.end());
  return names;
}

const std::vector<std::string_view>& raster_aggregate_names() {
  static const std::vector<std::string_view> names{"count", "density", "mean", "sum", "any"};
  return names;
}

// The lambda spells out its reference return type because a deduced one would be a copy, leaving
// the caller with a reference to a dead temporary. Each record type in the variant must therefore
// have an optional string member called name.
const std::optional<std::string>& TransformSpec::name() const {
  return std::visit([](const auto& r) -> const std::optional<std::string>& { return r.name; }, v);
}

std::optional<std::string>& TransformSpec::name() {
  return std::visit([](auto& r) -> std::optional<std::string>& { return r.name; }, v);
}

// ---------------------------------------------------------------- finiteness

namespace {

// Declared ahead of their bodies so the two containers can nest: an optional holding a vector
// needs the vector overload visible, and argument-dependent lookup on standard types would not
// search this namespace.
template <class T>
bool finite(const std::optional<T>& o);
template <class T>
bool finite(const std::vector<T>& v);

// The base case that the other overloads reduce to; NaN and both infinities fail it.
bool finite(double x) { return std::isfinite(x); }
bool finite(const std::string&) { return true; }
// The exact integer and bool overloads matter: without its own, an integer member would convert
// equally well to several of the others and the call would be ambiguous.
bool finite(bool) { return true; }
bool finite(std::uint8_t) { return true; }
bool finite(std::uint32_t) { return true; }
bool finite(std::uint64_t) { return true; }
// Restricted to enums so that a class type lacking an overload fails to compile instead of passing
// as finite.
template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
bool finite(E) { return true; }
bool finite(const F64Pair& p) { return finite(p.first) && finite(p.second); }
bool finite(const StrPair&) { return true; }
bool finite(const F64Quad& q) { return finite(q.xmin) && finite(q.xmax) && finite(q.ymin) && finite(q.ymax); }
bool finite(const SmoothMethod&) { return true; }
// Only the Fixed alternative is examined; get_if gives null for the others, which then count as
// finite. The axis, depth and whisker overloads below work the same way.
bool finite(const BandwidthSpec& b) {
  const auto* f = std::get_if<BandwidthSpec::Fixed>(&b.v);
  return f == nullptr || finite(f->value);
}
bool finite(const BinSpec2DAxis& a) {
  const auto* w = std::get_if<BinSpec2DAxis::Width>(&a.v);
  return w == nullptr || finite(w->w);
}
bool finite(const KDepth& k) {
  const auto* p = std::get_if<KDepth::Proportion>(&k.v);
  return p == nullptr || finite(p->p);
}
bool finite(const WhiskerExtent& e) {
  const auto* m = std::get_if<WhiskerExtent::IqrMultiplier>(&e.v);
  return m == nullptr || finite(m->value);
}
bool finite(const ResolutionSpec&) { return true; }
bool finite(const LetterValueSort&) { return true; }
bool finite(const AggregateOp&) { return true; }
bool finite(const AggSpec&) { return true; }
bool finite(const WindowOp&) { return true; }
bool finite(const WindowFrame&) { return true; }
// An absent value counts as finite, so unset optional members are never reported.
template <class T>
bool finite(const std::optional<T>& o) {
  return !o || finite(*o);
}
template <class T>
bool finite(const std::vector<T>& v) {
  for (const auto& x : v)
    if (!finite(x)) return false;
  return true;
}

// Callback for the field listing, called with a key and a pointer to member; further arguments are
// accepted and ignored. Once found is set, later members are skipped, so the first bad key in
// listing order wins. It keeps a reference to the record, which must outlive it.
template <class R>
struct FiniteCheck {
  const R& rec;
  std::optional<std::string> found;
  template <class T, class... Rest>
  void operator()(std::string_view key, T R::*member, Rest...) {
    if (!found && !finite(rec.*member)) found = std::string(key);
  }
};

}  // namespace

// Returns the key of the first member holding a NaN or infinity, or nullopt when there is none.
std::optional<std::string> first_non_finite_member(const TransformSpec& t) {
  return std::visit(
      [](const auto& rec) {
        using R = std::decay_t<decltype(rec)>;
        FiniteCheck<R> check{rec, std::nullopt};
        // The null pointer only carries the record type for choosing the overload; the values are
        // read through check.rec.
        fields_detail::fields(check, static_cast<const R*>(nullptr));
        return check.found;
      },
      t.v);
}

// ---------------------------------------------------------------- debug texts

namespace {

// N is deduced from the table, so the bound follows its length. A negative enum value turns into a
// huge index and panics too.
template <std::size_t N, class E>
void append_name(std::string& out, const std::array<const char*, N>& names, E v) {
  const auto i = static_cast<std::size_t>(v);
  if (i >= N) tvx::panic("enumeration value out of range");
  out += names[i];
}

}  // namespace

// In this and the following enum writers, the table must list names in enumerator order: value 3
// prints "Min" here. Inserting an enumerator in the middle without updating the table shifts later
// names silently.
void append_debug(std::string& out, AggregateFn v) {
  static constexpr std::array<const char*, 11> n = {"Mean",     "Sum",   "Count", "Min", "Max",     "Median",
                                                    "Variance", "Stdev", "Q1",    "Q3",  "Distinct"};
  append_name(out, n, v);
}
void append_debug(std::string& out, SummaryErrorFn v) {
  static constexpr std::array<const char*, 3> n = {"Ci", "Stderr", "Stdev"};
  append_name(out, n, v);
}
void append_debug(std::string& out, ErrorExtentMethod v) {
  static constexpr std::array<const char*, 4> n = {"Ci", "Stderr", "Stdev", "Iqr"};
  append_name(out, n, v);
}
void append_debug(std::string& out, SwarmSide v) {
  static constexpr std::array<const char*, 3> n = {"Both", "Left", "Right"};
  append_name(out, n, v);
}
void append_debug(std::string& out, SwarmOrient v) {
  static constexpr std::array<const char*, 2> n = {"Vertical", "Horizontal"};
  append_name(out, n, v);
}
void append_debug(std::string& out, LinkageMethod v) {
  static constexpr std::array<const char*, 7> n = {"Single",   "Complete", "Average", "Weighted",
                                                   "Centroid", "Median",   "Ward"};
  append_name(out, n, v);
}
void append_debug(std::string& out, DistanceMetric v) {
  static constexpr std::array<const char*, 5> n = {"Euclidean", "Manhattan", "Cosine", "Correlation", "Chebyshev"};
  append_name(out, n, v);
}
void append_debug(std::string& out, LinkageAxis v) {
  static constexpr std::array<const char*, 2> n = {"Rows", "Columns"};
  append_name(out, n, v);
}
void append_debug(std::string& out, FitOutput v) {
  static constexpr std::array<const char*, 2> n = {"Fitted", "Residuals"};
  append_name(out, n, v);
}
// The order differs from the AggregateFn table, value 0 being "Sum" rather than "Mean", so the two
// cannot share one.
void append_debug(std::string& out, LetterValueSortOp v) {
  static constexpr std::array<const char*, 6> n = {"Sum", "Mean", "Max", "Min", "Count", "Median"};
  append_name(out, n, v);
}
void append_debug(std::string& out, LetterValueSortOrder v) {
  static constexpr std::array<const char*, 2> n = {"Asc", "Desc"};
  append_name(out, n, v);
}

// Case numbers are positions in the variant, so reordering its alternatives means renumbering
// here. The panic after the switch is reached by an alternative with no case, or by a variant left
// valueless by an exception.
void append_debug(std::string& out, const SmoothMethod& m) {
  switch (m.v.index()) {
    case 0: out += "Lm"; return;
    case 1: out += "Loess"; return;
    case 2:
      out += "Poly { degree: ";
      append_u64(out, std::get<SmoothMethod::Poly>(m.v).degree);
      out += " }";
      return;
    case 3: out += "LogX"; return;
    case 4: out += "SqrtX"; return;
  }
  tvx::panic("SmoothMethod variant out of range");
}

void append_debug(std::string& out, const BandwidthSpec& b) {
  switch (b.v.index()) {
    case 0: out += "Scott"; return;
    case 1: out += "Silverman"; return;
    case 2:
      out += "Fixed { value: ";
      append_debug_f64(out, std::get<BandwidthSpec::Fixed>(b.v).value);
      out += " }";
      return;
  }
  tvx::panic("BandwidthSpec variant out of range");
}

void append_debug(std::string& out, const KDepth& k) {
  switch (k.v.index()) {
    case 0: out += "Tukey"; return;
    case 1:
      out += "Proportion { p: ";
      append_debug_f64(out, std::get<KDepth::Proportion>(k.v).p);
      out += " }";
      return;
    case 2: out += "Trustworthy"; return;
    case 3: out += "Full"; return;
  }
  tvx::panic("KDepth variant out of range");
}

// Composed from the two enum writers: op 1 and order 1 give "LetterValueSort { op: Mean, order:
// Desc }".
void append_debug(std::string& out, const LetterValueSort& s) {
  out += "LetterValueSort { op: ";
  append_debug(out, s.op);
  out += ", order: ";
  append_debug(out, s.order);
  out += " }";
}

// Payloads are written in parentheses without field names, so order carries the meaning: width 200
// and height 100 give "Xy(200, 100)".
void append_debug(std::string& out, const ResolutionSpec& r) {
  switch (r.v.index()) {
    case 0:
      out += "Named(";
      append_debug_str(out, std::get<ResolutionSpec::Named>(r.v).text);
      out += ')';
      return;
    case 1:
      out += "Fixed(";
      append_u64(out, std::get<ResolutionSpec::Fixed>(r.v).n);
      out += ')';
      return;
    case 2: {
      const auto& xy = std::get<ResolutionSpec::Xy>(r.v);
      out += "Xy(";
      append_u64(out, xy.width);
      out += ", ";
      append_u64(out, xy.height);
      out += ')';
      return;
    }
  }
  tvx::panic("ResolutionSpec variant out of range");
}

void append_debug(std::string& out, const WhiskerExtent& e) {
  switch (e.v.index()) {
    case 0:
      out += "MinMax(";
      append_debug_str(out, std::get<WhiskerExtent::MinMax>(e.v).text);
      out += ')';
      return;
    case 1:
      out += "IqrMultiplier(";
      append_debug_f64(out, std::get<WhiskerExtent::IqrMultiplier>(e.v).value);
      out += ')';
      return;
  }
  tvx::panic("WhiskerExtent variant out of range");
}

namespace {
// Wraps the plain writer's text, so an AggregateFn of value 3 gives "Some(Min)" and an empty
// optional gives "None".
template <class T>
void append_debug_opt(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug(out, *v);
  out += ')';
}
}  // namespace

// A plain value could also convert to these optional parameters, but the exact overload is
// preferred, so the inner call on *v does not come back here.
void append_debug(std::string& out, const std::optional<AggregateFn>& v) { append_debug_opt(out, v); }
void append_debug(std::string& out, const std::optional<LetterValueSort>& v) { append_debug_opt(out, v); }

}  // namespace tvx::spec
