// Seeded generator: ChaCha8 keystream keyed from a 64-bit seed by eight PCG32 steps.
#pragma once
#include <array>
#include <cstdint>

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

}  // namespace tvx
