/*
 * Reads colour and paint text into 8-bit RGBA values, writes them back as text, and does the
 * arithmetic of luminance, contrast and compositing. parse_paint filters out the words for no
 * paint and passes the rest to parse_color, which sends text starting with "#" to parse_hex_color
 * and looks up anything else in the sorted name table. Every parser trims first and returns the
 * trimmed text as its error. The message builders pass rejected text to closest_color_name for a
 * suggestion.
 */
#include "color/color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "color/css_names.hpp"
#include "json/read.hpp"

namespace tvx::color {

namespace {

// Length of a White_Space character at the start of s (0 when there is none).
std::size_t space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Each pattern is the UTF-8 form of a White_Space character, and the size is tested before any
  // later byte is read.
  unsigned char c = u(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // These are U+0085 and U+00A0.
  if (c == 0xc2 && s.size() >= 2 && (u(1) == 0x85 || u(1) == 0xa0)) return 2;
  if (c == 0xe1 && s.size() >= 3 && u(1) == 0x9a && u(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && s.size() >= 3) {
    // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F. The zero width space U+200B (E2 80 8B)
    // falls just outside and is not trimmed.
    if (u(1) == 0x80 && ((u(2) >= 0x80 && u(2) <= 0x8a) || u(2) == 0xa8 || u(2) == 0xa9 || u(2) == 0xaf)) return 3;
    if (u(1) == 0x81 && u(2) == 0x9f) return 3;  // U+205F
  }
  if (c == 0xe3 && s.size() >= 3 && u(1) == 0x80 && u(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of a White_Space character ending s (0 when there is none).
std::size_t space_suffix(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    // only a whole character counts: a continuation byte cannot start one
    if (len > 1 && (static_cast<unsigned char>(tail[0]) & 0xc0) == 0x80) continue;
    // The match must fill the whole tail: for text ending in " x" the two-byte tail starts with a
    // space of length 1, which does not end the text.
    if (space_prefix(tail) == len) return len;
  }
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The result is a view into the caller's text, so it must not outlive that text. Text of white
// space alone comes back empty.
std::string_view trim_unicode_space(std::string_view text) {
  while (std::size_t n = space_prefix(text)) text.remove_prefix(n);
  while (std::size_t n = space_suffix(text)) text.remove_suffix(n);
  return text;
}

Result<Color, std::string> parse_hex_color(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  if (t.empty() || t[0] != '#') return tvx::err(std::string(t));
  std::string_view digits = t.substr(1);
  // All digits are checked before any is used, so hex_digit cannot return -1 inside pair below.
  for (char c : digits) {
    if (hex_digit(c) < 0) return tvx::err(std::string(t));
  }
  std::string full;
  if (digits.size() == 3 || digits.size() == 4) {
    // Each short digit is doubled, so "#f80" reads as "#ff8800", and a fourth digit becomes the
    // alpha pair.
    for (char c : digits) full += std::string(2, c);
  } else if (digits.size() == 6 || digits.size() == 8) {
    full = std::string(digits);
  } else {
    return tvx::err(std::string(t));
  }
  auto pair = [&](std::size_t i) {
    // The pair at i covers characters 2i and 2i + 1: "4c" gives 16 * 4 + 12 = 76.
    return static_cast<std::uint8_t>(16 * hex_digit(full[2 * i]) + hex_digit(full[2 * i + 1]));
  };
  Color c{pair(0), pair(1), pair(2), 255};
  if (full.size() == 8) c.a = pair(3);
  return c;
}

Result<Color, std::string> parse_color(std::string_view text) {
  std::string_view t = trim_unicode_space(text);
  if (t.empty()) return tvx::err(std::string());
  if (t[0] == '#') return parse_hex_color(t);
  std::string folded(t);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const NamedColor* begin = k_css_colors;
  const NamedColor* end = k_css_colors + 148;
  // The search relies on the table being in strcmp order. It finds the first name not less than
  // the key, which may be a different name, hence the equality test that follows. That test covers
  // the full length of the text, so "red" followed by a NUL byte is refused.
  const NamedColor* it = std::lower_bound(begin, end, folded, [](const NamedColor& nc, const std::string& key) {
    return std::strcmp(nc.name, key.c_str()) < 0;
  });
  if (it != end && folded == it->name && std::strlen(it->name) == folded.size()) {
    return Color{it->r, it->g, it->b, 255};
  }
  return tvx::err(std::string(t));
}

std::string_view closest_color_name(std::string_view rejected) {
  rejected = trim_unicode_space(rejected);
  // Suggestions are limited to at most 40 ASCII letters, so hexadecimal text and forms such as
  // "rgb(1,2,3)" get none.
  if (rejected.empty() || rejected.size() > 40) return {};
  for (char c : rejected)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return {};
  std::vector<std::string_view> names;
  names.reserve(148);
  for (const NamedColor& nc : k_css_colors) names.emplace_back(nc.name);
  return json::close_name(rejected, names, /*ignore_case=*/true);
}

std::string no_colour_words(std::string_view rejected) {
  const std::string_view close = closest_color_name(rejected);
  return close.empty() ? std::string("no colour") : "no colour, closest '" + std::string(close) + "'";
}

namespace {

// "; the closest is 'red'" after the refusal of a misspelt colour name, or empty.
std::string closest_css_name(std::string_view rejected) {
  const std::string_view close = closest_color_name(rejected);
  return close.empty() ? std::string() : "; the closest is '" + std::string(close) + "'";
}

}  // namespace

std::string fmt_invalid_color_message(std::string_view rejected) {
  return "invalid color string: '" + std::string(rejected) +
         "' (expected one of the 148 CSS color names or #rgb / #rgba / #rrggbb / #rrggbbaa; functional forms "
         "such as rgb(...) are not read)" + closest_css_name(rejected);
}

bool is_no_paint(std::string_view text) {
  const std::string_view t = trim_unicode_space(text);
  // Only the text is folded, so the word passed in must be lower case.
  auto same = [&](std::string_view word) {
    if (t.size() != word.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  return same("none") || same("transparent");
}

Result<std::optional<Color>, std::string> parse_paint(std::string_view text) {
  // An empty optional is a success that means no paint; text that cannot be read is an error
  // instead, and callers have to tell the two apart.
  if (is_no_paint(text)) return std::optional<Color>{};
  auto c = parse_color(text);
  if (!c.ok()) return tvx::err(std::move(c).error());
  return std::optional<Color>(c.value());
}

std::string fmt_invalid_paint_message(std::string_view rejected) {
  return "invalid color string: '" + std::string(rejected) +
         "' (expected one of the 148 CSS color names, #rgb / #rgba / #rrggbb / #rrggbbaa, or none / transparent "
         "for no paint; functional forms such as rgb(...) are not read)" + closest_css_name(rejected);
}

std::string to_hex(const Color& c) {
  char buf[16];
  if (c.a == 255) {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  } else {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
  }
  return buf;
}

void append_css_text(std::string& out, const Color& c) {
  static constexpr char hex[] = "0123456789abcdef";
  if (c.a == 255) {
    const char t[7] = {'#', hex[c.r >> 4], hex[c.r & 15], hex[c.g >> 4], hex[c.g & 15], hex[c.b >> 4], hex[c.b & 15]};
    out.append(t, 7);
    return;
  }
  // a / 255 with three decimals: the nearest thousandth (no value sits on a tie).
  const unsigned milli = (c.a * 1000u * 2 + 255) / (255 * 2);
  // The value in milli is 2000a + 255 over 510 in integers, which rounds to nearest: alpha 128
  // gives 256255 / 510 = 502, written "0.502". The longest text, such as
  // "rgba(255,255,255,0.996)", has 23 characters and fits the buffer.
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%u.%03u)", unsigned(c.r), unsigned(c.g), unsigned(c.b),
                        milli / 1000, milli % 1000);
  out.append(buf, static_cast<std::size_t>(n));
}

std::string css_text(const Color& c) {
  std::string s;
  append_css_text(s, c);
  return s;
}

std::string fmt_debug_color(const Color& c) {
  return "Color { r: " + std::to_string(c.r) + ", g: " + std::to_string(c.g) + ", b: " + std::to_string(c.b) +
         ", a: " + std::to_string(c.a) + " }";
}

double relative_luminance(const Color& c) {
  // Each channel's linear light, worked out once for its 256 levels (the search for where a
  // scheme stands out from the page asks for thousands of luminances a chart).
  static const std::array<double, 256> linear = [] {
    std::array<double, 256> t{};
    for (int v = 0; v < 256; ++v) {
      const double s = v / 255.0;
      // This is the sRGB decoding curve, straight near black and a power above: level 10 (0.0392)
      // takes the straight part, level 11 (0.0431) the power.
      t[static_cast<std::size_t>(v)] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  // The weights add up to 1, so white gives 1 and black 0.
  return 0.2126 * linear[c.r] + 0.7152 * linear[c.g] + 0.0722 * linear[c.b];
}

double contrast_ratio(const Color& a, const Color& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  // Taking the larger over the smaller makes the order of the arguments irrelevant. The 0.05 keeps
  // the divisor above zero: white against black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The alpha of `under` is ignored and the result is opaque. Black with alpha 51 has a = 0.2, so
// over a channel of 200 it gives 200 * 0.8 = 160.
Color composite_over(const Color& top, const Color& under) {
  const double a = top.a / 255.0;
  auto mix = [&](std::uint8_t t, std::uint8_t u) {
    return static_cast<std::uint8_t>(std::clamp(std::round(t * a + u * (1 - a)), 0.0, 255.0));
  };
  return Color{mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 255};
}

}  // namespace tvx::color
