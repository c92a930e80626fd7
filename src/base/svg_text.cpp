/*
 * Turns doubles into short decimal text and arbitrary bytes into well-formed XML text. Each number
 * goes through write_svg_number, which works on whole thousandths when rounded_millis accepts the
 * value and falls back to std::to_chars otherwise; the appending and string-returning forms wrap
 * it, and value_of_text parses its output back. Escaping and name checking both step through their
 * input with utf8_scalar, where a length of 0 marks an invalid sequence. The lookup tables are
 * built at compile time, and no call leaves state behind for the next.
 */
#include "base/svg_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tvx {

namespace {

// Pairs of decimal digits, "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits of a non-negative integer below 2^63.
char* write_u64(char* p, std::uint64_t v) {
  // The digits come out lowest first, so they are built backwards from the end of tmp and then
  // copied to p. A value below 2^63 has at most 19 digits, which fits in 24 bytes. For 12345 the
  // loop stores "45", then "23", and leaves 1 for the single-digit branch.
  char tmp[24];
  char* const end = tmp + sizeof tmp;
  char* s = end;
  while (v >= 100) {
    s -= 2;
    std::memcpy(s, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    s -= 2;
    std::memcpy(s, kDigitPairs + 2 * v, 2);
  } else {
    *--s = static_cast<char>('0' + v);
  }
  std::memcpy(p, s, static_cast<std::size_t>(end - s));
  return p + (end - s);
}

// ".ddd" of each count of thousandths with its trailing zeros removed (nothing for 0), as
// four bytes and a length.
struct MilliTexts {
  char text[1000][4];
  std::uint8_t length[1000];
};
constexpr MilliTexts make_milli_texts() {
  MilliTexts t{};
  for (int m = 0; m < 1000; ++m) {
    t.text[m][0] = '.';
    t.text[m][1] = static_cast<char>('0' + m / 100);
    t.text[m][2] = static_cast<char>('0' + m / 10 % 10);
    t.text[m][3] = static_cast<char>('0' + m % 10);
    // The length decides how much of the fixed four bytes counts: 500 is stored as ".500" with
    // length 2 (".5"), 120 has length 3 (".12"), and 45 has length 4 (".045").
    int n = m == 0 ? 0 : m % 100 == 0 ? 2 : m % 10 == 0 ? 3 : 4;
    t.length[m] = static_cast<std::uint8_t>(n);
  }
  return t;
}
constexpr MilliTexts kMilliTexts = make_milli_texts();

}  // namespace

char* write_svg_number(char* out, double v) {
  if (!std::isfinite(v) || v == 0) {
    *out = '0';
    return out + 1;
  }
  if (std::uint64_t q = 0; svg_number_detail::rounded_millis(v, q)) {
    // A value that rounds to zero thousandths, such as -0.0004, leaves here before a sign is
    // written, so this path cannot produce "-0".
    if (q == 0) {
      *out = '0';
      return out + 1;
    }
    // The minus sign is stored whatever the sign of v, but p moves past it only for a negative
    // value; otherwise the first digit overwrites it.
    char* p = out;
    *p = '-';
    p += v < 0;
    const std::uint64_t whole = q / 1000, milli = q % 1000;
    if (whole < 10000) {
      // Up to four digits without a branch on their count: the last n of four, copied as four
      // bytes (what lies past them is written over next).
      const auto w = static_cast<std::uint32_t>(whole);
      // The four zero bytes at the end keep the four-byte copy inside the array when it starts
      // late. For 42 the digits are "0042" and n is 2, so the copy takes "42" and two zeros.
      const char digits[8] = {static_cast<char>('0' + w / 1000), static_cast<char>('0' + w / 100 % 10),
                              static_cast<char>('0' + w / 10 % 10), static_cast<char>('0' + w % 10), 0, 0, 0, 0};
      const int n = 1 + (w >= 10) + (w >= 100) + (w >= 1000);
      std::memcpy(p, digits + 4 - n, 4);
      p += n;
    } else {
      p = write_u64(p, whole);
    }
    // Four bytes are written even when fewer count, so the buffer needs room past the returned
    // end; for a whole number all four lie beyond it.
    std::memcpy(p, kMilliTexts.text[milli], 4);
    return p + kMilliTexts.length[milli];
  }
  // Values of a billion and up, and those close to a rounding tie, arrive here. The largest double
  // has 309 digits before the point, so with sign, point and three decimals the text still fits in
  // kSvgNumberChars.
  auto r = std::to_chars(out, out + kSvgNumberChars, v, std::chars_format::fixed, 3);
  char* end = r.ptr;
  char* dot = out;
  while (dot < end && *dot != '.') ++dot;
  // The point stops the removal of zeros, so zeros of the whole part stay: "2.500" becomes "2.5"
  // and "3000000000.000" becomes "3000000000".
  if (dot < end) {
    while (end[-1] == '0') --end;
    if (end[-1] == '.') --end;
  }
  std::string_view s(out, static_cast<std::size_t>(end - out));
  // A tiny negative value near a tie, such as -0.0004999999, is written as "-0.000" and trimmed to
  // "-0", which has to become plain "0".
  if (s.empty() || s == "-" || s == "-0") {
    *out = '0';
    return out + 1;
  }
  return end;
}

void append_svg_number(std::string& out, double v) {
  char buf[kSvgNumberChars];
  out.append(buf, static_cast<std::size_t>(write_svg_number(buf, v) - buf));
}

// Reading back the text that is really written keeps the value in step with it near ties, where
// to_chars decides the rounding.
double svg_number_detail::value_of_text(double v) {
  std::string text;
  append_svg_number(text, v);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}

std::string fmt_svg_number(double v) {
  std::string s;
  append_svg_number(s, v);
  return s;
}

namespace {

// Decodes one scalar at s[i]; returns its length (0 for an invalid sequence).
std::size_t utf8_scalar(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t n;
  std::uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; this check also keeps the loop below
  // within s.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum for each length refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates
  // and values past U+10FFFF are refused too. cp may have been changed by then, so callers test
  // the length first.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool xml_char(std::uint32_t cp) {
  if (cp < 0x20) return cp == 0x9 || cp == 0xA || cp == 0xD;
  return cp != 0xFFFE && cp != 0xFFFF;
}

void append_escaped(std::string& out, std::string_view s, bool attr) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
          // Only the double quote is escaped, not the apostrophe, so an escaped attribute value
          // belongs between double quotes.
          if (attr) out += "&quot;";
          else out += c;
          break;
        default: out += c;
      }
      ++i;
      continue;
    }
    std::uint32_t cp;
    std::size_t n = utf8_scalar(s, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid sequence
      // Advancing by one byte lets decoding pick up again at the next good character: E2 82
      // followed by "a" gives two replacement characters and then "a".
      ++i;
      continue;
    }
    if (xml_char(cp)) out.append(s.data() + i, n);
    i += n;
  }
}

// The ranges are those XML 1.0 allows at the start of a name; the gaps at 0xD7 and 0xF7 leave out
// the multiplication and division signs.
bool name_start(std::uint32_t c) {
  return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool name_char(std::uint32_t c) {
  return name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

void append_xml_text(std::string& out, std::string_view s) { append_escaped(out, s, false); }
void append_xml_attr(std::string& out, std::string_view s) { append_escaped(out, s, true); }

std::string escape_xml_text(std::string_view s) {
  std::string out;
  // This is enough when nothing needs escaping; entities and replacement characters can make the
  // string grow further.
  out.reserve(s.size());
  append_escaped(out, s, false);
  return out;
}

std::string escape_xml_attr(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_escaped(out, s, true);
  return out;
}

bool is_xml_name(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    std::uint32_t cp;
    std::size_t n = utf8_scalar(s, i, cp);
    if (n == 0) return false;
    // The first character has the stricter test, so "a-1" is a name while "1a" and "-a" are not.
    if (first ? !name_start(cp) : !name_char(cp)) return false;
    first = false;
    i += n;
  }
  return true;
}

}  // namespace tvx
