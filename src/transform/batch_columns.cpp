/*
 * Copies plain C++ values into Arrow arrays and joins finished arrays into a record batch. Numeric
 * columns share one template that copies a span into a pooled buffer; the nullable Float64 column
 * and the list column build on it, while Boolean and text columns go through the array layer's
 * builders. Text, list and batch assembly can fail and return a Result; the rest return the array
 * directly.
 */
#include "transform/batch_columns.hpp"

#include <cstring>
#include <limits>

#include "json/number_text.hpp"
#include "transform/buffer_pool.hpp"

namespace tvx::transform {

namespace {

// The layout is an empty validity slot followed by the values. T must have the width that `id`
// stands for, since nothing here compares the two.
template <class T>
arrow::ArrayRef fixed_column(arrow::TypeId id, std::span<const T> values) {
  auto mem = acquire_buffer(values.size() * sizeof(T));
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(mem.get(), values.data(), values.size() * sizeof(T));
  auto d = std::make_shared<arrow::ArrayData>();
  d->type = arrow::make_type(id);
  d->length = static_cast<int64_t>(values.size());
  d->buffers = {arrow::Buffer{}, as_arrow_buffer(mem)};
  return d;
}

}  // namespace

arrow::DataType f64_type() {
  static const arrow::DataType t = arrow::make_type(arrow::TypeId::Float64);
  return t;
}

arrow::ArrayRef f64_column(std::span<const double> values) {
  return fixed_column<double>(arrow::TypeId::Float64, values);
}

// `valid` needs at least as many entries as `values`, because valid[i] is not range-checked.
// Numbers under null slots are copied too; only the bitmap marks them.
arrow::ArrayRef f64_column(std::span<const double> values, const std::vector<bool>& valid) {
  arrow::ValidityBuilder vb;
  vb.reserve(static_cast<int64_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) vb.append(valid[i]);
  // Dropping const is sound here: fixed_column created the object as mutable and nobody else holds
  // it yet.
  auto col = std::const_pointer_cast<arrow::ArrayData>(fixed_column<double>(arrow::TypeId::Float64, values));
  col->null_count = vb.null_count();
  col->buffers[0] = vb.finish();
  return col;
}

arrow::ArrayRef u32_column(std::span<const uint32_t> values) {
  return fixed_column<uint32_t>(arrow::TypeId::UInt32, values);
}
arrow::ArrayRef i32_column(std::span<const int32_t> values) {
  return fixed_column<int32_t>(arrow::TypeId::Int32, values);
}
arrow::ArrayRef i64_column(std::span<const int64_t> values) {
  return fixed_column<int64_t>(arrow::TypeId::Int64, values);
}

arrow::ArrayRef bool_column(const std::vector<bool>& values) {
  arrow::BooleanBuilder b;
  for (bool v : values) b.append(v);
  return b.finish();
}

Result<arrow::ArrayRef> utf8_column(std::span<const std::optional<std::string>> values) {
  arrow::StringBuilder b;
  for (const auto& v : values) {
    if (!v) {
      b.append_null();
      continue;
    }
    auto s = b.append(*v);
    if (!s.ok()) return err(std::move(s).error());
  }
  return b.finish();
}

Result<arrow::ArrayRef> utf8_column(std::span<const std::string> values) {
  arrow::StringBuilder b;
  for (const auto& v : values) {
    auto s = b.append(v);
    if (!s.ok()) return err(std::move(s).error());
  }
  return b.finish();
}

Result<arrow::ArrayRef> f64_list_column(const std::vector<std::vector<double>>& lists) {
  size_t total = 0;
  for (const auto& l : lists) total += l.size();
  // Checked before anything is allocated, so that the casts to int32_t below cannot overflow.
  if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return err(std::string("List offsets overflow: more than 2147483647 items"));
  std::vector<double> items;
  items.reserve(total);
  std::vector<int32_t> offsets;
  offsets.reserve(lists.size() + 1);
  // One more offset than lists, starting at 0: lists {1, 2}, {}, {3} give offsets 0, 2, 2, 3,
  // where the repeated 2 is the empty list.
  offsets.push_back(0);
  for (const auto& l : lists) {
    items.insert(items.end(), l.begin(), l.end());
    offsets.push_back(static_cast<int32_t>(items.size()));
  }
  auto d = std::make_shared<arrow::ArrayData>();
  d->type = arrow::list_of(arrow::TypeId::List, arrow::field("item", f64_type(), true));
  d->length = static_cast<int64_t>(lists.size());
  // Built as an Int32 column only to get its value buffer, which becomes the list's offsets.
  auto off = fixed_column<int32_t>(arrow::TypeId::Int32, offsets);
  d->buffers = {arrow::Buffer{}, off->buffers[1]};
  d->children.push_back(f64_column(items));
  return arrow::ArrayRef(d);
}

Result<arrow::RecordBatch> assemble_batch(std::vector<arrow::Field> fields,
                                          std::vector<arrow::ArrayRef> columns, int64_t rows,
                                          std::string_view prefix) {
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = std::move(fields);
  auto b = arrow::make_batch(std::move(schema), std::move(columns), rows);
  if (!b.ok()) return err(std::string(prefix) + ": " + b.error());
  return std::move(b).value();
}

std::string column_names_debug(const arrow::Schema& schema) {
  std::string out = "[";
  for (size_t i = 0; i < schema.fields.size(); ++i) {
    if (i) out += ", ";
    append_debug_str(out, schema.fields[i].name);
  }
  return out + "]";
}

}  // namespace tvx::transform
