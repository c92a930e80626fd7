// TransformSpec: the closed set of 42 transform records, their helper value types, equality
// and copying (plain value semantics), and the JSON form of one transform.
//
// The alternative index of the variant is the transform's tag, shared by the dispatcher,
// the JSON form and the Python classes. Every record owns its data; copying is a deep copy
// and equality is memberwise (IEEE equality for floats).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace tvx::spec {

// ---------------------------------------------------------------- small enumerations
enum class AggregateFn : std::uint8_t { Mean, Sum, Count, Min, Max, Median, Variance, Stdev, Q1, Q3, Distinct };
enum class SummaryErrorFn : std::uint8_t { Ci, Stderr, Stdev };
enum class ErrorExtentMethod : std::uint8_t { Ci, Stderr, Stdev, Iqr };
enum class SwarmSide : std::uint8_t { Both, Left, Right };
enum class SwarmOrient : std::uint8_t { Vertical, Horizontal };
enum class LinkageMethod : std::uint8_t { Single, Complete, Average, Weighted, Centroid, Median, Ward };
enum class DistanceMetric : std::uint8_t { Euclidean, Manhattan, Cosine, Correlation, Chebyshev };
enum class LinkageAxis : std::uint8_t { Rows, Columns };
enum class FitOutput : std::uint8_t { Fitted, Residuals };
enum class GlmFamily : std::uint8_t { Gaussian, Binomial, Poisson, Gamma, InverseGaussian };
enum class GlmLink : std::uint8_t { Identity, Log, Logit, Probit, Inverse, InverseSquared, Sqrt };
enum class LetterValueSortOp : std::uint8_t { Sum, Mean, Max, Min, Count, Median };
enum class LetterValueSortOrder : std::uint8_t { Asc, Desc };

// ---------------------------------------------------------------- enumerations with payloads
struct SmoothMethod {
  struct Lm { friend bool operator==(const Lm&, const Lm&) = default; };
  struct Loess { friend bool operator==(const Loess&, const Loess&) = default; };
  struct Poly {
    std::uint8_t degree = 0;
    friend bool operator==(const Poly&, const Poly&) = default;
  };
  struct LogX { friend bool operator==(const LogX&, const LogX&) = default; };
  struct SqrtX { friend bool operator==(const SqrtX&, const SqrtX&) = default; };
  std::variant<Lm, Loess, Poly, LogX, SqrtX> v;
  friend bool operator==(const SmoothMethod&, const SmoothMethod&) = default;
};

struct BandwidthSpec {
  struct Scott { friend bool operator==(const Scott&, const Scott&) = default; };
  struct Silverman { friend bool operator==(const Silverman&, const Silverman&) = default; };
  struct Fixed {
    double value = 0.0;
    friend bool operator==(const Fixed&, const Fixed&) = default;
  };
  std::variant<Scott, Silverman, Fixed> v;
  friend bool operator==(const BandwidthSpec&, const BandwidthSpec&) = default;
};

struct BinSpec2DAxis {
  struct Sturges { friend bool operator==(const Sturges&, const Sturges&) = default; };
  struct FreedmanDiaconis { friend bool operator==(const FreedmanDiaconis&, const FreedmanDiaconis&) = default; };
  struct Fixed {
    std::uint64_t n = 0;
    friend bool operator==(const Fixed&, const Fixed&) = default;
  };
  struct Width {
    double w = 0.0;
    friend bool operator==(const Width&, const Width&) = default;
  };
  std::variant<Sturges, FreedmanDiaconis, Fixed, Width> v;
  friend bool operator==(const BinSpec2DAxis&, const BinSpec2DAxis&) = default;
};

struct KDepth {
  struct Tukey { friend bool operator==(const Tukey&, const Tukey&) = default; };
  struct Proportion {
    double p = 0.0;
    friend bool operator==(const Proportion&, const Proportion&) = default;
  };
  struct Trustworthy { friend bool operator==(const Trustworthy&, const Trustworthy&) = default; };
  struct Full { friend bool operator==(const Full&, const Full&) = default; };
  std::variant<Tukey, Proportion, Trustworthy, Full> v;
  friend bool operator==(const KDepth&, const KDepth&) = default;
};

struct WhiskerExtent {
  struct MinMax {
    std::string text;
    friend bool operator==(const MinMax&, const MinMax&) = default;
  };
  struct IqrMultiplier {
    double value = 1.5;
    friend bool operator==(const IqrMultiplier&, const IqrMultiplier&) = default;
  };
  std::variant<MinMax, IqrMultiplier> v{IqrMultiplier{1.5}};
  friend bool operator==(const WhiskerExtent&, const WhiskerExtent&) = default;
};

struct ResolutionSpec {
  struct Named {
    std::string text;
    friend bool operator==(const Named&, const Named&) = default;
  };
  struct Fixed {
    std::uint32_t n = 0;
    friend bool operator==(const Fixed&, const Fixed&) = default;
  };
  struct Xy {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Xy&, const Xy&) = default;
  };
  std::variant<Named, Fixed, Xy> v{Named{"screen"}};
  friend bool operator==(const ResolutionSpec&, const ResolutionSpec&) = default;
};

struct LetterValueSort {
  LetterValueSortOp op = LetterValueSortOp::Sum;
  LetterValueSortOrder order = LetterValueSortOrder::Asc;
  friend bool operator==(const LetterValueSort&, const LetterValueSort&) = default;
};

// One aggregation of an aggregate transform.
struct AggregateOp {
  std::string field;
  AggregateFn fn = AggregateFn::Mean;
  std::string as;
  friend bool operator==(const AggregateOp&, const AggregateOp&) = default;
};
// One aggregation of a data_aggregate or join_aggregate transform.
struct AggSpec {
  std::string field;
  AggregateFn fn = AggregateFn::Mean;
  std::string as;
  friend bool operator==(const AggSpec&, const AggSpec&) = default;
};
// One window operation.
struct WindowOp {
  std::string op;
  std::optional<std::string> field;
  std::string as;
  std::optional<std::int64_t> param;
  friend bool operator==(const WindowOp&, const WindowOp&) = default;
};
// Window frame: the two optional bounds.
using WindowFrame = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;

using F64Pair = std::pair<double, double>;
using StrPair = std::pair<std::string, std::string>;
using StrList = std::vector<std::string>;
using OptStr = std::optional<std::string>;

// ---------------------------------------------------------------- the 42 records
// Member defaults are the values the JSON form gives a missing key or trailing element
// (none for every optional member); the Python constructors set their own defaults.
#define TVX_RECORD_EQ(R) friend bool operator==(const R&, const R&) = default

struct BinSpec {  // tag 0
  std::string field;
  std::optional<std::uint64_t> bin_count;
  std::optional<double> bin_width;
  std::optional<F64Pair> extent;
  bool nice = true;
  bool cumulative = false;
  bool shared_extent = false;
  OptStr groupby;
  OptStr name;
  TVX_RECORD_EQ(BinSpec);
};

struct Bin2DSpec {  // tag 1
  std::string x;
  std::string y;
  BinSpec2DAxis bins_x;
  BinSpec2DAxis bins_y;
  std::optional<F64Pair> extent_x;
  std::optional<F64Pair> extent_y;
  bool cumulative = false;
  OptStr name;
  TVX_RECORD_EQ(Bin2DSpec);
};

struct KdeSpec {  // tag 2
  static constexpr const char* default_kernel() { return "gaussian"; }
  std::string field;
  BandwidthSpec bandwidth;
  double bw_adjust = 1.0;
  std::uint64_t n = 512;
  std::optional<F64Pair> extent;
  bool cumulative = false;
  bool shared_extent = false;
  std::string kernel = default_kernel();
  OptStr groupby;
  OptStr name;
  TVX_RECORD_EQ(KdeSpec);
};

struct SmoothSpec {  // tag 3
  std::string x;
  std::string y;
  SmoothMethod method{SmoothMethod::Loess{}};
  std::optional<double> ci = 0.95;  // the band's level; none draws no band
  double bandwidth = 0.75;
  std::uint8_t degree = 2;
  std::uint64_t n = 200;
  std::uint64_t seed = 0;
  std::optional<std::uint64_t> x_bins;
  std::optional<AggregateFn> x_estimator;
  FitOutput output = FitOutput::Fitted;
  bool inject_zero_ref = false;
  bool inject_metrics = false;
  OptStr groupby;
  OptStr name;
  std::optional<F64Pair> x_range;
  TVX_RECORD_EQ(SmoothSpec);
};

struct AggregateSpec {  // tag 4
  std::vector<AggregateOp> ops;
  StrList groupby;
  OptStr name;
  TVX_RECORD_EQ(AggregateSpec);
};

struct SummarySpec {  // tag 5
  std::string field;
  StrList groupby;
  SummaryErrorFn error_fn = SummaryErrorFn::Ci;
  double ci = 0.95;
  std::uint64_t n_boot = 1000;
  std::uint64_t seed = 0;
  OptStr name;
  TVX_RECORD_EQ(SummarySpec);
};

struct OutliersSpec {  // tag 6
  std::string field;
  StrList groupby;
  double extent = 1.5;
  OptStr name;
  TVX_RECORD_EQ(OutliersSpec);
};

struct ErrorExtentSpec {  // tag 7
  std::string field;
  StrList groupby;
  ErrorExtentMethod method = ErrorExtentMethod::Ci;
  std::uint64_t seed = 0;
  std::uint64_t n_boot = 1000;
  OptStr name;
  TVX_RECORD_EQ(ErrorExtentSpec);
};

struct BoxStatsSpec {  // tag 8
  std::string field;
  StrList groupby;
  WhiskerExtent whisker_extent;
  OptStr name;
  TVX_RECORD_EQ(BoxStatsSpec);
};

struct ViolinSpec {  // tag 9
  std::string field;
  StrList groupby;
  BandwidthSpec bandwidth;
  double bw_adjust = 1.0;
  std::uint64_t n = 256;
  double width = 0.4;
  OptStr name;
  TVX_RECORD_EQ(ViolinSpec);
};

// xmin, xmax, ymin, ymax
struct F64Quad {
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0;
  friend bool operator==(const F64Quad&, const F64Quad&) = default;
};

struct Kde2DSpec {  // tag 10
  std::string x;
  std::string y;
  BandwidthSpec bandwidth;
  std::uint64_t n = 128;
  std::optional<F64Quad> extent;
  OptStr groupby;
  OptStr name;
  TVX_RECORD_EQ(Kde2DSpec);
};

struct ContourSpec {  // tag 11
  std::uint32_t thresholds = 6;
  bool fill = false;
  bool smooth = true;
  OptStr name;
  TVX_RECORD_EQ(ContourSpec);
};

struct QQSpec {  // tag 12
  std::string field;
  std::string distribution = "normal";
  bool dequantize = false;
  bool emit_line = true;
  std::uint64_t seed = 0;
  OptStr name;
  TVX_RECORD_EQ(QQSpec);
};

struct LinkageSpec {  // tag 13
  LinkageMethod method = LinkageMethod::Ward;
  DistanceMetric metric = DistanceMetric::Euclidean;
  LinkageAxis axis = LinkageAxis::Rows;
  std::optional<LinkageAxis> z_score;
  std::optional<LinkageAxis> standard_scale;
  OptStr name;
  TVX_RECORD_EQ(LinkageSpec);
};

struct RasterSpec {  // tag 14
  std::string x;
  std::string y;
  std::string aggregate = "count";
  OptStr field;
  ResolutionSpec resolution;
  std::optional<std::uint32_t> min_count;
  bool log_scale = false;
  OptStr name;
  TVX_RECORD_EQ(RasterSpec);
};

struct HexSpec {  // tag 15
  std::string x;
  std::string y;
  std::optional<double> bin_size;
  std::string aggregate = "count";
  OptStr field;
  OptStr name;
  TVX_RECORD_EQ(HexSpec);
};

struct SwarmSpec {  // tag 16
  std::string category;
  std::string value;
  double point_size = 5.0;
  double spacing = 1.0;
  SwarmSide side = SwarmSide::Both;
  SwarmOrient orient = SwarmOrient::Vertical;
  OptStr dodge;
  OptStr name;
  TVX_RECORD_EQ(SwarmSpec);
};

struct UnpivotSpec {  // tag 17
  StrList id_vars;
  std::optional<StrList> value_vars;
  std::string var_name = "variable";
  std::string value_name = "value";
  OptStr name;
  TVX_RECORD_EQ(UnpivotSpec);
};

struct ReorderSpec {  // tag 18
  std::string by;
  bool drop_index = true;
  OptStr from;
  OptStr name;
  TVX_RECORD_EQ(ReorderSpec);
};

struct ReferenceLineSpec {  // tag 19
  std::string x_field;
  std::string y_field;
  F64Pair x{0.0, 1.0};  // (the defaults are the Python constructor's, which a stored chart's take)
  F64Pair y{0.0, 1.0};
  OptStr name;
  TVX_RECORD_EQ(ReferenceLineSpec);
};

struct LetterValueSpec {  // tag 20
  std::string value;
  OptStr group;
  KDepth k_depth{KDepth::Proportion{0.007}};
  double outlier_threshold = 1.5;
  OptStr name;
  std::optional<LetterValueSort> sort;
  TVX_RECORD_EQ(LetterValueSpec);
};

struct LogisticSpec {  // tag 21
  std::string x;
  std::string y;
  std::uint64_t n_grid = 100;
  std::optional<double> ci;
  std::uint64_t max_iter = 25;
  double tol = 1e-8;
  OptStr name;
  TVX_RECORD_EQ(LogisticSpec);
};

struct GlmSpec {  // tag 22
  std::string x;
  std::string y;
  GlmFamily family = GlmFamily::Gaussian;
  GlmLink link = GlmLink::Identity;
  std::uint64_t n_grid = 100;
  std::optional<double> ci;
  std::uint64_t max_iter = 25;
  double tol = 1e-8;
  OptStr name;
  TVX_RECORD_EQ(GlmSpec);
};

struct RobustSpec {  // tag 23
  std::string x;
  std::string y;
  std::uint64_t n_grid = 100;
  std::optional<double> ci;
  double huber_c = 1.345;
  std::uint64_t max_iter = 25;
  double tol = 1e-8;
  FitOutput output = FitOutput::Fitted;
  bool inject_zero_ref = false;
  bool inject_metrics = false;
  OptStr name;
  std::optional<F64Pair> x_range;
  TVX_RECORD_EQ(RobustSpec);
};

struct IdentitySpec {  // tag 24
  OptStr name;
  TVX_RECORD_EQ(IdentitySpec);
};

struct FilterSpec {  // tag 25
  std::string predicate;
  OptStr name;
  OptStr param;
  TVX_RECORD_EQ(FilterSpec);
};

struct CalculateSpec {  // tag 26
  std::string as_field;
  std::string expr;
  OptStr name;
  TVX_RECORD_EQ(CalculateSpec);
};

struct FoldSpec {  // tag 27
  static StrPair default_as() { return {"key", "value"}; }
  StrList fields;
  StrPair as_ = default_as();
  OptStr name;
  TVX_RECORD_EQ(FoldSpec);
};

struct PivotSpec {  // tag 28
  std::string field;
  std::string value;
  std::optional<StrList> groupby;
  std::optional<std::uint64_t> limit;
  std::string op = "sum";
  OptStr name;
  TVX_RECORD_EQ(PivotSpec);
};

struct JoinAggregateSpec {  // tag 29
  std::vector<AggSpec> aggregates;
  std::optional<StrList> groupby;
  OptStr name;
  TVX_RECORD_EQ(JoinAggregateSpec);
};

struct DataWindowSpec {  // tag 30
  std::vector<WindowOp> ops;
  std::optional<StrList> sort;
  std::optional<StrList> groupby;
  std::optional<WindowFrame> frame;
  OptStr name;
  TVX_RECORD_EQ(DataWindowSpec);
};

struct DensityDataSpec {  // tag 31
  static StrPair default_as() { return {"value", "density"}; }
  std::string field;
  std::optional<double> bandwidth;
  std::optional<StrList> groupby;
  std::optional<F64Pair> extent;
  std::optional<std::uint64_t> steps;
  bool cumulative = false;
  StrPair as_ = default_as();
  OptStr name;
  TVX_RECORD_EQ(DensityDataSpec);
};

struct RegressionDataSpec {  // tag 32
  std::string x;
  std::string y;
  std::string method = "linear";
  std::uint64_t order = 1;
  std::optional<StrList> groupby;
  StrPair as_{"x", "y"};
  OptStr name;
  TVX_RECORD_EQ(RegressionDataSpec);
};

struct LoessDataSpec {  // tag 33
  static StrPair default_as() { return {"x", "y"}; }
  std::string x;
  std::string y;
  double bandwidth = 0.3;
  std::optional<StrList> groupby;
  StrPair as_ = default_as();
  OptStr name;
  TVX_RECORD_EQ(LoessDataSpec);
};

struct ImputeSpec {  // tag 34
  std::string field;
  std::string method = "value";
  std::optional<double> value;
  std::optional<StrList> groupby;
  OptStr key;
  OptStr name;
  TVX_RECORD_EQ(ImputeSpec);
};

struct FlattenSpec {  // tag 35
  StrList fields;
  std::optional<StrList> as_;
  OptStr name;
  TVX_RECORD_EQ(FlattenSpec);
};

struct SampleSpec {  // tag 36
  std::uint64_t n = 0;
  std::uint64_t seed = 42;
  OptStr name;
  TVX_RECORD_EQ(SampleSpec);
};

struct TopKSpec {  // tag 37
  std::uint64_t n = 0;
  std::string field;
  std::string op = "sum";
  std::string sort = "descending";
  OptStr name;
  TVX_RECORD_EQ(TopKSpec);
};

struct DataStackSpec {  // tag 38
  static StrPair default_as() { return {"y0", "y1"}; }
  std::string field;
  StrList groupby;
  std::optional<StrList> sort;
  StrPair as_ = default_as();
  std::string offset = "zero";
  OptStr name;
  TVX_RECORD_EQ(DataStackSpec);
};

struct TimeUnitSpec {  // tag 39
  std::string field;
  std::string unit;
  bool utc = false;
  OptStr as_;
  OptStr name;
  TVX_RECORD_EQ(TimeUnitSpec);
};

struct DataBinSpec {  // tag 40
  std::string field;
  OptStr as_;
  std::optional<std::uint64_t> maxbins;
  std::optional<double> step;
  bool nice = true;
  OptStr name;
  TVX_RECORD_EQ(DataBinSpec);
};

struct DataAggregateSpec {  // tag 41
  std::vector<AggSpec> aggregates;
  std::optional<StrList> groupby;
  OptStr name;
  TVX_RECORD_EQ(DataAggregateSpec);
};

#undef TVX_RECORD_EQ

// ---------------------------------------------------------------- TransformSpec
inline constexpr std::size_t kTransformCount = 42;

using TransformVariant =
    std::variant<BinSpec, Bin2DSpec, KdeSpec, SmoothSpec, AggregateSpec, SummarySpec, OutliersSpec,
                 ErrorExtentSpec, BoxStatsSpec, ViolinSpec, Kde2DSpec, ContourSpec, QQSpec, LinkageSpec,
                 RasterSpec, HexSpec, SwarmSpec, UnpivotSpec, ReorderSpec, ReferenceLineSpec, LetterValueSpec,
                 LogisticSpec, GlmSpec, RobustSpec, IdentitySpec, FilterSpec, CalculateSpec, FoldSpec, PivotSpec,
                 JoinAggregateSpec, DataWindowSpec, DensityDataSpec, RegressionDataSpec, LoessDataSpec,
                 ImputeSpec, FlattenSpec, SampleSpec, TopKSpec, DataStackSpec, TimeUnitSpec, DataBinSpec,
                 DataAggregateSpec>;
static_assert(std::variant_size_v<TransformVariant> == kTransformCount);

// One transform of a chain: exactly one of the 42 records, held by value.
struct TransformSpec {
  TransformVariant v;

  // A default value holds an empty bin record; readers and constructors replace it.
  TransformSpec() = default;
  template <class R, class = std::enable_if_t<std::is_constructible_v<TransformVariant, R&&> &&
                                              !std::is_same_v<std::decay_t<R>, TransformSpec>>>
  TransformSpec(R&& record) : v(std::forward<R>(record)) {}  // NOLINT: implicit by design

  // The tag, 0 to 41.
  std::size_t tag() const { return v.index(); }
  // The output name of the step, whatever the alternative.
  const std::optional<std::string>& name() const;
  std::optional<std::string>& name();

  template <class R>
  const R* get_if() const { return std::get_if<R>(&v); }
  template <class R>
  R* get_if() { return std::get_if<R>(&v); }

  friend bool operator==(const TransformSpec&, const TransformSpec&) = default;
};

// ---------------------------------------------------------------- defaults
// A record's defaults are its members' initialisers: a stored transform and a constructor
// call that leave a key out both keep them. A few defaults depend on other members; they
// are filled here, for the keys `left_out` names, by the JSON reader and the constructors
// alike.
using LeftOut = std::function<bool(std::string_view key)>;
inline void fill_left_out(auto&, const LeftOut&) {}
// A Glm's link: its family's canonical link.
void fill_left_out(GlmSpec& r, const LeftOut& left_out);

// A GLM family's three links, canonical first; the canonical one.
std::span<const GlmLink> glm_allowed_links(GlmFamily f);
GlmLink glm_canonical_link(GlmFamily f);

// "bin", "bin_2d", ..., "data_aggregate"; panics on a tag above 41.
const char* transform_tag_name(std::size_t tag);
// The 42 tag names in tag order.
const std::vector<std::string_view>& transform_tag_names();
// The words of a Raster's aggregate: count, density, mean, sum, any (read at load, and by the
// constructor, against this one list).
const std::vector<std::string_view>& raster_aggregate_names();

// ---------------------------------------------------------------- JSON form
// One transform element (object or array form) from the text or a buffered value.
json::JResult<TransformSpec> read_transform(json::Src s);
// A JSON array of transforms; an empty array gives an empty list.
json::JResult<std::vector<TransformSpec>> read_transform_list(json::Src s);
// The object form of one transform, compact, appended to `out`.
void write_transform(std::string& out, const TransformSpec& t);
// A JSON array of transforms ("[...]"), compact.
void write_transform_list(std::string& out, const std::vector<TransformSpec>& list);
// A whole text holding one JSON array of transforms (only whitespace around it).
json::JResult<std::vector<TransformSpec>> vec_transform_spec_from_json_str(std::string_view text);

// ---------------------------------------------------------------- finiteness
// Name of the first member (in declaration order) holding a NaN or an infinity, nested
// values included ("bandwidth", "extent", "x_range", ...); none when every float is finite.
std::optional<std::string> first_non_finite_member(const TransformSpec& t);

// ---------------------------------------------------------------- debug texts
// Each appends the value's debug text ("Scott", "Fixed { value: 0.5 }", "Xy(320, 240)").
void append_debug(std::string& out, AggregateFn v);
void append_debug(std::string& out, SummaryErrorFn v);
void append_debug(std::string& out, ErrorExtentMethod v);
void append_debug(std::string& out, SwarmSide v);
void append_debug(std::string& out, SwarmOrient v);
void append_debug(std::string& out, LinkageMethod v);
void append_debug(std::string& out, DistanceMetric v);
void append_debug(std::string& out, LinkageAxis v);
void append_debug(std::string& out, FitOutput v);
void append_debug(std::string& out, const SmoothMethod& v);
void append_debug(std::string& out, const BandwidthSpec& v);
void append_debug(std::string& out, const KDepth& v);
void append_debug(std::string& out, LetterValueSortOp v);
void append_debug(std::string& out, LetterValueSortOrder v);
void append_debug(std::string& out, const LetterValueSort& v);
void append_debug(std::string& out, const ResolutionSpec& v);
void append_debug(std::string& out, const WhiskerExtent& v);
// "None" or "Some(...)".
void append_debug(std::string& out, const std::optional<AggregateFn>& v);
void append_debug(std::string& out, const std::optional<LetterValueSort>& v);
template <class T>
std::string debug_text(const T& v) {
  std::string s;
  append_debug(s, v);
  return s;
}

}  // namespace tvx::spec
