// PNG encoding: our own chunk writer, adaptive per-row filters. Raster marks (small, level 9)
// are compressed in one piece with libdeflate; rendered pixmaps in row bands, each by libdeflate
// (a stream of its own whose end is made a byte-aligned sync point) or, where it is mostly long
// runs of zeros, by zlib (its sync flush), so that the bands are compressed at the same time and
// joined into one stream.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tvx::raster {

// Raw RGBA (straight alpha, row after row, 4 × width bytes a row) as PNG at DEFLATE level 9.
// Invariants (a broken one panics): pixels.size() == width × height × 4 at most 2^32 - 1
// bytes ("RGBA buffer length mismatch: expected {} bytes, got {}"); width and height
// above 0 ("png header").
std::vector<std::uint8_t> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> pixels);

// A premultiplied pixmap in cairo's ARGB32 layout (native-endian 0xAARRGGBB words, 4 × width
// bytes a row, no padding) as a straight-alpha RGBA PNG at the given DEFLATE level, each row
// unfiltered or with the Up filter, whichever suits it (rendered charts compress best so).
//
// The image data is cut into bands of whole rows whose height depends only on the width;
// the bands are filtered and compressed on the worker pool, each as raw DEFLATE ending on a
// byte-aligned sync point (the last one final), and joined into one zlib stream with the
// combined Adler-32.
// The bytes never depend on the number of threads. The error is the encoder's message.
Result<std::vector<std::uint8_t>, std::string> encode_pixmap_png(const std::uint8_t* data, std::uint32_t width,
                                                                  std::uint32_t height, int level);

// encode_pixmap_png's bands, for a caller that finishes the pixmap's rows on the worker pool
// and encodes each band in the same job, once its rows (and the row above it) are final. The
// bands and their bytes are those of encode_pixmap_png.
class PixmapPngBands {
 public:
  // The pixmap as encode_pixmap_png takes it; width and height above 0.
  PixmapPngBands(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, int level);
  ~PixmapPngBands();
  PixmapPngBands(const PixmapPngBands&) = delete;
  PixmapPngBands& operator=(const PixmapPngBands&) = delete;

  std::size_t size() const;
  // The rows [first_row, end_row) of a band; it reads row first_row - 1 too, when there is one.
  std::uint32_t first_row(std::size_t band) const;
  std::uint32_t end_row(std::size_t band) const;
  const std::uint8_t* pixels() const { return data_; }
  // Filters and compresses one band. Each band at most once; bands may be encoded at the same
  // time on several threads.
  void encode(std::size_t band);
  // Encodes the bands not encoded yet (on the worker pool) and joins them into the PNG; once,
  // after the drawing. `alongside`, when given, runs once in the same job: work of the
  // caller's that no band waits for.
  Result<std::vector<std::uint8_t>, std::string> finish(const std::function<void()>& alongside = {});

 private:
  struct Band;
  const std::uint8_t* data_;
  std::uint32_t width_, height_, band_rows_;
  int level_;
  std::vector<Band> bands_;
};

// Walks a raw DEFLATE stream block by block, decoding its symbols without inflating anything:
// the bit where its final block begins and the bit just past that block's end. False for a
// stream it cannot read through. (How a band's stream is made not final; exposed for tests.)
bool deflate_final_block(const std::uint8_t* z, std::size_t n, std::uint64_t& begin, std::uint64_t& end);

}  // namespace tvx::raster
