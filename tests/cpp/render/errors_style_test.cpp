/*
 * Pins the exact wording of render errors and warnings, and the small style helpers that turn
 * encoded values into dashes, text styles, point shapes and opacities. The text tests build one
 * value of a kind and compare the whole string, so a change of wording, field order or number
 * format fails here. The style tests probe the edges of each mapping: rounding points, unknown
 * words, values out of range and NaN. No test shares state with another, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/error.hpp"
#include "render/style.hpp"

namespace tvx::render {
namespace {

using namespace error_kind;

TEST(RenderError, DisplayTexts) {
  // Numbers print in short form: 480 has no decimal point, -2.5 keeps its fraction. The two
  // UnsupportedDtype rows differ only in their last field: a null context gives no prefix, while
  // "stack" puts "stack: " in front.
  const std::pair<RenderError, const char*> cases[] = {
      {{InvalidViewport{0, 480}}, "invalid viewport: width=0, height=480 (both must be > 0)"},
      {{InvalidViewport{-2.5, 480}}, "invalid viewport: width=-2.5, height=480 (both must be > 0)"},
      {{EmptyInput{}}, "input batch is empty (num_rows == 0)"},
      {{UnknownColumn{"q"}}, "unknown column 'q' referenced by an encoding"},
      {{InvalidColor{"#zz"}}, "invalid color string: '#zz' (expected #rrggbb or #rrggbbaa)"},
      {{EncodingTypeMismatch{"x", "EncodingSpec", "None"}}, "encoding 'x' expected EncodingSpec, got None"},
      {{TransformFailed{"ValueError: boom"}}, "transform failed: ValueError: boom"},
      {{ScaleResolutionFailed{"m"}}, "scale resolution failed: m"},
      {{LayoutFailed{"m"}}, "layout failed: m"},
      {{PngRasterizationFailed{"m"}}, "PNG rasterization failed: m"},
      {{Context{"Stack", "m"}}, "Stack: m"},
      {{UnsupportedDtype{"x", "Utf8", nullptr}}, "column 'x' has unsupported dtype: Utf8"},
      {{UnsupportedDtype{"x", "Utf8", "stack"}}, "stack: column 'x' has unsupported dtype: Utf8"},
      {{NoUsableValues{"kde", "v"}}, "kde: no usable values found for field 'v'"},
      {{SceneConstructionFailed{"m"}}, "scene construction failed: m"},
      {{HtmlBundleFailed{"m"}}, "HTML bundle assembly failed: m"},
      {{UnsupportedChannel{"mark_area", "x2", "d"}}, "mark_area: channel 'x2' is not supported; d"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.text(), text);
}

TEST(RenderWarning, DebugTexts) {
  using namespace warning_kind;
  EXPECT_EQ(RenderWarning{EmptyPanel{2}}.debug_text(), "EmptyPanel { panel_index: 2 }");
  // The printed order is not the order of the initialiser: 3 is the count and 1 the layer, yet
  // layer prints first. The extra parentheses keep the commas inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ((RenderWarning{OutOfDomainRows{"point", 3, 1, "x", "v", "why"}}.debug_text()),
            "OutOfDomainRows { layer: 1, mark: \"point\", channel: \"x\", field: \"v\", count: 3, reason: \"why\" }");
  EXPECT_EQ(RenderWarning{ColorPaletteOverflowed{12}}.debug_text(), "ColorPaletteOverflowed { categories: 12 }");
  EXPECT_EQ(RenderWarning{ShapePaletteOverflowed{9}}.debug_text(), "ShapePaletteOverflowed { categories: 9 }");
  EXPECT_EQ(RenderWarning{DashPaletteOverflowed{9}}.debug_text(), "DashPaletteOverflowed { categories: 9 }");
  // A quote inside a string field is escaped in the output, so #z"z prints with a backslash before
  // the inner quote.
  EXPECT_EQ(RenderWarning{ColorRangeParseFailure{"#z\"z"}}.debug_text(),
            "ColorRangeParseFailure { entry: \"#z\\\"z\" }");
  EXPECT_EQ(RenderWarning{SortSpecIgnored{""}}.debug_text(), "SortSpecIgnored { reason: \"\" }");
  // A layout warning is carried whole inside a render warning, and its own text appears between
  // the parentheses.
  EXPECT_EQ(RenderWarning{Layout{layout::PanelCollapsed{1}}}.debug_text(), "Layout(PanelCollapsed { panel_index: 1 })");
  EXPECT_EQ((RenderWarning{ImageSourceRejected{"mark_image", 2}}.debug_text()),
            "ImageSourceRejected { context: \"mark_image\", count: 2 }");
  EXPECT_EQ((RenderWarning{RasterTooLarge{5000, 4000, 16777216}}.debug_text()),
            "RasterTooLarge { width: 5000, height: 4000, max_pixels: 16777216 }");
  EXPECT_EQ((RenderWarning{LogScaleRowsLeftOut{"y", "n", 2, "why"}}.debug_text()),
            "LogScaleRowsLeftOut { channel: \"y\", field: \"n\", count: 2, reason: \"why\" }");
  EXPECT_EQ((RenderWarning{LayerPositionMissing{2, "x, y", "how"}}.debug_text()),
            "LayerPositionMissing { layer: 2, channels: \"x, y\", advice: \"how\" }");
  EXPECT_EQ((RenderWarning{MissingValueRowsLeftOut{"size", "s", 1, "why"}}.debug_text()),
            "MissingValueRowsLeftOut { channel: \"size\", field: \"s\", count: 1, reason: \"why\" }");
  EXPECT_EQ((RenderWarning{EmptyResult{"chart", "why"}}.debug_text()),
            "EmptyResult { context: \"chart\", reason: \"why\" }");
}

// The value is rounded to a whole number before a pattern is picked: 1.4 goes to 1, 1.5 to 2 and
// 2.6 to 3. Whatever rounds to 0, is negative or is NaN yields no pattern, which is why 0.49 is
// tested just under the half.
TEST(Style, DashPattern) {
  EXPECT_EQ(dash_pattern(1.4), (std::vector<double>{6, 3}));
  EXPECT_EQ(dash_pattern(1.5), (std::vector<double>{2, 3}));
  EXPECT_EQ(dash_pattern(2.6), (std::vector<double>{6, 3, 2, 3}));
  EXPECT_FALSE(dash_pattern(0.49));
  EXPECT_FALSE(dash_pattern(-2));
  EXPECT_FALSE(dash_pattern(NAN));
}

// Keywords match by exact case: "bold" and "top" become kinds, while "Bold" and "Top" are kept
// verbatim as custom text. A baseline that is not given falls back to Alphabetic.
TEST(Style, TextStyleKeywords) {
  auto t = make_text_style({1, 2, 3, 255}, TextAnchor::End, "Inter", "Bold", "top", 12, 30, 0.5);
  EXPECT_EQ(t.font_weight.kind, FontWeight::Kind::Custom);
  EXPECT_EQ(t.font_weight.custom, "Bold");
  EXPECT_EQ(t.baseline.kind, TextBaseline::Kind::Top);  // (a word of the set, as "hanging" is)
  EXPECT_EQ(make_text_style({}, TextAnchor::Start, "", std::nullopt, "Top", 1, 0, 1).baseline.custom, "Top");
  EXPECT_EQ(make_text_style({}, TextAnchor::Start, "", "bold", "hanging", 1, 0, 1).font_weight.kind, FontWeight::Kind::Bold);
  EXPECT_EQ(make_text_style({}, TextAnchor::Start, "", "", "central", 1, 0, 1).font_weight.kind, FontWeight::Kind::Custom);
  EXPECT_EQ(make_text_style({}, TextAnchor::Start, "", "normal", std::nullopt, 1, 0, 1).baseline.kind,
            TextBaseline::Kind::Alphabetic);
  EXPECT_EQ(make_text_style({}, TextAnchor::Start, "", std::nullopt, "text-after-edge", 1, 0, 1).baseline.kind,
            TextBaseline::Kind::Bottom);
  EXPECT_EQ(make_text_style({}, TextAnchor::Start, "", std::nullopt, "middle", 1, 0, 1).baseline.kind,
            TextBaseline::Kind::Middle);
}

// Underscore and hyphen spellings both occur: "triangle_up" is accepted as input, and names are
// written back with a hyphen. Matching is by case, so "TRIANGLE-UP" is as unknown as "star" and
// falls back to Circle.
TEST(Style, ShapeNames) {
  EXPECT_EQ(point_shape_from_name("triangle_up"), PointShape::TriangleUp);
  EXPECT_EQ(point_shape_from_name("|"), PointShape::VLine);
  EXPECT_EQ(point_shape_from_name("-"), PointShape::HLine);
  for (const char* n : {"", "TRIANGLE-UP", "star"}) EXPECT_EQ(point_shape_from_name(n), PointShape::Circle);
  EXPECT_EQ(point_shape_name(PointShape::TriangleDown), "triangle-down");
}

TEST(Style, PointSymbols) {
  // One paint serves all the shapes below: an outline colour and a dash, with no fill set. The
  // builder appends to its output, so out is cleared before each shape to keep index 0 the new
  // one.
  SymbolStyle paint;
  paint.stroke = Color{9, 9, 9, 255};
  paint.dash = dash_pattern(2);
  std::vector<SceneNode> out;
  build_point_symbol(out, PointShape::Cross, paint, 10, 20, 5);
  ASSERT_EQ(out.size(), 2u);
  const auto& l = std::get<LineNode>(out[0].v);
  EXPECT_EQ(l.style.color, (Color{9, 9, 9, 255}));  // no fill: the outline's colour
  // every symbol covers the circle's area, 25 pi: the cross's bars 2 x 1.108 s long, 0.4 of that wide
  EXPECT_DOUBLE_EQ(l.style.width, 0.8 * 1.1077836568159476 * 5);
  // The bars of a cross are drawn as solid lines even though the paint has a dash; the square
  // below does keep it.
  EXPECT_FALSE(l.style.dash);
  // With half-length a and width 0.8 a, two crossed bars cover 3.2 a² less the shared 0.64 a², so
  // 2.56 a² = 25 pi gives a = 5.54 and the bar starts at about 4.46.
  EXPECT_DOUBLE_EQ(l.x1, 10 - 1.1077836568159476 * 5);
  out.clear();
  build_point_symbol(out, PointShape::Square, paint, 10, 20, 5);
  const auto& r = std::get<RectNode>(out[0].v);
  // A square of side 8.86 has the area 25 pi, and centring it on 10 puts its left edge at about
  // 5.57.
  EXPECT_DOUBLE_EQ(r.w, 1.7724538509055159 * 5);  // root(pi) s
  EXPECT_DOUBLE_EQ(r.x, 10 - r.w / 2);
  EXPECT_EQ(*r.style.stroke_dash, (std::vector<double>{2, 3}));
  out.clear();
  build_point_symbol(out, PointShape::Diamond, paint, 0, 0, 5);
  const auto& p = std::get<PathNode>(out[0].v);
  EXPECT_TRUE(p.closed);
  // The path starts at the top corner, as y grows downwards. A diamond with half-diagonal d covers
  // 2 d², hence d of about 6.27.
  EXPECT_DOUBLE_EQ(std::get<path::MoveTo>(p.commands[0]).y, -1.2533141373155001 * 5);  // root(pi / 2) s
  EXPECT_EQ(p.commands.size(), 5u);
  out.clear();
  build_point_symbol(out, PointShape::TriangleUp, paint, 0, 0, 5);
  // The factor 1.555 is the centre-to-corner distance of an equilateral triangle with the circle's
  // area, and 0.866 is the cosine of 30 degrees, so the second corner lies about 6.73 right of the
  // centre.
  EXPECT_DOUBLE_EQ(std::get<path::LineTo>(std::get<PathNode>(out[0].v).commands[1]).x,
                   0.8660254037844386 * (1.555120301556214 * 5));
  out.clear();
  build_point_symbol(out, PointShape::Circle, paint, 0, 0, 5);
  EXPECT_EQ(std::get<CircleNode>(out[0].v).r, 5);
}

TEST(Style, FoldOpacity) {
  Color c{1, 2, 3, 255};
  EXPECT_EQ(fold_opacity(c, 0.5).a, 128);
  EXPECT_EQ(fold_opacity(c, 1.5).a, 255);
  EXPECT_EQ(fold_opacity(c, -0.2).a, 0);
  EXPECT_EQ(fold_opacity(c, NAN).a, 255);
}

}  // namespace
}  // namespace tvx::render
