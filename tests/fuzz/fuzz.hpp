// The fuzz target interface. Each target file (tests/fuzz/<name>.cpp) defines fuzz_one, which
// feeds one input to one parser and checks what must hold for every input; a failed check
// aborts, and so does anything the sanitizers see. libFuzzer's entry (libfuzzer_entry.cpp) or
// our own driver (driver.cpp) calls it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Returns 0; anything else is reserved (libFuzzer's convention).
int fuzz_one(const uint8_t* data, size_t size);

namespace tvx::fuzz {

// Prints the broken property and aborts: the driver and libFuzzer report the input.
[[noreturn]] void fail(const char* file, int line, const std::string& what);

#define FUZZ_CHECK(cond, what)                                     \
  do {                                                             \
    if (!(cond)) ::tvx::fuzz::fail(__FILE__, __LINE__, (what));    \
  } while (0)

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// Structured input: draws numbers and byte runs from the fuzz bytes in order; once they are
// used up every draw gives 0, so any input describes one finite structure.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  bool empty() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }

  uint8_t u8() { return p_ == end_ ? 0 : *p_++; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }

  // A value in [0, n) (0 for n == 0), from one byte when n fits in one.
  uint64_t below(uint64_t n) {
    if (n <= 1) return 0;
    if (n <= 256) return u8() % n;
    if (n <= 65536) return u16() % n;
    return u64() % n;
  }
  // True once in `n` draws on evenly spread bytes (never once the bytes are used up).
  bool one_in(unsigned n) { return !empty() && below(n) == 0; }

  // Up to `max` bytes, copied.
  std::vector<uint8_t> take(size_t max) {
    size_t n = std::min(max, left());
    std::vector<uint8_t> out(p_, p_ + n);
    p_ += n;
    return out;
  }
  // Fills `n` bytes at `out` (zeros once the bytes are used up).
  void fill(void* out, size_t n) {
    size_t k = std::min(n, left());
    if (k) std::memcpy(out, p_, k);
    if (n > k) std::memset(static_cast<uint8_t*>(out) + k, 0, n - k);
    p_ += k;
  }
  // A short text: a length byte below `max`, then that many bytes.
  std::string text(size_t max) {
    size_t n = below(max + 1);
    std::string s(n, '\0');
    fill(s.data(), n);
    return s;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace tvx::fuzz
