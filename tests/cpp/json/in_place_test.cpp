// In-place readers (records, lists and optional members filled where they live) and the
// copy-free string and key views: they must read exactly what their by-value
// counterparts read, with the same messages and positions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/boxed.hpp"
#include "json/read.hpp"
#include "json/record.hpp"

namespace {

using namespace tvx::json;

// The initialisers are what an absent field leaves behind. The 7 for y is not zero, so a kept
// default can be told from a value that was merely cleared.
struct Point {
  double x = 0;
  double y = 7;
  std::optional<std::string> label;
  bool operator==(const Point&) const = default;
};

// Built once on first use and returned by reference, so it stays valid for the whole run. The
// order of the fields matters as well as their names: a record may also be written as an array,
// and [5,6,null] fills x, y and label in that order.
const RecordDesc<Point>& point_desc() {
  static const RecordDesc<Point> d{"struct Point",
                                   {
                                       field("x", &Point::x, read_f64, Absent::Required),
                                       field("y", &Point::y, read_f64, Absent::Default),
                                       field("label", &Point::label, opt(read_string), Absent::None),
                                   }};
  return d;
}

// Gives the record reader the shape (Src, T&) that field_into, field_in_place and read_list_into
// call, filling an object the caller already owns.
JStatus point_into(Src s, Point& p) { return read_record_into(s, point_desc(), p); }

// Holds points in three ways: directly, boxed, and in an optional list. The last two can be empty,
// so they also accept null.
struct Shape {
  Point origin;
  tvx::Boxed<Point> anchor;
  std::optional<std::vector<Point>> corners;
  bool operator==(const Shape&) const = default;
};

// field_into hands the reader the member itself, while field_in_place is for members that may be
// empty and hands over the object inside. That is why the lambda for corners takes the plain
// vector and not the optional.
const RecordDesc<Shape>& shape_desc() {
  static const RecordDesc<Shape> d{
      "struct Shape",
      {
          field_into("origin", &Shape::origin, point_into, Absent::Default),
          field_in_place("anchor", &Shape::anchor, point_into, Absent::Default),
          field_in_place(
              "corners", &Shape::corners,
              [](Src s, std::vector<Point>& v) { return read_list_into(s, v, point_into); }, Absent::Default),
      }};
  return d;
}

// The same record read by value, for comparison.
struct ShapeByValue {
  // Only the outcome of reading this type is compared, never its contents, so it needs no equality
  // operator.
  Point origin;
  std::optional<Point> anchor;
  std::optional<std::vector<Point>> corners;
};

// Names, field order and Absent rules must mirror shape_desc(). A difference here would make the
// two readers disagree for reasons unrelated to how they fill their members.
const RecordDesc<ShapeByValue>& shape_by_value_desc() {
  static const RecordDesc<ShapeByValue> d{
      "struct Shape",
      {
          field("origin", &ShapeByValue::origin, record(point_desc()), Absent::Default),
          field("anchor", &ShapeByValue::anchor, opt(record(point_desc())), Absent::Default),
          field("corners", &ShapeByValue::corners, opt(list(record(point_desc()))), Absent::Default),
      }};
  return d;
}

// Reads straight from text and reduces the result to "ok" or the displayed error, so that readers
// with different result types can be compared as strings.
std::string outcome_text(std::string_view text) {
  auto r = read_whole(text, [](Src s) { return read_record(s, shape_desc()); });
  return r.ok() ? "ok" : display(r.error());
}
std::string outcome_by_value(std::string_view text) {
  auto r = read_whole(text, [](Src s) { return read_record(s, shape_by_value_desc()); });
  return r.ok() ? "ok" : display(r.error());
}
// Parses into a Value first and reads the record from that, so errors from the second step carry
// no line or column. A parse failure gets its own prefix to keep the two steps apart.
std::string outcome_node(std::string_view text) {
  auto v = parse(text);
  if (!v.ok()) return "parse: " + display(v.error());
  auto r = read_record(Src(static_cast<const Value&>(v.value())), shape_desc());
  return r.ok() ? "ok" : display(r.error());
}

// The second corner is given as an array, and the label holds a JSON escape that must decode to a
// real newline.
TEST(InPlace, ReadsTheSameValues) {
  auto r = read_whole(R"({"origin":{"x":1},"anchor":{"x":2,"y":3,"label":"a\nb"},"corners":[{"x":4},[5,6,null]]})",
                      [](Src s) { return read_record(s, shape_desc()); });
  ASSERT_TRUE(r.ok()) << display(r.error());
  const Shape& s = r.value();
  EXPECT_EQ(s.origin, (Point{1, 7, std::nullopt}));
  ASSERT_TRUE(s.anchor.has_value());
  EXPECT_EQ(*s.anchor, (Point{2, 3, std::string("a\nb")}));
  ASSERT_TRUE(s.corners.has_value());
  EXPECT_EQ(*s.corners, (std::vector<Point>{{4, 7, std::nullopt}, {5, 6, std::nullopt}}));

  auto empty = read_whole(R"({"anchor":null,"corners":null})", [](Src s) { return read_record(s, shape_desc()); });
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty.value().anchor.has_value());
  EXPECT_FALSE(empty.value().corners.has_value());
  // x is required only once a point is actually read. With origin absent altogether the member
  // keeps its initial state, y = 7 included.
  EXPECT_EQ(empty.value().origin, Point{});
}

// Most expectations are not spelled out but taken from the by-value reader, over accepted,
// mistyped, malformed, truncated and duplicated input. Rewording a message in both readers alike
// therefore leaves the loop passing.
TEST(InPlace, MessagesMatchTheByValueReaders) {
  const std::vector<std::string> cases = {
      R"({"origin":{"x":1},"anchor":{"x":2},"corners":[{"x":3}]})",
      R"({"origin":{"y":1}})",
      R"({"anchor":{"x":"no"}})",
      R"({"anchor":nul})",
      R"({"anchor":[1,2,"c",4]})",
      R"({"corners":[{"x":1},{"y":2}]})",
      R"({"corners":[{"x":1},]})",
      R"({"corners":{"x":1}})",
      R"({"corners":[{"x":1})",
      R"({"corners":[{"x":1}] , "corners":[]})",
      R"({"origin":5})",
      R"({"anchor":{"x":1,"label":"\u12"}})",
  };
  for (const auto& text : cases) {
    const std::string expected = outcome_by_value(text);
    EXPECT_EQ(outcome_text(text), expected) << text;
    // from a buffered value: the same message without a position (or the parse error)
    auto v = parse(text);
    // Without a parsed value there is nothing to read from, and the text comparison above has
    // already covered this case.
    if (!v.ok()) continue;
    auto by_value = read_record(Src(static_cast<const Value&>(v.value())), shape_by_value_desc());
    EXPECT_EQ(outcome_node(text), by_value.ok() ? "ok" : display(by_value.error())) << text;
  }
  // Fixed texts, in case both readers change together. Column 17 is the brace that closes origin,
  // the point where x is known to be missing; in the next line column 21 is the ']' after the
  // comma.
  EXPECT_EQ(outcome_text(R"({"origin":{"y":1}})"), "missing field `x` at line 1 column 17");
  EXPECT_EQ(outcome_text(R"({"corners":[{"x":1},]})"), "trailing comma at line 1 column 21");
}

// A string without escapes comes back as a view into the source, otherwise as a view into scratch.
// Both the text and scratch must therefore outlive the view.
TEST(InPlace, StringViewsAndKeyViews) {
  struct Case {
    std::string text;
    std::string value;  // decoded, or the error
    bool from_text;     // a view into the text (no escape)
  };
  const std::vector<Case> cases = {
      {R"("plain")", "plain", true},
      {R"("caf\u00e9 ok")", "caf\xC3\xA9 ok", false},
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9", true},
      {R"("a\"b")", "a\"b", false},
      {R"("")", "", true},
      {R"("abc)", "EOF while parsing a string at line 1 column 4", false},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", false},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3", false},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    std::string scratch;
    auto v = r.parse_string_view(scratch);
    if (!v.ok()) {
      EXPECT_EQ(display(v.error()), c.value) << c.text;
      // The first reader has already moved into the text, so the owning variant needs a fresh one
      // to report comparable positions.
      Reader again(c.text);
      auto owned = again.parse_string();
      ASSERT_FALSE(owned.ok());
      EXPECT_EQ(owned.error(), v.error());
      continue;
    }
    EXPECT_EQ(v.value(), c.value) << c.text;
    // Tells the two kinds of view apart by address: a view into the text lies within the buffer of
    // c.text, a decoded one in scratch.
    const bool in_text = v.value().data() >= c.text.data() && v.value().data() <= c.text.data() + c.text.size();
    EXPECT_EQ(in_text, c.from_text) << c.text;
    // The reader must stop just past the closing quote, ready for whatever follows.
    EXPECT_EQ(r.index(), c.text.size());
  }

  Reader r(R"({"a\u0062":1,"cd":2})");
  // Steps over the '{', because the key reader expects to start inside the object.
  r.bump();
  std::string scratch;
  bool first = true;
  std::vector<std::string> keys;
  for (;;) {
    auto k = r.map_next_key_view(first, scratch);
    ASSERT_TRUE(k.ok());
    // An empty key means the closing brace was reached, which is not an error.
    if (!k.value()) break;
    // Copied at once, since a key with an escape lives in scratch and the next call uses that
    // buffer again.
    keys.emplace_back(*k.value());
    // The colon and the value have to be consumed before the next key can be asked for.
    ASSERT_TRUE(r.map_colon().ok());
    ASSERT_TRUE(r.skip_value().ok());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ab", "cd"}));
}

// A record of more fields than the inline seen-set holds.
struct Wide {
  // All 140 fields share this one vector, each with its own slot, so the slots must exist before
  // reading starts.
  std::vector<int> got = std::vector<int>(140, 0);
};

TEST(InPlace, RecordsOfManyFields) {
  // Static and completely filled before the first field is added, so the names neither move nor go
  // away while the static descriptor exists.
  static std::vector<std::string> names;
  static const RecordDesc<Wide> d = [] {
    RecordDesc<Wide> w{"struct Wide", {}};
    names.reserve(140);
    for (int i = 0; i < 140; ++i) {
      std::string name(1, 'f');
      name.append(std::to_string(i));
      names.push_back(std::move(name));
    }
    for (int i = 0; i < 140; ++i) {
      w.add(field_into(names[i], &Wide::got,
                       [i](Src s, std::vector<int>& got) -> JStatus {
                         TVX_TRY_ASSIGN(auto v, read_u32(s));
                         got[i] = static_cast<int>(v);
                         return tvx::ok();
                       },
                       i == 135 ? Absent::Required : Absent::Default));
    }
    return w;
  }();
  auto read = [](std::string_view text) {
    auto r = read_whole(text, [](Src s) { return read_record(s, d); });
    // Slots that were not read stay 0. The first case below gives 4 + 5, hence "ok 9".
    return r.ok() ? std::string("ok ") + std::to_string(r.value().got[130] + r.value().got[135]) : display(r.error());
  };
  EXPECT_EQ(read(R"({"f130":4,"f135":5})"), "ok 9");
  // Column 10 is the closing brace: a required field can only be called missing once the object
  // ends.
  EXPECT_EQ(read(R"({"f130":4})"), "missing field `f135` at line 1 column 10");
  // Column 25 is the end of the repeated key, so the duplicate is refused before its value is
  // read.
  EXPECT_EQ(read(R"({"f135":4,"f130":1,"f135":2})"), "duplicate field `f135` at line 1 column 25");
}

}  // namespace

namespace {

using tvx::json::Value;

// Runs each ordered pair of the eight samples through copy and move assignment, 64 pairs in all,
// equal kinds included.
TEST(ValueKinds, CopyMoveAndAssignAcrossKinds) {
  const std::vector<Value> samples = {
      Value::null(),
      Value::boolean(true),
      Value::u64(7),
      Value::i64(-7),
      Value::f64(0.5),
      Value::string("a string longer than the small buffer"),
      Value::array({Value::u64(1), Value::string("x"), Value::array({Value::null()})}),
      Value::object({{"k", Value::object({{"inner", Value::f64(2)}})}, {"k", Value::boolean(false)}}),
  };
  for (const Value& a : samples) {
    Value copy(a);
    EXPECT_EQ(copy, a);
    Value moved(std::move(copy));
    EXPECT_EQ(moved, a);
    for (const Value& b : samples) {
      // The target already holds a value of kind b, so the assignment has to replace that content,
      // possibly strings or nested lists, with a's.
      Value target(b);
      target = a;
      EXPECT_EQ(target, a);
      Value other(b);
      // A fresh copy for each round, because moving may empty it and the samples are const.
      Value source(a);
      other = std::move(source);
      EXPECT_EQ(other, a);
    }
    Value self(a);
    // Assigns the value to itself through a reference; its content must survive.
    const Value& alias = self;
    self = alias;
    EXPECT_EQ(self, a);
  }
  Value v = Value::string("abc");
  // Whatever was held before is dropped, and the value becomes the empty one of the new kind: no
  // members, false, or no elements.
  v.reset_to(Value::Kind::Object);
  EXPECT_EQ(v, Value::object());
  v.reset_to(Value::Kind::Bool);
  EXPECT_EQ(v, Value::boolean(false));
  v.reset_to(Value::Kind::Array);
  EXPECT_EQ(v, Value::array());
  EXPECT_EQ(describe(Value::array()), "sequence");
  // The kind takes part in equality, so an integer 5 and a floating 5 are different values.
  EXPECT_NE(Value::u64(5), Value::f64(5));
}

}  // namespace
