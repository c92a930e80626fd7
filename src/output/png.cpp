/*
 * Turns straight RGBA or premultiplied ARGB pixels into a PNG held in memory. Both entry points
 * check their sizes, then share encode, handing it a lambda that yields one straight-alpha RGBA
 * row at a time. encode filters each row against the raw row above it, so rows are asked for from
 * top to bottom, and gathers the results in one buffer. That buffer is compressed as a single zlib
 * stream and only then cut into chunks between the header and the end chunk. One entry point
 * panics on failure, the other returns the error.
 */
#include "output/png.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/panic.hpp"

namespace tvx::output {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The length field counts the data alone, while the CRC covers type and data, hence len + 4.
void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t len) {
  put_u32(out, static_cast<std::uint32_t>(len));
  // An index, not a pointer, because the inserts may reallocate the vector.
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (len) out.insert(out.end(), data, data + len);
  std::uint32_t crc = libdeflate_crc32(0, out.data() + start, len + 4);
  put_u32(out, crc);
}

void put_header(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), sig, sig + 8);
  // Sizes are big-endian; then 8 bits a sample, colour type 6 (RGBA), the standard compression and
  // filter methods, no interlacing.
  std::uint8_t ihdr[13] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                           static_cast<std::uint8_t>(w >> 8),  static_cast<std::uint8_t>(w),
                           static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                           static_cast<std::uint8_t>(h >> 8),  static_cast<std::uint8_t>(h),
                           8, 6, 0, 0, 0};
  put_chunk(out, "IHDR", ihdr, sizeof ihdr);
}

// Returns whichever of left a, above b and upper-left c lies nearest to a + b - c. Ties go to a,
// then b, then c, the order decoders use. With a = 10, b = 20, c = 12 the distances are 8, 2 and
// 6, so b wins.
inline std::uint8_t paeth(int a, int b, int c) {
  int pa = b - c, pb = a - c;
  int pc = pa + pb;
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  int r = (pb < pa) ? b : a;
  int best = (pb < pa) ? pb : pa;
  return static_cast<std::uint8_t>(pc < best ? c : r);
}

// Bytes count as signed, so a small step down costs as little as a small step up: 253 reads as -3
// and adds 3.
inline unsigned cost_of(const std::uint8_t* f, std::size_t n) {
  unsigned s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int v = static_cast<std::int8_t>(f[i]);
    s += static_cast<unsigned>(v < 0 ? -v : v);
  }
  return s;
}

// Filters one row of `n` bytes (4 bytes a pixel) with the filter of least sum of absolute
// signed differences; writes the filter byte and the filtered bytes to `dst`.
void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* dst,
                std::uint8_t* scratch) {
  // scratch: 4 rows of n bytes (sub, up, avg, paeth).
  std::uint8_t* sub = scratch;
  std::uint8_t* up = scratch + n;
  std::uint8_t* avg = scratch + 2 * n;
  std::uint8_t* pae = scratch + 3 * n;
  // The first pixel has no left neighbour, which counts as 0: the average halves the byte above,
  // and Paeth reduces to the byte above.
  for (std::size_t i = 0; i < 4 && i < n; ++i) {
    sub[i] = cur[i];
    up[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    avg[i] = static_cast<std::uint8_t>(cur[i] - (prev[i] >> 1));
    pae[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
  }
  for (std::size_t i = 4; i < n; ++i) {
    sub[i] = static_cast<std::uint8_t>(cur[i] - cur[i - 4]);
    up[i] = static_cast<std::uint8_t>(cur[i] - prev[i]);
    avg[i] = static_cast<std::uint8_t>(cur[i] - ((cur[i - 4] + prev[i]) >> 1));
    pae[i] = static_cast<std::uint8_t>(cur[i] - paeth(cur[i - 4], prev[i], prev[i - 4]));
  }
  // The index is the PNG filter type stored in dst[0], so this order is fixed.
  const std::uint8_t* cands[5] = {cur, sub, up, avg, pae};
  unsigned best = cost_of(cur, n);
  int which = 0;
  // A tie keeps the lower filter type, and a cost of 0 ends the search.
  for (int f = 1; f < 5 && best > 0; ++f) {
    unsigned c = cost_of(cands[f], n);
    if (c < best) best = c, which = f;
  }
  dst[0] = static_cast<std::uint8_t>(which);
  std::memcpy(dst + 1, cands[which], n);
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Filters and compresses `height` rows produced by `row(y, buf)` (straight RGBA).
template <class RowFn>
Result<std::vector<std::uint8_t>, std::string> encode(std::uint32_t w, std::uint32_t h, int level, RowFn row,
                                                      std::size_t reserve) {
  std::size_t n = std::size_t(w) * 4;
  std::vector<std::uint8_t> filtered((n + 1) * std::size_t(h));
  std::vector<std::uint8_t> rows(2 * n), scratch(4 * n);
  std::uint8_t* cur = rows.data();
  std::uint8_t* prev = rows.data() + n;
  // PNG filtering treats the row above the first as zeros.
  std::memset(prev, 0, n);
  for (std::uint32_t y = 0; y < h; ++y) {
    row(y, cur);
    filter_row(cur, prev, n, filtered.data() + std::size_t(y) * (n + 1), scratch.data());
    // The next row is filtered against this row's raw bytes; swapping the pointers keeps them
    // without a copy.
    std::swap(cur, prev);
  }
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> comp(libdeflate_alloc_compressor(level));
  if (!comp) return err(std::string("cannot create the DEFLATE compressor"));
  std::size_t bound = libdeflate_zlib_compress_bound(comp.get(), filtered.size());
  std::vector<std::uint8_t> z(bound);
  std::size_t zlen = libdeflate_zlib_compress(comp.get(), filtered.data(), filtered.size(), z.data(), z.size());
  if (zlen == 0) return err(std::string("DEFLATE output does not fit its bound"));
  std::vector<std::uint8_t> out;
  // With one IDAT chunk the framing takes 57 bytes: signature 8, IHDR 25, IDAT 12, IEND 12.
  // Further IDAT chunks may make the vector grow.
  out.reserve(std::max(reserve, zlen + 64));
  put_header(out, w, h);
  // Image data in IDAT chunks of at most 1 MiB.
  constexpr std::size_t kIdat = std::size_t(1) << 20;
  for (std::size_t off = 0; off < zlen; off += kIdat)
    put_chunk(out, "IDAT", z.data() + off, std::min(kIdat, zlen - off));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

std::vector<std::uint8_t> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> pixels) {
  // Grids of 2^32 bytes or more never pass (the product is checked, it does not wrap).
  std::uint64_t expected = std::uint64_t(width) * height * 4u;
  if (expected > UINT32_MAX || pixels.size() != expected)
    tvx::panic("RGBA buffer length mismatch: expected " + std::to_string(expected) + " bytes, got " +
               std::to_string(pixels.size()));
  // A zero side with an empty buffer passes the length check above and is stopped here.
  if (width == 0 || height == 0) tvx::panic("png header");
  std::size_t n = std::size_t(width) * 4;
  auto png = encode(width, height, 9,
                    [&](std::uint32_t y, std::uint8_t* dst) { std::memcpy(dst, pixels.data() + n * y, n); },
                    pixels.size() / 4);
  if (!png.ok()) tvx::panic("png write");
  return std::move(png).value();
}

Result<std::vector<std::uint8_t>, std::string> encode_premultiplied_png(const std::uint8_t* data,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        std::size_t stride, int level) {
  if (width == 0 || height == 0) return err(std::string("image has a zero width or height"));
  return encode(
      width, height, level,
      [&](std::uint32_t y, std::uint8_t* dst) {
        // stride is in bytes, so rows may be padded; only the first width words are read.
        const auto* src = reinterpret_cast<const std::uint32_t*>(data + stride * y);
        for (std::uint32_t x = 0; x < width; ++x) {
          std::uint32_t p = src[x];
          std::uint32_t a = p >> 24;
          std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
          // Undoes the premultiplication, rounding to nearest: a = 128, r = 64 gives (16320 + 64)
          // / 128 = 128. Opaque pixels need no change, and alpha 0 would divide by zero, so both
          // keep their colour bytes.
          if (a != 255 && a != 0) {
            r = (r * 255 + a / 2) / a;
            g = (g * 255 + a / 2) / a;
            b = (b * 255 + a / 2) / a;
            // A colour above its alpha would leave the byte range: r = 200, a = 100 gives 510,
            // which the cast below would wrap to 254.
            if (r > 255) r = 255;
            if (g > 255) g = 255;
            if (b > 255) b = 255;
          }
          dst[4 * x] = static_cast<std::uint8_t>(r);
          dst[4 * x + 1] = static_cast<std::uint8_t>(g);
          dst[4 * x + 2] = static_cast<std::uint8_t>(b);
          dst[4 * x + 3] = static_cast<std::uint8_t>(a);
        }
      },
      0);
}

}  // namespace tvx::output
