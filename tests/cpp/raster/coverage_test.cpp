#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "raster/coverage.hpp"

using namespace tvx::raster;

namespace {

constexpr int kW = 96, kH = 64;

// A self-crossing polyline of random points, stroked 1.5 wide.
void stroke_scribble(cairo_t* c) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> ux(-4, kW + 4), uy(-4, kH + 4);
  cairo_move_to(c, ux(rng), uy(rng));
  for (int i = 0; i < 60; ++i) cairo_line_to(c, ux(rng), uy(rng));
  cairo_set_line_width(c, 1.5);
  cairo_stroke(c);
}

// A backdrop of random premultiplied pixels, opaque and translucent, painted by cairo.
cairo_surface_t* backdrop() {
  std::mt19937 rng(9);
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_surface_flush(src);
  auto* px = cairo_image_surface_get_data(src);
  const int stride = cairo_image_surface_get_stride(src);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint32_t a = rng() % 3 == 0 ? 255 : rng() % 256;
      std::uint32_t p = a << 24;
      for (int k = 0; k < 3; ++k) p |= (a ? rng() % (a + 1) : 0) << (8 * k);
      std::memcpy(px + y * stride + 4 * x, &p, 4);
    }
  cairo_surface_mark_dirty(src);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t* c = cairo_create(dst);
  cairo_set_source_surface(c, src, 0, 0);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_paint(c);
  cairo_destroy(c);
  cairo_surface_destroy(src);
  return dst;
}

std::vector<std::uint8_t> bytes(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const auto* p = cairo_image_surface_get_data(s);
  return std::vector<std::uint8_t>(p, p + static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * kH);
}

}  // namespace

// A stroke's coverage on an alpha-only surface applied to the target gives the bytes of cairo
// stroking the target in the colour itself: opaque, translucent, all but opaque (which cairo
// draws as opaque), and faint, over opaque and translucent pixels.
TEST(Coverage, ApplyingCoverageInAColourGivesTheBytesOfCairoDrawingIt) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
  cairo_t* mc = cairo_create(mask);
  stroke_scribble(mc);
  cairo_destroy(mc);
  cairo_surface_flush(mask);
  const std::uint8_t* cover = cairo_image_surface_get_data(mask);
  const int mask_stride = cairo_image_surface_get_stride(mask);
  struct Case {
    std::uint8_t r, g, b;
    double a;
  };
  for (const Case k : {Case{37, 99, 235, 1.0}, Case{37, 99, 235, 128 / 255.0}, Case{220, 38, 38, 0.651},
                       Case{255, 255, 255, 0.3}, Case{5, 150, 105, 0.998}, Case{0, 0, 0, 0.9961},
                       Case{124, 58, 237, 0.02}, Case{250, 204, 21, 0.5 * 0.75}}) {
    cairo_surface_t* theirs = backdrop();
    cairo_t* c = cairo_create(theirs);
    cairo_set_source_rgba(c, k.r / 255.0, k.g / 255.0, k.b / 255.0, k.a);
    stroke_scribble(c);
    cairo_destroy(c);
    cairo_surface_t* ours = backdrop();
    cairo_surface_flush(ours);
    auto* px = cairo_image_surface_get_data(ours);
    const int stride = cairo_image_surface_get_stride(ours);
    const CoverageColour colour = coverage_colour(k.r, k.g, k.b, k.a);
    for (int y = 0; y < kH; ++y)
      apply_coverage_span(reinterpret_cast<std::uint32_t*>(px + y * stride), cover + y * mask_stride, kW, colour);
    cairo_surface_mark_dirty(ours);
    EXPECT_EQ(bytes(ours), bytes(theirs)) << k.a;
    EXPECT_EQ(colour.lerp, k.a >= 0.998);  // 0.9961 is just below 0xff00 of 0xffff
    cairo_surface_destroy(theirs);
    cairo_surface_destroy(ours);
  }
  cairo_surface_destroy(mask);
}
