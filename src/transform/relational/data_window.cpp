// DataWindow: window functions over partitions of sorted rows; one Float64 column per
// operation, every input row kept in place.
//
// Rows are ordered by a stable least-significant-digit radix sort over per-row codes of the
// sort columns (numbers by an order-preserving bit pattern, a null after every value; texts
// by their rank among the column's distinct texts), which orders exactly as the row
// comparison does.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <span>

#include "arrow/columns.hpp"
#include "arrow/type_visit.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "json/read.hpp"
#include "numeric/sum.hpp"
#include "transform/buffer_pool.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Partitions per task of the operations on the worker pool (fixed: the results never depend
// on the number of threads).
constexpr size_t kPartitionsPerTask = 16;
// Rows per chunk of the sort on the worker pool (fixed, like the partitions per task).
constexpr size_t kSortChunkRows = size_t{1} << 17;

// The row order of one column. Numbers ascending: Float32 and Float64 by value (-0 with +0),
// integers and times by their stored value, false before true; a null (and a NaN) after
// every value, and equal only to another null (or NaN). Texts by bytes, a null read as the
// empty text. Every row of a column of another type is equal to every other.
struct RowOrder {
  enum class Kind { Float, Signed, Unsigned, Bool, Text, None } kind = Kind::None;
  const ArrayData* a = nullptr;

  static RowOrder of(const ArrayData& a) {
    RowOrder o;
    o.a = &a;
    const TypeId id = a.type.id;
    if (arrow::is_floating(id))
      o.kind = Kind::Float;
    else if (arrow::is_signed_int(id) || arrow::is_temporal(id))
      o.kind = Kind::Signed;
    else if (arrow::is_unsigned_int(id))
      o.kind = Kind::Unsigned;
    else if (id == TypeId::Boolean)
      o.kind = Kind::Bool;
    else if (arrow::is_text(a.type))
      o.kind = Kind::Text;
    return o;
  }
  double f64(int64_t i) const {
    if (!a->is_valid(i)) return kNaN;
    return a->type.id == TypeId::Float32 ? static_cast<double>(a->value<float>(i)) : a->value<double>(i);
  }
  int64_t i64(int64_t i) const { return a->signed_at(i); }
  uint64_t u64(int64_t i) const { return a->unsigned_at(i); }
  std::string_view text(int64_t i) const {
    return arrow::text_valid(*a, i) ? a->text_at(i) : std::string_view();
  }
  // Whether rows i and j rank alike.
  bool equal(int64_t i, int64_t j) const {
    if (kind == Kind::Float) {
      const double x = f64(i), y = f64(j);
      return std::isnan(x) || std::isnan(y) ? std::isnan(x) && std::isnan(y) : x == y;
    }
    if (kind == Kind::Text) return text(i) == text(j);
    if (kind == Kind::None) return true;
    const bool vi = a->is_valid(i), vj = a->is_valid(j);
    if (!vi || !vj) return vi == vj;
    switch (kind) {
      case Kind::Signed: return i64(i) == i64(j);
      case Kind::Unsigned: return u64(i) == u64(j);
      case Kind::Bool: return a->bool_value(i) == a->bool_value(j);
      default: return true;
    }
  }
};

// Per-row sort codes, in memory from the buffer pool.
struct SortCodes {
  std::shared_ptr<uint8_t> mem;
  std::span<uint64_t> codes;

  explicit SortCodes(size_t n)
      : mem(acquire_buffer(n * sizeof(uint64_t))), codes(reinterpret_cast<uint64_t*>(mem.get()), n) {}
};

// Sort codes of one Float32 or Float64 column: ascending codes in numeric order, -0 with +0,
// NaN and null entries last with the largest code.
SortCodes float_sort_codes(const RowOrder& o, int64_t n) {
  SortCodes out(static_cast<size_t>(n));
  const std::span<uint64_t> codes = out.codes;
  parallel_for(codes.size(), kSortChunkRows, [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) codes[i] = f64_order_key(o.f64(static_cast<int64_t>(i)));
  });
  return out;
}

// Sort codes of the values of an integer, time or Boolean column, ascending in value order
// (the codes of null entries are 0: null_sort_codes places those rows).
SortCodes value_sort_codes(const RowOrder& o, int64_t n) {
  SortCodes out(static_cast<size_t>(n));
  const std::span<uint64_t> codes = out.codes;
  parallel_for(codes.size(), kSortChunkRows, [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) {
      const auto r = static_cast<int64_t>(i);
      if (!o.a->is_valid(r)) {
        codes[i] = 0;
      } else if (o.kind == RowOrder::Kind::Signed) {
        codes[i] = static_cast<uint64_t>(o.i64(r)) ^ (uint64_t{1} << 63);
      } else if (o.kind == RowOrder::Kind::Unsigned) {
        codes[i] = o.u64(r);
      } else {
        codes[i] = o.a->bool_value(r) ? 1 : 0;
      }
    }
  });
  return out;
}

// Sort codes that put the null entries of a column after the others: 1 for a null, else 0.
SortCodes null_sort_codes(const ArrayData& a, int64_t n) {
  SortCodes out(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out.codes[static_cast<size_t>(i)] = a.is_valid(i) ? 0 : 1;
  return out;
}

// Sort codes of one text column from its group index (keys ascending by bytes, the null key
// first): a null reads as the empty text, so it shares the code of "" when both occur.
SortCodes text_sort_codes(const GroupIndex& g, int64_t n) {
  std::vector<uint64_t> rank(g.keys.size());
  for (size_t r = 0; r < rank.size(); ++r) rank[r] = r;
  if (rank.size() > 1 && g.keys[0][0].is_null() && g.keys[1][0].str.empty()) rank[0] = 1;
  SortCodes out(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out.codes[static_cast<size_t>(i)] = rank[g.group_of(i)];
  return out;
}

// Stable LSD radix sort of the permutation by the codes of its rows (16-bit digits; digits
// equal in every row are skipped; rows already in order are left as they are).
void radix_sort(std::vector<uint32_t>& perm, std::span<const uint64_t> codes) {
  const size_t n = perm.size();
  // Rows already in order (a column of positions or times, say) stay as they are: the stable
  // sort would not move them.
  {
    size_t i = 1;
    while (i < n && codes[perm[i - 1]] <= codes[perm[i]]) ++i;
    if (i >= n) return;
  }
  // The bits set in some code and the bits set in every code, per chunk, then combined.
  const size_t code_chunks = (codes.size() + kSortChunkRows - 1) / kSortChunkRows;
  std::vector<uint64_t> chunk_or(code_chunks, 0), chunk_and(code_chunks, ~uint64_t{0});
  parallel_chunks(code_chunks, [&](size_t c) {
    uint64_t any = 0, every = ~uint64_t{0};
    const size_t end = std::min(codes.size(), (c + 1) * kSortChunkRows);
    for (size_t i = c * kSortChunkRows; i < end; ++i) {
      any |= codes[i];
      every &= codes[i];
    }
    chunk_or[c] = any;
    chunk_and[c] = every;
  });
  uint64_t all_or = 0, all_and = ~uint64_t{0};
  for (size_t c = 0; c < code_chunks; ++c) {
    all_or |= chunk_or[c];
    all_and &= chunk_and[c];
  }
  const uint64_t differ = all_or ^ all_and;
  if (differ == 0) return;
  std::vector<uint32_t> tmp(n);
  const size_t chunks = (n + kSortChunkRows - 1) / kSortChunkRows;
  if (chunks >= 2 && worker_count() >= 2) {
    // Chunks of the permutation on the pool: each counts its digits, the places follow in
    // (digit, chunk) order, and each chunk moves its rows to them: the same stable order.
    constexpr size_t kDigits = 65536;
    std::vector<uint32_t> place(chunks * kDigits);
    for (int shift = 0; shift < 64; shift += 16) {
      if ((((all_or ^ all_and) >> shift) & 0xFFFF) == 0) continue;  // same digit everywhere
      parallel_chunks(chunks, [&, shift](size_t c) {
        uint32_t* count = place.data() + c * kDigits;
        std::fill(count, count + kDigits, 0u);
        const size_t end = std::min(n, (c + 1) * kSortChunkRows);
        for (size_t i = c * kSortChunkRows; i < end; ++i) ++count[(codes[perm[i]] >> shift) & 0xFFFF];
      });
      uint32_t total = 0;
      for (size_t d = 0; d < kDigits; ++d)
        for (size_t c = 0; c < chunks; ++c) {
          const uint32_t k = place[c * kDigits + d];
          place[c * kDigits + d] = total;
          total += k;
        }
      parallel_chunks(chunks, [&, shift](size_t c) {
        uint32_t* at = place.data() + c * kDigits;
        const size_t end = std::min(n, (c + 1) * kSortChunkRows);
        for (size_t i = c * kSortChunkRows; i < end; ++i) {
          const uint32_t r = perm[i];
          tmp[at[(codes[r] >> shift) & 0xFFFF]++] = r;
        }
      });
      perm.swap(tmp);
    }
    return;
  }
  std::vector<uint32_t> count(65537);
  for (int shift = 0; shift < 64; shift += 16) {
    if ((((all_or ^ all_and) >> shift) & 0xFFFF) == 0) continue;  // same digit everywhere
    std::fill(count.begin(), count.end(), 0u);
    for (uint32_t r : perm) ++count[((codes[r] >> shift) & 0xFFFF) + 1];
    for (size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
    for (uint32_t r : perm) tmp[count[(codes[r] >> shift) & 0xFFFF]++] = r;
    perm.swap(tmp);
  }
}

enum class Op { RowNumber, Rank, DenseRank, Lag, Lead, FirstValue, LastValue, Sum, Mean, Min, Max, Count };

std::optional<Op> op_of(std::string_view s) {
  static const std::pair<const char*, Op> table[] = {
      {"row_number", Op::RowNumber}, {"rank", Op::Rank},     {"dense_rank", Op::DenseRank},
      {"lag", Op::Lag},              {"lead", Op::Lead},     {"first_value", Op::FirstValue},
      {"last_value", Op::LastValue}, {"sum", Op::Sum},       {"mean", Op::Mean},
      {"min", Op::Min},              {"max", Op::Max},       {"count", Op::Count}};
  for (const auto& [name, op] : table)
    if (s == name) return op;
  return std::nullopt;
}

bool rolling(Op op) { return op == Op::Sum || op == Op::Mean || op == Op::Min || op == Op::Max || op == Op::Count; }

// The frame window [start, end) of position p in a partition of length len.
std::pair<int64_t, int64_t> frame_window(const std::optional<spec::WindowFrame>& frame, int64_t p, int64_t len) {
  if (!frame) return {0, len};
  int64_t start = 0, end = len;
  if (frame->first) {
    const __int128 s = static_cast<__int128>(p) + *frame->first;
    start = s < 0 ? 0 : (s > len ? len : static_cast<int64_t>(s));
  }
  if (frame->second) {
    const __int128 e = static_cast<__int128>(p) + *frame->second + 1;
    end = e < 0 ? 0 : (e > len ? len : static_cast<int64_t>(e));
  }
  return {start, end};
}

// A window's aggregates; its sum carries its rounding errors apart, so that a running sum
// over many values far from 0 keeps the digits of their spread.
struct Rolled {
  numeric::CompensatedSum sum;
  double min = std::numeric_limits<double>::infinity(), max = -std::numeric_limits<double>::infinity();
  int64_t count = 0;
  void add(double v) {
    sum.add(v);
    min = std::fmin(min, v);
    max = std::fmax(max, v);
    ++count;
  }
  double result(Op op) const {
    if (op == Op::Count) return static_cast<double>(count);
    if (count == 0) return kNaN;
    switch (op) {
      case Op::Sum: return sum.value();
      case Op::Mean: return sum.value() / static_cast<double>(count);
      case Op::Min: return min;
      case Op::Max: return max;
      default: return kNaN;
    }
  }
};

// The sum and count of a run of positions, added in order.
struct RunSum {
  numeric::CompensatedSum sum;
  int64_t count = 0;
  void add(double v) {
    sum.add(v);
    ++count;
  }
};

// Sum, mean or count of the values before and after a cut: the two sums added with their
// rounding errors carried, so the total is as good as one compensated sum over both runs.
double joined_result(Op op, const RunSum& a, const RunSum& b) {
  const int64_t count = a.count + b.count;
  if (op == Op::Count) return static_cast<double>(count);
  if (count == 0) return kNaN;
  numeric::CompensatedSum total = a.sum;
  total.add(b.sum.sum);
  total.carry += b.sum.carry;
  const double sum = total.value();
  return op == Op::Mean ? sum / static_cast<double>(count) : sum;
}

// A rolling op over the windows [s, e) of positions 0 .. len - 1 whose two ends never move
// back (every frame with a lower bound): value(q) is the value at position q (NaN for none),
// write(p, v) takes the result of position p. Time linear in len.
// - min and max: a queue of the positions that can still be a window's extreme, their values
//   in order (ascending for min); each position enters and leaves it once. Of equal values the
//   earliest leads, as a fold from the window's start would keep it.
// - sum, mean and count: the positions cut into blocks as long as the widest window, so that
//   a window is the end of one block and the start of the next. The sums of every block's
//   ends are kept (from the back of the block of the window's start, from the front of the
//   block of its end) and joined.
template <class Value, class Write>
void rolling_bounded(Op op, const spec::WindowFrame& frame, int64_t len, Value value, Write write) {
  if (len == 0) return;
  // The window of position p is [s, e): s = p + first and e = p + last + 1 (len without a
  // last), each held within [0, len).
  const auto held = [len](__int128 x) { return x < 0 ? int64_t{0} : (x > len ? len : static_cast<int64_t>(x)); };
  const int64_t first = *frame.first;
  std::vector<double> values(static_cast<size_t>(len));
  for (int64_t q = 0; q < len; ++q) values[static_cast<size_t>(q)] = value(q);
  if (op == Op::Min || op == Op::Max) {
    const bool low = op == Op::Min;
    std::vector<int64_t> queue(static_cast<size_t>(len));
    size_t head = 0, tail = 0;
    int64_t next = 0;  // the first position not yet offered to the queue
    for (int64_t p = 0; p < len; ++p) {
      const int64_t s = held(static_cast<__int128>(p) + first);
      const int64_t e = frame.second ? held(static_cast<__int128>(p) + *frame.second + 1) : len;
      for (; next < e; ++next) {
        const double v = values[static_cast<size_t>(next)];
        if (std::isnan(v)) continue;
        while (tail > head && (low ? values[static_cast<size_t>(queue[tail - 1])] > v
                                   : values[static_cast<size_t>(queue[tail - 1])] < v))
          --tail;
        queue[tail++] = next;
      }
      while (head < tail && queue[head] < s) ++head;
      write(p, e <= s || head == tail ? kNaN : values[static_cast<size_t>(queue[head])]);
    }
    return;
  }
  // The widest window: the frame's width, or the whole partition when the frame has no upper
  // bound or is wider than it.
  int64_t width = len;
  if (frame.second) {
    const __int128 w = static_cast<__int128>(*frame.second) - first + 1;
    if (w <= 0) {
      for (int64_t p = 0; p < len; ++p) write(p, op == Op::Count ? 0.0 : kNaN);
      return;
    }
    if (w < len) width = static_cast<int64_t>(w);
  }
  // back[q - back_start]: the sum of positions q .. the end of q's block, for the block that
  // starts at back_start (the block of the current window's start).
  std::vector<RunSum> back(static_cast<size_t>(width));
  int64_t back_start = -1;
  int64_t start_block = 0;  // the block of the window's start, found as the start moves
  RunSum front;             // the positions from the start of the block of the window's end up to it
  int64_t front_end = 0, front_block = 0, next_block = 0;  // the end `front` has reached; its block; the next block
  for (int64_t p = 0; p < len; ++p) {
    const int64_t s = held(static_cast<__int128>(p) + first);
    const int64_t e = frame.second ? held(static_cast<__int128>(p) + *frame.second + 1) : len;
    if (e <= s) {
      write(p, op == Op::Count ? 0.0 : kNaN);
      continue;
    }
    for (; front_end < e; ++front_end) {
      if (front_end == next_block) {
        front = RunSum{};
        front_block = next_block;
        next_block = len - next_block > width ? next_block + width : len;
      }
      const double v = values[static_cast<size_t>(front_end)];
      if (!std::isnan(v)) front.add(v);
    }
    while (s - start_block >= width) start_block += width;
    if (s == start_block && start_block == front_block) {
      write(p, joined_result(op, RunSum{}, front));  // from the start of the block
      continue;
    }
    if (start_block != back_start) {
      const int64_t block_end = len - start_block > width ? start_block + width : len;
      RunSum run;
      for (int64_t q = block_end; q-- > start_block;) {
        const double v = values[static_cast<size_t>(q)];
        if (!std::isnan(v)) run.add(v);
        back[static_cast<size_t>(q - start_block)] = run;
      }
      back_start = start_block;
    }
    // Within one block a window that does not start at its start ends at its end (only the
    // last block is shorter than the widest window, and only a window cut by the partition's
    // end is narrower).
    write(p, joined_result(op, back[static_cast<size_t>(s - start_block)],
                           start_block == front_block ? RunSum{} : front));
  }
}

// The values of a field that is not Float64, as numbers (NaN for a null): integers, Float32
// and Booleans (false 0, true 1) by value, dates and timestamps as the encodings read them; a
// column of nulls alone is all NaN, and any other type is refused.
Result<std::vector<double>> field_values(const arrow::RecordBatch& batch, const std::string& name,
                                         const ArrayData& a) {
  const auto n = static_cast<size_t>(a.length);
  std::vector<double> out(n, kNaN);
  if (arrow::is_numeric(a.type.id)) {
    arrow::visit_numeric(a.type.id, [&](auto tag) {
      using T = decltype(tag);
      for (size_t i = 0; i < n; ++i) {
        const auto r = static_cast<int64_t>(i);
        if (a.is_valid(r)) out[i] = static_cast<double>(a.value<T>(r));
      }
    });
    return out;
  }
  if (a.type.id == TypeId::Boolean) {
    for (size_t i = 0; i < n; ++i) {
      const auto r = static_cast<int64_t>(i);
      if (a.is_valid(r)) out[i] = a.bool_value(r) ? 1.0 : 0.0;
    }
    return out;
  }
  if (a.type.id == TypeId::Null) return out;
  auto read = arrow::column_as_f64(batch, name);
  if (!read.ok()) return err(read.error().text());
  const arrow::OptF64s& values = read.value();
  for (size_t i = 0; i < n && i < values.size(); ++i)
    if (values[i]) out[i] = *values[i];
  return out;
}

}  // namespace

BatchResult data_window(const spec::DataWindowSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_window";
  if (!batch.schema) panic("data_window: record batch without schema");
  const int64_t n = batch.num_rows;
  if (n > kMaxRows32) return err(too_many_rows_message(kernel, n));

  // 1. Order.
  std::vector<std::pair<std::string, RowOrder>> sort_columns;
  if (spec.sort)
    for (const auto& name : *spec.sort) {
      const auto pos = batch.schema->find(name);
      if (!pos) return err("data_window: sort column '" + name + "' not found");
      sort_columns.emplace_back(name, RowOrder::of(*batch.columns[*pos]));
    }
  const std::vector<std::string> groupby = spec.groupby ? *spec.groupby : std::vector<std::string>{};
  std::vector<uint32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), uint32_t{0});
  // A text sort column is coded through its group index, which the partitions reuse when
  // they group by that column alone.
  std::optional<GroupIndex> text_index;
  std::string text_index_name;
  if (n >= 2)
    for (auto it = sort_columns.rbegin(); it != sort_columns.rend(); ++it) {
      const auto& [name, o] = *it;
      if (o.kind == RowOrder::Kind::Float) {
        radix_sort(order, float_sort_codes(o, n).codes);
      } else if (o.kind == RowOrder::Kind::Signed || o.kind == RowOrder::Kind::Unsigned ||
                 o.kind == RowOrder::Kind::Bool) {
        radix_sort(order, value_sort_codes(o, n).codes);
        if (o.a->null_count > 0) radix_sort(order, null_sort_codes(*o.a, n).codes);
      } else if (o.kind == RowOrder::Kind::Text) {
        const std::string one[] = {name};
        auto ix = index_groups(batch, one, kernel);
        if (!ix.ok()) panic("data_window: text sort column cannot be indexed");
        radix_sort(order, text_sort_codes(ix.value(), n).codes);
        text_index = std::move(ix).value();
        text_index_name = name;
      }
    }

  // 2. Partitions: every row of a group is in its partition wherever it stands (long data
  // interleaves its groups), in the order of step 1. A stable counting sort of the order by
  // group brings each group's rows together without changing their order.
  GroupIndex groups;
  if (groupby.size() == 1 && text_index && groupby[0] == text_index_name) {
    groups = std::move(*text_index);
  } else {
    auto index = index_groups(batch, groupby, kernel);
    if (!index.ok()) return err(std::move(index).error());
    groups = std::move(index).value();
  }
  std::vector<int64_t> bounds{0};  // partition p holds order[bounds[p] .. bounds[p + 1])
  if (!groups.row_group.empty() && n >= 2 && groups.keys.size() >= 2) {
    const size_t k = groups.keys.size();
    std::vector<int64_t> start(k + 1, 0);
    for (size_t g = 0; g < k; ++g) start[g + 1] = start[g] + groups.group_size[g];
    std::vector<uint32_t> by_group(static_cast<size_t>(n));
    std::vector<int64_t> next(start.begin(), start.end() - 1);
    for (const uint32_t r : order) by_group[static_cast<size_t>(next[groups.row_group[r]]++)] = r;
    order.swap(by_group);
    for (size_t g = 1; g < k; ++g)
      if (start[g] > bounds.back() && start[g] < n) bounds.push_back(start[g]);
  }
  bounds.push_back(n);
  if (n == 0) bounds = {0};

  // 3. Operations.
  std::vector<arrow::Field> fields;
  std::vector<arrow::ArrayRef> columns;
  for (const auto& wop : spec.ops) {
    const auto op = op_of(wop.op);
    if (!op) {
      constexpr std::string_view kOps =
          "row_number|rank|dense_rank|lag|lead|first_value|last_value|sum|mean|min|max|count";
      return err("data_window: unknown window op '" + wop.op + "'; expected " + std::string(kOps) +
                 json::closest_word_note_in(wop.op, kOps));
    }
    const bool has_field = wop.field.has_value();
    if (!has_field) {
      if (*op == Op::Lag || *op == Op::Lead) return err("data_window: " + wop.op + " requires 'field'");
      if (rolling(*op)) return err("data_window: rolling " + wop.op + " requires 'field'");
      if (*op == Op::FirstValue) return err(std::string("data_window: first_value requires 'field'"));
      if (*op == Op::LastValue) return err(std::string("data_window: last_value requires 'field'"));
    }
    const ArrayData* col = nullptr;
    const bool ranks = *op == Op::Rank || *op == Op::DenseRank;
    const bool reads_field = has_field && *op != Op::RowNumber && !(ranks && wop.field->empty());
    if (reads_field) {
      const auto pos = batch.schema->find(*wop.field);
      if (!pos) return err("data_window: column '" + *wop.field + "' not found");
      col = batch.columns[*pos].get();
      // A rank needs an order of the field's values (a column of nulls alone is one run).
      if (ranks && RowOrder::of(*col).kind == RowOrder::Kind::None && col->type.id != TypeId::Null)
        return err("data_window: column '" + *wop.field + "' has unsupported dtype: " + arrow::type_text(col->type));
    }
    // The field's values as numbers: a Float64 column read in place, any other read once. A
    // count reads any column (0 for a value, NaN for none); the other operations read the
    // columns the aggregates read, as they read them.
    std::vector<double> converted;
    const bool is_f64 = col && col->type.id == TypeId::Float64;
    if (col && !is_f64 && !ranks && *op != Op::RowNumber) {
      const bool numbers =
          reads_as_numbers(col->type) || col->type.id == TypeId::Boolean || col->type.id == TypeId::Null;
      if (*op == Op::Count && !numbers) {
        converted.assign(static_cast<size_t>(n), kNaN);
        const bool texts = arrow::is_text(col->type);
        for (int64_t i = 0; i < n; ++i)
          if (texts ? arrow::text_valid(*col, i) : col->is_valid(i)) converted[static_cast<size_t>(i)] = 0.0;
      } else {
        if (!numbers)
          return err(unread_column_message(kernel, wop.op, *wop.field, col->type, "count reads any column"));
        auto values = field_values(batch, *wop.field, *col);
        if (!values.ok()) return err("data_window: " + values.error());
        converted = std::move(values).value();
      }
    }
    auto value_at = [&](int64_t row) {
      if (is_f64) return col->is_valid(row) ? col->value<double>(row) : kNaN;
      return converted.empty() ? kNaN : converted[static_cast<size_t>(row)];
    };

    // Every row lies in one partition, and every operation writes each row of its partition:
    // the values go once into uninitialised memory.
    std::shared_ptr<uint8_t> mem = acquire_buffer(static_cast<size_t>(n) * sizeof(double));
    double* const out = reinterpret_cast<double*>(mem.get());
    // Partitions write only their own rows: runs of them go to the pool.
    parallel_for(bounds.size() - 1, kPartitionsPerTask, [&](size_t first, size_t last) {
      for (size_t part = first; part < last; ++part) {
        const uint32_t* rows = order.data() + bounds[part];
        const int64_t len = bounds[part + 1] - bounds[part];
        switch (*op) {
          case Op::RowNumber:
            for (int64_t p = 0; p < len; ++p) out[rows[p]] = static_cast<double>(p + 1);
            break;
          case Op::Rank:
          case Op::DenseRank: {
            if (!col) {
              for (int64_t p = 0; p < len; ++p) out[rows[p]] = static_cast<double>(p + 1);
              break;
            }
            const RowOrder o = RowOrder::of(*col);
            double value = 1.0;
            int64_t start = 0;
            for (int64_t p = 0; p < len; ++p) {
              if (p > 0 && !o.equal(rows[start], rows[p])) {
                value = *op == Op::Rank ? value + static_cast<double>(p - start) : value + 1.0;
                start = p;
              }
              out[rows[p]] = value;
            }
            break;
          }
          case Op::Lag:
          case Op::Lead: {
            const int64_t k = wop.param ? *wop.param : 1;
            for (int64_t p = 0; p < len; ++p) {
              const __int128 q = *op == Op::Lag ? static_cast<__int128>(p) - k : static_cast<__int128>(p) + k;
              out[rows[p]] = q < 0 || q >= len ? kNaN : value_at(rows[static_cast<int64_t>(q)]);
            }
            break;
          }
          case Op::FirstValue:
          case Op::LastValue: {
            if (len == 0) break;
            const double v = value_at(rows[*op == Op::FirstValue ? 0 : len - 1]);
            for (int64_t p = 0; p < len; ++p) out[rows[p]] = v;
            break;
          }
          default: {
            // Rolling aggregates over the frame window of each position.
            auto kept = [&](int64_t p, double& v) {
              v = value_at(rows[p]);
              return !std::isnan(v);
            };
            const bool from_start = !spec.frame || !spec.frame->first;
            if (from_start) {
              // Windows [0, end): one running pass, its result kept at each window's end.
              std::vector<double> at_end(static_cast<size_t>(len) + 1);
              Rolled running;
              at_end[0] = running.result(*op);
              for (int64_t p = 0; p < len; ++p) {
                double v;
                if (kept(p, v)) running.add(v);
                at_end[p + 1] = running.result(*op);
              }
              for (int64_t p = 0; p < len; ++p) {
                const auto [s, e] = frame_window(spec.frame, p, len);
                out[rows[p]] = e <= s ? at_end[0] : at_end[e];
              }
            } else {
              rolling_bounded(
                  *op, *spec.frame, len, [&](int64_t q) { return value_at(rows[q]); },
                  [&](int64_t q, double v) { out[rows[q]] = v; });
            }
          }
        }
      }
    });
    fields.push_back(arrow::field(wop.as, arrow::make_type(TypeId::Float64), true));
    auto column = std::make_shared<ArrayData>();
    column->type = arrow::make_type(TypeId::Float64);
    column->length = n;
    column->buffers = {arrow::Buffer{}, as_arrow_buffer(mem)};
    columns.push_back(std::move(column));
  }
  return append_columns(kernel, batch, std::move(fields), std::move(columns));
}

}  // namespace tvx::transform
