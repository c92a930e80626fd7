// The dispatcher, the named chain, secondary outputs, grouping, and the identity, filter and
// calculate kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "transform/buffer_pool.hpp"
#include "transform/pipeline.hpp"

namespace tvx::transform {
namespace {

using arrow::ArrayRef;
using arrow::TypeId;
using OptD = std::optional<double>;
using OptS = std::optional<std::string>;
// NaN is a valid value and not a null: the helpers below print the two differently, and several
// cases depend on that.
const double kNaN = std::nan("");
constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty optional becomes a null slot, while a NaN passed in stays a valid value.
ArrayRef f64(std::vector<OptD> v) {
  return arrow::make_primitive<double>(arrow::make_type(TypeId::Float64), v);
}

// Builds a batch from name and array pairs. Field types are read from the arrays, so the schema
// can't disagree with the data.
arrow::RecordBatch make(std::vector<std::pair<std::string, ArrayRef>> cols,
                        arrow::KeyValueMetadata metadata = {}) {
  auto schema = std::make_shared<arrow::Schema>();
  schema->metadata = std::move(metadata);
  std::vector<ArrayRef> arrays;
  // The first column sets the row count, so a list without columns gives 0 rows. Tests that need
  // rows but no columns build the RecordBatch by hand.
  const int64_t n = cols.empty() ? 0 : cols[0].second->length;
  for (auto& [name, a] : cols) {
    schema->fields.push_back(arrow::field(name, a->type));
    arrays.push_back(a);
  }
  auto r = arrow::make_batch(schema, arrays, n);
  // EXPECT and not ASSERT, because the fatal form expands to a bare return, which a function that
  // returns a batch can't contain.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.value();
}

// "name:type[v,v,null]" for every column.
std::string column_text(const ArrayRef& a) {
  std::string s = arrow::type_text(a->type) + "[";
  for (int64_t i = 0; i < a->length; ++i) {
    if (i) s += ",";
    if (!arrow::has_value_text(a->type)) {  // timestamps: the stored integer
      // The slot is read as a 64-bit integer, so a type without a text form must be stored in 64
      // bits to be printed here.
      s += a->is_valid(i) ? std::to_string(a->value<int64_t>(i)) : "null";
      continue;
    }
    auto t = arrow::value_text_at(*a, i);
    // An absent text means a null slot. A valid string "null" prints the same way, so a test that
    // must tell them apart also checks null_count.
    s += t ? *t : "null";
  }
  return s + "]";
}
// Names come from the schema and values from the columns, matched by index. The row count comes
// from num_rows and not from the arrays, so a kernel that sets it wrongly fails the text
// comparison.
std::string batch_text(const arrow::RecordBatch& b) {
  std::string s;
  for (size_t i = 0; i < b.columns.size(); ++i) {
    if (i) s += " ";
    s += b.schema->fields[i].name + ":" + column_text(b.columns[i]);
  }
  return s + " (" + std::to_string(b.num_rows) + " rows)";
}

// Column i has no nulls and holds the row number plus one, so its text shows which rows a step
// kept. The null in x, the null in s and the NaN in x sit in different rows (2, 3 and 4), which
// lets one batch separate their effects. The metadata is there to show whether a step carries it
// on.
arrow::RecordBatch sample() {
  return make({{"x", f64({1.0, 5.0, std::nullopt, 3.0, kNaN})},
               {"s", arrow::make_strings({"a", "b", "c", std::nullopt, "a"})},
               {"i", arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64),
                                                    {1, 2, 3, 4, 5})}},
              {{"origin", "test"}});
}

// Without a name the step feeds the next one in a chain; with a name its result is only published
// under that name.
spec::TransformSpec filter_spec(std::string predicate, spec::OptStr name = std::nullopt) {
  spec::FilterSpec f;
  f.predicate = std::move(predicate);
  f.name = std::move(name);
  return f;
}
spec::TransformSpec calc_spec(std::string expr, std::string as, spec::OptStr name = std::nullopt) {
  spec::CalculateSpec c;
  c.expr = std::move(expr);
  c.as_field = std::move(as);
  c.name = std::move(name);
  return c;
}
spec::TransformSpec identity_spec(spec::OptStr name) { return spec::IdentitySpec{std::move(name)}; }

// The fold appends one default-constructed spec for each index, in the order of the variant's
// alternatives. Each alternative must therefore be default-constructible, and a new one joins the
// dispatch test without an edit here once the index range covers it.
template <size_t... I>
std::vector<spec::TransformSpec> every_variant(std::index_sequence<I...>) {
  std::vector<spec::TransformSpec> out;
  (out.push_back(spec::TransformSpec(std::variant_alternative_t<I, spec::TransformVariant>{})), ...);
  return out;
}

// Checks only that the dispatcher reaches a kernel, through both entry points. What the kernels
// compute is left to the other tests.
TEST(Dispatch, EveryArmRunsItsKernel) {
  const auto batch = sample();
  const auto all = every_variant(std::make_index_sequence<spec::kTransformCount>{});
  TransformContext ctx;
  ctx.plot_size = PlotSize{640, 480};
  for (const auto& t : all) {
    const std::string not_built = transform_not_available_message(t.tag());
    auto a = apply_transform(t, batch);
    // A default spec may be refused by its kernel, for instance for naming no column, so an error
    // is acceptable here unless it is the message for a transform that isn't available.
    if (!a.ok()) EXPECT_NE(a.error(), not_built);
    auto b = apply_transform_with_context(t, batch, ctx);
    if (!b.ok()) EXPECT_NE(b.error(), not_built);
  }
}

// An identity step has to pass the batch on whether or not it has a name, so both forms are tried.
TEST(Dispatch, IdentitySharesEverything) {
  const auto batch = sample();
  for (auto name : {spec::OptStr{}, spec::OptStr{"raw"}}) {
    auto r = apply_transform(identity_spec(name), batch);
    ASSERT_TRUE(r.ok());
    // These compare shared handles, not contents: a copy with equal values would fail.
    EXPECT_EQ(r.value().schema, batch.schema);
    EXPECT_EQ(r.value().columns, batch.columns);
    EXPECT_EQ(r.value().num_rows, batch.num_rows);
  }
}

struct FilterCase {
  const char* predicate;
  const char* expected;  // batch text, or the error text
  bool ok = true;
};

// A row is kept when the predicate's value counts as true. Null and NaN don't: "datum.x" alone
// keeps 1, 5 and 3 out of 1, 5, null, 3, NaN. A non-empty text does, so "datum.s" drops only the
// row with the null. NaN also isn't equal to null, which is why the last row fails "datum.i % 2 ==
// 0 || datum.x == null".
TEST(DataFilter, Cases) {
  const auto batch = sample();
  // Positions in the error texts are zero-based offsets into the predicate. For "datum.missing"
  // that is 6, just after the dot; for datum['xx'] it is 22, the opening quote; a predicate that
  // stops too early reports its own length, 9 for "datum.x +". An unknown name close to a column
  // gets a suggestion, otherwise the columns are listed.
  const FilterCase cases[] = {
      {"datum.x > 2", "x:Float64[5,3] s:Utf8[b,null] i:Int64[2,4] (2 rows)"},
      {"datum.x", "x:Float64[1,5,3] s:Utf8[a,b,null] i:Int64[1,2,4] (3 rows)"},
      {"datum.s", "x:Float64[1,5,null,NaN] s:Utf8[a,b,c,a] i:Int64[1,2,3,5] (4 rows)"},
      {"datum.s == 'a'", "x:Float64[1,NaN] s:Utf8[a,a] i:Int64[1,5] (2 rows)"},
      // A column the predicate names and the batch lacks would be null in every row: refused.
      {"datum.missing > 1", "data_filter: unknown column 'missing' referenced by the predicate at position 6; the "
                            "columns are 'x', 's', 'i'", false},
      {"datum.s != 1 || datum['xx'] != 1",
       "data_filter: unknown column 'xx' referenced by the predicate at position 22; closest column: 'x'", false},
      {"datum.i % 2 == 0 || datum.x == null",
       "x:Float64[5,null,3] s:Utf8[b,c,null] i:Int64[2,3,4] (3 rows)"},
      {"datum.x +",
       "data_filter: invalid predicate 'datum.x +': expr error at position 9: expected a value (a number, a 'text', "
       "true, false, null or datum.<column>), found the end of the expression" "; an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
       "&& || ! ( ) and ? :",
       false},
      {"datum.x = 3",
       "data_filter: invalid predicate 'datum.x = 3': expr error at position 8: unexpected '='; did you mean '=='?"
       "; an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
       "&& || ! ( ) and ? :",
       false},
      {"'abc", "data_filter: invalid predicate ''abc': expr error at position 0: unterminated string literal" "; an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
       "&& || ! ( ) and ? :",
       false},
  };
  for (const auto& c : cases) {
    auto r = apply_transform(filter_spec(c.predicate), batch);
    // Fatal, since the branches below read either value() or error(), and only the matching one is
    // meaningful.
    ASSERT_EQ(r.ok(), c.ok) << c.predicate;
    if (c.ok) {
      EXPECT_EQ(batch_text(r.value()), c.expected) << c.predicate;
      EXPECT_EQ(r.value().schema, batch.schema);  // schema and metadata unchanged
    } else {
      EXPECT_EQ(r.error(), c.expected) << c.predicate;
    }
  }
}

TEST(DataFilter, ZeroRowsAndNoColumns) {
  // With no rows to gather, the column must still come out with its name and type.
  auto empty = make({{"x", f64({})}});
  auto r = apply_transform(filter_spec("true"), empty);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(batch_text(r.value()), "x:Float64[] (0 rows)");
  auto schema = std::make_shared<arrow::Schema>();
  // Three rows and no arrays: num_rows is the only record of the count, so the filter must apply
  // the predicate to that many rows and not to the length of a column. A true predicate keeps 3
  // and a false one 0.
  arrow::RecordBatch none{schema, {}, 3};
  auto n = apply_transform(filter_spec("true"), none);  // keeps its row count
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.value().num_rows, 3);
  auto f = apply_transform(filter_spec("false"), none);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.value().num_rows, 0);
}

// The direct gathers agree with the library's take for every layout, sliced or not.
TEST(DataFilter, TakeMatchesLibraryTake) {
  // Copies the array so that its type and dictionary can be set. The Int8 values then act as
  // indices into the dictionary: 0, 1, null, 1, 0, 0, 1 reads p, q, null, q, p, p, q.
  auto dict = std::make_shared<arrow::ArrayData>(
      *arrow::make_primitive<int8_t>(arrow::make_type(TypeId::Int8), {0, 1, std::nullopt, 1, 0, 0, 1}));
  dict->type = arrow::dictionary(arrow::make_type(TypeId::Int8), arrow::make_type(TypeId::Utf8));
  dict->dictionary = arrow::make_strings({"p", "q"});
  // One column for each layout, with the nulls spread over different rows. Column k must stay last
  // and keep type Int32, because the expected rows are worked out from columns.back().
  auto full = make({
      {"f", f64({1.0, std::nullopt, 3.0, -0.0, kNaN, 6.0, 7.0})},
      {"i8", arrow::make_primitive<int8_t>(arrow::make_type(TypeId::Int8), {1, 2, 3, 4, 5, 6, std::nullopt})},
      {"u16", arrow::make_primitive<uint16_t>(arrow::make_type(TypeId::UInt16), {1, 2, 3, 4, 5, 6, 7})},
      {"i32", arrow::make_primitive<int32_t>(arrow::make_type(TypeId::Int32), {std::nullopt, 2, 3, 4, 5, 6, 7})},
      {"b", arrow::make_bool({true, false, std::nullopt, true, true, false, true})},
      {"s", arrow::make_strings({"a", "", std::nullopt, "dd", "eee", "f", "g"})},
      {"ls", arrow::make_strings({"a", "bb", "c", std::nullopt, "e", "", "g"}, TypeId::LargeUtf8)},
      {"vs", arrow::make_strings({"a", "a text longer than twelve", "c", "d", std::nullopt, "f", "g"},
                                 TypeId::Utf8View)},
      {"d", dict},
      {"ts", arrow::make_primitive<int64_t>(arrow::timestamp(arrow::TimeUnit::Millisecond),
                                            {1, 2, 3, 4, 5, 6, 7})},
      {"k", arrow::make_primitive<int32_t>(arrow::make_type(TypeId::Int32), {1, 0, 1, 1, 0, 1, 0})},
  });
  // The copy shares the columns, and the loop replaces only the handles in the copy, so full stays
  // as it was.
  arrow::RecordBatch sliced = full;
  // Keeps rows 1 to 5. The arrays now start at offset 1, so a gather that ignored the offset would
  // read neighbouring values and the wrong validity bits.
  for (auto& c : sliced.columns) c = arrow::slice(c, 1, 5);
  // The count is a separate field and has to follow the slices by hand.
  sliced.num_rows = 5;
  for (const arrow::RecordBatch* batch : {&full, &sliced}) {
    auto r = apply_transform(filter_spec("datum.k == 1"), *batch);
    ASSERT_TRUE(r.ok()) << r.error();
    // The rows the filter should keep, numbered within this batch: 0, 2, 3, 5 for the full batch
    // and 1, 2, 4 for the sliced one, whose k reads 0, 1, 1, 0, 1.
    std::vector<int64_t> rows;
    for (int64_t i = 0; i < batch->num_rows; ++i)
      if (batch->columns.back()->value<int32_t>(i) == 1) rows.push_back(i);
    ASSERT_EQ(r.value().num_rows, static_cast<int64_t>(rows.size()));
    for (size_t c = 0; c < batch->columns.size(); ++c) {
      auto expect = arrow::take(batch->columns[c], rows);
      ASSERT_TRUE(expect.ok());
      const auto& got = r.value().columns[c];
      EXPECT_EQ(column_text(got), column_text(expect.value())) << c;
      // The count must be that of the kept rows, not of the input. Column f has its null in row 1,
      // which the filter drops from the full batch, so the result has to report 0.
      EXPECT_EQ(got->null_count, expect.value()->null_count) << c;
      // Recounts from the validity bits, so that a wrong count shared by both gathers is still
      // caught.
      int64_t nulls = 0;
      for (int64_t i = 0; i < got->length; ++i) nulls += !got->is_valid(i);
      EXPECT_EQ(got->null_count, nulls) << c;
    }
  }
}

struct CalcCase {
  const char* expr;
  const char* as;
  const char* expected;
  bool ok = true;
};

// The output type follows from the values of all rows. Numbers give Float64; a text in some row
// turns the numbers into texts, as in 1,1,big,big,big; booleans with nulls stay Boolean; booleans
// with numbers become Float64, with true as 1; nulls alone give a Float64 column of nulls. A null
// operand doesn't stay null: doubling it gives NaN, and joining '!' to it gives the text "null!".
TEST(DataCalculate, Cases) {
  const auto batch = sample();
  const std::string base = "x:Float64[1,5,null,3,NaN] s:Utf8[a,b,c,null,a] i:Int64[1,2,3,4,5]";
  const CalcCase cases[] = {
      {"datum.x * 2", "y", "x:Float64[1,5,null,3,NaN] s:Utf8[a,b,c,null,a] i:Int64[1,2,3,4,5] "
                           "y:Float64[2,10,NaN,6,NaN] (5 rows)"},
      {"datum.i > 2 ? 'big' : 1", "y", "x:Float64[1,5,null,3,NaN] s:Utf8[a,b,c,null,a] "
                                       "i:Int64[1,2,3,4,5] y:Utf8[1,1,big,big,big] (5 rows)"},
      {"datum.i > 3 ? true : null", "y", "x:Float64[1,5,null,3,NaN] s:Utf8[a,b,c,null,a] "
                                         "i:Int64[1,2,3,4,5] y:Boolean[null,null,null,true,true] (5 rows)"},
      {"datum.i > 3 ? true : 2", "y", "x:Float64[1,5,null,3,NaN] s:Utf8[a,b,c,null,a] "
                                      "i:Int64[1,2,3,4,5] y:Float64[2,2,2,1,1] (5 rows)"},
      {"null", "y", "x:Float64[1,5,null,3,NaN] s:Utf8[a,b,c,null,a] i:Int64[1,2,3,4,5] "
                    "y:Float64[null,null,null,null,null] (5 rows)"},
      // A column of the same name is replaced where it stands.
      {"datum.x + 1", "x", "x:Float64[2,6,NaN,4,NaN] s:Utf8[a,b,c,null,a] i:Int64[1,2,3,4,5] (5 rows)"},
      {"datum.s + '!'", "s", "x:Float64[1,5,null,3,NaN] s:Utf8[a!,b!,c!,null!,a!] "
                             "i:Int64[1,2,3,4,5] (5 rows)"},
      {"datum.x +", "y", "data_calculate: invalid expression 'datum.x +': expr error at position 9: expected a "
                         "value (a number, a 'text', true, false, null or datum.<column>), found the end of the "
                         "expression" "; an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
       "&& || ! ( ) and ? :", false},
      {"abs(datum.x)", "y", "data_calculate: invalid expression 'abs(datum.x)': expr error at position 0: "
                            "function calls are not supported: 'abs(...)'" "; an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
       "&& || ! ( ) and ? :", false},
      {"datum.z + 1", "y", "data_calculate: unknown column 'z' referenced by the expr at position 6; the columns "
                           "are 'x', 's', 'i'", false},
  };
  for (const auto& c : cases) {
    auto r = apply_transform(calc_spec(c.expr, c.as), batch);
    ASSERT_EQ(r.ok(), c.ok) << c.expr;
    if (!c.ok) {
      EXPECT_EQ(r.error(), c.expected) << c.expr;
      continue;
    }
    EXPECT_EQ(batch_text(r.value()), c.expected) << c.expr;
    // The sample carries an origin entry, so this shows that calculate drops the schema metadata,
    // whereas filter passes the same schema on.
    EXPECT_TRUE(r.value().schema->metadata.empty());
    // Untouched columns are shared, not copied.
    for (size_t k = 0; k < batch.columns.size(); ++k) {
      // When the result replaces a column, that column is new and is left out of the handle
      // comparison. Its neighbours must still be the input's own arrays.
      if (batch.schema->fields[k].name != c.as) {
        EXPECT_EQ(r.value().columns[k], batch.columns[k]);
      }
    }
  }
  // The replaced column is then what a later step reads.
  auto twice = apply_transforms_named(
      std::vector<spec::TransformSpec>{calc_spec("datum.i * 10", "i"), filter_spec("datum.i > 25")},
      batch, {});
  ASSERT_TRUE(twice.ok());
  // The first step turns i into 10 to 50 as Float64, and the last three pass "> 25". Had the
  // filter read the original 1 to 5, no row would be left.
  EXPECT_EQ(batch_text(twice.value().at("__final__")),
            "x:Float64[null,3,NaN] s:Utf8[c,null,a] i:Float64[30,40,50] (3 rows)");
}

TEST(DataCalculate, ZeroRowsAndNoColumns) {
  // No value exists to infer a type from, and the new column comes out as Float64.
  auto r = apply_transform(calc_spec("datum.x + 1", "y"), make({{"x", f64({})}}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(batch_text(r.value()), "x:Float64[] y:Float64[] (0 rows)");
  arrow::RecordBatch none{std::make_shared<arrow::Schema>(), {}, 2};
  // An expression that names no column is still evaluated for each of the two rows. Adding a
  // number to a text joins them, hence "1a".
  auto n = apply_transform(calc_spec("1 + 'a'", "y"), none);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(batch_text(n.value()), "y:Utf8[1a,1a] (2 rows)");
}

// ---------------------------------------------------------------- named chain

TEST(NamedChain, EmptyListPublishesTheInput) {
  const auto batch = sample();
  auto r = apply_transforms_named({}, batch, {});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().size(), 1u);
  // With no step to run, the input itself is published, so the handles are equal.
  EXPECT_EQ(r.value().at(FINAL_OUTPUT_KEY).columns, batch.columns);
  // Pins the literal, because other tests look the final batch up by writing "__final__" out.
  EXPECT_STREQ(FINAL_OUTPUT_KEY, "__final__");
}

// The chain keeps one current batch. An unnamed step reads it and replaces it; a named step reads
// it, stores its result under the name and leaves it alone. After the last step the current batch
// is published under the final key.
TEST(NamedChain, NamedStepsDoNotAdvance) {
  const auto batch = sample();
  // [A named "a", B unnamed]: B reads the input.
  auto r = apply_transforms_named(
      std::vector<spec::TransformSpec>{filter_spec("datum.i > 3", "a"), filter_spec("datum.i < 3")},
      batch, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().size(), 2u);
  // Index 2 is column i, whose values identify the kept rows.
  EXPECT_EQ(column_text(r.value().at("a").columns[2]), "Int64[4,5]");
  // If step "a" had advanced the chain, this filter would have seen only 4 and 5 and kept nothing.
  EXPECT_EQ(column_text(r.value().at("__final__").columns[2]), "Int64[1,2]");
  // [A unnamed, B named "b", C unnamed]: B and C both read A's result.
  auto r2 = apply_transforms_named(
      std::vector<spec::TransformSpec>{filter_spec("datum.i > 1"), filter_spec("datum.i > 3", "b"),
                                       filter_spec("datum.i < 4")},
      batch, {});
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(column_text(r2.value().at("b").columns[2]), "Int64[4,5]");
  // The first filter leaves 2 to 5. The last one cuts that to 2 and 3, untouched by the 4 and 5
  // stored under "b".
  EXPECT_EQ(column_text(r2.value().at("__final__").columns[2]), "Int64[2,3]");
  // Every step named: the input stays final; the later of two equal names wins.
  auto r3 = apply_transforms_named(
      std::vector<spec::TransformSpec>{filter_spec("datum.i > 3", "n"), filter_spec("datum.i > 4", "n"),
                                       identity_spec("raw")},
      batch, {});
  ASSERT_TRUE(r3.ok());
  // Three entries for three steps: "n" is shared by two of them, and the final key adds one.
  EXPECT_EQ(r3.value().size(), 3u);
  EXPECT_EQ(column_text(r3.value().at("n").columns[2]), "Int64[5]");
  EXPECT_EQ(r3.value().at("raw").columns, batch.columns);
  EXPECT_EQ(r3.value().at("__final__").columns, batch.columns);
  // A step named "__final__" is overwritten by the final batch.
  auto r4 = apply_transforms_named(
      std::vector<spec::TransformSpec>{filter_spec("datum.i > 3", "__final__")}, batch, {});
  ASSERT_TRUE(r4.ok());
  EXPECT_EQ(r4.value().size(), 1u);
  // All 5 rows of the input, not the 2 that the filter kept.
  EXPECT_EQ(r4.value().at("__final__").num_rows, 5);
}

// A failing step makes the whole call fail, so the result of the earlier step "a" isn't returned
// either.
TEST(NamedChain, FirstFailureEndsTheRun) {
  const auto batch = sample();
  auto r = apply_transforms_named(
      std::vector<spec::TransformSpec>{filter_spec("datum.i > 1", "a"), filter_spec("datum.i >"),
                                       calc_spec("(", "z")},
      batch, {});
  ASSERT_FALSE(r.ok());
  // The third step has an invalid expression as well. Getting the filter's message shows that the
  // steps run in order and that the first error is the one reported.
  EXPECT_EQ(r.error(), "data_filter: invalid predicate 'datum.i >': expr error at position 9: expected a value (a "
                       "number, a 'text', true, false, null or datum.<column>), found the end of the expression" "; an expression joins datum.<column>, numbers, 'texts', true, false and null with + - * / % < <= > >= == != "
       "&& || ! ( ) and ? :");
  // Here the failure comes from a missing column and not from parsing, and the kernel's own
  // message must come through unchanged.
  spec::QQSpec qq;
  qq.field = "missing";
  auto r2 = apply_transforms_named(std::vector<spec::TransformSpec>{identity_spec("a"), qq}, batch, {});
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error(), "stat_qq: column 'missing' not found");
}

// ---------------------------------------------------------------- secondary outputs

TEST(SecondaryOutputs, QQLine) {
  auto qq_out = [](std::vector<OptD> t, std::vector<OptD> s) {
    return make({{"theoretical", f64(std::move(t))}, {"sample", f64(std::move(s))}});
  };
  // Success without a line is a result of its own: the returned optional is empty, and this prints
  // it as "none".
  auto line = [&](std::vector<OptD> t, std::vector<OptD> s) {
    auto r = qq_reference_line(qq_out(std::move(t), std::move(s)));
    EXPECT_TRUE(r.ok());
    return r.value() ? batch_text(*r.value()) : std::string("none");
  };
  EXPECT_EQ(line({}, {}), "none");
  // Neither theoretical value is finite, so no pair is left and the outcome is the same as for
  // empty input.
  EXPECT_EQ(line({kNaN, kInf}, {1.0, 2.0}), "none");
  EXPECT_EQ(line({2.0}, {7.0}),
            "qq_line_x_start:Float64[2] qq_line_x_end:Float64[2] qq_line_y_start:Float64[7] "
            "qq_line_y_end:Float64[7] (1 rows)");
  // Coinciding theoretical quartiles: a horizontal line at the sample median.
  EXPECT_EQ(line({1.0, 1.0, 1.0}, {1.0, 4.0, 9.0}),
            "qq_line_x_start:Float64[1] qq_line_x_end:Float64[1] qq_line_y_start:Float64[4] "
            "qq_line_y_end:Float64[4] (1 rows)");
  // Four pairs: positions 0.75, 1.5, 2.25; non-finite theoretical rows are left out.
  // tq = 0.75, 1.5, 2.25 over 0..3; sq over 0,2,4,6 = 1.5, 3, 4.5: slope 2, intercept 0.
  EXPECT_EQ(line({0.0, kNaN, 1.0, 2.0, 3.0}, {0.0, 100.0, 2.0, 4.0, 6.0}),
            "qq_line_x_start:Float64[0] qq_line_x_end:Float64[3] qq_line_y_start:Float64[0] "
            "qq_line_y_end:Float64[6] (1 rows)");
  // The columns are checked by position and not by name: they are called "t" and "s" here, and the
  // complaint is about their types alone.
  auto bad0 = qq_reference_line(make({{"t", arrow::make_strings({"a"})}, {"s", f64({1.0})}}));
  ASSERT_FALSE(bad0.ok());
  EXPECT_EQ(bad0.error(), "stat_qq: secondary expected theoretical Float64");
  auto bad1 = qq_reference_line(make({{"t", f64({1.0})}, {"s", arrow::make_strings({"a"})}}));
  ASSERT_FALSE(bad1.ok());
  EXPECT_EQ(bad1.error(), "stat_qq: secondary expected sample Float64");

  spec::QQSpec qq;
  const auto out = qq_out({0.0, 1.0}, {1.0, 3.0});
  auto with = secondary_transform_outputs(qq, out, out);
  ASSERT_TRUE(with.ok());
  ASSERT_EQ(with.value().size(), 1u);
  EXPECT_EQ(with.value()[0].first, "qq_line");
  // Nothing in the line's row can be missing, so its fields are declared not nullable.
  EXPECT_FALSE(with.value()[0].second.schema->fields[0].nullable);
  // The line is on by default. Switching it off gives an empty list, as does a transform that has
  // no secondary output, and neither is an error.
  qq.emit_line = false;
  auto without = secondary_transform_outputs(qq, out, out);
  ASSERT_TRUE(without.ok());
  EXPECT_TRUE(without.value().empty());
  auto other = secondary_transform_outputs(filter_spec("true"), out, out);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other.value().empty());
}

// ---------------------------------------------------------------- grouping

TEST(Grouping, KeysAscendingRowsInOrder) {
  // Column d is there for the refusal further down, since a duration can't be a key.
  auto batch = make({{"g", arrow::make_strings({"b", "a", std::nullopt, "b", "a"})},
                     {"h", arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64), {2, 1, 1, 1, 1})},
                     {"d", arrow::make_primitive<int64_t>(arrow::duration(arrow::TimeUnit::Second), {1, 2, 3, 4, 5})}});
  const std::vector<std::string> gh{"g", "h"};
  auto r = group_rows(batch, gh, "stat_aggregate");
  ASSERT_TRUE(r.ok());
  const auto& g = r.value();
  ASSERT_EQ(g.keys.size(), 4u);  // (null,1) (a,1) (b,1) (b,2)
  // Groups are ordered by key, column by column, with null first: (null,1) is row 2, (a,1) rows 1
  // and 4, (b,1) row 3, (b,2) row 0. Within a group the rows keep their input order.
  EXPECT_EQ(g.rows, (std::vector<std::vector<int64_t>>{{2}, {1, 4}, {3}, {0}}));
  // Turns the keys back into columns with one row per group, in the same order as the row lists,
  // so the two can be read side by side.
  auto cols = materialize_group_columns(g, "stat_aggregate");
  ASSERT_TRUE(cols.ok());
  EXPECT_EQ(column_text(cols.value()[0]), "Utf8[null,a,b,b]");
  EXPECT_EQ(column_text(cols.value()[1]), "Int64[1,1,1,2]");
  EXPECT_TRUE(g.fields[0].nullable);
  EXPECT_EQ(g.fields[1].name, "h");

  // Both "zz" and "d" would be refused. The error names "zz", which comes first in the list.
  const std::vector<std::string> missing{"g", "zz", "d"};
  auto m = group_rows(batch, missing, "data_density");
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), "data_density: groupby column 'zz' not found");
  const std::vector<std::string> span{"d"};
  auto d = group_rows(batch, span, "stat_aggregate");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(),
            "stat_aggregate: groupby column 'd' has unsupported dtype Duration(Second); supported: "
            "Utf8/LargeUtf8/Utf8View and dictionaries of them, Float64/Float32, "
            "Int8/Int16/Int32/Int64, UInt8/UInt16/UInt32/UInt64, Boolean, Date32/Date64/Timestamp");

  // An empty list: one group with every row, even over an empty batch.
  auto all = group_rows(batch, {}, "stat_aggregate");
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value().rows, (std::vector<std::vector<int64_t>>{{0, 1, 2, 3, 4}}));
  auto empty = make({{"g", arrow::make_strings({})}});
  auto e0 = group_rows(empty, {}, "stat_aggregate");
  ASSERT_TRUE(e0.ok());
  EXPECT_EQ(e0.value().keys.size(), 1u);
  const std::vector<std::string> g1{"g"};
  auto e1 = group_rows(empty, g1, "stat_aggregate");
  ASSERT_TRUE(e1.ok());
  // With a key column, groups come only from rows that exist, so an empty batch has none. Without
  // one there is still a single group.
  EXPECT_TRUE(e1.value().keys.empty());
}

}  // namespace
}  // namespace tvx::transform

namespace tvx::transform {
namespace {

// The inner scope is essential: the first buffer has to be released before the second request, or
// its block couldn't be handed out again.
TEST(BufferPool, LargeBuffersAreRecycled) {
  void* first = nullptr;
  {
    auto a = acquire_buffer(size_t{3} << 20);
    ASSERT_NE(a.get(), nullptr);
    // Kept only to compare addresses. It must not be read through once the scope has ended.
    first = a.get();
    a.get()[(size_t{3} << 20) - 1] = 1;  // the whole size is usable
  }
  auto b = acquire_buffer(size_t{3} << 20);
  EXPECT_EQ(b.get(), first);
  auto c = acquire_buffer(size_t{3} << 20);  // b is in use: another block
  EXPECT_NE(c.get(), b.get());
  // A request for zero bytes must still give a usable handle and not a null pointer.
  auto small = acquire_buffer(0);
  EXPECT_NE(small.get(), nullptr);
}

}  // namespace
}  // namespace tvx::transform
