/*
 * Checks the text side of SVG handling: writing numbers and escaped text, reading numbers,
 * transforms, paths, colours, lengths and style rules, building a document from markup, stacking
 * finished drawings, and decoding embedded images. The tests run from the smallest pieces up,
 * since a parsed document rests on values like those read in the earlier ones. Each test builds
 * its own input from literals or a fixed seed and shares no state with the others, so they can run
 * in any order. Malformed input is expected to come back as an empty or failed result.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "output/compose.hpp"
#include "output/svg_text.hpp"
#include "raster/css.hpp"
#include "raster/image_decode.hpp"
#include "raster/svg_document.hpp"
#include "raster/svg_values.hpp"

using namespace tvx::output;
using namespace tvx::raster;
using namespace tvx::raster::svg;

TEST(SvgNumber, ThreeDecimalsTrimmed) {
  EXPECT_EQ(fmt_svg_number(0.0), "0");
  EXPECT_EQ(fmt_svg_number(-0.0), "0");
  EXPECT_EQ(fmt_svg_number(100), "100");
  EXPECT_EQ(fmt_svg_number(0.0004), "0");
  EXPECT_EQ(fmt_svg_number(0.0005), "0.001");
  // 0.0625 is exact in binary, so it is a true tie and goes to the even digit, 0.062. 0.0005 above
  // is stored slightly high and so rounds up.
  EXPECT_EQ(fmt_svg_number(0.0625), "0.062");
  // Rounds to zero from below; the sign has to go along with the trimmed decimals, or "-0" would
  // be written.
  EXPECT_EQ(fmt_svg_number(-0.0004), "0");
  EXPECT_EQ(fmt_svg_number(1.23456), "1.235");
  EXPECT_EQ(fmt_svg_number(-1.5), "-1.5");
  EXPECT_EQ(fmt_svg_number(1e21), "1000000000000000000000");
  // SVG has no spelling for NaN or infinity, so both are written as 0.
  EXPECT_EQ(fmt_svg_number(NAN), "0");
  EXPECT_EQ(fmt_svg_number(-INFINITY), "0");
  // The explicit length carries the string past its embedded NUL. It counts 15 written characters
  // and the literal's own terminator, so two NULs go in and neither comes out. Quotes stay as they
  // are in text but are escaped in an attribute.
  EXPECT_EQ(escape_xml_text(std::string("x < y & z \"q\"\0!", 16)), "x &lt; y &amp; z \"q\"!");
  EXPECT_EQ(escape_xml_attr("a\"b>"), "a&quot;b&gt;");
}

// A number is read as from_chars reads it (the nearest double to the decimal, the same end),
// whether it takes the way for plain decimals or not: signs, points at either end, many
// digits, exponents, what follows it.
TEST(SvgValues, NumbersReadAsTheNearestDouble) {
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and must round to the even one,
  // 9007199254740992. In "0.1e" the exponent has no digits, so the number ends before the "e".
  std::vector<std::string> texts = {"1.", ".5", "-0", "-.0", "0", "00012.3400", "1e5", "1.5e-3", "-2E+2",
                                    "123456789012345678", "0.1234567890123456789", "9007199254740993",
                                    "9007199254740992", "900719925474099.3", "0.30000000000000004", "2.675", "-5.",
                                    "1234567890123456789012", "12abc", "3.5,4", "7.25px", "1..2", "0.1e"};
  std::mt19937_64 rng(4);
  for (int i = 0; i < 20000; ++i) {
    char buf[64];
    // Up to 18 decimals on a magnitude of at most 10^15 takes some 36 characters, well within the
    // buffer.
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(rng() % 19),
                  std::uniform_real_distribution<double>(-1, 1)(rng) * std::pow(10.0, static_cast<int>(rng() % 16)));
    texts.push_back(buf);
  }
  for (const std::string& t : texts) {
    const char* p = t.data();
    double v = 0;
    ASSERT_TRUE(scan_number(p, t.data() + t.size(), v)) << t;
    double want = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), want, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) want = 0;
    // Compared as bytes because == holds between 0 and -0, and the sign of "-0" and "-.0" must
    // survive.
    EXPECT_EQ(std::memcmp(&v, &want, sizeof v), 0) << t;
    EXPECT_EQ(p, r.ptr) << t;
  }
  for (const char* t : {".", "-", "+-1", "e5", "x"}) {
    const char* p = t;
    double v = 0;
    EXPECT_FALSE(scan_number(p, t + std::strlen(t), v)) << t;
  }
}

TEST(SvgValues, Transforms) {
  // The rightmost transform reaches the point first, so the translation is not scaled: e stays 10,
  // where the other order would give 20.
  auto t = parse_transform("translate(10, 20) scale(2)");
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->a, 2);
  EXPECT_DOUBLE_EQ(t->e, 10);
  EXPECT_DOUBLE_EQ(t->f, 20);
  auto r = parse_transform("rotate(90 5 5)");
  ASSERT_TRUE(r);
  // (10, 5) turns about (5, 5) to (5, 10)
  double x = r->a * 10 + r->c * 5 + r->e, y = r->b * 10 + r->d * 5 + r->f;
  EXPECT_NEAR(x, 5, 1e-12);
  EXPECT_NEAR(y, 10, 1e-12);
  auto m = parse_transform("matrix(1 0 0 1 3 4),skewX(0)");
  ASSERT_TRUE(m);
  EXPECT_DOUBLE_EQ(m->e, 3);
  // A rotation takes an angle alone or an angle with both centre coordinates, so two arguments
  // fail.
  EXPECT_FALSE(parse_transform("rotate(1 2)"));
  EXPECT_FALSE(parse_transform("scale(1"));
  EXPECT_FALSE(parse_transform("wobble(1)"));
  // An empty list is valid and means identity, unlike the malformed ones above.
  EXPECT_TRUE(parse_transform("")->is_identity());
}

TEST(SvgValues, PathDataAbsoluteAndRelative) {
  PathData p;
  // Relative and one-axis commands are stored as absolute line-tos. Close adds a verb but no
  // point, and returns the current point to the subpath's start, so "m1,1" lands on (11, 21), not
  // (1, 1).
  ASSERT_TRUE(parse_path_data("M10 20 l5-5 h10 v10 H0 V0 z m1,1 L2 2", p));
  std::vector<PathData::Verb> want = {PathData::Move, PathData::Line, PathData::Line, PathData::Line, PathData::Line,
                                      PathData::Line, PathData::Close, PathData::Move, PathData::Line};
  EXPECT_EQ(p.verbs, want);
  std::vector<double> pts = {10, 20, 15, 15, 25, 15, 25, 25, 0, 25, 0, 0, 11, 21, 2, 2};
  EXPECT_EQ(p.pts, pts);
  PathData implicit;
  ASSERT_TRUE(parse_path_data("M0 0 10 0 10 10", implicit));  // implicit line-to after a move
  EXPECT_EQ(implicit.verbs.size(), 3u);
  PathData bad;
  EXPECT_FALSE(parse_path_data("M0 0 L 5 oops", bad));
  EXPECT_EQ(bad.verbs.size(), 1u);  // what came before the error stays
  PathData no_move;
  EXPECT_FALSE(parse_path_data("L 5 5", no_move));
}

TEST(SvgValues, ArcsEndWhereTheySay) {
  PathData p;
  ASSERT_TRUE(parse_path_data("M0 0 A10 10 0 0 1 20 0 a5 5 0 1 0 10 0", p));
  // Only a lower bound, as the number of segments an arc is split into is left open.
  ASSERT_GE(p.verbs.size(), 3u);
  EXPECT_DOUBLE_EQ(p.pts[p.pts.size() - 2], 30);
  EXPECT_DOUBLE_EQ(p.pts[p.pts.size() - 1], 0);
  // a half circle through (10, ±10): sweep 1 goes through y = -10 (above, in SVG's y-down space)
  double min_y = 0;
  // Points are flat x, y pairs, so the odd indices are the y values.
  for (std::size_t i = 1; i < p.pts.size(); i += 2) min_y = std::min(min_y, p.pts[i]);
  EXPECT_LT(min_y, -9);
  PathData flags;
  // "1020" reads as flag 1, flag 0, then x = 20. The radius 5 is too short for a chord of 20 and
  // has to grow to 10, yet the end point stays exact.
  ASSERT_TRUE(parse_path_data("M0 0a5 5 0 1020 0", flags));  // flags written without separators
  EXPECT_DOUBLE_EQ(flags.pts[flags.pts.size() - 2], 20);
}

TEST(SvgValues, ColoursAndLengths) {
  auto c = parse_svg_color("rgba(37,99,235,0.502)");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->r, 37);
  // 0.502 * 255 = 128.01, which rounds to 128.
  EXPECT_EQ(c->a, 128);
  EXPECT_EQ(parse_svg_color(" #1F2937 ")->g, 0x29);
  EXPECT_EQ(parse_svg_color("steelblue")->b, 180);
  EXPECT_EQ(parse_svg_color("rgb(100%, 0%, 50%)")->b, 128);
  EXPECT_EQ(parse_svg_color("hsl(120, 100%, 50%)")->g, 255);
  EXPECT_EQ(parse_svg_color("transparent")->a, 0);
  EXPECT_FALSE(parse_svg_color("#12"));
  EXPECT_FALSE(parse_svg_color("rgb(1,2)"));
  EXPECT_FALSE(parse_svg_color("url(#x)"));
  auto l = parse_length("12.5pt");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->unit, Unit::Pt);
  EXPECT_FALSE(parse_length("12 px"));
  EXPECT_FALSE(parse_length("inf"));
  EXPECT_EQ(parse_number_list("1,2 3px, 4").size(), 4u);
}

TEST(SvgCss, RulesAndDeclarations) {
  std::vector<CssRule> rules;
  // The media block is skipped whole, nested braces included, and the child selector yields no
  // rule. The comma makes two rules with the same declarations, and the quoted semicolon does not
  // end one.
  parse_stylesheet("@media print { rect { fill: red } } rect.a, #b { fill: blue; stroke: url(\"x;y\") } a > b { fill: red }",
                   rules);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].declarations.size(), 2u);
  EXPECT_EQ(rules[0].declarations[1].second, "url(\"x;y\")");
  EXPECT_TRUE(css_matches(rules[0], "rect", "", "z a"));
  // Classes match as whole words of the list, so "a" is not found in "ab".
  EXPECT_FALSE(css_matches(rules[0], "rect", "", "ab"));
  EXPECT_TRUE(css_matches(rules[1], "circle", "b", ""));
  EXPECT_GT(rules[1].specificity, rules[0].specificity);
}

TEST(SvgDocument, StylesAreSharedAndInherited) {
  auto doc = parse_svg(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' fill='red'>"
      "<g stroke='blue' stroke-width='2'><circle r='1'/><circle r='2' cx='3'/></g><rect width='1' height='1'/></svg>");
  ASSERT_TRUE(doc.ok()) << doc.error();
  const Document& d = doc.value();
  ASSERT_EQ(d.nodes.size(), 5u);  // root, g, two circles, rect
  // Nodes lie in document order and end is one past the subtree: g at 1 holds circles 2 and 3, so
  // it ends at 4.
  EXPECT_EQ(d.nodes[0].end, 5u);
  EXPECT_EQ(d.nodes[1].end, 4u);
  // Geometry such as r and cx is not part of a style, so circles inheriting the same paint share
  // one entry.
  EXPECT_EQ(d.nodes[2].style, d.nodes[3].style);
  EXPECT_NE(d.nodes[2].style, d.nodes[4].style);
  const PaintStyle& s = d.styles[d.nodes[2].style];
  EXPECT_EQ(s.fill.color.r, 255);
  EXPECT_EQ(s.stroke.color.b, 255);
  EXPECT_EQ(s.stroke_width, 2);
}

TEST(SvgDocument, TextRunsAndWhiteSpace) {
  auto doc = parse_svg(
      "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text x='1' y='2'>  a \n  b "
      "<tspan x='5' dy='1.2em' font-size='10'> c </tspan>  </text></svg>");
  ASSERT_TRUE(doc.ok()) << doc.error();
  const Text& t = doc.value().texts.at(0);
  ASSERT_EQ(t.runs.size(), 2u);
  // White space collapses across runs: the space kept after "b" absorbs the one before "c", and
  // what trails the last letter is dropped.
  EXPECT_EQ(t.runs[0].text, "a b ");
  EXPECT_EQ(t.runs[1].text, "c");
  EXPECT_EQ(*t.runs[1].x, 5);
  // The em is the tspan's own font size: 1.2 * 10 = 12.
  EXPECT_DOUBLE_EQ(t.runs[1].dy, 12);
}

TEST(Compose, AttributeNumbers) {
  // The name must match whole, not as the tail of "stroke-width".
  EXPECT_EQ(svg_attr_number("<svg stroke-width=\"3\" width=\"7\">", "width").value(), 7);
  EXPECT_EQ(svg_attr_number("<svg\nwidth=\"1e2\">", "width").value(), 100);
  EXPECT_EQ(svg_attr_number("<svg width=\"7\">", "height").error().message(), "<svg> missing required attr 'height'");
  EXPECT_EQ(svg_attr_number("<svg width=\"+-7\">", "width").error().message(), "<svg> attr 'width' is not numeric");
  EXPECT_EQ(strip_font_block("a<defs><style>@font-face{}</style></defs>b<defs>c</defs>"), "ab<defs>c</defs>");
  // Without its closing tags the block is left untouched.
  EXPECT_EQ(strip_font_block("a<defs><style>@font-face{}"), "a<defs><style>@font-face{}");
  const std::string cell =
      "<svg width=\"1\" height=\"1\"><clipPath id=\"tarvex-clip-0\"/><g clip-path=\"url(#tarvex-clip-0)\"/></svg>";
  // Identical cells would clash on their ids, so each id and its url() reference get the cell's
  // prefix together. The second cell starts at y = 1, the first one's height.
  EXPECT_EQ(compose_svg_vertical({cell, cell}, 0, "left", {}).value(),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"2\" viewBox=\"0 0 1 2\">"
            "<g transform=\"translate(0,0)\" clip-path=\"url(#tarvex-cell-clip-0)\"><defs><clipPath "
            "id=\"tarvex-cell-clip-0\"><rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/></clipPath></defs>"
            "<clipPath id=\"cell0-tarvex-clip-0\"/><g clip-path=\"url(#cell0-tarvex-clip-0)\"/></g>"
            "<g transform=\"translate(0,1)\" clip-path=\"url(#tarvex-cell-clip-1)\"><defs><clipPath "
            "id=\"tarvex-cell-clip-1\"><rect x=\"0\" y=\"0\" width=\"1\" height=\"1\"/></clipPath></defs>"
            "<clipPath id=\"cell1-tarvex-clip-0\"/><g clip-path=\"url(#cell1-tarvex-clip-0)\"/></g></svg>");
}

TEST(ImageData, Base64AndDataUrls) {
  EXPECT_EQ(*base64_decode("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_EQ(*base64_decode("aG k"), (std::vector<std::uint8_t>{'h', 'i'}));
  EXPECT_FALSE(base64_decode("a=b"));
  EXPECT_FALSE(decode_image_data_url("file:///etc/passwd"));
  EXPECT_FALSE(decode_image_data_url("http://example.invalid/a.png"));
  // Valid base64, but the three bytes it gives are no PNG.
  EXPECT_FALSE(decode_image_data_url("data:image/png;base64,AAAA"));
  EXPECT_FALSE(decode_image_data_url("data:text/plain,hello"));
}
