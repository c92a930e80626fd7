/*
 * Tests the settings of a transform record and returns either nothing or the message for the first
 * fault it meets. The check_record overloads are chosen by record type, and the voice says whether
 * a constructor or a run is asking; that can change the name at the head of the message, the tests
 * applied, or both. Some tests are left to the kernels, which reach them once they have found
 * their columns. A fault met while converting an argument is passed in by the caller and handed
 * back unchanged at its place in the order. check_for_run is the way in for a run: it opens the
 * variant in a TransformSpec and dispatches on what it holds. A record with several faults reports
 * just one, so the order of the tests is part of the behaviour.
 */
#include "transform/record_checks.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "json/number_text.hpp"
#include "json/read.hpp"
#include "transform/regression/regression.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

// Short name for the constructor's voice; the checks below treat any other value as the run.
constexpr CheckVoice Ctor = CheckVoice::Constructor;

// NaN and both infinities fail isfinite, so a caller needs no separate test for them; zero fails
// too.
bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }
// Differs from positive_finite in accepting zero, for settings where zero is a usable value, such
// as a spacing.
bool non_negative_finite(double v) { return std::isfinite(v) && v >= 0.0; }

// Builds the "name: reason" form of the messages. `who` must not be null, since a std::string is
// made from it.
std::string said(const char* who, const std::string& what) { return std::string(who) + ": " + what; }

// The bandwidth check shared by Kde, Violin and Kde2D: a conversion fault of the constructor,
// else a fixed bandwidth that is not a positive finite number.
RecordFault check_bandwidth(const spec::BandwidthSpec& b, const char* who, const RecordFault& conversion) {
  // The conversion fault comes first, so a bandwidth that could not be converted is reported as
  // such and its value is not looked at. It already carries its full text and gets no prefix here.
  if (conversion) return conversion;
  // A bandwidth that holds some other alternative than Fixed passes, as there is no number to
  // test.
  if (const auto* f = std::get_if<spec::BandwidthSpec::Fixed>(&b.v); f && !positive_finite(f->value))
    return said(who, "numeric bandwidth must be a positive finite number");
  return std::nullopt;
}

// "{who}: duplicate groupby field '{name}'" for the first name that repeats an earlier one.
RecordFault check_distinct_groupby(const char* who, const spec::StrList& groupby) {
  // Holds the names met so far. For {"a", "b", "b", "a"} the third insert fails and 'b' is
  // reported; an empty list passes.
  std::set<std::string> seen;
  for (const auto& g : groupby)
    if (!seen.insert(g).second) return said(who, "duplicate groupby field '" + g + "'");
  return std::nullopt;
}

}  // namespace

// These three records are accepted in either voice. The overloads still have to exist for a record
// held in the variant, because std::visit in check_for_run must compile for each alternative.
RecordFault check_record(const spec::IdentitySpec&, CheckVoice) { return std::nullopt; }
RecordFault check_record(const spec::RegressionDataSpec&, CheckVoice) { return std::nullopt; }
RecordFault check_record(const spec::ImputeSpec&, CheckVoice) { return std::nullopt; }

namespace {
// A LOESS neighbourhood: a share of the points in (0, 1].
bool loess_share(double bandwidth) { return std::isfinite(bandwidth) && bandwidth > 0.0 && bandwidth <= 1.0; }
}  // namespace

RecordFault check_record(const spec::LoessDataSpec& r, CheckVoice v) {
  // The same range holds in both voices and just the name changes. A bandwidth of 1.0 passes,
  // while 0.0, 1.2 and NaN are refused.
  if (!loess_share(r.bandwidth))
    return said(v == Ctor ? "LoessData" : "data_loess", "bandwidth must be a finite value in (0, 1]");
  return std::nullopt;
}

RecordFault check_record(const spec::DataBinSpec& r, CheckVoice v) {
  const char* who = v == Ctor ? "DataBin" : "data_bin";
  // Both settings are optional and an unset one passes. With maxbins = 0 and step = -1 the message
  // is about maxbins, as it is tested first.
  if (r.maxbins && *r.maxbins == 0) return said(who, "maxbins must be > 0");
  if (r.step && !positive_finite(*r.step)) return said(who, "step must be a positive finite number");
  return std::nullopt;
}

// ---------------------------------------------------------------- distribution and density

RecordFault check_bin_2d_extents(const spec::Bin2DSpec& r, const char* who) {
  // Walks over the addresses of the two optionals, so that comparing the pointer with &r.extent_x
  // tells which name to put in the message. An unset extent is skipped.
  for (const auto* e : {&r.extent_x, &r.extent_y})
    if (*e && !(std::isfinite((*e)->first) && std::isfinite((*e)->second)))
      return said(who, std::string(e == &r.extent_x ? "extent_x" : "extent_y") + " must be (lo, hi) with both finite");
  return std::nullopt;
}

RecordFault check_record(const spec::Bin2DSpec& r, CheckVoice v) {
  if (v == Ctor) return check_bin_2d_extents(r, "Bin2D");
  return std::nullopt;  // the kernel checks the extents once it has found the columns
}

// Takes part in both voices: bw_adjust, n and the bandwidth are tested for a run as well, under
// the same name "Kde", while the field, extent and kernel are tested for the constructor alone.
RecordFault check_record(const spec::KdeSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion) {
  if (!positive_finite(r.bw_adjust)) return said("Kde", "bw_adjust must be a positive finite number");
  if (v == Ctor && r.field.empty()) return said("Kde", "field must be non-empty");
  if (r.n == 0) return said("Kde", "n must be > 0");
  if (auto f = check_bandwidth(r.bandwidth, "Kde", bandwidth_conversion)) return f;
  // Ends the tests shared with the run; what follows applies to the constructor. Moving a test
  // across this line changes whether a run refuses the record.
  if (v != Ctor) return std::nullopt;
  // The comparison is strict, so (2, 2) is refused along with (3, 1). Finiteness needs its own
  // test because (0, infinity) would satisfy lo < hi.
  if (r.extent && !(std::isfinite(r.extent->first) && std::isfinite(r.extent->second) &&
                    r.extent->first < r.extent->second))
    return said("Kde", "extent must be (lo, hi) with lo < hi and both finite");
  // Built once, on the first call that gets here. The accepted names are written three times, in
  // this set, in the message and in the word list for the closest match, and the three must change
  // together.
  static const std::set<std::string> kernels = {"gaussian", "epanechnikov", "epan", "tophat", "uniform", "cosine"};
  if (!kernels.count(r.kernel))
    return said("Kde", "unknown kernel '" + r.kernel +
                           "'; expected 'gaussian' | 'epanechnikov' | 'epan' | 'tophat' | 'uniform' | 'cosine'" +
                           json::closest_word_note_in(r.kernel, "gaussian epanechnikov epan tophat uniform cosine"));
  return std::nullopt;
}

RecordFault check_record(const spec::SummarySpec& r, CheckVoice v, const RecordFault& error_fn_conversion) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("Summary", "field must be non-empty");
  // Written as a negated range so that NaN, for which both comparisons are false, is refused. The
  // bounds are excluded: 0.95 passes, 1.0 does not.
  if (!(r.ci > 0.0 && r.ci < 1.0)) return said("Summary", "ci must be in (0, 1)");
  // Comes before error_fn is read, so a failed conversion is reported instead of a complaint about
  // n_boot.
  if (error_fn_conversion) return error_fn_conversion;
  // A zero n_boot matters for the Ci choice alone; with another error_fn it passes.
  if (r.error_fn == spec::SummaryErrorFn::Ci && r.n_boot == 0)
    return said("Summary", "n_boot must be > 0 when error_fn='ci'");
  return check_distinct_groupby("Summary", r.groupby);
}

RecordFault check_record(const spec::OutliersSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("Outliers", "field must be non-empty");
  // An extent of zero is accepted; negative, infinite and NaN values are not.
  if (!non_negative_finite(r.extent)) return said("Outliers", "extent must be a non-negative finite number");
  return std::nullopt;
}

RecordFault check_record(const spec::ErrorExtentSpec& r, CheckVoice v, const RecordFault& method_conversion) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("ErrorExtent", "field must be non-empty");
  // As in the Summary check, the conversion fault must precede the test that reads the converted
  // value, here r.method.
  if (method_conversion) return method_conversion;
  if (r.method == spec::ErrorExtentMethod::Ci && r.n_boot == 0)
    return said("ErrorExtent", "n_boot must be > 0 when method='ci'");
  return check_distinct_groupby("ErrorExtent", r.groupby);
}

RecordFault check_record(const spec::BoxStatsSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("BoxStats", "field must be non-empty");
  if (auto f = check_distinct_groupby("BoxStats", r.groupby)) return f;
  // The extent is either a text or a multiplier. The text alternative can hold any string, so its
  // content is compared here rather than taken for granted.
  if (const auto* m = std::get_if<spec::WhiskerExtent::MinMax>(&r.whisker_extent.v)) {
    if (m->text != "min-max") return said("BoxStats", "whisker_extent string must be 'min-max'; got '" + m->text + "'");
  } else if (const double k = std::get<spec::WhiskerExtent::IqrMultiplier>(r.whisker_extent.v).value;
             !non_negative_finite(k)) {
    return said("BoxStats", "whisker_extent multiplier must be a non-negative finite number; got " + message_number(k));
  }
  return std::nullopt;
}

RecordFault check_record(const spec::ViolinSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion) {
  // A run passes this record untested, unlike Kde, whose bandwidth settings are tested in both
  // voices.
  if (v != Ctor) return std::nullopt;
  if (!positive_finite(r.bw_adjust)) return said("Violin", "bw_adjust must be a positive finite number");
  if (r.field.empty()) return said("Violin", "field must be non-empty");
  if (r.n == 0) return said("Violin", "n must be > 0");
  if (!positive_finite(r.width)) return said("Violin", "width must be a positive finite number");
  // The bandwidth follows the plain numbers, so a width of 0 is reported ahead of a bandwidth that
  // could not be converted.
  if (auto f = check_bandwidth(r.bandwidth, "Violin", bandwidth_conversion)) return f;
  return check_distinct_groupby("Violin", r.groupby);
}

RecordFault check_record(const spec::Kde2DSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion) {
  // A run tests n alone and names the kernel in the message. The constructor repeats that test
  // further down under its own name, after x and y.
  if (v != Ctor) {
    if (r.n == 0) return said("stat_kde_2d", "n must be > 0");
    return std::nullopt;
  }
  if (r.x.empty()) return said("Kde2D", "x must be non-empty");
  if (r.y.empty()) return said("Kde2D", "y must be non-empty");
  if (r.n == 0) return said("Kde2D", "n must be > 0");
  if (auto f = check_bandwidth(r.bandwidth, "Kde2D", bandwidth_conversion)) return f;
  if (r.extent) {
    const auto& e = *r.extent;
    // All four values are tested for finiteness before their order, since an infinite xmax would
    // satisfy xmin < xmax. NaN also gets this message rather than the one about order.
    if (!(std::isfinite(e.xmin) && std::isfinite(e.xmax) && std::isfinite(e.ymin) && std::isfinite(e.ymax)))
      return said("Kde2D", "extent values must all be finite");
    // Both axes must have a positive span: x from 0 to 1 with y from 2 to 2 is refused.
    if (!(e.xmin < e.xmax) || !(e.ymin < e.ymax))
      return said("Kde2D", "extent must satisfy xmin < xmax and ymin < ymax");
  }
  return std::nullopt;
}

RecordFault check_record(const spec::ContourSpec& r, CheckVoice v) {
  // Zero thresholds are refused in both voices; the voice just selects the name.
  if (r.thresholds == 0) return said(v == Ctor ? "Contour" : "stat_contour", "thresholds must be > 0");
  return std::nullopt;
}

// Taking the name as an argument keeps this test free of the voice, so a caller other than the
// constructor can report the same fault under its own name. The match is exact, so "Normal" is
// refused.
RecordFault check_qq_distribution(const spec::QQSpec& r, const char* who) {
  if (r.distribution != "normal" && r.distribution != "uniform" && r.distribution != "exponential")
    return said(who, "unknown distribution '" + r.distribution + "'; expected normal|uniform|exponential" +
                         json::closest_word_note_in(r.distribution, "normal uniform exponential"));
  return std::nullopt;
}

RecordFault check_record(const spec::QQSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;  // the kernel names the distribution it cannot draw once it has the data
  if (r.field.empty()) return said("QQ", "field must be non-empty");
  return check_qq_distribution(r, "QQ");
}

RecordFault check_raster_aggregate(const spec::RasterSpec& r, const char* who) {
  // Membership is decided by this shared list, but the message and the closest-word list are
  // spelled out below. A name added to the shared list has to be added to those two texts as well.
  const auto& aggregates = spec::raster_aggregate_names();
  if (std::find(aggregates.begin(), aggregates.end(), r.aggregate) == aggregates.end())
    return said(who, "unknown aggregate '" + r.aggregate + "'; expected 'count' | 'density' | 'mean' | 'sum' | 'any'" +
                         json::closest_word_note_in(r.aggregate, "count density mean sum any"));
  // Mean and sum need values to work on, so the field must be set. The other aggregates pass
  // without one.
  if ((r.aggregate == "mean" || r.aggregate == "sum") && !r.field)
    return said(who, "aggregate='" + r.aggregate + "' requires `field`");
  return std::nullopt;
}

RecordFault check_raster_resolution(const spec::RasterSpec& r, const char* who) {
  // Three alternatives are told apart in turn: a word, one number, or a width and height. The last
  // is fetched with std::get, which throws for anything else, so a fourth alternative would need a
  // branch above it.
  if (const auto* named = std::get_if<spec::ResolutionSpec::Named>(&r.resolution.v)) {
    if (named->text != "screen") return said(who, "resolution string must be 'screen'; got '" + named->text + "'");
  } else if (const auto* n = std::get_if<spec::ResolutionSpec::Fixed>(&r.resolution.v)) {
    if (n->n == 0) return said(who, "resolution must be > 0");
  } else if (const auto& xy = std::get<spec::ResolutionSpec::Xy>(r.resolution.v); xy.width == 0 || xy.height == 0) {
    return said(who, "resolution must be > 0");
  }
  return std::nullopt;
}

RecordFault check_record(const spec::RasterSpec& r, CheckVoice v, const RecordFault& resolution_conversion) {
  if (v != Ctor) return std::nullopt;  // the kernel checks aggregate and resolution after the columns
  if (r.x.empty()) return said("Raster", "x must be non-empty");
  if (r.y.empty()) return said("Raster", "y must be non-empty");
  if (auto f = check_raster_aggregate(r, "Raster")) return f;
  // Stands between the two helpers because the second reads r.resolution, the value this
  // conversion was to supply. A bad aggregate is still reported first.
  if (resolution_conversion) return resolution_conversion;
  return check_raster_resolution(r, "Raster");
}

// Takes the voice rather than a name because the two voices differ in wording as well as prefix:
// the constructor lists the choices with bars, the run with slashes. A change to the set must
// reach both messages and both closest-word lists.
RecordFault check_hex_aggregate(const spec::HexSpec& r, CheckVoice v) {
  static const std::set<std::string> aggregates = {"count", "mean", "sum", "min", "max", "median", "std", "var"};
  if (!aggregates.count(r.aggregate)) {
    if (v == Ctor)
      return said("Hex", "unknown aggregate '" + r.aggregate + "'; expected count|mean|sum|min|max|median|std|var" +
                             json::closest_word_note_in(r.aggregate, "count mean sum min max median std var"));
    return said("stat_hex",
                "unknown aggregate '" + r.aggregate + "'; expected one of count/mean/sum/min/max/median/std/var" +
                    json::closest_word_note_in(r.aggregate, "count mean sum min max median std var"));
  }
  // Everything but a count works on a column, so "median" with no field set is refused while
  // "count" passes.
  if (r.aggregate != "count" && !r.field)
    return v == Ctor ? said("Hex", "aggregate='" + r.aggregate + "' requires field")
                     : said("stat_hex", "aggregate='" + r.aggregate + "' requires `field`");
  return std::nullopt;
}

RecordFault check_record(const spec::HexSpec& r, CheckVoice v) {
  // The kernel checks the aggregate once it has found x and y, and the bin size it uses,
  // which it may derive from the data.
  if (v != Ctor) return std::nullopt;
  if (r.x.empty() || r.y.empty()) return said("Hex", "x and y fields must be non-empty");
  if (auto f = check_hex_aggregate(r, v)) return f;
  // An unset bin size passes, leaving the kernel to derive one; a size given as 0 is refused
  // instead of being read as unset.
  if (r.bin_size && !positive_finite(*r.bin_size)) return said("Hex", "bin_size must be a positive finite number");
  return std::nullopt;
}

RecordFault check_record(const spec::SwarmSpec& r, CheckVoice v) {
  // Empty names are refused for the constructor alone, whereas the two size tests below apply to a
  // run too and keep the name "Swarm".
  if (v == Ctor && (r.category.empty() || r.value.empty()))
    return said("Swarm", "category and value fields must be non-empty");
  if (!positive_finite(r.point_size)) return said("Swarm", "point_size must be a positive finite number");
  if (!non_negative_finite(r.spacing)) return said("Swarm", "spacing must be a non-negative finite number");
  return std::nullopt;
}

RecordFault check_record(const spec::LetterValueSpec& r, CheckVoice v, const RecordFault& k_depth_conversion) {
  // A run tests the threshold and nothing else. The constructor makes the same test under its own
  // name, after the value field.
  if (v != Ctor) {
    if (!non_negative_finite(r.outlier_threshold))
      return said("stat_letter_value", "outlier_threshold must be finite and >= 0");
    return std::nullopt;
  }
  if (r.value.empty()) return said("LetterValue", "value must be non-empty");
  if (!non_negative_finite(r.outlier_threshold)) return said("LetterValue", "outlier_threshold must be finite and >= 0");
  if (k_depth_conversion) return k_depth_conversion;
  // A proportion lies strictly between 0 and 1: 0.01 passes, 0 and 1 are refused. Other kinds of
  // depth are not tested here.
  if (const auto* p = std::get_if<spec::KDepth::Proportion>(&r.k_depth.v); p && !(positive_finite(p->p) && p->p < 1.0))
    return said("LetterValue", "k_proportion must be in (0, 1)");
  return std::nullopt;
}

// The voice is unnamed because it changes nothing: the same tests and the same name serve both. An
// unset bandwidth or step count passes.
RecordFault check_record(const spec::DensityDataSpec& r, CheckVoice) {
  if (r.bandwidth && !positive_finite(*r.bandwidth))
    return said("DensityData", "bandwidth must be a positive finite number");
  if (r.steps && *r.steps == 0) return said("DensityData", "steps must be > 0");
  return std::nullopt;
}

// ---------------------------------------------------------------- relational

RecordFault check_record(const spec::AggregateOp& r, CheckVoice v, const RecordFault& fn_conversion) {
  if (v != Ctor) return std::nullopt;
  if (r.as.empty()) return said("AggregateOp", "as_ must be non-empty");
  // Must come before the field test, which depends on r.fn having been converted.
  if (fn_conversion) return fn_conversion;
  // A count can do without a field, so an empty one passes for Count and is refused for the other
  // functions.
  if (r.field.empty() && r.fn != spec::AggregateFn::Count)
    return said("AggregateOp", "field must be non-empty (use \"*\" for count of all rows)");
  return std::nullopt;
}

RecordFault check_record(const spec::BinSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;  // the kernel reads an unset or zero count as Sturges' rule
  if (r.field.empty()) return said("Bin", "field must be non-empty");
  if (r.bin_count && *r.bin_count == 0) return said("Bin", "bin_count must be > 0");
  // The limit itself is allowed; kMaxBinCount + 1 is the first count refused. Zero was dealt with
  // on the line before, so a set count that gets past both lies in 1 to kMaxBinCount.
  if (r.bin_count && *r.bin_count > kMaxBinCount) return said("Bin", "bin_count must be <= " + std::to_string(kMaxBinCount));
  if (r.bin_width && !positive_finite(*r.bin_width)) return said("Bin", "bin_width must be a positive finite number");
  if (r.extent && !(std::isfinite(r.extent->first) && std::isfinite(r.extent->second) &&
                    r.extent->first < r.extent->second))
    return said("Bin", "extent must be (lo, hi) with lo < hi and both finite");
  return std::nullopt;
}

RecordFault check_record(const spec::AggregateSpec& r, CheckVoice v) {
  // An empty list of operations is refused in both voices, but repeated groupby names are looked
  // for in the constructor's voice alone.
  if (r.ops.empty()) return said(v == Ctor ? "Aggregate" : "stat_aggregate", "ops must be non-empty");
  if (v == Ctor) return check_distinct_groupby("Aggregate", r.groupby);
  return std::nullopt;
}

RecordFault check_record(const spec::UnpivotSpec& r, CheckVoice v) {
  if (v == Ctor && (r.var_name.empty() || r.value_name.empty()))
    return said("Unpivot", "var_name and value_name must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::ReorderSpec& r, CheckVoice v) {
  if (v == Ctor && r.by.empty()) return said("Reorder", "by must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::FoldSpec& r, CheckVoice v) {
  if (r.fields.empty()) return said(v == Ctor ? "DataFold" : "data_fold", "fields must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::PivotSpec& r, CheckVoice v) {
  // The choices text serves both as the list shown and as the words searched for a close match, so
  // those two cannot drift apart. It must still agree with what is_pivot_op accepts.
  if (!is_pivot_op(r.op))
    return said(v == Ctor ? "DataPivot" : "data_pivot",
                "unknown op '" + r.op + "'; expected " + pivot_op_choices() +
                    json::closest_word_note_in(r.op, pivot_op_choices()));
  return std::nullopt;
}

// The constructors of JoinAggregate, DataWindow and DataAggregate take no operations (those
// come through the JSON form), so only the run asks for them.
RecordFault check_record(const spec::JoinAggregateSpec& r, CheckVoice v) {
  if (v != Ctor && r.aggregates.empty()) return said("data_join_aggregate", "aggregates must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::DataWindowSpec& r, CheckVoice v) {
  if (v != Ctor && r.ops.empty()) return said("data_window", "ops must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::DataAggregateSpec& r, CheckVoice v) {
  if (v != Ctor && r.aggregates.empty()) return said("data_aggregate", "aggregates must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::FlattenSpec& r, CheckVoice v) {
  if (r.fields.empty()) return said(v == Ctor ? "Flatten" : "data_flatten", "fields must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::SampleSpec& r, CheckVoice v) {
  if (r.n == 0) return said(v == Ctor ? "Sample" : "data_sample", "n must be > 0");
  return std::nullopt;
}

RecordFault check_top_k_choices(const spec::TopKSpec& r, const char* who) {
  // The operation is tested before the sort, so a record with both wrong reports the operation.
  if (!is_top_k_op(r.op))
    return said(who, "unknown op '" + r.op + "'; expected " + top_k_op_choices() +
                         json::closest_word_note_in(r.op, top_k_op_choices()));
  if (!top_k_ascending(r.sort))
    return said(who, "unknown sort '" + r.sort + "'; expected ascending|asc|descending|desc" +
                         json::closest_word_note_in(r.sort, "ascending asc descending desc"));
  return std::nullopt;
}

RecordFault check_record(const spec::TopKSpec& r, CheckVoice v) {
  if (v == Ctor) return check_top_k_choices(r, "TopK");
  return std::nullopt;  // the kernel checks op and sort once it has found the column
}

RecordFault check_stack_offset(const spec::DataStackSpec& r, CheckVoice v) {
  // Leaves early for a known offset, so the closest-word search below runs just for one that is
  // going to be refused. A new offset must be added both here and to the choices text.
  if (r.offset == "zero" || r.offset == "normalize" || r.offset == "center") return std::nullopt;
  constexpr const char* choices = "\"zero\", \"normalize\", \"center\"";
  const std::string closest = json::closest_word_note_in(r.offset, choices);
  if (v == Ctor)
    return said("DataStack", "offset=" + debug_str(r.offset) + " is not valid. Expected one of " + choices + closest);
  return said("data_stack", "unknown offset " + debug_str(r.offset) + "; expected one of " + choices + closest);
}

RecordFault check_record(const spec::DataStackSpec& r, CheckVoice v) {
  // The kernel refuses an unknown offset when it comes to stack a group.
  if (v == Ctor) return check_stack_offset(r, v);
  return std::nullopt;
}

RecordFault check_time_unit(const spec::TimeUnitSpec& r, const char* who) {
  // The unit is judged by is_time_unit and the message is built from time_unit_choices, so this
  // code holds no list of its own to keep up to date.
  if (!is_time_unit(r.unit))
    return said(who, "unknown unit '" + r.unit + "'; expected " + time_unit_choices() +
                         json::closest_word_note_in(r.unit, time_unit_choices()));
  return std::nullopt;
}

RecordFault check_record(const spec::TimeUnitSpec& r, CheckVoice v) {
  if (v == Ctor) return check_time_unit(r, "TimeUnit");
  return std::nullopt;  // the kernel checks the unit once it has found the column
}

// ---------------------------------------------------------------- pipeline
// The kernels parse the expression, and report what they cannot read, themselves.

RecordFault check_record(const spec::FilterSpec& r, CheckVoice v) {
  if (v == Ctor && r.predicate.empty()) return said("DataFilter", "predicate must be non-empty");
  return std::nullopt;
}

RecordFault check_record(const spec::CalculateSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;
  // An empty expression is reported before an empty target name; whether the expression can be
  // parsed is not decided here.
  if (r.expr.empty()) return said("DataCalculate", "expr must be non-empty");
  if (r.as_field.empty()) return said("DataCalculate", "as_field must be non-empty");
  return std::nullopt;
}

// ---------------------------------------------------------------- regression, smoothing, clustering

RecordFault check_fit_ci(const std::optional<double>& ci, const char* who) {
  // An unset ci passes. For a set one, the negated range refuses NaN as well as 0 and 1.
  if (ci && !(*ci > 0.0 && *ci < 1.0)) return said(who, "ci must be in (0, 1)");
  return std::nullopt;
}

// The three conversion faults cover different settings, and each is returned before the first test
// that reads its setting: the method before the LOESS tests, the output before the test on
// inject_zero_ref.
RecordFault check_record(const spec::SmoothSpec& r, CheckVoice v, const RecordFault& method_conversion,
                         const RecordFault& x_estimator_conversion, const RecordFault& output_conversion) {
  if (v != Ctor) {
    // A chain read from JSON takes its values as written: the LOESS neighbourhood and degree
    // are refused here as the constructor refuses them.
    if (std::holds_alternative<spec::SmoothMethod::Loess>(r.method.v)) {
      if (!loess_share(r.bandwidth)) return said("stat_smooth", "LOESS bandwidth must be a finite value in (0, 1]");
      if (r.degree != 1 && r.degree != 2) return said("stat_smooth", "LOESS degree must be 1 or 2");
    }
    return std::nullopt;
  }
  if (r.x.empty() || r.y.empty()) return said("Smooth", "x and y must be non-empty");
  if (r.n == 0) return said("Smooth", "n must be > 0");
  if (auto f = check_fit_ci(r.ci, "Smooth")) return f;
  if (method_conversion) return method_conversion;
  // Bandwidth and degree are tested for LOESS alone, so a degree of 3 passes here when another
  // method is chosen. The run applies these same two limits above, and the two copies should be
  // kept in step.
  if (std::holds_alternative<spec::SmoothMethod::Loess>(r.method.v)) {
    if (!loess_share(r.bandwidth)) return said("Smooth", "LOESS bandwidth must be a finite value in (0, 1]");
    if (r.degree != 1 && r.degree != 2) return said("Smooth", "LOESS degree must be 1 or 2");
  }
  if (x_estimator_conversion) return x_estimator_conversion;
  if (output_conversion) return output_conversion;
  if (r.x_bins && *r.x_bins == 0) return said("Smooth", "x_bins must be > 0");
  // Asking for a zero reference is refused while the output is Fitted. This holds in the
  // constructor's voice; a run has returned by now.
  if (r.output == spec::FitOutput::Fitted && r.inject_zero_ref)
    return said("Smooth", "inject_zero_ref requires output='residuals'");
  return std::nullopt;
}

RecordFault check_record(const spec::LinkageSpec& r, CheckVoice v) {
  // The constructor takes both scalings; the run refuses them together.
  if (v != Ctor && r.z_score && r.standard_scale)
    return said("linkage", "z_score and standard_scale are mutually exclusive");
  return std::nullopt;
}

RecordFault check_record(const spec::ReferenceLineSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;
  if (r.x_field.empty() || r.y_field.empty()) return said("ReferenceLine", "x_field and y_field must be non-empty");
  // The four coordinates are tested for finiteness and nothing more, so a line whose two ends
  // coincide passes.
  for (double e : {r.x.first, r.x.second, r.y.first, r.y.second})
    if (!std::isfinite(e)) return said("ReferenceLine", "endpoint coordinates must be finite");
  return std::nullopt;
}

namespace {

// The checks Logistic, Glm and Robust share, in their order up to `tol`.
RecordFault check_fit_controls(const char* who, const std::string& x, const std::string& y, std::uint64_t n_grid,
                               std::uint64_t max_iter, double tol) {
  if (x.empty() || y.empty()) return said(who, "x and y must be non-empty");
  if (n_grid == 0) return said(who, "n_grid must be > 0");
  if (max_iter == 0) return said(who, "max_iter must be > 0");
  // The isfinite test is needed because NaN <= 0.0 is false, which would let NaN through the
  // second half.
  if (!std::isfinite(tol) || tol <= 0.0) return said(who, "tol must be finite and > 0");
  return std::nullopt;
}

}  // namespace

RecordFault check_record(const spec::LogisticSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;  // the kernel asks for the ci only when it draws the band
  if (auto f = check_fit_controls("Logistic", r.x, r.y, r.n_grid, r.max_iter, r.tol)) return f;
  return check_fit_ci(r.ci, "Logistic");
}

// The link test at the end runs in both voices; the tests before it belong to the constructor.
RecordFault check_record(const spec::GlmSpec& r, CheckVoice v, const RecordFault& family_or_link_conversion) {
  if (v == Ctor) {
    if (auto f = check_fit_controls("Glm", r.x, r.y, r.n_grid, r.max_iter, r.tol)) return f;
    if (auto f = check_fit_ci(r.ci, "Glm")) return f;
    // Has to precede glm_check_link, which takes the family and link that this conversion was to
    // supply.
    if (family_or_link_conversion) return family_or_link_conversion;
  }
  return glm_check_link(r.family, r.link);
}

RecordFault check_record(const spec::RobustSpec& r, CheckVoice v, const RecordFault& output_conversion) {
  if (v != Ctor) return std::nullopt;  // the kernel asks for the ci only when it draws the band
  if (auto f = check_fit_controls("Robust", r.x, r.y, r.n_grid, r.max_iter, r.tol)) return f;
  // Sits between the shared controls and the ci, so with both huber_c and ci out of range the
  // message is about huber_c.
  if (!std::isfinite(r.huber_c) || r.huber_c <= 0.0) return said("Robust", "huber_c must be finite and > 0");
  if (auto f = check_fit_ci(r.ci, "Robust")) return f;
  if (output_conversion) return output_conversion;
  // The same rule as in Smooth, and again placed after the output's conversion fault because it
  // reads r.output.
  if (r.output == spec::FitOutput::Fitted && r.inject_zero_ref)
    return said("Robust", "inject_zero_ref requires output='residuals'");
  return std::nullopt;
}

// ---------------------------------------------------------------- the run

RecordFault check_for_run(const spec::TransformSpec& t) {
  // Overload resolution on the held type picks the check. The call passes two arguments, so an
  // overload that also takes conversion faults can be reached this way just when those parameters
  // have defaults.
  return std::visit([](const auto& rec) { return check_record(rec, CheckVoice::Run); }, t.v);
}

}  // namespace tvx::transform
