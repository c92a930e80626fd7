// Columnar arrays shared by reference counting, typed reads and builders.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/types.hpp"
#include "base/panic.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

// One buffer: a pointer into memory kept alive by `owner` (may be null for absent buffers).
struct Buffer {
  const uint8_t* data = nullptr;
  std::shared_ptr<const void> owner;
};

// Buffers follow the C data interface order of the type: validity first (absent for Null,
// Union and RunEndEncoded), then offsets/values; views end with their data buffers and the
// buffer of data-buffer sizes.
struct ArrayData {
  DataType type;
  int64_t length = 0;
  int64_t offset = 0;
  int64_t null_count = 0;  // exact
  std::vector<Buffer> buffers;
  std::vector<std::shared_ptr<const ArrayData>> children;
  std::shared_ptr<const ArrayData> dictionary;

  // Validity of logical row i (0 <= i < length), honouring offset and the bitmap. Inline:
  // it sits in every per-row loop.
  bool is_valid(int64_t i) const {
    switch (type.id) {
      case TypeId::Null: return false;
      case TypeId::Union:
      case TypeId::RunEndEncoded: return true;
      default: break;
    }
    if (null_count == 0 || buffers.empty() || buffers[0].data == nullptr) return true;
    const int64_t j = offset + i;
    return (buffers[0].data[j >> 3] >> (j & 7)) & 1;
  }
  bool is_null(int64_t i) const { return !is_valid(i); }

  // Value of a fixed-width row read from the value buffer.
  template <class T>
  T value(int64_t i) const {
    T v;
    std::memcpy(&v, buffers[1].data + (offset + i) * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
  }
  // Value of row i of a signed integer column (or of a date, time, timestamp or duration,
  // their stored count), widened to 64 bits; unsigned_at likewise for an unsigned integer.
  int64_t signed_at(int64_t i) const {
    switch (fixed_bit_width(type)) {
      case 8: return value<int8_t>(i);
      case 16: return value<int16_t>(i);
      case 32: return value<int32_t>(i);
      default: return value<int64_t>(i);
    }
  }
  uint64_t unsigned_at(int64_t i) const {
    switch (fixed_bit_width(type)) {
      case 8: return value<uint8_t>(i);
      case 16: return value<uint16_t>(i);
      case 32: return value<uint32_t>(i);
      default: return value<uint64_t>(i);
    }
  }
  bool bool_value(int64_t i) const;
  // Bytes of row i of a Utf8/LargeUtf8/Utf8View/Binary/LargeBinary/BinaryView/FixedSizeBinary array.
  std::string_view string_at(int64_t i) const;
  // Dictionary index of row i of a dictionary array (any integer index type).
  int64_t dict_index_at(int64_t i) const;
  // Text of row i of a string column or of a dictionary over strings.
  std::string_view text_at(int64_t i) const;
};

using ArrayRef = std::shared_ptr<const ArrayData>;

struct RecordBatch {
  std::shared_ptr<const Schema> schema;
  std::vector<ArrayRef> columns;
  int64_t num_rows = 0;

  // Column of the first field with this name, or null.
  ArrayRef column_by_name(std::string_view name) const;
};

// Checks that columns match the schema's fields in count and type and have num_rows rows.
Result<RecordBatch> make_batch(std::shared_ptr<const Schema> schema, std::vector<ArrayRef> columns,
                               int64_t num_rows);

// A view of rows [start, start+length) sharing the buffers.
ArrayRef slice(const ArrayRef& a, int64_t start, int64_t length);

// An array of no rows of a type, laid out as the C data interface lays one out (every buffer
// present, offsets reading 0): the columns of a table that gave its schema and no batch.
ArrayRef empty_array(const DataType& type);
// A batch of no rows of a schema.
RecordBatch empty_batch(std::shared_ptr<const Schema> schema);

// Number of clear bits in a bitmap over [offset, offset+length).
int64_t count_unset_bits(const uint8_t* bits, int64_t offset, int64_t length);

// Owned buffer memory: padded to 8 bytes at least, never a null pointer.
Buffer make_buffer(std::vector<uint8_t> bytes);

// ---- builders

class ValidityBuilder {
 public:
  void append(bool valid);
  int64_t null_count() const { return nulls_; }
  int64_t length() const { return len_; }
  void reserve(int64_t n) { bits_.reserve(static_cast<size_t>((n + 7) / 8)); }
  Buffer finish();  // absent buffer when there are no nulls
 private:
  std::vector<uint8_t> bits_;
  int64_t len_ = 0;
  int64_t nulls_ = 0;
};

// Fixed-width values of C type T (ints, floats, dates, timestamps, durations, times).
template <class T>
class PrimitiveBuilder {
 public:
  explicit PrimitiveBuilder(DataType type) : type_(std::move(type)) {
    if (fixed_bit_width(type_) != static_cast<int>(sizeof(T) * 8) || type_.id == TypeId::Boolean)
      panic("PrimitiveBuilder: value size does not match " + type_text(type_));
  }
  void reserve(int64_t n) {
    values_.reserve(static_cast<size_t>(n));
    valid_.reserve(n);
  }
  void append(T v) {
    values_.push_back(v);
    valid_.append(true);
  }
  void append_null() {
    values_.push_back(T{});
    valid_.append(false);
  }
  ArrayRef finish() {
    auto d = std::make_shared<ArrayData>();
    d->type = type_;
    d->length = static_cast<int64_t>(values_.size());
    d->null_count = valid_.null_count();
    std::vector<uint8_t> bytes(values_.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), values_.data(), bytes.size());
    d->buffers = {valid_.finish(), make_buffer(std::move(bytes))};
    values_.clear();
    valid_ = ValidityBuilder();
    return d;
  }

 private:
  DataType type_;
  std::vector<T> values_;
  ValidityBuilder valid_;
};

class BooleanBuilder {
 public:
  void append(bool v);
  void append_null();
  ArrayRef finish();

 private:
  std::vector<uint8_t> bits_;
  int64_t len_ = 0;
  ValidityBuilder valid_;
};

// Utf8 (32-bit offsets) or LargeUtf8 (64-bit offsets); also Binary/LargeBinary.
class StringBuilder {
 public:
  explicit StringBuilder(DataType type = make_type(TypeId::Utf8));
  Status<> append(std::string_view s);  // fails when 32-bit offsets would overflow
  void append_null();
  ArrayRef finish();

 private:
  DataType type_;
  bool large_;
  std::vector<int64_t> offsets_{0};
  std::vector<uint8_t> data_;
  ValidityBuilder valid_;
};

// Utf8View / BinaryView.
class ViewBuilder {
 public:
  explicit ViewBuilder(DataType type = make_type(TypeId::Utf8View));
  Status<> append(std::string_view s);
  void append_null();
  ArrayRef finish();

 private:
  DataType type_;
  std::vector<uint8_t> views_;
  std::vector<std::vector<uint8_t>> data_;
  ValidityBuilder valid_;
};

// Convenience constructors for tests and callers.
template <class T>
ArrayRef make_primitive(DataType type, const std::vector<std::optional<T>>& values) {
  PrimitiveBuilder<T> b(std::move(type));
  for (const auto& v : values) v ? b.append(*v) : b.append_null();
  return b.finish();
}
ArrayRef make_bool(const std::vector<std::optional<bool>>& values);
ArrayRef make_strings(const std::vector<std::optional<std::string>>& values,
                      TypeId id = TypeId::Utf8);

}  // namespace tvx::arrow
