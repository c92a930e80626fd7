// Colour values and colour strings.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tvx::color {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

// A colour name (the 148 CSS names, ASCII case folded) or a hexadecimal form, after
// trimming Unicode white space. The error is the rejected (trimmed) text.
Result<Color, std::string> parse_color(std::string_view text);
// Only the forms #rgb, #rgba, #rrggbb and #rrggbbaa.
Result<Color, std::string> parse_hex_color(std::string_view text);
// The standard message for a rejected colour string: what a colour takes (the 148 names and
// the four hexadecimal forms; functional forms such as rgb(...) are not read).
std::string fmt_invalid_color_message(std::string_view rejected);
// The CSS colour name a refused text of letters alone most likely meant ("red" for "redd"), or
// empty (the messages above end with it: "; the closest is 'red'").
std::string_view closest_color_name(std::string_view rejected);
// "no colour" and, when there is one, ", closest 'red'": how a stored colour that is none is named.
std::string no_colour_words(std::string_view rejected);

// A paint: a fill, stroke or background that may be left unpainted. "none" and "transparent"
// (ASCII case folded, after trimming as parse_color does) are no paint; any other text is read
// by parse_color, whose rejected text is the error.
Result<std::optional<Color>, std::string> parse_paint(std::string_view text);
// Whether `text` is one of the words that leave a paint unpainted.
bool is_no_paint(std::string_view text);
// The message for a rejected paint: what a colour takes, and "none" / "transparent" besides.
std::string fmt_invalid_paint_message(std::string_view rejected);

// Trim characters with the Unicode White_Space property from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

// "#rrggbb", or "#rrggbbaa" when alpha is not 255.
std::string to_hex(const Color& c);
// CSS colour text as SVG and legends write it: "#rrggbb" when opaque, else
// "rgba(r,g,b,a)" with the alpha as a / 255 written with exactly three decimals.
std::string css_text(const Color& c);
void append_css_text(std::string& out, const Color& c);

// The relative luminance of a colour's red, green and blue (0 for black, 1 for white; its alpha
// is not looked at), and the contrast ratio of two colours by it (1 to 21), as the WCAG define them.
double relative_luminance(const Color& c);
double contrast_ratio(const Color& a, const Color& b);
// A colour laid by its alpha over an opaque one: the opaque colour seen.
Color composite_over(const Color& top, const Color& under);

// Debug text used inside printed forms: "Color { r: 1, g: 2, b: 3, a: 255 }".
std::string fmt_debug_color(const Color& c);

}  // namespace tvx::color
