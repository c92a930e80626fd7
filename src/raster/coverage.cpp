/*
 * Paints one colour into a row of ARGB32 pixels through a row of coverage bytes, and records full
 * coverage as bits. The colour is first reduced to a pixel and a flag, and the flag picks one of
 * two blends. Both hop between non-zero bytes, so a pixel at coverage 0 is neither read nor
 * written.
 */
#include "raster/coverage.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/clamped.hpp"

namespace tvx::raster {

namespace {

// The index of the first covered pixel of cover[x, n), or n (eight zero bytes at a time).
int next_covered(const std::uint8_t* cover, int x, int n) {
  while (x + 8 <= n) {
    std::uint64_t c8;
    // Copied out because cover + x need not be aligned. The word is just compared with zero, so
    // byte order has no effect.
    std::memcpy(&c8, cover + x, 8);
    if (c8 != 0) break;
    x += 8;
  }
  while (x < n && cover[x] == 0) ++x;
  return x;
}

}  // namespace

void lerp_coverage_span(std::uint32_t* dst, const std::uint8_t* cover, int n, std::uint32_t colour) {
  for (int x = next_covered(cover, 0, n); x < n; x = next_covered(cover, x + 1, n)) {
    const std::uint32_t c = cover[x];
    if (c == 255) {
      dst[x] = colour;
    } else {
      const std::uint32_t d = dst[x], nc = 255 - c;
      // Red and blue share one word, alpha and green the other. At c = 128, 255 over 255 gives 128
      // + 127 = 255, so nothing carries into the next channel.
      const std::uint32_t rb = mul_un8x2_cairo(colour, c) + mul_un8x2_cairo(d, nc);
      const std::uint32_t ag = mul_un8x2_cairo(colour >> 8, c) + mul_un8x2_cairo(d >> 8, nc);
      dst[x] = rb | (ag << 8);
    }
  }
}

void over_coverage_span(std::uint32_t* dst, const std::uint8_t* cover, int n, std::uint32_t colour) {
  for (int x = next_covered(cover, 0, n); x < n; x = next_covered(cover, x + 1, n)) {
    const std::uint32_t c = cover[x];
    dst[x] = over(c == 255 ? colour : mul_un8x4(colour, c), dst[x]);
  }
}

CoverageColour coverage_colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, double a) {
  // cairo keeps each channel times alpha as v * 65535 + 0.5 cut to 16 bits; pixman takes
  // the high byte.
  auto to_short = [](double v) { return static_cast<std::uint32_t>(clamped<std::uint16_t>(v * 65535.0 + 0.5)); };
  const std::uint32_t sa = to_short(a), sr = to_short(r / 255.0 * a), sg = to_short(g / 255.0 * a),
                      sb = to_short(b / 255.0 * a);
  // Green's high byte already sits in its place, so it is masked, not shifted. Alpha 0.5 gives
  // 32768, hence 0x80 and no lerp.
  return CoverageColour{(sa >> 8) << 24 | (sr >> 8) << 16 | (sg & 0xff00) | sb >> 8, sa >= 0xff00};
}

void apply_coverage_span(std::uint32_t* dst, const std::uint8_t* cover, int n, CoverageColour colour) {
  if (colour.lerp) lerp_coverage_span(dst, cover, n, colour.pixel);
  else over_coverage_span(dst, cover, n, colour.pixel);
}

void coverage_opaque(const std::uint8_t* cover, int n, std::uint64_t* mask) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i full = _mm_set1_epi8(static_cast<char>(0xff));
  for (; x + 16 <= n; x += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cover + x));
    const auto bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, full))));
    // x is a multiple of 16, so the 16 bits fit within one word. Bits already set in the mask stay
    // set.
    if (bits) mask[x >> 6] |= bits << (x & 63);
  }
#endif
  for (; x < n; ++x)
    if (cover[x] == 255) mask[x >> 6] |= std::uint64_t{1} << (x & 63);
}

}  // namespace tvx::raster
