// A reading error in the caller's words: the readers' messages name the records and kinds of
// this code ("struct LegendSpec", "f64", "sequence"); a caller gave a Python value or a JSON
// text of their own and is told, once here for every reader, where the value at fault stands in
// it and what that place takes, in their terms.
#pragma once
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tvx::json {

// Who wrote the text the reader read.
enum class Origin : unsigned char {
  Python,  // json.dumps of a caller's Python value: a position in it means nothing to them
  Text,    // the caller's own JSON text (ChartSpec.from_json, transforms_json, ...)
};

// The refusal of `e` for the caller: "{place}: expected {what the place takes}; got {what was
// given}", the place being where the readers stood (Error::where), else `root` (the argument's
// name; empty: no place is said). A syntax error of the caller's own text keeps its line and
// column; no other message names a position, a record or a kind of this code.
std::string in_callers_words(const Error& e, std::string_view root, Origin origin);

// The record or enumeration a reader describes as `description` ("struct LegendSpec",
// "internally tagged enum ScaleSpec", "struct variant FacetMode::Wrap with 1 element") as the
// caller knows it: "legend options: a dict, as {\"title\": \"Group\"}, ...".
std::string callers_kind(std::string_view description, Origin origin);

// A value as the caller wrote it, from the readers' description of it ("string \"45\"",
// "boolean `true`", "integer `5`", "sequence", "map"): "the text '45'" (Python) or "the text
// \"45\"" (JSON), "True", "5", "a list", "a dict".
std::string given_in_callers_words(std::string_view found, Origin origin);
// What a place takes, from the readers' expecting text ("f64", "u64", "a boolean", "a string",
// "a sequence"): "a number", "a whole number, 0 or more", "True or False", "a text", "a list".
std::string takes_in_callers_words(std::string_view expected, Origin origin);

}  // namespace tvx::json
