// Bin: equal-width histogram bins over an extent, with counts and densities; grouped by the
// value of one column when the spec has a group-by column.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "arrow/type_visit.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"
#include "json/number_text.hpp"
#include "scale/nice_ticks.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

// Calls f(x) for each entry of the listed rows (every row when absent), in that order, that is
// neither null nor NaN, read as a double; `left` counts (adds) the null and NaN entries.
template <class T, class F>
void for_each_typed(const ArrayData& a, std::optional<std::span<const int64_t>> rows, RowsLeftOut& left, F&& f) {
  const T* v = reinterpret_cast<const T*>(a.buffers[1].data) + a.offset;
  const bool nulls = a.null_count > 0;
  auto visit = [&](int64_t i) {
    if (nulls && !a.is_valid(i)) {
      ++left.null;
      return;
    }
    const double x = static_cast<double>(v[i]);
    if (!std::isnan(x)) f(x);
    else ++left.nan;
  };
  if (rows) {
    for (int64_t i : *rows) visit(i);
  } else {
    for (int64_t i = 0; i < a.length; ++i) visit(i);
  }
}

template <class F>
void for_each_value(const ArrayData& a, std::optional<std::span<const int64_t>> rows, RowsLeftOut& left, F&& f) {
  if (!arrow::is_numeric(a.type.id)) panic("stat_bin: column type was not checked");
  arrow::visit_numeric(a.type.id, [&](auto tag) { for_each_typed<decltype(tag)>(a, rows, left, f); });
}
template <class F>
void for_each_value(const ArrayData& a, std::optional<std::span<const int64_t>> rows, F&& f) {
  RowsLeftOut uncounted;
  for_each_value(a, rows, uncounted, f);
}

// Rows per chunk of a whole-column pass on the worker pool (fixed, so that nothing depends on
// the number of threads), and the most bins for which each chunk keeps tallies of its own.
constexpr int64_t kChunkRows = int64_t{1} << 16;
constexpr uint64_t kChunkedBins = 4096;

size_t chunk_count(int64_t rows) { return static_cast<size_t>((rows + kChunkRows - 1) / kChunkRows); }

std::pair<int64_t, int64_t> chunk_rows(size_t c, int64_t rows) {
  const int64_t s0 = static_cast<int64_t>(c) * kChunkRows;
  return {s0, std::min(rows, s0 + kChunkRows)};
}

// The four output columns of one histogram, before they become arrays.
struct Bins {
  std::vector<double> start, end, density;
  std::vector<uint64_t> count;
  // Rows left out of the counts (and, but for values outside a given extent, of the densities'
  // denominator): a null, NaN or infinite value has no bin.
  RowsLeftOut left;
  void append(const Bins& o) {
    left += o.left;
    start.insert(start.end(), o.start.begin(), o.start.end());
    end.insert(end.end(), o.end.begin(), o.end.end());
    density.insert(density.end(), o.density.begin(), o.density.end());
    count.insert(count.end(), o.count.begin(), o.count.end());
  }
};

uint64_t sturges(uint64_t n) {
  const double c = std::ceil(std::log2(static_cast<double>(n)) + 1.0);
  return c < 1.0 ? 1 : static_cast<uint64_t>(c);
}

std::string too_many_bins(double t) {
  return "stat_bin: " + message_number(t) + " bins exceed the limit of " + std::to_string(kMaxBinCount);
}

// `shared`: the extent of the whole column, which a group binned with shared_extent takes in
// place of its own data extent (rounded by nice and cut by bin_width as its own would be).
TransformResult<Bins> bin_values(const spec::BinSpec& spec, const ArrayData& col,
                                 std::optional<std::span<const int64_t>> rows,
                                 std::optional<spec::F64Pair> shared = std::nullopt) {
  // Rows: n counts the finite values, `left` the others (left out, as a null, NaN or infinite
  // value has no bin); the data extent is the finite range.
  uint64_t n = 0;
  RowsLeftOut left;
  double dmin = std::numeric_limits<double>::infinity(), dmax = -dmin;
  if (col.type.id == TypeId::Float64 && !rows && col.null_count == 0) {
    // Chunk by chunk on the pool; the chunks' extents join in chunk order, so that of equal
    // ends (0 and -0) the first in row order stays, as in one pass.
    const double* v = reinterpret_cast<const double*>(col.buffers[1].data) + col.offset;
    const size_t chunks = chunk_count(col.length);
    std::vector<uint64_t> cn(chunks, 0), cinf(chunks, 0), cnan(chunks, 0);
    std::vector<double> cmin(chunks, dmin), cmax(chunks, dmax);
    parallel_chunks(chunks, [&, v](size_t c) {
      const auto [s0, s1] = chunk_rows(c, col.length);
      uint64_t k = 0, far = 0, nan = 0;
      double lo = cmin[c], hi = cmax[c];
      for (int64_t i = s0; i < s1; ++i) {
        const double x = v[i];
        const bool finite = x - x == 0.0;  // false for NaN and infinities
        k += finite;
        far += x == x && !finite;
        nan += x != x;
        lo = finite && x < lo ? x : lo;
        hi = finite && x > hi ? x : hi;
      }
      cn[c] = k;
      cinf[c] = far;
      cnan[c] = nan;
      cmin[c] = lo;
      cmax[c] = hi;
    });
    for (size_t c = 0; c < chunks; ++c) {
      n += cn[c];
      left.infinite += cinf[c];
      left.nan += cnan[c];
      dmin = cmin[c] < dmin ? cmin[c] : dmin;
      dmax = cmax[c] > dmax ? cmax[c] : dmax;
    }
  } else {
    for_each_value(col, rows, left, [&](double x) {
      if (left.keep(x)) {
        ++n;
        dmin = std::min(dmin, x);
        dmax = std::max(dmax, x);
      }
    });
  }
  Bins out;
  out.left = left;
  if (n + left.infinite == 0) return out;
  if (shared && dmin <= dmax) {
    dmin = shared->first;
    dmax = shared->second;
  }
  double lo, hi;
  if (spec.extent) {
    lo = spec.extent->first;
    hi = spec.extent->second;
    if (!(lo < hi))
      return err("stat_bin: extent must satisfy lo < hi; got (" + message_number(lo) + ", " +
                 message_number(hi) + ")");
  } else {
    if (!(dmin <= dmax)) return out;  // only infinite values: no finite extent to bin
    lo = dmin;
    hi = dmax;
    if (lo == hi) {
      uint64_t c = 0;
      for_each_value(col, rows, [&](double x) { c += x == lo; });
      const double s = lo - 0.5, e = lo + 0.5;
      out.start.push_back(s);
      out.end.push_back(e);
      out.count.push_back(c);
      out.density.push_back(static_cast<double>(c) / ((e - s) * static_cast<double>(n)));
      return out;
    }
    if (spec.nice) {
      uint64_t c = spec.bin_count ? *spec.bin_count : sturges(n);
      if (c == 0) c = 1;
      const double step = scale::linear_tick_step(c, lo, hi);
      if (std::isfinite(step) && step > 0.0) {
        // Rounded outwards only while the rounded ends are still numbers.
        const double nlo = step * std::floor(lo / step), nhi = step * std::ceil(hi / step);
        if (std::isfinite(nlo) && std::isfinite(nhi)) {
          lo = nlo;
          hi = nhi;
        }
      }
    }
  }
  // An extent wider than the largest double (from -1e308 to 1e308, say) is measured in
  // halves: s * hi - s * lo is finite for any two finite ends. With s = 1 every expression
  // below is the plain one.
  const bool wide = !std::isfinite(hi - lo);
  const double s = wide ? 0.5 : 1.0;
  uint64_t t;
  if (spec.bin_count && *spec.bin_count != 0) {
    t = *spec.bin_count;
  } else if (spec.bin_width && *spec.bin_width > 0.0) {
    const double q = std::ceil(wide ? 2.0 * ((s * hi - s * lo) / *spec.bin_width)
                                    : (hi - lo) / *spec.bin_width);
    if (!(q <= static_cast<double>(kMaxBinCount))) return err(too_many_bins(q));
    t = std::max<uint64_t>(static_cast<uint64_t>(q), 1);
  } else {
    t = sturges(n);
  }
  if (t > kMaxBinCount) return err(too_many_bins(static_cast<double>(t)));

  std::vector<double> edges(t + 1);
  const double width = s * hi - s * lo, tt = static_cast<double>(t), slo = s * lo;
  for (uint64_t i = 0; i <= t; ++i) {
    if (!wide) {
      // (the last edge is hi itself: the sum may round below it, and leave the greatest value out)
      edges[i] = i == t ? hi : lo + (static_cast<double>(i) * (hi - lo)) / tt;
    } else {
      const double e = (slo + width * (static_cast<double>(i) / tt)) / s;
      edges[i] = i == t ? hi : std::min(hi, e);
    }
  }
  // Four interleaved tallies, so that runs of values in one bin do not wait on each other.
  std::vector<uint64_t> tally(4 * t, 0);
  // lo <= x <= hi, so the quotient lies in [0, 1] and truncation of tt times it is its floor;
  // x = hi gives t, which joins the last bin. The quotient rounds, so it may name the bin beside
  // the one whose edges hold x: the edges as drawn decide, a value on an edge in the bin that
  // starts there (the last edge in the last bin).
  const auto bin_of = [&edges, t](double x, uint64_t b) {
    b = std::min<uint64_t>(t - 1, b);
    while (b > 0 && x < edges[b]) --b;
    while (b + 1 < t && x >= edges[b + 1]) ++b;
    return b;
  };
  if (col.type.id == TypeId::Float64 && !rows) {
    // Whole Float64 columns go block by block: the bins of a block first (a loop without
    // branches), then the tallies. Null entries, NaN and values outside the extent get -1.
    // Chunks of rows tally on the pool, each into tallies of its own, added up after (counts:
    // the same in any order); with many bins, in one chunk.
    const double* v = reinterpret_cast<const double*>(col.buffers[1].data) + col.offset;
    const bool nulls = col.null_count > 0;
    const size_t chunks = t <= kChunkedBins ? chunk_count(col.length) : 1;
    std::vector<std::vector<uint64_t>> part(chunks);
    parallel_chunks(chunks, [&, v, lo, hi, s, slo, width, tt, t, nulls, bin_of](size_t c) {
      const auto [s0, s1] = chunks == 1 ? std::pair<int64_t, int64_t>{0, col.length} : chunk_rows(c, col.length);
      std::vector<uint64_t>& own_tally = c == 0 ? tally : part[c];
      own_tally.assign(4 * t, 0);
      uint64_t* own = own_tally.data();
      int32_t block[256];
      for (int64_t b0 = s0; b0 < s1; b0 += 256) {
        const int64_t m = std::min<int64_t>(256, s1 - b0);
        for (int64_t i = 0; i < m; ++i) {
          const double x = v[b0 + i];
          const bool in = (x >= lo) & (x <= hi);
          block[i] = static_cast<int32_t>(in ? tt * ((s * x - slo) / width) : -1.0);
        }
        for (int64_t i = 0; i < m; ++i) {
          if (block[i] < 0 || (nulls && !col.is_valid(b0 + i))) continue;
          const uint64_t b = bin_of(v[b0 + i], static_cast<uint64_t>(block[i]));
          ++own[4 * b + (i & 3)];
        }
      }
    });
    for (size_t c = 1; c < chunks; ++c)
      for (uint64_t b = 0; b < 4 * t; ++b) tally[b] += part[c][b];
  } else {
    uint64_t k = 0;
    for_each_value(col, rows, [&](double x) {
      if (x < lo || x > hi) return;
      const uint64_t b = bin_of(x, static_cast<uint64_t>(tt * ((s * x - slo) / width)));
      ++tally[4 * b + (k++ & 3)];
    });
  }
  out.count.assign(t, 0);
  for (uint64_t b = 0; b < t; ++b) out.count[b] = tally[4 * b] + tally[4 * b + 1] + tally[4 * b + 2] + tally[4 * b + 3];
  // (the finite values a given extent leaves out of every bin)
  if (spec.extent) {
    const uint64_t binned = std::accumulate(out.count.begin(), out.count.end(), uint64_t{0});
    out.left.outside = n - std::min(n, binned);
  }
  out.start.assign(edges.begin(), edges.end() - 1);
  out.end.assign(edges.begin() + 1, edges.end());
  out.density.resize(t);
  const double dn = static_cast<double>(std::max<uint64_t>(n, 1));  // (no finite value: every count is 0)
  // (Over a wide extent n times a bin's width may overflow: there the share comes first.)
  for (uint64_t i = 0; i < t; ++i)
    out.density[i] = wide ? static_cast<double>(out.count[i]) / dn / (edges[i + 1] - edges[i])
                          : static_cast<double>(out.count[i]) / (dn * (edges[i + 1] - edges[i]));
  if (spec.cumulative) {
    uint64_t total = 0;
    double share = 0.0;
    for (uint64_t i = 0; i < t; ++i) {
      total = out.count[i] > UINT64_MAX - total ? UINT64_MAX : total + out.count[i];
      share = share + (edges[i + 1] - edges[i]) * out.density[i];
      out.count[i] = total;
      out.density[i] = share;
    }
  }
  return out;
}

// The column to bin: a number column as it is, a time column read as numbers (numbers_column).
TransformResult<arrow::ArrayRef> binned_column(const spec::BinSpec& spec, const arrow::RecordBatch& batch) {
  const auto pos = batch.schema->find(spec.field);
  if (!pos)
    return err("stat_bin: column '" + spec.field + "' not found; available: " + column_names_debug(*batch.schema));
  const arrow::DataType& t = batch.schema->fields[*pos].type;
  if (!reads_as_numbers(t))
    return err("stat_bin: column '" + spec.field + "' must hold numbers, dates or times; got " + arrow::type_text(t) +
               arrow::cast_hint(t));
  return arrow::is_numeric(t.id) ? batch.columns[*pos] : numbers_column(batch.columns[*pos]);
}

std::vector<arrow::Field> bin_fields() {
  using arrow::make_type;
  return {arrow::field("bin_start", make_type(TypeId::Float64), false),
          arrow::field("bin_end", make_type(TypeId::Float64), false),
          arrow::field("count", make_type(TypeId::UInt64), false),
          arrow::field("density", make_type(TypeId::Float64), false)};
}

std::vector<arrow::ArrayRef> bin_columns(const Bins& b) {
  arrow::PrimitiveBuilder<uint64_t> counts(arrow::make_type(TypeId::UInt64));
  counts.reserve(static_cast<int64_t>(b.count.size()));
  for (uint64_t c : b.count) counts.append(c);
  return {f64_column(b.start), f64_column(b.end), counts.finish(), f64_column(b.density)};
}

}  // namespace

BatchResult stat_bin(const spec::BinSpec& spec, const arrow::RecordBatch& batch,
                     std::optional<std::span<const int64_t>> rows) {
  if (!batch.schema) panic("stat_bin: record batch without schema");
  auto col = binned_column(spec, batch);
  if (!col.ok()) return err(std::move(col).error());
  auto bins = bin_values(spec, *col.value(), rows);
  if (!bins.ok()) return err(std::move(bins).error());
  const auto rows_out = static_cast<int64_t>(bins.value().count.size());
  return with_rows_left_out(assemble_batch(bin_fields(), bin_columns(bins.value()), rows_out, "stat_bin"), "stat_bin",
                            bins.value().left, "'" + spec.field + "'");
}

BatchResult stat_bin_grouped(const spec::BinSpec& spec, const arrow::RecordBatch& batch) {
  if (!batch.schema) panic("stat_bin: record batch without schema");
  if (!spec.groupby) panic("stat_bin_grouped: no group-by column");
  const std::string groupby[] = {*spec.groupby};
  auto index = index_groups(batch, groupby, "stat_bin");
  if (!index.ok()) return err(std::move(index).error());
  const GroupIndex& groups = index.value();

  // Groups in order of first appearance, the rows whose key is null a group of their own.
  const std::vector<size_t> order = groups_by_first_row(groups);

  const spec::BinSpec& each = spec;
  std::optional<spec::F64Pair> shared;
  if (spec.shared_extent && !spec.extent && !order.empty()) {
    const auto pos = batch.schema->find(spec.field);
    if (!pos) return err("stat_bin: column '" + spec.field + "' not found");
    if (!reads_as_numbers(batch.schema->fields[*pos].type))
      return err("stat_bin: column '" + spec.field + "' must hold numbers, dates or times for shared_extent");
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for_each_value(*numbers_column(batch.columns[*pos]), std::nullopt, [&](double x) {
      if (!std::isfinite(x)) return;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    });
    if (lo < hi) shared = spec::F64Pair{lo, hi};
  }

  const auto lists = group_row_lists(groups, batch.num_rows);
  // The binned column is checked only when there is a group to bin.
  arrow::ArrayRef column;
  if (!order.empty()) {
    auto col = binned_column(each, batch);
    if (!col.ok()) return err(std::move(col).error());
    column = std::move(col).value();
  }
  Bins all;
  std::vector<arrow::GroupKey> keys;
  for (size_t g : order) {
    auto bins = bin_values(each, *column, std::span<const int64_t>(lists[g]), shared);
    if (!bins.ok()) return err(std::move(bins).error());
    all.append(bins.value());
    keys.insert(keys.end(), bins.value().count.size(), groups.keys[g]);
  }
  auto key_column = materialize_group_columns(groups.fields, keys, "stat_bin", groups.dictionaries);
  if (!key_column.ok()) return err(std::move(key_column).error());
  std::vector<arrow::Field> fields = bin_fields();
  fields.push_back(groups.fields[0]);
  std::vector<arrow::ArrayRef> columns = bin_columns(all);
  columns.push_back(key_column.value()[0]);
  return with_rows_left_out(
      assemble_batch(std::move(fields), std::move(columns), static_cast<int64_t>(all.count.size()), "stat_bin"),
      "stat_bin", all.left, "'" + spec.field + "'");
}

BatchResult bin_transform(const spec::BinSpec& spec, const arrow::RecordBatch& batch) {
  return spec.groupby ? stat_bin_grouped(spec, batch) : stat_bin(spec, batch);
}

}  // namespace tvx::transform
