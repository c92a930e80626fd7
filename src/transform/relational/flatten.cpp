// Flatten: multi-valued cells (list elements, or the pieces of a text between semicolons)
// become rows; the first flattened field decides how many rows each input row yields, and
// every other column is repeated that many times.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::ArrayRef;
using arrow::TypeId;

bool is_list(TypeId id) {
  switch (id) {
    case TypeId::List:
    case TypeId::LargeList:
    case TypeId::ListView:
    case TypeId::LargeListView:
    case TypeId::FixedSizeList:
    case TypeId::Map: return true;
    default: return false;
  }
}

template <class T>
T read(const uint8_t* p, int64_t i) {
  T v;
  std::memcpy(&v, p + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
  return v;
}

// The child rows [begin, end) of row i of a list-like column (an empty range for a null row).
std::pair<int64_t, int64_t> list_range(const ArrayData& a, int64_t i) {
  if (!a.is_valid(i)) return {0, 0};
  const int64_t j = a.offset + i;
  switch (a.type.id) {
    case TypeId::List:
    case TypeId::Map: return {read<int32_t>(a.buffers[1].data, j), read<int32_t>(a.buffers[1].data, j + 1)};
    case TypeId::LargeList: return {read<int64_t>(a.buffers[1].data, j), read<int64_t>(a.buffers[1].data, j + 1)};
    case TypeId::ListView: {
      const int64_t o = read<int32_t>(a.buffers[1].data, j);
      return {o, o + read<int32_t>(a.buffers[2].data, j)};
    }
    case TypeId::LargeListView: {
      const int64_t o = read<int64_t>(a.buffers[1].data, j);
      return {o, o + read<int64_t>(a.buffers[2].data, j)};
    }
    case TypeId::FixedSizeList: return {j * a.type.list_size, (j + 1) * a.type.list_size};
    default: panic("list_range: not a list column");
  }
}

bool text_present(const ArrayData& a, int64_t i) { return arrow::text_valid(a, i) && !a.text_at(i).empty(); }

int64_t piece_count(std::string_view s) { return 1 + static_cast<int64_t>(std::count(s.begin(), s.end(), ';')); }

// Unicode white space (the White_Space property).
bool is_unicode_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}
// The code point at byte i and its length (a broken sequence reads as its single byte).
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + len > s.size()) len = 1;
  if (len == 1) return b;
  uint32_t c = b & (0xFFu >> (len + 1));
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}
// The text without leading and trailing white space.
std::string_view trim(std::string_view s) {
  size_t begin = s.size(), end = 0, len = 1;
  for (size_t i = 0; i < s.size(); i += len) {
    if (is_unicode_space(decode_at(s, i, len))) continue;
    if (begin == s.size()) begin = i;
    end = i + len;
  }
  return begin == s.size() ? std::string_view() : s.substr(begin, end - begin);
}

// Row r repeated counts[r] times, rows in order.
std::vector<int64_t> repeat_rows(const std::vector<int64_t>& counts, int64_t total) {
  std::vector<int64_t> rows;
  rows.reserve(static_cast<size_t>(total));
  for (size_t r = 0; r < counts.size(); ++r) rows.insert(rows.end(), static_cast<size_t>(counts[r]), static_cast<int64_t>(r));
  return rows;
}

// A Float64 column repeated row by row, a null written as NaN.
ArrayRef repeat_float64(const ArrayData& a, const std::vector<int64_t>& rows) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (int64_t r : rows) out.push_back(a.is_valid(r) ? a.value<double>(r) : std::numeric_limits<double>::quiet_NaN());
  return f64_column(out);
}

// A column at the rows: Float64 through repeat_float64, any other type through take (its
// failure is "data_flatten: {}" with the library's text).
TransformResult<ArrayRef> repeat_column(const ArrayRef& col, const std::vector<int64_t>& rows) {
  if (col->type.id == TypeId::Float64) return repeat_float64(*col, rows);
  auto taken = arrow::take(col, rows);
  if (!taken.ok()) return err("data_flatten: " + taken.error());
  return std::move(taken).value();
}

}  // namespace

BatchResult data_flatten(const spec::FlattenSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_flatten";
  if (!batch.schema) panic("data_flatten: record batch without schema");
  auto positions = lookup_column_indices(*batch.schema, spec.fields, "data_flatten: column '{}' not found");
  if (!positions.ok()) return err(std::move(positions).error());
  const std::vector<size_t>& flat = positions.value();
  const int64_t n = batch.num_rows;

  // Rows per input row, from the first flattened column.
  const ArrayData& first = *batch.columns[flat[0]];
  std::vector<int64_t> counts(static_cast<size_t>(n), 1);
  if (is_list(first.type.id)) {
    for (int64_t i = 0; i < n; ++i) {
      const auto [b, e] = list_range(first, i);
      counts[static_cast<size_t>(i)] = e - b;
    }
  } else if (arrow::is_text(first.type)) {
    for (int64_t i = 0; i < n; ++i)
      if (text_present(first, i)) counts[static_cast<size_t>(i)] = piece_count(first.text_at(i));
  }
  int64_t total = 0;
  for (int64_t c : counts) {
    total += c;
    if (total > kMaxRows32) return err(too_many_rows_message(kernel, total));
  }
  const std::vector<int64_t> rows = repeat_rows(counts, total);

  std::vector<arrow::Field> fields;
  std::vector<ArrayRef> columns;
  for (size_t p = 0; p < batch.schema->fields.size(); ++p) {
    if (std::find(flat.begin(), flat.end(), p) != flat.end()) continue;
    auto out = repeat_column(batch.columns[p], rows);
    if (!out.ok()) return err(std::move(out).error());
    fields.push_back(batch.schema->fields[p]);
    columns.push_back(std::move(out).value());
  }
  for (size_t k = 0; k < flat.size(); ++k) {
    const ArrayRef& col = batch.columns[flat[k]];
    const std::string& name = spec.as_ && k < spec.as_->size() ? (*spec.as_)[k] : spec.fields[k];
    ArrayRef out;
    if (is_list(col->type.id)) {
      // The elements of every row's list, in order.
      std::vector<int64_t> child_rows;
      for (int64_t i = 0; i < n; ++i) {
        const auto [b, e] = list_range(*col, i);
        for (int64_t j = b; j < e; ++j) child_rows.push_back(j);
      }
      TVX_TRY_ASSIGN(out, repeat_column(col->children[0], child_rows));
    } else if (arrow::is_text(col->type)) {
      // The semicolon-separated pieces, trimmed; a null or empty text is one null.
      arrow::StringBuilder b;
      for (int64_t i = 0; i < n; ++i) {
        if (!text_present(*col, i)) {
          b.append_null();
          continue;
        }
        std::string_view s = col->text_at(i);
        for (;;) {
          const size_t semi = s.find(';');
          auto appended = b.append(trim(s.substr(0, semi)));
          if (!appended.ok()) return err("data_flatten: " + appended.error());
          if (semi == std::string_view::npos) break;
          s.remove_prefix(semi + 1);
        }
      }
      out = b.finish();
    } else {
      TVX_TRY_ASSIGN(out, repeat_column(col, rows));
    }
    fields.push_back(arrow::field(name, out->type, true));
    columns.push_back(std::move(out));
  }
  return assemble_batch(std::move(fields), std::move(columns), total, kernel);
}

}  // namespace tvx::transform
