// The checks of the transform records, one function per record, each check with its message
// in one place.
//
// A record is made in two ways: by a Python constructor, which refuses a bad value at once
// (ValueError), or by the JSON reader of a chain, which takes the values as written and
// leaves them to the run. `check_record(rec, voice)` serves both: with `Constructor` it
// makes the constructor's checks in the constructor's order and words them with the class
// name ("Kde: n must be > 0"); with `Run` it makes the checks the dispatcher applies to a
// record before its kernel reads the batch, worded as the run reports them ("stat_kde_2d:
// n must be > 0"). A record a constructor accepted passes the `Run` checks, so kernels
// trust the record they are given.
//
// Where a kernel checks a value only after it has looked at the batch (the columns first),
// the check is a function of its own below, called by the record's check and by the kernel
// at its place, so that the order of the messages stays as it is.
//
// Some constructor arguments are converted before their check (a bandwidth text, an
// error-function name); a conversion that fails hands its message in as `conversion`, and
// it is reported at the place of that argument in the order.
#pragma once
#include <optional>
#include <string>

#include "spec/transform_spec.hpp"

namespace tvx::spec {

enum class CheckVoice : std::uint8_t { Constructor, Run };

// The message of the first check that fails, or none.
using RecordFault = std::optional<std::string>;

// Records whose checks are not written here have none.
template <class R>
RecordFault check_record(const R&, CheckVoice) {
  return std::nullopt;
}

// ---------------------------------------------------------------- distribution and density

RecordFault check_record(const Bin2DSpec& r, CheckVoice v);
RecordFault check_record(const KdeSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion = {});
RecordFault check_record(const SummarySpec& r, CheckVoice v, const RecordFault& error_fn_conversion = {});
RecordFault check_record(const OutliersSpec& r, CheckVoice v);
RecordFault check_record(const ErrorExtentSpec& r, CheckVoice v, const RecordFault& method_conversion = {});
RecordFault check_record(const BoxStatsSpec& r, CheckVoice v);
RecordFault check_record(const ViolinSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion = {});
RecordFault check_record(const Kde2DSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion = {});
RecordFault check_record(const ContourSpec& r, CheckVoice v);
RecordFault check_record(const QQSpec& r, CheckVoice v);
RecordFault check_record(const RasterSpec& r, CheckVoice v, const RecordFault& resolution_conversion = {});
RecordFault check_record(const HexSpec& r, CheckVoice v);
RecordFault check_record(const SwarmSpec& r, CheckVoice v);
RecordFault check_record(const LetterValueSpec& r, CheckVoice v, const RecordFault& k_depth_conversion = {});
RecordFault check_record(const DensityDataSpec& r, CheckVoice v);

// Checks a kernel makes at its own place in the run, once it has looked at the batch (its
// columns, its data); the constructor makes them too. `who` leads the message.
RecordFault check_bin_2d_extents(const Bin2DSpec& r, const char* who);
RecordFault check_qq_distribution(const QQSpec& r, const char* who);
RecordFault check_raster_aggregate(const RasterSpec& r, const char* who);
RecordFault check_raster_resolution(const RasterSpec& r, const char* who);

// The checks of one record held by a TransformSpec, in the voice of the run.
RecordFault check_for_run(const TransformSpec& t);

// "{who}: duplicate groupby field '{name}'" for the first name that repeats an earlier one.
RecordFault check_distinct_groupby(const char* who, const StrList& groupby);

}  // namespace tvx::spec
