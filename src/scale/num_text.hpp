// Number and text forms used by scale messages and printed forms.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tvx::scale {

// The number as a message writes it (message_number): shortest round-trip digits, with an
// exponent beyond 1e16 and below 1e-5, no fractional part for integral values; "NaN", "inf",
// "-inf".
std::string fmt_num(double v);

// Debug form of a double: shortest round-trip digits, ".0" kept on integral values,
// exponent form ("1e16", "1.5e-5") when |v| >= 1e16 or 0 < |v| < 1e-4.
std::string fmt_debug_num(double v);

// A text in double quotes with backslash escapes for '"', '\\' and control characters.
std::string fmt_debug_str(std::string_view s);

// "[a, b, c]" with each value in debug form.
std::string fmt_debug_num_list(const std::vector<double>& values);

// "[\"a\", \"b\"]" with each label in debug text form.
std::string fmt_debug_str_list(const std::vector<std::string>& labels);

// "True" / "False".
inline const char* fmt_bool(bool b) { return b ? "True" : "False"; }

}  // namespace tvx::scale
