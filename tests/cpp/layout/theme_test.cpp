/*
 * Checks the default theme and how apply_theme_overrides lays a ThemeOverridesSpec over it. An
 * empty spec yields the defaults; otherwise the set fields are taken in the order of the key
 * table, which settles both which of two keys for one target wins and which bad value is reported.
 * The result holds either a complete ThemeInputs or one error message, and the messages are
 * compared in full.
 */
#include <gtest/gtest.h>

#include "layout/theme_overrides.hpp"

using namespace tvx::layout;

TEST(ThemeDefaults, Values) {
  ThemeInputs t = ThemeInputs::default_theme();
  EXPECT_EQ(t.legend_orient, LegendOrient::Right);
  EXPECT_EQ(t.title_anchor, TextAnchor::Start);
  EXPECT_FALSE(t.legend_direction);
  EXPECT_FALSE(t.legend_columns);
  EXPECT_TRUE(t.grid);
  EXPECT_FALSE(t.minor);
  EXPECT_TRUE(t.axis_line);
  EXPECT_EQ(t.cull_threshold, 8u);
  // This dash is a plain list with a default pattern, while the two grid dashes below are optional
  // and start unset.
  EXPECT_EQ(t.reference_line_dash, (std::vector<double>{4.0, 4.0}));
  EXPECT_FALSE(t.grid_dash);
  EXPECT_FALSE(t.minor_grid_dash);
  EXPECT_EQ(t.padding, 16.0);
  EXPECT_EQ(t.font_size, 11.0);
  EXPECT_EQ(t.title_font_weight, "600");
  EXPECT_EQ(t.mark_color, (Color{0x25, 0x63, 0xeb, 255}));
  EXPECT_EQ(t.background_color, (Color{0xfa, 0xf7, 0xf2, 255}));
  EXPECT_EQ(t.size_range, (std::pair<double, double>{4.0, 36.0}));
  EXPECT_EQ(t.opacity_range, (std::pair<double, double>{0.1, 1.0}));
  EXPECT_EQ(kThemeOverrideKeys.front(), "mark_color");
  EXPECT_EQ(kThemeOverrideKeys.back(), "cull_threshold");
}

TEST(ThemeOverrides, EmptyGivesDefault) {
  auto r = apply_theme_overrides({});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value() == ThemeInputs::default_theme());
}

TEST(ThemeOverrides, LaterKeyWins) {
  ThemeOverridesSpec s;
  // Both keys write the same grid width. A struct does not remember the order of assignment, so
  // the 3 wins by its key's place in the table.
  s.grid_width = 2;
  s.major_grid_width = 3;
  s.background_color = "black";
  s.background = "white";
  s.grid_dash = std::vector<double>{1};
  // An empty list still overrides: it replaces the {1} from grid_dash instead of counting as not
  // given.
  s.major_grid_dash = std::vector<double>{};
  s.reference_line_dash = std::vector<double>{};
  // Colour names are trimmed and matched without regard to case, giving 70, 130, 180.
  s.mark_color = "  SteelBlue ";
  s.legend_orient = "bottom";
  s.legend_direction = "horizontal";
  s.color_scheme = "viridis";
  s.cull_threshold = 4294967295u;
  auto r = apply_theme_overrides(s);
  ASSERT_TRUE(r.ok()) << r.error();
  const ThemeInputs& t = r.value();
  EXPECT_EQ(t.grid_width, 3);
  EXPECT_EQ(t.background_color, (Color{255, 255, 255, 255}));
  ASSERT_TRUE(t.grid_dash);
  EXPECT_TRUE(t.grid_dash->empty());
  EXPECT_TRUE(t.reference_line_dash.empty());
  EXPECT_EQ(t.mark_color, (Color{70, 130, 180, 255}));
  EXPECT_EQ(t.legend_orient, LegendOrient::Bottom);
  EXPECT_EQ(t.legend_direction, LegendDirection::Horizontal);
  EXPECT_EQ(t.color_scheme, "viridis");
  EXPECT_EQ(t.cull_threshold, 4294967295u);
  // Without major_grid_width the earlier key takes effect on its own.
  ThemeOverridesSpec only;
  only.grid_width = 2;
  EXPECT_EQ(apply_theme_overrides(only).value().grid_width, 2);
}

TEST(ThemeOverrides, Messages) {
  const std::string cont =
      "viridis, plasma, magma, inferno, cividis, blues, rdbu, reds, greens, oranges, purples, "
      "cool_blue, warm_ochre, blue_to_red, night_blue, electric_lime, cyan_to_amber, signal_blue, "
      "ember_orange, blue_to_violet";
  struct Case {
    ThemeOverridesSpec spec;
    std::string message;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh spec, so a setter's fields cannot leak into the next case.
  auto add = [&](auto set, std::string msg) {
    ThemeOverridesSpec s;
    set(s);
    cases.push_back({s, msg});
  };
  // The message quotes the colour after trimming. Enum values are not trimmed: ' left' below is
  // refused with its space kept.
  add([](auto& s) { s.mark_color = " nocolor "; },
      "mark_color: invalid color string: 'nocolor' (expected one of the 148 CSS color names or #rgb / #rgba / "
      "#rrggbb / #rrggbbaa; functional forms such as rgb(...) are not read)");
  add([](auto& s) { s.title_anchor = "Middle"; },
      "title_anchor must be one of 'start'|'left'|'middle'|'center'|'end'|'right', got 'Middle' (closest: "
      "'middle')");
  add([](auto& s) { s.color_scheme = "rainbow"; },
      "color_scheme: unknown scheme 'rainbow'; a colour scheme is a palette of categories (okabe_ito, tableau10, "
      "set1, set2, paired, pastel, dark2, paper_ink, slate_citrus, arctic_signal) or a continuous scheme (" +
          cont + ")");
  // paper_ink is a valid color_scheme, being a palette of categories, but this key accepts
  // continuous schemes only.
  add([](auto& s) { s.sequential_scheme = "paper_ink"; },
      "sequential_scheme: unknown continuous scheme 'paper_ink'; it is one of " + cont);
  add([](auto& s) { s.diverging_scheme = "x"; }, "diverging_scheme: unknown continuous scheme 'x'; it is one of " + cont);
  add([](auto& s) { s.legend_orient = " left"; },
      "legend_orient must be one of 'left'|'right'|'top'|'bottom', got ' left' (closest: 'left')");
  // No accepted value is close enough to 'up', so the message ends without a "closest" hint.
  add([](auto& s) { s.legend_direction = "up"; },
      "legend_direction must be one of 'horizontal'|'vertical', got 'up'");
  // Table order decides: mark_color comes before title_anchor.
  add([](auto& s) {
        // The later key is set first on purpose, and only the first failure in table order is
        // reported.
        s.title_anchor = "bad";
        s.mark_color = "bad";
      },
      "mark_color: invalid color string: 'bad' (expected one of the 148 CSS color names or #rgb / #rgba / "
      "#rrggbb / #rrggbbaa; functional forms such as rgb(...) are not read)");
  for (const auto& c : cases) {
    auto r = apply_theme_overrides(c.spec);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
}
