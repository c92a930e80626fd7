/*
 * Checks the parameters of statistical transforms and returns the first fault as a message, or
 * nothing. Each record type has its own check_record overload, and the voice tells whether a
 * constructor or a run is asking. A constructor gets the full set of checks; a run gets the part
 * that does not wait for the data, at times under another name. Faults found while converting an
 * argument are passed in and reported at a fixed place among the checks, so the order of the tests
 * decides which message appears when several things are wrong.
 */
#include "spec/transform_checks.hpp"

#include <cmath>
#include <set>

#include "json/number_text.hpp"

namespace tvx::spec {

namespace {

constexpr CheckVoice Ctor = CheckVoice::Constructor;

// NaN already fails the comparison; isfinite is needed to refuse positive infinity.
bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }
// Unlike positive_finite, this lets zero through.
bool non_negative_finite(double v) { return std::isfinite(v) && v >= 0.0; }

// Puts the speaker in front of the message: "Kde" and "n must be > 0" give "Kde: n must be > 0".
std::string said(const char* who, const std::string& what) { return std::string(who) + ": " + what; }

// The bandwidth check shared by Kde, Violin and Kde2D: a conversion fault of the constructor,
// else a fixed bandwidth that is not a positive finite number.
RecordFault check_bandwidth(const BandwidthSpec& b, const char* who, const RecordFault& conversion) {
  // A conversion fault comes first and is passed on unchanged, without adding the name.
  if (conversion) return conversion;
  // Only a fixed bandwidth carries a number to test; any other alternative passes.
  if (const auto* f = std::get_if<BandwidthSpec::Fixed>(&b.v); f && !positive_finite(f->value))
    return said(who, "numeric bandwidth must be a positive finite number");
  return std::nullopt;
}

}  // namespace

// insert reports false in second when the name is already there, so {"a", "b", "a"} is refused
// with 'a' in the message. The comparison is exact, and an empty list passes.
RecordFault check_distinct_groupby(const char* who, const StrList& groupby) {
  std::set<std::string> seen;
  for (const auto& g : groupby)
    if (!seen.insert(g).second) return said(who, "duplicate groupby field '" + g + "'");
  return std::nullopt;
}

// ---------------------------------------------------------------- distribution and density

RecordFault check_bin_2d_extents(const Bin2DSpec& r, const char* who) {
  // The loop holds pointers to the two optionals: *e asks whether an extent is set, (*e)->first
  // reaches its lower end, and the address tells which name to put in the message. An extent that
  // is not set passes.
  for (const auto* e : {&r.extent_x, &r.extent_y})
    if (*e && !(std::isfinite((*e)->first) && std::isfinite((*e)->second)))
      return said(who, std::string(e == &r.extent_x ? "extent_x" : "extent_y") + " must be (lo, hi) with both finite");
  return std::nullopt;
}

RecordFault check_record(const Bin2DSpec& r, CheckVoice v) {
  // The extents are tested through the shared function, which takes the speaker's name as an
  // argument.
  if (v == Ctor) return check_bin_2d_extents(r, "Bin2D");
  return std::nullopt;  // the kernel checks the extents once it has found the columns
}

// The tests of bw_adjust, n and bandwidth hold for both voices; field, extent and kernel are
// tested for a constructor only.
RecordFault check_record(const KdeSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion) {
  if (!positive_finite(r.bw_adjust)) return said("Kde", "bw_adjust must be a positive finite number");
  if (v == Ctor && r.field.empty()) return said("Kde", "field must be non-empty");
  if (r.n == 0) return said("Kde", "n must be > 0");
  if (auto f = check_bandwidth(r.bandwidth, "Kde", bandwidth_conversion)) return f;
  // The remaining tests belong to the constructor. A test that a run needs too must stand above
  // this line.
  if (v != Ctor) return std::nullopt;
  // The condition is stated positively and negated, and lo < hi is strict, so (0, 0) is refused as
  // well as (1, 0).
  if (r.extent && !(std::isfinite(r.extent->first) && std::isfinite(r.extent->second) &&
                    r.extent->first < r.extent->second))
    return said("Kde", "extent must be (lo, hi) with lo < hi and both finite");
  // Accepts the short and alternative spellings as they are; the check does not rewrite the name.
  // A new kernel name has to go into the message below too.
  static const std::set<std::string> kernels = {"gaussian", "epanechnikov", "epan", "tophat", "uniform", "cosine"};
  if (!kernels.count(r.kernel))
    return said("Kde", "unknown kernel '" + r.kernel +
                           "'; expected 'gaussian' | 'epanechnikov' | 'epan' | 'tophat' | 'uniform' | 'cosine'");
  return std::nullopt;
}

RecordFault check_record(const SummarySpec& r, CheckVoice v, const RecordFault& error_fn_conversion) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("Summary", "field must be non-empty");
  // Both ends are excluded: 0.95 passes, 0, 1 and 95 do not. Because the range test is negated,
  // NaN fails as well.
  if (!(r.ci > 0.0 && r.ci < 1.0)) return said("Summary", "ci must be in (0, 1)");
  // Must come before the next test, which reads error_fn, the member this conversion concerns.
  if (error_fn_conversion) return error_fn_conversion;
  // Zero resamples are accepted for the other error functions.
  if (r.error_fn == SummaryErrorFn::Ci && r.n_boot == 0)
    return said("Summary", "n_boot must be > 0 when error_fn='ci'");
  return check_distinct_groupby("Summary", r.groupby);
}

RecordFault check_record(const OutliersSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("Outliers", "field must be non-empty");
  // Zero is a valid extent here; negative numbers, NaN and infinity are not.
  if (!non_negative_finite(r.extent)) return said("Outliers", "extent must be a non-negative finite number");
  return std::nullopt;
}

RecordFault check_record(const ErrorExtentSpec& r, CheckVoice v, const RecordFault& method_conversion) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("ErrorExtent", "field must be non-empty");
  // Reported before r.method is read below, as in the check for Summary.
  if (method_conversion) return method_conversion;
  // n_boot matters only for the ci method, so 0 passes with any other.
  if (r.method == ErrorExtentMethod::Ci && r.n_boot == 0)
    return said("ErrorExtent", "n_boot must be > 0 when method='ci'");
  return check_distinct_groupby("ErrorExtent", r.groupby);
}

RecordFault check_record(const BoxStatsSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;
  if (r.field.empty()) return said("BoxStats", "field must be non-empty");
  // Repeated group names are reported ahead of a bad whisker extent.
  if (auto f = check_distinct_groupby("BoxStats", r.groupby)) return f;
  if (const auto* m = std::get_if<WhiskerExtent::MinMax>(&r.whisker_extent.v)) {
    // The alternative keeps the text as given, so its type alone does not prove that the word was
    // "min-max".
    if (m->text != "min-max") return said("BoxStats", "whisker_extent string must be 'min-max'; got '" + m->text + "'");
  } else if (const double k = std::get<WhiskerExtent::IqrMultiplier>(r.whisker_extent.v).value;
             !non_negative_finite(k)) {
    // The multiplier is read in the condition above so that it can be quoted here: 1.5 and 0 pass,
    // -1 is refused.
    return said("BoxStats", "whisker_extent multiplier must be a non-negative finite number; got " + display_f64(k));
  }
  return std::nullopt;
}

// Has the same bandwidth tests as Kde, but all of them are for a constructor; a run returns at
// once.
RecordFault check_record(const ViolinSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion) {
  if (v != Ctor) return std::nullopt;
  if (!positive_finite(r.bw_adjust)) return said("Violin", "bw_adjust must be a positive finite number");
  if (r.field.empty()) return said("Violin", "field must be non-empty");
  if (r.n == 0) return said("Violin", "n must be > 0");
  if (!positive_finite(r.width)) return said("Violin", "width must be a positive finite number");
  if (auto f = check_bandwidth(r.bandwidth, "Violin", bandwidth_conversion)) return f;
  return check_distinct_groupby("Violin", r.groupby);
}

RecordFault check_record(const Kde2DSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion) {
  if (v != Ctor) {
    // A run is answered under the name "stat_kde_2d" and has only n tested.
    if (r.n == 0) return said("stat_kde_2d", "n must be > 0");
    return std::nullopt;
  }
  if (r.x.empty()) return said("Kde2D", "x must be non-empty");
  if (r.y.empty()) return said("Kde2D", "y must be non-empty");
  if (r.n == 0) return said("Kde2D", "n must be > 0");
  if (auto f = check_bandwidth(r.bandwidth, "Kde2D", bandwidth_conversion)) return f;
  // Finite values are tested first so that infinity or NaN gets its own message; the second test
  // then deals with order alone. Equal bounds are refused, so xmin 2 with xmax 2 fails.
  if (r.extent) {
    const auto& e = *r.extent;
    if (!(std::isfinite(e.xmin) && std::isfinite(e.xmax) && std::isfinite(e.ymin) && std::isfinite(e.ymax)))
      return said("Kde2D", "extent values must all be finite");
    if (!(e.xmin < e.xmax) || !(e.ymin < e.ymax))
      return said("Kde2D", "extent must satisfy xmin < xmax and ymin < ymax");
  }
  return std::nullopt;
}

RecordFault check_record(const ContourSpec& r, CheckVoice v) {
  // The same rule holds for both voices; only the name in the message changes.
  if (r.thresholds == 0) return said(v == Ctor ? "Contour" : "stat_contour", "thresholds must be > 0");
  return std::nullopt;
}

// Takes the speaker's name as an argument and looks at no other member, so it can be used apart
// from the constructor's check.
RecordFault check_qq_distribution(const QQSpec& r, const char* who) {
  if (r.distribution != "normal" && r.distribution != "uniform" && r.distribution != "exponential")
    return said(who, "unknown distribution '" + r.distribution + "'; expected normal|uniform|exponential");
  return std::nullopt;
}

RecordFault check_record(const QQSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;  // the kernel names the distribution it cannot draw once it has the data
  if (r.field.empty()) return said("QQ", "field must be non-empty");
  return check_qq_distribution(r, "QQ");
}

// Two steps: the name must be known, and "mean" and "sum" must also have a field to work on.
// "count", "density" and "any" pass without one.
RecordFault check_raster_aggregate(const RasterSpec& r, const char* who) {
  static const std::set<std::string> aggregates = {"count", "density", "mean", "sum", "any"};
  if (!aggregates.count(r.aggregate))
    return said(who, "unknown aggregate '" + r.aggregate + "'; expected 'count' | 'density' | 'mean' | 'sum' | 'any'");
  if ((r.aggregate == "mean" || r.aggregate == "sum") && !r.field)
    return said(who, "aggregate='" + r.aggregate + "' requires `field`");
  return std::nullopt;
}

RecordFault check_raster_resolution(const RasterSpec& r, const char* who) {
  // The three branches follow the alternatives of the resolution: a word, one number, or a width
  // and height. The last uses std::get, which would throw for an alternative not handled above it.
  if (const auto* named = std::get_if<ResolutionSpec::Named>(&r.resolution.v)) {
    if (named->text != "screen") return said(who, "resolution string must be 'screen'; got '" + named->text + "'");
  } else if (const auto* n = std::get_if<ResolutionSpec::Fixed>(&r.resolution.v)) {
    if (n->n == 0) return said(who, "resolution must be > 0");
  } else if (const auto& xy = std::get<ResolutionSpec::Xy>(r.resolution.v); xy.width == 0 || xy.height == 0) {
    // Either side being zero is enough, so 800 by 0 is refused.
    return said(who, "resolution must be > 0");
  }
  return std::nullopt;
}

RecordFault check_record(const RasterSpec& r, CheckVoice v, const RecordFault& resolution_conversion) {
  if (v != Ctor) return std::nullopt;  // the kernel checks aggregate and resolution after the columns
  if (r.x.empty()) return said("Raster", "x must be non-empty");
  if (r.y.empty()) return said("Raster", "y must be non-empty");
  if (auto f = check_raster_aggregate(r, "Raster")) return f;
  // Stands after the aggregate and before the resolution is looked into, so a failed conversion is
  // reported in place of any fault in the stored value.
  if (resolution_conversion) return resolution_conversion;
  return check_raster_resolution(r, "Raster");
}

RecordFault check_record(const HexSpec& r, CheckVoice v) {
  if (v != Ctor) return std::nullopt;  // the kernel's checks read the data (the bin size it derives)
  if (r.x.empty() || r.y.empty()) return said("Hex", "x and y fields must be non-empty");
  // A different list from the raster's, and a different rule below: here every aggregate other
  // than "count" needs a field.
  static const std::set<std::string> aggregates = {"count", "mean", "sum", "min", "max", "median", "std", "var"};
  if (!aggregates.count(r.aggregate))
    return said("Hex", "unknown aggregate '" + r.aggregate + "'; expected count|mean|sum|min|max|median|std|var");
  if (r.aggregate != "count" && !r.field) return said("Hex", "aggregate='" + r.aggregate + "' requires field");
  // A bin size that is not given passes.
  if (r.bin_size && !positive_finite(*r.bin_size)) return said("Hex", "bin_size must be a positive finite number");
  return std::nullopt;
}

RecordFault check_record(const SwarmSpec& r, CheckVoice v) {
  // Only the empty names depend on the voice. The two size tests below run for both, under the
  // same name "Swarm".
  if (v == Ctor && (r.category.empty() || r.value.empty()))
    return said("Swarm", "category and value fields must be non-empty");
  if (!positive_finite(r.point_size)) return said("Swarm", "point_size must be a positive finite number");
  // Spacing may be zero, while point_size above may not.
  if (!non_negative_finite(r.spacing)) return said("Swarm", "spacing must be a non-negative finite number");
  return std::nullopt;
}

RecordFault check_record(const LetterValueSpec& r, CheckVoice v, const RecordFault& k_depth_conversion) {
  if (v != Ctor) {
    // The one test a run makes; the constructor repeats it below under its own name.
    if (!non_negative_finite(r.outlier_threshold))
      return said("stat_letter_value", "outlier_threshold must be finite and >= 0");
    return std::nullopt;
  }
  if (r.value.empty()) return said("LetterValue", "value must be non-empty");
  if (!non_negative_finite(r.outlier_threshold)) return said("LetterValue", "outlier_threshold must be finite and >= 0");
  if (k_depth_conversion) return k_depth_conversion;
  // Applies to a depth given as a proportion, which must lie strictly between 0 and 1: 0.007
  // passes, 1 does not. Other ways of giving the depth are not tested here.
  if (const auto* p = std::get_if<KDepth::Proportion>(&r.k_depth.v); p && !(positive_finite(p->p) && p->p < 1.0))
    return said("LetterValue", "k_proportion must be in (0, 1)");
  return std::nullopt;
}

// The voice has no name because both get the same tests. Bandwidth and steps are optional, and a
// missing one passes.
RecordFault check_record(const DensityDataSpec& r, CheckVoice) {
  if (r.bandwidth && !positive_finite(*r.bandwidth))
    return said("DensityData", "bandwidth must be a positive finite number");
  if (r.steps && *r.steps == 0) return said("DensityData", "steps must be > 0");
  return std::nullopt;
}

// ---------------------------------------------------------------- the run

RecordFault check_for_run(const TransformSpec& t) {
  // The visit picks the overload for the record that t holds, so each alternative needs a
  // check_record or this does not compile. With two arguments passed, the overloads that take a
  // conversion fault rely on a default for it.
  return std::visit([](const auto& rec) { return check_record(rec, CheckVoice::Run); }, t.v);
}

}  // namespace tvx::spec
