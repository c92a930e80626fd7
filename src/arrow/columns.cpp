/*
 * Turns columns of a record batch into plain C++ vectors: optional doubles for numbers and times,
 * optional texts for labels, and the smallest and largest value of an array. The readers that take
 * a column name first look it up, then test its type, and give a ColumnError when either step
 * fails; the array readers beneath them pick a typed loop from the type id. A null row stays in
 * place as an absent entry, so entry i of a per-row result belongs to row i. Extents are scanned
 * straight from the value buffer, in parallel for long arrays. Calendar times read as categories
 * go through the category codes, because their text depends on the whole column.
 */
#include "arrow/columns.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "arrow/categories.hpp"
#include "arrow/number_text.hpp"
#include "arrow/time_text.hpp"
#include "arrow/type_visit.hpp"
#include "base/parallel.hpp"

namespace tvx::arrow {

std::string ColumnError::text() const {
  switch (kind) {
    case UnknownColumn: return "unknown column '" + column + "' referenced by an encoding";
    case UnsupportedDtype: return "column '" + column + "' has unsupported dtype: " + dtype;
  }
  // Reached only when kind holds neither enumerator; without it control could run off the end of a
  // function that must return a string.
  panic("ColumnError::text: unknown kind");
}

Result<ArrayRef, ColumnError> find_column(const RecordBatch& batch, std::string_view name) {
  ArrayRef c = batch.column_by_name(name);
  // The dtype is left empty, since there is no column to take one from and the message for this
  // kind doesn't use it.
  if (!c) return err(ColumnError{ColumnError::UnknownColumn, std::string(name), {}});
  return c;
}

static ColumnError unsupported(std::string_view name, const DataType& t, const char* suffix) {
  return ColumnError{ColumnError::UnsupportedDtype, std::string(name), type_text(t) + suffix + cast_hint(t)};
}

// ---------------------------------------------------------------- collectors

// One entry per row: conv of each valid value, absent for a null row.
template <class T, class F>
static auto collect(const ArrayData& a, F conv) {
  // The element type follows from what conv returns for a T, so the same loop yields doubles or
  // strings.
  std::vector<std::optional<decltype(conv(T{}))>> out;
  out.reserve(static_cast<size_t>(a.length));
  for (int64_t i = 0; i < a.length; ++i) {
    if (a.is_valid(i))
      out.emplace_back(conv(a.value<T>(i)));
    else
      out.emplace_back(std::nullopt);
  }
  return out;
}
template <class T>
static OptF64s collect_as_f64(const ArrayData& a) {
  return collect<T>(a, [](T v) { return static_cast<double>(v); });
}
template <class T>
static OptStrings collect_labels(const ArrayData& a) {
  // The same value_text_of the category reader uses for numbers, so a number has one spelling in
  // both.
  return collect<T>(a, value_text_of<T>);
}

OptF64s collect_f64_options(const ArrayData& a) { return collect_as_f64<double>(a); }
OptF64s collect_f32_as_f64_options(const ArrayData& a) { return collect_as_f64<float>(a); }
OptF64s collect_i64_as_f64_options(const ArrayData& a) { return collect_as_f64<int64_t>(a); }
static double millis_from(int64_t v, TimeUnit u) {
  // Converted before scaling, so a large count loses precision beyond 2^53 but cannot overflow:
  // 1500000 microseconds give 1500.0.
  double d = static_cast<double>(v);
  switch (u) {
    case TimeUnit::Second: return d * 1000.0;
    case TimeUnit::Millisecond: return d;
    case TimeUnit::Microsecond: return d / 1000.0;
    case TimeUnit::Nanosecond: return d / 1e6;
  }
  panic("millis_from: unknown unit");
}
OptF64s collect_timestamp_as_millis(const ArrayData& a) {
  TimeUnit u = a.type.unit;
  return collect<int64_t>(a, [u](int64_t v) { return millis_from(v, u); });
}
OptF64s collect_seconds_as_nanos(const ArrayData& a) {
  return collect<int64_t>(a, [](int64_t v) { return static_cast<double>(v) * 1e9; });
}
OptF64s collect_millis_as_nanos(const ArrayData& a) {
  return collect<int64_t>(a, [](int64_t v) { return static_cast<double>(v) * 1e6; });
}
OptF64s collect_micros_as_nanos(const ArrayData& a) {
  return collect<int64_t>(a, [](int64_t v) { return static_cast<double>(v) * 1e3; });
}

OptStrings collect_u8_labels(const ArrayData& a) { return collect_labels<uint8_t>(a); }
OptStrings collect_u16_labels(const ArrayData& a) { return collect_labels<uint16_t>(a); }
OptStrings collect_u32_labels(const ArrayData& a) { return collect_labels<uint32_t>(a); }
OptStrings collect_u64_labels(const ArrayData& a) { return collect_labels<uint64_t>(a); }
OptStrings collect_i8_labels(const ArrayData& a) { return collect_labels<int8_t>(a); }
OptStrings collect_i16_labels(const ArrayData& a) { return collect_labels<int16_t>(a); }
OptStrings collect_bool_labels(const ArrayData& a) {
  // Booleans have a loop of their own because they are read through bool_value and not as a typed
  // value of a fixed width.
  OptStrings out;
  out.reserve(static_cast<size_t>(a.length));
  for (int64_t i = 0; i < a.length; ++i) {
    if (a.is_valid(i))
      out.emplace_back(a.bool_value(i) ? "true" : "false");
    else
      out.emplace_back(std::nullopt);
  }
  return out;
}
OptStrings collect_f64_labels(const ArrayData& a) { return collect_labels<double>(a); }
OptStrings collect_f32_labels(const ArrayData& a) { return collect_labels<float>(a); }

std::string depth_table_name(uint64_t k) { return "depth_" + std::to_string(k); }
std::string NamedDepthTableName::operator()(uint64_t k) const {
  return name + "_depth_" + std::to_string(k);
}
// The returned object owns the name, so it can outlive the caller's string; with the name "sales",
// calling it with 2 gives "sales_depth_2".
NamedDepthTableName named_depth_table_name(std::string name) {
  return NamedDepthTableName{std::move(name)};
}

// ---------------------------------------------------------------- numbers

bool reads_as_f64(const DataType& t) {
  // Keep this list in step with the types array_as_f64 converts, or a caller that asks here first
  // gets the wrong answer.
  return is_numeric(t.id) || t.id == TypeId::Timestamp || t.id == TypeId::Date32 ||
         t.id == TypeId::Date64 || t.id == TypeId::Duration;
}

std::optional<OptF64s> array_as_f64(const ArrayData& a) {
  if (is_numeric(a.type.id))
    return visit_numeric(a.type.id, [&](auto tag) { return collect_as_f64<decltype(tag)>(a); });
  switch (a.type.id) {
    case TypeId::Timestamp: return collect_timestamp_as_millis(a);
    case TypeId::Date32:
      // Days to milliseconds. The cast comes first because the product in 32-bit integers would
      // overflow from day 25 on (25 * 86400000 is above 2^31).
      return collect<int32_t>(a, [](int32_t v) { return double(v) * 86400000.0; });
    case TypeId::Date64: return collect_as_f64<int64_t>(a);
    case TypeId::Duration:
      // Durations become nanoseconds, unlike timestamps, which become milliseconds; the two
      // results are not on one scale.
      switch (a.type.unit) {
        case TimeUnit::Second: return collect_seconds_as_nanos(a);
        case TimeUnit::Millisecond: return collect_millis_as_nanos(a);
        case TimeUnit::Microsecond: return collect_micros_as_nanos(a);
        case TimeUnit::Nanosecond: return collect_i64_as_f64_options(a);
      }
      // A unit outside the four cases falls through to the absent result, which column_as_f64
      // reports as an unsupported type.
      break;
    default: break;
  }
  return std::nullopt;
}

Result<OptF64s, ColumnError> column_as_f64(const RecordBatch& batch, std::string_view name) {
  TVX_TRY_ASSIGN(ArrayRef col, find_column(batch, name));
  std::optional<OptF64s> values = array_as_f64(*col);
  if (!values) return err(unsupported(name, col->type, ""));
  // Dereferencing gives an lvalue, so without the move the whole vector would be copied.
  return std::move(*values);
}

// One pass over the value buffer: min and max of the valid values that `keep` accepts.
// Values per chunk of the worker pool in an extent scan.
constexpr int64_t kExtentChunk = 1 << 15;

// The extremes of the finite values of v[begin, end) joined into lo and hi (which start as
// +inf and -inf or as extremes of values before begin), as one pass with strict comparisons
// gives them: in interleaved lanes, pairs of values at a time without a branch per value; of
// equal extremes (a 0 and a -0) the first in row order is then looked up.
static void scan_finite_f64(const uint8_t* v, int64_t begin, int64_t end, double& lo, double& hi) {
  // Two doubles side by side, in the vector extension of GCC and Clang. Comparing two of them
  // gives lanes of all ones or all zeros, which is why Mask has integer lanes of the same width
  // and can select bits.
  typedef double Pair __attribute__((vector_size(16)));
  typedef long long Mask __attribute__((vector_size(16)));
  constexpr int kPairs = 4;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  Pair l[kPairs], h[kPairs];
  // Infinities of the losing sign: any finite value replaces them, and a range without one leaves
  // them as they are.
  for (int k = 0; k < kPairs; ++k) l[k] = Pair{kInf, kInf}, h[k] = Pair{-kInf, -kInf};
  int64_t i = begin;
  // Eight values a round, while eight remain. For rows 0 to 18 two rounds take 0 to 15, and the
  // plain loop below takes 16 to 18.
  for (; i + 2 * kPairs <= end; i += 2 * kPairs) {
    for (int k = 0; k < kPairs; ++k) {
      Pair x;
      // Copied and not dereferenced, so the buffer needs no 16-byte alignment.
      std::memcpy(&x, v + (i + 2 * k) * 8, sizeof x);
      // An infinity minus itself is NaN, and NaN equals nothing. This needs IEEE arithmetic: a
      // build that lets the compiler assume finite values may fold the test to true.
      const Mask finite = (x - x) == 0;  // false for infinities and NaN
      const Mask lower = finite & (x < l[k]), higher = finite & (x > h[k]);
      // Selected by masks (as bits), which SSE2 does without a branch.
      l[k] = (Pair)(((Mask)x & lower) | ((Mask)l[k] & ~lower));
      h[k] = (Pair)(((Mask)x & higher) | ((Mask)h[k] & ~higher));
    }
  }
  // The lanes are joined in lane order, not row order, so of a 0 and a -0 either may survive here.
  // With no negative values, -0 in row 3 and 0 in row 8, row 8 sits in the first lane and wins,
  // though row 3 comes first; first_zero puts -0 back.
  double cl = kInf, ch = -kInf;
  for (int k = 0; k < kPairs; ++k)
    for (int j = 0; j < 2; ++j) {
      cl = l[k][j] < cl ? l[k][j] : cl;
      ch = h[k][j] > ch ? h[k][j] : ch;
    }
  for (; i < end; ++i) {
    double x;
    std::memcpy(&x, v + i * 8, sizeof x);
    if (x - x != 0) continue;
    cl = x < cl ? x : cl;
    ch = x > ch ? x : ch;
  }
  // A zero extreme: the first zero of the range, whichever its sign.
  auto first_zero = [&] {
    for (int64_t j = begin; j < end; ++j) {
      double x;
      std::memcpy(&x, v + j * 8, sizeof x);
      if (x == 0) return x;
    }
    // Not met in practice: the lookup runs only when an extreme is zero, so the loop finds one.
    return 0.0;
  };
  if (cl == 0) cl = first_zero();
  if (ch == 0) ch = first_zero();
  // Strict, so on a tie the extreme passed in, from earlier rows, is kept.
  lo = cl < lo ? cl : lo;
  hi = ch > hi ? ch : hi;
}

// A column without nulls is scanned without looking at the bitmap. A long column is scanned in
// fixed chunks on the worker pool, their extremes joined in chunk order with the same strict
// comparisons: the first of equal extremes (a 0 before a -0) wins, as in one pass.
template <class T, class Keep>
static std::pair<T, T> scan_extent(const ArrayData& a, T lo, T hi, Keep keep) {
  const bool all_valid = a.null_count == 0 || a.buffers.empty() || a.buffers[0].data == nullptr;
  // The array's offset is folded into this pointer once. The bitmap can't be shifted that way, as
  // the offset may fall inside a byte, so it is added per row below.
  const uint8_t* values = a.buffers[1].data + a.offset * static_cast<int64_t>(sizeof(T));
  const uint8_t* bits = all_valid ? nullptr : a.buffers[0].data;
  // The extremes are kept in locals, written out once.
  auto scan = [&](int64_t begin, int64_t end, T& lo_out, T& hi_out) {
    // This path ignores keep and drops non-finite values itself, which agrees with the test
    // value_extent passes for floats.
    if constexpr (std::is_same_v<T, double>) {
      if (!bits) {
        scan_finite_f64(values, begin, end, lo_out, hi_out);
        return;
      }
    }
    T l = lo_out, h = hi_out;
    for (int64_t i = begin; i < end; ++i) {
      if (bits) {
        const int64_t j = a.offset + i;
        // Bits are counted from the lowest of each byte: position 13 is bit 5 of byte 1.
        if (!((bits[j >> 3] >> (j & 7)) & 1)) continue;
      }
      T v;
      std::memcpy(&v, values + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
      if (!keep(v)) continue;
      l = v < l ? v : l;
      h = v > h ? v : h;
    }
    lo_out = l;
    hi_out = h;
  };
  // Below 65536 rows one scan on the calling thread does it.
  if (a.length < 2 * kExtentChunk) {
    scan(0, a.length, lo, hi);
    return {lo, hi};
  }
  const auto n = static_cast<std::size_t>(a.length);
  const std::size_t grain = static_cast<std::size_t>(kExtentChunk);
  // Each chunk starts from the caller's starting extremes, so one holding only nulls changes
  // nothing in the join. 70000 rows make 3 chunks.
  std::vector<std::pair<T, T>> parts((n + grain - 1) / grain, {lo, hi});
  parallel_for(n, grain, [&](std::size_t begin, std::size_t end) {
    // Each chunk writes only its own slot, so no lock is needed; the slot number relies on chunks
    // beginning at multiples of grain.
    std::pair<T, T>& p = parts[begin / grain];
    scan(static_cast<int64_t>(begin), static_cast<int64_t>(end), p.first, p.second);
  });
  for (const auto& [l, h] : parts) {
    lo = l < lo ? l : lo;
    hi = h > hi ? h : hi;
  }
  return {lo, hi};
}

// Integers: every valid value; floats: the finite ones.
template <class T>
static std::pair<double, double> value_extent(const ArrayData& a) {
  constexpr bool kFloat = std::is_floating_point_v<T>;
  using Limits = std::numeric_limits<T>;
  auto [lo, hi] = scan_extent<T>(a, kFloat ? Limits::infinity() : Limits::max(),
                                 kFloat ? -Limits::infinity() : Limits::min(),
                                 [](T v) {
                                   if constexpr (kFloat) return bool(std::isfinite(v));
                                   else return true;
                                 });
  // No value (no row, or nulls only): no extent, as for floats, not the type's extremes.
  if (lo > hi) return {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  // Converted only now: 64-bit integers are compared exactly, and only the two results are rounded
  // to a double.
  return {static_cast<double>(lo), static_cast<double>(hi)};
}

Result<std::pair<double, double>> array_numeric_extent(const ArrayData& a) {
  if (is_numeric(a.type.id))
    return visit_numeric(a.type.id, [&](auto tag) { return value_extent<decltype(tag)>(a); });
  switch (a.type.id) {
    case TypeId::Timestamp: {
      // extremes found on the stored counts, then converted to epoch milliseconds
      auto [lo, hi] = value_extent<int64_t>(a);
      // The same factors as in millis_from, so the extent matches the values array_as_f64 gives.
      // At most one of the two differs from 1, and the infinities of an empty extent survive
      // either.
      double scale_up = 1.0, scale_down = 1.0;
      switch (a.type.unit) {
        case TimeUnit::Second: scale_up = 1000.0; break;
        case TimeUnit::Millisecond: break;
        case TimeUnit::Microsecond: scale_down = 1000.0; break;
        case TimeUnit::Nanosecond: scale_down = 1e6; break;
      }
      if (scale_up != 1.0) return std::pair<double, double>(lo * scale_up, hi * scale_up);
      return std::pair<double, double>(lo / scale_down, hi / scale_down);
    }
    case TypeId::Date32: {
      auto [lo, hi] = value_extent<int32_t>(a);
      return std::pair<double, double>(lo * 86400000.0, hi * 86400000.0);
    }
    case TypeId::Date64: return value_extent<int64_t>(a);
    default: return err("unsupported column dtype: " + type_text(a.type));
  }
}

// Integers pass without a scan, and types neither integer nor floating fail. A float array passes
// unless a finite value has a fraction, so one of only nulls, NaN or infinities passes too.
bool array_holds_whole_numbers(const ArrayData& a) {
  if (is_integer(a.type.id)) return true;
  if (!is_floating(a.type.id)) return false;
  return visit_numeric(a.type.id, [&](auto tag) {
    using T = decltype(tag);
    if constexpr (std::is_floating_point_v<T>) {
      const uint8_t* values = a.buffers[1].data + a.offset * static_cast<int64_t>(sizeof(T));
      for (int64_t i = 0; i < a.length; ++i) {
        if (!a.is_valid(i)) continue;
        T v;
        std::memcpy(&v, values + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
        // The finite test is needed for NaN, which differs from its own floor and would count as a
        // fraction.
        if (std::isfinite(v) && std::floor(v) != v) return false;
      }
    }
    return true;
  });
}

// ---------------------------------------------------------------- texts

bool text_valid(const ArrayData& a, int64_t i) {
  // A dictionary row can be null twice over: by its own bit or by the entry it points to. The row
  // is tested first, since the index stored under a null row means nothing.
  if (!a.is_valid(i)) return false;
  if (a.type.id == TypeId::Dictionary) return a.dictionary->is_valid(a.dict_index_at(i));
  return true;
}

std::optional<std::string> value_text_at(const ArrayData& a, int64_t i) {
  if (is_string(a.type.id) || a.type.id == TypeId::Dictionary) {
    if (!text_valid(a, i)) return std::nullopt;
    return std::string(a.text_at(i));
  }
  if (!a.is_valid(i)) return std::nullopt;
  if (a.type.id == TypeId::Boolean) return std::string(a.bool_value(i) ? "true" : "false");
  if (is_calendar_time(a.type.id)) {  // at the grain its own value needs
    const std::optional<Instant> t = instant_at(a, i);
    std::optional<std::string> text = t ? time_text(*t, grain_of(*t)) : std::nullopt;
    // A count with no calendar text falls back to its stored number in decimal, so a valid row
    // still has a text.
    return text ? std::move(*text) : std::to_string(a.signed_at(i));
  }
  if (!is_numeric(a.type.id)) panic("value_text_at: type without value text: " + type_text(a.type));
  return visit_numeric(a.type.id, [&](auto tag) { return value_text_of(a.value<decltype(tag)>(i)); });
}

static OptStrings texts_of(const ArrayData& a) {
  if (a.type.id == TypeId::Boolean) return collect_bool_labels(a);
  if (is_numeric(a.type.id))
    return visit_numeric(a.type.id, [&](auto tag) { return collect_labels<decltype(tag)>(a); });
  // The remaining types go through value_text_at, which picks the type again for each row; a
  // calendar time here gets its own grain, not the column's.
  OptStrings out;
  out.reserve(static_cast<size_t>(a.length));
  for (int64_t i = 0; i < a.length; ++i) out.push_back(value_text_at(a, i));
  return out;
}

Result<OptStrings, ColumnError> column_as_strings(const RecordBatch& batch, std::string_view name) {
  TVX_TRY_ASSIGN(ArrayRef col, find_column(batch, name));
  if (!is_text(col->type))
    return err(unsupported(name, col->type, " (expected Utf8)"));
  return texts_of(*col);
}

Result<std::vector<std::string>, ColumnError> column_distinct_strings(const RecordBatch& batch,
                                                                      std::string_view name) {
  TVX_TRY_ASSIGN(ArrayRef col, find_column(batch, name));
  // Answered before the has_value_text test, so a column of nulls gives an empty list and not an
  // error.
  if (col->type.id == TypeId::Null) return std::vector<std::string>();
  if (!has_value_text(col->type))
    return err(unsupported(name, col->type, " (cannot enumerate distinct values)"));
  // The result is this caller's own copy, so moving the labels out leaves an open memo intact.
  // Null rows add no label.
  return std::move(category_codes_of_column(col).labels);
}

Result<OptStrings, ColumnError> column_as_category_strings(const RecordBatch& batch,
                                                           std::string_view name) {
  TVX_TRY_ASSIGN(ArrayRef col, find_column(batch, name));
  if (col->type.id == TypeId::Null) return OptStrings(static_cast<size_t>(col->length));
  if (!has_value_text(col->type))
    return err(ColumnError{ColumnError::UnsupportedDtype, std::string(name),
                           type_text(col->type) + category_cast_hint(col->type)});
  // The texts the column's categories have (a calendar time's depends on the whole column).
  if (is_calendar_time(col->type.id)) {
    const CategoryCodes codes = category_codes_of_column(col);
    // Entries start absent, so the loop fills in only the rows that have a code.
    OptStrings out(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i)
      if (codes.codes[i] != CategoryCodes::kNull) out[i] = codes.labels[static_cast<std::size_t>(codes.codes[i])];
    return out;
  }
  return texts_of(*col);
}

Result<std::vector<std::string>, ColumnError> column_as_category_strings_or_null(
    const RecordBatch& batch, std::string_view name) {
  TVX_TRY_ASSIGN(OptStrings labels, column_as_category_strings(batch, name));
  std::vector<std::string> out;
  out.reserve(labels.size());
  // The same word as kNullCategory; change both together. A row whose text is "null" ends up in
  // one category with the null rows.
  for (auto& l : labels) out.push_back(l ? std::move(*l) : std::string("null"));
  return out;
}

}  // namespace tvx::arrow
