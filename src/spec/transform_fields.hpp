// Field tables of the transform records: one list per record of (JSON key, member,
// whether the key is required, reading hint), in declaration order. The JSON reader, the
// JSON writer and the finiteness check are all driven by these lists, and the Python
// transform classes name their parameters and representation entries by these keys.
//
//   fields(v, static_cast<const BinSpec*>(nullptr));  // calls v(key, &BinSpec::field, ...)
#pragma once
#include "spec/transform_spec.hpp"

namespace tvx::spec::fields_detail {

// Required: a missing key or element fails. Defaulted: a missing key or trailing element
// keeps the record's member default (none for optional members). A key the Python
// constructor takes as an optional argument is defaulted, its default the constructor's.
enum class Need : std::uint8_t { Required, Defaulted };
// Short names for the tables below, where the third argument of a v(...) call is one of these two.
// DescBuilder turns Req into Absent::Required and Def into Absent::Default, so changing one word
// here changes which documents are refused.
inline constexpr Need Req = Need::Required;
inline constexpr Need Def = Need::Defaulted;

// Reading hints where the member type alone does not fix the JSON kind.
enum class Hint : std::uint8_t {
  // The member type alone picks the reader. Table lines with only three arguments rely on the
  // visitor's own default, which is this value in DescBuilder.
  None,
  Usize,   // an unsigned size ("usize") rather than "u64"
  Array2,  // two numbers as "an array of length 2" rather than "a tuple of size 2"
  RasterAggregate,  // a word of raster_aggregate_names(), refused with the closest when none
};

// The null pointer argument only selects the overload and is not dereferenced. The order of the
// calls matters: it is the order in which keys are written, and key_left_out counts calls to find
// a key's position in the array form. A visitor must accept both the three-argument and the
// four-argument call.
template <class V>
void fields(V& v, const BinSpec*) {
  v("field", &BinSpec::field, Req);
  // The hint reaches the number inside an optional or a list, because reader_for passes it inward,
  // so an optional 64-bit member is read by opt(read_usize) and not by opt(read_u64).
  v("bin_count", &BinSpec::bin_count, Def, Hint::Usize);
  v("bin_width", &BinSpec::bin_width, Def);
  v("extent", &BinSpec::extent, Def);
  v("nice", &BinSpec::nice, Def);
  v("cumulative", &BinSpec::cumulative, Def);
  v("shared_extent", &BinSpec::shared_extent, Def);
  v("groupby", &BinSpec::groupby, Def);
  v("name", &BinSpec::name, Def);
}
// Unlike BinSpec, this table has no groupby, so a 2D binning record has no key for grouping. Only
// the two column keys are required, and the binning of each axis falls back to the member default.
template <class V>
void fields(V& v, const Bin2DSpec*) {
  v("x", &Bin2DSpec::x, Req);
  v("y", &Bin2DSpec::y, Req);
  v("bins_x", &Bin2DSpec::bins_x, Def);
  v("bins_y", &Bin2DSpec::bins_y, Def);
  v("extent_x", &Bin2DSpec::extent_x, Def);
  v("extent_y", &Bin2DSpec::extent_y, Def);
  v("cumulative", &Bin2DSpec::cumulative, Def);
  v("name", &Bin2DSpec::name, Def);
}
// In the array form n stands at position 3, after field, bandwidth and bw_adjust. A key inserted
// before it would shift the meaning of arrays already stored.
template <class V>
void fields(V& v, const KdeSpec*) {
  v("field", &KdeSpec::field, Req);
  v("bandwidth", &KdeSpec::bandwidth, Def);
  v("bw_adjust", &KdeSpec::bw_adjust, Def);
  v("n", &KdeSpec::n, Def, Hint::Usize);
  v("extent", &KdeSpec::extent, Def);
  v("cumulative", &KdeSpec::cumulative, Def);
  v("shared_extent", &KdeSpec::shared_extent, Def);
  v("kernel", &KdeSpec::kernel, Def);
  v("groupby", &KdeSpec::groupby, Def);
  v("name", &KdeSpec::name, Def);
}
template <class V>
void fields(V& v, const SmoothSpec*) {
  v("x", &SmoothSpec::x, Req);
  v("y", &SmoothSpec::y, Req);
  v("method", &SmoothSpec::method, Def);
  v("ci", &SmoothSpec::ci, Def);
  v("bandwidth", &SmoothSpec::bandwidth, Def);
  v("degree", &SmoothSpec::degree, Def);
  v("n", &SmoothSpec::n, Def, Hint::Usize);
  // The spelling matters to the writer: an unsigned 64-bit member under the key "seed" goes
  // through serialize_field_seed, while the same type under another key goes through
  // serialize_field_u64. Renaming the key would switch the path without a compile error.
  v("seed", &SmoothSpec::seed, Def);
  v("x_bins", &SmoothSpec::x_bins, Def, Hint::Usize);
  v("x_estimator", &SmoothSpec::x_estimator, Def);
  v("output", &SmoothSpec::output, Def);
  v("inject_zero_ref", &SmoothSpec::inject_zero_ref, Def);
  v("inject_metrics", &SmoothSpec::inject_metrics, Def);
  v("groupby", &SmoothSpec::groupby, Def);
  v("name", &SmoothSpec::name, Def);
  // Stands after name, at position 15 counted from 0. Moving it next to the other range settings
  // would shift name and the keys after the new place. Array2 changes only how the expected shape
  // is described; the value is still two numbers.
  v("x_range", &SmoothSpec::x_range, Def, Hint::Array2);
}
// The items of ops are records with tables of their own, further down. A missing ops key fails,
// while a missing groupby leaves the member default.
template <class V>
void fields(V& v, const AggregateSpec*) {
  v("ops", &AggregateSpec::ops, Req);
  v("groupby", &AggregateSpec::groupby, Def);
  v("name", &AggregateSpec::name, Def);
}
template <class V>
void fields(V& v, const SummarySpec*) {
  v("field", &SummarySpec::field, Req);
  v("groupby", &SummarySpec::groupby, Def);
  v("error_fn", &SummarySpec::error_fn, Def);
  v("ci", &SummarySpec::ci, Def);
  // Usize applies to n_boot only. The seed on the next line is read as a plain u64, so the two
  // unsigned keys report a bad number in different words.
  v("n_boot", &SummarySpec::n_boot, Def, Hint::Usize);
  v("seed", &SummarySpec::seed, Def);
  v("name", &SummarySpec::name, Def);
}
template <class V>
void fields(V& v, const OutliersSpec*) {
  v("field", &OutliersSpec::field, Req);
  v("groupby", &OutliersSpec::groupby, Def);
  v("extent", &OutliersSpec::extent, Def);
  v("name", &OutliersSpec::name, Def);
}
// Shares field, groupby, seed and n_boot with SummarySpec but in another order: here seed comes
// before n_boot, there after it. The two tables cannot be merged without changing the array form
// and the written key order of one of them.
template <class V>
void fields(V& v, const ErrorExtentSpec*) {
  v("field", &ErrorExtentSpec::field, Req);
  v("groupby", &ErrorExtentSpec::groupby, Def);
  v("method", &ErrorExtentSpec::method, Def);
  v("seed", &ErrorExtentSpec::seed, Def);
  v("n_boot", &ErrorExtentSpec::n_boot, Def, Hint::Usize);
  v("name", &ErrorExtentSpec::name, Def);
}
// The key whisker_extent differs from the extent key of OutliersSpec, so a value is not carried
// from one record to the other by copying its keys.
template <class V>
void fields(V& v, const BoxStatsSpec*) {
  v("field", &BoxStatsSpec::field, Req);
  v("groupby", &BoxStatsSpec::groupby, Def);
  v("whisker_extent", &BoxStatsSpec::whisker_extent, Def);
  v("name", &BoxStatsSpec::name, Def);
}
template <class V>
void fields(V& v, const ViolinSpec*) {
  v("field", &ViolinSpec::field, Req);
  v("groupby", &ViolinSpec::groupby, Def);
  v("bandwidth", &ViolinSpec::bandwidth, Def);
  v("bw_adjust", &ViolinSpec::bw_adjust, Def);
  v("n", &ViolinSpec::n, Def, Hint::Usize);
  v("width", &ViolinSpec::width, Def);
  v("name", &ViolinSpec::name, Def);
}
// There is no bw_adjust here, unlike KdeSpec and ViolinSpec, so n directly follows bandwidth, at
// position 3.
template <class V>
void fields(V& v, const Kde2DSpec*) {
  v("x", &Kde2DSpec::x, Req);
  v("y", &Kde2DSpec::y, Req);
  v("bandwidth", &Kde2DSpec::bandwidth, Def);
  v("n", &Kde2DSpec::n, Def, Hint::Usize);
  v("extent", &Kde2DSpec::extent, Def);
  v("groupby", &Kde2DSpec::groupby, Def);
  v("name", &Kde2DSpec::name, Def);
}
// No key is required, so an object holding nothing but its type tag reads as a record made of the
// member defaults. LinkageSpec, UnpivotSpec and IdentitySpec behave the same way.
template <class V>
void fields(V& v, const ContourSpec*) {
  v("thresholds", &ContourSpec::thresholds, Def);
  v("fill", &ContourSpec::fill, Def);
  v("smooth", &ContourSpec::smooth, Def);
  v("name", &ContourSpec::name, Def);
}
template <class V>
void fields(V& v, const QQSpec*) {
  v("field", &QQSpec::field, Req);
  v("distribution", &QQSpec::distribution, Def);
  v("dequantize", &QQSpec::dequantize, Def);
  v("emit_line", &QQSpec::emit_line, Def);
  v("seed", &QQSpec::seed, Def);
  v("name", &QQSpec::name, Def);
}
template <class V>
void fields(V& v, const LinkageSpec*) {
  v("method", &LinkageSpec::method, Def);
  v("metric", &LinkageSpec::metric, Def);
  v("axis", &LinkageSpec::axis, Def);
  v("z_score", &LinkageSpec::z_score, Def);
  v("standard_scale", &LinkageSpec::standard_scale, Def);
  v("name", &LinkageSpec::name, Def);
}
template <class V>
void fields(V& v, const RasterSpec*) {
  v("x", &RasterSpec::x, Req);
  v("y", &RasterSpec::y, Req);
  // The only hint that narrows the accepted values: a word outside raster_aggregate_names() is
  // refused while reading, before the checks of the run see the record.
  v("aggregate", &RasterSpec::aggregate, Def, Hint::RasterAggregate);
  v("field", &RasterSpec::field, Def);
  v("resolution", &RasterSpec::resolution, Def);
  v("min_count", &RasterSpec::min_count, Def);
  v("log_scale", &RasterSpec::log_scale, Def);
  v("name", &RasterSpec::name, Def);
}
template <class V>
void fields(V& v, const HexSpec*) {
  v("x", &HexSpec::x, Req);
  v("y", &HexSpec::y, Req);
  v("bin_size", &HexSpec::bin_size, Def);
  // Carries no hint, unlike the aggregate of RasterSpec, so the member type alone decides what is
  // accepted and the raster word list is not applied.
  v("aggregate", &HexSpec::aggregate, Def);
  v("field", &HexSpec::field, Def);
  v("name", &HexSpec::name, Def);
}
template <class V>
void fields(V& v, const SwarmSpec*) {
  v("category", &SwarmSpec::category, Req);
  v("value", &SwarmSpec::value, Req);
  v("point_size", &SwarmSpec::point_size, Def);
  v("spacing", &SwarmSpec::spacing, Def);
  v("side", &SwarmSpec::side, Def);
  v("orient", &SwarmSpec::orient, Def);
  v("dodge", &SwarmSpec::dodge, Def);
  v("name", &SwarmSpec::name, Def);
}
template <class V>
void fields(V& v, const UnpivotSpec*) {
  v("id_vars", &UnpivotSpec::id_vars, Def);
  v("value_vars", &UnpivotSpec::value_vars, Def);
  v("var_name", &UnpivotSpec::var_name, Def);
  v("value_name", &UnpivotSpec::value_name, Def);
  v("name", &UnpivotSpec::name, Def);
}
// The column to sort by is the only required key. The writer emits the rest in this order, with
// name last.
template <class V>
void fields(V& v, const ReorderSpec*) {
  v("by", &ReorderSpec::by, Req);
  v("drop_index", &ReorderSpec::drop_index, Def);
  v("from", &ReorderSpec::from, Def);
  v("name", &ReorderSpec::name, Def);
}
template <class V>
void fields(V& v, const ReferenceLineSpec*) {
  v("x_field", &ReferenceLineSpec::x_field, Req);
  v("y_field", &ReferenceLineSpec::y_field, Req);
  // Here x and y are not the column keys; x_field and y_field are, and those are required. Both x
  // and y are defaulted, so the table itself accepts a record that gives neither.
  v("x", &ReferenceLineSpec::x, Def);
  v("y", &ReferenceLineSpec::y, Def);
  v("name", &ReferenceLineSpec::name, Def);
}
template <class V>
void fields(V& v, const LetterValueSpec*) {
  v("value", &LetterValueSpec::value, Req);
  // The key is the singular group, not the groupby used by most of the other records.
  v("group", &LetterValueSpec::group, Def);
  v("k_depth", &LetterValueSpec::k_depth, Def);
  v("outlier_threshold", &LetterValueSpec::outlier_threshold, Def);
  v("name", &LetterValueSpec::name, Def);
  // Follows name, so in the array form it can be left off without touching the elements before it.
  v("sort", &LetterValueSpec::sort, Def);
}
template <class V>
void fields(V& v, const LogisticSpec*) {
  v("x", &LogisticSpec::x, Req);
  v("y", &LogisticSpec::y, Req);
  v("n_grid", &LogisticSpec::n_grid, Def, Hint::Usize);
  v("ci", &LogisticSpec::ci, Def);
  v("max_iter", &LogisticSpec::max_iter, Def, Hint::Usize);
  v("tol", &LogisticSpec::tol, Def);
  v("name", &LogisticSpec::name, Def);
}
// The table reads family and link independently of each other. Nothing here ties a link to a
// family, so a combination that makes no sense is not caught at this level.
template <class V>
void fields(V& v, const GlmSpec*) {
  v("x", &GlmSpec::x, Req);
  v("y", &GlmSpec::y, Req);
  v("family", &GlmSpec::family, Def);
  v("link", &GlmSpec::link, Def);
  v("n_grid", &GlmSpec::n_grid, Def, Hint::Usize);
  v("ci", &GlmSpec::ci, Def);
  v("max_iter", &GlmSpec::max_iter, Def, Hint::Usize);
  v("tol", &GlmSpec::tol, Def);
  v("name", &GlmSpec::name, Def);
}
template <class V>
void fields(V& v, const RobustSpec*) {
  v("x", &RobustSpec::x, Req);
  v("y", &RobustSpec::y, Req);
  v("n_grid", &RobustSpec::n_grid, Def, Hint::Usize);
  v("ci", &RobustSpec::ci, Def);
  v("huber_c", &RobustSpec::huber_c, Def);
  v("max_iter", &RobustSpec::max_iter, Def, Hint::Usize);
  v("tol", &RobustSpec::tol, Def);
  v("output", &RobustSpec::output, Def);
  v("inject_zero_ref", &RobustSpec::inject_zero_ref, Def);
  v("inject_metrics", &RobustSpec::inject_metrics, Def);
  v("name", &RobustSpec::name, Def);
  // Last in the table, as in SmoothSpec, and read with the same wording for its two numbers.
  v("x_range", &RobustSpec::x_range, Def, Hint::Array2);
}
template <class V>
void fields(V& v, const IdentitySpec*) {
  v("name", &IdentitySpec::name, Def);
}
template <class V>
void fields(V& v, const FilterSpec*) {
  v("predicate", &FilterSpec::predicate, Req);
  v("name", &FilterSpec::name, Def);
  // Follows name, so it is the trailing element of the array form and its absence keeps the member
  // default.
  v("param", &FilterSpec::param, Def);
}
template <class V>
void fields(V& v, const CalculateSpec*) {
  v("as_field", &CalculateSpec::as_field, Req);
  v("expr", &CalculateSpec::expr, Req);
  v("name", &CalculateSpec::name, Def);
}
template <class V>
void fields(V& v, const FoldSpec*) {
  v("fields", &FoldSpec::fields, Req);
  // The JSON key really ends in an underscore. The helper records at the end of this file use "as"
  // without one, so the two spellings must not be unified: each is what documents have to contain.
  v("as_", &FoldSpec::as_, Def);
  v("name", &FoldSpec::name, Def);
}
// Both field and value are required, and limit is read as a size. The name key stays at the end,
// after op.
template <class V>
void fields(V& v, const PivotSpec*) {
  v("field", &PivotSpec::field, Req);
  v("value", &PivotSpec::value, Req);
  v("groupby", &PivotSpec::groupby, Def);
  v("limit", &PivotSpec::limit, Def, Hint::Usize);
  v("op", &PivotSpec::op, Def);
  v("name", &PivotSpec::name, Def);
}
template <class V>
void fields(V& v, const JoinAggregateSpec*) {
  v("aggregates", &JoinAggregateSpec::aggregates, Req);
  v("groupby", &JoinAggregateSpec::groupby, Def);
  v("name", &JoinAggregateSpec::name, Def);
}
template <class V>
void fields(V& v, const DataWindowSpec*) {
  v("ops", &DataWindowSpec::ops, Req);
  // This key precedes groupby, whereas DataStackSpec puts groupby first. The order differs from
  // record to record and has to be kept in each.
  v("sort", &DataWindowSpec::sort, Def);
  v("groupby", &DataWindowSpec::groupby, Def);
  v("frame", &DataWindowSpec::frame, Def);
  v("name", &DataWindowSpec::name, Def);
}
template <class V>
void fields(V& v, const DensityDataSpec*) {
  v("field", &DensityDataSpec::field, Req);
  v("bandwidth", &DensityDataSpec::bandwidth, Def);
  v("groupby", &DensityDataSpec::groupby, Def);
  v("extent", &DensityDataSpec::extent, Def);
  v("steps", &DensityDataSpec::steps, Def, Hint::Usize);
  v("cumulative", &DensityDataSpec::cumulative, Def);
  v("as_", &DensityDataSpec::as_, Def);
  v("name", &DensityDataSpec::name, Def);
}
template <class V>
void fields(V& v, const RegressionDataSpec*) {
  v("x", &RegressionDataSpec::x, Req);
  v("y", &RegressionDataSpec::y, Req);
  v("method", &RegressionDataSpec::method, Def);
  // Read as a size, so a negative order is refused by the reader and does not reach the record.
  v("order", &RegressionDataSpec::order, Def, Hint::Usize);
  v("groupby", &RegressionDataSpec::groupby, Def);
  v("as_", &RegressionDataSpec::as_, Def);
  v("name", &RegressionDataSpec::name, Def);
}
template <class V>
void fields(V& v, const LoessDataSpec*) {
  v("x", &LoessDataSpec::x, Req);
  v("y", &LoessDataSpec::y, Req);
  v("bandwidth", &LoessDataSpec::bandwidth, Def);
  v("groupby", &LoessDataSpec::groupby, Def);
  v("as_", &LoessDataSpec::as_, Def);
  v("name", &LoessDataSpec::name, Def);
}
template <class V>
void fields(V& v, const ImputeSpec*) {
  v("field", &ImputeSpec::field, Req);
  v("method", &ImputeSpec::method, Def);
  v("value", &ImputeSpec::value, Def);
  v("groupby", &ImputeSpec::groupby, Def);
  v("key", &ImputeSpec::key, Def);
  v("name", &ImputeSpec::name, Def);
}
template <class V>
void fields(V& v, const FlattenSpec*) {
  v("fields", &FlattenSpec::fields, Req);
  v("as_", &FlattenSpec::as_, Def);
  v("name", &FlattenSpec::name, Def);
}
template <class V>
void fields(V& v, const SampleSpec*) {
  // The size is required here, while in KdeSpec and its relatives n is defaulted: a record that
  // gives no n fails to read.
  v("n", &SampleSpec::n, Req, Hint::Usize);
  v("seed", &SampleSpec::seed, Def);
  v("name", &SampleSpec::name, Def);
}
template <class V>
void fields(V& v, const TopKSpec*) {
  // The count comes before the column, so the array form starts with the number. Both are
  // required.
  v("n", &TopKSpec::n, Req, Hint::Usize);
  v("field", &TopKSpec::field, Req);
  v("op", &TopKSpec::op, Def);
  v("sort", &TopKSpec::sort, Def);
  v("name", &TopKSpec::name, Def);
}
template <class V>
void fields(V& v, const DataStackSpec*) {
  v("field", &DataStackSpec::field, Req);
  v("groupby", &DataStackSpec::groupby, Def);
  v("sort", &DataStackSpec::sort, Def);
  v("as_", &DataStackSpec::as_, Def);
  v("offset", &DataStackSpec::offset, Def);
  v("name", &DataStackSpec::name, Def);
}
// Both field and unit are required. The as_ key is defaulted, so whatever an omitted output name
// means is settled after reading.
template <class V>
void fields(V& v, const TimeUnitSpec*) {
  v("field", &TimeUnitSpec::field, Req);
  v("unit", &TimeUnitSpec::unit, Req);
  v("utc", &TimeUnitSpec::utc, Def);
  v("as_", &TimeUnitSpec::as_, Def);
  v("name", &TimeUnitSpec::name, Def);
}
template <class V>
void fields(V& v, const DataBinSpec*) {
  v("field", &DataBinSpec::field, Req);
  v("as_", &DataBinSpec::as_, Def);
  v("maxbins", &DataBinSpec::maxbins, Def, Hint::Usize);
  v("step", &DataBinSpec::step, Def);
  v("nice", &DataBinSpec::nice, Def);
  v("name", &DataBinSpec::name, Def);
}
template <class V>
void fields(V& v, const DataAggregateSpec*) {
  v("aggregates", &DataAggregateSpec::aggregates, Req);
  v("groupby", &DataAggregateSpec::groupby, Def);
  v("name", &DataAggregateSpec::name, Def);
}
// A part of a transform, not a transform: it has no name key and no type tag. With three required
// keys, a partial entry fails the whole list that holds it.
template <class V>
void fields(V& v, const AggregateOp*) {
  v("field", &AggregateOp::field, Req);
  v("fn", &AggregateOp::fn, Req);
  v("as", &AggregateOp::as, Req);
}
// Has the same keys as AggregateOp but is a separate type, so it needs its own table; the lists of
// the two are read and written through separate overloads.
template <class V>
void fields(V& v, const AggSpec*) {
  v("field", &AggSpec::field, Req);
  v("fn", &AggSpec::fn, Req);
  v("as", &AggSpec::as, Req);
}
template <class V>
void fields(V& v, const WindowOp*) {
  v("op", &WindowOp::op, Req);
  // The one defaulted key standing between two required ones. In an object it may be left out, but
  // in the array form its place must be filled, because as is found at position 2.
  v("field", &WindowOp::field, Def);
  v("as", &WindowOp::as, Req);
  v("param", &WindowOp::param, Def);
}
// Both keys are required, so a sort given with an operation but no order is refused instead of
// getting a default direction.
template <class V>
void fields(V& v, const LetterValueSort*) {
  v("op", &LetterValueSort::op, Req);
  v("order", &LetterValueSort::order, Req);
}

}  // namespace tvx::spec::fields_detail
