/*
 * Checks colour parsing from CSS names and hex digits, and the hex, debug and error texts. A
 * failed parse carries the rejected input, trimmed but otherwise unchanged, as its error, and the
 * message formatter builds on that string. The name test reads its expectations from a file in the
 * source tree; the others use tables and literals.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "color/color.hpp"
#include "color/css_names.hpp"

using namespace tvx::color;

namespace {
// Takes ints so that the tables can use plain literals; the casts are needed because braces refuse
// narrowing.
Color rgba(int r, int g, int b, int a = 255) {
  return Color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b),
               static_cast<std::uint8_t>(a)};
}
}  // namespace

TEST(ParseColor, NamesMatchCss4List) {
  // expectations generated once from matplotlib's CSS4 colour list
  std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/tests/cpp/color/css4_expected.txt");
  ASSERT_TRUE(in.good());
  std::string name;
  int r, g, b, count = 0;
  while (in >> name >> r >> g >> b) {
    auto c = parse_color(name);
    ASSERT_TRUE(c.ok()) << name;
    EXPECT_EQ(c.value(), rgba(r, g, b)) << name;
    std::string upper = name;
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(parse_color(upper).value(), rgba(r, g, b)) << upper;
    ++count;
  }
  // The read loop also ends at the first malformed line, so the count shows that the whole list
  // was checked.
  EXPECT_EQ(count, 148);
  // Strictly less, so the table is sorted by byte value and has no duplicate names.
  for (int i = 1; i < 148; ++i) EXPECT_LT(std::string(k_css_colors[i - 1].name), std::string(k_css_colors[i].name));
}

TEST(ParseColor, Accepted) {
  // Short forms double each digit: #abcd is aa bb cc dd, or 170, 187, 204, 221. Alpha is 255 when
  // not given. Unicode white space such as U+00A0 and U+3000 is trimmed too. Some literals are
  // split because a hex escape would otherwise swallow the c of "cyan" or the a of "aqua".
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {" Red ", rgba(255, 0, 0)},          {"RED", rgba(255, 0, 0)},
      {"rebeccapurple", rgba(102, 51, 153)}, {"mediumpurple", rgba(147, 112, 219)},
      {"grey", rgba(128, 128, 128)},       {"gray", rgba(128, 128, 128)},
      {"darkslategrey", rgba(47, 79, 79)}, {"#FfF", rgba(255, 255, 255)},
      {"#abcd", rgba(170, 187, 204, 221)}, {"#11223380", rgba(17, 34, 51, 128)},
      {"\t\n#000000\r", rgba(0, 0, 0)},    {"\xc2\xa0" "cyan\xe3\x80\x80", rgba(0, 255, 255)},
      {"\xe2\x80\x80" "aqua\xe2\x80\xa9", rgba(0, 255, 255)},
      {"\xc2\x85#f0f\xe1\x9a\x80", rgba(255, 0, 255)},
  };
  for (const auto& c : cases) {
    auto r = parse_color(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.want) << c.text;
  }
}

TEST(ParseColor, Rejected) {
  // The second column is the expected error: outer white space gone, case kept. The row ending in
  // "haki" starts with the Kelvin sign, which Unicode lowercases to k, so it shows that names do
  // not match by Unicode case folding.
  struct Case {
    const char* text;
    const char* rejected;
  } cases[] = {
      {"#", "#"},           {"#12", "#12"},           {"  #12345 ", "#12345"}, {"#1234567", "#1234567"},
      {"#123456789", "#123456789"}, {"#+1+2+3", "#+1+2+3"}, {"#\xc3\xa9\xc3\xa9\xc3\xa9", "#\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"", ""},             {"   ", ""},              {"transparent", "transparent"},
      {"Transparent", "Transparent"}, {"rgb(0,0,0)", "rgb(0,0,0)"}, {"\xe2\x84\xaahaki", "\xe2\x84\xaahaki"},
      {"red\xc2", "red\xc2"}, {"re d", "re d"}, {std::string_view("red\0", 4).data(), "red"},
  };
  for (const auto& c : cases) {
    auto r = parse_color(c.text);
    if (std::string(c.text) == "red") continue;  // the embedded-NUL row reads as plain text here
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.rejected);
  }
  // The explicit length carries the NUL into the parser. It is not trimmed as white space, so the
  // name does not match and the error keeps all four bytes.
  auto nul = parse_color(std::string_view("red\0", 4));
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), std::string("red\0", 4));
  // The hex parser refuses a name that parse_color accepts, but trims in the same way.
  auto hex_only = parse_hex_color("red");
  ASSERT_FALSE(hex_only.ok());
  EXPECT_EQ(hex_only.error(), "red");
  EXPECT_EQ(parse_hex_color(" #0a0B0c ").value(), rgba(10, 11, 12));
  EXPECT_EQ(fmt_invalid_color_message(parse_color(" #12G456 ").error()),
            "invalid color string: '#12G456' (expected one of the 148 CSS color names or #rgb / #rgba / #rrggbb / "
            "#rrggbbaa; functional forms such as rgb(...) are not read)");
}

TEST(ColorText, HexAndDebug) {
  // Alpha is left out when it is 255; otherwise it follows as two digits, 16 giving "10".
  EXPECT_EQ(to_hex(rgba(1, 2, 255)), "#0102ff");
  EXPECT_EQ(to_hex(rgba(1, 2, 255, 16)), "#0102ff10");
  EXPECT_EQ(fmt_debug_color(rgba(1, 2, 3, 4)), "Color { r: 1, g: 2, b: 3, a: 4 }");
}
