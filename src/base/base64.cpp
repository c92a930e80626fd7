/*
 * Appends Base64 text by growing the string once to its final length, then filling the new space
 * with whole triples and a padded tail.
 */
#include "base/base64.hpp"

namespace tvx {

void append_base64(std::string& out, std::span<const std::uint8_t> b) {
  static constexpr char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t n = b.size();
  const std::size_t start = out.size();
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.resize(start + (n + 2) / 3 * 4);
  // Taken after the resize, which may move the buffer.
  char* p = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t(b[i]) << 16) | (std::uint32_t(b[i + 1]) << 8) | b[i + 2];
    *p++ = abc[v >> 18];
    *p++ = abc[(v >> 12) & 63];
    *p++ = abc[(v >> 6) & 63];
    *p++ = abc[v & 63];
  }
  // One byte left gives two characters and "=="; two give three and "=".
  if (i < n) {
    std::uint32_t v = std::uint32_t(b[i]) << 16;
    if (i + 1 < n) v |= std::uint32_t(b[i + 1]) << 8;
    *p++ = abc[v >> 18];
    *p++ = abc[(v >> 12) & 63];
    *p++ = i + 1 < n ? abc[(v >> 6) & 63] : '=';
    *p++ = '=';
  }
}

}  // namespace tvx
