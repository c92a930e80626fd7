/*
 * Checks how Arrow columns are read as numbers, labels, extents and category texts, and which
 * error comes back when a name or type cannot be read. Small builders turn literal vectors into
 * arrays and batches, so a case runs from literal to array to batch to reader and is then compared
 * with a literal again. Some tests repeat the read on an array passed through round_trip and hold
 * it to the same expectation. Errors are compared as whole strings, so rewording a message in the
 * library means changing it here too. The memo test is the one that depends on object lifetimes
 * and on repeated reads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "arrow/categories.hpp"
#include "arrow/columns.hpp"
#include "arrow/number_text.hpp"
#include "helpers.hpp"

using namespace tvx::arrow;
using tvx::arrow::testing::round_trip;

namespace {

// NaN compares unequal even to itself, so expectations that hold it need expect_f64s or a
// comparison of texts, not a plain EXPECT_EQ on numbers.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Takes each field's type from its array, so schema and data cannot disagree. Names are passed on
// as given, duplicates included; the lookup test relies on that.
RecordBatch batch_of(std::vector<std::pair<std::string, ArrayRef>> cols) {
  auto s = std::make_shared<Schema>();
  std::vector<ArrayRef> arrays;
  for (auto& [name, a] : cols) {
    s->fields.push_back(field(name, a->type));
    arrays.push_back(a);
  }
  // The first array sets the row count for the whole batch, so callers pass arrays of equal
  // length; with no columns the count is 0.
  int64_t rows = arrays.empty() ? 0 : arrays[0]->length;
  return make_batch(s, arrays, rows).value();
}

// The fixed name "c" is also the default of f64_err and the name that the expected messages quote.
RecordBatch one(ArrayRef a) { return batch_of({{"c", std::move(a)}}); }

ArrayRef f64(std::vector<std::optional<double>> v) {
  return make_primitive<double>(make_type(TypeId::Float64), v);
}

// T is the storage type and t the logical one, and nothing here ties them together: Date32 goes
// with int32_t, timestamps and durations with int64_t, Float16 with the raw bits in a uint16_t.
// The caller has to pick a T of the right width.
template <class T>
ArrayRef prim(DataType t, std::vector<std::optional<T>> v) {
  return make_primitive<T>(std::move(t), v);
}

// A null can enter in two ways: as a null index, or as a valid index that points at a null entry
// of values. Both must read as a null row.
ArrayRef string_dict(const std::vector<std::optional<int32_t>>& idx,
                     const std::vector<std::optional<std::string>>& values, TypeId vt) {
  auto ix = prim<int32_t>(make_type(TypeId::Int32), idx);
  // The copy brings along the indices, length and nulls of ix; after that just the type and the
  // dictionary need setting.
  auto d = std::make_shared<ArrayData>(*ix);
  d->type = dictionary(make_type(TypeId::Int32), make_type(vt));
  d->dictionary = make_strings(values, vt);
  return d;
}

// Folds success into "ok", so one string comparison covers both a wrong message and a read that
// unexpectedly succeeded.
std::string f64_err(const RecordBatch& b, const char* name = "c") {
  auto r = column_as_f64(b, name);
  return r.ok() ? "ok" : r.error().text();
}

// Compares element by element because vectors holding NaN would never be equal. Values must match
// exactly, with no tolerance, though -0.0 and 0.0 count as equal. A failed ASSERT leaves this
// helper only; the calling test carries on.
void expect_f64s(const OptF64s& got, const OptF64s& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].has_value(), want[i].has_value()) << i;
    if (!got[i]) continue;
    // NaN is matched by kind, not by bits: any NaN satisfies an expected NaN.
    if (std::isnan(*want[i]))
      EXPECT_TRUE(std::isnan(*got[i])) << i;
    else
      EXPECT_EQ(*got[i], *want[i]) << i;
  }
}

}  // namespace

// The texts never use an exponent, however large or small the number, and negative zero loses its
// sign.
TEST(NumberText, Forms) {
  const std::pair<double, std::string> cases[] = {
      {1.0, "1"},
      {-3.0, "-3"},
      {-0.0, "0"},
      {0.5, "0.5"},
      {2.5, "2.5"},
      {-7.0, "-7"},
      {1e15, "1000000000000000"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854775808.0, "9223372036854776000"},  // shortest digits, then zeros
      {static_cast<double>(0.1f), "0.10000000149011612"},
  };
  for (const auto& [v, s] : cases) EXPECT_EQ(number_text(v), s) << s;
  // 1e-300 has its single 1 at the 300th decimal place, hence 299 zeros between the point and the
  // digit.
  EXPECT_EQ(number_text(1e-300), "0." + std::string(299, '0') + "1");
  // the smallest subnormal fits the buffer
  EXPECT_EQ(number_text(5e-324).substr(0, 6), "0.0000");
}

// Name lookup is exact and case-sensitive, and an unknown name is reported differently from a
// known column of an unreadable type.
TEST(ColumnAsF64, LookupAndErrors) {
  // Two columns share the name "x" with different values, 1.0 and 2.0, so the value read shows
  // which of them was picked.
  auto b = batch_of({{"x", f64({1.0})}, {"x", f64({2.0})}, {"flag", make_bool({true})}});
  EXPECT_EQ(f64_err(b, "nope"), "unknown column 'nope' referenced by an encoding");
  EXPECT_EQ(f64_err(b, "X"), "unknown column 'X' referenced by an encoding");
  EXPECT_EQ(column_as_f64(b, "x").value()[0], 1.0);  // the first of two equal names
  // The kind and dtype are checked apart from the text, since callers can branch on those fields
  // without parsing the message.
  auto e = column_as_f64(b, "flag").error();
  EXPECT_EQ(e.kind, ColumnError::UnsupportedDtype);
  EXPECT_EQ(e.dtype, "Boolean");
  EXPECT_EQ(e.text(), "column 'flag' has unsupported dtype: Boolean");
  // The 1 is a raw 16-bit pattern; its value does not matter, because the column is refused for
  // its type.
  EXPECT_EQ(f64_err(one(prim<uint16_t>(make_type(TypeId::Float16), {1}))),
            "column 'c' has unsupported dtype: Float16");
  // Where a cast would make the column readable, the hint follows the plain message after a
  // semicolon. Float16 above gets no hint.
  EXPECT_EQ(f64_err(one(prim<int32_t>(time32(TimeUnit::Second), {1}))),
            "column 'c' has unsupported dtype: Time32(Second)"
            "; a time of day reads as numbers once cast to a count of its unit since midnight: pc.cast(col, pa.int32()) in pyarrow");
  EXPECT_EQ(f64_err(one(make_strings({"a"}))), "column 'c' has unsupported dtype: Utf8");
}

// Timestamps and dates come out in milliseconds but durations in nanoseconds: 2 seconds give
// 2000.0 as a timestamp and 2e9 as a duration. Finer units keep their fraction, so 2500
// microseconds become 2.5. Integers beyond 2^53 round to the nearest double: 2^53 + 1 reads as
// 9007199254740992.0 and UINT64_MAX as 2^64.
TEST(ColumnAsF64, Conversions) {
  struct Case {
    ArrayRef array;
    OptF64s want;
  };
  const Case cases[] = {
      {f64({1.5, std::nullopt, kNaN}), {1.5, std::nullopt, kNaN}},
      {prim<int64_t>(make_type(TypeId::Int64), {(int64_t{1} << 53) + 1}), {9007199254740992.0}},
      {prim<uint64_t>(make_type(TypeId::UInt64), {UINT64_MAX}), {18446744073709551616.0}},
      {prim<int8_t>(make_type(TypeId::Int8), {-128, std::nullopt}), {-128.0, std::nullopt}},
      {prim<float>(make_type(TypeId::Float32), {0.1f}), {static_cast<double>(0.1f)}},
      {prim<int32_t>(make_type(TypeId::Date32), {1, -1}), {86400000.0, -86400000.0}},
      {prim<int64_t>(make_type(TypeId::Date64), {1500}), {1500.0}},
      // timestamps of every unit come out in epoch milliseconds
      {prim<int64_t>(timestamp(TimeUnit::Second), {2}), {2000.0}},
      {prim<int64_t>(timestamp(TimeUnit::Millisecond, "UTC"), {2}), {2.0}},
      {prim<int64_t>(timestamp(TimeUnit::Microsecond), {2500}), {2.5}},
      {prim<int64_t>(timestamp(TimeUnit::Nanosecond), {3000000}), {3.0}},
      {prim<int64_t>(duration(TimeUnit::Second), {2}), {2e9}},
      {prim<int64_t>(duration(TimeUnit::Millisecond), {2}), {2e6}},
      {prim<int64_t>(duration(TimeUnit::Microsecond), {2}), {2000.0}},
      {prim<int64_t>(duration(TimeUnit::Nanosecond), {2}), {2.0}},
      {prim<int32_t>(make_type(TypeId::Int32), {}), {}},
  };
  for (const Case& c : cases) {
    // Names the column type in any failure below, as the loop itself would not show which case
    // broke.
    SCOPED_TRACE(type_text(c.array->type));
    auto r = column_as_f64(one(c.array), "c");
    ASSERT_TRUE(r.ok());
    expect_f64s(r.value(), c.want);
    // The same array after round_trip must give the same numbers, so the reader cannot depend on
    // how the array was built.
    expect_f64s(column_as_f64(one(round_trip(c.array)), "c").value(), c.want);
  }
}

// These collectors take an array directly, without a batch or a name. The raw one ignores the
// unit, so a timestamp of 2 milliseconds is simply 2.0, while collect_millis_as_nanos scales by a
// million.
TEST(Collectors, RawForms) {
  expect_f64s(collect_i64_as_f64_options(*prim<int64_t>(timestamp(TimeUnit::Millisecond), {2})),
              {2.0});
  expect_f64s(collect_i64_as_f64_options(*prim<int64_t>(make_type(TypeId::Int64),
                                                        {(int64_t{1} << 53) + 1})),
              {9007199254740992.0});
  expect_f64s(collect_millis_as_nanos(*prim<int64_t>(duration(TimeUnit::Millisecond), {2})),
              {2e6});
  // Labels are formed from the integer itself. Going through a double would give
  // 18446744073709551616, one too many.
  EXPECT_EQ(collect_u64_labels(*prim<uint64_t>(make_type(TypeId::UInt64), {UINT64_MAX}))[0],
            "18446744073709551615");
  EXPECT_EQ(collect_i8_labels(*prim<int8_t>(make_type(TypeId::Int8), {-128}))[0], "-128");
  EXPECT_EQ(collect_bool_labels(*make_bool({true, std::nullopt})),
            (OptStrings{"true", std::nullopt}));
  EXPECT_EQ(collect_f64_labels(*f64({3.0, -0.0, 2.5, std::nullopt})),
            (OptStrings{"3", "0", "2.5", std::nullopt}));
  // A float label shows the value widened to double, so 0.1f keeps the digits that a double 0.1
  // would not have.
  EXPECT_EQ(collect_f32_labels(*prim<float>(make_type(TypeId::Float32), {0.1f, 7.0f})),
            (OptStrings{"0.10000000149011612", "7"}));
  EXPECT_EQ(collect_f64_labels(*f64({-9223372036854775808.0}))[0], "-9223372036854775808");
  EXPECT_TRUE(collect_f64_labels(*f64({})).empty());
  EXPECT_EQ(depth_table_name(3), "depth_3");
  // The call with a prefix yields a function from depth to name, which is why it is called twice
  // in a row.
  EXPECT_EQ(named_depth_table_name("lv")(3), "lv_depth_3");
}

// Nulls, NaN and both infinities are skipped. If nothing is left the result is (inf, -inf), which
// is still a success: taking min and max with any other extent leaves that one unchanged.
TEST(NumericExtent, Cases) {
  auto ext = [](ArrayRef a) { return array_numeric_extent(*a); };
  using P = std::pair<double, double>;
  EXPECT_EQ(ext(f64({kNaN, kInf, 3.0, std::nullopt, -2.0})).value(), P(-2.0, 3.0));
  EXPECT_EQ(ext(f64({kNaN, kNaN})).value(), P(kInf, -kInf));
  EXPECT_EQ(ext(f64({std::nullopt})).value(), P(kInf, -kInf));
  // no value: no extent, whatever the type (not the type's extremes)
  EXPECT_EQ(ext(prim<int8_t>(make_type(TypeId::Int8), {})).value(), P(kInf, -kInf));
  EXPECT_EQ(ext(prim<uint32_t>(make_type(TypeId::UInt32), {})).value(), P(kInf, -kInf));
  EXPECT_EQ(ext(prim<int64_t>(make_type(TypeId::Int64), {std::nullopt})).value(), P(kInf, -kInf));
  EXPECT_EQ(ext(prim<uint64_t>(make_type(TypeId::UInt64), {})).value(), P(kInf, -kInf));
  // The -inf must not become the minimum; the finite values 1.5 and 0.25 alone decide.
  EXPECT_EQ(ext(prim<float>(make_type(TypeId::Float32), {1.5f, -kInf, 0.25f})).value(),
            P(0.25, 1.5));
  EXPECT_EQ(ext(prim<int32_t>(make_type(TypeId::Int32), {5, std::nullopt, -3})).value(),
            P(-3.0, 5.0));
  // times in epoch milliseconds, dates too
  EXPECT_EQ(ext(prim<int64_t>(timestamp(TimeUnit::Nanosecond), {4000000, 1000000})).value(),
            P(1.0, 4.0));
  EXPECT_EQ(ext(prim<int64_t>(timestamp(TimeUnit::Second), {3, 1})).value(), P(1000.0, 3000.0));
  EXPECT_EQ(ext(prim<int64_t>(timestamp(TimeUnit::Microsecond), {1500})).value(), P(1.5, 1.5));
  // Days are scaled to milliseconds: -1 gives -86400000 and 2 gives 172800000. The input is in
  // descending order, so the result also shows that the pair is sorted.
  EXPECT_EQ(ext(prim<int32_t>(make_type(TypeId::Date32), {2, -1})).value(),
            P(-86400000.0, 172800000.0));
  EXPECT_EQ(ext(prim<int64_t>(make_type(TypeId::Date64), {1500})).value(), P(1500.0, 1500.0));
  // Durations are refused here although column_as_f64 converts them. The error is a bare string
  // without a column name, since the function sees just the array.
  EXPECT_EQ(ext(prim<int64_t>(duration(TimeUnit::Second), {1})).error(),
            "unsupported column dtype: Duration(Second)");
  EXPECT_EQ(ext(prim<uint16_t>(make_type(TypeId::Float16), {1})).error(),
            "unsupported column dtype: Float16");
  EXPECT_EQ(ext(make_strings({"a"}, TypeId::LargeUtf8)).error(),
            "unsupported column dtype: LargeUtf8");
}

// One logical column in five encodings. Every reader must give the same answer for each, so a
// reader that handles plain text but misses views or dictionaries fails here.
TEST(TextReaders, StringKinds) {
  const std::vector<std::optional<std::string>> vals = {"b", "a", "b", "", std::nullopt};
  // The two dictionary cases differ in where the null sits: the first has a null index, the second
  // a valid index 3 that points at a null entry.
  const ArrayRef cols[] = {
      make_strings(vals, TypeId::Utf8),
      make_strings(vals, TypeId::LargeUtf8),
      make_strings(vals, TypeId::Utf8View),
      string_dict({0, 1, 0, 2, std::nullopt}, {"b", "a", ""}, TypeId::Utf8),
      string_dict({0, 1, 0, 2, 3}, {"b", "a", "", std::nullopt}, TypeId::Utf8View),
  };
  for (const ArrayRef& a : cols) {
    SCOPED_TRACE(type_text(a->type));
    for (const RecordBatch& b : std::vector<RecordBatch>{one(a), one(round_trip(a))}) {
      EXPECT_EQ(column_as_strings(b, "c").value(), vals);
      EXPECT_EQ(column_as_category_strings(b, "c").value(), vals);
      // Distinct texts keep the order of first appearance, "b" before "a". Null is left out, while
      // the empty string counts as a value.
      EXPECT_EQ(column_distinct_strings(b, "c").value(), (std::vector<std::string>{"b", "a", ""}));
      // Here null becomes the literal text "null", so the result has no optionals and a real
      // "null" text would look the same.
      EXPECT_EQ(column_as_category_strings_or_null(b, "c").value(),
                (std::vector<std::string>{"b", "a", "b", "", "null"}));
    }
  }
}

// Under a memo a column is read once, and never taken for another: neither one alive beside it
// nor one made after it was freed (which may well sit at its address).
TEST(CategoryMemo, ColumnsAreKnownByIdentity) {
  // Both memos live until the end of the test, so every read below happens while one is in force.
  const CategoryMemo outer;
  const CategoryMemo inner;  // leaves the outer one in use
  const ArrayRef a = make_strings({"x", "y", "x"}, TypeId::Utf8);
  const ArrayRef b = make_strings({"y", "z", "z"}, TypeId::Utf8);
  // The second pass repeats the reads once the memo has seen both columns; a and b have equal
  // length and share "y", so mixing them up would show in the labels.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(category_codes_of_column(a).labels, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(column_distinct_strings(one(b), "c").value(), (std::vector<std::string>{"y", "z"}));
    // The batch wraps the same array a, reaching it by another route than the direct call above.
    // Codes are positions in the labels: x, y, x gives 0, 1, 0.
    const CategoryCodes codes = column_as_category_codes(one(a), "c").value();
    EXPECT_EQ(std::vector<int32_t>(codes.codes.begin(), codes.codes.end()), (std::vector<int32_t>{0, 1, 0}));
  }
  // Each round has its own text, t0 to t19, so an answer left over from an earlier column would
  // show the wrong label.
  for (int round = 0; round < 20; ++round) {
    const std::string text = "t" + std::to_string(round);
    ArrayRef c = make_strings({text, "u"}, TypeId::Utf8);
    EXPECT_EQ(category_codes_of_column(c).labels, (std::vector<std::string>{text, "u"}));
    c.reset();  // freed: the next round's column may sit where it was
  }
}

TEST(TextReaders, ValueTexts) {
  auto b = one(make_bool({true, std::nullopt, false, true}));
  EXPECT_EQ(column_distinct_strings(b, "c").value(), (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(column_as_category_strings(b, "c").value(),
            (OptStrings{"true", std::nullopt, "false", "true"}));
  EXPECT_EQ(column_as_category_strings_or_null(b, "c").value(),
            (std::vector<std::string>{"true", "null", "false", "true"}));
  // Equal numbers give one text: -0.0 and 0.0 merge into "0", and the two NaNs into one "NaN".
  auto f = one(f64({1.0, 1.5, kNaN, -0.0, 0.0, 1e20, kNaN}));
  EXPECT_EQ(column_distinct_strings(f, "c").value(),
            (std::vector<std::string>{"0", "1", "1.5", "100000000000000000000", "NaN"}));  // (ascending, NaN last)
  auto g = one(f64({2.5, -7.0, 1e15, kInf}));
  EXPECT_EQ(column_as_category_strings(g, "c").value(),
            (OptStrings{"2.5", "-7", "1000000000000000", "inf"}));
  EXPECT_EQ(column_as_category_strings(one(prim<int8_t>(make_type(TypeId::Int8), {-128})), "c")
                .value()[0],
            "-128");
  EXPECT_EQ(
      column_as_category_strings(one(prim<uint64_t>(make_type(TypeId::UInt64), {UINT64_MAX})), "c")
          .value()[0],
      "18446744073709551615");
  EXPECT_EQ(column_as_category_strings(one(prim<int32_t>(make_type(TypeId::Int32), {-5})), "c")
                .value()[0],
            "-5");
  // A column of nulls has no distinct texts, yet the row readers still return one entry per row.
  auto nulls = one(f64({std::nullopt, std::nullopt}));
  EXPECT_TRUE(column_distinct_strings(nulls, "c").value().empty());
  EXPECT_EQ(column_as_category_strings(nulls, "c").value(), (OptStrings{std::nullopt, std::nullopt}));
  EXPECT_EQ(column_as_category_strings_or_null(nulls, "c").value(),
            (std::vector<std::string>{"null", "null"}));
  // Zero rows are a success with an empty result, not an error.
  auto empty = one(make_strings({}));
  EXPECT_TRUE(column_as_strings(empty, "c").value().empty());
  EXPECT_TRUE(column_distinct_strings(empty, "c").value().empty());
  EXPECT_TRUE(column_as_category_strings(empty, "c").value().empty());
  EXPECT_TRUE(column_as_category_strings_or_null(empty, "c").value().empty());
}

// The readers return different value types, so the lambda is generic and reduces any result to its
// error text or "ok".
TEST(TextReaders, Errors) {
  auto text = [](auto r) { return r.ok() ? std::string("ok") : r.error().text(); };
  auto d = one(prim<int32_t>(make_type(TypeId::Date32), {1}));
  EXPECT_EQ(text(column_as_strings(d, "c")),
            "column 'c' has unsupported dtype: Date32 (expected Utf8)");
  EXPECT_EQ(text(column_as_strings(one(f64({1.0})), "c")),
            "column 'c' has unsupported dtype: Float64 (expected Utf8)");
  auto span = one(prim<int64_t>(duration(TimeUnit::Second), {1}));
  // Distinct reading appends the cast hint after a semicolon, while the two category readers put a
  // differently worded one inside the parentheses.
  EXPECT_EQ(text(column_distinct_strings(span, "c")),
            "column 'c' has unsupported dtype: Duration(Second) (cannot enumerate distinct values)"
            "; a duration reads as numbers once cast: pc.cast(col, pa.int64()) in pyarrow (a count of its unit), or .dt.total_seconds() in pandas");
  EXPECT_EQ(text(column_as_category_strings(span, "c")),
            "column 'c' has unsupported dtype: Duration(Second) (its values have no category text: a duration reads "
            "as categories once cast to texts: pc.cast(col, pa.string()) in pyarrow)");
  EXPECT_EQ(text(column_as_category_strings_or_null(span, "c")),
            "column 'c' has unsupported dtype: Duration(Second) (its values have no category text: a duration reads "
            "as categories once cast to texts: pc.cast(col, pa.string()) in pyarrow)");
  auto clock = one(prim<int32_t>(time32(TimeUnit::Millisecond), {1}));
  EXPECT_EQ(text(column_distinct_strings(clock, "c")),
            "column 'c' has unsupported dtype: Time32(Millisecond) (cannot enumerate distinct values)"
            "; a time of day reads as numbers once cast to a count of its unit since midnight: pc.cast(col, pa.int32()) in pyarrow");
  auto h = one(prim<uint16_t>(make_type(TypeId::Float16), {1}));
  EXPECT_EQ(text(column_as_category_strings(h, "c")),
            "column 'c' has unsupported dtype: Float16 (its values have no category text)");
  // a dictionary over numbers is not text
  auto ix = prim<int32_t>(make_type(TypeId::Int32), {0});
  // Reuses the index array with a dictionary type over Int64. The message must name both the index
  // and the value type, since the index type alone is acceptable.
  auto nd = std::make_shared<ArrayData>(*ix);
  nd->type = dictionary(make_type(TypeId::Int32), make_type(TypeId::Int64));
  nd->dictionary = prim<int64_t>(make_type(TypeId::Int64), {4});
  EXPECT_EQ(text(column_distinct_strings(one(nd), "c")),
            "column 'c' has unsupported dtype: Dictionary(Int32, Int64) (cannot enumerate distinct "
            "values)");
  // d is a Date32 column that column_as_strings would refuse, so getting the unknown-name message
  // shows that the name is settled before any type is judged.
  for (auto r : {text(column_as_strings(d, "zz")), text(column_distinct_strings(d, "zz")),
                 text(column_as_category_strings(d, "zz")),
                 text(column_as_category_strings_or_null(d, "zz"))})
    EXPECT_EQ(r, "unknown column 'zz' referenced by an encoding");
}
