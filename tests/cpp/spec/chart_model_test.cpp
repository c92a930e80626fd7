// Equality, copying, merging of channel specifications and the non-finite check.
#include <gtest/gtest.h>

// Records are built with partial aggregate initialisers; the rest keeps its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>
#include <functional>
#include <limits>

#include "chart_test_util.hpp"

namespace {

using namespace tvx::spec;

// Exercises chart specification values in memory: equality and copying, then filling the unset
// members of one encoding from another, then the search for NaN and infinite numbers. Small charts
// are built by hand, and JSON text is read where the way a number or a map was written matters.
// The merge cases reuse one target and one source, so a block may depend on what an earlier one
// left in source.
EncodingSpec enc(std::string field) {
  EncodingSpec e;
  e.field = std::move(field);
  return e;
}

TEST(ChartEquality, FieldRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ChartSpec a;
  a.title = TitleSpec{"t"};
  // Equality looks inside the optional title, so a single NaN there makes the whole chart unequal,
  // to its copy as well.
  a.title->offset = nan;
  EXPECT_FALSE(a == a);  // NaN is unequal to itself
  const ChartSpec copy = a;
  EXPECT_FALSE(copy == a);

  ChartSpec z1, z2;
  // Numbers compare as doubles, not bit by bit: 0.0 and -0.0 differ in the sign bit and are still
  // equal.
  z1.position = position::Dodge{std::nullopt, 0.0};
  z2.position = position::Dodge{std::nullopt, -0.0};
  EXPECT_TRUE(z1 == z2);

  ChartSpec absent, empty;
  // A list that is present but empty is a different value from no list; tooltip_fields and the
  // empty axis map of x4 below follow the same rule.
  empty.layers = std::vector<Layer>{};
  EXPECT_FALSE(absent == empty);
  Encoding e1, e2;
  e2.tooltip_fields = std::vector<EncodingSpec>{};
  EXPECT_FALSE(e1 == e2);

  // axis maps compare by key, whatever the written order; 5 and 5.0 differ
  auto x1 = encoding_spec_from_json_str(R"({"field":"a","axis":{"b":1,"a":5}})");
  auto x2 = encoding_spec_from_json_str(R"({"field":"a","axis":{"a":5,"b":1}})");
  auto x3 = encoding_spec_from_json_str(R"({"field":"a","axis":{"a":5.0,"b":1}})");
  auto x4 = encoding_spec_from_json_str(R"({"field":"a","axis":{}})");
  auto x5 = encoding_spec_from_json_str(R"({"field":"a"})");
  ASSERT_TRUE(x1.ok() && x2.ok() && x3.ok() && x4.ok() && x5.ok());
  EXPECT_TRUE(x1.value() == x2.value());
  EXPECT_FALSE(x1.value() == x3.value());
  EXPECT_FALSE(x4.value() == x5.value());
  EXPECT_FALSE(enc("a") == enc("A"));

  // the three number kinds are kept apart
  EXPECT_FALSE(JsonValue(std::uint64_t{1}) == JsonValue(1.0));
  EXPECT_FALSE(JsonValue(std::uint64_t{1}) == JsonValue(std::int64_t{1}));
  EXPECT_TRUE(JsonValue(std::int64_t{-1}) == JsonValue(std::int64_t{-1}));
  // a repeated key inside a value keeps its last value
  auto v = json_value_from_json_str(R"({"k":1,"k":[2]})");
  ASSERT_TRUE(v.ok());
  // The 2 in the text is read as the unsigned kind, so the expected value must hold std::uint64_t;
  // a signed 2 would compare unequal.
  EXPECT_TRUE(v.value() == JsonValue(JsonObject{{"k", JsonValue(JsonArray{JsonValue(std::uint64_t{2})})}}));

  // lists differ by order, layers by mark_style
  ChartSpec l1, l2;
  l1.layers = std::vector<Layer>{Layer{}, Layer{}};
  l2.layers = l1.layers;
  EXPECT_TRUE(l1 == l2);
  (*l2.layers)[1].mark_style = MarkKwargsSpec{};
  EXPECT_FALSE(l1 == l2);

  // a copy is independent
  ChartSpec c;
  c.encoding.x = enc("a");
  ChartSpec d = c;
  d.encoding.x->field = "b";
  EXPECT_EQ(c.encoding.x->field, "a");
}

TEST(ChannelMerge, Cases) {
  EncodingSlot target, source;
  merge_encoding_spec(target, source);
  EXPECT_FALSE(target.has_value());

  source = enc("a");
  source->sort = JsonValue(std::string("ascending"));
  source->stack = "zero";
  // An empty target takes the whole source, with sort and stack, which a merge into a set target
  // leaves out.
  merge_encoding_spec(target, source);
  ASSERT_TRUE(target.has_value());
  EXPECT_TRUE(*target == *source);
  target->field = "changed";
  EXPECT_EQ(source->field, "a");

  // same field: scale, title, scheme, type, axis, legend, format, format_type are filled;
  // sort, stack, condition and impute are not
  target = enc("a");
  source = enc("a");
  source->type = FieldType::Nominal;
  source->scale = scale::Sqrt{};
  source->title = "T";
  source->scheme = "s";
  source->axis = AxisSpec{{{"k", JsonValue(true)}}};
  source->legend = LegendSpec{};
  source->format = "f";
  source->format_type = "number";
  source->sort = JsonValue(std::string("x"));
  source->stack = "zero";
  source->condition = JsonValue(false);
  source->impute = JsonValue(JsonObject{});
  merge_encoding_spec(target, source);
  // Starting from the full source and clearing the four unmerged members catches both a member
  // that was not filled and one that was filled by mistake.
  EncodingSpec want = *source;
  want.sort.reset();
  want.stack.reset();
  want.condition.reset();
  want.impute.reset();
  EXPECT_TRUE(*target == want);
  const EncodingSpec once = *target;
  merge_encoding_spec(target, source);
  EXPECT_TRUE(*target == once);

  // a set target field is kept, an empty axis map included
  target = enc("a");
  target->type = FieldType::Ordinal;
  // source still holds Nominal and an axis with the key k from the block above, so either of them
  // showing up in target would mean an overwrite.
  target->axis = AxisSpec{};
  merge_encoding_spec(target, source);
  EXPECT_EQ(target->type, FieldType::Ordinal);
  EXPECT_TRUE(target->axis->entries.empty());

  // another field (case-sensitive): nothing changes
  target = enc("A");
  merge_encoding_spec(target, source);
  EXPECT_TRUE(*target == enc("A"));

  // source empty: nothing changes
  target = enc("a");
  merge_encoding_spec(target, std::nullopt);
  EXPECT_TRUE(*target == enc("a"));

  // the channel set: position slots left out for a layer with its own data
  Encoding layer, chart;
  chart.x = enc("x");
  chart.color = enc("c");
  chart.tooltip_fields = std::vector<EncodingSpec>{enc("t")};
  // With true, color still comes over while x and tooltip_fields stay unset; the second call, with
  // false, then fills x in the same layer.
  merge_encoding(layer, chart, true);
  EXPECT_FALSE(layer.x.has_value());
  EXPECT_TRUE(layer.color.has_value());
  EXPECT_FALSE(layer.tooltip_fields.has_value());
  merge_encoding(layer, chart, false);
  EXPECT_TRUE(layer.x.has_value());
}

// Each row puts one bad number into a fresh chart and gives the path expected for it. A list of
// records adds an index to the path, as in layers[1], but a list of plain numbers is named as a
// whole: {0, nan} gives encoding.y.scale.domain, not domain[1].
TEST(ChartNonFinite, NamesTheMember) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ChartSpec c;
  EXPECT_FALSE(first_non_finite_member(c).has_value());
  struct Row {
    std::function<void(ChartSpec&)> set;
    const char* name;
  };
  const Row rows[] = {
      {[&](ChartSpec& s) { s.title = TitleSpec{"t", {}, {}, {}, inf}; }, "title.font_size"},
      {[&](ChartSpec& s) {
         s.encoding.y = enc("a");
         s.encoding.y->scale = scale::Linear{ScaleCommon{std::vector<double>{0, nan}}};
       },
       "encoding.y.scale.domain"},
      {[&](ChartSpec& s) {
         s.encoding.tooltip_fields = std::vector<EncodingSpec>{enc("a"), enc("b")};
         (*s.encoding.tooltip_fields)[1].sort = JsonValue(JsonArray{JsonValue(-inf)});
       },
       "encoding.tooltip_fields[1].sort"},
      {[&](ChartSpec& s) { s.coord = coord::Polar{ThetaAxis::X, nan}; }, "coord.start_angle"},
      {[&](ChartSpec& s) { s.coord = coord::Cartesian{std::make_pair(coord_value::Data{0.0, std::nullopt}, coord_value::Data{inf, std::nullopt})}; }, "coord.x_domain"},
      {[&](ChartSpec& s) { s.position = position::Jitter{JitterAxis::X, inf}; }, "position.width"},
      {[&](ChartSpec& s) { s.facet = FacetSpec{"f", {}, facet_mode::Wrap{1}, nan}; }, "facet.spacing"},
      {[&](ChartSpec& s) {
         s.mark_style = MarkKwargsSpec{};
         s.mark_style->stroke_dash = std::vector<double>{1, inf};
       },
       "mark_style.stroke_dash"},
      {[&](ChartSpec& s) {
         Layer l;
         l.position = position::Dodge{std::nullopt, nan};
         // The first layer is all defaults, so the search has to go past index 0 and report 1.
         s.layers = std::vector<Layer>{Layer{}, l};
       },
       "layers[1].position.padding"},
      {[&](ChartSpec& s) {
         s.conditionals = {ConditionalEncoding{"s", Channel::X, encoding_value::Opacity{1}, encoding_value::Size{inf}}};
       },
       "conditionals[0].if_not.value"},
      {[&](ChartSpec& s) {
         s.selections = {selection::Interval{"s", {}, {}, false, false, SelectionMarkStyle{{}, {}, 1, nan, 1}}};
       },
       "selections[0].mark.stroke_opacity"},
      {[&](ChartSpec& s) { s.params = {ParameterSpec{"p", ParameterKind::Variable, {}, JsonValue(nan)}}; },
       "params[0].bind"},
      {[&](ChartSpec& s) {
         s.encoding.x = enc("a");
         // For axis the path goes down to the key of the map, whereas sort and bind above stop at
         // the name of the member.
         s.encoding.x->axis = AxisSpec{{{"labelAngle", JsonValue(inf)}}};
       },
       "encoding.x.axis.labelAngle"},
  };
  for (const auto& row : rows) {
    ChartSpec s;
    row.set(s);
    // value_or turns a missed number into a readable mismatch instead of an access to an empty
    // optional.
    EXPECT_EQ(first_non_finite_member(s).value_or("<none>"), row.name);
  }
}

TEST(ChartNonFinite, WrittenAsNullAndRefused) {
  ChartSpec s;
  // JSON has no NaN, so the writer puts null, and the reader refuses null where a number is
  // required. A chart with such a number can be written but not read back.
  s.coord = coord::Polar{ThetaAxis::X, std::numeric_limits<double>::quiet_NaN()};
  const std::string text = to_json(s);
  EXPECT_NE(text.find(R"("start_angle":null)"), std::string::npos);
  auto back = chart_spec_from_json_str(text);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().message, "invalid type: null, expected f64");
}

}  // namespace
