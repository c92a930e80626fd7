/*
 * Converts between the parser's buffered tree, the variant-based JsonValue and compact JSON text.
 * Reading first builds a json::Value and then copies it recursively, which is where objects become
 * ordered maps. Writing recurses the other way, with write_json_value and write_json_object
 * calling each other for nested data. The writer picks its branch by the position of the
 * alternative in the variant, so that order and the switch must change together.
 */
#include "spec/json_value.hpp"

#include <cmath>

#include "base/panic.hpp"
#include "json/number_text.hpp"

namespace tvx::spec {

// The variant compares the held alternative first, so an unsigned 1 and a double 1.0 differ.
// Arrays and maps come back to this operator for their elements. A NaN makes a value unequal to
// itself.
bool operator==(const JsonValue& a, const JsonValue& b) { return a.v == b.v; }

JsonValue json_value_from(const json::Value& v) {
  using K = json::Value::Kind;
  switch (v.kind) {
    case K::Null: return JsonValue{};
    case K::Bool: return JsonValue(v.b);
    case K::U64: return JsonValue(v.u);
    case K::I64: return JsonValue(v.i);
    case K::F64: return JsonValue(v.f);
    case K::String: return JsonValue(v.s);
    case K::Array: {
      JsonArray arr;
      arr.reserve(v.items.size());
      for (const auto& item : v.items) arr.push_back(json_value_from(item));
      return JsonValue(std::move(arr));
    }
    case K::Object: {
      JsonObject obj;
      // Members are visited in order and a later one overwrites: {"a":1,"a":2} ends as a = 2. A
      // plain insert would keep the 1.
      for (const auto& [key, val] : v.members) obj.insert_or_assign(key, json_value_from(val));
      return JsonValue(std::move(obj));
    }
  }
  tvx::panic("json_value_from: unknown value kind");
}

json::JResult<JsonValue> read_json_value(json::Src s) {
  auto v = json::read_value(s);
  if (!v.ok()) return tvx::err(std::move(v).error());
  return json_value_from(v.value());
}

json::JResult<JsonObject> read_json_object(json::Src s, std::string_view description) {
  if (!s.is_text()) {
    if (s.node->kind != json::Value::Kind::Object) {
      return json::fail(json::invalid_type(json::describe(*s.node), description));
    }
    // The kind was checked above, so the conversion yields a map and std::get cannot throw.
    return std::get<JsonObject>(json_value_from(*s.node).v);
  }
  json::Reader& r = *s.text;
  // Peeking leaves the brace in place for parse_value, and testing it first lets the error carry
  // the caller's description.
  const int c = r.peek_ws();
  if (c < 0) return tvx::err(r.error_peek("EOF while parsing a value"));
  if (c != '{') return tvx::err(r.invalid_type_here(description));
  auto v = r.parse_value();
  if (!v.ok()) return tvx::err(std::move(v).error());
  return std::get<JsonObject>(json_value_from(v.value()).v);
}

void write_json_object(std::string& out, const JsonObject& m) {
  out += '{';
  bool first = true;
  for (const auto& [key, val] : m) {
    if (!first) out += ',';
    first = false;
    json::append_json_string(out, key);
    out += ':';
    write_json_value(out, val);
  }
  out += '}';
}

void write_json_value(std::string& out, const JsonValue& v) {
  // The numbers are alternative positions in JsonValue::v: 2 is the unsigned integer, 3 the signed
  // one, 4 the double. With the variant reordered, std::get would throw for a mismatched case.
  switch (v.v.index()) {
    case 0: out += "null"; return;
    case 1: out += std::get<bool>(v.v) ? "true" : "false"; return;
    case 2: append_u64(out, std::get<std::uint64_t>(v.v)); return;
    case 3: append_i64(out, std::get<std::int64_t>(v.v)); return;
    case 4: append_json_f64(out, std::get<double>(v.v)); return;
    case 5: json::append_json_string(out, std::get<std::string>(v.v)); return;
    case 6: {
      out += '[';
      bool first = true;
      for (const auto& item : std::get<JsonArray>(v.v)) {
        if (!first) out += ',';
        first = false;
        write_json_value(out, item);
      }
      out += ']';
      return;
    }
    case 7: write_json_object(out, std::get<JsonObject>(v.v)); return;
  }
  tvx::panic("write_json_value: unknown value kind");
}

void serialize_field_opt_json_value(json::ObjectWriter& w, std::string_view key,
                                    const std::optional<JsonValue>& v) {
  w.key(key);
  if (v) {
    write_json_value(w.out, *v);
  } else {
    w.out += "null";
  }
}

// Searches depth first and stops at the first hit. Integers, strings, booleans, null and empty
// containers give false.
bool json_value_has_non_finite(const JsonValue& v) {
  if (const double* d = std::get_if<double>(&v.v)) return !std::isfinite(*d);
  if (const auto* a = std::get_if<JsonArray>(&v.v)) {
    for (const auto& item : *a)
      if (json_value_has_non_finite(item)) return true;
  }
  if (const auto* o = std::get_if<JsonObject>(&v.v)) {
    for (const auto& [k, item] : *o)
      if (json_value_has_non_finite(item)) return true;
  }
  return false;
}

}  // namespace tvx::spec
