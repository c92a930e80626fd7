// The expression language over record batches: block-wise results against the row-wise
// reference, datum types, filter rows and the calculated column's type rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "expr/expr_batch.hpp"
#include "json/number_text.hpp"

namespace tvx::expr {
namespace {

using arrow::ArrayRef;
using arrow::TypeId;
using OptD = std::optional<double>;

// Builds the schema from the columns' own types. The row count is taken from the first column, so
// the columns passed in must have equal lengths; no columns means no rows.
arrow::RecordBatch make(std::vector<std::pair<std::string, ArrayRef>> cols) {
  auto schema = std::make_shared<arrow::Schema>();
  std::vector<ArrayRef> arrays;
  int64_t n = cols.empty() ? 0 : cols[0].second->length;
  for (auto& [name, a] : cols) {
    schema->fields.push_back(arrow::field(name, a->type));
    arrays.push_back(a);
  }
  auto r = arrow::make_batch(schema, arrays, n);
  EXPECT_TRUE(r.ok());
  return r.value();
}

ArrayRef f64(std::vector<OptD> v) {
  return arrow::make_primitive<double>(arrow::make_type(TypeId::Float64), v);
}

// A dictionary<int8, utf8> column: index per row (nullopt: null slot) over the values
// "north", null, "south".
ArrayRef text_dictionary(const std::vector<std::optional<int8_t>>& idx) {
  // A row can be null in two ways: its index slot is null, or its index is 1 and points at the
  // null value. Expressions must read both as null.
  auto values = arrow::make_strings({"north", std::nullopt, "south"});
  auto indices = arrow::make_primitive<int8_t>(arrow::make_type(TypeId::Int8), idx);
  // Copies the descriptor of the int8 array and then changes its type, so the index values and
  // their null slots carry over unchanged and only the dictionary has to be attached.
  auto d = std::make_shared<arrow::ArrayData>(*indices);
  d->type = arrow::dictionary(arrow::make_type(TypeId::Int8), arrow::make_type(TypeId::Utf8));
  d->dictionary = values;
  return d;
}

// Nine rows covering nulls, NaN, zeros, signs, texts and booleans.
arrow::RecordBatch sample_batch() {
  const double nan = std::nan("");
  // The columns pair up awkward cases row by row: row 0 holds plain values, row 2 is null in many
  // columns, and x has NaN in row 4 and negative zero in row 6. The integer columns include the
  // extremes of their types, and vs holds one text longer than twelve bytes among short ones.
  return make({
      {"x", f64({1.0, -2.5, std::nullopt, 0.0, nan, 4.0, -0.0, 100.0, 3.0})},
      {"y", f64({2.0, 0.0, 1.0, std::nullopt, 2.0, -4.0, 5.0, std::nullopt, 3.0})},
      {"i", arrow::make_primitive<int32_t>(arrow::make_type(TypeId::Int32),
                                           {1, 2, 3, std::nullopt, 0, -1, 7, 8, 9})},
      {"l", arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64),
                                           {10, std::nullopt, 0, 3, 4, 5, 6, 7, 8})},
      {"f", arrow::make_primitive<float>(arrow::make_type(TypeId::Float32),
                                         {0.5f, 1.5f, std::nullopt, 2.0f, 0.0f, 1.0f, 2.0f, 3.0f,
                                          4.0f})},
      {"b", arrow::make_bool({true, false, std::nullopt, true, false, true, std::nullopt, false,
                              true})},
      {"s", arrow::make_strings({"north", "south", std::nullopt, "", "north", "10", "9", "n",
                                 "northern"})},
      {"t", arrow::make_strings({"north", std::nullopt, std::nullopt, "", "a", "10", "90", "n",
                                 "z"})},
      {"ts", arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Second),
                                            {1, 2, 3, 4, 5, 6, 7, std::nullopt, 9})},
      {"ms", arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Microsecond),
                                            {1500, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"i16", arrow::make_primitive<int16_t>(arrow::make_type(TypeId::Int16),
                                             {1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"ls", arrow::make_strings({"a", "b", "c", "d", "e", "f", "g", "h", "i"},
                                 TypeId::LargeUtf8)},
      {"vs", arrow::make_strings({"north", "a text longer than twelve", std::nullopt, "", "n",
                                  "10", "9", "north", "z"},
                                 TypeId::Utf8View)},
      {"ds", text_dictionary({0, 1, std::nullopt, 2, 0, 2, 0, 1, 2})},
      {"i8", arrow::make_primitive<int8_t>(arrow::make_type(TypeId::Int8),
                                           {-1, 2, std::nullopt, 4, 5, 6, 7, 8, -128})},
      {"u8", arrow::make_primitive<uint8_t>(arrow::make_type(TypeId::UInt8),
                                            {255, 2, 3, std::nullopt, 5, 6, 7, 8, 0})},
      {"u16", arrow::make_primitive<uint16_t>(arrow::make_type(TypeId::UInt16),
                                              {65535, 2, 3, 4, 5, 6, 7, 8, 0})},
      {"u64", arrow::make_primitive<uint64_t>(arrow::make_type(TypeId::UInt64),
                                              {18446744073709551615ull, 2, 3, 4, std::nullopt, 6,
                                               7, 8, 0})},
  });
}

// No results are listed, because the row-wise evaluation supplies them. A new expression only has
// to parse, and it is then run over both the full and the sliced batch.
const char* kExprs[] = {
    "datum.x * datum.y > 1 && datum.s == 'north'",
    "datum.x + datum.y",
    "datum.x - datum.i * datum.f",
    "datum.x / datum.y",
    "datum.x % datum.y",
    "-datum.x",
    "!datum.x",
    "!datum.s",
    "datum.s",
    "datum.b",
    "datum.b + 1",
    "-datum.b",
    "datum.b / datum.b",
    "datum.x == datum.y",
    "datum.x != datum.y",
    "datum.x == null",
    "datum.x != null",
    "datum.y >= datum.x",
    "datum.y < datum.x",
    "datum.y <= 2",
    "datum.b == true",
    "datum.b != datum.b",
    "datum.b == datum.x",
    "datum.s < datum.t",
    "datum.s >= datum.t",
    "datum.s == datum.t",
    "datum.s != datum.t",
    "datum.s == null",
    "datum.s != 5",
    "datum.s == 5",
    "datum.s > 5",
    "datum.x == datum.s",
    "datum.s > 'm'",
    "'m' <= datum.s",
    "datum.s || datum.x",
    "datum.s && datum.b",
    "datum.missing == null",
    "datum.missing > 1",
    "datum.missing != 1",
    "datum.i16 == null",
    "datum.ls == null",
    "datum.ls > 'c'",
    "datum.vs == 'north'",
    "datum.vs < datum.s",
    "datum.vs + datum.x",
    "datum.vs == null",
    "datum.ds == 'north'",
    "datum.ds != 'south'",
    "datum.ds == null",
    "datum.ds < datum.vs",
    "datum.ds ? 1 : 0",
    "datum.i8 * datum.u8",
    "datum.u16 + datum.u64 > 10",
    "datum.u64",
    "datum.i8 == null",
    "datum.ts",
    "datum.ms",
    "datum.l",
    "datum.ts > 4000",
    "datum.x ? datum.y : datum.i",
    "datum.b ? datum.x : null",
    "datum.b ? null : datum.b",
    "datum.x ? true : false",
    "datum.s ? null : null",
    "datum.b ? datum.x : datum.b",
    "datum.b ? 'yes' : 'no'",
    "datum.s + datum.x",
    "datum.x + '!'",
    "datum.b + datum.s",
    "datum.x ? datum.s : 1",
    "1 + 2",
    "true",
    "null",
    "'const'",
    "datum.x > 0 ? -0 : datum.x",
    "datum.x / 0",
    "datum.x / false",
    "(datum.x > 0) == (datum.y > 0)",
    "datum.b == null",
    "datum.b != null",
    "datum.x < datum.b",
};

// Equality stricter than == in one way and looser in another: NaN matches NaN, while 0 and -0
// differ. Both are needed, since == would reject two correct NaN results and let a lost sign pass.
bool same(const ExprValue& a, const ExprValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ExprValueKind::Number:
      return (std::isnan(a.number) && std::isnan(b.number)) ||
             (a.number == b.number && std::signbit(a.number) == std::signbit(b.number));
    case ExprValueKind::Str: return a.text == b.text;
    case ExprValueKind::Bool: return a.boolean == b.boolean;
    case ExprValueKind::Null: return true;
  }
  return false;
}

// Writes the type, the nulls and the values into one text, so a single comparison covers all
// three. Only Float64, Boolean and Utf8 values are spelled out; those are the types the column
// tests expect, and another type shows as ? for each valid value.
std::string column_text(const ArrayRef& a) {
  std::string s = arrow::type_text(a->type) + "[";
  for (int64_t i = 0; i < a->length; ++i) {
    if (i) s += ",";
    if (!a->is_valid(i)) {
      s += "null";
      continue;
    }
    switch (a->type.id) {
      case TypeId::Float64: s += debug_f64(a->value<double>(i)); break;
      case TypeId::Boolean: s += a->bool_value(i) ? "true" : "false"; break;
      case TypeId::Utf8: s += std::string(a->string_at(i)); break;
      default: s += "?";
    }
  }
  return s + "]";
}

TEST(ExprBatch, DatumTypes) {
  const auto batch = sample_batch();
  // Numbers of every width are read as doubles, so the largest uint64 comes out rounded as
  // 1.8446744073709552e19. Timestamps are read in milliseconds whatever their unit: 1 second gives
  // 1000 and 1500 microseconds give 1.5. A name that is not a column reads as null instead of
  // failing.
  struct Case {
    const char* field;
    int64_t row;
    const char* value;
  } cases[] = {
      {"x", 0, "Number(1.0)"},   {"x", 2, "Null"},           {"i", 0, "Number(1.0)"},
      {"i", 3, "Null"},          {"l", 0, "Number(10.0)"},   {"f", 1, "Number(1.5)"},
      {"b", 0, "Bool(true)"},    {"b", 2, "Null"},           {"s", 0, "Str(\"north\")"},
      {"s", 2, "Null"},          {"ts", 0, "Number(1000.0)"}, {"ts", 7, "Null"},
      {"ms", 0, "Number(1.5)"},  {"i16", 0, "Number(1.0)"},  {"ls", 0, "Str(\"a\")"},
      {"missing", 0, "Null"},
      {"vs", 1, "Str(\"a text longer than twelve\")"}, {"vs", 2, "Null"},
      {"ds", 0, "Str(\"north\")"}, {"ds", 1, "Null"},   {"ds", 2, "Null"},
      {"ds", 3, "Str(\"south\")"}, {"i8", 8, "Number(-128.0)"}, {"u8", 0, "Number(255.0)"},
      {"u16", 0, "Number(65535.0)"}, {"u64", 0, "Number(1.8446744073709552e19)"},
      {"u64", 4, "Null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expr_value_debug(expr_batch_field_value(batch, c.row, c.field)), c.value)
        << c.field << " " << c.row;
  // The remaining time units: 2500000 nanoseconds are 2.5 milliseconds, and day 1 of a Date32 is
  // 86400000 milliseconds.
  auto tsms = make({{"t", arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Millisecond), {5})},
                    {"n", arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Nanosecond), {2500000})},
                    {"u", arrow::make_primitive<uint32_t>(arrow::make_type(TypeId::UInt32), {1})},
                    {"d", arrow::make_primitive<int32_t>(arrow::make_type(TypeId::Date32), {1})}});
  EXPECT_EQ(expr_value_debug(expr_batch_field_value(tsms, 0, "t")), "Number(5.0)");
  EXPECT_EQ(expr_value_debug(expr_batch_field_value(tsms, 0, "n")), "Number(2.5)");
  EXPECT_EQ(expr_value_debug(expr_batch_field_value(tsms, 0, "u")), "Number(1.0)");
  EXPECT_EQ(expr_value_debug(expr_batch_field_value(tsms, 0, "d")), "Number(86400000.0)");
}

// Every expression: truthiness, kept rows and column agree with the row-wise reference.
TEST(ExprBatch, BlockwiseMatchesRowwise) {
  const auto full = sample_batch();
  // Also over a sliced batch (column offsets) of the same data.
  arrow::RecordBatch sliced = full;
  // Row r of the slice is row r + 2 of the full batch. Code that forgets a column's offset would
  // read rows 0 and 1 instead, whose values differ.
  for (auto& c : sliced.columns) c = arrow::slice(c, 2, 6);
  // Slicing the columns does not touch the batch's own row count, so it is set to match by hand.
  sliced.num_rows = 6;
  int vectorised = 0;
  // The cast gives both pointers the same const type, without which the braced list has no single
  // element type.
  for (const arrow::RecordBatch* batch : {&full, static_cast<const arrow::RecordBatch*>(&sliced)}) {
    for (const char* src : kExprs) {
      auto parsed = parse_expr(src);
      ASSERT_TRUE(parsed.ok()) << src;
      const Expr& e = parsed.value();
      // Counts one for each pair of expression and batch that takes the block-wise path; the check
      // after the loops uses it.
      vectorised += expr_is_vectorised(e, *batch);
      const auto rows = evaluate_expr_rows(e, *batch);
      ASSERT_EQ(static_cast<int64_t>(rows.size()), batch->num_rows);
      for (int64_t r = 0; r < batch->num_rows; ++r) {
        // The reference: one row at a time, with every field fetched by name for that row.
        // Anything evaluate_expr_rows returns is held to this first, and its rows then serve as
        // the expectation for the truthiness, the mask, the kept rows and the column.
        auto lookup = [&](std::string_view name) { return expr_batch_field_value(*batch, r, name); };
        EXPECT_TRUE(same(rows[static_cast<size_t>(r)], evaluate_expr(e, lookup))) << src << " row " << r;
      }
      const auto truthy = evaluate_expr_truthy(e, *batch);
      std::vector<uint32_t> expect_rows;
      for (size_t r = 0; r < rows.size(); ++r) {
        // Truthiness is stored as exactly 0 or 1, not merely as zero or nonzero.
        EXPECT_EQ(truthy[r], expr_truthy(rows[r]) ? 1 : 0) << src << " row " << r;
        if (expr_truthy(rows[r])) expect_rows.push_back(static_cast<uint32_t>(r));
      }
      const auto mask = evaluate_expr_mask(e, *batch);
      ASSERT_EQ(mask->length, batch->num_rows);
      // A null result counts as false, so the mask itself has no null slots and can be used
      // without a validity check.
      EXPECT_EQ(mask->null_count, 0);
      for (int64_t r = 0; r < batch->num_rows; ++r)
        EXPECT_EQ(mask->bool_value(r), truthy[static_cast<size_t>(r)] == 1) << src << " row " << r;
      auto kept = evaluate_expr_filter_rows(e, *batch);
      ASSERT_TRUE(kept.ok());
      // Rows are expected in ascending order, as the loop above collects them.
      EXPECT_EQ(kept.value(), expect_rows) << src;
      auto col = evaluate_expr_column(e, *batch);
      // The column's type depends on all the values together, so the reference column is built
      // from the complete set of rows and not value by value.
      auto ref = expr_values_to_column(rows);
      ASSERT_TRUE(col.ok() && ref.ok());
      EXPECT_EQ(column_text(col.value()), column_text(ref.value())) << src;
    }
  }
  // The 81 expressions over two batches make 162 runs. Without this bound, a change that sent
  // everything down the row-wise path would leave the comparisons passing while testing nothing.
  EXPECT_GT(vectorised, 90);  // most of the table runs block-wise
}

// Random expressions over the sample batch: block-wise and row-wise agree.
std::string random_expr(std::mt19937_64& rng, int depth) {
  // The leaves mix types on purpose, with a column that does not exist, negative zero and a text
  // that looks like a number, so that the conversions between types are reached often.
  static const char* leaves[] = {"datum.x", "datum.y", "datum.i", "datum.b", "datum.s",
                                 "datum.t", "datum.missing", "datum.ts", "0", "1", "-0",
                                 "2.5", "true", "false", "null", "'north'", "''", "'9'"};
  static const char* binops[] = {"+", "-", "*", "/", "%", ">", ">=", "<", "<=", "==", "!=",
                                 "&&", "||"};
  const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // At depth 0 a leaf is forced, which ends the recursion; above that, one node in four on average
  // becomes a leaf early.
  if (depth == 0 || pick(4) == 0) return leaves[pick(std::size(leaves))];
  // One case in four is a unary operator, one a conditional, and the other two a binary operator.
  // Every compound part is put in parentheses, so the text parses back to the tree that was drawn,
  // and a minus before -0 is written as -(-0).
  switch (pick(4)) {
    case 0: return std::string(pick(2) ? "!" : "-") + "(" + random_expr(rng, depth - 1) + ")";
    case 1:
      return "(" + random_expr(rng, depth - 1) + " ? " + random_expr(rng, depth - 1) + " : " +
             random_expr(rng, depth - 1) + ")";
    default:
      return "(" + random_expr(rng, depth - 1) + " " + binops[pick(std::size(binops))] + " " +
             random_expr(rng, depth - 1) + ")";
  }
}

TEST(ExprBatch, RandomExpressionsAgree) {
  const auto batch = sample_batch();
  // A fixed seed, so a failure can be repeated; the messages carry the expression's text as well.
  std::mt19937_64 rng(20261214);
  int vectorised = 0;
  for (int k = 0; k < 600; ++k) {
    const std::string src = random_expr(rng, 4);
    auto e = parse_expr(src);
    ASSERT_TRUE(e.ok()) << src;
    vectorised += expr_is_vectorised(e.value(), batch);
    const auto values = evaluate_expr_rows(e.value(), batch);
    const auto truthy = evaluate_expr_truthy(e.value(), batch);
    for (size_t r = 0; r < values.size(); ++r)
      ASSERT_EQ(truthy[r], expr_truthy(values[r]) ? 1 : 0) << src << " row " << r;
    auto col = evaluate_expr_column(e.value(), batch);
    auto ref = expr_values_to_column(values);
    ASSERT_TRUE(col.ok() && ref.ok());
    ASSERT_EQ(column_text(col.value()), column_text(ref.value())) << src;
  }
  EXPECT_GT(vectorised, 250);  // about half of them run block-wise
}

TEST(ExprBatch, LongColumnsCrossBlocks) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-10, 10);
  const int64_t n = 5000;
  std::vector<OptD> a, b;
  std::vector<std::optional<std::string>> s;
  std::vector<std::optional<bool>> flags;
  for (int64_t i = 0; i < n; ++i) {
    // The nulls fall at intervals of 17, 13 and 11 rows, which share no factor, so the columns are
    // null in shifting combinations. Rounding makes whole numbers, so a % 3 is often exactly zero
    // and the null branch of the conditional is taken.
    a.push_back(i % 17 == 0 ? std::nullopt : OptD(std::round(u(rng))));
    b.push_back(u(rng));
    // Rows divisible by 3 get south and the others north, apart from those already null.
    s.push_back(i % 13 == 0 ? std::nullopt : std::optional<std::string>(i % 3 ? "north" : "south"));
    flags.push_back(i % 11 == 0 ? std::nullopt : std::optional<bool>(i % 2 == 0));
  }
  auto batch = make({{"a", f64(a)}, {"b", f64(b)}, {"s", arrow::make_strings(s)}, {"k", arrow::make_bool(flags)}});
  for (const char* src : {"datum.a * datum.b > 10 && datum.s == 'north'", "datum.a % 3 ? datum.b : null",
                          "datum.k ? datum.a : datum.b", "datum.k || datum.a == null", "datum.k"}) {
    auto e = parse_expr(src);
    ASSERT_TRUE(e.ok());
    // Required and not just counted: these expressions are here to run across block boundaries,
    // which the row-wise path would not show.
    ASSERT_TRUE(expr_is_vectorised(e.value(), batch)) << src;
    auto col = evaluate_expr_column(e.value(), batch);
    const auto values = evaluate_expr_rows(e.value(), batch);
    auto ref = expr_values_to_column(values);
    ASSERT_TRUE(col.ok() && ref.ok());
    EXPECT_EQ(column_text(col.value()), column_text(ref.value())) << src;
    const auto mask = evaluate_expr_mask(e.value(), batch);
    auto rows = evaluate_expr_filter_rows(e.value(), batch);
    ASSERT_TRUE(rows.ok());
    // Walks the kept rows in step with the batch. Each truthy row must be the next entry, so a
    // missing, extra or misplaced row is caught.
    size_t k = 0;
    for (int64_t r = 0; r < n; ++r) {
      const bool t = expr_truthy(values[static_cast<size_t>(r)]);
      ASSERT_EQ(mask->bool_value(r), t) << src << " row " << r;
      if (t) {
        // Keeps the next line from reading past the end when too few rows were kept.
        ASSERT_LT(k, rows.value().size());
        ASSERT_EQ(rows.value()[k++], static_cast<uint32_t>(r));
      }
    }
    // Nothing may be left over after the last truthy row.
    EXPECT_EQ(k, rows.value().size());
  }
}

TEST(ExprBatch, CalculateColumnTypes) {
  auto batch = make({{"k", arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64), {0, 1, 2})},
                     {"b", arrow::make_bool({true, std::nullopt, false})},
                     {"nb", arrow::make_bool({std::nullopt, std::nullopt, std::nullopt})}});
  // The column has one type for all its rows. Any text makes it Utf8, with the other values
  // written as text; booleans alone stay Boolean; booleans mixed with numbers become Float64, so
  // true and 2 give 1.0 and 2.0. Nulls stay null and do not affect the choice, and a column of
  // nothing but nulls is Float64.
  struct Case {
    const char* src;
    const char* column;
  } cases[] = {
      {"datum.k == 0 ? 1 : 'a'", "Utf8[1,a,a]"},
      {"datum.k == 0 ? true : null", "Boolean[true,null,null]"},
      {"datum.k == 0 ? true : 2", "Float64[1.0,2.0,2.0]"},
      {"null", "Float64[null,null,null]"},
      {"datum.nb", "Float64[null,null,null]"},
      {"datum.b", "Boolean[true,null,false]"},
      {"datum.k == 0 ? 1e21 : 'x'", "Utf8[1000000000000000000000,x,x]"},
      {"datum.k == 0 ? -0 : datum.k == 1 ? 0/0 : ''", "Utf8[-0,NaN,]"},
      {"datum.k == 0 ? true : datum.k == 1 ? null : 'x'", "Utf8[true,null,x]"},
      {"datum.k == 0 ? 2.5 : null", "Float64[2.5,null,null]"},
      {"datum.k", "Float64[0.0,1.0,2.0]"},
      {"datum.k / 0", "Float64[NaN,NaN,NaN]"},
  };
  // The conditionals pick a value by row through k, which is 0, 1, 2. With k == 0 ? 1 : 'a' the
  // rows give the number 1 and twice the text a, hence Utf8[1,a,a]. Division by zero gives NaN in
  // every row, not an infinity for 1 and 2.
  for (const auto& c : cases) {
    auto e = parse_expr(c.src);
    ASSERT_TRUE(e.ok()) << c.src;
    auto col = evaluate_expr_column(e.value(), batch);
    ASSERT_TRUE(col.ok());
    EXPECT_EQ(column_text(col.value()), c.column) << c.src;
  }
  // Without rows there are no values to choose a type from, so even a text constant gives an empty
  // Float64 column.
  auto empty = make({{"x", f64({})}});
  for (const char* src : {"datum.x", "true", "'a'", "null"}) {
    auto e = parse_expr(src);
    auto col = evaluate_expr_column(e.value(), empty);
    ASSERT_TRUE(col.ok());
    EXPECT_EQ(column_text(col.value()), "Float64[]") << src;
    EXPECT_TRUE(evaluate_expr_filter_rows(e.value(), empty).value().empty());
  }
  // The text used when a number lands in a Utf8 column: whole numbers lose their fraction, and the
  // sign of zero is kept.
  EXPECT_EQ(calculate_number_text(3.0), "3");
  EXPECT_EQ(calculate_number_text(-0.0), "-0");
  EXPECT_EQ(calculate_number_text(-INFINITY), "-inf");
}

TEST(ExprBatch, FilterEdgeCases) {
  // Row 1 holds zero and the empty text, row 2 NaN and null. All four are falsy, so datum.x and
  // datum.s both keep rows 0 and 3.
  auto batch = make({{"x", f64({1.0, 0.0, std::nan(""), -3.0})},
                     {"s", arrow::make_strings({"a", "", std::nullopt, "b"})}});
  struct Case {
    const char* src;
    // A missing column reads as null: null > 1 is false for every row, while null != 1 is true for
    // every row. In datum.s + 1, the empty text of row 1 becomes the text 1 and is kept.
    std::vector<uint32_t> rows;
  } cases[] = {
      {"datum.missing > 1", {}},
      {"datum.missing != 1", {0, 1, 2, 3}},
      {"datum.s", {0, 3}},
      {"datum.x", {0, 3}},
      {"datum.s + ''", {0, 2, 3}},  // null + '' is the text null
      {"datum.s + 1", {0, 1, 3}},  // null + 1 is NaN
  };
  for (const auto& c : cases) {
    auto e = parse_expr(c.src);
    ASSERT_TRUE(e.ok());
    auto rows = evaluate_expr_filter_rows(e.value(), batch);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows.value(), c.rows) << c.src;
  }
}

// Rough timing over ten million rows, printed, for manual runs only:
//   test_transform --gtest_also_run_disabled_tests --gtest_filter=*TenMillion*
TEST(ExprBatch, DISABLED_TenMillionRowsTiming) {
  const int64_t n = 10'000'000;
  // Arrow buffers are built from bytes, so the doubles are written through a cast pointer: 8 bytes
  // a row, 80 million bytes a column.
  std::vector<uint8_t> xa(static_cast<size_t>(n) * 8), ya(static_cast<size_t>(n) * 8);
  auto* xp = reinterpret_cast<double*>(xa.data());
  auto* yp = reinterpret_cast<double*>(ya.data());
  for (int64_t i = 0; i < n; ++i) {
    xp[i] = static_cast<double>(i % 1000);
    yp[i] = static_cast<double>((i * 7) % 113);
  }
  auto col = [&](std::vector<uint8_t> bytes) {
    auto d = std::make_shared<arrow::ArrayData>();
    d->type = arrow::make_type(TypeId::Float64);
    d->length = n;
    // The first buffer is the place for validity bits; left empty, it says that no value is null.
    // The bytes are moved in, which spares copying them here.
    d->buffers = {arrow::Buffer{}, arrow::make_buffer(std::move(bytes))};
    return ArrayRef(d);
  };
  // The moves empty xa and ya, so xp and yp are not to be used after this line.
  auto batch = make({{"x", col(std::move(xa))}, {"y", col(std::move(ya))}});
  auto filter = parse_expr("datum.x * 2 + datum.y > 500");
  auto calc = parse_expr("datum.x * 2 + datum.y / 3");
  using clock = std::chrono::steady_clock;
  // Three rounds, so that the cost of a first pass over fresh memory can be told from the steady
  // time.
  for (int round = 0; round < 3; ++round) {
    auto t0 = clock::now();
    auto mask = evaluate_expr_mask(filter.value(), batch);
    auto t1 = clock::now();
    auto rows = evaluate_expr_filter_rows(filter.value(), batch);
    auto t2 = clock::now();
    auto out = evaluate_expr_column(calc.value(), batch);
    auto t3 = clock::now();
    // Checked after the last clock reading, so the checks are not part of any timing.
    ASSERT_TRUE(rows.ok() && out.ok());
    EXPECT_EQ(out.value()->length, n);
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("10M rows: mask %.1f ms, filter rows %.1f ms (%zu kept), calculate %.1f ms\n",
                ms(t0, t1), ms(t1, t2), rows.value().size(), ms(t2, t3));
  }
}

}  // namespace
}  // namespace tvx::expr
