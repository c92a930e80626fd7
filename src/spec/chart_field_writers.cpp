/*
 * Appends doubles and optional lists of text as JSON to a string the caller holds; an absent list
 * is written as null, so its key is there either way.
 */
#include "spec/chart_field_writers.hpp"

#include <cmath>

#include "json/number_text.hpp"

namespace tvx::spec {

void serialize_f64_nonfinite_as_string(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    // NaN was ruled out above, so the sign alone tells the two infinities apart.
    out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
  } else {
    append_json_f64(out, v);
  }
}

void serialize_field_opt_string_list(json::ObjectWriter& w, std::string_view key,
                                     const std::optional<std::vector<std::string>>& v) {
  if (v) {
    json::serialize_field_str_list(w, key, *v);
  } else {
    json::serialize_field_null(w, key);
  }
}

void serialize_field_opt_nullable_strings(json::ObjectWriter& w, std::string_view key,
                                          const std::optional<std::vector<std::optional<std::string>>>& v) {
  w.key(key);
  if (!v) {
    w.out += "null";
    return;
  }
  json::ArrayWriter a(w.out);
  for (const auto& s : *v) {
    // Called before either branch, so a missing text keeps its place: "a" then none gives
    // ["a",null].
    a.element();
    if (s) {
      json::append_json_string(w.out, *s);
    } else {
      w.out += "null";
    }
  }
  a.end();
}

}  // namespace tvx::spec
