#include "base/svg_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tvx {

namespace {

// Digits of a non-negative integer below 2^63.
char* write_u64(char* p, std::uint64_t v) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = tmp[--n];
  return p;
}

// Fast path: |v| * 1000 well inside the exact range of a double, and not within reach of a
// rounding tie, so the nearest integer of the scaled value is the correctly rounded result.
// Sets `q` to that integer (thousandths of |v|); false when the fast path does not apply.
bool rounded_millis(double v, std::uint64_t& q) {
  const double scaled = std::fabs(v) * 1000.0;
  const double fl = std::floor(scaled);
  const double frac = scaled - fl;
  if (!(scaled < 1e12 && std::fabs(frac - 0.5) > 1e-3)) return false;
  q = static_cast<std::uint64_t>(fl) + (frac > 0.5 ? 1 : 0);
  return true;
}

}  // namespace

void append_svg_number(std::string& out, double v) {
  if (!std::isfinite(v) || v == 0) {
    out += '0';
    return;
  }
  char buf[400];
  char* end;
  if (std::uint64_t q = 0; rounded_millis(v, q)) {
    if (q == 0) {
      out += '0';
      return;
    }
    char* p = buf;
    if (v < 0) *p++ = '-';
    std::uint64_t whole = q / 1000, milli = q % 1000;
    p = write_u64(p, whole);
    if (milli) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + milli / 100);
      *p++ = static_cast<char>('0' + milli / 10 % 10);
      *p++ = static_cast<char>('0' + milli % 10);
      while (p[-1] == '0') --p;
    }
    end = p;
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    end = r.ptr;
    char* dot = buf;
    while (dot < end && *dot != '.') ++dot;
    if (dot < end) {
      while (end[-1] == '0') --end;
      if (end[-1] == '.') --end;
    }
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    if (s.empty() || s == "-" || s == "-0") {
      out += '0';
      return;
    }
  }
  out.append(buf, static_cast<std::size_t>(end - buf));
}

double svg_number_value(double v) {
  if (!std::isfinite(v) || v == 0) return 0.0;
  // The fast path of append_svg_number: its text is q / 1000, and the nearest double to that
  // decimal is the correctly rounded quotient.
  if (std::uint64_t q = 0; rounded_millis(v, q)) {
    if (q == 0) return 0.0;
    const double r = static_cast<double>(q) / 1000.0;
    return v < 0 ? -r : r;
  }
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
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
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
      ++i;
      continue;
    }
    if (xml_char(cp)) out.append(s.data() + i, n);
    i += n;
  }
}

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
    if (first ? !name_start(cp) : !name_char(cp)) return false;
    first = false;
    i += n;
  }
  return true;
}

}  // namespace tvx
