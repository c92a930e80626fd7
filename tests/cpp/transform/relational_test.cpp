// What Python cannot reach: inputs past the 32-bit row limit, batches without columns,
// and the grouping index over every key layout.
#include <gtest/gtest.h>

#include <cmath>

#include "arrow/compute.hpp"
#include "transform/relational/relational.hpp"

namespace tvx::transform {
namespace {

using arrow::ArrayRef;
using arrow::TypeId;

// A batch of one Null column: any row count without memory.
arrow::RecordBatch null_rows(int64_t n) {
  auto a = std::make_shared<arrow::ArrayData>();
  a->type = arrow::make_type(TypeId::Null);
  // The length is simply declared, since a Null column needs no buffers. The null count has to
  // match it, because every slot is null.
  a->length = n;
  a->null_count = n;
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = {arrow::field("z", a->type)};
  return arrow::make_batch(schema, {a}, n).value();
}

// Here num_rows is the only place that holds the row count.
arrow::RecordBatch no_columns(int64_t n) { return arrow::RecordBatch{std::make_shared<arrow::Schema>(), {}, n}; }

TEST(Relational, RefusesInputsPastTheRowLimit) {
  // The limit is 4294967295, the largest 32-bit unsigned value, so this is the first row count
  // that must be refused. The kernels have to check it before they reserve anything per row.
  const int64_t big = kMaxRows32 + 1;
  const auto batch = null_rows(big);
  spec::SampleSpec s;
  s.n = 2;
  EXPECT_EQ(data_sample(s, batch).error(),
            "data_sample: input has 4294967296 rows; at most 4294967295 rows are supported");
  spec::TopKSpec k;
  k.n = 1;
  k.field = "z";
  EXPECT_EQ(data_top_k(k, batch).error(),
            "data_top_k: input has 4294967296 rows; at most 4294967295 rows are supported");
  spec::DataWindowSpec w;
  w.ops = {spec::WindowOp{"row_number", std::nullopt, "r", std::nullopt}};
  EXPECT_EQ(data_window(w, batch).error(),
            "data_window: input has 4294967296 rows; at most 4294967295 rows are supported");
  const std::string g[] = {"z"};
  // The key's type is refused here even though the batch is also too long, so the message is about
  // the dtype and not the row count.
  EXPECT_EQ(index_groups(batch, g, "stat_aggregate").error(),
            "stat_aggregate: groupby column 'z' has unsupported dtype Null; supported: Utf8/LargeUtf8/Utf8View "
            "and dictionaries of them, Float64/Float32, Int8/Int16/Int32/Int64, UInt8/UInt16/UInt32/UInt64, Boolean, "
            "Date32/Date64/Timestamp");
  // Without group columns nothing is indexed per row.
  auto all = index_groups(batch, {}, "stat_aggregate");
  ASSERT_TRUE(all.ok());
  // One group of 4294967296 rows, a size that would wrap to 0 in 32 bits.
  EXPECT_EQ(all.value().group_size, std::vector<int64_t>{big});
}

// Each kernel must take the row count from num_rows, as there is no array to ask for a length.
TEST(Relational, BatchesWithoutColumnsKeepTheirRows) {
  const auto batch = no_columns(5);
  spec::SampleSpec s;
  s.n = 2;
  auto r = data_sample(s, batch);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().num_rows, 2);
  spec::AggregateSpec a;
  // The empty field name makes the count run over rows and not over the values of a column.
  a.ops = {spec::AggregateOp{"", spec::AggregateFn::Count, "n"}};
  auto agg = stat_aggregate(a, batch);
  ASSERT_TRUE(agg.ok());
  EXPECT_EQ(agg.value().columns[0]->value<double>(0), 5.0);
  spec::DataWindowSpec w;
  w.ops = {spec::WindowOp{"row_number", std::nullopt, "r", std::nullopt}};
  auto win = data_window(w, batch);
  ASSERT_TRUE(win.ok());
  // Row numbers start at 1, so the row at index 4 holds 5. They are stored as Float64.
  EXPECT_EQ(win.value().columns[0]->value<double>(4), 5.0);
}

TEST(Relational, GroupIndexOverKeyLayouts) {
  // Integers of a wide range go through the hash map, of a small range through a table.
  for (int64_t scale : {int64_t{1}, int64_t{1} << 40}) {
    // The keys span -1 to 3 at scale 1 and four times 2^40 at the larger scale. Both must lead to
    // the same groups, so the expectations below are shared.
    auto col = arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64),
                                             {3 * scale, -scale, std::nullopt, 3 * scale, 0});
    auto schema = std::make_shared<arrow::Schema>();
    schema->fields = {arrow::field("k", col->type)};
    const auto batch = arrow::make_batch(schema, {col}, 5).value();
    const std::string k[] = {"k"};
    auto ix = index_groups(batch, k, "test");
    ASSERT_TRUE(ix.ok());
    const GroupIndex& g = ix.value();
    ASSERT_EQ(g.keys.size(), 4u);
    EXPECT_TRUE(g.keys[0][0].is_null());
    EXPECT_EQ(g.keys[1][0].as_i64(), -scale);
    EXPECT_EQ(g.keys[3][0].as_i64(), 3 * scale);
    // The sorted keys are null, -scale, 0 and 3 * scale, numbered 0 to 3. The rows 3 * scale,
    // -scale, null, 3 * scale, 0 therefore map to 3, 1, 0, 3, 2.
    EXPECT_EQ(g.row_group, (std::vector<uint32_t>{3, 1, 0, 3, 2}));
    EXPECT_EQ(g.group_size, (std::vector<int64_t>{1, 1, 1, 2}));
    // Entry i is the first input row of group i: null first appears in row 2, and 3 * scale in row
    // 0.
    EXPECT_EQ(g.group_first_row, (std::vector<int64_t>{2, 1, 4, 0}));
  }
  // A dictionary with a repeated value and a null value: equal texts make one key.
  auto dict = std::make_shared<arrow::ArrayData>(
      *arrow::make_primitive<int8_t>(arrow::make_type(TypeId::Int8), {0, 1, 2, std::nullopt, 3}));
  dict->type = arrow::dictionary(arrow::make_type(TypeId::Int8), arrow::make_type(TypeId::Utf8));
  // Indices 0, 1, 2, null, 3 decode to p, q, p, null, null. A null index and an index to a null
  // entry must fall into the same group.
  dict->dictionary = arrow::make_strings({"p", "q", "p", std::nullopt});
  auto schema = std::make_shared<arrow::Schema>();
  schema->fields = {arrow::field("d", dict->type)};
  const auto batch = arrow::make_batch(schema, {dict}, 5).value();
  const std::string d[] = {"d"};
  auto ix = index_groups(batch, d, "test");
  ASSERT_TRUE(ix.ok());
  EXPECT_EQ(ix.value().row_group, (std::vector<uint32_t>{1, 2, 1, 0, 0}));
  // The key field has the type of the decoded values, not the dictionary type.
  EXPECT_EQ(ix.value().fields[0].type.id, TypeId::Utf8);
}

TEST(Relational, TakeNestedLayouts) {
  // List<Int32> [[1, 2], null, [3]] and a struct {a: Int64, b: Utf8} around it.
  auto list = std::make_shared<arrow::ArrayData>();
  list->type = arrow::list_of(TypeId::List, arrow::field("item", arrow::make_type(TypeId::Int32)));
  list->length = 3;
  list->null_count = 1;
  // Validity bits are read from the lowest up, so 0b101 makes row 1 null. The second buffer holds
  // the little-endian 32-bit offsets 0, 2, 2, 3.
  list->buffers = {arrow::make_buffer({0b101}), arrow::make_buffer({0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0})};
  list->children = {arrow::make_primitive<int32_t>(arrow::make_type(TypeId::Int32), {1, 2, 3})};
  auto taken = arrow::take(list, std::vector<int64_t>{2, 0, 1, 0});
  ASSERT_TRUE(taken.ok()) << taken.error();
  const ArrayRef& t = taken.value();
  EXPECT_EQ(t->length, 4);
  EXPECT_EQ(t->null_count, 1);
  EXPECT_FALSE(t->is_valid(2));
  // Taking rows 2, 0, 1, 0 gives [3], [1, 2], null, [1, 2]. A list taken twice has its items
  // copied twice, and the null adds none: 1 + 2 + 0 + 2 = 5.
  EXPECT_EQ(t->children[0]->length, 5);
  std::vector<int32_t> items;
  for (int64_t i = 0; i < 5; ++i) items.push_back(t->children[0]->value<int32_t>(i));
  EXPECT_EQ(items, (std::vector<int32_t>{3, 1, 2, 1, 2}));

  auto st = std::make_shared<arrow::ArrayData>();
  st->type = arrow::struct_of({arrow::field("a", arrow::make_type(TypeId::Int64)), arrow::field("l", list->type)});
  st->length = 2;
  // The offset belongs to the struct alone, and the children keep all their rows. Taking 1 and 0
  // must therefore read child rows 2 and 1, which hold 9 and 8 and, in the list child, a valid
  // entry and the null.
  st->offset = 1;  // rows 1 and 2 of the children
  // An empty validity buffer means that no row is null.
  st->buffers = {arrow::Buffer{}};
  st->children = {arrow::make_primitive<int64_t>(arrow::make_type(TypeId::Int64), {7, 8, 9}), list};
  auto s2 = arrow::take(st, std::vector<int64_t>{1, 0});
  ASSERT_TRUE(s2.ok()) << s2.error();
  EXPECT_EQ(s2.value()->children[0]->value<int64_t>(0), 9);
  EXPECT_EQ(s2.value()->children[0]->value<int64_t>(1), 8);
  EXPECT_TRUE(s2.value()->children[1]->is_valid(0));
  EXPECT_FALSE(s2.value()->children[1]->is_valid(1));

  auto fsl = std::make_shared<arrow::ArrayData>();
  fsl->type = arrow::fixed_size_list(arrow::field("item", arrow::make_type(TypeId::Float64)), 2);
  fsl->length = 2;
  fsl->buffers = {arrow::Buffer{}};
  fsl->children = {arrow::make_primitive<double>(arrow::make_type(TypeId::Float64), {1.0, 2.0, 3.0, 4.0})};
  auto f2 = arrow::take(fsl, std::vector<int64_t>{1});
  ASSERT_TRUE(f2.ok());
  // A fixed-size list has no offsets: list 1 starts at item 1 * 2, so the taken items are 3 and 4.
  EXPECT_EQ(f2.value()->children[0]->value<double>(1), 4.0);
}

}  // namespace
}  // namespace tvx::transform
