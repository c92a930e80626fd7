/*
 * Produces ChaCha random words, one at a time or in bulk, from a 16-word state: four constants,
 * eight key words, a 64-bit block counter in words 12-13 and a 64-bit stream number in words
 * 14-15. Each block is the state after the rounds plus the state before them, so any block can be
 * computed from its counter alone. The single-block, four-lane and eight-lane paths share the same
 * round code and lay blocks out in counter order, so the choice of path changes speed but not the
 * words.
 */
#include "base/rng.hpp"

#include <cstring>

#include "base/panic.hpp"

namespace tvx {

namespace {

// The rounds work on plain words and on vectors of four or eight words (as many blocks side
// by side) alike. They are always inlined, so that the AVX2 copy of the bulk keystream gets
// them compiled for AVX2.
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::uint32_t U8 __attribute__((vector_size(32)));

// n must stay within 1 to 31, since a shift by 32 is undefined; the callers pass 16, 12, 8 and 7.
template <class W>
__attribute__((always_inline)) inline void rotl(W& x, int n) { x = (x << n) | (x >> (32 - n)); }

// Each step reads what the one before it wrote, so the order is fixed. Unsigned additions wrap
// modulo 2^32, in vector lanes too.
template <class W>
__attribute__((always_inline)) inline void quarter(W* s, int a, int b, int c, int d) {
  s[a] += s[b]; s[d] ^= s[a]; rotl(s[d], 16);
  s[c] += s[d]; s[b] ^= s[c]; rotl(s[b], 12);
  s[a] += s[b]; s[d] ^= s[a]; rotl(s[d], 8);
  s[c] += s[d]; s[b] ^= s[c]; rotl(s[b], 7);
}

// One pass is two rounds, four columns and then four diagonals, so 8 rounds take four passes. An
// odd count would be rounded up: 7 would run 8.
template <class W>
__attribute__((always_inline)) inline void rounds_of(W* s, int rounds) {
  for (int r = 0; r < rounds; r += 2) {
    quarter(s, 0, 4, 8, 12);
    quarter(s, 1, 5, 9, 13);
    quarter(s, 2, 6, 10, 14);
    quarter(s, 3, 7, 11, 15);
    quarter(s, 0, 5, 10, 15);
    quarter(s, 1, 6, 11, 12);
    quarter(s, 2, 7, 8, 13);
    quarter(s, 3, 4, 9, 14);
  }
}

constexpr std::uint32_t kConstants[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// The input state of (key, stream) with block counter 0.
std::array<std::uint32_t, 16> stream_state(const std::array<std::uint32_t, 8>& key, std::uint64_t stream) {
  std::array<std::uint32_t, 16> state{};
  for (int i = 0; i < 4; ++i) state[i] = kConstants[i];
  for (int i = 0; i < 8; ++i) state[4 + i] = key[i];
  // The stream number is split low word first: 2^32 + 5 gives 5 here and 1 in word 15.
  state[14] = static_cast<std::uint32_t>(stream);
  state[15] = static_cast<std::uint32_t>(stream >> 32);
  return state;
}

// Blocks first_block .. first_block + blocks - 1 of `state`, kLanes at a time in the lanes of
// V, the rest one by one.
template <class V, int kLanes>
__attribute__((always_inline)) inline void keystream_blocks(std::array<std::uint32_t, 16> state,
                                                            std::uint64_t first_block, std::size_t blocks,
                                                            std::uint32_t* out) {
  std::size_t b = 0;
  // With 11 blocks and eight lanes, one pass makes blocks 0-7 and the scalar loop below makes
  // 8-10.
  for (; b + kLanes <= blocks; b += kLanes) {
    V in[16] = {};  // zeroed first only to keep the compiler's uninitialised-use warning quiet
    // Adding a scalar to a zero vector copies it into every lane, so the lanes start out equal;
    // only the counter words are then replaced.
    for (int k = 0; k < 16; ++k) in[k] = V{} + state[k];
    std::uint32_t counter_low[kLanes], counter_high[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
      // The sum is taken in 64 bits before the split, so a carry reaches the high word: after the
      // lane with 0xffffffff and 0 comes one with 0 and 1.
      const std::uint64_t c = first_block + b + static_cast<std::uint64_t>(lane);
      counter_low[lane] = static_cast<std::uint32_t>(c);
      counter_high[lane] = static_cast<std::uint32_t>(c >> 32);
    }
    std::memcpy(&in[12], counter_low, sizeof counter_low);
    std::memcpy(&in[13], counter_high, sizeof counter_high);
    V x[16];
    for (int k = 0; k < 16; ++k) x[k] = in[k];
    rounds_of(x, 8);
    std::uint32_t* o = out + 16 * b;
    // Without adding the input back, the rounds could be run in reverse from the output to recover
    // the key.
    for (int k = 0; k < 16; ++k) x[k] += in[k];
    if constexpr (kLanes == 8) {
      // Word k of block `lane` is x[k][lane]: each half of the words, an 8 x 8 matrix, is
      // transposed in registers and stored a block's eight words at a time.
      for (int half = 0; half < 2; ++half) {
        const V* r = x + 8 * half;
        typedef std::int32_t I8 __attribute__((vector_size(32)));
        // Indices 8 and up pick from the second operand. With rows a and b, t0 is a0 b0 a1 b1 a4
        // b4 a5 b5: pairs are interleaved within each 128-bit half, and halves are only crossed in
        // the last step.
        const V t0 = __builtin_shuffle(r[0], r[1], I8{0, 8, 1, 9, 4, 12, 5, 13});
        const V t1 = __builtin_shuffle(r[0], r[1], I8{2, 10, 3, 11, 6, 14, 7, 15});
        const V t2 = __builtin_shuffle(r[2], r[3], I8{0, 8, 1, 9, 4, 12, 5, 13});
        const V t3 = __builtin_shuffle(r[2], r[3], I8{2, 10, 3, 11, 6, 14, 7, 15});
        const V t4 = __builtin_shuffle(r[4], r[5], I8{0, 8, 1, 9, 4, 12, 5, 13});
        const V t5 = __builtin_shuffle(r[4], r[5], I8{2, 10, 3, 11, 6, 14, 7, 15});
        const V t6 = __builtin_shuffle(r[6], r[7], I8{0, 8, 1, 9, 4, 12, 5, 13});
        const V t7 = __builtin_shuffle(r[6], r[7], I8{2, 10, 3, 11, 6, 14, 7, 15});
        // For l < 4, u[l] holds rows 0-3 and u[l + 4] rows 4-7 of block l in its low half and of
        // block l + 4 in its high half.
        const V u[8] = {__builtin_shuffle(t0, t2, I8{0, 1, 8, 9, 4, 5, 12, 13}),
                        __builtin_shuffle(t0, t2, I8{2, 3, 10, 11, 6, 7, 14, 15}),
                        __builtin_shuffle(t1, t3, I8{0, 1, 8, 9, 4, 5, 12, 13}),
                        __builtin_shuffle(t1, t3, I8{2, 3, 10, 11, 6, 7, 14, 15}),
                        __builtin_shuffle(t4, t6, I8{0, 1, 8, 9, 4, 5, 12, 13}),
                        __builtin_shuffle(t4, t6, I8{2, 3, 10, 11, 6, 7, 14, 15}),
                        __builtin_shuffle(t5, t7, I8{0, 1, 8, 9, 4, 5, 12, 13}),
                        __builtin_shuffle(t5, t7, I8{2, 3, 10, 11, 6, 7, 14, 15})};
        for (int l = 0; l < 4; ++l) {
          const V lo = __builtin_shuffle(u[l], u[l + 4], I8{0, 1, 2, 3, 8, 9, 10, 11});
          const V hi = __builtin_shuffle(u[l], u[l + 4], I8{4, 5, 6, 7, 12, 13, 14, 15});
          // Block l starts at word 16 * l, and the second half of its words 8 further on: l = 1,
          // half = 1 writes lo at word 24 and hi, from block 5, at word 88. memcpy puts no vector
          // alignment demand on out.
          std::memcpy(o + l * 16 + 8 * half, &lo, sizeof lo);
          std::memcpy(o + (l + 4) * 16 + 8 * half, &hi, sizeof hi);
        }
      }
    } else {
      static_assert(kLanes == 4);
      // The same for four blocks: four 4 x 4 matrices.
      typedef std::int32_t I4 __attribute__((vector_size(16)));
      // Part p covers words 4p to 4p + 3 of all four blocks, so part 2 writes words 8-11 of each.
      for (int part = 0; part < 4; ++part) {
        const V* r = x + 4 * part;
        const V t0 = __builtin_shuffle(r[0], r[1], I4{0, 4, 1, 5});
        const V t1 = __builtin_shuffle(r[0], r[1], I4{2, 6, 3, 7});
        const V t2 = __builtin_shuffle(r[2], r[3], I4{0, 4, 1, 5});
        const V t3 = __builtin_shuffle(r[2], r[3], I4{2, 6, 3, 7});
        const V blocks_of[4] = {__builtin_shuffle(t0, t2, I4{0, 1, 4, 5}), __builtin_shuffle(t0, t2, I4{2, 3, 6, 7}),
                                __builtin_shuffle(t1, t3, I4{0, 1, 4, 5}), __builtin_shuffle(t1, t3, I4{2, 3, 6, 7})};
        for (int l = 0; l < 4; ++l) std::memcpy(o + l * 16 + 4 * part, &blocks_of[l], sizeof blocks_of[l]);
      }
    }
  }
  for (; b < blocks; ++b) {
    const std::uint64_t c = first_block + b;
    // state is this function's own copy, so setting its counter does not touch the caller's array.
    state[12] = static_cast<std::uint32_t>(c);
    state[13] = static_cast<std::uint32_t>(c >> 32);
    std::array<std::uint32_t, 16> x = state;
    rounds_of(x.data(), 8);
    for (int k = 0; k < 16; ++k) out[16 * b + k] = x[k] + state[k];
  }
}

void keystream_baseline(const std::array<std::uint32_t, 16>& state, std::uint64_t first_block,
                        std::size_t blocks, std::uint32_t* out) {
  keystream_blocks<U4, 4>(state, first_block, blocks, out);
}

// The attribute allows AVX2 instructions in this function only, so the rest of the file still runs
// on processors without them; call it only where AVX2 is present.
__attribute__((target("avx2"))) void keystream_avx2(const std::array<std::uint32_t, 16>& state,
                                                    std::uint64_t first_block, std::size_t blocks,
                                                    std::uint32_t* out) {
  keystream_blocks<U8, 8>(state, first_block, blocks, out);
}

}  // namespace

// out must have room for 16 * blocks words. Block numbers wrap modulo 2^64.
void chacha8_keystream(const std::array<std::uint32_t, 8>& key, std::uint64_t stream, std::uint64_t first_block,
                       std::size_t blocks, std::uint32_t* out, VectorWidth width) {
  const auto state = stream_state(key, stream);
  if (width == VectorWidth::Avx2) {
    keystream_avx2(state, first_block, blocks, out);
  } else {
    keystream_baseline(state, first_block, blocks, out);
  }
}

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds) {
  // Rounds are run in pairs, so an odd count cannot be honoured and is refused.
  if (rounds <= 0 || rounds % 2 != 0) panic("chacha_block: rounds must be a positive even number");
  std::array<std::uint32_t, 16> s = input;
  rounds_of(s.data(), rounds);
  for (int i = 0; i < 16; ++i) s[i] += input[i];
  return s;
}

// Stretches a 64-bit seed into eight key words with a linear congruential step and a PCG-style
// output: the state is xorshifted to 32 bits, then rotated right by its top five bits. Changing
// any constant changes every seeded sequence.
std::array<std::uint32_t, 8> ChaCha8::key_from_seed(std::uint64_t seed) {
  std::array<std::uint32_t, 8> key{};
  std::uint64_t state = seed;
  for (auto& word : key) {
    state = state * 6364136223846793005ULL + 11634580027462260723ULL;
    const auto x = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<int>(state >> 59);
    // The mask covers rot = 0, where a left shift by 32 would be undefined; with it, both sides
    // are x and the word stays x.
    word = (x >> rot) | (x << ((32 - rot) & 31));
  }
  return key;
}

ChaCha8::ChaCha8(std::uint64_t seed) : ChaCha8(key_from_seed(seed)) {}

ChaCha8::ChaCha8(const std::array<std::uint32_t, 8>& key) {
  for (int i = 0; i < 4; ++i) state_[i] = kConstants[i];
  for (int i = 0; i < 8; ++i) state_[4 + i] = key[i];
  // words 12-13: block counter 0; words 14-15: stream 0
}

void ChaCha8::refill() {
  block_ = chacha_block(state_, 8);
  // The counter moves on after the block is made, so the first refill uses the starting counter;
  // word 13 takes the carry when word 12 wraps to 0.
  if (++state_[12] == 0) ++state_[13];
  index_ = 0;
}

std::uint32_t ChaCha8::next_u32() {
  if (index_ >= 16) refill();
  return block_[index_++];
}

std::uint64_t ChaCha8::next_u64() {
  // Two separate statements fix the draw order, low word first; inside one expression the order of
  // the calls would be unspecified.
  const std::uint64_t lo = next_u32();
  const std::uint64_t hi = next_u32();
  return lo | (hi << 32);
}

double ChaCha8::next_unit_f64() {
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
  // lies in [0, 1) and never rounds up to 1.
  return static_cast<double>(next_u64() >> 11) * (1.0 / 9007199254740992.0);
}

std::uint32_t ChaCha8::below(std::uint32_t bound) {
  if (bound == 0) panic("ChaCha8::below: bound must be at least 1");
  // The product's high word is the result and its low word decides acceptance. For bound 6, clz is
  // 29 and zone is 0xbfffffff, so each result gets exactly 2^29 of the possible draws, which
  // removes the bias; a draw of 0x80000000 gives low word 0 and returns 3. Rejected draws are
  // dropped, so the number of words used varies. The zero check must come first, as clz of 0 is
  // undefined.
  const std::uint32_t zone = (bound << __builtin_clz(bound)) - 1;
  for (;;) {
    const std::uint64_t m = std::uint64_t(next_u32()) * bound;
    if (static_cast<std::uint32_t>(m) <= zone) return static_cast<std::uint32_t>(m >> 32);
  }
}

// Starting at first_block reaches any position directly, without generating the blocks before it.
ChaCha8Stream::ChaCha8Stream(const std::array<std::uint32_t, 8>& key, std::uint64_t stream,
                             std::uint64_t first_block) {
  for (int i = 0; i < 4; ++i) state_[i] = kConstants[i];
  for (int i = 0; i < 8; ++i) state_[4 + i] = key[i];
  state_[12] = static_cast<std::uint32_t>(first_block);
  state_[13] = static_cast<std::uint32_t>(first_block >> 32);
  state_[14] = static_cast<std::uint32_t>(stream);
  state_[15] = static_cast<std::uint32_t>(stream >> 32);
}

// Makes four consecutive blocks at once, one per lane, and then moves the counter on by four.
void ChaCha8Stream::refill() {
  U4 in[16];
  for (int k = 0; k < 16; ++k) in[k] = U4{} + state_[k];
  const std::uint64_t counter = state_[12] | (std::uint64_t{state_[13]} << 32);
  for (int lane = 0; lane < 4; ++lane) {
    const std::uint64_t c = counter + static_cast<std::uint64_t>(lane);
    in[12][lane] = static_cast<std::uint32_t>(c);
    in[13][lane] = static_cast<std::uint32_t>(c >> 32);
  }
  U4 x[16];
  for (int k = 0; k < 16; ++k) x[k] = in[k];
  rounds_of(x, 8);
  for (int k = 0; k < 16; ++k) {
    x[k] += in[k];
    // Words are stored block by block, so word 3 of the second block lands at index 19.
    for (int lane = 0; lane < 4; ++lane) words_[lane * 16 + k] = x[k][lane];
  }
  const std::uint64_t next = counter + 4;
  state_[12] = static_cast<std::uint32_t>(next);
  state_[13] = static_cast<std::uint32_t>(next >> 32);
  index_ = 0;
}

}  // namespace tvx
