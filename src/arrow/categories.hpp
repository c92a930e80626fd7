// A column read once as categories: its distinct value texts and one small code per row. The
// reader for colour, shape, series, detail and category-axis columns: each distinct value is
// turned into its text once, never a text per row.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/columns.hpp"
#include "base/default_init.hpp"
#include "base/result.hpp"

namespace tvx::arrow {

// The category under which the channels that list rows without a value as one of their own
// (colour, shape, facet panels) name them.
inline constexpr std::string_view kNullCategory = "null";

struct CategoryCodes {
  // The distinct value texts (the texts value_text_at gives; for calendar times, texts of the
  // column as a whole): numbers and times in ascending order of their values, texts and
  // Booleans in order of first appearance, an ordered dictionary's in the order of its entries.
  std::vector<std::string> labels;
  // Per row, the index of its text in `labels`; kNull for a null row. Left unset by a resize:
  // the reader writes every entry.
  std::vector<std::int32_t, DefaultInitAllocator<std::int32_t>> codes;
  static constexpr std::int32_t kNull = -1;

  std::size_t size() const { return codes.size(); }
};

// Any column with a value text (has_value_text): strings of every layout, string
// dictionaries (one text per dictionary entry that a row uses), Boolean, integers, floats,
// and calendar times (the time texts of arrow/time_text, at the grain the column's values need).
CategoryCodes category_codes_of(const ArrayData& array);

// The named column as categories; the errors of column_as_category_strings.
Result<CategoryCodes, ColumnError> column_as_category_codes(const RecordBatch& batch, std::string_view name);

// A column as categories, read once while a CategoryMemo is open on this thread (a copy of
// the codes read before for the same column), else as category_codes_of reads it.
CategoryCodes category_codes_of_column(const ArrayRef& column);

// While one is open on a thread, the columns read as categories there (the colour, shape and
// series channels of a render, their scales and legends) are read once each: a render opens
// one, so that channels naming one column read it once. A column is known by its identity,
// held weakly (a column freed meanwhile is never taken for another), and the codes are freed
// when the memo closes. An inner memo on the same thread leaves the outer one in use.
class CategoryMemo {
 public:
  CategoryMemo();
  ~CategoryMemo();
  CategoryMemo(const CategoryMemo&) = delete;
  CategoryMemo& operator=(const CategoryMemo&) = delete;

 private:
  bool open_;
};

}  // namespace tvx::arrow
