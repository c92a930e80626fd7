/*
 * Appends compact JSON to a string that the caller owns. An ObjectWriter or ArrayWriter holds a
 * reference to that string and a flag for the comma, so nested writers extend the same text while
 * each keeps its own separators. A field writer calls key() first and then appends exactly one
 * value; an element likewise follows element(). Brackets close only through end(), which must come
 * after the last entry and before the enclosing writer goes on.
 */
#include "json/writer.hpp"

namespace tvx::json {

// Bytes that need no escape are gathered into a run and copied in one append. For a"b the quote at
// index 1 flushes a, writes the escape and sets `run` to 2; the final append then copies b.
void append_json_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // As unsigned, the bytes of non-ASCII characters are 0x80 and up, so they pass the control
    // test below unchanged.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      // Only control bytes without a short form get here. They are below 0x20, so two hex digits
      // suffice: 0x1F gives 1 and f after the zeros.
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // Copies what follows the last escape, or the whole string when nothing was escaped.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

std::string_view text_anchor_name(TextAnchor a) {
  switch (a) {
    case TextAnchor::Start: return "start";
    case TextAnchor::Middle: return "middle";
    case TextAnchor::End: return "end";
  }
  // Reached only by a value outside the enumerators; it gives the name of TextLabel's default
  // alignment.
  return "middle";
}

void serialize_field_u32(ObjectWriter& w, std::string_view key, std::uint32_t v) {
  w.key(key);
  append_u64(w.out, v);
}

void serialize_field_u64(ObjectWriter& w, std::string_view key, std::uint64_t v) {
  w.key(key);
  append_u64(w.out, v);
}

void serialize_field_opt_u64(ObjectWriter& w, std::string_view key, const std::optional<std::uint64_t>& v) {
  // The key is written before the test, so an empty value still yields a complete entry with null.
  w.key(key);
  if (v) append_u64(w.out, *v);
  else w.out += "null";
}

void serialize_field_seed(ObjectWriter& w, std::uint64_t seed) { serialize_field_u64(w, "seed", seed); }

void serialize_field_opt_f64_pair(ObjectWriter& w, std::string_view key,
                                  const std::optional<std::pair<double, double>>& v) {
  if (!v) {
    serialize_field_null(w, key);
    return;
  }
  serialize_field_f64_pair(w, key, *v);
}

void serialize_element_f64(ArrayWriter& w, double v) {
  w.element();
  append_json_f64(w.out, v);
}

void serialize_field_text_anchor(ObjectWriter& w, std::string_view key, TextAnchor a) {
  serialize_field_str(w, key, text_anchor_name(a));
}

void serialize_field_text_label(ObjectWriter& w, std::string_view key, const std::optional<TextLabel>& label) {
  if (!label) {
    serialize_field_null(w, key);
    return;
  }
  w.key(key);
  // Opened after the key, as its constructor writes the brace at once. It has its own comma flag,
  // so `text` gets no comma before it and `w` still knows it needs one before its next key.
  ObjectWriter o(w.out);
  serialize_field_str(o, "text", label->text);
  serialize_field_f64_pair(o, "anchor", label->anchor);
  serialize_field_text_anchor(o, "align", label->align);
  serialize_field_f64(o, "font_size", label->font_size);
  o.end();
}

void serialize_field_null(ObjectWriter& w, std::string_view key) {
  w.key(key);
  w.out += "null";
}

void serialize_field_bool(ObjectWriter& w, std::string_view key, bool v) {
  w.key(key);
  w.out += v ? "true" : "false";
}

void serialize_field_f64(ObjectWriter& w, std::string_view key, double v) {
  w.key(key);
  append_json_f64(w.out, v);
}

void serialize_field_str(ObjectWriter& w, std::string_view key, std::string_view v) {
  w.key(key);
  append_json_string(w.out, v);
}

void serialize_field_opt_str(ObjectWriter& w, std::string_view key, const std::optional<std::string>& v) {
  if (v) serialize_field_str(w, key, *v);
  else serialize_field_null(w, key);
}

void serialize_field_str_list(ObjectWriter& w, std::string_view key, const std::vector<std::string>& v) {
  w.key(key);
  ArrayWriter a(w.out);
  for (const auto& s : v) {
    // The separator goes through `a`, the string through `w.out`; both are the same text. An empty
    // list skips the loop and leaves [].
    a.element();
    append_json_string(w.out, s);
  }
  a.end();
}

void serialize_field_str_pair(ObjectWriter& w, std::string_view key, const std::pair<std::string, std::string>& v) {
  w.key(key);
  ArrayWriter a(w.out);
  a.element();
  append_json_string(w.out, v.first);
  a.element();
  append_json_string(w.out, v.second);
  a.end();
}

void serialize_field_f64_list(ObjectWriter& w, std::string_view key, const std::vector<double>& v) {
  w.key(key);
  ArrayWriter a(w.out);
  for (double x : v) serialize_element_f64(a, x);
  a.end();
}

void serialize_field_f64_pair(ObjectWriter& w, std::string_view key, const std::pair<double, double>& v) {
  w.key(key);
  ArrayWriter a(w.out);
  serialize_element_f64(a, v.first);
  serialize_element_f64(a, v.second);
  a.end();
}

}  // namespace tvx::json
