/*
 * Turns the facet columns of a record batch into the groups that layout needs and the rows that
 * each panel draws. A facet column is first read as labels plus one code per row, with null rows
 * given an ordinary code. The group collectors, partition_facet_rows and FacetPanelRows all start
 * from that reading, so they agree on which text a row belongs to. FacetPanelRows keeps its row
 * lists between calls, while the free functions hold no state.
 */
#include "render/facet.hpp"

#include <algorithm>
#include <unordered_map>

#include "arrow/compute.hpp"
#include "base/limits.hpp"
#include "base/panic.hpp"

namespace tvx::render {

Result<arrow::CategoryCodes, RenderError> facet_codes(const arrow::RecordBatch& batch, const std::string& field) {
  auto codes = arrow::column_as_category_codes(batch, field);
  if (!codes.ok()) {
    const arrow::ColumnError& e = codes.error();
    if (e.kind == arrow::ColumnError::UnknownColumn) return err(unknown_column(field));
    return err(RenderError{error_kind::UnsupportedDtype{field, e.dtype, "facet"}});
  }
  // Rows without a value are a panel of their own, "null", after the others (as the colour
  // channel lists them), or the panel of a value of that text.
  arrow::CategoryCodes& c = codes.value();
  // Gives labels.size() when the label is absent, which is exactly the code that a label appended
  // next will have.
  const auto null_at = [&] {
    const auto it = std::find(c.labels.begin(), c.labels.end(), arrow::kNullCategory);
    return static_cast<std::int32_t>(it - c.labels.begin());
  };
  // While this still equals kNull, no null row has been met. The label is looked up or added at
  // the first one, so a column without nulls gains no empty panel. Labels {a, b} with codes {0,
  // kNull, 1, kNull} become {a, b, null} with {0, 2, 1, 2}.
  std::int32_t null_code = arrow::CategoryCodes::kNull;
  for (std::int32_t& k : c.codes) {
    if (k != arrow::CategoryCodes::kNull) continue;
    if (null_code == arrow::CategoryCodes::kNull) {
      null_code = null_at();
      if (static_cast<std::size_t>(null_code) == c.labels.size()) c.labels.emplace_back(arrow::kNullCategory);
    }
    k = null_code;
  }
  // `c` is a reference into `codes`, so without the explicit move the labels and codes would be
  // copied.
  return std::move(c);
}

Result<layout::FacetGroups, RenderError> collect_facet_groups(const arrow::RecordBatch& batch,
                                                              const std::string& field) {
  TVX_TRY_ASSIGN(arrow::CategoryCodes codes, facet_codes(batch, field));
  std::vector<layout::FacetGroup> out;
  out.reserve(codes.labels.size());
  for (std::string& v : codes.labels) out.push_back(layout::FacetGroup{field, std::move(v), std::nullopt, std::nullopt, 0});
  // Indexes without a check, relying on facet_codes having replaced each kNull code by the index
  // of a label.
  for (const std::int32_t c : codes.codes) ++out[static_cast<std::size_t>(c)].n_rows;
  return layout::facet_groups_of(std::move(out));
}

Result<layout::FacetGroups, RenderError> collect_facet_grid_groups(const arrow::RecordBatch& batch,
                                                                   const std::string& field, const std::string& row,
                                                                   std::uint64_t nrows, std::uint64_t ncols) {
  TVX_TRY_ASSIGN(arrow::CategoryCodes fc, facet_codes(batch, field));
  TVX_TRY_ASSIGN(arrow::CategoryCodes rc, facet_codes(batch, row));
  // The columns and rows in their values' category order (nulls one value of their own).
  const std::vector<std::string>&fvals = fc.labels, &rvals = rc.labels;
  // Holds just the pairs that occur, keyed by row code in the upper 32 bits and facet code in the
  // lower 32. Both codes must be non-negative, since a negative facet code would sign-extend over
  // the row half.
  std::unordered_map<std::uint64_t, std::uint64_t> counts;
  for (std::size_t i = 0; i < fc.size(); ++i)
    ++counts[(static_cast<std::uint64_t>(rc.codes[i]) << 32) | static_cast<std::uint64_t>(fc.codes[i])];
  // Group i is (row value i / F, facet value i % F) of F facet values.
  const std::uint64_t nf = fvals.size();
  // Uses find, as operator[] would insert an entry for each empty combination asked about. With 3
  // facet values, group 7 is row value 2, facet value 1. The division needs nf > 0, which holds
  // because both count and cols are 0 when there are no facet values.
  auto rows_in = [&](std::uint64_t i) {
    auto it = counts.find(((i / nf) << 32) | (i % nf));
    return it == counts.end() ? std::uint64_t{0} : it->second;
  };
  auto group = [&](std::uint64_t i, std::uint64_t n_rows) {
    return layout::FacetGroup{field, fvals[i % nf], row, rvals[i / nf], n_rows};
  };
  layout::FacetGroups out;
  out.count = rvals.size() * nf;
  out.grid_columns = nf;
  out.grid_rows = rvals.size();
  // The cells laid out: the first rows and columns, row by row; then the groups after them.
  const std::uint64_t cols = std::min(nf, std::max<std::uint64_t>(ncols, 1));
  // A limit of 0 still lays out one row or column. For 5 facet values, 3 row values and a 2 x 4
  // limit, the cells are groups 0-3 and 5-8 out of 15.
  const std::uint64_t rows = std::min<std::uint64_t>(rvals.size(), std::max<std::uint64_t>(nrows, 1));
  auto laid_out = [&](std::uint64_t i) { return i / nf < rows && i % nf < cols; };
  out.leading.reserve(static_cast<std::size_t>(std::min(out.count, rows * cols + limits::kWarningKeys)));
  for (std::uint64_t r = 0; r < rows; ++r)
    for (std::uint64_t f = 0; f < cols; ++f) out.leading.push_back(group(r * nf + f, rows_in(r * nf + f)));
  // (every group passed over on the way is laid out: the walk ends within the cells and the
  // groups kept)
  for (std::uint64_t i = 0, kept = 0; i < out.count && kept < limits::kWarningKeys; ++i)
    if (!laid_out(i)) {
      // In the 2 x 4 example above these are groups 4, 9, 10 and so on. `kept` is counted apart
      // because `leading` already holds the cells.
      out.leading.push_back(group(i, rows_in(i)));
      ++kept;
    }
  // Every group passed over on the way to the empty ones has rows: the walk ends within the
  // batch's rows plus the empty groups kept.
  for (std::uint64_t i = 0; i < out.count && out.empty.size() < limits::kWarningKeys; ++i)
    if (rows_in(i) == 0) out.empty.push_back(group(i, 0));
  // The two lists can overlap: a laid-out cell without rows is in `leading` and can be in `empty`
  // too.
  return out;
}

arrow::RecordBatch inject_facet_column(const arrow::RecordBatch& batch, const std::string& name,
                                       const std::string& value) {
  // An existing column wins, even when its values differ from `value`.
  if (batch.column_by_name(name)) return batch;
  arrow::StringBuilder b;
  for (int64_t i = 0; i < batch.num_rows; ++i)
    if (!b.append(value).ok()) panic("inject_facet_column: schema + columns must be consistent");
  // A fresh schema, so that the input batch's own is left unchanged. The new field and the new
  // column both go last, which keeps field i describing column i.
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = batch.schema->fields;
  schema->fields.push_back(arrow::field(name, arrow::make_type(arrow::TypeId::Utf8), false));
  std::vector<arrow::ArrayRef> cols = batch.columns;
  cols.push_back(b.finish());
  auto made = arrow::make_batch(std::move(schema), std::move(cols), batch.num_rows);
  if (!made.ok()) panic("inject_facet_column: schema + columns must be consistent");
  return std::move(made.value());
}

Result<arrow::RecordBatch, std::string> filter_batch(const arrow::RecordBatch& batch, const std::vector<bool>& mask) {
  arrow::BooleanBuilder mb;
  int64_t kept = 0;
  for (bool m : mask) {
    mb.append(m);
    // Counted here rather than taken from a filtered column, so a batch without columns still gets
    // the right row count.
    kept += m;
  }
  arrow::ArrayRef mask_array = mb.finish();
  std::vector<arrow::ArrayRef> cols;
  cols.reserve(batch.columns.size());
  for (const auto& c : batch.columns) {
    TVX_TRY_ASSIGN(arrow::ArrayRef f, arrow::filter(c, *mask_array));
    cols.push_back(std::move(f));
  }
  return arrow::make_batch(batch.schema, std::move(cols), kept);
}

Result<arrow::RecordBatch, RenderError> partition_facet_rows(const arrow::RecordBatch& batch, const std::string& field,
                                                             const std::string& value) {
  TVX_TRY_ASSIGN(arrow::CategoryCodes codes, facet_codes(batch, field));
  const auto at = std::find(codes.labels.begin(), codes.labels.end(), value);
  // After facet_codes no row carries kNull, so an unknown value matches nothing and gives an
  // all-false mask instead of an error.
  const auto code = at == codes.labels.end() ? arrow::CategoryCodes::kNull
                                             : static_cast<std::int32_t>(at - codes.labels.begin());
  std::vector<bool> mask(static_cast<std::size_t>(batch.num_rows));
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = codes.codes[i] == code;
  auto r = filter_batch(batch, mask);
  if (!r.ok()) return err(scale_resolution_failed("filter: " + r.error()));
  return std::move(r.value());
}

Result<arrow::RecordBatch, RenderError> FacetPanelRows::rows_of(const arrow::RecordBatch& batch,
                                                                const layout::FacetKey& key,
                                                                const layout::FacetKey* row) {
  const bool grid = row != nullptr;
  // The row lists are rebuilt only when switching between grid and non-grid. Neither the batch nor
  // the key fields are compared, so one object must be used with a single batch and the same
  // fields.
  if (!built_ || grid != grid_) {
    TVX_TRY(build(batch, key, row));
  }
  auto it = rows_.find({key.value, grid ? row->value : std::string()});
  // Lets a panel without rows bind a reference to an empty list, so neither case copies a list.
  static const std::vector<std::int64_t> none;
  const std::vector<std::int64_t>& list = it == rows_.end() ? none : it->second;
  auto made = arrow::take_batch_rows(batch, list);
  if (!made.ok()) return err(scale_resolution_failed("filter: " + made.error()));
  return std::move(made.value());
}

Status<RenderError> FacetPanelRows::each_group_rows(const arrow::RecordBatch& batch, const layout::FacetKey& key,
                                                    const layout::FacetKey* row,
                                                    const std::function<void(const arrow::RecordBatch&)>& visit) {
  if (!built_ || (row != nullptr) != grid_) {
    TVX_TRY(build(batch, key, row));
  }
  // The map sorts by facet text, then row text, so "10" comes before "9". If taking rows fails
  // midway, the earlier groups have already been visited.
  for (const auto& [values, list] : rows_) {
    auto made = arrow::take_batch_rows(batch, list);
    if (!made.ok()) return err(scale_resolution_failed("filter: " + made.error()));
    visit(made.value());
  }
  return ok();
}

Status<RenderError> FacetPanelRows::build(const arrow::RecordBatch& batch, const layout::FacetKey& key,
                                          const layout::FacetKey* row) {
  TVX_TRY_ASSIGN(arrow::CategoryCodes fc, facet_codes(batch, key.field));
  std::optional<arrow::CategoryCodes> rc;
  if (row) {
    TVX_TRY_ASSIGN(rc, facet_codes(batch, row->field));
  }
  // Cleared after both columns have been read, so a failed read leaves the previous lists and
  // flags as they were.
  rows_.clear();
  // The rows of each pair of codes, then keyed by their texts.
  std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::int64_t>> by_code;
  for (std::size_t i = 0; i < fc.size(); ++i) {
    // Indices are added in ascending order, which keeps each panel's rows in batch order. Without
    // a row key the second code is 0 throughout.
    by_code[{fc.codes[i], rc ? rc->codes[i] : 0}].push_back(static_cast<std::int64_t>(i));
  }
  // Looking up texts here costs one key per group instead of one per row. It relies on distinct
  // labels: two codes with equal text would make the later list replace the earlier.
  for (auto& [c, list] : by_code)
    rows_[{fc.labels[static_cast<std::size_t>(c.first)], rc ? rc->labels[static_cast<std::size_t>(c.second)] : std::string()}] =
        std::move(list);
  built_ = true;
  grid_ = row != nullptr;
  return ok();
}

}  // namespace tvx::render
