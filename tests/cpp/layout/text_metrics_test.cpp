/*
 * Checks two ways of measuring text: a heuristic that charges a fixed share of the font size per
 * character, and the glyph advances of the built-in font. Each source hands out a TextMetrics
 * whose width, line and extend calls are compared with pinned numbers, mostly by exact equality.
 * The font tests parse the bytes first and then build FontMetrics on a pointer to the result, so
 * the ParsedFont must outlive it. Further tests feed the parser damaged bytes and compare
 * piecewise measuring with measuring in one go.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/panic.hpp"
#include "layout/text_metrics.hpp"

using namespace tvx::layout;

TEST(HeuristicMetrics, CountsScalarValues) {
  HeuristicMetrics h{0.6};
  TextMetrics m = h.metrics();
  struct Case {
    std::string text;
    double width;
  } cases[] = {
      {"", 0},
      {"abc", 18},
      {"\xC3\xA9", 6},                 // é, two bytes
      {"\xF0\x9F\x98\x80", 6},         // four bytes
      {"e\xCC\x81", 12},               // e + combining acute: two characters
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(m.width(c.text, 10), c.width) << c.text;
  EXPECT_EQ(m.line(11), 11 * 1.2);
  // Exact equality pins the order of the arithmetic: size times count first, then the factor.
  // Another grouping could round differently in the last bit.
  EXPECT_EQ(m.width("abc", 11), 0.6 * (11.0 * 3));
}

TEST(FontMetrics, BuiltinFontParses) {
  auto bytes = builtin_font_bytes();
  EXPECT_EQ(bytes.size(), 325388u);
  ParsedFont f = load_builtin_font();
  EXPECT_EQ(f.units_per_em, 2048);
  EXPECT_EQ(f.num_glyphs, 2937);
  ASSERT_TRUE(f.line_metrics);
  EXPECT_EQ(f.line_metrics->ascent, 1984);
  EXPECT_EQ(f.line_metrics->descent, -494);
  EXPECT_EQ(f.line_metrics->line_gap, 0);
}

// Advances and line metrics pinned once from fontTools (hmtx, getBestCmap, hhea).
TEST(FontMetrics, AdvancesAtUnitScale) {
  // Size 2048 equals units_per_em, so the scale is 1 and widths come out in raw font units. The
  // line height is ascent minus the negative descent plus the gap: 1984 + 494 + 0 = 2478.
  ParsedFont f = load_builtin_font();
  FontMetrics fm{&f};
  TextMetrics m = fm.metrics();
  struct Case {
    std::string text;
    double width;
  } cases[] = {
      {"A", 1413},    {"0", 1292},          {" ", 576},  {"x", 1118}, {"\xE2\x80\xA6", 1770},
      {"\n", 1344},   {"\xF0\x9F\x98\x80", 1344},  // no glyph: glyph 0
      {"\xC3\xA9", 1194}, {"W", 2018}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(m.width(c.text, 2048), c.width) << c.text;
  EXPECT_EQ(m.line(2048), 2478);
  EXPECT_EQ(m.line(2048) / 2048, 1.2099609375);
}

TEST(FontMetrics, SinglePrecisionAdvancesSummedInDouble) {
  ParsedFont f = load_builtin_font();
  FontMetrics fm{&f};
  TextMetrics m = fm.metrics();
  EXPECT_EQ(m.width("Hello, World", 11), 63.74951171875);
  EXPECT_EQ(m.width("1,234.57", 11), 44.171875);
  EXPECT_EQ(m.width("Quarterly revenue (USD)", 13), 151.49951171875);
  // The literal is split because a hex escape swallows following hex digits: "\xAFc" would be read
  // as one escape.
  EXPECT_EQ(m.width("\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x98\x85", 12.5), 65.869140625);
  EXPECT_EQ(m.line(11), 13.3095703125);
  EXPECT_EQ(m.line(13), 15.7294921875);
  EXPECT_EQ(m.line(12.5), 15.12451171875);
  // NaN equals nothing, itself included, so it needs isnan. A negative size is not clamped and
  // gives a negative width.
  EXPECT_TRUE(std::isnan(m.width("a", NAN)));
  EXPECT_LT(m.width("a", -10), 0);
}

TEST(FontMetrics, RefusesBrokenBytes) {
  std::vector<std::uint8_t> junk(64, 0xAB);
  EXPECT_FALSE(parse_truetype(junk));
  EXPECT_FALSE(parse_truetype({}));
  // A truncated copy of the font must be refused, not read out of bounds.
  auto bytes = builtin_font_bytes();
  for (std::size_t n : {12u, 100u, 300u, 1000u, 13000u})
    EXPECT_FALSE(parse_truetype(bytes.subspan(0, n))) << n;
}

TEST(FontMetrics, CorruptedCopiesNeverReadOutOfBounds) {
  auto bytes = builtin_font_bytes();
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
  // Table directory and the cmap table header/subtables: overwrite runs with 0xFF and 0x00.
  std::uint32_t state = 12345;
  // The fixed seed makes every run damage the same places. Rounds 0 to 99 hit offsets 0 to 219,
  // the rest 12188 to 12787; round 0 zeroes bytes 18 to 21.
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> c = copy;
    state = state * 1103515245u + 12345u;
    std::size_t at = round < 100 ? (state >> 8) % 220 : 12188 + (state >> 8) % 600;
    for (std::size_t k = 0; k < 4 && at + k < c.size(); ++k) c[at + k] = (round & 1) ? 0xFF : 0x00;
    auto f = parse_truetype(c);
    // Either outcome is allowed, refusal or a parsed font. An accepted font is also measured, so
    // that lookups run over the damaged tables.
    if (f) {
      FontMetrics fm{&*f};
      (void)fm.metrics().width("Hello \xE2\x80\xA6", 11);
    }
  }
  SUCCEED();
}

TEST(FontMetrics, MissingLineMetricsIsAnInvariantFailure) {
  ParsedFont f = load_builtin_font();
  f.line_metrics.reset();
  FontMetrics fm{&f};
  try {
    (void)fm.metrics().line(11);
    FAIL() << "expected a panic";
  } catch (const tvx::Panic& p) {
    EXPECT_STREQ(p.what(), "Inter has horizontal line metrics");
  }
}

// Measuring piece by piece gives exactly the width of the whole text.
TEST(TextMetrics, ExtendingAMeasurementMatchesTheWhole) {
  ParsedFont f = load_builtin_font();
  FontMetrics fm{&f};
  HeuristicMetrics h{0.6};
  const std::string text = "Quarterly \xC3\xBC revenue (USD) \xE2\x98\x85 1,234.57 x";
  for (TextMetrics m : {fm.metrics(), h.metrics()}) {
    for (double size : {11.0, 13.3, 0.1}) {
      double run = 0;
      for (std::size_t i = 0; i < text.size();) {
        std::size_t next = i;
        utf8_next(text.data(), text.size(), next);
        // The running state lives in run and must start at 0 for each size. Pieces are cut at
        // character boundaries, and the return value covers everything measured so far.
        double w = m.extend(run, std::string_view(text).substr(i, next - i), size);
        EXPECT_EQ(w, m.width(std::string_view(text).substr(0, next), size)) << next << " at " << size;
        i = next;
      }
      double words = 0;
      m.extend(words, "Quarterly ", size);
      EXPECT_EQ(m.extend(words, std::string_view(text).substr(10), size), m.width(text, size));
    }
  }
}
