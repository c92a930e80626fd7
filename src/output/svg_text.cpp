/*
 * Formats numbers with at most three decimals and escapes text for SVG markup.
 */
#include "output/svg_text.hpp"

#include <charconv>
#include <cmath>

namespace tvx::output {

void append_svg_number(std::string& out, double v) {
  if (!std::isfinite(v) || v == 0.0) {
    out += '0';
    return;
  }
  // std::to_chars with a fixed precision rounds the exact binary value, ties to even.
  char buf[400];
  // The longest finite double needs 314 characters here: a sign, 309 digits, the point and three
  // decimals.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  char* end = r.ptr;
  while (end[-1] == '0') --end;
  // 2.500 ends as 2.5 and 100.000 as 100; the point stops the zero trimming before whole digits.
  if (end[-1] == '.') --end;
  std::string_view s(buf, static_cast<size_t>(end - buf));
  // Tiny negatives round to -0.000, trimmed to -0.
  if (s == "-0") s = "0";
  out.append(s);
}

std::string fmt_svg_number(double v) {
  std::string s;
  append_svg_number(s, v);
  return s;
}

namespace {
std::string escape(std::string_view s, bool attr) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      // XML cannot carry a NUL, so it is dropped.
      case '\0': break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attr) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}
}  // namespace

std::string escape_xml_text(std::string_view s) { return escape(s, false); }
std::string escape_xml_attr(std::string_view s) { return escape(s, true); }

}  // namespace tvx::output
