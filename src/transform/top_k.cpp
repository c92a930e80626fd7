// TopK: the rows of the n best-scoring values of one column. Rows are grouped by their value
// (its text; nulls form a group of their own), each group is scored from its values, and
// the rows of the first n groups of the ranking are returned in input order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/expr_batch.hpp"
#include "transform/orderings.hpp"
#include "transform/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

enum class Score { Count, Mean, Sum, Min, Max };

// The match is exact, with no case folding, so "Sum" gives nullopt. is_top_k_op and data_top_k
// both go through this table; a new op also needs its word in top_k_op_choices and its case in
// score_rows.
std::optional<Score> score_of(std::string_view op) {
  if (op == "count") return Score::Count;
  if (op == "mean") return Score::Mean;
  if (op == "sum") return Score::Sum;
  if (op == "min") return Score::Min;
  if (op == "max") return Score::Max;
  return std::nullopt;
}

bool is_numeric(TypeId id) { return arrow::is_integer(id) || id == TypeId::Float32 || id == TypeId::Float64; }

bool is_temporal(TypeId id) {
  switch (id) {
    case TypeId::Date32:
    case TypeId::Date64:
    case TypeId::Timestamp:
    case TypeId::Time32:
    case TypeId::Time64:
    case TypeId::Duration: return true;
    default: return false;
  }
}

// 64-bit integers beyond 2^53 are rounded to the nearest double. Callers must check the column
// type first, because a type outside the list panics instead of returning an error.
double number_at(const ArrayData& a, int64_t i) {
  switch (a.type.id) {
    case TypeId::Int8: return a.value<int8_t>(i);
    case TypeId::Int16: return a.value<int16_t>(i);
    case TypeId::Int32: return a.value<int32_t>(i);
    case TypeId::Int64: return static_cast<double>(a.value<int64_t>(i));
    case TypeId::UInt8: return a.value<uint8_t>(i);
    case TypeId::UInt16: return a.value<uint16_t>(i);
    case TypeId::UInt32: return a.value<uint32_t>(i);
    case TypeId::UInt64: return static_cast<double>(a.value<uint64_t>(i));
    case TypeId::Float32: return a.value<float>(i);
    case TypeId::Float64: return a.value<double>(i);
    default: panic("top_k: not a numeric column");
  }
}

// The key text of a valid row.
std::string key_text(const ArrayData& a, int64_t i) {
  const TypeId id = a.type.id;
  if (id == TypeId::Float32 || id == TypeId::Float64) return calculate_number_text(number_at(a, i));
  // The result is dereferenced at once, so the has_value_text test has to come first.
  if (arrow::has_value_text(a.type)) return *arrow::value_text_at(a, i);
  // The key is the raw stored integer in decimal. Keys compare as bytes, so "10" sorts before "9".
  if (is_temporal(id))
    return arrow::fixed_bit_width(a.type) == 32 ? std::to_string(a.value<int32_t>(i))
                                                : std::to_string(a.value<int64_t>(i));
  return "row_" + std::to_string(i);  // a value without a text: the row is a group of its own
}

bool row_valid(const ArrayData& a, int64_t i) {
  return a.type.id == TypeId::Dictionary ? arrow::text_valid(a, i) : a.is_valid(i);
}

}  // namespace

const char* top_k_op_choices() { return "count|mean|sum|min|max"; }
bool is_top_k_op(std::string_view op) { return score_of(op).has_value(); }
std::optional<bool> top_k_ascending(std::string_view sort) {
  if (sort == "ascending" || sort == "asc") return true;
  if (sort == "descending" || sort == "desc") return false;
  return std::nullopt;
}

BatchResult data_top_k(const spec::TopKSpec& spec, const arrow::RecordBatch& batch) {
  constexpr std::string_view kernel = "data_top_k";
  // A missing schema panics as a caller's mistake, whereas a bad field, op or sort comes back as
  // an error.
  if (!batch.schema) panic("data_top_k: record batch without schema");
  const auto pos = batch.schema->find(spec.field);
  if (!pos) return err("data_top_k: column '" + spec.field + "' not found");
  const auto score = score_of(spec.op);
  if (!score) return err("data_top_k: unknown op '" + spec.op + "'; expected " + top_k_op_choices());
  const auto ascending = top_k_ascending(spec.sort);
  if (!ascending) return err("data_top_k: unknown sort '" + spec.sort + "'; expected ascending|asc|descending|desc");
  const int64_t n = batch.num_rows;
  // Row numbers are stored as uint32_t below, so this check must precede those casts.
  if (n > kMaxRows32) return err(too_many_rows_message(kernel, n));
  const ArrayData& col = *batch.columns[*pos];
  // Read from the schema, while number_at switches on the column's own type, so the two must
  // agree.
  const bool numeric = is_numeric(batch.schema->fields[*pos].type.id);

  // Groups: the null rows, then one per key text; keys ordered by their bytes.
  std::unordered_map<std::string, uint32_t> ids;
  std::vector<std::string> texts;           // key text of each value group
  std::vector<std::vector<uint32_t>> rows;  // rows of each value group
  std::vector<uint32_t> null_rows;
  for (int64_t i = 0; i < n; ++i) {
    if (!row_valid(col, i)) {
      null_rows.push_back(static_cast<uint32_t>(i));
      continue;
    }
    // The new id is the current size of texts, so ids are dense and index both texts and rows.
    // Keys "b", "a", "b" get ids 0, 1, 0 and leave rows as {0, 2} and {1}.
    auto [it, added] = ids.try_emplace(key_text(col, i), static_cast<uint32_t>(texts.size()));
    if (added) {
      texts.push_back(it->first);
      rows.emplace_back();
    }
    rows[it->second].push_back(static_cast<uint32_t>(i));
  }
  // Sorts ids instead of moving the groups: texts {"b", "a"} give by_text {1, 0}. The texts are
  // distinct, so an unstable sort still has one possible result.
  std::vector<uint32_t> by_text(texts.size());
  std::iota(by_text.begin(), by_text.end(), 0u);
  std::sort(by_text.begin(), by_text.end(), [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });

  struct Group {
    // Points into rows or null_rows, neither of which may change once ranking is filled.
    const std::vector<uint32_t>* rows;
    double score;
  };
  // A non-numeric column is scored by its row count whatever the op. For numbers 5, 5, 8 the sums
  // are 10 and 8 but the maxima 5 and 8, so a descending n of 1 keeps rows 0 and 1 under sum and
  // row 2 under max.
  auto score_rows = [&](const std::vector<uint32_t>& rs) {
    if (!numeric) return static_cast<double>(rs.size());
    // Starting from -0.0 keeps a sum of negative zeros negative; 0.0 + -0.0 would give 0.0.
    double sum = -0.0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
    int64_t count = 0;
    for (uint32_t r : rs) {
      if (!col.is_valid(r)) continue;
      const double v = number_at(col, r);
      if (std::isnan(v)) continue;
      sum = sum + v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      ++count;
    }
    // Reached by the null group and by NaN groups of a numeric column, even for count. Such a
    // group ranks behind finite scores when descending and ahead of them when ascending.
    if (count == 0) return -std::numeric_limits<double>::infinity();
    switch (*score) {
      case Score::Count: return static_cast<double>(count);
      case Score::Mean: return sum / static_cast<double>(count);
      case Score::Min: return lo;
      case Score::Max: return hi;
      case Score::Sum: return sum;
    }
    return sum;
  };
  std::vector<Group> ranking;
  // Pushed first, so the null group wins ties against value groups.
  if (!null_rows.empty()) ranking.push_back({&null_rows, score_rows(null_rows)});
  for (uint32_t g : by_text) ranking.push_back({&rows[g], score_rows(rows[g])});
  // Stable by score (NaN scores last in both directions); ties keep the key order.
  std::stable_sort(ranking.begin(), ranking.end(), [&](const Group& a, const Group& b) {
    // Descending negates the scores instead of swapping the arguments, because a negated NaN is
    // still NaN and stays last. Scores 2 and 7 compare as -2 and -7, so 7 leads.
    return *ascending ? f64_ascending_order(a.score, b.score) : f64_ascending_order(-a.score, -b.score);
  });

  // An n above the number of groups keeps them all, and 0 keeps no rows.
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(spec.n, ranking.size()));
  std::vector<uint32_t> kept;
  for (size_t k = 0; k < keep; ++k) kept.insert(kept.end(), ranking[k].rows->begin(), ranking[k].rows->end());
  // The groups were appended in rank order; sorting the row numbers restores input order. No
  // number repeats, since a row belongs to one group.
  std::sort(kept.begin(), kept.end());
  auto out = arrow::take_batch_rows(batch, kept, "take: ");
  if (!out.ok()) return err("data_top_k: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
