// PNG encoding: our own chunk writer over libdeflate (zlib stream), adaptive per-row filters.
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

// A premultiplied pixmap in cairo's ARGB32 layout (native-endian 0xAARRGGBB words, `stride`
// bytes a row) as a straight-alpha RGBA PNG at the given DEFLATE level. The error is the
// encoder's message.
Result<std::vector<std::uint8_t>, std::string> encode_premultiplied_png(const std::uint8_t* data, std::uint32_t width,
                                                                        std::uint32_t height, std::size_t stride,
                                                                        int level);

}  // namespace tvx::output
