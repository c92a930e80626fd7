// The eleven reductions of the aggregation transforms (mean, sum, count, min, max, median,
// variance, stdev, q1, q3, distinct): their names and `aggregate_fn_apply`, which turns a list
// of values into one value. Aggregate, DataAggregate, JoinAggregate and the smoother's x
// estimator all reduce through it.
#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "spec/transform_spec.hpp"

namespace tvx::transform {

using spec::AggregateFn;

// "mean", "sum", ..., "distinct": the JSON and Python spelling.
const char* aggregate_fn_name(AggregateFn fn);
// "Mean", "Sum", ..., "Distinct": the name shown in representations.
const char* aggregate_fn_display_name(AggregateFn fn);
// The Python spelling: the eleven names, case-sensitive, and "var" for variance (a stored
// "var", and another word other tools use, as "avg", is refused with the name it stands for).
std::optional<AggregateFn> aggregate_fn_from_python_name(std::string_view name);
// "mean|sum|count|min|max|median|variance|stdev|q1|q3|distinct"
const char* aggregate_fn_choices();

// The reduction of the values, taken as given (callers drop nulls and NaN first):
// - no value: 0 for count and distinct, NaN for the others (sum included);
// - sum adds from -0.0 in slice order; mean is that sum over n;
// - min / max fold with IEEE minNum / maxNum from +inf / -inf;
// - median, q1, q3 sort a copy ascending (stable) and interpolate linearly at 0.5, 0.25,
//   0.75: v[lo] + (h - lo) * (v[hi] - v[lo]) with h = p * (n - 1);
// - variance and stdev: sample statistics (divisor n - 1) from two sequential passes, NaN
//   for a single value;
// - distinct: the number of different values as group keys tell them apart (0.0 and -0.0 are
//   one value, and so are all NaN).
// Allocates only for the sorted copy (median, q1, q3) and the value keys (distinct).
double aggregate_fn_apply(AggregateFn fn, std::span<const double> values);

}  // namespace tvx::transform
