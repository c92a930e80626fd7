/*
 * Builds number texts and debug-quoted strings, appending to a string the caller owns. Finite
 * non-zero doubles are broken down by shortest_digits into bare digits and a decimal exponent,
 * then laid out positionally or as a mantissa with an exponent. Sign, NaN, infinities and zero
 * have to be dealt with before that step, because shortest_digits drops the sign and panics on the
 * rest. The writers differ in where they switch to exponent form and in how they mark integral
 * values, zero and a positive exponent.
 */
#include "json/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/panic.hpp"

namespace tvx {

namespace {

#include "json/unicode_escape_table.inc"

// Digits placed positionally: integer part, then the fractional digits (if any).
// Returns whether a fractional part was written.
bool append_positional(std::string& out, const ShortestDigits& d) {
  // The first digit stands -exp10 places after the point, so -exp10 - 1 zeros precede it: 0.00123
  // has digits "123" and exp10 -3, giving "0." then "00" then "123".
  if (d.exp10 < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exp10 - 1), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
    return true;
  }
  const int int_len = d.exp10 + 1;
  // All digits fall in the integer part and zeros fill it up: 1500 has digits "15" and exp10 3, so
  // int_len is 4 and two zeros follow. The false result lets a caller add ".0".
  if (d.count <= int_len) {
    out.append(d.digits, static_cast<std::size_t>(d.count));
    out.append(static_cast<std::size_t>(int_len - d.count), '0');
    return false;
  }
  out.append(d.digits, static_cast<std::size_t>(int_len));
  out += '.';
  out.append(d.digits + int_len, static_cast<std::size_t>(d.count - int_len));
  return true;
}

// A single digit gets no point, so 1e20 yields "1" and 2.5e-7 yields "2.5". The caller writes the
// exponent.
void append_mantissa(std::string& out, const ShortestDigits& d) {
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
}


// Decodes one UTF-8 sequence at s[i]; an invalid sequence yields U+FFFD for one byte.
std::uint32_t decode_utf8(std::string_view s, std::size_t& i) {
  // The index i must be below s.size(). Each return path moves it forward by at least one byte,
  // which is what ends the caller's loop.
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Gives the six payload bits of the byte k places on, or -1 when the text ends before it or it
  // is no continuation byte.
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    const auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
  // take one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    const int c1 = cont(1);
    if (c1 >= 0) {
      i += 2;
      return (std::uint32_t(b0 & 0x1F) << 6) | std::uint32_t(c1);
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0) {
      const std::uint32_t cp = (std::uint32_t(b0 & 0x0F) << 12) | (std::uint32_t(c1) << 6) | std::uint32_t(c2);
      // Refuses values that fit in two bytes and the surrogates; both fall through to the one-byte
      // replacement at the end.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        i += 3;
        return cp;
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
      const std::uint32_t cp = (std::uint32_t(b0 & 0x07) << 18) | (std::uint32_t(c1) << 12) |
                               (std::uint32_t(c2) << 6) | std::uint32_t(c3);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        i += 4;
        return cp;
      }
    }
  }
  // Only the lead byte is consumed, and the bytes after it are judged afresh: E2 82 followed by
  // "A" gives U+FFFD twice and then "A".
  i += 1;
  return 0xFFFD;
}

}  // namespace

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Without a precision, to_chars writes the fewest digits that read back as the same double. For
// 1500 that is "1.5e+03", which becomes digits "15", count 2 and exp10 3. The sign is dropped by
// fabs, so callers write it themselves.
ShortestDigits shortest_digits(double v) {
  ShortestDigits d;
  if (!std::isfinite(v) || v == 0.0) panic("shortest_digits needs a finite non-zero value");
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  if (r.ec != std::errc()) panic("shortest_digits: to_chars failed");
  const char* p = buf;
  const char* end = r.ptr;
  // "d[.ddd]e[+-]xx"
  while (p < end && *p != 'e') {
    if (*p != '.') d.digits[d.count++] = *p;
    ++p;
  }
  if (p >= end) panic("shortest_digits: no exponent");
  ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = (*p++ == '-');
  int e = 0;
  for (; p < end; ++p) e = e * 10 + (*p - '0');
  d.exp10 = neg ? -e : e;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

void append_debug_f64(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  // signbit also catches -0.0, which a comparison with zero would miss.
  if (std::signbit(v)) out += '-';
  if (std::isinf(v)) {
    out += "inf";
    return;
  }
  if (v == 0.0) {
    out += "0.0";
    return;
  }
  const double a = std::fabs(v);
  const ShortestDigits d = shortest_digits(v);
  // The bounds are inclusive for 1e-4, written "0.0001", and exclusive for 1e16, written "1e16".
  if (a >= 1e16 || a < 1e-4) {
    append_mantissa(out, d);
    out += 'e';
    append_i64(out, d.exp10);
    return;
  }
  if (!append_positional(out, d)) out += ".0";
}

std::string debug_f64(double v) {
  std::string s;
  append_debug_f64(s, v);
  return s;
}

bool debug_escapes_code_point(std::uint32_t cp) {
  // kEscapeRanges: sorted, disjoint, inclusive [first, last] ranges.
  const auto* begin = kEscapeRanges;
  const auto* end = kEscapeRanges + sizeof(kEscapeRanges) / sizeof(kEscapeRanges[0]);
  // Finds the first range that starts after cp. As the ranges are sorted and disjoint, only the
  // one before it can contain cp; if there is none, cp lies below the whole table.
  const auto* it = std::upper_bound(begin, end, cp, [](std::uint32_t c, const EscapeRange& r) {
    return c < r.first;
  });
  if (it == begin) return false;
  --it;
  return cp <= it->last;
}

void append_debug_str(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // A run of printable ASCII other than the backslash and the quote is written as it stands.
    std::size_t run = i;
    while (run < s.size() && s[run] >= 0x20 && s[run] <= 0x7E && s[run] != '\\' && s[run] != '"') ++run;
    if (run > i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    // decode_utf8 has already advanced i, so the cases below can continue the outer loop directly.
    const std::uint32_t cp = decode_utf8(s, i);
    switch (cp) {
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      default: break;
    }
    if (debug_escapes_code_point(cp)) {
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, cp, 16);
      out += "\\u{";
      out.append(hex, r.ptr);
      out += '}';
    } else {
      append_utf8(out, cp);
    }
  }
  out += '"';
}

std::string debug_str(std::string_view s) {
  std::string out;
  append_debug_str(out, s);
  return out;
}

void append_number_text(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  // 2^63 exactly; the signed range is [-2^63, 2^63).
  constexpr double kTwo63 = 9223372036854775808.0;
  // The upper bound is strict because 2^63 itself does not fit in int64_t and the cast would be
  // undefined. Negative zero passes here and loses its sign.
  if (v == std::trunc(v) && v >= -kTwo63 && v < kTwo63) {
    append_i64(out, static_cast<std::int64_t>(v));
    return;
  }
  if (v < 0) out += '-';
  // The result is ignored on purpose of form: an integral value beyond the signed range, such as
  // 1e20, gets no ".0".
  append_positional(out, shortest_digits(v));
}

std::string number_text(double v) {
  std::string s;
  append_number_text(s, v);
  return s;
}

namespace {

// Writes NaN, an infinity or a zero whole ("NaN", "-inf", "-0" ...) and says so; else only the
// sign of a negative value, for the digits that follow.
bool append_special_or_sign(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return true;
  }
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += '0';
    return true;
  }
  return false;
}

}  // namespace

void append_message_number(std::string& out, double v) {
  if (append_special_or_sign(out, v)) return;
  const ShortestDigits d = shortest_digits(v);
  if (d.exp10 >= -5 && d.exp10 <= 15) {
    append_positional(out, d);
    return;
  }
  append_mantissa(out, d);
  // Only the plus needs writing here, since append_i64 supplies the minus of a negative exponent.
  out += d.exp10 < 0 ? "e" : "e+";
  append_i64(out, d.exp10);
}

std::string message_number(double v) {
  std::string s;
  append_message_number(s, v);
  return s;
}

void append_display_f64(std::string& out, double v) {
  if (append_special_or_sign(out, v)) return;
  append_positional(out, shortest_digits(v));
}

std::string display_f64(double v) {
  std::string s;
  append_display_f64(s, v);
  return s;
}

namespace {
void append_json_like_f64(std::string& out, double v, bool exponent_plus) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (std::signbit(v)) out += '-';
  if (v == 0.0) {
    out += "0.0";
    return;
  }
  const ShortestDigits d = shortest_digits(v);
  // The choice goes by exponent: 0.00001 has exp10 -5 and stays positional, while 0.000001 becomes
  // "1e-6".
  if (d.exp10 >= -5 && d.exp10 <= 15) {
    if (!append_positional(out, d)) out += ".0";
    return;
  }
  append_mantissa(out, d);
  out += 'e';
  if (exponent_plus && d.exp10 >= 0) out += '+';
  append_i64(out, d.exp10);
}
}  // namespace

void append_json_f64(std::string& out, double v) { append_json_like_f64(out, v, true); }

void append_found_f64(std::string& out, double v) { append_json_like_f64(out, v, false); }

std::string json_f64(double v) {
  std::string s;
  append_json_f64(s, v);
  return s;
}

void append_u64(std::string& out, std::uint64_t v) {
  // The longest 64-bit value has 20 digits, so 24 characters suffice and the to_chars error needs
  // no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace tvx
