// Aggregate: one output row per group, one Float64 value per operation.
//
// Sum, mean, count, min and max are accumulated in one pass over the rows (group by group,
// in row order, which is the order AggregateFn::apply adds them in, with the same carried
// rounding errors); the other reductions
// gather each group's values first and apply the function to them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "arrow/columns.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "numeric/sum.hpp"
#include "transform/buffer_pool.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/aggregate_fn.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

inline bool bit_at(const uint8_t* bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

bool streams(AggregateFn fn) {
  switch (fn) {
    case AggregateFn::Sum:
    case AggregateFn::Mean:
    case AggregateFn::Count:
    case AggregateFn::Min:
    case AggregateFn::Max: return true;
    default: return false;
  }
}

// Calls f(group, value) for every row whose entry is neither null nor NaN, in row order.
template <class F>
void for_each_value(const ArrayData& col, const GroupIndex& groups, int64_t n, F&& f) {
  const double* v = reinterpret_cast<const double*>(col.buffers[1].data) + col.offset;
  const uint8_t* bits = col.null_count > 0 && col.buffers[0].data ? col.buffers[0].data : nullptr;
  const uint32_t* g = groups.row_group.empty() ? nullptr : groups.row_group.data();
  for (int64_t i = 0; i < n; ++i) {
    if (bits && !bit_at(bits, col.offset + i)) continue;
    const double x = v[i];
    if (std::isnan(x)) continue;
    f(g ? g[i] : 0u, x);
  }
}

// Rows per chunk of the gather on the worker pool (fixed, so that nothing depends on the number
// of threads), the most chunks x groups of its table of counts, and the groups per task of
// the reductions that follow.
constexpr int64_t kGatherChunkRows = int64_t{1} << 16;
constexpr size_t kGatherTable = size_t{1} << 22;
constexpr size_t kGroupsPerTask = 64;
// Below this many groups a chunk's counts are kept apart from the shared table while it counts.
constexpr size_t kSharedCountGroups = 1024;

// Calls f(group, value) for every row of [r0, r1) whose entry is neither null nor NaN, in row order.
template <class F>
void for_each_value_in(const ArrayData& col, const GroupIndex& groups, int64_t r0, int64_t r1, F&& f) {
  const double* v = reinterpret_cast<const double*>(col.buffers[1].data) + col.offset;
  const uint8_t* bits = col.null_count > 0 && col.buffers[0].data ? col.buffers[0].data : nullptr;
  const uint32_t* g = groups.row_group.empty() ? nullptr : groups.row_group.data();
  for (int64_t i = r0; i < r1; ++i) {
    if (bits && !bit_at(bits, col.offset + i)) continue;
    const double x = v[i];
    if (std::isnan(x)) continue;
    f(g ? g[i] : 0u, x);
  }
}

// Each group's values laid out one group after another, in row order: group g holds
// values[start[g] .. start[g + 1]). Row chunks count and place their values on the pool.
struct Gathered {
  std::vector<int64_t> start;
  std::shared_ptr<uint8_t> memory;  // uninitialised, from the recycling pool
  double* values = nullptr;
};

Gathered gather_groups(const ArrayData& col, const GroupIndex& groups, int64_t n) {
  const size_t ng = groups.keys.size();
  size_t chunks = static_cast<size_t>((n + kGatherChunkRows - 1) / kGatherChunkRows);
  const int64_t rows_per = chunks * ng <= kGatherTable ? kGatherChunkRows : n;
  if (rows_per == n) chunks = n > 0 ? 1 : 0;
  // at[c * ng + g]: values of group g in chunk c, then where chunk c places its first one.
  std::vector<int64_t> at(chunks * ng, 0);
  // With few groups a chunk counts in a table of its own (its part of `at` would share cache
  // lines with its neighbours' while they count).
  const bool apart = chunks > 1 && ng < kSharedCountGroups;
  parallel_chunks(chunks, [&](size_t c) {
    std::vector<int64_t> own(apart ? ng : 0, 0);
    int64_t* count = apart ? own.data() : at.data() + c * ng;
    const int64_t r0 = static_cast<int64_t>(c) * rows_per;
    for_each_value_in(col, groups, r0, std::min(n, r0 + rows_per), [&](uint32_t g, double) { ++count[g]; });
    if (apart) std::copy(own.begin(), own.end(), at.begin() + static_cast<std::ptrdiff_t>(c * ng));
  });
  Gathered out;
  out.start.assign(ng + 1, 0);
  int64_t total = 0;
  for (size_t g = 0; g < ng; ++g) {
    out.start[g] = total;
    for (size_t c = 0; c < chunks; ++c) {
      const int64_t k = at[c * ng + g];
      at[c * ng + g] = total;
      total += k;
    }
  }
  out.start[ng] = total;
  out.memory = acquire_buffer(static_cast<size_t>(total) * sizeof(double));
  out.values = reinterpret_cast<double*>(out.memory.get());
  parallel_chunks(chunks, [&](size_t c) {
    std::vector<int64_t> own;
    if (apart) own.assign(at.begin() + static_cast<std::ptrdiff_t>(c * ng), at.begin() + static_cast<std::ptrdiff_t>((c + 1) * ng));
    int64_t* fill = apart ? own.data() : at.data() + c * ng;
    const int64_t r0 = static_cast<int64_t>(c) * rows_per;
    for_each_value_in(col, groups, r0, std::min(n, r0 + rows_per),
                      [&](uint32_t g, double x) { out.values[static_cast<size_t>(fill[g]++)] = x; });
  });
  return out;
}

// Each row chunk's values laid out group after group within the chunk's own stretch of one
// buffer (the stretch of its rows): group g's values are its segments of chunks 0, 1, ...,
// each in row order, so in row order overall. One pass over the rows: a chunk counts its
// values per group, then places them while its rows are still in cache.
struct ChunkSegments {
  size_t chunks = 0, ng = 0;
  std::vector<int64_t> begin;       // [c * ng + g]: where the segment of group g in chunk c begins
  std::vector<int64_t> chunk_end;   // [c]: where the last segment of chunk c ends
  std::shared_ptr<uint8_t> memory;  // uninitialised, from the recycling pool
  double* values = nullptr;

  int64_t end(size_t c, size_t g) const { return g + 1 < ng ? begin[c * ng + g + 1] : chunk_end[c]; }
};

ChunkSegments gather_chunk_segments(const ArrayData& col, const GroupIndex& groups, int64_t n,
                                    bool place_values) {
  const size_t ng = groups.keys.size();
  ChunkSegments out;
  out.chunks = static_cast<size_t>((n + kGatherChunkRows - 1) / kGatherChunkRows);
  out.ng = ng;
  out.begin.resize(out.chunks * ng);
  out.chunk_end.resize(out.chunks);
  if (place_values) {
    out.memory = acquire_buffer(static_cast<size_t>(n) * sizeof(double));
    out.values = reinterpret_cast<double*>(out.memory.get());
  }
  parallel_chunks(out.chunks, [&](size_t c) {
    const int64_t r0 = static_cast<int64_t>(c) * kGatherChunkRows, r1 = std::min(n, r0 + kGatherChunkRows);
    int64_t* begin = out.begin.data() + c * ng;
    std::vector<int64_t> fill(ng, 0);  // the chunk's own (no cache line shared while counting)
    for_each_value_in(col, groups, r0, r1, [&](uint32_t g, double) { ++fill[g]; });
    int64_t at = r0;
    for (size_t g = 0; g < ng; ++g) {
      const int64_t k = fill[g];
      fill[g] = at;
      at += k;
    }
    std::copy(fill.begin(), fill.end(), begin);
    out.chunk_end[c] = at;
    if (place_values)
      for_each_value_in(col, groups, r0, r1, [&](uint32_t g, double x) { out.values[fill[g]++] = x; });
  });
  return out;
}

// Calls f(g) for every group (or block of groups), groups in fixed runs on the pool (one group
// per run when there are few groups, which are then large: each group's reduction is a task of
// its own).
template <class F>
void for_each_group(size_t ng, F&& f) {
  const size_t grain = std::clamp<size_t>(ng / kGroupsPerTask, 1, kGroupsPerTask);
  parallel_for(ng, grain, [&](size_t lo, size_t hi) {
    for (size_t g = lo; g < hi; ++g) f(g);
  });
}

// Adds the runs x[j][0 .. k[j]) to sums[j], j < 4, each run in order: the four chains of
// dependent additions run side by side where the runs overlap.
void add_side_by_side(numeric::CompensatedSum (&sums)[4], const double* const (&x)[4], const int64_t (&k)[4]) {
  using numeric::SumPair;
  SumPair s01 = {sums[0].sum, sums[1].sum}, s23 = {sums[2].sum, sums[3].sum};
  SumPair c01 = {sums[0].carry, sums[1].carry}, c23 = {sums[2].carry, sums[3].carry};
  const int64_t common = std::min({k[0], k[1], k[2], k[3]});
  for (int64_t i = 0; i < common; ++i) {
    numeric::add_pair(s01, c01, SumPair{x[0][i], x[1][i]});
    numeric::add_pair(s23, c23, SumPair{x[2][i], x[3][i]});
  }
  sums[0] = {s01[0], c01[0]};
  sums[1] = {s01[1], c01[1]};
  sums[2] = {s23[0], c23[0]};
  sums[3] = {s23[1], c23[1]};
  for (int j = 0; j < 4; ++j)
    for (int64_t i = common; i < k[j]; ++i) sums[j].add(x[j][i]);
}

}  // namespace

// Reduces a Float64 column per group with `fn`, skipping null and NaN entries.
//
// With more than one thread the values are gathered per group first (row chunks on the pool)
// and each group is reduced in row order on its own (groups on the pool): the same operations
// in the same order as the one pass, so the same results.
std::vector<double> reduce_float64_groups(const ArrayData& col, const GroupIndex& groups,
                                          int64_t n, AggregateFn fn) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const size_t ng = groups.keys.size();
  if (col.type.id != TypeId::Float64 || col.length < n) panic("aggregate: expected a Float64 column");
  // One group's values, given as runs in row order, reduced as the one pass would.
  auto reduce_runs = [fn](auto&& for_each_run) {
    double acc = fn == AggregateFn::Min   ? std::numeric_limits<double>::infinity()
                 : fn == AggregateFn::Max ? -std::numeric_limits<double>::infinity()
                                          : -0.0;
    numeric::CompensatedSum sum;
    int64_t count = 0;
    for_each_run([&](const double* x, int64_t k) {
      switch (fn) {
        case AggregateFn::Sum:
        case AggregateFn::Mean:
          for (int64_t i = 0; i < k; ++i) sum.add(x[i]);
          break;
        case AggregateFn::Min:
          for (int64_t i = 0; i < k; ++i) acc = std::fmin(acc, x[i]);
          break;
        case AggregateFn::Max:
          for (int64_t i = 0; i < k; ++i) acc = std::fmax(acc, x[i]);
          break;
        default: break;
      }
      count += k;
    });
    if (fn == AggregateFn::Count) return static_cast<double>(count);
    if (count == 0) return kNaN;
    if (fn == AggregateFn::Mean) return sum.value() / static_cast<double>(count);
    if (fn == AggregateFn::Sum) return sum.value();
    return acc;
  };
  if (streams(fn) && worker_count() > 1 && n >= 2 * kGatherChunkRows) {
    std::vector<double> out(ng);
    const size_t chunks = static_cast<size_t>((n + kGatherChunkRows - 1) / kGatherChunkRows);
    // Sums and means four groups at a time (each group's values in row order, as above, with
    // the four sums side by side): for_runs(first, run) calls run(x, k) with the runs of groups
    // first .. first + 3 side by side, in row order.
    const auto sum_four_at_a_time = [&](auto&& for_runs) {
      for_each_group((ng + 3) / 4, [&](size_t block) {
        numeric::CompensatedSum sums[4];
        int64_t count[4] = {0, 0, 0, 0};
        for_runs(block * 4, [&](const double* const (&x)[4], const int64_t (&k)[4]) {
          add_side_by_side(sums, x, k);
          for (int j = 0; j < 4; ++j) count[j] += k[j];
        });
        for (size_t j = 0; j < 4 && block * 4 + j < ng; ++j)
          out[block * 4 + j] = count[j] == 0            ? kNaN
                               : fn == AggregateFn::Mean ? sums[j].value() / static_cast<double>(count[j])
                                                         : sums[j].value();
      });
    };
    const bool sums = fn == AggregateFn::Sum || fn == AggregateFn::Mean;
    if (chunks * ng <= kGatherTable) {
      const ChunkSegments all = gather_chunk_segments(col, groups, n, fn != AggregateFn::Count);
      if (sums) {
        sum_four_at_a_time([&](size_t first, auto&& run) {
          for (size_t c = 0; c < all.chunks; ++c) {
            const double* x[4] = {nullptr, nullptr, nullptr, nullptr};
            int64_t k[4] = {0, 0, 0, 0};
            for (size_t j = 0; j < 4 && first + j < ng; ++j) {
              const int64_t b = all.begin[c * ng + first + j];
              x[j] = all.values + b;
              k[j] = all.end(c, first + j) - b;
            }
            run(x, k);
          }
        });
        return out;
      }
      for_each_group(ng, [&](size_t g) {
        out[g] = reduce_runs([&](auto&& run) {
          for (size_t c = 0; c < all.chunks; ++c) {
            const int64_t b = all.begin[c * ng + g];
            run(all.values ? all.values + b : nullptr, all.end(c, g) - b);  // count: no values
          }
        });
      });
      return out;
    }
    const Gathered all = gather_groups(col, groups, n);
    if (sums) {
      sum_four_at_a_time([&](size_t first, auto&& run) {
        const double* x[4] = {nullptr, nullptr, nullptr, nullptr};
        int64_t k[4] = {0, 0, 0, 0};
        for (size_t j = 0; j < 4 && first + j < ng; ++j) {
          x[j] = all.values + all.start[first + j];
          k[j] = all.start[first + j + 1] - all.start[first + j];
        }
        run(x, k);
      });
      return out;
    }
    for_each_group(ng, [&](size_t g) {
      out[g] = reduce_runs([&](auto&& run) { run(all.values + all.start[g], all.start[g + 1] - all.start[g]); });
    });
    return out;
  }
  if (streams(fn)) {
    std::vector<double> acc(ng, fn == AggregateFn::Min   ? std::numeric_limits<double>::infinity()
                                : fn == AggregateFn::Max ? -std::numeric_limits<double>::infinity()
                                                         : -0.0);
    std::vector<int64_t> count(ng, 0);
    std::vector<numeric::CompensatedSum> sums(fn == AggregateFn::Sum || fn == AggregateFn::Mean ? ng : 0);
    switch (fn) {
      case AggregateFn::Sum:
      case AggregateFn::Mean:
        for_each_value(col, groups, n, [&](uint32_t g, double x) {
          sums[g].add(x);
          ++count[g];
        });
        for (size_t g = 0; g < ng; ++g) acc[g] = sums[g].value();
        break;
      case AggregateFn::Min:
        for_each_value(col, groups, n, [&](uint32_t g, double x) {
          acc[g] = std::fmin(acc[g], x);
          ++count[g];
        });
        break;
      case AggregateFn::Max:
        for_each_value(col, groups, n, [&](uint32_t g, double x) {
          acc[g] = std::fmax(acc[g], x);
          ++count[g];
        });
        break;
      default: for_each_value(col, groups, n, [&](uint32_t g, double) { ++count[g]; }); break;
    }
    for (size_t g = 0; g < ng; ++g) {
      if (fn == AggregateFn::Count)
        acc[g] = static_cast<double>(count[g]);
      else if (count[g] == 0)
        acc[g] = kNaN;
      else if (fn == AggregateFn::Mean)
        acc[g] = acc[g] / static_cast<double>(count[g]);
    }
    return acc;
  }
  // Gather: each group's values laid out one group after another, in row order.
  const Gathered all = gather_groups(col, groups, n);
  std::vector<double> out(ng);
  for_each_group(ng, [&](size_t g) {
    out[g] = aggregate_fn_apply(fn, std::span<const double>(all.values + all.start[g],
                                                           static_cast<size_t>(all.start[g + 1] - all.start[g])));
  });
  return out;
}

// The non-null entries of any column, per group.
std::vector<double> count_valid_groups(const ArrayData& col, const GroupIndex& groups, int64_t n) {
  std::vector<double> out(groups.keys.size(), 0.0);
  if (col.null_count == 0) {
    for (size_t g = 0; g < out.size(); ++g) out[g] = static_cast<double>(groups.group_size[g]);
    return out;
  }
  for (int64_t i = 0; i < n; ++i)
    if (col.is_valid(i)) out[groups.group_of(i)] += 1.0;
  return out;
}

std::optional<std::vector<double>> aggregate_column_groups(const ArrayData& col, const GroupIndex& groups,
                                                           int64_t n, AggregateFn fn) {
  if (col.type.id == TypeId::Float64) return reduce_float64_groups(col, groups, n, fn);
  if (fn == AggregateFn::Count && col.type.id == TypeId::Float32) {
    // A NaN is no value, in Float32 as in Float64.
    std::vector<double> out(groups.keys.size(), 0.0);
    for (int64_t i = 0; i < n; ++i)
      if (col.is_valid(i) && !std::isnan(col.value<float>(i))) out[groups.group_of(i)] += 1.0;
    return out;
  }
  if (fn == AggregateFn::Count) return count_valid_groups(col, groups, n);
  return std::nullopt;
}

// The different values of each group of an integer or time column, told apart as the column
// stores them (64-bit integers past 2^53 too, which doubles would round together); null
// entries are no value.
std::vector<double> distinct_stored_groups(const ArrayData& col, const GroupIndex& groups, int64_t n) {
  const bool is_unsigned = arrow::is_unsigned_int(col.type.id);
  const size_t ng = groups.keys.size();
  // Each group's values laid out one group after another, then each group sorted and counted
  // on its own (groups on the pool).
  std::vector<int64_t> start(ng + 1, 0);
  for (int64_t i = 0; i < n; ++i)
    if (col.is_valid(i)) ++start[groups.group_of(i) + 1];
  for (size_t g = 0; g < ng; ++g) start[g + 1] += start[g];
  std::vector<uint64_t> values(static_cast<size_t>(start[ng]));
  std::vector<int64_t> fill(start.begin(), start.end() - 1);
  for (int64_t i = 0; i < n; ++i)
    if (col.is_valid(i))
      values[static_cast<size_t>(fill[groups.group_of(i)]++)] =
          is_unsigned ? col.unsigned_at(i) : static_cast<uint64_t>(col.signed_at(i));
  std::vector<double> out(ng, 0.0);
  for_each_group(ng, [&](size_t g) {
    const auto first = values.begin() + start[g], last = values.begin() + start[g + 1];
    std::sort(first, last);
    out[g] = static_cast<double>(std::unique(first, last) - first);
  });
  return out;
}

namespace {

// A list, struct, map, union or run-end encoded column, or a dictionary over anything but
// texts: no value of one row to tell apart from another's.
bool holds_single_values(const arrow::DataType& t) {
  switch (t.id) {
    case TypeId::List:
    case TypeId::ListView:
    case TypeId::FixedSizeList:
    case TypeId::LargeList:
    case TypeId::LargeListView:
    case TypeId::Struct:
    case TypeId::Union:
    case TypeId::Map:
    case TypeId::RunEndEncoded: return false;
    case TypeId::Dictionary: return arrow::is_string_dictionary(t);
    default: return true;
  }
}

// The different values of each group of a column told apart by their bytes: a text's (of a
// dictionary, its entry's text), a binary's, or a fixed-width value's as stored (decimals,
// intervals). Null entries (and null dictionary entries) are no value.
std::vector<double> distinct_bytes_groups(const ArrayData& col, const GroupIndex& groups, int64_t n) {
  const size_t ng = groups.keys.size();
  const bool texts = arrow::is_text(col.type);
  const bool views = texts || col.type.id == TypeId::Binary || col.type.id == TypeId::LargeBinary ||
                     col.type.id == TypeId::BinaryView || col.type.id == TypeId::FixedSizeBinary;
  const auto width = static_cast<size_t>(arrow::fixed_bit_width(col.type) / 8);
  if (!views && width == 0 && col.type.id != TypeId::Null)
    panic("aggregate: distinct over a column of no single values: " + arrow::type_text(col.type));
  auto valid = [&](int64_t i) { return texts ? arrow::text_valid(col, i) : col.is_valid(i); };
  auto bytes = [&](int64_t i) -> std::string_view {
    if (texts) return col.text_at(i);
    if (views) return col.string_at(i);
    return {reinterpret_cast<const char*>(col.buffers[1].data) + static_cast<size_t>(col.offset + i) * width, width};
  };
  std::vector<std::vector<std::string_view>> values(ng);
  for (int64_t i = 0; i < n; ++i)
    if (valid(i)) values[groups.group_of(i)].push_back(bytes(i));
  std::vector<double> out(ng, 0.0);
  for_each_group(ng, [&](size_t g) {
    std::vector<std::string_view>& v = values[g];
    std::sort(v.begin(), v.end());
    out[g] = static_cast<double>(std::unique(v.begin(), v.end()) - v.begin());
  });
  return out;
}

// A column as the numbers the aggregates read: a Boolean as 0 and 1 (its nulls kept), any other
// column as numbers_column reads it.
arrow::ArrayRef aggregate_numbers_column(const arrow::ArrayRef& col) {
  if (col->type.id != TypeId::Boolean) return numbers_column(col);
  std::vector<double> values(static_cast<size_t>(col->length), 0.0);
  std::vector<bool> valid(values.size(), true);
  for (int64_t i = 0; i < col->length; ++i) {
    valid[static_cast<size_t>(i)] = col->is_valid(i);
    if (valid[static_cast<size_t>(i)] && col->bool_value(i)) values[static_cast<size_t>(i)] = 1.0;
  }
  return col->null_count == 0 ? f64_column(values) : f64_column(values, valid);
}

}  // namespace

bool aggregate_fn_reads(AggregateFn fn, const arrow::DataType& type) {
  if (fn == AggregateFn::Count) return true;
  if (fn == AggregateFn::Distinct) return holds_single_values(type);
  return reads_as_numbers(type) || type.id == TypeId::Boolean;
}

bool counts_rows(AggregateFn fn, std::string_view field) {
  return fn == AggregateFn::Count && (field.empty() || field == "*");
}

std::string aggregate_column_missing(std::string_view kernel, std::string_view field) {
  std::string m = std::string(kernel) + ": column '" + std::string(field) + "' not found";
  if (field == "*") m += " (\"*\" stands for the rows only with the function count, which counts them)";
  return m;
}

std::string aggregate_fn_refusal(std::string_view kernel, AggregateFn fn, std::string_view field,
                                 const arrow::DataType& type) {
  if (fn == AggregateFn::Distinct)
    return fill_message("{}: distinct cannot read column '{}' of dtype {}; distinct reads columns of single values",
                        {kernel, field, arrow::type_text(type)});
  return unread_column_message(kernel, aggregate_fn_name(fn), field, type, "count and distinct read any column");
}

std::vector<double> aggregate_any_column_groups(const arrow::ArrayRef& col, const GroupIndex& groups, int64_t n,
                                                AggregateFn fn) {
  if (!aggregate_fn_reads(fn, col->type)) panic("aggregate: a column its function does not read");
  const TypeId id = col->type.id;
  if (fn == AggregateFn::Count) return *aggregate_column_groups(*col, groups, n, fn);
  if (fn == AggregateFn::Distinct) {
    if (arrow::is_integer(id) || arrow::is_temporal(id)) return distinct_stored_groups(*col, groups, n);
    if (!reads_as_numbers(col->type) && id != TypeId::Boolean) return distinct_bytes_groups(*col, groups, n);
  }
  auto reduced = aggregate_column_groups(*aggregate_numbers_column(col), groups, n, fn);
  if (!reduced) panic("aggregate: a column read as numbers is not Float64");
  return std::move(*reduced);
}

BatchResult grouped_float64_batch(std::string_view kernel, const GroupIndex& index,
                                  const std::vector<arrow::GroupKey>& keys,
                                  std::span<const std::string> names,
                                  std::vector<arrow::ArrayRef> value_columns) {
  if (names.size() != value_columns.size()) panic("grouped_float64_batch: one name per value column");
  auto key_columns = materialize_group_columns(index.fields, keys, kernel, index.dictionaries);
  if (!key_columns.ok()) return err(std::move(key_columns).error());
  std::vector<arrow::Field> fields = index.fields;
  std::vector<arrow::ArrayRef> columns = std::move(key_columns).value();
  for (size_t k = 0; k < names.size(); ++k) {
    fields.push_back(arrow::field(names[k], arrow::make_type(TypeId::Float64), true));
    columns.push_back(std::move(value_columns[k]));
  }
  return assemble_batch(std::move(fields), std::move(columns), static_cast<int64_t>(keys.size()),
                        kernel);
}

BatchResult stat_aggregate(const spec::AggregateSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "stat_aggregate";
  if (!batch.schema) panic("stat_aggregate: record batch without schema");
  std::vector<std::optional<size_t>> op_columns;
  for (const auto& op : spec.ops) {
    if (counts_rows(op.fn, op.field)) {
      op_columns.emplace_back();
      continue;
    }
    const auto pos = batch.schema->find(op.field);
    if (!pos) return err(aggregate_column_missing(kernel, op.field));
    if (!aggregate_fn_reads(op.fn, batch.schema->fields[*pos].type))
      return err(aggregate_fn_refusal(kernel, op.fn, op.field, batch.schema->fields[*pos].type));
    op_columns.emplace_back(*pos);
  }
  auto index = index_groups(batch, spec.groupby, kernel);
  if (!index.ok()) return err(std::move(index).error());
  const GroupIndex& groups = index.value();
  const int64_t n = batch.num_rows;

  std::vector<std::string> names;
  std::vector<arrow::ArrayRef> columns;
  for (size_t k = 0; k < spec.ops.size(); ++k) {
    const auto& op = spec.ops[k];
    std::vector<double> values;
    if (!op_columns[k]) {
      values.reserve(groups.keys.size());
      for (int64_t s : groups.group_size) values.push_back(static_cast<double>(s));
    } else {
      const arrow::ArrayRef& col = batch.columns[*op_columns[k]];
      values = aggregate_any_column_groups(col, groups, n, op.fn);
    }
    names.push_back(op.as);
    columns.push_back(f64_column(values));
  }
  return grouped_float64_batch(kernel, groups, groups.keys, names, std::move(columns));
}

}  // namespace tvx::transform
