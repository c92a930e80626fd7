// Seeded random charts over every record kind: reading what was written gives an equal
// chart, writing twice gives the same bytes, and the layers and lists of member records
// round-trip on their own.
#include <gtest/gtest.h>

// Records are built with partial aggregate initialisers; the rest keeps its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>
#include <cstring>

#include "base/rng.hpp"
#include "chart_gen.hpp"
#include "chart_test_util.hpp"

namespace {

using namespace tvx::spec;
using Gen = tvx::spec::testing::ChartGen;

// Sends specification values through their JSON writers and readers and compares what comes back,
// both as values and as text. Whole charts come first, then single records through their own
// readers, and last fixed pairs of texts in which an array stands for an object. Each seed gets
// its own generator, so a failing case can be rerun from the seed alone. The ASSERT checks guard
// the calls to value(), which need a successful read.
TEST(ChartRoundTrip, RandomCharts) {
  ASSERT_TRUE(vec_transform_spec_from_json_str(R"([{"type":"identity"}])").ok());
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    Gen g(seed);
    const ChartSpec c = g.chart();
    // A non-finite number would be written as null and refused on reading, so this check tells a
    // bad generated chart apart from a fault in the reader or writer.
    ASSERT_FALSE(first_non_finite_member(c).has_value()) << "seed " << seed;
    const std::string text = to_json(c);
    auto back = chart_spec_from_json_str(text);
    ASSERT_TRUE(back.ok()) << "seed " << seed << ": " << tvx::json::display(back.error()) << "\n" << text;
    EXPECT_TRUE(back.value() == c) << "seed " << seed << "\n" << text;
    // Comparing the text as well catches what equality cannot see: a -0.0 that came back as 0.0 is
    // an equal value but is written differently.
    EXPECT_EQ(to_json(back.value()), text) << "seed " << seed;
    EXPECT_EQ(to_json(c), text);
    const ChartSpec copy = c;  // copies are independent and equal
    EXPECT_TRUE(copy == c);
    if (c.layers) {
      for (const auto& l : *c.layers) {
        // Layers also have a reader and writer of their own, and these must agree outside the
        // chart that holds the layer.
        auto lb = layer_from_json_str(layer_to_json(l));
        ASSERT_TRUE(lb.ok()) << tvx::json::display(lb.error());
        EXPECT_TRUE(lb.value() == l);
      }
    }
  }
}

TEST(ChartRoundTrip, MemberRecordsOnTheirOwn) {
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    // All four records of a seed come from this one generator, so repeating a failure needs the
    // same seed and the same order of draws.
    Gen g(seed);
    const ScaleSpec s = g.scale();
    auto sb = scale_spec_from_json_str(scale_spec_to_json(s));
    ASSERT_TRUE(sb.ok()) << tvx::json::display(sb.error()) << " " << scale_spec_to_json(s);
    EXPECT_TRUE(sb.value() == s) << scale_spec_to_json(s);
    const CoordKind k = g.coord();
    auto kb = coord_kind_from_json_str(coord_kind_to_json(k));
    ASSERT_TRUE(kb.ok());
    EXPECT_TRUE(kb.value() == k);
    const PositionAdjust p = g.position();
    auto pb = position_adjust_from_json_str(position_adjust_to_json(p));
    ASSERT_TRUE(pb.ok());
    EXPECT_TRUE(pb.value() == p);
    const EncodingSpec e = g.enc();
    auto eb = encoding_spec_from_json_str(encoding_spec_to_json(e));
    ASSERT_TRUE(eb.ok()) << tvx::json::display(eb.error());
    EXPECT_TRUE(eb.value() == e) << encoding_spec_to_json(e);
  }
}

// The array form of each record reads to the same value as its object form.
TEST(ChartRoundTrip, ArrayFormMatchesObjectForm) {
  using tvx::spec::testing::Kind;
  using tvx::spec::testing::outcome;
  struct Pair {
    Kind kind;
    const char* object;
    const char* array;
  };
  // In the array form a member is known by its position, null stands for an absent one, and a
  // tagged record starts with its tag: ["polar","y",1] is kind, theta, start_angle. Members at the
  // end may be left out, as in ["c"] for an encoding with only a field, and both forms can be
  // mixed, as the Encoding row shows.
  const Pair pairs[] = {
      {Kind::Chart, R"({"data":{"kind":"named","name":"s"},"mark":"bar","axis_y":true,"chart_description":"d"})",
       R"([["named","s"],"bar",{},[],null,null,null,null,null,null,null,true,[],[],[],"d"])"},
      {Kind::Layer, R"({"mark":"arc","data_source":"x","name":"n"})", R"(["arc",[],[],null,"x",null,null,"n"])"},
      {Kind::EncodingSpec, R"({"field":"a","type":"ordinal","title":"t","formatType":"time"})",
       R"(["a","ordinal",null,"t",null,null,null,null,null,null,null,null,"time"])"},
      {Kind::Encoding, R"({"y":{"field":"b"},"tooltip_fields":[{"field":"c"}]})",
       R"([null,{"field":"b"},null,null,null,null,null,null,null,null,[["c"]]])"},
      {Kind::Title, R"({"text":"A","subtitle":"B","offset":8})", R"(["A","B",null,8])"},
      {Kind::MarkStyle, R"({"size":4,"fill":"red"})", R"([4,null,"red"])"},
      {Kind::Facet, R"({"field":"f","mode":{"kind":"grid","nrows":1,"ncols":2},"spacing":3})",
       R"(["f",null,["grid",1,2],3])"},
      {Kind::Coord, R"({"kind":"polar","theta":"y","start_angle":1})", R"(["polar","y",1])"},
      {Kind::Position, R"({"type":"stack","by":"g","offset":"center"})", R"(["stack","g","center"])"},
      {Kind::Scale, R"({"type":"point","domain":["a"],"padding":0.2})", R"(["point",["a"],0.2])"},
      {Kind::DataRef, R"({"kind":"named","name":"s"})", R"(["named","s"])"},
      {Kind::Params, R"([{"name":"p","kind":"interval","value":[1]}])", R"([["p","interval",[1]]])"},
      {Kind::Conditionals,
       R"([{"selection_name":"s","channel":"size","if_selected":{"kind":"size","value":3},"if_not":{"kind":"field","name":"f"}}])",
       R"([["s","size",["size",3],["field","f"]]])"},
      {Kind::Selections,
       R"([{"type":"interval","name":"s","fields":["a"],"encodings":null,"translate":false,"zoom":true,"mark":null,"resolve":"intersect"}])",
       R"([["interval","s",["a"],null,false,true,null,"intersect"]])"},
  };
  for (const auto& p : pairs) {
    const std::string a = outcome(p.kind, p.object);
    // outcome also returns error texts, and two equal errors would pass the comparison below; a
    // first character of { or [ shows that the object form was really read.
    EXPECT_EQ(a.substr(0, 1) == "{" || a.substr(0, 1) == "[", true) << a;
    EXPECT_EQ(outcome(p.kind, p.array), a) << p.array;
  }
}

}  // namespace
