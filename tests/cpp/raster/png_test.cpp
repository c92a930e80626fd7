#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "raster/png.hpp"

using namespace tvx::raster;

namespace {

// The image data of a PNG: its IDAT chunks joined, inflated (zlib checks the stream's end and
// its Adler-32), each row unfiltered (None or Up) into straight RGBA.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& png, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> idat;
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::uint32_t n = std::uint32_t{png[pos]} << 24 | std::uint32_t{png[pos + 1]} << 16 |
                            std::uint32_t{png[pos + 2]} << 8 | png[pos + 3];
    if (std::memcmp(png.data() + pos + 4, "IDAT", 4) == 0)
      idat.insert(idat.end(), png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + n));
    pos += 12 + n;
  }
  const std::size_t row = std::size_t{w} * 4;
  std::vector<std::uint8_t> raw((row + 1) * h + 1);
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = idat.data();
  zs.avail_in = static_cast<uInt>(idat.size());
  zs.next_out = raw.data();
  zs.avail_out = static_cast<uInt>(raw.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(zs.total_out, (row + 1) * h);
  EXPECT_EQ(zs.avail_in, 0u);  // nothing after the stream's end
  inflateEnd(&zs);
  std::vector<std::uint8_t> out(row * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t filter = raw[(row + 1) * y];
    EXPECT_TRUE(filter == 0 || filter == 2) << y;
    for (std::size_t i = 0; i < row; ++i) {
      const std::uint8_t above = filter == 2 && y > 0 ? out[row * (y - 1) + i] : 0;
      out[row * y + i] = static_cast<std::uint8_t>(raw[(row + 1) * y + 1 + i] + above);
    }
  }
  return out;
}

// A premultiplied ARGB32 pixel as straight R, G, B, A.
void straight(std::uint32_t p, std::uint8_t* q) {
  const std::uint32_t a = p >> 24, c[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
  for (int k = 0; k < 3; ++k) q[k] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c[k] * 255 + a / 2) / a));
  q[3] = static_cast<std::uint8_t>(a);
}

}  // namespace

// The bands of a pixmap are compressed each by itself and joined into one stream: whatever the
// blocks the compressor makes of a band (stored ones for noise, few long matches for flat
// colour, fixed codes for a few bytes), every band but the last ends on a sync point and the
// stream decodes to the pixels.
TEST(PixmapPng, BandsOfAnyContentJoinIntoOneStreamOfThePixels) {
  std::mt19937 rng(5);
  struct Case {
    std::uint32_t w, h;
    int kind;  // 0 noise, 1 flat colour with a stripe, 2 smooth ramp, 3 noise in some rows only
  };
  for (const Case c : {Case{1, 1, 0}, Case{3, 2, 1}, Case{1, 9000, 2}, Case{300, 700, 0}, Case{1280, 960, 1},
                       Case{517, 633, 2}, Case{640, 900, 3}, Case{20000, 3, 0}}) {
    std::vector<std::uint32_t> px(std::size_t{c.w} * c.h);
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        std::uint32_t p;
        const bool noise = c.kind == 0 || (c.kind == 3 && y % 97 < 13);
        if (noise) {
          const std::uint32_t a = rng() & 0xff;
          p = a << 24 | (rng() % (a + 1)) << 16 | (rng() % (a + 1)) << 8 | rng() % (a + 1);
        } else if (c.kind == 2) {
          const std::uint32_t v = (x * 7 + y * 3) & 0xff;
          p = 0xff000000u | v << 16 | (255 - v) << 8 | (v / 2);
        } else {
          p = x % 50 < 3 ? 0xff2060c0u : 0xffffffffu;
        }
        px[std::size_t{y} * c.w + x] = p;
      }
    auto png = encode_pixmap_png(reinterpret_cast<const std::uint8_t*>(px.data()), c.w, c.h, 6);
    ASSERT_TRUE(png.ok()) << png.error();
    const std::vector<std::uint8_t> rgba = decode(*png, c.w, c.h);
    std::vector<std::uint8_t> want(rgba.size());
    for (std::size_t i = 0; i < px.size(); ++i) straight(px[i], want.data() + 4 * i);
    EXPECT_TRUE(rgba == want) << c.w << " x " << c.h << " kind " << c.kind;
  }
}

namespace {

// Raw DEFLATE of `in` by zlib at a level and strategy.
std::vector<std::uint8_t> zlib_raw(const std::vector<std::uint8_t>& in, int level, int strategy) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&zs, in.size()) + 16);
  zs.next_in = const_cast<std::uint8_t*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - zs.avail_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

// The walk over a stream finds its final block whatever the kinds of its blocks (stored, fixed
// codes, dynamic codes with codes longer than its table's), and only then: made not final and
// followed by a sync point, the stream runs on into the next.
TEST(PixmapPng, TheFinalBlockOfAStreamIsFoundWhateverItsBlocks) {
  std::mt19937 rng(8);
  std::vector<std::uint8_t> noise(200000), skewed(150000), empty;
  std::string text;
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  for (int i = 0; i < 6000; ++i) text += "the quick brown fox " + std::to_string(rng() % 1000) + "\n";
  // one byte mostly, the others rare: their codes run to 15 bits
  for (auto& b : skewed) b = rng() % 5000 == 0 ? static_cast<std::uint8_t>(rng()) : 'a' + static_cast<int>(rng() % 2);
  const std::vector<std::uint8_t> words(text.begin(), text.end());
  struct Case {
    const std::vector<std::uint8_t>* data;
    int level, strategy;
  };
  for (const Case c : {Case{&noise, 0, Z_DEFAULT_STRATEGY}, Case{&noise, 6, Z_DEFAULT_STRATEGY},
                       Case{&words, 6, Z_FIXED}, Case{&words, 9, Z_DEFAULT_STRATEGY},
                       Case{&words, 1, Z_HUFFMAN_ONLY}, Case{&skewed, 6, Z_DEFAULT_STRATEGY},
                       Case{&skewed, 6, Z_RLE}, Case{&empty, 6, Z_DEFAULT_STRATEGY}, Case{&empty, 6, Z_FIXED}}) {
    std::vector<std::uint8_t> z = zlib_raw(*c.data, c.level, c.strategy);
    std::uint64_t begin = 0, end = 0;
    ASSERT_TRUE(deflate_final_block(z.data(), z.size(), begin, end)) << c.level << " " << c.strategy;
    EXPECT_EQ((end + 7) / 8, z.size());
    // Not final, a sync point after it, then the same stream again: the whole inflates to the
    // data twice.
    z[begin >> 3] = static_cast<std::uint8_t>(z[begin >> 3] & ~(1u << (begin & 7)));
    z[end >> 3] = static_cast<std::uint8_t>(z[end >> 3] & ((1u << (end & 7)) - 1));
    z.resize((end + 3 + 7) / 8, 0);
    for (const std::uint8_t b : {0x00, 0x00, 0xff, 0xff}) z.push_back(b);
    const std::vector<std::uint8_t> again = zlib_raw(*c.data, c.level, c.strategy);
    z.insert(z.end(), again.begin(), again.end());
    std::vector<std::uint8_t> out(2 * c.data->size() + 1);
    z_stream zs{};
    ASSERT_EQ(inflateInit2(&zs, -15), Z_OK);
    zs.next_in = z.data();
    zs.avail_in = static_cast<uInt>(z.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(zs.total_out, 2 * c.data->size());
    EXPECT_EQ(zs.avail_in, 0u);
    inflateEnd(&zs);
    out.resize(2 * c.data->size());
    std::vector<std::uint8_t> twice(*c.data);
    twice.insert(twice.end(), c.data->begin(), c.data->end());
    EXPECT_TRUE(out == twice) << c.level << " " << c.strategy;
  }
  // A stream cut short is not read through.
  std::vector<std::uint8_t> z = zlib_raw(words, 6, Z_DEFAULT_STRATEGY);
  std::uint64_t begin = 0, end = 0;
  EXPECT_FALSE(deflate_final_block(z.data(), z.size() / 2, begin, end));
}
