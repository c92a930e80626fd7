// The jitter row hash: the library's XXH3-64 checked against the published mid-size
// formulas written out here, and the long-input loop checked against the library when it
// runs in its published form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/rng.hpp"
#include "render/row_hash.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tvx::render {
namespace {

constexpr std::uint64_t P64_1 = 0x9E3779B185EBCA87ULL;

// Copies the bytes because p may have any alignment. The value has the host's byte order, which
// equals the published little-endian read on little-endian machines.
std::uint64_t rd64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// Multiplies to the full 128 bits and folds the halves together, so the high bits are not lost.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}
std::uint64_t avalanche(std::uint64_t h) {
  h ^= h >> 37;
  h *= 0x165667919E3779F9ULL;
  return h ^ (h >> 32);
}
std::uint64_t mix16(const unsigned char* in, const unsigned char* sec) {
  return fold(rd64(in) ^ rd64(sec), rd64(in + 8) ^ rd64(sec + 8));
}

// Published XXH3-64 (seed 0, default secret) for 17 to 240 bytes.
std::uint64_t published_mid(const std::string& t) {
  const auto* in = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t len = t.size();
  const unsigned char* s = XXH3_kSecret;
  // Sums wrap modulo 2 to the 64th, so the order of the additions below does not change the
  // result.
  std::uint64_t acc = len * P64_1;
  if (len <= 128) {
    // Pairs are read from both ends towards the middle and may overlap. At 40 bytes the reads
    // start at 16, 8, 0 and 24, which covers each byte.
    if (len > 32) {
      if (len > 64) {
        if (len > 96) {
          acc += mix16(in + 48, s + 96);
          acc += mix16(in + len - 64, s + 112);
        }
        acc += mix16(in + 32, s + 64);
        acc += mix16(in + len - 48, s + 80);
      }
      acc += mix16(in + 16, s + 32);
      acc += mix16(in + len - 32, s + 48);
    }
    acc += mix16(in, s);
    acc += mix16(in + len - 16, s + 16);
    return avalanche(acc);
  }
  // Above 128 bytes the first eight blocks are mixed and scrambled before the rest. At 200 bytes
  // the second loop covers bytes 128 to 191, and the last read, from 184, overlaps it.
  for (std::size_t i = 0; i < 8; ++i) acc += mix16(in + 16 * i, s + 16 * i);
  acc = avalanche(acc);
  for (std::size_t i = 8; i < len / 16; ++i) acc += mix16(in + 16 * i, s + 16 * (i - 8) + 3);
  acc += mix16(in + len - 16, s + 119);
  return avalanche(acc);
}

// Seeded, so a length that fails does so again with the same bytes.
std::string text_of(std::size_t len, std::uint64_t seed) {
  ChaCha8 g(seed);
  std::string t(len, '\0');
  for (auto& c : t) c = static_cast<char>(g.next_u32() & 0xFF);
  return t;
}

TEST(RowHash, LibraryIsThePublishedHashForMidSizes) {
  EXPECT_EQ(XXH3_64bits("", 0), 0x2D06800538D394C2ULL);
  for (std::size_t len = 17; len <= 240; ++len) {
    const std::string t = text_of(len, len);
    EXPECT_EQ(XXH3_64bits(t.data(), t.size()), published_mid(t)) << len;
    EXPECT_EQ(row_hash(t), published_mid(t)) << len;
  }
}

TEST(RowHash, LongLoopInPublishedFormMatchesTheLibrary) {
  // 241 is the first length past the mid-size formulas. 1023 to 1025 lie around the 1024-byte
  // block, after which the accumulators are scrambled.
  for (std::size_t len : {241u, 256u, 1000u, 1023u, 1024u, 1025u, 2048u, 3000u, 4096u + 64u}) {
    const std::string t = text_of(len, 7 + len);
    EXPECT_EQ(row_hash_long(t, true), XXH3_64bits(t.data(), t.size())) << len;
    // the early form differs
    EXPECT_NE(row_hash(t), XXH3_64bits(t.data(), t.size())) << len;
    EXPECT_EQ(row_hash(t), row_hash_long(t, false));
  }
}

TEST(RowHash, ShortTextsTakeTheEarlyFormulas) {
  EXPECT_EQ(row_hash(""), 0u);
  // one to three bytes: avalanche((c ^ 0x396CFEB8) * P64_1)
  const std::uint64_t c = 'a' + ('a' << 8) + ('a' << 16) + (1u << 24);
  std::uint64_t h = (c ^ 0x396CFEB8ULL) * P64_1;
  h ^= h >> 37;
  // This multiplier differs from the one in avalanche, so that helper cannot be used here.
  h *= 0x165667B19E3779F9ULL;
  h ^= h >> 32;
  EXPECT_EQ(row_hash("a"), h);
  for (std::size_t len = 1; len <= 16; ++len) {
    const std::string t = text_of(len, 99 + len);
    EXPECT_NE(row_hash(t), XXH3_64bits(t.data(), t.size())) << len;
  }
}

}  // namespace
}  // namespace tvx::render
