// TopK: the rows of the n best-scoring values of one column. Rows are grouped by their value
// (its text; nulls form a group of their own), each group is scored from its values (times
// and dates as epoch milliseconds; texts and other values by their row count), and
// the rows of the first n groups of the ranking are returned in input order. In a column of
// numbers (or times) a null or NaN holds no number to score or order, so its rows are never
// among the best, in either direction.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <set>
#include <type_traits>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "arrow/group_key.hpp"
#include "arrow/type_visit.hpp"
#include "base/code_map.hpp"
#include "base/panic.hpp"
#include "expr/expr_batch.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"
#include "transform/record_checks.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {

namespace {

using arrow::ArrayData;
using arrow::TypeId;

enum class Score { Count, Mean, Sum, Min, Max };

std::optional<Score> score_of(std::string_view op) {
  if (op == "count") return Score::Count;
  if (op == "mean") return Score::Mean;
  if (op == "sum") return Score::Sum;
  if (op == "min") return Score::Min;
  if (op == "max") return Score::Max;
  return std::nullopt;
}

double number_at(const ArrayData& a, int64_t i) {
  return arrow::visit_numeric(a.type.id, [&](auto tag) { return static_cast<double>(a.value<decltype(tag)>(i)); });
}

// The key text of a valid row.
std::string key_text(const ArrayData& a, int64_t i) {
  const TypeId id = a.type.id;
  if (arrow::is_floating(id)) return expr::calculate_number_text(number_at(a, i));
  if (arrow::is_temporal(id))
    return arrow::fixed_bit_width(a.type) == 32 ? std::to_string(a.value<int32_t>(i))
                                                : std::to_string(a.value<int64_t>(i));
  if (arrow::has_value_text(a.type)) return *arrow::value_text_at(a, i);
  return "row_" + std::to_string(i);  // a value without a text: the row is a group of its own
}

bool row_valid(const ArrayData& a, int64_t i) {
  return a.type.id == TypeId::Dictionary ? arrow::text_valid(a, i) : a.is_valid(i);
}

// Number keys to dense group numbers in order of first appearance (as CodeMap, but the key
// sits in the slot itself, so a lookup touches one slot); texts go through CodeMap.
class NumberGroups {
 public:
  NumberGroups() : slots_(64), mask_(63) {}
  uint32_t number(uint64_t key) {
    size_t h = static_cast<size_t>(mix64(key)) & mask_;
    for (;;) {
      const Slot& s = slots_[h];
      if (s.number == kEmpty) break;
      if (s.key == key) return s.number;
      h = (h + 1) & mask_;
    }
    const auto c = static_cast<uint32_t>(size_);
    slots_[h] = {key, c};
    if (++size_ * 2 > slots_.size()) grow();
    return c;
  }

 private:
  static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
  struct Slot {
    uint64_t key = 0;
    uint32_t number = kEmpty;
  };
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.number == kEmpty) continue;
      size_t h = static_cast<size_t>(mix64(s.key)) & mask_;
      while (slots_[h].number != kEmpty) h = (h + 1) & mask_;
      slots_[h] = s;
    }
  }
  std::vector<Slot> slots_;
  size_t mask_;
  size_t size_ = 0;
};


constexpr uint32_t kNullGroup = std::numeric_limits<uint32_t>::max();

// The value groups of a column: the group of each row (kNullGroup for a null row) and the
// first row of each group. Two rows share a group exactly when their key texts are equal:
// numbers by value (every NaN one group; -0 apart from 0, as their texts are), texts by their
// bytes; a value without a text is a group of its own.
struct ValueGroups {
  std::vector<uint32_t> group;
  std::vector<int64_t> first_row;
  bool any_null = false;
  // When the groups come from a sort (`sorted`; `group` is then not filled): the valid rows
  // group by group (each group's rows in input order), group g at [group_begin[g],
  // group_begin[g + 1]), each group's key, and the null rows.
  bool sorted = false;
  std::vector<uint32_t> null_rows;
  std::vector<uint32_t> rows_by_group;
  std::vector<uint32_t> group_begin;
  std::vector<uint64_t> group_key;
};

// Past this many distinct numbers the hash table leaves the caches, and a radix sort of the
// keys numbers the groups faster than a lookup per row.
constexpr size_t kHashedGroupsMax = size_t{1} << 16;

template <class KeyAt>
void group_by_number(const ArrayData& a, int64_t n, KeyAt key_at, ValueGroups& out) {
  const bool nulls = a.null_count > 0;
  {
    NumberGroups numbers;
    int64_t i = 0;
    for (; i < n && out.first_row.size() <= kHashedGroupsMax; ++i) {
      if (nulls && !a.is_valid(i)) {
        out.group[i] = kNullGroup;
        out.any_null = true;
        continue;
      }
      const uint32_t g = numbers.number(key_at(i));
      if (g == out.first_row.size()) out.first_row.push_back(i);
      out.group[i] = g;
    }
    if (i == n) return;
  }
  // Many distinct values: the groups are the runs of equal keys in key order (a stable sort,
  // so each run lists its rows in input order and starts at the group's first row).
  out.first_row.clear();
  out.any_null = false;
  out.sorted = true;
  out.group = {};
  std::vector<uint64_t> keys(static_cast<size_t>(n));
  std::vector<uint32_t> rows(static_cast<size_t>(n));
  size_t valid = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (nulls && !a.is_valid(i)) {
      out.null_rows.push_back(static_cast<uint32_t>(i));
      out.any_null = true;
      continue;
    }
    keys[valid] = key_at(i);
    rows[valid] = static_cast<uint32_t>(i);
    ++valid;
  }
  keys.resize(valid);
  rows.resize(valid);
  radix_sort_u64_with(keys, rows);
  out.first_row.resize(rows.size());
  out.group_begin.resize(rows.size() + 1);
  out.group_key.resize(rows.size());
  size_t groups = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    if (k == 0 || keys[k] != keys[k - 1]) {
      out.first_row[groups] = rows[k];
      out.group_begin[groups] = static_cast<uint32_t>(k);
      out.group_key[groups] = keys[k];
      ++groups;
    }
  }
  out.first_row.resize(groups);
  out.group_key.resize(groups);
  out.group_begin.resize(groups + 1);
  out.group_begin[groups] = static_cast<uint32_t>(rows.size());
  out.rows_by_group = std::move(rows);
}

uint64_t float_key(double v) {
  if (std::isnan(v)) return arrow::kCanonicalNanBits;
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The number (as number_at gives it) of every row whose group key is `key`, in a numeric
// column: integers are their own keys, floats the bits of the double (NaN one canonical NaN).
double number_of_key(TypeId id, uint64_t key) {
  if (arrow::is_signed_int(id)) return static_cast<double>(static_cast<int64_t>(key));
  if (arrow::is_unsigned_int(id)) return static_cast<double>(key);
  if (!arrow::is_floating(id)) panic("top_k: not a numeric column");
  double v;
  std::memcpy(&v, &key, sizeof v);
  return v;
}

ValueGroups value_groups(const ArrayData& a, int64_t n) {
  ValueGroups out;
  out.group.resize(static_cast<size_t>(n));
  const TypeId id = a.type.id;
  auto by_number = [&](auto key_at) { group_by_number(a, n, key_at, out); };
  if (arrow::is_numeric(id)) {
    arrow::visit_numeric(id, [&](auto tag) {
      using T = decltype(tag);
      by_number([&](int64_t i) {
        if constexpr (std::is_floating_point_v<T>)
          return float_key(a.value<T>(i));
        else
          return static_cast<uint64_t>(a.value<T>(i));
      });
    });
    return out;
  }
  if (id == TypeId::Boolean) {
    by_number([&](int64_t i) { return uint64_t{a.bool_value(i)}; });
    return out;
  }
  if (arrow::is_temporal(id)) {
    if (arrow::fixed_bit_width(a.type) == 32)
      by_number([&](int64_t i) { return static_cast<uint64_t>(a.value<int32_t>(i)); });
    else
      by_number([&](int64_t i) { return static_cast<uint64_t>(a.value<int64_t>(i)); });
    return out;
  }
  if (arrow::has_value_text(a.type)) {  // texts, plain or dictionary-encoded
    CodeMap<std::string_view> numbers;
    auto number_of = [&](std::string_view s, int64_t i) {
      const uint32_t g = numbers.code(s, XXH3_64bits(s.data(), s.size()));
      if (g == out.first_row.size()) out.first_row.push_back(i);
      return g;
    };
    const bool dict = id == TypeId::Dictionary;
    // A dictionary entry is looked up once, on its first use.
    std::vector<uint32_t> entry(dict ? static_cast<size_t>(a.dictionary->length) : 0, kNullGroup);
    for (int64_t i = 0; i < n; ++i) {
      if (!row_valid(a, i)) {
        out.group[i] = kNullGroup;
        out.any_null = true;
      } else if (dict) {
        uint32_t& g = entry[static_cast<size_t>(a.dict_index_at(i))];
        if (g == kNullGroup) g = number_of(a.text_at(i), i);
        out.group[i] = g;
      } else {
        out.group[i] = number_of(a.string_at(i), i);
      }
    }
    return out;
  }
  for (int64_t i = 0; i < n; ++i) {  // no text: every valid row alone
    if (!row_valid(a, i)) {
      out.group[i] = kNullGroup;
      out.any_null = true;
      continue;
    }
    out.group[i] = static_cast<uint32_t>(out.first_row.size());
    out.first_row.push_back(i);
  }
  return out;
}

// Min and max score a value group by its value itself, so over a column whose values doubles
// hold exactly, the first groups follow from the best distinct scores: one pass keeps the best
// `limit` of them, then a second keeps the rows. Scores compare as numbers, so a class of equal
// scores holds one group, but 0 holds the groups -0 and 0. Null and NaN rows take no part.
constexpr uint64_t kBestScoresMax = 4096;

// Up to this many groups kept, their edge score is found with a heap of the best so far.
constexpr size_t kHeapScoresMax = 4096;

bool scores_by_value(TypeId id, Score score) {
  if (score != Score::Min && score != Score::Max) return false;
  // the numbers a double holds exactly: all but the 64-bit integers
  return arrow::is_numeric(id) && id != TypeId::Int64 && id != TypeId::UInt64;
}

// The groups of one score class, as flags (kNone: a null or NaN row, in no class).
enum ClassGroup : unsigned { kNone = 0, kMinusZero = 8, kPlusZero = 16, kOther = 32 };

template <class T>
std::vector<uint32_t> rows_by_best_values(const ArrayData& a, int64_t n, uint64_t limit, bool ascending) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const bool nulls = a.null_count > 0;
  auto better = [ascending](double x, double y) { return ascending ? x < y : x > y; };
  // The class and the group of a row.
  auto class_of = [&](int64_t i, unsigned& group) {
    const double v = nulls && !a.is_valid(i) ? kNaN : static_cast<double>(a.template value<T>(i));
    group = std::isnan(v) ? kNone : v == 0.0 ? (std::signbit(v) ? kMinusZero : kPlusZero) : kOther;
    return v + 0.0;  // -0 and 0 make one class
  };
  std::set<double, decltype(better)> best(better);
  unsigned seen = 0;  // the groups of the class 0 that occur
  for (int64_t i = 0; i < n; ++i) {
    unsigned group;
    const double c = class_of(i, group);
    if (group == kNone) continue;
    seen |= group;
    if (best.size() == limit && !better(c, *best.rbegin())) continue;
    if (best.insert(c).second && best.size() > limit) best.erase(std::prev(best.end()));
  }
  // Walk the classes best first to the one where the limit-th group falls; of that class
  // take as many groups as fit, in key order.
  auto groups_of = [&](double c) {
    if (c == 0.0) return seen & (kMinusZero | kPlusZero);
    return unsigned{kOther};
  };
  std::optional<double> edge;
  unsigned edge_groups = 0;
  uint64_t count = 0;
  for (double c : best) {
    const unsigned g = groups_of(c);
    const auto k = static_cast<uint64_t>(__builtin_popcount(g));
    if (count + k >= limit) {
      edge = c;
      for (unsigned bit = 1; bit <= kOther && count < limit; bit <<= 1)
        if (g & bit) {
          edge_groups |= bit;
          ++count;
        }
      break;
    }
    count += k;
  }
  std::vector<uint32_t> kept;
  for (int64_t i = 0; i < n; ++i) {
    unsigned group;
    const double c = class_of(i, group);
    if (group == kNone) continue;
    if (!edge || better(c, *edge) || (c == *edge && (edge_groups & group))) kept.push_back(static_cast<uint32_t>(i));
  }
  return kept;
}

std::vector<uint32_t> rows_by_best_values(const ArrayData& a, int64_t n, uint64_t limit, bool ascending) {
  return arrow::visit_numeric(a.type.id, [&](auto tag) -> std::vector<uint32_t> {
    using T = decltype(tag);
    if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
      panic("top_k: not a column of exact numbers");
    else
      return rows_by_best_values<T>(a, n, limit, ascending);
  });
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
  if (!batch.schema) panic("data_top_k: record batch without schema");
  const auto pos = batch.schema->find(spec.field);
  if (!pos) return err("data_top_k: column '" + spec.field + "' not found");
  if (auto fault = check_top_k_choices(spec, "data_top_k")) return err(std::move(*fault));
  const auto score = score_of(spec.op);
  const auto ascending = top_k_ascending(spec.sort);
  const int64_t n = batch.num_rows;
  if (n > kMaxRows32) return err(too_many_rows_message(kernel, n));
  const ArrayData& col = *batch.columns[*pos];
  const bool numeric = arrow::is_numeric(batch.schema->fields[*pos].type.id);
  // Times and dates score as the numbers the other transforms read them as (epoch
  // milliseconds); their groups stay those of their stored values.
  const bool times = !numeric && reads_as_numbers(batch.schema->fields[*pos].type);
  if (spec.n > 0 && spec.n <= kBestScoresMax && scores_by_value(col.type.id, *score) &&
      col.type.id == batch.schema->fields[*pos].type.id) {
    auto out = arrow::take_batch_rows(batch, rows_by_best_values(col, n, spec.n, *ascending), "take: ");
    if (!out.ok()) return err("data_top_k: " + out.error());
    return std::move(out).value();
  }

  // The ranking: the null group first, then the value groups by the bytes of their key
  // texts, sorted stably by score.
  const ValueGroups vg = value_groups(col, n);
  // The number of each time group, read from its first row (every row of a group holds it).
  std::vector<double> time_of_group;
  if (times && !vg.first_row.empty()) {
    auto firsts = arrow::take(batch.columns[*pos], vg.first_row);
    if (!firsts.ok()) return err("data_top_k: take: " + firsts.error());
    const std::optional<arrow::OptF64s> read = arrow::array_as_f64(*firsts.value());
    if (!read) panic("data_top_k: a time column is not read as numbers");
    time_of_group.reserve(read->size());
    for (const std::optional<double>& v : *read) time_of_group.push_back(v ? *v : std::numeric_limits<double>::quiet_NaN());
  }
  const size_t values = vg.first_row.size();
  const size_t groups = values + (vg.any_null ? 1 : 0);
  const auto null_id = static_cast<uint32_t>(values);  // the null group's place in the tables below
  auto id_of = [&](uint32_t g) { return g == kNullGroup ? null_id : g; };

  // Scores, with every group's values taken in row order.
  std::vector<double> scores(groups);
  if (!numeric && !times) {
    std::vector<int64_t> size(groups, 0);
    if (vg.sorted) {
      for (size_t g = 0; g < values; ++g) size[g] = vg.group_begin[g + 1] - vg.group_begin[g];
      if (vg.any_null) size[null_id] = static_cast<int64_t>(vg.null_rows.size());
    } else {
      for (uint32_t g : vg.group) ++size[id_of(g)];
    }
    for (size_t g = 0; g < groups; ++g) scores[g] = static_cast<double>(size[g]);
  } else {
    struct Acc {
      double sum = -0.0, lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
      int64_t count = 0;
    };
    auto add_value = [](Acc& a, double v) {
      if (std::isnan(v)) return;
      a.sum = a.sum + v;
      a.lo = std::min(a.lo, v);
      a.hi = std::max(a.hi, v);
      ++a.count;
    };
    auto score_of_acc = [&](const Acc& a) {
      double s = a.sum;
      if (a.count == 0) s = std::numeric_limits<double>::quiet_NaN();  // no number: ranked never
      else if (*score == Score::Count) s = static_cast<double>(a.count);
      else if (*score == Score::Mean) s = a.sum / static_cast<double>(a.count);
      else if (*score == Score::Min) s = a.lo;
      else if (*score == Score::Max) s = a.hi;
      return s;
    };
    if (vg.sorted) {
      // Group by group, each scored at once; every row of a group holds the number of its
      // key, so no row is read. The null group holds no value.
      for (size_t g = 0; g < values; ++g) {
        const double v = times ? time_of_group[g] : number_of_key(col.type.id, vg.group_key[g]);
        Acc a;
        for (uint32_t k = vg.group_begin[g]; k < vg.group_begin[g + 1]; ++k) add_value(a, v);
        scores[g] = score_of_acc(a);
      }
      if (vg.any_null) scores[null_id] = score_of_acc(Acc{});
    } else {
      std::vector<Acc> acc(groups);
      for (int64_t i = 0; i < n; ++i) {
        const uint32_t g = vg.group[static_cast<size_t>(i)];
        if (g != kNullGroup) add_value(acc[g], times ? time_of_group[g] : number_at(col, i));  // a null row adds no value
      }
      for (size_t g = 0; g < groups; ++g) scores[g] = score_of_acc(acc[g]);
    }
  }
  auto better_score = [&](double a, double b) {
    return *ascending ? f64_ascending_order(a, b) : f64_ascending_order(-a, -b);
  };

  // The first `keep` groups of the ranking: those scoring better than the keep-th, then as
  // many of the groups tied with it as fit, in key order (texts made only for those). A group
  // of no number (NaN score: the null and NaN rows of a column of numbers) is never kept.
  size_t ranked = 0;
  for (double v : scores) ranked += !std::isnan(v);
  const size_t keep = static_cast<size_t>(std::min<uint64_t>(spec.n, ranked));
  std::vector<uint8_t> kept_group(groups, 0);
  if (keep == ranked)
    for (size_t g = 0; g < groups; ++g) kept_group[g] = !std::isnan(scores[g]);
  if (keep > 0 && keep < ranked) {
    // The keep-th best score (any score equivalent to it serves: -0 and 0, or two NaNs, rank
    // alike). A few: the best `keep` kept in a heap, its top the worst of them, which most
    // scores do not beat. Else on a copy of the scores themselves.
    double edge;
    if (keep <= kHeapScoresMax) {
      auto worse_first = [&](double a, double b) { return better_score(a, b); };
      std::vector<double> best(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(keep));
      std::make_heap(best.begin(), best.end(), worse_first);
      for (size_t g = keep; g < groups; ++g) {
        if (!better_score(scores[g], best.front())) continue;
        std::pop_heap(best.begin(), best.end(), worse_first);
        best.back() = scores[g];
        std::push_heap(best.begin(), best.end(), worse_first);
      }
      edge = best.front();
    } else {
      std::vector<double> ranked(scores);
      std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep - 1), ranked.end(),
                       [&](double a, double b) { return better_score(a, b); });
      edge = ranked[keep - 1];
    }
    std::vector<uint32_t> tied;
    size_t taken = 0;
    for (uint32_t g = 0; g < groups; ++g) {
      if (better_score(scores[g], edge)) {
        kept_group[g] = 1;
        ++taken;
      } else if (!better_score(edge, scores[g])) {
        tied.push_back(g);
      }
    }
    const size_t wanted = keep - taken;
    if (wanted < tied.size()) {
      const auto is_null = [&](uint32_t g) { return vg.any_null && g == null_id; };
      std::vector<std::string> texts(tied.size());
      for (size_t k = 0; k < tied.size(); ++k)
        if (!is_null(tied[k])) texts[k] = key_text(col, vg.first_row[tied[k]]);
      std::vector<uint32_t> at(tied.size());
      std::iota(at.begin(), at.end(), 0u);
      std::nth_element(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(wanted - 1), at.end(),
                       [&](uint32_t a, uint32_t b) {
                         const bool a_null = is_null(tied[a]), b_null = is_null(tied[b]);
                         if (a_null || b_null) return a_null && !b_null;
                         return texts[a] < texts[b];
                       });
      std::vector<uint32_t> first(wanted);
      for (size_t k = 0; k < wanted; ++k) first[k] = tied[at[k]];
      tied = std::move(first);
    }
    for (uint32_t g : tied) kept_group[g] = 1;
  }

  std::vector<uint32_t> kept;
  if (vg.sorted) {
    // The rows of the kept groups marked, then read back in input order.
    std::vector<uint64_t> marked((static_cast<size_t>(n) + 63) / 64, 0);
    auto mark = [&](uint32_t i) { marked[i / 64] |= uint64_t{1} << (i % 64); };
    for (size_t g = 0; g < values; ++g)
      if (kept_group[g])
        for (uint32_t k = vg.group_begin[g]; k < vg.group_begin[g + 1]; ++k) mark(vg.rows_by_group[k]);
    if (vg.any_null && kept_group[null_id])
      for (uint32_t i : vg.null_rows) mark(i);
    for (size_t w = 0; w < marked.size(); ++w)
      for (uint64_t bits = marked[w]; bits != 0; bits &= bits - 1)
        kept.push_back(static_cast<uint32_t>(64 * w + static_cast<size_t>(__builtin_ctzll(bits))));
  } else {
    for (int64_t i = 0; i < n; ++i)
      if (kept_group[id_of(vg.group[static_cast<size_t>(i)])]) kept.push_back(static_cast<uint32_t>(i));
  }
  auto out = arrow::take_batch_rows(batch, kept, "take: ");
  if (!out.ok()) return err("data_top_k: " + out.error());
  return std::move(out).value();
}

}  // namespace tvx::transform
