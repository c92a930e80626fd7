/*
 * Reads values out of columnar buffers, checks and slices batches, and builds new arrays row by
 * row. Readers add the array's offset to the row number before they index a buffer, so a slice can
 * share all buffers and change just its offset, length and null count. The boolean, string and
 * view builders record each row twice, as a value slot and as a bit in a ValidityBuilder, and both
 * must stay in step even for nulls. Their finish() hands the bytes to make_buffer, which gives
 * them a shared owner, then resets the builder for another array.
 */
#include "arrow/array.hpp"

#include <limits>

#include "arrow/type_visit.hpp"

namespace tvx::arrow {

// Bits are numbered from the least significant end of each byte: i = 10 reads byte 1, bit 2.
static bool bit_at(const uint8_t* bits, int64_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

bool ArrayData::bool_value(int64_t i) const { return bit_at(buffers[1].data, offset + i); }

// Bytes of slot j of a layout whose offsets (buffer 1, of type O) point into its data (buffer 2).
template <class O>
static std::string_view offset_slot(const std::vector<Buffer>& buffers, int64_t j) {
  // Slot j spans offsets j to j + 1, so n slots need n + 1 offsets: with 0, 3, 3, 7, slot 0 has 3
  // bytes, slot 1 none and slot 2 four. Copying with memcpy puts no alignment demand on the
  // buffer.
  O a, b;
  std::memcpy(&a, buffers[1].data + j * static_cast<int64_t>(sizeof(O)), sizeof(O));
  std::memcpy(&b, buffers[1].data + (j + 1) * static_cast<int64_t>(sizeof(O)), sizeof(O));
  // An empty slot returns before buffer 2 is touched, so an array holding just empty strings may
  // have no data buffer.
  if (b == a) return {};
  return {reinterpret_cast<const char*>(buffers[2].data) + a, static_cast<size_t>(b - a)};
}

std::string_view ArrayData::string_at(int64_t i) const {
  const int64_t j = offset + i;
  switch (type.id) {
    case TypeId::Utf8:
    case TypeId::Binary: return offset_slot<int32_t>(buffers, j);
    case TypeId::LargeUtf8:
    case TypeId::LargeBinary: return offset_slot<int64_t>(buffers, j);
    case TypeId::Utf8View:
    case TypeId::BinaryView: {
      // A view takes 16 bytes and starts with a 32-bit length. Up to 12 bytes of text follow
      // inline; longer text has a 4-byte prefix there instead, then a data buffer index and an
      // offset into that buffer.
      const uint8_t* view = buffers[1].data + j * 16;
      int32_t len;
      std::memcpy(&len, view, 4);
      if (len <= 12) return {reinterpret_cast<const char*>(view + 4), static_cast<size_t>(len)};
      int32_t buf, off;
      std::memcpy(&buf, view + 8, 4);
      std::memcpy(&off, view + 12, 4);
      // Data buffers are numbered from 0 but stored after validity and views, so index 0 is
      // buffers[2].
      return {reinterpret_cast<const char*>(buffers[2 + buf].data) + off, static_cast<size_t>(len)};
    }
    case TypeId::FixedSizeBinary:
      return {reinterpret_cast<const char*>(buffers[1].data) + j * type.byte_width,
              static_cast<size_t>(type.byte_width)};
    default: panic("string_at: not a string or binary array: " + type_text(type));
  }
}

// The index type picks the C type to read, and value() adds this array's offset. The result is a
// position in the dictionary, whose own offset is applied later when text_at calls string_at on
// it.
int64_t ArrayData::dict_index_at(int64_t i) const {
  if (type.id != TypeId::Dictionary || !type.dict_index)
    panic("dict_index_at: not a dictionary array: " + type_text(type));
  // indexes were checked against the dictionary length on import
  return visit_integer(type.dict_index->id,
                       [&](auto tag) { return static_cast<int64_t>(value<decltype(tag)>(i)); });
}

std::string_view ArrayData::text_at(int64_t i) const {
  if (type.id == TypeId::Dictionary) return dictionary->string_at(dict_index_at(i));
  return string_at(i);
}

ArrayRef RecordBatch::column_by_name(std::string_view name) const {
  // A missing schema, an unknown name and a field index beyond the columns all give null, so
  // callers test one result.
  auto idx = schema ? schema->find(name) : std::nullopt;
  if (!idx || *idx >= columns.size()) return nullptr;
  return columns[*idx];
}

Result<RecordBatch> make_batch(std::shared_ptr<const Schema> schema, std::vector<ArrayRef> columns,
                               int64_t num_rows) {
  if (!schema) return err("record batch without schema");
  if (num_rows < 0) return err("record batch row count is negative");
  if (schema->fields.size() != columns.size())
    return err("record batch has " + std::to_string(columns.size()) + " columns but its schema " +
               std::to_string(schema->fields.size()) + " fields");
  for (size_t i = 0; i < columns.size(); ++i) {
    const Field& f = schema->fields[i];
    // This test has to come first, as the type and length checks below dereference the column.
    if (!columns[i]) return err("column '" + f.name + "' is missing");
    if (!type_equals(columns[i]->type, f.type))
      return err("column '" + f.name + "' has type " + type_text(columns[i]->type) +
                 " but its field " + type_text(f.type));
    if (columns[i]->length != num_rows)
      return err("column '" + f.name + "' has " + std::to_string(columns[i]->length) +
                 " rows, expected " + std::to_string(num_rows));
  }
  RecordBatch b;
  b.schema = std::move(schema);
  b.columns = std::move(columns);
  b.num_rows = num_rows;
  return b;
}

int64_t count_unset_bits(const uint8_t* bits, int64_t offset, int64_t length) {
  int64_t n = 0;
  for (int64_t i = 0; i < length; ++i) n += !bit_at(bits, offset + i);
  return n;
}

// Children and dictionary values are built by recursion, so nested types get a full tree of empty
// arrays. Length, offset and null count keep their zero defaults.
ArrayRef empty_array(const DataType& type) {
  // (one zeroed block serves every buffer: no row reads past its first offset)
  static const std::shared_ptr<const std::vector<uint64_t>> kZeros = std::make_shared<const std::vector<uint64_t>>(4, 0);
  const Buffer zeros{reinterpret_cast<const uint8_t*>(kZeros->data()), kZeros};
  auto d = std::make_shared<ArrayData>();
  d->type = type;
  // A dictionary array stores its indexes, so its buffers follow the index type; the values go
  // into the separate dictionary array.
  const DataType& storage = type.id == TypeId::Dictionary && type.dict_index ? *type.dict_index : type;
  int buffers = 2;
  switch (storage.id) {
    case TypeId::Null: buffers = 0; break;
    case TypeId::Binary: case TypeId::LargeBinary: case TypeId::Utf8: case TypeId::LargeUtf8:
    case TypeId::BinaryView: case TypeId::Utf8View: case TypeId::ListView: case TypeId::LargeListView:
      // Validity plus two more: offsets and data, views and the buffer of data-buffer sizes, or
      // list offsets and list sizes.
      buffers = 3;
      break;
    case TypeId::FixedSizeList: case TypeId::Struct: buffers = 1; break;
    // A union starts with its type ids and has no validity buffer; the dense form adds value
    // offsets. Clearing buffer 0 below must therefore skip unions, or the type ids would be lost.
    case TypeId::Union: buffers = storage.dense_union ? 2 : 1; break;
    case TypeId::RunEndEncoded: buffers = 0; break;
    default: break;
  }
  d->buffers.assign(static_cast<size_t>(buffers), zeros);
  if (buffers > 0 && storage.id != TypeId::Union) d->buffers[0] = Buffer{};  // (no validity: no nulls)
  for (const Field& child : storage.children) d->children.push_back(empty_array(child.type));
  if (type.id == TypeId::Dictionary && type.dict_value) d->dictionary = empty_array(*type.dict_value);
  return d;
}

RecordBatch empty_batch(std::shared_ptr<const Schema> schema) {
  RecordBatch b;
  for (const Field& f : schema->fields) b.columns.push_back(empty_array(f.type));
  // The move waits until the loop has read the fields. The schema must not be null here.
  b.schema = std::move(schema);
  return b;
}

ArrayRef slice(const ArrayRef& a, int64_t start, int64_t length) {
  // The last test subtracts instead of adding start + length, which could overflow. With 10 rows
  // and start 8, a length of 2 passes and 3 panics; start 10 with length 0 is a valid empty slice.
  if (start < 0 || length < 0 || start > a->length || length > a->length - start)
    panic("slice: range out of bounds");
  // This copies the descriptor, not the bytes: buffers, children and dictionary stay shared.
  // Children are not sliced themselves; just this level's offset moves.
  auto d = std::make_shared<ArrayData>(*a);
  d->offset = a->offset + start;
  d->length = length;
  if (a->type.id == TypeId::Null) {
    // The null count must be exact for the new range, because is_valid skips the bitmap when it is
    // 0. Null arrays have no bitmap and count every row; otherwise the bits of the range are
    // counted, at a cost linear in length.
    d->null_count = length;
  } else if (a->null_count == 0 || a->type.id == TypeId::Union ||
             a->type.id == TypeId::RunEndEncoded || a->buffers.empty() ||
             !a->buffers[0].data) {
    d->null_count = 0;
  } else {
    d->null_count = count_unset_bits(a->buffers[0].data, d->offset, length);
  }
  return d;
}

Buffer make_buffer(std::vector<uint8_t> bytes) {
  // Rounds up to a multiple of 8 with a minimum of 8: 0 gives 8, 8 stays 8 and 9 gives 16. The
  // padding is zeroed, and array lengths are kept apart from it.
  size_t padded = bytes.size() < 8 ? 8 : (bytes.size() + 7) / 8 * 8;
  bytes.resize(padded, 0);
  auto owner = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  Buffer b;
  // The pointer is taken from the vector inside the shared owner, and before that owner is moved
  // away on the next line.
  b.data = owner->data();
  b.owner = std::move(owner);
  return b;
}

void ValidityBuilder::append(bool valid) {
  // A new zero byte starts at rows 0, 8, 16 and so on, so a null needs no write and just valid
  // rows set a bit.
  if ((len_ & 7) == 0) bits_.push_back(0);
  if (valid)
    bits_.back() |= static_cast<uint8_t>(1u << (len_ & 7));
  else
    ++nulls_;
  ++len_;
}

Buffer ValidityBuilder::finish() {
  // Without nulls the bitmap is dropped and readers treat the absent buffer as all valid. The
  // counters are not reset here; the builders that own this object replace it with a new one.
  if (nulls_ == 0) return Buffer{};
  return make_buffer(std::move(bits_));
}

void BooleanBuilder::append(bool v) {
  if ((len_ & 7) == 0) bits_.push_back(0);
  if (v) bits_.back() |= static_cast<uint8_t>(1u << (len_ & 7));
  ++len_;
  valid_.append(true);
}

void BooleanBuilder::append_null() {
  // A null still takes a value bit, left at 0, so that later values keep the same position as
  // their validity bits.
  if ((len_ & 7) == 0) bits_.push_back(0);
  ++len_;
  valid_.append(false);
}

ArrayRef BooleanBuilder::finish() {
  auto d = std::make_shared<ArrayData>();
  d->type = make_type(TypeId::Boolean);
  d->length = len_;
  d->null_count = valid_.null_count();
  d->buffers = {valid_.finish(), make_buffer(std::move(bits_))};
  bits_.clear();
  len_ = 0;
  valid_ = ValidityBuilder();
  return d;
}

StringBuilder::StringBuilder(DataType type) : type_(std::move(type)) {
  switch (type_.id) {
    case TypeId::Utf8:
    case TypeId::Binary: large_ = false; break;
    case TypeId::LargeUtf8:
    case TypeId::LargeBinary: large_ = true; break;
    default: panic("StringBuilder: not a string type: " + type_text(type_));
  }
}

Status<> StringBuilder::append(std::string_view s) {
  // The sum is made in 64 bits and checked before anything is stored, so a refused append leaves
  // the builder as it was.
  int64_t end = offsets_.back() + static_cast<int64_t>(s.size());
  if (!large_ && end > std::numeric_limits<int32_t>::max())
    return err(type_text(type_) + " offsets overflow: more than 2147483647 bytes of text");
  data_.insert(data_.end(), s.begin(), s.end());
  offsets_.push_back(end);
  valid_.append(true);
  return ok();
}

void StringBuilder::append_null() {
  // Repeating the last offset makes the null an empty slot without adding text.
  offsets_.push_back(offsets_.back());
  valid_.append(false);
}

ArrayRef StringBuilder::finish() {
  auto d = std::make_shared<ArrayData>();
  d->type = type_;
  d->length = static_cast<int64_t>(offsets_.size()) - 1;
  d->null_count = valid_.null_count();
  std::vector<uint8_t> off;
  if (large_) {
    off.resize(offsets_.size() * 8);
    std::memcpy(off.data(), offsets_.data(), off.size());
  } else {
    off.resize(offsets_.size() * 4);
    for (size_t i = 0; i < offsets_.size(); ++i) {
      // Narrowing loses nothing, since append refused any end offset above the 32-bit maximum.
      int32_t v = static_cast<int32_t>(offsets_[i]);
      std::memcpy(off.data() + i * 4, &v, 4);
    }
  }
  d->buffers = {valid_.finish(), make_buffer(std::move(off)), make_buffer(std::move(data_))};
  // The leading 0 must return, because append reads offsets_.back() and the length is the offset
  // count minus one.
  offsets_.assign(1, 0);
  data_.clear();
  valid_ = ValidityBuilder();
  return d;
}

ViewBuilder::ViewBuilder(DataType type) : type_(std::move(type)) {
  if (type_.id != TypeId::Utf8View && type_.id != TypeId::BinaryView)
    panic("ViewBuilder: not a view type: " + type_text(type_));
}

// Soft limit for one data buffer, which keeps start offsets within 32 bits. A longer single value
// gets a buffer of its own, and the next long value then opens another.
static constexpr size_t kViewBufferLimit = size_t{1} << 30;

Status<> ViewBuilder::append(std::string_view s) {
  if (s.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return err(type_text(type_) + " value longer than 2147483647 bytes");
  // Starting from zeros leaves the unused inline bytes of a short value at 0.
  uint8_t view[16] = {};
  int32_t len = static_cast<int32_t>(s.size());
  std::memcpy(view, &len, 4);
  if (len <= 12) {
    if (len) std::memcpy(view + 4, s.data(), s.size());
  } else {
    if (data_.empty() || data_.back().size() + s.size() > kViewBufferLimit) data_.emplace_back();
    int32_t buf = static_cast<int32_t>(data_.size() - 1);
    int32_t off = static_cast<int32_t>(data_.back().size());
    std::memcpy(view + 4, s.data(), 4);
    std::memcpy(view + 8, &buf, 4);
    std::memcpy(view + 12, &off, 4);
    data_.back().insert(data_.back().end(), s.begin(), s.end());
  }
  views_.insert(views_.end(), view, view + 16);
  valid_.append(true);
  return ok();
}

void ViewBuilder::append_null() {
  // Sixteen zero bytes read as a view of length 0, so a null row refers to no data buffer.
  views_.insert(views_.end(), 16, 0);
  valid_.append(false);
}

ArrayRef ViewBuilder::finish() {
  auto d = std::make_shared<ArrayData>();
  d->type = type_;
  d->length = static_cast<int64_t>(views_.size() / 16);
  d->null_count = valid_.null_count();
  d->buffers = {valid_.finish(), make_buffer(std::move(views_))};
  std::vector<uint8_t> sizes(data_.size() * 8);
  for (size_t i = 0; i < data_.size(); ++i) {
    // The size is taken before the bytes are moved out and padded, so it counts the real text.
    int64_t n = static_cast<int64_t>(data_[i].size());
    std::memcpy(sizes.data() + i * 8, &n, 8);
    d->buffers.push_back(make_buffer(std::move(data_[i])));
  }
  d->buffers.push_back(make_buffer(std::move(sizes)));
  views_.clear();
  data_.clear();
  valid_ = ValidityBuilder();
  return d;
}

ArrayRef make_bool(const std::vector<std::optional<bool>>& values) {
  BooleanBuilder b;
  for (const auto& v : values) v ? b.append(*v) : b.append_null();
  return b.finish();
}

ArrayRef make_strings(const std::vector<std::optional<std::string>>& values, TypeId id) {
  if (id == TypeId::Utf8View || id == TypeId::BinaryView) {
    ViewBuilder b(make_type(id));
    for (const auto& v : values) {
      // These helpers return no status, so an append error becomes a panic.
      if (!v)
        b.append_null();
      else if (!b.append(*v).ok())
        panic("make_strings: value too long");
    }
    return b.finish();
  }
  StringBuilder b(make_type(id));
  for (const auto& v : values) {
    if (!v)
      b.append_null();
    else if (!b.append(*v).ok())
      panic("make_strings: text too long");
  }
  return b.finish();
}

}  // namespace tvx::arrow
