// The shared field writers: member order, left-out defaults and non-finite numbers.
#include <gtest/gtest.h>

// Records are built with partial aggregate initialisers; the rest keeps its defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>
#include <limits>

#include "spec/chart_field_writers.hpp"

namespace {

using namespace tvx::spec;
namespace json = tvx::json;

template <class F>
std::string object(F body) {
  std::string out;
  json::ObjectWriter w(out);
  body(w);
  w.end();
  return out;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(ChartFieldWriters, Styles) {
  ShapeStyle s;
  s.stroke_width = 2;
  EXPECT_EQ(object([&](auto& w) { serialize_field_style(w, s); }),
            R"({"style":{"fill":null,"stroke":null,"stroke_width":2.0,"opacity":1.0,"stroke_dash":null}})");
  s.fill = Color{1, 2, 3, 4};
  s.stroke_dash = std::vector<double>{1, kNaN};
  s.stroke_opacity = 1 + std::ldexp(1.0, -53);
  s.fill_opacity = 0.999;
  s.angle = -0.0;
  EXPECT_EQ(object([&](auto& w) { serialize_field_style(w, s); }),
            R"({"style":{"fill":{"r":1,"g":2,"b":3,"a":4},"stroke":null,"stroke_width":2.0,"opacity":1.0,)"
            R"("stroke_dash":[1.0,null],"fill_opacity":0.999}})");
  s.stroke_opacity = kNaN;
  s.angle = kNaN;
  EXPECT_EQ(object([&](auto& w) { serialize_field_style(w, s); }),
            R"({"style":{"fill":{"r":1,"g":2,"b":3,"a":4},"stroke":null,"stroke_width":2.0,"opacity":1.0,)"
            R"("stroke_dash":[1.0,null],"stroke_opacity":null,"fill_opacity":0.999,"angle":null}})");

  LineStyle l;
  l.color = Color{0, 0, 0, 255};
  EXPECT_EQ(object([&](auto& w) { serialize_field_line_style(w, l); }),
            R"({"style":{"color":{"r":0,"g":0,"b":0,"a":255},"width":1.0,"opacity":1.0,"dash":null,)"
            R"("stroke_cap":null,"stroke_join":null}})");
  l.stroke_cap = 2;
  l.stroke_join = 0;
  l.stroke_opacity = 0.5;
  l.dash = std::vector<double>{};
  EXPECT_EQ(object([&](auto& w) { serialize_field_line_style(w, l); }),
            R"({"style":{"color":{"r":0,"g":0,"b":0,"a":255},"width":1.0,"opacity":1.0,"dash":[],)"
            R"("stroke_cap":"square","stroke_join":"miter","stroke_opacity":0.5}})");
}

TEST(ChartFieldWriters, TicksAndLevels) {
  AxisTick t{1.5, "a", 0, false, true, std::nullopt, true};
  EXPECT_EQ(object([&](auto& w) { serialize_field_axis_ticks(w, "ticks", {t}); }),
            R"({"ticks":[{"position":1.5,"label":"a","label_angle":0.0,"elided":false,"culled":true,"is_major":true}]})");
  t.label_font_size = 9;
  EXPECT_EQ(object([&](auto& w) { serialize_field_axis_ticks(w, "ticks", {t}); }),
            R"({"ticks":[{"position":1.5,"label":"a","label_angle":0.0,"elided":false,"culled":true,)"
            R"("label_font_size":9.0,"is_major":true}]})");
  EXPECT_EQ(object([&](auto& w) { serialize_field_axis_ticks(w, "ticks", {}); }), R"({"ticks":[]})");
  ZoomTickLevel level{0, kInf, {ZoomTick{kNaN, "x", 2}}};
  ZoomTickLevel empty{-kInf, kNaN, {}};
  EXPECT_EQ(object([&](auto& w) { serialize_field_tick_levels(w, "levels", {level, empty}); }),
            R"({"levels":[{"min_zoom":0.0,"max_zoom":"Infinity","ticks":[{"value":null,"label":"x","pixel":2.0}]},)"
            R"({"min_zoom":"-Infinity","max_zoom":"NaN","ticks":[]}]})");
}

TEST(ChartFieldWriters, SmallValues) {
  EXPECT_EQ(object([&](auto& w) { serialize_field_rect(w, "r", Rect{1, 2, kNaN, 4}); }),
            R"({"r":{"x":1.0,"y":2.0,"w":null,"h":4.0}})");
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_facet_key(w, "a", std::nullopt);
              serialize_field_facet_key(w, "b", FacetKey{"f", "v"});
            }),
            R"({"a":null,"b":{"field":"f","value":"v"}})");
  using Strings = std::optional<std::vector<std::optional<std::string>>>;
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_opt_nullable_strings(w, "n", Strings{});
              serialize_field_opt_nullable_strings(w, "e", Strings{std::vector<std::optional<std::string>>{}});
              serialize_field_opt_nullable_strings(w, "t", Strings{{"a", std::nullopt, "c"}});
            }),
            R"({"n":null,"e":[],"t":["a",null,"c"]})");
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_opt_string_list(w, "s", std::nullopt);
              serialize_field_opt_string_list(w, "l", std::vector<std::string>{"x"});
              serialize_field_opt_color(w, "c", std::nullopt);
              serialize_field_opt_json_value(w, "j", std::nullopt);
              serialize_field_opt_json_value(w, "k", JsonValue(JsonObject{{"b", JsonValue(1.5)}, {"a", JsonValue(std::int64_t{-2})}}));
              json::serialize_field_bool(w, "f", false);
            }),
            R"({"s":null,"l":["x"],"c":null,"j":null,"k":{"a":-2,"b":1.5},"f":false})");
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_stroke_cap(w, 1);
              serialize_field_stroke_join(w, 2);
            }),
            R"({"stroke_cap":"round","stroke_join":"bevel"})");
  struct N { int v; };
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_nodes(w, "children", std::vector<N>{{1}, {2}},
                                    [](std::string& out, const N& n) { out += std::to_string(n.v); });
            }),
            R"({"children":[1,2]})");
}

}  // namespace
