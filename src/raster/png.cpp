#include "raster/png.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/panic.hpp"
#include "base/parallel.hpp"

namespace tvx::raster {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t len) {
  put_u32(out, static_cast<std::uint32_t>(len));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (len) out.insert(out.end(), data, data + len);
  std::uint32_t crc = libdeflate_crc32(0, out.data() + start, len + 4);
  put_u32(out, crc);
}

void put_header(std::vector<std::uint8_t>& out, std::uint32_t w, std::uint32_t h) {
  static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.insert(out.end(), sig, sig + 8);
  std::uint8_t ihdr[13] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                           static_cast<std::uint8_t>(w >> 8),  static_cast<std::uint8_t>(w),
                           static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                           static_cast<std::uint8_t>(h >> 8),  static_cast<std::uint8_t>(h),
                           8, 6, 0, 0, 0};
  put_chunk(out, "IHDR", ihdr, sizeof ihdr);
}

// The whole file: signature, header, the zlib stream `z` in IDAT chunks of at most 1 MiB, end.
std::vector<std::uint8_t> assemble_png(std::uint32_t w, std::uint32_t h, const std::uint8_t* z, std::size_t zlen) {
  constexpr std::size_t kIdat = std::size_t(1) << 20;
  std::vector<std::uint8_t> out;
  out.reserve(8 + 25 + zlen + 12 * (zlen / kIdat + 1) + 12);
  put_header(out, w, h);
  for (std::size_t off = 0; off < zlen; off += kIdat)
    put_chunk(out, "IDAT", z + off, std::min(kIdat, zlen - off));
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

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
  const std::uint8_t* cands[5] = {cur, sub, up, avg, pae};
  unsigned best = cost_of(cur, n);
  int which = 0;
  for (int f = 1; f < 5 && best > 0; ++f) {
    unsigned c = cost_of(cands[f], n);
    if (c < best) best = c, which = f;
  }
  dst[0] = static_cast<std::uint8_t>(which);
  std::memcpy(dst + 1, cands[which], n);
}

// Rendered charts: flat colour runs and repeated rows, which DEFLATE finds without any
// filter. A row that differs from the row above in at most half as many bytes as it breaks
// its own pixel runs is written with the Up filter, every other row unfiltered.
void filter_row_runs(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::uint8_t* dst) {
  // Counted as the bytes that equal the one 4 before (breaks) and the one above (changed).
  std::size_t same_left = 0, same_up = 0, i = 0;
#if defined(__SSE2__)
  {
    // Per-byte counters, summed into the totals before they can wrap.
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero, up = zero;
    std::size_t steps = 0;
    auto spill = [&] {
      const __m128i l = _mm_sad_epu8(left, zero), u = _mm_sad_epu8(up, zero);
      same_left += static_cast<std::size_t>(_mm_cvtsi128_si32(l)) + static_cast<std::size_t>(_mm_extract_epi16(l, 4));
      same_up += static_cast<std::size_t>(_mm_cvtsi128_si32(u)) + static_cast<std::size_t>(_mm_extract_epi16(u, 4));
      left = up = zero;
      steps = 0;
    };
    for (; i + 4 + 16 <= n; i += 16) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i + 4));
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
      left = _mm_sub_epi8(left, _mm_cmpeq_epi8(c, l));
      up = _mm_sub_epi8(up, _mm_cmpeq_epi8(l, p));
      if (++steps == 255) spill();
    }
    spill();
  }
#endif
  // Bytes i + 4 .. n - 1 against the one 4 before, bytes i .. n - 1 against the one above.
  for (std::size_t k = i + 4; k < n; ++k) same_left += cur[k] == cur[k - 4];
  for (std::size_t k = i; k < n; ++k) same_up += cur[k] == prev[k];
  const std::size_t breaks = (n > 4 ? n - 4 : 0) - same_left, changed = n - same_up;
  if (2 * changed < breaks) {
    dst[0] = 2;
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 1 + k),
                       _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + k)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + k))));
#endif
    for (; k < n; ++k) dst[1 + k] = static_cast<std::uint8_t>(cur[k] - prev[k]);
  } else {
    dst[0] = 0;
    std::memcpy(dst + 1, cur, n);
  }
}

enum class Filters { MinSumAbs, Runs };

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Compresses filtered image data (a filter byte and 4 × w bytes a row) into a PNG.
Result<std::vector<std::uint8_t>, std::string> write_png(std::uint32_t w, std::uint32_t h, int level,
                                                         const std::uint8_t* filtered, std::size_t len) {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> comp(libdeflate_alloc_compressor(level));
  if (!comp) return err(std::string("cannot create the DEFLATE compressor"));
  std::size_t bound = libdeflate_zlib_compress_bound(comp.get(), len);
  // Left uninitialised: only the pages the compressor writes are ever touched.
  std::unique_ptr<std::uint8_t[]> z(new (std::nothrow) std::uint8_t[bound]);
  if (!z) return err(std::string("no memory for the compressed data"));
  std::size_t zlen = libdeflate_zlib_compress(comp.get(), filtered, len, z.get(), bound);
  if (zlen == 0) return err(std::string("DEFLATE output does not fit its bound"));
  return assemble_png(w, h, z.get(), zlen);
}

// One row of a premultiplied ARGB32 pixmap as straight-alpha RGBA bytes.
void unpremultiply_row(const std::uint32_t* src, std::uint32_t width, std::uint8_t* dst) {
  auto* out = reinterpret_cast<std::uint32_t*>(dst);  // 4-byte aligned scratch rows
  bool partial = false;
  std::uint32_t x = 0;
#if defined(__SSE2__)
  {
    const __m128i ag = _mm_set1_epi32(static_cast<int>(0xff00ff00u)), low = _mm_set1_epi32(0xff);
    __m128i odd = _mm_setzero_si128();  // lanes whose alpha is neither 0 nor 255
    for (; x + 4 <= width; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
      const __m128i rgba = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, ag), _mm_and_si128(_mm_srli_epi32(p, 16), low)),
                                        _mm_slli_epi32(_mm_and_si128(p, low), 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), rgba);
      const __m128i a = _mm_srli_epi32(p, 24);
      odd = _mm_or_si128(odd, _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi32(a, _mm_setzero_si128()),
                                                            _mm_cmpeq_epi32(a, low)),
                                               _mm_set1_epi32(-1)));
    }
    partial = _mm_movemask_epi8(odd) != 0;
  }
#endif
  for (; x < width; ++x) {
    std::uint32_t p = src[x];
    // Little-endian words: ARGB in memory is B, G, R, A; RGBA is R, G, B, A.
    out[x] = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
    std::uint32_t a = p >> 24;
    partial |= a != 0 && a != 255;
  }
  if (!partial) return;
  for (std::uint32_t x = 0; x < width; ++x) {
    std::uint32_t a = src[x] >> 24;
    if (a == 0 || a == 255) continue;
    std::uint8_t* q = dst + 4 * x;
    for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (q[k] * 255 + a / 2) / a));
  }
}

}  // namespace

std::vector<std::uint8_t> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> pixels) {
  // Grids of 2^32 bytes or more never pass (the product is checked, it does not wrap).
  std::uint64_t expected = std::uint64_t(width) * height * 4u;
  if (expected > UINT32_MAX || pixels.size() != expected)
    tvx::panic("RGBA buffer length mismatch: expected " + std::to_string(expected) + " bytes, got " +
               std::to_string(pixels.size()));
  if (width == 0 || height == 0) tvx::panic("png header");
  std::size_t n = std::size_t(width) * 4;
  std::vector<std::uint8_t> filtered((n + 1) * height), scratch(4 * n), zeros(n, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* cur = pixels.data() + n * y;
    const std::uint8_t* prev = y ? cur - n : zeros.data();
    filter_row(cur, prev, n, filtered.data() + (n + 1) * y, scratch.data());
  }
  auto png = write_png(width, height, 9, filtered.data(), filtered.size());
  if (!png.ok()) tvx::panic("png write");
  return std::move(png).value();
}

namespace {

// Filtered bytes of one band, about this many (whole rows, at least one).
constexpr std::size_t kBandBytes = std::size_t(1) << 18;

// A raw DEFLATE stream read bit by bit, the first bit of a byte its lowest.
class BitReader {
 public:
  BitReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  // The next k bits (k <= 32), the first in the lowest bit; zeros past the end.
  std::uint32_t peek(int k) const {
    const std::size_t byte = static_cast<std::size_t>(pos_ >> 3);
    std::uint64_t v = 0;
    if (std::endian::native == std::endian::little && byte + 8 <= n_) {
      std::memcpy(&v, p_ + byte, 8);
    } else {
      for (std::size_t i = 0; i < 8 && byte + i < n_; ++i) v |= std::uint64_t{p_[byte + i]} << (8 * i);
    }
    return static_cast<std::uint32_t>((v >> (pos_ & 7)) & ((std::uint64_t{1} << k) - 1));
  }
  std::uint32_t take(int k) {
    const std::uint32_t v = peek(k);
    pos_ += static_cast<std::uint64_t>(k);
    return v;
  }
  void skip(std::uint64_t k) { pos_ += k; }
  void align() { pos_ = (pos_ + 7) & ~std::uint64_t{7}; }
  std::uint64_t pos() const { return pos_; }
  bool past_end() const { return pos_ > 8 * std::uint64_t{n_}; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::uint64_t pos_ = 0;
};

// A block's canonical Huffman code: a table indexed by the stream's next kTableBits bits (each
// entry the symbol and the length of its code, 0 where a longer code begins), and the symbols in
// code order with the count of each length for the longer codes, read bit by bit.
class HuffmanCode {
 public:
  // False for lengths that give no code, or more codes than their lengths hold.
  bool make(const std::uint8_t* lengths, int symbols) {
    std::fill(std::begin(count_), std::end(count_), 0);
    int longest = 0;
    for (int s = 0; s < symbols; ++s) {
      ++count_[lengths[s]];
      longest = std::max<int>(longest, lengths[s]);
    }
    if (longest == 0) return false;
    count_[0] = 0;
    int next[16] = {}, offset[16] = {};
    for (int len = 1, code = 0; len <= 15; ++len) {
      code = (code + count_[len - 1]) << 1;
      next[len] = code;
      offset[len] = offset[len - 1] + count_[len - 1];
    }
    bits_ = std::min(longest, kTableBits);
    table_.assign(std::size_t{1} << bits_, 0);
    sorted_.resize(static_cast<std::size_t>(symbols));
    for (int s = 0; s < symbols; ++s) {
      const int len = lengths[s];
      if (!len) continue;
      sorted_[static_cast<std::size_t>(offset[len]++)] = static_cast<std::uint16_t>(s);
      const int code = next[len]++;
      if (code >= (1 << len)) return false;
      if (len > bits_) continue;
      int reversed = 0;
      for (int i = 0; i < len; ++i) reversed |= ((code >> i) & 1) << (len - 1 - i);
      for (std::size_t at = static_cast<std::size_t>(reversed); at < table_.size(); at += std::size_t{1} << len)
        table_[at] = static_cast<std::uint16_t>(s | len << 9);
    }
    return true;
  }
  // The next symbol, or -1 when no code begins with the next bits.
  int read(BitReader& in) const {
    const std::uint16_t e = table_[in.peek(bits_)];
    if (e >> 9) {
      in.skip(e >> 9);
      return e & 0x1ff;
    }
    // A code longer than the table's: its bits one by one, the first the code's highest.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; ++len) {
      code |= static_cast<int>(in.take(1));
      const int count = count_[len];
      if (code - first < count) return sorted_[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  static constexpr int kTableBits = 10;
  int bits_ = 0;
  int count_[16] = {};
  std::vector<std::uint16_t> table_;
  std::vector<std::uint16_t> sorted_;
};

}  // namespace

bool deflate_final_block(const std::uint8_t* z, std::size_t n, std::uint64_t& begin, std::uint64_t& end) {
  BitReader in(z, n);
  HuffmanCode lit, dist;
  std::uint8_t lengths[288 + 32];
  for (;;) {
    const std::uint64_t start = in.pos();
    const bool final = in.take(1) != 0;
    const std::uint32_t type = in.take(2);
    if (type == 0) {  // stored
      in.align();
      const std::uint32_t len = in.take(16), nlen = in.take(16);
      if ((len ^ 0xffffu) != nlen) return false;
      in.skip(std::uint64_t{len} * 8);
    } else if (type == 1 || type == 2) {  // fixed or dynamic codes
      if (type == 1) {
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        std::memset(lengths + 288, 5, 32);
      } else {
        const int hlit = static_cast<int>(in.take(5)) + 257, hdist = static_cast<int>(in.take(5)) + 1;
        const int hclen = static_cast<int>(in.take(4)) + 4;
        static constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        std::uint8_t code_lengths[19] = {};
        for (int i = 0; i < hclen; ++i) code_lengths[kOrder[i]] = static_cast<std::uint8_t>(in.take(3));
        HuffmanCode lengths_code;
        if (!lengths_code.make(code_lengths, 19)) return false;
        std::uint8_t all[288 + 32];
        for (int i = 0; i < hlit + hdist;) {
          const int sym = lengths_code.read(in);
          if (sym < 0 || in.past_end()) return false;
          if (sym < 16) {
            all[i++] = static_cast<std::uint8_t>(sym);
            continue;
          }
          if (sym == 16 && i == 0) return false;
          const std::uint8_t value = sym == 16 ? all[i - 1] : 0;
          const int repeat = sym == 16 ? 3 + static_cast<int>(in.take(2))
                             : sym == 17 ? 3 + static_cast<int>(in.take(3))
                                         : 11 + static_cast<int>(in.take(7));
          if (i + repeat > hlit + hdist) return false;
          std::memset(all + i, value, static_cast<std::size_t>(repeat));
          i += repeat;
        }
        std::memset(lengths, 0, sizeof lengths);
        std::memcpy(lengths, all, static_cast<std::size_t>(hlit));
        std::memcpy(lengths + 288, all + hlit, static_cast<std::size_t>(hdist));
      }
      if (!lit.make(lengths, 288)) return false;
      const bool distances = dist.make(lengths + 288, 32);
      for (;;) {
        const int sym = lit.read(in);
        if (sym < 0 || in.past_end()) return false;
        if (sym < 256) continue;
        if (sym == 256) break;
        if (sym > 285 || !distances) return false;
        in.skip(static_cast<std::uint64_t>(sym < 265 || sym == 285 ? 0 : (sym - 261) / 4));  // length's extra bits
        const int d = dist.read(in);
        if (d < 0 || d > 29) return false;
        in.skip(static_cast<std::uint64_t>(d < 4 ? 0 : d / 2 - 1));  // distance's extra bits
      }
    } else {
      return false;
    }
    if (in.past_end()) return false;
    if (final) {
      begin = start;
      end = in.pos();
      return true;
    }
  }
}

namespace {

struct EncodedBand {
  std::vector<std::uint8_t> z;  // raw DEFLATE
  uLong adler = 1;
  uLong length = 0;  // filtered bytes
  std::string error;
  bool done = false;
};

// Raw DEFLATE of a band by zlib, ending on a sync point (the last band: final).
void deflate_zlib(const std::uint8_t* filtered, std::size_t length, bool last, int level, EncodedBand& out) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    out.error = "cannot create the DEFLATE compressor";
    return;
  }
  // The bound plus room for the sync marker; grown if zlib ever asks for more.
  std::size_t capacity = deflateBound(&zs, length) + 64, written = 0;
  std::unique_ptr<std::uint8_t[]> z(new std::uint8_t[capacity]);
  zs.next_in = const_cast<std::uint8_t*>(filtered);
  zs.avail_in = static_cast<uInt>(length);
  for (;;) {
    zs.next_out = z.get() + written;
    zs.avail_out = static_cast<uInt>(capacity - written);
    int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    written = capacity - zs.avail_out;
    if (rc == Z_STREAM_END || (!last && rc == Z_OK && zs.avail_out > 0 && zs.avail_in == 0)) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      out.error = zs.msg ? zs.msg : "DEFLATE failed";
      deflateEnd(&zs);
      return;
    }
    std::unique_ptr<std::uint8_t[]> more(new std::uint8_t[2 * capacity]);
    std::memcpy(more.get(), z.get(), written);
    z = std::move(more);
    capacity *= 2;
  }
  deflateEnd(&zs);
  out.z.assign(z.get(), z.get() + written);
}

// Each thread's libdeflate compressor, kept for its level.
thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> t_compressor;
thread_local int t_compressor_level = -1;

// Raw DEFLATE of a band by libdeflate, a stream of its own: but for the last band, its final
// block made not final and an empty stored block after it, a byte-aligned sync point as zlib's.
void deflate_libdeflate(const std::uint8_t* filtered, std::size_t length, bool last, int level, EncodedBand& out) {
  if (!t_compressor || t_compressor_level != level) {
    t_compressor.reset(libdeflate_alloc_compressor(level));
    t_compressor_level = level;
  }
  if (!t_compressor) {
    t_compressor_level = -1;
    out.error = "cannot create the DEFLATE compressor";
    return;
  }
  // The bound, and room for the sync point (left uninitialised: the compressor writes what is
  // read, and the sync point is written whole).
  const std::size_t capacity = libdeflate_deflate_compress_bound(t_compressor.get(), length) + 5;
  std::unique_ptr<std::uint8_t[]> z(new std::uint8_t[capacity]);
  std::size_t size = libdeflate_deflate_compress(t_compressor.get(), filtered, length, z.get(), capacity - 5);
  if (size == 0) {
    out.error = "DEFLATE output does not fit its bound";
    return;
  }
  if (!last) {
    std::uint64_t begin = 0, end = 0;
    if (!deflate_final_block(z.get(), size, begin, end) || (end + 7) / 8 != size) {
      // (a stream our walk cannot read through: the band is zlib's, as a band of zeros is)
      deflate_zlib(filtered, length, last, level, out);
      return;
    }
    // The final block made not final; after its end, the header of an empty stored block (three
    // zero bits), zero bits to the byte, and its LEN 0 and NLEN.
    z[begin >> 3] &= static_cast<std::uint8_t>(~(1u << (begin & 7)));
    const std::size_t tail = static_cast<std::size_t>(end >> 3);
    z[tail] &= static_cast<std::uint8_t>((1u << (end & 7)) - 1);
    size = static_cast<std::size_t>((end + 3 + 7) / 8);
    for (std::size_t i = tail + 1; i < size; ++i) z[i] = 0;
    for (const std::uint8_t b : {0x00, 0x00, 0xff, 0xff}) z[size++] = b;
  }
  out.z.assign(z.get(), z.get() + size);
}

// Whether half the bytes of a band or more lie in runs of zeros of kLongZeros bytes or more
// (counted in blocks of 16 bytes): blank rows repeated, which zlib compresses faster than
// libdeflate (it leaves the positions inside a long match out of its tables).
constexpr std::size_t kLongZeros = 64;
bool mostly_long_zeros(const std::uint8_t* p, std::size_t length) {
  std::size_t in_runs = 0, run = 0;
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    std::uint64_t w[2];
    std::memcpy(w, p + i, 16);
    if ((w[0] | w[1]) == 0) {
      run += 16;
      continue;
    }
    if (run >= kLongZeros) in_runs += run;
    run = 0;
  }
  if (run >= kLongZeros) in_runs += run;
  return 2 * in_runs >= length;
}

// Filters rows [y0, y1) and compresses them, by zlib where the band is mostly long runs of zeros,
// else by libdeflate (faster at the same level); every band but the last ends on a
// byte-aligned sync point, so that the bands join into one stream. Scratch buffers are left
// uninitialised: every byte read is written first.
void encode_band(const std::uint8_t* data, std::uint32_t width, std::uint32_t y0, std::uint32_t y1, bool last,
                 int level, EncodedBand& out) {
  const std::size_t n = std::size_t(width) * 4;
  const std::size_t length = (n + 1) * (y1 - y0);
  std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[length]);
  std::vector<std::uint32_t> rows(2 * std::size_t(width), 0);  // zeros: the row above the image
  auto* cur = reinterpret_cast<std::uint8_t*>(rows.data());
  auto* prev = cur + n;
  auto src = [&](std::uint32_t y) { return reinterpret_cast<const std::uint32_t*>(data + n * y); };
  if (y0 > 0) unpremultiply_row(src(y0 - 1), width, prev);
  for (std::uint32_t y = y0; y < y1; ++y) {
    unpremultiply_row(src(y), width, cur);
    filter_row_runs(cur, prev, n, filtered.get() + (n + 1) * (y - y0));
    std::swap(cur, prev);
  }
  out.length = static_cast<uLong>(length);
  out.adler = libdeflate_adler32(1, filtered.get(), length);
  if (mostly_long_zeros(filtered.get(), length)) deflate_zlib(filtered.get(), length, last, level, out);
  else deflate_libdeflate(filtered.get(), length, last, level, out);
}

}  // namespace

struct PixmapPngBands::Band : EncodedBand {};

PixmapPngBands::PixmapPngBands(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, int level)
    : data_(data), width_(width), height_(height), level_(level) {
  if (width == 0 || height == 0) tvx::panic("png header");
  const std::size_t row = std::size_t(width) * 4 + 1;
  band_rows_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, std::min<std::size_t>(height, kBandBytes / row)));
  bands_.resize((height + band_rows_ - 1) / band_rows_);
}

PixmapPngBands::~PixmapPngBands() = default;

std::size_t PixmapPngBands::size() const { return bands_.size(); }

std::uint32_t PixmapPngBands::first_row(std::size_t band) const {
  return static_cast<std::uint32_t>(band) * band_rows_;
}

std::uint32_t PixmapPngBands::end_row(std::size_t band) const {
  return std::min(height_, first_row(band) + band_rows_);
}

void PixmapPngBands::encode(std::size_t b) {
  Band& band = bands_[b];
  band.done = true;
  try {
    encode_band(data_, width_, first_row(b), end_row(b), b + 1 == bands_.size(), level_, band);
  } catch (const std::bad_alloc&) {
    band.error = "no memory for the compressed data";
  }
}

Result<std::vector<std::uint8_t>, std::string> PixmapPngBands::finish(const std::function<void()>& alongside) {
  std::vector<std::size_t> left;
  for (std::size_t b = 0; b < bands_.size(); ++b)
    if (!bands_[b].done) left.push_back(b);
  // `alongside` first: the caller's thread, which begins at once, mostly takes it while the
  // others wake to the bands.
  const std::size_t first = alongside ? 1 : 0;
  parallel_chunks(first + left.size(), [&](std::size_t i) {
    if (i < first) alongside();
    else encode(left[i - first]);
  });
  const std::uint32_t width = width_, height = height_;
  std::vector<Band>& bands = bands_;
  std::size_t zlen = 2 + 4;
  uLong adler = 1;
  for (const Band& b : bands) {
    if (!b.error.empty()) return err(b.error);
    zlen += b.z.size();
    adler = adler32_combine(adler, b.adler, static_cast<z_off_t>(b.length));
  }
  // The image data: the zlib header (32 KiB window, default level), the bands, the Adler-32
  // of all filtered bytes.
  std::vector<std::uint8_t> z;
  z.reserve(zlen);
  z.push_back(0x78);
  z.push_back(0x9c);
  for (const Band& b : bands) z.insert(z.end(), b.z.begin(), b.z.end());
  for (int shift = 24; shift >= 0; shift -= 8) z.push_back(static_cast<std::uint8_t>(adler >> shift));
  bands.clear();
  return assemble_png(width, height, z.data(), z.size());
}

Result<std::vector<std::uint8_t>, std::string> encode_pixmap_png(const std::uint8_t* data, std::uint32_t width,
                                                                  std::uint32_t height, int level) {
  if (width == 0 || height == 0) return err(std::string("image has a zero width or height"));
  PixmapPngBands bands(data, width, height, level);
  return bands.finish();
}

}  // namespace tvx::raster
