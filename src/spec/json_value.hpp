// The free-form JSON value held by chart records (sort, condition, impute of a channel,
// the entries of axis and legend options, the value, bind and select of a parameter):
// the three number kinds kept apart, objects ordered by key (byte order) with a repeated
// key keeping its last value.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/read.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace tvx::spec {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;

struct JsonNull {
  bool operator==(const JsonNull&) const = default;
};

struct JsonValue {
  // null, boolean, non-negative integer, negative integer, float, string, array, object
  std::variant<JsonNull, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray, JsonObject> v;

  JsonValue() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, JsonValue>)
  JsonValue(T x) : v(std::move(x)) {}  // NOLINT: implicit by design
  bool is_null() const { return std::holds_alternative<JsonNull>(v); }
};
// Same kind, then: integers and floats of the same representation and equal value (IEEE
// for floats), strings byte-equal, arrays element by element, objects key by key.
bool operator==(const JsonValue& a, const JsonValue& b);

// A buffered JSON tree as a JsonValue (objects keyed, a repeated key keeps its last value).
JsonValue json_value_from(const json::Value& v);
// Reads any JSON value (text: with the nesting budget).
json::JResult<JsonValue> read_json_value(json::Src s);
// An open map: a JSON object only ("invalid type: ..., expected {description}" otherwise).
json::JResult<JsonObject> read_json_object(json::Src s, std::string_view description);

// Compact JSON: object keys ascending, integers as integers, floats in the shortest
// round-trip form (non-finite as null).
void write_json_value(std::string& out, const JsonValue& v);
void write_json_object(std::string& out, const JsonObject& m);
// Field writer: the key and the value, or null when absent.
void serialize_field_opt_json_value(json::ObjectWriter& w, std::string_view key,
                                    const std::optional<JsonValue>& v);

// True when a float anywhere inside the value is NaN or infinite.
bool json_value_has_non_finite(const JsonValue& v);

}  // namespace tvx::spec
