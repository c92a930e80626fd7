// Decoding of the raster images an SVG may embed as data URLs (PNG and JPEG only).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/limits.hpp"

namespace tvx::raster {

// Straight-alpha RGBA pixels.
struct DecodedImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Images larger than this many pixels, or wider or taller than 32767, are not decoded.
inline constexpr std::uint64_t kMaxImagePixels = limits::kImagePixels;

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);
std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes);

// Base64 (standard or URL-safe alphabet, padding optional, white space skipped).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// A `data:` URL of a PNG or JPEG image (by media type, or by the bytes' signature when the
// media type is missing or generic). Anything else, including every other URL scheme, gives
// nothing: images are never fetched.
std::optional<DecodedImage> decode_image_data_url(std::string_view url);

}  // namespace tvx::raster
