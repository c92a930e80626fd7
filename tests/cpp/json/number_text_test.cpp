/*
 * Checks the exact text that the number and string formatters produce, using tables of inputs and
 * expected outputs. The three double formatters are fed overlapping edge values, such as signed
 * zero, powers of ten, NaN and the infinities, so that the differences between them stay fixed.
 * The string half covers quoting and which code points are escaped, first through whole strings
 * and then through the per-code-point test.
 */
#include "json/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  double v;
  const char* text;
};

TEST(DebugF64, Table) {
  // Exponent form starts at 1e16 and below 1e-4: 9999999999999998.0 and 1e-4 still print
  // positionally, 1e16 and 1e-5 do not. The exponent has no plus sign, and whole positional values
  // keep a trailing .0.
  const Case cases[] = {
      {0.5, "0.5"},        {1.0, "1.0"},          {100.0, "100.0"},    {0.125, "0.125"},
      {-0.0, "-0.0"},      {0.0, "0.0"},          {-2.5, "-2.5"},      {1e-5, "1e-5"},
      {2.5e-7, "2.5e-7"},  {1e16, "1e16"},         {1e-4, "0.0001"},    {0.007, "0.007"},
      {1.5, "1.5"},        {9999999999999998.0, "9999999999999998.0"}, {1.5e16, "1.5e16"},
      {-1e-300, "-1e-300"}, {kNaN, "NaN"},        {kInf, "inf"},       {-kInf, "-inf"},
      {0.1 + 0.2, "0.30000000000000004"},          {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"}, {123456.789, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(tvx::debug_f64(c.v), c.text) << c.text;
}

TEST(NumberText, Table) {
  // Written out positionally, 1e-300 has 299 zeros between the point and the 1.
  std::string zeros299(299, '0');
  // These rows stay positional at both extremes, whole values get no .0, and -0.0 loses its sign.
  // At 2^63 the sign changes the digits: the negative value prints its exact integer, the positive
  // one its shortest digits padded with zeros.
  const struct {
    double v;
    std::string text;
  } cases[] = {
      {1.0, "1"},
      {-3.0, "-3"},
      {-0.0, "0"},
      {3.0, "3"},
      {2.5, "2.5"},
      {0.5, "0.5"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {1e-300, "0." + zeros299 + "1"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854775808.0, "9223372036854776000"},  // 2^63: shortest digits, positional
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {7.0, "7"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {-0.25, "-0.25"},
      {123.456, "123.456"},
  };
  for (const auto& c : cases) EXPECT_EQ(tvx::number_text(c.v), c.text) << c.text;
}

TEST(JsonF64, Table) {
  // The switch points differ from the debug form: 0.00001 stays positional while 0.000001 becomes
  // 1e-6, and large exponents carry a plus sign, as in 1e+16. JSON has no literal for NaN or
  // infinity, so those become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {1234.5, "1234.5"},
      {0.00001, "0.00001"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {12345678901234567890.0, "1.2345678901234567e+19"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {-2.5, "-2.5"},
      {3.0, "3.0"},
      {1e100, "1e+100"},
      {0.000012345, "0.000012345"},
      {5e-324, "5e-324"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(tvx::json_f64(c.v), c.text) << c.text;
}

TEST(DebugStr, Table) {
  // With std::string a row can hold an embedded NUL; the explicit length 3 keeps x, NUL, y from
  // being cut off at x.
  const struct {
    std::string in, out;
  } cases[] = {
      {"screen", "\"screen\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("x\0y", 3), "\"x\\0y\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {"it's", "\"it's\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},               // é printable
      {"e\xCC\x81", "\"e\\u{301}\""},                     // combining acute
      {"\xC2\xA0", "\"\\u{a0}\""},                        // no-break space
      {" ", "\" \""},
      {"\xE2\x80\xA8", "\"\\u{2028}\""},                  // line separator
      {"\xE2\x80\x8B", "\"\\u{200b}\""},                  // format char
      {"\xEE\x80\x80", "\"\\u{e000}\""},                  // private use
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},       // emoji printable
      {"\xF4\x8F\xBF\xBF", "\"\\u{10ffff}\""},            // unassigned
  };
  for (const auto& c : cases) EXPECT_EQ(tvx::debug_str(c.in), c.out) << c.out;
}

TEST(DebugStr, EscapeTableMatchesCategories) {
  // The argument is a code point, not UTF-8 bytes. Plain space 0x20 prints as it is, while the
  // ideographic space and the no-break space above are escaped.
  EXPECT_FALSE(tvx::debug_escapes_code_point('A'));
  EXPECT_FALSE(tvx::debug_escapes_code_point(0x20));
  EXPECT_TRUE(tvx::debug_escapes_code_point(0x3000));   // ideographic space
  EXPECT_TRUE(tvx::debug_escapes_code_point(0x0903));   // Mc
  EXPECT_TRUE(tvx::debug_escapes_code_point(0x20DD));   // Me
  EXPECT_FALSE(tvx::debug_escapes_code_point(0x4E00));  // CJK ideograph
}

}  // namespace
