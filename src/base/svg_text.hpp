// The text rules every SVG producer shares: the number text of coordinates and sizes, and
// XML escaping of element content and attribute values (safe for any input text).
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string>
#include <string_view>

namespace tvx {

// Three decimals, correctly rounded (ties to even), trailing zeros and point removed, never
// an exponent; -0 and non-finite values give "0".
std::string fmt_svg_number(double v);
void append_svg_number(std::string& out, double v);
// The same text written at `out`, which has room for kSvgNumberChars; returns its end.
inline constexpr std::size_t kSvgNumberChars = 400;
char* write_svg_number(char* out, double v);
namespace svg_number_detail {
// Fast path: |v| * 1000 well inside the exact range of a double, and not within reach of a
// rounding tie, so the nearest integer of the scaled value is the correctly rounded result.
// Sets `q` to that integer (thousandths of |v|); false when the fast path does not apply.
inline bool rounded_millis(double v, std::uint64_t& q) {
  const double scaled = std::fabs(v) * 1000.0;
  if (!(scaled < 1e12)) return false;
  // The integer part by truncation (scaled is not negative), which is its floor.
  const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
  const double frac = scaled - static_cast<double>(whole);
  if (!(std::fabs(frac - 0.5) > 1e-3)) return false;
  q = whole + (frac > 0.5 ? 1 : 0);
  return true;
}
// svg_number_value of a finite v off the fast path: its text read back.
double value_of_text(double v);
}  // namespace svg_number_detail

// The double that the number text of v reads back as (the nearest double to the decimal
// written): what an SVG reader takes from an attribute the writer gave v. Inline: readers of
// many shapes take it for every coordinate.
inline double svg_number_value(double v) {
  if (!std::isfinite(v) || v == 0) return 0.0;
  // The fast path of append_svg_number: its text is q / 1000, and the nearest double to that
  // decimal is the correctly rounded quotient.
  if (std::uint64_t q = 0; svg_number_detail::rounded_millis(v, q)) {
    if (q == 0) return 0.0;
    const double r = static_cast<double>(q) / 1000.0;
    return v < 0 ? -r : r;
  }
  return svg_number_detail::value_of_text(v);
}

// svg_number_value of each of v[0 .. n) into out: the fast path's quotients divided two at a
// time.
inline void svg_number_values(const double* v, int n, double* out) {
  unsigned slow = 0;  // bit k: v[k] off the fast path (n is at most 32)
  // The signed thousandths of v[k] (an exact quotient's sign is the dividend's; a zero
  // quotient is +0); 0 for a value off the fast path.
  auto millis = [&](int k) -> double {
    if (!std::isfinite(v[k]) || v[k] == 0) return 0;
    std::uint64_t m = 0;
    if (!svg_number_detail::rounded_millis(v[k], m)) {
      slow |= 1u << k;
      return 0;
    }
    if (m == 0) return 0;
    return v[k] < 0 ? -static_cast<double>(m) : static_cast<double>(m);
  };
  int k = 0;
#if defined(__SSE2__)
  for (; k + 2 <= n; k += 2) {
    const double a = millis(k), b = millis(k + 1);
    _mm_storeu_pd(out + k, _mm_div_pd(_mm_set_pd(b, a), _mm_set1_pd(1000.0)));
  }
#endif
  for (; k < n; ++k) out[k] = millis(k) / 1000.0;
  for (k = 0; slow; ++k, slow >>= 1)
    if (slow & 1) out[k] = svg_number_detail::value_of_text(v[k]);
}

// Element content: "&", "<", ">" escaped. Attribute values: also the double quote. Both drop
// every character that XML 1.0 forbids (NUL and the other C0 controls but tab, line feed and
// carriage return; U+FFFE, U+FFFF) and replace bytes that are not UTF-8 by U+FFFD, so any text
// yields well-formed XML.
std::string escape_xml_text(std::string_view s);
std::string escape_xml_attr(std::string_view s);
void append_xml_text(std::string& out, std::string_view s);
void append_xml_attr(std::string& out, std::string_view s);

// Whether a text is an XML 1.0 name (letters, digits, "_", ":", "-", "." and the non-ASCII
// name characters; no leading digit, "-" or ".").
bool is_xml_name(std::string_view s);

}  // namespace tvx
