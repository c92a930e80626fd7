/*
 * Builds new arrays and record batches out of rows of existing ones: selection by row number or by
 * mask, end-to-end joining, and a small set of numeric casts. Single-array selections become a
 * list of logical row numbers, with -1 for a null row, which gather_rows resolves for flat types
 * and dictionaries and take_any resolves recursively for nested ones. Batch selections gather flat
 * columns straight into pooled buffers and hand other layouts to take. Row bounds are tested
 * before the gathering starts, because the gather functions do not test them again. Unusable data
 * comes back as an error, while a broken calling contract, such as a missing column, panics.
 */
#include "arrow/compute.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "arrow/buffer_pool.hpp"
#include "arrow/type_visit.hpp"
#include "base/panic.hpp"
#include "base/parallel.hpp"

namespace tvx::arrow {

namespace {

// One output row: a row of a source array, or a null (array == nullptr).
struct RowRef {
  // Borrowed: the source arrays must outlive the gather call that reads the references.
  const ArrayData* array;
  // Logical row, counted from the array's offset; it is not read when array is null.
  int64_t row;
};

// Tells whether the flat kernels can copy the type: whole-byte fixed widths, strings, Boolean,
// Null, and dictionaries of strings. Boolean is named separately because its values are single
// bits and fail the whole-byte test. filter reports a failure to its caller, whereas take and
// concat_at use it to switch to the nested path, so widening this test also changes which path
// they choose.
Status<> check_supported(const DataType& t, const char* op) {
  const int w = fixed_bit_width(t);
  if ((w >= 8 && w % 8 == 0) || is_string(t.id) || t.id == TypeId::Boolean ||
      t.id == TypeId::Null || is_string_dictionary(t))
    return ok();
  return err(std::string(op) + ": unsupported type " + type_text(t));
}

// The Null type needs no buffers here: the length alone describes the array, and its null count
// equals it.
ArrayRef null_array(int64_t n) {
  auto d = std::make_shared<ArrayData>();
  d->type = make_type(TypeId::Null);
  d->length = n;
  d->null_count = n;
  return d;
}

// Builds an array of a non-dictionary supported type, or of a binary type, from row
// references.
Result<ArrayRef> gather(const DataType& t, const std::vector<RowRef>& rows) {
  const int64_t n = static_cast<int64_t>(rows.size());
  if (t.id == TypeId::Null) return null_array(n);
  if (t.id == TypeId::Boolean) {
    BooleanBuilder b;
    for (const RowRef& r : rows) {
      // The pointer is tested first, so a null reference never reaches is_valid.
      if (r.array && r.array->is_valid(r.row))
        b.append(r.array->bool_value(r.row));
      else
        b.append_null();
    }
    return b.finish();
  }
  if (is_string(t.id) || t.id == TypeId::Binary || t.id == TypeId::LargeBinary ||
      t.id == TypeId::BinaryView) {
    // The same loop serves both builders, which is why the builder is a generic parameter. An
    // append can fail, and that error ends the gather at once.
    auto fill = [&](auto b) -> Result<ArrayRef> {
      for (const RowRef& r : rows) {
        if (r.array && r.array->is_valid(r.row)) {
          TVX_TRY(b.append(r.array->string_at(r.row)));
        } else {
          b.append_null();
        }
      }
      return b.finish();
    };
    if (t.id == TypeId::Utf8View || t.id == TypeId::BinaryView) return fill(ViewBuilder(t));
    return fill(StringBuilder(t));
  }
  // Fixed-width values are copied as opaque bytes, so the type's meaning does not matter: a
  // 128-bit value simply has w = 16.
  const size_t w = static_cast<size_t>(fixed_bit_width(t) / 8);
  // Zero-filled up front, so the slots of null rows hold zeros instead of stray memory.
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * w, 0);
  ValidityBuilder valid;
  valid.reserve(n);
  for (int64_t k = 0; k < n; ++k) {
    const RowRef& r = rows[static_cast<size_t>(k)];
    bool ok_row = r.array && r.array->is_valid(r.row);
    // The value buffer starts at physical row 0, so the array's offset has to be added: with
    // offset 10, row 3 and w = 4 the copy starts at byte 52.
    if (ok_row)
      std::memcpy(bytes.data() + static_cast<size_t>(k) * w,
                  r.array->buffers[1].data + (r.array->offset + r.row) * static_cast<int64_t>(w), w);
    valid.append(ok_row);
  }
  auto d = std::make_shared<ArrayData>();
  d->type = t;
  d->length = n;
  d->null_count = valid.null_count();
  d->buffers = {valid.finish(), make_buffer(std::move(bytes))};
  return ArrayRef(std::move(d));
}

// Dictionary array over `dict` with the given indices (nullopt = null row).
Result<ArrayRef> build_dictionary(const DataType& t, const std::vector<std::optional<int64_t>>& idx,
                                  ArrayRef dict) {
  // Requires a dictionary type whose dict_index is set, since it is dereferenced before anything
  // is checked.
  const DataType& it = *t.dict_index;
  if (!is_integer(it.id)) panic("build_dictionary: index type is not an integer");
  TVX_TRY_ASSIGN(ArrayRef ix, visit_integer(it.id, [&](auto tag) -> Result<ArrayRef> {
    using T = decltype(tag);
    // the largest index the index type holds
    constexpr auto hi = static_cast<int64_t>(
        std::min<uint64_t>(std::numeric_limits<T>::max(), std::numeric_limits<int64_t>::max()));
    // The last index is length - 1, so an 8-bit unsigned index type accepts 256 entries and
    // refuses 257. The limit is capped at the int64_t maximum because the indices arrive as
    // int64_t. This test is what makes the narrowing cast below lossless for indices inside the
    // dictionary.
    if (dict->length - 1 > hi)
      return err("dictionary of " + std::to_string(dict->length) +
                 " values does not fit index type " + type_text(it));
    PrimitiveBuilder<T> b(it);
    b.reserve(static_cast<int64_t>(idx.size()));
    for (const auto& v : idx) v ? b.append(static_cast<T>(*v)) : b.append_null();
    return b.finish();
  }));
  // The finished index array already has the right length, validity and index buffer, so it is
  // copied and only relabelled with the dictionary type and given its values.
  auto d = std::make_shared<ArrayData>(*ix);
  d->type = t;
  d->dictionary = std::move(dict);
  return ArrayRef(std::move(d));
}

// Rows of a dictionary, or of a type gather builds (rows: -1 gives a null row).
Result<ArrayRef> gather_rows(const ArrayData& a, const std::vector<int64_t>& rows) {
  // Only the indices are selected. The dictionary is carried over whole, even when some entries
  // are no longer referred to, so the indices keep their meaning without renumbering.
  if (a.type.id == TypeId::Dictionary) {
    std::vector<std::optional<int64_t>> idx;
    idx.reserve(rows.size());
    for (int64_t r : rows) {
      if (r < 0 || !a.is_valid(r))
        idx.emplace_back(std::nullopt);
      else
        idx.emplace_back(a.dict_index_at(r));
    }
    return build_dictionary(a.type, idx, a.dictionary);
  }
  std::vector<RowRef> refs;
  refs.reserve(rows.size());
  // A negative row becomes a reference without an array, which gather writes as a null.
  for (int64_t r : rows) refs.push_back(RowRef{r < 0 ? nullptr : &a, r});
  return gather(a.type, refs);
}

// Rows of any layout but views of lists, unions and run-end encodings (rows: logical rows
// of `a`, -1 for a null row): binary and fixed-size binary values, decimals, intervals,
// lists, fixed-size lists, maps, structs and dictionaries over any value type, recursively.
Result<ArrayRef> take_any(const ArrayData& a, const std::vector<int64_t>& rows, int depth = 0) {
  // Bounds the recursion on deeply nested types. concat_nested passes its own depth in, so both
  // recursions count against the same limit.
  if (depth > 64) return err(std::string("take: nesting too deep"));
  const DataType& t = a.type;
  const auto n = static_cast<int64_t>(rows.size());
  // The sign test must come first: -1 marks a null row and is not a position is_valid may be asked
  // about.
  auto row_valid = [&](int64_t r) { return r >= 0 && a.is_valid(r); };
  // Puts the validity buffer first and the layout's own buffers after it; the callers append the
  // children themselves. It consumes both arguments, so it is called once per result.
  auto finish = [&](ValidityBuilder& valid, std::vector<Buffer> rest) {
    auto d = std::make_shared<ArrayData>();
    d->type = t;
    d->length = n;
    d->null_count = valid.null_count();
    d->buffers.push_back(valid.finish());
    for (auto& b : rest) d->buffers.push_back(std::move(b));
    return d;
  };
  switch (t.id) {
    case TypeId::Null: return null_array(n);
    case TypeId::Binary:
    case TypeId::LargeBinary:
    case TypeId::BinaryView:
    case TypeId::Dictionary: return gather_rows(a, rows);
    case TypeId::List:
    case TypeId::Map:
    case TypeId::LargeList: {
      const bool large = t.id == TypeId::LargeList;
      // Start of logical row i in the child. Reading i + 1 is valid for the last row too, because
      // a list array holds one more offset than it has rows.
      auto off = [&](int64_t i) -> int64_t {
        if (large) {
          int64_t v;
          std::memcpy(&v, a.buffers[1].data + (a.offset + i) * 8, 8);
          return v;
        }
        int32_t v;
        std::memcpy(&v, a.buffers[1].data + (a.offset + i) * 4, 4);
        return v;
      };
      ValidityBuilder valid;
      // Child rows to keep, in output order, and the new offsets over them. With source offsets 0,
      // 2, 2, 5 and rows 2, -1, 0, the child rows are 2, 3, 4, 0, 1 and the offsets become 0, 3,
      // 3, 5: the null row takes no child values but still gets an offset.
      std::vector<int64_t> child_rows;
      std::vector<int64_t> offsets{0};
      for (int64_t r : rows) {
        const bool ok_row = row_valid(r);
        valid.append(ok_row);
        if (ok_row)
          for (int64_t j = off(r), e = off(r + 1); j < e; ++j) child_rows.push_back(j);
        offsets.push_back(static_cast<int64_t>(child_rows.size()));
      }
      // Repeating rows can make the result larger than its source, so 32-bit offsets may run out
      // even though the source fitted. The offsets never decrease, so testing the last one covers
      // them all.
      if (!large && offsets.back() > std::numeric_limits<int32_t>::max())
        return err("take: " + type_text(t) + " offsets overflow");
      TVX_TRY_ASSIGN(ArrayRef child, take_any(*a.children[0], child_rows, depth + 1));
      std::vector<uint8_t> ob(offsets.size() * (large ? 8 : 4));
      for (size_t i = 0; i < offsets.size(); ++i) {
        if (large) {
          std::memcpy(ob.data() + i * 8, &offsets[i], 8);
        } else {
          const auto v = static_cast<int32_t>(offsets[i]);
          std::memcpy(ob.data() + i * 4, &v, 4);
        }
      }
      auto d = finish(valid, {make_buffer(std::move(ob))});
      d->children.push_back(std::move(child));
      return ArrayRef(std::move(d));
    }
    case TypeId::FixedSizeList: {
      // A fixed-size list has no offsets: row r owns child rows (offset + r) * size up to size
      // rows further. With size 3, offset 1 and r = 2 these are 9, 10 and 11. A null row must
      // still fill size child slots, here with nulls, or every later row would be read from the
      // wrong place.
      const int64_t size = t.list_size;
      ValidityBuilder valid;
      std::vector<int64_t> child_rows;
      child_rows.reserve(rows.size() * static_cast<size_t>(size));
      for (int64_t r : rows) {
        const bool ok_row = row_valid(r);
        valid.append(ok_row);
        for (int64_t j = 0; j < size; ++j) child_rows.push_back(ok_row ? (a.offset + r) * size + j : -1);
      }
      TVX_TRY_ASSIGN(ArrayRef child, take_any(*a.children[0], child_rows, depth + 1));
      auto d = finish(valid, {});
      d->children.push_back(std::move(child));
      return ArrayRef(std::move(d));
    }
    case TypeId::Struct: {
      ValidityBuilder valid;
      std::vector<int64_t> child_rows;
      child_rows.reserve(rows.size());
      for (int64_t r : rows) {
        const bool ok_row = row_valid(r);
        valid.append(ok_row);
        // The parent's offset is not applied to its children, so it is added here; each child then
        // adds its own offset when it is read. Null struct rows become null child rows, which
        // keeps the children as long as the parent.
        child_rows.push_back(ok_row ? a.offset + r : -1);
      }
      auto d = finish(valid, {});
      // The same row list serves every field, and a failure in one field abandons the whole
      // struct.
      for (const auto& c : a.children) {
        TVX_TRY_ASSIGN(ArrayRef child, take_any(*c, child_rows, depth + 1));
        d->children.push_back(std::move(child));
      }
      return ArrayRef(std::move(d));
    }
    default: break;
  }
  // What is left are the flat types, reached here mostly as children of nested ones.
  const int w = fixed_bit_width(t);
  if (t.id == TypeId::Boolean || (w >= 8 && w % 8 == 0) || is_string(t.id))
    return gather_rows(a, rows);
  return err("take: unsupported type " + type_text(t));
}

// ---- batch row takes: flat layouts gathered straight into pooled buffers

// Uninitialised buffer memory, written once by the caller (at least one byte, so the pointer
// is never null).
struct RawBuffer {
  // Shared ownership, because the gather functions return buffer() and drop the RawBuffer itself;
  // the memory has to live on in the result.
  std::shared_ptr<uint8_t> mem;
  explicit RawBuffer(size_t bytes) : mem(acquire_buffer(bytes)) {}
  uint8_t* data() const { return mem.get(); }
  Buffer buffer() const { return as_arrow_buffer(mem); }
};

// Bits are numbered from the least significant end of each byte: i = 10 is bit 2 of byte 1.
inline bool bit_at(const uint8_t* bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// Validity of the taken rows; an absent buffer when none of them is null.
template <class R>
Buffer take_validity(const ArrayData& a, std::span<const R> rows, int64_t& null_count) {
  null_count = 0;
  // Without nulls in the source, no selection can contain one, so the bitmap is not even read.
  if (a.null_count == 0 || a.buffers.empty() || !a.buffers[0].data) return {};
  const uint8_t* src = a.buffers[0].data;
  const size_t bytes = (rows.size() + 7) / 8;
  RawBuffer out(bytes);
  // The loop only sets bits and the memory starts uninitialised, so it must be cleared first. For
  // an empty selection the one byte that is always allocated is cleared.
  std::memset(out.data(), 0, bytes ? bytes : 1);
  for (size_t k = 0; k < rows.size(); ++k) {
    if (bit_at(src, a.offset + static_cast<int64_t>(rows[k])))
      out.data()[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
    else
      ++null_count;
  }
  // The source has nulls but none was selected; the bitmap built so far is dropped in favour of an
  // absent one.
  if (null_count == 0) return {};
  return out.buffer();
}

// Copies values without looking at validity, so a null row carries over whatever its slot held.
// The rows must lie inside the array, and T must have exactly the width of the column's type.
template <class T, class R>
Buffer gather_fixed(const ArrayData& a, std::span<const R> rows) {
  RawBuffer out(rows.size() * sizeof(T));
  const T* src = reinterpret_cast<const T*>(a.buffers[1].data) + a.offset;
  T* dst = reinterpret_cast<T*>(out.data());
  for (size_t k = 0; k < rows.size(); ++k) dst[k] = src[rows[k]];
  return out.buffer();
}

// Boolean counterpart of gather_fixed: the values are packed bits, so they are moved one at a
// time, with the source offset added to the bit position.
template <class R>
Buffer gather_bits(const ArrayData& a, std::span<const R> rows) {
  const size_t bytes = (rows.size() + 7) / 8;
  RawBuffer out(bytes);
  std::memset(out.data(), 0, bytes ? bytes : 1);
  const uint8_t* src = a.buffers[1].data;
  for (size_t k = 0; k < rows.size(); ++k)
    if (bit_at(src, a.offset + static_cast<int64_t>(rows[k])))
      out.data()[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
  return out.buffer();
}

// Offsets and bytes of the taken rows of a Utf8/Binary (O = int32_t) or large (int64_t) array.
template <class O, class R>
std::pair<Buffer, Buffer> gather_strings(const ArrayData& a, std::span<const R> rows) {
  // Offsets are moved to the array's first logical row, but the character data is not: the offset
  // values already count from the start of that buffer.
  const O* offs = reinterpret_cast<const O*>(a.buffers[1].data) + a.offset;
  const uint8_t* chars = a.buffers[2].data;
  RawBuffer offsets((rows.size() + 1) * sizeof(O));
  O* dst = reinterpret_cast<O*>(offsets.data());
  O total = 0;
  dst[0] = 0;
  // The first pass adds up the lengths, so the byte buffer can be allocated at its exact size.
  // Taken texts of 3, 0 and 2 bytes give the offsets 0, 3, 3, 5, and the second pass copies each
  // text to its start.
  for (size_t k = 0; k < rows.size(); ++k) {
    total += offs[rows[k] + 1] - offs[rows[k]];
    dst[k + 1] = total;
  }
  RawBuffer bytes(static_cast<size_t>(total));
  uint8_t* out = bytes.data();
  for (size_t k = 0; k < rows.size(); ++k) {
    const O lo = offs[rows[k]];
    const O len = offs[rows[k] + 1] - lo;
    // Empty texts are skipped, since memcpy must not be given a null pointer even for zero bytes.
    if (len) std::memcpy(out + dst[k], chars + lo, static_cast<size_t>(len));
  }
  return {offsets.buffer(), bytes.buffer()};
}

// The column at the rows (all inside it): flat layouts are gathered directly, every other
// layout goes through take with the index array over the same rows.
template <class R>
Result<ArrayRef> take_column_rows(const ArrayRef& column, std::span<const R> rows,
                                  const ArrayData& index_array) {
  // Only called with rows already known to be inside the column; index_array must list the same
  // rows as the span, so that both routes select the same values.
  const ArrayData& a = *column;
  const TypeId id = a.type.id;
  const bool flat = a.children.empty() && !a.dictionary && id != TypeId::Dictionary;
  auto finish = [&](std::vector<Buffer> buffers, int64_t nulls) {
    auto d = std::make_shared<ArrayData>();
    d->type = a.type;
    d->length = static_cast<int64_t>(rows.size());
    d->null_count = nulls;
    d->buffers = std::move(buffers);
    return ArrayRef(std::move(d));
  };
  // Validity plus one value buffer. Booleans are gathered as bits, and widths that is_word_width
  // refuses fall through to take at the end.
  if (flat && a.buffers.size() == 2 && id != TypeId::Null) {
    int64_t nulls = 0;
    Buffer validity = take_validity(a, rows, nulls);
    if (id == TypeId::Boolean) return finish({validity, gather_bits(a, rows)}, nulls);
    const int w = fixed_bit_width(a.type);
    if (is_word_width(w))
      return finish({validity, visit_width(w, [&](auto tag) { return gather_fixed<decltype(tag)>(a, rows); })},
                    nulls);
  }
  // Validity, offsets and bytes. Text and binary share one kernel because only the offset width
  // matters here; the result keeps the column's own type.
  if (flat && a.buffers.size() == 3 &&
      (id == TypeId::Utf8 || id == TypeId::Binary || id == TypeId::LargeUtf8 ||
       id == TypeId::LargeBinary)) {
    int64_t nulls = 0;
    Buffer validity = take_validity(a, rows, nulls);
    auto [offsets, bytes] = (id == TypeId::Utf8 || id == TypeId::Binary)
                                ? gather_strings<int32_t>(a, rows)
                                : gather_strings<int64_t>(a, rows);
    return finish({validity, offsets, bytes}, nulls);
  }
  return take(column, index_array);
}

// Shared body of the two take_batch_rows overloads. index_type must describe R exactly, because
// the rows' memory is reinterpreted as the values of an array of that type.
template <class R>
Result<RecordBatch> take_batch_rows_of(const RecordBatch& batch, std::span<const R> rows,
                                       TypeId index_type, std::string_view take_context) {
  // A row outside a column leaves that column to take, which reports it.
  int64_t lowest = 0, highest = -1;
  // With no rows the bounds stay 0 and -1, which pass the test below even for a column of length
  // zero.
  if (!rows.empty()) {
    const auto [lo, hi] = std::minmax_element(rows.begin(), rows.end());
    lowest = static_cast<int64_t>(*lo);
    highest = static_cast<int64_t>(*hi);
  }
  // The index array borrows the rows for the duration of this call only.
  auto index = std::make_shared<ArrayData>();
  index->type = make_type(index_type);
  index->length = static_cast<int64_t>(rows.size());
  Buffer values;
  // A bare pointer without an owner. The kernels copy what they select, so no result refers to
  // this memory.
  values.data = reinterpret_cast<const uint8_t*>(rows.data());
  index->buffers = {Buffer{}, values};
  std::vector<ArrayRef> columns;
  columns.reserve(batch.columns.size());
  for (const ArrayRef& column : batch.columns) {
    if (!column) panic("take_batch_rows: record batch with a missing column");
    // The test is made per column, so one short column does not take the direct route away from
    // the others. The lowest row matters as well, since the signed overload can be given negative
    // rows.
    auto taken = lowest >= 0 && highest < column->length ? take_column_rows(column, rows, *index)
                                                         : take(column, *index);
    if (!taken.ok()) return err(std::string(take_context) + taken.error());
    columns.push_back(std::move(taken).value());
  }
  // The row count is given explicitly, so that a batch without columns keeps its rows.
  return make_batch(batch.schema, std::move(columns), static_cast<int64_t>(rows.size()));
}

// Rows per chunk of filter_batch_rows (fixed: results never depend on the thread count),
// and rows per block, whose kept row numbers are listed once for every column.
constexpr size_t kFilterChunkRows = size_t{1} << 16;
// Divides the chunk size evenly, 128 blocks to a chunk, so only the last block of the last chunk
// can be shorter.
constexpr size_t kFilterBlockRows = 512;

// A column that filter_batch_rows compacts itself: flat, fixed width, no null, every row in it.
bool compacts(const ArrayData& a, int64_t rows) {
  if (!a.children.empty() || a.dictionary || a.type.id == TypeId::Dictionary) return false;
  // Booleans are excluded because chunks start writing at arbitrary output rows, and two chunks
  // could then update bits of the same byte at once.
  if (a.buffers.size() != 2 || a.type.id == TypeId::Null || a.type.id == TypeId::Boolean) return false;
  // A longer column is accepted, as only its first rows are read. A shorter one is refused here
  // and goes through the row list instead.
  if (a.null_count != 0 || a.length < rows) return false;
  return is_word_width(fixed_bit_width(a.type));
}

// Copies the k listed rows of one block to output position at, counted in values, not bytes.
// Chunks write disjoint output ranges, so they can run at the same time without locking.
template <class T>
void gather_block(const ArrayData& a, const uint32_t* rows, size_t k, uint8_t* out, size_t at) {
  const T* src = reinterpret_cast<const T*>(a.buffers[1].data) + a.offset;
  T* dst = reinterpret_cast<T*>(out) + at;
  for (size_t j = 0; j < k; ++j) dst[j] = src[rows[j]];
}

}  // namespace

// Works in two parallel passes over fixed chunks: the first counts the kept rows, the second
// writes them. The running totals in between tell each chunk where its output starts, which keeps
// the rows in order without coordination between threads. Any nonzero keep byte keeps its row.
Result<RecordBatch> filter_batch_rows(const RecordBatch& batch, std::span<const uint8_t> keep,
                                      std::string_view take_context) {
  const size_t n = keep.size();
  if (batch.num_rows < 0 || static_cast<size_t>(batch.num_rows) != n)
    panic("filter_batch_rows: one keep entry per row expected");
  // Exactly 2^32 rows are still accepted, since the last row number is then 2^32 - 1.
  if (n > (size_t{1} << 32)) panic("filter_batch_rows: rows beyond 32-bit row numbers");
  const size_t chunks = (n + kFilterChunkRows - 1) / kFilterChunkRows;
  std::vector<size_t> at(chunks + 1, 0);
  const uint8_t* const kept_at = keep.data();
  // Each chunk writes its count to its own slot, one place to the right, so the slots can be
  // turned into start positions in place.
  parallel_chunks(chunks, [&, kept_at, n](size_t c) {
    const size_t end = std::min(n, (c + 1) * kFilterChunkRows);
    size_t k = 0;
    for (size_t i = c * kFilterChunkRows; i < end; ++i) k += kept_at[i] != 0;
    at[c + 1] = k;
  });
  // Counts of 10 and 4 turn {0, 10, 4} into {0, 10, 14}: chunk 1 writes from row 10, and the last
  // entry is the number of kept rows. This has to finish before the second pass starts.
  for (size_t c = 0; c < chunks; ++c) at[c + 1] += at[c];
  const size_t kept = at[chunks];

  // Compacted columns get their value buffers here; the others are taken at the row list.
  std::vector<size_t> compacted, taken;
  // Parallel to compacted: values[q] belongs to column compacted[q]. All buffers are allocated
  // before the parallel pass, which then only writes into them.
  std::vector<RawBuffer> values;
  for (size_t j = 0; j < batch.columns.size(); ++j) {
    const ArrayRef& column = batch.columns[j];
    if (!column) panic("filter_batch_rows: record batch with a missing column");
    if (compacts(*column, static_cast<int64_t>(n))) {
      compacted.push_back(j);
      values.emplace_back(kept * static_cast<size_t>(fixed_bit_width(column->type) / 8));
    } else {
      taken.push_back(j);
    }
  }
  // The full row list is only built when some column needs it; otherwise it stays empty and the
  // copy below is skipped.
  std::vector<uint32_t> rows(taken.empty() ? 0 : kept);
  parallel_chunks(chunks, [&, kept_at, n](size_t c) {
    const size_t end = std::min(n, (c + 1) * kFilterChunkRows);
    uint32_t block[kFilterBlockRows];
    size_t out = at[c];
    for (size_t s = c * kFilterChunkRows; s < end; s += kFilterBlockRows) {
      const size_t m = std::min(kFilterBlockRows, end - s);
      size_t k = 0;
      for (size_t i = 0; i < m; ++i) {
        // The row number is written unconditionally and k advances only for a kept row, so a
        // dropped row is overwritten by the next one and no branch depends on the data. For a
        // block starting at 512 with keep bytes 0, 1, 1 the list is 513, 514. k never exceeds i,
        // so the write stays inside the block.
        block[k] = static_cast<uint32_t>(s + i);
        k += kept_at[s + i] != 0;
      }
      for (size_t q = 0; q < compacted.size(); ++q) {
        const ArrayData& a = *batch.columns[compacted[q]];
        visit_width(fixed_bit_width(a.type), [&](auto tag) {
          gather_block<decltype(tag)>(a, block, k, values[q].data(), out);
        });
      }
      if (!rows.empty()) std::memcpy(rows.data() + out, block, k * sizeof(uint32_t));
      // Advanced once per block, after all columns are written, so every column places this block
      // at the same output rows.
      out += k;
    }
  });

  std::vector<ArrayRef> columns(batch.columns.size());
  for (size_t q = 0; q < compacted.size(); ++q) {
    const ArrayData& a = *batch.columns[compacted[q]];
    auto d = std::make_shared<ArrayData>();
    d->type = a.type;
    d->length = static_cast<int64_t>(kept);
    // The validity buffer can be absent because compacts admitted only columns without nulls.
    d->buffers = {Buffer{}, values[q].buffer()};
    columns[compacted[q]] = std::move(d);
  }
  if (!taken.empty()) {
    // The index array borrows the rows for the duration of this call only.
    auto index = std::make_shared<ArrayData>();
    index->type = make_type(TypeId::UInt32);
    index->length = static_cast<int64_t>(kept);
    Buffer list;
    list.data = reinterpret_cast<const uint8_t*>(rows.data());
    index->buffers = {Buffer{}, list};
    const std::span<const uint32_t> row_span(rows);
    // One slot per column, each filled by a single task; the optional lets the slots exist before
    // there is a result to put in them.
    std::vector<std::optional<Result<ArrayRef>>> results(taken.size());
    parallel_chunks(taken.size(), [&](size_t q) {
      const ArrayRef& column = batch.columns[taken[q]];
      // A row outside a column leaves that column to take, which reports it.
      results[q] = kept == 0 || static_cast<int64_t>(rows.back()) < column->length
                       ? take_column_rows(column, row_span, *index)
                       : take(column, *index);
    });
    // Results are inspected in column order after all tasks are done, so with several failures the
    // reported one does not depend on thread timing.
    for (size_t q = 0; q < taken.size(); ++q) {
      if (!results[q]->ok()) return err(std::string(take_context) + results[q]->error());
      columns[taken[q]] = std::move(*results[q]).value();
    }
  }
  // The row count is given explicitly, so that a batch without columns keeps its rows.
  return make_batch(batch.schema, std::move(columns), static_cast<int64_t>(kept));
}

namespace {

// Declared ahead because the recursion is mutual: concat_at calls the dictionary and nested
// helpers, and they call it for dictionaries and children.
Result<ArrayRef> concat_at(const std::vector<ArrayRef>& arrays, int depth);

// Whether two dictionaries hold the same texts at the same places.
bool same_texts(const ArrayData& a, const ArrayData& b) {
  // For dictionaries of other value types this identity is the only way to count as shared; their
  // contents are not compared.
  if (&a == &b) return true;
  if (a.length != b.length || !is_string(a.type.id) || !type_equals(a.type, b.type)) return false;
  for (int64_t i = 0; i < a.length; ++i) {
    // Nulls must match in place too, and the text under a null entry is not read.
    if (a.is_valid(i) != b.is_valid(i)) return false;
    if (a.is_valid(i) && a.string_at(i) != b.string_at(i)) return false;
  }
  return true;
}

// Dictionary arrays of one type, end to end: their dictionaries joined (each array's indices
// shifted past the dictionaries before it), `total` rows in all. Arrays over one dictionary of
// texts (the chunks of a table share theirs) keep it once, so that each entry keeps its one
// place: an ordered dictionary's order is then the order of its entries.
Result<ArrayRef> concat_dictionaries(const std::vector<ArrayRef>& arrays, int64_t total, int depth) {
  const bool shared = std::all_of(arrays.begin(), arrays.end(), [&](const ArrayRef& a) {
    return same_texts(*a->dictionary, *arrays[0]->dictionary);
  });
  ArrayRef dict = arrays[0]->dictionary;
  if (!shared) {
    std::vector<ArrayRef> dicts;
    for (const ArrayRef& a : arrays) dicts.push_back(a->dictionary);
    // The joined dictionary keeps duplicates: [a, b] and [b, c] become [a, b, b, c].
    TVX_TRY_ASSIGN(dict, concat_at(dicts, depth + 1));
  }
  std::vector<std::optional<int64_t>> idx;
  idx.reserve(static_cast<size_t>(total));
  // Number of dictionary entries before the current array. With two dictionaries of two entries,
  // index 1 of the second array becomes 3. A shared dictionary needs no shift, so base stays 0.
  int64_t base = 0;
  for (const ArrayRef& a : arrays) {
    for (int64_t i = 0; i < a->length; ++i)
      idx.push_back(a->is_valid(i) ? std::optional<int64_t>(a->dict_index_at(i) + base) : std::nullopt);
    if (!shared) base += a->dictionary->length;
  }
  // Fails when the joined dictionary has outgrown the index type, which can happen even though
  // each input fitted on its own.
  auto r = build_dictionary(arrays[0]->type, idx, dict);
  if (!r.ok()) return err("concat: " + r.error());
  return r;
}

// Arrays of a layout take_any reads but the flat kernels do not (binary values, lists, maps,
// fixed-size lists, structs, dictionaries over other values, recursively), end to end: each is
// first taken whole (its rows from offset 0, its children holding exactly its values), then
// their bitmaps, offsets and children are joined.
Result<ArrayRef> concat_nested(const std::vector<ArrayRef>& arrays, int depth) {
  const DataType& t = arrays[0]->type;
  // Binary values need no child handling, so they go straight to gather, which reads them despite
  // check_supported refusing them.
  if (t.id == TypeId::Binary || t.id == TypeId::LargeBinary || t.id == TypeId::BinaryView) {
    std::vector<RowRef> refs;
    for (const ArrayRef& a : arrays)
      for (int64_t i = 0; i < a->length; ++i) refs.push_back(RowRef{a.get(), i});
    return gather(t, refs);
  }
  const bool lists = t.id == TypeId::List || t.id == TypeId::LargeList || t.id == TypeId::Map;
  if (!lists && t.id != TypeId::FixedSizeList && t.id != TypeId::Struct && t.id != TypeId::Dictionary)
    return err("concat: unsupported type " + type_text(t));
  std::vector<ArrayRef> whole;
  whole.reserve(arrays.size());
  int64_t total = 0;
  for (const ArrayRef& a : arrays) {
    std::vector<int64_t> rows(static_cast<size_t>(a->length));
    for (int64_t i = 0; i < a->length; ++i) rows[static_cast<size_t>(i)] = i;
    // Selecting every row in order is a normalising copy: it drops the array's offset and the
    // child values no row uses. The joins below depend on that, since they read offsets from
    // position 0 and add up whole child lengths.
    TVX_TRY_ASSIGN(ArrayRef w, take_any(*a, rows, depth));
    total += w->length;
    whole.push_back(std::move(w));
  }
  if (t.id == TypeId::Dictionary) return concat_dictionaries(whole, total, depth);
  ValidityBuilder valid;
  valid.reserve(total);
  for (const ArrayRef& a : whole)
    for (int64_t i = 0; i < a->length; ++i) valid.append(a->is_valid(i));
  auto d = std::make_shared<ArrayData>();
  d->type = t;
  d->length = total;
  d->null_count = valid.null_count();
  d->buffers.push_back(valid.finish());
  // Children are joined position by position, so the i-th child of the result is built from the
  // i-th child of each input. The types were compared by concat_at, so the inputs have the same
  // children.
  for (size_t c = 0; c < whole[0]->children.size(); ++c) {
    std::vector<ArrayRef> parts;
    for (const ArrayRef& a : whole) parts.push_back(a->children[c]);
    TVX_TRY_ASSIGN(ArrayRef child, concat_at(parts, depth + 1));
    d->children.push_back(std::move(child));
  }
  if (lists) {
    const bool large = t.id == TypeId::LargeList;
    std::vector<uint8_t> ob(static_cast<size_t>(total + 1) * (large ? 8 : 4), 0);
    // at is the last offset written and base the child rows of the arrays before this one. Row
    // ends 2, 5 followed by 1, 4 give 0, 2, 5, 6, 9. The leading 0 comes from the zero fill, and
    // each array's own first offset is skipped because it repeats the previous end.
    int64_t at = 0, base = 0;
    for (const ArrayRef& a : whole) {
      for (int64_t i = 1; i <= a->length; ++i) {
        int64_t end;
        if (large) {
          std::memcpy(&end, a->buffers[1].data + i * 8, 8);
        } else {
          int32_t v;
          std::memcpy(&v, a->buffers[1].data + i * 4, 4);
          end = v;
        }
        const int64_t o = base + end;
        ++at;
        if (large) {
          std::memcpy(ob.data() + static_cast<size_t>(at) * 8, &o, 8);
        } else {
          if (o > std::numeric_limits<int32_t>::max()) return err("concat: " + type_text(t) + " offsets overflow");
          const auto v = static_cast<int32_t>(o);
          std::memcpy(ob.data() + static_cast<size_t>(at) * 4, &v, 4);
        }
      }
      // After the normalising copy the child's length equals the array's last offset, so the next
      // array continues exactly where this one ended.
      base += a->children[0]->length;
    }
    d->buffers.push_back(make_buffer(std::move(ob)));
  }
  return ArrayRef(std::move(d));
}

}  // namespace

// Starts the nesting count at zero; the recursive calls go to concat_at so that the count is kept.
Result<ArrayRef> concat(const std::vector<ArrayRef>& arrays) { return concat_at(arrays, 0); }

namespace {

Result<ArrayRef> concat_at(const std::vector<ArrayRef>& arrays, int depth) {
  if (arrays.empty()) return err("concat: no arrays to concatenate");
  if (depth > 64) return err(std::string("concat: nesting too deep"));
  const DataType& t = arrays[0]->type;
  if (auto supported = check_supported(t, "concat"); !supported.ok()) {
    // Other layouts: copies of one array (the replication of a column) are a take.
    bool copies = true;
    // Compares pointers, not contents. A single array also counts as copies of itself and is
    // therefore taken, not returned as it is.
    for (const ArrayRef& a : arrays) copies = copies && a == arrays[0];
    if (!copies) {
      for (const ArrayRef& a : arrays)
        if (!type_equals(a->type, t))
          return err("concat: arrays have different types: " + type_text(t) + " and " + type_text(a->type));
      return concat_nested(arrays, depth);
    }
    std::vector<int64_t> rows;
    rows.reserve(arrays.size() * static_cast<size_t>(arrays[0]->length));
    // Two copies of a three-row array give the rows 0, 1, 2, 0, 1, 2.
    for (size_t k = 0; k < arrays.size(); ++k)
      for (int64_t i = 0; i < arrays[0]->length; ++i) rows.push_back(i);
    return take_any(*arrays[0], rows);
  }
  // Types are compared before any row is read, because gather copies bytes by the first array's
  // type and would misread an array of another width.
  int64_t total = 0;
  for (const ArrayRef& a : arrays) {
    if (!type_equals(a->type, t))
      return err("concat: arrays have different types: " + type_text(t) + " and " +
                 type_text(a->type));
    total += a->length;
  }
  // A lone array is handed back itself, sharing its memory with the input.
  if (arrays.size() == 1) return arrays[0];
  if (t.id == TypeId::Dictionary) return concat_dictionaries(arrays, total, depth);
  std::vector<RowRef> refs;
  refs.reserve(static_cast<size_t>(total));
  for (const ArrayRef& a : arrays)
    for (int64_t i = 0; i < a->length; ++i) refs.push_back(RowRef{a.get(), i});
  auto r = gather(t, refs);
  if (!r.ok()) return err("concat: " + r.error());
  return r;
}

}  // namespace

Result<RecordBatch> concat_batches(const std::vector<RecordBatch>& batches) {
  if (batches.empty()) return err("concat_batches: no batches to concatenate");
  // A single batch is returned unchanged, without the schema checks below.
  if (batches.size() == 1) return batches[0];
  const auto& schema = batches[0].schema;
  const size_t ncols = schema->fields.size();
  std::vector<ArrayRef> columns;
  int64_t rows = 0;
  for (const RecordBatch& b : batches) {
    // Checked for each batch before the columns are indexed by schema position.
    if (b.columns.size() != ncols)
      return err("concat_batches: batch has " + std::to_string(b.columns.size()) +
                 " columns, expected " + std::to_string(ncols));
    // Summed separately from the columns, so batches without columns still add up their rows.
    rows += b.num_rows;
  }
  for (size_t c = 0; c < ncols; ++c) {
    std::vector<ArrayRef> parts;
    for (const RecordBatch& b : batches) parts.push_back(b.columns[c]);
    // Comparing the first part with the field is enough: concat itself refuses parts whose types
    // differ from the first.
    if (!type_equals(parts[0]->type, schema->fields[c].type))
      return err("concat_batches: column '" + schema->fields[c].name + "' does not match its field");
    TVX_TRY_ASSIGN(ArrayRef col, concat(parts));
    columns.push_back(std::move(col));
  }
  return make_batch(schema, std::move(columns), rows);
}

// Here -1 is an error and not a null row. The bounds are checked for all indices first, since the
// row kernels would read -1 as a null and would not notice an index past the end.
Result<ArrayRef> take(const ArrayRef& array, const std::vector<int64_t>& indices) {
  for (int64_t i : indices)
    if (i < 0 || i >= array->length)
      return err("take: index " + std::to_string(i) + " out of bounds for length " +
                 std::to_string(array->length));
  if (!check_supported(array->type, "take").ok()) return take_any(*array, indices);
  return gather_rows(*array, indices);
}

// Like the overload above, but a null index gives a null row. A negative index is refused, so a -1
// in the list can only stand for a null.
Result<ArrayRef> take(const ArrayRef& array, const ArrayData& indices) {
  if (!is_integer(indices.type.id))
    return err("take: indices must be integers, got " + type_text(indices.type));
  std::vector<int64_t> rows;
  rows.reserve(static_cast<size_t>(indices.length));
  TVX_TRY(visit_integer(indices.type.id, [&](auto tag) -> Status<> {
    using T = decltype(tag);
    for (int64_t k = 0; k < indices.length; ++k) {
      if (!indices.is_valid(k)) {
        rows.push_back(-1);
        continue;
      }
      const T i = indices.value<T>(k);
      // Compared in the index's own type: a UInt64 index of 2^63 would turn negative if converted
      // to int64_t first. The cmp functions compare mixed signs by value, so the later conversion
      // is known to fit.
      if (std::cmp_less(i, 0) || std::cmp_greater_equal(i, array->length))
        return err("take: index " + std::to_string(i) + " out of bounds for length " +
                   std::to_string(array->length));
      rows.push_back(static_cast<int64_t>(i));
    }
    return ok();
  }));
  if (!check_supported(array->type, "take").ok()) return take_any(*array, rows);
  return gather_rows(*array, rows);
}

// The index type passed on must match the element type of the span; the same holds for the
// overload below.
Result<RecordBatch> take_batch_rows(const RecordBatch& batch, std::span<const uint32_t> rows,
                                    std::string_view take_context) {
  return take_batch_rows_of(batch, rows, TypeId::UInt32, take_context);
}

Result<RecordBatch> take_batch_rows(const RecordBatch& batch, std::span<const int64_t> rows,
                                    std::string_view take_context) {
  return take_batch_rows_of(batch, rows, TypeId::Int64, take_context);
}

// Takes a row only where the mask is both valid and true, so a null mask entry drops its row.
// Unlike take, nested types are refused here instead of being passed to take_any.
Result<ArrayRef> filter(const ArrayRef& array, const ArrayData& mask) {
  TVX_TRY(check_supported(array->type, "filter"));
  if (mask.type.id != TypeId::Boolean)
    return err("filter: mask must be Boolean, got " + type_text(mask.type));
  if (mask.length != array->length)
    return err("filter: mask length " + std::to_string(mask.length) +
               " does not match array length " + std::to_string(array->length));
  std::vector<int64_t> rows;
  for (int64_t i = 0; i < mask.length; ++i)
    if (mask.is_valid(i) && mask.bool_value(i)) rows.push_back(i);
  return gather_rows(*array, rows);
}

// Widens a half-precision bit pattern without rounding. Normal numbers only need the exponent
// moved from bias 15 to bias 127, hence the 112: 0x3C00 has exponent 15, which becomes 127, and so
// gives 1.0.
float float_of_half(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h >> 15) << 31;
  const uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));  // inf, NaN
  if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  // zero and the subnormals: mantissa times 2^-24, exactly
  const float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
  // Negating the magnitude, rather than testing it, keeps the sign of a negative zero.
  return sign ? -magnitude : magnitude;
}

// Converts between numeric types along a fixed list of allowed pairs, keeping nulls as nulls. An
// array that already has the target type is returned itself, without a copy.
Result<ArrayRef> cast(const ArrayRef& array, const DataType& to) {
  const DataType& from = array->type;
  if (type_equals(from, to)) return array;
  auto bits = [](TypeId id) { return fixed_bit_width(make_type(id)); };
  bool allowed = false;
  // Integers may only grow. UInt8 to Int16 is allowed because the extra bits hold the sign, while
  // UInt8 to Int8 and signed to unsigned are refused since some values would not fit.
  if (is_integer(from.id) && is_integer(to.id)) {
    if (is_signed_int(from.id) == is_signed_int(to.id))
      allowed = bits(to.id) > bits(from.id);
    else
      allowed = is_unsigned_int(from.id) && bits(to.id) > bits(from.id);
  } else if (is_integer(from.id) && to.id == TypeId::Float64) {
    // Allowed for every integer width, although a 64-bit value beyond 2^53 may be rounded: 2^53 +
    // 1 has no exact double.
    allowed = true;
  } else if (is_integer(from.id) && to.id == TypeId::Float32) {
    // A float holds 24 significant bits, so 16-bit integers convert exactly; wider ones are
    // refused.
    allowed = bits(from.id) <= 16;
  } else if (from.id == TypeId::Float32 && to.id == TypeId::Float64) {
    allowed = true;
  } else if (from.id == TypeId::Float16 && is_floating(to.id)) {
    // every half-precision value is a float exactly
    PrimitiveBuilder<float> b(make_type(TypeId::Float32));
    b.reserve(array->length);
    for (int64_t i = 0; i < array->length; ++i) {
      if (array->is_valid(i))
        b.append(float_of_half(array->value<uint16_t>(i)));
      else
        b.append_null();
    }
    // Float64 is reached in a second step, through the Float32 to Float64 case above.
    return to.id == TypeId::Float32 ? b.finish() : cast(b.finish(), to);
  }
  if (!allowed)
    return err("cast: unsupported cast from " + type_text(from) + " to " + type_text(to));
  // The two nested visits also compile pairs that were refused above, such as Float32 to an
  // integer. The check before them is what keeps those conversions from running, so a new pair has
  // to be admitted there.
  return visit_numeric(from.id, [&](auto from_tag) {
    using F = decltype(from_tag);
    return visit_numeric(to.id, [&](auto to_tag) -> Result<ArrayRef> {
      using T = decltype(to_tag);
      PrimitiveBuilder<T> b(to);
      b.reserve(array->length);
      for (int64_t i = 0; i < array->length; ++i) {
        if (array->is_valid(i))
          b.append(static_cast<T>(array->value<F>(i)));
        else
          b.append_null();
      }
      return b.finish();
    });
  });
}

}  // namespace tvx::arrow
