// PNG encoding: our own chunk writer over libdeflate (zlib stream), adaptive per-row filters.
// libdeflate is used rather than zlib: at the same level it is two to three times faster.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tvx::output {

// Raw RGBA (straight alpha, row after row, 4 × width bytes a row) as PNG at DEFLATE level 9.
// Invariants (a broken one panics): pixels.size() == width × height × 4 at most 2^32 - 1
// bytes ("RGBA buffer length mismatch: expected {} bytes, got {}"); width and height
// above 0 ("png header").
std::vector<std::uint8_t> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> pixels);

// A premultiplied pixmap in cairo's ARGB32 layout (native-endian 0xAARRGGBB words, 4 × width
// bytes a row) as a straight-alpha RGBA PNG at the given DEFLATE level, each row unfiltered
// or with the Up filter, whichever suits it (rendered charts compress best so). The pixmap is
// filtered in place: `data` must hold (4 × width + 1) × height bytes, and its pixels are gone
// afterwards. The error is the encoder's message.
Result<std::vector<std::uint8_t>, std::string> encode_pixmap_png_in_place(std::uint8_t* data, std::uint32_t width,
                                                                          std::uint32_t height, int level);

}  // namespace tvx::output
