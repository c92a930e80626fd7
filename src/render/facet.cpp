#include "render/facet.hpp"

#include <algorithm>
#include <unordered_map>

#include "arrow/compute.hpp"
#include "base/limits.hpp"
#include "base/panic.hpp"

namespace tvx::render {

namespace {

// The facet column, which must hold plain Utf8 text.
Result<arrow::ArrayRef, RenderError> facet_column(const arrow::RecordBatch& batch, const std::string& field,
                                                  bool phase_note) {
  auto col = batch.column_by_name(field);
  if (!col) return err(unknown_column(field));
  if (col->type.id != arrow::TypeId::Utf8)
    return err(scale_resolution_failed("facet field '" + field + "' must be Utf8" +
                                       (phase_note ? " (Phase 7 limitation)" : "")));
  return col;
}

}  // namespace

Result<layout::FacetGroups, RenderError> collect_facet_groups(const arrow::RecordBatch& batch,
                                                              const std::string& field) {
  TVX_TRY_ASSIGN(arrow::ArrayRef col, facet_column(batch, field, true));
  std::vector<layout::FacetGroup> out;
  std::unordered_map<std::string_view, std::size_t> index;
  for (int64_t i = 0; i < col->length; ++i) {
    if (col->is_null(i)) continue;
    std::string_view v = col->string_at(i);
    auto [it, fresh] = index.emplace(v, out.size());
    if (fresh) out.push_back(layout::FacetGroup{field, std::string(v), std::nullopt, std::nullopt, 0});
    ++out[it->second].n_rows;
  }
  return layout::facet_groups_of(std::move(out));
}

Result<layout::FacetGroups, RenderError> collect_facet_grid_groups(const arrow::RecordBatch& batch,
                                                                   const std::string& field, const std::string& row,
                                                                   std::uint64_t leading) {
  TVX_TRY_ASSIGN(arrow::ArrayRef fc, facet_column(batch, field, true));
  TVX_TRY_ASSIGN(arrow::ArrayRef rc, facet_column(batch, row, true));
  std::vector<std::string_view> fvals, rvals;
  std::unordered_map<std::string_view, std::size_t> fi, ri;
  std::unordered_map<std::uint64_t, std::uint64_t> counts;
  for (int64_t i = 0; i < batch.num_rows; ++i) {
    if (fc->is_null(i) || rc->is_null(i)) continue;
    auto f = fc->string_at(i), r = rc->string_at(i);
    auto [a, fa] = fi.emplace(f, fvals.size());
    if (fa) fvals.push_back(f);
    auto [b, fb] = ri.emplace(r, rvals.size());
    if (fb) rvals.push_back(r);
    ++counts[(static_cast<std::uint64_t>(b->second) << 32) | a->second];
  }
  // Group i is (row value i / F, facet value i % F) of F facet values.
  const std::uint64_t nf = fvals.size();
  auto rows_in = [&](std::uint64_t i) {
    auto it = counts.find(((i / nf) << 32) | (i % nf));
    return it == counts.end() ? std::uint64_t{0} : it->second;
  };
  auto group = [&](std::uint64_t i, std::uint64_t n_rows) {
    return layout::FacetGroup{field, std::string(fvals[i % nf]), row, std::string(rvals[i / nf]), n_rows};
  };
  layout::FacetGroups out;
  out.count = rvals.size() * nf;
  out.leading.reserve(static_cast<std::size_t>(std::min(out.count, leading)));
  for (std::uint64_t i = 0; i < out.count && i < leading; ++i) out.leading.push_back(group(i, rows_in(i)));
  // Every group passed over on the way to the empty ones has rows: the walk ends within the
  // batch's rows plus the empty groups kept.
  for (std::uint64_t i = 0; i < out.count && out.empty.size() < limits::kWarningKeys; ++i)
    if (rows_in(i) == 0) out.empty.push_back(group(i, 0));
  return out;
}

arrow::RecordBatch inject_facet_column(const arrow::RecordBatch& batch, const std::string& name,
                                       const std::string& value) {
  if (batch.column_by_name(name)) return batch;
  arrow::StringBuilder b;
  for (int64_t i = 0; i < batch.num_rows; ++i)
    if (!b.append(value).ok()) panic("inject_facet_column: schema + columns must be consistent");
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
  TVX_TRY_ASSIGN(arrow::ArrayRef col, facet_column(batch, field, false));
  std::vector<bool> mask(static_cast<std::size_t>(batch.num_rows));
  for (int64_t i = 0; i < batch.num_rows; ++i) mask[static_cast<std::size_t>(i)] = col->is_valid(i) && col->string_at(i) == value;
  auto r = filter_batch(batch, mask);
  if (!r.ok()) return err(scale_resolution_failed("filter: " + r.error()));
  return std::move(r.value());
}

Result<arrow::RecordBatch, RenderError> FacetPanelRows::rows_of(const arrow::RecordBatch& batch,
                                                                const layout::FacetKey& key,
                                                                const layout::FacetKey* row) {
  const bool grid = row != nullptr;
  if (!built_ || grid != grid_) {
    TVX_TRY(build(batch, key, row));
  }
  auto it = rows_.find({key.value, grid ? row->value : std::string()});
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
  for (const auto& [values, list] : rows_) {
    auto made = arrow::take_batch_rows(batch, list);
    if (!made.ok()) return err(scale_resolution_failed("filter: " + made.error()));
    visit(made.value());
  }
  return ok();
}

Status<RenderError> FacetPanelRows::build(const arrow::RecordBatch& batch, const layout::FacetKey& key,
                                          const layout::FacetKey* row) {
  TVX_TRY_ASSIGN(arrow::ArrayRef fc, facet_column(batch, key.field, false));
  arrow::ArrayRef rc;
  if (row) {
    TVX_TRY_ASSIGN(rc, facet_column(batch, row->field, false));
  }
  rows_.clear();
  for (std::int64_t i = 0; i < batch.num_rows; ++i) {
    if (fc->is_null(i) || (rc && rc->is_null(i))) continue;
    rows_[{std::string(fc->string_at(i)), rc ? std::string(rc->string_at(i)) : std::string()}].push_back(i);
  }
  built_ = true;
  grid_ = row != nullptr;
  return ok();
}

}  // namespace tvx::render
