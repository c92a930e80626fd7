// LetterValue: nested quantile intervals (median, fourths, eighths, ...) per group of a key
// column (of any type a group key reads), and beside them an outlier table and one table per
// depth.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "base/panic.hpp"
#include "transform/distribution/distribution.hpp"
#include "transform/distribution/distribution_util.hpp"
#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {

namespace {

using arrow::TypeId;
// A group's key (null without a group column).
using Group = arrow::KeyValue;

// The groups of the input, as Aggregate forms them (ascending in key order; one group with a null
// key without a group column), and the group and value of each row with a value, in row order.
struct Input {
  // Position here is the group number that pairs carry. A key stays even when none of its rows had
  // a usable value, so a group can have no pairs at all.
  std::vector<Group> keys;
  std::vector<std::pair<uint32_t, double>> pairs;
  RowsLeftOut left;  // rows left out: a value at infinity (or none) has no depth among the others
};

// Indexed by depth - 1. The eight entries are why letter_value_level_count caps its result at 8.
constexpr const char* kLetters[8] = {"M", "F", "E", "D", "C", "B", "A", "Z"};

// Position of the highest set bit: 100 has 57 leading zeros in 64 bits, so the result is 6. n must
// not be 0, for which __builtin_clzll is undefined.
uint32_t floor_log2(uint64_t n) { return 63u - static_cast<uint32_t>(__builtin_clzll(n)); }

// The type of every table's "group" column: the one the grouping transforms give the input's group
// column (an ordered dictionary stays that dictionary, so the groups keep its order; Utf8View and
// other dictionaries are Utf8), Utf8 without one.
struct GroupType {
  arrow::DataType type = arrow::make_type(TypeId::Utf8);
  // Set only when the output type is a Dictionary; it then travels with the type into
  // group_column.
  arrow::ArrayRef dictionary;
};

// The type comes from the schema and not from the keys at hand, so a table without rows has the
// same group type as a full one. A missing column falls back to Utf8 here without an error;
// read_letter_value_input is what reports it.
GroupType group_type_of(const spec::LetterValueSpec& spec, const arrow::RecordBatch& batch) {
  GroupType out;
  if (!spec.group) return out;
  const auto gi = batch.schema->find(*spec.group);
  if (!gi) return out;
  out.type = group_key_output_type(batch.schema->fields[*gi].type);
  if (out.type.id == TypeId::Dictionary) out.dictionary = batch.columns[*gi]->dictionary;
  return out;
}

// The group keys as a column of that type.
TransformResult<arrow::ArrayRef> group_column(const std::vector<Group>& groups, const GroupType& type) {
  std::vector<arrow::GroupKey> keys;
  keys.reserve(groups.size());
  // Each value is wrapped as a key of one part, and the 0 below picks that part.
  for (const Group& g : groups) keys.push_back(arrow::GroupKey{g});
  return arrow::materialize_group_key_column(keys, 0, type.type, type.dictionary);
}

// The group of row r of an output's group column.
Group group_at(const arrow::ArrayData& column, int64_t r) {
  // Turns a cell back into a key that can be compared with Input::keys, which is how the secondary
  // outputs match the rows of the main table to the input's groups.
  std::optional<arrow::KeyValue> key = arrow::group_key_value_at(column, r);
  if (!key) panic("stat_letter_value: a group column of no key type");
  return std::move(*key);
}

// Both entry points read through this function, so the same spec and batch give them the same
// group numbers and leave out the same rows.
TransformResult<Input> read_letter_value_input(const spec::LetterValueSpec& spec, const arrow::RecordBatch& batch) {
  const arrow::Schema& schema = *batch.schema;
  const auto vi = schema.find(spec.value);
  if (!vi) return err("stat_letter_value: " + fill_message("column '{}' not found", {spec.value}));
  if (!reads_as_numbers(schema.fields[*vi].type))
    return err("stat_letter_value: " + fill_message("column '{}' must hold numbers, dates or times", {spec.value}));
  const arrow::ArrayRef numbers = numbers_column(batch.columns[*vi]);
  const arrow::ArrayData& vc = *numbers;
  if (vc.type.id != TypeId::Float64)
    return err("stat_letter_value: " + fill_message("expected Float64Array for column '{}'", {spec.value}));
  Input out;
  std::vector<uint32_t> row_group;
  if (spec.group) {
    const auto gi = schema.find(*spec.group);
    if (!gi) return err("stat_letter_value: " + fill_message("group column '{}' not found", {*spec.group}));
    const arrow::DataType& gt = schema.fields[*gi].type;
    if (!is_groupby_column_type(gt))
      return err(unsupported_key_type_message("stat_letter_value", "group", *spec.group, gt));
    const std::string one[] = {*spec.group};
    TVX_TRY_ASSIGN(GroupIndex index, index_groups(batch, one, "stat_letter_value"));
    out.keys.reserve(index.keys.size());
    // Grouping is by one column, so part 0 is the whole key. The order must stay as it is, because
    // row_group indexes into it.
    for (arrow::GroupKey& key : index.keys) out.keys.push_back(std::move(key[0]));
    row_group = std::move(index.row_group);
  } else {
    // row_group stays empty on this path, and the loop below then puts each row in group 0.
    out.keys.push_back(Group::null());
  }
  for (int64_t r = 0; r < batch.num_rows; ++r) {
    const bool valid = vc.is_valid(r);
    // A null slot is not read; keep is told of it through the valid flag, and the 0.0 only fills
    // the argument.
    const double v = valid ? vc.value<double>(r) : 0.0;
    if (!out.left.keep(valid, v)) continue;
    out.pairs.emplace_back(row_group.empty() ? 0u : row_group[static_cast<size_t>(r)], v);
  }
  return out;
}

}  // namespace

// Levels for a group of n values, from 1 to 8. n must be at least 1 because of floor_log2;
// stat_letter_value skips empty groups before calling.
uint32_t letter_value_level_count(uint64_t n, const spec::KDepth& rule) {
  int64_t k = 1;
  switch (rule.v.index()) {
    case 0:  // Tukey
      // 100 values give 6 - 3 = 3 levels. The cast to a signed type comes before the subtraction
      // so that small groups go below zero (4 values give -1) and are raised to 1 at the end,
      // where unsigned arithmetic would wrap.
      k = static_cast<int64_t>(floor_log2(n)) - 3;
      break;
    case 1: {  // Proportion: floor(log2 n) - floor(log2(n p)) + 1, so that about n p values
               // lie beyond the last level
      const double p = std::get<spec::KDepth::Proportion>(rule.v).p;
      // With n = 200 and p = 0.05, n p is 10 and tail is 3, so levels is 7 - 3 + 1 = 5.
      const double tail = std::floor(std::log2(static_cast<double>(n) * p));
      const double levels = static_cast<double>(floor_log2(n)) - tail + 1.0;
      // (p lies in (0, 1), so levels >= 1; both bounds are applied before the conversion)
      k = !(levels < 8.0) ? 8 : levels < 1.0 ? 1 : static_cast<int64_t>(levels);
      break;
    }
    case 2:  // Trustworthy
      // 100 values give floor(log2(30.1)) = 4; fewer than 4 give a negative logarithm and end at
      // 1.
      k = static_cast<int64_t>(std::floor(std::log2(static_cast<double>(n) / 3.32)));
      break;
    default:  // Full
      k = static_cast<int64_t>(floor_log2(n));
      break;
  }
  // A group of one value gets 0 from the Full rule and still needs its median row; 1000 values get
  // 9, one more than there are letters.
  if (k < 1) k = 1;
  return static_cast<uint32_t>(std::min<int64_t>(k, 8));
}

// Writes one row per group and depth, depth 1 first within a group. The secondary outputs read
// these columns by position, so their order and types must change together with the checks there.
BatchResult stat_letter_value(const spec::LetterValueSpec& spec, const arrow::RecordBatch& batch) {
  TVX_TRY_ASSIGN(const Input input, read_letter_value_input(spec, batch));
  std::vector<std::vector<double>> groups(input.keys.size());
  for (const auto& [g, v] : input.pairs) groups[g].push_back(v);

  // the groups that hold a value, in key order
  std::vector<const Group*> names;
  std::vector<std::vector<double>> values;
  for (size_t g = 0; g < groups.size(); ++g) {
    // Past this point each group has at least one value, which both x[0] and the level count need.
    if (groups[g].empty()) continue;
    // quantile_sorted and the x[0] fallback below take the values as ascending.
    sort_f64_ascending(groups[g]);
    // These pointers go into input.keys, so input must stay alive and unchanged until the rows are
    // built.
    names.push_back(&input.keys[g]);
    values.push_back(std::move(groups[g]));
  }
  // Holds positions in names and values, which differ from the group numbers of input.keys once an
  // empty group was skipped. Without a sort it keeps key order.
  std::vector<size_t> order(values.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (spec.sort) order = letter_value_group_order(values, *spec.sort);

  std::vector<Group> group_col;
  std::vector<int32_t> depth;
  std::vector<double> lower, upper;
  std::vector<std::string> level;
  for (size_t gi : order) {
    const std::vector<double>& x = values[gi];
    const uint32_t levels = letter_value_level_count(x.size(), spec.k_depth);
    for (uint32_t d = 1; d <= levels; ++d) {
      // The tail share halves with each depth: 0.5 at depth 1, where both bounds are the median,
      // and 0.125 at depth 3, which gives the 0.125 and 0.875 quantiles.
      const double q = std::ldexp(1.0, -static_cast<int>(d));
      double lo = x[0], hi = x[0];
      if (x.size() > 1) {
        lo = quantile_sorted(x, q);
        hi = quantile_sorted(x, 1.0 - q);
      }
      group_col.push_back(*names[gi]);
      depth.push_back(static_cast<int32_t>(d));
      lower.push_back(lo);
      upper.push_back(hi);
      level.emplace_back(kLetters[d - 1]);
    }
  }
  auto gcol = group_column(group_col, group_type_of(spec, batch));
  if (!gcol.ok()) return err("stat_letter_value: " + gcol.error());
  auto lcol = utf8_column(level);
  if (!lcol.ok()) return err("stat_letter_value: " + lcol.error());
  const auto utf8 = arrow::make_type(TypeId::Utf8);
  // Copied before gcol is moved into the column list below.
  const arrow::DataType group_type = gcol.value()->type;
  auto out = assemble_batch(
      {arrow::field("group", group_type, true), arrow::field("depth", arrow::make_type(TypeId::Int32), false),
       arrow::field("lower", f64_type(), false), arrow::field("upper", f64_type(), false),
       arrow::field("level", utf8, false)},
      {std::move(gcol).value(), i32_column(depth), f64_column(lower), f64_column(upper), std::move(lcol).value()},
      static_cast<int64_t>(depth.size()), "stat_letter_value");
  return with_rows_left_out(std::move(out), "stat_letter_value", input.left, "'" + spec.value + "'");
}

// main must be the table stat_letter_value made from the same spec and input. The result holds the
// outlier table first, then eight depth tables in order.
TransformResult<SecondaryOutputs> stat_letter_value_secondary_outputs(const spec::LetterValueSpec& spec,
                                                                      const arrow::RecordBatch& input,
                                                                      const arrow::RecordBatch& main) {
  // Checks that the column exists and has the type that the typed value reads below assume.
  auto column_is = [&](size_t i, TypeId id) { return i < main.columns.size() && main.columns[i]->type.id == id; };
  const GroupType group_type = group_type_of(spec, input);
  if (!(main.columns.size() > 0 && main.columns[0]->type.id == group_type.type.id))
    return err("stat_letter_value: expected " + arrow::type_text(group_type.type) + " for 'group' column");
  if (!column_is(1, TypeId::Int32)) return err(std::string("stat_letter_value: expected Int32Array for 'depth' column"));
  if (!column_is(2, TypeId::Float64)) return err(std::string("stat_letter_value: expected Float64Array for 'lower' column"));
  if (!column_is(3, TypeId::Float64)) return err(std::string("stat_letter_value: expected Float64Array for 'upper' column"));
  const arrow::ArrayData& mg = *main.columns[0];
  const arrow::ArrayData& md = *main.columns[1];
  const arrow::ArrayData& ml = *main.columns[2];
  const arrow::ArrayData& mu = *main.columns[3];

  struct Bounds {
    int32_t depth;
    double lower, upper;
  };
  // The bounds of each group's greatest depth. Depths are compared, so the rows of main may come
  // in any order, as they do under spec.sort.
  std::map<Group, Bounds> outer;
  for (int64_t r = 0; r < main.num_rows; ++r) {
    const int32_t d = md.value<int32_t>(r);
    auto [it, fresh] = outer.try_emplace(group_at(mg, r), Bounds{d, ml.value<double>(r), mu.value<double>(r)});
    if (!fresh && d >= it->second.depth) it->second = Bounds{d, ml.value<double>(r), mu.value<double>(r)};
  }

  TVX_TRY_ASSIGN(const Input in, read_letter_value_input(spec, input));
  // each group's outermost bounds, when they are numbers
  std::vector<std::optional<Bounds>> bounds(in.keys.size());
  for (size_t g = 0; g < in.keys.size(); ++g) {
    // Groups are matched by key, since main may be reordered and has no rows for empty groups. A
    // group without usable bounds has none of its values flagged.
    const auto it = outer.find(in.keys[g]);
    if (it != outer.end() && !std::isnan(it->second.lower) && !std::isnan(it->second.upper)) bounds[g] = it->second;
  }
  std::vector<int64_t> og;
  std::vector<double> ov;
  std::vector<bool> flag;
  og.reserve(in.pairs.size());
  for (const auto& [g, v] : in.pairs) {
    bool out = false;
    if (bounds[g]) {
      const double a = bounds[g]->lower, b = bounds[g]->upper;
      // The fences extend the outermost interval, not the fourths. With bounds 2 and 10 and a
      // threshold of 1.5, s is 12 and values below -10 or above 22 are flagged; a value on a fence
      // is not.
      const double s = spec.outlier_threshold * (b - a);
      out = v < a - s || v > b + s;
    }
    og.push_back(g);
    ov.push_back(v);
    flag.push_back(out);
  }
  const auto utf8 = arrow::make_type(TypeId::Utf8);
  SecondaryOutputs result;
  {
    auto keys = group_column(in.keys, group_type);
    if (!keys.ok()) return err("stat_letter_value outliers: " + keys.error());
    // Keys are built once per group and then repeated by group number, giving one row per kept
    // value in input order.
    auto gcol = arrow::take(keys.value(), og);
    if (!gcol.ok()) return err("stat_letter_value outliers: " + gcol.error());
    auto table = assemble_batch({arrow::field("group", group_type.type, true), arrow::field("value", f64_type(), false),
                                 arrow::field("is_outlier", arrow::make_type(TypeId::Boolean), false)},
                                {std::move(gcol).value(), f64_column(ov), bool_column(flag)},
                                static_cast<int64_t>(ov.size()), "stat_letter_value outliers");
    if (!table.ok()) return err(std::move(table).error());
    result.emplace_back(spec.name ? *spec.name + "_outliers" : std::string("outliers"), std::move(table).value());
  }

  if (!column_is(4, TypeId::Utf8)) return err(std::string("stat_letter_value: expected StringArray for 'level' column"));
  const arrow::ArrayData& mlev = *main.columns[4];
  // A depth that no group reaches still gets its table, with no rows, so the set of tables doesn't
  // depend on the data.
  for (int32_t d = 1; d <= 8; ++d) {
    std::vector<Group> g;
    std::vector<double> lo, hi;
    std::vector<std::string> lev;
    for (int64_t r = 0; r < main.num_rows; ++r) {
      if (md.value<int32_t>(r) != d) continue;
      g.push_back(group_at(mg, r));
      lo.push_back(ml.value<double>(r));
      hi.push_back(mu.value<double>(r));
      lev.emplace_back(mlev.is_valid(r) ? std::string(mlev.string_at(r)) : std::string());
    }
    const std::string prefix = "stat_letter_value depth_" + std::to_string(d);
    auto gcol = group_column(g, group_type);
    if (!gcol.ok()) return err(prefix + ": " + gcol.error());
    auto lcol = utf8_column(lev);
    if (!lcol.ok()) return err(prefix + ": " + lcol.error());
    auto table = assemble_batch({arrow::field("group", group_type.type, true), arrow::field("lower", f64_type(), false),
                                 arrow::field("upper", f64_type(), false), arrow::field("level", utf8, false)},
                                {std::move(gcol).value(), f64_column(lo), f64_column(hi), std::move(lcol).value()},
                                static_cast<int64_t>(lo.size()), prefix);
    if (!table.ok()) return err(std::move(table).error());
    const std::string name = spec.name ? arrow::named_depth_table_name(*spec.name)(static_cast<uint64_t>(d))
                                       : arrow::depth_table_name(static_cast<uint64_t>(d));
    result.emplace_back(name, std::move(table).value());
  }
  return result;
}

}  // namespace tvx::transform
