// Number and escaping forms of every SVG text we write.
#pragma once
#include <string>
#include <string_view>

namespace tvx::output {

// Plain decimal with at most three fraction digits (correctly rounded, ties to even), trailing
// zeros and a trailing point removed; non-finite values and every form of zero give "0".
std::string fmt_svg_number(double v);
void append_svg_number(std::string& out, double v);

// NUL removed, then & < > escaped; quotes kept.
std::string escape_xml_text(std::string_view s);
// As escape_xml_text, and the double quote escaped as &quot;.
std::string escape_xml_attr(std::string_view s);

}  // namespace tvx::output
