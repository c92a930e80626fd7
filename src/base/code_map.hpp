// Dense codes for keys: an open-addressing map from a key (a 64-bit number or a text view) to
// the number of its first appearance, and the 64-bit finaliser that spreads number keys over
// its slots. The grouping kernels code their columns through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvx {

// The 64-bit finaliser of MurmurHash3: every input bit reaches every output bit.
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// Open-addressing map from a key to a dense code, in order of insertion. The caller gives each
// key's hash (mix64 of a number, a text hash of a text).
template <class Key>
class CodeMap {
 public:
  CodeMap() : slots_(64, 0), mask_(63) {}
  // The key's code, adding it with the next code when it is new.
  uint32_t code(const Key& key, uint64_t hash) {
    size_t h = static_cast<size_t>(hash) & mask_;
    for (;;) {
      const uint32_t s = slots_[h];
      if (s == 0) break;
      if (hashes_[s - 1] == hash && keys_[s - 1] == key) return s - 1;
      h = (h + 1) & mask_;
    }
    const auto c = static_cast<uint32_t>(keys_.size());
    keys_.push_back(key);
    hashes_.push_back(hash);
    slots_[h] = c + 1;
    if (keys_.size() * 2 > slots_.size()) grow();
    return c;
  }

 private:
  void grow() {
    slots_.assign(slots_.size() * 2, 0);
    mask_ = slots_.size() - 1;
    for (size_t c = 0; c < keys_.size(); ++c) {
      size_t h = static_cast<size_t>(hashes_[c]) & mask_;
      while (slots_[h] != 0) h = (h + 1) & mask_;
      slots_[h] = static_cast<uint32_t>(c + 1);
    }
  }
  std::vector<uint32_t> slots_;  // code + 1; 0 is empty
  size_t mask_;
  std::vector<Key> keys_;
  std::vector<uint64_t> hashes_;
};

}  // namespace tvx
