// Selections, parameters and conditional encodings in their JSON form.
#include <gtest/gtest.h>

#include "chart_test_util.hpp"

namespace {

using tvx::spec::testing::Kind;
using tvx::spec::testing::outcome;

// One text to read and the exact result expected. The strings are owned here, because several
// cases join a literal with `kPoint`, `kTriggers` or `tags`; the joined text is a temporary that a
// plain pointer would outlive.
struct Case {
  // Chooses what the text is read as. In the successes below, the list read is written back under
  // its own key, such as `{"params":[]}` for an empty parameter list.
  Kind kind;
  std::string input;
  // Compared in full, so spacing, member order, number format and error column all count.
  std::string expected;
};

void run(const std::vector<Case>& cases) {
  // A mismatch does not stop the loop, so one run reports all failing cases of a table, with the
  // input that caused each.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.kind, c.input), c.expected) << "input: " << c.input;
}

// The tail of the message for an unknown trigger. `custom` is listed with the plain events,
// although it is accepted only as a map with a text, not as a bare string.
const std::string kTriggers = "one of `click`, `mouseout`, `mouseover`, `shift_key`, `dblclick`, `custom`";
// A complete point selection except for its closing brace, which is left off on purpose so that a
// case can append a further member. The duplicate `toggle` case does so and has to supply both the
// brace and the bracket of the list.
const std::string kPoint =
    R"({"type":"point","name":"s","nearest":true,"toggle":"click","on":"mouseover","clear":"dblclick","resolve":"global")";

// A selection is an object whose `type` picks the kind, or an array that starts with that name.
// Errors in the tag are placed at the tag, but errors in other members are found only once the
// record has been read. A `name` of 5 at column 25 is therefore reported at column 42, the bracket
// after the object. Members of the other kind are skipped unread: a point passes with `"mark":5`
// and an interval with `"nearest":5`. Broken JSON under an unknown key still fails.
TEST(SelectionJson, EdgeCases) {
  // A plain trigger may be a name or a map with one key whose value is null or `{}`, and is
  // written back as the name. `{"custom":"dblclick"}` stays custom even though its text matches an
  // event. Array lengths count the tag: a point has 8 members and so 9 elements, an interval 7 and
  // so 8. `fields`, `encodings` and `mark` may be absent and are then written as null, while
  // `zoom` is required and refuses null. A mark style needs its opacities and stroke width, and
  // given as an array it must have exactly 6 elements.
  run({
      {Kind::Selections, "[]", R"({"selections":[]})"},
      {Kind::Selections, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {Kind::Selections, R"([{"name":"s","type":"interval","translate":true,"zoom":false,"resolve":"global"}])",
       R"({"selections":[{"type":"interval","name":"s","fields":null,"encodings":null,"translate":true,"zoom":false,"mark":null,"resolve":"global"}]})"},
      {Kind::Selections, R"([{"name":"s","type":"interval","translate":true,"resolve":"global"}])",
       "missing field `zoom` at line 1 column 68"},
      {Kind::Selections, R"([{"name":"s","type":"interval","translate":true,"zoom":null,"resolve":"global"}])",
       "invalid type: null, expected a boolean at line 1 column 80"},
      {Kind::Selections, R"([{"type":"single","name":"s"}])",
       "unknown variant `single`, expected `point` or `interval` at line 1 column 17"},
      {Kind::Selections, R"([{"name":"s"}])", "missing field `type` at line 1 column 13"},
      {Kind::Selections, R"([{"type":"point","type":"point"}])", "duplicate field `type` at line 1 column 23"},
      {Kind::Selections, R"([{"type":5}])", "invalid type: integer `5`, expected variant identifier at line 1 column 10"},
      {Kind::Selections, R"(["point"])", R"(invalid type: string "point", expected internally tagged enum SelectionSpec at line 1 column 8)"},
      {Kind::Selections, "[" + kPoint + R"(,"toggle":{"custom":"dblclick"}}])", "duplicate field `toggle` at line 1 column 147"},
      {Kind::Selections,
       R"([{"type":"point","name":"s","nearest":true,"toggle":{"custom":"dblclick"},"on":{"click":null},"clear":{"click":{}},"resolve":{"union":null},"mark":5}])",
       R"({"selections":[{"type":"point","name":"s","fields":null,"encodings":null,"nearest":true,"toggle":{"custom":"dblclick"},"on":"click","clear":"click","resolve":"union"}]})"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":"custom","on":"click","clear":"click","resolve":"global"}])",
       "invalid type: string \"custom\", expected struct SelectionTrigger at line 1 column 110"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":{"click":1},"on":"click","clear":"click","resolve":"global"}])",
       "invalid type: integer `1`, expected unit at line 1 column 113"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":{"click":null,"on":null},"on":"click","clear":"click","resolve":"global"}])",
       "invalid value: map, expected map with a single key at line 1 column 126"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":5,"on":"click","clear":"click","resolve":"global"}])",
       "invalid type: integer `5`, expected string or map at line 1 column 103"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":"tap","on":"click","clear":"click","resolve":"global"}])",
       "unknown variant `tap`, expected " + kTriggers + " at line 1 column 107"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":{"custom":1},"on":"click","clear":"click","resolve":"global"}])",
       "invalid type: integer `1`, expected a string at line 1 column 114"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":"click","on":"click","clear":"click","resolve":"all"}])",
       "unknown variant `all`, expected one of `global`, `union`, `intersect` at line 1 column 106"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","nearest":5,"encodings":["x","y"],"fields":["a"]}])",
       R"({"selections":[{"type":"interval","name":"s","fields":["a"],"encodings":["x","y"],"translate":true,"zoom":true,"mark":null,"resolve":"global"}]})"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","encodings":"x"}])",
       R"(invalid type: string "x", expected a sequence at line 1 column 96)"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","encodings":["z"]}])",
       "unknown variant `z`, expected one of `x`, `y`, `color`, `size`, `shape`, `opacity`, `stroke_width`, "
       "`stroke_opacity`, `stroke_dash`, `fill_opacity`, `angle` at line 1 column 98"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","mark":{"fill_opacity":0.1,"stroke_opacity":1}}])",
       "missing field `stroke_width` at line 1 column 127"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","mark":{"fill_opacity":0.1,"stroke_opacity":1,"stroke_width":2}}])",
       R"({"selections":[{"type":"interval","name":"s","fields":null,"encodings":null,"translate":true,"zoom":true,"mark":{"fill":null,"stroke":null,"fill_opacity":0.1,"stroke_opacity":1.0,"stroke_width":2.0,"stroke_dash":null},"resolve":"global"}]})"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","mark":[{"r":1,"g":2,"b":3,"a":4},[5,6,7,8],0.5,1,2,[3,1]]}])",
       R"({"selections":[{"type":"interval","name":"s","fields":null,"encodings":null,"translate":true,"zoom":true,"mark":{"fill":{"r":1,"g":2,"b":3,"a":4},"stroke":{"r":5,"g":6,"b":7,"a":8},"fill_opacity":0.5,"stroke_opacity":1.0,"stroke_width":2.0,"stroke_dash":[3.0,1.0]},"resolve":"global"}]})"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","mark":[null,null,1,1]}])",
       "invalid length 4, expected struct SelectionMarkStyle with 6 elements at line 1 column 103"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","mark":[null,null,1,1,1,null,1]}])",
       "invalid length 7, expected 6 elements in sequence at line 1 column 112"},
      {Kind::Selections, R"([{"type":"interval","name":"s","translate":true,"zoom":true,"resolve":"global","mark":"m"}])",
       R"(invalid type: string "m", expected struct SelectionMarkStyle at line 1 column 91)"},
      {Kind::Selections, R"([["point","s",null,null,false,"click","mouseover","dblclick","union"]])",
       R"({"selections":[{"type":"point","name":"s","fields":null,"encodings":null,"nearest":false,"toggle":"click","on":"mouseover","clear":"dblclick","resolve":"union"}]})"},
      {Kind::Selections, R"([["point","s",null,null,false,"click","mouseover","dblclick"]])",
       "invalid length 8, expected struct variant SelectionSpec::Point with 9 elements at line 1 column 62"},
      {Kind::Selections, R"([["interval","s",null,null,true,false,null,"global",1]])",
       "invalid length 9, expected struct variant SelectionSpec::Interval with 8 elements at line 1 column 55"},
      {Kind::Selections, R"([["interval","s"]])",
       "invalid length 2, expected struct variant SelectionSpec::Interval with 8 elements at line 1 column 18"},
      {Kind::Selections, R"([{"type":"point","name":"s","nearest":true,"toggle":"click","on":"click","clear":"click","resolve":"global","bad":[1,}]}])",
       "expected value at line 1 column 118"},
      {Kind::Selections, R"([{"type":"point","name":5,"nearest":true}])", "invalid type: integer `5`, expected a string at line 1 column 42"},
  });
}

// Parameters carry no tag that picks a kind of record, so their errors are placed where they
// occur: an unknown `kind` at the end of its value, a missing member at the closing brace. When
// both required members are missing, as in `[{}]`, `name` is the one reported. A second `bind`
// fails at the key, before its value is looked at.
TEST(ParameterJson, EdgeCases) {
  // `value`, `bind` and `select` are optional in both forms, so the array `["p","point"]` is
  // complete, while `["p"]` stops at index 1 because `kind` is absent. A sixth element counts as
  // trailing characters, here the 4 at column 21, and not as a wrong length. A null `value` is
  // dropped on writing, not written as null. Free JSON keeps its integers, so 1 stays 1, but
  // object keys come out sorted: `b`, `a` is written as `a`, `b`. `kind` also accepts a map with
  // one key, such as `{"point":null}`.
  run({
      {Kind::Params, R"([{"name":"p","kind":"variable","value":{"b":1,"a":2}}])",
       R"({"params":[{"name":"p","kind":"variable","value":{"a":2,"b":1}}]})"},
      {Kind::Params, R"([{"name":"p","kind":"variable","value":null}])", R"({"params":[{"name":"p","kind":"variable"}]})"},
      {Kind::Params, R"([["p","point"]])", R"({"params":[{"name":"p","kind":"point"}]})"},
      {Kind::Params, R"([["p","point",1,[true],{"x":-1.5}]])",
       R"({"params":[{"name":"p","kind":"point","value":1,"bind":[true],"select":{"x":-1.5}}]})"},
      {Kind::Params, R"([["p","point",1,2,3,4]])", "trailing characters at line 1 column 21"},
      {Kind::Params, R"([["p"]])", "invalid length 1, expected struct ParameterSpec with 5 elements at line 1 column 6"},
      {Kind::Params, R"([{"name":"p","kind":"range"}])",
       "unknown variant `range`, expected one of `variable`, `point`, `interval` at line 1 column 27"},
      {Kind::Params, R"([{"name":"p","kind":{"point":null}}])", R"({"params":[{"name":"p","kind":"point"}]})"},
      {Kind::Params, R"([{"name":"p","kind":1}])", "expected value at line 1 column 21"},
      {Kind::Params, R"([{"kind":"point"}])", "missing field `name` at line 1 column 17"},
      {Kind::Params, R"([{}])", "missing field `name` at line 1 column 3"},
      {Kind::Params, R"([{"name":"p"}])", "missing field `kind` at line 1 column 13"},
      {Kind::Params, R"([{"name":"p","kind":"point","bind":1,"bind":2}])", "duplicate field `bind` at line 1 column 43"},
      {Kind::Params, R"([5])", "invalid type: integer `5`, expected struct ParameterSpec at line 1 column 2"},
      {Kind::Params, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {Kind::Params, "[]", R"({"params":[]})"},
  });
}

// A conditional encoding has four required members and holds two tagged values, each an object
// with `kind` or an array that starts with the tag. The record is read directly but the values are
// held until complete, so the columns differ. A repeated `channel` or `kind` is reported at the
// second key, while a repeated `r` inside a color is reported at the end of the whole value,
// column 33, although the key itself ends at column 29.
TEST(ConditionalJson, EdgeCases) {
  // The tail of the message for an unknown `kind`. Eight of the nine tags carry their content in
  // `value`; `field` carries it in `name`, which is why the two missing-member cases below name
  // different members.
  const std::string tags =
      "one of `color`, `opacity`, `size`, `stroke_width`, `stroke_dash`, `stroke_opacity`, `fill_opacity`, `angle`, "
      "`field`";
  // The kinds of the two values need not match the channel or each other: channel `shape` passes
  // with a color and a size. The tag may follow its content, as in `{"value":1,"kind":"size"}`,
  // and the number is written as 1.0. Color parts must be whole numbers from 0 to 255, so 256 and
  // 1.5 both fail, with different messages. An empty dash list is kept, but null is refused. An
  // extra element makes a tagged array fail on its length, with the tag counted, whereas a fifth
  // element in the record itself is reported as trailing characters at column 35.
  run({
      {Kind::Conditionals, "[]", R"({"conditionals":[]})"},
      {Kind::Conditionals,
       R"([{"selection_name":"s","channel":"color","if_selected":{"kind":"color","value":{"r":255,"g":0,"b":0,"a":255}},"if_not":{"kind":"opacity","value":0.2}}])",
       R"({"conditionals":[{"selection_name":"s","channel":"color","if_selected":{"kind":"color","value":{"r":255,"g":0,"b":0,"a":255}},"if_not":{"kind":"opacity","value":0.2}}]})"},
      {Kind::Conditionals,
       R"([["s",{"shape":null},{"kind":"color","value":[1,2,3,4]},{"value":1,"kind":"size"}]])",
       R"({"conditionals":[{"selection_name":"s","channel":"shape","if_selected":{"kind":"color","value":{"r":1,"g":2,"b":3,"a":4}},"if_not":{"kind":"size","value":1.0}}]})"},
      {Kind::Conditionals,
       R"([["s","x",{"kind":"field","name":"f","value":3},["stroke_dash",[]]]])",
       R"({"conditionals":[{"selection_name":"s","channel":"x","if_selected":{"kind":"field","name":"f"},"if_not":{"kind":"stroke_dash","value":[]}}]})"},
      {Kind::Conditionals, R"([["s","x",{"kind":"stroke_dash","value":null},["angle",1]]])",
       "invalid type: null, expected a sequence at line 1 column 45"},
      {Kind::Conditionals, R"([["s","x",["stroke_width"],["angle",1]]])",
       "invalid length 1, expected struct variant EncodingValue::StrokeWidth with 2 elements at line 1 column 26"},
      {Kind::Conditionals, R"([["s","x",["angle",1,2],["angle",1]]])",
       "invalid length 3, expected struct variant EncodingValue::Angle with 2 elements at line 1 column 23"},
      {Kind::Conditionals, R"([["s","x",{"kind":"angle"},["angle",1]]])", "missing field `value` at line 1 column 26"},
      {Kind::Conditionals, R"([["s","x",{"kind":"field"},["angle",1]]])", "missing field `name` at line 1 column 26"},
      {Kind::Conditionals, R"([["s","x",{"kind":"hue","value":1},["angle",1]]])",
       "unknown variant `hue`, expected " + tags + " at line 1 column 23"},
      {Kind::Conditionals, R"([["s","x",{"value":1},["angle",1]]])", "missing field `kind` at line 1 column 21"},
      {Kind::Conditionals, R"([["s","x",{"kind":"angle","kind":"size"},["angle",1]]])", "duplicate field `kind` at line 1 column 32"},
      {Kind::Conditionals, R"([["s","x",{"kind":7},["angle",1]]])", "invalid type: integer `7`, expected variant identifier at line 1 column 19"},
      {Kind::Conditionals, R"([["s","x",5,["angle",1]]])", "invalid type: integer `5`, expected internally tagged enum EncodingValue at line 1 column 11"},
      {Kind::Conditionals, R"([["s","x",["angle","1"],["angle",1]]])", R"(invalid type: string "1", expected f64 at line 1 column 23)"},
      {Kind::Conditionals, R"([["s","x",["color",{"r":1,"g":2,"b":3}],["angle",1]]])", "missing field `a` at line 1 column 39"},
      {Kind::Conditionals, R"([["s","x",["color",[1,2,3]],["angle",1]]])",
       "invalid length 3, expected struct Color with 4 elements at line 1 column 27"},
      {Kind::Conditionals, R"([["s","x",["color",[1,2,3,4,5]],["angle",1]]])",
       "invalid length 5, expected 4 elements in sequence at line 1 column 31"},
      {Kind::Conditionals, R"([["s","x",["color",[1,2,3,256]],["angle",1]]])",
       "invalid value: integer `256`, expected u8 at line 1 column 31"},
      {Kind::Conditionals, R"([["s","x",["color",[1,2,3,1.5]],["angle",1]]])",
       "invalid type: floating point `1.5`, expected u8 at line 1 column 31"},
      {Kind::Conditionals, R"([["s","x",["color","red"],["angle",1]]])",
       R"(invalid type: string "red", expected struct Color at line 1 column 25)"},
      {Kind::Conditionals, R"([["s","x",["color",{"r":1,"r":1}],["angle",1]]])", "duplicate field `r` at line 1 column 33"},
      {Kind::Conditionals, R"([["s","x",["angle",1]]])",
       "invalid length 3, expected struct ConditionalEncoding with 4 elements at line 1 column 22"},
      {Kind::Conditionals, R"([["s","x",["angle",1],["angle",1],5]])", "trailing characters at line 1 column 35"},
      {Kind::Conditionals, R"(["s"])", R"(invalid type: string "s", expected struct ConditionalEncoding at line 1 column 4)"},
      {Kind::Conditionals, R"([{"selection_name":"s","channel":"x","if_selected":["angle",1]}])",
       "missing field `if_not` at line 1 column 63"},
      {Kind::Conditionals, R"([{"channel":"x","selection_name":"s","channel":"y"}])", "duplicate field `channel` at line 1 column 46"},
      {Kind::Conditionals, R"([["s","X",["angle",1],["angle",1]]])",
       "unknown variant `X`, expected one of `x`, `y`, `color`, `size`, `shape`, `opacity`, `stroke_width`, "
       "`stroke_opacity`, `stroke_dash`, `fill_opacity`, `angle` at line 1 column 9"},
      {Kind::Conditionals, R"([["s",{"x":1},["angle",1],["angle",1]]])", "invalid type: integer `1`, expected unit at line 1 column 12"},
      {Kind::Conditionals, R"([["s",{"x":null,"y":null},["angle",1],["angle",1]]])", "expected value at line 1 column 15"},
      {Kind::Conditionals, R"([["s",null,["angle",1],["angle",1]]])", "expected value at line 1 column 7"},
      {Kind::Conditionals, R"([["s","x",["angle",1],null]])",
       "invalid type: null, expected internally tagged enum EncodingValue at line 1 column 26"},
  });
}

}  // namespace
