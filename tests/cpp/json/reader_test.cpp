/*
 * Pins down what the JSON readers accept and the exact wording and position of their errors. Input
 * takes two routes: `outcome` reads straight from text, where errors normally end in a line and
 * column, and `node_outcome` first parses the text into a Value and runs the reader on that, where
 * they have no position. Many readers and combinators go through both routes, because the two
 * share most messages but differ in a few rules. The remaining tests cover number classification,
 * the nesting budget, skipping without that budget, and untagged values tried in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/read.hpp"
#include "outcome.hpp"
#include "json/reader.hpp"

namespace {

using namespace tvx::json;

using tvx::json::testing::node_outcome;
using tvx::json::testing::outcome;

// One input and the full expected result: either "ok" or the displayed error, position included.
struct Row {
  std::string text;
  std::string expected;
};

TEST(JsonSyntax, MessagesAndPositions) {
  const Row rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru ", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"-Infinity", "invalid number at line 1 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1e999999999999999999999]", "number out of range at line 1 column 24"},
      {"\"\\uD800\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "lone leading surrogate in hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\u12\"", "unexpected end of hex escape at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\n\"a\" 1}", "expected `:` at line 2 column 5"},
      {" [1, {\"a\": [true, null, \"\\u00e9\"]}] \n\t\r", "ok"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(row.text, read_value), row.expected) << row.text;
}

TEST(JsonSyntax, StringEscapesDecode) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e00", "\ud83d\ude00", "plain é"])");
  ASSERT_TRUE(v.ok()) << display(v.error());
  const auto& items = v.value().items;
  EXPECT_EQ(items[0].s, "\"\\/\b\f\n\r\t");
  EXPECT_EQ(items[1].s, "\xC3\xA9\xE4\xB8\x80");
  EXPECT_EQ(items[2].s, "\xF0\x9F\x98\x80");
  EXPECT_EQ(items[3].s, "plain \xC3\xA9");
}

TEST(JsonNumbers, ThreeKinds) {
  // The kind follows from the token's spelling and range. Unsigned digits that fit 64 bits become
  // u64, negative ones that fit become i64, and a fraction, an exponent or an overflow gives f64.
  // So 18446744073709551615 stays an integer and one more becomes a double. "-0" is f64 because an
  // integer could not keep the sign. Underflow yields a signed zero, whereas overflow such as
  // 1e400 is an error in the syntax table.
  const struct {
    const char* text;
    Value expected;
  } rows[] = {
      {"0", Value::u64(0)},
      {"18446744073709551615", Value::u64(UINT64_MAX)},
      {"18446744073709551616", Value::f64(18446744073709551616.0)},
      {"-1", Value::i64(-1)},
      {"-9223372036854775808", Value::i64(INT64_MIN)},
      {"-9223372036854775809", Value::f64(-9223372036854775808.0)},
      {"-0", Value::f64(-0.0)},
      {"1.0", Value::f64(1.0)},
      {"1e3", Value::f64(1000.0)},
      {"1E-2", Value::f64(0.01)},
      {"1e-400", Value::f64(0.0)},
      {"-1e-400", Value::f64(-0.0)},
      // correctly rounded conversions
      {"0.1", Value::f64(0.1)},
      {"2.2250738585072011e-308", Value::f64(2.2250738585072011e-308)},
      {"4.9406564584124654e-324", Value::f64(4.9406564584124654e-324)},
      {"2.4703282292062328e-324", Value::f64(4.9406564584124654e-324)},  // just above half: rounds up
      {"2.4703282292062327e-324", Value::f64(0.0)},                       // just below half: zero
      {"9007199254740993", Value::u64(9007199254740993ULL)},
      {"9007199254740993.0", Value::f64(9007199254740992.0)},  // tie to even
      {"9007199254740995.0", Value::f64(9007199254740996.0)},
      {"1.7976931348623157e308", Value::f64(1.7976931348623157e308)},
      {"1.7976931348623158e308", Value::f64(1.7976931348623157e308)},
      {"123456789012345678901234567890", Value::f64(1.2345678901234568e29)},
  };
  for (const auto& row : rows) {
    auto v = parse(row.text);
    // A fatal check, because the lines below read v.value().
    ASSERT_TRUE(v.ok()) << row.text << ": " << display(v.error());
    EXPECT_TRUE(v.value() == row.expected) << row.text;
    // Double comparison treats 0.0 and -0.0 as equal, so the sign bit is compared separately. The
    // rows "-0" and "-1e-400" depend on it.
    EXPECT_EQ(std::signbit(v.value().f), std::signbit(row.expected.f)) << row.text;
  }
}

TEST(JsonDescriptions, FoundValues) {
  // These phrases are what the type errors quote as the found value. Doubles use the debug
  // spelling, so 1e20 has no plus sign, and strings are shown quoted and escaped again. Lists and
  // objects are named by kind only, without their contents.
  const Row rows[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"1.0", "floating point `1.0`"},
      {"-0", "floating point `-0.0`"},
      {"1e20", "floating point `1e20`"},
      {"\"x\"", "string \"x\""},
      {"\"a\\\"b\\\\\\n\"", "string \"a\\\"b\\\\\\n\""},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& row : rows) {
    auto v = parse(row.text);
    ASSERT_TRUE(v.ok()) << row.text;
    EXPECT_EQ(describe(v.value()), row.expected) << row.text;
  }
}

TEST(JsonValueKinds, FromText) {
  // An integer outside the range is an "invalid value", while another kind of value is an "invalid
  // type"; 1e2 is a double and therefore the wrong type although it equals 100. Scalars are
  // reported at their last byte, after being read. A container is refused before its bracket is
  // consumed, so "[1]" gives column 0 and "  {}" gives column 2.
  const Row u32_rows[] = {
      {"0", "ok"},
      {"4294967295", "ok"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10"},
      {"2.0", "invalid type: floating point `2.0`, expected u32 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u32 at line 1 column 3"},
      {"-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 2"},
      {"null", "invalid type: null, expected u32 at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected u32 at line 1 column 0"},
      {"  {}", "invalid type: map, expected u32 at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const auto& row : u32_rows) EXPECT_EQ(outcome(row.text, read_u32), row.expected) << row.text;

  // 2^64 does not fit an integer kind, so it reaches the reader as a double and fails on type, not
  // on range.
  EXPECT_EQ(outcome("18446744073709551616", read_u64),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  EXPECT_EQ(outcome("-3", read_usize), "invalid value: integer `-3`, expected usize at line 1 column 2");
  EXPECT_EQ(outcome("256", read_u8), "invalid value: integer `256`, expected u8 at line 1 column 3");
  // 2^63 still fits u64, so for i64 it is an integer out of range and gives "invalid value".
  EXPECT_EQ(outcome("9223372036854775808", read_i64),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(outcome("1.5", read_i64), "invalid type: floating point `1.5`, expected i64 at line 1 column 3");
  EXPECT_EQ(outcome("5", read_string), "invalid type: integer `5`, expected a string at line 1 column 1");
  EXPECT_EQ(outcome("1", read_bool), "invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(outcome("\"true\"", read_bool), "invalid type: string \"true\", expected a boolean at line 1 column 6");
  EXPECT_EQ(outcome("true", read_f64), "invalid type: boolean `true`, expected f64 at line 1 column 4");
  EXPECT_EQ(outcome("null", read_f64), "invalid type: null, expected f64 at line 1 column 4");
  EXPECT_EQ(outcome("\"12\"", read_f64), "invalid type: string \"12\", expected f64 at line 1 column 4");
  EXPECT_EQ(outcome("1", read_unit), "invalid type: integer `1`, expected unit at line 1 column 1");
  // Integer tokens are accepted where a double is wanted; the next check confirms that 3 converts
  // to 3.0.
  EXPECT_EQ(outcome("3", read_f64), "ok");
  EXPECT_EQ(read_whole("3", read_f64).value(), 3.0);
}

TEST(JsonValueKinds, Combinators) {
  // `opt` turns null into an empty optional and hands other values to the inner reader, whose
  // error text is unchanged. Text starting like null is committed to that literal, so "nulx" fails
  // as a bad identifier and not as a non-string.
  auto opt_str = opt(read_string);
  EXPECT_EQ(outcome("null", opt_str), "ok");
  // There are two layers here: value() unwraps the read result and has_value() then asks whether
  // the optional inside is filled.
  EXPECT_FALSE(read_whole("null", opt_str).value().has_value());
  EXPECT_EQ(*read_whole("\"a\"", opt_str).value(), "a");
  EXPECT_EQ(outcome("nulx", opt_str), "expected ident at line 1 column 4");
  EXPECT_EQ(outcome("5", opt_str), "invalid type: integer `5`, expected a string at line 1 column 1");
  EXPECT_EQ(node_outcome("5", opt_str), "invalid type: integer `5`, expected a string");

  // An element's error is placed at the end of that element: in ["a",1] the 1 is byte 6. A
  // non-list is refused with the element reader left unused.
  const Row list_rows[] = {
      {"[]", "ok"},
      {"[\"a\",\"b\"]", "ok"},
      {"[\"a\",1]", "invalid type: integer `1`, expected a string at line 1 column 6"},
      {"\"a\"", "invalid type: string \"a\", expected a sequence at line 1 column 3"},
      {"[\"a\",]", "trailing comma at line 1 column 6"},
      {"[\"a\" \"b\"]", "expected `,` or `]` at line 1 column 6"},
  };
  for (const auto& row : list_rows) EXPECT_EQ(outcome(row.text, read_string_list), row.expected) << row.text;
  EXPECT_EQ(node_outcome("[\"a\",1]", read_string_list), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(node_outcome("{}", read_string_list), "invalid type: map, expected a sequence");

  // From text the pair reader takes two elements and then wants the closing bracket. A third
  // element is therefore "trailing characters" at its first byte, column 10, and a missing one is
  // a length error at the bracket.
  const Row pair_rows[] = {
      {"[\"a\",\"b\"]", "ok"},
      {"[\"a\"]", "invalid length 1, expected a tuple of size 2 at line 1 column 5"},
      {"[]", "invalid length 0, expected a tuple of size 2 at line 1 column 2"},
      {"[\"a\",\"b\",\"c\"]", "trailing characters at line 1 column 10"},
      {"[\"a\",\"b\",]", "trailing comma at line 1 column 10"},
      {"5", "invalid type: integer `5`, expected a tuple of size 2 at line 1 column 1"},
  };
  for (const auto& row : pair_rows) EXPECT_EQ(outcome(row.text, read_string_pair), row.expected) << row.text;
  // A buffered list has a known size, so a surplus element is reported as a length of 3 instead of
  // trailing characters.
  EXPECT_EQ(node_outcome("[\"a\",\"b\",\"c\"]", read_string_pair), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(node_outcome("[\"a\"]", read_string_pair), "invalid length 1, expected a tuple of size 2");
  // The double pair has its own wording for a short list, "an array of length 2", where the string
  // pair says "a tuple of size 2".
  EXPECT_EQ(node_outcome("[1]", f64_pair_from_content), "invalid length 1, expected an array of length 2");
  EXPECT_EQ(node_outcome("[1,true]", f64_pair_from_content), "invalid type: boolean `true`, expected f64");
  // A null element is refused, not taken as NaN or dropped.
  EXPECT_EQ(node_outcome("[1,null]", vec_f64_from_content), "invalid type: null, expected f64");
  auto p = read_whole("[1, 2.5]", read_f64_pair);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value(), std::make_pair(1.0, 2.5));
}

TEST(JsonValueKinds, FromBufferedMatchText) {
  // Buffered readers use the same messages, without a position.
  const Row rows[] = {
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"1.0", "invalid type: floating point `1.0`, expected u32"},
      {"-0", "invalid type: floating point `-0.0`, expected u32"},
      {"null", "invalid type: null, expected u32"},
  };
  // The value's kind was settled when the text was parsed, so 4294967296 still fails on range and
  // 1.0 on type, as they do from text.
  for (const auto& row : rows) EXPECT_EQ(node_outcome(row.text, u32_from_content), row.expected) << row.text;
  EXPECT_EQ(node_outcome("null", string_from_content), "invalid type: null, expected a string");
  EXPECT_EQ(node_outcome("18446744073709551616", u64_from_content),
            "invalid type: floating point `1.8446744073709552e19`, expected u64");
}

TEST(JsonNames, Lists) {
  // Three shapes by length: one name stands alone, two are joined with "or", and the three-name
  // list uses "one of" with commas. The unknown-name messages embed the same list.
  EXPECT_EQ(name_list({"a"}), "`a`");
  EXPECT_EQ(name_list({"a", "b"}), "`a` or `b`");
  EXPECT_EQ(name_list({"a", "b", "c"}), "one of `a`, `b`, `c`");
  EXPECT_EQ(unknown_variant("x", {"point", "interval"}), "unknown variant `x`, expected `point` or `interval`");
  EXPECT_EQ(unknown_field("x", {"a"}), "unknown field `x`, expected `a`");
}

TEST(JsonNames, FromTextAndBuffer) {
  // The lambdas below capture these vectors by reference, so they must live as long as the lambdas
  // are used. Taking Src lets one lambda serve both text and buffered input.
  const std::vector<std::string_view> two = {"bar", "line"};
  const std::vector<std::string_view> three = {"variable", "point", "interval"};
  auto name2 = [&](Src s) { return read_name(s, two); };
  auto name3 = [&](Src s) { return read_name(s, three); };
  // The result is the position in the list: "line" is second, so 1. An object with the name as its
  // one key and null as its value counts the same as the bare string.
  EXPECT_EQ(read_whole("\"line\"", name2).value(), 1u);
  EXPECT_EQ(read_whole("{\"bar\": null}", name2).value(), 0u);
  // Only a string or a brace can start a name, so other input fails as "expected value" at column
  // 1. Bad names are placed at the end of the name's string. With a second key, the error stays at
  // column 11, the end of the first null, because the closing brace was expected next.
  const Row text_rows[] = {
      {"5", "expected value at line 1 column 1"},
      {"null", "expected value at line 1 column 1"},
      {"[\"bar\"]", "expected value at line 1 column 1"},
      {"\"Bar\"", "unknown variant `Bar`, expected `bar` or `line` at line 1 column 5"},
      {"{}", "expected value at line 1 column 2"},
      {"{\"bar\":1}", "invalid type: integer `1`, expected unit at line 1 column 8"},
      {"{\"bar\":{}}", "invalid type: map, expected unit at line 1 column 7"},
      {"{\"bar\":null,\"line\":null}", "expected value at line 1 column 11"},
      {"{\"bar\":null", "EOF while parsing an object at line 1 column 11"},
      {"{\"x\":null}", "unknown variant `x`, expected `bar` or `line` at line 1 column 4"},
      {"{5:null}", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
  };
  for (const auto& row : text_rows) EXPECT_EQ(outcome(row.text, name2), row.expected) << row.text;
  EXPECT_EQ(outcome("\"range\"", name3),
            "unknown variant `range`, expected one of `variable`, `point`, `interval` at line 1 column 7");
  EXPECT_EQ(outcome("{\"point\": null}", name3), "ok");

  // The buffered form differs from text in three ways: {"bar":{}} is accepted, the wrong kind gets
  // a type error naming "string or map", and zero or two keys get one message about a single key.
  const Row node_rows[] = {
      {"\"bar\"", "ok"},
      {"{\"bar\":null}", "ok"},
      {"{\"bar\":{}}", "ok"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"{\"bar\":null,\"line\":null}", "invalid value: map, expected map with a single key"},
      {"{\"bar\":1}", "invalid type: integer `1`, expected unit"},
      {"\"x\"", "unknown variant `x`, expected `bar` or `line`"},
  };
  for (const auto& row : node_rows) EXPECT_EQ(node_outcome(row.text, name2), row.expected) << row.text;
}

TEST(JsonNesting, BudgetOf127Levels) {
  // Builds n opening brackets followed by n closing ones, so the depth is exactly n.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(outcome(nested(127), read_value), "ok");
  // The 128th opening bracket is the one refused, hence column 128.
  EXPECT_EQ(outcome(nested(128), read_value), "recursion limit exceeded at line 1 column 128");
  // the budget is shared with the enclosing containers
  EXPECT_EQ(outcome("{\"a\":" + nested(126) + "}", read_value), "ok");
  // The object takes one level and its prefix is five bytes long. That leaves 126 levels, so the
  // 127th bracket fails at column 5 + 127 = 132.
  EXPECT_EQ(outcome("{\"a\":" + nested(127) + "}", read_value), "recursion limit exceeded at line 1 column 132");
  // and given back when a container closes
  EXPECT_EQ(outcome("[" + nested(126) + "," + nested(126) + "]", read_value), "ok");
  // lists count like buffered values
  auto list_of_values = list(read_value);
  // The bracket of the list itself uses one level: 1 + 126 fits the budget of 127, while 1 + 127
  // does not.
  EXPECT_EQ(outcome("[" + nested(126) + "]", list_of_values), "ok");
  EXPECT_EQ(outcome("[" + nested(127) + "]", list_of_values), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonSkip, IterativeWithoutBudget) {
  // Far deeper than the 127 levels allowed when reading. Skipping must not recurse per level, or
  // input like this could exhaust the stack.
  std::string text = std::string(200000, '[') + std::string(200000, ']');
  Reader r(text);
  EXPECT_TRUE(r.skip_value().ok());
  // Success alone would not show how far the skip went; this confirms that the closing brackets
  // were consumed as well.
  EXPECT_TRUE(r.at_end());

  const std::string mb(1 << 20, '[');
  Reader r2(mb);
  auto st = r2.skip_value();
  ASSERT_FALSE(st.ok());
  // The column equals the text length, 1 << 20 = 1048576, since the whole line was consumed before
  // the input ended.
  EXPECT_EQ(display(st.error()), "EOF while parsing a list at line 1 column 1048576");

  // Skipped input still has to be well-formed, with the same messages as a real read, down to
  // string escapes and leading zeros. At end of input the innermost open container is named, so
  // {"a":[ complains about a list.
  const Row rows[] = {
      {"[1,{\"a\":[true,\"x\\n\"]},[]] ", "ok"},
      {"{}", "ok"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:1}", "key must be a string at line 1 column 8"},
      {"[\"\\q\"]", "invalid escape at line 1 column 4"},
      {"{\"a\":[", "EOF while parsing a list at line 1 column 6"},
      {"{\"a\":{", "EOF while parsing an object at line 1 column 6"},
      {"[01]", "invalid number at line 1 column 3"},
  };
  for (const auto& row : rows) {
    Reader rr(row.text);
    auto s = rr.skip_value();
    EXPECT_EQ(s.ok() ? "ok" : display(s.error()), row.expected) << row.text;
  }
}

// Result of the untagged read below; is_text tells which of the two attempts produced it.
struct Coord {
  double number = 0;
  std::string text;
  bool is_text = false;
};

TEST(JsonUntagged, FirstMatchingAttemptWins) {
  // The input is held as one Value and offered to the attempts in the order given, so an earlier
  // one wins when several would match.
  auto coord = [](Src s) {
    return read_untagged<Coord>(
        s, "CoordValue",
        [](const Value& v) -> JResult<Coord> {
          // On failure the macro returns the error from this attempt only, and `read_untagged`
          // moves on to the next one.
          TVX_TRY_ASSIGN(double d, read_f64(v));
          return Coord{d, "", false};
        },
        [](const Value& v) -> JResult<Coord> {
          TVX_TRY_ASSIGN(std::string t, read_string(v));
          return Coord{0, t, true};
        });
  };
  EXPECT_EQ(read_whole("2", coord).value().number, 2.0);
  EXPECT_EQ(read_whole("\"50%\"", coord).value().text, "50%");
  // When no attempt matches, their own errors are replaced by one message that names the enum and
  // describes the value, without a position.
  EXPECT_EQ(outcome("true", coord), "data did not match any variant of untagged enum CoordValue; found boolean `true`");
  // Malformed text fails before there is a value to try, so the syntax error comes through with
  // its position.
  EXPECT_EQ(outcome("[1,", coord), "EOF while parsing a value at line 1 column 3");
}

}  // namespace
