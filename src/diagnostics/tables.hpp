// Intake and output of the metric functions: typed readers of Arrow array arguments, the
// feature matrix read from a table argument, cluster labels, metric names, and the result
// batches they hand back (non-nullable fields, empty metadata).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "arrow/array.hpp"
#include "arrow/group_key.hpp"
#include "base/result.hpp"
#include "spec/transform_spec.hpp"

namespace tvx::diag {

using spec::DistanceMetric;

// The values of a fixed-width array, read in place through its offset and length (copied
// only when the buffer is not aligned for T).
template <class T>
class ArrayValues {
 public:
  ArrayValues() = default;
  explicit ArrayValues(const arrow::ArrayData& a);
  // Values of its own (read from an array of another type).
  explicit ArrayValues(std::vector<T> values) : copy_(std::move(values)), view_(copy_) {}
  std::span<const T> span() const { return view_; }
  size_t size() const { return view_.size(); }
  const T& operator[](size_t i) const { return view_[i]; }

 private:
  std::vector<T> copy_;
  std::span<const T> view_;
  arrow::ArrayRef keep_;
};

// How a 64-bit integer array whose values pass 2^53 is read as doubles, where doubles no
// longer hold every integer and two of its values may round to one. Arrays within 2^53 are
// always read as their values.
enum class IntegerReading : std::uint8_t {
  Rounded,  // each value the double nearest it
  Order,    // the dense ranks of the values (0, 1, ...): their order and ties exactly, for
            // what reads only the order (ranks, Kendall's and Spearman's correlations)
  Spread,   // each value less the array's least, exact while the spread is below 2^53, for
            // what a common shift leaves alone (Pearson's correlation, covariance)
};

// "{name} must not contain nulls" (tested first), then "{name} must be Float64".
Result<ArrayValues<double>> read_float64_array(const arrow::ArrayRef& a, std::string_view name);
// The values of an array of any integer, float (Float16 too), decimal or Boolean type as
// Float64 (false 0, true 1), a Float64 array read in place: "{name} must not contain nulls"
// (tested first), then "{name} must hold numbers or Booleans, got {type}".
Result<ArrayValues<double>> read_number_array(const arrow::ArrayRef& a, std::string_view name,
                                              IntegerReading reading = IntegerReading::Rounded);
// The same with the checks the other way round: "{name} must hold numbers or Booleans, got
// {type}" (tested first), then "{name} must not contain nulls".
Result<ArrayValues<double>> read_float64_values(const arrow::ArrayRef& a, std::string_view name,
                                                IntegerReading reading = IntegerReading::Rounded);
// The values of an array of numbers, decimals or Booleans as an order reads them (integers
// past 2^53 by their dense ranks, IntegerReading::Order), a null as NaN: "{name} must hold
// numbers or Booleans, got {type}".
Result<std::vector<double>> read_order_values(const arrow::ArrayRef& a, std::string_view name);
// "y_true and {other} must be the same length ({} != {})".
Status<> check_same_length(size_t len_true, size_t len_other, std::string_view other);

// A table argument as the kernels see it: values row-major (row r, column c at r * n_cols + c).
struct FeatureMatrix {
  std::vector<double> data;
  size_t n_rows = 0;
  size_t n_cols = 0;
  std::vector<std::string> names;
};

// Column c as f64 values (a Float64 column read in place; every integer, float, decimal and
// Boolean column converted, false 0 and true 1): "Column {} must hold numbers or Booleans, got {}",
// then "Column {} must not contain nulls". The table readers below check every column this way.
Result<ArrayValues<double>> read_float64_column(const arrow::RecordBatch& batch, size_t c,
                                                IntegerReading reading = IntegerReading::Rounded);
Result<FeatureMatrix> feature_matrix_from_table(const arrow::RecordBatch& batch,
                                                IntegerReading reading = IntegerReading::Rounded);
// The same table straight into a column-major matrix, each column less its mean as it is
// copied (numeric::centre_on_mean: exact to rounding at any offset; columns on the worker
// pool), with the same checks.
Result<Eigen::MatrixXd> centred_columns_from_table(const arrow::RecordBatch& batch);

// Class or cluster labels of any type a group key reads (or decimals), one key per row: a
// number by its value whatever its type (a whole float, a Boolean as 0 or 1 and an unsigned integer below
// 2^63 as the signed integer they equal), a text by its text. "{name} must be of a type a group
// key reads (...), got {type}", "{name} must not contain nulls", "{name} must be whole numbers;
// got '{}'" (a float label that is none).
Result<std::vector<arrow::KeyValue>> read_label_keys(const arrow::ArrayRef& a, std::string_view name);
// Cluster labels as numbers that are equal exactly where the labels are (Int64 values copied,
// other labels numbered by read_label_keys' keys), with its messages under the name "labels".
Result<std::vector<int64_t>> read_labels(const arrow::ArrayRef& a);

// "Unknown distance metric '{}'; expected euclidean|manhattan|cosine|correlation|chebyshev".
Result<DistanceMetric> parse_distance_metric(std::string_view name);

// ---- result tables
using ColumnValues = std::variant<std::vector<double>, std::vector<int64_t>, std::vector<std::string>>;
struct ResultColumn {
  std::string name;
  ColumnValues values;
};
// Float64, Int64 and Utf8 columns of equal length; the error is the Arrow library's text.
Result<arrow::RecordBatch> build_result_batch(std::vector<ResultColumn> columns);
// A Float64 array without nulls.
arrow::ArrayRef float64_array(std::vector<double> values);
// Columns "dim_0", "dim_1", ... of a coordinate set.
Result<arrow::RecordBatch> dims_batch(std::vector<std::vector<double>> dims);
// The same of the columns of a matrix, whose arrays share it (no copy).
Result<arrow::RecordBatch> dims_batch(std::shared_ptr<const Eigen::MatrixXd> dims);

// Features by score, highest first ("feature", "score", "rank"), cut to top_k rows.
Result<arrow::RecordBatch> ranking_table(const std::vector<std::string>& names, const std::vector<double>& scores,
                                         std::optional<uint64_t> top_k);

// 1-based ranks, ties given the mean of their ranks; a NaN is ranked NaN, the other values
// among themselves.
std::vector<double> average_ranks(std::span<const double> values);

}  // namespace tvx::diag
