// JSON form of TransformSpec: the "type"-tagged envelope, the 42 record readers and
// writers (driven by the field tables) and the readers and writers of the helper values.
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <type_traits>
#include <variant>

#include "base/panic.hpp"
#include "json/number_text.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "spec/transform_fields.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::spec {

namespace {

using json::Absent;
using json::JResult;
using json::Src;
using json::Value;
using fields_detail::Hint;
using fields_detail::Need;

// An empty tag that carries a type as a function argument. C++ cannot overload on a return type
// alone, so reader_for, json_names and record_name take a Ty<T> to be chosen by T without a T
// having to be built.
template <class T>
struct Ty {};
// One type for plain functions, lambdas and the results of json::list, json::opt and json::record,
// so that every reader_for overload can return the same kind of thing and be wrapped by another.
template <class T>
using ReaderFn = std::function<JResult<T>(Src)>;

// ---------------------------------------------------------------- record names

#define TVX_RECORD_NAME(R) \
  constexpr std::string_view record_name(Ty<R>) { return #R; }
// The spelling of the C++ type becomes text in error descriptions through #R, so renaming a record
// changes its messages. A record without a line here fails to compile once record_desc is built
// for it.
TVX_RECORD_NAME(BinSpec)
TVX_RECORD_NAME(Bin2DSpec)
TVX_RECORD_NAME(KdeSpec)
TVX_RECORD_NAME(SmoothSpec)
TVX_RECORD_NAME(AggregateSpec)
TVX_RECORD_NAME(SummarySpec)
TVX_RECORD_NAME(OutliersSpec)
TVX_RECORD_NAME(ErrorExtentSpec)
TVX_RECORD_NAME(BoxStatsSpec)
TVX_RECORD_NAME(ViolinSpec)
TVX_RECORD_NAME(Kde2DSpec)
TVX_RECORD_NAME(ContourSpec)
TVX_RECORD_NAME(QQSpec)
TVX_RECORD_NAME(LinkageSpec)
TVX_RECORD_NAME(RasterSpec)
TVX_RECORD_NAME(HexSpec)
TVX_RECORD_NAME(SwarmSpec)
TVX_RECORD_NAME(UnpivotSpec)
TVX_RECORD_NAME(ReorderSpec)
TVX_RECORD_NAME(ReferenceLineSpec)
TVX_RECORD_NAME(LetterValueSpec)
TVX_RECORD_NAME(LogisticSpec)
TVX_RECORD_NAME(GlmSpec)
TVX_RECORD_NAME(RobustSpec)
TVX_RECORD_NAME(IdentitySpec)
TVX_RECORD_NAME(FilterSpec)
TVX_RECORD_NAME(CalculateSpec)
TVX_RECORD_NAME(FoldSpec)
TVX_RECORD_NAME(PivotSpec)
TVX_RECORD_NAME(JoinAggregateSpec)
TVX_RECORD_NAME(DataWindowSpec)
TVX_RECORD_NAME(DensityDataSpec)
TVX_RECORD_NAME(RegressionDataSpec)
TVX_RECORD_NAME(LoessDataSpec)
TVX_RECORD_NAME(ImputeSpec)
TVX_RECORD_NAME(FlattenSpec)
TVX_RECORD_NAME(SampleSpec)
TVX_RECORD_NAME(TopKSpec)
TVX_RECORD_NAME(DataStackSpec)
TVX_RECORD_NAME(TimeUnitSpec)
TVX_RECORD_NAME(DataBinSpec)
TVX_RECORD_NAME(DataAggregateSpec)
TVX_RECORD_NAME(AggregateOp)
TVX_RECORD_NAME(AggSpec)
TVX_RECORD_NAME(WindowOp)
TVX_RECORD_NAME(LetterValueSort)
#undef TVX_RECORD_NAME

// ---------------------------------------------------------------- enumeration spellings

using Names = std::vector<std::string_view>;
// The position of a word is the enumerator's value: read_enum casts the index to the enum and
// json_name indexes the list with it. "count" stands at 2 and so reads as the enumerator with
// value 2. Reordering either side alone silently changes what documents mean. The same holds for
// the other lists keyed by Ty.
const Names& json_names(Ty<AggregateFn>) {
  static const Names n{"mean", "sum", "count", "min", "max", "median", "variance", "stdev", "q1", "q3", "distinct"};
  return n;
}
// Lacks the "iqr" that ErrorExtentMethod has at index 3, so that word is refused for this enum.
const Names& json_names(Ty<SummaryErrorFn>) {
  static const Names n{"ci", "stderr", "stdev"};
  return n;
}
const Names& json_names(Ty<ErrorExtentMethod>) {
  static const Names n{"ci", "stderr", "stdev", "iqr"};
  return n;
}
const Names& json_names(Ty<SwarmSide>) {
  static const Names n{"both", "left", "right"};
  return n;
}
const Names& json_names(Ty<SwarmOrient>) {
  static const Names n{"vertical", "horizontal"};
  return n;
}
const Names& json_names(Ty<LinkageMethod>) {
  static const Names n{"single", "complete", "average", "weighted", "centroid", "median", "ward"};
  return n;
}
const Names& json_names(Ty<DistanceMetric>) {
  static const Names n{"euclidean", "manhattan", "cosine", "correlation", "chebyshev"};
  return n;
}
const Names& json_names(Ty<LinkageAxis>) {
  static const Names n{"rows", "columns"};
  return n;
}
const Names& json_names(Ty<FitOutput>) {
  static const Names n{"fitted", "residuals"};
  return n;
}
const Names& json_names(Ty<GlmFamily>) {
  static const Names n{"gaussian", "binomial", "poisson", "gamma", "inverse_gaussian"};
  return n;
}
const Names& json_names(Ty<GlmLink>) {
  static const Names n{"identity", "log", "logit", "probit", "inverse", "inverse_squared", "sqrt"};
  return n;
}
// Not interchangeable with the AggregateFn list, although the words overlap: "sum" is 0 and "mean"
// is 1 here, the other way round there.
const Names& json_names(Ty<LetterValueSortOp>) {
  static const Names n{"sum", "mean", "max", "min", "count", "median"};
  return n;
}
const Names& json_names(Ty<LetterValueSortOrder>) {
  static const Names n{"asc", "desc"};
  return n;
}
// Here the position is the index of the variant alternative, as the writer uses m.v.index(). The
// reader also depends on it: kPoly is 2 and smooth_unit switches on 0, 1, 3 and 4.
const Names& smooth_method_names() {
  static const Names n{"lm", "loess", "poly", "log_x", "sqrt_x"};
  return n;
}
// The order must match both the alternatives of BandwidthSpec, for writing, and the cases in
// bandwidth_from_content, for reading.
const Names& bandwidth_names() {
  static const Names n{"scott", "silverman", "fixed"};
  return n;
}
// Two of the four carry a payload, "fixed" at 2 and "width" at 3, and bin_axis_from_content
// switches on these numbers.
const Names& bin_axis_names() {
  static const Names n{"sturges", "freedman_diaconis", "fixed", "width"};
  return n;
}
// The payload variant "proportion" sits in the middle, at 1, so the last name is a plain one here,
// unlike in the two lists above.
const Names& k_depth_names() {
  static const Names n{"tukey", "proportion", "trustworthy", "full"};
  return n;
}

// Only a record holding a value outside its enum can reach the panic, for example one made by a
// cast. Text that is read cannot cause it, because read_enum takes its index from the same list.
template <class E>
std::string_view json_name(E v) {
  const Names& n = json_names(Ty<E>{});
  const auto i = static_cast<std::size_t>(v);
  if (i >= n.size()) tvx::panic("enumeration value out of range");
  return n[i];
}

// ---------------------------------------------------------------- reading helpers

JResult<std::size_t> match_name(std::string_view name, const Names& names) {
  // Exact, case-sensitive comparison; the result is the index that callers use as a variant
  // number. "Scott" does not match "scott".
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) return k;
  // The whole list goes into the failure, so the message can name the accepted words.
  return json::fail(json::unknown_variant(name, names));
}

// Runs a reader over a buffered node; from the text the value is buffered first and an
// error without a position is placed after it.
template <class T, class F>
JResult<T> from_node(Src s, F f) {
  // A node already in memory is read directly, and its error goes back without a position added
  // here. read_transform adds one later when it holds the text.
  if (!s.is_text()) return f(*s.node);
  json::Reader& r = *s.text;
  // The whole value has to be consumed before f runs. A tag may follow its payload, so f needs all
  // of it, and r.fix then works with the reader standing behind the value. A syntax error from
  // parsing is passed on as it is.
  auto v = r.parse_value();
  if (!v.ok()) return tvx::err(std::move(v).error());
  auto res = f(v.value());
  if (!res.ok()) return tvx::err(r.fix(std::move(res).error()));
  return res;
}

// Both null and {} count as no content, so {"lm": null} and {"lm": {}} are accepted. An empty
// array is not.
bool is_unit_content(const Value& v) {
  return v.is_null() || (v.kind == Value::Kind::Object && v.members.empty());
}

// A variant identifier of an internally tagged helper value: a name, or the variant index.
JResult<std::size_t> tag_from_content(const Value& v, const Names& names) {
  // A name is looked up and an unsigned number is taken as the index itself: with the bandwidth
  // names, 0 means the same as "scott", and 3 fails with "variant index 0 <= i < 3". A value of
  // another kind gets the type error at the end.
  if (v.kind == Value::Kind::String) return match_name(v.s, names);
  if (v.kind == Value::Kind::U64) {
    if (v.u < names.size()) return static_cast<std::size_t>(v.u);
    std::string expected = "variant index 0 <= i < ";
    append_u64(expected, names.size());
    return json::fail(json::invalid_value(json::describe(v), expected));
  }
  return json::fail(json::invalid_type(json::describe(v), "variant identifier"));
}

// The result of splitting a tagged value. rest is a Value of its own built from copies, so the
// input is left unchanged and rest can be read as if the tag had never been there.
struct IndexTagged {
  std::size_t variant = 0;
  Value rest;  // the other object entries, or the elements after the tag
};

// Internally tagged helper value (object tagged by `key`, or array led by the tag).
JResult<IndexTagged> index_tagged(const Value& v, std::string_view key, const Names& names,
                                  std::string_view description) {
  IndexTagged out;
  if (v.kind == Value::Kind::Object) {
    // The tag may stand anywhere in the object, so the flag, not the position, detects a second
    // one. Other entries are copied in order without a look at their keys; judging those is left
    // to the reader of the payload.
    bool have = false;
    out.rest = Value::object();
    for (const auto& [k, val] : v.members) {
      if (k == key) {
        if (have) return json::fail(json::duplicate_field(key));
        TVX_TRY_ASSIGN(out.variant, tag_from_content(val, names));
        have = true;
      } else {
        out.rest.members.emplace_back(k, val);
      }
    }
    // Known only after the loop, so a bad tag or a duplicate is reported in preference to a
    // missing one.
    if (!have) return json::fail(json::missing_field(key));
    return out;
  }
  if (v.kind == Value::Kind::Array) {
    // An empty array has no element to serve as the tag, and this test also protects the access to
    // items[0] below.
    if (v.items.empty()) return json::fail(json::missing_field(key));
    TVX_TRY_ASSIGN(out.variant, tag_from_content(v.items[0], names));
    out.rest = Value::array(std::vector<Value>(v.items.begin() + 1, v.items.end()));
    // Notes that one leading element has been removed, which the shortened items list alone would
    // not show.
    out.rest.taken = 1;
    return out;
  }
  return json::fail(json::invalid_type(json::describe(v), description));
}

// One-field struct variant payload ("struct variant BandwidthSpec::Fixed").
template <class P, class T, class F>
const json::RecordDesc<P>& payload_desc(std::string_view description, std::string_view key, T P::*member, F reader) {
  // The descriptor is static, so one is built per combination of P, T and F, and the arguments of
  // the first call are kept. BandwidthSpec::Fixed and BinSpec2DAxis::Width both read a double with
  // the same kind of reader and are kept apart only by P. Two different descriptions for one
  // payload type would share the first.
  static const json::RecordDesc<P> d{std::string(description), {json::field(key, member, reader, Absent::Required)}};
  return d;
}

// For {"kind":"fixed","value":0.5} the split gives variant 2 and the rest {"value":0.5}, which is
// read as a one-field record. The array ["fixed",0.5] gives the same variant with the rest [0.5].
JResult<BandwidthSpec> bandwidth_from_content(const Value& v) {
  TVX_TRY_ASSIGN(IndexTagged t, index_tagged(v, "kind", bandwidth_names(), "internally tagged enum BandwidthSpec"));
  switch (t.variant) {
    // What is left after the tag goes to read_unit_variant first, and a failure there ends the
    // reading before a value is made.
    case 0: TVX_TRY(json::read_unit_variant(t.rest, "internally tagged enum BandwidthSpec")); return BandwidthSpec{BandwidthSpec::Scott{}};
    case 1: TVX_TRY(json::read_unit_variant(t.rest, "internally tagged enum BandwidthSpec")); return BandwidthSpec{BandwidthSpec::Silverman{}};
    // Stands for index 2 alone, since the tag reader returns nothing beyond the three names. A
    // fourth name would land here unless it gets a case of its own.
    default: {
      const auto& d = payload_desc("struct variant BandwidthSpec::Fixed", "value", &BandwidthSpec::Fixed::value,
                                   json::read_f64);
      TVX_TRY_ASSIGN(BandwidthSpec::Fixed f, json::read_record(Src(t.rest), d));
      return BandwidthSpec{f};
    }
  }
}

// Same scheme as the bandwidth, with two payloads that differ in key and type: "n" is read as a
// size and "w" as a floating-point number.
JResult<BinSpec2DAxis> bin_axis_from_content(const Value& v) {
  TVX_TRY_ASSIGN(IndexTagged t, index_tagged(v, "kind", bin_axis_names(), "internally tagged enum BinSpec2DAxis"));
  switch (t.variant) {
    case 0: TVX_TRY(json::read_unit_variant(t.rest, "internally tagged enum BinSpec2DAxis")); return BinSpec2DAxis{BinSpec2DAxis::Sturges{}};
    case 1: TVX_TRY(json::read_unit_variant(t.rest, "internally tagged enum BinSpec2DAxis")); return BinSpec2DAxis{BinSpec2DAxis::FreedmanDiaconis{}};
    case 2: {
      const auto& d =
          payload_desc("struct variant BinSpec2DAxis::Fixed", "n", &BinSpec2DAxis::Fixed::n, json::read_usize);
      TVX_TRY_ASSIGN(BinSpec2DAxis::Fixed f, json::read_record(Src(t.rest), d));
      return BinSpec2DAxis{f};
    }
    default: {
      const auto& d =
          payload_desc("struct variant BinSpec2DAxis::Width", "w", &BinSpec2DAxis::Width::w, json::read_f64);
      TVX_TRY_ASSIGN(BinSpec2DAxis::Width w, json::read_record(Src(t.rest), d));
      return BinSpec2DAxis{w};
    }
  }
}

// This helper is tagged by "type", not "kind". The default branch is the plain Full variant,
// because the only payload, p, belongs to case 1.
JResult<KDepth> k_depth_from_content(const Value& v) {
  TVX_TRY_ASSIGN(IndexTagged t, index_tagged(v, "type", k_depth_names(), "internally tagged enum KDepth"));
  switch (t.variant) {
    case 0: TVX_TRY(json::read_unit_variant(t.rest, "internally tagged enum KDepth")); return KDepth{KDepth::Tukey{}};
    case 1: {
      const auto& d = payload_desc("struct variant KDepth::Proportion", "p", &KDepth::Proportion::p, json::read_f64);
      TVX_TRY_ASSIGN(KDepth::Proportion p, json::read_record(Src(t.rest), d));
      return KDepth{p};
    }
    case 2: TVX_TRY(json::read_unit_variant(t.rest, "internally tagged enum KDepth")); return KDepth{KDepth::Trustworthy{}};
    default: TVX_TRY(json::read_unit_variant(t.rest, "internally tagged enum KDepth")); return KDepth{KDepth::Full{}};
  }
}

// Index 2, the polynomial, is absent on purpose of the switch: it needs a degree. Both callers
// test for it first, so the panic marks a broken caller or a name list that has grown, not bad
// input.
SmoothMethod smooth_unit(std::size_t i) {
  switch (i) {
    case 0: return SmoothMethod{SmoothMethod::Lm{}};
    case 1: return SmoothMethod{SmoothMethod::Loess{}};
    case 3: return SmoothMethod{SmoothMethod::LogX{}};
    case 4: return SmoothMethod{SmoothMethod::SqrtX{}};
  }
  tvx::panic("SmoothMethod unit variant out of range");
}

// Tagged from outside, unlike the helpers above: a bare word, or an object whose single key is the
// word. Accepted are "lm", {"lm":null} and {"poly":{"degree":2}}. A variant index is not accepted
// here.
JResult<SmoothMethod> smooth_method_from_content(const Value& v) {
  constexpr std::size_t kPoly = 2;
  if (v.kind == Value::Kind::String) {
    TVX_TRY_ASSIGN(std::size_t i, match_name(v.s, smooth_method_names()));
    // (a polynomial names its degree: {"poly": {"degree": 2}})
    if (i == kPoly) return json::fail(json::invalid_type(json::describe(v), "struct SmoothMethod"));
    return smooth_unit(i);
  }
  if (v.kind != Value::Kind::Object) return json::fail(json::invalid_type(json::describe(v), "string or map"));
  // Refuses the empty object as well as one with several keys, and makes members[0] below valid.
  if (v.members.size() != 1) return json::fail(json::invalid_value("map", "map with a single key"));
  TVX_TRY_ASSIGN(std::size_t i, match_name(v.members[0].first, smooth_method_names()));
  const Value& content = v.members[0].second;
  if (i != kPoly) {
    if (!is_unit_content(content)) return json::fail(json::invalid_type(json::describe(content), "unit"));
    return smooth_unit(i);
  }
  // Tested before the record reader so that a scalar is reported against the enum. An array
  // passes, so the degree may also come as the only element of one.
  if (content.kind != Value::Kind::Object && content.kind != Value::Kind::Array) {
    return json::fail(json::invalid_type(json::describe(content), "struct SmoothMethod"));
  }
  // The degree is read as an 8-bit number, so 255 is the largest that fits.
  const auto& d =
      payload_desc("struct variant SmoothMethod::Poly", "degree", &SmoothMethod::Poly::degree, json::read_u8);
  TVX_TRY_ASSIGN(SmoothMethod::Poly p, json::read_record(Src(content), d));
  return SmoothMethod{p};
}

// Any string is kept as written, so a misspelt word is not noticed here. Any number, whole or not,
// becomes the multiplier as a double. Null, booleans, arrays and objects are refused.
JResult<WhiskerExtent> whisker_from_content(const Value& v) {
  if (v.kind == Value::Kind::String) return WhiskerExtent{WhiskerExtent::MinMax{v.s}};
  if (v.is_number()) return WhiskerExtent{WhiskerExtent::IqrMultiplier{v.as_f64()}};
  return json::fail(json::untagged_mismatch("WhiskerExtent"));
}

// Gives none, not an error, so the caller can go on to try another form. 4294967295 is the largest
// value taken; 4294967296 gives none.
std::optional<std::uint32_t> u32_content(const Value& v) {
  if (v.kind == Value::Kind::U64 && v.u <= std::numeric_limits<std::uint32_t>::max()) {
    return static_cast<std::uint32_t>(v.u);
  }
  return std::nullopt;
}

// The forms are tried in turn: a word, one number, a pair. 400 gives Fixed, [800,600] gives Xy
// with 800 as the first value. A pair with one unfit element, or an array of another length, falls
// through to the common mismatch. Words are not checked here.
JResult<ResolutionSpec> resolution_from_content(const Value& v) {
  if (v.kind == Value::Kind::String) return ResolutionSpec{ResolutionSpec::Named{v.s}};
  if (auto n = u32_content(v)) return ResolutionSpec{ResolutionSpec::Fixed{*n}};
  if (v.kind == Value::Kind::Array && v.items.size() == 2) {
    auto a = u32_content(v.items[0]);
    auto b = u32_content(v.items[1]);
    if (a && b) return ResolutionSpec{ResolutionSpec::Xy{*a, *b}};
  }
  return json::fail(json::untagged_mismatch("ResolutionSpec", v));
}

// The cast is valid only while the name list and the enumerators run in the same order from 0.
template <class E>
JResult<E> read_enum(Src s) {
  TVX_TRY_ASSIGN(std::size_t i, json::read_name(s, json_names(Ty<E>{})));
  return static_cast<E>(i);
}

// ---------------------------------------------------------------- readers by member type

template <class R>
const json::RecordDesc<R>& record_desc();

// Without the raster hint any string is accepted, whatever the key. With it, the word is read
// first and then compared exactly with the permitted ones, so a value that is no string gives a
// type error and not an unknown word.
ReaderFn<std::string> reader_for(Ty<std::string>, Hint h) {
  if (h != Hint::RasterAggregate) return json::read_string;
  return [](Src s) -> JResult<std::string> {
    TVX_TRY_ASSIGN(std::string word, json::read_string(s));
    const auto& names = raster_aggregate_names();
    if (std::find(names.begin(), names.end(), word) == names.end())
      return json::fail(json::unknown_variant(word, names));
    return word;
  };
}
ReaderFn<bool> reader_for(Ty<bool>, Hint) { return json::read_bool; }
ReaderFn<double> reader_for(Ty<double>, Hint) { return json::read_f64; }
ReaderFn<std::uint8_t> reader_for(Ty<std::uint8_t>, Hint) { return json::read_u8; }
ReaderFn<std::uint32_t> reader_for(Ty<std::uint32_t>, Hint) { return json::read_u32; }
ReaderFn<std::uint64_t> reader_for(Ty<std::uint64_t>, Hint h) {
  if (h == Hint::Usize) return json::read_usize;
  return json::read_u64;
}
ReaderFn<std::int64_t> reader_for(Ty<std::int64_t>, Hint) { return json::read_i64; }
ReaderFn<StrPair> reader_for(Ty<StrPair>, Hint) { return json::read_string_pair; }
// Both branches read two doubles; they differ in the description of the expected shape.
ReaderFn<F64Pair> reader_for(Ty<F64Pair>, Hint h) {
  if (h == Hint::Array2) return json::pair_of(json::read_f64, "an array of length 2");
  return json::read_f64_pair;
}
// The elements go in array order into the initializer of F64Quad. The writer puts out xmin, xmax,
// ymin, ymax, so both orders must agree for a quad to survive a round trip.
ReaderFn<F64Quad> reader_for(Ty<F64Quad>, Hint) {
  return [](Src s) -> JResult<F64Quad> {
    TVX_TRY_ASSIGN(std::vector<double> q, json::read_tuple(s, 4, "a tuple of size 4", json::read_f64));
    return F64Quad{q[0], q[1], q[2], q[3]};
  };
}
// Both elements have to be there, but each may be null, which gives an empty bound: [null,0] has
// no first bound and 0 as the second.
ReaderFn<WindowFrame> reader_for(Ty<WindowFrame>, Hint) {
  return [](Src s) -> JResult<WindowFrame> {
    TVX_TRY_ASSIGN(auto b, json::read_tuple(s, 2, "a tuple of size 2", json::opt(json::read_i64)));
    return WindowFrame{b[0], b[1]};
  };
}
// The enable_if keeps this template away from class types, which have overloads of their own. A
// new enum member needs only a json_names list to become readable.
template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
ReaderFn<E> reader_for(Ty<E>, Hint) {
  return read_enum<E>;
}
// Goes through from_node, like the five readers after it, because its function decides by looking
// at a complete Value and cannot work on a stream of text.
ReaderFn<SmoothMethod> reader_for(Ty<SmoothMethod>, Hint) {
  return [](Src s) { return from_node<SmoothMethod>(s, smooth_method_from_content); };
}
ReaderFn<BandwidthSpec> reader_for(Ty<BandwidthSpec>, Hint) {
  return [](Src s) { return from_node<BandwidthSpec>(s, bandwidth_from_content); };
}
ReaderFn<BinSpec2DAxis> reader_for(Ty<BinSpec2DAxis>, Hint) {
  return [](Src s) { return from_node<BinSpec2DAxis>(s, bin_axis_from_content); };
}
ReaderFn<KDepth> reader_for(Ty<KDepth>, Hint) {
  return [](Src s) { return from_node<KDepth>(s, k_depth_from_content); };
}
ReaderFn<WhiskerExtent> reader_for(Ty<WhiskerExtent>, Hint) {
  return [](Src s) { return from_node<WhiskerExtent>(s, whisker_from_content); };
}
ReaderFn<ResolutionSpec> reader_for(Ty<ResolutionSpec>, Hint) {
  return [](Src s) { return from_node<ResolutionSpec>(s, resolution_from_content); };
}
// Here the readers and the record descriptors call each other: record_desc of a transform asks for
// a reader of its parts, which asks for the part's descriptor. That is why record_desc is declared
// before these lines and defined after them.
ReaderFn<LetterValueSort> reader_for(Ty<LetterValueSort>, Hint) { return json::record(record_desc<LetterValueSort>()); }
ReaderFn<AggregateOp> reader_for(Ty<AggregateOp>, Hint) { return json::record(record_desc<AggregateOp>()); }
ReaderFn<AggSpec> reader_for(Ty<AggSpec>, Hint) { return json::record(record_desc<AggSpec>()); }
ReaderFn<WindowOp> reader_for(Ty<WindowOp>, Hint) { return json::record(record_desc<WindowOp>()); }
// The hint is handed to the element reader, so a hint on a list key applies to its items.
template <class T>
ReaderFn<std::vector<T>> reader_for(Ty<std::vector<T>>, Hint h) {
  return json::list(reader_for(Ty<T>{}, h));
}
template <class T>
ReaderFn<std::optional<T>> reader_for(Ty<std::optional<T>>, Hint h) {
  return json::opt(reader_for(Ty<T>{}, h));
}

// The visitor that turns a field table into reader descriptors. T is deduced from the member
// pointer and picks the reader_for overload, so changing a member's type changes its JSON form
// without an edit of the table. The list keeps the order of the calls.
template <class R>
struct DescBuilder {
  std::vector<json::FieldDesc<R>> list;
  template <class T>
  void operator()(std::string_view key, T R::*member, Need need, Hint hint = Hint::None) {
    list.push_back(json::field(key, member, reader_for(Ty<T>{}, hint),
                               need == Need::Required ? Absent::Required : Absent::Default));
  }
};

// Whether R is a transform of its own (an alternative of TransformVariant), not a part of one.
template <class R, class V>
struct is_alternative;
// Unpacks the alternatives and compares R with each of them for exact equality. WindowOp, for
// instance, is used as a part and is described as a plain struct.
template <class R, class... A>
struct is_alternative<R, std::variant<A...>> : std::bool_constant<(std::is_same_v<R, A> || ...)> {};

// Built on first use and then kept for the life of the program, so the reference may be held. The
// initialization of a function-local static is thread-safe.
template <class R>
const json::RecordDesc<R>& record_desc() {
  static const json::RecordDesc<R> d = [] {
    DescBuilder<R> b;
    fields_detail::fields(b, static_cast<const R*>(nullptr));
    // (a transform's record is described as a transform: its array form is refused as one)
    const std::string kind = is_alternative<R, TransformVariant>::value ? "struct variant TransformSpec::" : "struct ";
    return json::RecordDesc<R>(kind + std::string(record_name(Ty<R>{})), std::move(b.list));
  }();
  return d;
}

// ---------------------------------------------------------------- writers by member type

using json::ObjectWriter;

// Declared ahead because write_nested below calls it, while its own definition needs the
// write_value overloads that follow.
template <class R>
void write_fields(ObjectWriter& w, const R& rec);

void write_value(ObjectWriter& w, std::string_view key, const std::string& v) { json::serialize_field_str(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, bool v) { json::serialize_field_bool(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, double v) { json::serialize_field_f64(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, std::uint8_t v) { json::serialize_field_u64(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, std::uint32_t v) { json::serialize_field_u32(w, key, v); }
// The key, not the type, sets seeds apart. The comparison is with the exact word "seed", so an
// unsigned member under a longer key that merely contains it takes the ordinary path.
void write_value(ObjectWriter& w, std::string_view key, std::uint64_t v) {
  if (key == "seed") json::serialize_field_seed(w, v);
  else json::serialize_field_u64(w, key, v);
}
void write_value(ObjectWriter& w, std::string_view key, std::int64_t v) {
  w.key(key);
  append_i64(w.out, v);
}
void write_value(ObjectWriter& w, std::string_view key, const StrList& v) { json::serialize_field_str_list(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, const StrPair& v) { json::serialize_field_str_pair(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, const F64Pair& v) { json::serialize_field_f64_pair(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, const F64Quad& q) {
  w.key(key);
  json::ArrayWriter a(w.out);
  json::serialize_element_f64(a, q.xmin);
  json::serialize_element_f64(a, q.xmax);
  json::serialize_element_f64(a, q.ymin);
  json::serialize_element_f64(a, q.ymax);
  a.end();
}
// An empty bound must be written as null and not skipped: the reader expects two elements, and a
// skipped first bound would put the second in its place.
void write_value(ObjectWriter& w, std::string_view key, const WindowFrame& f) {
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const auto* b : {&f.first, &f.second}) {
    a.element();
    if (*b) append_i64(w.out, **b);
    else w.out += "null";
  }
  a.end();
}
template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
void write_value(ObjectWriter& w, std::string_view key, E v) {
  json::serialize_field_str(w, key, json_name(v));
}
// Only the polynomial is written as an object, {"poly":{"degree":2}}; the others become a bare
// word found by the variant index. Both are forms that smooth_method_from_content accepts.
void write_value(ObjectWriter& w, std::string_view key, const SmoothMethod& m) {
  if (const auto* p = std::get_if<SmoothMethod::Poly>(&m.v)) {
    w.key(key);
    w.out += "{\"poly\":{\"degree\":";
    append_u64(w.out, p->degree);
    w.out += "}}";
    return;
  }
  json::serialize_field_str(w, key, smooth_method_names()[m.v.index()]);
}
// Written as an object with the tag first, for example {"kind":"fixed","value":0.5}. The two
// variants without a payload give just the kind.
void write_value(ObjectWriter& w, std::string_view key, const BandwidthSpec& b) {
  w.key(key);
  ObjectWriter o(w.out);
  json::serialize_field_str(o, "kind", bandwidth_names()[b.v.index()]);
  if (const auto* f = std::get_if<BandwidthSpec::Fixed>(&b.v)) json::serialize_field_f64(o, "value", f->value);
  o.end();
}
// A variant holds one alternative at a time, so at most one of the two payload lines writes
// something.
void write_value(ObjectWriter& w, std::string_view key, const BinSpec2DAxis& b) {
  w.key(key);
  ObjectWriter o(w.out);
  json::serialize_field_str(o, "kind", bin_axis_names()[b.v.index()]);
  if (const auto* f = std::get_if<BinSpec2DAxis::Fixed>(&b.v)) json::serialize_field_u64(o, "n", f->n);
  if (const auto* f = std::get_if<BinSpec2DAxis::Width>(&b.v)) json::serialize_field_f64(o, "w", f->w);
  o.end();
}
void write_value(ObjectWriter& w, std::string_view key, const KDepth& k) {
  w.key(key);
  ObjectWriter o(w.out);
  json::serialize_field_str(o, "type", k_depth_names()[k.v.index()]);
  if (const auto* p = std::get_if<KDepth::Proportion>(&k.v)) json::serialize_field_f64(o, "p", p->p);
  o.end();
}
// Writes a bare string or a bare number with no tag, so the JSON kind alone tells the two forms
// apart when the value is read back.
void write_value(ObjectWriter& w, std::string_view key, const WhiskerExtent& e) {
  if (const auto* m = std::get_if<WhiskerExtent::MinMax>(&e.v)) {
    json::serialize_field_str(w, key, m->text);
  } else {
    json::serialize_field_f64(w, key, std::get<WhiskerExtent::IqrMultiplier>(e.v).value);
  }
}
// The case numbers follow the order of the variant's alternatives. If that order changed, std::get
// would throw bad_variant_access.
void write_value(ObjectWriter& w, std::string_view key, const ResolutionSpec& r) {
  switch (r.v.index()) {
    case 0: json::serialize_field_str(w, key, std::get<ResolutionSpec::Named>(r.v).text); return;
    case 1: json::serialize_field_u32(w, key, std::get<ResolutionSpec::Fixed>(r.v).n); return;
    default: {
      const auto& xy = std::get<ResolutionSpec::Xy>(r.v);
      w.key(key);
      w.out += '[';
      append_u64(w.out, xy.width);
      w.out += ',';
      append_u64(w.out, xy.height);
      w.out += ']';
    }
  }
}
// Appends a complete object to the end of out. The caller must already have written the key or
// begun the array element, since nothing here separates it from what came before.
template <class R>
void write_nested(std::string& out, const R& rec) {
  ObjectWriter o(out);
  write_fields(o, rec);
  o.end();
}
void write_value(ObjectWriter& w, std::string_view key, const LetterValueSort& s) {
  w.key(key);
  write_nested(w.out, s);
}
// Calls element() before each record so that the array writer can keep the items apart. An empty
// list still writes its key, unlike an empty optional.
template <class R>
void write_record_list(ObjectWriter& w, std::string_view key, const std::vector<R>& list) {
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const R& rec : list) {
    a.element();
    write_nested(w.out, rec);
  }
  a.end();
}
void write_value(ObjectWriter& w, std::string_view key, const std::vector<AggregateOp>& v) {
  write_record_list(w, key, v);
}
void write_value(ObjectWriter& w, std::string_view key, const std::vector<AggSpec>& v) { write_record_list(w, key, v); }
void write_value(ObjectWriter& w, std::string_view key, const std::vector<WindowOp>& v) {
  write_record_list(w, key, v);
}
// Every optional member of the transform records is left out when empty.
template <class T>
void write_value(ObjectWriter& w, std::string_view key, const std::optional<T>& v) {
  // An empty optional writes neither key nor value. The case where that would lose information is
  // caught earlier, in FieldWriter.
  if (v) write_value(w, key, *v);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The writing counterpart of DescBuilder, driven by the same table. It holds references to the
// writer and the record, so it must not outlive the call that made it. The trailing pack swallows
// the need and the hint, which matter only for reading.
template <class R>
struct FieldWriter {
  ObjectWriter& w;
  const R& rec;
  template <class T, class... Rest>
  void operator()(std::string_view key, T R::*member, Rest...) {
    // Has to be decided at compile time, because the emptiness tests below would not compile for
    // members such as strings or lists.
    if constexpr (IsOptional<T>::value) {
      // Left empty where the record's default holds a value (a Smooth without a band): null,
      // which reads back as empty where a left-out key would take the default.
      static const R defaults{};
      // Three cases: empty with a filled default writes null; empty with an empty default falls
      // through and writes nothing; a filled member is written even if it equals the default.
      if (!(rec.*member) && (defaults.*member)) {
        w.key(key);
        w.out += "null";
        return;
      }
    }
    write_value(w, key, rec.*member);
  }
};

// Keys come out in table order, so the same record gives its keys in the same sequence on each
// run.
template <class R>
void write_fields(ObjectWriter& w, const R& rec) {
  FieldWriter<R> fw{w, rec};
  fields_detail::fields(fw, static_cast<const R*>(nullptr));
}

// ---------------------------------------------------------------- the envelope

using AltReader = JResult<TransformSpec> (*)(const Value&);

// Whether a record's `key` is left out of its object (or its array, which ends before it).
template <class R>
bool key_left_out(const Value& rest, std::string_view key) {
  // Only the presence of the key counts: one written with the value null is not left out.
  if (rest.kind == Value::Kind::Object) {
    for (const auto& [k, v] : rest.members)
      if (k == key) return false;
    return true;
  }
  // For an array the key's place is found by walking the table. In KdeSpec the key n is at
  // position 3, so three elements leave it out and four include it. A key that is not in the table
  // would keep position 0, so callers must pass names from the table.
  std::size_t at = 0, position = 0;
  auto find = [&](std::string_view k, auto...) {
    if (k == key) position = at;
    ++at;
  };
  fields_detail::fields(find, static_cast<const R*>(nullptr));
  return rest.kind == Value::Kind::Array && rest.items.size() <= position;
}

template <std::size_t I>
JResult<TransformSpec> read_alternative(const Value& rest) {
  using R = std::variant_alternative_t<I, TransformVariant>;
  // After reading, a defaulted member looks the same whether its key was missing or written with
  // the default value. So fill_left_out gets a callback that looks at the raw content again. It
  // must run after the record is read, and the callback borrows rest for the length of the call.
  TVX_TRY_ASSIGN(R rec, json::read_record(Src(rest), record_desc<R>()));
  fill_left_out(rec, [&rest](std::string_view key) { return key_left_out<R>(rest, key); });
  return TransformSpec(std::move(rec));
}

template <std::size_t... I>
constexpr std::array<AltReader, sizeof...(I)> alt_readers(std::index_sequence<I...>) {
  return {&read_alternative<I>...};
}
constexpr auto kAltReaders = alt_readers(std::make_index_sequence<kTransformCount>{});

}  // namespace

json::JResult<TransformSpec> read_transform(json::Src s) {
  TVX_TRY_ASSIGN(json::Tagged t,
                 json::read_tagged(s, "type", transform_tag_names(), "internally tagged enum TransformSpec"));
  // Guards the table access below. It can be reached only if there are more tag names than
  // transforms, not through a bad document.
  if (t.variant >= kTransformCount) tvx::panic("transform tag out of range");
  auto rec = kAltReaders[t.variant](t.rest);
  // The record was read from the content buffered in t, so its error may lack a position; the text
  // reader supplies one. When the source is a node there is no text, and the error is returned as
  // it is.
  if (!rec.ok() && s.is_text()) return tvx::err(s.text->fix(std::move(rec).error()));
  return rec;
}

json::JResult<std::vector<TransformSpec>> read_transform_list(json::Src s) { return json::read_list(s, read_transform); }

// The type tag is written first and the record's fields follow in the same object, not in a nested
// one. The reader splits the two again.
void write_transform(std::string& out, const TransformSpec& t) {
  ObjectWriter w(out);
  json::serialize_field_str(w, "type", transform_tag_name(t.tag()));
  std::visit([&w](const auto& rec) { write_fields(w, rec); }, t.v);
  w.end();
}

// An empty list gives an empty array. The transforms keep their order.
void write_transform_list(std::string& out, const std::vector<TransformSpec>& list) {
  json::ArrayWriter a(out);
  for (const auto& t : list) {
    a.element();
    write_transform(out, t);
  }
  a.end();
}

// The top level of the text is the list itself, not an object holding it. Like the other readers,
// it returns a failure as a value in the result.
json::JResult<std::vector<TransformSpec>> vec_transform_spec_from_json_str(std::string_view text) {
  return json::read_whole(text, read_transform_list);
}

}  // namespace tvx::spec
