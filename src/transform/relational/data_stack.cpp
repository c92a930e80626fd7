// DataStack: within each group, the running lower and upper ends of each row's segment.
#include <algorithm>
#include <cmath>

#include "base/panic.hpp"
#include "transform/record_checks.hpp"
#include "transform/numeric_util.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

// Ascending order of the rows by one column: numbers (integers, floats, dates and times by
// their stored value), texts by bytes, false before true; null and NaN entries after every
// value. A column of another type orders nothing.
struct SortColumn {
  enum class Kind { Signed, Unsigned, Float, Text, Bool, None } kind = Kind::None;
  const ArrayData* a = nullptr;

  static SortColumn of(const ArrayData& a) {
    SortColumn c;
    c.a = &a;
    const TypeId id = a.type.id;
    if (arrow::is_signed_int(id) || arrow::is_temporal(id))
      c.kind = Kind::Signed;
    else if (arrow::is_unsigned_int(id))
      c.kind = Kind::Unsigned;
    else if (arrow::is_floating(id))
      c.kind = Kind::Float;
    else if (arrow::is_text(a.type))
      c.kind = Kind::Text;
    else if (id == TypeId::Boolean)
      c.kind = Kind::Bool;
    return c;
  }
  bool present(int64_t i) const {
    if (!a->is_valid(i)) return false;
    if (kind == Kind::Float) return !std::isnan(f64(i));
    if (kind == Kind::Text && a->type.id == TypeId::Dictionary)
      return a->dictionary->is_valid(a->dict_index_at(i));
    return true;
  }
  int64_t i64(int64_t i) const { return a->signed_at(i); }
  uint64_t u64(int64_t i) const { return a->unsigned_at(i); }
  double f64(int64_t i) const {
    return a->type.id == TypeId::Float32 ? static_cast<double>(a->value<float>(i)) : a->value<double>(i);
  }
  // -1, 0, 1
  int compare(int64_t i, int64_t j) const {
    if (kind == Kind::None) return 0;
    const bool pi = present(i), pj = present(j);
    if (!pi || !pj) return pi == pj ? 0 : (pi ? -1 : 1);
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (kind) {
      case Kind::Signed: return sign(i64(i), i64(j));
      case Kind::Unsigned: return sign(u64(i), u64(j));
      case Kind::Float: return sign(f64(i), f64(j));
      case Kind::Bool: return sign(a->bool_value(i), a->bool_value(j));
      case Kind::Text: {
        const int c = a->text_at(i).compare(a->text_at(j));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
      }
      case Kind::None: return 0;
    }
    return 0;
  }
};

}  // namespace

BatchResult data_stack(const spec::DataStackSpec& spec, const arrow::RecordBatch& batch) {
  using arrow::TypeId;
  constexpr std::string_view kernel = "data_stack";
  if (!batch.schema) panic("data_stack: record batch without schema");
  const auto pos = batch.schema->find(spec.field);
  if (!pos) return err("data_stack: column '" + spec.field + "' not found");
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*pos]);
  const ArrayData& col = *numbers;
  if (!reads_as_numbers(batch.schema->fields[*pos].type) || col.type.id != TypeId::Float64)
    return err("data_stack: column '" + spec.field + "' must hold numbers, dates or times");
  std::vector<SortColumn> sort;
  if (spec.sort) {
    for (const auto& name : *spec.sort) {
      const auto p = batch.schema->find(name);
      if (!p) return err("data_stack: sort column '" + name + "' not found");
      sort.push_back(SortColumn::of(*batch.columns[*p]));
    }
  }
  auto index = index_groups(batch, spec.groupby, kernel);
  if (!index.ok()) return err(std::move(index).error());
  const GroupIndex& groups = index.value();
  const int64_t n = batch.num_rows;
  auto lists = group_row_lists(groups, n);

  std::vector<double> y0(static_cast<size_t>(n), 0.0), y1(static_cast<size_t>(n), 0.0);
  for (auto& rows : lists) {
    if (!sort.empty())
      std::stable_sort(rows.begin(), rows.end(), [&](int64_t i, int64_t j) {
        for (const SortColumn& c : sort)
          if (const int k = c.compare(i, j)) return k < 0;
        return false;
      });
    // Under zero, positive values stack up from 0 and negative ones down from 0, each sign on
    // its own running sum; center and normalize lay the segments end to end by magnitude, so
    // no two segments of a group overlap and each is as long as its share.
    const bool signed_sums = spec.offset == "zero";
    double total = 0.0, below = 0.0;
    for (int64_t r : rows) {
      double v = col.is_valid(r) ? col.value<double>(r) : 0.0;
      if (std::isnan(v)) v = 0.0;
      double& sum = signed_sums && v < 0 ? below : total;
      if (!signed_sums) v = std::fabs(v);
      y0[r] = sum;
      sum = sum + v;
      y1[r] = sum;
    }
    if (spec.offset == "zero") {
    } else if (spec.offset == "center") {
      const double half = total * 0.5;
      for (int64_t r : rows) {
        y0[r] = y0[r] - half;
        y1[r] = y1[r] - half;
      }
    } else if (spec.offset == "normalize") {
      if (!rows.empty() && std::fabs(total) > 1e-15)
        for (int64_t r : rows) {
          y0[r] = y0[r] / total;
          y1[r] = y1[r] / total;
        }
    } else {
      return err(*check_stack_offset(spec, CheckVoice::Run));
    }
  }
  return append_columns(kernel, batch,
                        {arrow::field(spec.as_.first, arrow::make_type(TypeId::Float64), false),
                         arrow::field(spec.as_.second, arrow::make_type(TypeId::Float64), false)},
                        {f64_column(y0), f64_column(y1)});
}

}  // namespace tvx::transform
