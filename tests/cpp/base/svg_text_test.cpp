/*
 * Checks the text that goes into SVG output: numbers with at most three decimals, XML escaping and
 * names, and base64. A plain model built on std::to_chars gives the expected number text, and both
 * the string-returning and the in-place writer are compared with it on fixed and random values.
 * The numeric shortcut is held against parsing that same text. The random generators have fixed
 * seeds, so a failing value comes up again on the next run.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/base64.hpp"
#include "base/svg_text.hpp"

namespace tvx {
namespace {

// The rule written out plainly: three decimals, correctly rounded, trimmed.
std::string reference_number(double v) {
  // to_chars would write words such as "nan" or "inf" here, which the trimming below would leave
  // as they are.
  if (!std::isfinite(v)) return "0";
  // Negative zero compares equal to zero, so the assignment drops its sign.
  if (v == 0) v = 0;
  // The largest double has 309 digits before the point; sign, point and three decimals bring that
  // to 314, so the conversion cannot run out of room.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  // The point is present at this stage and stops the zero trimming: 100 goes from "100.000" to
  // "100." to "100", never to "1".
  std::string s(buf, r.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A small negative value can round to nothing: -0.0004 becomes "-0.000", then "-0", and must
  // lose its sign.
  if (s.empty() || s == "-" || s == "-0") return "0";
  return s;
}

TEST(SvgNumber, Cases) {
  // Exact ties go to the even digit: 0.0625 gives 0.062 and 2.1875 gives 2.188. 0.0005 is no tie,
  // because the nearest double lies slightly above it, so it gives 0.001.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},      {-0.0, "0"},      {100, "100"},     {0.0004, "0"},          {0.0005, "0.001"},
      {0.0625, "0.062"}, {1.0, "1"},     {0.1, "0.1"},     {2.5, "2.5"},           {1.23456, "1.235"},
      {-0.0004, "0"},  {-1.5, "-1.5"},   {NAN, "0"},       {INFINITY, "0"},        {-INFINITY, "0"},
      {1e21, "1000000000000000000000"},  {640.5, "640.5"}, {-0.0005, "-0.001"},    {0.9995, "1"},
      {123456789.1234, "123456789.123"}, {2.0625, "2.062"}, {2.1875, "2.188"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(fmt_svg_number(v), text) << v;
}

TEST(SvgNumber, MatchesCorrectRoundingOnRandomValues) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mag(-12, 16);
  // The exponent is drawn evenly, so tiny magnitudes come up as often as large ones.
  for (int i = 0; i < 200000; ++i) {
    double v = std::pow(10.0, mag(rng)) * (rng() & 1 ? 1 : -1);
    // An odd number of sixteenths has a 5 as its fourth and last decimal, as in 3/16 = 0.1875, and
    // a double holds it exactly.
    if (i % 7 == 0) v = std::round(v * 16) / 16;  // exact binary fractions: ties
    if (i % 11 == 0) v = std::round(v * 2000) / 2000;  // near ties
    ASSERT_EQ(fmt_svg_number(v), reference_number(v)) << v;
  }
}

TEST(SvgNumber, WrittenInPlaceAsTheRuleSays) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mag(-5, 13);
  // Rounding can lengthen the integer part: -9999.9996 becomes "-10000", while 9999.9994 stays
  // "9999.999".
  std::vector<double> values{0.0, -0.0, 9.9995, 99.9995, 999.9995, 9999.9995, 9999.9994, -9999.9996, 10000, 0.01,
                             0.1, 0.12, 1e9 - 0.0004, 1e9, 1e12, NAN, -INFINITY};
  for (int i = 0; i < 200000; ++i) {
    double v = std::pow(10.0, mag(rng)) * (rng() & 1 ? 1 : -1);
    if (i % 3 == 0) v = std::round(v * 1000) / 1000;  // whole thousandths: trailing zeros
    values.push_back(v);
  }
  char buf[kSvgNumberChars + 8];
  for (double v : values) {
    // The filler wipes the previous number, so an end pointer set too far shows up as x and not as
    // plausible old digits.
    std::memset(buf, 'x', sizeof buf);
    char* end = write_svg_number(buf, v);
    ASSERT_EQ(std::string(buf, end), reference_number(v)) << v;
  }
}

// What a reader takes from the text: from_chars of it, bit for bit.
double read_back(double v) {
  std::string s = fmt_svg_number(v);
  double out = 0;
  std::from_chars(s.data(), s.data() + s.size(), out);
  return out;
}

TEST(SvgNumber, ValueIsTheTextReadBack) {
  // Compares bits because == would let -0.0 pass for 0.0; the text of both is "0", so the value
  // must be positive zero.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (double v : std::initializer_list<double>{0.0, -0.0, 0.0004, -0.0004, 0.0005, -0.0005, 1.0005, 2.0625, 0.9995, 1e12 / 1000 + 0.0005, 1e9,
                   1e9 + 0.0005, 1e21, -1e300, 5e-324, NAN, INFINITY, -INFINITY, 640.5, 0.1, 0.3, 123456789.1234})
    EXPECT_TRUE(same(svg_number_value(v), read_back(v))) << v;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mag(-8, 16);
  // Whole thousandths up to two million either side of zero; the added half puts each midway
  // between two three-decimal values, as 2 gives 0.0025.
  std::uniform_int_distribution<std::int64_t> milli(-2000000000, 2000000000);
  for (int i = 0; i < 300000; ++i) {
    double v = std::pow(10.0, mag(rng)) * (rng() & 1 ? 1 : -1);
    ASSERT_TRUE(same(svg_number_value(v), read_back(v))) << v;
    // Values on and next to the ties of the three-decimal rounding.
    double tie = (static_cast<double>(milli(rng)) + 0.5) / 1000.0;
    for (double w : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)})
      ASSERT_TRUE(same(svg_number_value(w), read_back(w))) << w;
  }
}

TEST(XmlEscape, TextAndAttributes) {
  EXPECT_EQ(escape_xml_text("x < y & z > \"q\" 'a'"), "x &lt; y &amp; z &gt; \"q\" 'a'");
  EXPECT_EQ(escape_xml_attr("a\"b<&"), "a&quot;b&lt;&amp;");
  // The length is given because the literal holds a NUL. The 7 also takes in its terminating NUL,
  // which is dropped like the other control characters; tab, newline and carriage return stay.
  EXPECT_EQ(escape_xml_attr(std::string("n\0u\x01l\x1f", 7) + "\tt\nl\rr"), "nul\tt\nl\rr");
  EXPECT_EQ(escape_xml_text("\xEF\xBF\xBE\xEF\xBF\xBF|\xEF\xBF\xBD"), "|\xEF\xBF\xBD");  // U+FFFE, U+FFFF dropped
  // Each undecodable byte gets its own U+FFFD, so the cut-off sequence E2 82 gives two.
  EXPECT_EQ(escape_xml_text("bad\xFF\xC3 \xE2\x82"), "bad\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(escape_xml_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate is not UTF-8
  EXPECT_EQ(escape_xml_text("caf\xC3\xA9 \xF0\x9F\x98\x80"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(escape_xml_text("\x7F\xC2\x85"), "\x7F\xC2\x85");  // allowed by XML 1.0
}

TEST(XmlName, Rules) {
  for (const char* ok : {"a", "data-x", "_a", "xlink:href", "a.b", "\xC3\xA9t\xC3\xA9"}) EXPECT_TRUE(is_xml_name(ok)) << ok;
  // '-' and '.' are refused only in first place, since data-x and a.b pass above.
  for (const char* bad : {"", "1a", "-a", ".a", "a b", "a\"", "on=x", "a>"}) EXPECT_FALSE(is_xml_name(bad)) << bad;
}

TEST(Base64, KnownVectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (auto [in, out] : cases) {
    // The leading x shows that the function appends and keeps what the string already held.
    std::string s = "x";
    append_base64(s, std::span(reinterpret_cast<const std::uint8_t*>(in), std::strlen(in)));
    EXPECT_EQ(s, std::string("x") + out);
  }
  // These 24 bits split into 62, 63, 62, 63, the two values where the standard and the URL
  // alphabets differ.
  const std::uint8_t bytes[] = {0xFB, 0xFF, 0xBF};
  std::string s;
  append_base64(s, bytes);
  EXPECT_EQ(s, "+/+/");
}

}  // namespace
}  // namespace tvx
