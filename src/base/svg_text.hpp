// The text rules every SVG producer shares: the number text of coordinates and sizes, and
// XML escaping of element content and attribute values (safe for any input text).
#pragma once
#include <cstddef>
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
// The double that the number text of v reads back as (the nearest double to the decimal
// written): what an SVG reader takes from an attribute the writer gave v.
double svg_number_value(double v);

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
