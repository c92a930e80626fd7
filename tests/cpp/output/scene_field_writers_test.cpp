// The scene export's field writers (paints, zoom levels) and the layout's rectangle, facet
// key and tick objects it shares: member order, left-out defaults and non-finite numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "layout/layout_result.hpp"
#include "output/scene_field_writers.hpp"

namespace {

using namespace tvx::output;
using tvx::color::Color;
namespace json = tvx::json;
namespace layout = tvx::layout;
namespace render = tvx::render;

// Builds one JSON object out of whatever members the body writes and returns its text. The writer
// appends straight into the string, so end() has to run before the string is returned, or the
// object stays unclosed.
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

// An unset fill, stroke or dash still appears, as null, while stroke_opacity, fill_opacity and
// angle are left out at their defaults.
TEST(SceneFieldWriters, Styles) {
  render::ShapeStyle s;
  s.stroke_width = 2;
  EXPECT_EQ(object([&](auto& w) { serialize_field_style(w, s); }),
            R"({"style":{"fill":null,"stroke":null,"stroke_width":2.0,"opacity":1.0,"stroke_dash":null}})");
  s.fill = Color{1, 2, 3, 4};
  s.stroke_dash = std::vector<double>{1, kNaN};
  // 2^-53 is half the gap between 1 and the next double, and the tie rounds to even, so the sum is
  // exactly 1.0 and the member is left out. The 0.999 below is a real difference and is written.
  s.stroke_opacity = 1 + std::ldexp(1.0, -53);
  s.fill_opacity = 0.999;
  // Negative zero compares equal to zero, so it counts as the default angle and is left out.
  s.angle = -0.0;
  EXPECT_EQ(object([&](auto& w) { serialize_field_style(w, s); }),
            R"({"style":{"fill":{"r":1,"g":2,"b":3,"a":4},"stroke":null,"stroke_width":2.0,"opacity":1.0,)"
            R"("stroke_dash":[1.0,null],"fill_opacity":0.999}})");
  // NaN equals nothing, the default included, so these two members now appear, with null as their
  // value.
  s.stroke_opacity = kNaN;
  s.angle = kNaN;
  EXPECT_EQ(object([&](auto& w) { serialize_field_style(w, s); }),
            R"({"style":{"fill":{"r":1,"g":2,"b":3,"a":4},"stroke":null,"stroke_width":2.0,"opacity":1.0,)"
            R"("stroke_dash":[1.0,null],"stroke_opacity":null,"fill_opacity":0.999,"angle":null}})");

  render::LineStyle l;
  l.color = Color{0, 0, 0, 255};
  EXPECT_EQ(object([&](auto& w) { serialize_field_line_style(w, l); }),
            R"({"style":{"color":{"r":0,"g":0,"b":0,"a":255},"width":1.0,"opacity":1.0,"dash":null,)"
            R"("stroke_cap":null,"stroke_join":null}})");
  l.stroke_cap = render::StrokeCap::Square;
  l.stroke_join = render::StrokeJoin::Miter;
  l.stroke_opacity = 0.5;
  // A dash that is set but empty is written as [], distinct from the null of an unset one.
  l.dash = std::vector<double>{};
  EXPECT_EQ(object([&](auto& w) { serialize_field_line_style(w, l); }),
            R"({"style":{"color":{"r":0,"g":0,"b":0,"a":255},"width":1.0,"opacity":1.0,"dash":[],)"
            R"("stroke_cap":"square","stroke_join":"miter","stroke_opacity":0.5}})");
  EXPECT_EQ(object([&](auto& w) {
              serialize_field_stroke_cap(w, render::StrokeCap::Round);
              serialize_field_stroke_join(w, render::StrokeJoin::Bevel);
            }),
            R"({"stroke_cap":"round","stroke_join":"bevel"})");
}

TEST(SceneFieldWriters, TicksAndLevels) {
  layout::AxisTick t{1.5, "a", 0, false, true, std::nullopt, true};
  std::string out;
  layout::write_tick(out, t);
  EXPECT_EQ(out, R"({"position":1.5,"label":"a","label_angle":0.0,"elided":false,"culled":true,"is_major":true})");
  t.label_font_size = 9;
  // write_tick appends to the string, so the first tick's text has to be cleared away.
  out.clear();
  layout::write_tick(out, t);
  EXPECT_EQ(out, R"({"position":1.5,"label":"a","label_angle":0.0,"elided":false,"culled":true,)"
                 R"("label_font_size":9.0,"is_major":true})");
  // Zoom bounds keep their non-finite values as the strings "Infinity", "-Infinity" and "NaN",
  // whereas a NaN tick value becomes null like other numbers.
  render::TickLevel level{0, kInf, {render::TickLevelTick{kNaN, "x", 2}}};
  render::TickLevel empty{-kInf, kNaN, {}};
  EXPECT_EQ(object([&](auto& w) { serialize_field_tick_levels(w, "levels", {level, empty}); }),
            R"({"levels":[{"min_zoom":0.0,"max_zoom":"Infinity","ticks":[{"value":null,"label":"x","pixel":2.0}]},)"
            R"({"min_zoom":"-Infinity","max_zoom":"NaN","ticks":[]}]})");
}

TEST(SceneFieldWriters, RectAndFacetKey) {
  std::string out;
  layout::write_rect(out, layout::Rect{1, 2, kNaN, 4});
  EXPECT_EQ(out, R"({"x":1.0,"y":2.0,"w":null,"h":4.0})");
  out.clear();
  layout::write_facet_key(out, layout::FacetKey{"f", "v"});
  EXPECT_EQ(out, R"({"field":"f","value":"v"})");
}

}  // namespace
