/*
 * Checks reading a theme from JSON text, from parsing through to the finished ThemeInputs. Absent
 * text, an empty object and null fields leave the defaults in place, and given keys are laid over
 * them. Failures come back as an error string whose exact wording and column are pinned. Problems
 * of syntax, type or field name start with "theme: ", while a refused value starts with "theme."
 * and the key.
 */
#include <gtest/gtest.h>

#include "layout/theme_overrides.hpp"

using namespace tvx::layout;

TEST(ThemeJson, ReadsAndOverlays) {
  EXPECT_TRUE(theme_inputs_from_json(std::nullopt).value() == ThemeInputs::default_theme());
  EXPECT_TRUE(theme_inputs_from_json("{}").value() == ThemeInputs::default_theme());
  EXPECT_TRUE(theme_inputs_from_json(" {\"grid\": null} ").value() == ThemeInputs::default_theme());
  // Two pairs of keys share a target here, and the winning key of each pair comes first in the
  // text. Precedence therefore does not follow text order: background beats background_color, and
  // major_grid_width 2 beats grid_width 1.
  auto r = theme_inputs_from_json(
      "{\"background\": \"white\", \"background_color\": \"black\", \"major_grid_width\": 2, "
      "\"grid_width\": 1, \"font_size\": 12, \"font_weight\": \"600\", \"grid_dash\": [], "
      "\"cull_threshold\": 4294967295, \"font_family\": \"Caf\\u00e9 Sans\", \"minor\": true}");
  ASSERT_TRUE(r.ok()) << r.error();
  const ThemeInputs& t = r.value();
  EXPECT_EQ(t.background_color, (Color{255, 255, 255, 255}));
  EXPECT_EQ(t.grid_width, 2);
  EXPECT_EQ(t.font_size, 12);
  EXPECT_EQ(t.font_weight, "600");
  // An empty list is a given value, distinct from an absent key, which would leave grid_dash
  // unset.
  EXPECT_TRUE(t.grid_dash && t.grid_dash->empty());
  EXPECT_EQ(t.cull_threshold, 4294967295u);
  EXPECT_EQ(t.font_family, "Caf\xC3\xA9 Sans");
  EXPECT_TRUE(t.minor);
}

// For a wrong type the column is that of the value's last character: in the first case 600 fills
// columns 17 to 19. A duplicate is reported at the closing quote of the second key, before its
// value is read.
TEST(ThemeJson, ReadingErrors) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"{\"font_weight\": 600}", "theme: invalid type: integer `600`, expected a string at line 1 column 19"},
      {"{\"font_size\": true}", "theme: invalid type: boolean `true`, expected f64 at line 1 column 18"},
      {"{\"grid\": 0}", "theme: invalid type: integer `0`, expected a boolean at line 1 column 10"},
      {"{\"cull_threshold\": 8.0}", "theme: invalid type: floating point `8.0`, expected u32 at line 1 column 22"},
      {"{\"cull_threshold\": -1}", "theme: invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {"{\"cull_threshold\": 4294967296}",
       "theme: invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {"{\"font_size\": NaN}", "theme: expected value at line 1 column 15"},
      {"{\"grid\": true, \"grid\": false}", "theme: duplicate field `grid` at line 1 column 21"},
      {"5", "theme: invalid type: integer `5`, expected struct ThemeOverridesSpec at line 1 column 1"},
      {"[]", "theme: invalid length 0, expected struct ThemeOverridesSpec with 57 elements at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = theme_inputs_from_json(c.json);
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.message) << c.json;
  }
  // Unknown keys list all 57 names in table order.
  auto r = theme_inputs_from_json("{\"markColor\": \"red\"}");
  ASSERT_FALSE(r.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.error().rfind("theme: unknown field `markColor`, expected one of `mark_color`, "
                            "`background_color`, `background`, ", 0),
            0u)
      << r.error();
  EXPECT_NE(r.error().find("`row_padding`, `cull_threshold` at line 1 column 12"), std::string::npos)
      << r.error();
  // Reading errors come before validation errors; validation follows table order.
  EXPECT_EQ(theme_inputs_from_json("{\"title_anchor\": \"bad\", \"font_size\": \"x\"}").error(),
            "theme: invalid type: string \"x\", expected f64 at line 1 column 40");
  // Matching is case-sensitive, and the message offers the nearest accepted spelling.
  EXPECT_EQ(theme_inputs_from_json("{\"title_anchor\": \"Middle\"}").error(),
            "theme.title_anchor must be one of 'start'|'left'|'middle'|'center'|'end'|'right', got 'Middle' (closest: 'middle')");
}
