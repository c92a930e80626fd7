// The configuration records as the render stages use them: built in code, compared with what
// the reader gives, visited by kind. (Every reading rule and message is checked from pytest.)
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "spec/chart_config.hpp"

namespace {

using namespace tvx::spec;

// EXPECT is used because a fatal assertion cannot be placed in a function that returns a value. On
// failure the caller gets a default configuration, so the test goes on without unwrapping an
// error.
ChartConfig read_ok(std::string_view text) {
  auto r = read_chart_config(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r).value() : ChartConfig{};
}

TEST(ChartConfig, AbsentTextGivesTheEmptyConfiguration) {
  // Absent text and an empty object both give the default configuration; neither is an error.
  auto r = chart_config_from_json(std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), ChartConfig{});
  EXPECT_EQ(read_ok("{}"), ChartConfig{});
}

TEST(ChartConfig, RecordsEqualTheirCodeForm) {
  // The text mixes two spellings of an entry: an object with a "type", and a list whose first item
  // names the kind. Both must yield the same records as those built by hand below.
  const ChartConfig got = read_ok(
      R"({"axis_y": {"tick_values": [1, 2], "label_format_raw": ".1f"}, "padding": [1, 2],)"
      R"( "annotations": [{"type": "callout", "x": {"px": 4}, "y": 2, "text": "t", "text_y": {"norm": 0.5}},)"
      R"( ["span", "y", 0, 1]],)"
      R"( "structural": [{"type": "inset", "svg": "<svg/>", "bounds": [0, 0, 10, 20], "connect_to": [3, 4]},)"
      R"( {"type": "break_axis", "axis": "x", "gaps": [[1, 2]]}]})");

  ChartConfig want;
  want.axis_y.emplace();
  // A bare number is read as a data coordinate with its second member unset, while {"px": 4} and
  // {"norm": 0.5} select the other coordinate kinds.
  want.axis_y->tick_values = std::vector<CoordValue::Data>{{1, std::nullopt}, {2, std::nullopt}};
  want.axis_y->label_format_raw = ".1f";
  // Two numbers fill the first two members and leave the other three unset, not zero.
  want.padding = PaddingConfigSpec{1.0, 2.0, std::nullopt, std::nullopt, std::nullopt};
  AnnotationSpec::Callout callout;
  callout.x = CoordValue::Pixel{4};
  callout.y = CoordValue::Data{2, std::nullopt};
  callout.text = "t";
  callout.text_y = CoordValue::Norm{0.5};
  want.annotations.emplace_back(callout);
  AnnotationSpec::Span span;
  span.axis = "y";
  span.start = CoordValue::Data{0, std::nullopt};
  span.end = CoordValue::Data{1, std::nullopt};
  want.annotations.emplace_back(span);
  InsetSpec inset;
  inset.svg = "<svg/>";
  inset.bounds = {0, 0, 10, 20};
  inset.connect_to = std::pair(CoordValue::Data{3, std::nullopt}, CoordValue::Data{4, std::nullopt});
  want.structural.emplace_back(inset);
  want.structural.emplace_back(BreakAxisSpec{"x", {{{1, std::nullopt}, {2, std::nullopt}}}});
  EXPECT_EQ(got, want);
}

TEST(ChartConfig, KindsAreVisited) {
  // List entries are read by position: after the kind come x, y and then the text or image source.
  const ChartConfig c = read_ok(
      R"({"annotations": [["text", 1, {"norm": 0.5}, "a"], ["image", {"px": 2}, 0, "s"]],)"
      R"( "structural": [["secondary_y", "b"]]})");
  std::string kinds;
  for (const AnnotationSpec& a : c.annotations) {
    kinds += std::visit(
        [](const auto& k) -> std::string {
          using K = std::decay_t<decltype(k)>;
          // The visitor receives a const reference, so the type is decayed first; otherwise it
          // would not match the plain record types.
          if constexpr (std::is_same_v<K, AnnotationSpec::Text>) return "text:" + k.text;
          if constexpr (std::is_same_v<K, AnnotationSpec::Image>) return "image:" + k.src;
          return "other";
        },
        a);
    kinds += ' ';
  }
  EXPECT_EQ(kinds, "text:a image:s ");
  // Checked before std::get, which throws when the variant holds another kind.
  ASSERT_NE(std::get_if<AnnotationSpec::Text>(&c.annotations[0]), nullptr);
  EXPECT_EQ(std::get<AnnotationSpec::Text>(c.annotations[0]).y, CoordValue(CoordValue::Norm{0.5}));
  EXPECT_TRUE(std::holds_alternative<CoordValue::Pixel>(std::get<AnnotationSpec::Image>(c.annotations[1]).x));
  const auto* sy = std::get_if<SecondaryYSpec>(&c.structural[0]);
  ASSERT_NE(sy, nullptr);
  EXPECT_EQ(sy->field, "b");
  // The entry gives a field and no mark, so this is the default.
  EXPECT_EQ(sy->mark, "line");
}

TEST(ChartConfig, ErrorTextNamesTheArgument) {
  auto r = read_chart_config(R"({"legend": {"columns": -1}})");
  ASSERT_FALSE(r.ok());
  // The message gives the full path to the nested setting, then the rule and the value found.
  EXPECT_EQ(r.error(), "chart_config.legend.columns: expected a whole number, 0 or more; got -1");
}

}  // namespace
