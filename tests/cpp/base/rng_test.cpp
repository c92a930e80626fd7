#include "base/rng.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/panic.hpp"

namespace {

using tvx::ChaCha8;

// RFC 8439 section 2.3.2: ChaCha20 block with key 00..1f, block counter 1 and nonce
// 00000009 0000004a 00000000 (the 32-bit counter + 96-bit nonce layout).
TEST(ChaChaBlock, Rfc8439Vector) {
  const std::array<std::uint32_t, 16> input = {
      0x61707865, 0x3320646e, 0x79622d32, 0x6b206574,  //
      0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,  //
      0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,  //
      0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  const std::array<std::uint32_t, 16> expected = {
      0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3,  //
      0xc7f4d1c7, 0x0368c033, 0x9aaa2204, 0x4e6cd4c3,  //
      0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,  //
      0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(tvx::chacha_block(input, 20), expected);
}

TEST(ChaCha8, KeyFromSeedIsEightPcgSteps) {
  const std::array<std::uint32_t, 8> k = {0x7ba18fa4, 0x0a3d3258, 0xcca1b8ea, 0xb8140169,
                                          0x75c88c2b, 0x54f7b418, 0xa16e448d, 0xf220dfe4};
  EXPECT_EQ(ChaCha8::key_from_seed(42), k);
}

// First draws for seed 42 (pinned; computed once with an independent implementation).
TEST(ChaCha8, Seed42Words) {
  ChaCha8 g(42);
  const std::uint32_t first[] = {0x395d5ba1, 0xae90bfb5, 0x25799188, 0xf3453fc6, 0xc5b6538c};
  for (std::uint32_t w : first) EXPECT_EQ(g.next_u32(), w);
  for (int i = 5; i < 16; ++i) g.next_u32();
  // the second block: counter 1
  EXPECT_EQ(g.next_u32(), 0xa0ce0c00u);
  EXPECT_EQ(g.next_u32(), 0xc5708f62u);
}

TEST(ChaCha8, Seed42WideDraws) {
  ChaCha8 a(42);
  EXPECT_EQ(a.next_u64(), 0xae90bfb5395d5ba1ULL);  // first word is the low half
  EXPECT_EQ(a.next_u64(), 0xf3453fc625799188ULL);
  ChaCha8 b(42);
  EXPECT_EQ(b.next_unit_f64(), 0x1.5d217f6a72babp-1);
  EXPECT_EQ(b.next_unit_f64(), 0x1.e68a7f8c4af32p-1);
}

TEST(ChaCha8, BelowUsesWideningMultiply) {
  struct Case {
    std::uint32_t bound, expected;
  } cases[] = {{10, 2}, {3000000000u, 672242336u}, {1, 0}};
  for (const auto& c : cases) {
    ChaCha8 g(42);
    EXPECT_EQ(g.below(c.bound), c.expected) << c.bound;
    EXPECT_EQ(g.next_u32(), 0xae90bfb5u) << "one word consumed";
  }
  ChaCha8 g(7);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(g.below(3), 3u);
  EXPECT_THROW(g.below(0), tvx::Panic);
}

TEST(ChaCha8, BelowRejectsOutsideZone) {
  // bound 3: zone = (3 << 30) - 1 = 0xBFFFFFFF; a word whose product's low half exceeds
  // it is rejected. Find a seed whose first word is rejected and check the second is used.
  for (std::uint64_t seed = 0; seed < 64; ++seed) {
    ChaCha8 probe(seed);
    const std::uint32_t w0 = probe.next_u32();
    const std::uint32_t w1 = probe.next_u32();
    const std::uint64_t m0 = std::uint64_t(w0) * 3;
    if (static_cast<std::uint32_t>(m0) <= 0xBFFFFFFFu) continue;
    const std::uint64_t m1 = std::uint64_t(w1) * 3;
    if (static_cast<std::uint32_t>(m1) > 0xBFFFFFFFu) continue;
    ChaCha8 g(seed);
    EXPECT_EQ(g.below(3), static_cast<std::uint32_t>(m1 >> 32));
    return;
  }
  FAIL() << "no seed with a rejected first draw";
}

// The input state of one stream block: constants, key, 64-bit block counter, stream number.
std::array<std::uint32_t, 16> stream_input(const std::array<std::uint32_t, 8>& key, std::uint64_t stream,
                                           std::uint64_t counter) {
  std::array<std::uint32_t, 16> in = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) in[4 + i] = key[i];
  in[12] = static_cast<std::uint32_t>(counter);
  in[13] = static_cast<std::uint32_t>(counter >> 32);
  in[14] = static_cast<std::uint32_t>(stream);
  in[15] = static_cast<std::uint32_t>(stream >> 32);
  return in;
}

// Each refill gives the 64 words of blocks c..c+3 in block order, the counter carrying into
// its high word (the second start crosses 2^32 inside one refill).
TEST(ChaCha8Stream, RefillsAreChaChaBlocks) {
  const auto key = ChaCha8::key_from_seed(42);
  const std::uint64_t stream = 0x0000000500000011ULL;
  for (const std::uint64_t first : {std::uint64_t{0}, (std::uint64_t{1} << 32) - 2}) {
    tvx::ChaCha8Stream g(key, stream, first);
    for (std::uint64_t c = first; c < first + 8; ++c) {  // two refills
      const auto block = tvx::chacha_block(stream_input(key, stream, c), 8);
      for (int i = 0; i < 16; ++i) ASSERT_EQ(g.next_u32(), block[i]) << "block " << c << " word " << i;
    }
  }
}

// The bulk keystream at both widths: the words of ChaCha8Stream, for runs of blocks that fill
// the vector lanes or leave some over, across the counter's carry into its high word; and for
// stream 0 from block 0 the words of ChaCha8.
TEST(ChaCha8Keystream, GivesTheStreamWords) {
  std::vector<tvx::VectorWidth> widths = {tvx::VectorWidth::Baseline};
  if (tvx::native_vector_width() == tvx::VectorWidth::Avx2) widths.push_back(tvx::VectorWidth::Avx2);
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{7}, ~std::uint64_t{0}}) {
    const auto key = ChaCha8::key_from_seed(seed);
    for (const std::uint64_t stream : {std::uint64_t{0}, std::uint64_t{0x0000000500000011ULL}}) {
      for (const std::uint64_t first : {std::uint64_t{0}, std::uint64_t{3}, (std::uint64_t{1} << 32) - 5}) {
        for (const std::size_t blocks : {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{21}}) {
          tvx::ChaCha8Stream g(key, stream, first);
          std::vector<std::uint32_t> want(16 * blocks);
          for (auto& w : want) w = g.next_u32();
          for (const auto width : widths) {
            std::vector<std::uint32_t> got(16 * blocks);
            tvx::chacha8_keystream(key, stream, first, blocks, got.data(), width);
            ASSERT_EQ(got, want) << "seed " << seed << " stream " << stream << " first " << first << " blocks "
                                 << blocks << " width " << static_cast<int>(width);
          }
        }
      }
    }
    ChaCha8 rng(seed);
    std::vector<std::uint32_t> want(16 * 9);
    for (auto& w : want) w = rng.next_u32();
    for (const auto width : widths) {
      std::vector<std::uint32_t> got(16 * 9);
      tvx::chacha8_keystream(key, 0, 0, 9, got.data(), width);
      ASSERT_EQ(got, want) << "seed " << seed;
    }
  }
}

TEST(ChaCha8Stream, StreamsDiffer) {
  const auto key = ChaCha8::key_from_seed(1);
  tvx::ChaCha8Stream a(key, 1), b(key, 2), a2(key, 1);
  const std::uint32_t x = a.next_u32();
  EXPECT_NE(x, b.next_u32());
  EXPECT_EQ(x, a2.next_u32());
}

TEST(ChaCha8Stream, DrawsFromWords) {
  const auto key = ChaCha8::key_from_seed(9);
  tvx::ChaCha8Stream words(key, 3), g(key, 3);
  const std::uint64_t w0 = words.next_u32(), w1 = words.next_u32(), w2 = words.next_u32();
  EXPECT_EQ(g.unit(), static_cast<double>(((w0 << 32) | w1) >> 11) * 0x1.0p-53);  // first word high
  EXPECT_EQ(g.below(1000), static_cast<std::uint32_t>((w2 * 1000) >> 32));       // no rejection
}

}  // namespace
