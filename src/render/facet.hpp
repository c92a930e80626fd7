// Facet panels: the facet groups handed to layout, the facet columns re-added to transform
// outputs, and the rows of one panel.
#pragma once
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
Result<std::vector<layout::FacetGroup>, RenderError> collect_facet_groups(const arrow::RecordBatch& batch,
                                                                          const std::string& field);
// Every (row value, facet value) combination, row values outer, with its row count.
Result<std::vector<layout::FacetGroup>, RenderError> collect_facet_grid_groups(const arrow::RecordBatch& batch,
                                                                               const std::string& field,
                                                                               const std::string& row);
// The batch with a non-nullable Utf8 column `name` holding `value` in every row, appended when
// the batch has no column of that name.
arrow::RecordBatch inject_facet_column(const arrow::RecordBatch& batch, const std::string& name,
                                       const std::string& value);
// Rows whose Utf8 column `field` equals `value` byte for byte (nulls never match).
Result<arrow::RecordBatch, RenderError> partition_facet_rows(const arrow::RecordBatch& batch, const std::string& field,
                                                             const std::string& value);
// Rows of a batch by a boolean mask, one entry per row.
Result<arrow::RecordBatch, std::string> filter_batch(const arrow::RecordBatch& batch, const std::vector<bool>& mask);

}  // namespace tvx::render
