/*
 * Checks the keys that rows are grouped by, their order, and their conversion back into columns,
 * then the array operations concat, take, filter and cast. The key tests read each row with
 * group_key_value_at, sort or compare the keys, and write them out with
 * materialize_group_key_column. The order of keys matters as much as equality, since a sorted map
 * of keys gives the groups their order. Most refusals come back as error results compared by their
 * full text; a key of the wrong kind for its output type throws a Panic instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "arrow/columns.hpp"
#include "arrow/compute.hpp"
#include "arrow/group_key.hpp"
#include "helpers.hpp"

using namespace tvx::arrow;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The storage type T is chosen apart from the logical type t, so the caller must pair them by
// width, such as int32_t with Date32 or int64_t with a timestamp.
template <class T>
ArrayRef prim(DataType t, std::vector<std::optional<T>> v) {
  return make_primitive<T>(std::move(t), v);
}

// Distinct keys of one column in key order.
std::vector<KeyValue> groups_of(const ArrayData& a) {
  // The map sorts and merges with KeyValue's own comparison, so the returned order is the very
  // thing under test. Null is a key like any other and gets its own entry.
  std::map<KeyValue, int> m;
  // The optional is dereferenced unchecked: the column must be of a type that has keys. For a
  // Duration or Float16 column group_key_value_at returns nothing.
  for (int64_t i = 0; i < a.length; ++i) m[*group_key_value_at(a, i)]++;
  std::vector<KeyValue> out;
  for (auto& [k, n] : m) out.push_back(k);
  return out;
}

std::vector<std::string> texts(const std::vector<KeyValue>& ks) {
  std::vector<std::string> out;
  for (auto& k : ks) out.push_back(k.debug_text());
  return out;
}

// Spells out the expected text of a float key, which prints the 64-bit pattern as a decimal
// number. That makes visible what a printed value could hide, such as the sign of zero.
std::string bits(double v) { return "Float(" + std::to_string(std::bit_cast<uint64_t>(v)) + ")"; }

// Reads a column to keys and writes the distinct keys back.
ArrayRef round_trip_keys(const ArrayRef& a) {
  // Makes one single-part key per row, in row order and with repeats kept, so row i of the output
  // can be compared with row i of the input.
  std::vector<GroupKey> keys;
  for (int64_t i = 0; i < a->length; ++i) keys.push_back({*group_key_value_at(*a, i)});
  // The 0 selects the first part of each key, the only one here. The input's type is requested as
  // the output type.
  return materialize_group_key_column(keys, 0, a->type).value();
}

}  // namespace

// Nine rows give seven keys: -0.0 joins 0.0, and both NaNs fall into one key whatever their sign.
// Null comes first, then -inf up to inf, then NaN. Sorting by the raw bits would not do, since
// negative numbers have the top bit set and would land after the positive ones.
TEST(GroupKey, FloatKeysOrderNumericallyWithNaNLast) {
  auto a = prim<double>(make_type(TypeId::Float64),
                        {-1.0, 2.0, -0.0, 0.0, kNaN, -kNaN, std::nullopt, kInf, -kInf});
  EXPECT_EQ(texts(groups_of(*a)),
            (std::vector<std::string>{"Null", bits(-kInf), bits(-1.0), bits(0.0), bits(2.0),
                                      bits(kInf), "Float(9221120237041090560)"}));
  EXPECT_EQ(KeyValue::from_f64(1.0).debug_text(), "Float(4607182418800017408)");
  EXPECT_EQ(KeyValue::from_f64(-0.0), KeyValue::from_f64(0.0));
  // The bits are checked because -0.0 == 0.0 holds for doubles anyway; zero bits show that the
  // sign was really dropped.
  EXPECT_EQ(KeyValue::from_f64(-0.0).bits, 0u);
  // Float32 0.1: the widened double, and the Float32 output column gives back 0.1f
  auto f = prim<float>(make_type(TypeId::Float32), {0.1f});
  EXPECT_EQ(group_key_value_at(*f, 0)->as_f64(), static_cast<double>(0.1f));
  // Widening a float to double is exact, so narrowing the key again returns precisely 0.1f.
  EXPECT_EQ(round_trip_keys(f)->value<float>(0), 0.1f);
}

TEST(GroupKey, OrdersAndTexts) {
  auto i32 = prim<int32_t>(make_type(TypeId::Int32), {3, -5});
  EXPECT_EQ(texts(groups_of(*i32)), (std::vector<std::string>{"Int(-5)", "Int(3)"}));
  // 2^63 has the top bit set; compared as a signed number it would be negative and sort before 1.
  auto u64 = prim<uint64_t>(make_type(TypeId::UInt64), {uint64_t{1} << 63, 1});
  EXPECT_EQ(texts(groups_of(*u64)),
            (std::vector<std::string>{"UInt(1)", "UInt(9223372036854775808)"}));
  // Texts sort by their bytes, not by any language's alphabet: the empty text, then "B" (66), then
  // "a" (97), then "ab", which extends "a".
  auto s = make_strings({"a", "B", "ab", ""});
  EXPECT_EQ(texts(groups_of(*s)),
            (std::vector<std::string>{"Str(\"\")", "Str(\"B\")", "Str(\"a\")", "Str(\"ab\")"}));
  auto b = make_bool({true, false});
  EXPECT_EQ(texts(groups_of(*b)), (std::vector<std::string>{"Bool(0)", "Bool(1)"}));
  // Keys of different kinds never compare by value. The kinds rank Null, Str, Float, Int, UInt,
  // Bool, and each check sets a high value of one kind against a low value of the next: INT64_MAX
  // still comes before an unsigned 0.
  EXPECT_LT(KeyValue::null(), KeyValue::from_str(""));
  EXPECT_LT(KeyValue::from_str("z"), KeyValue::from_f64(-kInf));
  EXPECT_LT(KeyValue::from_f64(kNaN), KeyValue::from_i64(INT64_MIN));
  EXPECT_LT(KeyValue::from_i64(INT64_MAX), KeyValue::from_u64(0));
  EXPECT_LT(KeyValue::from_u64(UINT64_MAX), KeyValue::from_bool(false));
  // Number parts compare as numbers, so 2 precedes 10; as texts "10" would come first.
  GroupKey a2{KeyValue::from_str("a"), KeyValue::from_i64(2)};
  GroupKey a10{KeyValue::from_str("a"), KeyValue::from_i64(10)};
  EXPECT_LT(a2, a10);
  // The first part decides: Null is below "x" even though the second parts, 5 and 1, point the
  // other way.
  GroupKey n5{KeyValue::null(), KeyValue::from_i64(5)};
  GroupKey x1{KeyValue::from_str("x"), KeyValue::from_i64(1)};
  EXPECT_LT(n5, x1);
  // A key that is a prefix of another sorts before it.
  EXPECT_LT(GroupKey{KeyValue::from_str("a")}, a2);
  // Quotes, backslashes, tabs, line ends and the zero byte are escaped. The zero byte needs an
  // explicit length of 1, as a C string literal would end there.
  EXPECT_EQ(KeyValue::from_str("q\"\\\t\n\r").debug_text() + KeyValue::from_str(std::string(1, '\0')).debug_text(),
            "Str(\"q\\\"\\\\\\t\\n\\r\")Str(\"\\0\")");
  // The bytes cc 81 encode the combining accent U+0301, which is escaped by its code point, as is
  // the control character 1. The precomposed letter checked next stays as it is.
  EXPECT_EQ(KeyValue::from_str("e\xcc\x81\x01").debug_text(), "Str(\"e\\u{301}\\u{1}\")");
  EXPECT_EQ(KeyValue::from_str("\xc3\xa9").debug_text(), "Str(\"\xc3\xa9\")");
}

TEST(GroupKey, StringKindsAndUnsupported) {
  // A string view stores up to 12 bytes in place and keeps longer texts in a separate buffer; "x"
  // and the 25-byte text cover both layouts.
  auto view = make_strings({"x", std::nullopt, "a longer text than twelve"}, TypeId::Utf8View);
  EXPECT_EQ(group_key_value_at(*view, 0)->debug_text(), "Str(\"x\")");
  EXPECT_EQ(group_key_value_at(*view, 1)->debug_text(), "Null");
  // Row 0 has a valid index 1 that points at the null entry, and row 1 has a null index. Both must
  // give the Null key, or one group of nulls would split in two.
  auto ix = prim<int16_t>(make_type(TypeId::Int16), {1, std::nullopt, 0});
  auto d = std::make_shared<ArrayData>(*ix);
  d->type = dictionary(make_type(TypeId::Int16), make_type(TypeId::LargeUtf8));
  d->dictionary = make_strings({"p", std::nullopt}, TypeId::LargeUtf8);
  EXPECT_EQ(group_key_value_at(*d, 0)->debug_text(), "Null");  // a null dictionary value
  EXPECT_EQ(group_key_value_at(*d, 1)->debug_text(), "Null");
  EXPECT_EQ(group_key_value_at(*d, 2)->debug_text(), "Str(\"p\")");
  // view and dictionary columns come back as plain Utf8
  for (ArrayRef a : {view, ArrayRef(d)}) {
    ArrayRef out = round_trip_keys(a);
    EXPECT_EQ(out->type.id, TypeId::Utf8);
    // The types differ by design, so the two columns are compared through column_as_strings, which
    // reads either layout to the same optional texts.
    EXPECT_EQ(column_as_strings(
                  make_batch(std::make_shared<Schema>(Schema{{field("c", out->type)}, {}}), {out},
                             out->length)
                      .value(),
                  "c")
                  .value(),
              column_as_strings(make_batch(std::make_shared<Schema>(Schema{{field("c", a->type)}, {}}),
                                           {a}, a->length)
                                    .value(),
                                "c")
                  .value());
  }
  // An unsupported type gives no key at all, even in a null row. An empty optional thus means that
  // the type cannot be grouped, not that the value is null.
  const ArrayRef none[] = {prim<int64_t>(duration(TimeUnit::Second), {1, std::nullopt}),
                           prim<uint16_t>(make_type(TypeId::Float16), {1, std::nullopt})};
  for (const ArrayRef& a : none) {
    EXPECT_FALSE(group_key_value_at(*a, 0).has_value());
    EXPECT_FALSE(group_key_value_at(*a, 1).has_value());
  }
}

TEST(GroupKey, MaterializeOverItsDictionary) {
  // keys over the dictionary they came from: indices into it, the dictionary and type kept
  DataType t = dictionary(make_type(TypeId::Int8), make_type(TypeId::Utf8));
  // Set so that the check below can tell whether the ordered flag survives; it is not needed for
  // finding the indices.
  t.dict_ordered = true;
  // "M" stands at 1 and 3, null at 2 and "L" at 4. The keys Null, L, M must therefore become a
  // null row, 4 and 1.
  const ArrayRef entries = make_strings({"S", "M", std::nullopt, "M", "L"});
  const std::vector<GroupKey> keys = {{KeyValue::null()}, {KeyValue::from_str("L")}, {KeyValue::from_str("M")}};
  auto out = materialize_group_key_column(keys, 0, t, entries);
  ASSERT_TRUE(out.ok());
  const ArrayData& a = *out.value();
  EXPECT_TRUE(a.type.dict_ordered);
  // Compares the references, so the output must share this very dictionary and not hold an equal
  // copy.
  EXPECT_EQ(a.dictionary, entries);
  EXPECT_TRUE(a.is_null(0));
  EXPECT_EQ(a.dict_index_at(1), 4);
  EXPECT_EQ(a.dict_index_at(2), 1);  // the first entry of that text
  // A text missing from the dictionary has no index to write, and it is reported as an error
  // instead of being turned into null.
  EXPECT_EQ(materialize_group_key_column({{KeyValue::from_str("XL")}}, 0, t, entries).error(),
            "group_key: key Str(\"XL\") is not in its dictionary");
  // without it, texts
  EXPECT_EQ(materialize_group_key_column(keys, 0, t).value()->type.id, TypeId::Utf8);
}

TEST(GroupKey, MaterializeRoundTripsAndRefuses) {
  // The values sit at the edges of their types, such as -128, 255, INT64_MIN and UINT64_MAX, where
  // a detour through a narrower or signed type would change them.
  const ArrayRef cols[] = {
      prim<int8_t>(make_type(TypeId::Int8), {-128, 127, std::nullopt}),
      prim<int16_t>(make_type(TypeId::Int16), {-3, std::nullopt}),
      prim<int64_t>(make_type(TypeId::Int64), {INT64_MIN}),
      prim<uint8_t>(make_type(TypeId::UInt8), {255}),
      prim<uint32_t>(make_type(TypeId::UInt32), {4000000000u, std::nullopt}),
      prim<uint64_t>(make_type(TypeId::UInt64), {UINT64_MAX}),
      prim<double>(make_type(TypeId::Float64), {1.25, std::nullopt}),
      make_bool({true, std::nullopt, false}),
      make_strings({"a", std::nullopt, ""}),
      make_strings({"a", std::nullopt}, TypeId::LargeUtf8),
      prim<int32_t>(make_type(TypeId::Date32), {-1, std::nullopt, 19000}),
      prim<int64_t>(make_type(TypeId::Date64), {86400000}),
      prim<int64_t>(timestamp(TimeUnit::Nanosecond, "Asia/Tokyo"), {INT64_MIN, 5, std::nullopt}),
  };
  // Type, length, validity and value text are compared row by row, which works for every type in
  // the table without knowing its storage type.
  for (const ArrayRef& a : cols) {
    SCOPED_TRACE(type_text(a->type));
    ArrayRef out = round_trip_keys(a);
    ASSERT_TRUE(type_equals(out->type, a->type));
    ASSERT_EQ(out->length, a->length);
    for (int64_t i = 0; i < a->length; ++i) {
      ASSERT_EQ(out->is_valid(i), a->is_valid(i));
      if (a->is_valid(i)) {
        EXPECT_EQ(value_text_at(*out, i), value_text_at(*a, i));
      }
    }
  }
  // With no keys to look at, the output type must come from the argument alone.
  auto empty = materialize_group_key_column({}, 0, make_type(TypeId::Int16));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value()->length, 0);
  EXPECT_EQ(empty.value()->type.id, TypeId::Int16);
  // The type is refused even though there are no keys, so a bad output type does not go unnoticed
  // on empty input.
  EXPECT_EQ(materialize_group_key_column({}, 0, duration(TimeUnit::Second)).error(),
            "group_key: cannot materialize groupby output for dtype Duration(Second)");
  // Pairs an output type with the message expected when a key of another kind reaches it. This is
  // a panic, not an error result, so it is caught below.
  struct Wrong {
    TypeId id;
    const char* message;
  };
  const Wrong wrong[] = {
      {TypeId::Boolean, "expected KeyValue::Bool or Null for Boolean dtype"},
      {TypeId::Int32, "expected KeyValue::Int or Null for signed-integer dtype"},
      {TypeId::UInt16, "expected KeyValue::UInt or Null for unsigned-integer dtype"},
      {TypeId::Float32, "expected KeyValue::Float or Null for Float32 dtype"},
      {TypeId::Float64, "expected KeyValue::Float or Null for Float64 dtype"},
      {TypeId::Utf8, "expected KeyValue::Str or Null for Utf8 dtype"},
      {TypeId::LargeUtf8, "expected KeyValue::Str or Null for LargeUtf8 dtype"},
      {TypeId::Date32, "expected KeyValue::Int or Null for date or timestamp dtype"},
  };
  for (const Wrong& w : wrong) {
    // a Bool key fits only Boolean; use an Int key there
    GroupKey k{w.id == TypeId::Boolean ? KeyValue::from_i64(1) : KeyValue::from_bool(true)};
    try {
      (void)materialize_group_key_column({k}, 0, make_type(w.id));
      // Reached only if nothing was thrown; without it a missing panic would let the test pass.
      ADD_FAILURE() << "no panic for " << type_id_name(w.id);
    } catch (const tvx::Panic& p) {
      EXPECT_STREQ(p.what(), w.message);
    }
  }
}

// ---------------------------------------------------------------- compute

TEST(Compute, ConcatKinds) {
  struct Case {
    ArrayRef a, b;
  };
  // Both sides of a case have the same type, and most cases put nulls at differing positions, so
  // validity has to be joined as well as values. The cases cover fixed-width values, bits, offsets
  // of both widths, views and raw bytes.
  const Case cases[] = {
      {prim<int32_t>(make_type(TypeId::Int32), {1, std::nullopt}),
       prim<int32_t>(make_type(TypeId::Int32), {3})},
      {prim<double>(make_type(TypeId::Float64), {kNaN}),
       prim<double>(make_type(TypeId::Float64), {std::nullopt, 2.5})},
      {prim<int64_t>(timestamp(TimeUnit::Nanosecond, "UTC"), {1}),
       prim<int64_t>(timestamp(TimeUnit::Nanosecond, "UTC"), {std::nullopt})},
      {make_bool({true, std::nullopt, false}), make_bool({true})},
      {make_strings({"a", std::nullopt}), make_strings({"", "bcd"})},
      {make_strings({"a"}, TypeId::LargeUtf8), make_strings({std::nullopt}, TypeId::LargeUtf8)},
      {make_strings({"long text for a view"}, TypeId::Utf8View),
       make_strings({std::nullopt, "tiny"}, TypeId::Utf8View)},
      {make_strings({"\x89PNG", std::nullopt}, TypeId::Binary), make_strings({"raw"}, TypeId::Binary)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(type_text(c.a->type));
    // A slice over the full length leaves the contents alone but sends the array through slice and
    // round_trip before it is joined with an array built directly.
    ArrayRef sa = slice(c.a, 0, c.a->length);
    auto r = concat({tvx::arrow::testing::round_trip(sa), c.b});
    ASSERT_TRUE(r.ok()) << r.error();
    const ArrayRef& out = r.value();
    ASSERT_EQ(out->length, c.a->length + c.b->length);
    EXPECT_EQ(out->null_count, c.a->null_count + c.b->null_count);
    for (int64_t i = 0; i < out->length; ++i) {
      // Maps an output row to its source: with two rows in a, output row 2 is row 0 of b.
      const ArrayData& src = i < c.a->length ? *c.a : *c.b;
      int64_t j = i < c.a->length ? i : i - c.a->length;
      ASSERT_EQ(out->is_valid(i), src.is_valid(j)) << i;
      if (src.is_valid(j) && has_value_text(src.type)) {
        EXPECT_EQ(value_text_at(*out, i), value_text_at(src, j)) << i;
      }
      // Compares the stored count itself, so a change that the text form might not show is still
      // caught.
      if (src.is_valid(j) && src.type.id == TypeId::Timestamp) {
        EXPECT_EQ(out->value<int64_t>(i), src.value<int64_t>(j));
      }
      // Binary values need not be valid text, as the first byte 0x89 shows, so they are compared
      // as bytes.
      if (src.is_valid(j) && src.type.id == TypeId::Binary) {
        EXPECT_EQ(out->string_at(i), src.string_at(j));
      }
    }
  }
  EXPECT_EQ(concat({prim<int32_t>(make_type(TypeId::Int32), {1}),
                    prim<int64_t>(make_type(TypeId::Int64), {1})})
                .error(),
            "concat: arrays have different types: Int32 and Int64");
  // Relabels an int32 array as a 32-bit decimal. Joining needs only the width of a value, so the
  // stored integer must come through unchanged.
  auto dec = std::make_shared<ArrayData>(*prim<int32_t>(make_type(TypeId::Int32), {1}));
  dec->type = decimal(TypeId::Decimal32, 5, 2);
  auto decs = concat({dec, dec});  // fixed-width values of any width
  ASSERT_TRUE(decs.ok());
  EXPECT_EQ(decs.value()->length, 2);
  EXPECT_EQ(decs.value()->value<int32_t>(1), 1);
  auto list = std::make_shared<ArrayData>();
  list->type = list_of(TypeId::List, field("item", make_type(TypeId::Int32)));
  list->length = 1;
  // The empty first buffer leaves the validity bitmap out. The second holds the int32 offsets 0
  // and 1 as little-endian bytes, which makes one list: [7].
  list->buffers = {Buffer{}, make_buffer({0, 0, 0, 0, 1, 0, 0, 0})};
  list->children = {prim<int32_t>(make_type(TypeId::Int32), {7})};
  // Lists of other arrays: offsets running on, children joined; a list sliced past its first
  // value, and a null list, keep their rows.
  auto list2 = std::make_shared<ArrayData>();
  list2->type = list->type;
  list2->length = 2;
  // Skips the first stored list. The offsets are 0, 2, 3, 3, so the visible rows are [8] and a
  // null one; in the bitmap 0b010, bit 1 marks the first as valid and bit 2 is clear for the
  // second.
  list2->offset = 1;
  list2->null_count = 1;
  list2->buffers = {make_buffer({0b010}), make_buffer({0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0})};
  list2->children = {prim<int32_t>(make_type(TypeId::Int32), {1, 2, 8})};
  auto joined = concat({list, list2});
  ASSERT_TRUE(joined.ok()) << joined.error();
  const ArrayData& lj = *joined.value();
  ASSERT_EQ(lj.length, 3);
  EXPECT_EQ(lj.null_count, 1);
  EXPECT_TRUE(lj.is_valid(0) && lj.is_valid(1) && lj.is_null(2));
  // Three rows need four int32 offsets, 16 bytes. The result 0, 1, 2, 2 starts at zero and runs on
  // across both inputs: list2's offsets 2, 3, 3 are shifted to 1, 2, 2.
  std::vector<int32_t> offsets(4);
  std::memcpy(offsets.data(), lj.buffers[1].data, 16);
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 1, 2, 2}));
  // Two child values, 7 and 8, are left: the 1 and 2 of the list that was sliced away must not be
  // carried over.
  ASSERT_EQ(lj.children[0]->length, 2);
  EXPECT_EQ(lj.children[0]->value<int32_t>(0), 7);
  EXPECT_EQ(lj.children[0]->value<int32_t>(1), 8);
  auto twice = concat({list, list});  // copies of one array are a take
  ASSERT_TRUE(twice.ok()) << twice.error();
  EXPECT_EQ(twice.value()->length, 2);
  // With no arrays there is no type to give the result, so this is an error and not an empty
  // array.
  EXPECT_EQ(concat({}).error(), "concat: no arrays to concatenate");
}

// The two batches use different dictionaries: index 0 means "p" in the first and "r" in the
// second. Joining the indices alone would give wrong texts, so the check reads the texts and
// expects q, p, null, r.
TEST(Compute, ConcatDictionariesAndBatches) {
  auto dict = [](std::vector<std::optional<int8_t>> idx, std::vector<std::optional<std::string>> v) {
    auto ix = prim<int8_t>(make_type(TypeId::Int8), idx);
    auto d = std::make_shared<ArrayData>(*ix);
    d->type = dictionary(make_type(TypeId::Int8), make_type(TypeId::Utf8View));
    d->dictionary = make_strings(v, TypeId::Utf8View);
    return ArrayRef(d);
  };
  auto s = std::make_shared<Schema>();
  s->fields = {field("d", dictionary(make_type(TypeId::Int8), make_type(TypeId::Utf8View))),
               field("x", make_type(TypeId::Int64))};
  auto b1 = make_batch(s, {dict({1, 0}, {"p", "q"}), prim<int64_t>(make_type(TypeId::Int64), {1, 2})}, 2);
  auto b2 = make_batch(s, {dict({std::nullopt, 0}, {"r"}), prim<int64_t>(make_type(TypeId::Int64), {3, 4})}, 2);
  auto r = concat_batches({b1.value(), b2.value()});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().num_rows, 4);
  // The schema is compared by reference: both inputs share s, and the joined batch must hold that
  // same object.
  EXPECT_EQ(r.value().schema, s);
  EXPECT_EQ(column_as_strings(r.value(), "d").value(),
            (OptStrings{"q", "p", std::nullopt, "r"}));
  EXPECT_EQ(column_as_f64(r.value(), "x").value()[3], 4.0);
  EXPECT_EQ(concat_batches({}).error(), "concat_batches: no batches to concatenate");
}

TEST(Compute, TakeFilterCast) {
  auto a = make_strings({"a", std::nullopt, "c"});
  // A null index gives a null row, and so does index 1, which picks a null value. The result is c,
  // null, a, null.
  auto t = take(a, *prim<int32_t>(make_type(TypeId::Int32), {2, std::nullopt, 0, 1}));
  ASSERT_TRUE(t.ok());
  // The overload with plain indices may repeat and reorder rows: {1, 1, 0} over 1.0, 2.0 gives
  // 2.0, 2.0, 1.0.
  EXPECT_EQ(collect_f64_options(*take(prim<double>(make_type(TypeId::Float64), {1.0, 2.0}),
                                      std::vector<int64_t>{1, 1, 0})
                                     .value()),
            (OptF64s{2.0, 2.0, 1.0}));
  OptStrings got;
  for (int64_t i = 0; i < 4; ++i) got.push_back(value_text_at(*t.value(), i));
  EXPECT_EQ(got, (OptStrings{"c", std::nullopt, "a", std::nullopt}));
  // 3 equals the length and is the first index out of range, which pins the bound exactly.
  EXPECT_EQ(take(a, std::vector<int64_t>{3}).error(), "take: index 3 out of bounds for length 3");
  // The largest unsigned index must be reported as it is; read as a signed number it would be -1.
  EXPECT_EQ(take(a, *prim<uint64_t>(make_type(TypeId::UInt64), {UINT64_MAX})).error(),
            "take: index 18446744073709551615 out of bounds for length 3");
  // A null in the mask drops its row just as false does, so 1, 2, 3 becomes 1, 3.
  auto f = filter(prim<int64_t>(make_type(TypeId::Int64), {1, 2, 3}),
                  *make_bool({true, std::nullopt, true}));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.value()->length, 2);
  EXPECT_EQ(f.value()->value<int64_t>(1), 3);
  // A mask of another length is refused; it is not stretched or cut to fit.
  EXPECT_EQ(filter(a, *make_bool({true})).error(),
            "filter: mask length 1 does not match array length 3");
  // The null must survive the change of value width from one byte to eight.
  auto c = cast(prim<int8_t>(make_type(TypeId::Int8), {-3, std::nullopt}), make_type(TypeId::Float64));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(collect_f64_options(*c.value()), (OptF64s{-3.0, std::nullopt}));
  EXPECT_EQ(cast(prim<uint32_t>(make_type(TypeId::UInt32), {7}), make_type(TypeId::Int64))
                .value()
                ->value<int64_t>(0),
            7);
  // The 7 would fit, yet the cast is refused: the pair of types decides, not the values. The same
  // holds for Int32 to UInt64 below, where negative numbers have no counterpart.
  EXPECT_EQ(cast(prim<int64_t>(make_type(TypeId::Int64), {7}), make_type(TypeId::Int32)).error(),
            "cast: unsupported cast from Int64 to Int32");
  EXPECT_EQ(cast(prim<int32_t>(make_type(TypeId::Int32), {7}), make_type(TypeId::UInt64)).error(),
            "cast: unsupported cast from Int32 to UInt64");
}
