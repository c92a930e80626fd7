/*
 * Turns buffered values and reading errors into text: JSON again, or the wording of messages. The
 * functions on a Value first look at its kind and touch the one union member that kind has, going
 * down into arrays and objects by recursion. The message makers build on each other: an unknown
 * key or name is cut by echo_cut, the accepted names are joined by name_list, and a found value is
 * worded by describe. They return plain strings without a position, which display adds for an
 * error that has one.
 */
#include "json/value.hpp"

#include "json/number_text.hpp"
#include "json/writer.hpp"

namespace tvx::json {

std::string display(const Error& e) {
  if (!e.positioned()) return e.message;
  std::string s = e.message;
  s += " at line ";
  append_u64(s, e.line);
  s += " column ";
  append_u64(s, e.column);
  return s;
}

// Integers beyond 2^53 may round to a neighbouring double. A value that is no number gives 0.0,
// the same as a real zero, so check is_number first where the difference matters.
double Value::as_f64() const {
  switch (kind) {
    case Kind::U64: return static_cast<double>(u);
    case Kind::I64: return static_cast<double>(i);
    case Kind::F64: return f;
    default: return 0.0;
  }
}

// The kinds must agree before a member is read, since both sides are then read through the same
// union member. The `taken` tag is not compared. Floats compare as doubles do: a NaN differs from
// itself, and 0.0 equals -0.0.
bool operator==(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.b == b.b;
    case Value::Kind::U64: return a.u == b.u;
    case Value::Kind::I64: return a.i == b.i;
    case Value::Kind::F64: return a.f == b.f;
    case Value::Kind::String: return a.s == b.s;
    case Value::Kind::Array: return a.items == b.items;
    case Value::Kind::Object: return a.members == b.members;
  }
  return false;
}

std::string describe(const Value& v) {
  std::string s;
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.b ? "boolean `true`" : "boolean `false`";
    case Value::Kind::U64:
      s = "integer `";
      append_u64(s, v.u);
      s += '`';
      return s;
    case Value::Kind::I64:
      s = "integer `";
      append_i64(s, v.i);
      s += '`';
      return s;
    case Value::Kind::F64:
      s = "floating point `";
      append_found_f64(s, v.f);
      s += '`';
      return s;
    case Value::Kind::String:
      s = "string ";
      // The cut comes before the quoting, so the 64-byte limit counts the string's own bytes.
      append_debug_str(s, echo_cut(v.s));
      return s;
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return s;
}

// Appends after whatever `out` already holds. Each nested level is one more call on the stack.
void append_json(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += v.b ? "true" : "false"; return;
    case Value::Kind::U64: append_u64(out, v.u); return;
    case Value::Kind::I64: append_i64(out, v.i); return;
    case Value::Kind::F64: append_json_f64(out, v.f); return;
    case Value::Kind::String: append_json_string(out, v.s); return;
    case Value::Kind::Array:
      out += '[';
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        if (k) out += ',';
        append_json(out, v.items[k]);
      }
      out += ']';
      return;
    case Value::Kind::Object:
      out += '{';
      // Entries go out in stored order, and a repeated key is written each time it occurs.
      for (std::size_t k = 0; k < v.members.size(); ++k) {
        if (k) out += ',';
        append_json_string(out, v.members[k].first);
        out += ':';
        append_json(out, v.members[k].second);
      }
      out += '}';
      return;
  }
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string s = "invalid type: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string s = "invalid value: ";
  s += found;
  s += ", expected ";
  s += expected;
  return s;
}

std::string invalid_length(std::uint64_t n, std::string_view expected) {
  std::string s = "invalid length ";
  append_u64(s, n);
  s += ", expected ";
  s += expected;
  return s;
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

// An empty list gives an empty string, so unknown_field and unknown_variant handle that case
// before calling.
std::string name_list(const std::vector<std::string_view>& names) {
  std::string s;
  auto tick = [&](std::string_view n) {
    s += '`';
    s += n;
    s += '`';
  };
  if (names.size() == 1) {
    tick(names[0]);
  } else if (names.size() == 2) {
    tick(names[0]);
    s += " or ";
    tick(names[1]);
  } else if (names.size() > 2) {
    s = "one of ";
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (k) s += ", ";
      tick(names[k]);
    }
  }
  return s;
}

std::string echo_cut(std::string_view text) {
  if (text.size() <= kMessageEcho) return std::string(text);
  // Here the text is longer than the limit, so text[n] is a valid byte: the first one dropped.
  // While it is a UTF-8 continuation byte (10xxxxxx), the cut moves back. A three-byte character
  // at bytes 63 to 65 moves it from 64 to 63, dropping the character whole.
  std::size_t n = kMessageEcho;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // not inside a character
  std::string s(text.substr(0, n));
  s += "\xE2\x80\xA6 (";  // …
  // The count is that of the full text, not of the part removed.
  append_u64(s, text.size());
  s += " bytes)";
  return s;
}

std::string unknown_field(std::string_view key, const std::vector<std::string_view>& keys) {
  std::string s = "unknown field `" + echo_cut(key) + "`, ";
  if (keys.empty()) return s + "there are no fields";
  return s + "expected " + name_list(keys);
}

std::string unknown_variant(std::string_view name, const std::vector<std::string_view>& names) {
  std::string s = "unknown variant `" + echo_cut(name) + "`, ";
  if (names.empty()) return s + "there are no variants";
  return s + "expected " + name_list(names);
}

std::string untagged_mismatch(std::string_view enum_name) {
  return "data did not match any variant of untagged enum " + std::string(enum_name);
}

std::string untagged_mismatch(std::string_view enum_name, const Value& found) {
  return untagged_mismatch(enum_name) + "; found " + describe(found);
}

std::string elements_in_sequence(std::uint64_t n) {
  std::string s;
  append_u64(s, n);
  // Zero takes the plural form too.
  s += n == 1 ? " element in sequence" : " elements in sequence";
  return s;
}

}  // namespace tvx::json
