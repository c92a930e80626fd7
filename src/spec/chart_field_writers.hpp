// Field writers shared by the chart document and the scene export: each appends one
// member (a comma unless first, the key, a colon, the value) to an object being written.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/writer.hpp"
#include "spec/encoding_value.hpp"
#include "spec/json_value.hpp"

namespace tvx::spec {

// A finite number in its shortest form; NaN, Infinity and -Infinity as JSON strings.
void serialize_f64_nonfinite_as_string(std::string& out, double v);

void serialize_field_opt_string_list(json::ObjectWriter& w, std::string_view key,
                                     const std::optional<std::vector<std::string>>& v);
void serialize_field_opt_nullable_strings(json::ObjectWriter& w, std::string_view key,
                                          const std::optional<std::vector<std::optional<std::string>>>& v);

// An array of nodes, each appended by `write_node(out, node)` (the scene-node writer).
template <class Node, class WriteNode>
void serialize_field_nodes(json::ObjectWriter& w, std::string_view key, const std::vector<Node>& nodes,
                           WriteNode write_node) {
  w.key(key);
  json::ArrayWriter a(w.out);
  for (const auto& n : nodes) {
    a.element();
    write_node(w.out, n);
  }
  a.end();
}

}  // namespace tvx::spec
