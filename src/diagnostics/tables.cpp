/*
 * Carries data between Arrow arrays and the plain vectors and matrices that the diagnostics
 * compute on. Inward, number_values does the numeric conversion, and the readers around it add the
 * type and null errors, naming the argument or column; it does not report nulls itself, so its
 * callers must refuse or mask them. Labels take another path, through group keys, so that equal
 * numbers of different types become one label. Outward, vectors and matrix columns become Arrow
 * buffers without a copy, each buffer holding a shared owner that keeps its memory alive.
 */
#include "diagnostics/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "arrow/compute.hpp"
#include "arrow/decimal.hpp"
#include "arrow/group_key.hpp"
#include "arrow/type_visit.hpp"
#include "diagnostics/parallel.hpp"
#include "json/number_text.hpp"
#include "json/read.hpp"
#include "numeric/linalg.hpp"
#include "numeric/stats.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"

namespace tvx::diag {

// The view points straight into the Arrow buffer when that is aligned for T, and into a private
// copy otherwise. In the first case the array's memory must outlive this object. An empty array
// returns before its buffer is touched.
template <class T>
ArrayValues<T>::ArrayValues(const arrow::ArrayData& a) {
  const size_t n = static_cast<size_t>(a.length);
  if (n == 0) return;
  // The offset counts elements and the buffer is in bytes: an offset of 3 doubles starts 24 bytes
  // in.
  const uint8_t* base = a.buffers[1].data + a.offset * static_cast<int64_t>(sizeof(T));
  if (reinterpret_cast<uintptr_t>(base) % alignof(T) == 0) {
    view_ = std::span<const T>(reinterpret_cast<const T*>(base), n);
  } else {
    // Reading a T through a misaligned pointer is undefined, so the bytes are copied into storage
    // that is aligned.
    copy_.resize(n);
    std::memcpy(copy_.data(), base, n * sizeof(T));
    view_ = std::span<const T>(copy_.data(), n);
  }
}
// The constructor is defined in this source file, so other files can link against it only for the
// types instantiated here.
template class ArrayValues<double>;
template class ArrayValues<int64_t>;

namespace {

std::string named(std::string_view name, std::string_view rest) {
  std::string s(name);
  s += rest;
  return s;
}

// Whether a valid value of a 64-bit integer array lies past 2^53, where doubles no longer
// hold every integer (two of its values may round to one double).
template <class T>
bool passes_2_53(const arrow::ArrayData& a) {
  // The limit itself is exact as a double, so it does not count as past; 2^53 + 1 is the first
  // integer that rounds, to 2^53.
  constexpr T kLimit = T{1} << 53;
  for (int64_t i = 0; i < a.length; ++i) {
    const T v = a.value<T>(i);
    // Unsigned types need their own branch: -kLimit would wrap to a huge value and nearly every v
    // would compare as less.
    if constexpr (std::is_signed_v<T>) {
      // A null slot may hold leftover bytes, so a large value counts only when the slot is valid.
      if ((v > kLimit || v < -kLimit) && a.is_valid(i)) return true;
    } else {
      if (v > kLimit && a.is_valid(i)) return true;
    }
  }
  return false;
}

// The values of a 64-bit integer array past 2^53 as `reading` asks (nulls read as 0 here).
template <class T>
void wide_integer_values(const arrow::ArrayData& a, IntegerReading reading, std::vector<double>& values) {
  const auto n = static_cast<size_t>(a.length);
  if (reading == IntegerReading::Spread) {
    // Each value less the least, in exact integer arithmetic.
    bool any = false;
    T least = 0;
    for (size_t i = 0; i < n; ++i) {
      const auto r = static_cast<int64_t>(i);
      if (!a.is_valid(r)) continue;
      const T v = a.value<T>(r);
      if (!any || v < least) least = v;
      any = true;
    }
    for (size_t i = 0; i < n; ++i) {
      const auto r = static_cast<int64_t>(i);
      // The difference of two 64-bit values can overflow 64 bits, hence __int128. The values 2^53
      // + 1 and 2^53 + 3 become 0 and 2, where converting them first would lose their exact
      // distance.
      values[i] = a.is_valid(r) ? static_cast<double>(static_cast<__int128>(a.value<T>(r)) - least) : 0.0;
    }
    return;
  }
  // Order: the dense ranks of the values, which order and tie as the integers do.
  std::vector<std::pair<T, uint32_t>> sorted;
  sorted.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (a.is_valid(static_cast<int64_t>(i))) sorted.emplace_back(a.value<T>(static_cast<int64_t>(i)), static_cast<uint32_t>(i));
  // Sorting brings equal values together, so the rank rises only where the value changes: 2^53 +
  // 1, 2^53, 2^53 + 1 become 1, 0, 1.
  std::sort(sorted.begin(), sorted.end());
  double rank = 0.0;
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (k > 0 && sorted[k].first != sorted[k - 1].first) rank += 1.0;
    values[sorted[k].second] = rank;
  }
  for (size_t i = 0; i < n; ++i)
    if (!a.is_valid(static_cast<int64_t>(i))) values[i] = 0.0;
}

// The values of an array of numbers or Booleans as doubles (Float64 read in place; every
// integer, Float16, Float32 and decimal value converted, false 0, true 1); none for another
// type. A 64-bit integer array with values past 2^53 is read as `reading` asks.
std::optional<ArrayValues<double>> number_values(const arrow::ArrayData& a,
                                                 IntegerReading reading = IntegerReading::Rounded) {
  const arrow::TypeId id = a.type.id;
  if (id == arrow::TypeId::Float64) return ArrayValues<double>(a);
  const auto n = static_cast<size_t>(a.length);
  std::vector<double> values(n);
  if (arrow::is_numeric(id)) {
    arrow::visit_numeric(id, [&](auto tag) {
      using T = decltype(tag);
      // Only 64-bit integers can pass 2^53. When no valid value does, Order and Spread also use
      // the plain conversion below, which is then exact. A caller may therefore receive values,
      // ranks or differences, and can rely only on the order or the differences it asked for.
      if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
        if (reading != IntegerReading::Rounded && passes_2_53<T>(a)) {
          wide_integer_values<T>(a, reading, values);
          return;
        }
      }
      for (size_t i = 0; i < n; ++i) values[i] = static_cast<double>(a.value<T>(static_cast<int64_t>(i)));
    });
  } else if (id == arrow::TypeId::Float16) {
    for (size_t i = 0; i < n; ++i) values[i] = arrow::float_of_half(a.value<uint16_t>(static_cast<int64_t>(i)));
  } else if (id == arrow::TypeId::Boolean) {
    for (size_t i = 0; i < n; ++i) values[i] = a.bool_value(static_cast<int64_t>(i)) ? 1.0 : 0.0;
  } else if (arrow::is_decimal(id)) {
    for (size_t i = 0; i < n; ++i) values[i] = arrow::decimal_value_at(a, static_cast<int64_t>(i));
  } else {
    return std::nullopt;
  }
  return ArrayValues<double>(std::move(values));
}

constexpr const char* kNumbersOrBooleans = " must hold numbers or Booleans, got ";

}  // namespace

// The strict reader: it converts nothing, so integers and Booleans are refused as well as text.
Result<ArrayValues<double>> read_float64_array(const arrow::ArrayRef& a, std::string_view name) {
  if (a->null_count > 0) return err(named(name, " must not contain nulls"));
  if (a->type.id != arrow::TypeId::Float64) return err(named(name, " must be Float64"));
  return ArrayValues<double>(*a);
}

Result<ArrayValues<double>> read_number_array(const arrow::ArrayRef& a, std::string_view name,
                                              IntegerReading reading) {
  // Nulls are refused before any conversion, so an array that has nulls and also an unsupported
  // type is reported for its nulls.
  if (a->null_count > 0) return err(named(name, " must not contain nulls"));
  auto values = number_values(*a, reading);
  if (!values) return err(named(name, kNumbersOrBooleans + arrow::type_text(a->type)));
  return std::move(*values);
}

Result<ArrayValues<double>> read_float64_values(const arrow::ArrayRef& a, std::string_view name,
                                                IntegerReading reading) {
  // Here the type is judged first, the reverse of read_number_array: a text array with nulls is
  // reported for its type.
  auto values = number_values(*a, reading);
  if (!values) return err(named(name, kNumbersOrBooleans + arrow::type_text(a->type)));
  if (a->null_count > 0) return err(named(name, " must not contain nulls"));
  return std::move(*values);
}

// Nulls are accepted here and come out as NaN, which average_ranks leaves unranked. The values are
// copied because the view may lie on the Arrow buffer, which must not be written to.
Result<std::vector<double>> read_order_values(const arrow::ArrayRef& a, std::string_view name) {
  auto values = number_values(*a, IntegerReading::Order);
  if (!values) return err(named(name, kNumbersOrBooleans + arrow::type_text(a->type)));
  std::vector<double> out(values->span().begin(), values->span().end());
  if (a->null_count > 0)
    for (size_t i = 0; i < out.size(); ++i)
      if (!a->is_valid(static_cast<int64_t>(i))) out[i] = std::numeric_limits<double>::quiet_NaN();
  return out;
}

Status<> check_same_length(size_t len_true, size_t len_other, std::string_view other) {
  if (len_true == len_other) return ok();
  return err("y_true and " + std::string(other) + " must be the same length (" + std::to_string(len_true) +
             " != " + std::to_string(len_other) + ")");
}

Result<ArrayValues<double>> read_float64_column(const arrow::RecordBatch& batch, size_t c,
                                                IntegerReading reading) {
  const std::string& name = batch.schema->fields[c].name;
  const arrow::ArrayData& a = *batch.columns[c];
  auto values = number_values(a, reading);
  if (!values) return err("Column " + name + kNumbersOrBooleans + arrow::type_text(a.type));
  if (a.null_count > 0) return err("Column " + name + " must not contain nulls");
  return std::move(*values);
}

// Stores the table row by row: with 3 columns, row 2 of column 1 is at 2 * 3 + 1 = 7. The integer
// reading is decided column by column, so one column may hold ranks or differences while its
// neighbour holds plain values.
Result<FeatureMatrix> feature_matrix_from_table(const arrow::RecordBatch& batch, IntegerReading reading) {
  FeatureMatrix m;
  m.n_rows = static_cast<size_t>(batch.num_rows);
  m.n_cols = batch.columns.size();
  m.data.assign(m.n_rows * m.n_cols, 0.0);
  m.names.reserve(m.n_cols);
  for (size_t c = 0; c < m.n_cols; ++c) {
    m.names.push_back(batch.schema->fields[c].name);
    TVX_TRY_ASSIGN(const ArrayValues<double> v, read_float64_column(batch, c, reading));
    for (size_t r = 0; r < m.n_rows; ++r) m.data[r * m.n_cols + c] = v[r];
  }
  return m;
}

Result<Eigen::MatrixXd> centred_columns_from_table(const arrow::RecordBatch& batch) {
  const Eigen::Index n = static_cast<Eigen::Index>(batch.num_rows);
  // All columns are read before the parallel part, because a failed read returns from this
  // function, which a task cannot do. The tasks then share only read-only input, and each writes
  // one column, contiguous in Eigen's default column-major layout.
  std::vector<ArrayValues<double>> columns;
  columns.reserve(batch.columns.size());
  for (size_t c = 0; c < batch.columns.size(); ++c) {
    TVX_TRY_ASSIGN(ArrayValues<double> v, read_float64_column(batch, c));
    columns.push_back(std::move(v));
  }
  // Left unset here: each column's task writes its own column first.
  Eigen::MatrixXd x(n, static_cast<Eigen::Index>(columns.size()));
  parallel_for(columns.size(), 1, [&](size_t c, size_t) {
    numeric::centre_on_mean(columns[c].span().data(), x.col(static_cast<Eigen::Index>(c)).data(),
                            static_cast<size_t>(n));
  });
  return x;
}

Result<std::vector<arrow::KeyValue>> read_label_keys(const arrow::ArrayRef& given, std::string_view name) {
  // (a decimal label is the number it stands for)
  const arrow::ArrayRef a = arrow::is_decimal(given->type.id) ? arrow::decimal_as_float64(*given) : given;
  if (!transform::is_groupby_column_type(a->type))
    return err(named(name, " must be of a type a group key reads (" +
                               std::string(transform::groupby_supported_types_text()) + "), got " +
                               arrow::type_text(a->type)));
  std::vector<arrow::KeyValue> out;
  out.reserve(static_cast<size_t>(a->length));
  constexpr double kTwo63 = 9223372036854775808.0;
  for (int64_t r = 0; r < a->length; ++r) {
    arrow::KeyValue k = *arrow::group_key_value_at(*a, r);
    using Kind = arrow::KeyValue::Kind;
    if (k.kind == Kind::Null) return err(named(name, " must not contain nulls"));
    // A label is a class or cluster name: a number names it by its value, whatever its type.
    if (k.kind == Kind::Float) {
      const double x = k.as_f64();
      // NaN fails the first test and the infinities fail the range test. The upper bound is
      // exclusive because 2^63 does not fit int64_t, while -2^63 does; a cast outside that range
      // would be undefined. So 3.0 becomes the label 3 and 2.5 is an error.
      if (!(x == std::trunc(x)) || !(x >= -kTwo63 && x < kTwo63))
        return err(named(name, " must be whole numbers; got '" + message_number(x) + "'"));
      k = arrow::KeyValue::from_i64(static_cast<int64_t>(x));
    } else if (k.kind == Kind::UInt && k.as_u64() < (uint64_t{1} << 63)) {
      k = arrow::KeyValue::from_i64(static_cast<int64_t>(k.as_u64()));
    } else if (k.kind == Kind::Bool) {
      k = arrow::KeyValue::from_i64(k.as_bool() ? 1 : 0);
    }
    out.push_back(std::move(k));
  }
  return out;
}

Result<std::vector<int64_t>> read_labels(const arrow::ArrayRef& a) {
  // Int64 labels are returned with their own values, whereas those of other types are renumbered
  // below, even when they are numbers.
  if (a->type.id == arrow::TypeId::Int64) {
    if (a->null_count > 0) return err("labels must not contain nulls");
    ArrayValues<int64_t> v(*a);
    return std::vector<int64_t>(v.span().begin(), v.span().end());
  }
  TVX_TRY_ASSIGN(const std::vector<arrow::KeyValue> keys, read_label_keys(a, "labels"));
  // Each distinct label a number of its own (the scores ask only which rows share one).
  std::map<arrow::KeyValue, int64_t> number;
  std::vector<int64_t> out;
  out.reserve(keys.size());
  for (const arrow::KeyValue& k : keys) {
    // The size is read before the insertion, so a new key gets the next unused number, and a known
    // key keeps its own: "b", "a", "b" become 0, 1, 0.
    const auto it = number.try_emplace(k, static_cast<int64_t>(number.size())).first;
    out.push_back(it->second);
  }
  return out;
}

Result<DistanceMetric> parse_distance_metric(std::string_view name) {
  if (const auto metric = numeric::distance_metric_from_name(name)) return *metric;
  // The accepted names are spelled out twice here, in the message and in the hint, so a metric
  // added to distance_metric_from_name must be added to both.
  return err("Unknown distance metric '" + std::string(name) +
             "'; expected euclidean|manhattan|cosine|correlation|chebyshev" +
             json::closest_word_note_in(name, "euclidean manhattan cosine correlation chebyshev"));
}

namespace {

// A fixed-width array without nulls (no validity buffer) that takes over the values.
template <class T>
arrow::ArrayRef primitive_array(arrow::TypeId id, std::vector<T> values) {
  auto d = std::make_shared<arrow::ArrayData>();
  d->type = arrow::make_type(id);
  // The length is taken before the placeholder is pushed, so an empty array still reports 0
  // values.
  d->length = static_cast<int64_t>(values.size());
  if (values.empty()) values.push_back(T{});  // a values buffer is never a null pointer
  auto owner = std::make_shared<const std::vector<T>>(std::move(values));
  // The address is read before `owner` is moved into the buffer. Moving the shared_ptr does not
  // move the vector, so the address stays valid for as long as the buffer holds it.
  const auto* bytes = reinterpret_cast<const uint8_t*>(owner->data());
  d->buffers = {arrow::Buffer{}, arrow::Buffer{bytes, std::move(owner)}};
  return d;
}

}  // namespace

arrow::ArrayRef float64_array(std::vector<double> values) {
  return primitive_array(arrow::TypeId::Float64, std::move(values));
}

// Consumes the columns, moving numbers into their arrays and copying strings through a builder,
// whose failure ends the call. Fields are marked non-nullable, so a missing number has to be
// expressed as NaN.
Result<arrow::RecordBatch> build_result_batch(std::vector<ResultColumn> columns) {
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> arrays;
  int64_t rows = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    ResultColumn& c = columns[i];
    arrow::ArrayRef a;
    if (auto* f = std::get_if<std::vector<double>>(&c.values)) {
      a = primitive_array(arrow::TypeId::Float64, std::move(*f));
    } else if (auto* n = std::get_if<std::vector<int64_t>>(&c.values)) {
      a = primitive_array(arrow::TypeId::Int64, std::move(*n));
    } else {
      arrow::StringBuilder b;
      for (const auto& s : std::get<std::vector<std::string>>(c.values)) TVX_TRY(b.append(s));
      a = b.finish();
    }
    // The first column sets the row count, and a result without columns has 0 rows; callers should
    // pass columns of equal length.
    if (i == 0) rows = a->length;
    // The type is read from `a` before the next line moves it away.
    schema->fields.push_back(arrow::field(std::move(c.name), a->type, /*nullable=*/false));
    arrays.push_back(std::move(a));
  }
  return arrow::make_batch(std::move(schema), std::move(arrays), rows);
}

Result<arrow::RecordBatch> dims_batch(std::vector<std::vector<double>> dims) {
  std::vector<ResultColumn> cols;
  cols.reserve(dims.size());
  for (size_t j = 0; j < dims.size(); ++j) cols.push_back({"dim_" + std::to_string(j), std::move(dims[j])});
  return build_result_batch(std::move(cols));
}

// Exposes the matrix columns as arrays without copying. Each buffer shares ownership of the whole
// matrix, so keeping a single column alive keeps all of them in memory.
Result<arrow::RecordBatch> dims_batch(std::shared_ptr<const Eigen::MatrixXd> dims) {
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<arrow::ArrayRef> arrays;
  const int64_t rows = static_cast<int64_t>(dims->rows());
  for (Eigen::Index j = 0; j < dims->cols(); ++j) {
    // A matrix without rows may have no storage to point at, so float64_array supplies a non-null
    // buffer of length 0.
    if (rows == 0) {
      arrays.push_back(float64_array({}));
    } else {
      auto d = std::make_shared<arrow::ArrayData>();
      d->type = arrow::make_type(arrow::TypeId::Float64);
      d->length = rows;
      const auto* bytes = reinterpret_cast<const uint8_t*>(dims->col(j).data());
      d->buffers = {arrow::Buffer{}, arrow::Buffer{bytes, dims}};
      arrays.push_back(std::move(d));
    }
    schema->fields.push_back(arrow::field("dim_" + std::to_string(j), arrays.back()->type, /*nullable=*/false));
  }
  return arrow::make_batch(std::move(schema), std::move(arrays), rows);
}

Result<arrow::RecordBatch> ranking_table(const std::vector<std::string>& names, const std::vector<double>& scores,
                                         std::optional<uint64_t> top_k) {
  const std::vector<size_t> order = transform::indices_by_value_descending(scores);
  const size_t n = order.size();
  // A top_k above the number of features keeps them all, and 0 gives an empty table.
  const size_t k = (top_k && *top_k <= n) ? static_cast<size_t>(*top_k) : n;
  std::vector<std::string> feature;
  std::vector<double> score;
  std::vector<int64_t> rank;
  // Scores 0.2, 0.9, 0.5 with top_k = 2 list the second feature at rank 1 and the third at rank 2.
  // Rank is the position in that order, so tied scores still get different ranks.
  for (size_t i = 0; i < k; ++i) {
    feature.push_back(names[order[i]]);
    score.push_back(scores[order[i]]);
    rank.push_back(static_cast<int64_t>(i + 1));
  }
  return build_result_batch({{"feature", std::move(feature)}, {"score", std::move(score)}, {"rank", std::move(rank)}});
}

std::vector<double> average_ranks(std::span<const double> values) {
  // NaN is no number to rank: its rank is NaN, and the numbers are ranked among themselves.
  std::vector<double> numbers;
  // Position in `values` of each kept number, needed to put its rank back in the right place once
  // the NaNs are dropped.
  std::vector<size_t> at;
  for (size_t i = 0; i < values.size(); ++i)
    if (!std::isnan(values[i])) {
      numbers.push_back(values[i]);
      at.push_back(i);
    }
  const std::vector<size_t> order = transform::indices_by_value_ascending(numbers);
  const size_t n = order.size();
  std::vector<double> ranks(values.size(), std::numeric_limits<double>::quiet_NaN());
  size_t a = 0;
  while (a < n) {
    size_t b = a;
    while (b + 1 < n && numbers[order[b + 1]] == numbers[order[a]]) ++b;
    // Positions a to b hold one tied value and share the mean of their 1-based ranks. For 10, NaN,
    // 20, 10 the two tens get (1 + 2) / 2 = 1.5 and the result is 1.5, NaN, 3, 1.5.
    const double r = (static_cast<double>(a + 1) + static_cast<double>(b + 1)) * 0.5;
    for (size_t j = a; j <= b; ++j) ranks[at[order[j]]] = r;
    a = b + 1;
  }
  return ranks;
}

}  // namespace tvx::diag
