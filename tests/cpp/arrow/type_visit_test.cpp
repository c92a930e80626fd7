/*
 * Checks that the type predicates, the width table and the two visitors agree with one another.
 * The first test walks the type ids by number and holds the predicates against the C type that
 * visit_numeric passes to its callback; the other two list types and widths by hand. A visitor's
 * answer is the static type of the tag, so the generic lambdas look at decltype or sizeof and not
 * at its value.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "arrow/type_visit.hpp"

using namespace tvx::arrow;

namespace {

// Covers ids 0 through RunEndEncoded; an id numbered above it would escape the loop below.
constexpr int kTypeIds = static_cast<int>(TypeId::RunEndEncoded) + 1;

// Every type the numeric visitor takes gets the C type of its stored values: the width, the
// signedness and the float-ness the families and the width table give it.
TEST(TypeFamilies, NumericVisitorMatchesTheFamilies) {
  int numeric = 0;
  for (int k = 0; k < kTypeIds; ++k) {
    const auto id = static_cast<TypeId>(k);
    SCOPED_TRACE(type_id_name(id));
    EXPECT_EQ(is_numeric(id), is_integer(id) || is_floating(id));
    EXPECT_FALSE(is_signed_int(id) && is_unsigned_int(id));
    EXPECT_FALSE(is_numeric(id) && (is_temporal(id) || is_string(id)));
    if (is_temporal(id)) {
      const int w = fixed_bit_width(make_type(id));
      EXPECT_TRUE(w == 32 || w == 64);
    }
    if (!is_numeric(id)) {
      EXPECT_THROW(visit_numeric(id, [](auto) { return 0; }), tvx::Panic);
      continue;
    }
    ++numeric;
    visit_numeric(id, [&](auto tag) {
      using T = decltype(tag);
      EXPECT_EQ(static_cast<int>(sizeof(T) * 8), fixed_bit_width(make_type(id)));
      EXPECT_EQ(std::is_floating_point_v<T>, is_floating(id));
      EXPECT_EQ(std::is_integral_v<T> && std::is_signed_v<T>, is_signed_int(id));
      EXPECT_EQ(std::is_unsigned_v<T>, is_unsigned_int(id));
    });
  }
  // Without this count, predicates that were false for every id would send the whole loop through
  // the throwing branch and still pass.
  EXPECT_EQ(numeric, 10);
}

TEST(TypeFamilies, ValueTextTypesAreTextsBooleanNumbersAndCalendarTimes) {
  const DataType dict = dictionary(make_type(TypeId::Int16), make_type(TypeId::LargeUtf8));
  const DataType number_dict = dictionary(make_type(TypeId::Int16), make_type(TypeId::Int64));
  EXPECT_TRUE(is_text(dict));
  EXPECT_TRUE(has_value_text(dict));
  // Both dictionaries have Int16 indices, so the value type decides: one of numbers has no value
  // text, though plain numbers such as Int8 do.
  EXPECT_FALSE(has_value_text(number_dict));
  for (TypeId id : {TypeId::Utf8, TypeId::LargeUtf8, TypeId::Utf8View, TypeId::Boolean, TypeId::Int8,
                    TypeId::UInt64, TypeId::Float32, TypeId::Float64, TypeId::Date32, TypeId::Date64,
                    TypeId::Timestamp})
    EXPECT_TRUE(has_value_text(make_type(id))) << type_id_name(id);
  for (TypeId id : {TypeId::Null, TypeId::Float16, TypeId::Binary, TypeId::Duration, TypeId::Time32,
                    TypeId::Time64, TypeId::Decimal128})
    EXPECT_FALSE(has_value_text(make_type(id))) << type_id_name(id);
}

TEST(TypeFamilies, WidthVisitorGivesTheWordOfThatWidth) {
  for (int bits : {8, 16, 32, 64}) {
    EXPECT_TRUE(is_word_width(bits));
    visit_width(bits, [&](auto tag) {
      EXPECT_EQ(static_cast<int>(sizeof(tag) * 8), bits);
      EXPECT_TRUE(std::is_unsigned_v<decltype(tag)>);
    });
  }
  // 24 is whole bytes but no word, and 128 is a power of two past the widest word.
  for (int bits : {0, 1, 24, 128}) {
    EXPECT_FALSE(is_word_width(bits));
    EXPECT_THROW(visit_width(bits, [](auto) {}), tvx::Panic);
  }
}

}  // namespace
