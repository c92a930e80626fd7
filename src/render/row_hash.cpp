/*
 * Hashes a text to 64 bits along a path chosen by its length: up to 16 bytes are mixed here, 17 to
 * 240 go to the xxHash library, and longer texts run through eight accumulators in 64-byte
 * stripes. The paths share the library's secret as key material, so a hash depends on those bytes
 * as well as on the constants here.
 */
#include "render/row_hash.hpp"

#include <array>
#include <cstring>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tvx::render {

namespace {

constexpr std::uint64_t P32_1 = 0x9E3779B1ULL;
constexpr std::uint64_t P32_2 = 0x85EBCA77ULL;
constexpr std::uint64_t P32_3 = 0xC2B2AE3DULL;
constexpr std::uint64_t P64_1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P64_2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P64_3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P64_4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P64_5 = 0x27D4EB2F165667C5ULL;

constexpr std::size_t kSecretSize = 192;
constexpr std::size_t kStripe = 64;
constexpr std::size_t kStripesPerBlock = (kSecretSize - kStripe) / 8;  // 16
constexpr std::size_t kBlock = kStripe * kStripesPerBlock;              // 1024

const unsigned char* secret() { return XXH3_kSecret; }

// Widened to 64 bits so that a caller can shift the result left by 32 without losing it; memcpy
// allows any alignment.
std::uint64_t r32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian hosts only (x86-64, aarch64)
}
std::uint64_t r64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
}

std::uint64_t early_avalanche(std::uint64_t h) {
  h ^= h >> 37;
  h *= P64_3;
  return h ^ (h >> 32);
}

std::uint64_t published_avalanche(std::uint64_t h) {
  h ^= h >> 37;
  h *= 0x165667919E3779F9ULL;
  return h ^ (h >> 32);
}

// With `published` set, each input word is added to the neighbouring lane (0 with 1, 2 with 3)
// while its keyed product stays in its own.
void accumulate_stripe(std::array<std::uint64_t, 8>& acc, const unsigned char* in, const unsigned char* key,
                       bool published) {
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t v = r64(in + 8 * i);
    const std::uint64_t k = v ^ r64(key + 8 * i);
    acc[published ? i ^ 1 : i] += v;
    acc[i] += (k & 0xFFFFFFFFULL) * (k >> 32);
  }
}

void scramble(std::array<std::uint64_t, 8>& acc, const unsigned char* key) {
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t a = acc[i];
    a ^= a >> 47;
    a ^= r64(key + 8 * i);
    acc[i] = a * P32_1;
  }
}

}  // namespace

// Needs at least 64 bytes, since the tail stripe is read back from the end.
std::uint64_t row_hash_long(std::string_view text, bool published) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  const unsigned char* s = secret();
  std::array<std::uint64_t, 8> acc{P32_3, P64_1, P64_2, P64_3, P64_4, P32_2, P64_5, P32_1};
  // Holding one byte back leaves a text of exactly 2048 bytes with one full block, 15 stripes and
  // the tail stripe; without it there are two blocks and no tail.
  const std::size_t counted = published ? len - 1 : len;
  const std::size_t blocks = counted / kBlock;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t n = 0; n < kStripesPerBlock; ++n)
      accumulate_stripe(acc, in + b * kBlock + n * kStripe, s + n * 8, published);
    scramble(acc, s + kSecretSize - kStripe);
  }
  const std::size_t stripes = (counted - blocks * kBlock) / kStripe;
  for (std::size_t n = 0; n < stripes; ++n)
    accumulate_stripe(acc, in + blocks * kBlock + n * kStripe, s + n * 8, published);
  // The tail overlaps stripes already read: at 300 bytes, four stripes cover 0 to 255 and this one
  // covers 236 to 299.
  if (published || len % kStripe != 0)
    accumulate_stripe(acc, in + len - kStripe, s + kSecretSize - kStripe - 7, published);
  std::uint64_t h = static_cast<std::uint64_t>(len) * P64_1;
  for (std::size_t i = 0; i < 4; ++i)
    h += fold(acc[2 * i] ^ r64(s + 11 + 16 * i), acc[2 * i + 1] ^ r64(s + 11 + 16 * i + 8));
  return published_avalanche(h);
}

std::uint64_t row_hash(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  const unsigned char* s = secret();
  if (len == 0) return 0;
  if (len <= 3) {
    // One byte fills all three positions and two bytes repeat the last, so the length in the top
    // byte keeps "a" and "aa" apart.
    const std::uint64_t c = static_cast<std::uint64_t>(in[0]) + (static_cast<std::uint64_t>(in[len / 2]) << 8) +
                            (static_cast<std::uint64_t>(in[len - 1]) << 16) + (static_cast<std::uint64_t>(len) << 24);
    return early_avalanche((c ^ 0x396CFEB8ULL) * P64_1);
  }
  if (len <= 8) {
    // The two reads overlap below 8 bytes: a length of 6 takes bytes 0 to 3 and 2 to 5.
    const std::uint64_t v = r32(in) + (r32(in + len - 4) << 32);
    const std::uint64_t k = v ^ r64(s);
    const std::uint64_t m = len + (k ^ (k >> 51)) * P32_1;
    return early_avalanche((m ^ (m >> 47)) * P64_2);
  }
  if (len <= 16) {
    const std::uint64_t a = r64(in) ^ r64(s);
    const std::uint64_t b = r64(in + len - 8) ^ r64(s + 8);
    return early_avalanche(len + a + b + fold(a, b));
  }
  if (len <= 240) return XXH3_64bits(text.data(), len);
  return row_hash_long(text, false);
}

}  // namespace tvx::render
