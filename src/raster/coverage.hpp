// Pixels of ARGB32 (premultiplied) rows drawn from rows of coverage bytes as cairo draws a
// plain colour: the arithmetic its span renderers and pixman use, to the byte, so coverage
// found elsewhere (on an alpha-only surface, or by our own stroker) lands as cairo would put
// it.
#pragma once
#include <cstdint>

namespace tvx::raster {

// x's four 8-bit channels times a / 255, each rounded (pixman's product).
inline std::uint32_t mul_un8x4(std::uint32_t x, std::uint32_t a) {
  std::uint32_t rb = (x & 0x00ff00ffu) * a + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  std::uint32_t ag = ((x >> 8) & 0x00ff00ffu) * a + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00ff00ffu)) & 0xff00ff00u;
  return rb | ag;
}

// s OVER d for premultiplied pixels.
inline std::uint32_t over(std::uint32_t s, std::uint32_t d) {
  std::uint32_t sa = s >> 24;
  if (sa == 255) return s;
  return s + mul_un8x4(d, 255 - sa);
}

// Products of 8-bit channel pairs, a times b / 255 with cairo's rounding for spans of a
// solid colour (a bias of 127, not 128).
inline std::uint32_t mul_un8x2_cairo(std::uint32_t x, std::uint32_t a) {
  std::uint32_t t = (x & 0x00ff00ffu) * a + 0x007f007fu;
  return ((t + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// dst = colour at coverage c over dst, c the byte of each coverage pixel (0: untouched, 255:
// the colour), as cairo draws an opaque colour's partly covered pixels: c·colour + (255 − c)·dst
// per channel, each product rounded on its own (the sum never exceeds 255).
void lerp_coverage_span(std::uint32_t* dst, const std::uint8_t* cover, int n, std::uint32_t colour);

// dst = colour at coverage c over dst, c the byte of each coverage pixel (0: untouched), as
// cairo draws a translucent colour's spans (through pixman): the colour's channels times c,
// rounded, then over dst.
void over_coverage_span(std::uint32_t* dst, const std::uint8_t* cover, int n, std::uint32_t colour);

// The colour cairo composites for a source of r, g, b (0..255) at alpha `a` (0..1], as pixman
// receives it: each premultiplied channel in 16 bits, rounded, then its high byte. `lerp`
// when cairo takes the colour as opaque (alpha at least 0xff00 of 0xffff) and draws it at a
// coverage as lerp_coverage_span does; else it draws it over the target at that coverage as
// over_coverage_span does.
struct CoverageColour {
  std::uint32_t pixel;
  bool lerp;
};
CoverageColour coverage_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, double a);

// A row of coverage applied in a colour as coverage_colour gives it.
void apply_coverage_span(std::uint32_t* dst, const std::uint8_t* cover, int n, CoverageColour colour);

// The pixels of a row of `n` coverage bytes at full coverage (255: an opaque colour applied there
// replaces what lies below) set in `mask`, a bit per pixel, the lowest bit of a word its leftmost
// pixel.
void coverage_opaque(const std::uint8_t* cover, int n, std::uint64_t* mask);

}  // namespace tvx::raster
