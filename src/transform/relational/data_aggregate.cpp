// DataAggregate (one row per group) and JoinAggregate (every row with its group's values).
#include "base/panic.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;

// An absent group-by becomes an empty list, so both callers can hand index_groups a list of names
// in either case.
std::vector<std::string> groupby_names(const std::optional<spec::StrList>& groupby) {
  return groupby ? *groupby : std::vector<std::string>{};
}

}  // namespace

// Checks every aggregate before grouping, so a missing or unreadable aggregate column is reported
// ahead of any group-by error, and the first bad one in spec order wins. Each aggregate then
// yields one Float64 column with an entry per group.
BatchResult data_aggregate(const spec::DataAggregateSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_aggregate";
  if (!batch.schema) panic("data_aggregate: record batch without schema");
  // Runs parallel to spec.aggregates: entry k belongs to aggregate k, so every pass of the loop
  // below must add exactly one entry or return an error.
  std::vector<std::optional<size_t>> agg_columns;  // (none: the count of a group's rows)
  for (const auto& a : spec.aggregates) {
    if (counts_rows(a.fn, a.field)) {
      agg_columns.emplace_back();
      continue;
    }
    const auto pos = batch.schema->find(a.field);
    if (!pos) return err(aggregate_column_missing(kernel, a.field));
    if (!aggregate_fn_reads(a.fn, batch.schema->fields[*pos].type))
      return err(aggregate_fn_refusal(kernel, a.fn, a.field, batch.schema->fields[*pos].type));
    agg_columns.emplace_back(*pos);
  }
  const std::vector<std::string> groupby = groupby_names(spec.groupby);
  auto index = index_groups(batch, groupby, kernel);
  if (!index.ok()) return err(std::move(index).error());
  const GroupIndex& groups = index.value();
  const int64_t n = batch.num_rows;

  std::vector<std::string> names;
  std::vector<arrow::ArrayRef> columns;
  for (size_t k = 0; k < spec.aggregates.size(); ++k) {
    const auto& a = spec.aggregates[k];
    names.push_back(a.as);
    if (!agg_columns[k]) {
      std::vector<double> sizes;
      sizes.reserve(groups.group_size.size());
      // Row counts leave as doubles like every other aggregate, exact up to 2^53.
      for (int64_t size : groups.group_size) sizes.push_back(static_cast<double>(size));
      columns.push_back(f64_column(sizes));
      continue;
    }
    const arrow::ArrayRef& col = batch.columns[*agg_columns[k]];
    columns.push_back(f64_column(aggregate_any_column_groups(col, groups, n, a.fn)));
  }
  return grouped_float64_batch(kernel, groups, groups.keys, names, std::move(columns));
}

// Keeps every input row and repeats its group's value on it: with rows A:1, B:5, A:3, a mean
// grouped by the letter appends 2, 5, 2. Here the group columns are checked before the aggregates,
// the reverse of data_aggregate.
BatchResult data_join_aggregate(const spec::JoinAggregateSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_join_aggregate";
  if (!batch.schema) panic("data_join_aggregate: record batch without schema");
  // The group columns are resolved and checked one at a time.
  const std::vector<std::string> groupby = groupby_names(spec.groupby);
  // Passing one name per call means the first bad name in list order is reported, whether it is
  // missing or has a refused type; a missing later name cannot hide an earlier type error.
  for (const auto& name : groupby) {
    const std::string one[] = {name};
    auto pos = lookup_column_indices(*batch.schema, one, groupby_not_found_message(kernel));
    if (!pos.ok()) return err(std::move(pos).error());
    auto types = check_groupby_column_types(*batch.schema, pos.value(), one, kernel);
    if (!types.ok()) return err(std::move(types).error());
  }
  auto index = index_groups(batch, groupby, kernel);
  if (!index.ok()) return err(std::move(index).error());
  const GroupIndex& groups = index.value();
  const int64_t n = batch.num_rows;
  // With no row there is no group (also without group columns).
  const size_t ngroups = n == 0 ? 0 : groups.keys.size();

  std::vector<arrow::Field> fields;
  std::vector<arrow::ArrayRef> columns;
  for (const auto& a : spec.aggregates) {
    std::vector<double> per_group;
    if (counts_rows(a.fn, a.field)) {
      per_group.assign(ngroups, 0.0);
      // Indexes by group number, so per_group needs ngroups slots; without rows it is empty and
      // the loop does not run.
      for (int64_t i = 0; i < n; ++i) per_group[groups.group_of(i)] += 1.0;
    } else {
      const auto pos = batch.schema->find(a.field);
      if (!pos) return err(aggregate_column_missing(kernel, a.field));
      const arrow::ArrayRef& col = batch.columns[*pos];
      // Checked even when the batch has no rows, so a bad aggregate fails the same way on empty
      // input.
      if (!aggregate_fn_reads(a.fn, col->type)) return err(aggregate_fn_refusal(kernel, a.fn, a.field, col->type));
      if (ngroups > 0) per_group = aggregate_any_column_groups(col, groups, n, a.fn);
    }
    std::vector<double> values(static_cast<size_t>(n));
    // Safe with an empty per_group, since that happens only when n is 0.
    for (int64_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = per_group[groups.group_of(i)];
    fields.push_back(arrow::field(a.as, arrow::make_type(TypeId::Float64), true));
    columns.push_back(f64_column(values));
  }
  return append_columns(kernel, batch, std::move(fields), std::move(columns));
}

}  // namespace tvx::transform
