// Test helpers: the outcome of reading a whole text, or its buffered value, with a reader.
#pragma once
#include <string>
#include <string_view>

#include "json/read.hpp"

namespace tvx::json::testing {

// "ok" or the displayed error of reading a whole text with `reader`.
template <class F>
std::string outcome(std::string_view text, F reader) {
  auto r = read_whole(text, reader);
  return r.ok() ? "ok" : display(r.error());
}

// The same reader applied to the buffered value of the text (errors without position).
template <class F>
std::string node_outcome(std::string_view text, F reader) {
  auto v = parse(text);
  if (!v.ok()) return "parse: " + display(v.error());
  auto r = reader(static_cast<const Value&>(v.value()));
  return r.ok() ? "ok" : display(r.error());
}

}  // namespace tvx::json::testing
