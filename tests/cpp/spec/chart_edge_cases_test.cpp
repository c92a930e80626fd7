// Edge cases of the chart document and its member forms: each input read as a whole
// text gives either the written JSON of the value read or the exact error text.
#include <gtest/gtest.h>

#include "chart_test_util.hpp"

namespace {

using tvx::spec::testing::Kind;
using tvx::spec::testing::outcome;

// One text to read and the exact result expected from it. Both texts are plain pointers that own
// nothing, so a message built at run time has to outlive the call to `run` that uses it, as the
// two `unknown_mark_` strings in the test below do.
struct Case {
  Kind kind;
  const char* input;
  // Holds the written JSON on success or the message on failure. Both come back through the same
  // string, so a case that succeeds where it should fail, or the reverse, shows up as a plain text
  // mismatch.
  const char* expected;
};

// What a chart with only a `mark` of `point` is written as: `data` falls back to the named source
// `default`, `encoding` is written even when empty, and the members that were not given are left
// out.
constexpr const char* kDefaultPoint = R"({"data":{"kind":"named","name":"default"},"mark":"point","encoding":{}})";
// The middle of the unknown-mark message, shared by two cases. Names and order have to match the
// reader's message exactly, so a mark that is added, renamed or moved there changes this text too.
constexpr const char* kMarks =
    "one of `point`, `line`, `bar`, `area`, `rule`, `text`, `tick`, `rect`, `polygon`, `image`, `ribbon`, "
    "`segment`, `arc`, `label`, `geoshape`";

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The result has string type, so this compares characters and not pointers. `EXPECT_EQ` lets
    // the loop go on after a mismatch, and the streamed input tells which case failed.
    EXPECT_EQ(outcome(c.kind, c.input), c.expected) << "input: " << c.input;
  }
}

// Pins three things for a chart or layer: which spellings are accepted, how the accepted value is
// written back, and where an error is placed. Columns count from 1, and a bad scalar is usually
// reported at its last character. A map found where a sequence is expected is reported one column
// before its brace, which gives column 0 for a bare `{}`.
TEST(ChartDocument, EdgeCases) {
  // Column 15 is the closing quote of the value: `{"mark":` takes 8 characters and `"Point"` takes
  // 7 more. The capital letter alone makes the name unknown, since variant names are matched by
  // case.
  const std::string unknown_mark_point = std::string("unknown variant `Point`, expected ") + kMarks + " at line 1 column 15";
  // The same sum with a longer name: 8 characters before the value and 9 for `"scatter"` give
  // column 17.
  const std::string unknown_mark_scatter =
      std::string("unknown variant `scatter`, expected ") + kMarks + " at line 1 column 17";
  // Null is not treated alike everywhere: `facet`, `title` and `layers` take it as absent, while
  // `transforms`, `selections` and `data` refuse it. An empty `layers` list is kept and written,
  // unlike a null one. A repeated key fails at the second key even if the first value was null. In
  // array form the reported length is the index of the first required element that is absent, so
  // `[]` gives 1 for a chart, whose data has a default, and 0 for a layer, which starts with its
  // mark. Unknown keys are skipped, but their values must still be valid JSON.
  run({
      {Kind::Chart, R"({"mark":"point"})", kDefaultPoint},
      {Kind::Chart, "{}", "missing field `mark` at line 1 column 2"},
      {Kind::Chart, R"({"Mark":"point"})",
       "missing field `mark`; 'Mark' was given, which is not a key read here (closest accepted key: 'mark') at line 1 "
       "column 16"},
      {Kind::Chart, R"({"mark":"point","zoom":true,"extra":{"a":[1,2]}})", kDefaultPoint},
      {Kind::Chart, R"({"mark":"point","mark":"line"})", "duplicate field `mark` at line 1 column 22"},
      {Kind::Chart, R"({"mark":"bar","title":null,"title":null})", "duplicate field `title` at line 1 column 34"},
      {Kind::Chart, R"({"mark":"bar","facet":null,"coord":null,"title":null,"axis_x":null,"chart_description":null})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{}})"},
      {Kind::Chart, R"({"mark":"bar","transforms":null})",
       "invalid type: null, expected a sequence at line 1 column 31"},
      {Kind::Chart, R"({"mark":"bar","selections":null})",
       "invalid type: null, expected a sequence at line 1 column 31"},
      {Kind::Chart, R"({"mark":"bar","conditionals":{}})",
       "invalid type: map, expected a sequence at line 1 column 29"},
      {Kind::Chart, R"({"mark":"bar","params":5})", "invalid type: integer `5`, expected a sequence at line 1 column 24"},
      {Kind::Chart, R"({"mark":"bar","layers":[]})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{},"layers":[]})"},
      {Kind::Chart, R"({"mark":"bar","layers":null})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{}})"},
      {Kind::Chart, R"({"mark":"bar","layers":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 26"},
      {Kind::Chart, R"({"mark":{"area":null}})",
       R"({"data":{"kind":"named","name":"default"},"mark":"area","encoding":{}})"},
      {Kind::Chart, R"({"mark":{"area":1}})", "invalid type: integer `1`, expected unit at line 1 column 17"},
      {Kind::Chart, R"({"mark":7})", "expected value at line 1 column 9"},
      {Kind::Chart, R"({"mark":null})", "expected value at line 1 column 9"},
      {Kind::Chart, R"({"mark":"Point"})", unknown_mark_point.c_str()},
      {Kind::Chart, R"({"mark":"scatter"})", unknown_mark_scatter.c_str()},
      {Kind::Chart, R"([{"kind":"named","name":"source"},"line"])",
       R"({"data":{"kind":"named","name":"source"},"mark":"line","encoding":{}})"},
      {Kind::Chart, "[]", "invalid length 1, expected struct ChartSpec with 16 elements at line 1 column 2"},
      {Kind::Chart, R"([{"kind":"named","name":"source"}])",
       "invalid length 1, expected struct ChartSpec with 16 elements at line 1 column 34"},
      {Kind::Chart, R"([["named","s"],"line",{},[],null,null,null,null,null,null,null,null,[],[],[],null,1])",
       "trailing characters at line 1 column 83"},
      {Kind::Chart, R"([null,"line"])", "invalid type: null, expected internally tagged enum DataRef at line 1 column 5"},
      {Kind::Chart, "{\"mark\":\"point\"}  \n\t\r\n ", kDefaultPoint},
      {Kind::Chart, "{\"mark\":\"point\"} x", "trailing characters at line 1 column 18"},
      {Kind::Chart, R"("chart")", "invalid type: string \"chart\", expected struct ChartSpec at line 1 column 7"},
      {Kind::Chart, "", "EOF while parsing a value at line 1 column 0"},
      {Kind::Chart, "   ", "EOF while parsing a value at line 1 column 3"},
      {Kind::Chart, R"({"mark":"bar","axis_x":false})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{},"axis_x":false})"},
      {Kind::Chart, R"({"mark":"bar","axis_y":1})", "invalid type: integer `1`, expected a boolean at line 1 column 24"},
      {Kind::Chart, R"({"mark":"bar","data":null})",
       "invalid type: null, expected internally tagged enum DataRef at line 1 column 25"},
      {Kind::Chart, R"({"mark":"bar","chart_description":"d","data":{"name":"s","kind":"named"}})",
       R"({"data":{"kind":"named","name":"s"},"mark":"bar","encoding":{},"chart_description":"d"})"},
      {Kind::Chart, R"({"mark":"bar","coord":{"kind":"fixed","ratio":null}})",
       "invalid type: null, expected f64 at line 1 column 52"},
      {Kind::Layer, R"({"mark":"line","blend":"additive","name":"fit"})",
       R"({"mark":"line","encoding":{},"blend":"additive","name":"fit"})"},
      {Kind::Layer, R"({"mark":"line","blend":"multiply"})",
       "unknown variant `multiply`, expected `normal` or `additive` at line 1 column 33"},
      {Kind::Layer, R"({"mark":"line","blend":{"normal":null},"data_source":"fit","blend":null})",
       "duplicate field `blend` at line 1 column 66"},
      {Kind::Layer, R"({"mark":"line","blend":5})", "expected value at line 1 column 24"},
      {Kind::Layer, "[]", "invalid length 0, expected struct Layer with 8 elements at line 1 column 2"},
      {Kind::Layer, R"(["rule",{},[],{"size":3},"src",{"type":"identity"},"normal","n"])",
       R"({"mark":"rule","encoding":{},"mark_style":{"size":3.0},"data_source":"src","position":{"type":"identity"},"blend":"normal","name":"n"})"},
      {Kind::Layer, R"({"encoding":{}})", "missing field `mark` at line 1 column 15"},
      {Kind::Layer, "5", "invalid type: integer `5`, expected struct Layer at line 1 column 1"},
      {Kind::Chart, R"({"mark":{"bar":null,"line":null}})", "expected value at line 1 column 19"},
      {Kind::Chart, R"({"mark":{}})", "expected value at line 1 column 10"},
      {Kind::Chart, R"({"mark":{"bar":{}}})", "invalid type: map, expected unit at line 1 column 15"},
      {Kind::Chart, R"({"m\u0061rk":"bar"})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{}})"},
      {Kind::Chart, R"({"mark":"bar","coord":{"kind":"polar","theta":{"y":{}}}})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{},"coord":{"kind":"polar","theta":"y","start_angle":0.0,"direction":"clockwise","inner_radius":0.0,"pad_angle":0.0}})"},
      {Kind::Chart, R"({"mark":"bar","position":{"type":"stack","offset":{"center":{}}}})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{},"position":{"type":"stack","offset":"center","anchor":"top"}})"},
      // (a title's unknown key is skipped, as every stored record's is, and named at render)
      {Kind::Chart, R"({"mark":"bar","title":{"text":"t","x":1}})",
       R"({"data":{"kind":"named","name":"default"},"mark":"bar","encoding":{},"title":{"text":"t"}})"},
      {Kind::Chart, R"({"mark":"bar","position":{"type":"jitter"}})",
       R"(missing field `axis`: a jitter names the axis it spreads the marks along, one of [x, y, both], as {"type": "jitter", "axis": "x"} at line 1 column 43)"},
      {Kind::Chart, "{\"mark\":\"bar\",\n\"facet\":{\"field\":1}}", "invalid type: integer `1`, expected a string at line 2 column 18"},
      {Kind::Chart, R"({"mark":"bar",})", "trailing comma at line 1 column 15"},
      {Kind::Chart, R"({"mark":"bar","x":[1,2,]})", "trailing comma at line 1 column 24"},
      {Kind::Chart, R"({"mark":"bar","x":NaN})", "expected value at line 1 column 19"},
      {Kind::Chart, R"({"mark":"bar","x":-Infinity})", "invalid number at line 1 column 20"},
      {Kind::Transforms, "[]", "[]"},
      {Kind::Transforms, "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {Kind::Transforms, "{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {Kind::Transforms, "[] []", "trailing characters at line 1 column 4"},
  });
}

// Finds the exact limit from both sides, using `sort` because it takes free JSON and so accepts
// arrays nested to any depth the reader allows.
TEST(ChartDocument, NestingBudget) {
  // 127 levels read; the 128th fails.
  auto nested = [](int depth) {
    // This prefix is 52 characters long and leaves three objects open. The column expected for the
    // failing case depends on that length, so an edit here moves it.
    std::string s = R"({"mark":"point","encoding":{"x":{"field":"a","sort":)";
    std::string inner;
    for (int i = 0; i < depth; ++i) inner += '[';
    for (int i = 0; i < depth; ++i) inner += ']';
    // The three braces close the channel, the encoding and the chart, in that order, so the text
    // is well formed and depth is the only thing that can make it fail.
    return s + inner + "}}}";
  };
  // the chart, encoding and channel objects take three levels
  EXPECT_EQ(outcome(Kind::Chart, nested(124)).substr(0, 1), "{");
  // Three objects and 125 arrays make 128 levels. The error falls on the bracket that goes over
  // the limit, the 125th one, at column 52 + 125 = 177. With 124 arrays the total is 127, and the
  // result begins with the brace of a written chart.
  EXPECT_EQ(outcome(Kind::Chart, nested(125)), "recursion limit exceeded at line 1 column 177");
  // skipped values use no budget
  std::string deep = R"({"mark":"point","zzz":)" + std::string(300, '[') + std::string(300, ']') + "}";
  // The 300 arrays sit under a key the chart does not read. They go far past the limit that
  // stopped 125 arrays under `sort`, yet the chart is read and written as if the key were not
  // there.
  EXPECT_EQ(outcome(Kind::Chart, deep), kDefaultPoint);
}

}  // namespace
