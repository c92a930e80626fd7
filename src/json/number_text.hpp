// Number and text forms shared by messages, debug texts and the JSON writer. All of them
// start from the shortest decimal digit string that reads back as the same double.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

// Shortest round-trip digits of a finite, non-zero |v|: the value is 0.d1d2d3... times
// ten to the power (exp10 + 1), i.e. d1.d2d3... times ten to the power exp10.
struct ShortestDigits {
  char digits[24];
  int count = 0;
  int exp10 = 0;
};
ShortestDigits shortest_digits(double v);

// Debug text of a float: exponent form ("1e-5", "2.5e-7", "1e16") when |v| >= 1e16 or
// 0 < |v| < 1e-4, otherwise decimal with at least one fractional digit ("0.5", "1.0",
// "-0.0"); "NaN", "inf", "-inf".
void append_debug_f64(std::string& out, double v);
std::string debug_f64(double v);

// Debug quoting of a text: double quotes around it; backslash, double quote, NUL, tab,
// CR and LF escaped as \\ \" \0 \t \r \n; control, format, separator (other than the
// blank), unassigned, private-use and combining-mark characters as \u{hex}.
void append_debug_str(std::string& out, std::string_view s);
std::string debug_str(std::string_view s);
// Whether the debug quoting writes this code point as \u{hex}.
bool debug_escapes_code_point(std::uint32_t cp);

// Plain number text: integral values in the signed 64-bit range as integers ("1", "-3",
// "0" for -0.0), "NaN", "inf", "-inf", otherwise the shortest digits written positionally
// without exponent (1e20 -> "100000000000000000000", 1e-7 -> "0.0000001").
std::string number_text(double v);
void append_number_text(std::string& out, double v);

// The text of a number in a message: its shortest round-trip digits, placed positionally
// while the decimal exponent is from -5 to 15 ("3", "-40", "0.1", "0.00001"), else in exponent
// form with the exponent's sign ("1e+16", "1e+300", "2.5e-7", "1e-310"), as the JSON writer
// writes such numbers; "-0" for negative zero, "NaN", "inf", "-inf". Every message that
// states a number it was given or found writes it so.
std::string message_number(double v);
void append_message_number(std::string& out, double v);

// Display text of a float: the shortest digits written positionally without exponent, with
// no fractional part when integral ("3", "0.1", 1e21 -> "1" and 21 zeros, 2^60 ->
// "1152921504606847000"), "-0" for negative zero, "NaN", "inf", "-inf".
std::string display_f64(double v);
void append_display_f64(std::string& out, double v);

// JSON number text, used by every JSON document we write: "0.0", "-0.0"; plain with ".0" on
// integral values when the decimal exponent is -5..15; otherwise scientific with an explicit
// exponent sign: "1e+16", "1.5e-7". Non-finite values are written as null.
void append_json_f64(std::string& out, double v);
std::string json_f64(double v);
// The same text without the plus sign of a positive exponent ("1e20"): how reading errors
// describe a float they found ("invalid type: floating point `1e20`, expected u32").
void append_found_f64(std::string& out, double v);

// The UTF-8 encoding of one code point.
void append_utf8(std::string& out, std::uint32_t cp);

void append_u64(std::string& out, std::uint64_t v);
void append_i64(std::string& out, std::int64_t v);

}  // namespace tvx
