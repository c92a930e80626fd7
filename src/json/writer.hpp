// The JSON writer: compact output (no whitespace) appended to a growing text, with the
// string escaping, the number text, and the shared field writers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/number_text.hpp"

namespace tvx::json {

// A JSON string: '"' and '\\' escaped, \b \t \n \f \r, other bytes below 0x20 as \u00xx
// (lower-case hex); everything else (the slash, U+007F, non-ASCII) unchanged.
void append_json_string(std::string& out, std::string_view s);

// One open JSON object: the constructor writes '{', key() writes the separator, the key
// and the colon, end() writes '}'.
struct ObjectWriter {
  std::string& out;
  bool first = true;
  explicit ObjectWriter(std::string& o) : out(o) { out += '{'; }
  void key(std::string_view k) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, k);
    out += ':';
  }
  void end() { out += '}'; }
};

// One open JSON array: element() writes the separator before each element.
struct ArrayWriter {
  std::string& out;
  bool first = true;
  explicit ArrayWriter(std::string& o) : out(o) { out += '['; }
  void element() {
    if (!first) out += ',';
    first = false;
  }
  void end() { out += ']'; }
};

// Horizontal anchor of a text label.
enum class TextAnchor : std::uint8_t { Start, Middle, End };
std::string_view text_anchor_name(TextAnchor a);  // "start", "middle", "end"

// A positioned text label as the JSON form writes it.
struct TextLabel {
  std::string text;
  std::pair<double, double> anchor{0.0, 0.0};
  TextAnchor align = TextAnchor::Middle;
  double font_size = 0.0;
  friend bool operator==(const TextLabel&, const TextLabel&) = default;
};

// ---------------------------------------------------------------- shared field writers
void serialize_field_u32(ObjectWriter& w, std::string_view key, std::uint32_t v);
void serialize_field_u64(ObjectWriter& w, std::string_view key, std::uint64_t v);
// Callers do not call it for an empty value (the field is then omitted).
void serialize_field_opt_u64(ObjectWriter& w, std::string_view key, const std::optional<std::uint64_t>& v);
void serialize_field_seed(ObjectWriter& w, std::uint64_t seed);
// [a,b] (number texts, null when not finite), or null when empty.
void serialize_field_opt_f64_pair(ObjectWriter& w, std::string_view key,
                                  const std::optional<std::pair<double, double>>& v);
// One array element: the number text, or null when not finite.
void serialize_element_f64(ArrayWriter& w, double v);
void serialize_field_text_anchor(ObjectWriter& w, std::string_view key, TextAnchor a);
// null, or {"text":T,"anchor":[X,Y],"align":A,"font_size":S}.
void serialize_field_text_label(ObjectWriter& w, std::string_view key, const std::optional<TextLabel>& label);

// Entries of the other value kinds.
void serialize_field_null(ObjectWriter& w, std::string_view key);
void serialize_field_bool(ObjectWriter& w, std::string_view key, bool v);
void serialize_field_f64(ObjectWriter& w, std::string_view key, double v);
void serialize_field_str(ObjectWriter& w, std::string_view key, std::string_view v);
// The string, or null when empty.
void serialize_field_opt_str(ObjectWriter& w, std::string_view key, const std::optional<std::string>& v);
void serialize_field_str_list(ObjectWriter& w, std::string_view key, const std::vector<std::string>& v);
void serialize_field_str_pair(ObjectWriter& w, std::string_view key, const std::pair<std::string, std::string>& v);
void serialize_field_f64_list(ObjectWriter& w, std::string_view key, const std::vector<double>& v);
void serialize_field_f64_pair(ObjectWriter& w, std::string_view key, const std::pair<double, double>& v);

}  // namespace tvx::json
