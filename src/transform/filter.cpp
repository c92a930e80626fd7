// DataFilter: the rows for which a predicate is truthy, every column taken at the kept rows.
#include <cstring>
#include <memory>

#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/buffer_pool.hpp"
#include "transform/expr.hpp"
#include "transform/expr_batch.hpp"
#include "transform/numeric_util.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::ArrayRef;
using arrow::TypeId;

// Uninitialised buffer memory, written once by the caller (at least one byte, so the pointer
// is never null).
struct RawBuffer {
  std::shared_ptr<uint8_t> mem;
  explicit RawBuffer(size_t bytes) : mem(acquire_buffer(bytes)) {}
  uint8_t* data() const { return mem.get(); }
  arrow::Buffer buffer() const { return as_arrow_buffer(mem); }
};

inline bool bit_at(const uint8_t* bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Validity of the taken rows; an absent buffer when none of them is null.
arrow::Buffer take_validity(const ArrayData& a, const std::vector<uint32_t>& rows,
                            int64_t& null_count) {
  null_count = 0;
  if (a.null_count == 0 || a.buffers.empty() || !a.buffers[0].data) return {};
  const uint8_t* src = a.buffers[0].data;
  const size_t bytes = (rows.size() + 7) / 8;
  RawBuffer out(bytes);
  std::memset(out.data(), 0, bytes ? bytes : 1);
  for (size_t k = 0; k < rows.size(); ++k) {
    if (bit_at(src, a.offset + rows[k]))
      out.data()[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
    else
      ++null_count;
  }
  if (null_count == 0) return {};
  return out.buffer();
}

template <class T>
arrow::Buffer gather_fixed(const ArrayData& a, const std::vector<uint32_t>& rows) {
  RawBuffer out(rows.size() * sizeof(T));
  const T* src = reinterpret_cast<const T*>(a.buffers[1].data) + a.offset;
  T* dst = reinterpret_cast<T*>(out.data());
  for (size_t k = 0; k < rows.size(); ++k) dst[k] = src[rows[k]];
  return out.buffer();
}

arrow::Buffer gather_bits(const ArrayData& a, const std::vector<uint32_t>& rows) {
  const size_t bytes = (rows.size() + 7) / 8;
  RawBuffer out(bytes);
  std::memset(out.data(), 0, bytes ? bytes : 1);
  const uint8_t* src = a.buffers[1].data;
  for (size_t k = 0; k < rows.size(); ++k)
    if (bit_at(src, a.offset + rows[k])) out.data()[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
  return out.buffer();
}

// Offsets and bytes of the taken rows of a Utf8/Binary (O = int32_t) or large (int64_t) array.
template <class O>
std::pair<arrow::Buffer, arrow::Buffer> gather_strings(const ArrayData& a,
                                                       const std::vector<uint32_t>& rows) {
  const O* offs = reinterpret_cast<const O*>(a.buffers[1].data) + a.offset;
  const uint8_t* chars = a.buffers[2].data;
  RawBuffer offsets((rows.size() + 1) * sizeof(O));
  O* dst = reinterpret_cast<O*>(offsets.data());
  O total = 0;
  dst[0] = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    total += offs[rows[k] + 1] - offs[rows[k]];
    dst[k + 1] = total;
  }
  RawBuffer bytes(static_cast<size_t>(total));
  uint8_t* out = bytes.data();
  for (size_t k = 0; k < rows.size(); ++k) {
    const O lo = offs[rows[k]];
    const O len = offs[rows[k] + 1] - lo;
    if (len) std::memcpy(out + dst[k], chars + lo, static_cast<size_t>(len));
  }
  return {offsets.buffer(), bytes.buffer()};
}

// The column at the kept rows: flat layouts are gathered directly, every other layout goes
// through the library's take with a UInt32 index array.
Result<ArrayRef> take_column(const ArrayRef& column, const std::vector<uint32_t>& rows,
                             const ArrayRef& index_array) {
  const ArrayData& a = *column;
  const TypeId id = a.type.id;
  const bool flat = a.children.empty() && !a.dictionary && id != TypeId::Dictionary;
  auto finish = [&](std::vector<arrow::Buffer> buffers, int64_t nulls) {
    auto d = std::make_shared<ArrayData>();
    d->type = a.type;
    d->length = static_cast<int64_t>(rows.size());
    d->null_count = nulls;
    d->buffers = std::move(buffers);
    return ArrayRef(std::move(d));
  };
  if (flat && a.buffers.size() == 2 && id != TypeId::Null) {
    int64_t nulls = 0;
    arrow::Buffer validity = take_validity(a, rows, nulls);
    if (id == TypeId::Boolean) return finish({validity, gather_bits(a, rows)}, nulls);
    switch (arrow::fixed_bit_width(a.type)) {
      case 8: return finish({validity, gather_fixed<uint8_t>(a, rows)}, nulls);
      case 16: return finish({validity, gather_fixed<uint16_t>(a, rows)}, nulls);
      case 32: return finish({validity, gather_fixed<uint32_t>(a, rows)}, nulls);
      case 64: return finish({validity, gather_fixed<uint64_t>(a, rows)}, nulls);
      default: break;
    }
  }
  if (flat && a.buffers.size() == 3 &&
      (id == TypeId::Utf8 || id == TypeId::Binary || id == TypeId::LargeUtf8 ||
       id == TypeId::LargeBinary)) {
    int64_t nulls = 0;
    arrow::Buffer validity = take_validity(a, rows, nulls);
    auto [offsets, bytes] = (id == TypeId::Utf8 || id == TypeId::Binary)
                                ? gather_strings<int32_t>(a, rows)
                                : gather_strings<int64_t>(a, rows);
    return finish({validity, offsets, bytes}, nulls);
  }
  auto taken = take_rows_column_iter_next(std::span<const ArrayRef>(&column, 1), *index_array);
  if (!taken.ok()) return err(std::move(taken).error());
  return std::move(taken.value().front());
}

}  // namespace

BatchResult data_filter(const spec::FilterSpec& spec, const arrow::RecordBatch& batch) {
  if (!batch.schema) panic("data_filter: record batch without schema");
  auto parsed = parse_expr(spec.predicate);
  if (!parsed.ok()) return err("data_filter: invalid predicate: " + parsed.error().display());
  auto kept = evaluate_expr_filter_rows(parsed.value(), batch);
  if (!kept.ok()) return err("data_filter: " + kept.error());
  const std::vector<uint32_t>& rows = kept.value();

  // The UInt32 index array, built only when some column needs the library's take.
  ArrayRef index_array;
  std::vector<ArrayRef> columns;
  columns.reserve(batch.columns.size());
  for (const ArrayRef& column : batch.columns) {
    if (!column) panic("data_filter: record batch with a missing column");
    if (!index_array) {
      auto d = std::make_shared<ArrayData>();
      d->type = arrow::make_type(TypeId::UInt32);
      d->length = static_cast<int64_t>(rows.size());
      arrow::Buffer values;
      values.data = reinterpret_cast<const uint8_t*>(rows.data());
      values.owner = nullptr;  // borrowed for the duration of this call only
      d->buffers = {arrow::Buffer{}, values};
      index_array = std::move(d);
    }
    auto taken = take_column(column, rows, index_array);
    if (!taken.ok()) return err("data_filter: take failed: " + taken.error());
    columns.push_back(std::move(taken).value());
  }
  // The row count is given explicitly, so that a batch without columns keeps its rows.
  auto out = arrow::make_batch(batch.schema, std::move(columns), static_cast<int64_t>(rows.size()));
  if (!out.ok()) return err("data_filter: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
