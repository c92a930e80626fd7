// Seeded generators: the ChaCha8 keystream keyed from a 64-bit seed by eight PCG32 steps, and
// its counter-mode form with a stream number.
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/vector_width.hpp"

namespace tvx {

// The ChaCha block function: `rounds` rounds (an even number; 20 for ChaCha20, 8 for
// ChaCha8) over the 16-word input state, with the input added back at the end.
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds);

// ChaCha8 stream generator: state words 0-3 the constants, 4-11 the key, 12-13 a 64-bit
// block counter starting at 0, 14-15 the stream number 0. Draws take successive
// little-endian keystream words.
class ChaCha8 {
 public:
  explicit ChaCha8(std::uint64_t seed);
  // Keyed directly with eight key words (the seeded constructor derives them).
  explicit ChaCha8(const std::array<std::uint32_t, 8>& key);

  std::uint32_t next_u32();
  // Two successive words, the first as the low half.
  std::uint64_t next_u64();
  // next_u64() >> 11 times 2^-53, in [0, 1).
  double next_unit_f64();
  // Uniform draw in [0, bound) by widening multiply with a rejection zone; bound >= 1.
  std::uint32_t below(std::uint32_t bound);

  // The eight key words derived from a seed by eight PCG32 steps.
  static std::array<std::uint32_t, 8> key_from_seed(std::uint64_t seed);

 private:
  void refill();
  std::array<std::uint32_t, 16> state_{};
  std::array<std::uint32_t, 16> block_{};
  int index_ = 16;
};

// Counter-mode ChaCha8 keystream with a stream number (state words 14-15): every
// (stream, block) pair names its own block, so draws keyed by, say, a point and an epoch do
// not depend on the order in which the streams are used. Blocks are made four at a time (one
// per vector lane); the words come out in block order, exactly as chacha_block(state, 8)
// gives them for block counters c, c + 1, c + 2, c + 3.
class ChaCha8Stream {
 public:
  // Block counter (words 12-13) starting at `first_block`.
  ChaCha8Stream(const std::array<std::uint32_t, 8>& key, std::uint64_t stream, std::uint64_t first_block = 0);

  std::uint32_t next_u32() {
    if (index_ == 64) refill();
    return words_[index_++];
  }
  // Uniform in [0, bound) by a widening multiply, without rejection (bound < 2^32).
  std::uint32_t below(std::uint32_t bound) {
    return static_cast<std::uint32_t>((std::uint64_t{next_u32()} * bound) >> 32);
  }
  // Two successive words, the first as the high half, >> 11 times 2^-53: in [0, 1).
  double unit() {
    const std::uint64_t hi = next_u32(), lo = next_u32();
    return static_cast<double>(((hi << 32) | lo) >> 11) * 0x1.0p-53;
  }
  // Standard normal by Box-Muller from two unit draws (the first kept above 1e-300).
  double normal() {
    const double u1 = std::max(unit(), 1e-300), u2 = unit();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  void refill();
  std::array<std::uint32_t, 16> state_{};
  std::array<std::uint32_t, 64> words_{};
  int index_ = 64;
};

// Writes keystream blocks first_block .. first_block + blocks - 1 of (key, stream) to
// out[0 .. 16 * blocks), each block's words in order: the words ChaCha8Stream(key, stream,
// first_block) gives one by one (for stream 0 from block 0, those of ChaCha8 keyed by `key`).
// Blocks are made four (baseline) or eight (AVX2) at a time, one per vector lane.
void chacha8_keystream(const std::array<std::uint32_t, 8>& key, std::uint64_t stream, std::uint64_t first_block,
                       std::size_t blocks, std::uint32_t* out, VectorWidth width);

}  // namespace tvx
