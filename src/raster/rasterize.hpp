// SVG to PNG: our SVG reader (svg_document) drawn with cairo, text shaped glyph by glyph from
// the built-in font with FreeType, the pixmap encoded by our PNG writer (png).
//
// Limits: a pixmap is at most kMaxPixmapSide pixels wide and tall and at most kMaxPixmapPixels
// pixels in all (1 GiB of RGBA); larger sizes fail with "pixmap allocation" before anything is
// allocated. Nothing outside the SVG text is ever read: images come only from data: URLs.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.hpp"
#include "base/result.hpp"
#include "raster/svg_document.hpp"

namespace tvx::raster {

inline constexpr std::uint32_t kMaxPixmapSide = limits::kPixmapSide;
inline constexpr std::uint64_t kMaxPixmapPixels = limits::kPixmapPixels;
// DEFLATE level of rasterised PNGs.
inline constexpr int kRasterPngLevel = 6;

// A failed rasterisation; `detail` is one of "svg parse: {}", "pixmap allocation",
// "scale must be finite and above 0, got {}" or "encode_png: {}".
struct RasterizeError {
  std::string detail;
  std::string message() const { return "PNG rasterization failed: " + detail; }
};

// Pixel count of a length times a scale: rounded half away from zero; negative or NaN give 0,
// values beyond the u32 range its maximum.
std::uint32_t pixel_size(double length, double scale);

// Parses SVG text for drawing; the error is "svg parse: {}".
Result<svg::Document, RasterizeError> read_svg(std::string_view svg);

// Draws a parsed document into a width × height pixmap under scale(s, s) and encodes it.
Result<std::vector<std::uint8_t>, RasterizeError> render_document_png(const svg::Document& doc, std::uint32_t width,
                                                                     std::uint32_t height, double scale);
// The same for a caller done with the document: it is freed while the PNG is encoded, beside
// the encoding's work on the worker pool.
Result<std::vector<std::uint8_t>, RasterizeError> render_document_png(svg::Document&& doc, std::uint32_t width,
                                                                     std::uint32_t height, double scale);

// Rasterises SVG text at the given pixel size (the document scaled by `scale`). The second
// form parses inside the text it is given (render_png hands over the SVG it no longer needs).
Result<std::vector<std::uint8_t>, RasterizeError> svg_to_png(std::string_view svg, std::uint32_t width,
                                                            std::uint32_t height, double scale);
Result<std::vector<std::uint8_t>, RasterizeError> svg_to_png(std::string&& svg, std::uint32_t width,
                                                            std::uint32_t height, double scale);

// Rasterises SVG text at its intrinsic size times `scale` (the document is read once, inside
// the given text, which is overwritten).
Result<std::vector<std::uint8_t>, RasterizeError> rasterize_svg_png(std::string&& svg, double scale);

// The raw premultiplied pixmap (cairo ARGB32 words) of a rendering, for tests.
struct Pixmap {
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> data;
};
Result<Pixmap, RasterizeError> render_document_pixmap(const svg::Document& doc, std::uint32_t width,
                                                      std::uint32_t height, double scale);

}  // namespace tvx::raster
