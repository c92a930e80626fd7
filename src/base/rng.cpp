#include "base/rng.hpp"

#include "base/panic.hpp"

namespace tvx {

namespace {

// The rounds work on plain words and on vectors of four or eight words (as many blocks side
// by side) alike. They are always inlined, so that the AVX2 copy of the bulk keystream gets
// them compiled for AVX2.
typedef std::uint32_t U4 __attribute__((vector_size(16)));
typedef std::uint32_t U8 __attribute__((vector_size(32)));

template <class W>
__attribute__((always_inline)) inline void rotl(W& x, int n) { x = (x << n) | (x >> (32 - n)); }

template <class W>
__attribute__((always_inline)) inline void quarter(W* s, int a, int b, int c, int d) {
  s[a] += s[b]; s[d] ^= s[a]; rotl(s[d], 16);
  s[c] += s[d]; s[b] ^= s[c]; rotl(s[b], 12);
  s[a] += s[b]; s[d] ^= s[a]; rotl(s[d], 8);
  s[c] += s[d]; s[b] ^= s[c]; rotl(s[b], 7);
}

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
  for (; b + kLanes <= blocks; b += kLanes) {
    V in[16];
    for (int k = 0; k < 16; ++k) in[k] = V{} + state[k];
    for (int lane = 0; lane < kLanes; ++lane) {
      const std::uint64_t c = first_block + b + static_cast<std::uint64_t>(lane);
      in[12][lane] = static_cast<std::uint32_t>(c);
      in[13][lane] = static_cast<std::uint32_t>(c >> 32);
    }
    V x[16];
    for (int k = 0; k < 16; ++k) x[k] = in[k];
    rounds_of(x, 8);
    std::uint32_t* o = out + 16 * b;
    for (int k = 0; k < 16; ++k) {
      x[k] += in[k];
      for (int lane = 0; lane < kLanes; ++lane) o[lane * 16 + k] = x[k][lane];
    }
  }
  for (; b < blocks; ++b) {
    const std::uint64_t c = first_block + b;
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

__attribute__((target("avx2"))) void keystream_avx2(const std::array<std::uint32_t, 16>& state,
                                                    std::uint64_t first_block, std::size_t blocks,
                                                    std::uint32_t* out) {
  keystream_blocks<U8, 8>(state, first_block, blocks, out);
}

}  // namespace

KeystreamWidth native_keystream_width() {
  static const KeystreamWidth width = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KeystreamWidth::Avx2 : KeystreamWidth::Baseline;
  }();
  return width;
}

void chacha8_keystream(const std::array<std::uint32_t, 8>& key, std::uint64_t stream, std::uint64_t first_block,
                       std::size_t blocks, std::uint32_t* out, KeystreamWidth width) {
  const auto state = stream_state(key, stream);
  if (width == KeystreamWidth::Avx2) {
    keystream_avx2(state, first_block, blocks, out);
  } else {
    keystream_baseline(state, first_block, blocks, out);
  }
}

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds) {
  if (rounds <= 0 || rounds % 2 != 0) panic("chacha_block: rounds must be a positive even number");
  std::array<std::uint32_t, 16> s = input;
  rounds_of(s.data(), rounds);
  for (int i = 0; i < 16; ++i) s[i] += input[i];
  return s;
}

std::array<std::uint32_t, 8> ChaCha8::key_from_seed(std::uint64_t seed) {
  std::array<std::uint32_t, 8> key{};
  std::uint64_t state = seed;
  for (auto& word : key) {
    state = state * 6364136223846793005ULL + 11634580027462260723ULL;
    const auto x = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<int>(state >> 59);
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
  if (++state_[12] == 0) ++state_[13];
  index_ = 0;
}

std::uint32_t ChaCha8::next_u32() {
  if (index_ >= 16) refill();
  return block_[index_++];
}

std::uint64_t ChaCha8::next_u64() {
  const std::uint64_t lo = next_u32();
  const std::uint64_t hi = next_u32();
  return lo | (hi << 32);
}

double ChaCha8::next_unit_f64() {
  return static_cast<double>(next_u64() >> 11) * (1.0 / 9007199254740992.0);
}

std::uint32_t ChaCha8::below(std::uint32_t bound) {
  if (bound == 0) panic("ChaCha8::below: bound must be at least 1");
  const std::uint32_t zone = (bound << __builtin_clz(bound)) - 1;
  for (;;) {
    const std::uint64_t m = std::uint64_t(next_u32()) * bound;
    if (static_cast<std::uint32_t>(m) <= zone) return static_cast<std::uint32_t>(m >> 32);
  }
}

ChaCha8Stream::ChaCha8Stream(const std::array<std::uint32_t, 8>& key, std::uint64_t stream,
                             std::uint64_t first_block) {
  for (int i = 0; i < 4; ++i) state_[i] = kConstants[i];
  for (int i = 0; i < 8; ++i) state_[4 + i] = key[i];
  state_[12] = static_cast<std::uint32_t>(first_block);
  state_[13] = static_cast<std::uint32_t>(first_block >> 32);
  state_[14] = static_cast<std::uint32_t>(stream);
  state_[15] = static_cast<std::uint32_t>(stream >> 32);
}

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
    for (int lane = 0; lane < 4; ++lane) words_[lane * 16 + k] = x[k][lane];
  }
  const std::uint64_t next = counter + 4;
  state_[12] = static_cast<std::uint32_t>(next);
  state_[13] = static_cast<std::uint32_t>(next >> 32);
  index_ = 0;
}

}  // namespace tvx
