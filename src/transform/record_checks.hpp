// The checks of the transform records, one function per record, each check with its message
// in one place.
//
// A record is made in two ways: by a Python constructor, which refuses a bad value at once
// (ValueError), or by the JSON reader of a chain, which takes the values as written and
// leaves them to the run. `check_record(rec, voice)` serves both: with `Constructor` it
// makes the constructor's checks in the constructor's order and words them with the class
// name ("Kde: n must be > 0"); with `Run` it makes the checks the dispatcher applies to a
// record before its kernel reads the batch, worded as the run reports them ("stat_kde_2d:
// n must be > 0"); kernels trust the record they are given. The checks live beside the
// kernels because some read the kernels' own vocabularies (operation and unit names).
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

namespace tvx::transform {

enum class CheckVoice : std::uint8_t { Constructor, Run };

// The message of the first check that fails, or none.
using RecordFault = std::optional<std::string>;

// Every record has its function, so that the dispatcher's visit names each of them.
// Identity, RegressionData and Impute have no checks of their own (the finiteness of every
// float field is checked by the field tables; Impute's kernel names the method it cannot apply
// once it has found the column).
RecordFault check_record(const spec::IdentitySpec& r, CheckVoice v);
RecordFault check_record(const spec::RegressionDataSpec& r, CheckVoice v);
RecordFault check_record(const spec::LoessDataSpec& r, CheckVoice v);
RecordFault check_record(const spec::ImputeSpec& r, CheckVoice v);
RecordFault check_record(const spec::DataBinSpec& r, CheckVoice v);

// ---------------------------------------------------------------- distribution and density

RecordFault check_record(const spec::Bin2DSpec& r, CheckVoice v);
RecordFault check_record(const spec::KdeSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion = {});
RecordFault check_record(const spec::SummarySpec& r, CheckVoice v, const RecordFault& error_fn_conversion = {});
RecordFault check_record(const spec::OutliersSpec& r, CheckVoice v);
RecordFault check_record(const spec::ErrorExtentSpec& r, CheckVoice v, const RecordFault& method_conversion = {});
RecordFault check_record(const spec::BoxStatsSpec& r, CheckVoice v);
RecordFault check_record(const spec::ViolinSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion = {});
RecordFault check_record(const spec::Kde2DSpec& r, CheckVoice v, const RecordFault& bandwidth_conversion = {});
RecordFault check_record(const spec::ContourSpec& r, CheckVoice v);
RecordFault check_record(const spec::QQSpec& r, CheckVoice v);
RecordFault check_record(const spec::RasterSpec& r, CheckVoice v, const RecordFault& resolution_conversion = {});
RecordFault check_record(const spec::HexSpec& r, CheckVoice v);
RecordFault check_record(const spec::SwarmSpec& r, CheckVoice v);
RecordFault check_record(const spec::LetterValueSpec& r, CheckVoice v, const RecordFault& k_depth_conversion = {});
RecordFault check_record(const spec::DensityDataSpec& r, CheckVoice v);

// ---------------------------------------------------------------- relational

RecordFault check_record(const spec::AggregateOp& r, CheckVoice v, const RecordFault& fn_conversion = {});
RecordFault check_record(const spec::BinSpec& r, CheckVoice v);
RecordFault check_record(const spec::AggregateSpec& r, CheckVoice v);
RecordFault check_record(const spec::UnpivotSpec& r, CheckVoice v);
RecordFault check_record(const spec::ReorderSpec& r, CheckVoice v);
RecordFault check_record(const spec::FoldSpec& r, CheckVoice v);
RecordFault check_record(const spec::PivotSpec& r, CheckVoice v);
RecordFault check_record(const spec::JoinAggregateSpec& r, CheckVoice v);
RecordFault check_record(const spec::DataWindowSpec& r, CheckVoice v);
RecordFault check_record(const spec::DataAggregateSpec& r, CheckVoice v);
RecordFault check_record(const spec::FlattenSpec& r, CheckVoice v);
RecordFault check_record(const spec::SampleSpec& r, CheckVoice v);
RecordFault check_record(const spec::TopKSpec& r, CheckVoice v);
RecordFault check_record(const spec::DataStackSpec& r, CheckVoice v);
RecordFault check_record(const spec::TimeUnitSpec& r, CheckVoice v);

// ---------------------------------------------------------------- pipeline

RecordFault check_record(const spec::FilterSpec& r, CheckVoice v);
RecordFault check_record(const spec::CalculateSpec& r, CheckVoice v);

// ---------------------------------------------------------------- regression, smoothing, clustering

RecordFault check_record(const spec::SmoothSpec& r, CheckVoice v, const RecordFault& method_conversion = {},
                         const RecordFault& x_estimator_conversion = {}, const RecordFault& output_conversion = {});
RecordFault check_record(const spec::LinkageSpec& r, CheckVoice v);
RecordFault check_record(const spec::ReferenceLineSpec& r, CheckVoice v);
RecordFault check_record(const spec::LogisticSpec& r, CheckVoice v);
RecordFault check_record(const spec::GlmSpec& r, CheckVoice v, const RecordFault& family_or_link_conversion = {});
RecordFault check_record(const spec::RobustSpec& r, CheckVoice v, const RecordFault& output_conversion = {});

// Checks a kernel makes at its own place in the run, once it has looked at the batch (its
// columns, its data); the constructor makes them too. `who` leads the message.
RecordFault check_bin_2d_extents(const spec::Bin2DSpec& r, const char* who);
RecordFault check_qq_distribution(const spec::QQSpec& r, const char* who);
RecordFault check_raster_aggregate(const spec::RasterSpec& r, const char* who);
RecordFault check_raster_resolution(const spec::RasterSpec& r, const char* who);
// Hex's aggregate and DataStack's offset are worded differently by the constructor and by
// the run; both texts are here.
RecordFault check_hex_aggregate(const spec::HexSpec& r, CheckVoice v);
RecordFault check_stack_offset(const spec::DataStackSpec& r, CheckVoice v);
RecordFault check_top_k_choices(const spec::TopKSpec& r, const char* who);
RecordFault check_time_unit(const spec::TimeUnitSpec& r, const char* who);
// The confidence level of a fitted band, when one is asked for, in (0, 1).
RecordFault check_fit_ci(const std::optional<double>& ci, const char* who);

// The checks of the record a TransformSpec holds, in the voice of the run.
RecordFault check_for_run(const spec::TransformSpec& t);

}  // namespace tvx::transform
