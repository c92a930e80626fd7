// The plain number text of a double: integral values in the 64-bit range as integers,
// everything else as the shortest round-trip digits written positionally (no exponent).
#pragma once
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace tvx::arrow {

inline std::string number_text(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && v >= -9223372036854775808.0 &&
      v < 9223372036854775808.0)
    return std::to_string(static_cast<int64_t>(v));
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // the longest fixed form of a double (smallest subnormal) is below 800 characters
  char buf[1024];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace tvx::arrow
