// Facet panels: the facet groups handed to layout, the facet columns re-added to transform
// outputs, and the rows of one panel.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrow/array.hpp"
#include "arrow/categories.hpp"
#include "base/result.hpp"
#include "layout/layout_engine.hpp"
#include "render/error.hpp"

namespace tvx::render {

// A facet column read as a discrete channel reads its column (texts of every layout and
// dictionary, integers, booleans, and whatever else the category reading reads): one text per
// distinct value, in the category order, and a code per row; rows without a value are one
// value of their own, "null", listed last (as the colour channel lists them). A panel's value
// is its text. UnknownColumn when the batch has no such column, UnsupportedDtype for a type
// without value texts.
Result<arrow::CategoryCodes, RenderError> facet_codes(const arrow::RecordBatch& batch, const std::string& field);
// One group per distinct value of a facet column, in the category order.
Result<layout::FacetGroups, RenderError> collect_facet_groups(const arrow::RecordBatch& batch,
                                                              const std::string& field);
// A group for every (row value, facet value) combination, with its row count, of a grid of at
// most `nrows` x `ncols` cells: one column per facet value and one row per row value, both in
// their category order (as the panels of a wrap). Of these the record holds the groups laid out in panel order (the
// first rows and columns, row by row), then the next groups in group order (row values outer)
// up to limits::kWarningKeys of them, and the first limits::kWarningKeys without rows (time and
// memory go by the rows and the cells, not by the number of combinations).
Result<layout::FacetGroups, RenderError> collect_facet_grid_groups(const arrow::RecordBatch& batch,
                                                                   const std::string& field, const std::string& row,
                                                                   std::uint64_t nrows, std::uint64_t ncols);
// The batch with a non-nullable Utf8 column `name` holding `value` in every row, appended when
// the batch has no column of that name.
arrow::RecordBatch inject_facet_column(const arrow::RecordBatch& batch, const std::string& name,
                                       const std::string& value);
// Rows whose facet column `field` reads as the text `value` (null rows as "null").
Result<arrow::RecordBatch, RenderError> partition_facet_rows(const arrow::RecordBatch& batch, const std::string& field,
                                                             const std::string& value);
// The rows of a batch that belong to each facet panel, found in one pass over the facet
// columns (the same rows, in the same order, as filtering by the panel's keys). `row` is the
// panel's row key in a grid, null otherwise.
class FacetPanelRows {
 public:
  Result<arrow::RecordBatch, RenderError> rows_of(const arrow::RecordBatch& batch, const layout::FacetKey& key,
                                                  const layout::FacetKey* row);
  // Calls `visit` with the rows of each group that has any (the groups of the fields of `key`
  // and `row`, whatever their values), in the order of their values.
  Status<RenderError> each_group_rows(const arrow::RecordBatch& batch, const layout::FacetKey& key,
                                      const layout::FacetKey* row,
                                      const std::function<void(const arrow::RecordBatch&)>& visit);

 private:
  Status<RenderError> build(const arrow::RecordBatch& batch, const layout::FacetKey& key, const layout::FacetKey* row);

  bool built_ = false, grid_ = false;
  std::map<std::pair<std::string, std::string>, std::vector<std::int64_t>> rows_;
};

// Rows of a batch by a boolean mask, one entry per row.
Result<arrow::RecordBatch, std::string> filter_batch(const arrow::RecordBatch& batch, const std::vector<bool>& mask);

}  // namespace tvx::render
