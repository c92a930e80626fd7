// Period columns read as times: pandas hands a column of periods over as 64-bit ordinals (an
// extension type, "pandas.period", whose metadata names the frequency), and a chart reads each
// period as the instant it starts, as pandas' .dt.to_timestamp() gives it.
#pragma once
#include <string>

#include "arrow/array.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

// The batch with each column of pandas periods as the timestamps (UTC, no zone) their periods
// start: in milliseconds for periods of a year, quarter, month, week, day, hour, minute, second
// or millisecond (each year's, quarter's or week's anchor as pandas reads it), in micro- or
// nanoseconds for periods of those units. The batch itself when it holds none. A frequency of
// other periods (business days) is refused, naming the column and the conversion.
struct PeriodRefused {
  std::string column, why;
};
Result<RecordBatch, PeriodRefused> with_periods_as_timestamps(const RecordBatch& batch);

}  // namespace tvx::arrow
