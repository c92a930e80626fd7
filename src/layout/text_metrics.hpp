// Text measurement: the shared measuring interface (context + two plain functions),
// the heuristic rule used by compute_layout, and the built-in Inter font.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tvx::layout {

// Width of a one-line text at a font size, and the height of one line. Both pure.
// `extend_width` measures a text piece by piece, for label fitting that grows a line or a
// prefix: `run` starts at 0 for the empty text, each call appends `text` to the measured
// text and returns the width of all of it, exactly the `text_width` of the whole.
struct TextMetrics {
  const void* ctx = nullptr;
  double (*text_width)(const void* ctx, const char* text, std::size_t len, double font_size) = nullptr;
  double (*line_height)(const void* ctx, double font_size) = nullptr;
  double (*extend_width)(const void* ctx, double& run, const char* text, std::size_t len,
                         double font_size) = nullptr;

  double width(std::string_view s, double font_size) const {
    return text_width(ctx, s.data(), s.size(), font_size);
  }
  double line(double font_size) const { return line_height(ctx, font_size); }
  // Appends `s` to the text measured in `run` and returns the width of the whole. Without an
  // `extend_width`, `run` sums the widths of the pieces.
  double extend(double& run, std::string_view s, double font_size) const {
    if (extend_width) return extend_width(ctx, run, s.data(), s.size(), font_size);
    return run += width(s, font_size);
  }
};

// Fixed rule: char_width_em x font size per Unicode scalar value, 1.2 x font size per line.
struct HeuristicMetrics {
  double char_width_em = 0.6;

  static double text_width(const void* ctx, const char* text, std::size_t len, double font_size);
  static double line_height(const void* ctx, double font_size);
  // `run` holds the number of scalar values measured so far.
  static double extend_width(const void* ctx, double& run, const char* text, std::size_t len,
                             double font_size);
  TextMetrics metrics() const { return TextMetrics{this, &text_width, &line_height, &extend_width}; }
};

// The parsed built-in font: what measurement needs of it.
struct ParsedFont {
  std::uint16_t units_per_em = 0;
  std::uint16_t num_glyphs = 0;
  struct LineMetrics {
    std::int16_t ascent = 0, descent = 0, line_gap = 0;
  };
  std::optional<LineMetrics> line_metrics;
  std::vector<std::uint16_t> advances;  // per glyph, font units
  // Sorted, non-overlapping code point ranges: [first, last] -> glyph start_glyph + (cp - first).
  struct Range {
    std::uint32_t first, last;
    std::uint32_t start_glyph;
  };
  std::vector<Range> ranges;

  std::uint16_t glyph_for(std::uint32_t cp) const;
  std::uint16_t advance(std::uint16_t glyph) const;
};

// The embedded font bytes (generated at build time by cmake/embed.cmake).
std::span<const std::uint8_t> builtin_font_bytes();

// Parse a TrueType font (face 0) for measurement; nullopt when the bytes are not a usable font.
std::optional<ParsedFont> parse_truetype(std::span<const std::uint8_t> bytes);

// The built-in font, parsed on first use and shared after; panics "bundled Inter-Regular.ttf must
// parse" on failure.
const ParsedFont& load_builtin_font();

// Measurement with a parsed font: advances in single precision, summed in double precision.
struct FontMetrics {
  const ParsedFont* font = nullptr;

  static double text_width(const void* ctx, const char* text, std::size_t len, double font_size);
  static double line_height(const void* ctx, double font_size);
  // `run` holds the running sum of advances.
  static double extend_width(const void* ctx, double& run, const char* text, std::size_t len,
                             double font_size);
  TextMetrics metrics() const { return TextMetrics{this, &text_width, &line_height, &extend_width}; }
};

// Decode one scalar value from valid UTF-8 starting at text[i]; advances i.
std::uint32_t utf8_next(const char* text, std::size_t len, std::size_t& i);

}  // namespace tvx::layout
