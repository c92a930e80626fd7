// The shared field writers: member order and left-out values.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "spec/chart_field_writers.hpp"

namespace {

using namespace tvx::spec;
namespace json = tvx::json;

// Runs `body` against a fresh object writer and returns the text, so a test can compare whole
// objects, with member order and commas included.
template <class F>
std::string object(F body) {
  std::string out;
  json::ObjectWriter w(out);
  body(w);
  // Closes the object; it has to come after the last field and before `out` is returned.
  w.end();
  return out;
}

TEST(ChartFieldWriters, SmallValues) {
  using Strings = std::optional<std::vector<std::optional<std::string>>>;
  // An absent list is written as null, an empty one as `[]`, and a missing entry as null in its
  // place.
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_opt_nullable_strings(w, "n", Strings{});
              serialize_field_opt_nullable_strings(w, "e", Strings{std::vector<std::optional<std::string>>{}});
              serialize_field_opt_nullable_strings(w, "t", Strings{{"a", std::nullopt, "c"}});
            }),
            R"({"n":null,"e":[],"t":["a",null,"c"]})");
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_opt_string_list(w, "s", std::nullopt);
              serialize_field_opt_string_list(w, "l", std::vector<std::string>{"x"});
              serialize_field_opt_color(w, "c", std::nullopt);
              serialize_field_opt_json_value(w, "j", std::nullopt);
              // The keys are given as `b`, `a` but come out as `a`, `b`, and the integer -2 gains
              // no decimal point.
              serialize_field_opt_json_value(w, "k", JsonValue(JsonObject{{"b", JsonValue(1.5)}, {"a", JsonValue(std::int64_t{-2})}}));
              json::serialize_field_bool(w, "f", false);
            }),
            R"({"s":null,"l":["x"],"c":null,"j":null,"k":{"a":-2,"b":1.5},"f":false})");
  // A local type shows that the node writer needs only the callback, which appends one node's
  // text; brackets and commas are added around it.
  struct N { int v; };
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_nodes(w, "children", std::vector<N>{{1}, {2}},
                                    [](std::string& out, const N& n) { out += std::to_string(n.v); });
            }),
            R"({"children":[1,2]})");
}

}  // namespace
