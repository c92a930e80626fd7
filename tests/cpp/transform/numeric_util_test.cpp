// Numeric helpers, quantiles, column steps and value orderings of the transform kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transform/numeric_util.hpp"
#include "transform/orderings.hpp"

namespace tvx::transform {
namespace {

using arrow::TypeId;
using OptD = std::optional<double>;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// An empty optional becomes a null, while NaN stays a valid value; the tests below rely on the two
// being distinct.
arrow::ArrayRef f64(std::vector<OptD> v) {
  return arrow::make_primitive<double>(arrow::make_type(TypeId::Float64), v);
}

// Same values, NaN equal to NaN, -0.0 distinct from 0.0.
bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // This has to come before the comparison below, where NaN differs from itself.
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    // 0.0 == -0.0 holds, so the sign bit is compared as well.
    if (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i])) return false;
  }
  return true;
}

bool same(double a, double b) { return same_values({a}, {b}); }

TEST(NumericUtil, Gather) {
  const std::vector<size_t> rows{2, 0, 1};
  // Row 2 is NaN and row 1 is null. Both are dropped, so the result can be shorter than the list
  // of rows and positions in the two need not match.
  EXPECT_TRUE(same_values(gather_f64_at_rows(*f64({1.0, std::nullopt, kNaN}), rows), {1.0}));
  const std::vector<size_t> rows2{2, 0, 2};
  // Values come in the order of the rows, not of the column, and a repeated row is read again.
  EXPECT_TRUE(same_values(gather_f64_at_rows(*f64({5.0, 1.0, 3.0}), rows2), {3.0, 5.0, 3.0}));
  // Without a row list the whole column is read in order. Infinities and -0.0 count as values;
  // only NaN and null are dropped.
  EXPECT_TRUE(same_values(gather_f64_at_rows(*f64({kInf, kNaN, -0.0, std::nullopt})), {kInf, -0.0}));
  EXPECT_TRUE(gather_f64_at_rows(*f64({})).empty());
  // Through a slice (offset honoured).
  auto sliced = arrow::slice(f64({9.0, std::nullopt, 4.0, 5.0}), 1, 3);
  EXPECT_TRUE(same_values(gather_f64_at_rows(*sliced), {4.0, 5.0}));
  // Rows count from the start of the slice: row 0 is the null and row 2 is 5.0. Ignoring the
  // offset would read 9.0 and 4.0.
  const std::vector<size_t> rows3{0, 2};
  EXPECT_TRUE(same_values(gather_f64_at_rows(*sliced, rows3), {5.0}));
}

TEST(NumericUtil, MinMax) {
  // With no usable value the result is the inverted pair (inf, -inf), which any first value would
  // replace. Callers can tell this case by the minimum being above the maximum.
  auto mm = float64_valid_min_max(*f64({std::nullopt, std::nullopt}));
  EXPECT_EQ(mm.first, kInf);
  EXPECT_EQ(mm.second, -kInf);
  mm = float64_valid_min_max(*f64({2.0, kNaN, -1.0}));
  EXPECT_EQ(mm.first, -1.0);
  EXPECT_EQ(mm.second, 2.0);
  // NaN is passed over, but an infinity is a value and becomes the minimum.
  mm = float64_valid_min_max(*f64({kNaN, -kInf, std::nullopt, 3.0}));
  EXPECT_EQ(mm.first, -kInf);
  EXPECT_EQ(mm.second, 3.0);
}

TEST(NumericUtil, SortReduce) {
  using Op = LetterValueSortOp;
  // Expected values must match to the sign of zero. An empty Sum is thus -0.0, the identity of
  // addition. Count includes NaN, so {NaN, 1} gives 2, while Max and Min skip it and fall back to
  // their infinite start when nothing else is there. Median averages the middle pair: 1, 2, 3, 4
  // gives 2.5.
  struct Case {
    Op op;
    std::vector<double> values;
    double expect;
  } cases[] = {
      {Op::Sum, {}, -0.0},
      {Op::Mean, {}, kNaN},
      {Op::Max, {}, -kInf},
      {Op::Min, {}, kInf},
      {Op::Count, {}, 0.0},
      {Op::Median, {}, kNaN},
      {Op::Sum, {1.0, 2.0, 3.5}, 6.5},
      {Op::Sum, {0.1, 0.2, 0.3}, (0.1 + 0.2) + 0.3},
      {Op::Sum, {-0.0}, -0.0},
      {Op::Mean, {1.0, 2.0, 4.5}, 2.5},
      {Op::Max, {kNaN, 2.0}, 2.0},
      {Op::Max, {kNaN}, -kInf},
      {Op::Min, {3.0, kNaN, -1.0}, -1.0},
      {Op::Min, {kNaN}, kInf},
      {Op::Count, {kNaN, 1.0}, 2.0},
      {Op::Median, {3.0, 1.0, 2.0}, 2.0},
      {Op::Median, {4.0, 1.0, 3.0, 2.0}, 2.5},
      {Op::Median, {7.0}, 7.0},
      {Op::Median, {kInf}, kInf},
      {Op::Median, {-kInf, 1.0, kInf}, 1.0},
      // A zero weight takes the lower value alone: no 0 * inf.
      {Op::Median, {1.0, kInf, kInf}, kInf},
      {Op::Median, {kInf, kInf, -kInf, kInf, 0.0}, kInf},
      {Op::Median, {-kInf, -kInf, 5.0}, -kInf},
      {Op::Median, {1.0, kInf}, kInf},
      {Op::Median, {-kInf, kInf}, kNaN},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(same(letter_value_sort_reduce(c.op, c.values), c.expect))
        << static_cast<int>(c.op) << " -> " << letter_value_sort_reduce(c.op, c.values);
  // The caller's list is untouched by the median.
  std::vector<double> v{3.0, 1.0, 2.0};
  (void)letter_value_sort_reduce(Op::Median, v);
  // Sorting the caller's values in place would leave 1, 2, 3 here.
  EXPECT_EQ(v, (std::vector<double>{3.0, 1.0, 2.0}));
}

TEST(NumericUtil, Quantiles) {
  const std::vector<double> s{1.0, 2.0, 3.0, 4.0};
  // The position is p * (n - 1): for four values p = 0.75 gives 2.25, hence 3 + 0.25 = 3.25. A p
  // outside 0 to 1 is clamped, and a NaN p or an empty list gives NaN. In {1, inf, inf} p = 0.5
  // falls exactly on index 1, and infinity is taken as it is; interpolating with inf - inf would
  // give NaN.
  struct Case {
    std::vector<double> sorted;
    double p;
    double expect;
  } cases[] = {
      {s, 0.0, 1.0},   {s, 1.0, 4.0},  {s, 0.5, 2.5},   {s, 0.25, 1.75}, {s, 0.75, 3.25},
      {s, -1.0, 1.0},  {s, 2.0, 4.0},  {s, kNaN, kNaN}, {{}, 0.5, kNaN}, {{5.0}, 0.3, 5.0},
      {{1.0, kInf, kInf}, 0.5, kInf},  {{1.0, kInf, kInf}, 1.0, kInf},
      {{-kInf, 0.0, kInf}, 0.0, -kInf}, {{-kInf, 0.0, kInf}, 0.5, 0.0},
      {{0.0, kInf}, 0.5, kInf},        {{-kInf, 2.0, 4.0}, 0.75, 3.0},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(same(quantile_sorted(c.sorted, c.p), c.expect))
        << c.p << " -> " << quantile_sorted(c.sorted, c.p);
  EXPECT_EQ(median_sorted(s), 2.5);
  // The input is unsorted, so median_of has to order it itself: 1, inf, inf has infinity in the
  // middle.
  EXPECT_EQ(median_of(std::vector<double>{kInf, 1.0, kInf}), kInf);
  // NaN counts towards the length: the middle of 1, 2, NaN is 2.0, where dropping the NaN would
  // give 1.5.
  EXPECT_EQ(median_of(std::vector<double>{kNaN, 1.0, 2.0}), 2.0);  // NaN sorts last
}

TEST(NumericUtil, Grids) {
  EXPECT_EQ(linear_grid(0.0, 1.0, 5), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
  // A single point is lo, which avoids dividing by n - 1 = 0.
  EXPECT_EQ(linear_grid(3.0, 9.0, 1), (std::vector<double>{3.0}));
  EXPECT_TRUE(linear_grid(3.0, 9.0, 0).empty());
  // Compared exactly, so the order is part of the contract: multiply by the index first, then
  // divide by n - 1.
  EXPECT_EQ(linear_grid_point(0.0, 0.3, 4, 1), 0.0 + ((0.3 - 0.0) * 1.0) / 3.0);
  const std::vector<double> grid{0.0, 1.0, 2.0};
  // The function is applied to 1 + 2 * x: the grid values 0, 1, 2 give 1, 3, 5, and then 10, 30,
  // 50.
  EXPECT_EQ(glm_mean_curve(grid, 1.0, 2.0, [](double eta) { return eta * 10.0; }),
            (std::vector<double>{10.0, 30.0, 50.0}));
}

// ---------------------------------------------------------------- column steps

arrow::RecordBatch batch3() {
  // The name "a" appears twice, as Int32 at index 0 and as Float64 at index 3, so lookups by name
  // show which one they take. The Duration column is there as a type that grouping refuses.
  auto schema = std::make_shared<arrow::Schema>();
  arrow::Field a = arrow::field("a", arrow::make_type(TypeId::Int32), false);
  // Only this field has metadata; the Fields test uses it to tell the copy by name from the copy
  // by index.
  a.metadata = {{"k", "v"}};
  schema->fields = {a, arrow::field("s", arrow::make_type(TypeId::Utf8)),
                    arrow::field("d", arrow::duration(arrow::TimeUnit::Second)),
                    arrow::field("a", arrow::make_type(TypeId::Float64))};
  auto r = arrow::make_batch(
      schema,
      {arrow::make_primitive<int32_t>(arrow::make_type(TypeId::Int32), {1, 2}),
       arrow::make_strings({"x", "y"}),
       arrow::make_primitive<int64_t>(arrow::duration(arrow::TimeUnit::Second), {0, 1}),
       arrow::make_primitive<double>(arrow::make_type(TypeId::Float64), {0.5, std::nullopt})},
      2);
  // An ASSERT cannot be used in a function that returns a value, so this one only records the
  // failure.
  EXPECT_TRUE(r.ok());
  return r.value();
}

TEST(ColumnSteps, LookupsAndGroupTypes) {
  const auto b = batch3();
  const std::vector<std::string> names{"s", "a"};
  auto idx = lookup_column_indices(*b.schema, names, groupby_not_found_message("data_aggregate"));
  ASSERT_TRUE(idx.ok());
  // Indices follow the order of the names asked for, and the repeated "a" resolves to its first
  // column, 0 rather than 3.
  EXPECT_EQ(idx.value(), (std::vector<size_t>{1, 0}));
  // "a" and "d" exist, so the error must name the middle entry and not just the first or last one.
  const std::vector<std::string> missing{"a", "missing", "d"};
  struct NotFound {
    const char* kernel;
    const char* message;
  } kernels[] = {
      {"data_aggregate", "data_aggregate: groupby column 'missing' not found"},
      {"data_stack", "data_stack: groupby column 'missing' not found"},
      {"data_pivot", "data_pivot: groupby column 'missing' not found"},
  };
  for (const auto& k : kernels) {
    auto r = lookup_column_indices(*b.schema, missing, groupby_not_found_message(k.kernel));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), k.message);
  }
  // The caller supplies the whole message, and the missing name replaces its "{}".
  auto flat = lookup_column_indices(*b.schema, missing, "data_flatten: column '{}' not found");
  EXPECT_EQ(flat.error(), "data_flatten: column 'missing' not found");

  const std::vector<size_t> pos{0, 1, 2};
  const std::vector<std::string> pnames{"a", "s", "d"};
  const char* suffix =
      " has unsupported dtype Duration(Second); supported: Utf8/LargeUtf8/Utf8View and dictionaries of "
      "them, Float64/Float32, Int8/Int16/Int32/Int64, UInt8/UInt16/UInt32/UInt64, Boolean, Date32/Date64/Timestamp";
  for (const char* kernel : {"data_aggregate", "data_stack", "data_pivot"}) {
    // "a" and "s" pass, so the error is about "d", named through pnames and with its type spelled
    // out.
    auto r = check_groupby_column_types(*b.schema, pos, pnames, kernel);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(kernel) + ": groupby column 'd'" + suffix);
  }
  auto ok = check_groupby_column_types(*b.schema, std::vector<size_t>{0, 1},
                                       std::vector<std::string>{"a", "s"}, "data_stack");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value()[1].id, TypeId::Utf8);
  int accepted = 0;
  // This walks the type ids as consecutive integers and relies on RunEndEncoded being the last. A
  // type added after it would not be visited.
  for (int id = 0; id <= static_cast<int>(TypeId::RunEndEncoded); ++id) {
    arrow::DataType t;
    t.id = static_cast<TypeId>(id);
    accepted += is_groupby_column_type(t);
  }
  // The 17 are the plain types of the message above: 3 string, 2 float, 4 signed, 4 unsigned,
  // Boolean, and 3 date or time types. Accepting another type means changing both.
  EXPECT_EQ(accepted, 17);  // the dictionary needs its value type: tested below
  EXPECT_TRUE(is_groupby_column_type(
      arrow::dictionary(arrow::make_type(TypeId::Int32), arrow::make_type(TypeId::Utf8View))));
  // A dictionary is judged by its value type and must hold strings: Int64 values are refused even
  // though a plain Int64 column is accepted.
  EXPECT_FALSE(is_groupby_column_type(
      arrow::dictionary(arrow::make_type(TypeId::Int32), arrow::make_type(TypeId::Int64))));

  auto types = lookup_column_types(*b.schema, std::vector<std::string>{"d", "a"});
  ASSERT_TRUE(types.ok());
  EXPECT_EQ(types.value()[0].id, TypeId::Duration);
  EXPECT_EQ(types.value()[1].id, TypeId::Int32);  // the first field of that name
  EXPECT_EQ(lookup_column_types(*b.schema, std::vector<std::string>{"zz"}).error(),
            "stat_unpivot: column 'zz' not found");
}

TEST(ColumnSteps, ReplicateCastTake) {
  const auto b = batch3();
  auto rep = replicate_columns(b, std::vector<size_t>{1}, 3, "data_fold: replicate: {}");
  ASSERT_TRUE(rep.ok());
  const auto& col = *rep.value()[0];
  ASSERT_EQ(col.length, 6);
  std::string joined;
  for (int64_t i = 0; i < col.length; ++i) joined += std::string(col.string_at(i));
  // The column is repeated as a whole, not value by value, which would give "xxxyyy". Columns
  // replicated with the same count therefore stay aligned row by row.
  EXPECT_EQ(joined, "xyxyxy");
  // The first message is for a name that is not in the schema, the second for a failure while
  // replicating.
  auto by_name = replicate_columns(b, std::vector<std::string>{"a", "nope"}, 2,
                                   "stat_unpivot: id_var '{}' not found",
                                   "stat_unpivot: id-replicate: {}");
  EXPECT_EQ(by_name.error(), "stat_unpivot: id_var 'nope' not found");
  // A count of zero is valid and gives an empty column, not an error.
  auto zero = replicate_columns(b, std::vector<size_t>{0}, 0, "data_fold: replicate: {}");
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(zero.value()[0]->length, 0);
  // Two rows times 2^40 are 2^41 rows, or 8 TiB of Int32 values. This has to come back as an error
  // with the caller's prefix.
  auto huge = replicate_columns(b, std::vector<size_t>{0}, uint64_t{1} << 40,
                                "data_fold: replicate: {}");
  ASSERT_FALSE(huge.ok());
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the text open.
  EXPECT_EQ(huge.error().rfind("data_fold: replicate: ", 0), 0u);

  auto cast = cast_columns(b, std::vector<size_t>{0, 3}, arrow::make_type(TypeId::Float64),
                           "data_fold: cast: {}");
  ASSERT_TRUE(cast.ok());
  EXPECT_EQ(cast.value()[0]->type.id, TypeId::Float64);
  EXPECT_EQ(cast.value()[0]->value<double>(1), 2.0);
  // A null stays null through the cast.
  EXPECT_FALSE(cast.value()[1]->is_valid(1));
  // "x" and "y" are no numbers: the cast fails as a whole instead of turning them into nulls.
  auto bad = cast_columns(b, std::vector<size_t>{1}, arrow::make_type(TypeId::Float64),
                          "data_fold: cast: {}");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("data_fold: cast: ", 0), 0u);
  // In the variant by name the first "{}" takes the column name and the second the reason.
  auto bad_named = cast_columns(b, std::vector<std::string>{"s"}, arrow::make_type(TypeId::Float64),
                                "stat_unpivot: cast '{}': {}",
                                "invariant: value_var columns validated above");
  ASSERT_FALSE(bad_named.ok());
  EXPECT_EQ(bad_named.error().rfind("stat_unpivot: cast 's': ", 0), 0u);
  // An unknown name breaks a precondition here, as callers are expected to have looked the names
  // up before. It throws Panic with the invariant text, unlike replicate_columns above, which
  // returns an error.
  EXPECT_THROW((void)cast_columns(b, std::vector<std::string>{"zz"}, arrow::make_type(TypeId::Float64),
                                  "stat_unpivot: cast '{}': {}",
                                  "invariant: value_var columns validated above"),
               Panic);

  auto rows = arrow::make_primitive<uint32_t>(arrow::make_type(TypeId::UInt32), {1, 1, 0});
  // Rows 1, 1, 0 are taken from all four columns at once; a row may repeat, so "s" becomes y, y,
  // x.
  auto taken = take_rows_column_iter_next(b.columns, *rows);
  ASSERT_TRUE(taken.ok());
  ASSERT_EQ(taken.value().size(), 4u);
  EXPECT_EQ(taken.value()[1]->string_at(0), "y");
  EXPECT_EQ(taken.value()[1]->string_at(2), "x");
}

TEST(ColumnSteps, Fields) {
  const auto b = batch3();
  // Copying by name takes the first "a" and keeps its type and nullability but drops its metadata.
  auto by_name = copy_fields_by_name(*b.schema, std::vector<std::string>{"a"});
  ASSERT_EQ(by_name.size(), 1u);
  EXPECT_EQ(by_name[0].type.id, TypeId::Int32);
  EXPECT_FALSE(by_name[0].nullable);
  EXPECT_TRUE(by_name[0].metadata.empty());
  EXPECT_THROW((void)copy_fields_by_name(*b.schema, std::vector<std::string>{"zz"}), Panic);
  // EXPECT_THROW above already fails if nothing is thrown; this second call is only to read the
  // message.
  try {
    (void)copy_fields_by_name(*b.schema, std::vector<std::string>{"zz"});
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "invariant: id_var columns validated above");
  }
  // Unlike the copy by name, the copy by index keeps the metadata.
  auto by_index = copy_fields_by_index(*b.schema, std::vector<size_t>{0});
  EXPECT_EQ(by_index[0].metadata.size(), 1u);
  const std::vector<arrow::DataType> types{arrow::make_type(TypeId::Int8),
                                           arrow::make_type(TypeId::Utf8),
                                           arrow::make_type(TypeId::Float64)};
  // The last argument is an offset into types: "p" pairs with types[1] and "q" with types[2], so
  // types needs at least the offset plus the number of names.
  auto nf = nullable_fields(std::vector<std::string>{"p", "q"}, types, 1);
  EXPECT_EQ(nf[0].name, "p");
  EXPECT_EQ(nf[0].type.id, TypeId::Utf8);
  EXPECT_EQ(nf[1].type.id, TypeId::Float64);
  EXPECT_TRUE(nf[1].nullable);
  // The range is half-open: 1 to 3 covers columns 1 and 2.
  auto range = column_range(b, 1, 3);
  ASSERT_EQ(range.size(), 2u);
  EXPECT_EQ(range[0].get(), b.columns[1].get());  // shared, not copied
  EXPECT_EQ(fill_message("{} and {}", {"a", "b"}), "a and b");
  // With too few values the remaining placeholder stays in the text.
  EXPECT_EQ(fill_message("{} {}", {"only"}), "only {}");
}

// ---------------------------------------------------------------- orderings

TEST(Orderings, F64Ascending) {
  // The two zeros compare equal, so a stable sort keeps them in input order. The reverse input
  // below shows that the sign does not decide.
  std::vector<double> a{0.0, -0.0};
  sort_f64_ascending(a);
  EXPECT_TRUE(same_values(a, {0.0, -0.0}));
  std::vector<double> b{-0.0, 0.0};
  sort_f64_ascending(b);
  EXPECT_TRUE(same_values(b, {-0.0, 0.0}));
  std::vector<double> c{2.0, -kInf, 1.0, kInf};
  sort_f64_ascending(c);
  EXPECT_TRUE(same_values(c, {-kInf, 1.0, 2.0, kInf}));
  // NaN (from inf - inf) sorts last and the sort stays a permutation.
  std::vector<double> d{kNaN, 3.0, kNaN, -1.0, kInf, 0.0};
  sort_f64_ascending(d);
  EXPECT_TRUE(same_values(d, {-1.0, 0.0, 3.0, kInf, kNaN, kNaN}));
  EXPECT_FALSE(f64_ascending_order(kNaN, kNaN));
  // NaN ranks after each number and level with other NaNs. With a plain a < b NaN would be level
  // with every number, which is no valid order for a sort.
  EXPECT_FALSE(f64_ascending_order(kNaN, 1.0));
  EXPECT_TRUE(f64_ascending_order(1.0, kNaN));
  EXPECT_FALSE(f64_ascending_order(-0.0, 0.0));
  // Strict weak order over a mixed set: irreflexive, asymmetric, transitive incomparability.
  const std::vector<double> vals{kNaN, -kInf, -1.0, -0.0, 0.0, 2.0, kInf};
  for (double x : vals)
    for (double y : vals) {
      // When x and y are the same value this also checks that nothing comes before itself.
      EXPECT_FALSE(f64_ascending_order(x, y) && f64_ascending_order(y, x));
      for (double z : vals) {
        if (f64_ascending_order(x, y) && f64_ascending_order(y, z)) {
          EXPECT_TRUE(f64_ascending_order(x, z));
        }
      }
    }
}

TEST(Orderings, PairsAndNeighbours) {
  // The two points with x = 1 keep their input order, 10 before 30, so the order is by x alone and
  // never by y.
  std::vector<PointXY> pts{{1, 10}, {0, 20}, {1, 30}};
  sort_pairs_by_first(pts);
  EXPECT_EQ(pts[0].y, 20);
  EXPECT_EQ(pts[1].y, 10);
  EXPECT_EQ(pts[2].y, 30);
  // Points whose x is NaN go last, again in input order.
  std::vector<PointXY> with_nan{{kNaN, 1}, {2, 2}, {kNaN, 3}, {1, 4}};
  sort_pairs_by_first(with_nan);
  EXPECT_EQ(with_nan[0].y, 4);
  EXPECT_EQ(with_nan[1].y, 2);
  EXPECT_EQ(with_nan[2].y, 1);
  EXPECT_EQ(with_nan[3].y, 3);
  std::vector<Neighbour> nb;
  const double xs[] = {0.0, 1.0, 2.0};
  // The distances are 1, 0, 1: position 1 comes first, and the tie leaves 0 before 2.
  for (size_t i = 0; i < 3; ++i) nb.push_back({i, std::abs(xs[i] - 1.0)});
  sort_neighbours_by_distance(nb);
  EXPECT_EQ(nb[0].position, 1u);
  EXPECT_EQ(nb[1].position, 0u);
  EXPECT_EQ(nb[2].position, 2u);
  // An infinite distance still ranks before a NaN one.
  std::vector<Neighbour> inf_nb{{0, kNaN}, {1, 0.5}, {2, kInf}};
  sort_neighbours_by_distance(inf_nb);
  EXPECT_EQ(inf_nb[0].position, 1u);
  EXPECT_EQ(inf_nb[1].position, 2u);
  EXPECT_EQ(inf_nb[2].position, 0u);
}

TEST(Orderings, LetterValueGroupsAndRows) {
  using Op = LetterValueSortOp;
  using Ord = LetterValueSortOrder;
  // The group sizes are 3, 5, 3, so a and c tie on Count, and a stays before c in both directions.
  const std::vector<std::vector<double>> groups{{1, 2, 3}, {1, 2, 3, 4, 5}, {7, 8, 9}};  // a, b, c
  EXPECT_EQ(letter_value_group_order(groups, {Op::Count, Ord::Desc}),
            (std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(letter_value_group_order(groups, {Op::Count, Ord::Asc}),
            (std::vector<size_t>{0, 2, 1}));
  // absent group (sum 2), x (sum 2), y (sum 1)
  const std::vector<std::vector<double>> sums{{2}, {1, 1}, {1}};
  EXPECT_EQ(letter_value_group_order(sums, {Op::Sum, Ord::Asc}),
            (std::vector<size_t>{2, 0, 1}));
  // Descending is not the ascending result reversed, which would be 1, 0, 2: the tied groups 0 and
  // 1 keep their input order.
  EXPECT_EQ(letter_value_group_order(sums, {Op::Sum, Ord::Desc}),
            (std::vector<size_t>{0, 1, 2}));
  // An aggregate of NaN (inf - inf) goes last in both directions.
  const std::vector<std::vector<double>> nan_groups{{kInf, -kInf}, {1}, {2}};
  EXPECT_EQ(letter_value_group_order(nan_groups, {Op::Mean, Ord::Asc}),
            (std::vector<size_t>{1, 2, 0}));
  EXPECT_EQ(letter_value_group_order(nan_groups, {Op::Mean, Ord::Desc}),
            (std::vector<size_t>{2, 1, 0}));
  // The medians are 2, 3 and 8.
  EXPECT_EQ(letter_value_group_order(groups, {Op::Median, Ord::Desc}),
            (std::vector<size_t>{2, 1, 0}));
  std::vector<uint32_t> rows{7, 2, 5};
  sort_row_indices(rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{2, 5, 7}));
}

}  // namespace
}  // namespace tvx::transform
