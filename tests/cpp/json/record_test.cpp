/*
 * Tests reading JSON into structs through record descriptors, reading enumerations whose variant
 * is named by a "type" key, and writing JSON back out. The fixture types build on one another:
 * Chart holds a Position, whose jitter variant is a Jitter record. `read_position` first picks the
 * variant and then reads the remaining buffered content, which decides whether an error has a
 * position. The tests compare object, array and buffered forms of the same records, and the writer
 * tests check exact output and that it reads back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "json/read.hpp"
#include "outcome.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace {

using namespace tvx::json;

using tvx::json::testing::node_outcome;
using tvx::json::testing::outcome;

// A strict record: unknown keys refused; one alias.
struct Title {
  std::string text;
  std::optional<std::string> subtitle;
  // Stays at 13.0 when the key is missing, because the descriptor marks the field Absent::Default.
  double font_size = 13.0;
  std::optional<double> offset;
};

const RecordDesc<Title>& title_desc() {
  // The field order is part of the format: it fixes which array element fills which member and the
  // order of names in the unknown-field message. The alias "sub" is accepted as a key but is not
  // listed there. Being static, the descriptor outlives the reference returned.
  static const RecordDesc<Title> d{"struct Title",
                                   {
                                       field("text", &Title::text, read_string, Absent::Required),
                                       field("subtitle", &Title::subtitle, opt(read_string), Absent::None, {"sub"}),
                                       field("font_size", &Title::font_size, read_f64, Absent::Default),
                                       field("offset", &Title::offset, opt(read_f64), Absent::Default),
                                   },
                                   UnknownKeys::Refuse};
  return d;
}

// A lenient record with a nested record and a list.
struct Jitter {
  double width = 0.4;
  std::uint64_t seed = 0;
};
const RecordDesc<Jitter>& jitter_desc() {
  // Without an UnknownKeys argument, extra keys are ignored. The optional width stands before the
  // required seed, which affects the length reported for a short array.
  static const RecordDesc<Jitter> d{"struct variant Position::Jitter",
                                    {
                                        field("width", &Jitter::width, read_f64, Absent::Default),
                                        field("seed", &Jitter::seed, read_u64, Absent::Required),
                                    }};
  return d;
}

// An internally tagged enumeration: identity (unit), jitter (record).
struct Position {
  // Index into the name list in `read_position`: 0 identity, 1 jitter, 2 dodge. The jitter member
  // is filled only for 1 and otherwise keeps its defaults.
  std::size_t kind = 0;
  Jitter jitter;
};
JResult<Position> read_position(Src s) {
  // The order gives the variant numbers, so "jitter" must stay second as long as the branch below
  // compares with 1.
  static const std::vector<std::string_view> names = {"identity", "jitter", "dodge"};
  // The tag may come after other keys, so the other content is buffered in t.rest until the
  // variant is known.
  TVX_TRY_ASSIGN(Tagged t, read_tagged(s, "type", names, "internally tagged enum Position"));
  Position p;
  p.kind = t.variant;
  if (t.variant == 1) {
    // The record is read from the buffer and not from the text, so errors raised here carry no
    // position of their own.
    TVX_TRY_ASSIGN(p.jitter, read_record(Src(t.rest), jitter_desc()));
  } else {
    // Covers identity and dodge, which have no fields. Extra object keys are tolerated, but an
    // extra array element is an error.
    TVX_TRY(read_unit_variant(t.rest, "internally tagged enum Position"));
  }
  return p;
}

struct Chart {
  std::string mark;
  std::uint32_t count = 1;
  Position position;
  std::vector<std::string> groupby;
};
const RecordDesc<Chart>& chart_desc() {
  // Each member shows a different reader: a string, a u32, a hand-written function and a list.
  // Only mark has to be present.
  static const RecordDesc<Chart> d{"struct Chart",
                                   {
                                       field("mark", &Chart::mark, read_string, Absent::Required),
                                       field("count", &Chart::count, read_u32, Absent::Default),
                                       field("position", &Chart::position, read_position, Absent::Default),
                                       field("groupby", &Chart::groupby, list(read_string), Absent::Default),
                                   }};
  return d;
}

struct Row {
  std::string text;
  std::string expected;
};

TEST(JsonRecord, ObjectForm) {
  auto title = record(title_desc());
  auto t = read_whole(R"({"sub": "s", "text": "a\u0062"})", title);
  ASSERT_TRUE(t.ok()) << display(t.error());
  EXPECT_EQ(t.value().text, "ab");
  EXPECT_EQ(t.value().subtitle, "s");
  EXPECT_EQ(t.value().font_size, 13.0);
  EXPECT_FALSE(t.value().offset);
  // Reading stops at the first error, so a null text fails at column 12 before the second "text"
  // is seen. Unknown and duplicate keys are placed at the end of the offending key. An alias
  // counts as its field: "sub" after "subtitle" is a duplicate, reported under the main name even
  // though the first value was null.
  const Row rows[] = {
      {"{}", "missing field `text` at line 1 column 2"},
      {"{\"text\":\"a\",\"bogus\":1}",
       "unknown field `bogus`, expected one of `text`, `subtitle`, `font_size`, `offset` at line 1 column 19"},
      {"{\"text\":\"a\",\"Text\":1}",
       "unknown field `Text`, expected one of `text`, `subtitle`, `font_size`, `offset` at line 1 column 18"},
      {"{\"text\":null,\"text\":\"a\"}", "invalid type: null, expected a string at line 1 column 12"},
      {"{\"subtitle\":null,\"sub\":\"x\",\"text\":\"a\"}", "duplicate field `subtitle` at line 1 column 22"},
      {"{\"text\":\"a\",\"text\":\"b\"}", "duplicate field `text` at line 1 column 18"},
      {"{\"text\":\"a\",\"font_size\":\"1\"}", "invalid type: string \"1\", expected f64 at line 1 column 27"},
      {"{\"text\":\"a\",}", "trailing comma at line 1 column 13"},
      {"5", "invalid type: integer `5`, expected struct Title at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Title at line 1 column 3"},
      {"{\"text\":\"a\"} x", "trailing characters at line 1 column 14"},
      {"{\"text\":\"a\"}\n \t\r", "ok"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(row.text, title), row.expected) << row.text;
}

TEST(JsonRecord, ArrayForm) {
  auto title = record(title_desc());
  // Elements fill the fields in descriptor order: text, subtitle, then font_size. The missing
  // offset takes its default.
  auto t = read_whole(R"(["a", null, 2])", title);
  ASSERT_TRUE(t.ok()) << display(t.error());
  EXPECT_EQ(t.value().font_size, 2.0);
  // Absent::None and Absent::Default differ here. A subtitle may be left out of an object, but
  // ["a"] is too short because its place must be filled, if only with null. The last two fields
  // may be dropped from the end.
  const Row rows[] = {
      {"[]", "invalid length 0, expected struct Title with 4 elements at line 1 column 2"},
      {"[\"a\"]", "invalid length 1, expected struct Title with 4 elements at line 1 column 5"},
      {"[\"a\",null]", "ok"},
      {"[\"a\",null,1,2]", "ok"},
      {"[\"a\",null,1,2,3]", "trailing characters at line 1 column 15"},
      {"[\"a\",null,1,2,]", "trailing comma at line 1 column 15"},
      {"[\"a\",null,]", "trailing comma at line 1 column 11"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(row.text, title), row.expected) << row.text;
  // a default key before a required one: the number is the required key's position
  auto chart = record(chart_desc());
  EXPECT_EQ(outcome("[]", chart), "invalid length 0, expected struct Chart with 4 elements at line 1 column 2");
}

TEST(JsonRecord, FromBuffer) {
  auto title = record(title_desc());
  // The same rules as from text, without positions. A surplus element is again reported through
  // the known size, 5 against 4, and not as trailing characters.
  const Row rows[] = {
      {"{\"text\":\"a\"}", "ok"},
      {"{}", "missing field `text`"},
      {"{\"text\":\"a\",\"text\":\"b\"}", "duplicate field `text`"},
      {"{\"text\":\"a\",\"zz\":1}", "unknown field `zz`, expected one of `text`, `subtitle`, `font_size`, `offset`"},
      {"[\"a\"]", "invalid length 1, expected struct Title with 4 elements"},
      {"[\"a\",null,1,2,3]", "invalid length 5, expected 4 elements in sequence"},
      {"true", "invalid type: boolean `true`, expected struct Title"},
  };
  for (const auto& row : rows) EXPECT_EQ(node_outcome(row.text, title), row.expected) << row.text;
  auto jitter = record(jitter_desc());
  EXPECT_EQ(node_outcome("[1,2,3]", jitter), "invalid length 3, expected 2 elements in sequence");
  // The reported length is the index of the first field that cannot be missing. Width at index 0
  // falls back to its default and seed at index 1 is required, so an empty array reports 1.
  EXPECT_EQ(node_outcome("[]", jitter), "invalid length 1, expected struct variant Position::Jitter with 2 elements");
}

TEST(JsonRecord, LenientSkipsUnknownKeysWithoutBudget) {
  auto chart = record(chart_desc());
  // Far beyond the nesting budget of 127, yet accepted, because the value of an ignored key is
  // skipped and not built.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  auto c = read_whole("{\"junk\":" + deep + ",\"mark\":\"bar\",\"groupby\":[\"a\",\"b\"]}", chart);
  ASSERT_TRUE(c.ok()) << display(c.error());
  EXPECT_EQ(c.value().mark, "bar");
  EXPECT_EQ(c.value().groupby.size(), 2u);
  EXPECT_EQ(c.value().count, 1u);
  // a megabyte of '[' under an ignored key is malformed: the EOF message, no crash
  const std::string mb = "{\"junk\":" + std::string(1 << 20, '[');
  // The text has no newline and is consumed to its end, so the column equals its length.
  EXPECT_EQ(outcome(mb, chart), "EOF while parsing a list at line 1 column " + std::to_string(mb.size()));
  // Ignoring a key does not excuse bad syntax in its value.
  EXPECT_EQ(outcome("{\"junk\":[1,],\"mark\":\"bar\"}", chart), "trailing comma at line 1 column 12");
  EXPECT_EQ(outcome("{\"mark\":\"bar\",\"count\":-1}", chart),
            "invalid value: integer `-1`, expected u32 at line 1 column 24");
  // a read (not skipped) value counts against the budget with its record
  const std::string prefix = "{\"mark\":\"bar\",\"position\":{\"type\":\"identity\",\"x\":";
  auto levels = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_EQ(outcome(prefix + levels(125) + "}}", chart), "ok");
  EXPECT_EQ(outcome(prefix + levels(126) + "}}", chart),
            "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 126));
}

TEST(JsonTagged, FromText) {
  // In object form the tag can be at any place; in array form it is the first element and the
  // fields follow in order. Errors about the tag itself come from the text and have a position,
  // while those found later in the buffered rest have none.
  const Row rows[] = {
      {"{\"type\":\"identity\",\"x\":1}", "ok"},
      {"{\"x\":1,\"type\":\"jitter\",\"seed\":3}", "ok"},
      {"[\"identity\"]", "ok"},
      {"[\"jitter\", 0.5, 7]", "ok"},
      {"{\"x\":1}", "missing field `type` at line 1 column 7"},
      {"{}", "missing field `type` at line 1 column 2"},
      {"[]", "missing field `type` at line 1 column 2"},
      {"{\"type\":1}", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {"{\"type\":\"identity\",\"type\":\"jitter\"}", "duplicate field `type` at line 1 column 25"},
      {"{\"type\":\"Jitter\"}",
       "unknown variant `Jitter`, expected one of `identity`, `jitter`, `dodge` at line 1 column 16"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Position at line 1 column 1"},
      {"null", "invalid type: null, expected internally tagged enum Position at line 1 column 4"},
      {"\"identity\"", "invalid type: string \"identity\", expected internally tagged enum Position at line 1 column 10"},
      // errors found in the buffered content: no position when the enumeration is the
      // outermost value
      {"[\"identity\", 1]", "invalid length 2, expected internally tagged enum Position"},
      {"{\"type\":\"jitter\"}", "missing field `seed`"},
      {"{\"type\":\"jitter\",\"seed\":1.5}", "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& row : rows) EXPECT_EQ(outcome(row.text, read_position), row.expected) << row.text;
  // Seed arrives before the tag and must survive buffering until the variant is known. The integer
  // 2 is accepted for the double width.
  auto p = read_whole("{\"seed\":9,\"type\":\"jitter\",\"width\":2}", read_position);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value().kind, 1u);
  EXPECT_EQ(p.value().jitter.seed, 9u);
  EXPECT_EQ(p.value().jitter.width, 2.0);
}

TEST(JsonTagged, InsideRecordGetsPosition) {
  auto chart = record(chart_desc());
  // The enclosing record adds the position that the buffered error lacks. It is taken after
  // looking past the value: the outer closing brace is byte 41, but with a comma next, as in the
  // check below, it stays at the inner brace, byte 40.
  EXPECT_EQ(outcome("{\"mark\":\"x\",\"position\":{\"type\":\"jitter\"}}", chart),
            "missing field `seed` at line 1 column 41");
  EXPECT_EQ(outcome("{\"mark\":\"x\",\"position\":{\"type\":\"jitter\"},\"count\":2}", chart),
            "missing field `seed` at line 1 column 40");
  // a list of tagged values, as a transform list: placed after the list's bracket
  auto positions = list(read_position);
  // The list does the same: the element ends at byte 29 and the error is placed at the closing
  // bracket, byte 30.
  EXPECT_EQ(outcome("[{\"type\":\"jitter\",\"seed\":1.0}]", positions),
            "invalid type: floating point `1.0`, expected u64 at line 1 column 30");
  // nested in a buffered value
  EXPECT_EQ(node_outcome("{\"type\":\"jitter\",\"type\":\"dodge\"}", read_position), "duplicate field `type`");
  EXPECT_EQ(node_outcome("[]", read_position), "missing field `type`");
  EXPECT_EQ(node_outcome("[5]", read_position), "invalid type: integer `5`, expected variant identifier");
  EXPECT_EQ(node_outcome("true", read_position),
            "invalid type: boolean `true`, expected internally tagged enum Position");
}

TEST(JsonWriter, Strings) {
  // Only quotes, backslashes and control characters below 0x20 are escaped. The slash, 0x7f and
  // U+2028 pass through as they are, unlike in the debug string form. The explicit length 4 keeps
  // the leading NUL in the row.
  const Row rows[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\xC3\xA9\xE2\x80\xA8", "\"\xC3\xA9\xE2\x80\xA8\""},
  };
  for (const auto& row : rows) {
    // A fresh string per row, since the writer appends to what is already there.
    std::string out;
    append_json_string(out, row.text);
    EXPECT_EQ(out, row.expected);
    // and reads back
    auto back = read_whole(out, read_string);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), row.text);
  }
}

TEST(JsonWriter, SharedFieldWriters) {
  std::string out;
  // The writer builds the object directly in `out`; end() adds the closing brace, so it must come
  // before the comparison.
  ObjectWriter w(out);
  serialize_field_u32(w, "n", 4294967295u);
  // UINT64_MAX must be printed as an integer. Going through a double would round it up to 2^64.
  serialize_field_u64(w, "big", UINT64_MAX);
  serialize_field_opt_u64(w, "opt", 7);
  serialize_field_seed(w, 42);
  serialize_field_opt_f64_pair(w, "domain", std::make_pair(0.0, 2.5));
  // An absent pair is written as one null under its key. A NaN inside a present pair becomes null
  // in its own slot, as the next call shows.
  serialize_field_opt_f64_pair(w, "none", std::nullopt);
  serialize_field_opt_f64_pair(w, "nan", std::make_pair(std::nan(""), 1e16));
  serialize_field_text_anchor(w, "align", TextAnchor::End);
  serialize_field_text_label(w, "strip_title", TextLabel{"a\"b", {10.0, 2.5}, TextAnchor::Middle, 11.0});
  serialize_field_text_label(w, "row_strip_title", std::nullopt);
  // An empty list is still written, as [], and the key is not left out.
  serialize_field_str_list(w, "groupby", {});
  w.end();
  EXPECT_EQ(out,
            "{\"n\":4294967295,\"big\":18446744073709551615,\"opt\":7,\"seed\":42,\"domain\":[0.0,2.5],"
            "\"none\":null,\"nan\":[null,1e+16],\"align\":\"end\","
            "\"strip_title\":{\"text\":\"a\\\"b\",\"anchor\":[10.0,2.5],\"align\":\"middle\",\"font_size\":11.0},"
            "\"row_strip_title\":null,\"groupby\":[]}");
  std::string arr;
  ArrayWriter a(arr);
  serialize_element_f64(a, 3.0);
  serialize_element_f64(a, INFINITY);
  serialize_element_f64(a, 0.000001);
  a.end();
  EXPECT_EQ(arr, "[3.0,null,1e-6]");
}

TEST(JsonWriter, ValueRoundTrip) {
  // Already in the writer's own style, with no spaces and 1e+16 spelled with a plus, so the output
  // can match byte for byte. The repeated key "a" shows that a parsed Value keeps duplicates and
  // their order.
  const std::string text = R"({"a":[1,-2,3.5,true,null,"x"],"b":{},"a":1e+16})";
  auto v = parse(text);
  ASSERT_TRUE(v.ok());
  std::string out;
  append_json(out, v.value());
  EXPECT_EQ(out, text);
}

TEST(JsonError, Display) {
  EXPECT_EQ(display(Error{"missing field `mark`", 1, 2}), "missing field `mark` at line 1 column 2");
  EXPECT_EQ(display(Error{"missing field `mark`", 0, 0}), "missing field `mark`");
}

}  // namespace
