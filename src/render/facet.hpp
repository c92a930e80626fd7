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
#include "base/result.hpp"
#include "layout/layout_engine.hpp"
#include "render/error.hpp"

namespace tvx::render {

// One group per distinct non-null value of a Utf8 facet column, in order of first appearance.
Result<layout::FacetGroups, RenderError> collect_facet_groups(const arrow::RecordBatch& batch,
                                                              const std::string& field);
// A group for every (row value, facet value) combination, row values outer, with its row count:
// of these the record holds the first `leading` and the first limits::kWarningKeys without rows
// (time and memory go by the rows and by those, not by the number of combinations).
Result<layout::FacetGroups, RenderError> collect_facet_grid_groups(const arrow::RecordBatch& batch,
                                                                   const std::string& field, const std::string& row,
                                                                   std::uint64_t leading);
// The batch with a non-nullable Utf8 column `name` holding `value` in every row, appended when
// the batch has no column of that name.
arrow::RecordBatch inject_facet_column(const arrow::RecordBatch& batch, const std::string& name,
                                       const std::string& value);
// Rows whose Utf8 column `field` equals `value` byte for byte (nulls never match).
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
